// The Hashes.ini decode cache: the worker's states, its refusals (a small file claiming a huge size is
// refused before any allocation), the bounded queue, the budget with least-recently-used eviction, and
// pixels that outlive their pack.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <stb_image_write.h>

#include "texpacks/hd_texture_pack.h"
#include "texpacks/hd_texture_pack_internal.h"
#include "tests/texpacks/texpack_fixtures.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using texpack_fixtures::png_file;

// Each test writes its PNGs with file(), then calls open(), then drives the cache through request
// and acquire calls and checks the counters in pack_->decode. The files have to exist before
// open(), because the pack learns its keys when it is created.
class HdTextureDecode : public ::testing::Test {
protected:
    // Destroy must accept null: one test destroys the pack itself and clears pack_. The body runs
    // before the members go, so the pack is gone before the scratch folder object.
    void TearDown() override { hd_texture_pack_destroy(pack_); }
    void file(uint32_t texture_crc, const Bytes &bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the whole file is on disk before a pack reads it.
        std::ofstream(dir_ / (std::to_string(texture_crc) + "-0.png"), std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    void open()
    {
        char error[256];
        ASSERT_EQ(hd_texture_pack_create(dir_.c_str(), &pack_, error, sizeof error), 1) << error;
    }
    // Asks until the worker has answered (keys are decimal in the file names, so crc 12 is "12-0.png").
    int settle(uint32_t texture_crc)
    {
        // The pack reads file names as hex, so the decimal digits are parsed again in base 16: 12
        // becomes "12" and then 0x12, which is 18.
        const uint32_t crc = uint32_t(std::stoul(std::to_string(texture_crc), nullptr, 16));
        // The deadline keeps a stuck worker from hanging the run. After it settle() returns 0,
        // which no caller accepts as a final answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int answer;
        // 0 means still pending, 1 ready and -1 failed, so only 0 keeps the loop going. The
        // request that finds the image ready also counts as a use of it.
        while ((answer = hd_texture_pack_request_decode(pack_, crc, 0)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return answer;
    }
    static uint32_t key(uint32_t name) { return uint32_t(std::stoul(std::to_string(name), nullptr, 16)); }
    // The texture CRC fills the upper 32 bits and the CLUT CRC, 0 for these files, the lower:
    // item(2) is 0x200000000.
    static uint64_t item(uint32_t name) { return uint64_t(key(name)) << 32; }  // the cache's key of a file

    texpack_fixtures::ScratchFolder scratch_;
    const fs::path                  dir_ = scratch_.path;
    HdTexturePack                  *pack_ = nullptr;
};

TEST_F(HdTextureDecode, RequestsBecomeReadyPixels)
{
    file(1, png_file(3, 2, 0x11223344));
    file(2, png_file(1, 1, 0));
    // Leading zeros do not change the number, so this file and "2-0.png" both claim key 2.
    std::ofstream(dir_ / "00000002-0.png") << "ambiguous";
    open();
    // The request that queues a key answers 0 and leaves the decoding to the worker, so the result
    // has to be fetched by asking again.
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(1), 0), 0);
    EXPECT_EQ(settle(1), 1);
    // Read only after settle(), whose own requests move the tick too. From here one request and
    // one acquire follow, hence tick + 2.
    const uint64_t tick = pack_->decode.use_tick;
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(1), 0), 1);
    HdTexturePixels pixels;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack_, key(1), 0, &pixels), 1);
    EXPECT_EQ(pack_->decode.use_tick, tick + 2);  // both refresh the image's use
    EXPECT_EQ(pixels.width, 3u);
    EXPECT_EQ(pixels.height, 2u);
    // Rows are tightly packed: 3 pixels of 4 bytes make 12.
    EXPECT_EQ(pixels.stride, 12u);
    EXPECT_EQ(Bytes(pixels.rgba, pixels.rgba + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
    hd_texture_pixels_release(&pixels);
    EXPECT_EQ(pixels.handle, nullptr);

    EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(2), 0), -1);  // ambiguous
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, 0x99, 0), -1);     // not in the pack
    // Only key 1 has an entry. Keys refused at once, ambiguous or unknown, must not leave items
    // behind.
    EXPECT_EQ(pack_->decode.items.size(), 1u);
    // For an unknown key acquire answers 0, while a request answers -1.
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, 0x99, 0, &pixels), 0);
    EXPECT_EQ(hd_texture_pack_request_decode(nullptr, key(1), 0), -1);
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, key(1), 0, nullptr), -1);
}

TEST_F(HdTextureDecode, UnusableFilesFailForGood)
{
    Bytes jpeg;
    Bytes grey(8 * 8 * 3, 90);
    // The lambda captures nothing so that it converts to the C callback. The vector travels
    // through the context pointer, and appending keeps the file whole however many pieces the
    // writer delivers.
    stbi_write_jpg_to_func([](void *c, void *d, int n) { static_cast<Bytes *>(c)->insert(
                               static_cast<Bytes *>(c)->end(), static_cast<uint8_t *>(d), static_cast<uint8_t *>(d) + n); },
                           &jpeg, 8, 8, 3, grey.data(), 90);
    struct Case {
        uint32_t name;
        Bytes    bytes;
        int      answer;
    };
    // File 13 needs 4097 * 4096 * 4 = 67,125,248 bytes, 16,384 above 64 MiB. For file 14 the byte
    // count modulo 2^32 is just 4, so a size computed in 32 bits would look tiny.
    const Case cases[] = {
        {10, {}, -1},                                          // empty
        {11, Bytes{'t', 'e', 'x', 't'}, -1},                   // not an image
        {12, jpeg, 1},                                         // the content decides, not the name
        {13, png_file(4097, 4096, 0, false), -1},              // claims more than the budget: refused unread
        {14, png_file(0x7FFFFFFF, 0x7FFFFFFF, 0, false), -1},  // refused by the header alone
        {15, png_file(2, 2, 0xFF), 1},                         // deleted after loading
    };
    for (const Case &c : cases)
        file(c.name, c.bytes);
    open();
    // The key is already in the index, so the request below is still queued, and the failure shows
    // only when the worker needs the file.
    fs::remove(dir_ / "15-0.png");
    for (const Case &c : cases) {
        EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(c.name), 0), 0) << c.name;
        const int answer = settle(c.name);
        // The table gives the answer for file 15 as it was written. Its removal turns that into
        // -1.
        EXPECT_EQ(answer, c.name == 15 ? -1 : c.answer) << c.name;
        HdTexturePixels pixels;
        // Acquire must agree with the settled request, so a failed decode stays -1 and does not go
        // back to pending.
        EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, key(c.name), 0, &pixels), answer) << c.name;
        // This also runs after a failed acquire, which therefore has to leave pixels in a state
        // that release accepts.
        hd_texture_pixels_release(&pixels);
    }
}

// The second image needs 4096 * 4096 * 4 = 67,108,864 bytes, the entire default budget. It fits
// only if the limit is inclusive and the 1024 bytes of the first image are given up.
TEST_F(HdTextureDecode, WholeBudgetImageFitsAfterEviction)
{
    file(1, png_file(16, 16, 0x01020304));
    file(2, png_file(4096, 4096, 0x05060708));  // exactly 64 MiB of RGBA
    open();
    hd_texture_pack_request_decode(pack_, key(1), 0);
    ASSERT_EQ(settle(1), 1);
    hd_texture_pack_request_decode(pack_, key(2), 0);
    ASSERT_EQ(settle(2), 1);
    EXPECT_EQ(pack_->decode.used, 64u << 20);
    EXPECT_EQ(pack_->decode.items.count(item(1)), 0u);  // evicted to make room
}

TEST_F(HdTextureDecode, BudgetEvictsTheLeastRecentlyUsed)
{
    for (uint32_t name : {1, 2, 3, 4})
        file(name, png_file(16, 16, name));
    open();
    hd_texture_pack_set_decode_budget(pack_, 3 * 1024);  // three 16 x 16 images
    // Waiting for each image before asking for the next makes the order of use 1, 2, 3. Queued
    // together, their order would depend on the worker.
    for (uint32_t name : {1, 2, 3}) {
        hd_texture_pack_request_decode(pack_, key(name), 0);
        ASSERT_EQ(settle(name), 1);
    }
    // Asking for a ready image counts as a use, so the order becomes 2, 3, 1 and image 4 pushes
    // out 2, although 1 was loaded first.
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(1), 0), 1);  // 2 is now the oldest
    hd_texture_pack_request_decode(pack_, key(4), 0);
    ASSERT_EQ(settle(4), 1);
    EXPECT_EQ(pack_->decode.used, 3u * 1024);
    EXPECT_EQ(pack_->decode.items.count(item(2)), 0u);
    EXPECT_EQ(pack_->decode.items.count(item(1)), 1u);

    HdTexturePixels kept;
    ASSERT_EQ(hd_texture_pack_acquire_decoded(pack_, key(3), 0, &kept), 1);
    // Lowering the budget evicts at once. The count drops to 0 even though kept still holds image
    // 3, so pixels held by a caller are not charged to the cache.
    hd_texture_pack_set_decode_budget(pack_, 0);
    EXPECT_EQ(pack_->decode.used, 0u);
    EXPECT_TRUE(pack_->decode.items.empty());
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(2), 0), -1);  // no budget: nothing is queued
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(3), 0), -1);

    // Pixels outlive eviction and the pack itself.
    hd_texture_pack_destroy(pack_);
    // Cleared so that TearDown does not destroy the same pack again.
    pack_ = nullptr;
    // The colour 0x00000003 is stored red first, so the 3 ends up in the fourth byte, alpha.
    EXPECT_EQ(kept.rgba[3], 3);
    hd_texture_pixels_release(&kept);
    HdTexturePixels empty{};
    hd_texture_pixels_release(&empty);
    hd_texture_pixels_release(nullptr);
}

TEST_F(HdTextureDecode, QueueHoldsThirtyTwoKeys)
{
    for (uint32_t name = 100; name < 133; name++)
        file(name, png_file(1, 1, 0));
    open();
    // With the flag set, the pack takes the worker as running and starts none. Otherwise it could
    // empty the queue during the loop, and the limit would never be reached.
    pack_->decode.worker_started = true;  // hold the worker back: keys stay queued
    for (uint32_t name = 100; name < 132; name++)
        EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(name), 0), 0);
    // A full queue gives the same 0 as a queued key, so a caller simply asks again later. Only the
    // item count shows that this 33rd key was dropped.
    EXPECT_EQ(hd_texture_pack_request_decode(pack_, key(132), 0), 0);  // dropped, nothing created
    EXPECT_EQ(pack_->decode.items.size(), 32u);
    HdTexturePixels pixels;
    EXPECT_EQ(hd_texture_pack_acquire_decoded(pack_, key(132), 0, &pixels), 0);
}

}  // namespace
