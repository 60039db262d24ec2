// debug/guest_tty.cpp — the guest's printed characters.
#include "debug/guest_tty.h"

#include <algorithm>
#include <cstdio>

namespace {

// Each character goes two ways: unchanged into a ring indexed by a running total, and filtered
// into a line buffer that is printed when the line ends or is full.
char s_ring[k_guest_tty_ring_size];
uint64_t s_total;
char s_line[k_guest_tty_line_max + 1];
uint32_t s_line_length;

void print_line(void) {
    s_line[s_line_length] = 0;
    fprintf(stderr, "tty: %s\n", s_line);
    s_line_length = 0;
}

}  // namespace

void psx_guest_tty_putchar(int ch) {
    const unsigned char c = (unsigned char)ch;
    s_ring[s_total++ % k_guest_tty_ring_size] = (char)c;
    if (c == '\n') return print_line();
    if (c == '\r') return;
    // Tested before the append, so a line of exactly 256 characters and its line feed print once,
    // with no empty line after.
    if (s_line_length == k_guest_tty_line_max) print_line();
    // A guest's escape sequences and other control bytes never reach the terminal.
    s_line[s_line_length++] = (c < 0x20 && c != '\t') || c == 0x7F ? '?' : (char)c;
}

size_t psx_guest_tty_snapshot(char *buffer, size_t size, uint64_t *total) {
    if (total) *total = s_total;
    const size_t n = (size_t)std::min<uint64_t>({size, k_guest_tty_ring_size, s_total});
    // With a total of 70000 and n = 100, copying starts at character 69900, slot 4364.
    for (size_t i = 0; buffer && i < n; ++i) buffer[i] = s_ring[(s_total - n + i) % k_guest_tty_ring_size];
    return n;
}

void psx_guest_tty_reset(void) {
    s_total = 0;
    s_line_length = 0;
}
