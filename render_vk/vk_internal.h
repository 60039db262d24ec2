// render_vk/vk_internal.h — what the Vulkan renderer's files share: the loaded commands, the context
// record, and the internal steps one file records and another calls.
#pragma once
#include <cstddef>
#include <cstdint>

#define VK_NO_PROTOTYPES
#include <vulkan/vulkan_core.h>

namespace sdl3 {
struct SDL_Window;
}

// Commands in the order they are loaded; the first one the loader does not return is reported missing.
#define VK_GLOBAL_COMMANDS(X)                                                                                  \
    X(vkCreateInstance) X(vkEnumerateInstanceExtensionProperties) X(vkEnumerateInstanceLayerProperties)
#define VK_INSTANCE_COMMANDS(X)                                                                                \
    X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties)                        \
    X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties)                         \
    X(vkGetPhysicalDeviceFormatProperties) X(vkGetPhysicalDeviceSurfaceSupportKHR)                             \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) X(vkGetPhysicalDeviceSurfaceFormatsKHR)                       \
    X(vkGetPhysicalDeviceSurfacePresentModesKHR) X(vkCreateDevice) X(vkDestroySurfaceKHR) X(vkGetDeviceProcAddr)
#define VK_DEVICE_COMMANDS(X)                                                                                  \
    X(vkDestroyDevice) X(vkGetDeviceQueue) X(vkDeviceWaitIdle) X(vkQueueWaitIdle) X(vkCreateSwapchainKHR)      \
    X(vkDestroySwapchainKHR) X(vkGetSwapchainImagesKHR) X(vkAcquireNextImageKHR) X(vkQueuePresentKHR)          \
    X(vkCreateImageView) X(vkDestroyImageView) X(vkCreateImage) X(vkDestroyImage)                              \
    X(vkGetImageMemoryRequirements) X(vkBindImageMemory) X(vkCreateBuffer) X(vkDestroyBuffer)                  \
    X(vkCreateBufferView) X(vkDestroyBufferView)                                                               \
    X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory)  \
    X(vkUnmapMemory) X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkResetCommandPool)                      \
    X(vkAllocateCommandBuffers) X(vkFreeCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer)          \
    X(vkResetCommandBuffer) X(vkQueueSubmit) X(vkCreateSemaphore) X(vkDestroySemaphore) X(vkCreateFence)       \
    X(vkDestroyFence) X(vkWaitForFences) X(vkResetFences) X(vkCmdPipelineBarrier) X(vkCmdClearColorImage)      \
    X(vkCmdClearDepthStencilImage) X(vkCmdCopyBufferToImage) X(vkCmdCopyImageToBuffer) X(vkCmdBlitImage)       \
    X(vkCmdCopyImage) X(vkCreateRenderPass) X(vkDestroyRenderPass) X(vkCreateFramebuffer)                      \
    X(vkDestroyFramebuffer) X(vkCreateShaderModule) X(vkDestroyShaderModule) X(vkCreatePipelineLayout)         \
    X(vkDestroyPipelineLayout) X(vkCreateGraphicsPipelines) X(vkCreateComputePipelines) X(vkDestroyPipeline)   \
    X(vkCreateDescriptorSetLayout) X(vkDestroyDescriptorSetLayout) X(vkCreateDescriptorPool)                   \
    X(vkDestroyDescriptorPool) X(vkAllocateDescriptorSets) X(vkUpdateDescriptorSets) X(vkCreateSampler)        \
    X(vkDestroySampler) X(vkCmdBeginRenderPass) X(vkCmdEndRenderPass) X(vkCmdBindPipeline)                     \
    X(vkCmdBindVertexBuffers) X(vkCmdBindDescriptorSets) X(vkCmdPushConstants) X(vkCmdSetViewport)             \
    X(vkCmdSetScissor) X(vkCmdSetStencilReference) X(vkCmdDispatch) X(vkCmdDraw) X(vkCmdClearAttachments)

#define VK_DECLARE_COMMAND(name) extern PFN_##name name;
extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
VK_GLOBAL_COMMANDS(VK_DECLARE_COMMAND)
VK_INSTANCE_COMMANDS(VK_DECLARE_COMMAND)
VK_DEVICE_COMMANDS(VK_DECLARE_COMMAND)
#undef VK_DECLARE_COMMAND

// Prints one "korvalith: vulkan: " line.
void vk_log(const char *text);

// ---- Frame statistics ----
struct VkPerfRecord {
    uint32_t f;
    uint64_t qpc;
    uint32_t wait_us, acquire_us, present_us, alloc, alloc_kb, oneshot, submit, sync, pack, blit, upload, copy,
        geo, tex, wide, wclr;
};
extern VkPerfRecord g_vk_perf;  // the record being filled
// Microseconds since a performance-counter reading.
uint32_t vk_perf_us_since(uint64_t start);
// Closes the current record into the ring (end of every successful present).
void vk_perf_close_frame(void);

// ---- Context ----
constexpr int k_vk_max_swap_images = 8;
constexpr int k_vk_pipeline_cache = 360;
constexpr int k_vk_staging_cache = 16;
constexpr int k_vk_pending_max = 1024;
constexpr int k_vk_blit_sets = 64;
constexpr uint32_t k_vk_geo_vertices = 65536;   // 24-byte records
constexpr uint32_t k_vk_tex_vertices = 24576;   // 76-byte records

struct VkImageRecord {
    VkImage        image = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView    view = VK_NULL_HANDLE;
    VkImageLayout  layout = VK_IMAGE_LAYOUT_UNDEFINED;
};

struct VkStagingEntry {
    VkBuffer       buffer;
    VkDeviceMemory memory;
    uint64_t       size;
    void          *mapped;
    int            in_use;
};

struct VkVertexBuffer {
    VkBuffer       buffer;
    VkDeviceMemory memory;
    void          *mapped;
    uint32_t       base;   // first vertex not yet drawn
    uint32_t       count;  // queued vertices from base
    // One row record (SwRowRecord) per three vertices, read by the fragment stage as RGBA32I texels.
    VkBuffer       rows;
    VkDeviceMemory rows_memory;
    void          *rows_mapped;
    VkBufferView   rows_view;
};

struct VkContext {
    sdl3::SDL_Window *window;
    int      ctx_ok, ready;
    int32_t  scale = 1;
    int32_t  aspect_num = 4, aspect_den = 3;
    int32_t  present_mode_req = 1;
    uint16_t *cpu_vram;

    VkInstance       instance;
    VkSurfaceKHR     surface;
    VkPhysicalDevice physical;
    VkPhysicalDeviceMemoryProperties memory_props;
    uint32_t         queue_family;
    VkDevice         device;
    VkQueue          queue;

    VkSwapchainKHR   swapchain;
    VkFormat         sc_format;
    VkExtent2D       sc_extent;
    VkImage          sc_images[k_vk_max_swap_images];
    uint32_t         sc_count;

    VkCommandPool    frame_pool, work_pool;
    VkCommandBuffer  frame_cb[2];
    VkSemaphore      acquire_sem[2], render_sem[2];
    VkFence          frame_fence[2];
    uint32_t         frame_idx;

    VkCommandBuffer  work_cb;
    int              work_pending;

    VkImageRecord    vram, raw, ds, scratch, upload;
    VkFormat         ds_format;
    VkRenderPass     rpass;
    VkFramebuffer    fbo;
    VkSampler        sampler;
    VkDescriptorSetLayout dsl_tex, dsl_blit, dsl_pack, dsl_rows;
    VkDescriptorPool dpool;
    VkDescriptorSet  ds_tex, ds_pack, ds_geo, ds_blit_ring[k_vk_blit_sets];
    uint32_t         ds_blit_idx;
    VkPipelineLayout pl_geo, pl_tex, pl_blit, pl_pack;
    VkShaderModule   sm_geo_vert, sm_geo_frag, sm_tex_vert, sm_tex_frag, sm_blit_vert, sm_blit_frag;
    VkPipeline       pipe_pack;
    VkPipeline       pipe_cache[k_vk_pipeline_cache];

    VkVertexBuffer   vbuf, tbuf;
    VkStagingEntry   staging[k_vk_staging_cache];
    struct { VkBuffer buffer; VkDeviceMemory memory; } pending[k_vk_pending_max];
    int              pending_n;
};
extern VkContext g_vk;

// ---- Resources (vk_resources.cpp) ----
bool vk_pick_device(void);
bool vk_create_swapchain(void);
// Out of date: waits idle, drops the present pass's swapchain objects, makes a new swapchain; false when
// the new one cannot be made (the context then presents nothing until a later recreation succeeds).
bool vk_recreate_swapchain(void);
bool vk_create_render_targets(void);
// Undefined to cleared (depth 0, stencil 0) to depth-stencil attachment.
void vk_clear_depth_stencil(VkCommandBuffer cb, VkImage image);
bool vk_make_image(VkFormat format, uint32_t width, uint32_t height, VkImageUsageFlags usage,
                   VkImageAspectFlags aspect, VkImageRecord *out, bool with_view);
void vk_destroy_image(VkImageRecord *image);
// A mapped vertex buffer of `vertices` records of `stride` bytes, with its row records when `rows`.
bool vk_create_buffer_mapped(uint32_t vertices, uint32_t stride, bool rows, VkVertexBuffer *out);
// Staging buffers: best fit from the 16-entry cache, else a new one (counted in the frame statistics).
bool vk_make_staging(uint64_t size, VkBuffer *buffer, VkDeviceMemory *memory, void **mapped);
void vk_staging_release(VkBuffer buffer, VkDeviceMemory memory);
void vk_staging_destroy(VkBuffer buffer, VkDeviceMemory memory);
void vk_staging_free_all(void);
// Puts a staging pair on the list released at the next sync point (running one first when the list is full).
void vk_pending_release(VkBuffer buffer, VkDeviceMemory memory);
// The work command buffer, begun on first use after a sync point; null when it cannot be had.
VkCommandBuffer vk_work_cb(void);
void vk_gpu_sync_internal(void);
// Moves a tracked colour image to a new layout (no-op when already there).
void vk_img_to(VkCommandBuffer cb, VkImageRecord *image, VkImageLayout layout);
// The row kinds are the geometry and textured pipelines with their fragment stage evaluating the batch's row
// records, the filtered kind the textured one sampling through the texture filter (constants of the shader,
// so each kind carries only its own code: lavapipe runs every branch).
enum VkPipeKind {
    k_pipe_geo = 0,
    k_pipe_tex = 1,
    k_pipe_blit = 2,
    k_pipe_geo_rows = 3,
    k_pipe_tex_rows = 4,
    k_pipe_tex_filtered = 5
};
VkPipeline vk_get_pipeline(int kind, int blend, int stencil_mode, int no_colour);
// The next blit descriptor set of the ring bound to a view (sync point first when the ring is used up).
VkDescriptorSet vk_next_blit_set(VkImageView view);
void vk_destroy_render_targets(void);

// ---- Draw state, batches and pack pass (vk_draw.cpp) ----
struct VkRect { int valid, x1, y1, x2, y2; };
struct VkDrawState {
    int semi_en, semi_mode;
    int mask_set, mask_check;
    int tw_mask_x, tw_mask_y, tw_off_x, tw_off_y;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw;
    int texfilter;
    int pc_valid; float pc_x[3], pc_y[3];
    int pq_valid; float pq[3];
    int da_x1 = 0, da_y1 = 0, da_x2 = 1023, da_y2 = 511;
    int view_enabled, view_shift, view_pad_left, view_pad_right;
    int geo_semi = -2, geo_mask, geo_check, geo_mirror_suppress;
    int geo_rows;  // a triangle of the geometry batch takes the row rule
    VkRect geo_bbox;
    int tb_semi = -2, tb_mask, tb_check, tb_filter, tb_twin[4];
    int tb_rows;  // a triangle of the textured batch takes the row rule
    VkRect pack_dirty;
    int gpu_dirty;
};
extern VkDrawState g_vkd;
void vk_draw_reset(void);
// The draw state a GPU reset starts from (the software rasteriser's reset, mirrored).
void vk_draw_state_defaults(void);
void vkb_set_draw_area(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void vk_rect_union(VkRect *into, int x1, int y1, int x2, int y2);
float vk_bias(void);
void vk_flush_geometry(void);
void vk_flush_tex_batch(void);
void vk_flush_batches(void);  // textured then geometry
// Orders a colour and stencil pair after earlier drawing into them and begins the VRAM render pass on them.
void vk_begin_vram_pass(VkCommandBuffer cb, VkImage colour, VkImage depth_stencil, VkFramebuffer framebuffer,
                        uint32_t width, uint32_t height);
void vk_begin_geo_pass(VkCommandBuffer cb);
void vk_set_vp_scissor(VkCommandBuffer cb);
void vk_pack_flush(void);

// ---- Transfers (vk_transfer.cpp) ----
constexpr int k_vk_upload_rects = 64;
struct VkUploadQueue {
    VkRect rects[k_vk_upload_rects];
    int    n;
    int    depth24_skip;
};
extern VkUploadQueue g_vku;
void vk_up_add(int x1, int y1, int x2, int y2);
void vk_up_add_transfer(int x, int y, int w, int h);
void vk_flush_cpu_upload(void);
void vk_readback_if_dirty(void);

// ---- Wide surfaces (vk_wide.cpp) ----
constexpr int k_vk_wide_surfaces = 4;
struct VkWideSurface {
    VkImageRecord colour, ds;
    VkFramebuffer fbo;
    int           base = -1;
};
struct VkWideState {
    VkWideSurface surf[k_vk_wide_surfaces];
    int           width, offset;
    int           cur = -1, cur_base;
};
extern VkWideState g_vkw;
void vk_wide_free_all(void);
// Begins the VRAM render pass on the current wide surface (viewport and scissor set).
void vk_wide_pass_begin(VkCommandBuffer cb);
int  vk_wide_find(int base);

// ---- Presentation (vk_present.cpp) ----
struct VkFitRect { int32_t x0, y0, x1, y1; };
// An image of aspect a:b fitted into W x H, pillarboxed or letterboxed.
VkFitRect vk_fit_aspect(int32_t a, int32_t b, int32_t W, int32_t H);
// The rows a CPU frame of h lines (< 240) takes of a fitted rectangle: the line proportion kept, centred.
VkFitRect vk_fit_cpu_lines(VkFitRect fit, int32_t h);
void vk_present_drop_swapchain_objects(void);
void vk_present_destroy_all(void);

// ---- Embedded shaders (vk_shaders.cpp) ----
struct VkShaderBlob { const char *name; const uint32_t *words; size_t bytes; };
extern const VkShaderBlob k_vk_shaders[9];

// Forgets the frame statistics (tests).
void vk_perf_reset_for_test(void);

// Texture-coordinate limits (umin, vmin, umax, vmax) of a triangle; may move all u or all v up by one.
void vk_triangle_limits(const int32_t xs[3], const int32_t ys[3], int32_t us[3], int32_t vs[3], int32_t out[4]);
// Limits of a sprite's span a..b on one axis; a backwards span moves up by one.
void vk_rect_limits(int32_t *a, int32_t *b, int32_t *lo, int32_t *hi);
// Makes presents use the blit fallback (tests).
void vk_present_force_blit_for_test(bool on);
// The surface for a base, made on first use; -1 when wide rendering is off or all four slots are taken.
int vk_wide_surf_for(int base);
// Makes the surface for a base current; its index, -1 when none can be had, 0 before render targets exist.
int vk_wide_set_target(int32_t base_x);
// The table's wide-width operation (tests drive it directly).
void vkb_wide_configure(int32_t width, int32_t margin);
