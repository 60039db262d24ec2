/* vsync.h: the vertical-blank count kept by a kernel event handler, and the pads it polls. */
#ifndef VD_VSYNC_H
#define VD_VSYNC_H
#include <stdint.h>

#include "controls.h"

/* Opens the pad buffers and the vblank event; interrupts run from here on. */
void vsync_init(void);
uint32_t vsync_count(void);
/* Waits until `vblanks` have passed since the previous wait returned (at least one returns at once
 * when the game is late). Returns the vblanks that passed. */
uint32_t vsync_wait(uint32_t vblanks);
/* Reads pad 1 (the kernel refreshes its buffer every vblank). */
void vsync_read_pad(PadState *pad);

#endif
