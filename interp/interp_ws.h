// interp/interp_ws.h — widescreen hooks of interpreted code: the per-instruction site tests of the
// widescreen layer, and the two code-pattern searches the interpreter makes itself (automatic culling
// sites and backdrop column computations), cached per site and code generation.
#pragma once
#include <cstdint>

struct CPUState;

// One backdrop column site found by the search.
struct InterpWsBackdropSite {
    uint32_t address;  // physical
    int8_t kind;       // 1 left edge, 2 right edge
    int16_t magnitude;
};

// The code window around pc (pc's word at index 128, or pc / 4 when pc < 512), read from RAM; returns the
// word count and the index of pc.
int interp_ws_window(uint32_t pc, uint32_t words[258], int max_words, int *pc_index);

// Cached automatic decisions.
int interp_ws_auto_cull_site(uint32_t pc);   // SLTI/SLTIU: the screen-cull verdict
int interp_ws_auto_bltz_site(uint32_t pc);   // BLTZ: the cull-branch verdict
// The backdrop kind (0 none) and magnitude of pc.
int interp_ws_backdrop_kind(uint32_t pc, int16_t *magnitude);

// The backdrop search over a window whose first word lies at physical address `base`; fills up to 32
// sites and returns how many.
int interp_ws_backdrop_search(const uint32_t *words, int count, uint32_t base, InterpWsBackdropSite *out, int max);

// The backdrop hook for ADDI, ADDIU, ADDU and OR: 1 when it computed the result (the instruction is then
// complete), 0 to execute the instruction normally.
int interp_ws_backdrop_hook(CPUState *ctx, uint32_t pc, uint32_t word);

void interp_ws_reset_caches(void);
