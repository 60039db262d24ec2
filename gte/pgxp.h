// gte/pgxp.h — precision tracking, as the guest machine core and the GPU call it.
#pragma once
#include <cstdint>

struct GpuTriangleDetail;

// Drops the precise shadow kept for the 32-bit word at this guest address.
void pgxp_invalidate_word(uint32_t address);

void pgxp_set_enabled(int on);
int  pgxp_projection_tracking(void);
void pgxp_set_projection_tracking(int on);
int  pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y,
                             int32_t *px, int32_t *py, uint16_t *pz);
int  pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y);
int  pgxp_load_projection(uint32_t address, uint32_t value, float out[4]);
void pgxp_note_triangle(int precise_vertices);
void pgxp_note_triangle_detail(const GpuTriangleDetail *record);
void pgxp_note_rect_bypass(int bypassed);
