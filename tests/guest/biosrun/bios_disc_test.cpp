// The compiled OpenBIOS boots discs through the real CD-ROM drive: from the reset vector through the
// shell to SYSTEM.CNF, the program it names loaded from the ISO 9660 tree and run; discs it cannot boot
// leave their reason in the console and the BIOS keeps trying. The loader's waits take the drive's
// interrupt, unless the exception vector is no longer the kernel's.
#include "tests/guest/biosrun/bios_machine.h"

#include <gtest/gtest.h>

#include <string>

#include "bios/openbios_exports.h"
#include "disc/cdrom.h"

namespace {

struct DiscCase {
    const char *name;
    const char *disc;     // null: the drive is empty
    bool program_runs;
    const char *console;  // a line the BIOS or the program left
    bool own_vector;      // the vector at 0x80 leads elsewhere (to the halt loop) when the boot begins
};
const DiscCase k_cases[] = {
    {"program named by SYSTEM.CNF", BIOS_DISC_GOOD, true, "xyzabcdefghijklmnopqrst\nbios_tty done\n", false},
    {"SYSTEM.CNF names a missing file", BIOS_DISC_MISSING, false,
     "boot: no usable executable cdrom:\\NOWHERE.EXE;1\n", false},
    {"no disc", nullptr, false, "boot: no disc\n", false},
    {"a vector not the kernel's: the loader polls", BIOS_DISC_GOOD, true, "bios_tty done\n", true},
};

// lui k0 / addiu k0 / jr k0 / nop to the halt loop: an interrupt taken through it never comes back.
void install_foreign_vector(CPUState *ctx)
{
    const uint32_t to = OPENBIOS_HALT_LOOP;
    const uint32_t words[4] = {0x3C1A0000u | ((to + 0x8000u) >> 16), 0x275A0000u | (to & 0xFFFFu), 0x03400008u, 0};
    for (uint32_t i = 0; i < 4; ++i)
        ctx->write32(0x80000080u + 4 * i, words[i]);
}

} // namespace

TEST(BiosDisc, BootsWhatTheDiscNames)
{
    for (const DiscCase &c : k_cases) {
        SCOPED_TRACE(c.name);
        CPUState ctx{};
        BiosRunOptions o;
        o.exe = GUEST_EXE;
        o.boot_skip = true;
        o.max_vblanks = c.program_runs ? 1200 : 200;
        const char *disc = c.disc;
        o.insert_disc = [disc] {
            cdrom_init(disc);
            ASSERT_EQ(cdrom_has_disc(), disc != nullptr);
        };
        if (c.own_vector)
            o.after_boot = install_foreign_vector;
        const BiosRunResult r = bios_run(&ctx, o);
        EXPECT_FALSE(r.side_loaded);
        EXPECT_NE(r.boot_disc_cycle, 0u);
        EXPECT_EQ(r.entered, c.program_runs);
        EXPECT_EQ(r.returned, c.program_runs) << r.vblanks << " vblanks\nconsole:\n" << r.console;
        EXPECT_EQ(r.stopped_at_limit, !c.program_runs);
        EXPECT_EQ(r.exception_entries != 0, !c.own_vector) << r.exception_entries << " exception entries";
        if (c.program_runs) {
            EXPECT_EQ(r.result_block[1], 1u) << bios_describe_block(r.result_block) << "\nconsole:\n" << r.console;
            EXPECT_NE(r.console.find("boot executable returned\n"), std::string::npos) << r.console;
        }
        EXPECT_NE(r.console.find(c.console), std::string::npos) << "console:\n" << r.console;
    }
    cdrom_init(nullptr);
}
