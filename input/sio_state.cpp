// input/sio_state.cpp — the serial port's state section: 565 bytes, little-endian, in parts A (registers),
// B (pad protocol), C (card protocol), D (pacing), E (interrupt metadata), F (rumble), G (JogCon) and
// H (pad mode). Older layouts end after E, F or G. A payload is checked whole before anything is applied:
// every index and count it restores must fit the buffers and ranges the port works with.
#include "input/sio.h"


#include "input/sio_internal.h"

#include "state/snapshot_section.h"

#include <cstring>

namespace {

// Turns the port's live state into a flat byte record and back. One routine lays the fields out in
// order, run without a buffer to get the size and with one to write. The parser reads them back in
// the same order, so a field added to one side must be added to the other at the same place.
// Parsing fills a private copy of g_sio, which replaces the live state only after the whole
// payload has passed. The k_end values are running byte totals: part B adds 28 bytes to the 10 of
// part A, giving 38.
constexpr uint32_t k_end_a = 10;
constexpr uint32_t k_end_b = 38;
constexpr uint32_t k_end_c = 475;
constexpr uint32_t k_end_d = 533;
constexpr uint32_t k_end_e = 541;
constexpr uint32_t k_end_f = 557;
constexpr uint32_t k_end_g = 561;
constexpr uint32_t k_end_h = 565;

// The ends of A to D are not accepted, so the parser can read as far as part E without looking at
// the length again.
bool accepted_length(uint32_t length)
{
    return length == k_end_h || length == k_end_g || length == k_end_f || length == k_end_e;
}

// One serialiser for writing and sizing: without a buffer it only counts.
struct Writer {
    uint8_t *out;
    uint32_t n;
    void u8(uint32_t v)
    {
        // The cast keeps the low 8 bits, which is what lets u16 and u32 pass shifted values
        // without masking them.
        if (out)
            out[n] = uint8_t(v);
        ++n;
    }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }
    void bytes(const uint8_t *p, uint32_t count)
    {
        if (out)
            std::memcpy(out + n, p, count);
        n += count;
    }
};

// Has no bounds check of its own: it relies on the length having passed accepted_length and on
// parse reading optional parts only when the length covers them.
struct Reader {
    const uint8_t *in;
    uint32_t n;
    uint8_t u8() { return in[n++]; }
    uint16_t u16()
    {
        // The low byte is read in its own statement because C++ does not fix the order in which
        // the two operands of | are evaluated.
        const uint16_t lo = u8();
        return uint16_t(lo | (uint16_t(u8()) << 8));
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    int32_t i32() { return int32_t(u32()); }
    void bytes(uint8_t *p, uint32_t count)
    {
        std::memcpy(p, in + n, count);
        n += count;
    }
};

// A parked card takes 143 bytes, 4 fewer than the active one, because its slot is given by its
// place in the array and is not stored.
void write_parked(Writer &w, const CardSlotState &s)
{
    w.u32(uint32_t(s.state));
    w.u8(s.command);
    w.u16(s.sector);
    w.u8(s.sector_msb);
    w.u8(s.sector_lsb);
    w.bytes(s.frame, 128);
    w.u32(uint32_t(s.frame_index));
    w.u8(s.checksum);
    w.u8(s.flag);
}

void read_parked(Reader &r, CardSlotState &s)
{
    s.state = r.i32();
    s.command = r.u8();
    s.sector = r.u16();
    s.sector_msb = r.u8();
    s.sector_lsb = r.u8();
    r.bytes(s.frame, 128);
    s.frame_index = r.i32();
    s.checksum = r.u8();
    s.flag = r.u8();
}

uint32_t serialise(uint8_t *out)
{
    Writer w{out, 0};
    const SioState &s = g_sio;
    // A
    w.u8(s.tx);
    w.u8(s.rx);
    w.u16(s.stat);
    w.u16(s.mode);
    w.u16(s.ctrl);
    w.u16(s.baud);
    // B
    w.u8(s.pad[0].type);
    w.u8(s.pad[1].type);
    w.u8(s.connected);
    w.u32(uint32_t(s.frame.state));
    w.u32(uint32_t(s.selected_slot));
    w.bytes(s.frame.response, 8);
    w.u8(s.frame.length);
    w.u8(s.frame.index);
    w.u8(s.frame.command);
    w.u8(s.pad[0].in_config);
    w.u8(s.pad[1].in_config);
    // Widened through int8_t so that the byte 0xFF is stored as 0xFFFF, while 2 stays 0x0002. The
    // parser accepts just that value and 0 to 3.
    w.u16(uint16_t(int16_t(int8_t(s.pad[0].type_request))));
    w.u16(uint16_t(int16_t(int8_t(s.pad[1].type_request))));
    // C
    const SioCardMachine &c = s.card;
    w.u32(uint32_t(c.state));
    w.u32(uint32_t(c.slot));
    w.u8(c.command);
    w.u16(c.sector);
    w.u8(c.sector_msb);
    w.u8(c.sector_lsb);
    w.bytes(c.frame, 128);
    w.u32(uint32_t(c.frame_index));
    w.u8(c.checksum);
    w.u8(c.flag);
    write_parked(w, s.parked[0]);
    write_parked(w, s.parked[1]);
    w.u32(uint32_t(s.active_device));
    // D
    const SioPacing &p = s.pace;
    // This flag is a global of its own and not a member of g_sio, so parse hands it back through a
    // separate parameter.
    w.u32(uint32_t(g_sio_timing_active));
    w.u32(uint32_t(p.shift_active));
    w.u8(p.shift_byte);
    w.u32(uint32_t(p.shift_remaining));
    w.u32(uint32_t(p.queued));
    w.u8(p.queued_byte);
    w.u32(uint32_t(p.shift_irq_enable));
    w.u32(uint32_t(p.queued_irq_enable));
    w.u32(uint32_t(p.ack_pending));
    w.u32(uint32_t(p.ack_remaining));
    w.u32(uint32_t(p.ack_irq_enable));
    w.u32(uint32_t(p.bus_owner));
    w.u32(uint32_t(p.bus_index));
    w.u32(uint32_t(p.deferred_pending));
    w.u32(uint32_t(p.deferred_countdown));
    w.u32(uint32_t(p.ack_visible_reads));
    // E
    w.u8(s.irq_meta.source);
    w.u8(s.irq_meta.slot);
    w.u8(s.irq_meta.delay);
    w.u8(s.irq_meta.card_state);
    w.u32(s.seq);
    // F
    w.bytes(s.pad[0].rumble_map, 6);
    w.bytes(s.pad[1].rumble_map, 6);
    w.u8(s.pad[0].rumble_small);
    w.u8(s.pad[1].rumble_small);
    w.u8(s.pad[0].rumble_large);
    w.u8(s.pad[1].rumble_large);
    // G
    w.u8(uint8_t(s.pad[0].jog_last));
    w.u8(uint8_t(s.pad[1].jog_last));
    w.u8(s.pad[0].jog_motor);
    w.u8(s.pad[1].jog_motor);
    // H
    w.u8(s.pad[0].locked);
    w.u8(s.pad[1].locked);
    w.u8(s.pad[0].analog_device);
    w.u8(s.pad[1].analog_device);
    return w.n;
}

bool frame_index_ok(int32_t index)
{
    // 128 is allowed because it is the position just past the last byte of the 128-byte frame,
    // reached when the frame is complete.
    return index >= 0 && index <= 128;
}

// Parses a payload of an accepted length into next (a copy of the live state); false when a restored
// value would not fit what the port works with.
bool parse(const uint8_t *payload, uint32_t length, SioState &next, int32_t &timing_active)
{
    // A failure leaves next partly overwritten, so callers must pass a copy they can throw away.
    Reader r{payload, 0};
    SioState &s = next;
    // A
    s.tx = r.u8();
    s.rx = r.u8();
    s.stat = r.u16();
    s.mode = r.u16();
    s.ctrl = r.u16();
    s.baud = r.u16();
    // B
    const uint8_t type0 = r.u8();
    const uint8_t type1 = r.u8();
    if (type0 > 3 || type1 > 3)
        return false;
    s.pad[0].type = type0;
    s.pad[1].type = type1;
    // Bits above the lowest two are dropped instead of causing a refusal: 0x07 becomes 0x03.
    s.connected = r.u8() & 0x03;
    s.frame.state = r.i32();
    if (s.frame.state < 0 || s.frame.state > 2)
        return false;
    s.selected_slot = r.i32();
    r.bytes(s.frame.response, 8);
    s.frame.length = r.u8();
    s.frame.index = r.u8();
    s.frame.command = r.u8();
    s.pad[0].in_config = r.u8() ? 1 : 0;
    s.pad[1].in_config = r.u8() ? 1 : 0;
    for (SioPadPort &p : s.pad) {
        const uint16_t request = r.u16();
        if (request != 0xFFFF && request > 3)
            return false;
        // The cast turns 0xFFFF back into 0xFF, undoing the sign extension done when writing.
        p.type_request = uint8_t(request);
    }
    // The active port is not stored but derived: slot 0 or 1 is taken over, and any other
    // selected_slot gives -1 while the slot value itself is kept.
    s.frame.active_port = s.selected_slot == 0 || s.selected_slot == 1 ? s.selected_slot : -1;
    // A reply that does not fit resets the exchange instead of refusing the payload. With length
    // 5, index 5 is kept as a finished reply, but index 6 puts state, length, index and command
    // back to 0.
    if (s.frame.length > 8 || s.frame.index > s.frame.length) {
        s.frame.state = 0;
        s.frame.length = 0;
        s.frame.index = 0;
        s.frame.command = 0;
    }
    // C
    SioCardMachine &c = s.card;
    c.state = r.i32();
    c.slot = r.i32();
    // The slot must name one of two cards, matching the two parked entries.
    if (c.slot != 0 && c.slot != 1)
        return false;
    c.command = r.u8();
    c.sector = r.u16();
    c.sector_msb = r.u8();
    c.sector_lsb = r.u8();
    r.bytes(c.frame, 128);
    c.frame_index = r.i32();
    c.checksum = r.u8();
    c.flag = r.u8();
    read_parked(r, s.parked[0]);
    read_parked(r, s.parked[1]);
    // Checked for the active card and both parked ones.
    if (!frame_index_ok(c.frame_index) || !frame_index_ok(s.parked[0].frame_index) ||
        !frame_index_ok(s.parked[1].frame_index))
        return false;
    s.active_device = r.i32();
    if (s.active_device < k_sio_device_none || s.active_device > k_sio_device_card)
        return false;
    // D
    SioPacing &p = s.pace;
    timing_active = r.i32() ? 1 : 0;
    p.shift_active = r.i32() ? 1 : 0;
    p.shift_byte = r.u8();
    p.shift_remaining = r.i32();
    p.queued = r.i32() ? 1 : 0;
    p.queued_byte = r.u8();
    p.shift_irq_enable = r.i32() ? 1 : 0;
    p.queued_irq_enable = r.i32() ? 1 : 0;
    p.ack_pending = r.i32() ? 1 : 0;
    p.ack_remaining = r.i32();
    p.ack_irq_enable = r.i32() ? 1 : 0;
    p.bus_owner = r.i32();
    p.bus_index = r.i32();
    p.deferred_pending = r.i32() ? 1 : 0;
    p.deferred_countdown = r.i32();
    p.ack_visible_reads = r.i32();
    // The countdown is checked only while a byte is shifting; an idle one may hold a stale number,
    // which is cleared below.
    if (p.shift_active && (p.shift_remaining < 0 || p.shift_remaining > k_sio_byte_cycles))
        return false;
    // An acknowledge may still have a whole byte time ahead of it, so its upper limit is the sum
    // of both durations.
    if (p.ack_pending && (p.ack_remaining < 0 || p.ack_remaining > k_sio_byte_cycles + k_sio_ack_cycles))
        return false;
    if (p.bus_owner < k_sio_bus_none || p.bus_owner > k_sio_bus_other || p.bus_index < 0 ||
        p.deferred_countdown < 0 || p.ack_visible_reads < 0 || p.ack_visible_reads > 2)
        return false;
    // With nothing shifting, the range check was skipped, so an out-of-range leftover must not
    // reach the live state.
    if (!p.shift_active)
        p.shift_remaining = 0;
    if (!p.ack_pending)
        p.ack_remaining = 0;
    // E
    s.irq_meta.source = r.u8();
    s.irq_meta.slot = r.u8();
    s.irq_meta.delay = r.u8();
    s.irq_meta.card_state = r.u8();
    s.seq = r.u32();
    // F
    if (length >= k_end_f) {
        r.bytes(s.pad[0].rumble_map, 6);
        r.bytes(s.pad[1].rumble_map, 6);
        s.pad[0].rumble_small = r.u8();
        s.pad[1].rumble_small = r.u8();
        s.pad[0].rumble_large = r.u8();
        s.pad[1].rumble_large = r.u8();
    } else {
        // The game's usual mapping: parameter byte 2 to the small motor, byte 3 to the large one.
        for (SioPadPort &pad : s.pad) {
            // next began as a copy of the live port, so a payload without this part has to set
            // these fields itself; otherwise the values from before the load would remain.
            const uint8_t map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
            std::memcpy(pad.rumble_map, map, 6);
            pad.rumble_small = 0;
            pad.rumble_large = 0;
        }
    }
    // G
    if (length >= k_end_g) {
        // The byte is read as signed: 0xFF comes back as -1.
        s.pad[0].jog_last = int8_t(r.u8());
        s.pad[1].jog_last = int8_t(r.u8());
        s.pad[0].jog_motor = r.u8();
        s.pad[1].jog_motor = r.u8();
    } else {
        for (SioPadPort &pad : s.pad) {
            pad.jog_last = 0;
            pad.jog_motor = 0;
        }
    }
    // H
    if (length >= k_end_h) {
        s.pad[0].locked = r.u8() ? 1 : 0;
        s.pad[1].locked = r.u8() ? 1 : 0;
        // Reads one byte per pad in array order, as written. The value 2 is kept and anything else
        // becomes 1, so no payload is refused here.
        for (SioPadPort &pad : s.pad)
            pad.analog_device = r.u8() == 2 ? 2 : 1;
    } else {
        for (SioPadPort &pad : s.pad) {
            pad.locked = 0;
            // Without a stored value the device follows the pad type already restored from part B:
            // type 2 gives 2, types 0, 1 and 3 give 1.
            pad.analog_device = pad.type == 2 ? 2 : 1;
        }
    }
    // The cursor must land exactly on the end of the payload, which catches a read sequence that
    // no longer matches the layout sizes.
    return r.n == length;
}

uint32_t section_size(void)
{
    return sio_snapshot_bytes();
}

void section_write(void *buffer)
{
    sio_snapshot_write(static_cast<uint8_t *>(buffer));
}

int section_read(const void *buffer, uint32_t length)
{
    // Goes through the public function and turns its bool into the 1 or 0 that the section table's
    // signature returns.
    return sio_snapshot_read(static_cast<const uint8_t *>(buffer), length) ? 1 : 0;
}

int section_validate(const void *buffer, uint32_t length)
{
    return sio_snapshot_validate(static_cast<const uint8_t *>(buffer), length) ? 1 : 0;
}

} // namespace

const SnapshotSectionApi g_sio_section = {section_size, section_write, section_read, section_validate};

uint32_t sio_snapshot_bytes(void)
{
    // The size comes from a counting pass over the same code that writes, so the two cannot drift
    // apart.
    return serialise(nullptr);
}

void sio_snapshot_write(uint8_t *out)
{
    if (!out)
        return;
    // The buffer must have room for sio_snapshot_bytes() bytes; no size is passed in to check.
    serialise(out);
}

bool sio_snapshot_validate(const uint8_t *payload, uint32_t length)
{
    if (!payload || !accepted_length(length))
        return false;
    // Works on a throwaway copy, so validating leaves the live port unchanged whatever the result.
    SioState next = g_sio;
    int32_t timing = 0;
    return parse(payload, length, next, timing);
}

bool sio_snapshot_read(const uint8_t *payload, uint32_t length)
{
    if (!payload || !accepted_length(length))
        return false;
    SioState next = g_sio;
    int32_t timing = 0;
    if (!parse(payload, length, next, timing))
        return false;
    // The live state and the timing flag are replaced together, after the last check, so a refused
    // payload changes neither.
    g_sio = next;
    g_sio_timing_active = timing;
    return true;
}

void sio_snapshot_section_ends(SioSectionEnds *out)
{
    // Parts E to H are reported as one range: the last end given is 565, following the 533 of part
    // D.
    if (out)
        *out = SioSectionEnds{k_end_a, k_end_b, k_end_c, k_end_d, k_end_h};
}
