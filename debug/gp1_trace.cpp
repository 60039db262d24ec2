// debug/gp1_trace.cpp — the GP1 write trace.
#include "debug/gp1_trace.h"

#include <cstdlib>

#include "core/cpu_state.h"
#include "core/host_frame_count.h"
#include "debug/debug_server.h"

namespace {

Gp1TraceRecord *s_ring;
uint64_t s_total;
bool s_active;

}  // namespace

void gp1_trace_note(uint32_t word) {
    if (!s_active) return;
    // The total is not reset by a stop or a new start, so numbering continues across them.
    const uint64_t seq = s_total++;
    Gp1TraceRecord &r = s_ring[seq % k_gp1_trace_capacity];
    // Clears the slot first; without a registered context the register fields would otherwise keep
    // the overwritten record's values.
    r = Gp1TraceRecord{};
    r.seq = seq;
    r.val = word;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    if (const CPUState *ctx = debug_cpu_ptr) {
        r.cpu_pc = ctx->pc;
        r.ra = ctx->gpr[31];
        r.sp = ctx->gpr[29];
        r.a0 = ctx->gpr[4];
        r.a1 = ctx->gpr[5];
        r.sr = ctx->cop0[PSX_COP0_SR];
        r.epc = ctx->cop0[PSX_COP0_EPC];
    }
    r.frame = (uint32_t)s_frame_count;
}

bool gp1_trace_start(void) {
    if (!s_ring) s_ring = static_cast<Gp1TraceRecord *>(calloc(k_gp1_trace_capacity, sizeof(Gp1TraceRecord)));
    // Active only with a ring in hand, so gp1_trace_note needs no null test. A failed allocation
    // returns false, and a later start tries again.
    s_active = s_ring != nullptr;
    return s_active;
}

void gp1_trace_stop(void) { s_active = false; }
const Gp1TraceRecord *gp1_trace_ring(void) { return s_ring; }
uint64_t gp1_trace_total(void) { return s_total; }
