// guest/psx_game_dispatch.h — dispatch of game addresses to the compiled game image, guarded by the text
// guard: compiled code runs only over text that still equals what it was compiled from.
#pragma once
#include <cstdint>

struct CPUState;
struct PsxGameDispatchRow;

// 1 when the physical address lies in the game's text area; no table is consulted.
int psx_game_address_in_text(uint32_t address);
// 1 when a dispatch row starts exactly at this address (continuation entries count).
int psx_game_is_function_entry(uint32_t address);
// 1 when the address has a row whose code ranges all still equal the reference text. Compiled code
// asks this before it enters the next function directly.
int psx_game_text_native_ok(uint32_t address);
// The same answer through the full range check; used by the dirty-RAM dispatch.
int psx_game_text_native_ok_full(uint32_t address);
// Runs the compiled code for the address: 1 when it ran, 0 when the address has no usable native entry.
uint32_t psx_dispatch_game_compiled(CPUState *ctx, uint32_t address);

// The row for exactly this address, or null.
const PsxGameDispatchRow *psx_game_dispatch_row(uint32_t address);
