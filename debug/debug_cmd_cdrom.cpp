// debug/debug_cmd_cdrom.cpp — CD-ROM drive and DMA controller commands: register snapshots, the rings the
// drive and the DMA module fill as they run (read here, never copied), the load-speed knobs and disc swaps.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/dma.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "disc/cdrom.h"
#include "host/host_frame.h"

namespace {

// The fallback is clamped too, so a default above the size of a small ring still gives a usable
// count. lo must not exceed hi, as std::clamp requires. With bounds 1 and 4096, a count of 0
// becomes 1, which keeps the budget sums of the dumps from going below zero.
int clamped(const char *line, const char *key, int fallback, int lo, int hi) {
    return std::clamp(json_get_int(line, key, fallback), lo, hi);
}

// Entries kept by a ring of `capacity` that has written `total`: the lowest sequence number still there.
uint64_t oldest_kept(uint64_t total, uint64_t capacity) { return total > capacity ? total - capacity : 0; }

// The frame bounds of a dump: a bound below 0 is open.
struct FrameWindow {
    // Both bounds are inclusive and each is tested by itself: lo 100 with hi -1 keeps frame 100
    // and those after it, and lo and hi both 100 keep that one frame. Frames are compared as
    // 64-bit values, so a large unsigned frame number does not turn negative and slip past a
    // bound.
    int lo, hi;
    bool holds(int64_t frame) const { return (lo < 0 || frame >= lo) && (hi < 0 || frame <= hi); }
};
// A missing key reads as -1 and so leaves its side open; without both keys the window holds each
// frame.
FrameWindow frame_window(const char *line) { return {json_get_int(line, "frame_lo", -1), json_get_int(line, "frame_hi", -1)}; }

// The reply text written since `start`, against a dump's per-entry budget.
size_t written(const DebugJson *reply, size_t start) { return reply->length - start; }

// The head of a ring dump, up to its entry list; answers where the reply began, for the entry budget.
size_t ring_dump_header(DebugJson *reply, int id, uint64_t total, uint64_t oldest) {
    // Taken before the header is written, so the header counts against the budget, while text that
    // already stood in the reply does not.
    const size_t start = reply->length;
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)oldest);
    return start;
}

// The codes are case-sensitive and several letters are used twice: 'S' is a sector and 's' a
// skipped one, 'D' is DMA and 'd' a CD audio sector. A code without a case here goes out as
// "unknown", so the entry is still listed.
const char *trace_kind(uint8_t code) {
    switch (code) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'P': return "int1_lost";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'd': return "cdda_sector";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
    }
}

// Writes one complete object without key or comma. Its two callers, handle_cdrom_state and
// handle_cdrom_sector_dump, end their own text on an open key just before and go on with a comma
// just after.
void last_sector(DebugJson *reply, int32_t lba, uint32_t size, uint32_t frame, uint8_t mode, uint8_t have_raw) {
    debug_json_fmt(reply, "{\"lba\":%d,\"size\":%u,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u}", lba, size, frame,
                   mode, have_raw);
}

// Shared by the four clear commands. The acknowledgement goes out after the clear has returned, so
// a client that waits for it can start a new recording from there.
void cleared(int id, void (*clear)(void)) {
    clear();
    debug_reply_ok(id);
}

}  // namespace

// --- CD-ROM drive --------------------------------------------------------------------------------------

void handle_cdrom_state(int id, const char *) {
    CdromDebugSnapshot s{};
    cdrom_debug_snapshot(&s);
    DebugJson *reply = debug_server_reply();
    // This text ends on the open key "last_sector", so the next two writes must follow in this
    // order: last_sector fills in the value, and the last one adds i_stat and closes the object.
    // The two read_hold members are fixed zeros in the text. The sector members describe the data
    // slot that the drive holds now, as opposed to the last sector read.
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%u,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
                   "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%u,"
                   "\"response_read\":%u,\"response_count\":%u,\"sector_available\":%u,\"sector_read_pos\":%u,"
                   "\"sector_size\":%u,\"reading\":%u,\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,"
                   "\"read_hold_cycles\":0,\"read_hold_events\":0,\"int1_pended\":%llu,\"int1_lost\":%llu,"
                   "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
                   "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
                   "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%u,\"delay\":%u,\"phase\":%u},"
                   "\"last_sector\":",
                   id, (unsigned long long)s.trace_seq, s.disc_present, s.index_reg, s.stat_reg, s.request_reg,
                   s.irq_enable, s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count,
                   s.slot_has_data, s.slot_position, s.slot_length, s.reading, s.read_min, s.read_sec, s.read_sect,
                   s.read_cmd, s.read_delay, (unsigned long long)s.int1_pended, (unsigned long long)s.int1_lost,
                   s.pending_dataready, (unsigned long long)s.accel_consumer_waits,
                   (unsigned long long)s.accel_consumer_wait_cycles, (unsigned long long)s.ring_starved,
                   (unsigned long long)s.ring_dropped, s.filter_file, s.filter_channel, s.muted, s.seek_min, s.seek_sec,
                   s.seek_sect, s.pending_cmd, s.pending_active, s.second_response_delay, s.pending_armed);
    last_sector(reply, s.last_sector_lba, s.last_sector_size, s.last_sector_frame, s.last_sector_mode,
                s.last_sector_have_raw);
    debug_json_fmt(reply, ",\"i_stat\":\"0x%08X\"}", s.i_stat);
}

void handle_cdrom_trace_dump(int id, const char *line) {
    const int count = clamped(line, "count", 256, 1, (int)k_cdrom_trace_entries);
    const FrameWindow window = frame_window(line);
    const CdromTraceEntry *ring = nullptr;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = oldest_kept(total, k_cdrom_trace_entries);
    // Text budget: 640 characters for each entry before the last, plus 256. Count 1 gives 256 and
    // count 256 gives 163456. The loop compares it before an entry begins, so an entry once
    // started is finished and the JSON stays whole, though the reply may run somewhat past the
    // budget.
    const size_t budget = (size_t)count * 640 - 384;
    DebugJson *reply = debug_server_reply();
    const size_t start = ring_dump_header(reply, id, total, oldest);
    uint64_t emitted = 0;
    // Walks the newest count sequence numbers, oldest first: with total 1000 and count 256 it runs
    // from 744 to 999. The count limits what is scanned, not what matches, so a frame window can
    // leave fewer entries or none. A null ring gives an empty list.
    for (uint64_t seq = std::max(total > (uint64_t)count ? total - count : 0, oldest); ring && seq < total; ++seq) {
        if (written(reply, start) >= budget) break;
        const CdromTraceEntry &e = ring[seq % k_cdrom_trace_entries];
        // A slot is used again each time the ring wraps, so the stored sequence number must equal
        // the one wanted; otherwise the slot holds another entry or none, and is passed over.
        if (e.seq != seq || !window.holds(e.frame)) continue;
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
                       "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
                       "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\","
                       "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%u,"
                       "\"sector_size\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%u,\"reading\":%u,"
                       "\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                       debug_comma(emitted), (unsigned long long)e.seq, trace_kind(e.code), e.address, e.value, e.extra, e.func,
                       e.store_pc, e.frame, e.i_stat, e.index_reg, e.stat_reg, e.request_reg, e.irq_enable, e.irq_flag,
                       e.mode_reg, e.param_count, e.response_read, e.response_count, e.slot_has_data, e.slot_position,
                       e.slot_length, e.pending_cmd, e.pending_active, e.second_response_delay, e.reading, e.read_cmd,
                       e.read_delay);
        // Counts written entries, not scanned ones. It also decides the comma, so a skipped entry
        // leaves no stray comma behind.
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

void handle_cdrom_trace_clear(int id, const char *) { cleared(id, cdrom_debug_clear_trace); }

void handle_cdrom_command_history(int id, const char *line) {
    const int count = clamped(line, "count", 128, 1, (int)k_cdrom_command_history_entries);
    const FrameWindow window = frame_window(line);
    const CdromCommandRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = oldest_kept(total, k_cdrom_command_history_entries);
    // Same scheme as in the trace dump, with 800 characters an entry: count 1 again gives 256, and
    // count 128 gives 101856.
    const size_t budget = (size_t)count * 800 - 544;
    DebugJson *reply = debug_server_reply();
    const size_t start = ring_dump_header(reply, id, total, oldest);
    uint64_t emitted = 0;
    // Walks backwards, newest first, and the count limits the matches: with a frame window the
    // search goes on to the oldest kept record until enough are found. seq stands one past the
    // next record and is lowered inside the index, so total 5 and oldest 0 visit 4, 3, 2, 1, 0.
    for (uint64_t seq = total; ring && seq > oldest && emitted < (uint64_t)count;) {
        if (written(reply, start) >= budget) break;
        const CdromCommandRecord &r = ring[--seq % k_cdrom_command_history_entries];
        if (r.seq != seq || !window.holds(r.frame)) continue;
        const char *kind = r.kind == 'C' ? "exec" : r.kind == 'Q' ? "queued" : "unknown";
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
                       "\"params\":",
                       debug_comma(emitted), (unsigned long long)r.seq, (unsigned long long)r.cycle, r.frame, kind, r.command,
                       r.param_count);
        // Past these marks the byte lists stay empty, as the entry's budget is spent.
        const unsigned params = written(reply, start) > (size_t)count * 800 + 160 ? 0 : std::min<unsigned>(r.param_count, 16);
        // The list holds at most 16 values, while param_count above prints the recorded number, so
        // the two need not agree for a larger count.
        debug_json_bytes(reply, r.params, params);
        debug_json_fmt(reply,
                       ",\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
                       "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
                       "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
                       "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"response\":",
                       r.stat_reg, r.request_reg, r.irq_enable, r.irq_flag, r.mode_reg, r.seek_min, r.seek_sec,
                       r.seek_sect, r.read_min, r.read_sec, r.read_sect, r.read_cmd, r.reading, r.pending_cmd,
                       r.pending_active, r.queued_cmd, r.queued_busy, r.func, r.store_pc, r.i_stat);
        // The response is capped at 16 bytes as well. Its recorded length has no member of its own
        // in the reply, so the length of this list is what a client can go by.
        const unsigned response =
            written(reply, start) > (size_t)count * 800 + 240 ? 0 : std::min<unsigned>(r.response_count, 16);
        debug_json_bytes(reply, r.response, response);
        debug_json_raw(reply, "}", 1);
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

void handle_cdrom_command_history_clear(int id, const char *) { cleared(id, cdrom_debug_clear_command_history); }

void handle_cdrom_sector_history(int id, const char *line) {
    const int count = clamped(line, "count", 64, 1, (int)k_cdrom_sector_history_entries);
    uint32_t lba_value = 0;
    // The presence of the key turns the filter on, not its value, so LBA 0 can be searched for.
    // The value is compared as a signed number below, since records keep a signed LBA: 0xFFFFFFFF
    // matches -1.
    const bool by_lba = debug_get_hex(line, "lba", &lba_value);
    const CdromSectorRecord *ring = nullptr;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = oldest_kept(total, k_cdrom_sector_history_entries);
    // 760 characters an entry, so count 64 gives 48136. The hex text of the sector bytes counts
    // too: records longer than their share use up that of later ones, and fewer than count may
    // come back.
    const size_t budget = (size_t)count * 760 - 504;
    DebugJson *reply = debug_server_reply();
    const size_t start = ring_dump_header(reply, id, total, oldest);
    uint64_t emitted = 0;
    // Newest first, with the count limiting the matches, as in the command history. A search by
    // LBA therefore reaches back through the whole ring.
    for (uint64_t seq = total; ring && seq > oldest && emitted < (uint64_t)count;) {
        if (written(reply, start) >= budget) break;
        const CdromSectorRecord &r = ring[--seq % k_cdrom_sector_history_entries];
        if (r.seq != seq || (by_lba && r.lba != (int32_t)lba_value)) continue;
        // The recorded length is capped by the size of the array, so the hex dump cannot read past
        // the record. The capped value is what goes out as bytes_len, so it fits the hex text.
        const unsigned kept = std::min<unsigned>(r.bytes_kept, sizeof r.bytes);
        // Some keys differ from the fields behind them: raw_mode prints header_mode,
        // data_delivered prints delivered, xa_audio_delivered prints xa_decoded and skip_reason
        // prints routed_audio. Clients depend on the keys, so a renamed field must not change
        // them.
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"lba\":%d,\"size\":%u,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
                       "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\","
                       "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,"
                       "\"bytes_len\":%u,\"hex\":\"",
                       debug_comma(emitted), (unsigned long long)r.seq, r.lba, r.size, r.frame, r.mode, r.have_raw,
                       r.header_mode, r.file, r.channel, r.submode, r.coding, r.delivered, r.xa_decoded,
                       r.routed_audio, kept);
        debug_json_hex(reply, r.bytes, kept, false);
        debug_json_raw(reply, "\"}", 2);
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

void handle_cdrom_sector_history_clear(int id, const char *) { cleared(id, cdrom_debug_clear_sector_history); }

void handle_cdrom_sector_dump(int id, const char *line) {
    const int offset = std::max(json_get_int(line, "offset", 0), 0);
    // The upper bound is the size of the buffer below; the two must change together.
    const int length = clamped(line, "len", 128, 1, 2340);
    uint8_t bytes[2340];
    CdromLastSectorInfo info{};
    // A negative result becomes 0 and gives an empty hex string with len 0, still answered as ok.
    // info starts zeroed, so its members print as 0 when the call does not fill them.
    const int copied = std::max(cdrom_debug_copy_last_sector((uint32_t)offset, length, bytes, &info), 0);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%u,\"read_pos\":%u,\"size\":%u},\"last\":",
                   id, info.slot_has_data ? 1u : 0u, info.slot_position, info.slot_length);
    last_sector(reply, info.last_sector_lba, info.last_sector_size, info.last_sector_frame, info.last_sector_mode,
                info.last_sector_have_raw);
    debug_json_fmt(reply, ",\"offset\":%d,\"len\":%d,\"hex\":\"", offset, copied);
    // Bounded by the requested length as well, so the dump stays inside bytes even if the reported
    // count were larger.
    debug_json_hex(reply, bytes, (size_t)std::min(copied, length), false);
    debug_json_raw(reply, "\"}", 2);
}

void handle_cdrom_timing(int id, const char *line) {
    // The reset comes before the statistics are read, so a reply to "reset":1 shows the figures
    // after it. To keep the old ones, a client has to ask once without the key first.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char members[2048] = "";
    cdrom_timing_stats_json(members, sizeof members);
    // members is a bare list of JSON members without a leading comma. The comma is added just when
    // there is text, as an empty list would otherwise leave "ok":true, before the closing brace,
    // which is not valid JSON.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

void handle_cdrom_timing_dump(int id, const char *line) {
    const int tail = clamped(line, "tail", 1024, 1, (int)k_cdrom_timing_entries);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    uint64_t emitted = 0;
    // tail limits the records scanned, oldest first, and the LBA bounds then thin them out: total
    // 5000 and tail 1024 run from 3976 to 4999, however few of those match.
    for (uint64_t seq = total > (uint64_t)tail ? total - tail : 0; seq < total; ++seq) {
        CdromTimingRecord r;
        // A record that cannot be fetched is passed over without a gap in the list; the seq member
        // shows the jump.
        if (!cdrom_timing_record((int64_t)seq, &r)) continue;
        if ((lba_lo >= 0 && r.lba < lba_lo) || (lba_hi >= 0 && r.lba > lba_hi)) continue;
        // The six flags are single bits, from bit 0 for data up to bit 5 for intc_seen. A shift
        // binds tighter than &, so flags >> 1 & 1 takes bit 1. Flags of 0x13 give data, dma and
        // irq_armed as 1 and the other three as 0.
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
                       "\"data\":%d,\"dma\":%d,\"pended\":%d,\"lost\":%d,\"irq_armed\":%d,\"intc_seen\":%d}",
                       debug_comma(emitted), (unsigned long long)r.seq, r.lba, r.frame, (unsigned long long)r.due_cycle,
                       (unsigned long long)r.actual_cycle, (unsigned long long)r.raised_cycle,
                       (unsigned long long)r.shown_cycle, r.flags & 1, r.flags >> 1 & 1, r.flags >> 2 & 1,
                       r.flags >> 3 & 1, r.flags >> 4 & 1, r.flags >> 5 & 1);
        ++emitted;
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_cdrom_bursts(int id, const char *line) {
    // The count is capped at the size of the local array, as it is the limit handed to
    // cdrom_get_bursts.
    const int count = clamped(line, "count", 32, 1, (int)k_cdrom_burst_entries);
    CdromReadBurst bursts[k_cdrom_burst_entries];
    const int n = cdrom_get_bursts(bursts, count);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%u,\"instant_max_per_frame\":%d,\"bursts\":[", id,
                   cdrom_get_burst_total(), cdrom_get_instant_rate());
    for (int i = 0; i < n; ++i) {
        const CdromReadBurst &b = bursts[i];
        // The frame count includes both ends: a burst from frame 100 to 103 lasts 4 frames, and
        // one that starts and ends in the same frame lasts 1. The milliseconds are a plain
        // difference, so a short burst can show 0.
        debug_json_fmt(reply,
                       "%s{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
                       "\"divisor\":%u}",
                       debug_comma((uint64_t)i), b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                       (unsigned long long)(b.last_ms - b.first_ms), b.sectors, b.rate, b.divisor);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_cdrom_instant_rate(int id, const char *line) {
    const int n = json_get_int(line, "n", 0);
    // A missing, zero or negative n changes nothing and makes the command a query. The reply reads
    // the rate back from the drive instead of echoing n, so it shows the value in force.
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}", id, cdrom_get_instant_rate());
}

void handle_warm_cd_route(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    // Just 0 and 1 switch the route; another value, or a missing key read as -1, leaves it alone
    // and asks for the statistics. They are read after the switch.
    if (enable == 0 || enable == 1) cdrom_warm_route_set_enabled(enable == 1);
    char members[512] = "";
    cdrom_warm_route_stats_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

// The drive keeps no interrupt-overwrite counters in this build: they read 0.
void handle_cd_overwrite(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":0,\"first\":{\"prev_int\":0,\"new_int\":0,\"frame\":0},"
                          "\"last\":{\"prev_int\":0,\"new_int\":0,\"frame\":0}}",
                          id);
}

void handle_cd_read_log(int id, const char *line) {
    constexpr uint32_t k_log_entries = 65536;
    const int tail = json_get_int(line, "tail", 256);
    const int lba_lo = json_get_int(line, "lba_lo", -1), lba_hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    // The log is taken to keep its last 65536 entries, so k_log_entries has to match the size of
    // the log in the drive module. A negative tail lifts the limit of the request but not this
    // one; a tail of 0 lists nothing.
    uint32_t scanned = std::min(total, k_log_entries);
    if (tail >= 0) scanned = std::min(scanned, (uint32_t)tail);
    DebugJson *reply = debug_server_reply();
    // "count" is the number of entries scanned. It is written before the filters run, so the list
    // can be shorter.
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%u,\"entries\":[", id, total, scanned);
    int emitted = 0;
    // Indexes run over the lifetime of the log, not over its slots: total 70000 and tail 256 scan
    // 69744 to 69999. The walk is oldest first, so max_entries cuts off the newest matches, and a
    // value of 0 or less gives an empty list.
    for (uint32_t index = total - scanned; index < total && emitted < max_entries; ++index) {
        int32_t lba;
        uint32_t address, bytes;
        cd_dma_log_get_entry(index, &lba, &address, &bytes);
        // Entries with a negative LBA are left out even without bounds. Both bounds are inclusive.
        if (lba < 0 || (lba_lo >= 0 && lba < lba_lo) || (lba_hi >= 0 && lba > lba_hi)) continue;
        debug_json_fmt(reply, "%s{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", debug_comma((uint64_t)emitted), lba, address,
                       bytes);
        ++emitted;
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_cd_reinsert(int id, const char *) {
    debug_force_cd_reinsert();
    // The drive is asked after the reinsert call, so has_disc gives the state that the call left
    // behind.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"has_disc\":%s}", id, cdrom_has_disc() ? "true" : "false");
}

void handle_disc_select(int id, const char *line) {
    const int count = cdrom_disc_roster_count();
    if (count == 0) return debug_reply_error(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    // n 0 or a missing n is a query: no disc is selected and ok is true. A failed selection sets
    // ok to false but still lists the roster and the mounted disc, so the client sees what stayed
    // in place.
    const bool ok = n == 0 || cdrom_disc_select(n);
    char buffer[32768];
    DebugJson reply;
    // The reply is built in a local buffer of fixed size, so the path loop can measure what is
    // left, and is handed to the server's reply in one piece at the end.
    debug_json_fixed(&reply, buffer, sizeof buffer);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%d,\"discs\":[", id, ok ? "true" : "false",
                   count, cdrom_disc_selected());
    // Paths stop being listed once the buffer cannot hold the next one and the end of the reply.
    constexpr size_t k_tail_room = 96;
    char escaped[2048];
    for (int i = 1; i <= count; ++i) {
        const size_t length = json_escape_string(escaped, sizeof escaped, cdrom_disc_roster_path(i));
        // The 3 stands for the comma and two quotes around a path. The closing text needs at most
        // 61 characters with 32-bit numbers, so 96 leave room for it. After a stop here "count"
        // still gives the full roster size, by which a client can tell that the list was cut.
        if (reply.length + length + 3 + k_tail_room >= reply.capacity) break;
        debug_json_fmt(&reply, "%s\"%s\"", i > 1 ? "," : "", escaped);
    }
    debug_json_fmt(&reply, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", cdrom_has_disc() ? "true" : "false",
                   cdrom_mounted_sector_count(), cdrom_mounted_track_count());
    debug_json_raw(debug_server_reply(), reply.text, reply.length);
}

// --- DMA controller ----------------------------------------------------------------------------------

void handle_dma_state(int id, const char *) {
    DmaDebugState state{};
    dma_debug_get_state(&state);
    // The GPU linked-list statistics, as dma_debug_get_gpu_ot_stats lays them out: four u64 counts, four u32
    // sizes, two u64 cycle counts, the walker's active flag (u64), two u64 CHCR read counts, the initiator pc,
    // the cancel count and eight cancel records of six u32 (pc, chcr, nodes, words, cycles, polls).
    struct OtStats {
        // The order and widths are the layout itself: a field added, moved or resized shifts those
        // behind it. The 32-bit fields come in even groups, so there is no padding, and the whole
        // is 288 bytes, or 36 u64 values.
        uint64_t starts, starts_dropped, completes, cancels;
        uint32_t nodes_last, nodes_max, words_last, words_max;
        uint64_t cycles_last, cycles_max;
        uint64_t active;
        uint64_t reads_total, reads_in_walk;
        uint32_t initiator_pc;
        uint32_t cancel_count;
        uint32_t cancels_ring[8][6];
    } ot{};
    // The raw array is counted in whole u64 values; a size that is no multiple of 8 would make it
    // too short for the memcpy below.
    static_assert(sizeof ot % sizeof(uint64_t) == 0);
    uint64_t raw[sizeof ot / sizeof(uint64_t)] = {};
    dma_debug_get_gpu_ot_stats(raw);
    // Copying the bytes reads the u64 array as mixed 32- and 64-bit fields without a pointer cast,
    // which would break the language's aliasing rules.
    memcpy(&ot, raw, sizeof ot);

    uint32_t dicr = state.dicr;
    // Bit 31 of DICR is a summary that follows from other bits: set when bit 15 forces it, or when
    // bit 23 enables interrupts and one of the channel flags in bits 24 to 30 is up. 0x01810000
    // thus prints as 0x81810000, while 0x01010000, without bit 23, stays as it is. The change is
    // made on a local copy, so the controller is not touched.
    if ((dicr & 0x8000u) || ((dicr & 0x800000u) && (dicr & 0x7F000000u))) dicr |= 0x80000000u;
    char buffer[4096];
    DebugJson reply;
    debug_json_fixed(&reply, buffer, sizeof buffer);
    // No further channel or cancel record is begun once the text has reached 3904 characters,
    // which keeps 192 of the buffer's 4096 for the record under way and the end of the reply.
    constexpr size_t k_stop = 3904;
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id,
                   state.dpcr, dicr);
    for (int ch = 0; ch < 7 && reply.length < k_stop; ++ch) {
        const DmaDebugChannel &c = state.channel[ch];
        debug_json_fmt(&reply,
                       "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
                       "\"remaining_words\":%u,\"cycles_accum\":%u}",
                       ch ? "," : "", ch, c.madr, c.bcr, c.chcr, c.pending, c.a, c.b);
    }
    debug_json_fmt(&reply,
                   "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
                   "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%llu,"
                   "\"cycles_max\":%llu,\"active\":%llu},\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_walk\":%llu,"
                   "\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
                   (unsigned long long)ot.starts, (unsigned long long)ot.starts_dropped, (unsigned long long)ot.completes,
                   (unsigned long long)ot.cancels, ot.nodes_last, ot.nodes_max, ot.words_last, ot.words_max,
                   (unsigned long long)ot.cycles_last, (unsigned long long)ot.cycles_max, (unsigned long long)ot.active,
                   (unsigned long long)ot.reads_total, (unsigned long long)ot.reads_in_walk, ot.cancel_count,
                   ot.initiator_pc);
    const uint32_t kept = std::min<uint32_t>(ot.cancel_count, 8);
    for (uint32_t i = 0; i < kept && reply.length < k_stop; ++i) {
        // cancel_count runs on while the ring has eight places, so the walk starts at the oldest
        // record kept. With 10 cancels it begins at place 2 and ends at place 1, the newest; with
        // 3 it reads places 0, 1 and 2.
        const uint32_t *c = ot.cancels_ring[(ot.cancel_count - kept + i) % 8];
        debug_json_fmt(&reply,
                       "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":%u,\"polls\":%u}",
                       i ? "," : "", c[0], c[1], c[2], c[3], c[4], c[5]);
    }
    debug_json_raw(&reply, "]}", 2);
    debug_json_raw(debug_server_reply(), reply.text, reply.length);
}

void handle_dma_trace_dump(int id, const char *line) {
    const int count = clamped(line, "count", 256, 1, (int)k_dma_trace_size);
    const DmaTraceEntry *ring = nullptr;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = oldest_kept(total, k_dma_trace_size);
    // 512 characters an entry by the scheme of the drive's trace dump: 256 for count 1, 130816 for
    // count 256.
    const size_t budget = (size_t)count * 512 - 256;
    DebugJson *reply = debug_server_reply();
    const size_t start = ring_dump_header(reply, id, total, oldest);
    uint64_t emitted = 0;
    // The newest count entries, oldest first. There is no frame window here, so an entry is left
    // out just when its slot holds another sequence number or the budget is spent.
    for (uint64_t seq = std::max(total > (uint64_t)count ? total - count : 0, oldest); ring && seq < total; ++seq) {
        if (written(reply, start) >= budget) break;
        const DmaTraceEntry &e = ring[seq % k_dma_trace_size];
        if (e.seq != seq) continue;
        const char *kind = e.kind == 'S' ? "start" : e.kind == 'W' ? "write" : e.kind == 'C' ? "complete" : "unknown";
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,\"madr\":\"0x%08X\","
                       "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_before\":\"0x%08X\","
                       "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\","
                       "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                       debug_comma(emitted), (unsigned long long)e.seq, e.frame, kind, e.channel, e.words, e.madr, e.bcr,
                       e.chcr, e.dpcr, e.dicr_before, e.dicr_after, e.istat_before, e.istat_after, e.func, e.store_pc);
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

void handle_dma_trace_clear(int id, const char *) { cleared(id, dma_debug_clear_trace); }

// The DMA module's history keeps no sector position, size, mode or availability, and counts moved words
// only: those members read from what it keeps (requested words as the moved ones, the others 0).
void handle_dma_cdrom_history(int id, const char *line) {
    const int count = clamped(line, "count", 256, 1, (int)k_dma_cdrom_history_size);
    const FrameWindow window = frame_window(line);
    const bool newest = json_get_int(line, "newest", 0) != 0;
    const DmaCdromHistoryEntry *ring = nullptr;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = oldest_kept(total, k_dma_cdrom_history_size);
    // 1152 characters an entry, as each can carry two lists of up to 16 words: 256 for count 1,
    // 294016 for count 256.
    const size_t budget = (size_t)count * 1152 - 896;
    DebugJson *reply = debug_server_reply();
    const size_t start = ring_dump_header(reply, id, total, oldest);
    uint64_t emitted = 0;
    // Both ways list oldest first but start at different places. With newest set, the walk covers
    // the last count entries, so total 1000 and count 100 start at 900 and the window may leave
    // few of them. Otherwise it starts at the oldest kept entry and goes on until count matches
    // are found.
    uint64_t seq = newest ? std::max(oldest, total > (uint64_t)count ? total - count : 0) : oldest;
    for (; ring && seq < total && emitted < (uint64_t)count; ++seq) {
        if (written(reply, start) >= budget) break;
        const DmaCdromHistoryEntry &e = ring[seq % k_dma_cdrom_history_size];
        // The window is held against the first frame of a transfer: one that began before frame_lo
        // and ended inside the window is left out.
        if (e.seq != seq || !window.holds(e.frame_start)) continue;
        // Both lists are as long as the transfer, up to 16 words: 5 moved words print 5 in each,
        // and 100 print 16 in each.
        const uint32_t first = std::min<uint32_t>(e.moved, 16), last = std::min<uint32_t>(e.moved, 16);
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
                       "\"final_addr\":\"0x%08X\",\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\","
                       "\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\","
                       "\"i_stat_start\":\"0x%08X\",\"i_stat_end\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                       "\"lba\":%d,\"sector_size\":0,\"sector_read_pos_start\":0,\"sector_read_pos_end\":0,"
                       "\"mode\":\"0x00\",\"sector_available_start\":0,\"sector_available_end\":0,\"completed\":%u,"
                       "\"first_words\":",
                       debug_comma(emitted), (unsigned long long)e.seq, e.frame_start, e.frame_end, e.start_address,
                       e.end_address, e.words, e.moved, e.bcr, e.chcr, e.dpcr, e.dicr_start, e.dicr_end, e.istat_start,
                       e.istat_end, e.func, e.store_pc, e.lba, e.completed);
        debug_json_words(reply, e.first_words, first);
        debug_json_raw(reply, ",\"last_words\":", 14);
        debug_json_words(reply, e.last_words, last);
        debug_json_raw(reply, "}", 1);
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}

// The hold totals, as the DMA module keeps them: count, held cycles, host microseconds, walker steps (the
// words moved), hold iterations, and the count, cycles and microseconds of holds inside an exception.
void handle_dma_hold_stats(int id, const char *) {
    uint64_t stats[8] = {};
    // The null asks for the totals without the ring; handle_dma_hold_ring makes the same call with
    // both.
    dma_debug_get_gpu_hold(stats, nullptr);
    // The slots are read by position. stats[3], the walker steps, goes out as "words" and
    // stats[4], the hold iterations, as "steps", so the key "steps" is not the walker's step
    // count.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"count\":%llu,\"held_cycles\":%llu,\"host_us\":%llu,"
                          "\"words\":%llu,\"steps\":%llu,\"exc_count\":%llu,\"exc_held_cycles\":%llu,\"exc_host_us\":%llu}",
                          id, (unsigned long long)s_frame_count, (unsigned long long)stats[0],
                          (unsigned long long)stats[1], (unsigned long long)stats[2], (unsigned long long)stats[3],
                          (unsigned long long)stats[4], (unsigned long long)stats[5], (unsigned long long)stats[6],
                          (unsigned long long)stats[7]);
}

void handle_dma_hold_ring(int id, const char *line) {
    const int count = clamped(line, "count", 256, 1, (int)k_dma_hold_ring_size);
    const FrameWindow window = frame_window(line);
    uint64_t stats[8] = {};
    const DmaGpuHoldEntry *ring = nullptr;
    dma_debug_get_gpu_hold(stats, &ring);
    const uint64_t total = stats[0];
    // The number of holds doubles as the running total of the ring. The smallest of the three
    // limits is taken, so total - shown below cannot wrap under zero.
    const uint64_t shown = std::min<uint64_t>({total, k_dma_hold_ring_size, (uint64_t)count});
    // 260 characters an entry less 4, so 256 entries give 66556. The subtraction is capped by the
    // product: with no holds it is 0 - 0, where a plain - 4 would wrap to a huge unsigned value.
    const size_t budget = shown * 260 - std::min<uint64_t>(shown * 260, 4);
    DebugJson *reply = debug_server_reply();
    const size_t start = reply->length;
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    uint64_t emitted = 0;
    // Oldest first over the last shown holds: total 300 with shown 256 runs from 44 to 299. The
    // frame window is applied afterwards and can leave fewer.
    for (uint64_t seq = total - shown; ring && seq < total; ++seq) {
        if (written(reply, start) >= budget) break;
        const DmaGpuHoldEntry &e = ring[seq % k_dma_hold_ring_size];
        if (e.seq != seq || !window.holds(e.frame)) continue;
        // As in the totals, "words" prints the walker steps and "steps" the hold iterations; keep
        // both replies alike if one changes.
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"held_cycles\":%u,\"words\":%u,\"steps\":%u,"
                       "\"host_us\":%u,\"kick_pc\":\"0x%08X\",\"madr\":\"0x%08X\",\"in_exc\":%u,\"still_active\":%u}",
                       debug_comma(emitted), (unsigned long long)e.seq, (unsigned long long)e.start_cycle, e.frame, e.cycles,
                       e.steps, e.iterations, e.host_us, e.store_pc, e.madr, e.in_exception, e.walker_active);
        ++emitted;
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}
