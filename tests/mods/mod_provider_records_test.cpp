// The launcher's provider records over the runtime: an option's `disabled` follows the feature's own
// value of its disabling option; an archive whose ids do not fit the records' fields is refused at install
// and leaves nothing installed; a committed plan keeps nothing that points into the catalogue.
#include "launcher/launcher_ng_capi.h"
#include "tests/mods/mod_runtime_test_util.h"
#include "tools/mod_pack/zip_writer.h"

using namespace KorvalithV4;
using mod_test::RuntimeRoot;
namespace fs = std::filesystem;

namespace {

// Two options of one feature, in an order the test relies on: lock has index 0 and level index 1,
// and level names lock in disabled_by.
const std::string k_locked_options =
    "[[option]]\nfeature = \"f\"\nid = \"lock\"\nlabel = \"L\"\ntype = \"boolean\"\ndefault = false\n"
    "[[option]]\nfeature = \"f\"\nid = \"level\"\nlabel = \"V\"\ntype = \"integer\"\nmin = 0\nmax = 9\nstep = 1\n"
    "default = 1\ndisabled_by = \"lock\"\n";

// Writes a one-entry zip holding only a manifest and returns its path. The file name takes at most
// eight characters each of the id and the feature, so a 96-byte id does not end up in it; ids that
// share those characters share the path, as the first two cases of the length test do.
fs::path archive(const RuntimeRoot &root, const std::string &id, const std::string &feature)
{
    const std::string manifest = "format_version = 9\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"N\"\n" +
                                 mod_test::k_any_game + "[[feature]]\nid = \"" + feature + "\"\nname = \"F\"\n";
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(zip_write({{"manifest.toml", std::vector<uint8_t>(manifest.begin(), manifest.end())}}, bytes));
    const fs::path path = root.path(id.substr(0, 8) + feature.substr(0, 8) + ".razove");
    mod_test::write_file(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

}  // namespace

TEST(ModProviderRecords, AnOptionIsDisabledByItsFeaturesOwnValue)
{
    RuntimeRoot root;
    root.package("p", mod_test::one_feature(k_locked_options));
    root.init();
    const MirselLauncherCModProvider *p = mod_runtime_launcher_provider();
    MirselLauncherCModOption level{};
    ASSERT_EQ(1, p->feature_option_get(p->user_data, "p", "f", 1, &level));
    EXPECT_STREQ("level", level.id);
    // lock defaults to false, so level starts out enabled.
    EXPECT_EQ(0, level.disabled);
    ASSERT_EQ(1, p->feature_set_option(p->user_data, "p", "f", "lock", "true")) << p->error(p->user_data);
    // The record was filled in by the earlier call, so it has to be fetched again to see the new
    // state.
    ASSERT_EQ(1, p->feature_option_get(p->user_data, "p", "f", 1, &level));
    EXPECT_EQ(1, level.disabled);
    ASSERT_EQ(1, p->feature_set_option(p->user_data, "p", "f", "lock", "false"));
    ASSERT_EQ(1, p->feature_option_get(p->user_data, "p", "f", 1, &level));
    EXPECT_EQ(0, level.disabled);
}

TEST(ModProviderRecords, IdsLongerThanTheirFieldsAreRefusedAtInstall)
{
    RuntimeRoot root;
    root.init();
    const MirselLauncherCModProvider *p = mod_runtime_launcher_provider();
    // Later counts are compared with this one, so the test does not depend on what the root holds
    // at the start.
    const int before = p->package_count(p->user_data);
    struct Case {
        std::string id, feature;
        std::string message;  // empty: installed
    };
    // The prefix is 2 bytes, so 2 + 94 = 96 is one byte over the limit of 95, while the first case
    // below has 2 + 93 = 95 and still fits.
    const std::string long_id = "a." + std::string(94, 'x');  // 96 bytes
    const Case cases[] = {
        {"a." + std::string(93, 'x'), "f", ""},
        {long_id, "f", long_id + ": package id longer than 95 bytes: " + long_id},
        {"b", std::string(96, 'g'), "b: feature id longer than 95 bytes: " + std::string(96, 'g')},
    };
    int installed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        const int ok = p->install(p->user_data, archive(root, c.id, c.feature).c_str());
        // install returns 1 or 0, so the sum is the number of packages added so far: 1 after the
        // first case and still 1 after both refusals.
        installed += ok;
        EXPECT_EQ(c.message.empty() ? 1 : 0, ok) << p->error(p->user_data);
        if (!c.message.empty()) {
            EXPECT_EQ(c.message, p->error(p->user_data));
            EXPECT_FALSE(fs::exists(root.mods() / "installed" / c.id / "1.0.0"));
        }
        EXPECT_EQ(before + installed, p->package_count(p->user_data));
    }
}

TEST(ModProviderRecords, TheCatalogChangesUnderACommittedPlan)
{
    RuntimeRoot root;
    root.init();
    const MirselLauncherCModProvider *p = mod_runtime_launcher_provider();
    ASSERT_EQ(1, p->install(p->user_data, archive(root, "kept", "f").c_str())) << p->error(p->user_data);
    ASSERT_EQ(1, p->feature_enable(p->user_data, "kept", "f", 1)) << p->error(p->user_data);
    ASSERT_TRUE(root.commit());
    // The installed plan and the launcher's preview name packages by id: nothing points into the catalog
    // that the next install scans again.
    EXPECT_TRUE(state().installed.packages.empty());
    EXPECT_TRUE(state().preview.packages.empty());
    // Installing "more" without enabling its feature g must not alter the plan, so the commit
    // after it has to give this same fingerprint.
    const std::string before = mod_runtime_fingerprint();
    ASSERT_EQ(1, p->install(p->user_data, archive(root, "more", "g").c_str())) << p->error(p->user_data);
    // The new scan of the catalogue must not raise a diagnostic against the feature that is
    // already enabled.
    EXPECT_EQ(0, p->diagnostic_count(p->user_data, "kept", "f"));
    EXPECT_TRUE(state().preview.packages.empty());
    ASSERT_TRUE(root.commit());
    EXPECT_EQ(before, mod_runtime_fingerprint());
}
