// interp/data_shards.h — the data-shard recorder: one call of a guest routine memoised by the RAM and
// scratchpad bytes it read and wrote, replayed when the same routine is entered again with the same
// arguments and unchanged inputs, and kept as a ".dss" file. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/interp_services.h"  // g_ds_recording and the notes the core makes

struct CPUState;

// The shard folder "<cache_root>/<game_id>/datashards" (not created here) when both are given.
void ds_init(const char *cache_root, const char *game_id);
void ds_set_enabled(int flag);
// The statistics as JSON members without braces, cut at `size`.
void ds_stats_json(char *buffer, size_t size);

// At a routine's entry: 1 when a shard was replayed (ctx->pc is the return address), 0 to run the routine.
int psx_datashard_enter(CPUState *cpu, uint32_t key);
// At the routine's return.
void psx_datashard_ret(CPUState *cpu);
// An I/O access while a call is recorded.
void ds_note_mmio(void);
