// render_vk/vk_present.cpp — frames on the window: a VRAM rectangle, a CPU frame, a wide surface or black,
// fitted to the display aspect, with the host's overlay images on top. The present pass draws a sampled
// full-screen triangle; when it cannot be built, image blits take its place.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "host/host_osd.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"
#include "state/psx_rewind.h"
#include "state/psx_savestate_menu.h"

namespace {

struct PresentPass {
    VkShaderModule        vs, fs;
    VkSampler             nearest, linear;
    VkDescriptorSetLayout dsl;
    VkDescriptorPool      pool;
    VkDescriptorSet       sets[2];
    VkPipelineLayout      layout;
    VkRenderPass          rpass;
    VkPipeline            pipe;
    VkImageView           views[k_vk_max_swap_images];
    VkFramebuffer         fbs[k_vk_max_swap_images];
    bool                  failed;
};
PresentPass s_pp;

struct Staging {
    VkBuffer       buffer;
    VkDeviceMemory memory;
    void          *mapped;
    uint64_t       capacity;
};
Staging       s_osd;
Staging       s_cpres;
VkImageRecord s_cpres_img;
int32_t       s_cpres_w, s_cpres_h;

struct Frame {
    VkCommandBuffer cb;
    uint32_t        index, slot;
};

bool create_pass_objects(void)
{
    if (!s_pp.layout) {
        VkShaderModuleCreateInfo mi{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        for (const VkShaderBlob &b : k_vk_shaders) {
            VkShaderModule *m = std::strcmp(b.name, "present_vert") == 0   ? &s_pp.vs
                                : std::strcmp(b.name, "present_frag") == 0 ? &s_pp.fs
                                                                           : nullptr;
            if (!m)
                continue;
            mi.codeSize = b.bytes;
            mi.pCode = b.words;
            if (vkCreateShaderModule(g_vk.device, &mi, nullptr, m) != VK_SUCCESS)
                return false;
        }
        VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
        si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        si.magFilter = si.minFilter = VK_FILTER_NEAREST;
        if (vkCreateSampler(g_vk.device, &si, nullptr, &s_pp.nearest) != VK_SUCCESS)
            return false;
        si.magFilter = si.minFilter = VK_FILTER_LINEAR;
        if (vkCreateSampler(g_vk.device, &si, nullptr, &s_pp.linear) != VK_SUCCESS)
            return false;
        VkDescriptorSetLayoutBinding b{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT,
                                       nullptr};
        VkDescriptorSetLayoutCreateInfo li{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        li.bindingCount = 1;
        li.pBindings = &b;
        if (vkCreateDescriptorSetLayout(g_vk.device, &li, nullptr, &s_pp.dsl) != VK_SUCCESS)
            return false;
        VkDescriptorPoolSize       size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
        VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
        pi.maxSets = 2;
        pi.poolSizeCount = 1;
        pi.pPoolSizes = &size;
        if (vkCreateDescriptorPool(g_vk.device, &pi, nullptr, &s_pp.pool) != VK_SUCCESS)
            return false;
        VkDescriptorSetLayout       two[2] = {s_pp.dsl, s_pp.dsl};
        VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ai.descriptorPool = s_pp.pool;
        ai.descriptorSetCount = 2;
        ai.pSetLayouts = two;
        if (vkAllocateDescriptorSets(g_vk.device, &ai, s_pp.sets) != VK_SUCCESS)
            return false;
        VkPushConstantRange        range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, 16};
        VkPipelineLayoutCreateInfo pl{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        pl.setLayoutCount = 1;
        pl.pSetLayouts = &s_pp.dsl;
        pl.pushConstantRangeCount = 1;
        pl.pPushConstantRanges = &range;
        if (vkCreatePipelineLayout(g_vk.device, &pl, nullptr, &s_pp.layout) != VK_SUCCESS) {
            s_pp.layout = VK_NULL_HANDLE;
            return false;
        }
    }
    if (s_pp.pipe)
        return true;
    VkAttachmentDescription att{};
    att.format = g_vk.sc_format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    att.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    att.finalLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription  sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    VkSubpassDependency deps[2]{};
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rp.attachmentCount = 1;
    rp.pAttachments = &att;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    rp.dependencyCount = 2;
    rp.pDependencies = deps;
    if (vkCreateRenderPass(g_vk.device, &rp, nullptr, &s_pp.rpass) != VK_SUCCESS) {
        s_pp.rpass = VK_NULL_HANDLE;
        return false;
    }
    VkPipelineShaderStageCreateInfo stages[2]{};
    for (auto &s : stages) {
        s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        s.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = s_pp.vs;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = s_pp.fs;
    VkPipelineVertexInputStateCreateInfo   vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    VkPipelineColorBlendAttachmentState cba{};
    cba.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                         VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    cb.attachmentCount = 1;
    cb.pAttachments = &cba;
    const VkDynamicState             dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 2;
    dy.pDynamicStates = dyn;
    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pColorBlendState = &cb;
    ci.pDynamicState = &dy;
    ci.layout = s_pp.layout;
    ci.renderPass = s_pp.rpass;
    if (vkCreateGraphicsPipelines(g_vk.device, VK_NULL_HANDLE, 1, &ci, nullptr, &s_pp.pipe) != VK_SUCCESS) {
        s_pp.pipe = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

bool pp_draw(const Frame &f, VkImageView view, int linear, VkFitRect r, float u0, float v0, float u1, float v1)
{
    if (s_pp.failed)
        return false;
    if (!create_pass_objects()) {
        s_pp.failed = true;
        vk_log("present pass unavailable, using blit");
        return false;
    }
    if (f.index >= k_vk_max_swap_images || f.index >= g_vk.sc_count)
        return false;
    if (!s_pp.fbs[f.index]) {
        VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        vi.image = g_vk.sc_images[f.index];
        vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vi.format = g_vk.sc_format;
        vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (!s_pp.views[f.index] && vkCreateImageView(g_vk.device, &vi, nullptr, &s_pp.views[f.index]) != VK_SUCCESS) {
            s_pp.views[f.index] = VK_NULL_HANDLE;
            return false;
        }
        VkFramebufferCreateInfo fi{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
        fi.renderPass = s_pp.rpass;
        fi.attachmentCount = 1;
        fi.pAttachments = &s_pp.views[f.index];
        fi.width = g_vk.sc_extent.width;
        fi.height = g_vk.sc_extent.height;
        fi.layers = 1;
        if (vkCreateFramebuffer(g_vk.device, &fi, nullptr, &s_pp.fbs[f.index]) != VK_SUCCESS) {
            s_pp.fbs[f.index] = VK_NULL_HANDLE;
            return false;
        }
    }
    VkDescriptorImageInfo ii{linear ? s_pp.linear : s_pp.nearest, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet  w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = s_pp.sets[f.slot];
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    vkUpdateDescriptorSets(g_vk.device, 1, &w, 0, nullptr);
    VkClearValue          clear{};
    clear.color = {{0.0f, 0.0f, 0.0f, 1.0f}};
    VkRenderPassBeginInfo rb{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    rb.renderPass = s_pp.rpass;
    rb.framebuffer = s_pp.fbs[f.index];
    rb.renderArea = {{0, 0}, g_vk.sc_extent};
    rb.clearValueCount = 1;
    rb.pClearValues = &clear;
    vkCmdBeginRenderPass(f.cb, &rb, VK_SUBPASS_CONTENTS_INLINE);
    const VkViewport vp{float(r.x0), float(r.y0), float(r.x1 - r.x0), float(r.y1 - r.y0), 0.0f, 1.0f};
    const VkRect2D   sc{{r.x0, r.y0}, {uint32_t(r.x1 - r.x0), uint32_t(r.y1 - r.y0)}};
    vkCmdSetViewport(f.cb, 0, 1, &vp);
    vkCmdSetScissor(f.cb, 0, 1, &sc);
    vkCmdBindPipeline(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.pipe);
    vkCmdBindDescriptorSets(f.cb, VK_PIPELINE_BIND_POINT_GRAPHICS, s_pp.layout, 0, 1, &s_pp.sets[f.slot], 0, nullptr);
    const float range[4] = {u0, v0, u1, v1};
    vkCmdPushConstants(f.cb, s_pp.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof range, range);
    vkCmdDraw(f.cb, 3, 1, 0, 0);
    vkCmdEndRenderPass(f.cb);
    return true;
}

// Waits for the slot, takes the next swapchain image and begins the slot's command buffer.
bool acquire_present(Frame *f)
{
    // Not every surface reports a resized window as out of date: the window's own size decides too.
    int w = 0, h = 0;
    sdl3::SDL_GetWindowSizeInPixels(g_vk.window, &w, &h);
    const bool resized =
        w > 0 && h > 0 && (uint32_t(w) != g_vk.sc_extent.width || uint32_t(h) != g_vk.sc_extent.height);
    if ((!g_vk.swapchain || resized) && !vk_recreate_swapchain())
        return false;
    f->slot = g_vk.frame_idx % 2;
    f->cb = g_vk.frame_cb[f->slot];
    vkWaitForFences(g_vk.device, 1, &g_vk.frame_fence[f->slot], VK_TRUE, UINT64_MAX);
    const uint64_t start = sdl3::SDL_GetPerformanceCounter();
    const VkResult r = vkAcquireNextImageKHR(g_vk.device, g_vk.swapchain, UINT64_MAX, g_vk.acquire_sem[f->slot],
                                             VK_NULL_HANDLE, &f->index);
    g_vk_perf.acquire_us += vk_perf_us_since(start);
    if (r == VK_ERROR_OUT_OF_DATE_KHR) {
        vk_recreate_swapchain();
        return false;
    }
    if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR)
        return false;
    vkResetFences(g_vk.device, 1, &g_vk.frame_fence[f->slot]);
    vkResetCommandBuffer(f->cb, 0);
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(f->cb, &bi);
    return true;
}

void swap_image_barrier(const Frame &f, VkImageLayout from, VkImageLayout to, VkAccessFlags src_access,
                        VkAccessFlags dst_access, VkPipelineStageFlags src_stage, VkPipelineStageFlags dst_stage)
{
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = src_access;
    b.dstAccessMask = dst_access;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = g_vk.sc_images[f.index];
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(f.cb, src_stage, dst_stage, 0, 0, nullptr, 0, nullptr, 1, &b);
}

// The swapchain image, from whatever it held, to a transfer destination cleared to black.
void clear_swap_image(const Frame &f)
{
    swap_image_barrier(f, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 0,
                       VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT);
    const VkClearColorValue       black{{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(f.cb, g_vk.sc_images[f.index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1, &range);
}

void blit_to_swap(const Frame &f, VkImage image, int32_t sx0, int32_t sy0, int32_t sx1, int32_t sy1, VkFitRect r,
                  int linear)
{
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    VkImageBlit                    b{};
    b.srcSubresource = b.dstSubresource = layers;
    b.srcOffsets[0] = {sx0, sy0, 0};
    b.srcOffsets[1] = {sx1, sy1, 1};
    b.dstOffsets[0] = {r.x0, r.y0, 0};
    b.dstOffsets[1] = {r.x1, r.y1, 1};
    vkCmdBlitImage(f.cb, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, g_vk.sc_images[f.index],
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &b, linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
}

void draw_overlays(const Frame &f)
{
    if (g_vk.sc_format != VK_FORMAT_B8G8R8A8_UNORM && g_vk.sc_format != VK_FORMAT_B8G8R8A8_SRGB)
        return;
    struct Overlay {
        const uint32_t *pixels;
        int             w, h, x, y;
    } o[4]{};
    int n_ok[4]{};
    n_ok[0] = host_osd_image(&o[0].pixels, &o[0].w, &o[0].h);
    n_ok[1] = host_osd_volume_image(&o[1].pixels, &o[1].w, &o[1].h);
    n_ok[2] = psx_rewind_overlay_image(&o[2].pixels, &o[2].w, &o[2].h);
    n_ok[3] = psx_savestate_menu_overlay_image(&o[3].pixels, &o[3].w, &o[3].h);
    uint64_t need = 0;
    for (int i = 0; i < 4; ++i) {
        if (!n_ok[i] || !o[i].pixels || o[i].w <= 0 || o[i].h <= 0)
            o[i].pixels = nullptr;
        else
            need += uint64_t(o[i].w) * uint64_t(o[i].h) * 4;
    }
    if (!need)
        return;
    if (need > s_osd.capacity) {
        vkQueueWaitIdle(g_vk.queue);
        if (s_osd.buffer)
            vk_staging_destroy(s_osd.buffer, s_osd.memory);
        s_osd = Staging{};
        if (!vk_make_staging(need, &s_osd.buffer, &s_osd.memory, &s_osd.mapped))
            return;
        s_osd.capacity = need;
    }
    const int W = int(g_vk.sc_extent.width), H = int(g_vk.sc_extent.height);
    o[0].x = 8;
    o[0].y = 8;
    o[1].x = o[1].w + 8 < W ? W - o[1].w - 8 : 8;
    o[1].y = o[1].h < H ? (H - o[1].h) / 2 : 8;
    o[2].x = o[2].w < W ? (W - o[2].w) / 2 : 0;
    o[2].y = H - int(float(o[2].h) * psx_rewind_slide() + 0.5f);
    o[3].x = o[3].w < W ? (W - o[3].w) / 2 : 0;
    o[3].y = o[3].h < H ? (H - o[3].h) / 2 : 0;
    uint64_t offset = 0;
    for (const Overlay &ov : o) {
        if (!ov.pixels)
            continue;
        const uint64_t bytes = uint64_t(ov.w) * uint64_t(ov.h) * 4;
        std::memcpy(static_cast<uint8_t *>(s_osd.mapped) + offset, ov.pixels, bytes);
        // Rows above the image's top are skipped; the rest is clipped to the swapchain.
        int x = ov.x, y = ov.y, w = ov.w, h = ov.h;
        uint64_t skip = 0;
        if (y < 0) {
            skip = uint64_t(-y) * uint64_t(ov.w) * 4;
            h += y;
            y = 0;
        }
        if (x + w > W) w = W - x;
        if (y + h > H) h = H - y;
        if (w > 0 && h > 0 && x >= 0) {
            VkBufferImageCopy region{offset + skip, uint32_t(ov.w), 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                                     {x, y, 0}, {uint32_t(w), uint32_t(h), 1}};
            vkCmdCopyBufferToImage(f.cb, s_osd.buffer, g_vk.sc_images[f.index], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   1, &region);
        }
        offset += bytes;
    }
}

// Overlays, submit and present; the image is in the transfer-destination layout.
bool finish_present(const Frame &f)
{
    draw_overlays(f);
    host_osd_present_done();
    swap_image_barrier(f, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
                       VK_ACCESS_TRANSFER_WRITE_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
    vkEndCommandBuffer(f.cb);
    const VkPipelineStageFlags wait_stage =
        VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &g_vk.acquire_sem[f.slot];
    si.pWaitDstStageMask = &wait_stage;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &f.cb;
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &g_vk.render_sem[f.slot];
    if (vkQueueSubmit(g_vk.queue, 1, &si, g_vk.frame_fence[f.slot]) != VK_SUCCESS)
        return false;
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &g_vk.render_sem[f.slot];
    pi.swapchainCount = 1;
    pi.pSwapchains = &g_vk.swapchain;
    pi.pImageIndices = &f.index;
    const uint64_t start = sdl3::SDL_GetPerformanceCounter();
    const VkResult r = vkQueuePresentKHR(g_vk.queue, &pi);
    g_vk_perf.present_us += vk_perf_us_since(start);
    ++g_vk.frame_idx;
    // A swapchain that no longer matches the window is remade before the next present.
    if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR)
        vk_recreate_swapchain();
    return r == VK_SUCCESS || r == VK_SUBOPTIMAL_KHR;
}

void present_blank_now(void)
{
    vk_flush_batches();
    vk_gpu_sync_internal();
    Frame f;
    if (!acquire_present(&f))
        return;
    clear_swap_image(f);
    if (finish_present(f))
        vk_perf_close_frame();
}

} // namespace

VkFitRect vk_fit_aspect(int32_t a, int32_t b, int32_t W, int32_t H)
{
    const int64_t m = int64_t(b) * W / a;
    if (H < m) {
        const int32_t width = int32_t(int64_t(a) * H / b), x0 = (W - width) / 2;
        return {x0, 0, x0 + width, H};
    }
    const int32_t y0 = int32_t((H - m) / 2);
    return {0, y0, W, y0 + int32_t(m)};
}

VkFitRect vk_fit_cpu_lines(VkFitRect fit, int32_t h)
{
    if (h <= 0 || h >= 240)
        return fit;
    const int32_t full = fit.y1 - fit.y0, lines = std::max(1, h * full / 240);
    fit.y0 += (full - lines) / 2;
    fit.y1 = fit.y0 + lines;
    return fit;
}

void vk_present_drop_swapchain_objects(void)
{
    for (int i = 0; i < k_vk_max_swap_images; ++i) {
        if (s_pp.fbs[i])
            vkDestroyFramebuffer(g_vk.device, s_pp.fbs[i], nullptr);
        if (s_pp.views[i])
            vkDestroyImageView(g_vk.device, s_pp.views[i], nullptr);
        s_pp.fbs[i] = VK_NULL_HANDLE;
        s_pp.views[i] = VK_NULL_HANDLE;
    }
    if (s_pp.pipe)
        vkDestroyPipeline(g_vk.device, s_pp.pipe, nullptr);
    if (s_pp.rpass)
        vkDestroyRenderPass(g_vk.device, s_pp.rpass, nullptr);
    s_pp.pipe = VK_NULL_HANDLE;
    s_pp.rpass = VK_NULL_HANDLE;
}

void vk_present_destroy_all(void)
{
    vk_present_drop_swapchain_objects();
    if (s_pp.pool)
        vkDestroyDescriptorPool(g_vk.device, s_pp.pool, nullptr);
    if (s_pp.layout)
        vkDestroyPipelineLayout(g_vk.device, s_pp.layout, nullptr);
    if (s_pp.dsl)
        vkDestroyDescriptorSetLayout(g_vk.device, s_pp.dsl, nullptr);
    for (VkShaderModule m : {s_pp.vs, s_pp.fs})
        if (m)
            vkDestroyShaderModule(g_vk.device, m, nullptr);
    for (VkSampler s : {s_pp.nearest, s_pp.linear})
        if (s)
            vkDestroySampler(g_vk.device, s, nullptr);
    s_pp = PresentPass{};
    // The overlay and CPU-frame buffers are staging-cache entries, freed with the cache.
    s_osd = Staging{};
    s_cpres = Staging{};
    if (s_cpres_img.image)
        vk_destroy_image(&s_cpres_img);
    s_cpres_w = s_cpres_h = 0;
}

// Test hook: the next presents use the blit fallback, as when the present pass cannot be built.
void vk_present_force_blit_for_test(bool on) { s_pp.failed = on; }

void vk_renderer_present_vram(int32_t x, int32_t y, int32_t w, int32_t h, int smooth, int native_wide)
{
    if (!g_vk.ctx_ok)
        return;
    vk_flush_cpu_upload();
    vk_flush_batches();
    vk_gpu_sync_internal();
    Frame f;
    if (!acquire_present(&f))
        return;
    const int32_t   W = int32_t(g_vk.sc_extent.width), H = int32_t(g_vk.sc_extent.height);
    const VkFitRect fit = native_wide ? vk_fit_aspect(4, 3, W, H) : vk_fit_aspect(g_vk.aspect_num, g_vk.aspect_den, W, H);
    vk_img_to(f.cb, &g_vk.vram, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const bool drawn = pp_draw(f, g_vk.vram.view, smooth, fit, float(x) / 1024.0f, float(y) / 512.0f,
                               float(x + w) / 1024.0f, float(y + h) / 512.0f);
    vk_img_to(f.cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    if (!drawn) {
        const int s = g_vk.scale;
        clear_swap_image(f);
        blit_to_swap(f, g_vk.vram.image, x * s, y * s, (x + w) * s, (y + h) * s, fit, smooth);
    }
    if (finish_present(f))
        vk_perf_close_frame();
}

void vk_renderer_present_blank(void)
{
    if (g_vk.ctx_ok)
        present_blank_now();
}

void vk_renderer_present_cpu(const uint32_t *frame, int32_t width, int32_t height, int flags, int native43)
{
    if (!g_vk.ctx_ok)
        return;
    if (!frame || width <= 0 || height <= 0) {
        present_blank_now();
        return;
    }
    vk_flush_batches();
    vk_gpu_sync_internal();
    if (width != s_cpres_w || height != s_cpres_h) {
        vkQueueWaitIdle(g_vk.queue);
        if (s_cpres.buffer)
            vk_staging_destroy(s_cpres.buffer, s_cpres.memory);
        s_cpres = Staging{};
        if (s_cpres_img.image)
            vk_destroy_image(&s_cpres_img);
        s_cpres_w = s_cpres_h = 0;
        const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
        if (!vk_make_staging(bytes, &s_cpres.buffer, &s_cpres.memory, &s_cpres.mapped)) {
            present_blank_now();
            return;
        }
        if (!vk_make_image(VK_FORMAT_B8G8R8A8_UNORM, uint32_t(width), uint32_t(height),
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                           &s_cpres_img, false)) {
            vk_staging_destroy(s_cpres.buffer, s_cpres.memory);
            s_cpres = Staging{};
            vk_destroy_image(&s_cpres_img);
            present_blank_now();
            return;
        }
        s_cpres.capacity = bytes;
        s_cpres_w = width;
        s_cpres_h = height;
    }
    std::memcpy(s_cpres.mapped, frame, size_t(width) * size_t(height) * 4);
    Frame f;
    if (!acquire_present(&f))
        return;
    vk_img_to(f.cb, &s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkBufferImageCopy region{0, 0, 0, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1}, {0, 0, 0},
                                   {uint32_t(width), uint32_t(height), 1}};
    vkCmdCopyBufferToImage(f.cb, s_cpres.buffer, s_cpres_img.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    vk_img_to(f.cb, &s_cpres_img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    clear_swap_image(f);
    const VkFitRect fit = vk_fit_cpu_lines(
        native43 ? vk_fit_aspect(4, 3, int32_t(g_vk.sc_extent.width), int32_t(g_vk.sc_extent.height))
                 : vk_fit_aspect(g_vk.aspect_num, g_vk.aspect_den, int32_t(g_vk.sc_extent.width),
                                 int32_t(g_vk.sc_extent.height)),
        height);
    blit_to_swap(f, s_cpres_img.image, 0, 0, width, height, fit, flags);
    const bool ok = finish_present(f);
    vkQueueWaitIdle(g_vk.queue);
    if (ok)
        vk_perf_close_frame();
}

int vk_renderer_present_wide(int32_t base_x, int32_t y, int32_t height, int smooth)
{
    if (!g_vk.ctx_ok || !g_vk.ready || g_vkw.width <= 0)
        return 0;
    const int i = vk_wide_find(base_x);
    if (i < 0)
        return 0;
    vk_flush_cpu_upload();
    vk_flush_batches();
    vk_gpu_sync_internal();
    Frame f;
    if (!acquire_present(&f))
        return 0;
    int visible = g_vkw.width - 2 * g_vkw.offset;
    if (visible <= 0)
        visible = g_vkw.width;
    const VkFitRect fit =
        vk_fit_aspect(g_vkw.width * 4, visible * 3, int32_t(g_vk.sc_extent.width), int32_t(g_vk.sc_extent.height));
    VkImageRecord *img = &g_vkw.surf[i].colour;
    vk_img_to(f.cb, img, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    const bool drawn = pp_draw(f, img->view, smooth, fit, 0.0f, float(y) / 512.0f, 1.0f, float(y + height) / 512.0f);
    if (!drawn) {
        const int s = g_vk.scale;
        clear_swap_image(f);
        vk_img_to(f.cb, img, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        blit_to_swap(f, img->image, 0, std::max(y * s, 0), g_vkw.width * s, std::min((y + height) * s, 512 * s), fit,
                     smooth);
    }
    vk_img_to(f.cb, img, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    if (finish_present(f))
        vk_perf_close_frame();
    return 1;
}
