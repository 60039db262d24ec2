// interp/ls_shadow.cpp — lockstep recording of guest memory accesses and replay of another execution of
// the same code against the recording.
#include "interp/ls_shadow.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "host/host_frame.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"

// Records guest memory accesses in one shared trace, then checks another execution of the same
// code against it: in mode 1 the hooks append, in mode 2 they serve reads from the trace and
// compare writes. Three users share the trace and the mode, and must not overlap: the ls_shadow_
// calls, function lockstep and block lockstep. Function lockstep is armed by ls_func_enter,
// snapshots registers at the first ls_at_leader and replays in ls_func_exit; block lockstep
// replays the previous block at each following leader. A change of mode is followed by
// psx_cyc_mode_update. The first divergence is kept for the JSON reports.
int32_t g_ls_mode;
int32_t g_ls_replay_active;
// A nesting count, not a flag; recording is on hold while it is above 0.
int32_t g_ls_suppress_record;

namespace {

LsTraceEntry s_ls_trace[k_ls_trace_capacity];
uint32_t s_ls_trace_n;
// The next entry the replay has to match; it moves only when kind, width and address agree.
uint32_t s_ls_trace_idx;
int s_ls_overflow;

int s_ls_mismatch;
// Raw kinds from the hooks: 1 read not matching the trace, 2 write not matching it, 3 right write
// with a different value. The lockstep code translates them into its own numbering.
int s_ls_m_kind;
uint32_t s_ls_m_pc, s_ls_m_addr, s_ls_m_exp, s_ls_m_act;
// Set when the replay asks for an access after the last recorded one.
int s_ls_replay_done;
uint32_t s_ls_cur_pc;

// 0 nobody, 1 recording, 2 replaying.
int s_ls_shadow_owner;
int s_ls_unreplayable;
int s_ls_shadow_saw_exception;

// Block lockstep.
uint32_t s_ls_frame_lo, s_ls_frame_hi;
int s_ls_record_only;
uint32_t s_ls_block;
// Registers at the start of the recorded block, from which its replay begins.
CPUState s_ls_R0;
// Set while a block recording is open and waits for the next leader to close it.
int s_ls_prev_valid;

// In a report, expected comes from the replaying interpreter and actual from the recorded run. The
// kind indexes the name table of the lockstep that found it, and reg is -1 unless a general
// register differs.
struct Divergence {
    int32_t found;
    int32_t kind;
    uint32_t frame;
    uint32_t where;  // block or entry
    uint32_t pc;
    uint32_t address;
    uint32_t expected;
    uint32_t actual;
    int32_t reg;
};

struct BlockDivergence : Divergence {
    uint64_t blocks_checked;
} s_ls_div;
LsTraceEntry s_ls_div_trace[48];
int s_ls_div_trace_n;
int s_ls_div_idx;

// Function lockstep.
uint32_t s_lsf_frame_lo, s_lsf_frame_hi;
int s_lsf_record_only;
int s_lsf_active, s_lsf_recording, s_lsf_saw_irq;
// The dispatch entry identifies the matching exit; s_lsf_entry is moved to the leader where the
// snapshot was taken, since the replay starts there.
uint32_t s_lsf_entry, s_lsf_dispatch_entry, s_lsf_frame;
CPUState s_lsf_R0;
struct FuncDivergence : Divergence {
    uint64_t segments_checked, skipped_irq, skipped_overflow, skipped_unhandled, skipped_conflict, skipped_disabled;
    uint32_t trace_ops, replay_ops, steps;
} s_lsf_div;
LsTraceEntry s_lsf_div_trace[48];
int s_lsf_div_trace_n;
int s_lsf_div_idx;

// The order is a contract with the numbers assigned below: a raw kind of 1 is stored as 5 here but
// as 6 in the function table, both meaning read-addr.
constexpr const char *k_block_kinds[] = {"none",      "reg",      "hi",         "lo", "write-val", "read-addr",
                                         "write-addr", "trace-exhausted", "compiled-extra-ops", "path-cap"};
constexpr const char *k_func_kinds[] = {"none",       "gpr",       "hi",   "lo",        "pc", "write-val", "read-addr",
                                        "write-addr", "trace-exhausted", "trace-leftover", "path-cap", "unsupported"};

void note_mismatch(int kind, uint32_t expected, uint32_t actual, uint32_t address)
{
    // Only the first mismatch is kept, because later ones may just follow from it.
    if (s_ls_mismatch)
        return;
    s_ls_mismatch = 1;
    s_ls_m_kind = kind;
    s_ls_m_pc = s_ls_cur_pc;
    s_ls_m_addr = address;
    s_ls_m_exp = expected;
    s_ls_m_act = actual;
}

void append(uint8_t kind, uint32_t address, uint32_t width, uint32_t value)
{
    // A full trace drops the access and raises the flag; whoever replays must test it first, as
    // the trace then lacks its tail.
    if (s_ls_trace_n >= k_ls_trace_capacity) {
        s_ls_overflow = 1;
        return;
    }
    s_ls_trace[s_ls_trace_n++] = LsTraceEntry{kind, uint8_t(width), {0, 0}, address, value};
}

void clear_replay_outcome(void)
{
    // Rewinds the replay but leaves the trace and its count alone, so one recording can be
    // replayed again.
    s_ls_trace_idx = 0;
    s_ls_mismatch = 0;
    s_ls_m_kind = 0;
    s_ls_m_pc = s_ls_m_addr = s_ls_m_exp = s_ls_m_act = 0;
    s_ls_replay_done = 0;
}

bool any_activity(void)
{
    // The last term covers a block recording that stays open between two leaders.
    return s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active != 0 || s_lsf_active != 0 ||
           (s_ls_frame_hi != 0 && s_ls_prev_valid);
}

// Compares the low 29 bits, so 0x80010000, 0xA0010000 and 0x00010000 count as the same place.
inline bool phys_eq(uint32_t a, uint32_t b) { return (a & 0x1FFFFFFFu) == (b & 0x1FFFFFFFu); }

inline bool ram_entry(uint32_t a)
{
    const uint32_t p = a & 0x1FFFFFFFu;
    // Leaves out the first 64 KB, which the PlayStation kernel uses: 0x8000FFFF fails, 0x80010000
    // passes.
    return p > 0xFFFF && p < g_psx_ram_size;
}

void keep_trace(LsTraceEntry *out, int *n)
{
    *n = int(s_ls_trace_n < 48 ? s_ls_trace_n : 48);
    // Copies the first 48 entries, because the next recording overwrites the shared trace. The
    // stored position may therefore lie beyond the copy.
    memcpy(out, s_ls_trace, size_t(*n) * sizeof(LsTraceEntry));
}

// Interprets on ctx in replay mode until stop() says so; returns the step count.
template <typename Stop>
uint32_t replay_interpret(CPUState *ctx, uint32_t start, uint32_t limit, bool *unsupported_word, uint32_t *word_out,
                          Stop stop)
{
    uint32_t pc = start;
    uint32_t steps = 0;
    *unsupported_word = false;
    while (steps < limit) {
        // Asked before each instruction, including the first with steps = 0, so a predicate that
        // must let one instruction run has to test the count.
        if (stop(pc, steps))
            break;
        s_ls_cur_pc = pc;
        // Cleared for each instruction, so that the flag afterwards speaks for this one alone.
        g_unsupported_seen = 0;
        const uint32_t word = interp_fetch_word(pc);
        uint32_t next = pc + 4;
        ctx->pc = 0;
        const int left = exec_one_fetched(ctx, pc, word, &next);
        ++steps;
        if (g_unsupported_seen) {
            *unsupported_word = true;
            *word_out = g_unsupported_insn;
            // Leaves before pc advances, so ctx->pc ends up on the unsupported instruction itself.
            break;
        }
        // If control left the straight line, the target is in ctx->pc, otherwise next holds the
        // following address.
        pc = left ? ctx->pc : next;
        if (s_ls_mismatch || s_ls_replay_done)
            break;
    }
    ctx->pc = pc;
    return steps;
}

void write_trace(char *buffer, int size, int *length, const LsTraceEntry *trace, int n)
{
    for (int i = 0; i < n; ++i) {
        // An entry such as "W4:80010000=0000002A" with its comma fits well within 48 bytes, so
        // entries are written whole or not at all, and room remains for the closing brackets.
        if (size - *length < 48)
            break;
        const LsTraceEntry &e = trace[i];
        const int k = snprintf(buffer + *length, size_t(size - *length), "%s\"%c%d:%08X=%08X\"", i ? "," : "",
                               e.kind ? 'W' : 'R', e.size, e.address, e.value);
        if (k > 0)
            *length += k;
    }
}

int finish_json(char *buffer, int size, int length)
{
    // Needs three bytes: two brackets and the terminator, which the returned length leaves out.
    if (size - length > 2) {
        buffer[length++] = ']';
        buffer[length++] = '}';
        buffer[length] = 0;
    }
    return length;
}

}  // namespace

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value)
{
    // While recording, the live value passes through unchanged, suppressed or not.
    if (g_ls_mode == 1) {
        if (g_ls_suppress_record <= 0)
            append(0, address, width, value);
        return value;
    }
    if (g_ls_mode == 2) {
        // Nothing is left to serve. The 0 is a filler; replay_interpret stops after this
        // instruction.
        if (s_ls_trace_idx >= s_ls_trace_n) {
            s_ls_replay_done = 1;
            return 0;
        }
        const LsTraceEntry &e = s_ls_trace[s_ls_trace_idx];
        // Answers with the recorded value, because live memory may already hold what the recorded
        // run wrote later. Addresses must be equal bit for bit, without folding segments.
        if (e.kind == 0 && e.size == width && e.address == address) {
            ++s_ls_trace_idx;
            return e.value;
        }
        note_mismatch(1, address, e.address, address);
        return 0;
    }
    return value;
}

void ls_write_hook(uint32_t address, uint32_t width, uint32_t value)
{
    if (g_ls_mode == 1) {
        if (g_ls_suppress_record <= 0)
            append(1, address, width, value);
        return;
    }
    if (g_ls_mode != 2)
        return;
    if (s_ls_trace_idx >= s_ls_trace_n) {
        s_ls_replay_done = 1;
        return;
    }
    const LsTraceEntry &e = s_ls_trace[s_ls_trace_idx];
    if (e.kind == 1 && e.size == width && e.address == address) {
        // The position advances even if the value differs, since the access itself was the right
        // one; with a wrong address, width or kind it stays put.
        ++s_ls_trace_idx;
        if (e.value != value)
            note_mismatch(3, value, e.value, address);
        return;
    }
    note_mismatch(2, address, e.address, address);
}

void ls_note_exception_entry(void)
{
    // An exception adds accesses that a replay of the code alone would not make. Function lockstep
    // skips such a segment, while the shadow recording only reports the fact to its caller.
    if (s_lsf_active)
        s_lsf_saw_irq = 1;
    if (s_ls_shadow_owner == 1)
        s_ls_shadow_saw_exception = 1;
}

void ls_shadow_record_unreplayable(void)
{
    // Makes ls_shadow_record_end fail and ls_shadow_replay_begin refuse until a new recording
    // starts.
    if (s_ls_shadow_owner == 1)
        s_ls_unreplayable = 1;
}

void ls_suppress_begin(void)
{
    // Calls may nest; each begin needs its own end before recording resumes. The interrupt mute is
    // recomputed after each change of the count.
    ++g_ls_suppress_record;
    psx_irq_mute_update();
}
void ls_suppress_end(void)
{
    if (g_ls_suppress_record > 0)
        --g_ls_suppress_record;
    psx_irq_mute_update();
}

int ls_shadow_record_begin(void)
{
    // Refuses while any lockstep or shadow run is active, as starting would wipe the trace in use.
    if (any_activity())
        return 0;
    s_ls_trace_n = 0;
    s_ls_overflow = 0;
    s_ls_unreplayable = 0;
    clear_replay_outcome();
    s_ls_shadow_saw_exception = 0;
    s_ls_shadow_owner = 1;
    g_ls_mode = 1;
    psx_cyc_mode_update();
    return 1;
}

int ls_shadow_record_end(uint32_t *out_count, int *out_saw_exception)
{
    if (s_ls_shadow_owner != 1)
        return 0;
    // Recording stops before anything else, and the outputs are filled even if the result is 0
    // because the trace is incomplete.
    g_ls_mode = 0;
    psx_cyc_mode_update();
    s_ls_shadow_owner = 0;
    if (out_count)
        *out_count = s_ls_trace_n;
    if (out_saw_exception)
        *out_saw_exception = s_ls_shadow_saw_exception;
    return !s_ls_overflow && !s_ls_unreplayable;
}

int ls_shadow_replay_begin(void)
{
    // Works only on a complete trace with nobody using it.
    if (s_ls_shadow_owner != 0 || g_ls_mode != 0 || g_ls_replay_active || s_ls_overflow || s_ls_unreplayable)
        return 0;
    clear_replay_outcome();
    s_ls_shadow_owner = 2;
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    psx_cyc_mode_update();
    return 1;
}

int ls_shadow_replay_end(uint32_t *out_position, int *out_kind, uint32_t *out_pc, uint32_t *out_address,
                         uint32_t *out_expected, uint32_t *out_actual)
{
    if (s_ls_shadow_owner != 2)
        return 0;
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    psx_cyc_mode_update();
    s_ls_shadow_owner = 0;
    if (out_position)
        *out_position = s_ls_trace_idx;
    if (out_kind)
        *out_kind = s_ls_mismatch ? s_ls_m_kind : 0;
    if (out_pc)
        *out_pc = s_ls_m_pc;
    if (out_address)
        *out_address = s_ls_m_addr;
    if (out_expected)
        *out_expected = s_ls_m_exp;
    if (out_actual)
        *out_actual = s_ls_m_act;
    // Success means that the whole trace was used up. With 10 recorded and 8 replayed accesses the
    // result is 0 although the kind is 0, and the position 8 shows where it ended.
    return !s_ls_mismatch && !s_ls_replay_done && s_ls_trace_idx == s_ls_trace_n;
}

void ls_shadow_abort(void)
{
    // Drops a recording or replay without judging it; the trace itself stays.
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    psx_cyc_mode_update();
    s_ls_shadow_owner = 0;
    s_ls_shadow_saw_exception = 0;
}

// ---------------------------------------------------------------------------------------------------------
// Function lockstep

void ls_func_set_window(uint32_t lo, uint32_t hi)
{
    // Both ends are inclusive, and hi = 0 turns function lockstep off.
    s_lsf_frame_lo = lo;
    s_lsf_frame_hi = hi;
}
void ls_func_set_record_only(int flag) { s_lsf_record_only = flag != 0; }
void ls_set_window(uint32_t lo, uint32_t hi)
{
    s_ls_frame_lo = lo;
    s_ls_frame_hi = hi;
}
void ls_set_record_only(int flag) { s_ls_record_only = flag != 0; }

void ls_func_enter(uint32_t entry, CPUState *ctx)
{
    if (s_lsf_frame_hi == 0 || s_lsf_div.found || !ctx)
        return;
    // One segment at a time: an entry reached during another recording is counted and left alone.
    if (g_ls_replay_active || g_ls_mode != 0 || s_lsf_active) {
        ++s_lsf_div.skipped_conflict;
        return;
    }
    if (psx_get_in_exception()) {
        ++s_lsf_div.skipped_irq;
        return;
    }
    const uint32_t frame = uint32_t(s_frame_count);
    if (frame < s_lsf_frame_lo || frame > s_lsf_frame_hi) {
        ++s_lsf_div.skipped_disabled;
        return;
    }
    if (!ram_entry(entry))
        return;
    // Only arms the segment. Recording begins at the first leader, where ls_at_leader can take the
    // register snapshot.
    s_lsf_active = 1;
    s_lsf_recording = 0;
    s_lsf_saw_irq = 0;
    s_lsf_entry = entry;
    s_lsf_dispatch_entry = entry;
    s_lsf_frame = frame;
}

void ls_func_exit(uint32_t entry, CPUState *ctx, int handled)
{
    if (!s_lsf_active)
        return;
    // The segment and its recording are closed before any of the checks below can return, so the
    // hooks never stay in record mode.
    s_lsf_active = 0;
    const bool was_recording = s_lsf_recording != 0;
    s_lsf_recording = 0;
    if (was_recording) {
        g_ls_mode = 0;
        psx_cyc_mode_update();
    }
    // An exit for a different entry has ended the segment too, but it says nothing about the armed
    // function, so nothing is compared.
    if (entry != s_lsf_dispatch_entry) {
        ++s_lsf_div.skipped_conflict;
        return;
    }
    // Without a leader, without any access or without handled code there is nothing to compare.
    if (!was_recording || s_ls_trace_n == 0 || !handled) {
        ++s_lsf_div.skipped_unhandled;
        return;
    }
    if (s_lsf_saw_irq) {
        ++s_lsf_div.skipped_irq;
        return;
    }
    if (s_ls_overflow) {
        ++s_lsf_div.skipped_overflow;
        return;
    }
    // Record-only counts the segment but skips the replay.
    if (s_lsf_record_only) {
        ++s_lsf_div.segments_checked;
        return;
    }
    // Replay the recording with the interpreter from the snapshot taken at the first leader.
    const uint32_t exit_pc = ctx->pc;
    // Registers come from the snapshot, the memory accessors from the context as it is now.
    CPUState replay = s_lsf_R0;
    replay.read32 = ctx->read32;
    replay.write32 = ctx->write32;
    replay.read16 = ctx->read16;
    replay.write16 = ctx->write16;
    replay.read8 = ctx->read8;
    replay.write8 = ctx->write8;
    // The interpreter run below may change these globals and the pending load delay. They are
    // saved here and put back after it, so that the live run continues as if no replay had
    // happened.
    const int saved_seen = g_unsupported_seen;
    const uint32_t saved_upc = g_unsupported_pc, saved_uinsn = g_unsupported_insn;
    const char *saved_reason = g_unsupported_reason;
    const uint32_t saved_store = g_debug_last_store_pc, saved_func = g_debug_current_func_addr;
    DirtyRamLoadDelay saved_ld;
    dirty_ram_ld_delay_save(&saved_ld);
    // The replay must start without a load still pending from the live code.
    dirty_ram_ld_delay_discard();
    clear_replay_outcome();
    g_ls_replay_active = 1;
    g_ls_mode = 2;
    psx_cyc_mode_update();
    bool unsupported_word = false;
    uint32_t word = 0;
    const uint32_t first = s_lsf_entry | 0x80000000u;
    const uint32_t steps = replay_interpret(&replay, first, 250000, &unsupported_word, &word, [&](uint32_t pc, uint32_t n) {
        // Reaching the exit address is not enough, since a loop may pass it earlier; the trace
        // must be used up as well. The count test lets a segment run whose exit equals its start.
        return n > 0 && exit_pc != 0 && phys_eq(pc, exit_pc) && s_ls_trace_idx == s_ls_trace_n;
    });
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    psx_cyc_mode_update();
    dirty_ram_ld_delay_restore(&saved_ld);
    g_unsupported_seen = saved_seen;
    g_unsupported_pc = saved_upc;
    g_unsupported_insn = saved_uinsn;
    g_unsupported_reason = saved_reason;
    g_debug_last_store_pc = saved_store;
    g_debug_current_func_addr = saved_func;
    ++s_lsf_div.segments_checked;
    s_lsf_div.trace_ops = s_ls_trace_n;
    s_lsf_div.replay_ops = s_ls_trace_idx;
    s_lsf_div.steps = steps;

    int kind = 0;
    uint32_t pc = s_ls_m_pc, address = s_ls_m_addr, expected = s_ls_m_exp, actual = s_ls_m_act;
    int reg = -1;
    if (s_ls_mismatch) {
        // Raw kinds 1, 2 and 3 become 6, 7 and 5. An access mismatch is judged first, because the
        // registers after it are no longer comparable.
        kind = s_ls_m_kind == 1 ? 6 : s_ls_m_kind == 2 ? 7 : 5;
    } else if (s_ls_replay_done) {
        // The interpreter wanted more accesses than were recorded.
        kind = 8;
        expected = s_ls_trace_n;
        actual = s_ls_trace_idx;
        pc = replay.pc;
    } else if (unsupported_word) {
        kind = 11;
        pc = replay.pc;
        expected = word;
        actual = 0;
    } else if (steps >= 250000) {
        // The step limit ran out before the exit was reached.
        kind = 10;
        pc = replay.pc;
    } else if (!phys_eq(replay.pc, exit_pc)) {
        kind = 4;
        pc = replay.pc;
        expected = replay.pc;
        actual = exit_pc;
    } else {
        // Reached only if accesses and exit address agree. The lowest differing register is
        // reported; hi and lo are looked at only when all 32 match.
        for (int r = 0; r < 32; ++r) {
            if (replay.gpr[r] != ctx->gpr[r]) {
                kind = 1;
                reg = r;
                expected = replay.gpr[r];
                actual = ctx->gpr[r];
                break;
            }
        }
        if (!kind && replay.hi != ctx->hi) {
            kind = 2;
            expected = replay.hi;
            actual = ctx->hi;
        } else if (!kind && replay.lo != ctx->lo) {
            kind = 3;
            expected = replay.lo;
            actual = ctx->lo;
        }
        pc = replay.pc;
    }
    // Once set, ls_func_enter arms no further segment until the state is reset.
    if (kind && !s_lsf_div.found) {
        s_lsf_div.found = 1;
        s_lsf_div.kind = kind;
        s_lsf_div.frame = s_lsf_frame;
        s_lsf_div.where = s_lsf_entry;
        s_lsf_div.pc = pc;
        s_lsf_div.address = address;
        s_lsf_div.expected = expected;
        s_lsf_div.actual = actual;
        s_lsf_div.reg = reg;
        s_lsf_div_idx = int(s_ls_trace_idx);
        keep_trace(s_lsf_div_trace, &s_lsf_div_trace_n);
    }
}

void ls_at_leader(uint32_t block, CPUState *ctx)
{
    if (!ctx)
        return;
    if (s_lsf_active) {
        // The first leader takes the snapshot and starts recording; later leaders of the same
        // segment change nothing. While a segment is active, block lockstep is not reached.
        if (!s_lsf_recording && !s_lsf_div.found && g_ls_mode == 0) {
            s_lsf_R0 = *ctx;
            s_ls_trace_n = 0;
            s_ls_overflow = 0;
            // The replay has to start where the snapshot was taken, which need not be the dispatch
            // entry.
            s_lsf_entry = block | 0x80000000u;
            s_lsf_recording = 1;
            g_ls_mode = 1;
            psx_cyc_mode_update();
        }
        return;
    }
    // Block lockstep.
    if (s_ls_frame_hi == 0)
        return;
    const uint32_t frame = uint32_t(s_frame_count);
    if (frame < s_ls_frame_lo || frame > s_ls_frame_hi) {
        // Leaving the frame window closes an open recording, or the hooks would go on filling the
        // trace.
        if (s_ls_prev_valid) {
            s_ls_prev_valid = 0;
            g_ls_mode = 0;
            psx_cyc_mode_update();
        }
        return;
    }
    if (s_ls_div.found || g_ls_replay_active)
        return;
    if (s_ls_prev_valid) {
        // Arriving at this leader ends the previous block, so recording must stop before the
        // replay uses the trace.
        s_ls_prev_valid = 0;
        g_ls_mode = 0;
        psx_cyc_mode_update();
        if (!s_ls_record_only && !s_ls_overflow) {
            CPUState replay = s_ls_R0;
            DirtyRamLoadDelay saved_ld;
            dirty_ram_ld_delay_save(&saved_ld);
            dirty_ram_ld_delay_discard();
            clear_replay_outcome();
            g_ls_replay_active = 1;
            g_ls_mode = 2;
            psx_cyc_mode_update();
            bool unsupported_word = false;
            uint32_t word = 0;
            const uint32_t next_leader = block;
            bool transferred = false;
            replay_interpret(&replay, s_ls_block, 512, &unsupported_word, &word, [&](uint32_t pc, uint32_t n) {
                // The count test matters for a block that loops to itself, where the start address
                // is also the next leader.
                if (n > 0 && phys_eq(pc, next_leader))
                    return true;
                if (n > 0 && transferred)
                    return true;
                const uint32_t w = interp_fetch_word(pc);
                const uint32_t op = w >> 26;
                // Notes whether the instruction about to run is a branch, jump or call (opcodes 1
                // to 7, JR, JALR). The flag is read at the next call, so the transfer itself still
                // runs and the replay stops after it.
                transferred = (op >= 1 && op <= 7) || (op == 0 && ((w & 63) == 8 || (w & 63) == 9));
                return false;
            });
            g_ls_mode = 0;
            g_ls_replay_active = 0;
            psx_cyc_mode_update();
            dirty_ram_ld_delay_restore(&saved_ld);
            // Only access mismatches are reported for blocks; registers are not compared.
            if (s_ls_mismatch && !s_ls_div.found) {
                s_ls_div.found = 1;
                // Raw kinds 1, 2 and 3 become 5, 6 and 4 in k_block_kinds.
                s_ls_div.kind = s_ls_m_kind == 1 ? 5 : s_ls_m_kind == 2 ? 6 : 4;
                s_ls_div.frame = frame;
                s_ls_div.where = s_ls_block;
                s_ls_div.pc = s_ls_m_pc;
                s_ls_div.address = s_ls_m_addr;
                s_ls_div.expected = s_ls_m_exp;
                s_ls_div.actual = s_ls_m_act;
                s_ls_div.reg = -1;
                s_ls_div_idx = int(s_ls_trace_idx);
                keep_trace(s_ls_div_trace, &s_ls_div_trace_n);
            }
        }
        // Counts each closed block, including those not replayed because of record-only or
        // overflow.
        ++s_ls_div.blocks_checked;
    }
    // The same leader that closed one block opens the next, provided that it lies in RAM above the
    // first 64 KB.
    if (ram_entry(block) && g_ls_mode == 0) {
        s_ls_R0 = *ctx;
        s_ls_block = block | 0x80000000u;
        s_ls_trace_n = 0;
        s_ls_overflow = 0;
        s_ls_prev_valid = 1;
        g_ls_mode = 1;
        psx_cyc_mode_update();
    }
}

int ls_get_diverge_json(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const BlockDivergence &d = s_ls_div;
    int length = snprintf(buffer, size_t(size),
                          "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"block\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":"
                          "\"0x%08X\",\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,"
                          "\"blocks_checked\":%llu,\"window\":[%u,%u],\"div_idx\":%d,\"trace\":[",
                          d.found, d.kind >= 0 && d.kind < 10 ? k_block_kinds[d.kind] : "none", d.frame, d.where, d.pc,
                          d.address, d.expected, d.actual, d.reg, (unsigned long long)d.blocks_checked, s_ls_frame_lo,
                          s_ls_frame_hi, s_ls_div_idx);
    // snprintf returns the length it would have needed; if the header was cut, the text ends at
    // size - 1 and no trace is added.
    if (length >= size)
        return size - 1;
    write_trace(buffer, size, &length, s_ls_div_trace, s_ls_div_trace_n);
    return finish_json(buffer, size, length);
}

int ls_get_func_json(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    const FuncDivergence &d = s_lsf_div;
    int length = snprintf(
        buffer, size_t(size),
        "{\"found\":%d,\"kind\":\"%s\",\"frame\":%u,\"entry\":\"0x%08X\",\"pc\":\"0x%08X\",\"addr\":\"0x%08X\","
        "\"interp_expected\":\"0x%08X\",\"compiled_actual\":\"0x%08X\",\"reg\":%d,\"segments_checked\":%llu,"
        "\"skipped_irq\":%llu,\"skipped_overflow\":%llu,\"skipped_unhandled\":%llu,\"skipped_conflict\":%llu,"
        "\"skipped_disabled\":%llu,\"window\":[%u,%u],\"trace_ops\":%u,\"replay_ops\":%u,\"steps\":%u,\"div_idx\":%d,"
        "\"trace\":[",
        d.found, d.kind >= 0 && d.kind < 12 ? k_func_kinds[d.kind] : "none", d.frame, d.where, d.pc, d.address,
        d.expected, d.actual, d.reg, (unsigned long long)d.segments_checked, (unsigned long long)d.skipped_irq,
        (unsigned long long)d.skipped_overflow, (unsigned long long)d.skipped_unhandled,
        (unsigned long long)d.skipped_conflict, (unsigned long long)d.skipped_disabled, s_lsf_frame_lo, s_lsf_frame_hi,
        d.trace_ops, d.replay_ops, d.steps, s_lsf_div_idx);
    // As in the block report, a cut header is returned without trace or closing brackets.
    if (length >= size)
        return size - 1;
    write_trace(buffer, size, &length, s_lsf_div_trace, s_lsf_div_trace_n);
    return finish_json(buffer, size, length);
}

uint32_t ls_trace_count(void) { return s_ls_trace_n; }
// Points at the shared buffer, so the entries last only until the next recording begins.
const LsTraceEntry *ls_trace_entries(void) { return s_ls_trace; }

void ls_reset_for_tests(void)
{
    // The globals go first, so that both update calls already see the idle state.
    g_ls_mode = g_ls_replay_active = g_ls_suppress_record = 0;
    psx_irq_mute_update();
    psx_cyc_mode_update();
    s_ls_trace_n = 0;
    s_ls_overflow = 0;
    clear_replay_outcome();
    s_ls_shadow_owner = 0;
    s_ls_unreplayable = 0;
    s_ls_shadow_saw_exception = 0;
    s_ls_frame_lo = s_ls_frame_hi = 0;
    s_ls_record_only = 0;
    s_ls_prev_valid = 0;
    // Clearing the found flags lets both locksteps search again.
    s_ls_div = BlockDivergence{};
    s_ls_div_trace_n = 0;
    s_ls_div_idx = 0;
    s_lsf_frame_lo = s_lsf_frame_hi = 0;
    s_lsf_record_only = 0;
    s_lsf_active = s_lsf_recording = s_lsf_saw_irq = 0;
    s_lsf_div = FuncDivergence{};
    s_lsf_div_trace_n = 0;
    s_lsf_div_idx = 0;
}
