// widescreen/ws_frame.cpp — per-frame and per-primitive services of the widescreen layer: display
// widths, split-screen detection and local viewports, native-wide bounds, offset, targets and HUD shift,
// tag lookups and the tag-driven transforms. Outside native-wide or projection mode each answers 4:3.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gte/pgxp.h"
#include "host/host_frame.h"
#include "render_gl/gpu_gl_renderer.h"
#include "media/mdec.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_frame.h"
#include "widescreen/ws_internal.h"
#include "widescreen/ws_tags.h"
#include "widescreen/ws_ui_group.h"

namespace {

// Unsigned on purpose: ages are taken as differences, so a stamp later than the current frame
// wraps to a huge age and fails every "at most n frames old" test.
uint32_t frame_now(void) { return uint32_t(s_frame_count); }

// Answers kept while the GP0 execution runs one command, which asks each of them many times; nothing in a
// command changes them (the display registers change only through GP1). Each has a bit in asked, set once
// it is kept; all are cleared when a command begins. The 4:3 answer is kept only from the command's steps
// on (its bookkeeping may move the stamps the decision reads) and only while no predicate is installed
// (those are asked every time).
struct CommandMemo {
    // open holds from ws_command_begin to ws_command_end; steps is the narrower span in which the
    // 4:3 answer may be kept too.
    bool               open, steps;
    uint8_t            asked;
    int32_t            native_43, offset, display_width;
    // Null is a valid kept answer here (the command has no tag), which is why the asked bits and
    // not the values tell what is known.
    const WsSpriteTag *tag;
    GpuDisplayInfo     display;
};
CommandMemo s_command{};

enum : uint8_t {
    k_kept_native_43 = 1,
    k_kept_offset = 2,
    k_kept_display_width = 4,
    k_kept_tag = 8,
    k_kept_display = 16,
};

// The kept answer while keep holds (asked on the first call), a fresh one otherwise.
template <typename T, typename Ask>
T kept(bool keep, uint8_t bit, T &answer, Ask ask) {
    // Outside the span the memo is neither read nor written, so a caller between commands sees
    // register changes at once.
    if (!keep) return ask();
    if (!(s_command.asked & bit)) {
        answer = ask();
        s_command.asked |= bit;
    }
    return answer;
}

// The configured aspect compared with 4:3 by cross-multiplying, without division: 16:9 gives 36 <
// 48, true; 4:3 itself gives 12 < 12, false.
bool wider_than_43(void) { return ws_cfg_den * 4 < ws_cfg_num * 3; }

bool squeeze(void) { return ws_xnum != ws_xden; }

// Moves x towards the anchor a by ws_xnum / ws_xden, rounding halves away from the anchor so that
// both sides behave alike. At 3/4 with a = 160, x = 10 is 150 left of it: (-450 - 2) / 4 = -113,
// giving 47. The product is 64-bit so large coordinates do not overflow.
int32_t squeeze_x(int32_t x, int32_t a) {
    const int64_t d = int64_t(x) - a;
    const int64_t r = d >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return int32_t(a + (int64_t(ws_xnum) * d + r) / ws_xden);
}

// Rounded to nearest but at least 1, so a narrow element never vanishes: at 3/4 a width of 10
// becomes 8 and a width of 1 stays 1.
int32_t squeeze_w(int32_t w) {
    const int64_t v = (int64_t(ws_xnum) * w + ws_xden / 2) / ws_xden;
    return v < 1 ? 1 : int32_t(v);
}

// Kept from the command's beginning, not only from its steps: the display registers do not depend
// on the scene decision or its stamps.
GpuDisplayInfo display(void) {
    return kept(s_command.open, k_kept_display, s_command.display, [] {
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        return d;
    });
}

int32_t display_height_or_240(void) {
    const GpuDisplayInfo d = display();
    return d.height ? int32_t(d.height) : 240;
}

// The configured game-state word decides whether split screen may count. With no address or no
// values there is no gate and the answer is yes; otherwise the word must equal one of at most the
// first 16 values.
bool gate_passes(void) {
    if (!ws_local_viewport_state_addr || ws_local_viewport_state_value_count < 1) return true;
    const int32_t word = int32_t(psx_read_word(ws_local_viewport_state_addr));
    for (int32_t i = 0; i < ws_local_viewport_state_value_count && i < 16; ++i)
        if (ws_local_viewport_state_values[i] == word) return true;
    return false;
}

// half is one player's share of the display, lvw the width that share is presented at, and slack
// the pixels between half and the full wide picture. The numbers mean something only while valid
// is set.
struct LocalGeometry {
    bool    valid;
    int32_t half, lvw, slack;
};

LocalGeometry local_geometry(void) {
    const GpuDisplayInfo d = display();
    LocalGeometry g{false, 0, 0, 0};
    const int32_t W = int32_t(d.width);
    // An odd width has no exact middle, and a blanked, 24-bit or empty display shows no split
    // scene, so all of these leave the geometry invalid.
    if (d.disabled || d.depth24 || W <= 1 || (W & 1) || d.height == 0) return g;
    g.half = W / 2;
    // One half is shown over the whole wide picture. A 320-pixel display at 16:9 gives (15360 +
    // 18) / 36 = 427; with half 160 the slack is 267 and lvw is 160 + 2 * 133 = 426, kept even so
    // that both sides get the same padding.
    const int64_t wide = (int64_t(W) * ws_cfg_num * 3 + int64_t(ws_cfg_den) * 2) / (int64_t(ws_cfg_den) * 4);
    g.slack = int32_t((wide > g.half ? wide : g.half) - g.half);
    g.lvw = g.half + 2 * (g.slack / 2);
    g.valid = true;
    return g;
}

// *g is filled only when the split-screen condition holds: the geometry is worked out only then.
bool split_geometry(LocalGeometry *g) {
    if (!ws_split_screen_condition()) return false;
    *g = local_geometry();
    // A slack of 1 halves to a padding of 0, so there would be nothing to reveal.
    return g->valid && g->slack > 1;
}

// Movie test, evaluated at most once per frame.
bool movie_playing(void) {
    const int32_t f = int32_t(frame_now());
    // The answer is frozen for the frame, so primitives of one frame cannot disagree when a movie
    // starts or ends in the middle of it.
    if (s_ws_fmv_frame_cache == f) return s_ws_fmv_cached != 0;
    s_ws_fmv_frame_cache = f;
    s_ws_fmv_cached = (display_depth & 1) ? 1 : (mdec_recently_active(30) ? 1 : 0);
    return s_ws_fmv_cached != 0;
}

// Holds only while the latest incomplete frame is the sustained one itself, and for six frames
// after it: stamped at 100, it covers 100 to 106.
bool backdrop_veto(void) {
    return ws_bdx.sustained && ws_bdx.last_incomplete_frame == ws_bdx.sustained_frame &&
           frame_now() - uint32_t(ws_bdx.sustained_frame) <= 6;
}

// The packet key of the command's node (command address - 4), or 0.
uint32_t node_key(void) {
    // 0xFFFFFFFF stands for a command without a source address; the lookup treats the returned 0
    // as "no key".
    if (gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
    return psx_gpu_packet_key(gp0_cmd_source_addr - 4);
}

// Open-addressed lookup: it starts at the key's word index and looks at eight slots, wrapping in
// 4096. A stale or foreign slot does not end the search, so an entry behind it is still found. A
// tag lives for the frame it was set in and two more.
const WsSpriteTag *find_sprite_tag(uint32_t key) {
    if (key == 0) return nullptr;
    const uint32_t f = frame_now();
    for (uint32_t i = 0; i < 8; ++i) {
        const WsSpriteTag &t = ws_tags[((key >> 2) + i) & 0xFFF];
        if (t.key == key && f - t.frame <= 2) return &t;
    }
    return nullptr;
}

// Guards against reused packet memory: the same address with other words must not inherit an old
// tag. The length is compared first, so the fingerprint is computed only when it can match.
bool command_matches(uint32_t word_count, uint64_t hash) {
    return word_count == uint32_t(gp0_words_needed) &&
           hash == ws_packet_fingerprint(gp0_cmd_buf, uint32_t(gp0_words_needed));
}

// The tag that marks the current command (sprite tag by either key, or a matching screen tag in mode 1).
const WsSpriteTag *command_tag_now(void) {
    if (ws_mode == 0 || gp0_cmd_source_addr == 0xFFFFFFFFu) return nullptr;
    // The node's key comes first. An ordinary tag there (screen 0) is accepted by address and age
    // alone, while a screen tag also needs mode 1 and unchanged words. If neither applies, the
    // command's own address is tried, and there only an ordinary tag counts.
    if (const WsSpriteTag *t = find_sprite_tag(node_key())) {
        if (t->screen == 0 || (ws_mode == 1 && command_matches(t->word_count, t->hash))) return t;
    }
    if (const WsSpriteTag *t = find_sprite_tag(psx_gpu_packet_key(gp0_cmd_source_addr)))
        if (t->screen == 0) return t;
    return nullptr;
}

const WsSpriteTag *command_tag(void) { return kept(s_command.open, k_kept_tag, s_command.tag, command_tag_now); }

int32_t sign(int32_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

const WsPrimitiveRole *fresh_role(void) { return gpu_cmd_role(); }

}  // namespace

// ---- display widths and split screen ----

namespace {
int32_t display_width_now(void) {
    LocalGeometry g;
    // In split screen the callers' display is one half, so margins, thirds and full-width tests
    // are worked out against that half.
    if (split_geometry(&g)) return g.half;
    const uint32_t w = gpu_display_width();
    return w ? int32_t(w) : 320;
}
}  // namespace

int32_t ws_disp_w(void) {
    return kept(s_command.open, k_kept_display_width, s_command.display_width, display_width_now);
}

int32_t gpu_ws_display_width(void) { return ws_disp_w(); }

// The x that goes with ws_disp_w: the left edge of the local half, or 0 (not the display's own x)
// without a split. Callers subtract it from primitive coordinates.
int32_t ws_disp_x(void) {
    LocalGeometry g;
    if (!split_geometry(&g)) return 0;
    return int32_t(display_area_x) + (ws_local_viewport_slot == 1 ? g.half : 0);
}

int32_t gpu_ws_netplay_local_viewport_base_x(void) { return ws_disp_x(); }

int ws_local_viewport_layout(int32_t *x, int32_t *half, int32_t *lvw, int32_t *pad) {
    LocalGeometry g = local_geometry();
    // Nothing is written when the condition or the geometry fails, but the outputs are already
    // written when only the last test fails. Callers that go on after a 0 therefore reset their
    // own copy of x to 0.
    if (!(ws_split_screen_condition() && g.valid)) return 0;
    if (x) *x = int32_t(display_area_x) + (ws_local_viewport_slot == 1 ? g.half : 0);
    if (half) *half = g.half;
    if (lvw) *lvw = g.lvw;
    if (pad) *pad = g.slack / 2;
    return g.half < g.lvw && g.slack > 1;
}

// 0 doubles as "no local viewport", which ws_nw_present_width relies on.
int32_t gpu_ws_netplay_local_viewport_width(void) {
    int32_t lvw = 0;
    return ws_local_viewport_layout(nullptr, nullptr, &lvw, nullptr) ? lvw : 0;
}

int ws_local_viewport_draw_target(int32_t *x) {
    int32_t lx = 0, half = 0;
    if (!ws_local_viewport_layout(&lx, &half, nullptr, nullptr)) return 0;
    if (display().height == 0) return 0;
    // The right edge of the drawing area is inclusive while lx + half is one past the half, hence
    // >= on one side and < on the other.
    if (!(int32_t(draw_area_right) >= lx && int32_t(draw_area_left) < lx + half && draw_area_top <= draw_area_bottom))
        return 0;
    if (x) *x = lx;
    return 1;
}

int ws_local_viewport_divider(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour, int32_t semi) {
    if (!ws_native_wide_active() || !ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) return 0;
    // Only an opaque black bar can be the divider; a coloured or semi-transparent one is part of
    // the scene.
    if (colour != 0 || (semi & 1)) return 0;
    const GpuDisplayInfo d = display();
    // The bar must lie within a pixel of the display's middle and span its full height. For a
    // display at x 0 and 320 wide, mid is 160, so after the drawing offset x0 must be at least 159
    // and x1 at most 161.
    const int32_t        mid = int32_t(d.display_x) + int32_t(d.width) / 2;
    return x0 + draw_offset_x >= mid - 1 && x1 + draw_offset_x <= mid + 1 && x0 < x1 && y0 <= 0 &&
           y1 >= int32_t(d.height);
}

// Works out the display size from the raw registers, then marks whether this drawing area looks
// like the left or right half of it. The marks add up over calls, because each half arrives as its
// own drawing area.
void split_trace_note_draw_area(void) {
    // Video clocks per pixel for each horizontal resolution. A range of 2560 clocks at divider 8
    // gives 320; adding 2 and clearing the low two bits rounds to a multiple of four.
    const uint32_t d = hres2 ? 7 : (hres1 == 0 ? 10 : hres1 == 1 ? 8 : hres1 == 2 ? 5 : 4);
    int32_t        W0;
    if (h_display_x1 < h_display_x2) {
        W0 = int32_t((((h_display_x2 - h_display_x1) / d) + 2) & ~3u);
        if (W0 == 0) W0 = 4;
    } else {
        // An empty or reversed range gives no width, so the nominal width of the mode is used.
        W0 = hres2 ? 368 : (hres1 == 0 ? 256 : hres1 == 1 ? 320 : hres1 == 2 ? 512 : 640);
    }
    const int32_t W = W0 < 640 ? W0 : 640;
    // Scanlines outside the visible range of the video standard are cut off. If both ends clamp to
    // the same line the height is 0, and the size test below rejects it.
    const int32_t top = video_mode ? 20 : 16, end = video_mode ? 308 : 256;
    int32_t       H;
    if (v_display_y1 >= v_display_y2) {
        H = 240;
    } else {
        const int32_t y1 = int32_t(v_display_y1) < top ? top : (int32_t(v_display_y1) > end ? end : int32_t(v_display_y1));
        const int32_t y2 = int32_t(v_display_y2) < top ? top : (int32_t(v_display_y2) > end ? end : int32_t(v_display_y2));
        H = y2 > y1 ? y2 - y1 : 0;
    }
    if (vres) H *= 2;
    const int32_t dx = int32_t(display_area_x), dy = int32_t(display_area_y), Hc = H < 512 ? H : 512;
    // A display that is 24-bit, disabled, narrower than 256, lower than 128, odd in width or
    // reaching outside the 1024 by 512 video memory cannot be judged; nor can an empty drawing
    // area. Earlier marks are left as they are.
    if ((display_depth & 1) || W0 <= 255 || H <= 127 || (W & 1) || display_disabled || dx + W > 1024 || dy + Hc > 512 ||
        draw_area_left >= draw_area_right || draw_area_top >= draw_area_bottom)
        return;
    // The tolerance is 8 pixels for narrow displays and a 32nd of the width otherwise, 10 at 320.
    // m is the first column of the right half.
    const int32_t t = W0 <= 287 ? 8 : W / 32, m = dx + W / 2;
    // Marks made for another display size do not belong with this one. A size of 0 by 0 means
    // nothing was noted yet, so there is nothing to clear.
    if ((split_trace_this.display_w || split_trace_this.display_h) &&
        (split_trace_this.display_w != W || split_trace_this.display_h != Hc)) {
        split_trace_this.left = split_trace_this.right = 0;
    }
    split_trace_this.display_w = uint16_t(W);
    split_trace_this.display_h = uint16_t(Hc);
    const int32_t l = int32_t(draw_area_left), r = int32_t(draw_area_right);
    // With dx 0 and W 320, an area of 0..159 marks the left and 160..319 the right. A full-width
    // area of 0..319 marks neither, as its right edge is 160 away from the middle and so is its
    // left.
    if (l <= dx + t && std::abs(r - (m - 1)) <= t) split_trace_this.left = 1;
    if (std::abs(l - m) <= t && r >= dx + W - 1 - t) split_trace_this.right = 1;
}

// Both halves must have been seen recently, each with an age of at most 8, so one missed frame
// does not drop the split.
int32_t gpu_last_frame_vertical_split_screen(void) {
    return split_recent_left_age <= 8 && split_recent_right_age <= 8 && gate_passes();
}

void gpu_vertical_split_debug(int32_t *split, int32_t *left_age, int32_t *right_age) {
    if (split) *split = gpu_last_frame_vertical_split_screen();
    if (left_age) *left_age = split_recent_left_age;
    if (right_age) *right_age = split_recent_right_age;
}

void gpu_ws_set_netplay_local_viewport(int32_t enabled, int32_t slot) {
    ws_local_viewport_cfg = enabled != 0;
    ws_local_viewport_slot = slot == 1;
    // Both settings change the width and base the wide target is built from, so it is brought into
    // line at once. A slot other than 1 counts as 0.
    ws_nw_sync_target();
}

// ---- native-wide presentation ----

namespace {
// Retained-scene memory: the predicate may keep the last answer while the display area stays put.
int32_t retained_hold(int32_t D) {
    // Settles the 4:3 answer (1) or the wide one (0) when a retained-scene predicate is installed;
    // D is what the other tests would say. The movie test comes first in order, yet the predicate
    // is still asked during a movie, whose answer is 4:3 either way.
    const bool    movie = movie_playing();
    const int32_t result = s_ws_retained_scene_predicate();
    if (movie) {
        s_ws_scene_hold = WsSceneHold{1, 1, 0, s_ws_scene_hold.area_key};
        return 1;
    }
    // x and y of the display area packed into one number; x takes the low ten bits.
    const int32_t key = int32_t(display_area_x | (display_area_y << 10));
    // Gives back the answer already stored and takes D only when there is none. As the unarmed
    // path below stores its D each time, a scene that becomes retained continues with the picture
    // it had: a stored 0 followed by result 1 with D = 1 still gives 0.
    auto held = [&]() {
        if (s_ws_scene_hold.has_value) return s_ws_scene_hold.held;
        s_ws_scene_hold.has_value = 1;
        s_ws_scene_hold.held = D;
        return D;
    };
    if (result == 1) {
        s_ws_scene_hold.armed = 1;
        s_ws_scene_hold.area_key = key;
        return held();
    }
    // Result 2 keeps the answer only after a result 1 armed it and while the display area has not
    // moved. Anything else disarms and follows D again.
    if (result == 2 && s_ws_scene_hold.armed && key == s_ws_scene_hold.area_key) return held();
    s_ws_scene_hold.armed = 0;
    s_ws_scene_hold.has_value = 1;
    s_ws_scene_hold.held = D;
    return D;
}

// The tests found a reason for the wide picture, but a movie or a held answer may still turn it
// into 4:3.
int32_t wide_candidate(void) {
    if (ws_mode == 2 && s_ws_retained_scene_predicate) return retained_hold(0);
    return movie_playing() ? 1 : 0;
}

// The opposite default: only a held answer can make this wide. Without the predicate no movie test
// is needed, since a movie would give 4:3 as well.
int32_t not_wide(void) {
    if (ws_mode == 2 && s_ws_retained_scene_predicate) return retained_hold(1);
    return 1;
}
}  // namespace

namespace {
// Returns 1 for a 4:3 picture and 0 for a widened one. The first test that applies decides, so the
// order is the priority: native-scene predicate, game mode, world-scene predicate, split screen,
// fixed settings, backdrop veto, and last the latch driven by drawing activity.
int32_t present_native_43_now(void) {
    if (ws_mode == 0) return 0;
    if (s_ws_native_scene_predicate && s_ws_native_scene_predicate()) return 1;
    if (!ws_game_mode()) {
        // Leaving game mode drops the latch, so the next scene has to earn the wide picture again.
        ws_scene_latch.active = 0;
        if (ws_mode != 2 || !s_ws_retained_scene_predicate) return 1;
        return retained_hold(1);
    }
    if (ws_mode == 2 && s_ws_world_scene_predicate && s_ws_world_scene_predicate()) return wide_candidate();
    if (ws_local_viewport_cfg && ws_local_viewport_native && split_recent_left_age <= 8 &&
        split_recent_right_age <= 8 && gate_passes())
        return wide_candidate();
    if (ws_force_2d() || ws_gte_game_mode_cfg || ws_full_2d) return wide_candidate();
    const uint32_t f = frame_now();
    if (backdrop_veto()) {
        // An incomplete backdrop also closes the latch; after the veto ends, plain 3D activity is
        // not enough to widen again.
        ws_scene_latch.active = 0;
        return not_wide();
    }
    // A frame counter that ran backwards makes the latch's stamps meaningless, so it starts
    // closed.
    if (ws_scene_latch.valid && int32_t(f - uint32_t(ws_scene_latch.last_frame)) < 0) ws_scene_latch.active = 0;
    ws_scene_latch.valid = 1;
    ws_scene_latch.last_frame = int32_t(f);
    // Only this stamp opens the latch. Asked every frame with the stamp at 100 and no later
    // activity, it refreshes hold_frame up to 106, and the hold below keeps the picture wide
    // through 112; frame 113 is 4:3.
    if (f - uint32_t(ws_sust_ovh_stamp) <= 6) {
        ws_scene_latch.active = 1;
        ws_scene_latch.hold_frame = int32_t(f);
        return wide_candidate();
    }
    // World drawing keeps an open latch alive but never opens a closed one.
    if (f - uint32_t(ws_last_world3d_stamp) <= 2) {
        if (!ws_scene_latch.active) return not_wide();
        ws_scene_latch.hold_frame = int32_t(f);
        return wide_candidate();
    }
    // Six frames of grace bridge short gaps without drawing, so the picture does not flip between
    // widths.
    if (ws_scene_latch.active && f - uint32_t(ws_scene_latch.hold_frame) <= 6) return wide_candidate();
    ws_scene_latch.active = 0;
    return not_wide();
}
}  // namespace

int32_t gpu_ws_present_native_43(void) {
    return kept(s_command.steps, k_kept_native_43, s_command.native_43, present_native_43_now);
}

// Clearing asked is what discards the previous command's answers; the stale values themselves may
// stay.
void ws_command_begin(void) { s_command.open = true, s_command.steps = false, s_command.asked = 0; }

void ws_command_steps(void) {
    // An installed predicate can change its mind at any time, so with even one of them the
    // decision is worked out on every request.
    s_command.steps = s_command.open && !s_ws_native_scene_predicate && !s_ws_retained_scene_predicate &&
                      !s_ws_world_scene_predicate;
}

void ws_command_end(void) { s_command.open = s_command.steps = false; }

// The gate of the native-wide services in this layer; mode 1 (projection) never passes it.
int32_t ws_native_wide_active(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }

namespace {
int32_t configured_offset_now(void) {
    if (ws_mode != 2 || !wider_than_43()) return 0;
    LocalGeometry g;
    if (split_geometry(&g)) return g.slack / 2;
    const int64_t D = gpu_ws_display_width();
    // The margin on each side in display pixels, rounded to nearest. For 320 at 16:9 it is (12 *
    // 320 + 36) / 72 = 53. It follows from the settings alone, so callers test
    // ws_native_wide_active themselves.
    return int32_t(((3 * int64_t(ws_cfg_num) - 4 * int64_t(ws_cfg_den)) * D + 4 * int64_t(ws_cfg_den)) /
                   (8 * int64_t(ws_cfg_den)));
}
}  // namespace

int32_t ws_nw_configured_offset(void) {
    return kept(s_command.open, k_kept_offset, s_command.offset, configured_offset_now);
}

int32_t gpu_ws_configured_x_reveal(void) { return ws_nw_configured_offset(); }

// One split-screen half's width as the game loads it: in projection mode the half is squeezed too, so
// the loaded width widens by the squash ratio (rounded up).
int32_t psx_ws_local_viewport_width(int32_t width) {
    const int64_t W = display().width;
    // Only a width of exactly half the display is taken for a split-screen half. At a squash of
    // 3/4, 160 on a 320 display becomes (640 + 2) / 3 = 214; any other width passes through.
    if (ws_local_viewport_cfg && ws_mode == 1 && split_recent_left_age <= 8 && split_recent_right_age <= 8 &&
        gate_passes() && width > 0 && 2 * int64_t(width) == W)
        return int32_t((int64_t(width) * ws_xden + ws_xnum - 1) / ws_xnum);
    return width;
}

// The x a halfword store writes at a backdrop x site, spread over the wide picture (native wide) or
// squeezed about the view's centre (projection).
int32_t psx_ws_backdrop_x(int32_t x) {
    // A halfword store keeps just the low 16 bits, read as signed: 0xFFF0 is -16.
    x = int16_t(uint16_t(x));
    int32_t L = 0, lvw = 0;
    const bool layout = ws_local_viewport_layout(&L, nullptr, &lvw, nullptr) != 0;
    if (!layout) L = 0;
    if (ws_native_wide_active()) {
        // Scales about the centre of the view by D / W. With W 320 and a margin of 53, D is 426,
        // so x = 0 moves to -53 and x = 320 to 373, the edges of the wide picture.
        const int64_t W = ws_disp_w(), D = W + 2 * int64_t(ws_nw_configured_offset()), h = W / 2;
        const int64_t r = x - L - h;
        return int32_t(L + h + (D * r + (r >= 0 ? h : -h)) / W);
    }
    // Mode 0 squeezes whenever the ratio asks for it, without the 4:3 decision.
    if (!squeeze() || (ws_mode != 0 && gpu_ws_present_native_43())) return x;
    const uint32_t dw = display().width;
    const int64_t c = L + (layout ? lvw / 2 : (dw ? int32_t(dw / 2) : 160));
    const int64_t r = x - c;
    return int32_t(c + (int64_t(ws_xnum) * r + (r >= 0 ? ws_xden / 2 : -(ws_xden / 2))) / ws_xden);
}

int32_t ws_nw_extra(void) { return ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0; }

// A split-screen half already includes its padding in lvw, so the margins are added only on the
// path without a local viewport: 320 + 2 * 53 = 426.
int32_t ws_nw_present_width(void) {
    if (const int32_t lvw = gpu_ws_netplay_local_viewport_width()) return lvw;
    const GpuDisplayInfo d = display();
    const int32_t        w = d.width ? int32_t(d.width) : 320;
    return w + (ws_native_wide_active() ? 2 * ws_nw_configured_offset() : 0);
}

// Matches the renderer's wide target to the current decision and drawing area. It reads the
// drawing-area registers as they stand, so its result holds only until they or the settings
// change.
void ws_nw_sync_target(void) {
    if (!ws_native_wide_active()) {
        // The view is reset as well as the target, so no offset of the last wide scene remains
        // once the picture is 4:3.
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int32_t O = ws_nw_configured_offset();
    int32_t       lx = 0, half = 0, lvw = 0;
    const bool    layout = ws_local_viewport_layout(&lx, &half, &lvw, nullptr) != 0;
    gr_wide_configure(layout ? lvw : gpu_ws_display_width() + 2 * O, O);
    if (layout && display().height > 0 && half > 0 && lx <= int32_t(draw_area_right) &&
        lx + half > int32_t(draw_area_left) && draw_area_top <= draw_area_bottom) {
        gr_wide_set_target(lx);
        return;
    }
    // With a local viewport configured, drawing outside the local half must not reach the wide
    // target, not even through the general display test below.
    if (ws_local_viewport_cfg) {
        gr_wide_disable_target();
        return;
    }
    int32_t x = 0;
    // A drawing area that misses the displayed rectangle may still be a back buffer, recognised by
    // its left edge.
    if (ws_display_viewport_draw_target(&x)) gr_wide_set_target(x);
    else if (gpu_is_framebuffer_base(int32_t(draw_area_left))) gr_wide_set_target(int32_t(draw_area_left));
    else gr_wide_disable_target();
}

// The x shift that moves an interface element to the edge of the wide picture, from the surest
// evidence to the weakest: the role's anchor, an explicit tag, then the element's position. 0
// leaves it where it is.
int32_t ws_nw_hud_shift(int32_t min_x, int32_t width) {
    if (!ws_native_wide_active()) return 0;
    const WsPrimitiveRole *role = fresh_role();
    if (g_bg2d_host_size && role && role->world) return 0;
    const int32_t O = ws_nw_configured_offset();
    if (O <= 0) return 0;
    if (role && role->hud_anchor != 0) return role->hud_anchor * O;
    int32_t side = 0;
    // An explicit tag decides even when its side is 0: the element is then pinned to the centre
    // and the position rule is skipped.
    if (ws_explicit_hud_anchor(&side)) return O * sign(side);
    // The address is compared without its segment bits, against a range whose upper end is
    // exclusive.
    const uint32_t src = gp0_cmd_source_addr & 0x1FFFFFFFu;
    const bool     in_range = gp0_cmd_source_addr != 0xFFFFFFFFu && ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
                          src >= ws_nw_left_hud_packet_lo && src < ws_nw_left_hud_packet_hi;
    if (!in_range && !ws_nw_hud_corners) return 0;
    if (ws_anchor_addr && !ws_nw_hud_tag_rects && psx_ws_prim_is_tagged()) return 0;
    const int32_t b = gpu_ws_netplay_local_viewport_base_x(), D = gpu_ws_display_width();
    // c is six times the element's centre, so thirds are compared without fractions. With D 320
    // the limits are 640 and 1280: a 20-wide element at 10 gives 120 and goes left, one at 280
    // gives 1740 and goes right, one at 150 gives 960 and stays.
    const int32_t c = 6 * (min_x - b) + 3 * width;
    if (c < 2 * D) return -O;
    if (c > 4 * D) return O;
    return 0;
}

namespace {
template <size_t N>
void hud_shift_vertices(int32_t (&xs)[N]) {
    // All vertices get the same shift, so the polygon keeps its shape; deciding per vertex could
    // tear one that crosses a third of the screen.
    int32_t side = 0;
    if (ws_native_wide_active() && ws_explicit_hud_anchor(&side)) {
        const int32_t O = ws_nw_configured_offset();
        if (O <= 0 || side == 0) return;
        for (int32_t &x : xs) x += O * sign(side);
        return;
    }
    // Where an anchor address is configured, polygons move by an explicit tag only and the
    // position rule is not used.
    if (ws_anchor_addr) return;
    int32_t lo = xs[0], hi = xs[0];
    for (int32_t x : xs) {
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
    }
    const int32_t shift = ws_nw_hud_shift(lo, hi - lo);
    for (int32_t &x : xs) x += shift;
}
}  // namespace

void ws_nw_hud_shift_vertices(int32_t (&xs)[2]) { hud_shift_vertices(xs); }
void ws_nw_hud_shift_vertices(int32_t (&xs)[3]) { hud_shift_vertices(xs); }
void ws_nw_hud_shift_vertices(int32_t (&xs)[4]) { hud_shift_vertices(xs); }

namespace {

bool view_anchor_complete(void) {
    return ws_view_camera_addr && ws_view_min_addr && ws_view_max_addr && ws_view_active_addr;
}

// Frame f is this frame or the one before.
bool recent_frame(uint32_t f) {
    const uint32_t now = uint32_t(s_frame_count);
    return f == now || f + 1 == now;
}

}  // namespace

void ws_view_current(WsView *out) {
    // The sampled view of a view anchor (titles with scrolling 2D levels), else the centred default.
    const bool active = ws_native_wide_active() != 0;
    // The sample is used only on displays up to 384 wide and while it is from this frame or the
    // last; an older one would place the margins for a scroll position already gone.
    if (view_anchor_complete() && active && gpu_ws_display_width() <= 384 && recent_frame(uint32_t(ws_view_frame))) {
        *out = ws_view;
        return;
    }
    const int32_t o = active ? ws_nw_configured_offset() : 0;
    *out = WsView{o, o, 0, 0, 0};
}

void ws_view_packet(WsView *out) {
    if (g_bg2d_host_size && gp0_cmd_source_addr != 0xFFFFFFFFu) {
        const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu, base = g_bg2d_host_base;
        // A command in the host's background list starts 4 bytes into a 32-byte record. The
        // remainder test rejects addresses in the middle of a record, and the last test keeps the
        // whole record inside the list before its fields are read.
        if (S >= base + 4 && S != 4 && (S - base - 4) % 32 == 0 && S - base - 4 <= g_bg2d_host_size - 32) {
            const uint32_t tag = psx_read_word(S + 24) & 0x7FFFFFFFu;
            if (tag == k_layer_tag || tag == k_layer_tag_banked) {
                const uint32_t xw = psx_read_word(S + 12);
                // The banked form carries a signed x in the low halfword only; the other uses the
                // whole word.
                const int32_t  x = tag == k_layer_tag_banked ? int32_t(int16_t(xw & 0xFFFF)) : int32_t(xw);
                const int32_t  c = int32_t(psx_read_word(S + 16)), d = int32_t(psx_read_word(S + 20));
                // Left and right reveal plus the two paddings always add up to 2 * o: a shift
                // moves picture from one side to the other. With o 53, x 10 and no padding the
                // view is 63 on the left and 43 on the right.
                const int32_t  o = ws_native_wide_active() ? ws_nw_configured_offset() : 0;
                *out = WsView{x + o - c, 2 * o - (x + o - c) - c - d, x, c, d};
                return;
            }
        }
    }
    if (view_anchor_complete() && ws_native_wide_active() && gpu_ws_display_width() <= 384 &&
        gp0_cmd_source_addr != 0xFFFFFFFFu) {
        const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu;
        // Otherwise the packet's address picks the view of the layer it lies in (last is
        // exclusive), so layers scrolling at different speeds each get their own margins. An
        // address in no recent layer gets the common view.
        for (const WsViewLayer &l : ws_view_layers) {
            if (S >= l.first && S < l.last && recent_frame(l.frame)) {
                *out = l.view;
                return;
            }
        }
    }
    ws_view_current(out);
}

// ---- drawing-area bounds and full-screen primitives ----

int ws_display_viewport_draw_target(int32_t *x) {
    if (!ws_native_wide_active()) return 0;
    const GpuDisplayInfo d = display();
    if (d.disabled || d.depth24 || d.width == 0 || d.height == 0) return 0;
    const int32_t dx = int32_t(d.display_x), dy = int32_t(d.display_y), W = int32_t(d.width), H = int32_t(d.height);
    // The drawing area has to touch the displayed rectangle in both directions. Its edges are
    // inclusive, those of the display exclusive.
    if (!(int32_t(draw_area_right) >= dx && int32_t(draw_area_left) < dx + W && int32_t(draw_area_bottom) >= dy &&
          int32_t(draw_area_top) < dy + H))
        return 0;
    if (x) *x = dx;
    return 1;
}

// The inclusive x range in which a primitive can still be seen. It starts as the drawing area and
// is only ever widened.
void draw_area_host_x_bounds(int32_t *left, int32_t *right) {
    *left = int32_t(draw_area_left);
    *right = int32_t(draw_area_right);
    if (!ws_native_wide_active()) return;
    int32_t    lx = 0, half = 0, target = 0;
    const bool layout = ws_local_viewport_layout(&lx, &half, nullptr, nullptr) != 0;
    const bool overlaps_half = layout && int32_t(draw_area_right) >= lx && int32_t(draw_area_left) < lx + half;
    // Off-screen drawing, such as into a texture, has no margins and keeps the game's own bounds.
    if (!(overlaps_half || ws_display_viewport_draw_target(&target) || gpu_is_framebuffer_base(int32_t(draw_area_left))))
        return;
    const int32_t O = ws_nw_configured_offset();
    if (O <= 0) return;
    WsView v;
    ws_view_packet(&v);
    int32_t c = half;
    if (!layout) {
        const GpuDisplayInfo d = display();
        c = d.width ? int32_t(d.width) : 320;
    }
    // A shift widens the side it uncovers. From left 0, width 320 and margin 53 the range is
    // -53..372; a shift of 10 makes it -63..372, a shift of -10 makes it -53..382.
    const int32_t l = int32_t(draw_area_left) - O - (v.shift > 0 ? v.shift : 0);
    const int32_t r = int32_t(draw_area_left) + c + O - (v.shift < 0 ? v.shift : 0) - 1;
    *left = l < *left ? l : *left;
    *right = r > *right ? r : *right;
}

int draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]) {
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 3; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    // Tests the bounding box with inclusive bounds, so it may keep a triangle that misses the area
    // but never rejects one that has a vertex inside.
    return x1 < left || x0 > right || y1 < int32_t(draw_area_top) || y0 > int32_t(draw_area_bottom);
}

int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // An empty rectangle covers no pixel and counts as outside, whatever its position.
    if (w <= 0 || h <= 0) return 1;
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    return left >= x + w || right < x || int32_t(draw_area_top) >= y + h || int32_t(draw_area_bottom) < y;
}

void ws_expand_fullscreen_rect(int32_t *x, int32_t y, int32_t *w, int32_t h) {
    if (!ws_native_wide_active()) return;
    int32_t L = 0;
    if (!ws_local_viewport_layout(&L, nullptr, nullptr, nullptr)) L = 0;
    const int32_t W = ws_disp_w(), H = display_height_or_240(), O = ws_nw_configured_offset();
    // Only a rectangle over the whole display, such as a fade or a clear, grows: 0 with width 320
    // becomes -53 with width 426. Anything smaller would spill into the margins.
    if (*x <= L && *x + *w >= L + W && y <= 0 && y + h >= H) {
        *x -= O;
        *w += 2 * O;
    }
}

// Enlarges a tagged screen mask about the centre of the display so that it also covers the
// margins. The return value says that a tag matched, even when its scale was unusable and the
// vertices are unchanged.
int ws_nw_radial_mask_transform(int32_t xs[4], int32_t ys[4]) {
    if (!ws_native_wide_active() || psx_ws_x_margin() <= 0 || gp0_cmd_source_addr == 0xFFFFFFFFu) return 0;
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr), f = frame_now();
    const WsRadialTagRecord *tag = nullptr;
    for (uint32_t i = 0; i < 8; ++i) {
        const WsRadialTagRecord &t = ws_radial_screen_mask_tags[((key >> 2) + i) & 0xFF];
        if (t.used && t.key == key && f - t.frame <= 2 && command_matches(t.word_count, t.hash)) {
            tag = &t;
            break;
        }
    }
    if (!tag) return 0;
    const double g = tag->scale, H = display_height_or_240(), W = ws_disp_w();
    // The finite and range tests come before the rounding, which has no defined result for NaN or
    // huge values. With W 320 and g 1.5, x = 0 becomes -80 and x = 320 becomes 400.
    if (W > 0 && std::isfinite(g) && g >= 1.0 && g <= 64.0) {
        for (int i = 0; i < 4; ++i) {
            xs[i] = int32_t(std::llround((xs[i] - W / 2) * g + W / 2));
            ys[i] = int32_t(std::llround((ys[i] - H / 2) * g + H / 2));
        }
    }
    return 1;
}

int ws_axis_aligned_quad(const int32_t xs[4], const int32_t ys[4]) {
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 4; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    if (x0 == x1 || y0 == y1) return 0;
    int bits = 0;
    for (int i = 0; i < 4; ++i) {
        if ((xs[i] != x0 && xs[i] != x1) || (ys[i] != y0 && ys[i] != y1)) return 0;
        // One bit per corner (right adds 1, bottom adds 2 to the bit number). All four must be
        // set, so a quad that uses a corner twice fails, while the order of the vertices does not
        // matter.
        bits |= 1 << ((xs[i] == x1 ? 1 : 0) + (ys[i] == y1 ? 2 : 0));
    }
    return bits == 15;
}

// ---- tag lookups ----

int32_t psx_ws_prim_is_tagged(void) { return command_tag() != nullptr; }

int ws_explicit_hud_anchor(int32_t *side) {
    const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu;
    // Tags are keyed by word-aligned main-memory addresses, and only commands of 1 to 12 words
    // qualify.
    if (gp0_cmd_source_addr == 0xFFFFFFFFu || (S & 3) || S + 4 > g_psx_ram_size || gp0_words_needed < 1 ||
        gp0_words_needed > 12)
        return 0;
    const uint32_t f = frame_now();
    for (uint32_t i = 0; i < 8; ++i) {
        const WsTagRecord &t = ws_hud_anchor_tags[((S >> 2) + i) & 0xFFF];
        if (!t.used || t.key != S) continue;
        // The first slot with this address settles the lookup: a stale or changed packet is
        // counted and answered with 0 instead of searching on. The lookup is not kept per command,
        // so the statistics count lookups, not commands.
        if (!(f >= t.frame && f - t.frame <= 2)) {
            ++ws_hud_tag_stats.stale;
            return 0;
        }
        if (!command_matches(t.word_count, t.hash)) {
            ++ws_hud_tag_stats.mismatched;
            return 0;
        }
        ++ws_hud_tag_stats.hits;
        ws_hud_tag_stats.last_hit_frame = f;
        if (side) *side = t.side;
        return 1;
    }
    return 0;
}

namespace {
int projection_hud_anchor(int32_t *anchor_x) {
    if (!squeeze() || (ws_mode != 0 && gpu_ws_present_native_43())) return 0;
    int32_t side = 0;
    if (!ws_explicit_hud_anchor(&side)) return 0;
    int32_t L = 0;
    if (!ws_local_viewport_layout(&L, nullptr, nullptr, nullptr)) L = 0;
    const int32_t W = gpu_ws_display_width();
    // The fixed point of the squeeze is the edge the element belongs to, so it stays at its
    // distance from that edge in proportion: on a 320 display, sides -1, 0 and 1 give 0, 160 and
    // 320.
    if (anchor_x) *anchor_x = L + (side < 0 ? 0 : (side == 0 ? W / 2 : W));
    return 1;
}
}  // namespace

int ws_tagged_anchor(int32_t *anchor_x) {
    // An explicit interface anchor outranks a sprite tag, so a primitive is squeezed about one of
    // them, not both.
    if (!squeeze() || (ws_mode != 0 && gpu_ws_present_native_43()) || projection_hud_anchor(nullptr)) return 0;
    const WsSpriteTag *t = command_tag();
    if (!t) return 0;
    if (anchor_x) *anchor_x = t->anchor_x;
    return 1;
}

const WsSpriteTag *ws_screen_tag(void) {
    if (ws_mode != 1 || !squeeze() || gpu_ws_present_native_43()) return nullptr;
    const WsSpriteTag *t = find_sprite_tag(node_key());
    return t && t->screen == 1 && command_matches(t->word_count, t->hash) ? t : nullptr;
}

// ---- UI transforms ----

namespace {
// A 2D primitive the UI transforms must leave alone: native-wide pins it by its own anchor, or a tag owns it.
bool owned_elsewhere(void) {
    return (ws_native_wide_active() && ws_explicit_hud_anchor(nullptr)) || psx_ws_prim_is_tagged();
}

// The scale of the proportional squeeze (a target wider than 16:9 shrinks interface elements too), or 0.
double proportional_scale(void) {
    if (!ws_auto_ui_proportional || ws_mode == 2 || ws_xden <= 0) return 0;
    // At a squash of 3/4 (16:9) the root is exactly 1 and the answer is 0, a squeeze in x only. At
    // 4/7 (21:9) it is about 0.873, which then scales both axes.
    const double s = std::sqrt(4.0 / 3.0 * ws_xnum / ws_xden);
    return s < 1 ? s : 0;
}

// x shift of the shared copy being drawn: triangles and axis-aligned quads by quarters of the display,
// rectangles and other quads by ws_shared_ui_delta.
int32_t shared_copy_shift(bool quarters) {
    if (ws_shared_ui_copy < 0) return 0;
    if (!quarters) return ws_shared_ui_delta();
    const int32_t W = gpu_ws_display_width();
    // Moves an element centred on the display to the centre of one half: with W 320, copy 1 goes
    // 80 to the right and the other 80 to the left.
    return (ws_shared_ui_copy == 1 ? (3 * W) / 4 : W / 4) - W / 2;
}

// Squeezes `n` vertices about the item's anchors and counts the transform.
void squeeze_item(const WsUiPrepassItem &it, int32_t *xs, int32_t *ys, int n, int32_t shift) {
    // In the proportional case x shrinks by squash times s and y by s, both about the item's
    // anchors; otherwise y is untouched. The copy's shift is added after scaling, as it is already
    // in display pixels.
    const double s = proportional_scale();
    for (int i = 0; i < n; ++i) {
        if (s > 0) {
            xs[i] = it.anchor_x + int32_t(std::lround(double(xs[i] - it.anchor_x) * ws_xnum / ws_xden * s));
            ys[i] = it.anchor_y + int32_t(std::lround(double(ys[i] - it.anchor_y) * s));
        } else {
            xs[i] = squeeze_x(xs[i], it.anchor_x);
        }
        xs[i] += shift;
    }
    ++ws_auto_ui_transform_count;
}

// The whole picture, or too big to be an interface element.
bool screen_sized(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t L) {
    const int32_t W = gpu_ws_display_width(), H = display_height_or_240();
    // On a 320 by 240 display the second test takes anything both wider than 160 and higher than
    // 60. A long thin bar still counts as an interface element.
    return (x0 <= L && x1 >= L + W && y0 <= 0 && y1 >= H) || (x1 - x0 > W / 2 && y1 - y0 > H / 4);
}
}  // namespace

void ws_auto_ui_transform_quad(int32_t xs[4], int32_t ys[4]) {
    int32_t anchor = 0;
    // An explicit anchor is enough by itself: the size test and the prepass item are not
    // consulted.
    if (projection_hud_anchor(&anchor)) {
        for (int i = 0; i < 4; ++i) xs[i] = squeeze_x(xs[i], anchor);
        return;
    }
    if (owned_elsewhere()) return;
    // Only an axis-aligned quad can be a full-screen panel, so only that kind is tested for size.
    const bool axis = ws_axis_aligned_quad(xs, ys);
    if (axis) {
        int32_t L = 0;
        if (!ws_local_viewport_layout(&L, nullptr, nullptr, nullptr)) L = 0;
        int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
        for (int i = 1; i < 4; ++i) {
            x0 = std::min(x0, xs[i]);
            x1 = std::max(x1, xs[i]);
            y0 = std::min(y0, ys[i]);
            y1 = std::max(y1, ys[i]);
        }
        if (screen_sized(x0, y0, x1, y1, L)) return;
    }
    if (const WsUiPrepassItem *it = ws_auto_ui_item())
        squeeze_item(*it, xs, ys, 4, shared_copy_shift(axis));
}

void ws_auto_ui_transform_part(int32_t xs[3], int32_t ys[3]) {
    int32_t anchor = 0;
    if (projection_hud_anchor(&anchor)) {
        for (int i = 0; i < 3; ++i) xs[i] = squeeze_x(xs[i], anchor);
        return;
    }
    if (owned_elsewhere()) return;
    // Loose triangles have no size test and use the quarter shift, like the axis-aligned quads
    // they may belong to.
    if (const WsUiPrepassItem *it = ws_auto_ui_item()) squeeze_item(*it, xs, ys, 3, shared_copy_shift(true));
}

// Works in place and returns 1 only when the rectangle was changed; on 0 all four values are as
// they came in.
int ws_auto_ui_transform_rect(int32_t *x, int32_t *y, int32_t *w, int32_t *h) {
    if (*w <= 0) return 0;
    int32_t anchor = 0;
    if (projection_hud_anchor(&anchor)) {
        *x = squeeze_x(*x, anchor);
        *w = squeeze_w(*w);
        return 1;
    }
    if (owned_elsewhere()) return 0;
    if (screen_sized(*x, *y, *x + *w, *y + *h, gpu_ws_netplay_local_viewport_base_x())) return 0;
    const WsUiPrepassItem *it = ws_auto_ui_item();
    if (!it) return 0;
    const int32_t shift = shared_copy_shift(false);
    if (const double s = proportional_scale(); s > 0) {
        const double  k = double(ws_xnum) / ws_xden * s;
        // The edges are rounded, not the width: two rectangles that share an edge and an anchor
        // still meet after scaling, with no gap or overlap.
        const int32_t left = int32_t(std::lround((*x - it->anchor_x) * k)),
                      right = int32_t(std::lround((*x + *w - it->anchor_x) * k)),
                      top = int32_t(std::lround((*y - it->anchor_y) * s)),
                      bottom = int32_t(std::lround((*y + *h - it->anchor_y) * s));
        *x = it->anchor_x + left + shift;
        *w = std::max(1, right - left);
        *y = it->anchor_y + top;
        *h = std::max(1, bottom - top);
    } else {
        *x = squeeze_x(*x, it->anchor_x) + shift;
        *w = squeeze_w(*w);
    }
    ++ws_auto_ui_transform_count;
    return 1;
}

void ws_screen_transform_quad(int32_t xs[4]) {
    const WsSpriteTag *t = ws_screen_tag();
    if (!t) return;
    if (t->stretch_x0 < t->stretch_x1) {
        // Each end of the stretch is squeezed about its own anchor, and the vertices are spread
        // linearly between the results. With ends 0 and 320 anchored at themselves, g is 0 and e
        // is 320, so the element keeps its full width while its neighbours shrink.
        const int32_t g = squeeze_x(t->stretch_x0, t->stretch_a0), e = squeeze_x(t->stretch_x1, t->stretch_a1);
        for (int i = 0; i < 4; ++i) {
            const double v = double(e - g) * double(xs[i] - t->stretch_x0) / double(t->stretch_x1 - t->stretch_x0);
            xs[i] = g + int32_t(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
        }
        return;
    }
    for (int i = 0; i < 4; ++i) xs[i] = squeeze_x(xs[i], t->anchor_x);
}

// Returns the width to draw, or 0 when the sprite is to be drawn as it is. A tag's anchor is
// preferred, then the interface transform, then the position rule.
int32_t ws_sprt_fixed_transform(int32_t *x, int32_t *y, int32_t size, int32_t *h) {
    if (!squeeze() || (ws_mode != 0 && gpu_ws_present_native_43())) return 0;
    int32_t anchor = 0;
    if (!ws_tagged_anchor(&anchor)) {
        int32_t nx = *x, ny = *y, nw = size, nh = *h;
        if (ws_auto_ui_transform_rect(&nx, &ny, &nw, &nh)) {
            *x = nx;
            return nw;
        }
        if (!ws_hud_sprt) return 0;
        const int32_t b = gpu_ws_netplay_local_viewport_base_x(), W = gpu_ws_display_width();
        const int32_t c6 = 6 * (*x - b) + 3 * size;
        // The sprite is squeezed about the left edge, the centre or the right edge, by the third
        // of the display its centre lies in.
        anchor = b + (c6 < 2 * W ? 0 : (c6 > 4 * W ? W : W / 2));
    }
    *x = squeeze_x(*x, anchor);
    return squeeze_w(size);
}

// ---- backdrops ----

int32_t psx_ws_prim_in_backdrop(void) {
    const uint32_t f = frame_now();
    const uint8_t  op = uint8_t(gp0_cmd_buf[0] >> 24);
    if (gpu_ws_background_stretch_active() && gp0_cmd_source_addr != 0xFFFFFFFFu && gp0_words_needed >= 1 &&
        gp0_words_needed <= 12 && (gp0_cmd_source_addr & 0x1FE00003u) == 0) {
        const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu;
        for (uint32_t i = 0; i < 8; ++i) {
            const WsTagRecord &t = ws_background_tags[((S >> 2) + i) & 0xFFF];
            if (!t.used || t.key != S) continue;
            // Unlike the interface tags, a stale or changed background tag does not settle the
            // answer; the search ends and the rules below decide.
            if (f - t.frame > 2) {
                ++ws_background_tag_stats.stale;
            } else if (!command_matches(t.word_count, t.hash)) {
                ++ws_background_tag_stats.mismatched;
            } else {
                ++ws_background_tag_stats.hits;
                ws_background_tag_stats.last_hit_frame = f;
                return 1;
            }
            break;
        }
    }
    // The source is noted before any rule can return, so untagged commands are recorded in debug
    // mode too.
    if (gp0_cmd_source_addr != 0xFFFFFFFFu) ws_backdrop_note_source(gp0_cmd_source_addr);
    if (g_dbg_mode) return ws_backdrop_debug_match(gp0_cmd_source_addr, gp0_cmd_buf);
    if (gp0_cmd_source_addr != 0xFFFFFFFFu) {
        const WsPrimitiveRole *role = fresh_role();
        if (role && role->world) return 0;
    }
    // Opcodes 0x20 to 0x3F are polygons, and bit 4 marks the textured ones.
    if (ws_nw_textured_edges && op >= 0x20 && op <= 0x3F && (op & 4)) return 2;
    // The first command asked about in a new frame reopens the backdrop phase; once it is over,
    // the rest of that frame is foreground.
    if (int32_t(f) != s_bg_phase_frame) {
        s_bg_phase_frame = int32_t(f);
        s_bg_phase_over = 0;
    }
    if (s_bg_phase_over) return 0;
    return ws_nw_phase_backdrop ? 1 : psx_ws_prim_is_tagged();
}

void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]) {
    if (!ws_nw_backdrop || !ws_native_wide_active() || ws_explicit_hud_anchor(nullptr)) return;
    const int32_t O = ws_nw_configured_offset();
    if (O < 1) return;
    const int32_t b = gpu_ws_netplay_local_viewport_base_x(), W = gpu_ws_display_width();
    int32_t x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];
    for (int i = 1; i < 4; ++i) {
        x0 = xs[i] < x0 ? xs[i] : x0;
        x1 = xs[i] > x1 ? xs[i] : x1;
        y0 = ys[i] < y0 ? ys[i] : y0;
        y1 = ys[i] > y1 ? ys[i] : y1;
    }
    // A backdrop quad reaches within 24 pixels of both display edges and is at least 64 high.
    if (!(x0 <= b + 24 && x1 >= b + W - 24 && y1 - y0 > 63)) return;
    for (int i = 0; i < 4; ++i) {
        // Each vertex must also lie near a corner of the bounding box, so a slanted scene polygon
        // of the same extent is left alone.
        const bool near_x = xs[i] - x0 <= 24 || x1 - xs[i] <= 24, near_y = ys[i] - y0 <= 24 || y1 - ys[i] <= 24;
        if (!near_x || !near_y) return;
    }
    const int64_t c = b + W / 2;
    for (int i = 0; i < 4; ++i) {
        const int64_t r = xs[i] >= c ? W / 2 : -(W / 2);
        // Stretches about the centre by (W + 2 * O) / W: with W 320 and O 53, x = 0 goes to -53
        // and x = 320 to 373. Vertices on either side round away from the centre, which keeps the
        // result symmetric.
        xs[i] = int32_t(c + ((xs[i] - c) * (int64_t(W) + 2 * O) + r) / W);
    }
}

namespace {

// The fresh repeat tag of the current textured rectangle whose words are unchanged since tagging.
const WsRepeatTagRecord *repeat_tag(void) {
    const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (gp0_cmd_source_addr == 0xFFFFFFFFu || (S & 3) || S > g_psx_ram_size - 4) return nullptr;
    const uint32_t f = frame_now();
    for (uint32_t i = 0; i < 8; ++i) {
        // Masking replaces a remainder here, which requires the slot count to be a power of two.
        const WsRepeatTagRecord &t = ws_repeat_rect_tags[((S >> 2) + i) & (k_ws_small_tag_slots - 1)];
        if (!t.used || t.key != S) continue;
        return f >= t.frame && f - t.frame <= 2 && command_matches(t.word_count, t.hash) ? &t : nullptr;
    }
    return nullptr;
}

// Division rounding down for a positive d; the built-in one rounds towards zero. For -65 by 64 it
// gives -2 where plain division gives -1, and a copy left of the margin would be miscounted.
int64_t floor_div(int64_t n, int64_t d) { return n >= 0 ? n / d : -((-n + d - 1) / d); }

}  // namespace

// Copies of a tagged repeating strip continue it across the wide margins, at its period, each piece
// showing the part of the texture that copy would have there.
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v,
                                    uint16_t clut_x, uint16_t clut_y) {
    if (gp0_cmd_source_addr == 0xFFFFFFFFu || !ws_native_wide_active()) return;
    const WsRepeatTagRecord *tag = repeat_tag();
    if (!tag) return;
    int32_t    target = 0;
    const bool displayed = ws_local_viewport_draw_target(&target) || ws_display_viewport_draw_target(&target) ||
                           gpu_is_framebuffer_base(int32_t(draw_area_left));
    const int64_t O = displayed ? ws_nw_configured_offset() : 0;
    const int64_t F = gpu_ws_display_width(), left = draw_area_left;
    // The drawing area must be exactly as wide as the display; a narrower window has its own
    // edges, and a continued strip would leave it.
    if (O < 1 || int64_t(draw_area_right) - left + 1 != F) return;
    const int64_t t = tag->period;
    // These limits keep the later sums within 32 bits and the texture coordinates within one
    // 256-wide page.
    if (t < 1 || t > 4096 || w < 1 || w > 256 || x < -8192 || x > 8192 || u + w > 256 || left > 1023 || O > 2048 ||
        F < 1 || F > 1024)
        return;

    const int64_t L0 = left - O, R0 = left + F, R1 = R0 + O;
    // The first and last copy that can touch the wide picture. With x 0, w 64, period 64, display
    // 320 and margin 53: k0 = -(116 / 64) = -1 and k1 = 372 / 64 = 5. Copy -1 fills -53..-1 from u
    // + 11, copy 5 fills 320..372 from u.
    const int64_t k0 = -floor_div(x + w - 1 - L0, t), k1 = floor_div(R1 - 1 - x, t);
    if (k1 < k0 || k1 - k0 + 1 > 128) return;
    struct Piece {
        int32_t start, width, u;
    };
    Piece   pieces[128];
    int32_t n = 0;
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t E = x + t * k;
        // Only the two margins are filled. Copies between them are skipped, so the picture inside
        // the display stays as the game draws it.
        const int64_t margins[2][2] = {{L0, left}, {R0, R1}};
        for (const auto &m : margins) {
            const int64_t a = E > m[0] ? E : m[0], b = E + w < m[1] ? E + w : m[1];
            if (b <= a) continue;
            // All pieces are collected before the first is drawn, so giving up here leaves no
            // half-finished strip.
            if (n == 128) return;
            // u advances by the part of the copy cut off at the margin's left edge, which keeps
            // the pattern aligned with its neighbours.
            pieces[n++] = Piece{int32_t(a), int32_t(b - a), int32_t(u + a - E)};
        }
    }
    int32_t bound_left, bound_right;
    draw_area_host_x_bounds(&bound_left, &bound_right);
    if (h <= 0 || !(int32_t(draw_area_top) < y + h && int32_t(draw_area_bottom) >= y)) return;
    const uint16_t page = gpu_texture_page_bits();
    for (int32_t i = 0; i < n; ++i) {
        const Piece &p = pieces[i];
        if (p.start > bound_right || p.start + p.width <= bound_left) continue;
        gr_draw_textured_rect(p.start, y, p.width, h, p.u, v, clut_x, clut_y, page);
    }
}

// A textured polygon one of whose vertices the projection clamped (or put behind the near plane) is
// drawn again from the recorded projection, through the OpenGL renderer's projective path, so that it
// reaches into the wide margins undistorted.
int native_wide_projective_draw(void) {
    // A 0 from this or a later test leaves the drawing state untouched, so the caller can still
    // draw the polygon the ordinary way.
    if (!pgxp_projection_tracking() || !s_native_wide_projection_correction || !ws_native_wide_active() ||
        ws_nw_configured_offset() <= 0 || gr_backend() != 1 || !gl_renderer_projective_supported() ||
        gp0_cmd_source_addr == 0xFFFFFFFFu)
        return 0;
    const uint32_t op = gp0_cmd_buf[0] >> 24;
    const bool     gouraud = (op & 0x10) != 0;
    // Words per vertex: position and texture, with a colour word before them in shaded polygons.
    // The position of vertex k is therefore word 1 + stride * k.
    const int      n = (op & 8) ? 4 : 3, stride = gouraud ? 3 : 2;
    GlProjectedVertex v[4];
    bool              clipped = false;
    for (int k = 0; k < n; ++k) {
        const int      at = 1 + stride * k;
        const uint32_t word = gp0_cmd_buf[at];
        float          p[4];
        // One vertex without a recorded projection for exactly this word rules out the whole
        // polygon, as the triangle cannot mix both kinds.
        if (!pgxp_load_projection(gp0_cmd_source_addr + 4u * uint32_t(at), word, p)) return 0;
        // Screen coordinates are 11-bit signed values, so 0x7FF is -1. A value at -1024 or 1023 is
        // where the projection saturates, and the true position may lie beyond it.
        const int32_t sx = int32_t(word << 21) >> 21, sy = int32_t((word >> 16) << 21) >> 21;
        clipped = clipped || p[3] > p[2] || sx == -1024 || sx == 1023 || sy == -1024 || sy == 1023;
        // For the first shaded vertex at - 1 is word 0, the command word, whose low 24 bits hold
        // that colour.
        const uint32_t colour = gouraud ? gp0_cmd_buf[at - 1] : gp0_cmd_buf[0], tex = gp0_cmd_buf[at + 1];
        // x and y are not yet divided by p[2], so the drawing offset is multiplied by it; after
        // the division it is the plain offset again.
        v[k] = GlProjectedVertex{double(p[0]) + double(draw_offset_x) * p[2],
                                 double(p[1]) + double(draw_offset_y) * p[2],
                                 double(p[2]),
                                 double(tex & 0xFFu),
                                 double((tex >> 8) & 0xFFu),
                                 double(colour & 0xFFu) / 255.0,
                                 double((colour >> 8) & 0xFFu) / 255.0,
                                 double((colour >> 16) & 0xFFu) / 255.0};
    }
    // Without a clamped vertex the ordinary path is already right, so only affected polygons are
    // taken over.
    if (!clipped) return 0;
    // The page sits in the second vertex's texture word (word 4 flat, word 5 shaded) and the
    // palette in the first one's.
    const uint32_t page = gp0_cmd_buf[1 + stride + 1] >> 16, clut = gp0_cmd_buf[2] >> 16;
    // A textured polygon also sets the current texture page; doing it here keeps later commands
    // that rely on it correct.
    texpage_x = page & 0xFu;
    texpage_y = (page >> 4) & 1u;
    semi_transparency = (page >> 5) & 3u;
    texpage_colors = (page >> 7) & 3u;
    const uint16_t clut_x = uint16_t((clut << 4) & 0x3F0u), clut_y = uint16_t((clut >> 6) & 0x1FFu);
    const int      raw = int(op & 1u), semi = (op & 2u) ? int((page >> 5) & 3u) : -1;
    const int      correction = gpu_texture_correction_enabled() ? 1 : 0;
    const GlProjectedTriangle first{{v[0], v[1], v[2]}};
    gl_renderer_draw_projected_triangle(&first, uint16_t(page & 0x1FFu), clut_x, clut_y, raw, semi, correction);
    if (n == 4) {
        // The second half shares the edge between vertices 1 and 2 and keeps the winding of the
        // first, so the quad has no seam.
        const GlProjectedTriangle second{{v[2], v[1], v[3]}};
        gl_renderer_draw_projected_triangle(&second, uint16_t(page & 0x1FFu), clut_x, clut_y, raw, semi, correction);
    }
    return 1;
}
