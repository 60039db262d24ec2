// core/psx_icache.h — the instruction-cache tag model: refill cycles at each new line, isolated stores.
#pragma once
#include <cstdint>

struct CPUState;

inline constexpr uint32_t k_psx_icache_words = 1024;
extern uint32_t g_psx_icache_tv[k_psx_icache_words];  // word address | 2 when invalid; reset value 1
extern int32_t g_psx_icache_active;                  // -1 undecided, 0 off, 1 on

void psx_icache_fetch(CPUState *ctx, uint32_t address);
void psx_icache_fetch_miss(CPUState *ctx, uint32_t address);
void psx_icache_fetch_fn(CPUState *ctx, uint32_t address);
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);
void psx_icache_reset(void);
int psx_icache_enabled(void);
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);
