// debug/debug_cmd_fntrace.cpp — the function-trace commands: the armed dispatch trace the interpreter's
// dispatch hook keeps, the function entry and exit rings with their filter, and the call-focus ring.
// Nothing records function entries, exits or call-focus snapshots in this build, so those rings are not
// allocated: their totals read 0 and their dumps list nothing.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "interp/fntrace.h"

namespace {

// handle_fn_stats reports this one number for both the entry ring and the exit ring; no storage of
// that size is set aside here.
constexpr uint32_t k_fn_ring_capacity = 0x40000;
constexpr uint32_t k_call_focus_capacity = 0x100000;
// The dump loops test this before they write an entry, so the last entry may run past it. An entry
// takes at most 196 characters and the closing text 33, which fits in the 256 left below 4 MiB. A
// new field in print_fntrace_entry eats into that margin.
constexpr size_t k_fntrace_dump_stop = 0x3FFF00;  // the armed dump's text stays within 4 MiB
// Stands for a sequence bound the request did not give, since 0 is a valid sequence number.
constexpr uint64_t k_absent = UINT64_MAX;

// handle_fn_disable clears only the active flag, so the stats reply goes on showing the last
// bounds after the filter is off.
uint32_t s_filter_lo, s_filter_hi = 0xFFFFFFFF;
int s_filter_active;

// The caller must pass a seq that the ring still holds, because the modulo would otherwise pick a
// newer record and print it under the old number. emitted is the number of entries written before
// this one and decides the separator.
void print_fntrace_entry(DebugJson *reply, uint64_t seq, uint64_t emitted) {
    const FntraceEntry &e = g_fntrace_ring[seq % k_fntrace_ring_size];
    debug_json_fmt(reply,
                   "%s{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                   "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}",
                   debug_comma(emitted), (unsigned long long)seq, e.target, e.ra, e.a0, e.a1, e.a2, e.a3, e.s3, e.sp,
                   e.frame);
}

}  // namespace

// Resets the filter to the whole range before the environment is read, so a second call does not
// inherit bounds set by a command.
void fn_trace_start(void) {
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    s_filter_lo = 0;
    s_filter_hi = 0xFFFFFFFF;
    s_filter_active = 0;
    // "lo:hi" (or ';', ',' or '-' between them): the filter is on only when lo < hi.
    const char *filter = getenv("PSX_FN_FILTER");
    if (filter && debug_parse_bounds(filter, ":;,-", &s_filter_lo, &s_filter_hi)) s_filter_active = 1;
}

void handle_fntrace_arm(int id, const char *line) {
    uint32_t target = 0;
    // Only an absent target is an error; an explicit 0 goes on to fntrace_arm.
    if (!debug_get_hex(line, "target", &target)) return debug_reply_error(id, "missing target");
    fntrace_arm(target);
    // Target 0 gets the plain acknowledgement, without the target and armed count that other
    // values are answered with.
    if (target == 0) return debug_reply_ok(id);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"target\":\"0x%08X\",\"armed\":%d}", id, target, fntrace_arm_count());
}

void handle_fntrace_armed(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    // Read once, so that the announced count and the number of listed targets agree.
    const int count = fntrace_arm_count();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"targets\":[", id, count);
    for (int i = 0; i < count; ++i) debug_json_fmt(reply, "%s\"0x%08X\"", debug_comma((uint64_t)i), fntrace_arm_get(i));
    debug_json_raw(reply, "]}", 2);
}

void handle_fntrace_arm_clear(int id, const char *) {
    fntrace_arm_clear();
    debug_reply_ok(id);
}

void handle_fntrace_clear(int id, const char *) {
    fntrace_clear();
    debug_reply_ok(id);
}

// Newest first unless a sequence bound is given; then forwards over [seq_lo, seq_hi).
void handle_fntrace_dump(int id, const char *line) {
    // The target range is half open like the sequence range: with the defaults every target but
    // 0xFFFFFFFF itself passes.
    uint32_t target_lo = 0, target_hi = 0xFFFFFFFF;
    debug_get_hex(line, "target_lo", &target_lo);
    debug_get_hex(line, "target_hi", &target_hi);
    const uint64_t seq_lo = debug_get_u64(line, "seq_lo", k_absent);
    const uint64_t seq_hi = debug_get_u64(line, "seq_hi", k_absent);
    // A count of 0 or less becomes 1, and one above the ring size becomes the ring size.
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 256), 1, (int)k_fntrace_ring_size);
    // Without a ring the total is forced to 0. Both loops below are then empty, which is what
    // keeps them from reading through the null pointer.
    const uint64_t total = g_fntrace_ring ? g_fntrace_seq : 0;
    const uint64_t available = std::min<uint64_t>(total, k_fntrace_ring_size);
    // The oldest sequence number still held: 0 until the ring has filled, and 10 once ten records
    // have been overwritten.
    const uint64_t base = total - available;
    const bool forwards = seq_lo != k_absent || seq_hi != k_absent;
    // Both stay 0 in a newest-first dump, and the reply then shows seq_lo and seq_hi as 0.
    uint64_t first = 0, end = 0;
    if (forwards) {
        // A seq_hi of 0 or beyond the total falls back to the total. With 1000 records, all still
        // held, seq_lo 900 and seq_hi 5000 give the window 900 to 999; seq_lo 2000 is pulled down
        // to the end and lists nothing.
        end = seq_hi != k_absent && seq_hi >= 1 && seq_hi <= total ? seq_hi : total;
        first = std::min(end, std::max(seq_lo != k_absent ? seq_lo : 0, base));
    }
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,"
                   "\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\",\"armed\":%d,\"entries\":[",
                   id, (unsigned long long)total, (unsigned long long)available, (unsigned long long)first,
                   (unsigned long long)end, target_lo, target_hi, fntrace_arm_count());
    uint64_t emitted = 0;
    // Records that fail this test do not use up count, so the scan goes on until enough matches
    // are found or the window ends.
    const auto wanted = [&](uint64_t seq) {
        const uint32_t target = g_fntrace_ring[seq % k_fntrace_ring_size].target;
        return target >= target_lo && target < target_hi;
    };
    if (forwards) {
        for (uint64_t seq = first; seq < end && emitted < count && reply->length <= k_fntrace_dump_stop; ++seq)
            if (wanted(seq)) print_fntrace_entry(reply, seq, emitted++);
    } else {
        // Counting back from 1 keeps total - back from wrapping below zero: with a total of 5 it
        // visits 4, 3, 2, 1 and 0.
        for (uint64_t back = 1; back <= available && emitted < count && reply->length <= k_fntrace_dump_stop; ++back)
            if (wanted(total - back)) print_fntrace_entry(reply, total - back, emitted++);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

void handle_fn_filter(int id, const char *line) {
    debug_get_hex(line, "lo", &s_filter_lo);
    debug_get_hex(line, "hi", &s_filter_hi);
    // The flag is set whatever the request held, and lo is not compared with hi as it is for the
    // environment variable.
    s_filter_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"active\":1}", id, s_filter_lo,
                          s_filter_hi);
}

void handle_fn_disable(int id, const char *) {
    s_filter_active = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0}", id);
}

void handle_fn_stats(int id, const char *) {
    // Only the capacities and the filter state are real values here; the counters are constants in
    // the text.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entry_total\":0,\"exit_total\":0,\"stack_top\":0,\"unmatched_returns\":0,"
                          "\"stack_overflows\":0,\"tail_calls\":0,\"entry_capacity\":%u,\"exit_capacity\":%u,"
                          "\"filter_lo\":\"0x%08X\",\"filter_hi\":\"0x%08X\",\"active\":%d,\"direct_seen\":0,"
                          "\"direct_no_cpu\":0,\"direct_filtered\":0}",
                          id, k_fn_ring_capacity, k_fn_ring_capacity, s_filter_lo, s_filter_hi, s_filter_active);
}

// The entry and exit dumps: the window clamps to what an empty ring holds.
void handle_fn_ring_dump(int id, const char *) {
    // Same fields as a dump with content would need, so a client can parse the answer without a
    // special case for the empty ring.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,\"entries\":[],"
                          "\"emitted\":0}",
                          id);
}

void handle_fn_entry_tail(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entries\":[],\"emitted\":0}", id);
}

void handle_call_focus_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0}", id,
                          k_call_focus_capacity);
}

void handle_call_focus_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest\":0,\"seq_lo\":0,\"seq_hi\":0,"
                          "\"entries\":[],\"emitted\":0}",
                          id);
}

// fn_clear and call_focus_reset: with nothing recorded there is nothing to zero.
void handle_fn_ring_reset(int id, const char *) { debug_reply_ok(id); }
