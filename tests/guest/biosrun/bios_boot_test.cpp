// The compiled OpenBIOS from the reset vector: kernel set-up, the shell (or its skip), the disc boot
// with a side-loaded program, interrupts through the decoded vector; the built-in registry rows; the
// call-hook plan on our image; and the kernel bless turning a patched kernel word into a miss.
#include "tests/guest/biosrun/bios_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "bios/openbios_exports.h"
#include "core/bios_hle.h"
#include "core/bios_hle_plan.h"
#include "core/memory.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "tests/core/fakes/neighbours.h"

extern const psx_bios_backend OpenBIOS_psx_bios_backend;

namespace {

constexpr uint32_t k_return = 0x80000F00u; // a call-mode return address nothing serves

bool gp1_written(uint32_t word)
{
    return std::find(g_fake.gp1_words.begin(), g_fake.gp1_words.end(), word) != g_fake.gp1_words.end();
}

void expect_program_passed(const BiosRunResult &r)
{
    EXPECT_TRUE(r.side_loaded);
    EXPECT_TRUE(r.returned) << r.vblanks << " vblanks\nconsole:\n" << r.console;
    EXPECT_EQ(r.result_block[1], 1u) << bios_describe_block(r.result_block);
}

// Runs a kernel routine as a guest call from the host and returns v0.
uint32_t call_kernel(CPUState *ctx, uint32_t address, uint32_t a0)
{
    ctx->gpr[4] = a0;
    ctx->gpr[31] = k_return;
    ctx->gpr[29] -= 64;
    psx_dispatch_call(ctx, address, k_return);
    ctx->gpr[29] += 64;
    return ctx->gpr[2];
}

} // namespace

TEST(BiosBoot, FromResetThroughTheShellToTheProgram)
{
    CPUState ctx{};
    BiosRunOptions o;
    o.exe = GUEST_EXE;
    const BiosRunResult r = bios_run(&ctx, o);
    expect_program_passed(r);
    // The shell set up an NTSC 320x240 display, drew its logo and waited 90 vblanks.
    EXPECT_NE(r.shell_entry_cycle, 0u);
    EXPECT_GT(r.shell_frame_cycle, r.shell_entry_cycle);
    EXPECT_TRUE(gp1_written(0x08000001u));
    EXPECT_TRUE(gp1_written(0x06000000u | (0xC60u << 12) | 0x260u));
    EXPECT_GE(r.shell_gp0_words, 20u);
    EXPECT_GE(r.boot_disc_vblank, 90u);
    // The program's root counters interrupt through the vector at 0x80000080 into the kernel.
    EXPECT_GT(r.exception_entries, 0u);
    EXPECT_EQ(std::memcmp(&g_psx_ram[0x80], "\x00\x00\x1a\x3c", 4), 0) << "lui k0, 0 at the vector";
}

TEST(BiosBoot, BootSkipReturnsFromTheShellCallOnce)
{
    CPUState ctx{};
    BiosRunOptions o;
    o.exe = GUEST_EXE;
    o.boot_skip = true;
    uint32_t second_call_v0 = 0xFFFFFFFFu;
    size_t second_call_gp0 = 0;
    o.after_boot = [&](CPUState *c) {
        // The shell once more, before the game starts: this time it runs.
        const size_t before = g_fake.gp0_words.size();
        second_call_v0 = call_kernel(c, OPENBIOS_SHELL_ENTRY, 0);
        second_call_gp0 = g_fake.gp0_words.size() - before;
    };
    const BiosRunResult r = bios_run(&ctx, o);
    expect_program_passed(r);
    EXPECT_NE(r.shell_entry_cycle, 0u) << "the BIOS called its shell";
    EXPECT_EQ(r.shell_gp0_words, 0u) << "and the call returned at once";
    EXPECT_LT(r.boot_disc_vblank, 90u);
    EXPECT_EQ(second_call_v0, 0u);
    EXPECT_GE(second_call_gp0, 20u);
    uint32_t skipped = 0;
    for (uint64_t s = 0; s < psx_hle_ring_seq(); ++s)
        if (const PsxHleRingEntry *e = psx_hle_ring_entry(s))
            skipped += e->handled == 2 && e->vector == OPENBIOS_SHELL_ENTRY_PHYS;
    EXPECT_EQ(skipped, 1u);
}

TEST(BiosBoot, PatchedKernelWordMissesItsRow)
{
    CPUState ctx{};
    BiosRunOptions o;
    uint32_t plain = 0, patched = 0, native_runs = 0, interpreted = 0;
    int blessed_before = -1, blessed_after = -1;
    o.after_boot = [&](CPUState *c) {
        const uint32_t strlen_entry = c->read32(0x200 + 4 * 0x1B);
        const char text[] = "hello";
        std::memcpy(&g_psx_ram[0x1F0000], text, sizeof text);
        blessed_before = psx_kernel_bless_dispatchable(strlen_entry);
        const uint64_t hits = g_dispatch_static_hits;
        plain = call_kernel(c, strlen_entry, 0x801F0000u);
        native_runs = uint32_t(g_dispatch_static_hits - hits);
        // strlen's counting step, addiu v0, v0, 1, now counts by two.
        uint32_t site = 0;
        for (uint32_t a = strlen_entry; a < strlen_entry + 0x40 && !site; a += 4)
            if (c->read32(a) == 0x24420001u)
                site = a;
        ASSERT_NE(site, 0u);
        c->write32(site, 0x24420002u);
        blessed_after = psx_kernel_bless_dispatchable(strlen_entry);
        const uint64_t before = g_dirty_ram_insns_run;
        patched = call_kernel(c, strlen_entry, 0x801F0000u);
        interpreted = uint32_t(g_dirty_ram_insns_run - before);
    };
    o.max_vblanks = 20;
    o.boot_skip = true;
    bios_run(&ctx, o);
    EXPECT_EQ(blessed_before, 1);
    EXPECT_EQ(plain, 5u);
    EXPECT_GT(native_runs, 0u);
    EXPECT_EQ(blessed_after, 0);
    EXPECT_EQ(patched, 6u) << "the patched RAM code ran (every other byte of \"hello\"), not the compiled row";
    EXPECT_GT(interpreted, 0u);
}

TEST(BiosBoot, BuiltInRegistryRows)
{
    ASSERT_EQ(psx_bios_builtin_registry_count, 2u);
    const psx_bios_backend *open = psx_bios_builtin_registry[0];
    const psx_bios_backend *retail = psx_bios_builtin_registry[1];
    ASSERT_EQ(open, &OpenBIOS_psx_bios_backend);
    const struct psx_bios_image &i = *open->image;
    EXPECT_STREQ(i.image_id, "OPENBIOS");
    EXPECT_EQ(i.bundled, 1u);
    EXPECT_EQ(i.size, OPENBIOS_IMAGE_SIZE);
    EXPECT_EQ(i.crc32, OPENBIOS_IMAGE_CRC32);
    EXPECT_EQ(i.image_wordsum, OPENBIOS_IMAGE_WORDSUM);
    EXPECT_STREQ(i.sha256, OPENBIOS_IMAGE_SHA256);
    EXPECT_EQ(i.kbless_ram_lo, OPENBIOS_KBLESS_RAM_LO);
    EXPECT_EQ(i.kbless_ram_hi, OPENBIOS_KBLESS_RAM_HI);
    EXPECT_EQ(i.kbless_rom_off, OPENBIOS_KBLESS_ROM_OFF);
    EXPECT_EQ(i.shell_entry_phys, OPENBIOS_SHELL_ENTRY_PHYS);
    EXPECT_EQ(i.deliver_event_ret, 0u);
    EXPECT_NE(open->dispatch, nullptr);
    EXPECT_NE(open->dispatch_call, nullptr);
    EXPECT_EQ(open->kernel_patch_range_count, 0u);
    // One kernel body row per RAM-kernel dispatch entry, sorted, each inside the window.
    ASSERT_GT(open->kernel_body_count, 100u);
    for (uint32_t n = 0; n < open->kernel_body_count; ++n) {
        const uint32_t *row = open->kernel_bodies[n];
        EXPECT_TRUE(row[1] <= row[0] && row[0] < row[2] && row[2] <= i.kbless_ram_hi) << n;
        if (n) {
            EXPECT_LT(open->kernel_bodies[n - 1][0], row[0]);
        }
    }
    // The retail slot describes its image but has no compiled code.
    EXPECT_STREQ(retail->image->image_id, "SCPH-1001");
    EXPECT_EQ(retail->image->bundled, 0u);
    EXPECT_EQ(retail->image->crc32, 0x37157331u);
    EXPECT_EQ(retail->dispatch, nullptr);
    EXPECT_EQ(retail->dispatch_call, nullptr);
    EXPECT_EQ(psx_bios_bundled(), open);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
}

TEST(BiosBoot, CallHookPlanOnOurImage)
{
    // Our image has a shell entry but no DeliverEvent return point.
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    const bool deliver = psx_bios_image.deliver_event_ret != 0, shell = psx_bios_image.shell_entry_phys != 0;
    const PsxBiosHlePlan plan = psx_bios_hle_plan(1, 0, 0, deliver, shell, 1);
    EXPECT_EQ(plan.kernel_calls, 0);
    EXPECT_EQ(plan.kernel_calls_unavailable, 1);
    EXPECT_EQ(plan.boot_skip, 1);
    psx_bios_hle_configure(plan.kernel_calls, plan.boot_skip);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    // Asking for the tier anyway changes nothing on this image.
    psx_bios_hle_configure(1, 0);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    char text[512] = {};
    FILE *out = fmemopen(text, sizeof text - 1, "w");
    psx_bios_hle_plan_log(plan, psx_bios_image.image_id, out);
    std::fclose(out);
    EXPECT_NE(std::string(text).find("korvalith: bios_hle kernel-call tier unavailable on OPENBIOS (no DeliverEvent "
                                     "anchor); kernel calls stay LLE\n"),
              std::string::npos)
        << text;
}
