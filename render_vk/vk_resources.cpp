// render_vk/vk_resources.cpp — device and queue choice, the swapchain, the images that carry VRAM, the
// VRAM render pass and its pipelines, vertex and staging buffers, the work command buffer and the sync point.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "gpu/gpu_sw_renderer.h"
#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_timer.h"
#include "render_vk/vk_internal.h"

namespace {

bool fail(const char *text)
{
    vk_log(text);
    return false;
}

uint32_t memory_type(uint32_t allowed, VkMemoryPropertyFlags want)
{
    for (uint32_t i = 0; i < g_vk.memory_props.memoryTypeCount; ++i)
        if ((allowed & (1u << i)) && (g_vk.memory_props.memoryTypes[i].propertyFlags & want) == want)
            return i;
    return UINT32_MAX;
}

struct Layout {
    VkAccessFlags        access;
    VkPipelineStageFlags stage;
};
Layout layout_use(VkImageLayout layout)
{
    switch (layout) {
    case VK_IMAGE_LAYOUT_GENERAL:
        return {VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    case VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL:
        return {VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
    case VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL:
        return {VK_ACCESS_SHADER_READ_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL: return {VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    case VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL: return {VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT};
    default: return {0, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT};
    }
}

VkShaderModule make_module(const VkShaderBlob &blob)
{
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    ci.codeSize = blob.bytes;
    ci.pCode = blob.words;
    VkShaderModule m = VK_NULL_HANDLE;
    if (vkCreateShaderModule(g_vk.device, &ci, nullptr, &m) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return m;
}

const VkShaderBlob &blob(const char *name)
{
    for (const VkShaderBlob &b : k_vk_shaders)
        if (std::strcmp(b.name, name) == 0)
            return b;
    return k_vk_shaders[0];
}

// A set of bindings 0, 1, ... of the given types, one descriptor each.
VkDescriptorSetLayout make_set_layout(std::initializer_list<VkDescriptorType> types, VkShaderStageFlags stage)
{
    VkDescriptorSetLayoutBinding b[4]{};
    uint32_t                     n = 0;
    if (types.size() > 4)
        return VK_NULL_HANDLE;
    for (VkDescriptorType type : types) {
        b[n].binding = n;
        b[n].descriptorType = type;
        b[n].descriptorCount = 1;
        b[n].stageFlags = stage;
        ++n;
    }
    VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    ci.bindingCount = n;
    ci.pBindings = b;
    VkDescriptorSetLayout l = VK_NULL_HANDLE;
    vkCreateDescriptorSetLayout(g_vk.device, &ci, nullptr, &l);
    return l;
}

VkPipelineLayout make_pipeline_layout(VkDescriptorSetLayout set, VkShaderStageFlags stages, uint32_t bytes)
{
    VkPushConstantRange        range{stages, 0, bytes};
    VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    ci.setLayoutCount = set ? 1 : 0;
    ci.pSetLayouts = &set;
    ci.pushConstantRangeCount = 1;
    ci.pPushConstantRanges = &range;
    VkPipelineLayout l = VK_NULL_HANDLE;
    vkCreatePipelineLayout(g_vk.device, &ci, nullptr, &l);
    return l;
}

} // namespace

// ---- Device and swapchain ----
bool vk_pick_device(void)
{
    VkPhysicalDevice devices[8];
    uint32_t         n = 8;
    if (vkEnumeratePhysicalDevices(g_vk.instance, &n, devices) < 0 || n == 0)
        return fail("no Vulkan physical devices");
    int      best_score = 0;
    uint32_t best = 0, best_family = 0;
    for (uint32_t d = 0; d < n; ++d) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(devices[d], &props);
        VkQueueFamilyProperties families[16];
        uint32_t                nf = 16;
        vkGetPhysicalDeviceQueueFamilyProperties(devices[d], &nf, families);
        int family = -1;
        for (uint32_t f = 0; f < nf && family < 0; ++f) {
            VkBool32 present = VK_FALSE;
            if ((families[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) &&
                vkGetPhysicalDeviceSurfaceSupportKHR(devices[d], f, g_vk.surface, &present) == VK_SUCCESS && present)
                family = int(f);
        }
        if (family < 0)
            continue;
        const int score = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
        if (score > best_score) {
            best_score = score;
            best = d;
            best_family = uint32_t(family);
        }
    }
    if (!best_score)
        return fail("no graphics+present queue family");
    g_vk.physical = devices[best];
    g_vk.queue_family = best_family;
    vkGetPhysicalDeviceMemoryProperties(g_vk.physical, &g_vk.memory_props);
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(g_vk.physical, &props);
    std::printf("korvalith: vulkan: device = %s\n", props.deviceName);
    return true;
}

bool vk_create_swapchain(void)
{
    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g_vk.physical, g_vk.surface, &caps);
    VkSurfaceFormatKHR formats[16];
    uint32_t           nf = 16;
    if (vkGetPhysicalDeviceSurfaceFormatsKHR(g_vk.physical, g_vk.surface, &nf, formats) < 0 || nf == 0)
        return fail("vkCreateSwapchainKHR failed");
    VkPresentModeKHR modes[8];
    uint32_t         nm = 8;
    if (vkGetPhysicalDeviceSurfacePresentModesKHR(g_vk.physical, g_vk.surface, &nm, modes) < 0)
        nm = 0;

    VkSurfaceFormatKHR format = formats[0];
    for (uint32_t i = 0; i < nf; ++i)
        if (formats[i].format == VK_FORMAT_B8G8R8A8_UNORM &&
            formats[i].colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
            format = formats[i];
            break;
        }
    VkExtent2D extent = caps.currentExtent;
    if (extent.width == 0xFFFFFFFFu) {
        int w = 0, h = 0;
        sdl3::SDL_GetWindowSizeInPixels(g_vk.window, &w, &h);
        extent = {uint32_t(w > 0 ? w : 1), uint32_t(h > 0 ? h : 1)};
    }
    uint32_t count = caps.minImageCount + 1;
    if (caps.maxImageCount && count > caps.maxImageCount)
        count = caps.maxImageCount;
    const VkPresentModeKHR wanted = g_vk.present_mode_req ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_IMMEDIATE_KHR;
    VkPresentModeKHR       mode = VK_PRESENT_MODE_FIFO_KHR;
    for (uint32_t i = 0; i < nm; ++i)
        if (modes[i] == wanted)
            mode = wanted;

    VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    ci.surface = g_vk.surface;
    ci.minImageCount = count;
    ci.imageFormat = format.format;
    ci.imageColorSpace = format.colorSpace;
    ci.imageExtent = extent;
    ci.imageArrayLayers = 1;
    ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.preTransform = caps.currentTransform;
    ci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    ci.presentMode = mode;
    ci.clipped = VK_TRUE;
    if (vkCreateSwapchainKHR(g_vk.device, &ci, nullptr, &g_vk.swapchain) != VK_SUCCESS) {
        g_vk.swapchain = VK_NULL_HANDLE;
        return fail("vkCreateSwapchainKHR failed");
    }
    g_vk.sc_format = format.format;
    g_vk.sc_extent = extent;
    g_vk.sc_count = k_vk_max_swap_images;
    if (vkGetSwapchainImagesKHR(g_vk.device, g_vk.swapchain, &g_vk.sc_count, g_vk.sc_images) < 0)
        g_vk.sc_count = 0;
    return true;
}

bool vk_recreate_swapchain(void)
{
    vkDeviceWaitIdle(g_vk.device);
    vk_present_drop_swapchain_objects();
    if (g_vk.swapchain)
        vkDestroySwapchainKHR(g_vk.device, g_vk.swapchain, nullptr);
    g_vk.swapchain = VK_NULL_HANDLE;
    g_vk.sc_count = 0;
    return vk_create_swapchain();
}

// ---- Images and buffers ----
bool vk_make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage,
                   VkImageAspectFlags aspect, VkImageRecord *out, bool with_view)
{
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = format;
    ci.extent = {width, height, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    ci.usage = usage;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    out->layout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(g_vk.device, &ci, nullptr, &out->image) != VK_SUCCESS) {
        out->image = VK_NULL_HANDLE;
        return fail("image create failed");
    }
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(g_vk.device, out->image, &req);
    VkMemoryAllocateInfo mi{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    mi.allocationSize = req.size;
    mi.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (mi.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(g_vk.device, &mi, nullptr, &out->memory) != VK_SUCCESS) {
        out->memory = VK_NULL_HANDLE;
        return fail("image memory alloc failed");
    }
    vkBindImageMemory(g_vk.device, out->image, out->memory, 0);
    if (!with_view)
        return true;
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = out->image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = format;
    vi.subresourceRange = {aspect, 0, 1, 0, 1};
    if (vkCreateImageView(g_vk.device, &vi, nullptr, &out->view) != VK_SUCCESS) {
        out->view = VK_NULL_HANDLE;
        return fail("image view failed");
    }
    return true;
}

void vk_destroy_image(VkImageRecord *image)
{
    if (image->view)
        vkDestroyImageView(g_vk.device, image->view, nullptr);
    if (image->image)
        vkDestroyImage(g_vk.device, image->image, nullptr);
    if (image->memory)
        vkFreeMemory(g_vk.device, image->memory, nullptr);
    *image = VkImageRecord{};
}

namespace {
// 0 on success, 1 when the buffer cannot be made, 2 when its memory cannot be had or mapped.
int make_host_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkBuffer *buffer, VkDeviceMemory *memory,
                     void **mapped)
{
    *buffer = VK_NULL_HANDLE;
    *memory = VK_NULL_HANDLE;
    *mapped = nullptr;
    VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    bi.size = size;
    bi.usage = usage;
    bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (vkCreateBuffer(g_vk.device, &bi, nullptr, buffer) != VK_SUCCESS) {
        *buffer = VK_NULL_HANDLE;
        return 1;
    }
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(g_vk.device, *buffer, &req);
    VkMemoryAllocateInfo mi{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    mi.allocationSize = req.size;
    mi.memoryTypeIndex =
        memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (mi.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(g_vk.device, &mi, nullptr, memory) != VK_SUCCESS ||
        vkBindBufferMemory(g_vk.device, *buffer, *memory, 0) != VK_SUCCESS ||
        vkMapMemory(g_vk.device, *memory, 0, VK_WHOLE_SIZE, 0, mapped) != VK_SUCCESS) {
        if (*memory)
            vkFreeMemory(g_vk.device, *memory, nullptr);
        vkDestroyBuffer(g_vk.device, *buffer, nullptr);
        *buffer = VK_NULL_HANDLE;
        *memory = VK_NULL_HANDLE;
        *mapped = nullptr;
        return 2;
    }
    return 0;
}
} // namespace

bool vk_create_buffer_mapped(uint32_t vertices, uint32_t stride, bool rows, VkVertexBuffer *out)
{
    *out = VkVertexBuffer{};
    int r = make_host_buffer(VkDeviceSize(vertices) * stride, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, &out->buffer,
                             &out->memory, &out->mapped);
    if (r)
        return fail(r == 1 ? "vertex buffer failed" : "vertex buffer memory failed");
    if (!rows)
        return true;
    const VkDeviceSize bytes = VkDeviceSize((vertices + 2) / 3) * sizeof(SwRowRecord);
    r = make_host_buffer(bytes, VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT, &out->rows, &out->rows_memory,
                         &out->rows_mapped);
    if (r)
        return fail(r == 1 ? "row record buffer failed" : "row record memory failed");
    VkBufferViewCreateInfo vi{VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO};
    vi.buffer = out->rows;
    vi.format = VK_FORMAT_R32G32B32A32_SINT;
    vi.range = VK_WHOLE_SIZE;
    if (vkCreateBufferView(g_vk.device, &vi, nullptr, &out->rows_view) != VK_SUCCESS) {
        out->rows_view = VK_NULL_HANDLE;
        return fail("row record view failed");
    }
    return true;
}

bool vk_make_staging(uint64_t size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped)
{
    int best = -1;
    for (int i = 0; i < k_vk_staging_cache; ++i) {
        const VkStagingEntry &e = g_vk.staging[i];
        if (e.buffer && !e.in_use && e.size >= size && (best < 0 || e.size < g_vk.staging[best].size))
            best = i;
    }
    if (best >= 0) {
        VkStagingEntry &e = g_vk.staging[best];
        e.in_use = 1;
        *buffer = e.buffer;
        *memory = e.memory;
        *mapped = e.mapped;
        return true;
    }
    if (make_host_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, buffer, memory,
                         mapped))
        return false;
    g_vk_perf.alloc++;
    g_vk_perf.alloc_kb += uint32_t(size / 1024);
    for (VkStagingEntry &e : g_vk.staging)
        if (!e.buffer) {
            e = {*buffer, *memory, size, *mapped, 1};
            break;
        }
    return true;
}

void vk_staging_release(VkBuffer buffer, VkDeviceMemory memory)
{
    for (VkStagingEntry &e : g_vk.staging)
        if (e.buffer == buffer && buffer) {
            e.in_use = 0;
            return;
        }
    vk_staging_destroy(buffer, memory);
}

void vk_staging_destroy(VkBuffer buffer, VkDeviceMemory memory)
{
    for (VkStagingEntry &e : g_vk.staging)
        if (e.buffer == buffer && buffer)
            e = VkStagingEntry{};
    if (memory) {
        vkUnmapMemory(g_vk.device, memory);
        vkFreeMemory(g_vk.device, memory, nullptr);
    }
    if (buffer)
        vkDestroyBuffer(g_vk.device, buffer, nullptr);
}

void vk_staging_free_all(void)
{
    for (VkStagingEntry &e : g_vk.staging)
        if (e.buffer)
            vk_staging_destroy(e.buffer, e.memory);
}

void vk_pending_release(VkBuffer buffer, VkDeviceMemory memory)
{
    if (g_vk.pending_n >= k_vk_pending_max)
        vk_gpu_sync_internal();
    g_vk.pending[g_vk.pending_n].buffer = buffer;
    g_vk.pending[g_vk.pending_n].memory = memory;
    ++g_vk.pending_n;
}

// ---- Work recording and the sync point ----
VkCommandBuffer vk_work_cb(void)
{
    if (!g_vk.work_cb) {
        VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        ai.commandPool = g_vk.work_pool;
        ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        ai.commandBufferCount = 1;
        VkCommandBuffer cb = VK_NULL_HANDLE;
        if (!g_vk.work_pool || vkAllocateCommandBuffers(g_vk.device, &ai, &cb) != VK_SUCCESS)
            return VK_NULL_HANDLE;
        VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cb, &bi);
        g_vk.work_cb = cb;
    }
    g_vk_perf.oneshot++;
    return g_vk.work_cb;
}

void vk_gpu_sync_internal(void)
{
    g_vk_perf.sync++;
    if (g_vk.work_cb) {
        vkEndCommandBuffer(g_vk.work_cb);
        VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        si.commandBufferCount = 1;
        si.pCommandBuffers = &g_vk.work_cb;
        vkQueueSubmit(g_vk.queue, 1, &si, VK_NULL_HANDLE);
        g_vk_perf.submit++;
        g_vk.work_cb = VK_NULL_HANDLE;
        g_vk.work_pending = 1;
    }
    if (g_vk.work_pending) {
        const uint64_t start = sdl3::SDL_GetPerformanceCounter();
        vkQueueWaitIdle(g_vk.queue);
        g_vk_perf.wait_us += vk_perf_us_since(start);
        vkResetCommandPool(g_vk.device, g_vk.work_pool, VK_COMMAND_POOL_RESET_RELEASE_RESOURCES_BIT);
        g_vk.work_pending = 0;
    }
    for (int i = 0; i < g_vk.pending_n; ++i)
        vk_staging_release(g_vk.pending[i].buffer, g_vk.pending[i].memory);
    g_vk.pending_n = 0;
    g_vk.ds_blit_idx = 0;
    // Undrawn vertices move to the start of their buffers, and their row records with them (every batch
    // starts on a triangle).
    VkVertexBuffer *buffers[2] = {&g_vk.vbuf, &g_vk.tbuf};
    const size_t    strides[2] = {24, 76};
    for (int i = 0; i < 2; ++i) {
        VkVertexBuffer *b = buffers[i];
        if (b->mapped && b->count && b->base)
            std::memmove(b->mapped, static_cast<char *>(b->mapped) + size_t(b->base) * strides[i],
                         size_t(b->count) * strides[i]);
        if (b->rows_mapped && b->count && b->base)
            std::memmove(b->rows_mapped, static_cast<SwRowRecord *>(b->rows_mapped) + b->base / 3,
                         size_t((b->count + 2) / 3) * sizeof(SwRowRecord));
        b->base = 0;
    }
}

void vk_img_to(VkCommandBuffer cb, VkImageRecord *image, VkImageLayout layout)
{
    if (image->layout == layout)
        return;
    const Layout         from = layout_use(image->layout), to = layout_use(layout);
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = from.access;
    b.dstAccessMask = to.access;
    b.oldLayout = image->layout;
    b.newLayout = layout;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image->image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, from.stage, to.stage, 0, 0, nullptr, 0, nullptr, 1, &b);
    image->layout = layout;
}

// ---- Graphics pipelines, keyed by kind, blend, stencil mode and colour writes ----
VkPipeline vk_get_pipeline(int kind, int blend, int stencil_mode, int no_colour)
{
    const int key = kind * 60 + blend * 6 + stencil_mode * 2 + no_colour;
    if (key < 0 || key >= k_vk_pipeline_cache)
        return VK_NULL_HANDLE;
    if (g_vk.pipe_cache[key])
        return g_vk.pipe_cache[key];

    VkPipelineShaderStageCreateInfo stages[2]{};
    for (auto &s : stages) {
        s.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        s.pName = "main";
    }
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    const int32_t                  constants[2] = {kind == k_pipe_geo_rows || kind == k_pipe_tex_rows,
                                                   kind == k_pipe_tex_filtered};
    const VkSpecializationMapEntry entries[2] = {{0, 0, sizeof(int32_t)}, {1, sizeof(int32_t), sizeof(int32_t)}};
    const VkSpecializationInfo     constants_info{2, entries, sizeof constants, constants};
    stages[1].pSpecializationInfo = kind == k_pipe_blit ? nullptr : &constants_info;
    if (constants[0])
        kind -= k_pipe_geo_rows;
    if (constants[1])
        kind = k_pipe_tex;
    VkVertexInputBindingDescription   binding{0, 0, VK_VERTEX_INPUT_RATE_VERTEX};
    VkVertexInputAttributeDescription attrs[9]{};
    VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineLayout layout;
    if (kind == k_pipe_geo) {
        stages[0].module = g_vk.sm_geo_vert;
        stages[1].module = g_vk.sm_geo_frag;
        layout = g_vk.pl_geo;
        binding.stride = 24;
        attrs[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        attrs[1] = {1, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 8};
        vi.vertexBindingDescriptionCount = 1;
        vi.vertexAttributeDescriptionCount = 2;
    } else if (kind == k_pipe_tex) {
        stages[0].module = g_vk.sm_tex_vert;
        stages[1].module = g_vk.sm_tex_frag;
        layout = g_vk.pl_tex;
        binding.stride = 76;
        attrs[0] = {0, 0, VK_FORMAT_R32G32_SFLOAT, 0};
        attrs[1] = {1, 0, VK_FORMAT_R32G32_SFLOAT, 8};
        attrs[2] = {2, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 16};
        attrs[3] = {3, 0, VK_FORMAT_R32G32_SFLOAT, 32};
        attrs[4] = {4, 0, VK_FORMAT_R32G32_SFLOAT, 40};
        attrs[5] = {5, 0, VK_FORMAT_R32_SFLOAT, 48};
        attrs[6] = {6, 0, VK_FORMAT_R32_SFLOAT, 52};
        attrs[7] = {7, 0, VK_FORMAT_R32G32B32A32_SFLOAT, 56};
        attrs[8] = {8, 0, VK_FORMAT_R32_SFLOAT, 72};
        vi.vertexBindingDescriptionCount = 1;
        vi.vertexAttributeDescriptionCount = 9;
    } else {
        stages[0].module = g_vk.sm_blit_vert;
        stages[1].module = g_vk.sm_blit_frag;
        layout = g_vk.pl_blit;
    }
    vi.pVertexBindingDescriptions = &binding;
    vi.pVertexAttributeDescriptions = attrs;

    VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    vp.viewportCount = 1;
    vp.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    rs.polygonMode = VK_POLYGON_MODE_FILL;
    rs.cullMode = VK_CULL_MODE_NONE;
    rs.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkStencilOpState st{};
    st.failOp = VK_STENCIL_OP_KEEP;
    st.depthFailOp = VK_STENCIL_OP_KEEP;
    st.compareMask = 1;
    st.writeMask = 1;
    if (stencil_mode == 0) {
        st.compareOp = VK_COMPARE_OP_ALWAYS;
        st.passOp = VK_STENCIL_OP_REPLACE;
    } else {
        st.compareOp = VK_COMPARE_OP_EQUAL;
        st.passOp = stencil_mode == 1 ? VK_STENCIL_OP_KEEP : VK_STENCIL_OP_INVERT;
    }
    VkPipelineDepthStencilStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    ds.stencilTestEnable = VK_TRUE;
    ds.front = st;
    ds.back = st;

    VkPipelineColorBlendAttachmentState att{};
    att.colorWriteMask = no_colour ? 0
                                   : VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                         VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo cbs{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    float constant = 1.0f;
    if (blend) {
        att.blendEnable = VK_TRUE;
        att.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        att.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        att.alphaBlendOp = VK_BLEND_OP_ADD;
        att.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        att.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        att.colorBlendOp = VK_BLEND_OP_ADD;
        if (blend == 1) {  // (B + F) / 2
            att.srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            att.dstColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            constant = 0.5f;
        } else if (blend == 3) {  // B - F
            att.colorBlendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
        } else if (blend == 4) {  // B + F / 4
            att.srcColorBlendFactor = VK_BLEND_FACTOR_CONSTANT_ALPHA;
            constant = 0.25f;
        }
    }
    cbs.attachmentCount = 1;
    cbs.pAttachments = &att;
    for (float &c : cbs.blendConstants)
        c = constant;
    const VkDynamicState dyn[3] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR,
                                   VK_DYNAMIC_STATE_STENCIL_REFERENCE};
    VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dy.dynamicStateCount = 3;
    dy.pDynamicStates = dyn;

    VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    ci.stageCount = 2;
    ci.pStages = stages;
    ci.pVertexInputState = &vi;
    ci.pInputAssemblyState = &ia;
    ci.pViewportState = &vp;
    ci.pRasterizationState = &rs;
    ci.pMultisampleState = &ms;
    ci.pDepthStencilState = &ds;
    ci.pColorBlendState = &cbs;
    ci.pDynamicState = &dy;
    ci.layout = layout;
    ci.renderPass = g_vk.rpass;
    VkPipeline p = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(g_vk.device, VK_NULL_HANDLE, 1, &ci, nullptr, &p) != VK_SUCCESS) {
        vk_log("graphics pipeline create failed");
        return VK_NULL_HANDLE;
    }
    g_vk.pipe_cache[key] = p;
    return p;
}

VkDescriptorSet vk_next_blit_set(VkImageView view)
{
    if (g_vk.ds_blit_idx >= k_vk_blit_sets)
        vk_gpu_sync_internal();
    VkDescriptorSet       set = g_vk.ds_blit_ring[g_vk.ds_blit_idx++];
    VkDescriptorImageInfo ii{g_vk.sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet  w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstSet = set;
    w.dstBinding = 0;
    w.descriptorCount = 1;
    w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    w.pImageInfo = &ii;
    vkUpdateDescriptorSets(g_vk.device, 1, &w, 0, nullptr);
    return set;
}

// ---- Render targets ----
bool vk_create_render_targets(void)
{
    const uint32_t s = uint32_t(g_vk.scale);
    const uint32_t W = 1024 * s, H = 512 * s;
    VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    vi.image = g_vk.vram.image;
    vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vi.format = VK_FORMAT_R8G8B8A8_UNORM;
    vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    if (vkCreateImageView(g_vk.device, &vi, nullptr, &g_vk.vram.view) != VK_SUCCESS)
        return fail("vram image view failed");

    constexpr VkImageUsageFlags xfer = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (!vk_make_image(VK_FORMAT_R16_UINT, 1024, 512, xfer | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &g_vk.raw, true))
        return false;
    g_vk.ds_format = VK_FORMAT_D24_UNORM_S8_UINT;
    VkFormatProperties fp;
    vkGetPhysicalDeviceFormatProperties(g_vk.physical, VK_FORMAT_D24_UNORM_S8_UINT, &fp);
    if (!(fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        vkGetPhysicalDeviceFormatProperties(g_vk.physical, VK_FORMAT_D32_SFLOAT_S8_UINT, &fp);
        if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)
            g_vk.ds_format = VK_FORMAT_D32_SFLOAT_S8_UINT;
    }
    if (!vk_make_image(g_vk.ds_format, W, H,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                       VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, &g_vk.ds, true) ||
        !vk_make_image(VK_FORMAT_R8G8B8A8_UNORM, W, H, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                       VK_IMAGE_ASPECT_COLOR_BIT, &g_vk.scratch, true) ||
        !vk_make_image(VK_FORMAT_R8G8B8A8_UNORM, 1024, 512,
                       VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                       &g_vk.upload, true))
        return false;

    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return fail("vkAllocateCommandBuffers failed");
    const VkClearColorValue zero{};
    const VkImageSubresourceRange colour{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdClearColorImage(cb, g_vk.raw.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &colour);
    vk_img_to(cb, &g_vk.raw, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    vk_clear_depth_stencil(cb, g_vk.ds.image);
    g_vk.work_pending = 1;

    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[0].samples = VK_SAMPLE_COUNT_1_BIT;
    att[0].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[0].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[0].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[0].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].format = g_vk.ds_format;
    att[1].samples = VK_SAMPLE_COUNT_1_BIT;
    att[1].loadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att[1].storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    att[1].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att[1].stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
    att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference ds_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription  sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &colour_ref;
    sub.pDepthStencilAttachment = &ds_ref;
    VkRenderPassCreateInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    rp.attachmentCount = 2;
    rp.pAttachments = att;
    rp.subpassCount = 1;
    rp.pSubpasses = &sub;
    if (vkCreateRenderPass(g_vk.device, &rp, nullptr, &g_vk.rpass) != VK_SUCCESS)
        return fail("render pass failed");
    VkImageView             views[2] = {g_vk.vram.view, g_vk.ds.view};
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = g_vk.rpass;
    fb.attachmentCount = 2;
    fb.pAttachments = views;
    fb.width = W;
    fb.height = H;
    fb.layers = 1;
    if (vkCreateFramebuffer(g_vk.device, &fb, nullptr, &g_vk.fbo) != VK_SUCCESS)
        return fail("framebuffer failed");
    VkSamplerCreateInfo sc{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sc.magFilter = sc.minFilter = VK_FILTER_NEAREST;
    sc.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sc.addressModeU = sc.addressModeV = sc.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    if (vkCreateSampler(g_vk.device, &sc, nullptr, &g_vk.sampler) != VK_SUCCESS)
        return fail("sampler failed");

    // The raw mirror, and for textured batches their row records; the geometry batch has its records alone.
    constexpr VkDescriptorType sampler = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    constexpr VkDescriptorType rows_type = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    if (!(g_vk.dsl_tex = make_set_layout({sampler, rows_type}, VK_SHADER_STAGE_FRAGMENT_BIT)))
        return fail("dsl tex");
    if (!(g_vk.dsl_blit = make_set_layout({sampler}, VK_SHADER_STAGE_FRAGMENT_BIT)))
        return fail("dsl blit");
    if (!(g_vk.dsl_pack = make_set_layout({sampler, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE}, VK_SHADER_STAGE_COMPUTE_BIT)))
        return fail("dsl pack");
    if (!(g_vk.dsl_rows = make_set_layout({rows_type}, VK_SHADER_STAGE_FRAGMENT_BIT)))
        return fail("dsl rows");
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 66},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 1},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 2}};
    VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pi.maxSets = 67;
    pi.poolSizeCount = 3;
    pi.pPoolSizes = sizes;
    if (vkCreateDescriptorPool(g_vk.device, &pi, nullptr, &g_vk.dpool) != VK_SUCCESS)
        return fail("desc pool");
    VkDescriptorSetLayout       three[3] = {g_vk.dsl_tex, g_vk.dsl_pack, g_vk.dsl_rows};
    VkDescriptorSet             sets[3];
    VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    ai.descriptorPool = g_vk.dpool;
    ai.descriptorSetCount = 3;
    ai.pSetLayouts = three;
    if (vkAllocateDescriptorSets(g_vk.device, &ai, sets) != VK_SUCCESS)
        return fail("desc set alloc");
    g_vk.ds_tex = sets[0];
    g_vk.ds_pack = sets[1];
    g_vk.ds_geo = sets[2];
    VkDescriptorSetLayout ring[k_vk_blit_sets];
    for (auto &l : ring)
        l = g_vk.dsl_blit;
    ai.descriptorSetCount = k_vk_blit_sets;
    ai.pSetLayouts = ring;
    if (vkAllocateDescriptorSets(g_vk.device, &ai, g_vk.ds_blit_ring) != VK_SUCCESS)
        return fail("blit set alloc");
    VkDescriptorImageInfo images[3] = {
        {g_vk.sampler, g_vk.raw.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {g_vk.sampler, g_vk.vram.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {VK_NULL_HANDLE, g_vk.raw.view, VK_IMAGE_LAYOUT_GENERAL},
    };
    VkWriteDescriptorSet writes[3]{};
    const VkDescriptorSet   dst[3] = {g_vk.ds_tex, g_vk.ds_pack, g_vk.ds_pack};
    const uint32_t          bindings[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = dst[i];
        writes[i].dstBinding = bindings[i];
        writes[i].descriptorCount = 1;
        writes[i].descriptorType =
            i == 2 ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        writes[i].pImageInfo = &images[i];
    }
    vkUpdateDescriptorSets(g_vk.device, 3, writes, 0, nullptr);

    constexpr VkShaderStageFlags vf = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    if (!(g_vk.pl_geo = make_pipeline_layout(g_vk.dsl_rows, VK_SHADER_STAGE_VERTEX_BIT, 12)))
        return fail("pl geo");
    if (!(g_vk.pl_tex = make_pipeline_layout(g_vk.dsl_tex, vf, 48)))
        return fail("pl tex");
    if (!(g_vk.pl_blit = make_pipeline_layout(g_vk.dsl_blit, vf, 48)))
        return fail("pl blit");
    if (!(g_vk.pl_pack = make_pipeline_layout(g_vk.dsl_pack, VK_SHADER_STAGE_COMPUTE_BIT, 12)))
        return fail("pl pack");

    g_vk.sm_geo_vert = make_module(blob("geo_vert"));
    g_vk.sm_geo_frag = make_module(blob("geo_frag"));
    g_vk.sm_tex_vert = make_module(blob("geo_tex_vert"));
    g_vk.sm_tex_frag = make_module(blob("geo_tex_frag"));
    g_vk.sm_blit_vert = make_module(blob("blit_vert"));
    g_vk.sm_blit_frag = make_module(blob("blit_frag"));
    if (!g_vk.sm_geo_vert || !g_vk.sm_geo_frag || !g_vk.sm_tex_vert || !g_vk.sm_tex_frag || !g_vk.sm_blit_vert ||
        !g_vk.sm_blit_frag)
        return fail("shader module failed");
    VkShaderModule pack = make_module(blob("pack_comp"));
    if (!pack)
        return fail("pack module failed");
    VkComputePipelineCreateInfo cp{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    cp.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    cp.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    cp.stage.module = pack;
    cp.stage.pName = "main";
    cp.layout = g_vk.pl_pack;
    const VkResult made = vkCreateComputePipelines(g_vk.device, VK_NULL_HANDLE, 1, &cp, nullptr, &g_vk.pipe_pack);
    vkDestroyShaderModule(g_vk.device, pack, nullptr);
    if (made != VK_SUCCESS) {
        g_vk.pipe_pack = VK_NULL_HANDLE;
        return fail("pack pipeline failed");
    }

    if (!vk_create_buffer_mapped(k_vk_geo_vertices, 24, true, &g_vk.vbuf) ||
        !vk_create_buffer_mapped(k_vk_tex_vertices, 76, true, &g_vk.tbuf))
        return false;
    VkWriteDescriptorSet rows[2]{};
    for (int i = 0; i < 2; ++i) {
        rows[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        rows[i].dstSet = i ? g_vk.ds_tex : g_vk.ds_geo;
        rows[i].dstBinding = uint32_t(i);
        rows[i].descriptorCount = 1;
        rows[i].descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        rows[i].pTexelBufferView = i ? &g_vk.tbuf.rows_view : &g_vk.vbuf.rows_view;
    }
    vkUpdateDescriptorSets(g_vk.device, 2, rows, 0, nullptr);

    vk_gpu_sync_internal();
    g_vk.ready = 1;
    vk_up_add(0, 0, 1023, 511);
    vk_flush_cpu_upload();
    return true;
}

void vk_clear_depth_stencil(VkCommandBuffer cb, VkImage image)
{
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1};
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    b.srcAccessMask = 0;
    b.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    b.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.srcQueueFamilyIndex = b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = range;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &b);
    const VkClearDepthStencilValue zero{0.0f, 0};
    vkCmdClearDepthStencilImage(cb, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    b.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    b.dstAccessMask = VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    b.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    b.newLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &b);
}

void vk_destroy_render_targets(void)
{
    for (VkPipeline &p : g_vk.pipe_cache) {
        if (p)
            vkDestroyPipeline(g_vk.device, p, nullptr);
        p = VK_NULL_HANDLE;
    }
    if (g_vk.pipe_pack)
        vkDestroyPipeline(g_vk.device, g_vk.pipe_pack, nullptr);
    for (VkShaderModule m : {g_vk.sm_geo_vert, g_vk.sm_geo_frag, g_vk.sm_tex_vert, g_vk.sm_tex_frag,
                             g_vk.sm_blit_vert, g_vk.sm_blit_frag})
        if (m)
            vkDestroyShaderModule(g_vk.device, m, nullptr);
    for (VkPipelineLayout l : {g_vk.pl_geo, g_vk.pl_tex, g_vk.pl_blit, g_vk.pl_pack})
        if (l)
            vkDestroyPipelineLayout(g_vk.device, l, nullptr);
    if (g_vk.dpool)
        vkDestroyDescriptorPool(g_vk.device, g_vk.dpool, nullptr);
    for (VkDescriptorSetLayout l : {g_vk.dsl_tex, g_vk.dsl_blit, g_vk.dsl_pack, g_vk.dsl_rows})
        if (l)
            vkDestroyDescriptorSetLayout(g_vk.device, l, nullptr);
    if (g_vk.sampler)
        vkDestroySampler(g_vk.device, g_vk.sampler, nullptr);
    if (g_vk.fbo)
        vkDestroyFramebuffer(g_vk.device, g_vk.fbo, nullptr);
    if (g_vk.rpass)
        vkDestroyRenderPass(g_vk.device, g_vk.rpass, nullptr);
    for (VkVertexBuffer *b : {&g_vk.vbuf, &g_vk.tbuf}) {
        if (b->rows_view)
            vkDestroyBufferView(g_vk.device, b->rows_view, nullptr);
        for (auto [buffer, memory] : {std::pair{b->buffer, b->memory}, std::pair{b->rows, b->rows_memory}}) {
            if (memory) {
                vkUnmapMemory(g_vk.device, memory);
                vkFreeMemory(g_vk.device, memory, nullptr);
            }
            if (buffer)
                vkDestroyBuffer(g_vk.device, buffer, nullptr);
        }
        *b = VkVertexBuffer{};
    }
    vk_destroy_image(&g_vk.raw);
    vk_destroy_image(&g_vk.ds);
    vk_destroy_image(&g_vk.scratch);
    vk_destroy_image(&g_vk.upload);
}
