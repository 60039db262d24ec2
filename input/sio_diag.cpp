// input/sio_diag.cpp — what passes through the serial port, for the debug server and the freeze dump: a
// trace entry per byte, an entry per interrupt, one record per card transaction, the card hand-off audit
// and the counters. None of it changes what the guest sees.
#include "input/sio.h"

#include "input/sio_internal.h"

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"

#include <algorithm>
#include <cstring>

namespace {

// Each audited byte raises tx and exactly one of armed, no_ack and ack_without_irq, so those three
// add up to tx. countdown keeps the value of the latest armed byte.
struct ArmAudit {
    uint32_t tx;
    uint32_t armed;
    uint32_t no_ack;
    uint32_t ack_without_irq;
    uint16_t last_ctrl;
    uint16_t last_stat_before;
    uint32_t last_stat_after;
    int32_t countdown;
};

struct Counters {
    uint32_t probes;
    uint32_t acked_probes;
    uint32_t commands;
    uint32_t reads;
    uint32_t reads_done;
    uint32_t last_caller;
    uint32_t aborts;
    uint32_t abort_state;
    uint32_t abort_ctrl;
    uint32_t max_state;
    uint32_t tx_writes;
    uint32_t tx_gated;
    uint32_t last_ctrl_on_tx;
    uint64_t tx_queued;
    uint64_t tx_dropped;
    uint64_t promoted;
    uint64_t promoted_card;
    uint64_t pad_starts_in_readout;
};

SioTraceEntry s_trace[k_sio_trace_ring_size];
uint32_t s_trace_index;

SioIrqEntry s_irq[k_sio_irq_ring_size];
uint32_t s_irq_index;
uint32_t s_irq_seq;

SioCardTxn s_txns[k_sio_card_txn_ring_size];
uint32_t s_txn_index;
uint32_t s_txn_seq;
// The open transaction is built here and copied into the ring only when it closes, so ring entries
// are finished records.
SioCardTxn s_txn_live;
bool s_txn_open;

SioCardHandoffEntry s_handoff[k_sio_card_handoff_ring_size];
uint32_t s_handoff_index;
uint32_t s_handoff_count;
// Once set, this stays set until sio_diag_reset, and interrupt-mask changes are recorded only
// while it is set.
bool s_handoff_armed;

ArmAudit s_audit[3];  // card, pad, none
Counters s_count;

uint8_t guest_ctr(void)
{
    return uint8_t(psx_read_byte(0x00007514u));
}

// Any device other than card or pad shares the third entry.
ArmAudit &audit_for(int32_t device)
{
    return device == k_sio_device_card ? s_audit[0] : device == k_sio_device_pad ? s_audit[1] : s_audit[2];
}

// The caller supplies the terminal state because the live machine may already be back at 0 when
// the record closes. Without an open record nothing happens, so a second close is harmless.
void close_txn(uint8_t reason, int32_t terminal_state)
{
    if (!s_txn_open)
        return;
    SioCardTxn &t = s_txn_live;
    t.terminal_state = uint8_t(terminal_state);
    t.end_reason = reason;
    t.func_end = g_debug_current_func_addr;
    s_txns[s_txn_index] = t;
    s_txn_index = (s_txn_index + 1) % k_sio_card_txn_ring_size;
    ++s_txn_seq;
    s_txn_open = false;
    // A read probe cut short after 0x81 'R' is where card drivers lose their hand-off: start the audit.
    if (reason == k_sio_txn_abort_other && t.byte_count == 3 && t.tx[0] == 0x81 && t.tx[1] == 'R') {
        s_handoff_armed = true;
        sio_diag_handoff(k_sio_handoff_probe_abort, 'R');
    }
}

} // namespace

// Clears indexes and counts but leaves old ring entries in place; with a count of zero they are no
// longer valid. The trace's count is g_sio.seq, which is not touched here.
void sio_diag_reset(void)
{
    s_trace_index = 0;
    s_irq_index = 0;
    s_irq_seq = 0;
    s_txn_index = 0;
    s_txn_seq = 0;
    s_txn_open = false;
    s_txn_live = SioCardTxn{};
    s_handoff_index = 0;
    s_handoff_count = 0;
    s_handoff_armed = false;
    std::memset(s_audit, 0, sizeof s_audit);
    s_count = Counters{};
    g_sio_advance_diag = SioAdvanceDiag{};
}

// Must run before the byte is handled: sio_diag_byte_end compares these values with the live ones
// to see what the byte changed.
void sio_diag_byte_begin(SioByteNote *note)
{
    note->card_state_before = uint8_t(g_sio.card.state);
    note->device_before = uint8_t(g_sio.active_device);
    // Clamped before narrowing: a countdown of 300 is stored as 255, where a plain cast would give
    // 44.
    note->deferred_before = uint8_t(std::clamp(g_sio.pace.deferred_countdown, 0, 255));
    note->aborts_before = s_count.aborts;
    note->acks_before = s_count.acked_probes;
}

// Must run after the handler has answered, since it reads the reply from g_sio.rx and the new card
// state. The card record is updated first, then a trace entry is written for the byte, whichever
// device it went to.
void sio_diag_byte_end(const SioByteNote &note, uint8_t tx, bool card_byte)
{
    if (card_byte && s_txn_open) {
        SioCardTxn &t = s_txn_live;
        // Bytes beyond the 256th are still counted but not stored, and the count stops at 65535
        // instead of wrapping to 0 and overwriting the start.
        if (t.byte_count < 256) {
            t.tx[t.byte_count] = tx;
            t.rx[t.byte_count] = g_sio.rx;
        }
        if (t.byte_count < 0xFFFF)
            ++t.byte_count;
        t.last_byte_seq = g_sio.seq;
        // The state test keeps out a stale command: while 0x81 is handled in state 0, the machine
        // still holds the previous transaction's command. The first command byte stored stays for
        // the rest of the record.
        if (!t.command && g_sio.card.command && note.card_state_before >= 1)
            t.command = g_sio.card.command;
        // The sector is complete once state 5 has moved on to 6 or 13. Identify goes through 19 to
        // 22 instead, so its record keeps -1.
        if (g_sio.card.state >= 6 && g_sio.card.state <= 18)
            t.sector = int16_t(g_sio.card.sector);
        // A changed counter means the card acknowledged a 0x81 during this very byte.
        if (s_count.acked_probes != note.acks_before)
            ++t.acked_probes;
        const int32_t from = note.card_state_before;
        // A return to state 0 ends the transaction. States 12, 18 and 22 are the last of read,
        // write and identify, so success means the frame ran to its end, whatever status byte it
        // carried. Leaving state 1 means the command was refused. A 0x81 that finds no card starts
        // and ends in state 0, so it does not close the record.
        if (g_sio.card.state == 0 && from != 0) {
            const uint8_t reason = from == 12 || from == 18 || from == 22 ? k_sio_txn_success
                                   : from == 1                       ? k_sio_txn_abort_bad_cmd
                                                                     : k_sio_txn_abort_other;
            close_txn(reason, from);
        }
    }
    SioTraceEntry &e = s_trace[s_trace_index];
    e.seq = g_sio.seq;
    e.tx = tx;
    e.rx = g_sio.rx;
    e.card_state_before = note.card_state_before;
    e.card_state_after = uint8_t(g_sio.card.state);
    e.device_before = note.device_before;
    e.device_after = uint8_t(g_sio.active_device);
    e.ctrl = g_sio.ctrl;
    e.func = g_debug_current_func_addr;
    // Set when sio_diag_note_abort ran between the begin and end calls for this byte.
    e.abort = s_count.aborts != note.aborts_before;
    e.deferred_countdown = note.deferred_before;
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    e.ctr = guest_ctr();
    e.sr = memory_get_sr();
    e.parked_state[0] = uint8_t(g_sio.parked[0].state);
    e.parked_state[1] = uint8_t(g_sio.parked[1].state);
    s_trace_index = (s_trace_index + 1) % k_sio_trace_ring_size;
    // Advanced last, so the trace entry and the card record carry the same number for this byte.
    ++g_sio.seq;
}

// The caller passes the earlier interrupt status because i_stat is read here as the later one.
// Byte number, card state, source, slot and delay come from g_sio.irq_meta, while device, CTRL and
// function are those at the time of this call.
void sio_diag_irq(uint32_t istat_before)
{
    SioIrqEntry &e = s_irq[s_irq_index];
    e.seq = s_irq_seq;
    e.byte_seq = g_sio.irq_meta.seq;
    e.istat_before = istat_before;
    e.istat_after = i_stat;
    e.card_state = uint32_t(g_sio.irq_meta.card_state);
    e.device = uint32_t(g_sio.active_device);
    e.ctrl = g_sio.ctrl;
    e.func = g_debug_current_func_addr;
    e.counter_7514 = guest_ctr();
    e.source = g_sio.irq_meta.source;
    e.slot = g_sio.irq_meta.slot;
    e.delay = g_sio.irq_meta.delay;
    s_irq_index = (s_irq_index + 1) % k_sio_irq_ring_size;
    ++s_irq_seq;
}

// Overwrites the live record without saving it, so a transaction still open must be closed first
// to reach the ring. Its number is the count of records closed so far.
void sio_diag_txn_open(int32_t slot)
{
    s_txn_live = SioCardTxn{};
    s_txn_live.seq = s_txn_seq;
    s_txn_live.start_byte_seq = g_sio.seq;
    s_txn_live.last_byte_seq = g_sio.seq;
    s_txn_live.func_start = g_debug_current_func_addr;
    s_txn_live.slot = uint8_t(slot);
    // Marks the sector as not known yet; 0 would be a real sector.
    s_txn_live.sector = -1;
    s_txn_open = true;
}

bool sio_diag_txn_is_open(void)
{
    return s_txn_open;
}

void sio_diag_txn_close(uint8_t reason)
{
    // Takes the live card state, so call it before the machine is reset or replaced, or the state
    // where the transaction stopped is lost.
    close_txn(reason, g_sio.card.state);
}

// The state is read from the live machine, so this too belongs before any reset of it. State and
// CTRL describe the latest abort only.
void sio_diag_note_abort(uint16_t ctrl)
{
    ++s_count.aborts;
    s_count.abort_state = uint32_t(g_sio.card.state);
    s_count.abort_ctrl = ctrl;
}

void sio_diag_note_probe(void)
{
    ++s_count.probes;
    s_count.last_caller = g_debug_current_func_addr;
}

void sio_diag_note_ack(void)
{
    ++s_count.acked_probes;
}

// Called before the command is checked, so refused commands are counted as well.
void sio_diag_note_command(uint8_t command)
{
    ++s_count.commands;
    if (command == 'R')
        ++s_count.reads;
}

void sio_diag_note_read_finished(void)
{
    ++s_count.reads_done;
}

void sio_diag_note_max_state(int32_t state)
{
    // The sign test comes before the cast, as a negative state would turn into a huge unsigned
    // maximum.
    if (state > 0 && uint32_t(state) > s_count.max_state)
        s_count.max_state = uint32_t(state);
}

void sio_diag_note_tx(uint8_t byte, uint16_t ctrl, bool gated)
{
    ++s_count.tx_writes;
    s_count.last_ctrl_on_tx = ctrl;
    if (gated)
        ++s_count.tx_gated;
    // The first 0x81 sent with the select bit set arms the hand-off log and is its first entry.
    // Once armed, 0x81 and the three command bytes are logged whether or not select is set; other
    // bytes are left out to save the ring's 256 places.
    if (byte == 0x81 && (ctrl & k_ctrl_select) && !s_handoff_armed) {
        s_handoff_armed = true;
        sio_diag_handoff(k_sio_handoff_tx, byte);
    } else if (s_handoff_armed && (byte == 0x81 || byte == 'R' || byte == 'S' || byte == 'W')) {
        sio_diag_handoff(k_sio_handoff_tx, byte);
    }
}

// Outcome 0 means the byte was queued; any other value counts as dropped.
void sio_diag_note_queue(int32_t outcome)
{
    if (outcome == 0)
        ++s_count.tx_queued;
    else
        ++s_count.tx_dropped;
}

void sio_diag_note_promotion(void)
{
    ++s_count.promoted;
    // The owner is read at the time of the call, so bus_owner must already name the promoted
    // byte's device.
    if (g_sio.pace.bus_owner == k_sio_bus_card)
        ++s_count.promoted_card;
}

void sio_diag_note_pad_start_in_readout(void)
{
    ++s_count.pad_starts_in_readout;
}

// Writes an entry whether or not the log is armed; the test is left to the callers. The count
// keeps rising after the ring is full, so 300 entries written means the latest 256 remain and the
// index stands at 44.
void sio_diag_handoff(uint8_t kind, uint8_t byte)
{
    SioCardHandoffEntry &e = s_handoff[s_handoff_index];
    e.kind = kind;
    e.byte = byte;
    e.imask = uint16_t(i_mask & 0x7FFu);
    e.store_pc = g_debug_last_store_pc;
    e.func = g_debug_current_func_addr;
    e.ctrl = g_sio.ctrl;
    e.stat = g_sio.stat;
    e.card_state = uint8_t(g_sio.card.state);
    e.cycle = psx_get_cycle_count();
    s_handoff_index = (s_handoff_index + 1) % k_sio_card_handoff_ring_size;
    ++s_handoff_count;
}

bool sio_diag_handoff_armed(void)
{
    return s_handoff_armed;
}

void sio_diag_handoff_arm(void)
{
    s_handoff_armed = true;
}

void sio_diag_arm_audit(int32_t device, uint16_t ctrl, uint16_t stat_before, uint32_t stat_after, bool armed,
                        bool acknowledged, int32_t countdown)
{
    ArmAudit &a = audit_for(device);
    ++a.tx;
    // armed takes precedence, so acknowledged matters only for a byte that armed nothing.
    if (armed) {
        ++a.armed;
        a.countdown = countdown;
    } else if (!acknowledged) {
        ++a.no_ack;
    } else {
        ++a.ack_without_irq;
    }
    a.last_ctrl = ctrl;
    a.last_stat_before = stat_before;
    a.last_stat_after = stat_after;
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask)
{
    if (!s_handoff_armed)
        return;
    // Only changes of bit 7 are logged: 0x08 to 0x88 records a set, 0x88 to 0x80 records nothing,
    // and 0x80 to 0x00 records a clear.
    const bool was = old_mask & 0x80u;
    const bool now = new_mask & 0x80u;
    if (now && !was)
        sio_diag_handoff(k_sio_handoff_b7_set, 0);
    else if (was && !now)
        sio_diag_handoff(k_sio_handoff_b7_clear, 0);
}

// Hands out the ring itself, not a copy, so later bytes change what the caller sees. Either
// pointer may be null. The newest entry sits just before the index, at the ring's end when the
// index is 0.
uint32_t sio_get_trace(SioTraceEntry **ring, int32_t *index)
{
    if (ring)
        *ring = s_trace;
    if (index)
        *index = int32_t(s_trace_index);
    return g_sio.seq;
}

uint32_t sio_get_irq_ring(SioIrqEntry **ring, int32_t *index)
{
    if (ring)
        *ring = s_irq;
    if (index)
        *index = int32_t(s_irq_index);
    return s_irq_seq;
}

uint32_t sio_get_card_txns(SioCardTxn **ring, int32_t *index, int32_t *open)
{
    if (ring)
        *ring = s_txns;
    if (index)
        *index = int32_t(s_txn_index);
    if (open)
        *open = s_txn_open ? 1 : 0;
    return s_txn_seq;
}

// Null when no transaction is open. The pointer refers to the one live record, which the next
// transaction overwrites, so don't keep it.
SioCardTxn *sio_get_card_txn_live(void)
{
    return s_txn_open ? &s_txn_live : nullptr;
}

SioCardHandoffEntry *sio_get_card_handoff(int32_t *index, int32_t *count)
{
    if (index)
        *index = int32_t(s_handoff_index);
    // This is the total ever written, not the number still held; limit it with
    // sio_card_handoff_cap before walking the ring.
    if (count)
        *count = int32_t(s_handoff_count);
    return s_handoff;
}

int32_t sio_card_handoff_cap(void)
{
    return int32_t(k_sio_card_handoff_ring_size);
}

int32_t sio_card_handoff_armed(void)
{
    return s_handoff_armed ? 1 : 0;
}

// Seven words per device: card at 0 to 6, pad at 7 to 13, the rest at 14 to 20. out[8], for
// example, is the pad's armed count. The countdown is not among them.
void sio_get_card_arm_audit(uint32_t out[21])
{
    if (!out)
        return;
    for (int i = 0; i < 3; ++i) {
        const ArmAudit &a = s_audit[i];
        uint32_t *o = out + i * 7;
        o[0] = a.tx;
        o[1] = a.armed;
        o[2] = a.no_ack;
        o[3] = a.ack_without_irq;
        o[4] = a.last_ctrl;
        o[5] = a.last_stat_before;
        o[6] = a.last_stat_after;
    }
}

int32_t sio_get_card_arm_countdown_after(void)
{
    // Covers the card entry only.
    return s_audit[0].countdown;
}

void sio_card_arm_audit_record(int32_t device, uint16_t ctrl, uint16_t stat_before, uint32_t stat_after, bool armed,
                               bool acknowledged, int32_t countdown)
{
    sio_diag_arm_audit(device, ctrl, stat_before, stat_after, armed, acknowledged, countdown);
}

uint32_t sio_get_mc_probe_count(void) { return s_count.probes; }
uint32_t sio_get_mc_ack_count(void) { return s_count.acked_probes; }
uint32_t sio_get_mc_cmd_count(void) { return s_count.commands; }
uint32_t sio_get_mc_read_count(void) { return s_count.reads; }
uint32_t sio_get_mc_read_done(void) { return s_count.reads_done; }
uint32_t sio_get_mc_last_caller(void) { return s_count.last_caller; }
uint32_t sio_get_mc_abort_count(void) { return s_count.aborts; }
uint32_t sio_get_mc_abort_state(void) { return s_count.abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return s_count.abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return s_count.max_state; }
uint32_t sio_get_tx_writes(void) { return s_count.tx_writes; }
uint32_t sio_get_tx_gated(void) { return s_count.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return s_count.last_ctrl_on_tx; }
SioAdvanceDiag g_sio_advance_diag;

uint64_t sio_get_advance_called(void) { return g_sio_advance_diag.calls; }
uint64_t sio_get_advance_with_work(void) { return g_sio_advance_diag.work; }

void sio_get_pace_state(SioPaceState *out)
{
    if (!out)
        return;
    const SioPacing &p = g_sio.pace;
    *out = SioPaceState{};
    // The structure was zeroed just before, so fields not assigned below, such as the cross-device
    // counts, read 0.
    out->model = 1;
    out->quantum = 64;
    out->shift_active = uint64_t(p.shift_active);
    // Widening through int64_t keeps the sign, so a remaining count of -1 arrives as all ones in
    // 64 bits and can be cast back to -1.
    out->shift_remaining = uint64_t(int64_t(p.shift_remaining));
    out->queued = uint64_t(p.queued);
    out->ack_pending = uint64_t(p.ack_pending);
    out->ack_remaining = uint64_t(int64_t(p.ack_remaining));
    out->bus_owner = uint64_t(p.bus_owner);
    out->bus_index = uint64_t(p.bus_index);
    out->tx_queued = s_count.tx_queued;
    out->tx_dropped_busy = s_count.tx_dropped;
    out->promoted = s_count.promoted;
    out->promoted_card = s_count.promoted_card;
    out->pad_starts_in_card_readout = s_count.pad_starts_in_readout;
}

// No burst figures are gathered here: a caller gets ten zeros, and a null pointer is ignored.
void sio_get_burst_stats(SioBurstStats *out)
{
    if (out)
        *out = SioBurstStats{};
}
