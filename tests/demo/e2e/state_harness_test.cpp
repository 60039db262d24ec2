// Save states on the demo, end to end: states saved at fifty points of a 3,000-frame run (at vblank and
// mid-frame; during the boot's CD reads, the movie, the title and the race) and loaded again, both in the
// process that saved them after it ran on and in a fresh process, replay the uninterrupted run: every
// part's digest of the next 600 frames, the screenshot at the end and the sound all match.
#include "tests/host/process_run.h"
#include "tests/host/png_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint64_t k_last_save = 3000;
constexpr uint64_t k_replayed = 600;
// The first safe point after a planned save may come a few frames later: the runs go on a second longer.
constexpr uint64_t k_frames = k_last_save + k_replayed + 60;
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer build runs the emulation several times slower: the first two chains (ten points, from boot
// into the race) keep its run to a couple of minutes.
constexpr int k_chains = 2;
#else
constexpr int k_chains = 10;
#endif
constexpr int k_points_per_chain = 5;
const char *const k_input = "360 cross; 365 none; 400 cross";
const char *const k_parts[] = {"cpu", "clk", "tim", "ram", "dirty", "av", "aux", "cd", "spad", "dma",
                               "sioR", "sioP", "sioM", "sioT"};
constexpr int k_part_count = 14;

struct FrameDigests {
    uint64_t wav_frames = 0;
    uint32_t part[k_part_count] = {};
};

// Every recorded line of a run, in order (a run with loads records some frames more than once).
struct DigestLog {
    std::vector<std::pair<uint64_t, FrameDigests>> lines;
    std::map<uint64_t, FrameDigests> by_frame() const
    {
        std::map<uint64_t, FrameDigests> m;
        for (const auto &[f, d] : lines) m[f] = d;
        return m;
    }
};

DigestLog read_digests(const std::string &path)
{
    DigestLog log;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        uint64_t frame = 0;
        FrameDigests d;
        s >> frame >> d.wav_frames;
        for (uint32_t &p : d.part) s >> std::hex >> p;
        if (s)
            log.lines.emplace_back(frame, d);
    }
    return log;
}

// The first recorded frame that differs from the reference, as text; empty when all match.
std::string first_difference(const DigestLog &run, const std::map<uint64_t, FrameDigests> &reference)
{
    for (const auto &[frame, d] : run.lines) {
        const auto r = reference.find(frame);
        if (r == reference.end())
            return "frame " + std::to_string(frame) + " is not in the reference";
        std::string parts;
        for (int i = 0; i < k_part_count; ++i)
            if (d.part[i] != r->second.part[i])
                parts += std::string(parts.empty() ? "" : ",") + k_parts[i];
        if (!parts.empty())
            return "frame " + std::to_string(frame) + " differs in " + parts;
    }
    return "";
}

struct SavePoint {
    uint64_t frame;   // host frame the save is asked at
    uint32_t cycles;  // 0: from the frame hook; else at a safe point this far past the vblank
    uint64_t runon;   // frames run before the in-process load
};

// Chain c saves every 600 frames from frame 60 (c + 1); every other point is mid-frame, at varied depths.
std::vector<SavePoint> chain_points(int c)
{
    std::vector<SavePoint> points;
    for (int k = 0; k < k_points_per_chain; ++k) {
        const int n = c * k_points_per_chain + k;
        const uint32_t cycles = (c + k) % 2 ? 40000u + 47000u * uint32_t(n % 11) : 0u;
        points.push_back(SavePoint{uint64_t(60 * (c + 1) + 600 * k), cycles, uint64_t(20 + 7 * c)});
    }
    return points;
}

std::string plan_text(const std::vector<SavePoint> &points)
{
    std::string text;
    for (const SavePoint &p : points)
        text += (text.empty() ? "" : ",") + std::to_string(p.frame) + ":" + std::to_string(p.cycles) + ":" +
                std::to_string(p.runon);
    return text;
}

std::string wav_data(const std::string &path)
{
    const std::string bytes = read_file(path);
    return bytes.size() > 44 ? bytes.substr(44) : std::string();
}

// Runs jobs on a few threads at a time: the machine's other tests run beside these processes.
template <typename Job> void run_parallel(size_t count, Job job)
{
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency() / 3, 2, 5);
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < count;) job(i);
        });
    for (std::thread &t : threads) t.join();
}

ProcessResult run_probe(const std::string &cwd, const std::string &cards, uint64_t frames,
                        const std::vector<std::pair<std::string, std::string>> &env, const std::string &shot,
                        const std::string &wav)
{
    fs::create_directories(cwd);
    return run_process({DEMO_STATE_PROBE_EXE, "--headless", "--bios", DEMO_BIOS, "--game", DEMO_GAME_TOML,
                        "--memcard-dir", cards, "--frames", std::to_string(frames), "--screenshot", shot, "--wav", wav,
                        "--input", k_input},
                       env, cwd, 900);
}

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(StateHarness, LoadsAtEverySavePointReplayTheUninterruptedRun)
{
    TempDir dir;
    // Each chain saves its points, runs on, loads each again in place and plays on to the end.
    std::vector<ProcessResult> chains(k_chains);
    run_parallel(k_chains, [&](size_t c) {
        const std::string d = dir.file("chain" + std::to_string(c));
        chains[c] = run_probe(d, d + "/cards", k_frames,
                              {{"PROBE_DIGESTS", d + "/digests"}, {"PROBE_OUT", d},
                               {"PROBE_PLAN", plan_text(chain_points(int(c)))}},
                              d + "/end.png", d + "/sound.wav");
    });
    // The frames the saves were taken at (the first safe point at or after each planned one).
    std::vector<uint64_t> saved(k_chains * k_points_per_chain, 0);
    for (int c = 0; c < k_chains; ++c)
        for (int k = 0; k < k_points_per_chain; ++k)
            saved[size_t(c * k_points_per_chain + k)] = std::strtoull(
                read_file(dir.file("chain" + std::to_string(c)) + "/point_" + std::to_string(k) + ".frame").c_str(),
                nullptr, 10);

    // The uninterrupted run, with a screenshot of every frame a fresh replay ends at and of the last frame.
    std::string shots = std::to_string(k_frames);
    for (uint64_t f : saved)
        if (f)
            shots += "," + std::to_string(f + k_replayed);
    const std::string ref = dir.file("reference");
    const ProcessResult r = run_probe(ref, ref + "/cards", k_frames,
                                      {{"PROBE_DIGESTS", ref + "/digests"}, {"PROBE_OUT", ref}, {"PROBE_SHOTS", shots}},
                                      ref + "/unused.png", ref + "/sound.wav");
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::map<uint64_t, FrameDigests> reference = read_digests(ref + "/digests").by_frame();
    ASSERT_EQ(k_frames, reference.size());
    const std::string ref_sound = wav_data(ref + "/sound.wav");
    const std::string ref_end = ref + "/shot_" + std::to_string(k_frames) + ".png";

    for (int c = 0; c < k_chains; ++c) {
        const std::string d = dir.file("chain" + std::to_string(c));
        const ProcessResult &p = chains[size_t(c)];
        std::string failure;
        if (p.status != 0)
            failure = "exit " + std::to_string(p.status) + "\n" + p.err.substr(0, 4000);
        else if (count_of(p.err, "savestate: LOADED slot 0") != size_t(k_points_per_chain))
            failure = "not every point was saved and loaded\n" + p.err.substr(0, 4000);
        else if (std::string diff = first_difference(read_digests(d + "/digests"), reference); !diff.empty())
            failure = diff;
        else if (load_png(d + "/end.png").px != load_png(ref_end).px)
            failure = "the last frame's screenshot differs";
        EXPECT_EQ("", failure) << "chain " << c << " (" << plan_text(chain_points(c)) << ")";
    }

    // Each saved point again in a fresh process: 600 frames from the load, then the screenshot and the sound.
    std::vector<std::string> fresh_failures(saved.size());
    run_parallel(saved.size(), [&](size_t i) {
        const std::string chain = dir.file("chain" + std::to_string(i / k_points_per_chain));
        const std::string point = chain + "/point_" + std::to_string(i % k_points_per_chain);
        std::string &failure = fresh_failures[i];
        const uint64_t frame = saved[i];
        if (!frame) {
            failure = "the point was not saved";
            return;
        }
        // The memory cards as they were when the point was saved, and the point as the first slot of a new
        // slot folder.
        const std::string d = dir.file("fresh" + std::to_string(i));
        fs::create_directories(d + "/cards/openbios");
        for (int card = 1; card <= 2; ++card)
            fs::copy_file(point + ".card" + std::to_string(card), d + "/cards/card" + std::to_string(card) + ".mcd");
        std::string slot_name;
        for (const auto &e : fs::directory_iterator(chain + "/cards/openbios"))
            if (e.path().filename().string().find("_slot00.pst") != std::string::npos)
                slot_name = e.path().filename().string();
        fs::copy_file(point + ".pst", d + "/cards/openbios/" + slot_name);
        const ProcessResult p = run_probe(d, d + "/cards", frame + k_replayed,
                                          {{"PROBE_DIGESTS", d + "/digests"}, {"PROBE_LOAD_FRAME", std::to_string(frame)},
                                           {"PSX_LOAD_SLOT", "0"}},
                                          d + "/end.png", d + "/sound.wav");
        if (p.status != 0 || p.err.find("savestate: LOADED slot 0") == std::string::npos) {
            failure = "exit " + std::to_string(p.status) + "\n" + p.err.substr(0, 4000);
            return;
        }
        const DigestLog log = read_digests(d + "/digests");
        if (log.lines.size() != k_replayed || log.lines.front().first != frame + 1) {
            failure = "recorded " + std::to_string(log.lines.size()) + " frames";
            return;
        }
        if (const std::string diff = first_difference(log, reference); !diff.empty()) {
            failure = diff;
            return;
        }
        if (load_png(d + "/end.png").px != load_png(ref + "/shot_" + std::to_string(frame + k_replayed) + ".png").px) {
            failure = "the screenshot at the end differs";
            return;
        }
        const size_t from = size_t(reference.at(frame).wav_frames) * 4;
        const size_t to = size_t(reference.at(frame + k_replayed).wav_frames) * 4;
        if (wav_data(d + "/sound.wav") != ref_sound.substr(from, to - from))
            failure = "the sound differs";
    });
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_EQ("", fresh_failures[i]) << "chain " << i / k_points_per_chain << " point " << i % k_points_per_chain
                                         << " (saved at frame " << saved[i] << ")";
}

namespace {

// The game-started reference and a run with extra environment, both headless with the race script.
struct PairOfRuns {
    TempDir dir;
    ProcessResult reference, run;
    std::map<uint64_t, FrameDigests> reference_digests;
    DigestLog log;
    PairOfRuns(uint64_t frames, const std::vector<std::pair<std::string, std::string>> &env)
    {
        const std::string a = dir.file("reference"), b = dir.file("run");
        std::vector<std::pair<std::string, std::string>> with = env;
        with.emplace_back("PROBE_DIGESTS", b + "/digests");
        auto ref = std::async(std::launch::async, [&] {
            return run_probe(a, a + "/cards", frames, {{"PROBE_DIGESTS", a + "/digests"}}, a + "/end.png", a + "/s.wav");
        });
        run = run_probe(b, b + "/cards", frames, with, b + "/end.png", b + "/s.wav");
        reference = ref.get();
        reference_digests = read_digests(a + "/digests").by_frame();
        log = read_digests(b + "/digests");
    }
};

uint64_t number_after(const std::string &text, const std::string &key)
{
    const size_t at = text.find(key);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
}

}  // namespace

// Rewind every 15 frames; at frame 1500 the panel steps three entries back and loads that one: the ring keeps
// nothing newer, and the run goes on from the chosen tick exactly as the run that never rewound.
TEST(StateHarness, RewindGoesBackToTheChosenSnapshotAndDropsTheNewerOnes)
{
    PairOfRuns p(1800, {{"PSX_REWIND", "1"}, {"PSX_REWIND_INTERVAL", "15"}, {"PROBE_REWIND", "1500:3"}});
    ASSERT_EQ(0, p.reference.status) << p.reference.err;
    ASSERT_EQ(0, p.run.status) << p.run.err;
    const std::string &err = p.run.err;
    ASSERT_NE(std::string::npos, err.find("probe: rewind from=1500")) << err;
    ASSERT_NE(std::string::npos, err.find("probe: rewound to=")) << err;
    const uint64_t before = number_after(err, "probe: rewind from=1500 entries=");
    const uint64_t tick = number_after(err, "tick=");
    EXPECT_EQ(before - 3, number_after(err, "probe: rewound to=" + std::to_string(tick) + " entries="));
    EXPECT_EQ(tick, number_after(err, " newest="));
    EXPECT_GT(tick, 1400u);
    EXPECT_LT(tick, 1500u);
    EXPECT_EQ("", first_difference(p.log, p.reference_digests));
    EXPECT_GT(p.log.lines.size(), 1800u) << "the frames after the chosen tick ran twice";
}

// A capture at every safe point copies only what changed since the one before and shares the rest, so an
// entry far back rests on pages kept through many captures, and entries taken after a load on pages of the
// loaded one. Loads from near and far entries, one after another, each replay the run that never rewound.
// VRAM's pages are checked against VRAM at every capture: a drawing that left a tile unmarked reports there,
// even where the game redraws the tile before the digests could see it.
TEST(StateHarness, RewindLoadsFromNearAndFarEntriesReplayTheUninterruptedRun)
{
    PairOfRuns p(2400, {{"PSX_REWIND", "1"}, {"PSX_REWIND_INTERVAL", "1"}, {"PSX_REWIND_DEPTH", "200"},
                        {"PROBE_REWIND", "900:150,1300:1,1700:60,2000:199"}, {"PSX_NET_VRAM_DIRTY_VERIFY", "1"}});
    ASSERT_EQ(0, p.reference.status) << p.reference.err;
    ASSERT_EQ(0, p.run.status) << p.run.err;
    const std::string &err = p.run.err;
    EXPECT_EQ(4u, count_of(err, "probe: rewound to=")) << err;
    EXPECT_EQ(0u, count_of(err, "VERIFY FAIL")) << err.substr(0, 4000);
    EXPECT_EQ("", first_difference(p.log, p.reference_digests));
    EXPECT_GT(p.log.lines.size(), 2400u + 500u) << "each load ran its frames again";
}

// The determinism self-check on the demo: a window passes; with a fault injected, replay 2 reports one cold
// mismatch in "ram" half way and the window still passes; a RAM byte changed during replay 3 fails it.
TEST(StateHarness, TheSelfCheckPassesReportsItsFaultAndCatchesAChange)
{
    const struct {
        const char *name;
        std::vector<std::pair<std::string, std::string>> env;
    } runs[] = {
        {"plain", {{"PSX_RB_SELFCHECK", "1"}}},
        {"fault", {{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_FAULT", "1"}}},
        {"poke", {{"PSX_RB_SELFCHECK", "1"}, {"PROBE_SELFCHECK_POKE", "1"}}},
    };
    TempDir dir;
    std::vector<std::future<ProcessResult>> results;
    for (const auto &r : runs) {
        const std::string d = dir.file(r.name);
        results.push_back(std::async(std::launch::async, [&, d] {
            return run_probe(d, d + "/cards", 1300, r.env, d + "/end.png", d + "/s.wav");
        }));
    }
    const ProcessResult plain = results[0].get(), fault = results[1].get(), poke = results[2].get();
    ASSERT_EQ(0, plain.status) << plain.err;
    EXPECT_NE(std::string::npos, plain.err.find("korvalith: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; "
                                                "cold(#1vs#2) mismatched=0/32; restore-drift 0/32"))
        << plain.err;
    ASSERT_EQ(0, fault.status) << fault.err;
    EXPECT_NE(std::string::npos, fault.err.find("korvalith: selfcheck win#1 fault injected idx=16")) << fault.err;
    EXPECT_NE(std::string::npos, fault.err.find("korvalith: selfcheck win#1 COLD idx=16 parts=ram ")) << fault.err;
    EXPECT_NE(std::string::npos, fault.err.find("win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=1/32"))
        << fault.err;
    ASSERT_EQ(0, poke.status) << poke.err;
    ASSERT_NE(std::string::npos, poke.err.find("probe: poked RAM in replay 3")) << poke.err;
    EXPECT_NE(std::string::npos, poke.err.find("korvalith: selfcheck win#1 FAIL warm-resim(#2vs#3)")) << poke.err;
    EXPECT_NE(std::string::npos, poke.err.find("DIVERGE idx=")) << poke.err;
    const size_t parts = poke.err.find("parts=", poke.err.find("DIVERGE idx="));
    ASSERT_NE(std::string::npos, parts);
    const std::string named = poke.err.substr(parts + 6, poke.err.find(' ', parts) - parts - 6);
    EXPECT_NE(std::string::npos, named.find("ram")) << named;
}

// A netplay start names the missing netplay library.
TEST(StateHarness, NetplayEndsWithTheNoNetplayText)
{
    TempDir dir;
    const ProcessResult r = run_process({DEMO_STATE_PROBE_EXE, "--headless", "--bios", DEMO_BIOS, "--game",
                                         DEMO_GAME_TOML, "--memcard-dir", dir.file("cards"), "--netplay"},
                                        {}, dir.path, 120);
    EXPECT_NE(std::string::npos,
              r.err.find("This build has no netplay: it was built without the netplay library.")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("bind=127.0.0.1:7777")) << r.err;
}
