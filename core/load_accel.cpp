// core/load_accel.cpp — idle-loop skip at the interrupt check points, and the vsync-query fast path.
#include "core/load_accel.h"
#include "core/idle_note_quiet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_service.h"
#include "core/psx_service_io.h"
#include "core/timers.h"
#include "debug/debug_server.h"
#include "disc/cdrom.h"
#include "guest/psx_bios_backend.h"
#include "input/sio.h"
#include "core/interp_services.h"
#include "state/psx_netplay.h"
#include "state/psx_selfcheck.h"

int32_t g_idle_skip_enabled = -1;
int32_t g_idle_note_suppress;
uint64_t g_idle_skip_count;
uint64_t g_idle_skip_cycles;
uint32_t g_idle_skip_last_pc;
uint32_t g_idle_skip_last_quantum;
uint32_t g_psx_vsync_query_hle_func;
PsxIdleNotePlace g_psx_idle_note_place;

namespace {

constexpr uint32_t k_max_quantum = 32768;
constexpr uint64_t k_max_skip = 1200000;
constexpr uint32_t k_streak_cap = 1000000;

uint32_t &s_idle_pc = g_psx_idle_note_place.pc;
int32_t &s_idle_have_snap = g_psx_idle_note_place.have_snap;
uint32_t s_idle_gpr[32];
uint32_t s_idle_hi, s_idle_lo;
uint64_t s_idle_last_cycle;
uint64_t &s_idle_last_stores = g_psx_idle_note_place.stores;
uint64_t &s_idle_last_mmio = g_psx_idle_note_place.mmio;
uint32_t s_idle_quantum;
int32_t s_idle_progress_reg = -2;
int32_t s_idle_progress_delta;
uint32_t s_idle_streak;

void settle_idle_setting(void) {
    if (g_idle_skip_enabled >= 0) return;
    const char *v = getenv("PSX_IDLE_SKIP");
    g_idle_skip_enabled = (v && v[0] == '1') ? 1 : 0;
    psx_irq_held_update();
}

void forget_loop(void) {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
}

void take_snapshot(const CPUState *ctx, uint64_t now) {
    memcpy(s_idle_gpr, ctx->gpr, sizeof s_idle_gpr);
    s_idle_hi = ctx->hi;
    s_idle_lo = ctx->lo;
    s_idle_have_snap = 1;
    s_idle_last_cycle = now;
    s_idle_last_stores = g_guest_store_count;
    s_idle_last_mmio = g_mmio_access_count;
}

void no_pattern(void) {
    s_idle_progress_reg = -2;
    s_idle_streak = 0;
    s_idle_quantum = 0;
    s_idle_progress_delta = 0;
}

}  // namespace

int32_t psx_idle_skip_is_enabled(void) {
    if (g_idle_skip_enabled == 0) return 0;
    if (psx_netplay_active() || psx_selfcheck_enabled()) return 0;
    settle_idle_setting();
    return g_idle_skip_enabled;
}

void psx_idle_reset(void) {
    s_idle_pc = 0;
    s_idle_streak = 0;
    s_idle_have_snap = 0;
    s_idle_progress_reg = -2;
    s_idle_last_cycle = psx_cycle_count;
}

uint32_t psx_idle_cycles_to_next_observable_event(void) {
    uint32_t d = interrupts_cycles_to_vblank();
    // A due vblank that a card exchange holds comes when the hold ends: at its stall limit, or at the
    // serial port's next event, which may end the exchange (0 when it is not held: one cycle on).
    if (d == 0) d = std::min(interrupts_cycles_to_vblank_change(), sio_cycles_to_irq(0xFFFFFFFFu));
    d = std::min(d, timers_cycles_to_irq(i_mask));
    d = std::min(d, cdrom_cycles_to_irq(i_mask));
    d = std::min(d, dma_cycles_to_deliverable_irq(i_mask));
    d = std::min(d, sio_cycles_to_irq(i_mask));
    if (i_mask & 0x200u) d = std::min(d, psx_spu_sample_event_cycles_to_next());
    return d ? d : 1;
}

namespace {

// Whether a check point could take an interrupt now: IEc set, and a hardware one pending through IM2 or
// a software one pending. Else (interrupts off, or a handler running with them off) a loop's passes
// are skipped as well: no check among them takes one, and the devices still reach their events.
inline bool check_may_take_interrupt(const CPUState *ctx) {
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    if (!(sr & 1u)) return false;
    return ((i_stat & i_mask) != 0 && (sr & 0x400u) != 0) || (ctx->cop0[PSX_COP0_CAUSE] & sr & 0x300u) != 0;
}

// A check point met again at the same place with no store or I/O since: look for the loop's pattern and
// skip to the next event once it repeats.
[[gnu::noinline]] void note_repeat(CPUState *ctx, uint32_t check_pc, uint64_t now) {
    if (!s_idle_have_snap) {
        take_snapshot(ctx, now);
        no_pattern();
        return;
    }
    int diffs = 0;
    uint32_t changed = 0;
    for (uint32_t r = 1; r < 32 && diffs < 2; ++r) {
        if (ctx->gpr[r] != s_idle_gpr[r]) {
            ++diffs;
            changed = r;
        }
    }
    bool pattern = false;
    int32_t reg = -2, delta = 0;
    if (ctx->hi == s_idle_hi && ctx->lo == s_idle_lo) {
        if (diffs == 0) {
            pattern = true;
            reg = -1;
        } else if (diffs == 1 && ctx->gpr[changed] == s_idle_gpr[changed] - 1) {
            pattern = true;
            reg = (int32_t)changed;
            delta = -1;
        }
    }
    uint32_t q = (uint32_t)(now - s_idle_last_cycle);
    if (pattern && q >= 1 && q <= k_max_quantum) {
        if (q == s_idle_quantum && reg == s_idle_progress_reg && delta == s_idle_progress_delta) {
            if (s_idle_streak < k_streak_cap) ++s_idle_streak;
        } else {
            s_idle_quantum = q;
            s_idle_progress_reg = reg;
            s_idle_progress_delta = delta;
            s_idle_streak = 1;
        }
    } else {
        no_pattern();
    }
    take_snapshot(ctx, now);
    if (s_idle_streak < 4) return;

    // The distances are measured from the devices' own time: bring them to now first, so the skip ends
    // on the event and not past it.
    psx_devices_mmio_sync();
    if (check_may_take_interrupt(ctx)) return;
    uint32_t m = psx_idle_cycles_to_next_observable_event();
    if (q >= m) return;
    uint32_t k = (q + m - 1) / q;
    if (s_idle_progress_reg > 0) {
        uint32_t v = ctx->gpr[s_idle_progress_reg];
        if (v <= 1) return;
        k = std::min(k, v - 1);
    }
    uint64_t skip = (uint64_t)k * q;
    if (skip > k_max_skip) return;
    if (s_idle_progress_reg > 0) ctx->gpr[s_idle_progress_reg] -= k;
    ++g_idle_skip_count;
    g_idle_skip_cycles += skip;
    g_idle_skip_last_pc = check_pc;
    g_idle_skip_last_quantum = q;
    psx_advance_cycles((uint32_t)skip);
    s_idle_streak = 0;
    take_snapshot(ctx, psx_cycle_count);
}

}  // namespace

namespace {

// A check point where the note may look: a new place, or a store or I/O since the last one, starts over
// (nearly every check point takes that road). Without a snapshot the pattern and the cycle stamp are
// not read: the next repeat sets them before use.
inline void note_at(CPUState *ctx, uint32_t check_pc) {
    if (psx_idle_note_start_over(check_pc)) return;
    note_repeat(ctx, check_pc, psx_cycle_count);
}

}  // namespace

void psx_idle_note_check(CPUState *ctx, uint32_t check_pc) {
    // The tests that return without any effect come cheapest first: this runs at nearly every check point.
    if (g_ls_replay_active) return;
    settle_idle_setting();
    if (g_idle_skip_enabled == 0 || g_idle_note_suppress) return;
    if (psx_netplay_active() || psx_selfcheck_enabled()) return;
    if (!check_pc || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        forget_loop();
        return;
    }
    note_at(ctx, check_pc);
}

void psx_idle_note_quiet_rest(CPUState *ctx, uint32_t check_pc) {
    // No place to look at, or a mode the note stays out of; else the same place with nothing stored.
    if (!check_pc || g_psx_call_bail || g_precise_mode || g_ls_mode) {
        forget_loop();
        return;
    }
    note_repeat(ctx, check_pc, psx_cycle_count);
}

void psx_idle_note_quiet_check(CPUState *ctx, uint32_t check_pc) {
    if (!psx_idle_note_quiet_in_place(check_pc)) psx_idle_note_quiet_rest(ctx, check_pc);
}

// ---------------------------------------------------------------------------------------------------------
// Vsync-query fast path

namespace {

uint32_t s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
int32_t s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any;
uint32_t s_horizon_sites[48], s_extra_horizon_sites[48];
uint32_t s_horizon_site_count, s_extra_horizon_site_count;
uint64_t s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout;
uint64_t s_horizon_hits, s_horizon_cycles, s_extra_horizon_hits, s_extra_horizon_cycles;

void add_site(uint32_t *sites, uint32_t *count, uint32_t pc) {
    if (pc == 0 || *count >= 48) return;
    for (uint32_t i = 0; i < *count; ++i)
        if (sites[i] == pc) return;
    sites[(*count)++] = pc;
}

bool listed(const uint32_t *sites, uint32_t count, uint32_t pc) {
    for (uint32_t i = 0; i < count; ++i)
        if (sites[i] == pc) return true;
    return false;
}

void event_horizon(int kind) {
    if (!s_horizon_enabled || !cdrom_load_in_progress()) return;
    if (!(s_horizon_any || kind == 1 || (kind == 2 && s_extra_horizon_enabled))) return;
    // Measured from now, as the idle skip's distances are.
    uint32_t d = psx_cycles_to_next_event_now();
    if (d <= 64) {
        d = cdrom_cycles_to_irq(0xFFFFFFFFu);
        if (d < 65) return;
    }
    if (d > k_max_skip) return;
    psx_advance_cycles(d);
    if (kind == 2) {
        ++s_extra_horizon_hits;
        s_extra_horizon_cycles += d;
    } else {
        ++s_horizon_hits;
        s_horizon_cycles += d;
    }
}

void store_word(CPUState *ctx, uint32_t pc, uint32_t address, uint32_t value) {
    g_debug_last_store_pc = pc;
    ctx->write32(address, value);
}

void check_at(CPUState *ctx, uint32_t pc) {
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, pc);
}

}  // namespace

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    g_psx_vsync_query_hle_func = func;
    s_cfg_counter = counter_addr;
    s_cfg_gpustat_ptr = gpustat_ptr_addr;
    s_cfg_timer1_ptr = timer1_ptr_addr;
    s_cfg_timer1_cache = timer1_cache_addr;
}

void psx_vsync_query_hle_set_enabled(int32_t on) { s_enabled = on != 0; }
void psx_vsync_query_hle_set_horizon_enabled(int32_t on) { s_horizon_enabled = on != 0; }
void psx_vsync_query_hle_set_extra_horizon_enabled(int32_t on) { s_extra_horizon_enabled = on != 0; }
int32_t psx_vsync_query_hle_set_horizon_any(int32_t on) { return s_horizon_any = on != 0; }
void psx_vsync_query_hle_add_event_horizon_site(uint32_t pc) { add_site(s_horizon_sites, &s_horizon_site_count, pc); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t pc) {
    add_site(s_extra_horizon_sites, &s_extra_horizon_site_count, pc);
}

int32_t psx_vsync_query_hle_try(CPUState *ctx, uint32_t func) {
    if (!g_psx_vsync_query_hle_func || func != g_psx_vsync_query_hle_func) return 0;
    return psx_vsync_query_hle_enter(ctx, func, s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache);
}

int32_t psx_vsync_query_hle_enter(CPUState *ctx, uint32_t f, uint32_t counter, uint32_t gpustat_ptr,
                                  uint32_t timer1_ptr, uint32_t timer1_cache) {
    ++s_calls;
    if (!s_enabled || ctx->gpr[4] != 0xFFFFFFFFu) {
        ++s_fallback_mode;
        return 0;
    }
    if (g_precise_mode) {
        ++s_fallback_diagnostic;
        return 0;
    }
    if (ctx->read32(gpustat_ptr) != 0x1F801814u || ctx->read32(timer1_ptr) != 0x1F801110u) {
        ++s_fallback_layout;
        return 0;
    }
    ++s_handled;
    uint32_t ra = ctx->gpr[31];
    int kind = listed(s_horizon_sites, s_horizon_site_count, ra)               ? 1
               : listed(s_extra_horizon_sites, s_extra_horizon_site_count, ra) ? 2
                                                                               : 0;
    event_horizon(kind);

    uint32_t *r = ctx->gpr;
    psx_icache_fetch(ctx, f);
    psx_cyc_step(ctx, 0x4);
    r[2] = 0x80090000u;
    r[2] = psx_cyc_load_word(ctx, gpustat_ptr, 2, 0x4);
    psx_cyc_step(ctx, 0x8);
    r[3] = 0x80090000u;
    r[3] = psx_cyc_load_word(ctx, timer1_ptr, 3, 0x8);

    psx_icache_fetch(ctx, f + 0x10);
    psx_cyc_step(ctx, 0x20000000);
    r[29] -= 32;
    psx_cyc_step(ctx, 0xA0000000);
    store_word(ctx, f + 0x14, r[29] + 24, r[31]);
    psx_cyc_step(ctx, 0x20020000);
    store_word(ctx, f + 0x18, r[29] + 20, r[17]);
    psx_cyc_step(ctx, 0x20010000);
    store_word(ctx, f + 0x1C, r[29] + 16, r[16]);

    psx_icache_fetch(ctx, f + 0x20);
    psx_cyc_load_word_timing_only(ctx, 0x1F801814u, 16, 0x4);
    r[16] = 0;
    psx_cyc_load_word_timing_only(ctx, 0x1F801110u, 2, 0x8);
    r[2] = 0;
    psx_cyc_step(ctx, 0x8);
    r[3] = 0x80090000u;
    r[3] = psx_cyc_load_word(ctx, timer1_cache, 3, 0x8);

    psx_icache_fetch(ctx, f + 0x30);
    psx_cyc_step(ctx, 0x1);
    psx_cyc_step(ctx, 0xC);
    r[2] = r[2] - r[3];
    psx_cyc_step(ctx, 0x10);
    psx_cyc_step(ctx, 0x20004);
    r[17] = r[2] & 0xFFFFu;
    check_at(ctx, f + 0x40);

    psx_icache_fetch(ctx, f + 0x40);
    psx_cyc_step(ctx, 0x4);
    r[2] = 0x80090000u;
    r[2] = psx_cyc_load_word(ctx, counter, 2, 0x4);
    psx_cyc_step(ctx, 0x0);
    psx_cyc_step(ctx, 0x1);
    check_at(ctx, f + 0x130);

    psx_icache_fetch(ctx, f + 0x130);
    r[31] = psx_cyc_load_word(ctx, r[29] + 24, 31, 0x20000000);
    r[17] = psx_cyc_load_word(ctx, r[29] + 20, 17, 0x20000000);
    r[16] = psx_cyc_load_word(ctx, r[29] + 16, 16, 0x20000000);
    psx_cyc_step(ctx, 0x20000000);
    r[29] += 32;

    psx_icache_fetch(ctx, f + 0x140);
    psx_cyc_step(ctx, 0x80000001);
    psx_cyc_step(ctx, 0x1);
    check_at(ctx, r[31]);
    ctx->pc = r[31];
    return 1;
}

void psx_vsync_query_hle_stats_json(char *buf, int32_t size) {
    if (!buf || size <= 0) return;
    snprintf(buf, (size_t)size,
             "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,\"horizon_any\":%d,\"calls\":%llu,"
             "\"handled\":%llu,\"fallback_mode\":%llu,\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,"
             "\"horizon_sites\":%u,\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%u,"
             "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
             s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any, (unsigned long long)s_calls,
             (unsigned long long)s_handled, (unsigned long long)s_fallback_mode,
             (unsigned long long)s_fallback_diagnostic, (unsigned long long)s_fallback_layout, s_horizon_site_count,
             (unsigned long long)s_horizon_hits, (unsigned long long)s_horizon_cycles, s_extra_horizon_site_count,
             (unsigned long long)s_extra_horizon_hits, (unsigned long long)s_extra_horizon_cycles);
}

void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles) {
    if (hits) *hits = s_horizon_hits + s_extra_horizon_hits;
    if (cycles) *cycles = s_horizon_cycles + s_extra_horizon_cycles;
}
