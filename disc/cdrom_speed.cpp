// CD-ROM speed control: the read pace and command delays by speed divisor and instant rate, warm
// routes, the waits that keep a fast drive behind its consumer, and the post-load boost.
#include "disc/cdrom_internal.h"

#include "core/dma.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Turns the speed settings and the drive state into cycle counts for reads, motor, seek and pause,
// and decides when a ready sector waits for the game to take the one before. The read delays
// choose in a fixed order: audio pace, then an active warm route, then a divisor of 1 or more,
// else the instant rate. Warm routes are armed and followed by watching seek targets. After a
// savestate load, a countdown of vblanks caps the delays still ahead.
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;

namespace cdrom {

namespace {

// The floor of 500 cycles keeps a large divisor or rate from shrinking a delay to nothing: 2048 /
// 8 = 256 becomes 500.
int32_t floor500(int64_t v) { return int32_t(std::max<int64_t>(500, v)); }

int32_t instant_period() { return floor500(k_frame_cycles / std::max(1, g_instant_max_per_frame)); }

bool route_index_valid() { return g_cd.warm_route_active_index >= 0 && g_cd.warm_route_active_index < g_cd.warm_routes_count; }

int32_t route_period()
{
    return route_index_valid() ? floor500(k_frame_cycles / g_cd.warm_routes[g_cd.warm_route_active_index].rate) : 17640;
}

bool paced_for_audio() { return g_cd.xa_stream_active || (g_cd.mode_reg & 0x48); }

// A sector counts as not taken while its data-ready is pended, or while irq_flag is set and no CD
// DMA runs; a running transfer means the data is already being fetched.
bool sector_not_taken()
{
    return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

// Delays already within k_boost_cap cycles stay as they are. A null why silences the probe output,
// as the per-vblank calls want.
void cap_delays(const char *why)
{
    State &s = g_cd;
    const uint64_t t = now();
    static const bool probe = [] {
        const char *v = std::getenv("PSX_POST_LOAD_PROBE");
        return v && v[0] == '1';
    }();
    if (s.pending.active && s.pending.due > t + k_boost_cap) {
        if (probe && why)
            std::fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", s.pending.cmd,
                         int(std::min<uint64_t>(s.pending.due - t, 0x7FFFFFFF)), k_boost_cap);
        s.pending.due = t + k_boost_cap;
    }
    // After the clamp read_delay equals the cap, so a repeated call fails this test and does not
    // push next_due_cycle back again.
    if (s.reading && !s.xa_stream_active && s.read_delay > k_boost_cap) {
        if (probe && why)
            std::fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", s.read_delay, k_boost_cap);
        s.read_delay = k_boost_cap;
        s.next_due_cycle = t + k_boost_cap;
    }
    if (s.irq_present_due > t + k_boost_cap)
        s.irq_present_due = t + k_boost_cap;
}

} // namespace

int32_t sector_period() { return (g_cd.mode_reg & 0x80) ? k_double_speed_period : k_single_speed_period; }

// The first sector costs two sector periods at audio pace or under a divisor, but a single period
// on a warm route or at the instant rate.
int32_t first_read_delay()
{
    const int32_t p = sector_period();
    if (paced_for_audio())
        return 2 * p;
    if (g_cd.warm_route_active)
        return route_period();
    if (g_disc_speed_divisor >= 1)
        return floor500(2 * int64_t(p) / g_disc_speed_divisor);
    return instant_period();
}

// The remainder is carried in, so a negative one shortens the next gap and the average pace holds.
// With a period of 500, -100 gives 400, while -700 sums to -200 and falls back to a whole 500.
int32_t next_read_delay(int32_t remainder)
{
    const int32_t p = sector_period();
    int32_t period, fallback;
    if (paced_for_audio()) {
        period = fallback = p;
    } else if (g_cd.warm_route_active) {
        period = route_period();
        fallback = route_index_valid() ? period : floor500(k_frame_cycles / 32);
    } else if (g_disc_speed_divisor >= 1) {
        period = fallback = floor500(int64_t(p) / g_disc_speed_divisor);
    } else {
        period = fallback = instant_period();
    }
    const int64_t sum = int64_t(remainder) + period;
    return sum <= 0 ? fallback : int32_t(std::min<int64_t>(sum, 0x7FFFFFFF));
}

int32_t motor_delay()
{
    if (g_cd.xa_stream_active)
        return 30000;
    if (g_disc_speed_divisor >= 1)
        return floor500(30000 / g_disc_speed_divisor);
    return instant_period();
}

// At divisor 2 a far seek costs 903168 cycles and a near one 1024. XA streaming pays the full cost
// whatever the divisor.
int32_t seek_delay()
{
    const int32_t base = g_cd.setloc_seek_far ? 1806336 : 2048;
    if (g_cd.xa_stream_active)
        return base;
    if (g_disc_speed_divisor >= 1)
        return floor500(base / g_disc_speed_divisor);
    return instant_period();
}

// Grows with the sector number and ignores the speed settings. Sector 4500 gives 42596 + 1124584 =
// 1167180, doubled to 2334360 without the double-speed bit.
int32_t pause_delay()
{
    const State &s = g_cd;
    int32_t lba;
    if (s.reading)
        lba = read_position_lba();
    else if (s.stat_reg & 0xA0)
        lba = s.last_sector_lba;
    else
        return 5000;
    // The product no longer fits int32 from sector 50416 on. A last_sector_lba of -1 counts as 0.
    int64_t delay = int64_t(std::max(0, lba)) * 42596 / 4500 + 1124584;
    if (!(s.mode_reg & 0x80))
        delay *= 2;
    return int32_t(std::clamp<int64_t>(delay, 0, 0x7FFFFFFF));
}

// On a warm route the hold lasts until the sector is taken. An accelerated read holds only until
// its accumulated waiting reaches one normal sector period.
bool consumer_holds()
{
    const State &s = g_cd;
    if (s.warm_route_active)
        return sector_not_taken();
    return accelerated_read() && sector_not_taken() && s.accel_block_accum < sector_period();
}

// Books the elapsed cycles and returns true while the hold lasts. accel_block_accum is the sum
// that ends the hold in consumer_holds, so it saturates instead of wrapping negative.
bool consumer_wait(uint32_t elapsed)
{
    State &s = g_cd;
    if (!consumer_holds())
        return false;
    if (s.warm_route_active) {
        s.warm_route_consumer_waits++;
        s.warm_route_consumer_wait_cycles += elapsed;
        return true;
    }
    s.accel_block_accum = int32_t(std::min<int64_t>(int64_t(s.accel_block_accum) + elapsed, 0x7FFFFFFF));
    s.accel_consumer_waits++;
    s.accel_consumer_wait_cycles += elapsed;
    return true;
}

void warm_route_drop_state()
{
    State &s = g_cd;
    s.warm_route_armed = 0;
    s.warm_route_active = 0;
    s.warm_route_armed_lba = -1;
    s.warm_route_active_index = -1;
    s.warm_route_last_lba = -1;
    s.warm_route_next = 0;
}

void warm_route_reset_progress()
{
    warm_route_drop_state();
    State &s = g_cd;
    s.warm_route_matches = s.warm_route_mismatches = s.warm_route_sectors = 0;
    s.warm_route_consumer_waits = s.warm_route_consumer_wait_cycles = 0;
}

// With trigger 100 and entries 200 and 300, target 100 arms, 200 activates the route with
// warm_route_next at 1, and 300 moves it to 2. After that, a target other than 300 or a trigger is
// a mismatch and drops the route.
void warm_route_track_setloc(int32_t lba)
{
    State &s = g_cd;
    if (!s.warm_route_configured || !s.warm_route_enabled)
        return;
    // Triggers are tested first, so one of them restarts the sequence even in the middle of an
    // active route.
    for (int i = 0; i < s.warm_routes_count; ++i)
        if (s.warm_routes[i].trigger == lba) {
            s.warm_route_armed = 1;
            s.warm_route_armed_lba = lba;
            s.warm_route_active = 0;
            s.warm_route_active_index = -1;
            s.warm_route_next = 0;
            s.warm_route_last_lba = lba;
            return;
        }
    if (s.warm_route_active) {
        if (lba == s.warm_route_last_lba)
            return;
        if (route_index_valid()) {
            const WarmRoute &r = s.warm_routes[s.warm_route_active_index];
            if (s.warm_route_next < r.count && r.entries[s.warm_route_next] == lba) {
                s.warm_route_last_lba = lba;
                s.warm_route_next++;
                return;
            }
        }
        s.warm_route_mismatches++;
        warm_route_drop_state();
        return;
    }
    // Routes may share a trigger: the first target after it picks the route, and the earliest
    // registered wins a tie. Any other target disarms.
    if (s.warm_route_armed) {
        for (int i = 0; i < s.warm_routes_count; ++i) {
            const WarmRoute &r = s.warm_routes[i];
            if (r.trigger == s.warm_route_armed_lba && r.entries[0] == lba) {
                s.warm_route_active = 1;
                s.warm_route_active_index = i;
                s.warm_route_next = 1;
                s.warm_route_last_lba = lba;
                s.warm_route_armed = 0;
                s.warm_route_matches++;
                return;
            }
        }
        s.warm_route_mismatches++;
        s.warm_route_armed = 0;
        s.warm_route_armed_lba = -1;
    }
}

uint32_t burst_rate()
{
    if (g_cd.warm_route_active && route_index_valid())
        return uint32_t(g_cd.warm_routes[g_cd.warm_route_active_index].rate);
    return uint32_t(g_instant_max_per_frame);
}

uint32_t burst_divisor() { return g_cd.warm_route_active ? 0 : uint32_t(std::max(g_disc_speed_divisor, 0)); }

} // namespace cdrom

using namespace cdrom;

void cdrom_set_game_speed(int divisor) { g_game_divisor = divisor; }
void cdrom_notify_game_started(void)
{
    forget_horizon();
    g_disc_speed_divisor = g_game_divisor;
}
void cdrom_set_speed(int divisor)
{
    forget_horizon();
    g_disc_speed_divisor = divisor;
}
void cdrom_set_instant_rate(int rate) { g_instant_max_per_frame = std::clamp(rate, 1, 4096); }
int cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

// The entries are copied, so the caller's array may go away. Bad arguments or a seventeenth route
// are ignored without notice. A success also switches routes back on and restarts tracking.
void cdrom_register_warm_route(int32_t trigger_lba, const int32_t *entries, int count, int rate)
{
    State &s = g_cd;
    forget_horizon();
    if (count < 1 || count > 64 || !entries || trigger_lba < 0 || s.warm_routes_count >= 16)
        return;
    WarmRoute &r = s.warm_routes[s.warm_routes_count++];
    r.trigger = trigger_lba;
    r.count = count;
    std::copy(entries, entries + count, r.entries);
    // At least 1, because route_period divides by it.
    r.rate = std::clamp(rate, 1, 4096);
    s.warm_route_configured = 1;
    s.warm_route_enabled = 1;
    warm_route_drop_state();
}

void cdrom_warm_route_set_enabled(bool enabled)
{
    forget_horizon();
    g_cd.warm_route_enabled = enabled ? 1 : 0;
    if (!enabled)
        warm_route_drop_state();
}

// Writes JSON members without enclosing braces. With no active route it describes the first
// registered one, or prints -1 and 0 when there is none.
void cdrom_warm_route_stats_json(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const State &s = g_cd;
    const bool active = s.warm_route_active && s.warm_route_active_index >= 0 &&
                        s.warm_route_active_index < s.warm_routes_count;
    const WarmRoute *r = active ? &s.warm_routes[s.warm_route_active_index]
                                : (s.warm_routes_count > 0 ? &s.warm_routes[0] : nullptr);
    std::snprintf(buffer, size_t(size),
                  "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                  "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,\"mismatches\":%llu,"
                  "\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                  s.warm_route_configured, s.warm_route_enabled, s.warm_route_armed, s.warm_route_active, s.warm_routes_count,
                  s.warm_route_active ? s.warm_route_active_index : -1, r ? r->trigger : -1, r ? r->count : 0,
                  s.warm_route_next, r ? r->rate : 0, static_cast<unsigned long long>(s.warm_route_matches),
                  static_cast<unsigned long long>(s.warm_route_mismatches),
                  static_cast<unsigned long long>(s.warm_route_sectors),
                  static_cast<unsigned long long>(s.warm_route_consumer_waits),
                  static_cast<unsigned long long>(s.warm_route_consumer_wait_cycles));
}

// Caps once now; cdrom_savestate_boost_vblank repeats it on the next 180 vblanks to catch delays
// scheduled after the load.
void cdrom_accelerate_after_savestate(void)
{
    forget_horizon();
    g_cd.savestate_cd_boost_vblanks = 180;
    cap_delays("load");
    static const bool probe = [] {
        const char *v = std::getenv("PSX_POST_LOAD_PROBE");
        return v && v[0] == '1';
    }();
    if (probe)
        std::fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", 180, k_boost_cap);
}

void cdrom_savestate_boost_vblank(void)
{
    forget_horizon();
    if (g_cd.savestate_cd_boost_vblanks <= 0)
        return;
    cap_delays(nullptr);
    g_cd.savestate_cd_boost_vblanks--;
}

bool cdrom_savestate_cd_wait_active(void)
{
    const State &s = g_cd;
    if (s.savestate_cd_boost_vblanks <= 0)
        return false;
    return (s.pending.active && s.pending.due > now()) || (s.reading && !s.xa_stream_active);
}

int cdrom_savestate_boost_vblanks_remaining(void) { return g_cd.savestate_cd_boost_vblanks; }

bool cdrom_data_read_active(void) { return g_cd.reading && !g_cd.xa_stream_active; }

// Wider than paced_for_audio: a read with only mode bit 0x20 counts here, though it is not held to
// the audio pace.
bool cdrom_fmv_stream_pending(void) { return g_cd.xa_stream_active || (g_cd.reading && (g_cd.mode_reg & 0x68)); }
