// SYSTEM.CNF reading and PS-X EXE header checks of the boot, built for the host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fakes/bios_host_shim.h"

extern "C" {
#include "kernel_exe.h"
#include "rom_syscnf.h"
}

namespace {

// SysCnf starts out uninitialised here, so syscnf_defaults must run before the parse; whatever the
// text does not set is expected to keep its default.
SysCnf parse(const std::string &text)
{
    SysCnf c;
    syscnf_defaults(&c);
    syscnf_parse(text.data(), text.size(), &c);
    return c;
}

} // namespace

TEST(BiosSysCnf, KeysValuesAndLineEnds)
{
    struct Case {
        const char *name;
        // A std::string because the last case has a NUL in the middle: its length of 18 is 8 + 1 +
        // 8 characters plus the literal's own terminator.
        std::string text;
        const char *boot, *argument;
        uint32_t tcb, event, stack;
    };
    const std::string long_arg(200, 'a');
    // Numbers are hexadecimal with or without 0x. EVENT = 100 is therefore 256 and is held to 64,
    // TCB = 20 is 32 and is held to 16, and 0 becomes 1 for both. TCB = zz has no digits and
    // leaves the default 4, while EVENT = 8 junk still gives 8.
    const Case cases[] = {
        {"empty file keeps the defaults", "", "cdrom:PSX.EXE;1", "", 4, 0x10, 0x801FFF00},
        {"CR LF", "BOOT = cdrom:\\GAME\\MAIN.EXE;1\r\nTCB = 8\r\nEVENT = 20\r\nSTACK = 801FFFF0\r\n",
         "cdrom:\\GAME\\MAIN.EXE;1", "", 8, 0x20, 0x801FFFF0},
        {"LF only, tabs, 0x prefixes", "BOOT\t=\tcdrom:\\A.EXE;1\nTCB=0x2\nSTACK =\t0x80100000\n", "cdrom:\\A.EXE;1",
         "", 2, 0x10, 0x80100000},
        {"CR only", "TCB = 3\rEVENT = 30\r", "cdrom:PSX.EXE;1", "", 3, 0x30, 0x801FFF00},
        {"keys ignore case, last one wins", "boot = cdrom:\\X.EXE;1\nTcb = 5\ntcb = 6\nBOOT = cdrom:\\Y.EXE;1\n",
         "cdrom:\\Y.EXE;1", "", 6, 0x10, 0x801FFF00},
        {"clamps", "TCB = 0\nEVENT = 100\n", "cdrom:PSX.EXE;1", "", 1, 64, 0x801FFF00},
        {"clamps high", "TCB = 20\nEVENT = 0\n", "cdrom:PSX.EXE;1", "", 16, 1, 0x801FFF00},
        {"unknown keys, junk lines and bad numbers are skipped",
         "VMODE = NTSC\nno equals sign\n= 5\nTCB = zz\nEVENT = 8 junk\n", "cdrom:PSX.EXE;1", "", 4, 8, 0x801FFF00},
        {"path normalised: cdrom0:, slashes, case, ;1 added", "BOOT = CDROM0:/dir/main.exe\n",
         "cdrom:\\DIR\\MAIN.EXE;1", "", 4, 0x10, 0x801FFF00},
        {"no device means the disc", "BOOT = PROG.EXE;1\n", "cdrom:PROG.EXE;1", "", 4, 0x10, 0x801FFF00},
        {"argument after the path", "BOOT = cdrom:\\A.EXE;1   -mode fast \n", "cdrom:\\A.EXE;1", "-mode fast", 4,
         0x10, 0x801FFF00},
        {"a NUL ends the text", std::string("TCB = 7\n\0TCB = 9\n", 18), "cdrom:PSX.EXE;1", "", 7, 0x10, 0x801FFF00},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SysCnf got = parse(c.text);
        EXPECT_STREQ(got.boot, c.boot);
        EXPECT_STREQ(got.argument, c.argument);
        EXPECT_EQ(got.tcb, c.tcb);
        EXPECT_EQ(got.event, c.event);
        EXPECT_EQ(got.stack, c.stack);
    }
    const SysCnf longer = parse("BOOT = cdrom:\\A.EXE;1 " + long_arg + "\n");
    EXPECT_EQ(std::strlen(longer.argument), 127u) << "the argument is cut at 127 characters";
}

TEST(BiosSysCnf, LongPathsStayTerminatedAndVersioned)
{
    // The path has 30 characters and the buffer 16 bytes, so at most 13 of them can stay once ";1"
    // and the terminator have their room.
    char out[16];
    const std::string path = "cdrom:\\VERY\\LONG\\PATH\\NAME.EXE";
    syscnf_normalise_path(path.data(), path.size(), out, sizeof out);
    EXPECT_LT(std::strlen(out), sizeof out);
    EXPECT_EQ(std::string(out).substr(std::strlen(out) - 2), ";1");
}

namespace {

// The defaults describe an image that passes the checks, so a case changes only the fields it is
// about. With b_size at 0 the BSS address does not matter.
struct ExeFields {
    const char *magic = "PS-X EXE";
    uint32_t pc = 0x80010000, gp = 0, t_addr = 0x80010000, t_size = 0x800, b_addr = 0, b_size = 0;
};

// Lays the ten words out from offset 0x10, low byte first: pc lands at 0x10, t_addr at 0x18,
// b_addr at 0x28 and the stack address at 0x30. Writing single bytes keeps this independent of the
// host's byte order and lets h be unaligned.
void make_header(uint8_t *h, const ExeFields &f)
{
    std::memset(h, 0, 0x800);
    std::memcpy(h, f.magic, std::strlen(f.magic));
    const uint32_t words[] = {f.pc, f.gp, f.t_addr, f.t_size, 0, 0, f.b_addr, f.b_size, 0x801FFF00, 0};
    for (int i = 0; i < 10; ++i)
        for (int b = 0; b < 4; ++b)
            h[0x10 + 4 * i + b] = uint8_t(words[i] >> (8 * b));
    h[0x40] = 0xAB; // reserved bytes are copied too
}

} // namespace

TEST(BiosExe, HeaderChecks)
{
    struct Case {
        const char *name;
        ExeFields f;
        int result;
    };
    auto with = [](auto change) {
        ExeFields f;
        change(f);
        return f;
    };
    // The limits apply to the physical address. 0x801FF800 + 0x800 ends at physical 0x200000,
    // exactly 2 MiB, and passes; 0x1000 bytes from there do not. In the wrapping case 0x80010000 +
    // 0xFFFFF800 is 0x8000F800 in 32 bits, so a check of the end address alone could miss it.
    const Case cases[] = {
        {"plain KSEG0 image", {}, EXE_OK},
        {"KUSEG and KSEG1 mirrors", with([](ExeFields &f) { f.t_addr = 0x00010000; f.b_addr = 0xA0100000; f.b_size = 4; }), EXE_OK},
        {"bad magic", with([](ExeFields &f) { f.magic = "PS-X EXF"; }), EXE_BAD_MAGIC},
        {"below the user area", with([](ExeFields &f) { f.t_addr = 0x8000F800; }), EXE_BAD_PAYLOAD},
        {"ends exactly at 2 MiB", with([](ExeFields &f) { f.t_addr = 0x801FF800; f.t_size = 0x800; }), EXE_OK},
        {"runs past 2 MiB", with([](ExeFields &f) { f.t_addr = 0x801FF800; f.t_size = 0x1000; }), EXE_BAD_PAYLOAD},
        {"size wraps", with([](ExeFields &f) { f.t_size = 0xFFFFF800; }), EXE_BAD_PAYLOAD},
        {"RAM mirror above 2 MiB", with([](ExeFields &f) { f.t_addr = 0x80210000; }), EXE_BAD_PAYLOAD},
        {"KSEG2", with([](ExeFields &f) { f.t_addr = 0xC0010000; }), EXE_BAD_PAYLOAD},
        {"BSS ignored when its size is 0", with([](ExeFields &f) { f.b_addr = 0x1000; }), EXE_OK},
        {"BSS below the user area", with([](ExeFields &f) { f.b_addr = 0x80001000; f.b_size = 16; }), EXE_BAD_BSS},
    };
    // One byte longer than the 0x800-byte header, so that the header can start at file + 1.
    alignas(4) static uint8_t file[0x801];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make_header(file + 1, c.f); // at an odd address: the header is read bytewise
        ExeHeader hdr{};
        EXPECT_EQ(exe_check_header(file + 1, &hdr), c.result);
        if (c.result == EXE_OK) {
            EXPECT_EQ(hdr.pc, c.f.pc);
            EXPECT_EQ(hdr.t_addr, c.f.t_addr);
            EXPECT_EQ(hdr.t_size, c.f.t_size);
            EXPECT_EQ(hdr.s_addr, 0x801FFF00u);
            EXPECT_EQ(hdr.saved_fp, 0xABu) << "bytes 0x10..0x4B are copied";
        }
    }
}

TEST(BiosExe, BssClearUsesWordsThenBytesAndStopsAtTheEnd)
{
    uint8_t *ram = shim_ram();
    struct Case {
        uint32_t addr, size;
    };
    // In turn: whole words only, one word and three bytes, a start that is not word-aligned, and a
    // size of 0 that must leave memory untouched.
    const Case cases[] = {{0x80100000, 16}, {0x80100000, 7}, {0x80100001, 6}, {0x00100000, 0}};
    for (const Case &c : cases) {
        // The filled window runs from 16 bytes before physical 0x100000 to 48 after it, so a clear
        // that strays past either end shows up as a changed 0xEE.
        std::memset(ram + 0x0FFFF0, 0xEE, 64);
        ExeHeader hdr{};
        hdr.b_addr = c.addr;
        hdr.b_size = c.size;
        exe_clear_bss(&hdr);
        const uint32_t phys = c.addr & 0x1FFFFFFF;
        for (uint32_t a = 0x0FFFF0; a < 0x0FFFF0 + 64; ++a) {
            const bool inside = a >= phys && a < phys + c.size;
            EXPECT_EQ(ram[a], inside ? 0 : 0xEE) << std::hex << c.addr << " +" << c.size << " at " << a;
        }
    }
}
