// texpacks/texture_image_decode.cpp — header checks shared by probe and decode, then stb_image (PNG, JPEG)
// or libwebp (WebP) into one tight RGBA buffer.
#include "texpacks/texture_image_decode.h"

#include "texpacks/texpack_error.h"

#include <cstring>
#include <new>

#include <stb_image.h>
#include <webp/decode.h>

namespace {

// Turns encoded image bytes into checked RGBA pixels. Both public functions go through inspect,
// which picks the format from the leading bytes and bounds the size before a pixel buffer is
// allocated. The probe stops there, while the decode goes on to libwebp or stb_image and fills the
// caller's struct as its last step. Nothing is kept between calls.
uint32_t read_be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// stb_image refuses a zero-sized PNG as malformed; its IHDR still says which side is zero, and that is a
// size fault, not a header fault.
bool png_header_has_zero_side(const uint8_t *data, size_t size)
{
    // The size test must come first: 24 bytes cover the signature, the chunk's length and type,
    // and the two sides at offsets 16 and 20.
    return size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0 &&
           (read_be32(data + 16) == 0 || read_be32(data + 20) == 0);
}

// The common checks: the format and the header's size, each with its fixed message. 0 on failure.
int inspect(const uint8_t *data, size_t size, size_t budget, TextureImageProbe *out, char *error,
            size_t error_size)
{
    static const uint8_t k_png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!data || size == 0) {
        texpack_write_error(error, error_size, "texture image is empty");
        return 0;
    }
    // This bound also keeps the int(size) casts below in range, since stb_image takes its length
    // as an int.
    if (size > k_texture_image_max_encoded) {
        texpack_write_error(error, error_size, "texture image exceeds 64 MiB encoded limit");
        return 0;
    }
    // A PNG with a zero side leaves both at 0, so it falls through to the dimension check and gets
    // that message.
    int64_t width = 0, height = 0;
    uint32_t format;
    if (size >= 8 && std::memcmp(data, k_png_signature, 8) == 0) {
        format = TEXTURE_IMAGE_PNG;
        int w = 0, h = 0, n = 0;
        if (stbi_info_from_memory(data, int(size), &w, &h, &n)) {
            width = w, height = h;
        } else if (!png_header_has_zero_side(data, size)) {
            texpack_write_error(error, error_size, "malformed PNG texture image header");
            return 0;
        }
    } else if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
        format = TEXTURE_IMAGE_JPEG;
        int w = 0, h = 0, n = 0;
        if (!stbi_info_from_memory(data, int(size), &w, &h, &n)) {
            texpack_write_error(error, error_size, "malformed JPEG texture image header");
            return 0;
        }
        width = w, height = h;
    } else if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0) {
        format = TEXTURE_IMAGE_WEBP;
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(data, size, &features) != VP8_STATUS_OK) {
            texpack_write_error(error, error_size, "malformed WebP texture image header");
            return 0;
        }
        if (features.has_animation) {
            texpack_write_error(error, error_size, "animated WebP texture images are unsupported");
            return 0;
        }
        width = features.width, height = features.height;
    } else {
        texpack_write_error(error, error_size, "texture image must be PNG, JPEG, or WebP");
        return 0;
    }
    if (width < 1 || height < 1 || width > k_texture_image_max_side || height > k_texture_image_max_side) {
        texpack_write_error(error, error_size, "texture image dimensions exceed 8192 pixels per side");
        return 0;
    }
    // The side limit alone does not bound the buffer: 8192 x 8192 x 4 is 256 MiB. An image of 4096
    // x 4096 takes exactly 64 MiB and passes when the budget is at least that.
    size_t cap = budget < k_texture_image_max_decoded ? budget : k_texture_image_max_decoded;
    if (uint64_t(width) * uint64_t(height) * 4 > cap) {
        texpack_write_error(error, error_size, "texture image exceeds decoded RGBA budget (maximum 64 MiB)");
        return 0;
    }
    *out = {int32_t(width), int32_t(height), format};
    return 1;
}

}  // namespace

int texture_image_probe(const uint8_t *data, size_t size, size_t budget, TextureImageProbe *out, char *error,
                        size_t error_size)
{
    texpack_write_error(error, error_size, "");
    TextureImageProbe probe{};
    if (out)
        *out = probe;
    // inspect fills the probe only on success, so after a failure the caller keeps the zeroes
    // stored above.
    if (!inspect(data, size, budget, &probe, error, error_size))
        return 0;
    if (out)
        *out = probe;
    return 1;
}

bool texture_image_decode(const uint8_t *data, size_t size, size_t budget, DecodedTextureImage *out, char *error,
                          size_t error_size)
{
    texpack_write_error(error, error_size, "");
    if (!out)
        return false;
    *out = DecodedTextureImage{};  // frees earlier pixels, also when this decode fails
    TextureImageProbe probe{};
    if (!inspect(data, size, budget, &probe, error, error_size))
        return false;
    const size_t width = size_t(probe.width), height = size_t(probe.height), bytes = width * height * 4;
    std::vector<uint8_t> rgba;
    // Turns a failed allocation into an ordinary error text, so that running out of memory here
    // does not throw past the caller.
    auto allocate = [&] {
        try {
            rgba.resize(bytes);
            return true;
        } catch (const std::bad_alloc &) {
            texpack_write_error(error, error_size, "texture image allocation failed");
            return false;
        }
    };
    if (probe.format == TEXTURE_IMAGE_WEBP) {
        if (!allocate())
            return false;
        // The last argument is the row stride in bytes; at 8192 pixels it is 32768, well within an
        // int.
        if (!WebPDecodeRGBAInto(data, size, rgba.data(), bytes, int(width * 4))) {
            texpack_write_error(error, error_size, "malformed WebP texture image payload");
            return false;
        }
    } else {
        int w = 0, h = 0, n = 0;
        // The final 4 asks for four channels whatever the file holds; n merely receives the file's
        // own count.
        stbi_uc *pixels = stbi_load_from_memory(data, int(size), &w, &h, &n, 4);
        if (!pixels) {
            texpack_write_error(error, error_size, "malformed PNG/JPEG texture image payload");
            return false;
        }
        // The byte count comes from the probed sides, so copying out of an image with other sides
        // could read past its end.
        const bool same_size = size_t(w) == width && size_t(h) == height;
        if (!same_size)
            texpack_write_error(error, error_size, "texture dimensions changed during decode");
        const bool ok = same_size && allocate();
        if (ok)
            std::memcpy(rgba.data(), pixels, bytes);
        // stb_image's buffer has no owner object, so it is freed here on every path, including a
        // size mismatch and a failed allocation.
        stbi_image_free(pixels);
        if (!ok)
            return false;
    }
    out->width = uint32_t(width);
    out->height = uint32_t(height);
    out->rgba = std::move(rgba);
    return true;
}
