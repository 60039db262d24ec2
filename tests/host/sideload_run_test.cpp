// Whole runs of the executable on the test BIOS that side-loads the scene program: the start-up order in the
// log, the headless screenshot of the last frame against the same frame rendered by the GPU replay, the exit
// trace, and audio through SDL's disk driver.
#include "tests/host/process_run.h"
#include "tests/host/guest/host_scene.h"
#include "tools/gpu_replay/replay.h"

#include <gtest/gtest.h>

#include "tests/host/png_image.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The scene's frame k as the GPU alone renders it.
PngImage replay_frame(uint32_t k)
{
    std::vector<GpuReplayWord> words;
    uint32_t w[HOST_SCENE_MAX_WORDS];
    host_scene_gp1_init(w);
    for (int i = 0; i < HOST_SCENE_GP1_INIT_COUNT; ++i)
        words.push_back({w[i], true});
    const int n = host_scene_gp0(k, HOST_SCENE_MARKER_X0, w);
    for (int i = 0; i < n; ++i)
        words.push_back({w[i], false});
    words.push_back({host_scene_flip(k), true});
    gpu_replay_run(words, 1);
    PngImage img;
    gpu_replay_display_image(&img.px, &img.w, &img.h);
    return img;
}

// Equal at the display's own precision: the GPU's two 15-bit to 24-bit conversions (the presenter's pixel
// read and the software backend's display render) differ in their low bits.
bool same_555(const PngImage &a, const PngImage &b)
{
    if (a.px.size() != b.px.size())
        return false;
    for (size_t i = 0; i < a.px.size(); ++i)
        if (((a.px[i] >> 3) & 0x1F1F1Fu) != ((b.px[i] >> 3) & 0x1F1F1Fu))
            return false;
    return true;
}

std::string write_zero_rom(const TempDir &dir)
{
    const std::string path = dir.file("rom.bin");
    write_file(path, std::string(524288, '\0'));
    return path;
}

// Positions of the lines in the log, in order; -1 when one is missing or out of order.
bool in_order(const std::string &log, const std::vector<std::string> &lines, std::string *missing)
{
    size_t at = 0;
    for (const std::string &line : lines) {
        const size_t found = log.find(line, at);
        if (found == std::string::npos) {
            *missing = line;
            return false;
        }
        at = found + line.size();
    }
    return true;
}

}  // namespace

TEST(SideloadRun, HeadlessRunLogsTheStartUpOrderAndItsScreenshotIsTheReplayedFrame)
{
    TempDir dir;
    const std::string rom = write_zero_rom(dir);
    const std::string shot = dir.file("shot.png");
    const uint32_t frames = 90;
    const ProcessResult r = run_process(
        {KORVALITH_SIDELOAD, "--headless", "--game", "", "--bios", rom, "--frames", std::to_string(frames), "--screenshot", shot},
        {{"KORVALITH_SIDELOAD_EXE", HOST_SCENE_EXE}, {"PSX_LAUNCHER_BOOT_TIMING", "1"}}, dir.path);
    ASSERT_EQ(0, r.status) << r.out << r.err;

    std::string missing;
    EXPECT_TRUE(in_order(r.err, {"korvalith: main() entered", "korvalith: execution=ENHANCED identity=",
                                 "host:main_enter", "host:crash_handlers", "host:game_config_done",
                                 "host:pre_overlay_worker"},
                         &missing))
        << "missing " << missing << "\n" << r.err;
    EXPECT_TRUE(in_order(r.out, {"korvalith runtime: loading BIOS from", "korvalith: renderer backend requested: software",
                                 "korvalith: headless frontend enabled", "korvalith: present cadence:",
                                 "korvalith: bios_backend=", "korvalith runtime: executing from PC=0xBFC00000",
                                 "korvalith: thread scheduler =", "korvalith runtime: execution completed",
                                 "korvalith runtime: [slice diag]", "korvalith: screenshot written to " + shot},
                         &missing))
        << "missing " << missing << "\n" << r.out;

    const PngImage got = load_png(shot, 0xFF000000u);
    ASSERT_EQ(320, got.w);
    ASSERT_EQ(240, got.h);
    // The shot shows the frame the guest finished last before the final vblank.
    bool matched = false;
    uint32_t which = 0;
    for (uint32_t k = frames - 4; k <= frames + 1 && !matched; ++k) {
        const PngImage want = replay_frame(k);
        if (want.w == got.w && want.h == got.h && same_555(want, got)) {
            matched = true;
            which = k;
        }
    }
    EXPECT_TRUE(matched) << "the screenshot matches none of the scene's frames near " << frames;
    EXPECT_FALSE(same_555(replay_frame(which), replay_frame(which + 1))) << "consecutive frames must differ";

    const std::string trace = read_file(dir.file("psx_cps_exit_trace.json"));
    EXPECT_NE(std::string::npos, trace.find("\"final_pc\""));
    EXPECT_NE(std::string::npos, trace.find("\"stack\": ["));
}

TEST(SideloadRun, AudioReachesSdlsDiskDriver)
{
    TempDir dir;
    const std::string rom = write_zero_rom(dir);
    const std::string raw = dir.file("out.raw");
    const ProcessResult r = run_process({KORVALITH_SIDELOAD, "--hidden-window", "--game", "", "--bios", rom, "--frames", "120"},
                                        {{"KORVALITH_SIDELOAD_EXE", HOST_SCENE_EXE},
                                         {"SDL_VIDEODRIVER", "dummy"},
                                         {"SDL_AUDIODRIVER", "disk"},
                                         {"SDL_DISKAUDIOFILE", raw}},
                                        dir.path);
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::string pcm = read_file(raw);
    ASSERT_GT(pcm.size(), 44100u) << "less than a quarter second of audio";
    // The tone is a full-scale square wave: the samples reach well past half scale.
    int16_t peak = 0;
    for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
        int16_t s;
        std::memcpy(&s, pcm.data() + i, 2);
        if (s > peak)
            peak = s;
    }
    EXPECT_GT(peak, 8000);
    // sox sees the same signal in the WAV made from it.
    const std::string wav = dir.file("out.wav");
    const ProcessResult conv = run_process({"/usr/bin/sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16",
                                            "-c", "2", raw, wav},
                                           {}, dir.path);
    ASSERT_EQ(0, conv.status) << conv.err;
    const ProcessResult stat = run_process({"/usr/bin/sox", wav, "-n", "stat"}, {}, dir.path);
    ASSERT_EQ(0, stat.status) << stat.err;
    const size_t at = stat.err.find("Maximum amplitude:");
    ASSERT_NE(std::string::npos, at) << stat.err;
    EXPECT_GT(std::atof(stat.err.c_str() + at + 18), 0.25) << stat.err;
}
