#include "guest/psx_game_dispatch.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "guest/psx_game_image.h"

const PsxGameDispatchRow *psx_game_dispatch_row(uint32_t address)
{
    if (address & 3)
        return nullptr;
    const uint32_t offset = (address & 0x1FFFFFFFu) - k_psx_game_dispatch_index_base;
    if (offset / 4 >= k_psx_game_dispatch_index_count)
        return nullptr;
    const uint32_t slot = k_psx_game_dispatch_index[offset / 4];
    if (slot == 0)
        return nullptr;
    const PsxGameDispatchRow *row = &k_psx_game_dispatch[slot - 1];
    // Segment bits count: a KUSEG or KSEG1 alias of a KSEG0 entry is not that entry.
    return row->address == address ? row : nullptr;
}

int psx_game_address_in_text(uint32_t address)
{
    const uint32_t phys = address & 0x1FFFFFFFu;
    return phys >= k_psx_game_text_lo && phys < k_psx_game_text_hi;
}

int psx_game_is_function_entry(uint32_t address) { return psx_game_dispatch_row(address) != nullptr; }

int psx_game_text_native_ok(uint32_t address)
{
    const PsxGameDispatchRow *row = psx_game_dispatch_row(address);
    return row && row->range_count &&
           dirty_ram_text_native_ok_ranges_from(&k_psx_game_code_ranges[row->range_index], row->range_count, 0);
}

int psx_game_text_native_ok_full(uint32_t address)
{
    const PsxGameDispatchRow *row = psx_game_dispatch_row(address);
    return row && row->range_count &&
           dirty_ram_text_native_ok_ranges(&k_psx_game_code_ranges[row->range_index], row->range_count);
}

uint32_t psx_dispatch_game_compiled(CPUState *ctx, uint32_t address)
{
    const PsxGameDispatchRow *row = psx_game_dispatch_row(address);
    if (!row || row->range_count == 0 ||
        !dirty_ram_text_native_ok_ranges_from(&k_psx_game_code_ranges[row->range_index], row->range_count, 0))
        return 0;
    psx_check_interrupts_dispatch_entry(ctx, address);
    ctx->pc = row->resume;
    if (psx_vsync_query_hle_try(ctx, address) != 0)
        return 1;
    row->function(ctx);
    return 1;
}
