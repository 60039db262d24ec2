// core/memory_text_gen.h — the game-text guard's generation: moves whenever a page of the registered
// text is first marked modified, the text is registered, or the marks are rebuilt after a restore. With
// g_dirty_ram_code_gen (the dirty marks) it tells a cache of the guard's clean answers when they went
// stale.
#pragma once
#include <cstdint>

extern uint32_t g_dirty_ram_text_gen;
