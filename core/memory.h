// core/memory.h — the guest bus: RAM, scratchpad, BIOS ROM, mod arenas, the I/O window, and the code
// tracking every write keeps up to date (dirty pages, kernel bless, game-text guard, overlay watch).
#pragma once
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------------------
// Storage

inline constexpr uint32_t k_psx_ram_capacity = 0x800000;  // 8 MiB; only g_psx_ram_size bytes are visible
inline constexpr uint32_t k_psx_scratchpad_bytes = 1024;
inline constexpr uint32_t k_psx_bios_bytes = 0x80000;
// Every host array is followed by this many zero bytes, so a misaligned 16/32-bit access at the very end of
// a region never touches memory outside it.
inline constexpr uint32_t k_psx_array_pad = 8;

extern uint8_t g_psx_ram[k_psx_ram_capacity + k_psx_array_pad];  // the one main-RAM array
extern uint32_t g_psx_ram_size;  // 0x200000 or 0x800000
extern uint32_t g_psx_ram_mask;  // g_psx_ram_size - 1

// Diagnostics only.
extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;
extern uint64_t g_guest_store_count;
extern int32_t g_host_store_depth;

// Non-zero while every guest store has to take psx_write_*'s whole path wherever it lands: bit 0 while
// a load/store shadow or data-shard recording runs, a render pass is on, the parity trace or the
// card-byte watch is armed or an overlay flush hook is installed; bit 1 while the attached status
// register isolates the cache; bits 2, 3 and 4 while the context's word, halfword or byte store
// operation is another than psx_write_*'s (a store of another width ignores that bit); the depths of DMA
// and host stores counted from bit 8. Whoever changes one of these calls psx_store_hooked_update()
// (psx_store_hooked_sr_update() after a status register write, psx_store_ops_attach() after setting a
// context's store operations), or moves the depth part by k_psx_store_hooked_depth beside its own depth
// count (then psx_store_page_map_shut() / psx_store_page_map_lowered()).
extern uint32_t g_psx_store_hooked;
inline constexpr uint32_t k_psx_store_hooked_isolated = 1u << 1;
inline constexpr uint32_t k_psx_store_hooked_op_word = 1u << 2;
inline constexpr uint32_t k_psx_store_hooked_op_half = 1u << 3;
inline constexpr uint32_t k_psx_store_hooked_op_byte = 1u << 4;
inline constexpr uint32_t k_psx_store_hooked_ops =
    k_psx_store_hooked_op_word | k_psx_store_hooked_op_half | k_psx_store_hooked_op_byte;
inline constexpr uint32_t k_psx_store_hooked_depth = 1u << 8;
void psx_store_hooked_update(void);

// Takes the context's store operations into g_psx_store_hooked's bits 2 to 4.
struct CPUState;
void psx_store_ops_attach(const CPUState *ctx);

// The attached CPU state's status register; a zero word while none is attached, never null.
extern const uint32_t *g_psx_sr_ptr;

// The kernel's watched word (physical): its record takes every word store into it.
inline constexpr uint32_t k_psx_store_watched_word = 0x79D44u;

// The inline store path's first look-up, by the address's own page (address >> 12) over the whole
// address space: zero only where a store is plain RAM by its address under either RAM size (2 or 8 MiB):
// inside the RAM window, on a page g_ram_store_noted_page leaves clear both as masked by 2 and by 8 MiB,
// not the watched word's page. Kept by memory_code with g_ram_store_noted_page (set with it at once).
inline constexpr uint32_t k_psx_store_pages = 1u << 20;
extern uint8_t g_psx_store_pages[k_psx_store_pages];
// The same look-up with every entry set, and the one the inline path reads: g_psx_store_pages while
// g_psx_store_hooked is 0, g_psx_store_pages_shut otherwise. Whoever changes g_psx_store_hooked calls
// psx_store_page_map_follow() after it.
extern uint8_t g_psx_store_pages_shut[k_psx_store_pages];
extern const uint8_t *g_psx_store_page_map;
static inline void psx_store_page_map_follow(void) {
    g_psx_store_page_map = g_psx_store_hooked ? g_psx_store_pages_shut : g_psx_store_pages;
}
// The same for a depth part raised by one and lowered again around a store path: the map is shut while
// it is raised, and opened again only by the lowering that clears the word (no setter can open it while
// a depth is counted).
static inline void psx_store_page_map_shut(void) { g_psx_store_page_map = g_psx_store_pages_shut; }
static inline void psx_store_page_map_lowered(void) {
    if (g_psx_store_hooked == 0) g_psx_store_page_map = g_psx_store_pages;
}

// Takes the attached status register's isolated-cache bit (16) into g_psx_store_hooked.
static inline void psx_store_hooked_sr_update(void) {
    g_psx_store_hooked =
        (g_psx_store_hooked & ~k_psx_store_hooked_isolated) | ((*g_psx_sr_ptr >> 15) & k_psx_store_hooked_isolated);
    psx_store_page_map_follow();
}

struct PsxD44Record {
    uint64_t seq;
    uint32_t old_word;
    uint32_t new_word;
    uint32_t store_pc;
    int32_t dma_depth;
    int32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
};
inline constexpr uint32_t k_psx_d44_ring_size = 32;
extern PsxD44Record g_d44_ring[k_psx_d44_ring_size];
extern uint64_t g_d44_seq;

// ---------------------------------------------------------------------------------------------------------
// Guest-side operations (the CPUState memory operations). Reads return the value in the low bits.

uint32_t psx_read_word(uint32_t address);
uint32_t psx_read_half(uint32_t address);
uint32_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);

uint32_t psx_guest_read_word(uint32_t address);
uint32_t psx_guest_read_half(uint32_t address);
uint32_t psx_guest_read_byte(uint32_t address);

// Writes made on behalf of the host (mods, exception entry, widescreen, diagnostics): they ignore cache
// isolation and drop the precision shadow of the written word.
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint32_t value);
void psx_host_write_byte(uint32_t address, uint32_t value);

// Raw operations: the map itself, without the load/store shadow step.
uint32_t psx_read_word_raw(uint32_t address);
uint32_t psx_read_half_raw(uint32_t address);
uint32_t psx_read_byte_raw(uint32_t address);
void psx_write_word_raw(uint32_t address, uint32_t value);
void psx_write_half_raw(uint32_t address, uint32_t value);
void psx_write_byte_raw(uint32_t address, uint32_t value);

// ---------------------------------------------------------------------------------------------------------
// Set-up and small services

// Loads the BIOS (first 512 KiB of the file) and resets guest memory; prints "FATAL: ..." and exits with
// status 1 when the file cannot be opened or is too short.
void memory_init(const char *bios_path);

uint8_t *memory_get_ram_ptr(void);
uint8_t *memory_get_scratchpad_ptr(void);
uint32_t memory_get_ram_bytes(void);
int psx_peek_word(uint32_t address, uint32_t *out);
void memory_clear_low_boot_scratch(void);
void memory_set_sr_ptr(uint32_t *sr);
uint32_t memory_get_sr(void);
uint32_t memory_get_bios_checksum(void);

int psx_mod_set_main_ram_8mb(int flag);
void psx_ram_reset_size_request(void);
void psx_ram_apply_size_request(void);
int psx_ram_8mb_active(void);

// ---------------------------------------------------------------------------------------------------------
// I/O window decode (physical 0x1F801000..0x1F803FFF)

extern uint64_t g_io_openbus_reads;
extern uint64_t g_io_openbus_writes;
extern uint64_t g_mmio_access_count;
extern uint64_t g_shadow_mmio_hits;
extern uint64_t g_vblank_ack_count;
extern int32_t g_shadow_mmio_watch;  // set during overlay shadow runs; added to g_shadow_mmio_hits per access

struct PsxImaskTraceRecord {
    uint32_t old_mask;
    uint32_t new_mask;
    uint32_t func;
    uint32_t store_pc;
    uint8_t width;
    uint8_t bit7_set;
    uint8_t bit7_cleared;
    uint8_t in_exception;
};
inline constexpr uint32_t k_psx_imask_trace_size = 4096;

uint32_t mmio_read32(uint32_t address);
uint32_t mmio_read16(uint32_t address);
uint32_t mmio_read8(uint32_t address);
void mmio_write32(uint32_t address, uint32_t value);
void mmio_write16(uint32_t address, uint32_t value);
void mmio_write8(uint32_t address, uint32_t value);
void interrupt_write_mask_masked(uint32_t lane_value, uint32_t lane_mask, uint32_t width);
void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width);

uint64_t memory_get_imask_bit7_set_count(void);
uint64_t memory_get_imask_bit7_clear_count(void);
const PsxImaskTraceRecord *memory_get_imask_trace(uint32_t *index, uint64_t *count);

// ---------------------------------------------------------------------------------------------------------
// Kernel bless: whether a compiled RAM-kernel body may run

struct PsxKernelBlessStats {
    uint64_t rows;
    uint64_t blessed;
    uint64_t mismatched;
    uint64_t native_hits;
    uint64_t verifies;
    uint64_t invalidations;
    uint64_t patch_ranges;
    uint64_t patch_skips;
};

int psx_kernel_bless_dispatchable(uint32_t address);
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);
void psx_kernel_bless_stats(PsxKernelBlessStats *out);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);
int psx_kernel_patch_cmp(const uint32_t (*ranges)[2], uint32_t range_count, const uint8_t *ram,
                         const uint8_t *rom, uint32_t window_start, uint32_t rom_offset, uint32_t start,
                         uint32_t end, uint64_t *skip_counter);
int psx_kernel_patch_ends_at(const uint32_t (*ranges)[2], uint32_t count, uint32_t address);
int psx_kernel_patch_range_ends_at(uint32_t address);

// ---------------------------------------------------------------------------------------------------------
// Dirty pages: RAM that holds code written at run time

inline constexpr uint32_t k_psx_page_bitmap_words = 64;  // one bit per 4 KiB page of 8 MiB
extern uint32_t g_dirty_ram_code_gen;
// The game-text guard's generation: moves whenever a page of the registered text is first marked modified,
// the text is registered, or the marks are rebuilt after a restore. With g_dirty_ram_code_gen it tells a
// cache of the guard's clean answers when they went stale. The guard's answers also rest on the overlay
// region floor, the text image start and the RAM size: whoever changes one of those moves it too.
extern uint32_t g_dirty_ram_text_gen;
// The RAM pages (physical) whose guest stores have code-tracking work beyond the write itself: the first
// 64 KiB, the registered game text, the watched overlay pages. Kept current by the code that changes
// them; with the executed pages (g_dirty_ram_exec_page_bitmap) it tells an inline store path which
// stores it must leave to psx_write_*.
extern uint32_t g_ram_store_note_pages[k_psx_page_bitmap_words];
// Both maps in one byte per page, non-zero where either marks the page: the inline store path's one
// look-up. It may stay set where neither marks the page any more (such a store then takes psx_write_*'s
// path, which reads the maps themselves), never the other way round: memory_code keeps it with its own
// changes, dirty_ram_note_executed_page with the executed marks. Past RAM's pages every entry is set, so
// that an address masked by g_psx_ram_mask and the RAM window's odd bits (0x5F800000) finds its page's
// byte inside RAM and a set one outside.
inline constexpr uint32_t k_psx_store_noted_entries = ((0x5F800000u | 0x7FFFFFu) >> 12) + 1;
extern uint8_t g_ram_store_noted_page[k_psx_store_noted_entries];
// Sets RAM page `page`'s entry (physical, below 8 MiB) in g_ram_store_noted_page and in g_psx_store_pages.
void psx_store_page_note(uint32_t page);

int dirty_ram_is_dirty(uint32_t address);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
void dirty_ram_clear_image_baseline(void);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t index);
uint32_t dirty_ram_get_bitmap_word_count(void);
void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count);
void dirty_ram_reset_for_boot(void);

// ---------------------------------------------------------------------------------------------------------
// Game-text guard

struct PsxTextRange {
    uint32_t start;
    uint32_t length;
};

struct PsxTextMismatch {
    uint32_t range_start;
    uint32_t range_length;
    uint32_t address;
    uint32_t live_byte;
    uint32_t reference_byte;
};

// The buffer stays owned by the caller, who keeps it alive; dirty_ram_text_bless updates it in place.
void dirty_ram_register_text_image(uint32_t physical_start, uint8_t *bytes, uint32_t length);
// Forgets the registered text: no compiled function may run from game text until one is registered again.
void dirty_ram_drop_text_image(void);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_native_ok(uint32_t address);
int dirty_ram_text_native_ok_ranges(const PsxTextRange *ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const PsxTextRange *ranges, uint32_t count, uint32_t unused);
void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length);
void dirty_ram_text_guard_resync_after_restore(void);
uint64_t dirty_ram_text_native_blocked(void);
uint32_t dirty_ram_text_diverged_pages(void);
void dirty_ram_text_exact_mismatch_stats(uint64_t *count, PsxTextMismatch *last);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index);

// ---------------------------------------------------------------------------------------------------------
// Overlay watch: per-page write generations over the pages the overlay loader watches

void overlay_watch_set_range(uint32_t address, uint32_t length);
void overlay_watch_clear_range(uint32_t address, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

// ---------------------------------------------------------------------------------------------------------
// Mod memory arenas

inline constexpr uint32_t k_psx_mod_memory_bytes = 0x100000;      // guest 0x9F000000
inline constexpr uint32_t k_psx_mod_gpu_dma_bytes = 0x800000;     // guest 0x80800000
inline constexpr uint32_t k_psx_mod_memory_base = 0x9F000000;
inline constexpr uint32_t k_psx_mod_gpu_dma_base = 0x80800000;
inline constexpr uint32_t k_psx_mod_journal_pages = 2304;

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);
int psx_mod_gpu_dma_memory_contains(uint32_t address, uint32_t length);
uint32_t psx_gpu_packet_key(uint32_t address);
uint32_t psx_mod_memory_used(void);
uint32_t psx_mod_gpu_dma_memory_used(void);

uint32_t psx_mod_memory_snapshot_bytes(void);
uint32_t psx_mod_memory_layout_cookie(void);
void psx_mod_memory_snapshot_write(void *buffer);
int psx_mod_memory_snapshot_validate(const void *buffer, uint32_t length);
int psx_mod_memory_snapshot_read(const void *buffer, uint32_t length);

// Render-pass counters: stores dropped per class, and mod-arena pages journalled.
extern uint64_t g_render_pass_dropped_writes[6];
extern uint64_t g_render_pass_mod_pages;

int rp_mod_journal(uint8_t *arena, uint32_t first_page, uint32_t offset, uint32_t length);
void render_pass_mod_arenas_rollback(void);
uint64_t render_pass_mod_arenas_hash(void);

struct SnapshotSectionApi;
extern const SnapshotSectionApi g_mod_memory_section;
