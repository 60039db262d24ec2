// core/psx_cycles.cpp — the guest clock and its batching: the clock and service-point globals, the mode
// word the inline helpers test, and the charge paths they leave out of line.
#include "core/psx_cycles.h"

#include <algorithm>
#include <cstdlib>

#include "core/interrupts.h"
#include "core/memory.h"

// Turns charged cycles into guest time. psx_cyc_charge_slow picks the path: scaled, straight to
// the clock, into the local accumulator, or into the batch. The last two hold cycles back, so
// psx_cycle_count can lag behind what has been charged. Outside a deferral, a batch stays below
// the distance to the next service point, so holding it back delays no service.
// psx_cyc_mode_update has to run after a change to any of its inputs, or the mode word goes stale.
uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle;
int32_t psx_in_device_service;
int32_t g_event_step_conservative;
uint64_t g_psx_cycle_fast_limit;
int32_t g_plp_cycle_diag;
uint64_t g_plp_svc_calls;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
int32_t g_psx_cyc_bb_defer;
uint32_t *g_psx_cyc_local_acc;
// Scale factor with 16 fraction bits: 0x10000 is 1.0 and charges pass unscaled.
uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac;
uint32_t g_psx_cyc_mode = k_psx_mode_delay_unknown | k_psx_mode_poll_proof;
int32_t g_psx_guest_time_frozen;
int32_t g_psx_render_pass_active;

// During a device service the clock still moves, but no second service starts inside the first.
void psx_cyc_commit_wrapped_batch(uint32_t batch) {
    psx_cycle_count += batch;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

// The batch cases the inline charge leaves out: a wrapped batch, reaching the limit, starting a batch.
void psx_cyc_charge_batch(uint32_t n) {
    uint32_t batch = g_psx_cyc_batch;
    uint32_t sum = batch + n;
    // A sum below the old batch means 32-bit wrap. Only n is passed on, and g_psx_cyc_batch is
    // left as it was.
    if (sum < batch) {
        psx_advance_cycles(n);
        return;
    }
    // While a deferral is open the batch grows without a test against its limit.
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = sum;
        return;
    }
    if (batch) {
        if (sum < g_psx_cyc_batch_limit) {
            g_psx_cyc_batch = sum;
        } else {
            psx_advance_cycles(n);
        }
        return;
    }
    uint64_t now = psx_cycle_count;
    // With the clock at 1000 and the service point at 1300, the limit is 300 unless the cap is
    // lower: a charge of 299 starts a batch and 300 advances the clock. At or past the service
    // point the limit stays 1, so any nonzero charge advances.
    uint32_t limit = 1;
    if (now < psx_next_service_cycle) {
        uint64_t distance = psx_next_service_cycle - now;
        limit = distance < k_psx_batch_cap ? (uint32_t)distance : k_psx_batch_cap;
    }
    if (n < limit) {
        g_psx_cyc_batch = n;
        g_psx_cyc_batch_limit = limit;
    } else {
        psx_advance_cycles(n);
    }
}

// The order of the tests matters: scaling comes before everything else, and the accumulator is
// used only outside replay, conservative stepping and device service.
void psx_cyc_charge_slow(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        // The fraction is carried between charges so that rounding loses no time. At factor
        // 0x8000, a charge of 3 gives 0x18000: 1 cycle, with 0x8000 kept. A following charge of 1
        // reaches 0x10000 and gives the second cycle.
        uint64_t t = (uint64_t)n * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
        uint64_t k = t >> 16;
        if (k) psx_advance_cycles((uint32_t)std::min<uint64_t>(k, 0xFFFFFFFFu));
        return;
    }
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    uint32_t *acc = g_psx_cyc_local_acc;
    if (!acc) {
        psx_cyc_charge_batch(n);
        return;
    }
    // Small charges gather here without touching the clock, until the sum wraps or passes the
    // maximum.
    uint32_t v = *acc;
    uint32_t sum = v + n;
    if (sum >= v && sum <= k_psx_local_acc_max) {
        *acc = sum;
        return;
    }
    *acc = 0;
    // The old content is charged with the accumulator emptied and detached, so charges made during
    // that advance cannot land in it. The new charge then becomes its first content.
    psx_cyc_set_local_acc(nullptr);
    psx_advance_cycles(v);
    psx_cyc_set_local_acc(acc);
    *acc = n;
}

// Only the first character counts, so 10 turns it on as well; unset or anything else leaves the
// setting alone.
void psx_event_step_conservative_env_init(void) {
    const char *v = getenv("PSX_EVENT_STEP_CONSERVATIVE");
    if (v && v[0] == '1') psx_event_step_conservative_set(1);
}

void psx_event_step_conservative_set(int32_t on) {
    g_event_step_conservative = on;
    psx_cyc_mode_update();
}

// Rebuilds the word from scratch. A negative g_psx_load_delay counts as unknown and 0 as off; a
// positive one sets neither bit.
void psx_cyc_mode_update(void) {
    uint32_t mode = 0;
    if (g_psx_gcs_recip_q16 != 0x10000u) mode |= k_psx_mode_scaled;
    if (g_ls_replay_active) mode |= k_psx_mode_replay;
    if (g_event_step_conservative) mode |= k_psx_mode_conservative;
    if (psx_in_device_service) mode |= k_psx_mode_in_service;
    if (g_psx_cyc_local_acc) mode |= k_psx_mode_local_acc;
    if (g_ls_mode || g_ds_recording) mode |= k_psx_mode_shadowed;
    if (g_psx_load_delay < 0) mode |= k_psx_mode_delay_unknown;
    if (g_psx_load_delay == 0) mode |= k_psx_mode_delay_off;
    if (!psx_poll_proof_known_off()) mode |= k_psx_mode_poll_proof;
    g_psx_cyc_mode = mode;
    psx_store_hooked_update();
    // The load/store modes count for the interrupt check point's summary word too.
    psx_irq_held_update();
}

// ---------------------------------------------------------------------------------------------------------
// Whole-helper paths behind the inline fast paths

void psx_cyc_step_slow(CPUState *ctx, uint32_t mask) {
    if (psx_load_delay_issue(ctx) != 0) psx_cyc_charge(k_psx_issue_cycles);
    psx_load_delay_step_end(ctx, mask);
}

void psx_cyc_load_timing_slow(CPUState *ctx, uint32_t target, uint32_t reads) {
    if (psx_load_delay_issue(ctx) != 0) psx_cyc_charge(k_psx_issue_cycles);
    // The commit runs before the new latency is written, so it still finds the previous load's
    // fields. Its result sets what this access costs, and the new target is recorded only after
    // that cost is charged.
    const uint32_t committed = psx_load_delay_load_commit(ctx, target, reads);
    ctx->pending_load_latency = (int32_t)k_psx_load_cycles_ram;
    psx_cyc_charge(psx_load_delay_access_cost(committed, k_psx_load_cycles_ram));
    ctx->pending_load_reg = (uint8_t)target;
}
