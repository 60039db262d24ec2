// host/sdl3/sdl3_timer.h — SDL3-shaped time queries over SDL2. Event timestamps use the same clock as
// SDL_GetTicksNS, so the two can be compared.
#pragma once
#include <cstdint>

namespace sdl3 {

uint64_t SDL_GetTicks(void);    // milliseconds since SDL started
uint64_t SDL_GetTicksNS(void);  // the same clock in nanoseconds
uint64_t SDL_GetPerformanceCounter(void);
uint64_t SDL_GetPerformanceFrequency(void);
void SDL_Delay(uint32_t ms);

} // namespace sdl3
