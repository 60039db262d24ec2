// The Mods view's rules over the mod runtime's own provider, on a temporary mods folder holding the
// bundled packages: the lists, installing the sample archive and a broken one, Enable all / Disable all,
// an option and PLAY's commit writing the selection; a second version switched to and removed; the
// bezel's artwork picked.
#include "launcher/launcher_mods.h"
#include "launcher/launcher_ng_capi.h"
#include "mods/mod_runtime.h"
#include "tests/host/xvfb.h"
#include "tools/mod_pack/zip_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder and the provider belong to the whole suite, while each test gets its own model. What
// one test installs, enables or commits is therefore still there for the next, so a test has to
// set up the state it checks or hold true from different starting points.
class ModsOverProvider : public testing::Test {
protected:
    static inline fs::path root;
    static inline const MirselLauncherCModProvider *provider = nullptr;
    LauncherModel *model = new LauncherModel();

    static void SetUpTestSuite()
    {
        // The process id keeps two runs at the same time out of each other's folder, and the
        // removal that follows clears what an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("mods-page-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        // The tests install, remove and commit under this root, so they work on a copy and the
        // bundled source tree stays as it was.
        fs::copy(MODS_BUNDLED_DIR, root / "bundled", fs::copy_options::recursive);
        std::string error;
        // A fatal check returns from this function at once, so on failure the provider stays null
        // and the check in SetUp stops each test before its body.
        ASSERT_TRUE(KorvalithV4::mod_runtime_initialize(root, "VDRF-00001", 0x80010000, {}, &error)) << error;
        provider = KorvalithV4::mod_runtime_launcher_provider();
    }
    // With KEEP set in the environment the folder survives the run, so the written state and
    // screenshots can be looked at.
    static void TearDownTestSuite() { if (!std::getenv("KEEP")) fs::remove_all(root); }
    void SetUp() override
    {
        ASSERT_NE(provider, nullptr);
        model->mods = provider;
    }
    void TearDown() override { delete model; }

    // Scans the provider's features for one package and id, and leaves the matching record in out.
    // When it returns -1, out holds whatever the last pass left there, so check the index before
    // using the record. Clearing it on each pass stops fields of one feature from showing through
    // in the next.
    int feature_index(const char *package, const char *id, MirselLauncherCModFeature *out)
    {
        for (int i = 0; i < provider->feature_count(provider->user_data); ++i) {
            std::memset(out, 0, sizeof *out);
            if (provider->feature_get(provider->user_data, i, out) && !std::strcmp(out->package_id, package) &&
                !std::strcmp(out->id, id))
                return i;
        }
        return -1;
    }
};

TEST_F(ModsOverProvider, InstallEnableSetAndCommit)
{
    ASSERT_TRUE(mod_feature_mode(provider));
    // The baseline for the broken archive further down: a refused install must leave this count
    // unchanged.
    const int bundled = provider->package_count(provider->user_data);
    ASSERT_GT(bundled, 0);
    EXPECT_EQ(int(mod_package_rows(model).size()), bundled);

    // A broken archive: the provider's own text, not the generic one.
    const fs::path broken = root / "broken.razove";
    // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
    // before the install reads them.
    std::ofstream(broken) << "not an archive";
    mod_install(model, broken.c_str());
    // The provider's wording is not pinned. Ruling out the empty, the generic and the success text
    // is enough to show that its own message came through.
    EXPECT_STRNE(model->mod_status, "");
    EXPECT_STRNE(model->mod_status, "The mod operation failed.");
    EXPECT_STRNE(model->mod_status, "Package installed. Changes apply when you press PLAY.");
    EXPECT_EQ(provider->package_count(provider->user_data), bundled);

    mod_install(model, DEMO_SAMPLE_MOD);
    EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
    std::snprintf(model->mod_search, sizeof model->mod_search, "PAINT SHOP");
    const std::vector<int32_t> rows = mod_package_rows(model);
    // A row is a provider index rather than a position in the filtered list, so the single hit can
    // be stored directly as the selection.
    ASSERT_EQ(rows.size(), 1u);
    model->mod_package_selected = rows[0];

    // The feature list finds the sample's features through the same search.
    std::snprintf(model->mod_search, sizeof model->mod_search, "car paint");
    int listed = 0;
    const std::vector<ModFeatureListItem> features = mod_feature_rows(model, &listed);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_STREQ(features[0].feature.id, "car-paint");
    // The count ignores the search: one row is left, yet more than three features are reported as
    // listed.
    EXPECT_GT(listed, 3);

    // The search still reads "car paint" here, but the loop below expects each feature of the
    // provider to be off, so the action must reach beyond the rows on show. It also gives the
    // later steps a known start with nothing enabled.
    set_all_mod_features(model, false);
    EXPECT_STREQ(model->mod_status, "All mod features disabled. Changes apply on PLAY.");
    for (int i = 0; i < provider->feature_count(provider->user_data); ++i) {
        MirselLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        ASSERT_TRUE(provider->feature_get(provider->user_data, i, &f));
        EXPECT_EQ(f.enabled, 0) << f.package_id << "/" << f.id;
    }

    MirselLauncherCModFeature paint;
    // The record is filled by the lookup, and its ids are used in the calls below, hence the fatal
    // check on the index first.
    ASSERT_GE(feature_index("velko.paintshop", "car-paint", &paint), 0);
    ASSERT_TRUE(provider->feature_enable(provider->user_data, paint.package_id, paint.id, 1));
    ASSERT_TRUE(provider->feature_set_option(provider->user_data, paint.package_id, paint.id, "colour", "gold"));
    ASSERT_TRUE(provider->commit(provider->user_data, DEMO_DISC_CUE)) << provider->error(provider->user_data);

    // The file is read back after the commit and searched for plain substrings, which ties the
    // test to the feature id and option value but not to the layout of the file.
    std::ifstream in(root / "state.toml");
    std::stringstream state;
    state << in.rdbuf();
    EXPECT_NE(state.str().find("car-paint"), std::string::npos) << state.str();
    EXPECT_NE(state.str().find("gold"), std::string::npos) << state.str();
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty vector and no error, so
// callers notice it through their own checks.
std::vector<uint8_t> file_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    // The braces pick the vector's iterator-range constructor, because a stream iterator cannot
    // convert to a byte element.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sample package again under another version number.
void write_sample_version(const fs::path &out, const std::string &version)
{
    std::string manifest;
    for (const uint8_t c : file_bytes(fs::path(PAINTSHOP_STAGE) / "manifest.toml"))
        manifest += char(c);
    // The search is for this exact spelling, spaces and quotes included. A stage manifest with
    // another version or spacing ends the helper at the check below, before an archive is written.
    const std::string stock = "version = \"1.0.0\"";
    const size_t at = manifest.find(stock);
    ASSERT_NE(at, std::string::npos);
    // Swaps the first occurrence for the new number: with "1.1.0" the line becomes version =
    // "1.1.0", and the rest of the manifest stays byte for byte the same.
    manifest.replace(at, stock.size(), "version = \"" + version + "\"");
    std::vector<ZipWriterEntry> entries(2);
    entries[0].name = "manifest.toml";
    entries[0].data.assign(manifest.begin(), manifest.end());
    entries[1].name = "title.bin";
    entries[1].data = file_bytes(fs::path(PAINTSHOP_STAGE) / "title.bin");
    // The title is stored uncompressed, while the manifest keeps the writer's default setting.
    entries[1].deflate = false;
    std::vector<uint8_t> archive;
    ASSERT_TRUE(zip_write(entries, archive));
    // The temporary stream is closed when the statement ends, so the archive is complete by the
    // time the caller installs it.
    std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char *>(archive.data()), archive.size());
}

// Takes the version from the first package record with this id and reports its index. A package
// that is not found gives an empty version and index -1, so a caller can tell the two outcomes
// apart by the index.
std::string selected_version(const MirselLauncherCModProvider *p, const char *package_id, int *index)
{
    for (int i = 0; i < p->package_count(p->user_data); ++i) {
        auto pkg = mod_zeroed<MirselLauncherCModPackage>();
        if (p->package_get(p->user_data, i, &pkg) && !std::strcmp(pkg.id, package_id)) {
            *index = i;
            // The return type copies the text into a string, which is needed because the record is
            // local to the loop.
            return pkg.version;
        }
    }
    *index = -1;
    return "";
}

TEST_F(ModsOverProvider, VersionsSwitchAndRemove)
{
    const fs::path newer = root / "velko.paintshop-1.1.0.razove";
    // The sample's 1.0.0 goes in first and 1.1.0 second, so the check on the selected version can
    // see that the later install took over.
    write_sample_version(newer, "1.1.0");
    mod_install(model, DEMO_SAMPLE_MOD);
    mod_install(model, newer.c_str());
    EXPECT_STREQ(model->mod_status, "Package installed. Changes apply when you press PLAY.");
    const char *id = "velko.paintshop";
    // The count is 2 whether or not an earlier test has already installed 1.0.0: installing the
    // same version again adds no further one.
    ASSERT_EQ(provider->version_count(provider->user_data, id), 2);
    int index = -1;
    EXPECT_EQ(selected_version(provider, id, &index), "1.1.0") << "installing selects the new version";

    mod_select_version(model, id, "1.0.0");
    EXPECT_EQ(selected_version(provider, id, &index), "1.0.0");
    // Clearing the status first proves that the text found afterwards was written by the failing
    // switch and not left by an earlier call.
    mod_set_status(model, "");
    // No such version is installed. The switch must be refused with a message and leave 1.0.0
    // selected.
    mod_select_version(model, id, "7.7.7");
    EXPECT_STRNE(model->mod_status, "");
    EXPECT_STRNE(model->mod_status, "The mod operation failed.") << "the provider's own text";
    EXPECT_EQ(selected_version(provider, id, &index), "1.0.0");

    model->mod_package_selected = index;
    // Removes the version that is not in use. The package stays in the list with 1.0.0, yet the
    // selection still moves up one row: from 3 to 2, for example, while 0 stays 0.
    mod_remove(model, id, "1.1.0");
    EXPECT_EQ(provider->version_count(provider->user_data, id), 1);
    EXPECT_EQ(model->mod_package_selected, index > 0 ? index - 1 : 0);
    EXPECT_EQ(selected_version(provider, id, &index), "1.0.0");
    mod_set_status(model, "");
    mod_remove(model, id, "1.1.0");
    EXPECT_STRNE(model->mod_status, "") << "a version already gone";
}

// The bezel's artwork: the picker gets one pattern per image type, the pick is set and verified, a cancelled
// pick changes nothing, and a missing file shows the provider's refusal.
TEST_F(ModsOverProvider, ResourcePicked)
{
    const char *pkg = "psx.enhancement.bezel", *feature = "bezel";
    auto r = mod_zeroed<MirselLauncherCModResource>();
    ASSERT_TRUE(provider->feature_resource_get(provider->user_data, pkg, feature, 0, &r));
    // The record carries its patterns as one string, which is split at the commas into one entry
    // per image type.
    EXPECT_EQ(mod_file_patterns(r.file_patterns), (std::vector<std::string>{"*.png", "*.jpg", "*.jpeg"}));
    EXPECT_FALSE(mod_resource_is_folder(r));

    // Every bundled resource's patterns reach the picker as whole patterns.
    for (int i = 0; i < provider->feature_count(provider->user_data); ++i) {
        auto f = mod_zeroed<MirselLauncherCModFeature>();
        ASSERT_TRUE(provider->feature_get(provider->user_data, i, &f));
        for (int k = 0; k < provider->feature_resource_count(provider->user_data, f.package_id, f.id); ++k) {
            auto each = mod_zeroed<MirselLauncherCModResource>();
            ASSERT_TRUE(provider->feature_resource_get(provider->user_data, f.package_id, f.id, k, &each));
            // Splitting happens at commas alone and nothing is trimmed, so a list such as
            // "*.a;*.b" or "*.a, *.b" would leave a semicolon or blank inside a pattern and fail
            // here.
            for (const std::string &pattern : mod_file_patterns(each.file_patterns))
                EXPECT_EQ(pattern.find_first_of(" \t;"), std::string::npos) << f.package_id << ": " << pattern;
        }
    }

    const fs::path image = root / "frame.png";
    // The content is not a real picture, and the pick is still expected to be verified, so the
    // verification does not depend on decoding the image.
    std::ofstream(image) << "png";
    mod_resource_picked(model, pkg, feature, r.id, r.label, image.c_str());
    EXPECT_STREQ(model->mod_status, "Bezel image verified. Changes apply on PLAY.");
    // The record is fetched anew, so the path and the present mark come from the provider and not
    // from the copy read before the pick.
    ASSERT_TRUE(provider->feature_resource_get(provider->user_data, pkg, feature, 0, &r));
    EXPECT_EQ(r.path, image.string());
    EXPECT_EQ(r.present, 1u);

    // A marker text that shows whether a call wrote the status: the null path must leave it alone,
    // and the unknown resource must replace it.
    mod_set_status(model, "kept");
    mod_resource_picked(model, pkg, feature, r.id, r.label, nullptr);
    EXPECT_STREQ(model->mod_status, "kept");
    // The image exists this time; it is the resource id the provider does not know.
    mod_resource_picked(model, pkg, feature, "no-such-resource", "Nothing", image.c_str());
    EXPECT_STRNE(model->mod_status, "kept");
    EXPECT_STRNE(model->mod_status, "The mod operation failed.");
}

// "name x y w h" lines of a layout dump, by name.
std::map<std::string, std::array<float, 4>> read_layout(const fs::path &path)
{
    std::map<std::string, std::array<float, 4>> rects;
    std::ifstream in(path);
    std::string name;
    std::array<float, 4> r{};
    // Reading stops at the first entry that does not parse or at the end of the file. A line "a.b
    // 10 20 80 30" gives a.b the values 10, 20, 80, 30, a repeated name keeps its last rectangle,
    // and a missing file gives an empty map.
    while (in >> name >> r[0] >> r[1] >> r[2] >> r[3])
        rects[name] = r;
    return rects;
}

// Runs the launcher window once from start to end, driven by the script in LNG_SCRIPT. The
// variable has to be set before the window runs, and is removed afterwards so that a later window
// in this process does not replay it.
int run_launcher(const MirselLauncherCModProvider *provider, const std::string &script)
{
    setenv("LNG_SCRIPT", script.c_str(), 1);
    MirselLauncherCHostDescriptor d;
    // Fields not set below stay zero or null.
    std::memset(&d, 0, sizeof d);
    d.game_title = "Demo";
    d.platform_name = "PLAYSTATION";
    d.player_count = 2;
    d.host_persists_selection = 1;
    d.mods = provider;
    std::unique_ptr<MirselLauncherCSettings> settings(new MirselLauncherCSettings{});
    char out[512] = "";
    const int result = mirsel_launcher_run_window("Mods view test", settings.get(), &d, nullptr, nullptr, out,
                                                  sizeof out);
    unsetenv("LNG_SCRIPT");
    return result;
}

// The header's Mods button opens the feature page over the provider, and its radio button the package page.
TEST_F(ModsOverProvider, ViewOpensFromTheHeader)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    // The display server lives until the test returns, so the three launcher runs share it.
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    setenv("DISPLAY", x.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const fs::path layout = root / "layout.txt";
    // Each run dumps to the same file, so the rectangles are read again after each run and before
    // the next.
    setenv("LNG_LAYOUT_DUMP", layout.c_str(), 1);
    const fs::path cwd = fs::current_path();
    fs::current_path(root);  // the launcher writes its binding files beside it

    // This first run only finds out where the header button is. A run begins at the dashboard
    // again, which is why the later scripts repeat the click before doing anything new.
    run_launcher(provider, "wait:5;quit");
    auto rects = read_layout(layout);
    // The check has to come before the lookup, since indexing the map with a missing name would
    // insert a rectangle of zeros and the click would go to the corner.
    ASSERT_TRUE(rects.count("header.Mods")) << "the dashboard offers Mods";
    const auto mods = rects["header.Mods"];
    char click[64];
    // Aims at the middle of the button: a rectangle of 100, 20, 80, 30 gives click:140,35.
    std::snprintf(click, sizeof click, "click:%.0f,%.0f", mods[0] + mods[2] / 2, mods[1] + mods[3] / 2);

    const fs::path shot = root / "features.png";
    run_launcher(provider, std::string("wait:5;") + click + ";wait:4;shot:" + shot.string() + ";quit");
    rects = read_layout(layout);
    for (const char *name : {"mods.install", "mods.enable_all", "mods.feature_list", "mods.feature_detail",
                             "mods.page_packages"})
        EXPECT_TRUE(rects.count(name)) << name;
    // A size limit is a coarse sign that a picture was written; a missing file makes file_size
    // throw, which also fails the test.
    EXPECT_GT(fs::file_size(shot), 1000u);
    // Element 0 is x, so the detail pane must start to the right of the list.
    EXPECT_GT(rects["mods.feature_detail"][0], rects["mods.feature_list"][0]);

    const auto pk = rects["mods.page_packages"];
    char pick[64];
    // Clicks near the left edge at mid height instead of the centre: 200, 60, 120, 20 gives
    // click:206,70.
    std::snprintf(pick, sizeof pick, "click:%.0f,%.0f", pk[0] + 6, pk[1] + pk[3] / 2);
    run_launcher(provider, std::string("wait:5;") + click + ";wait:4;" + pick + ";wait:4;quit");
    rects = read_layout(layout);
    EXPECT_TRUE(rects.count("mods.package_list"));
    EXPECT_TRUE(rects.count("mods.package_detail"));
    unsetenv("LNG_LAYOUT_DUMP");
    // The suite deletes this folder at its end, so the process must not keep it as its working
    // directory.
    fs::current_path(cwd);
}

}  // namespace
