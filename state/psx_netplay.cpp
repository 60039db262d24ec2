// The netplay front end: session settings, pad normalising, start diagnostics, and the engine's entry
// points, which in this build answer as an engine that never runs.
#include "state/psx_netplay.h"

#include "core/cpu_state.h"
#include "input/psx_pad_apply.h"
#include "input/sio.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Treats an unset variable and an empty one alike, so an empty value leaves a setting as it was.
// The text belongs to the environment: do not free it, and copy it if it must outlive a later
// change there.
const char *env_value(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Only the first character counts: "0" and "01" are off, while "1", "yes" and even "false" are on.
bool env_on(const char *name)
{
    const char *v = env_value(name);
    return v && v[0] != '0';
}

// Taking the array by reference fixes its size at 64 at compile time. Longer text is cut to 63
// characters and still terminated; value must not be null.
void copy_field(char (&out)[64], const char *value)
{
    std::snprintf(out, sizeof out, "%s", value);
}

// Reads the steady clock, so the number is no time of day and does not jump when the system clock
// is set. It wraps after about 49.7 days; unsigned subtraction still gives the right gap across
// one wrap.
uint32_t wall_ms(void)
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Start diagnostics: -1 unread, else 0/1.
int s_bisect = -1, s_no_gc_update = -1, s_no_tiphold = -1, s_no_catchup = -1, s_no_replay = -1, s_spin = -1,
    s_consumer = -1;
uint32_t s_bisect_count = 0;
uint32_t s_consumer_count = 0;
uint32_t s_consumer_frame = 0;
// The last sample printed for a slot. While seen is false there is nothing to compare with, so the
// first sample has no edge.
struct StartSeen {
    bool seen;
    uint32_t sim;
    bool start;
};
StartSeen s_start_seen[3];
// Holds -1 until first use; the accepted values are all positive, so the sign alone tells whether
// the variable was read.
int32_t s_admit_stall_ms = -1;

// Reads the variable on the first call and answers from the cache after that, so a later change to
// the environment shows only after psx_start_diagnostics_reset.
int exact_one_switch(int *cache, const char *name, const char *banner)
{
    if (*cache < 0) {
        // Stricter than env_on: only the exact text "1" switches on, so "10" and "true" stay off.
        const char *v = std::getenv(name);
        *cache = v && std::strcmp(v, "1") == 0 ? 1 : 0;
        // Inside the first-read block, so the banner appears once per read of the variable, not on
        // each call. A null banner switches on silently.
        if (*cache && banner) {
            std::fprintf(stderr, "%s\n", banner);
            std::fflush(stderr);
        }
    }
    return *cache;
}

// The band is 23 steps either side of the centre 128, ends included. 105 and 151 become 128, while
// 104 and 152 pass unchanged; values outside are not rescaled.
uint8_t dead_band(uint8_t v) { return v >= 105 && v <= 151 ? 128 : v; }

// A negative number stands for a sample the caller does not have and prints as a question mark.
// Sixteen bytes are enough for the ten digits of the largest value.
void decimal_or_unknown(char (&out)[16], int32_t v)
{
    if (v < 0)
        std::snprintf(out, sizeof out, "?");
    else
        std::snprintf(out, sizeof out, "%d", v);
}

}  // namespace

// Overwrites the whole record, so it must run before psx_netplay_apply_env or the environment's
// settings are lost.
void psx_netplay_config_defaults(PsxNetplayConfig *c)
{
    if (!c)
        return;
    *c = PsxNetplayConfig{};
    // The value-initialisation above has already zeroed the rest, including slot, transport, mode
    // and peer; only the non-zero defaults follow.
    c->slots = 2;
    c->input_player = -1;
    c->delay = 2;
    c->prediction = 4;
    c->session_id = 1;
    copy_field(c->bind, k_netplay_default_bind);
}

// Overrides only the fields whose variable has a value. Numbers are stored as parsed, with no
// range check: "3x" gives 3 and "abc" gives 0, not the default.
void psx_netplay_apply_env(PsxNetplayConfig *c)
{
    if (!c)
        return;
    // Can only switch on: "0" does not clear an enabled already set. PSX_NET_HOST_SPECTATES and
    // PSX_NET_GUEST_MEMCARD, by contrast, work both ways.
    if (env_on("PSX_NETPLAY"))
        c->enabled = 1;
    if (const char *v = env_value("PSX_NET_SLOT"))
        c->slot = int32_t(std::strtol(v, nullptr, 10));
    if (const char *v = env_value("PSX_NET_HOST_SPECTATES"))
        c->host_spectates = v[0] != '0';
    if (const char *v = env_value("PSX_NET_SLOTS"))
        c->slots = int32_t(std::strtol(v, nullptr, 10));
    if (const char *v = env_value("PSX_NET_INPUT_PLAYER"))
        c->input_player = int32_t(std::strtol(v, nullptr, 10));
    if (const char *v = env_value("PSX_NET_DELAY"))
        c->delay = int32_t(std::strtol(v, nullptr, 10));
    if (const char *v = env_value("PSX_NET_PREDICTION"))
        c->prediction = int32_t(std::strtol(v, nullptr, 10));
    if (env_on("PSX_NET_FORCE_TURN"))
        c->force_turn = 1;
    // Unknown text keeps the earlier transport. Only the two spellings listed match, so "Ice"
    // changes nothing.
    if (const char *v = env_value("PSX_NET_TRANSPORT")) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE"))
            c->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN"))
            c->transport = 2;
    }
    if (const char *v = env_value("PSX_NET_MODE")) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb"))
            c->mode = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync"))
            c->mode = 0;
    }
    if (const char *v = env_value("PSX_NET_GUEST_MEMCARD"))
        c->guest_memcard = v[0] != '0';
    // strtoul accepts a minus sign, so "-1" ends up as 4294967295 after the cast.
    if (const char *v = env_value("PSX_NET_SESSION_ID"))
        c->session_id = uint32_t(std::strtoul(v, nullptr, 10));
    if (const char *v = env_value("PSX_NET_BIND"))
        copy_field(c->bind, v);
    if (const char *v = env_value("PSX_NET_PEER"))
        copy_field(c->peer, v);
}

void netplay_barrier_admit(int32_t)
{
    // Without a running session the frame is admitted at once; this build has no engine to wait for.
    if (!psx_netplay_active())
        return;
}

uint32_t netplay_admit_stall_ms(void)
{
    if (s_admit_stall_ms < 0) {
        const char *v = env_value("PSX_NET_ADMIT_STALL_MS");
        const long ms = v ? std::strtol(v, nullptr, 10) : 0;
        // An out-of-range value falls back to 20000 instead of moving to the nearest limit: 1999
        // gives 20000, while 2000 and 600000 are kept. The test is done on the long, so the cast
        // cannot cut off a large number.
        s_admit_stall_ms = ms >= 2000 && ms <= 600000 ? int32_t(ms) : 20000;
    }
    return uint32_t(s_admit_stall_ms);
}

// Running it twice gives the same pad as running it once, since 128 stays 128 in the dead band.
void psx_netplay_normalize_pad(PsxNetPad *pad)
{
    if (!pad)
        return;
    pad->valid = 1;
    // Must come before the branches below: an unknown type such as 7 becomes 0 here and then has
    // its axes centred.
    if (pad->type > 3)
        pad->type = 0;
    if (pad->type == 0) {
        // Overwrites whatever the axes held, so leftover stick values cannot make two such pads
        // differ.
        for (uint8_t &a : pad->axis) a = 0x80;
    } else if (pad->type == 3) {
        // For this type only the first axis gets the dead band; the others keep their raw values.
        pad->axis[0] = dead_band(pad->axis[0]);
    } else {
        for (uint8_t &a : pad->axis) a = dead_band(a);
    }
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

// The subtraction is unsigned and survives a clock wrap: since 4294967000 and now 500 give 796 ms.
// now_ms must not be earlier than since_ms, or the gap turns huge and the answer is true. A
// since_ms of 0 means nothing is being timed.
bool netplay_boot_mismatch_final(uint32_t since_ms, uint32_t now_ms, uint32_t hold_ms)
{
    return since_ms != 0 && now_ms - since_ms >= hold_ms;
}

// Gates psx_start_bisect_log. The narrower switches below have their own variables and caches and
// do not need this one to be on.
int psx_start_bisect_enabled(void)
{
    return exact_one_switch(&s_bisect, "PSX_START_BISECT",
                            "korvalith: start-bisect ON (PSX_START_BISECT=1 — every SDL/cap/stage/sio Start sample; "
                            "hold Start 1s offline + online; compare streams)");
}
int psx_start_bisect_no_gc_update_in_admit(void)
{
    return exact_one_switch(&s_no_gc_update, "PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                            "korvalith: start-bisect NO GameControllerUpdate in admit spin");
}
int psx_start_bisect_no_tiphold_capture(void)
{
    return exact_one_switch(&s_no_tiphold, "PSX_START_BISECT_NO_TIPHOLD_CAPTURE",
                            "korvalith: start-bisect NO TipHold capture refresh");
}
int psx_start_bisect_no_catchup(void)
{
    return exact_one_switch(&s_no_catchup, "PSX_START_BISECT_NO_CATCHUP", "korvalith: start-bisect NO catch-up budget");
}
int psx_start_bisect_no_replay_produce(void)
{
    return exact_one_switch(&s_no_replay, "PSX_START_BISECT_NO_REPLAY_PRODUCE",
                            "korvalith: start-bisect NO Replay tip produce");
}
int psx_start_bisect_spin_log(void) { return exact_one_switch(&s_spin, "PSX_START_BISECT_SPIN", nullptr); }

// The four samples print as a question mark when negative, and the three flags are reduced to 0 or
// 1. The line number advances only while the switch is on.
void psx_start_bisect_log(const char *path, uint32_t sim, int32_t sdl, int32_t cap, int32_t deb, int32_t sio, int latch,
                          int tip_hold, int resim)
{
    if (!psx_start_bisect_enabled())
        return;
    // Four separate buffers, because all four texts are read by the same fprintf call.
    char a[16], b[16], c[16], d[16];
    decimal_or_unknown(a, sdl);
    decimal_or_unknown(b, cap);
    decimal_or_unknown(c, deb);
    decimal_or_unknown(d, sio);
    std::fprintf(stderr,
                 "korvalith: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
                 "tip_hold=%d resim=%d\n",
                 ++s_bisect_count, "offline", path ? path : "?", wall_ms(), sim, a, b, c, d, latch ? 1 : 0,
                 tip_hold ? 1 : 0, resim ? 1 : 0);
    std::fflush(stderr);
}

int psx_start_consumer_enabled(void)
{
    return exact_one_switch(&s_consumer, "PSX_START_CONSUMER",
                            "korvalith: start-consumer ON (PSX_START_CONSUMER=1 — per-sim Start bit at SIO apply; "
                            "hold Start offline + online; compare game-visible timelines)");
}

// Counts up on each call while the switch is on, starting at 1, so a second call in the same frame
// would skip a number.
uint32_t psx_start_consumer_offline_frame(void) { return psx_start_consumer_enabled() ? ++s_consumer_frame : 0; }

void psx_start_consumer_note(int32_t slot, uint32_t sim, uint16_t buttons)
{
    // The slot limits match the three entries of s_start_seen and must be checked before the array
    // is indexed.
    if (!psx_start_consumer_enabled() || slot < 0 || slot > 2)
        return;
    // Buttons are active low: a cleared bit means pressed. 0xFFFF is no button, and 0xFFF7 has bit
    // 3 clear, which is Start held.
    const bool start = (buttons & 0x0008) == 0;
    StartSeen &seen = s_start_seen[slot];
    // Drops only an exact repeat within one tick. A new tick prints even when Start has not
    // changed, and so does a change within the same tick.
    if (seen.seen && seen.sim == sim && seen.start == start)
        return;
    // With 0xFFFF at tick 5, 0xFFF7 at 6 and 7, and 0xFFFF at 8, the edges are "-", "↓", "-" and
    // "↑".
    const char *edge = !seen.seen || seen.start == start ? "-" : start ? "↓" : "↑";
    std::fprintf(stderr,
                 "korvalith: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u "
                 "resim=%d\n",
                 ++s_consumer_count, "offline", sim, slot, start ? 1 : 0, edge, buttons, wall_ms(), 0);
    std::fflush(stderr);
    // Stored last because seen refers to the array entry itself; an earlier write would make the
    // edge test compare the sample with itself.
    seen = StartSeen{true, sim, start};
}

void psx_start_diagnostics_reset(void)
{
    // -1 means unread, whereas 0 would mean read and off. Switches still set to "1" print their
    // banners again on next use.
    s_bisect = s_no_gc_update = s_no_tiphold = s_no_catchup = s_no_replay = s_spin = s_consumer = -1;
    s_bisect_count = s_consumer_count = s_consumer_frame = 0;
    std::memset(s_start_seen, 0, sizeof s_start_seen);
    s_admit_stall_ms = -1;
}

// ---------------------------------------------------------------------------------------------------------
// The engine's entry points: no engine in this build, so no session ever runs.

int psx_netplay_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_start(const PsxNetplayConfig *) { return -1; }
// Answers 1 where most neighbours answer 0, so a caller waiting for admission goes straight on.
int psx_netplay_poll_admit(void) { return 1; }
// Not 0, because 0 is a real slot number and the default one in the settings.
int psx_netplay_local_slot(void) { return -1; }
int psx_netplay_local_port(void) { return -1; }
// Equals the default delay but is a constant: PSX_NET_DELAY changes the settings record, not this
// answer.
int psx_netplay_input_delay(void) { return 2; }
uint32_t psx_netplay_running_liveness_timeout_ms(void) { return 1500; }
const char *psx_netplay_transport_name(void) { return "none"; }

int psx_netplay_live_pad_buttons(uint16_t *out)
{
    // Filled in although the answer is 0. As buttons are active low, 0xFFFF reads as nothing
    // pressed, while 0 would read as everything held.
    if (out)
        *out = 0xFFFF;
    return 0;
}

void psx_netplay_diag_snapshot(char *text, size_t size, int32_t *a, int32_t *b)
{
    // Each output is optional. The size test also keeps a zero-length buffer out, and a short one
    // gets cut text: size 3 holds "of".
    if (text && size)
        std::snprintf(text, size, "%s", "off");
    if (a)
        *a = 0;
    if (b)
        *b = 0;
}

void psx_netplay_admit_wait_info(uint32_t *sim, char *stall, size_t stall_size, int32_t *lead)
{
    if (sim)
        *sim = 0;
    if (stall && stall_size)
        std::snprintf(stall, stall_size, "%s", "off");
    if (lead)
        *lead = 0;
}

int psx_netplay_peer_seats(void) { return 0; }
int psx_netplay_is_running(void) { return 0; }
int psx_netplay_ice_failed(void) { return 0; }
int psx_netplay_is_spectator(void) { return 0; }
int psx_netplay_host_spectates(void) { return 0; }
int psx_netplay_input_player(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_content_note(void) { return 0; }
int psx_netplay_seat_count(void) { return 0; }
// The pad is left untouched, so a caller must not read it after a 0 answer.
int psx_netplay_sim_pad(int32_t, PsxNetPad *) { return 0; }
int psx_netplay_local_view_shed(void) { return 0; }
int psx_netplay_local_view(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }
int psx_netplay_needs_local_sample(void) { return 0; }
int psx_netplay_input_desync(void) { return 0; }
int psx_netplay_peer_disconnected(void) { return 0; }
int psx_netplay_is_host(void) { return 0; }
int psx_netplay_request_save(int) { return 0; }
int psx_netplay_request_load(int) { return 0; }
int psx_netplay_in_load_barrier(void) { return 0; }
int psx_netplay_consume_load_apply_failed(void) { return 0; }
int psx_netplay_remote_lead(void) { return 0; }
int psx_netplay_catchup_budget(void) { return 0; }
uint32_t psx_netplay_resolved_through(void) { return 0; }
uint32_t psx_netplay_hash_confirm_through(void) { return 0; }
int psx_netplay_rollback_mode(void) { return 0; }

void psx_netplay_diag_tick(void) {}
void psx_netplay_present_local_view(void) {}
void psx_netplay_local_view_clear(void) {}
void psx_netplay_shutdown(void) {}
void psx_netplay_cold_reset(void) {}
void psx_netplay_stage_local(const PsxNetPad *) {}
void psx_netplay_pad_trace_dev(int32_t, const PsxNetPad *) {}
void psx_netplay_on_rb_snap_loaded(void) {}
void psx_netplay_hc_fork_recovery_restart(void) {}
void psx_netplay_hc_fork_recovery_clear(void) {}
void psx_netplay_cd_bisect_arm(void) {}
void psx_netplay_touch_peer_liveness(void) {}
void psx_netplay_bind_guest_saves(void) {}
void psx_netplay_pump(void) {}
void psx_netplay_finish_frame(void) {}
void psx_netplay_catchup_consume_frame(void) {}
// Returns at once without sleeping, so a loop must not count on it for pacing.
void psx_netplay_wait_recv(uint32_t) {}
// Keeps no pointer, so this call puts no demand on how long the CPU state lives.
void psx_netplay_bind_cpu(CPUState *) {}
void psx_netplay_poll_snap(CPUState *, uint32_t) {}
