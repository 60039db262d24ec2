// Start-up services: the projection-scale text, the cycle-scale gate's RAM reader, the writable-folder
// check and opening files without following symbolic links.
#include "host/startup_services.h"

#include "core/memory.h"
#include "input/memcard.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

// Calls the start-up helpers directly and checks inputs they accept as well as ones they refuse.
// Scale parsing and most card refusals run from tables whose rows hold an input and its expected
// result. The RAM reader is checked against bytes planted in the emulator's own memory, and the
// folder, file and card helpers against a temporary directory.
TEST(StartupServices, ProjectionScaleText)
{
    struct Case {
        const char *text;
        bool ok;
        double value;
    };
    // Both ends of the range are covered: 8 is accepted while 8.0001 and 0 are refused. A trailing
    // space is tolerated but a trailing letter is not, and 1e999 is too large for a double.
    const Case k_cases[] = {{"1.5", true, 1.5},  {"1.5 ", true, 1.5}, {"8", true, 8.0},  {"", false, 0},
                            {"abc", false, 0},   {"1.5x", false, 0},  {"0", false, 0},   {"-1", false, 0},
                            {"8.0001", false, 0}, {"inf", false, 0},  {"1e999", false, 0}, {nullptr, false, 0}};
    for (const Case &c : k_cases) {
        // No accepted row expects -1, so such a row passes only if the parser really stored its
        // value.
        double v = -1;
        EXPECT_EQ(c.ok, psx_projection_scale_parse(c.text, &v)) << (c.text ? c.text : "(null)");
        if (c.ok) {
            EXPECT_DOUBLE_EQ(c.value, v) << c.text;
        }
    }
}

TEST(StartupServices, GateReaderFoldsIntoRam)
{
    uint8_t *ram = memory_get_ram_ptr();
    const uint32_t size = memory_get_ram_bytes();
    ASSERT_NE(nullptr, ram);
    ASSERT_GT(size, 0u);
    // Lowest byte first: 78 56 34 12 reads back as 0x12345678 at width 4 and as 0x5678 at width 2.
    ram[0x1234] = 0x78;
    ram[0x1235] = 0x56;
    ram[0x1236] = 0x34;
    ram[0x1237] = 0x12;
    EXPECT_EQ(0x12345678u, gcs_gate_read_ram(0x80001234u, 4));
    EXPECT_EQ(0x5678u, gcs_gate_read_ram(0x00001234u, 2));
    EXPECT_EQ(0x78u, gcs_gate_read_ram(0xA0001234u + size, 1)) << "the address folds onto RAM";
    EXPECT_EQ(0u, gcs_gate_read_ram(0x1234, 0));
}

TEST(StartupServices, WritableFoldersAndNoFollowOpen)
{
    TempDir dir;
    std::string error;
    EXPECT_TRUE(host_prepare_writable_dir(dir.file("a/b/c"), &error)) << error;
    write_file(dir.file("file"), "x");
    // The parent is a regular file, so creating the folder fails whatever rights the test runs
    // with.
    EXPECT_FALSE(host_prepare_writable_dir(dir.file("file/cards"), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(host_prepare_writable_dir("/proc/self/no-cards-here", &error));

    write_file(dir.file("target"), "keep me");
    ASSERT_EQ(0, ::symlink(dir.file("target").c_str(), dir.file("link").c_str()));
    EXPECT_EQ(nullptr, host_fopen_no_follow(dir.file("link").c_str())) << "a symbolic link is not followed";
    // Shows that the refused open did not truncate the file behind the link.
    EXPECT_EQ("keep me", read_file(dir.file("target")));
    FILE *f = host_fopen_no_follow(dir.file("target").c_str());
    ASSERT_NE(nullptr, f);
    // Shorter than the old text on purpose: without truncation the file would read "newp me".
    std::fputs("new", f);
    std::fclose(f);
    EXPECT_EQ("new", read_file(dir.file("target"))) << "a regular file is replaced";
}

TEST(StartupServices, MemcardInspectReportsTheDirectoryOfTheImage)
{
    TempDir dir;
    std::string image(k_memcard_bytes, '\0');
    memcard_format(reinterpret_cast<uint8_t *>(image.data()));
    // Directory entries are 128 bytes each and entry 0 is the header, so block 3's state byte is
    // at offset 384.
    image[3 * 128] = char(0x51);  // block 3: first block of a save
    image[4 * 128] = char(0x52);  // block 4: its middle block
    image[5 * 128] = char(0xA0);  // block 5: free
    write_file(dir.file("card.mcd"), image);
    write_file(dir.file("short.mcd"), image.substr(0, k_memcard_bytes - 1));

    MirselLauncherCMemcard card;
    // The filler makes a field that the inspection leaves unset show up as a wrong value, not as a
    // lucky zero.
    std::memset(&card, 0x7F, sizeof card);
    ASSERT_EQ(1, ae_memcard_inspect(dir.file("card.mcd").c_str(), &card));
    EXPECT_EQ(1, card.formatted);
    EXPECT_EQ(2, card.blocks_used);
    for (int block = 1; block <= 15; ++block)
        EXPECT_EQ(block == 3 || block == 4 ? 1 : 0, card.block_used[block - 1]) << "block " << block;

    struct Case {
        const char *what;
        std::string path;
        int result;
    };
    // A result of 1 does not mean a usable card: short and missing files also give 1, with
    // formatted left at 0.
    const Case cases[] = {
        {"one byte short is no card", dir.file("short.mcd"), 1},
        {"a missing file is an unformatted card", dir.file("none.mcd"), 1},
        {"an empty path is refused", "", 0},
    };
    for (const Case &c : cases) {
        // Refilled for each row, or the zeros from the row before would satisfy the checks below.
        std::memset(&card, 0x7F, sizeof card);
        EXPECT_EQ(c.result, ae_memcard_inspect(c.path.c_str(), &card)) << c.what;
        if (c.result) {
            EXPECT_EQ(0, card.formatted) << c.what;
            EXPECT_EQ(0, card.blocks_used) << c.what;
        }
    }
    EXPECT_EQ(0, ae_memcard_inspect(nullptr, &card));
    EXPECT_EQ(0, ae_memcard_inspect(dir.file("card.mcd").c_str(), nullptr));
}
