// widescreen/ws_bg2d.cpp — 2D background layers and the view anchor. A layer's tiles live in VRAM as a
// ring of 16-pixel columns that the game streams as it scrolls; the hooks make it stream the columns a
// wide view reveals, and the refill copies them from the level's map, since the game never wrote them.
#include "widescreen/ws_bg2d.h"

#include <algorithm>

#include "core/memory.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "widescreen/ws_internal.h"

// The first start-column or column-count hook of a frame samples the camera and its bounds into
// ws_view, then refill copies map tiles into each layer's ring for the native columns and those
// the view adds. The stream, start-column, column-count and packet-cap hooks move the game's own
// numbers outwards by the same view. gpu_ws_bg2d_begin_view_layer names the layer the hooks answer
// for, and gpu_ws_bg2d_end_view_layer closes it and keeps its packet range and view. With a host
// arena set, the hooks return the game's values and no refill runs, but view sampling and layer
// records go on.
WsView          ws_view = {0, 0, 0, 0, 0};
int32_t         ws_view_frame = -1;
int32_t         ws_view_layer = -1;
// Bit n lets layer n, 0 to 7, fit the view to its own extent instead of sharing the camera's.
uint32_t        ws_view_independent_mask = 0;
WsViewLayer     ws_view_layers[k_ws_view_layers];

namespace {

// Layer and map layout of the title (configured at start-up).
uint32_t g_bg2d_layer_base = 0x800971F8u, g_bg2d_ring_base = 0x800A21B8u;
uint32_t g_bg2d_map_size_addr = 0x800CD338u, g_bg2d_layer_stride_addr = 0x8008EC10u;
int32_t  g_bg2d_layer_struct_stride = 84, g_bg2d_layer_count = 3, g_bg2d_ring_cols = 64, g_bg2d_packet_cap = 1000;
// The column count is only a starting value: psx_ws_bg2d_cols overwrites it with the game's
// latest, and refill and validation size their walk by it.
int32_t  g_bg2d_native_cols = 21, g_bg2d_parent_links = 1;

int32_t  ws_view_bounds_override = 0, ws_view_bounds_min = 0, ws_view_bounds_max = 0;
int32_t  g_vrn7_freshfix = 1, g_vrn7_refill_frame = -1, g_vrn7_void_generation = 1, s_stage_frame = -1;
uint64_t g_vrn7_refill_cols = 0;

// Offsets inside a layer record.
constexpr uint32_t k_scroll_x = 10, k_scroll_y = 14, k_first_block = 77, k_last_block = 78, k_parent = 82;

int32_t now(void) { return int32_t(gpu_frame_now()); }
int32_t s16(uint32_t address) { return int32_t(int16_t(psx_read_half(address))); }
uint32_t u8(uint32_t address) { return psx_read_byte(address) & 0xFFu; }

bool anchor_complete(void) {
    return ws_view_camera_addr && ws_view_min_addr && ws_view_max_addr && ws_view_active_addr;
}
bool anchor_set(void) {
    return ws_view_camera_addr || ws_view_min_addr || ws_view_max_addr || ws_view_active_addr;
}
bool narrow_wide(void) { return ws_native_wide_active() && ws_disp_w() <= 384; }
// Without a view anchor the hooks give the game's own values.
bool hooks_on(void) { return anchor_set() && g_bg2d_host_size == 0 && narrow_wide(); }
int32_t offset(void) { return ws_native_wide_active() ? ws_nw_configured_offset() : 0; }
// A view from the previous frame still counts, so a layer asked about before this frame's sample
// keeps the last view instead of falling back to the symmetric one.
bool recent(int32_t frame) { return frame == now() || frame + 1 == now(); }

// cols(53) is 4 and ceil16(53) is 64, so the column hooks and the pixel hooks widen by the same
// four columns; the two roundings have to change together.
int32_t cols(int32_t n) { return (n + 15) / 16; }
int32_t ceil16(int32_t n) { return n + 15 - (n + 15) % 16; }
uint32_t layer_record(int32_t layer) {
    return g_bg2d_layer_base + uint32_t(layer) * uint32_t(g_bg2d_layer_struct_stride);
}
WsView current_layer_view(void) { return ws_bg2d_layer_view(ws_view_layer); }

// Columns a view adds to the game's own.
int32_t added_cols(const WsView &v) { return (v.left > 0 ? cols(v.left) : 0) + cols(v.right); }

// The map of one layer: where its blocks and tiles are.
struct TileMap {
    uint32_t map_base, tile_base, map_w, layer_stride;
    bool     valid(void) const { return map_base && tile_base && map_w; }
};
TileMap tile_map(void) {
    return TileMap{psx_read_word(0x1F800004u), psx_read_word(0x1F800008u), u8(g_bg2d_map_size_addr),
                   psx_read_half(g_bg2d_layer_stride_addr) & 0xFFFFu};
}

// A layer's scroll, with its parent's added when parent links are on.
void layer_scroll(int32_t layer, int32_t *sx, int32_t *sy) {
    const uint32_t rec = layer_record(layer);
    *sx = s16(rec + k_scroll_x);
    *sy = s16(rec + k_scroll_y);
    const uint32_t parent = u8(rec + k_parent);
    // Bit 0x80 marks a layer without a parent. One level is followed: a parent's own parent is not
    // added.
    if (g_bg2d_parent_links && !(parent & 0x80u) && int32_t(parent) < g_bg2d_layer_count) {
        *sx += s16(layer_record(int32_t(parent)) + k_scroll_x);
        *sy += s16(layer_record(int32_t(parent)) + k_scroll_y);
    }
}

// One column of layer `layer` at x: the map's block column to copy (-1: nothing to copy), and whether it
// counts as handled.
int32_t block_column(int32_t layer, int32_t x, int32_t sx, bool *counted) {
    const uint32_t rec = layer_record(layer);
    const int32_t  first = int32_t(u8(rec + k_first_block)), last = int32_t(u8(rec + k_last_block));
    int32_t        bc = x / 256;
    *counted = true;
    if (x < first * 256) return -1;
    if (bc > last) {
        if (sx >= (last + 1) * 256) return -1;
        // Past its last block the layer repeats from the first: with blocks 2 to 4 and x = 1300,
        // column 5 becomes 5 - 3 = 2. Once the scroll itself has passed the end, the test above
        // copies nothing.
        bc -= last - first + 1;
    }
    return bc;
}

// Walks the rows of one column: calls `each(ring address, map value)` for the 17 or 18 rows.
template <typename Each>
void column_rows(const TileMap &m, int32_t layer, int32_t sy, int32_t bc, int32_t x, uint32_t slot, Each each) {
    // Starts one row above the scroll position, or at row 0 with one row fewer near the top. For
    // sy = 500, y is 484: ring row 30, tile row 14, map row 1. Two rows later the ring wraps to
    // row 0 and the block of map row 2 is looked up.
    const int32_t  y0 = sy - 16, rows = y0 < 0 ? 17 : 18, y = std::max(y0, 0);
    const uint32_t ring = g_bg2d_ring_base + uint32_t(layer) * uint32_t(g_bg2d_ring_cols) * 64u;
    int32_t        ring_row = (y & 511) / 16, tile_row = ring_row & 15, map_row = y / 256;
    const uint32_t tile_col = uint32_t(x / 16) & 15u;
    uint32_t block = u8(m.map_base + m.map_w * uint32_t(map_row) + uint32_t(layer) * m.layer_stride + uint32_t(bc));
    for (int32_t r = 0; r < rows; ++r) {
        const uint32_t at = ring + (uint32_t(ring_row & 31) * uint32_t(g_bg2d_ring_cols) + slot) * 2u;
        each(at, psx_read_half(m.tile_base + block * 512u + uint32_t(tile_row) * 32u + tile_col * 2u) & 0xFFFFu);
        ++ring_row;
        if (++tile_row == 16) {
            tile_row = 0;
            ++map_row;
            block = u8(m.map_base + m.map_w * uint32_t(map_row) + uint32_t(layer) * m.layer_stride + uint32_t(bc));
        }
    }
}

void refill(void) {
    g_vrn7_refill_cols = 0;
    const TileMap m = tile_map();
    for (int32_t i = 0; i < g_bg2d_layer_count; ++i) {
        int32_t sx, sy;
        layer_scroll(i, &sx, &sy);
        const WsView  v = ws_bg2d_layer_view(i);
        const int32_t c0 = -cols(v.left), end = cols(v.right) + g_bg2d_native_cols;
        for (int32_t c = c0; c < end; ++c) {
            const int32_t  x = sx + 16 * c;
            // The mask wraps the column into the ring and needs a power-of-two column count: with
            // sx = 8 and c = -2, x is -24 and the slot is -2 & 63 = 62.
            const uint32_t slot = uint32_t(c + sx / 16) & uint32_t(g_bg2d_ring_cols - 1);
            if (x < 0) {
                // Left of the map's origin there are no tiles, so the rows column_rows would fill
                // are zeroed; otherwise old ring entries would stay in the revealed columns. This
                // row arithmetic must stay in step with column_rows.
                const int32_t y0 = sy - 16, rows = y0 < 0 ? 17 : 18, row0 = (std::max(y0, 0) & 511) / 16;
                const uint32_t ring = g_bg2d_ring_base + uint32_t(i) * uint32_t(g_bg2d_ring_cols) * 64u;
                for (int32_t r = 0; r < rows; ++r)
                    psx_host_write_half(ring + (uint32_t((row0 + r) & 31) * uint32_t(g_bg2d_ring_cols) + slot) * 2u, 0);
                continue;
            }
            bool          counted = false;
            const int32_t bc = block_column(i, x, sx, &counted);
            if (bc < 0) {
                g_vrn7_refill_cols += counted;
                continue;
            }
            if (!m.valid()) continue;
            column_rows(m, i, sy, bc, x, slot, [](uint32_t at, uint32_t value) { psx_host_write_half(at, value); });
            ++g_vrn7_refill_cols;
        }
    }
}

bool refill_allowed(void) {
    return g_bg2d_host_size == 0 && g_vrn7_freshfix && narrow_wide() && ws_nw_configured_offset() > 0;
}

void once_per_frame(void) {
    if (now() == g_vrn7_refill_frame) return;
    // Stamped here so that the hooks calling this share one run per frame. The sample comes before
    // the refill because refill asks ws_bg2d_layer_view, which reads it.
    g_vrn7_refill_frame = now();
    if (anchor_complete() && narrow_wide()) ws_view_sample();
    if (refill_allowed()) refill();
}

int32_t startcol(int32_t column, int32_t mask) {
    if (!hooks_on()) return column & mask;
    once_per_frame();
    const WsView v = current_layer_view();
    // With 53 pixels revealed, column 2 starts at 2 - 4 = -2, which a mask of 63 wraps to 62.
    return (v.left > 0 ? column - cols(v.left) : column) & mask;
}

int32_t undercap(int32_t count, int32_t cap) {
    if (!hooks_on()) return count < cap;
    return count < (added_cols(current_layer_view()) > 0 ? g_bg2d_packet_cap : cap);
}

}  // namespace

// ---- configuration ----

void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr, uint32_t layer_stride_addr,
                           int32_t ring_cols, int32_t layer_count, int32_t layer_struct_stride, int32_t packet_cap) {
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    // Has to be a power of two, since ring slots are formed with ring_cols - 1 as a mask.
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
}

void gpu_ws_bg2d_set_host_arena(uint32_t base, uint32_t size) {
    g_bg2d_host_base = base & 0x1FFFFFFFu;
    // A size below 32 or a base not aligned to 32 bytes stores 0, which means no arena and lets
    // the hooks and the refill run again.
    g_bg2d_host_size = (size >= 32 && (g_bg2d_host_base & 31) == 0) ? size : 0;
}

void gpu_ws_set_view_anchor(uint32_t camera, uint32_t min, uint32_t max, uint32_t active) {
    ws_view_camera_addr = camera;
    ws_view_min_addr = min;
    ws_view_max_addr = max;
    ws_view_active_addr = active;
    // Setting an anchor drops the bounds override and the sampled view, so an override has to be
    // set after the anchor.
    ws_view_bounds_override = 0;
    ws_view_frame = -1;
    ws_view = WsView{0, 0, 0, 0, 0};
    gr_wide_set_view(0, 0, 0, 0);
}

void gpu_ws_set_view_bounds_override(int32_t on, int32_t min, int32_t max) {
    ws_view_bounds_min = min;
    ws_view_bounds_max = max;
    ws_view_bounds_override = on != 0 && max >= min;
}

void     gpu_ws_bg2d_set_parent_links(int32_t on) { g_bg2d_parent_links = on != 0; }
void     gpu_ws_vrn7_set_freshfix(int32_t on) { g_vrn7_freshfix = on != 0; }
int32_t  gpu_ws_vrn7_freshfix_get(void) { return g_vrn7_freshfix; }
uint64_t gpu_ws_vrn7_refill_cols(void) { return g_vrn7_refill_cols; }

// ---- the wide view ----

void ws_view_sample(void) {
    if (!ws_native_wide_active()) {
        ws_view = WsView{0, 0, 0, 0, 0};
        ws_view_frame = now();
        return;
    }
    const int32_t o = ws_nw_configured_offset();
    const int32_t lo = ws_view_bounds_override ? ws_view_bounds_min : s16(ws_view_min_addr);
    const int32_t hi = ws_view_bounds_override ? ws_view_bounds_max : s16(ws_view_max_addr);
    const int32_t cam = s16(ws_view_camera_addr);
    if (o <= 0 || lo > hi || cam < lo || cam > hi) {
        ws_view = WsView{o, o, 0, 0, 0};
    } else {
        const int32_t room_left = cam - lo, room_right = hi - cam;
        // Room that one side lacks goes to the other, and what neither can use becomes padding, so
        // left + right + padding stays 2 * o. With o = 53, bounds 0 to 1000 and the camera at 20,
        // right is 106 - 20 = 86, left 20 and shift -33. With an upper bound of 50, right is 30,
        // left 20 and the padding 28 + 28.
        const int32_t right = std::min(room_right, 2 * o - std::min(o, room_left));
        const int32_t left = std::min(room_left, 2 * o - right);
        const int32_t pad = 2 * o - left - right, pad0 = pad / 2;
        ws_view = WsView{left, right, left + pad0 - o, pad0, pad - pad0};
    }
    if (ws_view_active_addr && u8(ws_view_active_addr) == 0) ws_view = WsView{o, o, 0, 0, 0};
    ws_view_frame = now();
}

WsView ws_bg2d_layer_view(int32_t layer) {
    const int32_t O = offset();
    WsView        v{O, O, 0, 0, 0};
    if (!anchor_complete() || !ws_native_wide_active() || ws_disp_w() > 384) return v;
    if (recent(ws_view_frame)) v = ws_view;
    if (layer < 0 || layer > 7 || !((ws_view_independent_mask >> layer) & 1u)) return v;
    const uint32_t rec = layer_record(layer);
    if (!(u8(rec + k_parent) & 0x80u)) return v;
    const int32_t first = int32_t(u8(rec + k_first_block)), last = int32_t(u8(rec + k_last_block));
    const int32_t sx = s16(rec + k_scroll_x), A = first * 256, B = (last + 1) * 256;
    const int32_t W = ws_disp_w(), D = W + 2 * O;
    if (B - A < D) {
        // A layer narrower than the wide picture cannot fill it; with a host arena it gets a
        // padded view of its own, otherwise it keeps the shared one.
        if (g_bg2d_host_size == 0 || first > last) return v;
        const int32_t excess = D - (B - A), pad0 = excess >> 1;
        return WsView{sx > A ? sx - A : 0, sx + W < B ? B - sx - W : 0, pad0 + sx - A - O, pad0, excess - pad0};
    }
    if (A <= sx && sx + W <= B) {
        // Keeps the shared shift as far as the layer's edges allow. With O = 53, W = 320, a layer
        // from 0 to 512 and no shift, sx = 30 gives left 30 and right 76; sx = 180 gives left 426
        // - 332 = 94 and right 12, ending exactly at 512.
        v.left = std::max(std::min(O + v.shift, sx - A), D - (B - sx));
        v.shift = v.left - O;
        v.right = 2 * O - v.left;
    }
    return v;
}

int32_t gpu_ws_bg2d_get_view(int32_t layer, WsView *out) {
    if (!out || !narrow_wide()) return 0;
    *out = ws_bg2d_layer_view(layer);
    return ws_disp_w();
}

void gpu_ws_bg2d_begin_view_layer(int32_t layer, uint32_t packet_address, uint32_t independent_mask) {
    const bool view = anchor_complete() && narrow_wide();
    if (g_bg2d_host_size) {
        if (layer == 0) ++g_bg2d_host_generation;
        // With an arena set the column hooks return before once_per_frame, so the view is sampled
        // here instead.
        if (view) ws_view_sample();
    }
    if (!view || layer < 0 || layer > 7) return;
    ws_view_layer = layer;
    ws_view_independent_mask = independent_mask;
    WsViewLayer &r = ws_view_layers[layer];
    r.frame = gpu_frame_now();
    r.first = r.last = packet_address & 0x1FFFFFFFu;
}

void gpu_ws_bg2d_end_view_layer(int32_t layer, uint32_t packet_address) {
    if (anchor_complete() && narrow_wide() && layer >= 0 && layer < 8) {
        WsViewLayer &r = ws_view_layers[layer];
        r.last = packet_address & 0x1FFFFFFFu;
        r.view = ws_bg2d_layer_view(layer);
    }
    ws_view_layer = -1;
}

// ---- hooks of generated code ----

int32_t psx_ws_bg2d_stream_left(int32_t x) {
    if (!hooks_on()) return x;
    const int32_t L = current_layer_view().left;
    return L > 0 ? x - ceil16(L) : x;
}
int32_t psx_ws_bg2d_stream_right(int32_t x) { return hooks_on() ? x + ceil16(current_layer_view().right) : x; }
int32_t psx_ws_bg2d_startx(int32_t x) { return psx_ws_bg2d_stream_left(x); }
int32_t psx_ws_bg2d_startcol(int32_t column, int32_t mask) { return startcol(column, mask); }
int32_t psx_ws_bg2d_cols(int32_t n) {
    // Stored before the gate, so that a refill started by once_per_frame below already works with
    // this call's count.
    g_bg2d_native_cols = n;
    if (!hooks_on()) return n;
    once_per_frame();
    return n + added_cols(current_layer_view());
}
int32_t  psx_ws_bg2d_undercap(int32_t count, int32_t cap) { return undercap(count, cap); }
int32_t  psx_ws_vrn7_bg_stream_left(int32_t x) { return psx_ws_bg2d_stream_left(x); }
int32_t  psx_ws_vrn7_bg_stream_right(int32_t x) { return psx_ws_bg2d_stream_right(x); }
int32_t  psx_ws_vrn7_bg_startx(int32_t x) { return psx_ws_bg2d_stream_left(x); }
int32_t  psx_ws_vrn7_bg_startcol(int32_t column) { return startcol(column, 63); }
int32_t  psx_ws_vrn7_bg_cols(int32_t n) { return psx_ws_bg2d_cols(n); }
int32_t  psx_ws_vrn7_bg_undercap(int32_t count) { return undercap(count, 1000); }
uint32_t psx_ws_vrn7_bg_bufbase(uint32_t address) { return address; }

void psx_ws_vrn7_bg_stage_init(void) {
    // Runs at most once per frame. With an arena only the generation advances and the wide margins
    // are left alone.
    if (!ws_clear_reveal || ws_mode != 2 || s_stage_frame == now()) return;
    s_stage_frame = now();
    ++g_vrn7_void_generation;
    if (g_bg2d_host_size) return;
    for (int i = 0; i < ws_fb_n && i < 4; ++i) gr_wide_clear_margins(ws_fb_base[i], 0, 512, 0, 3);
}

void psx_ws_vrn7_bg_refill_all(void) {
    // Ignores the once-per-frame stamp and takes no new sample: ws_bg2d_layer_view uses the last
    // one if it is recent, else the symmetric view.
    if (refill_allowed()) refill();
}

// ---- debug ----

int32_t gpu_ws_vrn7_validate(int32_t *bad_out) {
    int32_t       total = 0, bad = 0;
    const TileMap m = tile_map();
    // Compares the game's own columns, not the added ones, and writes nothing to the ring. An
    // invalid map ends the loop at once with a total of 0, so a bad count of 0 means something
    // only when the total is above 0.
    for (int32_t i = 0; i < g_bg2d_layer_count && m.valid(); ++i) {
        int32_t sx, sy;
        layer_scroll(i, &sx, &sy);
        for (int32_t c = 0; c < g_bg2d_native_cols; ++c) {
            const int32_t x = sx + 16 * c;
            bool          counted = false;
            if (x < 0) continue;
            const int32_t bc = block_column(i, x, sx, &counted);
            if (bc < 0) continue;
            const uint32_t slot = uint32_t(c + sx / 16) & uint32_t(g_bg2d_ring_cols - 1);
            column_rows(m, i, sy, bc, x, slot, [&](uint32_t at, uint32_t value) {
                ++total;
                bad += (psx_read_half(at) & 0xFFFFu) != value;
            });
        }
    }
    if (bad_out) *bad_out = bad;
    return total;
}
