// Screenshot request slot and PNG files written through a temporary file.
#include "host/screenshot.h"

#include "host/file_replace.h"
#include "host/host_globals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Guards the path and the pending flag as a pair; the result and the sequence are atomics read
// without it.
std::mutex s_present_shot_mtx;
char s_present_shot_path[512];
bool s_present_shot_pending;
std::atomic<int32_t> s_present_shot_ok{0};
// A requester can note this count, queue its request and wait for the count to change before it
// reads the result.
std::atomic<uint32_t> s_present_shot_seq{0};

}  // namespace

int present_shot_request(const char *path)
{
    if (!path || !*path || g_vk_active)
        return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    std::snprintf(s_present_shot_path, sizeof s_present_shot_path, "%s", path);
    s_present_shot_pending = true;
    return 1;
}

int present_shot_take(char *buffer, int size)
{
    if (!buffer || size < 1)
        return 0;
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    if (!s_present_shot_pending)
        return 0;
    std::snprintf(buffer, size_t(size), "%s", s_present_shot_path);
    // Cleared under the same lock as the copy, so one request is handed to one taker; the old path
    // text stays but no longer counts.
    s_present_shot_pending = false;
    return 1;
}

int present_shot_pending(void)
{
    std::lock_guard<std::mutex> lock(s_present_shot_mtx);
    return s_present_shot_pending ? 1 : 0;
}

void present_shot_done(int ok)
{
    // The result must be stored before the sequence moves, or a thread that sees the new count
    // could still read the previous outcome.
    s_present_shot_ok.store(ok ? 1 : 0);
    s_present_shot_seq.fetch_add(1);
}

uint32_t present_shot_seq(void)
{
    return s_present_shot_seq.load();
}

int present_shot_ok(void)
{
    return s_present_shot_ok.load();
}

int png_write_channels_file(const char *path, const uint8_t *pixels, int width, int height, int channels)
{
    file_replace_remove_stale(path);
    FileReplace replace;
    if (file_replace_begin(&replace, path, nullptr, 0) != 0)
        return 0;
    if (!png_write_channels(replace.file, pixels, width, height, channels)) {
        // A failed encode leaves here and never reaches the commit, so a partial image is not
        // renamed over the target.
        file_replace_abandon(&replace);
        return 0;
    }
    // The commit reports success as 0 while this function reports it as 1, hence the comparison.
    return file_replace_commit(&replace, false, nullptr, 0) == 0 ? 1 : 0;
}

int png_write_argb_file(const char *path, const uint32_t *pixels, int width, int height, int stride_pixels)
{
    if (!path || !pixels || width <= 0 || height <= 0)
        return 0;
    std::vector<uint8_t> rgb;
    try {
        // Widened to size_t before multiplying, so a large frame does not overflow int.
        rgb.resize(size_t(width) * size_t(height) * 3);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        // The stride counts pixels, not bytes, and may exceed the width when source rows carry
        // padding; the output rows are packed.
        const uint32_t *src = pixels + size_t(y) * size_t(stride_pixels);
        uint8_t *dst = &rgb[size_t(y) * size_t(width) * 3];
        for (int x = 0; x < width; ++x) {
            // Stores red, green, blue in that order: 0xFF336699 becomes the bytes 33, 66, 99 in
            // hexadecimal.
            dst[3 * x] = uint8_t(src[x] >> 16);
            dst[3 * x + 1] = uint8_t(src[x] >> 8);
            dst[3 * x + 2] = uint8_t(src[x]);
        }
    }
    return png_write_channels_file(path, rgb.data(), width, height, 3);
}

void present_shot_serve_argb(const uint32_t *pixels, int width, int height, int stride_pixels)
{
    char path[512];
    // Taking the request copies the path out and releases the lock before the slow encoding, so a
    // request made meanwhile waits for a later present.
    if (!present_shot_take(path, sizeof path))
        return;
    // Reports failures as well as successes, so a waiting requester sees the sequence advance
    // either way.
    present_shot_done(png_write_argb_file(path, pixels, width, height, stride_pixels));
}
