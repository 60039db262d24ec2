// debug/debug_cmd_dispatch.cpp — where guest control went: dispatch counters, the dispatch lookup, segment
// misses, the kernel-call ring, stack-domain changes, the call-return watch, and the fixed empty answers of
// the dispatch and chain traces and the BIOS call log (nothing records those in this build).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/bios_hle.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "guest/psx_bios_backend.h"
#include "interp/fntrace.h"
#include "interp/interp_diag.h"
#include "interp/segment_miss.h"

namespace {

// Turns counters and rings kept by the interpreter and the kernel-call layer into JSON replies.
// The ring listings share one scheme: a running total numbers the records, the handler picks a
// start no older than the ring can hold, and it walks upwards so the oldest record comes first.
// The call-return watch is the part that changes state here: handle_callret_watch sets or clears
// the g_callret_lo and g_callret_hi window, restarts g_callret_seq, and lists the ring when asked
// for neither.
constexpr uint32_t k_dispatch_slots = 4096;
// Read as an open-addressed hash table in which 0 marks an empty slot.
uint32_t s_dispatch_unique[k_dispatch_slots];  // dispatched addresses; nothing fills it in this build

}  // namespace

void handle_dispatch_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%u,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, (unsigned long long)g_dispatch_static_hits,
                          (unsigned long long)crash_trace_unknown_seq_get(), crash_trace_unknown_unique(),
                          (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
}

void handle_dispatch_check(int id, const char *line) {
    char text[32];
    // Base 0 accepts both 0x-prefixed hex and decimal, and reads a leading 0 as octal. A missing
    // key gives address 0.
    uint32_t address = json_get_str(line, "addr", text, sizeof text) ? (uint32_t)strtoul(text, nullptr, 0) : 0;
    bool found = false;
    // The probe count is bounded by the table size, so the search ends even if no slot is empty.
    for (uint32_t probe = 0; probe < k_dispatch_slots; ++probe) {
        // The two low bits are dropped because instructions are word aligned. For 0x80010008 the
        // shift gives 0x20004002, so probing starts at slot 2 and goes on to 3, 4 and so on,
        // wrapping at the end.
        uint32_t slot = s_dispatch_unique[((address >> 2) + probe) % k_dispatch_slots];
        if (slot == address) found = true;
        // An empty slot ends the chain: linear probing would have stored the address no later than
        // there.
        if (slot == address || slot == 0) break;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":0}", id, address,
                          found ? "true" : "false");
}

void handle_dispatch_tail(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}");
}

void handle_chain_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// The summary by count (largest first), or the last `tail` records oldest first.
void handle_segment_misses(int id, const char *line) {
    // Sizes the four stack arrays below and is passed on as their capacity, so one number governs
    // both.
    constexpr int k_summary_max = 200;
    constexpr uint64_t k_tail_max = 4096;
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_segment_miss_total();
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (unsigned long long)total,
                   psx_segment_miss_unique());
    // A missing, zero or negative tail selects the summary.
    if (tail < 1) {
        // Parallel arrays: index i describes the same miss in all four.
        uint32_t pcs[k_summary_max], homes[k_summary_max], kinds[k_summary_max];
        uint64_t counts[k_summary_max];
        const int n = psx_segment_miss_summary(pcs, homes, counts, kinds, k_summary_max);
        debug_json_raw(reply, "\"summary\":[", 11);
        for (int i = 0; i < n; ++i)
            debug_json_fmt(reply, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                           debug_comma((uint64_t)i), pcs[i], homes[i], (unsigned long long)counts[i],
                           psx_segment_miss_kind_name(kinds[i]));
    } else {
        // Taking total into the minimum keeps total - n from wrapping below zero: tail=10 with 3
        // misses gives n = 3 and starts at 0.
        const uint64_t n = std::min({(uint64_t)tail, total, k_tail_max});
        debug_json_fmt(reply, "\"tail\":%llu,\"entries\":[", (unsigned long long)n);
        for (uint64_t i = 0; i < n; ++i) {
            // Cleared on each pass so that no field carries over from the previous record.
            PsxSegmentMissEvent e{};
            // With total 100 and n 10 this asks for sequence numbers 90 to 99.
            psx_segment_miss_get(&e, total - n + i);
            debug_json_fmt(reply,
                           "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                           "\"frame\":%u,\"kind\":\"%s\"}",
                           debug_comma(i), (unsigned long long)e.sequence, e.address, e.home, e.ra, e.sp, e.frame,
                           psx_segment_miss_kind_name(e.kind));
        }
    }
    debug_json_raw(reply, "]}", 2);
}

// The kernel-call ring: a summary, or (tail above 0) the calls from `since` or the last `tail`, filtered by
// function number and route.
void handle_hle_dump(int id, const char *line) {
    // 512 bytes short of 8 MiB. It is tested before an entry is added, so the text may pass it by
    // one entry.
    constexpr size_t k_listing_stop = 0x7FFE00;
    const int tail = json_get_int(line, "tail", 0);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0) {
        DebugJson *reply = debug_server_reply();
        debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"backend\":", id);
        debug_json_str(reply, psx_bios_hle_backend_name());
        debug_json_fmt(reply, ",\"boot_skip\":%d,\"boot_turbo_active\":%d,\"total\":%llu}", psx_bios_hle_boot_skip_enabled(),
                       psx_bios_hle_boot_turbo_active(), (unsigned long long)total);
        return;
    }
    // -1 stands for no filter, because 0 is a usable function number and a usable route.
    const int function = json_get_int(line, "fn", -1);
    const int route = json_get_int(line, "route", -1);
    const int since = json_get_int(line, "since", -1);
    // Bounded by the total, the ring size and the tail, so the start never wraps and never points
    // before the oldest slot.
    uint64_t start = total - std::min({total, (uint64_t)k_psx_hle_ring_size, (uint64_t)tail});
    // `since` overrides the tail start but is pulled forward if the ring has already overwritten
    // it. With ring size R, total R+50 and since 10, 10+R is below R+50, so the start becomes 50.
    // The test adds instead of subtracting, since total - R would wrap while the ring is not yet
    // full. A since at or past the total gives an empty list.
    if (since >= 0) start = (uint64_t)since + k_psx_hle_ring_size < total ? total - k_psx_hle_ring_size : (uint64_t)since;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)start);
    uint64_t emitted = 0;
    bool truncated = false;
    for (uint64_t seq = start; seq < total; ++seq) {
        const PsxHleRingEntry *e = psx_hle_ring_entry(seq);
        // The filters run before the length check, so truncated is set only when a matching call
        // was really left out.
        if (!e || (function >= 0 && e->function != (uint32_t)function) || (route >= 0 && e->handled != route)) continue;
        if (reply->length > k_listing_stop) {
            truncated = true;
            break;
        }
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
                       "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
                       "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                       debug_comma(emitted++), (unsigned long long)e->sequence, (unsigned long long)e->first_cycle,
                       (unsigned long long)e->last_cycle, e->vector, e->function, e->a0, e->a1, e->a2, e->a3, e->r31,
                       e->result, e->repeat, e->current_tcb, e->in_exception, e->handled);
    }
    debug_json_fmt(reply, "],\"truncated\":%d}", truncated ? 1 : 0);
}

// The last `count` stack-domain changes, oldest first.
void handle_sp_ring(int id, const char *line) {
    // The count is clamped while still signed, so zero and negative values become 1 and not a huge
    // unsigned number.
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 64), 1, (int)k_fntrace_spdom_size);
    const uint64_t total = g_spdom_seq;
    const uint64_t n = std::min(count, total);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t i = 0; i < n; ++i) {
        // Sequence numbers map to slots by modulo. As n is at most the ring size, no slot is
        // visited twice.
        const FntraceSpDomainEntry &e = g_spdom_ring[(total - n + i) % k_fntrace_spdom_size];
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"prev_sp\":\"0x%08X\",\"new_sp\":\"0x%08X\","
                       "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"tcb\":\"0x%08X\"}",
                       debug_comma(i), (unsigned long long)e.sequence, (unsigned long long)e.cycle, e.frame, e.prev_sp,
                       e.new_sp, e.target, e.ra, e.tcb);
    }
    debug_json_raw(reply, "]}", 2);
}

namespace {

// Equal bounds make lo < hi false, which is the armed test used throughout; resetting the sequence
// also empties later listings.
void callret_disarm(void) {
    g_callret_lo = g_callret_hi = 0;
    g_callret_seq = 0;
}

// The watch's state: armed, lo and hi.
void callret_window(DebugJson *reply) {
    // Writes bare members without braces or outer commas, so it can be placed inside differently
    // shaped replies.
    debug_json_fmt(reply, "\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"", g_callret_lo < g_callret_hi ? "true" : "false",
                   g_callret_lo, g_callret_hi);
}

}  // namespace

// Arms the interpreter's call-return watch over [lo, hi), disarms it, or lists its last records.
void handle_callret_watch(int id, const char *line) {
    char disarm[16] = "";
    json_get_str(line, "disarm", disarm, sizeof disarm);
    uint32_t lo = 0, hi = 0;
    const bool has_lo = debug_get_hex(line, "lo", &lo);
    const bool has_hi = debug_get_hex(line, "hi", &hi);
    // The word true or a nonzero number disarms: "1" and "0x1" do, "0" and "yes" do not.
    const bool disarm_asked = strcmp(disarm, "true") == 0 || strtol(disarm, nullptr, 0) != 0;
    DebugJson *reply = debug_server_reply();
    // Tested first, so a disarm wins over bounds sent in the same request. A lone lo of 0 also
    // disarms, while lo=0 together with hi goes on to arm a window starting at 0.
    if (disarm_asked || (has_lo && !has_hi && lo == 0)) {
        callret_disarm();
        debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,", id);
        callret_window(reply);
        if (!disarm_asked) debug_json_fmt(reply, ",\"note\":\"disarmed (legacy lo=0 spelling; prefer disarm=true)\"");
        debug_json_raw(reply, "}", 1);
        return;
    }
    if (has_lo && has_hi) {
        g_callret_lo = lo;
        g_callret_hi = hi;
        // Restarts the numbering so that a listing holds only records made under the new window.
        g_callret_seq = 0;
        debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"armed\":%s", id, lo, hi,
                       lo < hi ? "true" : "false");
        // An empty window is stored as given and answered with ok true, so the note and armed
        // false tell the client that it is not recording.
        if (lo >= hi) debug_json_fmt(reply, ",\"note\":\"empty window (hi <= lo) - NOT recording\"");
        debug_json_raw(reply, "}", 1);
        return;
    }
    // A lone nonzero lo is refused and changes nothing. A lone hi is not caught here and falls
    // through to the listing.
    if (has_lo) {
        debug_json_fmt(reply, "{\"id\":%d,\"ok\":false,\"error\":\"lo without hi\",", id);
        callret_window(reply);
        debug_json_fmt(reply, ",\"note\":\"pass BOTH lo and hi (hi > lo) to arm, or disarm=true to stop; window left "
                              "unchanged\"}");
        return;
    }
    const uint64_t total = g_callret_seq;
    const uint64_t n = std::min<uint64_t>(total, std::size(g_callret_ring));
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,", id);
    callret_window(reply);
    debug_json_fmt(reply, ",\"total\":%llu,\"entries\":[", (unsigned long long)total);
    for (uint64_t i = 0; i < n; ++i) {
        // With ring size R and total R+5, n is R and the first sequence number is 5, whose slot
        // holds the oldest surviving record.
        const InterpCallRetEntry &e = g_callret_ring[(total - n + i) % std::size(g_callret_ring)];
        // The _b keys print the plain fields and the _a keys the end_ fields, so a client can
        // compare sp, ra, s0 and s3 across the call.
        debug_json_fmt(reply,
                       "%s{\"cyc\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"tgt\":\"0x%08X\",\"path\":%u,\"sp_b\":\"0x%08X\","
                       "\"ra_b\":\"0x%08X\",\"s0_b\":\"0x%08X\",\"s3_b\":\"0x%08X\",\"pc_a\":\"0x%08X\",\"ra_a\":\"0x%08X\","
                       "\"sp_a\":\"0x%08X\",\"s0_a\":\"0x%08X\",\"s3_a\":\"0x%08X\",\"v0_a\":\"0x%08X\",\"bail\":%u,\"rfe\":%u,"
                       "\"esc\":%u,\"in_exc\":%u,\"dstatic\":%u,\"dblocks\":%u,\"dexc\":%u,\"last_func\":\"0x%08X\"}",
                       debug_comma(i), (unsigned long long)e.cycle, e.frame, e.pc, e.target, e.end_code, e.sp, e.ra, e.r16,
                       e.r19, e.end_pc, e.end_ra, e.end_sp, e.end_r16, e.end_r19, e.end_r2, e.bail, e.rfe_pending,
                       e.escape_reason, e.in_exception, e.static_hits_delta, e.interp_runs_delta, e.freeze_delta,
                       e.current_func);
    }
    debug_json_raw(reply, "]}", 2);
}

// Nothing records BIOS calls into the log in this build: the counts and the tail are empty.
void handle_bioscall_dump(int id, const char *line) {
    // The two answers keep different shapes: counts for a summary request, entries when tail is
    // above 0.
    if (json_get_int(line, "tail", 0) <= 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"unique\":0,\"counts\":[]}", id);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"tail\":0,\"entries\":[]}", id);
}
