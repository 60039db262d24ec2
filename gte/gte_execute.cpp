// gte/gte_execute.cpp — the command executor and the replay sandbox.
#include <array>
#include <utility>
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "debug/crash_trace.h"
#include "gte/gte.h"
#include "gte/gte_internal.h"
#include "gte/pgxp.h"
#include "gte/pgxp_internal.h"
#include "widescreen/widescreen.h"

// Runs one GTE command against the CPU's register block. run_fast first tries a direct route on
// the raw words; what it declines goes through k_runners, a 64-entry table whose run_op instances
// canonicalise the block, unpack it, call the routine and pack the result. A command that
// completes on either route ends with a call into precision tracking. The replay functions at the
// end raise g_gte_mode.sandbox, which both routes test before they report to the widescreen and
// frame-generation code. This pointer may be null; when set, it runs ahead of each projection and
// rules out the direct route.
int (*g_psx_projection_command)(CPUState *cpu, uint32_t command) = nullptr;

namespace Korvalith::GTE {
namespace {

// saved_call_site holds call_site while a replay sandbox is open, so there is room for one level
// of saving only.
struct ExecutorState {
    uint32_t call_site = 0;
    uint32_t saved_call_site = 0;
};
ExecutorState s_exec;

// Being noreturn, this relies on psx_fatal_halt not returning. The message takes 42 characters, so
// the buffer holds it whole.
[[noreturn]] void unknown_command(uint32_t command) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "GTE unknown command 0x%02X (word 0x%08X)", command & 0x3F, command);
    psx_fatal_halt(reason);
}

// On a canonical block, copying the groups a command reads and writing back the groups it changes gives
// exactly the words a full unpack and pack would.
template <uint32_t G>
inline void unpack_groups(GTEState &s, const uint32_t *d, const uint32_t *c) {
    // Groups absent from G are not loaded, so a routine may read only what its table entry lists
    // as inputs. A vector's x and y share one word: 0xFFFF0010 gives x = 16 and y = -1.
    if constexpr ((G & GROUP_V) != 0)
        for (int i = 0; i < 3; ++i) {
            s.V[i].x = lo16(d[2 * i]);
            s.V[i].y = hi16(d[2 * i]);
            s.V[i].z = lo16(d[2 * i + 1]);
        }
    if constexpr ((G & GROUP_RGBC) != 0) s.RGBC = d[6];
    if constexpr ((G & GROUP_OTZ) != 0) s.OTZ = static_cast<uint16_t>(d[7]);
    if constexpr ((G & GROUP_IR) != 0) {
        s.IR0 = lo16(d[8]);
        s.IR1 = lo16(d[9]);
        s.IR2 = lo16(d[10]);
        s.IR3 = lo16(d[11]);
    }
    if constexpr ((G & GROUP_SXY) != 0) {
        // The 12-byte copy needs SXY0, SXY1 and SXY2 to lie next to each other in GTEState. SXYP
        // is taken from d[14] because a canonical block holds the newest entry in both d[14] and
        // d[15].
        std::memcpy(&s.SXY0, &d[12], 12);
        s.SXYP = d[14];
    }
    if constexpr ((G & GROUP_SZ) != 0) {
        s.SZ0 = static_cast<uint16_t>(d[16]);
        s.SZ1 = static_cast<uint16_t>(d[17]);
        s.SZ2 = static_cast<uint16_t>(d[18]);
        s.SZ3 = static_cast<uint16_t>(d[19]);
    }
    if constexpr ((G & GROUP_RGB) != 0) std::memcpy(&s.RGB0, &d[20], 12);
    if constexpr ((G & GROUP_MAC0) != 0) s.MAC0 = static_cast<int32_t>(d[24]);
    if constexpr ((G & GROUP_MAC) != 0) std::memcpy(&s.MAC1, &d[25], 12);
    if constexpr ((G & GROUP_RT) != 0) {
        unpack_matrix(s.RT, &c[0]);
        std::memcpy(&s.TRX, &c[5], 12);
    }
    if constexpr ((G & GROUP_LIGHT) != 0) {
        unpack_matrix(s.L, &c[8]);
        std::memcpy(&s.RBK, &c[13], 12);
        unpack_matrix(s.LC, &c[16]);
    }
    if constexpr ((G & GROUP_FC) != 0) std::memcpy(&s.RFC, &c[21], 12);
    if constexpr ((G & GROUP_PROJECTION) != 0) {
        std::memcpy(&s.OFX, &c[24], 8);
        s.H = static_cast<uint16_t>(c[26]);
        s.DQA = lo16(c[27]);
        s.DQB = static_cast<int32_t>(c[28]);
    }
    if constexpr ((G & GROUP_ZSF) != 0) {
        s.ZSF3 = lo16(c[29]);
        s.ZSF4 = lo16(c[30]);
    }
    // Bit 31 is dropped on the way in because it is derived from the other bits.
    s.FLAG = c[31] & 0x7FFFF000u;
}

// Groups are written whole, so every field of an output group must be good by now: either the
// routine set it, or the same group was also an input and the old value passes through.
template <uint32_t G>
inline void pack_groups(const GTEState &s, uint32_t *d, uint32_t *c) {
    if constexpr ((G & GROUP_OTZ) != 0) d[7] = s.OTZ;
    if constexpr ((G & GROUP_IR) != 0) {
        d[8] = sext16(static_cast<uint16_t>(s.IR0));
        d[9] = sext16(static_cast<uint16_t>(s.IR1));
        d[10] = sext16(static_cast<uint16_t>(s.IR2));
        d[11] = sext16(static_cast<uint16_t>(s.IR3));
        // The packed colour view must follow IR1-IR3 or the block stops being canonical. IR1 =
        // 0x0F80, IR2 = 0x80 and IR3 = -5 give 31, 1 and 0, which pack to 0x3F.
        d[28] = d[29] = pack_irgb(s.IR1, s.IR2, s.IR3);
    }
    // Sixteen bytes cover SXYP too, so it has to equal SXY2 here for d[14] and d[15] to stay the
    // same.
    if constexpr ((G & GROUP_SXY) != 0) std::memcpy(&d[12], &s.SXY0, 16);
    if constexpr ((G & GROUP_SZ) != 0) {
        d[16] = s.SZ0;
        d[17] = s.SZ1;
        d[18] = s.SZ2;
        d[19] = s.SZ3;
    }
    if constexpr ((G & GROUP_RGB) != 0) std::memcpy(&d[20], &s.RGB0, 12);
    if constexpr ((G & GROUP_MAC0) != 0) d[24] = static_cast<uint32_t>(s.MAC0);
    if constexpr ((G & GROUP_MAC) != 0) std::memcpy(&d[25], &s.MAC1, 12);
    c[31] = s.FLAG;
}

using Routine = uint32_t (*)(GTEState &, uint32_t);

struct CommandEntry {
    Routine routine;
    uint32_t inputs;   // groups the routine reads
    uint32_t outputs;  // groups it may change (FLAG always)
};

constexpr uint32_t k_colour_out = GROUP_IR | GROUP_MAC | GROUP_RGB;
// Every colour command overwrites MAC1-MAC3 and IR1-IR3; IR0 is read, and the colour FIFO shifts.
constexpr uint32_t k_colour_in = GROUP_RGBC | GROUP_FC | GROUP_IR | GROUP_RGB;
constexpr uint32_t k_lighting_in = GROUP_V | GROUP_LIGHT | k_colour_in;

// Inputs are the groups a routine reads, outputs the groups it may change (FLAG always). A group that a
// routine overwrites completely need not be read.
constexpr CommandEntry make_table_entry(uint32_t op) {
    switch (op) {
    case 0x01: case 0x30:
        return {op == 0x01 ? gte_rtps : gte_rtpt, GROUP_V | GROUP_RT | GROUP_PROJECTION | GROUP_SXY | GROUP_SZ,
                GROUP_IR | GROUP_MAC | GROUP_MAC0 | GROUP_SXY | GROUP_SZ};
    case 0x06: return {gte_nclip, GROUP_SXY | GROUP_SZ | GROUP_PROJECTION, GROUP_MAC0};
    case 0x0C: return {gte_op, GROUP_RT | GROUP_IR, GROUP_IR | GROUP_MAC};
    case 0x10: return {gte_dpcs, k_colour_in, k_colour_out};
    case 0x11: return {gte_intpl, k_colour_in, k_colour_out};
    // The command word selects the matrix, vector and translation, so every candidate group is
    // loaded.
    case 0x12: return {gte_mvmva, GROUP_V | GROUP_RT | GROUP_LIGHT | GROUP_FC | GROUP_IR | GROUP_RGBC,
                       GROUP_IR | GROUP_MAC};
    case 0x13: return {gte_ncds, k_lighting_in, k_colour_out};
    case 0x14: return {gte_cdp, k_lighting_in, k_colour_out};
    case 0x16: return {gte_ncdt, k_lighting_in, k_colour_out};
    case 0x1B: return {gte_nccs, k_lighting_in, k_colour_out};
    case 0x1C: return {gte_cc, k_lighting_in, k_colour_out};
    case 0x1E: return {gte_ncs, k_lighting_in, k_colour_out};
    case 0x20: return {gte_nct, k_lighting_in, k_colour_out};
    case 0x28: return {gte_sqr, GROUP_IR, GROUP_IR | GROUP_MAC};
    case 0x29: return {gte_dpcl, k_colour_in, k_colour_out};
    case 0x2A: return {gte_dpct, k_colour_in, k_colour_out};
    case 0x2D: return {gte_avsz3, GROUP_SZ | GROUP_ZSF, GROUP_OTZ | GROUP_MAC0};
    case 0x2E: return {gte_avsz4, GROUP_SZ | GROUP_ZSF, GROUP_OTZ | GROUP_MAC0};
    case 0x3D: return {gte_gpf, k_colour_in, k_colour_out};
    // GPL adds to the MAC1-MAC3 already there, which is why it alone among the colour commands
    // lists GROUP_MAC as an input.
    case 0x3E: return {gte_gpl, k_colour_in | GROUP_MAC, k_colour_out};
    case 0x3F: return {gte_ncct, k_lighting_in, k_colour_out};
    default: return {nullptr, 0, 0};
    }
}

// The general route for one opcode. The order matters: the hook may change the control words, so
// it runs before the block is canonicalised and unpacked, and its matrix is put back only after
// the results are packed.
template <uint32_t Op>
void run_op(CPUState *cpu, uint32_t command) {
    constexpr CommandEntry entry = make_table_entry(Op);
    constexpr bool projection = Op == 0x01 || Op == 0x30;

    uint32_t saved_rt_tr[8];
    bool restore_rt_tr = false;
    if constexpr (projection) {
        if (g_psx_projection_command) {
            // Control words 0-7 are the rotation matrix and translation. They are saved before the
            // hook runs, and a nonzero result from it asks for them to be restored afterwards.
            std::memcpy(saved_rt_tr, cpu->gte_ctrl, sizeof saved_rt_tr);
            restore_rt_tr = g_psx_projection_command(cpu, command) != 0;
        }
    }

    // The selective copies below match a full unpack and pack only on a canonical block.
    canonicalize_block(cpu->gte_data, cpu->gte_ctrl);
    GTEState s;
    unpack_groups<entry.inputs>(s, cpu->gte_data, cpu->gte_ctrl);

    if constexpr (projection)
        if (!g_gte_mode.sandbox) psx_ws_note_gte_project(Op == 0x01 ? 1 : 3);

    entry.routine(s, command);
    pgxp_gte_op_end(Op);

    if constexpr (projection) {
        if (!g_gte_mode.sandbox && fg_source_map_present()) {
            // The tag is the guest return address without its top three bits, so 0x80012344
            // becomes 0x00012344 and mirrored addresses of the same code agree.
            const uint32_t tag = cpu->gpr[31] & 0x1FFFFFFFu;
            if constexpr (Op == 0x30) {
                fg_source_note(s, s.SXY0, tag, s.V[0]);
                fg_source_note(s, s.SXY1, tag, s.V[1]);
                fg_source_note(s, s.SXY2, tag, s.V[2]);
            } else {
                // A single projection pushes its result onto the FIFO, so its vertex is found at
                // the newest entry, SXY2.
                fg_source_note(s, s.SXY2, tag, s.V[0]);
            }
        }
    }

    pack_groups<entry.outputs>(s, cpu->gte_data, cpu->gte_ctrl);
    // pack_groups writes no control word but FLAG, so this puts back the matrix without losing any
    // result.
    if (restore_rt_tr) std::memcpy(cpu->gte_ctrl, saved_rt_tr, sizeof saved_rt_tr);
}

void run_undefined(CPUState *, uint32_t command) {
    unknown_command(command);
}

using Runner = void (*)(CPUState *, uint32_t);

// The test on outputs also keeps run_op from being instantiated with the null routine of an
// undefined opcode.
template <uint32_t Op>
constexpr Runner runner_for() {
    if constexpr (make_table_entry(Op).outputs != 0) return run_op<Op>;  // every defined command writes something
    else return run_undefined;
}

template <size_t... I>
constexpr std::array<Runner, 64> make_runners(std::index_sequence<I...>) {
    return {runner_for<static_cast<uint32_t>(I)>()...};
}
constexpr std::array<Runner, 64> k_runners = make_runners(std::make_index_sequence<64>{});

// The six-bit mask keeps the index within the 64 entries whatever the upper bits hold.
inline void run_command(CPUState *cpu, uint32_t command) {
    k_runners[command & 0x3F](cpu, command);
}

}  // namespace

// Shared with gte_geometry.cpp, which drives geometry_on and speculative_depth; sandbox is changed
// by the replay functions below.
GteModeFlags g_gte_mode = {false, false, 0, true};

}  // namespace Korvalith::GTE

using namespace Korvalith::GTE;

namespace {

// The common cases straight on the register block, before the table: NCLIP, DPCS, AVSZ3, AVSZ4, and a
// projection with the extensions at rest and no frame-generation sources to note (each vertex handed to
// precision tracking and the geometry cache as the general path hands it). False when the command takes
// the table's general path.
inline bool run_fast(CPUState *cpu, uint32_t command) {
    uint32_t *d = cpu->gte_data, *c = cpu->gte_ctrl;
    const uint32_t op = command & 0x3F;
    if (op == 0x06) {
        nclip_block(d, c);
        pgxp_detail::gte_op_end(op);
        return true;
    }
    if (op == 0x10) {
        dpcs_block(d, c, command);
        pgxp_detail::gte_op_end(op);
        return true;
    }
    if (op == 0x2D || op == 0x2E) {
        average_z_block(d, c, op == 0x2E);
        pgxp_detail::gte_op_end(op);
        return true;
    }
    if (op == 0x01 || op == 0x30) {
        // The hook and the source notes are served only by run_op, so either one sends the
        // projection there. In a sandbox no sources are noted, so a present map does not matter.
        if (!g_gte_mode.projection_plain || g_psx_projection_command ||
            (!g_gte_mode.sandbox && fg_source_map_present()))
            return false;
        canonicalize_block_for_projection(d, c);
        const int vertices = op == 0x01 ? 1 : 3;
        if (!project_plain(d, c, command, vertices)) return false;  // a 44-bit overflow: the general path
        // Counted only after project_plain succeeds. A declined projection is run again by run_op,
        // which does its own count, and would otherwise be counted twice.
        if (!g_gte_mode.sandbox) psx_ws_note_gte_project(static_cast<uint32_t>(vertices));
        pgxp_detail::gte_op_end(op);
        return true;
    }
    return false;
}

}  // namespace

// The latency is handed over after either route, so both cost the guest the same.
void gte_execute(CPUState *cpu, uint32_t command) {
    if (!run_fast(cpu, command)) run_command(cpu, command);
    psx_gte_set(cpu, psx_gte_cmd_latency(command));
}

// Same result in the registers as gte_execute, but no latency is charged.
void psx_hle_gte_execute(CPUState *cpu, uint32_t command) {
    if (!run_fast(cpu, command)) run_command(cpu, command);
}

// Returns 1 only to the call that opened the sandbox. Sandboxes do not nest, so a caller that got
// 0 must not call the end function, or it would close the outer caller's sandbox. Registers are
// not saved here; commands still change them.
int gte_replay_side_effects_begin(void) {
    if (g_gte_mode.sandbox) return 0;
    g_gte_mode.sandbox = true;
    s_exec.saved_call_site = s_exec.call_site;
    pgxp_suppress_begin();
    return 1;
}

// Does nothing without an open sandbox, which keeps the suppress calls paired. The call site goes
// back to its value at the begin call.
void gte_replay_side_effects_end(void) {
    if (!g_gte_mode.sandbox) return;
    pgxp_suppress_end();
    g_gte_mode.sandbox = false;
    s_exec.call_site = s_exec.saved_call_site;
}

int gte_replay_sandbox_active(void) {
    return g_gte_mode.sandbox ? 1 : 0;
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
