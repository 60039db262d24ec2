// debug/event_ring.cpp — interrupt, DMA and scheduler events with the execution mode at the time.
#include "debug/event_ring.h"

#include <cstring>

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "interp/dirty_ram.h"
#include "interp/overlay_loader.h"

namespace {

EventRingRecord s_ring[k_event_ring_size];
uint64_t s_seq;

void record(int kind, int detail, uint32_t aux) {
    EventRingRecord &r = s_ring[s_seq % k_event_ring_size];
    // The record keeps the count from before the increment, so the first event is 0 and s_seq is
    // also the total.
    r.seq = s_seq++;
    r.cycle = psx_get_cycle_count();
    r.pc = g_debug_last_store_pc;
    r.func = g_debug_current_func_addr;
    r.ovl = overlay_loader_native_inprogress();
    r.istat = i_stat;
    r.imask = i_mask;
    r.aux = aux;
    r.kind = (uint16_t)kind;
    // Native overlay code in progress (2) wins over the interpreter (3); 1 means neither was
    // running.
    r.mode = r.ovl ? 2 : g_dirty_interp_active ? 3 : 1;
    r.detail = (uint8_t)detail;
}

}  // namespace

void event_ring_record(int kind, int detail) { record(kind, detail, 0); }
void event_ring_record_aux(int kind, int id, uint32_t value) { record(kind, id, value); }

void event_ring_clear(void) {
    memset(s_ring, 0, sizeof s_ring);
    s_seq = 0;
}

uint64_t event_ring_total(void) { return s_seq; }

const EventRingRecord *event_ring_get(uint64_t seq) {
    // The first test keeps the subtraction from wrapping. With s_seq at 65540, record 4 is the
    // oldest still held, and record 3 has been overwritten by 65539.
    if (seq >= s_seq || s_seq - seq > k_event_ring_size) return nullptr;
    return &s_ring[seq % k_event_ring_size];
}
