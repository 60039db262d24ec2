// tests/guest/biosrun/bios_dump.cpp — a retail-shaped BIOS dump and its toolchain folder.
#include "tests/guest/biosrun/bios_dump.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "bios/openbios_exports.h"
#include "disc/digest.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t k_scph1001 = 0x37157331u;

std::string read_text(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

// The CRC is affine in the data bits, so the 32 single-bit differences are solved for the wanted change.
void bios_dump_force_crc(std::vector<uint8_t> &b, size_t at, uint32_t target)
{
    // The four bytes start at zero so that `base` is the CRC of the buffer with an empty hole.
    // Each value below is then a plain difference from it, and the solution can be written
    // straight in instead of xored over old contents.
    std::memset(&b[at], 0, 4);
    const uint32_t base = crc32_compute(b.data(), b.size());
    uint32_t basis_value[32] = {}, basis_mask[32] = {};
    for (uint32_t k = 0; k < 32; ++k) {
        // Bit k lives in byte k / 8 at position k % 8, so k = 10 flips bit 2 of the second byte.
        // The same flip below undoes it before the next k.
        b[at + k / 8] ^= uint8_t(1u << (k % 8));
        uint32_t value = crc32_compute(b.data(), b.size()) ^ base, mask = 1u << k;
        b[at + k / 8] ^= uint8_t(1u << (k % 8));
        // Gaussian elimination over xor: a difference is reduced by its highest set bit until it
        // fills a free slot. basis_mask remembers which data bits were combined to reach
        // basis_value.
        for (int bit = 31; bit >= 0 && value; --bit) {
            if (!(value >> bit & 1))
                continue;
            if (!basis_value[bit]) {
                basis_value[bit] = value;
                basis_mask[bit] = mask;
                value = 0;
            } else {
                value ^= basis_value[bit];
                mask ^= basis_mask[bit];
            }
        }
    }
    uint32_t want = base ^ target, bits = 0;
    // Going from the top bit down works because basis_value[bit] has nothing set above `bit`, so
    // clearing one bit leaves the higher ones clear.
    for (int bit = 31; bit >= 0; --bit)
        if (want >> bit & 1) {
            want ^= basis_value[bit];
            bits ^= basis_mask[bit];
        }
    for (uint32_t k = 0; k < 4; ++k)
        b[at + k] = uint8_t(bits >> (8 * k));
}

void bios_dump_write_scph1001(const fs::path &path)
{
    std::ifstream in(OPENBIOS_ROM_FILE, std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(rom.size(), 4u);
    // The image gives up its last four bytes to the forced CRC; everything before them stays as it
    // was.
    bios_dump_force_crc(rom, rom.size() - 4, k_scph1001);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(rom.data()), std::streamsize(rom.size()));
}

void bios_dump_make_toolchain(const fs::path &toolchain)
{
    fs::create_directories(toolchain / "profiles");
    const fs::path real = KORVALITH_OVERLAY_TOOLCHAIN;
    for (const char *name : {"python", "compiler.txt", "bios_module_build.py", "korvalith-bios", "include"})
        fs::create_symlink(real / name, toolchain / name);
    std::string profile = read_text(OPENBIOS_PROFILE_FILE);
    auto replace = [&](const std::string &from, const std::string &to) {
        const size_t at = profile.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        profile.replace(at, from.size(), to);
    };
    replace("id = \"OPENBIOS\"", "id = \"SCPH-1001\"");
    replace("redistributable = true", "redistributable = false");
    replace("out_stem = \"OpenBIOS\"", "out_stem = \"SCPH1001\"");
    // The changed tail gives the dump another SHA-256 than our image, so the digest line goes,
    // newline included.
    const size_t sha = profile.find("sha256 = ");
    profile.erase(sha, profile.find('\n', sha) + 1 - sha);
    std::ofstream(toolchain / "profiles" / "SCPH1001.toml", std::ios::binary) << profile;
    fs::copy_file(OPENBIOS_SEEDS_FILE, toolchain / "profiles" / "SCPH1001.seeds");
}
