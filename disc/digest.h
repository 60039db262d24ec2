// disc/digest.h — CRC-32 (ISO-HDLC, polynomial 0xEDB88320) and SHA-256 (FIPS 180-4).
#pragma once
#include <cstddef>
#include <cstdint>

// Continues a CRC-32 register over the bytes, without the initial or final complement.
uint32_t crc32_update(uint32_t crc, const void *data, size_t length);
// The standard CRC-32 of the bytes: ~crc32_update(0xFFFFFFFF, data, length).
uint32_t crc32_compute(const void *data, size_t length);

struct psx_sha256_ctx {
    uint32_t state[8];
    uint64_t total;
    uint8_t buffer[64];
    uint64_t buffered;
};

void psx_sha256_init(psx_sha256_ctx *ctx);
void psx_sha256_update(psx_sha256_ctx *ctx, const void *data, size_t length);
void psx_sha256_final(psx_sha256_ctx *ctx, uint8_t out[32]);
void psx_sha256_compute(const void *data, size_t length, uint8_t out[32]);

enum PsxFileHashResult {
    PSX_FILE_HASH_OK = 0,
    PSX_FILE_HASH_OPEN_FAILED = 1,
    PSX_FILE_HASH_READ_FAILED = 2,
};

// SHA-256 of a whole file, through OpenSSL's digest when it works, else the routines above.
PsxFileHashResult psx_sha256_file(const char *path, uint8_t out[32]);

// Test hook: forces psx_sha256_file onto its own fallback path.
void psx_sha256_file_force_fallback(bool force);
