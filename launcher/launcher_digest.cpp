// launcher/launcher_digest.cpp — CRC-32 and SHA-256 from disc/digest, SHA-1 from OpenSSL.
#include "launcher/launcher_digest.h"

#include "disc/digest.h"

#include <openssl/sha.h>

// Forwards whole buffers to the runtime's and OpenSSL's digest functions; with size 0 the data
// pointer is not used, so it may be null.
uint32_t mirselui_crc32_compute(const void *data, uint64_t size)
{
    return size ? crc32_compute(data, size_t(size)) : 0;
}

void mirselui_sha256_compute(const void *data, uint64_t size, uint8_t out[32])
{
    psx_sha256_compute(size ? data : "", size_t(size), out);
}

void mirselui_sha1_compute(const void *data, uint64_t size, uint8_t out[20])
{
    SHA1(static_cast<const unsigned char *>(size ? data : ""), size_t(size), out);
}

void mirselui_sha1_hex(const uint8_t digest[20], char text[41])
{
    static const char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 20; ++i) {
        // High nibble first, so byte 0x3f becomes "3" and then "f".
        text[2 * i] = kHex[digest[i] >> 4];
        text[2 * i + 1] = kHex[digest[i] & 15];
    }
    text[40] = 0;
}
