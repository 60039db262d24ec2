// BIOS profiles: every key, the ROM search, and every message.
#include "config/bios_config.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <toml.hpp>

using namespace KorvalithV4;
using config_test::error_of;
using config_test::ScratchDir;
using config_test::write_file;

namespace {

// The two macros are string literals that join with the text next to them. Hex values may be
// written without 0x, as in "BFC00000".
#define PROGRAM "[program]\nname = \"SCPH1001\"\nrom = \"scph1001.bin\"\nload_address = \"BFC00000\"\ntext_size = \"80000\"\n"
// Leaves the [recompiler] table open, so a bare key appended after it, such as strict or
// bios_vectors, belongs to that table.
#define RECOMPILER "[recompiler]\nseeds = \"bios_seeds.txt\"\n"

class BiosConfigTest : public ::testing::Test {
protected:
    // The empty CMakeLists.txt marks the scratch folder as the project root. The profile lies one
    // level below it, so a path resolved against the wrong folder shows up in the checks.
    void SetUp() override { write_file(dir / "CMakeLists.txt", ""); }
    // Each call overwrites the same profile, so a test can load several documents in turn and no
    // text is left over from the one before.
    BiosConfig load(const std::string &doc)
    {
        write_file(dir / "profiles/bios.toml", doc);
        return load_bios_config(dir / "profiles/bios.toml");
    }
    // Returns the message of the exception that loading throws, so the texts can be compared in
    // full.
    std::string error(const std::string &doc)
    {
        write_file(dir / "profiles/bios.toml", doc);
        return error_of([&] { load_bios_config(dir / "profiles/bios.toml"); });
    }
    ScratchDir dir;
};

} // namespace

TEST_F(BiosConfigTest, EveryKeyIsRead)
{
    // Sets the keys to values that differ from their defaults, for example strict = false, so that
    // a key which is ignored cannot pass. The second vector leaves out table_ram_addr and the
    // first install slot leaves out len and resume, to show what these become when absent.
    const BiosConfig b = load(R"(
[program]
name = "Open"
id = "openbios"
rom = "roms/openbios.bin"
exe = "ignored.bin"
load_address = "0xBFC00000"
entry_pc = "BFC00100"
text_size = "80000"
[program.image]
sha256 = "abc123"
redistributable = true

[recompiler]
seeds = "seeds.txt"
out_dir = "gen/bios"
strict = false
out_stem = "openbios_image"

[[recompiler.bios_vectors]]
ram_addr = "A0"
index_reg = 9
table_rom_addr = "BFC10000"
table_count = 192
table_ram_addr = "200"

[[recompiler.bios_vectors]]
ram_addr = "B0"
index_reg = 9
table_rom_addr = "BFC10300"
table_count = 94

[[recompiler.bios_aliases]]
ram_addr = "80001000"
target_key = "BFC01000"

[recompiler.address_model]
normalize_mask = "0x1fffffff"

[[recompiler.address_model.copy]]
name = "kernel"
rom_lo = "BFC10000"
rom_hi = "BFC18000"
ram_lo = "500"
runtime_base = "80000500"
dispatch_key = "ram"
kernel_bless = true

[[recompiler.address_model.copy]]
name = "shell"
rom_lo = "1"
rom_hi = "2"
ram_lo = "3"
runtime_base = "4"
dispatch_key = "rom"

[[recompiler.install_slots]]
ram_addr = "80000080"

[[recompiler.install_slots]]
ram_addr = "80000090"
len = "20"
resume = "none"

[recompiler.runtime_exports]
shell_entry_phys = "30000"
deliver_event_ret = "BFC0D000"
)");
    EXPECT_EQ(b.profile_path, dir / "profiles/bios.toml");
    // The root is found by going up from profiles/, and rom, seeds and out_dir are all resolved
    // against it rather than against the profile's own folder.
    EXPECT_EQ(b.project_root, dir.path());
    EXPECT_EQ(b.name, "Open");
    EXPECT_EQ(b.id, "openbios");
    EXPECT_EQ(b.rom, dir / "roms/openbios.bin"); // rom wins over exe; a missing ROM is no error
    EXPECT_EQ(b.load_address, 0xBFC00000u);
    // Written without 0x in the profile while load_address has it: both forms are read as hex.
    EXPECT_EQ(b.entry_pc, 0xBFC00100u);
    EXPECT_EQ(b.text_size, 0x80000u);
    EXPECT_EQ(b.sha256, "abc123");
    EXPECT_TRUE(b.redistributable);
    EXPECT_EQ(b.seeds, dir / "seeds.txt");
    EXPECT_EQ(b.out_dir, dir / "gen/bios");
    EXPECT_FALSE(b.strict);
    EXPECT_EQ(b.out_stem, "openbios_image");
    ASSERT_EQ(b.bios_vectors.size(), 2u);
    EXPECT_EQ(b.bios_vectors[0].ram_addr, 0xA0u);
    EXPECT_EQ(b.bios_vectors[0].index_reg, 9);
    EXPECT_EQ(b.bios_vectors[0].table_rom_addr, 0xBFC10000u);
    EXPECT_EQ(b.bios_vectors[0].table_count, 192);
    EXPECT_EQ(b.bios_vectors[0].table_ram_addr, 0x200u);
    // The key is absent for this vector, and 0 stands for that.
    EXPECT_EQ(b.bios_vectors[1].table_ram_addr, 0u);
    ASSERT_EQ(b.bios_aliases.size(), 1u);
    EXPECT_EQ(b.bios_aliases[0].target_key, 0xBFC01000u);
    ASSERT_EQ(b.address_model_copy.size(), 2u);
    EXPECT_EQ(b.address_model_copy[0].name, "kernel");
    EXPECT_EQ(b.address_model_copy[0].rom_hi, 0xBFC18000u);
    EXPECT_EQ(b.address_model_copy[0].runtime_base, 0x80000500u);
    // The text "ram" or "rom" of dispatch_key is reduced to this flag, true for "ram".
    EXPECT_TRUE(b.address_model_copy[0].dispatch_from_ram);
    EXPECT_TRUE(b.address_model_copy[0].kernel_bless);
    EXPECT_FALSE(b.address_model_copy[1].dispatch_from_ram);
    EXPECT_FALSE(b.address_model_copy[1].kernel_bless);
    ASSERT_EQ(b.install_slots.size(), 2u);
    // Without a len the slot is 0x10 bytes, room for four instructions, and without a resume it is
    // "jalr". The "20" of the second slot is read as hex, so it gives 32 bytes.
    EXPECT_EQ(b.install_slots[0].len, 0x10u);
    EXPECT_EQ(b.install_slots[0].resume, k_bios_resume_jalr);
    EXPECT_EQ(b.install_slots[1].len, 0x20u);
    EXPECT_EQ(b.install_slots[1].resume, k_bios_resume_none);
    EXPECT_EQ(b.shell_entry_phys, 0x30000u);
    EXPECT_EQ(b.deliver_event_ret, 0xBFC0D000u);
}

TEST_F(BiosConfigTest, DefaultsAndTableChoice)
{
    // Uses [game] and exe in place of [program] and rom, and leaves out each optional key.
    const BiosConfig b = load("[game]\nname = \"g\"\nexe = \"sub/SCPH1001.BIN\"\nload_address = \"BFC00000\"\n"
                              "text_size = \"80000\"\n" RECOMPILER);
    EXPECT_EQ(b.name, "g");
    // Without its own key the entry point is the load address.
    EXPECT_EQ(b.entry_pc, 0xBFC00000u);
    EXPECT_TRUE(b.strict);
    EXPECT_EQ(b.out_dir, dir / "generated");
    // The stem defaults to the ROM's file name without folder and extension, so "sub/SCPH1001.BIN"
    // gives "SCPH1001".
    EXPECT_EQ(b.out_stem, "SCPH1001");
    EXPECT_EQ(b.sha256, "");
    EXPECT_FALSE(b.redistributable);
    EXPECT_TRUE(b.bios_vectors.empty() && b.install_slots.empty());
    EXPECT_EQ(b.shell_entry_phys, 0u);
    EXPECT_EQ(load(PROGRAM RECOMPILER "[game]\nname = \"other\"\n").name, "SCPH1001"); // [program] wins
}

TEST_F(BiosConfigTest, RomSearchByModelToken)
{
    struct Case {
        const char *name;
        std::vector<std::string> files; // relative to the project root
        std::string rom_text;
        std::string expected; // relative to the project root
    };
    // The search starts only when the configured path is not an existing file. It looks for a ROM
    // with the same model token after the dash: "X-1001.rom" fits "scph-1001.bin", but
    // "SCPH1001.bin" has no dash and does not. The ROM's own folder goes before its bios
    // subfolder. A folder with the ROM's name does not count as a file, and when nothing fits the
    // configured path is returned unchanged.
    const Case k_cases[] = {
        {"existing file used as is", {"roms/scph-1001.bin"}, "roms/scph-1001.bin", "roms/scph-1001.bin"},
        {"bios subfolder, same token", {"roms/bios/SCPH-1001.BIN"}, "roms/scph-1001.bin", "roms/bios/SCPH-1001.BIN"},
        {"sibling first", {"roms/X-1001.rom", "roms/bios/SCPH-1001.BIN"}, "roms/scph-1001.bin", "roms/X-1001.rom"},
        {"other token does not match", {"roms/SCPH1001.bin"}, "roms/scph-1001.bin", "roms/scph-1001.bin"},
        {"wrong extension skipped", {"roms/A-1001.txt"}, "roms/scph-1001.bin", "roms/scph-1001.bin"},
        {"folder named like the ROM", {"roms/scph-1001.bin/x", "roms/bios/B-1001.bin"}, "roms/scph-1001.bin",
         "roms/bios/B-1001.bin"},
        {"nothing found", {}, "roms/scph-1001.bin", "roms/scph-1001.bin"},
    };
    for (const Case &c : k_cases) {
        // Each case gets its own folder, because a ROM left by an earlier case could be found by a
        // later search.
        ScratchDir scratch;
        write_file(scratch / "CMakeLists.txt", "");
        for (const std::string &file : c.files)
            write_file(scratch / file, "rom");
        // This profile lies in the project root itself, unlike those of the fixture.
        write_file(scratch / "bios.toml",
                   "[program]\nname = \"n\"\nrom = \"" + c.rom_text +
                       "\"\nload_address = \"BFC00000\"\ntext_size = \"80000\"\n" RECOMPILER);
        EXPECT_EQ(load_bios_config(scratch / "bios.toml").rom, scratch / c.expected) << c.name;
    }
}

TEST_F(BiosConfigTest, Messages)
{
    // Most messages start with the profile's path, so the expected texts are built from the
    // scratch folder at run time.
    const std::string p = (dir / "profiles/bios.toml").string();
    struct Case {
        std::string doc;
        std::string message;
    };
    // Each document is complete up to the one point it tests, since loading stops at the first
    // error. The "RAM" and "JALR" cases show that these words are case-sensitive. Errors in hex
    // fields name the field instead of the file, and the text in brackets is the conversion
    // function that failed.
    const Case k_cases[] = {
        {PROGRAM RECOMPILER "[runtime]\nfast_boot = true\n",
         p + ": a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime options "
             "belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)"},
        {RECOMPILER, p + ": missing [program] (or [game]) block"},
        {"[program]\nname = \"n\"\nload_address = \"0\"\ntext_size = \"0\"\n" RECOMPILER,
         p + ": [program] missing 'rom' or 'exe' field"},
        {PROGRAM, p + ": missing [recompiler] block"},
        {PROGRAM "[recompiler]\nstrict = true\n", p + ": [recompiler] missing 'seeds' field"},
        {PROGRAM RECOMPILER "[recompiler.address_model]\nnormalize_mask = \"0FFFFFFF\"\n",
         p + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {PROGRAM RECOMPILER "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                            "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"RAM\"\n",
         p + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {PROGRAM RECOMPILER "[[recompiler.install_slots]]\nram_addr = \"80000080\"\nresume = \"JALR\"\n",
         p + ": install_slots 0x80000080: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'JALR'"},
        {"[program]\nname = \"n\"\nrom = \"r\"\nload_address = \"xyz\"\ntext_size = \"0\"\n" RECOMPILER,
         "config field 'program.load_address': expected hex string, got 'xyz' (stoul)"},
        {PROGRAM RECOMPILER "[[recompiler.bios_aliases]]\nram_addr = \"1\"\ntarget_key = \"k\"\n",
         "config field 'bios_aliases.target_key': expected hex string, got 'k' (stoul)"},
    };
    for (const Case &c : k_cases)
        EXPECT_EQ(error(c.doc), c.message) << c.doc;
    // Nothing has been written under this name, so the check for a missing file has to come before
    // any parsing.
    EXPECT_EQ(error_of([&] { load_bios_config(dir / "none.toml"); }), "config file not found: " + (dir / "none.toml").string());
    const std::string syntax = error("[program\n");
    // "TOML syntax error in " has 21 characters and the colon makes 22. Only this prefix is
    // compared because the rest of the text comes from the TOML library.
    EXPECT_EQ(syntax.substr(0, 22 + p.size()), "TOML syntax error in " + p + ":");

    // The name is missing here. This error and the two below are checked by exception type only,
    // since their texts are the library's own.
    write_file(dir / "profiles/bios.toml", "[program]\nrom = \"r\"\nload_address = \"0\"\ntext_size = \"0\"\n" RECOMPILER);
    EXPECT_THROW(load_bios_config(dir / "profiles/bios.toml"), std::out_of_range);
    // The line lands inside [recompiler], where an integer stands in place of the array of tables,
    // so the type is wrong rather than the key missing.
    write_file(dir / "profiles/bios.toml", PROGRAM RECOMPILER "bios_vectors = 3\n");
    EXPECT_THROW(load_bios_config(dir / "profiles/bios.toml"), toml::type_error);
    // The vector has only ram_addr. The other keys, apart from the optional table_ram_addr, have
    // no default to fall back on, so the lookup throws.
    write_file(dir / "profiles/bios.toml", PROGRAM RECOMPILER "[[recompiler.bios_vectors]]\nram_addr = \"1\"\n");
    EXPECT_THROW(load_bios_config(dir / "profiles/bios.toml"), std::out_of_range);
}
