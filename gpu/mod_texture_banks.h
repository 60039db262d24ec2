// gpu/mod_texture_banks.h — whether the active renderer can draw from mod texture banks.
#pragma once

bool psx_mod_texture_banks_supported(void);
