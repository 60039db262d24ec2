/* kernel_events.h: event control blocks and their services (B0 07..0D, 20). Portable C. */
#ifndef KERNEL_EVENTS_H
#define KERNEL_EVENTS_H
#include <stdint.h>

typedef struct EvCB {
    uint32_t ev_class;
    uint32_t status;
    uint32_t spec;
    uint32_t mode;
    uint32_t handler; /* guest address */
    uint32_t unused[2];
} EvCB;

enum {
    EV_STATUS_FREE = 0,
    EV_STATUS_DISABLED = 0x1000,
    EV_STATUS_ENABLED = 0x2000,
    EV_STATUS_DELIVERED = 0x4000,
    EV_MODE_CALL = 0x1000,
    EV_MODE_MARK = 0x2000,
    EV_DESCRIPTOR = 0xF1000000u,
};

/* Binds the array the services work on (SetConf and kernel init). */
void events_bind(EvCB *array, uint32_t count);

uint32_t event_open(uint32_t ev_class, uint32_t spec, uint32_t mode, uint32_t handler); /* descriptor or -1 */
int event_close(uint32_t descriptor);
int event_enable(uint32_t descriptor);
int event_disable(uint32_t descriptor);
int event_test(uint32_t descriptor);
int event_wait(uint32_t descriptor);
void event_deliver(uint32_t ev_class, uint32_t spec);
void event_undeliver(uint32_t ev_class, uint32_t spec);

/* Supplied by the platform: calls a mode-0x1000 handler with (class, spec) on the caller's stack. */
void kernel_call_event_handler(uint32_t handler, uint32_t ev_class, uint32_t spec);

#endif
