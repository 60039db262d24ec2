// A temporary overlay cache for the loader's and dispatch's tests: RAM holding two functions of 0x40 bytes
// at physical 0x10000 and 0x10040, their manifest, and the hand-written fixture modules
// (tests/interp/modules) copied into place.
#pragma once
#include "core/interrupts.h"
#include "core/memory.h"
#include "disc/digest.h"
#include "guest/psx_bios_backend.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader_control.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

inline constexpr uint32_t k_code = 0x10000;  // physical; the fixtures serve 0x80010000 and 0x80010040
inline constexpr uint32_t k_config_hash = 0x12AB;
inline const char *const k_game = "SLUS_000.01";

inline uint32_t code_crc(uint32_t physical) { return crc32_compute(&g_psx_ram[physical], 0x40); }

// Two functions of 0x40 bytes each (no jumps), as a manifest names them.
inline std::string manifest_text(const std::string &head, uint32_t second_crc_flip = 0, uint32_t segment = 0x80000000)
{
    char text[512];
    snprintf(text, sizeof text,
             "# korvalith overlay provenance hosted-v1\n%sF %08X %08X\nR 80010000 40\nF %08X %08X\nR 80010040 40\n",
             head.c_str(), segment | 0x10000, code_crc(k_code), segment | 0x10040,
             code_crc(k_code + 0x40) ^ second_crc_flip);
    return text;
}

class OverlayLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loader lives as long as the process: the modules earlier tests loaded go out of use, the
        // dispatch counters start from 0 and no call bail a write into running code raised is left up, so
        // that a test sees only its own.
        for (int i = 0; i < overlay_loader_candidate_count(); ++i)
            overlay_loader_set_candidate_state(i, k_overlay_blacklisted);
        memset(&overlay_dispatch_stats(), 0, sizeof(OverlayDispatchStats));
        g_psx_call_bail = 0;
        psx_irq_held_update();
        for (uint32_t i = 0; i < 0x80; i += 4) {
            uint32_t word = 0x24020000u | i;  // addiu v0, zero, i
            memcpy(&g_psx_ram[k_code + i], &word, 4);
        }
        char pattern[] = "/tmp/overlay_loader_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        overlay_loader_set_load_freeze(0);
        fs::remove_all(root_);
    }
    fs::path tag_dir(const char *tier)
    {
        char out[k_overlay_path_max];
        EXPECT_EQ(overlay_cache_tag_dir(out, sizeof out, (root_ / "cache").c_str(), k_game, tier, k_config_hash), 1);
        return out;
    }
    // Copies a fixture module to `path` and writes its manifest beside it.
    fs::path place(const fs::path &path, const char *variant, const std::string &manifest)
    {
        fs::create_directories(path.parent_path());
        fs::copy_file(fs::path(OVERLAY_FIXTURE_DIR) / (std::string("overlay_fixture_") + variant + ".so"), path,
                      fs::copy_options::overwrite_existing);
        fs::permissions(path, fs::perms::owner_all);
        if (!manifest.empty()) std::ofstream(fs::path(path).replace_extension(".ranges")) << manifest;
        return path;
    }
    void init() { overlay_loader_init((root_ / "cache").c_str(), k_game, k_config_hash); }
    fs::path root_;
};

