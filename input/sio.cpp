// input/sio.cpp — the serial port: registers, cycle-paced byte shifting with a one-byte queue, the ACK pulse
// and interrupt 7, CTRL select/reset/acknowledge handling, and the router that hands each completed byte to
// the pad or the memory-card protocol.
#include "input/sio.h"

#include "input/sio_internal.h"

#include "core/interrupts.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "debug/card_data_writes.h"

#include <cstdlib>

// Paces the emulated serial port: a byte written to the data register shifts for
// k_sio_byte_cycles, route hands it to the pad or card handler, and its ACK follows
// k_sio_ack_cycles later, with interrupt 7 when enabled. g_sio holds the port's state, and a
// handler acknowledges by setting the ACK bit in stat. sio_read and sio_write serve register
// accesses, while sio_advance, sio_tick and sio_tick_quantum move time through walk. CTRL writes
// can end a frame or drop transfers midway. sio_init sets the idle state that the rest starts
// from.
SioState g_sio;
// Gates sio_advance, which skips walk while this is 0. cancel_transfers does not touch it, so code
// that cancels must clear it and code that starts a countdown must set it.
int32_t g_sio_timing_active;

namespace {

int32_t s_pad_sync_rx = -1;  // PSX_SIO_PAD_SYNC_RX, read once

constexpr int32_t k_event_irq = 10;
constexpr int32_t k_event_sync_ack = 9;
constexpr int32_t k_event_source_sio = 28;

bool pad_sync_rx(void)
{
    // -1 means not looked up yet. A value starting with '1' turns the mode on; an unset variable
    // stores 0, and later changes to the environment have no effect.
    if (s_pad_sync_rx < 0) {
        const char *v = std::getenv("PSX_SIO_PAD_SYNC_RX");
        s_pad_sync_rx = v && v[0] == '1';
    }
    return s_pad_sync_rx != 0;
}

int32_t ctrl_slot(void)
{
    return (g_sio.ctrl & k_ctrl_port2) ? 1 : 0;
}

// A pending ACK counts as in flight, so disabling transmission in write_ctrl drops it along with
// the bytes.
bool in_flight(void)
{
    return g_sio.pace.shift_active || g_sio.pace.queued || g_sio.pace.ack_pending;
}

// Stops the countdowns but keeps bus_owner, bus_index and g_sio_timing_active, which the callers
// set to suit their case.
void cancel_transfers(void)
{
    SioPacing &p = g_sio.pace;
    p.shift_active = 0;
    p.shift_remaining = 0;
    p.queued = 0;
    p.ack_pending = 0;
    p.ack_remaining = 0;
}

void raise_irq(int32_t source)
{
    // Sampled before the raise, so that the diagnostics get the interrupt status as it was.
    const uint32_t before = i_stat;
    psx_irq_raise(7, source);
    event_ring_record_aux(k_event_irq, k_event_source_sio, uint32_t(source));
    sio_diag_irq(before);
}

// Whether a deferred interrupt is counting down (only a restored state arms one).
inline bool deferred_counting(void)
{
    const SioPacing &p = g_sio.pace;
    return p.deferred_pending && p.deferred_countdown > 0;
}

// One step of the deferred interrupt, while it counts down.
[[gnu::noinline]] void deferred_count(void)
{
    SioPacing &p = g_sio.pace;
    if (--p.deferred_countdown > 0)
        return;
    // Sets the interrupt, ACK, transmit-done and transmit-ready bits together (0x200 + 0x80 + 0x4
    // + 0x1), before the interrupt is raised, so a handler that reads the status finds them.
    g_sio.stat |= 0x0285;
    p.deferred_pending = 0;
    p.ack_visible_reads = 2;
    raise_irq(1);
}

// One step of the deferred interrupt.
inline void deferred_step(void)
{
    if (deferred_counting()) [[unlikely]]
        deferred_count();
}

void note_irq_meta(void)
{
    // Source 1 is the card; a pad and an unaddressed bus both count as 2.
    g_sio.irq_meta.source = g_sio.active_device == k_sio_device_card ? 1 : 2;
    g_sio.irq_meta.slot = uint8_t(g_sio.selected_slot);
    g_sio.irq_meta.delay = k_sio_ack_cycles;
    g_sio.irq_meta.card_state = uint8_t(g_sio.card.state);
    g_sio.irq_meta.seq = g_sio.seq;
}

void abort_card(void)
{
    sio_diag_note_abort(g_sio.ctrl);
}

// Routes one completed byte to the device of the current frame.
void route(uint8_t b)
{
    SioByteNote note;
    sio_diag_byte_begin(&note);
    bool card_byte = false;
    SioCardMachine &card = g_sio.card;
    if (g_sio.active_device == k_sio_device_pad) {
        pad_process_byte(b);
    } else if (g_sio.active_device == k_sio_device_card) {
        // A card in mid-command takes whatever byte comes, even 0x01 or 0x81, since those may be
        // data. Just an idle card has the byte examined as a new address.
        if (card.state != 0) {
            mc_process_byte(b);
            card_byte = true;
        } else if (b == 0x81) {
            if (!sio_diag_txn_is_open())
                sio_diag_txn_open(card.slot);
            mc_process_byte(0x81);
            card_byte = true;
        } else {
            // The idle card was not addressed again, so the frame is released: 0x01 passes it to
            // the pad, and other values get 0xFF with no ACK.
            g_sio.active_device = k_sio_device_none;
            g_sio.selected_slot = ctrl_slot();
            if (b == 0x01) {
                g_sio.active_device = k_sio_device_pad;
                pad_process_byte(0x01);
            } else {
                g_sio.stat |= 0x0005;
                g_sio.rx = 0xFF;
            }
        }
    } else {
        // No device owns the frame yet, so the port bit in CTRL picks the slot and this byte picks
        // the device.
        g_sio.selected_slot = ctrl_slot();
        if (b == 0x01) {
            // An unfinished card command is parked under its own slot before its state is zeroed;
            // in the other order there would be no state left to park.
            if (card.state != 0) {
                sio_card_park(card.slot);
                card.state = 0;
            }
            g_sio.active_device = k_sio_device_pad;
            pad_process_byte(0x01);
        } else {
            mc_load_slot(g_sio.selected_slot);
            if (b == 0x81) {
                bool aborted = false;
                // A fresh 0x81 during an unfinished command closes the old transaction. The
                // aborted flag then forces a new record to be opened for the new slot.
                if (card.state != 0) {
                    abort_card();
                    sio_diag_txn_close(k_sio_txn_abort_reselect);
                    card.state = 0;
                    aborted = true;
                }
                sio_diag_note_probe();
                g_sio.active_device = k_sio_device_card;
                card.slot = g_sio.selected_slot;
                if (aborted || !sio_diag_txn_is_open())
                    sio_diag_txn_open(card.slot);
                mc_process_byte(0x81);
                card_byte = true;
            } else if (card.state != 0 && g_sio.selected_slot == card.slot) {
                g_sio.active_device = k_sio_device_card;
                if (!sio_diag_txn_is_open())
                    sio_diag_txn_open(card.slot);
                mc_process_byte(b);
                card_byte = true;
            } else {
                // Nobody answers: the byte is no address and no unfinished command on this slot
                // can take it. The data register reads 0xFF and no ACK is set.
                if (card.state != 0)
                    sio_diag_txn_close(k_sio_txn_abort_slot);
                g_sio.stat |= 0x0005;
                card.state = 0;
                g_sio.rx = 0xFF;
            }
        }
    }
    sio_diag_byte_end(note, b, card_byte);
}

void complete_byte(void)
{
    SioPacing &p = g_sio.pace;
    const uint8_t b = p.shift_byte;
    if (b == 0x01 && g_sio.card.state >= 10 && g_sio.card.state <= 12)
        sio_diag_note_pad_start_in_readout();
    // Only the handler's own ACK counts: an ACK bit still visible from the byte before must not be taken
    // for one.
    g_sio.stat &= uint16_t(~k_stat_ack);
    route(b);
    // Freed after route, so during the handler the byte still counts as being shifted.
    p.shift_active = 0;
    note_irq_meta();
    const bool acknowledged = g_sio.stat & k_stat_ack;
    // The handler's ACK is taken back out of the status and turned into a countdown, so it becomes
    // visible k_sio_ack_cycles later through complete_ack.
    g_sio.stat &= uint16_t(~k_stat_ack);
    if (acknowledged) {
        p.ack_pending = 1;
        p.ack_remaining = k_sio_ack_cycles;
        // Uses the enable captured when this byte was written, as CTRL may have changed while it
        // shifted.
        p.ack_irq_enable = p.shift_irq_enable;
    }
    // The waiting byte starts at once with a full byte time, so timing stays active. With no byte
    // waiting, timing stops unless an ACK is still due.
    if (p.queued) {
        p.shift_active = 1;
        p.shift_byte = p.queued_byte;
        p.shift_remaining = k_sio_byte_cycles;
        p.shift_irq_enable = p.queued_irq_enable;
        p.queued = 0;
        ++p.bus_index;
        g_sio.stat |= 0x0006;
        sio_diag_note_promotion();
    } else {
        g_sio.stat |= 0x0007;
        if (!p.ack_pending)
            g_sio_timing_active = 0;
    }
}

void complete_ack(void)
{
    SioPacing &p = g_sio.pace;
    p.ack_pending = 0;
    p.ack_remaining = 0;
    g_sio.stat |= k_stat_ack;
    // The ACK bit survives two status reads: read_status shows it in both and clears it after the
    // second.
    p.ack_visible_reads = 2;
    // Either the enable captured at the write or the one in CTRL now is enough for the interrupt.
    // With neither, the ACK shows in the status alone.
    if (!p.ack_irq_enable && !(g_sio.ctrl & k_ctrl_ack_irq))
        return;
    g_sio.stat |= k_stat_irq;
    p.ack_irq_enable = 0;
    const uint32_t before = i_stat;
    psx_irq_raise(7, 0);
    event_ring_record_aux(k_event_irq, k_event_source_sio, 0);
    if (sio_diag_handoff_armed() && (g_sio.irq_meta.source == 1 || g_sio.active_device == k_sio_device_card))
        sio_diag_handoff(k_sio_handoff_card_ack, 0);
    sio_diag_irq(before);
    if (!in_flight())
        g_sio_timing_active = 0;
}

// Walks both timers (the byte in flight and the pending ACK) over n cycles, performing events in order.
void walk(int64_t left)
{
    SioPacing &p = g_sio.pace;
    for (;;) {
        const bool shifting = p.shift_active;
        const bool acking = p.ack_pending;
        if (!shifting && !acking)
            return;
        // A tie goes to the ACK, which belongs to the earlier byte. Completing the new byte first
        // could overwrite that ACK's countdown with its own.
        const bool ack_first = acking && (!shifting || p.ack_remaining <= p.shift_remaining);
        const int64_t due = ack_first ? p.ack_remaining : p.shift_remaining;
        // No event falls within the remaining cycles, so both counters just move on. With 250
        // cycles, an ACK due in 100 and a byte due in 300, the ACK fires first, 150 cycles remain,
        // and the byte is left with 50.
        if (due > left) {
            if (shifting)
                p.shift_remaining -= int32_t(left);
            if (acking)
                p.ack_remaining -= int32_t(left);
            return;
        }
        // A counter at or below zero fires immediately and must not add cycles back to left.
        const int64_t step = due > 0 ? due : 0;
        left -= step;
        if (ack_first) {
            if (shifting)
                p.shift_remaining -= int32_t(step);
            complete_ack();
        } else {
            if (acking)
                p.ack_remaining -= int32_t(step);
            p.shift_remaining = 0;
            complete_byte();
        }
    }
}

// Handles a pad byte within the write itself, so the handler has run before the next register
// access; just the ACK and its interrupt are delayed.
void write_data_sync(uint8_t b)
{
    SioPacing &p = g_sio.pace;
    ++p.bus_index;
    // Whatever was still shifting or queued is dropped, as this path bypasses the paced queue.
    cancel_transfers();
    p.bus_owner = k_sio_bus_pad;
    g_sio_timing_active = 0;
    const uint16_t before = g_sio.stat;
    g_sio.stat &= uint16_t(~k_stat_ack);
    route(b);
    const bool acknowledged = g_sio.stat & k_stat_ack;
    if (acknowledged && (g_sio.ctrl & k_ctrl_ack_irq)) {
        g_sio.stat &= uint16_t(~(k_stat_tx_ready | k_stat_tx_done | k_stat_ack));
        p.ack_pending = 1;
        // The delay covers the byte time as well as the ACK time, because the byte was routed
        // without being shifted.
        p.ack_remaining = k_sio_byte_cycles + k_sio_ack_cycles;
        p.ack_irq_enable = 1;
        g_sio_timing_active = 1;
        g_sio.irq_meta.source = 2;
        g_sio.irq_meta.delay = k_sio_ack_cycles;
        g_sio.irq_meta.slot = uint8_t(g_sio.selected_slot);
        g_sio.irq_meta.card_state = uint8_t(g_sio.card.state);
        g_sio.irq_meta.seq = g_sio.seq;
        event_ring_record_aux(k_event_sync_ack, k_event_source_sio, uint32_t(k_sio_byte_cycles + k_sio_ack_cycles));
        sio_diag_arm_audit(g_sio.active_device, g_sio.ctrl, before, g_sio.stat, true, true, p.deferred_countdown);
    } else {
        // Without an ACK interrupt to wait for, no countdown starts, and an ACK bit set by the
        // handler stays in the status straight away.
        g_sio.stat |= 0x0005;
        sio_diag_arm_audit(g_sio.active_device, g_sio.ctrl, before, g_sio.stat, false, acknowledged,
                           p.deferred_countdown);
    }
}

void write_data(uint8_t b)
{
    g_sio.tx = b;
    const bool gated = !(g_sio.ctrl & k_ctrl_tx_enable);
    sio_diag_note_tx(b, g_sio.ctrl, gated);
    // With transmission disabled the byte is kept in tx but never reaches a device and does not
    // advance bus_index.
    if (gated)
        return;
    // Card frames stay on the paced path even in this mode; a pad frame is recognised by its
    // device, its bus owner or the address byte 0x01.
    if (pad_sync_rx() && g_sio.active_device != k_sio_device_card &&
        (g_sio.active_device == k_sio_device_pad || g_sio.pace.bus_owner == k_sio_bus_pad || b == 0x01)) {
        write_data_sync(b);
        return;
    }
    SioPacing &p = g_sio.pace;
    // The first byte after the index was zeroed names the owner for the rest of the frame: 0x81
    // the card, 0x01 the pad.
    if (p.bus_index == 0)
        p.bus_owner = b == 0x81 ? k_sio_bus_card : b == 0x01 ? k_sio_bus_pad : k_sio_bus_other;
    ++p.bus_index;
    // Captured with the byte, so a CTRL write made before the byte completes does not cancel its
    // interrupt.
    const int32_t irq_enable = (g_sio.ctrl & k_ctrl_ack_irq) ? 1 : 0;
    if (!p.shift_active) {
        g_sio.stat &= uint16_t(~0x0005);
        p.shift_active = 1;
        p.shift_byte = b;
        p.shift_remaining = k_sio_byte_cycles;
        p.shift_irq_enable = irq_enable;
        g_sio_timing_active = 1;
    } else if (!p.queued) {
        g_sio.stat &= uint16_t(~k_stat_tx_done);
        p.queued = 1;
        p.queued_byte = b;
        p.queued_irq_enable = irq_enable;
        sio_diag_note_queue(0);
    } else {
        // One byte is shifting and one is waiting, so a third is dropped and just noted.
        sio_diag_note_queue(1);
    }
}

void write_ctrl(uint16_t value)
{
    const uint16_t old = g_sio.ctrl;
    g_sio.ctrl = value;
    SioPacing &p = g_sio.pace;
    // Acknowledging clears the latched bits but leaves a running countdown alone, so an ACK still
    // due can set them again.
    if (value & k_ctrl_acknowledge) {
        g_sio.stat &= uint16_t(~(k_stat_irq | k_stat_ack));
        p.ack_visible_reads = 0;
    }
    // Reset comes after acknowledge and ends with ctrl at 0, so the other bits of the written
    // value are not stored. The open card transaction is closed before card.state is zeroed, as
    // the test depends on it.
    if (value & k_ctrl_reset) {
        if (g_sio.card.state != 0) {
            sio_diag_note_abort(value);
            sio_diag_txn_close(k_sio_txn_abort_reset);
        }
        g_sio.stat = 0x0005;
        g_sio.mode = 0;
        g_sio.ctrl = 0;
        g_sio.baud = 0;
        sio_pad_frame_idle();
        g_sio.card.state = 0;
        g_sio.parked[0].state = 0;
        g_sio.parked[1].state = 0;
        g_sio.active_device = k_sio_device_none;
        p.deferred_pending = 0;
        p.deferred_countdown = 0;
        p.ack_visible_reads = 0;
        cancel_transfers();
        p.bus_owner = k_sio_bus_none;
        p.bus_index = 0;
        g_sio_timing_active = 0;
    }
    // Edges are taken from the old and written values, not from g_sio.ctrl, which a reset has just
    // cleared.
    const bool old_select = old & k_ctrl_select;
    const bool new_select = value & k_ctrl_select;
    const bool tx_disabled = (old & k_ctrl_tx_enable) && !(value & k_ctrl_tx_enable);
    if (old_select) {
        if (tx_disabled && in_flight()) {
            cancel_transfers();
            g_sio.stat |= 0x0005;
            g_sio_timing_active = 0;
            if (!new_select) {
                p.bus_owner = k_sio_bus_none;
                p.bus_index = 0;
            }
        }
        // Select stays on, so the frame continues: the active device and the card's progress are
        // kept even if transfers were cancelled above.
        if (new_select)
            return;
        // Select falls: the frame ends.
        if (g_sio.active_device == k_sio_device_card) {
            if (sio_diag_txn_is_open() && g_sio.card.state != 0)
                sio_diag_txn_close(k_sio_txn_abort_other);
            // The flag byte is saved for its slot because it outlives the frame; the loop below
            // clears the other progress fields of both slots and leaves flag alone.
            const int32_t slot = g_sio.card.slot;
            if (slot == 0 || slot == 1)
                g_sio.parked[slot].flag = g_sio.card.flag;
        }
        for (CardSlotState &s : g_sio.parked) {
            s.state = 0;
            s.command = 0;
            s.sector = 0;
            s.sector_msb = 0;
            s.sector_lsb = 0;
            s.frame_index = 0;
            s.checksum = 0;
        }
        g_sio.stat |= 0x0005;
        g_sio.card.state = 0;
        sio_pad_frame_idle();
        g_sio.active_device = k_sio_device_none;
        cancel_transfers();
        p.bus_owner = k_sio_bus_none;
        p.bus_index = 0;
        g_sio_timing_active = 0;
    } else if (new_select) {
        // Select rises: a zero index makes the next byte decide the bus owner again.
        p.bus_owner = k_sio_bus_none;
        p.bus_index = 0;
        if (tx_disabled && in_flight()) {
            cancel_transfers();
            g_sio.stat |= 0x0005;
            g_sio_timing_active = 0;
        }
    } else if (tx_disabled && in_flight()) {
        // Transmission was switched off with select low before and after, so there is no device
        // frame to end, just leftover transfers.
        cancel_transfers();
        g_sio.stat |= 0x0005;
        p.bus_owner = k_sio_bus_none;
        p.bus_index = 0;
        g_sio_timing_active = 0;
    }
}

void count_access(void)
{
    // Tested before the increment, so counting from 0 the 1024th access polls the debug server,
    // and then each 1024th after it.
    const bool poll = (g_sio.access_count & 0x3FF) == 0x3FF;
    ++g_sio.access_count;
    if (poll) [[unlikely]]
        debug_server_poll();
}

} // namespace

void sio_init(void)
{
    // The whole state is cleared first, since this assignment would wipe values set earlier. The
    // port of the pad frame then becomes -1, because 0 is a real port.
    g_sio = SioState{};
    g_sio.stat = 0x0005;
    g_sio.rx = 0xFF;
    g_sio.frame.active_port = -1;
    sio_pad_reset_all();
    sio_card_reset_all();
    g_sio_timing_active = 0;
    sio_diag_reset();
}

namespace {

// The registers but the status, which a poll reads.
[[gnu::noinline]] uint32_t read_other(uint32_t a)
{
    switch (a) {
    case k_sio_data: {
        const uint8_t value = g_sio.rx;
        // Reading takes away the received flag but not the byte, so a second read returns the same
        // value until another byte replaces it.
        g_sio.stat &= uint16_t(~k_stat_rx_present);
        const SioCardMachine &card = g_sio.card;
        if (g_sio.active_device == k_sio_device_card && card.state >= 10 && card.state <= 12)
            card_data_writes_arm(value, uint32_t(card.state), uint32_t(card.frame_index), uint32_t(card.slot));
        return value;
    }
    case k_sio_mode:
        return g_sio.mode;
    case k_sio_ctrl:
        return g_sio.ctrl;
    case k_sio_baud:
        return g_sio.baud;
    default:
        return 0;
    }
}

} // namespace

namespace {

// The status, its ACK bit dropped after the reads it stays visible for.
inline uint32_t read_status(void)
{
    // Copied before the bit is dropped, so the last permitted read still shows it: with a count of
    // 2, two reads see the ACK and the third does not.
    const uint16_t value = g_sio.stat;
    if (g_sio.pace.ack_visible_reads > 0 && --g_sio.pace.ack_visible_reads == 0)
        g_sio.stat &= uint16_t(~k_stat_ack);
    return value;
}

// Any register, the access counted (with its debug poll) and the deferred interrupt stepped first.
[[gnu::noinline]] uint32_t read_counted(uint32_t a)
{
    // The deferred interrupt steps before the register is read, so if it fires now, this very read
    // already shows its status bits.
    count_access();
    deferred_step();
    if (a != k_sio_stat)
        return read_other(a);
    return read_status();
}

} // namespace

uint32_t sio_read(uint32_t address)
{
    // Drops the top three address bits, so mirrors of a register match: 0xBF801044 becomes
    // 0x1F801044.
    const uint32_t a = address & 0x1FFFFFFFu;
    // A status poll with no debug poll due and no deferred interrupt counting: only the count moves first.
    if (a == k_sio_stat && (g_sio.access_count & 0x3FF) != 0x3FF && !deferred_counting()) [[likely]] {
        ++g_sio.access_count;
        return read_status();
    }
    return read_counted(a);
}

void sio_write(uint32_t address, uint32_t value)
{
    count_access();
    debug_server_log_sio_write(address, value);
    switch (address & 0x1FFFFFFFu) {
    case k_sio_data:
        write_data(uint8_t(value));
        break;
    case k_sio_mode:
        g_sio.mode = uint16_t(value);
        break;
    case k_sio_ctrl:
        write_ctrl(uint16_t(value));
        break;
    case k_sio_baud:
        g_sio.baud = uint16_t(value);
        break;
    default:
        break;
    }
    // Writes step the deferred interrupt after taking effect, whereas reads step it before.
    deferred_step();
}

void sio_advance(int32_t cycles)
{
    if (cycles == 0)
        return;
    // Two roads, so that each counts with a constant.
    if (!g_sio_timing_active) {
        sio_diag_note_advance(false);
        return;
    }
    sio_diag_note_advance(true);
    if (cycles > 0)
        walk(cycles);
}

// Walks without looking at g_sio_timing_active; walk returns by itself when nothing is pending.
// The deferred interrupt moves one step per call, however many cycles are passed.
void sio_tick(int32_t cycles)
{
    if (cycles > 0)
        walk(cycles);
    deferred_step();
}

// Equal to sio_tick(64) with the sign test left out.
void sio_tick_quantum(void)
{
    walk(64);
    deferred_step();
}

// False while the deferred interrupt counts, because it moves per call and so depends on how time
// is split into ticks.
bool sio_tick_keeps_event_timing(void)
{
    return !deferred_counting();
}

bool sio_read_keeps_event_timing(uint32_t address)
{
    // The status, mode, control and baud registers, as bits of their offsets from the status.
    constexpr uint32_t k_kept = 1u << (k_sio_stat - k_sio_stat) | 1u << (k_sio_mode - k_sio_stat) |
                                1u << (k_sio_ctrl - k_sio_stat) | 1u << (k_sio_baud - k_sio_stat);
    // Addresses below the status register wrap to huge offsets and fail the range test, which also
    // keeps the shift under 32. On the PlayStation the kept offsets are 0, 4, 6 and 10, so the
    // mask is 0x451. The data register is left out, as reading it changes the status.
    const uint32_t offset = (address & 0x1FFFFFFFu) - k_sio_stat;
    return offset < 32 && ((k_kept >> offset) & 1u) && !deferred_counting() && (g_sio.access_count & 0x3FF) != 0x3FF;
}

// Gives the nearest event that could lead to interrupt 7, or 0xFFFFFFFF when bit 7 is masked or
// nothing is due. The end of a byte raises no interrupt itself but may start an ACK, so it counts
// as a bound: an ACK in 100 and a byte in 300 give 100.
uint32_t sio_cycles_to_irq(uint32_t mask)
{
    if (!(mask & 0x80u))
        return 0xFFFFFFFFu;
    const SioPacing &p = g_sio.pace;
    uint32_t next = p.deferred_pending && p.deferred_countdown > 0 ? uint32_t(p.deferred_countdown) : 0xFFFFFFFFu;
    if (g_sio_timing_active) {
        if (p.ack_pending && p.ack_remaining > 0 && uint32_t(p.ack_remaining) < next)
            next = uint32_t(p.ack_remaining);
        if (p.shift_active && p.shift_remaining > 0 && uint32_t(p.shift_remaining) < next)
            next = uint32_t(p.shift_remaining);
    }
    return next;
}

uint32_t sio_get_seq(void)
{
    return g_sio.seq;
}

bool sio_seq_is(uint32_t seq)
{
    return g_sio.seq == seq;
}

// Unlike a guest read, this neither counts an access nor uses up one of the reads the ACK stays
// visible for.
uint16_t sio_peek_stat(void)
{
    return g_sio.stat;
}

uint16_t sio_peek_ctrl(void)
{
    return g_sio.ctrl;
}

uint8_t sio_peek_rx_data(void)
{
    return g_sio.rx;
}

// Copies the values without changing any state; a null pointer skips that value.
void sio_get_freeze_diag(int32_t *pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl, int32_t *card_active)
{
    if (pending)
        *pending = g_sio.pace.deferred_pending;
    if (countdown)
        *countdown = g_sio.pace.deferred_countdown;
    if (stat)
        *stat = g_sio.stat;
    if (ctrl)
        *ctrl = g_sio.ctrl;
    if (card_active)
        *card_active = sio_card_protocol_active() ? 1 : 0;
}
