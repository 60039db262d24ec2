// Typed TOML reads and whole-file replacement shared by the configuration readers and writers.
#include "config/config_detail.h"
#include "config/config_loader.h"
#include "host/file_replace.h"

namespace KorvalithV4::config_detail {

// The key must hold a string such as "0x80010000"; toml::find throws when the key is missing or
// holds another type. `field` is passed on for parse_hex's error text.
uint32_t read_hex32(const toml::value &table, const char *key, const std::string &field)
{
    return uint32_t(parse_hex(toml::find<std::string>(table, key), field));
}

// File order and duplicates are kept. One entry that parse_hex refuses throws out of the loop, so
// the caller gets the whole list or nothing.
std::vector<uint32_t> read_hex_list(const toml::value &table, const char *key, const std::string &field)
{
    const auto texts = toml::find<std::vector<std::string>>(table, key);
    std::vector<uint32_t> values;
    values.reserve(texts.size());
    for (const std::string &text : texts)
        values.push_back(uint32_t(parse_hex(text, field)));
    return values;
}

std::string read_text(const toml::value &table, const char *key) { return toml::find<std::string>(table, key); }
bool read_bool(const toml::value &table, const char *key) { return toml::find<bool>(table, key); }
int64_t read_int(const toml::value &table, const char *key) { return toml::find<int64_t>(table, key); }
int32_t read_int32(const toml::value &table, const char *key) { return int32_t(toml::find<int64_t>(table, key)); }

// Turns the zero-on-success result into true. The length travels with the pointer, so `text` needs
// no terminating NUL.
bool write_file_replacing(const std::filesystem::path &path, std::string_view text)
{
    return file_replace_write(path.c_str(), text.data(), text.size(), nullptr, 0) == 0;
}

} // namespace KorvalithV4::config_detail
