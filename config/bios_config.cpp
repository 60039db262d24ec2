// BIOS profile reader.
#include "config/bios_config.h"

#include "config/config_detail.h"
#include "config/config_loader.h"
#include "config/toml_file.h"

#include <system_error>

namespace KorvalithV4 {

using namespace config_detail;

namespace {

// The model token of a ROM file: its stem, the part after the last '-', upper-cased (SCPH-1001.bin: 1001).
std::string rom_model_token(const std::filesystem::path &path)
{
    std::string stem = path.filename().empty() ? std::string() : path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos)
        stem = stem.substr(dash + 1);
    for (char &c : stem)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return stem;
}

// The first regular ".bin"/".rom" file of `folder`, in listing order, whose model token is `token`.
std::filesystem::path find_rom_in_folder(const std::string &token, const std::filesystem::path &folder)
{
    std::error_code ec;
    if (folder.empty() || token.empty() || !std::filesystem::is_directory(folder, ec))
        return {};
    std::filesystem::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec))
            continue;
        const std::string ext = ascii_lower(it->path().extension().string());
        if (ext != ".bin" && ext != ".rom")
            continue;
        if (rom_model_token(it->path()) == token)
            return it->path();
    }
    return {};
}

std::filesystem::path resolve_rom(const std::filesystem::path &project_root, const std::string &text)
{
    const std::filesystem::path rom = resolve_against(project_root, text);
    std::error_code ec;
    const auto status = std::filesystem::status(rom, ec);
    if (rom.empty() || (status.type() != std::filesystem::file_type::not_found &&
                        status.type() != std::filesystem::file_type::none &&
                        status.type() != std::filesystem::file_type::directory))
        return rom;
    const std::string token = rom_model_token(rom);
    const std::filesystem::path parent = rom.parent_path();
    if (auto hit = find_rom_in_folder(token, parent); !hit.empty())
        return hit;
    if (auto hit = find_rom_in_folder(token, parent / "bios"); !hit.empty())
        return hit;
    return rom;
}

void read_recompiler_structures(const toml::value &rec, const std::string &p, BiosConfig &b)
{
    if (rec.contains("bios_vectors"))
        for (const toml::value &e : toml::find(rec, "bios_vectors").as_array()) {
            BiosVectorTable v;
            v.ram_addr = read_hex32(e, "ram_addr", "bios_vectors.ram_addr");
            v.index_reg = read_int32(e, "index_reg");
            v.table_rom_addr = read_hex32(e, "table_rom_addr", "bios_vectors.table_rom_addr");
            v.table_count = read_int32(e, "table_count");
            if (e.contains("table_ram_addr"))
                v.table_ram_addr = read_hex32(e, "table_ram_addr", "bios_vectors.table_ram_addr");
            b.bios_vectors.push_back(v);
        }
    if (rec.contains("bios_aliases"))
        for (const toml::value &e : toml::find(rec, "bios_aliases").as_array()) {
            BiosAlias a;
            a.ram_addr = read_hex32(e, "ram_addr", "bios_aliases.ram_addr");
            a.target_key = read_hex32(e, "target_key", "bios_aliases.target_key");
            b.bios_aliases.push_back(a);
        }
    if (rec.contains("address_model")) {
        const toml::value &model = toml::find(rec, "address_model");
        if (model.contains("normalize_mask") &&
            read_hex32(model, "normalize_mask", "address_model.normalize_mask") != 0x1FFFFFFFu)
            fail("{}: address_model.normalize_mask must be 0x1FFFFFFF", p);
        if (model.contains("copy"))
            for (const toml::value &e : toml::find(model, "copy").as_array()) {
                BiosAddrCopy c;
                c.name = read_text(e, "name");
                c.rom_lo = read_hex32(e, "rom_lo", "address_model.copy.rom_lo");
                c.rom_hi = read_hex32(e, "rom_hi", "address_model.copy.rom_hi");
                c.ram_lo = read_hex32(e, "ram_lo", "address_model.copy.ram_lo");
                c.runtime_base = read_hex32(e, "runtime_base", "address_model.copy.runtime_base");
                const std::string key = read_text(e, "dispatch_key");
                if (key != "ram" && key != "rom")
                    fail("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", p, c.name,
                         key);
                c.dispatch_from_ram = key == "ram";
                if (e.contains("kernel_bless"))
                    c.kernel_bless = read_bool(e, "kernel_bless");
                b.address_model_copy.push_back(std::move(c));
            }
    }
    if (rec.contains("install_slots"))
        for (const toml::value &e : toml::find(rec, "install_slots").as_array()) {
            BiosInstallSlot s;
            s.ram_addr = read_hex32(e, "ram_addr", "install_slots.ram_addr");
            if (e.contains("len"))
                s.len = read_hex32(e, "len", "install_slots.len");
            if (e.contains("resume")) {
                const std::string resume = read_text(e, "resume");
                if (resume == "jalr")
                    s.resume = k_bios_resume_jalr;
                else if (resume == "fallthrough")
                    s.resume = k_bios_resume_fallthrough;
                else if (resume == "none")
                    s.resume = k_bios_resume_none;
                else
                    fail("{}: install_slots 0x{:08X}: resume must be \"jalr\", \"fallthrough\" or \"none\", got '{}'",
                         p, s.ram_addr, resume);
            }
            b.install_slots.push_back(s);
        }
    if (rec.contains("runtime_exports")) {
        const toml::value &exports = toml::find(rec, "runtime_exports");
        if (exports.contains("shell_entry_phys"))
            b.shell_entry_phys = read_hex32(exports, "shell_entry_phys", "runtime_exports.shell_entry_phys");
        if (exports.contains("deliver_event_ret"))
            b.deliver_event_ret = read_hex32(exports, "deliver_event_ret", "runtime_exports.deliver_event_ret");
    }
}

} // namespace

BiosConfig load_bios_config(const std::filesystem::path &path)
{
    BiosConfig b;
    b.profile_path = path.has_root_directory() ? path : std::filesystem::absolute(path);
    const std::string p = b.profile_path.string();
    if (!std::filesystem::exists(b.profile_path))
        fail("config file not found: {}", p);
    b.project_root = find_project_root(b.profile_path);
    toml::value root;
    try {
        root = toml_file::parse(b.profile_path);
    } catch (const toml::syntax_error &e) {
        fail("TOML syntax error in {}: {}", p, e.what());
    }
    if (root.contains("runtime"))
        fail("{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
             "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)",
             p);
    const char *table = root.contains("program") ? "program" : root.contains("game") ? "game" : nullptr;
    if (!table)
        fail("{}: missing [program] (or [game]) block", p);
    const toml::value &program = toml::find(root, table);
    b.name = read_text(program, "name");
    if (program.contains("id"))
        b.id = read_text(program, "id");
    std::string rom_text;
    if (program.contains("rom"))
        rom_text = read_text(program, "rom");
    else if (program.contains("exe"))
        rom_text = read_text(program, "exe");
    else
        fail("{}: [program] missing 'rom' or 'exe' field", p);
    b.rom = resolve_rom(b.project_root, rom_text);
    b.load_address = read_hex32(program, "load_address", "program.load_address");
    b.entry_pc = program.contains("entry_pc") ? read_hex32(program, "entry_pc", "program.entry_pc") : b.load_address;
    b.text_size = read_hex32(program, "text_size", "program.text_size");
    if (program.contains("image")) {
        const toml::value &image = toml::find(program, "image");
        if (image.contains("sha256"))
            b.sha256 = read_text(image, "sha256");
        if (image.contains("redistributable"))
            b.redistributable = read_bool(image, "redistributable");
    }
    if (!root.contains("recompiler"))
        fail("{}: missing [recompiler] block", p);
    const toml::value &rec = toml::find(root, "recompiler");
    if (!rec.contains("seeds"))
        fail("{}: [recompiler] missing 'seeds' field", p);
    b.seeds = resolve_against(b.project_root, read_text(rec, "seeds"));
    b.out_dir = resolve_against(b.project_root, rec.contains("out_dir") ? read_text(rec, "out_dir") : "generated");
    if (rec.contains("strict"))
        b.strict = read_bool(rec, "strict");
    b.out_stem = rec.contains("out_stem") ? read_text(rec, "out_stem")
                                          : derive_out_stem(std::filesystem::path(rom_text).filename().string());
    read_recompiler_structures(rec, p, b);
    return b;
}

} // namespace KorvalithV4
