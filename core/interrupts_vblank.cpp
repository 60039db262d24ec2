// core/interrupts_vblank.cpp — the vblank clock and the optional per-sample audio events.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/psx_cycles.h"
#include "core/psx_guest_cycle_scale.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "debug/device_trace.h"
#include "debug/event_ring.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "media/spu.h"

uint32_t g_cycles_since_vblank;
uint32_t g_last_sio_seq_seen;
uint64_t g_last_sio_progress_cycle;
uint64_t g_vblank_raise_count;

namespace {

constexpr uint32_t k_sample_cycles = 768;

void (*s_midframe_audio_pump)(void);
int s_sample_events = -1;
PsxSpuSampleDiag s_diag;

[[gnu::noinline]] bool read_sample_events_setting(void) {
    const char *v = getenv("PSX_SPU_SAMPLE_EVENTS");
    s_sample_events = (v && strcmp(v, "0") == 0) ? 0 : 1;
    return s_sample_events == 1;
}

// The setting, read from the environment on first use.
inline bool sample_events_setting(void) {
    return s_sample_events >= 0 ? s_sample_events == 1 : read_sample_events_setting();
}

// The start of the sample period the clock was last seen in: the service and the next-event query ask for
// the phase after every step, nearly always in the same period, so it is a subtraction (worked out again
// when the clock leaves the period, either way).
uint64_t s_period_start;

[[gnu::noinline]] uint32_t sample_phase_from_scratch(uint64_t cycle) {
    const uint32_t phase = (uint32_t)(cycle % k_sample_cycles);
    s_period_start = cycle - phase;
    return phase;
}

inline uint32_t sample_phase(uint64_t cycle) {
    const uint64_t offset = cycle - s_period_start;
    return offset < k_sample_cycles ? (uint32_t)offset : sample_phase_from_scratch(cycle);
}

// Whether a memory-card exchange holds a due vblank at `now`: while it makes progress, for at most ten
// frames of stall.
inline bool card_holds_vblank(uint64_t now) {
    if (!sio_card_protocol_active()) return false;
    const uint64_t since = now > g_last_sio_progress_cycle ? now - g_last_sio_progress_cycle : 0;
    return since < 10ull * g_psx_vblank_cycles;
}

void vblank_service_loop(void) {
    while (g_cycles_since_vblank >= g_psx_vblank_cycles) {
        if (card_holds_vblank(psx_get_cycle_count())) break;
        g_cycles_since_vblank -= g_psx_vblank_cycles;
        g_irq_dispatch_count = 0;
        uint64_t now = psx_get_cycle_count();
        event_ring_record_aux(10, 16, (uint32_t)now);
        event_ring_record_aux(9, 16, (uint32_t)(now + g_psx_vblank_cycles));
        i_stat |= 1u;
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        ++g_vblank_raise_count;
        event_ring_record(3, 0);
        gpu_vblank_tick();
        psx_guest_cycle_scale_vblank();
        psx_interrupts_session_refresh();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
    }
}

}  // namespace

void interrupts_vblank_reset(void) {
    g_cycles_since_vblank = 0;
}

void interrupts_update_sio_progress(void) {
    uint32_t seq = sio_get_seq();
    if (seq != g_last_sio_seq_seen) {
        g_last_sio_seq_seen = seq;
        g_last_sio_progress_cycle = psx_get_cycle_count();
    }
}

uint64_t interrupts_last_sio_progress_cycle(void) { return g_last_sio_progress_cycle; }

void interrupts_advance_cycles(uint32_t n) {
    g_cycles_since_vblank += n;
    interrupts_update_sio_progress();
    if (!g_irq_in_exception && g_cycles_since_vblank >= g_psx_vblank_cycles) vblank_service_loop();
}

void interrupts_service_scheduled_events(void) {
    interrupts_update_sio_progress();
    if (!g_irq_in_exception && g_cycles_since_vblank >= g_psx_vblank_cycles) vblank_service_loop();
}

uint32_t interrupts_cycles_to_vblank(void) {
    return g_cycles_since_vblank >= g_psx_vblank_cycles ? 0 : g_psx_vblank_cycles - g_cycles_since_vblank;
}

uint32_t interrupts_cycles_to_vblank_change(void) {
    if (g_cycles_since_vblank < g_psx_vblank_cycles) return g_psx_vblank_cycles - g_cycles_since_vblank;
    const uint64_t now = psx_cycle_count;
    if (g_irq_in_exception || !card_holds_vblank(now)) return 0;
    // The exchange's progress comes from the serial port's own events or from its port writes; short of
    // them the hold ends at its stall limit.
    const uint64_t limit = g_last_sio_progress_cycle + 10ull * g_psx_vblank_cycles;
    return (uint32_t)std::min<uint64_t>(limit - now, 0xFFFFFFFEu);
}

bool interrupts_vblank_counts_down(uint32_t n) {
    return (uint64_t)g_cycles_since_vblank + n < g_psx_vblank_cycles && sio_seq_is(g_last_sio_seq_seen);
}

uint32_t interrupts_get_cycles_since_vblank(void) { return g_cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t n) {
    g_cycles_since_vblank = n;
}

uint32_t cycles_to_next_event(void) {
    uint32_t d = 0xFFFFFFFFu;
    if (i_mask & 1u) d = interrupts_cycles_to_vblank();
    d = std::min(d, timers_cycles_to_irq(i_mask));
    d = std::min(d, cdrom_cycles_to_irq(i_mask));
    d = std::min(d, dma_cycles_to_irq(i_mask));
    d = std::min(d, sio_cycles_to_irq(i_mask));
    return d;
}

void psx_set_midframe_audio_pump(void (*pump)(void)) { s_midframe_audio_pump = pump; }

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    ++s_diag.deadline_queries;
    if (!sample_events_setting()) {
        ++s_diag.mode_rejects;
        return 0xFFFFFFFFu;
    }
    if (!s_midframe_audio_pump) {
        ++s_diag.pump_null_rejects;
        return 0xFFFFFFFFu;
    }
    if (!(spu_ctrl_read() & 0x40u)) {
        ++s_diag.ctrl_rejects;
        return 0xFFFFFFFFu;
    }
    ++s_diag.enabled_queries;
    uint32_t phase = sample_phase(psx_get_cycle_count());
    uint32_t answer = k_sample_cycles - phase;
    s_diag.last_query_phase = phase;
    s_diag.last_query_delta = answer;
    return answer;
}

namespace {

// A service on a boundary or with the SPU interrupt on: counted, and the pump run on the observed time's
// boundary.
[[gnu::noinline]] void sample_event_counted(void) {
    // The clock's phase, and the observed time's (the same unless cycles are held in a batch).
    const uint64_t raw = psx_cycle_count;
    const uint32_t raw_phase = sample_phase(raw);
    const bool enabled = spu_ctrl_read() & 0x40u;
    const uint64_t full = psx_get_cycle_count();
    bool raw_boundary = raw_phase == 0;
    bool full_boundary = full == raw ? raw_boundary : full % k_sample_cycles == 0;
    if (!enabled) {
        if (raw_boundary) {
            ++s_diag.raw_boundaries;
            if (!full_boundary) ++s_diag.deferred_mismatches;
        }
        return;
    }
    ++s_diag.enabled_services;
    s_diag.last_service_phase = raw_phase;
    if (raw_boundary) {
        ++s_diag.raw_boundaries;
        if (!full_boundary) ++s_diag.deferred_mismatches;
    }
    if (full_boundary) {
        ++s_diag.service_pumps;
        s_midframe_audio_pump();
    }
}

}  // namespace

void psx_spu_sample_event_service(void) {
    ++s_diag.service_checks;
    if (!sample_events_setting() || !s_midframe_audio_pump) return;
    // Off a boundary with the SPU interrupt off there is nothing to count (nothing is kept across the
    // call, so the common case saves no registers).
    if (sample_phase(psx_cycle_count) != 0 && !(spu_ctrl_read() & 0x40u)) return;
    sample_event_counted();
}

void psx_spu_sample_event_diag(PsxSpuSampleDiag *out) {
    if (out) *out = s_diag;
}
