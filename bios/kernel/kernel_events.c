/* kernel_events.c: the event state machine over the EvCB array (free, disabled, enabled, delivered). */
#include "kernel_events.h"

static volatile EvCB *s_events;
static uint32_t s_event_count;

void events_bind(EvCB *array, uint32_t count)
{
    s_events = array;
    s_event_count = array ? count : 0;
}

/* Low 16 bits of a descriptor select the EvCB; an index at or above the count is ignored. */
static volatile EvCB *lookup(uint32_t descriptor)
{
    uint32_t index = descriptor & 0xFFFF;
    return index < s_event_count ? &s_events[index] : 0;
}

uint32_t event_open(uint32_t ev_class, uint32_t spec, uint32_t mode, uint32_t handler)
{
    for (uint32_t i = 0; i < s_event_count; ++i) {
        volatile EvCB *e = &s_events[i];
        if (e->status != EV_STATUS_FREE)
            continue;
        e->ev_class = ev_class;
        e->spec = spec;
        e->mode = mode;
        e->handler = handler;
        e->status = EV_STATUS_DISABLED;
        return EV_DESCRIPTOR | i;
    }
    return 0xFFFFFFFFu;
}

int event_close(uint32_t descriptor)
{
    volatile EvCB *e = lookup(descriptor);
    if (e)
        e->status = EV_STATUS_FREE;
    return 1;
}

int event_enable(uint32_t descriptor)
{
    volatile EvCB *e = lookup(descriptor);
    if (e && e->status != EV_STATUS_FREE)
        e->status = EV_STATUS_ENABLED;
    return 1;
}

int event_disable(uint32_t descriptor)
{
    volatile EvCB *e = lookup(descriptor);
    if (e && e->status != EV_STATUS_FREE)
        e->status = EV_STATUS_DISABLED;
    return 1;
}

int event_test(uint32_t descriptor)
{
    volatile EvCB *e = lookup(descriptor);
    if (e && e->status == EV_STATUS_DELIVERED) {
        e->status = EV_STATUS_ENABLED;
        return 1;
    }
    return 0;
}

int event_wait(uint32_t descriptor)
{
    volatile EvCB *e = lookup(descriptor);
    if (!e || e->mode == EV_MODE_CALL)
        return 0;
    /* One load and one branch a pass, so the runtime can move the clock to the interrupt that delivers it. */
    uint32_t status;
    do {
        status = e->status;
    } while (status == EV_STATUS_ENABLED);
    if (status != EV_STATUS_DELIVERED)
        return 0; /* free or disabled: it can never arrive */
    e->status = EV_STATUS_ENABLED;
    return 1;
}

void event_deliver(uint32_t ev_class, uint32_t spec)
{
    for (uint32_t i = 0; i < s_event_count; ++i) {
        volatile EvCB *e = &s_events[i];
        if (e->status != EV_STATUS_ENABLED || e->ev_class != ev_class || e->spec != spec)
            continue;
        if (e->mode == EV_MODE_MARK)
            e->status = EV_STATUS_DELIVERED;
        else if (e->mode == EV_MODE_CALL && e->handler)
            kernel_call_event_handler(e->handler, ev_class, spec);
    }
}

void event_undeliver(uint32_t ev_class, uint32_t spec)
{
    for (uint32_t i = 0; i < s_event_count; ++i) {
        volatile EvCB *e = &s_events[i];
        if (e->status == EV_STATUS_DELIVERED && e->mode == EV_MODE_MARK && e->ev_class == ev_class &&
            e->spec == spec)
            e->status = EV_STATUS_ENABLED;
    }
}
