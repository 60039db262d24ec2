// elf2psx: turns a linked guest ELF into a PS-X EXE or a 512 KiB ROM image.
//   elf2psx --exe in.elf out.exe [--stack ADDRESS]
//   elf2psx --rom in.elf out.rom
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr uint32_t k_rom_base = 0xBFC00000u;
constexpr uint32_t k_rom_size = 512u * 1024u;
constexpr uint32_t k_exe_header_size = 2048u;

struct Segment {
    uint32_t address;
    std::vector<uint8_t> bytes;
};

struct ElfImage {
    uint32_t entry = 0;
    uint32_t gp = 0;
    uint32_t bss_address = 0;
    uint32_t bss_size = 0;
    std::vector<Segment> segments;
};

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "elf2psx: %s\n", message.c_str());
    std::exit(1);
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    if (at + 4 > b.size())
        fail("truncated ELF file");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    if (at + 2 > b.size())
        fail("truncated ELF file");
    return uint16_t(b[at] | b[at + 1] << 8);
}

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> read_file(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail(std::string("cannot open ") + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const char *path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    if (!out)
        fail(std::string("cannot write ") + path);
}

ElfImage load_elf(const std::vector<uint8_t> &f, bool use_load_address)
{
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0)
        fail("not an ELF file");
    if (f[4] != 1 || f[5] != 1)
        fail("not a 32-bit little-endian ELF file");
    if (le16(f, 18) != 8)
        fail("not a MIPS ELF file");

    ElfImage image;
    image.entry = le32(f, 24);
    const uint32_t phoff = le32(f, 28), shoff = le32(f, 32);
    const uint16_t phentsize = le16(f, 42), phnum = le16(f, 44);
    const uint16_t shentsize = le16(f, 46), shnum = le16(f, 48);

    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t ph = size_t(phoff) + size_t(i) * phentsize;
        if (le32(f, ph) != 1 /* PT_LOAD */)
            continue;
        const uint32_t offset = le32(f, ph + 4), filesz = le32(f, ph + 16);
        // A ROM holds code copied elsewhere at run time: such segments go to their load address.
        const uint32_t vaddr = le32(f, ph + (use_load_address ? 12 : 8));
        if (filesz == 0)
            continue;
        if (size_t(offset) + filesz > f.size())
            fail("segment extends past the end of the ELF file");
        image.segments.push_back({vaddr, std::vector<uint8_t>(f.begin() + offset, f.begin() + offset + filesz)});
    }
    if (image.segments.empty())
        fail("ELF file has no loadable bytes");

    // BSS range and the _gp symbol come from the section headers.
    uint32_t bss_lo = UINT32_MAX, bss_hi = 0;
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t sh = size_t(shoff) + size_t(i) * shentsize;
        const uint32_t type = le32(f, sh + 4), flags = le32(f, sh + 8), addr = le32(f, sh + 12);
        const uint32_t offset = le32(f, sh + 16), size = le32(f, sh + 20), link = le32(f, sh + 24);
        if (type == 8 /* SHT_NOBITS */ && (flags & 2) /* SHF_ALLOC */ && size) {
            bss_lo = std::min(bss_lo, addr);
            bss_hi = std::max(bss_hi, addr + size);
        }
        if (type == 2 /* SHT_SYMTAB */) {
            const size_t strtab = size_t(shoff) + size_t(link) * shentsize;
            const uint32_t str_offset = le32(f, strtab + 16), str_size = le32(f, strtab + 20);
            for (uint32_t s = 0; s + 16 <= size; s += 16) {
                const uint32_t name = le32(f, offset + s);
                if (name >= str_size)
                    continue;
                const char *text = reinterpret_cast<const char *>(f.data() + str_offset + name);
                if (std::strncmp(text, "_gp", str_size - name) == 0)
                    image.gp = le32(f, offset + s + 4);
            }
        }
    }
    if (bss_hi > bss_lo) {
        image.bss_address = bss_lo;
        image.bss_size = bss_hi - bss_lo;
    }
    return image;
}

std::vector<uint8_t> make_exe(const ElfImage &image, uint32_t stack)
{
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const Segment &s : image.segments) {
        lo = std::min(lo, s.address);
        hi = std::max(hi, uint32_t(s.address + s.bytes.size()));
    }
    if ((lo & 0x1FFFFFFFu) < 0x10000u || (lo & 0x1FFFFFFFu) + (hi - lo) > 0x200000u)
        fail("image does not fit user RAM 0x10000-0x1FFFFF");
    const uint32_t size = (hi - lo + k_exe_header_size - 1) / k_exe_header_size * k_exe_header_size;
    std::vector<uint8_t> out(k_exe_header_size + size, 0);
    std::memcpy(out.data(), "PS-X EXE", 8);
    put32(out, 0x10, image.entry);
    put32(out, 0x14, image.gp);
    put32(out, 0x18, lo);
    put32(out, 0x1C, size);
    put32(out, 0x28, image.bss_size ? image.bss_address : 0);
    put32(out, 0x2C, image.bss_size);
    put32(out, 0x30, stack);
    for (const Segment &s : image.segments)
        std::memcpy(out.data() + k_exe_header_size + (s.address - lo), s.bytes.data(), s.bytes.size());
    return out;
}

std::vector<uint8_t> make_rom(const ElfImage &image)
{
    std::vector<uint8_t> out(k_rom_size, 0);
    for (const Segment &s : image.segments) {
        const uint64_t offset = uint64_t(s.address) - k_rom_base;
        if (s.address < k_rom_base || offset + s.bytes.size() > k_rom_size)
            fail("ROM content lies outside 0xBFC00000-0xBFC7FFFF");
        std::memcpy(out.data() + offset, s.bytes.data(), s.bytes.size());
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "--exe") != 0 && std::strcmp(argv[1], "--rom") != 0)) {
        std::fprintf(stderr, "usage: elf2psx --exe|--rom IN.elf OUT [--stack ADDRESS]\n");
        return 2;
    }
    uint32_t stack = 0;
    for (int i = 4; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "--stack") == 0)
            stack = uint32_t(std::strtoul(argv[i + 1], nullptr, 0));
    const bool rom = std::strcmp(argv[1], "--rom") == 0;
    const ElfImage image = load_elf(read_file(argv[2]), rom);
    write_file(argv[3], rom ? make_rom(image) : make_exe(image, stack));
    return 0;
}
