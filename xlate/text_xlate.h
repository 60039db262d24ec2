// xlate/text_xlate.h — text translation hooks on the dispatch path.
#pragma once
#include <cstdint>

struct CPUState;

// Observes every dispatch (translation hooks keyed by guest function addresses).
void text_xlate_on_dispatch(CPUState *ctx, uint32_t target);
