// The compiled game forms, call by call, on the cases of form_cases.S.
#include "form_game_funcs.h"
#include "form_runtime.h"
#include "guest/psx_game_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using Log = std::vector<std::string>;

namespace {

// Every normal return in these tests shows up as "check 80001230" in the log, with ctx.pc holding
// this value afterwards.
constexpr uint32_t k_ra = 0x80001230; // a return address outside the image

// Gives each test a freshly reset ctx and runtime log. SetUp runs once per test, so a test that
// runs several cases calls form_reset itself, and has to set the return address again if the case
// returns to k_ra.
class FormGame : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
    }
    // A function that opens a deferral level closes it on the way out, seen as "defer_end" in the
    // log. The count is shared global state, so a level left open by one test would carry over
    // into the next.
    void TearDown() override { EXPECT_EQ(g_psx_cyc_bb_defer, 0) << "deferral levels left open"; }
    CPUState ctx{};
};

// A linear search that bypasses the direct index, so lookups here do not depend on the index being
// right. Returns null when no row has exactly this address; resume points have rows of their own.
const PsxGameDispatchRow *row(uint32_t address)
{
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i)
        if (k_psx_game_dispatch[i].address == address)
            return &k_psx_game_dispatch[i];
    return nullptr;
}

} // namespace

// The link value for this call would be 0x8001010C. Were it written after the delay slot, it would
// replace the slot's 7 in ra. The callee is not run from here: the function leaves with its
// address in ctx.pc, and the log ends without a fetch of 80010F00.
TEST_F(FormGame, CallWritesTheLinkBeforeItsDelaySlot)
{
    func_80010100(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010100", "step 4", "pgxp_alu 3C021234 12340000 00000000 00000000",
                               "step 80000000", "step 80000001", "pgxp_alu 241F0007 00000007 00000000 00000007",
                               "flush", "check 80010F00", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80010F00u);
    EXPECT_EQ(ctx.gpr[31], 7u) << "the delay slot's write to ra wins in game code";
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010100u);
}

TEST_F(FormGame, EntrySwitchResumesAtTheReturnPointOnly)
{
    struct Case {
        uint32_t pc;
        bool resumed;
    };
    // 0x8001010C is where the call returns to. 0x80010104 lies inside the first block, and
    // 0x80010110 starts a new fetch line but no block, so neither may be entered and both run the
    // function from its start.
    const Case k_cases[] = {{0x8001010C, true}, {0x80010104, false}, {0x80010110, false}};
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
        // A marker value that is no function's address, so an untouched marker can be told from
        // one the function wrote.
        g_psx_last_fn_entry = 0xAAAA0000;
        ctx.pc = c.pc;
        func_80010100(&ctx);
        if (c.resumed) {
            EXPECT_EQ(g_form.log, (Log{"fetch 8001010C", "step 80000001", "fetch 80010110", "step 1", "flush",
                                       "check 80001230", "defer_end"}));
            EXPECT_EQ(ctx.pc, k_ra);
            EXPECT_EQ(g_psx_last_fn_entry, 0xAAAA0000u) << "a resume leaves the entry marker alone";
        } else {
            // Checked before front(), which is undefined on an empty vector.
            ASSERT_FALSE(g_form.log.empty());
            EXPECT_EQ(g_form.log.front(), "fetch 80010100") << std::hex << c.pc;
            EXPECT_EQ(ctx.pc, 0x80010F00u);
            EXPECT_EQ(g_psx_last_fn_entry, 0x80010100u);
        }
    }
}

// A function with many resume points jumps through a table by their word offsets: every point resumes at its
// block, and no other address does (misaligned, in the table's gaps, either side of it, another segment).
TEST_F(FormGame, DenseResumeSwitchResumesAtItsPointsOnly)
{
    struct Case {
        uint32_t pc;
        bool resumed;
    };
    // The seven true rows are the resume points. 0x8001070D to 0x8001070F would share a word
    // offset with 0x8001070C if the low two bits were just shifted out. 0x8001080C lies 0x100
    // above a point, which catches a compare of low bits alone. 0x0001070C and 0xA001070C name the
    // same physical address through other segments and still must not match.
    const Case k_cases[] = {
        {0x8001070C, true},  {0x80010730, true},  {0x80010740, true},  {0x80010748, true},  {0x80010750, true},
        {0x80010758, true},  {0x80010760, true},  {0x8001070D, false}, {0x8001070E, false}, {0x8001070F, false},
        {0x80010732, false}, {0x80010734, false}, {0x80010708, false}, {0x80010764, false}, {0x8001080C, false},
        {0x0001070C, false}, {0xA001070C, false}, {0x8001074C, false}, {0x7001070C, false},
    };
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        g_form.log_pgxp = false;
        // Runs that reach the table jump read its first word, as the index register is left at
        // zero. form_reset comes first in the loop, so the word is written again for each case.
        g_form.memory[0x80010780] = 0x80010740;
        ctx.gpr[31] = k_ra;
        g_psx_last_fn_entry = 0xAAAA0000;
        ctx.pc = c.pc;
        func_80010700(&ctx);
        ASSERT_FALSE(g_form.log.empty()) << std::hex << c.pc;
        char first[32];
        // The first log entry tells where the run came in: the resume point itself, or the
        // function's start when the pc is not one of its points.
        std::snprintf(first, sizeof first, "fetch %08X", c.resumed ? c.pc : 0x80010700u);
        EXPECT_EQ(g_form.log.front(), first) << std::hex << c.pc;
        EXPECT_EQ(g_psx_last_fn_entry, c.resumed ? 0xAAAA0000u : 0x80010700u) << std::hex << c.pc;
    }
}

// Entered at its start or at a resume point, a function takes the same road whether or not the slicer is on:
// slicing only adds the block offers, the first of them the block it comes in at.
TEST_F(FormGame, EntryAndResumeOfferTheSliceOnlyWhileSlicing)
{
    // The pc handed to the function and the block the run should come in at. A pc of 0 is a plain
    // entry. An address that is no resume point, such as 0x80010104, is expected to begin at the
    // function's first block.
    struct Case {
        void (*function)(CPUState *);
        uint32_t pc, block;
    };
    const Case k_cases[] = {
        {func_80010100, 0, 0x80010100},          {func_80010100, 0x8001010C, 0x8001010C},
        {func_80010100, 0x80010104, 0x80010100}, {func_80010700, 0, 0x80010700},
        {func_80010700, 0x8001070C, 0x8001070C}, {func_80010700, 0x80010760, 0x80010760},
        {func_80010700, 0x80010734, 0x80010700}, {func_80011008, 0, 0x80011008},
    };
    for (const Case &c : k_cases) {
        Log logs[2];
        uint32_t gpr[2][32], pc[2], entry[2];
        // Runs the case twice from the same starting state, with the flag's value doubling as the
        // index into logs, gpr, pc and entry.
        for (int slicing = 0; slicing < 2; ++slicing) {
            form_reset(&ctx);
            g_form.memory[0x80010780] = 0x80010740;
            ctx.gpr[31] = k_ra;
            g_psx_last_fn_entry = 0xAAAA0000;
            g_psx_precise_slice = slicing;
            ctx.pc = c.pc;
            c.function(&ctx);
            // The log is copied out here because the next pass resets it.
            logs[slicing] = g_form.log;
            std::copy(std::begin(ctx.gpr), std::end(ctx.gpr), gpr[slicing]);
            pc[slicing] = ctx.pc;
            entry[slicing] = g_psx_last_fn_entry;
        }
        char offer[32];
        std::snprintf(offer, sizeof offer, "slice %08X ", c.block);
        ASSERT_FALSE(logs[1].empty()) << std::hex << c.pc;
        // With a start position of 0, rfind can match at index 0 alone, so this is a prefix test.
        // The trailing blank in offer ends the address, and the two numbers that follow it in the
        // entry are not compared.
        EXPECT_EQ(logs[1].front().rfind(offer, 0), 0u) << std::hex << c.pc << ": " << logs[1].front();
        // Every block offers itself while slicing (no branch is quiet here); take the offers out.
        Log unsliced;
        std::copy_if(logs[1].begin(), logs[1].end(), std::back_inserter(unsliced),
                     [](const std::string &line) { return line.rfind("slice ", 0) != 0; });
        EXPECT_EQ(unsliced, logs[0]) << std::hex << c.pc;
        EXPECT_TRUE(std::equal(gpr[0], gpr[0] + 32, gpr[1])) << std::hex << c.pc;
        EXPECT_EQ(pc[0], pc[1]) << std::hex << c.pc;
        EXPECT_EQ(entry[0], entry[1]) << std::hex << c.pc;
        // pc equals block just for the resumes, which leave the marker as it was. For example
        // {0x8001010C, 0x8001010C} expects 0xAAAA0000, while {0x80010104, 0x80010100} expects
        // 0x80010100.
        EXPECT_EQ(entry[0], c.pc == c.block ? 0xAAAA0000u : c.block) << std::hex << c.pc;
    }
}

// The delay slot sets v0 to 0 in both cases, so a branch that read v0 after it would go the same
// way twice. Read before the slot, 5 leads to 80010210 and v1 = 2, and 0 leads to 80010208 and v1
// = 1. Both targets lie in the same function, so they run on without a defer_end in between.
TEST_F(FormGame, BranchDecidesOnTheValueBeforeItsDelaySlot)
{
    struct Case {
        uint32_t v0;
        Log log;
        uint32_t v1;
    };
    const Case k_cases[] = {
        {5,
         {"fetch 80010200", "step 5", "step 5", "pgxp_alu 24020000 00000000 00000000 00000000", "flush",
          "check 80010210", "fetch 80010210", "step 80000001", "step 9", "pgxp_alu 24030002 00000002 00000000 00000002",
          "flush", "check 80001230", "defer_end"},
         2},
        {0,
         {"fetch 80010200", "step 5", "step 5", "pgxp_alu 24020000 00000000 00000000 00000000", "flush",
          "check 80010208", "fetch 80010208", "step 80000001", "step 9", "pgxp_alu 24030001 00000001 00000000 00000001",
          "flush", "check 80001230", "defer_end"},
         1},
    };
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
        ctx.gpr[2] = c.v0;
        func_80010200(&ctx);
        EXPECT_EQ(g_form.log, c.log) << "v0 " << c.v0;
        EXPECT_EQ(ctx.gpr[2], 0u);
        EXPECT_EQ(ctx.gpr[3], c.v1);
        EXPECT_EQ(ctx.pc, k_ra);
    }
}

TEST_F(FormGame, LoadStoreAndReturnWithAStoreInItsDelaySlot)
{
    // gpr[3] is both the base and the target of the load: the address 0x1000 has to be taken
    // before 0xCAFE replaces it.
    ctx.gpr[3] = 0x1000;
    g_form.memory[0x1000] = 0xCAFE;
    ctx.gpr[29] = 0x2000;
    ctx.gpr[18] = 0x55;
    ctx.gpr[2] = 0x3000;
    // Filled with ones so that the zero stored by the delay slot is visible. That store carries
    // its own pc, 8001030C, and has to land before the flush and the check of the return.
    g_form.memory[0x3000] = 0xFFFFFFFF;
    func_80010300(&ctx);
    EXPECT_EQ(g_form.log,
              (Log{"fetch 80010300", "load_word 00001000 t=3 r=8", "pgxp_load 8C630000 00001000 0000CAFE",
                   "step 20040000", "write32 0000201C 00000055 pc=80010304", "pgxp_store AFB2001C 0000201C 00000055",
                   "step 80000001", "step 5", "write32 00003000 00000000 pc=8001030C",
                   "pgxp_store AC400000 00003000 00000000", "flush", "check 80001230", "defer_end"}));
    EXPECT_EQ(ctx.gpr[3], 0xCAFEu);
    EXPECT_EQ(form_word(0x3000), 0u);
}

TEST_F(FormGame, BranchToItselfIsANativeLoopWithOneCheckPerPass)
{
    // Two checks pass and the third throws, which is the way out of an endless guest loop. The
    // third check is still logged, hence three full passes in want.
    g_form.checks_before_stop = 2;
    EXPECT_THROW(func_80010400(&ctx), FormTrap);
    const Log pass{"fetch 80010400", "step 1", "step 1", "flush", "check 80010400"};
    Log want;
    for (int i = 0; i < 3; ++i)
        want.insert(want.end(), pass.begin(), pass.end());
    EXPECT_EQ(g_form.log, want);
    g_psx_cyc_bb_defer = 0; // the stop left the function's level open
}

// The first function adds 2 to a0 and the next one 100, giving 102. Each opens its own deferral
// level, so two "defer_end" entries close the log, and the entry marker ends up naming the
// function entered last.
TEST_F(FormGame, PlainFallThroughEntersTheNextFunctionDirectly)
{
    g_form.log_pgxp = false;
    func_80010600(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010600", "step 10", "step 10", "native_ok 80010608", "fetch 80010608",
                               "step 80000001", "step 10", "flush", "check 80001230", "defer_end", "defer_end"}));
    EXPECT_EQ(ctx.gpr[4], 102u);
    EXPECT_EQ(ctx.pc, k_ra);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010608u);

    // With the next function's text changed, the address goes to the dispatcher instead.
    form_reset(&ctx);
    g_form.log_pgxp = false;
    // The answer to "native_ok 80010608" is now no. The function then stores that address in pc
    // and closes its one level, with no flush or check, since a fall through is not a jump.
    g_form.native_ok = 0;
    func_80010600(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010600", "step 10", "step 10", "native_ok 80010608", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80010608u);
    EXPECT_EQ(ctx.gpr[4], 2u);
}

// The jump is a switch inside the function: after "check 80010748" the log goes straight on to
// "fetch 80010748", with no defer_end between them.
TEST_F(FormGame, JumpTableBecomesANativeSwitch)
{
    // The table holds three words from 0x80010780, one per index. Index 1 reads 0x80010784 and so
    // goes to the case at 0x80010748.
    g_form.log_pgxp = false;
    g_form.memory[0x80010780] = 0x80010740;
    g_form.memory[0x80010784] = 0x80010748;
    g_form.memory[0x80010788] = 0x80010758;
    ctx.gpr[4] = 1;
    // A nonzero a1 lets case 80010748 run on into 80010750. With zero it branches to 80010760
    // instead, the path the alias test takes.
    ctx.gpr[5] = 1;
    func_80010700(&ctx);
    EXPECT_EQ(g_form.log,
              (Log{"fetch 80010700", "step 12", "step 3", "step 10", "flush", "check 8001070C", "fetch 8001070C",
                   "step 2", "fetch 80010710", "step 2", "step 12", "load_word 80010784 t=1 r=2", "step 1",
                   "fetch 80010720", "step 3", "step 1", "flush", "check 80010748", "fetch 80010748", "step 21",
                   "step 1", "flush", "check 80010750", "fetch 80010750", "step 80000001", "step 5", "flush",
                   "check 80001230", "defer_end"}));
    EXPECT_EQ(ctx.gpr[2], 11u);

    struct Case {
        uint32_t index, table_word, pc, v0;
    };
    const Case k_cases[] = {
        {0, 0x80010740, k_ra, 10},       // a case of the switch
        {2, 0x80010758, k_ra, 12},
        {5, 0, k_ra, 99},                // out of bounds: the compare sends it to the default
        {1, 0x80010F00, 0x80010F00, 0},  // a table word that is no known target leaves through pc
    };
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
        ctx.gpr[4] = c.index;
        ctx.gpr[5] = 1;
        // Index 5 lies outside the three-word table, so its word goes into slot 0, keeping the
        // write inside the table; the run is expected not to read it.
        g_form.memory[0x80010780 + 4 * (c.index < 3 ? c.index : 0)] = c.table_word;
        func_80010700(&ctx);
        EXPECT_EQ(ctx.pc, c.pc) << "index " << c.index;
        EXPECT_EQ(ctx.gpr[2], c.v0) << "index " << c.index;
        // The prefix leaves out the last hex digit, so a load from any of the three table words
        // matches.
        const bool read_table = std::any_of(g_form.log.begin(), g_form.log.end(), [](const std::string &l) {
            return l.rfind("load_word 8001078", 0) == 0;
        });
        EXPECT_EQ(read_table, c.index < 3) << "index " << c.index;
    }
}

// Cases of the switch can also be called by address. Their wrappers share one body,
// psx_alias_body_80010700, which takes the entry address as a second argument. The wrapper's log
// has no "defer_end", unlike that of the plain function.
TEST_F(FormGame, AliasEntriesRunThroughWrappersAndTheSharedBody)
{
    // Entering a case through its row: the wrapper marks the entry and leaves the deferral count alone.
    g_form.log_pgxp = false;
    // Zero sends the case at 80010748 past 80010750 to 80010760, which accounts for the result 13
    // instead of 11.
    ctx.gpr[5] = 0;
    func_80010748(&ctx);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010748u);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010748", "step 21", "step 1", "flush", "check 80010760", "fetch 80010760",
                               "step 80000001", "step 5", "flush", "check 80001230"}));
    EXPECT_EQ(ctx.gpr[2], 13u);
    EXPECT_EQ(ctx.pc, k_ra);

    // An entry value the body does not serve runs nothing.
    form_reset(&ctx);
    // 0x80010744 is inside the block at 80010740. The body has to leave the log empty and pc at
    // its reset value, not fall into some default block.
    psx_alias_body_80010700(&ctx, 0x80010744);
    EXPECT_TRUE(g_form.log.empty());
    EXPECT_EQ(ctx.pc, 0u);

    // A resume point of the body is served by the first wrapper, whatever entry the run began at.
    const PsxGameDispatchRow *resume = row(0x80010760);
    ASSERT_NE(resume, nullptr);
    EXPECT_EQ(resume->resume, 0x80010760u);
    EXPECT_EQ(resume->function, &func_80010740);
    form_reset(&ctx);
    ctx.gpr[31] = k_ra;
    // This is how a row is used: its resume value goes into ctx.pc, then its function is called. A
    // resume value of 0 makes it a plain entry.
    ctx.pc = resume->resume;
    resume->function(&ctx);
    // A wrapper marks its own entry even on a resume, whereas the plain function leaves the marker
    // alone when resumed.
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010740u);
    EXPECT_EQ(ctx.gpr[2], 13u);
    EXPECT_EQ(ctx.pc, k_ra);
}

TEST_F(FormGame, DispatchRowsAndCodeRanges)
{
    struct Case {
        uint32_t address, resume;
        PsxCompiledFunction function;
        uint32_t range_start, range_length;
    };
    // resume is 0 for a row that enters at its function's or wrapper's start, and the address
    // itself for a resume point. A range is a start and a length in bytes: 0x80010700 with 0x68
    // ends before 0x80010768, and 0x80010A00 with 4 stops short of the untranslatable word at
    // 0x80010A04.
    const Case k_cases[] = {
        {0x80010100, 0, func_80010100, 0x80010100, 0x14},
        {0x8001010C, 0x8001010C, func_80010100, 0x80010100, 0x14},
        {0x80010600, 0, func_80010600, 0x80010600, 0x8},
        {0x80010608, 0, func_80010608, 0x80010608, 0x8},
        {0x80010700, 0, func_80010700, 0x80010700, 0x68},
        {0x8001070C, 0x8001070C, func_80010700, 0x80010700, 0x68}, // only the plain function holds it
        {0x80010740, 0, func_80010740, 0x80010700, 0x68},          // wrappers carry the host's extent
        {0x80010748, 0, func_80010748, 0x80010700, 0x68},
        {0x80010750, 0x80010750, func_80010740, 0x80010700, 0x68}, // the body outranks its plain function
        {0x80010A00, 0, func_80010A00, 0x80010A00, 0x4},
    };
    for (const Case &c : k_cases) {
        const PsxGameDispatchRow *r = row(c.address);
        ASSERT_NE(r, nullptr) << std::hex << c.address;
        EXPECT_EQ(r->resume, c.resume) << std::hex << c.address;
        EXPECT_EQ(r->function, c.function) << std::hex << c.address;
        EXPECT_EQ(r->range_count, 1u);
        EXPECT_EQ(k_psx_game_code_ranges[r->range_index].start, c.range_start) << std::hex << c.address;
        EXPECT_EQ(k_psx_game_code_ranges[r->range_index].length, c.range_length) << std::hex << c.address;
    }
    // No row for the untranslatable word, for an address inside a block, or for the table's data.
    for (uint32_t address : {0x80010A04u, 0x80010104u, 0x80010780u})
        EXPECT_EQ(row(address), nullptr) << std::hex << address;
    // Sorted rows and a direct index that finds each of them.
    for (uint32_t i = 0; i < k_psx_game_dispatch_count; ++i) {
        // Row 0 has no predecessor. The strict compare also rules out two rows with the same
        // address.
        if (i) {
            EXPECT_LT(k_psx_game_dispatch[i - 1].address, k_psx_game_dispatch[i].address);
        }
        // The mask drops the segment bits, so the index runs over physical addresses with one slot
        // per word. An address below the base would wrap to a huge slot and fail the bound check
        // next, before the array is read.
        const uint32_t slot = ((k_psx_game_dispatch[i].address & 0x1FFFFFFF) - k_psx_game_dispatch_index_base) / 4;
        ASSERT_LT(slot, k_psx_game_dispatch_index_count);
        // Slots hold the row number plus one, so row 0 is stored as 1 and a slot of 0 names no
        // row.
        EXPECT_EQ(k_psx_game_dispatch_index[slot], i + 1);
    }
    // The text bound is a physical address, while the load address keeps its segment: 0x80010000 &
    // 0x1FFFFFFF is 0x10000.
    EXPECT_EQ(k_psx_game_text_lo, 0x10000u);
    EXPECT_EQ(k_psx_game_image_info.load_address, 0x80010000u);
}

TEST_F(FormGame, StateRestoreRoutineEscapesAfterItsExit)
{
    g_form.log_pgxp = false;
    // Order of the saved words as the checks below bear out: the return address, gpr[29], gpr[30],
    // gpr[16] to gpr[23], then gpr[28]. Most values equal their register's number, so a shifted
    // restore would show.
    const uint32_t saved[12] = {0x80020000, 0x801F0000, 0x801F0100, 16, 17, 18, 19, 20, 21, 22, 23, 0x80030000};
    for (uint32_t i = 0; i < 12; ++i)
        g_form.memory[0x4000 + 4 * i] = saved[i];
    ctx.gpr[4] = 0x4000;
    // Comes back in gpr[2] as the routine's result.
    ctx.gpr[5] = 77;
    func_80010800(&ctx);
    ASSERT_GE(g_form.log.size(), 4u);
    // Compares just the tail, where the order matters: pc already holds the restored address when
    // the escape is reported, and the deferral level is closed after that. The size check above
    // keeps end() - 4 inside the log.
    EXPECT_EQ(Log(g_form.log.end() - 4, g_form.log.end()),
              (Log{"flush", "check 80020000", "restore_escape pc=80020000", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80020000u);
    EXPECT_EQ(ctx.gpr[2], 77u);
    EXPECT_EQ(ctx.gpr[29], 0x801F0000u);
    EXPECT_EQ(ctx.gpr[30], 0x801F0100u);
    EXPECT_EQ(ctx.gpr[23], 23u);
    EXPECT_EQ(ctx.gpr[28], 0x80030000u);
}

TEST_F(FormGame, ModFunctionEntryHook)
{
    g_form.log_pgxp = false;
    // A nonzero answer means the hook has taken the place of the function. The body is skipped,
    // with no fetch or step, and control returns to the caller through ra. The entry marker is
    // already set by then, and gpr[2] keeps its reset value.
    g_form.mod_hook_answer = 1;
    func_80010900(&ctx);
    EXPECT_EQ(g_form.log, (Log{"mod_function_entry 80010900", "defer_end"}));
    EXPECT_EQ(ctx.pc, k_ra);
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(g_psx_last_fn_entry, 0x80010900u);

    form_reset(&ctx);
    ctx.gpr[31] = k_ra;
    g_form.log_pgxp = false;
    func_80010900(&ctx);
    EXPECT_EQ(g_form.log, (Log{"mod_function_entry 80010900", "fetch 80010900", "step 5", "step 80000001", "step 1",
                               "flush", "check 80001230", "defer_end"}));
    EXPECT_EQ(ctx.gpr[2], 1u);
    // Only the listed function carries the site.
    form_reset(&ctx);
    // This function logs its fetch first, with no hook entry ahead of it.
    func_80010F00(&ctx);
    EXPECT_EQ(g_form.log.front(), "fetch 80010F00");
}

TEST_F(FormGame, ModInstructionSitesCallTheirHookBeforeTheInstructionRuns)
{
    g_form.log_pgxp = false;
    // The second hook sees v0 = 7, and the delay slot it precedes then adds 8 to give v1 = 15.
    // Were the hook called after its instruction, the first entry would not show v0=1.
    func_80011600(&ctx);
    Log hooks;
    for (const std::string &entry : g_form.log)
        if (entry.rfind("mod_instruction", 0) == 0)
            hooks.push_back(entry);
    // One inside the straight run and one in the return's delay slot, each seeing the registers before it.
    EXPECT_EQ(hooks, (Log{"mod_instruction 80011604 24420002 v0=1", "mod_instruction 80011610 24430008 v0=7"}));
    EXPECT_EQ(ctx.gpr[2], 7u);
    EXPECT_EQ(ctx.gpr[3], 15u);
    EXPECT_EQ(ctx.pc, k_ra);
}

// The function stops in front of the word it cannot translate and leaves with that word's address
// in pc, closing its level without a flush or check. The stub at that address reports both the
// guest address and its physical form, 00010A04, and opens no level of its own.
TEST_F(FormGame, UntranslatableWordLeavesThroughPcAndItsStubReportsIt)
{
    func_80010A00(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010A00", "step 5", "pgxp_alu 24020001 00000001 00000000 00000001", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80010A04u);
    form_reset(&ctx);
    func_80010A04(&ctx);
    EXPECT_EQ(g_form.log, (Log{"unknown_dispatch 80010A04 00010A04"}));
}

TEST_F(FormGame, Coprocessor2TransfersAndCommands)
{
    ctx.gpr[4] = 0x5000;
    ctx.gpr[5] = 0xA1;
    g_form.memory[0x5000] = 0x00018000;
    g_form.memory[0x5004] = 0x00018000;
    // Register 7 holds 0x70 but reads as 0x170, which proves the read went through the
    // gte_read_data helper. Register 24 comes back as the 0x24 stored here, a direct read.
    ctx.gte_data[7] = 0x70;
    ctx.gte_data[24] = 0x24;
    ctx.gte_data[14] = 0x0E0E;
    func_80010B00(&ctx);
    // Data register 1 and control register 26 are written through helpers, while data register 0
    // and control register 24 are plain copies with no helper entry. Loads, stores and control
    // writes log a stall first; register reads log "gte_read" instead.
    EXPECT_EQ(g_form.log,
              (Log{"fetch 80010B00", "step 0", "gte_stall", "lwc2_read 00005000", "gte_write_data 1 00018000",
                   "pgxp_cop2 C8810000 00018000 00005000", "step 0", "gte_stall", "lwc2_read 00005004",
                   "pgxp_cop2 C8800004 00018000 00005004", "step 0", "gte_read 2", "gte_read_data 7",
                   "pgxp_cop2 48023800 00000170 00000000", "step 0", "gte_read 3",
                   "pgxp_cop2 4803C000 00000024 00000000", "fetch 80010B10", "step 0", "gte_stall",
                   "gte_write_ctrl 26 000000A1", "pgxp_cop2 48C5D000 000000A1 00000000", "step 0", "gte_stall",
                   "pgxp_cop2 48C5C000 000000A1 00000000", "step 0", "gte_stall", "write32 00005008 00000E0E pc=80010B18",
                   "gte_precision_store 00005008 14", "pgxp_cop2 E88E0008 00000E0E 00005008", "step 0",
                   "gte_execute 180001", "fetch 80010B20", "step 80000001", "step 1", "flush", "check 80001230",
                   "defer_end"}));
    EXPECT_EQ(ctx.gte_data[0], 0x00018000u) << "VXY0 is a plain copy";
    EXPECT_EQ(ctx.gte_ctrl[24], 0xA1u) << "OFX is a plain copy";
    EXPECT_EQ(ctx.gpr[2], 0x170u);
    EXPECT_EQ(ctx.gpr[3], 0x24u);
}

TEST_F(FormGame, WidescreenCullSites)
{
    struct Case {
        int32_t a0, a1;
        uint32_t v0, v1;
        const char *branch;
    };
    // Both sites sit on their limits. 320 is below 321, so v0 is 1, and 321 is not, so v0 is 0. -1
    // fails the test for zero or more and goes on to 80010C0C, while 0 passes and branches to
    // 80010C14.
    const Case k_cases[] = {{320, -1, 1, 0, "check 80010C0C"}, {321, 0, 0, 1, "check 80010C14"}};
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
        ctx.gpr[4] = uint32_t(c.a0);
        ctx.gpr[5] = uint32_t(c.a1);
        func_80010C00(&ctx);
        ASSERT_GE(g_form.log.size(), 7u);
        EXPECT_EQ(Log(g_form.log.begin(), g_form.log.begin() + 7),
                  (Log{"fetch 80010C00", "step 14", "cull_slti " + std::to_string(c.a0) + " 321", "step 20",
                       "cull_bgez " + std::to_string(c.a1), "step 1", "flush"}));
        EXPECT_EQ(g_form.log[7], c.branch);
        EXPECT_EQ(ctx.gpr[2], c.v0);
        EXPECT_EQ(ctx.gpr[3], c.v1);
        EXPECT_EQ(std::count_if(g_form.log.begin(), g_form.log.end(),
                                [](const std::string &l) { return l.rfind("pgxp_alu 28", 0) == 0; }),
                  0)
            << "a cull SLTI makes no precision report";
    }
}

// 0x7FFFFFFF + 1 gives 0x80000000 where a MIPS ADD would raise an overflow exception. The break
// leaves no entry beyond its step, and the function carries on after the syscall although it was
// answered with 1.
TEST_F(FormGame, AddWrapsBreakFallsThroughSyscallIsNotExamined)
{
    ctx.gpr[4] = 0x7FFFFFFF;
    ctx.gpr[5] = 1;
    g_form.syscall_answer = 1;
    g_form.log_pgxp = false;
    func_80010D00(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010D00", "step 34", "step 0", "syscall 10 pc=00000000", "step 0", "step 9",
                               "fetch 80010D10", "step 80000001", "step 1", "flush", "check 80001230", "defer_end"}));
    EXPECT_EQ(ctx.gpr[2], 0x80000000u);
    EXPECT_EQ(ctx.gpr[3], 3u);
}

TEST_F(FormGame, Coprocessor0MovesAndReturnFromException)
{
    // The cause register takes only its two software interrupt bits.
    struct Case {
        uint32_t a0, sr_after, a1, cause_before, cause_after;
    };
    // RFE copies status bits 5 to 2 down to bits 3 to 0 and keeps bits 5 and 4: 0x3C becomes 0x3F
    // and 0x34 becomes 0x3D. For the cause register, the writable bits are 0x300: all ones turn
    // 0x80000400 into 0x80000700, zero turns 0x77C into 0x47C, and 0xFFFFFDFF sets just 0x100.
    const Case k_cases[] = {{0x3C, 0x3F, 0xFFFFFFFF, 0x80000400, 0x80000700},
                            {0x34, 0x3D, 0x00000000, 0x0000077C, 0x0000047C},
                            {0x34, 0x3D, 0xFFFFFDFF, 0x00000000, 0x00000100}};
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
        ctx.gpr[4] = c.a0;
        ctx.gpr[5] = c.a1;
        ctx.cop0[12] = 0x401;
        ctx.cop0[13] = c.cause_before;
        g_psx_precise_slice = 1;
        func_80010E00(&ctx);
        EXPECT_EQ(g_form.log, (Log{"slice 80010E00 6 1", "fetch 80010E00", "step 0",
                                   "pgxp_alu 40026000 00000401 00000000 00000000", "step 0", "store_hooked_sr", "step 0",
                                   "step 0", "rfe_escape", "fetch 80010E10", "step 80000001", "step 1", "flush",
                                   "check 80001230", "defer_end"}));
        // The old status, read before the write from a0 replaced it.
        EXPECT_EQ(ctx.gpr[2], 0x401u);
        EXPECT_EQ(ctx.pending_load_reg, 2u) << "MFC0 arms its target as a load";
        EXPECT_EQ(ctx.pending_load_latency, 0);
        EXPECT_EQ(ctx.cop0[12], c.sr_after);
        EXPECT_EQ(ctx.cop0[13], c.cause_after);
    }
}

TEST_F(FormGame, FetchRuleAndSliceChecks)
{
    g_form.log_pgxp = false;
    g_psx_precise_slice = 1;
    func_80011008(&ctx);
    // A fetch is logged at the block's start and again when the code crosses into a new 16-byte
    // line. Starting at 80011008, two instructions run before "fetch 80011010".
    EXPECT_EQ(g_form.log, (Log{"slice 80011008 5 0", "fetch 80011008", "step 5", "step 4", "fetch 80011010", "step 4",
                               "step 80000001", "step 1", "flush", "check 80001230", "defer_end"}));
    EXPECT_EQ(ctx.gpr[2], 3u);

    // A block the slicer runs itself is skipped whole.
    form_reset(&ctx);
    g_psx_precise_slice = 1;
    // Stands for a slicer that ran the block and stopped at 0x80011014. The function then leaves
    // with that pc and does no fetch or step of its own, so gpr[2] stays 0.
    g_form.slice_pc[0x80011008] = 0x80011014;
    func_80011008(&ctx);
    EXPECT_EQ(g_form.log, (Log{"slice 80011008 5 0", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80011014u);
    EXPECT_EQ(ctx.gpr[2], 0u);
}

TEST_F(FormGame, BranchAndLinkLinksEitherWay)
{
    struct Case {
        uint32_t a0, pc;
        Log log;
    };
    // The link is 0x80011108 whether or not the branch is taken. In the second case the code at
    // 80011108 then returns through that link, so it checks 80011108 a second time and ends with
    // pc there.
    const Case k_cases[] = {
        {0xFFFFFFFF, 0x80010F00, {"fetch 80011100", "step 80000010", "step 5", "flush", "check 80010F00", "defer_end"}},
        {1,
         0x80011108,
         {"fetch 80011100", "step 80000010", "step 5", "flush", "check 80011108", "fetch 80011108", "step 80000001",
          "step 1", "flush", "check 80011108", "defer_end"}},
    };
    for (const Case &c : k_cases) {
        form_reset(&ctx);
        g_form.log_pgxp = false;
        ctx.gpr[4] = c.a0;
        func_80011100(&ctx);
        EXPECT_EQ(g_form.log, c.log);
        EXPECT_EQ(ctx.pc, c.pc);
        EXPECT_EQ(ctx.gpr[31], 0x80011108u);
        // The taken path runs nothing after the delay slot, so the slot must have written this,
        // and it runs either way.
        EXPECT_EQ(ctx.gpr[2], 1u);
    }
}

// The slot clears gpr[8], so a target read after it would be 0 instead of 0x80010F00. The link is
// the jump's address plus 8, which skips the slot.
TEST_F(FormGame, JalrJumpsWhereItsRegisterPointedBeforeTheDelaySlot)
{
    g_form.log_pgxp = false;
    ctx.gpr[8] = 0x80010F00;
    func_80011200(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80011200", "step 80000100", "step 101", "flush", "check 80010F00", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80010F00u);
    EXPECT_EQ(ctx.gpr[8], 0u);
    EXPECT_EQ(ctx.gpr[31], 0x80011208u);
}

TEST_F(FormGame, MultiplyDivideAndTheirTiming)
{
    // -1 times -1 is 1, so the high word is 0; an unsigned product would leave 0xFFFFFFFE there.
    // -1 divided by -1 gives quotient 1 and remainder 0. Each result read has a "muldiv_stall"
    // ahead of it, which waits on the latency given to "muldiv_set".
    ctx.gpr[4] = 0xFFFFFFFF;
    ctx.gpr[5] = 0xFFFFFFFF;
    func_80011300(&ctx);
    EXPECT_EQ(g_form.log,
              (Log{"fetch 80011300", "step 30", "muldiv_set 7", "pgxp_muldiv 00850018 00000000 00000001 FFFFFFFF FFFFFFFF",
                   "step 4", "muldiv_stall", "pgxp_alu 00001010 00000000 00000000 00000000", "step 30", "muldiv_set 37",
                   "pgxp_muldiv 0085001A 00000000 00000001 FFFFFFFF FFFFFFFF", "step 8", "muldiv_stall",
                   "pgxp_alu 00001812 00000001 00000001 00000000", "fetch 80011310", "step 80000001", "step 1", "flush",
                   "check 80001230", "defer_end"}));
    EXPECT_EQ(ctx.gpr[2], 0u);
    EXPECT_EQ(ctx.gpr[3], 1u);
}

TEST_F(FormGame, LoadsAndStoresOfEveryWidth)
{
    ctx.gpr[4] = 0x6000;
    ctx.gpr[5] = 0x11223344;
    ctx.gpr[10] = 0xA1B2C3D4;
    // Memory is little-endian, so byte 0x6001 is 0x80 and the half at 0x6002 is 0x80FF. Both have
    // their top bit set, which tells the sign-extending loads (FFFFFF80, FFFF80FF) from the
    // zero-extending ones (80, 80FF).
    g_form.memory[0x6000] = 0x80FF8022;
    g_form.memory[0x6004] = 0;
    g_form.memory[0x6008] = 0xAABBCCDD;
    func_80011400(&ctx);
    // The old value shown for lwr is already the result of lwl, so the second of the pair merges
    // into the first. The unaligned word stores read the aligned word, merge and write it back: at
    // 6009 the upper half 1122 goes into the low bytes, and at 600A the lower half 3344 goes into
    // the high ones.
    EXPECT_EQ(g_form.log,
              (Log{"fetch 80011400", "load_byte 00006001 t=2 r=10", "pgxp_load 80820001 00006001 FFFFFF80",
                   "load_byte 00006001 t=3 r=10", "pgxp_load 90830001 00006001 00000080",
                   "load_half 00006002 t=8 r=10", "pgxp_load 84880002 00006002 FFFF80FF",
                   "load_half 00006002 t=9 r=10", "pgxp_load 94890002 00006002 000080FF", "fetch 80011410",
                   "lwl 00006003 old=A1B2C3D4 t=10 r=10", "pgxp_load 888A0003 00006003 80FF8022",
                   "lwr 00006000 old=80FF8022 t=10 r=10", "pgxp_load 988A0000 00006000 80FF8022", "step 30",
                   "write8 00006004 44 pc=80011418", "pgxp_store A0850004 00006004 11223344", "step 30",
                   "write16 00006006 3344 pc=8001141C", "pgxp_store A4850006 00006006 11223344", "fetch 80011420",
                   "step 30", "read32 00006008", "write32 00006008 AABB1122 pc=80011420",
                   "pgxp_store A8850009 00006009 11223344", "step 30", "read32 00006008",
                   "write32 00006008 33441122 pc=80011424", "pgxp_store B885000A 0000600A 11223344", "step 80000001",
                   "step 1", "flush", "check 80001230", "defer_end"}));
    EXPECT_EQ(ctx.gpr[2], 0xFFFFFF80u);
    EXPECT_EQ(ctx.gpr[3], 0x80u);
    EXPECT_EQ(ctx.gpr[8], 0xFFFF80FFu);
    EXPECT_EQ(ctx.gpr[9], 0x80FFu);
    // The byte 44 lands at 0x6004 and the half 3344 at 0x6006, while byte 0x6005 keeps its zero.
    EXPECT_EQ(form_word(0x6004), 0x33440044u);
    EXPECT_EQ(form_word(0x6008), 0x33441122u);
}

// On the real CPU a word access off a 4-byte boundary raises an address error. Here the load from
// 7002 and the store to 7001 go ahead with their addresses unchanged, and the function runs on to
// its normal return.
TEST_F(FormGame, MisalignedAccessesAreNotTestedInGameCode)
{
    g_form.log_pgxp = false;
    ctx.gpr[4] = 0x7002;
    ctx.gpr[6] = 0x7001;
    func_80011500(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80011500", "load_word 00007002 t=2 r=10", "step 60",
                               "write32 00007001 00000000 pc=80011504", "step 80000001", "step 1", "flush",
                               "check 80001230", "defer_end"}));
}
