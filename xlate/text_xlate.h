// xlate/text_xlate.h — text translation: tables of Shift-JIS strings and their translations, read from the
// game's translations folder; strings passed in argument registers swapped for translated copies on the
// dispatch path; labels, messages and separators patched in place; VRAM patches applied after uploads; and
// the diagnostics text.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

// Once at start-up: the language (PSX_LANG over `language`), the folder `config_dir`/translations, the
// capture switch (PSX_XLATE_CAPTURE), then the tables are loaded.
void text_xlate_init(const char *config_dir, const char *language);
// The language in effect after the launcher (PSX_LANG still wins): tables are loaded again when it changes.
void text_xlate_set_language(const char *language);

// Every dispatched guest function, while g_text_xlate_dispatch_observed (interp/fntrace_observers.h) is
// non-zero, which this module keeps set exactly while capture or replacing is on. May point a0-a3 at
// translated copies below the stack and patch fixed-address text in RAM.
void text_xlate_on_dispatch(CPUState *ctx, uint32_t target);

// After a CPU-to-VRAM upload of that rectangle: writes the loaded VRAM patches that lie wholly inside it
// and whose pixels match their source. Returns 0.
int text_xlate_vram_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h);

// One line of JSON for `op` ("reload", "stats" (also for null), "vpatch", "glyph", "todo", anything else:
// every captured string) into buf; never more than size - 1 characters. Returns the length written.
int text_xlate_debug_json(const char *op, char *buf, size_t size);
