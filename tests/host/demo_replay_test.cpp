// The demo's screenshot against the GPU alone: a headless run on the shipped BIOS logs every word written to
// the GPU's ports up to the frame it ends on; the same words replayed on a fresh GPU give the same picture.
#include "tests/host/process_run.h"
#include "tools/gpu_replay/replay.h"

#include <gtest/gtest.h>

#include "tests/host/png_image.h"
#include "gpu/gpu.h"
#include "tests/gpu/fakes/gpu_env.h"
#include "widescreen/widescreen.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process counts while s_counting is on.
namespace {
std::atomic<bool> s_counting{false};
std::atomic<size_t> s_allocations{0};
}  // namespace

void *operator new(std::size_t size)
{
    if (s_counting.load(std::memory_order_relaxed))
        s_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Out of line, so that the compiler does not pair the free with the new expressions it would be inlined into.
[[gnu::noinline]] void operator delete(void *p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void *p, std::size_t) noexcept { std::free(p); }

namespace {

// Feeds the words again with the widescreen layer's per-primitive work switched on (native wide at 16:9
// with the stretched backdrop, textured edges, pinned HUD corners and tag rectangles; then the projection
// squeeze with automatic UI grouping), counting allocations on the way.
size_t allocations_feeding(const std::vector<GpuReplayWord> &words)
{
    gpu_ws_set_full_2d(1);
    gpu_ws_set_gte_game_mode(1);
    gpu_ws_set_nw_backdrop(1);
    gpu_ws_set_nw_textured_edges(1, 100);
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_set_nw_hud_tag_rects(1);
    gpu_ws_set_precise_nclip(1);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_set_auto_ui_proportional(1);
    s_allocations = 0;
    // The test double's own record of timeline notes may grow; it is not the GPU's.
    fake::timeline.clear();
    fake::timeline.reserve(2 * words.size());
    fake::timing_calls.reserve(fake::timing_calls.size() + words.size());
    // A small ordering table for the prepass: an entry, then a panel and a label of the interface.
    const uint32_t table[] = {0x00001010u, 0, 0, 0, 0x06FFFFFFu, 0x60202020u, 0x00C80010u, 0x00100060u,
                              0x60FFFFFFu, 0x00CC0014u, 0x00080020u};
    for (uint32_t i = 0; i < sizeof table / 4; ++i)
        fake::poke32(0x1000u + 4 * i, table[i]);
    for (int mode : {2, 1}) {
        gpu_ws_configure(16, 9, 0, 0, mode);
        s_counting = true;
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(0x1000u);
        for (const GpuReplayWord &w : words) {
            if (w.gp1)
                gpu_write_gp1(w.word);
            else
                gpu_write_gp0(w.word);
        }
        gpu_ws_end_linked_list();
        s_counting = false;
    }
    const int32_t grouped = ws_ui_prepass_count;
    gpu_ws_configure(4, 3, 0, 0, 0);
    EXPECT_EQ(2, grouped) << "the prepass found the interface";
    return s_allocations;
}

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
        bool allocation_free;
    };
    const Case k_cases[] = {
        {"the BIOS shell", 60, "", "1", false},
        {"a race", 1200, "600 start; 610 none; 700 cross; 900 cross+left", "0", true},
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
        // Drawing allocates nothing, whatever the widescreen layer does per primitive.
        if (c.allocation_free) {
            EXPECT_EQ(0u, allocations_feeding(words)) << c.name;
        }
    }
}
