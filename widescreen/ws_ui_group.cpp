// widescreen/ws_ui_group.cpp — automatic UI grouping. When a GPU linked-list transfer starts, the
// prepass reads the whole list once, takes the flat 2D primitives of the last ordering-table rank that
// draws (the interface layer) and the panels and icons just beneath it, groups them into elements and
// anchors each. The walk that follows checks every node against the prepass; any difference drops it.
#include "widescreen/ws_ui_group.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "widescreen/ws_internal.h"

// Turns one GPU command list into a table of screen boxes with anchors, then hands a box back when
// the same packet is executed. gpu_ws_prepass_linked_list must run before the list is walked: it
// records each node, candidate() files boxes with a fingerprint, and finish() filters, groups and
// anchors them. During the walk the two validate functions and ws_auto_ui_item look packets up by
// key, and the first difference empties the tables until the next prepass. All state is static,
// including scratch shared by the filtering and grouping steps, so only one prepass or grouping
// may run at a time.
uint32_t     ws_ui_prepass_gen = 1;
uint32_t     ws_ui_reject[k_ui_reject_kinds];
// Indexed by WsUiStaleReason, whose values start at 1, so slot 0 stays unused. A prepass start
// zeroes ws_ui_reject but leaves these counts running.
uint32_t     ws_ui_stale_why[6];
uint32_t     ws_ui_stale_addr = 0;
WsUiRankDrop ws_ui_rankdrop[8];
int32_t      ws_ui_rankdrop_count = 0;
uint64_t     ws_auto_ui_candidate_count = 0, ws_auto_ui_transform_count = 0;

namespace {

// Marks both a walk that has not yet met an empty node and a list in which nothing was drawn after
// one.
constexpr uint16_t k_no_rank = 0xFFFF;

// Node indices sorted by key, for binary search. The order holds only while both the generation
// and the count below match the node table; the starting count of -1 matches no table, so the
// first lookup sorts.
uint16_t ws_ui_prepass_order[k_ws_ui_nodes];
uint32_t ws_ui_prepass_order_gen = 0;
int32_t  ws_ui_prepass_order_count = -1;

// Scratch of one prepass: the kept flags and the growth queue; the growth candidates' boxes by column;
// the flags a sweep sets on the boxes that come near; the grouping records, union-find parents, x ranges
// (for the sweep) and group extents.
uint8_t s_kept[k_ws_ui_items];
// An item enters the queue once, either as a seed or when it joins, so one slot per item is
// enough.
int16_t s_queue[k_ws_ui_items];
// Kept as separate arrays rather than an array of boxes so that the growth sweep can compare many
// candidates without branches.
struct {
    int32_t x0[k_ws_ui_items], x1[k_ws_ui_items], y0[k_ws_ui_items], y1[k_ws_ui_items];
    int16_t index[k_ws_ui_items];
} s_open;
// The open candidates by left edge: their order and left edges, and the widest of them.
int16_t s_open_by_x[k_ws_ui_items];
// A separate copy of the left edges: the growth overwrites s_open.x0 when a candidate joins, while
// the binary searches need this array to stay sorted.
int32_t s_open_sorted_x0[k_ws_ui_items];
// Used first by the growth sweep, indexed by sorted position, and later by ws_ui_group_assign,
// indexed by record. Each sweep writes the whole range it then reads, so old flags do no harm.
uint8_t         s_near[k_ws_ui_items];
WsUiGroupRecord s_records[k_ws_ui_items];
int32_t         s_parent[k_ws_ui_items], s_x0[k_ws_ui_items], s_x1[k_ws_ui_items];
// Extents are stored at the index of the group's root. Roots are item indices, so these arrays
// need no more slots than there are items.
int32_t         s_min_x[k_ws_ui_items], s_max_x[k_ws_ui_items], s_y0[k_ws_ui_items], s_y1[k_ws_ui_items];

// What the walk tracks between commands.
struct Walk {
    // The area edges are inclusive, so the width of the drawing area is right - left + 1.
    int32_t  area_left, area_right, display_w;
    uint16_t rank, interface_rank;
};

// Can return 0; callers that need a real height substitute 240.
int32_t display_height(void) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return int32_t(d.height);
}

int32_t local_x(void) {
    int32_t x = 0;
    return ws_local_viewport_layout(&x, nullptr, nullptr, nullptr) ? x : 0;
}

// A squeeze is in force and the frame is not shown 4:3.
bool squeezing(void) { return ws_xnum != ws_xden && !(ws_mode != 0 && gpu_ws_present_native_43()); }

// Rows between two boxes, 0 when they touch or overlap. Rows 10..18 and 21..26 give max(10, 21) -
// min(18, 26) = 3.
int32_t vertical_gap(int32_t ay, int32_t ah, int32_t by, int32_t bh) {
    const int32_t gap = std::max(ay, by) - std::min(ay + ah, by + bh);
    return gap > 0 ? gap : 0;
}

// The right ends are exclusive: 0..8 and 8..16 touch but do not overlap. overlaps() uses the same
// test for rows.
bool x_overlap(int32_t ax, int32_t aw, int32_t bx, int32_t bw) { return ax < bx + bw && bx < ax + aw; }

bool overlaps(const WsUiPrepassItem &a, const WsUiPrepassItem &b) {
    return x_overlap(a.x, a.width, b.x, b.width) && x_overlap(a.y, a.height, b.y, b.height);
}

int32_t edge_rule(int64_t c6, int32_t width) { return c6 < 2 * width ? 0 : (c6 > 4 * width ? width : width / 2); }

// Drops the whole prepass, not just the packet that differed, since its groups were computed from
// all the items together. With the item count at 0 the validators and ws_auto_ui_item return
// early, so one prepass is invalidated at most once.
void invalidate(uint32_t reason, uint32_t key) {
    ++ws_ui_stale_why[reason];
    ++ws_ui_prepass_gen;
    ++ws_ui_reject[k_ui_reject_stale];
    ws_ui_stale_addr = key;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = k_no_rank;
    ws_auto_ui_dense = 0;
}

// Unlike invalidate(), this records no stale reason. It is used while a prepass is still
// collecting, when the rank and the dense flag are still at their reset values.
void abort_walk(void) {
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ++ws_ui_prepass_gen;
}

// Panels that may back the interface from the rank beneath it: flat quads and rectangles.
bool panel_opcode(uint8_t op) { return (op >= 0x28 && op <= 0x2B) || (op >= 0x38 && op <= 0x3B) || (op >= 0x60 && op <= 0x63); }

// Calls f(i) for each set flag in [from, to), skipping clear flags eight at a time.
template <typename F> void for_each_flag(const uint8_t *flags, int32_t from, int32_t to, F f) {
    for (int32_t i = from; i < to;) {
        uint64_t eight = 0;
        // The copy is made only when eight whole flags remain, so nothing past `to` is read;
        // memcpy also removes any alignment requirement. A block with a set flag is stepped
        // through byte by byte.
        if (i + 8 <= to) std::memcpy(&eight, flags + i, 8);
        if (i + 8 <= to && eight == 0) {
            i += 8;
            continue;
        }
        if (flags[i]) f(i);
        ++i;
    }
}

// Examines one command of the list as an interface item.
void candidate(const uint32_t *words, int32_t n, uint32_t address, const Walk &walk) {
    // A full table drops only the further items; the list is still read to its end and the nodes
    // are still recorded.
    if (ws_ui_prepass_count >= k_ws_ui_items) {
        ++ws_ui_reject[k_ui_reject_cap];
        return;
    }
    // Commands shorter than 12 words leave zeros behind, so the fixed indices below read defined
    // values. The highest vertex index is 1 + 3 * 3 = 10, for a shaded textured quad.
    uint32_t w[12] = {};
    std::copy(words, words + std::min(n, 12), w);
    const uint8_t op = uint8_t(w[0] >> 24);
    int32_t       x0, x1, y0, y1;
    uint8_t       non_axis = 0;
    uint32_t      h = 0;
    const bool    polygon = op >= 0x20 && op <= 0x3F;
    if (polygon) {
        const bool    quad = (op & 8) != 0, textured = (op & 4) != 0, gouraud = (op & 0x10) != 0;
        // Each vertex takes one word, plus one for its texture coordinates and one for its colour;
        // the first colour sits in the command word. Opcode 0x2C is a flat textured quad, so its
        // stride is 2 and its vertices are words 1, 3, 5 and 7.
        const int     count = quad ? 4 : 3, stride = 1 + gouraud + textured;
        int32_t       xs[4], ys[4];
        for (int i = 0; i < count; ++i) parse_vertex(w[1 + i * stride], &xs[i], &ys[i]);
        x0 = x1 = xs[0];
        y0 = y1 = ys[0];
        for (int i = 1; i < count; ++i) {
            x0 = std::min(x0, xs[i]);
            x1 = std::max(x1, xs[i]);
            y0 = std::min(y0, ys[i]);
            y1 = std::max(y1, ys[i]);
        }
        if (!quad) {
            // Triangles and slanted quads are still filed, but marked: they cannot seed or grow
            // the layer and are kept only if they lie inside it.
            non_axis = 1;
        } else if (!ws_axis_aligned_quad(xs, ys)) {
            non_axis = 1;
            ++ws_ui_reject[k_ui_reject_not_axis];
        }
        // Mixes the palette, from the first texture word, with the low nine bits of the texture
        // page, from the second, so that parts drawn from the same texture and palette get the
        // same style. Untextured polygons keep h at 0.
        if (textured) h = (w[2] >> 16) * 0x9E3779B1u ^ (((w[gouraud ? 5 : 4] >> 16) << 11) & 0xFF800u);
    } else if (op >= 0x60 && op <= 0x7F) {
        int32_t width = 0, height = 0;
        switch ((op >> 3) & 3) {
        case 1: width = height = 1; break;
        case 2: width = height = 8; break;
        case 3: width = height = 16; break;
        default:
            // A textured rectangle has a texture word before its size, so the size is word 3, and
            // it is masked. The untextured size below is clamped instead: a width field of 0x400
            // becomes 0 here and is rejected as degenerate, but becomes 1023 there.
            if (op & 4) {
                width = int32_t(w[3] & 0x3FF);
                height = int32_t((w[3] >> 16) & 0x1FF);
            } else {
                width = (w[2] & 0xFC00u) ? 1023 : int32_t(w[2] & 0x3FF);
                height = std::min(int32_t(w[2] >> 16), 511);
            }
        }
        if (width == 0 || height == 0) {
            ++ws_ui_reject[k_ui_reject_degenerate];
            return;
        }
        parse_vertex(w[1], &x0, &y0);
        x1 = x0 + width;
        y1 = y0 + height;
        h = (w[2] >> 16) * 0x9E3779B1u;
    } else {
        ++ws_ui_reject[k_ui_reject_opcode];
        return;
    }
    const int32_t L = local_x(), W = gpu_ws_display_width(), H = display_height() ? display_height() : 240;
    const int32_t width = x1 - x0, height = y1 - y0;
    // Rejects a box that reaches both screen edges to within W/64, however thin, and one wider
    // than half the screen and taller than a quarter of it. At 320x240 that means x0 <= 5 with x1
    // >= 315, or more than 160 by 60.
    if ((x0 <= L + W / 64 && x1 >= L + W - W / 64) || (width > W / 2 && height > H / 4)) {
        ++ws_ui_reject[k_ui_reject_too_big];
        return;
    }
    const int32_t  cy = y0 + height / 2;
    // Folds the vertical position into the style in bands of 24 rows, so equal artwork in
    // different bands usually gets different keys. A centre at row 50 is in band 2 and contributes
    // 16; centres above the screen contribute 0.
    const uint32_t band = cy >= 0 ? uint32_t((cy / 24) * 8) & 0xFF : 0;
    uint32_t       key = (polygon ? 1u : 2u) ^ h ^ band;
    if (key == 0) key = 1;
    const int32_t    index = ws_ui_prepass_count++;
    WsUiPrepassItem &it = ws_ui_prepass[index];
    it = WsUiPrepassItem{};
    it.style_key = key;
    // x is stored relative to the local viewport, while y stays as drawn. finish() adds the
    // viewport base back to the anchors.
    it.x = x0 - L;
    it.width = width;
    it.y = it.y_copy = y0;
    it.height = it.height_copy = height;
    it.group = uint32_t(index);
    // ws_auto_ui_item derives the same key from the address of the executing command, so both
    // sides must go through psx_gpu_packet_key.
    it.packet_key = psx_gpu_packet_key(address);
    it.rank = walk.rank;
    it.opcode = op;
    it.full_width = walk.area_right - walk.area_left + 1 >= walk.display_w;
    it.non_axis = non_axis;
    it.word_count = uint32_t(n);
    // The fingerprint covers the command's own n words, not the zero-padded copy, because it is
    // later compared with the executed command buffer over the same length.
    it.hash = ws_packet_fingerprint(words, uint32_t(n));
}

// The interface layer: the items of the interface rank, grown by the panels and icons of the rank
// beneath that touch them, and the slanted parts lying inside what was kept. Returns the kept count.
int32_t keep_interface_layer(uint16_t interface_rank, int32_t W, int32_t H) {
    const int32_t n = ws_ui_prepass_count;
    int32_t       below = -1;
    for (int32_t i = 0; i < n; ++i) {
        const WsUiPrepassItem &it = ws_ui_prepass[i];
        s_kept[i] = it.rank == interface_rank && !it.non_axis;
        // The rank beneath is the highest lower one that holds an upright item, not simply
        // interface_rank - 1: with items in ranks 3, 5 and 7 and the interface at 7, it is 5.
        if (!it.non_axis && it.rank < interface_rank) below = std::max(below, int32_t(it.rank));
    }
    // Growth to the fixed point: each item kept (seed or joined) is checked once against the candidates
    // still out, so a chain that joins one item at a time costs n^2, not a whole pass per item. Both
    // joins need the boxes to meet in x and to lie within 4 rows of each other: a branch-free sweep
    // flags those candidates, and only they take the full test. A joined candidate's box is emptied.
    const int32_t H4 = H ? H / 4 : 60;
    int32_t       queued = 0, open = 0;
    for (int32_t i = 0; i < n; ++i) {
        const WsUiPrepassItem &c = ws_ui_prepass[i];
        if (s_kept[i]) {
            s_queue[queued++] = int16_t(i);
        } else if (!c.non_axis && int32_t(c.rank) == below) {
            s_open.x0[open] = c.x, s_open.x1[open] = c.x + c.width;
            s_open.y0[open] = c.y, s_open.y1[open] = c.y + c.height;
            s_open.index[open++] = int16_t(i);
        }
    }
    // Only candidates whose left edge lies within the widest candidate's width of the item can meet it in
    // x: they are found by their left edges (the fixed point does not depend on the order of joins).
    int32_t widest = 0;
    for (int32_t j = 0; j < open; ++j) s_open_by_x[j] = int16_t(j), widest = std::max(widest, s_open.x1[j] - s_open.x0[j]);
    std::sort(s_open_by_x, s_open_by_x + open, [](int16_t a, int16_t b) { return s_open.x0[a] < s_open.x0[b]; });
    for (int32_t j = 0; j < open; ++j) s_open_sorted_x0[j] = s_open.x0[s_open_by_x[j]];
    for (int32_t next = 0; next < queued && open > 0; ++next) {
        const WsUiPrepassItem &t = ws_ui_prepass[s_queue[next]];
        const int32_t          tx1 = t.x + t.width, ty1 = t.y + t.height;
        // No candidate is wider than `widest`, so one that starts further left than t.x - widest
        // ends before the item. With t.x = 100 and widest = 40, a box starting at 59 ends at 99 at
        // most and can be skipped.
        const int32_t from = int32_t(std::lower_bound(s_open_sorted_x0, s_open_sorted_x0 + open, t.x - widest) - s_open_sorted_x0);
        const int32_t to = int32_t(std::upper_bound(s_open_sorted_x0, s_open_sorted_x0 + open, tx1) - s_open_sorted_x0);
        for (int32_t k = from; k < to; ++k) {
            const int32_t j = s_open_by_x[k];
            // Deliberately a little wider than the real test, since touching edges count as near.
            // The flag belongs to sorted position k, not to candidate j, so the callback has to
            // map it back.
            s_near[k] = (s_open.x1[j] >= t.x) & (s_open.x0[j] <= tx1) & (s_open.y0[j] <= ty1 + 4) & (s_open.y1[j] >= t.y - 4);
        }
        for_each_flag(s_near, from, to, [&](int32_t k) {
            const int32_t j = s_open_by_x[k];
            const WsUiPrepassItem &c = ws_ui_prepass[s_open.index[j]];
            const bool             small = c.width <= W / 4 && c.height <= H4;
            const bool contains = c.x <= t.x && c.x + c.width >= tx1 && c.y <= t.y && c.y + c.height >= ty1;
            // Two ways to join: a flat panel that fully contains the item, whatever its size, or a
            // box of at most a quarter of the screen each way that shares columns with the item
            // and lies within 4 rows of it.
            if ((panel_opcode(c.opcode) && contains) ||
                (small && x_overlap(c.x, c.width, t.x, t.width) && vertical_gap(c.y, c.height, t.y, t.height) <= 4)) {
                s_kept[s_open.index[j]] = 1;
                s_queue[queued++] = s_open.index[j];
                ++ws_ui_reject[k_ui_reject_backing_panels];
                // The box now starts beyond any real item and ends before it, so later sweeps
                // cannot flag the candidate and queue it twice.
                s_open.x0[j] = INT32_MAX / 2, s_open.x1[j] = INT32_MIN / 2;
            }
        });
    }
    for (int32_t i = 0; i < n; ++i) {
        const WsUiPrepassItem &p = ws_ui_prepass[i];
        if (!p.non_axis || p.rank != interface_rank) continue;
        int32_t ux0 = 0, uy0 = 0, ux1 = 0, uy1 = 0;
        bool    any = false;
        for (int32_t k = 0; k < n; ++k) {
            const WsUiPrepassItem &t = ws_ui_prepass[k];
            // Only upright kept items build the enclosing box. Slanted parts kept earlier in this
            // loop do not count, so the result does not depend on their order.
            if (!s_kept[k] || t.non_axis || !overlaps(p, t)) continue;
            ux0 = any ? std::min(ux0, t.x) : t.x;
            uy0 = any ? std::min(uy0, t.y) : t.y;
            ux1 = any ? std::max(ux1, t.x + t.width) : t.x + t.width;
            uy1 = any ? std::max(uy1, t.y + t.height) : t.y + t.height;
            any = true;
        }
        // The part is tested against the union of the items it overlaps, so it may straddle
        // several: a part at 10..30 over panels at 0..20 and 20..40 fits in the union 0..40.
        if (any && p.x >= ux0 && p.x + p.width <= ux1 && p.y >= uy0 && p.y + p.height <= uy1) {
            s_kept[i] = 1;
            ++ws_ui_reject[k_ui_reject_enclosed_parts];
        }
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        const WsUiPrepassItem &it = ws_ui_prepass[i];
        if (s_kept[i]) {
            // Compacts in place; kept never exceeds i, so no unread item is overwritten. List
            // order survives, which ws_ui_group_assign relies on when it treats consecutive
            // records as neighbours.
            ws_ui_prepass[kept++] = it;
        } else if (ws_ui_rankdrop_count < 8) {
            ws_ui_rankdrop[ws_ui_rankdrop_count++] = {it.x, it.y, it.width, it.height, it.rank, it.opcode};
        }
    }
    ws_ui_reject[k_ui_reject_rank] = uint32_t(n - kept);
    return kept;
}

// The centre elements of a split screen that both halves share: drawn once for each half.
void mark_shared_centre_elements(int32_t W) {
    const int32_t n = ws_ui_prepass_count, base = gpu_ws_netplay_local_viewport_base_x();
    const int32_t dh = display_height(), Hc = dh ? dh : 240;
    for (int32_t i = 0; i < n; ++i) {
        WsUiPrepassItem &it = ws_ui_prepass[i];
        int32_t          x0 = W, x1 = 0, y0 = Hc, y1 = 0;
        bool             full = true;
        for (int32_t j = 0; j < n; ++j) {
            const WsUiPrepassItem &g = ws_ui_prepass[j];
            if (g.group != it.group) continue;
            x0 = std::min(x0, g.x);
            x1 = std::max(x1, g.x + g.width);
            y0 = std::min(y0, g.y);
            y1 = std::max(y1, g.y + g.height);
            full = full && g.full_width;
        }
        // The group must cross the middle, be drawn entirely with a full-width drawing area, and
        // measure at most half the width by a quarter of the height. With W = 160, a group at
        // 60..100 crosses 80 and is 40 wide, so it qualifies if it is low enough.
        if (x0 < W / 2 && W / 2 < x1 && full && x1 - x0 <= W / 2 && y1 - y0 <= Hc / 4) {
            it.centre_shared = 1;
            it.anchor_x = base + W / 2;
        }
    }
}

void finish(uint16_t interface_rank) {
    if (ws_ui_prepass_count == 0) return;
    if (interface_rank == k_no_rank) {
        ws_ui_reject[k_ui_reject_rank] = uint32_t(ws_ui_prepass_count);
        ws_ui_prepass_count = 0;
        return;
    }
    ws_ui_prepass_rank = interface_rank;
    const int32_t W = gpu_ws_display_width(), H = display_height();
    // The table was compacted, so its count must be replaced before anything else uses it: the
    // loops below and the later lookups cover just the kept items.
    const int32_t n = ws_ui_prepass_count = keep_interface_layer(interface_rank, W, H);
    if (n < 32) {
        ws_auto_ui_dense = 0;
        if (n == 0) return;
    } else {
        const bool native_split = ws_local_viewport_cfg && ws_local_viewport_native && gpu_last_frame_vertical_split_screen();
        // From 32 kept items on, grouping is given up and each item is anchored to the centre by
        // itself, except with the game mode setting or a native split screen, where grouping still
        // runs.
        ws_auto_ui_dense = !(ws_gte_game_mode_cfg || native_split);
    }
    for (int32_t i = 0; i < n; ++i) {
        const WsUiPrepassItem &it = ws_ui_prepass[i];
        s_records[i] = {int32_t(it.style_key), it.x, it.width, it.y, it.height, 0, 0};
    }
    ws_ui_group_assign(s_records, n, W, ws_auto_ui_dense, ws_auto_ui_in_place);
    // The grouping works in viewport coordinates, so the base is added only now, after the edge,
    // centre or in-place choice has been made.
    const int32_t base = gpu_ws_netplay_local_viewport_base_x();
    for (int32_t i = 0; i < n; ++i) {
        ws_ui_prepass[i].anchor_x = base + s_records[i].anchor_x;
        ws_ui_prepass[i].group = uint32_t(s_records[i].group);
    }
    // Anchor y: the top of a group in the upper half of the screen, else its bottom (groups are roots).
    const int32_t half_h = (H ? H : 240) / 2;
    for (int32_t i = 0; i < n; ++i) s_y0[i] = INT32_MAX, s_y1[i] = INT32_MIN;
    for (int32_t i = 0; i < n; ++i) {
        const WsUiPrepassItem &it = ws_ui_prepass[i];
        s_y0[it.group] = std::min(s_y0[it.group], it.y);
        s_y1[it.group] = std::max(s_y1[it.group], it.y + it.height);
    }
    for (int32_t i = 0; i < n; ++i) {
        WsUiPrepassItem &it = ws_ui_prepass[i];
        // With a height of 240, a group at rows 10..40 has its middle at 25 and is anchored at 10;
        // one at 200..230 has its middle at 215 and is anchored at 230.
        it.anchor_y = (s_y0[it.group] + s_y1[it.group]) / 2 < half_h ? s_y0[it.group] : s_y1[it.group];
    }
    // Has to come last: it needs the finished groups and overwrites the anchor_x set above.
    if (ws_mode != 2 && ws_local_viewport_cfg && gpu_last_frame_vertical_split_screen()) mark_shared_centre_elements(W);
}

// Follows parents up to the root and points each visited entry at its grandparent on the way,
// which shortens later searches without changing any root.
int32_t find_root(int32_t *parent, int32_t i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

}  // namespace

// Also zeroes the two 64-bit counters, which the start of a prepass leaves running.
void ws_ui_prepass_clear(void) {
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = k_no_rank;
    ws_auto_ui_dense = 0;
    ++ws_ui_prepass_gen;
    ws_auto_ui_candidate_count = 0;
    ws_auto_ui_transform_count = 0;
}

// The reset comes before the early return, so when squeezing is off no item of an earlier list can
// still match a packet of this one.
void gpu_ws_prepass_linked_list(uint32_t address) {
    ++ws_ui_prepass_gen;
    ws_ui_prepass_count = 0;
    ws_ui_prepass_node_count = 0;
    ws_ui_prepass_rank = k_no_rank;
    ws_auto_ui_dense = 0;
    std::fill(std::begin(ws_ui_reject), std::end(ws_ui_reject), 0u);
    ws_ui_rankdrop_count = 0;
    if (!ws_auto_ui_squash || !squeezing()) return;
    // Starts from the drawing area now in force, because a list may draw before it sets its own.
    Walk     walk = {int32_t(draw_area_left), int32_t(draw_area_right), gpu_ws_display_width(), k_no_rank, k_no_rank};
    uint32_t budget = k_ws_ui_node_budget;
    // The word count is the top byte of the header, at most 255, so a node always fits.
    uint32_t words[256];
    for (uint32_t node = psx_mod_gpu_dma_resolve_address(address);;) {
        const uint32_t header = psx_read_word(node), count = header >> 24;
        // A partial node table would make the walk report missing nodes, so the whole prepass is
        // dropped instead.
        if (ws_ui_prepass_node_count >= k_ws_ui_nodes) {
            ++ws_ui_reject[k_ui_reject_cap];
            abort_walk();
            return;
        }
        WsUiPrepassNode &rec = ws_ui_prepass_nodes[ws_ui_prepass_node_count++];
        ++ws_ui_prepass_gen;
        if (count == 0) {
            rec = {psx_gpu_packet_key(node), header, 0, k_ws_ui_empty_node_hash};
            // An empty node opens the next rank, counting from 0. Packets before the first one
            // have no rank and are never considered: empty, packet, empty, packet puts the packets
            // in ranks 0 and 1.
            walk.rank = walk.rank == k_no_rank ? 0 : uint16_t(walk.rank + 1);
        } else {
            for (uint32_t i = 0; i < count; ++i) words[i] = psx_read_word(psx_mod_gpu_dma_resolve_address(node + 4 + 4 * i));
            rec = {psx_gpu_packet_key(node), header, count, ws_packet_fingerprint(words, count)};
            for (uint32_t at = 0; at < count;) {
                const uint32_t op = words[at] >> 24;
                const int32_t  n = gp0_command_word_count(op);
                // Stops reading this node at a command of unknown length, at one that runs past
                // the node's end, and at a copy to video memory, whose following words are image
                // data and not commands. The node itself is already recorded for validation.
                if (n <= 0 || at + uint32_t(n) > count || (op >= 0xA0 && op <= 0xBF)) break;
                if (walk.rank != k_no_rank) {
                    // Moves up to the latest rank holding a polygon, line or rectangle command.
                    // This happens before candidate() filters anything, so a primitive that is
                    // rejected there still decides the interface rank.
                    if (op >= 0x20 && op <= 0x7F && (walk.interface_rank == k_no_rank || walk.interface_rank < walk.rank))
                        walk.interface_rank = walk.rank;
                    candidate(&words[at], n, node + 4 + 4 * at, walk);
                }
                // Follows the drawing area commands inside the list so that full_width is right
                // for the items after them; the GPU's own registers are left alone.
                if (op == 0xE3) walk.area_left = int32_t(words[at] & 0x3FF);
                if (op == 0xE4) walk.area_right = int32_t(words[at] & 0x3FF);
                at += uint32_t(n);
            }
        }
        if ((header & 0xFFFFFFu) == 0xFFFFFFu) break;
        // Bounds a list whose links form a loop and never reach the end mark.
        if (--budget == 0) {
            abort_walk();
            return;
        }
        node = psx_mod_gpu_dma_resolve_address(header & 0xFFFFFFu);
    }
    finish(walk.interface_rank);
}

// Sorts the index again only when the table has changed since the last lookup, so the many lookups
// of one walk share one sort. Should two nodes have the same key, the one recorded first is
// returned.
const WsUiPrepassNode *ws_ui_prepass_find_node(uint32_t key) {
    const int32_t n = ws_ui_prepass_node_count;
    if (ws_ui_prepass_order_gen != ws_ui_prepass_gen || ws_ui_prepass_order_count != n) {
        for (int32_t i = 0; i < n; ++i) ws_ui_prepass_order[i] = uint16_t(i);
        std::sort(ws_ui_prepass_order, ws_ui_prepass_order + n, [](uint16_t a, uint16_t b) {
            const uint32_t ka = ws_ui_prepass_nodes[a].key, kb = ws_ui_prepass_nodes[b].key;
            return ka != kb ? ka < kb : a < b;
        });
        ws_ui_prepass_order_gen = ws_ui_prepass_gen;
        ws_ui_prepass_order_count = n;
    }
    const uint16_t *at = std::lower_bound(ws_ui_prepass_order, ws_ui_prepass_order + n, key,
                                          [](uint16_t i, uint32_t k) { return ws_ui_prepass_nodes[i].key < k; });
    return at != ws_ui_prepass_order + n && ws_ui_prepass_nodes[*at].key == key ? &ws_ui_prepass_nodes[*at] : nullptr;
}

// A changed header means another next link or word count, so the walk may already differ from what
// the prepass read. With no items left there is nothing to protect, and the check is skipped.
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) {
    if (ws_ui_prepass_count == 0) return;
    const uint32_t         key = psx_gpu_packet_key(psx_mod_gpu_dma_resolve_address(address));
    const WsUiPrepassNode *node = ws_ui_prepass_find_node(key);
    if (!node) invalidate(k_ui_stale_missing, key);
    else if (node->header != header) invalidate(k_ui_stale_header, key);
}

void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t size) {
    if (ws_ui_prepass_count == 0) return;
    const uint32_t         resolved = psx_mod_gpu_dma_resolve_address(address), key = psx_gpu_packet_key(resolved);
    const WsUiPrepassNode *node = ws_ui_prepass_find_node(key);
    if (!node) {
        invalidate(k_ui_stale_missing, key);
        return;
    }
    // The size is compared first: fingerprints over different lengths would not be comparable, and
    // the reason is then counted separately.
    if (node->word_count != size) {
        invalidate(k_ui_stale_words, key);
        return;
    }
    uint32_t words[256];
    for (uint32_t i = 0; i < size && i < 256; ++i)
        words[i] = psx_read_word(psx_mod_gpu_dma_resolve_address(resolved + 4 + 4 * i));
    // Empty nodes have no words to hash, so they use the same constant the prepass stored for
    // them.
    const uint64_t hash = size ? ws_packet_fingerprint(words, size) : k_ws_ui_empty_node_hash;
    if (hash != node->hash) invalidate(k_ui_stale_node_content, key);
}

// Returns the item for the command being executed, or null when it should be drawn without one. A
// packet the prepass filtered out simply has no item, but a matching key with another length or
// content drops the whole prepass.
const WsUiPrepassItem *ws_auto_ui_item(void) {
    if (!ws_auto_ui_squash || !squeezing() || gp0_cmd_source_addr == 0xFFFFFFFFu || ws_ui_prepass_count == 0)
        return nullptr;
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr);
    for (int32_t i = 0; i < ws_ui_prepass_count; ++i) {
        const WsUiPrepassItem &it = ws_ui_prepass[i];
        if (it.packet_key != key) continue;
        if (it.word_count == uint32_t(gp0_words_needed) &&
            it.hash == ws_packet_fingerprint(gp0_cmd_buf, uint32_t(gp0_words_needed))) {
            ++ws_auto_ui_candidate_count;
            return &it;
        }
        invalidate(k_ui_stale_content, key);
        return nullptr;
    }
    return nullptr;
}

int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width) {
    // Six times the centre, 6 * (x + w / 2), written so that the half pixel of an odd width is not
    // lost. For x = 100, w = 10 and width 320 it is 630, below 640, so the anchor is 0.
    return edge_rule(6 * int64_t(x) + 3 * int64_t(w), width);
}

// Joins records pairwise with union-find, so membership spreads through chains: two boxes far
// apart share a group if others link them. Null records, or a count or width of 0 or less, leave
// everything untouched.
void ws_ui_group_assign(WsUiGroupRecord *records, int32_t count, int32_t width, int32_t dense, int32_t in_place) {
    if (!records || count <= 0 || width <= 0) return;
    if (dense) {
        for (int32_t i = 0; i < count; ++i) records[i].anchor_x = width / 2, records[i].group = i;
        return;
    }
    // The scratch arrays hold k_ws_ui_items entries, so a longer input is anchored box by box
    // without them.
    if (count > k_ws_ui_items) {
        for (int32_t i = 0; i < count; ++i) {
            const WsUiGroupRecord &r = records[i];
            records[i].anchor_x = in_place ? r.x + r.width / 2 : ws_ui_anchor_for_bounds(r.x, r.width, width);
            records[i].group = i;
        }
        return;
    }
    int32_t *parent = s_parent;
    for (int32_t i = 0; i < count; ++i) parent[i] = i, s_x0[i] = records[i].x, s_x1[i] = records[i].x + records[i].width;
    for (int32_t a = 0; a < count; ++a) {
        const WsUiGroupRecord &ra = records[a];
        const int32_t          root_a = find_root(parent, a);  // stays a root: joins hang b's root below it
        // Every join needs a horizontal gap of 24 at most: a branch-free sweep flags those b.
        const int32_t near_x0 = ra.x - k_ws_ui_join_gap, near_x1 = ra.x + ra.width + k_ws_ui_join_gap;
        for (int32_t b = a + 1; b < count; ++b) s_near[b] = (s_x0[b] <= near_x1) & (s_x1[b] >= near_x0);
        for_each_flag(s_near, a + 1, count, [&](int32_t b) {
            const int32_t root_b = find_root(parent, b);
            if (root_b == root_a) return;  // joined already: the rule would change nothing
            const WsUiGroupRecord &rb = records[b];
            const bool same_style = ra.style_key == rb.style_key;
            const int32_t vgap = vertical_gap(ra.y, ra.height, rb.y, rb.height);
            bool join;
            if (x_overlap(ra.x, ra.width, rb.x, rb.width)) {
                // Boxes that share columns join when within 4 rows of each other, or at any
                // vertical distance if their style is equal.
                join = vgap <= 4 || same_style;
            } else {
                const int32_t hgap = std::max(ra.x, rb.x) - std::min(ra.x + ra.width, rb.x + rb.width);
                // Side by side, equal style is enough up to the gap limit; different styles must
                // also be consecutive in the list and within 4 rows. Boxes at 0..10 and 30..40 are
                // 20 apart and pass the gap test.
                join = hgap <= k_ws_ui_join_gap && (same_style || (b == a + 1 && vgap <= 4));
            }
            if (join) parent[root_b] = root_a;
        });
    }
    // Group extents, gathered at each root, then handed to every member.
    for (int32_t i = 0; i < count; ++i) s_min_x[i] = INT32_MAX, s_max_x[i] = INT32_MIN;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t root = find_root(parent, i);
        records[i].group = root;
        s_min_x[root] = std::min(s_min_x[root], records[i].x);
        s_max_x[root] = std::max(s_max_x[root], records[i].x + records[i].width);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t x0 = s_min_x[records[i].group], x1 = s_max_x[records[i].group];
        // 3 * (x0 + x1) is again six times the centre. A group at 8..72 on a 320 screen gives 240
        // and is anchored at 0; in place it is anchored at its own middle, 40.
        records[i].anchor_x = in_place ? x0 + (x1 - x0) / 2 : edge_rule(3 * (int64_t(x0) + x1), width);
    }
}

// Moves an element drawn around the centre to the middle of the left or right half. With D = 320
// copy 0 gets -160 + 80 = -80 and copy 1 gets +80; in a split local viewport the distances halve
// to -40 and +40.
int32_t ws_shared_ui_delta(void) {
    const int32_t copy = ws_shared_ui_copy, D = int32_t(gpu_display_width());
    if (ws_split_screen_condition() && ws_local_viewport_layout(nullptr, nullptr, nullptr, nullptr)) {
        const int32_t h = D / 2;
        return -(D / 4) + (copy == 1 ? (h * 3) / 4 : h / 4);
    }
    if (D == 0) return copy == 1 ? 80 : -80;
    return -(D / 2) + (copy == 1 ? (D * 3) / 4 : D / 4);
}

int psx_ws_ui_groups_json(char *buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    WsText out{buffer, size, 0};
    buffer[0] = 0;
    int32_t x = 0, half = 0;
    const bool    split = ws_local_viewport_layout(&x, &half, nullptr, nullptr);
    const int32_t disp_w = split ? half : gpu_ws_display_width();
    const uint32_t *r = ws_ui_reject;
    out.add("\"active\":%d,\"squash\":%d,\"dense\":%d,\"rank\":%d,\"disp_x\":%d,\"disp_w\":%d,\"join_gap\":%d,"
        "\"rejected\":{\"opcode\":%u,\"not_axis\":%u,\"degenerate\":%u,\"too_big\":%u,\"cap\":%u,\"rank\":%u,"
        "\"stale\":%u},\"stale_why\":[%u,%u,%u,%u,%u],\"stale_addr\":\"0x%08X\",\"backing_panels\":%u,"
        "\"enclosed_parts\":%u,\"n\":%u,",
        int(squeezing()), ws_auto_ui_squash, ws_auto_ui_dense,
        ws_ui_prepass_rank == k_no_rank ? -1 : int(ws_ui_prepass_rank), split ? x : 0, disp_w ? disp_w : 320,
        k_ws_ui_join_gap, r[k_ui_reject_opcode], r[k_ui_reject_not_axis], r[k_ui_reject_degenerate],
        r[k_ui_reject_too_big], r[k_ui_reject_cap], r[k_ui_reject_rank], r[k_ui_reject_stale], ws_ui_stale_why[1],
        ws_ui_stale_why[2], ws_ui_stale_why[3], ws_ui_stale_why[4], ws_ui_stale_why[5], ws_ui_stale_addr,
        r[k_ui_reject_backing_panels], r[k_ui_reject_enclosed_parts], uint32_t(ws_ui_prepass_count));
    out.add("%s", "\"rank_dropped\":[");
    // Stops while there is still room for a whole entry, so the array can be closed instead of
    // being cut in the middle of an object.
    for (int32_t i = 0; i < ws_ui_rankdrop_count && out.room() >= 120; ++i) {
        const WsUiRankDrop &d = ws_ui_rankdrop[i];
        out.add("%s{\"op\":\"%02x\",\"rank\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d}", i ? "," : "", unsigned(d.opcode),
            unsigned(d.rank), d.x, d.width, d.y, d.height);
    }
    out.add("%s", "],\"items\":[");
    for (int32_t i = 0; i < ws_ui_prepass_count && out.room() >= 220; ++i) {
        const WsUiPrepassItem &it = ws_ui_prepass[i];
        // Recomputes the band as candidate() did, here as a plain index, to show what went into
        // the style key; "family" likewise repeats the key's 1 for polygons and 2 for rectangles.
        const int32_t          cy = it.y + it.height / 2;
        out.add("%s{\"i\":%u,\"op\":\"%02x\",\"key\":\"%08x\",\"root\":%u,\"x\":%d,\"w\":%d,\"y\":%d,\"h\":%d,"
            "\"band\":%u,\"family\":%u,\"anchor\":%d,\"src\":\"%08x\"}",
            i ? "," : "", unsigned(i), unsigned(it.opcode), it.style_key, it.group, it.x, it.width, it.y, it.height,
            cy >= 0 ? unsigned(cy / 24) & 0x1F : 0u, it.opcode < 0x60 ? 1u : 2u, it.anchor_x, it.packet_key);
    }
    out.add("%s", "]");
    return int(out.length);
}
