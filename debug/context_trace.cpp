// debug/context_trace.cpp — the thread-event and restore recorders the core calls, and their two rings
// (static, zero at start: untouched pages cost nothing, and nothing is written while the server is off).
#include "debug/context_trace.h"

#include <cstring>

#include "core/cpu_state.h"
#include "core/host_frame_count.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/debug_server_io.h"
#include "input/sio.h"

namespace {

ThreadTraceRecord s_thread_trace[k_context_trace_capacity];
uint64_t s_thread_trace_seq;
RestoreTraceRecord s_restore_trace[k_context_trace_capacity];
uint64_t s_restore_trace_seq;
ProbeTraceRecord s_probe_trace[k_context_trace_capacity];
uint64_t s_probe_trace_seq;

// A word of guest RAM at a kernel address (a TCB's), 0 outside RAM.
uint32_t ram_word(uint32_t address) {
    const uint32_t physical = address & 0x1FFFFFFCu;
    if (address == 0 || physical >= g_psx_ram_size) return 0;
    uint32_t word;
    std::memcpy(&word, &g_psx_ram[physical], 4);
    return word;
}

// TCB layout: status word at 0, r0..r31 from 8, the resume pc at 136, SR at 148.
uint32_t tcb_reg(uint32_t tcb, int reg) { return tcb ? ram_word(tcb + 8 + 4u * (uint32_t)reg) : 0; }

}  // namespace

const char *context_trace_thread_kind_name(uint32_t kind) {
    switch (kind) {
    case 1: return "save";
    case 2: return "restore";
    case 3: return "change_enter";
    case 4: return "invalid";
    case 5: return "same";
    case 6: return "inactive_current";
    case 7: return "target_missing";
    case 8: return "switch_to";
    case 9: return "switch_back";
    case 10: return "fiber_entry";
    case 11: return "fiber_done";
    case 12: return "fiber_return_restore";
    case 13: return "fiber_dispatch_exit";
    case 20: return "syscall3_enter";
    case 24: return "syscall3_enter_in_exc";
    case 26: return "fiber_dispatch_exit_in_exc";
    case 30: return "inexc_switch_escape";
    case 31: return "inexc_switch_defer";
    case 32: return "deferred_switch_escape";
    case 33: return "deferred_switch_stale";
    default: return "unknown";
    }
}

const char *context_trace_restore_kind_name(uint32_t kind) {
    static const char *const k_names[] = {"restore_escape", "rfe_escape", "restore_resume", "rfe_resume"};
    return kind >= 1 && kind <= 4 ? k_names[kind - 1] : "unknown";
}

// current and target are the two TCBs of the event, extra its resume pc; the saved registers are the target
// TCB's (the ones a switch restores), or the current one's when there is no target.
void debug_server_log_thread_event(int kind, CPUState *ctx, uint32_t current, uint32_t target, uint32_t extra) {
    if (!debug_server_is_started()) return;
    const uint64_t seq = s_thread_trace_seq++;
    ThreadTraceRecord &r = s_thread_trace[seq % k_context_trace_capacity];
    r = ThreadTraceRecord{};
    r.seq = seq;
    r.kind = (uint32_t)kind;
    r.current_tcb = current;
    r.target_tcb = target;
    r.current_state = ram_word(current);
    r.target_state = ram_word(target);
    r.target_pc = extra;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    if (ctx) {
        r.current_ptr = psx_sched_current_tcb(ctx);
        r.ra = ctx->gpr[31];
        r.sp = ctx->gpr[29];
        for (int i = 0; i < 4; ++i) {
            r.a[i] = ctx->gpr[4 + i];
            r.s[i] = ctx->gpr[16 + i];
        }
        r.sr = ctx->cop0[PSX_COP0_SR];
        r.epc = ctx->cop0[PSX_COP0_EPC];
    }
    const uint32_t saved = target ? target : current;
    for (int i = 0; i < 4; ++i) {
        r.saved_a[i] = tcb_reg(saved, 4 + i);
        r.saved_s[i] = tcb_reg(saved, 16 + i);
    }
    r.saved_sp = tcb_reg(saved, 29);
    r.saved_ra = tcb_reg(saved, 31);
    r.saved_pc = saved ? ram_word(saved + 136) : 0;
    r.saved_sr = saved ? ram_word(saved + 148) : 0;
    r.istat = i_stat.value;
    r.imask = i_mask.value;
    r.frame = (uint32_t)s_frame_count;
    r.in_exc = psx_get_in_exception() ? 1 : 0;
}

// pc is where the guest goes on (the escape's target), code the escape code; cpu_pc is the context's pc.
void debug_server_log_restore_event(int kind, uint32_t pc, int code) {
    if (!debug_server_is_started()) return;
    const uint64_t seq = s_restore_trace_seq++;
    RestoreTraceRecord &r = s_restore_trace[seq % k_context_trace_capacity];
    r = RestoreTraceRecord{};
    r.seq = seq;
    r.kind = (uint32_t)kind;
    r.jmp = (uint32_t)code;
    r.target = pc;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.byte_seq = sio_get_seq();
    if (const CPUState *ctx = debug_cpu_ptr) {
        r.cpu_pc = ctx->pc;
        r.ra = ctx->gpr[31];
        r.sp = ctx->gpr[29];
        r.v0 = ctx->gpr[2];
        r.v1 = ctx->gpr[3];
        for (int i = 0; i < 4; ++i) r.a[i] = ctx->gpr[4 + i];
        r.s0 = ctx->gpr[16];
        r.s1 = ctx->gpr[17];
        r.sr = ctx->cop0[PSX_COP0_SR];
        r.epc = ctx->cop0[PSX_COP0_EPC];
    }
    r.istat = i_stat.value;
    r.imask = i_mask.value;
    r.frame = (uint32_t)s_frame_count;
    r.in_exc = psx_get_in_exception() ? 1 : 0;
}

// A probe site of the compiled BIOS: its address (KSEG1 ROM form) and the context there.
void debug_server_log_probe(uint32_t probe_address, CPUState *ctx) {
    if (!debug_server_is_started()) return;
    const uint64_t seq = s_probe_trace_seq++;
    ProbeTraceRecord &r = s_probe_trace[seq % k_context_trace_capacity];
    r = ProbeTraceRecord{};
    r.seq = seq;
    r.pc = probe_address;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.byte_seq = sio_get_seq();
    if (ctx) {
        r.ra = ctx->gpr[31];
        r.sp = ctx->gpr[29];
        r.v0 = ctx->gpr[2];
        r.v1 = ctx->gpr[3];
        for (int i = 0; i < 4; ++i) r.a[i] = ctx->gpr[4 + i];
        r.sr = ctx->cop0[PSX_COP0_SR];
        r.epc = ctx->cop0[PSX_COP0_EPC];
    }
    r.istat = i_stat.value;
    r.imask = i_mask.value;
    r.frame = (uint32_t)s_frame_count;
    r.in_exc = psx_get_in_exception() ? 1 : 0;
}

uint64_t context_trace_thread_total(void) { return s_thread_trace_seq; }
uint64_t context_trace_restore_total(void) { return s_restore_trace_seq; }

const ThreadTraceRecord &context_trace_thread_at(uint64_t seq) {
    return s_thread_trace[seq % k_context_trace_capacity];
}

const RestoreTraceRecord &context_trace_restore_at(uint64_t seq) {
    return s_restore_trace[seq % k_context_trace_capacity];
}

// Only slots below the total are ever read, so a clear need not touch (and make resident) the ring.
void context_trace_thread_clear(void) { s_thread_trace_seq = 0; }
void context_trace_restore_clear(void) { s_restore_trace_seq = 0; }
void context_trace_probe_clear(void) { s_probe_trace_seq = 0; }
uint64_t context_trace_probe_total(void) { return s_probe_trace_seq; }
const ProbeTraceRecord &context_trace_probe_at(uint64_t seq) { return s_probe_trace[seq % k_context_trace_capacity]; }
