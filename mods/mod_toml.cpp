// Parsing the mod system's TOML files.
#include "mods/mod_toml.h"

#include "mods/mod_packages_detail.h"

#include <sstream>

namespace KorvalithV4 {

namespace {

// The parser recurses once per level of arrays and inline tables; a deep enough file overflows the stack.
// Depth counts the brackets and braces that are open outside strings and comments.
constexpr int k_max_nesting = 32;

bool nesting_within_limit(const std::string &text)
{
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#') {
            i = text.find('\n', i);
            if (i == std::string::npos)
                return true;
        } else if (c == '"' || c == '\'') {
            const bool multi = text.compare(i, 3, std::string(3, c)) == 0;
            const std::string close = multi ? std::string(3, c) : std::string(1, c);
            for (i += close.size(); i < text.size() && text.compare(i, close.size(), close) != 0; ++i)
                if (c == '"' && text[i] == '\\')
                    ++i;  // an escaped character, a quote too
            i += close.size() - 1;
        } else if (c == '[' || c == '{') {
            if (++depth > k_max_nesting)
                return false;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

toml::value mod_parse_toml(const std::filesystem::path &path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!read_file(path, bytes, &error))
        mod_fail(error);
    std::string text(bytes.begin(), bytes.end());
    if (!valid_utf8(text))
        mod_fail("file is not valid UTF-8");
    if (!nesting_within_limit(text))
        mod_fail("arrays and tables are nested more than " + std::to_string(k_max_nesting) + " deep");
    std::istringstream in(std::move(text));
    return toml::parse(in, path.string());
}

}  // namespace KorvalithV4
