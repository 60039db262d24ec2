// gte/pgxp.h — precision tracking queries and counters (declarations the GPU uses).
#pragma once
#include <cstdint>

struct GpuTriangleDetail;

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
