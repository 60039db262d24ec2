// texpacks/texpack_image.cpp — reading a replacement image file whole, for either pack layout's worker.
#include "texpacks/texpack_image.h"

#include <cstdio>

// Learns the size by seeking to the end, then rewinds and reads everything in one call. A failed
// seek, a size outside the limit or a short read all end in an empty vector, with the file closed.
std::vector<uint8_t> texpack_read_image_file(const std::string &path)
{
    constexpr long k_file_limit = 64l << 20;
    std::vector<uint8_t> bytes;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    if (size > 0 && size <= k_file_limit && std::fseek(file, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
            bytes.clear();
    }
    std::fclose(file);
    return bytes;
}
