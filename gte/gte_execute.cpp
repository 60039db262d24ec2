// gte/gte_execute.cpp — the command executor and the replay sandbox.
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "debug/crash_trace.h"
#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

int (*g_psx_projection_command)(CPUState *cpu, uint32_t command) = nullptr;

namespace Korvalith::GTE {
namespace {

struct ExecutorState {
    bool sandbox = false;
    uint32_t call_site = 0;
    uint32_t saved_call_site = 0;
};
ExecutorState s_exec;

[[noreturn]] void unknown_command(uint32_t command) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "GTE unknown command 0x%02X (word 0x%08X)", command & 0x3F, command);
    psx_fatal_halt(reason);
}

void dispatch(GTEState &s, uint32_t op, uint32_t command) {
    switch (op) {
    case 0x01: gte_rtps(s, command); break;
    case 0x06: gte_nclip(s, command); break;
    case 0x0C: gte_op(s, command); break;
    case 0x10: gte_dpcs(s, command); break;
    case 0x11: gte_intpl(s, command); break;
    case 0x12: gte_mvmva(s, command); break;
    case 0x13: gte_ncds(s, command); break;
    case 0x14: gte_cdp(s, command); break;
    case 0x16: gte_ncdt(s, command); break;
    case 0x1B: gte_nccs(s, command); break;
    case 0x1C: gte_cc(s, command); break;
    case 0x1E: gte_ncs(s, command); break;
    case 0x20: gte_nct(s, command); break;
    case 0x28: gte_sqr(s, command); break;
    case 0x29: gte_dpcl(s, command); break;
    case 0x2A: gte_dpct(s, command); break;
    case 0x2D: gte_avsz3(s, command); break;
    case 0x2E: gte_avsz4(s, command); break;
    case 0x30: gte_rtpt(s, command); break;
    case 0x3D: gte_gpf(s, command); break;
    case 0x3E: gte_gpl(s, command); break;
    case 0x3F: gte_ncct(s, command); break;
    default: unknown_command(command);
    }
}

void run_command(CPUState *cpu, uint32_t command) {
    const uint32_t op = command & 0x3F;
    const bool projection = op == 0x01 || op == 0x30;

    uint32_t saved_rt_tr[8];
    bool restore_rt_tr = false;
    if (g_psx_projection_command && projection) {
        std::memcpy(saved_rt_tr, cpu->gte_ctrl, sizeof saved_rt_tr);
        restore_rt_tr = g_psx_projection_command(cpu, command) != 0;
    }

    GTEState s;
    unpack_state(s, cpu->gte_data, cpu->gte_ctrl);

    if (!s_exec.sandbox && projection) psx_ws_note_gte_project(op == 0x01 ? 1 : 3);

    dispatch(s, op, command);
    pgxp_gte_op_end(op);

    if (projection && !s_exec.sandbox && fg_source_map_present()) {
        const uint32_t tag = cpu->gpr[31] & 0x1FFFFFFFu;
        if (op == 0x30) {
            fg_source_note(s, s.SXY0, tag, s.V[0]);
            fg_source_note(s, s.SXY1, tag, s.V[1]);
            fg_source_note(s, s.SXY2, tag, s.V[2]);
        } else {
            fg_source_note(s, s.SXY2, tag, s.V[0]);
        }
    }

    pack_state(s, cpu->gte_data, cpu->gte_ctrl);
    if (restore_rt_tr) std::memcpy(cpu->gte_ctrl, saved_rt_tr, sizeof saved_rt_tr);
}

}  // namespace

bool replay_sandbox_on() {
    return s_exec.sandbox;
}

}  // namespace Korvalith::GTE

using namespace Korvalith::GTE;

void gte_execute(CPUState *cpu, uint32_t command) {
    run_command(cpu, command);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

void psx_hle_gte_execute(CPUState *cpu, uint32_t command) {
    run_command(cpu, command);
}

int gte_replay_side_effects_begin(void) {
    if (s_exec.sandbox) return 0;
    s_exec.sandbox = true;
    s_exec.saved_call_site = s_exec.call_site;
    pgxp_suppress_begin();
    return 1;
}

void gte_replay_side_effects_end(void) {
    if (!s_exec.sandbox) return;
    pgxp_suppress_end();
    s_exec.sandbox = false;
    s_exec.call_site = s_exec.saved_call_site;
}

int gte_replay_sandbox_active(void) {
    return s_exec.sandbox ? 1 : 0;
}

uint64_t gte_get_exec_count(void) {
    return 0;
}

void gte_set_call_site(uint32_t value) {
    s_exec.call_site = value;
}

uint32_t gte_call_site(void) {
    return s_exec.call_site;
}
