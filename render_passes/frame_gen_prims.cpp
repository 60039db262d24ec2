// render_passes/frame_gen_prims.cpp — the filed triangles of a frame list.
#include <cstdlib>

#include "render_passes/frame_gen.h"

// Collects primitives in a growing array and hashes runs of 32-bit words. A reset sets just the
// count to zero, so later adds reuse the buffer until the list is freed.
void fg_prims_reset(FgPrimList *list) { list->count = 0; }

void fg_prims_free(FgPrimList *list) {
    std::free(list->items);
    *list = FgPrimList{};
}

int fg_prims_add(FgPrimList *list, const FgPrim *prim) {
    if (list->count == list->capacity) {
        const uint32_t capacity = list->capacity ? list->capacity * 2 : 1024;
        // Doubling 2^31 wraps to 0, which this refuses.
        if (capacity <= list->capacity) return 0;
        void *grown = std::realloc(list->items, static_cast<size_t>(capacity) * sizeof(FgPrim));
        // A failed realloc leaves the old items valid, so the list stays as it was.
        if (!grown) return 0;
        list->items = static_cast<FgPrim *>(grown);
        list->capacity = capacity;
    }
    list->items[list->count++] = *prim;
    return 1;
}

uint32_t fg_hash(uint32_t seed, const uint32_t *words, uint32_t count) {
    uint32_t hash = seed;
    for (uint32_t i = 0; i < count; ++i)
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((words[i] >> (8 * b)) & 0xFFu)) * 16777619u;
    return hash;
}
