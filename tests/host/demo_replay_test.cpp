// The demo's screenshot against the GPU alone: a headless run on the shipped BIOS logs every word written to
// the GPU's ports up to the frame it ends on; the same words replayed on a fresh GPU give the same picture.
#include "tests/host/process_run.h"
#include "tools/gpu_replay/replay.h"

#include <gtest/gtest.h>

#include "tests/host/png_image.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Pixels that differ at the display's own precision (the presenter's and the replay's 15-bit to 24-bit
// conversions differ in their low bits).
size_t differing_555(const PngImage &a, const PngImage &b)
{
    size_t n = 0;
    for (size_t i = 0; i < a.px.size(); ++i)
        n += ((a.px[i] >> 3) & 0x1F1F1Fu) != ((b.px[i] >> 3) & 0x1F1F1Fu);
    return n;
}

}  // namespace

TEST(DemoReplay, ScreenshotIsTheFrameTheGpuRendersFromTheRunsWords)
{
    struct Case {
        const char *name;
        int frames;
        const char *input;
        const char *keep_intro;
    };
    const Case k_cases[] = {
        {"the BIOS shell", 60, "", "1"},
        {"a race", 1200, "600 start; 610 none; 700 cross; 900 cross+left", "0"},
    };
    for (const Case &c : k_cases) {
        TempDir dir;
        const std::string shot = dir.file("shot.png"), log = dir.file("gpu.log");
        std::vector<std::string> argv{KORVALITH_GPULOG, "--headless",  "--bios",       SHIPPED_BIOS,
                                      "--game",          DEMO_GAME_TOML, "--memcard-dir", dir.file("cards"),
                                      "--frames",        std::to_string(c.frames), "--screenshot", shot};
        if (*c.input) {
            argv.push_back("--input");
            argv.push_back(c.input);
        }
        const ProcessResult r = run_process(argv,
                                            {{"KORVALITH_GPU_LOG", log},
                                             {"KORVALITH_GPU_LOG_FRAMES", std::to_string(c.frames)},
                                             {"PSX_BIOS_HLE_KEEP_INTRO", c.keep_intro}},
                                            dir.path, 240);
        ASSERT_EQ(0, r.status) << c.name << "\n" << r.out << r.err;
        ASSERT_NE(std::string::npos, r.out.find("korvalith: screenshot written to " + shot)) << c.name << r.out;

        const std::string bytes = read_file(log);
        ASSERT_GT(bytes.size(), 8u * 16) << c.name;
        std::vector<GpuReplayWord> words(bytes.size() / 8);
        for (size_t i = 0; i < words.size(); ++i) {
            uint32_t pair[2];
            std::memcpy(pair, bytes.data() + 8 * i, 8);
            words[i] = {pair[0], pair[1] != 0};
        }
        gpu_replay_run(words, 1);
        PngImage want;
        gpu_replay_display_image(&want.px, &want.w, &want.h);
        const PngImage got = load_png(shot, 0xFF000000u);
        ASSERT_EQ(want.w, got.w) << c.name;
        ASSERT_EQ(want.h, got.h) << c.name;
        EXPECT_EQ(0u, differing_555(want, got)) << c.name << ": the screenshot is not the replayed frame";
    }
}
