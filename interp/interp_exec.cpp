// interp/interp_exec.cpp — the instruction executor: prologue (delayed load, hooks, bitmaps, cache and
// cycle step), the instruction itself, and the epilogue that turns kernel loads into delayed loads.
#include "interp/interp.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "guest/mips_decoder.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_compiled_store.h"
#include "guest/psx_game_dispatch.h"
#include "interp/data_shards.h"
#include "interp/dirty_ram.h"
#include "interp/draw_distance.h"
#include "interp/interp_diag.h"
#include "interp/interp_ws.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_loader.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"

int g_interp_plain_path = 1;
int g_unsupported_seen;
uint32_t g_unsupported_pc;
uint32_t g_unsupported_insn;
const char *g_unsupported_reason;
uint64_t g_dirty_ram_aborts;
int32_t g_nl_exit_code;

namespace {

DirtyRamLoadDelay s_ld;  // rt, value, age, armed

constexpr const char *k_reason_primary = "primary opcode";
constexpr const char *k_reason_regimm = "REGIMM rt";
constexpr const char *k_reason_cop0 = "COP0 op";
constexpr const char *k_reason_cop2 = "COP2 op";
constexpr const char *k_reason_delay = "control-transfer in delay slot";

inline void set_reg(CPUState *ctx, uint32_t r, uint32_t v)
{
    ctx->gpr[r] = v;
    ctx->gpr[0] = 0;
}

inline void ld_commit(uint32_t *regs)
{
    if (s_ld.rt != 0)
        regs[s_ld.rt] = s_ld.value;
    regs[0] = 0;
    s_ld = DirtyRamLoadDelay{};
}

int unsupported(uint32_t pc, uint32_t word, const char *reason)
{
    g_unsupported_seen = 1;
    g_unsupported_pc = pc;
    g_unsupported_insn = word;
    g_unsupported_reason = reason;
    ++g_dirty_ram_aborts;
    return 1;
}

// Address error: the guest's own exception vector, with the mode stack pushed.
int address_error(CPUState *ctx, uint32_t pc, uint32_t bad, uint32_t code)
{
    psx_raise_address_error(ctx, pc, bad, code);
    return 1;
}

// Set by the exception paths of one instruction, so that a branch does not overwrite the vector its delay
// slot entered.
bool s_slot_exception;

inline bool in_ram_window(uint32_t address) { return (address & 0x1F800000u) == 0; }

// A software interrupt is due after a write to SR or Cause.
inline bool software_interrupt_due(const CPUState *ctx)
{
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    return (ctx->cop0[PSX_COP0_CAUSE] & sr & 0x300u) != 0 && (sr & 1u) != 0;
}

inline bool is_control_transfer(uint32_t word)
{
    const uint32_t op = word >> 26;
    if (op >= 1 && op <= 7)
        return true;
    return op == 0 && ((word & 63) == 8 || (word & 63) == 9);
}

// An aligned halfword load, zero-extended.
__attribute__((always_inline)) inline uint32_t load_half(CPUState *ctx, uint32_t address, uint32_t rt,
                                                         uint32_t reads)
{
    if (g_ls_mode || g_ds_recording || !in_ram_window(address))
        return psx_cyc_load_half_slow(ctx, address, rt, reads) & 0xFFFFu;
    int32_t delay = g_psx_load_delay;
    if (delay < 0)
        delay = psx_load_delay_enabled();
    if (delay)
        psx_cyc_load_timing(ctx, rt, reads);
    return psx_cyc_ram_half(address);
}

uint32_t load_value(CPUState *ctx, const MipsInsn &in, uint32_t address, bool *error)
{
    const uint32_t rt = in.rt(), reads = mips_bit(in.rs());
    switch (in.op) {
    case MipsOp::Lb: return uint32_t(int32_t(int8_t(psx_cyc_load_byte(ctx, address, rt, reads))));
    case MipsOp::Lbu: return psx_cyc_load_byte(ctx, address, rt, reads) & 0xFFu;
    case MipsOp::Lh: case MipsOp::Lhu: {
        if (address & 1) {
            *error = true;
            return 0;
        }
        const uint32_t half = load_half(ctx, address, rt, reads);
        return in.op == MipsOp::Lh ? uint32_t(int32_t(int16_t(half))) : half;
    }
    case MipsOp::Lw:
        if (address & 3) {
            *error = true;
            return 0;
        }
        return psx_cyc_load_word(ctx, address, rt, reads);
    case MipsOp::Lwl: return psx_lwl_merge(address, psx_cyc_load_word(ctx, address & ~3u, rt, reads), ctx->gpr[rt]);
    case MipsOp::Lwr: return psx_lwr_merge(address, psx_cyc_load_word(ctx, address & ~3u, rt, reads), ctx->gpr[rt]);
    default: return 0;
    }
}

// Widescreen variants of the loaded value (LH, LHU, LW).
uint32_t ws_load(uint32_t pc, MipsOp op, uint32_t value)
{
    if (op == MipsOp::Lw) {
        if (psx_ws_is_local_viewport_width_site(pc))
            return uint32_t(psx_ws_local_viewport_width(int32_t(value)));
        if (psx_ws_is_cull_plane_nx_site(pc))
            return uint32_t(psx_ws_plane_nx(int32_t(value)));
        if (psx_ws_is_cull_xclip_load_site(pc))
            return uint32_t(psx_ws_xclip_bound(int32_t(value)));
    }
    if (psx_ws_is_cull_clip_edge_x_load_site(pc))
        return uint32_t(psx_ws_clip_edge_x(int32_t(value), psx_ws_clip_edge_width()));
    return value;
}

void store(CPUState *ctx, uint32_t pc, const MipsInsn &in, uint32_t address, uint32_t value)
{
    g_debug_last_store_pc = pc;
    switch (in.op) {
    case MipsOp::Sb: ctx->write8(address, value & 0xFFu); break;
    case MipsOp::Sh: {
        uint32_t half = value & 0xFFFFu;
        if (ws_mode && psx_ws_is_backdrop_site(pc))
            half = uint32_t(psx_ws_backdrop_x(int32_t(int16_t(half)))) & 0xFFFFu;
        ctx->write16(address, half);
        break;
    }
    case MipsOp::Sw: ctx->write32(address, value); break;
    case MipsOp::Swl: {
        const uint32_t old = ctx->read32(address & ~3u);
        const uint32_t shift = (address & 3) * 8;
        ctx->write32(address & ~3u, (old & (0xFFFFFF00u << shift)) | (value >> (24 - shift)));
        break;
    }
    case MipsOp::Swr: {
        const uint32_t old = ctx->read32(address & ~3u);
        const uint32_t shift = (address & 3) * 8;
        ctx->write32(address & ~3u, (old & (0x00FFFFFFu >> (24 - shift))) | (value << shift));
        break;
    }
    default: break;
    }
    psx_pgxp_store(ctx, in.word, address, value);
}

// Branch conditions with the widescreen hooks.
__attribute__((always_inline)) inline bool plain_branch(const MipsInsn &in, uint32_t s, uint32_t t)
{
    switch (in.op) {
    case MipsOp::Beq: return s == t;
    case MipsOp::Bne: return s != t;
    case MipsOp::Blez: return int32_t(s) <= 0;
    case MipsOp::Bgtz: return int32_t(s) > 0;
    case MipsOp::Bltz: case MipsOp::Bltzal: return int32_t(s) < 0;
    default: return int32_t(s) >= 0;
    }
}

bool branch_taken(CPUState *ctx, uint32_t pc, const MipsInsn &in)
{
    const uint32_t s = ctx->gpr[in.rs()], t = ctx->gpr[in.rt()];
    if (!ws_mode)
        return plain_branch(in, s, t);
    const int32_t margin_positive = psx_ws_x_margin() > 0;
    switch (in.op) {
    case MipsOp::Beq: {
        bool taken = s == t;
        if (taken && margin_positive && psx_ws_is_cull_branch_keep_site(pc))
            taken = false;
        return taken;
    }
    case MipsOp::Bne: {
        bool taken = s != t;
        if (taken && margin_positive && psx_ws_is_cull_branch_keep_site(pc))
            taken = false;
        return psx_ws_masked_reject_site(pc, in.word, s, taken) != 0;
    }
    default: break;
    }
    bool cond;
    switch (in.op) {
    case MipsOp::Blez: cond = int32_t(s) <= 0; break;
    case MipsOp::Bgtz: cond = int32_t(s) > 0; break;
    case MipsOp::Bltz: case MipsOp::Bltzal:
        if (in.op == MipsOp::Bltz && (psx_ws_is_cull_bltz_site(pc) || (psx_ws_auto_cull_on() && interp_ws_auto_bltz_site(pc))))
            cond = psx_ws_cull_bltz(int32_t(s)) != 0;
        else
            cond = int32_t(s) < 0;
        break;
    default:  // BGEZ, BGEZAL
        if (in.op == MipsOp::Bgez && psx_ws_is_cull_bgez_site(pc))
            cond = psx_ws_cull_bgez(int32_t(s)) != 0;
        else
            cond = int32_t(s) >= 0;
        break;
    }
    if (cond && margin_positive && psx_ws_is_cull_branch_keep_site(pc))
        cond = false;
    return psx_ws_nclip_branch(pc, in.word, s, cond) != 0;
}

uint32_t plain_alu_imm(const MipsInsn &in, uint32_t a)
{
    const uint32_t simm = in.simm(), zimm = in.imm();
    switch (in.op) {
    case MipsOp::Addi: case MipsOp::Addiu: return a + simm;
    case MipsOp::Slti: return int32_t(a) < int32_t(simm);
    case MipsOp::Sltiu: return a < simm;
    case MipsOp::Andi: return a & zimm;
    case MipsOp::Ori: return a | zimm;
    case MipsOp::Xori: return a ^ zimm;
    default: return zimm << 16;
    }
}

uint32_t alu_imm(CPUState *ctx, uint32_t pc, const MipsInsn &in, uint32_t a)
{
    if (!ws_mode)
        return plain_alu_imm(in, a);
    const uint32_t simm = in.simm(), zimm = in.imm();
    const uint32_t word = in.word;
    switch (in.op) {
    case MipsOp::Addi: case MipsOp::Addiu: {
        uint32_t v;
        if (psx_ws_angle_site(pc, word, &v))
            return v;
        if (in.op == MipsOp::Addiu && in.rs() == 0 && in.rt() != 0 && psx_ws_is_signed_x_bound_site(pc, word))
            return uint32_t(psx_ws_screen_x_bound(int32_t(simm)));
        v = a + simm;
        if (psx_ws_is_cull_bias_lower_site(pc))
            v -= uint32_t(psx_ws_activation_margin());
        else if (psx_ws_is_cull_bias_site(pc))
            v += uint32_t(psx_ws_activation_margin());
        return v;
    }
    case MipsOp::Slti: {
        const uint32_t plain = int32_t(a) < int32_t(simm);
        uint32_t v;
        if (psx_ws_aspect_cone_site(ctx, pc, word, plain, &v))
            return v;
        if (psx_ws_cull_keep_site(pc, word, plain, &v))
            return v;
        if (psx_ws_is_cull_depth_site(pc))
            return int32_t(a) < psx_ws_depth_bound(int32_t(simm));
        if (psx_ws_is_cull_slti_lower_site(pc))
            return psx_ws_cull_slti_lower(int32_t(a), int32_t(zimm)) != 0;
        if (psx_ws_is_cull_slti_site(pc))
            return psx_ws_cull_slti(int32_t(a), int32_t(zimm)) != 0;
        if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(int32_t(zimm)) && interp_ws_auto_cull_site(pc))
            return psx_ws_cull_slti(int32_t(a), int32_t(zimm)) != 0;
        return plain;
    }
    case MipsOp::Sltiu: {
        const uint32_t plain = a < simm;
        uint32_t v;
        if (psx_ws_cull_keep_site(pc, word, plain, &v))
            return v;
        if (psx_ws_is_cull_depth_site(pc))
            return a < uint32_t(psx_ws_depth_bound(int32_t(simm)));
        if (psx_ws_is_cull_vxrange_site(pc))
            return psx_ws_cull_vxrange(int32_t(a), int32_t(zimm)) != 0;
        if (psx_ws_is_cull_range_site(pc))
            return a < simm + 2u * uint32_t(psx_ws_activation_margin());
        if (psx_ws_auto_cull_on() && psx_ws_is_cull_w_imm(int32_t(zimm)) && interp_ws_auto_cull_site(pc))
            return psx_ws_cull_sltiu(int32_t(a), int32_t(zimm)) != 0;
        return plain;
    }
    case MipsOp::Andi: return a & zimm;
    case MipsOp::Ori:
        if (in.rs() == 0 && in.rt() != 0 && psx_ws_is_signed_x_bound_site(pc, word))
            return uint32_t(psx_ws_screen_x_bound(int32_t(zimm)));
        return a | zimm;
    case MipsOp::Xori: return a ^ zimm;
    default:  // LUI
        if (psx_ws_is_signed_x_bound_site(pc, word))
            return uint32_t(psx_ws_player_x_bound(int32_t(zimm << 16)));
        return zimm << 16;
    }
}

uint32_t alu_reg(CPUState *ctx, uint32_t pc, const MipsInsn &in, uint32_t a, uint32_t b)
{
    const bool ws = ws_mode != 0;
    switch (in.op) {
    case MipsOp::Sllv: return b << (a & 31);
    case MipsOp::Srlv: return b >> (a & 31);
    case MipsOp::Srav: return uint32_t(int32_t(b) >> (a & 31));
    case MipsOp::Add: case MipsOp::Addu: return a + b;
    case MipsOp::Sub: case MipsOp::Subu:
        if (ws && in.rs() == 0 && psx_ws_is_cull_negsub_site(pc))
            return uint32_t(-(psx_ws_x_margin() + int32_t(b)));
        return a - b;
    case MipsOp::And: return a & b;
    case MipsOp::Or: return a | b;
    case MipsOp::Xor: return a ^ b;
    case MipsOp::Nor: return ~(a | b);
    case MipsOp::Slt: {
        const uint32_t plain = int32_t(a) < int32_t(b);
        if (!ws)
            return plain;
        uint32_t v;
        if (psx_ws_cull_scale_site(pc, in.word, int32_t(a), int32_t(b), &v))
            return v;
        if (psx_ws_aspect_cone_site(ctx, pc, in.word, plain, &v))
            return v;
        v = plain;
        psx_ws_cull_keep_site(pc, in.word, plain, &v);
        return v;
    }
    default: {  // SLTU
        const uint32_t plain = a < b;
        if (!ws)
            return plain;
        uint32_t v;
        if (psx_ws_cull_scale_site(pc, in.word, int32_t(a), int32_t(b), &v))
            return v;
        v = plain;
        psx_ws_cull_keep_site(pc, in.word, plain, &v);
        return v;
    }
    }
}

// The outcome of a call that compiled or native code served: 0 continue at *next (= ret), 1 the run ends.
int call_served(CPUState *ctx, uint32_t ret, uint32_t sp_before, uint32_t *next, uint32_t *end_code, uint32_t base)
{
    if (g_psx_call_bail) {
        *end_code = base;
        return 1;
    }
    if (ctx->pc != 0) {
        *end_code = base + 1;
        return 1;
    }
    if (psx_call_contract(ctx, ret, sp_before)) {
        *end_code = base + 2;
        return 1;
    }
    ctx->pc = ret;
    if (dirty_ram_pump_boundary(ctx, ret, 5)) {
        *end_code = 0x100 + base + 3;
        return 1;
    }
    ctx->pc = 0;
    *next = ret;
    *end_code = base + 3;
    return 0;
}

// Whether a call from pc is followed as a plain jump (precision, replay, spans).
inline bool call_followed_as_jump(uint32_t pc)
{
    return g_precise_mode || g_ls_replay_active || dirty_ram_in_span(pc);
}

// Whether interp_enter_compiled turns target down without running anything: without a reference text no
// compiled game function may run (the registration test is the cheap one).
inline bool compiled_declines(uint32_t target)
{
    return !dirty_ram_text_image_registered() || !psx_game_text_native_ok(target);
}

int enter_compiled_now(CPUState *ctx, uint32_t target);

// Set by do_call_after_slot: the call was handed back to the caller and nothing ran on the way (compiled
// code declined before running anything, and no native overlay took it).
bool s_call_quiet;

// The part of a call after its delay slot ran: compiled, native or nested service, or the target handed
// back to the caller (ctx->pc = target, 1). 0: continue at *next.
int do_call_after_slot(CPUState *ctx, uint32_t target, uint32_t ret, uint32_t sp_before, bool jalr, int watch,
                       uint32_t *next)
{
    uint32_t end_code = 1;
    int result;
    ctx->pc = 0;
    s_call_quiet = false;
    if (target == 0x8001A954u)
        interp_site_note(&g_site_interp);
    const bool declined = compiled_declines(target);
    if (!declined && enter_compiled_now(ctx, target)) {
        result = call_served(ctx, ret, sp_before, next, &end_code, 2);
    } else {
        ctx->pc = 0;
        if (overlay_loader_call_native(ctx, target)) {
            result = call_served(ctx, ret, sp_before, next, &end_code, 7);
        } else {
            const uint32_t phys = target & 0x1FFFFFFFu;
            bool hand_back = false;
            if (in_ram_window(target) && (phys & g_psx_ram_mask) > 0xFFFF && dirty_ram_is_dirty(target)) {
                if (jalr) {
                    hand_back = true;
                } else {
                    const uint32_t w = interp_fetch_word(target);
                    hand_back = w != 0xFFFFFFFFu && w != 0xFFFFFFFDu && interp_word_decodable(w);
                }
            }
            if (hand_back) {
                ctx->pc = target;
                end_code = 14;
                result = 1;
                s_call_quiet = declined;
            } else {
                result = dispatch_nonlocal_call(ctx, target, ret, next);
                end_code = g_nl_exit_code == 13 && result ? 0x10D : uint32_t(g_nl_exit_code);
            }
        }
    }
    interp_callret_end(ctx, watch, end_code);
    return result;
}

int do_call(CPUState *ctx, uint32_t pc, const MipsInsn &in, uint32_t target, uint32_t *next)
{
    const bool jalr = in.op == MipsOp::Jalr;
    const int watch = jalr ? interp_callret_begin(ctx, pc, target) : -1;
    if (!call_followed_as_jump(pc)) {
        const uint32_t sp_before = ctx->gpr[29];
        exec_delay_slot(ctx, pc + 4);
        if (s_slot_exception) {
            interp_callret_end(ctx, watch, 14);
            return 1;
        }
        return do_call_after_slot(ctx, target, pc + 8, sp_before, jalr, watch, next);
    }
    // Followed as a jump: the delay slot still runs first.
    ctx->pc = target;
    exec_delay_slot(ctx, pc + 4);
    if (!s_slot_exception)
        ctx->pc = target;
    interp_callret_end(ctx, watch, 1);
    return 1;
}

// After an SR or Cause write with a software interrupt due: take it at pc + 4.
int cop0_software_interrupt(CPUState *ctx, uint32_t pc)
{
    if (!software_interrupt_due(ctx))
        return 0;
    ctx->pc = pc + 4;
    g_dirty_safe_resume_pc = pc + 4;
    psx_check_interrupts(ctx);
    g_dirty_safe_resume_pc = 0;
    if (ctx->pc != pc + 4)
        return 1;
    ctx->pc = 0;
    return 0;
}

int execute(CPUState *ctx, uint32_t pc, const MipsInsn &in, uint32_t cop0_value, uint32_t *next)
{
    const uint32_t word = in.word;
    const uint32_t rs = in.rs(), rt = in.rt(), rd = in.rd();
    switch (mips_class(in.op)) {
    case MipsClass::AluImm: case MipsClass::Lui: {
        const uint32_t a = ctx->gpr[rs];
        const uint32_t v = alu_imm(ctx, pc, in, a);
        set_reg(ctx, rt, v);
        psx_pgxp_alu(ctx, word, v, a, in.op == MipsOp::Lui ? 0u : (in.op == MipsOp::Andi || in.op == MipsOp::Ori || in.op == MipsOp::Xori) ? in.imm() : in.simm());
        return 0;
    }
    case MipsClass::Shift: {
        const uint32_t a = ctx->gpr[rt], sa = in.sa();
        const uint32_t v = in.op == MipsOp::Sll ? a << sa : in.op == MipsOp::Srl ? a >> sa : uint32_t(int32_t(a) >> sa);
        set_reg(ctx, rd, v);
        psx_pgxp_alu(ctx, word, v, a, sa);
        return 0;
    }
    case MipsClass::AluReg: {
        const uint32_t a = ctx->gpr[rs], b = ctx->gpr[rt];
        const uint32_t v = alu_reg(ctx, pc, in, a, b);
        set_reg(ctx, rd, v);
        psx_pgxp_alu(ctx, word, v, a, b);
        return 0;
    }
    case MipsClass::MulDiv: {
        const uint32_t a = ctx->gpr[rs], b = ctx->gpr[rt];
        switch (in.op) {
        case MipsOp::Mult: {
            const int64_t p = int64_t(int32_t(a)) * int64_t(int32_t(b));
            ctx->lo = uint32_t(p);
            ctx->hi = uint32_t(uint64_t(p) >> 32);
            psx_muldiv_set(ctx, psx_mult_latency_s(int32_t(a)));
            break;
        }
        case MipsOp::Multu: {
            const uint64_t p = uint64_t(a) * uint64_t(b);
            ctx->lo = uint32_t(p);
            ctx->hi = uint32_t(p >> 32);
            psx_muldiv_set(ctx, psx_mult_latency_u(a));
            break;
        }
        case MipsOp::Div:
            if (b == 0) {
                ctx->lo = int32_t(a) < 0 ? 1u : 0xFFFFFFFFu;
                ctx->hi = a;
            } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
                ctx->lo = 0x80000000u;
                ctx->hi = 0;
            } else {
                ctx->lo = uint32_t(int32_t(a) / int32_t(b));
                ctx->hi = uint32_t(int32_t(a) % int32_t(b));
            }
            psx_muldiv_set(ctx, 37);
            break;
        default:  // DIVU
            if (b == 0) {
                ctx->lo = 0xFFFFFFFFu;
                ctx->hi = a;
            } else {
                ctx->lo = a / b;
                ctx->hi = a % b;
            }
            psx_muldiv_set(ctx, 37);
            break;
        }
        psx_pgxp_muldiv(ctx, word, ctx->hi, ctx->lo, a, b);
        return 0;
    }
    case MipsClass::MoveFromHiLo: {
        psx_muldiv_stall(ctx);
        const uint32_t v = in.op == MipsOp::Mfhi ? ctx->hi : ctx->lo;
        set_reg(ctx, rd, v);
        psx_pgxp_alu(ctx, word, v, v, 0);
        return 0;
    }
    case MipsClass::MoveToHiLo: {
        const uint32_t v = ctx->gpr[rs];
        (in.op == MipsOp::Mthi ? ctx->hi : ctx->lo) = v;
        psx_pgxp_alu(ctx, word, v, v, 0);
        return 0;
    }
    case MipsClass::Load: {
        const uint32_t address = ctx->gpr[rs] + in.simm();
        bool error = false;
        uint32_t v = load_value(ctx, in, address, &error);
        if (error) {
            s_slot_exception = true;
            return address_error(ctx, pc, address, 4);
        }
        if (ws_mode && (in.op == MipsOp::Lw || in.op == MipsOp::Lh || in.op == MipsOp::Lhu))
            v = ws_load(pc, in.op, v);
        set_reg(ctx, rt, v);
        psx_pgxp_load(ctx, word, address, v);
        return 0;
    }
    case MipsClass::Store: {
        const uint32_t address = ctx->gpr[rs] + in.simm();
        if ((in.op == MipsOp::Sh && (address & 1)) || (in.op == MipsOp::Sw && (address & 3))) {
            s_slot_exception = true;
            return address_error(ctx, pc, address, 5);
        }
        store(ctx, pc, in, address, ctx->gpr[rt]);
        return 0;
    }
    case MipsClass::Branch: case MipsClass::BranchLink: {
        const bool taken = branch_taken(ctx, pc, in);
        if (in.op == MipsOp::Bltzal || in.op == MipsOp::Bgezal)
            set_reg(ctx, 31, pc + 8);
        exec_delay_slot(ctx, pc + 4);
        if (!s_slot_exception)
            ctx->pc = taken ? mips_branch_target(in, pc) : pc + 8;
        return 1;
    }
    case MipsClass::Jump:
        exec_delay_slot(ctx, pc + 4);
        if (!s_slot_exception)
            ctx->pc = mips_jump_target(in, pc);
        return 1;
    case MipsClass::JumpLink:
        set_reg(ctx, 31, pc + 8);
        return do_call(ctx, pc, in, mips_jump_target(in, pc), next);
    case MipsClass::JumpReg: case MipsClass::JumpRegLink: {
        const uint32_t target = ctx->gpr[rs];
        if (target & 3) {
            s_slot_exception = true;
            return address_error(ctx, pc, target, 4);
        }
        if (in.op == MipsOp::Jalr && rd != 0)
            set_reg(ctx, rd, pc + 8);
        if (in.op == MipsOp::Jalr && rd == 31)
            return do_call(ctx, pc, in, target, next);
        const int watch = in.op == MipsOp::Jalr ? interp_callret_begin(ctx, pc, target) : -1;
        exec_delay_slot(ctx, pc + 4);
        if (!s_slot_exception)
            ctx->pc = target;
        interp_callret_end(ctx, watch, 14);
        return 1;
    }
    case MipsClass::Syscall:
        ctx->pc = pc;
        psx_syscall(ctx, word >> 6);
        return ctx->pc != 0;
    case MipsClass::Break: {
        // BIOS and kernel code stop at BREAK as their compiled images do; game code, like the compiled game
        // image, goes on past the compiler's divide-by-zero BREAK.
        const uint32_t phys = pc & 0x1FFFFFFFu;
        if ((phys & 0x1FFF0000u) == 0 || (phys >= 0x1FC00000u && phys < 0x1FC80000u))
            psx_break(ctx, (word >> 6) & 0xFFFFF, pc);
        return 0;
    }
    case MipsClass::Cop0:
        if (in.op == MipsOp::Mfc0) {
            if (rt != 0) {
                set_reg(ctx, rt, cop0_value);
                ctx->pending_load_reg = uint8_t(rt);
                ctx->pending_load_latency = 0;
            }
            return 0;
        }
        if (in.op == MipsOp::Mtc0) {
            const uint32_t v = ctx->gpr[rt];
            if (rd == PSX_COP0_CAUSE)
                ctx->cop0[rd] = (ctx->cop0[rd] & ~0x300u) | (v & 0x300u);
            else
                ctx->cop0[rd] = v;
            if (rd == PSX_COP0_SR)
                psx_store_hooked_sr_update();
            if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) {
                psx_irq_soft_update(ctx);
                return cop0_software_interrupt(ctx, pc);
            }
            return 0;
        }
        {
            uint32_t &sr = ctx->cop0[PSX_COP0_SR];
            sr = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
        }
        return 0;
    case MipsClass::Cop2:
        switch (in.op) {
        case MipsOp::Mfc2: case MipsOp::Cfc2: {
            psx_gte_read(ctx, rt);
            const uint32_t v = in.op == MipsOp::Mfc2 ? gte_read_data(ctx, rd) : gte_read_ctrl(ctx, rd);
            set_reg(ctx, rt, v);
            psx_pgxp_cop2(ctx, word, v, 0);
            return 0;
        }
        case MipsOp::Mtc2: case MipsOp::Ctc2: {
            psx_gte_stall(ctx);
            const uint32_t v = ctx->gpr[rt];
            if (in.op == MipsOp::Mtc2)
                gte_write_data(ctx, rd, v);
            else
                gte_write_ctrl(ctx, rd, v);
            psx_pgxp_cop2(ctx, word, v, 0);
            return 0;
        }
        case MipsOp::Cop2Cmd: gte_execute(ctx, in.cop2_command()); return 0;
        case MipsOp::Lwc2: {
            psx_gte_stall(ctx);
            const uint32_t address = ctx->gpr[rs] + in.simm();
            const uint32_t v = psx_cyc_lwc2_read(ctx, address);
            gte_write_data(ctx, rt, v);
            psx_pgxp_cop2(ctx, word, v, address);
            return 0;
        }
        default: {  // SWC2
            psx_gte_stall(ctx);
            const uint32_t address = ctx->gpr[rs] + in.simm();
            const uint32_t v = gte_read_data(ctx, rt);
            g_debug_last_store_pc = pc;
            ctx->write32(address, v);
            gte_precision_store_word(address, rt);
            psx_pgxp_cop2(ctx, word, v, address);
            return 0;
        }
        }
    case MipsClass::Invalid: break;
    }
    // Undefined: SPECIAL functions do nothing; everything else is reported.
    const uint32_t op = word >> 26;
    if (op == 0)
        return 0;
    if (op == 0x01)
        return unsupported(pc, word, k_reason_regimm);
    if (op == 0x10)
        return unsupported(pc, word, k_reason_cop0);
    if (op == 0x12)
        return unsupported(pc, word, k_reason_cop2);
    return unsupported(pc, word, k_reason_primary);
}

// Register-use masks: which fields an instruction names (bit 0 rs, 1 rt, 2 rd, 3 r31), per primary opcode
// and per SPECIAL function.
constexpr uint8_t k_use_rs = 1, k_use_rt = 2, k_use_rd = 4, k_use_ra = 8;

constexpr std::array<uint8_t, 64> make_primary_use()
{
    std::array<uint8_t, 64> t{};
    t[0x01] = t[0x06] = t[0x07] = k_use_rs;
    for (uint32_t op = 0x20; op <= 0x26; ++op)
        t[op] = k_use_rs;
    t[0x03] = k_use_ra;
    for (uint32_t op : {0x04u, 0x05u, 0x28u, 0x29u, 0x2Au, 0x2Bu, 0x2Eu})
        t[op] = k_use_rs | k_use_rt;
    for (uint32_t op = 0x08; op <= 0x0E; ++op)
        t[op] = k_use_rs | k_use_rt;
    t[0x0F] = k_use_rt;
    return t;
}

constexpr std::array<uint8_t, 64> make_special_use()
{
    std::array<uint8_t, 64> t{};
    t[0x00] = t[0x02] = t[0x03] = k_use_rt | k_use_rd;
    for (uint32_t f : {0x04u, 0x06u, 0x07u, 0x2Au, 0x2Bu})
        t[f] = k_use_rs | k_use_rt | k_use_rd;
    for (uint32_t f = 0x20; f <= 0x27; ++f)
        t[f] = k_use_rs | k_use_rt | k_use_rd;
    t[0x08] = t[0x09] = k_use_rs | k_use_rd;
    t[0x10] = t[0x12] = k_use_rd;
    t[0x11] = t[0x13] = k_use_rs;
    for (uint32_t f = 0x18; f <= 0x1B; ++f)
        t[f] = k_use_rs | k_use_rt;
    return t;
}

constexpr std::array<uint8_t, 64> k_primary_use = make_primary_use();
constexpr std::array<uint8_t, 64> k_special_use = make_special_use();

// The cycle step of compiled code (psx_cyc_step) with the register mask applied field by field: the stall
// counters of the named registers are cleared by index (r0 and unnamed fields go to the unused entry 32).
inline void cycle_step(CPUState *ctx, uint32_t word)
{
    uint8_t *slot = &ctx->load_stall[ctx->stall_reg];
    if (__builtin_expect(*slot != 0, 0))
        *slot = uint8_t(*slot - 1);
    else
        psx_cyc_charge(1);
    const uint32_t op = word >> 26;
    uint32_t use = op == 0 ? k_special_use[word & 63] : k_primary_use[op];
    if (op == 1 && (((word >> 16) & 31) == 16 || ((word >> 16) & 31) == 17))
        use |= k_use_ra;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    ctx->load_stall[(use & k_use_rs) && rs ? rs : 32] = 0;
    ctx->load_stall[(use & k_use_rt) && rt ? rt : 32] = 0;
    ctx->load_stall[(use & k_use_rd) && rd ? rd : 32] = 0;
    ctx->load_stall[(use & k_use_ra) ? 31 : 32] = 0;
    const uint8_t pending = ctx->pending_load_reg;
    ctx->prev_load_reg = pending;
    if (__builtin_expect(pending != k_cpu_no_load_reg, 0)) {
        ctx->load_stall[pending] = uint8_t(ctx->pending_load_latency);
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->stall_reg = uint8_t(ctx->stall_reg | (pending & 31));
    }
}

// The shared decode, narrowed to the forms the interpreter accepts: REGIMM only with rt 0, 1, 16 or 17;
// COP0 moves with rs 0/2 and 4/6 and RFE only as rs 16 with function 16.
inline MipsInsn interp_decode(uint32_t word)
{
    MipsInsn in = mips_decode(word);
    const uint32_t op = word >> 26;
    if (op == 0x01) {
        const uint32_t rt = (word >> 16) & 31;
        if (rt != 0 && rt != 1 && rt != 16 && rt != 17)
            in.op = MipsOp::Invalid;
    } else if (op == 0x10) {
        const uint32_t rs = (word >> 21) & 31;
        in.op = (rs == 0 || rs == 2)                 ? MipsOp::Mfc0
                : (rs == 4 || rs == 6)               ? MipsOp::Mtc0
                : (rs == 16 && (word & 63) == 0x10) ? MipsOp::Rfe
                                                     : MipsOp::Invalid;
    }
    return in;
}

// Adds cycles charged one by one to the batch (the batched case of psx_cyc_charge(1), repeated).
__attribute__((noinline)) void settle_cycles_slow(uint32_t cycles)
{
    for (; cycles; --cycles)
        psx_cyc_charge(1);
}

inline void settle_cycles(uint32_t cycles)
{
    const uint32_t batch = g_psx_cyc_batch;
    if (__builtin_expect(batch + cycles >= batch, 1))
        g_psx_cyc_batch = batch + cycles;
    else
        settle_cycles_slow(cycles);
}

// Pre-decoded words: the interpreter's decode of a word with the stall entries its cycle step clears, kept
// per address slot and checked against the word fetched each time, so rewritten code is decoded afresh.
struct DecodedWord {
    MipsInsn in;
    uint8_t stall[4];  // load_stall entries cleared by the cycle step, the named ones first (then 32, the
                       // unused entry)
    uint8_t valid;
    uint8_t fast;      // runs without the general prologue when the plain conditions hold
    uint8_t load;      // timed by its load helper instead of the cycle step
    uint8_t run;       // how interp_run_plain takes it (k_run_*)
    uint8_t branch;    // a jump or branch that interp_run_plain takes with its delay slot (k_branch_*)
    uint8_t rs, rt;    // the register fields
    uint8_t dest;      // the register an ALU word or a load writes
    uint8_t align;     // the address bits a load or store must have clear (3 word, 1 halfword, 0 byte)
    uint8_t alu;       // an ALU word's operation for interp_run_plain (PlainAlu)
    uint8_t thread;    // its operation in interp_run_plain's streaks (PlainAlu, then k_thread_*)
    uint8_t pad;
    uint32_t operand;  // ALU: the immediate as the operation uses it (or the shift amount); loads, stores
                       // and branches: the sign-extended offset; J: the target's low 28 bits
    uint8_t mark_byte;  // the executed-word mark of the slot's address: byte (address & 0xFFF) >> 5 of its
    uint8_t mark_bit;   // page's row, and the bit in it (the slot fixes those address bits)
    uint8_t pad2[2];
};
static_assert(sizeof(DecodedWord) == 32, "a pre-decoded word is half a cache line");

constexpr uint8_t k_run_none = 0, k_run_alu = 1, k_run_load = 2, k_run_store = 3;
// Jumps and branches without link, and calls (JAL, JALR with rd 31).
constexpr uint8_t k_branch_jump = 1, k_branch_call = 2;

// The ALU operations of plain runs, numbered densely for one jump table.
enum PlainAlu : uint8_t {
    k_alu_sll, k_alu_srl, k_alu_sra, k_alu_sllv, k_alu_srlv, k_alu_srav, k_alu_add, k_alu_sub, k_alu_and,
    k_alu_or, k_alu_xor, k_alu_nor, k_alu_slt, k_alu_sltu, k_alu_addi, k_alu_slti, k_alu_sltiu, k_alu_andi,
    k_alu_ori, k_alu_xori, k_alu_lui,
};
// The other operations of streaks, after the ALU ones.
constexpr uint8_t k_thread_lw = k_alu_lui + 1, k_thread_lbu = k_alu_lui + 2, k_thread_lb = k_alu_lui + 3,
                  k_thread_lhu = k_alu_lui + 4, k_thread_lh = k_alu_lui + 5, k_thread_sw = k_alu_lui + 6,
                  k_thread_sh = k_alu_lui + 7, k_thread_sb = k_alu_lui + 8,
                  // Jumps and branches without link, one per way of finding the target (J first).
                  k_thread_jump = k_alu_lui + 9, k_thread_jr = k_alu_lui + 10, k_thread_beq = k_alu_lui + 11,
                  k_thread_bne = k_alu_lui + 12, k_thread_blez = k_alu_lui + 13, k_thread_bgtz = k_alu_lui + 14,
                  k_thread_bltz = k_alu_lui + 15, k_thread_bgez = k_alu_lui + 16, k_thread_call = k_alu_lui + 17,
                  k_thread_other = k_alu_lui + 18;
// The operations a streak takes as a delay slot: ALU words and stores.
constexpr uint64_t k_slot_threads =
    ((uint64_t(1) << (k_alu_lui + 1)) - 1) | uint64_t(1) << k_thread_sw | uint64_t(1) << k_thread_sh |
    uint64_t(1) << k_thread_sb;

uint8_t plain_alu(MipsOp op)
{
    switch (op) {
    case MipsOp::Sll: return k_alu_sll;
    case MipsOp::Srl: return k_alu_srl;
    case MipsOp::Sra: return k_alu_sra;
    case MipsOp::Sllv: return k_alu_sllv;
    case MipsOp::Srlv: return k_alu_srlv;
    case MipsOp::Srav: return k_alu_srav;
    case MipsOp::Add: case MipsOp::Addu: return k_alu_add;
    case MipsOp::Sub: case MipsOp::Subu: return k_alu_sub;
    case MipsOp::And: return k_alu_and;
    case MipsOp::Or: return k_alu_or;
    case MipsOp::Xor: return k_alu_xor;
    case MipsOp::Nor: return k_alu_nor;
    case MipsOp::Slt: return k_alu_slt;
    case MipsOp::Sltu: return k_alu_sltu;
    case MipsOp::Addi: case MipsOp::Addiu: return k_alu_addi;
    case MipsOp::Slti: return k_alu_slti;
    case MipsOp::Sltiu: return k_alu_sltiu;
    case MipsOp::Andi: return k_alu_andi;
    case MipsOp::Ori: return k_alu_ori;
    case MipsOp::Xori: return k_alu_xori;
    default: return k_alu_lui;
    }
}

constexpr uint32_t k_decoded_slots = 1u << 14;
DecodedWord s_decoded[k_decoded_slots];

DecodedWord decode_word(uint32_t word)
{
    DecodedWord d{};
    d.in = interp_decode(word);
    const uint32_t op = word >> 26;
    uint32_t use = op == 0 ? k_special_use[word & 63] : k_primary_use[op];
    if (op == 1 && (((word >> 16) & 31) == 16 || ((word >> 16) & 31) == 17))
        use |= k_use_ra;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    // The named entries first: a word naming two registers leaves stall[2] and stall[3] at 32, one naming
    // three leaves stall[3] (streaks clear only as many as their operations can name).
    uint32_t named = 0;
    for (uint8_t &entry : d.stall)
        entry = 32;
    if ((use & k_use_rs) && rs)
        d.stall[named++] = uint8_t(rs);
    if ((use & k_use_rt) && rt)
        d.stall[named++] = uint8_t(rt);
    if ((use & k_use_rd) && rd)
        d.stall[named++] = uint8_t(rd);
    if (use & k_use_ra)
        d.stall[named++] = 31;
    d.valid = 1;
    const MipsClass cls = mips_class(d.in.op);
    d.fast = cls != MipsClass::Invalid && cls != MipsClass::Cop0;
    d.load = op >= 0x20 && op <= 0x26;
    switch (cls) {
    case MipsClass::AluReg: case MipsClass::AluImm: case MipsClass::Lui: case MipsClass::Shift:
        d.run = k_run_alu;
        break;
    case MipsClass::Load: d.run = k_run_load; break;
    case MipsClass::Store:
        d.run = d.in.op == MipsOp::Sb || d.in.op == MipsOp::Sh || d.in.op == MipsOp::Sw ? k_run_store : k_run_none;
        break;
    default: break;
    }
    switch (d.in.op) {
    case MipsOp::Beq: case MipsOp::Bne: case MipsOp::Blez: case MipsOp::Bgtz: case MipsOp::Bltz: case MipsOp::Bgez:
    case MipsOp::J: case MipsOp::Jr:
        d.branch = k_branch_jump;
        break;
    case MipsOp::Jal: d.branch = k_branch_call; break;
    case MipsOp::Jalr: d.branch = rd == 31 ? k_branch_call : 0; break;
    default: break;
    }
    if (d.run == k_run_alu)
        d.alu = plain_alu(d.in.op);
    switch (d.in.op) {
    case MipsOp::Lw: d.thread = k_thread_lw; break;
    case MipsOp::Lbu: d.thread = k_thread_lbu; break;
    case MipsOp::Lb: d.thread = k_thread_lb; break;
    case MipsOp::Lhu: d.thread = k_thread_lhu; break;
    case MipsOp::Lh: d.thread = k_thread_lh; break;
    case MipsOp::Sw: d.thread = k_thread_sw; break;
    case MipsOp::Sh: d.thread = k_thread_sh; break;
    case MipsOp::Sb: d.thread = k_thread_sb; break;
    case MipsOp::J: d.thread = k_thread_jump; break;
    case MipsOp::Jr: d.thread = k_thread_jr; break;
    case MipsOp::Beq: d.thread = k_thread_beq; break;
    case MipsOp::Bne: d.thread = k_thread_bne; break;
    case MipsOp::Blez: d.thread = k_thread_blez; break;
    case MipsOp::Bgtz: d.thread = k_thread_bgtz; break;
    case MipsOp::Bltz: d.thread = k_thread_bltz; break;
    case MipsOp::Bgez: d.thread = k_thread_bgez; break;
    default:
        d.thread = d.branch == k_branch_call ? k_thread_call : d.run == k_run_alu ? d.alu : k_thread_other;
        break;
    }
    d.rs = uint8_t(rs);
    d.rt = uint8_t(rt);
    d.dest = uint8_t(cls == MipsClass::AluReg || cls == MipsClass::Shift ? rd : rt);
    switch (d.in.op) {
    case MipsOp::Lw: case MipsOp::Sw: d.align = 3; break;
    case MipsOp::Lh: case MipsOp::Lhu: case MipsOp::Sh: d.align = 1; break;
    default: break;
    }
    switch (d.in.op) {
    case MipsOp::Sll: case MipsOp::Srl: case MipsOp::Sra: d.operand = d.in.sa(); break;
    case MipsOp::Andi: case MipsOp::Ori: case MipsOp::Xori: d.operand = d.in.imm(); break;
    case MipsOp::Lui: d.operand = d.in.imm() << 16; break;
    case MipsOp::J: d.operand = (word & 0x03FFFFFFu) << 2; break;
    default: d.operand = d.in.simm(); break;
    }
    return d;
}

// Decodes word into its slot for pc.
__attribute__((noinline)) void decode_into(DecodedWord *d, uint32_t pc, uint32_t word)
{
    *d = decode_word(word);
    d->mark_byte = uint8_t((pc & 0xFFFu) >> 5);
    d->mark_bit = uint8_t(1u << ((pc >> 2) & 7));
}

// Fills every slot with word 0 decoded for the slot's own address, so that from then on a slot holds a
// decoded word and a plain run checks only the word.
bool s_decoded_filled;

__attribute__((cold, noinline)) void decoded_fill(void)
{
    for (uint32_t slot = 0; slot < k_decoded_slots; ++slot)
        decode_into(&s_decoded[slot], slot * 4, 0);
    s_decoded_filled = true;
}

inline const DecodedWord &decoded(uint32_t pc, uint32_t word)
{
    DecodedWord &d = s_decoded[(pc >> 2) & (k_decoded_slots - 1)];
    if (__builtin_expect(d.in.word != word || !d.valid, 0))
        decode_into(&d, pc, word);
    return d;
}

// The plain case: no delayed kernel load, no instruction hooks, clamps, replay, widescreen or precision
// tracking, the cache decided, and an aligned word of RAM above the kernel area.
inline bool plain_conditions(uint32_t pc)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return (uint32_t(!g_interp_plain_path) | uint32_t(s_ld.armed) | uint32_t(g_psx_mod_instruction_hooks) |
            uint32_t(g_psx_draw_distance_clamp_live) |
            uint32_t(g_ls_replay_active) | uint32_t(ws_mode) | uint32_t(g_pgxp_active) |
            uint32_t(g_psx_icache_active < 0) | (pc & 0x1F800003u)) == 0 &&
           (phys & 0x1FFF0000u) != 0 && phys < g_psx_ram_size;
}

// The prologue of exec_one_fetched for a fast word under the plain conditions.
inline void plain_prologue(CPUState *ctx, uint32_t pc, const DecodedWord &d)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    uint8_t &byte = g_dirty_ram_exec_pc_bitmap[phys >> 12][(phys >> 5) & 127];
    const uint8_t bit = uint8_t(1u << ((phys >> 2) & 7));
    if (__builtin_expect(!(byte & bit), 0)) {
        byte |= bit;
        dirty_ram_note_executed_page(phys);
    }
    if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc)
        psx_icache_fetch_miss(ctx, pc);
    if (d.load)
        return;
    uint8_t *slot = &ctx->load_stall[ctx->stall_reg];
    if (__builtin_expect(*slot != 0, 0))
        *slot = uint8_t(*slot - 1);
    else
        psx_cyc_charge(1);
    ctx->load_stall[d.stall[0]] = 0;
    ctx->load_stall[d.stall[1]] = 0;
    ctx->load_stall[d.stall[2]] = 0;
    ctx->load_stall[d.stall[3]] = 0;
    const uint8_t pending = ctx->pending_load_reg;
    ctx->prev_load_reg = pending;
    if (__builtin_expect(pending != k_cpu_no_load_reg, 0)) {
        ctx->load_stall[pending] = uint8_t(ctx->pending_load_latency);
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->stall_reg = uint8_t(ctx->stall_reg | (pending & 31));
    }
}

}  // namespace

uint32_t interp_fetch_word_slow(uint32_t address)
{
    uint32_t w = 0;
    psx_peek_word(address & ~3u, &w);
    return w;
}

namespace {

inline void plain_store(CPUState *ctx, uint32_t pc, MipsOp op, uint32_t address, uint32_t value)
{
    g_debug_last_store_pc = pc;
    if (op == MipsOp::Sw)
        ctx->write32(address, value);
    else if (op == MipsOp::Sh)
        ctx->write16(address, value & 0xFFFFu);
    else
        ctx->write8(address, value & 0xFFu);
}

// A store of a plain run: written in place when the context's memory operation would only count and
// write it (plain guest RAM away from code and watched pages, nothing recording), else through that
// operation. True when it went through the operation, which may have reached anything.
// before_call runs first on that second path.
template <uint32_t Width, typename BeforeCall>
__attribute__((always_inline)) inline bool plain_store_width(CPUState *ctx, uint32_t pc, uint32_t address,
                                                             uint32_t value, BeforeCall &&before_call)
{
    g_debug_last_store_pc = pc;
    if (__builtin_expect(psx_compiled_store_plain<Width>(ctx, address, pc), 1)) {
        ++g_guest_store_count;
        std::memcpy(&g_psx_ram[address & g_psx_ram_mask & 0x1FFFFFFFu], &value, Width);
        return false;
    }
    before_call();
    (Width == 4 ? ctx->write32 : Width == 2 ? ctx->write16 : ctx->write8)(address, value);
    return true;
}

// The plain-case forms of the common instructions (no widescreen or precision hooks apply); the rest go
// through execute.
inline int exec_plain(CPUState *ctx, uint32_t pc, const MipsInsn in, uint32_t *next)
{
    const uint32_t w = in.word;
    const uint32_t rs = (w >> 21) & 31, rt = (w >> 16) & 31, rd = (w >> 11) & 31;
    uint32_t *const r = ctx->gpr;
    switch (in.op) {
    case MipsOp::Sll: set_reg(ctx, rd, r[rt] << ((w >> 6) & 31)); return 0;
    case MipsOp::Srl: set_reg(ctx, rd, r[rt] >> ((w >> 6) & 31)); return 0;
    case MipsOp::Sra: set_reg(ctx, rd, uint32_t(int32_t(r[rt]) >> ((w >> 6) & 31))); return 0;
    case MipsOp::Sllv: set_reg(ctx, rd, r[rt] << (r[rs] & 31)); return 0;
    case MipsOp::Srlv: set_reg(ctx, rd, r[rt] >> (r[rs] & 31)); return 0;
    case MipsOp::Srav: set_reg(ctx, rd, uint32_t(int32_t(r[rt]) >> (r[rs] & 31))); return 0;
    case MipsOp::Add: case MipsOp::Addu: set_reg(ctx, rd, r[rs] + r[rt]); return 0;
    case MipsOp::Sub: case MipsOp::Subu: set_reg(ctx, rd, r[rs] - r[rt]); return 0;
    case MipsOp::And: set_reg(ctx, rd, r[rs] & r[rt]); return 0;
    case MipsOp::Or: set_reg(ctx, rd, r[rs] | r[rt]); return 0;
    case MipsOp::Xor: set_reg(ctx, rd, r[rs] ^ r[rt]); return 0;
    case MipsOp::Nor: set_reg(ctx, rd, ~(r[rs] | r[rt])); return 0;
    case MipsOp::Slt: set_reg(ctx, rd, int32_t(r[rs]) < int32_t(r[rt])); return 0;
    case MipsOp::Sltu: set_reg(ctx, rd, r[rs] < r[rt]); return 0;
    case MipsOp::Addi: case MipsOp::Addiu: set_reg(ctx, rt, r[rs] + in.simm()); return 0;
    case MipsOp::Slti: set_reg(ctx, rt, int32_t(r[rs]) < int32_t(in.simm())); return 0;
    case MipsOp::Sltiu: set_reg(ctx, rt, r[rs] < in.simm()); return 0;
    case MipsOp::Andi: set_reg(ctx, rt, r[rs] & in.imm()); return 0;
    case MipsOp::Ori: set_reg(ctx, rt, r[rs] | in.imm()); return 0;
    case MipsOp::Xori: set_reg(ctx, rt, r[rs] ^ in.imm()); return 0;
    case MipsOp::Lui: set_reg(ctx, rt, in.imm() << 16); return 0;
    case MipsOp::Lb: case MipsOp::Lbu: case MipsOp::Lh: case MipsOp::Lhu: case MipsOp::Lw: case MipsOp::Lwl:
    case MipsOp::Lwr: {
        const uint32_t address = r[rs] + in.simm();
        bool error = false;
        const uint32_t v = load_value(ctx, in, address, &error);
        if (__builtin_expect(error, 0)) {
            s_slot_exception = true;
            return address_error(ctx, pc, address, 4);
        }
        set_reg(ctx, rt, v);
        return 0;
    }
    case MipsOp::Sb: case MipsOp::Sh: case MipsOp::Sw: {
        const uint32_t address = r[rs] + in.simm();
        if ((in.op == MipsOp::Sw && (address & 3)) || (in.op == MipsOp::Sh && (address & 1))) {
            s_slot_exception = true;
            return address_error(ctx, pc, address, 5);
        }
        plain_store(ctx, pc, in.op, address, r[rt]);
        return 0;
    }
    case MipsOp::Beq: case MipsOp::Bne: case MipsOp::Blez: case MipsOp::Bgtz: case MipsOp::Bltz:
    case MipsOp::Bgez: {
        const bool taken = plain_branch(in, r[rs], r[rt]);
        exec_delay_slot(ctx, pc + 4);
        if (!s_slot_exception)
            ctx->pc = taken ? mips_branch_target(in, pc) : pc + 8;
        return 1;
    }
    case MipsOp::J:
        exec_delay_slot(ctx, pc + 4);
        if (!s_slot_exception)
            ctx->pc = mips_jump_target(in, pc);
        return 1;
    default: return execute(ctx, pc, in, 0, next);
    }
}

__attribute__((noinline)) int exec_general(CPUState *ctx, uint32_t pc, uint32_t word, uint32_t *next);

}  // namespace

int exec_one_fetched(CPUState *ctx, uint32_t pc, uint32_t word, uint32_t *next)
{
    *next = pc + 4;
    if (__builtin_expect(plain_conditions(pc), 1)) {
        const DecodedWord &d = decoded(pc, word);
        if (__builtin_expect(d.fast, 1)) {
            const MipsInsn in = d.in;  // nested runs may refill the slot
            plain_prologue(ctx, pc, d);
            return exec_plain(ctx, pc, in, next);
        }
    }
    return exec_general(ctx, pc, word, next);
}

namespace {

// Whether a load or store of the plain run would raise an address error at `address`.
inline bool plain_misaligned(MipsOp op, uint32_t address)
{
    const uint32_t align = op == MipsOp::Lw || op == MipsOp::Sw                         ? 3u
                           : op == MipsOp::Lh || op == MipsOp::Lhu || op == MipsOp::Sh ? 1u
                                                                                        : 0u;
    return (address & align) != 0;
}

// The address part of the plain conditions (the flags are checked separately).
inline bool plain_address(uint32_t pc)
{
    const uint32_t phys = pc & 0x1FFFFFFFu;
    return (pc & 0x1F800003u) == 0 && (phys & 0x1FFF0000u) != 0 && phys < g_psx_ram_size;
}

}  // namespace

namespace {

// 1 once PSX_POLL_PROOF is known to be off (a RAM load then adds no poll-proof cycles), 0 when it is on,
// -1 until the first byte load asks; read as the timed loads read it (a positive number turns it on).
int s_poll_proof_off = -1;

__attribute__((noinline, cold)) uint32_t plain_load_byte_slow(CPUState *ctx, uint32_t address, uint32_t target,
                                                             uint32_t reads)
{
    if (s_poll_proof_off < 0) {
        const char *v = std::getenv("PSX_POLL_PROOF");
        s_poll_proof_off = (v && v[0] && std::strtol(v, nullptr, 10) > 0) ? 0 : 1;
    }
    return psx_cyc_load_byte(ctx, address, target, reads);
}

// psx_cyc_load_byte for a RAM byte of a plain run (the batch path open, the clock unscaled): the issue
// cycle goes to the batch, the access time is committed with it (which may run the device service) and
// the byte is read in place. Every other case takes the core's load. *reached_out is set when anything
// outside the run may have run: the core's load, or the device service falling due.
__attribute__((always_inline)) inline uint32_t plain_load_byte(CPUState *ctx, uint32_t address, uint32_t target,
                                                               uint32_t reads, bool *reached_out)
{
    const uint32_t odd = uint32_t(g_ls_mode) | uint32_t(g_ds_recording) | uint32_t(g_ram_read_watch_active) |
                         (address & 0x1F800000u) | uint32_t(s_poll_proof_off <= 0) | uint32_t(g_dma_exec_depth > 0);
    const int32_t delay = g_psx_load_delay;
    const uint32_t batch = g_psx_cyc_batch;
    if (__builtin_expect(odd != 0 || address >= 0xC0000000u || delay < 0 || batch > 0xFFFFFFF0u, 0)) {
        *reached_out = true;
        return plain_load_byte_slow(ctx, address, target, reads);
    }
    if (delay != 0) {
        const uint32_t x = ctx->stall_reg;
        if (ctx->load_stall[x])
            --ctx->load_stall[x];
        else
            g_psx_cyc_batch = batch + 1;
        psx_cyc_clear_stalls(ctx, reads & ~1u);
        const uint32_t e = ctx->pending_load_reg;
        const uint32_t f = e == target ? 0 : e;
        const uint32_t k = e == target ? x : (x | (e & 31));
        ctx->load_stall[f] = uint8_t(ctx->pending_load_latency);
        ctx->prev_load_reg = uint8_t(f);
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->load_stall[k] = 0;
        ctx->stall_reg = 0;
        ctx->pending_load_latency = 5;
        const uint32_t cost = f == k_cpu_no_load_reg ? 7u : 5u;
        // The commit below runs the device service when it reaches the service point.
        const bool service = psx_cycle_count + g_psx_cyc_batch + cost >= psx_next_service_cycle;
        psx_advance_cycles(cost);
        ctx->pending_load_reg = uint8_t(target);
        if (__builtin_expect(service, 0)) {
            *reached_out = true;
            // The service may have started a transfer or a shadow mode: read as the core's load reads then.
            if ((uint32_t(g_ls_mode) | uint32_t(g_ls_replay_active) | uint32_t(g_dma_exec_depth > 0) |
                 uint32_t(g_ds_recording) | uint32_t(g_ram_read_watch_active)) != 0)
                return psx_read_byte(address);
        }
    }
    return g_psx_ram[address & g_psx_ram_mask & 0x1FFFFFFFu];
}

// Whether overlay_loader_is_candidate(target) holds, asked once per target while nothing has reached out
// of the run (only code outside it can load or drop an overlay).
struct CandidateMemo {
    // Targets known not to be candidates, one per slot of their word address's low bits (a loop's few
    // targets rarely share one); 1 (never a jump target) for none.
    static constexpr uint32_t k_slots = 32;
    uint32_t targets[k_slots];

    CandidateMemo() { forget(); }
    void forget()
    {
        for (uint32_t &t : targets)
            t = 1;
    }
    static uint32_t slot(uint32_t target) { return (target >> 2) & (k_slots - 1); }
    bool has(uint32_t target) const { return targets[slot(target)] == target; }
    void add(uint32_t target) { targets[slot(target)] = target; }
    // Whether target is known, or is now found, to be no candidate.
    __attribute__((always_inline)) bool no_candidate(uint32_t target)
    {
        return __builtin_expect(has(target), 1) || ask(target);
    }
    __attribute__((noinline)) bool ask(uint32_t target)
    {
        if (overlay_loader_is_candidate(target))
            return false;
        add(target);
        return true;
    }
};

// Whether the fallback, after a plain run's jump or branch to target (ctx->pc), would go straight on
// interpreting target in the same page; the pump it makes then is made here (the cycles and counts
// settled first). See the transfer handling of dirty_ram_dispatch.
__attribute__((always_inline)) inline bool chain_goes_on(CPUState *ctx, uint32_t target, uint32_t page, uint32_t stop_at, const InterpPlainChain &chain,
                          uint32_t insns, CandidateMemo *memo)
{
    if ((target & ~0xFFFu) != page || target == stop_at || !chain.above_kernel || (insns & 4095) == 0)
        return false;
    if ((g_psx_call_bail | g_rfe_escape_pending | uint32_t(g_psx_mod_function_entry_hooks)) != 0)
        return false;
    if (chain.game_text && (target == 0x8001A954u || dirty_ram_text_image_registered()))
        return false;
    if (!memo->has(target)) {
        if (overlay_loader_is_candidate(target))
            return false;
        memo->add(target);
    }
    return dirty_ram_pump_try_skip(ctx, target) != 0;
}

// The value an ALU word of a plain run writes to its destination.
__attribute__((always_inline)) inline uint32_t plain_alu_value(const DecodedWord &d, const uint32_t *r)
{
    const uint32_t a = r[d.rs], b = r[d.rt], k = d.operand;
    switch (d.alu) {
    case k_alu_sll: return b << k;
    case k_alu_srl: return b >> k;
    case k_alu_sra: return uint32_t(int32_t(b) >> k);
    case k_alu_sllv: return b << (a & 31);
    case k_alu_srlv: return b >> (a & 31);
    case k_alu_srav: return uint32_t(int32_t(b) >> (a & 31));
    case k_alu_add: return a + b;
    case k_alu_sub: return a - b;
    case k_alu_and: return a & b;
    case k_alu_or: return a | b;
    case k_alu_xor: return a ^ b;
    case k_alu_nor: return ~(a | b);
    case k_alu_slt: return int32_t(a) < int32_t(b);
    case k_alu_sltu: return a < b;
    case k_alu_addi: return a + k;
    case k_alu_slti: return int32_t(a) < int32_t(k);
    case k_alu_sltiu: return a < k;
    case k_alu_andi: return a & k;
    case k_alu_ori: return a | k;
    case k_alu_xori: return a ^ k;
    default: return k;  // LUI
    }
}

}  // namespace

int interp_run_plain(CPUState *ctx, uint32_t pc, uint32_t stop_at, uint32_t limit, uint32_t *pc_out, uint32_t *count,
                     const InterpPlainChain *chain)
{
    *pc_out = pc;
    *count = 0;
    if (!plain_conditions(pc) || !psx_cyc_batch_only())
        return 0;
    static_assert(sizeof g_dirty_ram_exec_pc_bitmap[0] == 128, "one row of executed-word marks per 4 KiB");
    if (__builtin_expect(!s_decoded_filled, 0))
        decoded_fill();
    const uint32_t page = pc & ~0xFFFu;
    const uint32_t page_phys = page & 0x1FFFFFFFu;
    // The page's words, its row of executed-word marks and its executed-page bit.
    const uint8_t *words = &g_psx_ram[page_phys & g_psx_ram_mask];
    uint8_t *const marks = &g_dirty_ram_exec_pc_bitmap[0][0] + (page_phys >> 5);
    uint32_t *const r = ctx->gpr;
    uint8_t *const stall = ctx->load_stall;
    const uint32_t *const icache_tags = g_psx_icache_tv;
    bool icache_on = g_psx_icache_active > 0;
    // The page's pre-decoded words: a page's slots are consecutive (the slot count is a multiple of a
    // page's words).
    static_assert(k_decoded_slots % 1024 == 0, "whole pages of slots");
    DecodedWord *const page_decoded = &s_decoded[(page >> 2) & (k_decoded_slots - 1)];
    uint32_t n = 0;
    int left = 0;
    // Cycles and counts of instructions that only touch registers are kept here and settled before
    // anything else runs or can read them.
    uint32_t cycles = 0, counted = 0;
    const auto commit = [&]() __attribute__((always_inline)) {
        g_dirty_ram_insns_run += counted;
        counted = 0;
        if (cycles) {
            settle_cycles(cycles);
            cycles = 0;
        }
    };
    // The delay slot after the jump or call at pc, for a streak: in this page, in the cache while it is on,
    // pre-decoded as the word now there, and an ALU word or a RAM store; else null.
    const auto streak_slot = [&]() __attribute__((always_inline)) -> const DecodedWord * {
        const uint32_t slot_offset = (pc + 4) & 0xFFFu;
        if (slot_offset == 0 || (icache_on && icache_tags[((pc + 4) >> 2) & 0x3FF] != pc + 4))
            return nullptr;
        const DecodedWord *const slot = page_decoded + (slot_offset >> 2);
        uint32_t slot_word;
        std::memcpy(&slot_word, words + slot_offset, 4);
        if (slot->in.word != slot_word)
            return nullptr;
        const uint8_t slot_thread = slot->thread;
        if (!((k_slot_threads >> slot_thread) & 1))
            return nullptr;
        return slot;
    };
    // The operation of a slot streak_slot gave, at pc (a store's address already checked); true when a
    // store reached outside the run.
    const auto run_slot = [&](const DecodedWord *slot, uint32_t store_address) __attribute__((always_inline)) {
        const uint8_t slot_thread = slot->thread;
        if (slot_thread > k_alu_lui) {
            const uint32_t value = r[slot->rt];
            return slot_thread == k_thread_sw   ? plain_store_width<4>(ctx, pc, store_address, value, commit)
                   : slot_thread == k_thread_sh ? plain_store_width<2>(ctx, pc, store_address, value & 0xFFFFu, commit)
                                                : plain_store_width<1>(ctx, pc, store_address, value & 0xFFu, commit);
        }
        r[slot->dest] = plain_alu_value(*slot, r);
        r[0] = 0;
        return false;
    };
    // A jump, branch or call waiting for its delay slot.
    bool in_slot = false;
    uint32_t target = 0;
    // A call waiting for its delay slot: its address, the stack pointer before the slot, its trace handle.
    bool call = false, call_jalr = false;
    uint32_t call_pc = 0, sp_before = 0;
    int watch = -1;
    CandidateMemo memo;
    // The chain's fields (settled is only ever true with a chain).
    const uint32_t chain_insns_before = chain ? chain->insns_before : 0;
    // The instrumented game address the quick path never takes from game text; 1 (never a target) else.
    const uint32_t chain_excluded = chain && chain->game_text ? 0x8001A954u : 1u;
    // The last jump's chain check passed in full and nothing outside the run has run since.
    bool settled = false;
    // While settled: the instruction count a streak's jump must stay below for the quick path (the limit,
    // or the next multiple of 4096 of the fallback's count, where it polls the debugger); 0 otherwise.
    uint32_t quick_end = 0;
    const auto quick_end_from = [&](uint32_t at) __attribute__((always_inline)) {
        const uint32_t boundary = at + (4096 - ((chain_insns_before + at) & 4095));
        return boundary < limit ? boundary : limit;
    };
    // Streaks of ALU words, RAM word and byte loads and stores run threaded: every operation ends with the
    // next word's steps and its own jump to the next operation, which the branch predictor then tells
    // apart. Anything else leaves the streak before its own steps, for the loop below.
    static const void *const k_ops[] = {
        &&op_sll, &&op_srl, &&op_sra,  &&op_sllv, &&op_srlv, &&op_srav, &&op_add,  &&op_sub,  &&op_and,  &&op_or,
        &&op_xor, &&op_nor, &&op_slt,  &&op_sltu, &&op_addi, &&op_slti, &&op_sltiu, &&op_andi, &&op_ori, &&op_xori,
        &&op_lui, &&op_lw,  &&op_lbu,  &&op_lb,   &&op_lhu,  &&op_lh,   &&op_sw,    &&op_sh,    &&op_sb,  &&op_j,
        &&op_jr,  &&op_beq, &&op_bne, &&op_blez, &&op_bgtz, &&op_bltz, &&op_bgez, &&op_call, &&streak_exit,
    };
    static_assert(sizeof k_ops / sizeof k_ops[0] == k_thread_other + 1, "one label per operation");
    const DecodedWord *e = nullptr;
    uint32_t a = 0, b = 0, k = 0, v = 0;
    uint32_t jump_to = 0;  // a streak's jump or branch: where it goes
    // Whether the instruction just run may have reached outside the run.
    bool reached_out = false;
    while (n < limit) {
        const uint32_t offset = pc & 0xFFFu;
        DecodedWord *const dp = page_decoded + (offset >> 2);
        {
            uint32_t word;
            std::memcpy(&word, words + offset, 4);
            if (__builtin_expect(dp->in.word != word, 0))
                decode_into(dp, pc, word);
        }
        // A local copy: the stores below (registers, stall counters) cannot change it, so it stays in
        // registers.
        const DecodedWord d = *dp;
        const uint8_t run = d.run;
        uint32_t address = 0;
        // What the general path must take: anything else, address errors, and jumps or branches whose
        // delay slot it must take.
        if (__builtin_expect(run == k_run_none, 0)) {
            // A delay slot in the next page is left to the general path (the run holds one page).
            if (!d.branch || !plain_address(pc + 4) || ((pc + 4) & 0xFFFu) == 0)
                break;
            uint32_t slot_word;
            std::memcpy(&slot_word, words + offset + 4, 4);
            const DecodedWord &slot = decoded(pc + 4, slot_word);
            if (slot.run == k_run_none || (slot.run != k_run_alu && ((r[slot.rs] + slot.operand) & slot.align) != 0))
                break;
            const MipsInsn in = d.in;
            if (in.op == MipsOp::J || in.op == MipsOp::Jal) {
                target = mips_jump_target(in, pc);
            } else if (in.op == MipsOp::Jr || in.op == MipsOp::Jalr) {
                target = r[d.rs];
                if (target & 3)
                    break;  // the general path raises the address error
            } else {
                target = plain_branch(in, r[d.rs], r[d.rt]) ? mips_branch_target(in, pc) : pc + 8;
            }
            if (d.branch == k_branch_call && call_followed_as_jump(pc))
                break;
        } else if (run != k_run_alu) {
            address = r[d.rs] + d.operand;
            if (address & d.align)
                break;  // the general path raises the address error
        }

        // A streak (see k_ops). It starts at anything but a jump, which it takes only on its way (a jump it
        // leaves is the loop's).
        if (!in_slot && d.thread < k_thread_jump) {
            e = dp;
            bool streak_out = false;
// Marks the word d executed, and its page.
#define STREAK_MARK(d)                                                                                       \
    do {                                                                                                     \
        uint8_t *const mark = marks + (d)->mark_byte;                                                        \
        if (__builtin_expect(!(*mark & (d)->mark_bit), 0)) {                                                 \
            *mark = uint8_t(*mark | (d)->mark_bit);                                                          \
            dirty_ram_note_executed_page(page_phys);                                                         \
        }                                                                                                    \
    } while (0)
#define STREAK_ENTER()                                                                                       \
    do {                                                                                                     \
        STREAK_MARK(e);                                                                                      \
        if (icache_on && icache_tags[(pc >> 2) & 0x3FF] != pc) {                                             \
            commit();                                                                                        \
            psx_icache_fetch_miss(ctx, pc); /* its refill time may run the device service */                 \
            settled = false;                                                                                 \
            quick_end = 0;                                                                                   \
        }                                                                                                    \
        a = r[e->rs];                                                                                        \
        b = r[e->rt];                                                                                        \
        k = e->operand;                                                                                      \
        goto *k_ops[e->thread];                                                                              \
    } while (0)
// The cycle step of an ALU word (loads are timed by their helpers, stores by this same step). No word of a
// streak names r31 as a link; words of two register fields (immediate and shift-amount forms, stores,
// jumps and branches) take STREAK_STEP2.
#define STREAK_STEP()                                                                                        \
    do {                                                                                                     \
        STREAK_STEP_WINDOW();                                                                                \
        stall[e->stall[2]] = 0;                                                                              \
        psx_cyc_commit_pending(ctx);                                                                         \
    } while (0)
#define STREAK_STEP2()                                                                                       \
    do {                                                                                                     \
        STREAK_STEP_WINDOW();                                                                                \
        psx_cyc_commit_pending(ctx);                                                                         \
    } while (0)
#define STREAK_STEP_WINDOW()                                                                                 \
    do {                                                                                                     \
        uint8_t *const window = &stall[ctx->stall_reg];                                                      \
        if (__builtin_expect(*window != 0, 0))                                                               \
            *window = uint8_t(*window - 1);                                                                  \
        else                                                                                                 \
            ++cycles;                                                                                        \
        stall[e->stall[0]] = 0;                                                                              \
        stall[e->stall[1]] = 0;                                                                              \
    } while (0)
// Ends the word: its result in v (a store leaves its register as it is), counted, pc on.
#define STREAK_RETIRE()                                                                                      \
    do {                                                                                                     \
        r[e->dest] = v;                                                                                      \
        r[0] = 0;                                                                                            \
        ++counted;                                                                                           \
        ++n;                                                                                                 \
        pc += 4;                                                                                             \
    } while (0)
// Goes on to the word at pc unless the streak ends there.
#define STREAK_GO_ON()                                                                                       \
    do {                                                                                                     \
        if (pc == stop_at || (pc & 0xFFFu) == 0 || n >= limit)                                               \
            goto streak_end;                                                                                 \
        STREAK_FETCH_AT(e + 1); /* the next word of the page is the next slot */                            \
    } while (0)
// Ends the word and goes on to the next.
#define STREAK_NEXT()                                                                                        \
    do {                                                                                                     \
        STREAK_RETIRE();                                                                                     \
        STREAK_GO_ON();                                                                                      \
    } while (0)
// The same after a load or store, which ends the streak when it reached outside.
#define STREAK_NEXT_OUT()                                                                                    \
    do {                                                                                                     \
        STREAK_RETIRE();                                                                                     \
        if (__builtin_expect(streak_out, 0))                                                                 \
            goto streak_reached_out;                                                                         \
        STREAK_GO_ON();                                                                                      \
    } while (0)
// The word at pc, checked against its decoded slot, and on to its operation.
#define STREAK_FETCH() STREAK_FETCH_AT(page_decoded + ((pc & 0xFFFu) >> 2))
#define STREAK_FETCH_AT(slot)                                                                                \
    do {                                                                                                     \
        e = (slot);                                                                                          \
        uint32_t next_word;                                                                                  \
        std::memcpy(&next_word, words + (pc & 0xFFFu), 4);                                                   \
        if (__builtin_expect(e->in.word != next_word, 0))                                                    \
            goto streak_exit;                                                                                \
        STREAK_ENTER();                                                                                      \
    } while (0)
#define STREAK_ALU(expr)                                                                                     \
    do {                                                                                                     \
        STREAK_STEP();                                                                                       \
        v = (expr);                                                                                          \
        STREAK_NEXT();                                                                                       \
    } while (0)
// A word or halfword load (misaligned: the loop raises the address error); `read` gives the value.
#define STREAK_LOAD(align_mask, read)                                                                        \
    do {                                                                                                     \
        address = a + k;                                                                                     \
        if (address & (align_mask))                                                                          \
            goto streak_exit;                                                                                \
        commit();                                                                                            \
        streak_out = psx_cyc_load_needs_slow(address);                                                       \
        v = (read);                                                                                          \
        STREAK_NEXT_OUT();                                                                                   \
    } while (0)
// A store of `width` bytes (misaligned: the loop raises the address error).
#define STREAK_STORE(width, value)                                                                           \
    do {                                                                                                     \
        address = a + k;                                                                                     \
        if (address & ((width) - 1u))                                                                        \
            goto streak_exit;                                                                                \
        STREAK_STEP2();                                                                                      \
        streak_out = plain_store_width<(width)>(ctx, pc, address, (value), commit);                          \
        v = r[e->dest];                                                                                      \
        STREAK_NEXT_OUT();                                                                                   \
    } while (0)
// A branch without link: its target when `taken`, else the word after its slot.
#define STREAK_BRANCH(taken)                                                                                 \
    do {                                                                                                     \
        jump_to = (taken) ? pc + 4 + (k << 2) : pc + 8;                                                      \
        goto op_jump;                                                                                        \
    } while (0)
#define STREAK_ALU2(expr)                                                                                    \
    do {                                                                                                     \
        STREAK_STEP2();                                                                                      \
        v = (expr);                                                                                          \
        STREAK_NEXT();                                                                                       \
    } while (0)
            STREAK_ENTER();
        op_sll: STREAK_ALU2(b << k);
        op_srl: STREAK_ALU2(b >> k);
        op_sra: STREAK_ALU2(uint32_t(int32_t(b) >> k));
        op_sllv: STREAK_ALU(b << (a & 31));
        op_srlv: STREAK_ALU(b >> (a & 31));
        op_srav: STREAK_ALU(uint32_t(int32_t(b) >> (a & 31)));
        op_add: STREAK_ALU(a + b);
        op_sub: STREAK_ALU(a - b);
        op_and: STREAK_ALU(a & b);
        op_or: STREAK_ALU(a | b);
        op_xor: STREAK_ALU(a ^ b);
        op_nor: STREAK_ALU(~(a | b));
        op_slt: STREAK_ALU(uint32_t(int32_t(a) < int32_t(b)));
        op_sltu: STREAK_ALU(uint32_t(a < b));
        op_addi: STREAK_ALU2(a + k);
        op_slti: STREAK_ALU2(uint32_t(int32_t(a) < int32_t(k)));
        op_sltiu: STREAK_ALU2(uint32_t(a < k));
        op_andi: STREAK_ALU2(a & k);
        op_ori: STREAK_ALU2(a | k);
        op_xori: STREAK_ALU2(a ^ k);
        op_lui: STREAK_ALU2(k);
        // Loads: a misaligned address leaves for the loop (which hands it to the general path); what
        // reaches outside (shadow modes, devices, the service) ends the streak after the word.
        op_lw: STREAK_LOAD(3, psx_cyc_load_word(ctx, address, e->rt, mips_bit(e->rs)));
        op_lbu:
            address = a + k;
            commit();
            v = plain_load_byte(ctx, address, e->rt, mips_bit(e->rs), &streak_out);
            STREAK_NEXT_OUT();
        op_lb:
            address = a + k;
            commit();
            v = uint32_t(int32_t(int8_t(plain_load_byte(ctx, address, e->rt, mips_bit(e->rs), &streak_out))));
            STREAK_NEXT_OUT();
        op_lhu: STREAK_LOAD(1, load_half(ctx, address, e->rt, mips_bit(e->rs)));
        op_lh: STREAK_LOAD(1, uint32_t(int32_t(int16_t(load_half(ctx, address, e->rt, mips_bit(e->rs))))));
        op_sw: STREAK_STORE(4, b);
        op_sh: STREAK_STORE(2, b & 0xFFFFu);
        op_sb: STREAK_STORE(1, b & 0xFFu);
        // Jumps and branches without link: the target, then the common part.
        op_j:
            jump_to = ((pc + 4) & 0xF0000000u) | k;
            goto op_jump;
        op_jr:
            if (a & 3)
                goto streak_exit;  // the loop raises the address error
            jump_to = a;
            goto op_jump;
        op_beq: STREAK_BRANCH(a == b);
        op_bne: STREAK_BRANCH(a != b);
        op_blez: STREAK_BRANCH(int32_t(a) <= 0);
        op_bgtz: STREAK_BRANCH(int32_t(a) > 0);
        op_bltz: STREAK_BRANCH(int32_t(a) < 0);
        op_bgez: STREAK_BRANCH(int32_t(a) >= 0);
        op_jump: {
            // A jump or branch without link whose delay slot is an ALU word or a RAM store in this page runs
            // here with its slot. Where the chain's quick path holds (checked before, the clock with room for
            // both words' cycles) the streak goes on at the target; otherwise the loop's delay-slot handling
            // takes over after the slot, as if the loop had run both.
            const DecodedWord *const slot = streak_slot();
            if (!slot)
                goto streak_exit;
            const bool slot_store = slot->thread >= k_thread_sw;
            const uint32_t to = jump_to;
            const uint32_t store_address = r[slot->rs] + slot->operand;
            if (slot_store && (store_address & slot->align) != 0)
                goto streak_exit;
            const uint64_t batch_after = uint64_t(g_psx_cyc_batch) + cycles + 2;
            const bool quick = n + 1 < quick_end && (to & ~0xFFFu) == page && to != stop_at &&
                               g_dirty_pump_skip.left != 0 && to != chain_excluded &&
                               batch_after <= 0xFFFFFFFFu && psx_next_service_cycle > psx_cycle_count + batch_after &&
                               memo.no_candidate(to);
            // The jump's step, then its slot's marks, step and operation.
            STREAK_STEP2();
            s_slot_exception = false;
            pc += 4;
            STREAK_MARK(slot);
            e = slot;
            STREAK_STEP();
            reached_out = run_slot(slot, store_address);
            if (__builtin_expect(!quick || reached_out, 0)) {
                in_slot = true;
                call = false;
                target = to;
                ++counted;
                goto slot_done;
            }
            counted += 2;
            ++n;
            // The chain's quick path (the count and the cycles stay gathered: nothing outside runs).
            --g_dirty_pump_skip.left;
            g_dirty_last_pump_insns = uint32_t(g_dirty_ram_insns_run + counted);
            ctx->pc = 0;
            pc = to;
            STREAK_FETCH();
        }
        op_call: {
            // A call (JAL, JALR with rd 31) whose delay slot is an ALU word or a RAM store in this page: its
            // step, link and trace, then its slot's marks, step and operation run here; the rest of the call
            // is the loop's, after the slot, as if the loop had run both.
            const DecodedWord *const slot = streak_slot();
            if (!slot)
                goto streak_exit;
            const bool slot_store = slot->thread >= k_thread_sw;
            const bool jalr = e->in.op == MipsOp::Jalr;
            const uint32_t to = jalr ? a : mips_jump_target(e->in, pc);
            const uint32_t store_address = r[slot->rs] + slot->operand;
            if ((to & 3) != 0 || (slot_store && (store_address & slot->align) != 0) || call_followed_as_jump(pc))
                goto streak_exit;
            STREAK_STEP2();
            r[31] = pc + 8;
            call = true;
            call_jalr = jalr;
            call_pc = pc;
            sp_before = r[29];
            watch = -1;
            if (jalr) {
                // The call trace reads the clock and the counts.
                commit();
                watch = interp_callret_begin(ctx, pc, to);
            }
            s_slot_exception = false;
            pc += 4;
            STREAK_MARK(slot);
            e = slot;
            STREAK_STEP();
            reached_out = run_slot(slot, store_address);
            in_slot = true;
            target = to;
            ++counted;
            goto slot_done;
        }
#undef STREAK_ALU
#undef STREAK_LOAD
#undef STREAK_STORE
#undef STREAK_BRANCH
#undef STREAK_ALU2
#undef STREAK_NEXT
#undef STREAK_NEXT_OUT
#undef STREAK_GO_ON
#undef STREAK_RETIRE
#undef STREAK_MARK
#undef STREAK_FETCH
#undef STREAK_FETCH_AT
#undef STREAK_STEP
#undef STREAK_STEP2
#undef STREAK_STEP_WINDOW
#undef STREAK_ENTER
        streak_reached_out:
            // What ran outside may have reached devices and whatever they run: look at the conditions again.
            if (!plain_conditions(pc) || !psx_cyc_batch_only())
                break;
            words = &g_psx_ram[page_phys & g_psx_ram_mask];
            icache_on = g_psx_icache_active > 0;
            memo.forget();
            settled = false;
            quick_end = 0;
            if (pc == stop_at || (pc & ~0xFFFu) != page)
                break;
            continue;
        streak_end:
            break;
        streak_exit:
            continue;
        }

        // The prologue of exec_one_fetched: executed-word marks, instruction cache, cycle step.
        {
            uint8_t *const mark = marks + d.mark_byte;
            const uint32_t bit = d.mark_bit;
            if (__builtin_expect(!(*mark & bit), 0)) {
                *mark = uint8_t(*mark | bit);
                dirty_ram_note_executed_page(page_phys);
            }
        }
        if (icache_on && icache_tags[(pc >> 2) & 0x3FF] != pc) {
            commit();
            psx_icache_fetch_miss(ctx, pc);
            settled = false;
            quick_end = 0;
        }
        if (run != k_run_load) {
            uint8_t *const window = &stall[ctx->stall_reg];
            if (__builtin_expect(*window != 0, 0))
                *window = uint8_t(*window - 1);
            else
                ++cycles;
            stall[d.stall[0]] = 0;
            stall[d.stall[1]] = 0;
            stall[d.stall[2]] = 0;
            stall[d.stall[3]] = 0;
            const uint8_t pending = ctx->pending_load_reg;
            ctx->prev_load_reg = pending;
            if (__builtin_expect(pending != k_cpu_no_load_reg, 0)) {
                stall[pending] = uint8_t(ctx->pending_load_latency);
                ctx->pending_load_reg = k_cpu_no_load_reg;
                ctx->stall_reg = uint8_t(ctx->stall_reg | (pending & 31));
            }
        }

        // The instruction.
        reached_out = false;
        if (__builtin_expect(run == k_run_alu, 1)) {
            r[d.dest] = plain_alu_value(d, r);
            r[0] = 0;
        } else if (run == k_run_none) {
            // A jump, branch or call: its delay slot runs next, as exec_delay_slot runs it.
            if (d.branch == k_branch_call) {
                r[31] = pc + 8;  // JAL, and JALR with rd 31
                call = true;
                call_jalr = d.in.op == MipsOp::Jalr;
                call_pc = pc;
                sp_before = r[29];
                watch = -1;
                if (d.in.op == MipsOp::Jalr) {
                    // The call trace reads the clock and the counts.
                    commit();
                    watch = interp_callret_begin(ctx, pc, target);
                }
            }
            s_slot_exception = false;
            in_slot = true;
            pc += 4;
            continue;
        } else {
            const MipsOp op = d.in.op;
            if (run == k_run_load) {
                commit();
                // Word and halfword loads of RAM read it in place, as do byte loads while the device
                // service stays away; the rest call out.
                reached_out = psx_cyc_load_needs_slow(address);
                uint32_t v;
                if (op == MipsOp::Lw) {
                    v = psx_cyc_load_word(ctx, address, d.rt, mips_bit(d.rs));
                } else if (op == MipsOp::Lbu || op == MipsOp::Lb) {
                    v = plain_load_byte(ctx, address, d.rt, mips_bit(d.rs), &reached_out);
                    if (op == MipsOp::Lb)
                        v = uint32_t(int32_t(int8_t(v)));
                } else {
                    bool error = false;
                    v = load_value(ctx, d.in, address, &error);
                }
                r[d.rt] = v;
                r[0] = 0;
            } else {
                const uint32_t value = r[d.rt];
                reached_out = op == MipsOp::Sw   ? plain_store_width<4>(ctx, pc, address, value, commit)
                              : op == MipsOp::Sh ? plain_store_width<2>(ctx, pc, address, value & 0xFFFFu, commit)
                                                 : plain_store_width<1>(ctx, pc, address, value & 0xFFu, commit);
            }
        }
        ++counted;
    slot_done:
        if (in_slot) {
            if (call) {
                // The rest of the call as the general path makes it, with the slot counted and the call
                // not yet.
                commit();
                call = false;
                uint32_t next = call_pc + 8;
                const int result = do_call_after_slot(ctx, target, call_pc + 8, sp_before, call_jalr, watch, &next);
                if (g_unsupported_seen) {
                    // The fallback stops at the call as it does for any instruction it reports.
                    pc = call_pc;
                    left = k_interp_plain_unsupported;
                    break;
                }
                ++counted;
                ++n;
                if (result == 0) {
                    pc = next;
                    break;
                }
                target = ctx->pc;
                // A call handed back with nothing run on the way is a jump to the target.
                reached_out = reached_out || !s_call_quiet;
            } else {
                // The slot and then its jump or branch are counted; control goes to the target.
                ++counted;
                ++n;
                ctx->pc = target;
            }
            if (chain && n < limit) {
                commit();
                if (reached_out) {
                    memo.forget();
                    settled = false;
                    quick_end = 0;
                }
                const uint32_t insns = chain->insns_before + n;
                if (settled) {
                    // Since the last full check only this run's own words ran: of its conditions only the
                    // target, the count and the clock can differ (the target's overlay-entry answer is
                    // asked once), and the pump skip is still armed as that check found it.
                    DirtyRamPumpSkip &skip = g_dirty_pump_skip;
                    if ((target & ~0xFFFu) == page && target != stop_at && (insns & 4095) != 0 && skip.left != 0 &&
                        !(chain->game_text && target == 0x8001A954u) &&
                        psx_next_service_cycle > psx_cycle_count + g_psx_cyc_batch && memo.no_candidate(target)) {
                        --skip.left;
                        g_dirty_last_pump_insns = uint32_t(g_dirty_ram_insns_run);
                        ctx->pc = 0;
                        in_slot = false;
                        pc = target;
                        quick_end = quick_end_from(n);
                        continue;
                    }
                }
                // The conditions can only have changed if the delay slot reached out (the target is in
                // this page, so its address passes as pc's did).
                settled = (!reached_out || (plain_conditions(target) && psx_cyc_batch_only())) &&
                          chain_goes_on(ctx, target, page, stop_at, *chain, insns, &memo);
                quick_end = settled ? quick_end_from(n) : 0;
                if (settled) {
                    ctx->pc = 0;
                    in_slot = false;
                    pc = target;
                    if (reached_out) {
                        words = &g_psx_ram[page_phys & g_psx_ram_mask];
                        icache_on = g_psx_icache_active > 0;
                    }
                    continue;
                }
            }
            left = 1;
            break;
        }
        ++n;
        pc += 4;
        if (reached_out) {
            // What ran outside may have reached devices and whatever they run: look at the conditions again.
            if (!plain_conditions(pc) || !psx_cyc_batch_only())
                break;
            words = &g_psx_ram[page_phys & g_psx_ram_mask];
            icache_on = g_psx_icache_active > 0;
            memo.forget();
            settled = false;
            quick_end = 0;
        }
        if (pc == stop_at || (pc & ~0xFFFu) != page)
            break;
    }
    commit();
    *pc_out = pc;
    *count = n;
    return left;
}

namespace {

int exec_general(CPUState *ctx, uint32_t pc, uint32_t word, uint32_t *next)
{
    const uint32_t op = word >> 26;
    const MipsInsn in = interp_decode(word);

    // 1. The delayed load of the previous instruction.
    if (s_ld.armed) {
        if (s_ld.age >= 1)
            ld_commit(ctx->gpr);
        else if ((op == 0x22 || op == 0x26) && ((word >> 16) & 31) == s_ld.rt)
            ld_commit(ctx->gpr);  // LWL/LWR in the slot merge with the loaded value
        else
            s_ld.age = 1;
    }
    // 2. Mod instruction hooks.
    if (g_psx_mod_instruction_hooks)
        psx_mod_instruction(ctx, pc, word);
    // 3. Loads of kernel and BIOS code become delayed loads.
    const uint32_t phys = pc & 0x1FFFFFFFu;
    uint32_t capture_rt = 0, capture_old = 0;
    if (op >= 0x20 && op <= 0x26 && ((phys & 0x1FFF0000u) == 0 || (phys >= 0x1FC00000u && phys < 0x1FC80000u))) {
        capture_rt = (word >> 16) & 31;
        capture_old = ctx->gpr[capture_rt];
    }
    // 4. Draw-distance clamp.
    if (g_psx_draw_distance_clamp_live) {
        const PSXDrawDistanceClampSite *site = psx_draw_distance_clamp_find(pc, word);
        if (site && psx_game_address_in_text(pc)) {
            if (int32_t(ctx->gpr[site->reg]) > site->maximum)
                ctx->gpr[site->reg] = uint32_t(site->maximum);
            ctx->gpr[0] = 0;
        }
    }
    // 5. Executed-word bitmaps.
    if (phys < g_psx_ram_size && !(pc & 3)) {
        uint8_t &byte = g_dirty_ram_exec_pc_bitmap[phys >> 12][(phys >> 5) & 127];
        const uint8_t bit = uint8_t(1u << ((phys >> 2) & 7));
        if (!(byte & bit)) {
            byte |= bit;
            dirty_ram_note_executed_page(phys);
        }
    }
    // 6. COP0 reads see the register before this instruction's cycle.
    uint32_t cop0_value = 0;
    if (op == 0x10 && (in.rs() == 0 || in.rs() == 2))
        cop0_value = ctx->cop0[in.rd()];
    // 7. Instruction cache.
    if (!g_ls_replay_active) {
        if (g_psx_icache_active < 0)
            psx_icache_fetch(ctx, pc);
        else if (g_psx_icache_active > 0 && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc)
            psx_icache_fetch_miss(ctx, pc);
    }
    // 8. The cycle step (loads are timed by their helpers).
    if (!(op >= 0x20 && op <= 0x26) && !g_ls_replay_active)
        cycle_step(ctx, word);

    int result;
    // 9. Backdrop column computations.
    if (ws_mode && (op == 0x08 || op == 0x09 || (op == 0 && ((word & 63) == 0x21 || (word & 63) == 0x25))) &&
        psx_ws_backdrop_preload() && interp_ws_backdrop_hook(ctx, pc, word)) {
        result = 0;
    } else {
        result = execute(ctx, pc, in, cop0_value, next);
    }

    // Epilogue: a kernel load that changed its register is delayed by one instruction.
    if (capture_rt != 0 && ctx->gpr[capture_rt] != capture_old) {
        if (s_ld.armed && s_ld.rt != capture_rt)
            ld_commit(ctx->gpr);
        s_ld.rt = capture_rt;
        s_ld.value = ctx->gpr[capture_rt];
        s_ld.age = 0;
        s_ld.armed = 1;
        ctx->gpr[capture_rt] = capture_old;
        ctx->gpr[0] = 0;
    }
    return result;
}

}  // namespace

void exec_delay_slot(CPUState *ctx, uint32_t slot_address)
{
    s_slot_exception = false;
    const uint32_t word = interp_fetch_word(slot_address);
    if (is_control_transfer(word)) {
        unsupported(slot_address, word, k_reason_delay);
        return;
    }
    const uint32_t saved_pc = ctx->pc;
    uint32_t next;
    exec_one_fetched(ctx, slot_address, word, &next);
    ++g_dirty_ram_insns_run;
    if (s_slot_exception) {
        // An exception in a delay slot restarts at the branch: EPC names it and Cause says so.
        ctx->cop0[PSX_COP0_EPC] = slot_address - 4;
        ctx->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
        return;
    }
    ctx->pc = saved_pc;
}

int interp_enter_compiled(CPUState *ctx, uint32_t target)
{
    if (target == 0x8001A954u)
        interp_site_note(&g_site_interp);
    if (compiled_declines(target))
        return 0;
    return enter_compiled_now(ctx, target);
}

namespace {

int enter_compiled_now(CPUState *ctx, uint32_t target)
{
    ++g_mixed_depth;
    ls_func_enter(target, ctx);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    const int ran = psx_dispatch_game_compiled(ctx, target) != 0;
    g_exec_phase = phase;
    ls_func_exit(target, ctx, ran);
    --g_mixed_depth;
    return ran;
}

}  // namespace

int dispatch_nonlocal_call(CPUState *ctx, uint32_t target, uint32_t return_address, uint32_t *next)
{
    ctx->pc = 0;
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = phase;
    if (g_psx_call_bail) {
        g_nl_exit_code = 11;
        return 1;
    }
    if (ctx->pc != 0) {
        g_nl_exit_code = 12;
        return 1;
    }
    g_nl_exit_code = 13;
    ctx->pc = return_address;
    if (dirty_ram_pump_boundary(ctx, return_address, 5))
        return 1;
    ctx->pc = 0;
    *next = return_address;
    return 0;
}

int psx_call_contract(CPUState *ctx, uint32_t return_address, uint32_t sp_before)
{
    if (g_psx_call_bail) {
        if (ctx->pc == return_address && ctx->gpr[29] == sp_before) {
            ++g_psx_bail_resolved;
            g_psx_call_bail = 0;
            psx_irq_held_update();
            ctx->pc = 0;
            return 0;
        }
        return 1;
    }
    if (ctx->gpr[29] == sp_before && ctx->gpr[31] == return_address)
        return 0;
    ++g_psx_bail_first;
    g_psx_call_bail = 1;
    psx_irq_held_update();
    psx_bail_record(return_address, sp_before, ctx->gpr[31], ctx->gpr[29]);
    ctx->pc = ctx->gpr[31];
    return 1;
}

int dirty_ram_pump_boundary(CPUState *ctx, uint32_t resume, int32_t site)
{
    return dirty_ram_pump(ctx, resume, site, 0);
}

int interp_word_decodable(uint32_t word)
{
    const uint32_t op = word >> 26;
    if (op == 0) {
        switch (word & 63) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0C:
        case 0x0D: case 0x10: case 0x11: case 0x12: case 0x13: case 0x18: case 0x19: case 0x1A: case 0x1B:
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x2A:
        case 0x2B:
            return 1;
        default: return 0;
        }
    }
    if (op == 1) {
        const uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return (op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) ||
           op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 || op == 0x3A;
}

void dirty_ram_ld_delay_save(DirtyRamLoadDelay *record)
{
    if (record)
        *record = s_ld;
}

void dirty_ram_ld_delay_restore(const DirtyRamLoadDelay *record)
{
    if (record)
        s_ld = *record;
}

void dirty_ram_ld_delay_discard(void) { s_ld = DirtyRamLoadDelay{}; }

int dirty_ram_ld_delay_pending(void) { return s_ld.armed; }

uint32_t dirty_ram_ld_delay_flush(uint32_t *regs)
{
    if (!s_ld.armed)
        return 0;
    const uint32_t rt = s_ld.rt;
    ld_commit(regs);
    return rt;
}
