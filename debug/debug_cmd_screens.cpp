// debug/debug_cmd_screens.cpp — what the GPU shows, as PNG files in the dump folder: the displayed image at
// native size and at the internal scale, the wide presentation surface, a VRAM window, the next host
// present; the display ring (never recorded in this build) and the presented-image thumbnails.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "debug/debug_dump.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "debug/present_image_ring.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "host/png_writer.h"
#include "host/screenshot.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "widescreen/widescreen.h"

namespace {

// Handlers react differently to exceeding this: the hires shot drops to scale 1, the wide shot is
// refused, and the wide hires shot allocates exactly this many.
constexpr size_t k_pixel_cap = k_debug_alloc_cap / 4;  // 32-bit pixels in one allocation

// Zero-filled pixel buffer. A failed allocation leaves data null instead of throwing, so each user
// must test data before passing it on. Pixels a backend does not write come out black.
struct Pixels {
    std::unique_ptr<uint32_t[]> data;
    explicit Pixels(size_t n) : data(new (std::nothrow) uint32_t[n]()) {}
};

// The request's "path" (a plain name in the dump folder), or the command's default name.
void dump_name(const char *line, const char *fallback, char *name, size_t size) {
    if (!json_get_str(line, "path", name, size)) snprintf(name, size, "%s", fallback);
}

// Joins message and reason as "what (reason)" in a local buffer first, so that the whole text
// passes through debug_json_str as one JSON string.
void reply_refused(int id, const char *what, const char *reason) {
    DebugJson *reply = debug_server_reply();
    char text[512];
    snprintf(text, sizeof text, "%s (%s)", what, reason);
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":false,\"error\":", id);
    debug_json_str(reply, text);
    debug_json_raw(reply, "}", 1);
}

// Writes w x h RGB bytes as a PNG dump; answers the error itself and returns false on failure.
bool write_png(int id, const char *name, const uint8_t *rgb, int w, int h, char *path, size_t path_size) {
    char error[256];
    // Also fills path with the created file's location, which callers need for their success
    // reply.
    FILE *file = debug_dump_create(name, path, path_size, error, sizeof error);
    if (!file) {
        reply_refused(id, "cannot open file", error);
        return false;
    }
    const bool ok = png_write_channels(file, rgb, w, h, 3) == 1;
    // fclose comes first in the condition so the file is closed even when encoding failed. Its
    // result counts too, because buffered bytes may reach the disk only at that point.
    if (fclose(file) != 0 || !ok) {
        debug_reply_error(id, "png encode failed");
        return false;
    }
    return true;
}

// 0x..RRGGBB pixels (rows of `stride` pixels) to RGB bytes, then a PNG; null buffer: "alloc failed".
bool write_argb_png(int id, const char *name, const uint32_t *pixels, int w, int h, int stride, char *path,
                    size_t path_size) {
    // The size_t cast comes first so that the whole product is computed in size_t, not int.
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[(size_t)w * h * 3]);
    if (!rgb) {
        debug_reply_error(id, "alloc failed");
        return false;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The source steps by stride and the output by w, so padded rows come out packed. A
            // pixel 0x00112233 becomes the bytes 11 22 33; the top byte is dropped.
            const uint32_t p = pixels[(size_t)y * stride + x];
            uint8_t *to = &rgb[((size_t)y * w + x) * 3];
            to[0] = (uint8_t)(p >> 16);
            to[1] = (uint8_t)(p >> 8);
            to[2] = (uint8_t)p;
        }
    return write_png(id, name, rgb.get(), w, h, path, path_size);
}

// Success reply for a PNG already written. A scale of 0 leaves the "scale" field out.
void reply_image(int id, const char *path, int w, int h, int scale) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"path\":", id);
    debug_json_str(reply, path);
    debug_json_fmt(reply, ",\"width\":%d,\"height\":%d", w, h);
    if (scale > 0) debug_json_fmt(reply, ",\"scale\":%d", scale);
    debug_json_raw(reply, "}", 1);
}

bool display_off(const GpuDisplayInfo &d) { return d.disabled || d.width == 0 || d.height == 0; }

// Never below 1, so multiplying by it cannot turn a real size into an empty one.
int backend_scale(void) { return std::max(1, (int)gr_scale()); }

}  // namespace

// Builds the native-size image pixel by pixel through gpu_display_pixel_rgb, which, unlike the
// hires path, also covers 24-bit displays.
void handle_screenshot_file(int id, const char *line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (display_off(d)) return debug_reply_error(id, "display disabled");
    // The renderers are synced before any pixel is read; a 24-bit display skips this step.
    if (!d.depth24) {
        gl_renderer_sync_cpu();
        vk_renderer_sync_cpu();
    }
    // Bounds the RGB buffer to 640 x 512 x 3 = 983040 bytes, whatever size the display reports.
    const int w = (int)std::min<uint32_t>(d.width, 640), h = (int)std::min<uint32_t>(d.height, 512);
    char name[512], path[4352];
    dump_name(line, "psx_screenshot.png", name, sizeof name);
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[(size_t)w * h * 3]);
    if (!rgb) return debug_reply_error(id, "alloc failed");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t *to = &rgb[((size_t)y * w + x) * 3];
            gpu_display_pixel_rgb(&d, (uint32_t)x, (uint32_t)y, &to[0], &to[1], &to[2]);
        }
    // write_png has already sent the error when it returns false, so replying only on success
    // keeps it to one reply per request.
    if (write_png(id, name, rgb.get(), w, h, path, sizeof path)) reply_image(id, path, w, h, 0);
}

// Tries up to three sources in turn: the GL readback, the general scaled render, then the
// native-size render. The scale actually used is reported, so a client can tell when it fell back.
void handle_screenshot_hires(int id, const char *line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (display_off(d)) return debug_reply_error(id, "display disabled");
    if (d.depth24) return debug_reply_error(id, "24bpp scanout (unsupported)");
    int s = backend_scale();
    int w = (int)std::min<uint32_t>(d.width, 640), h = (int)std::min<uint32_t>(d.height, 512);
    // Scale 1 also skips both scaled attempts below. The product starts from size_t to avoid int
    // overflow.
    if ((size_t)s * w * s * h > k_pixel_cap) s = 1;
    Pixels buffer((size_t)s * w * s * h);
    if (!buffer.data) return debug_reply_error(id, "alloc failed");
    const int32_t want = s * w * s * h;
    bool got = false;
    if (s >= 2 && gr_backend() == 1) {
        int32_t out_w = 0, out_h = 0;
        const int32_t n = gl_renderer_read_display_hires((int32_t)d.display_x, (int32_t)d.display_y, w, h,
                                                         buffer.data.get(), want, &out_w, &out_h);
        // The size must match exactly, because the PNG step takes s * w as both width and row
        // stride.
        got = n > 0 && out_w == s * w && out_h == s * h;
    }
    // Reached when the GL readback did not run or did not deliver. The pitch is in bytes, hence
    // the 4, and a count below want is treated as a failure.
    if (!got && s >= 2)
        got = gr_render_display_hires(buffer.data.get(), s * w * 4, (int32_t)d.display_x, (int32_t)d.display_y, w, h) >= want;
    if (!got) {
        // The buffer was sized for the larger scale, so the native image fits. Resetting s makes
        // the stride, the dimensions and the reported scale follow.
        s = 1;
        if (gr_render_display(buffer.data.get(), w * 4, (int32_t)d.display_x, (int32_t)d.display_y, w, h) < w * h)
            return debug_reply_error(id, "no display surface");
    }
    char name[512], path[4352];
    dump_name(line, "psx_screenshot_hires.png", name, sizeof name);
    if (write_argb_png(id, name, buffer.data.get(), s * w, s * h, s * w, path, sizeof path))
        reply_image(id, path, s * w, s * h, s);
}

// Dumps the entire wide surface, then writes only the rows on display, at the surface's full
// width. The display width is not checked, since the width comes from the backend.
void handle_screenshot_wide_hires(int id, const char *line) {
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.disabled || d.height == 0) return debug_reply_error(id, "display disabled");
    const int s = backend_scale();
    const int base_x = json_get_int(line, "base_x", (int)d.display_x);
    // The surface's size is the backend's: room for the displayed rows at the presented width, within the
    // allocation cap.
    const uint64_t n = (uint64_t)s * s * (d.display_y + d.height) * (uint64_t)std::max(0, (int)ws_nw_present_width());
    // An estimate of zero or one above the cap gives no usable size, so the full cap is allocated
    // instead.
    const size_t capacity = n > 0 && n <= k_pixel_cap ? (size_t)n : k_pixel_cap;
    Pixels buffer(capacity);
    if (!buffer.data) return debug_reply_error(id, "alloc failed");
    int32_t sw = 0, sh = 0;
    // The backend reports the size, so it is checked against the capacity before any row is
    // addressed with it.
    if (gr_wide_dump_full(buffer.data.get(), (int32_t)capacity, &sw, &sh, base_x) <= 0 || sw <= 0 || sh <= 0 ||
        (size_t)sw * sh > capacity)
        return debug_reply_error(id, "no wide surface (native-wide not engaged?)");
    const int y0 = (int)std::max<int64_t>(0, (int64_t)s * d.display_y);
    // Cuts the band at the surface's end: with scale 2, display_y 240, height 240 and sh 900, y0
    // is 480 and rows is 420, not 480. A display starting below the surface gives zero or less and
    // is refused.
    const int rows = std::min<int>(s * (int)d.height, sh - y0);
    if (rows <= 0) return debug_reply_error(id, "display band outside the surface");
    char name[512], path[4352];
    dump_name(line, "psx_screenshot_wide_hires.png", name, sizeof name);
    if (write_argb_png(id, name, buffer.data.get() + (size_t)y0 * sw, sw, rows, sw, path, sizeof path))
        reply_image(id, path, sw, rows, s);
}

// Renders just the displayed area, widened by the extra columns, instead of cropping a full dump.
// The reply has no "scale", though width and height are scaled.
void handle_wide_shot(int id, const char *line) {
    gl_renderer_sync_cpu();
    if (!gr_wide_supported()) return debug_reply_error(id, "active backend has no wide compositor");
    const int extra = ws_nw_extra();
    if (extra <= 0) return debug_reply_error(id, "native-wide not engaged (extra=0; need a wide game frame)");
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (display_off(d)) return debug_reply_error(id, "display disabled");
    const int s = backend_scale();
    // A 320-wide display with 100 extra columns at scale 2 gives 840 pixels.
    int width = ((int)d.width + extra) * s, base_x = (int)d.display_x;
    // A positive netplay viewport width replaces both the width and the left edge; the two must
    // change together to describe the same view.
    if (const int local = gpu_ws_netplay_local_viewport_width(); local > 0) {
        width = local * s;
        base_x = gpu_ws_netplay_local_viewport_base_x();
    }
    const int height = (int)d.height * s;
    // Checked before allocating; an oversized image gets the same reply as a failed allocation.
    if ((size_t)width * height > k_pixel_cap) return debug_reply_error(id, "alloc failed");
    Pixels buffer((size_t)width * height);
    if (!buffer.data) return debug_reply_error(id, "alloc failed");
    if (gr_render_wide_display(buffer.data.get(), width * 4, base_x, (int32_t)d.display_y, (int32_t)d.height) <= 0)
        return debug_reply_error(id, "no wide surface for displayed buffer");
    char name[512], path[4352];
    dump_name(line, "psx_wide.png", name, sizeof name);
    if (write_argb_png(id, name, buffer.data.get(), width, height, width, path, sizeof path))
        reply_image(id, path, width, height, 0);
}

// Writes the whole wide surface uncropped. "base_x" defaults to 0 here, while the wide hires shot
// defaults to the display's own x.
void handle_wide_full(int id, const char *line) {
    gl_renderer_sync_cpu();
    // Counted in pixels, so the buffer takes 16777216 bytes. A larger surface is refused, not cut.
    constexpr int32_t k_capacity = 4194304;
    Pixels buffer(k_capacity);
    if (!buffer.data) return debug_reply_error(id, "alloc failed");
    int32_t w = 0, h = 0;
    if (gr_wide_dump_full(buffer.data.get(), k_capacity, &w, &h, json_get_int(line, "base_x", 0)) <= 0 || w <= 0 ||
        h <= 0 || (int64_t)w * h > k_capacity)
        return debug_reply_error(id, "no wide surface (SW backend? native-wide engaged?)");
    char name[512], path[4352];
    dump_name(line, "psx_wide_full.png", name, sizeof name);
    if (write_argb_png(id, name, buffer.data.get(), w, h, w, path, sizeof path)) reply_image(id, path, w, h, 0);
}

// Picks the wide shot when the backend supports it and extra columns are active, otherwise the
// native one. The chosen handler sends the reply and uses its own default file name; a failed wide
// shot does not fall back to the native one.
void handle_screenshot(int id, const char *line) {
    if (gr_wide_supported() && ws_nw_extra() > 0) return handle_wide_shot(id, line);
    handle_screenshot_file(id, line);
}

// 512 x 240 of VRAM from row y, rows wrapping at 512, through the display's colour conversion.
void handle_dump_buffer(int id, const char *line) {
    // Both syncs must come before the pixel loop, which reads through gpu_display_pixel_rgb.
    gl_renderer_sync_cpu();
    vk_renderer_sync_cpu();
    const int y = json_get_int(line, "y", 0);
    constexpr int w = 512, h = 240;
    std::unique_ptr<uint8_t[]> rgb(new (std::nothrow) uint8_t[w * h * 3]);
    if (!rgb) return debug_reply_error(id, "alloc failed");
    for (int r = 0; r < h; ++r) {
        // Each row is described as a display one line high, so the pixel call always gets y = 0.
        // Fields not set here stay zero, which gives display_x 0 and no 24-bit mode.
        GpuDisplayInfo row{};
        // The mask wraps rows and relies on the height being a power of two: y 400 with r 200
        // gives 600 & 511 = 88, and y -1 starts at row 511.
        row.display_y = (uint32_t)(y + r) & (k_vram_height - 1);
        row.width = w;
        row.height = row.frame_height = 1;
        for (int x = 0; x < w; ++x) {
            uint8_t *to = &rgb[((size_t)r * w + x) * 3];
            gpu_display_pixel_rgb(&row, (uint32_t)x, 0, &to[0], &to[1], &to[2]);
        }
    }
    char name[512], path[4352];
    dump_name(line, "psx_buffer.png", name, sizeof name);
    if (!write_png(id, name, rgb.get(), w, h, path, sizeof path)) return;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"path\":", id);
    debug_json_str(reply, path);
    // Echoes the requested y as given, not the wrapped row.
    debug_json_fmt(reply, ",\"y\":%d}", y);
}

// The host writes the next presented image over a file created here first: a fresh name in the dump folder.
void handle_present_shot(int id, const char *line) {
    char name[512], path[4352], error[256];
    dump_name(line, "psx_present_shot.png", name, sizeof name);
    if (!name[0]) return debug_reply_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    FILE *file = debug_dump_create(name, path, sizeof path, error, sizeof error);
    if (!file) return reply_refused(id, "cannot open file", error);
    // Closed at once, since the request below passes on the path and not the open file.
    fclose(file);
    // Read before the request is made, so the reply carries the counter's value from before this
    // shot. A client can compare it with later handle_present_shot_seq replies.
    const uint32_t seq = present_shot_seq();
    if (!present_shot_request(path)) {
        // A refused request would otherwise leave the empty file behind.
        remove(path);
        return debug_reply_error(id, "present_shot unavailable (headless, or the Vulkan backend which has no present readback)");
    }
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"path\":", id);
    debug_json_str(reply, path);
    debug_json_fmt(reply, ",\"staged\":true,\"seq\":%u}", seq);
}

// Reports the same counter that handle_present_shot returned, along with present_shot_ok as
// "wrote", so a client can follow a staged shot.
void handle_present_shot_seq(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"seq\":%u,\"wrote\":%d}", id, present_shot_seq(), present_shot_ok());
}

// --- Display ring: its pixel store exists only once the per-frame record keeps it, never in this build -------

void handle_display_ring_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}", id);
}

// Checks the arguments first, so a malformed request gets its specific error; a well-formed one is
// still refused.
void handle_display_ring_get(int id, const char *line) {
    char name[512];
    if (json_get_int(line, "frame", -1) < 0) return debug_reply_error(id, "missing frame");
    if (!json_get_str(line, "path", name, sizeof name)) return debug_reply_error(id, "missing path");
    debug_reply_error(id, "display ring not started");
}

// --- Presented-image thumbnails -------------------------------------------------------------------------------

void handle_present_image_ring_stats(int id, const char *) {
    // Starting at zero gives the reply defined values even if a span call writes nothing.
    uint32_t oldest = 0, newest = 0, count = 0, oldest_seq = 0, newest_seq = 0;
    present_image_ring_span(&oldest, &newest, &count);
    present_image_ring_sequence_span(&oldest_seq, &newest_seq);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"oldest\":%u,\"newest\":%u,\"count\":%u,\"oldest_sequence\":%u,"
                          "\"newest_sequence\":%u,\"frozen\":%d,\"capacity\":%u,\"height\":%u}",
                          id, oldest, newest, count, oldest_seq, newest_seq, present_image_ring_frozen() ? 1 : 0,
                          k_present_image_ring_capacity, k_present_image_ring_height);
}

// Looks up a thumbnail by "frame" or "sequence" and writes it as a PNG; sequence wins when both
// are given. "path" is required, with no default name.
void handle_present_image_ring_get(int id, const char *line) {
    const int frame = json_get_int(line, "frame", -1), sequence = json_get_int(line, "sequence", -1);
    char name[512];
    if ((frame < 0 && sequence < 0) || !json_get_str(line, "path", name, sizeof name))
        return debug_reply_error(id, "need frame or sequence and path");
    uint8_t *rgb = nullptr;
    int w = 0, h = 0;
    // Holds the frame number for the reply. A sequence lookup gets its address to fill in the
    // image's frame; a frame lookup keeps the requested number.
    uint32_t tag = (uint32_t)frame;
    const int found = sequence >= 0 ? present_image_ring_get_sequence_rgb((uint32_t)sequence, &rgb, &w, &h, &tag)
                                    : present_image_ring_get_rgb((uint32_t)frame, &rgb, &w, &h);
    if (!found) return debug_reply_error(id, "image not in presented-image ring");
    // Takes ownership once the lookup has succeeded. The pixels are released with free, not
    // delete, on every return below.
    std::unique_ptr<uint8_t, decltype(&free)> owned(rgb, free);
    char path[4352], error[256];
    FILE *file = debug_dump_create(name, path, sizeof path, error, sizeof error);
    if (!file) return reply_refused(id, "png write failed", error);
    const bool ok = png_write_channels(file, rgb, w, h, 3) == 1;
    // Closes the file even after a failed encode, and treats a failed close as a failed write.
    if (fclose(file) != 0 || !ok) return debug_reply_error(id, "png write failed");
    // "sequence" is -1 when the image was looked up by frame.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"sequence\":%d,\"width\":%d,\"height\":%d}", id, tag,
                          sequence >= 0 ? sequence : -1, w, h);
}
