// Selection changes: setters with their cascades and constraint checks, resource paths, and the effective
// selections that requirements across packages imply.
#include "mods/mod_packages_detail.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;
using mod_test::add_version;
using mod_test::k_any_game;
using mod_test::ScratchDir;

namespace {

// Features a, b, c, d of one package: a requires b with b's level 3, c requires a, d orders lo <= hi.
const std::string k_chain = k_any_game + R"(
[[feature]]
id = "a"
name = "Alpha"
[[feature]]
id = "b"
name = "Beta"
[[feature]]
id = "c"
name = "Gamma"
[[feature]]
id = "d"
name = "Delta"
default_enabled = true
[[option]]
feature = "b"
id = "level"
label = "Level"
type = "integer"
min = 0
max = 5
default = 0
[[option]]
feature = "d"
id = "lo"
label = "Low"
type = "integer"
min = 0
max = 9
default = 1
[[option]]
feature = "d"
id = "hi"
label = "High"
type = "integer"
min = 0
max = 9
default = 5
[[resource]]
feature = "a"
id = "file"
label = "File"
[[resource]]
feature = "a"
id = "dir"
label = "Dir"
format = "directory"
[[constraint]]
feature = "a"
kind = "requires_feature"
requires_feature = "b"
requires_option = "level"
requires_value = "3"
[[constraint]]
feature = "c"
kind = "requires_feature"
requires_feature = "a"
[[constraint]]
feature = "d"
kind = "ordered_integer"
direction = "nondecreasing"
options = ["lo", "hi"]
)";

// A package manager over a scratch folder holding the given versions, already scanned. `dir` must
// stay declared before `m`, because members are initialised in that order and `m` takes its root
// from `dir`.
struct Manager {
    ScratchDir dir;
    ModPackageManager m{dir / "mods"};
    Manager(const std::vector<std::tuple<std::string, std::string, std::string>> &versions)
    {
        for (const auto &[id, version, body] : versions)
            add_version(m.root, "installed", id, version, body);
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(m.scan_errors.empty()) << m.scan_errors.front();
    }
    // Reports the stored choice or its default, not what other packages' requirements would switch
    // on.
    bool on(const std::string &package, const std::string &feature) { return m.feature_enabled(package, feature); }
};

}  // namespace

TEST(ModSelection, EnablingAndDisablingCascadeThroughConstraints)
{
    // Only `d` is on by default, so what is on among `a`, `b` and `c` below comes from the
    // setters.
    Manager t({{"p", "1.0.0", k_chain}});
    std::string error;
    // The level starts at 1, neither its default 0 nor the required 3, so the 3 read later proves
    // that the cascade overwrote a value the user had set.
    ASSERT_TRUE(t.m.set_feature_option("p", "b", "level", "1", &error)) << error;
    ASSERT_TRUE(t.m.set_feature_enabled("p", "c", true, &error)) << error;  // c needs a, a needs b at level 3
    EXPECT_TRUE(t.on("p", "a") && t.on("p", "b") && t.on("p", "c"));
    EXPECT_EQ("3", t.m.feature_option_value("p", "b", "level"));

    // Changing b's level breaks a's rule: a goes off, and then c, chosen off.
    ASSERT_TRUE(t.m.set_feature_option("p", "b", "level", "2", &error)) << error;
    EXPECT_FALSE(t.on("p", "a") || t.on("p", "c"));
    // The cascade records `c` as explicitly off, so it does not merely fall back to its default.
    EXPECT_TRUE(t.m.selections.at("p").features.at("c").enabled_set);

    ASSERT_TRUE(t.m.set_feature_enabled("p", "c", true, &error)) << error;
    // Switching off the last link takes the whole chain down: `a` needs `b`, and `c` needs `a`.
    ASSERT_TRUE(t.m.set_feature_enabled("p", "b", false, &error)) << error;
    EXPECT_FALSE(t.on("p", "a") || t.on("p", "b") || t.on("p", "c"));

    // An ordering that would break is refused and changes nothing.
    const ModSelection before = t.m.selections.at("p");
    // Low would be 6 while High is still 5. Unlike a broken feature requirement, which switches
    // the dependent feature off, a broken ordering rejects the change itself.
    EXPECT_FALSE(t.m.set_feature_option("p", "d", "lo", "6", &error));
    // The message names the options by their labels, not their ids.
    EXPECT_EQ("p/d: Low must be less than or equal to High", error);
    EXPECT_EQ(before.features.size(), t.m.selections.at("p").features.size());
    EXPECT_EQ("1", t.m.feature_option_value("p", "d", "lo"));
}

TEST(ModSelection, SettersRefuseWhatTheyCannotChange)
{
    // `leg` has two versions and only the older one has the option `o`. With no version selected
    // the newest is used, which the last row of the table relies on.
    Manager t({{"p", "1.0.0", k_chain},
               {"leg", "1.0.0", k_any_game + "[[option]]\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"},
               {"leg", "1.1.0", k_any_game}});
    ScratchDir files;
    mod_test::write_file(files / "f.bin", "x");
    struct Case {
        // Each row is one setter call that must return false with exactly this message. The calls
        // share one manager, so a row that changed something could affect those after it.
        const char *label;
        std::function<bool(std::string *)> call;
        const char *message;
    };
    ModPackageManager &m = t.m;
    const Case k_cases[] = {
        {"unknown package", [&](std::string *e) { return m.set_enabled("zz", true, e); }, "package is not installed"},
        {"feature-style on", [&](std::string *e) { return m.set_enabled("p", true, e); },
         "feature-style packages must be enabled per feature"},
        {"missing version", [&](std::string *e) { return m.select_version("leg", "9.0.0", e); }, "package version is not installed"},
        {"feature-style option", [&](std::string *e) { return m.set_option("p", "level", "1", e); },
         "feature-style package options must name a feature"},
        {"legacy feature", [&](std::string *e) { return m.set_feature_enabled("leg", "legacy", true, e); },
         "unknown package feature"},
        {"unknown option", [&](std::string *e) { return m.set_feature_option("p", "a", "level", "1", e); }, "unknown feature option"},
        {"bad value", [&](std::string *e) { return m.set_feature_option("p", "b", "level", "6", e); },
         "invalid feature option value"},
        {"unknown resource", [&](std::string *e) { return m.set_feature_resource_path("p", "b", "file", files / "f.bin", e); },
         "unknown feature resource"},
        {"empty path", [&](std::string *e) { return m.set_feature_resource_path("p", "a", "file", "", e); }, "resource path is empty"},
        {"folder as file", [&](std::string *e) { return m.set_feature_resource_path("p", "a", "file", files.path(), e); },
         "selected resource path is not a file"},
        {"file as folder", [&](std::string *e) { return m.set_feature_resource_path("p", "a", "dir", files / "f.bin", e); },
         "selected resource path is not a directory"},
        {"missing file", [&](std::string *e) { return m.set_feature_resource_path("p", "a", "file", files / "none", e); },
         "selected resource path is not a file"},
        {"legacy option of the newest version", [&](std::string *e) { return m.set_option("leg", "o", "true", e); },
         "unknown package option"},
    };
    for (const Case &c : k_cases) {
        // A fresh string for each row, so a message cannot be carried over from the row before.
        std::string error;
        EXPECT_FALSE(c.call(&error)) << c.label;
        EXPECT_EQ(c.message, error) << c.label;
    }
    std::string error;
    // Once version 1.0.0 is selected, the option refused in the table's last row exists and can be
    // set.
    ASSERT_TRUE(m.select_version("leg", "1.0.0", &error));
    ASSERT_TRUE(m.set_option("leg", "o", "true", &error)) << error;
    // A boolean option takes `true` but not other words for it.
    EXPECT_FALSE(m.set_option("leg", "o", "yes", &error));
    EXPECT_EQ("invalid option value", error);
    ASSERT_TRUE(m.set_feature_resource_path("p", "a", "file", files / "f.bin", &error)) << error;
    EXPECT_EQ(files / "f.bin", m.feature_resource_path("p", "a", "file"));
    EXPECT_FALSE(m.selections.at("p").features.at("a").enabled_set);  // a path alone is no choice
}

TEST(ModSelection, RequirementsSwitchOtherPackagesOnInTheEffectiveSelections)
{
    // One feature, on by default, with four requirements: one that can be met, one whose condition
    // needs mode `y` while the default is `x`, one on a package that is not there, and one on a
    // version that is too old.
    const std::string requirer = k_any_game + R"(
[[feature]]
id = "main"
name = "Main"
default_enabled = true
[[option]]
feature = "main"
id = "mode"
label = "Mode"
type = "choice"
default = "x"
choice = [{value = "x", label = "X"}, {value = "y", label = "Y"}]
[[requirement]]
feature = "main"
package = "lib"
requires_feature = "core"
version = ">=1.0.0"
[[requirement]]
feature = "main"
package = "lib"
requires_feature = "extra"
when = {mode = "y"}
[[requirement]]
feature = "main"
package = "absent"
requires_feature = "x"
[[requirement]]
feature = "main"
package = "old"
requires_feature = "x"
version = "^2.0.0"
)";
    // `core` requires `app/main` in turn, which closes a cycle between the two packages.
    const std::string lib = k_any_game + R"(
[[feature]]
id = "core"
name = "Core"
[[feature]]
id = "extra"
name = "Extra"
[[requirement]]
feature = "core"
package = "app"
requires_feature = "main"
)";
    // Version 1.2.0 of `lib` satisfies `>=1.0.0`, while 1.0.0 of `old` is below the `^2.0.0` asked
    // for.
    Manager t({{"app", "1.0.0", requirer}, {"lib", "1.2.0", lib}, {"old", "1.0.0", k_any_game + "[[feature]]\nid = \"x\"\nname = \"X\"\n"}});
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> messages;
    // The result is a copy of the selections with the implied features switched on; the three
    // pointers collect how it came about.
    const auto effective = t.m.effective_selections(&implicit, &diagnostics, &messages);
    // The stored choices do not change; the copy has lib/core on, and the cycle back to app/main ends.
    EXPECT_FALSE(t.on("lib", "core"));
    EXPECT_TRUE(effective.at("lib").features.at("core").enabled);
    EXPECT_FALSE(effective.at("lib").features.count("extra"));  // its condition does not hold
    // Only `lib/core` counts as implied. The requirement leading back finds `app/main` already on
    // and adds no entry.
    ASSERT_EQ(1u, implicit.size());
    EXPECT_EQ("lib", implicit[0].package);
    EXPECT_EQ("core", implicit[0].feature);
    EXPECT_EQ("app", implicit[0].required_by_package);
    // The messages follow the order in which the manifest declares the requirements. The
    // conditional one gives none, as its condition is false.
    EXPECT_EQ((std::vector<std::string>{
                  "app/main requires absent/x, but package absent is not in this build's mod catalog",
                  "app/main requires old/x, but old 1.0.0 does not satisfy ^2.0.0",
              }),
              messages);
    ASSERT_EQ(2u, diagnostics.size());
    // The diagnostic carries the requirement as `package/feature` behind a fixed prefix, and names
    // both the package that asks and the one asked for.
    EXPECT_EQ("requirement:absent/x", diagnostics[0].resource);
    EXPECT_EQ("app", diagnostics[0].package);
    EXPECT_EQ("absent", diagnostics[0].other_package);
    EXPECT_TRUE(t.m.feature_implicitly_enabled("lib", "core"));
    EXPECT_FALSE(t.m.feature_implicitly_enabled("app", "main"));  // on by the user's own (default) choice

    // A pin on a version that is not installed.
    t.m.selections["lib"].version = "9.9.9";
    // Emptied so that the first message read below belongs to the next call.
    messages.clear();
    // The outputs are optional: null pointers leave out the two lists that are not wanted here.
    t.m.effective_selections(nullptr, nullptr, &messages);
    EXPECT_EQ("app/main requires lib/core, but the selected version of lib is not installed", messages.at(0));
}
