// interp/interp_diag.cpp — per-frame site counters, the excursion probe, the call/return watch, the
// instruction-log freeze and the inert stepping-interpreter interface.
#include "interp/interp_diag.h"

#include <cstdarg>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "host/host_frame.h"
#include "interp/dirty_ram.h"

// Gathers diagnostics about guest calls in global counters and rings, and writes the site counters
// and the excursion probe out as JSON. Call notes drive the probe: a watched target opens or
// extends the current frame's tally, adds a detail entry and may halt the program at a threshold,
// while a change of frame closes the tally into the summary ring. The call/return watch works in
// pairs, a begin whose handle goes to the matching end. Rings are indexed by a growing sequence
// number masked to the ring size, so readers work out the oldest kept entry from that number.
InterpSiteRecord g_site_interp = {{}, 0, 0, 0xFFFFFFFFu, 0};
InterpSiteRecord g_site_dd954 = {{}, 0, 0, 0xFFFFFFFFu, 0};
InterpSiteRecord g_site_dd264 = {{}, 0, 0, 0xFFFFFFFFu, 0};

InterpXprobeDetail g_xdet[k_xdet_size];
uint64_t g_xdet_seq;
InterpXprobeSummary g_xsum[k_xsum_size];
uint64_t g_xsum_seq;

// Guest pc range of the call/return watch, low end included and high end not. Equal bounds, as at
// start-up, leave it off.
uint32_t g_callret_lo;
uint32_t g_callret_hi;
InterpCallRetEntry g_callret_ring[64];
uint64_t g_callret_seq;

// Latches to 1 at the chosen arrival counted below, or when the dispatch hook sees a target whose
// physical address is under 0x40. While set, log markers and the armed call trace record nothing.
int g_insn_log_frozen;
uint32_t g_insn_freeze_addr;
uint32_t g_insn_freeze_nth;
uint32_t g_insn_freeze_count;
DirtyRamInsnLog g_dirty_ram_insn_log;
uint64_t g_dirty_ram_insn_log_count;

namespace {

constexpr const char *k_xprobe_message =
    "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed threshold \xE2\x80\x94 "
    "see xprobe rings)";
constexpr const char *k_op_names[7] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

// Watched targets as physical addresses; anything compared with them must be masked with
// 0x1FFFFFFF first.
uint32_t s_watch[32];
int s_watch_n;
bool s_watch_from_env_done;
bool s_thresholds_set;
int s_frame_trip, s_stk_kb, s_warmup;
int s_tripped;

// Tally of the frame that had the latest watched crossing. A frame of 0xFFFFFFFF means none has
// been seen, and both the summary and the JSON test for it.
struct ProbeFrame {
    uint32_t frame = 0xFFFFFFFFu;
    uint32_t crossings = 0;
    uint32_t crossings_a954 = 0;
    int32_t max_depth = 0;
    uint32_t max_stack_kb = 0;
    uint64_t first_cycle = 0;
    uint32_t first_depth_frame = 0;
    uint64_t first_depth_cycle = 0;
    uint64_t first_detail_seq = 0;
    uint32_t frames_seen = 0;
} s_probe;

// Appends formatted text while room is left; tracks the length written.
struct Writer {
    char *buffer;
    int size;
    int length;
    void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!buffer || size <= 0 || length >= size - 1)
            return;
        va_list args;
        va_start(args, format);
        const int n = vsnprintf(buffer + length, size_t(size - length), format, args);
        va_end(args);
        // vsnprintf returns the length the text would have needed, so a cut write is clamped to
        // size - 1. With size 100 and length 90, a text of 20 gives 99, not 110, and later adds
        // then return at once.
        if (n > 0)
            length = length + n < size - 1 ? length + n : size - 1;
    }
    int left() const { return size - length; }
};

// Base 0 lets strtoul take decimal, 0x hex and leading-zero octal. Parsing ends at the first token
// that is not a number and keeps what came before: "0x8001A954,zz,0x80046264" yields just
// 0x0001A954. Duplicates each take a slot.
int parse_watch(const char *text, uint32_t *out, int max)
{
    int n = 0;
    const char *p = text;
    while (p && *p && n < max) {
        while (*p == '\t' || *p == ' ' || *p == ',' || *p == ';' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
            ++p;
        if (!*p)
            break;
        char *end = nullptr;
        const unsigned long v = strtoul(p, &end, 0);
        if (end == p)
            break;
        out[n++] = uint32_t(v) & 0x1FFFFFFFu;
        p = end;
    }
    return n;
}

// Reads decimal only; an unset or non-numeric variable gives 0, which as a frame trip leaves the
// halt off.
int env_int(const char *name)
{
    const char *v = getenv(name);
    return v ? int(strtol(v, nullptr, 10)) : 0;
}

// The cycle figure runs from the frame's first watched crossing to this call, not over the whole
// frame. The tally itself is left untouched.
void push_summary(void)
{
    if (s_probe.frame == 0xFFFFFFFFu)
        return;
    g_xsum[g_xsum_seq++ & (k_xsum_size - 1)] =
        InterpXprobeSummary{s_probe.frame, s_probe.crossings, s_probe.crossings_a954, s_probe.max_depth,
                            s_probe.max_stack_kb, psx_get_cycle_count() - s_probe.first_cycle};
}

}  // namespace

// A frame is closed by the first note of a later one, so its cycle stamp is the time of that later
// note. Three notes in frame 10 and one in frame 12 store {10, 3}, raise the maximum to at least 3
// and start frame 12 at 1; frame 11 gets no entry. The maximum leaves out the frame still being
// counted.
void interp_site_note(InterpSiteRecord *r)
{
    const uint32_t frame = uint32_t(s_frame_count);
    if (r->current_frame == frame) {
        ++r->current_count;
        return;
    }
    if (r->current_frame != 0xFFFFFFFFu) {
        r->history[r->history_count & 31] = InterpSiteFrame{r->current_frame, r->current_count, psx_get_cycle_count()};
        ++r->history_count;
        if (r->current_count > r->maximum)
            r->maximum = r->current_count;
    }
    r->current_frame = frame;
    r->current_count = 1;
}

// Writes a fragment, not a whole JSON document: there are no outer braces and each member ends
// with a comma, so the caller must supply the braces and a following member.
int dirty_ram_re954_json(char *buffer, int size)
{
    Writer w{buffer, size, 0};
    if (buffer && size > 0)
        buffer[0] = 0;
    const struct {
        const char *name;
        const InterpSiteRecord *r;
    } sites[3] = {{"reentry_interp_8001A954", &g_site_interp},
                  {"dispatch_8001A954", &g_site_dd954},
                  {"dispatch_80046264", &g_site_dd264}};
    for (const auto &s : sites) {
        w.add("  \"%s\": {\"max_per_frame\":%u,\"cur_frame\":%u,\"cur_count\":%u,\"history\":[", s.name, s.r->maximum,
              s.r->current_frame, s.r->current_count);
        const uint64_t n = s.r->history_count < 32 ? s.r->history_count : 32;
        // Goes from oldest to newest. With 40 frames stored, n is 32 and the walk starts at slot 8
        // and wraps round to slot 7. The room test ends the list early so that the closing text
        // can still be written.
        for (uint64_t k = 0; k < n && w.left() >= 96; ++k) {
            const InterpSiteFrame &f = s.r->history[(s.r->history_count - n + k) & 31];
            w.add("%s{\"f\":%u,\"n\":%u,\"cyc\":%llu}", k ? "," : "", f.frame, f.count, (unsigned long long)f.cycle);
        }
        w.add("]},\n");
    }
    return w.length;
}

void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup)
{
    s_frame_trip = frame_trip;
    s_stk_kb = stk_kb;
    s_warmup = warmup;
    // Marks the thresholds as set so that the next call note does not replace them from the
    // environment. Clearing the trip lets the probe halt again.
    s_thresholds_set = true;
    s_tripped = 0;
}

void dirty_ram_xprobe_watch_set(const char *text)
{
    s_watch_n = text ? parse_watch(text, s_watch, 32) : 0;
    // Set for null text too, so clearing the list is not undone by PSX_XPROBE_WATCH at the next
    // call note.
    s_watch_from_env_done = true;
}

int dirty_ram_xprobe_watch_get(int index, uint32_t *out)
{
    if (index < 0 || index >= s_watch_n)
        return 0;
    if (out)
        *out = s_watch[index];
    return 1;
}

int dirty_ram_xprobe_watch_count(void) { return s_watch_n; }

// Each invocation with a watched target is one crossing, so a call noted both before and after
// counts twice.
void dirty_ram_xprobe_call_note(CPUState *ctx, uint32_t target, uint32_t resume, int after)
{
    if (!s_watch_from_env_done) {
        s_watch_from_env_done = true;
        const char *v = getenv("PSX_XPROBE_WATCH");
        s_watch_n = v ? parse_watch(v, s_watch, 32) : 0;
    }
    // Drops the segment bits, so 0x8001A954 and 0x0001A954 match the same watch entry.
    const uint32_t phys = target & 0x1FFFFFFFu;
    bool watched = false;
    for (int i = 0; i < s_watch_n && !watched; ++i)
        watched = s_watch[i] == phys;
    if (!watched)
        return;
    const uint32_t frame = uint32_t(s_frame_count);
    bool first = false;
    if (s_probe.frame == frame) {
        ++s_probe.crossings;
        if (phys == (0x8001A954u & 0x1FFFFFFFu))
            ++s_probe.crossings_a954;
        if (g_mixed_depth > s_probe.max_depth)
            s_probe.max_depth = g_mixed_depth;
        // Keeps the first frame in which a crossing found a non-zero depth. Zero stands for not
        // seen yet, and the value is carried across frames below.
        if (g_mixed_depth != 0 && s_probe.first_depth_frame == 0) {
            s_probe.first_depth_frame = frame;
            s_probe.first_depth_cycle = psx_get_cycle_count();
        }
    } else {
        push_summary();
        // Counts earlier frames that had a watched crossing, not elapsed frames. With a warm-up of
        // 3 the counts 0, 1 and 2 are passed over, and the fourth such frame is the first that can
        // trip.
        const uint32_t seen = s_probe.frame == 0xFFFFFFFFu ? 0 : s_probe.frames_seen + 1;
        const uint32_t fdf = s_probe.first_depth_frame;
        const uint64_t fdc = s_probe.first_depth_cycle;
        s_probe = ProbeFrame{};
        s_probe.frame = frame;
        s_probe.frames_seen = seen;
        s_probe.first_depth_frame = fdf;
        s_probe.first_depth_cycle = fdc;
        s_probe.first_cycle = psx_get_cycle_count();
        s_probe.first_detail_seq = g_xdet_seq;
        s_probe.crossings = 1;
        s_probe.crossings_a954 = phys == (0x8001A954u & 0x1FFFFFFFu);
        // Depth is measured afresh from the frame's first watched crossing, which is therefore
        // recorded with depth 0.
        g_mixed_depth = 0;
        first = true;
    }
    // Clamped because the entry holds 16 bits: 70000 is stored as 65535, and a negative depth as
    // 0.
    const uint32_t depth = first ? 0 : (g_mixed_depth > 0xFFFF ? 0xFFFF : uint32_t(g_mixed_depth < 0 ? 0 : g_mixed_depth));
    // The value kept is the result register v0 after a call and the first argument a0 before it.
    g_xdet[g_xdet_seq++ & (k_xdet_size - 1)] =
        InterpXprobeDetail{frame, psx_get_cycle_count(), resume, target, after ? ctx->gpr[2] : ctx->gpr[4],
                           ctx->gpr[29], ctx->gpr[31], 0, i_stat, i_mask, uint16_t(depth), 6, uint8_t(20 + (after != 0))};
    if (!s_thresholds_set) {
        s_thresholds_set = true;
        s_frame_trip = env_int("PSX_XPROBE_FRAME_TRIP");
        s_stk_kb = env_int("PSX_XPROBE_STK_KB");
        s_warmup = env_int("PSX_XPROBE_WARMUP");
    }
    if (s_tripped || int64_t(s_probe.frames_seen) < s_warmup)
        return;
    // The threshold must be exceeded: a trip of 100 halts at crossing 101. The flag is set before
    // the halt, and further notes then return above until the probe is armed again.
    if (s_frame_trip > 0 && s_probe.crossings > uint32_t(s_frame_trip)) {
        s_tripped = 1;
        psx_fatal_halt(k_xprobe_message);
    }
}

int dirty_ram_xprobe_json(char *buffer, int size)
{
    Writer w{buffer, size, 0};
    if (buffer && size > 0)
        buffer[0] = 0;
    if (s_probe.frame != 0xFFFFFFFFu) {
        // Brings the open frame into the summary. As the tally stays open, the same frame is
        // pushed again at the next read or when it closes.
        push_summary();
    }
    w.add("{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n    \"first_depth_frame\": %u, "
          "\"first_depth_cycle\": %llu,\n    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
          s_tripped, s_probe.frame, g_mixed_depth, s_probe.first_depth_frame,
          (unsigned long long)s_probe.first_depth_cycle, s_frame_trip, s_stk_kb, s_warmup);
    auto watched = [](uint32_t t) {
        for (int i = 0; i < s_watch_n; ++i)
            if (s_watch[i] == (t & 0x1FFFFFFFu))
                return true;
        return false;
    };
    const uint64_t det_n = g_xdet_seq < k_xdet_size ? g_xdet_seq : k_xdet_size;
    w.add("    \"watched\": [");
    bool first = true;
    for (uint64_t k = g_xdet_seq - det_n; k < g_xdet_seq && w.left() >= 240; ++k) {
        const InterpXprobeDetail &d = g_xdet[k & (k_xdet_size - 1)];
        // Entries with op 6 come from the call note, which had already matched them, so they stay
        // listed after the watch list changes. Other kinds are tested against the present list.
        if (d.op != 6 && !watched(d.tgt))
            continue;
        w.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u}",
              first ? "" : ",", d.frame, (unsigned long long)d.cycle, d.op < 7 ? k_op_names[d.op] : "?", d.site, d.src,
              d.tgt, d.ds, d.sp, d.ra, d.depth, d.stk);
        first = false;
    }
    w.add("],\n    \"summary\": [");
    const uint64_t sum_n = g_xsum_seq < k_xsum_size ? g_xsum_seq : k_xsum_size;
    first = true;
    for (uint64_t k = g_xsum_seq - sum_n; k < g_xsum_seq && w.left() >= 160; ++k) {
        const InterpXprobeSummary &s = g_xsum[k & (k_xsum_size - 1)];
        w.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}", first ? "" : ",", s.frame,
              s.crossings, s.crossings_a954, s.max_depth, s.max_stack_kb, (unsigned long long)s.cycles);
        first = false;
    }
    w.add("],\n    \"detail\": [");
    // Starts 24 entries before the open frame's first one to show what led up to it: a first
    // sequence of 100 starts at 76, and one of 10 starts at 0. With no such entry, the last 24 are
    // shown.
    uint64_t from;
    if (s_probe.frame != 0xFFFFFFFFu && s_probe.first_detail_seq < g_xdet_seq)
        from = s_probe.first_detail_seq >= 24 ? s_probe.first_detail_seq - 24 : 0;
    else
        from = g_xdet_seq >= 24 ? g_xdet_seq - 24 : 0;
    // Older sequence numbers have been overwritten, and their slots would show newer entries in
    // the wrong place.
    if (g_xdet_seq - from > det_n)
        from = g_xdet_seq - det_n;
    first = true;
    for (uint64_t k = from; k < g_xdet_seq && w.left() >= 240; ++k) {
        const InterpXprobeDetail &d = g_xdet[k & (k_xdet_size - 1)];
        w.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\",\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\","
              "\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,\"stk\":%u,\"ist\":\"0x%X\",\"imk\":\"0x%X\"}",
              first ? "" : ",", d.frame, (unsigned long long)d.cycle, d.op < 6 ? k_op_names[d.op] : "?", d.site, d.src,
              d.tgt, d.ds, d.sp, d.ra, d.depth, d.stk, d.ist, d.imk);
        first = false;
    }
    w.add("]\n  }");
    return w.length;
}

int callret_armed(void) { return g_callret_lo < g_callret_hi; }

// The pc is compared unmasked, so the range must use the same segment as the running code. Returns
// -1 when the call is not watched, which the end accepts and ignores.
int interp_callret_begin(CPUState *ctx, uint32_t pc, uint32_t target)
{
    if (!(g_callret_lo < g_callret_hi) || pc < g_callret_lo || pc >= g_callret_hi)
        return -1;
    const uint64_t seq = g_callret_seq++;
    InterpCallRetEntry &e = g_callret_ring[seq & 63];
    // Clears the end fields left by the slot's former entry, so an unfinished call does not show
    // them.
    e = InterpCallRetEntry{};
    e.cycle = psx_get_cycle_count();
    e.frame = uint32_t(s_frame_count);
    e.pc = pc;
    e.target = target;
    e.sp = ctx->gpr[29];
    e.ra = ctx->gpr[31];
    e.r16 = ctx->gpr[16];
    e.r19 = ctx->gpr[19];
    uint64_t freeze = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &freeze, nullptr);
    // Until the end call, the three delta fields hold the counters' starting values; the end
    // subtracts these from the current ones. A start of 1000 and an end of 1012 leave 12, and
    // unsigned arithmetic keeps this right across a 32-bit wrap.
    e.static_hits_delta = uint32_t(g_dispatch_static_hits);
    e.interp_runs_delta = uint32_t(g_dirty_ram_blocks_run);
    e.freeze_delta = uint32_t(freeze);
    // The handle is a slot number, not a sequence number. It names this entry only until 64
    // further begins reuse the slot.
    return int(seq & 63);
}

void interp_callret_end(CPUState *ctx, int handle, uint32_t end_code)
{
    if (handle < 0)
        return;
    InterpCallRetEntry &e = g_callret_ring[handle & 63];
    e.end_code = end_code;
    e.end_pc = ctx->pc;
    e.end_ra = ctx->gpr[31];
    e.end_sp = ctx->gpr[29];
    e.end_r16 = ctx->gpr[16];
    e.end_r19 = ctx->gpr[19];
    e.end_r2 = ctx->gpr[2];
    e.bail = uint32_t(g_psx_call_bail);
    e.rfe_pending = g_rfe_escape_pending;
    e.escape_reason = g_exc_escape_reason;
    e.in_exception = uint32_t(psx_get_in_exception());
    uint64_t freeze = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, nullptr, &freeze, nullptr);
    e.static_hits_delta = uint32_t(g_dispatch_static_hits) - e.static_hits_delta;
    e.interp_runs_delta = uint32_t(g_dirty_ram_blocks_run) - e.interp_runs_delta;
    e.freeze_delta = uint32_t(freeze) - e.freeze_delta;
    e.current_func = g_debug_current_func_addr;
}

void dirty_ram_log_marker(uint32_t kind, uint32_t value, const void *pointer)
{
    if (g_insn_log_frozen)
        return;
    // Just the latest marker is kept, numbered from 1; markers dropped while frozen are not
    // counted.
    g_dirty_ram_insn_log = DirtyRamInsnLog{++g_dirty_ram_insn_log_count, kind, value, pointer};
}

void interp_freeze_note_candidate(uint32_t address)
{
    if (g_insn_freeze_addr == 0 || address != g_insn_freeze_addr)
        return;
    // Freezes on the exact arrival: with nth 3, the third match sets the flag, and a fourth would
    // not set it again if it had been cleared. Address 0 turns the count off.
    if (++g_insn_freeze_count == g_insn_freeze_nth)
        g_insn_log_frozen = 1;
}

// The stepping interface does nothing: steps and runs report 0, and adding a breakpoint returns -1
// because none is stored.
void interp_init(void) {}
int interp_step(CPUState *) { return 0; }
int interp_run(CPUState *, uint32_t) { return 0; }
int interp_hit_breakpoint(void) { return 0; }
int interp_break_add(uint32_t) { return -1; }
int interp_break_remove(uint32_t) { return 0; }
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
int interp_trace_count(void) { return 0; }
int interp_trace_get(int, uint32_t *, uint32_t *) { return 0; }

// Ring contents stay in place; zeroed sequence numbers are enough to hide them from the readers.
// Clearing the two latches makes the next watch and threshold checks read the environment again.
void interp_diag_reset_for_tests(void)
{
    for (InterpSiteRecord *r : {&g_site_interp, &g_site_dd954, &g_site_dd264})
        *r = InterpSiteRecord{{}, 0, 0, 0xFFFFFFFFu, 0};
    s_watch_n = 0;
    s_watch_from_env_done = false;
    s_thresholds_set = false;
    s_frame_trip = s_stk_kb = s_warmup = 0;
    s_tripped = 0;
    s_probe = ProbeFrame{};
    g_xdet_seq = g_xsum_seq = 0;
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
    g_insn_log_frozen = 0;
    g_insn_freeze_addr = g_insn_freeze_nth = g_insn_freeze_count = 0;
}
