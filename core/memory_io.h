// core/memory_io.h — the I/O window's reads of one width, for the timed loads that know the width and
// have found the address inside the window (memory_io_read of that width), the device sync such a read
// takes, and the window's byte store.
#pragma once
#include <cstdint>

uint32_t memory_io_read_word(uint32_t physical);
uint32_t memory_io_read_half(uint32_t physical);
uint32_t memory_io_read_byte(uint32_t physical);

// A byte store inside the window, as the raw write makes it (value already cut to its byte).
void memory_io_write_byte(uint32_t physical, uint32_t value);

// The same reads from a timed load that has committed its cycles outside the device service (no batch
// open, no local accumulator): their sync leaves those tests out. The halfword comes cut to 16 bits.
uint32_t memory_io_read_word_settled(uint32_t physical);
uint32_t memory_io_read_half_settled(uint32_t physical);
uint32_t memory_io_read_byte_settled(uint32_t physical);

// Whether a read at this address of the window changes nothing the devices' next-event query sees.
bool memory_io_read_keeps_step(uint32_t physical);

// The devices brought to now before a read, or left as they stand when `keeps` (the read changes nothing
// the next-event query sees) and a service to now would leave them as they are.
void psx_devices_mmio_sync_read_as(bool keeps);
// The same with the clock settled outside the device service, as the settled reads find it.
void psx_devices_mmio_sync_read_settled(bool keeps);
