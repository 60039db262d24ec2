// media/mdec.h — video decoder query (declaration the widescreen layer uses).
#pragma once
#include <cstdint>

// True when a colour decode ended no more than frames x 338,688 + 169,344 cycles ago.
bool mdec_recently_active(uint32_t frames);
