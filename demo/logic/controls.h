/* controls.h: the pad as the kernel's pad buffers hold it, and what the game makes of it. */
#ifndef VD_CONTROLS_H
#define VD_CONTROLS_H
#include <stdint.h>

#include "car.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Buttons, 1 = held (the pad reports them active low). */
enum {
    PAD_SELECT = 1 << 0, PAD_L3 = 1 << 1, PAD_R3 = 1 << 2, PAD_START = 1 << 3,
    PAD_UP = 1 << 4, PAD_RIGHT = 1 << 5, PAD_DOWN = 1 << 6, PAD_LEFT = 1 << 7,
    PAD_L2 = 1 << 8, PAD_R2 = 1 << 9, PAD_L1 = 1 << 10, PAD_R1 = 1 << 11,
    PAD_TRIANGLE = 1 << 12, PAD_CIRCLE = 1 << 13, PAD_CROSS = 1 << 14, PAD_SQUARE = 1 << 15,
};

#define PAD_STICK_DEADZONE 24

typedef struct PadState {
    uint8_t connected;
    uint8_t analog;  /* the sticks below are valid */
    uint8_t id;
    uint8_t pad;
    uint16_t buttons;
    uint16_t pressed; /* newly held since the previous read */
    uint8_t rx, ry, lx, ly;
} PadState;

/* Reads one kernel pad buffer (status, id, data) into state, keeping the previous buttons for the
 * newly-pressed mask. A buffer without a pad (status not 0, or too short) reads as disconnected with
 * nothing held. */
void pad_parse(const uint8_t *buffer, uint32_t size, PadState *state);

/* Steering, throttle and brake: d-pad left and right or the left stick; cross or R2 or the right
 * stick pushed up to accelerate; square or L2 or the right stick pulled down to brake. */
void controls_from_pad(const PadState *pad, CarControls *out);

/* Whether anything is being done with the pad (for the attract-mode idle timer). */
int pad_active(const PadState *pad);

#ifdef __cplusplus
}
#endif
#endif
