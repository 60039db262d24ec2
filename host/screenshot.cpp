// Screenshot request slot and the stored-block PNG writer.
#include "host/screenshot.h"

#include "host/file_replace.h"
#include "host/host_globals.h"

#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex s_present_shot_mtx;
char s_present_shot_path[512];
bool s_present_shot_pending;
std::atomic<int32_t> s_present_shot_ok{0};
std::atomic<uint32_t> s_present_shot_seq{0};

void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

void write_chunk(FILE *f, const char type[4], const uint8_t *data, uint32_t length)
{
    uint8_t head[8];
    put_be32(head, length);
    std::memcpy(head + 4, type, 4);
    std::fwrite(head, 1, 8, f);
    if (length)
        std::fwrite(data, 1, length, f);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(type), 4);
    if (length)
        crc = crc32(crc, data, uInt(length));
    uint8_t tail[4];
    put_be32(tail, uint32_t(crc));
    std::fwrite(tail, 1, 4, f);
}

uint32_t adler32_of(const uint8_t *data, size_t n)
{
    uint32_t a = 1, b = 0;
    while (n > 0) {
        const size_t run = n < 5552 ? n : 5552;
        for (size_t i = 0; i < run; ++i) {
            a += data[i];
            b += a;
        }
        a %= 65521u;
        b %= 65521u;
        data += run;
        n -= run;
    }
    return (b << 16) | a;
}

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

int png_write_channels(FILE *file, const uint8_t *pixels, int width, int height, int channels)
{
    if (!file || !pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4))
        return 0;
    const size_t row = size_t(width) * size_t(channels);
    const size_t filtered = (row + 1) * size_t(height);
    const size_t blocks = (filtered + 65534) / 65535;
    const size_t stream_size = 2 + filtered + 5 * blocks + 4;
    if (stream_size > 0x7FFFFFFFu)  // one chunk holds at most 2^31 - 1 bytes
        return 0;
    // Everything is built before the first byte goes out: a failed allocation writes nothing.
    std::vector<uint8_t> stream;
    std::vector<uint8_t> image;
    try {
        image.resize(filtered);
        stream.resize(stream_size);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        uint8_t *dst = &image[size_t(y) * (row + 1)];
        dst[0] = 0;  // filter: None
        std::memcpy(dst + 1, pixels + size_t(y) * row, row);
    }
    uint8_t *out = stream.data();
    *out++ = 0x78;
    *out++ = 0x01;
    size_t done = 0;
    for (size_t b = 0; b < blocks; ++b) {
        const size_t len = (filtered - done) < 65535 ? (filtered - done) : 65535;
        const bool last = b + 1 == blocks;
        *out++ = last ? 1 : 0;
        *out++ = uint8_t(len);
        *out++ = uint8_t(len >> 8);
        *out++ = uint8_t(~len);
        *out++ = uint8_t((~len) >> 8);
        std::memcpy(out, &image[done], len);
        out += len;
        done += len;
    }
    put_be32(out, adler32_of(image.data(), filtered));

    static const uint8_t k_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::fwrite(k_signature, 1, 8, file);
    uint8_t ihdr[13];
    put_be32(ihdr, uint32_t(width));
    put_be32(ihdr + 4, uint32_t(height));
    ihdr[8] = 8;                      // bit depth
    ihdr[9] = channels == 4 ? 6 : 2;  // truecolour, with alpha for 4 channels
    ihdr[10] = 0;                     // compression
    ihdr[11] = 0;                     // filter
    ihdr[12] = 0;                     // interlace
    write_chunk(file, "IHDR", ihdr, 13);
    write_chunk(file, "IDAT", stream.data(), uint32_t(stream_size));
    write_chunk(file, "IEND", nullptr, 0);
    return std::ferror(file) ? 0 : 1;
}

int png_write_channels_file(const char *path, const uint8_t *pixels, int width, int height, int channels)
{
    file_replace_remove_stale(path);
    FileReplace replace;
    if (file_replace_begin(&replace, path, nullptr, 0) != 0)
        return 0;
    if (!png_write_channels(replace.file, pixels, width, height, channels)) {
        file_replace_abandon(&replace);
        return 0;
    }
    return file_replace_commit(&replace, false, nullptr, 0) == 0 ? 1 : 0;
}

int png_write_argb_file(const char *path, const uint32_t *pixels, int width, int height, int stride_pixels)
{
    if (!path || !pixels || width <= 0 || height <= 0)
        return 0;
    std::vector<uint8_t> rgb;
    try {
        rgb.resize(size_t(width) * size_t(height) * 3);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    for (int y = 0; y < height; ++y) {
        const uint32_t *src = pixels + size_t(y) * size_t(stride_pixels);
        uint8_t *dst = &rgb[size_t(y) * size_t(width) * 3];
        for (int x = 0; x < width; ++x) {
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
    if (!present_shot_take(path, sizeof path))
        return;
    present_shot_done(png_write_argb_file(path, pixels, width, height, stride_pixels));
}
