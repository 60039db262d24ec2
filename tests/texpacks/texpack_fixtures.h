// tests/texpacks/texpack_fixtures.h — what the texture-pack tests build their packs from: a scratch folder of
// the running test, and PNG files made with zlib.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>
#include <zlib.h>

namespace texpack_fixtures {

// A fresh folder named after the process and the running test; removed with the object.
struct ScratchFolder {
    std::filesystem::path path;
    ScratchFolder()
        : path(std::filesystem::temp_directory_path() /
               ("texpack_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

inline void append_be32(std::vector<uint8_t> &b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(uint8_t(v >> shift));
}

inline void append_chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data)
{
    append_be32(png, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    append_be32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit RGBA PNG of one colour (0xRRGGBBAA); zlib keeps even 4096 x 4096 quick to make. Without data it
// is a signature and an IHDR claiming the size.
inline std::vector<uint8_t> png_file(uint32_t w, uint32_t h, uint32_t rgba, bool with_data = true)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ihdr;
    append_be32(ihdr, w);
    append_be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    append_chunk(png, "IHDR", ihdr);
    if (!with_data)
        return png;
    std::vector<uint8_t> rows;
    rows.reserve(size_t(h) * (w * 4 + 1));
    for (uint32_t y = 0; y < h; y++) {
        rows.push_back(0);
        for (uint32_t x = 0; x < w; x++)
            rows.insert(rows.end(), {uint8_t(rgba >> 24), uint8_t(rgba >> 16), uint8_t(rgba >> 8), uint8_t(rgba)});
    }
    uLongf size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> idat(size);
    EXPECT_EQ(compress2(idat.data(), &size, rows.data(), uLong(rows.size()), 1), Z_OK);
    idat.resize(size);
    append_chunk(png, "IDAT", idat);
    append_chunk(png, "IEND", {});
    return png;
}

}  // namespace texpack_fixtures
