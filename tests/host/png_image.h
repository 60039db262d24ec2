// A PNG file read back for comparisons: one 0xRRGGBB word per pixel, `alpha` or'ed into each.
#pragma once
#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct PngImage {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
};

// An unreadable file gives an empty image.
inline PngImage load_png(const std::string &path, uint32_t alpha = 0)
{
    PngImage img;
    int channels = 0;
    unsigned char *p = stbi_load(path.c_str(), &img.w, &img.h, &channels, 3);
    if (!p)
        return img;
    img.px.resize(size_t(img.w) * size_t(img.h));
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = alpha | (uint32_t(p[3 * i]) << 16) | (uint32_t(p[3 * i + 1]) << 8) | p[3 * i + 2];
    stbi_image_free(p);
    return img;
}

inline size_t png_colours(const PngImage &img) { return std::set<uint32_t>(img.px.begin(), img.px.end()).size(); }
