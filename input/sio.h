// input/sio.h — the serial port, as the guest machine core calls it.
#pragma once
#include <cstdint>

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);
void sio_advance(int32_t cycles);
uint32_t sio_get_seq(void);
bool sio_card_protocol_active(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);

// Read by the freeze dump.
void sio_get_freeze_diag(int32_t *pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl, int32_t *card_active);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);

// Read by the GPU's deferred present: true while a memory-card transaction keeps making progress.
bool sio_hold_present_for_card(void);
