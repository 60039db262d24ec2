// guest/psx_game_round.h — the game dispatch's row slots, and the run loop's dispatches of a call and of
// its return made from the call's own exit in compiled game code, so that the caller goes on in place.
#pragma once
#include <array>
#include <cstdint>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "guest/psx_compiled_check.h"
#include "guest/psx_game_image.h"

// Rows by entry address, each with the key its row passed the text guard under (the sum of the text and
// code generations), so that a hit is the guard's kept answer without the lookup; an odd address marks a
// free slot (no row starts there). The row's function and resume word ride along, so that a hit's call
// reads the slot alone. Kept by the game dispatch (guest/psx_game_dispatch.cpp).
struct PsxGameRowSlot {
    uint32_t address;
    uint32_t key;
    const PsxGameDispatchRow *row;
    PsxCompiledFunction function;
    uint32_t resume;
};
inline constexpr uint32_t k_psx_game_row_slot_count = 128; // a power of two
using PsxGameRowSlots = std::array<PsxGameRowSlot, k_psx_game_row_slot_count>;
constexpr PsxGameRowSlots psx_game_row_slots_free(void)
{
    PsxGameRowSlots slots{};
    for (PsxGameRowSlot &slot : slots)
        slot.address = 1;
    return slots;
}
inline PsxGameRowSlots g_psx_game_row_slots = psx_game_row_slots_free();

static inline __attribute__((always_inline)) uint32_t psx_game_guard_key(void)
{
    return g_dirty_ram_text_gen + g_dirty_ram_code_gen;
}

// The slot of an address: its word bits as a byte offset, one shift and one mask.
static inline __attribute__((always_inline)) PsxGameRowSlot &psx_game_slot_of(uint32_t address)
{
    static_assert(sizeof(PsxGameRowSlot) == 32);
    const uint32_t offset = (address << 3) & ((k_psx_game_row_slot_count - 1) * sizeof(PsxGameRowSlot));
    return *reinterpret_cast<PsxGameRowSlot *>(reinterpret_cast<char *>(g_psx_game_row_slots.data()) + offset);
}

// Whether the slot holds the address's row with the guard's answer kept under the current key.
static inline __attribute__((always_inline)) bool psx_game_slot_holds(const PsxGameRowSlot &slot, uint32_t address)
{
    return slot.address == address && slot.key == psx_game_guard_key();
}

// While psx_dispatch_game_run's loop runs without a vsync-query routine toward a stop address that has no
// row, the dispatches it has left; negative (the top bit set over the count, or -1) while no call round may
// be made: outside such a loop, and while a dispatch of another kind or a round's target runs.
inline int64_t g_psx_game_round_left = -1;

// What g_psx_compiled_quiet_exit holds when cleared: no row starts at an odd address.
inline constexpr uint32_t k_psx_no_quiet_exit = 1;

// Whether the loop's entry check at `address`, after a quiet exit to it with nothing run since (the loop's
// `again` road), counts the gate: unless the last recorded check was there at this time. `now` is the
// clock, nothing batched and no accumulator installed, as a quiet exit leaves it.
static inline __attribute__((always_inline)) bool psx_game_round_counts(uint32_t address, uint64_t now)
{
    const PsxIrqQuiet &q = g_psx_irq_quiet;
    return ((address ^ q.last_check_pc) & 0x1FFFFFFFu) != 0 || now != q.last_check_cycle;
}

// What psx_game_call_round made: no round (the exit's road with the gate open, or held, is the caller's
// to take), a round whose return did not come back in place (the caller returns to the loop, which finds
// what it would have found), or the whole round (the caller goes on at the return point).
enum : uint32_t { k_psx_round_none = 0, k_psx_round_left = 1, k_psx_round_made = 2 };

// A call site's round: the target it last went to and the key under which both its row and the return
// point's row passed the text guard (their slots held under it), with the target's function and resume
// word; while the key stays, the guard's answers for both rows stay, and the loop would enter the same
// row at either. An odd target marks none (no row starts there). Every site kept once is listed, so that
// the game dispatch frees them all with the slots.
struct PsxGameRoundSite {
    uint32_t to;
    uint32_t key;
    PsxCompiledFunction function;
    uint32_t resume;
    bool listed;
    PsxGameRoundSite *next;
};
template <uint32_t Back>
inline PsxGameRoundSite g_psx_game_round_site = {k_psx_no_quiet_exit, 0, nullptr, 0, false, nullptr};
inline PsxGameRoundSite *g_psx_game_round_sites = nullptr;

static inline void psx_game_round_sites_free(void)
{
    for (PsxGameRoundSite *site = g_psx_game_round_sites; site; site = site->next) {
        site->to = k_psx_no_quiet_exit;
        site->key = 0;
    }
}

// Keeps the site's target `to` under `key` when both slots hold under it; false otherwise.
template <uint32_t Back>
[[gnu::noinline]] inline bool psx_game_round_site_keep(uint32_t to, uint32_t key)
{
    const PsxGameRowSlot &slot = psx_game_slot_of(to);
    const PsxGameRowSlot &back = psx_game_slot_of(Back);
    if (slot.address != to || slot.key != key || back.address != Back || back.key != key)
        return false;
    PsxGameRoundSite &site = g_psx_game_round_site<Back>;
    if (!site.listed) {
        site.listed = true;
        site.next = g_psx_game_round_sites;
        g_psx_game_round_sites = &site;
    }
    site.to = to;
    site.key = key;
    site.function = slot.function;
    site.resume = slot.resume;
    return true;
}

// A call's exit to `to`, the clock committed to `now` with nothing batched, where the calling function's
// row resumes it at Back, the call's return point: the exit's quiet road (the gate counted, pc and the
// quiet-exit mark `to`, the deferral ended), then the run loop's next dispatches made in place, as the
// loop would make them. The target's dispatch is made when the loop could not stop there, the site keeps
// the target under the current key and its entry check is quiet; it runs with no round inside it (the
// host nests one call deep at most). When it came back to Back through a quiet exit, the key the same and
// the gate open, that dispatch is made too: made, and the caller goes on at Back as its resume would (pc
// cleared). An open gate says that slicing is off, so Back's head offers no slice.
// The caller's level of the deferral is held across the target, whose own level lies above it: the made
// road then leaves it as the exit's end and Back's entry would (one down, one up), and every other road
// ends it after the target. Inside the target only whether the deferral is above 0 is ever read, and its
// roads end their level as their last act, so the flush that end could make comes before anything else
// reads the clock either way.
template <uint32_t Back>
static inline __attribute__((always_inline)) uint32_t psx_game_call_round(CPUState *ctx, uint32_t to, uint64_t now)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    PsxGameRoundSite &site = g_psx_game_round_site<Back>;
    // The exit's count and the target's entry check in one: that check is quiet unless it counts the
    // gate with maintenance due after the exit's count. The exit's own test of the gate is this one's,
    // asked first with room for both counts, so that a held gate (slicing on, say) takes the exit's road
    // at once.
    if (__builtin_expect((int32_t)q.maintenance_gate <= 2, 0))
        return k_psx_round_none;
    const int64_t left = g_psx_game_round_left;
    if (__builtin_expect(left < 3, 0))
        return k_psx_round_none;
    if (const uint32_t key = psx_game_guard_key(); __builtin_expect(site.to != to || site.key != key, 0) &&
                                                   !psx_game_round_site_keep<Back>(to, key))
        return k_psx_round_none;
    const uint32_t counts = psx_game_round_counts(to, now) ? 1u : 0u;
    asm("" : "+m"(q.maintenance_gate));
    q.maintenance_gate -= 1 + counts;
    g_psx_compiled_quiet_exit = k_psx_no_quiet_exit;
    ctx->pc = site.resume;
    g_psx_game_round_left = -1;
    site.function(ctx);
    // A quiet exit stores pc and then the mark, its last act, and every dispatch from inside clears the
    // mark after it: the mark alone says that the target left for Back that way.
    if (__builtin_expect(g_psx_compiled_quiet_exit != Back || psx_game_guard_key() != site.key ||
                             (int32_t)q.maintenance_gate <= 1,
                         0)) {
        g_psx_game_round_left = left - 1;
        psx_cyc_bb_defer_end();
        return k_psx_round_left;
    }
    if (psx_game_round_counts(Back, psx_cycle_count))
        psx_irq_gate_count();
    g_psx_game_round_left = left - 2;
    g_psx_compiled_quiet_exit = k_psx_no_quiet_exit;
    ctx->pc = 0;
    return k_psx_round_made;
}
