// interp/overlay_cache.h — the overlay module cache on disk: the tag folder of a tier, module file names,
// the segment a module's folder stands for, the provenance manifest beside every module (".ranges") and
// the folder scans the loader builds its cache index from.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr int k_overlay_codegen_generation = 18;
inline constexpr uint32_t k_overlay_codegen_identity = 0x0BEA7895;
inline constexpr unsigned k_overlay_codegen_flavor = 2;
inline constexpr size_t k_overlay_path_max = 768;  // paths of 767 characters and their terminator
inline constexpr int k_overlay_max_ranges = 16;
inline constexpr uint32_t k_overlay_ram_bytes = 0x800000;

// The compiler tiers, scanned in this order; a higher rank wins between modules covering the same code.
struct OverlayTier {
    const char *name;
    uint8_t rank;
};
inline constexpr OverlayTier k_overlay_tiers[] = {{"gcc", 2}, {"tcc", 1}};

// One `F` line of a manifest with its `R` lines.
struct OverlayManifestEntry {
    uint32_t entry;  // full guest address, as written
    uint32_t crc;    // CRC-32 of the ranges' bytes, in range order
    int32_t valid;
    uint32_t range_start[k_overlay_max_ranges];
    uint32_t range_length[k_overlay_max_ranges];
    int32_t range_count;
};

struct OverlayManifest {
    std::vector<OverlayManifestEntry> entries;
    uint64_t pair_id = 0;
    bool has_pair = false;
    int kind = 0;                   // 0 no header, 1 hosted, 2 orphan, -1 unknown or repeated header
    uint32_t segment = 0x80000000;  // of every entry
};

// "<tag folder>" of a tier: root/game/tier/arch/cg18_0bea7895_gc<hash>_f2. 0 when it does not fit.
int overlay_cache_tag_dir(char *out, size_t out_size, const char *root, const char *game_id, const char *tier,
                          uint32_t config_hash);
// A module file name: XXXXXXXX_XXXXXXXX.so or XXXXXXXX_XXXXXXXX_XXXXXXXX.so (hexadecimal of either case);
// 1 with the region and its CRC, else 0.
int psx_overlay_cache_name_parse(const char *name, uint32_t *region, uint32_t *region_crc);
// The segment of a module from its parent folder's name: "seg-kuseg" 0x00000000, "seg-kseg1" 0xA0000000
// (either case), anything else 0x80000000.
uint32_t overlay_cache_segment_of_path(const char *module_path);
// Rank of a module path outside the cache index: 2 with a component "gcc", 1 with "tcc" (either case), else 0.
uint8_t overlay_cache_tier_rank_of_path(const char *module_path);

// Parses manifest text; 0 and *out filled, or -1 with the reason in the buffer (the whole manifest is refused).
int overlay_manifest_parse(const char *text, size_t size, OverlayManifest *out, char *error, size_t error_size);
// The same for a file; a missing or unreadable file is an error too.
int overlay_manifest_parse_file(const char *path, OverlayManifest *out, char *error, size_t error_size);
// The structural test of one entry: the checks a manifest entry must pass before it may stand for guest code.
bool overlay_manifest_entry_sound(const OverlayManifestEntry &entry);
// The code test of an entry against guest RAM (physical bytes from 0): its ranges' CRC-32, taken in order,
// equals the expected one and the delay-slot test passes. *crc receives the CRC, 0 when a range lies
// outside RAM.
bool overlay_entry_matches_ram(const OverlayManifestEntry &entry, const uint8_t *ram, uint32_t ram_size,
                               uint32_t *crc);
// Every jump or branch of the ranges has its delay slot inside them, and that slot is no transfer itself;
// likely branches, coprocessor branches and unknown REGIMM forms fail wherever they stand.
bool overlay_entry_delay_slots_sound(const OverlayManifestEntry &entry, const uint8_t *ram, uint32_t ram_size);
// "<module>.so" -> "<module><suffix>"; 0 when the path does not end in ".so" or the result does not fit.
int overlay_cache_companion_path(char *out, size_t out_size, const char *module_path, const char *suffix);

struct OverlayScanRecord {
    const char *name;
    const char *path;
    uint32_t region;
    uint32_t region_crc;
    int64_t mtime;  // seconds
};
using OverlayScanCallback = int (*)(const OverlayScanRecord *record, void *context);
// Calls back for every regular file with a module name in the folder (a non-zero result stops the scan);
// returns the number of such files. An unreadable folder gives 0.
int psx_overlay_posix_scan_cache_dir(const char *dir, OverlayScanCallback callback, void *context);
// Another "cg…" subfolder of the architecture folder that holds a module; 1 with its name, else 0.
int psx_overlay_posix_find_other_cache_tag(const char *arch_dir, const char *expected_tag, char *out,
                                           size_t out_size);
// The canonical absolute path (links resolved); 0 when it cannot be resolved or does not fit.
int overlay_path_canonicalize(const char *path, char *out, size_t out_size);
// Looks up func_XXXXXXXX of a guest address in an open module.
void *psx_overlay_posix_library_entry(void *handle, uint32_t address);
