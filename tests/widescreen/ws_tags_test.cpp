// The tag writers: which packets each accepts, the slot chosen on insertion, freshness, fingerprints and
// the HUD-anchor and background counters the lookups keep.
#include <cstring>
#include <vector>

#include "core/cpu_state.h"
#include "core/host_frame_count.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_backdrop.h"
#include "widescreen/ws_tags.h"

namespace {

// Writes display-list packets into fake RAM, tags them by address, then makes the same packet the
// current GP0 command and asks the lookups what they find. Writers and lookups share global tables
// and counters, which clear_tables() empties around each test, and s_frame_count, which dates a
// tag when written and gives its age when looked up. Order matters: the packet must be in RAM
// before it is tagged, because the tag is matched against its words, and before executing(), which
// copies them into the command buffer. Mode and frame are set before tagging too.
constexpr uint32_t k_mono_quad = 0x28102030u;      // 5 words
constexpr uint32_t k_semi_mono_quad = 0x2A102030u;  // 5 words, semi-transparent
constexpr uint32_t k_gouraud_quad = 0x38102030u;   // 8 words
constexpr uint32_t k_textured_rect = 0x64808080u;  // 4 words
constexpr uint32_t k_fill = 0x02000000u;           // not a drawing command

class WsTags : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        clear_tables();
        gp1(0x03000000u);  // display on
        gp1(0x08000001u);  // 320 wide
        gp1(0x05000000u);
    }
    void TearDown() override {
        clear_tables();
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        GpuTest::TearDown();
    }
    static void clear_tables(void) {
        // A zeroed record has used at 0, so it counts as an empty slot whatever its key.
        std::memset(ws_tags, 0, sizeof ws_tags);
        std::memset(ws_hud_anchor_tags, 0, sizeof ws_hud_anchor_tags);
        std::memset(ws_background_tags, 0, sizeof ws_background_tags);
        std::memset(ws_reveal_clear_tags, 0, sizeof ws_reveal_clear_tags);
        std::memset(ws_screen_mask_tags, 0, sizeof ws_screen_mask_tags);
        std::memset(ws_repeat_rect_tags, 0, sizeof ws_repeat_rect_tags);
        std::memset(ws_radial_screen_mask_tags, 0, sizeof ws_radial_screen_mask_tags);
        std::memset(ws_primitive_roles, 0, sizeof ws_primitive_roles);
        // These marks and the counters live outside the tables, so clearing the records alone
        // would carry them into the next case, where exact totals are expected.
        ws_background_tags_used = 0;
        ws_background_tag_frame = 0;
        ws_hud_tag_stats = WsTagStats{};
        ws_background_tag_stats = WsTagStats{};
    }
    static void native_wide(void) {
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
    }
    // A display-list packet at `address`: its header word, then the command words.
    static void packet(uint32_t address, std::vector<uint32_t> words) {
        // The top byte of the header is the word count and the low 24 bits are the link, here the
        // end-of-list value; five words give 0x05FFFFFF.
        fake::poke32(address, (uint32_t(words.size()) << 24) | 0xFFFFFFu);
        for (size_t i = 0; i < words.size(); ++i) fake::poke32(address + 4 + 4 * uint32_t(i), words[i]);
    }
    static std::vector<uint32_t> mono_quad(uint32_t first = k_mono_quad) {
        return {first, vertex(0, 0), vertex(320, 0), vertex(0, 240), vertex(320, 240)};
    }
    // Makes the packet at `address` the GP0 command being executed, with the words now in RAM.
    static void executing(uint32_t address, uint32_t count) {
        // The source address is that of the command word, one word past the header. The words are
        // copied once, so a test can change gp0_cmd_buf afterwards and make the command differ
        // from what was tagged while RAM stays as it was.
        gp0_cmd_source_addr = address + 4;
        gp0_words_needed = int32_t(count);
        for (uint32_t i = 0; i < count; ++i) gp0_cmd_buf[i] = psx_read_word(address + 4 + 4 * i);
    }
    static void frame(uint64_t f) { s_frame_count = f; }
};

// Scans the whole table instead of computing a slot, so the answer does not depend on where a
// writer put the record. The used flag is needed because cleared records all have key 0.
template <typename Record, size_t N> bool held(const Record (&table)[N], uint32_t key) {
    for (const Record &t : table)
        if (t.used && t.key == key) return true;
    return false;
}

TEST_F(WsTags, WhatEachWriterAccepts) {
    // The key drops the segment bits from the command address: 0x80010004 becomes 0x00010004.
    const uint32_t A = 0x80010000u;  // packet address; its command words start at A + 4
    const uint32_t K = 0x00010004u;  // their key
    struct Case {
        const char           *what;
        std::vector<uint32_t> words;
        uint32_t              address;
        bool                  native;  // native wide 16:9, else plain 4:3
        void (*tag)(uint32_t);
        bool (*stored)(uint32_t key);
        bool accepted;
    };
    // None of these lambdas captures anything, so they convert to the plain function pointers in
    // Case.
    const auto hud = [](uint32_t a) { gpu_ws_tag_hud_prim(a, -1); };
    const auto hud_held = [](uint32_t k) { return held(ws_hud_anchor_tags, k); };
    const auto bg = [](uint32_t a) { gpu_ws_tag_background_prim(a); };
    const auto bg_held = [](uint32_t k) { return held(ws_background_tags, k); };
    const auto reveal = [](uint32_t a) { gpu_ws_tag_black_reveal_rect(a); };
    const auto reveal_held = [](uint32_t k) { return held(ws_reveal_clear_tags, k); };
    const auto repeat = [](uint32_t a) { gpu_ws_tag_repeat_rect(a, 64); };
    const auto repeat_held = [](uint32_t k) { return held(ws_repeat_rect_tags, k); };
    const auto mask = [](uint32_t a) { gpu_ws_tag_screen_mask_quad(a); };
    const auto mask_held = [](uint32_t k) { return held(ws_screen_mask_tags, k); };
    // The writer hands back the scale it was given, and the table expects this for the refused
    // rectangle too.
    const auto radial = [](uint32_t a) { EXPECT_EQ(gpu_ws_tag_radial_screen_mask_quad(a, 2.5f), 2.5f); };
    const auto radial_held = [](uint32_t k) { return held(ws_radial_screen_mask_tags, k); };
    const std::vector<uint32_t> rect = {k_textured_rect, vertex(0, 0), 0x00000010u, 0x00100040u};  // u 16, 64 x 16
    // 200 + 64 = 264 runs past the 256 texels of a texture page, while the rectangle above ends at
    // 80.
    const std::vector<uint32_t> wide_rect = {k_textured_rect, vertex(0, 0), 0x000000C8u, 0x00100040u};  // u 200
    const std::vector<uint32_t> gouraud = {k_gouraud_quad, vertex(0, 0), 0, vertex(320, 0), 0, vertex(0, 240), 0,
                                           vertex(320, 240)};
    // A packet at 0x801FFFF8 has its header and first command word in the last 8 bytes of the 2 MB
    // of RAM, and its other four words would lie beyond.
    const Case k_cases[] = {
        {"hud anchor", mono_quad(), A, true, hud, hud_held, true},
        {"hud anchor without widescreen", mono_quad(), A, false, hud, hud_held, false},
        {"hud anchor on a misaligned address", mono_quad(), A + 2, true, hud, hud_held, false},
        {"hud anchor on a fill command", {k_fill, 0, 0}, A, true, hud, hud_held, false},
        {"hud anchor past the end of RAM", mono_quad(), 0x801FFFF8u, true, hud, hud_held, false},
        {"background on an opaque quad", mono_quad(), A, true, bg, bg_held, true},
        {"background on a semi-transparent quad", mono_quad(k_semi_mono_quad), A, true, bg, bg_held, false},
        {"background on a rectangle", rect, A, true, bg, bg_held, false},
        {"reveal clear on a textured rectangle", rect, A, true, reveal, reveal_held, true},
        {"reveal clear on a quad", mono_quad(), A, true, reveal, reveal_held, false},
        {"repeat on a textured rectangle", rect, A, true, repeat, repeat_held, true},
        {"repeat past the texture page", wide_rect, A, true, repeat, repeat_held, false},
        {"repeat in plain 4:3", rect, A, false, repeat, repeat_held, false},
        {"screen mask on a mono quad", mono_quad(), A, true, mask, mask_held, true},
        {"screen mask on a semi-transparent mono quad", mono_quad(k_semi_mono_quad), A, true, mask, mask_held, true},
        {"screen mask on a gouraud quad", gouraud, A, true, mask, mask_held, false},
        {"radial mask on a mono quad", mono_quad(), A, true, radial, radial_held, true},
        {"radial mask on a gouraud quad", gouraud, A, true, radial, radial_held, true},
        {"radial mask on a rectangle", rect, A, true, radial, radial_held, false},
    };
    for (const Case &c : k_cases) {
        // The rows share key K, so a record accepted in one row would otherwise be found in the
        // next.
        clear_tables();
        if (c.native) native_wide();
        else gpu_ws_configure(4, 3, 0, 0, 0);
        // Words are written on a word boundary; in the misaligned case the packet sits at A and
        // the tag call alone gets A + 2.
        packet(c.address & ~3u, c.words);
        c.tag(c.address);
        EXPECT_EQ(c.stored(K), c.accepted) << c.what;
    }

    // Repeat periods and radial scales out of range are refused.
    native_wide();
    packet(A, rect);
    clear_tables();
    for (int32_t period : {0, 4097}) gpu_ws_tag_repeat_rect(A, period);
    EXPECT_FALSE(held(ws_repeat_rect_tags, K));
    packet(A, mono_quad());
    // Every ordered comparison with NaN is false, so a check that refuses scales below or above
    // its limits would let NaN through; this value pins that down.
    for (float scale : {0.5f, 65.0f, __builtin_nanf("")}) gpu_ws_tag_radial_screen_mask_quad(A, scale);
    EXPECT_FALSE(held(ws_radial_screen_mask_tags, K));
}

TEST_F(WsTags, HudAnchorFreshnessFingerprintAndCounters) {
    const uint32_t A = 0x80020000u;
    native_wide();
    packet(A, mono_quad());
    frame(100);
    gpu_ws_tag_hud_prim(A, 1);
    executing(A, 5);
    int32_t side = 0;
    // A tag stays fresh at ages 0, 1 and 2, which makes the three hits counted below.
    for (uint64_t f : {100, 101, 102}) {
        frame(f);
        EXPECT_TRUE(ws_explicit_hud_anchor(&side)) << f;
        EXPECT_EQ(side, 1);
    }
    frame(103);
    EXPECT_FALSE(ws_explicit_hud_anchor(&side)) << "three frames old";
    // The frame counter is unsigned, so 99 - 100 wraps to a huge age; such a tag must count as
    // stale and not as new.
    frame(99);
    EXPECT_FALSE(ws_explicit_hud_anchor(&side)) << "stamped after the current frame (a state load)";
    // Back to an age of one frame, so the changed word is the only cause of the miss.
    frame(101);
    gp0_cmd_buf[2] ^= 0x100u;  // one byte of a vertex changed since tagging
    EXPECT_FALSE(ws_explicit_hud_anchor(&side));

    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_tag_hud_prim(A, -1);
    WsTagStats hud{}, bg{};
    gpu_ws_get_tag_stats(&hud, &bg);
    // Both tag calls count as tagged, the second also as rejected. The six lookups split into
    // three hits, two stale ones at frames 103 and 99, and one mismatch.
    EXPECT_EQ(hud.tagged, 2u);
    EXPECT_EQ(hud.rejected, 1u) << "widescreen off, no squeeze";
    EXPECT_EQ(hud.hits, 3u);
    EXPECT_EQ(hud.stale, 2u);
    EXPECT_EQ(hud.mismatched, 1u);
    // The rejected call came at frame 101 and did not move this.
    EXPECT_EQ(hud.last_tag_frame, 100u);
    EXPECT_EQ(hud.last_hit_frame, 102u);
    EXPECT_EQ(bg.tagged, 0u);
    gpu_ws_get_tag_stats(nullptr, nullptr);
}

// Nine packets whose keys share a home slot: the ninth takes the last stale slot of the eight, or the
// home slot while all eight are fresh.
TEST_F(WsTags, NinthCollidingPacketTakesTheLastStaleSlotOrTheHome) {
    native_wide();
    // 0x00030004 >> 2 is 0xC001, and the low 12 bits give slot 1. Keys 0x4000 apart differ by
    // 0x1000 after the shift, which the mask removes, so all nine start there.
    const uint32_t home = (0x00030004u >> 2) & 0xFFF;
    auto address = [](int i) { return 0x80030000u + uint32_t(i) * 0x4000u; };  // keys 0x4000 apart: one home
    for (int i = 0; i < 9; ++i) packet(address(i), mono_quad());
    auto slot_of = [&](int i) {
        const uint32_t key = (address(i) + 4) & 0x1FFFFFFFu;
        for (int s = 0; s < k_ws_tag_slots; ++s)
            if (ws_background_tags[s].used && ws_background_tags[s].key == key) return s;
        return -1;
    };
    struct Case {
        // The frame at which each of the eight is tagged; seen from frame 10, those of 5 and 7 are
        // stale and those of 10 are fresh.
        uint64_t    stale_frame[8];
        int         expected_slot;  // of the ninth, counted from the home slot
        const char *what;
    };
    const Case k_cases[] = {
        {{10, 10, 10, 10, 10, 10, 10, 10}, 0, "all fresh: the home slot"},
        {{5, 10, 5, 10, 10, 10, 10, 10}, 2, "the last stale one"},
        {{5, 10, 10, 10, 10, 10, 10, 7}, 7, "stale at the end"},
    };
    for (const Case &c : k_cases) {
        clear_tables();
        for (int i = 0; i < 8; ++i) {
            frame(c.stale_frame[i]);
            // An unused slot comes before a stale one: in the second row packet 1 is tagged at
            // frame 10, when slot 0 stamped 5 is already stale, and still lands one past the home
            // slot.
            gpu_ws_tag_background_prim(address(i));
            ASSERT_EQ(slot_of(i), int(home) + i);
        }
        frame(10);
        gpu_ws_tag_background_prim(address(8));
        EXPECT_EQ(slot_of(8), int(home) + c.expected_slot) << c.what;
        // Packet 3 is fresh in every row, so the ninth did not replace it. In the second row the
        // home slot is still stale at this point, so the search must look for the key itself
        // before it settles for a stale slot.
        gpu_ws_tag_background_prim(address(3));
        EXPECT_EQ(slot_of(3), int(home) + 3) << "a held key keeps its slot";
    }
}

TEST_F(WsTags, BackgroundTagsMakeTheirPolygonsBackdrop) {
    const uint32_t A = 0x80040000u;
    native_wide();
    packet(A, mono_quad());
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
    frame(50);
    gpu_ws_tag_background_prim(A);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 1);
    executing(A, 5);
    s_bg_phase_over = 1;  // past the frame's first gouraud polygon: only the tag makes it backdrop
    s_bg_phase_frame = 52;
    // Two frames after tagging, the last age at which the tag is fresh.
    frame(52);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    gp0_cmd_buf[1] ^= 1u;
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "rewritten since tagging";
    // Undoing the flip restores the match, so the next refusal comes from age alone.
    gp0_cmd_buf[1] ^= 1u;
    frame(53);
    s_bg_phase_frame = 53;
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0) << "no fresh background tag";
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1) << "tags were made in this run";

    WsTagStats bg{};
    gpu_ws_get_tag_stats(nullptr, &bg);
    // Of the three backdrop queries, the one at frame 52 is the hit, the rewritten one the
    // mismatch, and the one at frame 53 adds to neither.
    EXPECT_EQ(bg.tagged, 1u);
    EXPECT_EQ(bg.hits, 1u);
    EXPECT_EQ(bg.mismatched, 1u);
    EXPECT_EQ(bg.last_hit_frame, 52u);

    // The mode argument stays at 2, so it is the 4:3 shape that turns the answer to 0.
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0) << "not wider than 4:3";
    gpu_init();
    // Wide mode has to be set again, or the 4:3 shape alone would explain the 0.
    native_wide();
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0) << "a GPU reset forgets the tags";
}

TEST_F(WsTags, ScreenAndSpriteTags) {
    const uint32_t A = 0x80050000u;
    packet(A, mono_quad());
    executing(A, 5);
    gpu_ws_tag_screen_prim(A, 40);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "widescreen off";
    gpu_ws_set_full_2d(1);  // in gameplay, so the squeezed picture is shown
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_tag_screen_prim(A, 40);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    const WsSpriteTag *t = ws_screen_tag();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->anchor_x, 40);
    // The screen tag is still in the table; the mode alone changes the answer.
    native_wide();
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "native wide counts sprite tags only";

    gpu_ws_configure(16, 9, 0, 0, 1);
    struct Strip {
        int32_t period, width;
        bool    stored;
    };
    // Each refused strip breaks a different rule: no width, a width of 257 even though the period
    // of 300 is longer, a period of 4097, and a width of 32 that exceeds its period of 16.
    for (const Strip &s : {Strip{64, 32, true}, Strip{64, 0, false}, Strip{300, 257, false}, Strip{4097, 32, false},
                           Strip{16, 32, false}}) {
        // All strips tag the same packet, so an accepted one left behind would be found after a
        // refused one.
        std::memset(ws_tags, 0, sizeof ws_tags);
        gpu_ws_tag_tiled_strip(A, 0, s.period, s.width);
        t = ws_screen_tag();
        EXPECT_EQ(t != nullptr, s.stored) << s.period << " " << s.width;
        if (t) {
            EXPECT_EQ(t->period, s.period);
            EXPECT_EQ(t->repeat_width, s.width);
        }
    }
    std::memset(ws_tags, 0, sizeof ws_tags);
    gpu_ws_tag_stretched_prim(A, 100, 100, 0, 320);
    EXPECT_EQ(ws_screen_tag(), nullptr) << "an empty stretch";
    gpu_ws_tag_stretched_prim(A, 0, 320, 10, 300);
    ASSERT_NE(t = ws_screen_tag(), nullptr);
    EXPECT_EQ(t->anchor_x, 10);
    EXPECT_EQ(t->stretch_x1, 320);

    // A sprite tag names a0's packet and anchors at the halfword read at the anchor address.
    std::memset(ws_tags, 0, sizeof ws_tags);
    gpu_ws_configure(16, 9, 0x80060000u, 0, 1);
    // The low halfword 0xFFF6 is -10 as a signed value; the 0x1234 above it would spoil the result
    // if the whole word were read.
    fake::poke32(0x80060000u, 0x1234FFF6u);
    CPUState cpu{};
    cpu.gpr[4] = A;
    // Guest reads made through this CPU state go to the same fake RAM that poke32 fills.
    cpu.read32 = [](uint32_t a) { return psx_read_word(a); };
    frame(7);
    psx_ws_sprite_tag(&cpu);
    EXPECT_EQ(ws_last_tag_stamp, 7);
    int32_t anchor = 0;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, -10);
}

TEST_F(WsTags, PrimitiveRolesOfOneFrame) {
    const uint32_t A = 0x80070000u;
    packet(A, mono_quad());
    executing(A, 5);
    frame(20);
    gpu_ws_tag_hud_primitive(A, 5);
    // Tagged in the same frame as the HUD role, so it adds to the record instead of starting a new
    // one.
    gpu_ws_tag_world_primitive(A, 1);
    const WsPrimitiveRole *r = gpu_cmd_role();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hud_anchor, 1) << "the side is a sign";
    EXPECT_EQ(r->world, 1) << "both roles of one frame stay";
    frame(21);
    gpu_ws_tag_hud_primitive(A, -1);
    ASSERT_NE(r = gpu_cmd_role(), nullptr);
    EXPECT_EQ(r->hud_anchor, -1);
    EXPECT_EQ(r->world, 0) << "a new frame starts without the world role";
    // Three frames after the last tag at 21, one more than a role may age.
    frame(24);
    EXPECT_EQ(gpu_cmd_role(), nullptr) << "aged out";
    // A copy of the whole table shows a stray write in any slot, not just in the one that key 0
    // would map to.
    std::vector<WsPrimitiveRole> before(ws_primitive_roles, ws_primitive_roles + k_ws_tag_slots);
    gpu_ws_tag_world_primitive(0x80000000u, 1);  // key 0 names no packet
    EXPECT_EQ(std::memcmp(before.data(), ws_primitive_roles, sizeof ws_primitive_roles), 0);
}

// The native-wide HUD shift of one letter of a centred 18-letter text (one packet: a texture-page word,
// then 8x8 sprites from x 88) in the pinned packet range: by its own position the outer letters move out
// by the strip's width; an explicit centre anchor keeps a letter in place, a side anchor or a role side
// moves it to that side, and a role without a side leaves the position test in charge.
TEST_F(WsTags, HudShiftOfATextLetter) {
    const uint32_t A = 0x80080000u;
    std::vector<uint32_t> words{0xE1000600u};
    for (int i = 0; i < 18; ++i) {
        words.push_back(0x74808080u);
        words.push_back(vertex(88 + 8 * i, 196));
        words.push_back(0x00000041u);
    }
    packet(A, words);
    // The header and the texture-page word take 8 bytes, and each letter 12: the last one, number
    // 17, is at A + 212.
    const auto sprite = [&](int i) { return A + 8 + 12 * uint32_t(i); };  // the letter's command address
    struct Case {
        const char *what;
        int         letter;
        int         anchor;  // explicit HUD anchor side; 2: none
        int         role;    // role side; 2: none
        bool        in_range, corners;
        int32_t     shift;
    };
    // The 53 is half of what 16:9 adds to 320 pixels. Letter 0 covers x 88 to 96, letter 8 covers
    // 152 to 160 and letter 17 covers 224 to 232, so by position they go left, stay and go right.
    const Case k_cases[] = {
        {"first letter, by position", 0, 2, 2, true, false, -53},
        {"middle letter, by position", 8, 2, 2, true, false, 0},
        {"last letter, by position", 17, 2, 2, true, false, 53},
        {"outside the range, no corner pinning", 0, 2, 2, false, false, 0},
        {"outside the range, corner pinning", 17, 2, 2, false, true, 53},
        {"centre anchor keeps the first letter", 0, 0, 2, true, false, 0},
        {"centre anchor keeps the last letter", 17, 0, 2, true, true, 0},
        {"left anchor on the last letter", 17, -1, 2, true, false, -53},
        {"right anchor outside the range", 0, 1, 2, false, false, 53},
        {"a role side comes before the anchor", 0, 0, 1, true, false, 53},
        {"a role without a side", 0, 2, 0, true, false, -53},
    };
    for (const Case &c : k_cases) {
        clear_tables();
        native_wide();
        frame(40);
        const uint32_t cmd = sprite(c.letter);
        // Either range is 0x1000 bytes long; the first holds the whole 55-word packet and the
        // second begins after it.
        gpu_ws_set_nw_left_hud_packet_range(c.in_range ? A : A + 0x1000u, c.in_range ? A + 0x1000u : A + 0x2000u);
        gpu_ws_set_nw_hud_corners(c.corners);
        // The writers take a header address and look one word further, so cmd - 4 makes the
        // letter's own command the tagged one. The executing() call below relies on the same step.
        if (c.anchor != 2) gpu_ws_tag_hud_prim(cmd - 4, c.anchor);
        if (c.role != 2) gpu_ws_tag_hud_primitive(cmd - 4, c.role);
        executing(cmd - 4, 3);
        EXPECT_EQ(ws_nw_hud_shift(88 + 8 * c.letter, 8), c.shift) << c.what;
    }
    // The range and the corner switch are global and this fixture's TearDown does not touch them,
    // so they are reset here.
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    gpu_ws_set_nw_hud_corners(0);
}

}  // namespace
