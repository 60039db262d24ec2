// gpu/gpu.cpp — GPU register state, power-on and reset, the GP1 port, GPUSTAT and GPUREAD.
#include "gpu/gpu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/interrupts.h"
#include "core/psx_video_timing.h"
#include "debug/crash_trace.h"
#include "debug/event_ring.h"
#include "debug/gp1_trace.h"
#include "debug/gpu_timeline.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "host/host_frame.h"
#include "widescreen/widescreen.h"

// Holds the GPU registers as globals and runs the control side of the chip. gpu_write_gp1 decodes
// a control word into display registers, a GPUREAD reply or a reset, and gpu_read_gpustat packs
// the same globals into the status word. gpu_read_gpuread returns pixels while a VRAM download is
// active and the latched reply otherwise. Each change of video_mode is followed by
// psx_video_timing_set_pal, so that register and timing agree.
uint32_t texpage_x, texpage_y, semi_transparency, texpage_colors, dither_enabled, draw_to_display, texture_disable,
    texture_window_value, set_mask_bit, check_mask_bit, interlace_field, reverse_flag;
uint32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
int32_t  draw_offset_x, draw_offset_y;
uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace, display_disabled = 1, irq1_flag,
    dma_direction, lcf;
uint32_t display_area_x, display_area_y, h_display_x1 = 512, h_display_x2 = 3072, v_display_y1 = 16,
                                         v_display_y2 = 256;
uint32_t gpuread_latch;
uint32_t gp0_state;
uint32_t gp0_cmd_buf[16];
int32_t  gp0_words_collected, gp0_words_needed;
uint32_t gp0_next_source_addr = 0xFFFFFFFFu, gp0_cmd_source_addr = 0xFFFFFFFFu;
uint16_t polyline_color;
int32_t  polyline_prev_x, polyline_prev_y;
uint16_t polyline_prev_c;
uint32_t polyline_semi_trans;
int32_t  polyline_has_prev;
uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h, vram_write_col, vram_write_row;
uint32_t vram_write_remaining;
uint32_t vram_read_active;
uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
uint32_t s_d24_upload_x1;
int32_t  s_d24_present_hold;
uint32_t s_d24_prev_disp_h;

// Survives gpu_reset_state, which sets video_mode itself to 0; gpu_init copies it back afterwards.
uint32_t s_power_on_video_mode;
uint32_t gpustat_poll_count;
// 1024 by 512 pixels of 16 bits.
alignas(64) uint16_t vram[512 * 1024];

uint64_t g_pollhack_vblank_count;

namespace {
char s_fatal_reason[96];
int  s_pollhack_switch = -1;  // -1 = environment not read yet

// Reads the environment once and keeps the answer, so later changes to the variable have no
// effect. Only a value starting with '1' turns it on.
int pollhack_enabled(void) {
    if (s_pollhack_switch < 0) {
        const char *v = std::getenv("PSX_POLLHACK_VBLANK");
        s_pollhack_switch = (v && v[0] == '1') ? 1 : 0;
    }
    return s_pollhack_switch;
}

[[noreturn]] void gp1_unknown(uint32_t cmd, uint32_t word) {
    std::snprintf(s_fatal_reason, sizeof s_fatal_reason, "GPU GP1 unknown command 0x%02X (word 0x%08X)", cmd, word);
    psx_fatal_halt(s_fatal_reason);
}

// Remembers up to four different display x positions in order of first appearance. A known x
// changes nothing; a fifth pushes out the oldest, so {0, 320, 512, 640} followed by 256 becomes
// {320, 512, 640, 256}.
void note_framebuffer_base(int32_t x) {
    for (int i = 0; i < ws_fb_n && i < 4; ++i)
        if (ws_fb_base[i] == x) return;
    if (ws_fb_n < 4) {
        ws_fb_base[ws_fb_n++] = x;
        return;
    }
    for (int i = 0; i < 3; ++i) ws_fb_base[i] = ws_fb_base[i + 1];
    ws_fb_base[3] = x;
}
}  // namespace

uint32_t gpu_frame_now(void) { return uint32_t(s_frame_count); }

void gpu_reset_ws_markers(void) {
    // Puts every stamp 1000 frames in the past, so that none looks recent. The unsigned
    // subtraction may wrap: at frame 0 the result is -1000.
    const int32_t old = int32_t(gpu_frame_now() - 1000u);
    ws_ovh_frame = old;
    ws_ovh_count = 0;
    ws_ovh_prev = 0;
    ws_last_ovh_stamp = old;
    ws_sust_ovh_stamp = old;
    ws_last_gte_stamp = old;
    ws_last_tag_stamp = old;
    ws_last_world3d_stamp = old;
    ws_sust_world3d_stamp = old;
    ws_last_3d_stamp = old;
    ws_gte_frame = old;
    ws_gte_count = 0;
    ws_gte_prev_verts = 0;
    ws_scene_latch = WsSceneLatch{0, 0, 0, 0};
    gpu_backdrop_clear();
}

// Only the used marks are cleared; the other contents of the entries stay behind and must not be
// read while used is 0.
void gpu_clear_ws_tag_tables(void) {
    for (auto &t : ws_hud_anchor_tags) t.used = 0;
    for (auto &t : ws_background_tags) t.used = 0;
    for (auto &t : ws_reveal_clear_tags) t.used = 0;
    for (auto &t : ws_screen_mask_tags) t.used = 0;
    for (auto &t : ws_radial_screen_mask_tags) t.used = 0;
    for (auto &t : ws_repeat_rect_tags) t.used = 0;
    ws_background_tags_used = 0;
}

void gpu_set_power_on_video_mode(int standard) {
    s_power_on_video_mode = standard != 0;
    video_mode = s_power_on_video_mode;
    psx_video_timing_set_pal(int(video_mode));
}

// The order matters: the reset zeroes video_mode, so the power-on standard has to be applied after
// it.
void gpu_init(void) {
    gpu_reset_state(1);
    video_mode = s_power_on_video_mode;
    psx_video_timing_set_pal(int(video_mode));
}

// Serves both power-on, with clear_vram set, and GP1 command 0, which keeps the picture memory.
// The register values here repeat the initialisers of the globals, so a change to one needs the
// same change in the other.
void gpu_reset_state(int clear_vram) {
    gpu_reset_ws_markers();
    if (clear_vram) {
        std::memset(vram, 0, sizeof vram);
        // The fill writes the array directly, so the whole of VRAM is reported as changed here.
        gpu_vram_dirty_mark_all();
    }
    gr_init(vram);
    gp0_state = 0;
    gp0_words_collected = gp0_words_needed = 0;
    gp0_next_source_addr = gp0_cmd_source_addr = 0xFFFFFFFFu;
    std::memset(gp0_cmd_buf, 0, sizeof gp0_cmd_buf);
    gpu_clear_ws_tag_tables();
    polyline_color = polyline_prev_c = 0;
    polyline_prev_x = polyline_prev_y = 0;
    polyline_semi_trans = 0;
    polyline_has_prev = 0;
    vram_write_x = vram_write_y = vram_write_w = vram_write_h = vram_write_col = vram_write_row = 0;
    vram_write_remaining = 0;
    vram_read_active = 0;
    vram_read_x = vram_read_y = vram_read_w = vram_read_h = vram_read_col = vram_read_row = 0;
    split_trace_this = WsSplitTrace{0, 0, 0, 0};
    split_trace_last = WsSplitTrace{0, 0, 0, 0};
    split_recent_left_age = split_recent_right_age = 255;
    texpage_x = texpage_y = semi_transparency = texpage_colors = 0;
    dither_enabled = draw_to_display = texture_disable = 0;
    set_mask_bit = check_mask_bit = 0;
    interlace_field = reverse_flag = 0;
    draw_area_left = draw_area_top = draw_area_right = draw_area_bottom = 0;
    draw_offset_x = draw_offset_y = 0;
    texture_window_value = 0;
    hres1 = hres2 = vres = video_mode = 0;
    psx_video_timing_set_pal(0);
    display_depth = vertical_interlace = 0;
    display_disabled = 1;
    irq1_flag = dma_direction = lcf = 0;
    display_area_x = display_area_y = 0;
    h_display_x1 = 512;
    h_display_x2 = 3072;
    v_display_y1 = 16;
    v_display_y2 = 256;
    gpuread_latch = 0;
    gpustat_poll_count = 0;
    s_ws_fmv_cached = 0;
    s_ws_fmv_frame_cache = -1;
    s_ws_scene_hold = WsSceneHold{0, 1, 0, 0};
    s_d24_upload_x1 = 0;
    s_d24_present_hold = 0;
    s_d24_prev_disp_h = 0;
}

void gpu_write_gp1(uint32_t word) {
    gp1_trace_note(word);
    // The top two bits of the command byte are ignored, so 0x45 acts as 0x05.
    const uint32_t cmd = (word >> 24) & 0x3F;
    switch (cmd) {
    case 0x00:
        gpu_reset_state(0);
        break;
    case 0x01:
        // Drops a half-collected GP0 command and the rest of a CPU-to-VRAM upload. A running
        // VRAM-to-CPU download is left alone.
        gp0_state = 0;
        gp0_words_collected = gp0_words_needed = 0;
        vram_write_remaining = 0;
        break;
    case 0x02:
        irq1_flag = 0;
        break;
    case 0x03:
        // Acts only when the display goes from on to off, so it has to test display_disabled
        // before the new value is stored below.
        if ((word & 1) && display_disabled == 0 && ws_clear_reveal && ws_mode == 2 && ws_fb_n > 0) {
            for (int i = 0; i < ws_fb_n && i < 4; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
        }
        display_disabled = word & 1;
        break;
    case 0x04:
        dma_direction = word & 3;
        break;
    case 0x05:
        display_area_x = word & 0x3FF;
        display_area_y = (word >> 10) & 0x1FF;
        note_framebuffer_base(int32_t(display_area_x));
        gpu_timeline_note(2, display_area_x, display_area_y);
        break;
    case 0x06:
        h_display_x1 = word & 0xFFF;
        h_display_x2 = (word >> 12) & 0xFFF;
        break;
    case 0x07: {
        const uint32_t y1 = word & 0x3FF, y2 = (word >> 10) & 0x3FF;
        // In 24-bit mode a changed height restarts the upload tracking and sets the present hold:
        // going from 16..256 to 16..240 changes it from 240 to 224 lines. The height is recorded
        // in 15-bit mode too, so the first range set after a depth switch is compared with the
        // last one before it.
        if (y1 < y2) {
            if (display_depth && s_d24_prev_disp_h != 0 && s_d24_prev_disp_h != y2 - y1) {
                s_d24_upload_x1 = 0;
                s_d24_present_hold = 3;
            }
            s_d24_prev_disp_h = y2 - y1;
        } else if (display_depth && s_d24_prev_disp_h != 0) {
            s_d24_upload_x1 = 0;
            s_d24_present_hold = 3;
        }
        v_display_y1 = y1;
        v_display_y2 = y2;
        break;
    }
    case 0x08: {
        hres1 = word & 3;
        vres = (word >> 2) & 1;
        video_mode = (word >> 3) & 1;
        psx_video_timing_set_pal(int(video_mode));
        const uint32_t depth = (word >> 4) & 1;
        // Compared before display_depth is overwritten, so the upload extent is dropped only on a
        // real depth switch.
        if (depth != display_depth) s_d24_upload_x1 = 0;
        display_depth = depth;
        vertical_interlace = (word >> 5) & 1;
        // Without interlace no field is current, so GPUSTAT bit 13 reads 0.
        if (!vertical_interlace) interlace_field = 0;
        hres2 = (word >> 6) & 1;
        reverse_flag = (word >> 7) & 1;
        break;
    }
    default:
        // All sixteen command numbers act alike, with the low four bits of the word choosing the
        // reply. An index not listed leaves the previous latch value in place.
        if (cmd >= 0x10 && cmd <= 0x1F) {
            switch (word & 0xF) {
            case 2: gpuread_latch = texture_window_value; break;
            case 3: gpuread_latch = (draw_area_top << 10) | draw_area_left; break;
            case 4: gpuread_latch = (draw_area_bottom << 10) | draw_area_right; break;
            // The signed offsets are cut to 11-bit two's complement: x = -1 gives 0x7FF, and y =
            // -1 gives 0x3FF800.
            case 5:
                gpuread_latch = ((uint32_t(draw_offset_y) << 11) & 0x3FF800u) | (uint32_t(draw_offset_x) & 0x7FFu);
                break;
            case 7: gpuread_latch = 2; break;
            case 8: gpuread_latch = 0; break;
            default: break;
            }
            break;
        }
        gp1_unknown(cmd, word);
    }
}

// Reading has a side effect: calls are counted, and the 1000th starts the count again. With the
// poll switch on, that call also flips lcf and raises interrupt 0, which lets a program that spins
// on this register move on. The flip comes before the word is built, so the same read already
// shows the new bit 31.
uint32_t gpu_read_gpustat(void) {
    const uint32_t count = gpustat_poll_count + 1;
    if (count <= 999) {
        gpustat_poll_count = count;
    } else {
        gpustat_poll_count = 0;
        if (pollhack_enabled()) {
            lcf ^= 1;
            ++g_pollhack_vblank_count;
            psx_irq_raise(0, 0);
            event_ring_record_aux(10, 16, 0xFFFFFFFFu);
        }
    }
    uint32_t s = 0;
    s |= (texpage_x & 0xF);
    s |= (texpage_y & 1) << 4;
    s |= (semi_transparency & 3) << 5;
    s |= (texpage_colors & 3) << 7;
    s |= (dither_enabled & 1) << 9;
    s |= (draw_to_display & 1) << 10;
    s |= (set_mask_bit & 1) << 11;
    s |= (check_mask_bit & 1) << 12;
    s |= (interlace_field & 1) << 13;
    s |= (reverse_flag & 1) << 14;
    s |= (texture_disable & 1) << 15;
    s |= (hres2 & 1) << 16;
    s |= (hres1 & 3) << 17;
    s |= (vres & 1) << 19;
    s |= (video_mode & 1) << 20;
    s |= (display_depth & 1) << 21;
    s |= (vertical_interlace & 1) << 22;
    s |= (display_disabled & 1) << 23;
    s |= (irq1_flag & 1) << 24;
    s |= uint32_t(dma_direction != 0) << 25;
    // Bits 26 and 28 are constant: the GPU reports itself ready for commands and DMA blocks at any
    // time.
    s |= 1u << 26;
    s |= (vram_read_active & 1) << 27;
    s |= 1u << 28;
    s |= (dma_direction & 3) << 29;
    s |= (lcf & 1) << 31;
    return s;
}

namespace {
// Reads the next pixel of the VRAM-to-CPU rectangle and advances; false once the rectangle is done.
bool read_next_pixel(uint16_t *out) {
    *out = gr_vram_read((vram_read_x + vram_read_col) & 1023, (vram_read_y + vram_read_row) & 511);
    // The position advances after the read, so the call that returns false has still delivered a
    // valid pixel, the last one.
    if (++vram_read_col >= vram_read_w) {
        vram_read_col = 0;
        ++vram_read_row;
    }
    return vram_read_row < vram_read_h;
}
}  // namespace

// Each word carries two pixels, the first in the low half. A 3 by 1 rectangle takes two reads:
// pixels 1 and 2, then pixel 3 with a zero upper half, which also ends the transfer. An empty
// rectangle ends at once and returns 0.
uint32_t gpu_read_gpuread(void) {
    if (!vram_read_active) return gpuread_latch;
    uint16_t lo = 0, hi = 0;
    bool more = vram_read_h > 0 && vram_read_w > 0 && read_next_pixel(&lo);
    if (more) more = read_next_pixel(&hi);
    const uint32_t word = uint32_t(lo) | (uint32_t(hi) << 16);
    if (!more) vram_read_active = 0;
    gpu_diag_note_download_word(word, !more);
    // Once the transfer is over, further reads repeat its last word until a GP1 query or reset
    // replaces it.
    gpuread_latch = word;
    return word;
}

uint16_t *gpu_get_vram(void) { return vram; }
uint16_t *gpu_get_vram_ptr(void) { return vram; }
uint32_t  gpu_get_vram_bytes(void) { return 1048576u; }

// Coordinates outside VRAM read as 0 here, while the download path wraps them around.
uint16_t gpu_vram_peek(uint32_t x, uint32_t y) {
    if (x >= 1024 || y >= 512) return 0;
    return gr_vram_read(int32_t(x), int32_t(y));
}
