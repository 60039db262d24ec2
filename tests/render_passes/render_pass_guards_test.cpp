// Render-pass guards: which stores reach RAM, scratchpad and devices, which are dropped and counted by
// class, and the VRAM policy and journal that keep writes outside the pass rectangle undoable.
#include <gtest/gtest.h>

#include <vector>

#include "render_passes/render_pass.h"

namespace {

// Feeds stores and rectangles to the guard functions and checks both the verdict and what was
// really written. The store tests build a Machine, pass pointers into it through context(), and
// then look at its memory and at the shared device log, which must be emptied before each case
// that counts its entries. The VRAM tests keep the order a renderer needs: ask the policy, save
// the rectangle it returns, write the pixels, roll back at the end.
struct MmioWrite {
    uint32_t address, value, width;
};
std::vector<MmioWrite> s_writes;
void record_write(uint32_t address, uint32_t value, uint32_t width) { s_writes.push_back({address, value, width}); }

constexpr uint32_t k_ram = 2u << 20;

struct Machine {
    std::vector<uint8_t> ram = std::vector<uint8_t>(k_ram);
    uint8_t scratch[1024] = {};
    // Holds raw pointers into this Machine, so the Machine must outlive the context. The 0 is the
    // isolated flag.
    RenderPassStoreContext context() { return {ram.data(), k_ram, scratch, 1024, 0, record_write}; }
};

TEST(RenderPassGuards, StoreClasses) {
    struct Case {
        uint32_t address, value, width;
        int32_t want;
        bool reaches_device;
    };
    // The verdict depends on address, value and width together: at 0x1F801814 the word 0x04000002
    // passes, but the same value as a half-word is dropped. 0xC0000000 masked to 29 bits would be
    // address 0, the start of RAM, so it has to be recognised before masking.
    const Case k_cases[] = {
        {0x1F801810u, 0xE1000000u, 2, k_render_pass_drop_gpu, false},  // GP0 half-word
        {0x1F801810u, 0xE1000000u, 4, -1, true},                       // GP0 word
        {0x1F801814u, 0x01000000u, 4, k_render_pass_drop_gpu, false},  // GP1 reset command buffer
        {0x1F801814u, 0x04000002u, 4, -1, true},                       // GP1 DMA direction
        {0x1F801814u, 0x10000007u, 4, -1, true},                       // GP1 info request
        {0x1F801814u, 0x04000002u, 2, k_render_pass_drop_gpu, false},
        {0x1F801100u, 0, 4, k_render_pass_drop_timers, false},
        {0x1F801080u, 0, 4, k_render_pass_drop_dma, false},  // MDEC-in channel
        {0x1F8010A0u, 0, 4, -1, true},                       // GPU channel
        {0x1F8010F4u, 0, 4, -1, true},                       // DMA interrupt
        {0x1F8010F8u, 0, 4, k_render_pass_drop_dma, false},
        {0x1F801070u, 0, 2, -1, true},  // interrupt status
        {0x1F801C00u, 0, 2, k_render_pass_drop_spu, false},
        {0x1F801800u, 0, 1, k_render_pass_drop_cdrom, false},
        {0x1F801040u, 0, 1, k_render_pass_drop_other, false},  // serial port
        {0xBF801810u, 0, 4, -1, true},                          // KSEG1 GP0
        {0xC0000000u, 0, 4, k_render_pass_drop_other, false},  // cache control
        {0x1F000000u, 0, 4, k_render_pass_drop_other, false},  // expansion region
        {0x1F804000u, 0, 4, k_render_pass_drop_other, false},
    };
    for (const Case &c : k_cases) {
        Machine m;
        s_writes.clear();
        const RenderPassStoreContext context = m.context();
        EXPECT_EQ(render_pass_store_to(&context, c.address, c.value, c.width), c.want) << std::hex << c.address;
        // The classifier must agree with the real store. It runs before the log is counted, so a
        // device write made by classification alone would show as an extra entry.
        EXPECT_EQ(render_pass_mmio_class(c.address, c.value, c.width), c.want) << std::hex << c.address;
        ASSERT_EQ(s_writes.size(), c.reaches_device ? 1u : 0u) << std::hex << c.address;
        if (c.reaches_device) {
            EXPECT_EQ(s_writes[0].address, c.address & 0x1FFFFFFFu);
            EXPECT_EQ(s_writes[0].value, c.value);
            EXPECT_EQ(s_writes[0].width, c.width);
        }
    }
}

TEST(RenderPassGuards, RamAndScratchpadStores) {
    Machine m;
    RenderPassStoreContext context = m.context();
    // KSEG0, 2 MiB + 4 above the start of RAM: the mirror at offset 4.
    EXPECT_EQ(render_pass_store_to(&context, 0x80000000u + k_ram + 4, 0x11223344u, 4), -1);
    // 0x80200004 without its segment bits is 0x200004, and wrapping at 2 MiB leaves 4. Bytes are
    // little-endian, so 0x44 comes first.
    EXPECT_EQ(m.ram[4], 0x44);
    EXPECT_EQ(m.ram[7], 0x11);
    EXPECT_EQ(render_pass_store_to(&context, 0xA0001000u, 0xBEEFu, 2), -1);
    EXPECT_EQ(m.ram[0x1000], 0xEF);
    EXPECT_EQ(m.ram[0x1001], 0xBE);
    // Offset 1022 has room for two of the four bytes: DD and CC are kept, BB and AA are lost, and
    // the store still counts as accepted.
    EXPECT_EQ(render_pass_store_to(&context, 0x1F8003FEu, 0xAABBCCDDu, 4), -1);  // stops at the end
    EXPECT_EQ(m.scratch[1022], 0xDD);
    EXPECT_EQ(m.scratch[1023], 0xCC);
    EXPECT_EQ(render_pass_store_to(&context, 0x00800000u, 1, 4), k_render_pass_drop_other);  // beyond RAM
    // An isolated-cache store was handled by the memory map.
    context.isolated = 1;
    // -1 means "not dropped" rather than "written": the RAM byte stays 0.
    EXPECT_EQ(render_pass_store_to(&context, 0x00000010u, 0xFFu, 1), -1);
    EXPECT_EQ(m.ram[0x10], 0);
}

struct Rect {
    int32_t x, y, w, h;
    bool operator==(const Rect &) const = default;
};

TEST(RenderPassGuards, VramPolicy) {
    RenderPassJournal journal{};
    journal.count = 1;
    journal.x[0] = 512, journal.y[0] = 0, journal.w[0] = 64, journal.h[0] = 64;
    const Rect pass{0, 0, 320, 240};
    struct Case {
        const char *name;
        Rect in;
        int journal_on;
        int want;
        Rect out;
    };
    // Clipping comes first and is written back to the caller. {-8, 0, 16, 4} loses 8 columns and
    // then lies inside the pass; {1020, 510, 16, 16} keeps 1024 - 1020 = 4 columns and 512 - 510 =
    // 2 rows. At x = 1024 no width is left, so there is nothing to protect.
    const Case k_cases[] = {
        {"empty", {10, 10, 0, 4}, 1, k_render_pass_vram_allow, {10, 10, 0, 4}},
        {"inside the pass", {-8, 0, 16, 4}, 1, k_render_pass_vram_allow, {0, 0, 8, 4}},
        {"clipped to VRAM", {1020, 510, 16, 16}, 1, k_render_pass_vram_journal, {1020, 510, 4, 2}},
        {"outside VRAM", {1024, 0, 16, 16}, 1, k_render_pass_vram_allow, {1024, 0, 0, 16}},
        {"inside a saved rectangle", {520, 8, 8, 8}, 1, k_render_pass_vram_allow, {520, 8, 8, 8}},
        {"outside, journal on", {400, 0, 16, 16}, 1, k_render_pass_vram_journal, {400, 0, 16, 16}},
        {"outside, journal off", {400, 0, 16, 16}, 0, k_render_pass_vram_refuse, {400, 0, 16, 16}},
    };
    for (const Case &c : k_cases) {
        Rect r = c.in;
        EXPECT_EQ(render_pass_vram_policy(&journal, pass.x, pass.y, pass.w, pass.h, 1024, 512, c.journal_on, &r.x,
                                          &r.y, &r.w, &r.h),
                  c.want)
            << c.name;
        EXPECT_EQ(r, c.out) << c.name;
    }
}

TEST(RenderPassGuards, JournalFillsToTheWholeVramThenRefuses) {
    std::vector<uint16_t> vram(1024 * 512);
    for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>(i * 7);
    const std::vector<uint16_t> before = vram;
    RenderPassJournal journal{};
    // The renderer saves the rectangle the policy hands back and then writes its own.
    auto write = [&](Rect target, uint16_t value) {
        Rect r = target;
        const int policy = render_pass_vram_policy(&journal, 0, 0, 320, 240, 1024, 512, 1, &r.x, &r.y, &r.w, &r.h);
        if (policy == k_render_pass_vram_refuse) return policy;
        if (policy == k_render_pass_vram_journal) {
            // Saves r, not target, because the policy widens r to the whole VRAM for the last free
            // slot. Saving after the loop below would record the new pixels.
            EXPECT_GE(render_pass_journal_add(&journal, vram.data(), 1024, r.x, r.y, r.w, r.h), 0);
        }
        for (int y = target.y; y < target.y + target.h; ++y)
            for (int x = target.x; x < target.x + target.w; ++x) vram[y * 1024 + x] = value;
        return policy;
    };
    // The squares at x = 400, 408 and so on up to 896 touch without overlapping, so no earlier
    // entry covers them and each takes a slot, leaving one of 64.
    for (int i = 0; i < 63; ++i) ASSERT_EQ(write({400 + i * 8, 300, 8, 8}, 0x1111), k_render_pass_vram_journal);
    // Overlapping the first save: saved again, the older entry must win at rollback.
    EXPECT_EQ(write({400, 300, 4, 16}, 0x2222), k_render_pass_vram_journal);
    EXPECT_EQ(journal.count, 64);
    // This entry was saved with 0x1111 already in the 63 squares. Rollback must therefore run from
    // newest to oldest, so that the earlier entries put the original pixels back over it.
    EXPECT_EQ(journal.w[63], 1024);
    EXPECT_EQ(journal.h[63], 512);
    Rect beyond{0, 400, 8, 8};
    // Inside the last entry (the whole VRAM), so allowed as is.
    EXPECT_EQ(render_pass_vram_policy(&journal, 0, 0, 320, 240, 1024, 512, 1, &beyond.x, &beyond.y, &beyond.w,
                                      &beyond.h),
              k_render_pass_vram_allow);
    render_pass_journal_rollback(&journal, vram.data(), 1024);
    EXPECT_EQ(journal.count, 0);
    EXPECT_EQ(vram, before);

    // A full journal without a whole-VRAM entry refuses what it does not cover.
    journal.count = 64;
    for (int i = 0; i < 64; ++i) journal.x[i] = 0, journal.y[i] = 300, journal.w[i] = 8, journal.h[i] = 8;
    Rect outside{600, 300, 8, 8};
    EXPECT_EQ(render_pass_vram_policy(&journal, 0, 0, 320, 240, 1024, 512, 1, &outside.x, &outside.y, &outside.w,
                                      &outside.h),
              k_render_pass_vram_refuse);
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), 1024, 0, 0, 4, 4), -1);
    // With room again, the next -1 can only come from the zero width.
    journal.count = 0;
    EXPECT_EQ(render_pass_journal_add(&journal, vram.data(), 1024, 0, 0, 0, 4), -1);
    render_pass_journal_free(&journal);
    // Checks all 64 slots although count is 0: no buffer pointer may survive in a slot that is no
    // longer counted.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(journal.pixels[i], nullptr);
}

}  // namespace
