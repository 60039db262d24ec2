// state.toml: the exact text written, a round trip through Python's TOML reader and through load_state,
// escapes, and the load failures.
#include "mods/mod_packages_detail.h"
#include "tests/host/kill_writer.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <vector>

using namespace KorvalithV4;
using mod_test::add_version;
using mod_test::k_any_game;
using mod_test::ScratchDir;

namespace {

// Checks how mod selections are saved to state.toml, loaded back and queried. A shared catalogue
// installs one package with plain options and one with two default-enabled features, then scans,
// so that a save can tell the two kinds apart. One expected text serves both the first save and
// the save after a reload. The other tests refuse bad text, overlap saves from several threads,
// kill saves midway, load faulty files, and ask for the effective options, features and resource
// paths.
void catalogue(ModPackageManager &manager)
{
    add_version(manager.root, "installed", "leg", "1.0.0",
                k_any_game + "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n");
    add_version(manager.root, "installed", "feat", "1.0.0",
                k_any_game + "[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\n"
                             "[[feature]]\nid = \"b\"\nname = \"B\"\ndefault_enabled = true\n");
    std::string error;
    ASSERT_TRUE(manager.scan(&error)) << error;
}

// The value holds a raw tab: TOML strings may carry it as it is.
const char k_golden[] = R"(format_version = 2

[sources]
"src" = "/x/y"

[[package]]
id = "feat"

[[package]]
id = "gone"
version = "2.0.0"

[[package]]
id = "leg"
version = "1.0.0"
enabled = true
[package.values]
"n" = "3"

[[feature]]
package_id = "feat"
id = "a"
enabled = false
[feature.values]
"opt.x" = "a\"b\\c\nd\re\u0001f\u007F	g"

[[feature]]
package_id = "feat"
id = "b"
enabled = true
[feature.resources]
"r.one" = "/p/q"

[[feature]]
package_id = "gone"
id = "z"
enabled = true
)";

// The temporary copies of state.toml left in the mods folder.
int temporaries_in(const std::filesystem::path &root)
{
    int n = 0;
    // The name is searched for the text rather than compared, so a temporary file with any suffix
    // counts. The comparison adds 1 or 0.
    for (const auto &entry : std::filesystem::directory_iterator(root))
        n += entry.path().filename().string().find("state.toml.tmp") != std::string::npos;
    return n;
}

}  // namespace

TEST(ModState, SavedTextIsExactAndReadsBack)
{
    ScratchDir dir;
    ModPackageManager manager(dir / "mods");
    catalogue(manager);
    manager.sources["src"] = "/x/y";
    // The fields are enabled, version, values and features, in that order.
    manager.selections["leg"] = {true, "1.0.0", {{"n", "3"}}, {}};
    ModSelection &feat = manager.selections["feat"];
    feat.enabled = true;  // meaningless for a feature-style package: never written
    // Here the order is enabled, enabled_set, values, resources, so this is an explicit "off". The
    // literal is split after \x01 because a hex escape takes every hex digit that follows and
    // would swallow the f.
    feat.features["a"] = {false, true, {{"opt.x", "a\"b\\c\nd\re\x01" "f\x7f\tg"}}, {}};
    feat.features["b"] = {false, false, {}, {{"r.one", "/p/q"}}};  // unset: written as B's default
    // This package is not in the catalogue; its version and feature choice must be written all the
    // same, so a selection outlives the package it belongs to.
    manager.selections["gone"].version = "2.0.0";
    manager.selections["gone"].features["z"] = {true, true, {}, {}};

    std::string error;
    ASSERT_TRUE(manager.save_state(&error)) << error;
    const std::filesystem::path state = manager.root / "state.toml";
    EXPECT_EQ(k_golden, mod_test::read_text(state));
    EXPECT_EQ(0, temporaries_in(manager.root));

    int status = 0;
    // A second, independent TOML reader guards against a writer and loader that share the same
    // mistake. The first [[feature]] entry is feat/a, and printing its value as JSON makes the
    // control characters visible as escapes.
    const std::string json = mod_test::run(
        "python3 -c 'import json,sys,tomllib; print(json.dumps(tomllib.load(open(sys.argv[1], \"rb\"))[\"feature\"][0]"
        "[\"values\"][\"opt.x\"]))' " + mod_test::quoted(state), &status);
    ASSERT_EQ(0, status) << json;
    EXPECT_EQ("\"a\\\"b\\\\c\\nd\\re\\u0001f\\u007f\\tg\"\n", json);

    ModPackageManager reloaded(manager.root);
    catalogue(reloaded);
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    EXPECT_EQ(manager.sources, reloaded.sources);
    // The map is ordered by id, so its first, second and last entries are the three expected
    // names.
    EXPECT_EQ((std::vector<std::string>{"feat", "gone", "leg"}),
              (std::vector<std::string>{reloaded.selections.begin()->first, std::next(reloaded.selections.begin())->first,
                                        reloaded.selections.rbegin()->first}));
    const ModSelection &leg = reloaded.selections.at("leg");
    EXPECT_TRUE(leg.enabled);
    EXPECT_EQ("3", leg.values.at("n"));
    const ModSelection &f = reloaded.selections.at("feat");
    // It was true in memory, but the flag is not written for a package with features, so it comes
    // back as false.
    EXPECT_FALSE(f.enabled);
    EXPECT_EQ(feat.features.at("a").values, f.features.at("a").values);
    EXPECT_TRUE(f.features.at("b").enabled_set && f.features.at("b").enabled);  // the default became a choice
    EXPECT_EQ("/p/q", f.features.at("b").resources.at("r.one"));
    EXPECT_EQ("2.0.0", reloaded.selections.at("gone").version);

    // Saving what was loaded gives the same text again.
    ASSERT_TRUE(reloaded.save_state(&error)) << error;
    EXPECT_EQ(k_golden, mod_test::read_text(state));
}

TEST(ModState, TextThatIsNotUtf8IsRefusedAndNothingIsWritten)
{
    ScratchDir dir;
    ModPackageManager manager(dir / "mods");
    std::string error;
    // A first, valid save leaves a file on disk to compare with after the refused one.
    ASSERT_TRUE(manager.save_state(&error));
    const std::string before = mod_test::read_text(manager.root / "state.toml");
    // A lone 0xE9 opens a three-byte UTF-8 sequence, but the text ends there, so the path is
    // invalid.
    manager.sources["src"] = std::string("/media/caf\xe9");
    EXPECT_FALSE(manager.save_state(&error));
    EXPECT_EQ("cannot save mod state: a path or value is not valid UTF-8", error);
    EXPECT_EQ(before, mod_test::read_text(manager.root / "state.toml"));
    EXPECT_EQ(0, temporaries_in(manager.root));
}

// Runs that share a mods folder save at the same moments (every run commits its plan at start-up): each
// save lands whole, none takes another's temporary file away.
TEST(ModState, SavesThatOverlapEachLandWhole)
{
    ScratchDir dir;
    std::vector<std::thread> savers;
    // Each thread writes only its own element, so no lock is needed, and the results are read
    // after the joins.
    std::vector<int> failed(4, 0);
    for (int t = 0; t < 4; ++t)
        savers.emplace_back([&, t] {
            // Every thread has its own manager; they share nothing but the folder, as separate
            // runs would.
            ModPackageManager manager(dir / "mods");
            manager.sources["src"] = "/saver/" + std::to_string(t);
            std::string error;
            // Four threads make 400 saves between them, and each one must report success.
            for (int i = 0; i < 100; ++i)
                failed[t] += manager.save_state(&error) ? 0 : 1;
        });
    for (std::thread &s : savers)
        s.join();
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), failed);
    ModPackageManager reloaded(dir / "mods");
    std::string error;
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    // Each saver writes a single source under the same key, so a whole file holds exactly one,
    // whichever thread came last.
    EXPECT_EQ(1u, reloaded.sources.size());
    EXPECT_EQ(0, temporaries_in(reloaded.root));
}

// A save killed at any moment leaves state.toml whole, the old selections or the new ones; the next load
// sweeps the temporary files the killed saves left.
TEST(ModState, KilledSavesLeaveAWholeFile)
{
    ScratchDir dir;
    ModPackageManager manager(dir / "mods");
    const std::filesystem::path state = manager.root / "state.toml";
    std::string error;
    // Saves one source and returns the file's text. It serves twice: to record the two expected
    // texts, and as the writer that gets killed.
    const auto text_with = [&](const std::string &source) {
        manager.sources["src"] = source + std::string(4096, 'x');  // long enough to be caught mid-write
        EXPECT_TRUE(manager.save_state(&error)) << error;
        return mod_test::read_text(state);
    };
    // The two are evaluated in order, so the file holds the text of b when the kill rounds begin.
    const std::string a = text_with("/a"), b = text_with("/b");
    int left = 0;
    // The writer alternates between the two texts by the parity of i, so successive saves replace
    // one by the other. After each round the file must equal one of them byte for byte.
    const KillRounds k = kill_writer_rounds(
        16, 2025, [&](uint64_t i) { text_with(i & 1 ? "/a" : "/b"); },
        [&](int round) {
            const std::string now = mod_test::read_text(state);
            ASSERT_TRUE(now == a || now == b) << "a torn state.toml after round " << round;
            // Counts the rounds after which at least one temporary file was present, not the files
            // themselves.
            left += temporaries_in(manager.root) > 0;
        },
        3000);
    // These two checks keep the test meaningful: at least half of the rounds must have killed a
    // save midway, and some must have left a temporary file. Otherwise the whole file and the
    // sweep below would prove little.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0);
    ModPackageManager reloaded(manager.root);
    // Loading, not saving, is what removes the leftovers, so the folder is checked only after it.
    ASSERT_TRUE(reloaded.load_state(&error)) << error;
    EXPECT_EQ(0, temporaries_in(reloaded.root));
}

TEST(ModState, LoadReadsScalarsAndRefusesWhatItCannotHold)
{
    ScratchDir dir;
    ModPackageManager manager(dir.path());
    std::string error;
    EXPECT_TRUE(manager.load_state(&error));  // no file: nothing chosen

    // Load errors start with the file's full path, so it is kept for the comparisons.
    const std::string path = (dir / "state.toml").string();
    struct Case {
        const char *label;
        std::string text;
        std::string message;  // empty: loads
    };
    // Each faulty text breaks one rule. The feature in the version 1 case has an invalid id and no
    // enabled key, which version 2 would refuse; it loads because that version's features are not
    // read. The order matters: the checks after the loop rely on the last case being what the
    // manager holds.
    const Case k_cases[] = {
        {"format 3", "format_version = 3\n", "unsupported state format_version"},
        {"not UTF-8", "format_version = 2\n[sources]\nsrc = 'caf\xe9'\n", "file is not valid UTF-8"},
        {"source id", "format_version = 2\n[sources]\nBad = \"/x\"\n", "invalid shared source binding"},
        {"source value", "format_version = 2\n[sources]\nsrc = 1\n", "invalid shared source binding"},
        {"package id", "format_version = 2\n[[package]]\nid = \"Bad\"\n", "invalid state package id"},
        {"float value", "format_version = 2\n[[package]]\nid = \"p\"\nvalues = {x = 1.5}\n", "state option values must be scalar"},
        {"feature identity", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"A\"\nenabled = true\n",
         "invalid state feature identity"},
        {"feature value", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"a\"\nenabled = true\nvalues = {x = [1]}\n",
         "state feature option values must be scalar"},
        {"resource id", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"a\"\nenabled = true\nresources = {X = \"/x\"}\n",
         "invalid state feature resource id"},
        {"resource value", "format_version = 2\n[[feature]]\npackage_id = \"p\"\nid = \"a\"\nenabled = true\nresources = {x = 2}\n",
         "state feature resource paths must be strings"},
        {"v1 ignores features", "format_version = 1\n[[package]]\nid = \"p\"\n[[feature]]\npackage_id = \"p\"\nid = \"A\"\n", ""},
        {"later entry replaces", "format_version = 2\n[[package]]\nid = \"p\"\nvalues = {a = \"1\", b = true}\n"
                                 "[[package]]\nid = \"p\"\nenabled = 1\nvalues = {c = 7}\n", ""},
    };
    for (const Case &c : k_cases) {
        mod_test::write_file(dir / "state.toml", c.text);
        // The same string is used for every case, so it is emptied to keep an earlier message from
        // being taken for this one's.
        error.clear();
        const bool loaded = manager.load_state(&error);
        EXPECT_EQ(c.message.empty(), loaded) << c.label << ": " << error;
        if (!c.message.empty()) {
            EXPECT_EQ(path + ": " + c.message, error) << c.label;
        }
    }
    // The last case: the later entry's values replace the earlier ones; a non-boolean enabled is false.
    const ModSelection &p = manager.selections.at("p");
    // The file says enabled = 1, an integer, which does not count as true.
    EXPECT_FALSE(p.enabled);
    // The integer 7 is held as text, and nothing of the earlier entry's a and b remains.
    EXPECT_EQ((std::map<std::string, std::string>{{"c", "7"}}), p.values);

    // A feature entry without a package entry makes a default selection; one without enabled fails.
    mod_test::write_file(dir / "state.toml", "format_version = 2\n[[feature]]\npackage_id = \"q\"\nid = \"a\"\nenabled = true\n"
                                             "values = {\"x.y\" = true}\n");
    ASSERT_TRUE(manager.load_state(&error)) << error;
    // The quoted key keeps its dot as part of one name, and the boolean is held as the text
    // "true".
    EXPECT_EQ("true", manager.selections.at("q").features.at("a").values.at("x.y"));
    mod_test::write_file(dir / "state.toml", "format_version = 2\n[[feature]]\npackage_id = \"q\"\nid = \"a\"\n");
    EXPECT_FALSE(manager.load_state(&error));
    // Only the start of the message is checked: it must begin with the file's path.
    EXPECT_EQ(0u, error.find(path + ": ")) << error;
}

TEST(ModState, QueriesFollowLegacyAndFeatureRules)
{
    ScratchDir dir;
    ModPackageManager manager(dir / "mods");
    add_version(manager.root, "installed", "leg", "1.0.0",
                k_any_game + "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 4\n");
    // The input-only resource needs a preparer: the package names one.
    add_version(manager.root, "installed", "feat", "1.0.0",
                "prepare = \"p\"\n" + k_any_game +
                    "[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\n"
                    "[[resource]]\nfeature = \"a\"\nid = \"disc\"\nlabel = \"Disc\"\nshared_source = \"s\"\ninput_only = true\n");
    std::string error;
    ASSERT_TRUE(manager.scan(&error)) << error;
    // A scan can succeed and still list errors about packages, so both are checked. The streamed
    // scan_errors[0] is evaluated only if the check fails, when the list has an entry.
    ASSERT_TRUE(manager.scan_errors.empty()) << manager.scan_errors[0];
    // A package without features answers under the feature id "legacy". With no selection it is
    // off, while a feature with no selection follows its default_enabled.
    EXPECT_FALSE(manager.feature_enabled("leg", "legacy"));
    EXPECT_TRUE(manager.feature_enabled("feat", "a"));
    EXPECT_EQ("4", manager.feature_option_value("leg", "legacy", "n"));
    manager.selections["leg"].values["n"] = "6";
    // The "legacy" value is read from the package's own values; before one was chosen the option's
    // default, 4, was returned.
    EXPECT_EQ("6", manager.feature_option_value("leg", "legacy", "n"));
    ModFeatureSelection off;
    off.enabled_set = false;
    off.enabled = true;  // ignored while enabled_set is false
    manager.selections["feat"].features["a"] = off;
    EXPECT_TRUE(manager.feature_enabled("feat", "a"));
    // Once enabled_set is true the stored choice wins, here over a default of on.
    manager.selections["feat"].features["a"].enabled_set = true;
    manager.selections["feat"].features["a"].enabled = false;
    EXPECT_FALSE(manager.feature_enabled("feat", "a"));
    // The resource names the shared source "s". Until that source is bound the path is empty;
    // afterwards the source's path is the answer, with no selection for the resource itself.
    EXPECT_TRUE(manager.feature_resource_path("feat", "a", "disc").empty());
    manager.sources["s"] = "/discs/game.cue";
    EXPECT_EQ("/discs/game.cue", manager.feature_resource_path("feat", "a", "disc"));
}
