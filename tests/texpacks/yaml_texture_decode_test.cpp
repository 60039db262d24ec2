// The config.yaml pack's decode worker: request and acquire states, refusals, the bounded queue and item
// map, the budget with least-recently-used eviction, and pixels that outlive their pack.
#include <gtest/gtest.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/texpacks/texpack_fixtures.h"
#include "texpacks/yaml_texture_pack.h"
#include "texpacks/yaml_texture_pack_internal.h"

namespace fs = std::filesystem;

namespace {

using texpack_fixtures::png_file;

// A C16 replacement name whose hash is `n`: names sort, and so entry ids follow, in the order of `n`.
std::string name_of(uint64_t n, const char *extension = ".png")
{
    char name[96];
    std::snprintf(name, sizeof name, "texupload-C16-%016" PRIX64 "-16x16-0-0-16x16%s", n, extension);
    return name;
}

class YamlTextureDecode : public ::testing::Test {
protected:
    void TearDown() override { yaml_texture_pack_destroy(pack_); }
    void file(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        const fs::path path = root_ / "replacements" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }
    void open()
    {
        char error[256];
        ASSERT_EQ(yaml_texture_pack_create(root_.c_str(), &pack_, error, sizeof error), 1) << error;
    }
    // Asks until the worker has answered.
    int settle(uint64_t id)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int answer;
        while ((answer = yaml_texture_pack_request_decode(pack_, id)) == 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return answer;
    }

    texpack_fixtures::ScratchFolder scratch_;
    const fs::path                  root_ = scratch_.path;
    YamlTexturePack                *pack_ = nullptr;
};

TEST_F(YamlTextureDecode, RequestsBecomeReadyPixels)
{
    file(name_of(1), png_file(3, 2, 0x10203040));
    file("a/" + name_of(2), png_file(1, 1, 0));
    file("b/" + name_of(2), png_file(1, 1, 0));  // a duplicate name: its entry is refused
    file(name_of(3, ".webp"), {'n', 'o', 't'});
    open();
    ASSERT_EQ(pack_->entries.size(), 3u);
    const uint64_t dup = 1, good = 2, broken = 3;  // a/ and b/ sort first
    ASSERT_TRUE(pack_->entries[dup - 1].duplicate);

    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, 0), -1);
    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, 4), -1);
    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, dup), -1);
    EXPECT_EQ(yaml_texture_pack_request_decode(nullptr, good), -1);

    YamlTexturePixels pixels;
    EXPECT_EQ(yaml_texture_pack_acquire_decoded(pack_, good, &pixels), 0);  // never requested
    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, good), 0);
    EXPECT_EQ(settle(good), 1);
    ASSERT_EQ(yaml_texture_pack_acquire_decoded(pack_, good, &pixels), 1);
    EXPECT_EQ(pixels.width, 3u);
    EXPECT_EQ(pixels.height, 2u);
    EXPECT_EQ(pixels.stride, 12u);
    EXPECT_NE(pixels.handle, nullptr);
    EXPECT_EQ(pixels.rgba[0], 0x10);
    EXPECT_EQ(pixels.rgba[3], 0x40);

    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, broken), 0);
    EXPECT_EQ(settle(broken), -1);
    YamlTexturePixels none;
    EXPECT_EQ(yaml_texture_pack_acquire_decoded(pack_, broken, &none), -1);
    EXPECT_EQ(yaml_texture_pack_acquire_decoded(pack_, good, nullptr), -1);

    // The pixels outlive the pack; releasing twice, or an empty record, is safe.
    yaml_texture_pack_destroy(pack_);
    pack_ = nullptr;
    EXPECT_EQ(pixels.rgba[5], 0x20);
    yaml_texture_pixels_release(&pixels);
    EXPECT_EQ(pixels.handle, nullptr);
    yaml_texture_pixels_release(&pixels);
    yaml_texture_pixels_release(nullptr);
}

TEST_F(YamlTextureDecode, NoBudgetNoDecoding)
{
    file(name_of(1), png_file(1, 1, 0));
    std::ofstream(root_ / "config.yaml") << "MaxReplacementCacheVRAMUsage: 0\n";
    open();
    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, 1), -1);
    EXPECT_TRUE(pack_->worker.items.empty());
}

TEST_F(YamlTextureDecode, BudgetEvictsTheOlderImage)
{
    file(name_of(1), png_file(4096, 2048, 0x01010101));        // 32 MiB
    file(name_of(2), png_file(4096, 3072, 0x02020202));        // 48 MiB
    file(name_of(3), png_file(4097, 4096, 0, false));          // over 64 MiB: refused by the decoder
    open();
    yaml_texture_pack_request_decode(pack_, 1);
    ASSERT_EQ(settle(1), 1);
    yaml_texture_pack_request_decode(pack_, 2);
    ASSERT_EQ(settle(2), 1);
    {
        std::lock_guard<std::mutex> lock(pack_->worker.mutex);
        EXPECT_EQ(pack_->worker.used, 48u << 20);
        EXPECT_EQ(pack_->worker.items.count(1), 0u);
    }
    yaml_texture_pack_request_decode(pack_, 3);
    EXPECT_EQ(settle(3), -1);
    yaml_texture_pack_set_decode_budget(pack_, 1 << 20);
    std::lock_guard<std::mutex> lock(pack_->worker.mutex);
    EXPECT_EQ(pack_->worker.used, 0u);
    EXPECT_EQ(pack_->worker.items.size(), 1u);  // failed items stay
}

TEST_F(YamlTextureDecode, QueueAndItemMapAreBounded)
{
    for (uint64_t n = 1; n <= 513; n++)
        file(name_of(n), png_file(1, 1, uint32_t(n)));
    open();
    // Every one of 512 items settled: the 513th request makes room by dropping the least recently used.
    for (uint64_t id = 1; id <= 512; id++) {
        yaml_texture_pack_request_decode(pack_, id);
        ASSERT_EQ(settle(id), 1) << id;
    }
    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, 1), 1);  // 2 is now the oldest
    EXPECT_EQ(yaml_texture_pack_request_decode(pack_, 513), 0);
    ASSERT_EQ(settle(513), 1);
    {
        std::lock_guard<std::mutex> lock(pack_->worker.mutex);
        EXPECT_EQ(pack_->worker.items.size(), 512u);
        EXPECT_EQ(pack_->worker.items.count(2), 0u);
        EXPECT_EQ(pack_->worker.items.count(1), 1u);
    }

    // A stalled thread: 32 ids wait, the 33rd is not accepted and creates nothing.
    YamlTexturePack *stalled = nullptr;
    char error[256];
    ASSERT_EQ(yaml_texture_pack_create(root_.c_str(), &stalled, error, sizeof error), 1) << error;
    stalled->worker.thread = std::thread([] {});  // stands in for a busy worker: no thread is started
    for (uint64_t id = 1; id <= 32; id++)
        EXPECT_EQ(yaml_texture_pack_request_decode(stalled, id), 0);
    EXPECT_EQ(yaml_texture_pack_request_decode(stalled, 33), 0);
    EXPECT_EQ(stalled->worker.items.size(), 32u);
    YamlTexturePixels pixels;
    EXPECT_EQ(yaml_texture_pack_acquire_decoded(stalled, 33, &pixels), 0);
    yaml_texture_pack_destroy(stalled);  // queued decodes are abandoned
}

}  // namespace
