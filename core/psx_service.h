// core/psx_service.h — the device service: the timed devices (serial port, CD-ROM drive, DMA, root
// counters, vblank clock, SPU sample event) are brought up to the clock lazily, from event to event, when a
// charge reaches the service point, and before every I/O register access. Each device answers its own
// distance query; the service takes the minimum.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_psx_service_cap = 16384;  // the service point is never further ahead
inline constexpr uint32_t k_psx_no_event = 0xFFFFFFFFu;

// Brings every device to psx_cycle_count and sets psx_next_service_cycle; nothing while already in the
// service; while time is frozen, only the frozen service point.
void psx_devices_service_to_now(void);
// The exact advance of replay and conservative modes: in conservative mode every cycle is a service.
void psx_advance_cycles_slow(uint32_t n);
// Before an I/O register access: pending cycles committed, the devices brought to the exact cycle.
void psx_devices_mmio_sync(void);
// The same before a read; one that changes nothing the devices' distance queries see (keeps_events) finds
// them where they stand when a service to now would only count them down (the next service steps the whole
// span at once, which gives the same).
void psx_devices_mmio_sync_read(bool keeps_events);
// After a register write: an event the write scheduled before the service point moves the point closer.
void psx_devices_reschedule(void);

// The starvation watchdog and PC sample hooks (nothing calls them in this build).
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

// For the clock's resets (core/psx_cycle_windows.cpp): the devices taken to stand at the clock, with a
// service at the next charge; and the hook schedules started over, so the first service runs both.
void psx_devices_take_current(void);
void psx_devices_restart_hooks(void);
