// core/traps.cpp — SYSCALL, BREAK, overflow and misaligned-access traps, the unknown-dispatch path with its
// jump-stub follower, the crash file and the bail ledger.
#include "core/traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_fiber.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "guest/psx_bios_backend.h"
#include "host/host_frame.h"
#include "interp/data_shards.h"
#include "interp/overlay_loader.h"

// Deals with guest control flow that ends in a trap, a system call or an address without known
// code. Handlers pass the way on to their caller through ctx->pc, some with a return value, and pc
// 0 often goes with a reason in g_pc0_reason. Fatal cases format a text and end in trap_crash,
// which does not return. An unknown address is first read as a jump stub before it counts as
// unknown. The bail ledger and the return-address tripwire only record, and leave guest state as
// it is.
uint32_t g_pc0_reason;
uint64_t g_sentinel_dispatch_arrivals;

namespace {

constexpr uint32_t k_sr = PSX_COP0_SR;
constexpr uint32_t k_cause = PSX_COP0_CAUSE;
constexpr uint32_t k_epc = PSX_COP0_EPC;
// Bit 22 of SR picks the ROM exception vector at 0xBFC00180 over the RAM one at 0x80000080.
constexpr uint32_t k_bev = 1u << 22;

// Holds -1 until the environment is read, then 0 or 1.
int s_fail_fast = -1;
int s_adel_hits;

// Keyed by site_ra and wild_pc together. The stack pointers and first_frame stay those of the
// first hit; later hits only raise count.
struct BailSlot {
    uint32_t site_ra;
    uint32_t wild_pc;
    uint32_t site_sp;
    uint32_t guest_sp;
    uint64_t count;
    uint32_t first_frame;
    uint8_t used;
};
BailSlot s_bail[1024];
uint32_t s_bail_unique;

struct RaTripwire {
    int latched;
    uint32_t site, pc, prev_ra, frame, in_exception, sp;
} s_tripwire;

[[noreturn]] void crash_format(const char *format, ...) __attribute__((format(printf, 1, 2)));

void crash_format(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    trap_crash(text);
}

// Undoes one exception entry as RFE does: the previous and old mode pairs move down two bits,
// while bits 4 and 5 stay. Low bits 0x14 become 0x15.
uint32_t pop_mode_stack(uint32_t sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xFu); }

// With BEV set the handler is the ROM's; the RAM vector only counts once something is written there.
bool exception_handler_present(CPUState *ctx) {
    return (ctx->cop0[k_sr] & k_bev) || ctx->read32(0x80000080u) != 0;
}

// Appends to a bounded text; returns false once it is full.
struct Report {
    char *text;
    size_t cap;
    size_t len;
    void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        if (len + 1 >= cap) return;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(text + len, cap - len, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, so len is held at cap - 1: with cap 1024 and len
        // 1000, a result of 50 gives 1023, and the next call adds nothing.
        if (n > 0) len = len + (size_t)n < cap ? len + (size_t)n : cap - 1;
    }
};

void ram_scan(Report &r, uint32_t value) {
    r.add("\n  RAM scan for 0x%08X:\n", value);
    int found = 0;
    // Looks at aligned words only. Stopping at 16320 characters lets the last line fit whole in
    // the caller's 16384-byte buffer.
    for (uint32_t offset = 0; offset + 4 <= g_psx_ram_size && found < 16 && r.len < 16320; offset += 4) {
        uint32_t word;
        memcpy(&word, &g_psx_ram[offset], 4);
        if (word == value) {
            r.add("    RAM[0x%08X] = 0x%08X\n", offset + 0x80000000u, word);
            ++found;
        }
    }
    if (!found) r.add("    (not found in live PSX RAM)\n");
}

[[noreturn]] void misaligned_report(CPUState *ctx, uint32_t address, uint32_t key) {
    static char buffer[16384];
    Report r{buffer, sizeof buffer, 0};
    buffer[0] = 0;
    r.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n  cpu->pc:      "
          "0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n  $a0:          0x%08X\n "
          " $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n  "
          "COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
          address, address & ~3u, key, ctx->pc, ctx->gpr[31], ctx->gpr[25], ctx->gpr[2], ctx->gpr[4], ctx->gpr[5],
          ctx->gpr[6], ctx->gpr[7], ctx->cop0[k_epc], ctx->cop0[k_sr], ctx->cop0[k_cause]);
    uint64_t seq = crash_trace_dispatch_seq_get();
    // With seq at 100 the entries asked for are 68 to 99, oldest first; with seq at 5 they are 0
    // to 4.
    int n = seq < 32 ? (int)seq : 32;
    r.add("\n  dispatch_tail (last %d of %llu):\n", n, (unsigned long long)seq);
    for (int i = 0; i < n && r.len <= 16335; ++i)
        r.add("    [%3d] 0x%08X\n", i, crash_trace_dispatch_ring_get(seq - (uint64_t)n + (uint64_t)i));
    // Looks for the target both as it is and in its aligned form, since a match may show where the
    // bad pointer was stored.
    ram_scan(r, address);
    ram_scan(r, address & ~3u);
    fputs(buffer, stderr);
    fflush(stderr);
    trap_crash(buffer);
}

bool fail_fast(void) {
    if (s_fail_fast < 0) {
        const char *v = getenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        // Only a value that begins with the digit 0 turns this off; unset or empty leaves it on.
        // The answer is kept, so later changes to the environment have no effect.
        s_fail_fast = (v && v[0] == '0') ? 0 : 1;
    }
    return s_fail_fast == 1;
}

uint32_t op_of(uint32_t w) { return w >> 26; }
uint32_t rs_of(uint32_t w) { return (w >> 21) & 31u; }
uint32_t rt_of(uint32_t w) { return (w >> 16) & 31u; }
uint32_t rd_of(uint32_t w) { return (w >> 11) & 31u; }
uint32_t imm_of(uint32_t w) { return w & 0xFFFFu; }
// The cast through int16_t extends the sign: 0xFFFC becomes 0xFFFFFFFC, so adding it to an
// unsigned address subtracts 4.
uint32_t simm_of(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFFu); }
bool is_jr(uint32_t w, uint32_t reg) { return op_of(w) == 0 && (w & 0x3Fu) == 8 && rs_of(w) == reg; }

// Follows a tiny jump stub at the address; false when the words are not one.
bool follow_stub(CPUState *ctx, uint32_t address) {
    // Seven words cover the longest form, the jump table with a NOP before its JR. No register and
    // no pc is written unless a form matches in full.
    uint32_t w[7];
    for (int i = 0; i < 7; ++i) w[i] = ctx->read32(address + 4u * (uint32_t)i);
    if (op_of(w[0]) == 2) {
        // J holds a word index within the current 256 MB region: at 0x80010000 the word 0x08010000
        // leads to 0x80040000.
        ctx->pc = (address & 0xF0000000u) | ((w[0] << 2) & 0x0FFFFFFCu);
        return true;
    }
    if (op_of(w[0]) == 0 && (w[0] & 0x3Fu) == 8) {
        ctx->pc = ctx->gpr[rs_of(w[0])];
        return true;
    }
    if (op_of(w[0]) == 9 && rs_of(w[0]) == 0 && is_jr(w[1], rt_of(w[0]))) {
        // The word after JR is its delay slot and runs before the target does, so its register
        // must be loaded here. For 0x240A00A0, JR $10, 0x24090017 this sets $9 to 0x17 and pc to
        // 0xA0.
        if (op_of(w[2]) == 9 && rs_of(w[2]) == 0 && rt_of(w[2]) != 0) ctx->gpr[rt_of(w[2])] = simm_of(w[2]);
        ctx->pc = simm_of(w[0]);
        return true;
    }
    if (op_of(w[0]) == 15) {
        uint32_t reg = rt_of(w[0]);
        uint32_t base;
        bool second = rs_of(w[1]) == reg && rt_of(w[1]) == reg;
        // ADDIU extends the sign of its immediate and ORI does not: after LUI 0x8005, a low half
        // of 0x8000 gives 0x80048000 with ADDIU but 0x80058000 with ORI.
        if (op_of(w[1]) == 9 && second) {
            base = (imm_of(w[0]) << 16) + simm_of(w[1]);
        } else if (op_of(w[1]) == 13 && second) {
            base = (imm_of(w[0]) << 16) | imm_of(w[1]);
        } else {
            return false;
        }
        if (is_jr(w[2], reg)) {
            ctx->pc = base;
            return true;
        }
        // Jump table: SLL d, i, 2 / ADDU-or-ADD R, R, d / LW R, off(R) / [NOP] / JR R.
        uint32_t d = rd_of(w[2]), index = rt_of(w[2]);
        // A shift by 2 scales the index to 4-byte entries. Register 0 as d is refused because a
        // write to it is lost.
        bool sll = op_of(w[2]) == 0 && (w[2] & 0x3Fu) == 0 && ((w[2] >> 6) & 31u) == 2 && rs_of(w[2]) == 0 && d != 0;
        uint32_t funct = w[3] & 0x3Fu;
        // Addition works either way round, so both operand orders match.
        bool add = op_of(w[3]) == 0 && (funct == 0x21 || funct == 0x20) && rd_of(w[3]) == reg &&
                   ((rs_of(w[3]) == reg && rt_of(w[3]) == d) || (rs_of(w[3]) == d && rt_of(w[3]) == reg));
        bool lw = op_of(w[4]) == 0x23 && rs_of(w[4]) == reg && rt_of(w[4]) == reg;
        // The optional NOP fills the load delay slot of the LW.
        bool jr = is_jr(w[5], reg) || (w[5] == 0 && is_jr(w[6], reg));
        if (sll && add && lw && jr) {
            // With base 0x80010000, offset 0x10 and index 3, the target is read from 0x8001001C.
            ctx->pc = ctx->read32(base + simm_of(w[4]) + 4u * ctx->gpr[index]);
            return true;
        }
    }
    return false;
}

// Serves system call 3, with the wanted TCB in $a1. Inside an exception, or when a TCB is not
// valid or not in use, it falls back to the kernel return path; without the HLE scheduler, fibers
// do the switch. A real switch leaves through psx_scheduler_escape and does not come back.
int thread_switch(CPUState *ctx) {
    uint32_t cur = psx_sched_current_tcb(ctx);
    uint32_t target = ctx->gpr[5];
    uint32_t resume = ctx->pc;
    bool in_exception = psx_get_in_exception() != 0;
    debug_server_log_thread_event(in_exception ? 24 : 20, ctx, cur, target, resume);
    if (in_exception) return psx_kernel_return_path(ctx);
    if (!psx_hle_scheduler_enabled()) return psx_fiber_thread_switch(ctx, cur, target);
    cur = psx_sched_current_tcb(ctx);
    debug_server_log_thread_event(3, ctx, cur, target, 0);
    if (!psx_sched_tcb_valid(ctx, cur) || !psx_sched_tcb_valid(ctx, target)) {
        debug_server_log_thread_event(4, ctx, cur, target, 0);
        return psx_kernel_return_path(ctx);
    }
    // Switching to the running thread saves and restores nothing.
    if (target == cur) {
        debug_server_log_thread_event(5, ctx, cur, target, 0);
        ctx->pc = 0;
        return 0;
    }
    if (ctx->read32(target) != k_psx_tcb_in_use) {
        debug_server_log_thread_event(7, ctx, cur, target, 0);
        return psx_kernel_return_path(ctx);
    }
    // Comes before the save and the change of current TCB, so returning here leaves both undone.
    if (overlay_loader_shadow_native_thread_switch_bail()) return 1;
    // The last chance to save the live registers, as the escape below does not return. A thread
    // whose TCB is no longer in use is not saved.
    if (ctx->read32(cur) == k_psx_tcb_in_use) psx_save_context_to_tcb(ctx, cur, ctx->gpr[31]);
    psx_sched_set_current_tcb(ctx, target);
    g_sched_return_tcb = cur;
    ds_note_thread_switch();
    debug_server_log_thread_event(8, ctx, cur, target, 0);
    if (parity_trace_is_armed())
        parity_trace_record(3, ctx->pc, ctx->gpr[31], ctx->gpr[29], target, traps_parity_rw, ctx);
    psx_scheduler_escape(PSX_SCHED_ESCAPE_THREAD_SWITCH, target, 0);
}

}  // namespace

void trap_crash(const char *text) {
    // Overwrites the file of an earlier crash. If it can't be opened the halt still follows, and
    // closing it first gets the text written before the process ends.
    FILE *file = fopen("psx_crash.txt", "w");
    if (file) {
        fputs(text, file);
        fputc('\n', file);
        fclose(file);
    }
    psx_fatal_halt(text);
}

// Reloads the current thread from its TCB, found through the pointer at 0x108. Outside an
// exception it returns 1 with pc set; inside one it leaves by the exception jump. With no PCB or
// TCB it acts as a plain return from exception, using EPC and the live SR.
int psx_kernel_return_path(CPUState *ctx) {
    uint32_t pcb = ctx->read32(0x108);
    uint32_t tcb = pcb ? ctx->read32(pcb) : 0;
    if (pcb && tcb) {
        // Register n lies at tcb + 8 + 4n, so $1 is at 12 and $31 at 132, just before the pc at
        // 136. Register 0 is skipped because it is constant.
        for (uint32_t n = 1; n < 32; ++n) ctx->gpr[n] = ctx->read32(tcb + 8 + 4 * n);
        ctx->hi = ctx->read32(tcb + 140);
        ctx->lo = ctx->read32(tcb + 144);
        ctx->cop0[k_sr] = pop_mode_stack(ctx->read32(tcb + 148));
        // SR must already hold its new value here, since these calls follow up the change in
        // interrupt enable.
        psx_store_hooked_sr_update();
        psx_irq_soft_update(ctx);
        ctx->pc = ctx->read32(tcb + 136);
        if (!psx_get_in_exception()) return 1;
        g_exc_escape_reason = 2;
        g_rfe_escape_pending = 0;
        psx_exception_longjmp();
    }
    ctx->cop0[k_sr] = pop_mode_stack(ctx->cop0[k_sr]);
    ctx->pc = ctx->cop0[k_epc];
    return 1;
}

// $a0 picks the service. Numbers 1 to 3 are handled here without entering the guest's handler; the
// rest, 0 included, raise a real exception.
int psx_syscall(CPUState *ctx, uint32_t) {
    uint32_t function = ctx->gpr[4];
    uint32_t &sr = ctx->cop0[k_sr];
    switch (function) {
    case 1:
        // $v0 gets the old interrupt enable bit before it is cleared, so the guest can tell
        // whether interrupts were on.
        ctx->gpr[2] = sr & 1u;
        sr &= ~1u;
        g_pc0_reason = 3;
        ctx->pc = 0;
        return 0;
    case 2:
        // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line; a device
        // interrupt needs both.
        sr |= 0x401u;
        g_pc0_reason = 3;
        ctx->pc = 0;
        return 0;
    case 3: return thread_switch(ctx);
    default: break;
    }
    uint32_t old_sr = sr;
    bool bev = old_sr & k_bev;
    if (!exception_handler_present(ctx)) crash_format("SYSCALL %u with no handler @ PC=0x%08X", function, ctx->pc);
    ctx->cop0[k_epc] = ctx->pc;
    // Bits 2 to 6 of Cause hold the exception code; 0x20 is code 8, a system call.
    ctx->cop0[k_cause] = (ctx->cop0[k_cause] & ~0x7Cu) | 0x20u;
    sr = (old_sr & ~0x3Fu) | ((old_sr << 2) & 0x3Cu);
    psx_dispatch(ctx, bev ? 0xBFC00180u : 0x80000080u);
    return 1;
}

// BREAK and arithmetic overflow are fatal here, without a try at the guest's exception handler.
void psx_break(CPUState *, uint32_t code, uint32_t pc) { crash_format("BREAK @ PC=0x%08X, code=0x%05X", pc, code); }

void psx_arith_overflow(CPUState *ctx) { crash_format("OVERFLOW @ PC=0x%08X", ctx->pc); }

void psx_raise_address_error(CPUState *ctx, uint32_t pc, uint32_t bad, uint32_t code) {
    ctx->cop0[8] = bad;
    ctx->cop0[k_epc] = pc;
    uint32_t &sr = ctx->cop0[k_sr];
    // Pushes the mode stack: low bits 0x0B become 0x2C. The lowest two bits end up 0, so the
    // handler starts in kernel mode with interrupts off.
    sr = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
    uint32_t &cause = ctx->cop0[k_cause];
    // The mask clears the branch delay flag in bit 31 and the old code; code 4 is stored as 0x10.
    cause = (cause & ~0x8000007Cu) | (code << 2);
    ctx->pc = (sr & k_bev) ? 0xBFC00180u : 0x80000080u;
}

void psx_unaligned_access(CPUState *ctx, uint32_t address, uint32_t pc) {
    // A program may handle its own address errors (the kernel's unresolved-exception call), as the
    // interpreter's are; SH and SW are stores.
    if (exception_handler_present(ctx)) {
        // Starts at 0, so if the peek leaves it alone the opcode is 0 and the error counts as a
        // load.
        uint32_t word = 0;
        psx_peek_word(pc, &word);
        const uint32_t op = word >> 26;
        psx_raise_address_error(ctx, pc, address, op == 0x29 || op == 0x2B ? 5 : 4);
        return;
    }
    char text[1024];
    Report r{text, sizeof text, 0};
    text[0] = 0;
    r.add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n  Callback table at "
          "0x800DFEE0:",
          address, pc, ctx->gpr[31], ctx->gpr[2], ctx->gpr[4], ctx->gpr[25], ++s_adel_hits);
    // Eleven words, the last at 0x800DFF08; the mask read below is the word right after them.
    for (uint32_t i = 0; i <= 10; ++i) r.add(" [%u]=0x%08X", i, ctx->read32(0x800DFEE0u + 4 * i));
    r.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read32(0x800DFF0Cu), ctx->gpr[16], ctx->gpr[17],
          ctx->gpr[18]);
    trap_crash(text);
}

int psx_unknown_dispatch_fail_fast(void) { return fail_fast(); }

void psx_unknown_dispatch(CPUState *ctx, uint32_t address, uint32_t key) {
    if (address == 0) {
        g_pc0_reason = 4;
        ctx->pc = 0;
        return;
    }
    // Inside an exception the sentinel address means the handler is done, so control jumps out.
    // Outside one it is counted and goes on through the tests below.
    if (address == k_psx_exception_sentinel) {
        if (psx_get_in_exception()) {
            ctx->pc = 0;
            psx_exception_longjmp();
        }
        ++g_sentinel_dispatch_arrivals;
    }
    if (key == 0xE10) {
        ctx->pc = 0;
        return;
    }
    // Does not return, so follow_stub only gets word-aligned addresses.
    if (address & 3) misaligned_report(ctx, address, key);
    if (follow_stub(ctx, address)) return;
    // Recorded ahead of the fail-fast test, so the entry is made whether the run halts or goes on.
    psx_unknown_dispatch_record(address, key, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
    if (fail_fast()) {
        psx_crash_trace_dump("fail_fast_unknown_dispatch");
        crash_format("FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 see "
                     "psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
                     "recompiler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log "
                     "instead)\n",
                     address, key, ctx->gpr[31], ctx->gpr[4], ctx->gpr[5]);
    }
    g_pc0_reason = 4;
    ctx->pc = 0;
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    // Probing wraps at 1024: from home 0x3FF the next slot is 0. Slots are freed only all at once
    // by the reset, so the first unused slot proves that the pair isn't stored.
    uint32_t home = ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & 0x3FFu;
    for (uint32_t probe = 0; probe < 16; ++probe) {
        BailSlot &slot = s_bail[(home + probe) & 0x3FFu];
        if (slot.used && slot.site_ra == site_ra && slot.wild_pc == wild_pc) {
            ++slot.count;
            return;
        }
        if (!slot.used) {
            slot = BailSlot{site_ra, wild_pc, site_sp, guest_sp, 1, (uint32_t)s_frame_count, 1};
            ++s_bail_unique;
            return;
        }
    }
    // With all 16 slots held by other pairs, the hit goes to the home slot's count. The sum of
    // hits stays right, but this pair gets no entry and isn't in s_bail_unique.
    ++s_bail[home].count;
}

// Finds the slot with the highest count; on a tie the lower index wins. An empty ledger gives
// zeros, and any pointer may be null.
void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique) {
    const BailSlot *top = nullptr;
    for (const BailSlot &slot : s_bail)
        if (slot.used && (!top || slot.count > top->count)) top = &slot;
    BailSlot none{};
    if (!top) top = &none;
    if (site_ra) *site_ra = top->site_ra;
    if (wild_pc) *wild_pc = top->wild_pc;
    if (site_sp) *site_sp = top->site_sp;
    if (guest_sp) *guest_sp = top->guest_sp;
    if (count) *count = top->count;
    if (unique) *unique = s_bail_unique;
}

void psx_bail_ledger_reset(void) {
    memset(s_bail, 0, sizeof s_bail);
    s_bail_unique = 0;
}

void psx_ra_tripwire(CPUState *ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    // Trips once, when $ra has just turned into 1. A prev_ra of 1 is passed over, so the record
    // names the site of the change and not a later one.
    if (s_tripwire.latched || ctx->gpr[31] != 1 || prev_ra == 1) return;
    s_tripwire = RaTripwire{1, site, pc, prev_ra, (uint32_t)s_frame_count, (uint32_t)psx_get_in_exception(), ctx->gpr[29]};
}

// Has the form of a memory reader, as which thread_switch hands it to parity_trace_record.
uint32_t traps_parity_rw(CPUState *ctx, uint32_t address) { return ctx->read32(address); }
