// core/timers.cpp — the three root counters.
#include "core/timers.h"

#include <algorithm>
#include <cstring>

#include "core/interrupts.h"
#include "core/psx_video_timing.h"
#include "debug/event_ring.h"

uint64_t g_timer_irq_fired[3];

namespace {

struct TimerState {
    uint16_t counter;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;
};

constexpr uint32_t k_base = 0x1F801100;
constexpr int32_t k_timer_irq[3] = {4, 5, 6};

constexpr uint32_t k_reset_at_target = 1u << 3;
constexpr uint32_t k_irq_at_target = 1u << 4;
constexpr uint32_t k_irq_at_wrap = 1u << 5;
constexpr uint32_t k_repeat = 1u << 6;
constexpr uint32_t k_toggle_mode = 1u << 7;
constexpr uint32_t k_irq_line = 1u << 10;
constexpr uint32_t k_reached_target = 1u << 11;
constexpr uint32_t k_reached_wrap = 1u << 12;

TimerState s_timer[3];
uint32_t s_frac[3];

// Cycles not yet applied to the counters (s_held): while fewer than s_horizon are held, no counter can
// reach its target or wrap, so holding them changes nothing but when the counts are added. s_held_line is
// the horizontal-line divisor the held cycles count in. Everything that looks at the counters applies the
// held cycles first; a register write or a snapshot load starts the horizon over (0: nothing may be held).
uint32_t s_held;
uint32_t s_horizon;
uint32_t s_held_line;

bool dot_clock(int i) { return i == 0 && (s_timer[0].mode & 0x100u); }
bool hblank_clock(int i) { return i == 1 && (s_timer[1].mode & 0x100u); }
bool div8_clock(int i) { return i == 2 && ((s_timer[2].mode >> 8) & 3u) >= 2; }
uint32_t hblank_cycles(void) { return g_psx_hblank_cycles ? g_psx_hblank_cycles : 1; }

void fire(int i) {
    TimerState &t = s_timer[i];
    ++g_timer_irq_fired[i];
    if (!(t.mode & k_toggle_mode)) {
        t.mode &= ~k_irq_line;
        psx_irq_raise(k_timer_irq[i], i);
        t.mode |= k_irq_line;
    } else {
        t.toggle ^= 1u;
        if (t.toggle) {
            t.mode &= ~k_irq_line;
            psx_irq_raise(k_timer_irq[i], i);
        } else {
            t.mode |= k_irq_line;
        }
    }
    if (!(t.mode & k_repeat)) t.mode &= ~(k_irq_at_target | k_irq_at_wrap);
    event_ring_record_aux(10, 24 + i, t.counter);
}

[[gnu::noinline]] void advance_counts_through_events(int i, uint64_t n) {
    TimerState &t = s_timer[i];
    while (n > 0) {
        uint32_t counter = t.counter;
        uint32_t to_target = (uint32_t)(t.target - counter) & 0xFFFFu;
        if (to_target == 0) to_target = 0x10000;
        uint32_t to_wrap = 0x10000u - counter;
        uint64_t step1 = std::min<uint64_t>(n, to_target);
        uint64_t step = std::min<uint64_t>(step1, to_wrap);
        t.counter = (uint16_t)(counter + step);
        n -= step;
        if (step == to_target) {
            t.mode |= k_reached_target;
            if (t.mode & k_irq_at_target) fire(i);
            if (t.mode & k_reset_at_target) t.counter = 0;
        }
        if (step1 >= to_wrap) {
            t.mode |= k_reached_wrap;
            if (t.mode & k_irq_at_wrap) fire(i);
        }
    }
}

// The common case in line: the count moves without reaching its target or wrapping.
inline void advance_counts(int i, uint64_t n) {
    TimerState &t = s_timer[i];
    const uint32_t start = t.counter;
    if (n < ((uint32_t)(t.target - start - 1) & 0xFFFFu) + 1u && n < 0x10000u - start) {
        t.counter = (uint16_t)(start + n);
        return;
    }
    advance_counts_through_events(i, n);
}

}  // namespace

namespace {

void advance_now(uint32_t cycles, uint32_t line);

// The cycles the counters can take before the first of them could reach its target or wrap.
void compute_horizon(void) {
    uint64_t best = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i) {
        const TimerState &t = s_timer[i];
        const uint32_t to_target = ((uint32_t)(t.target - t.counter - 1) & 0xFFFFu) + 1u;
        const uint32_t to_wrap = 0x10000u - t.counter;
        const uint64_t ticks = std::min(to_target, to_wrap);
        uint64_t divisor = 1;
        if (dot_clock(i)) divisor = 5;
        if (hblank_clock(i)) divisor = s_held_line;
        if (div8_clock(i)) divisor = 8;
        // Held cycles n give (frac + n) / divisor ticks, which must stay below ticks.
        const uint64_t reach = ticks * divisor - (divisor > 1 ? s_frac[i] : 0);
        best = std::min(best, reach);
    }
    s_horizon = (uint32_t)best;
}

// The held cycles applied.
void apply_held(void) {
    const uint32_t held = s_held;
    if (!held) return;
    s_held = 0;
    advance_now(held, s_held_line);
    s_horizon -= held;
}

}  // namespace

void timers_init(void) {
    memset(s_timer, 0, sizeof s_timer);
    memset(s_frac, 0, sizeof s_frac);
    s_held = 0;
    s_horizon = 0;
    s_held_line = 0;
}

uint32_t timers_read(uint32_t address) {
    if (address < k_base || address > 0x1F80112Fu) return 0;
    apply_held();
    TimerState &t = s_timer[(address - k_base) >> 4];
    switch (address & 0xF) {
    case 0: return t.counter;
    case 4: {
        uint32_t mode = t.mode;
        t.mode &= ~(k_reached_target | k_reached_wrap);
        return mode;
    }
    case 8: return t.target;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    if (address < k_base || address > 0x1F80112Fu) return;
    apply_held();
    s_horizon = 0;
    int i = (int)((address - k_base) >> 4);
    TimerState &t = s_timer[i];
    switch (address & 0xF) {
    case 0: t.counter = (uint16_t)value; break;
    case 4:
        t.mode = (value & 0x3FFu) | k_irq_line;
        t.counter = 0;
        t.toggle = 0;
        s_frac[i] = 0;
        event_ring_record_aux(9, 24 + i, t.target);
        break;
    case 8: t.target = (uint16_t)value; break;
    default: break;
    }
}

namespace {

// Counts the ticks of a divided clock in sum cycles, keeping the remainder; the two fixed divisors
// divide by constants.
inline uint64_t divided_ticks(uint32_t &frac, uint64_t sum, uint32_t divisor) {
    if (divisor == 8) {
        frac = (uint32_t)(sum & 7u);
        return sum >> 3;
    }
    if (divisor == 5) {
        frac = (uint32_t)(sum % 5u);
        return sum / 5u;
    }
    if (sum <= 0xFFFFFFFFu) {
        frac = (uint32_t)sum % divisor;
        return (uint32_t)sum / divisor;
    }
    frac = (uint32_t)(sum % divisor);
    return sum / divisor;
}

}  // namespace

namespace {

inline void advance_divided(int i, uint32_t cycles, uint32_t divisor) {
    uint64_t sum = (uint64_t)s_frac[i] + cycles;
    uint64_t ticks = divided_ticks(s_frac[i], sum, divisor);
    if (sum >= divisor) advance_counts(i, ticks);
}

}  // namespace

namespace {

// The three counters in order, each with its clock source tested in line.
void advance_now(uint32_t cycles, uint32_t line) {
    if (!dot_clock(0)) advance_counts(0, cycles);
    else advance_divided(0, cycles, 5);
    if (line == 1) advance_counts(1, cycles);
    else advance_divided(1, cycles, line);
    if (!div8_clock(2)) advance_counts(2, cycles);
    else advance_divided(2, cycles, 8);
}

// The advance that reaches the horizon or changes the line divisor: the held cycles and these applied.
[[gnu::noinline]] void advance_past_horizon(uint32_t cycles, uint32_t line) {
    if (cycles == 0) return;
    const uint32_t held = s_held;
    uint64_t total = (uint64_t)held + cycles;
    if (line != s_held_line) {
        apply_held();
        s_held_line = line;
        total = cycles;
    }
    s_held = 0;
    while (total > 0) {
        const uint32_t part = (uint32_t)std::min<uint64_t>(total, 0xFFFFFFFFu);
        advance_now(part, line);
        total -= part;
    }
    compute_horizon();
}

}  // namespace

// Held while no counter can reach its target or wrap; advancing by the sum at once gives the same counts
// and remainders as advancing by each part. The holding case stays in line.
void timers_advance(uint32_t cycles) {
    const uint32_t line = hblank_clock(1) ? hblank_cycles() : 1;
    const uint32_t held = s_held;
    if (line == s_held_line && cycles < s_horizon - held) {
        s_held = held + cycles;
        return;
    }
    advance_past_horizon(cycles, line);
}

uint32_t timers_cycles_to_irq(uint32_t mask) {
    // Most of the time no counter has an interrupt armed.
    const uint32_t modes = s_timer[0].mode | s_timer[1].mode | s_timer[2].mode;
    if (!(modes & (k_irq_at_target | k_irq_at_wrap))) return 0xFFFFFFFFu;
    apply_held();
    uint64_t best = 0xFFFFFFFFu;
    for (int i = 0; i < 3; ++i) {
        const TimerState &t = s_timer[i];
        if (!(mask & (1u << (4 + i))) || !(t.mode & (k_irq_at_target | k_irq_at_wrap))) continue;
        uint32_t to_target = (uint32_t)(t.target - t.counter) & 0xFFFFu;
        if (to_target == 0) to_target = 0x10000;
        uint32_t to_wrap = 0x10000u - t.counter;
        uint64_t ticks;
        if (t.mode & k_irq_at_target) {
            ticks = (t.mode & k_irq_at_wrap) ? std::min(to_target, to_wrap) : to_target;
        } else {
            ticks = to_wrap;
        }
        uint64_t cycles = ticks;
        if (dot_clock(i)) cycles *= 5;
        if (hblank_clock(i)) cycles *= hblank_cycles();
        if (div8_clock(i)) cycles *= 8;
        cycles = cycles > s_frac[i] ? cycles - s_frac[i] : 0;
        best = std::min(best, cycles);
    }
    return (uint32_t)best;
}

void timers_get_snapshot(uint16_t counter[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3],
                         uint32_t frac[3]) {
    apply_held();
    for (int i = 0; i < 3; ++i) {
        counter[i] = s_timer[i].counter;
        mode[i] = s_timer[i].mode;
        target[i] = s_timer[i].target;
        toggle[i] = s_timer[i].toggle;
        frac[i] = s_frac[i];
    }
}

void timers_set_snapshot(const uint16_t counter[3], const uint32_t mode[3], const uint16_t target[3],
                         const uint32_t toggle[3], const uint32_t frac[3]) {
    s_held = 0;
    s_horizon = 0;
    for (int i = 0; i < 3; ++i) {
        s_timer[i].counter = counter[i];
        s_timer[i].mode = mode[i];
        s_timer[i].target = target[i];
        s_timer[i].toggle = toggle[i];
        s_frac[i] = frac[i];
    }
}

void timers_get_debug(int index, uint16_t *counter, uint16_t *target, uint32_t *mode, uint64_t *fired) {
    if (index < 0 || index > 2) return;
    apply_held();
    if (counter) *counter = s_timer[index].counter;
    if (target) *target = s_timer[index].target;
    if (mode) *mode = s_timer[index].mode;
    if (fired) *fired = g_timer_irq_fired[index];
}

void timers_tick(int cycles) {
    apply_held();
    s_horizon = 0;
    if (hblank_clock(1))
        for (uint32_t line = 0; line < g_psx_lines_per_frame; ++line) advance_counts(1, 1);
    if (cycles <= 0) return;
    if (!dot_clock(0)) advance_counts(0, (uint32_t)cycles);
    if (!hblank_clock(1)) advance_counts(1, (uint32_t)cycles);
    if (s_timer[2].mode & 0x200u) {
        if (cycles > 7) advance_counts(2, (uint32_t)cycles / 8);
    } else {
        advance_counts(2, (uint32_t)cycles);
    }
}
