// BIOS backend registry: seeding with the built-ins, duplicates, capacity, lookups, activation, and
// dispatch through the active backend.
#include <gtest/gtest.h>

#include <vector>

#include "guest/psx_bios_backend.h"
#include "tests/core/fakes/neighbours.h"

namespace {

// Only the identifier, the bundled flag and the CRC vary. The initialiser is positional, so it
// depends on the field order of psx_bios_image.
struct psx_bios_image make_image(const char *id, uint32_t bundled, uint32_t crc) {
    return {0x500, 0x8500, 0x10000, 0x30000, 0, 0x80000, crc, 0, "0", id, bundled};
}

// Shared by both callbacks below. A plain dispatch adds one word and a call adds two, the target
// and then the return address, so the sequence shows which callback ran.
std::vector<uint32_t> s_dispatched;
void dispatch(CPUState *, uint32_t address) { s_dispatched.push_back(address); }
void dispatch_call(CPUState *, uint32_t address, uint32_t return_address) {
    s_dispatched.push_back(address);
    s_dispatched.push_back(return_address);
}

// The registry is shared by the whole process and this test expects just the two built-ins, so it
// has to run before the test that adds backends.
TEST(BiosRegistry, SeededWithTheBuiltInsInOrder) {
    EXPECT_EQ(psx_bios_registry_seeded_count(), 2u);
    EXPECT_STREQ(psx_bios_registry[0]->image->image_id, "OPENBIOS");
    EXPECT_STREQ(psx_bios_registry[1]->image->image_id, "SCPH-1001");
    EXPECT_EQ(psx_bios_find("SCPH-1001"), psx_bios_registry[1]);
    EXPECT_EQ(psx_bios_find("scph-1001"), nullptr) << "identifiers are case-sensitive";
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    EXPECT_EQ(psx_bios_bundled(), psx_bios_registry[0]);
    EXPECT_EQ(psx_bios_has_selectable(), 1) << "the retail backend needs the user's dump";
}

// Static storage keeps the backends valid after the test, since the registry holds pointers to
// them. All seven share one identifier and still take separate slots, so a duplicate is not judged
// by its name.
TEST(BiosRegistry, DuplicatesAndCapacity) {
    static struct psx_bios_image images[7];
    static psx_bios_backend backends[7];
    for (int i = 0; i < 7; ++i) {
        images[i] = make_image("EXTRA", 1, (uint32_t)i);
        backends[i] = {&images[i], dispatch, dispatch_call, nullptr, 0, nullptr, 0};
    }
    EXPECT_EQ(psx_bios_register(&backends[0]), 1);
    EXPECT_EQ(psx_bios_register(&backends[0]), 1) << "already registered";
    EXPECT_EQ(psx_bios_registry_seeded_count(), 3u);
    // The two built-ins, the first extra and these five fill the eight slots; backends[6] is then
    // one too many.
    for (int i = 1; i < 6; ++i) EXPECT_EQ(psx_bios_register(&backends[i]), 1);
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    EXPECT_EQ(psx_bios_register(&backends[6]), 0) << "a ninth backend";
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    psx_bios_backend no_image = {nullptr, dispatch, dispatch_call, nullptr, 0, nullptr, 0};
    EXPECT_EQ(psx_bios_register(&no_image), 0);
    EXPECT_EQ(psx_bios_register(nullptr), 0);
}

// The backend is activated without having been registered.
TEST(BiosRegistry, ActivationCopiesTheImageAndResetsTheHooks) {
    static const uint32_t bodies[][3] = {{0x500, 0x500, 0x540}};
    static const uint32_t ranges[][2] = {{0x510, 0x520}};
    static struct psx_bios_image image = make_image("ACTIVE", 0, 0x37157331);
    static psx_bios_backend backend = {&image, dispatch, dispatch_call, bodies, 1, ranges, 1};
    g_fake.hle_configure_calls.clear();
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    psx_bios_backend no_image = backend;
    no_image.image = nullptr;
    EXPECT_EQ(psx_bios_activate(&no_image), 0);
    ASSERT_EQ(psx_bios_activate(&backend), 1);
    EXPECT_EQ(psx_bios_active, &backend);
    EXPECT_EQ(psx_bios_image.crc32, 0x37157331u);
    EXPECT_STREQ(psx_bios_image.image_id, "ACTIVE");
    // The kernel tables are compared by address: activation points at the backend's own arrays, so
    // they must outlive it, unlike the image, which is copied.
    EXPECT_EQ(psx_bios_kernel_bodies, bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 1u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges, ranges);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);
    EXPECT_EQ(g_fake.hle_configure_calls, (std::vector<std::pair<int, int>>{{0, 0}}));
    image.crc32 = 0;
    EXPECT_EQ(psx_bios_image.crc32, 0x37157331u) << "activation keeps a copy";

    s_dispatched.clear();
    psx_dispatch(nullptr, 0xBFC00000);
    psx_dispatch_call(nullptr, 0x80001000, 0x80002000);
    EXPECT_EQ(s_dispatched, (std::vector<uint32_t>{0xBFC00000, 0x80001000, 0x80002000}));
    static psx_bios_backend silent = {&image, nullptr, nullptr, nullptr, 0, nullptr, 0};
    psx_bios_activate(&silent);
    psx_dispatch(nullptr, 0xBFC00000);  // no entry: nothing happens
    // Still the three words of the two earlier dispatches: one from the plain dispatch and two
    // from the call.
    EXPECT_EQ(s_dispatched.size(), 3u);
}

}  // namespace
