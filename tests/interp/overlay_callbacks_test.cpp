// The runtime table handed to native modules, and the module header's view of the context as C sees it.
#include "interp/overlay_module.h"

#include "core/cpu_state.h"
#include "debug/debug_server.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "guest/psx_bios_backend.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_native.h"
#include "widescreen/ws_tags.h"

#include <gtest/gtest.h>

#include <cstddef>

extern "C" {
// These report sizes and offsets as the C side sees them. They need C linkage because C++ would
// otherwise look for mangled names.
size_t overlay_module_c_context_size(void);
size_t overlay_module_c_offset_pc(void);
size_t overlay_module_c_offset_read32(void);
size_t overlay_module_c_offset_load_stall(void);
size_t overlay_module_c_offset_pending_load_latency(void);
int overlay_module_c_slot_count(void);
}

namespace {

// Turns a function of any signature into a plain pointer so it can be compared with a table slot.
// The language leaves this cast to the implementation; POSIX systems support it, as dlsym relies
// on it.
template <typename Function> const void *address_of(Function *function)
{
    return reinterpret_cast<const void *>(function);
}

TEST(OverlayCallbacks, SlotsHoldTheRuntimeEntries)
{
    auto table = static_cast<void *const *>(overlay_loader_callbacks());
    ASSERT_EQ(static_cast<const void *>(table), static_cast<const void *>(psx_overlay_callbacks));
    EXPECT_EQ(overlay_loader_callbacks(), table) << "the table keeps its address";

    EXPECT_EQ(table[OVERLAY_SLOT_RESERVED], nullptr);
    // Most slots named here hold functions, but the last four hold addresses of runtime variables,
    // which a module reads or writes through the pointer.
    struct Case {
        int slot;
        const void *expected;
    };
    const Case k_cases[] = {
        {OVERLAY_SLOT_DISPATCH_CALL, address_of(&overlay_dispatch_call_probed)},
        {OVERLAY_SLOT_CPU_CHARGE, address_of(&overlay_cpu_charge)},
        {OVERLAY_SLOT_GTE_EXECUTE, address_of(&gte_execute)},
        {OVERLAY_SLOT_NATIVE_BAD_ENTRY, address_of(&psx_native_bad_entry)},
        {OVERLAY_SLOT_WS_SPRITE_TAG, address_of(&psx_ws_sprite_tag)},
        {OVERLAY_SLOT_GTE_WRITE_CTRL, address_of(&gte_write_ctrl)},
        {OVERLAY_SLOT_GTE_NCLIP_EXACT_SIGN, address_of(&gte_nclip_exact_sign)},
        {OVERLAY_SLOT_CALL_BAIL, &g_psx_call_bail},
        {OVERLAY_SLOT_BAIL_FIRST, &g_psx_bail_first},
        {OVERLAY_SLOT_BAIL_RESOLVED, &g_psx_bail_resolved},
        {OVERLAY_SLOT_DEBUG_LAST_STORE_PC, &g_debug_last_store_pc},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(table[c.slot], c.expected) << "slot " << c.slot;
    // The reserved slot is the only one that may be null, so a slot added without a value fails
    // here.
    for (int slot = 0; slot < OVERLAY_SLOT_COUNT; ++slot) {
        if (slot != OVERLAY_SLOT_RESERVED) {
            EXPECT_NE(table[slot], nullptr) << "slot " << slot;
        }
    }
}

TEST(OverlayCallbacks, PgxpSlotIsATableOfFiveHooks)
{
    auto table = static_cast<void *const *>(overlay_loader_callbacks());
    // This slot leads to a second table, so a hook takes two loads to reach. The inner loop makes
    // sure no hook was also placed in the main table.
    auto hooks = static_cast<void *const *>(table[OVERLAY_SLOT_PGXP_HOOKS]);
    ASSERT_NE(hooks, nullptr);
    for (int i = 0; i < OVERLAY_PGXP_HOOK_COUNT; ++i) {
        EXPECT_NE(hooks[i], nullptr) << i;
        for (int slot = 0; slot < OVERLAY_SLOT_COUNT; ++slot)
            EXPECT_NE(hooks[i], table[slot]) << "hook " << i << " is not itself a slot";
    }
    // The hooks are called as functions: the muldiv hook with the context and five words.
    CPUState ctx{};
    // The cast must match the hook's real signature, or the call is undefined. Returning normally
    // is all that is checked.
    reinterpret_cast<void (*)(CPUState *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)>(
        hooks[OVERLAY_PGXP_MULDIV])(&ctx, 0, 0, 0, 0, 0);
}

// Modules reach context fields by the header's offsets, so a field moved on one side only would
// make them use the wrong memory.
TEST(OverlayModuleHeader, CSeesTheRuntimeContextLayout)
{
    EXPECT_EQ(overlay_module_c_context_size(), sizeof(CPUState));
    EXPECT_EQ(overlay_module_c_offset_pc(), offsetof(CPUState, pc));
    EXPECT_EQ(overlay_module_c_offset_read32(), offsetof(CPUState, read32));
    EXPECT_EQ(overlay_module_c_offset_load_stall(), offsetof(CPUState, load_stall));
    EXPECT_EQ(overlay_module_c_offset_pending_load_latency(), offsetof(CPUState, pending_load_latency));
    // A fixed number, so adding or removing a slot has to be a deliberate change here too.
    EXPECT_EQ(overlay_module_c_slot_count(), 52);
}

}  // namespace
