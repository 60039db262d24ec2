// core/psx_icache.cpp — the instruction-cache tag model.
#include "core/psx_icache.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "core/interp_services.h"

uint32_t g_psx_icache_tv[k_psx_icache_words];
int32_t g_psx_icache_active = -1;

namespace {

int s_shadow_state;  // 0 idle, 1 recording, 2 replaying
uint32_t s_shadow_entry[k_psx_icache_words];
uint32_t s_shadow_live[k_psx_icache_words];

void read_setting(void) {
    const char *v = getenv("PSX_ICACHE");
    g_psx_icache_active = (v && v[0] == '0') ? 0 : 1;
}

bool model_active(void) {
    if (g_psx_icache_active < 0) read_setting();
    if (!g_psx_icache_active) return false;
    return !g_ls_replay_active || s_shadow_state == 2;
}

// Tag words a refill from word w of a line leaves, less the line's address: the words before w stay
// invalid.
alignas(16) constexpr uint32_t k_refill_tags[4][4] = {
    {0, 4, 8, 12}, {2, 4, 8, 12}, {2, 6, 8, 12}, {2, 6, 10, 12}};

// The refill's charge on every road: scaled by the guest clock's factor, then committed with the batch.
[[gnu::noinline]] void charge_refill_any(uint32_t cost) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        uint64_t t = (uint64_t)g_psx_gcs_recip_q16 * cost + (g_psx_gcs_frac & 0xFFFFu);
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
        cost = (uint32_t)(t >> 16);
        if (cost == 0) return;
    }
    psx_advance_cycles(cost);
}

// The common road in line: an unscaled clock, no replay or conservative stepping and a batch that does
// not wrap, where the refill (never 0 cycles) and the batch are committed together; the rest goes to
// charge_refill_any before anything changes.
static inline __attribute__((always_inline)) void charge_refill(uint32_t cost) {
    const uint32_t batch = g_psx_cyc_batch;
    const uint32_t sum = cost + batch;
    if (__builtin_expect((g_psx_cyc_mode & (k_psx_mode_scaled | k_psx_mode_replay | k_psx_mode_conservative)) != 0, 0) ||
        __builtin_expect(sum < cost, 0)) {
        charge_refill_any(cost);
        return;
    }
    if (batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    psx_cycle_count += sum;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

// The fetch with the model known to be on: a hit returns; a miss (or an uncached fetch) ends a running
// load-delay stall, which the refill covers, and charges the refill.
static inline __attribute__((always_inline)) void fetch_on(CPUState *ctx, uint32_t address) {
    if (__builtin_expect(address > 0x9FFFFFFFu, 0)) {
        ctx->load_stall[ctx->stall_reg] = 0;
        ctx->stall_reg = 0;
        charge_refill(4);
        return;
    }
    uint32_t *tag = &g_psx_icache_tv[(address >> 2) & 0x3FF];
    if (*tag == address) return;
    ctx->load_stall[ctx->stall_reg] = 0;
    ctx->stall_reg = 0;
    const uint32_t word = (address >> 2) & 3;
    const uint32_t line = address & ~0xFu;
    const uint32_t *fill = k_refill_tags[word];
    uint32_t *entries = tag - word;
    for (uint32_t i = 0; i < 4; ++i) entries[i] = line + fill[i];
    charge_refill(7 - word);
}

[[gnu::noinline]] void fetch(CPUState *ctx, uint32_t address) {
    if (model_active()) fetch_on(ctx, address);
}

}  // namespace

// The model on and no replay, the common case, takes the in-line road; every other case asks fetch.
void psx_icache_fetch(CPUState *ctx, uint32_t address) {
    if (__builtin_expect(g_psx_icache_active > 0 && !g_ls_replay_active, 1)) {
        fetch_on(ctx, address);
        return;
    }
    fetch(ctx, address);
}
void psx_icache_fetch_miss(CPUState *ctx, uint32_t address) { psx_icache_fetch(ctx, address); }
void psx_icache_fetch_fn(CPUState *ctx, uint32_t address) { psx_icache_fetch(ctx, address); }

void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value) {
    if (!model_active()) return;
    if (!(cache_control & 0x800u) || !(cache_control & 0x7u)) return;
    uint32_t valid = (cache_control & 0x4u) ? ((value & 0xFu) << (8 * (address & 3))) : 0;
    uint32_t line = address & ~0xFu;
    uint32_t *entries = &g_psx_icache_tv[((address >> 4) & 0xFF) * 4];
    for (uint32_t i = 0; i < 4; ++i) entries[i] = line + 4 * i + ((valid >> i) & 1u ? 0 : 2);
}

void psx_icache_reset(void) {
    read_setting();
    for (uint32_t &entry : g_psx_icache_tv) entry = 1;
}

int psx_icache_enabled(void) {
    if (g_psx_icache_active < 0) read_setting();
    return g_psx_icache_active;
}

int psx_icache_shadow_record_begin(void) {
    if (s_shadow_state != 0) return 0;
    memcpy(s_shadow_entry, g_psx_icache_tv, sizeof s_shadow_entry);
    s_shadow_state = 1;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_shadow_state != 1) return 0;
    memcpy(s_shadow_live, g_psx_icache_tv, sizeof s_shadow_live);
    memcpy(g_psx_icache_tv, s_shadow_entry, sizeof s_shadow_entry);
    s_shadow_state = 2;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_shadow_state != 2) return;
    memcpy(g_psx_icache_tv, s_shadow_live, sizeof s_shadow_live);
    s_shadow_state = 0;
}

void psx_icache_shadow_abort(void) {
    if (s_shadow_state == 2) memcpy(g_psx_icache_tv, s_shadow_live, sizeof s_shadow_live);
    s_shadow_state = 0;
}
