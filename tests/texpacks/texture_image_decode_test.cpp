// Replacement image decoding: each refusal with its fixed message, the size limits at their edges, and the
// three formats decoded to tight RGBA rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <stb_image_write.h>
#include <webp/encode.h>

#include "texpacks/texture_image_decode.h"
#include "tests/texpacks/texpack_fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A PNG signature and an IHDR chunk claiming width x height, with no image data.
Bytes png_header(uint32_t width, uint32_t height) { return texpack_fixtures::png_file(width, height, 0, false); }

// A VP8X WebP header (canvas width x height) with the animation flag.
Bytes animated_webp_header(uint32_t width, uint32_t height)
{
    // The RIFF size 22 is 4 bytes of WEBP, 8 of chunk header and 10 of payload. The payload is the
    // flag byte, three zero bytes and two 24-bit sides.
    Bytes bytes = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0x02, 0, 0, 0};
    // VP8X stores each side minus one, low byte first, so 16 becomes 0F 00 00.
    for (uint32_t side : {width - 1, height - 1})
        bytes.insert(bytes.end(), {uint8_t(side), uint8_t(side >> 8), uint8_t(side >> 16)});
    return bytes;
}

// The stb writer may hand over its output in several calls, so each call appends; the context is
// the Bytes being filled.
void append_bytes(void *context, void *data, int size)
{
    auto *bytes = static_cast<Bytes *>(context);
    bytes->insert(bytes->end(), static_cast<uint8_t *>(data), static_cast<uint8_t *>(data) + size);
}

// A width x height RGBA test card: every pixel different, alpha varying.
Bytes test_card(int width, int height)
{
    // Red and green step by 16, so pixels stay distinct up to 16 x 16. Alpha never reaches 0 at
    // the sizes used here, which matters because the simple lossless WebP encoder may change the
    // colour of fully transparent pixels.
    Bytes rgba;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            rgba.insert(rgba.end(), {uint8_t(x * 16), uint8_t(y * 16), uint8_t(x ^ y), uint8_t(255 - x - y)});
    return rgba;
}

Bytes encode_png(const Bytes &rgba, int width, int height)
{
    Bytes out;
    EXPECT_TRUE(stbi_write_png_to_func(append_bytes, &out, width, height, 4, rgba.data(), width * 4));
    return out;
}

Bytes encode_webp(const Bytes &rgba, int width, int height)
{
    uint8_t *data = nullptr;
    // The encoder allocates the buffer, so it is copied and then given back with WebPFree.
    size_t size = WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &data);
    Bytes out(data, data + size);
    WebPFree(data);
    return out;
}

// Lifts only the caller's budget; the fixed limits on side length and decoded size still apply.
constexpr size_t k_unlimited = SIZE_MAX;

TEST(TextureImageDecode, RefusesWithItsMessage)
{
    const Bytes png = encode_png(test_card(4, 4), 4, 4);
    // The signature (8) and IHDR (25) take 33 bytes, so 40 keeps a whole header and 7 bytes of the
    // next chunk: the probe succeeds and the decode fails.
    Bytes truncated_png(png.begin(), png.begin() + 40);
    // One byte short of the 12 that identify a WebP, so the format is unknown rather than
    // malformed.
    Bytes riff11 = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'};
    Bytes bad_webp = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P', 'J', 'U', 'N', 'K'};
    struct Case {
        const char *what;
        Bytes       bytes;
        size_t      budget;
        // Expected from the decode in every case, and from the probe as well unless probe_ok is
        // set.
        const char *message;
        bool        probe_ok;  // the header alone is sound
    };
    // Decoded size is width x height x 4. 8192 x 2048 is exactly 64 MiB and passes the probe,
    // while one more row is refused. 16 x 16 needs 1024 bytes, one above a budget of 1023. 8193 x
    // 1 is tiny in bytes and fails on its side alone, and a side of 0 gets that same message.
    const Case cases[] = {
        {"no bytes", {}, k_unlimited, "texture image is empty", false},
        {"FF D8 alone", {0xFF, 0xD8}, k_unlimited, "malformed JPEG texture image header", false},
        {"FF alone", {0xFF}, k_unlimited, "texture image must be PNG, JPEG, or WebP", false},
        {"11 bytes of RIFF", riff11, k_unlimited, "texture image must be PNG, JPEG, or WebP", false},
        {"text", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, k_unlimited, "texture image must be PNG, JPEG, or WebP",
         false},
        {"PNG signature alone", Bytes(png.begin(), png.begin() + 8), k_unlimited,
         "malformed PNG texture image header", false},
        {"WebP without a chunk", bad_webp, k_unlimited, "malformed WebP texture image header", false},
        {"animated WebP", animated_webp_header(16, 16), k_unlimited, "animated WebP texture images are unsupported",
         false},
        {"PNG 0 x 10", png_header(0, 10), k_unlimited, "texture image dimensions exceed 8192 pixels per side", false},
        {"PNG 8193 x 1", png_header(8193, 1), k_unlimited, "texture image dimensions exceed 8192 pixels per side",
         false},
        {"PNG 8192 x 2049", png_header(8192, 2049), k_unlimited,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)", false},
        {"PNG 16 x 16 over a budget of 1023", png_header(16, 16), 1023,
         "texture image exceeds decoded RGBA budget (maximum 64 MiB)", false},
        {"budget 0", png, 0, "texture image exceeds decoded RGBA budget (maximum 64 MiB)", false},
        {"PNG 8192 x 2048 without data", png_header(8192, 2048), k_unlimited,
         "malformed PNG/JPEG texture image payload", true},
        {"PNG cut after its header", truncated_png, k_unlimited, "malformed PNG/JPEG texture image payload", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Old text and sevens show that the probe overwrites its outputs: success empties the
        // message and failure zeroes the record.
        char error[128] = "stale";
        TextureImageProbe probe{7, 7, 7};
        // An empty vector may return any pointer from data(), so the empty case passes null
        // explicitly.
        const uint8_t *data = c.bytes.empty() ? nullptr : c.bytes.data();
        EXPECT_EQ(texture_image_probe(data, c.bytes.size(), c.budget, &probe, error, sizeof error), c.probe_ok);
        if (c.probe_ok) {
            EXPECT_STREQ(error, "");
        } else {
            EXPECT_STREQ(error, c.message);
            EXPECT_EQ(probe.width, 0);
            EXPECT_EQ(probe.format, 0u);
        }
        DecodedTextureImage image;
        // Stands for an image left from an earlier decode: 3 pixels of 4 bytes.
        image.width = 3;
        image.rgba.assign(12, 1);
        EXPECT_FALSE(texture_image_decode(data, c.bytes.size(), c.budget, &image, error, sizeof error));
        EXPECT_STREQ(error, c.message);
        EXPECT_EQ(image.width, 0u);  // earlier pixels freed, nothing partial
        EXPECT_TRUE(image.rgba.empty());
    }
}

TEST(TextureImageDecode, RefusesMoreThan64MiBEncoded)
{
    // One byte over the limit. Only the PNG signature is real and zeros follow, so the message
    // about size, not about a malformed header, shows that the length is checked before the header
    // is read.
    Bytes huge(k_texture_image_max_encoded + 1, 0);
    std::memcpy(huge.data(), encode_png(test_card(1, 1), 1, 1).data(), 8);
    char error[128];
    TextureImageProbe probe;
    EXPECT_EQ(texture_image_probe(huge.data(), huge.size(), k_unlimited, &probe, error, sizeof error), 0);
    EXPECT_STREQ(error, "texture image exceeds 64 MiB encoded limit");
}

TEST(TextureImageDecode, ProbeReadsTheHeaderAtTheLimits)
{
    struct Case {
        Bytes    bytes;
        size_t   budget;
        int32_t  width, height;
        uint32_t format;
    };
    // The accepted side of the limits refused above. The PNGs carry no pixel data, so the probe
    // can only be using their headers.
    const Case cases[] = {
        {png_header(8192, 2048), k_unlimited, 8192, 2048, TEXTURE_IMAGE_PNG},  // exactly 64 MiB
        {png_header(1, 8192), k_unlimited, 1, 8192, TEXTURE_IMAGE_PNG},
        {png_header(16, 16), 1024, 16, 16, TEXTURE_IMAGE_PNG},  // exactly the budget
        {encode_webp(test_card(5, 3), 5, 3), k_unlimited, 5, 3, TEXTURE_IMAGE_WEBP},
    };
    for (const Case &c : cases) {
        char error[128] = "stale";
        TextureImageProbe probe{};
        ASSERT_EQ(texture_image_probe(c.bytes.data(), c.bytes.size(), c.budget, &probe, error, sizeof error), 1)
            << error;
        EXPECT_STREQ(error, "");
        EXPECT_EQ(probe.width, c.width);
        EXPECT_EQ(probe.height, c.height);
        EXPECT_EQ(probe.format, c.format);
    }
}

TEST(TextureImageDecode, DecodesEachFormatToTightRgbaRows)
{
    const int w = 5, h = 3;  // odd sizes: rows follow each other without padding
    const Bytes card = test_card(w, h);
    Bytes jpeg;
    // A flat grey keeps JPEG loss small enough for a narrow tolerance.
    Bytes grey(size_t(16 * 8 * 3), 128);
    ASSERT_TRUE(stbi_write_jpg_to_func(append_bytes, &jpeg, 16, 8, 3, grey.data(), 95));

    for (const Bytes &file : {encode_png(card, w, h), encode_webp(card, w, h)}) {
        DecodedTextureImage image;
        char error[128];
        // The budget is exactly the 5 x 3 x 4 = 60 bytes of the result, so any padding or larger
        // estimate would be refused.
        ASSERT_TRUE(texture_image_decode(file.data(), file.size(), card.size(), &image, error, sizeof error))
            << error;
        EXPECT_EQ(image.width, uint32_t(w));
        EXPECT_EQ(image.height, uint32_t(h));
        EXPECT_EQ(image.rgba, card);  // lossless: exact pixels, alpha kept
    }

    DecodedTextureImage image;
    char error[128];
    ASSERT_TRUE(texture_image_decode(jpeg.data(), jpeg.size(), k_unlimited, &image, error, sizeof error)) << error;
    // Three channels went in and four come out: 384 bytes of grey become 512.
    ASSERT_EQ(image.rgba.size(), size_t(16 * 8 * 4));
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        // JPEG is lossy, so red may be off by 2, while the added alpha must be exact.
        EXPECT_NEAR(image.rgba[i], 128, 2);
        EXPECT_EQ(image.rgba[i + 3], 255);  // opaque where the file has no alpha
    }
}

}  // namespace
