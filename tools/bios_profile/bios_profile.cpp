// bios_profile: reads the linked OpenBIOS ELF and its ROM, checks the image limits, and writes the
// BIOS profile (TOML), the generator's seed file and a C header of the exported addresses.
//   bios_profile --elf E --rom R --project-root DIR --profile OUT.toml --seeds OUT.seeds
//                --header OUT.h --out-dir DIR
//   bios_profile --print E        prints the exported addresses
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "disc/digest.h"

namespace {

constexpr uint32_t k_rom_base = 0xBFC00000u;
constexpr uint32_t k_rom_size = 0x80000u;
constexpr uint32_t k_kernel_rom = 0xBFC10000u;
constexpr uint32_t k_kernel_ram = 0x500u;
constexpr uint32_t k_kernel_max = 0x7B00u;
constexpr uint32_t k_shell_rom = 0xBFC18000u;
constexpr uint32_t k_shell_ram = 0x80030000u;
constexpr uint32_t k_shell_max = 0x20000u;
constexpr uint32_t k_zero_tail = 0x38000u;

struct Symbol {
    std::string name;
    uint32_t value;
    bool function;
};

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "bios_profile: %s\n", message.c_str());
    std::exit(1);
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot open " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        fail("cannot write " + path);
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    if (at + 4 > b.size())
        fail("truncated file");
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

uint16_t le16(const std::vector<uint8_t> &b, size_t at)
{
    if (at + 2 > b.size())
        fail("truncated file");
    return uint16_t(b[at] | b[at + 1] << 8);
}

std::vector<Symbol> read_symbols(const std::vector<uint8_t> &f)
{
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF", 4) != 0 || f[4] != 1 || f[5] != 1)
        fail("not a 32-bit little-endian ELF file");
    std::vector<Symbol> out;
    const uint32_t shoff = le32(f, 32);
    const uint16_t shentsize = le16(f, 46), shnum = le16(f, 48);
    for (uint32_t i = 0; i < shnum; ++i) {
        const size_t sh = size_t(shoff) + size_t(i) * shentsize;
        if (le32(f, sh + 4) != 2 /* SHT_SYMTAB */)
            continue;
        const uint32_t offset = le32(f, sh + 16), size = le32(f, sh + 20), link = le32(f, sh + 24);
        const size_t strtab = size_t(shoff) + size_t(link) * shentsize;
        const uint32_t str_offset = le32(f, strtab + 16), str_size = le32(f, strtab + 20);
        for (uint32_t s = 16; s + 16 <= size; s += 16) {
            const uint32_t name = le32(f, offset + s);
            if (name >= str_size || str_offset + str_size > f.size())
                continue;
            const char *text = reinterpret_cast<const char *>(f.data() + str_offset + name);
            const size_t len = strnlen(text, str_size - name);
            const uint8_t info = f[offset + s + 12];
            if (len == 0 || (info & 0xF) == 4 /* STT_FILE */ || (info & 0xF) == 3 /* STT_SECTION */)
                continue;
            out.push_back({std::string(text, len), le32(f, offset + s + 4), (info & 0xF) == 2});
        }
    }
    if (out.empty())
        fail("ELF file has no symbols");
    return out;
}

std::string hex(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

std::string hex_short(uint32_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%X", v);
    return buf;
}

struct Image {
    std::map<std::string, uint32_t> sym;
    std::vector<Symbol> symbols;

    uint32_t at(const std::string &name) const
    {
        auto it = sym.find(name);
        if (it == sym.end())
            fail("symbol " + name + " missing from the link");
        return it->second;
    }
};

// The addresses host harnesses and the runtime's later phases use.
const char *const k_exports[][2] = {
    {"RESET", "_start"},
    {"BEV_ENTRY", "bev_entry"},
    {"HALT_LOOP", "halt_loop"},
    {"FLUSH_CACHE", "flush_cache"},
    {"CONSOLE_PUTC", "console_putc"},
    {"EXCEPTION_ENTRY", "exception_entry"},
    {"RETURN_FROM_EXCEPTION", "return_from_exception"},
    {"A0_DISPATCH", "a0_dispatch"},
    {"B0_DISPATCH", "b0_dispatch"},
    {"C0_DISPATCH", "c0_dispatch"},
    {"LONGJMP", "k_longjmp"},
    {"SETJMP", "k_setjmp"},
    {"EXEC", "k_exec"},
    {"CHANGE_THREAD_SYSCALL", "change_thread_syscall"},
    {"THREAD_EXIT", "thread_exit_routine"},
    {"SHELL_ENTRY", "shell_main"},
    {"BOOT_DISC", "rom_boot_disc"},
    {"VECTOR_TEMPLATE", "vector_template"},
    {"STUB_TEMPLATES", "stub_templates"},
    {"A0_TABLE_ROM", "__a0_rom_start"},
    {"B0_TABLE_ROM", "__b0_rom_start"},
    {"C0_TABLE_ROM", "__c0_rom_start"},
    {"KERNEL_ROM_START", "__kernel_rom_start"},
    {"KERNEL_ROM_END", "__kernel_rom_end"},
    {"SHELL_ROM_START", "__shell_rom_start"},
    {"SHELL_ROM_END", "__shell_rom_end"},
};

Image load_image(const std::string &elf_path)
{
    Image img;
    img.symbols = read_symbols(read_file(elf_path));
    for (const Symbol &s : img.symbols)
        img.sym.emplace(s.name, s.value); // first definition wins
    return img;
}

uint32_t rom_word(const std::vector<uint8_t> &rom, uint32_t address)
{
    return le32(rom, size_t(address - k_rom_base));
}

std::string relative_to(const std::filesystem::path &root, const std::filesystem::path &file)
{
    std::error_code ec;
    const auto abs_root = std::filesystem::weakly_canonical(root, ec);
    const auto abs_file = std::filesystem::weakly_canonical(file, ec);
    const auto rel = abs_file.lexically_relative(abs_root);
    if (!rel.empty() && *rel.begin() != "..")
        return rel.generic_string();
    return abs_file.generic_string();
}

void check_limits(const Image &img, const std::vector<uint8_t> &rom)
{
    if (rom.size() != k_rom_size)
        fail("ROM is " + std::to_string(rom.size()) + " bytes, expected 524288");
    const uint32_t ks = img.at("__kernel_rom_start"), ke = img.at("__kernel_rom_end");
    const uint32_t ss = img.at("__shell_rom_start"), se = img.at("__shell_rom_end");
    if (ks != k_kernel_rom || img.at("__kernel_start") != k_kernel_ram)
        fail("kernel blob must sit at ROM 0xBFC10000 and run at 0x500");
    if (ke - ks > k_kernel_max)
        fail("kernel blob is " + hex_short(ke - ks) + " bytes, more than 0x7B00");
    if (ss != k_shell_rom || img.at("__shell_start") != k_shell_ram)
        fail("shell blob must sit at ROM 0xBFC18000 and run at 0x80030000");
    if (se - ss > k_shell_max)
        fail("shell blob is " + hex_short(se - ss) + " bytes, more than 128 KiB");
    for (size_t i = k_zero_tail; i < rom.size(); ++i)
        if (rom[i])
            fail("ROM byte " + hex_short(uint32_t(i)) + " past 0x38000 is not zero");
    for (const char *name : {"exception_entry", "a0_dispatch", "b0_dispatch", "c0_dispatch"})
        if (img.at(name) >= 0x8000)
            fail(std::string(name) + " must lie below 0x8000");
}

struct Seed {
    uint32_t address;
    std::string kind, name;
};

std::vector<Seed> make_seeds(const Image &img, const std::vector<uint8_t> &rom)
{
    std::map<uint32_t, Seed> seeds;
    auto add = [&](uint32_t address, const std::string &kind, const std::string &name) {
        auto [it, inserted] = seeds.emplace(address, Seed{address, kind, name});
        if (!inserted && kind == "restore")
            it->second.kind = kind;
    };
    add(k_rom_base, "entry", "_start");
    add(k_rom_base + 0x180, "entry", "bev_entry");
    add(img.at("exception_entry"), "entry", "exception_entry");
    add(img.at("return_from_exception"), "entry", "return_from_exception");
    add(img.at("thread_exit_routine"), "entry", "thread_exit_routine");
    add(k_shell_ram, "entry", "shell_main");
    // Every function of the image: chain elements and handlers are reached only through pointers.
    for (const Symbol &s : img.symbols)
        if (s.function)
            add(s.value, "entry", s.name);
    const struct {
        const char *table;
        uint32_t count;
        const char *prefix;
    } tables[] = {{"__a0_rom_start", 192, "A"}, {"__b0_rom_start", 96, "B"}, {"__c0_rom_start", 32, "C"}};
    for (const auto &t : tables)
        for (uint32_t i = 0; i < t.count; ++i) {
            const uint32_t target = rom_word(rom, img.at(t.table) + 4 * i);
            char name[16];
            std::snprintf(name, sizeof name, "%s(%02X)", t.prefix, i);
            if (target)
                add(target, "entry", name);
        }
    // The one routine that reloads a saved register set: A(14h) longjmp and the exception exit.
    add(img.at("k_longjmp"), "restore", "k_longjmp");
    std::vector<Seed> out;
    for (auto &[address, seed] : seeds)
        out.push_back(seed);
    return out;
}

struct Digests {
    uint32_t crc32 = 0, wordsum = 0;
    std::string sha256;
};

Digests digest(const std::vector<uint8_t> &rom)
{
    Digests d;
    d.crc32 = crc32_compute(rom.data(), rom.size());
    for (size_t i = 0; i + 4 <= rom.size(); i += 4)
        d.wordsum += le32(rom, i);
    uint8_t sha[32];
    psx_sha256_compute(rom.data(), rom.size(), sha);
    char buf[3];
    for (uint8_t b : sha) {
        std::snprintf(buf, sizeof buf, "%02x", b);
        d.sha256 += buf;
    }
    return d;
}

std::string profile_text(const Image &img, const Digests &d, const std::string &rom, const std::string &seeds,
                         const std::string &out_dir)
{
    const uint32_t kernel = img.at("__kernel_rom_end") - img.at("__kernel_rom_start");
    const uint32_t shell = img.at("__shell_rom_end") - img.at("__shell_rom_start");
    const auto phys = [](uint32_t a) { return hex(a & 0x1FFFFFFFu); };
    std::ostringstream t;
    t << "# BIOS profile of the bundled OpenBIOS image, written by bios_profile from the link map.\n"
      << "[program]\n"
      << "name = \"OpenBIOS\"\n"
      << "id = \"OPENBIOS\"\n"
      << "rom = \"" << rom << "\"\n"
      << "load_address = \"0xBFC00000\"\n"
      << "entry_pc = \"0xBFC00000\"\n"
      << "text_size = \"0x80000\"\n\n"
      << "[program.image]\n"
      << "sha256 = \"" << d.sha256 << "\"\n"
      << "redistributable = true\n\n"
      << "[recompiler]\n"
      << "seeds = \"" << seeds << "\"\n"
      << "out_dir = \"" << out_dir << "\"\n"
      << "strict = true\n"
      << "out_stem = \"OpenBIOS\"\n\n";
    const struct {
        const char *vector, *table;
        uint32_t count, ram;
    } vectors[] = {{"0xA0", "__a0_rom_start", 192, 0x200}, {"0xB0", "__b0_rom_start", 96, 0x8000},
                   {"0xC0", "__c0_rom_start", 32, 0x8180}};
    for (const auto &v : vectors)
        t << "[[recompiler.bios_vectors]]\n"
          << "ram_addr = \"" << v.vector << "\"\n"
          << "index_reg = 9\n"
          << "table_rom_addr = \"" << phys(img.at(v.table)) << "\"\n"
          << "table_count = " << v.count << "\n"
          << "table_ram_addr = \"" << hex_short(v.ram) << "\"\n\n";
    const struct {
        const char *ram;
        const char *len;
        const char *resume;
    } slots[] = {{"0x80", "0x10", "none"}, {"0xA0", "0x10", "jalr"}, {"0xB0", "0x10", "jalr"}, {"0xC0", "0x10", "jalr"}};
    for (const auto &s : slots)
        t << "[[recompiler.install_slots]]\n"
          << "ram_addr = \"" << s.ram << "\"\n"
          << "len = \"" << s.len << "\"\n"
          << "resume = \"" << s.resume << "\"\n\n";
    t << "[recompiler.address_model]\n"
      << "normalize_mask = \"0x1FFFFFFF\"\n\n"
      << "[[recompiler.address_model.copy]]\n"
      << "name = \"kernel\"\n"
      << "rom_lo = \"0x1FC10000\"\n"
      << "rom_hi = \"" << hex(0x1FC10000u + kernel) << "\"\n"
      << "ram_lo = \"0x500\"\n"
      << "runtime_base = \"0x00000500\"\n"
      << "dispatch_key = \"ram\"\n"
      << "kernel_bless = true\n\n"
      << "[[recompiler.address_model.copy]]\n"
      << "name = \"shell\"\n"
      << "rom_lo = \"0x1FC18000\"\n"
      << "rom_hi = \"" << hex(0x1FC18000u + shell) << "\"\n"
      << "ram_lo = \"0x30000\"\n"
      << "runtime_base = \"0x80030000\"\n"
      << "dispatch_key = \"rom\"\n"
      << "kernel_bless = false\n\n"
      << "[recompiler.runtime_exports]\n"
      << "shell_entry_phys = \"0x30000\"\n"
      << "deliver_event_ret = \"0\"\n";
    return t.str();
}

std::string seeds_text(const std::vector<Seed> &seeds)
{
    std::ostringstream t;
    t << "# OpenBIOS seeds, written by bios_profile from the link map.\n"
      << "# kind: entry (a function entry) or restore (a state-restore routine: reloads a saved register\n"
      << "# set and returns with JR r31). Addresses are run addresses: KSEG1 ROM, KUSEG kernel, KSEG0 shell.\n";
    for (const Seed &s : seeds)
        t << s.kind << ' ' << hex(s.address) << ' ' << s.name << '\n';
    return t.str();
}

std::string header_text(const Image &img, const Digests &d, const std::string &rom_path)
{
    const uint32_t kernel = img.at("__kernel_rom_end") - img.at("__kernel_rom_start");
    std::ostringstream t;
    t << "// Generated by bios_profile from the OpenBIOS link map; do not edit.\n"
      << "#pragma once\n\n";
    for (const auto &e : k_exports)
        t << "#define OPENBIOS_" << e[0] << " " << hex(img.at(e[1])) << "u\n";
    t << "#define OPENBIOS_KBLESS_RAM_LO 0x00000500u\n"
      << "#define OPENBIOS_KBLESS_RAM_HI " << hex(0x500u + kernel) << "u\n"
      << "#define OPENBIOS_KBLESS_ROM_OFF 0x00010000u\n"
      << "#define OPENBIOS_SHELL_ENTRY_PHYS 0x00030000u\n"
      << "#define OPENBIOS_IMAGE_SIZE 0x00080000u\n"
      << "#define OPENBIOS_IMAGE_CRC32 " << hex(d.crc32) << "u\n"
      << "#define OPENBIOS_IMAGE_WORDSUM " << hex(d.wordsum) << "u\n"
      << "#define OPENBIOS_IMAGE_SHA256 \"" << d.sha256 << "\"\n"
      << "#define OPENBIOS_ROM_PATH \"" << rom_path << "\"\n";
    return t.str();
}

} // namespace

int main(int argc, char **argv)
{
    std::map<std::string, std::string> opt;
    for (int i = 1; i + 1 < argc; i += 2)
        opt[argv[i]] = argv[i + 1];
    if (opt.count("--print")) {
        const Image img = load_image(opt["--print"]);
        for (const auto &e : k_exports)
            std::printf("%-24s %s\n", e[0], hex(img.at(e[1])).c_str());
        return 0;
    }
    for (const char *key : {"--elf", "--rom", "--project-root", "--profile", "--seeds", "--header", "--out-dir"})
        if (!opt.count(key)) {
            std::fprintf(stderr, "usage: bios_profile --elf E --rom R --project-root DIR --profile OUT.toml "
                                 "--seeds OUT.seeds --header OUT.h --out-dir DIR | --print E\n");
            return 2;
        }
    const Image img = load_image(opt["--elf"]);
    const std::vector<uint8_t> rom = read_file(opt["--rom"]);
    check_limits(img, rom);
    const Digests d = digest(rom);
    const std::filesystem::path root = opt["--project-root"];
    write_file(opt["--seeds"], seeds_text(make_seeds(img, rom)));
    write_file(opt["--profile"], profile_text(img, d, relative_to(root, opt["--rom"]), relative_to(root, opt["--seeds"]),
                                              relative_to(root, opt["--out-dir"])));
    write_file(opt["--header"], header_text(img, d, std::filesystem::absolute(opt["--rom"]).generic_string()));
    return 0;
}
