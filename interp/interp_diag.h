// interp/interp_diag.h — instruments of mixed execution: per-frame counters of two instrumented game
// addresses, the excursion probe on nested calls of native overlay code, the call/return watch of
// interpreted JALR calls, the instruction-log freeze, and the dormant stepping-interpreter interface.
#pragma once
#include <cstdint>

struct CPUState;

struct InterpSiteFrame {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;
};
struct InterpSiteRecord {
    InterpSiteFrame history[32];
    uint64_t history_count;
    uint32_t current_count;
    uint32_t current_frame;  // 0xFFFFFFFF before the first event
    uint32_t maximum;
};
extern InterpSiteRecord g_site_interp;  // compiled 0x8001A954 entered from the interpreter
extern InterpSiteRecord g_site_dd954;   // fallback dispatches of 0x8001A954
extern InterpSiteRecord g_site_dd264;   // fallback dispatches of 0x80046264
void interp_site_note(InterpSiteRecord *record);
int dirty_ram_re954_json(char *buffer, int size);

// Excursion probe.
struct InterpXprobeDetail {
    uint32_t frame;
    uint64_t cycle;
    uint32_t src, tgt, ds, sp, ra, stk, ist, imk;
    uint16_t depth;
    uint8_t op;
    uint8_t site;
};
struct InterpXprobeSummary {
    uint32_t frame;
    uint32_t crossings;
    uint32_t crossings_a954;
    int32_t max_depth;
    uint32_t max_stack_kb;
    uint64_t cycles;
};
inline constexpr uint32_t k_xdet_size = 16384;
inline constexpr uint32_t k_xsum_size = 512;
extern InterpXprobeDetail g_xdet[k_xdet_size];
extern uint64_t g_xdet_seq;
extern InterpXprobeSummary g_xsum[k_xsum_size];
extern uint64_t g_xsum_seq;
void dirty_ram_xprobe_call_note(CPUState *ctx, uint32_t target, uint32_t resume, int after);
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup);
void dirty_ram_xprobe_watch_set(const char *text);
int dirty_ram_xprobe_watch_get(int index, uint32_t *out);
int dirty_ram_xprobe_watch_count(void);
int dirty_ram_xprobe_json(char *buffer, int size);

// Call/return watch of interpreted JALR calls inside [g_callret_lo, g_callret_hi).
struct InterpCallRetEntry {
    uint64_t cycle;
    uint32_t frame, pc, target, sp, ra, r16, r19;
    uint32_t end_code, end_pc, end_ra, end_sp, end_r16, end_r19, end_r2, bail, rfe_pending, escape_reason,
        in_exception;
    uint32_t static_hits_delta, interp_runs_delta, freeze_delta;
    uint32_t current_func;
};
extern uint32_t g_callret_lo;
extern uint32_t g_callret_hi;
extern InterpCallRetEntry g_callret_ring[64];
extern uint64_t g_callret_seq;
int callret_armed(void);
// Starts an entry for a call at pc; returns its handle (or -1 when the pc is not watched).
int interp_callret_begin(CPUState *ctx, uint32_t pc, uint32_t target);
void interp_callret_end(CPUState *ctx, int handle, uint32_t end_code);

// Instruction-log freeze.
struct DirtyRamInsnLog {
    uint64_t seq;
    uint32_t kind;
    uint32_t value;
    const void *pointer;
};
extern int g_insn_log_frozen;
extern uint32_t g_insn_freeze_addr;
extern uint32_t g_insn_freeze_nth;
extern uint32_t g_insn_freeze_count;
extern DirtyRamInsnLog g_dirty_ram_insn_log;
extern uint64_t g_dirty_ram_insn_log_count;
void dirty_ram_log_marker(uint32_t kind, uint32_t value, const void *pointer);
// An overlay-candidate dispatch of address: freezes the log on the nth dispatch of the armed address.
void interp_freeze_note_candidate(uint32_t address);

// Stepping-interpreter interface: present and inert in this build.
void interp_init(void);
int interp_step(CPUState *ctx);
int interp_run(CPUState *ctx, uint32_t count);
int interp_hit_breakpoint(void);
int interp_break_add(uint32_t address);
int interp_break_remove(uint32_t address);
void interp_break_clear_all(void);
void interp_trace_enable(int on);
int interp_trace_count(void);
int interp_trace_get(int index, uint32_t *pc, uint32_t *word);

void interp_diag_reset_for_tests(void);
