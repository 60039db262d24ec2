// input/psx_stick.h — a host stick (signed 16-bit axes) to DualShock axis bytes: a radial dead zone with an
// optional output floor, keeping the stick's direction.
#pragma once
#include <cstdint>

// x and y are taken as signed 16-bit; the stick's length is re-mapped from [dead_zone, 32767] to
// [anti_dead_zone, 32767]; inside the dead zone both bytes are 128.
void psx_stick_to_dualshock(int32_t x, int32_t y, int32_t dead_zone, int32_t anti_dead_zone, uint8_t *out_x,
                            uint8_t *out_y);
