// Parsing the mod system's TOML files.
#include "mods/mod_toml.h"

#include "config/toml_file.h"
#include "mods/mod_packages_detail.h"

#include <sstream>

namespace KorvalithV4 {

// Reads the file whole and checks its encoding and structure before the parser sees it.
toml::value mod_parse_toml(const std::filesystem::path &path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, bytes, &error))
        mod_fail(error);
    std::string text(bytes.begin(), bytes.end());
    if (!valid_utf8(text))
        mod_fail("file is not valid UTF-8");
    if (const std::string fault = toml_file::structure_fault(text); !fault.empty())
        mod_fail(fault);
    // The parser gets the bytes already checked; the path goes along only as the source name for
    // its messages.
    std::istringstream in(std::move(text));
    return toml::parse(in, path.string());
}

}  // namespace KorvalithV4
