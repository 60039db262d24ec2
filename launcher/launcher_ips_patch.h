// launcher/launcher_ips_patch.h — IPS, IPS32 and BPS patches applied to a game image in memory. A result
// buffer comes from malloc and belongs to the caller; on failure nothing is allocated and the outputs are
// left unchanged.
#pragma once
#include <cstdint>

// 1 "PATCH" (IPS), 2 "IPS32", 3 "BPS1", 0 otherwise.
int ips_detect_format(const uint8_t *patch, uint64_t size);
bool ips_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
               uint64_t *out_size);
bool bps_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size, uint8_t **out,
               uint64_t *out_size);
// Picks the applier by the header; anything that is not BPS goes to ips_apply, which refuses unknown data.
bool rom_patch_apply(const uint8_t *source, uint64_t source_size, const uint8_t *patch, uint64_t patch_size,
                     uint8_t **out, uint64_t *out_size);
