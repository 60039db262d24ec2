// debug/debug_dirty.h — the dirty-RAM dispatcher's break hook: the one-shot break range and the cycle watch
// that debug commands arm. Nothing in this build calls it.
#pragma once
#include <cstdint>

struct CPUState;

// One dispatch to `target` (a guest address): feeds the cycle watch, and fires the break when it is armed
// and lo <= target < hi. 1 when the break fired, else 0.
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState *cpu);
