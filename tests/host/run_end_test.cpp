// How whole runs end. Ctrl+C and SIGTERM at random points of runs headless and in a window under Xvfb (with
// an audio thread writing to SDL's disk driver), many at once on the machine: each run leaves through its
// normal end within 2 s of the signal (4 s in sanitizer builds, longer on an oversubscribed machine), with
// status 0, its exit trace and a run report that names the signal.
// A signal while a program writes the memory card frame by frame ends the run the same way, and the card file
// it leaves is a whole card holding every frame the card had taken.
// A program that runs into an instruction the runtime does not support ends its run as a failure.
#include "tests/host/process_run.h"
#include "tests/host/xvfb.h"
#ifdef KORVALITH_CARD_SIDELOAD
#include "tests/host/guest/card_writer.h"
#endif

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Sanitizer builds run the runtime two to three times slower, its start and its end alike.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double k_end_limit_ms = 4000;
#else
constexpr double k_end_limit_ms = 2000;
#endif

// The limit holds on a machine with a core for every runnable thread; where the last minute's load average
// is above the core count (other builds beside the suite), each run gets that many times longer.
double end_limit_ms(void)
{
    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    const double cores = std::max(1u, std::thread::hardware_concurrency());
    return k_end_limit_ms * std::max(1.0, load / cores);
}

struct Child {
    bool windowed;
    int sig;
    int delay_ms;  // after the guest started (the last start-up line)
};

struct Ending {
    ProcessResult result;
    bool signalled = false;
    double ms_to_end = 0;  // from the signal to the end of the process
    std::string exit_trace, report;
};

Ending run_until_signalled(const Child &c, const std::string &rom, const std::string &display)
{
    TempDir dir;
    // `--game ""`: no game configuration (not the demo's, linked beside the executables).
    std::vector<std::string> argv{KORVALITH_SIDELOAD, "--game", "", "--bios", rom, "--memcard-dir", dir.file("cards")};
    // A sanitizer build's leak check after the exit scans all of the process's memory: seconds on a loaded
    // machine, and no part of how the run ends (other whole-run tests keep it).
    std::vector<std::pair<std::string, std::string>> env{{"KORVALITH_SIDELOAD_EXE", HOST_SCENE_EXE},
                                                         {"ASAN_OPTIONS", "detect_leaks=0"}};
    if (c.windowed) {
        argv.push_back("--no-launcher");
        // Many GL contexts at once: two llvmpipe threads each, not one per core.
        env.insert(env.end(), {{"DISPLAY", display},
                               {"SDL_VIDEODRIVER", "x11"},
                               {"SDL_AUDIODRIVER", "disk"},
                               {"SDL_DISKAUDIOFILE", dir.file("audio.raw")},
                               {"LP_NUM_THREADS", "2"}});
    } else {
        argv.push_back("--headless");
    }
    Ending e;
    Clock::time_point ready{}, sent{};
    e.result = run_process(argv, env, dir.path, 60, [&](pid_t pid, const ProcessResult &so_far) {
        const Clock::time_point now = Clock::now();
        if (ready == Clock::time_point{} && so_far.out.find("korvalith: thread scheduler =") != std::string::npos)
            ready = now;
        if (ready != Clock::time_point{} && !e.signalled && now >= ready + std::chrono::milliseconds(c.delay_ms)) {
            kill(pid, c.sig);
            sent = now;
            e.signalled = true;
        }
    });
    e.ms_to_end = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
    e.exit_trace = read_file(dir.file("psx_cps_exit_trace.json"));
    e.report = read_file(dir.file("psx_last_run_report.json"));
    return e;
}

}  // namespace

TEST(RunEnd, CtrlCAndSigtermEndEachRunThroughItsNormalEndWithinTwoSeconds)
{
    const bool have_x = access("/usr/bin/Xvfb", X_OK) == 0;
    Xvfb x;
    TempDir dir;
    const std::string rom = dir.file("rom.bin");
    write_file(rom, std::string(524288, '\0'));

    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    // Anywhere in the first 1.5 s of the guest's run, the first frame included.
    std::uniform_int_distribution<int> delay(0, 1500);
    // Headless and windowed runs take turns, so about half of those running at a time have a window.
    const bool windows = have_x && x.ok();
    std::vector<Child> children;
    for (int i = 0; i < 20; ++i)
        for (const int sig : {SIGTERM, SIGINT})
            for (const bool windowed : {false, true})
                if (windows || !windowed)
                    children.push_back({windowed, sig, delay(random)});

    std::vector<Ending> endings(children.size());
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 8; ++w)
        workers.emplace_back([&] {
            for (size_t i = next++; i < children.size(); i = next++)
                endings[i] = run_until_signalled(children[i], rom, x.display());
        });
    for (std::thread &t : workers)
        t.join();

    double slowest[2] = {0, 0};
    for (size_t i = 0; i < children.size(); ++i)
        slowest[children[i].windowed] = std::max(slowest[children[i].windowed], endings[i].ms_to_end);
    const double limit_ms = end_limit_ms();
    std::printf("slowest end after the signal: %.0f ms headless, %.0f ms windowed (%zu runs, limit %.0f ms)\n",
                slowest[0], slowest[1], children.size(), limit_ms);
    for (size_t i = 0; i < children.size(); ++i) {
        const Child &c = children[i];
        const Ending &e = endings[i];
        const std::string origin = c.sig == SIGTERM ? "signal_sigterm" : "signal_sigint";
        SCOPED_TRACE((c.windowed ? "windowed, " : "headless, ") + origin + " " + std::to_string(c.delay_ms) +
                     " ms into the run (seed " + std::to_string(seed) + ")");
        ASSERT_TRUE(e.signalled) << e.result.out << e.result.err;
        ASSERT_EQ(0, e.result.status) << e.result.out << e.result.err;
        EXPECT_LT(e.ms_to_end, limit_ms);
        EXPECT_NE(std::string::npos, e.result.out.find("korvalith runtime: execution completed")) << e.result.out;
        EXPECT_NE(std::string::npos, e.exit_trace.find("\"final_pc\"")) << "no exit trace";
        EXPECT_NE(std::string::npos, e.report.find("\"reason\": \"atexit\"")) << e.report.substr(0, 200);
        EXPECT_NE(std::string::npos, e.report.find("\"exit_origin\": \"" + origin + "\"")) << e.report.substr(0, 200);
    }
}

#ifdef KORVALITH_CARD_SIDELOAD
namespace {

// The card writer's frames in a card file: how many of the data frames, from the first, hold its pattern,
// and whether any frame past those does (a frame taken out of order, or one lost before a later one).
struct CardWrites {
    bool whole = false;  // 131,072 bytes beginning with "MC"
    uint32_t written = 0;
    bool gap = false;
};

CardWrites card_writes(const std::string &card)
{
    CardWrites w;
    w.whole = card.size() == 131072 && card.compare(0, 2, "MC") == 0;
    if (!w.whole)
        return w;
    const auto holds = [&](uint32_t frame) {
        for (uint32_t i = 0; i < 128; ++i)
            if (uint8_t(card[frame * 128 + i]) != card_writer_byte(frame, i))
                return false;
        return true;
    };
    uint32_t frame = CARD_WRITER_FIRST;
    while (frame < CARD_WRITER_END && holds(frame))
        ++frame;
    w.written = frame - CARD_WRITER_FIRST;
    for (; frame < CARD_WRITER_END; ++frame)
        w.gap = w.gap || holds(frame);
    return w;
}

}  // namespace

TEST(RunEnd, ASignalDuringACardWriteLeavesTheCardWithEveryFrameItTook)
{
    struct Case {
        int sig;
        uint32_t after;  // frames on disk when the signal goes
    };
    const Case cases[] = {{SIGTERM, 1}, {SIGTERM, 40}, {SIGINT, 12}};
    struct Outcome {
        ProcessResult result;
        bool signalled = false;
        uint32_t seen = 0;  // the most frames the card file held while the run went on
        CardWrites card;
        std::string report;
    };
    std::vector<Outcome> outcomes(std::size(cases));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < std::size(cases); ++i)
        runs.emplace_back([&, i] {
            const Case &c = cases[i];
            Outcome &o = outcomes[i];
            TempDir dir;
            const std::string rom = dir.file("rom.bin");
            write_file(rom, std::string(524288, '\0'));
            const std::string card = dir.file("cards/card1.mcd");
            Clock::time_point started{};
            o.result = run_process({KORVALITH_CARD_SIDELOAD, "--game", "", "--bios", rom, "--memcard-dir",
                                    dir.file("cards"), "--headless"},
                                   {{"KORVALITH_SIDELOAD_EXE", CARD_WRITER_EXE}, {"ASAN_OPTIONS", "detect_leaks=0"}},
                                   dir.path, 60, [&](pid_t pid, const ProcessResult &so_far) {
                                       const CardWrites w = card_writes(read_file(card));
                                       o.seen = std::max(o.seen, w.written);
                                       // A runtime that kept taken frames in memory until the end would
                                       // show none on disk: a second after the start the signal goes anyway.
                                       const Clock::time_point now = Clock::now();
                                       if (started == Clock::time_point{} &&
                                           so_far.out.find("korvalith: thread scheduler =") != std::string::npos)
                                           started = now;
                                       const bool late = started != Clock::time_point{} && o.seen == 0 &&
                                                         now >= started + std::chrono::seconds(1);
                                       if (!o.signalled && (w.written >= c.after || late)) {
                                           kill(pid, c.sig);
                                           o.signalled = true;
                                       }
                                   });
            o.card = card_writes(read_file(card));
            o.report = read_file(dir.file("psx_last_run_report.json"));
        });
    for (std::thread &t : runs)
        t.join();

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const Outcome &o = outcomes[i];
        std::printf("signal after %u frames on disk: %u seen while running, %u at the end\n", c.after, o.seen,
                    o.card.written);
        SCOPED_TRACE(std::string(c.sig == SIGTERM ? "SIGTERM" : "SIGINT") + " after " + std::to_string(c.after) +
                     " frames");
        ASSERT_TRUE(o.signalled) << o.result.out << o.result.err;
        EXPECT_EQ(0, o.result.status) << o.result.out << o.result.err;
        EXPECT_NE(std::string::npos, o.result.out.find("korvalith runtime: execution completed")) << o.result.out;
        EXPECT_NE(std::string::npos, o.report.find(c.sig == SIGTERM ? "signal_sigterm" : "signal_sigint"))
            << o.report.substr(0, 200);
        ASSERT_TRUE(o.card.whole);
        EXPECT_FALSE(o.card.gap);
        EXPECT_GE(o.card.written, std::max(o.seen, 1u));
        // The run ended with frames still to write: the signal came in the middle of the write.
        EXPECT_LT(o.card.written, CARD_WRITER_END - CARD_WRITER_FIRST);
    }
}
#endif

#ifdef STOP_DISC
TEST(RunEnd, AnUnsupportedInstructionEndsTheRunAsAFailure)
{
    TempDir dir;
    const ProcessResult r = run_process({KORVALITH_EXE, "--headless", "--game", "", "--disc", STOP_DISC, "--memcard-dir",
                                         dir.file("cards"), "--frames", "3000"},
                                        {}, dir.path, 240);
    EXPECT_EQ(1, r.status) << r.out << r.err;
    EXPECT_NE(std::string::npos,
              r.err.find("korvalith: run stopped on an unsupported instruction 0x42000001 (COP0 op) at 0x800"))
        << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("execution completed")) << r.out;
    // The normal end ran all the same, and the run report keeps the record.
    EXPECT_NE(std::string::npos, read_file(dir.file("psx_cps_exit_trace.json")).find("\"final_pc\""));
    const std::string report = read_file(dir.file("psx_last_run_report.json"));
    EXPECT_NE(std::string::npos, report.find("\"insn\": \"0x42000001\"")) << report.substr(0, 2000);
    EXPECT_NE(std::string::npos, report.find("\"reason\": \"COP0 op\"")) << report.substr(0, 2000);
}
#endif
