// texpacks/gpu_hd_textures_internal.h — the texture-replacement session's record, shared by the session
// control (gpu_hd_textures.cpp) and the draw composition (gpu_hd_textures_compose.cpp); not for callers.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "texpacks/gpu_hd_textures.h"
#include "texpacks/hd_texture_pack.h"
#include "texpacks/yaml_texture_pack.h"

// A draw's image composed from native texels and the replacement pieces over them.
struct HdComposition {
    std::vector<uint64_t> key;
    std::vector<uint8_t>  rgba;
    uint32_t              width = 0, height = 0;
    uint64_t              id = 0;  // bit 63 set: never a pack's entry key
    uint64_t              last_use = 0;
};

struct HdSession {
    std::string      root;
    HdTexturePack   *ini_pack = nullptr;   // a Hashes.ini pack, when the folder is one
    YamlTexturePack *yaml_pack = nullptr;  // always: dumping goes through it
    bool             replace = false;
    bool             dump = false;
    bool             dump_failed = false;  // no draw is offered for dumping until the dump switch changes
    bool             copy_pending = false;
    std::vector<std::shared_ptr<HdComposition>> compositions;
    uint64_t                                    composition_bytes = 0;
    uint64_t                                    use_clock = 0;
    std::string                                 last_error;
    std::deque<std::string>                     diagnostic_texts;  // every text handed out stays valid
    uint64_t draw_queries = 0, matched_draws = 0, ready_draws = 0, applied_draws = 0;

    ~HdSession();  // destroys the Hashes.ini pack, then the config.yaml pack
};

// The open session or null, the GPU's 1x VRAM, and the generation every handed-out image carries.
HdSession *gpu_hd_session(void);
uint16_t  *gpu_hd_native_vram(void);
uint64_t   gpu_hd_generation(void);

// The query of one textured draw; false for a draw that cannot be one (no VRAM, mode 3, texels outside
// 0..255 or reversed).
bool gpu_hd_build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const uint32_t range[4],
                        uint32_t texture_window, HdTextureDrawQuery *out);
// Offers a draw to the config.yaml pack for dumping while dumping runs; a failure stops the offers.
void gpu_hd_dump_query(HdSession &session, const HdTextureDrawQuery &query, int semi_transparent);
// Drops the compositions (here and in the renderer) and every pack's tracking.
void gpu_hd_reset_session_tracking(HdSession &session);
