// core/psx_icache.cpp — the instruction-cache tag model.
#include "core/psx_icache.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "interp/ls_shadow.h"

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

void charge_refill(uint32_t cost) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        uint64_t t = (uint64_t)g_psx_gcs_recip_q16 * cost + (g_psx_gcs_frac & 0xFFFFu);
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
        cost = (uint32_t)(t >> 16);
        if (cost == 0) return;
    }
    psx_advance_cycles(cost);
}

[[gnu::noinline]] void fetch(CPUState *ctx, uint32_t address) {
    if (!model_active()) return;
    uint32_t slot = (address >> 2) & 0x3FF;
    bool uncached = address > 0x9FFFFFFFu;
    if (!uncached && g_psx_icache_tv[slot] == address) return;
    // The refill covers a running load-delay stall.
    ctx->load_stall[ctx->stall_reg] = 0;
    ctx->stall_reg = 0;
    if (uncached) {
        charge_refill(4);
        return;
    }
    uint32_t line = address & ~0xFu;
    uint32_t word = (address >> 2) & 3;
    uint32_t *entries = &g_psx_icache_tv[slot & ~3u];
    for (uint32_t i = 0; i < 4; ++i) entries[i] = line + 4 * i + 2;
    for (uint32_t i = word; i < 4; ++i) entries[i] &= ~2u;
    charge_refill(7 - word);
}

}  // namespace

// A cached hit, the common case, returns before any set-up.
void psx_icache_fetch(CPUState *ctx, uint32_t address) {
    if (g_psx_icache_active > 0 && !g_ls_replay_active && address <= 0x9FFFFFFFu &&
        g_psx_icache_tv[(address >> 2) & 0x3FF] == address)
        return;
    fetch(ctx, address);
}
void psx_icache_fetch_miss(CPUState *ctx, uint32_t address) { fetch(ctx, address); }
void psx_icache_fetch_fn(CPUState *ctx, uint32_t address) { fetch(ctx, address); }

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
