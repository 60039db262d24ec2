// tests/interp/fakes/fake_game_image.h — a small compiled game image for the interpreter tests: eight
// compiled functions at 0x80012000 + 0x100·i over the text [0x12000, 0x13000), each running the test's
// handler for it.
#pragma once
#include <cstdint>
#include <functional>

#include "core/cpu_state.h"

inline constexpr uint32_t k_fake_game_functions = 8;
inline constexpr uint32_t k_fake_game_base = 0x80012000u;
inline constexpr uint32_t k_fake_game_stride = 0x100u;

inline constexpr uint32_t fake_game_function(uint32_t i) { return k_fake_game_base + k_fake_game_stride * i; }

// What compiled function i does when it runs; null: return to r31.
extern std::function<void(CPUState *)> g_fake_game_fn[k_fake_game_functions];
extern uint32_t g_fake_game_calls[k_fake_game_functions];

// Writes the words into RAM at the function's address and makes the whole text the reference image.
void fake_game_install(uint32_t i, const uint32_t *words, uint32_t count);
// Registers the current RAM of the text as the reference image (the text guard then accepts it).
void fake_game_register_text(void);
void fake_game_reset(void);
