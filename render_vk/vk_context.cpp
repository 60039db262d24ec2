// render_vk/vk_context.cpp — the Vulkan backend's table and host entry points: bring-up on an SDL window,
// shutdown, the table's state setters, and the frame statistics.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"
#include "host/sdl3/sdl3_timer.h"
#include "host/sdl3/sdl3_vulkan.h"
#include "render_vk/gpu_vk_renderer.h"
#include "render_vk/vk_internal.h"

// Resolves the Vulkan entry points, builds and destroys the context, and supplies the function
// table through which the GPU core drives the renderer. vk_renderer_init_context runs bring_up,
// which goes from global commands to instance, surface, device, swapchain, VRAM image and render
// targets; a failure on the way hands the half-built context to tear_down. The table's state
// setters record values in g_vk and g_vkd, which the drawing functions read when a primitive is
// queued or a batch is flushed. Counters gathered in g_vk_perf are copied into a ring when a frame
// closes, and vk_perf_json prints the newest of them.
#define VK_DEFINE_COMMAND(name) PFN_##name name = nullptr;
// Defined apart from the lists because it comes from SDL, not from a lookup by name; the global
// and instance commands are then resolved through it.
PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
VK_GLOBAL_COMMANDS(VK_DEFINE_COMMAND)
VK_INSTANCE_COMMANDS(VK_DEFINE_COMMAND)
VK_DEVICE_COMMANDS(VK_DEFINE_COMMAND)
#undef VK_DEFINE_COMMAND

VkContext    g_vk;
// The record of the frame in progress. Flushes and other work add to its counters until
// vk_perf_close_frame stores it and starts an empty one.
VkPerfRecord g_vk_perf;

namespace {

constexpr int k_perf_ring = 256;
VkPerfRecord  s_perf_ring[k_perf_ring];
// Counts records ever stored and is not wrapped itself; the slot is the count modulo 256, so
// record 256 overwrites slot 0. It also tells vk_perf_json how many records exist.
uint64_t      s_perf_head;
uint32_t      s_present_number;

// Returns false in every case, so that the LOAD macros can log the name and leave their loader in
// one statement.
bool missing(const char *name)
{
    char line[96];
    std::snprintf(line, sizeof line, "missing %s", name);
    vk_log(line);
    return false;
}

// These commands are looked up with a null instance, which Vulkan allows for the few that work
// before an instance exists, vkCreateInstance among them. The first name not found ends the load,
// leaving the later pointers null.
bool load_global_commands(void)
{
#define LOAD(name)                                                                                             \
    if (!(name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(nullptr, #name))))                        \
        return missing(#name);
    VK_GLOBAL_COMMANDS(LOAD)
#undef LOAD
    return true;
}

// Needs g_vk.instance. The pointers belong to that instance, so they must be loaded again after a
// new one is made.
bool load_instance_commands(void)
{
#define LOAD(name)                                                                                             \
    if (!(name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(g_vk.instance, #name))))                  \
        return missing(#name);
    VK_INSTANCE_COMMANDS(LOAD)
#undef LOAD
    return true;
}

// Looks the names up through the device, which gives pointers for this device alone. The order of
// the list matters to tear_down, which tests the last pointer to learn whether the whole run
// succeeded.
bool load_device_commands(void)
{
#define LOAD(name)                                                                                             \
    if (!(name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(g_vk.device, #name))))                      \
        return missing(#name);
    VK_DEVICE_COMMANDS(LOAD)
#undef LOAD
    return true;
}

bool fail(const char *text)
{
    vk_log(text);
    return false;
}

// Makes the logical device with one queue of the family already stored in g_vk, so vk_pick_device
// has to run first. The format is checked before anything is created, so an unsuitable device
// leaves no handle behind.
bool create_device(void)
{
    // Textured draws read, and the pack pass writes, a 16-bit unsigned storage image.
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(g_vk.physical, VK_FORMAT_R16_UINT, &fp);
    if (!(fp.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT))
        return fail("R16_UINT storage images unsupported");
    const float             priority = 1.0f;
    VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qi.queueFamilyIndex = g_vk.queue_family;
    qi.queueCount = 1;
    qi.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures features{};
    // Shaders may use r16ui storage images only with this feature enabled. On a device without it
    // vkCreateDevice fails, and bring-up ends there.
    features.shaderStorageImageExtendedFormats = VK_TRUE;
    const char        *ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo di{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    di.queueCreateInfoCount = 1;
    di.pQueueCreateInfos = &qi;
    di.enabledExtensionCount = 1;
    di.ppEnabledExtensionNames = &ext;
    di.pEnabledFeatures = &features;
    if (vkCreateDevice(g_vk.physical, &di, nullptr, &g_vk.device) != VK_SUCCESS)
        return fail("vkCreateDevice failed");
    return true;
}

// Builds the context step by step, each step using handles from the ones before. It returns false
// at the first failure without cleaning up; the handles made so far stay in g_vk for tear_down to
// release.
bool bring_up(sdl3::SDL_Window *window)
{
    g_vk.window = window;
    if (!sdl3::SDL_Vulkan_LoadLibrary(nullptr))
        return fail("SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)");
    if (!(vkGetInstanceProcAddr = sdl3::SDL_Vulkan_GetVkGetInstanceProcAddr()))
        return fail("no vkGetInstanceProcAddr from SDL");
    if (!load_global_commands())
        return false;
    uint32_t           n_ext = 0;
    const char *const *ext = sdl3::SDL_Vulkan_GetInstanceExtensions(&n_ext);
    // A null list is SDL's failure result. Without these extensions the instance could not create
    // a surface for the window.
    if (!ext)
        return fail("SDL_Vulkan_GetInstanceExtensions failed");
    if (n_ext > 16)
        n_ext = 16;

    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "korvalith";
    app.apiVersion = VK_MAKE_API_VERSION(0, 1, 1, 0);
    VkInstanceCreateInfo ii{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ii.pApplicationInfo = &app;
    ii.enabledExtensionCount = n_ext;
    ii.ppEnabledExtensionNames = ext;
    if (vkCreateInstance(&ii, nullptr, &g_vk.instance) != VK_SUCCESS)
        return fail("vkCreateInstance failed");
    if (!load_instance_commands())
        return false;
    // The surface is made before the device is picked, because whether a queue family can present
    // is a question about a given surface.
    if (!sdl3::SDL_Vulkan_CreateSurface(window, g_vk.instance, nullptr, &g_vk.surface))
        return fail("SDL_Vulkan_CreateSurface failed");
    // Short-circuit evaluation keeps the order: pick, create, load. A failed step stops the later
    // ones, which would otherwise work with a null handle.
    if (!vk_pick_device() || !create_device() || !load_device_commands())
        return false;

    vkGetDeviceQueue(g_vk.device, g_vk.queue_family, 0, &g_vk.queue);
    VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pi.queueFamilyIndex = g_vk.queue_family;
    // Lets the two frame command buffers be reset one at a time, so one can be recorded again
    // while the other is still in use by the GPU.
    pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    if (vkCreateCommandPool(g_vk.device, &pi, nullptr, &g_vk.frame_pool) != VK_SUCCESS)
        return fail("vkCreateCommandPool failed");
    // The second pool serves short-lived work buffers, the ones that carry draws, uploads and
    // clears outside the presentation frames.
    pi.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    if (vkCreateCommandPool(g_vk.device, &pi, nullptr, &g_vk.work_pool) != VK_SUCCESS)
        return fail("vkCreateCommandPool(work) failed");
    if (!vk_create_swapchain())
        return false;

    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = g_vk.frame_pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 2;
    if (vkAllocateCommandBuffers(g_vk.device, &ai, g_vk.frame_cb) != VK_SUCCESS)
        return fail("vkAllocateCommandBuffers failed");
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkFenceCreateInfo     fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // The fences start signalled, so a wait made before the first submission returns at once. An
    // unsignalled fence with no submission behind it would block that wait for good.
    fi.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (int i = 0; i < 2; ++i)
        if (vkCreateSemaphore(g_vk.device, &si, nullptr, &g_vk.acquire_sem[i]) != VK_SUCCESS ||
            vkCreateSemaphore(g_vk.device, &si, nullptr, &g_vk.render_sem[i]) != VK_SUCCESS ||
            vkCreateFence(g_vk.device, &fi, nullptr, &g_vk.frame_fence[i]) != VK_SUCCESS)
            return fail("sync object creation failed");

    // The VRAM image at the internal scale; alpha carries the mask bit.
    const uint32_t    s = uint32_t(g_vk.scale);
    // The image is sized from the scale once, here: at scale 2 it is 2048 x 1024 pixels for the
    // 1024 x 512 cells of VRAM.
    VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ci.imageType = VK_IMAGE_TYPE_2D;
    ci.format = VK_FORMAT_R8G8B8A8_UNORM;
    ci.extent = {1024 * s, 512 * s, 1};
    ci.mipLevels = 1;
    ci.arrayLayers = 1;
    ci.samples = VK_SAMPLE_COUNT_1_BIT;
    ci.tiling = VK_IMAGE_TILING_OPTIMAL;
    // Clears need the transfer destination bit, the pack pass samples the image, and batches
    // render into it. Transfer source covers the layout the image rests in between these uses.
    ci.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (vkCreateImage(g_vk.device, &ci, nullptr, &g_vk.vram.image) != VK_SUCCESS)
        return fail("vram image create failed");
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(g_vk.device, g_vk.vram.image, &req);
    // Finds the first memory type that the image accepts and that is device-local; UINT32_MAX
    // means none yet. With memoryTypeBits 0b0110 type 0 is skipped, and type 1 is taken if it is
    // device-local, else type 2 is tried.
    uint32_t type = UINT32_MAX;
    for (uint32_t i = 0; i < g_vk.memory_props.memoryTypeCount && type == UINT32_MAX; ++i)
        if ((req.memoryTypeBits & (1u << i)) &&
            (g_vk.memory_props.memoryTypes[i].propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT))
            type = i;
    if (type == UINT32_MAX)
        return fail("no device-local memory");
    VkMemoryAllocateInfo mi{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    mi.allocationSize = req.size;
    mi.memoryTypeIndex = type;
    if (vkAllocateMemory(g_vk.device, &mi, nullptr, &g_vk.vram.memory) != VK_SUCCESS)
        return fail("vram memory alloc failed");
    vkBindImageMemory(g_vk.device, g_vk.vram.image, g_vk.vram.memory, 0);

    VkCommandBuffer cb = vk_work_cb();
    if (!cb)
        return fail("vkAllocateCommandBuffers failed");
    // The image starts in an undefined layout with undefined contents, so it is moved to a
    // transfer layout and cleared. Zero in the alpha channel means that no pixel has its mask bit
    // set.
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue       zero{};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, g_vk.vram.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
    // This is the resting layout: the flushes in the drawing code also return the image to it when
    // they finish.
    vk_img_to(cb, &g_vk.vram, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    // Marks the work command buffer as holding commands that still have to be submitted; without
    // it the clear could be left unsent.
    g_vk.work_pending = 1;
    return vk_create_render_targets();
}

// Each handle is tested because bring-up may have stopped between two of them, and is nulled after
// its destruction. The GPU must be idle by now, since a semaphore or fence in use may not be
// destroyed.
void destroy_frame_objects(void)
{
    for (int i = 0; i < 2; ++i) {
        if (g_vk.acquire_sem[i])
            vkDestroySemaphore(g_vk.device, g_vk.acquire_sem[i], nullptr);
        if (g_vk.render_sem[i])
            vkDestroySemaphore(g_vk.device, g_vk.render_sem[i], nullptr);
        if (g_vk.frame_fence[i])
            vkDestroyFence(g_vk.device, g_vk.frame_fence[i], nullptr);
        g_vk.acquire_sem[i] = g_vk.render_sem[i] = VK_NULL_HANDLE;
        g_vk.frame_fence[i] = VK_NULL_HANDLE;
    }
}

// Everything the context made, in reverse order of making; also the end of a failed bring-up, so a
// fallback leaves no device, surface or instance behind.
void tear_down(void)
{
    // Device commands load in one run: the last of them present means every one is.
    if (g_vk.device && vkCmdClearAttachments) {
        // Destroying an object the GPU still uses is an error in Vulkan, so this wait precedes
        // every release below. The block as a whole can be skipped when the device commands are
        // incomplete, because bring_up makes no device objects before they are loaded.
        vkDeviceWaitIdle(g_vk.device);
        vk_present_destroy_all();
        // The queue is fetched after the device commands, and the sync is skipped if bring-up did
        // not get that far.
        if (g_vk.queue)
            vk_gpu_sync_internal();
        vk_staging_free_all();
        vk_wide_free_all();
        vk_destroy_render_targets();
        vk_destroy_image(&g_vk.vram);
        destroy_frame_objects();
        if (g_vk.swapchain)
            vkDestroySwapchainKHR(g_vk.device, g_vk.swapchain, nullptr);
        if (g_vk.work_pool)
            vkDestroyCommandPool(g_vk.device, g_vk.work_pool, nullptr);
        if (g_vk.frame_pool)
            vkDestroyCommandPool(g_vk.device, g_vk.frame_pool, nullptr);
    }
    // Tested apart from the block above: a device whose commands failed to load has no child
    // objects but must still be destroyed, and before the instance.
    if (g_vk.device && vkDestroyDevice)
        vkDestroyDevice(g_vk.device, nullptr);
    if (g_vk.surface && vkDestroySurfaceKHR)
        vkDestroySurfaceKHR(g_vk.instance, g_vk.surface, nullptr);
    if (g_vk.instance && vkDestroyInstance)
        vkDestroyInstance(g_vk.instance, nullptr);
    if (vkGetInstanceProcAddr)
        sdl3::SDL_Vulkan_UnloadLibrary();
    vkGetInstanceProcAddr = nullptr;
// Clears the pointers because they refer to the instance and device just destroyed. It also keeps
// tear_down's test of the last device command valid if a later bring-up fails early.
#define FORGET(name) name = nullptr;
    VK_GLOBAL_COMMANDS(FORGET)
    VK_INSTANCE_COMMANDS(FORGET)
    VK_DEVICE_COMMANDS(FORGET)
#undef FORGET
    // Keep what the GPU core and the host set before bring-up.
    VkContext kept{};
    kept.scale = g_vk.scale;
    kept.aspect_num = g_vk.aspect_num;
    kept.aspect_den = g_vk.aspect_den;
    kept.present_mode_req = g_vk.present_mode_req;
    kept.cpu_vram = g_vk.cpu_vram;
    // Puts every other member back to its initial value, including handles, ctx_ok and ready, so a
    // later bring-up starts afresh with the scale, aspect, present mode and VRAM pointer kept
    // above.
    g_vk = kept;
    vk_draw_reset();
    g_vku = VkUploadQueue{};
}

// ---- Table operations: state ----
void vkb_init(uint16_t *vram)
{
    // The software renderer is given the same array, so both work on one copy of the core's VRAM.
    g_vk.cpu_vram = vram;
    sw_renderer_init(vram);
    vk_draw_state_defaults();
}
void vkb_set_scale(int32_t scale)
{
    // A scale outside 1 to 4 is ignored and the previous one stays in force.
    if (scale >= 1 && scale <= 4)
        g_vk.scale = scale;
}
int32_t vkb_scale(void) { return g_vk.scale; }
void    vkb_set_texture_filter(int32_t on) { g_vkd.texfilter = on ? 1 : 0; }
int32_t vkb_texture_filter(void) { return g_vkd.texfilter; }
// The mode keeps its low two bits, 0 to 3. No flush is needed here: the next draw compares the
// state with that of the open batch and starts a new batch if they differ.
void    vkb_set_semi_transparency(int32_t enable, uint32_t mode)
{
    g_vkd.semi_en = enable ? 1 : 0;
    g_vkd.semi_mode = int(mode & 3);
}
void vkb_set_mask_bits(int32_t set_bit, int32_t check_bit)
{
    g_vkd.mask_set = set_bit ? 1 : 0;
    g_vkd.mask_check = check_bit ? 1 : 0;
}
// Splits the word into four 5-bit fields, lowest first. For example 0x0843 gives mask x 3, mask y
// 2, offset x 2 and offset y 0.
void vkb_set_texture_window(uint32_t word)
{
    g_vkd.tw_mask_x = int(word & 31);
    g_vkd.tw_mask_y = int((word >> 5) & 31);
    g_vkd.tw_off_x = int((word >> 10) & 31);
    g_vkd.tw_off_y = int((word >> 15) & 31);
}
// The colour applies to textured rectangles and to textured triangles without vertex colours;
// shaded ones bring their own colours and raw flag.
void vkb_set_color_modulation(uint32_t r, uint32_t g, uint32_t b, int32_t raw)
{
    g_vkd.mod_r = int(r & 255);
    g_vkd.mod_g = int(g & 255);
    g_vkd.mod_b = int(b & 255);
    g_vkd.mod_raw = raw ? 1 : 0;
}
// Positions arrive as 16.16 fixed point: 0x18000 becomes 1.5. They replace the integer corners of
// the next triangle alone, since drawing it clears pc_valid.
void vkb_set_precise_triangle(int32_t valid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    g_vkd.pc_valid = valid ? 1 : 0;
    const int32_t xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    for (int i = 0; i < 3; ++i) {
        g_vkd.pc_x[i] = float(xs[i]) / 65536.0f;
        g_vkd.pc_y[i] = float(ys[i]) / 65536.0f;
    }
}
void vkb_set_perspective_triangle(int32_t valid, float q0, float q1, float q2)
{
    // One q that is zero or negative turns perspective off for the whole triangle here. The
    // software renderer receives the caller's values unchanged.
    g_vkd.pq_valid = valid && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    g_vkd.pq[0] = q0;
    g_vkd.pq[1] = q1;
    g_vkd.pq[2] = q2;
    sw_set_perspective_triangle(valid, q0, q1, q2);
}
// A null pointer skips that coordinate, so a caller can ask for some of the four.
void vkb_get_draw_area(int32_t *x1, int32_t *y1, int32_t *x2, int32_t *y2)
{
    if (x1) *x1 = g_vkd.da_x1;
    if (y1) *y1 = g_vkd.da_y1;
    if (x2) *x2 = g_vkd.da_x2;
    if (y2) *y2 = g_vkd.da_y2;
}
// Fills the table's slot and keeps nothing; the draw functions place vertices at the coordinates
// they are given.
void vkb_set_draw_offset(int32_t, int32_t) {}

} // namespace

// Drawing, transfer and wide operations live beside their machinery.
void vkb_fill_rect(int32_t, int32_t, int32_t, int32_t, uint16_t);
void vkb_copy_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
void vkb_draw_flat_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t);
void vkb_draw_gouraud_triangle(int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t);
void vkb_draw_textured_triangle(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                int32_t, int32_t, int32_t, uint16_t, uint16_t, uint16_t);
void vkb_draw_shaded_textured_triangle(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, int32_t,
                                       int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint16_t,
                                       uint16_t, uint16_t, int32_t);
void vkb_draw_flat_rect(int32_t, int32_t, int32_t, int32_t, uint16_t);
void vkb_draw_textured_rect(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t, uint16_t, uint16_t);
void vkb_draw_textured_rect_scaled(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint16_t,
                                   uint16_t, uint16_t);
void vkb_draw_line(int32_t, int32_t, int32_t, int32_t, uint16_t);
void vkb_draw_shaded_line(int32_t, int32_t, uint16_t, int32_t, int32_t, uint16_t);
int32_t  vkb_render_display(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
int32_t  vkb_render_display_hires(uint32_t *, int32_t, int32_t, int32_t, int32_t, int32_t);
void     vkb_vram_write(int32_t, int32_t, uint16_t);
uint16_t vkb_vram_read(int32_t, int32_t);
void     vkb_vram_transfer_in(int32_t, int32_t, int32_t, int32_t, const uint16_t *);
void     vkb_vram_transfer_out(int32_t, int32_t, int32_t, int32_t, uint16_t *);
void     vkb_set_draw_area(int32_t, int32_t, int32_t, int32_t);
void     vkb_wide_configure(int32_t, int32_t);
void     vkb_wide_set_view(int32_t, int32_t, int32_t, int32_t);
void     vkb_wide_set_target(int32_t);
void     vkb_wide_disable_target(void);
void     vkb_wide_clear(int32_t, int32_t, int32_t, uint16_t);
void     vkb_wide_clear_margins(int32_t, int32_t, int32_t, uint16_t, uint32_t);
int32_t  vkb_render_wide_display(uint32_t *, int32_t, int32_t, int32_t, int32_t);

// The initialiser is positional, so the entries must follow the member order of psx_gpu_backend.
// Two neighbours with the same signature could be swapped without an error from the compiler.
const psx_gpu_backend VK_BACKEND = {
    "vulkan",
    vkb_init,
    vkb_set_scale,
    vkb_scale,
    vkb_set_texture_filter,
    vkb_texture_filter,
    vkb_set_semi_transparency,
    vkb_set_mask_bits,
    vkb_set_texture_window,
    vkb_set_color_modulation,
    vkb_set_precise_triangle,
    vkb_set_perspective_triangle,
    vkb_fill_rect,
    vkb_copy_rect,
    vkb_draw_flat_triangle,
    vkb_draw_gouraud_triangle,
    vkb_draw_textured_triangle,
    vkb_draw_shaded_textured_triangle,
    vkb_draw_flat_rect,
    vkb_draw_textured_rect,
    vkb_draw_textured_rect_scaled,
    vkb_draw_line,
    vkb_draw_shaded_line,
    vkb_render_display,
    vkb_render_display_hires,
    vkb_vram_write,
    vkb_vram_read,
    vkb_vram_transfer_in,
    vkb_vram_transfer_out,
    vkb_set_draw_area,
    vkb_get_draw_area,
    vkb_set_draw_offset,
    vkb_wide_configure,
    vkb_wide_set_view,
    vkb_wide_set_target,
    vkb_wide_disable_target,
    vkb_wide_clear,
    vkb_wide_clear_margins,
    vkb_render_wide_display,
    nullptr,  // no full wide dump
};

const psx_gpu_backend *vk_backend_get(void) { return &VK_BACKEND; }

void vk_log(const char *text)
{
    std::printf("korvalith: vulkan: %s\n", text);
    // Flushed at once so that the message is out even if the process ends abruptly in the driver
    // afterwards.
    std::fflush(stdout);
}

// Calling it again on a live context returns 1 and ignores the window. After a failure everything
// is released, so the caller can fall back to another renderer or try again.
int vk_renderer_init_context(sdl3::SDL_Window *window)
{
    if (g_vk.ctx_ok)
        return 1;
    if (!bring_up(window)) {
        tear_down();
        return 0;
    }
    g_vk.ctx_ok = 1;
    vk_log("instance/device/swapchain/VRAM + raw mirror/pipelines ready");
    return 1;
}

void vk_renderer_shutdown(void)
{
    // Without a device there is nothing to release, so a second shutdown, or one after a failed
    // bring-up, does nothing.
    if (!g_vk.device)
        return;
    tear_down();
}


void vk_renderer_set_present_mode(int32_t swap_interval) { g_vk.present_mode_req = swap_interval; }

void vk_renderer_set_display_aspect(int32_t num, int32_t den)
{
    // The two numbers are accepted or replaced together: 16 and 0 give 4:3, not 16:3.
    const bool ok = num > 0 && den > 0;
    g_vk.aspect_num = ok ? num : 4;
    g_vk.aspect_den = ok ? den : 3;
}

// ---- Frame statistics ----
uint32_t vk_perf_us_since(uint64_t start)
{
    const uint64_t freq = sdl3::SDL_GetPerformanceFrequency();
    // Guards the division below. Otherwise ticks become microseconds: 25,000 ticks at 10 MHz are
    // 2,500.
    if (!freq)
        return 0;
    return uint32_t((sdl3::SDL_GetPerformanceCounter() - start) * 1000000ull / freq);
}

// Numbers and timestamps the current record, stores it over the oldest slot once the ring is full,
// and clears it so the next frame counts from zero.
void vk_perf_close_frame(void)
{
    g_vk_perf.f = s_present_number++;
    g_vk_perf.qpc = sdl3::SDL_GetPerformanceCounter();
    s_perf_ring[s_perf_head % k_perf_ring] = g_vk_perf;
    ++s_perf_head;
    g_vk_perf = VkPerfRecord{};
}

namespace {
// Appends formatted text without passing the buffer's end; the length counts only what was written.
struct Appender {
    char  *buffer;
    size_t size, len;
    bool   put(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
};
// Appends the text whole or not at all. When vsnprintf reports more than fits, the terminator goes
// back to the old end, so len and the string agree after a failure too.
bool Appender::put(const char *fmt, ...)
{
    if (len + 1 >= size)
        return false;
    va_list args;
    va_start(args, fmt);
    const int n = std::vsnprintf(buffer + len, size - len, fmt, args);
    va_end(args);
    if (n < 0 || size_t(n) >= size - len) {
        buffer[len] = '\0';
        return false;
    }
    len += size_t(n);
    return true;
}
} // namespace

// Writes the newest records from oldest to newest. A buffer below three bytes cannot hold "[]" and
// its terminator, so it gets nothing and the result is 0.
int vk_perf_json(char *buffer, size_t size, int max_count)
{
    if (!buffer || size < 3)
        return 0;
    // Room for the closing bracket is kept back from every record.
    Appender out{buffer, size - 1, 0};
    out.put("[");
    // The count is cut to what was stored and to what the ring still holds: asking for 300 after
    // 10 frames yields 10, and after 1,000 frames 256.
    uint64_t n = max_count > 0 ? uint64_t(max_count) : 0;
    if (n > s_perf_head) n = s_perf_head;
    if (n > k_perf_ring) n = k_perf_ring;
    // Ends the loop once fewer than about 256 bytes remain; a 4,096-byte buffer stops at length
    // 3,840. With 256 bytes or less the limit is 0, so at most one record is written.
    const size_t stop = size > 256 ? size - 256 : 0;
    for (uint64_t i = s_perf_head - n; i < s_perf_head; ++i) {
        const VkPerfRecord &r = s_perf_ring[i % k_perf_ring];
        const size_t        before = out.len;
        const bool          ok = out.put(
            "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,\"alloc\":%u,\"alloc_kb\":%u,"
            "\"oneshot\":%u,\"submit\":%u,\"sync\":%u,\"pack\":%u,\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,"
            "\"tex\":%u,\"wide\":%u,\"wclr\":%u}",
            i == s_perf_head - n ? "" : ",", r.f, static_cast<unsigned long long>(r.qpc), r.wait_us, r.acquire_us,
            r.present_us, r.alloc, r.alloc_kb, r.oneshot, r.submit, r.sync, r.pack, r.blit, r.upload, r.copy, r.geo,
            r.tex, r.wide, r.wclr);
        if (!ok) {  // a record that does not fit is left out whole
            out.len = before;
            buffer[before] = '\0';
            break;
        }
        if (out.len >= stop)
            break;
    }
    // The appender was given size - 1 bytes, so len is at most size - 2 here. The bracket and the
    // terminator therefore still fit in the buffer.
    buffer[out.len++] = ']';
    buffer[out.len] = '\0';
    return int(out.len);
}

// Test access to the statistics ring.
void vk_perf_reset_for_test(void)
{
    // The old records stay in the ring but cannot be read, because the head decides how many count
    // as stored.
    s_perf_head = 0;
    s_present_number = 0;
    g_vk_perf = VkPerfRecord{};
}
