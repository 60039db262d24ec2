/* vsync.c: vblank counting and the pad buffers. */
#include "vsync.h"

#include "hooks.h"
#include "openbios.h"

#define RCNT_VBLANK_CLASS (0xF2000003u)
#define RCNT_SPEC_INTERRUPTED 0x0002u
#define PAD_BUFFER_BYTES 34

static volatile uint32_t s_vblanks;
static uint32_t s_last;
static uint8_t s_pad_buffer[2][PAD_BUFFER_BYTES];

static void on_vblank(uint32_t ev_class, uint32_t spec)
{
    (void)ev_class;
    (void)spec;
    s_vblanks++;
    VD_HOOKS->vblanks = s_vblanks;
}

void vsync_init(void)
{
    bios_enter_critical();
    bios_init_pad(s_pad_buffer[0], PAD_BUFFER_BYTES, s_pad_buffer[1], PAD_BUFFER_BYTES);
    bios_start_pad(); /* the pad element acknowledges the vblank interrupt */
    uint32_t ev = bios_open_event(RCNT_VBLANK_CLASS, RCNT_SPEC_INTERRUPTED, BIOS_EV_MODE_CALL, on_vblank);
    bios_enable_event(ev);
    bios_start_rcnt(3);
    bios_exit_critical();
    s_last = s_vblanks;
}

uint32_t vsync_count(void) { return s_vblanks; }

uint32_t vsync_wait(uint32_t vblanks)
{
    /* Bounded: should vblank interrupts stop, the game goes on at the speed of this loop. Both tests
     * are folded into one branch, so a pass is a plain countdown the runtime can skip ahead through. */
    uint32_t spin = 0x00400000u, waiting;
    do {
        waiting = (uint32_t)(s_vblanks - s_last < vblanks) & (uint32_t)(--spin != 0);
        __asm__("" : "+r"(waiting)); /* keeps the two tests from becoming two branches */
    } while (waiting);
    uint32_t now = s_vblanks, passed = now - s_last;
    s_last = now;
    return passed;
}

void vsync_read_pad(PadState *pad)
{
    uint8_t copy[PAD_BUFFER_BYTES];
    /* The buffer changes under interrupts: take a copy with them held off. */
    int was_on = bios_enter_critical();
    for (int i = 0; i < PAD_BUFFER_BYTES; ++i)
        copy[i] = ((volatile uint8_t *)s_pad_buffer[0])[i];
    if (was_on)
        bios_exit_critical();
    pad_parse(copy, PAD_BUFFER_BYTES, pad);
    VD_HOOKS->pad = ((uint32_t)copy[0] << 8) | copy[1];
}
