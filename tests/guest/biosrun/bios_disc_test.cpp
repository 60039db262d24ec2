// The compiled OpenBIOS boots discs through the real CD-ROM drive: from the reset vector through the
// shell to SYSTEM.CNF, the program it names loaded from the ISO 9660 tree and run; discs it cannot boot
// leave their reason in the console and the BIOS keeps trying.
#include "tests/guest/biosrun/bios_machine.h"

#include <gtest/gtest.h>

#include <string>

#include "disc/cdrom.h"

namespace {

struct DiscCase {
    const char *name;
    const char *disc;     // null: the drive is empty
    bool program_runs;
    const char *console;  // a line the BIOS or the program left
};
const DiscCase k_cases[] = {
    {"program named by SYSTEM.CNF", BIOS_DISC_GOOD, true, "xyzabcdefghijklmnopqrst\nbios_tty done\n"},
    {"SYSTEM.CNF names a missing file", BIOS_DISC_MISSING, false,
     "boot: no usable executable cdrom:\\NOWHERE.EXE;1\n"},
    {"no disc", nullptr, false, "boot: no disc\n"},
};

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
        const BiosRunResult r = bios_run(&ctx, o);
        EXPECT_FALSE(r.side_loaded);
        EXPECT_NE(r.boot_disc_cycle, 0u);
        EXPECT_EQ(r.entered, c.program_runs);
        EXPECT_EQ(r.returned, c.program_runs) << r.vblanks << " vblanks\nconsole:\n" << r.console;
        EXPECT_EQ(r.stopped_at_limit, !c.program_runs);
        if (c.program_runs) {
            EXPECT_EQ(r.result_block[1], 1u) << bios_describe_block(r.result_block) << "\nconsole:\n" << r.console;
            EXPECT_NE(r.console.find("boot executable returned\n"), std::string::npos) << r.console;
        }
        EXPECT_NE(r.console.find(c.console), std::string::npos) << "console:\n" << r.console;
    }
    cdrom_init(nullptr);
}
