// Automatic UI grouping: which commands of an ordering table become interface items, how they group and
// anchor, the walk's validation, the JSON, and the squeeze the UI transforms then apply.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "tests/debug/json_check.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_ui_group.h"

namespace {

constexpr uint32_t k_base = 0x80040000u;  // first node; node i lies at k_base + 0x400 * i
constexpr uint32_t k_clut = 0x7F000000u;  // CLUT half-word of the glyphs

class WsUiGroup : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        gp1(0x03000000u);  // display on
        gp1(0x08000001u);  // 320 x 240
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 1);  // projection squeeze by 3/4
        gpu_ws_set_auto_ui_squash(1);
        std::fill(std::begin(ws_ui_stale_why), std::end(ws_ui_stale_why), 0u);
    }
    void TearDown() override {
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_auto_ui_in_place(0);
        gpu_ws_set_full_2d(0);
        gpu_ws_configure(4, 3, 0, 0, 0);
        GpuTest::TearDown();
    }
    using Node = std::vector<uint32_t>;  // the command words of one node; empty = an ordering-table entry
    static uint32_t node_address(size_t i) { return k_base + 0x400u * uint32_t(i); }
    // Writes the nodes as one linked list and runs the prepass over it.
    static void prepass(const std::vector<Node> &nodes, bool end_marker = true) {
        for (size_t i = 0; i < nodes.size(); ++i) {
            const uint32_t next = i + 1 < nodes.size() ? node_address(i + 1) & 0xFFFFFFu
                                  : end_marker         ? 0xFFFFFFu
                                                       : node_address(i) & 0xFFFFFFu;
            fake::poke32(node_address(i), (uint32_t(nodes[i].size()) << 24) | next);
            for (size_t w = 0; w < nodes[i].size(); ++w) fake::poke32(node_address(i) + 4 + 4 * uint32_t(w), nodes[i][w]);
        }
        gpu_ws_prepass_linked_list(node_address(0));
    }
    static Node rect(int x, int y, int w, int h) { return {0x60404040u, vertex(x, y), (uint32_t(h) << 16) | uint32_t(w)}; }
    static Node quad(int x, int y, int w, int h) {
        return {0x28404040u, vertex(x, y), vertex(x + w, y), vertex(x, y + h), vertex(x + w, y + h)};
    }
    // A line of 8x8 glyphs, one textured sprite each, as a text routine emits them into one packet.
    static Node text(int x, int y, int glyphs) {
        Node n;
        for (int i = 0; i < glyphs; ++i) n.insert(n.end(), {0x74808080u, vertex(x + 8 * i, y), k_clut | uint32_t(i)});
        return n;
    }
    static Node join(Node a, const Node &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    // Makes the command at word `at` of node `node` the GP0 command being executed.
    static void executing(size_t node, uint32_t at, uint32_t count) {
        gp0_cmd_source_addr = node_address(node) + 4 + 4 * at;
        gp0_words_needed = int32_t(count);
        for (uint32_t i = 0; i < count; ++i) gp0_cmd_buf[i] = psx_read_word(gp0_cmd_source_addr + 4 * i);
    }
    static std::string json(size_t size = 64 * 1024) {
        std::string text(size, '\0');
        text.resize(size_t(psx_ws_ui_groups_json(text.data(), size)));
        return text;
    }
    static const WsUiPrepassItem *item_at(int x, int y) {
        for (int32_t i = 0; i < ws_ui_prepass_count; ++i)
            if (ws_ui_prepass[i].x == x && ws_ui_prepass[i].y == y) return &ws_ui_prepass[i];
        return nullptr;
    }
};

// The race HUD: a timing box top left, a speed box bottom right whose figure's first glyph sits left of
// the screen's outer third. Each box is one element, anchored to its own edge.
TEST_F(WsUiGroup, EachHudBoxIsOneElementAnchoredToItsEdge) {
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    prepass({{0xE3000000u, 0xE403C13Fu},  // before the first entry: draw-area setup, never an item
             {},
             {0x60202020u, vertex(0, 0), (240u << 16) | 320u},  // the world's backdrop: too big
             {},
             join(join(rect(6, 6, 124, 38), text(12, 10, 9)), join(rect(202, 210, 108, 20), text(206, 213, 8)))});
    EXPECT_EQ(ws_ui_prepass_rank, 1);
    EXPECT_EQ(ws_ui_reject[k_ui_reject_too_big], 1u);
    EXPECT_EQ(ws_ui_reject[k_ui_reject_opcode], 0u) << "commands before the first entry are not examined";
    ASSERT_EQ(ws_ui_prepass_count, 2 + 9 + 8);
    const WsUiPrepassItem *left_panel = item_at(6, 6), *right_panel = item_at(202, 210);
    ASSERT_TRUE(left_panel && right_panel);
    for (int32_t i = 0; i < ws_ui_prepass_count; ++i) {
        const WsUiPrepassItem &it = ws_ui_prepass[i];
        const bool right = it.y >= 200;
        EXPECT_EQ(it.group, (right ? right_panel : left_panel)->group) << it.x;
        EXPECT_EQ(it.anchor_x, right ? 320 : 0) << it.x;
        EXPECT_EQ(it.anchor_y, right ? 230 : 6) << it.x;
    }

    // The first glyph of the figure squeezes about the right edge like the rest of its box.
    executing(4, 3 + 9 * 3 + 3, 3);
    int32_t x = 206, y = 213, w = 8, h = 8;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    EXPECT_EQ(x, 320 - (3 * 114 + 2) / 4);
    EXPECT_EQ(w, 6);
    executing(4, 3, 3);  // the timing box's first glyph, about the left edge
    x = 12, w = 8;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(ws_auto_ui_transform_count, 2u);
}

TEST_F(WsUiGroup, WhatTheInterfaceLayerKeeps) {
    struct Case {
        const char      *what;
        std::vector<Node> nodes;
        int32_t          items, rank;
    };
    const Case k_cases[] = {
        {"drawing only before the first entry", {join(rect(10, 10, 20, 20), rect(40, 10, 20, 20)), {}}, 0, -1},
        {"a 200 x 40 panel is not too big", {{}, rect(60, 100, 200, 40)}, 1, 0},
        {"an icon 3 below a kept panel joins from the rank beneath",
         {{}, rect(100, 123, 20, 10), {}, rect(80, 100, 60, 20)}, 2, 1},
        {"at 5 below it does not", {{}, rect(100, 125, 20, 10), {}, rect(80, 100, 60, 20)}, 1, 1},
        {"a panel of the rank beneath holding a kept item joins", {{}, quad(20, 20, 150, 100), {}, rect(40, 40, 20, 10)}, 2, 1},
        {"only the rank just beneath grows the layer",
         {{}, rect(100, 123, 20, 10), {}, rect(250, 10, 20, 20), {}, rect(80, 100, 60, 20)}, 1, 2},
    };
    for (const Case &c : k_cases) {
        prepass(c.nodes);
        EXPECT_EQ(ws_ui_prepass_count, c.items) << c.what;
        EXPECT_EQ(ws_ui_prepass_rank == 0xFFFF ? -1 : int32_t(ws_ui_prepass_rank), c.rank) << c.what;
        EXPECT_NE(json().find("\"rank\":" + std::to_string(c.rank) + ","), std::string::npos) << c.what;
    }
}

TEST_F(WsUiGroup, ListsThatCannotBeWalkedLeaveNothing) {
    prepass({{}, rect(10, 10, 20, 20), {}}, false);  // the last node links to itself
    EXPECT_EQ(ws_ui_prepass_count, 0);
    EXPECT_EQ(ws_ui_prepass_node_count, 0);
    EXPECT_EQ(ws_ui_reject[k_ui_reject_cap], 1u);

    gpu_ws_set_auto_ui_squash(0);  // no squashing: the list is not read
    prepass({{}, rect(10, 10, 20, 20)});
    EXPECT_EQ(ws_ui_prepass_node_count, 0);
    gpu_ws_set_auto_ui_squash(1);
    gpu_ws_configure(4, 3, 0, 0, 1);  // no squeeze at 4:3
    prepass({{}, rect(10, 10, 20, 20)});
    EXPECT_EQ(ws_ui_prepass_node_count, 0);
}

TEST_F(WsUiGroup, TheWalkDropsThePrepassWhereTheListChanged) {
    const std::vector<Node> nodes = {{}, join(rect(10, 10, 20, 20), rect(40, 10, 20, 20))};
    prepass(nodes);
    const uint32_t node = node_address(1), header = psx_read_word(node);
    struct Case {
        const char *what;
        void (*change)(uint32_t node);
        uint32_t reason;
    };
    const Case k_cases[] = {
        {"unchanged", [](uint32_t) {}, 0},
        {"a node the prepass never saw", [](uint32_t) { gpu_ws_validate_linked_list_node(0x80070000u, 0); }, 2},
        {"another header", [](uint32_t n) { gpu_ws_validate_linked_list_header(n, 0x06040800u); }, 3},
        {"another word count", [](uint32_t n) { gpu_ws_validate_linked_list_node(n, 5); }, 4},
        {"one word rewritten", [](uint32_t n) { fake::poke32(n + 8, vertex(11, 10)); }, 5},
    };
    for (const Case &c : k_cases) {
        prepass(nodes);
        ASSERT_EQ(ws_ui_prepass_count, 2) << c.what;
        const uint32_t before = ws_ui_stale_why[c.reason];
        c.change(node);
        gpu_ws_validate_linked_list_header(node, header);
        gpu_ws_validate_linked_list_node(node, 6);
        if (c.reason == 0) {
            EXPECT_EQ(ws_ui_prepass_count, 2) << c.what;
            continue;
        }
        EXPECT_EQ(ws_ui_prepass_count, 0) << c.what;
        EXPECT_EQ(ws_ui_stale_why[c.reason], before + 1) << c.what;
        EXPECT_EQ(ws_ui_prepass_rank, 0xFFFF) << c.what;
    }

    // A command whose words differ from its item at execution drops the prepass too (reason 1).
    prepass(nodes);
    executing(1, 0, 3);
    gp0_cmd_buf[2] ^= 1;
    EXPECT_EQ(ws_auto_ui_item(), nullptr);
    EXPECT_EQ(ws_ui_stale_why[1], 1u);
    EXPECT_EQ(ws_ui_prepass_count, 0);
}

TEST_F(WsUiGroup, GroupingJoinsByGapAndStyle) {
    struct Case {
        const char     *what;
        WsUiGroupRecord a, b;
        bool            joined;
    };
    const Case k_cases[] = {
        {"one style 24 apart", {7, 0, 10, 0, 8, 0, 0}, {7, 34, 10, 50, 8, 0, 0}, true},
        {"one style 25 apart", {7, 0, 10, 0, 8, 0, 0}, {7, 35, 10, 50, 8, 0, 0}, false},
        {"one style overlapping in x, far apart in y", {7, 0, 10, 0, 8, 0, 0}, {7, 5, 10, 200, 8, 0, 0}, true},
        {"two styles overlapping in x, 4 apart in y", {7, 0, 10, 0, 8, 0, 0}, {8, 5, 10, 12, 8, 0, 0}, true},
        {"two styles overlapping in x, 5 apart in y", {7, 0, 10, 0, 8, 0, 0}, {8, 5, 10, 13, 8, 0, 0}, false},
        {"next in order, 24 apart on one row", {7, 0, 10, 0, 8, 0, 0}, {8, 34, 10, 4, 8, 0, 0}, true},
        {"next in order, 24 apart, 5 rows down", {7, 0, 10, 0, 8, 0, 0}, {8, 34, 10, 13, 8, 0, 0}, false},
    };
    for (const Case &c : k_cases) {
        WsUiGroupRecord r[2] = {c.a, c.b};
        ws_ui_group_assign(r, 2, 320, 0, 0);
        EXPECT_EQ(r[1].group == r[0].group, c.joined) << c.what;
    }
    // Not adjacent in order: the third record does not join the first across the second.
    WsUiGroupRecord apart[3] = {{7, 0, 10, 0, 8, 0, 0}, {9, 200, 10, 100, 8, 0, 0}, {8, 34, 10, 4, 8, 0, 0}};
    ws_ui_group_assign(apart, 3, 320, 0, 0);
    EXPECT_NE(apart[2].group, apart[0].group);
}

TEST_F(WsUiGroup, AnchorsByThirdsInPlaceAndDense) {
    // Edge rule on a group's extent: 6 x centre against 2 and 4 screen widths.
    struct Case {
        int32_t x, w, anchor;
    };
    const Case k_cases[] = {{0, 100, 0}, {60, 93, 0}, {60, 94, 160}, {200, 26, 160}, {200, 27, 320}, {300, 20, 320}};
    for (const Case &c : k_cases) {
        EXPECT_EQ(ws_ui_anchor_for_bounds(c.x, c.w, 320), c.anchor) << c.x << "+" << c.w;
        WsUiGroupRecord r = {1, c.x, c.w, 0, 8, -1, -1};
        ws_ui_group_assign(&r, 1, 320, 0, 0);
        EXPECT_EQ(r.anchor_x, c.anchor) << c.x << "+" << c.w;
    }
    // A group whose centre sits exactly at a third of the width is anchored at the centre.
    EXPECT_EQ(ws_ui_anchor_for_bounds(50, 100, 300), 150);
    WsUiGroupRecord third[2] = {{1, 50, 40, 0, 8, 0, 0}, {1, 90, 60, 0, 8, 0, 0}};  // 3 * (50 + 150) = 2 * 300
    ws_ui_group_assign(third, 2, 300, 0, 0);
    EXPECT_EQ(third[1].anchor_x, 150);
    third[0].x = 49;
    ws_ui_group_assign(third, 2, 300, 0, 0);
    EXPECT_EQ(third[1].anchor_x, 0);

    WsUiGroupRecord in_place[2] = {{1, 40, 10, 0, 8, 0, 0}, {1, 60, 20, 0, 8, 0, 0}};
    ws_ui_group_assign(in_place, 2, 320, 0, 1);
    EXPECT_EQ(in_place[0].anchor_x, 60);
    EXPECT_EQ(in_place[1].anchor_x, 60);

    WsUiGroupRecord dense[2] = {{1, 40, 10, 0, 8, 0, 0}, {1, 45, 20, 0, 8, 0, 0}};
    ws_ui_group_assign(dense, 2, 320, 1, 0);
    EXPECT_EQ(dense[0].group, 0);
    EXPECT_EQ(dense[1].group, 1);
    EXPECT_EQ(dense[1].anchor_x, 160);

    // More records than the item table holds: each is its own group, by its own edge.
    std::vector<WsUiGroupRecord> many(k_ws_ui_items + 1, WsUiGroupRecord{1, 300, 10, 0, 8, 0, 0});
    ws_ui_group_assign(many.data(), int32_t(many.size()), 320, 0, 0);
    EXPECT_EQ(many.back().group, int32_t(k_ws_ui_items));
    EXPECT_EQ(many.back().anchor_x, 320);
}

TEST_F(WsUiGroup, ThirtyTwoItemsWithoutAViewportAreDense) {
    Node hud;
    for (int i = 0; i < 32; ++i) hud = join(hud, rect(4 + 9 * i, 200, 8, 8));
    prepass({{}, hud});
    ASSERT_EQ(ws_ui_prepass_count, 32);
    EXPECT_EQ(ws_auto_ui_dense, 1);
    for (int32_t i = 0; i < 32; ++i) {
        EXPECT_EQ(ws_ui_prepass[i].anchor_x, 160);
        EXPECT_EQ(ws_ui_prepass[i].group, uint32_t(i));
    }
    gpu_ws_set_gte_game_mode(1);  // a 3D game keeps its grouping
    prepass({{}, hud});
    EXPECT_EQ(ws_auto_ui_dense, 0);
    gpu_ws_set_gte_game_mode(0);
}

TEST_F(WsUiGroup, JsonParsesAtEveryBufferSize) {
    Node hud;
    for (int i = 0; i < 40; ++i) hud = join(hud, rect(4 + 7 * i, 200, 6, 8));
    prepass({{}, rect(10, 10, 20, 20), rect(10, 0, 320, 240), {}, hud});
    const std::string full = json();
    EXPECT_EQ(full.rfind("\"active\":1,\"squash\":1,\"dense\":1,\"rank\":1,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,", 0), 0u)
        << full;
    EXPECT_NE(full.find("\"rank_dropped\":[{\"op\":\"60\",\"rank\":0,\"x\":10,\"w\":20,\"y\":10,\"h\":20}]"), std::string::npos);
    EXPECT_NE(full.find("\"n\":40,"), std::string::npos);
    const std::string path = testing::TempDir() + "ws_ui_groups.json";
    for (size_t size : {size_t(64 * 1024), size_t(2000), size_t(700)}) {
        const std::string text = json(size);
        EXPECT_LT(text.size(), size);
        EXPECT_TRUE(json_members_are_valid(text, path)) << size << ": " << text;
    }
    EXPECT_EQ(psx_ws_ui_groups_json(nullptr, 0), 0);
}

}  // namespace
