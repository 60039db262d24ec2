// render_gl/gl_stereo.cpp — the renderer's side of stereo pairs: each eye is a render pass whose image is kept
// in the back slot; a pair is published only with both eyes of the same size, and may be dumped as PNGs.
#include <cstdio>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_render_pass.h"
#include "render_passes/render_pass_mod.h"

namespace glr {
namespace {

// Limits both the number of pairs one arming may dump and the size of the capture record array.
constexpr int k_stereo_captures = 100;
// The limit is on area, not on either side: 320 x 240 at scale 12 is 11,059,200 pixels and fits in
// 16,777,216, while scale 16 needs 19,660,800 and is refused.
constexpr uint64_t k_eye_pixels = 4096 * 4096;

// One stereo pair. rect is the source area in unscaled VRAM units, width and height are scaled
// surface pixels, and bit n of eye_mask means that eye n has been captured.
struct StereoPairSlot {
    GLuint fbo[2], tex[2];
    uint32_t width[2], height[2];
    uint32_t rect[4];
    uint32_t eye_mask;
    uint64_t pair_id, guest_cycle;
    int32_t view[2][3];
};

// Double buffer: s_stereo_current indexes the slot being shown, and the other one collects new
// eyes. Publishing swaps the index, so no pixels are copied.
StereoPairSlot s_stereo_pair[2]{};
int s_stereo_current = 0, s_stereo_valid = 0, s_stereo_mode = 0;
uint64_t s_stereo_presents = 0;
char s_stereo_dump_dir[256] = {};
int s_stereo_dump_left = 0;
StereoCaptureRecord s_stereo_captures[k_stereo_captures]{};
int s_stereo_capture_count = 0;

// The slot this names changes when s_stereo_current flips, so code that spans the flip has to hold
// on to the reference.
StereoPairSlot &back(void) { return s_stereo_pair[1 - s_stereo_current]; }

bool any_wide_surface(void) {
    for (const GlWideSlot &w : s_wide)
        if (w.fbo) return true;
    return false;
}

// Makes the back slot's surface of an eye w x h; 0 on failure.
int eye_surface(StereoPairSlot &slot, int eye, int w, int h) {
    // A matching surface is reused, so GL objects are recreated only when the eye size changes.
    if (slot.fbo[eye] && slot.width[eye] == uint32_t(w) && slot.height[eye] == uint32_t(h)) return 1;
    if (slot.fbo[eye]) glDeleteFramebuffers(1, &slot.fbo[eye]);
    if (slot.tex[eye]) glDeleteTextures(1, &slot.tex[eye]);
    slot.fbo[eye] = slot.tex[eye] = 0;
    // Sizes stay zero until creation succeeds, so after a failure the next call misses the reuse
    // test and deletes any leftovers before trying again.
    slot.width[eye] = slot.height[eye] = 0;
    // Clears older GL errors, so that the check below reports only this allocation.
    gl_drain_errors();
    glActiveTexture(GL_TEXTURE0);
    slot.tex[eye] = new_texture(GL_RGBA8, w, h, GL_RGBA, GL_UNSIGNED_BYTE);
    if (!make_fbo(&slot.fbo[eye], slot.tex[eye], 0) || glGetError() != GL_NO_ERROR) return 0;
    slot.width[eye] = uint32_t(w), slot.height[eye] = uint32_t(h);
    return 1;
}

// Returns 0 when stereo can run, 1 when the context, rasteriser or main target is missing or the
// display is in 24-bit mode, and 2 when another drawing mode or the switch rules it out.
int unavailable(void) {
    pass_read_env();
    if (!s_ctx || !s_raster_ok || !s_hr_fbo || gpu_display_is_depth24()) return 1;
    if (s_cpu_auth_dual || s_hd_native_authority || s_hiw || any_wide_surface() || pass_refused_by_switch()) return 2;
    return 0;
}

// Relies on both eyes having the same size, which publishing checks, and uses the left eye's size
// throughout. Writes each eye and a side-by-side image, then uses up one armed dump.
void dump_pair(const StereoPairSlot &slot) {
    const int w = int(slot.width[0]), h = int(slot.height[0]);
    std::vector<uint8_t> eyes[2];
    for (auto &e : eyes) e.resize(size_t(w) * h * 3);
    const char *names[2] = {"left", "right"};
    for (int eye = 0; eye < 2; ++eye) {
        char name[64];
        std::snprintf(name, sizeof name, "p%06llu_%s.png", (unsigned long long)slot.pair_id, names[eye]);
        if (!texture_read_rgb(slot.tex[eye], w, h, eyes[eye].data()) ||
            !dump_png(s_stereo_dump_dir, name, eyes[eye].data(), w, h)) {
            if (eye == 1) break;
        }
    }
    // Each output row holds the left row followed by the right one. With w = 320, row 1 of the
    // right eye starts at byte (1 * 2 + 1) * 320 * 3 = 2880.
    std::vector<uint8_t> sbs(size_t(w) * 2 * h * 3);
    for (int row = 0; row < h; ++row)
        for (int eye = 0; eye < 2; ++eye)
            std::memcpy(&sbs[(size_t(row) * 2 + eye) * w * 3], &eyes[eye][size_t(row) * w * 3], size_t(w) * 3);
    char name[64];
    std::snprintf(name, sizeof name, "p%06llu_sbs.png", (unsigned long long)slot.pair_id);
    dump_png(s_stereo_dump_dir, name, sbs.data(), w * 2, h);
    if (s_stereo_capture_count < k_stereo_captures) {
        StereoCaptureRecord &r = s_stereo_captures[s_stereo_capture_count++];
        r.pair_id = slot.pair_id, r.guest_cycle = slot.guest_cycle;
        r.width = slot.width[0], r.height = slot.height[0];
        std::memcpy(r.view, slot.view, sizeof r.view);
    }
    --s_stereo_dump_left;
}

}  // namespace

// Hands out the front pair only if it is fresh, matches the requested size and was made at the
// current scale; a pair 320 wide at scale 4 needs a surface 1280 wide. On false the outputs are
// untouched.
bool stereo_front_shown(int w, int h, GLuint tex[2], int *eye_w, int *eye_h) {
    const StereoPairSlot &front = s_stereo_pair[s_stereo_current];
    const int S = s_hr_scale > 0 ? s_hr_scale : 1;
    if (!s_stereo_valid || s_stereo_mode != 1 || s_pass_active || front.rect[2] != uint32_t(w) ||
        front.rect[3] != uint32_t(h) || uint32_t(w * S) != front.width[0] ||
        !render_stereo_pair_fresh_now(front.guest_cycle) || unavailable())
        return false;
    tex[0] = front.tex[0], tex[1] = front.tex[1];
    *eye_w = int(front.width[0]), *eye_h = int(front.height[0]);
    return true;
}

void stereo_note_present(void) { ++s_stereo_presents; }

}  // namespace glr

using namespace glr;

int gl_renderer_stereo_unavailable(void) {
    rth_take("stereo_unavailable");
    return unavailable();
}

// Opens the render pass for one eye and returns 0 if that is refused. The rectangle goes into the
// back slot, so the shown pair is unaffected, and the second eye's call overwrites the first
// one's.
int gl_renderer_stereo_begin(int32_t x, int32_t y, int32_t w, int32_t h, int reuse) {
    rth_take("stereo_begin");
    if (!transaction_begin(x, y, w, h, 0, 0, reuse, 1)) return 0;
    StereoPairSlot &slot = back();
    slot.rect[0] = uint32_t(x), slot.rect[1] = uint32_t(y), slot.rect[2] = uint32_t(w), slot.rect[3] = uint32_t(h);
    return 1;
}

int gl_renderer_stereo_end(int eye, int committed) {
    rth_take("stereo_end");
    if (!s_pass_active) return 0;
    pass_flush_pending();
    // An abandoned eye is still a successful end: the pass is restored, 1 is returned and no eye
    // bit is set.
    if (!committed) {
        transaction_restore_ex(0);
        return 1;
    }
    int rect[4];
    pass_rect_get(rect);
    const int S = s_hr_scale > 0 ? s_hr_scale : 1;
    const int W = rect[2] * S, H = rect[3] * S;
    StereoPairSlot &slot = back();
    // The order of the tests matters: eye is checked before it indexes the slot, and the area is
    // computed in 64 bits and checked before anything is allocated.
    int ok = eye >= 0 && eye <= 1 && uint64_t(W) * uint64_t(H) <= k_eye_pixels && eye_surface(slot, eye, W, H);
    if (ok) {
        gl_drain_errors();
        // The copy must come before the restore below, which ends the pass whose image is being
        // kept.
        pass_blit(s_hr_fbo, slot.fbo[eye], rect[0] * S, rect[1] * S, 0, 0, W, H, GL_COLOR_BUFFER_BIT);
        ok = glGetError() == GL_NO_ERROR;
        gl_drain_errors();
        // Set only after a copy without GL errors. Eye 0 gives 1 and eye 1 gives 2, so a complete
        // pair reads 3.
        if (ok) slot.eye_mask |= 1u << eye;
    }
    transaction_restore_ex(0);
    return ok;
}

// Publishing does not clear the mask, and the slot that becomes the back one still has its old
// bits. Call this before capturing a new pair; the surfaces themselves are kept for reuse.
void gl_renderer_stereo_stage_reset(void) {
    rth_take("stereo_stage_reset");
    back().eye_mask = 0;
}

int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t views[2][3]) {
    rth_take("stereo_publish");
    StereoPairSlot &slot = back();
    if (slot.eye_mask != 3 || slot.width[0] != slot.width[1] || slot.height[0] != slot.height[1]) return 0;
    slot.pair_id = pair_id, slot.guest_cycle = guest_cycle;
    // The size comes from the slot's member because views is a pointer here, and its sizeof would
    // be that of a pointer.
    std::memcpy(slot.view, views, sizeof slot.view);
    // From here back() names the other slot, while the slot reference still means the pair just
    // published, which is the one to dump.
    s_stereo_current = 1 - s_stereo_current;
    s_stereo_valid = 1;
    if (s_stereo_dump_left > 0) dump_pair(slot);
    return 1;
}

// Forgets the published pair, the staged eyes and any armed dump, but keeps the GL surfaces so
// that eye_surface can reuse them.
void gl_renderer_stereo_reset(void) {
    rth_take("stereo_reset");
    s_stereo_valid = 0;
    s_stereo_pair[0].eye_mask = s_stereo_pair[1].eye_mask = 0;
    s_stereo_mode = 0;
    s_stereo_dump_left = 0;
    s_stereo_dump_dir[0] = '\0';
    s_stereo_capture_count = 0;
    s_stereo_presents = 0;
}

// Modes above 1 are refused and leave the current one in place; the front pair is shown only in
// mode 1.
int gl_renderer_stereo_set_presentation(uint32_t mode) {
    rth_take("stereo_set_presentation");
    if (mode > 1) return 0;
    s_stereo_mode = int(mode);
    return 1;
}

// Identity and size describe the front slot, while the eye mask is that of the back slot, so it
// shows how far the next pair has come.
void gl_renderer_stereo_diag(StereoPublishedDiag *out) {
    rth_take("stereo_diag");
    if (!out) return;
    const StereoPairSlot &front = s_stereo_pair[s_stereo_current];
    *out = StereoPublishedDiag{front.pair_id, front.guest_cycle, s_stereo_presents, uint32_t(s_stereo_valid),
                               back().eye_mask, uint32_t(s_stereo_mode), front.width[0], front.height[0]};
}

int gl_renderer_stereo_dump_arm(const char *subfolder, int count) {
    rth_take("stereo_dump_arm");
    s_stereo_dump_left = dump_arm(s_stereo_dump_dir, subfolder, count, k_stereo_captures);
    // Old records are dropped only if arming succeeds; a refused request leaves them readable.
    if (s_stereo_dump_left) s_stereo_capture_count = 0;
    return s_stereo_dump_left > 0;
}

// Copies the oldest records first, at most max of them, and returns how many were written.
int gl_renderer_stereo_capture_records(StereoCaptureRecord *out, int max) {
    rth_take("stereo_capture_records");
    if (!out || max <= 0) return 0;
    const int n = max < s_stereo_capture_count ? max : s_stereo_capture_count;
    std::memcpy(out, s_stereo_captures, sizeof *out * size_t(n));
    return n;
}

