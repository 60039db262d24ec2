/* The scene the host-shell test program draws: the same command words from the guest program and from the
   host test that renders them again through the GPU replay. C that both sides compile. */
#ifndef HOST_SCENE_H
#define HOST_SCENE_H
#include <stdint.h>

#define HOST_SCENE_GP1_INIT_COUNT 6
#define HOST_SCENE_MAX_WORDS 32

/* GP1 words that set up a 320x240 NTSC 15-bit display at VRAM (0, 0). */
static inline void host_scene_gp1_init(uint32_t *out)
{
    out[0] = 0x00000000u; /* reset */
    out[1] = 0x08000001u; /* 320x240, NTSC, 15-bit */
    out[2] = 0x06C60260u; /* horizontal range */
    out[3] = 0x07040010u; /* vertical range */
    out[4] = 0x05000000u; /* display area at (0, 0) */
    out[5] = 0x03000000u; /* display on */
}

/* Top line of the buffer frame k draws into (double buffering). */
static inline uint32_t host_scene_buffer_y(uint32_t k)
{
    return (k & 1u) ? 256u : 0u;
}

/* Where the pad-driven marker starts, and how far the d-pad moves it per frame. */
#define HOST_SCENE_MARKER_X0 10u
#define HOST_SCENE_MARKER_STEP 2u
#define HOST_SCENE_MARKER_MAX 300u

/* GP0 words of frame k with the pad-driven marker at marker_x; returns the count. */
static inline int host_scene_gp0(uint32_t k, uint32_t marker_x, uint32_t *out)
{
    const uint32_t by = host_scene_buffer_y(k);
    const uint32_t tx = 40u + (k * 3u) % 200u;
    const uint32_t rx = (k * 5u) % 280u;
    int n = 0;
    out[n++] = 0xE1000400u;                        /* draw mode: drawing to the displayed area allowed */
    out[n++] = 0xE3000000u | (by << 10);           /* drawing area top-left */
    out[n++] = 0xE4000000u | ((by + 239u) << 10) | 319u;
    out[n++] = 0xE5000000u | (by << 11);           /* drawing offset */
    out[n++] = 0x02401810u;                        /* fill: dark blue */
    out[n++] = by << 16;
    out[n++] = (240u << 16) | 320u;
    out[n++] = 0x300000FFu;                        /* gouraud triangle: red, green, blue corners */
    out[n++] = (40u << 16) | tx;
    out[n++] = 0x0000FF00u;
    out[n++] = (200u << 16) | (tx + 60u);
    out[n++] = 0x00FF0000u;
    out[n++] = (200u << 16) | (tx - 30u);
    out[n++] = 0x6000D0F0u;                        /* flat rectangle: yellow */
    out[n++] = (180u << 16) | rx;
    out[n++] = (24u << 16) | 32u;
    out[n++] = 0x60FFFFFFu;                        /* the marker: white, 12 x 12 */
    out[n++] = (10u << 16) | marker_x;
    out[n++] = (12u << 16) | 12u;
    return n;
}

/* GP1 word that shows frame k's buffer. */
static inline uint32_t host_scene_flip(uint32_t k)
{
    return 0x05000000u | (host_scene_buffer_y(k) << 10);
}

#endif
