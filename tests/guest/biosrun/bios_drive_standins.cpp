// Stand-ins of what the real CD-ROM drive calls besides the core: CD audio goes nowhere, no netplay
// bisection runs, no mod replaces disc sectors and a disc swap scopes no save states.
#include <cstdint>

#include "media/spu.h"
#include "mods/mod_runtime.h"
#include "state/psx_netplay.h"
#include "state/savestate.h"

void spu_cd_audio_push(const int16_t *, int) {}
void spu_cd_audio_reset(void) {}
int psx_netplay_cd_bisect_active(void) { return 0; }
void savestate_set_disc_scope(int) {}

extern "C" {
int mod_runtime_read_disc_extent(uint32_t, int, uint8_t *, uint32_t) { return 0; }
void mod_runtime_patch_disc_sector(uint32_t, int, uint8_t *, uint32_t) {}
uint32_t mod_runtime_disc_extent_start(void) { return 0; }
uint32_t mod_runtime_disc_sector_count(uint32_t count) { return count; }
uint32_t mod_runtime_cdda_track_count(void) { return 0; }
uint32_t mod_runtime_cdda_track_start(int) { return 0; }
int mod_runtime_read_cdda_sector(uint32_t, uint8_t *, uint32_t, uint32_t *) { return 0; }
}
