// debug/debug_cmd_mdec.cpp — movie decoder commands: its registers and decode progress, its trace ring, and
// the movie-skip state with the counters it depends on.
#include <algorithm>
#include <memory>
#include <new>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "disc/cdrom.h"
#include "host/frontend.h"
#include "input/sio.h"
#include "media/mdec.h"

namespace {

// How many of the newest events are taken to be still held in the trace ring; it bounds both the
// oldest sequence offered and the number of records one request can ask for.
inline constexpr uint64_t k_mdec_trace_entries = 4096;

const char *trace_kind(uint32_t kind) {
    // Indexed by the numeric event kind, so the order must follow the decoder's numbering. A kind
    // past the last name, 12 or more, falls back to "unknown" rather than reading beyond the
    // table.
    static const char *const k_names[] = {"unknown",     "reset",         "ctrl_write",    "cmd_begin",
                                          "cmd_done",    "decode_done",   "dma_in_start",  "dma_in_end",
                                          "dma_out_start", "dma_out_end", "output_drained", "read_underflow"};
    return kind < sizeof k_names / sizeof *k_names ? k_names[kind] : "unknown";
}

}  // namespace

void handle_mdec_state(int id, const char *) {
    // The decoder's state is copied into a local struct in one call, and the fields of the reply
    // come from that copy. The event total is not part of it and is fetched separately.
    MdecDebugState s{};
    mdec_debug_get_state(&s);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
        "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
        "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
        "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
        "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
        id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth, s.output_signed,
        s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status, s.decode_macroblocks,
        s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end, s.dma_in_words, s.dma_out_words,
        s.dma_read_underflows, (unsigned long long)mdec_debug_get_event_total());
}

void handle_mdec_trace(int id, const char *line) {
    // The clamped count sizes the record buffer and is also the limit passed to the copy, so the
    // two always agree.
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 256), 1, (int)k_mdec_trace_entries);
    const uint64_t total = mdec_debug_get_event_total();
    // After 5000 events the oldest sequence still held is 904. Up to 4096 events nothing has been
    // overwritten yet and it is 0.
    const uint64_t oldest = total > k_mdec_trace_entries ? total - k_mdec_trace_entries : 0;
    const uint64_t seq_hi = std::min(debug_get_u64(line, "seq_hi", total), total);
    // The default start lies 256 events back, 4744 out of 5000. A start older than the ring is
    // raised to the oldest one, so asking for 100 there gives 904, and the reply shows the bounds
    // really used.
    const uint64_t seq_lo = std::max(debug_get_u64(line, "seq_lo", total > 256 ? total - 256 : 0), oldest);
    // Up to 4096 records are too much for a local array. The allocation comes before the reply is
    // begun, so a failure has no partial text to undo.
    std::unique_ptr<MdecTraceRecord[]> records(new (std::nothrow) MdecTraceRecord[count]);
    if (!records) return debug_reply_error(id, "oom");
    const uint32_t copied = mdec_debug_copy_events(seq_lo, seq_hi, records.get(), count);
    DebugJson *reply = debug_server_reply();
    const size_t start = reply->length;
    // Allows 384 characters per copied record less 128, so 10 records get 3712. Zero records need
    // their own case: the subtraction is unsigned and would wrap to a huge budget.
    const size_t budget = copied ? (size_t)copied * 384 - 128 : 0;
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[",
                   id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)seq_lo,
                   (unsigned long long)seq_hi);
    uint32_t emitted = 0;
    // The length is tested before each record, counted from where this reply began, so the record
    // that crosses the budget is still written whole and the JSON stays well formed.
    for (; emitted < copied && reply->length - start < budget; ++emitted) {
        const MdecTraceRecord &r = records[emitted];
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
                       "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,"
                       "\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
                       debug_comma(emitted), (unsigned long long)r.seq, r.frame, trace_kind(r.kind), r.value, r.command,
                       r.input_count, r.expected_halfwords, r.output_size, r.output_pos, r.macroblocks, r.blocks,
                       r.stop_reason, r.underruns);
    }
    // The number written, not the number copied. The client needs it to notice a list that the
    // budget cut short.
    debug_json_fmt(reply, "],\"emitted\":%u}", emitted);
}

void handle_mdec_trace_clear(int id, const char *) {
    mdec_debug_clear();
    debug_reply_ok(id);
}

void handle_fmv_state(int id, const char *) {
    // Defaults are set first and passed by address; the path pointer may remain null, which the
    // reply shows as "(null)".
    int auto_skip = 0;
    uint32_t table = 0, movie_id = 0, no_xa_hold = 0;
    const char *config_path = nullptr;
    debug_get_fmv_config(&auto_skip, &table, &movie_id, &no_xa_hold, &config_path);
    MdecDebugState mdec{};
    mdec_debug_get_state(&mdec);
    char path[1024];
    // The path goes between quotes in the format string below, so quotes and backslashes in it
    // must be escaped beforehand.
    json_escape_string(path, sizeof path, config_path ? config_path : "(null)");
    // The drive keeps no count of the interrupts it delivered: cd_irq_delivered reads 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%u,"
                          "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
                          "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
                          "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":0,\"pad1\":\"0x%04X\"}",
                          id, path, auto_skip, no_xa_hold, table, movie_id, mdec_get_decode_count(), mdec.decode_macroblocks,
                          mdec.dma_out_words, cdrom_xa_stream_active() ? 1 : 0,
                          (unsigned long long)cdrom_get_dataready_fires(), sio_get_pad_buttons() & 0xFFFFu);
}
