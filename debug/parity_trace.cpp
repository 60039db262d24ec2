// debug/parity_trace.cpp — dispatches and thread yields with the current thread and six watched words,
// recorded while armed to compare two runs of the same guest code.
#include "debug/parity_trace.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "host/host_frame.h"

// While armed, each accepted dispatch or yield becomes a ring record with the current thread, the
// registers and the watched words. Stores are reported separately: the last write to each watched
// word is remembered and copied into the records that follow. Arming allocates the ring, without
// which nothing is recorded. A record whose target is the trigger freezes both paths until a
// reset.
int32_t g_parity_trace_armed;

namespace {

constexpr uint32_t k_size = k_parity_trace_size;
using ParityRecord = ParityTraceRecord;

struct LastWrite {
    uint32_t pc;
    uint64_t cycle;
    uint32_t frame;
    uint32_t tcb;
};

std::vector<ParityRecord> s_ring;
uint64_t s_seq;
int s_frozen;
uint32_t s_tcb, s_trigger, s_epc_offset = 136, s_state_offset;
uint32_t s_watch[6];
int s_watch_count;
LastWrite s_last[6];
uint32_t s_last_tcb;

}  // namespace

void parity_trace_config(uint32_t tcb, uint32_t trigger, uint32_t epc_offset, uint32_t state_offset,
                         const uint32_t *watch, int watch_count) {
    s_tcb = tcb;
    s_trigger = trigger;
    s_epc_offset = epc_offset;
    s_state_offset = state_offset;
    s_watch_count = std::clamp(watch_count, 0, 6);
    for (int i = 0; i < 6; ++i) s_watch[i] = (watch && i < s_watch_count) ? watch[i] : 0;
    // The remembered writes belong to the old addresses.
    memset(s_last, 0, sizeof s_last);
}

void parity_trace_arm(int on) {
    // The ring is allocated at the first arming and kept on disarming, so the records can still be
    // read afterwards.
    if (on && s_ring.empty()) s_ring.resize(k_size);
    g_parity_trace_armed = on != 0;
    psx_store_hooked_update();
}

int parity_trace_is_armed(void) { return g_parity_trace_armed; }
int parity_trace_is_frozen(void) { return s_frozen; }
uint64_t parity_trace_total(void) { return s_seq; }

// The configuration and the armed flag stay, so an armed trace goes on recording at once, numbered
// from 0.
void parity_trace_reset(void) {
    s_seq = 0;
    s_frozen = 0;
    std::fill(s_ring.begin(), s_ring.end(), ParityRecord{});
    memset(s_last, 0, sizeof s_last);
    s_last_tcb = 0;
}

void parity_trace_record(int kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t target,
                         uint32_t (*read_word)(CPUState *ctx, uint32_t address), CPUState *ctx) {
    if (!g_parity_trace_armed || s_frozen || !read_word || s_ring.empty()) return;
    // The word at 0x108 points to a block whose first word is the current thread.
    uint32_t pcb = read_word(ctx, 0x108);
    uint32_t cur = 0;
    if (pcb) {
        cur = read_word(ctx, pcb);
        // Noted before the filter below, so that later writes are credited to the running thread
        // even when its dispatch is not recorded.
        s_last_tcb = cur;
        if (s_tcb && cur != s_tcb) return;
    } else {
        s_last_tcb = 0;
        if (s_tcb) return;
    }
    ParityRecord &r = s_ring[s_seq % k_size];
    r = ParityRecord{};
    r.seq = s_seq;
    r.frame = (uint32_t)s_frame_count;
    r.kind = (uint32_t)kind;
    r.cycle = psx_get_cycle_count();
    r.cur_tcb = cur;
    r.pc = pc;
    r.ra = ra;
    r.sp = sp;
    r.target = target;
    // Past the filter, s_tcb equals the current thread. With no thread chosen, both fields keep
    // the zeros of the cleared record.
    if (s_tcb) {
        r.epc = read_word(ctx, s_tcb + s_epc_offset);
        r.state = read_word(ctx, s_tcb + s_state_offset);
    }
    for (int i = 0; i < 6; ++i) {
        r.w[i] = i < s_watch_count ? read_word(ctx, s_watch[i]) : 0;
        r.wwpc[i] = s_last[i].pc;
        r.wwcy[i] = s_last[i].cycle;
        r.wwf[i] = s_last[i].frame;
        r.wwt[i] = s_last[i].tcb;
    }
    ++s_seq;
    // The triggering record is kept as the newest one, its kind replaced by 6. Dispatches of
    // filtered-out threads returned earlier and cannot trigger.
    if (s_trigger && target == s_trigger) {
        s_frozen = 1;
        r.kind = 6;
    }
}

void parity_trace_note_write(uint32_t address, uint32_t size, uint32_t writer_pc) {
    if (!g_parity_trace_armed || s_frozen) return;
    // Dropping the top three bits makes mirrored addresses compare equal: 0x80010000 and
    // 0xA0010000 both become 0x00010000.
    uint64_t lo = address & 0x1FFFFFFFu;
    uint64_t hi = lo + (size ? size : 1);
    for (int i = 0; i < s_watch_count; ++i) {
        uint64_t w = s_watch[i] & 0x1FFFFFFFu;
        // Any overlap counts: for a watched word at 0x1000, a byte store at 0x1003 hits and a
        // store at 0x1004 misses.
        if (lo < w + 4 && hi > w) s_last[i] = LastWrite{writer_pc, psx_get_cycle_count(), (uint32_t)s_frame_count, s_last_tcb};
    }
}

uint32_t parity_trace_get(ParityTraceRecord *out, uint32_t count) {
    if (!out || s_ring.empty()) return 0;
    const uint64_t n = std::min<uint64_t>({count, s_seq, k_size});
    for (uint64_t i = 0; i < n; ++i) out[i] = s_ring[(s_seq - n + i) % k_size];
    return (uint32_t)n;
}

const char *parity_kind_str(uint32_t kind) {
    static const char *const k_names[] = {"dispatch", "changethread", "rfe", "yield", "save", "restore", "trigger"};
    return kind < 7 ? k_names[kind] : "?";
}
