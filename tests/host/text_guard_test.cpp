// Arming the game-text guard: the boot name from SYSTEM.CNF, and the local executable taken only when it
// holds more than its header.
#include "host/text_guard.h"

#include "core/memory.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <cstring>

// Checks the boot-name parser against a table of texts, then arms the guard from files of known
// size and reads the outcome from its standard output and the dirty-RAM registration.
TEST(TextGuard, BootNameFromSystemCnf)
{
    struct Case {
        const char *text;
        const char *name;
    };
    // Only the last path component is kept, without its ";1", and case and slash direction do not
    // matter. No BOOT line, or nothing after the device, gives an empty name.
    const Case k_cases[] = {
        {"BOOT = cdrom:\\NAME;1\r\nTCB = 4\r\n", "NAME"},
        {"BOOT = cdrom:\\DIR\\NAME;1\n", "NAME"},
        {"boot=CDROM:/SLUS_000.00;1", "SLUS_000.00"},
        {"BOOT = cdrom:\\\\\\GAME.EXE", "GAME.EXE"},
        {"TCB = 4\n", ""},
        {"BOOT = cdrom:", ""},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(c.name, text_guard_boot_name_from_system_cnf(c.text, std::strlen(c.text))) << c.text;
}

TEST(TextGuard, LocalExecutableNeedsMoreThanItsHeader)
{
    TempDir dir;
    write_file(dir.file("header-only.exe"), std::string(2048, 'h'));
    testing::internal::CaptureStdout();
    arm_text_image_guard(dir.file("header-only.exe").c_str(), 0x80010000u, "");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("text image guard NOT armed")) << out;

    std::string exe(2048, 'h');
    // Sixteen bytes after the 2048-byte header make the guarded range end at 0x80010000 + 16 =
    // 0x80010010.
    exe += std::string(16, 't');
    write_file(dir.file("game.exe"), exe);
    testing::internal::CaptureStdout();
    arm_text_image_guard(dir.file("game.exe").c_str(), 0x80010000u, "");
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("text image guard armed (0x80010000..0x80010010, local EXE)")) << out;
    EXPECT_TRUE(dirty_ram_text_image_registered());
}
