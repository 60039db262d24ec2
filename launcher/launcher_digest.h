// launcher/launcher_digest.h — the launcher's digests over a whole buffer: CRC-32 (the one of zlib and PNG),
// SHA-256 and SHA-1, and SHA-1 as hexadecimal text. Thin names over the runtime's digest module and
// OpenSSL's SHA-1, for the cartridge checks and the patch code.
#pragma once
#include <cstdint>

uint32_t mirselui_crc32_compute(const void *data, uint64_t size);
void mirselui_sha256_compute(const void *data, uint64_t size, uint8_t out[32]);
void mirselui_sha1_compute(const void *data, uint64_t size, uint8_t out[20]);
// 40 lower-case hexadecimal digits and a NUL (41 bytes).
void mirselui_sha1_hex(const uint8_t digest[20], char text[41]);
