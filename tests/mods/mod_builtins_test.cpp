// The built-in enhancement plug-ins: each, activated from its bundled package with given option values
// and resources, calls its setter with the values the rules give. The setters are the link's wrapped
// doubles (see CMakeLists.txt), which record the call.
#include "mods/mod_builtins.h"
#include "tests/mods/mod_runtime_test_util.h"

#include <map>

using namespace KorvalithV4;
using mod_test::RuntimeRoot;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> g_setters;

std::string call(const char *name, long a, long b = -1, long c = -1)
{
    std::string text = std::string(name) + "(" + std::to_string(a);
    for (long v : {b, c})
        if (v >= 0)
            text += ", " + std::to_string(v);
    return text + ")";
}

}  // namespace

// The wrapped names are the setters' mangled ones.
extern "C" {
int __wrap__Z22psx_mod_set_disc_speedjj(uint32_t divisor, uint32_t instant)
{
    g_setters.push_back(call("disc_speed", divisor, instant));
    return 1;
}
int __wrap__Z29psx_mod_set_load_accelerationjj(uint32_t multiplier, uint32_t frames)
{
    g_setters.push_back(call("load_acceleration", multiplier, frames));
    return 1;
}
void __wrap__Z16pgxp_mod_requestiii(int enable, int cpu_mode, int culling)
{
    g_setters.push_back(call("pgxp", enable, cpu_mode, culling));
}
int __wrap__Z25psx_mod_set_bezel_artworkPKc(const char *path)
{
    g_setters.push_back(std::string("bezel(") + fs::path(path).filename().string() + ")");
    return 1;
}
int __wrap__Z24psx_mod_set_main_ram_8mbi(int flag)
{
    g_setters.push_back(call("ram_8mb", flag));
    return 1;
}
int __wrap_psx_mod_set_hd_texture_pack(const char *resource, int replacements, int dumping)
{
    g_setters.push_back(std::string("hd_textures(") + resource + ", " + std::to_string(replacements) + ", " +
                        std::to_string(dumping) + ")");
    return 1;
}
}  // extern "C"

TEST(ModBuiltins, CallTheirSettersWithTheValuesTheRulesGive)
{
    struct Case {
        const char *package;
        const char *feature;
        std::map<std::string, std::string> options;
        std::string expected;
    };
    const Case cases[] = {
        {"psx.enhancement.cd-speed", "cd-speed", {}, "disc_speed(4, 0)"},
        {"psx.enhancement.cd-speed", "cd-speed", {{"instant", "true"}}, "disc_speed(0, 32)"},
        {"psx.enhancement.cd-speed", "cd-speed", {{"instant", "true"}, {"instant_budget", "100"}}, "disc_speed(0, 100)"},
        {"psx.enhancement.cd-speed", "cd-speed", {{"multiplier", "8"}}, "disc_speed(8, 0)"},
        {"psx.enhancement.cd-speed", "cd-speed", {{"multiplier", "1000"}}, "disc_speed(1000, 0)"},
        {"psx.enhancement.fast-loading", "fast-loading", {}, "load_acceleration(4, 0)"},
        {"psx.enhancement.fast-loading", "fast-loading", {{"multiplier", "16"}}, "load_acceleration(16, 0)"},
        {"psx.enhancement.fast-loading", "fast-loading", {{"uncapped", "true"}, {"multiplier", "16"}},
         "load_acceleration(0, 0)"},
        {"psx.enhancement.pgxp", "pgxp", {}, "pgxp(1, 0, 0)"},
        {"psx.enhancement.pgxp", "pgxp", {{"culling", "true"}, {"cpu_mode", "true"}}, "pgxp(1, 1, 1)"},
        {"psx.enhancement.8mb-ram", "8mb-ram", {}, "ram_8mb(1)"},
        {"psx.enhancement.hd-textures", "hd-textures", {}, "hd_textures(pack, 1, 0)"},
        {"psx.enhancement.hd-textures", "hd-textures", {{"replacements", "false"}, {"dump", "true"}},
         "hd_textures(pack, 0, 1)"},
        {"psx.enhancement.bezel", "bezel", {{"@artwork", "frame.png"}}, "bezel(frame.png)"},
        {"psx.enhancement.bezel", "bezel", {}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.package) + " " + c.expected);
        RuntimeRoot root;
        fs::create_directories(root.mods());
        fs::copy(fs::path(KORVALITH_BINARY_DIR) / "mods" / "bundled", root.mods() / "bundled",
                 fs::copy_options::recursive);
        root.init();
        std::string error;
        ModPackageManager &m = state().manager;
        ASSERT_TRUE(m.set_feature_enabled(c.package, c.feature, true, &error)) << error;
        for (const auto &[option, value] : c.options) {
            if (option[0] == '@') {
                mod_test::write_file(root.path(value), "image");
                ASSERT_TRUE(m.set_feature_resource_path(c.package, c.feature, option.substr(1), root.path(value), &error));
            } else {
                ASSERT_TRUE(m.set_feature_option(c.package, c.feature, option, value, &error)) << error;
            }
        }
        ASSERT_TRUE(root.commit({}, nullptr, true));
        g_setters.clear();
        const mod_test::Printed p = mod_test::capture([] { mod_runtime_activate_plugins(); });
        EXPECT_EQ(c.expected.empty() ? std::vector<std::string>() : std::vector<std::string>{c.expected}, g_setters);
        if (c.expected.empty()) {
            EXPECT_NE(std::string::npos, p.out.find("korvalith: bezel artwork enabled with no image selected"));
        }
    }
}

TEST(ModBuiltins, NumbersMustBeWholeAndSwitchesExactlyTrue)
{
    struct Case {
        std::string text;
        unsigned number;
        bool on;
    };
    // Values straight from the option lookup: an installed plan whose feature stores the text.
    const Case cases[] = {{" 8", 8, false}, {"8x", 0, false}, {"0", 0, false}, {"-3", 0, false},
                          {"True", 0, false}, {"true", 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        RuntimeRoot root;
        root.package("t", mod_test::one_feature("[[option]]\nfeature = \"f\"\nid = \"v\"\nlabel = \"V\"\ntype = "
                                                "\"choice\"\ndefault = \"" + c.text + "\"\nchoice = [{value = \"" +
                                                c.text + "\", label = \"x\"}]\n"));
        root.init();
        ASSERT_TRUE(root.commit());
        EXPECT_EQ(c.number, builtin_option_number("t", "f", "v"));
        EXPECT_EQ(c.on, builtin_option_true("t", "f", "v"));
    }
}
