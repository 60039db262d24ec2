// The recording runtime: each entry the generated forms call appends a line naming itself and its
// arguments, in the order of the calls.
#include "form_runtime.h"

#include "guest/psx_compiled.h"

#include <fmt/format.h>

// Serves the runtime calls of generated code from one global that holds a sparse word memory,
// scripted answers and a text log. form_reset has to come first: it clears that state and binds
// the context's six memory operations to the local functions. After that, loads and stores meet in
// the same word map and calls leave their trace through note. A few entries also steer control, by
// changing pc, returning a scripted answer or throwing FormTrap. form_word reads memory back
// without adding to the log.
FormRuntime g_form;
int32_t g_psx_cyc_bb_defer;
uint32_t g_psx_last_fn_entry;
uint32_t g_debug_last_store_pc;
int32_t g_psx_precise_slice;

namespace {

// The text is built during the call, so a line keeps the register and pc values of that moment
// even if the context changes later.
template <typename... Args> void note(fmt::format_string<Args...> format, Args &&...args)
{
    g_form.log.push_back(fmt::format(format, std::forward<Args>(args)...));
}

// Clears the two low address bits, so 80010006 finds the word stored under 80010004. It uses find
// rather than operator[], so a read of an absent word gives 0 and adds no entry. Address mirrors
// are not folded: 80010000 and 00010000 are separate words.
uint32_t read_word(uint32_t address)
{
    const auto it = g_form.memory.find(address & ~3u);
    return it == g_form.memory.end() ? 0 : it->second;
}

// Merges the value into its little-endian byte lanes. With 11223344 in memory, writing the byte AB
// at offset 1 gives shift 8 and mask 0000FF00, hence 1122AB44. Bits shifted past the top are
// dropped and do not reach the next word.
void write_bytes(uint32_t address, uint32_t value, uint32_t bytes)
{
    uint32_t word = read_word(address);
    const uint32_t shift = (address & 3) * 8;
    // Four bytes need their own case because shifting a 32-bit 1 by 32 is undefined.
    const uint32_t mask = (bytes == 4 ? 0xFFFFFFFFu : ((1u << (8 * bytes)) - 1)) << shift;
    word = (word & ~mask) | ((value << shift) & mask);
    g_form.memory[address & ~3u] = word;
}

uint32_t op_read32(uint32_t a)
{
    note("read32 {:08X}", a);
    return read_word(a);
}
void op_write32(uint32_t a, uint32_t v)
{
    // The pc shown is whatever g_debug_last_store_pc holds now, so the storing code has to set it
    // before the call.
    note("write32 {:08X} {:08X} pc={:08X}", a, v, g_debug_last_store_pc);
    write_bytes(a, v, 4);
}
// The shift binds tighter than the mask, so the half is moved down first and then cut to 16 bits.
// Bit 0 of the address has no effect. No line is logged here or in op_read8.
uint32_t op_read16(uint32_t a) { return read_word(a) >> ((a & 2) * 8) & 0xFFFF; }
void op_write16(uint32_t a, uint32_t v)
{
    note("write16 {:08X} {:04X} pc={:08X}", a, v, g_debug_last_store_pc);
    write_bytes(a, v, 2);
}
uint32_t op_read8(uint32_t a) { return read_word(a) >> ((a & 3) * 8) & 0xFF; }
void op_write8(uint32_t a, uint32_t v)
{
    note("write8 {:08X} {:02X} pc={:08X}", a, v, g_debug_last_store_pc);
    write_bytes(a, v, 1);
}

} // namespace

void form_reset(CPUState *ctx)
{
    // The whole runtime is replaced, including the scripted answers and memory, so a test has to
    // set those after this call.
    g_form = FormRuntime{};
    g_form.ctx = ctx;
    *ctx = CPUState{};
    // Zeroing would leave register 0 named here; 32 lies past the general registers 0 to 31.
    ctx->pending_load_reg = 32;
    ctx->read32 = op_read32;
    ctx->write32 = op_write32;
    ctx->read16 = op_read16;
    ctx->write16 = op_write16;
    ctx->read8 = op_read8;
    ctx->write8 = op_write8;
    g_psx_cyc_bb_defer = 0;
    g_psx_last_fn_entry = 0;
    g_debug_last_store_pc = 0;
    g_psx_precise_slice = 0;
}

uint32_t form_word(uint32_t address) { return read_word(address); }

void psx_cyc_step(CPUState *, uint32_t mask) { note("step {:X}", mask); }
void psx_cyc_batch_flush(void) { note("flush"); }
void psx_cyc_bb_defer_end(void)
{
    note("defer_end");
    // The counter stops at 0, so an end without a matching start is logged but does not drive it
    // negative.
    if (g_psx_cyc_bb_defer > 0)
        --g_psx_cyc_bb_defer;
}
uint32_t psx_cyc_load_word(CPUState *, uint32_t a, uint32_t t, uint32_t r)
{
    note("load_word {:08X} t={} r={:X}", a, t, r);
    return read_word(a);
}
uint16_t psx_cyc_load_half(CPUState *, uint32_t a, uint32_t t, uint32_t r)
{
    note("load_half {:08X} t={} r={:X}", a, t, r);
    // The half comes back zero-extended; sign extension is left to the caller.
    return uint16_t(read_word(a) >> ((a & 2) * 8));
}
uint32_t psx_cyc_load_byte(CPUState *, uint32_t a, uint32_t t, uint32_t r)
{
    note("load_byte {:08X} t={} r={:X}", a, t, r);
    return read_word(a) >> ((a & 3) * 8) & 0xFF;
}
// Fills the upper bytes from the word and keeps the lower bytes of old. At offset 1, s is 16, so
// word 11223344 and old AABBCCDD give 3344CCDD; offset 3 replaces everything.
uint32_t psx_lwl_merge(uint32_t address, uint32_t word, uint32_t old)
{
    const uint32_t s = (3 - (address & 3)) * 8;
    return (old & ~(0xFFFFFFFFu << s)) | (word << s);
}
// The mirror case fills the lower bytes. At offset 1, s is 8, so word 11223344 and old AABBCCDD
// give AA112233; offset 0 replaces everything.
uint32_t psx_lwr_merge(uint32_t address, uint32_t word, uint32_t old)
{
    const uint32_t s = (address & 3) * 8;
    return (old & ~(0xFFFFFFFFu >> s)) | (word >> s);
}
uint32_t psx_lwl(CPUState *, uint32_t a, uint32_t old, uint32_t t, uint32_t r)
{
    note("lwl {:08X} old={:08X} t={} r={:X}", a, old, t, r);
    return psx_lwl_merge(a, read_word(a), old);
}
uint32_t psx_lwr(CPUState *, uint32_t a, uint32_t old, uint32_t t, uint32_t r)
{
    note("lwr {:08X} old={:08X} t={} r={:X}", a, old, t, r);
    return psx_lwr_merge(a, read_word(a), old);
}
uint32_t psx_mult_latency_s(int32_t operand)
{
    // The XOR with the sign folds negatives onto small magnitudes: -2048 becomes 2047 and costs 7,
    // while -2049 becomes 2048 and costs 10. The unsigned version does not fold, so FFFFFFFF costs
    // 14 there.
    const uint32_t m = uint32_t(operand ^ (operand >> 31));
    return m < 0x800 ? 7 : m < 0x100000 ? 10 : 14;
}
uint32_t psx_mult_latency_u(uint32_t m) { return m < 0x800 ? 7 : m < 0x100000 ? 10 : 14; }
void psx_muldiv_set(CPUState *, uint32_t latency) { note("muldiv_set {}", latency); }
void psx_muldiv_stall(CPUState *) { note("muldiv_stall"); }
void psx_gte_stall(CPUState *) { note("gte_stall"); }
void psx_gte_read(CPUState *, uint32_t target) { note("gte_read {}", target); }
uint32_t psx_cyc_lwc2_read(CPUState *, uint32_t a)
{
    note("lwc2_read {:08X}", a);
    return read_word(a);
}
void psx_icache_fetch(CPUState *, uint32_t a) { note("fetch {:08X}", a); }
void psx_check_interrupts_at(CPUState *, uint32_t pc)
{
    note("check {:08X}", pc);
    // A negative count short-circuits and is not decremented. With 2, two checks pass and the
    // third throws, leaving -1, so later checks run without a limit.
    if (g_form.checks_before_stop >= 0 && g_form.checks_before_stop-- == 0)
        throw FormTrap{"check point stop"};
}
uint32_t psx_rfe_mark_escape(void)
{
    note("rfe_escape");
    return 0;
}
void psx_store_hooked_sr_update(void) { note("store_hooked_sr"); }
uint64_t psx_restore_state_escape(void)
{
    note("restore_escape pc={:08X}", g_form.ctx ? g_form.ctx->pc : 0);
    return 0;
}
int psx_syscall(CPUState *ctx, uint32_t value)
{
    note("syscall {:X} pc={:08X}", value, ctx->pc);
    // An answer of 0 clears pc, after the line above has logged it; other answers leave pc as the
    // caller set it.
    if (g_form.syscall_answer == 0)
        ctx->pc = 0; // completed inline
    return g_form.syscall_answer;
}
void psx_break(CPUState *, uint32_t code, uint32_t pc)
{
    note("break {:X} {:08X}", code, pc);
    throw FormTrap{"break"};
}
void psx_arith_overflow(CPUState *ctx)
{
    note("overflow pc={:08X}", ctx->pc);
    throw FormTrap{"overflow"};
}
// Returns after logging, unlike psx_break and psx_arith_overflow, so the caller goes on.
void psx_unaligned_access(CPUState *, uint32_t a, uint32_t pc) { note("unaligned {:08X} {:08X}", a, pc); }
void psx_unknown_dispatch(CPUState *, uint32_t a, uint32_t key) { note("unknown_dispatch {:08X} {:08X}", a, key); }
void gte_execute(CPUState *, uint32_t command) { note("gte_execute {:X}", command); }
uint32_t gte_read_data(const CPUState *ctx, uint32_t reg)
{
    note("gte_read_data {}", reg);
    // The added 100 hex marks a value that came through this call: a register holding 5 reads as
    // 105, while the array itself still holds 5.
    return ctx->gte_data[reg] + 0x100;
}
uint32_t gte_read_ctrl(const CPUState *ctx, uint32_t reg)
{
    note("gte_read_ctrl {}", reg);
    return ctx->gte_ctrl[reg] + 0x100;
}
void gte_write_data(CPUState *ctx, uint32_t reg, uint32_t value)
{
    note("gte_write_data {} {:08X}", reg, value);
    ctx->gte_data[reg] = value;
}
void gte_write_ctrl(CPUState *ctx, uint32_t reg, uint32_t value)
{
    note("gte_write_ctrl {} {:08X}", reg, value);
    ctx->gte_ctrl[reg] = value;
}
void gte_precision_store_word(uint32_t a, uint32_t reg) { note("gte_precision_store {:08X} {}", a, reg); }
void psx_pgxp_alu(CPUState *, uint32_t insn, uint32_t result, uint32_t a, uint32_t b)
{
    if (g_form.log_pgxp)
        note("pgxp_alu {:08X} {:08X} {:08X} {:08X}", insn, result, a, b);
}
void psx_pgxp_load(CPUState *, uint32_t insn, uint32_t a, uint32_t v)
{
    if (g_form.log_pgxp)
        note("pgxp_load {:08X} {:08X} {:08X}", insn, a, v);
}
void psx_pgxp_store(CPUState *, uint32_t insn, uint32_t a, uint32_t v)
{
    if (g_form.log_pgxp)
        note("pgxp_store {:08X} {:08X} {:08X}", insn, a, v);
}
void psx_pgxp_muldiv(CPUState *, uint32_t insn, uint32_t hi, uint32_t lo, uint32_t rs, uint32_t rt)
{
    if (g_form.log_pgxp)
        note("pgxp_muldiv {:08X} {:08X} {:08X} {:08X} {:08X}", insn, hi, lo, rs, rt);
}
void psx_pgxp_cop2(CPUState *, uint32_t insn, uint32_t v, uint32_t a)
{
    if (g_form.log_pgxp)
        note("pgxp_cop2 {:08X} {:08X} {:08X}", insn, v, a);
}
int psx_ws_cull_slti(int32_t value, int32_t imm)
{
    note("cull_slti {} {}", value, imm);
    return value < imm;
}
int psx_ws_cull_bgez(int32_t value)
{
    note("cull_bgez {}", value);
    return value >= 0;
}
int psx_ws_cull_bltz(int32_t value)
{
    note("cull_bltz {}", value);
    return value < 0;
}
int psx_mod_function_entry(CPUState *ctx, uint32_t address)
{
    note("mod_function_entry {:08X}", address);
    // A taken hook acts as if the guest function had returned at once, with pc set to the return
    // address in r31.
    if (g_form.mod_hook_answer)
        ctx->pc = ctx->gpr[31];
    return g_form.mod_hook_answer;
}
void psx_mod_instruction(CPUState *ctx, uint32_t pc, uint32_t word)
{
    // Logging v0 shows whether the instructions before this point have already written their
    // result to the context.
    note("mod_instruction {:08X} {:08X} v0={}", pc, word, ctx->gpr[2]);
}
int psx_slice_block_impl(CPUState *ctx, uint32_t address, uint32_t count, uint32_t force)
{
    note("slice {:08X} {} {}", address, count, force);
    // Presence in the map decides, so a block mapped to pc 0 still counts as taken. count and
    // force are only logged.
    const auto it = g_form.slice_pc.find(address);
    if (it == g_form.slice_pc.end())
        return 0;
    ctx->pc = it->second;
    return 1;
}
int psx_game_text_native_ok(uint32_t address)
{
    note("native_ok {:08X}", address);
    return g_form.native_ok;
}
