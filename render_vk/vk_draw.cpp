// render_vk/vk_draw.cpp — drawing into the VRAM image: the geometry batch (triangles, lines, flat
// rectangles), the textured batch with its texture-coordinate limits, the mask stencil, and the pack pass
// that brings the raw 16-bit mirror up to date where the GPU drew.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/gpu_sw_renderer.h"
#include "render_vk/vk_internal.h"

// Turns the GPU core's primitives into vertices, gathers them in two batches, and records the
// batches as render passes on the VRAM image. Untextured triangles, lines and rectangles enter
// through geo_begin and geo_push, textured ones through textured_triangle, and queuing into one
// batch first flushes the other so that drawing order holds. Drawn areas collect in pack_dirty;
// when a textured draw samples such an area, vk_pack_flush first brings the raw mirror up to date.
// A flush also repeats the batch on the current wide surface, if there is one. The shared state
// lives in g_vkd, g_vk and g_vkw.
VkDrawState g_vkd;

namespace {

// One vertex as it lies in the mapped buffer. The size is asserted because the pipeline's vertex
// layout depends on it; a holds the mask bit, not an opacity.
struct GeoVertex {
    float x, y, r, g, b, a;
};
static_assert(sizeof(GeoVertex) == 24);

// Nineteen floats, 76 bytes. Page, table, depth, raw and limits are the same for a triangle's
// three vertices, which lets triangles from different pages share a batch. w is 0 when the
// triangle has no perspective.
struct TexVertex {
    float x, y, u, v, r, g, b, a, page_x, page_y, table_x, table_y, depth, raw, limits[4], w;
};
static_assert(sizeof(TexVertex) == 76);

struct Colour {
    float r, g, b;
};

// A 5-bit channel c is stored as c << 3, as uploads store it, so blending keeps whole 5-bit steps.
Colour colour15(uint16_t c)
{
    // Full intensity 31 becomes 248, or 248/255, not 1.0.
    return {float((c & 31) << 3) / 255.0f, float(((c >> 5) & 31) << 3) / 255.0f, float(((c >> 10) & 31) << 3) / 255.0f};
}

Colour colour24(uint32_t c)
{
    return {float(c & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float((c >> 16) & 255) / 255.0f};
}

// Folds the two semi-transparency fields into one value: -1 for opaque, else the mode 0 to 3. The
// flushes add one to get the blend index, so 0 stands for no blending.
int draw_semi(void) { return g_vkd.semi_en ? g_vkd.semi_mode : -1; }

bool wide_current(void) { return g_vkw.cur >= 0 && g_vkw.width > 0; }

// Pipeline and stencil reference of a draw's first pass under the mask flags.
VkPipeline first_pass_pipeline(int kind, int blend, int set, int check, uint32_t *reference)
{
    *reference = check ? 0 : uint32_t(set);
    // Without mask checking the variant is 0 and the reference is the bit to be set. With it the
    // reference is 0 and the variant is 1, or 2 if the mask is also set.
    return vk_get_pipeline(kind, blend, check ? (set ? 2 : 1) : 0, 0);
}

// Starts (or continues) the geometry batch for a draw of n vertices; false when nothing may be appended.
bool geo_begin(int n)
{
    // Uploads and textured draws queued earlier go first, since the geometry added now may cover
    // the same pixels.
    vk_flush_cpu_upload();
    vk_flush_tex_batch();
    const int semi = draw_semi();
    // A batch is drawn with one pipeline and one stencil reference, so a change in blending or
    // mask flags closes it. The state is then stored for the new batch, and the flush uses these
    // stored values, not the current ones.
    if (g_vk.vbuf.count &&
        (semi != g_vkd.geo_semi || g_vkd.mask_set != g_vkd.geo_mask || g_vkd.mask_check != g_vkd.geo_check))
        vk_flush_geometry();
    if (!g_vk.vbuf.count) {
        g_vkd.geo_semi = semi;
        g_vkd.geo_mask = g_vkd.mask_set;
        g_vkd.geo_check = g_vkd.mask_check;
    }
    if (!g_vk.ready)
        return false;
    // Two steps for a full buffer: flushing moves base past the queued vertices but frees no room.
    // If the draw still does not fit, the sync waits for the GPU so that the buffer can be used
    // from the start again.
    if (g_vk.vbuf.base + g_vk.vbuf.count + uint32_t(n) > k_vk_geo_vertices)
        vk_flush_geometry();
    if (g_vk.vbuf.base + uint32_t(n) > k_vk_geo_vertices)
        vk_gpu_sync_internal();
    return true;
}

void bbox_add(VkRect *box, float x, float y)
{
    // Rounds outward, so fractional positions stay covered: x from 10.25 to 19.5 gives 10 to 20.
    // The box has inclusive ends and may be a pixel too large, which costs some packing but misses
    // nothing.
    const int x1 = int(std::floor(x)), x2 = int(std::ceil(x)), y1 = int(std::floor(y)), y2 = int(std::ceil(y));
    vk_rect_union(box, x1, y1, x2, y2);
}

// The row record of the triangle vertex i of the geometry buffer belongs to.
SwRowRecord &geo_row(uint32_t i) { return static_cast<SwRowRecord *>(g_vk.vbuf.rows_mapped)[i / 3]; }

// A triangle's first vertex clears its row record: it is interpolated unless its draw says otherwise.
void geo_push(float x, float y, Colour c)
{
    // Writes straight into mapped memory with no bounds check; geo_begin must have returned true
    // for the number of vertices pushed. Draws add 3 or 6 vertices, which keeps i % 3 aligned with
    // the triangles.
    const uint32_t i = g_vk.vbuf.base + g_vk.vbuf.count++;
    static_cast<GeoVertex *>(g_vk.vbuf.mapped)[i] = {x, y, c.r, c.g, c.b, float(g_vkd.geo_mask)};
    if (i % 3 == 0)
        geo_row(i) = SwRowRecord{};
    bbox_add(&g_vkd.geo_bbox, x, y);
}

// Precise positions and perspective hold for one triangle. Clearing them here, even when nothing
// was drawn, keeps them from leaking into the next one.
void triangle_done(void)
{
    g_vkd.pc_valid = 0;
    g_vkd.pq_valid = 0;
}

// shades: the 15-bit colours of a Gouraud triangle, which at scale 1 takes the software rasteriser's rows
// (a flat colour covers the same pixels either way); null for a flat one.
void geo_triangle(const int32_t xs[3], const int32_t ys[3], const Colour cs[3], const uint16_t *shades)
{
    if (geo_begin(3)) {
        // Taken after geo_begin, because a flush or sync in there can move base, and before the
        // pushes, because they raise count.
        const uint32_t first = g_vk.vbuf.base + g_vk.vbuf.count;
        for (int i = 0; i < 3; ++i) {
            const float x = g_vkd.pc_valid ? g_vkd.pc_x[i] : float(xs[i]);
            const float y = g_vkd.pc_valid ? g_vkd.pc_y[i] : float(ys[i]);
            geo_push(x, y, cs[i]);
        }
        // Row records are for integer corners at scale 1 and for colours that really differ. They
        // are written after the pushes, since geo_push empties the record at a triangle's first
        // vertex.
        if (shades && g_vk.scale == 1 && !g_vkd.pc_valid && (shades[0] != shades[1] || shades[0] != shades[2])) {
            const int32_t rgb[3] = {shades[0] & 0x7FFF, shades[1] & 0x7FFF, shades[2] & 0x7FFF};
            geo_row(first) = sw_row_record(xs, ys, nullptr, nullptr, nullptr, rgb, 1);
            // One flag for the whole batch: it selects the pipeline that reads records, and
            // triangles with an empty record are still interpolated there.
            g_vkd.geo_rows = 1;
        }
    }
    triangle_done();
}

// Widens the line by half a unit to each side along its normal and draws two triangles. From (0,0)
// to (10,0) k is 0.05, the normal is (0, 0.5), and the quad spans y from -0.5 to 0.5.
void line_quad(int32_t x0, int32_t y0, Colour c0, int32_t x1, int32_t y1, Colour c1)
{
    if (!geo_begin(6))
        return;
    const float dx = float(x1 - x0), dy = float(y1 - y0), len2 = dx * dx + dy * dy;
    float       nx = 0.5f, ny = 0.5f;
    if (len2 > 0.0001f) {
        const float k = 0.5f / std::sqrt(len2);
        nx = -dy * k;
        ny = dx * k;
    }
    const float ax = float(x0), ay = float(y0), bx = float(x1), by = float(y1);
    geo_push(ax + nx, ay + ny, c0);
    geo_push(bx + nx, by + ny, c1);
    geo_push(bx - nx, by - ny, c1);
    geo_push(ax + nx, ay + ny, c0);
    geo_push(bx - nx, by - ny, c1);
    geo_push(ax - nx, ay - ny, c0);
}

// Two triangles sharing the diagonal from the top left to the bottom right corner. The caller must
// have reserved six vertices.
void rect_vertices(float x, float y, float w, float h, Colour c)
{
    geo_push(x, y, c);
    geo_push(x + w, y, c);
    geo_push(x + w, y + h, c);
    geo_push(x, y, c);
    geo_push(x + w, y + h, c);
    geo_push(x, y + h, c);
}

// half_width is half the target's width in VRAM pixels, 512 for VRAM itself; shift moves VRAM x
// into the coordinates of a wide surface.
void push_geo_constants(VkCommandBuffer cb, float shift, float half_width)
{
    const float pc[3] = {vk_bias(), shift, half_width};
    vkCmdPushConstants(cb, g_vk.pl_geo, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pc, pc);
}

// Binds everything the draw needs, so it does not depend on what was recorded before. The buffer
// is bound at offset 0 and first selects the range, which keeps vertex numbers in line with the
// row records.
void draw_geo_range(VkCommandBuffer cb, VkPipeline pipe, uint32_t reference, uint32_t first, uint32_t count)
{
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &g_vk.vbuf.buffer, &offset);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vk.pl_geo, 0, 1, &g_vk.ds_geo, 0, nullptr);
    vkCmdDraw(cb, count, 1, first, 0);
}

// ---- Textured batch ----
struct Limits {
    int umin, vmin, umax, vmax;
};

// Texture coordinates wrap at 256. A span within one block is masked, 260 to 270 becoming 4 to 14;
// a span across a boundary, such as 250 to 260, wraps and may touch any texel, so it gets the full
// 0 to 255.
void block_rule(int *lo, int *hi)
{
    if ((*lo >> 8) != (*hi >> 8)) {
        *lo = 0;
        *hi = 255;
    } else {
        *lo &= 255;
        *hi &= 255;
    }
}

// Gives the direction of a coordinate that changes along one screen axis alone. If it changes
// along both, or along neither, the result is 0 and the limits are left as they are.
int gradient_sign(int64_t a, int64_t b)
{
    const int64_t g = a == 0 ? b : b == 0 ? a : 0;
    return g > 0 ? 1 : g < 0 ? -1 : 0;
}

} // namespace

// Limits of a triangle's texture coordinates; may move all u (or all v) up by one where the console's
// walk starts one texel in.
void vk_triangle_limits(const int32_t xs[3], const int32_t ys[3], int32_t us[3], int32_t vs[3], int32_t out[4])
{
    int umin = std::min({us[0], us[1], us[2]}), umax = std::max({us[0], us[1], us[2]});
    int vmin = std::min({vs[0], vs[1], vs[2]}), vmax = std::max({vs[0], vs[1], vs[2]});
    // Twice the signed area of the triangle. It is the common divisor of the gradients, so its
    // sign is enough to correct theirs below, and zero means there is no gradient to speak of.
    const int64_t d = int64_t(xs[1] - xs[0]) * (ys[2] - ys[0]) - int64_t(xs[2] - xs[0]) * (ys[1] - ys[0]);
    if (!g_vkd.pq_valid && d != 0) {
        auto grads = [&](const int32_t t[3], int64_t *a, int64_t *b) {
            *a = int64_t(t[0]) * (ys[1] - ys[2]) + int64_t(t[1]) * (ys[2] - ys[0]) + int64_t(t[2]) * (ys[0] - ys[1]);
            *b = int64_t(t[0]) * (xs[2] - xs[1]) + int64_t(t[1]) * (xs[0] - xs[2]) + int64_t(t[2]) * (xs[1] - xs[0]);
        };
        // With corners (0,0), (8,0), (0,8) and u of 0, 8, 0, d is 64, au is 64 and bu is 0. So u
        // rises, and umax drops from 8 to 7, the last texel really covered.
        int64_t au, bu, av, bv;
        grads(us, &au, &bu);
        grads(vs, &av, &bv);
        int gu = gradient_sign(au, bu), gv = gradient_sign(av, bv);
        if (d < 0) {
            gu = -gu;
            gv = -gv;
        }
        if (gu > 0 && umin < umax) --umax;
        if (gu < 0 && umin < umax) ++umin;
        if (gv > 0 && vmin < vmax) --vmax;
        if (gv < 0 && vmin < vmax) ++vmin;
        // For a mirrored u of 8, 0, 8 the gradient is negative: the limits become 1 to 8 and the
        // coordinates 9, 1, 9. This changes the caller's arrays, so code that needs the original
        // values must read them earlier.
        if (gu < 0) for (int i = 0; i < 3; ++i) ++us[i];
        if (gv < 0) for (int i = 0; i < 3; ++i) ++vs[i];
    }
    block_rule(&umin, &umax);
    block_rule(&vmin, &vmax);
    out[0] = umin;
    out[1] = vmin;
    out[2] = umax;
    out[3] = vmax;
}

// Limits of a sprite's span a..b on one axis, and the span moved up by one when it runs backwards.
void vk_rect_limits(int32_t *a, int32_t *b, int32_t *lo, int32_t *hi)
{
    *lo = std::min(*a, *b);
    *hi = std::max(*a, *b);
    // The end of a span is exclusive. Going forward from 8 to 16 gives limits 8 to 15; going
    // backward from 16 to 8 gives 9 to 16, and the span itself becomes 17 to 9. An empty span is
    // left alone.
    if (*b > *a) --*hi;
    if (*b < *a) ++*lo;
    block_rule(lo, hi);
    if (*b < *a) {
        ++*a;
        ++*b;
    }
}

namespace {

// Both rectangles have inclusive ends, so sharing one row or column already counts as overlap. An
// invalid rectangle overlaps nothing.
bool overlaps(const VkRect &r, int x1, int y1, int x2, int y2)
{
    return r.valid && r.x1 <= x2 && x1 <= r.x2 && r.y1 <= y2 && y1 <= r.y2;
}

// The row record of a textured triangle at scale 1 without a texture filter: a rectangle's own (rect), or for
// a triangle at integer positions its rows from its given coordinates; else none (interpolated).
SwRowRecord textured_row(const int32_t xs[3], const int32_t ys[3], const int32_t us[3], const int32_t vs[3],
                         const Colour cs[3], bool shaded, const SwRowRecord *rect)
{
    // Above scale 1, or with a filter, the empty record makes the shader interpolate instead.
    if (g_vk.scale != 1 || g_vkd.texfilter != 0)
        return SwRowRecord{};
    if (rect)
        return *rect;
    if (g_vkd.pc_valid)
        return SwRowRecord{};
    const float fu[3] = {float(us[0]), float(us[1]), float(us[2])}, fv[3] = {float(vs[0]), float(vs[1]), float(vs[2])};
    int32_t     rgb[3];
    // Goes back from float to 5 bits per channel, rounding to 8 bits first. 248/255 becomes 248
    // and then 31, so the conversion in colour15 is undone exactly.
    for (int i = 0; i < 3; ++i)
        rgb[i] = (int(cs[i].r * 255.0f + 0.5f) >> 3) | (int(cs[i].g * 255.0f + 0.5f) >> 3) << 5 |
                 (int(cs[i].b * 255.0f + 0.5f) >> 3) << 10;
    return sw_row_record(xs, ys, fu, fv, g_vkd.pq_valid ? g_vkd.pq : nullptr, rgb,
                         1 | (g_vkd.pq_valid ? 2 : 0) | (shaded ? 4 : 0));
}

// rect: a rectangle's record (its two triangles share it); null for a triangle, whose limits are its own.
void textured_triangle(const int32_t xs[3], const int32_t ys[3], int32_t us[3], int32_t vs[3], const Colour cs[3],
                       uint16_t page, int table_x, int table_y, int raw, const int32_t *given_limits,
                       bool shaded = false, const SwRowRecord *rect = nullptr)
{
    // Must come before the limits are computed: vk_triangle_limits may move us and vs up by one,
    // while the record is built from the coordinates as given.
    const SwRowRecord row = textured_row(xs, ys, us, vs, cs, shaded, rect);
    int32_t           limits[4];
    if (given_limits)
        std::memcpy(limits, given_limits, sizeof limits);
    else
        vk_triangle_limits(xs, ys, us, vs, limits);
    // For page 0x95 the low four bits give x 320, bit 4 gives y 256, and bits 7 and 8 give depth
    // 1. Depth 3 is treated as 2.
    const int page_x = (page & 15) * 64, page_y = ((page >> 4) & 1) * 256;
    int       depth = (page >> 7) & 3;
    if (depth == 3) depth = 2;

    // Geometry goes first for the sake of drawing order, and because its flush adds the drawn box
    // to pack_dirty, which the overlap test below relies on.
    vk_flush_geometry();
    vk_flush_cpu_upload();
    // Texels drawn since the last pack must reach the raw mirror before they are sampled.
    const int page_w = depth == 0 ? 64 : depth == 1 ? 128 : 256;
    bool      feedback = overlaps(g_vkd.pack_dirty, page_x, page_y, page_x + page_w - 1, page_y + 255);
    // Depths 0 and 1 also read a colour table, one row of 16 or 256 entries, so fresh drawing
    // there matters as much as in the page itself.
    if (!feedback && depth < 2)
        feedback = overlaps(g_vkd.pack_dirty, table_x, table_y, table_x + (depth == 0 ? 16 : 256) - 1, table_y);
    if (feedback) {
        // pack_dirty already includes textured triangles that are still queued. They must be drawn
        // before the pack, or it would copy old pixels and then forget the area.
        vk_flush_tex_batch();
        if (g_vk.ready && g_vkd.pack_dirty.valid)
            vk_pack_flush();
    }

    const int semi = draw_semi();
    // A semi-transparent triangle does not join an open batch. Its two passes run over the whole
    // batch, so with overlapping triangles the opaque texels of a later one would land before the
    // blended texels of an earlier one.
    if (g_vk.tbuf.count &&
        !(semi < 0 && semi == g_vkd.tb_semi && g_vkd.mask_set == g_vkd.tb_mask && g_vkd.mask_check == g_vkd.tb_check &&
          g_vkd.texfilter == g_vkd.tb_filter && g_vkd.tw_mask_x == g_vkd.tb_twin[0] &&
          g_vkd.tw_mask_y == g_vkd.tb_twin[1] && g_vkd.tw_off_x == g_vkd.tb_twin[2] &&
          g_vkd.tw_off_y == g_vkd.tb_twin[3]))
        vk_flush_tex_batch();
    if (g_vk.tbuf.base + g_vk.tbuf.count + 3 > k_vk_tex_vertices)
        vk_flush_tex_batch();
    // The flush above frees no space, it just advances base. When even an empty batch does not
    // fit, the GPU is waited for so that the buffer can start over.
    if (g_vk.tbuf.base + 3 > k_vk_tex_vertices)
        vk_gpu_sync_internal();
    if (!g_vk.tbuf.count) {
        g_vkd.tb_semi = semi;
        g_vkd.tb_mask = g_vkd.mask_set;
        g_vkd.tb_check = g_vkd.mask_check;
        g_vkd.tb_filter = g_vkd.texfilter;
        g_vkd.tb_twin[0] = g_vkd.tw_mask_x;
        g_vkd.tb_twin[1] = g_vkd.tw_mask_y;
        g_vkd.tb_twin[2] = g_vkd.tw_off_x;
        g_vkd.tb_twin[3] = g_vkd.tw_off_y;
    }
    const uint32_t first = g_vk.tbuf.base + g_vk.tbuf.count;
    TexVertex     *v = static_cast<TexVertex *>(g_vk.tbuf.mapped) + first;
    // The vertices are reserved before they are filled in. Batches grow by three here, so first /
    // 3 is the index of the triangle's record.
    g_vk.tbuf.count += 3;
    static_cast<SwRowRecord *>(g_vk.tbuf.rows_mapped)[first / 3] = row;
    if (row.flags)
        g_vkd.tb_rows = 1;
    for (int i = 0; i < 3; ++i) {
        TexVertex &t = v[i];
        t.x = g_vkd.pc_valid ? g_vkd.pc_x[i] : float(xs[i]);
        t.y = g_vkd.pc_valid ? g_vkd.pc_y[i] : float(ys[i]);
        t.u = float(us[i]);
        t.v = float(vs[i]);
        t.r = cs[i].r;
        t.g = cs[i].g;
        t.b = cs[i].b;
        t.a = 1.0f;
        t.page_x = float(page_x);
        t.page_y = float(page_y);
        t.table_x = float(table_x);
        t.table_y = float(table_y);
        t.depth = float(depth);
        t.raw = float(raw);
        for (int k = 0; k < 4; ++k)
            t.limits[k] = float(limits[k]);
        t.w = g_vkd.pq_valid ? g_vkd.pq[i] : 0.0f;
    }
    // The pixels drawn lie within the drawn (possibly precise) positions' box.
    VkRect box{};
    for (int i = 0; i < 3; ++i)
        bbox_add(&box, v[i].x, v[i].y);
    // Clips to the draw area with inclusive ends, since the scissor keeps other pixels untouched.
    // Doing this when the triangle is queued lets the next textured draw see the overlap before
    // the batch is flushed.
    const int x1 = std::max(box.x1, g_vkd.da_x1), y1 = std::max(box.y1, g_vkd.da_y1);
    const int x2 = std::min(box.x2, g_vkd.da_x2), y2 = std::min(box.y2, g_vkd.da_y2);
    if (x1 <= x2 && y1 <= y2)
        vk_rect_union(&g_vkd.pack_dirty, x1, y1, x2, y2);
    g_vkd.gpu_dirty = 1;
}

Colour modulation(void)
{
    return {float(g_vkd.mod_r) / 255.0f, float(g_vkd.mod_g) / 255.0f, float(g_vkd.mod_b) / 255.0f};
}

void textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t us, int32_t vs, int32_t ue, int32_t ve,
                   uint16_t table_x, uint16_t table_y, uint16_t page)
{
    // Also prevents a zero width or height from reaching the division in the row record's formula.
    if (w < 1 || h < 1)
        return;
    // At scale 1 the rectangle samples texel us + (ue - us) * i / w of its column i, as the software copy.
    SwRowRecord rect{};
    // With flag 8 the record's fields carry the rectangle itself: position, size and the texture
    // span. It is filled before vk_rect_limits can move the span; for us 0, ue 32 and w 16, column
    // 5 reads texel 10.
    rect.flags = 8;
    rect.top_x = x, rect.top_y = y, rect.mid_x = w, rect.mid_y = h;
    rect.long_hi = us, rect.long_lo = vs, rect.upper_hi = ue, rect.upper_lo = ve;
    int32_t limits[4];
    vk_rect_limits(&us, &ue, &limits[0], &limits[2]);
    vk_rect_limits(&vs, &ve, &limits[1], &limits[3]);
    if (!g_vk.ready)
        return;
    const Colour  m = modulation();
    const Colour  cs[3] = {m, m, m};
    const int32_t x_a[3] = {x, x + w, x}, y_a[3] = {y, y, y + h};
    int32_t       u_a[3] = {us, ue, us}, v_a[3] = {vs, vs, ve};
    const int32_t x_b[3] = {x + w, x, x + w}, y_b[3] = {y, y + h, y + h};
    int32_t       u_b[3] = {ue, us, ue}, v_b[3] = {vs, ve, ve};
    // Rectangles do not use precise positions or perspective. Values left from a triangle that was
    // announced but not drawn would otherwise bend both halves.
    g_vkd.pc_valid = 0;
    g_vkd.pq_valid = 0;
    // Both halves get the limits of the whole rectangle, so the two triangles clamp alike and no
    // seam shows along the diagonal.
    textured_triangle(x_a, y_a, u_a, v_a, cs, page, table_x, table_y, g_vkd.mod_raw, limits, false, &rect);
    textured_triangle(x_b, y_b, u_b, v_b, cs, page, table_x, table_y, g_vkd.mod_raw, limits, false, &rect);
}

void push_tex_constants(VkCommandBuffer cb, int pass, float shift, float half_width)
{
    // The layout has to match the shader's block. The padding puts window at byte 32, on the
    // 16-byte boundary a four-component vector needs, and the total is 48 bytes.
    struct {
        float   bias, shift, half_width;
        int32_t pass, set_mask, pad[3], window[4];
    } pc = {vk_bias(), shift, half_width, pass, g_vkd.tb_mask, {0, 0, 0},
            {g_vkd.tb_twin[0], g_vkd.tb_twin[1], g_vkd.tb_twin[2], g_vkd.tb_twin[3]}};
    static_assert(sizeof pc == 48);
    vkCmdPushConstants(cb, g_vk.pl_tex, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
}

// A textured batch: opaque in one draw; semi-transparent in two, texels without bit 15 opaque, then those
// with it blended. Bit 15 of a texel never reaches the mask bit (the mask-set flag alone writes it).
// kind: k_pipe_tex, k_pipe_tex_rows where the batch's row records apply, k_pipe_tex_filtered for a filtered batch.
void draw_tex_passes(VkCommandBuffer cb, int kind, uint32_t first, uint32_t count, int blend, float shift,
                     float half_width)
{
    const bool opaque = g_vkd.tb_semi < 0;
    uint32_t   reference;
    VkPipeline first_pipe = first_pass_pipeline(kind, 0, g_vkd.tb_mask, g_vkd.tb_check, &reference);
    VkPipeline second_pipe = opaque ? VK_NULL_HANDLE
                                    : first_pass_pipeline(kind, blend, g_vkd.tb_mask, g_vkd.tb_check, &reference);
    // Both pipelines are fetched before anything is recorded, so a missing one drops the batch
    // instead of drawing half of its texels.
    if (!first_pipe || (!opaque && !second_pipe))
        return;
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(cb, 0, 1, &g_vk.tbuf.buffer, &offset);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vk.pl_tex, 0, 1, &g_vk.ds_tex, 0, nullptr);
    vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, first_pipe);
    // The pass number tells the shader which texels to keep: 0 for everything, 1 for those without
    // bit 15, 2 for those with it.
    push_tex_constants(cb, opaque ? 0 : 1, shift, half_width);
    vkCmdDraw(cb, count, 1, first, 0);
    if (opaque)
        return;
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, second_pipe);
    push_tex_constants(cb, 2, shift, half_width);
    vkCmdDraw(cb, count, 1, first, 0);
}

} // namespace

void vk_draw_reset(void) { g_vkd = VkDrawState{}; }

void vk_draw_state_defaults(void)
{
    vk_flush_batches();  // queued draws keep the state they were queued under
    const VkDrawState d{};
    g_vkd.semi_en = d.semi_en;
    g_vkd.semi_mode = d.semi_mode;
    g_vkd.mask_set = d.mask_set;
    g_vkd.mask_check = d.mask_check;
    g_vkd.tw_mask_x = g_vkd.tw_mask_y = g_vkd.tw_off_x = g_vkd.tw_off_y = 0;
    g_vkd.mod_r = d.mod_r;
    g_vkd.mod_g = d.mod_g;
    g_vkd.mod_b = d.mod_b;
    g_vkd.mod_raw = d.mod_raw;
    g_vkd.texfilter = d.texfilter;
    // Drops a pending precise or perspective triangle as well, so the first triangle after a reset
    // uses its integer corners.
    g_vkd.pc_valid = g_vkd.pq_valid = 0;
    vkb_set_draw_area(d.da_x1, d.da_y1, d.da_x2, d.da_y2);
}

void vk_rect_union(VkRect *into, int x1, int y1, int x2, int y2)
{
    // An invalid rectangle is replaced, not merged; its old coordinates have no meaning and would
    // stretch the result.
    if (!into->valid) {
        *into = {1, x1, y1, x2, y2};
        return;
    }
    into->x1 = std::min(into->x1, x1);
    into->y1 = std::min(into->y1, y1);
    into->x2 = std::max(into->x2, x2);
    into->y2 = std::max(into->y2, y2);
}

// Half a target pixel, in VRAM units, less 1/256: about 0.496 at scale 1 and 0.121 at scale 4.
float vk_bias(void) { return 0.5f / float(g_vk.scale) - 1.0f / 256.0f; }

// The order between the two does not matter for the picture, because queuing into one batch
// flushes the other.
void vk_flush_batches(void)
{
    vk_flush_tex_batch();
    vk_flush_geometry();
}

void vk_begin_vram_pass(VkCommandBuffer cb, VkImage colour, VkImage depth_stencil, VkFramebuffer framebuffer,
                        uint32_t width, uint32_t height)
{
    VkImageMemoryBarrier b[2]{};
    for (auto &x : b) {
        x.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        x.srcQueueFamilyIndex = x.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    }
    // Consecutive passes write the same attachments. This barrier makes earlier stencil writes
    // visible to the next pass's tests; without it the mask check could read old values. The
    // layout stays the same.
    b[0].srcAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b[0].oldLayout = b[0].newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    b[0].image = depth_stencil;
    b[0].subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b[0]);
    // The same for colour: blending reads what earlier passes wrote. The image must already be in
    // the attachment layout, as the old and new layouts here are equal.
    b[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    b[1].oldLayout = b[1].newLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    b[1].image = colour;
    b[1].subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0, nullptr, 0, nullptr, 1, &b[1]);
    VkRenderPassBeginInfo rb{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    rb.renderPass = g_vk.rpass;
    rb.framebuffer = framebuffer;
    rb.renderArea = {{0, 0}, {width, height}};
    vkCmdBeginRenderPass(cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
}

void vk_begin_geo_pass(VkCommandBuffer cb)
{
    vk_begin_vram_pass(cb, g_vk.vram.image, g_vk.ds.image, g_vk.fbo, uint32_t(1024 * g_vk.scale),
                       uint32_t(512 * g_vk.scale));
}

void vk_set_vp_scissor(VkCommandBuffer cb)
{
    const int        s = g_vk.scale;
    const VkViewport vp{0, 0, float(1024 * s), float(512 * s), 0.0f, 1.0f};
    vkCmdSetViewport(cb, 0, 1, &vp);
    // Cuts the draw area to the VRAM image and scales it. The right and bottom ends are inclusive,
    // hence the + 1: 0 to 319 at scale 2 gives 640 pixels. An area turned inside out gives size 0
    // and draws nothing.
    const int x = std::max(g_vkd.da_x1, 0), y = std::max(g_vkd.da_y1, 0);
    const int w = std::max(std::min(g_vkd.da_x2, 1023) - x + 1, 0), h = std::max(std::min(g_vkd.da_y2, 511) - y + 1, 0);
    const VkRect2D sc{{x * s, y * s}, {uint32_t(w * s), uint32_t(h * s)}};
    vkCmdSetScissor(cb, 0, 1, &sc);
}

void vk_flush_geometry(void)
{
    if (!g_vk.vbuf.count || !g_vk.ready)
        return;
    VkCommandBuffer cb = vk_work_cb();
    // With no command buffer the function leaves before touching the counts, so the batch stays
    // queued.
    if (!cb)
        return;
    const uint32_t first = g_vk.vbuf.base, count = g_vk.vbuf.count;
    // The range is taken out of the batch up front; base moves on because the GPU will read these
    // vertices later and they must not be overwritten.
    g_vk.vbuf.base += count;
    g_vk.vbuf.count = 0;
    const int blend = g_vkd.geo_semi < 0 ? 0 : g_vkd.geo_semi + 1;
    // The batch's row records apply in VRAM; a wide surface takes the batch interpolated.
    const int rows = g_vkd.geo_rows;
    g_vkd.geo_rows = 0;
    g_vk_perf.geo++;

    // Layout changes are recorded outside the render pass, so this comes before it begins and the
    // return to the resting layout after it ends.
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_begin_geo_pass(cb);
    vk_set_vp_scissor(cb);
    uint32_t   reference;
    VkPipeline pipe = first_pass_pipeline(rows ? k_pipe_geo_rows : k_pipe_geo, blend, g_vkd.geo_mask, g_vkd.geo_check,
                                          &reference);
    if (pipe) {
        push_geo_constants(cb, 0.0f, 512.0f);
        draw_geo_range(cb, pipe, reference, first, count);
    }
    vkCmdEndRenderPass(cb);
    // Records describe rows in VRAM, so the wide surface needs the plain pipeline. Without records
    // the pipeline already fetched is used again.
    VkPipeline wide = rows ? first_pass_pipeline(k_pipe_geo, blend, g_vkd.geo_mask, g_vkd.geo_check, &reference) : pipe;
    if (wide && wide_current() && !g_vkd.geo_mirror_suppress) {
        vk_wide_pass_begin(cb);
        // With cur_base 320, offset 53 and view_shift 0 the shift is -267, which takes VRAM x 320
        // to column 53 of the wide surface.
        push_geo_constants(cb, float(g_vkd.view_shift + g_vkw.offset - g_vkw.cur_base), float(g_vkw.width) * 0.5f);
        draw_geo_range(cb, wide, reference, first, count);
        vkCmdEndRenderPass(cb);
    }
    // The suppression lasts for one flush; vkb_draw_flat_rect sets it right before its own.
    g_vkd.geo_mirror_suppress = 0;
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;

    VkRect &box = g_vkd.geo_bbox;
    if (box.valid) {
        // The box is clipped with the current draw area, which is still the one the batch was
        // drawn under, because vkb_set_draw_area flushes before changing it.
        const int x1 = std::max(box.x1, g_vkd.da_x1), x2 = std::min(box.x2, g_vkd.da_x2);
        const int y1 = std::max(box.y1, g_vkd.da_y1), y2 = std::min(box.y2, g_vkd.da_y2);
        if (x1 <= x2 && y1 <= y2)
            vk_rect_union(&g_vkd.pack_dirty, x1, y1, x2, y2);
        box.valid = 0;
    }
    g_vkd.gpu_dirty = 1;
}

void vk_flush_tex_batch(void)
{
    if (!g_vk.tbuf.count || !g_vk.ready)
        return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    const uint32_t first = g_vk.tbuf.base, count = g_vk.tbuf.count;
    g_vk.tbuf.base += count;
    g_vk.tbuf.count = 0;
    const int blend = g_vkd.tb_semi < 0 ? 0 : g_vkd.tb_semi + 1;
    // The batch's row records apply in VRAM; a wide surface takes the batch interpolated. A filtered batch
    // has no records.
    const int plain = g_vkd.tb_filter ? k_pipe_tex_filtered : k_pipe_tex;
    const int kind = g_vkd.tb_rows ? k_pipe_tex_rows : plain;
    g_vkd.tb_rows = 0;
    g_vk_perf.tex++;

    // The raw mirror is what the textured shaders sample, so it must be readable before the pass
    // begins.
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_begin_geo_pass(cb);
    vk_set_vp_scissor(cb);
    draw_tex_passes(cb, kind, first, count, blend, 0.0f, 512.0f);
    vkCmdEndRenderPass(cb);
    if (wide_current()) {
        vk_wide_pass_begin(cb);
        draw_tex_passes(cb, plain, first, count, blend, float(g_vkd.view_shift + g_vkw.offset - g_vkw.cur_base),
                        float(g_vkw.width) * 0.5f);
        vkCmdEndRenderPass(cb);
    }
    // pack_dirty is not extended here; textured_triangle did that when it queued each triangle.
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    g_vkd.gpu_dirty = 1;
}

// Copies the drawn area from the scaled VRAM image into the raw mirror with a compute pass.
// Callers must flush the batches first, because the box is cleared here even if some of its draws
// are still queued.
void vk_pack_flush(void)
{
    if (!g_vkd.pack_dirty.valid)
        return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    g_vk_perf.pack++;
    const VkRect r = g_vkd.pack_dirty;
    g_vkd.pack_dirty.valid = 0;
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_GENERAL);
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, g_vk.pipe_pack);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, g_vk.pl_pack, 0, 1, &g_vk.ds_pack, 0, nullptr);
    const int32_t pc[3] = {g_vk.scale, r.x1, r.y1};
    vkCmdPushConstants(cb, g_vk.pl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, pc);
    // Rounds the inclusive box up to whole groups of eight: x from 10 to 17 needs one group, 10 to
    // 18 needs two.
    vkCmdDispatch(cb, uint32_t(r.x2 - r.x1 + 8) / 8, uint32_t(r.y2 - r.y1 + 8) / 8, 1);
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
}

// ---- Table operations: drawing ----
void vkb_draw_flat_triangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint16_t colour)
{
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const Colour  c = colour15(colour), cs[3] = {c, c, c};
    // Null shades mark the colour as flat, so no row record is made.
    geo_triangle(xs, ys, cs, nullptr);
}

void vkb_draw_gouraud_triangle(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, int32_t x2,
                               int32_t y2, uint16_t c2)
{
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const Colour   cs[3] = {colour15(c0), colour15(c1), colour15(c2)};
    const uint16_t shades[3] = {c0, c1, c2};
    geo_triangle(xs, ys, cs, shades);
}

namespace {

// At scale 1 a line is the software rasteriser's own points, one pixel square each; above it a quad.
void draw_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1, bool shaded)
{
    // Above scale 1 an unshaded line passes its first colour for both ends.
    if (g_vk.scale != 1) {
        line_quad(x0, y0, colour15(c0), x1, y1, colour15(shaded ? c1 : c0));
        return;
    }
    sw_line_walk(x0, y0, x1, y1, [&](int64_t x, int64_t y, int64_t k, int64_t n) {
        // Space is requested point by point, so a long line may run over a full buffer into a new
        // batch. A point for which geo_begin returns false is skipped.
        if (geo_begin(6))
            rect_vertices(float(x), float(y), 1.0f, 1.0f, colour15(shaded ? sw_line_shade(c0, c1, k, n) : c0));
    });
}

}  // namespace

void vkb_draw_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint16_t colour)
{
    draw_line(x0, y0, colour, x1, y1, colour, false);
}

void vkb_draw_shaded_line(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1, uint16_t c1)
{
    draw_line(x0, y0, c0, x1, y1, c1, true);
}

void vkb_draw_flat_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    const Colour c = colour15(colour);
    // The part of the wide surface that shows VRAM itself: width 426 with a margin of 53 on each
    // side leaves 320.
    const int    visible = g_vkw.width - 2 * g_vkw.offset;
    // A rectangle across the whole visible span of the current wide surface also fills its margins.
    const bool strip = wide_current() && g_vkw.cur_base >= x && visible > 0 && x + w - g_vkw.cur_base >= visible;
    // Empties both batches so that the rectangle is alone in the next one. The suppression set
    // below covers a whole flush and would otherwise keep earlier draws off the wide surface.
    if (strip)
        vk_flush_batches();
    if (!geo_begin(6))
        return;
    rect_vertices(float(x), float(y), float(w), float(h), c);
    if (!strip)
        return;
    // The wide surface gets the full-width strip instead of the mirrored rectangle. With both, a
    // semi-transparent rectangle would be blended twice in the middle.
    g_vkd.geo_mirror_suppress = 1;
    vk_flush_geometry();
    if (!wide_current() || !g_vk.ready)
        return;
    if (g_vk.vbuf.base + 6 > k_vk_geo_vertices)
        vk_gpu_sync_internal();
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    const uint32_t first = g_vk.vbuf.base;
    const VkRect   box = g_vkd.geo_bbox;
    // Pushed without geo_begin, in wide coordinates from 0 to the full width, which is why the
    // shift below is 0. The flush just made left the batch empty, so the six vertices start at
    // base.
    rect_vertices(0.0f, float(y), float(g_vkw.width), float(h), c);
    g_vkd.geo_bbox = box;  // the strip lies in the wide surface, not in VRAM
    // Takes the strip out of the batch by hand, since it is drawn here and not by
    // vk_flush_geometry.
    g_vk.vbuf.base += 6;
    g_vk.vbuf.count = 0;
    uint32_t   reference;
    VkPipeline pipe = first_pass_pipeline(k_pipe_geo, draw_semi() < 0 ? 0 : draw_semi() + 1, g_vkd.mask_set,
                                          g_vkd.mask_check, &reference);
    if (!pipe)
        return;
    vk_wide_pass_begin(cb);
    push_geo_constants(cb, 0.0f, float(g_vkw.width) * 0.5f);
    draw_geo_range(cb, pipe, reference, first, 6);
    vkCmdEndRenderPass(cb);
    g_vk.work_pending = 1;
}

void vkb_draw_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, int32_t x1, int32_t y1, int32_t u1,
                                int32_t v1, int32_t x2, int32_t y2, int32_t u2, int32_t v2, uint16_t table_x,
                                uint16_t table_y, uint16_t page)
{
    if (g_vk.ready) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        int32_t       us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const Colour  m = modulation(), cs[3] = {m, m, m};
        textured_triangle(xs, ys, us, vs, cs, page, table_x, table_y, g_vkd.mod_raw, nullptr);
    }
    // Runs even when the renderer is not ready, so the triangle's precise data does not wait for a
    // later one.
    triangle_done();
}

void vkb_draw_shaded_textured_triangle(int32_t x0, int32_t y0, int32_t u0, int32_t v0, uint32_t c0, int32_t x1,
                                       int32_t y1, int32_t u1, int32_t v1, uint32_t c1, int32_t x2, int32_t y2,
                                       int32_t u2, int32_t v2, uint32_t c2, uint16_t table_x, uint16_t table_y,
                                       uint16_t page, int32_t raw)
{
    if (g_vk.ready) {
        const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        int32_t       us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
        const Colour  cs[3] = {colour24(c0), colour24(c1), colour24(c2)};
        // The vertex colours replace the modulation colour, and the last argument sets the shaded
        // flag in the row record.
        textured_triangle(xs, ys, us, vs, cs, page, table_x, table_y, raw ? 1 : 0, nullptr, true);
    }
    triangle_done();
}

void vkb_draw_textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, uint16_t table_x,
                            uint16_t table_y, uint16_t page)
{
    // The texture span equals the size, one texel per pixel: u 16 with w 8 spans 16 to 24 and is
    // limited to 16 to 23.
    textured_rect(x, y, w, h, u, v, u + w, v + h, table_x, table_y, page);
}

void vkb_draw_textured_rect_scaled(int32_t x, int32_t y, int32_t w, int32_t h, int32_t us, int32_t vs, int32_t ue,
                                   int32_t ve, uint16_t table_x, uint16_t table_y, uint16_t page)
{
    textured_rect(x, y, w, h, us, vs, ue, ve, table_x, table_y, page);
}

void vkb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // An unchanged area returns early, so repeated settings do not split the batches.
    if (x1 == g_vkd.da_x1 && y1 == g_vkd.da_y1 && x2 == g_vkd.da_x2 && y2 == g_vkd.da_y2)
        return;
    // The scissor is read when a batch is flushed, not when a draw is queued. Draws made under the
    // old area must therefore go out before it changes.
    vk_flush_batches();
    g_vkd.da_x1 = x1;
    g_vkd.da_y1 = y1;
    g_vkd.da_x2 = x2;
    g_vkd.da_y2 = y2;
}
