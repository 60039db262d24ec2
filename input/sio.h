// input/sio.h — the first serial port (SIO0): its registers and byte timing, the byte router, the pad
// protocol with the per-port pad state the host sets, the memory-card protocol, the state section and the
// diagnostics. Every byte takes 1088 cycles on the wire; an acknowledging device pulls ACK 170 cycles
// after the byte arrived, which raises interrupt 7 when enabled.
#pragma once
#include <cstdint>

struct SnapshotSectionApi;

// ---------------------------------------------------------------------------------------------------------
// Port registers and timing (guest addresses 0x1F801040..0x1F80105F)

inline constexpr uint32_t k_sio_data = 0x1F801040u;
inline constexpr uint32_t k_sio_stat = 0x1F801044u;
inline constexpr uint32_t k_sio_mode = 0x1F801048u;
inline constexpr uint32_t k_sio_ctrl = 0x1F80104Au;
inline constexpr uint32_t k_sio_baud = 0x1F80104Eu;

inline constexpr int32_t k_sio_byte_cycles = 1088;
inline constexpr int32_t k_sio_ack_cycles = 170;

extern int32_t g_sio_timing_active;  // a byte, a queued byte or an ACK is in flight

void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);
// Whether a read of the register at this address, made now, leaves sio_cycles_to_irq's answer and every
// other device as they are (no deferred interrupt counting down, no debugger poll due, not the data port).
bool sio_read_keeps_event_timing(uint32_t address);
// Whether sio_tick (0), made now, leaves sio_cycles_to_irq's answer as it is (no deferred interrupt counting
// down): the interrupt-status read makes that tick.
bool sio_tick_keeps_event_timing(void);
void sio_advance(int32_t cycles);
void sio_tick_quantum(void);
uint32_t sio_get_seq(void);
// Whether the progress sequence still reads seq: nothing went out on the port since it was read.
bool sio_seq_is(uint32_t seq);
bool sio_card_protocol_active(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// The byte handlers the router calls: each leaves its answer in RX, ORs 0x0007 into STAT and 0x0080 when
// it acknowledges the byte.
void pad_process_byte(uint8_t b);
void mc_process_byte(uint8_t b);

// ---------------------------------------------------------------------------------------------------------
// Pads: type 0 digital (ID 0x41), 1 analog DualShock (0x73), 2 JogCon (0xE3), 3 NeGcon (0x23). Button
// words are active low. Ports 0 and 1; other port numbers are ignored (setters) or answer neutral values.

extern int32_t g_pad_legacy_cfg;

void pad_commit_type(int32_t port, uint8_t type);
void sio_set_pad_connected(int32_t port, bool on);
void sio_connect_pad(int32_t port);
void sio_set_pad_config_capable(int32_t port, bool on);
void sio_set_pad_state_slot(int32_t port, uint16_t buttons);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_sticks(int32_t port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int32_t port, uint8_t i, uint8_t ii, uint8_t l);
void sio_request_pad_type(int32_t port, uint32_t type);
void sio_set_pad_type(int32_t port, uint32_t type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int32_t port, bool analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_legacy_cfg(bool on);
void sio_set_multitap(int32_t on);
void sio_set_multitap_port(int32_t on);
void sio_set_multitap_analog(bool on);
void sio_netplay_canonicalize_session_pads(void);

void sio_get_pad_rumble(int32_t port, uint8_t *small, uint8_t *large);
uint32_t sio_get_pad_buttons(void);
int32_t sio_get_pad_buttons_slot(int32_t port);
bool sio_get_pad_connected(int32_t port);
uint32_t sio_get_pad_analog(int32_t port);
bool sio_get_pad_mode_locked(int32_t port);
void sio_get_pad_sticks(int32_t port, uint8_t out[4]);
void sio_get_pad_negcon(int32_t port, uint8_t out[3]);
int32_t sio_get_legacy_cfg(void);
int32_t sio_get_multitap(void);
int32_t sio_get_multitap_port(void);
int32_t sio_pad_on_multitap(void);
int32_t sio_get_multitap_analog(void);

// Read-only views for tests and the debug server.
uint8_t sio_get_pad_type_request(int32_t port);     // 0xFF none
uint8_t sio_get_pad_rumble_map(int32_t port, int32_t entry);
bool sio_get_pad_config_mode(int32_t port);
bool sio_get_pad_config_capable(int32_t port);
uint8_t sio_get_pad_analog_device(int32_t port);

// ---------------------------------------------------------------------------------------------------------
// Memory cards: the protocol's state machine (states 0..22) with one parked copy per slot.

struct CardSlotState {
    int32_t state;
    uint8_t command;
    uint16_t sector;
    uint8_t sector_msb;
    uint8_t sector_lsb;
    uint8_t frame[128];
    int32_t frame_index;
    uint8_t checksum;
    uint8_t flag;
};

bool sio_hold_present_for_card(void);
int32_t sio_get_card_state(void);        // the live machine's state
uint8_t sio_get_card_flag(int32_t slot);  // the FLAG byte that slot answers at the next command
void sio_get_card_slot_state(int32_t slot, CardSlotState *out);

// ---------------------------------------------------------------------------------------------------------
// State section: 565 bytes in eight parts; 561, 557 and 541 bytes (older layouts) are accepted too.

struct SioSectionEnds {
    uint32_t registers;  // 10
    uint32_t pad;        // 38
    uint32_t card;       // 475
    uint32_t pacing;     // 533
    uint32_t payload;    // 565
};

inline constexpr uint32_t k_sio_snapshot_bytes = 565;

uint32_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t *out);
bool sio_snapshot_validate(const uint8_t *payload, uint32_t length);
bool sio_snapshot_read(const uint8_t *payload, uint32_t length);
void sio_snapshot_section_ends(SioSectionEnds *out);
extern const SnapshotSectionApi g_sio_section;

// ---------------------------------------------------------------------------------------------------------
// Diagnostics. The rings are fixed arrays of the sizes below; an index advances modulo its ring's size and
// a sequence counts every entry ever written, so min(sequence, size) entries are valid, the newest just
// before the index.

inline constexpr uint32_t k_sio_trace_ring_size = 262144;
inline constexpr uint32_t k_sio_irq_ring_size = 65536;
inline constexpr uint32_t k_sio_card_txn_ring_size = 4096;
inline constexpr uint32_t k_sio_card_handoff_ring_size = 256;

struct SioTraceEntry {
    uint32_t seq;
    uint8_t tx;
    uint8_t rx;
    uint8_t card_state_before;
    uint8_t card_state_after;
    uint8_t device_before;
    uint8_t device_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t abort;
    uint8_t deferred_countdown;  // capped at 255
    uint8_t in_exception;
    uint8_t ctr;                 // guest RAM byte at 0x7514
    uint32_t sr;
    uint8_t parked_state[2];
};

struct SioIrqEntry {
    uint32_t seq;
    uint32_t byte_seq;
    uint32_t istat_before;
    uint32_t istat_after;
    uint32_t card_state;
    uint32_t device;
    uint32_t ctrl;
    uint32_t func;
    uint32_t counter_7514;
    uint8_t source;  // 1 card, 2 pad
    uint8_t slot;
    uint8_t delay;
};

enum SioCardTxnEnd : uint8_t {
    k_sio_txn_open = 0,
    k_sio_txn_success = 1,
    k_sio_txn_abort_reselect = 2,
    k_sio_txn_abort_reset = 3,
    k_sio_txn_abort_slot = 4,
    k_sio_txn_abort_bad_cmd = 5,
    k_sio_txn_abort_other = 6,
};

struct SioCardTxn {
    uint32_t seq;
    uint32_t start_byte_seq;
    uint32_t last_byte_seq;
    uint32_t func_start;
    uint32_t func_end;
    uint8_t slot;
    uint8_t command;
    int16_t sector;
    uint16_t acked_probes;
    uint8_t terminal_state;
    uint8_t end_reason;
    uint16_t byte_count;
    uint8_t tx[256];
    uint8_t rx[256];
};

enum SioHandoffKind : uint8_t {
    k_sio_handoff_probe_abort = 1,
    k_sio_handoff_b7_set = 2,
    k_sio_handoff_b7_clear = 3,
    k_sio_handoff_tx = 4,
    k_sio_handoff_card_ack = 5,
};

struct SioCardHandoffEntry {
    uint8_t kind;
    uint8_t byte;
    uint16_t imask;
    uint32_t store_pc;
    uint32_t func;
    uint32_t ctrl;
    uint32_t stat;
    uint8_t card_state;
    uint64_t cycle;
};

struct SioPaceState {
    uint64_t model;          // 1, "cycle_paced"
    uint64_t quantum;        // 64
    uint64_t shift_active;
    uint64_t shift_remaining;
    uint64_t queued;
    uint64_t ack_pending;
    uint64_t ack_remaining;
    uint64_t bus_owner;      // 0 none, 1 card, 2 pad, 3 other
    uint64_t bus_index;
    uint64_t tx_queued;
    uint64_t tx_dropped_busy;
    uint64_t cross_device_drops;  // always 0
    uint64_t promoted;
    uint64_t promoted_card;
    uint64_t pad_starts_in_card_readout;
    uint64_t cross_device_pad_bytes;  // always 0
};

struct SioBurstStats {
    uint64_t values[10];
};

uint32_t sio_get_trace(SioTraceEntry **ring, int32_t *index);
uint32_t sio_get_irq_ring(SioIrqEntry **ring, int32_t *index);
uint32_t sio_get_card_txns(SioCardTxn **ring, int32_t *index, int32_t *open);
SioCardTxn *sio_get_card_txn_live(void);
SioCardHandoffEntry *sio_get_card_handoff(int32_t *index, int32_t *count);
int32_t sio_card_handoff_cap(void);
int32_t sio_card_handoff_armed(void);
void sio_get_card_arm_audit(uint32_t out[21]);
int32_t sio_get_card_arm_countdown_after(void);
void sio_card_arm_audit_record(int32_t device, uint16_t ctrl, uint16_t stat_before, uint32_t stat_after, bool armed,
                               bool acknowledged, int32_t countdown);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);
void sio_get_freeze_diag(int32_t *pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl, int32_t *card_active);
void sio_get_pace_state(SioPaceState *out);
void sio_get_burst_stats(SioBurstStats *out);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
