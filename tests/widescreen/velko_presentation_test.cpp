// The game's presentation plug-ins against the whole runtime: the aspect chosen from the option, the HUD
// panels and background strips tagged in a display list built in RAM at the game's addresses, and the
// texture filter. The display setters and the option lookup are the link's wrapped doubles (see
// CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/cpu_state.h"
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"
#include "widescreen/velko_presentation.h"
#include "widescreen/widescreen.h"

namespace {

// Calls the plug-ins' functions directly and checks what they leave behind. The doubles append
// each call to a shared log, which a test clears before acting and then compares in order. The
// tagging tests write linked packets into emulated RAM, run the walker from a head address, and
// look at the global tag tables and at how far the named counters moved.
std::vector<std::string> g_calls;
const char              *g_aspect = nullptr;  // the "aspect" option, or none

std::map<std::string, uint64_t> counters(void) {
    const char *names[128];
    uint64_t    totals[128];
    const int   n = psx_mod_counters_snapshot(names, totals, nullptr, 128, nullptr);
    std::map<std::string, uint64_t> out;
    for (int i = 0; i < n; ++i) out[names[i]] = totals[i];
    return out;
}

}  // namespace

extern "C" {
// The linker wraps by symbol name, so this is the mangled C++ name with a prefix, and extern "C"
// stops it being mangled again. The trailing jj encodes two unsigned parameters; a changed
// signature in the runtime needs a changed name here.
int __wrap__Z32psx_mod_set_fixed_display_aspectjj(uint32_t num, uint32_t den) {
    g_calls.push_back("fixed " + std::to_string(num) + ":" + std::to_string(den));
    return 1;
}
int __wrap__Z35psx_mod_set_adaptive_display_aspectjj(uint32_t num, uint32_t den) {
    g_calls.push_back("adaptive " + std::to_string(num) + ":" + std::to_string(den));
    return 1;
}
int __wrap__Z26psx_mod_set_texture_filteri(int mode) {
    g_calls.push_back("filter " + std::to_string(mode));
    return 1;
}
int __wrap_psx_mod_option_value(const char *package, const char *feature, const char *option, char *out,
                                uint32_t size) {
    // Logged before the value is looked at, so a lookup that finds nothing still shows up in the
    // expected calls.
    g_calls.push_back(std::string("option ") + package + " " + feature + " " + option);
    // A value of exactly size characters is refused as well, since the terminator needs a byte.
    // The output buffer is then left untouched.
    if (!g_aspect || std::strlen(g_aspect) >= size) return 0;
    std::strcpy(out, g_aspect);
    return 1;
}
}

namespace {

TEST(VelkoPresentation, PlugInsAreRegistered) {
    const auto &plugins = KorvalithV4::registered_plugins();
    ASSERT_TRUE(plugins.count("velko.adaptive-view"));
    ASSERT_TRUE(plugins.count("velko.presentation.stable-textures"));
    const KorvalithV4::RegisteredPlugin &view = plugins.at("velko.adaptive-view");
    EXPECT_EQ(view.activation, velko_adaptive_view);
    // One hook only, at the address that walk() below passes to the tagging function.
    ASSERT_EQ(view.entry_hooks.size(), 1u);
    EXPECT_EQ(view.entry_hooks[0].address, 0x80052CF0u);
    const KorvalithV4::RegisteredPlugin &textures = plugins.at("velko.presentation.stable-textures");
    EXPECT_EQ(textures.activation, velko_stable_textures);
    EXPECT_EQ(textures.savestate, velko_stable_textures);
}

TEST(VelkoPresentation, AspectFromTheOption) {
    struct Case {
        const char              *aspect;
        std::vector<std::string> setters;
    };
    // No value, "adaptive" and the unknown "wide" all end in the same pair of calls, fixed 16:9
    // first and then adaptive. A recognised ratio makes a single call.
    const Case k_cases[] = {
        {nullptr, {"fixed 16:9", "adaptive 0:0"}},
        {"adaptive", {"fixed 16:9", "adaptive 0:0"}},
        {"4:3", {"fixed 4:3"}},
        {"21:9", {"fixed 21:9"}},
        {"32:9", {"fixed 32:9"}},
        {"wide", {"fixed 16:9", "adaptive 0:0"}},
    };
    for (const Case &c : k_cases) {
        g_calls.clear();
        g_aspect = c.aspect;
        // Cleared for each case, so that the 1 read back afterwards can only come from this
        // activation.
        psx_mod_set_native_wide_projection_correction(0);
        velko_adaptive_view();
        std::vector<std::string> want = {"option velko.enhancement.widescreen widescreen aspect"};
        want.insert(want.end(), c.setters.begin(), c.setters.end());
        EXPECT_EQ(g_calls, want) << (c.aspect ? c.aspect : "(none)");
        EXPECT_EQ(gpu_ws_native_wide_projection_correction(nullptr), 1);
    }
    psx_mod_set_native_wide_projection_correction(0);
    g_calls.clear();
    velko_stable_textures();
    EXPECT_EQ(g_calls, std::vector<std::string>{"filter 2"});
}

class VelkoTagging : public testing::Test {
protected:
    void SetUp() override {
        gpu_ws_configure(16, 9, 0, 0, 2);
        std::memset(ws_hud_anchor_tags, 0, sizeof ws_hud_anchor_tags);
        std::memset(ws_background_tags, 0, sizeof ws_background_tags);
        // The count has to be reset together with the table it belongs to, as both outlive a
        // single test.
        ws_background_tags_used = 0;
        // Counters keep running across tests, so a baseline is taken here and added() reports the
        // difference.
        before = counters();
    }
    void TearDown() override { gpu_ws_configure(4, 3, 0, 0, 0); }

    // A packet at `address` linking to `next`, with its command words.
    static void packet(uint32_t address, uint32_t next, const std::vector<uint32_t> &words) {
        // Length in words goes in the top byte, the link in the low 24 bits. A nine-word panel
        // linking to 0x800C26E4 gets the header 0x090C26E4; a link of 0xFFFFFF ends the list.
        psx_mod_write_word(address, (uint32_t(words.size()) << 24) | (next & 0xFFFFFF));
        for (size_t i = 0; i < words.size(); ++i) psx_mod_write_word(address + 4 + 4 * uint32_t(i), words[i]);
    }
    // Masking keeps a negative x from spilling into the y half.
    static uint32_t vertex(int x, int y) { return (uint32_t(y & 0xFFFF) << 16) | uint32_t(x & 0xFFFF); }
    static std::vector<uint32_t> panel(void) {
        return {0x2C808080u, vertex(8, 8), 0, vertex(72, 8), 0, vertex(8, 40), 0, vertex(72, 40), 0};
    }
    static std::vector<uint32_t> gouraud_strip(int y0, int y2) {
        return {0x38000000u, vertex(0, y0), 0, vertex(320, y0), 0, vertex(0, y2), 0, vertex(320, y2)};
    }
    static bool tagged(const WsTagRecord (&table)[k_ws_tag_slots], uint32_t packet) {
        // Tags are keyed by the first command word, just after the header, as a physical address:
        // packet 0x80120000 has key 0x00120004. The whole table is scanned, so slot placement does
        // not matter.
        for (const WsTagRecord &t : table)
            if (t.used && t.key == ((packet + 4) & 0x1FFFFFFFu)) return true;
        return false;
    }
    uint64_t added(const char *name) { return counters()[name] - before[name]; }
    void     walk(uint32_t head) {
        CPUState cpu{};
        // Register 4 is a0, the first argument in the MIPS calling convention; the walker takes
        // the list head from it.
        cpu.gpr[4] = head;
        velko_tag_backdrop(&cpu, 0x80052CF0u);
    }
    std::map<std::string, uint64_t> before;
};

TEST_F(VelkoTagging, HudPanelsAndBackgroundStripsOfTheList) {
    psx_mod_write_word(0x800427F8u, 0x3C02800Cu);
    psx_mod_write_word(0x80024DA0u, 0x3C028011u);
    // These three packets have identical contents, so only their addresses can decide the anchor:
    // two count as hud-left, the one at 0x80110434 as preview-right.
    packet(0x800C26BCu, 0x800C26E4u, panel());
    packet(0x800C26E4u, 0x80110434u, panel());
    packet(0x80110434u, 0x80120000u, panel());
    // Bottom edge 240 is accepted and 241 is not. The walk goes on past the rejected packet, as
    // the strip after it is still tagged.
    packet(0x80120000u, 0x80120040u, gouraud_strip(16, 240));
    packet(0x80120040u, 0x80120080u, gouraud_strip(16, 241));  // past the bottom: not a strip
    packet(0x80120080u, 0x80FFFFFFu, {0x28000000u, vertex(0, 0), vertex(320, 0), vertex(0, 100), vertex(320, 100)});
    walk(0x800C26BCu);
    EXPECT_TRUE(tagged(ws_hud_anchor_tags, 0x800C26BCu));
    EXPECT_TRUE(tagged(ws_hud_anchor_tags, 0x800C26E4u));
    EXPECT_TRUE(tagged(ws_hud_anchor_tags, 0x80110434u));
    EXPECT_TRUE(tagged(ws_background_tags, 0x80120000u));
    EXPECT_FALSE(tagged(ws_background_tags, 0x80120040u));
    EXPECT_TRUE(tagged(ws_background_tags, 0x80120080u)) << "a monochrome strip";
    EXPECT_EQ(added("velko.wide.hud-left"), 2u);
    EXPECT_EQ(added("velko.wide.preview-right"), 1u);
    EXPECT_EQ(added("velko.wide.background"), 2u);
}

TEST_F(VelkoTagging, AnotherBuildGetsNoAnchors) {
    // Differs from the word in the test above in its last digit only, which is enough to leave the
    // same panel at the same address untagged.
    psx_mod_write_word(0x800427F8u, 0x3C02800Du);
    packet(0x800C26BCu, 0x80FFFFFFu, panel());
    walk(0x800C26BCu);
    EXPECT_FALSE(tagged(ws_hud_anchor_tags, 0x800C26BCu));
    EXPECT_EQ(added("velko.wide.hud-left"), 0u);
}

TEST_F(VelkoTagging, WalksEndAtLoopsBadLinksAndTheStepLimit) {
    struct Case {
        const char *what;
        uint32_t    next;  // of the second packet
        bool        third_tagged;
    };
    // The second packet is tagged in each case, because its link is examined only after the packet
    // itself. The third is reached through the plain link alone; 0x80200000 is the first address
    // after 2 MB of RAM.
    const Case k_cases[] = {
        {"a link to itself", 0x80130040u, false},
        {"a misaligned link", 0x80130082u, false},
        {"a link past RAM", 0x80200000u, false},
        {"a plain link", 0x80130080u, true},
    };
    for (const Case &c : k_cases) {
        // Called by hand to wipe the tags of the previous case, which uses the same addresses.
        SetUp();
        packet(0x80130000u, 0x80130040u, gouraud_strip(0, 20));
        packet(0x80130040u, c.next, gouraud_strip(20, 40));
        packet(0x80130080u, 0x80FFFFFFu, gouraud_strip(40, 60));
        walk(0x80130000u);
        EXPECT_TRUE(tagged(ws_background_tags, 0x80130040u)) << c.what;
        EXPECT_EQ(tagged(ws_background_tags, 0x80130080u), c.third_tagged) << c.what;
    }

    // A ring of two packets is walked for 8192 steps, then left.
    SetUp();
    packet(0x80140000u, 0x80140040u, gouraud_strip(0, 20));
    packet(0x80140040u, 0x80140000u, gouraud_strip(20, 40));
    walk(0x80140000u);
    // Neither packet links to itself, so only the step limit ends this walk. A strip is counted on
    // every visit, even when already tagged, which makes the counter equal the number of steps.
    EXPECT_EQ(added("velko.wide.background"), 8192u);
}

}  // namespace
