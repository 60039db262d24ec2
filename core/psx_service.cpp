// core/psx_service.cpp — the device service: every device brought up to the clock from event to event, the
// next service point at the nearest event, the exact advance of the conservative and replay modes, and the
// sync before every I/O register access.
#include "core/psx_service.h"
#include "core/psx_service_check.h"
#include "core/psx_service_io.h"

#include <algorithm>

#include "core/dma.h"
#include "core/dma_service.h"
#include "core/interrupts.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "debug/starvation_ring.h"
#include "disc/cdrom.h"
#include "input/sio.h"

namespace {

uint64_t s_devices_synced_cycle;
// The cycles the five devices other than the DMA stand behind s_devices_synced_cycle: spans where they only
// count down are left for them to take at once, when a service needs them, an I/O access or a state does.
uint32_t s_others_lag;
uint64_t s_next_watchdog;
uint64_t s_next_pc_sample;
uint64_t s_next_hook;  // the nearer of the two

// The service's one cached answer: the nearest event as a clock, of every device and of every device but
// the DMA, as the devices answered them at their own clock (s_devices_synced_cycle); 0 when unknown. It
// stands while no I/O access but reads that change nothing the answers see has come since (every other
// access forgets it). A read short of that event then finds the devices as the service
// would leave them, when every device says its advance up to the read only counts down
// (psx_devices_mmio_sync_read); and the next service starts from the answers without asking again.
// Checked against the devices' own answers at every use while psx_devices_set_checked is on.
uint64_t s_next_event_cycle;
uint64_t s_others_event_cycle;
bool s_checked;
uint64_t s_check_uses;
uint64_t s_check_faults;

// The nearest event of any device (0 when one is due now), and that of every device but the DMA. Once a
// device answers 1 or less the service's step is one cycle whatever the others answer, so they are not
// asked; `others` is then that answer too.
struct NextEvents {
    uint32_t nearest;
    uint32_t others;
};

void others_catch_up(void);

// Asked with the others at the devices' clock.
NextEvents next_events(void) {
    if (s_others_lag) others_catch_up();
    uint32_t others = sio_cycles_to_irq(0xFFFFFFFFu);
    if (others > 1) others = std::min(others, cdrom_cycles_to_irq(0xFFFFFFFFu));
    uint32_t d = others;
    if (d > 1) d = std::min(d, dma_cycles_to_internal_event());
    if (d > 1) d = std::min(d, others = std::min(others, timers_cycles_to_irq(0xFFFFFFFFu)));
    if (d > 1) d = std::min(d, others = std::min(others, interrupts_cycles_to_vblank_change()));
    if (d > 1) d = std::min(d, others = std::min(others, psx_spu_sample_event_cycles_to_next()));
    return {d, d > 1 ? others : d};
}

void check_others(uint32_t others);

// The answers after a span the others took counting down, theirs known to be `others` (0: not known):
// only the DMA is asked. Where the others' answer is 1 or less, every device is asked as usual.
NextEvents next_events_after(uint32_t others) {
    if (others <= 1) return next_events();
    if (s_checked) check_others(others);
    const uint32_t d = std::min(others, dma_cycles_to_internal_event());
    return {d, d > 1 ? others : d};
}

// One step of the service towards the target `remaining` cycles on, the nearest event `event` cycles on
// (0 counting as 1): a step that ends on the event is advanced in two parts, its last cycle a boundary of
// its own.
template <typename Advance>
void step_towards(uint32_t event, uint32_t remaining, Advance advance) {
    event = std::max(event, 1u);
    remaining = std::max(remaining, 1u);
    if (event > 1 && remaining >= event) {
        advance(event - 1);
        advance(1u);
    } else {
        advance(std::min(event, remaining));
    }
}

// Advances every device by k cycles, in the fixed order; the clock already holds the new time.
void advance_devices(uint32_t k) {
    psx_cycle_count += k;
    sio_advance((int32_t)k);
    cdrom_advance(k);
    dma_advance(k);
    timers_advance(k);
    interrupts_advance_cycles(k);
    psx_spu_sample_event_service();
}

// Whether every device but the DMA only counts down over the next n cycles: the serial port, the timers
// and the SPU sample clock do short of their answers; the drive and the vblank clock (with the serial
// port's progress mark) say so themselves.
bool others_count_down(uint64_t others, uint64_t n) {
    return n < others && n < k_psx_no_event && cdrom_advance_counts_down((uint32_t)n) &&
           interrupts_vblank_counts_down((uint32_t)n);
}

// The service's steps up to the target where only the DMA has events before it, `event` its first: the
// DMA stepped from event to event as the loop steps it, the span added to the others' lag. Taken later in
// one advance it leaves each as those steps would (counting down, they neither see nor touch the DMA, and
// no scheduled event falls due between the steps).
void step_dma_alone(uint64_t target, uint32_t event) {
    const uint32_t span = (uint32_t)(target - psx_cycle_count);
    for (;;) {
        // A step the DMA takes whole gives its next event too.
        if (event <= target - psx_cycle_count) {
            psx_cycle_count += event;
            const uint32_t next = dma_advance_event_step(event);
            if (next != 0) {
                if (psx_cycle_count == target) break;
                event = next;
                continue;
            }
            psx_cycle_count -= event;
        }
        step_towards(event, (uint32_t)(target - psx_cycle_count), [](uint32_t k) {
            psx_cycle_count += k;
            dma_advance(k);
        });
        if (psx_cycle_count == target) break;
        event = dma_cycles_to_internal_event();
    }
    s_others_lag += span;
}

// The others brought up to the devices' clock over their lag, at that clock, as the service would have
// advanced them at the end of each span they lag by.
void others_catch_up(void) {
    const uint32_t lag = s_others_lag;
    if (lag == 0) return;
    s_others_lag = 0;
    const uint64_t now = psx_cycle_count;
    const int32_t in_service = psx_in_device_service;
    psx_cycle_count = s_devices_synced_cycle;
    if (!in_service) psx_cyc_set_in_device_service(1);
    sio_advance((int32_t)lag);
    cdrom_advance(lag);
    timers_advance(lag);
    interrupts_advance_cycles(lag);
    psx_spu_sample_event_service();
    interrupts_service_scheduled_events();
    if (!in_service) psx_cyc_set_in_device_service(0);
    psx_cycle_count = now;
}

// Keeps the answers, where the devices stand at the clock.
void keep_next_events(NextEvents e) {
    const bool stand = psx_cycle_count == s_devices_synced_cycle;
    s_next_event_cycle = stand ? psx_cycle_count + e.nearest : 0;
    s_others_event_cycle = psx_cycle_count + e.others;
}

void check_kept_event(void);

// The kept answers where the devices stand at the clock and none is due within a cycle; nearest 0 when
// not kept.
NextEvents kept_events(void) {
    if (psx_cycle_count != s_devices_synced_cycle || s_next_event_cycle <= psx_cycle_count + 1)
        return {0, 0};
    if (s_checked) check_kept_event();
    return {(uint32_t)(s_next_event_cycle - psx_cycle_count), (uint32_t)(s_others_event_cycle - psx_cycle_count)};
}

// The next service point at the nearest event (a due one a cycle away), at most the cap ahead; leaves the
// service. `others`: the others' answer where the steps left it known (next_events_after).
void schedule_next_service(uint32_t others = 0) {
    const NextEvents next = next_events_after(others);
    const uint32_t event = next.nearest;
    keep_next_events(next);
    psx_cyc_set_in_device_service(0);
    psx_next_service_cycle = psx_cycle_count + std::clamp(event, 1u, k_psx_service_cap);
}

// The span the others take up to a read at the clock where, with no charge pending, the read may leave
// the devices where they stand as far as the service knows: the kept event stands and lies ahead, nothing
// is frozen or being serviced, and neither hook falls due; k_psx_no_event where it may not.
[[gnu::always_inline]] inline uint64_t read_span(void) {
    const uint64_t now = psx_cycle_count;
    const uint64_t synced = s_devices_synced_cycle;
    if (now >= s_next_event_cycle || now < synced || now >= psx_next_service_cycle || now >= s_next_hook ||
        (psx_in_device_service | g_psx_guest_time_frozen) != 0)
        return k_psx_no_event;
    return std::min<uint64_t>(now - synced + s_others_lag, k_psx_no_event);
}

void sync_to_now(void);
void check_read_stand(uint32_t span);

// The read leaves the devices standing where every device that can do more than count down short of its
// event (a list walk, the drive, the vblank clock with the serial port's progress mark) only counts down
// over the span: each advance over it then gives what it gives later. Otherwise it syncs them.
[[gnu::always_inline]] inline void stand_or_sync(uint32_t span) {
    if (g_dma_gpu_walk.active ||
        !(psx_cycle_count < g_cdrom_read_quiet_before || cdrom_read_counts_down(span)) ||
        !interrupts_vblank_counts_down(span)) {
        sync_to_now();
        return;
    }
    if (s_checked) check_read_stand(span);
    psx_next_service_cycle = std::min(s_next_event_cycle, psx_cycle_count + k_psx_service_cap);
}

// A read after the charges pending are committed.
[[gnu::always_inline]] inline void sync_read_committed(void) {
    const uint64_t span = read_span();
    if (span >= k_psx_no_event) {
        sync_to_now();
        return;
    }
    stand_or_sync((uint32_t)span);
}

// A read with charges pending: committed first, out of the way of the plain read.
[[gnu::noinline]] void sync_read_after_flush(void) {
    psx_cyc_batch_flush();
    sync_read_committed();
}

// Checked mode: the others' own nearest event as a clock, asked at their clock (behind by their lag).
uint64_t others_own_event(void) {
    const uint64_t now = psx_cycle_count;
    psx_cycle_count = s_devices_synced_cycle - s_others_lag;
    const uint32_t own = std::min({sio_cycles_to_irq(0xFFFFFFFFu), cdrom_cycles_to_irq(0xFFFFFFFFu),
                                   timers_cycles_to_irq(0xFFFFFFFFu), interrupts_cycles_to_vblank_change(),
                                   psx_spu_sample_event_cycles_to_next()});
    const uint64_t event = psx_cycle_count + own;
    psx_cycle_count = now;
    return event;
}

// Checked mode: the kept answers against the devices' own at their clocks.
[[gnu::noinline, gnu::cold]] void check_kept_event(void) {
    const uint64_t synced = s_devices_synced_cycle;
    uint64_t event = 0, others = 0;
    if (s_others_lag == 0) {
        const uint64_t now = psx_cycle_count;
        psx_cycle_count = synced;
        const NextEvents own = next_events();
        event = synced + own.nearest;
        others = synced + own.others;
        psx_cycle_count = now;
    } else {
        // Lagging, the others are asked at their clock; an event a cycle away stands for both, as in
        // next_events().
        others = others_own_event();
        const uint64_t now = psx_cycle_count;
        psx_cycle_count = synced;
        event = std::min(others, synced + dma_cycles_to_internal_event());
        psx_cycle_count = now;
        if (event <= synced + 1) others = event;
    }
    ++s_check_uses;
    if (event != s_next_event_cycle || others != s_others_event_cycle) ++s_check_faults;
}

// Checked mode: a read left standing, the kept event and the drive's kept answer against their own.
[[gnu::noinline, gnu::cold]] void check_read_stand(uint32_t span) {
    check_kept_event();
    ++s_check_uses;
    if (!cdrom_advance_counts_down(span)) ++s_check_faults;
}

// Checked mode: the others' answer a step left known against their own.
[[gnu::noinline, gnu::cold]] void check_others(uint32_t others) {
    ++s_check_uses;
    if (others_own_event() != psx_cycle_count + others) ++s_check_faults;
}

void starvation_checks(uint64_t now) {
    if (now < s_next_hook) return;
    if (now >= s_next_watchdog) {
        s_next_watchdog = now + 65536;
        starvation_watchdog_check();
    }
    if (now >= s_next_pc_sample) {
        s_next_pc_sample = now + 1048576;
        starvation_ring_pc_sample();
    }
    s_next_hook = std::min(s_next_watchdog, s_next_pc_sample);
}

}  // namespace

void psx_devices_service_to_now(void) {
    if (psx_in_device_service) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_frozen_service_point();
        return;
    }
    const uint64_t target = psx_cycle_count;
    if (g_plp_cycle_diag) ++g_plp_svc_calls;
    g_psx_cycle_fast_limit = 0;
    psx_cyc_set_in_device_service(1);
    if (s_devices_synced_cycle < target) {
        psx_cycle_count = s_devices_synced_cycle;
        const uint64_t span = target - psx_cycle_count;
        // The others go on lagging where they count down through this span too (their answers are kept
        // as clocks while they lag, since every access brings them up); else they are brought up first.
        if (s_others_lag) {
            const NextEvents kept = kept_events();
            const uint64_t lag = s_others_lag;
            if (kept.nearest != 0 && others_count_down(kept.others + lag, lag + span)) {
                step_dma_alone(target, kept.nearest);
                s_devices_synced_cycle = target;
                schedule_next_service(kept.others - (uint32_t)span);
                starvation_checks(target);
                return;
            }
            others_catch_up();
        }
        // The first step's answers as kept, where nothing falls due before it (a vblank served now moves
        // answers).
        NextEvents next = interrupts_vblank_counts_down(0) ? kept_events() : NextEvents{0, 0};
        interrupts_service_scheduled_events();
        if (next.nearest == 0) next = next_events();
        uint32_t others_left = 0;
        if (others_count_down(next.others, span)) {
            step_dma_alone(target, next.nearest);
            others_left = next.others - (uint32_t)span;
        } else {
            for (;;) {
                step_towards(next.nearest, (uint32_t)(target - psx_cycle_count), advance_devices);
                interrupts_service_scheduled_events();
                if (psx_cycle_count >= target) break;
                next = next_events();
            }
        }
        s_devices_synced_cycle = target;
        schedule_next_service(others_left);
    } else {
        schedule_next_service();
    }
    starvation_checks(target);
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (psx_cycle_replay_window_open()) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) psx_cycle_frozen_service_point();
        return;
    }
    if (!g_event_step_conservative || psx_in_device_service) {
        // Charges made from inside a device's advance never step the devices again.
        psx_cycle_count += n;
        if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        return;
    }
    others_catch_up();
    psx_cyc_set_in_device_service(1);
    interrupts_service_scheduled_events();
    uint32_t remaining = n;
    while (g_event_step_conservative && remaining > 1) {
        advance_devices(1);
        interrupts_service_scheduled_events();
        --remaining;
    }
    while (remaining > 1) {
        const uint32_t to_vblank = interrupts_cycles_to_vblank();
        if (to_vblank == 0 || to_vblank >= remaining) break;
        advance_devices(to_vblank);
        interrupts_service_scheduled_events();
        remaining -= to_vblank;
    }
    advance_devices(remaining);
    interrupts_service_scheduled_events();
    psx_cyc_set_in_device_service(0);
    psx_next_service_cycle = 0;
    s_devices_synced_cycle = psx_cycle_count;
    s_next_event_cycle = 0;
}

namespace {

// Every device at the devices' clock, and that at the clock where nothing is frozen or being serviced.
void sync_to_now(void) {
    psx_cyc_batch_flush();
    if (g_psx_guest_time_frozen) {
        others_catch_up();
        psx_cycle_frozen_service_point();
        return;
    }
    if (psx_cycle_count != s_devices_synced_cycle) {
        psx_devices_service_to_now();
        others_catch_up();
        return;
    }
    others_catch_up();
    if (!psx_in_device_service) schedule_next_service();
}

[[gnu::noinline]] void sync_forgetting(void) {
    sync_to_now();
    // The access that follows may move any device's event: the kept one no longer stands after it.
    s_next_event_cycle = 0;
}

[[gnu::always_inline]] inline void sync_read_keeping(void) {
    if (g_psx_cyc_batch != 0 || (g_psx_cyc_local_acc && *g_psx_cyc_local_acc != 0)) {
        sync_read_after_flush();
        return;
    }
    sync_read_committed();
}

}  // namespace

void psx_devices_mmio_sync(void) { sync_forgetting(); }

void psx_devices_mmio_sync_read(bool keeps_events) {
    if (!keeps_events) {
        sync_forgetting();
        return;
    }
    sync_read_keeping();
}

void psx_devices_mmio_sync_read_keeping(void) { sync_read_keeping(); }

void psx_devices_reschedule(void) {
    if (psx_in_device_service || g_psx_guest_time_frozen || psx_cycle_count != s_devices_synced_cycle) return;
    const NextEvents next = next_events();
    const uint32_t event = next.nearest;
    keep_next_events(next);
    const uint64_t point = psx_cycle_count + std::clamp(event, 1u, k_psx_service_cap);
    if (point < psx_next_service_cycle) psx_next_service_cycle = point;
}

void psx_devices_others_to_clock(void) { others_catch_up(); }

uint32_t psx_cycles_to_next_event_now(void) {
    psx_cyc_batch_flush();
    if (psx_cycle_count != s_devices_synced_cycle || s_others_lag != 0) sync_to_now();
    return cycles_to_next_event();
}

void psx_devices_take_current(void) {
    s_others_lag = 0;
    s_devices_synced_cycle = psx_cycle_count;
    psx_next_service_cycle = 0;
    s_next_event_cycle = 0;
}

void psx_devices_restart_hooks(void) {
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_hook = 0;
}

void psx_devices_set_checked(bool on) {
    s_checked = on;
    s_check_uses = 0;
    s_check_faults = 0;
}

PsxServiceCheck psx_devices_check_counts(void) { return {s_check_uses, s_check_faults}; }

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }
