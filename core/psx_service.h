// core/psx_service.h — device-service calls made only by the runtime's own devices, kept out of the header
// compiled guest code includes.
#pragma once
#include <cstdint>

// The service keeps the step it last asked the devices for until guest time reaches the next service, a
// port access moves an event, or this is called. Whatever changes a device's next event other than through
// its ports or inside the service (a restore, a reset, a device's state set directly, a test's stand-in
// device) calls it before the next service, and before the change where the counting devices may be held
// (it gives them their held cycles first).
void psx_devices_invalidate_service_step(void);

// The counting devices (serial port, drive, timers, sample clock) given the cycles a service left held for
// them, so that they stand at the devices' clock. Whatever asks them for an event or reads their state
// outside the service and its port syncs calls it first; the step's invalidation does.
void psx_devices_catch_up_held(void);

// The device sync before a port write. A write that changes nothing the next-event query sees is synced as
// a read that keeps the step (kept: it needs no rescheduling after it); any other has the devices brought
// to now and the step dropped (moving).
void psx_devices_mmio_sync_kept_write(void);
void psx_devices_mmio_sync_moving_write(void);

// Forgets the quiet span the DMA's last event query found ahead; the step's invalidation calls it.
void dma_forget_quiet_span(void);

// A DMA advance of `cycles` that ends exactly on the MDEC output channel's due word, with only that channel
// under way, the MDEC's ready answer standing and more words to come: dma_advance(cycles - 1) and then
// dma_advance(1) in one call (the clock at the word's cycle). Answers the DMA's next event then, as
// dma_cycles_to_internal_event answers it; 0, with nothing done, when the advance is not that one.
uint32_t dma_take_output_word(uint32_t cycles);

// The service's own road for a step that ends on that word: on unless a test turns it off to hold it
// against the general service; and how many services it has taken.
void psx_devices_set_word_road(bool on);
uint64_t psx_devices_word_road_services(void);

// Whether PSX_SERVICE_STEP_CHECK=1 asks for every remembered answer to be checked against the devices.
bool psx_service_step_check(void);

// Whether advancing the vblank clock by n cycles from now serves no vblank: none falls due by then, or a
// due one stays held (by the interrupt handler running, or by a memory-card exchange short of its limit).
bool interrupts_vblank_waits_through(uint32_t n);

// The distance to the vblank clock's next change the service must stop at: the next vblank, or, for a due
// one a memory-card exchange holds, the end of the hold short of the exchange's progress; 0 when a due
// vblank waits only on the interrupt handler's end or is not held at all.
uint32_t interrupts_cycles_to_vblank_change(void);
