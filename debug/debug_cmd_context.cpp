// debug/debug_cmd_context.cpp — the traces that follow the guest's threads and exception context: the
// kernel's thread-context ring and the interrupt-context ring (both kept by the core), the thread-event,
// restore and probe traces (debug/context_trace), and the saved-register trace. Nothing records into that
// last one in this build, so it is not kept: its total reads 0 and its dumps list nothing.
#include <algorithm>
#include <cstdlib>

#include "core/interrupts.h"
#include "core/psx_fiber.h"
#include "debug/context_trace.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"

namespace {

// Only the stats reply uses this figure; no storage of that size stands behind it.
constexpr uint32_t k_sreg_capacity = 262144;

// A number key (automatic base); false when absent.
bool number_key(const char *line, const char *key, uint32_t *value) {
    // The text buffer holds 31 characters and the terminator, enough for a 64-bit value in decimal
    // or hex.
    char text[32];
    // A missing or empty key leaves *value untouched, so the default the caller put there stays in
    // force. The result tells an absent key from one given as 0.
    if (!json_get_str(line, key, text, sizeof text) || !text[0]) return false;
    *value = (uint32_t)strtoull(text, nullptr, 0);
    // Base 0 lets the prefix choose: "16" gives 16, "0x10" gives 16 and "010" gives 8. Text that
    // is not a number gives 0 and still counts as present. The cast keeps the low 32 bits, so this
    // does not suit 64-bit sequence numbers.
    return true;
}

// Appends one record as a JSON object built in four pieces. The first piece opens the brace, the
// first three end in a comma and the last closes the brace, so their order is fixed. `emitted` is
// the number of records already written, from which debug_comma makes the separator.
void thread_record_json(DebugJson *reply, const ThreadTraceRecord &r, uint64_t emitted) {
    debug_json_fmt(reply,
                   "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                   "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"current_ptr\":\"0x%08X\","
                   "\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",",
                   debug_comma(emitted), (unsigned long long)r.seq, r.kind, context_trace_thread_kind_name(r.kind),
                   r.current_tcb, r.target_tcb, r.current_state, r.target_state, r.current_ptr, r.target_pc, r.func,
                   r.store_pc, r.ra, r.sp);
    debug_json_fmt(reply,
                   "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"s0\":\"0x%08X\",\"s1\":\"0x%08X\","
                   "\"s2\":\"0x%08X\",\"s3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",",
                   r.a[0], r.a[1], r.a[2], r.a[3], r.s[0], r.s[1], r.s[2], r.s[3], r.sr, r.epc);
    debug_json_fmt(reply,
                   "\"saved_a0\":\"0x%08X\",\"saved_a1\":\"0x%08X\",\"saved_a2\":\"0x%08X\",\"saved_a3\":\"0x%08X\","
                   "\"saved_s0\":\"0x%08X\",\"saved_s1\":\"0x%08X\",\"saved_s2\":\"0x%08X\",\"saved_s3\":\"0x%08X\","
                   "\"saved_sp\":\"0x%08X\",\"saved_ra\":\"0x%08X\",\"saved_pc\":\"0x%08X\",\"saved_sr\":\"0x%08X\",",
                   r.saved_a[0], r.saved_a[1], r.saved_a[2], r.saved_a[3], r.saved_s[0], r.saved_s[1], r.saved_s[2],
                   r.saved_s[3], r.saved_sp, r.saved_ra, r.saved_pc, r.saved_sr);
    // The last piece has no trailing comma and closes the object; a field added after in_exc must
    // move the brace with it.
    debug_json_fmt(reply,
                   "\"task_ptr\":\"0x%08X\",\"task_state\":\"0x%08X\",\"task_mode\":\"0x%08X\",\"task_submode\":\"0x%08X\","
                   "\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                   r.task_ptr, r.task_state, r.task_mode, r.task_submode, r.istat, r.imask, r.frame, r.in_exc);
}

// Works like thread_record_json, but in two pieces: the first leaves the object open after a
// comma, the second closes it.
void restore_record_json(DebugJson *reply, const RestoreTraceRecord &r, uint64_t emitted) {
    debug_json_fmt(reply,
                   "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                   "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",",
                   debug_comma(emitted), (unsigned long long)r.seq, r.kind, context_trace_restore_kind_name(r.kind),
                   r.jmp, r.target, r.cpu_pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp);
    debug_json_fmt(reply,
                   "\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\","
                   "\"s0\":\"0x%08X\",\"s1\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\","
                   "\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                   r.v0, r.v1, r.a[0], r.a[1], r.a[2], r.a[3], r.s0, r.s1, r.sr, r.epc, r.istat, r.imask, r.frame,
                   r.in_exc);
}

}  // namespace

void handle_sreg_trace_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":%u}", id, k_sreg_capacity);
}

void handle_sreg_trace_dump(int id, const char *) {
    // A fixed reply: no key is read, so a count or range in the request changes nothing.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}",
                          id);
}

// On an empty trace the search answers at once, without reading a key.
void handle_sreg_trace_find(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

// The thread-event trace: the newest `count` records, or with a filter those that pass from the oldest (or
// from seq_lo), walking backwards from the newest when asked.
void handle_thread_trace(int id, const char *line) {
    const uint64_t total = context_trace_thread_total();
    // The total counts records written, while the ring keeps only the latest
    // k_context_trace_capacity of them. Readable sequence numbers are therefore oldest up to total
    // - 1. Were the capacity 1000, a total of 2500 would give available 1000 and oldest 1500.
    const uint64_t available = std::min<uint64_t>(total, k_context_trace_capacity);
    const uint64_t oldest = total - available;
    // The clamp comes before the cast to unsigned, otherwise a negative count would turn into a
    // huge one. From here on n never exceeds available.
    uint64_t n = std::min<uint64_t>((uint64_t)std::clamp(json_get_int(line, "count", 200), 0, 2048), available);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    // The default frame bounds span every 32-bit value, so leaving out either key leaves that side
    // open.
    uint32_t frame_lo = 0, frame_hi = 0xFFFFFFFFu, kind = 0, current = 0, target = 0, tcb = 0;
    number_key(line, "frame_lo", &frame_lo);
    number_key(line, "frame_hi", &frame_hi);
    // Presence is kept apart from the value because 0 can be searched for: "kind" 0 selects
    // records of kind 0, no "kind" selects all kinds.
    const bool by_kind = number_key(line, "kind", &kind);
    const bool by_current = number_key(line, "current_tcb", &current);
    const bool by_target = number_key(line, "target_tcb", &target);
    const bool by_tcb = number_key(line, "tcb", &tcb);
    // Frame bounds given explicitly as 0 and 0xFFFFFFFF exclude nothing, so they do not count as a
    // filter.
    const bool filter = by_kind || by_current || by_target || by_tcb || frame_lo != 0 || frame_hi != 0xFFFFFFFFu;
    char seq_text[32];
    // Only the presence of the key is taken from this text; the value is read below by
    // debug_get_u64, in 64 bits.
    const bool has_seq_lo = json_get_str(line, "seq_lo", seq_text, sizeof seq_text) != nullptr;
    uint64_t start = total - n;
    if (has_seq_lo) {
        // A seq_lo older than the ring starts at the oldest kept record. One at or past the end
        // gives start == total, which makes n 0 and the entry list empty.
        start = std::clamp<uint64_t>(debug_get_u64(line, "seq_lo", 0), oldest, total);
        n = std::min<uint64_t>(n, total - start);
    } else if (filter) {
        // With a filter n limits the matches, not the records looked at, so the scan has to be
        // able to cover the whole ring. Starting at total - n would miss older matches.
        start = oldest;
    }
    // A byte budget of 1152 per record less 896, so 200 records give 229504. The comparison keeps
    // the unsigned subtraction from wrapping when n is 0.
    const size_t stop = (size_t)(n * 1152 > 896 ? n * 1152 - 896 : 0);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available);
    // The budget measures entries only, so the length of the header is set aside here.
    const size_t base = reply->length;
    uint64_t emitted = 0;
    // Two limits: enough records written, or every sequence number from start to the end visited.
    // Skipped records advance i but not emitted.
    for (uint64_t i = 0; emitted < n && i < total - start; ++i) {
        // Both directions stay within start to total - 1. With total 100, seq_lo 90 and count 5,
        // the forward walk gives 90 to 94 and the newest-first walk gives 99 down to 95.
        const uint64_t seq = newest ? total - 1 - i : start + i;
        const ThreadTraceRecord &r = context_trace_thread_at(seq);
        // All given conditions must hold and the frame bounds are inclusive. "tcb" differs from
        // the other two thread keys: it passes a record that has the value on either side, current
        // or target.
        if (filter && (r.frame < frame_lo || r.frame > frame_hi || (by_kind && r.kind != kind) ||
                       (by_current && r.current_tcb != current) || (by_target && r.target_tcb != target) ||
                       (by_tcb && r.current_tcb != tcb && r.target_tcb != tcb)))
            continue;
        // The budget is tested before a record is added, so a record is never cut in half, and the
        // last one may run past the limit.
        if (reply->length - base > stop) break;
        thread_record_json(reply, r, emitted++);
    }
    // These follow the array because the number written is known only after the loop; it can be
    // lower than count when matches or the byte budget run out.
    debug_json_fmt(reply, "],\"emitted\":%llu,\"oldest_seq\":%llu}", (unsigned long long)emitted,
                   (unsigned long long)oldest);
}

void handle_thread_trace_clear(int id, const char *) {
    context_trace_thread_clear();
    debug_reply_ok(id);
}

// The last `count` restore records, oldest first.
void handle_restore_trace(int id, const char *line) {
    const uint64_t total = context_trace_restore_total();
    const uint64_t available = std::min<uint64_t>(total, k_context_trace_capacity);
    // A count of 0 or less yields an empty list, and a large one is cut to what the ring still
    // holds.
    const uint64_t n =
        std::min<uint64_t>((uint64_t)std::clamp(json_get_int(line, "count", 200), 0, (int)k_context_trace_capacity),
                           available);
    // Same scheme as in handle_thread_trace, with 512 bytes per record less 256: 200 records give
    // 102144.
    const size_t stop = (size_t)(n * 512 > 256 ? n * 512 - 256 : 0);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available);
    const size_t base = reply->length;
    // n is at most available, so total - n + i always names a kept record. If the budget ends the
    // loop early, the newest records are the ones left out.
    for (uint64_t i = 0; i < n && reply->length - base <= stop; ++i)
        restore_record_json(reply, context_trace_restore_at(total - n + i), i);
    debug_json_raw(reply, "]}", 2);
}

// The available restore records whose serial byte sequence lies in [byte_seq - before, byte_seq + after].
void handle_restore_trace_window(int id, const char *line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    // The default of -1 stands for a missing key, and any negative value is refused the same way.
    if (byte_seq < 0) return debug_reply_error(id, "missing byte_seq");
    const int before = std::max(0, json_get_int(line, "before", 8));
    const int after = json_get_int(line, "after", 16);
    // The comparison stops the lower bound at 0 instead of letting it wrap: byte_seq 5 with before
    // 8 gives 0, byte_seq 20 gives 12.
    const uint64_t lo = byte_seq > before ? (uint64_t)(byte_seq - before) : 0;
    // Both terms are widened before the addition, so a large "after" cannot overflow an int. With
    // byte_seq 20 and the default 16 the upper bound is 36, itself included.
    const uint64_t hi = (uint64_t)byte_seq + (uint64_t)std::max(0, after);
    const uint64_t total = context_trace_restore_total();
    const uint64_t available = std::min<uint64_t>(total, k_context_trace_capacity);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"byte_seq\":%d,\"entries\":[",
                   id, (unsigned long long)total, (unsigned long long)available, byte_seq);
    const size_t base = reply->length;
    uint64_t emitted = 0;
    // The window is over byte_seq, not over the position in the ring, so every kept record is
    // examined. The loop also ends once the entries pass the fixed byte limit.
    for (uint64_t seq = total - available; seq < total && reply->length - base <= 0x3FFE00; ++seq) {
        const RestoreTraceRecord &r = context_trace_restore_at(seq);
        // The separator depends on the records written, not on seq, since the first match can lie
        // anywhere in the ring.
        if (r.byte_seq >= lo && r.byte_seq <= hi) restore_record_json(reply, r, emitted++);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

void handle_restore_trace_clear(int id, const char *) {
    context_trace_restore_clear();
    debug_reply_ok(id);
}

// The last `count` probe records, oldest first, each on a line of its own after the header line.
void handle_probe_trace(int id, const char *line) {
    const uint64_t total = context_trace_probe_total();
    const uint64_t available = std::min<uint64_t>(total, k_context_trace_capacity);
    const uint64_t n =
        std::min<uint64_t>((uint64_t)std::clamp(json_get_int(line, "count", 200), 0, (int)k_context_trace_capacity),
                           available);
    // An empty result goes out as one complete line; from here on the reply is spread over several
    // sends.
    if (n == 0)
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[]}", id,
                                     (unsigned long long)total, (unsigned long long)available);
    // This line leaves the array open. A client has to gather lines up to the closing "]}" before
    // the text parses as JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                          (unsigned long long)total, (unsigned long long)available);
    for (uint64_t i = 0; i < n; ++i) {
        const ProbeTraceRecord &r = context_trace_probe_at(total - n + i);
        // Each record is sent by itself, so this handler needs no byte budget like the ones that
        // build a single reply.
        debug_server_send_fmt(
            "%s{\"seq\":%llu,\"pc\":\"0x%08X\",\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\","
            "\"sp\":\"0x%08X\",\"v0\":\"0x%08X\",\"v1\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,"
            "\"in_exc\":%u}",
            i ? "," : "", (unsigned long long)r.seq, r.pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.v0, r.v1,
            r.a[0], r.a[1], r.a[2], r.a[3], r.sr, r.epc, r.istat, r.imask, r.frame, r.in_exc);
    }
    debug_server_send_fmt("]}");
}

void handle_probe_clear(int id, const char *) {
    context_trace_probe_clear();
    debug_reply_ok(id);
}

// The clear of the unkept saved-register trace: nothing to zero.
void handle_context_trace_clear(int id, const char *) { debug_reply_ok(id); }

// The last `count` saves and restores of a thread's registers, oldest first.
void handle_thread_ctx_ring(int id, const char *line) {
    const uint64_t total = psx_thread_ctx_ring_seq();
    const uint64_t available = std::min<uint64_t>(total, k_psx_thread_ctx_ring_size);
    // The count is held to 0 through 256, then to the records kept, so total - n below cannot go
    // under zero.
    const uint64_t n = std::min<uint64_t>((uint64_t)std::clamp(json_get_int(line, "count", 64), 0, 256), available);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available);
    for (uint64_t i = 0; i < n; ++i) {
        const PsxThreadCtxEntry *e = psx_thread_ctx_ring_entry(total - n + i);
        // The lookup can return null, and such an entry is left out of the list.
        if (!e) continue;
        // Any nonzero operation is shown as a restore, zero as a save. Registers 29 and 31 are the
        // MIPS stack pointer and return address, hence the keys sp and ra.
        debug_json_fmt(reply,
                       "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                       "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                       debug_comma(i), e->sequence, e->frame, e->operation ? "restore" : "save", e->tcb, e->resume_pc,
                       e->r29, e->r31, e->sr, e->epc);
    }
    debug_json_raw(reply, "]}", 2);
}

// The last `count` delivered exceptions, oldest first, within the frame bounds given.
void handle_irqctx_ring(int id, const char *line) {
    // A negative bound, which is also the default, means no limit on that side.
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    // The lowest count here is 1, though n still becomes 0 while nothing has been recorded.
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 128), 1, (int)k_irqctx_ring_size);
    const uint64_t total = g_irqctx_seq;
    const uint64_t n = std::min({count, total, (uint64_t)k_irqctx_ring_size});
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    uint64_t emitted = 0;
    for (uint64_t i = 0; i < n; ++i) {
        // The ring is indexed directly, so the running number is reduced to a slot. With a ring of
        // 8 and a total of 10, the last 8 entries lie in slots 2 to 7, then 0 and 1.
        const IrqCtxEntry &e = g_irqctx_ring[(total - n + i) % k_irqctx_ring_size];
        // The sign is tested before the cast, as -1 would become the largest unsigned value. The
        // bounds only thin out the last `count` entries; unlike in handle_thread_trace, they do
        // not make the search reach further back.
        if ((frame_lo >= 0 && e.frame < (uint32_t)frame_lo) || (frame_hi >= 0 && e.frame > (uint32_t)frame_hi)) continue;
        // Several keys differ from their fields: d44 is game_word, take_pc is candidate, real_epc
        // is epc and redirects is restarts. The argument order must follow the format string, not
        // the struct.
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
                       "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
                       "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                       "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
                       "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
                       "\"pump_site\":%d,\"exit_cycle\":%llu}",
                       debug_comma(emitted++), (unsigned long long)e.seq, (unsigned long long)e.entry_cycle, e.frame,
                       e.vblank, e.game_word, e.cdrom_dma, (int32_t)e.dma_depth, e.sr, e.istat, e.imask, e.candidate,
                       e.epc, e.exit_pc, e.reason, e.same_thread, e.restored, e.v0_exit, e.v0_saved, e.v1_exit,
                       e.v1_saved, e.ra_exit, e.ra_saved, e.restarts, e.sp, e.pump_site,
                       (unsigned long long)e.exit_cycle);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}
