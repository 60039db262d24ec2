// input/sio_internal.h — the serial port's live state, shared by its translation units (port and router,
// pad protocol, card protocol, state section, diagnostics).
#pragma once
#include <cstdint>

#include "input/sio.h"

enum SioDevice : int32_t { k_sio_device_none = 0, k_sio_device_pad = 1, k_sio_device_card = 2 };
enum SioBusOwner : int32_t { k_sio_bus_none = 0, k_sio_bus_card = 1, k_sio_bus_pad = 2, k_sio_bus_other = 3 };

inline constexpr uint16_t k_stat_tx_ready = 0x0001;
inline constexpr uint16_t k_stat_rx_present = 0x0002;
inline constexpr uint16_t k_stat_tx_done = 0x0004;
inline constexpr uint16_t k_stat_ack = 0x0080;
inline constexpr uint16_t k_stat_irq = 0x0200;

inline constexpr uint16_t k_ctrl_tx_enable = 0x0001;
inline constexpr uint16_t k_ctrl_select = 0x0002;
inline constexpr uint16_t k_ctrl_acknowledge = 0x0010;
inline constexpr uint16_t k_ctrl_reset = 0x0040;
inline constexpr uint16_t k_ctrl_ack_irq = 0x1000;
inline constexpr uint16_t k_ctrl_port2 = 0x2000;

struct SioPacing {
    int32_t shift_active;
    uint8_t shift_byte;
    int32_t shift_remaining;
    int32_t shift_irq_enable;
    int32_t queued;
    uint8_t queued_byte;
    int32_t queued_irq_enable;
    int32_t ack_pending;
    int32_t ack_remaining;
    int32_t ack_irq_enable;
    int32_t bus_owner;
    int32_t bus_index;
    int32_t deferred_pending;
    int32_t deferred_countdown;
    int32_t ack_visible_reads;
};

struct SioIrqMeta {
    uint8_t source;  // 1 card, 2 pad
    uint8_t slot;
    uint8_t delay;
    uint8_t card_state;
    uint32_t seq;
};

struct SioPadPort {
    uint8_t type;            // 0 digital, 1 analog, 2 JogCon, 3 NeGcon
    uint8_t analog_device;   // 1 or 2: the type that analog mode selects
    uint8_t config_capable;
    uint8_t in_config;
    uint8_t locked;
    uint8_t type_request;    // 0xFF none
    uint16_t buttons;
    uint8_t stick[4];
    uint8_t negcon[3];       // I, II, L
    uint8_t rumble_map[6];
    uint8_t rumble_small;
    uint8_t rumble_large;
    int8_t jog_last;
    uint8_t jog_motor;
};

struct SioPadFrame {
    int32_t state;        // 0 idle, 1 command expected, 2 response streaming
    int32_t active_port;  // -1 none
    uint8_t command;
    uint8_t response[8];
    uint8_t length;
    uint8_t index;
};

struct SioCardMachine {
    int32_t state;
    int32_t slot;
    uint8_t command;
    uint16_t sector;
    uint8_t sector_msb;
    uint8_t sector_lsb;
    uint8_t frame[128];
    int32_t frame_index;
    uint8_t checksum;
    uint8_t flag;
};

struct SioState {
    // Registers
    uint8_t tx;
    uint8_t rx;
    uint16_t stat;
    uint16_t mode;
    uint16_t ctrl;
    uint16_t baud;
    SioPacing pace;
    SioIrqMeta irq_meta;
    // Router
    int32_t active_device;
    int32_t selected_slot;
    uint32_t seq;
    int32_t access_count;
    // Pads
    SioPadPort pad[2];
    SioPadFrame frame;
    uint8_t connected;  // bit n: port n
    int32_t multitap_analog;
    // Cards
    SioCardMachine card;
    CardSlotState parked[2];
};

extern SioState g_sio;

// Pad protocol (sio_pad.cpp)
void sio_pad_reset_all(void);
void sio_pad_frame_idle(void);

// Card protocol (sio_card.cpp)
void sio_card_reset_all(void);
void sio_card_park(int32_t slot);
void mc_load_slot(int32_t slot);

// Diagnostics (sio_diag.cpp)
void sio_diag_reset(void);
struct SioByteNote {
    uint8_t card_state_before;
    uint8_t device_before;
    uint8_t deferred_before;
    uint32_t aborts_before;
    uint32_t acks_before;
};
void sio_diag_byte_begin(SioByteNote *note);
void sio_diag_byte_end(const SioByteNote &note, uint8_t tx, bool card_byte);
void sio_diag_irq(uint32_t istat_before);
void sio_diag_txn_open(int32_t slot);
bool sio_diag_txn_is_open(void);
void sio_diag_txn_close(uint8_t reason);
void sio_diag_note_abort(uint16_t ctrl);
void sio_diag_note_probe(void);
void sio_diag_note_ack(void);
void sio_diag_note_command(uint8_t command);
void sio_diag_note_read_finished(void);
void sio_diag_note_max_state(int32_t state);
void sio_diag_note_tx(uint8_t byte, uint16_t ctrl, bool gated);
void sio_diag_note_queue(int32_t outcome);  // 0 queued, 1 dropped
void sio_diag_note_promotion(void);
void sio_diag_note_pad_start_in_readout(void);
void sio_diag_handoff(uint8_t kind, uint8_t byte);
bool sio_diag_handoff_armed(void);
void sio_diag_handoff_arm(void);
void sio_diag_arm_audit(int32_t device, uint16_t ctrl, uint16_t stat_before, uint32_t stat_after, bool armed,
                        bool acknowledged, int32_t countdown);
// Counts of sio_advance calls and of those with timing work to do; kept in line, as the device service
// advances the port at every step.
struct SioAdvanceDiag {
    uint64_t calls;
    uint64_t work;
};
extern SioAdvanceDiag g_sio_advance_diag;
inline void sio_diag_note_advance(bool work)
{
    ++g_sio_advance_diag.calls;
    g_sio_advance_diag.work += work;
}
