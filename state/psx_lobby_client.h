// state/psx_lobby_client.h — the lobby client's entry points. Not part of this build: every request is
// refused, every list is empty and every record is all zero. Only the lobby address is real.
#pragma once
#include <cstddef>
#include <cstdint>

// One mod of the host's plan as a lobby match carries it. `features` is a comma-separated list of
// tokens "feature[=option~value+option~value...]"; empty means every feature of the package.
struct PsxLobbyMatchMod {
    // Each text field is a fixed array inside the record, so the terminating zero counts against
    // its size: an id can be at most 95 characters long.
    char package_id[96];
    char version[96];
    // For example, "a=x~y,b" names feature a with the options x and y, and feature b with no
    // option list.
    char features[392];
};

// The match's capabilities; all zero while no lobby match is set up.
struct PsxLobbyMatchCaps {
    // A zero here marks the record as not set up, so test it before reading the other fields.
    int32_t active;
    uint32_t direct_commit;
    uint32_t flags;
    char plan_fingerprint[72];
    // Signed count for the array below, which has room for 12 entries; code that loops by it must
    // stay within 0..12.
    int32_t mod_count;
    // The mods are stored inline at 584 bytes each, which makes the whole record 7096 bytes with
    // the usual alignment. Pass it by pointer rather than by value.
    PsxLobbyMatchMod mods[12];
};

// The records the lobby hands out (all zero in this build).
struct PsxLobbyJoinInfo {
    uint32_t room_id;
    uint32_t seat;
    uint32_t session_id;
    char host[64];
    char peer[64];
};
// The ids are stored inline, up to 8 of at most 63 characters plus the terminator, so count must
// not exceed 8 when it bounds a loop.
struct PsxLobbyModOffer {
    uint32_t count;
    char ids[8][64];
};
struct PsxLobbyTurnCredentials {
    char url[128];
    char user[64];
    char password[64];
};
struct PsxLobbyBiosOffer {
    // All six share one type, so a positional initializer compiles in any order; dump_crc is the
    // fifth value, between the flags, and is a number rather than a flag.
    uint32_t present, has_openbios, has_dump, prefers_openbios, dump_crc, wants_dump;
};
struct PsxLobbyMemcardOffer {
    // Kept apart from crc because 0 is a possible checksum: a crc of 0 alone cannot tell an empty
    // record from a real card.
    uint32_t present;
    uint32_t crc;
};

// PSX_NET_LOBBY_URL when it is a wss:// URL, else the built-in endpoint.
const char *psx_lobby_default_url(void);
// Test hook: PSX_NET_LOBBY_URL is read again on the next call.
void psx_lobby_reset_url(void);
const char *psx_lobby_game_version(void);
uint32_t psx_lobby_spectator_slot_base(void);
// Seats are unsigned here but int in the move and swap calls. A -1 passed in converts to
// 4294967295, so check the sign before converting.
bool psx_lobby_seat_valid(uint32_t seat);
// Two text outputs, each with its own size. The checksum is signed here but unsigned in the offer
// records, so 0x80000000 reads as -2147483648; convert it before comparing.
int psx_lobby_settle_session_bios(char *out, size_t size, int32_t *crc, char *label, size_t label_size);
int psx_lobby_replay_room(const char *room, char *err, size_t size);
int psx_lobby_ingest_record(const char *record, char *err, size_t size);
int psx_lobby_mod_xfer_failed(char *err, size_t size);
int psx_lobby_json_str(const char *json, const char *key, char *out, size_t size);

const PsxLobbyJoinInfo *psx_lobby_join_info(void);
const PsxLobbyMatchCaps *psx_lobby_match_caps(void);
const PsxLobbyModOffer *psx_lobby_mod_offer(void);
const PsxLobbyTurnCredentials *psx_lobby_turn_credentials(void);
const PsxLobbyBiosOffer *psx_lobby_bios_offer(void);
const PsxLobbyMemcardOffer *psx_lobby_memcard_offer(void);

const char *psx_lobby_display_name(void);
const char *psx_lobby_player_id(void);
const char *psx_lobby_disc_fp(void);
const char *psx_lobby_host_player_id(void);
const char *psx_lobby_automatch_error(void);

// Answer 0.
int psx_lobby_connected(void);
int psx_lobby_connecting(void);
int psx_lobby_list_count(void);
// The matching count is 0, so a loop bounded by the count never reaches this getter.
int psx_lobby_list_get(int index, char *out, size_t size);
int psx_lobby_online_count(void);
int psx_lobby_online_get(int index, char *out, size_t size);
int psx_lobby_relay_host_pref(void);
int psx_lobby_host_relay_status(void);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
int psx_lobby_need_mods_count(void);
int psx_lobby_need_mods_get(int index, char *out, size_t size);
int psx_lobby_need_mods_can_transfer(void);
// A 32-bit word cannot hold the mod list of the 7096-byte record, so encoding and then decoding
// cannot be used to copy a match's capabilities.
uint32_t psx_lobby_encode_match_caps(const PsxLobbyMatchCaps *caps);
int psx_lobby_decode_match_caps(uint32_t word, PsxLobbyMatchCaps *caps);
int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, char *out, size_t size);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, char *out, size_t size);
int psx_lobby_member_is_host(int index);
// A loop that drains signals until the answer is 0 ends after its first call.
int psx_lobby_poll_signal(char *out, size_t size);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
int psx_lobby_automatch_ruleset_get(int index, char *out, size_t size);
int psx_lobby_automatch_state(void);
int psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
int psx_lobby_automatch_found_get(char *out, size_t size);
int psx_lobby_automatch_room(char *out, size_t size);
int psx_lobby_seat_swap_incoming(void);
int psx_lobby_seat_swap_outgoing(void);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, char *out, size_t size);
int psx_lobby_handoff_active(void);
int psx_lobby_launch_pending(void);

// Answer -1 (refused).
int psx_lobby_connect(const char *url);
// The refusals are -1, which counts as true in a plain condition, so test for a negative answer
// rather than for non-zero.
int psx_lobby_create(const char *name, int slots);
int psx_lobby_join(const char *room);
int psx_lobby_leave(void);
int psx_lobby_kick(int member);
// -1 is no index: test the sign before using this or the wire slot to reach an array element or
// converting it to unsigned.
int psx_lobby_spectator_slot(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_move_member(int member, int seat);
int psx_lobby_mod_xfer_start(void);
int psx_lobby_mod_xfer_progress(void);
int psx_lobby_set_match_caps(const PsxLobbyMatchCaps *caps);
// A negative answer is not a time; check for it before showing or averaging latencies.
int psx_lobby_member_latency_ms(int member);
int psx_lobby_send_server_chat(const char *text);
int psx_lobby_send_signal(const char *peer, const char *payload);
int psx_lobby_request_turn_credentials(void);
int psx_lobby_set_ready(int ready);
int psx_lobby_send_chat(const char *text);
int psx_lobby_report_chat(int index, const char *reason);
int psx_lobby_set_blocks(const char *list);
int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_queue(int ruleset);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_accept(void);
int psx_lobby_seat_move_self(int seat);
int psx_lobby_seat_swap_request(int seat);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_request_start(void);
int psx_lobby_ready_message(char *out, size_t size);
int psx_lobby_start_message(char *out, size_t size);

// No effect.
void psx_lobby_disconnect(void);
void psx_lobby_set_display_name(const char *name);
void psx_lobby_pump(void);
void psx_lobby_request_list(void);
void psx_lobby_set_game_identity(const char *game, const char *version);
void psx_lobby_set_disc_fp(const char *fingerprint);
void psx_lobby_set_max_slots(int slots);
void psx_lobby_set_relay_host_pref(int on);
void psx_lobby_host_relay_release_port(void);
void psx_lobby_set_allow_spectators(int on);
// As the setter has no effect, psx_lobby_mod_offer still gives the all-zero record afterwards.
void psx_lobby_set_mod_offer(const PsxLobbyModOffer *offer);
void psx_lobby_mod_xfer_cancel(void);
// Returns nothing, so a caller gets no sign that the record was dropped; psx_lobby_set_match_caps
// reports its refusal.
void psx_lobby_set_local_match_caps(const PsxLobbyMatchCaps *caps);
void psx_lobby_resume_waiting_room_rtt(void);
void psx_lobby_clear_signals(void);
void psx_lobby_set_ice_signal_accept(int on);
void psx_lobby_set_bios_offer(const PsxLobbyBiosOffer *offer);
void psx_lobby_set_memcard_offer(const PsxLobbyMemcardOffer *offer);
void psx_lobby_automatch_refuse_local(void);
void psx_lobby_seat_swap_clear(void);
void psx_lobby_chat_clear(void);
void psx_lobby_set_last_error(const char *text);
void psx_lobby_clear_launch_pending(void);
