// input/sio_card.cpp — the memory-card protocol: read ('R', 140 bytes), write ('W', 138 bytes) and
// identify ('S', 8 bytes) frames against the slot's card image, the per-slot FLAG byte and parked
// transactions, and the present-hold service for the GPU.
#include "input/sio.h"

#include "input/memcard.h"
#include "input/sio_internal.h"

#include "core/psx_cycles.h"
#include "debug/card_read_summary.h"

#include <cstring>

namespace {

// Longest time an unchanged byte sequence can keep the present hold alive. The comparison is
// strict, so the hold ends at exactly this many cycles.
constexpr uint64_t k_hold_limit_cycles = 5644800;

// seq and cycle mean something only while armed is set: cycle is the time at which seq was first
// seen.
struct HoldState {
    bool armed;
    uint32_t seq;
    uint64_t cycle;
};
HoldState s_hold;

// Bits are only ORed into STAT, so a reply without ack leaves an acknowledge bit that is already
// there.
void reply(uint8_t rx, bool ack)
{
    g_sio.rx = rx;
    g_sio.stat |= 0x0007;
    if (ack)
        g_sio.stat |= k_stat_ack;
}

// XORs both sector bytes with the 128 data bytes. Sector 0x0102 with a frame full of 0xFF gives
// 0x01 ^ 0x02 = 0x03, since an even number of equal bytes cancels out.
uint8_t checksum(const SioCardMachine &c)
{
    uint8_t x = uint8_t(c.sector_msb ^ c.sector_lsb);
    for (uint8_t b : c.frame)
        x ^= b;
    return x;
}

void load_read_frame(SioCardMachine &c)
{
    // The range test comes first, so the card image is not asked for sectors above 1023. The 0xFF
    // fill happens before the checksum, which therefore matches the bytes sent.
    if (c.sector >= 1024 || memcard_read_sector(c.slot, c.sector, c.frame) != 0)
        std::memset(c.frame, 0xFF, sizeof c.frame);
    c.checksum = checksum(c);
}

// Returns the status byte for the host: 0x47 written, 0x4E checksum mismatch, 0xFF sector out of
// range. Both tests come before the write, so a damaged frame leaves the image untouched.
uint8_t check_and_write(SioCardMachine &c, uint8_t host_checksum)
{
    if (checksum(c) != host_checksum)
        return c.sector < 1024 ? 0x4E : 0xFF;
    if (c.sector >= 1024)
        return 0xFF;
    memcard_write_sector(c.slot, c.sector, c.frame);
    memcard_flush(c.slot);
    return 0x47;
}

} // namespace

void sio_card_reset_all(void)
{
    g_sio.card = SioCardMachine{};
    g_sio.card.flag = 0x08;
    for (CardSlotState &s : g_sio.parked) {
        s = CardSlotState{};
        // The value-initialised copy has flag 0, so 0x08 must be set after it, just as for the
        // live machine.
        s.flag = 0x08;
    }
    s_hold = HoldState{};
}

void sio_card_park(int32_t slot)
{
    if (slot != 0 && slot != 1)
        return;
    const SioCardMachine &c = g_sio.card;
    CardSlotState &s = g_sio.parked[slot];
    s.state = c.state;
    s.command = c.command;
    s.sector = c.sector;
    s.sector_msb = c.sector_msb;
    s.sector_lsb = c.sector_lsb;
    std::memcpy(s.frame, c.frame, sizeof s.frame);
    s.frame_index = c.frame_index;
    s.checksum = c.checksum;
    s.flag = c.flag;
}

void mc_load_slot(int32_t slot)
{
    if (slot != 0 && slot != 1)
        return;
    // The slot number is not part of the parked copy and stays as it is here; state 0 sets it when
    // 0x81 arrives.
    SioCardMachine &c = g_sio.card;
    const CardSlotState &s = g_sio.parked[slot];
    c.state = s.state;
    c.command = s.command;
    c.sector = s.sector;
    c.sector_msb = s.sector_msb;
    c.sector_lsb = s.sector_lsb;
    std::memcpy(c.frame, s.frame, sizeof c.frame);
    c.frame_index = s.frame_index;
    c.checksum = s.checksum;
    c.flag = s.flag;
}

// One call per byte, answering according to the state before it. After states 0 to 3, 'S' runs 19
// to 22; 'R' runs 4, 5, 6 to 12; 'W' runs 4, 5, 13 to 18. The last byte of each frame is answered
// without an acknowledge.
void mc_process_byte(uint8_t b)
{
    SioCardMachine &c = g_sio.card;
    sio_diag_note_max_state(c.state);
    switch (c.state) {
    case 0:
        if (b != 0x81) {
            reply(0xFF, false);
            break;
        }
        // Latched once per transaction, so later bytes use this card even if selected_slot
        // changes.
        c.slot = g_sio.selected_slot;
        if (memcard_is_present(c.slot)) {
            sio_diag_note_ack();
            c.state = 1;
            reply(0xFF, true);
        } else {
            reply(0xFF, false);
        }
        break;
    case 1:
        c.command = b;
        sio_diag_note_command(b);
        if (b == 'R' || b == 'W' || b == 'S') {
            c.state = 2;
            reply(c.flag, true);
        } else {
            c.state = 0;
            reply(0xFF, false);
        }
        break;
    case 2:
        c.state = 3;
        reply(0x5A, true);
        break;
    case 3:
        c.state = c.command == 'S' ? 19 : 4;
        reply(0x5D, true);
        break;
    case 4:
        c.sector_msb = b;
        c.state = 5;
        reply(0x00, true);
        break;
    case 5:
        c.sector_lsb = b;
        c.sector = uint16_t(c.sector_msb * 256 + c.sector_lsb);
        c.frame_index = 0;
        if (c.command == 'R') {
            // The whole sector is fetched now, so states 10 and 11 serve a fixed copy and its
            // checksum.
            load_read_frame(c);
            c.state = 6;
            reply(0x00, true);
        } else {
            c.state = 13;
            reply(c.sector_msb, true);
        }
        break;
    case 6:
        c.state = 7;
        reply(0x5C, true);
        break;
    case 7:
        c.state = 8;
        reply(0x5D, true);
        break;
    case 8:
        c.state = 9;
        reply(c.sector_msb, true);
        break;
    case 9:
        c.state = 10;
        c.frame_index = 0;
        reply(c.sector_lsb, true);
        break;
    case 10: {
        // An index outside 0..127 would read beyond the frame, so the last byte is sent instead.
        const int32_t i = c.frame_index >= 0 && c.frame_index < 128 ? c.frame_index : 127;
        reply(c.frame[i], true);
        if (++c.frame_index >= 128)
            c.state = 11;
        break;
    }
    case 11:
        c.state = 12;
        reply(c.checksum, true);
        break;
    case 12:
        c.state = 0;
        reply(c.sector >= 1024 ? 0xFF : 0x47, false);
        sio_diag_note_read_finished();
        card_read_summary_record(uint32_t(c.slot), c.command, c.sector, c.checksum, uint32_t(c.frame_index), c.frame);
        break;
    case 13:
        // The first data byte arrives while the sector's low byte is being answered; state 14
        // takes the other 127.
        c.frame[0] = b;
        c.frame_index = 1;
        c.state = 14;
        reply(c.sector_lsb, true);
        break;
    case 14:
        if (c.frame_index >= 0 && c.frame_index < 128)
            c.frame[c.frame_index] = b;
        if (++c.frame_index >= 128)
            c.state = 15;
        reply(0x00, true);
        break;
    case 15:
        // From here to state 18 the checksum field carries the write's status byte, not a
        // checksum.
        c.checksum = check_and_write(c, b);
        c.state = 16;
        reply(0x00, true);
        break;
    case 16:
        c.state = 17;
        reply(0x5C, true);
        break;
    case 17:
        c.state = 18;
        reply(0x5D, true);
        break;
    case 18:
        // Drops the 0x08 set at reset, so the next command is answered with 0x00.
        c.flag = 0x00;
        c.state = 0;
        reply(c.checksum, false);
        break;
    case 19:
        c.state = 20;
        reply(0x04, true);
        break;
    case 20:
        c.state = 21;
        reply(0x00, true);
        break;
    case 21:
        c.state = 22;
        reply(0x00, true);
        break;
    case 22:
        c.state = 0;
        reply(0x80, false);
        break;
    default:
        c.state = 0;
        reply(0xFF, false);
        break;
    }
}

bool sio_card_protocol_active(void)
{
    // Parked machines count too: a transaction set aside by a slot change is still unfinished.
    return g_sio.card.state != 0 || g_sio.parked[0].state != 0 || g_sio.parked[1].state != 0;
}

bool sio_hold_present_for_card(void)
{
    if (!sio_card_protocol_active()) {
        s_hold.armed = false;
        return false;
    }
    const uint32_t seq = sio_get_seq();
    const uint64_t now = psx_get_cycle_count();
    // Repeated calls do not renew the start time, so a stalled transaction stops holding at the
    // limit until the sequence moves.
    if (s_hold.armed && seq == s_hold.seq)
        return now - s_hold.cycle < k_hold_limit_cycles;
    s_hold.armed = true;
    s_hold.seq = seq;
    s_hold.cycle = now;
    return true;
}

int32_t sio_get_card_state(void)
{
    return g_sio.card.state;
}

uint8_t sio_get_card_flag(int32_t slot)
{
    return slot == 0 || slot == 1 ? g_sio.parked[slot].flag : 0;
}

void sio_get_card_slot_state(int32_t slot, CardSlotState *out)
{
    if (out && (slot == 0 || slot == 1))
        *out = g_sio.parked[slot];
}
