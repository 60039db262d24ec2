// CD-ROM state section, disc roster and diagnostics: the trace ring, command and sector histories,
// sector timing records, read bursts, the register snapshot and the last-sector copy.
#include "disc/cdrom_internal.h"

#include "core/interrupts.h"
#include "debug/debug_server.h"
#include "host/host_frame.h"
#include "state/psx_netplay.h"
#include "state/savestate.h"
#include "state/snapshot_section.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace cdrom {

namespace {

// Keeps the drive's diagnostics and turns its state into bytes and back. The record functions fill
// fixed rings, indexed by a running number modulo the ring size, and the debug getters read them
// out. Of the two state sections, the main one holds the current slot and remaining delays, the
// stream one the whole slot ring and the due times. The main section must be applied first,
// because it resets the ring, lid and due times that the stream section restores. The disc roster
// lists the images that can be mounted in turn.
static_assert(offsetof(State, mode_reg) == offsetof(State, index_reg) + 5 &&
              offsetof(State, stat_reg) == offsetof(State, index_reg) + 1 &&
              offsetof(State, request_reg) == offsetof(State, index_reg) + 2 &&
              offsetof(State, irq_enable) == offsetof(State, index_reg) + 3 &&
              offsetof(State, irq_flag) == offsetof(State, index_reg) + 4);
// cdrom_debug_get_trace picks fields out of raw byte groups by position: the command at byte 0 of
// pending and the active word at byte 4, the read command at byte 4 of reading. Moving a field in
// these structs would make it report the wrong ones, so the layout is pinned here.
static_assert(offsetof(Pending, cmd) == 0 && offsetof(Pending, active) == 4);
static_assert(offsetof(State, response_read) == offsetof(State, response_count) + 4);
static_assert(offsetof(Slot, position) == offsetof(Slot, length) + 4);
static_assert(offsetof(State, read_cmd) == offsetof(State, reading) + 4);

// Decoded copy handed out by cdrom_debug_get_trace; each call that asks for it overwrites the
// previous contents.
CdromTraceEntry s_trace_view[k_cdrom_trace_entries];
CdromCommandRecord s_command_history[k_cdrom_command_history_entries];
// Counts every record since the last clear, not those still held. The next record goes to this
// number modulo the ring size.
uint64_t s_command_history_seq;
CdromSectorRecord s_sector_history[k_cdrom_sector_history_entries];
uint64_t s_sector_history_seq;
CdromTimingRecord s_cd_timing[k_cdrom_timing_entries];
uint64_t s_cd_timing_total;
// Start of the statistics window. A reset moves these marks and leaves the timing ring itself
// alone.
uint64_t s_cd_timing_stream_starts, s_cd_timing_reset_seq, s_cd_timing_reset_cycle;
uint64_t s_probe_count[5], s_probe_cycles[5]; // read start, pause, seek, motor, stop
CdromReadBurst s_bursts[k_cdrom_burst_entries];
uint32_t s_burst_count;

// Eight paths of at most 1023 characters plus the terminator. Disc numbers start at 1, so disc n
// is row n - 1.
char s_disc_roster[8][1024];
int32_t s_disc_roster_count;
// 0 means that no roster disc is selected.
int32_t s_disc_selected;

// The steady clock does not jump when the wall clock is set, so burst durations stay meaningful.
uint64_t monotonic_ms()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

// Bounded little-endian writer and reader of the state section; a null buffer only counts.
struct Writer {
    uint8_t *out;
    uint32_t at = 0;
    // There is no limit check here: a real buffer must hold as many bytes as a counting pass with
    // a null buffer reports. The position advances in both cases, which is what makes the counting
    // pass exact.
    void bytes(const void *p, uint32_t n)
    {
        if (out)
            std::memcpy(out + at, p, n);
        at += n;
    }
    void u8(uint8_t v) { bytes(&v, 1); }
    void u32(uint32_t v)
    {
        // Splitting by shifts fixes the byte order whatever the host: 0x01020304 is written as 04
        // 03 02 01.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v)
    {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
};

struct Reader {
    const uint8_t *in;
    uint32_t length;
    uint32_t at = 0;
    bool ok = true;
    // A read past the end fails for good: this and every later read yields zeros and leaves the
    // position alone. Callers can therefore parse straight through and test ok once at the end.
    void bytes(void *p, uint32_t n)
    {
        // at never exceeds length, so the subtraction cannot wrap; at + n could.
        if (!ok || n > length - at) {
            ok = false;
            std::memset(p, 0, n);
            return;
        }
        std::memcpy(p, in + at, n);
        at += n;
    }
    uint8_t u8()
    {
        uint8_t v = 0;
        bytes(&v, 1);
        return v;
    }
    uint32_t u32()
    {
        uint8_t b[4];
        bytes(b, 4);
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64()
    {
        // The low word needs its own statement, since the two operands of | may be evaluated in
        // either order and the halves could be swapped.
        const uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
};

// The order and width of these writes are the format. parse_section reads the same sequence, so a
// field added, moved or resized here must change there in the same way. Each field has a fixed
// width, so the size does not depend on the drive's state.
void write_section(Writer &w)
{
    const State &s = g_cd;
    // Only the slot being read is kept; a load puts it into slot 0 and empties the others.
    const Slot &slot = s.ring[s.ring_read];
    w.u8(s.index_reg);
    w.u8(s.stat_reg);
    w.u8(s.request_reg);
    w.u8(s.irq_enable);
    w.u8(s.irq_flag);
    w.u32(s.intc_request_latched);
    w.u32(s.irq_generation);
    w.u32(s.intc_latched_generation);
    // Written as cycles still to go, so that a load can count them from its own clock.
    w.u32(irq_present_delay());
    w.bytes(s.param_fifo, 16);
    w.i32(s.param_count);
    w.bytes(s.response_fifo, 16);
    w.i32(s.response_read);
    w.i32(s.response_count);
    w.bytes(slot.data, k_slot_bytes);
    w.i32(slot.position);
    // The reader skips this word and relies on position and length, but it still takes up its four
    // bytes.
    w.u32(slot_has_data(slot) ? 1 : 0);
    w.i32(slot.length);
    w.bytes(s.last_sector_buffer, k_slot_bytes);
    w.i32(s.last_sector_lba);
    w.i32(s.last_sector_size);
    // Sixteen zero bytes that the reader steps over; dropping them would shift every field after
    // them.
    const uint8_t reserved[16] = {};
    w.bytes(reserved, 16);
    w.u32(s.last_sector_frame);
    w.u8(s.last_sector_mode);
    w.u8(s.last_sector_have_raw);
    w.u8(s.last_sector_raw_mode);
    w.u8(s.last_sector_xa_file);
    w.u8(s.last_sector_xa_channel);
    w.u8(s.last_sector_xa_submode);
    w.u8(s.last_sector_xa_coding);
    w.u8(s.seek_min);
    w.u8(s.seek_sec);
    w.u8(s.seek_sect);
    w.i32(s.setloc_lba);
    w.i32(s.setloc_seek_far);
    w.i32(s.reading);
    w.i32(s.read_min);
    w.i32(s.read_sec);
    w.i32(s.read_sect);
    w.u8(s.mode_reg);
    w.u8(s.read_cmd);
    w.i32(s.read_delay);
    w.u8(s.filter_file);
    w.u8(s.filter_channel);
    w.u8(s.cd_muted);
    w.i32(s.cdda_playing);
    w.i32(s.cdda_track);
    w.i32(s.cdda_lba);
    w.i32(s.cdda_delay);
    w.i32(s.cdda_data_end_pending);
    w.i32(s.xa_data_end_pending);
    w.u64(s.cdda_sectors_played);
    w.i32(s.xa_hist_l[0]);
    w.i32(s.xa_hist_l[1]);
    w.i32(s.xa_hist_r[0]);
    w.i32(s.xa_hist_r[1]);
    w.u8(s.xa_stream_file);
    w.u8(s.xa_stream_channel);
    w.u8(s.xa_stream_coding);
    w.i32(s.xa_stream_active);
    // The speed settings are globals outside State, so they are saved and restored separately.
    w.i32(g_disc_speed_divisor);
    w.i32(g_game_divisor);
    w.i32(g_instant_max_per_frame);
    w.u8(s.pending.cmd);
    w.u32(s.pending.active);
    w.u32(second_response_delay());
    w.u32(s.pending.armed);
    w.u8(s.queued.cmd);
    w.bytes(s.queued.params, 16);
    w.u32(s.queued.param_count);
    w.u32(s.queued.busy);
    w.u8(s.pending_dataready);
    w.u8(s.pending_dataready_stat);
}

// Hands out the live ring rather than a copy, so later records show through the pointer. The
// returned total tells the order: the newest record is at (seq - 1) % N, and at most the last N
// are present.
template <size_t N, typename T> uint64_t copy_ring(const T (&ring)[N], uint64_t seq, const T **out)
{
    if (out)
        *out = ring;
    return seq;
}

void append_hex(std::string &out, const uint8_t *bytes, int count)
{
    // Room for a comma, two digits and the terminator, the longest piece written per byte.
    char hex[4];
    for (int i = 0; i < count && i < 16; ++i) {
        std::snprintf(hex, sizeof hex, "%s%02x", i ? "," : "", bytes[i]);
        out += hex;
    }
}

} // namespace

uint64_t frame_now() { return s_frame_count; }

// Unset, empty, or starting with the digit 0 means off, so "01" is off while "no" is on.
bool env_switch(const char *name)
{
    const char *v = std::getenv(name);
    return v && v[0] && v[0] != '0';
}

// Returns 0 both when nothing is scheduled and when the time has passed. The cap of 0x7FFFFFFF
// keeps the value positive when the state section reads it back as a signed number.
uint32_t irq_present_delay()
{
    const uint64_t t = now();
    if (!g_cd.irq_present_due || g_cd.irq_present_due <= t)
        return 0;
    return uint32_t(std::min<uint64_t>(g_cd.irq_present_due - t, 0x7FFFFFFF));
}

namespace {

// Cycles from t until a second response due at due, 0 when none is pending or it is due.
uint32_t delay_until(uint32_t active, uint64_t due, uint64_t t)
{
    if (!active || !due || due <= t)
        return 0;
    return uint32_t(std::min<uint64_t>(due - t, 0x7FFFFFFF));
}

} // namespace

TraceRaw g_trace[k_cdrom_trace_entries];
uint64_t g_trace_seq;

uint32_t second_response_delay() { return delay_until(g_cd.pending.active, g_cd.pending.due, now()); }

// params must hold count bytes, of which at most 16 are kept. The drive's registers, read position
// and response bytes are taken at the moment of the call.
void record_command(uint8_t kind, uint8_t cmd, const uint8_t *params, int count)
{
    const State &s = g_cd;
    CdromCommandRecord &r = s_command_history[s_command_history_seq % k_cdrom_command_history_entries];
    // Clears what an older record left in this place, so parameter and response bytes beyond the
    // counts read as zero.
    std::memset(&r, 0, sizeof r);
    r.seq = s_command_history_seq++;
    r.cycle = now();
    r.frame = uint32_t(s_frame_count);
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.command = cmd;
    r.param_count = uint8_t(std::clamp(count, 0, 16));
    std::memcpy(r.params, params, r.param_count);
    r.stat_reg = s.stat_reg;
    r.request_reg = s.request_reg;
    r.irq_enable = s.irq_enable;
    r.irq_flag = s.irq_flag;
    r.mode_reg = s.mode_reg;
    r.seek_min = s.seek_min;
    r.seek_sec = s.seek_sec;
    r.seek_sect = s.seek_sect;
    r.read_min = uint8_t(s.read_min);
    r.read_sec = uint8_t(s.read_sec);
    r.read_sect = uint8_t(s.read_sect);
    r.read_cmd = s.read_cmd;
    r.reading = s.reading ? 1 : 0;
    r.pending_cmd = s.pending.cmd;
    r.pending_active = s.pending.active ? 1 : 0;
    r.queued_cmd = s.queued.cmd;
    r.queued_busy = s.queued.busy ? 1 : 0;
    r.response_count = uint8_t(std::clamp(s.response_count, 0, 16));
    std::memcpy(r.response, s.response_fifo, r.response_count);
}

// sub holds file, channel, submode and coding in that order.
void record_sector(int32_t lba, uint32_t size, bool have_raw, uint8_t header_mode, const uint8_t sub[4], bool delivered,
                   bool xa_decoded, bool routed_audio, const uint8_t *bytes)
{
    CdromSectorRecord &r = s_sector_history[s_sector_history_seq % k_cdrom_sector_history_entries];
    r.seq = s_sector_history_seq++;
    r.lba = lba;
    r.size = size;
    r.frame = uint32_t(s_frame_count);
    r.mode = g_cd.mode_reg;
    r.have_raw = have_raw ? 1 : 0;
    r.header_mode = header_mode;
    r.file = sub[0];
    r.channel = sub[1];
    r.submode = sub[2];
    r.coding = sub[3];
    r.delivered = delivered ? 1 : 0;
    r.xa_decoded = xa_decoded ? 1 : 0;
    r.routed_audio = routed_audio ? 1 : 0;
    r.bytes_kept = 128;
    // Copies 128 bytes whatever size says, so bytes must point to at least that many.
    std::memcpy(r.bytes, bytes, 128);
}

// Opens a timing record for a sector and returns its number. The caller hands that number to
// timing_flag as the later stages of the same sector happen.
int64_t timing_begin(uint64_t due, int32_t lba)
{
    CdromTimingRecord &r = s_cd_timing[s_cd_timing_total % k_cdrom_timing_entries];
    std::memset(&r, 0, sizeof r);
    r.seq = s_cd_timing_total;
    r.due_cycle = due;
    r.actual_cycle = now();
    r.frame = uint32_t(s_frame_count);
    r.lba = lba;
    return int64_t(s_cd_timing_total++);
}

// Adds flags and, where a pointer is given, a time to an earlier record. A number that is
// negative, not issued yet or already overwritten is ignored, so a late caller cannot mark another
// sector's record.
void timing_flag(int64_t seq, uint8_t flags, uint64_t *raised, uint64_t *shown)
{
    // With total T and ring size N, number T - N is the oldest still held; T - N - 1 has been
    // overwritten.
    if (seq < 0 || uint64_t(seq) >= s_cd_timing_total || s_cd_timing_total - uint64_t(seq) > k_cdrom_timing_entries)
        return;
    CdromTimingRecord &r = s_cd_timing[uint64_t(seq) % k_cdrom_timing_entries];
    if (r.seq != uint64_t(seq))
        return;
    r.flags |= flags;
    if (raised)
        r.raised_cycle = *raised;
    if (shown)
        r.shown_cycle = *shown;
}

// kind indexes the five probe slots directly and must be 0 to 4. Kind 0, a read start, also counts
// as a stream start. Negative cycles add nothing to the sum but still count as an event.
void note_probe(int kind, int32_t cycles)
{
    if (kind == 0)
        s_cd_timing_stream_starts++;
    s_probe_count[kind]++;
    s_probe_cycles[kind] += uint64_t(std::max(cycles, 0));
}

void burst_note_delivered()
{
    const uint32_t frame = uint32_t(s_frame_count);
    CdromReadBurst *b = s_burst_count ? &s_bursts[(s_burst_count - 1) % k_cdrom_burst_entries] : nullptr;
    // A gap of more than 30 frames starts a new burst. After a last sector in frame 100, one in
    // frame 130 still joins and one in 131 does not. The 64-bit sum cannot wrap near the top of
    // the frame counter.
    if (!b || uint64_t(b->last_frame) + 30 < frame) {
        b = &s_bursts[s_burst_count % k_cdrom_burst_entries];
        s_burst_count++;
        *b = CdromReadBurst{};
        b->first_frame = frame;
        b->first_ms = monotonic_ms();
    }
    b->sectors++;
    b->last_frame = frame;
    b->last_ms = monotonic_ms();
    // Rate and divisor are overwritten with each sector, so a burst shows the values in force at
    // its last one.
    b->rate = burst_rate();
    b->divisor = burst_divisor();
}

// Clears the trace, command and sector rings. Timing records and bursts are kept.
void clear_diagnostic_rings()
{
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
}

void cd_bisect_cmd_log(const char *tag, uint8_t cmd, const uint8_t *params, int count)
{
    // Tested before the strings are built, so an ordinary run does not pay for the formatting.
    if (!psx_netplay_cd_bisect_active())
        return;
    const State &s = g_cd;
    std::string p, r;
    append_hex(p, params, params ? count : 0);
    append_hex(r, s.response_fifo, s.response_count);
    std::fprintf(stderr,
                 "korvalith: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, uint32_t(s_frame_count), static_cast<unsigned long long>(now()), interrupts_get_cycles_since_vblank(),
                 cmd, count, p.c_str(), s.stat_reg, s.response_count, r.c_str(), s.irq_flag, s.mode_reg, s.reading,
                 int(s.pending.active), int(s.pending.armed), s.pending.cmd, s.seek_min, s.seek_sec, s.seek_sect,
                 s.setloc_lba, s.read_min, s.read_sec, s.read_sect, s.iso ? iso_cdda_track_count(s.iso) : 0,
                 s.iso ? int(iso_cdda_sector_count(s.iso)) : 0, 0);
}

} // namespace cdrom

using namespace cdrom;

namespace cdrom {
namespace {

// The read stream as it stands: every sector slot with the ring's positions, and the timed things the main
// section keeps only as delays that are still ahead (or not at all). Times are kept as signed distances
// from now, so a due time already passed comes back as passed.
constexpr uint32_t k_stream_magic = 0x4D525453; // "STRM"

// The flag keeps "nothing scheduled" apart from "due right now", whose distance is also 0. The
// subtraction wraps for a time already passed: due 900 at clock 1000 stores -100 modulo 2^64, and
// a load at clock 5000 gets 4900 back, still 100 cycles late.
void put_due(Writer &w, uint64_t due)
{
    w.u32(due ? 1 : 0);
    w.u64(due ? due - now() : 0);
}

uint64_t get_due(Reader &r)
{
    const bool set = r.u32() != 0;
    // Read even when the flag is clear, so that the reader stays in step with put_due.
    const uint64_t delta = r.u64();
    return set ? now() + delta : 0;
}

// Adds what write_section leaves out, such as the other slots, the exact lid timing and the
// position in a warm route. The registered routes themselves are not saved, only the index of the
// active one.
void write_stream(Writer &w)
{
    const State &s = g_cd;
    w.u32(k_stream_magic);
    for (const Slot &slot : s.ring) {
        w.bytes(slot.data, k_slot_bytes);
        w.i32(slot.length);
        w.i32(slot.position);
    }
    w.i32(s.ring_write);
    w.i32(s.ring_read);
    w.i32(s.pending_dataready_slot);
    put_due(w, s.pending_present_due);
    put_due(w, s.irq_present_due);
    put_due(w, s.pending.due);
    put_due(w, s.next_due_cycle);
    put_due(w, s.lid.close_due);
    w.u8(s.lid.open);
    w.u8(s.lid.shell_latch);
    w.i32(s.lid_irq_pending);
    w.i32(s.setloc_pending);
    w.bytes(s.cd_pending_vol, 4);
    w.bytes(s.cd_decode_vol, 4);
    w.i32(s.accel_block_accum);
    w.i32(s.warm_route_armed);
    w.i32(s.warm_route_armed_lba);
    w.i32(s.warm_route_active);
    w.i32(s.warm_route_active_index);
    w.i32(s.warm_route_next);
    w.i32(s.warm_route_last_lba);
}

// Parses into s; false when the payload is not a stream section of this layout.
bool read_stream(Reader &r, State &s)
{
    // Tells a foreign payload of the right length from a stream section before its fields are
    // used.
    if (r.u32() != k_stream_magic)
        return false;
    for (Slot &slot : s.ring) {
        r.bytes(slot.data, k_slot_bytes);
        slot.length = r.i32();
        slot.position = r.i32();
        // Keeps 0 <= position <= length <= k_slot_bytes, so unread data always lies inside the
        // slot.
        if (slot.length < 0 || slot.length > int32_t(k_slot_bytes) || slot.position < 0 || slot.position > slot.length)
            return false;
    }
    s.ring_write = r.i32();
    s.ring_read = r.i32();
    s.pending_dataready_slot = r.i32();
    // All three are used as indices into the ring, so a value out of range rejects the section
    // instead of being clamped.
    if (s.ring_write < 0 || s.ring_write >= k_slots || s.ring_read < 0 || s.ring_read >= k_slots ||
        s.pending_dataready_slot < 0 || s.pending_dataready_slot >= k_slots)
        return false;
    // Must follow the order of the put_due calls in write_stream; the five values have the same
    // shape, so a swap would go unnoticed.
    s.pending_present_due = get_due(r);
    s.irq_present_due = get_due(r);
    s.pending.due = get_due(r);
    s.next_due_cycle = get_due(r);
    s.lid.close_due = get_due(r);
    s.lid.open = r.u8();
    s.lid.shell_latch = r.u8();
    s.lid_irq_pending = r.i32();
    s.setloc_pending = r.i32();
    r.bytes(s.cd_pending_vol, 4);
    r.bytes(s.cd_decode_vol, 4);
    s.accel_block_accum = r.i32();
    s.warm_route_armed = r.i32();
    s.warm_route_armed_lba = r.i32();
    s.warm_route_active = r.i32();
    // The route table has 16 places and -1 means none. route_index_valid still checks the index
    // against the routes registered at present.
    s.warm_route_active_index = std::clamp(r.i32(), -1, 15);
    s.warm_route_next = r.i32();
    s.warm_route_last_lba = r.i32();
    // Nothing may be missing and nothing left over.
    return r.ok && r.at == r.length;
}

// Runs the writer without a buffer, so the size follows any change to write_stream by itself.
uint32_t stream_size(void)
{
    Writer w{nullptr};
    write_stream(w);
    return w.at;
}

void stream_write(void *buffer)
{
    if (!buffer)
        return;
    Writer w{static_cast<uint8_t *>(buffer)};
    write_stream(w);
}

// The exact length is required before anything is parsed. The scratch copy is static, so two calls
// must not overlap.
int stream_validate(const void *buffer, uint32_t length)
{
    if (!buffer || length != stream_size())
        return 0;
    static State scratch;  // large: parsed into a copy that is thrown away
    scratch = g_cd;
    Reader r{static_cast<const uint8_t *>(buffer), length};
    return read_stream(r, scratch) ? 1 : 0;
}

// Parses twice. read_stream fills its target as it goes and can stop halfway, so it touches g_cd
// only after a full trial run has passed.
int stream_read(const void *buffer, uint32_t length)
{
    if (!stream_validate(buffer, length))
        return 0;
    Reader r{static_cast<const uint8_t *>(buffer), length};
    read_stream(r, g_cd);
    return 1;
}

} // namespace
} // namespace cdrom

const SnapshotSectionApi g_cdrom_stream_section = {cdrom::stream_size, cdrom::stream_write, cdrom::stream_read,
                                                   cdrom::stream_validate};

// A counting pass over write_section. It gives the buffer size the writer needs and the one length
// parse_section accepts.
uint32_t cdrom_snapshot_bytes(void)
{
    Writer w{nullptr};
    write_section(w);
    return w.at;
}

void cdrom_snapshot_write(uint8_t *buffer)
{
    if (!buffer)
        return;
    Writer w{buffer};
    write_section(w);
}

namespace {

// A section taken apart into a copy of the drive; nothing of it is applied until the whole of it has passed.
struct Section {
    State s;
    Slot saved;
    // Kept apart from s: the delays still have to be added to the clock, and the other three
    // belong to globals.
    int32_t present_delay, second_delay, divisor, game_divisor, instant;
};

// Reads the fields in the order of write_section. Counts are clamped, while a wrong length or an
// impossible read position fails the whole section.
bool parse_section(const uint8_t *buffer, uint32_t length, Section &out)
{
    if (!buffer || length != cdrom_snapshot_bytes())
        return false;
    // Starts from the live drive, so whatever the section does not carry keeps its present value,
    // such as the mounted disc image, the registered warm routes and the counters.
    out.s = g_cd;
    out.saved = Slot{};
    State &s = out.s;
    Slot &saved = out.saved;
    Reader r{buffer, length};
    s.index_reg = r.u8();
    s.stat_reg = r.u8();
    s.request_reg = r.u8();
    s.irq_enable = r.u8();
    s.irq_flag = r.u8();
    s.intc_request_latched = r.u32();
    s.irq_generation = r.u32();
    s.intc_latched_generation = r.u32();
    out.present_delay = r.i32();
    r.bytes(s.param_fifo, 16);
    // The FIFOs hold 16 bytes, and the counts are clamped to that so they cannot point past the
    // end.
    s.param_count = std::clamp(r.i32(), 0, 16);
    r.bytes(s.response_fifo, 16);
    s.response_read = std::clamp(r.i32(), 0, 16);
    s.response_count = std::clamp(r.i32(), 0, 16);
    r.bytes(saved.data, k_slot_bytes);
    saved.position = r.i32();
    (void)r.u32(); // has-data flag: follows from position and length
    saved.length = r.i32();
    r.bytes(s.last_sector_buffer, k_slot_bytes);
    s.last_sector_lba = r.i32();
    s.last_sector_size = std::clamp(r.i32(), 0, int32_t(k_slot_bytes));
    uint8_t reserved[16];
    r.bytes(reserved, 16);
    s.last_sector_frame = r.u32();
    s.last_sector_mode = r.u8();
    s.last_sector_have_raw = r.u8();
    s.last_sector_raw_mode = r.u8();
    s.last_sector_xa_file = r.u8();
    s.last_sector_xa_channel = r.u8();
    s.last_sector_xa_submode = r.u8();
    s.last_sector_xa_coding = r.u8();
    s.seek_min = r.u8();
    s.seek_sec = r.u8();
    s.seek_sect = r.u8();
    s.setloc_lba = r.i32();
    s.setloc_seek_far = r.i32();
    s.reading = r.i32();
    s.read_min = r.i32();
    s.read_sec = r.i32();
    s.read_sect = r.i32();
    s.mode_reg = r.u8();
    s.read_cmd = r.u8();
    s.read_delay = r.i32();
    s.filter_file = r.u8();
    s.filter_channel = r.u8();
    s.cd_muted = r.u8();
    s.cdda_playing = r.i32();
    s.cdda_track = r.i32();
    s.cdda_lba = r.i32();
    s.cdda_delay = r.i32();
    s.cdda_data_end_pending = r.i32();
    s.xa_data_end_pending = r.i32();
    s.cdda_sectors_played = r.u64();
    s.xa_hist_l[0] = r.i32();
    s.xa_hist_l[1] = r.i32();
    s.xa_hist_r[0] = r.i32();
    s.xa_hist_r[1] = r.i32();
    s.xa_stream_file = r.u8();
    s.xa_stream_channel = r.u8();
    s.xa_stream_coding = r.u8();
    s.xa_stream_active = r.i32();
    out.divisor = r.i32();
    out.game_divisor = r.i32();
    out.instant = r.i32();
    s.pending.cmd = r.u8();
    s.pending.active = r.u32();
    out.second_delay = r.i32();
    s.pending.armed = r.u32();
    s.queued.cmd = r.u8();
    r.bytes(s.queued.params, 16);
    // Taken as unsigned, so a negative count in the data also ends up as 16.
    s.queued.param_count = std::min<uint32_t>(r.u32(), 16);
    s.queued.busy = r.u32();
    s.pending_dataready = r.u8();
    s.pending_dataready_stat = r.u8();
    // The drive's read position is a decoded minute, second and sector: far from what int32 sector sums
    // overflow at (a day of reading moves the minute by some thousands).
    const auto in = [](int32_t v, int32_t top) { return v >= 0 && v <= top; };
    // The highest minute allowed, at 4500 sectors each, gives 449995500, well inside int32.
    return r.ok && in(s.read_min, 99999) && in(s.read_sec, 255) && in(s.read_sect, 255);
}

} // namespace

// Accepts a section whose slot length or position is out of range, because cdrom_snapshot_read
// repairs those instead of refusing them.
bool cdrom_snapshot_validate(const uint8_t *buffer, uint32_t length)
{
    Section section;
    return parse_section(buffer, length, section);
}

// Works on the parsed copy and assigns it to g_cd in one step near the end. A section that fails
// to parse leaves the drive and the speed settings as they were.
bool cdrom_snapshot_read(const uint8_t *buffer, uint32_t length)
{
    Section section;
    if (!parse_section(buffer, length, section))
        return false;
    State &s = section.s;
    Slot &saved = section.saved;
    const int32_t present_delay = section.present_delay, second_delay = section.second_delay;

    // The current slot becomes slot 0; the rest of the ring starts empty.
    if (saved.length < 0 || saved.length > int32_t(k_slot_bytes))
        saved.length = 0;
    // Tested after the length has been repaired: a length set to 0 also sends any position above 0
    // back to 0.
    if (saved.position < 0 || saved.position > saved.length)
        saved.position = 0;
    // The copy still carries the live drive's slots, and sectors from before the load must not be
    // delivered after it.
    for (Slot &slot : s.ring) {
        slot.length = 0;
        slot.position = 0;
    }
    s.ring[0] = saved;
    s.ring_read = s.ring_write = 0;
    s.pending_dataready_slot = 0;
    s.pending_present_due = 0;
    s.setloc_pending = 0;

    // One clock reading serves all due times, so their distances from each other are kept.
    const uint64_t t = now();
    s.irq_present_due = present_delay > 0 ? t + uint64_t(present_delay) : 0;
    // An active response with no delay left becomes due at t, not 0, because a due time of 0 is
    // treated as nothing scheduled. For the interrupt above, 0 does mean nothing to wait for.
    s.pending.due = s.pending.active ? t + uint64_t(std::max(0, second_delay)) : 0;
    s.next_due_cycle = s.reading && s.read_delay > 0 ? t + uint64_t(s.read_delay) : 0;
    // The timing ring is not part of the state, so the old number would mark an unrelated record;
    // timing_flag ignores -1.
    s.int1_timing_seq = -1;

    s.lid = Lid{};
    s.lid_irq_pending = 0;
    // The main section carries no lid fields, so the lid is rebuilt from the status register. With
    // both bits of 0x11 set it is open and its closing time starts afresh; with 0x10 alone only
    // the latch is set. The stream section, applied afterwards, puts the exact closing time back.
    if (s.iso) {
        if ((s.stat_reg & 0x11) == 0x11) {
            s.lid.open = 1;
            s.lid.close_due = t + k_lid_close_cycles;
            s.lid.shell_latch = 1;
        } else if (s.stat_reg & 0x10) {
            s.lid.shell_latch = 1;
        }
    }
    g_cd = s;
    forget_horizon();
    g_disc_speed_divisor = section.divisor;
    g_game_divisor = section.game_divisor;
    // The same limits as cdrom_set_instant_rate, which this assignment bypasses.
    g_instant_max_per_frame = std::clamp(section.instant, 1, 4096);
    return true;
}

namespace {
// These four only adapt the typed functions to the pointer types and int results of the section
// table.
uint32_t section_size(void) { return cdrom_snapshot_bytes(); }
void section_write(void *buffer) { cdrom_snapshot_write(static_cast<uint8_t *>(buffer)); }
int section_read(const void *buffer, uint32_t length)
{
    return cdrom_snapshot_read(static_cast<const uint8_t *>(buffer), length) ? 1 : 0;
}
int section_validate(const void *buffer, uint32_t length)
{
    return cdrom_snapshot_validate(static_cast<const uint8_t *>(buffer), length) ? 1 : 0;
}
} // namespace

const SnapshotSectionApi g_cdrom_section = {section_size, section_write, section_read, section_validate};

// Paths that are null or too long are skipped and the rest close up. From A, null, B the roster
// becomes A as disc 1 and B as disc 2, and selected refers to these new numbers. A null paths
// leaves an empty roster.
void cdrom_disc_roster_set(const char *const *paths, int count, int selected)
{
    std::memset(s_disc_roster, 0, sizeof s_disc_roster);
    s_disc_roster_count = 0;
    for (int i = 0; paths && i < count && s_disc_roster_count < 8; ++i) {
        if (!paths[i] || std::strlen(paths[i]) >= sizeof s_disc_roster[0])
            continue;
        std::memcpy(s_disc_roster[s_disc_roster_count++], paths[i], std::strlen(paths[i]) + 1);
    }
    s_disc_selected = selected >= 1 && selected <= s_disc_roster_count ? selected : 0;
}

int cdrom_disc_roster_count(void) { return s_disc_roster_count; }

// Points into the roster itself, so the text changes with the next cdrom_disc_roster_set.
const char *cdrom_disc_roster_path(int n)
{
    return n >= 1 && n <= s_disc_roster_count ? s_disc_roster[n - 1] : nullptr;
}

int cdrom_disc_selected(void) { return s_disc_selected; }

// A number outside the roster or an empty path is refused before the mounted disc is touched. Past
// that point the old image is gone: if the new one does not open, the drive is left without a disc
// and with nothing selected.
bool cdrom_disc_select(int n)
{
    forget_horizon();
    const char *path = cdrom_disc_roster_path(n);
    if (!path || !*path)
        return false;
    State &s = g_cd;
    begin_tray_open_cycle();
    iso_close(s.iso);
    s.iso = iso_open(path);
    if (!s.iso) {
        s_disc_selected = 0;
        return false;
    }
    // From here on, whatever belongs to the old disc is dropped: the data request, buffered
    // sectors, the last-sector copy, the seek target and the position in a warm route. Otherwise
    // the game could still read the old disc's data after the swap.
    s.request_reg &= uint8_t(~0x80);
    clear_slots();
    s.last_sector_lba = -1;
    s.last_sector_size = 0;
    s.setloc_lba = -1;
    warm_route_drop_state();
    s_disc_selected = n;
    // Savestates get a disc number only when the roster has at least two discs; a lone disc uses
    // scope 0.
    savestate_set_disc_scope(s_disc_roster_count >= 2 ? n : 0);
    trace('M', uint32_t(n), 1);
    return true;
}

uint32_t cdrom_mounted_sector_count(void) { return g_cd.iso ? iso_sector_count(g_cd.iso) : 0; }
int cdrom_mounted_track_count(void) { return g_cd.iso ? iso_track_count(g_cd.iso) : 0; }
// Runs the tray cycle with the same image still mounted.
void debug_force_cd_reinsert(void)
{
    forget_horizon();
    begin_tray_open_cycle();
}

// Decodes the raw trace into the view and returns the total ever recorded since the last clear.
// Entries stand in ring order, not in time order, so callers sort by seq. A null out asks for the
// total only.
uint64_t cdrom_debug_get_trace(const CdromTraceEntry **out)
{
    if (!out)
        return g_trace_seq;
    for (uint32_t i = 0; i < k_cdrom_trace_entries; ++i) {
        const TraceRaw &r = g_trace[i];
        CdromTraceEntry &e = s_trace_view[i];
        // This place has not been written yet. Leaving early also keeps the subtraction for seq
        // below from wrapping.
        if (i >= g_trace_seq) {
            e = CdromTraceEntry{};
            continue;
        }
        uint32_t active, reading;
        // The words sit in plain byte arrays, so they are copied out instead of being read through
        // a cast pointer.
        std::memcpy(&active, r.pending + 4, 4);
        std::memcpy(&reading, r.reading, 4);
        const int32_t length = r.slot[0], position = r.slot[1];
        // Finds the latest number that fell on place i. With a ring of 4 and 10 records, place 1
        // gives 1 + (8 / 4) * 4 = 9 and place 3 gives 3 + (6 / 4) * 4 = 7.
        e.seq = i + (g_trace_seq - 1 - i) / k_cdrom_trace_entries * k_cdrom_trace_entries;
        e.address = r.address;
        e.value = r.value;
        e.func = r.func;
        e.store_pc = r.store_pc;
        e.frame = r.frame;
        e.i_stat = r.i_stat;
        e.code = r.code;
        e.extra = r.extra;
        e.index_reg = r.regs[0];
        e.stat_reg = r.regs[1];
        e.request_reg = r.regs[2];
        e.irq_enable = r.regs[3];
        e.irq_flag = r.regs[4];
        e.mode_reg = r.regs[5];
        e.param_count = uint8_t(r.param_count);
        e.response_count = uint8_t(r.response[0]);
        e.response_read = uint8_t(r.response[1]);
        e.slot_has_data = length > 0 && position < length ? 1 : 0;
        e.pending_cmd = r.pending[0];
        e.pending_active = uint8_t(active);
        e.reading = uint8_t(reading);
        e.read_cmd = r.reading[4];
        e.slot_position = uint32_t(position);
        e.slot_length = uint32_t(length);
        // Measured from the clock at the time of the record, so it shows the delay as it was then.
        e.second_response_delay = delay_until(active, r.pending_due, r.cycle);
        e.read_delay = r.read_delay;
    }
    *out = s_trace_view;
    return g_trace_seq;
}
void cdrom_debug_clear_trace(void)
{
    std::memset(g_trace, 0, sizeof g_trace);
    g_trace_seq = 0;
}
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out)
{
    return copy_ring(s_command_history, s_command_history_seq, out);
}
void cdrom_debug_clear_command_history(void)
{
    std::memset(s_command_history, 0, sizeof s_command_history);
    s_command_history_seq = 0;
}
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out)
{
    return copy_ring(s_sector_history, s_sector_history_seq, out);
}
void cdrom_debug_clear_sector_history(void)
{
    std::memset(s_sector_history, 0, sizeof s_sector_history);
    s_sector_history_seq = 0;
}

uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

// Copies the record out, so the caller's data stays put when the ring moves on. Returns false for
// a number that is not issued yet or already overwritten.
bool cdrom_timing_record(int64_t seq, CdromTimingRecord *out)
{
    if (!out || seq < 0 || uint64_t(seq) >= s_cd_timing_total || s_cd_timing_total - uint64_t(seq) > k_cdrom_timing_entries)
        return false;
    const CdromTimingRecord &r = s_cd_timing[uint64_t(seq) % k_cdrom_timing_entries];
    if (r.seq != uint64_t(seq))
        return false;
    *out = r;
    return true;
}

// The records and their total stay, so numbers already handed out by timing_begin keep working
// across a reset.
void cdrom_timing_reset(void)
{
    s_cd_timing_stream_starts = 0;
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_reset_cycle = now();
}

// Writes JSON members without enclosing braces, covering the records since the last reset. Records
// already overwritten are only counted, as dropped. A division by an empty count is replaced by 0.
void cdrom_timing_stats_json(char *buffer, int size)
{
    if (!buffer || size <= 0)
        return;
    const uint64_t records = s_cd_timing_total - s_cd_timing_reset_seq;
    const uint64_t kept = std::min<uint64_t>(records, k_cdrom_timing_entries);
    const uint64_t dropped = records - kept;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, shown = 0, show_sum = 0, show_max = 0, show_over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, min_due = UINT64_MAX, max_actual = 0;
    for (uint64_t seq = s_cd_timing_total - kept; seq < s_cd_timing_total; ++seq) {
        const CdromTimingRecord &r = s_cd_timing[seq % k_cdrom_timing_entries];
        // Only records marked with flag 0x01 enter the figures, and they alone make up
        // data_sectors.
        if (r.seq != seq || !(r.flags & 0x01))
            continue;
        ++data;
        min_due = std::min(min_due, r.due_cycle);
        max_actual = std::max(max_actual, r.actual_cycle);
        if (r.actual_cycle == r.due_cycle) {
            ++exact;
            ++bins[0];
        } else if (r.actual_cycle < r.due_cycle) {
            ++early;
        } else {
            ++late;
            const uint64_t d = r.actual_cycle - r.due_cycle;
            late_sum += d;
            late_max = std::max(late_max, d);
            // Bin 0 holds the exact hits. Lateness of 1 to 64 cycles goes to bin 1, up to 1024 to
            // bin 2, up to 5000 to bin 3 and the rest to bin 4, so 65 lands in bin 2.
            bins[d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4]++;
        }
        if (r.flags & 0x10) {
            // A time before the sector's own would wrap to a huge unsigned value, so it counts as
            // 0.
            const uint64_t d = r.raised_cycle >= r.actual_cycle ? r.raised_cycle - r.actual_cycle : 0;
            ++armed;
            arm_sum += d;
            arm_max = std::max(arm_max, d);
        }
        if (r.flags & 0x20) {
            const uint64_t d = r.shown_cycle >= r.actual_cycle ? r.shown_cycle - r.actual_cycle : 0;
            ++shown;
            show_sum += d;
            show_max = std::max(show_max, d);
            show_over += d > uint64_t(k_single_speed_period);
        }
        pended += (r.flags & 0x04) != 0;
        lost += (r.flags & 0x08) != 0;
        refills += (r.flags & 0x02) != 0;
    }
    // The average lateness includes the exact sectors as 0: three exact ones and one 400 cycles
    // late give 100.
    const uint64_t non_early = exact + late;
    uint64_t latency = 0;
    for (uint64_t c : s_probe_cycles)
        latency += c;
    using ull = unsigned long long;
    std::snprintf(buffer, size_t(size),
                  "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
                  "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
                  "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,"
                  "\"arm_delay_max\":%llu,\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
                  "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
                  "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
                  "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,"
                  "\"motor_count\":%llu,\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,"
                  "\"latency_upper_cycles\":%llu",
                  ull(s_cd_timing_stream_starts), ull(records), ull(dropped), ull(data), ull(exact), ull(early), ull(late),
                  ull(non_early ? late_sum / non_early : 0), ull(late_max), ull(bins[0]), ull(bins[1]), ull(bins[2]),
                  ull(bins[3]), ull(bins[4]), ull(armed), ull(armed ? arm_sum / armed : 0), ull(arm_max), ull(shown),
                  ull(shown ? show_sum / shown : 0), ull(show_max), ull(show_over), ull(pended), ull(lost), ull(refills),
                  ull(data && max_actual > min_due ? max_actual - min_due : 0), ull(now() - s_cd_timing_reset_cycle),
                  ull(s_probe_count[0]), ull(s_probe_cycles[0]), ull(s_probe_count[1]), ull(s_probe_cycles[1]),
                  ull(s_probe_count[2]), ull(s_probe_cycles[2]), ull(s_probe_count[3]), ull(s_probe_cycles[3]),
                  ull(s_probe_count[4]), ull(s_probe_cycles[4]), ull(latency));
}

// Fills out from the newest burst backwards and returns how many were written, limited by max, by
// the bursts seen so far and by the ring size.
int cdrom_get_bursts(CdromReadBurst *out, int max)
{
    if (!out || max <= 0)
        return 0;
    const uint32_t n = std::min<uint32_t>({uint32_t(max), s_burst_count, k_cdrom_burst_entries});
    for (uint32_t i = 0; i < n; ++i)
        out[i] = s_bursts[(s_burst_count - 1 - i) % k_cdrom_burst_entries];
    return int(n);
}

uint32_t cdrom_get_burst_total(void) { return s_burst_count; }
uint64_t cdrom_get_dataready_fires(void) { return g_cd.dataready_fires; }

// A pause of up to 30 frames after the last delivered sector still counts as loading, the same gap
// that joins sectors into one burst. XA streaming does not count.
int cdrom_load_in_progress(void)
{
    if (g_cd.xa_stream_active)
        return false;
    if (g_cd.reading)
        return true;
    if (!s_burst_count)
        return false;
    return uint64_t(s_bursts[(s_burst_count - 1) % k_cdrom_burst_entries].last_frame) + 30 >= uint32_t(s_frame_count);
}

// Delays are given as cycles from now, and the slot fields describe the slot at the ring's read
// position.
void cdrom_debug_snapshot(CdromDebugSnapshot *out)
{
    if (!out)
        return;
    std::memset(out, 0, sizeof *out);
    const State &s = g_cd;
    const Slot &slot = s.ring[s.ring_read];
    out->trace_seq = g_trace_seq;
    out->index_reg = s.index_reg;
    out->stat_reg = s.stat_reg;
    out->request_reg = s.request_reg;
    out->irq_enable = s.irq_enable;
    out->irq_flag = s.irq_flag;
    out->mode_reg = s.mode_reg;
    out->seek_min = s.seek_min;
    out->seek_sec = s.seek_sec;
    out->seek_sect = s.seek_sect;
    out->pending_cmd = s.pending.cmd;
    out->queued_cmd = s.queued.cmd;
    out->queued_busy = uint8_t(s.queued.busy);
    out->queued_param_count = s.queued.param_count;
    out->disc_present = cdrom_has_disc() ? 1 : 0;
    out->param_count = uint32_t(s.param_count);
    out->response_read = uint32_t(s.response_read);
    out->response_count = uint32_t(s.response_count);
    out->slot_position = uint32_t(slot.position);
    out->slot_has_data = slot_has_data(slot) ? 1 : 0;
    out->slot_length = uint32_t(slot.length);
    out->reading = uint32_t(s.reading);
    out->read_min = uint32_t(s.read_min);
    out->read_sec = uint32_t(s.read_sec);
    out->read_sect = uint32_t(s.read_sect);
    out->read_cmd = s.read_cmd;
    out->filter_file = s.filter_file;
    out->filter_channel = s.filter_channel;
    out->muted = s.cd_muted;
    out->read_delay = s.read_delay;
    out->irq_present_delay = irq_present_delay();
    out->pending_active = s.pending.active;
    out->second_response_delay = second_response_delay();
    out->pending_armed = s.pending.armed;
    out->speed_divisor = g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_sector_lba = s.last_sector_lba;
    out->last_sector_size = uint32_t(s.last_sector_size);
    out->last_sector_frame = s.last_sector_frame;
    out->last_sector_mode = s.last_sector_mode;
    out->last_sector_have_raw = s.last_sector_have_raw;
    out->int1_pended = s.int1_pended;
    out->int1_lost = s.int1_lost;
    out->ring_starved = s.ring_starved;
    out->ring_dropped = s.ring_dropped;
    out->accel_consumer_waits = s.accel_consumer_waits;
    out->accel_consumer_wait_cycles = s.accel_consumer_wait_cycles;
    out->pending_dataready = s.pending_dataready;
}

// Fills info whenever it is given, even if no bytes can be copied. The copy is cut at the end of
// the sector: with 2048 bytes held, offset 2000 and size 100 yield 48.
int cdrom_debug_copy_last_sector(uint32_t offset, int32_t size, uint8_t *dst, CdromLastSectorInfo *info)
{
    const State &s = g_cd;
    if (info) {
        const Slot &slot = s.ring[s.ring_read];
        info->slot_has_data = slot_has_data(slot) ? 1 : 0;
        info->slot_position = uint32_t(slot.position);
        info->slot_length = uint32_t(slot.length);
        info->last_sector_lba = s.last_sector_lba;
        info->last_sector_size = uint32_t(s.last_sector_size);
        info->last_sector_frame = s.last_sector_frame;
        info->last_sector_mode = s.last_sector_mode;
        info->last_sector_have_raw = s.last_sector_have_raw;
    }
    // The offset is compared in 64 bits, so a value above the int32 range is refused instead of
    // turning negative.
    if (!dst || size <= 0 || int64_t(offset) >= s.last_sector_size)
        return 0;
    const int32_t n = std::min<int32_t>(size, s.last_sector_size - int32_t(offset));
    std::memcpy(dst, s.last_sector_buffer + offset, size_t(n));
    return n;
}
