// debug/debug_cmd_frames.cpp — the frame history, its snapshot slots and the frame recorder, with the
// commands that read them, and the execution-control commands that only answer that they are gone.
#include "debug/frame_history.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "input/sio.h"

namespace {

constexpr int k_snapshot_slots = 4;
constexpr uint32_t k_snapshot_bytes = 128;
// Bounds the size of one reply; frame_window enforces it before any output is started.
constexpr int k_range_max = 200;  // frames per frame_range / frame_timeseries request

// Plain data with no pointers, so that calloc and memset produce a valid empty record. The two
// reserved arrays are only ever zeroed here.
struct FrameRecord {
    // The low 32 bits of the frame number. history_record compares them with the frame asked for
    // to tell whether the slot really belongs to it.
    uint32_t frame;
    int32_t verify_pass;  // -1: not verified
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t hi, lo;
    uint32_t sr, cause, epc;
    uint32_t i_stat, i_mask;
    uint16_t display_x, display_y, display_w, display_h;
    uint8_t display_disabled;
    uint16_t pad_buttons;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    uint8_t reserved[32];
    char last_func[32];
    // The address is kept next to its bytes, so that moving a slot with handle_set_snapshot does
    // not relabel what earlier frames captured.
    uint32_t snapshot_address[k_snapshot_slots];
    uint8_t snapshot[k_snapshot_slots][k_snapshot_bytes];
    uint8_t reserved_tail[128];
};

// Kinds 0..3 have no writer in this build: only RAM reads (4) are recorded.
enum RecordKind : uint8_t { k_ram_write, k_scratch_write, k_mmio_write, k_mmio_read, k_ram_read };
// Indexed by RecordKind, so the order must follow the enum; kind 4 gives "ramr".
constexpr const char *k_kind_names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};

// pc and ra are 0 in RAM read records, since the watch hook is handed only the address and the
// value.
struct RecorderEntry {
    uint8_t kind;
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
};

FrameRecord *s_history;
uint64_t s_history_count;  // one past the newest frame recorded
uint32_t s_snapshot_address[k_snapshot_slots];  // a slot is active when its address is not 0

RecorderEntry *s_records;
// Entries below this index are valid. Arming sets it to 0 without clearing the array, so readers
// must not go past it.
uint32_t s_record_count;
// Counts the reads that matched the watch but found no room; they are not stored.
uint64_t s_record_overflow;
// Signed, so that -1 can mean off while 0 stays an ordinary frame number.
int64_t s_rec_frame = -1;  // the armed frame; -1: off
// The range is half open, and the initial 0 and 0 match no address.
uint32_t s_watch_lo, s_watch_hi;

// A kind without a name yields "?" instead of an index past the end of the table.
const char *kind_name(uint8_t kind) { return kind < std::size(k_kind_names) ? k_kind_names[kind] : "?"; }

// The oldest frame the history still holds.
uint64_t history_oldest(void) {
    // The comparison guards the unsigned subtraction: while the history is not yet full the oldest
    // frame is 0, and when the count is the depth plus 5 it is 5.
    return s_history_count > k_frame_history_depth ? s_history_count - k_frame_history_depth : 0;
}

// The record of `frame`, or null when the history does not hold it.
const FrameRecord *history_record(uint64_t frame) {
    if (!s_history || frame < history_oldest() || frame >= s_history_count) return nullptr;
    const FrameRecord &r = s_history[frame % k_frame_history_depth];
    // Being inside the window does not prove the slot was written for this frame. A slot that
    // still carries another frame's number is turned down, and callers see null as they do for a
    // frame out of range.
    return r.frame == (uint32_t)frame ? &r : nullptr;
}

// Every negative frame is stored as -1. Arming, and disarming too, drops what was captured before,
// so a dump has to be taken first.
void arm_recorder(int64_t frame) {
    s_rec_frame = frame < 0 ? -1 : frame;
    s_record_count = 0;
    s_record_overflow = 0;
}

// start and end, both required and at most 200 frames apart; false after answering the error.
bool frame_window(int id, const char *line, int *start, int *end) {
    *start = json_get_int(line, "start", -1);
    *end = json_get_int(line, "end", -1);
    if (*start < 0 || *end < 0) {
        debug_reply_error(id, "missing start/end");
        return false;
    }
    // From 0 to 199 is 200 frames and passes, from 0 to 200 is refused. An end before start gives
    // a negative difference, which passes and leads to an empty list.
    if ((int64_t)*end - *start >= k_range_max) {
        debug_reply_error(id, "max 200 frames per request");
        return false;
    }
    return true;
}

}  // namespace

bool frame_history_start(void) {
    // Buffers from an earlier call are kept, so calling again only resets the counters; with the
    // count at 0 no old record can be reached.
    if (!s_history) s_history = static_cast<FrameRecord *>(calloc(k_frame_history_depth, sizeof(FrameRecord)));
    if (!s_records) s_records = static_cast<RecorderEntry *>(calloc(k_frame_recorder_records, sizeof(RecorderEntry)));
    s_history_count = 0;
    memset(s_snapshot_address, 0, sizeof s_snapshot_address);
    // Base 0 lets strtoll take decimal, 0x hex and octal with a leading 0. Text that is no number
    // gives 0 and so arms frame 0, while a negative number leaves the recorder off.
    if (const char *frame = getenv("PSX_RECORD_FRAME"); frame && frame[0]) arm_recorder(strtoll(frame, nullptr, 0));
    // "lo,hi": the watch is on only when lo < hi.
    const char *watch = getenv("PSX_READ_WATCH");
    // The flag only switches the watch on; records are still kept for the armed frame alone.
    if (watch && debug_parse_bounds(watch, ",", &s_watch_lo, &s_watch_hi)) g_ram_read_watch_active = 1;
    // False when either allocation failed. The users of each buffer test their own pointer, so the
    // half that succeeded stays usable.
    return s_history && s_records;
}

void debug_server_record_frame(void) {
    // Returns before either counter is touched, so s_frame_count does not advance on this path.
    if (!s_history || !debug_cpu_ptr) return;
    // Taken once at the start, because the last statement moves both counters to one past this
    // frame.
    const uint64_t frame = s_frame_count;
    const CPUState &cpu = *debug_cpu_ptr;
    FrameRecord &r = s_history[frame % k_frame_history_depth];
    // The slot still holds the frame from one history depth ago. Without the clearing, fields not
    // set below and the bytes of inactive snapshot slots would show that older frame's data.
    memset(&r, 0, sizeof r);
    r.frame = (uint32_t)frame;
    // Must be set after the clearing: the 0 left by memset is what handle_first_failure takes for
    // a failed check.
    r.verify_pass = -1;
    memcpy(r.gpr, cpu.gpr, sizeof r.gpr);
    r.hi = cpu.hi;
    r.lo = cpu.lo;
    r.sr = cpu.cop0[PSX_COP0_SR];
    r.cause = cpu.cop0[PSX_COP0_CAUSE];
    r.epc = cpu.cop0[PSX_COP0_EPC];
    r.i_stat = i_stat;
    r.i_mask = i_mask;
    // Zeroed first, so that the copies below never read an undefined field.
    GpuDisplayInfo display{};
    gpu_get_display_info(&display);
    r.display_x = (uint16_t)display.display_x;
    r.display_y = (uint16_t)display.display_y;
    r.display_w = (uint16_t)display.width;
    r.display_h = (uint16_t)display.height;
    r.display_disabled = display.disabled ? 1 : 0;
    r.pad_buttons = (uint16_t)sio_get_pad_buttons();
    r.sio_stat = sio_peek_stat();
    r.sio_ctrl = sio_peek_ctrl();
    r.total_dispatches = frame;  // no dispatch counting in this build
    snprintf(r.last_func, sizeof r.last_func, "(no tracking)");
    for (int slot = 0; slot < k_snapshot_slots; ++slot) {
        r.snapshot_address[slot] = s_snapshot_address[slot];
        // An inactive slot keeps address 0 and its zeroed bytes.
        if (!s_snapshot_address[slot]) continue;
        // Copies address to address + 127 as the memory stands now, at the moment the frame is
        // recorded.
        for (uint32_t i = 0; i < k_snapshot_bytes; ++i)
            r.snapshot[slot][i] = (uint8_t)psx_read_byte(s_snapshot_address[slot] + i);
    }
    // The display ring and the fingerprint ring, the other two stores of this writer, are not kept yet.
    s_history_count = s_frame_count = frame + 1;
}

void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value) {
    // The sign test has to come before the cast, as -1 cast to unsigned would be the largest frame
    // number. The armed number is the one debug_server_record_frame will file this frame under.
    if (address < s_watch_lo || address >= s_watch_hi || s_rec_frame < 0 || (uint64_t)s_rec_frame != s_frame_count)
        return;
    // When the buffer is full the earliest reads of the frame are kept and later ones are merely
    // counted.
    if (!s_records || s_record_count >= k_frame_recorder_records) {
        ++s_record_overflow;
        return;
    }
    s_records[s_record_count++] = RecorderEntry{k_ram_read, address, value, 0, 0, psx_get_cycle_count()};
}

void handle_frame(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, (unsigned long long)s_frame_count);
}

void handle_record_frame(int id, const char *line) {
    // A request without a frame passes -1 and so switches the recorder off; the reply then shows
    // armed_frame as -1.
    arm_recorder(json_get_int(line, "frame", -1));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id, (long long)s_rec_frame,
                          (unsigned long long)s_frame_count);
}

// Records from `offset` on, at most `count`; with a kind of 0 or more only records of that kind.
void handle_record_frame_dump(int id, const char *line) {
    // The reply repeats the offset as given, even when it is negative and the listing starts at 0.
    const int offset = json_get_int(line, "offset", 0);
    const int count = std::clamp(json_get_int(line, "count", 1500), 1, 4000);
    const int kind = json_get_int(line, "kind", -1);
    DebugJson *reply = debug_server_reply();
    // total counts the records of all kinds, also when kind narrows the listing.
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%llu,\"offset\":%d,\"entries\":[",
                   id, (long long)s_rec_frame, s_record_count, (unsigned long long)s_record_overflow, offset);
    int listed = 0;
    // The offset is an index into the raw buffer, applied before the kind filter. A client pages
    // by asking for the last i it received plus 1; adding the number of entries instead would
    // repeat records whenever some were filtered out.
    for (uint32_t i = offset > 0 ? (uint32_t)offset : 0; i < s_record_count && listed < count; ++i) {
        const RecorderEntry &e = s_records[i];
        if (kind >= 0 && e.kind != kind) continue;
        debug_json_fmt(reply,
                       "%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
                       "\"cyc\":%llu}",
                       debug_comma((uint64_t)listed), i, kind_name(e.kind), e.addr, e.val, e.pc, e.ra,
                       (unsigned long long)e.cyc);
        ++listed;
    }
    debug_json_raw(reply, "]}", 2);
}

// Register-read records only: the first `offset` of them skipped.
void handle_record_reads_dump(int id, const char *line) {
    const int offset = json_get_int(line, "offset", 0);
    const int count = std::clamp(json_get_int(line, "count", 1500), 1, 4000);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
                   (long long)s_rec_frame, s_record_count, offset);
    int seen = 0, listed = 0;
    for (uint32_t i = 0; i < s_record_count && listed < count; ++i) {
        const RecorderEntry &e = s_records[i];
        // seen advances only for register reads, because the kind test comes first and
        // short-circuits. With offset 2 the first two such records are skipped and the third, met
        // with seen at 2, is listed.
        if (e.kind != k_mmio_read || seen++ < offset) continue;
        debug_json_fmt(reply, "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                       debug_comma((uint64_t)listed), i, e.addr, e.val, e.pc);
        ++listed;
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_history(int id, const char *) {
    // newest is 0 both for an empty history and when frame 0 is the newest, so count is needed to
    // tell them apart.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                          (unsigned long long)s_history_count, (unsigned long long)history_oldest(),
                          (unsigned long long)(s_history_count ? s_history_count - 1 : 0));
}

void handle_get_frame(int id, const char *line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_reply_error(id, "missing frame");
    // history_record would return null here too; the separate test lets the client tell a frame
    // outside the window from a slot that holds some other frame.
    if ((uint64_t)frame < history_oldest() || (uint64_t)frame >= s_history_count)
        return debug_reply_error(id, "frame not in buffer");
    const FrameRecord *r = history_record((uint64_t)frame);
    if (!r) return debug_reply_error(id, "frame record mismatch");
    DebugJson *reply = debug_server_reply();
    // The format stops after the last_func key, because the string and the register array are
    // appended by their own writers and the brace is closed last.
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%08X\","
                   "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\","
                   "\"display\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"disabled\":%u},\"pad_buttons\":\"0x%04X\","
                   "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                   "\"last_func\":",
                   id, r->frame, r->verify_pass, r->diff_count, r->sr, r->cause, r->epc, r->i_stat, r->i_mask,
                   r->display_x, r->display_y, r->display_w, r->display_h, r->display_disabled, r->pad_buttons,
                   r->sio_stat, r->sio_ctrl, r->dispatch_count, (unsigned long long)r->total_dispatches);
    // One byte longer than the field and zeroed, so the copy is terminated even if all 32
    // characters are used.
    char last_func[sizeof r->last_func + 1] = {};
    memcpy(last_func, r->last_func, sizeof r->last_func);
    debug_json_str(reply, last_func);
    debug_json_raw(reply, ",\"gpr\":", 7);
    debug_json_words(reply, r->gpr, 32);
    debug_json_raw(reply, "}", 1);
}

namespace {

// One entry of a frame list: the frame's record, or null when the history does not hold it.
using FrameEntry = void (*)(DebugJson *reply, int frame, const FrameRecord *record);

// Lists the frames from start to end (none when end < start) under `key`.
void list_frames(int id, const char *line, const char *key, FrameEntry entry) {
    int start, end;
    // frame_window has already sent the error, so nothing more may be written.
    if (!frame_window(id, line, &start, &end)) return;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"%s\":[", id, key);
    for (int frame = start; frame <= end; ++frame) {
        // The separator is written here, which leaves an entry function to write just its own
        // value.
        if (frame > start) debug_json_raw(reply, ",", 1);
        // A frame that is not held is passed on as null, not skipped, so the list has exactly one
        // element per frame asked for.
        entry(reply, frame, history_record((uint64_t)frame));
    }
    debug_json_raw(reply, "]}", 2);
}

void range_entry(DebugJson *reply, int frame, const FrameRecord *r) {
    if (!r) return debug_json_fmt(reply, "{\"frame\":%d,\"available\":false}", frame);
    debug_json_fmt(reply, "{\"frame\":%d,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"pad\":\"0x%04X\"}", frame,
                   r->verify_pass, r->sr, r->i_stat, r->pad_buttons);
}

void timeseries_entry(DebugJson *reply, int frame, const FrameRecord *r) {
    // The null holds the place: in a list starting at 100, index 3 is frame 103 whether or not
    // earlier frames were held.
    if (!r) return debug_json_raw(reply, "null", 4);
    debug_json_fmt(reply, "{\"f\":%d,\"v\":%d,\"sr\":%u,\"ist\":%u,\"imk\":%u,\"pad\":%u,\"dc\":%d}", frame,
                   r->verify_pass, r->sr, r->i_stat, r->i_mask, r->pad_buttons, r->diff_count);
}

}  // namespace

void handle_frame_range(int id, const char *line) { list_frames(id, line, "frames", range_entry); }
void handle_frame_timeseries(int id, const char *line) { list_frames(id, line, "ts", timeseries_entry); }

void handle_first_failure(int id, const char *) {
    // Walks from the oldest frame up, so the answer is the earliest failure still held, not the
    // earliest that ever happened. Only 0 counts as failed; -1 is passed over.
    for (uint64_t frame = history_oldest(); frame < s_history_count; ++frame)
        if (const FrameRecord *r = history_record(frame); r && r->verify_pass == 0)
            return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id, r->frame,
                                         r->diff_count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}", id);
}

void handle_get_snapshots(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"snapshots\":[", id);
    for (int slot = 0; slot < k_snapshot_slots; ++slot)
        debug_json_fmt(reply, "%s{\"slot\":%d,\"addr\":\"0x%08X\",\"active\":%d}", debug_comma((uint64_t)slot), slot,
                       s_snapshot_address[slot], s_snapshot_address[slot] ? 1 : 0);
    debug_json_raw(reply, "]}", 2);
}

void handle_set_snapshot(int id, const char *line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= k_snapshot_slots) return debug_reply_error(id, "invalid slot (0-3)");
    // Stays 0 when the request gives no address, and storing 0 switches the slot off.
    uint32_t address = 0;
    debug_get_hex(line, "addr", &address);
    // Takes effect with the next recorded frame; records already in the history keep the address
    // they were taken with.
    s_snapshot_address[slot] = address;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot, address);
}

// This and the three handlers after it change no state; the error text tells the client which
// query to use instead.
void handle_pause(int id, const char *) {
    debug_reply_error(id, "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) "
                          "instead of synthesizing a snapshot");
}

void handle_step(int id, const char *) {
    debug_reply_error(id, "step is removed; query a ring buffer over the window of interest instead of advancing N "
                          "frames synchronously");
}

void handle_continue(int id, const char *) {
    debug_reply_error(id, "continue is removed (pause is removed; nothing to resume)");
}

void handle_run_to_frame(int id, const char *) {
    debug_reply_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring "
                          "buffer instead");
}
