// The built OpenBIOS ROM, its profile and its seed file, checked against the layout the runtime reads.
#include <gtest/gtest.h>

#include <toml.hpp>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bios/openbios_exports.h"
#include "disc/digest.h"

namespace {

// A file that cannot be opened gives an empty vector rather than an error, so a missing ROM shows
// up as a failed size check.
std::vector<uint8_t> read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class OpenBiosImage : public ::testing::Test {
protected:
    // Loads the ROM once for the whole suite. The tests share it and must only read it.
    static void SetUpTestSuite() { s_rom = read_file(OPENBIOS_ROM_FILE); }

    // Takes a ROM address as the CPU sees it, not a file offset, and reads a little-endian word:
    // OPENBIOS_RESET + 0x104 uses bytes 0x104 to 0x107. There is no range check, so the address
    // must lie at least four bytes before the end of the image.
    static uint32_t word_at(uint32_t address)
    {
        const uint32_t off = address - OPENBIOS_RESET;
        return uint32_t(s_rom[off]) | uint32_t(s_rom[off + 1]) << 8 | uint32_t(s_rom[off + 2]) << 16 |
               uint32_t(s_rom[off + 3]) << 24;
    }
    // Works on file offsets, unlike word_at, and the end is exclusive. An empty range counts as
    // zero.
    static bool zero(uint32_t from, uint32_t to)
    {
        for (uint32_t i = from; i < to; ++i)
            if (s_rom[i])
                return false;
        return true;
    }
    static uint32_t kernel_size() { return OPENBIOS_KERNEL_ROM_END - OPENBIOS_KERNEL_ROM_START; }

    static std::vector<uint8_t> s_rom;
};

std::vector<uint8_t> OpenBiosImage::s_rom;

TEST_F(OpenBiosImage, RomMapHeaderAndZeroedGaps)
{
    // This is an ASSERT because the checks below index the ROM directly and would read outside a
    // shorter image.
    ASSERT_EQ(s_rom.size(), 0x80000u);
    const uint32_t date = word_at(OPENBIOS_RESET + 0x100);
    // Each hex digit of the date word must be a decimal digit, so a nibble of 0xA or more fails.
    for (int nibble = 0; nibble < 8; ++nibble)
        EXPECT_LE((date >> (4 * nibble)) & 0xF, 9u) << "the release date is BCD";
    EXPECT_EQ(word_at(OPENBIOS_RESET + 0x104), 0u);
    const char *version = reinterpret_cast<const char *>(&s_rom[0x108]);
    // The text field runs from 0x108 to 0x180, where the boot exception entry starts. strnlen
    // returns the full 0x78 when it finds no terminator, so the two checks reject an empty text
    // and an unterminated one.
    EXPECT_GT(strnlen(version, 0x78), 0u);
    EXPECT_LT(strnlen(version, 0x78), 0x78u) << "the version text ends inside the header";

    EXPECT_EQ(OPENBIOS_KERNEL_ROM_START, 0xBFC10000u);
    // The kernel is copied to RAM at 0x500, and 0x500 + 0x7B00 = 0x8000, which is where the
    // profile places the B0 table. A larger kernel would run into that table.
    EXPECT_LE(kernel_size(), 0x7B00u);
    EXPECT_EQ(OPENBIOS_SHELL_ROM_START, 0xBFC18000u);
    // The shell's slot ends at 0x18000 + 0x20000 = 0x38000, the offset where the last all-zero
    // range starts.
    EXPECT_LE(OPENBIOS_SHELL_ROM_END - OPENBIOS_SHELL_ROM_START, 0x20000u);
    EXPECT_FALSE(zero(0x10000, 0x10000 + kernel_size()));
    // The start of the gap follows the kernel's actual size, so stray bytes right after its end
    // are caught too.
    EXPECT_TRUE(zero(0x10000 + kernel_size(), 0x18000)) << "between the kernel and the shell";
    EXPECT_TRUE(zero(OPENBIOS_SHELL_ROM_END - OPENBIOS_RESET, 0x38000)) << "after the shell";
    EXPECT_TRUE(zero(0x38000, 0x80000));
    EXPECT_EQ(OPENBIOS_KBLESS_RAM_HI, 0x500u + kernel_size());
}

TEST_F(OpenBiosImage, ResetWritesMemoryControlFirst)
{
    // lui t0,0xBF80 / lui t1,0x13 / ori t1,t1,0x243F / sw t1,0x1010(t0) / ori t1,zero,0xB88 / sw t1,0x1060(t0)
    const uint32_t want[] = {0x3C08BF80, 0x3C090013, 0x3529243F, 0xAD091010, 0x34090B88, 0xAD091060};
    // Compares exact instruction words, so even an equivalent reordering of the start-up code
    // fails. The first lui/ori pair builds 0x0013243F, which is stored before anything else is
    // done.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(word_at(OPENBIOS_RESET + 4 * i), want[i]) << i;
    // The CPU fixes this address: with the BEV status bit set, as it is after reset, general
    // exceptions enter at 0xBFC00180.
    EXPECT_EQ(OPENBIOS_BEV_ENTRY, 0xBFC00180u);
    EXPECT_NE(word_at(OPENBIOS_BEV_ENTRY), 0u);
    // A branch offset of 0xFFFF is -1 instruction counted from the delay slot, so the branch lands
    // on itself.
    EXPECT_EQ(word_at(OPENBIOS_HALT_LOOP), 0x1000FFFFu) << "b halt_loop";
}

TEST_F(OpenBiosImage, VectorAndStubTemplates)
{
    // The template loads the address with lui 0 and addiu, and addiu sign-extends its 16-bit
    // operand. From 0x8000 upwards the result would be 0xFFFF8000 and so on, so the entry has to
    // lie below that.
    ASSERT_LT(OPENBIOS_EXCEPTION_ENTRY, 0x8000u);
    EXPECT_EQ(word_at(OPENBIOS_VECTOR_TEMPLATE + 0), 0x3C1A0000u); // lui k0, 0
    EXPECT_EQ(word_at(OPENBIOS_VECTOR_TEMPLATE + 4), 0x275A0000u | OPENBIOS_EXCEPTION_ENTRY);
    EXPECT_EQ(word_at(OPENBIOS_VECTOR_TEMPLATE + 8), 0x03400008u); // jr k0
    // The nop fills the delay slot of jr, which runs before the jump takes effect.
    EXPECT_EQ(word_at(OPENBIOS_VECTOR_TEMPLATE + 12), 0u);
    // What delivery computes from the first two words: (w0 << 16) + sign-extended low half of w1.
    const uint32_t w0 = word_at(OPENBIOS_VECTOR_TEMPLATE), w1 = word_at(OPENBIOS_VECTOR_TEMPLATE + 4);
    EXPECT_EQ((w0 << 16) + uint32_t(int32_t(int16_t(w1 & 0xFFFF))), OPENBIOS_EXCEPTION_ENTRY);

    const uint32_t dispatchers[] = {OPENBIOS_A0_DISPATCH, OPENBIOS_B0_DISPATCH, OPENBIOS_C0_DISPATCH};
    for (int v = 0; v < 3; ++v) {
        // The templates lie 16 bytes apart, the same spacing as the call vectors 0xA0, 0xB0 and
        // 0xC0.
        const uint32_t at = OPENBIOS_STUB_TEMPLATES + 16 * v;
        // The stub builds the address with a single addiu from zero, so the same sign-extension
        // limit applies as for the exception entry.
        ASSERT_LT(dispatchers[v], 0x8000u);
        EXPECT_EQ(word_at(at), 0x24080000u | dispatchers[v]) << "addiu t0, zero, D";
        EXPECT_EQ(word_at(at + 4), 0x01000008u) << "jr t0";
        EXPECT_EQ(word_at(at + 8), 0u);
        EXPECT_EQ(word_at(at + 12), 0u);
    }
}

TEST_F(OpenBiosImage, KernelCallTables)
{
    // End, exclusive, of the kernel's copy in RAM. Most table entries can point there because the
    // kernel runs from RAM and not from its place in the ROM.
    const uint32_t kernel_hi = OPENBIOS_KBLESS_RAM_HI;
    auto entry = [&](uint32_t table, uint32_t n) { return word_at(table + 4 * n); };
    const struct {
        uint32_t table, count;
    } tables[] = {{OPENBIOS_A0_TABLE_ROM, 192}, {OPENBIOS_B0_TABLE_ROM, 96}, {OPENBIOS_C0_TABLE_ROM, 32}};
    for (const auto &t : tables)
        for (uint32_t n = 0; n < t.count; ++n) {
            const uint32_t e = entry(t.table, n);
            // A used entry may point into the kernel's RAM copy or into the first 64 KiB of the
            // ROM, which runs in place. An address inside the kernel's ROM copy at 0xBFC10000 is
            // refused, since that code is meant to run at its RAM address.
            const bool kernel = e >= 0x500 && e < kernel_hi;
            const bool rom = e >= 0xBFC00000u && e < 0xBFC10000u;
            EXPECT_TRUE(e == 0 || kernel || rom) << std::hex << t.table << "[" << n << "] = " << e;
        }
    // The services marked required are present.
    const uint32_t a0_required[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x06, 0x13, 0x14, 0x15, 0x17, 0x18, 0x19, 0x1A,
                                    0x1B, 0x1C, 0x1E, 0x28, 0x2A, 0x2B, 0x2C, 0x2D, 0x2F, 0x30, 0x33, 0x34, 0x39,
                                    0x3A, 0x3C, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x48, 0x49, 0x4A, 0x4D,
                                    0x4E, 0x51, 0x54, 0x55, 0x70, 0x71, 0x78, 0x7C, 0x7E, 0x9C, 0xA1, 0xA4, 0xA5,
                                    0xA6};
    const uint32_t b0_required[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E,
                                    0x0F, 0x10, 0x12, 0x13, 0x14, 0x17, 0x18, 0x19, 0x20, 0x32, 0x33, 0x34, 0x35,
                                    0x36, 0x38, 0x3D, 0x3F, 0x42, 0x43, 0x4A, 0x4B, 0x4C, 0x4E, 0x4F, 0x56, 0x57,
                                    0x5B, 0x5C, 0x5D};
    const uint32_t c0_required[] = {0x02, 0x03, 0x06, 0x0A};
    // The range check above lets zero pass as an absent service, so these loops are what catches a
    // needed service that was left out.
    for (uint32_t n : a0_required)
        EXPECT_NE(entry(OPENBIOS_A0_TABLE_ROM, n), 0u) << "A(" << std::hex << n << ")";
    for (uint32_t n : b0_required)
        EXPECT_NE(entry(OPENBIOS_B0_TABLE_ROM, n), 0u) << "B(" << std::hex << n << ")";
    for (uint32_t n : c0_required)
        EXPECT_NE(entry(OPENBIOS_C0_TABLE_ROM, n), 0u) << "C(" << std::hex << n << ")";

    // These slots are tied to exported addresses. A table shifted by one entry could pass the
    // range check and would be caught here.
    EXPECT_EQ(entry(OPENBIOS_A0_TABLE_ROM, 0x13), OPENBIOS_SETJMP);
    EXPECT_EQ(entry(OPENBIOS_A0_TABLE_ROM, 0x14), OPENBIOS_LONGJMP);
    EXPECT_EQ(entry(OPENBIOS_A0_TABLE_ROM, 0x43), OPENBIOS_EXEC);
    // KSEG1 is uncached, so the routine does not depend on the instruction cache while it clears
    // it.
    EXPECT_EQ(entry(OPENBIOS_A0_TABLE_ROM, 0x44), OPENBIOS_FLUSH_CACHE) << "FlushCache runs from KSEG1 ROM";
    EXPECT_EQ(entry(OPENBIOS_B0_TABLE_ROM, 0x17), OPENBIOS_RETURN_FROM_EXCEPTION);
    EXPECT_EQ(entry(OPENBIOS_C0_TABLE_ROM, 0x06), OPENBIOS_EXCEPTION_ENTRY);
    EXPECT_EQ(entry(OPENBIOS_A0_TABLE_ROM, 0x12), 0u) << "an unused number stays empty";
}

TEST_F(OpenBiosImage, DigestsMatchTheExportedRecord)
{
    EXPECT_EQ(crc32_compute(s_rom.data(), s_rom.size()), OPENBIOS_IMAGE_CRC32);
    // Adds all little-endian words modulo 2^32. The step of 4 relies on the image size being a
    // multiple of four.
    uint32_t sum = 0;
    for (size_t i = 0; i < s_rom.size(); i += 4)
        sum += word_at(OPENBIOS_RESET + uint32_t(i));
    EXPECT_EQ(sum, OPENBIOS_IMAGE_WORDSUM);
    uint8_t sha[32];
    psx_sha256_compute(s_rom.data(), s_rom.size(), sha);
    // Holds 64 hex digits and the terminator. Each snprintf writes two digits and a zero, which
    // the next one overwrites, so only the zero at index 64 remains.
    char hex[65];
    for (int i = 0; i < 32; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", sha[i]);
    EXPECT_STREQ(hex, OPENBIOS_IMAGE_SHA256);
}

TEST_F(OpenBiosImage, ProfileDescribesTheImage)
{
    const auto doc = toml::parse(OPENBIOS_PROFILE_FILE);
    EXPECT_FALSE(doc.contains("runtime")) << "a BIOS profile has no [runtime] table";
    const auto &program = toml::find(doc, "program");
    EXPECT_EQ(toml::find<std::string>(program, "name"), "OpenBIOS");
    EXPECT_EQ(toml::find<std::string>(program, "id"), "OPENBIOS");
    EXPECT_EQ(toml::find<std::string>(program, "load_address"), "0xBFC00000");
    EXPECT_EQ(toml::find<std::string>(program, "entry_pc"), "0xBFC00000");
    EXPECT_EQ(toml::find<std::string>(program, "text_size"), "0x80000");
    EXPECT_EQ(toml::find<std::string>(program, "image", "sha256"), OPENBIOS_IMAGE_SHA256);
    EXPECT_TRUE(toml::find<bool>(program, "image", "redistributable"));
    // The ROM path is relative to the project root when the build lies inside the checkout.
    const std::string rom = toml::find<std::string>(program, "rom");
    // Compares file contents rather than paths, so both the absolute and the relative form of the
    // entry are accepted.
    const std::string resolved = rom[0] == '/' ? rom : std::string(KORVALITH_SOURCE_DIR) + "/" + rom;
    EXPECT_EQ(read_file(resolved.c_str()), s_rom) << rom;

    const auto &rc = toml::find(doc, "recompiler");
    EXPECT_EQ(toml::find<std::string>(rc, "out_stem"), "OpenBIOS");
    EXPECT_TRUE(toml::find<bool>(rc, "strict"));
    EXPECT_FALSE(rc.contains("bios_aliases"));
    const auto vectors = toml::find<std::vector<toml::value>>(rc, "bios_vectors");
    ASSERT_EQ(vectors.size(), 3u);
    // The RAM tables for B0 and C0 are adjacent: 96 entries of 4 bytes are 0x180, and 0x8000 +
    // 0x180 = 0x8180. Changing the B0 count therefore also affects where the C0 table can go.
    const struct {
        const char *ram, *ram_table;
        uint32_t table, count;
    } want[] = {{"0xA0", "0x200", OPENBIOS_A0_TABLE_ROM, 192},
                {"0xB0", "0x8000", OPENBIOS_B0_TABLE_ROM, 96},
                {"0xC0", "0x8180", OPENBIOS_C0_TABLE_ROM, 32}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(toml::find<std::string>(vectors[i], "ram_addr"), want[i].ram);
        // Callers pass the function number in t1, which is register 9. The stubs only overwrite
        // t0, register 8, so the number reaches the dispatcher intact.
        EXPECT_EQ(toml::find<int>(vectors[i], "index_reg"), 9);
        // The profile gives the physical address, so the exported 0xBFC... value is masked to
        // 0x1FC... before comparing.
        EXPECT_EQ(std::stoul(toml::find<std::string>(vectors[i], "table_rom_addr"), nullptr, 16),
                  want[i].table & 0x1FFFFFFFu);
        EXPECT_EQ(toml::find<int>(vectors[i], "table_count"), int(want[i].count));
        EXPECT_EQ(toml::find<std::string>(vectors[i], "table_ram_addr"), want[i].ram_table);
    }
    const auto slots = toml::find<std::vector<toml::value>>(rc, "install_slots");
    // Slots, like the vectors and copies, are checked by position, so the order of the entries in
    // the profile matters here.
    ASSERT_EQ(slots.size(), 4u);
    EXPECT_EQ(toml::find<std::string>(slots[0], "resume"), "none");
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(toml::find<std::string>(slots[i], "resume"), "jalr");
    const auto &model = toml::find(rc, "address_model");
    EXPECT_EQ(toml::find<std::string>(model, "normalize_mask"), "0x1FFFFFFF");
    const auto copies = toml::find<std::vector<toml::value>>(model, "copy");
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(toml::find<std::string>(copies[0], "name"), "kernel");
    // The upper bound is exclusive and follows the kernel's real size, not the full room reserved
    // for it.
    EXPECT_EQ(std::stoul(toml::find<std::string>(copies[0], "rom_hi"), nullptr, 16), 0x1FC10000u + kernel_size());
    EXPECT_EQ(toml::find<std::string>(copies[0], "dispatch_key"), "ram");
    EXPECT_TRUE(toml::find<bool>(copies[0], "kernel_bless"));
    EXPECT_EQ(toml::find<std::string>(copies[1], "name"), "shell");
    EXPECT_EQ(std::stoul(toml::find<std::string>(copies[1], "rom_hi"), nullptr, 16),
              OPENBIOS_SHELL_ROM_END & 0x1FFFFFFFu);
    EXPECT_EQ(toml::find<std::string>(copies[1], "runtime_base"), "0x80030000");
    // Shell code is looked up by its ROM address although it runs from RAM, while the kernel above
    // is looked up by its RAM address.
    EXPECT_EQ(toml::find<std::string>(copies[1], "dispatch_key"), "rom");
    // This is the shell's runtime_base 0x80030000 with the segment bits masked off, so the two
    // values must change together.
    EXPECT_EQ(toml::find<std::string>(rc, "runtime_exports", "shell_entry_phys"), "0x30000");
    EXPECT_EQ(toml::find<std::string>(rc, "runtime_exports", "deliver_event_ret"), "0");
}

TEST_F(OpenBiosImage, SeedsCoverEntriesTablesAndTheRestoreSite)
{
    std::ifstream in(OPENBIOS_SEEDS_FILE);
    std::set<uint32_t> entries, restore;
    std::string line;
    while (std::getline(in, line)) {
        // Blank lines and lines starting with # are skipped. Any other line must read as kind, hex
        // address and name, and an unknown kind stops the test.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string kind, address, name;
        fields >> kind >> address >> name;
        ASSERT_TRUE(kind == "entry" || kind == "restore") << line;
        (kind == "entry" ? entries : restore).insert(uint32_t(std::stoul(address, nullptr, 16)));
    }
    const uint32_t required[] = {OPENBIOS_RESET,          OPENBIOS_BEV_ENTRY,   OPENBIOS_EXCEPTION_ENTRY,
                                 OPENBIOS_A0_DISPATCH,    OPENBIOS_B0_DISPATCH, OPENBIOS_C0_DISPATCH,
                                 OPENBIOS_SHELL_ENTRY,    OPENBIOS_THREAD_EXIT, OPENBIOS_RETURN_FROM_EXCEPTION,
                                 OPENBIOS_FLUSH_CACHE,    OPENBIOS_EXEC};
    for (uint32_t a : required)
        EXPECT_TRUE(entries.count(a)) << std::hex << a;
    // The whole set is compared, so a second restore site fails as well as a missing one.
    EXPECT_EQ(restore, std::set<uint32_t>{OPENBIOS_LONGJMP});
    const struct {
        uint32_t table, count;
    } tables[] = {{OPENBIOS_A0_TABLE_ROM, 192}, {OPENBIOS_B0_TABLE_ROM, 96}, {OPENBIOS_C0_TABLE_ROM, 32}};
    for (const auto &t : tables)
        for (uint32_t n = 0; n < t.count; ++n) {
            const uint32_t e = word_at(t.table + 4 * n);
            // Zero marks an absent service and needs no seed. A restore seed counts as well
            // because A(0x14) points at longjmp, which is listed under that kind.
            if (e) {
                EXPECT_TRUE(entries.count(e) || restore.count(e)) << std::hex << e;
            }
        }
}

} // namespace
