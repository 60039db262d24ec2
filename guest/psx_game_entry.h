// guest/psx_game_entry.h — the text guard's answer as the row it passed, and the dispatch of such a row,
// for a caller that asks the guard and then runs the same address with nothing changed in between.
#pragma once
#include <cstdint>

struct CPUState;
struct PsxGameDispatchRow;

// The row of the address when psx_game_text_native_ok would answer 1, otherwise null.
const PsxGameDispatchRow *psx_game_text_native_row(uint32_t address);
// psx_dispatch_game_compiled (ctx, address) for the row psx_game_text_native_row has just given for it:
// the lookup and the guard are not made again.
uint32_t psx_dispatch_game_row(CPUState *ctx, uint32_t address, const PsxGameDispatchRow *row);

// How psx_dispatch_game_run ended: pc reached the stop address, an address had no usable native entry
// (pc is that address), or the dispatches allowed ran out.
enum : uint32_t { k_psx_game_run_stopped = 1, k_psx_game_run_declined = 0, k_psx_game_run_over = 2 };
// psx_dispatch_game_compiled (ctx, ctx->pc) over and over until pc is stop_pc, a dispatch declines or
// max_dispatches ran; the guest sees what those calls would show it. Counts the dispatches made.
uint32_t psx_dispatch_game_run(CPUState *ctx, uint32_t stop_pc, uint64_t max_dispatches, uint64_t *dispatches);
