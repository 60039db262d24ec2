// The package catalog on temporary mods folders: scan, the older layout's migration, misnamed folders,
// the version a selection picks, and developer-feature stripping.
#include "mods/mod_packages_detail.h"
#include "tests/mods/mod_test_util.h"

#include <gtest/gtest.h>

using namespace KorvalithV4;
using mod_test::add_version;
using mod_test::k_any_game;
using mod_test::ScratchDir;

// The fixture puts demo 1.0.0 in both roots so that the choice between them shows, then adds
// strays, an empty version folder, two misplaced manifests and one that cannot be used. The scan
// is expected to succeed all the same and to put what it rejects into scan_errors.
TEST(ModCatalog, ScanCataloguesBothRootsAndReportsWhatItSkips)
{
    ScratchDir dir;
    const auto mods = dir.path();
    add_version(mods, "bundled", "demo", "1.0.0", "description = \"bundled\"\n" + k_any_game);
    add_version(mods, "installed", "demo", "1.0.0", "description = \"installed\"\n" + k_any_game);
    add_version(mods, "bundled", "kept", "2.0.0", k_any_game);
    mod_test::write_file(mods / "bundled/stray.txt", "x");
    mod_test::write_file(mods / "bundled/kept/stray.txt", "x");
    std::filesystem::create_directories(mods / "bundled/kept/0.1.0");  // no manifest: silent
    // Misplaced: folder names must be the manifest's id and version byte for byte.
    mod_test::write_file(mods / "installed/Demo/1.0.0/manifest.toml",
                         "format_version = 1\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"x\"\n" + k_any_game);
    mod_test::write_file(mods / "installed/short/1.0.0/manifest.toml",
                         "format_version = 1\nid = \"short\"\nversion = \"1.0.1\"\nname = \"x\"\n" + k_any_game);
    add_version(mods, "installed", "broken", "1.0.0", "");

    ModPackageManager manager(mods);
    std::string error;
    ASSERT_TRUE(manager.scan(&error)) << error;
    // The two copies of demo 1.0.0 share one slot, since the catalog is keyed by id and then by
    // version; the description shows that the installed copy takes it.
    ASSERT_EQ(2u, manager.packages.size());
    const ModPackage &demo = manager.packages.at("demo").at("1.0.0");
    EXPECT_EQ(ModPackageOrigin::installed, demo.origin);
    EXPECT_EQ("installed", demo.description);
    EXPECT_EQ(ModPackageOrigin::bundled, manager.packages.at("kept").at("2.0.0").origin);
    EXPECT_EQ(mods / "bundled/kept/2.0.0", manager.packages.at("kept").at("2.0.0").directory);

    std::vector<std::string> errors = manager.scan_errors;
    // Sorting makes the indexes below independent of the order in which folders are walked. The
    // comparison is by byte, so Demo comes before broken and short.
    std::sort(errors.begin(), errors.end());
    ASSERT_EQ(3u, errors.size());
    EXPECT_EQ((mods / "installed/Demo/1.0.0/manifest.toml").string() + ": package path does not match manifest id/version",
              errors[0]);
    // A find result of 0 means the error starts with the manifest's path; the wording after it is
    // left open.
    EXPECT_EQ(0u, errors[1].find((mods / "installed/broken/1.0.0/manifest.toml").string() + ": ")) << errors[1];
    EXPECT_EQ((mods / "installed/short/1.0.0/manifest.toml").string() + ": package path does not match manifest id/version",
              errors[2]);
    EXPECT_EQ(mods / "installed", manager.installed_root());

    // A missing root is an empty catalog, not a failure.
    ModPackageManager empty(dir / "nowhere");
    EXPECT_TRUE(empty.scan(&error));
    EXPECT_TRUE(empty.packages.empty());
}

// Three old versions cover three outcomes: moved exists nowhere else and goes to installed,
// shipped is already bundled, and there is already installed. The last two must not replace or
// shadow the copy in the newer layout, yet the old folder is gone afterwards.
TEST(ModCatalog, OlderLayoutMovesIntoInstalled)
{
    ScratchDir dir;
    const auto mods = dir.path();
    add_version(mods, "packages", "moved", "1.0.0", k_any_game);
    add_version(mods, "packages", "shipped", "1.0.0", "description = \"old\"\n" + k_any_game);
    add_version(mods, "bundled", "shipped", "1.0.0", k_any_game);
    add_version(mods, "packages", "there", "1.0.0", "description = \"old\"\n" + k_any_game);
    add_version(mods, "installed", "there", "1.0.0", "description = \"new\"\n" + k_any_game);

    ModPackageManager manager(mods);
    std::string error;
    ASSERT_TRUE(manager.scan(&error)) << error;
    // The index is evaluated when the expectation fails, which is when the vector has a first
    // element.
    EXPECT_TRUE(manager.scan_errors.empty()) << manager.scan_errors[0];
    EXPECT_FALSE(std::filesystem::exists(mods / "packages"));
    EXPECT_TRUE(std::filesystem::exists(mods / "installed/moved/1.0.0/manifest.toml"));
    EXPECT_EQ("new", manager.packages.at("there").at("1.0.0").description);
    // An old copy moved to installed would win over the bundled one, as the first test shows, so
    // this origin tells that the old copy was dropped.
    EXPECT_EQ(ModPackageOrigin::bundled, manager.packages.at("shipped").at("1.0.0").origin);
}

TEST(ModCatalog, MigrationFailureLeavesTheOldFolderAndSaysSo)
{
    ScratchDir dir;
    const auto mods = dir.path();
    add_version(mods, "packages", "moved", "1.0.0", k_any_game);
    // A file by the name of the package folder keeps the version folder from being created below
    // it, so the move has to fail.
    mod_test::write_file(mods / "installed/moved", "a file where the package folder would go");
    ModPackageManager manager(mods);
    std::string error;
    // A failed migration does not fail the scan: the caller learns of it through scan_errors.
    EXPECT_TRUE(manager.scan(&error)) << error;
    ASSERT_EQ(1u, manager.scan_errors.size());
    EXPECT_EQ((mods / "packages").string() + ": could not migrate 1 package version(s) to " + (mods / "installed").string() +
                  "; the old catalog was left in place",
              manager.scan_errors[0]);
    EXPECT_TRUE(std::filesystem::exists(mods / "packages/moved/1.0.0/manifest.toml"));
}

TEST(ModCatalog, SelectionsPickTheirVersion)
{
    ScratchDir dir;
    ModPackageManager manager(dir.path());
    // As text 1.9.9 would come last; compared by number 1.10.0 is the highest, since 10 is above 9
    // and 2.
    for (const char *v : {"1.2.0", "1.10.0", "1.9.9"})
        add_version(dir.path(), "installed", "demo", v, k_any_game);
    std::string error;
    ASSERT_TRUE(manager.scan(&error));
    EXPECT_EQ("1.10.0", manager.selected_package("demo")->version);
    manager.selections["demo"].version = "1.2.0";
    EXPECT_EQ("1.2.0", manager.selected_package("demo")->version);
    // A pinned version that is not in the catalog gives null, with no fallback to another version,
    // so callers must check the pointer.
    manager.selections["demo"].version = "2.0.0";
    EXPECT_EQ(nullptr, manager.selected_package("demo"));
    manager.selections["gone"].enabled = true;
    EXPECT_EQ(std::vector<std::string>{"gone"}, manager.dormant_selections());

    // Of versions that compare equal, the first in text order wins.
    ModPackageManager equal(dir.path());
    // The catalog is filled by hand, without a scan. 1.0.0 is a prefix of 1.0.0- and so comes
    // first in text order.
    equal.packages["x"]["1.0.0"].version = "1.0.0";
    equal.packages["x"]["1.0.0-"].version = "1.0.0-";
    EXPECT_EQ("1.0.0", equal.selected_package("x")->version);
}

TEST(ModCatalog, DeveloperFeaturesAreStrippedWithWhatTheyOwn)
{
    ModPackage package;
    package.channel = ModChannel::developer;
    ModFeature kept;
    kept.id = "kept";
    kept.channel = ModChannel::stable;
    ModFeature dev;
    dev.id = "dev";
    dev.channel = ModChannel::developer;
    package.feature = {dev, kept};
    package.option.resize(2);
    package.option[0].feature = "dev";
    package.option[1].feature = "kept";
    package.patch.resize(2);
    package.patch[0].feature = "kept";
    package.patch[1].feature = "dev";
    package.constraint.resize(1);
    package.constraint[0].feature = "kept";
    package.constraint[0].kind = ModConstraintKind::requires_feature;
    package.constraint[0].requires_feature = "dev";  // stays: only the owner decides
    package.resource.resize(1);
    package.resource[0].feature = "dev";
    package.derived_disc.resize(1);

    ModPackage stripped = package;
    EXPECT_TRUE(strip_developer_features(stripped));
    ASSERT_EQ(1u, stripped.feature.size());
    EXPECT_EQ("kept", stripped.feature[0].id);
    ASSERT_EQ(1u, stripped.option.size());
    EXPECT_EQ("kept", stripped.option[0].feature);
    EXPECT_EQ(1u, stripped.patch.size());
    EXPECT_EQ(1u, stripped.constraint.size());
    EXPECT_TRUE(stripped.resource.empty());
    // This entry names no owner, so removing dev must leave it alone.
    EXPECT_EQ(1u, stripped.derived_disc.size());

    std::set<std::string> visiting;
    ModSelection selection;
    std::string error;
    // The feature kept survived with a constraint that names the removed dev, so the failure has
    // to come here and not from the stripping.
    EXPECT_FALSE(apply_feature_requirements(stripped, selection, "kept", visiting, &error));
    EXPECT_EQ("kept: has an invalid feature requirement", error);

    ModPackage only_dev = package;
    only_dev.feature = {dev};
    for (ModOption &o : only_dev.option)
        o.feature = "dev";
    only_dev.patch[0].feature = "dev";
    only_dev.constraint[0].feature = "dev";
    EXPECT_FALSE(strip_developer_features(only_dev));
    // The lists are emptied even though the result is false, which reports that no feature is
    // left.
    EXPECT_TRUE(only_dev.option.empty() && only_dev.patch.empty() && only_dev.constraint.empty());

    // With the flag cleared, the scan leaves out a version that has nothing else.
    ScratchDir dir;
    add_version(dir.path(), "installed", "devonly", "1.0.0",
                "channel = \"developer\"\n" + k_any_game + "[[feature]]\nid = \"a\"\nname = \"A\"\n", 6);
    ModPackageManager manager(dir.path());
    // This must be set before the scan, which does the stripping. Feature a has no channel of its
    // own and takes the package's developer channel.
    manager.keep_developer_features = false;
    ASSERT_TRUE(manager.scan(&error));
    EXPECT_TRUE(manager.packages.empty());
    EXPECT_TRUE(manager.scan_errors.empty());
}
