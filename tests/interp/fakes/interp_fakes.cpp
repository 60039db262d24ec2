#include "tests/interp/fakes/interp_fakes.h"

#include <cstring>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "disc/cdrom.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "interp/draw_distance.h"
#include "interp/fntrace.h"
#include "interp/fntrace_observers.h"
#include "interp/interp_diag.h"
#include "interp/interp_ws.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_loader.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "state/boot_state.h"
#include "tests/core/fakes/neighbours.h"
#include "widescreen/widescreen.h"
#include "xlate/text_xlate.h"

InterpFakes g_ifake;

// The small game image of the interpreter tests; absent where a real generated image is linked.
void fake_game_reset(void) __attribute__((weak));

// ---- mods, translation, boot state, drive, debug ----
int g_psx_mod_function_entry_hooks;
int g_psx_mod_instruction_hooks;
void psx_mod_instruction(CPUState *ctx, uint32_t pc, uint32_t word)
{
    g_ifake.mod_instructions.emplace_back(pc, word);
    if (g_ifake.mod_instruction)
        g_ifake.mod_instruction(ctx, pc, word);
}
int g_mod_runtime_dispatch_observed = 1;
int g_text_xlate_dispatch_observed = 1;
void mod_runtime_on_dispatch(uint32_t target) { g_ifake.mod_dispatches.push_back(target); }
int psx_mod_function_entry(CPUState *ctx, uint32_t address)
{
    g_ifake.calls.push_back("mod");
    return g_ifake.mod_function_entry ? g_ifake.mod_function_entry(ctx, address) : 0;
}
void text_xlate_on_dispatch(CPUState *, uint32_t target) { g_ifake.xlate_dispatches.push_back(target); }
void boot_state_trigger_capture(CPUState *) { ++g_ifake.boot_state_captures; }
#ifndef KORVALITH_FAKES_REAL_CDROM
void cdrom_notify_game_started(void) { ++g_ifake.cdrom_game_started; }
#endif
void debug_server_wait_if_paused(void) {}

// ---- overlay loader ----
int overlay_loader_dispatch(CPUState *ctx, uint32_t address)
{
    g_ifake.calls.push_back("overlay");
    return g_ifake.overlay_dispatch ? g_ifake.overlay_dispatch(ctx, address) : 0;
}
int overlay_loader_call_native(CPUState *ctx, uint32_t address)
{
    return g_ifake.overlay_call_native ? g_ifake.overlay_call_native(ctx, address) : 0;
}
int overlay_loader_is_candidate(uint32_t address) { return g_ifake.overlay_candidate ? g_ifake.overlay_candidate(address) : 0; }
uint32_t psx_overlay_resident_crc_at(uint32_t, uint8_t *out)
{
    if (out)
        *out = 0;
    return 0;
}
int overlay_fp_enabled(void) { return g_ifake.overlay_fp; }
void overlay_regs_snap(OverlayRegSnapshot *snapshot, const CPUState *ctx)
{
    memcpy(snapshot->gpr, ctx->gpr, sizeof snapshot->gpr);
    snapshot->hi = ctx->hi;
    snapshot->lo = ctx->lo;
}
void overlay_fp_log(uint32_t address, const OverlayRegSnapshot *, const CPUState *, int native)
{
    g_ifake.fp_logs.emplace_back(address, native);
}

// ---- GTE and precision tracking: a register file, no geometry ----
uint32_t gte_read_data(const CPUState *cpu, uint32_t reg) { return reg < 32 ? cpu->gte_data[reg] : 0; }
uint32_t gte_read_ctrl(const CPUState *cpu, uint32_t reg) { return reg < 32 ? cpu->gte_ctrl[reg] : 0; }
void gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value)
{
    if (reg < 32)
        cpu->gte_data[reg] = value;
}
void gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value)
{
    if (reg < 32)
        cpu->gte_ctrl[reg] = value;
}
void gte_execute(CPUState *, uint32_t command) { g_ifake.gte_commands.push_back(command); }
void gte_precision_store_word(uint32_t, uint32_t) {}
void pgxp_hook_load(uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_store(uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_alu(uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_muldiv(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_hook_cop2(uint32_t, uint32_t, uint32_t) {}
void pgxp_copy_register(uint32_t, uint32_t, uint32_t) {}
void pgxp_bitwise_precise(uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_bitwise_register(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_bitwise_immediate(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
void pgxp_store_ram_word(uint32_t, uint32_t, uint32_t) {}
uint32_t g_pgxp_gen = 1;
PGXPValue g_pgxp_gpr[34];
PGXPScalar g_pgxp_gpr_s[34];
PGXPValue *g_pgxp_ram = nullptr;
int g_pgxp_plain = 1;
PGXPValue g_pgxp_gte[32];
PGXPScalar g_pgxp_gte_s[32];
PGXPStoreRecord *g_pgxp_store_ring = nullptr;
uint64_t g_pgxp_store_seq = 0;

// ---- widescreen: every site list empty; value hooks follow the margin ----
int32_t ws_mode;
int32_t g_ws_bd_from_interp;
uint32_t g_ws_backdrop_lo;
uint32_t g_ws_backdrop_hi;
int32_t psx_ws_x_margin(void) { return g_ifake.ws_margin; }
int32_t psx_ws_activation_margin(void) { return g_ifake.ws_margin; }
int32_t psx_ws_is_cull_bias_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_bias_lower_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_range_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_slti_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_slti_lower_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_negsub_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_vxrange_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_bltz_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_bgez_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_branch_keep_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_depth_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_plane_nx_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_xclip_load_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_clip_edge_x_load_site(uint32_t) { return 0; }
int32_t psx_ws_clip_edge_width(void) { return 320; }
int32_t psx_ws_is_signed_x_bound_site(uint32_t, uint32_t) { return 0; }
int32_t psx_ws_is_local_viewport_width_site(uint32_t) { return 0; }
int32_t psx_ws_is_backdrop_site(uint32_t) { return 0; }
int32_t psx_ws_is_cull_w_imm(int32_t immediate) { return immediate == 320 || immediate == 321; }
int32_t psx_ws_angle_site(uint32_t, uint32_t, uint32_t *) { return 0; }
int32_t psx_ws_aspect_cone_site(const CPUState *, uint32_t, uint32_t, uint32_t, uint32_t *) { return 0; }
int32_t psx_ws_cull_keep_site(uint32_t, uint32_t, uint32_t, uint32_t *) { return 0; }
int32_t psx_ws_cull_scale_site(uint32_t, uint32_t, int32_t, int32_t, uint32_t *) { return 0; }
int32_t psx_ws_masked_reject_site(uint32_t, uint32_t, uint32_t, int32_t taken) { return taken; }
int32_t psx_ws_nclip_branch(uint32_t, uint32_t, uint32_t, int32_t taken) { return taken; }
int32_t psx_ws_screen_x_bound(int32_t edge) { return edge; }
int32_t psx_ws_player_x_bound(int32_t x) { return x; }
int32_t psx_ws_depth_bound(int32_t bound) { return bound; }
int32_t psx_ws_cull_slti(int32_t value, int32_t imm) { return value < imm + g_ifake.ws_margin; }
int32_t psx_ws_cull_slti_lower(int32_t value, int32_t imm) { return value < int32_t(int16_t(imm)); }
int32_t psx_ws_cull_sltiu(int32_t value, int32_t imm)
{
    return uint32_t(int32_t(int16_t(value)) + g_ifake.ws_margin) < uint32_t(imm + 2 * g_ifake.ws_margin);
}
int32_t psx_ws_cull_vxrange(int32_t value, int32_t imm) { return uint32_t(uint16_t(value)) < uint32_t(int16_t(imm)); }
int32_t psx_ws_cull_bltz(int32_t value) { return value < -g_ifake.ws_margin; }
int32_t psx_ws_cull_bgez(int32_t value) { return value >= 0; }
int32_t psx_ws_clip_edge_x(int32_t x, int32_t) { return x; }
int32_t psx_ws_local_viewport_width(int32_t width) { return width; }
int32_t psx_ws_plane_nx(int32_t nx) { return nx; }
int32_t psx_ws_xclip_bound(int32_t bound) { return bound; }
int32_t psx_ws_backdrop_x(int32_t x) { return x; }
int32_t psx_ws_auto_cull_on(void) { return g_ifake.ws_auto_cull; }
int32_t psx_ws_func_has_screen_cull(const uint32_t *, int32_t) { return 1; }
int32_t psx_ws_cull_bltz_at(const uint32_t *, int32_t, int32_t) { return 1; }
int32_t psx_ws_backdrop_preload(void) { return g_ifake.ws_backdrop_preload; }
int32_t psx_ws_backdrop_value(int32_t value, int32_t is_right, int32_t span)
{
    g_ws_bd_from_interp = 0;
    return is_right ? value + span : value - span;
}
void psx_ws_backdrop_ring_note(uint32_t pc, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, uint32_t,
                               uint32_t)
{
    g_ifake.ws_backdrop_notes.push_back(pc);
}

// ---- the dispatcher backend ----
namespace {

bool in_scratchpad(uint32_t sp) { return (sp & 0x1FFFFFFFu) >= 0x1F800000u && (sp & 0x1FFFFFFFu) < 0x1F800400u; }

void dispatch_impl(CPUState *ctx, uint32_t address, uint32_t ret)
{
    const int32_t depth0 = g_psx_dispatch_depth++;
    const uint32_t sp0 = ctx->gpr[29];
    auto finish = [&] {
        --g_psx_dispatch_depth;
        ctx->pc = 0;
        if (depth0 == 0) {
            psx_check_interrupts_at(ctx, ret);
            if (ctx->pc == ret)
                ctx->pc = 0;
        }
    };
    for (;;) {
        fntrace_record(ctx, address);
        g_ifake.dispatched.push_back(address);
        ctx->pc = 0;
        if (!(g_ifake.routine && g_ifake.routine(ctx, address)) && !dirty_ram_dispatch(ctx, address, ret))
            psx_unknown_dispatch(ctx, address, address & 0x1FFFFFFFu);
        psx_rfe_escape_check(ctx);
        if (g_psx_call_bail) {
            if (ret && ctx->pc == ret && ctx->gpr[29] == sp0) {
                ++g_psx_bail_resolved;
                g_psx_call_bail = 0;
                finish();
                return;
            }
            if (depth0 != 0) {
                --g_psx_dispatch_depth;
                return;
            }
            ++g_psx_bail_flattened;
            g_psx_call_bail = 0;
            address = ctx->pc;
            continue;
        }
        if (ctx->pc != 0) {
            if (ret && ctx->pc == ret &&
                (ctx->gpr[29] == sp0 || ((in_scratchpad(sp0) != in_scratchpad(ctx->gpr[29])) && ctx->gpr[31] == ret))) {
                finish();
                return;
            }
            address = ctx->pc;
            continue;
        }
        if (!ret) {
            --g_psx_dispatch_depth;
            if (depth0 == 0)
                psx_check_interrupts(ctx);
            return;
        }
        if (ctx->gpr[29] == sp0 && ctx->gpr[31] == ret) {
            finish();
            return;
        }
        ++g_psx_bail_first;
        g_psx_call_bail = 1;
        ctx->pc = ctx->gpr[31];
        if (depth0 == 0) {
            ++g_psx_bail_flattened;
            g_psx_call_bail = 0;
            address = ctx->pc;
            continue;
        }
        --g_psx_dispatch_depth;
        return;
    }
}

void backend_dispatch(CPUState *ctx, uint32_t address) { dispatch_impl(ctx, address, 0); }
void backend_dispatch_call(CPUState *ctx, uint32_t address, uint32_t ret) { dispatch_impl(ctx, address, ret); }

const struct psx_bios_image k_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x11111111, 0, "0", "TEST", 1};
const psx_bios_backend k_backend = {&k_image, backend_dispatch, backend_dispatch_call, nullptr, 0, nullptr, 0};

}  // namespace

void interp_test_activate_backend(void) { psx_bios_activate(&k_backend); }

void interp_test_reset(CPUState *ctx)
{
    fake_reset();
    test_boot(ctx);
    g_ifake = InterpFakes{};
    ws_mode = 0;
    g_psx_mod_function_entry_hooks = 0;
    g_psx_mod_instruction_hooks = 0;
    g_mod_runtime_dispatch_observed = 1;
    g_text_xlate_dispatch_observed = 1;
    g_pgxp_active = 0;
    g_psx_icache_active = 0;
    g_psx_precise_slice = 0;
    g_precise_mode = 0;
    dirty_ram_reset_for_tests();
    dirty_ram_drop_text_image();  // as before any image registered its text
    fntrace_reset_for_tests();
    interp_diag_reset_for_tests();
    ls_reset_for_tests();
    psx_precise_slice_reset_for_tests();
    interp_ws_reset_caches();
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    psx_mod_set_draw_distance_clamp(0);
    if (fake_game_reset)
        fake_game_reset();
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    interp_test_activate_backend();
    ctx->cop0[PSX_COP0_SR] = 0;
    ctx->gpr[29] = 0x801FFF00u;
}

void interp_test_poke_words(uint32_t address, const std::vector<uint32_t> &words)
{
    for (size_t i = 0; i < words.size(); ++i)
        test_poke(address + 4 * uint32_t(i), words[i]);
}

void InterpTest::SetUp() { interp_test_reset(&ctx); }
