// render_vk/vk_shaders.cpp — the nine SPIR-V modules, compiled from the GLSL beside this file at build time.
#include <cstdint>

#include "render_vk/vk_internal.h"

#include "spv_blit_frag.h"
#include "spv_blit_vert.h"
#include "spv_geo_frag.h"
#include "spv_geo_tex_frag.h"
#include "spv_geo_tex_vert.h"
#include "spv_geo_vert.h"
#include "spv_pack_comp.h"
#include "spv_present_frag.h"
#include "spv_present_vert.h"

#define VK_SHADER(name) {#name, spv_##name, sizeof spv_##name}
const VkShaderBlob k_vk_shaders[9] = {
    VK_SHADER(geo_vert),  VK_SHADER(geo_frag),  VK_SHADER(geo_tex_vert), VK_SHADER(geo_tex_frag),
    VK_SHADER(blit_vert), VK_SHADER(blit_frag), VK_SHADER(pack_comp),    VK_SHADER(present_vert),
    VK_SHADER(present_frag),
};
