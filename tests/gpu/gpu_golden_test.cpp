// Golden scenes: gpu_replay on each command list must reproduce the expected display image pixel for
// pixel, and the VRAM image must hash to the recorded value. The expected images come from an
// independent model of the drawing rules (tests/gpu/scenes/reference.py) and were checked by eye.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <iterator>
#include <string>

#include <sys/wait.h>

#include <stb_image.h>

#include "tools/gpu_replay/replay.h"

namespace {

namespace fs = std::filesystem;

// Runs the replay program as a separate process on command lists kept in the source tree, then
// compares the PNG files it writes with stored images. The software renderer must match exactly,
// both in the picture and in a hash of all VRAM; the OpenGL renderer is compared per channel with
// a tolerance. Each test works in its own temporary directory and removes it at the end. The last
// tests cover the command list parser directly, and the program's exit status and messages on bad
// input.
const fs::path k_scenes = fs::path(KORVALITH_SOURCE_DIR) / "tests/gpu/scenes";

struct Image {
    int                  w = 0, h = 0;
    std::vector<uint8_t> rgb;
};

// Always asks for three channels, so the pixel data is w x h x 3 bytes whatever the file holds. A
// file that cannot be read gives an image with no pixels, which callers must check for.
Image load(const fs::path &p) {
    Image img;
    int   n = 0;
    uint8_t *data = stbi_load(p.c_str(), &img.w, &img.h, &n, 3);
    if (data) {
        img.rgb.assign(data, data + size_t(img.w) * size_t(img.h) * 3);
        stbi_image_free(data);
    }
    return img;
}

// 64-bit FNV-1a: each byte is XORed in before the multiplication, and unsigned overflow wraps as
// intended. Here it runs over the decoded RGB bytes, so PNG compression does not affect it.
uint64_t fnv1a(const std::vector<uint8_t> &bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Each line holds a scene name and a hexadecimal hash. Blank lines and those starting with # are
// skipped, and a later line for the same name replaces an earlier one.
std::map<std::string, uint64_t> expected_hashes(void) {
    std::map<std::string, uint64_t> out;
    std::ifstream in(k_scenes / "vram_hashes.txt");
    std::string   line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ss(line);
        std::string        name, hex;
        ss >> name >> hex;
        out[name] = std::stoull(hex, nullptr, 16);
    }
    return out;
}

class Golden : public ::testing::TestWithParam<const char *> {};

TEST_P(Golden, ReplayMatchesTheExpectedImages) {
    const std::string name = GetParam();
    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path    dir = fs::temp_directory_path() / ("korvalith_golden_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path vram = dir / (name + "_vram.png"), display = dir / (name + ".png");
    const std::string cmd = std::string(GPU_REPLAY_PATH) + " " + (k_scenes / (name + ".txt")).string() + " " +
                            vram.string() + " " + display.string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Image got = load(display), want = load(k_scenes / (name + ".png"));
    // Without this check, two images that both failed to load would have equal sizes and no
    // differing pixel, and the comparison would pass.
    ASSERT_FALSE(want.rgb.empty());
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    // The byte count stands for "no difference" and ends the loop once it is replaced. A byte
    // index turns into a pixel by dividing by 3: at width 320, byte 965 is pixel 321, at (1, 1).
    size_t first = got.rgb.size();
    for (size_t i = 0; i < got.rgb.size() && first == got.rgb.size(); ++i)
        if (got.rgb[i] != want.rgb[i]) first = i;
    EXPECT_EQ(first, got.rgb.size()) << "first difference at pixel (" << (first / 3) % size_t(got.w) << ", "
                                     << (first / 3) / size_t(got.w) << ")";
    const Image v = load(vram);
    ASSERT_EQ(v.w, 1024);
    ASSERT_EQ(v.h, 512);
    // A scene with no recorded hash reads as 0 from the map, so the mismatch is reported here.
    EXPECT_EQ(fnv1a(v.rgb), expected_hashes()[name]);
    fs::remove_all(dir);
}

// A new name needs its .txt command list, its .png picture and a line in the hash file.
INSTANTIATE_TEST_SUITE_P(Scenes, Golden,
                         ::testing::Values("rects_blend", "triangles", "textured", "shading_lines", "display24"));

// The same scenes drawn by the OpenGL renderer at scale 1 and read back: the expected pictures, except
// Gouraud shading, which may differ by two in a 5-bit channel (the software rasteriser truncates edge colours
// before it interpolates a span; GL interpolates the plane), and the pixels a line reaches half-way between
// two (the software rasteriser's Bresenham steps on, GL's one-pixel quad keeps the first).
TEST(GoldenOpenGl, ReplayMatchesTheExpectedImages) {
    struct Scene {
        const char *name;
        // The tolerance is in 5-bit channel steps; pixels_beyond is how many pixels may exceed it.
        int         tolerance, pixels_beyond;
    };
    const Scene k_scenes_gl[] = {{"rects_blend", 0, 0}, {"triangles", 0, 0}, {"textured", 0, 0},
                                 {"shading_lines", 2, 40}, {"display24", 0, 0}};
    const fs::path dir = fs::temp_directory_path() / ("korvalith_golden_gl_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const Scene &scene : k_scenes_gl) {
        const std::string name = scene.name;
        const fs::path    vram = dir / (name + "_vram.png"), display = dir / (name + ".png");
        // The shell expands the variable: a video driver already set by the caller is kept,
        // otherwise SDL draws offscreen without a window.
        const std::string cmd = "SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen} " + std::string(GPU_REPLAY_PATH) +
                                " --renderer opengl " + (k_scenes / (name + ".txt")).string() + " " + vram.string() +
                                " " + display.string() + " > /dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const Image got = load(display), want = load(k_scenes / (name + ".png"));
        ASSERT_EQ(got.w, want.w) << name;
        ASSERT_EQ(got.h, want.h) << name;
        int beyond = 0;
        for (size_t i = 0; i < got.rgb.size(); i += 3) {
            int worst = 0;
            // The shift brings 8-bit values back to 5-bit steps before they are compared. For
            // example, 132 and 148 become 16 and 18, a difference of 2, which shading_lines
            // allows. A pixel is judged by its worst channel and counted once.
            for (size_t k = 0; k < 3; ++k) worst = std::max(worst, std::abs((got.rgb[i + k] >> 3) - (want.rgb[i + k] >> 3)));
            beyond += worst > scene.tolerance;
        }
        EXPECT_LE(beyond, scene.pixels_beyond) << name;
    }
    fs::remove_all(dir);
}

TEST(GpuReplay, ParsesWordsCommentsAndGp1Prefix) {
    std::vector<GpuReplayWord> words;
    char                       error[128];
    // The text covers a comment line, a trailing comment, a blank line, leading spaces and a word
    // without 0x. Only three of its lines hold words.
    ASSERT_EQ(gpu_replay_parse("# scene\n0x02000000  # fill\n\n  gp1:03000000\nffffffff\n", &words, error,
                               sizeof error),
              0);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].word, 0x02000000u);
    EXPECT_FALSE(words[0].gp1);
    EXPECT_EQ(words[1].word, 0x03000000u);
    EXPECT_TRUE(words[1].gp1);
    EXPECT_EQ(words[2].word, 0xFFFFFFFFu);
    struct Bad {
        const char *text, *message;
    };
    // Line numbers count from 1, and a good first line does not hide a bad second one. Nine digits
    // do not fit in 32 bits, and a bare prefix has no digits at all. For gp1: the message quotes
    // what follows the prefix, here nothing.
    const Bad k_bad[] = {{"0x12\nxyz\n", "line 2: \"xyz\" is not a hexadecimal word"},
                         {"123456789\n", "line 1: \"123456789\" is not a hexadecimal word"},
                         {"gp1:\n", "line 1: \"\" is not a hexadecimal word"},
                         {"0x\n", "line 1: \"0x\" is not a hexadecimal word"}};
    for (const Bad &b : k_bad) {
        EXPECT_EQ(gpu_replay_parse(b.text, &words, error, sizeof error), -1);
        EXPECT_STREQ(error, b.message);
    }
}

TEST(GpuReplay, BadInputWritesNothing) {
    const fs::path dir = fs::temp_directory_path() / ("korvalith_replay_bad_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // program opens it. Its first word is valid, which shows that one bad line rejects the whole
    // list.
    std::ofstream(dir / "bad.txt") << "02000000\nnot-a-word\n";
    const std::string cmd = std::string(GPU_REPLAY_PATH) + " " + (dir / "bad.txt").string() + " " +
                            (dir / "v.png").string() + " " + (dir / "d.png").string() + " 2> /dev/null";
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_FALSE(fs::exists(dir / "v.png"));
    EXPECT_FALSE(fs::exists(dir / "d.png"));
    fs::remove_all(dir);
}

TEST(GpuReplay, UndefinedCommandStopsWithTheMessage) {
    const fs::path dir = fs::temp_directory_path() / ("korvalith_replay_stop_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "stop.txt") << "F5001234\n";
    const std::string cmd = std::string(GPU_REPLAY_PATH) + " " + (dir / "stop.txt").string() + " " +
                            (dir / "v.png").string() + " " + (dir / "d.png").string() + " 2> " +
                            (dir / "err.txt").string();
    const int status = std::system(cmd.c_str());
    // Checking for a normal exit separates status 1 from a process killed by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    std::ifstream err(dir / "err.txt");
    std::string   text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    // The message is compared in full, so nothing else may be written to the error stream. The
    // command number is the top byte of the word.
    EXPECT_EQ(text, "FATAL: GPU GP0 unknown command 0xF5 (word 0xF5001234)\n");
    EXPECT_FALSE(fs::exists(dir / "v.png"));
    fs::remove_all(dir);
}

}  // namespace
