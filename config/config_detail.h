// config/config_detail.h — helpers shared by the configuration readers and writers (not for other modules).
#pragma once
#include <fmt/format.h>

#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace KorvalithV4::config_detail {

template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args &&...args)
{
    throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

std::string ascii_lower(std::string text);

// An absolute path stays; a relative one is joined to `base`; the result is made absolute.
std::filesystem::path resolve_against(const std::filesystem::path &base, const std::string &text);

// Physical guest address: the segment bits cleared.
inline uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

// Instruction fields.
inline uint32_t insn_op(uint32_t w) { return w >> 26; }
inline uint32_t insn_rs(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t insn_rt(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t insn_funct(uint32_t w) { return w & 63u; }
inline uint32_t insn_imm(uint32_t w) { return w & 0xFFFFu; }

// Typed reads of one key of a TOML table; missing keys and wrong types are the library's errors.
uint32_t read_hex32(const toml::value &table, const char *key, const std::string &field);
std::vector<uint32_t> read_hex_list(const toml::value &table, const char *key, const std::string &field);
std::string read_text(const toml::value &table, const char *key);
bool read_bool(const toml::value &table, const char *key);
int64_t read_int(const toml::value &table, const char *key);
int32_t read_int32(const toml::value &table, const char *key);

// Whole-file replacement: the text goes to a new file in the same folder, is flushed to disk, and is
// renamed over `path` only when complete. The old file's permission bits carry over, and a symbolic link
// is followed to the file it names. On failure the temporary file is removed and `path` is untouched.
bool write_file_replacing(const std::filesystem::path &path, std::string_view text);

} // namespace KorvalithV4::config_detail
