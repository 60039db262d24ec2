/* fixmath.h: integer maths shared by the game and its host tools. Angles are 4096 units per turn,
 * trigonometric results and matrices are Q12 (4096 = 1.0), as the geometry coprocessor uses them. */
#ifndef VD_FIXMATH_H
#define VD_FIXMATH_H
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FX_ONE 4096
#define FX_ANGLE_TURN 4096
#define FX_ANGLE_MASK 4095

/* Fills the sine table; every other fx_ function that uses angles needs it. Idempotent. */
void fx_init(void);

/* sin and cos of an angle (any integer, taken modulo a turn), Q12. */
int32_t fx_sin(int32_t angle);
int32_t fx_cos(int32_t angle);

/* Angle of the vector (x, y) measured from +y towards +x, 0..4095; (0, 0) gives 0. Headings use this
 * with (dx, dz): 0 faces +z, 1024 faces +x. */
int32_t fx_atan2(int32_t x, int32_t y);

/* Signed difference a - b folded into -2048..2047. */
int32_t fx_angle_diff(int32_t a, int32_t b);

/* Floor of the square root. */
uint32_t fx_isqrt(uint32_t value);
uint32_t fx_isqrt64(uint64_t value);

/* Length of (x, y) for any 32-bit components. */
uint32_t fx_length(int32_t x, int32_t y);

static inline int32_t fx_clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

static inline int32_t fx_abs(int32_t v) { return v < 0 ? -v : v; }

/* (a * b) >> 12 with a 64-bit product. */
static inline int32_t fx_mul(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 12); }

/* A 3x3 Q12 matrix and a vector, in the geometry coprocessor's element order. */
typedef struct FxMatrix {
    int16_t m[3][3];
} FxMatrix;

/* out = a * b (Q12). */
void fx_matrix_mul(const FxMatrix *a, const FxMatrix *b, FxMatrix *out);
/* out = m * v with 32-bit inputs, result >> 12. */
void fx_matrix_apply(const FxMatrix *m, const int32_t v[3], int32_t out[3]);
/* Rotation about the vertical axis by a heading: a point ahead along the heading ends on +z. */
void fx_matrix_yaw(int32_t angle, FxMatrix *out);
/* Rotation about the x axis; a positive angle tilts the view down (+y is down). */
void fx_matrix_pitch(int32_t angle, FxMatrix *out);
/* The transpose, which is the inverse of a rotation. */
void fx_matrix_transpose(const FxMatrix *m, FxMatrix *out);

/* A deterministic pseudo-random sequence (the usual 32-bit LCG), for tools and scenery. */
static inline uint32_t fx_rand_next(uint32_t *state)
{
    *state = *state * 1103515245u + 12345u;
    return (*state >> 16) & 0x7FFFu;
}

#ifdef __cplusplus
}
#endif
#endif
