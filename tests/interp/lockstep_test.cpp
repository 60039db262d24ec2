// Lockstep: the recording hooks, shadow record and replay, and function and block lockstep reporting each
// kind of divergence on deliberately broken compiled fixtures.
#include "interp/ls_shadow.h"

#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "interp/interp.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/interp/fakes/fake_game_image.h"
#include "tests/interp/fakes/interp_fakes.h"
#include "tests/recompiler/mips_encode.h"

using namespace enc;

class Lockstep : public InterpTest {};

// The one recording made here holds two accesses, a read of 11 and a write of 22 to the next word.
// Each row of the table is replayed against it, so a finished replay must leave the recording
// usable for the next.
TEST_F(Lockstep, ShadowRecordAndReplay)
{
    const uint32_t a = 0x80180000u;
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0) << "a second recording is refused";
    // The poke goes around the recorder: the count below is 2, for the read and the write alone.
    test_poke(a, 11);
    EXPECT_EQ(psx_read_word(a), 11u);
    psx_write_word(a + 4, 22);
    uint32_t count = 0;
    int saw = -1;
    ASSERT_EQ(ls_shadow_record_end(&count, &saw), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(saw, 0);

    struct Case {
        const char *name;
        std::function<void()> replay;
        int ok;
        // 1 is a read at another address, 2 a write at another address, 3 a write of another
        // value. 0 also stands for a wrong number of accesses, so it means agreement only together
        // with ok.
        int kind;
        // Expected is what the replay did, actual what the recording holds: replaying a write of
        // 23 against the recorded 22 gives 23 and 22.
        uint32_t expected, actual;
    };
    const Case k_cases[] = {
        {"exact", [&] { psx_write_word(a + 4, psx_read_word(a) + 11); }, 1, 0, 0, 0},
        {"one read more", [&] { psx_read_word(a); psx_write_word(a + 4, 22); psx_read_word(a); }, 0, 0, 0, 0},
        {"write of another value", [&] { psx_read_word(a); psx_write_word(a + 4, 23); }, 0, 3, 23, 22},
        {"write elsewhere", [&] { psx_read_word(a); psx_write_word(a + 8, 22); }, 0, 2, a + 8, a + 4},
        {"read elsewhere", [&] { psx_read_word(a + 12); }, 0, 1, a + 12, a},
        {"an operation left over", [&] { psx_read_word(a); }, 0, 0, 0, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ls_shadow_replay_begin(), 1);
        // Recording really stored 22 here. Clearing it first lets the check after the replay show
        // that the replayed write did not reach memory.
        test_poke(a + 4, 0);
        c.replay();
        EXPECT_EQ(test_peek(a + 4), 0u) << "a replay writes no memory";
        uint32_t position = 0, pc = 0, address = 0, expected = 0, actual = 0;
        int kind = -1;
        EXPECT_EQ(ls_shadow_replay_end(&position, &kind, &pc, &address, &expected, &actual), c.ok);
        EXPECT_EQ(kind, c.kind);
        if (c.kind) {
            EXPECT_EQ(expected, c.expected);
            EXPECT_EQ(actual, c.actual);
        }
    }
    EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << "none running";
}

TEST_F(Lockstep, OverflowAndSuppression)
{
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    // One read more than the trace can hold, so the last one overflows it.
    for (uint32_t n = 0; n < k_ls_trace_capacity + 1; ++n)
        psx_read_word(0x80180000u);
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0) << "an overflowed recording is not replayed";

    // An overflow must not stick: a new recording can begin straight after it.
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_shadow_record_unreplayable();
    EXPECT_EQ(ls_shadow_record_end(nullptr, nullptr), 0);

    // An end with no begin before it must leave the state at 0, so that the begin below still
    // suppresses.
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    psx_read_word(0x80180000u);
    // Starts at 9, so the 0 checked below must have been written by the call.
    uint32_t count = 9;
    ls_shadow_record_end(&count, nullptr);
    EXPECT_EQ(count, 0u) << "suppressed accesses are not recorded";
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
}

namespace {

constexpr uint32_t k_data = 0x80180000u;
// Serves as the return address, and as the place where each row plants its at_exit word.
constexpr uint32_t k_exit = 0x80160000u;

// What the RAM code does: v0 = [a0] + 1; [a0 + 4] = v0; return.
const std::vector<uint32_t> k_ram_code = {lw(v0, 0, a0), nop, addiu(v0, v0, 1), sw(v0, 4, a0), jr(ra), nop};

}  // namespace

// Each row's lambda plays the compiled function while its accesses are recorded, and k_ram_code is
// then interpreted against that record. With 5 at k_data the interpreted side ends with v0 = 6 and
// 6 stored at k_data + 4; apart from the agreeing row, each lambda departs from this in one way.
TEST_F(Lockstep, FunctionDivergenceKinds)
{
    struct Case {
        const char *name;
        std::function<void(CPUState *)> compiled;
        // Matters when the lambda ends beyond ra, since interpretation then runs on through the
        // exit. Ending at k_exit + 4 makes it meet the unsupported opcode first. Ending at k_exit
        // + 8 is never matched, because the branch to itself only repeats k_exit and its delay
        // slot, until the path cap stops it.
        uint32_t at_exit;  // word placed at the exit address
        int found;
        const char *kind;
    };
    auto read = [](CPUState *c, uint32_t off) { return c->read32(c->gpr[a0] + off); };
    auto write = [](CPUState *c, uint32_t off, uint32_t v) { c->write32(c->gpr[a0] + off, v); };
    const Case k_cases[] = {
        {"agreeing", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; write(c, 4, c->gpr[v0]); c->pc = c->gpr[ra]; },
         nop, 0, "none"},
        {"write-val", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; write(c, 4, c->gpr[v0] + 1); c->pc = c->gpr[ra]; },
         nop, 1, "write-val"},
        {"write-addr", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; write(c, 8, c->gpr[v0]); c->pc = c->gpr[ra]; },
         nop, 1, "write-addr"},
        {"read-addr", [&](CPUState *c) { c->gpr[v0] = read(c, 4) + 1; write(c, 4, c->gpr[v0]); c->pc = c->gpr[ra]; },
         nop, 1, "read-addr"},
        {"trace-exhausted", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; c->pc = c->gpr[ra]; }, nop, 1,
         "trace-exhausted"},
        {"gpr", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; write(c, 4, c->gpr[v0]); c->gpr[v0] += 4; c->pc = c->gpr[ra]; },
         nop, 1, "gpr"},
        {"hi", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; write(c, 4, c->gpr[v0]); c->hi = 7; c->pc = c->gpr[ra]; },
         nop, 1, "hi"},
        {"unsupported", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; write(c, 4, c->gpr[v0]); c->pc = c->gpr[ra] + 4; },
         0x13u << 26, 1, "unsupported"},
        {"path-cap", [&](CPUState *c) { c->gpr[v0] = read(c, 0) + 1; write(c, 4, c->gpr[v0]); c->pc = c->gpr[ra] + 8; },
         beq(zero, zero, k_exit, k_exit), 1, "path-cap"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        // Every row expects segments_checked to be 1, so the counts of the row before must be
        // gone.
        interp_test_reset(&ctx);
        fake_game_install(2, k_ram_code.data(), uint32_t(k_ram_code.size()));
        interp_test_poke_words(k_exit, {c.at_exit, nop});
        test_poke(k_data, 5);
        g_fake_game_fn[2] = [&](CPUState *x) {
            // The leader call has to come before the accesses; a function that reaches no leader
            // is counted as skipped_unhandled instead of checked.
            ls_at_leader(fake_game_function(2), x);
            c.compiled(x);
        };
        ls_func_set_window(0, 100);
        ctx.gpr[a0] = k_data;
        ctx.gpr[ra] = k_exit;
        ASSERT_EQ(interp_enter_compiled(&ctx, fake_game_function(2)), 1);
        // Whatever the outcome, no recording or replay may still be active once the call returns.
        EXPECT_EQ(g_ls_mode, 0);
        EXPECT_EQ(g_ls_replay_active, 0);
        char json[4096];
        const int n = ls_get_func_json(json, sizeof json);
        ASSERT_GT(n, 0);
        const std::string text(json, size_t(n));
        EXPECT_NE(text.find("\"found\":" + std::to_string(c.found)), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\"kind\":\"") + c.kind + "\""), std::string::npos) << text;
        EXPECT_NE(text.find("\"segments_checked\":1"), std::string::npos) << text;
        // The closing brackets show that the report was not cut short by the buffer.
        EXPECT_EQ(text.substr(text.size() - 2), "]}");
        // A trace entry gives R or W, the size in bytes, the address and the value. The read-addr
        // row is left out because its first read is at k_data + 4.
        if (c.found && std::string(c.kind) != "read-addr") {
            EXPECT_NE(text.find("\"trace\":[\"R4:80180000=00000005\""), std::string::npos) << text;
        }
        // The interpreted side stores 5 + 1 = 6, while the lambda adds one more and stores 7.
        if (std::string(c.kind) == "write-val") {
            EXPECT_NE(text.find("\"interp_expected\":\"0x00000006\",\"compiled_actual\":\"0x00000007\""),
                      std::string::npos)
                << text;
        }
        if (std::string(c.kind) == "gpr") {
            EXPECT_NE(text.find("\"reg\":2,"), std::string::npos) << text;
        }
    }
}

// The first call reaches a leader at a frame the window excludes, the second has an open window
// but no leader. Each must raise its own skip count once, and neither may count as a divergence.
TEST_F(Lockstep, FunctionChecksThatAreSkipped)
{
    fake_game_install(2, k_ram_code.data(), uint32_t(k_ram_code.size()));
    test_poke(k_data, 5);
    ctx.gpr[a0] = k_data;
    ctx.gpr[ra] = k_exit;
    // Outside the frame window.
    ls_func_set_window(10, 20);
    g_fake_game_fn[2] = [](CPUState *x) { ls_at_leader(fake_game_function(2), x); x->pc = x->gpr[ra]; };
    interp_enter_compiled(&ctx, fake_game_function(2));
    // Nothing recorded (no leader reached).
    ls_func_set_window(0, 20);
    g_fake_game_fn[2] = [](CPUState *x) { x->pc = x->gpr[ra]; };
    interp_enter_compiled(&ctx, fake_game_function(2));
    char json[2048];
    const std::string text(json, size_t(ls_get_func_json(json, sizeof json)));
    EXPECT_NE(text.find("\"skipped_disabled\":1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"skipped_unhandled\":1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"found\":0"), std::string::npos) << text;
}

TEST_F(Lockstep, BlockDivergence)
{
    const uint32_t block = fake_game_function(3);
    const std::vector<uint32_t> words = {sw(a1, 0, a0), addiu(a1, a1, 1), sw(a1, 4, a0), nop};
    fake_game_install(3, words.data(), uint32_t(words.size()));
    ls_set_window(0, 10);
    ctx.gpr[a0] = k_data;
    ctx.gpr[a1] = 3;
    // Opens the block; the two writes that follow stand in for its compiled code.
    ls_at_leader(block, &ctx);
    ctx.write32(k_data, 3);
    ctx.write32(k_data + 4, 5);  // the interpreted block stores 4
    // Arriving at the next leader, three instructions on, closes the block and has it checked. a1
    // is still 3 here where the interpreted block makes it 4, yet the report must name the
    // differing write.
    ls_at_leader(block + 12, &ctx);
    char json[2048];
    const std::string text(json, size_t(ls_get_diverge_json(json, sizeof json)));
    EXPECT_NE(text.find("\"found\":1,\"kind\":\"write-val\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"interp_expected\":\"0x00000004\",\"compiled_actual\":\"0x00000005\""), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"blocks_checked\":1"), std::string::npos) << text;
    // The trace holds the compiled side's writes, hence 5 and not the interpreted 4 in the second
    // entry.
    EXPECT_NE(text.find("\"trace\":[\"W4:80180000=00000003\",\"W4:80180004=00000005\"]}"), std::string::npos) << text;
}
