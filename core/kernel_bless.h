// core/kernel_bless.h — what a BIOS dispatcher may keep of the kernel bless's answers.
#pragma once
#include <cstdint>

// Moves whenever a yes of psx_kernel_bless_dispatchable may turn: a verdict cleared, the row cache or the
// window set anew, a boot reset, another backend. A yes kept with the value it had stands while it stays.
extern uint64_t g_psx_kernel_bless_epoch;
// The yes answers a dispatcher gave from what it kept: the bless's native hits count them too.
extern uint64_t g_psx_kernel_bless_kept_hits;
