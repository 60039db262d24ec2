#include "recompiler/recomp_bios.h"

#include "recompiler/recomp_error.h"
#include "recompiler/recomp_overlay_bios.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

std::string hex(uint32_t v) { return fmt::format("0x{:08X}u", v); }

uint32_t le32(const std::vector<uint8_t> &b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

bool parse_hex_word(std::string text, uint32_t *out)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = text.substr(2);
    if (text.empty() || text.size() > 8)
        return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    *out = uint32_t(std::stoul(text, nullptr, 16));
    return true;
}

std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        recomp_fail("cannot open the ROM {}", path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path &path, const std::string &content)
{
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            recomp_fail("cannot write {}", temp.string());
        out.write(content.data(), std::streamsize(content.size()));
        if (!out)
            recomp_fail("cannot write {}", temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
        recomp_fail("cannot replace {}: {}", path.string(), ec.message());
}

// Where the regions of the image lie, in run and ROM terms.
struct RegionPlan {
    std::string name;
    uint32_t run_base = 0;
    uint32_t rom_phys = 0;   // physical ROM address of the first byte
    uint32_t size = 0;       // bytes of code
    bool key_is_run = false;
    bool in_table = true;
    bool kernel = false;     // the copy the kernel bless watches
};

} // namespace

std::vector<RecompBiosSeed> recomp_read_bios_seed_file(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        recomp_fail("cannot open seed file {}", path);
    std::vector<RecompBiosSeed> seeds;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        const size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        std::string first;
        if (!(words >> first))
            continue;
        RecompBiosSeed seed;
        std::string address = first;
        if (first == "entry" || first == "restore") {
            seed.restore = first == "restore";
            if (!(words >> address))
                recomp_fail("{}:{}: '{}' needs an address", path, line, first);
        }
        if (!parse_hex_word(address, &seed.address))
            recomp_fail("{}:{}: '{}' is not a hexadecimal address", path, line, address);
        words >> seed.name;
        seeds.push_back(seed);
    }
    return seeds;
}

const RecompBiosRow *RecompBiosProgram::row(uint32_t key) const
{
    const auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                     [](const RecompBiosRow &r, uint32_t k) { return r.key < k; });
    return it != rows.end() && it->key == key ? &*it : nullptr;
}

RecompBiosProgram recomp_analyse_bios(const RecompBiosInput &input)
{
    const KorvalithV4::BiosConfig &config = input.config;
    const std::vector<uint8_t> &rom = input.rom;
    const std::string &where = input.rom_name;
    if (input.stem.empty())
        recomp_fail("{}: no file stem for the generated names", where);
    if (rom.size() < 4 || (rom.size() & 3))
        recomp_fail("{}: a ROM of {} bytes cannot hold code", where, rom.size());
    const uint32_t rom_run = config.load_address;
    const uint32_t rom_phys = rom_run & 0x1FFFFFFFu;
    if ((rom_run & 3) || uint64_t(rom_phys) + rom.size() > 0x20000000ull)
        recomp_fail("{}: load address 0x{:08X} cannot hold the ROM", where, rom_run);
    const uint32_t text_size = std::min<uint32_t>(config.text_size ? config.text_size : uint32_t(rom.size()),
                                                  uint32_t(rom.size()));

    RecompBiosProgram out;
    out.stem = input.stem;

    // The copies: code that the ROM places in RAM and that runs there.
    std::vector<RegionPlan> plans;
    uint32_t rom_code_end = text_size;
    bool have_kernel = false, have_shell = false;
    for (const KorvalithV4::BiosAddrCopy &c : config.address_model_copy) {
        if (c.rom_hi <= c.rom_lo || c.rom_lo < rom_phys || c.rom_hi - rom_phys > rom.size() || ((c.rom_lo | c.rom_hi) & 3))
            recomp_fail("{}: copy '{}' [0x{:08X}, 0x{:08X}) does not lie word-aligned inside the ROM", where, c.name,
                        c.rom_lo, c.rom_hi);
        if (c.runtime_base & 3)
            recomp_fail("{}: copy '{}' runs at 0x{:08X}, which is not word-aligned", where, c.name, c.runtime_base);
        if ((c.runtime_base & 0x1FFFFFFFu) != (c.ram_lo & 0x1FFFFFFFu))
            recomp_fail("{}: copy '{}' runs at 0x{:08X} but is placed at RAM 0x{:08X}", where, c.name, c.runtime_base,
                        c.ram_lo);
        RegionPlan p;
        p.name = c.name;
        p.run_base = c.runtime_base;
        p.rom_phys = c.rom_lo;
        p.size = c.rom_hi - c.rom_lo;
        p.key_is_run = c.dispatch_from_ram;
        p.kernel = c.dispatch_from_ram;
        if (c.dispatch_from_ram) {
            if (have_kernel)
                recomp_fail("{}: more than one copy is keyed by its RAM address", where);
            have_kernel = true;
            out.kernel_rom_lo = c.rom_lo;
            out.kernel_rom_hi = c.rom_hi;
            out.kernel_ram_lo = c.runtime_base & 0x1FFFFFFFu;
            if (c.kernel_bless) {
                out.kbless_ram_lo = out.kernel_ram_lo;
                out.kbless_ram_hi = out.kernel_ram_lo + p.size;
                out.kbless_rom_off = c.rom_lo - rom_phys;
            }
        } else {
            if (have_shell)
                recomp_fail("{}: more than one copy is keyed by its ROM address", where);
            have_shell = true;
            out.shell_ram_lo = c.runtime_base & 0x1FFFFFFFu;
            out.shell_ram_hi = out.shell_ram_lo + p.size;
            out.shell_rom_lo = c.rom_lo;
            out.shell_home = c.runtime_base;
        }
        rom_code_end = std::min(rom_code_end, c.rom_lo - rom_phys);
        plans.push_back(p);
    }
    RegionPlan rom_plan;
    rom_plan.name = "rom";
    rom_plan.run_base = rom_run;
    rom_plan.rom_phys = rom_phys;
    rom_plan.size = rom_code_end;
    plans.insert(plans.begin(), rom_plan);

    // Seeds, from the seed list and from the kernel-call tables' ROM images.
    std::vector<RecompBiosSeed> seeds = input.seeds;
    for (const KorvalithV4::BiosVectorTable &v : config.bios_vectors) {
        const uint32_t at = v.table_rom_addr & 0x1FFFFFFFu;
        if (v.table_count < 0 || at < rom_phys || uint64_t(at - rom_phys) + 4ull * uint32_t(v.table_count) > rom.size())
            recomp_fail("{}: the table of vector 0x{:X} at 0x{:08X} ({} entries) lies outside the ROM", where,
                        v.ram_addr, v.table_rom_addr, v.table_count);
        for (int32_t i = 0; i < v.table_count; ++i)
            if (const uint32_t target = le32(rom, at - rom_phys + 4 * uint32_t(i)))
                seeds.push_back({target, false, fmt::format("vector 0x{:X} entry {}", v.ram_addr, i)});
    }
    std::map<size_t, std::vector<RecompBiosSeed>> by_region;
    std::vector<std::pair<uint32_t, size_t>> kseg1; // KSEG1 RAM seeds and the copy they run from
    for (const RecompBiosSeed &s : seeds) {
        bool placed = false;
        for (size_t r = 0; r < plans.size() && !placed; ++r)
            if (s.address >= plans[r].run_base && uint64_t(s.address) < uint64_t(plans[r].run_base) + plans[r].size) {
                by_region[r].push_back(s);
                placed = true;
            }
        for (size_t r = 1; r < plans.size() && !placed; ++r) {
            const uint32_t lo = plans[r].run_base & 0x1FFFFFFFu;
            if (s.address >= 0xA0000000u && s.address < 0xA0800000u && (s.address & 0x1FFFFFFFu) >= lo &&
                (s.address & 0x1FFFFFFFu) - lo < plans[r].size && (plans[r].run_base >> 29) != 5) {
                kseg1.push_back({s.address, r});
                placed = true;
            }
        }
        if (!placed) {
            const std::string text =
                fmt::format("seed 0x{:08X}{}{} lies in no code region of the image", s.address, s.name.empty() ? "" : " ",
                            s.name);
            if (config.strict)
                recomp_fail("{}: {}", where, text);
            out.warnings.push_back(text);
        }
    }

    std::set<uint32_t> probes(input.probes.begin(), input.probes.end());
    auto make_region = [&](const RegionPlan &p, const std::vector<RecompBiosSeed> &region_seeds) {
        RecompBiosRegion region;
        region.name = p.name;
        region.naming.stem = input.stem;
        region.naming.run_base = p.run_base;
        region.naming.rom_base = p.rom_phys;
        region.naming.key_is_run = p.key_is_run;
        region.naming.in_table = p.in_table;
        for (uint32_t a : probes)
            if (a >= p.run_base && uint64_t(a) < uint64_t(p.run_base) + p.size)
                region.naming.probes.insert(a);
        uint32_t entry = 0xFFFFFFFFu;
        for (const RecompBiosSeed &s : region_seeds)
            entry = std::min(entry, s.address);
        const size_t from = p.rom_phys - rom_phys;
        // The whole rest of the ROM stays readable behind the code (tables are read from it).
        std::vector<uint8_t> bytes(rom.begin() + std::ptrdiff_t(from), rom.end());
        region.image = recomp_image_from_bytes(p.run_base, std::move(bytes), p.run_base + p.size, entry);
        RecompOptions &o = region.options;
        o.exe_path = where;
        o.strict = config.strict;
        o.discovery = input.discovery;
        o.trap_forms = RecompTrapForms::Bios;
        o.bios_entries = true;
        for (const RecompBiosSeed &s : region_seeds) {
            if (s.restore)
                o.restore_state_funcs.push_back(s.address);
            else
                o.seeds.push_back(s.address);
        }
        region.program = recomp_analyse(region.image, o);
        for (const std::string &w : region.program.warnings)
            out.warnings.push_back(fmt::format("{}: {}", p.name, w));
        return region;
    };
    for (size_t r = 0; r < plans.size(); ++r) {
        const auto it = by_region.find(r);
        if (it == by_region.end())
            continue;
        out.regions.push_back(make_region(plans[r], it->second));
    }
    for (const auto &[address, r] : kseg1) {
        RegionPlan p = plans[r];
        const uint32_t offset = (address & 0x1FFFFFFFu) - (p.run_base & 0x1FFFFFFFu);
        p.name = "kseg1";
        p.run_base = address;
        p.rom_phys += offset;
        p.size -= offset;
        p.key_is_run = true;
        p.in_table = false;
        RecompBiosRegion region = make_region(p, {{address, false, {}}});
        // Only the seed's own function is reached at this address; what it calls runs from the table.
        std::vector<RecompFunction> kept;
        for (RecompFunction &f : region.program.functions)
            if (f.kind == RecompFunctionKind::Own && f.entry == address)
                kept.push_back(std::move(f));
        if (kept.empty())
            recomp_fail("{}: the code at 0x{:08X} cannot be compiled", where, address);
        region.program.functions = std::move(kept);
        region.program.stubs.clear();
        out.specials.push_back({address, region.naming.function_name(address)});
        out.regions.push_back(std::move(region));
    }

    // Rows: every function start and every other entry of a function, keyed as its region says.
    std::map<uint32_t, RecompBiosRow> rows;
    auto add_row = [&](const RecompBiosRow &row, const char *what) {
        const auto [it, inserted] = rows.emplace(row.key, row);
        if (!inserted)
            recomp_fail("{}: {} 0x{:08X} has the dispatch key 0x{:08X} of {}", where, what, row.run, row.key,
                        it->second.function);
    };
    for (const RecompBiosRegion &region : out.regions) {
        if (!region.naming.in_table)
            continue;
        const RecompBiosNaming &n = region.naming;
        for (const RecompFunction &f : region.program.functions) {
            if (f.kind != RecompFunctionKind::Own)
                continue;
            RecompBiosRow row{n.key(f.entry), n.function_name(f.entry), f.entry, f.entry & 0x1FFFFFFFu,
                              f.range_end & 0x1FFFFFFFu};
            add_row(row, "function");
            for (uint32_t k : f.resume_keys) {
                row.key = n.key(k);
                row.function = n.continuation_name(f.entry, k);
                row.run = k;
                add_row(row, "entry");
            }
        }
        for (uint32_t s : region.program.stubs) {
            // The address in its ROM form, and the physical address the code runs at.
            const RecompBiosStub stub{n.function_name(s), n.rom_form(s), s & 0x1FFFFFFFu, "untranslated"};
            out.stubs.push_back(stub);
            add_row({n.key(s), stub.function, s, s & 0x1FFFFFFFu, (s & 0x1FFFFFFFu) + 4}, "untranslated address");
        }
    }
    // Install slots: RAM code written at run time, followed through its live words.
    for (const KorvalithV4::BiosInstallSlot &slot : config.install_slots) {
        const uint32_t key = slot.ram_addr & 0x1FFFFFFFu;
        RecompBiosStub stub{fmt::format("{}_func_{:08X}", input.stem, key), slot.ram_addr, key,
                            fmt::format("install slot, {} bytes", slot.len)};
        out.stubs.push_back(stub);
        add_row({key, stub.function, slot.ram_addr, key, key + slot.len}, "install slot");
    }
    // Aliases: another address for an existing entry.
    for (const KorvalithV4::BiosAlias &alias : config.bios_aliases) {
        const auto target = rows.find(alias.target_key);
        if (target == rows.end())
            recomp_fail("{}: alias 0x{:08X} names key 0x{:08X}, which has no entry", where, alias.ram_addr,
                        alias.target_key);
        RecompBiosRow row = target->second;
        row.key = alias.ram_addr & 0x1FFFFFFFu;
        add_row(row, "alias");
    }
    for (auto &[key, row] : rows) {
        out.rows.push_back(row);
        if (out.kbless_ram_hi && key >= out.kbless_ram_lo && key < out.kbless_ram_hi)
            out.kernel_bodies.push_back({key, row.body_start, row.body_end});
    }

    // The image record.
    out.size = uint32_t(rom.size());
    out.crc32 = recomp_crc32(rom.data(), rom.size());
    for (size_t at = 0; at + 4 <= rom.size(); at += 4)
        out.word_sum += le32(rom, at);
    out.sha256 = recomp_sha256_hex(rom.data(), rom.size());
    std::string expected = config.sha256;
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (!expected.empty() && expected != out.sha256)
        recomp_fail("{}: SHA-256 {} differs from the profile's {}", where, out.sha256, config.sha256);
    out.image_id = config.id.empty() ? input.stem : config.id;
    out.bundled = config.redistributable ? 1 : 0;
    out.shell_entry_phys = config.shell_entry_phys;
    out.deliver_event_ret = config.deliver_event_ret;
    return out;
}

namespace {

struct UnitItem {
    uint32_t key = 0;
    uint32_t weight = 1;
    std::string text;
};

std::string banner(const RecompBiosInput &input, const RecompBiosProgram &program, const std::string &what)
{
    std::string name = input.rom_name;
    const size_t slash = name.find_last_of('/');
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    return fmt::format("// Generated by korvalith-recomp from {} (CRC-32 0x{:08X}): {}. Do not edit.\n", name, program.crc32,
                       what);
}

} // namespace

std::string recomp_c_string(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            out += fmt::format("\\x{:02X}", unsigned(static_cast<unsigned char>(c)));
        else
            out += c;
    }
    return out + "\"";
}

std::vector<RecompOutputFile> recomp_emit_bios(const RecompBiosInput &input, const RecompBiosProgram &program, RecompFormStats *stats)
{
    if (program.rows.empty())
        recomp_fail("{}: no code was found to compile", input.rom_name);
    if (input.unit_count == 0)
        recomp_fail("the unit count must be at least 1");
    const std::string &stem = program.stem;
    const std::string header_name = stem + "_funcs.h";
    std::vector<RecompOutputFile> files;

    // Every compiled function, with its continuation entries right after it.
    std::vector<UnitItem> items;
    std::string declarations;
    for (const RecompBiosRegion &region : program.regions) {
        const RecompBiosNaming &n = region.naming;
        for (const RecompFunction &f : region.program.functions) {
            if (f.kind != RecompFunctionKind::Own)
                continue;
            UnitItem item;
            item.key = n.in_table ? n.key(f.entry) : f.entry;
            item.weight = std::max<uint32_t>(1, f.instruction_count());
            item.text = recomp_emit_function(region.image, region.program, region.options, f, &n, stats);
            declarations += fmt::format("void {}(CPUState *ctx);\n", n.function_name(f.entry));
            if (n.in_table)
                for (uint32_t k : f.resume_keys) {
                    const std::string name = n.continuation_name(f.entry, k);
                    declarations += fmt::format("void {}(CPUState *ctx);\n", name);
                    item.text += fmt::format("\nvoid {}(CPUState *ctx)\n{{\n    ctx->pc = {};\n    {}(ctx);\n}}\n", name,
                                             hex(n.rom_form(k)), n.function_name(f.entry));
                }
            items.push_back(std::move(item));
        }
    }
    for (const RecompBiosStub &s : program.stubs) {
        declarations += fmt::format("void {}(CPUState *ctx);\n", s.function);
        items.push_back({s.key, 1,
                         fmt::format("// {}\nvoid {}(CPUState *ctx)\n{{\n    psx_unknown_dispatch(ctx, {}, {});\n}}\n",
                                     s.note, s.function, hex(s.address), hex(s.key))});
    }
    std::stable_sort(items.begin(), items.end(), [](const UnitItem &a, const UnitItem &b) { return a.key < b.key; });

    {
        std::string h = banner(input, program, "declarations of the compiled BIOS functions");
        h += "#pragma once\n#include \"guest/psx_bios_backend.h\"\n#include \"guest/psx_compiled.h\"\n\n";
        h += k_recomp_label_legend;
        h += "\n";
        h += declarations;
        h += fmt::format("\nvoid {0}_psx_dispatch(CPUState *ctx, uint32_t address);\n"
                         "void {0}_psx_dispatch_call(CPUState *ctx, uint32_t address, uint32_t return_address);\n"
                         "extern const struct psx_bios_image {0}_psx_bios_image;\n"
                         "extern const psx_bios_backend {0}_psx_bios_backend;\n",
                         stem);
        files.push_back({header_name, h});
    }

    uint64_t total = 0;
    for (const UnitItem &i : items)
        total += i.weight;
    std::vector<std::string> units(input.unit_count);
    for (uint32_t u = 0; u < input.unit_count; ++u)
        units[u] = banner(input, program, fmt::format("unit {} of {}", u, input.unit_count)) +
                   fmt::format("#include \"{}\"\n", header_name);
    uint64_t done = 0;
    for (const UnitItem &item : items) {
        const uint32_t u = uint32_t(
            std::min<uint64_t>(input.unit_count - 1, (2 * done + item.weight) * input.unit_count / (2 * total)));
        done += item.weight;
        units[u] += "\n" + item.text;
    }
    for (uint32_t u = 0; u < input.unit_count; ++u)
        files.push_back({fmt::format("{}_full_{:02}.cpp", stem, u), units[u]});

    // The dispatch unit.
    std::string d = banner(input, program, "BIOS image dispatch unit, image record and backend");
    d += fmt::format("#include \"guest/psx_bios_dispatch.h\"\n#include \"{}\"\n\nnamespace {{\n\n", header_name);
    d += fmt::format("const PsxBiosDispatchRow dispatch_table[{}] = {{\n", program.rows.size());
    for (const RecompBiosRow &r : program.rows)
        d += fmt::format("    {{{}, 0u, {}}},\n", hex(r.key), r.function);
    d += "};\n\n";
    if (!program.specials.empty()) {
        d += fmt::format("const PsxBiosSpecialEntry specials[{}] = {{\n", program.specials.size());
        for (const auto &[address, function] : program.specials)
            d += fmt::format("    {{{}, {}}},\n", hex(address), function);
        d += "};\n\n";
    }
    d += fmt::format("constexpr PsxBiosDispatchUnit k_unit = {{dispatch_table, {}u, {}, {}, {}, {}, {}, {}, {}, {}, {}, "
                     "{}, {}}};\n\n",
                     program.rows.size(), hex(program.kernel_rom_lo), hex(program.kernel_rom_hi),
                     hex(program.kernel_ram_lo), hex(program.kbless_ram_lo), hex(program.kbless_ram_hi),
                     hex(program.shell_ram_lo), hex(program.shell_ram_hi), hex(program.shell_rom_lo),
                     hex(program.shell_home), program.specials.empty() ? "nullptr" : "specials",
                     fmt::format("{}u", program.specials.size()));
    d += "void psx_dispatch_impl(CPUState *ctx, uint32_t address, uint32_t return_address)\n{\n"
         "    psx_bios_dispatch_run(k_unit, ctx, address, return_address);\n}\n\n";
    if (!program.kernel_bodies.empty()) {
        d += fmt::format("const uint32_t kernel_bodies[{}][3] = {{\n", program.kernel_bodies.size());
        for (const auto &b : program.kernel_bodies)
            d += fmt::format("    {{{}, {}, {}}},\n", hex(b[0]), hex(b[1]), hex(b[2]));
        d += "};\n\n";
    }
    d += "// Guest calls of the compiled image return to the dispatcher.\n"
         "struct CpsMode {\n    CpsMode() { g_psx_cps_mode = 1; }\n} s_cps_mode;\n\n} // namespace\n\n";
    d += fmt::format("void {0}_psx_dispatch(CPUState *ctx, uint32_t address) {{ psx_dispatch_impl(ctx, address, 0); }}\n"
                     "void {0}_psx_dispatch_call(CPUState *ctx, uint32_t address, uint32_t return_address)\n{{\n"
                     "    psx_dispatch_impl(ctx, address, return_address);\n}}\n\n",
                     stem);
    d += fmt::format("const struct psx_bios_image {}_psx_bios_image = {{\n    {}, {}, {}, {}, {},\n    {}, 0x{:08X}u, "
                     "0x{:08X}u,\n    {},\n    {},\n    {}u,\n}};\n\n",
                     stem, hex(program.kbless_ram_lo), hex(program.kbless_ram_hi), hex(program.kbless_rom_off),
                     hex(program.shell_entry_phys), hex(program.deliver_event_ret), hex(program.size), program.crc32,
                     program.word_sum, recomp_c_string(program.sha256), recomp_c_string(program.image_id), program.bundled);
    d += fmt::format("const psx_bios_backend {0}_psx_bios_backend = {{&{0}_psx_bios_image, {0}_psx_dispatch, "
                     "{0}_psx_dispatch_call, {1}, {2}u, nullptr, 0u}};\n",
                     stem, program.kernel_bodies.empty() ? "nullptr" : "kernel_bodies", program.kernel_bodies.size());
    files.push_back({stem + "_dispatch.cpp", d});
    return files;
}

int recomp_run_bios(const RecompBiosOptions &options, RecompSummary *summary, char *error, size_t error_size)
{
    try {
        RecompBiosInput input;
        try {
            input.config = KorvalithV4::load_bios_config(options.profile_path);
        } catch (const std::exception &e) {
            recomp_fail("{}", e.what());
        }
        const std::string rom_path = options.rom_path.empty() ? input.config.rom.string() : options.rom_path;
        input.rom = read_file(rom_path);
        input.rom_name = rom_path;
        input.seeds = recomp_read_bios_seed_file(options.seeds_path.empty() ? input.config.seeds.string()
                                                                            : options.seeds_path);
        input.stem = options.out_stem.empty() ? input.config.out_stem : options.out_stem;
        input.unit_count = options.unit_count;
        input.discovery = options.discovery;
        input.probes = options.probes;
        input.codegen_hash = options.codegen_hash;
        const std::string out_dir = options.out_dir.empty() ? input.config.out_dir.string() : options.out_dir;
        if (out_dir.empty())
            recomp_fail("no output folder was given");

        const RecompBiosProgram program = recomp_analyse_bios(input);
        RecompFormStats stats;
        std::vector<RecompOutputFile> files;
        if (options.module)
            files.push_back({input.stem + "_module.c", recomp_overlay_bios_print(input, program).source});
        else
            files = recomp_emit_bios(input, program, &stats);
        std::error_code ec;
        std::filesystem::create_directories(out_dir, ec);
        if (ec)
            recomp_fail("cannot create {}: {}", out_dir, ec.message());
        RecompSummary s;
        for (const RecompOutputFile &f : files) {
            const std::filesystem::path path = std::filesystem::path(out_dir) / f.name;
            write_file(path, f.content);
            s.files.push_back(path.string());
        }
        std::string report = recomp_describe_stats(stats);
        for (const RecompBiosRegion &region : program.regions) {
            report += fmt::format("region {} runs at 0x{:08X}, ROM 0x{:08X}\n", region.name, region.naming.run_base,
                                  region.naming.rom_base);
            report += recomp_describe(region.program);
            for (const RecompFunction &f : region.program.functions) {
                s.functions++;
                s.instructions += f.instruction_count();
            }
        }
        for (const RecompBiosRow &r : program.rows)
            report += fmt::format("dispatch {:08X} {}\n", r.key, r.function);
        if (!options.report_path.empty())
            write_file(options.report_path, report);
        s.stubs = uint32_t(program.stubs.size());
        s.rows = uint32_t(program.rows.size());
        s.warnings = program.warnings;
        if (summary)
            *summary = std::move(s);
        return 0;
    } catch (const std::exception &e) {
        if (error && error_size)
            std::snprintf(error, error_size, "%s", e.what());
        return -1;
    }
}
