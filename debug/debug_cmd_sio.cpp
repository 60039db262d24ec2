// debug/debug_cmd_sio.cpp — serial port and memory-card commands: the port's registers, counters and rings
// (read where the port keeps them), the card images in memory, the card read summary and data writes, and
// the kernel's event control blocks, and the control-register trace (debug/sio_ctrl_trace). The
// card-manager and EvCB traces have no writer in this build: their commands answer totals of 0.
#include <algorithm>
#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/card_data_writes.h"
#include "debug/card_read_summary.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "debug/sio_ctrl_trace.h"
#include "host/host_frame.h"
#include "input/memcard.h"
#include "input/sio.h"

namespace {

// Size of one card image in bytes (131072). It bounds the offset and length a dump may ask for and
// sizes that dump's buffer, so the three stay in step.
constexpr uint32_t k_card_bytes = 0x20000;
// Cap on the entries one snapshot lists, whatever table size the kernel words claim; the walk
// statistics report the same number.
constexpr int k_evcb_max_entries = 32;
// Reported as ring_cap by the walk statistics; no storage in these handlers is sized by it.
constexpr int k_evcb_ring_cap = 4096;

// A key that must be given: false when absent.
bool required_int(const char *line, const char *key, int *value) {
    // The text is thrown away: reading it just proves the key is there. json_get_int alone could
    // not tell an absent key from a given 0, and 0 is a valid sequence number.
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return false;
    *value = json_get_int(line, key, 0);
    return true;
}

// [center - before, center + after] as the window commands take it: the low end 0 when before reaches
// center, an `after` below 0 meaning the center alone.
void seq_window(int64_t center, int before, int after, int64_t *lo, int64_t *hi) {
    *lo = before >= center ? 0 : center - before;
    *hi = after < 0 ? center : center + after;
}

// The k-th newest entry of a ring whose next write goes to `index`.
uint32_t newest_slot(int32_t index, uint32_t k, uint32_t capacity) {
    // k = 0 is the slot just before `index`. C++ remainders keep the sign of the dividend, so the
    // capacity is added before the second remainder: index 2, k 5, capacity 8 gives -4, then 4.
    // The capacity must not be 0.
    return (uint32_t)(((int64_t)index - 1 - (int64_t)k) % (int64_t)capacity + capacity) % capacity;
}

// Writes one transfer as an array element, for both the newest-entries dump and the window, so the
// two replies share one shape. `emitted` is the number of elements already written and decides the
// separator.
void trace_entry(DebugJson *reply, const SioTraceEntry &e, uint64_t emitted) {
    debug_json_fmt(reply,
                   "%s{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%u,\"mc_post\":%u,\"dev_pre\":%u,"
                   "\"dev_post\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%u,\"irq_cd\":%u,\"in_exc\":%u,"
                   "\"ctr\":%u,\"sr\":\"0x%08X\",\"slot0\":%u,\"slot1\":%u}",
                   debug_comma(emitted), e.seq, e.tx, e.rx, e.card_state_before, e.card_state_after, e.device_before,
                   e.device_after, e.ctrl, e.func, e.abort, e.deferred_countdown, e.in_exception, e.ctr, e.sr,
                   e.parked_state[0], e.parked_state[1]);
}

// The source code is turned into a name here, while the `src` filter of the requests compares the
// raw number: 1 selects card entries, 2 pad entries.
void irq_entry(DebugJson *reply, const SioIrqEntry &e, uint64_t emitted) {
    const char *source = e.source == 1 ? "card" : e.source == 2 ? "pad" : "unknown";
    debug_json_fmt(reply,
                   "%s{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
                   "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
                   "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
                   debug_comma(emitted), e.seq, source, e.slot, e.delay, e.byte_seq, e.card_state, e.device, e.ctrl, e.func,
                   e.counter_7514, e.istat_before, e.istat_after);
}

// Names a transaction's end code by its position in the table, so the order of the strings is the
// mapping: 0 is still open, 1 success, 2 to 6 the abort causes.
const char *txn_end(uint8_t reason) {
    static const char *const k_reasons[] = {"open",         "success",       "abort_reselect", "abort_reset",
                                            "abort_slot",   "abort_bad_cmd", "abort_other"};
    // The bound follows the table's length: code 6 gives abort_other, while 7 and above fall to
    // "unknown" instead of reading past the end.
    return reason < sizeof k_reasons / sizeof *k_reasons ? k_reasons[reason] : "unknown";
}

// Writes a card transaction with its bytes in both directions. `live` marks the one still in
// progress, whose counts and end fields may not be final, apart from the closed ones of the ring.
void txn_entry(DebugJson *reply, const SioCardTxn &t, bool live, uint64_t emitted) {
    // The cast keeps the low 16 bits of the sector, so it prints as four hex digits; a value of -1
    // shows as 0xFFFF.
    debug_json_fmt(reply,
                   "%s{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
                   "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
                   "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":",
                   debug_comma(emitted), t.seq, t.slot, t.command, (uint16_t)t.sector, t.byte_count, t.acked_probes,
                   t.start_byte_seq, t.last_byte_seq, t.func_start, t.func_end, txn_end(t.end_reason), t.terminal_state,
                   live ? "true" : "false");
    // Bounds the reads from tx and rx. A transaction that counted 300 bytes still reports 300 in
    // "bytes" but lists the first 256.
    const unsigned bytes = std::min<unsigned>(t.byte_count, 256);
    debug_json_bytes(reply, t.tx, bytes);
    // debug_json_raw takes the length by hand, so the number must change with the literal; here
    // the text is six characters.
    debug_json_raw(reply, ",\"rx\":", 6);
    debug_json_bytes(reply, t.rx, bytes);
    debug_json_raw(reply, "}", 1);
}

}  // namespace

// --- serial port ---------------------------------------------------------------------------------------

void handle_sio_state(int id, const char *) {
    // One flat object with the port's present registers and its running counters. The masks cut
    // wider getter results to 16 bits, so the %04X fields stay four digits wide.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%02X\","
                          "\"pad_buttons\":\"0x%04X\",\"mc_probes\":%u,\"mc_acks\":%u,\"mc_cmds\":%u,\"mc_reads\":%u,"
                          "\"mc_read_done\":%u,\"mc_last_caller\":\"0x%08X\",\"mc_aborts\":%u,\"mc_abort_state\":%u,"
                          "\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%u,\"tx_writes\":%u,\"tx_gated\":%u,"
                          "\"last_ctrl_on_tx\":\"0x%04X\"}",
                          id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons() & 0xFFFF,
                          sio_get_mc_probe_count(), sio_get_mc_ack_count(), sio_get_mc_cmd_count(),
                          sio_get_mc_read_count(), sio_get_mc_read_done(), sio_get_mc_last_caller(),
                          sio_get_mc_abort_count(), sio_get_mc_abort_state(), sio_get_mc_abort_ctrl() & 0xFFFF,
                          sio_get_mc_max_state(), sio_get_tx_writes(), sio_get_tx_gated(),
                          sio_get_last_ctrl_on_tx() & 0xFFFF);
}

// Lists the newest `count` transfers, oldest first, so a reader can follow them in the order they
// happened.
void handle_sio_trace(int id, const char *line) {
    SioTraceEntry *ring = nullptr;
    int32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    // The request is clamped to at least 1, but the minimum with `total` comes after it, so an
    // empty ring still gives 0. With 10 transfers recorded and the default of 64, the count is 10.
    const uint32_t count = std::min<uint32_t>(
        {(uint32_t)std::clamp(json_get_int(line, "count", 64), 1, (int)k_sio_trace_ring_size), total, k_sio_trace_ring_size});
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, count);
    // Counting k down from count - 1 to 0 turns newest-first slots into oldest-first output: with
    // a count of 3 the loop takes k = 2, 1, 0. The null test covers a ring the port did not hand
    // over.
    for (uint32_t i = 0; ring && i < count; ++i) trace_entry(reply, ring[newest_slot(index, count - 1 - i, k_sio_trace_ring_size)], i);
    debug_json_raw(reply, "]}", 2);
}

// Shows the transfers around one sequence number. Numbers run from 0 to total - 1, so an entry's
// slot is computed directly and the ring need not be searched.
void handle_sio_trace_window(int id, const char *line) {
    int seq;
    if (!required_int(line, "seq", &seq)) return debug_reply_error(id, "missing seq");
    SioTraceEntry *ring = nullptr;
    int32_t index = 0;
    const uint32_t total = sio_get_trace(&ring, &index);
    // Sequence number of the oldest transfer the ring can still hold; everything below it has been
    // overwritten.
    const int64_t oldest = total > k_sio_trace_ring_size ? (int64_t)total - k_sio_trace_ring_size : 0;
    int64_t lo, hi;
    // With the defaults, seq 100 asks for 92 to 116, both ends included. The next two lines then
    // trim this to what the ring holds.
    seq_window(seq, json_get_int(line, "before", 8), json_get_int(line, "after", 16), &lo, &hi);
    lo = std::max(lo, oldest);
    // With nothing recorded this makes hi -1, so the loop does not run and the difference below
    // cannot go negative.
    hi = std::min<int64_t>(hi, (int64_t)total - 1);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%lld,\"seq\":%d,\"entries\":[", id, total,
                   (long long)oldest, seq);
    uint64_t emitted = 0;
    for (int64_t want = lo; ring && want <= hi; ++want) {
        // The entry of byte `want` sits (total - 1 - want) places before the newest.
        const SioTraceEntry &e = ring[newest_slot(index, (uint32_t)((int64_t)total - 1 - want), k_sio_trace_ring_size)];
        // The slot is computed, so the number stored in it is checked before it is shown; a slot
        // holding another transfer is left out.
        if (e.seq != (uint32_t)want) continue;
        trace_entry(reply, e, emitted++);
    }
    // The number written is known once the loop has ended, which is why it follows the array
    // rather than standing in the header.
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

// Lists the newest interrupt records, oldest first, optionally for one source. The filter works
// inside the newest `shown` records and does not look further back to fill up the count.
void handle_sio_irq_dump(int id, const char *line) {
    SioIrqEntry *ring = nullptr;
    int32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    // Any negative value, the default included, means no filter.
    const int source = json_get_int(line, "src", -1);
    const uint32_t shown = std::min<uint32_t>(
        {(uint32_t)std::clamp(json_get_int(line, "count", 64), 1, (int)k_sio_irq_ring_size), total, k_sio_irq_ring_size});
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%u,\"src_filter\":%d,\"entries\":[", id, total,
                   shown, source);
    uint64_t emitted = 0;
    for (uint32_t i = 0; ring && i < shown; ++i) {
        const SioIrqEntry &e = ring[newest_slot(index, shown - 1 - i, k_sio_irq_ring_size)];
        if (source >= 0 && e.source != source) continue;
        // The separator depends on the records written, not on i; otherwise a skipped first record
        // would leave a leading comma in the array.
        irq_entry(reply, e, emitted++);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

// Finds interrupt records by the transfer they belong to. That number is a field of the record and
// not its place in the ring, so the handler scans all retained records instead of computing a
// slot.
void handle_sio_irq_window(int id, const char *line) {
    int byte_seq;
    if (!required_int(line, "byte_seq", &byte_seq)) return debug_reply_error(id, "missing byte_seq");
    SioIrqEntry *ring = nullptr;
    int32_t index = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &index);
    // `total` keeps counting past the ring size, so the number of readable records is the smaller
    // of the two.
    const uint32_t available = std::min(total, k_sio_irq_ring_size);
    const int source = json_get_int(line, "src", -1);
    int64_t lo, hi;
    seq_window(byte_seq, json_get_int(line, "before", 8), json_get_int(line, "after", 16), &lo, &hi);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,\"entries\":[", id,
                   total, available, byte_seq, source);
    uint64_t emitted = 0;
    for (uint32_t i = 0; ring && i < available; ++i) {
        const SioIrqEntry &e = ring[newest_slot(index, available - 1 - i, k_sio_irq_ring_size)];
        // lo and hi are 64-bit, so the record's number is widened before the comparison and a
        // negative hi excludes everything. Both ends belong to the window.
        if (e.byte_seq < lo || e.byte_seq > hi || (source >= 0 && e.source != source)) continue;
        irq_entry(reply, e, emitted++);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

namespace {

// Writes one control-register write together with the CPU registers and interrupt state stored
// with it; shared by the trace and the window.
void ctrl_reg_entry(DebugJson *reply, const SioCtrlTraceRecord &r, uint64_t emitted) {
    debug_json_fmt(reply,
                   "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"value\":\"0x%08X\",\"byte_seq\":%u,"
                   "\"cpu_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\","
                   "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sr\":\"0x%08X\","
                   "\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"width\":%u,\"in_exc\":%u,\"ctr\":%u}",
                   debug_comma(emitted), (unsigned long long)r.seq, r.pc, r.func, r.value, r.byte_seq, r.cpu_pc, r.ra,
                   r.sp, r.v0, r.v1, r.a0, r.a1, r.a2, r.a3, r.sr, r.epc, r.istat, r.imask, r.width, r.in_exc, r.ctr);
}

}  // namespace

// The newest `count` control-register writes, oldest first.
void handle_sio_ctrl_reg_trace(int id, const char *line) {
    const uint64_t total = sio_ctrl_trace_total();
    const uint64_t available = std::min<uint64_t>(total, k_sio_ctrl_trace_capacity);
    // Unlike the transfer dump, a count of 0 is accepted here and returns the totals with an empty
    // array.
    const uint64_t n = std::min<uint64_t>(
        (uint64_t)std::clamp(json_get_int(line, "count", 200), 0, (int)k_sio_ctrl_trace_capacity), available);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available);
    // Records are fetched by sequence number, not by ring slot. With a total of 1000 and n = 200
    // this reads 800 to 999. n must not exceed `available`, or the first numbers would name
    // records already overwritten.
    for (uint64_t i = 0; i < n; ++i) ctrl_reg_entry(reply, sio_ctrl_trace_at(total - n + i), i);
    debug_json_raw(reply, "]}", 2);
}

// Shows the control-register writes made around one transfer. The window is measured in byte_seq,
// while the loop runs over the trace's own sequence numbers, so writes that share a byte_seq are
// listed together.
void handle_sio_ctrl_reg_window(int id, const char *line) {
    int byte_seq;
    if (!required_int(line, "byte_seq", &byte_seq)) return debug_reply_error(id, "missing byte_seq");
    int64_t lo, hi;
    seq_window(byte_seq, json_get_int(line, "before", 8), json_get_int(line, "after", 16), &lo, &hi);
    const uint64_t total = sio_ctrl_trace_total();
    const uint64_t available = std::min<uint64_t>(total, k_sio_ctrl_trace_capacity);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available, byte_seq);
    uint64_t emitted = 0;
    // Starts at the oldest record still held. With an empty trace both bounds are 0 and the loop
    // does not run.
    for (uint64_t seq = total - available; seq < total; ++seq) {
        const SioCtrlTraceRecord &r = sio_ctrl_trace_at(seq);
        if ((int64_t)r.byte_seq >= lo && (int64_t)r.byte_seq <= hi) ctrl_reg_entry(reply, r, emitted++);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

// Answers with the same members as a trace that has recorded nothing, so a client can parse it
// like the other traces.
void handle_sio_pc_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// The key is still demanded and echoed, so a malformed request gets the same error as in the other
// window commands.
void handle_sio_pc_window(int id, const char *line) {
    int byte_seq;
    if (!required_int(line, "byte_seq", &byte_seq)) return debug_reply_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}",
                          id, byte_seq);
}

void handle_sio_ctrl_reg_clear(int id, const char *) {
    sio_ctrl_trace_clear();
    debug_reply_ok(id);
}

// Nothing records the card-manager trace in this build: clearing it leaves it as it is, empty.
void handle_card_mgr_clear(int id, const char *) { debug_reply_ok(id); }

// Reports the burst counters from a plain array whose meaning is set by position: 0 to 7 are the
// numbers in reply order, 8 is the code of the last break reason.
void handle_sio_burst_stats(int id, const char *) {
    // Zeroed first, so a value the port does not fill in prints as 0 and the reason as "n/a".
    SioBurstStats stats{};
    sio_get_burst_stats(&stats);
    const uint64_t *v = stats.values;
    const char *reason = v[8] == 1 ? "idle" : v[8] == 2 ? "mode_clear" : v[8] == 3 ? "capped" : "n/a";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_idle\":%llu,"
                          "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%llu,"
                          "\"last_break_reason\":\"%s\"}",
                          id, (unsigned long long)v[0], (unsigned long long)v[1], (unsigned long long)v[2],
                          (unsigned long long)v[3], (unsigned long long)v[4], (unsigned long long)v[5],
                          (unsigned long long)v[6], (unsigned long long)v[7], reason);
}

// Reports, per device, how transfers led to an armed interrupt or why they did not.
void handle_sio_arm_audit(int id, const char *) {
    // Three groups of seven words, one per device; the size must match what the port writes and
    // the stride used in the loop.
    uint32_t audit[21] = {};
    sio_get_card_arm_audit(audit);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{", id,
                   sio_get_card_arm_countdown_after());
    // The names follow the order of the groups in the array: words 0 to 6 are the card's, 7 to 13
    // the pad's, 14 to 20 those with no device.
    static const char *const k_devices[3] = {"card", "pad", "none"};
    for (int i = 0; i < 3; ++i) {
        const uint32_t *a = audit + 7 * i;
        // In each group words 0 to 3 are counts, and 4 to 6 hold the last control value and the
        // status before and after, cut to 16 bits for printing.
        debug_json_fmt(reply,
                       "%s\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":\"0x%04X\","
                       "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
                       i ? "," : "", k_devices[i], a[0], a[1], a[2], a[3], a[4] & 0xFFFF, a[5] & 0xFFFF, a[6] & 0xFFFF);
    }
    debug_json_raw(reply, "}}", 2);
}

// --- memory cards --------------------------------------------------------------------------------------

void handle_mc_status(int id, const char *) {
    // Both slots are reported in one object under the keys slot0 and slot1, whether or not a card
    // is present.
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true", id);
    for (int slot = 0; slot < 2; ++slot) {
        const char *path = nullptr;
        uint8_t magic[2] = {};
        int32_t present = 0, dirty = 0;
        memcard_debug_info(slot, &path, magic, &present, &dirty);
        char escaped[1024];
        // A file path can hold backslashes or quotes, which would break the reply if they were
        // printed raw.
        json_escape_string(escaped, sizeof escaped, path);
        char shown[3];
        // Bytes outside printable ASCII become '?', so the text alone can be ambiguous; magic_hex
        // carries the exact values. Bytes 4D 00 show as "M?" and "4D00".
        for (int i = 0; i < 2; ++i) shown[i] = magic[i] >= 32 && magic[i] <= 126 ? (char)magic[i] : '?';
        shown[2] = 0;
        debug_json_fmt(reply, ",\"slot%d\":{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":", slot,
                       present ? "true" : "false", dirty ? "true" : "false", escaped);
        debug_json_str(reply, shown);
        debug_json_fmt(reply, ",\"magic_hex\":\"%02X%02X\"}", magic[0], magic[1]);
    }
    debug_json_raw(reply, "}", 1);
}

// Returns a range of a card image in memory as hex. Bad arguments are rejected before the length
// is trimmed, because the trimming subtracts the offset from the card size.
void handle_card_buffer_dump(int id, const char *line) {
    const int slot = json_get_int(line, "slot", 0);
    const int offset = json_get_int(line, "offset", 0);
    int length = json_get_int(line, "len", 256);
    if (slot != 0 && slot != 1) return debug_reply_error(id, "bad slot");
    // An offset equal to the card size passes this test, but then no bytes remain and the request
    // ends in the "slot empty or read failed" error.
    if (offset < 0 || (uint32_t)offset > k_card_bytes) return debug_reply_error(id, "bad offset");
    if (length <= 0) return debug_reply_error(id, "bad len");
    // Cuts the range at the end of the card: offset 0x1FF80 with a length of 256 leaves 128 bytes.
    length = (int)std::min<uint32_t>({(uint32_t)length, k_card_bytes, k_card_bytes - (uint32_t)offset});
    // Static, which keeps 128 KiB off the stack; calls share it, so the handler must not run twice
    // at the same time.
    static uint8_t bytes[k_card_bytes];
    const uint32_t copied = length ? memcard_debug_read_buffer(slot, (uint32_t)offset, (uint32_t)length, bytes) : 0;
    if (copied == 0) return debug_reply_error(id, "slot empty or read failed");
    DebugJson *reply = debug_server_reply();
    // "len" is the number of bytes actually copied, which can be less than was asked for.
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%u,\"hex\":\"", id, slot, offset,
                   copied);
    debug_json_hex(reply, bytes, copied, false);
    debug_json_raw(reply, "\"}", 2);
}

// Lists the newest closed card transactions, oldest first, then the one in progress. The slot
// filter applies after the count, so fewer than `count` closed ones may appear.
void handle_card_txn_dump(int id, const char *line) {
    SioCardTxn *ring = nullptr;
    int32_t index = 0, open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &index, &open);
    const SioCardTxn *live = sio_get_card_txn_live();
    const int slot = json_get_int(line, "slot", -1);
    const uint32_t n = std::min<uint32_t>(
        {(uint32_t)std::clamp(json_get_int(line, "count", 16), 1, 65536), closed, k_sio_card_txn_ring_size});
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%u,\"entries\":[",
                   id, closed, open ? "true" : "false", slot, n);
    uint64_t emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        const SioCardTxn &t = ring[newest_slot(index, n - 1 - i, k_sio_card_txn_ring_size)];
        if (slot >= 0 && t.slot != slot) continue;
        txn_entry(reply, t, false, emitted++);
    }
    // The live transaction is not part of the closed ring, and neither "total_closed" nor "count"
    // includes it. It comes last to keep the order by age, so "emitted" can be one more than
    // "count".
    if (live && (slot < 0 || live->slot == slot)) txn_entry(reply, *live, true, emitted++);
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

// Lists the newest records of the card handoff trace, oldest first, with the ring's capacity asked
// for at run time.
void handle_card_handoff(int id, const char *line) {
    int32_t index = 0, total = 0;
    const SioCardHandoffEntry *ring = sio_get_card_handoff(&index, &total);
    const uint32_t cap = (uint32_t)sio_card_handoff_cap();
    const int wanted = json_get_int(line, "count", 64);
    // The signed values are raised to 0 before the casts; a negative one would turn into a huge
    // unsigned count. A capacity of 0 also gives a count of 0, which keeps newest_slot from
    // dividing by it.
    const uint32_t count = std::min<uint32_t>({(uint32_t)std::max(wanted, 0), cap, (uint32_t)std::max(total, 0)});
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%u,\"entries\":[", id,
                   sio_card_handoff_armed(), total, count);
    // Indexed by the record's kind, so the order matters. The bound of 6 in the print below must
    // grow with this table; a kind outside it prints as "?".
    static const char *const k_kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (uint32_t i = 0; ring && i < count; ++i) {
        const SioCardHandoffEntry &e = ring[newest_slot(index, count - 1 - i, cap)];
        debug_json_fmt(reply,
                       "%s{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":\"0x%08X\","
                       "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
                       debug_comma(i), e.kind < 6 ? k_kinds[e.kind] : "?", e.byte, e.imask, e.store_pc, e.func,
                       e.ctrl & 0xFFFF, e.stat & 0xFFFF, e.card_state, (unsigned long long)e.cycle);
    }
    debug_json_raw(reply, "]}", 2);
}

// Answers an empty trace. "count" echoes the request after clamping, so 100000 comes back as
// 65536, and is not a number of entries.
void handle_card_trace_dump(int id, const char *line) {
    char text[32];
    // Tests for the presence of either address bound; the text itself is not used, so the second
    // read may overwrite the first.
    const bool filtered = json_get_str(line, "addr_lo", text, sizeof text) || json_get_str(line, "addr_hi", text, sizeof text);
    const int count = std::clamp(json_get_int(line, "count", 200), 0, 65536);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":%d,\"filtered\":%d,\"entries\":[]}", id, count,
                          filtered ? 1 : 0);
}

// Builds the reply in a local buffer of fixed size and then copies it into the server's reply in
// one piece.
void handle_card_read_summary(int id, const char *) {
    const CardReadSummaryEntry *table = nullptr;
    const int count = card_read_summary_get(&table);
    char buffer[16384];
    DebugJson reply;
    debug_json_fixed(&reply, buffer, sizeof buffer);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"cap\":%u,\"entries\":[", id, count,
                   k_card_read_summary_cap);
    // An entry is started while at least 513 of the 16384 bytes are free, which leaves room for it
    // and the closing brackets. If the loop stops early, "count" is larger than the number of
    // entries listed.
    for (int i = 0; i < count && reply.length <= 15871; ++i) {
        const CardReadSummaryEntry &e = table[i];
        debug_json_fmt(&reply,
                       "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,\"checksum\":\"0x%02X\","
                       "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"dest_ram\":\"0x%08X\","
                       "\"data_peek\":\"",
                       debug_comma((uint64_t)i), (unsigned long long)e.seq, (unsigned long long)e.cycle, e.slot, e.cmd, e.sector,
                       e.checksum, e.data_idx, e.func, e.store_pc, e.dest);
        debug_json_hex(&reply, e.data, sizeof e.data, true);
        debug_json_raw(&reply, "\"}", 2);
    }
    debug_json_raw(&reply, "]}", 2);
    debug_json_raw(debug_server_reply(), reply.text, reply.length);
}

void handle_card_read_summary_reset(int id, const char *) {
    card_read_summary_reset();
    debug_reply_ok(id);
}

// Lists the newest recorded card data writes, oldest first, through a fixed buffer like the read
// summary.
void handle_card_data_writes(int id, const char *line) {
    const CardDataWriteEntry *ring = nullptr;
    uint64_t total = 0;
    int head = 0;
    const uint32_t available = card_data_writes_get(&ring, &total, &head);
    // With nothing recorded, `available` brings the count down to 0 despite the lower clamp of 1.
    const uint32_t count = std::min<uint32_t>((uint32_t)std::clamp(json_get_int(line, "count", 256), 1, 4096), available);
    // 64 KiB on the stack, so the thread that runs this handler needs room for it.
    char buffer[65536];
    DebugJson reply;
    debug_json_fixed(&reply, buffer, sizeof buffer);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%u,\"entries\":[", id,
                   (unsigned long long)total, available, count);
    // Stops once fewer than 513 bytes are free. An entry takes well over 100 bytes, so a count of
    // 4096 reaches this limit; since the oldest go first, it is the newest that are left out.
    for (uint32_t i = 0; ring && i < count && reply.length < 65024; ++i) {
        // 4096 must equal the capacity of the ring behind card_data_writes_get, or the slots would
        // wrap at the wrong place.
        const CardDataWriteEntry &e = ring[newest_slot(head, count - 1 - i, 4096)];
        debug_json_fmt(&reply,
                       "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\",\"width\":%u,\"mc_state\":%u,"
                       "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                       debug_comma(i), (unsigned long long)e.seq, (unsigned long long)e.cycle, e.address, e.value, e.width,
                       e.mc_state, e.mc_idx, e.slot, e.store_pc, e.func);
    }
    debug_json_raw(&reply, "]}", 2);
    debug_json_raw(debug_server_reply(), reply.text, reply.length);
}

void handle_card_data_writes_reset(int id, const char *) {
    card_data_writes_reset();
    debug_reply_ok(id);
}

void handle_card_mgr_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"oldest\":0,\"entries\":[]}", id);
}

// --- kernel event control blocks --------------------------------------------------------------------------

void handle_evcb_snapshot(int id, const char *) {
    const CPUState *cpu = debug_cpu_ptr;
    if (!cpu) return debug_reply_error(id, "no cpu ptr");
    // Assembles a little-endian word from single byte reads, so the address need not be aligned:
    // bytes 78 56 34 12 give 0x12345678.
    auto word = [](uint32_t address) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= (psx_read_byte(address + (uint32_t)i) & 0xFFu) << (8 * i);
        return value;
    };
    // The kernel keeps the table's address at 0x120 and its size in bytes at 0x124.
    const uint32_t base = word(0x120), size = word(0x124);
    // A block is 28 bytes. A size of 448 gives 16 entries; a partial block at the end is dropped,
    // and a garbage size cannot push the count above the cap.
    const int entries = (int)std::min<uint32_t>(size / 28, k_evcb_max_entries);
    DebugJson *reply = debug_server_reply();
    // Both sequence numbers are the largest 64-bit value, as this snapshot belongs to no recorded
    // trace. Registers 4, 5 and 2 are a0, a1 and v0 in the MIPS convention.
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"snapshot\":{\"seq\":18446744073709551615,\"fn_entry_seq\":18446744073709551615,"
                   "\"tag\":\"entry\",\"evcb_base\":\"0x%08X\",\"evcb_total_bytes\":%u,\"entry_count\":%d,"
                   "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":\"0x%08X\","
                   "\"flag_75C0\":\"0x%08X\",\"frame\":%llu,\"entries\":[",
                   id, base, size, entries, cpu->gpr[4], cpu->gpr[5], cpu->gpr[2], word(0x7514),
                   psx_read_byte(0x755A) & 0xFFu, word(0x75C0), (unsigned long long)s_frame_count);
    const uint32_t ram = g_psx_ram_size;
    for (int i = 0; i < entries; ++i) {
        // The mask strips the segment bits and relies on the RAM size being a power of two. With 2
        // MiB, base 0x8000E028 becomes 0xE028, and entry 3 lies at 0xE07C.
        const uint32_t at = (base & (ram - 1)) + 28u * (uint32_t)i;
        // Of the 28 bytes the first 20, five words, are read; the walk ends at the first block
        // whose five words would run past RAM, so fewer than entry_count may be listed.
        if (at + 20 > ram) break;
        debug_json_fmt(reply,
                       "%s{\"i\":%d,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                       "\"fhandler\":\"0x%08X\"}",
                       i ? "," : "", i, word(at), word(at + 4), word(at + 8), word(at + 12), word(at + 16));
    }
    // Closes the entries array, the snapshot object and the reply, in that order.
    debug_json_raw(reply, "]}}", 3);
}

void handle_evcb_walk_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"shown\":0,\"snapshots\":[]}",
                          id);
}

void handle_evcb_walk_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"entry_count\":0,\"exit_count\":0,\"unwound_count\":0,"
                          "\"pending_active\":0,\"ring_cap\":%d,\"max_entries\":%d}",
                          id, k_evcb_ring_cap, k_evcb_max_entries);
}
