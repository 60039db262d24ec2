// widescreen/velko_presentation.cpp — the game's widescreen plug-ins. The packet addresses and guard words
// are those of the game's main executable; another build has other guard words and gets no HUD anchors.
#include "widescreen/velko_presentation.h"

#include <cstring>

#include "core/cpu_state.h"
#include "host/frontend.h"
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_tags.h"

namespace {

constexpr uint32_t k_submit_list_entry = 0x80052CF0u;
constexpr uint32_t k_left_hud_guard = 0x800427F8u, k_left_hud_guard_word = 0x3C02800Cu;
constexpr uint32_t k_right_panel_guard = 0x80024DA0u, k_right_panel_guard_word = 0x3C028011u;
constexpr uint32_t k_ram_end = 0x200000u;
// Bounds the walk in velko_tag_backdrop: a list that loops through several nodes would otherwise
// go on forever, since only a node linked to itself is caught there.
constexpr int      k_max_nodes = 8192;

// The cast through int16_t keeps the sign: a low half of 0xFFF0 reads as -16, not 65520.
int16_t vertex_x(uint32_t word) { return int16_t(word & 0xFFFF); }
int16_t vertex_y(uint32_t word) { return int16_t(word >> 16); }

// A HUD panel (a 9-word textured quad) at one of its known addresses, while the guard word says it is
// this build of the game.
void tag_panel(uint32_t packet) {
    if ((packet == 0x800C26BCu || packet == 0x800C26E4u) && psx_mod_read_word(k_left_hud_guard) == k_left_hud_guard_word) {
        psx_mod_anchor_hud_primitive(packet, -1);
        psx_mod_counter_add("velko.wide.hud-left", 1);
    } else if ((packet == 0x80110434u || packet == 0x8011045Cu) &&
               psx_mod_read_word(k_right_panel_guard) == k_right_panel_guard_word) {
        psx_mod_anchor_hud_primitive(packet, 1);
        psx_mod_counter_add("velko.wide.preview-right", 1);
    }
}

// A monochrome or gouraud quad spanning the screen's whole width between two rows is background.
void tag_strip(uint32_t packet, uint32_t stride) {
    uint32_t v[4];
    // Skips the link word and the command word. Flat quads hold their corners at +8, +12, +16 and
    // +20; gouraud quads put a colour word between corners, so theirs sit at +8, +16, +24 and +32.
    for (uint32_t i = 0; i < 4; ++i) v[i] = psx_mod_read_word(packet + 8 + stride * i);
    const int32_t y0 = vertex_y(v[0]), y2 = vertex_y(v[2]);
    // Corners 0 and 2 must form the left edge, 1 and 3 the right one. (0,0) (320,0) (0,120)
    // (320,120) passes; a right edge at 319, a slanted row or zero height does not.
    if (vertex_x(v[0]) != 0 || vertex_x(v[2]) != 0 || vertex_x(v[1]) != 320 || vertex_x(v[3]) != 320 ||
        vertex_y(v[1]) != y0 || vertex_y(v[3]) != y2 || y0 < 0 || y0 >= y2 || y2 > 240)
        return;
    gpu_ws_tag_background_prim(packet);
    psx_mod_counter_add("velko.wide.background", 1);
}

[[maybe_unused]] const int s_registered = (velko_register_presentation(), 0);

}  // namespace

void velko_register_presentation(void) {
    psx_mod_register_activation_plugin("velko.adaptive-view", velko_adaptive_view);
    psx_mod_register_function_entry_plugin("velko.adaptive-view", k_submit_list_entry, velko_tag_backdrop);
    psx_mod_register_activation_plugin("velko.presentation.stable-textures", velko_stable_textures);
    psx_mod_register_savestate_plugin("velko.presentation.stable-textures", velko_stable_textures);
}

void velko_adaptive_view(void) {
    char aspect[16];
    if (!psx_mod_option_value("velko.enhancement.widescreen", "widescreen", "aspect", aspect, sizeof aspect))
        std::strcpy(aspect, "adaptive");
    struct Fixed {
        const char *name;
        uint32_t    num, den;
    };
    static constexpr Fixed k_fixed[] = {{"4:3", 4, 3}, {"16:9", 16, 9}, {"21:9", 21, 9}, {"32:9", 32, 9}};
    bool fixed = false;
    for (const Fixed &f : k_fixed) {
        if (std::strcmp(aspect, f.name) != 0) continue;
        psx_mod_set_fixed_display_aspect(f.num, f.den);
        fixed = true;
    }
    // Any name outside the table ends here, so an unrecognised option value behaves like
    // "adaptive".
    if (!fixed) {
        psx_mod_set_fixed_display_aspect(16, 9);
        psx_mod_set_adaptive_display_aspect(0, 0);
    }
    psx_mod_set_native_wide_projection_correction(1);
}

void velko_tag_backdrop(CPUState *ctx, uint32_t) {
    // The routine's first argument, register a0, with the segment bits dropped so that the range
    // checks work on plain RAM offsets. The addresses in tag_panel need the 0x80000000 that is put
    // back below.
    uint32_t a = ctx->gpr[4] & 0x1FFFFFFFu;
    if (a > 0x1FFFFCu || (a & 3)) return;
    for (int step = 0; step < k_max_nodes; ++step) {
        const uint32_t packet = a | 0x80000000u;
        const uint32_t h = psx_mod_read_word(packet), n = h >> 24;
        // Needs at least five words, the flat quad's size, and the whole packet inside RAM: at
        // 0x1FFFE8 the link and five words end exactly at 0x200000 and are read; four bytes higher
        // they are not.
        if (h > 0x04FFFFFFu && a + 4 * n + 4 <= k_ram_end) {
            const uint32_t op = psx_mod_read_word(packet + 4) >> 24;
            if (op == 0x2C && n == 9) tag_panel(packet);
            else if (op == 0x28 && n == 5) tag_strip(packet, 4);
            else if (op == 0x38 && n == 8) tag_strip(packet, 8);
        }
        // The end marker 0xFFFFFF lies above 0x1FFFFC, so the range test also ends a complete
        // list.
        const uint32_t e = h & 0xFFFFFFu;
        if (e == a || e > 0x1FFFFCu || (e & 3)) return;
        a = e;
    }
}

void velko_stable_textures(void) { psx_mod_set_texture_filter(2); }
