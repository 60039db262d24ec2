// gte/gte.h — geometry correction and precision-word queries (declarations the GPU uses).
#pragma once
#include <cstdint>

int  gte_geometry_correction_enabled(void);
int  gte_precision_load_word(uint32_t address, uint32_t word, int32_t *px, int32_t *py, uint16_t *pz);
int  gte_fg_source_enabled(void);
void gte_fg_source_set(int on);
// Each candidate is six words: hash, tag, x, y, z, H'. Returns 0, 1 or 2.
int  gte_fg_source_lookup(uint32_t sxy, int32_t out[2][6]);
