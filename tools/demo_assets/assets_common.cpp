// tools/demo_assets/assets_common.cpp — packing helpers and file output.
#include "tools/demo_assets/assets.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace assets {

// Texels fill each VRAM pixel from the low bits up, so 4-bit indices 1, 2, 3, 4 along a row become
// 0x4321. The width has to be a multiple of the texels per pixel, because the division that sets
// the rectangle's width drops a remainder.
VramRect pack_image(const IndexedImage &image, int vram_x, int vram_y)
{
    VramRect r;
    const int per_pixel = image.bits == 4 ? 4 : 2; // texels in one 16-bit VRAM pixel
    r.x = vram_x;
    r.y = vram_y;
    r.w = image.width / per_pixel;
    r.h = image.height;
    r.pixels.assign(size_t(r.w) * r.h, 0);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const uint16_t v = image.index[size_t(y) * image.width + x];
            uint16_t &p = r.pixels[size_t(y) * r.w + x / per_pixel];
            if (image.bits == 4)
                p |= uint16_t((v & 15) << (4 * (x & 3)));
            else
                p |= uint16_t((v & 255) << (8 * (x & 1)));
        }
    return r;
}

// The table becomes a rectangle one row high, so 16 or 256 colours lie side by side from vram_x.
VramRect pack_clut(const IndexedImage &image, int vram_x, int vram_y)
{
    VramRect r;
    r.x = vram_x;
    r.y = vram_y;
    r.w = int(image.clut.size());
    r.h = 1;
    r.pixels = image.clut;
    return r;
}

void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    // The temporary file sits beside the target, so the rename stays within one directory.
    const std::filesystem::path temp = path.string() + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            throw std::runtime_error("cannot create " + temp.string());
        out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        // Closing flushes what is still buffered, so a late write error shows in the stream's
        // state before the old file is replaced.
        out.close();
        if (!out)
            throw std::runtime_error("cannot write " + temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
        throw std::runtime_error("cannot replace " + path.string() + ": " + ec.message());
}

std::string make_system_cnf(const std::string &exe_name)
{
    return "BOOT = cdrom:\\" + exe_name + ";1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n";
}

} // namespace assets
