// debug/debug_cmd_rings.cpp — the frame-latency ring, the GPU timeline and the starvation ring.
#include <algorithm>
#include <memory>
#include <new>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "debug/gpu_timeline.h"
#include "debug/latency_ring.h"
#include "debug/starvation_ring.h"

namespace {

// Number of newest events handle_gpu_timeline treats as still readable; it sets where the scan
// starts, so an older event is never asked for.
inline constexpr uint64_t k_gpu_timeline_kept = 32768;

}  // namespace

// Writes into the server reply piece by piece. "window" (default 240) goes to the summary; the
// per-frame list is added only when "raw" is nonzero, with "count" defaulting to 120.
void handle_latency(int id, const char *line) {
    char summary[2048];
    latency_ring_summary_json(summary, sizeof summary, json_get_int(line, "window", 240));
    DebugJson *reply = debug_server_reply();
    // The object stays open here so that "frames" can still be appended; the closing brace is
    // written last in both cases.
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"summary\":%s", id, summary);
    if (json_get_int(line, "raw", 0)) {
        char frames[16384];
        latency_ring_dump_json(frames, sizeof frames, json_get_int(line, "count", 120));
        debug_json_fmt(reply, ",\"frames\":%s", frames);
    }
    debug_json_raw(reply, "}", 1);
}

void handle_gpu_timeline(int id, const char *line) {
    const uint64_t total = gpu_timeline_total();
    // Events are numbered from 0 to total - 1. With total 40000 the scan starts at 7232; with 500
    // it starts at 0, and the test keeps the unsigned subtraction from wrapping.
    const uint64_t oldest = total > k_gpu_timeline_kept ? total - k_gpu_timeline_kept : 0;
    GpuTimelineEvent first{}, newest{};
    // Both ends must be readable. If the first read fails the second is skipped, and the reported
    // frame span is 0,0.
    const bool any = gpu_timeline_get(oldest, &first) && gpu_timeline_get(total - 1, &newest);
    const int to = json_get_int(line, "to", any ? (int)newest.frame : 0);
    // The default range is eight frames, both ends included: newest frame 100 gives 93 to 100,
    // newest frame 3 gives 0 to 3. The floor of 0 also means a negative "to" is refused below,
    // which makes the later unsigned casts valid.
    const int from = std::max(json_get_int(line, "from", to - 7), 0);
    if (to < from) return debug_reply_error(id, "to < from");
    constexpr size_t k_size = 327936;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[k_size]);
    if (!buffer) return debug_reply_error(id, "alloc failed");
    DebugJson text;
    debug_json_fixed(&text, buffer.get(), k_size);
    // "frames" reports the span of the readable events, not the requested from/to range.
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"frames\":[%u,%u],\"events\":[", id,
                   (unsigned long long)total, any ? first.frame : 0, any ? newest.frame : 0);
    uint32_t listed = 0;
    // The length is tested before an entry is added, so the last one may start at 327807, leaving
    // 129 of the 327936 bytes for it and the closing text.
    for (uint64_t n = oldest; n < total && listed < 4096 && text.length <= 327807; ++n) {
        GpuTimelineEvent e{};
        if (!gpu_timeline_get(n, &e) || e.frame < (uint32_t)from || e.frame > (uint32_t)to) continue;
        // listed++ passes the count before this entry, so debug_comma sees 0 for the first one.
        debug_json_fmt(&text, "%s[%llu,%llu,%u,\"%s\",%u,%u]", debug_comma(listed++), (unsigned long long)n,
                       (unsigned long long)e.cycle, e.frame, gpu_timeline_kind_name(e.kind), e.a, e.b);
    }
    debug_json_fmt(&text, "],\"truncated\":%s}", listed >= 4096 ? "true" : "false");
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

void handle_starv_ring(int id, const char *line) {
    // Sizes the allocation below, so it is held to 1 to 2048: a request for 0 gives 1, one for
    // 5000 gives 2048.
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 128), 1, 2048);
    const int kind = json_get_int(line, "kind", -1);
    const uint64_t total = starvation_ring_total();
    // Newest first while collecting, listed oldest first.
    std::unique_ptr<StarvationEntry[]> found(new (std::nothrow) StarvationEntry[count]);
    if (!found) return debug_reply_error(id, "oom");
    uint32_t returned = 0;
    // The test runs before the decrement, so the body sees total - 1 down to 0, and an empty ring
    // skips the loop without wrapping n.
    for (uint64_t n = total; n-- > 0 && returned < count;) {
        StarvationEntry e{};
        // Entries get older from here on, so the first unreadable one ends the search, unlike the
        // timeline scan, which skips it.
        if (!starvation_ring_get(n, &e)) break;
        // A negative kind, the default, matches every entry; only matches count towards the limit.
        if (kind < 0 || e.kind == (uint8_t)kind) found[returned++] = e;
    }
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%u,\"entries\":[", id,
                   (unsigned long long)total, returned);
    // Walks the array backwards to turn it oldest first. With three entries i runs 2, 1, 0, and
    // only i = 2 goes without a leading comma.
    for (uint32_t i = returned; i-- > 0;) {
        const StarvationEntry &e = found[i];
        debug_json_fmt(reply, "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                       i + 1 < returned ? "," : "", (unsigned long long)e.seq, e.kind, (unsigned long long)e.cycle,
                       (unsigned long long)e.host_us, e.func, e.store_pc, e.in_exception);
    }
    debug_json_raw(reply, "]}", 2);
}
