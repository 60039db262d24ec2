// The netplay pages' rules over a recording fake netplay table: error intake, the advertised addresses,
// the player name prompt, connecting and its status, taking a match, the settings file at first draw, the
// Network Settings modal's actions, and the lobby table's texts and pane layout.
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    const char *error = nullptr;
    const char *automatch_text = nullptr;
    std::vector<MirselLauncherCNetplayAddress> addresses;
    bool addresses_forever = false;  // host_address_get keeps answering with the last entry
    const char *local = nullptr;
    int connected = 0, connecting = 0, ready = 0;
    int signin_state = 0;
    const char *signin_name = nullptr;
    int take = 1, valid = 1;
    const char *url = "https://lobby.example";
    int relay = 1;
    int commit = 1;
    const char *mod_error = "";
    std::vector<std::string> calls;
};
Fake g;

void note(const std::string &call) { g.calls.push_back(call); }

MirselLauncherCNetplayAddress address(const char *ip, const char *label)
{
    MirselLauncherCNetplayAddress a{};
    std::snprintf(a.address, sizeof a.address, "%s", ip);
    std::snprintf(a.label, sizeof a.label, "%s", label);
    return a;
}

MirselLauncherCNetplayCallbacks fake_table()
{
    MirselLauncherCNetplayCallbacks t{};
    t.last_error = [](void *) { return g.error; };
    t.clear_error = [](void *) { note("clear_error"); };
    t.automatch_status_text = [](void *) { return g.automatch_text; };
    t.host_address_get = [](void *, int i, MirselLauncherCNetplayAddress *out) {
        if (g.addresses.empty())
            return 0;
        if (size_t(i) >= g.addresses.size() && !g.addresses_forever)
            return 0;
        *out = g.addresses[size_t(i) < g.addresses.size() ? size_t(i) : g.addresses.size() - 1];
        return 1;
    };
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
    t.pump = [](void *) { note("poll"); };
    t.match_ready = [](void *) { return g.ready; };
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
    MirselLauncherCNetplayCallbacks table = fake_table();
    MirselLauncherCModProvider mods{};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    void SetUp() override
    {
        g = Fake{};
        m->netplay = &table;
        m->netplay_available = 1;
        std::strcpy(m->np_advertised_ip, "Detecting...");
        m->np_relay_host = 1;
        m->np_selected_lobby = -1;
    }
    std::string status() const { return m->np_status; }
};

struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("np-pages-" + std::to_string(getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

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
        std::strcpy(m->np_status, "before");
        g.calls.clear();
        g.error = c.code;
        g.automatch_text = c.automatch;
        np_ingest_last_error(m.get(), &table);
        EXPECT_EQ(status(), c.status ? c.status : "before") << (c.code ? c.code : "(null)");
        EXPECT_EQ(g.calls.size(), c.cleared ? 1u : 0u) << (c.code ? c.code : "(null)");
    }
    std::string longer(400, 'q');
    g.error = longer.c_str();
    np_ingest_last_error(m.get(), &table);
    EXPECT_EQ(status().size(), sizeof m->np_status - 1) << "cut to the status line";

    table.clear_error = nullptr;
    g.error = "need_players";
    np_ingest_last_error(m.get(), &table);
    EXPECT_EQ(status(), "Need two players before starting.") << "no clear_error: still shown";
}

TEST_F(Netplay, RejectedNamesReopenTheirModals)
{
    std::strcpy(m->settings.player_name, "Bad Name");
    std::strcpy(m->np_status, "kept");
    g.error = "name_rejected";
    np_ingest_last_error(m.get(), &table);
    EXPECT_STREQ(m->settings.player_name, "");
    EXPECT_STREQ(m->np_name_error, "That name can't be used. Please pick another one.");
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

TEST_F(Netplay, AdvertisedAddressCandidates)
{
    struct Case {
        const char *what;
        std::vector<MirselLauncherCNetplayAddress> addresses;
        bool forever;
        const char *local;
        const char *preferred;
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
        std::strcpy(m->np_advertised_ip, "Detecting...");
        np_refresh_host_ip(m.get());
        EXPECT_EQ(m->np_address_count, c.count) << c.what;
        EXPECT_STREQ(m->np_advertised_ip, c.advertised) << c.what;
        if (c.count) {
            EXPECT_STREQ(m->np_preferred_ip, c.advertised) << c.what;
        }
    }
    g.local = "192.168.1.5";
    g.addresses.clear();
    np_refresh_host_ip(m.get());
    EXPECT_STREQ(m->np_address_candidates[0].label, "Local network");
}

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
    m->netplay_available = 0;
    g.signin_state = 2;
    g.signin_name = "Account";
    EXPECT_STREQ(np_effective_name(m.get()), "Ann") << "netplay off: the player name";
    m->netplay_available = 1;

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

TEST_F(Netplay, ConnectingAndItsStatus)
{
    std::strcpy(m->settings.player_name, "Ann");
    np_netplay_frame(m.get());
    EXPECT_EQ(g.calls, (std::vector<std::string>{"set_player_name Ann", "connect", "refresh_lobbies", "poll"}));
    EXPECT_TRUE(m->np_list_requested);
    EXPECT_EQ(status(), "Could not reach lobby server.") << "neither connected nor connecting";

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
        EXPECT_EQ(g.calls, std::vector<std::string>{"poll"}) << "listed once";
    }

    g.calls.clear();
    g.connecting = 1;
    g.connected = 0;
    m->np_list_requested = 0;
    np_connect_and_list(m.get());
    EXPECT_EQ(g.calls, (std::vector<std::string>{"set_player_name Ann", "refresh_lobbies"})) << "no second connect";
}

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
        m->np_status[0] = 0;
        m->exit_request = 0;
        std::memset(&m->settings.netplay_launch_settings, 0, sizeof m->settings.netplay_launch_settings);
        np_netplay_frame(m.get());
        EXPECT_EQ(status(), c.status) << c.what;
        EXPECT_EQ(m->exit_request, c.started ? 1 : 0) << c.what;
        EXPECT_EQ(m->settings.netplay_launch_settings.session, c.started ? 99u : 0u) << c.what;
        EXPECT_EQ(g.calls.back() == "match_launched", c.started) << c.what;
    }
}

TEST_F(Netplay, SettingsFileReadOnceAtFirstDraw)
{
    TempFolder dir;
    const std::string path = (dir.path / "network settings").string();
    std::ofstream(path) << "lobby_url=wss://mine.example\nrelay=server\npreferred_ip=10.0.0.9\n";
    g.addresses = {address("10.0.0.2", "LAN"), address("10.0.0.9", "Other")};
    np_reset_settings_loaded();
    ASSERT_TRUE(np_load_settings_once(m.get(), path.c_str()));
    EXPECT_EQ(g.calls, (std::vector<std::string>{"set_lobby_url wss://mine.example", "set_relay_mode 0"}));
    EXPECT_STREQ(m->np_advertised_ip, "10.0.0.9") << "the stored address is still offered";
    g.calls.clear();
    EXPECT_FALSE(np_load_settings_once(m.get(), path.c_str()));
    EXPECT_TRUE(g.calls.empty());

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
    ASSERT_GE(g.calls.size(), 3u);
    EXPECT_EQ(g.calls[0], "set_lobby_url https://other.example");
    EXPECT_EQ(g.calls[1], "set_relay_mode 0");
    EXPECT_EQ(g.calls[2], "connect");

    m->np_network_modal_open = 1;
    std::strcpy(m->np_lobby_url, "typed but cancelled");
    m->np_relay_host = 0;
    np_network_settings_cancel(m.get());
    EXPECT_STREQ(m->np_lobby_url, "https://lobby.example");
    EXPECT_EQ(m->np_relay_host, 1);
    EXPECT_FALSE(m->np_network_modal_open);
    table.get_lobby_url = nullptr;
    np_network_settings_cancel(m.get());
    EXPECT_STREQ(m->np_lobby_url, "");
}

TEST_F(Netplay, OnlineCardAndSavedSignInCheck)
{
    static int offered = 1;
    table.signin_offered = [](void *) { return offered; };
    table.sign_in_start = [](void *) {};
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
    np_choose_online(m.get(), np_online_card(m.get(), 105.01, &since));
    EXPECT_EQ(m->view, 9);

    g.signin_state = 2;
    NpOnlineCard card = np_online_card(m.get(), 200.0, &since);
    EXPECT_EQ(since, 0.0) << "no check under way";
    np_choose_online(m.get(), card);
    EXPECT_EQ(m->view, 3);
    EXPECT_EQ(m->np_mode, 2);
    EXPECT_EQ(status(), "Connecting to lobby server…");

    offered = 0;  // not offered: the guest card, always online
    g.signin_state = 1;
    card = np_online_card(m.get(), 300.0, &since);
    EXPECT_FALSE(card.signin);
    EXPECT_TRUE(card.enabled);
    m->view = 8;
    np_choose_online(m.get(), card);
    EXPECT_EQ(m->view, 3);

    m->netplay = nullptr;  // no table: the guest card
    EXPECT_FALSE(np_online_card(m.get(), 300.0, &since).signin);
    m->np_mode = 2;
    std::strcpy(m->np_status, "x");
    np_choose_lan(m.get());
    EXPECT_EQ(m->np_mode, 1);
    EXPECT_EQ(status(), "");
}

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
    MirselLauncherCNetplayLobby full{};
    std::memset(full.name, 'n', sizeof full.name);  // unterminated from the provider
    char out[96];
    np_lobby_title(full, out, sizeof out);
    EXPECT_EQ(std::strlen(out), 95u);

    MirselLauncherCNetplayCallbacks t{};
    t.online_player_count = [](void *) { return 1; };
    t.online_player_get = [](void *, int, MirselLauncherCNetplayPlayer *) { return 1; };
    t.server_chat_send = [](void *, const char *) { return 0; };
    t.server_chat_count = [](void *) { return 0; };
    t.server_chat_get = [](void *, int, void *) { return 0; };
    t.is_connected = [](void *) { return 1; };
    LauncherModel model{};
    model.netplay = &t;
    model.netplay_available = 1;
    struct Layout {
        int mode;
        float w, h;
        bool players, chat;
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
    model.np_mode = 2;
    EXPECT_FLOAT_EQ(np_pane_layout(&model, 1000, 800, 8.0f).lobby_height, 800 - 230 - 16 - 2) << "spacing wins";
}

TEST(NetplayPlayers, BlockedPlayersHiddenButNeverSelf)
{
    const fs::path dir = fs::temp_directory_path() / ("np-moderation-" + std::to_string(getpid()));
    fs::create_directories(dir);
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
