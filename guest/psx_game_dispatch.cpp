#include "guest/psx_game_dispatch.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "guest/psx_compiled_check.h"
#include "guest/psx_game_entry.h"
#include "guest/psx_game_image.h"
#include "guest/psx_game_round.h"
#include "interp/dirty_ram.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

// Text guard answers per dispatch row. A row whose code ranges passed the guard with every page of them
// unmodified and not dirty (the guard's answer then rests on page marks alone, never on the bytes) stays
// passed while the text and code generations stay: one of them moves whenever such a mark is set, the text
// is registered, or the region bounds or the RAM size change. Refusals, rows without ranges and answers
// that needed a byte compare are never kept: the guard is asked again each time, as before.
// Both generations only ever count up, so their sum, the key, moves whenever either does and comes back
// to a value a row holds only after 2^32 moves; the rows are cleared every 2^31 moves the guard sees,
// passing or not.
struct GuardCache {
    uint32_t key = 0;     // the key at the last guard check
    uint64_t advance = 0; // its moves since the rows were cleared
    std::unique_ptr<uint32_t[]> rows = std::make_unique<uint32_t[]>(k_psx_game_dispatch_count); // keys passed under
};
GuardCache s_guard;

using RowSlot = PsxGameRowSlot;
PsxGameRowSlots &s_row_slots = g_psx_game_row_slots;

inline __attribute__((always_inline)) uint32_t guard_key(void) { return psx_game_guard_key(); }

bool range_pages_clean(const PsxTextRange &range)
{
    const uint32_t start = range.start & 0x1FFFFFFFu;
    if (range.length == 0)
        return false;
    for (uint32_t page = start >> 12; page <= (start + range.length - 1) >> 12; ++page) {
        if ((dirty_ram_text_modified_bitmap_word(page >> 5) >> (page & 31)) & 1u)
            return false;
        if (dirty_ram_is_dirty(page << 12))
            return false;
    }
    return true;
}

[[gnu::noinline]] int guard_check(const PsxGameDispatchRow *row)
{
    const uint32_t key = guard_key();
    if (key != s_guard.key) {
        s_guard.advance += key - s_guard.key;
        s_guard.key = key;
        if (s_guard.advance >= 0x80000000u) {
            std::fill_n(s_guard.rows.get(), k_psx_game_dispatch_count, key - 1);
            s_row_slots = psx_game_row_slots_free();
            psx_game_round_sites_free();
            s_guard.advance = 0;
        }
    }
    const PsxTextRange *ranges = &k_psx_game_code_ranges[row->range_index];
    if (row->range_count == 0 || !dirty_ram_text_native_ok_ranges_from(ranges, row->range_count, 0))
        return 0;
    for (uint32_t i = 0; i < row->range_count; ++i)
        if (!range_pages_clean(ranges[i]))
            return 1;
    s_guard.rows[row - k_psx_game_dispatch] = key;
    return 1;
}

// Whether the row of this index passed the guard under the current key (then it has ranges).
inline bool guard_cached(uint32_t index) { return s_guard.rows[index] == guard_key(); }

inline RowSlot &slot_of(uint32_t address) { return psx_game_slot_of(address); }

inline __attribute__((always_inline)) bool slot_holds(const RowSlot &slot, uint32_t address)
{
    return psx_game_slot_holds(slot, address);
}

// Keeps a row that guard_cached has just passed in its slot.
inline void slot_keep(uint32_t address, const PsxGameDispatchRow *row)
{
    slot_of(address) = RowSlot{address, guard_key(), row, row->function, row->resume};
}

// The row of an entry address and its index in the table.
inline const PsxGameDispatchRow *row_at(uint32_t address, uint32_t &index)
{
    // The base is a word address: rotated by two, a misaligned offset lands past any index, so one
    // comparison refuses both.
    const uint32_t offset = (address & 0x1FFFFFFFu) - k_psx_game_dispatch_index_base;
    const uint32_t word = (offset >> 2) | (offset << 30);
    if (word >= k_psx_game_dispatch_index_count)
        return nullptr;
    const uint32_t slot = k_psx_game_dispatch_index[word];
    if (slot == 0)
        return nullptr;
    index = slot - 1;
    const PsxGameDispatchRow *row = &k_psx_game_dispatch[index];
    // Segment bits count: a KUSEG or KSEG1 alias of a KSEG0 entry is not that entry.
    return row->address == address ? row : nullptr;
}

inline const PsxGameDispatchRow *row_at(uint32_t address)
{
    uint32_t index = 0;
    return row_at(address, index);
}

} // namespace

const PsxGameDispatchRow *psx_game_dispatch_row(uint32_t address) { return row_at(address); }

int psx_game_address_in_text(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= k_psx_game_text_lo && phys < k_psx_game_text_hi;
}

int psx_game_is_function_entry(uint32_t address) { return psx_game_dispatch_row(address) != nullptr; }

namespace {

// The row when guard_check passes it, else null: the guard's slow road in one tail call.
[[gnu::noinline]] const PsxGameDispatchRow *guard_check_row(const PsxGameDispatchRow *row)
{
    return guard_check(row) ? row : nullptr;
}

} // namespace

const PsxGameDispatchRow *psx_game_text_native_row(uint32_t address)
{
    if (const RowSlot &slot = slot_of(address); __builtin_expect(slot_holds(slot, address), 1))
        return slot.row;
    uint32_t index = 0;
    const PsxGameDispatchRow *row = row_at(address, index);
    if (!row)
        return nullptr;
    if (__builtin_expect(guard_cached(index), 1)) {
        slot_keep(address, row);
        return row;
    }
    return guard_check_row(row);
}

int psx_game_text_native_ok(uint32_t address) { return psx_game_text_native_row(address) != nullptr; }

int psx_game_text_native_ok_full(uint32_t address)
{
    const PsxGameDispatchRow *row = psx_game_dispatch_row(address);
    return row && row->range_count &&
           dirty_ram_text_native_ok_ranges(&k_psx_game_code_ranges[row->range_index], row->range_count);
}

// The dispatch from the entry check on, in pieces: the common path keeps nothing live across a call
// but the row's own, and every other case goes on in a piece of its own.
namespace {

// What a dispatch calls, read from the row or from its slot (the row itself only off the common road).
inline const PsxGameDispatchRow *row_of(const PsxGameDispatchRow &row) { return &row; }
inline const PsxGameDispatchRow *row_of(const RowSlot &slot) { return slot.row; }

// psx_vsync_query_hle_try for its configured routine, then the row's function unless the try ran it.
[[gnu::noinline]] uint32_t call_row_vsync(CPUState *ctx, uint32_t address, const PsxGameDispatchRow *row)
{
    if (psx_vsync_query_hle_try(ctx, address) == 0)
        row->function(ctx);
    return 1;
}

// pc, then the row's function, offered first to the vsync-query fast path (whose try answers 0 for
// every address but its configured routine). `vsync` false says that no routine is configured: only the
// host configures one, never while guest code runs.
template <bool vsync = true, typename Source>
inline __attribute__((always_inline)) uint32_t call_row(CPUState *ctx, uint32_t address, const Source &call)
{
    ctx->pc = call.resume;
    if constexpr (vsync) {
        const uint32_t vsync_func = g_psx_vsync_query_hle_func;
        if (__builtin_expect(vsync_func != 0 && vsync_func == address, 0))
            return call_row_vsync(ctx, address, row_of(call));
    }
    call.function(ctx);
    return 1;
}

[[gnu::noinline]] uint32_t check_then_call_row(CPUState *ctx, uint32_t address, const PsxGameDispatchRow *row)
{
    psx_check_interrupts_at(ctx, address);
    return call_row(ctx, address, *row);
}

// psx_check_interrupts_dispatch_entry (ctx, address), its quiet path in line, then the call. The address
// is compared first: the quiet path records nothing, so the last recorded check is seldom this one.
// `again` says that the call before left through a quiet check at this address with nothing run since:
// the quiet rule's inputs are as that check read them, so only its count and maintenance are left.
template <bool again = false, bool vsync = true, typename Source>
inline __attribute__((always_inline)) uint32_t enter_row(CPUState *ctx, uint32_t address, const Source &call)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    if (((address ^ q.last_check_pc) & 0x1FFFFFFFu) != 0 || psx_get_cycle_count() != q.last_check_cycle) {
        if constexpr (again) {
            if (__builtin_expect((int32_t)q.maintenance_gate <= 1, 0) && !psx_irq_gate_sliced())
                return check_then_call_row(ctx, address, row_of(call));
            psx_irq_gate_count();
        } else if (__builtin_expect(!psx_compiled_check_quiet(ctx), 0)) {
            return check_then_call_row(ctx, address, row_of(call));
        }
    }
    return call_row<vsync>(ctx, address, call);
}

[[gnu::noinline]] uint32_t guard_then_enter_row(CPUState *ctx, uint32_t address, const PsxGameDispatchRow *row)
{
    if (!guard_check(row))
        return 0;
    return enter_row(ctx, address, *row);
}

constexpr uint32_t k_no_quiet_exit = k_psx_no_quiet_exit;

// The dispatch of one address: 0 when it has no usable native entry. `again` and `vsync` as for
// enter_row and call_row (a row the guard has to pass again takes the whole entry check).
template <bool again = false, bool vsync = true>
inline __attribute__((always_inline)) uint32_t dispatch(CPUState *ctx, uint32_t address)
{
    if (const RowSlot &slot = slot_of(address); __builtin_expect(slot_holds(slot, address), 1))
        return enter_row<again, vsync>(ctx, address, slot);
    uint32_t index = 0;
    const PsxGameDispatchRow *row = row_at(address, index);
    if (!row)
        return 0;
    if (__builtin_expect(!guard_cached(index), 0))
        return guard_then_enter_row(ctx, address, row);
    slot_keep(address, row);
    return enter_row<again, vsync>(ctx, address, *row);
}

// psx_dispatch_game_run's loop from its first address on; `vsync` as for call_row. With `round` a compiled
// call may make the loop's next dispatches itself (psx_game_call_round), the count kept where the call
// reaches it (below 2^63; its top bit, set where a dispatch of another kind was left by a jump, is not
// part of it).
template <bool vsync, bool round>
[[gnu::noinline]] uint32_t run_loop(CPUState *ctx, uint32_t address, uint32_t stop_pc, uint64_t max_dispatches, uint64_t &dispatches)
{
    static_assert(!(vsync && round));
    constexpr uint64_t k_count = round ? 0x7FFFFFFFFFFFFFFFu : ~uint64_t{0};
    uint64_t own = max_dispatches;
    uint64_t &left = round ? reinterpret_cast<uint64_t &>(g_psx_game_round_left) : own;
    uint32_t ended = k_psx_game_run_stopped;
    if (__builtin_expect(max_dispatches == 0, 0)) {
        dispatches = 0;
        return k_psx_game_run_over;
    }
    left = max_dispatches;
    // The count is taken after the call, so that its test is the decrement's own.
    for (;;) {
        // Read before it is cleared: since the last call returned nothing ran but this loop.
        const bool again = g_psx_compiled_quiet_exit == address;
        g_psx_compiled_quiet_exit = k_no_quiet_exit;
        if (!(again ? dispatch<true, vsync>(ctx, address) : dispatch<false, vsync>(ctx, address))) {
            --left;
            ended = k_psx_game_run_declined;
            break;
        }
        address = ctx->pc;
        if (__builtin_expect((--left & k_count) == 0, 0)) {
            if (address != stop_pc)
                ended = k_psx_game_run_over;
            break;
        }
        if (__builtin_expect(address == stop_pc, 0))
            break;
    }
    dispatches = max_dispatches - (left & k_count);
    return ended;
}

// The dispatches below, made while a run loop's call rounds may be made (from inside a compiled function,
// an interrupt's handler, say): none of them is a dispatch of the loop, so no round is made inside them.
[[gnu::noinline]] uint32_t dispatch_row_off_round(CPUState *ctx, uint32_t address, const PsxGameDispatchRow *row)
{
    const int64_t left = g_psx_game_round_left;
    g_psx_game_round_left = left | INT64_MIN;
    const uint32_t ran = enter_row(ctx, address, *row);
    g_psx_compiled_quiet_exit = k_no_quiet_exit;
    g_psx_game_round_left = left;
    return ran;
}

[[gnu::noinline]] uint32_t dispatch_off_round(CPUState *ctx, uint32_t address)
{
    const int64_t left = g_psx_game_round_left;
    g_psx_game_round_left = left | INT64_MIN;
    const uint32_t ran = dispatch(ctx, address);
    g_psx_compiled_quiet_exit = k_no_quiet_exit;
    g_psx_game_round_left = left;
    return ran;
}

} // namespace

// Both leave g_psx_compiled_quiet_exit clear: a dispatch made from inside a compiled function (an
// interrupt's handler, say) must not let that function's own exit look quiet to the run below.
uint32_t psx_dispatch_game_row(CPUState *ctx, uint32_t address, const PsxGameDispatchRow *row)
{
    if (__builtin_expect(g_psx_game_round_left >= 0, 0))
        return dispatch_row_off_round(ctx, address, row);
    const uint32_t ran = enter_row(ctx, address, *row);
    g_psx_compiled_quiet_exit = k_no_quiet_exit;
    return ran;
}

uint32_t psx_dispatch_game_compiled(CPUState *ctx, uint32_t address)
{
    if (__builtin_expect(g_psx_game_round_left >= 0, 0))
        return dispatch_off_round(ctx, address);
    const uint32_t ran = dispatch(ctx, address);
    g_psx_compiled_quiet_exit = k_no_quiet_exit;
    return ran;
}

// Call rounds go where the loop could not stop inside one: toward a stop address that no row starts at
// (the round's target and return point each have one).
uint32_t psx_dispatch_game_run(CPUState *ctx, uint32_t stop_pc, uint64_t max_dispatches, uint64_t *dispatches)
{
    uint64_t n = 0;
    uint32_t ended = k_psx_game_run_stopped;
    const uint32_t address = ctx->pc;
    // A run inside another (from a handler, say) leaves the outer one's round as it found it.
    const int64_t round_left = g_psx_game_round_left;
    g_psx_game_round_left = -1;
    g_psx_compiled_quiet_exit = k_no_quiet_exit;
    if (address != stop_pc) {
        if (g_psx_vsync_query_hle_func != 0)
            ended = run_loop<true, false>(ctx, address, stop_pc, max_dispatches, n);
        else if (row_at(stop_pc) == nullptr && max_dispatches <= uint64_t(INT64_MAX))
            ended = run_loop<false, true>(ctx, address, stop_pc, max_dispatches, n);
        else
            ended = run_loop<false, false>(ctx, address, stop_pc, max_dispatches, n);
    }
    g_psx_compiled_quiet_exit = k_no_quiet_exit;
    g_psx_game_round_left = round_left;
    if (dispatches)
        *dispatches = n;
    return ended;
}
