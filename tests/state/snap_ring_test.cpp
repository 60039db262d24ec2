// The snapshot ring: replacement of a present tick, eviction of the smallest tick when full, drops, and
// ownership of the stored bytes.
#include "state/rbe_snap_ring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

uint8_t *bytes_of(uint8_t value, size_t n = 4)
{
    auto *p = static_cast<uint8_t *>(std::malloc(n));
    std::memset(p, value, n);
    return p;
}

struct Ring {
    SnapRing *ring;
    explicit Ring(uint32_t capacity) : ring(rbe_snap_ring_create(capacity)) {}
    ~Ring() { rbe_snap_ring_destroy(ring); }
};

}  // namespace

TEST(SnapRing, CapacityIsClampedAndAnEmptyRingAnswersZero)
{
    const struct {
        uint32_t asked, depth;
    } cases[] = {{0, 40}, {1, 1}, {512, 512}, {513, 512}, {100000, 512}};
    for (const auto &c : cases) {
        Ring r(c.asked);
        EXPECT_EQ(c.depth, rbe_snap_ring_depth(r.ring)) << c.asked;
        EXPECT_EQ(0u, rbe_snap_ring_count(r.ring));
        EXPECT_EQ(0u, rbe_snap_ring_oldest_tick(r.ring));
        EXPECT_EQ(0u, rbe_snap_ring_newest_tick(r.ring));
    }
    EXPECT_EQ(0u, rbe_snap_ring_depth(nullptr));
    EXPECT_EQ(0, rbe_snap_ring_store(nullptr, 1, nullptr, 4));
}

TEST(SnapRing, AFullRingEvictsItsSmallestTickAndAPresentTickIsReplaced)
{
    Ring r(2);
    ASSERT_TRUE(rbe_snap_ring_store(r.ring, 10, bytes_of(1), 4));
    ASSERT_TRUE(rbe_snap_ring_store(r.ring, 20, bytes_of(2), 4));
    ASSERT_TRUE(rbe_snap_ring_store(r.ring, 20, bytes_of(3), 8));  // replaces: the count stays
    EXPECT_EQ(2u, rbe_snap_ring_count(r.ring));
    uint64_t size = 0;
    const uint8_t *p = rbe_snap_ring_peek(r.ring, 20, &size);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(8u, size);
    EXPECT_EQ(3, p[0]);

    ASSERT_TRUE(rbe_snap_ring_store(r.ring, 30, bytes_of(4), 4));  // evicts 10
    EXPECT_FALSE(rbe_snap_ring_has(r.ring, 10));
    ASSERT_TRUE(rbe_snap_ring_store(r.ring, 5, bytes_of(5), 4));  // evicts 20, the smallest stored
    EXPECT_TRUE(rbe_snap_ring_has(r.ring, 5));
    EXPECT_TRUE(rbe_snap_ring_has(r.ring, 30));
    EXPECT_FALSE(rbe_snap_ring_has(r.ring, 20));
    EXPECT_EQ(5u, rbe_snap_ring_oldest_tick(r.ring));
    EXPECT_EQ(30u, rbe_snap_ring_newest_tick(r.ring));
    EXPECT_EQ(nullptr, rbe_snap_ring_peek(r.ring, 20, &size));
    EXPECT_EQ(0u, size);
}

TEST(SnapRing, DropsAfterATickAndByTick)
{
    Ring r(8);
    for (uint32_t t : {10u, 20u, 30u, 40u}) ASSERT_TRUE(rbe_snap_ring_store(r.ring, t, bytes_of(uint8_t(t)), 4));
    EXPECT_EQ(2u, rbe_snap_ring_drop_after(r.ring, 20));
    EXPECT_EQ(2u, rbe_snap_ring_count(r.ring));
    EXPECT_EQ(20u, rbe_snap_ring_newest_tick(r.ring));
    EXPECT_EQ(1, rbe_snap_ring_drop_tick(r.ring, 10));
    EXPECT_EQ(0, rbe_snap_ring_drop_tick(r.ring, 10));
    EXPECT_EQ(1u, rbe_snap_ring_count(r.ring));
    // Freed slots are found again after the cursor wraps.
    for (uint32_t t = 100; t < 107; ++t) ASSERT_TRUE(rbe_snap_ring_store(r.ring, t, bytes_of(1), 4));
    EXPECT_EQ(8u, rbe_snap_ring_count(r.ring));
    rbe_snap_ring_clear(r.ring);
    EXPECT_EQ(0u, rbe_snap_ring_count(r.ring));
}

TEST(SnapRing, CallbacksSaveIntoAndLoadFromTheRing)
{
    Ring r(4);
    struct User {
        uint32_t loaded_tick = 0;
        uint8_t first = 0;
        bool fail = false;
    } user;
    SnapRingCallbacks cb{&user,
                         [](void *u, uint32_t tick, uint8_t **bytes, uint64_t *size) {
                             if (static_cast<User *>(u)->fail)
                                 return 0;
                             *bytes = bytes_of(uint8_t(tick), 16);
                             *size = 16;
                             return 1;
                         },
                         [](void *u, uint32_t tick, const uint8_t *bytes, uint64_t) {
                             static_cast<User *>(u)->loaded_tick = tick;
                             static_cast<User *>(u)->first = bytes[0];
                             return 7;
                         }};
    EXPECT_EQ(1, rbe_snap_ring_save(r.ring, 9, &cb));
    EXPECT_EQ(7, rbe_snap_ring_load(r.ring, 9, &cb));
    EXPECT_EQ(9u, user.loaded_tick);
    EXPECT_EQ(9, user.first);
    EXPECT_EQ(0, rbe_snap_ring_load(r.ring, 8, &cb));
    user.fail = true;
    EXPECT_EQ(0, rbe_snap_ring_save(r.ring, 11, &cb));
    EXPECT_FALSE(rbe_snap_ring_has(r.ring, 11));
}
