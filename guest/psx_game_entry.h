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
