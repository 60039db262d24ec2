/* fixmath.c: integer maths shared by the game and its host tools. */
#include "fixmath.h"

/* The extra entry holds the peak, which the mirrored quarters of fx_sin read at index 1024 - 0. */
static int16_t s_sin_quarter[1025]; /* sin of i/1024 of a quarter turn, Q12 */
static int s_ready;

/* Must run before any sine, cosine or rotation matrix is asked for, since the table is all zeros
   until then. Later calls return at once. */
void fx_init(void)
{
    if (s_ready)
        return;
    /* Rotate (cos, sin) by one step at a time in Q30: the rounding error grows only linearly. */
    const int64_t step_cos = 1073740561, step_sin = 1647099;
    int64_t c = 1 << 30, s = 0;
    for (int i = 0; i <= 1024; ++i) {
        /* Q30 to Q12, rounded to nearest by adding half of the last place kept. */
        int32_t v = (int32_t)((s + (1 << 17)) >> 18);
        s_sin_quarter[i] = (int16_t)(v > 4096 ? 4096 : v);
        int64_t nc = (c * step_cos - s * step_sin + (1 << 29)) >> 30;
        int64_t ns = (s * step_cos + c * step_sin + (1 << 29)) >> 30;
        c = nc;
        s = ns;
    }
    s_sin_quarter[1024] = 4096;
    s_ready = 1;
}

/* Masking folds any angle, negative included, into one turn of 4096; the quarter then picks
   mirroring and sign. Angle 1536 is quarter 1, i = 512, and reads entry 512, about 2896. */
int32_t fx_sin(int32_t angle)
{
    int32_t a = angle & FX_ANGLE_MASK;
    int32_t quarter = a >> 10, i = a & 1023;
    switch (quarter) {
    case 0: return s_sin_quarter[i];
    case 1: return s_sin_quarter[1024 - i];
    case 2: return -s_sin_quarter[i];
    default: return -s_sin_quarter[1024 - i];
    }
}

int32_t fx_cos(int32_t angle) { return fx_sin(angle + 1024); }

/* Signed shortest turn from b to a, in -2048..2047; exactly half a turn gives -2048. For a = 10
   and b = 4090 the masked difference is 16. */
int32_t fx_angle_diff(int32_t a, int32_t b)
{
    int32_t d = (a - b) & FX_ANGLE_MASK;
    return d >= 2048 ? d - 4096 : d;
}

/* atan(2^-i) in 1/16 angle units. */
static const int32_t k_cordic_atan[14] = {8192, 4836, 2555, 1297, 651, 326, 163, 81, 41, 20, 10, 5, 3, 1};

int32_t fx_atan2(int32_t x, int32_t y)
{
    /* Besides having no direction, a zero vector would keep the scaling-up loop below running
       forever. */
    if (x == 0 && y == 0)
        return 0;
    /* Vectoring CORDIC on (y, x): the angle from +y towards +x. Scale down so the iterations cannot
     * overflow. */
    int64_t px = y, py = x;
    while (px > 0x0FFFFFFF || px < -0x0FFFFFFF || py > 0x0FFFFFFF || py < -0x0FFFFFFF) {
        px >>= 1;
        py >>= 1;
    }
    /* Enlarge small vectors so the later right shifts still have bits to work with. Scaling both
       parts alike keeps the angle. */
    while (px < 0x00100000 && px > -0x00100000 && py < 0x00100000 && py > -0x00100000) {
        px *= 2;
        py *= 2;
    }
    int32_t base = 0;
    /* The table sums to 18181, little more than a quarter turn (16384), so the iterations cannot
       reach the left half plane by themselves. */
    if (px < 0) { /* rotate by half a turn into the right half plane */
        px = -px;
        py = -py;
        base = 2048 * 16;
    }
    int32_t ax = (int32_t)px, ay = (int32_t)py, angle = 0;
    for (int i = 0; i < 14; ++i) {
        /* Both shifted parts are taken before either changes, as each step must rotate the old
           vector. The steps drive ay towards 0 while angle gathers the turn made. */
        int32_t dx = ax >> i, dy = ay >> i;
        if (ay > 0) {
            ax += dy;
            ay -= dx;
            angle += k_cordic_atan[i];
        } else {
            ax -= dy;
            ay += dx;
            angle -= k_cordic_atan[i];
        }
    }
    /* Round from sixteenths to whole units and fold negatives into 0..4095. Input x = 1, y = 0
       gives 1024. */
    return ((base + angle + 8) >> 4) & FX_ANGLE_MASK;
}

/* Root rounded down, one binary digit per pass, with bit stepping through powers of four. For 10:
   bit 4 leaves 6 with result 4, then bit 1 leaves 1 with result 3. Zero shifts bit away and
   returns 0. */
uint32_t fx_isqrt(uint32_t value)
{
    uint32_t result = 0, bit = 1u << 30;
    while (bit > value)
        bit >>= 2;
    while (bit) {
        if (value >= result + bit) {
            value -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    return result;
}

uint32_t fx_isqrt64(uint64_t value)
{
    uint64_t result = 0, bit = (uint64_t)1 << 62;
    while (bit > value)
        bit >>= 2;
    while (bit) {
        if (value >= result + bit) {
            value -= result + bit;
            result = (result >> 1) + bit;
        } else {
            result >>= 1;
        }
        bit >>= 2;
    }
    /* The root of a 64-bit value is below 2^32, so the cast loses nothing. */
    return (uint32_t)result;
}

uint32_t fx_length(int32_t x, int32_t y)
{
    /* Each square is at most 2^62, so the unsigned sum fits in 64 bits. */
    int64_t xx = x, yy = y;
    return fx_isqrt64((uint64_t)(xx * xx) + (uint64_t)(yy * yy));
}

/* The product applies b first, then a. It is built in a local, so out may be either input. The
   32-bit sum relies on elements of rotation size, where 4096 is 1.0. */
void fx_matrix_mul(const FxMatrix *a, const FxMatrix *b, FxMatrix *out)
{
    FxMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            int32_t sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += (int32_t)a->m[i][k] * b->m[k][j];
            r.m[i][j] = (int16_t)fx_clamp(sum >> 12, -32768, 32767);
        }
    *out = r;
}

/* The result keeps the units of v, and out may be v itself. The 64-bit sum leaves room for large
   world coordinates. */
void fx_matrix_apply(const FxMatrix *m, const int32_t v[3], int32_t out[3])
{
    int32_t r[3];
    for (int i = 0; i < 3; ++i) {
        int64_t sum = 0;
        for (int k = 0; k < 3; ++k)
            sum += (int64_t)m->m[i][k] * v[k];
        r[i] = (int32_t)(sum >> 12);
    }
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

void fx_matrix_yaw(int32_t angle, FxMatrix *out)
{
    int16_t s = (int16_t)fx_sin(angle), c = (int16_t)fx_cos(angle);
    /* Rows: right = (cos, 0, -sin), down = (0, 1, 0), forward = (sin, 0, cos). */
    FxMatrix r = {{{c, 0, (int16_t)-s}, {0, 4096, 0}, {s, 0, c}}};
    *out = r;
}

/* A positive angle looks down: with y pointing down, a point straight ahead gets a negative y and
   rises on the screen. */
void fx_matrix_pitch(int32_t angle, FxMatrix *out)
{
    int16_t s = (int16_t)fx_sin(angle), c = (int16_t)fx_cos(angle);
    FxMatrix r = {{{4096, 0, 0}, {0, c, (int16_t)-s}, {0, s, c}}};
    *out = r;
}

/* For a pure rotation this is also the inverse. The local copy lets out be m. */
void fx_matrix_transpose(const FxMatrix *m, FxMatrix *out)
{
    FxMatrix r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
}
