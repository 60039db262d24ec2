// render_vk/vk_transfer.cpp — keeping the CPU copy of VRAM, the VRAM image and the raw mirror in step:
// CPU-side writes queue upload rectangles, VRAM copies run on both sides, and reads bring GPU drawing back.
#include <algorithm>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_sw_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "state/psx_netplay.h"

VkUploadQueue g_vku;

namespace {

// True when the bounding box of both rectangles covers no pixel that neither holds: one contains
// the other, or they share a full row or column range and overlap or touch. Otherwise a flush
// could write stale CPU words over GPU drawing in the gap. Ends are inclusive, hence the + 1:
// columns 0..9 absorb 10..19 of the same rows, but not 11..19.
bool absorbs(const VkRect &e, int x1, int y1, int x2, int y2)
{
    const bool e_holds = e.x1 <= x1 && e.y1 <= y1 && e.x2 >= x2 && e.y2 >= y2;
    const bool r_holds = x1 <= e.x1 && y1 <= e.y1 && x2 >= e.x2 && y2 >= e.y2;
    const bool same_rows = y1 == e.y1 && y2 == e.y2 && x1 <= e.x2 + 1 && x2 >= e.x1 - 1;
    const bool same_cols = x1 == e.x1 && x2 == e.x2 && y1 <= e.y2 + 1 && y2 >= e.y1 - 1;
    return e_holds || r_holds || same_rows || same_cols;
}

// Rounds a texel count up to even, so that each rectangle's 16-bit data starts on a multiple of 4
// bytes: 3 texels take 4 places, 8 bytes.
uint64_t even(uint64_t n) { return n + (n & 1); }

// Acts on a change of display depth, not on each call: entering or leaving 24-bit mode empties the
// upload queue, and leaving it also resets the upload span.
void depth24_track(bool depth24)
{
    if (depth24) {
        if (!g_vku.depth24_skip)
            g_vku.n = 0;
        g_vku.depth24_skip = 1;
    } else if (g_vku.depth24_skip) {
        g_vku.n = 0;
        gpu_depth24_upload_span_reset();
        g_vku.depth24_skip = 0;
    }
}

// A large transfer over the displayed area while the display shows 24-bit pixels is a movie frame, which
// the display path reads from the CPU copy; it stays off the GPU.
bool movie_frame_over_display(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0 || (w <= 256 && h <= 256))
        return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int64_t ox = info.display_x & 1023, oy = info.display_y & 511;
    // The display width in 16-bit VRAM columns: a 24-bit pixel takes one and a half, so 320 pixels
    // give (960 + 1) >> 1 = 480.
    const int64_t S = std::max<int64_t>(8, (int64_t(info.width) * 3 + 1) >> 1);
    const int64_t R = std::max<int64_t>(1, info.height);
    const int64_t tx = x & 1023, ty = y & 511;
    const bool    over = ox < tx + w && tx < ox + S && oy < ty + h && ty < oy + R;
    // Either the shape fits the display or the area is at least half of it. For 320 by 240 that
    // means a height of 232 to 256 with a width of 360 or more, or at least 57600 words.
    const bool    movie = (h >= R - 8 && h <= R + 16 && w >= (S * 3) / 4) || int64_t(w) * h >= (S * R) / 2;
    return over && movie;
}

void blit_push(VkCommandBuffer cb, int pass, int force_mask, int divisor, int sx, int sy, int x0, int y0, int x1,
               int y1)
{
    struct {
        float   bias;
        int32_t pass, force_mask, divisor, source[2], pad[2], rect[4];
    } pc = {vk_bias(), pass, force_mask, divisor, {sx, sy}, {0, 0}, {x0, y0, x1, y1}};
    // The padding puts rect at byte 32, a 16-byte boundary: 16 bytes of scalars, 8 of source, 8 of
    // pad and 16 of rect make 48.
    static_assert(sizeof pc == 48);
    vkCmdPushConstants(cb, g_vk.pl_blit, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof pc, &pc);
}

void blit_draw(VkCommandBuffer cb, VkPipeline pipe, uint32_t reference)
{
    vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe);
    vkCmdSetStencilReference(cb, VK_STENCIL_FACE_FRONT_AND_BACK, reference);
    vkCmdDraw(cb, 6, 1, 0, 0);
}

void full_viewport(VkCommandBuffer cb)
{
    const VkViewport vp{0, 0, float(1024 * g_vk.scale), float(512 * g_vk.scale), 0.0f, 1.0f};
    vkCmdSetViewport(cb, 0, 1, &vp);
}

void scissor(VkCommandBuffer cb, int x1, int y1, int x2, int y2)  // end exclusive, VRAM pixels
{
    const int      s = g_vk.scale;
    const VkRect2D sc{{x1 * s, y1 * s}, {uint32_t((x2 - x1) * s), uint32_t((y2 - y1) * s)}};
    vkCmdSetScissor(cb, 0, 1, &sc);
}

} // namespace

// Takes inclusive coordinates and clamps them to VRAM without wrapping. An entry that absorbs the
// rectangle grows in place and is not tested against the others again, so entries may overlap. No
// pixels are stored, since the flush reads the CPU copy as it stands by then.
void vk_up_add(int x1, int y1, int x2, int y2)
{
    x1 = std::max(x1, 0);
    y1 = std::max(y1, 0);
    x2 = std::min(x2, 1023);
    y2 = std::min(y2, 511);
    if (x1 > x2 || y1 > y2)
        return;
    for (int i = 0; i < g_vku.n; ++i) {
        VkRect &e = g_vku.rects[i];
        if (absorbs(e, x1, y1, x2, y2)) {
            vk_rect_union(&e, x1, y1, x2, y2);
            return;
        }
    }
    if (g_vku.n == k_vk_upload_rects) {
        if (g_vk.ready && g_vk.cpu_vram) {
            vk_flush_cpu_upload();
        } else {
            // Nothing can be flushed yet: one rectangle over everything keeps every write.
            VkRect all = g_vku.rects[0];
            for (int i = 1; i < g_vku.n; ++i)
                vk_rect_union(&all, g_vku.rects[i].x1, g_vku.rects[i].y1, g_vku.rects[i].x2, g_vku.rects[i].y2);
            vk_rect_union(&all, x1, y1, x2, y2);
            g_vku.rects[0] = all;
            g_vku.n = 1;
            return;
        }
    }
    g_vku.rects[g_vku.n++] = {1, x1, y1, x2, y2};
}

// Splits a transfer that runs past the right or bottom edge into up to four rectangles, since
// vk_up_add would cut the excess off. Capping the size at 1024 by 512 keeps a wrapped part from
// reaching its own start again.
void vk_up_add_transfer(int x, int y, int w, int h)
{
    if (w <= 0 || h <= 0)
        return;
    x &= 1023;
    y &= 511;
    w = std::min(w, 1024);
    h = std::min(h, 512);
    // x = 1000 with w = 100 gives columns 1000..1023 and 0..75, which is 24 + 76 = 100. The second
    // pair is used only when the transfer wraps.
    int cols[2][2] = {{x, std::min(x + w, 1024) - 1}, {0, x + w - 1025}};
    int rows[2][2] = {{y, std::min(y + h, 512) - 1}, {0, y + h - 513}};
    const int ncols = x + w > 1024 ? 2 : 1, nrows = y + h > 512 ? 2 : 1;
    for (int r = 0; r < nrows; ++r)
        for (int c = 0; c < ncols; ++c)
            vk_up_add(cols[c][0], rows[r][0], cols[c][1], rows[r][1]);
}

void vk_flush_cpu_upload(void)
{
    if (!g_vku.n || !g_vk.ready || !g_vk.cpu_vram)
        return;
    // Counted with the same rounding as the packing loop below; the two must agree, or the last
    // rectangle would run past the buffers.
    uint64_t total = 0;
    for (int i = 0; i < g_vku.n; ++i) {
        const VkRect &r = g_vku.rects[i];
        total += even(uint64_t(r.x2 - r.x1 + 1) * uint64_t(r.y2 - r.y1 + 1));
    }
    VkBuffer       a, b;
    VkDeviceMemory am, bm;
    void          *ap, *bp;
    // Without staging the rectangles stay queued for the next flush.
    if (!vk_make_staging(total * 2, &a, &am, &ap))
        return;
    if (!vk_make_staging(total * 4, &b, &bm, &bp)) {
        vk_pending_release(a, am);
        return;
    }
    // The queue is copied out and emptied before the batches are flushed, so a nested call of this
    // function would find nothing to do. Flushing the batches here puts earlier drawing ahead of
    // the upload.
    VkRect    rects[k_vk_upload_rects];
    const int n = g_vku.n;
    std::memcpy(rects, g_vku.rects, sizeof(VkRect) * size_t(n));
    g_vku.n = 0;
    vk_flush_batches();
    g_vk_perf.upload++;

    VkBufferImageCopy regions_a[k_vk_upload_rects]{}, regions_b[k_vk_upload_rects]{};
    uint64_t          o = 0;
    uint16_t         *raw = static_cast<uint16_t *>(ap);
    uint8_t          *rgba = static_cast<uint8_t *>(bp);
    for (int i = 0; i < n; ++i) {
        const VkRect  &r = rects[i];
        const uint32_t w = uint32_t(r.x2 - r.x1 + 1), h = uint32_t(r.y2 - r.y1 + 1);
        uint64_t       p = o;
        for (int y = r.y1; y <= r.y2; ++y) {
            const uint16_t *row = g_vk.cpu_vram + size_t(y) * 1024 + size_t(r.x1);
            std::memcpy(raw + p, row, w * 2);
            for (uint32_t x = 0; x < w; ++x, ++p) {
                const uint16_t px = row[x];
                uint8_t       *q = rgba + p * 4;
                // Each 5-bit channel goes to the top of its byte and bit 15 becomes alpha: 0xFC00
                // gives red 0, green 0, blue 248, alpha 255.
                q[0] = uint8_t((px & 31) << 3);
                q[1] = uint8_t(((px >> 5) & 31) << 3);
                q[2] = uint8_t(((px >> 10) & 31) << 3);
                q[3] = (px & 0x8000) ? 255 : 0;
            }
        }
        const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        regions_a[i] = {o * 2, 0, 0, layers, {r.x1, r.y1, 0}, {w, h, 1}};
        regions_b[i] = {o * 4, 0, 0, layers, {r.x1, r.y1, 0}, {w, h, 1}};
        o += even(uint64_t(w) * h);
    }
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_pending_release(a, am);
        vk_pending_release(b, bm);
        return;
    }
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cb, a, g_vk.raw.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(n), regions_a);
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_img_to(cb, &g_vk.upload, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cb, b, g_vk.upload.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(n), regions_b);
    g_vk.work_pending = 1;
    // The commands just recorded still read both buffers, so they cannot be destroyed here.
    vk_pending_release(a, am);
    vk_pending_release(b, bm);

    VkDescriptorSet set = vk_next_blit_set(g_vk.upload.view);
    cb = vk_work_cb();  // a sync point for the ring may have submitted the buffer
    if (!cb)
        return;
    vk_img_to(cb, &g_vk.upload, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_begin_geo_pass(cb);
    full_viewport(cb);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vk.pl_blit, 0, 1, &set, 0, nullptr);
    VkPipeline pipe = vk_get_pipeline(k_pipe_blit, 0, 0, 0);
    for (int i = 0; i < n && pipe; ++i) {
        const VkRect &r = rects[i];
        // The queue's ends are inclusive and the scissor's exclusive, hence the + 1.
        scissor(cb, r.x1, r.y1, r.x2 + 1, r.y2 + 1);
        g_vk_perf.blit++;
        // Unmasked pixels clear their stencil bit, masked ones set it.
        blit_push(cb, 1, 0, g_vk.scale, 0, 0, r.x1, r.y1, r.x2 + 1, r.y2 + 1);
        blit_draw(cb, pipe, 0);
        blit_push(cb, 2, 0, g_vk.scale, 0, 0, r.x1, r.y1, r.x2 + 1, r.y2 + 1);
        blit_draw(cb, pipe, 1);
    }
    vkCmdEndRenderPass(cb);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    // The raw mirror already has these words, so pack_dirty stays as it is and just the CPU copy
    // is marked as behind.
    g_vkd.gpu_dirty = 1;
}

// Brings GPU drawing back into the CPU copy: the raw mirror brought up to date and read back. Outside the
// pack-dirty region it is current already (uploads write it directly, every draw and copy widens the region),
// so only that region is packed.
void vk_readback_if_dirty(void)
{
    if (!g_vk.ready || !g_vkd.gpu_dirty || !g_vk.cpu_vram)
        return;
    if (psx_netplay_active()) {
        g_vkd.gpu_dirty = 0;  // the CPU copy is authoritative in netplay
        return;
    }
    // The order matters: pending uploads, then batched drawing, then the pack that rebuilds the
    // raw mirror from the result.
    vk_flush_cpu_upload();
    vk_flush_batches();
    vk_pack_flush();
    VkBuffer       buffer;
    VkDeviceMemory memory;
    void          *mapped;
    if (!vk_make_staging(1024 * 512 * 2, &buffer, &memory, &mapped))
        return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(buffer, memory);
        return;
    }
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0}, {1024, 512, 1}};
    vkCmdCopyImageToBuffer(cb, g_vk.raw.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    g_vk.work_pending = 1;
    // The mapped memory holds the pixels only once the GPU has finished, so the sync must come
    // before the copy. gpu_dirty is cleared last, so that after a failure above the next read
    // tries again.
    vk_gpu_sync_internal();
    std::memcpy(g_vk.cpu_vram, mapped, 1024 * 512 * 2);
    vk_staging_release(buffer, memory);
    g_vkd.gpu_dirty = 0;
}

// ---- Table operations: transfers ----
void vkb_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour)
{
    // The software side runs first because the queue holds rectangles only, and the flush fetches
    // the pixels from the CPU copy.
    sw_fill_rect(x, y, w, h, colour);
    // The software fill wraps at the edges of VRAM; so does what reaches the GPU.
    if (g_vk.ctx_ok)
        vk_up_add_transfer(x, y, w, h);
}

void vkb_vram_write(int32_t x, int32_t y, uint16_t pixel)
{
    sw_vram_write(x, y, pixel);
    if (!g_vk.ctx_ok)
        return;
    // Must come before the pixel is queued: a depth change empties the queue and would drop it.
    depth24_track(gpu_display_is_depth24());
    vk_up_add(x & 1023, y & 511, x & 1023, y & 511);
}

void vkb_vram_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t *src)
{
    sw_vram_transfer_in(x, y, w, h, src);
    if (!g_vk.ctx_ok)
        return;
    const bool depth24 = gpu_display_is_depth24();
    depth24_track(depth24);
    if (depth24 && movie_frame_over_display(x, y, w, h)) {
        if (w >= 1024 && h >= 512)
            vk_up_add_transfer(x, y, w, h);
        return;
    }
    vk_up_add_transfer(x, y, w, h);
}

namespace {

// One block through the scratch image; false when no command buffer could be had.
bool copy_block(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    // Clips the block so that neither source nor destination crosses an edge: sy = 500 with 20
    // rows leaves 12, and dy = 505 cuts that to 7.
    int rows = sy + h > 512 ? 512 - sy : h;
    if (dy + rows > 512) rows = 512 - dy;
    int cols = sx + w > 1024 ? 1024 - sx : w;
    if (dx + cols > 1024) cols = 1024 - dx;
    if (rows < 1 || cols < 1)
        return true;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return false;
    g_vk_perf.copy++;
    const int s = g_vk.scale;
    // The source goes through the scratch image because the VRAM image is the render target of the
    // blit below and so is not sampled in that pass.
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vk_img_to(cb, &g_vk.scratch, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    const VkImageCopy region{layers, {sx * s, sy * s, 0}, layers, {sx * s, sy * s, 0},
                             {uint32_t(cols * s), uint32_t(rows * s), 1}};
    vkCmdCopyImage(cb, g_vk.vram.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_vk.scratch.image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    g_vk.work_pending = 1;
    g_vk_perf.blit++;

    VkDescriptorSet set = vk_next_blit_set(g_vk.scratch.view);
    cb = vk_work_cb();
    if (!cb)
        return false;
    vk_img_to(cb, &g_vk.scratch, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_begin_geo_pass(cb);
    full_viewport(cb);
    scissor(cb, dx, dy, dx + cols, dy + rows);
    vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, g_vk.pl_blit, 0, 1, &set, 0, nullptr);
    // Without the mask check, pass 1 draws with the mask-set flag as its stencil reference and
    // pass 2 with 1. With it, both use reference 0 and other pipeline variants, the first
    // depending on whether the mask bit is being set.
    const int  set_mask = g_vkd.mask_set, check = g_vkd.mask_check;
    VkPipeline first = vk_get_pipeline(k_pipe_blit, 0, check ? (set_mask ? 2 : 1) : 0, 0);
    VkPipeline second = vk_get_pipeline(k_pipe_blit, 0, check ? 2 : 0, 0);
    if (first && second) {
        // The source offset is the distance between the blocks in scaled pixels: at scale 2, sx =
        // 100 and dx = 40 give 120, which takes target column 80 to scratch column 200. The
        // divisor is 1 because the scratch image is already scaled, while the upload image is not.
        blit_push(cb, 1, set_mask, 1, s * (sx - dx), s * (sy - dy), dx, dy, dx + cols, dy + rows);
        blit_draw(cb, first, check ? 0 : uint32_t(set_mask));
        blit_push(cb, 2, set_mask, 1, s * (sx - dx), s * (sy - dy), dx, dy, dx + cols, dy + rows);
        blit_draw(cb, second, check ? 0 : 1);
    }
    vkCmdEndRenderPass(cb);
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    g_vk.work_pending = 1;
    vk_rect_union(&g_vkd.pack_dirty, dx, dy, dx + cols - 1, dy + rows - 1);
    g_vkd.gpu_dirty = 1;
    if (g_vk.cpu_vram)
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                g_vk.cpu_vram[size_t(dy + r) * 1024 + size_t(dx + c)] =
                    g_vk.cpu_vram[size_t(sy + r) * 1024 + size_t(sx + c)];
    return true;
}

}  // namespace

// Overlapping rows below the source go in the software copy's bands.
void vkb_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (!g_vk.ctx_ok || w <= 0 || h <= 0)
        return;
    // Uploads and batched drawing go first, so that copy_block reads up-to-date source pixels.
    vk_flush_cpu_upload();
    vk_flush_batches();
    sw_copy_bands(sx, sy, dx, dy, w, h, copy_block);
}

// x and y index the CPU copy without masking, so the caller must keep them inside 1024 by 512.
uint16_t vkb_vram_read(int32_t x, int32_t y)
{
    vk_readback_if_dirty();
    return g_vk.cpu_vram ? g_vk.cpu_vram[size_t(y) * 1024 + size_t(x)] : 0;
}

// Rows are packed at w pixels in dst. The rectangle is not wrapped, so it must lie inside VRAM;
// without a CPU copy the output is zeros.
void vkb_vram_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t *dst)
{
    vk_readback_if_dirty();
    if (w <= 0 || h <= 0)
        return;
    for (int r = 0; r < h; ++r) {
        uint16_t *out = dst + size_t(r) * size_t(w);
        if (g_vk.cpu_vram)
            std::memcpy(out, g_vk.cpu_vram + size_t(y + r) * 1024 + size_t(x), size_t(w) * 2);
        else
            std::memset(out, 0, size_t(w) * 2);
    }
}

// The software renderer draws the display, so GPU drawing has to be brought back to the CPU first.
int32_t vkb_render_display(uint32_t *dst, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h)
{
    vk_readback_if_dirty();
    return sw_render_display(dst, pitch, x, y, w, h);
}

int32_t vkb_render_display_hires(uint32_t *dst, int32_t pitch, int32_t x, int32_t y, int32_t w, int32_t h)
{
    vk_readback_if_dirty();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

// ---- Host entry points ----
void vk_renderer_sync_cpu(void)
{
    if (!g_vk.ctx_ok || !g_vk.ready || !g_vkd.gpu_dirty || !g_vk.cpu_vram)
        return;
    vk_readback_if_dirty();
}

// Takes the CPU copy as the truth: pending rectangles are dropped, and all of VRAM is queued and
// flushed as one.
void vk_renderer_restage_vram_after_savestate(void)
{
    if (!g_vk.ctx_ok || !g_vk.cpu_vram)
        return;
    g_vku.n = 0;
    g_vku.depth24_skip = 0;
    vk_up_add(0, 0, 1023, 511);
    vk_flush_cpu_upload();
    // Recorded as the current mode, so that the next write sees no depth change and keeps the
    // queue.
    g_vku.depth24_skip = gpu_display_is_depth24() ? 1 : 0;
}
