/* gte.h: the geometry coprocessor through its COP2 instructions. Register writes are followed by
 * two instructions before a command; reads through mfc2/cfc2 keep their load delay. */
#ifndef VD_GTE_H
#define VD_GTE_H
#include <stdint.h>

#include "fixmath.h"

#define GTE_CTC2(value, reg) __asm__ volatile("ctc2 %0, $" #reg : : "r"(value))
#define GTE_MTC2(value, reg) __asm__ volatile("mtc2 %0, $" #reg : : "r"(value))
#define GTE_MFC2(out, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define GTE_CFC2(out, reg) __asm__ volatile("cfc2 %0, $" #reg "\n\tnop" : "=r"(out))
#define GTE_CMD(code) __asm__ volatile("nop\n\tnop\n\tcop2 " #code)

/* Commands (sf = 1 where the result is shifted by 12, lm where IR is limited to 0..). */
#define gte_rtps() GTE_CMD(0x0180001)
#define gte_rtpt() GTE_CMD(0x0280030)
#define gte_nclip() GTE_CMD(0x1400006)
#define gte_avsz3() GTE_CMD(0x158002D)
#define gte_avsz4() GTE_CMD(0x168002E)
#define gte_nccs() GTE_CMD(0x108041B)
#define gte_dpcs() GTE_CMD(0x0780010)

/* FLAG bits that make a projected vertex unusable: SX2/SY2 saturated, division overflow. */
#define GTE_FLAG_SCREEN_LIMIT ((1u << 14) | (1u << 13) | (1u << 17))

static inline uint32_t gte_pack(int32_t lo, int32_t hi) { return ((uint32_t)hi << 16) | ((uint32_t)lo & 0xFFFFu); }

static inline void gte_set_rotation(const FxMatrix *m)
{
    GTE_CTC2(gte_pack(m->m[0][0], m->m[0][1]), 0);
    GTE_CTC2(gte_pack(m->m[0][2], m->m[1][0]), 1);
    GTE_CTC2(gte_pack(m->m[1][1], m->m[1][2]), 2);
    GTE_CTC2(gte_pack(m->m[2][0], m->m[2][1]), 3);
    GTE_CTC2((uint32_t)(int32_t)m->m[2][2], 4);
}

static inline void gte_set_translation(int32_t x, int32_t y, int32_t z)
{
    GTE_CTC2(x, 5);
    GTE_CTC2(y, 6);
    GTE_CTC2(z, 7);
}

static inline void gte_set_light(const FxMatrix *m)
{
    GTE_CTC2(gte_pack(m->m[0][0], m->m[0][1]), 8);
    GTE_CTC2(gte_pack(m->m[0][2], m->m[1][0]), 9);
    GTE_CTC2(gte_pack(m->m[1][1], m->m[1][2]), 10);
    GTE_CTC2(gte_pack(m->m[2][0], m->m[2][1]), 11);
    GTE_CTC2((uint32_t)(int32_t)m->m[2][2], 12);
}

static inline void gte_set_light_colour(const FxMatrix *m)
{
    GTE_CTC2(gte_pack(m->m[0][0], m->m[0][1]), 16);
    GTE_CTC2(gte_pack(m->m[0][2], m->m[1][0]), 17);
    GTE_CTC2(gte_pack(m->m[1][1], m->m[1][2]), 18);
    GTE_CTC2(gte_pack(m->m[2][0], m->m[2][1]), 19);
    GTE_CTC2((uint32_t)(int32_t)m->m[2][2], 20);
}

/* Ambient colour, 0x1000 = full. */
static inline void gte_set_back_colour(int32_t r, int32_t g, int32_t b)
{
    GTE_CTC2(r, 13);
    GTE_CTC2(g, 14);
    GTE_CTC2(b, 15);
}

/* Far (fog) colour in 8-bit components. */
static inline void gte_set_far_colour(int32_t r, int32_t g, int32_t b)
{
    GTE_CTC2(r << 4, 21);
    GTE_CTC2(g << 4, 22);
    GTE_CTC2(b << 4, 23);
}

static inline void gte_set_screen(int32_t ofx, int32_t ofy, int32_t h)
{
    GTE_CTC2(ofx << 16, 24);
    GTE_CTC2(ofy << 16, 25);
    GTE_CTC2(h, 26);
}

static inline void gte_set_depth_cue(int32_t dqa, int32_t dqb)
{
    GTE_CTC2(dqa, 27);
    GTE_CTC2(dqb, 28);
}

static inline void gte_set_z_scale(int32_t zsf3, int32_t zsf4)
{
    GTE_CTC2(zsf3, 29);
    GTE_CTC2(zsf4, 30);
}

/* Vertex registers from model vertices (x, y then z, pad in memory). */
static inline void gte_load_v0(const void *v)
{
    __asm__ volatile("lwc2 $0, 0(%0)\n\tlwc2 $1, 4(%0)" : : "r"(v) : "memory");
}
static inline void gte_load_v012(const void *a, const void *b, const void *c)
{
    __asm__ volatile("lwc2 $0, 0(%0)\n\tlwc2 $1, 4(%0)\n\t"
                     "lwc2 $2, 0(%1)\n\tlwc2 $3, 4(%1)\n\t"
                     "lwc2 $4, 0(%2)\n\tlwc2 $5, 4(%2)"
                     :
                     : "r"(a), "r"(b), "r"(c)
                     : "memory");
}

static inline uint32_t gte_flag(void)
{
    uint32_t f;
    GTE_CFC2(f, 31);
    return f;
}

static inline int32_t gte_mac0(void)
{
    int32_t v;
    GTE_MFC2(v, 24);
    return v;
}

static inline int32_t gte_otz(void)
{
    int32_t v;
    GTE_MFC2(v, 7);
    return v;
}

/* The three screen coordinates (SXY0..2) into consecutive packet words `stride` apart. */
static inline void gte_store_sxy012(uint32_t *a, uint32_t *b, uint32_t *c)
{
    __asm__ volatile("swc2 $12, 0(%0)\n\tswc2 $13, 0(%1)\n\tswc2 $14, 0(%2)"
                     :
                     : "r"(a), "r"(b), "r"(c)
                     : "memory");
}

static inline void gte_store_sxy2(uint32_t *a)
{
    __asm__ volatile("swc2 $14, 0(%0)" : : "r"(a) : "memory");
}

static inline void gte_store_sz(uint32_t out[4])
{
    __asm__ volatile("swc2 $16, 0(%0)\n\tswc2 $17, 4(%0)\n\tswc2 $18, 8(%0)\n\tswc2 $19, 12(%0)"
                     :
                     : "r"(out)
                     : "memory");
}

/* The colour register (RGBC) with a code byte, and the colour FIFO's newest entry (RGB2). */
static inline void gte_set_rgbc(uint32_t rgb) { GTE_MTC2(rgb, 6); }
static inline uint32_t gte_rgb2(void)
{
    uint32_t v;
    GTE_MFC2(v, 22);
    return v;
}

#endif
