// launcher/launcher_netplay.h — the netplay pages' rules over the host's netplay table: error codes into
// status texts, the advertised-address list, the local player's name, connecting and listing, taking a
// started match, and the Netplay view's per-frame upkeep and layout. Drawing lives in launcher_netplay_page.
#pragma once
#include "launcher/launcher_model.h"

#include <cstddef>

// The pending error code of the table becomes a status text or a state change, then is acknowledged.
void np_ingest_last_error(LauncherModel *model, const MirselLauncherCNetplayCallbacks *table);
// Rebuilds the advertised-address candidates and picks the preferred one ("Unavailable" when none).
void np_refresh_host_ip(LauncherModel *model);
// The name shown for the local player: the signed-in account name, else the player name.
const char *np_effective_name(LauncherModel *model);
// Opens the player modal on the effective name.
void np_open_name_modal(LauncherModel *model);
// Sends the name, connects when idle and asks for the lobby list.
void np_connect_and_list(LauncherModel *model);
// Takes a ready match, lets the mod provider apply the lobby's mods, stores the match and requests Play.
void np_try_launch(LauncherModel *model);

// The first Netplay view draw of the process: reads the settings file at `path` into the model, hands the
// stored URL and relay choice to the table, rebuilds the addresses. True on the call that did it.
bool np_load_settings_once(LauncherModel *model, const char *path);
void np_reset_settings_loaded(void);  // for tests
// The Netplay view's steps after the draw of the display choice: the name prompt, connecting and listing,
// poll and error intake, a ready match, and the connection status.
void np_netplay_frame(LauncherModel *model);

// Network Settings: Cancel puts back the table's URL and relay choice; Save hands them over, writes the
// file, connects and lists (false when the URL is empty). Both close the modal.
void np_network_settings_cancel(LauncherModel *model);
bool np_network_settings_save(LauncherModel *model, const char *path);

// The lobby table's name cell: the name (or "Unnamed lobby") and its kind and lock tags.
void np_lobby_title(const MirselLauncherCNetplayLobby &lobby, char *out, size_t size);
// Which panes the Netplay view shows in an available width and height.
struct NpPaneLayout {
    bool players;  // the players-online pane, 300 wide
    bool chat;     // the server chat, 230 high
    float lobby_width, lobby_height;
};
NpPaneLayout np_pane_layout(const LauncherModel *model, float width, float height, float item_spacing_y);
// Whether the local player lists an online player: itself always, others unless blocked.
bool np_player_listed(const MirselLauncherCNetplayPlayer &player);

// The mode page's online card: the guest card (no sign-in offered), a disabled card for the first 5 s of a
// saved sign-in check, else the sign-in card. `since` is the check's start (0 when none), updated here.
struct NpOnlineCard {
    bool signin;    // a sign-in card (not the guest card)
    bool checking;  // a saved sign-in is being checked
    bool enabled;
    const char *body;
};
NpOnlineCard np_online_card(LauncherModel *model, double now, double *since);
// Card clicks: LAN starts LAN mode; online starts online mode, or opens the sign-in view when the card
// asks for a sign-in that is not done.
void np_choose_lan(LauncherModel *model);
void np_choose_online(LauncherModel *model, const NpOnlineCard &card);

// ---- joining, hosting and matchmaking ----
// A port text of digits alone, 1..65535.
bool np_port_text_valid(const char *text);
// Joins the selected lobby row; without a password a locked one opens the password prompt instead. True
// when joined; the status says why not.
bool np_join_selected(LauncherModel *model, const char *password = nullptr);
// Join Direct: enabled with an address and a valid port; true when joined (the modal closes).
bool np_join_direct_ready(const LauncherModel *model);
bool np_join_direct(LauncherModel *model);
// The footer's Host Lobby: refuses without a netplay-ready disc, asks for a name first, else opens the modal.
void np_open_host_modal(LauncherModel *model);
// The Host Lobby modal's max-players row: the clamped choice and why it may be fixed.
struct NpHostPlayers {
    int room;      // the room size for this host (R)
    int choices;   // the combo lists 2..choices (C)
    int online;    // the online room size (O)
    bool disabled;
};
NpHostPlayers np_host_players(LauncherModel *model, bool type_shown);
// The lobby type combo picked `kind` (0 standard, 1 linked): the player count it fixes.
void np_host_set_kind(LauncherModel *model, int kind);
// A pick in the max-players combo: stored, and the provider's answer sets rollback.
void np_host_pick_players(LauncherModel *model, int count);
// Create Lobby: enabled with a valid port, a known address and a netplay-ready disc; true when created
// (the modal closes), else `status` or the lobby name error holds the reason.
bool np_host_create_ready(const LauncherModel *model);
bool np_host_create(LauncherModel *model, char *status, size_t status_size);
// A picked advertised address: kept and saved.
void np_host_pick_address(LauncherModel *model, int candidate, const char *settings_path);
// Joins an automatch queue ("" the default one); the footer's button leaves, opens the picker or joins.
void np_automatch_queue(LauncherModel *model, const char *queue_id);
void np_automatch_button(LauncherModel *model);

// ---- the player menu, the player modal and the report modal ----
// The report reasons: the key sent and the label shown, 0..6.
const char *np_report_reason_key(int index);
const char *np_report_reason_label(int index);
// The player menu's Ignore and Block items for an account at its moderation level.
void np_toggle_ignore(const char *account_id, const char *display_name);
void np_toggle_block(const char *account_id, const char *display_name);
// "Report Message...": fills the report modal's fields and opens it.
void np_report_start(LauncherModel *model, const char *message_id, const char *display_name);
// Send Report: enabled with a table that reports and a message id; true when sent (the modal closes).
bool np_report_can_send(const LauncherModel *model);
bool np_report_send(LauncherModel *model);
// The player modal: Cancel (back to the dashboard without a name), Save (false keeps it open), and the
// sign-in button.
void np_name_cancel(LauncherModel *model);
bool np_name_save(LauncherModel *model, bool signed_in);
void np_begin_signin(LauncherModel *model);

// ---- the lobby ----
struct LobbySnapshot {
    MirselLauncherCNetplaySeat players[8];
    uint8_t player_taken[8];
    MirselLauncherCNetplaySeat spectators[4];
    uint8_t spectator_taken[4];
    int32_t player_seats;     // 2..8
    int32_t spectator_seats;  // 0..4
    int32_t spectator_base;
    int32_t seated;
    int32_t missing_mods;
    char missing_mods_names[160];
    uint8_t is_host;
    uint8_t linked;  // two linked consoles
};
void np_lobby_snapshot(LauncherModel *model, const MirselLauncherCNetplayCallbacks *table, LobbySnapshot *out);
// One seat table as drawn: its records, the slot of its first row and its label prefix.
struct LobbySeatView {
    const MirselLauncherCNetplaySeat *seats;
    const uint8_t *taken;
    int count;
    int base;
    bool spectator;
    const char *prefix;  // "P" or "S"
};
// A member dragged from slot `from` onto row `row` of `view`: the move, swap request or refusal.
void np_seat_drop(LauncherModel *model, const LobbySeatView &view, int row, int from, const LobbySeatView *views,
                  int view_count, bool is_host);
// Whether a taken row can be dragged by the local player.
bool np_seat_draggable(const MirselLauncherCNetplayCallbacks *table, const MirselLauncherCNetplaySeat &seat,
                       bool is_host);
// The BIOS note under the seats: 0 none (the host is not seated), 1 the host chose the open BIOS, 2 all
// agree on the proprietary one, 3 someone lacks it.
int np_bios_note(const LobbySnapshot &snapshot);
// Sends the blocked list when it changed or after a reconnect.
void np_push_blocks(LauncherModel *model);
void np_reset_pushed_blocks(void);  // for tests
// Swap requests: "Keep my seat" declines further ones for 30 s from `now`; the countdown shown while it runs.
void np_swap_keep_seat(double now);
bool np_swap_declining(double now, int *seconds_shown);
void np_swap_reset(void);  // for tests

// ---- lobby settings and mods ----
// The automatic input delay and prediction for the highest peer latency at PLAY; P is 0 when not sent.
int np_auto_input_delay(int max_latency_ms, bool rollback);
int np_auto_prediction(int delay);
// The delay and prediction fields: clamped (2..20, 2..16), stored and sent.
void np_set_input_delay(LauncherModel *model, int frames);
void np_set_prediction(LauncherModel *model, int frames);
// The room's settings into the modal's fields (a guest's every frame, the host's once).
void np_sync_lobby_settings(LauncherModel *model);
// A finished download of plan entry `index`: installed through the mod provider only when the archive's
// SHA-256 equals the plan entry's; true when installed, else the mods status says why.
bool np_install_plan_download(LauncherModel *model, int index);
// The lobby footer's PLAY for the host: the match settings (automatic unless manual), the mods flag and the
// start; a started match is taken at once when ready. True when the provider started it.
bool np_lobby_play(LauncherModel *model, const LobbySnapshot &snapshot);
// Leave Lobby: leaves and returns to the Netplay view.
void np_leave_lobby(LauncherModel *model);
