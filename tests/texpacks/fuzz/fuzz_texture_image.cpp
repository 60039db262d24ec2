// Fuzz target: replacement images (PNG, JPEG, WebP headers and payloads). The first byte picks the budget
// (its value times 64 KiB, 0 for the whole 64 MiB); probe and decode must agree on what they accept.
#include "texpacks/texture_image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t budget = data[0] ? size_t(data[0]) << 16 : k_texture_image_max_decoded;
    char error[128];
    TextureImageProbe probe;
    const int probed = texture_image_probe(data + 1, size - 1, budget, &probe, error, sizeof error);
    DecodedTextureImage image;
    if (texture_image_decode(data + 1, size - 1, budget, &image, error, sizeof error)) {
        if (!probed || uint32_t(probe.width) != image.width || uint32_t(probe.height) != image.height ||
            image.rgba.size() != size_t(image.width) * image.height * 4 || image.rgba.size() > budget)
            __builtin_trap();
    } else if (!image.rgba.empty()) {
        __builtin_trap();
    }
    return 0;
}
