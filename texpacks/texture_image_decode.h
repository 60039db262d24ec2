// texpacks/texture_image_decode.h — replacement images (PNG, JPEG, WebP) to 8-bit RGBA, with fixed limits
// on the encoded size, the side length and the decoded size. Keeps no state; safe on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint32_t { TEXTURE_IMAGE_PNG = 0, TEXTURE_IMAGE_JPEG = 1, TEXTURE_IMAGE_WEBP = 2 };

struct TextureImageProbe {
    int32_t  width, height;  // 1..8192
    uint32_t format;         // TEXTURE_IMAGE_*
};

struct DecodedTextureImage {
    uint32_t             width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom without gaps
};

constexpr size_t k_texture_image_max_encoded = 64u << 20;
constexpr size_t k_texture_image_max_decoded = 64u << 20;
constexpr int    k_texture_image_max_side    = 8192;

// Both clear `error` and `out` first; the decoded size is capped by min(budget, 64 MiB). Probe reads the
// header only and answers 1 or 0; decode answers a truth value and never returns a partial image.
int  texture_image_probe(const uint8_t *data, size_t size, size_t budget, TextureImageProbe *out, char *error,
                         size_t error_size);
bool texture_image_decode(const uint8_t *data, size_t size, size_t budget, DecodedTextureImage *out, char *error,
                          size_t error_size);
