// Whole runs of the demo with mods: the sample package from a mods folder beside the executable (its
// three features change the car, the HUD and the title against a stock run at the same frame), guards the
// game or the disc does not hold, the probe's hook on the title HUD, and a legacy package that boots a
// derived disc.
#include "disc/digest.h"
#include "mods/mod_packages.h"
#include "tests/host/png_image.h"
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"
#include "tests/texpacks/texpack_fixtures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

using namespace KorvalithV4;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t k_title_frames = 450;

struct DemoRun {
    ProcessResult process;
    PngImage shot;
    std::string log() const { return process.out + process.err; }
};

using Setup = std::function<void(ModPackageManager &, const fs::path &mods)>;

std::string sha256_of(const fs::path &path)
{
    uint8_t digest[32];
    EXPECT_EQ(PSX_FILE_HASH_OK, psx_sha256_file(path.c_str(), digest)) << path;
    return hex_bytes(std::vector<uint8_t>(digest, digest + 32));
}

// The executable run from a folder of its own (a link to it), so that its "mods" folder is this run's.
DemoRun run(const TempDir &dir, const std::string &name, const char *exe, const Setup &setup,
        const std::vector<std::pair<std::string, std::string>> &env = {}, uint32_t frames = k_title_frames,
        const std::string &input = "", const std::vector<std::string> &frontend = {"--headless"},
        const std::string &game = DEMO_GAME_TOML)
{
    const fs::path home = fs::path(dir.path) / name;
    fs::create_directories(home / "mods");
    fs::create_symlink(exe, home / "korvalith");
    if (setup) {
        ModPackageManager m(home / "mods");
        std::string id, version, error;
        EXPECT_TRUE(m.install_archive(DEMO_SAMPLE_MOD, &id, &version, &error)) << error;
        EXPECT_TRUE(m.scan(&error)) << error;
        setup(m, home / "mods");
        EXPECT_TRUE(m.scan(&error)) << error;
        EXPECT_TRUE(m.save_state(&error)) << error;
    }
    const std::string shot = (home / "shot.png").string();
    std::vector<std::string> argv{(home / "korvalith").string(), "--bios", DEMO_BIOS, "--game",
                                  game, "--memcard-dir", (home / "cards").string(), "--frames",
                                  std::to_string(frames), "--screenshot", shot};
    argv.insert(argv.begin() + 1, frontend.begin(), frontend.end());
    if (!input.empty()) {
        argv.push_back("--input");
        argv.push_back(input);
    }
    DemoRun r;
    r.process = run_process(argv, env, home.string(), 240);
    r.shot = load_png(shot);
    return r;
}

void enable(ModPackageManager &m, const std::string &feature)
{
    std::string error;
    EXPECT_TRUE(m.set_feature_enabled("velko.paintshop", feature, true, &error)) << error;
}

// Edits the installed sample manifest: the first `expected = "..."` after `anchor` gets its first byte
// changed.
void break_guard(const fs::path &mods, const std::string &anchor)
{
    const fs::path manifest = mods / "installed" / "velko.paintshop" / "1.0.0" / "manifest.toml";
    std::string text = read_file(manifest.string());
    const size_t at = text.find("expected = \"", text.find(anchor)) + 12;
    ASSERT_NE(std::string::npos, at);
    text[at] = text[at] == '0' ? '1' : '0';
    write_file(manifest.string(), text);
}

// A copy of the demo's package in `dir` (links to its files) whose game.toml has `from` replaced by `to`.
std::string package_with(const fs::path &dir, const std::string &from, const std::string &to)
{
    const fs::path package = fs::path(DEMO_GAME_TOML).parent_path();
    fs::create_directories(dir);
    for (const auto &entry : fs::directory_iterator(package))
        if (entry.path().filename() != "game.toml")
            fs::create_symlink(entry.path(), dir / entry.path().filename());
    std::string text = read_file(DEMO_GAME_TOML);
    const size_t at = text.find(from);
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    write_file((dir / "game.toml").string(), text);
    return (dir / "game.toml").string();
}

// Black pixels within columns [x0, x1), as a count.
size_t black(const PngImage &a, int x0, int x1)
{
    size_t n = 0;
    for (int y = 0; y < a.h; ++y)
        for (int x = x0; x < x1 && x < a.w; ++x)
            n += (a.px[size_t(y * a.w + x)] & 0xFFFFFFu) == 0;
    return n;
}

// The first (or, with `last`, the last) column within [x0, x1) that holds a white pixel in rows [y0, y1),
// or -1: where the HUD's text begins or ends.
int white_column(const PngImage &a, int x0, int x1, int y0, int y1, bool last)
{
    int found = -1;
    for (int x = x0; x < x1 && x < a.w; ++x)
        for (int y = y0; y < y1 && y < a.h; ++y)
            if ((a.px[size_t(y * a.w + x)] & 0xE0E0E0u) == 0xE0E0E0u) {
                if (!last)
                    return x;
                found = x;
            }
    return found;
}

// Pixels that differ between two shots of the same size, as a count within rows [y0, y1) and columns [x0, x1).
size_t changed(const PngImage &a, const PngImage &b, int y0, int y1, int x0 = 0, int x1 = 1 << 30)
{
    size_t n = 0;
    for (int y = y0; y < y1 && y < a.h; ++y)
        for (int x = x0; x < x1 && x < a.w; ++x)
            n += a.px[size_t(y * a.w + x)] != b.px[size_t(y * a.w + x)];
    return n;
}

std::string hook_address()
{
    const std::string toml = read_file(DEMO_GAME_TOML);
    const std::string key = "mod_function_entry_funcs = [\"";
    const size_t at = toml.find(key);
    EXPECT_NE(std::string::npos, at) << "no hook site in " << DEMO_GAME_TOML;
    return at == std::string::npos ? "0" : toml.substr(at + key.size(), 8);
}

// The probe's line "probe: hud hook calls=C finished=F": true with both numbers when it is there.
bool hud_hook_line(const std::string &err, unsigned long *calls, unsigned long *finished)
{
    const size_t at = err.find("probe: hud hook calls=");
    return at != std::string::npos &&
           std::sscanf(err.c_str() + at, "probe: hud hook calls=%lu finished=%lu", calls, finished) == 2;
}

// The bundled HD textures feature over the pack folder mods/texture-packs/<name>, filled with a copy of
// `staged` when that exists (the pack lies in the run's own mods folder: a link out of it would be refused).
Setup hd_textures_feature(const fs::path &staged, const std::string &name, bool replace, bool dump)
{
    return [staged, name, replace, dump](ModPackageManager &m, const fs::path &mods) {
        fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "mods" / "bundled", mods / "bundled");
        const fs::path pack = mods / "texture-packs" / name;
        fs::create_directories(pack);
        if (fs::exists(staged))
            fs::copy(staged, pack, fs::copy_options::recursive);
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        const char *id = "psx.enhancement.hd-textures";
        EXPECT_TRUE(m.set_feature_enabled(id, "hd-textures", true, &error)) << error;
        EXPECT_TRUE(m.set_feature_option(id, "hd-textures", "replacements", replace ? "true" : "false", &error));
        EXPECT_TRUE(m.set_feature_option(id, "hd-textures", "dump", dump ? "true" : "false", &error)) << error;
        EXPECT_TRUE(m.set_feature_resource_path(id, "hd-textures", "pack", pack, &error)) << error;
    };
}

// A run in a window of the Xvfb `x` on `renderer`: its screenshot is the window's picture (a headless run's
// comes from the native VRAM).
DemoRun run_in_window(const TempDir &dir, const std::string &name, const char *exe, const Setup &setup, const Xvfb &x,
                      std::vector<std::pair<std::string, std::string>> env = {}, uint32_t frames = k_title_frames,
                      const std::string &input = "", const std::string &renderer = "opengl")
{
    env.insert(env.end(), {{"DISPLAY", x.display()}, {"SDL_AUDIODRIVER", "dummy"}, {"SDL_VIDEODRIVER", "x11"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}});
    return run(dir, name, exe, setup, env, frames, input, {"--no-launcher", "--renderer", renderer});
}

// The bundled widescreen package at a fixed aspect.
Setup widescreen_feature(const std::string &aspect)
{
    return [aspect](ModPackageManager &m, const fs::path &mods) {
        fs::create_directory_symlink(fs::path(KORVALITH_EXE).parent_path() / "mods" / "bundled", mods / "bundled");
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        EXPECT_TRUE(m.set_feature_enabled("velko.enhancement.widescreen", "widescreen", true, &error)) << error;
        EXPECT_TRUE(m.set_feature_option("velko.enhancement.widescreen", "widescreen", "aspect", aspect, &error))
            << error;
    };
}

size_t magenta(const PngImage &shot)
{
    return size_t(std::count(shot.px.begin(), shot.px.end(), 0xFF00FFu));
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// One rectangle of the demo's texture file (DATA/TEX.VRM) as the game uploads it.
struct UploadRect {
    uint16_t x, y, w, h;
    std::string bytes;  // w * h halfwords, little-endian
};

std::vector<UploadRect> demo_texture_uploads()
{
    const std::string file = read_file(std::string(DEMO_DISC_ROOT) + "/DATA/TEX.VRM");
    const auto u16 = [&](size_t at) { return uint16_t(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
    const auto u32 = [&](size_t at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    std::vector<UploadRect> rects;
    if (file.size() < 12 || u32(0) != 0x31524456u)
        return rects;
    for (uint32_t i = 0, n = u32(4); i < n && 12 + 12 * (i + 1) <= file.size(); ++i) {
        const size_t at = 12 + 12 * size_t(i);
        UploadRect r{u16(at), u16(at + 2), u16(at + 4), u16(at + 6), {}};
        const size_t offset = u32(at + 8), size = size_t(r.w) * r.h * 2;
        if (offset + size > file.size())
            return {};
        r.bytes = file.substr(offset, size);
        rects.push_back(std::move(r));
    }
    return rects;
}

uint32_t crc32_of(const std::string &bytes)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(bytes.data()), uInt(bytes.size())));
}

}  // namespace


TEST(DemoMods, TheSamplePackageChangesCarHudAndTitleAndItsGuardsAreKept)
{
    TempDir dir;
    const auto all = [](ModPackageManager &m, const fs::path &) {
        std::string error;
        EXPECT_TRUE(m.set_feature_option("velko.paintshop", "car-paint", "colour", "blue", &error)) << error;
        enable(m, "hud-tint");
        enable(m, "title-art");
    };
    const auto hud_broken = [](ModPackageManager &m, const fs::path &mods) {
        enable(m, "hud-tint");
        break_guard(mods, "feature = \"hud-tint\"");
    };
    const auto disc_broken = [](ModPackageManager &m, const fs::path &mods) {
        std::string error;
        // The first disc patch of the manifest is a blue one.
        EXPECT_TRUE(m.set_feature_option("velko.paintshop", "car-paint", "colour", "blue", &error)) << error;
        break_guard(mods, "feature = \"car-paint\"\ntarget = \"disc_user\"");
    };
    auto stock = std::async(std::launch::async, [&] { return run(dir, "stock", KORVALITH_EXE, nullptr); });
    auto modded = std::async(std::launch::async, [&] { return run(dir, "modded", KORVALITH_EXE, all); });
    auto hud = std::async(std::launch::async, [&] { return run(dir, "hud", KORVALITH_EXE, hud_broken); });
    const DemoRun disc = run(dir, "disc", KORVALITH_EXE, disc_broken);
    const DemoRun s = stock.get(), m = modded.get(), h = hud.get();

    ASSERT_EQ(0, s.process.status) << s.log();
    ASSERT_EQ(0, m.process.status) << m.log();
    ASSERT_EQ(320, s.shot.w);
    ASSERT_EQ(s.shot.px.size(), m.shot.px.size());
    // The plan the runtime applied is the one this machine resolves for the demo.
    ModPackageManager expected(fs::path(dir.path) / "modded" / "mods");
    std::string error;
    ASSERT_TRUE(expected.scan(&error) && expected.load_state(&error)) << error;
    const ModResolution plan = expected.resolve("VDRF-00001", sha256_of(fs::path(DEMO_GAME_TOML).parent_path() / "VDRIFT.EXE"),
                                                sha256_of(fs::path(DEMO_DISC_CUE).replace_extension(".bin")), false);
    ASSERT_TRUE(plan.ok);
    EXPECT_NE(std::string::npos, m.process.out.find("korvalith: applied mod plan " + plan.fingerprint + "\n")) << m.log();
    // The title logo (top), the menu text in the HUD's colours (middle) and the car on the line (lower
    // half) all changed.
    EXPECT_GT(changed(s.shot, m.shot, 0, 110), 50u);
    EXPECT_GT(changed(s.shot, m.shot, 118, 175), 50u);
    EXPECT_GT(changed(s.shot, m.shot, 175, 240), 20u);

    // A HUD guard the executable does not hold: the rejection line, and a stock picture.
    ASSERT_EQ(0, h.process.status) << h.log();
    EXPECT_NE(std::string::npos, h.process.err.find("rejected at 0x") ) << h.log();
    EXPECT_NE(std::string::npos, h.process.err.find("(expected-byte guard failed; booting unmodified)")) << h.log();
    EXPECT_EQ(s.shot.px, h.shot.px);

    // A disc guard the image does not hold: the commit is refused and the game does not start.
    EXPECT_EQ(1, disc.process.status) << disc.log();
    EXPECT_NE(std::string::npos,
              disc.process.err.find("korvalith: cannot launch with selected mods: velko.paintshop/car-paint: disc write "
                                    "rejected at LBA "))
        << disc.log();
}

TEST(DemoMods, TheProbesHookRunsAtTheTitleHudAndCanReturnItAtOnce)
{
    TempDir dir;
    const auto probe_package = [](ModPackageManager &, const fs::path &mods) {
        const fs::path d = mods / "installed" / "test.hud-probe" / "1.0.0";
        fs::create_directories(d);
        write_file((d / "manifest.toml").string(),
                   "format_version = 9\nid = \"test.hud-probe\"\nversion = \"1.0.0\"\nname = \"HUD probe\"\n"
                   "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"probe\"\nname = \"Probe\"\ndefault_enabled = true\n"
                   "[[plugin]]\nfeature = \"probe\"\nid = \"test.hud-probe\"\n");
    };
    const std::string address = hook_address();
    auto hooked = std::async(std::launch::async, [&] {
        return run(dir, "hooked", DEMO_PROBE_EXE, probe_package, {{"DEMO_PROBE_HUD_HOOK", address}});
    });
    const DemoRun finished = run(dir, "finished", DEMO_PROBE_EXE, probe_package,
                             {{"DEMO_PROBE_HUD_HOOK", address}, {"DEMO_PROBE_HUD_FINISH", "1"}});
    const DemoRun h = hooked.get();
    ASSERT_EQ(0, h.process.status) << h.log();
    ASSERT_EQ(0, finished.process.status) << finished.log();
    unsigned long calls = 0, finished_calls = 0;
    ASSERT_TRUE(hud_hook_line(h.process.err, &calls, &finished_calls)) << h.log();
    EXPECT_GT(calls, 10u);
    EXPECT_EQ(0u, finished_calls);
    ASSERT_TRUE(hud_hook_line(finished.process.err, &calls, &finished_calls)) << finished.log();
    EXPECT_EQ(calls, finished_calls);
    // Without the title's HUD the menu text is gone.
    EXPECT_GT(changed(h.shot, finished.shot, 118, 175), 50u);
}

TEST(DemoMods, ALegacyPackageBootsItsDerivedDisc)
{
    TempDir dir;
    // The derived image and its patch, made by the build: the demo's disc with the car model's first
    // colour bytes changed.
    const fs::path derived = DEMO_DERIVED_BIN, patch = DEMO_DERIVED_VCDIFF;
    const auto legacy = [&](ModPackageManager &m, const fs::path &mods) {
        const fs::path d = mods / "installed" / "test.derived" / "1.0.0";
        fs::create_directories(d);
        fs::copy_file(patch, d / "d.vcdiff");
        write_file((d / "manifest.toml").string(),
                   "format_version = 9\nid = \"test.derived\"\nversion = \"1.0.0\"\nname = \"Derived\"\n"
                   "[[target]]\ngame_id = \"VDRF-00001\"\n[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" +
                       sha256_of(patch) + "\"\noutput_size = " + std::to_string(fs::file_size(derived)) +
                       "\noutput_sha256 = \"" + sha256_of(derived) + "\"\n");
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        EXPECT_TRUE(m.set_enabled("test.derived", true, &error)) << error;
    };
    const DemoRun r = run(dir, "derived", KORVALITH_EXE, legacy, {{"KORVALITH_XDELTA3", "/usr/bin/xdelta3"}});
    ASSERT_EQ(0, r.process.status) << r.log();
    EXPECT_NE(std::string::npos, r.process.out.find("korvalith: building derived disc for test.derived...")) << r.log();
    EXPECT_NE(std::string::npos, r.process.out.find("; mounting private mod cache ")) << r.log();
    EXPECT_EQ(320, r.shot.w);
    EXPECT_TRUE(std::filesystem::directory_iterator(fs::path(dir.path) / "derived" / "mods" / "cache") !=
                std::filesystem::directory_iterator());
}

TEST(DemoMods, TheWidescreenPackageWidensTheHeadlessShotOfTheRace)
{
    TempDir dir;
    // Cross at the title starts a race (the press during the movie only skips it).
    const std::string race = "360 cross; 365 none; 400 cross";
    struct Case {
        const char *name, *aspect;
        uint32_t frames;
        std::string input;
        int width;
    };
    // 16:9 of the 320-wide picture adds 53 columns on each side. The intro movie and the title stay 4:3, and
    // so does a 4:3 choice. The attract race left to run from the title shows its banner at this frame.
    const Case k_cases[] = {{"race", "16:9", 800, race, 426},
                            {"movie", "16:9", 250, "", 320},
                            {"title", "16:9", k_title_frames, "", 320},
                            {"narrow", "4:3", 800, race, 320},
                            {"attract", "16:9", 2100, "", 426},
                            {"attract narrow", "4:3", 2100, "", 320}};
    std::vector<std::future<DemoRun>> runs;
    for (const Case &c : k_cases)
        runs.push_back(std::async(std::launch::async, [&, c] {
            return run(dir, c.name, KORVALITH_EXE, widescreen_feature(c.aspect), {}, c.frames, c.input);
        }));
    std::vector<DemoRun> done;
    for (size_t i = 0; i < runs.size(); ++i) {
        const Case &c = k_cases[i];
        SCOPED_TRACE(c.name);
        const DemoRun &r = done.emplace_back(runs[i].get());
        ASSERT_EQ(0, r.process.status) << r.log();
        EXPECT_NE(std::string::npos,
                  r.process.out.find(std::string("korvalith: mod selected fixed display aspect ") + c.aspect))
            << r.log();
        EXPECT_EQ(c.width, r.shot.w) << r.log();
        EXPECT_EQ(240, r.shot.h);
        // No black at the sides: in the wide race the stretched sky and ground fill the strips.
        EXPECT_EQ(0u, black(r.shot, 0, 53));
        EXPECT_EQ(0u, black(r.shot, r.shot.w - 53, r.shot.w));
    }
    // The HUD keeps to the corners: the 4:3 picture sits 53 columns in, and its timing box (the "LAP" line)
    // moves 53 left, its speed box (the figure) 53 right, each as one piece. Same frame, same text.
    const PngImage &wide = done[0].shot, &narrow = done[3].shot;
    ASSERT_EQ(426, wide.w);
    ASSERT_EQ(320, narrow.w);
    const int lap = white_column(narrow, 0, 160, 10, 18, false);
    const int speed0 = white_column(narrow, 160, 320, 213, 221, false), speed1 = white_column(narrow, 160, 320, 213, 221, true);
    ASSERT_GE(lap, 6);
    ASSERT_GE(speed0, 214);
    ASSERT_GT(speed1, speed0);
    EXPECT_EQ(lap + 53 - 53, white_column(wide, 0, 213, 10, 18, false));
    EXPECT_EQ(speed0 + 53 + 53, white_column(wide, 213, 426, 213, 221, false));
    EXPECT_EQ(speed1 + 53 + 53, white_column(wide, 213, 426, 213, 221, true));

    // A centred text is not a corner box: the attract banner ("DEMO - PRESS START", 144 wide from x 88,
    // rows 196..203) keeps the spacing of its letters and moves 53 only, as the 4:3 picture does, even where
    // its first and last letters reach the outer thirds.
    const PngImage &banner_wide = done[4].shot, &banner_narrow = done[5].shot;
    ASSERT_EQ(426, banner_wide.w);
    ASSERT_EQ(320, banner_narrow.w);
    std::vector<int> narrow_columns, wide_columns;
    for (int x = 80; x < 240; ++x) {
        if (white_column(banner_narrow, x, x + 1, 196, 204, false) == x)
            narrow_columns.push_back(x + 53);
        if (white_column(banner_wide, x + 53, x + 54, 196, 204, false) == x + 53)
            wide_columns.push_back(x + 53);
    }
    ASSERT_FALSE(narrow_columns.empty());
    EXPECT_EQ(88 + 1 + 53, narrow_columns.front());
    EXPECT_EQ(88 + 144 - 3 + 53, narrow_columns.back());
    EXPECT_EQ(narrow_columns, wide_columns);
}

// The strips of the attract race (the car on the road, trees on both sides) with the backdrop left at 4:3, so
// that they stay black wherever nothing is drawn. The track reaches them from the picture; the side test of
// its groups, widened, adds the groups that lie wholly beside the picture (a far tree at the right edge in
// this frame) and, being the plain test within the picture, changes nothing of the 4:3 part.
TEST(DemoMods, TheWidenedSideTestAddsToTheStripsOnly)
{
    TempDir dir;
    const std::string game = package_with(fs::path(dir.path) / "package", "nw_backdrop = true", "nw_backdrop = false");
    const char *const k_sites[] = {"1", "0"};  // widened, at the 4:3 edges
    std::vector<std::future<DemoRun>> runs;
    for (const char *sites : k_sites)
        runs.push_back(std::async(std::launch::async, [&, sites] {
            return run(dir, std::string("sites-") + sites, KORVALITH_EXE, widescreen_feature("16:9"),
                       {{"PSX_WS_CULL_SITES", sites}}, 2100, "", {"--headless"}, game);
        }));
    std::vector<DemoRun> done;
    const size_t strip = size_t(53) * 240;
    for (size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(k_sites[i]);
        const DemoRun &r = done.emplace_back(runs[i].get());
        ASSERT_EQ(0, r.process.status) << r.log();
        ASSERT_EQ(426, r.shot.w) << r.log();
        ASSERT_EQ(240, r.shot.h);
        EXPECT_GT(strip - black(r.shot, 0, 53), strip * 3 / 4) << "the left strip is mostly world";
        EXPECT_GT(strip - black(r.shot, 373, 426), strip * 3 / 4) << "and the right one";
    }
    const PngImage &widened = done[0].shot, &plain = done[1].shot;
    EXPECT_EQ(0u, changed(widened, plain, 0, 240, 53, 373)) << "the 4:3 picture is the same";
    EXPECT_GT(changed(widened, plain, 0, 240, 0, 53) + changed(widened, plain, 0, 240, 373, 426), 100u);
    EXPECT_LE(black(widened, 0, 53), black(plain, 0, 53));
    EXPECT_LE(black(widened, 373, 426), black(plain, 373, 426));
}

// How a renderer's window shows the picture, as far as the shot's measures go.
struct WindowShape {
    const char *renderer;
    double slack;  // picture columns within which a HUD text edge is found
};

// The 16:9 race in a window of an Xvfb: the world fills both strips and the HUD boxes keep to the corners,
// measured in the picture's own columns (a window shot is larger than the 240 rows); the intro movie keeps
// its 4:3 picture between black strips.
void expect_wide_race_in_window(const WindowShape &shape)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    TempDir dir;
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string race = "360 cross; 365 none; 400 cross";
    const auto in_window = [&](const char *name, const char *aspect, uint32_t frames, const std::string &input) {
        return run_in_window(dir, name, KORVALITH_EXE, widescreen_feature(aspect), x, {}, frames, input,
                             shape.renderer);
    };
    auto wide_run = std::async(std::launch::async, [&] { return in_window("wide", "16:9", 800, race); });
    auto movie_run = std::async(std::launch::async, [&] { return in_window("movie", "16:9", 250, ""); });
    const DemoRun n = in_window("narrow", "4:3", 800, race);
    const DemoRun w = wide_run.get(), m = movie_run.get();
    ASSERT_EQ(0, w.process.status) << w.log();
    ASSERT_EQ(0, n.process.status) << n.log();
    ASSERT_EQ(0, m.process.status) << m.log();
    const PngImage &wide = w.shot, &narrow = n.shot, &movie = m.shot;
    ASSERT_GT(wide.h, 0) << w.log();
    ASSERT_GT(narrow.h, 0) << n.log();
    ASSERT_GT(movie.h, 0) << m.log();
    // The shots keep their pictures' shapes: 16:9 and 4:3 within a pixel.
    EXPECT_NEAR(double(wide.w) * 9 / 16, wide.h, 1.0);
    EXPECT_NEAR(double(narrow.w) * 3 / 4, narrow.h, 1.0);
    // Window pixels per picture column and row, and the picture's rows [y0, y1) in a shot.
    const double per_column = double(narrow.w) / 320;
    auto rows = [](const PngImage &a, int y) { return int(y * a.h / 240); };
    const int strip = int(53 * per_column);
    EXPECT_EQ(0u, black(wide, 0, strip)) << "the world fills the left strip, to the window's edges";
    EXPECT_EQ(0u, black(wide, wide.w - strip, wide.w)) << "and the right one";
    // The movie is 4:3 in the wide window: black beside it, its picture between.
    ASSERT_EQ(wide.w, movie.w);
    EXPECT_EQ(size_t(strip) * size_t(movie.h), black(movie, 0, strip)) << "black left of the movie";
    EXPECT_EQ(size_t(strip) * size_t(movie.h), black(movie, movie.w - strip, movie.w)) << "and right of it";
    EXPECT_LT(black(movie, strip, movie.w - strip), size_t(movie.w - 2 * strip) * size_t(movie.h) / 2);
    const int lap = white_column(narrow, 0, narrow.w / 2, rows(narrow, 10), rows(narrow, 18), false);
    const int speed0 = white_column(narrow, narrow.w / 2, narrow.w, rows(narrow, 213), rows(narrow, 221), false);
    const int speed1 = white_column(narrow, narrow.w / 2, narrow.w, rows(narrow, 213), rows(narrow, 221), true);
    ASSERT_GE(lap, int(6 * per_column));
    ASSERT_GE(speed0, int(214 * per_column));
    ASSERT_GT(speed1, speed0);
    // The timing box stays where it is, the speed box moves 106 columns right.
    const double moved = 106 * per_column, slack = shape.slack * per_column + 1;
    EXPECT_NEAR(lap, white_column(wide, 0, wide.w / 2, rows(wide, 10), rows(wide, 18), false), slack);
    EXPECT_NEAR(speed0 + moved, white_column(wide, wide.w / 2, wide.w, rows(wide, 213), rows(wide, 221), false), slack);
    EXPECT_NEAR(speed1 + moved, white_column(wide, wide.w / 2, wide.w, rows(wide, 213), rows(wide, 221), true), slack);
}

TEST(DemoMods, TheWidescreenPackageWidensTheRaceOnOpenGl)
{
    expect_wide_race_in_window({"opengl", 1});
}

// The software window scales the picture linearly at a scale just off 2, which moves where a letter's edge
// passes the white threshold by up to four columns; the picture fills the window to its last column and row.
TEST(DemoMods, TheWidescreenPackageWidensTheRaceInASoftwareWindow)
{
    expect_wide_race_in_window({"software", 4});
}

// The bundled HD textures package over a pack folder of the mods folder: a headless run dumping writes
// PNGs of the textures the title draws; the same textures recoloured into replacements/ are drawn in their
// place by the OpenGL renderer (the road, kerbs and letters turn magenta), and the software renderer, which
// replaces nothing, shows the title as before.
TEST(DemoMods, TheHdTexturesPackageDumpsTexturesAndOpenGlDrawsTheirReplacements)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    TempDir dir;
    const fs::path staged = fs::path(dir.path) / "staged";
    const fs::path pack = fs::path(dir.path) / "dump" / "mods" / "texture-packs" / "demo";
    const DemoRun dumped = run(dir, "dump", KORVALITH_EXE, hd_textures_feature(staged, "demo", false, true));
    ASSERT_EQ(0, dumped.process.status) << dumped.log();
    EXPECT_NE(std::string::npos, dumped.process.out.find("': 0 replacements, 0 ambiguous, 0 ignored")) << dumped.log();
    std::vector<fs::path> dumps;
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(pack / "dumps", ec)) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(0u, name.rfind("texupload-", 0)) << name;
        EXPECT_EQ(std::string::npos, name.find(".partial-")) << name;
        const PngImage image = load_png(entry.path().string());
        EXPECT_GE(image.w, 16) << name;
        EXPECT_GE(image.h, 16) << name;
        dumps.push_back(entry.path());
    }
    ASSERT_FALSE(dumps.empty()) << dumped.log();

    // Every dumped texture recoloured a pure magenta, at twice its size.
    fs::create_directories(staged / "replacements");
    for (const fs::path &file : dumps) {
        const PngImage image = load_png(file.string());
        const std::vector<uint8_t> png = texpack_fixtures::png_file(uint32_t(image.w) * 2, uint32_t(image.h) * 2,
                                                                    0xFF00FFFFu);
        std::ofstream(staged / "replacements" / file.filename(), std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()), std::streamsize(png.size()));
    }
    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const auto replacing = hd_textures_feature(staged, "demo", true, false);
    const DemoRun replaced = run_in_window(dir, "replaced", KORVALITH_EXE, replacing, x);
    const DemoRun software = run(dir, "software", KORVALITH_EXE, replacing);
    ASSERT_EQ(0, replaced.process.status) << replaced.log();
    ASSERT_EQ(0, software.process.status) << software.log();
    EXPECT_NE(std::string::npos,
              replaced.process.out.find("': " + std::to_string(dumps.size()) + " replacements, 0 ambiguous"))
        << replaced.log();
    EXPECT_EQ(0u, magenta(software.shot));
    EXPECT_EQ(0u, magenta(dumped.shot));
    EXPECT_GT(magenta(replaced.shot), 1000u) << replaced.log();
}

// A Hashes.ini pack named by the CRC-32s (zlib's, as Python's zlib.crc32) of the demo's uploads and their
// colour tables replaces those textures on OpenGL; a reload at frame 300 keeps the upload tracking (the demo
// uploads its textures once, at boot), so the title at frame 450 still shows the replacements; and the 1x
// VRAM of the same run stays native, word for word what the software renderer holds at that frame.
TEST(DemoMods, AHashesIniPackKeyedByTheUploadsIsDrawnOnOpenGlAndKeptOverAReload)
{
    if (access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is needed";
    const std::vector<UploadRect> uploads = demo_texture_uploads();
    ASSERT_EQ(12u, uploads.size()) << "font, logo and four textures, each followed by its colour table";
    TempDir dir;
    const fs::path staged = fs::path(dir.path) / "staged";
    fs::create_directories(staged);
    std::string ini = "[Textures]\n";
    for (size_t i = 0; i + 1 < uploads.size(); i += 2) {
        const UploadRect &image = uploads[i], &clut = uploads[i + 1];
        ASSERT_EQ(1, clut.h);
        ASSERT_TRUE(clut.w == 16 || clut.w == 256) << clut.w;
        char key[18];
        std::snprintf(key, sizeof key, "%08x-%08x", crc32_of(image.bytes), crc32_of(clut.bytes));
        ini += std::string(key) + " = demo texture " + std::to_string(i / 2) + "\n";
        const uint32_t texels = clut.w == 16 ? 4 : 2;  // per halfword
        const std::vector<uint8_t> png = texpack_fixtures::png_file(image.w * texels * 2, image.h * 2u, 0xFF00FFFFu);
        write_file((staged / (std::string(key) + ".png")).string(), std::string(png.begin(), png.end()));
    }
    write_file((staged / "Hashes.ini").string(), ini);

    Xvfb x;
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    const std::string vram_file = dir.file("vram.bin");
    const std::string software_vram_file = dir.file("software_vram.bin");
    auto software = std::async(std::launch::async, [&] {
        return run(dir, "ini-software", DEMO_PROBE_EXE, hd_textures_feature(staged, "demo", true, false),
                   {{"DEMO_PROBE_VRAM", std::to_string(k_title_frames) + ":" + software_vram_file}});
    });
    const DemoRun r = run_in_window(dir, "ini", DEMO_PROBE_EXE, hd_textures_feature(staged, "demo", true, false), x,
                                    {{"DEMO_PROBE_HD_RELOAD", "300"},
                                     {"DEMO_PROBE_VRAM", std::to_string(k_title_frames) + ":" + vram_file}});
    const DemoRun s = software.get();
    ASSERT_EQ(0, r.process.status) << r.log();
    ASSERT_EQ(0, s.process.status) << s.log();
    EXPECT_EQ(2u, occurrences(r.process.out, "': 6 replacements, 0 ambiguous")) << r.log();
    EXPECT_NE(std::string::npos, r.process.err.find("probe: hd reload frame=300 ok=1")) << r.log();
    EXPECT_GT(magenta(r.shot), 1000u) << r.log();

    // Both display buffers of the 1x VRAM at the frame of the shot: drawn, and never in the replacement's colour.
    const std::string vram = read_file(vram_file);
    ASSERT_EQ(size_t(1024 * 512 * 2), vram.size()) << r.log();
    size_t lit = 0, replaced = 0;
    for (const int top : {0, 256})
        for (int y = top; y < top + 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const size_t at = (size_t(y) * 1024 + size_t(x)) * 2;
                const uint16_t c = uint16_t(uint8_t(vram[at]) | uint8_t(vram[at + 1]) << 8) & 0x7FFF;
                lit += c != 0;
                replaced += c == 0x7C1F;
            }
    EXPECT_GT(lit, 320u * 240u / 2) << "the title is in VRAM";
    EXPECT_EQ(0u, replaced);
    const std::string software_vram = read_file(software_vram_file);
    ASSERT_EQ(vram.size(), software_vram.size()) << s.log();
    size_t differing = 0;
    for (size_t i = 0; i + 1 < vram.size(); i += 2)
        differing += vram[i] != software_vram[i] || vram[i + 1] != software_vram[i + 1];
    EXPECT_EQ(0u, differing) << "VRAM words that differ from the software renderer's";
}
