// gte/gte_diagnostics.cpp — the GTE ring diagnostics; this build keeps no rings, so they report nothing.
#include "gte/gte.h"

namespace {
int empty_dump(char *out, int size) {
    if (out && size != 0) out[0] = '\0';
    return 0;
}
}  // namespace

uint64_t gte_rtp_ring_total(void) { return 0; }
uint64_t gte_latch_total(void) { return 0; }
uint64_t gte_intpl_ring_total(void) { return 0; }
int gte_rtp_ring_dump_json(char *out, int size, int) { return empty_dump(out, size); }
int gte_latch_dump_json(char *out, int size, int) { return empty_dump(out, size); }
int gte_intpl_ring_dump_json(char *out, int size, int) { return empty_dump(out, size); }
int gte_fstat_dump_json(char *out, int size, int) { return empty_dump(out, size); }
