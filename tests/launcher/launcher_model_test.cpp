// The launcher model over a PlayStation host descriptor: what initialisation keeps and clamps, when Play is
// allowed, the setter cycles, the sidecar round trip, and the digests, patches and card formatter it wraps.
#include "launcher/launcher_digest.h"
#include "launcher/launcher_ips_patch.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_memcard_format.h"
#include "launcher/launcher_model.h"

#include "input/memcard.h"

#include "../input/temp_dir.h"
#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What the fake host's callbacks answer.
struct HostAnswers {
    // The tests accept verdicts 1 and 2 for play and refuse 3, which is also the one the fake
    // reports as not identified.
    int disc_verdict = 1;
    int bios_ok = 1;
    int bios_needs_prepare = 0;
    int disc_calls = 0;
};
HostAnswers g_host;

// The path is ignored and the answer comes from g_host, so a test picks the verdict by setting
// g_host before the model asks.
int fake_disc_verify(const char *, MirselLauncherCDiscVerify *out)
{
    ++g_host.disc_calls;
    std::snprintf(out->serial, sizeof out->serial, "SCUS-94900");
    out->identified = g_host.disc_verdict != 3;
    out->verdict = g_host.disc_verdict;
    out->netplay_ok = 1;
    return 1;
}

int fake_bios_verify(const char *, MirselLauncherCBiosVerify *out)
{
    out->ok = g_host.bios_ok;
    out->needs_prepare = g_host.bios_needs_prepare;
    std::snprintf(out->message, sizeof out->message, "%s", g_host.bios_ok ? "BIOS ok" : "not a BIOS");
    return 1;
}

void no_persist(void *, const char *, const char *) {}

MirselLauncherCHostDescriptor psx_descriptor()
{
    MirselLauncherCHostDescriptor d;
    // Zeroing first makes every callback left out below null and every offer left out read as not
    // offered. Tests that need the wizard or a rebuild switch them on in their own copy.
    std::memset(&d, 0, sizeof d);
    d.game_title = "Demo";
    d.platform_name = "PLAYSTATION";
    d.player_count = 2;
    d.rewind_offered = 1;
    d.run_ahead_offered = 1;
    d.bios_selectable = 1;
    d.fast_forward_min = 2;
    d.fast_forward_max = 8;
    d.disc_verify = fake_disc_verify;
    d.bios_verify = fake_bios_verify;
    // The selection goes to the host, never to files in the working folder.
    d.host_persists_selection = 1;
    d.persist_selection = no_persist;
    return d;
}

// Keeps the model together with the settings and descriptor whose addresses it is initialised
// from. A test edits s and d first and then calls init(), since that is where stored values are
// checked against what the host offers.
struct Model {
    std::unique_ptr<LauncherModel> m{new LauncherModel};
    MirselLauncherCSettings s{};
    MirselLauncherCHostDescriptor d = psx_descriptor();
    void init(const char *game = nullptr) { launcher_model_init(m.get(), &s, &d, game); }
};

class LauncherModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // g_host is shared by the whole file, so the answers one test changed must not reach the
        // next.
        g_host = HostAnswers{};
        disc = dir.file("game.cue");
        // The file has to exist, because the model treats a missing path as no game. Its contents
        // matter little here, as the fake gives the verdict.
        write_file(disc, "FILE \"game.bin\" BINARY\n");
    }
    TempDir dir;
    std::string disc;
};

TEST_F(LauncherModelTest, InitialisationKeepsOfferedValuesAndClampsTheRest)
{
    // Each case pairs a function that plants a stored value with one that judges the result. The
    // lambdas capture nothing, which is what lets them convert to plain function pointers.
    struct Case {
        const char *what;
        void (*stored)(MirselLauncherCSettings &);
        bool (*kept)(const MirselLauncherCSettings &);
    };
    // An unlisted choice and an out-of-range number are treated differently. A rewind interval of
    // 7 becomes 15, not its nearest neighbour 8, whereas a fast forward speed of 99 is held at the
    // descriptor's maximum of 8 and a speed of 0 rises to its minimum of 2.
    const Case cases[] = {
        {"rewind interval 30, one the cycle offers, survives", [](MirselLauncherCSettings &s) { s.rewind_interval = 30; },
         [](const MirselLauncherCSettings &s) { return s.rewind_interval == 30; }},
        {"rewind interval 7 becomes 15", [](MirselLauncherCSettings &s) { s.rewind_interval = 7; },
         [](const MirselLauncherCSettings &s) { return s.rewind_interval == 15; }},
        {"rewind depth 75 becomes 50", [](MirselLauncherCSettings &s) { s.rewind_depth = 75; },
         [](const MirselLauncherCSettings &s) { return s.rewind_depth == 50; }},
        {"rewind depth 200 is kept", [](MirselLauncherCSettings &s) { s.rewind_depth = 200; },
         [](const MirselLauncherCSettings &s) { return s.rewind_depth == 200; }},
        {"fast forward 0 takes the minimum", [](MirselLauncherCSettings &s) { s.fast_forward_speed = 0; },
         [](const MirselLauncherCSettings &s) { return s.fast_forward_speed == 2; }},
        {"fast forward 99 is held at the maximum", [](MirselLauncherCSettings &s) { s.fast_forward_speed = 99; },
         [](const MirselLauncherCSettings &s) { return s.fast_forward_speed == 8; }},
        {"run-ahead 9 is held at 4", [](MirselLauncherCSettings &s) { s.run_ahead = 9; },
         [](const MirselLauncherCSettings &s) { return s.run_ahead == 4; }},
        {"run-ahead -3 is held at 0", [](MirselLauncherCSettings &s) { s.run_ahead = -3; },
         [](const MirselLauncherCSettings &s) { return s.run_ahead == 0; }},
        {"a negative card switch is off, any other on",
         [](MirselLauncherCSettings &s) { s.memcard_enabled[0] = -1, s.memcard_enabled[1] = 7; },
         [](const MirselLauncherCSettings &s) { return s.memcard_enabled[0] == 0 && s.memcard_enabled[1] == 1; }},
        {"a ROM patch is dropped when the host offers none",
         [](MirselLauncherCSettings &s) {
             s.rom_patch_enabled = 1;
             std::snprintf(s.rom_patch_path, sizeof s.rom_patch_path, "/x.ips");
         },
         [](const MirselLauncherCSettings &s) { return !s.rom_patch_enabled && !s.rom_patch_path[0]; }},
        {"netplay launch settings never survive a start",
         [](MirselLauncherCSettings &s) { std::memset(&s.netplay_launch_settings, 0x5A, sizeof s.netplay_launch_settings); },
         [](const MirselLauncherCSettings &s) {
             // The block was filled with 0x5A, so looking at it byte by byte catches any field
             // that initialisation left alone, without naming the fields.
             const auto *p = reinterpret_cast<const uint8_t *>(&s.netplay_launch_settings);
             for (size_t i = 0; i < sizeof s.netplay_launch_settings; ++i)
                 if (p[i])
                     return false;
             return true;
         }},
    };
    for (const Case &c : cases) {
        Model model;
        // These are starting values for the fields a case does not touch. The case's own value is
        // stored after them so that it wins, and both come before init(), which does the clamping.
        model.s.rewind_depth = 100;
        model.s.rewind_interval = 4;
        model.s.fast_forward_speed = 4;
        c.stored(model.s);
        model.init();
        EXPECT_TRUE(c.kept(model.m->settings)) << c.what;
        // Commit hands back what the model holds.
        MirselLauncherCSettings out{};
        launcher_model_commit(model.m.get(), &out);
        EXPECT_TRUE(c.kept(out)) << c.what << " (after commit)";
    }
}

TEST_F(LauncherModelTest, ModelWithoutDescriptorHasSafeDefaults)
{
    std::unique_ptr<LauncherModel> m(new LauncherModel);
    // Settings, descriptor and game path are all null here, so the title, the media noun and the
    // empty path below have to come from the model itself.
    launcher_model_init(m.get(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(m->title, "Unknown Game");
    EXPECT_STREQ(launcher_model_media_noun(m.get()), "ROM");
    EXPECT_FALSE(launcher_model_can_launch(m.get()));
    EXPECT_STREQ(launcher_model_effective_rom_path(m.get()), "");
}

TEST_F(LauncherModelTest, PlayNeedsAnAcceptedDiscAUsableBiosAndNoJob)
{
    struct Case {
        int verdict, bios_ok;
        bool job, expect;
    };
    // The columns are disc verdict, BIOS answer, running job and whether Play is allowed. One bad
    // column is enough to refuse: {2, 0, false, false} has an accepted disc but no usable BIOS,
    // and {1, 1, true, false} fails on the job alone.
    const Case cases[] = {
        {1, 1, false, true},  {2, 1, false, true},   {3, 1, false, false}, {1, 0, false, false},
        {2, 0, false, false}, {1, 1, true, false},  {3, 0, false, false},
    };
    for (const Case &c : cases) {
        // The answers are in place before the model exists, so the host gives this case's verdict
        // whether it is asked during initialisation or by the launch check.
        g_host.disc_verdict = c.verdict;
        g_host.bios_ok = c.bios_ok;
        Model model;
        // Any existing file will do as the BIOS, because the fake does not look at the path. The
        // disc file is simply at hand.
        std::snprintf(model.s.bios_path, sizeof model.s.bios_path, "%s", disc.c_str());
        model.init(disc.c_str());
        // The flag is set by hand after init(), so the launch check is tested against a running
        // job without starting a worker.
        model.m->job_running = c.job ? 1 : 0;
        EXPECT_EQ(launcher_model_can_launch(model.m.get()), c.expect)
            << "verdict " << c.verdict << " bios_ok " << c.bios_ok << " job " << c.job;
    }
    // No game at all never plays.
    Model none;
    none.init(nullptr);
    EXPECT_FALSE(launcher_model_can_launch(none.m.get()));
    // A game path that does not exist counts as no game.
    Model missing;
    missing.init((dir.path() / "gone.cue").c_str());
    EXPECT_FALSE(launcher_model_can_launch(missing.m.get()));
}

TEST_F(LauncherModelTest, BiosRequestTakesAGoodFileRefusesABadOneAndAsksAboutOneToPrepare)
{
    const std::string good = dir.file("good.bin"), bad = dir.file("bad.bin"), retail = dir.file("retail.bin");
    write_file(good, "bios");
    write_file(bad, "junk");
    write_file(retail, "retail");
    Model model;
    model.init(disc.c_str());
    // Looks for the file name within the stored path, so the check does not depend on the
    // temporary folder in front of it.
    const auto chosen = [&](const char *name) { return std::strstr(model.m->settings.bios_path, name) != nullptr; };

    launcher_model_request_bios_path(model.m.get(), good.c_str());
    EXPECT_FALSE(model.m->bios_confirm_pending);
    EXPECT_TRUE(chosen("good.bin"));
    EXPECT_TRUE(launcher_model_can_launch(model.m.get()));

    // Not a BIOS: refused with the host's message, the choice stays.
    g_host.bios_ok = 0;
    launcher_model_request_bios_path(model.m.get(), bad.c_str());
    EXPECT_TRUE(model.m->bios_rejected);
    EXPECT_FALSE(model.m->bios_confirm_pending);
    EXPECT_STREQ(model.m->bios_message, "not a BIOS");
    EXPECT_TRUE(chosen("good.bin"));

    // Usable once prepared: asks first; cancelling keeps the choice, and so does accepting without the wizard.
    g_host.bios_needs_prepare = 1;
    // bios_ok is still 0 from the step above. The needs_prepare answer alone turns what was a
    // refusal into a question, and the earlier choice stands while the question is open.
    launcher_model_request_bios_path(model.m.get(), retail.c_str());
    EXPECT_TRUE(model.m->bios_confirm_pending);
    EXPECT_TRUE(chosen("good.bin"));
    launcher_model_bios_confirm_cancel(model.m.get());
    EXPECT_FALSE(model.m->bios_confirm_pending);
    EXPECT_EQ(model.m->bios_pending_path[0], 0);
    // The host now accepts the file outright, so the choice moves to retail.bin. That gives the
    // next step a current choice different from the file it asks about.
    g_host.bios_ok = 1;
    g_host.bios_needs_prepare = 0;
    launcher_model_request_bios_path(model.m.get(), retail.c_str());
    EXPECT_TRUE(chosen("retail.bin"));
    g_host.bios_ok = 0;
    g_host.bios_needs_prepare = 1;
    launcher_model_request_bios_path(model.m.get(), good.c_str());
    ASSERT_TRUE(model.m->bios_confirm_pending);
    // The descriptor offers no setup wizard, so accepting has nothing to prepare the file with.
    // The question closes and good.bin does not replace retail.bin.
    launcher_model_bios_confirm_accept(model.m.get());
    EXPECT_FALSE(model.m->bios_confirm_pending);
    EXPECT_TRUE(chosen("retail.bin"));
}

TEST_F(LauncherModelTest, RewindIntervalCycleVisitsEveryOfferedValueAndSurvivesTheNextStart)
{
    Model model;
    model.s.rewind_interval = 1;
    model.init();
    std::vector<int> seen;
    // Six steps from 1 make one full lap. The last step wraps from 30 back to 1, so a value
    // missing from the cycle or visited twice would change the list.
    for (int i = 0; i < 6; ++i) {
        launcher_model_cycle_rewind_interval(model.m.get());
        seen.push_back(model.m->settings.rewind_interval);
    }
    EXPECT_EQ(seen, (std::vector<int>{4, 8, 12, 15, 30, 1}));

    // Stop on 30 and start again from what was committed.
    while (model.m->settings.rewind_interval != 30)
        launcher_model_cycle_rewind_interval(model.m.get());
    Model next;
    // The committed settings play the part of a saved configuration: they must be in next.s before
    // next.init() checks them. An interval the cycle offers but initialisation did not know would
    // fall back to 15 here.
    launcher_model_commit(model.m.get(), &next.s);
    next.init();
    EXPECT_EQ(next.m->settings.rewind_interval, 30);
    EXPECT_STREQ(launcher_model_rewind_interval_label(next.m.get()), "30");

    // A host without rewind ignores the cycle.
    Model off;
    off.d.rewind_offered = 0;
    off.s.rewind_interval = 8;
    off.init();
    launcher_model_cycle_rewind_interval(off.m.get());
    EXPECT_EQ(off.m->settings.rewind_interval, 8);
}

TEST_F(LauncherModelTest, SidecarReadsBackOnlyAnExistingFile)
{
    lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", disc.c_str());
    // The sidecar is the path and one newline. Reading it back below must give the path without
    // that newline, or it would not name the file.
    EXPECT_EQ(read_text(dir.file("disc.cfg")), disc + "\n");
    char out[512] = {};
    ASSERT_EQ(lm_try_cached_rom_name(dir.file("disc.cfg").c_str(), out, sizeof out), 1);
    EXPECT_EQ(std::string(out), disc);

    // A sidecar naming a file that is gone is not a choice.
    lm_write_sidecar_in_dir(dir.path().c_str(), "bios.cfg", dir.file("gone.bin").c_str());
    EXPECT_EQ(lm_try_cached_rom_name(dir.file("bios.cfg").c_str(), out, sizeof out), 0);
    // An empty value removes the file.
    lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", "");
    EXPECT_FALSE(std::filesystem::exists(dir.file("disc.cfg")));
    EXPECT_EQ(lm_try_cached_rom_name(dir.file("disc.cfg").c_str(), out, sizeof out), 0);

    // Only the last part of the path is compared with the name, so the folder does not matter. An
    // empty path matches nothing.
    EXPECT_EQ(lm_same_cache_name("/a/b/rom.cfg", "rom.cfg"), 1);
    EXPECT_EQ(lm_same_cache_name("/a/b/rom.cfg", "disc.cfg"), 0);
    EXPECT_EQ(lm_same_cache_name("", "rom.cfg"), 0);
}

// A sidecar write killed at any moment leaves the old line or the new one; the next write sweeps the
// temporary files the killed ones left.
TEST_F(LauncherModelTest, KilledSidecarWritesLeaveAWholeFile)
{
    // The two lines differ in both letter and length, 2011 and 3011 characters before the newline.
    // A file cut short, or one mixing both writes, can therefore equal neither.
    const std::string a = "/discs/" + std::string(2000, 'a') + ".cue", b = "/discs/" + std::string(3000, 'b') + ".cue";
    const auto temporaries = [&] {
        int n = 0;
        // rfind with a start of 0 can match only at the beginning of the name, so this counts
        // files that start with the prefix, whatever follows it.
        for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
            n += entry.path().filename().string().rfind(".disc.cfg.tmp", 0) == 0;
        return n;
    };
    // A whole file is in place before the first round, so a writer killed before it finishes
    // anything still leaves a line to compare.
    lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", a.c_str());
    int left = 0;
    // The writer alternates between the two paths, odd turns writing a and even turns b, and the
    // second function inspects the folder after each round.
    const KillRounds k = kill_writer_rounds(
        16, 4242,
        [&](uint64_t i) { lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", i & 1 ? a.c_str() : b.c_str()); },
        [&](int round) {
            const std::string now = read_text(dir.file("disc.cfg"));
            ASSERT_TRUE(now == a + "\n" || now == b + "\n") << "a torn disc.cfg after round " << round;
            // Counts the rounds that found a temporary file, not the files themselves.
            left += temporaries() > 0;
        },
        3000);
    // Guards the test itself. If the kills mostly missed the writes, whole files would prove
    // nothing, so at least half the rounds must have landed inside one; the next check likewise
    // wants leftovers to have been seen.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0);
    // This write runs to its end, and must both replace the line and clear every temporary file
    // from the rounds above.
    lm_write_sidecar_in_dir(dir.path().c_str(), "disc.cfg", a.c_str());
    EXPECT_EQ(0, temporaries());
    EXPECT_EQ(read_text(dir.file("disc.cfg")), a + "\n");
}

// A rebuild on the worker: reports progress, then succeeds with the new executable or fails with a reason.
std::atomic<bool> g_rebuild_finished{false};
// These two are atomic because fake_rebuild runs on the worker's thread while the test's thread
// sets and reads them.
std::atomic<int> g_rebuild_ok{1};

int fake_rebuild(const char *, char *output, char *message, MirselLauncherCProgress progress, MirselLauncherCJob *job)
{
    progress(job, "Compiling", 0.5f);
    // The pause keeps the job running long enough for the test to meet it in progress, both when
    // it asks for a second rebuild and when it joins.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Only one of the two buffers is written: the new executable's path on success, the reason on
    // failure. They arrive without sizes, so 512 and 256 are the room this fake counts on.
    if (g_rebuild_ok) {
        std::snprintf(output, 512, "/opt/game/korvalith-new");
    } else {
        std::snprintf(message, 256, "compiler missing");
    }
    // Set after the pause and the result text, so a reader that sees it true knows the work is
    // done.
    g_rebuild_finished = true;
    return g_rebuild_ok;
}

TEST_F(LauncherModelTest, RebuildJobRunsOnItsWorkerAndEndsInARelaunchOrAnError)
{
    for (const int ok : {1, 0}) {
        // Both globals are set before the job starts, since the worker reads one and writes the
        // other.
        g_rebuild_ok = ok;
        g_rebuild_finished = false;
        Model model;
        model.d.setup_wizard = 1;
        model.d.rebuild_offered = 1;
        model.d.setup_switch_a = 1;  // restart after a rebuild
        model.d.rebuild = fake_rebuild;
        model.init(disc.c_str());
        launcher_model_start_rebuild(model.m.get());
        ASSERT_TRUE(model.m->job_running);
        launcher_model_start_rebuild(model.m.get());  // one job at a time: ignored
        // The time limit turns a job that never ends into a failed assertion rather than a test
        // that hangs.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (model.m->job_running && std::chrono::steady_clock::now() < until) {
            // The loop polls as it waits, so the model can take up the finished job on this
            // thread; the result fields are read only once job_running has dropped.
            launcher_model_poll_prepare_disc(model.m.get());
            std::this_thread::yield();
        }
        ASSERT_FALSE(model.m->job_running);
        if (ok) {
            // A finished rebuild asks to leave with request 3 and names the program to start. A
            // failed one leaves the request at 0 and puts the worker's own message in job_error.
            EXPECT_EQ(model.m->exit_request, 3);
            EXPECT_STREQ(model.m->relaunch_path, "/opt/game/korvalith-new");
            EXPECT_EQ(model.m->job_error[0], 0);
        } else {
            EXPECT_EQ(model.m->exit_request, 0);
            EXPECT_STREQ(model.m->job_error, "compiler missing");
        }
    }

    // Leaving the launcher waits for a job still running, and drops its result.
    g_rebuild_ok = 1;
    g_rebuild_finished = false;
    Model model;
    model.d.setup_wizard = 1;
    model.d.rebuild = fake_rebuild;
    model.init(disc.c_str());
    launcher_model_start_rebuild(model.m.get());
    // Nothing waits between the start and this call, and the fake sets its flag only after a 50 ms
    // pause. A join that returned early would most likely find the flag still false.
    launcher_jobs_join();
    EXPECT_TRUE(g_rebuild_finished);
    launcher_model_poll_prepare_disc(model.m.get());
    EXPECT_EQ(model.m->relaunch_path[0], 0);
}

TEST(LauncherDigest, MatchesZlibAndKnownVectors)
{
    const std::string text = "The quick brown fox jumps over the lazy dog";
    // Comparing with zlib covers ordinary text, while the fixed value below keeps the check
    // independent of that library.
    EXPECT_EQ(mirselui_crc32_compute(text.data(), text.size()),
              uint32_t(::crc32(0, reinterpret_cast<const Bytef *>(text.data()), uInt(text.size()))));
    EXPECT_EQ(mirselui_crc32_compute("123456789", 9), 0xCBF43926u);
    // No bytes at all, even from a null pointer, must give 0, which is the CRC-32 of empty input.
    EXPECT_EQ(mirselui_crc32_compute(nullptr, 0), 0u);

    uint8_t sha1[20];
    // Twenty digest bytes make forty hex digits, and the last place is for the terminator.
    char hex[41];
    mirselui_sha1_compute("abc", 3, sha1);
    mirselui_sha1_hex(sha1, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
    mirselui_sha1_compute("", 0, sha1);
    mirselui_sha1_hex(sha1, hex);
    EXPECT_STREQ(hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    uint8_t sha256[32];
    mirselui_sha256_compute("abc", 3, sha256);
    // The first four bytes and the last are compared, which is enough to catch a wrong byte order
    // or a digest cut short.
    const uint8_t want[4] = {0xBA, 0x78, 0x16, 0xBF};
    EXPECT_EQ(std::memcmp(sha256, want, 4), 0);
    EXPECT_EQ(sha256[31], 0xAD);
}

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

struct Patched {
    bool ok;
    Bytes out;
};

// The patcher hands over a buffer the caller must release with free, so the bytes are copied out
// first. A refused patch must leave the pointer null, and since every test goes through here, each
// damaged patch is held to that as well.
Patched patch_with(const Bytes &source, const Bytes &patch)
{
    uint8_t *out = nullptr;
    uint64_t size = 0;
    const bool ok = rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), &out, &size);
    Patched p{ok, {}};
    if (ok)
        p.out.assign(out, out + size);
    std::free(out);
    if (!ok) {
        EXPECT_EQ(out, nullptr);
    }
    return p;
}

// Lowest byte first, as the BPS checksums are stored: 0x11223344 is appended as 44 33 22 11.
void put_le32(Bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

uint32_t zcrc(const Bytes &b) { return uint32_t(::crc32(0, b.data(), uInt(b.size()))); }

// source "ABCDEFGH" -> target "ABCDxyGH": source read 4, target read "xy", source copy 2 from offset 6.
Bytes bps_fixture(const Bytes &source, const Bytes &target)
{
    Bytes p = bytes("BPS1");
    // In BPS numbers the high bit marks the last byte, so 0x88 is 8, here both the source and
    // target sizes, and 0x80 is an empty metadata length. A command holds its length less one
    // above two action bits: 0x8C is 12, or 3 * 4 + 0, a source read of 4 bytes. The closing 0x8C
    // is an offset with its sign in the low bit, 12 / 2 = 6.
    p.insert(p.end(), {0x88, 0x88, 0x80, 0x8C, 0x85, 'x', 'y', 0x86, 0x8C});
    put_le32(p, zcrc(source));
    put_le32(p, zcrc(target));
    // This has to be appended last, because the patch's own checksum covers everything before it,
    // including the other two.
    put_le32(p, zcrc(p));
    return p;
}

TEST(LauncherRomPatch, IpsIps32AndBpsFixtures)
{
    const Bytes source = bytes("ABCDEFGH");
    // IPS: bytes "xy" at 4, a run of three 'z' at 9 (past the end: the image grows, the gap is zero).
    Bytes ips = bytes("PATCH");
    // An IPS record is a three-byte offset and a two-byte size, high byte first. A size of 0 marks
    // a run, followed by a two-byte count and the byte to repeat. The run covers offsets 9 to 11,
    // so the 8-byte source grows to 12 bytes, with a zero at 8.
    ips.insert(ips.end(), {0, 0, 4, 0, 2, 'x', 'y', 0, 0, 9, 0, 0, 0, 3, 'z'});
    for (char c : std::string("EOF"))
        ips.push_back(uint8_t(c));
    Patched p = patch_with(source, ips);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.out, (Bytes{'A', 'B', 'C', 'D', 'x', 'y', 'G', 'H', 0, 'z', 'z', 'z'}));

    Bytes ips32 = bytes("IPS32");
    // IPS32 differs in its four-byte offset and its longer end mark. This record puts one byte at
    // offset 1, turning 'B' into 'q'.
    ips32.insert(ips32.end(), {0, 0, 0, 1, 0, 1, 'q'});
    for (char c : std::string("EEOF"))
        ips32.push_back(uint8_t(c));
    p = patch_with(source, ips32);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.out, bytes("AqCDEFGH"));

    const Bytes target = bytes("ABCDxyGH");
    const Bytes bps = bps_fixture(source, target);
    p = patch_with(source, bps);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.out, target);
    EXPECT_EQ(ips_detect_format(bps.data(), bps.size()), 3);
}

TEST(LauncherRomPatch, DamagedPatchesAreRefused)
{
    const Bytes source = bytes("ABCDEFGH");
    const Bytes target = bytes("ABCDxyGH");
    const Bytes bps = bps_fixture(source, target);

    struct Case {
        const char *what;
        Bytes source, patch;
    };
    Bytes cut_record = bytes("PATCH");
    // The record promises nine bytes at offset 4 but only one follows, so a reader that trusted
    // the size would run past the end of the patch.
    cut_record.insert(cut_record.end(), {0, 0, 4, 0, 9, 'x'});
    Bytes flipped = bps;
    // Index 9 is the first literal byte, after the four-byte mark and five encoded ones. The patch
    // still parses, so only a checksum can reveal the change.
    flipped[9] ^= 0x20;  // 'x' -> 'X': the patch's own CRC no longer fits
    Bytes cut_bps(bps.begin(), bps.end() - 1);
    // The other source has the same length as the right one and differs in its last letter, so the
    // size check passes and the checksums have to refuse it.
    const Case cases[] = {
        {"unknown header", source, bytes("HELLO WORLD")},
        {"IPS record longer than the patch", source, cut_record},
        {"BPS with a changed byte", source, flipped},
        {"BPS for another source", bytes("ABCDEFGX"), bps},
        {"BPS one byte short", source, cut_bps},
        {"header alone", source, bytes("PATCH")},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(patch_with(c.source, c.patch).ok) << c.what;
}

TEST(LauncherMemcardFormat, WritesAFreshCardOverTheOldOneAndKeepsItOnFailure)
{
    TempDir dir;
    const std::string card = dir.file("card1.mcd");
    write_file(card, "old card");
    ASSERT_EQ(mirselui_memcard_format_file(card.c_str()), 0);
    const Bytes image = read_file(card);
    // The expected image comes from the emulator's own formatter, so the launcher cannot drift
    // away from the card layout the game will see.
    Bytes fresh(k_memcard_bytes);
    memcard_format(fresh.data());
    EXPECT_EQ(image, fresh);
    EXPECT_EQ(image.size(), 131072u);
    EXPECT_EQ(image[0], 'M');
    EXPECT_EQ(image[1], 'C');
    // No temporary file is left beside it.
    size_t files = 0;
    // The folder held nothing but the card, so a count above one means the write left something
    // behind.
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1u);

    EXPECT_EQ(mirselui_memcard_format_file(""), -1);
    EXPECT_EQ(mirselui_memcard_format_file(nullptr), -1);
    EXPECT_EQ(mirselui_memcard_format_file(dir.file("no/such/folder/card.mcd").c_str()), -1);
    EXPECT_EQ(read_file(card), fresh);
}

} // namespace
