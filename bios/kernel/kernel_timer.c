/* kernel_timer.c: root counters (B0 02..06, C0 0A) and their chain elements (prio 1). */
#include "kernel.h"
#include "kernel_hw.h"

/* ChangeClearRCnt flags: counters 0..2 acknowledge by default; vblank (3) leaves IRQ0 to the pad. */
static uint32_t s_clear[4] = {1, 1, 1, 0};
static uint32_t s_vblank_started;
static ChainElem s_elements[4];

int rcnt_set(uint32_t t, uint32_t target, uint32_t flags)
{
    if (t > 2)
        return 0;
    uint32_t mode = 0x48 | ((flags & 0x10) ? 1 : 0) | ((flags & 1) ? 0 : 0x100) | ((flags & 0x1000) ? 0x10 : 0);
    TIMER_MODE(t) = 0;
    TIMER_TARGET(t) = target & 0xFFFF;
    TIMER_MODE(t) = mode;
    return 1;
}

uint32_t rcnt_get(uint32_t t) { return t > 2 ? 0 : (TIMER_COUNT(t) & 0xFFFF); }

static uint32_t irq_bit(uint32_t t) { return t == 3 ? 1u : 1u << (4 + t); }

int rcnt_start(uint32_t t)
{
    if (t > 3)
        return 0;
    if (t == 3)
        s_vblank_started = 1;
    I_MASK |= irq_bit(t);
    return 1;
}

int rcnt_stop(uint32_t t)
{
    if (t > 3)
        return 0;
    if (t == 3)
        s_vblank_started = 0;
    I_MASK &= ~irq_bit(t);
    return 1;
}

int rcnt_reset(uint32_t t)
{
    if (t > 2)
        return 0;
    TIMER_COUNT(t) = 0;
    return 1;
}

uint32_t rcnt_change_clear(uint32_t t, uint32_t flag)
{
    if (t > 3)
        return 0;
    uint32_t old = s_clear[t];
    s_clear[t] = flag;
    return old;
}

/* Is vblank kept enabled by StartRCnt(3)? StopPad asks. */
int rcnt_vblank_started(void) { return (int)s_vblank_started; }

static uint32_t counter_element(uint32_t t)
{
    uint32_t bit = irq_bit(t);
    if (!(I_STAT & I_MASK & bit))
        return 0;
    event_deliver(t == 3 ? 0xF2000003u : 0xF2000000u + t, 2);
    if (s_clear[t]) {
        irq_ack(bit);
        return_from_exception();
    }
    return 0;
}

static uint32_t vblank_element(void) { return counter_element(3); }
static uint32_t timer2_element(void) { return counter_element(2); }
static uint32_t timer1_element(void) { return counter_element(1); }
static uint32_t timer0_element(void) { return counter_element(0); }

void timer_elements_enqueue(void)
{
    /* Head insertion: the list runs vblank, timer 2, timer 1, timer 0. */
    static uint32_t (*const k_first[4])(void) = {timer0_element, timer1_element, timer2_element, vblank_element};
    for (int i = 0; i < 4; ++i) {
        chain_dequeue(1, &s_elements[i]);
        s_elements[i].second = 0;
        s_elements[i].first = (uint32_t)(uintptr_t)k_first[i];
        chain_enqueue(1, &s_elements[i]);
    }
}
