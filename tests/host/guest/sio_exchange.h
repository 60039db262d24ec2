// The serial port of the pad and card ports, as the host test programs drive it: one byte each way, polled
// (interrupts stay disabled).
#pragma once
#include <stdint.h>

#define I_STAT (*(volatile uint32_t *)0x1F801070u)
#define JOY_DATA (*(volatile uint8_t *)0x1F801040u)
#define JOY_STAT (*(volatile uint32_t *)0x1F801044u)
#define JOY_MODE (*(volatile uint16_t *)0x1F801048u)
#define JOY_CTRL (*(volatile uint16_t *)0x1F80104Au)
#define JOY_BAUD (*(volatile uint16_t *)0x1F80104Eu)

// One byte each way; with wait_ack, waits for the device's acknowledge (interrupt 7) before the next byte.
static inline uint8_t sio_exchange(uint8_t out, int wait_ack)
{
    for (int n = 0; n < 20000 && !(JOY_STAT & 1u); ++n) {
    }
    JOY_DATA = out;
    for (int n = 0; n < 20000 && !(JOY_STAT & 2u); ++n) {
    }
    const uint8_t in = JOY_DATA;
    if (wait_ack) {
        for (int n = 0; n < 20000 && !(I_STAT & 0x80u); ++n) {
        }
        I_STAT = ~0x80u;
        JOY_CTRL = (uint16_t)(JOY_CTRL | 0x0010u);
    }
    return in;
}
