// Paged snapshots: VRAM's pages are its tiles, so a drawing inside one tile changes that tile's page only
// (and the other columns' runs are shared whole), and the snapshot expands back to the machine it was taken of.
#include "state/snap_pages.h"

#include "gpu/gpu_vram_dirty.h"
#include "tests/state/state_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr uint32_t k_bios = 0x1234ABCD, k_entry = 0x80010000;

struct Snapshot {
    SnapPages pages{};
    uint8_t *bytes = nullptr;
    size_t size = 0;
    ~Snapshot() { std::free(bytes); }
    const SnapPayload &vram() const
    {
        for (const SnapPayload &p : pages.payloads)
            if (p.kind == BootStateBulk::vram)
                return p;
        throw std::runtime_error("no VRAM payload");
    }
};

class SnapPagesTest : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override
    {
        state_machine_boot(&cpu);
        gpu_vram_dirty_set_tracking(1);
        boot_state_vram_mirror_reset();
    }
    void TearDown() override
    {
        gpu_vram_dirty_set_tracking(0);
        snap_pages_drop_spares();
    }
    void capture(const Snapshot *earlier, Snapshot *out)
    {
        ASSERT_EQ(1, snap_pages_capture(&cpu, k_bios, k_entry, earlier ? &earlier->pages : nullptr, &out->pages,
                                        &out->bytes, &out->size));
    }
    static void gp0(std::initializer_list<uint32_t> words)
    {
        for (uint32_t w : words) gpu_write_gp0(w);
    }
    static uint32_t at(int x, int y) { return uint32_t(y) << 16 | uint32_t(x); }
};

}  // namespace

TEST_F(SnapPagesTest, ADrawingInsideOneTileChangesOnlyThatTilesPage)
{
    const struct {
        const char *what;
        std::vector<uint32_t> words;
        size_t tile;  // column * 16 + band
    } cases[] = {
        {"fill", {0x0200001Fu, at(64, 32), at(16, 8)}, 1 * 16 + 1},
        {"flat triangle", {0x200003E0u, at(130, 70), at(140, 70), at(130, 80)}, 2 * 16 + 2},
        {"line", {0x40007C00u, at(600, 200), at(610, 205)}, 9 * 16 + 6},
        {"upload", {0xA0000000u, at(200, 300), at(2, 1), 0x7FFF7FFFu}, 3 * 16 + 9},
        {"copy", {0x80000000u, at(130, 70), at(1000, 500), at(8, 4)}, 15 * 16 + 15},
    };
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u});
    auto before = std::make_unique<Snapshot>();
    capture(nullptr, before.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t w : c.words) gpu_write_gp0(w);
        auto after = std::make_unique<Snapshot>();
        capture(before.get(), after.get());
        const SnapPayload &old = before->vram(), &now = after->vram();
        ASSERT_EQ(256u, now.runs.size() * k_snap_run_pages);
        for (size_t i = 0; i < 256; ++i)
            EXPECT_EQ(i != c.tile, now.page(i) == old.page(i)) << "page " << i;
        EXPECT_NE(0, std::memcmp(old.page(c.tile), now.page(c.tile), k_snap_page_bytes));
        for (size_t r = 0; r < now.runs.size(); ++r)
            EXPECT_EQ(r != c.tile / k_snap_run_pages, now.runs[r] == old.runs[r]) << "run " << r;

        // The tiles go back to their places: VRAM as it was at the capture.
        std::vector<uint8_t> state;
        ASSERT_TRUE(snap_pages_expand(after->bytes, after->size, after->pages, &state));
        const std::vector<uint16_t> drawn(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
        std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        ASSERT_EQ(1, boot_state_load_buffer(state.data(), state.size(), k_bios, k_entry, &cpu));
        EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), gpu_get_vram()));
        // After a load VRAM is compared once; the captures after that go by the dirty tiles again.
        before = std::make_unique<Snapshot>();
        capture(after.get(), before.get());
    }
}

TEST_F(SnapPagesTest, ASnapshotKeepsItsPagesWhenTheOnesBesideItGo)
{
    // b shares all but one tile with a; a goes, its own page is reused by c, and the pages are let go for
    // good only once no snapshot holds one. Each snapshot still expands to the VRAM it was taken of.
    gp0({0xE3000000u, 0xE4000000u | (511u << 10) | 1023u, 0xE5000000u});
    auto a = std::make_unique<Snapshot>(), b = std::make_unique<Snapshot>(), c = std::make_unique<Snapshot>();
    capture(nullptr, a.get());
    gp0({0x0200001Fu, at(64, 32), at(16, 8)});
    capture(a.get(), b.get());
    const std::vector<uint16_t> at_b(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    a.reset();
    snap_pages_drop_spares();  // b still holds pages: nothing goes
    gp0({0x020003E0u, at(64, 32), at(16, 8)});
    capture(b.get(), c.get());
    const std::vector<uint16_t> at_c(gpu_get_vram(), gpu_get_vram() + 1024 * 512);
    for (const auto &[snapshot, vram] : {std::pair{b.get(), &at_b}, std::pair{c.get(), &at_c}}) {
        std::vector<uint8_t> state;
        ASSERT_TRUE(snap_pages_expand(snapshot->bytes, snapshot->size, snapshot->pages, &state));
        std::memset(gpu_get_vram(), 0, 1024 * 512 * 2);
        ASSERT_EQ(1, boot_state_load_buffer(state.data(), state.size(), k_bios, k_entry, &cpu));
        EXPECT_TRUE(std::equal(vram->begin(), vram->end(), gpu_get_vram()));
    }
}
