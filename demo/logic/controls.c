/* controls.c: pad buffers to game controls. */
#include "controls.h"
#include "fixmath.h"

void pad_parse(const uint8_t *buffer, uint32_t size, PadState *state)
{
    /* Read before the reset below, so state must be initialised before the first call. A
       disconnected read clears the mask, and a button still held on reconnection counts as newly
       pressed. */
    uint16_t previous = state->buttons;
    state->connected = 0;
    state->analog = 0;
    state->id = 0;
    state->buttons = 0;
    state->rx = state->ry = state->lx = state->ly = 0x80;
    if (buffer && size >= 4 && buffer[0] == 0x00) {
        /* The id's low nibble counts data halfwords, with 0 meaning 16. Id 0x73 gives 2 + 3 * 2 =
           8 bytes, just enough to include both sticks. */
        uint32_t halfwords = buffer[1] & 0x0F;
        if (!halfwords)
            halfwords = 16;
        uint32_t data = 2 + halfwords * 2;
        if (data > size)
            data = size;
        state->connected = 1;
        state->id = buffer[1];
        /* Active low: bytes 0xFF, 0xBF invert to 0x4000, cross alone. */
        state->buttons = (uint16_t)~(buffer[2] | (buffer[3] << 8));
        if ((buffer[1] >> 4) == 0x7 && data >= 8) {
            state->analog = 1;
            state->rx = buffer[4];
            state->ry = buffer[5];
            state->lx = buffer[6];
            state->ly = buffer[7];
        }
    }
    state->pressed = (uint16_t)(state->buttons & ~previous);
}

/* Output grows from 0 at the dead zone's edge, so there is no jump. Each side has its own scale
   because the byte is lopsided about 128: 0 gives -128 and 255 gives 127. */
static int32_t stick(uint8_t value)
{
    int32_t v = (int32_t)value - 128;
    if (fx_abs(v) < PAD_STICK_DEADZONE)
        return 0;
    /* Rescale what lies beyond the dead zone to the full range: -128..127. */
    if (v < 0)
        return -((-v - PAD_STICK_DEADZONE) * 128 / (128 - PAD_STICK_DEADZONE));
    return (v - PAD_STICK_DEADZONE) * 127 / (127 - PAD_STICK_DEADZONE);
}

void controls_from_pad(const PadState *pad, CarControls *out)
{
    int32_t steer = 0, throttle = 0, brake = 0;
    if (pad->buttons & PAD_LEFT)
        steer -= 128;
    if (pad->buttons & PAD_RIGHT)
        steer += 127;
    if (pad->buttons & (PAD_CROSS | PAD_R2))
        throttle = 255;
    if (pad->buttons & (PAD_SQUARE | PAD_L2))
        brake = 255;
    if (pad->analog) {
        int32_t sx = stick(pad->lx), sy = stick(pad->ry);
        /* Outside its dead zone the stick replaces the d-pad steering. */
        if (sx)
            steer = sx;
        /* A held button takes priority over the stick. Fully up is -128, which doubles to 256,
           hence the cap. */
        if (sy < 0 && !throttle)
            throttle = -sy * 2 > 255 ? 255 : -sy * 2;
        if (sy > 0 && !brake)
            brake = sy * 2 > 255 ? 255 : sy * 2;
    }
    out->steer = fx_clamp(steer, -128, 127);
    out->throttle = throttle;
    out->brake = brake;
}

int pad_active(const PadState *pad)
{
    if (!pad->connected)
        return 0;
    if (pad->buttons)
        return 1;
    return pad->analog && (stick(pad->lx) || stick(pad->ly) || stick(pad->rx) || stick(pad->ry));
}
