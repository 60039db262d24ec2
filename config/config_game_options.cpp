// game_options.toml: which guest variables hold in-game options, and where their values are kept.
#include "config/config_detail.h"
#include "config/config_loader.h"
#include "config/toml_file.h"

#include <system_error>

namespace KorvalithV4 {

using namespace config_detail;

// Each option needs a name, an addr and a size, while init_store_pc and the range are optional. An
// empty path, an absent file or a document without any "option" entry gives an empty list.
std::vector<GameOption> load_game_options(const std::filesystem::path &path)
{
    std::vector<GameOption> options;
    if (path.empty())
        return options;
    std::error_code ec;
    // The error_code overload reports a failed lookup through ec instead of throwing, and such a
    // failure counts as an absent file.
    if (!std::filesystem::exists(path, ec) || ec)
        return options;
    const toml::value root = toml_file::parse(path);
    if (!root.contains("option"))
        return options;
    for (const toml::value &entry : toml::find(root, "option").as_array()) {
        GameOption option;
        option.name = read_text(entry, "name");
        option.addr =
            uint32_t(parse_hex(read_text(entry, "addr"), fmt::format("game_options [[option]] '{}' addr", option.name)));
        option.size = read_int32(entry, "size");
        if (option.size != 1 && option.size != 2)
            fail("game_options [[option]] '{}' size must be 1 or 2: {}", option.name, option.size);
        if (entry.contains("init_store_pc"))
            option.init_store_pc = uint32_t(parse_hex(read_text(entry, "init_store_pc"),
                                                      fmt::format("game_options '{}' init_store_pc", option.name)));
        // The range hangs on max: a min given without max is ignored. With max = 5 and no min the
        // range is 0 to 5, while max = -1 alone is rejected because min defaults to 0.
        if (entry.contains("max")) {
            option.max = read_int(entry, "max");
            option.min = entry.contains("min") ? read_int(entry, "min") : 0;
            if (option.max < option.min)
                fail("game_options '{}' max ({}) < min ({})", option.name, option.max, option.min);
            option.has_range = true;
        }
        options.push_back(std::move(option));
    }
    return options;
}

// The id becomes a file name inside folder, so only letters, digits, '.', '_' and '-' are
// accepted, up to 64 characters and without "..". Any other id shares game.options: "abc-1" gives
// abc-1.options, "a/b" gives game.options.
std::filesystem::path game_options_values_path(const std::filesystem::path &folder, const std::string &id)
{
    bool usable = !id.empty() && id.size() <= 64 && id.find("..") == std::string::npos;
    for (const char c : id)
        usable = usable && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '_' || c == '-');
    return folder / ((usable ? id : std::string("game")) + ".options");
}

} // namespace KorvalithV4
