// guest/psx_compiled_store.h — the RAM path of compiled word, halfword and byte stores. A store that
// psx_write_* would only count and write (plain guest RAM, no shadow, trace, render pass, isolated cache,
// host or DMA store, code-tracked page or filtered word) is counted and written in place; every other
// store goes through the context's memory operation as before, after which the charge mode is read again.
// Stores have no timing of their own: the instruction's step charged it.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/memory.h"
#include "core/memory_internal.h"
#include "core/psx_cycles.h"
#include "debug/card_data_writes.h"
#include "guest/psx_compiled_mem.h"
#include "debug/parity_trace.h"
#include "interp/data_shards.h"
#include "interp/dirty_ram.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_loader.h"

// The word the retail kernel's store filter and its record watch; stores from this kernel address are
// filtered by value.
inline constexpr uint32_t k_psx_compiled_store_watched_word = k_psx_store_watched_word;
inline constexpr uint32_t k_psx_compiled_store_filtered_pc = 0x00001CE4u;

// The part of a plain store's test that does not depend on the address: the shadows, traces, render
// pass, flush hook, isolated cache, DMA or host store depths and the memory operation of this width in
// one word (g_psx_store_hooked, less the other widths' operation bits).
template <uint32_t Width>
static inline __attribute__((always_inline)) uint64_t psx_compiled_store_mode_odd([[maybe_unused]] const CPUState *ctx)
{
    constexpr uint32_t own = Width == 4 ? k_psx_store_hooked_op_word : Width == 2 ? k_psx_store_hooked_op_half : k_psx_store_hooked_op_byte;
    return g_psx_store_hooked & ~(k_psx_store_hooked_ops & ~own);
}

// The address's part: outside the RAM window, a page either page map marks (g_ram_store_noted_page), or
// the watched word, in one look-up: the address less the bits neither the RAM mask (2 or 8 MiB less one)
// nor the window's odd bits keep is its physical address inside the window, and past RAM's pages (whose
// entries are set) outside it. Non-zero is all it tells.
static_assert((k_psx_ram_window_odd & 0x7FFFFFu) == 0 && ((k_psx_ram_window_odd | 0x7FFFFFu) >> 12) < k_psx_store_noted_entries);
template <uint32_t Width>
static inline __attribute__((always_inline)) uint32_t psx_compiled_store_address_odd(uint32_t address)
{
    const uint32_t kept = address & (g_psx_ram_mask | k_psx_ram_window_odd);
    return g_ram_store_noted_page[kept >> 12] | (uint32_t)(Width == 4 && kept == k_psx_compiled_store_watched_word);
}

// The first look-up of both parts: zero says the store is plain (the summary clear, the address's page
// plain RAM under either RAM size); non-zero leaves it to the parts above.
static inline __attribute__((always_inline)) uint32_t psx_compiled_store_page_shut(uint32_t address)
{
    return g_psx_store_page_map[address >> 12];
}

// Whether a store of Width bytes at address (from the instruction at pc, a constant in compiled code) is
// a plain RAM store of the context's own memory operation.
template <uint32_t Width>
static inline __attribute__((always_inline)) bool psx_compiled_store_plain(const CPUState *ctx, uint32_t address, uint32_t pc)
{
    if (Width == 4 && pc == k_psx_compiled_store_filtered_pc)
        return false;
    if (__builtin_expect(psx_compiled_store_page_shut(address) == 0, 1))
        return true;
    return (psx_compiled_store_mode_odd<Width>(ctx) | psx_compiled_store_address_odd<Width>(address)) == 0;
}

// The store through the context's memory operation, out of line, once per unit.
template <uint32_t Width>
[[gnu::noinline, gnu::cold]] inline void psx_compiled_store_op(CPUState *ctx, uint32_t address, uint32_t value)
{
    (Width == 4 ? ctx->write32 : Width == 2 ? ctx->write16 : ctx->write8)(address, value);
}

// ctx->write32 / write16 / write8 of a compiled SW / SH / SB (value already cut to its width): the plain
// store counted and written in place, every other through the memory operation, after which the charge
// mode is read again.
template <uint32_t Width>
static inline __attribute__((always_inline)) void psx_compiled_store(CPUState *ctx, uint32_t address, uint32_t value, uint32_t pc,
                                                                      uint64_t &blocked)
{
    if (__builtin_expect(psx_compiled_store_plain<Width>(ctx, address, pc), 1)) {
        ++g_guest_store_count;
        std::memcpy(&g_psx_ram[address & g_psx_ram_mask], &value, Width);
        return;
    }
    psx_compiled_store_op<Width>(ctx, address, value);
    blocked = psx_cyc_batch_blocked();
}

// A store of a straight run told plain ahead (one before the run's last instruction before the run's
// timing is charged, the one in its transfer's delay slot as the run starts): its base register's value
// at the run's start (none for Base 0) plus Offset is the address it will have, as no instruction of
// the run before it writes that register otherwise than by a known offset. Nothing a plain store's test
// reads changes inside such a run (its other stores are plain RAM writes, its precision reports touch
// only the shadows), so the store is then written in place.
template <uint32_t Width, uint32_t Base, uint32_t Offset, uint32_t Pc>
struct PsxCompiledStoreAhead {
    static constexpr uint32_t width = Width, base = Base, offset = Offset;
    static constexpr bool filtered = Width == 4 && Pc == k_psx_compiled_store_filtered_pc;
    static inline __attribute__((always_inline)) uint32_t address(const CPUState *ctx) { return (Base ? ctx->gpr[Base] : 0u) + Offset; }
    static inline __attribute__((always_inline)) uint32_t page_shut(const CPUState *ctx)
    {
        return psx_compiled_store_page_shut(address(ctx));
    }
    static inline __attribute__((always_inline)) uint32_t address_odd(const CPUState *ctx)
    {
        return psx_compiled_store_address_odd<Width>(address(ctx));
    }
    static inline __attribute__((always_inline)) bool plain(const CPUState *ctx)
    {
        return psx_compiled_store_plain<Width>(ctx, (Base ? ctx->gpr[Base] : 0u) + Offset, Pc);
    }
};

// All of a run's told stores in one test: their pages' first look-ups ORed, and where one is set, the
// mode part once per width with the address parts ORed in. Three or more stores from one base register
// whose bytes lie within a page's length of each other (a frame's saved registers) look up the pages of
// their lowest and highest bytes alone: every store between lies in one of those two pages.
template <typename... Stores>
struct PsxCompiledAhead {
    // The bytes' span from one base, as offsets from its value: the lowest and the highest.
    static constexpr bool k_one_base = [] {
        if constexpr (sizeof...(Stores) < 3) {
            return false;
        } else {
            constexpr uint32_t bases[] = {Stores::base...};
            for (const uint32_t b : bases)
                if (b != bases[0])
                    return false;
            return true;
        }
    }();
    static constexpr int64_t k_low = [] {
        int64_t low = INT64_MAX;
        ((low = std::min<int64_t>(low, int32_t(Stores::offset))), ...);
        return low;
    }();
    static constexpr int64_t k_high = [] {
        int64_t high = INT64_MIN;
        ((high = std::max<int64_t>(high, int64_t(int32_t(Stores::offset)) + Stores::width - 1)), ...);
        return high;
    }();
    static constexpr bool k_span = k_one_base && k_high - k_low < 4096;

    static inline __attribute__((always_inline)) uint32_t page_shut(const CPUState *ctx)
    {
        if constexpr (k_span) {
            constexpr uint32_t base = std::get<0>(std::make_tuple(Stores::base...));
            const uint32_t value = base ? ctx->gpr[base] : 0u;
            return psx_compiled_store_page_shut(value + uint32_t(k_low)) | psx_compiled_store_page_shut(value + uint32_t(k_high));
        } else {
            return (Stores::page_shut(ctx) | ...);
        }
    }

    static inline __attribute__((always_inline)) bool plain([[maybe_unused]] const CPUState *ctx)
    {
        if constexpr (sizeof...(Stores) == 0) {
            return true;
        } else {
            if constexpr ((Stores::filtered || ...))
                return false;
            if (__builtin_expect(page_shut(ctx) == 0, 1))
                return true;
            const uint64_t odd = (psx_compiled_store_mode_odd<Stores::width>(ctx) | ...) | (uint64_t)(Stores::address_odd(ctx) | ...);
            return odd == 0;
        }
    }
};

// The told stores of a run whose transfer's delay slot stores as well: the slot's store is told with
// the others in the one test, so that an odd slot store holds the run back and, when the run goes, the
// store, its last instruction, is written in place.
template <typename Slot, typename... Stores>
using PsxCompiledAheadSlot = PsxCompiledAhead<Slot, Stores...>;

// The write of a store told plain ahead: psx_compiled_store's plain path. Count is the stores it counts:
// a run's first told store counts them all (its delay slot's store too), the others none.
template <uint32_t Width, uint32_t Count = 1>
static inline __attribute__((always_inline)) void psx_compiled_store_told(uint32_t address, uint32_t value)
{
    if (Count != 0)
        g_guest_store_count += Count;
    std::memcpy(&g_psx_ram[address & g_psx_ram_mask], &value, Width);
}
