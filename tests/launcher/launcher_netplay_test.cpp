// The netplay pages' rules over a recording fake netplay table: error intake, the advertised addresses,
// the player name prompt, connecting and its status, taking a match, the settings file at first draw, the
// Network Settings modal's actions, the lobby table's texts and pane layout, joining, hosting and automatch;
// then the pages and modals drawn without a window.
#include "launcher/launcher_digest.h"
#include "launcher/launcher_emoji_text.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_network.h"

#include "headless_imgui.h"
#include "launcher/launcher_pages.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the fake table answers; `calls` records every action in order.
struct Fake {
    // A null and an empty code both stand for no error; np_ingest_last_error must then leave the
    // status alone and not call clear_error.
    const char *error = nullptr;
    const char *automatch_text = nullptr;
    std::vector<MirselLauncherCNetplayAddress> addresses;
    bool addresses_forever = false;  // host_address_get keeps answering with the last entry
    const char *local = nullptr;
    int connected = 0, connecting = 0, ready = 0;
    int signin_state = 0;
    const char *signin_name = nullptr;
    // The return value of take_launch_settings and the flag inside the block it fills. They are
    // separate because a match must be refused when either one is 0.
    int take = 1, valid = 1;
    const char *url = "https://lobby.example";
    int relay = 1;
    int commit = 1;
    const char *mod_error = "";
    std::vector<std::string> calls;
};
// The table's entries are lambdas without captures, as C function pointers require, so they reach
// their answers through this global. SetUp replaces it, which also empties the recorded calls.
Fake g;

void note(const std::string &call) { g.calls.push_back(call); }

MirselLauncherCNetplayAddress address(const char *ip, const char *label)
{
    MirselLauncherCNetplayAddress a{};
    std::snprintf(a.address, sizeof a.address, "%s", ip);
    std::snprintf(a.label, sizeof a.label, "%s", label);
    return a;
}

// Operations not assigned here stay null from the braces. Tests add the optional ones they need,
// or set one back to null to check how the pages behave without it.
MirselLauncherCNetplayCallbacks fake_table()
{
    MirselLauncherCNetplayCallbacks t{};
    t.last_error = [](void *) { return g.error; };
    t.clear_error = [](void *) { note("clear_error"); };
    t.automatch_status_text = [](void *) { return g.automatch_text; };
    // Answering 0 ends the enumeration. With addresses_forever an index past the end gives the
    // last entry again with success, so the caller's own limit has to stop it. The empty list is
    // handled first because size() - 1 would wrap around.
    t.host_address_get = [](void *, int i, MirselLauncherCNetplayAddress *out) {
        if (g.addresses.empty())
            return 0;
        if (size_t(i) >= g.addresses.size() && !g.addresses_forever)
            return 0;
        *out = g.addresses[size_t(i) < g.addresses.size() ? size_t(i) : g.addresses.size() - 1];
        return 1;
    };
    // A null local address answers 0, while an empty one answers 1 with an empty text. The second
    // form lets a test offer a provider that reports success but names no address.
    t.local_address = [](void *, char *out, size_t size) {
        if (!g.local)
            return 0;
        std::snprintf(out, size, "%s", g.local);
        return 1;
    };
    t.is_connected = [](void *) { return g.connected; };
    t.is_connecting = [](void *) { return g.connecting; };
    t.connect = [](void *) { note("connect"); };
    t.refresh_lobbies = [](void *) { note("refresh_lobbies"); };
    t.set_player_name = [](void *, const char *name) { note(std::string("set_player_name ") + name); };
    // Recorded as "poll", not under the member's name; launch_started is likewise recorded as
    // "match_launched". Expected call lists have to use the recorded words.
    t.pump = [](void *) { note("poll"); };
    t.match_ready = [](void *) { return g.ready; };
    // The block is filled whatever the return value is. Session 99 is the mark by which
    // ReadyMatchStartsPlay sees whether the block reached the model's settings.
    t.take_launch_settings = [](void *, MirselLauncherCLaunchSettings *out) {
        out->valid = g.valid;
        out->session = 99;
        return g.take;
    };
    t.launch_started = [](void *) { note("match_launched"); };
    t.sign_in_state = [](void *) { return g.signin_state; };
    t.signin_name = [](void *) { return g.signin_name; };
    t.get_lobby_url = [](void *) { return g.url; };
    t.set_lobby_url = [](void *, const char *url) { note(std::string("set_lobby_url ") + url); };
    t.relay_mode = [](void *) { return g.relay; };
    t.set_relay_mode = [](void *, int flag) {
        note("set_relay_mode " + std::to_string(flag));
        return 0;
    };
    return t;
}

class Netplay : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so entries replaced by one test do not
    // reach the next. The model keeps a pointer to this member, which is declared before it and so
    // is destroyed after it.
    MirselLauncherCNetplayCallbacks table = fake_table();
    MirselLauncherCModProvider mods{};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    // Some tests call this again between cases. That resets the recorded answers and the fields
    // set below, but leaves the other model fields and replaced table entries as they are.
    void SetUp() override
    {
        g = Fake{};
        m->netplay = &table;
        m->netplay_available = 1;
        // The text shown before an address has been looked up. np_host_create_ready treats it as
        // no address, so a test that wants to host has to overwrite it.
        std::strcpy(m->np_advertised_ip, "Detecting...");
        m->np_relay_host = 1;
        // Minus one means that no row is chosen, since 0 is the first row of the list.
        m->np_selected_lobby = -1;
    }
    std::string status() const { return m->np_status; }
};

// The folder's name holds the process id, so test processes running side by side do not share it.
// Two live objects in one process would name the same folder, and the first destroyed would remove
// it for both.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("np-pages-" + std::to_string(getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// Codes are compared exactly: "Not_Host" differs from "not_host" and falls through to the general
// "Lobby error: " text. "%s%n" has to come out literally, which holds only while a code is treated
// as data and not as a format string.
TEST_F(Netplay, ErrorCodesBecomeStatusTexts)
{
    struct Case {
        const char *code;
        const char *automatch;
        const char *status;  // null: the status is left alone
        bool cleared;
    } cases[] = {
        {"password_invalid", nullptr, "That password can't be used. Use a shorter one without control characters.",
         true},
        {"not_host", nullptr, "Only the host can start the match.", true},
        {"mod_offer_too_large", nullptr, "Too many mods installed to announce to the lobby. Remove some and try again.",
         true},
        {"cooldown", "Wait 30 s", "Matchmaking: Wait 30 s", true},
        {"cooldown", "", "Matchmaking: Cooldown For Declining", true},
        {"cooldown", nullptr, "Matchmaking: Cooldown For Declining", true},
        {"Not_Host", nullptr, "Lobby error: Not_Host", true},
        {"%s%n", nullptr, "Lobby error: %s%n", true},
        {"", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case &c : cases) {
        // A known text in the status line tells a status that was left alone from one that was
        // emptied; the rows with a null status expect to find "before" again.
        std::strcpy(m->np_status, "before");
        g.calls.clear();
        g.error = c.code;
        g.automatch_text = c.automatch;
        np_ingest_last_error(m.get(), &table);
        EXPECT_EQ(status(), c.status ? c.status : "before") << (c.code ? c.code : "(null)");
        // The fake goes on answering with the same error after clear_error, so the count shows
        // that one intake clears once, and that without an error nothing is cleared.
        EXPECT_EQ(g.calls.size(), c.cleared ? 1u : 0u) << (c.code ? c.code : "(null)");
    }
    // The code alone is 400 characters and the general prefix comes on top. The status must then
    // hold as many characters as fit with one byte left for the terminator.
    std::string longer(400, 'q');
    g.error = longer.c_str();
    np_ingest_last_error(m.get(), &table);
    EXPECT_EQ(status().size(), sizeof m->np_status - 1) << "cut to the status line";

    // clear_error is optional: the error still has to be turned into its text when the table
    // cannot clear it.
    table.clear_error = nullptr;
    g.error = "need_players";
    np_ingest_last_error(m.get(), &table);
    EXPECT_EQ(status(), "Need two players before starting.") << "no clear_error: still shown";
}

// Refused names are reported inside the modal where the name is typed, so the status line keeps
// its text. A refused player name is also emptied, while a refused lobby name reopens the host
// modal with the reason.
TEST_F(Netplay, RejectedNamesReopenTheirModals)
{
    std::strcpy(m->settings.player_name, "Bad Name");
    std::strcpy(m->np_status, "kept");
    g.error = "name_rejected";
    np_ingest_last_error(m.get(), &table);
    EXPECT_STREQ(m->settings.player_name, "");
    EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
    // The prompted mark is set together with the open flag. Without it the later frame would find
    // an empty name and open the modal again right after the player closed it.
    EXPECT_TRUE(m->np_name_modal_open && m->np_name_prompted);
    EXPECT_EQ(status(), "kept");

    g.error = "lobby_name_rejected";
    np_ingest_last_error(m.get(), &table);
    EXPECT_STREQ(m->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(m->np_host_modal_open);

    // The view does not prompt again by itself once the modal was closed without a name.
    g.error = nullptr;
    m->np_name_modal_open = 0;
    np_netplay_frame(m.get());
    EXPECT_FALSE(m->np_name_modal_open);
}

// np_refresh_host_ip collects the candidates, then picks the one to advertise: the preferred
// address if it is still offered, else the first candidate, else the local address, else
// "Unavailable".
TEST_F(Netplay, AdvertisedAddressCandidates)
{
    struct Case {
        const char *what;
        std::vector<MirselLauncherCNetplayAddress> addresses;
        bool forever;
        const char *local;
        const char *preferred;
        // The endless provider gives a1 to a9 and then a9 without end. Collection has to stop
        // after a8, so the count is 8 and a1 is advertised.
        int count;
        const char *advertised;
    } cases[] = {
        {"duplicates and empties dropped",
         {address("10.0.0.2", "LAN"), address("10.0.0.2", "again"), address("", "none"), address("1.2.3.4", "Public")},
         false, nullptr, "", 2, "10.0.0.2"},
        {"the preferred one kept", {address("10.0.0.2", "LAN"), address("1.2.3.4", "Public")}, false, nullptr,
         "1.2.3.4", 2, "1.2.3.4"},
        {"a stale preference gives the first", {address("10.0.0.2", "LAN")}, false, nullptr, "192.168.9.9", 1,
         "10.0.0.2"},
        {"an endless provider stops at eight",
         {address("a1", ""), address("a2", ""), address("a3", ""), address("a4", ""), address("a5", ""),
          address("a6", ""), address("a7", ""), address("a8", ""), address("a9", "")},
         true, nullptr, "", 8, "a1"},
        {"the local fallback", {}, false, "192.168.1.5", "", 1, "192.168.1.5"},
        {"nothing at all", {}, false, "", "", 0, "Unavailable"},
    };
    for (const Case &c : cases) {
        g.addresses = c.addresses;
        g.addresses_forever = c.forever;
        g.local = c.local;
        std::strcpy(m->np_preferred_ip, c.preferred);
        // Both texts are set anew per case, because the refresh writes them and the result of one
        // case would otherwise be the preference of the next.
        std::strcpy(m->np_advertised_ip, "Detecting...");
        np_refresh_host_ip(m.get());
        EXPECT_EQ(m->np_address_count, c.count) << c.what;
        EXPECT_STREQ(m->np_advertised_ip, c.advertised) << c.what;
        if (c.count) {
            EXPECT_STREQ(m->np_preferred_ip, c.advertised) << c.what;
        }
    }
    // local_address supplies an address without a label, so the launcher gives the candidate a
    // label of its own.
    g.local = "192.168.1.5";
    g.addresses.clear();
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_address_candidates[0].label, "Local network");
}

// The signed-in name wins only in state 2 and only when it is not empty. In state 1 the account's
// name is already known to the table, yet the player's own name is still used.
TEST_F(Netplay, EffectiveNameAndTheOnePrompt)
{
    std::strcpy(m->settings.player_name, "Ann");
    struct Case {
        int state;
        const char *signin;
        const char *name;
    } cases[] = {{2, "Account", "Account"}, {2, "", "Ann"}, {2, nullptr, "Ann"}, {1, "Account", "Ann"}};
    for (const Case &c : cases) {
        g.signin_state = c.state;
        g.signin_name = c.signin;
        EXPECT_STREQ(np_effective_name(m.get()), c.name) << c.state;
    }
    // The table stays attached here, so this shows that netplay_available alone is enough to keep
    // the sign-in name out.
    m->netplay_available = 0;
    g.signin_state = 2;
    g.signin_name = "Account";
    EXPECT_STREQ(np_effective_name(m.get()), "Ann") << "netplay off: the player name";
    m->netplay_available = 1;

    // The model is new and has not prompted yet, so the first frame with an empty name opens the
    // modal. The second frame must not, although the name is still empty.
    g.signin_state = 0;
    m->settings.player_name[0] = 0;
    std::strcpy(m->np_name_error, "old");
    np_netplay_frame(m.get());
    EXPECT_TRUE(m->np_name_modal_open && m->np_name_prompted);
    EXPECT_STREQ(m->np_name_error, "") << "opening clears the error";
    m->np_name_modal_open = 0;
    np_netplay_frame(m.get());
    EXPECT_FALSE(m->np_name_modal_open) << "closed without a name: not reopened";
}

// The first frame hands over the name, connects, asks for the list and pumps, in that order. The
// fake's connect changes no state, so the same frame ends neither connected nor connecting and the
// status turns into the failure text.
TEST_F(Netplay, ConnectingAndItsStatus)
{
    std::strcpy(m->settings.player_name, "Ann");
    np_netplay_frame(m.get());
    EXPECT_EQ(g.calls, (std::vector<std::string>{"set_player_name Ann", "connect", "refresh_lobbies", "poll"}));
    EXPECT_TRUE(m->np_list_requested);
    EXPECT_EQ(status(), "Could not reach lobby server.") << "neither connected nor connecting";

    // Only the connecting text is managed by the frame: it is emptied once connected and replaced
    // when the attempt has ended without a connection. Another message, such as the one about two
    // players, stays in both situations.
    struct Case {
        int connected, connecting;
        const char *before, *after;
    } cases[] = {
        {0, 1, "Connecting to lobby server…", "Connecting to lobby server…"},
        {1, 0, "Connecting to lobby server…", ""},
        {0, 0, "Connecting to lobby server…", "Could not reach lobby server."},
        {0, 0, "Need two players before starting.", "Need two players before starting."},
        {1, 0, "Need two players before starting.", "Need two players before starting."},
    };
    for (const Case &c : cases) {
        g.connected = c.connected;
        g.connecting = c.connecting;
        std::strcpy(m->np_status, c.before);
        g.calls.clear();
        np_netplay_frame(m.get());
        EXPECT_EQ(status(), c.after) << c.connected << c.connecting << c.before;
        // np_list_requested was set by the first frame, so later frames only pump, even when the
        // connection is down.
        EXPECT_EQ(g.calls, std::vector<std::string>{"poll"}) << "listed once";
    }

    // With an attempt under way np_connect_and_list leaves out connect, but still hands over the
    // name and asks for the list.
    g.calls.clear();
    g.connecting = 1;
    g.connected = 0;
    m->np_list_requested = 0;
    np_connect_and_list(m.get());
    EXPECT_EQ(g.calls, (std::vector<std::string>{"set_player_name Ann", "refresh_lobbies"})) << "no second connect";
}

// A ready match passes three gates in one frame: the settings are taken, their valid flag is set
// and the mods are committed. Only then does the session reach the settings, exit_request become 1
// and the table hear that the match was launched.
TEST_F(Netplay, ReadyMatchStartsPlay)
{
    static std::string committed;
    mods.commit_netplay = [](void *, const char *path) {
        committed = path ? path : "";
        return g.commit;
    };
    mods.error = [](void *) { return g.mod_error; };
    m->mods = &mods;
    g.ready = 1;
    g.connected = 1;
    // Marking the list as requested keeps the name, connect and refresh calls out of the frames
    // below.
    m->np_list_requested = 1;

    struct Case {
        const char *what;
        int take, valid, commit;
        const char *mod_error;
        const char *status;
        bool started;
    } cases[] = {
        {"take fails", 0, 1, 1, "", "", false},
        {"invalid record", 1, 0, 1, "", "", false},
        {"mods refuse with a reason", 1, 1, 0, "car-paint 2.0 missing", "Cannot start: car-paint 2.0 missing", false},
        {"mods refuse silently", 1, 1, 0, "", "Cannot start: this lobby's mods could not be applied on this machine.",
         false},
        {"started", 1, 1, 1, "", "", true},
    };
    for (const Case &c : cases) {
        g.take = c.take;
        g.valid = c.valid;
        g.commit = c.commit;
        g.mod_error = c.mod_error;
        g.calls.clear();
        // The first two cases expect an empty status: a failed take or an invalid block gives no
        // message. A refusal by the mods gives the provider's reason, or a general sentence when
        // that reason is empty.
        m->np_status[0] = 0;
        m->exit_request = 0;
        // The block is zeroed before each case, so a session of 0 afterwards means that nothing
        // was copied in this case and not that an old value survived.
        std::memset(&m->settings.netplay_launch_settings, 0, sizeof m->settings.netplay_launch_settings);
        np_netplay_frame(m.get());
        EXPECT_EQ(status(), c.status) << c.what;
        EXPECT_EQ(m->exit_request, c.started ? 1 : 0) << c.what;
        EXPECT_EQ(m->settings.netplay_launch_settings.session, c.started ? 99u : 0u) << c.what;
        // back() needs at least one call, which the frame's pump provides. The launch also has to
        // be the last action recorded, after that pump.
        EXPECT_EQ(g.calls.back() == "match_launched", c.started) << c.what;
    }
}

TEST_F(Netplay, SettingsFileReadOnceAtFirstDraw)
{
    TempFolder dir;
    const std::string path = (dir.path / "network settings").string();
    std::ofstream(path) << "lobby_url=wss://mine.example\nrelay=server\npreferred_ip=10.0.0.9\n";
    g.addresses = {address("10.0.0.2", "LAN"), address("10.0.0.9", "Other")};
    // The mark that the file was read belongs to the process and not to the model, so a new model
    // does not clear it. Without this reset the call could return false after another test had
    // loaded the settings.
    np_reset_settings_loaded();
    ASSERT_TRUE(np_load_settings_once(m.get(), path.c_str()));
    EXPECT_EQ(g.calls, (std::vector<std::string>{"set_lobby_url wss://mine.example", "set_relay_mode 0"}));
    EXPECT_STREQ(m->np_advertised_ip, "10.0.0.9") << "the stored address is still offered";
    g.calls.clear();
    // The second call does nothing at all: no setting is handed to the table again, so values
    // changed since then are not overwritten by the file.
    EXPECT_FALSE(np_load_settings_once(m.get(), path.c_str()));
    EXPECT_TRUE(g.calls.empty());

    // A missing file still counts as the one load and returns true. The address lookup runs as
    // well, and with no addresses and no local one it gives "Unavailable".
    np_reset_settings_loaded();
    std::strcpy(m->np_advertised_ip, "Detecting...");
    m->np_preferred_ip[0] = 0;
    g.addresses.clear();
    ASSERT_TRUE(np_load_settings_once(m.get(), (dir.path / "missing").c_str()));
    EXPECT_TRUE(g.calls.empty()) << "no file: nothing handed over";
    EXPECT_STREQ(m->np_advertised_ip, "Unavailable");
}

TEST_F(Netplay, NetworkSettingsSaveAndCancel)
{
    TempFolder dir;
    // The parent folders do not exist yet, so a successful save has to create them. The refused
    // save with an empty URL must leave no file behind.
    const std::string path = (dir.path / "saves/netplay/network settings").string();
    m->np_network_modal_open = 1;
    EXPECT_FALSE(np_network_settings_save(m.get(), path.c_str())) << "empty URL";
    EXPECT_TRUE(m->np_network_modal_open);
    EXPECT_FALSE(fs::exists(path));

    std::strcpy(m->np_lobby_url, "https://other.example");
    m->np_relay_host = 0;
    ASSERT_TRUE(np_network_settings_save(m.get(), path.c_str()));
    EXPECT_FALSE(m->np_network_modal_open);
    EXPECT_TRUE(fs::exists(path));
    // Stops the test before the indexing below could run past the end. More calls may follow, so
    // only the first three are compared: the new values are handed over before connecting.
    ASSERT_GE(g.calls.size(), 3u);
    EXPECT_EQ(g.calls[0], "set_lobby_url https://other.example");
    EXPECT_EQ(g.calls[1], "set_relay_mode 0");
    EXPECT_EQ(g.calls[2], "connect");

    // Cancel takes the values back from the table, not from a copy in the modal: the URL from
    // get_lobby_url and the relay choice from relay_mode, which answers 1 here although the model
    // was set to 0.
    m->np_network_modal_open = 1;
    std::strcpy(m->np_lobby_url, "typed but cancelled");
    m->np_relay_host = 0;
    np_network_settings_cancel(m.get());
    EXPECT_STREQ(m->np_lobby_url, "https://lobby.example");
    EXPECT_EQ(m->np_relay_host, 1);
    EXPECT_FALSE(m->np_network_modal_open);
    // Without an operation to ask for the URL the field is emptied, so the cancelled text does not
    // remain.
    table.get_lobby_url = nullptr;
    np_network_settings_cancel(m.get());
    EXPECT_STREQ(m->np_lobby_url, "");
}

TEST_F(Netplay, OnlineCardAndSavedSignInCheck)
{
    static int offered = 1;
    table.signin_offered = [](void *) { return offered; };
    table.sign_in_start = [](void *) { return 0; };
    // The caller keeps the time at which the check began, with 0 for no check. The first call
    // stores 100.0 and later calls leave it: 105.0 is exactly 5.0 s on and still disabled, 105.01
    // is enabled.
    double since = 0;

    // Checking a saved sign-in: disabled for exactly the first 5.0 s, then it leads to the sign-in view.
    g.signin_state = 1;
    struct Step {
        double now;
        bool enabled;
    } steps[] = {{100.0, false}, {105.0, false}, {105.01, true}};
    for (const Step &s : steps) {
        const NpOnlineCard card = np_online_card(m.get(), s.now, &since);
        EXPECT_TRUE(card.signin && card.checking);
        EXPECT_EQ(card.enabled, s.enabled) << s.now;
        EXPECT_DOUBLE_EQ(since, 100.0);
    }
    // The choice follows the card passed in. A card that is still checking leads to view 9, while
    // the signed-in card below leads to view 3 in mode 2 and starts with the connecting text.
    np_choose_online(m.get(), np_online_card(m.get(), 105.01, &since));
    EXPECT_EQ(m->view, 9);

    g.signin_state = 2;
    NpOnlineCard card = np_online_card(m.get(), 200.0, &since);
    EXPECT_EQ(since, 0.0) << "no check under way";
    np_choose_online(m.get(), card);
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(m->np_mode, 2);
    EXPECT_EQ(status(), "Connecting to lobby server…");

    // When sign-in is not offered, state 1 no longer holds the card back: it is the guest card and
    // enabled at once.
    offered = 0;  // not offered: the guest card, always online
    g.signin_state = 1;
    card = np_online_card(m.get(), 300.0, &since);
    EXPECT_FALSE(card.signin);
    EXPECT_TRUE(card.enabled);
    // Starts from another view, so that arriving at 3 shows the guest card's own move and not the
    // result of the choice above.
    m->view = 8;
    np_choose_online(m.get(), card);
    EXPECT_EQ(m->view, 3);

    m->netplay = nullptr;  // no table: the guest card
    EXPECT_FALSE(np_online_card(m.get(), 300.0, &since).signin);
    // Mode 2 and a leftover status are set first, to show that choosing LAN switches to mode 1 and
    // removes a message that belonged to the online side.
    m->np_mode = 2;
    std::strcpy(m->np_status, "x");
    np_choose_lan(m.get());
    EXPECT_EQ(m->np_mode, 1);
    EXPECT_EQ(status(), "");
}

// The tag for kind 1 comes before the locked tag, and a lobby without a name gets a replacement
// text. The layout part checks both sides of each size limit.
TEST(NetplayLobbyTable, TitlesAndPaneLayout)
{
    struct Title {
        const char *name;
        int kind, locked;
        const char *text;
    } titles[] = {
        {"Ann's Lobby", 0, 0, "Ann's Lobby"},
        {"Ann's Lobby", 0, 1, "Ann's Lobby  [locked]"},
        {"Linked", 1, 0, "Linked  [ZOD-Idir]"},
        {"Linked", 1, 1, "Linked  [ZOD-Idir] [locked]"},
        {"", 0, 0, "Unnamed lobby"},
    };
    for (const Title &t : titles) {
        MirselLauncherCNetplayLobby lobby{};
        std::snprintf(lobby.name, sizeof lobby.name, "%s", t.name);
        lobby.kind = t.kind;
        lobby.locked = t.locked;
        char out[96];
        np_lobby_title(lobby, out, sizeof out);
        EXPECT_STREQ(out, t.text);
    }
    // The name fills its whole array with no terminator, so the title has to stop reading at the
    // array's size. The output is then cut at 95 characters plus the terminator.
    MirselLauncherCNetplayLobby full{};
    std::memset(full.name, 'n', sizeof full.name);  // unterminated from the provider
    char out[96];
    np_lobby_title(full, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 95u);

    // The online panes depend on the operations behind them as well as on the size, so this table
    // offers the player list and the server chat. Mode 1 gets neither pane even at 1200 by 800.
    MirselLauncherCNetplayCallbacks t{};
    t.online_player_count = [](void *) { return 1; };
    t.online_player_get = [](void *, int, MirselLauncherCNetplayPlayer *) { return 1; };
    t.server_chat_send = [](void *, const char *) { return 0; };
    t.server_chat_count = [](void *) { return 0; };
    t.server_chat_get = [](void *, int, MirselLauncherCNetplayChatLine *) { return 0; };
    t.is_connected = [](void *) { return 1; };
    LauncherModel model{};
    model.netplay = &t;
    model.netplay_available = 1;
    struct Layout {
        int mode;
        float w, h;
        bool players, chat;
        // At 880 by 431 both panes just fit: the lobby list keeps a width of 560 and a height of
        // 431 - 230 - 10 - 2 = 189. One unit less in each direction drops both panes, and the list
        // takes the full area.
        float lobby_w, lobby_h;
    } layouts[] = {
        {2, 880, 431, true, true, 560, 431 - 230 - 10 - 2},
        {2, 879, 430, false, false, 879, 430},
        {1, 1200, 800, false, false, 1200, 800},
    };
    for (const Layout &l : layouts) {
        model.np_mode = l.mode;
        const NpPaneLayout got = np_pane_layout(&model, l.w, l.h, 4.0f);
        EXPECT_EQ(got.players, l.players) << l.w;
        EXPECT_EQ(got.chat, l.chat) << l.h;
        EXPECT_FLOAT_EQ(got.lobby_width, l.lobby_w) << l.w;
        EXPECT_FLOAT_EQ(got.lobby_height, l.lobby_h) << l.h;
    }
    // The gap above the chat is the larger of 10 and twice the spacing. Spacing 4 gives 8, so 10
    // is used; spacing 8 gives 16, and the height is 800 - 230 - 16 - 2 = 552.
    model.np_mode = 2;
    EXPECT_FLOAT_EQ(np_pane_layout(&model, 1000, 800, 8.0f).lobby_height, 800 - 230 - 16 - 2) << "spacing wins";
}

// Level 2 removes a player from the list, while level 1 leaves the player visible. The player's
// own row stays even when the account is blocked, and a player without an account id cannot match
// an entry.
TEST(NetplayPlayers, BlockedPlayersHiddenButNeverSelf)
{
    const fs::path dir = fs::temp_directory_path() / ("np-moderation-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The levels are held by the moderation module and not by a model, so the test loads them from
    // a folder of its own before it sets two accounts.
    mirsel_moderation_load(dir.c_str());
    ASSERT_EQ(mirsel_moderation_set("acct-blocked", "Troll", 2), 0);
    ASSERT_EQ(mirsel_moderation_set("acct-ignored", "Noisy", 1), 0);
    struct Case {
        const char *account;
        int self;
        bool listed;
    } cases[] = {{"acct-blocked", 0, false}, {"acct-blocked", 1, true}, {"acct-ignored", 0, true}, {"", 0, true}};
    for (const Case &c : cases) {
        MirselLauncherCNetplayPlayer p{};
        std::snprintf(p.account_id, sizeof p.account_id, "%s", c.account);
        p.is_self = c.self;
        EXPECT_EQ(np_player_listed(p), c.listed) << c.account << c.self;
    }
    fs::remove_all(dir);
}

}  // namespace

namespace {

// A UDP socket held on a port of 0.0.0.0 while it lives.
struct HeldPort {
    int fd = -1;
    // Binding all local addresses makes the port taken for the launcher's own check, whichever
    // local address that uses. If the bind fails, fd goes back to -1, so the test can tell that
    // the port is not held.
    explicit HeldPort(int port)
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(uint16_t(port));
        if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            close(fd);
            fd = -1;
        }
    }
    ~HeldPort()
    {
        if (fd >= 0)
            close(fd);
    }
};

// What the joining, hosting and matchmaking members answer and were given.
struct Lobbies {
    std::vector<MirselLauncherCNetplayLobby> rows;
    // For join, create and automatch 0 is success. set_max is what set_max_players answers, and a
    // state other than 0 means that the player is already in the queue.
    int join = 0, create = 0, refused = 0, set_max = -1, automatch = 0, queues = 0, state = 0;
    std::string joined_id, joined_password, joined_bind, created_endpoint, created_name, queue;
    int created_count = 0;
    // Starts at -1, a value that neither a LAN nor an online lobby passes, so a create call that
    // did not happen cannot be taken for an online one.
    int created_lan = -1;
    std::vector<std::string> settings;
};
Lobbies L;

MirselLauncherCNetplayLobby lobby_row(const char *id, int locked, int max_players)
{
    MirselLauncherCNetplayLobby l{};
    std::snprintf(l.id, sizeof l.id, "%s", id);
    l.locked = locked;
    l.max_players = max_players;
    return l;
}

class NetplayJoinHost : public Netplay {
protected:
    // The base runs first: it resets the shared answers and connects the model with the table.
    // Only then are the joining and hosting entries added to that same table.
    void SetUp() override
    {
        Netplay::SetUp();
        L = Lobbies{};
        // The model's room size. It stands in when a lobby names no maximum and limits the number
        // of players a host can ask for.
        m->player_count = 4;
        std::strcpy(m->np_host_port, "7777");
        std::strcpy(m->np_direct_ip, "127.0.0.1");
        std::strcpy(m->np_direct_port, "7777");
        m->np_rollback = 1;
        m->np_input_delay = 6;
        m->np_prediction = 10;
        m->np_max_players_choice = 2;
        table.lobby_count = [](void *) { return int(L.rows.size()); };
        // A row outside the list answers 0. This is what makes a selection that outlived its row
        // come out as "no longer available".
        table.lobby_join_info = [](void *, int i, MirselLauncherCNetplayLobby *out) {
            if (i < 0 || size_t(i) >= L.rows.size())
                return 0;
            *out = L.rows[size_t(i)];
            return 1;
        };
        // The three texts are copied into strings, so the checks can read them after the caller's
        // buffers are gone.
        table.join = [](void *, const char *id, const char *password, const char *bind) {
            L.joined_id = id;
            L.joined_password = password;
            L.joined_bind = bind;
            return L.join;
        };
        table.create_lobby = [](void *, const char *name, const char *endpoint, const char *, const MirselLauncherCSettings *,
                                uint8_t lan, int32_t count) {
            L.created_name = name;
            L.created_endpoint = endpoint;
            L.created_lan = lan;
            L.created_count = count;
            return L.create;
        };
        table.name_refused = [](void *, const char *) { return L.refused; };
        table.set_max_players = [](void *, int) { return L.set_max; };
        table.set_rollback = [](void *, int f) { L.settings.push_back("rollback " + std::to_string(f)); };
        table.set_prediction_frames = [](void *, int f) { L.settings.push_back("prediction " + std::to_string(f)); };
        table.set_input_delay = [](void *, int f) { L.settings.push_back("delay " + std::to_string(f)); };
        table.automatch_join = [](void *, const char *id) {
            L.queue = id;
            return L.automatch;
        };
        table.automatch_queue_count = [](void *) { return L.queues; };
        table.automatch_state = [](void *) { return L.state; };
        table.automatch_leave = [](void *) { note("automatch_leave"); };
    }
};

}  // namespace

// The whole text has to be a number from 1 to 65535. Leading spaces, signs and trailing letters
// are refused, and the text of twenty nines, too large for a 64-bit number, must be refused and
// not wrap into the range.
TEST(NetplayPorts, PortTextsThatEnableJoinAndCreate)
{
    struct Case {
        const char *text;
        bool ok;
    } cases[] = {{"7777", true}, {"65535", true}, {"1", true}, {"0", false}, {"65536", false}, {"77a7", false},
                 {"", false},    {" 7777", false}, {"-1", false}, {"99999999999999999999", false}};
    for (const Case &c : cases)
        EXPECT_EQ(np_port_text_valid(c.text), c.ok) << c.text;
}

// Having no selection (-1) and having a selection that points past the list (row 3 of an empty
// list) are different mistakes with different messages.
TEST_F(NetplayJoinHost, JoiningRowsAndAddresses)
{
    m->np_selected_lobby = -1;
    np_join_selected(m.get());
    EXPECT_EQ(status(), "Select a lobby from the server list.");
    m->np_selected_lobby = 3;
    np_join_selected(m.get());
    EXPECT_EQ(status(), "Selected lobby is no longer available.");

    // The first row is locked and seats four. The second is a LAN row, whose id carries the host's
    // address after "lan:", and its maximum of 0 means that the size is not given.
    L.rows = {lobby_row("abc123", 1, 4), lobby_row("lan:10.0.0.2:7777", 0, 0)};
    m->np_selected_lobby = 0;
    std::strcpy(m->np_join_password, "stale");
    // Without a password argument a locked row does not reach the table's join: the prompt opens
    // and the password left from an earlier try is emptied.
    np_join_selected(m.get());
    EXPECT_TRUE(m->np_password_prompt_open) << "a locked lobby asks for its password";
    EXPECT_STREQ(m->np_join_password, "");
    EXPECT_TRUE(L.joined_id.empty());
    // With the password given, the same function goes on to join. An answer of -2 means a wrong
    // password and becomes a text of its own.
    L.join = -2;  // the password prompt's retry
    EXPECT_FALSE(np_join_selected(m.get(), "guess"));
    EXPECT_EQ(L.joined_password, "guess");
    EXPECT_EQ(status(), "Incorrect password.");
    L.join = 0;
    EXPECT_TRUE(np_join_selected(m.get(), "right"));
    EXPECT_FALSE(m->np_direct_lobby) << "an online lobby";
    EXPECT_EQ(m->np_room_max_players, 4);

    // A LAN row is joined by its id with an empty password. The model then marks the room as
    // direct and remembers the address without its "lan:" prefix.
    m->np_selected_lobby = 1;
    np_join_selected(m.get());
    EXPECT_EQ(L.joined_id, "lan:10.0.0.2:7777");
    EXPECT_EQ(L.joined_password, "");
    EXPECT_EQ(L.joined_bind.rfind("0.0.0.0:", 0), 0u) << L.joined_bind;
    // The joiner binds a port of its own above the configured host port, so a host and a joiner
    // can share one machine. With host port 7777 the accepted range is the 32 ports from 7778 to
    // 7809.
    const int bind_port = launcher_endpoint_port(L.joined_bind.c_str());
    EXPECT_TRUE(bind_port >= 7778 && bind_port <= 7809) << bind_port;
    EXPECT_TRUE(m->np_direct_lobby);
    EXPECT_STREQ(m->np_direct_address, "10.0.0.2:7777");
    EXPECT_EQ(m->np_room_max_players, 4) << "max_players 0: the model's room size";

    struct Case {
        int result;
        const char *status;
    } direct[] = {
        {-2, "Incorrect password."},
        {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
             "firewall allows the game port."},
        {-9, "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    m->np_direct_modal_open = 1;
    std::strcpy(m->np_direct_ip, "192.168.1.9");
    std::strcpy(m->np_direct_port, "7790");
    std::strcpy(m->np_join_password, "pw");
    // A failed direct join leaves the modal open, so that the address or the password can be
    // corrected. Codes other than -2 and -3, here -9, share one general text.
    for (const Case &c : direct) {
        L.join = c.result;
        EXPECT_FALSE(np_join_direct(m.get()));
        EXPECT_EQ(status(), c.status);
        EXPECT_TRUE(m->np_direct_modal_open);
    }
    EXPECT_EQ(L.joined_id, "lan:192.168.1.9:7790");
    EXPECT_EQ(L.joined_password, "pw");
    L.join = 0;
    EXPECT_TRUE(np_join_direct(m.get()));
    EXPECT_FALSE(m->np_direct_modal_open);
    EXPECT_STREQ(m->np_direct_address, "192.168.1.9:7790");
    EXPECT_EQ(status(), "");

    // The button needs both a port in range and an address: 65536 fails, 65535 passes, and an
    // empty address fails again with the good port still in place.
    std::strcpy(m->np_direct_port, "65536");
    EXPECT_FALSE(np_join_direct_ready(m.get()));
    std::strcpy(m->np_direct_port, "65535");
    EXPECT_TRUE(np_join_direct_ready(m.get()));
    m->np_direct_ip[0] = 0;
    EXPECT_FALSE(np_join_direct_ready(m.get()));
}

TEST_F(NetplayJoinHost, CreateLobbyRefusalsAndMovedPort)
{
    // A port pair on this machine: the first held, the next one free.
    int port = -1;
    // Looks at pairs from 41000 upwards until both ports are free. The second must be free as
    // well, because the online host is expected to move to exactly that one.
    for (int p = 41000; p < 41400 && port < 0; p += 2)
        if (launcher_udp_port_available(unsigned(p)) && launcher_udp_port_available(unsigned(p + 1)))
            port = p;
    ASSERT_GT(port, 0);
    HeldPort held(port);
    ASSERT_GE(held.fd, 0);

    TempFolder dir;
    const fs::path old = fs::current_path();
    // A successful create writes the network settings to a path relative to the working folder.
    // The test therefore moves into its temporary folder and goes back before that folder is
    // removed.
    fs::current_path(dir.path);
    std::strcpy(m->np_lobby_name, "Ann's Lobby");
    std::strcpy(m->np_advertised_ip, "10.0.0.2");
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "%d", port);

    // Hosting needs a real address: the two placeholder texts and an empty address are all
    // refused, as are port 0 and a port with a letter in it.
    struct Ready {
        const char *address, *port;
        bool ready;
    } ready[] = {{"10.0.0.2", "7777", true},        {"Detecting...", "7777", false}, {"Unavailable", "7777", false},
                 {"", "7777", false},               {"10.0.0.2", "0", false},        {"10.0.0.2", "7a", false}};
    for (const Ready &r : ready) {
        // Names the base's SetUp on purpose: it resets the shared answers and the common model
        // fields, but leaves the hosting entries and the lobby name set above in place.
        Netplay::SetUp();
        std::strcpy(m->np_advertised_ip, r.address);
        std::strcpy(m->np_host_port, r.port);
        EXPECT_EQ(np_host_create_ready(m.get()), r.ready) << r.address << " " << r.port;
    }
    // The loop ended with the address and port of its last case, so the held port has to be put
    // back for the attempts below.
    std::strcpy(m->np_advertised_ip, "10.0.0.2");
    std::snprintf(m->np_host_port, sizeof m->np_host_port, "%d", port);
    m->np_host_modal_open = 1;
    char why[160] = "";

    // The name is checked before anything is created: the endpoint stays empty, and the reason
    // goes to the lobby name's own error line.
    L.refused = 1;
    EXPECT_FALSE(np_host_create(m.get(), why, sizeof why));
    EXPECT_STREQ(m->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
    EXPECT_TRUE(L.created_endpoint.empty());
    L.refused = 0;

    // For a LAN lobby the port in use ends the attempt with a message naming it, and create_lobby
    // is not reached.
    m->np_lan_only = 1;  // a LAN host keeps its port
    EXPECT_FALSE(np_host_create(m.get(), why, sizeof why));
    EXPECT_EQ(std::string(why), "Port " + std::to_string(port) +
                                    " is already in use. Choose a different port for this LAN lobby.");
    EXPECT_TRUE(L.created_endpoint.empty());

    m->np_lan_only = 0;  // an online host moves to the next free port and remembers it
    // Twelve is more than the room's four seats, so the count handed to create_lobby has to be cut
    // to 4.
    m->np_max_players_choice = 12;
    L.create = -7;
    EXPECT_FALSE(np_host_create(m.get(), why, sizeof why));
    EXPECT_STREQ(why, "Could not create lobby.");
    L.create = 0;
    // The failed attempt may have sent settings already, so the list is emptied to compare those
    // of the successful one alone.
    L.settings.clear();
    g.connected = 1;
    EXPECT_TRUE(np_host_create(m.get(), why, sizeof why));
    EXPECT_EQ(L.created_endpoint, "10.0.0.2:" + std::to_string(port + 1));
    EXPECT_EQ(std::string(m->np_host_port), std::to_string(port + 1));
    EXPECT_EQ(L.created_name, "Ann's Lobby");
    EXPECT_EQ(L.created_count, 4) << "clamped to the room";
    EXPECT_EQ(L.created_lan, 0);
    EXPECT_EQ(L.settings, (std::vector<std::string>{"rollback 1", "prediction 10", "delay 6"}));
    EXPECT_FALSE(m->np_host_modal_open);
    EXPECT_FALSE(m->np_direct_lobby) << "connected online host";
    EXPECT_STREQ(why, "");
    EXPECT_TRUE(fs::exists("saves/netplay/network settings"));
    fs::current_path(old);
}

// The choice is first brought into the room's range: 6 of 4 becomes 4, 8 of 2 becomes 2, and 1 of
// 8 becomes 2. The control is disabled when the room seats just two, or when the lobby type is
// shown.
TEST_F(NetplayJoinHost, MaxPlayersAndLobbyKind)
{
    struct Case {
        int players;  // the model's room size
        int choice, set_max;
        bool type_shown;
        int kept;
        bool disabled;
        int rollback;
    } cases[] = {
        {4, 6, -1, false, 4, false, 1}, {4, 3, 0, false, 3, false, 0}, {4, 3, 5, false, 3, false, 1},
        {2, 8, -1, false, 2, true, 1},  {8, 1, -1, true, 2, true, 1},
    };
    for (const Case &c : cases) {
        m->player_count = c.players;
        m->np_max_players_choice = c.choice;
        m->np_rollback = 1;
        const NpHostPlayers p = np_host_players(m.get(), c.type_shown);
        EXPECT_EQ(m->np_max_players_choice, c.kept) << c.players << "/" << c.choice;
        EXPECT_EQ(p.disabled, c.disabled) << c.players << "/" << c.choice;
        // The answer of set_max_players carries the rollback setting back: 0 switches it off, 5 is
        // stored as 1, and with -1 it stays at 1.
        L.set_max = c.set_max;
        np_host_pick_players(m.get(), c.kept);
        EXPECT_EQ(m->np_rollback, c.rollback) << c.set_max;
    }
    m->player_count = 8;
    // Changing the kind sets the number of players outright: 4 for kind 1 and 2 for kind 0,
    // whatever was chosen before.
    np_host_set_kind(m.get(), 1);
    EXPECT_EQ(m->np_max_players_choice, 4);
    np_host_set_kind(m.get(), 0);
    EXPECT_EQ(m->np_max_players_choice, 2);
}

// Opening the host modal in mode 1 prepares a LAN lobby: it is marked LAN only, named after the
// player, and an old password is emptied. A missing player name or unavailable netplay stops it
// before the modal opens.
TEST_F(NetplayJoinHost, HostOpenerAndAutomatch)
{
    std::strcpy(m->settings.player_name, "Ann");
    m->np_mode = 1;
    std::strcpy(m->np_host_password, "old");
    np_open_host_modal(m.get());
    EXPECT_TRUE(m->np_host_modal_open && m->np_lan_only);
    EXPECT_STREQ(m->np_lobby_name, "Ann's Lobby");
    EXPECT_STREQ(m->np_host_password, "");
    EXPECT_TRUE(std::find(g.calls.begin(), g.calls.end(), "connect") == g.calls.end()) << "LAN: no lobby server";

    m->np_host_modal_open = 0;
    m->settings.player_name[0] = 0;
    np_open_host_modal(m.get());
    EXPECT_FALSE(m->np_host_modal_open);
    EXPECT_TRUE(m->np_name_modal_open) << "no name: the player modal first";

    m->netplay_available = 0;
    np_open_host_modal(m.get());
    EXPECT_EQ(status(), "Mount the supported .cue dump before hosting.");
    m->netplay_available = 1;

    struct Case {
        int state, queues, result;
        const char *why;
        const char *queue;  // null: not joined
        bool modal;
        const char *status;
    } cases[] = {
        {0, 1, 0, nullptr, "", false, ""},
        {0, 0, 0, nullptr, "", false, ""},
        {0, 3, 0, nullptr, nullptr, true, "x"},
        {0, 1, 1, "Cooldown 20 s", "", false, "Cooldown 20 s"},
        {0, 1, 1, "", "", false, "Could not join the automatch queue."},
        {1, 3, 0, nullptr, nullptr, false, "x"},
    };
    // With none or one queue the button joins at once with an empty id, and with three it opens
    // the modal to choose from. In state 1 it leaves the queue instead, and the number of queues
    // does not matter.
    for (const Case &c : cases) {
        L.state = c.state;
        L.queues = c.queues;
        L.automatch = c.result;
        // A direct join passes an empty id, so the mark for no join at all has to be something
        // other than an empty string.
        L.queue = "(none)";
        g.automatch_text = c.why;
        g.calls.clear();
        m->np_automatch_modal_open = 0;
        std::strcpy(m->np_status, "x");
        np_automatch_button(m.get());
        EXPECT_EQ(L.queue, c.queue ? c.queue : "(none)") << c.state << c.queues;
        EXPECT_EQ(m->np_automatch_modal_open, c.modal) << c.state << c.queues;
        EXPECT_EQ(status(), c.status) << c.state << c.queues;
        EXPECT_EQ(g.calls.size(), c.state == 1 ? 1u : 0u) << "queued: the button leaves";
    }
}

namespace {

// The windows drawn (active) in the last frame whose names hold `part`.
int active_windows(const char *part)
{
    int n = 0;
    for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
        n += w->Active && std::strstr(w->Name, part) ? 1 : 0;
    return n;
}

}  // namespace

// Every netplay page and modal drawn without a window over the fake table, all open at once, so their
// widget stacks stay balanced and the open flags show their popups.
TEST_F(NetplayJoinHost, PagesAndModalsDrawOverTheTable)
{
    // Slot 1 counts requests for scope 1 and slot 2 those for other scopes; slot 0 is unused. The
    // array is static because the table's lambdas cannot capture.
    static int scopes[3];
    table.set_lobby_scope = [](void *, int scope) { ++scopes[scope == 1 ? 1 : 2]; };
    table.online_player_count = [](void *) { return 2; };
    table.online_player_get = [](void *, int i, MirselLauncherCNetplayPlayer *p) {
        std::snprintf(p->name, sizeof p->name, "%s", i ? "Bob" : "Ann");
        p->is_self = i == 0;
        p->in_lobby = i;
        return 1;
    };
    // Together with the offer below, this state makes the "Match found" popup appear. No open flag
    // is set for it, unlike for the other modals.
    table.automatch_state = [](void *) { return 2; };
    table.automatch_offer_get = [](void *, MirselLauncherCNetplayOffer *o) {
        std::snprintf(o->name, sizeof o->name, "Bob");
        o->seconds_left = 5;
        return 1;
    };
    table.lobby_kind_supported = [](void *) { return 1; };
    table.lobby_kind = [](void *) { return 1; };
    L.rows = {lobby_row("abc", 1, 4), lobby_row("lan:10.0.0.2:7777", 0, 2)};
    g.addresses = {address("10.0.0.2", "LAN"), address("1.2.3.4", "Public")};
    std::strcpy(m->settings.player_name, "Ann");
    m->identity_offered = 1;
    m->identity_text = "Shown to other players.";
    np_refresh_host_ip(m.get());

    TempFolder dir;  // the settings file is looked for in the working folder
    const fs::path old = fs::current_path();
    fs::current_path(dir.path);
    HeadlessImGui ui(1280, 720);
    // Both modes are drawn with the same model, so the second pass also shows that nothing from
    // the first gets in its way. The pane of online players belongs to mode 2 only.
    for (int mode : {1, 2}) {
        m->np_mode = mode;
        m->np_host_modal_open = m->np_direct_modal_open = m->np_automatch_modal_open = m->np_network_modal_open = 1;
        // Popups and windows that size themselves can need a frame for measuring before they are
        // shown, so the state is checked after several frames instead of one.
        for (int frame = 0; frame < 3; ++frame)
            ui.frame([&] {
                draw_netplay_mode_page(m.get(), ui.theme);
                draw_netplay(m.get(), ui.theme);
                draw_netplay_footer(m.get(), ui.theme);
                panel_identity_draw(m.get(), ui.theme);
                draw_netplay_modals(m.get(), ui.theme);
            });
        EXPECT_EQ(active_windows("netplay_lobbies"), 1) << mode;
        EXPECT_EQ(active_windows("netplay_online"), mode == 2 ? 1 : 0) << mode;
        // These two are opened after the pages were drawn and get frames in which only the modals
        // are drawn, so the popups do not depend on the page beneath them.
        m->np_name_modal_open = m->np_report_open = 1;
        for (int frame = 0; frame < 2; ++frame)
            ui.frame([&] { draw_netplay_modals(m.get(), ui.theme); });
        for (const char *popup : {"Network Settings", "Host Lobby", "Join Direct", "Automatch", "Match found",
                                  "Player Name", "Report Message"})
            EXPECT_EQ(active_windows(popup), 1) << popup << " " << mode;
    }
    EXPECT_GT(scopes[1], 0);
    EXPECT_GT(scopes[2], 0);
    // SetUp chose 2 players. Drawing the host modal with a table that reports kind 1 has to raise
    // that to 4, without a click.
    EXPECT_EQ(m->np_max_players_choice, 4) << "the linked lobby type seats four";
    fs::current_path(old);
}

// Ignore switches between 0 and 1 but leaves a blocked player at 2, so it cannot weaken a block.
// Block goes from 0 or 1 to 2, and from 2 back to 0 and not to the earlier ignore.
TEST(NetplayPlayerMenu, IgnoreAndBlockSteps)
{
    const fs::path dir = fs::temp_directory_path() / ("np-menu-" + std::to_string(getpid()));
    fs::create_directories(dir);
    mirsel_moderation_load(dir.c_str());
    struct Case {
        int before;
        bool block;  // the Block item, else Ignore
        int after;
    } cases[] = {{0, false, 1}, {1, false, 0}, {2, false, 2}, {0, true, 2}, {1, true, 2}, {2, true, 0}};
    for (const Case &c : cases) {
        mirsel_moderation_set("acct", "Bob", c.before);
        (c.block ? np_toggle_block : np_toggle_ignore)("acct", "Bob\r\n[blocked]");
        EXPECT_EQ(mirsel_moderation_level("acct"), c.after) << c.before << (c.block ? " block" : " ignore");
    }
    // The level is stored with the name in an ini file, where a line starting with a bracket opens
    // a section. Line breaks and the control byte in a name therefore must not reach the file.
    mirsel_moderation_set("acct", "Bob\r\n[other]\x01", 2);
    std::ifstream in(dir / "moderation.ini");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("\n[other]"), std::string::npos) << "a name cannot start a section: " << text;
    EXPECT_EQ(text.find('\x01'), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(Netplay, ReportMessage)
{
    static std::vector<std::string> sent;
    static int result = 0;
    table.report_messages = [](void *, const char *const *ids, int count, const char *reason, const char *note) {
        // Keeps the count, the first id, the reason and the note in this order; the checks below
        // compare the whole list and later its third entry, the reason.
        sent = {std::to_string(count), ids[0], reason, note};
        return result;
    };
    // The id has 46 characters and is cut to 39, and the empty player name is replaced by "Player"
    // so that the modal has something to show.
    np_report_start(m.get(), "msg-41-with-a-very-long-identifier-that-is-cut", "");
    EXPECT_TRUE(m->np_report_open);
    EXPECT_STREQ(m->np_report_player, "Player");
    EXPECT_EQ(std::strlen(m->np_report_message_id), 39u);
    // An index outside the list of reasons must not be used to look one up: 9 is sent as
    // "harassment", while 6, set further down, is sent as "other".
    m->np_report_reason = 9;  // left over from earlier state
    std::strcpy(m->np_report_note, "spam links");
    // A nonzero answer is a failure. The modal stays open with its own error text, so the note the
    // player typed is not lost.
    result = 3;
    EXPECT_FALSE(np_report_send(m.get()));
    EXPECT_STREQ(m->np_report_error, "Could not send the report. Are you still connected?");
    EXPECT_TRUE(m->np_report_open);
    EXPECT_EQ(sent, (std::vector<std::string>{"1", m->np_report_message_id, "harassment", "spam links"}));
    result = 0;
    m->np_report_reason = 6;
    EXPECT_TRUE(np_report_send(m.get()));
    EXPECT_EQ(sent[2], "other");
    EXPECT_FALSE(m->np_report_open);
    EXPECT_EQ(status(), "Report sent to the moderation queue.");

    // Sending needs both a message id and the operation in the table. Each is taken away in turn,
    // with the id restored before the operation is removed.
    m->np_report_message_id[0] = 0;
    EXPECT_FALSE(np_report_can_send(m.get()));
    table.report_messages = nullptr;
    std::strcpy(m->np_report_message_id, "m");
    EXPECT_FALSE(np_report_can_send(m.get()));
}

// The lobby name follows a new player name only while it is empty or still the default made from
// the old name: "Ann's Lobby" becomes "Bea's Lobby", but "Friday Night" is the player's own and
// stays.
TEST_F(Netplay, PlayerNameModalSaveAndCancel)
{
    struct Case {
        const char *what;
        bool table;
        const char *old_name, *lobby, *typed;
        const char *name_after, *lobby_after;
    } cases[] = {
        {"default lobby follows", false, "Ann", "Ann's Lobby", "Bea", "Bea", "Bea's Lobby"},
        {"empty lobby proposed", false, "Ann", "", "Bea", "Bea", "Bea's Lobby"},
        {"custom lobby kept", false, "Ann", "Friday Night", "Bea", "Bea", "Friday Night"},
        {"with a table too", true, "Ann", "Ann's Lobby", "Bea", "Bea", "Bea's Lobby"},
    };
    for (const Case &c : cases) {
        // Resets the shared answers, so the calls compared at the end of the case are those of
        // this save alone.
        SetUp();
        // The table is attached either way. With netplay unavailable the name is saved locally and
        // set_player_name must not be called.
        m->netplay_available = c.table ? 1 : 0;
        std::strcpy(m->settings.player_name, c.old_name);
        std::strcpy(m->np_lobby_name, c.lobby);
        std::strcpy(m->np_name_edit, c.typed);
        m->np_name_modal_open = 1;
        EXPECT_TRUE(np_name_save(m.get(), false)) << c.what;
        EXPECT_STREQ(m->settings.player_name, c.name_after) << c.what;
        EXPECT_STREQ(m->np_lobby_name, c.lobby_after) << c.what;
        EXPECT_FALSE(m->np_name_modal_open) << c.what;
        EXPECT_EQ(g.calls, c.table ? std::vector<std::string>{"set_player_name Bea"} : std::vector<std::string>{})
            << c.what;
    }

    // Both checks answer nonzero for a refusal. name_refused is asked about the name in general,
    // while set_display_name is used when the second argument of np_name_save is true and the
    // account's name is being changed.
    static int refused = 1, display_refused = 0;
    table.name_refused = [](void *, const char *) { return refused; };
    table.set_display_name = [](void *, const char *) { return display_refused; };
    std::strcpy(m->np_name_edit, "Rude");
    m->np_name_modal_open = 1;
    EXPECT_FALSE(np_name_save(m.get(), false));
    EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
    EXPECT_TRUE(m->np_name_modal_open);
    refused = 0;
    display_refused = 1;
    EXPECT_FALSE(np_name_save(m.get(), true)) << "refused for the account";
    display_refused = 0;
    g.calls.clear();
    // The account takes the new name and the table is told of it, but the locally stored player
    // name remains "Bea" from the last case of the loop.
    EXPECT_TRUE(np_name_save(m.get(), true));
    EXPECT_EQ(g.calls, std::vector<std::string>{"set_player_name Rude"});
    EXPECT_STREQ(m->settings.player_name, "Bea") << "the account's name, not the local one";

    // Closing the modal without a name leaves the netplay view, as it cannot be used then. The
    // prompted mark is taken back too, so the next visit asks again.
    m->view = 3;
    m->settings.player_name[0] = 0;
    m->np_name_prompted = 1;
    m->np_name_modal_open = 1;
    np_name_cancel(m.get());
    EXPECT_EQ(m->view, 0) << "no name: back to the dashboard";
    EXPECT_FALSE(m->np_name_prompted || m->np_name_modal_open);
    // With a stored name, cancelling only restores the edit field and the view stays where it is.
    m->view = 3;
    std::strcpy(m->settings.player_name, "Ann");
    std::strcpy(m->np_name_edit, "half typed");
    np_name_cancel(m.get());
    EXPECT_EQ(m->view, 3);
    EXPECT_STREQ(m->np_name_edit, "Ann");
}

// A nonzero start is a failure. The table's reason is shown when there is one and a general
// sentence when it is null; a start that succeeds removes the old error.
TEST_F(Netplay, SignInStartFailure)
{
    static int started = 1;
    static const char *why = nullptr;
    table.sign_in_start = [](void *) { return started; };
    table.sign_in_error = [](void *) { return why; };
    np_begin_signin(m.get());
    EXPECT_STREQ(m->np_name_error, "Could not start the sign-in.");
    why = "browser missing";
    np_begin_signin(m.get());
    EXPECT_STREQ(m->np_name_error, "browser missing");
    started = 0;
    np_begin_signin(m.get());
    EXPECT_STREQ(m->np_name_error, "");
}

namespace {

// Fields not given here are zero, so a seat is not the host, not the local player and not ready
// with its mods unless a test says otherwise.
MirselLauncherCNetplaySeat seat(int slot, const char *name, int spectator = 0)
{
    MirselLauncherCNetplaySeat s{};
    s.slot = slot;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    s.spectator = spectator;
    return s;
}

// The lobby the fake table reports.
struct Room {
    std::vector<MirselLauncherCNetplaySeat> seats;
    // A kind of -1 is the answer that leaves the lobby's type open; whether the type counts as
    // linked then depends on kind_supported. A base of 0 means that there are no spectator slots.
    int room_size = 0, spectators = 0, base = 0, kind = -1, kind_supported = 0, host = 0;
    int move = 0, swap = 0, host_move = 0, can_spectate = 0;
    std::vector<std::string> calls;
};
Room R;

class Lobby : public Netplay {
protected:
    void SetUp() override
    {
        Netplay::SetUp();
        R = Room{};
        table.lobby_is_host = [](void *) { return R.host; };
        table.room_size = [](void *) { return R.room_size; };
        // Derived from the number of spectator slots, so a test switches spectators on by setting
        // that one number.
        table.spectators_supported = [](void *) { return R.spectators > 0 ? 1 : 0; };
        table.spectator_slot_count = [](void *) { return R.spectators; };
        table.spectator_slot_base = [](void *, int, int) { return R.base; };
        table.seat_count = [](void *) { return int(R.seats.size()); };
        // The index is used without a check, so the caller has to stay below seat_count.
        table.seat_get = [](void *, int i, MirselLauncherCNetplaySeat *out) {
            *out = R.seats[size_t(i)];
            return 1;
        };
        table.lobby_kind = [](void *) { return R.kind; };
        table.lobby_kind_supported = [](void *) { return R.kind_supported; };
        table.move_self = [](void *, int slot) {
            R.calls.push_back("move_self " + std::to_string(slot));
            return R.move;
        };
        table.request_swap = [](void *, int slot) {
            R.calls.push_back("request_swap " + std::to_string(slot));
            return R.swap;
        };
        table.host_move_seat = [](void *, int from, int to) {
            R.calls.push_back("host_move_seat " + std::to_string(from) + " " + std::to_string(to));
            return R.host_move;
        };
        table.host_can_spectate = [](void *) { return R.can_spectate; };
    }
};

}  // namespace

// A reported size above 1 is used, capped at 8. Otherwise the stored size counts, a stored 0 falls
// back to the model's player count, and a stored 9 is out of range and gives 2.
TEST_F(Lobby, SnapshotSeatsAndRoomSize)
{
    struct Case {
        const char *what;
        int room_size, stored, players;  // players: the model's room size for a stored 0
        int seats;
    } cases[] = {
        {"the room's size", 4, 6, 2, 4},   {"capped at eight", 12, 6, 2, 8}, {"size 1: the stored one", 1, 6, 2, 6},
        {"stored 0: the model", 1, 0, 3, 3}, {"stored 9: two", 0, 9, 2, 2},
    };
    for (const Case &c : cases) {
        R.room_size = c.room_size;
        m->np_room_max_players = c.stored;
        m->player_count = c.players;
        LobbySnapshot s;
        np_lobby_snapshot(m.get(), &table, &s);
        EXPECT_EQ(s.player_seats, c.seats) << c.what;
    }

    R.room_size = 4;
    R.spectators = 6;
    // A spectator's row is the slot less this base: slot 9 lands in row 1, while slot 7 would give
    // a negative row and is dropped. The player in slot 9 lies beyond the four seats and is not
    // counted as seated.
    R.base = 8;
    MirselLauncherCNetplaySeat host = seat(0, "Ann");
    host.is_host = 1;
    MirselLauncherCNetplaySeat ready = seat(2, "Cy");
    ready.mods_ready = 1;
    R.seats = {host, seat(1, "Bob"), ready, seat(3, "Dee"), seat(9, "Nine"), seat(7, "Early watcher", 1),
               seat(9, "Watcher", 1), seat(5, "")};
    LobbySnapshot s;
    np_lobby_snapshot(m.get(), &table, &s);
    EXPECT_EQ(s.spectator_seats, 4) << "capped at four";
    EXPECT_EQ(s.seated, 4);
    EXPECT_FALSE(s.player_taken[5]) << "an empty name is an empty seat";
    EXPECT_TRUE(s.spectator_taken[1]);
    EXPECT_STREQ(s.spectators[1].name, "Watcher");
    EXPECT_FALSE(s.spectator_taken[0]) << "a spectator before the base is dropped";
    // Ann is not ready with her mods either, but as the host she is not counted as missing them.
    // Cy is marked ready, which leaves Bob and Dee.
    EXPECT_EQ(s.missing_mods, 2);
    EXPECT_STREQ(s.missing_mods_names, "Bob, Dee");
    EXPECT_EQ(m->np_room_max_players, 4);

    // The same snapshot object is filled again, so values of the earlier call, such as the four
    // spectator seats, have to be overwritten.
    R.base = 0;
    np_lobby_snapshot(m.get(), &table, &s);
    EXPECT_EQ(s.spectator_seats, 0) << "no base, no spectator seats";

    // A linked lobby needs four seats. Then a kind of 1 decides for it and 0 against it, and only
    // for -1 does the support flag decide.
    struct Linked {
        int size, kind, supported;
        bool linked;
    } linked[] = {{4, 1, 0, true}, {3, 1, 0, false}, {4, 0, 1, false}, {4, -1, 1, true}, {4, -1, 0, false}};
    for (const Linked &l : linked) {
        R.room_size = l.size;
        R.kind = l.kind;
        R.kind_supported = l.supported;
        np_lobby_snapshot(m.get(), &table, &s);
        EXPECT_EQ(s.linked, l.linked) << l.size << " " << l.kind << " " << l.supported;
    }
}

// np_seat_drop picks the operation from who drops and where: a guest moves to an empty seat or
// asks for a swap, and the host moves players directly. Guests cannot move others, and a drop onto
// the seat itself does nothing.
TEST_F(Lobby, SeatDrops)
{
    MirselLauncherCNetplaySeat players[4] = {seat(0, "Ann"), seat(1, "Bob"), seat(2, ""), seat(3, "")};
    uint8_t taken[4] = {1, 1, 0, 0};
    MirselLauncherCNetplaySeat watchers[2] = {seat(8, "Cy", 1), seat(9, "", 1)};
    uint8_t watching[2] = {1, 0};
    // A view's base turns rows into slots: row 1 of the second view is slot 9. The letter forms
    // the label shown, counted from one, so slot 3 is called P4.
    const LobbySeatView views[2] = {{players, taken, 4, 0, false, "P"}, {watchers, watching, 2, 8, true, "S"}};

    struct Case {
        const char *what;
        // Slots from 8 on are the spectators' and are looked up in the second array as slot less
        // 8.
        int self_slot, host_slot;  // who is the local player and who hosts
        bool is_host;
        int view, row, from;
        // The host may enter the spectator table only when host_can_spectate allows it. The rule
        // also covers the indirect way, where a spectator dropped on the host's seat would send
        // the host there.
        int can_spectate, result;
        const char *call;  // null: none
        const char *status;
    } cases[] = {
        {"onto itself", 1, 0, false, 0, 1, 1, 0, 0, nullptr, ""},
        {"guest to an empty seat", 1, 0, false, 0, 2, 1, 0, 0, "move_self 2", ""},
        {"refused", 1, 0, false, 0, 3, 1, 0, 5, "move_self 3", "Could not move to P4 (seat refused by the host)."},
        {"guest onto a taken seat", 1, 0, false, 0, 0, 1, 0, 0, "request_swap 0", ""},
        {"swap fails", 1, 0, false, 0, 0, 1, 0, 1, "request_swap 0", "Could not ask Ann to swap seats."},
        {"guest moves someone else", 1, 0, false, 0, 2, 0, 0, 0, nullptr, ""},
        {"host moves a guest", 0, 0, true, 1, 1, 1, 0, 0, "host_move_seat 1 9", ""},
        {"host move fails", 0, 0, true, 0, 2, 1, 0, 3, "host_move_seat 1 2", "Could not move Bob to P3."},
        {"host into spectators, not allowed", 0, 0, true, 1, 1, 0, 0, 0, nullptr,
         "This room cannot run the match with the host in the spectator table."},
        {"host into spectators, allowed", 0, 0, true, 1, 1, 0, 1, 0, "host_move_seat 0 9", ""},
        {"spectator onto the host's seat", 8, 0, false, 0, 0, 8, 0, 0, nullptr,
         "This room cannot run the match with the host in the spectator table."},
        {"spectator to an empty seat", 8, 0, false, 0, 2, 8, 0, 0, "move_self 2", ""},
    };
    for (const Case &c : cases) {
        // The seats are shared by the cases, so the marks of the previous one are taken off before
        // the new local player and host are marked.
        for (auto &p : players)
            p.is_self = p.is_host = 0;
        watchers[0].is_self = 0;
        (c.self_slot >= 8 ? watchers[c.self_slot - 8] : players[c.self_slot]).is_self = 1;
        players[c.host_slot].is_host = 1;
        R.calls.clear();
        R.can_spectate = c.can_spectate;
        // The three operations share one answer, as a case reaches at most one of them; the
        // recorded call shows which.
        R.move = R.swap = R.host_move = c.result;
        m->np_status[0] = 0;
        np_seat_drop(m.get(), views[c.view], c.row, c.from, views, 2, c.is_host);
        EXPECT_EQ(R.calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(status(), c.status) << c.what;
    }
    // Without the swap operation a taken seat cannot be asked for, so the drop ends with a message
    // and no call.
    table.request_swap = nullptr;
    players[1].is_self = 1;
    players[0].is_self = 0;
    np_seat_drop(m.get(), views[0], 0, 1, views, 2, false);
    EXPECT_EQ(status(), "P1 is taken.");
}

// The notes depend on the host first: 0 without a seated host, and 1 when the host uses the open
// one or is unknown. Otherwise the guests decide between 2, where they all match, and 3, where one
// does not.
TEST(LobbyNotes, BiosNote)
{
    auto room = [](std::vector<MirselLauncherCNetplaySeat> seats) {
        LobbySnapshot s{};
        s.player_seats = 4;
        for (size_t i = 0; i < seats.size(); ++i) {
            s.players[i] = seats[i];
            s.player_taken[i] = 1;
        }
        return s;
    };
    auto member = [](int host, int known, int scph, int open) {
        MirselLauncherCNetplaySeat s = seat(0, "x");
        // The known flag governs the two values after it: the last case has a guest with scph 1
        // but known 0, and that guest still counts as not matching.
        s.is_host = host;
        s.bios_known = known;
        s.bios_scph = scph;
        s.bios_openbios = open;
        return s;
    };
    struct Case {
        const char *what;
        std::vector<MirselLauncherCNetplaySeat> seats;
        int note;
    } cases[] = {
        {"host not seated", {member(0, 1, 1, 0)}, 0},
        {"host chose the open one", {member(1, 1, 1, 1), member(0, 1, 1, 0)}, 1},
        {"host unknown", {member(1, 0, 0, 0), member(0, 1, 1, 0)}, 1},
        {"all agree", {member(1, 1, 1, 0), member(0, 1, 1, 0)}, 2},
        {"a guest lacks it", {member(1, 1, 1, 0), member(0, 1, 0, 0)}, 3},
        {"a guest unknown", {member(1, 1, 1, 0), member(0, 0, 1, 0)}, 3},
    };
    for (const Case &c : cases)
        EXPECT_EQ(np_bios_note(room(c.seats)), c.note) << c.what;
}

// Five calls lead to three pushes. The first sends the list even though it is empty, the second
// finds no change, the third sends the new account, the fourth is offline, and the fifth sends the
// same list again because the connection is new.
TEST_F(Lobby, BlockedListPushedOnChangeAndReconnect)
{
    static std::vector<std::string> pushed;
    pushed.clear();
    table.push_blocked = [](void *, const char *list) { pushed.push_back(list); };
    const fs::path dir = fs::temp_directory_path() / ("np-push-" + std::to_string(getpid()));
    fs::create_directories(dir);
    mirsel_moderation_load(dir.c_str());
    // The list pushed last is remembered outside the model, so it has to be forgotten here or the
    // first push could be left out as unchanged.
    np_reset_pushed_blocks();
    g.connected = 1;
    np_push_blocks(m.get());
    np_push_blocks(m.get());
    mirsel_moderation_set("acct-1", "Troll", 2);
    np_push_blocks(m.get());
    g.connected = 0;
    np_push_blocks(m.get());
    g.connected = 1;
    np_push_blocks(m.get());
    EXPECT_EQ(pushed, (std::vector<std::string>{"", "acct-1", "acct-1"})) << "first, changed, reconnected";
    fs::remove_all(dir);
}

// Spaces are removed at both ends but kept inside the text, and a text of spaces alone is not
// sent.
TEST(LobbyChat, TextToSendAndSwapCountdown)
{
    struct Case {
        const char *input;
        bool sent;
        const char *text;
    } cases[] = {{"  hello  ", true, "hello"}, {"     ", false, ""}, {"", false, ""}, {"a b", true, "a b"}};
    for (const Case &c : cases) {
        char out[k_emoji_text_max];
        EXPECT_EQ(np_chat_text(c.input, out, sizeof out), c.sent) << c.input;
        if (c.sent) {
            EXPECT_STREQ(out, c.text);
        }
    }
    static std::string said;
    static int answer = 0;
    auto send = [](void *, const char *text) {
        said = text;
        return answer;
    };
    LauncherModel model{};
    char input[256] = "   ";
    EXPECT_FALSE(np_chat_send(&model, send, nullptr, input, "Chat is not available in this room."));
    EXPECT_STREQ(input, "") << "only spaces: not sent, input emptied";
    EXPECT_TRUE(said.empty());
    // A failed send puts the given reason into the status and leaves the input with its spaces,
    // exactly as typed. Only a successful send empties it.
    std::strcpy(input, " gg ");
    answer = 1;
    EXPECT_FALSE(np_chat_send(&model, send, nullptr, input, "Chat is not available in this room."));
    EXPECT_STREQ(model.np_status, "Chat is not available in this room.");
    EXPECT_STREQ(input, " gg ") << "kept for another try";
    answer = 0;
    EXPECT_TRUE(np_chat_send(&model, send, nullptr, input, "x"));
    EXPECT_EQ(said, "gg");
    EXPECT_STREQ(input, "");

    np_swap_reset();
    EXPECT_FALSE(np_swap_declining(10.0, nullptr));
    // Keeping the seat declines swaps for 30 s. The number shown is the whole seconds left plus
    // one: 30.0 left gives 31, 29.5 gives 30 and 0.8 gives 1, so it does not reach 0 while
    // declining.
    np_swap_keep_seat(10.0);
    struct Step {
        double now;
        bool declining;
        int shown;
    } steps[] = {{10.0, true, 31}, {10.5, true, 30}, {39.2, true, 1}, {40.0, false, 0}};
    for (const Step &s : steps) {
        int shown = 0;
        EXPECT_EQ(np_swap_declining(s.now, &shown), s.declining) << s.now;
        if (s.declining) {
            EXPECT_EQ(shown, s.shown) << s.now;
        }
    }
    // The countdown is not part of the model, so it is ended here and later tests start without
    // one.
    np_swap_reset();
}

// The latencies sit on both sides of the steps: with rollback 49 still gives a delay of 4 and 50
// gives 5, up to 10 from 200 on. Without rollback the delay can go on growing and is held at 20.
TEST(LobbySettings, AutomaticDelayAndPrediction)
{
    struct Case {
        int latency;
        bool rollback;
        int delay, prediction;
    } cases[] = {
        {0, true, 4, 8},    {49, true, 4, 8},   {50, true, 5, 9},    {80, true, 7, 11},  {119, true, 7, 11},
        {120, true, 8, 12}, {160, true, 9, 13}, {199, true, 9, 13},  {200, true, 10, 14}, {900, true, 10, 14},
        {0, false, 4, 8},   {80, false, 6, 10}, {100, false, 7, 11}, {2000, false, 20, 16},
    };
    for (const Case &c : cases) {
        const int d = np_auto_input_delay(c.latency, c.rollback);
        EXPECT_EQ(d, c.delay) << c.latency << (c.rollback ? " rollback" : " delay-sync");
        // Prediction is the delay plus 4, kept between 6 and 16: a delay of 7 gives 11, 20 would
        // give 24 and gives 16, and 1 would give 5 and gives 6.
        EXPECT_EQ(np_auto_prediction(d), c.prediction) << c.latency;
    }
    EXPECT_EQ(np_auto_prediction(1), 6);
}

// The delay is held at 20 or less and the prediction at 2 or more before they are sent, so the
// table does not see 25 or 1. A value within the range, such as 7, passes unchanged.
TEST_F(Lobby, DelayAndPredictionFieldsClampAndSend)
{
    static std::vector<std::string> sent;
    sent.clear();
    table.set_input_delay = [](void *, int f) { sent.push_back("delay " + std::to_string(f)); };
    table.set_prediction_frames = [](void *, int f) { sent.push_back("prediction " + std::to_string(f)); };
    np_set_input_delay(m.get(), 25);
    np_set_prediction(m.get(), 1);
    np_set_input_delay(m.get(), 7);
    EXPECT_EQ(sent, (std::vector<std::string>{"delay 20", "prediction 2", "delay 7"}));
    EXPECT_EQ(m->np_prediction, 2);

    // Values that come from the table are limited as well: 40 becomes 20 and 0 becomes 2, so the
    // fields cannot show something they would not accept.
    table.input_delay = [](void *) { return 40; };
    table.prediction_frames = [](void *) { return 0; };
    table.rollback = [](void *) { return 0; };
    g.relay = 0;
    m->np_direct_lobby = 0;
    np_sync_lobby_settings(m.get());
    EXPECT_EQ(m->np_input_delay, 20);
    EXPECT_EQ(m->np_prediction, 2);
    EXPECT_EQ(m->np_rollback, 0);
    EXPECT_EQ(m->np_relay_host, 0);
    // The table now says that the relay is on, so a model value of 0 shows that the answer is
    // disregarded for a direct lobby.
    m->np_direct_lobby = 1;
    g.relay = 1;
    np_sync_lobby_settings(m.get());
    EXPECT_EQ(m->np_relay_host, 0) << "a LAN room has no relay";
}

// A peer's package is installed only when its archive's digest is the one the lobby's plan announces.
TEST_F(Lobby, PlanDownloadInstalledOnlyWhenItsDigestVerifies)
{
    TempFolder dir;
    const std::string archive = (dir.path / "paint.razove").string();
    std::ofstream(archive, std::ios::binary) << "the archive bytes";
    uint8_t digest[32];
    const std::string bytes = "the archive bytes";
    mirselui_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    // Two digits and a terminator per byte, each write covering the terminator of the one before;
    // the last ends at 62 + 3 = 65, the array's size. Capital letters are used so that the
    // comparison has to ignore case.
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);

    static MirselLauncherCNetplayPlanEntry entry;
    static std::vector<std::string> installed;
    static int install_ok = 1;
    installed.clear();
    table.plan_get = [](void *, int, MirselLauncherCNetplayPlanEntry *out) {
        *out = entry;
        return 1;
    };
    mods.install = [](void *, const char *path) {
        installed.push_back(path);
        return install_ok;
    };
    mods.error = [](void *) { return "the package is broken"; };
    m->mods = &mods;

    // The digest has to be there, complete and equal: an empty one and the first 63 digits of the
    // right one are refused like a wrong one. An empty archive path means that the download is not
    // finished, and the status then stays as it was.
    struct Case {
        const char *what;
        std::string sha256, archive;
        bool installed;
        const char *status;
    } cases[] = {
        {"no digest in the plan", "", archive, false,
         "The download of car-paint does not match the lobby's mod plan; it was not installed."},
        {"another digest", std::string(64, 'a'), archive, false,
         "The download of car-paint does not match the lobby's mod plan; it was not installed."},
        {"a digest cut short", std::string(hex, 63), archive, false,
         "The download of car-paint does not match the lobby's mod plan; it was not installed."},
        {"missing file", hex, (dir.path / "gone.razove").string(), false,
         "The download of car-paint could not be read; it was not installed."},
        {"not downloaded yet", hex, "", false, "before"},
        {"verified (any case)", hex, archive, true, ""},
    };
    for (const Case &c : cases) {
        // The entry is static and shared by the cases, so it is zeroed before being filled again.
        std::memset(&entry, 0, sizeof entry);
        std::strcpy(entry.package, "car-paint");
        std::snprintf(entry.sha256, sizeof entry.sha256, "%s", c.sha256.c_str());
        std::snprintf(entry.archive, sizeof entry.archive, "%s", c.archive.c_str());
        installed.clear();
        std::strcpy(m->mod_status, "before");
        EXPECT_EQ(np_install_plan_download(m.get(), 0), c.installed) << c.what;
        EXPECT_EQ(installed.size(), c.installed ? 1u : 0u) << c.what;
        EXPECT_STREQ(m->mod_status, c.status) << c.what;
    }
    // The entry still describes the verified archive of the last case, so this failure comes from
    // the installation itself and the provider's own error is shown.
    install_ok = 0;
    EXPECT_FALSE(np_install_plan_download(m.get(), 0));
    EXPECT_STREQ(m->mod_status, "the package is broken");
}

// Before start_match the host's settings go out in a fixed order: rollback, delay, prediction,
// then whether the mods are ready. A refused start comes after them, so they have been sent in
// that case too.
TEST_F(Lobby, HostPlayAppliesTheAutomaticSettings)
{
    static std::vector<std::string> sent;
    static int start = 0, missing = 0;
    table.set_rollback = [](void *, int f) { sent.push_back("rollback " + std::to_string(f)); };
    table.set_input_delay = [](void *, int f) { sent.push_back("delay " + std::to_string(f)); };
    table.set_prediction_frames = [](void *, int f) { sent.push_back("prediction " + std::to_string(f)); };
    table.set_mods_ready = [](void *, int f) { sent.push_back("mods_ready " + std::to_string(f)); };
    table.plan_missing_count = [](void *) { return missing; };
    table.start_match = [](void *, const MirselLauncherCSettings *) { return start; };
    LobbySnapshot s{};
    s.player_seats = 3;
    MirselLauncherCNetplaySeat self = seat(0, "Ann"), far = seat(1, "Bob"), near = seat(2, "Cy");
    self.is_self = 1;
    // The slowest other player decides. Bob's 80 gives delay 7 and prediction 11 with rollback, or
    // delay 6 without; counting the 500 here would give 10 with rollback.
    self.latency_ms = 500;  // the local player's own figure does not count
    far.latency_ms = 80;
    near.latency_ms = 20;
    s.players[0] = self;
    s.players[1] = far;
    s.players[2] = near;
    s.player_taken[0] = s.player_taken[1] = s.player_taken[2] = 1;

    struct Case {
        const char *what;
        // A value set by hand is not sent from here, and without rollback no prediction is sent at
        // all. One missing package turns the last message into "mods_ready 0", but the match is
        // still started.
        int rollback, manual_delay, manual_prediction, start, missing;
        std::vector<std::string> sent;
        const char *status;
    } cases[] = {
        {"rollback", 1, 0, 0, 0, 0, {"rollback 1", "delay 7", "prediction 11", "mods_ready 1"}, "Starting match…"},
        {"delay-sync", 0, 0, 0, 0, 1, {"rollback 0", "delay 6", "mods_ready 0"}, "Starting match…"},
        {"manual both", 1, 1, 1, 0, 0, {"rollback 1", "mods_ready 1"}, "Starting match…"},
        {"refused", 1, 1, 1, 3, 0, {"rollback 1", "mods_ready 1"},
         "Could not start lobby (need at least two players, or server rejected start)."},
    };
    for (const Case &c : cases) {
        sent.clear();
        m->np_rollback = uint8_t(c.rollback);
        m->np_manual_delay = uint8_t(c.manual_delay);
        m->np_manual_prediction = uint8_t(c.manual_prediction);
        start = c.start;
        missing = c.missing;
        EXPECT_EQ(np_lobby_play(m.get(), s), c.start == 0) << c.what;
        EXPECT_EQ(sent, c.sent) << c.what;
        EXPECT_EQ(status(), c.status) << c.what;
    }
}

// The Lobby view with its footer, both lobby modals and a swap request, drawn without a window, as host and
// as guest, so their widget stacks stay balanced.
TEST_F(Lobby, LobbyViewDrawsOverTheTable)
{
    static int host = 1;
    table.in_lobby = [](void *) { return 1; };
    // Replaces the fixture's entry, so the loop below can switch between host and guest while the
    // seats stay the same.
    table.lobby_is_host = [](void *) { return host; };
    table.kick = [](void *, int) {};
    table.lobby_chat_send = [](void *, const char *) { return 0; };
    table.lobby_chat_count = [](void *) { return 2; };
    table.lobby_chat_get = [](void *, int i, MirselLauncherCNetplayChatLine *line) {
        std::snprintf(line->name, sizeof line->name, "%s", i ? "Bob" : "Ann");
        std::snprintf(line->text, sizeof line->text, "%s", "gg 😀");
        line->is_self = i == 0;
        line->serial = i;
        return 1;
    };
    // Answering 1 reports a waiting request from Bob, which is what brings up the "Swap seats?"
    // window in both passes.
    table.incoming_swap_get = [](void *, char *name, size_t size, int *slot) {
        std::snprintf(name, size, "Bob");
        *slot = 1;
        return 1;
    };
    table.plan_count = [](void *) { return 1; };
    table.plan_get = [](void *, int, MirselLauncherCNetplayPlanEntry *e) {
        std::snprintf(e->package, sizeof e->package, "car-paint");
        std::snprintf(e->title, sizeof e->title, "Car Paint");
        std::snprintf(e->host_runs, sizeof e->host_runs, "colour\nwheels");
        return 1;
    };
    table.plan_missing_count = [](void *) { return 1; };
    table.input_delay = [](void *) { return 6; };
    mods.feature_count = [](void *) { return 0; };
    m->mods = &mods;
    R.room_size = 4;
    R.spectators = 2;
    R.base = 8;
    R.kind = 1;
    MirselLauncherCNetplaySeat ann = seat(0, "Ann"), bob = seat(1, "Bob"), cy = seat(8, "Cy", 1);
    ann.is_host = ann.is_self = 1;
    std::strcpy(bob.country, "us");
    R.seats = {ann, bob, cy};
    HeadlessImGui ui(1280, 720);
    for (int as_host : {1, 0}) {
        host = as_host;
        // Both modals are opened again for each role, so the guest pass does not depend on what
        // the host pass left open.
        m->np_lobby_settings_open = m->np_lobby_mods_open = 1;
        for (int frame = 0; frame < 3; ++frame)
            ui.frame([&] {
                draw_lobby(m.get(), ui.theme);
                draw_lobby_footer(m.get(), ui.theme);
            });
        for (const char *part : {"lobby_seats", "lobby_side", "Lobby Settings", "Lobby Mods", "Swap seats?"})
            EXPECT_EQ(active_windows(part) > 0, true) << part << " host " << as_host;
    }
}
