// debug/sio_ctrl_trace.cpp — the serial port's control-register trace and its recorder (the port's
// register-write hook, debug/sio_write_hook.cpp, calls it).
#include "debug/sio_ctrl_trace.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "debug/debug_server.h"
#include "debug/debug_server_io.h"
#include "input/sio.h"

namespace {

SioCtrlTraceRecord s_trace[k_sio_ctrl_trace_capacity];  // static and zero: untouched pages cost nothing
uint64_t s_total;

}  // namespace

// Only control-register writes are kept. The hook carries no
// width: the register's own (16 bits) is recorded.
void sio_ctrl_trace_record(uint32_t address, uint32_t value) {
    if ((address & 0x1FFFFFFFu) != k_sio_ctrl || !debug_server_is_started()) return;
    const uint64_t seq = s_total++;
    SioCtrlTraceRecord &r = s_trace[seq % k_sio_ctrl_trace_capacity];
    r = SioCtrlTraceRecord{};
    r.seq = seq;
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.value = value & 0xFFFF;
    r.byte_seq = sio_get_seq();
    if (const CPUState *ctx = debug_cpu_ptr) {
        r.cpu_pc = ctx->pc;
        r.ra = ctx->gpr[31];
        r.sp = ctx->gpr[29];
        r.v0 = ctx->gpr[2];
        r.v1 = ctx->gpr[3];
        r.a0 = ctx->gpr[4];
        r.a1 = ctx->gpr[5];
        r.a2 = ctx->gpr[6];
        r.a3 = ctx->gpr[7];
        r.sr = ctx->cop0[PSX_COP0_SR];
        r.epc = ctx->cop0[PSX_COP0_EPC];
    }
    r.istat = i_stat.value;
    r.imask = i_mask.value;
    r.width = 2;
    r.in_exc = psx_get_in_exception() ? 1 : 0;
}

uint64_t sio_ctrl_trace_total(void) { return s_total; }
const SioCtrlTraceRecord &sio_ctrl_trace_at(uint64_t seq) { return s_trace[seq % k_sio_ctrl_trace_capacity]; }
// Only records below the total are read, so the clear leaves the slots as they are.
void sio_ctrl_trace_clear(void) { s_total = 0; }
