// core/memory_written.h — the RAM pages written since a snapshot last took them, so a snapshot can copy
// only those. While tracking is on, every page not yet written since the last take is noted in the store
// page maps: its first store (guest, DMA or host) takes the write path's code tracking, which marks the
// page written and lets its later stores take the plain path again.
#pragma once
#include <cstdint>

void memory_written_set_tracking(int on);
int memory_written_tracking(void);
// The written pages (one bit per 4 KiB page of RAM, k_psx_page_bitmap_words words) into out, then a new
// span: none written, every page noted again. The first take after tracking starts has every page set.
void memory_written_take(uint32_t *out);
// Every page counts as written (RAM replaced behind the store path, or a take whose copy was lost).
void memory_written_mark_all(void);
