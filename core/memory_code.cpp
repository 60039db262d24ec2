// core/memory_code.cpp — code tracking over guest RAM: kernel bless verdicts, dirty pages, the game-text
// guard and the overlay page generations.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/memory_internal.h"
#include "core/memory_written.h"
#include "guest/psx_bios_backend.h"
#include "core/interp_services.h"

// Moves when a store first dirties a low page and on bulk changes of the dirty bits, so an answer
// cached with its value goes stale once the two differ.
uint32_t g_dirty_ram_code_gen = 1;
// Moves whenever verdicts or the row cache are dropped and when the switches are read, but not
// when a verdict is added: a kept "blessed" answer holds as long as this number does.
uint64_t g_psx_kernel_bless_epoch = 1;
// Added to s_native_hits in the reported total, for hits that do not pass through the functions
// here.
uint64_t g_psx_kernel_bless_kept_hits;
uint32_t g_dirty_ram_text_gen = 1;
// The low 16 bits stand for pages 0 to 15, the first 64 KiB, which stay noted through every
// refresh.
uint32_t g_ram_store_note_pages[k_psx_page_bitmap_words] = {0xFFFFu};
uint8_t g_ram_store_noted_page[k_psx_store_noted_entries] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
uint8_t g_psx_store_pages[k_psx_store_pages];
uint8_t g_psx_store_pages_shut[k_psx_store_pages];
const uint8_t *g_psx_store_page_map = g_psx_store_pages_shut;

namespace {

// The size of s_verdict. A longer body table turns the bless off in bless_decide rather than being
// served in part.
constexpr uint32_t k_max_body_rows = 4096;
constexpr uint32_t k_pages = 2048;

// The page numbers of the RAM window's four segments (address bits 31 and 29, which the window's test
// ignores); every other page of g_psx_store_pages stays set.
constexpr uint32_t k_store_segments[4] = {0x00000u, 0x20000u, 0x80000u, 0xA0000u};
constexpr uint32_t k_low_pages = 0x200000u >> 12;  // the pages a 2 MiB mask keeps

// g_psx_store_pages' entries for the window's pages that fall on `page` (below 8 MiB) under either mask.
void store_pages_fill(uint32_t page) {
    // Under a 2 MiB mask page 0x279 is the same RAM as page 0x079, where the watched word 0x79D44
    // lies. Both entries must therefore be shut, whichever RAM size is active.
    const uint32_t low = page & (k_low_pages - 1);
    const uint8_t shut = (uint8_t)(g_ram_store_noted_page[page] | g_ram_store_noted_page[low] |
                                   (low == k_psx_store_watched_word >> 12));
    for (const uint32_t segment : k_store_segments) g_psx_store_pages[segment | page] = shut;
}

// The same for every page whose entries rest on `page`'s: it and, below 2 MiB, its mirrors under the
// 2 MiB mask.
void store_pages_refill(uint32_t page) {
    // Page 0x010 refills 0x010, 0x210, 0x410 and 0x610. A page from 0x200 up, such as 0x300, steps
    // by k_pages and refills itself alone.
    for (uint32_t mirror = page; mirror < k_pages; mirror += page < k_low_pages ? k_low_pages : k_pages)
        store_pages_fill(mirror);
}

void store_pages_refresh(void) {
    for (uint32_t page = 0; page < k_pages; ++page) store_pages_fill(page);
}

// The entries past RAM's pages, set once; g_psx_store_pages from them, and the map it is read through.
[[maybe_unused]] const bool s_noted_outside = [] {
    std::memset(g_ram_store_noted_page + k_pages, 1, sizeof g_ram_store_noted_page - k_pages);
    // Everything is shut first; the refresh below then opens just the RAM window's plain pages, so
    // addresses outside the window keep their set entries.
    std::memset(g_psx_store_pages, 1, sizeof g_psx_store_pages);
    std::memset(g_psx_store_pages_shut, 1, sizeof g_psx_store_pages_shut);
    store_pages_refresh();
    psx_store_page_map_follow();
    return true;
}();

// Kernel bless.
int s_bless_state = -1;  // -1 undecided, 0 off, 1 on
// The window is physical: [s_win_start, s_win_start + s_win_span), copied from ROM offset
// s_rom_off on. A span of 0 means no window, and in_window then fails for every address.
uint32_t s_win_start;
uint32_t s_win_span;
uint32_t s_rom_off;
// Null when the image has no patch ranges or the switch turns them off; bodies are then compared
// with the ROM in full.
const uint32_t (*s_patch_ranges)[2];
uint32_t s_patch_count;
uint8_t s_verdict[k_max_body_rows];  // 0 undecided, 1 blessed, 2 mismatch
// How many s_verdict entries are non-zero. While it is 0 the store path skips its search for
// bodies hit by a low store.
uint32_t s_verdicts_set;
// Running totals: a boot reset leaves them alone.
uint64_t s_native_hits, s_verifies, s_mismatches, s_invalidations, s_patch_skips;
// Rows ordered by body start with the running maximum of body ends, to find the bodies containing a store.
std::vector<uint32_t> s_body_order;
std::vector<uint32_t> s_body_max_end;

// The body row of recently dispatched addresses (k_no_row: none), for the table it was found in.
constexpr int32_t k_no_row = -1;
constexpr uint32_t k_row_cache_slots = 1024;
// A filled entry with k_no_row is a remembered miss, so an address without a body is not searched
// for again. The flag also tells an empty slot from an entry for address 0.
struct RowCacheEntry {
    uint32_t address;
    int32_t row;
    bool filled;
};
RowCacheEntry s_row_cache[k_row_cache_slots];
// The table and row count the slots were filled from. Row numbers mean nothing in another table,
// so a change of either empties the cache.
const uint32_t (*s_row_cache_table)[3];
uint32_t s_row_cache_rows;

// Dirty pages and overlay watch.
uint32_t s_dirty[k_psx_page_bitmap_words];
uint32_t s_watch[k_psx_page_bitmap_words];
// Counts stores per watched page. Clearing a watch leaves the count, so a page watched again does
// not repeat an earlier value.
uint32_t s_pagegen[k_pages];

// Written pages: those written since the last take, and those noted until their first store.
bool s_written_on = false;
uint32_t s_written[k_psx_page_bitmap_words];
uint32_t s_written_watch[k_psx_page_bitmap_words];

// Text guard.
uint8_t *s_text_ref;
// Physical bounds of the registered text, the upper one exclusive; both are 0 while none is
// registered.
uint32_t s_text_lo, s_text_hi;
// Set by a store that differs from the reference and kept even if the old bytes come back. It does
// not refuse anything by itself; it makes the checks compare bytes.
uint32_t s_text_modified[k_psx_page_bitmap_words];
// Set when the per-address check finds a real difference. From then on that check refuses the
// whole page without comparing.
uint32_t s_text_diverged[k_psx_page_bitmap_words];
uint64_t s_text_refused;
uint32_t s_text_diverged_pages;
uint64_t s_text_exact_mismatches;
PsxTextMismatch s_text_last_mismatch;

int s_force_interp = -1;
int s_shellwin_interp = -1;

// For switches that are on by default: an unset or empty variable gives false, and just a leading
// 0 turns the feature off.
bool env_starts_with_zero(const char *name) {
    const char *v = getenv(name);
    return v && v[0] == '0';
}

// For switches that are off by default: unset, empty and a leading 0 all count as off.
bool env_on(const char *name) {
    const char *v = getenv(name);
    return v && v[0] && v[0] != '0';
}

bool force_interp(void) {
    // Read once and kept for the process, so a later change of the environment has no effect.
    if (s_force_interp < 0) s_force_interp = env_on("PSX_FORCE_INTERP") ? 1 : 0;
    return s_force_interp == 1;
}

bool shellwin_interp(void) {
    if (s_shellwin_interp < 0) s_shellwin_interp = env_on("PSX_SHELLWIN_INTERP") ? 1 : 0;
    return s_shellwin_interp == 1;
}

// Page 37 is bit 5 of word 1. None of the three helpers checks the range: page must be below 2048.
bool bit_get(const uint32_t *bitmap, uint32_t page) { return (bitmap[page >> 5] >> (page & 31)) & 1u; }
void bit_set(uint32_t *bitmap, uint32_t page) { bitmap[page >> 5] |= 1u << (page & 31); }
void bit_clear(uint32_t *bitmap, uint32_t page) { bitmap[page >> 5] &= ~(1u << (page & 31)); }

uint32_t body_rows(void) {
    // The clamp keeps loops over the rows inside s_verdict, and a missing table counts as no rows.
    return psx_bios_kernel_bodies ? std::min(psx_bios_kernel_body_count, k_max_body_rows) : 0;
}

void clear_verdicts(bool count) {
    // The epoch moves even if no verdict was set. With count false, as after a restore, the
    // dropped verdicts stay out of the invalidation statistics.
    ++g_psx_kernel_bless_epoch;
    uint32_t rows = body_rows();
    for (uint32_t i = 0; i < rows; ++i) {
        if (s_verdict[i]) {
            if (count) ++s_invalidations;
            s_verdict[i] = 0;
        }
    }
    s_verdicts_set = 0;
}

void clear_verdict(uint32_t row) {
    ++g_psx_kernel_bless_epoch;
    if (s_verdict[row]) {
        s_verdict[row] = 0;
        ++s_invalidations;
        --s_verdicts_set;
    }
}

void build_body_index(void) {
    // The table itself is ordered by column 0, the dispatched address, for search_body_row.
    // Finding the bodies around a store needs the order of column 1, the body start, so this index
    // sorts row numbers instead of moving rows.
    uint32_t rows = body_rows();
    s_body_order.resize(rows);
    for (uint32_t i = 0; i < rows; ++i) s_body_order[i] = i;
    std::stable_sort(s_body_order.begin(), s_body_order.end(), [](uint32_t a, uint32_t b) {
        return psx_bios_kernel_bodies[a][1] < psx_bios_kernel_bodies[b][1];
    });
    s_body_max_end.resize(rows);
    // With bodies [0x500,0x900) and [0x600,0x640) the running maxima are 0x900 and 0x900. The
    // second entry thus still tells a backward walk that an earlier body reaches past 0x640.
    uint32_t max_end = 0;
    for (uint32_t i = 0; i < rows; ++i) {
        max_end = std::max(max_end, psx_bios_kernel_bodies[s_body_order[i]][2]);
        s_body_max_end[i] = max_end;
    }
}

// The first decision after a boot reset: read the switches and cache the active image's window.
[[gnu::noinline]] void bless_decide(void) {
    ++g_psx_kernel_bless_epoch;
    s_bless_state = env_starts_with_zero("PSX_KERNEL_BLESS") ? 0 : 1;
    // Rows past the limit have no verdict slot, so the whole bless is switched off.
    if (psx_bios_kernel_body_count > k_max_body_rows) s_bless_state = 0;
    s_win_start = psx_bios_image.kbless_ram_lo;
    s_win_span = psx_bios_image.kbless_ram_hi - psx_bios_image.kbless_ram_lo;
    s_rom_off = psx_bios_image.kbless_rom_off;
    bool ranges_on = psx_bios_kernel_patch_ranges && !env_starts_with_zero("PSX_KERNEL_PATCH_RANGES");
    s_patch_ranges = ranges_on ? psx_bios_kernel_patch_ranges : nullptr;
    s_patch_count = ranges_on ? psx_bios_kernel_patch_range_count : 0;
    // The state becomes 0 and not -1, so later dispatches are refused at once and nothing is read
    // again until the next boot reset.
    if (s_win_span == 0) {
        s_bless_state = 0;
        return;
    }
    // The sum is taken in 64 bits so that a large offset cannot wrap and pass. Each verdict
    // compares RAM with this part of the ROM, so a window that does not fit ends the program.
    if ((uint64_t)s_rom_off + s_win_span > k_psx_bios_bytes) {
        fprintf(stderr, "FATAL: psx_bios_image kbless window [0x%X,+0x%X) exceeds the %u-byte ROM\n", s_rom_off,
                s_win_span, (unsigned)k_psx_bios_bytes);
        exit(1);
    }
    if (s_bless_state == 1) build_body_index();
}

// One unsigned comparison covers both ends: with a start of 0x500, address 0x4FC gives 0xFFFFFFFC,
// which is beyond any real span.
bool in_window(uint32_t address) { return address - s_win_start < s_win_span; }

void clear_row_cache(void) {
    ++g_psx_kernel_bless_epoch;
    for (RowCacheEntry &e : s_row_cache) e = RowCacheEntry{0, k_no_row, false};
    s_row_cache_table = nullptr;
    s_row_cache_rows = 0;
}

// A binary search over the rows sorted by start, remembered in the address's slot.
[[gnu::noinline]] int32_t search_body_row(uint32_t address) {
    const uint32_t (*rows)[3] = psx_bios_kernel_bodies;
    const uint32_t count = body_rows();
    if (count == 0) return k_no_row;
    // The cache is tied to its table here, on the first search after a change. kept_body_row makes
    // the same test and so misses until this has run.
    if (rows != s_row_cache_table || count != s_row_cache_rows) {
        clear_row_cache();
        s_row_cache_table = rows;
        s_row_cache_rows = count;
    }
    // Word addresses 0x1000 apart share a slot: 0x500 and 0x1500 both map to slot 0x140, and the
    // later one replaces the earlier.
    RowCacheEntry &e = s_row_cache[(address >> 2) & (k_row_cache_slots - 1)];
    int32_t found = k_no_row;
    uint32_t low = 0, high = count;
    // Searches the half-open interval [low, high) and relies on the table being sorted by column
    // 0.
    while (low < high) {
        uint32_t mid = (low + high) / 2;
        if (rows[mid][0] == address) {
            found = (int32_t)mid;
            break;
        }
        if (rows[mid][0] < address) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // Misses are stored too, with k_no_row.
    e = RowCacheEntry{address, found, true};
    return found;
}

// The row (or k_no_row) that the address's slot keeps for it in the current table; false when it keeps none.
inline bool kept_body_row(uint32_t address, int32_t *row) {
    const RowCacheEntry &e = s_row_cache[(address >> 2) & (k_row_cache_slots - 1)];
    // s_row_cache_rows holds the clamped count. It equals the table's own count whenever the bless
    // is on, as longer tables switch it off.
    if (!e.filled || e.address != address || psx_bios_kernel_bodies != s_row_cache_table ||
        psx_bios_kernel_body_count != s_row_cache_rows)
        return false;
    *row = e.row;
    return true;
}

// The row whose body starts at address, or k_no_row.
inline int32_t find_body_row(uint32_t address) {
    int32_t row;
    return kept_body_row(address, &row) ? row : search_body_row(address);
}

// The first query of a row: compare its body with the ROM and keep the verdict.
[[gnu::noinline]] int verify_body_row(uint32_t row) {
    const uint32_t (*rows)[3] = psx_bios_kernel_bodies;
    ++s_verifies;
    // A non-zero result means that some byte outside the patch ranges differs from the ROM.
    if (psx_kernel_patch_cmp(s_patch_ranges, s_patch_count, g_psx_ram, g_psx_bios_rom, s_win_start, s_rom_off,
                             rows[row][1], rows[row][2], &s_patch_skips)) {
        ++s_mismatches;
        // The refusal is kept as well, so a changed body is not compared again at each dispatch. A
        // store into the body or a noted range over the window makes it undecided again.
        s_verdict[row] = 2;
        ++s_verdicts_set;
        return 0;
    }
    s_verdict[row] = 1;
    ++s_verdicts_set;
    // The call that verifies a body also lets it run, so it counts as a hit.
    ++s_native_hits;
    return 1;
}

bool range_overlaps_window(uint32_t address, uint32_t length) {
    // While the state is undecided no verdict exists, so there is nothing for a caller to drop.
    if (s_bless_state < 0 || s_win_span == 0) return false;
    // Both intervals are half-open: with a window starting at 0x500, the range [0x400,0x500)
    // touches it without overlapping. The address must be physical, as the window is.
    uint64_t end = std::min<uint64_t>((uint64_t)address + length, 0xFFFFFFFFu);
    return address < (uint64_t)s_win_start + s_win_span && end > s_win_start;
}

// RAM [start, end) against the ROM bytes it was copied from.
bool ram_differs_from_rom(const uint8_t *ram, const uint8_t *rom, uint32_t window_start, uint32_t rom_offset,
                          uint32_t start, uint32_t end) {
    if (end <= start) return false;
    // A range outside the window's start, RAM or the ROM counts as different, so a body that
    // cannot be compared is never blessed.
    if (start < window_start || end > k_psx_ram_capacity) return true;
    // With a window start of 0x500 and a ROM offset of 0x10000, RAM 0x600 is compared with ROM
    // offset 0x10100.
    uint64_t rom_at = (uint64_t)rom_offset + (start - window_start);
    if (rom_at + (end - start) > k_psx_bios_bytes) return true;
    return memcmp(ram + start, rom + rom_at, end - start) != 0;
}

// Pages [first, last] of a range clipped to RAM; false when the range is empty or starts outside RAM.
bool page_span(uint32_t address, uint32_t length, uint32_t *first, uint32_t *last) {
    if (length == 0 || address >= g_psx_ram_size) return false;
    uint32_t end = address + length - 1;
    // end < address catches a wrapped sum. With 2 MiB of RAM, address 0x1FF000 and length 0x2000
    // end at 0x200FFF, which is cut to 0x1FFFFF: the span is page 0x1FF alone.
    if (end < address || end >= g_psx_ram_size) end = g_psx_ram_size - 1;
    *first = address >> 12;
    *last = end >> 12;
    return true;
}

// g_ram_store_noted_page from both page maps.
void refresh_store_noted_page_map(void) {
    for (uint32_t page = 0; page < k_pages; ++page)
        g_ram_store_noted_page[page] = (uint8_t)(bit_get(g_ram_store_note_pages, page) | bit_get(g_dirty_ram_exec_page_bitmap, page));
    // g_psx_store_pages is derived from the bytes just written, so it has to be rebuilt after
    // them.
    store_pages_refresh();
}

// The pages whose stores memory_code_note_ram_store has work for, besides the executed pages: the first
// 64 KiB, the registered game text and the watched pages.
void refresh_store_note_pages(void) {
    // Rebuilt from its sources instead of adjusted, so a page drops out once none of them names
    // it. Call this after changing s_watch, s_written_watch or the text bounds.
    for (uint32_t i = 0; i < k_psx_page_bitmap_words; ++i) g_ram_store_note_pages[i] = s_watch[i] | s_written_watch[i];
    g_ram_store_note_pages[0] |= 0xFFFFu;
    if (s_text_ref && s_text_hi > s_text_lo)
        for (uint32_t page = s_text_lo >> 12; page <= (s_text_hi - 1) >> 12 && page < k_pages; ++page)
            bit_set(g_ram_store_note_pages, page);
    refresh_store_noted_page_map();
}

bool text_page_blocked_by_dirty(uint32_t address) { return dirty_ram_is_dirty(address) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Kernel bless

int psx_kernel_patch_cmp(const uint32_t (*ranges)[2], uint32_t range_count, const uint8_t *ram, const uint8_t *rom,
                         uint32_t window_start, uint32_t rom_offset, uint32_t start, uint32_t end,
                         uint64_t *skip_counter) {
    // p is the first byte not yet accounted for. For a body [0x500,0x600) with a patch range
    // [0x540,0x548), the bytes 0x500 to 0x53F and 0x548 to 0x5FF are compared and the eight
    // between are skipped. Returns 1 on a difference, 0 on a match.
    uint32_t p = start;
    for (uint32_t i = 0; ranges && i < range_count; ++i) {
        uint32_t range_start = ranges[i][0];
        uint32_t range_end = ranges[i][1];
        if (range_end <= p) continue;
        // Stopping here relies on the ranges being sorted by start; a range listed out of order
        // after this point would be compared like ordinary code.
        if (range_start >= end) break;
        if (p < range_start && ram_differs_from_rom(ram, rom, window_start, rom_offset, p, range_start)) return 1;
        if (skip_counter) ++*skip_counter;
        p = std::min(range_end, end);
        // The patch range covers the rest of the body, so nothing is left to compare.
        if (p >= end) return 0;
    }
    return ram_differs_from_rom(ram, rom, window_start, rom_offset, p, end) ? 1 : 0;
}

int psx_kernel_patch_ends_at(const uint32_t (*ranges)[2], uint32_t count, uint32_t address) {
    // Range ends are exclusive: a match means that address is the first byte after a patch range.
    for (uint32_t i = 0; ranges && i < count; ++i)
        if (ranges[i][1] == address) return 1;
    return 0;
}

int psx_kernel_patch_range_ends_at(uint32_t address) {
    // The ranges are cached by bless_decide, so before the first decision there are none to ask
    // about.
    if (s_bless_state < 0) return 0;
    return psx_kernel_patch_ends_at(s_patch_ranges, s_patch_count, address);
}

namespace {

[[gnu::noinline]] int bless_dispatchable_rest(uint32_t address) {
    // Decided at the first dispatch after a reset, so the switches and the image's window are read
    // as they stand then.
    if (s_bless_state < 0) bless_decide();
    if (s_bless_state != 1 || !in_window(address)) return 0;
    const int32_t found = find_body_row(address);
    if (found == k_no_row) return 0;
    const uint8_t verdict = s_verdict[found];
    if (verdict == 1) {
        ++s_native_hits;
        return 1;
    }
    if (verdict == 2) return 0;
    return verify_body_row((uint32_t)found);
}

}  // namespace

int psx_kernel_bless_dispatchable(uint32_t address) {
    // A blessed row that the address found before, the answer at nearly every dispatch, without a frame.
    int32_t row;
    // The row test must come before s_verdict is indexed, because the slot may hold a remembered
    // miss of -1. Undecided and mismatched rows go to the longer path, which gives the same answer
    // for a blessed one.
    if (s_bless_state == 1 && in_window(address) && kept_body_row(address, &row) && row != k_no_row &&
        s_verdict[row] == 1) {
        ++s_native_hits;
        return 1;
    }
    return bless_dispatchable_rest(address);
}

void psx_kernel_bless_note_range(uint32_t address, uint32_t length) {
    if (length == 0) return;
    // Coarser than a single store: any overlap with the window drops all verdicts, and the bodies
    // are compared again when next dispatched.
    if (range_overlaps_window(address, length)) clear_verdicts(true);
}

void psx_kernel_bless_stats(PsxKernelBlessStats *out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    out->rows = psx_bios_kernel_bodies ? psx_bios_kernel_body_count : 0;
    // The reported row count is the table's own, while the loop stays within the clamped number
    // that have verdict slots.
    uint32_t rows = body_rows();
    for (uint32_t i = 0; i < rows; ++i) {
        if (s_verdict[i] == 1) ++out->blessed;
        if (s_verdict[i] == 2) ++out->mismatched;
    }
    out->native_hits = s_native_hits + g_psx_kernel_bless_kept_hits;
    out->verifies = s_verifies;
    out->invalidations = s_invalidations;
    out->patch_ranges = s_patch_count;
    out->patch_skips = s_patch_skips;
}

// A restore replaces RAM without going through the store path, so no verdict can be kept.
void psx_kernel_bless_resync_after_restore(void) { clear_verdicts(false); }

void psx_kernel_bless_reset_for_boot(void) {
    // Back to undecided: the next dispatch reads the switches, window and patch ranges anew. The
    // epoch moves through clear_row_cache.
    s_bless_state = -1;
    clear_row_cache();
    s_win_start = s_win_span = s_rom_off = 0;
    s_patch_ranges = nullptr;
    s_patch_count = 0;
    // The full array is cleared, since body_rows() speaks for the current table only and the next
    // decision may meet another.
    memset(s_verdict, 0, sizeof s_verdict);
    s_verdicts_set = 0;
    s_body_order.clear();
    s_body_max_end.clear();
}

// ---------------------------------------------------------------------------------------------------------
// The write path's code tracking

void memory_code_note_ram_store(uint32_t physical, uint32_t value, uint32_t width) {
    // physical is an offset into RAM and width is 1, 2 or 4 bytes. The steps below are independent
    // of one another, so a store can count for several of them at once.
    uint32_t page = physical >> 12;
    if (page < k_pages && bit_get(s_written_watch, page)) {
        // The page's first store since the last take: written, and no longer noted for it.
        bit_clear(s_written_watch, page);
        bit_set(s_written, page);
        const bool text = s_text_ref && s_text_hi > s_text_lo && page >= s_text_lo >> 12 && page <= (s_text_hi - 1) >> 12;
        // The page leaves the note map only if nothing else wants its stores: no overlay watch,
        // not in the first 16 pages, not game text. Otherwise the other steps below would stop
        // seeing them.
        if (!bit_get(s_watch, page) && page >= 16 && !text) {
            bit_clear(g_ram_store_note_pages, page);
            // The page may still be noted as an executed one, so the byte is recomputed rather
            // than zeroed.
            g_ram_store_noted_page[page] = (uint8_t)bit_get(g_dirty_ram_exec_page_bitmap, page);
            store_pages_refill(page);
        }
    }
    if (physical <= 0xFFFF) {
        // The generation moves on a page's first store only; moving it on each kernel data store
        // would keep throwing away cached answers.
        if (!bit_get(s_dirty, page)) {
            bit_set(s_dirty, page);
            ++g_dirty_ram_code_gen;
        }
        if (s_bless_state == 1 && s_verdicts_set && in_window(physical) && psx_bios_kernel_body_count >= 1 &&
            psx_bios_kernel_body_count <= k_max_body_rows) {
            // Rows are ordered by body start; walk back from the last body starting at or below the store
            // while some earlier body may still reach past it.
            const uint32_t (*rows)[3] = psx_bios_kernel_bodies;
            uint32_t n = (uint32_t)s_body_order.size();
            uint32_t low = 0, high = n;
            while (low < high) {
                uint32_t mid = (low + high) / 2;
                if (rows[s_body_order[mid]][1] <= physical) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            // low is the number of bodies that start at or below the store. With [0x500,0x900) and
            // [0x600,0x640), a store to 0x700 starts at the second body, which does not contain
            // it, and goes on to the first, which does. Once the running maximum is at or below
            // the store, no earlier body can reach it.
            for (uint32_t i = low; i-- > 0;) {
                if (s_body_max_end[i] <= physical) break;
                uint32_t row = s_body_order[i];
                if (physical < rows[row][2]) clear_verdict(row);
            }
        }
    }
    if (s_text_ref && physical >= s_text_lo && (uint64_t)physical + width <= s_text_hi) {
        // The value is laid out as bytes first, to be compared with the reference image as memory
        // would hold it.
        uint8_t bytes[4];
        psx_mem_store(bytes, value, width);
        // Storing the bytes that the text already has leaves the page unmarked, so loading the
        // same text again costs nothing. The mark and the generation move once per page.
        if (memcmp(bytes, s_text_ref + (physical - s_text_lo), width) != 0 && !bit_get(s_text_modified, page)) {
            bit_set(s_text_modified, page);
            ++g_dirty_ram_text_gen;
        }
    }
    if (physical < g_psx_ram_size && page < k_pages) {
        // A store into a page that has run forgets all its recorded execution and dispatch
        // addresses. Clearing the page's bit spares later stores this work until code there is
        // noted as executed again.
        if (bit_get(g_dirty_ram_exec_page_bitmap, page)) {
            memset(g_dirty_ram_exec_pc_bitmap[page], 0, k_dirty_ram_page_slice_bytes);
            memset(g_dirty_ram_dispatch_pc_bitmap[page], 0, k_dirty_ram_page_slice_bytes);
            for (auto &plane : g_dirty_ram_dispatch_seg_bitmap) memset(plane[page], 0, k_dirty_ram_page_slice_bytes);
            bit_clear(g_dirty_ram_exec_page_bitmap, page);
            g_ram_store_noted_page[page] = (uint8_t)bit_get(g_ram_store_note_pages, page);
            store_pages_refill(page);
        }
        if (bit_get(s_watch, page)) {
            // Counted for each store, so a sum over the page differs from one taken before it.
            ++s_pagegen[page];
            overlay_loader_note_code_write();
            overlay_loader_active_write_check(physical, width);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Dirty pages

int dirty_ram_is_dirty(uint32_t address) {
    uint32_t phys = psx_mem_phys(address);
    // Addresses outside RAM, such as the BIOS ROM, are never dirty.
    if (phys >= g_psx_ram_size) return 0;
    // With interpretation forced, everything above the first 64 KiB counts as dirty, while the
    // kernel's pages keep their own bits.
    if (force_interp()) return phys > 0xFFFF ? 1 : (int)bit_get(s_dirty, phys >> 12);
    if (shellwin_interp() && phys >= 0x30000 && phys <= 0x5AFFF) return 1;
    // From the overlay floor up, and between 64 KiB and the text image's start, RAM is dirty
    // whatever its bit says. The bits thus decide only for the first 64 KiB and for the text image
    // up to the floor.
    if (phys >= g_overlay_region_floor) return 1;
    if (phys >= 0x10000 && phys < g_text_image_lo) return 1;
    return (int)bit_get(s_dirty, phys >> 12);
}

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
    if (length == 0 || address >= g_psx_ram_size) return;
    if (range_overlaps_window(address, length)) clear_verdicts(true);
    uint32_t first = 0, last = 0;
    // The result needs no test: the check at the top has already turned away the cases in which
    // page_span fails.
    page_span(address, length, &first, &last);
    for (uint32_t page = first; page <= last; ++page) bit_set(s_dirty, page);
    // Moves even if the bits were set before, because the range may hold new code.
    ++g_dirty_ram_code_gen;
}

void dirty_ram_clear_image_baseline(void) {
    if (g_overlay_region_floor <= 0x10000) return;
    // Never below 64 KiB, so the kernel pages keep their dirty bits.
    uint32_t start = std::max<uint32_t>(g_text_image_lo, 0x10000);
    uint32_t end = std::min(g_overlay_region_floor, g_psx_ram_size);
    if (start >= end) return;
    bool changed = false;
    for (uint32_t page = start >> 12; page <= (end - 1) >> 12; ++page) {
        changed |= bit_get(s_dirty, page) != 0;
        bit_clear(s_dirty, page);
    }
    // Answers cached under the old generation would still call the cleared pages dirty.
    if (changed) ++g_dirty_ram_code_gen;
}

uint32_t dirty_ram_get_bitmap(void) { return s_dirty[0]; }
uint32_t dirty_ram_get_bitmap_word(uint32_t index) { return index < k_psx_page_bitmap_words ? s_dirty[index] : 0; }
// 2 MiB is 512 pages and gives 16 words; 8 MiB gives 64.
uint32_t dirty_ram_get_bitmap_word_count(void) { return ((g_psx_ram_size >> 12) + 31) >> 5; }

void dirty_ram_set_bitmap_words(const uint32_t *words, uint32_t count) {
    // Words not supplied stay clear, and words beyond the active RAM size are ignored. A null
    // pointer clears the whole map.
    memset(s_dirty, 0, sizeof s_dirty);
    uint32_t n = std::min(count, dirty_ram_get_bitmap_word_count());
    if (words) memcpy(s_dirty, words, n * sizeof(uint32_t));
    ++g_dirty_ram_code_gen;
}

void dirty_ram_reset_for_boot(void) {
    // Boot replaces RAM without guest stores, so each page has to be reported as written.
    if (s_written_on) memory_written_mark_all();
    s_text_diverged_pages = 0;
    memset(s_dirty, 0, sizeof s_dirty);
    memset(s_text_modified, 0, sizeof s_text_modified);
    memset(s_text_diverged, 0, sizeof s_text_diverged);
    // The overlay loader's watched pages belong to its cache, which may be set up before boot: they stay,
    // and their write generations move on (RAM was cleared) rather than restart, so no sum taken before
    // matches again by chance.
    refresh_store_note_pages();
    for (uint32_t page = 0; page < k_pages; ++page)
        s_pagegen[page] = bit_get(s_watch, page) ? s_pagegen[page] + 1 : 0;
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    // The refresh above still saw the old executed marks; this second one, after they are cleared,
    // opens the pages that were noted for them alone.
    refresh_store_noted_page_map();
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    ++g_dirty_ram_code_gen;
}

// ---------------------------------------------------------------------------------------------------------
// Game-text guard

namespace {

void set_text_image(uint8_t *bytes, uint32_t lo, uint32_t hi) {
    s_text_ref = bytes;
    s_text_lo = lo;
    s_text_hi = hi;
    s_text_refused = 0;
    s_text_diverged_pages = 0;
    s_text_exact_mismatches = 0;
    // The marks start clear without a comparison against RAM; from here on, stores that differ
    // from the image set them.
    memset(s_text_modified, 0, sizeof s_text_modified);
    memset(s_text_diverged, 0, sizeof s_text_diverged);
    memset(&s_text_last_mismatch, 0, sizeof s_text_last_mismatch);
    // Reads the bounds just set, so it has to follow them.
    refresh_store_note_pages();
    ++g_dirty_ram_text_gen;
}

}  // namespace

void dirty_ram_register_text_image(uint32_t physical_start, uint8_t *bytes, uint32_t length) {
    // Unusable arguments leave an earlier registration in force.
    if (!bytes || length == 0 || physical_start >= g_psx_ram_size) return;
    // Clipping by the room that is left avoids a wrapping sum: with 2 MiB of RAM, start 0x1FF000
    // and length 0x2000 give an end of 0x200000.
    set_text_image(bytes, physical_start, physical_start + std::min(length, g_psx_ram_size - physical_start));
}

// With no reference the range check refuses everything, and the single-address check falls back on
// the dirty bits.
void dirty_ram_drop_text_image(void) { set_text_image(nullptr, 0, 0); }

int dirty_ram_text_image_registered(void) { return s_text_ref != nullptr; }

int dirty_ram_text_native_ok(uint32_t address) {
    if (force_interp() && address > 0xFFFF) return 0;
    uint32_t phys = psx_mem_phys(address);
    // Outside the registered text there is no reference to compare with, so the dirty state alone
    // decides.
    if (!s_text_ref || phys < s_text_lo || phys >= s_text_hi) return !dirty_ram_is_dirty(address);
    uint32_t page = phys >> 12;
    if (bit_get(s_text_diverged, page)) {
        ++s_text_refused;
        return 0;
    }
    if (!bit_get(s_text_modified, page) && !dirty_ram_is_dirty(address)) return 1;
    // A modified or dirty page may still run natively if the 256 bytes from this address on match
    // the reference. Fewer are compared near the end of the text, so that the reference is not
    // overrun.
    uint32_t n = std::min<uint32_t>(256, s_text_hi - phys);
    if (memcmp(g_psx_ram + phys, s_text_ref + (phys - s_text_lo), n) == 0) return 1;
    // The refusal now holds for the whole page, including addresses whose own bytes still match,
    // until the mark is cleared by a bless, a restore, a boot reset or a new registration.
    bit_set(s_text_diverged, page);
    ++s_text_diverged_pages;
    ++s_text_refused;
    return 0;
}

int dirty_ram_text_native_ok_ranges_from(const PsxTextRange *ranges, uint32_t count, uint32_t) {
    if (!s_text_ref || !ranges || count == 0) return 0;
    if (force_interp()) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Drops the segment bits: 0x80010000 becomes 0x00010000.
        uint32_t start = ranges[i].start & 0x1FFFFFFFu;
        uint32_t length = ranges[i].length;
        // A length of 0 must fail here, since the page loop below takes length - 1. The sum is
        // done in 64 bits so that a huge length cannot wrap into the text.
        bool ok = length != 0 && start >= s_text_lo && start < s_text_hi && (uint64_t)start + length <= s_text_hi;
        if (ok) {
            bool clean = true;
            // If no page of the range is modified or dirty, the bytes are not compared at all,
            // which keeps the usual case cheap.
            for (uint32_t page = start >> 12; page <= (start + length - 1) >> 12; ++page) {
                if (bit_get(s_text_modified, page) || text_page_blocked_by_dirty(page << 12)) {
                    clean = false;
                    break;
                }
            }
            if (!clean) {
                const uint8_t *live = g_psx_ram + start;
                const uint8_t *ref = s_text_ref + (start - s_text_lo);
                // The exact range is compared, so a change elsewhere on the same page does not
                // refuse it. Unlike the single-address check, this one neither reads nor sets the
                // diverged marks.
                if (memcmp(live, ref, length) != 0) {
                    // The scan needs no bound, because memcmp has just found a difference within
                    // length.
                    uint32_t at = 0;
                    while (live[at] == ref[at]) ++at;
                    ++s_text_exact_mismatches;
                    s_text_last_mismatch = PsxTextMismatch{start, length, start + at, live[at], ref[at]};
                    ok = false;
                }
            }
        }
        if (!ok) {
            // The first failing range settles the answer, so a call adds at most one refusal.
            ++s_text_refused;
            return 0;
        }
    }
    return 1;
}

int dirty_ram_text_native_ok_ranges(const PsxTextRange *ranges, uint32_t count) {
    return dirty_ram_text_native_ok_ranges_from(ranges, count, 0);
}

void dirty_ram_text_bless(uint32_t address, const uint8_t *bytes, uint32_t length) {
    if (!s_text_ref || !bytes || length == 0) return;
    // Only the part inside the text is taken. With text from 0x10000, address 0xFFF0 and length
    // 0x20, the copy takes 16 bytes starting at bytes + 0x10. The address must be physical.
    uint64_t lo = std::max<uint64_t>(address, s_text_lo);
    uint64_t hi = std::min<uint64_t>((uint64_t)address + length, s_text_hi);
    if (lo >= hi) return;
    uint8_t *ref = s_text_ref + (lo - s_text_lo);
    const uint8_t *src = bytes + (lo - address);
    size_t n = (size_t)(hi - lo);
    if (memcmp(ref, src, n) == 0) return;
    memcpy(ref, src, n);
    // Lifts the standing refusal but leaves the modified marks, so the next check compares RAM
    // with the updated reference instead of passing the page unseen.
    for (uint32_t page = (uint32_t)(lo >> 12); page <= (uint32_t)((hi - 1) >> 12); ++page) bit_clear(s_text_diverged, page);
}

void dirty_ram_text_guard_resync_after_restore(void) {
    // Restored RAM did not go through the store path, so the marks are rebuilt by comparing the
    // whole text with it.
    s_text_diverged_pages = 0;
    memset(s_text_modified, 0, sizeof s_text_modified);
    memset(s_text_diverged, 0, sizeof s_text_diverged);
    if (!s_text_ref) return;
    uint32_t hi = std::min(s_text_hi, g_psx_ram_size);
    for (uint32_t at = s_text_lo; at < hi;) {
        // The text may start inside a page: from 0x10800 the first piece ends at 0x11000, and
        // later pieces are whole pages up to the end of the text.
        uint32_t page_end = std::min(((at >> 12) + 1) << 12, hi);
        if (memcmp(g_psx_ram + at, s_text_ref + (at - s_text_lo), page_end - at) != 0) bit_set(s_text_modified, at >> 12);
        at = page_end;
    }
    ++g_dirty_ram_text_gen;
}

uint64_t dirty_ram_text_native_blocked(void) { return s_text_refused; }
uint32_t dirty_ram_text_diverged_pages(void) { return s_text_diverged_pages; }

void dirty_ram_text_exact_mismatch_stats(uint64_t *count, PsxTextMismatch *last) {
    if (count) *count = s_text_exact_mismatches;
    if (last) *last = s_text_last_mismatch;
}

uint32_t dirty_ram_text_modified_bitmap_word(uint32_t index) {
    return index < k_psx_page_bitmap_words ? s_text_modified[index] : 0;
}

uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t index) {
    return index < k_psx_page_bitmap_words ? s_text_diverged[index] : 0;
}

// ---------------------------------------------------------------------------------------------------------
// Overlay watch

void overlay_watch_set_range(uint32_t address, uint32_t length) {
    uint32_t first = 0, last = 0;
    if (!page_span(address, length, &first, &last)) return;
    // Watches whole pages: 4 bytes at 0x80FFE mark both page 0x80 and page 0x81.
    for (uint32_t page = first; page <= last; ++page) bit_set(s_watch, page);
    refresh_store_note_pages();
}

void overlay_watch_clear_range(uint32_t address, uint32_t length) {
    uint32_t first = 0, last = 0;
    if (!page_span(address, length, &first, &last)) return;
    // Watches are not counted: one clear ends the watch on a page, however many ranges had set it.
    for (uint32_t page = first; page <= last; ++page) bit_clear(s_watch, page);
    refresh_store_note_pages();
}

uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length) {
    uint32_t first = 0, last = 0;
    if (!page_span(address, length, &first, &last)) return 0;
    // A watched page's generation only counts up, so an unchanged sum means no store hit the range
    // since the last one, short of 32-bit wrap-around. Unwatched pages do not move with stores.
    uint32_t sum = 0;
    for (uint32_t page = first; page <= last; ++page) sum += s_pagegen[page];
    return sum;
}

void overlay_watch_invalidate_after_ram_restore(void) {
    // Moved for unwatched pages too, as the restore may have changed any of them; no sum taken
    // earlier matches by accident.
    for (uint32_t &gen : s_pagegen) ++gen;
    overlay_loader_note_code_write();
    dirty_ram_text_guard_resync_after_restore();
    clear_verdicts(false);
    overlay_loader_resync_validation_after_restore();
}

void psx_store_page_note(uint32_t page) {
    // Sets the look-up bytes only. The mark must also stand in one of the two page maps, or the
    // next full refresh drops it again.
    g_ram_store_noted_page[page] = 1;
    store_pages_refill(page);
}

// ---------------------------------------------------------------------------------------------------------
// Written pages

namespace {

// One bit for each page of RAM.
void written_all_pages(uint32_t *bits) {
    // 2 MiB is 512 pages: words 0 to 15 become all ones and the rest 0. A full word has its own
    // case because shifting by 32 is undefined.
    const uint32_t pages = g_psx_ram_size >> 12;
    for (uint32_t i = 0; i < k_psx_page_bitmap_words; ++i)
        bits[i] = pages >= 32 * (i + 1) ? ~0u : pages > 32 * i ? (1u << (pages - 32 * i)) - 1 : 0u;
}

}  // namespace

void memory_written_set_tracking(int on) {
    // Asking for the current state changes nothing, so the pages collected so far are kept.
    if ((on != 0) == s_written_on) return;
    s_written_on = on != 0;
    memset(s_written_watch, 0, sizeof s_written_watch);
    if (s_written_on) {
        // Writes made before tracking began were not seen, so the first take reports the whole of
        // RAM.
        written_all_pages(s_written);
    } else {
        memset(s_written, 0, sizeof s_written);
    }
    // The note map was built with the old s_written_watch; this removes pages that were noted for
    // it alone.
    refresh_store_note_pages();
}

int memory_written_tracking(void) { return s_written_on ? 1 : 0; }

void memory_written_take(uint32_t *out) {
    // out must have room for k_psx_page_bitmap_words words. While tracking is off s_written is
    // zero, so the caller gets an empty map.
    memcpy(out, s_written, sizeof s_written);
    if (!s_written_on) return;
    const uint32_t pages = g_psx_ram_size >> 12;
    for (uint32_t i = 0; i < k_psx_page_bitmap_words; ++i) {
        // Visits the set bits from the lowest up: for 0b1010 the bit numbers are 1, then 3, as
        // bits & (bits - 1) removes the lowest each time.
        for (uint32_t bits = s_written[i]; bits; bits &= bits - 1) {
            const uint32_t page = 32 * i + (uint32_t)__builtin_ctz(bits);
            if (page >= pages) continue;
            // From now on the page's next store must take the full path, where
            // memory_code_note_ram_store moves it back to s_written. That needs the mark here, in
            // the note map and in the look-up bytes; without the last, an inline store would pass
            // unnoticed.
            bit_set(s_written_watch, page);
            bit_set(g_ram_store_note_pages, page);
            psx_store_page_note(page);
        }
        s_written[i] = 0;
    }
}

void memory_written_mark_all(void) {
    if (!s_written_on) return;
    uint32_t all[k_psx_page_bitmap_words];
    written_all_pages(all);
    // The notes for first stores stay in place; such a store then merely sets a bit that is
    // already set.
    for (uint32_t i = 0; i < k_psx_page_bitmap_words; ++i) s_written[i] |= all[i];
}
