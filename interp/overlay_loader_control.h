// interp/overlay_loader_control.h — the overlay loader's start-up, rescans, lazy loads and publication, and
// what dispatch reads of its candidates. Kept apart from overlay_loader.h, which every compiled unit includes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "interp/overlay_cache.h"
#include "interp/overlay_module.h"

struct CPUState;

inline constexpr uint32_t k_overlay_module_abi = OVERLAY_MODULE_ABI;
inline constexpr int k_overlay_cache_index_capacity = 4096;
inline constexpr int k_overlay_candidate_capacity = 32768;
inline constexpr int k_overlay_native_block_capacity = 64;
inline constexpr int k_overlay_owner_capacity = 4096;

enum OverlayCandidateState : int32_t { k_overlay_valid = 0, k_overlay_stale = 1, k_overlay_blacklisted = 2 };

// A native function standing for guest code: the ranges (physical) and CRC-32 it was compiled from.
struct OverlayCandidate {
    uint32_t entry;    // physical
    uint32_t segment;  // 0x00000000, 0x80000000 or 0xA0000000
    void (*function)(CPUState *ctx);
    uint32_t range_start[k_overlay_max_ranges];
    uint32_t range_length[k_overlay_max_ranges];
    int32_t range_count;
    uint32_t expected_crc;
    int32_t pagegen_sum;
    int32_t state;
    int32_t owner;
    uint8_t tier_rank;
    int32_t next_same_entry;  // -1 ends
    uint32_t shadow_diff_passes;
    int32_t device_touch;
};

// What the environment asked for at start-up; native dispatch and the shadow diff read it.
struct OverlayLoaderSettings {
    bool perf_diag;
    bool native_off;
    bool irq_suppress;
    uint32_t irq_rate_limit;  // one check in N passes while suppressed; 0 none
    uint32_t irq_budget;      // at most one check per N guest cycles; 0 none
    bool irq_no_cdrom;
    bool irq_defer_cdrom;
    bool irq_post_pump;
    bool shadow_diff;
    uint32_t shadow_diff_address;  // 0: every address
    uint32_t native_block[k_overlay_native_block_capacity];  // physical
    int native_block_count;
};

// Start-up, in order: the cache scan with its ABI sweeps, the lazy index, the BIOS-resident preloads and the
// environment; then the loader is active. The cache root is created (0700) when missing.
void overlay_loader_init(const char *cache_root, const char *game_id, uint32_t config_hash);
// Picks up modules published since the last scan (when active, not frozen).
void overlay_loader_rescan(void);
int overlay_loader_active(void);
// The loader's latest message; "" when there is none.
const char *overlay_loader_last_msg(void);
const OverlayLoaderSettings *overlay_loader_settings(void);
// Replaces the latest message.
void overlay_loader_note(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Loads the module whose code covers a dispatched guest address, when its manifest still matches RAM;
// 1 when a load registered candidates.
int overlay_loader_try_load_region(uint32_t address);
// Loads one module (opened here unless `library` is given): the number of candidates registered, -1 for a
// duplicate of a loaded pair, 0 when refused (the reason is the latest message).
int overlay_loader_load_module(const char *path, void *library);
// 1 when the module of that region and CRC is indexed, loadable and all its entries match RAM.
int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_crc);
void overlay_loader_check_cache(void);

// A module handed over by a compile job: opened under the cache root, then loaded or discarded.
struct OverlayPublished;
OverlayPublished *overlay_loader_prepare_published(const char *path);
int overlay_loader_commit_published(OverlayPublished *handle);
void overlay_loader_discard_prepared(OverlayPublished *handle);

// Candidates: the chain of a physical entry (highest tier first; -1 none) and one candidate by index.
int overlay_loader_candidate_count(void);
int overlay_loader_first_candidate(uint32_t physical_entry);
OverlayCandidate *overlay_loader_candidate(int index);
// Counters of the tables' overflows and of duplicate pairs.
uint64_t overlay_loader_candidate_overflow(void);
uint32_t overlay_loader_pair_aliases(void);

// What dispatch uses of the loader. The code test of a candidate: the page-generation sum of its ranges,
// and their CRC-32 with the delay-slot test (which becomes the last CRC). State changes keep the valid count.
int32_t overlay_loader_candidate_pagegen(const OverlayCandidate &candidate);
bool overlay_loader_candidate_matches_ram(const OverlayCandidate &candidate);
// The CRC-32 of a candidate's ranges in RAM now; 0 when one lies outside RAM.
uint32_t overlay_loader_candidate_live_crc(const OverlayCandidate &candidate);
void overlay_loader_set_candidate_state(int index, int32_t state);
// Generations: watched code written, modules loaded or the lazy index changed, candidates registered.
uint32_t overlay_loader_code_generation(void);
uint32_t overlay_loader_loader_generation(void);
uint32_t overlay_loader_range_generation(void);
// Calls visit for every candidate linked to the page of a physical address (every candidate once the
// range index overflowed).
void overlay_loader_visit_range_candidates(uint32_t physical, void (*visit)(int candidate, void *context),
                                           void *context);
// 1 when a lazy manifest names this very address (segment and all) as an entry.
int overlay_loader_lazy_names_entry(uint32_t address);
// The cycle flush of a module owner; null for none.
void (*overlay_loader_owner_flush(int owner))(void);
// The candidates a registered module owner holds: their count (0 for no such owner), the first index in
// *first; they follow each other.
int overlay_loader_owner_candidates(int owner, int *first);
// Sizes and overflows of the indexes, and the modules registered.
uint32_t overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
uint32_t overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
int overlay_loader_registered_modules(void);
