// render_vk/vk_wide.cpp — wide surfaces for native widescreen: up to four colour images wider than the
// displayed area, each with its own stencil, into which every VRAM draw is mirrored while one is current.
#include <algorithm>
#include <cstring>

#include "render_vk/vk_internal.h"

// Keeps wide colour and stencil surfaces, looked up by base, made on first use and all of one
// width. vkb_wide_configure must give a positive width before a surface can exist; a target is
// then chosen through g_vkw.cur, where -1 means none, and vk_wide_pass_begin starts drawing on it.
// Calls that change the target, the size or the view first flush the draw batches, so that waiting
// draws are finished under the old values. The display path copies one surface back into the
// caller's 32-bit pixels.
VkWideState g_vkw;

namespace {

// Also cleans up a half-built surface. The reset at the end empties the image handle, which is
// what marks the slot as free.
void destroy_surface(VkWideSurface *s)
{
    if (s->fbo)
        vkDestroyFramebuffer(g_vk.device, s->fbo, nullptr);
    vk_destroy_image(&s->colour);
    vk_destroy_image(&s->ds);
    *s = VkWideSurface{};
}

// Begins the VRAM render pass on a surface's framebuffer over the whole surface.
void begin_surface_pass(VkCommandBuffer cb, VkWideSurface *s)
{
    vk_img_to(cb, &s->colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_begin_vram_pass(cb, s->colour.image, s->ds.image, s->fbo, uint32_t(g_vkw.width * g_vk.scale),
                       uint32_t(512 * g_vk.scale));
}

// Clears rows of a surface (and, with a mask of columns, only those columns).
void clear_rows(int32_t base_x, int32_t y, int32_t h, uint16_t colour, const VkRect2D *columns, int n_columns)
{
    if (!g_vk.ready || g_vkw.width <= 0)
        return;
    vk_flush_batches();
    const int i = vk_wide_surf_for(base_x);
    if (i < 0)
        return;
    g_vk_perf.wclr++;
    const int s = g_vk.scale;
    // Rows are clipped after scaling: y = -8 and h = 16 at scale 2 give rows 0 up to, but not
    // including, 16.
    const int y0 = std::max(y * s, 0), y1 = std::min((y + h) * s, 512 * s);
    if (y0 >= y1)
        return;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return;
    begin_surface_pass(cb, &g_vkw.surf[i]);
    VkClearAttachment att[2]{};
    att[0].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    att[0].colorAttachment = 0;
    att[0].clearValue.color = {{float(colour & 31) / 31.0f, float((colour >> 5) & 31) / 31.0f,
                                float((colour >> 10) & 31) / 31.0f, (colour & 0x8000) ? 1.0f : 0.0f}};
    att[1].aspectMask = VK_IMAGE_ASPECT_STENCIL_BIT;
    // Bit 15 goes to the stencil as well as to alpha, so that both hold the mask bit of the
    // cleared colour.
    att[1].clearValue.depthStencil = {0.0f, uint32_t(colour >> 15)};
    VkClearRect rects[2];
    int         n = 0;
    for (int c = 0; c < n_columns; ++c)
        rects[n++] = {{{columns[c].offset.x, y0}, {columns[c].extent.width, uint32_t(y1 - y0)}}, 0, 1};
    // Vulkan does not allow a clear with no rectangles, which is what a caller that selects no
    // margin would ask for.
    if (n)
        vkCmdClearAttachments(cb, 2, att, uint32_t(n), rects);
    vkCmdEndRenderPass(cb);
    g_vk.work_pending = 1;
}

} // namespace

int vk_wide_find(int base)
{
    // The image test is needed because an empty slot still has a base value, which could equal the
    // one wanted.
    for (int i = 0; i < k_vk_wide_surfaces; ++i)
        if (g_vkw.surf[i].base == base && g_vkw.surf[i].colour.image)
            return i;
    return -1;
}

// Finds the surface for a base or makes it in the first free slot. Gives -1 without a width or a
// ready device, when all slots are taken, or when creation fails; no surface is evicted to make
// room.
int vk_wide_surf_for(int base)
{
    if (g_vkw.width <= 0 || !g_vk.ready)
        return -1;
    const int found = vk_wide_find(base);
    if (found >= 0)
        return found;
    int i = 0;
    while (i < k_vk_wide_surfaces && g_vkw.surf[i].colour.image)
        ++i;
    if (i == k_vk_wide_surfaces)
        return -1;
    VkWideSurface *s = &g_vkw.surf[i];
    const uint32_t W = uint32_t(g_vkw.width * g_vk.scale), H = uint32_t(512 * g_vk.scale);
    if (!vk_make_image(VK_FORMAT_R8G8B8A8_UNORM, W, H,
                       VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                           VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &s->colour, true) ||
        !vk_make_image(g_vk.ds_format, W, H,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &s->ds, true)) {
        destroy_surface(s);
        return -1;
    }
    VkImageView             views[2] = {s->colour.view, s->ds.view};
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = g_vk.rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = W;
    fb.height = H;
    fb.layers = 1;
    VkCommandBuffer cb = VK_NULL_HANDLE;
    // The command buffer is asked for only once the framebuffer exists; either failure takes the
    // whole surface down again.
    if (vkCreateFramebuffer(g_vk.device, &fb, nullptr, &s->fbo) != VK_SUCCESS || !(cb = vk_work_cb())) {
        destroy_surface(s);
        return -1;
    }
    const VkClearColorValue       zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // New images have undefined contents, so colour and stencil are both cleared before the first
    // draw.
    vk_img_to(cb, &s->colour, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdClearColorImage(cb, s->colour.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    vk_img_to(cb, &s->colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    vk_clear_depth_stencil(cb, s->ds.image);
    g_vk.work_pending = 1;
    s->base = base;
    return i;
}

void vk_wide_free_all(void)
{
    bool any = false;
    for (const VkWideSurface &s : g_vkw.surf)
        any |= s.colour.image != VK_NULL_HANDLE;
    // Vulkan objects must not be destroyed while submitted work uses them, hence the wait; it is
    // skipped when no surface exists.
    if (any)
        vkQueueWaitIdle(g_vk.queue);
    for (VkWideSurface &s : g_vkw.surf)
        destroy_surface(&s);
    g_vkw.cur = -1;
}

// Needs g_vkw.cur to be a valid index, and leaves the pass open for the caller to end.
void vk_wide_pass_begin(VkCommandBuffer cb)
{
    g_vk_perf.wide++;
    begin_surface_pass(cb, &g_vkw.surf[g_vkw.cur]);
    const int        s = g_vk.scale;
    const VkViewport vp{0, 0, float(g_vkw.width * s), float(512 * s), 0.0f, 1.0f};
    vkCmdSetViewport(cb, 0, 1, &vp);
    // The drawing area limits rows only, with inclusive ends: 0..239 gives 240. Columns are
    // limited by the pads instead: width 480 with pads of 20 on both sides leaves 440.
    const int y = std::max(g_vkd.da_y1, 0), h = std::max(std::min(g_vkd.da_y2, 511) - y + 1, 0);
    const int w = std::max(g_vkw.width - g_vkd.view_pad_left - g_vkd.view_pad_right, 0);
    const VkRect2D sc{{g_vkd.view_pad_left * s, y * s}, {uint32_t(w * s), uint32_t(h * s)}};
    vkCmdSetScissor(cb, 0, 1, &sc);
}

int vk_wide_set_target(int32_t base_x)
{
    if (!g_vk.ready) {
        g_vkw.cur = -1;
        return 0;
    }
    // The batches are flushed before cur moves, so that they still belong to the old surface.
    // While cur is -1, each call tries again to get one.
    if (g_vkw.cur < 0 || g_vkw.surf[g_vkw.cur].base != base_x) {
        vk_flush_batches();
        g_vkw.cur = vk_wide_surf_for(base_x);
    }
    g_vkw.cur_base = base_x;
    return g_vkw.cur;
}

// ---- Table operations ----
void vkb_wide_configure(int32_t width, int32_t margin)
{
    if (!g_vk.ready)
        return;
    if (width <= 0) {
        if (g_vkw.width || g_vkw.offset)
            vk_flush_batches();
        vk_wide_free_all();
        g_vkw.width = g_vkw.offset = 0;
        return;
    }
    if (width != g_vkw.width || margin != g_vkw.offset)
        vk_flush_batches();
    // The images are sized by the width, so a new width frees them all, while a new margin alone
    // keeps them.
    if (width != g_vkw.width)
        vk_wide_free_all();
    g_vkw.width = width;
    g_vkw.offset = margin;
}

void vkb_wide_set_view(int32_t enabled, int32_t shift, int32_t pad_left, int32_t pad_right)
{
    // A disabled view counts as all zeros, so different arguments while it is off cause no flush.
    const int e = enabled ? 1 : 0;
    const int sh = e ? shift : 0, pl = e ? pad_left : 0, pr = e ? pad_right : 0;
    if (e != g_vkd.view_enabled || sh != g_vkd.view_shift || pl != g_vkd.view_pad_left || pr != g_vkd.view_pad_right)
        vk_flush_batches();
    g_vkd.view_enabled = e;
    g_vkd.view_shift = sh;
    g_vkd.view_pad_left = pl;
    g_vkd.view_pad_right = pr;
}

void vkb_wide_set_target(int32_t base_x) { vk_wide_set_target(base_x); }

void vkb_wide_disable_target(void)
{
    if (g_vkw.cur < 0)
        return;
    vk_flush_batches();
    g_vkw.cur = -1;
}

void vkb_wide_clear(int32_t base_x, int32_t y, int32_t h, uint16_t colour)
{
    // The height is left 0 because clear_rows works out the rows itself. The max keeps a negative
    // width from turning into a huge unsigned one.
    const VkRect2D all{{0, 0}, {uint32_t(std::max(g_vkw.width, 0) * g_vk.scale), 0}};
    clear_rows(base_x, y, h, colour, &all, 1);
}

void vkb_wide_clear_margins(int32_t base_x, int32_t y, int32_t h, uint16_t colour, uint32_t flags)
{
    // Margins in scaled pixels: width 480, offset 80 and scale 2 give 0..159 on the left and
    // 800..959 on the right. Nothing is cleared when the two would meet.
    const int m = g_vkw.offset * g_vk.scale, wd = g_vkw.width * g_vk.scale;
    if (g_vkw.offset <= 0 || 2 * m >= wd)
        return;
    VkRect2D cols[2];
    int      n = 0;
    if (flags & 1)
        cols[n++] = {{0, 0}, {uint32_t(m), 0}};
    if (flags & 2)
        cols[n++] = {{wd - m, 0}, {uint32_t(m), 0}};
    clear_rows(base_x, y, h, colour, cols, n);
}

// stride is in bytes. Returns the number of pixels written, or 0 on failure or when the base has
// no surface; none is created here.
int32_t vkb_render_wide_display(uint32_t *out, int32_t stride, int32_t base_x, int32_t y, int32_t h)
{
    if (!g_vk.ready || g_vkw.width <= 0)
        return 0;
    const int i = vk_wide_find(base_x);
    if (i < 0)
        return 0;
    vk_flush_cpu_upload();
    vk_flush_batches();
    const int s = g_vk.scale;
    const int y0 = std::max(y * s, 0);
    // y = 500 at scale 2 starts at row 1000, which leaves at most 24 rows of the 1024.
    const int rows = h * s + y0 > 512 * s ? 512 * s - y0 : h * s;
    const int width = g_vkw.width * s;
    if (rows <= 0)
        return 0;
    VkBuffer       buffer;
    VkDeviceMemory memory;
    void          *mapped;
    if (!vk_make_staging(uint64_t(rows) * uint64_t(width) * 4, &buffer, &memory, &mapped))
        return 0;
    VkCommandBuffer cb = vk_work_cb();
    if (!cb) {
        vk_staging_release(buffer, memory);
        return 0;
    }
    VkImageRecord *img = &g_vkw.surf[i].colour;
    vk_img_to(cb, img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, y0, 0},
                                   {uint32_t(width), uint32_t(rows), 1}};
    vkCmdCopyImageToBuffer(cb, img->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    vk_img_to(cb, img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    g_vk.work_pending = 1;
    vk_gpu_sync_internal();
    const uint8_t *src = static_cast<const uint8_t *>(mapped);
    for (int r = 0; r < rows; ++r) {
        uint32_t *dst = reinterpret_cast<uint32_t *>(reinterpret_cast<uint8_t *>(out) + size_t(r) * size_t(stride));
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = src + (size_t(r) * size_t(width) + size_t(x)) * 4;
            // RGBA bytes become 0xAARRGGBB with alpha forced to 255, so the mask bit does not
            // reach the output.
            dst[x] = 0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
    }
    vk_staging_release(buffer, memory);
    return rows * width;
}
