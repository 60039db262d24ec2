// core/memory_io.h — the I/O window's reads of one width, for the timed loads that know the width and
// have found the address inside the window (memory_io_read of that width), and the window's byte store.
#pragma once
#include <cstdint>

uint32_t memory_io_read_word(uint32_t physical);
uint32_t memory_io_read_half(uint32_t physical);
uint32_t memory_io_read_byte(uint32_t physical);

// A byte store inside the window, as the raw write makes it (value already cut to its byte).
void memory_io_write_byte(uint32_t physical, uint32_t value);
