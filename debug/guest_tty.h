// debug/guest_tty.h — what the guest prints: a ring of every character and the current line, echoed to
// standard error a line at a time.
#pragma once
#include <cstddef>
#include <cstdint>

inline constexpr uint32_t k_guest_tty_ring_size = 65536;
inline constexpr uint32_t k_guest_tty_line_max = 256;

// Takes one printed character. A line feed prints the line as "tty: <line>"; a carriage return is not kept
// in the line; a full line is printed before the next character starts a new one. Control bytes other than
// tab are printed as '?' (the ring keeps them as they came).
void psx_guest_tty_putchar(int ch);
// The newest min(size, ring size, total) characters, oldest first, into buffer (only the length with a null
// buffer); *total (may be null) gets the count of characters ever printed.
size_t psx_guest_tty_snapshot(char *buffer, size_t size, uint64_t *total);
void psx_guest_tty_reset(void);
