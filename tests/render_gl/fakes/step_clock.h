// tests/render_gl/fakes/step_clock.h — a clock for the interpolation presenter in microseconds that pass only
// when it sleeps or reads the clock (a spin moves it by one), so its presents fall at exact times.
#pragma once
#include <cstdint>

#include "render_gl/gpu_gl_renderer.h"

namespace step_clock {

inline uint64_t s_us = 1000000;
inline uint64_t now(void) { return ++s_us; }
inline uint64_t frequency(void) { return 1000000; }
inline void sleep(uint32_t ms) { s_us += uint64_t(ms) * 1000; }
inline const GlInterpolationClock k_clock = {now, frequency, sleep};

}  // namespace step_clock
