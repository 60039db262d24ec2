// The stored-block PNG writer (checked by decoding with zlib and stb_image) and the request slot.
#include "host/screenshot.h"

#include "host/host_globals.h"
#include "tests/host/kill_writer.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <stb_image.h>
#include <zlib.h>

#include <cstring>

namespace {

// PNG stores chunk lengths and CRCs with the high byte first. The casts come before the shifts
// because a byte promotes to int, where a shift by 24 could reach the sign bit.
uint32_t be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The whole file, and the data of its IDAT chunk, which is the zlib stream.
struct Png {
    std::string bytes;
    std::vector<uint8_t> idat;
};

// Writes a patterned image, checks the file's structure and its decoded pixels, and returns the
// bytes so that callers can look at the encoding itself.
Png write_png(const TempDir &dir, int w, int h, uint8_t seed, int channels = 3)
{
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * size_t(channels));
    // Steps of 7 modulo 256 make neighbouring bytes differ, so a lost or shifted byte shows in the
    // comparison below.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7 + seed);
    const std::string path = dir.file("t.png");
    EXPECT_EQ(1, png_write_channels_file(path.c_str(), rgb.data(), w, h, channels));
    Png png;
    png.bytes = read_file(path);
    // Walk the chunks, checking every CRC.
    size_t at = 8;
    // A chunk takes 12 bytes besides its data: length, type and CRC, four each.
    while (at + 12 <= png.bytes.size()) {
        const uint8_t *p = reinterpret_cast<const uint8_t *>(png.bytes.data()) + at;
        const uint32_t len = be32(p);
        // The CRC covers type and data but not the length, so it is chained over the two.
        EXPECT_EQ(be32(p + 8 + len), uint32_t(crc32(crc32(0, p + 4, 4), p + 8, len)));
        // assign replaces earlier data, so with several IDAT chunks only the last would be kept.
        if (std::memcmp(p + 4, "IDAT", 4) == 0)
            png.idat.assign(p + 8, p + 8 + len);
        at += 12 + len;
    }
    // Ending exactly at the file size rules out a cut last chunk and stray bytes after it.
    EXPECT_EQ(png.bytes.size(), at);
    int dw = 0, dh = 0, ch = 0;
    // The last argument sets the layout of the decoded pixels, while ch receives the file's own
    // channel count.
    unsigned char *decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(png.bytes.data()),
                                                   int(png.bytes.size()), &dw, &dh, &ch, channels);
    EXPECT_NE(nullptr, decoded);
    if (decoded) {
        EXPECT_EQ(w, dw);
        EXPECT_EQ(h, dh);
        EXPECT_EQ(channels, ch);
        EXPECT_EQ(0, std::memcmp(decoded, rgb.data(), rgb.size()));
        stbi_image_free(decoded);
    }
    return png;
}

}  // namespace

// Reads the deflate stream by hand, since a decoder would accept any valid split into blocks. A
// stored block holds at most 65,535 bytes, so 65,536 filtered bytes need a second block with one
// byte in it.
TEST(Screenshot, StoredBlocksAtTheBoundaries)
{
    TempDir dir;
    struct Case {
        int w, h;
        size_t blocks;
        size_t last_len;
        int channels = 3;
    };
    // Filtered size = h * (channels * w + 1): 1x1 gives 4; 21845x1 gives 65,536; 1x16383 gives 65,532; a
    // 200x100 RGBA dump gives 80,100, a full block of 65,535 and 14,565 after it.
    const Case k_cases[] = {{1, 1, 1, 4}, {21845, 1, 2, 1}, {1, 16383, 1, 65532}, {7, 3, 1, 66},
                            {200, 100, 2, 14565, 4}};
    for (const Case &c : k_cases) {
        const Png png = write_png(dir, c.w, c.h, 3, c.channels);
        ASSERT_GE(png.idat.size(), 2u);
        // 0x78 0x01 is the two-byte zlib header; read as one number, 30,721, it is a multiple of
        // 31, as zlib requires.
        EXPECT_EQ(0x78, png.idat[0]);
        EXPECT_EQ(0x01, png.idat[1]);
        size_t at = 2, blocks = 0, last = 0;
        for (;;) {
            ++blocks;
            // Each stored block opens with five bytes: the final flag, then the length and its
            // complement, both low byte first, unlike the PNG chunk fields.
            const uint8_t final_flag = png.idat[at];
            const size_t len = png.idat[at + 1] | (png.idat[at + 2] << 8);
            EXPECT_EQ(uint16_t(~len), uint16_t(png.idat[at + 3] | (png.idat[at + 4] << 8)));
            at += 5 + len;
            last = len;
            if (final_flag == 1)
                break;
            // Any other value is not a stored block, and walking on would read lengths from the
            // wrong place.
            ASSERT_EQ(0, final_flag);
        }
        EXPECT_EQ(c.blocks, blocks) << c.w << "x" << c.h;
        EXPECT_EQ(c.last_len, last) << c.w << "x" << c.h;
        EXPECT_EQ(png.idat.size(), at + 4) << "Adler-32 ends the stream";
    }
}

TEST(Screenshot, ChannelCounts)
{
    TempDir dir;
    const Png rgba = write_png(dir, 5, 3, 9, 4);
    ASSERT_GE(rgba.bytes.size(), 26u);
    EXPECT_EQ(6, rgba.bytes[25]) << "colour type: truecolour with alpha";
    // Byte 25 is the colour type: 8 bytes of signature, 8 of chunk length and type, 8 of width and
    // height, 1 of bit depth. Type 2 is truecolour without alpha.
    EXPECT_EQ(2, write_png(dir, 5, 3, 9, 3).bytes[25]);
    // Counts it cannot write and images it cannot build write nothing at all.
    const uint8_t pixels[16] = {};
    FILE *f = std::tmpfile();
    ASSERT_NE(nullptr, f);
    for (const int channels : {0, 1, 2, 5})
        EXPECT_EQ(0, png_write_channels(f, pixels, 1, 1, channels)) << channels;
    // The pixels would take 17,179,869,184 bytes, which is 0 in 32-bit arithmetic. The array holds
    // only 16, so the refusal has to come before any pixel is read.
    EXPECT_EQ(0, png_write_channels(f, pixels, 65536, 65536, 4)) << "past one chunk's size";
    EXPECT_EQ(0L, std::ftell(f));
    std::fclose(f);
    // With a width of 0 the file must not even be created.
    EXPECT_EQ(0, png_write_channels_file(dir.file("none.png").c_str(), pixels, 0, 1, 3));
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.png")));
}

// A screenshot killed at any moment of its write leaves the old picture or the new one.
TEST(Screenshot, KilledWritesLeaveAWholePicture)
{
    TempDir dir;
    const std::string path = dir.file("shot.png");
    const int w = 640, h = 480;
    // Two flat pictures whose red bytes differ, 0x11 and 0x44, so the first decoded byte tells
    // which one is on disk.
    std::vector<uint32_t> a(size_t(w) * h, 0xFF112233u), b(size_t(w) * h, 0xFF445566u);
    // A whole picture is in place before the first round, so even a kill during the very first
    // write must leave one to decode.
    ASSERT_EQ(1, png_write_argb_file(path.c_str(), a.data(), w, h, w));
    int left = 0;
    const KillRounds k = kill_writer_rounds(
        12, 4242, [&](uint64_t i) { png_write_argb_file(path.c_str(), (i & 1 ? a : b).data(), w, h, w); },
        [&](int round) {
            const std::string bytes = read_file(path);
            int dw = 0, dh = 0, ch = 0;
            unsigned char *decoded = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.data()),
                                                           int(bytes.size()), &dw, &dh, &ch, 3);
            // An ASSERT here returns from the lambda only, not from the test.
            ASSERT_NE(nullptr, decoded) << "a torn picture after round " << round;
            const uint8_t first = decoded[0];
            stbi_image_free(decoded);
            ASSERT_TRUE(first == 0x11 || first == 0x44) << round;
            left += temporaries_in(dir.path) > 0;
        });
    // Kills that miss the write prove nothing, so at least half of the rounds must have hit one.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    // The next shot of the same path sweeps what the killed ones left.
    EXPECT_GT(left, 0);
    // The check above showed that some round left temporaries behind; without that, finding none
    // now would say nothing about the sweep.
    ASSERT_EQ(1, png_write_argb_file(path.c_str(), a.data(), w, h, w));
    EXPECT_EQ(0, temporaries_in(dir.path));
}

TEST(Screenshot, RequestSlot)
{
    TempDir dir;
    EXPECT_EQ(0, present_shot_request(nullptr));
    EXPECT_EQ(0, present_shot_request(""));
    // A process-wide flag: it goes back to false before the next requests, which would be refused
    // otherwise.
    g_vk_active = true;
    EXPECT_EQ(0, present_shot_request("x.png")) << "the Vulkan backend has no read-back";
    g_vk_active = false;
    ASSERT_EQ(1, present_shot_request("first.png"));
    ASSERT_EQ(1, present_shot_request(dir.file("second.png").c_str()));
    char path[512];
    ASSERT_EQ(1, present_shot_take(path, sizeof path));
    EXPECT_EQ(dir.file("second.png"), path) << "a newer request replaces an older one";
    // Taking a request empties the slot, so the replaced first.png does not come back either.
    EXPECT_EQ(0, present_shot_take(path, sizeof path));

    // The counter belongs to the process, so the checks compare with its value here and do not
    // expect a fixed number.
    const uint32_t seq = present_shot_seq();
    const uint32_t pixels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    present_shot_request(dir.file("ok.png").c_str());
    present_shot_serve_argb(pixels, 2, 2, 2);
    EXPECT_EQ(seq + 1, present_shot_seq());
    EXPECT_EQ(1, present_shot_ok());
    // The parent folders do not exist, so the write fails. The count must still go up by one while
    // the result turns to 0.
    present_shot_request(dir.file("no/such/folder/x.png").c_str());
    present_shot_serve_argb(pixels, 2, 2, 2);
    EXPECT_EQ(seq + 2, present_shot_seq()) << "a failed shot still completes";
    EXPECT_EQ(0, present_shot_ok());
}
