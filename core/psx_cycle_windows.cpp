// core/psx_cycle_windows.cpp — frozen, uncharged and replayed guest time; the boot reset and the resync
// after a restore.
#include "core/psx_cycle_windows.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/interp_services.h"

namespace {

// Lets guest code run against a clock that can be put back afterwards. A freeze or uncharged
// window saves the clock, service point and batching in the caller's struct, then moves the
// service point ahead; charges that reach it come to psx_cycle_frozen_service_point, which checks
// the limit. These statics hold one start and one limit, so a begin is refused while time is
// frozen. A replay window is separate and swaps just the clock.
int32_t s_cycle_replay_active;
uint64_t s_cycle_replay_live;
uint64_t s_freeze_start;
uint64_t s_freeze_limit;
void (*s_freeze_overrun)(void);
int32_t s_uncharged_active;
int32_t s_uncharged_thawed;

void set_frozen(int32_t on) {
    g_psx_guest_time_frozen = on;
    psx_irq_held_update();
}

// Each value is saved before it is replaced, so this must run while the state is still that of
// normal time.
void save_window(PsxCycleFreezeState *st) {
    st->saved_cycle_count = psx_cycle_count;
    st->saved_next_service_cycle = psx_next_service_cycle;
    st->saved_fast_limit = g_psx_cycle_fast_limit;
    st->saved_batch = g_psx_cyc_batch;
    st->saved_batch_limit = g_psx_cyc_batch_limit;
    st->saved_local_acc = g_psx_cyc_local_acc;
    // The pointer alone would not bring back the cycles pending in the accumulator, so its content
    // is saved too.
    st->saved_local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    st->saved_in_device_service = (uint32_t)psx_in_device_service;
    st->saved_bb_defer = (uint32_t)g_psx_cyc_bb_defer;
    s_freeze_start = psx_cycle_count;
    psx_next_service_cycle = psx_cycle_count + k_psx_service_cap;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cyc_set_local_acc(nullptr);
    psx_cyc_set_in_device_service(0);
    set_frozen(1);
    g_psx_cycle_fast_limit = 0;
}

// The accumulator is attached before its value is written through the pointer, so the variable it
// points to must still exist when the window ends.
void restore_batching(const PsxCycleFreezeState *st) {
    g_psx_cyc_batch = st->saved_batch;
    g_psx_cyc_batch_limit = st->saved_batch_limit;
    psx_cyc_set_local_acc(st->saved_local_acc);
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = st->saved_local_acc_value;
    psx_cyc_set_in_device_service((int32_t)st->saved_in_device_service);
    // save_window leaves the depth running; here it returns to its value at begin.
    g_psx_cyc_bb_defer = (int32_t)st->saved_bb_defer;
}

// What the boot reset and the restore share: nothing pending (batch, accumulator, defer depth, service),
// the devices standing at the clock and a service at the next charge.
void clear_pending_time(void) {
    // Zeroed before it is detached, or its owner would still find cycles of the old time in it.
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    psx_cyc_set_local_acc(nullptr);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cyc_set_in_device_service(0);
    psx_devices_take_current();
    psx_cyc_mode_update();
}

}  // namespace

// A limit of 0 means no limit. When this returns 0 the struct has not been filled and must not be
// passed to the end.
int32_t psx_cycle_freeze_begin(PsxCycleFreezeState *st, uint64_t limit, void (*overrun)(void)) {
    if (!st || g_psx_guest_time_frozen) return 0;
    save_window(st);
    s_freeze_limit = limit;
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_store_hooked_update();
    return 1;
}

// With a null struct, time thaws but the clock stays where the window left it.
void psx_cycle_freeze_end(PsxCycleFreezeState *st) {
    g_psx_render_pass_active = 0;
    psx_store_hooked_update();
    set_frozen(0);
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!st) return;
    psx_cycle_count = st->saved_cycle_count;
    psx_next_service_cycle = st->saved_next_service_cycle;
    g_psx_cycle_fast_limit = st->saved_fast_limit;
    restore_batching(st);
}

int32_t psx_cycle_uncharged_begin(PsxCycleFreezeState *st, uint64_t limit) {
    if (!st || g_psx_guest_time_frozen) return 0;
    save_window(st);
    s_freeze_limit = limit;
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return 1;
}

// Within the limit, the clock and service point go back and the answer is 1. After a thaw both
// stay, yet the batching is restored either way, since cycles pending at begin are still owed.
int32_t psx_cycle_uncharged_end(PsxCycleFreezeState *st) {
    const int32_t thawed = s_uncharged_thawed;
    set_frozen(0);
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!st) return 0;
    if (!thawed) {
        psx_cycle_count = st->saved_cycle_count;
        psx_next_service_cycle = st->saved_next_service_cycle;
        g_psx_cycle_fast_limit = st->saved_fast_limit;
    }
    restore_batching(st);
    return thawed ? 0 : 1;
}

void psx_cycle_frozen_service_point(void) {
    g_psx_cycle_fast_limit = 0;
    psx_next_service_cycle = psx_cycle_count + k_psx_service_cap;
    // The limit is tested only when a charge reaches the service point, so an overrun can be
    // noticed late. With start 1000 and limit 500, clock 1500 is still within it and 1501 is over.
    if (!s_freeze_limit || psx_cycle_count - s_freeze_start <= s_freeze_limit) return;
    if (s_uncharged_active) {
        // Thawed: the next charge brings the devices over the whole elapsed time.
        set_frozen(0);
        s_freeze_limit = 0;
        s_uncharged_thawed = 1;
        // The clock is at or past 0 whatever its value, so a service is due at once.
        psx_next_service_cycle = 0;
    } else if (s_freeze_overrun) {
        // Cleared before the call, so the handler runs at most once per window even if it charges
        // time itself.
        void (*overrun)(void) = s_freeze_overrun;
        s_freeze_overrun = nullptr;
        overrun();
    }
}

// Refused outside load/store replay and inside an open window, where a second begin would
// overwrite the saved live clock.
int32_t psx_cycle_replay_begin(uint64_t start_cycle) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = start_cycle;
    s_cycle_replay_active = 1;
    return 1;
}

// Returns the clock the window reached. With no window open it returns the current clock and
// changes nothing.
uint64_t psx_cycle_replay_end(void) {
    const uint64_t end = psx_cycle_count;
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return end;
}

bool psx_cycle_replay_window_open(void) { return s_cycle_replay_active != 0; }

// The clock is zeroed before clear_pending_time, which has the devices take it as their position.
void psx_cycles_reset_for_boot(void) {
    psx_cycle_count = 0;
    g_psx_cycle_fast_limit = 0;
    psx_devices_restart_hooks();
    clear_pending_time();
}

void psx_cycles_resync_after_restore(CPUState *ctx) {
    clear_pending_time();
    psx_idle_reset();
    if (ctx) {
        for (uint8_t &stall : ctx->load_stall) stall = 0;
        ctx->stall_reg = 0;
        ctx->prev_load_reg = k_cpu_no_load_reg;
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->pending_load_latency = 0;
        // Ready times are absolute clock values. Ones left from the old state could lie far ahead
        // of the loaded clock, so both are set to now, meaning nothing is outstanding.
        ctx->muldiv_ready_cycle = psx_cycle_count;
        ctx->gte_ready_cycle = psx_cycle_count;
    }
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}
