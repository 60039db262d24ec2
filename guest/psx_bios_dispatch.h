// guest/psx_bios_dispatch.h — the dispatcher of a compiled BIOS image, included by the image's generated
// dispatch unit, which supplies its sorted table and its address windows. Every guest address a compiled
// BIOS runs passes through here: the function trace, mod guest functions, the BIOS call hook, the
// kernel-call vectors, game text, then the table. BIOS modules' rows run through it too
// (guest/psx_bios_module_dispatch.cpp).
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/dispatch_trace.h"
#include "core/kernel_bless.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"
#include "guest/psx_game_image.h"
#include "host/host_frame.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/fntrace_inline.h"
#include "mods/mod_runtime.h"

using PsxBiosFunction = void (*)(CPUState *ctx);

struct PsxBiosDispatchRow {
    uint32_t key;       // physical address of the entry
    uint32_t reserved;  // 0
    PsxBiosFunction function;
};

// A function outside the table, run for one exact virtual address.
struct PsxBiosSpecialEntry {
    uint32_t address;
    PsxBiosFunction function;
};

struct PsxBiosDispatchUnit {
    const PsxBiosDispatchRow *rows;
    uint32_t row_count;
    // The kernel's ROM source [kernel_rom_lo, kernel_rom_hi) is keyed as the RAM kernel from kernel_ram_lo.
    uint32_t kernel_rom_lo, kernel_rom_hi, kernel_ram_lo;
    // Keys in the image's kernel-bless window [bless_lo, bless_hi) must pass the kernel bless.
    uint32_t bless_lo, bless_hi;
    // The shell's RAM window [shell_ram_lo, shell_ram_hi) is keyed by its ROM source from shell_rom_lo;
    // its code runs at shell_home and up.
    uint32_t shell_ram_lo, shell_ram_hi, shell_rom_lo, shell_home;
    const PsxBiosSpecialEntry *specials;
    uint32_t special_count;
};

// The record's short road and the game-text test run in line.
static inline int psx_bios_dispatch_in_game_text(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= k_psx_game_text_lo && phys < k_psx_game_text_hi;
}

// What a key's slot keeps (see psx_bios_dispatch_kept).
struct PsxBiosDispatchKept {
    uint32_t key, row; // row: k_psx_bios_dispatch_no_row when the table has no row for the key
    const PsxBiosDispatchRow *rows;
    uint64_t blessed; // the bless epoch with which a yes of the kernel bless was kept for the key (0: none)
};
inline constexpr uint32_t k_psx_bios_dispatch_no_row = ~0u;

// The unit's row for a key as its slot keeps it: the answer a key last got in its slot of a small table
// (one per unit that includes this, shared by the units it dispatches for: a slot answers only the key
// and the unit's table it was filled for; rows never change, so a miss stays one), else a binary search
// of the unit's table, which fills the slot.
static inline PsxBiosDispatchKept &psx_bios_dispatch_kept(const PsxBiosDispatchUnit &u, uint32_t key)
{
    static PsxBiosDispatchKept s_kept[1024];
    PsxBiosDispatchKept &kept = s_kept[(key >> 2) & 1023u];
    if (kept.rows == u.rows && kept.key == key)
        return kept;
    uint32_t found = k_psx_bios_dispatch_no_row;
    int32_t low = 0, high = int32_t(u.row_count) - 1;
    while (low <= high) {
        const int32_t middle = (low + high) / 2;
        const uint32_t k = u.rows[middle].key;
        if (k == key) {
            found = uint32_t(middle);
            break;
        }
        if (k < key)
            low = middle + 1;
        else
            high = middle - 1;
    }
    kept = PsxBiosDispatchKept{key, found, u.rows, 0};
    return kept;
}

// Whether the kernel bless lets the key's row run: a yes kept in the key's slot stands while the
// bless's epoch stays (and counts as the bless's own yes would), else the bless is asked.
static inline bool psx_bios_dispatch_blessed(PsxBiosDispatchKept &kept, uint32_t key)
{
    if (kept.blessed == g_psx_kernel_bless_epoch) {
        ++g_psx_kernel_bless_kept_hits;
        return true;
    }
    if (!psx_kernel_bless_dispatchable(key))
        return false;
    kept.blessed = g_psx_kernel_bless_epoch;
    return true;
}

// The lookup key of a guest address: RAM mirrors folded, the kernel's ROM copy moved to the RAM kernel,
// the shell's RAM window moved to its ROM source.
static inline uint32_t psx_bios_dispatch_key(const PsxBiosDispatchUnit &u, uint32_t address)
{
    uint32_t key = address & 0x1FFFFFFFu;
    if ((address & 0x1F800000u) == 0)
        key &= g_psx_ram_mask;
    if (key >= u.kernel_rom_lo && key < u.kernel_rom_hi)
        key = key - u.kernel_rom_lo + u.kernel_ram_lo;
    else if (key >= u.shell_ram_lo && key < u.shell_ram_hi)
        key = key - u.shell_ram_lo + u.shell_rom_lo;
    return key;
}

// The kernel-call vectors: the two stub forms are emulated as the guest would run them. True when the
// vector held one; the target is then in r8 and pc.
static inline bool psx_bios_dispatch_vector(CPUState *ctx, uint32_t address, uint32_t phys)
{
    const uint32_t w0 = ctx->read32(phys), w1 = ctx->read32(phys + 4);
    const uint32_t w2 = ctx->read32(phys + 8), w3 = ctx->read32(phys + 12);
    uint32_t target;
    if ((w0 >> 16) == 0x3C08u && (w1 >> 16) == 0x2508u && w2 == 0x01000008u && w3 == 0) {
        target = (w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFFu)));
        psx_icache_fetch(ctx, address);
        psx_cyc_step(ctx, 0x100);
        psx_icache_fetch(ctx, address + 4);
        psx_cyc_step(ctx, 0x100);
        psx_icache_fetch(ctx, address + 8);
        psx_cyc_step(ctx, 0x101);
        psx_icache_fetch(ctx, address + 12);
        psx_cyc_step(ctx, 0x1);
    } else if ((w0 >> 16) == 0x2408u && w1 == 0x01000008u && w2 == 0 && w3 == 0) {
        target = uint32_t(int32_t(int16_t(w0 & 0xFFFFu)));
        psx_icache_fetch(ctx, address);
        psx_cyc_step(ctx, 0x100);
        psx_icache_fetch(ctx, address + 4);
        psx_cyc_step(ctx, 0x100);
        psx_icache_fetch(ctx, address + 8);
        psx_cyc_step(ctx, 0);
    } else {
        return false;
    }
    ctx->gpr[8] = target;
    ctx->pc = target;
    return true;
}

// debug_server_trace_dispatch for a key about to run, only while the debug service traces.
static inline void psx_bios_dispatch_trace(uint32_t key)
{
    if (__builtin_expect(g_debug_dispatch_trace_active != 0, 0))
        debug_server_trace_dispatch(key);
}

// One dispatch step for addr: runs at most one compiled function (or what stands in for it) and leaves
// the continuation in pc.
static inline void psx_bios_dispatch_step(const PsxBiosDispatchUnit &u, CPUState *ctx, uint32_t addr,
                                          uint32_t return_address)
{
    const uint32_t phys = addr & 0x1FFFFFFFu;
    fntrace_record_inline(ctx, addr);
    ctx->pc = 0;
    const bool shell = phys >= u.shell_ram_lo && phys < u.shell_ram_hi;

    if (g_psx_mod_guest_functions) {
        const int taken = psx_mod_dispatch_guest_function(ctx, addr);
        if (shell && psx_bios_dispatch_in_game_text(addr))
            (void)dirty_ram_text_native_ok(phys);
        if (taken) {
            ctx->pc = ctx->gpr[31];
            return;
        }
    }
    if (int (*hook)(CPUState *, uint32_t) = g_psx_bios_hle_hook) {
        const int taken = hook(ctx, phys);
        if (shell && psx_bios_dispatch_in_game_text(addr))
            (void)dirty_ram_text_native_ok(phys);
        if (taken) {
            ctx->pc = ctx->gpr[31];
            return;
        }
    }
    if (((addr & 0x1FFFFFEFu) == 0xA0 || phys == 0xC0) && psx_bios_dispatch_vector(ctx, addr, phys))
        return;

    bool ran = false, handled = false;
    const bool in_text = psx_bios_dispatch_in_game_text(addr) != 0;
    if (shell && fntrace_is_game_started()) {
        if (in_text)
            (void)dirty_ram_text_native_ok(phys);
        ran = dirty_ram_dispatch(ctx, addr, return_address) != 0;
        handled = true;
    } else if (shell && in_text && dirty_ram_text_native_ok(phys)) {
        ran = dirty_ram_dispatch(ctx, addr, return_address) != 0;
        handled = true;
    } else if (in_text && dirty_ram_is_dirty(phys)) {
        ran = dirty_ram_dispatch(ctx, addr, return_address) != 0;
        handled = true;
    }
    const uint32_t key = psx_bios_dispatch_key(u, addr);
    if (handled && ran)
        return;

    PsxBiosFunction function = nullptr;
    for (uint32_t i = 0; i < u.special_count; ++i)
        if (u.specials[i].address == addr)
            function = u.specials[i].function;
    bool note = function == nullptr;
    if (!function) {
        PsxBiosDispatchKept &kept = psx_bios_dispatch_kept(u, key);
        function = kept.row == k_psx_bios_dispatch_no_row ? nullptr : u.rows[kept.row].function;
        if (function && key >= u.bless_lo && key < u.bless_hi && !psx_bios_dispatch_blessed(kept, key))
            function = nullptr;
    }
    if (function) {
        g_debug_current_func_addr = key;
        psx_bios_dispatch_trace(key);
        if (note) {
            uint32_t home;
            if (key < 0x10000u)
                home = key;
            else if (key >= u.shell_rom_lo && key < u.shell_rom_lo + (u.shell_ram_hi - u.shell_ram_lo))
                home = key - u.shell_rom_lo + u.shell_home;
            else
                home = key | 0xA0000000u;
            if ((addr ^ home) & 0xE0000000u)
                psx_segment_miss_record_kind(addr, home, ctx->gpr[31], ctx->gpr[29],
                                                      uint32_t(s_frame_count), 1);
        }
        function(ctx);
        ++g_dispatch_static_hits;
        return;
    }
    if (!dirty_ram_dispatch(ctx, addr, return_address))
        psx_unknown_dispatch(ctx, addr, key);
}

static inline bool psx_bios_dispatch_in_scratchpad(uint32_t sp)
{
    const uint32_t p = sp & 0x1FFFFFFFu;
    return p >= 0x1F800000u && p <= 0x1F8003FFu;
}

// psx_rfe_escape_check after a step; its first test (an escape pending) is made here.
static inline void psx_bios_dispatch_rfe_check(CPUState *ctx)
{
    if (__builtin_expect(g_rfe_escape_pending != 0, 0))
        psx_rfe_escape_check(ctx);
}

// Trampoline mode (return_address 0) runs from the address until a function leaves pc at 0; call mode
// runs a guest call that is to come back to return_address with the entry stack pointer. AfterStep, when
// given, runs after every step.
template <void (*AfterStep)(CPUState *ctx) = nullptr>
static inline void psx_bios_dispatch_run(const PsxBiosDispatchUnit &u, CPUState *ctx, uint32_t address,
                                         uint32_t return_address)
{
    int32_t &depth = g_psx_dispatch_depth;
    const int32_t depth0 = depth++;
    const uint32_t entry_sp = ctx->gpr[29];
    const bool call_mode = return_address != 0;
    uint32_t addr = address;
    for (;;) {
        psx_bios_dispatch_step(u, ctx, addr, return_address);
        if constexpr (AfterStep != nullptr)
            AfterStep(ctx);

        psx_bios_dispatch_rfe_check(ctx);
        bool finished = false;
        if (g_psx_call_bail) {
            if (call_mode && ctx->pc == return_address && ctx->gpr[29] == entry_sp) {
                ++g_psx_bail_resolved;
                g_psx_call_bail = 0;
                psx_irq_held_update();
                finished = true;
            } else if (depth0 != 0) {
                --depth;
                return;
            } else {
                ++g_psx_bail_flattened;
                g_psx_call_bail = 0;
                psx_irq_held_update();
                addr = ctx->pc;
                continue;
            }
        } else if (ctx->pc != 0) {
            if (call_mode && ctx->pc == return_address) {
                const uint32_t sp = ctx->gpr[29];
                finished = sp == entry_sp ||
                           (psx_bios_dispatch_in_scratchpad(sp) != psx_bios_dispatch_in_scratchpad(entry_sp) &&
                            ctx->gpr[31] == return_address);
            }
            if (!finished) {
                addr = ctx->pc;
                continue;
            }
        } else if (!call_mode) {
            --depth;
            if (depth0 == 0)
                psx_check_interrupts(ctx);
            return;
        } else if (ctx->gpr[29] == entry_sp && ctx->gpr[31] == return_address) {
            finished = true;
        } else {
            ++g_psx_bail_first;
            ctx->pc = ctx->gpr[31];
            if (depth0 == 0) {
                ++g_psx_bail_flattened;
                addr = ctx->gpr[31];
                continue;
            }
            g_psx_call_bail = 1;
            psx_irq_held_update();
            --depth;
            return;
        }

        // A finished call-mode activation.
        --depth;
        ctx->pc = 0;
        if (depth0 == 0) {
            psx_check_interrupts_at(ctx, return_address);
            if (ctx->pc == return_address)
                ctx->pc = 0;
        }
        return;
    }
}
