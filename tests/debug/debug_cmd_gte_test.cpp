// GTE and precise-vertex commands through the server over the geometry doubles.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/core/fakes/render_neighbours.h"

namespace {

// Checks the geometry commands by planting registers, shadow values and ring records in the CPU
// context and the render fake, then matching the reply text. Whole replies are compared where they
// are short, and prefixes or fragments elsewhere. Options set by one request persist into the
// next, so the rows of a table form a sequence.
class GteCommands : public DebugCommandTest {};

const std::string k_ok = "{\"id\":1,\"ok\":true,";
std::string error(const std::string &text) { return "{\"id\":1,\"ok\":false,\"error\":\"" + text + "\"}\n"; }

}  // namespace

TEST_F(GteCommands, RegistersAndTheCompiledOutRings) {
    // The first control register and the last data register are marked, which proves the order of
    // the list: 32 control words, then 32 data words, 64 in all.
    ctx_.gte_ctrl[0] = 0x00001000;
    ctx_.gte_data[31] = 0xDEADBEEF;
    const std::string state = ask("gte_state");
    EXPECT_EQ(state.rfind(k_ok + "\"gte_exec\":0,\"gte_ctrl\":[\"0x00001000\",", 0), 0u) << state;
    EXPECT_NE(state.find(",\"0xDEADBEEF\"]}\n"), std::string::npos) << state;
    EXPECT_EQ(count_of(state, "\"0x"), 64u);
    // These rings have no records, but their arguments are still parsed: an offset of -5 comes
    // back as 0.
    check({
        {"gte_latch_dump", R"(,"count":9999)", k_ok + "\"latch_total\":0,\"emitted\":0,\"entries\":[]}\n"},
        {"gte_frame_stats", "", k_ok + "\"emitted\":0,\"frames\":[]}\n"},
        {"gte_intpl_dump", R"(,"offset":-5)", k_ok + "\"total\":0,\"emitted\":0,\"offset\":0,\"entries\":[]}\n"},
        {"gte_ring_dump", R"(,"count":5,"newest":0,"frame":3,"render":1)", k_ok + "\"total\":0,\"emitted\":0,\"entries\":[]}\n"},
    });
    debug_server_set_cpu(nullptr);
    EXPECT_EQ(ask("gte_state"), error("no cpu"));
}

TEST_F(GteCommands, PrecisionOptions) {
    const std::string tail = "\"position_fallback\":0,\"preserve_projection\":0,\"culling\":0,\"suppress\":0,";
    // An option that is absent keeps its value, so the -1.5 set in the fifth row is still there in
    // the sixth. Text that is no number leaves the tolerance alone, a quoted number is accepted,
    // and a switch given as 7 is stored as 1.
    check({
        {"pgxp", "", k_ok + "\"enabled\":0,\"cpu_mode\":0,\"tolerance\":0.500," + tail + "\"active\":0}\n"},
        // Texture correction alone brings the engine with it.
        {"pgxp", R"(,"texture":1)", k_ok + "\"enabled\":1,\"cpu_mode\":0,\"tolerance\":0.500,"},
        {"pgxp", R"(,"tolerance":"abc")", "\"tolerance\":0.500,"},
        {"pgxp", R"(,"tolerance":0.25)", "\"tolerance\":0.250,"},
        {"pgxp", R"(,"tolerance": "-1.5")", "\"tolerance\":-1.500,"},
        {"pgxp", R"(,"cpu_mode":1,"culling":7)", "\"cpu_mode\":1,\"tolerance\":-1.500,\"position_fallback\":0,"
                                                 "\"preserve_projection\":0,\"culling\":1,"},
    });
    EXPECT_EQ(g_render_fake.texture, 1);
    EXPECT_EQ(g_render_fake.geometry, 0);
    // Geometry without texture keeps texture correction as it is.
    ask("pgxp", R"(,"geometry":1)");
    EXPECT_EQ(g_render_fake.geometry, 1);
    EXPECT_EQ(g_render_fake.texture, 1);
}

TEST_F(GteCommands, ShadowsAndRings) {
    g_render_fake.gpr[31] = PGXPValue{0x10000, -0x20000, 5, 3, 0x1234, 1, {}};
    const std::string slots = ask("pgxp_shadow", R"(,"space":"gpr","index":30,"count":10)");
    EXPECT_EQ(count_of(slots, "{\"key\""), 4u) << "slots 30..33 only: " << slots;
    EXPECT_NE(slots.find("{\"key\":\"0x0000001F\",\"live\":1,\"value\":\"0x00001234\",\"flags\":3,\"x16\":65536,"
                         "\"y16\":-131072,\"z\":5}"),
              std::string::npos)
        << slots;

    // The fake keeps a bare pointer to this data, so the vector must live until the last store
    // ring request below.
    std::vector<PGXPStoreRecord> ring(k_pgxp_store_ring_size);
    // Four stores share a frame, so frame 2 holds 8 and 9, and a count of 1 picks the newer.
    // Addresses rise by 0x100: the range 0x300 to 0x600 finds stores 3, 4 and 5, so the upper
    // bound is exclusive.
    for (uint64_t seq = 0; seq < 10; ++seq)
        ring[seq] = PGXPStoreRecord{seq, (uint32_t)(seq / 4), 0x80010000u + (uint32_t)seq, 0x100u * (uint32_t)seq,
                                    (uint32_t)seq, 43, 2, 1, 0, 3, 4, 5, 6};
    // Just the first corner can lie inside the window, at x 0, 100, 200, 300 or 400. With a left
    // edge of 150, triangles 2, 3 and 4 match, so one corner inside is enough.
    for (int i = 0; i < 5; ++i) {
        g_render_fake.tri_ring[i].seq = (uint64_t)i;
        g_render_fake.tri_ring[i].x[0] = (int16_t)(100 * i);
        g_render_fake.tri_ring[i].x[1] = g_render_fake.tri_ring[i].x[2] = 3000;
    }
    g_render_fake.tri_seq = 5;
    g_render_fake.miss_seq = 3;
    g_render_fake.miss_ring[2] = PGXPMissRecord{2, 0x100, 0x200, 0x300, 1, 0, 9};
    check({
        {"pgxp_store_ring", "", error("pgxp store ring not allocated (engine never armed)")},
        {"pgxp_store_ring", R"(,"addr_lo":"0x300","addr_hi":"0x600")",
         k_ok + "\"total\":10,\"count\":3,\"stores\":[{\"seq\":3,\"f\":0,\"pc\":\"0x80010003\",\"a\":\"0x00000300\",",
         [&] { g_render_fake.store_ring = ring.data(), g_render_fake.store_seq = 10; }},
        {"pgxp_store_ring", R"(,"frame":2,"count":1)", k_ok + "\"total\":10,\"count\":1,\"stores\":[{\"seq\":9,"},
        {"pgxp_store_ring", R"(,"pc":"0x80010001")", "\"count\":1,\"stores\":[{\"seq\":1,"},
        // "x0" without "x1": the right edge stays 2047, so x 3000 is outside.
        {"pgxp_tri_ring", R"(,"x0":150)", k_ok + "\"total\":5,\"count\":3,\"tris\":[{\"seq\":2,"},
        {"pgxp_tri_ring", R"(,"count":2)", k_ok + "\"total\":5,\"count\":2,\"tris\":[{\"seq\":3,"},
        {"pgxp_miss_ring", R"(,"count":-1)", k_ok + "\"total\":3,\"entries\":[]}\n"},
        {"pgxp_miss_ring", R"(,"count":1)", "\"reason\":\"?\"}]}\n"},
    });
}

TEST_F(GteCommands, CorrectionAndNearClipStatistics) {
    const std::string geometry = ask("geom_correction");
    EXPECT_EQ(geometry.rfind(k_ok + "\"geometry_correction\":0,\"texture_correction\":0,", 0), 0u) << geometry;
    EXPECT_NE(geometry.find("\"word\":{\"lookups\":0,\"hit\":0,\"untracked\":0,\"mismatch\":0,\"partial\":0,\"no_z\":0}}}\n"),
              std::string::npos)
        << geometry;

    g_render_fake.nclip_funcs = {{0x80012340, 9, 2, 1, 77}};
    g_render_fake.nclip_sites = {{0x80012350, 4, 0, 0, 76}, {0x80012360, 5, 1, 1, 77}};
    g_render_fake.nclip_totals[0] = 11;
    // The request carrying reset and exact answers with the state before either takes effect. The
    // next reply shows exact as 1 and both lists empty, while the hits stay at 11 because the
    // reset leaves the fake's totals alone.
    const std::string before = k_ok + "\"enabled\":0,\"exact\":0,\"hits\":11,\"fallbacks\":0,\"disagreements\":0,"
                                      "\"funcs\":[[\"0x80012340\",9,2,1,77]],\"sites\":[[\"0x80012350\",4,0,0,76],"
                                      "[\"0x80012360\",5,1,1,77]]}\n";
    check({
        {"nclip_stats", R"(,"reset":1,"exact":1)", before},  // the counts from before the reset
        {"nclip_stats", "", k_ok + "\"enabled\":0,\"exact\":1,\"hits\":11,\"fallbacks\":0,\"disagreements\":0,"
                                   "\"funcs\":[],\"sites\":[]}\n"},
    });
}
