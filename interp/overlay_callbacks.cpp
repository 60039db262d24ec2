// interp/overlay_callbacks.cpp — the runtime table handed to natively loaded modules (overlay and BIOS):
// one process-wide array whose slot order interp/overlay_module.h states for the modules' side.
#include "interp/overlay_module.h"

#include "core/cpu_state.h"
#include "core/psx_icache.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_muldiv.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_native.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_tags.h"

#include <cstddef>

// The modules' view of the context must be the runtime's, byte for byte.
#define KORVALITH_SAME_FIELD(field) \
    static_assert(offsetof(OverlayCpuState, field) == offsetof(CPUState, field), #field " moved")
// Fills the table of runtime entry points that native modules call through, and proves at compile
// time that both sides agree on the CPU context. A module works on the runtime's own CPUState
// through its OverlayCpuState view, so a listed field that sits at another offset stops the build
// here instead of making a module read the wrong data. At run time overlay_loader_callbacks writes
// function and variable addresses into one shared array and returns it. The PGXP functions sit in
// a second array, which the table reaches through a single slot.
KORVALITH_SAME_FIELD(gpr);
KORVALITH_SAME_FIELD(pc);
KORVALITH_SAME_FIELD(hi);
KORVALITH_SAME_FIELD(lo);
KORVALITH_SAME_FIELD(cop0);
KORVALITH_SAME_FIELD(gte_data);
KORVALITH_SAME_FIELD(gte_ctrl);
KORVALITH_SAME_FIELD(read32);
KORVALITH_SAME_FIELD(write32);
KORVALITH_SAME_FIELD(read16);
KORVALITH_SAME_FIELD(write16);
KORVALITH_SAME_FIELD(read8);
KORVALITH_SAME_FIELD(write8);
KORVALITH_SAME_FIELD(muldiv_ready_cycle);
KORVALITH_SAME_FIELD(gte_ready_cycle);
KORVALITH_SAME_FIELD(load_stall);
KORVALITH_SAME_FIELD(stall_reg);
KORVALITH_SAME_FIELD(prev_load_reg);
KORVALITH_SAME_FIELD(pending_load_reg);
KORVALITH_SAME_FIELD(pending_load_latency);
#undef KORVALITH_SAME_FIELD
// The offset checks cover just the fields they name; the size check also catches a field added
// behind them on one side only. A change to either structure has to be made in both.
static_assert(sizeof(OverlayCpuState) == sizeof(CPUState), "the context grew");

// Static storage starts as null pointers, so a slot that overlay_loader_callbacks does not assign
// stays null. A new slot number therefore needs its own line there.
void *psx_overlay_callbacks[OVERLAY_SLOT_COUNT];

namespace {

// Must outlive the call that fills it, since the table hands modules the address of this array and
// not a copy.
void *pgxp_hooks[OVERLAY_PGXP_HOOK_COUNT];

// Drops the function's type so that functions and variables fit in one array. The type is lost to
// the compiler from here on: a changed signature still builds here, and the modules' side has to
// be changed along with it.
template <typename Function> void *slot(Function *function) { return reinterpret_cast<void *>(function); }

}  // namespace

// Writes the same addresses on each call and returns the same array, so calling it again changes
// nothing for a module that already holds the pointer. Until the first call the slots are null.
const void *overlay_loader_callbacks(void)
{
    pgxp_hooks[OVERLAY_PGXP_LOAD] = slot(&psx_pgxp_load);
    pgxp_hooks[OVERLAY_PGXP_STORE] = slot(&psx_pgxp_store);
    pgxp_hooks[OVERLAY_PGXP_ALU] = slot(&psx_pgxp_alu);
    pgxp_hooks[OVERLAY_PGXP_MULDIV] = slot(&psx_pgxp_muldiv);
    pgxp_hooks[OVERLAY_PGXP_COP2] = slot(&psx_pgxp_cop2);

    void **table = psx_overlay_callbacks;
    table[OVERLAY_SLOT_DISPATCH_CALL] = slot(&overlay_dispatch_call_probed);
    table[OVERLAY_SLOT_CHECK_INTERRUPTS] = slot(&overlay_ci_wrapper);
    table[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = slot(&overlay_ci_at_wrapper);
    table[OVERLAY_SLOT_CPU_CHARGE] = slot(&overlay_cpu_charge);
    table[OVERLAY_SLOT_GTE_EXECUTE] = slot(&gte_execute);
    table[OVERLAY_SLOT_SYSCALL] = slot(&psx_syscall);
    table[OVERLAY_SLOT_UNKNOWN_DISPATCH] = slot(&psx_unknown_dispatch);
    // Kept as an empty position: removing it from the numbering would shift the slots behind it
    // for modules built against the old order.
    table[OVERLAY_SLOT_RESERVED] = nullptr;
    table[OVERLAY_SLOT_RESTORE_STATE_ESCAPE] = slot(&psx_restore_state_escape);
    // This slot and the next two hold addresses of variables, not functions, so a module reads and
    // writes the runtime's own bail state directly. Calling through them would jump into data.
    table[OVERLAY_SLOT_CALL_BAIL] = &g_psx_call_bail;
    table[OVERLAY_SLOT_BAIL_FIRST] = &g_psx_bail_first;
    table[OVERLAY_SLOT_BAIL_RESOLVED] = &g_psx_bail_resolved;
    table[OVERLAY_SLOT_WS_BACKDROP_X] = slot(&psx_ws_backdrop_x);
    table[OVERLAY_SLOT_WS_X_MARGIN] = slot(&psx_ws_x_margin);
    table[OVERLAY_SLOT_WS_SPRITE_TAG] = slot(&psx_ws_sprite_tag);
    table[OVERLAY_SLOT_WS_BACKDROP_VALUE] = slot(&psx_ws_backdrop_value);
    table[OVERLAY_SLOT_NATIVE_BAD_ENTRY] = slot(&psx_native_bad_entry);
    table[OVERLAY_SLOT_LOAD_WORD] = slot(&psx_cyc_load_word_slow);
    table[OVERLAY_SLOT_LOAD_HALF] = slot(&psx_cyc_load_half_slow);
    table[OVERLAY_SLOT_LOAD_BYTE] = slot(&psx_cyc_load_byte);
    table[OVERLAY_SLOT_LWC2_READ] = slot(&psx_cyc_lwc2_read);
    table[OVERLAY_SLOT_ICACHE_FETCH] = slot(&psx_icache_fetch_fn);
    table[OVERLAY_SLOT_MULDIV_SET] = slot(&psx_muldiv_set);
    table[OVERLAY_SLOT_MULDIV_STALL] = slot(&psx_muldiv_stall);
    table[OVERLAY_SLOT_MULT_LATENCY_S] = slot(&psx_mult_latency_s);
    table[OVERLAY_SLOT_MULT_LATENCY_U] = slot(&psx_mult_latency_u);
    table[OVERLAY_SLOT_GTE_STALL] = slot(&psx_gte_stall);
    table[OVERLAY_SLOT_GTE_READ_TIMING] = slot(&psx_gte_read);
    table[OVERLAY_SLOT_SLICE_BLOCK] = slot(&psx_slice_block_impl);
    table[OVERLAY_SLOT_GTE_READ_DATA] = slot(&gte_read_data);
    table[OVERLAY_SLOT_GTE_READ_CTRL] = slot(&gte_read_ctrl);
    table[OVERLAY_SLOT_GTE_WRITE_DATA] = slot(&gte_write_data);
    table[OVERLAY_SLOT_GTE_WRITE_CTRL] = slot(&gte_write_ctrl);
    table[OVERLAY_SLOT_RFE_MARK_ESCAPE] = slot(&psx_rfe_mark_escape);
    table[OVERLAY_SLOT_WS_PLAYER_X_BOUND] = slot(&psx_ws_player_x_bound);
    table[OVERLAY_SLOT_GTE_PRECISION_STORE_WORD] = slot(&gte_precision_store_word);
    table[OVERLAY_SLOT_WS_DEPTH_BOUND] = slot(&psx_ws_depth_bound);
    table[OVERLAY_SLOT_WS_PLANE_NX] = slot(&psx_ws_plane_nx);
    table[OVERLAY_SLOT_WS_XCLIP_BOUND] = slot(&psx_ws_xclip_bound);
    table[OVERLAY_SLOT_WS_CULL_KEEP] = slot(&psx_ws_cull_keep_site);
    table[OVERLAY_SLOT_WS_ASPECT_CONE] = slot(&psx_ws_aspect_cone_site);
    table[OVERLAY_SLOT_WS_ANGLE_WIDEN] = slot(&psx_ws_angle_site);
    table[OVERLAY_SLOT_GAME_TEXT_NATIVE_OK] = slot(&psx_game_text_native_ok);
    // One level deeper than the other slots: the value is the address of the hook array, which is
    // then indexed with the OVERLAY_PGXP_ numbers.
    table[OVERLAY_SLOT_PGXP_HOOKS] = pgxp_hooks;
    table[OVERLAY_SLOT_WS_SCREEN_X_BOUND] = slot(&psx_ws_screen_x_bound);
    table[OVERLAY_SLOT_MOD_FUNCTION_ENTRY] = slot(&psx_mod_function_entry);
    // Also a variable's address, which lets a module store to it without a call.
    table[OVERLAY_SLOT_DEBUG_LAST_STORE_PC] = &g_debug_last_store_pc;
    table[OVERLAY_SLOT_WS_MASKED_REJECT] = slot(&psx_ws_masked_reject_site);
    table[OVERLAY_SLOT_WS_NCLIP_BRANCH] = slot(&psx_ws_nclip_branch);
    table[OVERLAY_SLOT_WS_CULL_SCALE] = slot(&psx_ws_cull_scale_site);
    table[OVERLAY_SLOT_GTE_NCLIP_EXACT_SIGN] = slot(&gte_nclip_exact_sign);
    table[OVERLAY_SLOT_MOD_INSTRUCTION] = slot(&psx_mod_instruction);
    return table;
}
