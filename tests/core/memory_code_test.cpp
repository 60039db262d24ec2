// Code tracking over RAM: kernel bless verdicts, the dirty test, the game-text guard, overlay watch, the
// written pages.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/dma.h"
#include "core/memory.h"
#include "core/memory_transfer.h"
#include "core/memory_written.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

uint8_t rom_byte(uint32_t offset) { return (uint8_t)(offset * 7 + 3); }

// A kernel window 0x500..0x1500 copied from ROM offset 0x10000, with four entries over three bodies.
const uint32_t k_bodies[][3] = {
    {0x500, 0x500, 0x600},
    {0x540, 0x500, 0x600},  // shares the first body
    {0x700, 0x700, 0x800},
    {0x900, 0x900, 0xA00},  // holds the patch range
};
const uint32_t k_patches[][2] = {{0x920, 0x930}};
struct psx_bios_image s_image = {0x500, 0x1500, 0x10000, 0x30000, 0, 0x80000, 0x1, 0, "0", "KERNEL", 1};
psx_bios_backend s_backend = {&s_image, nullptr, nullptr, k_bodies, 4, k_patches, 1};

class KernelBlessTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        s_image.kbless_ram_hi = 0x1500;
        s_image.kbless_rom_off = 0x10000;
        s_backend.kernel_body_count = 4;
        psx_bios_activate(&s_backend);
        for (uint32_t a = 0x500; a < 0x1500; ++a) g_psx_ram[a] = rom_byte(0x10000 + a - 0x500);
    }
    PsxKernelBlessStats stats() {
        PsxKernelBlessStats s;
        psx_kernel_bless_stats(&s);
        return s;
    }
};

TEST_F(KernelBlessTest, EntriesInsideTheWindowAreBlessedOnce) {
    struct Case {
        uint32_t address;
        int dispatchable;
    };
    const Case k_cases[] = {{0x500, 1}, {0x540, 1}, {0x700, 1}, {0x900, 1}, {0x504, 0}, {0x4FC, 0}, {0x1500, 0}};
    for (const Case &c : k_cases) EXPECT_EQ(psx_kernel_bless_dispatchable(c.address), c.dispatchable) << std::hex << c.address;
    EXPECT_EQ(stats().verifies, 4u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    EXPECT_EQ(stats().verifies, 4u) << "verdicts are reused";
    EXPECT_EQ(stats().blessed, 4u);
    EXPECT_EQ(stats().rows, 4u);
}

// Entries answered once are answered again from the table of the backend now active.
TEST_F(KernelBlessTest, ABackendSwitchAnswersFromTheNewTable) {
    static const uint32_t k_moved[][3] = {{0x600, 0x600, 0x680}, {0x700, 0x700, 0x800}};
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x900), 1);
    s_backend.kernel_body_count = 2;  // the same table, shorter
    psx_bios_activate(&s_backend);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    psx_bios_backend moved = s_backend;
    moved.kernel_bodies = k_moved;
    psx_bios_activate(&moved);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 1);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    psx_bios_activate(&s_backend);
}

TEST_F(KernelBlessTest, StoreIntoASharedBodyClearsBothVerdicts) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    uint64_t invalidations = stats().invalidations;
    psx_write_byte(0x80000580, rom_byte(0x10080));  // same byte: the verdicts still drop
    EXPECT_EQ(stats().invalidations, invalidations + 2);
    EXPECT_EQ(stats().blessed, 1u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1) << "equal again: blessed on the next query";
    psx_write_byte(0x80000580, 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    EXPECT_EQ(stats().mismatched, 2u);
}

TEST_F(KernelBlessTest, PatchRangesAreSkipped) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x900), 1);
    psx_write_word(0x80000920, 0x12345678);  // the running system patches its kernel here
    EXPECT_EQ(stats().blessed, 0u) << "the store dropped the verdict";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x900), 1);
    EXPECT_GE(stats().patch_skips, 1u);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x930), 1);
    EXPECT_EQ(psx_kernel_patch_range_ends_at(0x920), 0);
}

TEST_F(KernelBlessTest, WithoutPatchRangesAPatchedBodyStaysRefused) {
    EXPECT_IN_CHILD(([] {
        setenv("PSX_KERNEL_PATCH_RANGES", "0", 1);
        psx_write_word(0x80000920, 0x12345678);
        bool ok = psx_kernel_bless_dispatchable(0x900) == 0 && psx_kernel_bless_dispatchable(0x900) == 0;
        return ok && psx_kernel_patch_range_ends_at(0x930) == 0;
    }()));
}

TEST_F(KernelBlessTest, SwitchedOffNothingIsBlessed) {
    EXPECT_IN_CHILD(([] {
        setenv("PSX_KERNEL_BLESS", "0", 1);
        return psx_kernel_bless_dispatchable(0x500) == 0;
    }()));
}

TEST_F(KernelBlessTest, ImpossibleWindowsAndOversizedTables) {
    s_image.kbless_ram_hi = 0x500;  // empty window
    psx_bios_activate(&s_backend);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);

    s_image.kbless_ram_hi = 0x1500;
    s_backend.kernel_body_count = 4097;  // more rows than verdicts: bless off
    psx_bios_activate(&s_backend);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);

    s_backend.kernel_body_count = 4;
    s_image.kbless_rom_off = 0x7F800;
    psx_bios_activate(&s_backend);
    psx_kernel_bless_reset_for_boot();
    EXPECT_EXITS_WITH(psx_kernel_bless_dispatchable(0x500), 1,
                      "FATAL: psx_bios_image kbless window \\[0x7F800,\\+0x1000\\) exceeds the 524288-byte ROM");
}

TEST_F(KernelBlessTest, RangeNotesDropEveryVerdictThatOverlapsTheWindow) {
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    psx_kernel_bless_note_range(0x2000, 0);  // length 0 is ignored
    psx_kernel_bless_note_range(0x8000, 0x100);  // outside the window
    EXPECT_EQ(stats().blessed, 1u);
    psx_kernel_bless_note_range(0x1400, 0x1000);
    EXPECT_EQ(stats().blessed, 0u);
    ASSERT_EQ(psx_kernel_bless_dispatchable(0x700), 1);
    dirty_ram_mark_executable_range(0x0, 0x600);
    EXPECT_EQ(stats().blessed, 0u);
}

TEST(KernelPatchCompare, WalksTheRanges) {
    std::vector<uint8_t> ram(0x100), rom(0x100);
    for (int i = 0; i < 0x100; ++i) ram[i] = rom[i] = (uint8_t)i;
    const uint32_t ranges[][2] = {{0x10, 0x20}, {0x40, 0x48}, {0x90, 0xA0}};
    struct Case {
        uint32_t changed;  // byte of RAM made different (0xFFFF: none)
        uint32_t start, end;
        int differs;
        uint64_t skips;
    };
    const Case k_cases[] = {
        {0xFFFF, 0x00, 0x80, 0, 2}, {0x18, 0x00, 0x80, 0, 2}, {0x30, 0x00, 0x80, 1, 1},
        {0x85, 0x00, 0x80, 0, 2},   {0x48, 0x44, 0x50, 1, 1}, {0x44, 0x44, 0x50, 0, 1},
        {0xFFFF, 0x50, 0x60, 0, 0},
    };
    for (const Case &c : k_cases) {
        std::vector<uint8_t> live = ram;
        if (c.changed != 0xFFFF) live[c.changed] ^= 0xFF;
        uint64_t skips = 0;
        EXPECT_EQ(psx_kernel_patch_cmp(ranges, 3, live.data(), rom.data(), 0, 0, c.start, c.end, &skips), c.differs)
            << std::hex << c.changed << " [" << c.start << "," << c.end << ")";
        if (!c.differs) {
            EXPECT_EQ(skips, c.skips);
        }
    }
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 3, 0x48), 1);
    EXPECT_EQ(psx_kernel_patch_ends_at(ranges, 3, 0x40), 0);
}

class DirtyRamTest : public CoreTest {};

TEST_F(DirtyRamTest, DirtyTestByRegion) {
    g_text_image_lo = 0x20000;
    g_overlay_region_floor = 0x90000;
    struct Case {
        uint32_t address;
        int dirty;
    };
    const Case k_cases[] = {{0x00008000, 0}, {0x80010000, 1}, {0x8001FFFC, 1}, {0x80020000, 0},
                            {0x8008FFFC, 0}, {0x80090000, 1}, {0x801FFFFC, 1}, {0x00800000, 0}};
    for (const Case &c : k_cases) EXPECT_EQ(dirty_ram_is_dirty(c.address), c.dirty) << std::hex << c.address;
    uint32_t gen = g_dirty_ram_code_gen;
    psx_write_word(0x80008000, 1);  // a store into the kernel area marks its page
    EXPECT_EQ(dirty_ram_is_dirty(0x8000), 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    psx_write_word(0x80008004, 1);
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1) << "only a new dirty bit advances the generation";
    psx_write_word(0x80030000, 1);
    EXPECT_EQ(dirty_ram_is_dirty(0x30000), 0) << "stores above the kernel area mark nothing";
}

TEST_F(DirtyRamTest, ForcedInterpreterAndShellWindow) {
    EXPECT_IN_CHILD(([] {
        setenv("PSX_FORCE_INTERP", "1", 1);
        return dirty_ram_is_dirty(0x40000) == 1 && dirty_ram_is_dirty(0x8000) == 0 && dirty_ram_text_native_ok(0x40000) == 0;
    }()));
    EXPECT_IN_CHILD(([] {
        setenv("PSX_SHELLWIN_INTERP", "yes", 1);
        return dirty_ram_is_dirty(0x30000) == 1 && dirty_ram_is_dirty(0x5AFFF) == 1 && dirty_ram_is_dirty(0x5B000) == 0;
    }()));
}

TEST_F(DirtyRamTest, MarkedRangesClipToRamAndTheBaselineClearsTheText) {
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
    uint32_t gen = g_dirty_ram_code_gen;
    dirty_ram_mark_executable_range(0x30FF0, 0x20);  // two pages
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 1);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0x30 >> 5), (1u << (0x30 & 31)) | (1u << (0x31 & 31)));
    dirty_ram_mark_executable_range(0x1FF000, 0xFFFFFFFF);  // wraps: clipped to the last page
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u);
    dirty_ram_mark_executable_range(0x200000, 4);  // outside RAM: ignored
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 2);
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(dirty_ram_get_bitmap_word(1), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0x80000000u) << "above the floor stays";
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 3) << "clearing dirty pages advances the generation";
    dirty_ram_clear_image_baseline();
    EXPECT_EQ(g_dirty_ram_code_gen, gen + 3) << "a clear that changes nothing keeps it";
}

TEST_F(DirtyRamTest, BitmapWordCountFollowsTheRamSize) {
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 16u);
    std::vector<uint32_t> words(64, 0xFFFFFFFF);
    dirty_ram_set_bitmap_words(words.data(), 64);
    EXPECT_EQ(dirty_ram_get_bitmap_word(15), 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_get_bitmap_word(16), 0u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(64), 0u);
    psx_mod_set_main_ram_8mb(1);
    memory_init(test_bios_path().c_str());
    EXPECT_EQ(dirty_ram_get_bitmap_word_count(), 64u);
    EXPECT_EQ(dirty_ram_get_bitmap_word(0), 0u) << "boot reset";
    psx_ram_reset_size_request();
}

TEST_F(DirtyRamTest, StoresIntoExecutedPagesClearTheInterpreterMarks) {
    g_dirty_ram_exec_page_bitmap[1] = 1u << 2;  // page 34
    g_dirty_ram_exec_pc_bitmap[34][5] = 0xFF;
    g_dirty_ram_dispatch_seg_bitmap[2][34][0] = 0xFF;
    g_dirty_ram_exec_pc_bitmap[35][5] = 0xFF;
    psx_write_byte(0x80022010, 1);
    EXPECT_EQ(g_dirty_ram_exec_page_bitmap[1], 0u);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[34][5], 0);
    EXPECT_EQ(g_dirty_ram_dispatch_seg_bitmap[2][34][0], 0);
    EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[35][5], 0xFF) << "other pages keep theirs";
}

// The inline store path's one map stands for both page maps through every change either takes.
TEST_F(DirtyRamTest, TheStoreMapFollowsBothPageMaps) {
    static uint8_t text[0x2000];
    struct Step {
        const char *what;
        void (*change)();
    };
    const Step k_steps[] = {
        {"boot", [] { dirty_ram_reset_for_boot(); }},
        {"executed", [] { dirty_ram_note_executed_page(0x22010); }},
        {"stored into once executed", [] { psx_write_byte(0x80022010, 1); }},
        {"text registered", [] { dirty_ram_register_text_image(0x30000, text, sizeof text); }},
        {"executed in the text", [] { dirty_ram_note_executed_page(0x31000); }},
        {"stored into the text", [] { psx_write_word(0x80031000, 1); }},
        {"watched", [] { overlay_watch_set_range(0x40000, 0x3000); }},
        {"executed where watched", [] { dirty_ram_note_executed_page(0x41ffc); }},
        {"watch cleared", [] { overlay_watch_clear_range(0x40000, 0x3000); }},
        {"executed elsewhere", [] { dirty_ram_note_executed_page(0x1ff000); }},
        {"boot again", [] { dirty_ram_reset_for_boot(); }},
    };
    const auto marked = [](uint32_t page) {
        return ((g_ram_store_note_pages[page >> 5] | g_dirty_ram_exec_page_bitmap[page >> 5]) >> (page & 31)) & 1u;
    };
    // The look-up by the address's page: clear only where the page is clear as masked by 2 MiB and by
    // 8 MiB, in each of the window's segments; set past the window.
    const auto clear = [](uint32_t page) {
        return g_ram_store_noted_page[page] == 0 && g_ram_store_noted_page[page & 0x1FF] == 0 && (page & 0x1FF) != 0x79;
    };
    int noted = 0;
    for (const Step &s : k_steps) {
        s.change();
        for (uint32_t page = 0; page < k_psx_page_bitmap_words * 32; ++page) {
            EXPECT_EQ(g_ram_store_noted_page[page], marked(page)) << s.what << ", page " << page;
            noted += g_ram_store_noted_page[page];
            for (const uint32_t segment : {0x00000u, 0x20000u, 0x80000u, 0xA0000u})
                EXPECT_EQ(g_psx_store_pages[segment | page] == 0, clear(page)) << s.what << ", page " << (segment | page);
        }
        for (const uint32_t past : {0x00800u, 0x40031u, 0x1F800u, 0x80800u, 0x9F000u, 0xBFC00u, 0xC0000u, 0xFFFFEu})
            EXPECT_NE(g_psx_store_pages[past], 0) << s.what << ", page " << past;
    }
    // The kernel area's 16 pages in every step; then the executed page (1), none, the text's two pages
    // three times, with the three watched ones twice, the text and the page executed while watched, that
    // and the last executed page, and the text kept over the boot.
    EXPECT_EQ(noted, 16 * 11 + 1 + 0 + 2 * 3 + 5 * 2 + 3 + 4 + 2);
}

class TextGuardTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        g_text_image_lo = 0x10000;
        g_overlay_region_floor = 0x98000;
        reference.resize(0x3000);
        for (size_t i = 0; i < reference.size(); ++i) reference[i] = (uint8_t)(i * 13 + 1);
        memcpy(g_psx_ram + 0x10000, reference.data(), reference.size());
        dirty_ram_register_text_image(0x10000, reference.data(), (uint32_t)reference.size());
    }
    // The core keeps the pointer after the test ends (later tests of the process restore RAM through it).
    static inline std::vector<uint8_t> reference;
};

TEST_F(TextGuardTest, SingleAddressCheck) {
    EXPECT_EQ(dirty_ram_text_image_registered(), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10100), 1);
    const uint32_t gen = g_dirty_ram_text_gen;
    psx_write_byte(0x80010100, reference[0x100]);  // same bytes: no modified bit
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 0u);
    EXPECT_EQ(g_dirty_ram_text_gen, gen);
    psx_write_byte(0x80010100, 0);
    EXPECT_EQ(dirty_ram_text_modified_bitmap_word(0), 1u << 16);
    EXPECT_EQ(g_dirty_ram_text_gen, gen + 1) << "answers that took the page for clean are stale";
    psx_write_byte(0x80010104, 0);
    EXPECT_EQ(g_dirty_ram_text_gen, gen + 1) << "only a newly modified page advances the generation";
    psx_write_byte(0x80010104, reference[0x104]);
    EXPECT_EQ(dirty_ram_text_native_ok(0x10200), 1) << "modified page, but the compared bytes are equal";
    EXPECT_EQ(dirty_ram_text_native_ok(0x10080), 0);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 1u);
    g_psx_ram[0x10100] = reference[0x100];  // equal again, but the page stays refused
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 0);
    EXPECT_EQ(dirty_ram_text_native_blocked(), 2u);
    const uint32_t before_resync = g_dirty_ram_text_gen;
    dirty_ram_text_guard_resync_after_restore();
    EXPECT_EQ(g_dirty_ram_text_gen, before_resync + 1) << "rebuilt marks";
    EXPECT_EQ(dirty_ram_text_native_ok(0x10000), 1);
    EXPECT_EQ(dirty_ram_text_native_ok(0x30000), !dirty_ram_is_dirty(0x30000)) << "outside the reference";
}

TEST_F(TextGuardTest, TextBlessFollowsTranslatedText) {
    uint8_t translated[4] = {0xF0, 0xF1, 0xF2, 0xF3};
    memcpy(g_psx_ram + 0x11000, translated, 4);
    psx_write_byte(0x80011000, 0xF0);  // the store marks the page modified
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 0);
    dirty_ram_text_bless(0x11000, translated, 4);
    EXPECT_EQ(reference[0x1000], 0xF0);
    EXPECT_EQ(dirty_ram_text_native_ok(0x11000), 1);
    EXPECT_EQ(dirty_ram_text_diverged_bitmap_word(0), 0u);
}

TEST_F(TextGuardTest, RangeCheck) {
    PsxTextRange clean[] = {{0x80010000, 0x100}, {0x10800, 0x10}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(clean, 2), 1);
    PsxTextRange beyond[] = {{0x12FF0, 0x20}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(beyond, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(nullptr, 1), 0);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(clean, 0), 0);
    psx_write_byte(0x80010050, 0xEE);
    EXPECT_EQ(dirty_ram_text_native_ok_ranges(clean, 2), 0);
    uint64_t mismatches = 0;
    PsxTextMismatch last;
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    EXPECT_EQ(mismatches, 1u);
    EXPECT_EQ(last.range_start, 0x10000u);
    EXPECT_EQ(last.address, 0x10050u);
    EXPECT_EQ(last.live_byte, 0xEEu);
    EXPECT_EQ(last.reference_byte, reference[0x50]);
    EXPECT_EQ(dirty_ram_text_diverged_pages(), 0u) << "the range check sets no diverged bits";
    PsxTextRange other[] = {{0x11000, 0x100}};
    EXPECT_EQ(dirty_ram_text_native_ok_ranges_from(other, 1, 99), 1);
}

class OverlayWatchTest : public CoreTest {};

TEST_F(OverlayWatchTest, WatchedPagesCountTheirWrites) {
    overlay_watch_set_range(0x40000, 0x2000);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x2000), 0u);
    psx_write_word(0x80040010, 1);
    psx_write_half(0x80041010, 1);
    psx_write_byte(0x80042010, 1);  // not watched
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x3000), 2u);
    EXPECT_EQ(g_fake.overlay_code_writes, 2);
    ASSERT_EQ(g_fake.overlay_active_checks.size(), 2u);
    EXPECT_EQ(g_fake.overlay_active_checks[1], (std::pair<uint32_t, uint32_t>{0x41010, 2}));
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0), 0u);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x200000, 0x1000), 0u);
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x1000), 2u);
    overlay_watch_clear_range(0x40000, 0x1000);
    psx_write_word(0x80040010, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x40000, 0x1000), 2u);

    // A boot keeps the watch (the loader's cache is set up before it) and moves the generations on.
    dirty_ram_reset_for_boot();
    EXPECT_EQ(overlay_watch_pagegen_sum(0x41000, 0x1000), 3u);
    psx_write_word(0x80041010, 1);
    EXPECT_EQ(overlay_watch_pagegen_sum(0x41000, 0x1000), 4u);
    EXPECT_EQ(g_fake.overlay_code_writes, 4);
}

class WrittenPagesTest : public CoreTest {
protected:
    void TearDown() override { memory_written_set_tracking(0); }
    static std::vector<uint32_t> taken() {
        uint32_t bits[k_psx_page_bitmap_words];
        memory_written_take(bits);
        std::vector<uint32_t> pages;
        for (uint32_t page = 0; page < k_psx_page_bitmap_words * 32; ++page)
            if (bits[page >> 5] >> (page & 31) & 1u) pages.push_back(page);
        return pages;
    }
};

// Every way into RAM marks its page at its first store; the next take names exactly those pages, and
// the pages noted for nothing else go back to the plain store path until then.
TEST_F(WrittenPagesTest, EveryStoreMarksItsPageOnceUntilTheNextTake) {
    static uint8_t text[0x1000];
    dirty_ram_register_text_image(0x30000, text, sizeof text);
    overlay_watch_set_range(0x40000, 0x1000);
    memory_written_set_tracking(1);
    EXPECT_EQ(taken().size(), g_psx_ram_size >> 12) << "the first take has every page";
    for (uint32_t page = 0; page < g_psx_ram_size >> 12; ++page) ASSERT_EQ(g_ram_store_noted_page[page], 1) << page;

    struct Write {
        const char *what;
        void (*store)();
        uint32_t page;
        bool stays_noted;  // for the kernel area, the text or the watch
    };
    const Write k_writes[] = {
        {"guest word", [] { psx_write_word(0x80100000, 1); }, 0x100, false},
        {"guest byte, mirrored window", [] { psx_write_byte(0xA0123456, 1); }, 0x123, false},
        {"host half", [] { psx_host_write_half(0x80124002, 1); }, 0x124, false},
        {"DMA word", [] {
             ++g_dma_exec_depth;
             psx_dma_write_ram_word(0x150000, 1);
             --g_dma_exec_depth;
         }, 0x150, false},
        {"DMA run", [] {
             const uint32_t words[4] = {1, 2, 3, 4};
             ++g_dma_exec_depth;
             if (!psx_dma_write_ram_run(0x160FF8, words, 4))
                 for (uint32_t i = 0; i < 4; ++i) psx_dma_write_ram_word(0x160FF8 + 4 * i, words[i]);
             --g_dma_exec_depth;
         }, 0x160, false},
        {"kernel area", [] { psx_write_word(0x80001000, 1); }, 0x1, true},
        {"text", [] { psx_write_word(0x80030010, 1); }, 0x30, true},
        {"watched", [] { psx_write_word(0x80040010, 1); }, 0x40, true},
    };
    std::vector<uint32_t> expected;
    for (const Write &w : k_writes) {
        w.store();
        w.store();
        expected.push_back(w.page);
        EXPECT_EQ(g_ram_store_noted_page[w.page], w.stays_noted ? 1 : 0) << w.what;
    }
    expected.push_back(0x161);  // the run's last two words
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(taken(), expected);
    for (const Write &w : k_writes) EXPECT_EQ(g_ram_store_noted_page[w.page], 1) << w.what << ", noted again";
    EXPECT_TRUE(taken().empty());

    memory_written_mark_all();
    EXPECT_EQ(taken().size(), g_psx_ram_size >> 12);
    memory_written_set_tracking(0);
    EXPECT_EQ(g_ram_store_noted_page[0x100], 0) << "off, only the code tracking notes pages";
    EXPECT_EQ(g_ram_store_noted_page[0x40], 1);
    psx_write_word(0x80100000, 2);
    EXPECT_TRUE(taken().empty());
    dirty_ram_drop_text_image();
    overlay_watch_clear_range(0x40000, 0x1000);
}

}  // namespace
