#include "disc/digest.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t *d, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[d[i] >> 4];
        s += digits[d[i] & 15];
    }
    return s;
}

std::string sha_hex(const void *data, size_t n)
{
    uint8_t out[32];
    psx_sha256_compute(data, n, out);
    return hex(out, 32);
}

std::string run(const std::string &command)
{
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    while (fgets(buf, sizeof buf, p))
        out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

struct TempDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("digest_test_" + std::to_string(getpid()));
    TempDir() { std::filesystem::create_directories(path); }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        const auto p = path / name;
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        return p.string();
    }
};

} // namespace

TEST(Crc32, KnownValuesAndSplits)
{
    EXPECT_EQ(crc32_compute("", 0), 0u);
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    const auto data = random_bytes(1000, 7);
    const uint32_t whole = crc32_compute(data.data(), data.size());
    for (size_t split = 0; split <= data.size(); split += 37) {
        uint32_t v = crc32_update(0xFFFFFFFFu, data.data(), split);
        v = crc32_update(v, data.data() + split, data.size() - split);
        EXPECT_EQ(~v, whole) << split;
    }
    // Any alignment and length agrees with the byte-at-a-time definition.
    for (size_t offset = 0; offset < 8; ++offset)
        for (size_t len = 0; len < 40; ++len) {
            uint32_t ref = 0xFFFFFFFFu;
            for (size_t i = 0; i < len; ++i) {
                ref ^= data[offset + i];
                for (int b = 0; b < 8; ++b)
                    ref = (ref & 1) ? (ref >> 1) ^ 0xEDB88320u : ref >> 1;
            }
            EXPECT_EQ(crc32_compute(data.data() + offset, len), ~ref);
        }
}

TEST(Sha256, PaddingBoundariesAndPieces)
{
    EXPECT_EQ(sha_hex("", 0), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha_hex("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    EXPECT_EQ(sha_hex(two_blocks.data(), two_blocks.size()),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    const auto data = random_bytes(300, 9);
    for (size_t n : {55, 56, 63, 64, 65, 119, 120, 128, 300}) {
        const std::string whole = sha_hex(data.data(), n);
        for (size_t piece : {1, 3, 63, 64, 65}) {
            psx_sha256_ctx ctx;
            psx_sha256_init(&ctx);
            for (size_t at = 0; at < n; at += piece)
                psx_sha256_update(&ctx, data.data() + at, std::min(piece, n - at));
            psx_sha256_update(&ctx, data.data(), 0);
            uint8_t out[32];
            psx_sha256_final(&ctx, out);
            EXPECT_EQ(hex(out, 32), whole) << n << "/" << piece;
        }
    }
}

// Our digests against Python's zlib.crc32 and coreutils' sha256sum over the same files.
TEST(Digests, AgreeWithReferenceTools)
{
    TempDir dir;
    const size_t sizes[] = {0, 1, 7, 55, 56, 64, 1000003, 64u << 20};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        const auto data = random_bytes(size, uint32_t(size) + 1);
        const std::string path = dir.write("f" + std::to_string(size), data);

        uint32_t streamed = 0xFFFFFFFFu;
        for (size_t at = 0; at < size; at += 1u << 20)
            streamed = crc32_update(streamed, data.data() + at, std::min<size_t>(1u << 20, size - at));
        EXPECT_EQ(~streamed, crc32_compute(data.data(), size));
        const std::string python =
            run("python3 -c 'import sys,zlib; print(zlib.crc32(open(sys.argv[1],\"rb\").read()))' " + path);
        EXPECT_EQ(std::to_string(crc32_compute(data.data(), size)), python);

        const std::string reference = run("sha256sum " + path + " | cut -d' ' -f1");
        ASSERT_EQ(reference.size(), 64u);
        EXPECT_EQ(sha_hex(data.data(), size), reference);
        for (bool fallback : {false, true}) {
            psx_sha256_file_force_fallback(fallback);
            uint8_t out[32];
            EXPECT_EQ(psx_sha256_file(path.c_str(), out), PSX_FILE_HASH_OK);
            EXPECT_EQ(hex(out, 32), reference) << "fallback " << fallback;
        }
        psx_sha256_file_force_fallback(false);
    }
}

TEST(Digests, FileErrors)
{
    uint8_t out[32];
    std::memset(out, 0xAB, sizeof out);
    EXPECT_EQ(psx_sha256_file("/nonexistent/file.bin", out), PSX_FILE_HASH_OPEN_FAILED);
    for (uint8_t b : out)
        EXPECT_EQ(b, 0xAB);
    // A directory opens but cannot be read.
    EXPECT_NE(psx_sha256_file("/", out), PSX_FILE_HASH_OK);
}
