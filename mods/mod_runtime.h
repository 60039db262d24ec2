// mods/mod_runtime.h — the mod runtime's disc services that the disc image reader calls.
#pragma once
#include <cstdint>

extern "C" {
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
uint32_t mod_runtime_disc_extent_start(void);
uint32_t mod_runtime_disc_sector_count(uint32_t count);
uint32_t mod_runtime_cdda_track_count(void);
uint32_t mod_runtime_cdda_track_start(int index);
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *buffer, uint32_t length, uint32_t *source_lba_out);
}
