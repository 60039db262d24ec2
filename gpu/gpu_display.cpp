// gpu/gpu_display.cpp — display geometry, the vblank edge with its host callback and deferred present,
// displayed-pixel conversion and the 24-bit movie bookkeeping.
#include <cstdlib>
#include <vector>

#include "core/interrupts.h"
#include "debug/gpu_timeline.h"
#include "gpu/color_lut.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "input/sio.h"
#include "mods/mod_runtime.h"
#include "state/psx_netplay.h"
#include "state/psx_netplay_rb.h"
#include "widescreen/widescreen.h"

// Turns the display registers into picture geometry, runs the per-frame work of a vblank, and
// converts VRAM pixels to ARGB for the host. gpu_vblank_tick closes the frame's statistics, raises
// the interrupt and then calls the host callback, or under netplay marks a present as pending for
// gpu_vblank_flush_present to deliver later. The pixel functions take a GpuDisplayInfo from the
// caller and share a colour table that is built on first use. The values here gather one frame's
// range and start out inverted, so that the first sample replaces both ends.
int32_t g_doff_min_this = 0x7FFFFFFF, g_doff_max_this = -0x7FFFFFFF, g_doff_cnt_this = 0;
int32_t g_doff_min_last = 0, g_doff_max_last = 0, g_doff_cnt_last = 0;

namespace {
void (*vblank_callback)(void) = nullptr;
int32_t   s_present_pending = 0;
uint32_t  s_flushing_present = 0;
uint32_t  s_screen_kind_cfg = 0;
uint32_t  s_screen_lut_init = 0;
ColorLut *s_screen_lut = nullptr;

constexpr uint32_t k_hres_lut[4] = {256, 320, 512, 640};
// Video clock cycles per pixel for the modes in k_hres_lut; the 368-pixel mode uses 7 and is
// selected by hres2.
constexpr uint32_t k_cyc_lut[4] = {10, 8, 5, 4};

// Visible range of a video standard: first and end scanline, line count plain and doubled, and the
// sum of start and end at which the vertical offset is zero. For NTSC, 16 + 256 = 272.
struct Standard {
    int32_t top, end, n, n2, k;
};
constexpr Standard k_ntsc = {16, 256, 240, 480, 272};
constexpr Standard k_pal = {20, 308, 288, 576, 326};

void build_screen_lut(void) {
    color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int32_t kind = int32_t(s_screen_kind_cfg);
    int32_t env_kind = 0;
    // A recognised name in the environment wins over the kind set through gpu_set_screen_kind.
    if (screen_kind_from_name(std::getenv("PSX_SCREEN"), &env_kind)) kind = env_kind;
    if (kind != 0) {
        const ColorLutParams p = {kind, -1.0, 0};
        s_screen_lut = color_lut_create(&p);
        // A table that changes nothing is dropped, which leaves pixel555_argb on its cheaper shift
        // path.
        if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
            color_lut_destroy(s_screen_lut);
            s_screen_lut = nullptr;
        }
    }
    // Set even when no table results; otherwise the pixel functions would repeat the build for
    // each pixel or picture.
    s_screen_lut_init = 1;
}

void roll_split_trace(void) {
    split_trace_last = split_trace_this;
    const WsSplitTrace &t = split_trace_this;
    // Ages stop at 255, since wrapping to 0 would make a long-gone split look as if it had just
    // been seen.
    auto grow = [](uint8_t age) { return age == 255 ? uint8_t(255) : uint8_t(age + 1); };
    if (t.display_w != 0 && (t.display_w != split_recent_display_w || t.display_h != split_recent_display_h)) {
        split_recent_left_age = 255;
        split_recent_right_age = 255;
        split_recent_display_w = t.display_w;
        split_recent_display_h = t.display_h;
        if (t.left) split_recent_left_age = 0;
    } else {
        split_recent_left_age = t.left ? uint8_t(0) : grow(split_recent_left_age);
    }
    // Serves both branches: after a size change the age is 255, and grow keeps it there unless
    // this frame had a right split.
    split_recent_right_age = t.right ? uint8_t(0) : grow(split_recent_right_age);
    split_trace_this = WsSplitTrace{0, 0, 0, 0};
}

bool flush_blocked_at_guest_position(void) {
    // The guest position is the first nonzero of three sources. If all three are 0, nothing is
    // blocked.
    uint32_t pc = psx_compiled_irq_resume_pc();
    if (pc == 0) pc = psx_last_irq_check_pc();
    if (pc == 0) pc = psx_netplay_rb_sticky_bb_pc();
    return pc == 0x8006CD54u || pc == 0x800768C8u;
}

// One displayed 24-bit pixel, or black beyond the 2048-byte line.
uint32_t depth24_pixel(uint32_t display_x, uint32_t display_y, uint32_t x, uint32_t y, const uint16_t *source = vram) {
    // Pixels are 3 bytes wide, but the line start counts 2-byte VRAM units. From display_x 0,
    // pixel 681 ends at byte 2045 and is the last that fits; pixel 682 would run into the next
    // VRAM line and comes out black.
    const uint64_t B = 2ull * (display_x & 1023) + 3ull * x;
    if (B + 2 > 2047) return 0xFF000000u;
    const uint8_t *line = reinterpret_cast<const uint8_t *>(source + (((y + display_y) & 511) << 10));
    return 0xFF000000u | (uint32_t(line[B]) << 16) | (uint32_t(line[B + 1]) << 8) | line[B + 2];
}
}  // namespace

uint32_t gpu_display_width(void) {
    const uint32_t x1 = h_display_x1, x2 = h_display_x2;
    const uint32_t d = hres2 ? 7 : k_cyc_lut[hres1 & 3];
    uint32_t w;
    if (x1 < x2) {
        // Rounds to a multiple of 4. A range of 2560 cycles at 8 per pixel gives 320, then 322,
        // then 320 after masking.
        w = (((x2 - x1) / d) + 2) & ~3u;
        if (w > 640) w = 640;
        if (w == 0) w = 4;
    } else {
        w = hres2 ? 368 : k_hres_lut[hres1 & 3];
    }
    return w;
}

void gpu_get_display_info(GpuDisplayInfo *out) {
    out->display_x = display_area_x;
    out->display_y = display_area_y;
    out->depth24 = display_depth & 1;
    out->disabled = display_disabled;
    out->width = gpu_display_width();

    const Standard &st = video_mode ? k_pal : k_ntsc;
    const int32_t y1 = int32_t(v_display_y1), y2 = int32_t(v_display_y2);
    int32_t h, g, c, b, N = st.n, N2 = st.n2;
    // An empty or reversed range falls back to a 240-line picture, whereas a valid range wholly
    // outside the visible lines gives height 0 below.
    if (y1 >= y2) {
        h = 240;
        g = c = b = 0;
        N = 240;
        N2 = 480;
    } else {
        const int32_t cy1 = y1 < st.top ? st.top : (y1 > st.end ? st.end : y1);
        const int32_t cy2 = y2 < st.top ? st.top : (y2 > st.end ? st.end : y2);
        if (cy1 >= cy2) {
            h = g = c = b = 0;
        } else {
            h = cy2 - cy1;
            g = cy1 - st.top;
            c = y1 < st.top ? st.top - y1 : 0;
            b = (cy1 + cy2 - st.k) / 2;
        }
    }
    if (!out->depth24) {
        // Doubling is capped at the 512 lines VRAM has, so a 288-line PAL range gives 512 rather
        // than 576.
        const int32_t hh = vres ? (2 * h > 512 ? 512 : 2 * h) : h;
        out->height = out->frame_height = uint32_t(hh);
        out->frame_top = out->source_skip = 0;
        out->screen_offset_y = vres ? 2 * b : b;
        return;
    }
    const int32_t F = vres ? N2 : N;
    if (vres) {
        g *= 2;
        c *= 2;
        h *= 2;
    }
    const int32_t top = g < F ? g : F;
    out->frame_height = uint32_t(F);
    out->frame_top = uint32_t(top);
    out->height = top >= F ? 0u : uint32_t(F - top < h ? F - top : h);
    out->source_skip = uint32_t(c);
    out->screen_offset_y = vres ? 2 * b : b;
}

void gpu_vblank_tick(void) {
    lcf ^= 1;
    gpu_timeline_note(1, lcf, 0);
    if (vertical_interlace) interlace_field = (~lcf) & 1;
    // A frame without samples leaves the last_* values standing instead of replacing them with the
    // inverted start values.
    if (g_doff_cnt_this > 0) {
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
        g_doff_cnt_last = g_doff_cnt_this;
    }
    g_doff_min_this = 0x7FFFFFFF;
    g_doff_max_this = -0x7FFFFFFF;
    g_doff_cnt_this = 0;
    roll_split_trace();
    gpustat_poll_count = 0;
    mod_runtime_on_vblank();
    psx_irq_raise(0, 0);
    if (vblank_callback) {
        if (!psx_netplay_active()) {
            vblank_callback();
        } else if (s_present_pending <= 0) {
            s_present_pending = 1;
        }
    }
}

void gpu_set_vblank_callback(void (*callback)(void)) { vblank_callback = callback; }

void gpu_vblank_flush_present(void) {
    // Refuses re-entry from the callback and presents during a guest exception. These early
    // returns leave the request pending for a later call.
    if (s_flushing_present || s_present_pending <= 0 || psx_get_in_exception()) return;
    const bool netplay = psx_netplay_active();
    if (netplay && sio_hold_present_for_card()) return;
    if (netplay && flush_blocked_at_guest_position()) return;
    s_flushing_present = 1;
    while (vblank_callback && s_present_pending > 0) {
        // Counted down before the call, so a present armed by the callback itself survives and is
        // served by the next pass.
        --s_present_pending;
        vblank_callback();
    }
    // With no callback registered the request is dropped, so it cannot fire at one installed
    // later.
    if (!vblank_callback && s_present_pending > 0) s_present_pending = 0;
    s_flushing_present = 0;
}

int32_t gpu_vblank_arm_deferred_present(void) {
    // The earlier count is returned so that the caller can tell whether a present was already
    // pending.
    const int32_t prev = s_present_pending;
    if (s_present_pending <= 0) s_present_pending = 1;
    return prev;
}

bool gpu_vblank_present_pending(void) { return s_present_pending > 0; }

void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}

// Lifts the re-entry guard but keeps pending presents, unlike gpu_vblank_clear_deferred_present.
// If control left the callback without returning to the flush loop, the guard would stay set and
// block later flushes.
void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

bool gpu_display_is_depth24(void) { return (display_depth & 1) != 0; }

uint32_t gpu_depth24_rgb_limit(uint32_t display_x, uint32_t n) {
    if (!(display_depth & 1) || n == 0) return n;
    const uint32_t x0 = display_x & 1023;
    if (x0 >= s_d24_upload_x1) return 0;
    // Converts 2-byte VRAM units to whole 3-byte pixels: an uploaded edge at 480 with x0 = 0
    // allows 320 pixels.
    const uint32_t fit = (2 * (s_d24_upload_x1 - x0)) / 3;
    return n < fit ? n : fit;
}

// Until the edge is raised again, gpu_depth24_rgb_limit returns 0 in 24-bit mode.
void gpu_depth24_upload_span_reset(void) { s_d24_upload_x1 = 0; }

// Each call uses up one held frame, so a hold of 3 returns true three times.
bool gpu_depth24_present_hold_tick(void) {
    if (s_d24_present_hold > 0) {
        --s_d24_present_hold;
        return true;
    }
    return false;
}

void gpu_depth24_on_savestate_loaded(void) { s_d24_present_hold = 0; }

void gpu_depth24_present_row(const GpuDisplayInfo *info, uint32_t line, uint32_t *out, uint32_t count) {
    const uint32_t x0 = info->display_x & 1023;
    // Number of whole pixels left in the VRAM line, 682 from x0 = 0. At x0 = 1023 the unsigned
    // subtraction would wrap, hence the separate case.
    const uint32_t fit = x0 == 1023 ? 0 : (2045 - 2 * x0) / 3 + 1;
    const uint32_t n = count < fit ? count : fit;
    for (uint32_t i = 0; i < n; ++i) out[i] = depth24_pixel(info->display_x, info->display_y, i, line);
    for (uint32_t i = n; i < count; ++i) out[i] = 0xFF000000u;
}

void gpu_set_screen_kind(uint32_t kind) {
    if (kind > 3) kind = 0;
    if (kind != s_screen_kind_cfg) {
        s_screen_kind_cfg = kind;
        // Just marks the table stale; the next 15-bit conversion rebuilds it. Setting the same
        // kind again costs nothing.
        s_screen_lut_init = 0;
    }
}

void gpu_display_pixel_rgb(const GpuDisplayInfo *info, uint32_t x, uint32_t y, uint8_t *r, uint8_t *g,
                           uint8_t *b) {
    const uint32_t argb = gpu_display_pixel_argb(info, x, y);
    *r = uint8_t(argb >> 16);
    *g = uint8_t(argb >> 8);
    *b = uint8_t(argb);
}

namespace {
// One displayed 15-bit pixel through the screen's colour table (built first: s_screen_lut_init).
inline uint32_t pixel555_argb(uint16_t p) {
    uint8_t r, g, b;
    if (s_screen_lut) {
        color_lut_map555(s_screen_lut, p, &r, &g, &b);
    } else {
        // Plain expansion without filling the low bits, so full intensity 31 becomes 248. Bit 15
        // is ignored.
        r = uint8_t((p & 31) << 3);
        g = uint8_t(((p >> 5) & 31) << 3);
        b = uint8_t(((p >> 10) & 31) << 3);
    }
    return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}
}  // namespace

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo *info, uint32_t x, uint32_t y) {
    if (info->depth24) return depth24_pixel(info->display_x, info->display_y, x, y);
    if (!s_screen_lut_init) build_screen_lut();
    // Both coordinates wrap at the VRAM edges, so a picture starting at x = 1000 continues at
    // column 0 after 24 pixels.
    return pixel555_argb(vram[(((y + info->display_y) & 511) << 10) + ((info->display_x + x) & 1023)]);
}

void gpu_display_sample_argb(const GpuDisplayInfo *info, uint32_t *out, uint32_t w, uint32_t h) {
    gpu_display_sample_argb_from(info, vram, out, w, h);
}

void gpu_display_sample_argb_from(const GpuDisplayInfo *info, const uint16_t *source, uint32_t *out, uint32_t w,
                                  uint32_t h) {
    const uint32_t dw = info->width ? info->width : 320, dh = info->height ? info->height : 240;
    if (info->depth24) {
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                out[y * w + x] = depth24_pixel(info->display_x, info->display_y, x * dw / w, y * dh / h, source);
        return;
    }
    if (!s_screen_lut_init) build_screen_lut();
    std::vector<uint32_t> column(w);
    // The source column is the same in every row, so its division is done once per output column.
    // Scaling 320 to 640 maps output x = 639 to source pixel 319.
    for (uint32_t x = 0; x < w; ++x) column[x] = (info->display_x + x * dw / w) & 1023;
    for (uint32_t y = 0; y < h; ++y) {
        const uint16_t *line = source + (((y * dh / h + info->display_y) & 511) << 10);
        for (uint32_t x = 0; x < w; ++x) out[y * w + x] = pixel555_argb(line[column[x]]);
    }
}
