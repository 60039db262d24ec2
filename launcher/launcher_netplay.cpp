// The netplay pages' rules over the host's netplay table.
#include "launcher/launcher_netplay.h"

#include "launcher/launcher_api.h"
#include "launcher/launcher_digest.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_mods.h"
#include "launcher/launcher_network.h"
#include "launcher/launcher_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <strings.h>

namespace {

// Applied where a text is shown or stored in the model. The tables below keep the untranslated
// English text.
#define T(s) launcher_i18n_text(s)

// Latch for np_load_settings_once; np_reset_settings_loaded releases it.
bool s_settings_loaded = false;

// Most functions here reach the host through this, so a null model, a missing table and netplay
// being unavailable all look alike to them: a null pointer.
const MirselLauncherCNetplayCallbacks *table_of(const LauncherModel *m)
{
    return m && m->netplay_available ? m->netplay : nullptr;
}

// Takes the English text and translates it itself, so callers pass the plain literal. Messages
// with parameters are formatted into np_status directly instead.
void status(LauncherModel *m, const char *text) { launcher_copy(m->np_status, T(text)); }

struct ErrorText {
    const char *code;
    const char *text;
};

// Codes that need no more than a status text. A code missing here is still reported, in raw form,
// as "Lobby error: code".
const ErrorText k_error_texts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy mirsel-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

}  // namespace

// Turns the host's pending error code into model state. A rejected name reopens its dialog, a
// cooldown takes its reason from the matchmaker, and the rest become a status line. An absent or
// empty code changes nothing.
void np_ingest_last_error(LauncherModel *m, const MirselLauncherCNetplayCallbacks *np)
{
    if (!m || !np || !np->last_error)
        return;
    const char *code = np->last_error(np->user_data);
    if (!code || !*code)
        return;
    if (!std::strcmp(code, "name_rejected")) {
        // The refused name is dropped, so it is not offered again by np_effective_name. Marking
        // the prompt as done keeps np_netplay_frame from opening the dialog a second time.
        m->settings.player_name[0] = 0;
        launcher_copy(m->np_name_error, T("That name can't be used. Please pick another one."));
        m->np_name_modal_open = 1;
        m->np_name_prompted = 1;
    } else if (!std::strcmp(code, "lobby_name_rejected")) {
        launcher_copy(m->np_lobby_name_error, T("That lobby name can't be used. Please rename the lobby."));
        m->np_host_modal_open = 1;
    } else if (!std::strcmp(code, "cooldown")) {
        const char *why = np->automatch_status_text ? np->automatch_status_text(np->user_data) : nullptr;
        std::snprintf(m->np_status, sizeof m->np_status, T("Matchmaking: %s"),
                      why && *why ? why : T("Cooldown For Declining"));
    } else {
        const char *text = nullptr;
        for (const ErrorText &e : k_error_texts)
            if (!std::strcmp(code, e.code))
                text = e.text;
        if (text)
            status(m, text);
        else
            std::snprintf(m->np_status, sizeof m->np_status, T("Lobby error: %s"), code);
    }
    // Comes last because code is used up to this point. Clearing also applies to unknown codes;
    // the next frame would otherwise handle the same error again.
    if (np->clear_error)
        np->clear_error(np->user_data);
}

// Rebuilds the list of addresses a host can advertise and picks one of them. The table's list is
// asked first, and its single local address is the fallback when that yields nothing.
void np_refresh_host_ip(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    m->np_address_count = 0;
    // Drops empty addresses, duplicates and whatever exceeds the eight places. When an address
    // occurs twice, the first label stays.
    auto add = [m](const char *address, const char *label) {
        if (!*address || m->np_address_count >= 8)
            return;
        for (int i = 0; i < m->np_address_count; ++i)
            if (!std::strcmp(m->np_address_candidates[i].address, address))
                return;
        launcher_copy(m->np_address_candidates[m->np_address_count].address, address);
        launcher_copy(m->np_address_candidates[m->np_address_count].label, label);
        ++m->np_address_count;
    };
    for (int i = 0; np->host_address_get && i < 8; ++i) {
        MirselLauncherCNetplayAddress entry;
        std::memset(&entry, 0, sizeof entry);
        if (!np->host_address_get(np->user_data, i, &entry))
            break;
        // The host filled these arrays, so they are terminated here before being treated as
        // strings.
        entry.address[63] = entry.label[63] = 0;
        add(entry.address, entry.label);
    }
    if (m->np_address_count == 0 && np->local_address) {
        char local[64] = {};
        if (np->local_address(np->user_data, local, sizeof local)) {
            local[63] = 0;
            add(local, T("Local network"));
        }
    }
    if (m->np_address_count == 0) {
        // This literal is also a marker: np_host_create compares against it, so it is stored
        // untranslated. np_preferred_ip is left alone, so the earlier choice can still match once
        // addresses return.
        launcher_copy(m->np_advertised_ip, "Unavailable");
        return;
    }
    // An earlier choice goes ahead of the address shown last. If the wanted address is no longer
    // among the candidates, the first one is taken, and both fields then hold it.
    const char *want = m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_advertised_ip;
    int pick = 0;
    for (int i = 0; i < m->np_address_count; ++i)
        if (!std::strcmp(m->np_address_candidates[i].address, want)) {
            pick = i;
            break;
        }
    launcher_copy(m->np_advertised_ip, m->np_address_candidates[pick].address);
    launcher_copy(m->np_preferred_ip, m->np_address_candidates[pick].address);
}

// The name other players see: the account's name when the sign-in state is 2, otherwise the
// locally entered one. An empty account name also falls back to the local one. The pointer belongs
// to the host or the model, so copy it to keep it.
const char *np_effective_name(LauncherModel *m)
{
    if (!m)
        return "";
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (np && np->sign_in_state && np->signin_name && np->sign_in_state(np->user_data) == 2) {
        const char *name = np->signin_name(np->user_data);
        if (name && *name)
            return name;
    }
    return m->settings.player_name;
}

void np_open_name_modal(LauncherModel *m)
{
    if (!m)
        return;
    launcher_copy(m->np_name_edit, np_effective_name(m));
    m->np_name_error[0] = 0;
    m->np_name_modal_open = 1;
}

// Connects if necessary and asks for the lobby list. The name is passed on first, so it is already
// set when a connection starts. A connection that exists or is under way is not started again.
void np_connect_and_list(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    if (np->set_player_name && m->settings.player_name[0])
        np->set_player_name(np->user_data, m->settings.player_name);
    const bool connected = np->is_connected && np->is_connected(np->user_data);
    if (np->connect && !connected && (!np->is_connecting || !np->is_connecting(np->user_data)))
        np->connect(np->user_data);
    if (np->refresh_lobbies)
        np->refresh_lobbies(np->user_data);
    // Stops np_netplay_frame from asking again on the next frame. Resetting it to 0 is how other
    // functions request a new listing.
    m->np_list_requested = 1;
    if (!connected)
        status(m, "Connecting to lobby server…");
}

void np_try_launch(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np->take_launch_settings)
        return;
    MirselLauncherCLaunchSettings match;
    std::memset(&match, 0, sizeof match);
    // No settings, or settings marked invalid, mean there is nothing to launch yet, and the model
    // stays unchanged.
    if (!np->take_launch_settings(np->user_data, &match) || match.valid == 0)
        return;
    const MirselLauncherCModProvider *mods = m->mods;
    // The lobby's mods must be committed before the launch is recorded. On failure neither
    // launch_started nor the exit request happens, and the player stays in the launcher with the
    // reason in the status.
    if (mods && mods->commit_netplay && !mods->commit_netplay(mods->user_data, launcher_model_rom_path(m))) {
        mod_note_error(m);
        const char *why = mods->error ? mods->error(mods->user_data) : nullptr;
        std::snprintf(m->np_status, sizeof m->np_status, T("Cannot start: %s"),
                      why && *why ? why : T("this lobby's mods could not be applied on this machine."));
        return;
    }
    m->settings.netplay_launch_settings = match;
    if (np->launch_started)
        np->launch_started(np->user_data);
    // Set last, when the match settings are in the model and the host has been told.
    m->exit_request = 1;
}

// Loads the network settings on the first call and returns whether this call was the one that did
// so, not whether the file could be read.
bool np_load_settings_once(LauncherModel *m, const char *path)
{
    if (!m || s_settings_loaded)
        return false;
    // Set before the load, so a failed load is not repeated on later calls.
    s_settings_loaded = true;
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (np_load_network_settings(m, path) && np) {
        if (np->set_lobby_url && m->np_lobby_url[0])
            np->set_lobby_url(np->user_data, m->np_lobby_url);
        if (np->set_relay_mode)
            np->set_relay_mode(np->user_data, m->np_relay_host ? 1 : 0);
    }
    // Runs after the load, so the address pick sees whatever the load left in the model.
    np_refresh_host_ip(m);
    return true;
}

void np_reset_settings_loaded(void) { s_settings_loaded = false; }

// One step of the netplay pages: prompt for a name, request the list, pump the host, then act on
// what the pump brought in. Errors are taken in before a launch is tried.
void np_netplay_frame(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    // np_name_prompted limits this to one prompt. Without it, closing the dialog with no name
    // would reopen it on the next frame.
    if (!np_effective_name(m)[0] && !m->np_name_modal_open && !m->np_name_prompted) {
        m->np_name_prompted = 1;
        np_open_name_modal(m);
    }
    if (!m->np_list_requested) {
        np_connect_and_list(m);
        // A selection is an index into the old list and means nothing in the new one, so it is
        // dropped.
        m->np_selected_lobby = -1;
    }
    if (np->pump)
        np->pump(np->user_data);
    np_ingest_last_error(m, np);
    if (np->match_ready && np->match_ready(np->user_data))
        np_try_launch(m);
    // A status that begins with "Connecting" counts as progress. It is cleared once connected, or
    // replaced by a failure text once no attempt is running. Other messages are left standing.
    const bool connecting_text = !std::strncmp(m->np_status, "Connecting", 10);
    if (np->is_connected && np->is_connected(np->user_data)) {
        if (np->is_connecting)
            (void)np->is_connecting(np->user_data);
        if (connecting_text)
            m->np_status[0] = 0;
    } else if ((!np->is_connecting || !np->is_connecting(np->user_data)) && m->np_list_requested && connecting_text) {
        status(m, "Could not reach lobby server.");
    }
}

// Undoes unsaved edits by reading URL and relay mode back from the host. It uses m->netplay
// directly, so this also works while netplay is marked unavailable.
void np_network_settings_cancel(LauncherModel *m)
{
    if (!m)
        return;
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    launcher_copy(m->np_lobby_url, np && np->get_lobby_url ? np->get_lobby_url(np->user_data) : "");
    if (np && np->relay_mode)
        m->np_relay_host = np->relay_mode(np->user_data) ? 1 : 0;
    m->np_network_modal_open = 0;
}

// An empty URL is refused and the dialog stays open. URL and relay mode reach the host before
// np_connect_and_list, so an attempt started there already uses them.
bool np_network_settings_save(LauncherModel *m, const char *path)
{
    if (!m || !m->np_lobby_url[0])
        return false;
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    if (np && np->set_lobby_url)
        np->set_lobby_url(np->user_data, m->np_lobby_url);
    if (np && np->set_relay_mode)
        np->set_relay_mode(np->user_data, m->np_relay_host ? 1 : 0);
    np_save_network_settings(m, path);
    np_connect_and_list(m);
    m->np_network_modal_open = 0;
    return true;
}

// Builds the row text for a lobby. A locked lobby of kind 1 named "Cup" becomes "Cup  [ZOD-Idir]
// [locked]", and a nameless locked one of another kind becomes "Unnamed lobby  [locked]".
void np_lobby_title(const MirselLauncherCNetplayLobby &l, char *out, size_t size)
{
    char name[161];
    launcher_copy(name, l.name);
    const char *tag = l.kind == 1 ? (l.locked ? "  [ZOD-Idir] [locked]" : "  [ZOD-Idir]") : l.locked ? "  [locked]" : "";
    std::snprintf(out, size, "%s%s", name[0] ? name : T("Unnamed lobby"), tag);
}

// Decides which side panes fit and gives the lobby list the rest. At 1000 by 600 with item spacing
// 4 and both panes shown, the list is 1000 - 300 - 20 = 680 wide and 600 - 230 - 10 - 2 = 358
// high.
NpPaneLayout np_pane_layout(const LauncherModel *m, float w, float h, float item_spacing_y)
{
    NpPaneLayout out{};
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    const bool online = m && m->np_mode != 1;
    // Mode 1, the LAN mode, shows neither players nor chat. The width limit includes 880 itself,
    // while the height limit below excludes 430.
    out.players = np && online && np->online_player_count && np->online_player_get && w >= 880.0f;
    out.chat = np && online && np->server_chat_send && np->server_chat_count && np->server_chat_get &&
               np->is_connected && np->is_connected(np->user_data) && h > 430.0f;
    out.lobby_width = out.players ? w - 300.0f - 20.0f : w;
    // Twice the item spacing, but at least 10: spacing 4 gives 10 and spacing 8 gives 16.
    const float gap = item_spacing_y * 2.0f > 10.0f ? item_spacing_y * 2.0f : 10.0f;
    out.lobby_height = out.chat ? h - 230.0f - gap - 2.0f : h;
    return out;
}

// Blocks are kept by account, so a player without an account id cannot be matched to one and stays
// listed. The player's own entry is listed regardless.
bool np_player_listed(const MirselLauncherCNetplayPlayer &p)
{
    return p.is_self || !p.account_id[0] || !mirsel_moderation_is_blocked(p.account_id);
}

// Text and state of the online choice. The caller keeps since between frames; it marks when the
// sign-in check began, and 0 means that no check is being timed.
NpOnlineCard np_online_card(LauncherModel *m, double now, double *since)
{
    static const char k_guest[] =
        "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.";
    static const char k_signin[] =
        "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
    NpOnlineCard card{false, false, true, k_guest};
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    // All of these must hold before sign-in is offered. Otherwise the card stays enabled with the
    // guest text.
    const bool offered = np && np->sign_in_state && np->sign_in_start && np->signin_offered &&
                         np->signin_offered(np->user_data);
    if (!offered) {
        *since = 0;
        return card;
    }
    card.signin = true;
    card.body = k_signin;
    if (np->sign_in_state(np->user_data) != 1) {
        *since = 0;
        return card;
    }
    card.checking = true;
    // Starts the clock on the first frame of the check and leaves it running on the following
    // ones.
    if (*since <= 0)
        *since = now;
    // The card is held back for at most five seconds. If the check begins at 100, it is disabled
    // up to and including 105 and usable afterwards with the normal sign-in text, so a check that
    // hangs does not lock the player out.
    if (now - *since <= 5.0) {
        card.enabled = false;
        card.body = "Checking your saved sign-in…";
    }
    return card;
}

void np_choose_lan(LauncherModel *m)
{
    if (!m)
        return;
    // Makes the next np_netplay_frame request a new list, since the mode has changed.
    m->np_list_requested = 0;
    m->np_mode = 1;
    m->np_status[0] = 0;
    launcher_model_set_view(m, 3);
}

void np_choose_online(LauncherModel *m, const NpOnlineCard &card)
{
    if (!m || !card.enabled)
        return;
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    // Where sign-in is offered but not completed, the player is sent to view 9 and np_mode stays
    // as it was. The mode changes only when this is passed on a later call.
    if (card.signin && !(np && np->sign_in_state && np->sign_in_state(np->user_data) == 2)) {
        launcher_model_set_view(m, 9);
        return;
    }
    m->np_list_requested = 0;
    m->np_mode = 2;
    status(m, "Connecting to lobby server…");
    launcher_model_set_view(m, 3);
}

// Accepts 1 to 65535 written in digits alone, without sign or spaces. Leading zeros pass, so
// "007777" counts as 7777, while "0" fails the final test.
bool np_port_text_valid(const char *text)
{
    if (!text || !*text)
        return false;
    long port = 0;
    for (const char *p = text; *p; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        port = port * 10 + (*p - '0');
        // Tested after each digit, so a long run of digits is rejected before port could overflow.
        // "65536" fails at its last digit.
        if (port > 65535)
            return false;
    }
    return port >= 1;
}

namespace {

// The bind text for a guest, or false with the status set.
bool guest_bind(LauncherModel *m, char (&bind)[64])
{
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) == 0)
        return true;
    status(m, "No free UDP port near 7778. Try again.");
    return false;
}

// Records whether the joined room is a direct one, recognised by the "lan:" prefix.
// "lan:host:7777" stores "host:7777" as its address; another id clears the address.
void note_direct_room(LauncherModel *m, const char *id)
{
    const bool lan = !std::strncmp(id, "lan:", 4);
    m->np_direct_lobby = lan ? 1 : 0;
    launcher_copy(m->np_direct_address, lan ? id + 4 : "");
}

}  // namespace

// Joins the lobby selected in the list. A null password means that nobody has been asked yet,
// which for a locked lobby opens the prompt and returns false. The prompt's answer then comes in
// through a second call.
bool np_join_selected(LauncherModel *m, const char *password)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return false;
    if (m->np_selected_lobby < 0) {
        status(m, "Select a lobby from the server list.");
        return false;
    }
    MirselLauncherCNetplayLobby lobby;
    std::memset(&lobby, 0, sizeof lobby);
    // The list may have changed since the click, so the entry is fetched again just before it is
    // used.
    if (!np->lobby_join_info || !np->lobby_join_info(np->user_data, m->np_selected_lobby, &lobby)) {
        status(m, "Selected lobby is no longer available.");
        return false;
    }
    lobby.id[sizeof lobby.id - 1] = 0;
    if (lobby.locked && !password) {
        m->np_join_password[0] = 0;
        m->np_password_prompt_open = 1;
        return false;
    }
    char bind[64];
    if (!np->join || !guest_bind(m, bind))
        return false;
    const int r = np->join(np->user_data, lobby.id, password ? password : "", bind);
    if (r == 0) {
        // Must come before the room size below, whose fallback depends on the np_direct_lobby
        // value set here.
        note_direct_room(m, lobby.id);
        m->np_room_max_players = lobby.max_players > 1
                                     ? lobby.max_players
                                     : launcher_model_netplay_room_max_players(m, m->np_direct_lobby);
        return true;
    }
    // -2 and -3 have their own messages; other failures share the general one.
    status(m, r == -2   ? "Incorrect password."
              : r == -3 ? "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."
                        : "Could not join lobby.");
    return false;
}

bool np_join_direct_ready(const LauncherModel *m)
{
    return m && m->np_direct_ip[0] && np_port_text_valid(m->np_direct_port);
}

// Joins by typed address and port, using the same id form that note_direct_room recognises. The
// dialog closes on success alone, so after a failure the entered values are still there to
// correct.
bool np_join_direct(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np->join || !np_join_direct_ready(m))
        return false;
    char id[96];
    std::snprintf(id, sizeof id, "lan:%s:%s", m->np_direct_ip[0] ? m->np_direct_ip : "127.0.0.1",
                  m->np_direct_port[0] ? m->np_direct_port : "7777");
    char bind[64];
    if (!guest_bind(m, bind))
        return false;
    const int r = np->join(np->user_data, id, m->np_join_password, bind);
    if (r == 0) {
        note_direct_room(m, id);
        m->np_room_max_players = launcher_model_netplay_room_max_players(m, 1);
        m->np_status[0] = 0;
        m->np_direct_modal_open = 0;
        return true;
    }
    status(m, r == -2   ? "Incorrect password."
              : r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                          "and the firewall allows the game port."
                        : "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
}

// Checks disc and name before opening. Without a name the name dialog opens instead, and the
// player has to choose hosting again afterwards.
void np_open_host_modal(LauncherModel *m)
{
    if (!m)
        return;
    if (!launcher_model_netplay_disc_ok(m)) {
        status(m, "Mount the supported .cue dump before hosting.");
        return;
    }
    if (!np_effective_name(m)[0]) {
        np_open_name_modal(m);
        return;
    }
    // Fixed when the dialog opens. The later hosting steps read np_lan_only and not np_mode.
    m->np_lan_only = m->np_mode == 1 ? 1 : 0;
    if (!m->np_lan_only)
        np_connect_and_list(m);
    np_refresh_host_ip(m);
    // Fills in a default such as "Ann's Lobby" and keeps a name already entered. np_name_save
    // looks for this pattern when the player is renamed.
    if (!m->np_lobby_name[0])
        std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, T("%s's Lobby"), np_effective_name(m));
    m->np_host_password[0] = 0;
    m->np_host_modal_open = 1;
}

namespace {

int clamp_players(int n) { return n < 2 ? 2 : n > 8 ? 8 : n; }

}  // namespace

// Works out the player counts on offer and at the same time pulls the stored choice into range, so
// it changes the model. With a room of 4, a choice of 6 becomes 4 and a choice of 0 becomes 2.
NpHostPlayers np_host_players(LauncherModel *m, bool type_shown)
{
    NpHostPlayers out{};
    out.room = launcher_model_netplay_room_max_players(m, m->np_lan_only);
    out.choices = out.room < 8 ? out.room : 8;
    const int online = launcher_model_netplay_room_max_players(m, 0);
    out.online = online < 8 ? online : 8;
    const int want = clamp_players(m->np_max_players_choice);
    m->np_max_players_choice = want < out.room ? want : out.room;
    // With a room below 3 there is no second count to choose from.
    out.disabled = type_shown || out.room < 3;
    return out;
}

void np_host_set_kind(LauncherModel *m, int kind)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (np && np->set_lobby_kind)
        np->set_lobby_kind(np->user_data, kind);
    // Replaces an earlier choice with 4 for kind 1 and 2 otherwise. np_host_players lowers it
    // again if the room is smaller.
    m->np_max_players_choice = kind == 1 ? 4 : 2;
}

void np_host_pick_players(LauncherModel *m, int count)
{
    m->np_max_players_choice = count;
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np->set_max_players)
        return;
    // The host answers with the rollback setting for this count: 0 turns it off, a positive result
    // turns it on, and a negative one leaves np_rollback unchanged.
    const int r = np->set_max_players(np->user_data, count);
    if (r >= 0)
        m->np_rollback = r != 0 ? 1 : 0;
}

// strcmp is non-zero for different texts, so the two comparisons require that the address is
// neither of the placeholder words.
bool np_host_create_ready(const LauncherModel *m)
{
    return m && np_port_text_valid(m->np_host_port) && m->np_advertised_ip[0] &&
           std::strcmp(m->np_advertised_ip, "Unavailable") && std::strcmp(m->np_advertised_ip, "Detecting...") &&
           launcher_model_netplay_disc_ok(m);
}

// Creates the lobby from the dialog's fields. Most failures write their text to out, a refused
// lobby name goes to np_lobby_name_error, and an unusable port or address returns false without a
// message.
bool np_host_create(LauncherModel *m, char *out, size_t size)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np_port_text_valid(m->np_host_port) || !m->np_advertised_ip[0] ||
        !std::strcmp(m->np_advertised_ip, "Unavailable") || !std::strcmp(m->np_advertised_ip, "Detecting..."))
        return false;
    // Asked before anything is sent, so a refused name is caught while the dialog is still open.
    if (np->name_refused && m->np_lobby_name[0] && np->name_refused(np->user_data, m->np_lobby_name)) {
        launcher_copy(m->np_lobby_name_error, T("That lobby name can't be used. Please rename the lobby."));
        return false;
    }
    if (!launcher_model_netplay_disc_ok(m)) {
        launcher_copy(out, size, T("Disc TOC not valid for netplay."));
        return false;
    }
    if (!np->create_lobby)
        return false;
    if (!m->np_lan_only)
        np_connect_and_list(m);
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_advertised_ip[0] ? m->np_advertised_ip : "127.0.0.1",
                  m->np_host_port[0] ? m->np_host_port : "7777");
    const int port = launcher_endpoint_port(endpoint);
    auto refuse = [&](const char *format) {
        std::snprintf(out, size, T(format), m->np_host_port);
        return false;
    };
    static const char k_lan_busy[] = "Port %s is already in use. Choose a different port for this LAN lobby.";
    static const char k_no_port[] = "No free UDP port near %s. Try again.";
    // On a LAN the typed port must itself be free, because guests enter it by hand. Online,
    // another free port may be used: if 7777 is taken and 7779 is found, the endpoint is changed
    // to 7779.
    if (m->np_lan_only) {
        if (!launcher_udp_port_available(unsigned(port)))
            return refuse(k_lan_busy);
    } else {
        const int free_port = launcher_udp_find_free_port(unsigned(port), 32);
        if (free_port < 0)
            return refuse(k_no_port);
        if (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)
            return refuse(k_no_port);
    }
    const char *name = m->np_lobby_name[0] ? m->np_lobby_name : "Netplay Lobby";
    const int room = launcher_model_netplay_room_max_players(m, m->np_lan_only);
    const int want = clamp_players(m->np_max_players_choice);
    const int count = want < room ? want : room;
    m->np_max_players_choice = count;
    // Rollback, prediction and input delay are handed over before create_lobby is called.
    if (np->set_rollback)
        np->set_rollback(np->user_data, m->np_rollback);
    if (np->set_prediction_frames)
        np->set_prediction_frames(np->user_data, m->np_prediction);
    if (np->set_input_delay)
        np->set_input_delay(np->user_data, m->np_input_delay);
    const int r = np->create_lobby(np->user_data, name, endpoint, m->np_host_password, &m->settings, m->np_lan_only,
                                   count);
    // The host can still find the port taken after the check above, and -4 then gives the same
    // message as that check.
    if (r == -4)
        return refuse(m->np_lan_only ? k_lan_busy : k_no_port);
    if (r != 0) {
        launcher_copy(out, size, T("Could not create lobby."));
        return false;
    }
    // Takes the port from the endpoint, which may differ from the typed one, so the dialog shows
    // the port really in use. The last colon is used because the address part could contain colons
    // too.
    launcher_copy(m->np_host_port, std::strrchr(endpoint, ':') + 1);
    launcher_copy(m->np_direct_address, endpoint);
    // Copied before saving, so the preference in the model is current when
    // np_save_network_settings runs.
    launcher_copy(m->np_preferred_ip, m->np_advertised_ip);
    np_save_network_settings(m);
    m->np_room_max_players = count;
    if (out && size)
        out[0] = 0;
    // A LAN lobby is direct. An online one counts as direct too if there is no connection to the
    // lobby server at this moment, or no way to ask.
    m->np_direct_lobby = m->np_lan_only ? 1 : np->is_connected ? !np->is_connected(np->user_data) : 1;
    m->np_host_modal_open = 0;
    return true;
}

// An index outside the current candidates is ignored, which covers a list that has shrunk since it
// was drawn.
void np_host_pick_address(LauncherModel *m, int i, const char *path)
{
    if (!m || i < 0 || i >= m->np_address_count)
        return;
    launcher_copy(m->np_advertised_ip, m->np_address_candidates[i].address);
    launcher_copy(m->np_preferred_ip, m->np_address_candidates[i].address);
    np_save_network_settings(m, path);
}

// Joins a matchmaking queue. On success the old status is cleared; on failure the matchmaker's own
// reason is preferred to the general text.
void np_automatch_queue(LauncherModel *m, const char *queue_id)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np->automatch_join)
        return;
    if (np->automatch_join(np->user_data, queue_id ? queue_id : "") == 0) {
        m->np_status[0] = 0;
        return;
    }
    const char *why = np->automatch_status_text ? np->automatch_status_text(np->user_data) : nullptr;
    launcher_copy(m->np_status, why && *why ? why : T("Could not join the automatch queue."));
}

// One button with three outcomes: leave when the state is 1, open the chooser when there is more
// than one queue, or otherwise queue directly.
void np_automatch_button(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    if (np->automatch_state && np->automatch_state(np->user_data) == 1) {
        if (np->automatch_leave)
            np->automatch_leave(np->user_data);
    } else if (np->automatch_queue_count && np->automatch_queue_count(np->user_data) > 1) {
        m->np_automatch_modal_open = 1;
    } else {
        np_automatch_queue(m, "");
    }
}

namespace {

// The keys go to the host and the labels to the page. Both arrays are read with the same index, so
// a change in order or number has to be made in both, and in reason_index.
const char *const k_reason_keys[7] = {"harassment", "hate_speech", "threats", "sexual_content",
                                      "spam",       "cheating_claim", "other"};
const char *const k_reason_labels[7] = {"Harassment", "Hate speech", "Threats", "Sexual content",
                                        "Spam",       "Cheating claim", "Something else"};

// An index outside 0 to 6 becomes 0, so both -1 and 7 select "harassment".
int reason_index(int i) { return i < 0 || i > 6 ? 0 : i; }

}  // namespace

const char *np_report_reason_key(int i) { return k_reason_keys[reason_index(i)]; }
const char *np_report_reason_label(int i) { return k_reason_labels[reason_index(i)]; }

// Switches between level 0 and level 1. A blocked account, level 2, is left as it is, so ignoring
// cannot weaken a block.
void np_toggle_ignore(const char *account, const char *name)
{
    const int level = mirsel_moderation_level(account);
    if (level == 2)
        return;  // blocked already hides the chat
    mirsel_moderation_set(account, name, level == 0 ? 1 : 0);
}

// Sets level 2, or goes from 2 back to 0. An account that was ignored before the block is
// therefore not ignored after it is lifted.
void np_toggle_block(const char *account, const char *name)
{
    mirsel_moderation_set(account, name, mirsel_moderation_level(account) == 2 ? 0 : 2);
}

// Opens the report dialog for one message with note, error and reason reset, so nothing carries
// over from an earlier report.
void np_report_start(LauncherModel *m, const char *message_id, const char *name)
{
    if (!m)
        return;
    launcher_copy(m->np_report_message_id, message_id);
    launcher_copy(m->np_report_player, name && *name ? name : T("Player"));
    m->np_report_note[0] = 0;
    m->np_report_error[0] = 0;
    m->np_report_reason = 0;
    m->np_report_open = 1;
}

bool np_report_can_send(const LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    return np && np->report_messages && m->np_report_message_id[0];
}

// Sends the one message recorded by np_report_start. On failure the dialog stays open with reason
// and note intact, so the player can try again.
bool np_report_send(LauncherModel *m)
{
    if (!np_report_can_send(m))
        return false;
    // np_report_can_send has already gone through table_of, so the table is known to be present
    // here.
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    // Written back, so the model shows the reason that is actually sent.
    m->np_report_reason = reason_index(m->np_report_reason);
    const char *ids[1] = {m->np_report_message_id};
    if (np->report_messages(np->user_data, ids, 1, np_report_reason_key(m->np_report_reason), m->np_report_note) != 0) {
        launcher_copy(m->np_report_error, T("Could not send the report. Are you still connected?"));
        return false;
    }
    m->np_report_open = 0;
    status(m, "Report sent to the moderation queue.");
    return true;
}

// Discards the edit. If the player still has no name, the netplay pages are left for view 0, and
// the prompt is armed again for the next visit.
void np_name_cancel(LauncherModel *m)
{
    if (!m)
        return;
    const char *name = np_effective_name(m);
    launcher_copy(m->np_name_edit, name);
    m->np_name_modal_open = 0;
    m->np_name_error[0] = 0;
    if (!name || !*name) {
        m->np_name_prompted = 0;
        launcher_model_set_view(m, 0);
    }
}

// Saves the edited name, by one of two routes. Signed in, it becomes the account's display name
// and settings.player_name is not touched. Otherwise it is stored locally. A refusal keeps the
// dialog open with an error.
bool np_name_save(LauncherModel *m, bool signed_in)
{
    if (!m || !m->np_name_edit[0])
        return false;
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    const char *refused = "That name can't be used. Please pick another one.";
    if (np && np->name_refused && np->name_refused(np->user_data, m->np_name_edit)) {
        launcher_copy(m->np_name_error, T(refused));
        return false;
    }
    if (np && signed_in) {
        // A non-zero result is a refusal, and set_player_name is then not called.
        if (np->set_display_name && np->set_display_name(np->user_data, m->np_name_edit)) {
            launcher_copy(m->np_name_error, T(refused));
            return false;
        }
        if (np->set_player_name)
            np->set_player_name(np->user_data, m->np_name_edit);
    } else {
        char old_default[96];
        // Built from the old name, so it must come before player_name is overwritten. It shows
        // whether the lobby name is still the default: "Ann's Lobby" turns into "Bob's Lobby",
        // while a name such as "Friday" is kept.
        std::snprintf(old_default, sizeof old_default, T("%s's Lobby"), m->settings.player_name);
        const bool custom = m->np_lobby_name[0] && std::strcmp(m->np_lobby_name, old_default) != 0;
        launcher_copy(m->settings.player_name, m->np_name_edit);
        if (!custom)
            std::snprintf(m->np_lobby_name, sizeof m->np_lobby_name, T("%s's Lobby"), np_effective_name(m));
        if (np && np->set_player_name)
            np->set_player_name(np->user_data, m->settings.player_name);
    }
    m->np_name_modal_open = 0;
    m->np_name_error[0] = 0;
    return true;
}

// Success here means that the sign-in was started, not completed; its progress is read through
// sign_in_state.
void np_begin_signin(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np->sign_in_start)
        return;
    if (np->sign_in_start(np->user_data) == 0) {
        m->np_name_error[0] = 0;
        return;
    }
    const char *why = np->sign_in_error ? np->sign_in_error(np->user_data) : nullptr;
    launcher_copy(m->np_name_error, why && *why ? why : T("Could not start the sign-in."));
}

// Gathers the lobby's state from the host into one fixed-size picture for drawing and starting. It
// is cleared first, so without a model or table the result is an empty lobby.
void np_lobby_snapshot(LauncherModel *m, const MirselLauncherCNetplayCallbacks *np, LobbySnapshot *s)
{
    std::memset(s, 0, sizeof *s);
    if (!m || !np)
        return;
    void *u = np->user_data;
    s->is_host = np->lobby_is_host && np->lobby_is_host(u) ? 1 : 0;
    const int room = np->room_size ? np->room_size(u) : 0;
    int seats;
    // A size above 1 from the host is also remembered in the model, for frames in which the host
    // reports none. The seat count itself stops at 8, the size of the arrays.
    if (room > 1) {
        m->np_room_max_players = room;
        seats = room < 8 ? room : 8;
    } else {
        seats = m->np_room_max_players >= 1 ? m->np_room_max_players
                                            : launcher_model_netplay_room_max_players(m, m->np_direct_lobby);
        // A remembered or default size outside 2 to 8 becomes 2.
        if (seats < 2 || seats > 8)
            seats = 2;
    }
    s->player_seats = seats;
    if (np->spectators_supported && np->spectators_supported(u)) {
        const int n = np->spectator_slot_count ? np->spectator_slot_count(u) : 0;
        s->spectator_seats = n < 0 ? 0 : n > 4 ? 4 : n;
        s->spectator_base = np->spectator_slot_base ? np->spectator_slot_base(u, 0, seats) : 0;
        // Without a valid base, spectator slots cannot be turned into table positions, so the
        // spectator table is switched off.
        if (s->spectator_base < 1)
            s->spectator_seats = 0;
    }
    const int count = np->seat_count && np->seat_get ? np->seat_count(u) : 0;
    for (int i = 0; i < count; ++i) {
        MirselLauncherCNetplaySeat seat;
        std::memset(&seat, 0, sizeof seat);
        if (!np->seat_get(u, i, &seat))
            continue;
        // The host filled these fields, so they are terminated before being used as strings.
        seat.name[sizeof seat.name - 1] = seat.account_id[sizeof seat.account_id - 1] = 0;
        seat.country[sizeof seat.country - 1] = 0;
        if (seat.spectator) {
            // Spectator slots continue the numbering from the base: with base 8, slot 9 is
            // position 1. Positions outside the table are dropped.
            const int at = seat.slot - s->spectator_base;
            if (at >= 0 && at < s->spectator_seats) {
                s->spectators[at] = seat;
                s->spectator_taken[at] = seat.name[0] ? 1 : 0;
            }
        } else if (seat.slot >= 0 && seat.slot < 8) {
            // Stored by slot, not in arrival order. A seat without a name is stored but not marked
            // as taken.
            s->players[seat.slot] = seat;
            s->player_taken[seat.slot] = seat.name[0] ? 1 : 0;
        }
    }
    for (int i = 0; i < s->player_seats; ++i) {
        if (!s->player_taken[i])
            continue;
        ++s->seated;
        const MirselLauncherCNetplaySeat &p = s->players[i];
        // The host is not counted among the players missing mods. The names of the others are
        // joined with commas.
        if (p.is_host || p.mods_ready)
            continue;
        ++s->missing_mods;
        const size_t used = std::strlen(s->missing_mods_names);
        // Appends at the current end with the space that is left, so a long list is cut off and
        // stays terminated.
        std::snprintf(s->missing_mods_names + used, sizeof s->missing_mods_names - used, "%s%s", used ? ", " : "",
                      p.name);
    }
    const int kind = np->lobby_kind ? np->lobby_kind(u) : -1;
    // Needs at least four seats. Kind 1 is enough by itself, kind 0 rules it out, and for another
    // value, such as -1 when the host has no lobby_kind, lobby_kind_supported decides.
    s->linked = s->player_seats > 3 && (kind == 1 || (kind != 0 && kind != 1 && np->lobby_kind_supported &&
                                                      np->lobby_kind_supported(u)))
                    ? 1
                    : 0;
}

namespace {

// The seat of `slot` among the views, or null.
const MirselLauncherCNetplaySeat *seat_of(int slot, const LobbySeatView *views, int count, bool *spectator)
{
    for (int v = 0; v < count; ++v)
        for (int i = 0; i < views[v].count; ++i)
            if (views[v].base + i == slot) {
                *spectator = views[v].spectator;
                // A slot that belongs to a view but is not taken also gives null, with spectator
                // already set.
                return views[v].taken[i] ? &views[v].seats[i] : nullptr;
            }
    return nullptr;
}

}  // namespace

// Carries out a seat dragged from slot from to a row of view. What happens depends on whose seat
// it is, whether the player hosts, and whether the target is taken. row must lie inside view, as
// it indexes the view's arrays directly.
void np_seat_drop(LauncherModel *m, const LobbySeatView &view, int row, int from, const LobbySeatView *views,
                  int view_count, bool is_host)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    const int to = view.base + row;
    if (!np || from == to)
        return;
    void *u = np->user_data;
    bool from_spectator = false;
    const MirselLauncherCNetplaySeat *dragged = seat_of(from, views, view_count, &from_spectator);
    // The seat may have emptied during the drag, in which case there is nothing to move.
    if (!dragged)
        return;
    const MirselLauncherCNetplaySeat *target = view.taken[row] ? &view.seats[row] : nullptr;
    const bool can_spectate = np->host_can_spectate && np->host_can_spectate(u);
    auto host_move = [&] {
        if (!np->host_move_seat || np->host_move_seat(u, from, to) != 0)
            std::snprintf(m->np_status, sizeof m->np_status, T("Could not move %s to %s%d."), dragged->name,
                          view.prefix, row + 1);
    };
    // Moving somebody else is up to the host. For a guest such a drop has no effect.
    if (!dragged->is_self) {
        if (is_host)
            host_move();
        return;
    }
    // A host who may spectate moves their own seat with the same call as the seats of others, so
    // the restrictions below do not apply.
    if (is_host && can_spectate) {
        host_move();
        return;
    }
    // Both cases would put the host among the spectators: directly, or by a swap when a spectator
    // drops onto the host's seat.
    const bool host_to_spectators = is_host && view.spectator;
    const bool guest_onto_host = !is_host && from_spectator && target && target->is_host;
    if (host_to_spectators || guest_onto_host) {
        status(m, "This room cannot run the match with the host in the spectator table.");
        return;
    }
    // A taken seat needs the consent of its occupant, so this sends a request and moves nobody
    // yet. The empty seat below is taken by move_self.
    if (target) {
        if (!np->request_swap)
            std::snprintf(m->np_status, sizeof m->np_status, T("%s%d is taken."), view.prefix, row + 1);
        else if (np->request_swap(u, to) != 0)
            std::snprintf(m->np_status, sizeof m->np_status, T("Could not ask %s to swap seats."), target->name);
        return;
    }
    if (!np->move_self || np->move_self(u, to) != 0)
        std::snprintf(m->np_status, sizeof m->np_status, T("Could not move to %s%d (seat refused by the host)."),
                      view.prefix, row + 1);
}

// Tells whether a drag may start at all: an empty seat no, the player's own if some way to move it
// exists, another's only for the host. np_seat_drop makes the final decision.
bool np_seat_draggable(const MirselLauncherCNetplayCallbacks *np, const MirselLauncherCNetplaySeat &seat, bool is_host)
{
    if (!np || !seat.name[0])
        return false;
    if (seat.is_self && (np->move_self || np->request_swap || (is_host && np->host_move_seat)))
        return true;
    return is_host && np->host_move_seat;
}

// Returns 0 without a seated host, 1 if the host's BIOS is unknown or has bios_openbios set, 2 if
// every seated player has both bios_known and bios_scph, and 3 otherwise. The host's case is
// tested first and hides the others.
int np_bios_note(const LobbySnapshot &s)
{
    const MirselLauncherCNetplaySeat *host = nullptr;
    bool all_agree = true;
    for (int i = 0; i < s.player_seats; ++i) {
        if (!s.player_taken[i])
            continue;
        const MirselLauncherCNetplaySeat &p = s.players[i];
        if (p.is_host)
            host = &p;
        all_agree = all_agree && p.bios_known && p.bios_scph;
    }
    if (!host)
        return 0;
    if (host->bios_openbios || !host->bios_known)
        return 1;
    return all_agree ? 2 : 3;
}

namespace {

// The list sent last, kept to avoid sending the same one again.
char s_pushed_blocks[10496];
bool s_was_connected = false;
// Time up to which swap requests are declined, on the same clock as the now its callers pass.
double s_swap_decline_until = 0;

}  // namespace

// Sends the block list on the first call after a connection is made and whenever its text changes.
// A new connection gets it even when unchanged.
void np_push_blocks(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np || !np->push_blocked)
        return;
    if (!np->is_connected || !np->is_connected(np->user_data)) {
        // Recording the loss is what makes the next connected call send the list again.
        s_was_connected = false;
        return;
    }
    char list[sizeof s_pushed_blocks];
    mirsel_moderation_blocked_list(list, sizeof list);
    if (!s_was_connected || std::strcmp(list, s_pushed_blocks) != 0)
        np->push_blocked(np->user_data, list);
    launcher_copy(s_pushed_blocks, list);
    s_was_connected = true;
}

void np_reset_pushed_blocks(void)
{
    s_pushed_blocks[0] = 0;
    s_was_connected = false;
}

// Starts 30 seconds of declining; another call starts the period afresh.
void np_swap_keep_seat(double now) { s_swap_decline_until = now + 30.0; }

bool np_swap_declining(double now, int *seconds)
{
    if (now >= s_swap_decline_until)
        return false;
    // Counts whole seconds and adds one, so the last moments show 1 and not 0. With the end at
    // 130, time 100.5 gives 30 and 129.5 gives 1. seconds may be null and is not written once the
    // period is over.
    if (seconds)
        *seconds = int(s_swap_decline_until - now) + 1;
    return true;
}

void np_swap_reset(void) { s_swap_decline_until = 0; }

// Derives the delay in frames from a latency e in milliseconds. Rollback uses fixed steps: 49
// gives 4, 50 gives 5, and 200 or more gives 10.
int np_auto_input_delay(int e, bool rollback)
{
    if (rollback)
        return e < 50 ? 4 : e < 80 ? 5 : e < 120 ? 7 : e < 160 ? 8 : e < 200 ? 9 : 10;
    // Division rounded up: 33 gives 1 and 34 gives 2. At least 1 is added to the base of 3, so
    // latency 0 gives 4, 100 gives 3 + 4 = 7, and the result stops at 20.
    const int rtt_frames = (e + 32) / 33;
    const int d = 3 + (rtt_frames > 1 ? rtt_frames : 1);
    return d < 20 ? d : 20;
}

// Four frames more than the delay, between 6 and 16: delay 4 gives 8, and delay 13 would give 17
// but stops at 16.
int np_auto_prediction(int d)
{
    const int p = d < 2 ? 6 : d + 4;
    return p < 16 ? p : 16;
}

namespace {

int clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// Clamps first, so the model and the host get the same number. m must not be null, as the model is
// written before the table is looked up.
void np_set_input_delay(LauncherModel *m, int frames)
{
    m->np_input_delay = clamp_int(frames, 2, 20);
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (np && np->set_input_delay)
        np->set_input_delay(np->user_data, m->np_input_delay);
}

void np_set_prediction(LauncherModel *m, int frames)
{
    m->np_prediction = clamp_int(frames, 2, 16);
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (np && np->set_prediction_frames)
        np->set_prediction_frames(np->user_data, m->np_prediction);
}

// Reads the lobby's settings back from the host. The fields are assigned directly and not through
// the setters above, which would send the values straight back.
void np_sync_lobby_settings(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    void *u = np->user_data;
    if (np->input_delay)
        m->np_input_delay = clamp_int(np->input_delay(u), 2, 20);
    if (np->prediction_frames)
        m->np_prediction = clamp_int(np->prediction_frames(u), 2, 16);
    if (np->rollback)
        m->np_rollback = np->rollback(u) != 0 ? 1 : 0;
    // A direct lobby leaves the model's relay choice as it is.
    if (!m->np_direct_lobby && np->relay_mode)
        m->np_relay_host = np->relay_mode(u) != 0 ? 1 : 0;
}

// Installs an archive that the lobby's mod plan has had downloaded. The file is read in full and
// its SHA-256 compared with the plan's before the provider gets the path. A read that stops early
// shows up as a mismatch.
bool np_install_plan_download(LauncherModel *m, int index)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    const MirselLauncherCModProvider *mods = m ? m->mods : nullptr;
    if (!np || !np->plan_get || !mods || !mods->install)
        return false;
    MirselLauncherCNetplayPlanEntry entry;
    std::memset(&entry, 0, sizeof entry);
    if (!np->plan_get(np->user_data, index, &entry))
        return false;
    entry.package[sizeof entry.package - 1] = entry.sha256[sizeof entry.sha256 - 1] = 0;
    entry.archive[sizeof entry.archive - 1] = 0;
    auto refuse = [&](const char *format) {
        std::snprintf(m->mod_status, sizeof m->mod_status, T(format), entry.package);
        return false;
    };
    if (!entry.archive[0])
        return false;
    std::string bytes;
    if (FILE *f = std::fopen(entry.archive, "rb")) {
        char chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
    } else {
        return refuse("The download of %s could not be read; it was not installed.");
    }
    uint8_t digest[32];
    mirselui_sha256_compute(bytes.data(), bytes.size(), digest);
    char hex[65];
    // Size 3 is two digits and the terminator, which the next round overwrites. The last one lands
    // in hex[64].
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    // The plan's digest must have its full 64 characters. Upper and lower case are treated alike,
    // as hex is produced in lower case here.
    if (std::strlen(entry.sha256) != 64 || strcasecmp(hex, entry.sha256) != 0)
        return refuse("The download of %s does not match the lobby's mod plan; it was not installed.");
    if (!mods->install(mods->user_data, entry.archive)) {
        mod_note_error(m);
        return false;
    }
    m->mod_status[0] = 0;
    return true;
}

// Hands over the final settings and asks the host to start. True means that the start was
// accepted; the launch may still follow on a later frame.
bool np_lobby_play(LauncherModel *m, const LobbySnapshot &s)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return false;
    void *u = np->user_data;
    if (np->set_rollback)
        np->set_rollback(u, m->np_rollback);
    int highest = 0;
    // Goes through all eight places and not just player_seats. The slowest connection, spectators
    // included, sets the delay, and the player's own entry is left out.
    for (int i = 0; i < 8; ++i)
        if (s.player_taken[i] && !s.players[i].is_self && s.players[i].latency_ms > highest)
            highest = s.players[i].latency_ms;
    for (int i = 0; i < 4; ++i)
        if (s.spectator_taken[i] && !s.spectators[i].is_self && s.spectators[i].latency_ms > highest)
            highest = s.spectators[i].latency_ms;
    if (!m->np_manual_delay)
        np_set_input_delay(m, np_auto_input_delay(highest, m->np_rollback != 0));
    // Must follow the delay, from which it is derived. With rollback and a highest latency of 90,
    // the delay is 7 and the prediction 11, unless either was set by hand.
    if (m->np_rollback && !m->np_manual_prediction)
        np_set_prediction(m, np_auto_prediction(m->np_input_delay));
    // Ready when no planned mods are missing. A host that cannot count them is treated as having
    // none missing.
    if (np->set_mods_ready)
        np->set_mods_ready(u, !np->plan_missing_count || np->plan_missing_count(u) == 0);
    if (!np->start_match || np->start_match(u, &m->settings) != 0) {
        status(m, "Could not start lobby (need at least two players, or server rejected start).");
        return false;
    }
    // Cleared before the launch attempt, because np_try_launch writes its own failure text here,
    // and that has to remain visible.
    m->np_status[0] = 0;
    if (np->match_ready && np->match_ready(u))
        np_try_launch(m);
    else
        status(m, "Starting match…");
    return true;
}

// Resets the room's state in the model before telling the host. The flag cleared at the end makes
// the next np_netplay_frame fetch a new lobby list.
void np_leave_lobby(LauncherModel *m)
{
    const MirselLauncherCNetplayCallbacks *np = table_of(m);
    if (!np)
        return;
    m->np_direct_lobby = 0;
    m->np_lobby_settings_open = m->np_lobby_mods_open = 0;
    m->np_room_max_players = 0;
    if (np->leave_lobby)
        np->leave_lobby(np->user_data);
    launcher_model_set_view(m, 3);
    m->np_list_requested = 0;
}
