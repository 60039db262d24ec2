// debug/debug_cmd_events.cpp — event ring, parity trace, device trace and guest TTY commands.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "debug/debug_dump.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "debug/guest_tty.h"
#include "debug/parity_trace.h"

namespace {

// Exports four recorders as JSON: the event ring, the parity trace, the device trace and the
// guest's terminal output. The recorders own all the data; this code keeps none between requests.
// The event handlers walk the ring by sequence number, whereas the other dumps first copy records
// into a heap buffer and format that copy. event_json serves both the reply and the file dump, so
// an event looks the same in each, and the name helpers supply a fallback for codes outside their
// tables.
const char *event_kind_name(uint16_t kind) {
    static const char *const k_names[] = {"NONE",     "IRQ_DELIVER", "IRQ_GATE",  "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
                                          "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",         "DEQ"};
    return kind < sizeof k_names / sizeof *k_names ? k_names[kind] : "NONE";
}

// Codes start at 1, so a zeroed record prints as UNKNOWN.
const char *event_mode_name(uint8_t mode) {
    switch (mode) {
    case 1: return "STATIC";
    case 2: return "NATIVE_OVERLAY";
    case 3: return "INTERP";
    default: return "UNKNOWN";
    }
}

const char *device_source_name(uint32_t source) {
    // The position is the source code stored in the record, for example 3 for dma, so a new source
    // belongs at the end. Codes past the table print as "?", and the raw number is sent beside the
    // name.
    static const char *const k_names[] = {"vblank", "gpu",    "cdrom",  "dma",  "timer0", "timer1",
                                          "timer2", "sio0",   "sio1",   "spu",  "pio"};
    return source < sizeof k_names / sizeof *k_names ? k_names[source] : "?";
}

void event_json(DebugJson *json, const EventRingRecord &e) {
    debug_json_fmt(json,
                   "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                   "\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"detail\":%u,\"aux\":\"0x%08X\"}",
                   (unsigned long long)e.seq, (unsigned long long)e.cycle, event_kind_name(e.kind), event_mode_name(e.mode),
                   e.pc, e.func, e.ovl, e.istat, e.imask, e.detail, e.aux);
}

// Sequence number of the oldest event the ring can still hold. The comparison avoids an unsigned
// wrap while fewer events than slots have been recorded.
uint64_t oldest_event(uint64_t total) { return total > k_event_ring_size ? total - k_event_ring_size : 0; }

}  // namespace

// --- Event ring ---------------------------------------------------------------------------------------------

void handle_event_ring_clear(int id, const char *) {
    event_ring_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cleared\":true}", id);
}

void handle_event_ring_tail(int id, const char *line) {
    const uint64_t n = (uint64_t)std::clamp(json_get_int(line, "n", 64), 1, 4000);
    const uint64_t total = event_ring_total();
    // Text allowance of 256 bytes per requested event plus two spare shares: n=64 gives 66 * 256 =
    // 16896 bytes.
    const size_t budget = (size_t)(n + 2) * 256;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"ring\":", id);
    // The allowance is measured from here, so the id in front does not use it up.
    const size_t start = reply->length;
    debug_json_fmt(reply, "{\"total\":%llu,\"events\":[", (unsigned long long)total);
    uint64_t emitted = 0;
    // Starts at the later of the tail start and the oldest event still held, so overwritten events
    // are not asked for.
    for (uint64_t seq = std::max(total > n ? total - n : 0, oldest_event(total)); seq < total; ++seq) {
        const EventRingRecord *e = event_ring_get(seq);
        // A missing record is skipped without being counted, which keeps the commas right.
        if (!e) continue;
        // Stops once fewer than 600 bytes of the allowance remain. The inner min keeps the
        // subtraction from wrapping when the text is already past it. With n=1 the allowance is
        // 768, and the short opening still leaves more than 600, so the one event is written.
        if (budget - std::min(budget, reply->length - start) < 600) break;
        if (emitted++) debug_json_raw(reply, ",", 1);
        event_json(reply, *e);
    }
    debug_json_raw(reply, "]}}", 3);
}

void handle_event_ring_dump(int id, const char *line) {
    char name[257] = "event_ring.json";
    json_get_str(line, "path", name, sizeof name);
    char path[4096], error[256];
    FILE *file = debug_dump_create(name, path, sizeof path, error, sizeof error);
    if (!file) return debug_reply_error(id, "event_ring file open failed");
    // Read once, so the loop has a fixed end.
    const uint64_t total = event_ring_total();
    uint64_t written = 0;
    fputc('[', file);
    for (uint64_t seq = oldest_event(total); seq < total; ++seq) {
        const EventRingRecord *e = event_ring_get(seq);
        if (!e) continue;
        char buffer[512];
        DebugJson entry;
        // Each event is formatted in its own small buffer and written at once, so a full ring
        // never has to be held as text in memory.
        debug_json_fixed(&entry, buffer, sizeof buffer);
        // The separator goes in front of every entry but the first, so the array has no trailing
        // comma.
        if (written++) debug_json_raw(&entry, ",\n", 2);
        event_json(&entry, *e);
        fwrite(entry.text, 1, entry.length, file);
    }
    fputs("]\n", file);
    // Closing flushes buffered output, so a write failure such as a full disk can first show up
    // here. Success is therefore reported only afterwards.
    if (fclose(file) != 0) return debug_reply_error(id, "event_ring file write failed");
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"file\":", id);
    debug_json_str(reply, path);
    debug_json_fmt(reply, ",\"entries\":%llu}", (unsigned long long)written);
}

// --- Parity and device traces -------------------------------------------------------------------------------

void handle_parity_ctl(int id, const char *line) {
    // Reset comes before arm, so one request with both starts recording into an empty trace.
    if (json_get_int(line, "reset", 0)) parity_trace_reset();
    // A negative result means no switch was given and leaves the trace as it is, so a request
    // without keys works as a status query.
    if (const int on = debug_get_switch(line, "arm"); on >= 0) parity_trace_arm(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}", id, parity_trace_is_armed(),
                          parity_trace_is_frozen(), (unsigned long long)parity_trace_total());
}

void handle_devtrace_ctl(int id, const char *line) {
    // Same order and same rule for an absent switch as in handle_parity_ctl.
    if (json_get_int(line, "reset", 0)) device_trace_reset();
    if (const int on = debug_get_switch(line, "arm"); on >= 0) device_trace_arm(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}", id, device_trace_is_armed(),
                          (unsigned long long)device_trace_total());
}

void handle_devtrace_dump(int id, const char *line) {
    // Clamped to 1048576 records, which bounds the allocation below.
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 65536), 1, 1 << 20);
    const uint64_t cycle_lo = debug_get_u64(line, "cyc_lo", 0);
    // Exclusive upper bound; the default admits every cycle below the largest 64-bit value.
    const uint64_t cycle_hi = debug_get_u64(line, "cyc_hi", UINT64_MAX);
    const int source = json_get_int(line, "src", -1);
    // The nothrow form returns null when memory runs out, so the client gets an error reply
    // instead of an exception unwinding through the handler.
    std::unique_ptr<DeviceTraceRecord[]> records(new (std::nothrow) DeviceTraceRecord[count]);
    if (!records) return debug_reply_error(id, "oom");
    // May be less than count; only the first `copied` records are meaningful.
    const uint32_t copied = device_trace_get(records.get(), count);
    constexpr size_t k_text_limit = 12582657;
    DebugJson *reply = debug_server_reply();
    const size_t start = reply->length;
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
                   (unsigned long long)device_trace_total(), device_trace_is_armed(), copied);
    uint64_t emitted = 0;
    // The size limit ends the list early but the array is still closed. `count` in the reply is
    // the number copied before filtering, so it can exceed `emitted`.
    for (uint32_t i = 0; i < copied && reply->length - start < k_text_limit; ++i) {
        const DeviceTraceRecord &r = records[i];
        // The source is compared only when it is not negative, so the default of -1 lets all
        // sources through.
        if (r.cycle < cycle_lo || r.cycle >= cycle_hi || (source >= 0 && r.source != (uint32_t)source)) continue;
        debug_json_fmt(reply, "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":\"%s\",\"src\":%u,\"detail\":%u}",
                       debug_comma(emitted++), (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame,
                       device_source_name(r.source), r.source, r.detail);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

// A dispatch record that changes nothing the trace watches before the next one folds into it.
static bool parity_same_state(const ParityTraceRecord &a, const ParityTraceRecord &b) {
    // Only kind 0 folds. The sequence, cycle and frame are left out of the comparison because they
    // may differ between otherwise equal records.
    return a.kind == 0 && a.kind == b.kind && a.epc == b.epc && a.state == b.state &&
           std::equal(a.w, a.w + 6, b.w);
}

void handle_parity_dump(int id, const char *line) {
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", (int)k_parity_trace_size), 1,
                                                (int)k_parity_trace_size);
    const bool transitions = json_get_int(line, "transitions", 0) != 0;
    std::unique_ptr<ParityTraceRecord[]> records(new (std::nothrow) ParityTraceRecord[count]);
    if (!records) return debug_reply_error(id, "oom");
    const uint32_t copied = parity_trace_get(records.get(), count);
    constexpr size_t k_text_limit = 12580864;
    DebugJson *reply = debug_server_reply();
    const size_t start = reply->length;
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,\"entries\":[",
                   id, (unsigned long long)parity_trace_total(), parity_trace_is_armed(), parity_trace_is_frozen(), copied);
    uint64_t emitted = 0;
    // Number of records that the next printed entry stands for, itself included.
    uint32_t reps = 1;
    for (uint32_t i = 0; i < copied && reply->length - start <= k_text_limit; ++i) {
        const ParityTraceRecord &r = records[i];
        // Each record is compared with its successor, so the last of a run is the one printed,
        // with its own seq and cycle. Five equal records fold four times and print once with reps
        // 5. The bound on i + 1 keeps the read inside the copied records.
        if (transitions && i + 1 < copied && parity_same_state(r, records[i + 1])) {
            ++reps;
            continue;
        }
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_tcb\":\"0x%08X\","
                       "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\",\"state\":\"0x%08X\","
                       "\"target\":\"0x%08X\",\"w\":",
                       debug_comma(emitted++), (unsigned long long)r.seq, r.frame, (unsigned long long)r.cycle, reps,
                       parity_kind_str(r.kind), r.cur_tcb, r.pc, r.ra, r.sp, r.epc, r.state, r.target);
        // Restarted after each printed entry so the next run counts from itself.
        reps = 1;
        // The six words here match the six compared in parity_same_state and the six columns of
        // the ww arrays below; change them together.
        debug_json_words(reply, r.w, 6);
        debug_json_raw(reply, ",\"wwpc\":", 8);
        debug_json_words(reply, r.wwpc, 6);
        debug_json_fmt(reply, ",\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],\"wwt\":",
                       (unsigned long long)r.wwcy[0], (unsigned long long)r.wwcy[1], (unsigned long long)r.wwcy[2],
                       (unsigned long long)r.wwcy[3], (unsigned long long)r.wwcy[4], (unsigned long long)r.wwcy[5],
                       r.wwf[0], r.wwf[1], r.wwf[2], r.wwf[3], r.wwf[4], r.wwf[5]);
        debug_json_words(reply, r.wwt, 6);
        debug_json_raw(reply, "}", 1);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

// --- Guest TTY ----------------------------------------------------------------------------------------------

void handle_guest_tty_dump(int id, const char *line) {
    // A tail of 0 is allowed and returns the total with no text.
    const size_t tail = (size_t)std::clamp(json_get_int(line, "tail", 4096), 0, (int)k_guest_tty_ring_size);
    // The extra byte keeps the allocation nonempty when tail is 0.
    std::unique_ptr<char[]> text(new (std::nothrow) char[tail + 1]);
    if (!text) return debug_reply_error(id, "oom");
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(text.get(), tail, &total);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%zu,\"hex\":\"", id,
                   (unsigned long long)total, n);
    // Sent as hex because guest output may hold quotes, control bytes or invalid UTF-8 that would
    // break the JSON string. "Hi" becomes 4869, so the text is twice as long as the `tail` value
    // reported.
    debug_json_hex(reply, reinterpret_cast<const uint8_t *>(text.get()), n, false);
    debug_json_raw(reply, "\"}", 2);
}
