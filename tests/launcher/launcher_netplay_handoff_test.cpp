// The netplay hand-off of the launcher's entry: a match settled by an earlier run starts without a window.
// Every failure writes its message to "<record>.status" with control bytes as spaces and quotes and
// backslashes escaped; success writes {"ok":true}. The variable is gone afterwards either way.
#include "launcher/launcher_ng_capi.h"

#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// What the fake game's netplay table and mod provider answer.
struct Fake {
    int accept = 0;  // accept_launch_record's result
    const char *accept_message = "";
    int take = 1;   // take_launch_settings' result
    int valid = 1;  // the record's valid flag
    const char *last_error = nullptr;
    int commit = 1;  // commit_netplay's result
};

// What they were given.
struct Seen {
    size_t record_length = 0;
    std::string committed;
    int started = 0;
};

// The callbacks are plain function pointers without captures, so their answers and what they saw
// travel through these two globals. A test assigns both before run_handoff, otherwise the answers
// and counts of the previous run would carry over.
Fake g_fake;
Seen g_seen;

// Zero means accepted here, so the refused cases set accept to 1. The message is written on
// success too, as an empty string, and snprintf cuts it to the caller's size.
int accept_record(void *, const char *record, char *message, size_t size)
{
    g_seen.record_length = std::strlen(record);
    std::snprintf(message, size, "%s", g_fake.accept_message);
    return g_fake.accept;
}

// The block is filled before the result is returned, so with take = 0 it still says valid = 1. The
// launcher therefore has to check the return value as well as the flag.
int take_settings(void *, MirselLauncherCLaunchSettings *out)
{
    out->valid = g_fake.valid;
    out->slot = 1;
    out->slot_count = 2;
    out->session = 4242;
    std::snprintf(out->peer, sizeof out->peer, "%s", "203.0.113.7:7000");
    return g_fake.take;
}

const char *last_error(void *) { return g_fake.last_error; }
void launch_started(void *) { ++g_seen.started; }

// Nonzero is success, the opposite of accept_record. The path is copied, so the check after the
// run does not depend on the caller's buffer.
int commit_netplay(void *, const char *game_path)
{
    g_seen.committed = game_path;
    return g_fake.commit;
}

struct Handoff {
    int result;
    std::string status;  // the status file's bytes
    std::string out_path;
    MirselLauncherCSettings settings;
};

// The record's path goes in through the environment and the outcome comes back through the file
// beside it: "none.json" reports in "none.json.status", even though the record itself does not
// exist.
Handoff run_handoff(const std::string &record, const MirselLauncherCHostDescriptor *descriptor)
{
    setenv("MIRSEL_NETPLAY_LAUNCH", record.c_str(), 1);
    Handoff h{};
    std::memset(&h.settings, 0, sizeof h.settings);
    // A marker text: if the launcher reports success without writing the game's path, the
    // comparison shows "untouched" instead of stray bytes.
    char out[256] = "untouched";
    h.result = mirsel_launcher_run_window(nullptr, &h.settings, descriptor, nullptr, "/games/disc.cue", out,
                                          sizeof out);
    h.out_path = out;
    h.status = read_file(record + ".status");
    EXPECT_EQ(nullptr, std::getenv("MIRSEL_NETPLAY_LAUNCH")) << "the variable is removed";
    return h;
}

// The reason is pasted in as it stands, so a caller passes it already escaped. The closing newline
// is part of the bytes compared.
std::string failure(const std::string &why) { return "{\"ok\":false,\"why\":\"" + why + "\"}\n"; }

// A game whose netplay table and mod provider are the fakes above.
struct NetplayGame {
    MirselLauncherCNetplayCallbacks netplay{};
    MirselLauncherCModProvider mods{};
    MirselLauncherCHostDescriptor game{};
    NetplayGame()
    {
        netplay.accept_launch_record = accept_record;
        netplay.take_launch_settings = take_settings;
        netplay.launch_started = launch_started;
        mods.commit_netplay = commit_netplay;
        // The descriptor points at tables inside this same object, so a copy's descriptor would
        // still point into the original. That is why copying is deleted.
        game.netplay = &netplay;
        game.mods = &mods;
    }
    NetplayGame(const NetplayGame &) = delete;
};

}  // namespace

TEST(LauncherNetplayHandoff, FailuresWriteTheirStatusBytesExactly)
{
    TempDir dir;
    NetplayGame with;
    // The table is edited through this reference between cases; the descriptor keeps its pointer,
    // so the launcher sees the change.
    MirselLauncherCNetplayCallbacks &netplay = with.netplay;
    const MirselLauncherCHostDescriptor &game = with.game;
    MirselLauncherCHostDescriptor no_netplay{};

    const std::string record = dir.file("match.json");
    const std::string empty = dir.file("empty.json"), big = dir.file("big.json"), missing = dir.file("none.json");
    write_file(record, "{\"match\":1}");
    write_file(empty, "");
    // 4 * 1024 * 1024 + 1 bytes, one more than the size the other test expects to be read.
    write_file(big, std::string(4194305, 'x'));
    struct Case {
        const char *name;
        const MirselLauncherCHostDescriptor *descriptor;
        std::string record;
        Fake fake;
        // Tells a table without a last_error operation from one that answers with an empty text.
        // Both must give the sentence without a colon and reason.
        bool with_last_error;
        std::string status;
    };
    // The cases follow the stages of the hand-off: descriptor, record file, acceptance, settling,
    // clearing the mods. Stages before the failing one succeed through the defaults of Fake.
    const Case k_cases[] = {
        {"no descriptor", nullptr, record, {}, false,
         failure("this build of the game cannot start a match it did not negotiate itself; update the game")},
        {"no netplay table", &no_netplay, record, {}, false,
         failure("this build of the game cannot start a match it did not negotiate itself; update the game")},
        {"a missing record", &game, missing, {}, false, failure("cannot read the launch record " + missing)},
        {"an empty record", &game, empty, {}, false, failure("the launch record " + empty + " is empty or too large")},
        {"a record one byte too large", &game, big, {}, false,
         failure("the launch record " + big + " is empty or too large")},
        {"refused with a message of quote, backslash, newline and tab", &game, record,
         Fake{.accept = 1, .accept_message = "bad \"peer\" C:\\x\nnext\tend"}, false,
         failure("bad \\\"peer\\\" C:\\\\x next end")},
        {"refused without a message", &game, record, Fake{.accept = 1}, false,
         failure("the game refused the launch record")},
        {"no settled match, with the game's error", &game, record,
         Fake{.valid = 0, .last_error = "the peer left"}, true,
         failure("the game could not settle the match: the peer left")},
        {"settling fails, the error is empty", &game, record, Fake{.take = 0, .last_error = ""}, true,
         failure("the game could not settle the match")},
        {"settling fails, no error operation", &game, record, Fake{.take = 0}, false,
         failure("the game could not settle the match")},
        {"the mods cannot be cleared", &game, record, Fake{.commit = 0}, false,
         failure("the game's mods could not be cleared for the match")},
    };
    for (const Case &c : k_cases) {
        g_fake = c.fake;
        g_seen = {};
        netplay.last_error = c.with_last_error ? last_error : nullptr;
        const Handoff h = run_handoff(c.record, c.descriptor);
        EXPECT_EQ(1, h.result) << c.name;
        EXPECT_EQ(c.status, h.status) << c.name;
        // The last case settles a match and then fails at the mods, so this also shows that
        // settings already taken are not left in the caller's block.
        EXPECT_EQ(0, h.settings.netplay_launch_settings.valid) << c.name << ": nothing is taken";
        EXPECT_EQ(0, g_seen.started) << c.name;
    }
}

TEST(LauncherNetplayHandoff, ASettledMatchIsHandedToTheSettingsBlock)
{
    TempDir dir;
    const NetplayGame with;
    const MirselLauncherCHostDescriptor &game = with.game;

    // The largest record read: exactly 4,194,304 bytes.
    const std::string record = dir.file("match.json");
    write_file(record, std::string(4194304, 'm'));
    // The defaults describe a run that succeeds throughout: accepted with 0, taken and valid with
    // 1, committed with 1.
    g_fake = {};
    g_seen = {};
    const Handoff h = run_handoff(record, &game);
    EXPECT_EQ(0, h.result);
    EXPECT_EQ("{\"ok\":true}\n", h.status);
    EXPECT_EQ(4194304u, g_seen.record_length) << "the whole text reaches the game";
    EXPECT_EQ("/games/disc.cue", g_seen.committed) << "the mods are cleared for the game's disc";
    EXPECT_EQ(1, g_seen.started);
    EXPECT_EQ("/games/disc.cue", h.out_path);
    const MirselLauncherCLaunchSettings &s = h.settings.netplay_launch_settings;
    EXPECT_EQ(1, s.valid);
    EXPECT_EQ(1, s.slot);
    EXPECT_EQ(4242u, s.session);
    EXPECT_STREQ("203.0.113.7:7000", s.peer);
}
