// core/psx_cycles.cpp — the guest clock: device service, exact advance, I/O synchronisation, frozen and
// replayed time; multiply/divide and GTE interlocks; the guest cycle scale.
#include "core/psx_cycles.h"
#include "core/psx_service.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/interrupts_internal.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/memory_io.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "debug/starvation_ring.h"
#include "disc/cdrom.h"
#include "input/sio.h"
#include "interp/dirty_ram.h"

uint64_t psx_cycle_count;
uint64_t psx_next_service_cycle;
int32_t psx_in_device_service;
int32_t g_event_step_conservative;
uint64_t g_psx_cycle_fast_limit;
int32_t g_plp_cycle_diag;
uint64_t g_plp_svc_calls;
uint32_t g_psx_cyc_batch;
uint32_t g_psx_cyc_batch_limit;
int32_t g_psx_cyc_bb_defer;
uint32_t *g_psx_cyc_local_acc;
uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac;
uint32_t g_psx_cyc_mode = k_psx_mode_delay_unknown | k_psx_mode_poll_proof;
int32_t g_psx_guest_time_frozen;
int32_t g_psx_render_pass_active;

namespace {

uint64_t s_devices_synced_cycle;
uint64_t s_next_watchdog;
uint64_t s_next_pc_sample;
int32_t s_cycle_replay_active;
uint64_t s_cycle_replay_live;
uint64_t s_freeze_start;
uint64_t s_freeze_limit;
void (*s_freeze_overrun)(void);
int32_t s_uncharged_active;
int32_t s_uncharged_thawed;

// The last service step asked, at the clock it was asked at. The devices stay as they were until guest
// time reaches the next service, unless a port access or an outside change (a restore, a reset, a
// device set directly) comes between: so the next service starts from that same clock with the step
// from here instead of asking every device again. A write, a read that can move an event, any other way
// into the devices' time, a later service and psx_devices_invalidate_service_step forget it.
// PSX_SERVICE_STEP_CHECK=1 checks each use against the devices and stops on a difference.
constexpr uint64_t k_no_memo = ~0ull;
uint64_t s_step_memo_cycle = k_no_memo;
uint32_t s_step_memo;
int32_t s_step_memo_check = -1;

// The nearest event of the counting devices (the serial port, the drive, the timers and the sample clock)
// as a clock, kept from the last time they were asked. Short of it each of them only counts down, so its
// distance is their answer until the clock reaches it or something changes one of them; whatever forgets
// the step forgets it too, but a service, which only moves them along, does not. Not kept while the drive's
// advance would do more than count or a transfer to the drive runs (its answer follows the transfer). The
// check of the remembered step checks it. 0 when not kept.
uint64_t s_others_due;
// Kept with no event at all.
constexpr uint64_t k_never = ~0ull;
// Cycles a service has advanced the DMA and the vblank clock by and not yet the counting devices. A service
// that ends short of their kept event leaves them held (the devices then stand that many cycles behind the
// devices' clock, only counting down): whatever asks or changes one of them outside the service, or forgets
// the kept event, gives them the cycles first (catch_up_held), at the devices' clock, as the service's end
// would have.
uint32_t s_others_held;

// How far past the devices' clock the drive's advance only counts down and the DMA's linked-list walker
// stands still, asked once for that clock: both change only in a service (which moves that clock) or
// through a way that forgets the step, and either forgets the answer. k_no_memo when not asked.
uint64_t s_quiet_from = k_no_memo;
uint64_t s_quiet_until;
// From the devices' clock, how far the quiet span, the watchdog and the PC sample all reach (the last two
// as they stood when the span was asked): an access that keeps the step and finds the clock behind it,
// inside, needs no other test. The watchdog and the PC sample only move later, so the answer errs short.
uint64_t s_quiet_skip_span;
// The quiet span's end kept over the services that stay short of it: a service only moves the drive along
// there, and neither the walker nor a transfer to the drive (which takes its sectors) can start without a
// port write, which forgets the step. 0 when not kept: asked while such a transfer ran, or forgotten.
uint64_t s_quiet_kept_until;
// Where the kept span, the watchdog and the PC sample (as they stood when the span was set) all reach: an
// access that keeps the step and finds the clock behind it, short of this, needs no other test, whatever
// the devices' clock since. 0 when not kept.
uint64_t s_quiet_kept_end;

void catch_up_held(void);

inline void forget_step(void) {
    catch_up_held();
    s_step_memo_cycle = k_no_memo;
    s_others_due = 0;
    s_quiet_from = k_no_memo;
    s_quiet_kept_until = 0;
    s_quiet_kept_end = 0;
}

// After a service: only the step, which was asked at the service's start, and the quiet span.
inline void forget_step_after_service(void) {
    s_step_memo_cycle = k_no_memo;
    s_quiet_from = k_no_memo;
}

// The serial port's advance, left out while nothing is in flight on it (it would only count the call).
[[gnu::always_inline]] inline void advance_serial_port(uint32_t k) {
    if (g_sio_timing_active) sio_advance((int32_t)k);
}

// Advances every device by k cycles, in the fixed order.
void advance_devices(uint32_t k) {
    psx_cycle_count += k;
    advance_serial_port(k);
    cdrom_advance(k);
    dma_advance(k);
    timers_advance_inline(k);
    interrupts_advance_cycles(k);
    psx_spu_sample_event_service();
}

// Advances the counting devices by the cycles held for them, at the clock as it stands.
[[gnu::always_inline]] inline void advance_held_others_inline(void) {
    const uint32_t k = s_others_held;
    s_others_held = 0;
    advance_serial_port(k);
    cdrom_advance(k);
    timers_advance_inline(k);
    // Short of the kept event the sample clock stands off its boundary (the event is no later than the next
    // one), where its service does nothing but count.
    if (!(psx_cycle_count < s_others_due)) psx_spu_sample_event_service();
}

[[gnu::noinline]] void advance_held_others(void) { advance_held_others_inline(); }

// The held cycles given outside the service: at the devices' clock, as from inside it.
[[gnu::noinline]] void catch_up_held_outside(void) {
    const uint64_t now = psx_cycle_count;
    const uint64_t synced = s_devices_synced_cycle;
    psx_cycle_count = synced;
    psx_cyc_set_in_device_service(1);
    advance_held_others_inline();
    psx_cyc_set_in_device_service(0);
    psx_cycle_count = now + (psx_cycle_count - synced);
}

// The counting devices brought to the devices' clock (inside the service, to the clock as it stands).
inline void catch_up_held(void) {
    if (s_others_held == 0) [[likely]]
        return;
    if (psx_in_device_service) {
        advance_held_others();
    } else {
        catch_up_held_outside();
    }
}

// The vblank clock's distance for the service (in line while no vblank is due).
inline uint32_t vblank_change_distance(void) {
    if (g_cycles_since_vblank < g_psx_vblank_cycles) return g_psx_vblank_cycles - g_cycles_since_vblank;
    return interrupts_cycles_to_vblank_change();
}

// The nearest event of the counting devices, no later than d.
uint32_t counting_devices_distance(uint32_t d) {
    d = std::min(d, sio_cycles_to_irq(0xFFFFFFFFu));
    d = std::min(d, cdrom_cycles_to_irq(0xFFFFFFFFu));
    d = std::min(d, timers_cycles_to_irq(0xFFFFFFFFu));
    d = std::min(d, psx_spu_sample_event_cycles_to_next());
    return d;
}

// The nearest event of every device but the DMA, no later than d.
uint32_t other_devices_distance(uint32_t d) {
    return counting_devices_distance(std::min(d, vblank_change_distance()));
}

uint32_t next_event_distance(void) {
    catch_up_held();
    return other_devices_distance(dma_cycles_to_internal_event());
}

// The clock as every device reads it equals the committed clock (no batch or accumulator pending).
inline bool clock_settled(void) {
    return g_psx_cyc_batch == 0 && (!g_psx_cyc_local_acc || *g_psx_cyc_local_acc == 0);
}

void check_remembered_step(uint32_t d, uint32_t fresh, const char *what);
bool step_check_on(void);

// The counting devices' answer, no later than d: from the kept clock while it holds, else asked and kept;
// `settled` is clock_settled() as it stands.
[[gnu::always_inline]] inline uint32_t kept_counting_devices_distance(uint32_t d, bool settled) {
    const uint64_t now = psx_cycle_count;
    if (now < s_others_due && settled) {
        const uint32_t others =
            s_others_due == k_never ? 0xFFFFFFFFu : (uint32_t)std::min<uint64_t>(s_others_due - now, 0xFFFFFFFEu);
        if (s_step_memo_check != 0 && step_check_on()) {
            // The devices are asked as they stand at the clock, so the check gives them the held cycles.
            if (s_others_held) advance_held_others();
            check_remembered_step(others, counting_devices_distance(0xFFFFFFFFu), "counting devices' distance");
        }
        return std::min(d, others);
    }
    const uint32_t others = counting_devices_distance(0xFFFFFFFFu);
    const bool keep = settled && others > 1 && !dma_cdrom_transfer_active() && cdrom_advance_counts_down(others - 1);
    s_others_due = !keep ? 0 : others == 0xFFFFFFFFu ? k_never : now + others;
    return std::min(d, others);
}

// Whether advancing the vblank clock by n cycles serves no vblank (in line where none can be due).
inline bool vblank_waits_through(uint32_t n) {
    if (g_irq_in_exception || (uint64_t)g_cycles_since_vblank + n < g_psx_vblank_cycles) return true;
    return interrupts_vblank_waits_through(n);
}

// The vblank clock's advance in a held step: the serial port has not moved, so the progress note of the
// full advance would change nothing.
inline void advance_vblank_clock(uint32_t n) {
    g_cycles_since_vblank += n;
    if (g_cycles_since_vblank >= g_psx_vblank_cycles && !g_irq_in_exception) interrupts_advance_cycles(0);
}

// A held step's advance by k cycles: the DMA and the vblank clock, the counting devices held.
inline void advance_held_step(uint32_t k) {
    psx_cycle_count += k;
    dma_advance(k);
    advance_vblank_clock(k);
}

// The same for a step the vblank clock stays short of its vblank through (the DMA moves neither it nor
// the vblank period): the clock only counts.
inline void advance_held_step_short_of_vblank(uint32_t k) {
    psx_cycle_count += k;
    dma_advance(k);
    g_cycles_since_vblank += k;
}

// The distance as the service uses it, where 0 and 1 both mean one cycle: an active DMA transfer answers
// 1 nearly every time, so it is asked first and a step of one cycle asks no other device but the counting
// ones when their event is not kept.
// `settled` is clock_settled() as it stands (inside the service it stays as the service found it).
[[gnu::always_inline]] inline uint32_t next_service_step(bool settled) {
    const uint32_t dma = dma_cycles_to_internal_event();
    if (dma <= 1) {
        // Kept, the counting devices are held over the DMA's steps. Their answer only decides whether it is
        // kept, which it cannot be with the clock unsettled or a transfer from the drive running.
        if (!(psx_cycle_count < s_others_due)) {
            if (settled && !dma_cdrom_transfer_active()) {
                kept_counting_devices_distance(1, settled);
            } else {
                s_others_due = 0;
            }
        }
        return 1;
    }
    const uint32_t d = kept_counting_devices_distance(std::min(dma, vblank_change_distance()), settled);
    return d == 0 ? 1 : d;
}

// A step of `step` cycles from the clock `now` that ends on the DMA's due output word, as one DMA call with
// the clocks as the step's two advances leave them for the word. The DMA's next event then; 0, with the
// clocks back where they were, where the DMA does not take the word in one call.
[[gnu::always_inline]] inline uint32_t take_output_word_in_step(uint64_t now, uint32_t step) {
    psx_cycle_count = now + step;
    g_cycles_since_vblank += step - 1;
    const uint32_t dma = dma_take_output_word(step);
    g_cycles_since_vblank += 1;
    if (dma == 0) {
        psx_cycle_count = now;
        g_cycles_since_vblank -= step;
    }
    return dma;
}

// The service's rounds while each is held: it ends short of the counting devices' kept event and short of
// a vblank, so the DMA and the vblank clock are stepped and the rest held, as the full round does with the
// clock settled. True at the target, with `left` the step left from there when the last round stopped short
// of its event with no linked list walked (every device then only counted down in it, so each answer moved
// down by the round), else 0. With StopShort, such a last round of a service that has reached its service
// point is not run: true with the clock where it would start and `left` its whole step (every device would
// only count down to the target, which a later advance does as well). False, with `event` the next round's
// step, where a round is not held or cycles charged from inside an advance moved the clock.
template <bool StopShort>
[[gnu::always_inline]] inline bool held_rounds_to(uint64_t target, uint32_t &event, uint32_t &left) {
    // Where the rounds stop being held: the counting devices' kept event or the next vblank, as a clock.
    // Both stand while the rounds run (the clock and the vblank clock move together in them, and a round
    // that moves the clock otherwise ends them).
    const uint64_t start = psx_cycle_count;
    const uint64_t held_end = std::min<uint64_t>(
        s_others_due,
        g_cycles_since_vblank < g_psx_vblank_cycles ? start + (g_psx_vblank_cycles - g_cycles_since_vblank) : start);
    for (;;) {
        const uint64_t now = psx_cycle_count;
        const uint32_t step = std::min<uint64_t>(event, target - now);
        const uint64_t end = now + step;
        if (!(end < held_end)) return false;
        const bool on_event = step == event;
        // The DMA's next event when the round's advance answered it, else 0.
        uint32_t dma_known = 0;
        if (on_event) {
            // A step that ends on the DMA's due output word is one DMA call.
            dma_known = take_output_word_in_step(now, step);
            if (dma_known == 0) {
                if (step > 1) {
                    // The step ends on the event: its last cycle is a boundary of its own.
                    advance_held_step_short_of_vblank(step - 1);
                    advance_held_step_short_of_vblank(1);
                } else {
                    advance_held_step_short_of_vblank(1);
                }
            }
        } else {
            const bool walking = dma_gpu_linked_list_active();
            if (StopShort && !walking && event <= k_psx_service_cap && target >= psx_next_service_cycle) {
                left = event;
                return true;
            }
            left = walking ? 0 : event - step;
            advance_held_step_short_of_vblank(step);
        }
        s_others_held += step;
        if (psx_cycle_count != end) [[unlikely]] {
            left = 0;
            s_others_due = 0;
            if (!(psx_cycle_count < target)) return true;
            advance_held_others();
            event = next_service_step(true);
            return false;
        }
        if (!(end < target)) {
            if (on_event) left = 0;
            return true;
        }
        // The next step: the counting devices' event is kept and no vblank is due.
        const uint32_t dma = dma_known != 0 ? dma_known : dma_cycles_to_internal_event();
        if (dma <= 1) {
            event = 1;
            continue;
        }
        event = kept_counting_devices_distance(std::min(dma, g_psx_vblank_cycles - g_cycles_since_vblank), true);
    }
}

// The same, every device asked.
uint32_t fresh_service_step(void) {
    catch_up_held();
    const uint32_t dma = dma_cycles_to_internal_event();
    if (dma <= 1) return 1;
    const uint32_t d = other_devices_distance(dma);
    return d == 0 ? 1 : d;
}

// Off only in tests that hold the word's road below against the general service; the services it served.
bool s_word_road = true;
uint64_t s_word_road_services;

// The service's road for the MDEC output channel's due word, the step remembered at the devices' clock (the
// clock as it stands on entry) ending on it at or before the target: what service_step_now and the first
// rounds of held_rounds_to<true> do then, in line. It needs what the general service would find there: the
// serial port's progress noted, no vblank due by the word, the clock settled, the counting devices' kept
// event past the word (cycles held for them stay held, as the general service's start leaves them).
// Returns 0, with nothing changed, where that is not so or the DMA does not take the word in one call; 1
// when the rounds are done (held_rounds_to true, with `left`); 2 when the word is taken and the rounds go on
// from its clock with `event` (held_rounds_to, called again there, does what its own loop would do next:
// the bounds it keeps are clocks, and the clock and the vblank clock have moved together).
[[gnu::always_inline]] inline int take_due_word_round(uint64_t target, uint32_t &event, uint32_t &left) {
    const uint64_t now = psx_cycle_count;
    const uint32_t step = s_step_memo;
    const uint64_t end = now + step;
    if (!s_word_road || s_step_memo_cycle != now || end > target || !(end < s_others_due) ||
        (uint64_t)g_cycles_since_vblank + step >= g_psx_vblank_cycles || !clock_settled() ||
        sio_get_seq() != g_last_sio_seq_seen)
        return 0;
    if (s_step_memo_check != 0 && step_check_on()) check_remembered_step(step, fresh_service_step(), "service step");
    const uint32_t dma = take_output_word_in_step(now, step);
    if (dma == 0) return 0;
    s_others_held += step;
    ++s_word_road_services;
    if (psx_cycle_count != end) [[unlikely]] {
        left = 0;
        s_others_due = 0;
        if (!(psx_cycle_count < target)) return 1;
        advance_held_others();
        event = next_service_step(true);
        return 2;
    }
    if (end == target) {
        left = 0;
        return 1;
    }
    if (dma <= 1) {
        event = 1;
        return 2;
    }
    event = kept_counting_devices_distance(std::min(dma, g_psx_vblank_cycles - g_cycles_since_vblank), true);
    // The next round stops short of its event at the target: as StopShort has it, it is not run (no list
    // is walked: the DMA takes the word in one call only with the output channel alone under way).
    if (target - end < event && event <= k_psx_service_cap && target >= psx_next_service_cycle) {
        left = event;
        return 1;
    }
    return 2;
}

// The step asked at this clock, remembered with it while the clock is settled (`settled`).
[[gnu::always_inline]] inline uint32_t ask_and_remember_step(bool settled) {
    const uint32_t d = next_service_step(settled);
    if (settled) {
        s_step_memo_cycle = psx_cycle_count;
        s_step_memo = d;
    } else {
        forget_step();
    }
    return d;
}

// PSX_SERVICE_STEP_CHECK=1, read on first use.
[[gnu::noinline]] bool step_check_on(void) {
    if (s_step_memo_check < 0) {
        const char *v = getenv("PSX_SERVICE_STEP_CHECK");
        s_step_memo_check = v && v[0] == '1';
    }
    return s_step_memo_check != 0;
}

}  // namespace

bool psx_service_step_check(void) { return step_check_on(); }

void psx_devices_set_word_road(bool on) { s_word_road = on; }
uint64_t psx_devices_word_road_services(void) { return s_word_road_services; }

namespace {

[[gnu::noinline]] void check_remembered_step(uint32_t d, uint32_t fresh, const char *what) {
    if (fresh != d) {
        fprintf(stderr, "korvalith: %s %u remembered at cycle %llu, devices answer %u\n", what, d,
                (unsigned long long)psx_cycle_count, fresh);
        abort();
    }
}

// The service step at this clock: the remembered one while it holds, else asked and remembered. The
// vblank clock is asked first: a due vblank that was held may run at the next service's start.
[[gnu::always_inline]] inline uint32_t service_step_now(bool settled) {
    if (s_step_memo_cycle == psx_cycle_count && settled && g_cycles_since_vblank < g_psx_vblank_cycles) {
        const uint32_t d = s_step_memo;
        if (s_step_memo_check != 0 && step_check_on()) check_remembered_step(d, fresh_service_step(), "service step");
        return d;
    }
    return ask_and_remember_step(settled);
}

// The service point `d` cycles on (capped), leaving the service.
[[gnu::always_inline]] inline void set_service_point(uint32_t d) {
    if (d > k_psx_service_cap) d = k_psx_service_cap;
    psx_cyc_set_in_device_service(0);
    psx_next_service_cycle = psx_cycle_count + d;
}

void schedule_next_service(void) { set_service_point(service_step_now(clock_settled())); }

void frozen_service_point(void) {
    forget_step();
    g_psx_cycle_fast_limit = 0;
    psx_next_service_cycle = psx_cycle_count + k_psx_service_cap;
    if (s_freeze_limit && psx_cycle_count - s_freeze_start > s_freeze_limit) {
        if (s_uncharged_active) {
            g_psx_guest_time_frozen = 0;
            psx_irq_held_update();
            s_freeze_limit = 0;
            s_uncharged_thawed = 1;
            psx_next_service_cycle = 0;
        } else if (s_freeze_overrun) {
            void (*overrun)(void) = s_freeze_overrun;
            s_freeze_overrun = nullptr;
            overrun();
        }
    }
}

void save_window(PsxCycleFreezeState *st) {
    st->saved_cycle_count = psx_cycle_count;
    st->saved_next_service_cycle = psx_next_service_cycle;
    st->saved_fast_limit = g_psx_cycle_fast_limit;
    st->saved_batch = g_psx_cyc_batch;
    st->saved_batch_limit = g_psx_cyc_batch_limit;
    st->saved_local_acc = g_psx_cyc_local_acc;
    st->saved_local_acc_value = g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0;
    st->saved_in_device_service = (uint32_t)psx_in_device_service;
    st->saved_bb_defer = (uint32_t)g_psx_cyc_bb_defer;
    s_freeze_start = psx_cycle_count;
    forget_step();
    psx_next_service_cycle = psx_cycle_count + k_psx_service_cap;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cyc_set_local_acc(nullptr);
    psx_cyc_set_in_device_service(0);
    g_psx_guest_time_frozen = 1;
    psx_irq_held_update();
    g_psx_cycle_fast_limit = 0;
}

void restore_batching(const PsxCycleFreezeState *st) {
    g_psx_cyc_batch = st->saved_batch;
    g_psx_cyc_batch_limit = st->saved_batch_limit;
    psx_cyc_set_local_acc(st->saved_local_acc);
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = st->saved_local_acc_value;
    psx_cyc_set_in_device_service((int32_t)st->saved_in_device_service);
    g_psx_cyc_bb_defer = (int32_t)st->saved_bb_defer;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Service

uint32_t psx_devices_next_event_distance(void) { return next_event_distance(); }

namespace {

// The starvation watchdog and the PC sample, when the clock `now` reaches them.
[[gnu::always_inline]] inline void starvation_checks(uint64_t now) {
    if (now >= s_next_watchdog) {
        s_next_watchdog = now + 65536;
        starvation_watchdog_check();
    }
    if (now >= s_next_pc_sample) {
        s_next_pc_sample = now + 1048576;
        starvation_ring_pc_sample();
    }
}

// Brings every device to now and schedules the next service; `ask_afresh` asks the other devices again
// for it rather than keeping their event (a service for a port access that may be about to move it). With
// ToLastEvent (no access waiting on the devices), a service that has reached its service point may leave
// the devices at its last event, where the rest up to now would only count them down: the clock is left
// ahead of them and the next service point is their next event.
template <bool ToLastEvent = false>
[[gnu::always_inline]] inline void service_to_now(bool ask_afresh) {
    if (psx_in_device_service) return;
    if (g_psx_guest_time_frozen) {
        frozen_service_point();
        return;
    }
    uint64_t target = psx_cycle_count;
    if (g_plp_cycle_diag) ++g_plp_svc_calls;
    g_psx_cycle_fast_limit = 0;
    psx_cyc_set_in_device_service(1);
    if (s_devices_synced_cycle < target) {
        psx_cycle_count = s_devices_synced_cycle;
        uint32_t event = 0;
        uint32_t left = 0;
        // Most services of a movie's decode only take the output channel's due word.
        const int word_round = ToLastEvent ? take_due_word_round(target, event, left) : 0;
        // Nothing inside the service moves a batch or an accumulator: held cycles need the clock settled
        // (the word's road needs it so).
        bool settled = true;
        if (word_round == 0) {
            // The scheduled events' own test in line: the serial port's progress to note or a vblank due.
            if (sio_get_seq() != g_last_sio_seq_seen ||
                (g_cycles_since_vblank >= g_psx_vblank_cycles && !g_irq_in_exception))
                interrupts_service_scheduled_events();
            settled = clock_settled();
            // Held cycles are given to the counting devices before anything could ask them afresh.
            if (s_others_held && !(psx_cycle_count < s_others_due)) advance_held_others();
            event = service_step_now(settled);
        }
        for (; word_round != 1;) {
            if (settled && held_rounds_to<ToLastEvent>(target, event, left)) break;
            const bool others_kept = settled && psx_cycle_count < s_others_due;
            uint32_t remaining = (uint32_t)(target - psx_cycle_count);
            if (remaining == 0) remaining = 1;
            uint32_t step = std::min(event, remaining);
            // The vblank clock's advance has served a due vblank and noted the serial progress at this
            // clock (the sample event after it touches neither): nothing is left to schedule here.
            const bool split = step > 1 && remaining >= event;
            const uint64_t end = psx_cycle_count + step;
            // A vblank served in the step runs the host's frame, which sees every device: not held over.
            const bool short_of_vblank = (uint64_t)g_cycles_since_vblank + step < g_psx_vblank_cycles;
            if (others_kept && end < s_others_due && (short_of_vblank || vblank_waits_through(step))) {
                // No counting device has an event in the step and each of them only counts down, which it
                // does as well in one advance later: the DMA and the vblank clock are stepped, the rest held.
                if (short_of_vblank) {
                    if (split) {
                        advance_held_step_short_of_vblank(step - 1);
                        advance_held_step_short_of_vblank(1);
                    } else {
                        advance_held_step_short_of_vblank(step);
                    }
                } else if (split) {
                    advance_held_step(step - 1);
                    advance_held_step(1);
                } else {
                    advance_held_step(step);
                }
                s_others_held += step;
            } else if (split) {
                if (s_others_held) advance_held_others();
                // End the step exactly on the event, so the device sees that cycle as a boundary.
                advance_devices(step - 1);
                advance_devices(1);
            } else {
                if (s_others_held) advance_held_others();
                advance_devices(step);
            }
            // Cycles charged from inside an advance move the clock past the devices: the kept clock of
            // their next event no longer matches it.
            if (psx_cycle_count != end) s_others_due = 0;
            if (!(psx_cycle_count < target)) break;
            if (s_others_held && !(psx_cycle_count < s_others_due)) advance_held_others();
            event = next_service_step(settled);
        }
        const uint64_t stop = psx_cycle_count;
        // A service of the clock's own (not a port access's) that ends short of the kept event leaves the
        // counting devices held over to a later one.
        if (s_others_held && (!ToLastEvent || ask_afresh || !settled || !(stop < s_others_due)))
            advance_held_others_inline();
        if (ToLastEvent && stop < target) {
            // Stopped at the last event: the devices stand there, the clock goes on to now (and past it by
            // whatever the held devices' catch-up charged).
            if (s_step_memo_check != 0 && step_check_on())
                check_remembered_step(left, fresh_service_step(), "step from the last event");
            psx_cycle_count = target + (psx_cycle_count - stop);
            s_devices_synced_cycle = stop;
            forget_step_after_service();
            s_step_memo_cycle = stop;
            s_step_memo = left;
            psx_cyc_set_in_device_service(0);
            psx_next_service_cycle = stop + left;
            starvation_checks(target);
            return;
        }
        s_devices_synced_cycle = target;
        forget_step_after_service();
        if (ask_afresh) s_others_due = 0;
        if (left != 0 && !ask_afresh && clock_settled()) {
            // The step left by a held round short of its event.
            if (s_step_memo_check != 0 && step_check_on()) check_remembered_step(left, fresh_service_step(), "step left");
            s_step_memo_cycle = target;
            s_step_memo = left;
            set_service_point(left);
        } else {
            // Asked afresh: the step kept was asked at the service's start.
            set_service_point(ask_and_remember_step(clock_settled()));
        }
    } else {
        if (ask_afresh) {
            catch_up_held();
            s_others_due = 0;
        }
        schedule_next_service();
    }
    starvation_checks(target);
}

}  // namespace

void psx_devices_service_to_now(void) { service_to_now<true>(false); }

void psx_advance_cycles_slow(uint32_t n) {
    if (g_ls_replay_active) {
        if (s_cycle_replay_active) psx_cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_guest_time_frozen) {
        psx_cycle_count += n;
        if (psx_cycle_count >= psx_next_service_cycle) frozen_service_point();
        return;
    }
    if (!g_event_step_conservative || psx_in_device_service) {
        // Charges made from inside a device's advance never step the devices again.
        psx_cycle_count += n;
        if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
        return;
    }
    forget_step();
    psx_cyc_set_in_device_service(1);
    interrupts_service_scheduled_events();
    uint32_t remaining = n;
    while (g_event_step_conservative && remaining > 1) {
        advance_devices(1);
        interrupts_service_scheduled_events();
        --remaining;
    }
    while (remaining > 1) {
        uint32_t to_vblank = interrupts_cycles_to_vblank();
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
}

void psx_cyc_commit_wrapped_batch(uint32_t batch) {
    psx_cycle_count += batch;
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) psx_devices_service_to_now();
}

// The batch cases the inline charge leaves out: a wrapped batch, reaching the limit, starting a batch.
void psx_cyc_charge_batch(uint32_t n) {
    uint32_t batch = g_psx_cyc_batch;
    uint32_t sum = batch + n;
    if (sum < batch) {
        psx_advance_cycles(n);
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = sum;
        return;
    }
    if (batch) {
        if (sum < g_psx_cyc_batch_limit) {
            g_psx_cyc_batch = sum;
        } else {
            psx_advance_cycles(n);
        }
        return;
    }
    uint64_t now = psx_cycle_count;
    uint32_t limit = 1;
    if (now < psx_next_service_cycle) {
        uint64_t distance = psx_next_service_cycle - now;
        limit = distance < k_psx_batch_cap ? (uint32_t)distance : k_psx_batch_cap;
    }
    if (n < limit) {
        g_psx_cyc_batch = n;
        g_psx_cyc_batch_limit = limit;
    } else {
        psx_advance_cycles(n);
    }
}

void psx_cyc_charge_slow(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        uint64_t t = (uint64_t)n * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
        uint64_t k = t >> 16;
        if (k) psx_advance_cycles((uint32_t)std::min<uint64_t>(k, 0xFFFFFFFFu));
        return;
    }
    if (g_ls_replay_active | g_event_step_conservative) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        psx_cycle_count += n;
        return;
    }
    uint32_t *acc = g_psx_cyc_local_acc;
    if (!acc) {
        psx_cyc_charge_batch(n);
        return;
    }
    uint32_t v = *acc;
    uint32_t sum = v + n;
    if (sum >= v && sum <= k_psx_local_acc_max) {
        *acc = sum;
        return;
    }
    *acc = 0;
    psx_cyc_set_local_acc(nullptr);
    psx_advance_cycles(v);
    psx_cyc_set_local_acc(acc);
    *acc = n;
}

namespace {

// The devices brought to now before a port access; `afresh` drops the counting devices' kept event, which
// an access that changes nothing the next-event query sees leaves standing.
void sync_for_access(bool afresh) {
    psx_cyc_batch_flush();
    catch_up_held();
    if (g_psx_guest_time_frozen) {
        frozen_service_point();
        return;
    }
    if (psx_cycle_count != s_devices_synced_cycle) {
        service_to_now(afresh);
        return;
    }
    if (!psx_in_device_service) {
        if (afresh) s_others_due = 0;
        schedule_next_service();
    }
}

}  // namespace

void psx_devices_mmio_sync(void) {
    sync_for_access(true);
    forget_step();
}

namespace {

// The service point a service to now would set when the devices are current: the kept step's end, or the
// cap.
inline void keep_service_point(void) {
    const uint64_t left = s_devices_synced_cycle + s_step_memo - psx_cycle_count;
    psx_next_service_cycle = psx_cycle_count + std::min<uint64_t>(left, k_psx_service_cap);
}

// The quiet span's end asked of the walker and the drive at the devices' clock `synced`, kept unless a
// transfer to the drive runs. The drive stands the held cycles behind that clock, only counting down.
[[gnu::noinline]] uint64_t ask_quiet_until(uint64_t synced) {
    const uint64_t until = dma_gpu_linked_list_active() ? 0 : cdrom_counts_down_until(synced - s_others_held);
    s_quiet_kept_until = dma_cdrom_transfer_active() ? 0 : until;
    return until;
}

// The quiet span from the devices' clock `synced` to `until`, the skip span with it.
inline void set_quiet_span(uint64_t synced, uint64_t until) {
    s_quiet_until = until;
    s_quiet_from = synced;
    const uint64_t end = std::min({until, s_next_watchdog, s_next_pc_sample});
    s_quiet_skip_span = end > synced ? end - synced : 0;
    s_quiet_kept_end = until == s_quiet_kept_until ? end : 0;
}

// The quiet span for a new devices' clock: a service since the span was asked that stayed short of its end
// leaves the end where it was.
inline void renew_quiet_span(uint64_t synced) {
    set_quiet_span(synced, synced < s_quiet_kept_until ? s_quiet_kept_until : ask_quiet_until(synced));
}

// With the check on, the quiet answer against the walker and the drive asked afresh.
[[gnu::noinline]] void check_quiet(bool quiet, uint64_t now, uint64_t synced) {
    if (!step_check_on()) return;
    const bool fresh =
        !dma_gpu_linked_list_active() && cdrom_advance_counts_down((uint32_t)(now - synced + s_others_held));
    check_remembered_step(quiet, fresh, "quiet span of the drive and the list walker");
}

// Whether, from the devices' clock `synced` up to `now`, the drive's advance only counts down and no
// linked list is walked: from the answer kept for that clock.
inline bool quiet_to(uint64_t now, uint64_t synced) {
    if (s_quiet_from != synced) [[unlikely]]
        renew_quiet_span(synced);
    const bool quiet = now < s_quiet_until;
    if (s_step_memo_check != 0) [[unlikely]]
        check_quiet(quiet, now, synced);
    return quiet;
}

// Whether an access that keeps the step (`keeps()` says so, asked once the clock's own tests pass) needs
// no sync: the devices stand where a sync would leave them, the step kept from their clock and nothing due
// before it ends. Standing at the clock, a sync would only ask the same step again (a due vblank held would
// have it asked afresh) and forget the counting devices' event, which such an access leaves as it is: so
// after every service an I/O load's timing runs. Behind the clock, each device's advance up to now must only
// count down (an advance over the whole span later leaves it as two would, and its next-event answer moves
// down by as much). Short of their next events the serial port, the timers, the vblank clock and the sample
// clock only count; so do the DMA channels (a channel waiting on its device does nothing, a running one
// gathers cycles towards its next word, a delayed end counts down), all but the linked-list walker, which is
// left to the service; the drive says for itself. The watchdog and the PC sample must not be due.
template <typename Keeps>
[[gnu::always_inline]] inline bool access_needs_no_sync(Keeps keeps) {
    const uint64_t now = psx_cycle_count;
    const uint64_t synced = s_devices_synced_cycle;
    const uint64_t since = now - synced;  // wraps to far beyond the step when the devices are ahead
    if (s_step_memo_cycle != synced || since >= s_step_memo || now >= psx_next_service_cycle) return false;
    if ((psx_in_device_service | g_psx_guest_time_frozen) != 0 || !clock_settled() || !keeps()) return false;
    if (since == 0) return interrupts_cycles_to_vblank() != 0;
    return now < s_next_watchdog && now < s_next_pc_sample && quiet_to(now, synced);
}

// The sync of an access that keeps the step (`keeps`): skipped while the devices are as a service to now
// would leave them.
[[gnu::noinline]] void mmio_sync_access(bool keeps) {
    psx_cyc_batch_flush();
    if (access_needs_no_sync([keeps] { return keeps; })) {
        keep_service_point();
        return;
    }
    sync_for_access(!keeps);
    if (!keeps) forget_step();
}

// The clock's own tests of the skip, as access_needs_no_sync makes them, with the check off.
inline bool settled_for_skip(uint64_t now, uint64_t synced) {
    const uint64_t since = now - synced;
    return s_step_memo_cycle == synced && since < s_step_memo && now < psx_next_service_cycle &&
           (psx_in_device_service | g_psx_guest_time_frozen | s_step_memo_check) == 0 && clock_settled();
}

// The skip when the quiet span current for the devices' clock reaches now, else the whole sync.
[[gnu::always_inline]] inline void sync_on_quiet(uint64_t now) {
    if (now < s_quiet_until) {
        keep_service_point();
        return;
    }
    mmio_sync_access(true);
}

// The same with the check on, or with the span to be asked first: out of line, so that the road with the
// span kept makes no call but its last.
[[gnu::noinline]] void sync_on_quiet_asked(uint64_t now, uint64_t synced) {
    if (!quiet_to(now, synced)) {
        mmio_sync_access(true);
        return;
    }
    keep_service_point();
}

// The rest of the skip's test for an access that keeps the step, behind the clock and outside the kept
// skip span: the watchdog and the PC sample not due and the drive's quiet span (renewed for a new devices'
// clock) reaching now. Every failed end takes the whole sync.
[[gnu::noinline]] void sync_kept_rest(uint64_t now, uint64_t synced) {
    if (now >= s_next_watchdog || now >= s_next_pc_sample) {
        mmio_sync_access(true);
        return;
    }
    if (s_step_memo_check != 0 || (s_quiet_from != synced && !(synced < s_quiet_kept_until))) [[unlikely]] {
        sync_on_quiet_asked(now, synced);
        return;
    }
    if (s_quiet_from != synced) set_quiet_span(synced, s_quiet_kept_until);
    sync_on_quiet(now);
}

// The skip's test for an access that keeps the step, the clock's tests passed: on the clock (no vblank
// due: interrupts_cycles_to_vblank() != 0), or behind it short of the kept span's end or inside the skip
// span, or the rest above.
[[gnu::always_inline]] inline void sync_kept_access(uint64_t now, uint64_t synced) {
    if (now == synced) {
        if (g_cycles_since_vblank < g_psx_vblank_cycles) {
            keep_service_point();
            return;
        }
        mmio_sync_access(true);
        return;
    }
    if (now < s_quiet_kept_end || (s_quiet_from == synced && now - synced < s_quiet_skip_span)) [[likely]] {
        keep_service_point();
        return;
    }
    sync_kept_rest(now, synced);
}

}  // namespace

// With a batch open (a read from outside compiled code) the whole sync at once. A compiled poll's read
// finds the clock settled (the I/O load has committed its cycles): the skip's tests come first, and every
// failed one takes the whole sync; a read that moves an event takes it at once.
void psx_devices_mmio_sync_read_as(bool keeps) {
    if ((g_psx_cyc_batch != 0) | !keeps) [[unlikely]] {
        mmio_sync_access(keeps);
        return;
    }
    const uint64_t now = psx_cycle_count;
    const uint64_t synced = s_devices_synced_cycle;
    if (!settled_for_skip(now, synced)) {
        mmio_sync_access(true);
        return;
    }
    sync_kept_access(now, synced);
}

// The clock's tests of the skip that remain with the clock settled outside the service.
void psx_devices_mmio_sync_read_settled(bool keeps) {
    const uint64_t now = psx_cycle_count;
    const uint64_t synced = s_devices_synced_cycle;
    if (!keeps || s_step_memo_cycle != synced || now - synced >= s_step_memo || now >= psx_next_service_cycle ||
        (g_psx_guest_time_frozen | s_step_memo_check) != 0) [[unlikely]] {
        mmio_sync_access(keeps);
        return;
    }
    sync_kept_access(now, synced);
}

void psx_devices_mmio_sync_read(uint32_t physical) { psx_devices_mmio_sync_read_as(memory_io_read_keeps_step(physical)); }

namespace {

// The modes in which committing the batch is more than adding it to the clock.
constexpr uint32_t k_commit_odd = k_psx_mode_replay | k_psx_mode_conservative | k_psx_mode_local_acc;

// The batch committed where the commit only adds it to the clock: none of the modes `odd` names (at least
// k_commit_odd) on, and the clock short of the next device service or the commit made from inside it.
// False, with nothing changed, otherwise; `now` is the clock after it.
[[gnu::always_inline]] inline bool commit_batch_in_place(uint32_t odd, uint64_t &now) {
    const uint32_t mode = g_psx_cyc_mode;
    const uint32_t batch = g_psx_cyc_batch;
    now = psx_cycle_count + batch;
    // (From inside the service only where `odd` lets it be.)
    const bool in_service = (odd & k_psx_mode_in_service) == 0 && (mode & k_psx_mode_in_service) != 0;
    if ((mode & odd) != 0 || !(in_service || now < psx_next_service_cycle)) return false;
    if (batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    psx_cycle_count = now;
    return true;
}

// The sync of a write that keeps the step in any mode: the batch committed by the flush, then the skip's
// tests. Out of line, so that the plain road needs no frame.
[[gnu::noinline]] void kept_write_flushed(void) {
    psx_cyc_batch_flush();
    const uint64_t now = psx_cycle_count;
    const uint64_t synced = s_devices_synced_cycle;
    if (!settled_for_skip(now, synced)) {
        mmio_sync_access(true);
        return;
    }
    sync_kept_access(now, synced);
}

}  // namespace

// A write that keeps the step has its batch committed first, as the whole sync commits it. In the plain
// modes (no local accumulator, outside the service, no replay or exact stepping) with the batch's end short
// of the service point, the commit only adds the batch to the clock: the tests the flush and the skip would
// make again after it are left out.
void psx_devices_mmio_sync_kept_write(void) {
    uint64_t end;
    if (commit_batch_in_place(k_commit_odd | k_psx_mode_in_service, end)) [[likely]] {
        const uint64_t synced = s_devices_synced_cycle;
        if (s_step_memo_cycle != synced || end - synced >= s_step_memo ||
            (g_psx_guest_time_frozen | s_step_memo_check) != 0) {
            mmio_sync_access(true);
            return;
        }
        sync_kept_access(end, synced);
        return;
    }
    kept_write_flushed();
}

void psx_devices_mmio_sync_moving_write(void) { mmio_sync_access(false); }

void psx_devices_catch_up_held(void) { catch_up_held(); }

void psx_devices_invalidate_service_step(void) {
    forget_step();
    dma_forget_quiet_span();
}

void psx_devices_reschedule(void) {
    forget_step();
    if (psx_in_device_service || g_psx_guest_time_frozen || psx_cycle_count != s_devices_synced_cycle) return;
    uint32_t d = ask_and_remember_step(clock_settled());
    if (d > k_psx_service_cap) d = k_psx_service_cap;
    if (psx_cycle_count + d < psx_next_service_cycle) psx_next_service_cycle = psx_cycle_count + d;
}

// ---------------------------------------------------------------------------------------------------------
// Replay, freeze and uncharged windows

int32_t psx_cycle_replay_begin(uint64_t start_cycle) {
    if (!g_ls_replay_active || s_cycle_replay_active) return 0;
    forget_step();
    s_cycle_replay_live = psx_cycle_count;
    psx_cycle_count = start_cycle;
    s_cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    uint64_t end = psx_cycle_count;
    forget_step();
    if (s_cycle_replay_active) {
        psx_cycle_count = s_cycle_replay_live;
        s_cycle_replay_active = 0;
    }
    return end;
}

void psx_event_step_conservative_env_init(void) {
    const char *v = getenv("PSX_EVENT_STEP_CONSERVATIVE");
    if (v && v[0] == '1') psx_event_step_conservative_set(1);
}

void psx_event_step_conservative_set(int32_t on) {
    g_event_step_conservative = on;
    psx_cyc_mode_update();
}

void psx_cyc_mode_update(void) {
    uint32_t mode = 0;
    if (g_psx_gcs_recip_q16 != 0x10000u) mode |= k_psx_mode_scaled;
    if (g_ls_replay_active) mode |= k_psx_mode_replay;
    if (g_event_step_conservative) mode |= k_psx_mode_conservative;
    if (psx_in_device_service) mode |= k_psx_mode_in_service;
    if (g_psx_cyc_local_acc) mode |= k_psx_mode_local_acc;
    if (g_ls_mode || g_ds_recording) mode |= k_psx_mode_shadowed;
    if (g_psx_load_delay < 0) mode |= k_psx_mode_delay_unknown;
    if (g_psx_load_delay == 0) mode |= k_psx_mode_delay_off;
    if (!psx_poll_proof_known_off()) mode |= k_psx_mode_poll_proof;
    g_psx_cyc_mode = mode;
    psx_store_hooked_update();
    // The load/store modes count for the interrupt check point's summary word too.
    psx_irq_held_update();
}

int32_t psx_cycle_freeze_begin(PsxCycleFreezeState *st, uint64_t limit, void (*overrun)(void)) {
    if (!st || g_psx_guest_time_frozen) return 0;
    save_window(st);
    s_freeze_limit = limit;
    s_freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_store_hooked_update();
    return 1;
}

void psx_cycle_freeze_end(PsxCycleFreezeState *st) {
    forget_step();
    g_psx_render_pass_active = 0;
    psx_store_hooked_update();
    g_psx_guest_time_frozen = 0;
    psx_irq_held_update();
    s_freeze_overrun = nullptr;
    s_freeze_limit = 0;
    if (!st) return;
    psx_cycle_count = st->saved_cycle_count;
    psx_next_service_cycle = st->saved_next_service_cycle;
    g_psx_cycle_fast_limit = st->saved_fast_limit;
    restore_batching(st);
}

int32_t psx_cycle_uncharged_begin(PsxCycleFreezeState *st, uint64_t limit) {
    if (!st || g_psx_guest_time_frozen) return 0;
    save_window(st);
    s_freeze_limit = limit;
    s_freeze_overrun = nullptr;
    s_uncharged_active = 1;
    s_uncharged_thawed = 0;
    return 1;
}

int32_t psx_cycle_uncharged_end(PsxCycleFreezeState *st) {
    forget_step();
    int32_t thawed = s_uncharged_thawed;
    g_psx_guest_time_frozen = 0;
    psx_irq_held_update();
    s_uncharged_active = 0;
    s_uncharged_thawed = 0;
    s_freeze_limit = 0;
    if (!st) return 0;
    if (!thawed) {
        psx_cycle_count = st->saved_cycle_count;
        psx_next_service_cycle = st->saved_next_service_cycle;
        g_psx_cycle_fast_limit = st->saved_fast_limit;
    }
    restore_batching(st);
    return thawed ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------------------
// Boot reset and restore

void psx_cycles_reset_for_boot(void) {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    psx_cyc_set_local_acc(nullptr);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_cycle_count = 0;
    s_devices_synced_cycle = 0;
    s_others_held = 0;
    forget_step();
    psx_next_service_cycle = 0;
    psx_cyc_set_in_device_service(0);
    g_psx_cycle_fast_limit = 0;
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    psx_cyc_mode_update();
}

void psx_cycles_resync_after_restore(CPUState *ctx) {
    if (g_psx_cyc_local_acc) *g_psx_cyc_local_acc = 0;
    psx_cyc_set_local_acc(nullptr);
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 0;
    psx_next_service_cycle = 0;
    psx_cyc_set_in_device_service(0);
    psx_idle_reset();
    psx_cyc_mode_update();
    s_devices_synced_cycle = psx_cycle_count;
    // Held cycles belonged to the devices' state before the restore.
    s_others_held = 0;
    forget_step();
    if (ctx) {
        for (uint8_t &stall : ctx->load_stall) stall = 0;
        ctx->stall_reg = 0;
        ctx->prev_load_reg = k_cpu_no_load_reg;
        ctx->pending_load_reg = k_cpu_no_load_reg;
        ctx->pending_load_latency = 0;
        ctx->muldiv_ready_cycle = psx_cycle_count;
        ctx->gte_ready_cycle = psx_cycle_count;
    }
    dirty_ram_ld_delay_discard();
    dirty_ram_irq_ambient_resync_after_restore();
}

void psx_cycles_watchdog_fire(void) { starvation_watchdog_check(); }
void psx_cycles_pc_sample_fire(void) { starvation_ring_pc_sample(); }

// ---------------------------------------------------------------------------------------------------------
// Multiply/divide and GTE timing

namespace {

const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0,  0,  0, 7,  0,  0, 0, 0, 0, 5, 0,  0,  0,   // 0x00..0x0F
    7,  7,  7, 18, 12, 0, 43, 0,  0, 0, 7, 16, 10, 0, 13, 0,  // 0x10..0x1F
    29, 0,  0, 0,  0,  0, 0,  0,  4, 7, 16, 0, 0, 4, 4, 0,    // 0x20..0x2F
    22, 0,  0, 0,  0,  0, 0,  0,  0, 0, 0, 0, 0, 4,  4,  38,  // 0x30..0x3F
};

uint32_t scale_latency(uint32_t latency) {
    if (g_psx_gcs_recip_q16 == 0x10000u) return latency;
    uint64_t t = (uint64_t)latency * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
    g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
    return (uint32_t)(t >> 16);
}

}  // namespace

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 63]; }

void psx_muldiv_set(CPUState *ctx, uint32_t latency) {
    uint64_t now;
    if (commit_batch_in_place(k_commit_odd | k_psx_mode_scaled, now)) {
        ctx->muldiv_ready_cycle = now + latency;
        return;
    }
    psx_cyc_batch_flush();
    latency = scale_latency(latency);
    ctx->muldiv_ready_cycle = psx_cycle_count + latency;
}

void psx_muldiv_stall(CPUState *ctx) {
    uint64_t now;
    if (!commit_batch_in_place(k_commit_odd, now)) {
        psx_cyc_batch_flush();
        now = psx_cycle_count;
    }
    if (now >= ctx->muldiv_ready_cycle) return;
    if (ctx->muldiv_ready_cycle == now + 1) {
        ctx->muldiv_ready_cycle = now;
        return;
    }
    uint32_t wait = (uint32_t)(ctx->muldiv_ready_cycle - now);
    uint8_t &window = ctx->load_stall[ctx->stall_reg];
    window = wait >= window ? 0 : (uint8_t)(window - wait);
    psx_advance_cycles(wait);
}

namespace {

// psx_gte_set in every case.
[[gnu::noinline]] void gte_set_general(CPUState *ctx, uint32_t latency) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_advance_cycles((uint32_t)(ctx->gte_ready_cycle - psx_cycle_count));
    latency = scale_latency(latency);
    ctx->gte_ready_cycle = psx_cycle_count + latency;
}

}  // namespace

void psx_gte_set(CPUState *ctx, uint32_t latency) {
    // The common case, a leaf: the clock unscaled, the batch committed in place and the last command done
    // by then (one still running takes the general road, whose own commit is then empty).
    uint64_t now;
    if (commit_batch_in_place(k_commit_odd | k_psx_mode_scaled, now) && now >= ctx->gte_ready_cycle) {
        ctx->gte_ready_cycle = now + latency;
        return;
    }
    gte_set_general(ctx, latency);
}

void psx_gte_stall(CPUState *ctx) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < ctx->gte_ready_cycle) psx_advance_cycles((uint32_t)(ctx->gte_ready_cycle - psx_cycle_count));
}

void psx_gte_read(CPUState *ctx, uint32_t target) {
    psx_cyc_batch_flush();
    if (psx_cycle_count < ctx->gte_ready_cycle) {
        uint32_t wait = (uint32_t)(ctx->gte_ready_cycle - psx_cycle_count);
        ctx->pending_load_latency = (int32_t)wait;
        psx_advance_cycles(wait);
    } else {
        ctx->pending_load_latency = 0;
    }
    ctx->pending_load_reg = (uint8_t)target;
}

// ---------------------------------------------------------------------------------------------------------
// Guest cycle scale

namespace {

struct RamGate {
    uint32_t address;
    uint32_t size;
    uint32_t mask;
    uint32_t value;
};

uint32_t s_gcs_cfg = 1;
uint32_t s_gcs_live = 1;
int32_t s_gcs_gated;
int32_t s_gcs_open;
RamGate s_gcs_ram[8];
uint32_t s_gcs_ram_n;
int32_t s_gcs_ram_open;
uint32_t (*s_gcs_ram_read)(uint32_t address, uint32_t size);

void set_live(uint32_t factor) {
    s_gcs_live = factor;
    uint32_t n = std::min<uint32_t>(factor, 64);
    g_psx_gcs_recip_q16 = factor <= 1 ? 0x10000u : (0x10000u + n / 2) / n;
    g_psx_gcs_frac = 0;
    psx_cyc_mode_update();
}

void gcs_apply(void) {
    bool closed = (s_gcs_gated && !s_gcs_open) || (s_gcs_ram_n > 0 && !s_gcs_ram_open);
    uint32_t target = closed ? 1 : s_gcs_cfg;
    if (target == s_gcs_live) return;
    set_live(target);
}

}  // namespace

void psx_guest_cycle_scale_set(uint32_t factor) {
    s_gcs_cfg = factor == 0 ? 1 : std::min<uint32_t>(factor, 64);
    gcs_apply();
}

void psx_guest_cycle_scale_set_gated(int32_t gated) {
    s_gcs_gated = gated != 0;
    gcs_apply();
}

void psx_guest_cycle_scale_gate_open(int32_t open) {
    s_gcs_open = open != 0;
    gcs_apply();
}

void psx_mod_set_guest_cycle_scale_gate(int32_t open) { psx_guest_cycle_scale_gate_open(open); }

void psx_guest_cycle_scale_set_ram_reader(uint32_t (*reader)(uint32_t address, uint32_t size)) {
    s_gcs_ram_read = reader;
}

int32_t psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t size, uint32_t mask, uint32_t value) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if (s_gcs_ram_n >= 8 || (size != 1 && size != 2 && size != 4) || (phys % size) != 0 || (address & 0x1F800000u))
        return 0;
    if (size < 4) mask &= (1u << (8 * size)) - 1;
    s_gcs_ram[s_gcs_ram_n++] = RamGate{phys, size, mask, value & mask};
    s_gcs_ram_open = 0;
    if (s_gcs_live != 1) set_live(1);
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_gcs_ram_n = 0;
    s_gcs_ram_open = 0;
    gcs_apply();
}

void psx_guest_cycle_scale_vblank(void) {
    if (s_gcs_ram_n == 0 || !s_gcs_ram_read) return;
    int32_t matched = 1;
    for (uint32_t i = 0; i < s_gcs_ram_n; ++i) {
        const RamGate &g = s_gcs_ram[i];
        if ((s_gcs_ram_read(g.address, g.size) & g.mask) != g.value) {
            matched = 0;
            break;
        }
    }
    if (matched != s_gcs_ram_open) {
        s_gcs_ram_open = matched;
        gcs_apply();
    }
}

void psx_guest_cycle_scale_snapshot(uint32_t out[3]) {
    out[0] = g_psx_gcs_frac;
    out[1] = (uint32_t)s_gcs_open;
    out[2] = (uint32_t)s_gcs_ram_open;
}

void psx_guest_cycle_scale_restore(const uint32_t in[3]) {
    s_gcs_open = in[1] != 0;
    s_gcs_ram_open = in[2] != 0;
    gcs_apply();
    g_psx_gcs_frac = g_psx_gcs_recip_q16 != 0x10000u ? (in[0] & 0xFFFFu) : 0;
}

uint32_t psx_guest_cycle_scale_config(void) { return s_gcs_cfg; }
uint32_t psx_guest_cycle_scale(void) { return s_gcs_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_gcs_live; }

// ---------------------------------------------------------------------------------------------------------
// Whole-helper paths behind the inline fast paths

void psx_cyc_step_slow(CPUState *ctx, uint32_t mask) {
    if (psx_load_delay_issue(ctx) != 0) psx_cyc_charge(k_psx_issue_cycles);
    psx_load_delay_step_end(ctx, mask);
}

void psx_cyc_load_timing_slow(CPUState *ctx, uint32_t target, uint32_t reads) {
    if (psx_load_delay_issue(ctx) != 0) psx_cyc_charge(k_psx_issue_cycles);
    // Entry 32 (no register) is written, never read: the committed latency it takes is left out here.
    const uint8_t entry32 = ctx->load_stall[k_cpu_no_load_reg];
    const uint32_t committed = psx_load_delay_load_commit(ctx, target, reads);
    if (committed == k_cpu_no_load_reg) ctx->load_stall[k_cpu_no_load_reg] = reads ? entry32 : 0;
    ctx->pending_load_latency = (int32_t)k_psx_load_cycles_ram;
    psx_cyc_charge(psx_load_delay_access_cost(committed, k_psx_load_cycles_ram));
    ctx->pending_load_reg = (uint8_t)target;
}
