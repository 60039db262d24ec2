// core/psx_muldiv.cpp — multiply/divide and GTE interlocks. Every operation but the latency tables first
// commits what is pending, as psx_cyc_batch_flush does; waits are clock cycles, not scaled again.
#include "core/psx_muldiv.h"

#include "core/cpu_state.h"
#include "core/psx_cycles.h"

namespace {

// The modes in which committing the batch is more than adding it to the clock.
constexpr uint32_t k_commit_odd = k_psx_mode_replay | k_psx_mode_conservative | k_psx_mode_local_acc;

// The batch committed where the commit only adds it to the clock: none of the modes `odd` names (at least
// k_commit_odd) on, and the clock short of the next device service or the commit made from inside it.
// False, with nothing changed, otherwise; `now` is the clock after it.
[[gnu::always_inline]] inline bool commit_batch_in_place(uint32_t odd, uint64_t &now) {
    const uint32_t mode = g_psx_cyc_mode;
    const uint32_t batch = g_psx_cyc_batch;
    now = psx_cycle_count + batch;
    if ((mode & odd) != 0 || !((mode & k_psx_mode_in_service) != 0 || now < psx_next_service_cycle)) return false;
    if (batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    psx_cycle_count = now;
    return true;
}

const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0,  0,  0, 7,  0,  0, 0, 0, 0, 5, 0,  0,  0,   // 0x00..0x0F
    7,  7,  7, 18, 12, 0, 43, 0,  0, 0, 7, 16, 10, 0, 13, 0,  // 0x10..0x1F
    29, 0,  0, 0,  0,  0, 0,  0,  4, 7, 16, 0, 0, 4, 4, 0,    // 0x20..0x2F
    22, 0,  0, 0,  0,  0, 0,  0,  0, 0, 0, 0, 0, 4,  4,  38,  // 0x30..0x3F
};

uint32_t scale_latency(uint32_t latency) {
    if (g_psx_gcs_recip_q16 == 0x10000u) return latency;
    uint64_t t = (uint64_t)latency * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
    g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
    return (uint32_t)(t >> 16);
}

}  // namespace

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 63]; }

void psx_muldiv_set(CPUState *ctx, uint32_t latency) {
    uint64_t now;
    if (commit_batch_in_place(k_commit_odd | k_psx_mode_scaled, now)) {
        ctx->muldiv_ready_cycle = now + latency;
        return;
    }
    psx_cyc_batch_flush();
    latency = scale_latency(latency);
    ctx->muldiv_ready_cycle = psx_cycle_count + latency;
}

void psx_muldiv_stall(CPUState *ctx) {
    uint64_t now;
    if (!commit_batch_in_place(k_commit_odd, now)) {
        psx_cyc_batch_flush();
        now = psx_cycle_count;
    }
    if (now >= ctx->muldiv_ready_cycle) return;
    if (ctx->muldiv_ready_cycle == now + 1) {
        ctx->muldiv_ready_cycle = now;
        return;
    }
    uint32_t wait = (uint32_t)(ctx->muldiv_ready_cycle - now);
    uint8_t &window = ctx->load_stall[ctx->stall_reg];
    window = wait >= window ? 0 : (uint8_t)(window - wait);
    psx_advance_cycles(wait);
}

namespace {

// psx_gte_set in every case.
[[gnu::noinline]] void gte_set_general(CPUState *ctx, uint32_t latency) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_advance_cycles((uint32_t)(ctx->gte_ready_cycle - psx_cycle_count));
    latency = scale_latency(latency);
    ctx->gte_ready_cycle = psx_cycle_count + latency;
}

}  // namespace

void psx_gte_set(CPUState *ctx, uint32_t latency) {
    // The common case, a leaf: the clock unscaled, the batch committed in place and the last command done
    // by then (one still running takes the general road, whose own commit is then empty).
    uint64_t now;
    if (commit_batch_in_place(k_commit_odd | k_psx_mode_scaled, now) && now >= ctx->gte_ready_cycle) {
        ctx->gte_ready_cycle = now + latency;
        return;
    }
    gte_set_general(ctx, latency);
}

void psx_gte_stall(CPUState *ctx) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_advance_cycles((uint32_t)(ctx->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_read(CPUState *ctx, uint32_t target) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < ctx->gte_ready_cycle) {
        uint32_t wait = (uint32_t)(ctx->gte_ready_cycle - psx_cycle_count);
        ctx->pending_load_latency = (int32_t)wait;
        psx_advance_cycles(wait);
    } else {
        ctx->pending_load_latency = 0;
    }
    ctx->pending_load_reg = (uint8_t)target;
}
