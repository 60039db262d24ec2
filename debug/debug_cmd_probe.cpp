// debug/debug_cmd_probe.cpp — instruments on guest execution and memory: the pc probe, the cycle watch,
// byte watchpoints, the register-read and device-register traces, and the interpreter-boundary probe.
// The register traces and the interpreter-boundary probe record during play; the others arm, report and
// clear their state with no hits.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/cpu_state.h"
#include "core/host_frame_count.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_families.h"
#include "debug/debug_server.h"
#include "debug/mmio_trace.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "interp/dirty_ram.h"
#include "interp/interp_diag.h"

namespace {

// Clears the top three address bits, so the mirrors of one location compare equal: 0x80044580 and
// 0xA0044580 both become 0x00044580. Addresses compared here need this mask on both sides; the
// watchpoints are the exception and keep the address as given.
constexpr uint32_t k_physical_mask = 0x1FFFFFFF;

// ---- pc probe ----

constexpr int k_probe_slots = 16;
// Size of the sample array and therefore the upper clamp for the sample limit in
// handle_pc_probe_arm.
constexpr int k_probe_samples = 64;

// One probed address with its counters. pc is physical and nonzero in a filled slot, since
// probe_add rejects zero.
struct ProbeSlot {
    uint32_t pc;
    uint64_t count;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index, last_frame, t0_zero,
        t0_nonzero;
};
struct ProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};

ProbeSlot s_probe[k_probe_slots];
// Filled slots form a prefix: entries 0 to s_probe_n - 1 are in use and the rest are zero. The
// duplicate search and the dump rely on this.
int s_probe_n;
ProbeSample s_probe_samples[k_probe_samples];
int s_probe_sample_n;
// Survives probe_clear, so a limit set by one arming stays until a later one changes it.
// probe_start sets it just for a preset, while the arm request sets it each time.
int s_probe_sample_max = 32;
int s_probe_armed;

// A named set of addresses. Rows that list eight leave the ninth zero, and probe_add drops that
// zero.
struct Preset {
    int value;  // 0: any other value
    uint32_t pcs[9];
};
// The row with value 0 must stay last, because probe_add_preset takes the last row as its
// fallback.
constexpr Preset k_presets[] = {
    {5, {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580}},
    {4, {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580, 0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4}},
    {3, {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8}},
    {2, {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4}},
    {0, {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10, 0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8}},
};

// Empties slots and samples and disarms, but leaves the sample limit alone. Both arming paths run
// it before adding addresses, as probe_add appends to whatever is there.
void probe_clear(void) {
    s_probe_armed = 0;
    memset(s_probe, 0, sizeof s_probe);
    memset(s_probe_samples, 0, sizeof s_probe_samples);
    s_probe_n = s_probe_sample_n = 0;
}

// Adds a physical address: zero, a repeat or a 17th address is skipped.
void probe_add(uint32_t address) {
    // Masking comes before the zero and duplicate checks, so 0x80044580 and 0x00044580 share one
    // slot and 0x80000000 counts as zero.
    const uint32_t pc = address & k_physical_mask;
    if (pc == 0 || s_probe_n >= k_probe_slots) return;
    for (int i = 0; i < s_probe_n; ++i)
        if (s_probe[i].pc == pc) return;
    // Sets pc alone; the other fields are already zero from static storage or probe_clear.
    s_probe[s_probe_n++].pc = pc;
}

// Picks the row whose value matches, else the last one. For example, 4 selects the row starting at
// 0x8006A608, while 1 matches nothing and gets the row with value 0.
void probe_add_preset(int value) {
    const Preset *preset = &k_presets[std::size(k_presets) - 1];
    for (const Preset &p : k_presets)
        if (p.value == value) preset = &p;
    for (uint32_t pc : preset->pcs) probe_add(pc);
}

// Addresses split at commas, blanks, tabs and line breaks, each with an automatic base.
void probe_add_list(const char *text) {
    // strtok_r writes terminators into its input, so it works on a copy. The copy holds 511
    // characters; longer text is cut there, possibly in the middle of an address.
    char copy[512];
    snprintf(copy, sizeof copy, "%s", text);
    char *rest = nullptr;
    // Base 0 means hexadecimal needs its 0x prefix: "80044580" is read as decimal and becomes
    // 0x04C56224. A token that isn't a number parses to 0, which probe_add skips.
    for (char *token = strtok_r(copy, ", \t\r\n", &rest); token; token = strtok_r(nullptr, ", \t\r\n", &rest))
        probe_add((uint32_t)strtoul(token, nullptr, 0));
}

// ---- cycle watch ----

constexpr uint32_t k_cyc_ring = 1024;

// One recorded hit. In region mode cycles is the time spent between anchor and end; without an end
// it is the absolute cycle count at the hit.
struct CycHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};
// The addresses are kept twice: as given, for the replies, and masked, for the comparisons. A
// masked end of zero selects point mode, where each arrival at the anchor is a hit.
uint32_t s_cyc_anchor, s_cyc_anchor_phys, s_cyc_end, s_cyc_end_phys;
uint32_t s_cyc_max_hits = 16;
uint32_t s_cyc_hits;
int s_cyc_armed;
CycHit s_cyc_ring[k_cyc_ring];  // written by the dirty-RAM break hook, which nothing calls yet
// Set between an arrival at the anchor and the next arrival at the end; s_cyc_region_start has
// meaning just while this is set.
int s_cyc_in_region;
uint64_t s_cyc_region_start;
// No masked pc can equal 0xFFFFFFFF, so the first dispatch after arming is never mistaken for a
// repeat.
uint32_t s_cyc_last_pc = 0xFFFFFFFF;
uint64_t s_cyc_last_cycle = ~0ull;

// Restarts the watch from scratch, dropping earlier hits and any open region. The armed flag is
// set last, once the rest of the state is in place.
void cyc_watch_arm(uint32_t anchor, uint32_t end, int max_hits) {
    s_cyc_anchor = anchor;
    s_cyc_anchor_phys = anchor & k_physical_mask;
    s_cyc_end = end;
    s_cyc_end_phys = end & k_physical_mask;
    // Keeps the limit between 1 and the ring size: 0 becomes 1 and 5000 becomes 1024. Since
    // recording stops at the limit, the ring never wraps and entry i holds hit i.
    s_cyc_max_hits = (uint32_t)std::clamp(max_hits, 1, (int)k_cyc_ring);
    s_cyc_hits = 0;
    memset(s_cyc_ring, 0, sizeof s_cyc_ring);
    s_cyc_in_region = 0;
    s_cyc_last_pc = 0xFFFFFFFF;
    s_cyc_last_cycle = ~0ull;
    s_cyc_armed = 1;
}

// Stores the hit under its zero-based index, then counts it and disarms once the limit is reached.
// With a limit of 1, the first hit is stored and ends the watch.
void cyc_record(uint32_t pc, uint64_t cycles) {
    s_cyc_ring[s_cyc_hits % k_cyc_ring] = CycHit{s_cyc_hits, pc, cycles};
    if (++s_cyc_hits >= s_cyc_max_hits) s_cyc_armed = 0;
}

// ---- watchpoints ----

struct Watchpoint {
    // Kept exactly as requested, without the physical mask, so an unwatch must give the same form
    // of the address.
    uint32_t addr;
    // The byte read from guest memory when the watchpoint was set.
    uint8_t last;
    uint32_t active;
};
Watchpoint s_watchpoints[8];

// ---- register-read trace ranges ----

constexpr int k_rtrace_max_ranges = 8;
// Records per trace. At 80 bytes each with the usual alignment, one ring takes 20 MiB, and the two
// traces have a ring each.
constexpr uint32_t k_register_trace_capacity = 262144;

// Physical addresses, with lo included and hi excluded: 0x1F801070 to 0x1F801078 covers eight
// bytes. If hi isn't above lo, nothing matches.
struct Range {
    uint32_t lo, hi;
};
// One table filters both reads and writes, so adding a range widens both traces.
Range s_rtrace_ranges[k_rtrace_max_ranges];
int s_rtrace_range_count;

// ---- register traces: reads (rtrace) and writes (mmio) of the armed ranges ----

struct RegisterTraceRecord {
    uint64_t seq;
    uint32_t addr, val, func, pc, cpu_pc, ra, sp, a0, a1, a2, a3, sr, epc, i_stat, i_mask, frame;
    uint8_t w;
};
struct RegisterTrace {
    RegisterTraceRecord *ring;  // allocated zero-filled at the server's first start
    // Number of records taken since the last clear, and also the sequence number of the next one.
    // It keeps growing past the ring size; the slot is total modulo capacity.
    uint64_t total;
};
RegisterTrace s_rtrace, s_mmio_trace;

bool in_rtrace_ranges(uint32_t physical) {
    for (int slot = 0; slot < s_rtrace_range_count; ++slot)
        if (physical >= s_rtrace_ranges[slot].lo && physical < s_rtrace_ranges[slot].hi) return true;
    return false;
}

// Appends one access to the given trace if its ring exists and the address lies in an armed range.
// Once the ring is full, the oldest record is overwritten.
void register_trace_record(RegisterTrace &trace, uint32_t address, uint32_t value, uint32_t width) {
    const uint32_t physical = address & k_physical_mask;
    if (!trace.ring || !in_rtrace_ranges(physical)) return;
    const uint64_t seq = trace.total++;
    RegisterTraceRecord &r = trace.ring[seq % k_register_trace_capacity];
    // The slot may hold an overwritten record, so it is zeroed first. Without a CPU state the
    // register fields then read 0 instead of old values.
    r = RegisterTraceRecord{};
    r.seq = seq;
    r.addr = physical;
    r.val = value;
    r.func = g_debug_current_func_addr;
    r.pc = g_debug_last_store_pc;
    if (const CPUState *ctx = debug_cpu_ptr) {
        r.cpu_pc = ctx->pc;
        // By the MIPS convention register 31 is the return address, 29 the stack pointer and 4 to
        // 7 the first four arguments.
        r.ra = ctx->gpr[31];
        r.sp = ctx->gpr[29];
        r.a0 = ctx->gpr[4];
        r.a1 = ctx->gpr[5];
        r.a2 = ctx->gpr[6];
        r.a3 = ctx->gpr[7];
        r.sr = ctx->cop0[PSX_COP0_SR];
        r.epc = ctx->cop0[PSX_COP0_EPC];
    }
    r.i_stat = i_stat.value;
    r.i_mask = i_mask.value;
    r.frame = (uint32_t)s_frame_count;
    r.w = (uint8_t)width;
}

}  // namespace

void probe_start(void) {
    const char *intro = getenv("PSX_QZ_INTRO_PROBE");
    const char *pcs = getenv("PSX_PC_PROBE");
    // Looks at the first character alone, so "0", "05" and "0x5" all leave the preset off. Text
    // that isn't a number, such as "yes", turns it on and parses to 0, giving the fallback row.
    const bool with_intro = intro && intro[0] && intro[0] != '0';
    if (with_intro || (pcs && pcs[0])) {
        // Reached just when a variable asks for a probe; otherwise a probe armed earlier stays as
        // it was.
        probe_clear();
        if (with_intro) {
            s_probe_sample_max = 48;
            probe_add_preset((int)strtol(intro, nullptr, 0));
        }
        // Preset and list share the 16 slots, with the preset first. A preset of nine addresses
        // leaves room for seven from the list.
        if (pcs && pcs[0]) probe_add_list(pcs);
        if (s_probe_n) {
            s_probe_armed = 1;
            printf("korvalith: pc_probe armed (%d pcs)\n", s_probe_n);
        }
    }
    if (const char *watch = getenv("PSX_CYC_WATCH"); watch && watch[0]) {
        char *end = nullptr;
        const uint32_t anchor = (uint32_t)strtoul(watch, &end, 0);
        // The value is either one address or start-end. For "0x80044580-0x80044DA4" the first
        // parse stops at the dash and the second reads what follows; without a dash the end is 0,
        // which selects point mode.
        const uint32_t region_end = *end == '-' ? (uint32_t)strtoul(end + 1, nullptr, 0) : 0;
        const char *limit = getenv("PSX_CYC_WATCH_N");
        cyc_watch_arm(anchor, region_end, limit && limit[0] ? (int)strtol(limit, nullptr, 0) : 16);
        printf("korvalith: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", s_cyc_anchor, s_cyc_end,
               s_cyc_max_hits);
    }
    // Each start drops the watchpoints and puts the ranges back to the two below, so ranges added
    // by request don't carry over.
    memset(s_watchpoints, 0, sizeof s_watchpoints);
    s_rtrace_ranges[0] = Range{0x1F801800, 0x1F801804};
    s_rtrace_ranges[1] = Range{0x1F801070, 0x1F801078};
    s_rtrace_range_count = 2;
    // Rings are allocated once and never freed here, so another start keeps the earlier records
    // and totals.
    for (RegisterTrace *trace : {&s_rtrace, &s_mmio_trace})
        if (!trace->ring)
            trace->ring = static_cast<RegisterTraceRecord *>(calloc(k_register_trace_capacity, sizeof(RegisterTraceRecord)));
    // Tracing needs both rings. If either allocation failed, the flag stays 0 and neither reads
    // nor writes are recorded.
    g_debug_mmio_trace_active = s_rtrace.ring && s_mmio_trace.ring;
}

// Stops recording but keeps rings and totals, so the next start continues the same sequence
// numbers.
void probe_stop(void) { g_debug_mmio_trace_active = 0; }

// The I/O window calls these only while g_debug_mmio_trace_active is set (the server runs).
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width) {
    register_trace_record(s_rtrace, address, value, width);
}

void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    register_trace_record(s_mmio_trace, address, value, width);
}

void handle_pc_probe_arm(int id, const char *line) {
    // Happens before the request is checked, so a request that yields no address still discards
    // the previous probe and leaves it disarmed.
    probe_clear();
    s_probe_sample_max = std::clamp(json_get_int(line, "n", 32), 1, k_probe_samples);
    // Zero or a missing field means no preset here. The fallback row is reached with a nonzero
    // value that has no row, such as 1.
    const int intro = json_get_int(line, "qz_intro", 0);
    if (intro) probe_add_preset(intro);
    char pcs[512];
    if (json_get_str(line, "pcs", pcs, sizeof pcs) && pcs[0]) probe_add_list(pcs);
    // Also the result when addresses were given but all of them came out as zero.
    if (!s_probe_n) return debug_reply_error(id, "pc_probe_arm needs pcs=... and/or qz_intro=1..5");
    s_probe_armed = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%d,\"qz_intro\":%d}", id, s_probe_n,
                          s_probe_sample_max, intro);
}

// Streamed: the header with the slots, the samples, and the close, each on lines of their own.
void handle_pc_probe_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%d,\"samples_n\":%d,\"slots\":[",
                          id, s_probe_armed, s_probe_n, s_probe_sample_max, s_probe_sample_n);
    for (int i = 0; i < s_probe_n; ++i) {
        const ProbeSlot &s = s_probe[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                              "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
                              "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              debug_comma((uint64_t)i), s.pc, (unsigned long long)s.count, s.t0_zero, s.t0_nonzero,
                              s.last_t0, s.last_fp, s.last_v0, s.last_mode, s.last_depth, s.last_ot_base,
                              s.last_ot_index, s.last_frame);
    }
    debug_server_send_line("],\"samples\":[");
    for (int i = 0; i < s_probe_sample_n; ++i) {
        const ProbeSample &s = s_probe_samples[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                              "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                              debug_comma((uint64_t)i), s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base,
                              s.ot_index);
    }
    debug_server_send_fmt("]}");
}

void handle_pc_probe_clear(int id, const char *) {
    probe_clear();
    debug_reply_ok(id);
}

// Takes the target of a dispatch and decides whether it is a hit. Region example: anchor at cycle
// 1000, anchor again at 1100, end at 1250 gives one hit of 250, because the second anchor is
// ignored while the region is open.
void cyc_watch_note(uint32_t target) {
    if (!s_cyc_armed) return;
    const uint32_t pc = target & k_physical_mask;
    const uint64_t now = psx_get_cycle_count();
    if (pc == s_cyc_last_pc && now == s_cyc_last_cycle) return;  // the same dispatch seen twice
    // Updated for targets that don't match as well. A different target in between therefore makes
    // the next arrival count, even at an unchanged cycle count.
    s_cyc_last_pc = pc;
    s_cyc_last_cycle = now;
    if (s_cyc_end_phys) {
        if (pc == s_cyc_anchor_phys && !s_cyc_in_region) {
            s_cyc_in_region = 1;
            s_cyc_region_start = now;
        } else if (pc == s_cyc_end_phys && s_cyc_in_region) {
            s_cyc_in_region = 0;
            cyc_record(pc, now - s_cyc_region_start);
        }
    } else if (pc == s_cyc_anchor_phys) {
        if (s_cyc_hits < s_cyc_max_hits) cyc_record(pc, now);
        else s_cyc_armed = 0;
    }
}

void handle_cyc_watch(int id, const char *line) {
    uint32_t anchor = 0, end = 0;
    // Checked before anything is changed, so a request without pc leaves the running watch alone.
    if (!debug_get_hex(line, "pc", &anchor)) return debug_reply_error(id, "cyc_watch requires pc");
    // The end is optional; if it isn't given, it keeps its 0 and the watch runs in point mode.
    debug_get_hex(line, "end", &end);
    cyc_watch_arm(anchor, end, json_get_int(line, "n", 16));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                          id, s_cyc_anchor, s_cyc_anchor_phys, s_cyc_end, s_cyc_end_phys, s_cyc_end_phys ? 1 : 0,
                          s_cyc_max_hits);
}

// Streamed: the header, one line per hit, and the close.
void handle_cyc_watch_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, s_cyc_anchor, s_cyc_anchor_phys, s_cyc_end, s_cyc_end_phys, s_cyc_end_phys ? 1 : 0,
                          s_cyc_armed, s_cyc_max_hits, s_cyc_hits);
    for (uint32_t i = 0; i < std::min(s_cyc_hits, k_cyc_ring); ++i) {
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", debug_comma(i),
                              s_cyc_ring[i].hit_index, s_cyc_ring[i].pc, (unsigned long long)s_cyc_ring[i].cycles);
    }
    debug_server_send_fmt("]}");
}

void handle_cyc_watch_clear(int id, const char *) {
    s_cyc_armed = 0;
    // Limit, region flag and repeat check keep their values here; cyc_watch_arm sets them all
    // again before the next use.
    s_cyc_hits = s_cyc_anchor = s_cyc_anchor_phys = s_cyc_end = s_cyc_end_phys = 0;
    memset(s_cyc_ring, 0, sizeof s_cyc_ring);
    debug_reply_ok(id);
}

// Takes the first free slot and stores the current byte as the starting value. Watching an address
// twice uses two slots.
void handle_watch(int id, const char *line) {
    uint32_t address = 0;
    if (!debug_get_hex(line, "addr", &address)) return debug_reply_error(id, "missing addr");
    for (int slot = 0; slot < (int)std::size(s_watchpoints); ++slot) {
        Watchpoint &w = s_watchpoints[slot];
        if (w.active) continue;
        w = Watchpoint{address, (uint8_t)psx_read_byte(address), 1};
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, address);
    }
    debug_reply_error(id, "all watchpoint slots full (max 8)");
}

void handle_unwatch(int id, const char *line) {
    uint32_t address = 0;
    if (!debug_get_hex(line, "addr", &address)) return debug_reply_error(id, "missing addr");
    // Frees the first match alone, so an address watched twice needs two requests.
    for (Watchpoint &w : s_watchpoints)
        if (w.active && w.addr == address) {
            w.active = 0;
            return debug_reply_ok(id);
        }
    debug_reply_error(id, "watchpoint not found");
}

// Appends a range to the filter shared by both traces. With the two set at start, six more fit.
// The range is built in a local, so a missing bound leaves the table untouched.
void handle_rtrace_arm(int id, const char *line) {
    if (s_rtrace_range_count >= k_rtrace_max_ranges) return debug_reply_error(id, "max ranges reached");
    Range range{};
    if (!debug_get_hex(line, "lo", &range.lo)) return debug_reply_error(id, "missing lo");
    if (!debug_get_hex(line, "hi", &range.hi)) return debug_reply_error(id, "missing hi");
    range.lo &= k_physical_mask;
    range.hi &= k_physical_mask;
    s_rtrace_ranges[s_rtrace_range_count] = range;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id,
                          s_rtrace_range_count++, range.lo, range.hi);
}

// Streamed: the header, one line per range with a line holding only "," between them, and the close.
void handle_rtrace_ranges(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_rtrace_range_count);
    for (int slot = 0; slot < s_rtrace_range_count; ++slot) {
        if (slot) debug_server_send_line(",");
        debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", slot, s_rtrace_ranges[slot].lo,
                              s_rtrace_ranges[slot].hi);
    }
    debug_server_send_fmt("]}");
}

// Derives the span still held in the ring: a total of 262150 gives oldest 6 and newest 262149.
// Both are 0 for an empty trace and for one record, so total tells these apart.
void handle_rtrace_stats(int id, const char *) {
    const uint64_t total = s_rtrace.total;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"oldest_seq\":%llu,\"newest_seq\":%llu,"
                          "\"ranges\":%d}",
                          id, (unsigned long long)total, k_register_trace_capacity,
                          (unsigned long long)(total > k_register_trace_capacity ? total - k_register_trace_capacity : 0),
                          (unsigned long long)(total ? total - 1 : 0), s_rtrace_range_count);
}

namespace {

// Oldest first (newest first when asked), filtered by address and frame; at most `count` records within a
// text budget of count x 512 characters (the reply's own cap below 64 MiB).
void register_trace_dump(int id, const char *line, const RegisterTrace &trace, const char *missing) {
    if (!trace.ring) return debug_reply_error(id, missing);
    uint32_t addr = 0;
    const bool by_addr = debug_get_hex(line, "addr", &addr);
    // Records hold physical addresses, so the filter is masked too. It compares the start address
    // of the access and ignores its width.
    addr &= k_physical_mask;
    // A negative bound switches that side of the frame filter off; given bounds are inclusive.
    const int frame_lo = json_get_int(line, "frame_lo", -1), frame_hi = json_get_int(line, "frame_hi", -1);
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 65536), 1, (int)k_register_trace_capacity);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const uint64_t total = trace.total;
    const uint64_t available = std::min<uint64_t>(total, k_register_trace_capacity);
    // The default count of 65536 allows 32 MiB. Above 129024 records the fixed cap is the smaller
    // value and takes over.
    const size_t budget = (size_t)std::min<uint64_t>(count * 512, 0x3F00000);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available);
    // The budget covers the entries and not the header. It is checked before each record, so the
    // last one may run past it.
    const size_t base = reply->length;
    uint64_t emitted = 0;
    // Records rejected by the filters don't use up count, so a narrow filter searches the whole
    // ring if needed.
    for (uint64_t i = 0; i < available && emitted < count && reply->length - base < budget; ++i) {
        // With a total of 262150 and a full ring, oldest first runs from 6 up to 262149, and
        // newest first runs the same span backwards.
        const uint64_t seq = newest ? total - 1 - i : total - available + i;
        const RegisterTraceRecord &r = trace.ring[seq % k_register_trace_capacity];
        if ((by_addr && r.addr != addr) || (frame_lo >= 0 && (int32_t)r.frame < frame_lo) ||
            (frame_hi >= 0 && (int32_t)r.frame > frame_hi))
            continue;
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                       "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                       "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                       "\"i_mask\":\"0x%08X\",\"frame\":%u,\"w\":%u}",
                       debug_comma(emitted), (unsigned long long)r.seq, r.addr, r.val, r.func, r.pc, r.cpu_pc, r.ra,
                       r.sp, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.i_stat, r.i_mask, r.frame, r.w);
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

}  // namespace

void handle_rtrace_dump(int id, const char *line) { register_trace_dump(id, line, s_rtrace, "rtrace not initialized"); }

void handle_mmio_dump(int id, const char *line) {
    register_trace_dump(id, line, s_mmio_trace, "mmio trace not initialized");
}

// Resetting the total is enough to empty the trace, since dumps derive what is available from it.
// Sequence numbers restart at 0 and the armed ranges stay.
void handle_rtrace_clear(int id, const char *) {
    s_rtrace.total = 0;
    debug_reply_ok(id);
}

void handle_mmio_clear(int id, const char *) {
    s_mmio_trace.total = 0;
    debug_reply_ok(id);
}

// Without targets this is a plain query. The count is read after any change, so the reply lists
// the set now in effect.
void handle_xprobe_watch(int id, const char *line) {
    char targets[512];
    if (json_get_str(line, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    DebugJson *reply = debug_server_reply();
    const int count = dirty_ram_xprobe_watch_count();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[", id, count);
    for (int i = 0; i < count; ++i) {
        uint32_t target = 0;
        dirty_ram_xprobe_watch_get(i, &target);
        debug_json_fmt(reply, "%s\"0x%08X\"", debug_comma((uint64_t)i), target);
    }
    debug_json_raw(reply, "]", 1);
    if (!count)
        debug_json_fmt(reply, ",\"note\":\"no targets watched - the xprobe watched dump will be empty regardless of what the "
                              "game calls; pass targets=0x... to watch\"");
    debug_json_raw(reply, "}", 1);
}

// Missing fields are passed on as 0, and the reply repeats the values as parsed from the request.
void handle_xprobe_arm(int id, const char *line) {
    const int frame_trip = json_get_int(line, "frame_trip", 0);
    const int stk_kb = json_get_int(line, "stk_kb", 0);
    const int warmup = json_get_int(line, "warmup", 0);
    dirty_ram_xprobe_arm(frame_trip, stk_kb, warmup);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}", id, frame_trip, stk_kb,
                          warmup);
}

void handle_xprobe(int id, const char *) { debug_reply_object(id, "xprobe", 56000, dirty_ram_xprobe_json); }
