// CRC-32 with eight-byte slicing tables, and a portable SHA-256.
#include "disc/digest.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Computes CRC-32 from lookup tables, and SHA-256 through a block-wise software path or OpenSSL's
// EVP interface. The CRC tables are shared by the whole process and built on first use;
// crc32_update carries a raw register, so its callers seed it with all ones and complement the
// result. A psx_sha256_ctx goes through init, then updates of any size, then final.
// psx_sha256_file tries EVP first and, if that fails without a stream error, rewinds and hashes
// the file again through such a context.
uint32_t s_table[256];
// Row r holds the effect of a byte that is followed by r more bytes; row 0 equals s_table.
uint32_t s_table8[8][256];
std::once_flag s_tables_once;
std::atomic<bool> s_force_fallback{false};

void build_tables()
{
    for (uint32_t k = 0; k < 256; ++k) {
        uint32_t v = k;
        // Bits leave at the low end, as the reflected polynomial requires. For k = 0x80, seven
        // shifts reach 1 and the eighth yields 0xEDB88320.
        for (int bit = 0; bit < 8; ++bit)
            v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
        s_table[k] = v;
        s_table8[0][k] = v;
    }
    // Each row pushes one more zero byte through the row before it, so the rows must be filled in
    // ascending order.
    for (int row = 1; row < 8; ++row)
        for (uint32_t k = 0; k < 256; ++k) {
            const uint32_t prev = s_table8[row - 1][k];
            s_table8[row][k] = (prev >> 8) ^ s_table[prev & 0xFF];
        }
}

inline uint32_t load_le32(const uint8_t *p)
{
    uint32_t v;
    // memcpy permits any alignment; the first byte lands in the low eight bits, where crc32_update
    // expects it.
    std::memcpy(&v, p, 4);
    return v; // the host is little-endian
}

// n must be from 1 to 31, since a shift by 32 is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

constexpr uint32_t k_sha_init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

constexpr uint32_t k_sha_round[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void sha256_compress(uint32_t state[8], const uint8_t *block)
{
    uint32_t w[64];
    // Words are big-endian in the message; building them from bytes works for any alignment and
    // host order.
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[4 * i]) << 24 | uint32_t(block[4 * i + 1]) << 16 | uint32_t(block[4 * i + 2]) << 8 |
               uint32_t(block[4 * i + 3]);
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k_sha_round[i] + w[i];
        const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The variables shift from h upwards, so each is copied before it is overwritten; all sums
        // wrap modulo 2^32 by design.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding to the incoming state chains the blocks, so they must be compressed in message order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

struct EvpContextDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

// Read size for files, 1 MiB, which bounds memory use whatever the file size.
constexpr size_t k_file_piece = 1u << 20;

} // namespace

uint32_t crc32_update(uint32_t crc, const void *data, size_t length)
{
    // Concurrent first callers wait here until the tables are complete.
    std::call_once(s_tables_once, build_tables);
    const uint8_t *p = static_cast<const uint8_t *>(data);
    while (length >= 8) {
        // The register overlaps only the first four bytes. The first byte has seven after it and
        // uses row 7; the last uses row 0.
        const uint32_t lo = load_le32(p) ^ crc;
        const uint32_t hi = load_le32(p + 4);
        crc = s_table8[7][lo & 0xFF] ^ s_table8[6][(lo >> 8) & 0xFF] ^ s_table8[5][(lo >> 16) & 0xFF] ^
              s_table8[4][lo >> 24] ^ s_table8[3][hi & 0xFF] ^ s_table8[2][(hi >> 8) & 0xFF] ^
              s_table8[1][(hi >> 16) & 0xFF] ^ s_table8[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    // Handles the remaining 0 to 7 bytes; with length 0 the register returns unchanged, so data
    // may be split into pieces anywhere.
    while (length--)
        crc = (crc >> 8) ^ s_table[(crc ^ *p++) & 0xFF];
    return crc;
}

// Empty input gives ~0xFFFFFFFF = 0.
uint32_t crc32_compute(const void *data, size_t length) { return ~crc32_update(0xFFFFFFFFu, data, length); }

void psx_sha256_init(psx_sha256_ctx *ctx)
{
    std::memcpy(ctx->state, k_sha_init, sizeof ctx->state);
    ctx->total = 0;
    ctx->buffered = 0;
}

void psx_sha256_update(psx_sha256_ctx *ctx, const void *data, size_t length)
{
    const uint8_t *p = static_cast<const uint8_t *>(data);
    ctx->total += length;
    // Between calls buffered stays below 64. With 60 bytes held and 10 arriving, 4 complete the
    // block and the other 6 become the new buffer content.
    if (ctx->buffered) {
        const size_t take = std::min<size_t>(length, 64 - ctx->buffered);
        std::memcpy(ctx->buffer + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        length -= take;
        if (ctx->buffered < 64)
            return;
        sha256_compress(ctx->state, ctx->buffer);
        ctx->buffered = 0;
    }
    // Whole blocks are hashed straight from the caller's memory, without a copy.
    for (; length >= 64; p += 64, length -= 64)
        sha256_compress(ctx->state, p);
    if (length) {
        std::memcpy(ctx->buffer, p, length);
        ctx->buffered = length;
    }
}

void psx_sha256_final(psx_sha256_ctx *ctx, uint8_t out[32])
{
    // Zero-filled, so the padding between the 0x80 marker and the length is already in place.
    uint8_t scratch[128] = {};
    const size_t used = size_t(ctx->buffered);
    std::memcpy(scratch, ctx->buffer, used);
    scratch[used] = 0x80;
    // The marker and the 8-byte length need 9 bytes: 55 + 9 = 64 still fits one block, 56 needs
    // two.
    const size_t blocks = used <= 55 ? 1 : 2;
    const uint64_t bits = ctx->total * 8;
    // Stores the bit count big-endian in the last eight bytes; for a 3-byte message the final byte
    // is 24.
    for (int i = 0; i < 8; ++i)
        scratch[blocks * 64 - 1 - i] = uint8_t(bits >> (8 * i));
    // This changes ctx->state, so the context needs a new init before it hashes another message.
    for (size_t b = 0; b < blocks; ++b)
        sha256_compress(ctx->state, scratch + 64 * b);
    for (int i = 0; i < 8; ++i) {
        out[4 * i] = uint8_t(ctx->state[i] >> 24);
        out[4 * i + 1] = uint8_t(ctx->state[i] >> 16);
        out[4 * i + 2] = uint8_t(ctx->state[i] >> 8);
        out[4 * i + 3] = uint8_t(ctx->state[i]);
    }
}

void psx_sha256_compute(const void *data, size_t length, uint8_t out[32])
{
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length);
    psx_sha256_final(&ctx, out);
}

void psx_sha256_file_force_fallback(bool force) { s_force_fallback.store(force); }

PsxFileHashResult psx_sha256_file(const char *path, uint8_t out[32])
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return PSX_FILE_HASH_OPEN_FAILED;
    std::vector<char> piece(k_file_piece);

    // When the fallback is forced the pointer is null, evp_ok starts false and the loop is
    // skipped.
    std::unique_ptr<EVP_MD_CTX, EvpContextDeleter> evp(s_force_fallback.load() ? nullptr : EVP_MD_CTX_new());
    bool evp_ok = evp && EVP_DigestInit_ex(evp.get(), EVP_sha256(), nullptr) == 1;
    while (evp_ok) {
        in.read(piece.data(), std::streamsize(piece.size()));
        const std::streamsize got = in.gcount();
        // The last short read sets eofbit and failbit together, so its bytes are hashed first and
        // eof is tested before the general failure.
        if (got > 0 && EVP_DigestUpdate(evp.get(), piece.data(), size_t(got)) != 1)
            evp_ok = false;
        else if (in.eof())
            break;
        else if (!in)
            evp_ok = false;
    }
    if (evp_ok && in.eof() && !in.bad()) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int digest_length = 0;
        if (EVP_DigestFinal_ex(evp.get(), digest, &digest_length) == 1 && digest_length == 32) {
            std::memcpy(out, digest, 32);
            return PSX_FILE_HASH_OK;
        }
    }

    // A stream error ends the attempt; otherwise EVP was unavailable or failed, and the software
    // path can still succeed.
    if (in.bad())
        return PSX_FILE_HASH_READ_FAILED;
    // EVP may have consumed part of the file, so the flags are cleared and reading restarts at
    // byte 0.
    in.clear();
    if (!in.seekg(0, std::ios::beg))
        return PSX_FILE_HASH_READ_FAILED;
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    for (;;) {
        in.read(piece.data(), std::streamsize(piece.size()));
        const std::streamsize got = in.gcount();
        if (got > 0)
            psx_sha256_update(&ctx, piece.data(), size_t(got));
        if (!in)
            break;
    }
    // Only a clean end of file counts as success; out is not written on failure.
    if (in.bad() || !in.eof())
        return PSX_FILE_HASH_READ_FAILED;
    psx_sha256_final(&ctx, out);
    return PSX_FILE_HASH_OK;
}
