// interp/draw_distance.h — draw-distance clamp sites, as start-up hands them over from game.toml.
#pragma once
#include "config/config_loader.h"

#include <cstdint>

void psx_draw_distance_set_clamp_sites(const KorvalithV4::DrawDistanceClampSite *sites, int32_t count);
