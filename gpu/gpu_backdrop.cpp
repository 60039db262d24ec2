// gpu/gpu_backdrop.cpp — native-wide backdrop coverage: how completely the frame's leading textured
// sprites cover a grid over the whole wide surface, and whether a backdrop covering the 4:3 area also
// reaches into the side margins. The widescreen layer's 4:3 decision reads the verdict.
#include <climits>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "widescreen/widescreen.h"

// Judges, frame by frame, whether the textured sprites drawn before the first polygon or line form
// a backdrop, and whether it fills the side margins too. gpu_backdrop_track_command drives it: it
// restarts the grid in ws_bdx when the frame number changes, passes sprites to mark_sprite, and
// calls evaluate at the first polygon or line, or at the frame change if none came. The grid has
// 8-pixel columns with one mask bit per horizontal band; the verdict fields beside it outlive the
// grid.
WsBackdropCoverage ws_bdx;

namespace {

// C++ division truncates toward zero, which would fold positions just left of the grid into column
// 0: -5 / 8 gives 0, corrected here to -1.
int32_t floor_div(int32_t a, int32_t b) {
    const int32_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int32_t ceil_div(int32_t a, int32_t b) { return -floor_div(-a, b); }

// Resets the grid and re-arms it but leaves the verdict and last_* fields alone, so readers keep
// the previous result until the next evaluation.
void initialise(int32_t F, int32_t W, int32_t H, int32_t O) {
    ws_bdx.frame = F;
    ws_bdx.valid = ws_bdx.armed = 1;
    ws_bdx.width = W;
    ws_bdx.height = H;
    ws_bdx.offset = O;
    const int32_t wide = W + 2 * O;
    if (wide > 8192) {
        ws_bdx.cols = 1024;
        ws_bdx.x0 = (W - 8192) / 2;
    } else {
        ws_bdx.x0 = -O;
        ws_bdx.cols = wide + 7 < 0 ? 0 : (wide + 7) / 8;
    }
    if (H <= 0) {
        ws_bdx.band_h = 1;
        ws_bdx.bands = 0;
    } else {
        // Rounding H / 32 up keeps the bands within the 32 bits of a mask: H = 240 gives 30 bands
        // of 8 lines, H = 480 gives 32 of 15.
        ws_bdx.band_h = (H + 31) >> 5;
        ws_bdx.bands = (H + ws_bdx.band_h - 1) / ws_bdx.band_h;
    }
    ws_bdx.min_x = INT_MAX;
    ws_bdx.max_x = INT_MIN;
    ws_bdx.count = 0;
    std::memset(ws_bdx.masks, 0, sizeof ws_bdx.masks);
}

bool evaluable(void) { return ws_bdx.count > 0 && ws_bdx.offset > 0 && ws_bdx.width > 0 && ws_bdx.height > 0; }

void evaluate(void) {
    WsBackdropCoverage &b = ws_bdx;
    // clo and chi bound the columns whose centre lies in the 4:3 area. With width 320 and offset
    // 53, x0 is -53, clo = 56 / 8 = 7 and chi = 376 / 8 = 47, so columns 7 to 46 count.
    int32_t clo = floor_div(3 - b.x0, 8);
    clo = clo < 0 ? 0 : clo;
    int32_t chi = floor_div(b.width - b.x0 + 3, 8);
    chi = chi > b.cols ? b.cols : chi;
    const uint32_t all = b.bands >= 32 ? 0xFFFFFFFFu : ((1u << b.bands) - 1u);
    ++b.evaluations;
    b.last_frame = b.frame;
    b.last_count = b.count;
    b.last_offset = b.offset;
    b.last_min_x = b.min_x;
    b.last_max_x = b.max_x;
    const uint64_t total = clo < chi ? uint64_t(chi - clo) * uint64_t(b.bands) : 0;
    if (total == 0) {
        b.coverage_pct = 0;
        b.ge90 = b.margins_incomplete = 0;
        b.left_pct = b.right_pct = 0;
        return;
    }
    uint64_t covered = 0;
    int32_t  per_band[32] = {};
    for (int32_t c = clo; c < chi; ++c) {
        const uint32_t m = b.masks[c] & all;
        covered += uint64_t(__builtin_popcount(m));
        for (int32_t r = 0; r < b.bands && r < 32; ++r)
            if (m & (1u << r)) ++per_band[r];
    }
    b.coverage_pct = uint32_t(covered * 100 / total);
    if (covered * 100 < total * 90) {
        b.ge90 = b.margins_incomplete = 0;
        b.left_pct = b.right_pct = 0;
        return;
    }
    b.ge90 = 1;
    uint32_t full = 0;
    int32_t  n = 0;
    // The margins are judged just on bands at least 90% covered inside the 4:3 area; a band the
    // backdrop leaves open there is not held against the margins.
    for (int32_t r = 0; r < b.bands && r < 32; ++r) {
        if (int64_t(per_band[r]) * 100 >= int64_t(chi - clo) * 90) {
            full |= 1u << r;
            ++n;
        }
    }
    int64_t left_cov = 0, left_tot = 0, right_cov = 0, right_tot = 0;
    for (int32_t c = 0; c < clo; ++c) {
        left_cov += __builtin_popcount(full & b.masks[c]);
        left_tot += n;
    }
    for (int32_t c = chi; c < b.cols; ++c) {
        right_cov += __builtin_popcount(full & b.masks[c]);
        right_tot += n;
    }
    const int64_t lo = b.x0 < b.min_x ? b.x0 : b.min_x;
    const int64_t hi = int64_t(b.x0) + 8 * int64_t(b.cols) > b.max_x ? int64_t(b.x0) + 8 * int64_t(b.cols) : b.max_x;
    // Can be true only when the grid was capped at 8192 pixels; otherwise its columns already span
    // both margins.
    const bool    extent_short = lo > -int64_t(b.offset) || hi < int64_t(b.width) + b.offset;
    b.left_pct = left_tot ? int32_t(left_cov * 100 / left_tot) : 100;
    b.right_pct = right_tot ? int32_t(right_cov * 100 / right_tot) : 100;
    if (left_cov < left_tot || right_cov < right_tot || extent_short) {
        ++b.incomplete_evaluations;
        b.margins_incomplete = 1;
        // Two incomplete verdicts less than 7 frames apart make the state sustained: frames 100
        // and 106 do, 100 and 107 do not. A later complete frame does not lower the flag.
        if (b.seen_incomplete && uint32_t(b.frame) - uint32_t(b.last_incomplete_frame) < 7) {
            b.sustained = 1;
            b.sustained_frame = b.frame;
        }
        b.seen_incomplete = 1;
        b.last_incomplete_frame = b.frame;
    } else {
        b.margins_incomplete = 0;
    }
}

void mark_sprite(uint8_t op) {
    if (psx_ws_prim_is_tagged() || psx_ws_prim_in_backdrop() || gpu_cmd_from_host_arena()) return;
    int32_t x, y, w, h;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    switch ((op >> 3) & 3) {
    case 1: w = h = 1; break;
    case 2: w = h = 8; break;
    case 3: w = h = 16; break;
    default:
        w = int32_t(gp0_cmd_buf[3] & 0x3FF);
        h = int32_t((gp0_cmd_buf[3] >> 16) & 0x1FF);
        break;
    }
    WsBackdropCoverage &b = ws_bdx;
    if (!(b.valid && b.armed && w > 0 && h > 0)) return;
    ++b.count;
    b.min_x = x < b.min_x ? x : b.min_x;
    b.max_x = x + w > b.max_x ? x + w : b.max_x;
    int32_t c0 = floor_div(x - b.x0 + 3, 8), c1 = floor_div(x + w - b.x0 + 3, 8);
    c0 = c0 < 0 ? 0 : c0;
    c1 = c1 > b.cols ? b.cols : c1;
    const int32_t h2 = b.band_h / 2;
    // A band is marked when its centre line falls inside the sprite. With 8-line bands, y = 0 and
    // h = 16 give r0 = 0 and r1 = 2.
    int32_t       r0 = ceil_div(y - h2, b.band_h), r1 = ceil_div(y + h - h2, b.band_h);
    r0 = r0 < 0 ? 0 : r0;
    r1 = r1 > b.bands ? b.bands : r1;
    if (c0 >= c1 || r0 >= r1) return;
    uint32_t bits = 0;
    for (int32_t r = r0; r < r1 && r < 32; ++r) bits |= 1u << r;
    for (int32_t c = c0; c < c1; ++c) b.masks[c] |= bits;
}

}  // namespace

void gpu_backdrop_clear(void) { std::memset(&ws_bdx, 0, sizeof ws_bdx); }

void gpu_backdrop_track_command(uint8_t op) {
    if (op < 0x20 || op > 0x7F) return;
    const int32_t F = int32_t(gpu_frame_now()), W = ws_disp_w(), O = ws_nw_configured_offset();
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    const int32_t H = info.height ? int32_t(info.height) : 240;
    if (!ws_bdx.valid) {
        initialise(F, W, H, O);
    } else if (ws_bdx.frame != F) {
        // The old frame must be evaluated before initialise wipes its masks. A frame number that
        // went backwards drops the history as well.
        if (int32_t(uint32_t(F) - uint32_t(ws_bdx.frame)) < 0) gpu_backdrop_clear();
        else if (ws_bdx.armed && evaluable()) evaluate();
        initialise(F, W, H, O);
    }
    if (op >= 0x60) {
        // Untextured rectangles neither mark the grid nor end the leading run.
        if (op & 4) mark_sprite(op);
    } else if (ws_bdx.armed) {
        ws_bdx.armed = 0;
        if (evaluable()) evaluate();
    }
}
