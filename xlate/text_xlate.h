// xlate/text_xlate.h — text translation: VRAM patches applied after uploads, and the hooks on the dispatch
// path.
#pragma once
#include <cstdint>

struct CPUState;

// After a CPU-to-VRAM upload of that rectangle: applies the loaded VRAM patches whose source pixels
// match inside it. Returns 0.
int text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// Loads the translation tables of the game configuration folder and selects a language.
void text_xlate_init(const char *config_dir, const char *language);
void text_xlate_set_language(const char *language);
// Observes every dispatch (translation hooks keyed by guest function addresses); called only while
// g_text_xlate_dispatch_observed (interp/fntrace_observers.h) is non-zero, which an implementation keeps set
// while it has hooks.
void text_xlate_on_dispatch(CPUState *ctx, uint32_t target);
