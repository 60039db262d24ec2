// interp/overlay_loader_diag.h — what the overlay loader and its dispatch show of themselves: counters,
// JSON dumps into a caller's buffer (each returns the characters written) and the register fingerprint
// log. The getters of overlay_loader.h (status, counters, resident CRC) belong here too. Every
// out-parameter is optional.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <cstdio>

void overlay_loader_get_reload_debug(int *valid, uint32_t *self_mod_blacklists, int *candidates, int *modules,
                                     uint32_t *last_crc, uint64_t *rehashes, uint64_t *rehash_misses,
                                     uint32_t *last_crc_again);
void overlay_loader_get_load_timing(uint64_t *a, uint64_t *b, uint64_t *c);
// With hot statistics on: the busiest slot's address and calls, and every slot restarted; else 0 and 0.
void overlay_loader_take_hot_native(uint32_t *address, uint64_t *calls);
uint64_t overlay_loader_gen_fastpath(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_segment_native(void);
void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *address, uint64_t *count);
// The interrupt check outcomes: unit, suppressed, none pending, status register, no delivery, entered.
void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *suppressed, uint64_t *none_pending,
                                     uint64_t *status, uint64_t *no_delivery, uint64_t *entered);

int overlay_loader_dump_candidates(char *buffer, int size);
int overlay_loader_dump_candidates_at(uint32_t address, char *buffer, int size);
int overlay_loader_dump_lazy_at(uint32_t address, char *buffer, int size);
int overlay_loader_dump_native_ring(char *buffer, int size);

// The CRC-32 of registers 1 to 31, hi and lo, in that order.
struct CPUState;
uint32_t overlay_regs_crc(const CPUState *ctx);
// The last records of the fingerprint log as JSON, oldest first: the count written, -1 when the file
// cannot be created.
int overlay_loader_write_fp_file(const char *path);

// The dumps' writer: formatted text into a caller's buffer, cut at its end; `length` counts what stands in
// it. A dump adds records while room(margin) holds and always closes its brackets.
struct OverlayJsonOut {
    char *buffer;
    int size;
    int length;

    void add(const char *format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!buffer || size <= 0 || length >= size - 1) return;
        va_list args;
        va_start(args, format);
        int wrote = vsnprintf(buffer + length, size - length, format, args);
        va_end(args);
        if (wrote > 0) length = wrote < size - length ? length + wrote : size - 1;
    }
    bool room(int margin) const { return size - length >= margin; }
};
