// The lobby client's entry points. Without a client in this build every request is refused; the lobby
// address itself is a real setting.
#include "state/psx_lobby_client.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Answers the lobby interface for a build that has no client. Requests fail with -1; queries find
// nothing and say so with 0, -1, empty text or a blank record; setters do nothing. The exceptions
// are the lobby address, which is read once and cached until it is reset, and the BIOS settlement,
// which succeeds with the open BIOS. Text buffers handed to queries are emptied, so callers do not
// go on with old contents.
constexpr const char *k_default_lobby_url = "wss://127.0.0.1:8765";
constexpr const char *k_no_client = "this build has no lobby client";

// Callers get a pointer to this buffer, so a new read after a reset can change the text they hold.
char s_url[512];
bool s_url_read = false;

// Returns -1 even when there is no room for the text, so callers can pass the result straight on.
int refuse_with(char *err, size_t size, const char *text)
{
    if (err && size)
        std::snprintf(err, size, "%s", text);
    return -1;
}

void empty(char *out, size_t size)
{
    if (out && size)
        out[0] = 0;
}

// These records stay const for the whole run: the setters for offers and match capabilities store
// nothing, so what they are given does not show up here.
const PsxLobbyJoinInfo k_join_info{};
const PsxLobbyMatchCaps k_match_caps{};
const PsxLobbyModOffer k_mod_offer{};
const PsxLobbyTurnCredentials k_turn_credentials{};
const PsxLobbyBiosOffer k_bios_offer{};
const PsxLobbyMemcardOffer k_memcard_offer{};

}  // namespace

// The default goes in before the variable is read, so a refused value leaves that address in
// place. A later change of the variable has no effect until psx_lobby_reset_url.
const char *psx_lobby_default_url(void)
{
    if (!s_url_read) {
        s_url_read = true;
        std::snprintf(s_url, sizeof s_url, "%s", k_default_lobby_url);
        const char *v = std::getenv("PSX_NET_LOBBY_URL");
        // An empty variable counts as unset and brings no message. Otherwise the scheme must be in
        // lower case with something after it, and the text at most 511 characters, so the copy is
        // not cut.
        if (v && *v) {
            // Only an encrypted lobby connection is taken: the lobby carries sign-in and session data.
            if (std::strncmp(v, "wss://", 6) == 0 && v[6] && std::strlen(v) < sizeof s_url)
                std::snprintf(s_url, sizeof s_url, "%s", v);
            else
                std::fprintf(stderr, "[netplay] PSX_NET_LOBBY_URL refused (only wss:// URLs are accepted); using %s\n",
                             k_default_lobby_url);
        }
    }
    return s_url;
}

// Clears only the flag; the old text stays in the buffer until the next psx_lobby_default_url.
void psx_lobby_reset_url(void) { s_url_read = false; }
const char *psx_lobby_game_version(void) { return "0.1.0"; }
// Lies above the seats 0 to 7 accepted below, so numbers from here on cannot be mistaken for a
// player's seat.
uint32_t psx_lobby_spectator_slot_base(void) { return 64; }
bool psx_lobby_seat_valid(uint32_t seat) { return seat < 8; }

int psx_lobby_settle_session_bios(char *out, size_t size, int32_t *crc, char *label, size_t label_size)
{
    // "openbios" takes eight characters and a terminator, hence 9. A smaller buffer fails before
    // anything is written; crc and label are optional.
    if (!out || size < 9)
        return -1;
    std::snprintf(out, size, "openbios");
    if (crc)
        *crc = 0;
    empty(label, label_size);
    return 0;
}

int psx_lobby_replay_room(const char *, char *err, size_t size) { return refuse_with(err, size, k_no_client); }
int psx_lobby_ingest_record(const char *, char *err, size_t size) { return refuse_with(err, size, k_no_client); }

// Unlike the two above, this answers a question: no failure is 0 with the text emptied, not -1.
int psx_lobby_mod_xfer_failed(char *err, size_t size)
{
    empty(err, size);
    return 0;
}

int psx_lobby_json_str(const char *, const char *, char *out, size_t size)
{
    empty(out, size);
    return 0;
}

// These six return the address of a static record and never null; the caller must not free it.
const PsxLobbyJoinInfo *psx_lobby_join_info(void) { return &k_join_info; }
const PsxLobbyMatchCaps *psx_lobby_match_caps(void) { return &k_match_caps; }
const PsxLobbyModOffer *psx_lobby_mod_offer(void) { return &k_mod_offer; }
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void) { return &k_turn_credentials; }
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void) { return &k_bios_offer; }
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void) { return &k_memcard_offer; }

const char *psx_lobby_display_name(void) { return ""; }
const char *psx_lobby_player_id(void) { return ""; }
const char *psx_lobby_disc_fp(void) { return ""; }
const char *psx_lobby_host_player_id(void) { return ""; }
const char *psx_lobby_automatch_error(void) { return ""; }

int psx_lobby_connected(void) { return 0; }
int psx_lobby_connecting(void) { return 0; }
// The list counts are 0, so a loop over a list does not reach its getter. A getter called anyway
// ignores the index, empties the buffer and returns 0.
int psx_lobby_list_count(void) { return 0; }
int psx_lobby_list_get(int, char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_online_count(void) { return 0; }
int psx_lobby_online_get(int, char *out, size_t size) { empty(out, size); return 0; }
// Stays 0 whatever psx_lobby_set_relay_host_pref was given, as that setter keeps nothing; the
// spectator preference behaves the same way.
int psx_lobby_relay_host_pref(void) { return 0; }
int psx_lobby_host_relay_status(void) { return 0; }
int psx_lobby_allow_spectators_pref(void) { return 0; }
int psx_lobby_allow_spectators(void) { return 0; }
int psx_lobby_max_spectators(void) { return 0; }
int psx_lobby_spectator_count(void) { return 0; }
int psx_lobby_local_is_spectator(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
int psx_lobby_need_mods_count(void) { return 0; }
int psx_lobby_need_mods_get(int, char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_need_mods_can_transfer(void) { return 0; }
uint32_t psx_lobby_encode_match_caps(const PsxLobbyMatchCaps *) { return 0; }
// Leaves the caller's record untouched, so it must not be read as decoded after this 0.
int psx_lobby_decode_match_caps(uint32_t, PsxLobbyMatchCaps *) { return 0; }
int psx_lobby_member_count(void) { return 0; }
int psx_lobby_member_get(int, char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_server_chat_count(void) { return 0; }
int psx_lobby_server_chat_get(int, char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_member_is_host(int) { return 0; }
// 0 with an empty buffer ends a loop that polls until no signal is left.
int psx_lobby_poll_signal(char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_local_ready(void) { return 0; }
int psx_lobby_all_ready(void) { return 0; }
int psx_lobby_automatch_available(void) { return 0; }
int psx_lobby_automatch_ruleset_count(void) { return 0; }
int psx_lobby_automatch_ruleset_get(int, char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_automatch_state(void) { return 0; }
int psx_lobby_automatch_queued_secs(void) { return 0; }
int psx_lobby_automatch_pool(void) { return 0; }
int psx_lobby_automatch_found_get(char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_automatch_room(char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_seat_swap_incoming(void) { return 0; }
int psx_lobby_seat_swap_outgoing(void) { return 0; }
int psx_lobby_chat_count(void) { return 0; }
int psx_lobby_chat_get(int, char *out, size_t size) { empty(out, size); return 0; }
int psx_lobby_handoff_active(void) { return 0; }
int psx_lobby_launch_pending(void) { return 0; }

int psx_lobby_connect(const char *) { return -1; }
int psx_lobby_create(const char *, int) { return -1; }
int psx_lobby_join(const char *) { return -1; }
int psx_lobby_leave(void) { return -1; }
int psx_lobby_kick(int) { return -1; }
// -1 and not 0, because psx_lobby_seat_valid accepts 0 as a seat.
int psx_lobby_spectator_slot(void) { return -1; }
int psx_lobby_local_wire_slot(void) { return -1; }
int psx_lobby_move_member(int, int) { return -1; }
int psx_lobby_mod_xfer_start(void) { return -1; }
int psx_lobby_mod_xfer_progress(void) { return -1; }
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *) { return -1; }
// -1 is no possible latency, whereas 0 could be read as a measured one.
int psx_lobby_member_latency_ms(int) { return -1; }
int psx_lobby_send_server_chat(const char *) { return -1; }
int psx_lobby_send_signal(const char *, const char *) { return -1; }
int psx_lobby_request_turn_credentials(void) { return -1; }
int psx_lobby_set_ready(int) { return -1; }
int psx_lobby_send_chat(const char *) { return -1; }
int psx_lobby_report_chat(int, const char *) { return -1; }
int psx_lobby_set_blocks(const char *) { return -1; }
int psx_lobby_automatch_request_rulesets(void) { return -1; }
int psx_lobby_automatch_queue(int) { return -1; }
int psx_lobby_automatch_cancel(void) { return -1; }
int psx_lobby_automatch_accept(void) { return -1; }
int psx_lobby_seat_move_self(int) { return -1; }
int psx_lobby_seat_swap_request(int) { return -1; }
int psx_lobby_seat_swap_respond(int) { return -1; }
int psx_lobby_request_start(void) { return -1; }
// This and the next report failure and also empty the buffer, so a caller that ignores the -1
// finds no message text.
int psx_lobby_ready_message(char *out, size_t size) { empty(out, size); return -1; }
int psx_lobby_start_message(char *out, size_t size) { empty(out, size); return -1; }

void psx_lobby_disconnect(void) {}
void psx_lobby_set_display_name(const char *) {}
// Nothing advances here, so code that pumps until psx_lobby_connected turns nonzero would wait
// forever; the -1 from psx_lobby_connect is the sign to stop.
void psx_lobby_pump(void) {}
void psx_lobby_request_list(void) {}
void psx_lobby_set_game_identity(const char *, const char *) {}
void psx_lobby_set_disc_fp(const char *) {}
void psx_lobby_set_max_slots(int) {}
void psx_lobby_set_relay_host_pref(int) {}
void psx_lobby_host_relay_release_port(void) {}
void psx_lobby_set_allow_spectators(int) {}
void psx_lobby_set_mod_offer(const PsxLobbyModOffer *) {}
void psx_lobby_mod_xfer_cancel(void) {}
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *) {}
void psx_lobby_resume_waiting_room_rtt(void) {}
void psx_lobby_clear_signals(void) {}
void psx_lobby_set_ice_signal_accept(int) {}
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *) {}
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *) {}
void psx_lobby_automatch_refuse_local(void) {}
void psx_lobby_seat_swap_clear(void) {}
void psx_lobby_chat_clear(void) {}
void psx_lobby_set_last_error(const char *) {}
void psx_lobby_clear_launch_pending(void) {}
