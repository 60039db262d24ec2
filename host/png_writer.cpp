// host/png_writer.cpp — PNG images of stored deflate blocks: no compression, constant time per byte.
#include "host/png_writer.h"

#include <zlib.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// Builds a complete PNG in memory and then writes it as a signature and three chunks. The pixel
// rows, each behind a filter byte, are cut into stored deflate blocks inside a zlib stream, which
// ends in a checksum of the unsplit rows. The numbers of the PNG format and that checksum go out
// high byte first through one helper, while the deflate block lengths are low byte first.
void put_be32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// The CRC covers type and data but not the length. Data may be null when length is 0; zlib's crc32
// restarts on a null buffer, so the second call has to be skipped or the type's CRC would be lost.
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
        // 5552 bytes is the longest run for which b cannot overflow 32 bits before the modulo.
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

int png_write_channels(FILE *file, const uint8_t *pixels, int width, int height, int channels)
{
    if (!file || !pixels || width <= 0 || height <= 0 || (channels != 3 && channels != 4))
        return 0;
    const size_t row = size_t(width) * size_t(channels);
    const size_t filtered = (row + 1) * size_t(height);
    // Rounded up. For 640x480 RGB a row is 1920 bytes, filtered is 1921 * 480 = 922080, which
    // takes 15 blocks, and the stream is 2 + 922080 + 75 + 4 = 922161 bytes.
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
        // A stored block carries at most 65535 bytes because its length field has 16 bits; the
        // length is followed by its complement.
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
    // Reports errors the stream has seen so far. The file is neither flushed nor closed here, so a
    // late write error shows up at the caller.
    return std::ferror(file) ? 0 : 1;
}
