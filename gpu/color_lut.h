// gpu/color_lut.h — display colour table: maps each 15-bit colour to 8-bit RGB imitating a screen kind
// (0 raw, 1 crt, 2 composite, 3 trinitron).
#pragma once
#include <cstdint>

struct ColorLutParams {
    int32_t kind;
    double  strength;  // negative = the kind's default
    int32_t target;    // 1 = Display P3 primaries, anything else sRGB
};

struct ColorLut;

bool      screen_kind_from_name(const char *name, int32_t *kind);
ColorLut *color_lut_create(const ColorLutParams *p);
void      color_lut_destroy(ColorLut *t);
bool      color_lut_is_passthrough(const ColorLut *t);
void      color_lut_map555(const ColorLut *t, uint32_t c, uint8_t *r, uint8_t *g, uint8_t *b);
