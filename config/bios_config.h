// config/bios_config.h — BIOS profiles: the facts about one BIOS ROM image and how its code is recompiled.
//
// A profile names the ROM, its load address, entry point and text size, its digest, and the structures the
// recompiled image needs (kernel-call vector tables, aliases, ROM-to-RAM copies, install slots, runtime
// exports). It holds no preferences: a [runtime] table refuses the file. Usable from host tools.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KorvalithV4 {

struct BiosVectorTable {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo = 0;
    uint32_t rom_hi = 0;
    uint32_t ram_lo = 0;
    uint32_t runtime_base = 0;
    bool dispatch_from_ram = false; // dispatch_key "ram" (true) or "rom" (false)
    bool kernel_bless = false;
};

inline constexpr int32_t k_bios_resume_jalr = 0;
inline constexpr int32_t k_bios_resume_fallthrough = 1;
inline constexpr int32_t k_bios_resume_none = 2;

struct BiosInstallSlot {
    uint32_t ram_addr = 0;
    uint32_t len = 0x10;
    int32_t resume = k_bios_resume_jalr;
};

struct BiosConfig {
    std::filesystem::path profile_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string sha256;
    bool redistributable = false;
    std::filesystem::path seeds;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVectorTable> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddrCopy> address_model_copy;
    std::vector<BiosInstallSlot> install_slots;
    uint32_t shell_entry_phys = 0;  // non-zero enables the boot skip
    uint32_t deliver_event_ret = 0; // non-zero enables the kernel-call HLE tier
};

// Reads a profile (absolute, or relative to the working folder). Throws on the first fault; a ROM that
// cannot be found is no fault (the record names the path as resolved).
BiosConfig load_bios_config(const std::filesystem::path &path);

} // namespace KorvalithV4
