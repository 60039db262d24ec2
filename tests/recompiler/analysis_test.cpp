// Discovery and function shapes on hand-made images, and whole runs of the generator on guest programs.
#include "mips_encode.h"
#include "recompiler/recomp.h"
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_emit.h"
#include "recompiler/recomp_error.h"
#include "recompiler/recomp_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace enc;

namespace {

constexpr uint32_t B = 0x80010000;

struct Built {
    RecompImage image;
    RecompProgram program;
};

Built analyse(const std::vector<uint32_t> &words, RecompOptions options = {}, uint32_t entry = B)
{
    Built b;
    b.image = recomp_image_from_words(B, words, entry, options.patches);
    b.program = recomp_analyse(b.image, options);
    return b;
}

std::vector<uint32_t> starts(const RecompFunction &f)
{
    std::vector<uint32_t> out;
    for (const RecompBlock &b : f.blocks)
        out.push_back(b.start);
    return out;
}

const RecompFunction &own(const Built &b, uint32_t entry)
{
    const RecompFunction *f = b.program.own_function(entry);
    if (!f)
        throw std::runtime_error("no own function at the address");
    return *f;
}

const RecompFunction *body(const Built &b, uint32_t host)
{
    for (const RecompFunction &f : b.program.functions)
        if (f.kind == RecompFunctionKind::Body && f.entry == host)
            return &f;
    return nullptr;
}

std::string read_file(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether `text` holds, from `from` on, a quiet edge to the block at `x`: a goto of its label with no offer
// to the slicer before it.
bool quiet_goto(const std::string &text, uint32_t x, size_t from = 0)
{
    const std::string go = fmt::format("goto L_{:08X};", x);
    for (size_t at = text.find(go, from); at != std::string::npos; at = text.find(go, at + 1))
        if (at < 2 || text.compare(at - 2, 2, "} ") != 0)
            return true;
    return false;
}

// The text with each line's indent dropped.
std::string flat(const std::string &text)
{
    std::string out;
    bool start = true;
    for (const char ch : text) {
        if (start && ch == ' ')
            continue;
        start = ch == '\n';
        out += ch;
    }
    return out;
}

// An edge that offers the block at `x` to the slicer before it goes there.
std::string offered(uint32_t x) { return fmt::format("psx_compiled_enter(ctx, 0x{:08X}u,", x); }

// The end of a quiet edge from a charged run that charges its target's lead run past the run's test.
std::string cleared(uint32_t x) { return fmt::format("{{ blocked = 0; goto R_{:08X}; }} goto L_{:08X};", x, x); }

std::filesystem::path temp_dir(const char *tag)
{
    auto p = std::filesystem::temp_directory_path() / (std::string("recomp_") + tag + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p;
}

} // namespace

TEST(RecompAnalysis, CallsReturnPointsAndTailCopies)
{
    // F calls G and branches into the middle of H; H runs straight through the branch target.
    const std::vector<uint32_t> words = {
        /* 00 F */ jal(B + 0x20), nop, beq(a0, zero, B + 0x08, B + 0x48), nop, jr(ra), nop, nop, nop,
        /* 20 G */ jr(ra), nop, nop, nop, nop, nop, nop, nop,
        /* 40 H */ addiu(v0, zero, 1), addiu(v0, v0, 1), addiu(v0, v0, 1), addiu(v0, v0, 1), jr(ra), nop,
    };
    RecompOptions options;
    options.seeds = {B + 0x40};
    const Built b = analyse(words, options);

    const RecompFunction &f = own(b, B);
    EXPECT_EQ(starts(f), (std::vector<uint32_t>{B, B + 0x08, B + 0x10}));
    EXPECT_EQ(f.resume_keys, (std::vector<uint32_t>{B + 0x08, B + 0x10}));
    EXPECT_EQ(f.range_end, B + 0x18);
    const RecompFunction &h = own(b, B + 0x40);
    ASSERT_EQ(h.blocks.size(), 1u) << "another entry inside the range does not split a block";
    EXPECT_EQ(h.blocks[0].count, 6u);
    const RecompFunction &copy = own(b, B + 0x48);
    EXPECT_EQ(copy.range_end, B + 0x58) << "a tail copy runs to the end of its host's code";
    EXPECT_EQ(copy.blocks[0].count, 4u);
    EXPECT_TRUE(b.program.own_function(B + 0x20));

    struct Row {
        uint32_t address, resume;
        const char *function;
        uint32_t range_start, range_length;
    };
    const Row k_rows[] = {
        {B, 0, "func_80010000", B, 0x18},          {B + 0x08, B + 0x08, "func_80010000", B, 0x18},
        {B + 0x10, B + 0x10, "func_80010000", B, 0x18}, {B + 0x20, 0, "func_80010020", B + 0x20, 0x8},
        {B + 0x40, 0, "func_80010040", B + 0x40, 0x18}, {B + 0x48, 0, "func_80010048", B + 0x48, 0x10},
    };
    ASSERT_EQ(b.program.rows.size(), std::size(k_rows));
    for (const Row &r : k_rows) {
        const RecompRow *row = b.program.row_at(r.address);
        ASSERT_TRUE(row) << std::hex << r.address;
        EXPECT_EQ(row->resume, r.resume);
        EXPECT_EQ(row->function, r.function);
        EXPECT_EQ(b.program.ranges[row->range_index].start, r.range_start);
        EXPECT_EQ(b.program.ranges[row->range_index].length, r.range_length);
    }
    EXPECT_EQ(b.program.index_base, 0x10000u);
    EXPECT_EQ(b.program.index_count, (0x48u / 4) + 1);
}

TEST(RecompAnalysis, LabelsOfNestedCopiesGoToTheInnermost)
{
    // S has labels 0x0C and 0x14; a jump from T makes a copy at 0x04 that has the same two labels.
    const std::vector<uint32_t> words = {
        /* 00 S */ addiu(v0, zero, 0), beq(a0, zero, B + 0x04, B + 0x14), nop, addiu(v0, v0, 1), addiu(v0, v0, 1),
        /* 14 */ jr(ra), nop, nop,
        /* 20 T */ j(B + 0x04), nop,
    };
    RecompOptions options;
    options.seeds = {B + 0x20};
    const Built b = analyse(words, options);
    EXPECT_EQ(own(b, B).resume_keys, (std::vector<uint32_t>{B + 0x0C, B + 0x14}));
    EXPECT_EQ(own(b, B + 0x04).resume_keys, (std::vector<uint32_t>{B + 0x0C, B + 0x14}));
    for (uint32_t label : {B + 0x0C, B + 0x14})
        EXPECT_EQ(b.program.row_at(label)->function, "func_80010004") << std::hex << label;
    EXPECT_EQ(b.program.row_at(B + 0x04)->resume, 0u) << "an entry gets no resume row";
}

TEST(RecompAnalysis, BranchToAnotherEntryInsideTheRangeStaysInside)
{
    // S branches to 0x10 inside its own range; T's jump makes 0x10 an entry of its own (a tail copy).
    const std::vector<uint32_t> words = {
        /* 00 S */ beq(a0, zero, B, B + 0x10), nop, addiu(v0, zero, 1), nop, /* 10 */ jr(ra), nop, nop, nop,
        /* 20 T */ j(B + 0x10), nop,
    };
    RecompOptions options;
    options.seeds = {B + 0x20};
    const Built b = analyse(words, options);
    EXPECT_TRUE(own(b, B).holds_block(B + 0x10)) << "the branch is a transfer inside S";
    EXPECT_TRUE(b.program.own_function(B + 0x10));
    const RecompRow *row = b.program.row_at(B + 0x10);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->resume, 0u) << "the address is an entry, so it gets no resume row for S";
    EXPECT_EQ(row->function, "func_80010010");
}

TEST(RecompAnalysis, PlainFallThroughEndsAtTheNextFunction)
{
    const std::vector<uint32_t> words = {addiu(a0, a0, 1), addiu(a0, a0, 1), jr(ra), nop};
    RecompOptions options;
    options.seeds = {B + 0x08};
    const Built b = analyse(words, options);
    const RecompFunction &f = own(b, B);
    ASSERT_EQ(f.blocks.size(), 1u);
    EXPECT_EQ(f.blocks[0].end, RecompBlockEnd::FallOut);
    EXPECT_EQ(f.blocks[0].next, B + 0x08);
    EXPECT_EQ(f.range_end, B + 0x08);
    const std::string text = recomp_emit_function(b.image, b.program, options, f);
    EXPECT_NE(text.find("if (psx_game_text_native_ok(0x80010008u)) func_80010008(ctx); else ctx->pc = 0x80010008u;"),
              std::string::npos);
}

TEST(RecompAnalysis, DelaySlotStoresAreToldAheadWhereTheirAddressIsKnownFromTheRunsStart)
{
    // 00 moves a0 by a known offset and t0 by an unknown one, 08 stores through a0, 0C is the transfer,
    // 10 its delay slot's store.
    struct Case {
        const char *what;
        uint32_t transfer, slot;
        const char *told;  // the slot's PsxCompiledStoreAhead arguments, or null when it is its own
    };
    const Case k_cases[] = {
        {"branch, moved base", bne(a0, a2, B + 0x0C, B), sw(a1, -4, a0), "4u, 4u, 0x00000000u"},
        {"branch, unknown base", bne(a0, a2, B + 0x0C, B), sw(a1, 0, t0), nullptr},
        {"call, stack base", jal(B + 0x40), sw(a1, 8, sp), "4u, 29u, 0x00000008u"},
        {"call, link base", jal(B + 0x40), sw(a1, 0, ra), nullptr},
        {"register call, link base", jalr(a2), sw(a1, 0, ra), nullptr},
        {"register call, other link", jalr(a2, a3), sw(a1, 0, a3), nullptr},
        {"register jump, return base", jr(ra), sw(a1, 4, ra), "4u, 31u, 0x00000004u"},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> words = {addiu(a0, a0, 4), sll(t0, t0, 2), sw(a1, 0, a0), c.transfer, c.slot, jr(ra), nop};
        words.resize(0x40 / 4, nop);
        words.insert(words.end(), {jr(ra), nop});
        RecompOptions options;
        const Built b = analyse(words, options);
        const std::string text = recomp_emit_function(b.image, b.program, options, own(b, B));
        // Told with the run's others: an odd slot store holds the run back, so the store has no road of its own.
        const std::string before = "PsxCompiledStoreAhead<4u, 4u, 0x00000004u, 0x80010008u>>::plain(ctx) && psx_compiled_run";
        if (c.told) {
            EXPECT_NE(text.find(fmt::format("PsxCompiledAheadSlot<PsxCompiledStoreAhead<{}, 0x80010010u>, {}", c.told, before)),
                      std::string::npos)
                << text;
            // The run's first told store counts the slot's as well, which is then written in place.
            EXPECT_NE(text.find("g_debug_last_store_pc = 0x80010010u; psx_compiled_store_told<4, 0u>(a, v);"), std::string::npos)
                << text;
            EXPECT_EQ(text.find("g_psx_compiled_slot_plain"), std::string::npos) << text;
            EXPECT_NE(text.find("psx_compiled_store_told<4, 2u>(a, v);"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find(", 0x80010010u>"), std::string::npos) << text;
            EXPECT_NE(text.find("PsxCompiledAhead<" + before), std::string::npos) << text;
            EXPECT_NE(text.find("psx_compiled_store_told<4, 1u>(a, v);"), std::string::npos) << text;
        }
        // The run's later store publishes its address, so the first publishes its own only for a report.
        EXPECT_EQ(text.find("g_debug_last_store_pc = 0x80010008u; psx_compiled_store_told"), std::string::npos);
        EXPECT_NE(text.find("if (pgxp) { g_debug_last_store_pc = 0x80010008u; psx_pgxp_store"), std::string::npos);
    }
}

TEST(RecompAnalysis, JumpTablesBecomeSwitchesAndTheirCasesAliasEntries)
{
    // The switch pattern with its bound check in the block before, and a loop that comes back to the
    // jump's block with the table base still in t2 from the function's head.
    const std::vector<uint32_t> words = {
        /* 00 */ lui(t2, 0x8001), addiu(t2, t2, 0x60), sltiu(a3, v1, 3), beq(a3, zero, B + 0x0C, B + 0x50), nop,
        /* 14 */ sll(v1, v1, 2), addu(v1, t2, v1), lw(v1, 0, v1), nop, jr(v1), nop,
        /* 2C case 0 */ addiu(v1, zero, 1), sltiu(a3, v1, 3), bne(a3, zero, B + 0x34, B + 0x14), nop, jr(ra), nop,
        /* 44 case 1 */ jr(ra), nop, nop,
        /* 50 case 2 and default */ jr(ra), nop, nop, nop,
        /* 60 table */ B + 0x2C, B + 0x44, B + 0x50,
    };
    RecompOptions options;
    const Built b = analyse(words, options);
    ASSERT_EQ(b.program.jump_tables.count(B + 0x24), 1u);
    EXPECT_EQ(b.program.jump_tables.at(B + 0x24).base, B + 0x60);
    const RecompFunction &f = own(b, B);
    ASSERT_EQ(f.switch_targets.count(B + 0x24), 1u);
    EXPECT_EQ(f.switch_targets.at(B + 0x24), (std::vector<uint32_t>{B + 0x2C, B + 0x44, B + 0x50}));
    // The table's data is no code.
    EXPECT_FALSE(b.program.row_at(B + 0x60));

    // Every case is an alias entry: no other function transfers to them directly.
    const RecompFunction *shared = body(b, B);
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->alias_entries, (std::vector<uint32_t>{B + 0x2C, B + 0x44, B + 0x50}));
    EXPECT_EQ(b.program.alias_host.at(B + 0x2C), B);
    // The body holds what the alias entries reach (the loop back to 0x14 included), not the head.
    EXPECT_FALSE(shared->holds_block(B));
    EXPECT_TRUE(shared->holds_block(B + 0x14));
    EXPECT_EQ(shared->resume_keys, (std::vector<uint32_t>{B + 0x14, B + 0x3C}));
    for (uint32_t point : shared->resume_keys) {
        const RecompRow *row = b.program.row_at(point);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->function, "func_8001002C") << "resume points of a body go to its first wrapper";
    }
    const RecompRow *wrapper = b.program.row_at(B + 0x44);
    ASSERT_TRUE(wrapper);
    EXPECT_EQ(wrapper->resume, 0u);
    EXPECT_EQ(b.program.ranges[wrapper->range_index].start, B);
    EXPECT_EQ(b.program.ranges[wrapper->range_index].length, 0x58u);
    ASSERT_TRUE(b.program.row_at(B));
    EXPECT_EQ(b.program.row_at(B)->function, "func_80010000") << "the plain function keeps its own start";
}

TEST(RecompAnalysis, ControlFlowOddities)
{
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        std::vector<uint32_t> blocks;     // block starts of the function at B
        std::vector<uint32_t> stubs;
        std::vector<uint32_t> own_entries; // own functions besides B
    };
    const Case k_cases[] = {
        {"a branch into a delay slot leaves the function",
         {beq(a0, zero, B, B + 0x0C), nop, jr(ra), addiu(v0, zero, 1), jr(ra), nop},
         {B, B + 0x08},
         {},
         {B + 0x0C}},
        {"an always-taken branch leaves its fall-through alone",
         {beq(zero, zero, B, B + 0x10), nop, invalid, invalid, jr(ra), nop},
         {B, B + 0x10},
         {},
         {}},
        {"a never-taken branch does not follow its target",
         {bne(zero, zero, B, B + 0x10), nop, jr(ra), nop, invalid},
         {B, B + 0x08},
         {},
         {}},
        {"an untranslatable word ends the code before it",
         {addiu(v0, zero, 1), invalid, jr(ra), nop},
         {B},
         {B + 0x04},
         {}},
        {"a branch whose delay slot is a branch is left to the fallback",
         {addiu(v0, zero, 1), beq(a0, zero, B + 4, B + 0x10), j(B + 0x10), nop, jr(ra), nop},
         {B},
         {B + 0x04},
         {}},
        {"a call to the function's own start is an exit like any call",
         {jal(B), nop, jr(ra), nop},
         {B, B + 0x08},
         {},
         {}},
    };
    for (const Case &c : k_cases) {
        RecompOptions options;
        options.discovery = RecompDiscovery::Reachable;
        const Built b = analyse(c.words, options);
        EXPECT_EQ(starts(own(b, B)), c.blocks) << c.what;
        EXPECT_EQ(b.program.stubs, c.stubs) << c.what;
        std::vector<uint32_t> others;
        for (const RecompFunction &f : b.program.functions)
            if (f.kind == RecompFunctionKind::Own && f.entry != B)
                others.push_back(f.entry);
        EXPECT_EQ(others, c.own_entries) << c.what;
    }
}

TEST(RecompAnalysis, CodePointersAreFoundInCodeAndInData)
{
    // F builds the address of P with LUI/ORI and passes it on; Q is named only by a data word.
    const std::vector<uint32_t> words = {
        /* 00 F */ lui(a0, 0x8001), ori(a0, a0, 0x20), jr(ra), nop, nop, nop, nop, nop,
        /* 20 P */ addiu(v0, zero, 1), jr(ra), nop, nop,
        /* 30 Q */ addiu(v0, zero, 2), jr(ra), nop, nop,
        /* 40 data */ B + 0x30, 0x12345678,
    };
    struct Case {
        RecompDiscovery discovery;
        bool q_found;
    };
    for (const Case c : {Case{RecompDiscovery::WholeImage, true}, Case{RecompDiscovery::Reachable, false}}) {
        RecompOptions options;
        options.discovery = c.discovery;
        const Built b = analyse(words, options);
        EXPECT_TRUE(b.program.own_function(B + 0x20));
        EXPECT_EQ(b.program.own_function(B + 0x30) != nullptr, c.q_found);
        EXPECT_FALSE(b.program.row_at(B + 0x40)) << "data is not taken for code";
    }
}

TEST(RecompAnalysis, PaddingAtTheEndOfTheImageIsNoCode)
{
    // The search for prologues in the gaps after known code runs into the end of the image.
    const Built b = analyse({jr(ra), nop, 0, 0, 0});
    EXPECT_EQ(b.program.functions.size(), 1u);
    EXPECT_EQ(own(b, B).range_end, B + 8);
}

TEST(RecompAnalysis, StateRestoreRoutinesAreRecognisedByShape)
{
    auto routine = [](int saved) {
        std::vector<uint32_t> w = {lw(ra, 0, a0), lw(sp, 4, a0)};
        const uint32_t regs[] = {fp, s0, s1, s2, s3, s4, s5, s6, s7, gp};
        for (int k = 0; k < saved; ++k)
            w.push_back(lw(regs[k], 8 + 4 * k, a0));
        w.push_back(jr(ra));
        w.push_back(addu(v0, a1, zero));
        return w;
    };
    EXPECT_EQ(own(analyse(routine(10)), B).restore_escape_sites.size(), 1u);
    EXPECT_EQ(own(analyse(routine(7)), B).restore_escape_sites.size(), 0u) << "too few registers reloaded";
    RecompOptions listed;
    listed.restore_state_funcs = {B};
    EXPECT_EQ(own(analyse(routine(2), listed), B).restore_escape_sites.size(), 1u);
}

TEST(RecompAnalysis, StatusRegisterWritesForceTheirBlockToTheSlicer)
{
    const Built b = analyse({addiu(v0, zero, 1), beq(a0, zero, B + 4, B + 0x10), nop, mtc0(v0, 12), jr(ra), nop});
    const RecompFunction &f = own(b, B);
    ASSERT_EQ(f.blocks.size(), 3u);
    EXPECT_EQ(f.blocks[0].force, 0u);
    EXPECT_EQ(f.blocks[1].force, 1u);
}

TEST(RecompAnalysis, InputFaultsAreClearErrors)
{
    const std::vector<uint32_t> words = {addiu(v0, zero, 1), jr(ra), nop, invalid, slti(v0, a0, 0x141)};
    struct Case {
        const char *what;
        std::function<void(RecompOptions &)> setup;
        const char *message; // empty: no error
    };
    const Case k_cases[] = {
        {"seed outside the image", [](RecompOptions &o) { o.seeds = {0x80020000}; },
         "seed 0x80020000 is not a word-aligned address of the image's code"},
        {"seed at no instruction", [](RecompOptions &o) { o.seeds = {B + 0x0C}; },
         "seed 0x8001000C holds 0xFC000000, which is no R3000A instruction"},
        {"misaligned seed", [](RecompOptions &o) { o.seeds = {B + 2}; }, "seed 0x80010002"},
        {"not strict: a bad seed is a warning", [](RecompOptions &o) {
             o.seeds = {B + 0x0C};
             o.strict = false;
         }, ""},
        {"cull site without its instruction", [](RecompOptions &o) { o.cull_bgez_sites = {B + 0x10}; },
         "widescreen cull bgez site 0x80010010 holds 'slti $v0, $a0, 321', not bgez"},
        {"cull site with its instruction", [](RecompOptions &o) { o.cull_slti_sites = {B + 0x10}; }, ""},
        {"mod instruction site on a transfer", [](RecompOptions &o) { o.mod_instruction_sites = {B + 4}; },
         "mod instruction site 0x80010004 holds the transfer 'jr $ra'"},
        {"mod instruction site outside the image", [](RecompOptions &o) { o.mod_instruction_sites = {0x80030000}; },
         "mod instruction site 0x80030000 lies outside the image"},
        {"mod instruction site in a delay slot", [](RecompOptions &o) { o.mod_instruction_sites = {B + 8}; }, ""},
        {"patch with another word", [](RecompOptions &o) { o.patches = {{"p1", B + 4, 0x12345678, 0, ""}}; },
         "recompiler patch 'p1' at 0x80010004: expected 0x12345678, found 0x03E00008"},
        {"patch outside the image", [](RecompOptions &o) { o.patches = {{"p2", 0x80030000, 0, 0, ""}}; },
         "recompiler patch 'p2' address 0x80030000 lies outside the image"},
        {"patch not on a word", [](RecompOptions &o) { o.patches = {{"p3", B + 6, 0, 0, ""}}; },
         "recompiler patch 'p3' address 0x80010006 is not instruction-aligned"},
        {"patch through a KUSEG alias", [](RecompOptions &o) { o.patches = {{"p4", 0x00010004, jr(ra), jr(ra), ""}}; },
         ""},
    };
    for (const Case &c : k_cases) {
        RecompOptions options;
        c.setup(options);
        std::string error;
        try {
            analyse(words, options);
        } catch (const RecompError &e) {
            error = e.what();
        }
        if (!*c.message)
            EXPECT_EQ(error, "") << c.what;
        else
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(RecompAnalysis, PatchesChangeTheCompiledCodeButNotTheReferenceText)
{
    // The patch turns the early return into a NOP, so the function runs on into the second return.
    RecompOptions options;
    options.patches = {{"skip", B + 4, jr(ra), nop, "no early return"}};
    const Built b = analyse({addiu(v0, zero, 1), jr(ra), nop, addiu(v0, zero, 2), jr(ra), nop}, options);
    EXPECT_EQ(own(b, B).range_end, B + 0x18);
    EXPECT_EQ(b.image.word(B + 4), 0u);
    EXPECT_EQ(b.image.input[4], 0x08) << "the unpatched input stays what the guest loads";
    EXPECT_EQ(b.image.input_crc32, recomp_crc32(b.image.input.data(), b.image.input.size()));
}

TEST(RecompAnalysis, ModHookSitesFollowTheConfiguredList)
{
    RecompOptions options;
    options.mod_function_entry_funcs = {0x00010010}; // matched on the low 29 bits
    const Built b = analyse({jr(ra), nop, nop, nop, addiu(v0, zero, 1), jr(ra), nop}, options);
    EXPECT_TRUE(own(b, B + 0x10).mod_hook);
    EXPECT_FALSE(own(b, B).mod_hook);
}

TEST(RecompGenerator, LoadChainsTakeLoadsWhoseBasesTheyLeaveAlone)
{
    // Word and halfword loads in a row, none writing a later one's base, are one chain when three or
    // more, or two with a run after them, its run tried by the chain; a chain whose run tells ahead a
    // store based on a register the chain writes stays the loads one by one (the chain's values are
    // written after the run is tried).
    const uint32_t lhu_s1 = i(0x25, sp, s1, 4);
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        size_t loads;  // in the chain, 0 for none
        bool store_ahead;
    };
    const Case k_cases[] = {
        {"epilogue", {lw(s0, 0, sp), lhu_s1, lw(ra, 8, sp), jr(ra), addiu(sp, sp, 16)}, 3, false},
        {"two loads and their run", {lw(s0, 0, sp), lw(ra, 8, sp), jr(ra), addiu(sp, sp, 16)}, 2, false},
        {"two loads, a load after them", {lw(s0, 0, sp), lw(s1, 4, sp), lw(s2, 0, s1), jr(ra), nop}, 0, false},
        {"cut by a base, the two after it", {lw(s0, 0, sp), lw(s1, 0, s0), lw(ra, 8, sp), jr(ra), nop}, 2, false},
        {"from the second", {lw(s0, 0, sp), lw(s1, 4, sp), lw(s2, 0, s0), lw(ra, 8, sp), jr(ra), nop}, 3, false},
        {"store ahead on another base", {lw(s0, 0, sp), lw(s1, 4, sp), lw(ra, 8, sp), sw(a1, 0, a0), jr(ra), nop}, 3, true},
        // The three refused, then the two after the first, whose targets the store leaves alone.
        {"store ahead on a target", {lw(s0, 0, sp), lw(s1, 4, sp), lw(ra, 8, sp), sw(a1, 0, s0), jr(ra), nop}, 2, true},
        {"two, store ahead on a target", {lw(s0, 0, sp), lw(ra, 8, sp), sw(a1, 0, s0), jr(ra), nop}, 0, false},
    };
    for (const Case &c : k_cases) {
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        const size_t at = text.find("psx_compiled_load_chain<");
        if (c.loads == 0) {
            EXPECT_EQ(at, std::string::npos) << c.what;
            continue;
        }
        ASSERT_NE(at, std::string::npos) << c.what;
        const std::string call = text.substr(at, text.find('\n', at) - at);
        size_t loads = 0;
        for (size_t p = call.find("PsxCompiledChainLoad<"); p != std::string::npos; p = call.find("PsxCompiledChainLoad<", p + 1))
            ++loads;
        EXPECT_EQ(loads, c.loads) << c.what;
        EXPECT_EQ(call.rfind("psx_compiled_load_chain<PsxCompiledRunAhead<", 0), 0u) << c.what << ": the run after it";
        EXPECT_EQ(call.find("PsxCompiledStoreAhead<") != std::string::npos, c.store_ahead) << c.what;
        EXPECT_EQ(text.find("psx_compiled_load_chain<", at + 1), std::string::npos) << c.what;
    }
}

TEST(RecompGenerator, SelfLoopsWhoseWordsStayCachedHaveAWarmCopy)
{
    // A block that branches back to its own start goes on at its warm copy after a quiet back edge, with
    // no fetch of its own words. A pass with a store that may leave the plain road (the exact copy of a
    // run, or a store not told ahead) goes on at the head, and a block that may change a tag otherwise,
    // whose lines could share a cache index, that runs uncached or that loops through another block keeps
    // the fetches on every pass.
    const uint32_t lbu_a0 = i(0x24, a0, t1, 0);
    std::vector<uint32_t> long_loop(1100, addiu(v0, v0, 1));
    long_loop.insert(long_loop.end(), {bne(a0, a1, B + 4 * 1100, B), nop, jr(ra), nop});
    struct Case {
        const char *what;
        uint32_t base;
        std::vector<uint32_t> words;
        uint32_t loop;  // the looping block's start
        bool warm;
        bool head;      // a quiet back edge still goes to the head (from the exact copy of a run with stores)
    };
    const Case k_cases[] = {
        {"loads and ALU", B, {lw(t0, 0, a0), lbu_a0, addiu(a0, a0, 4), addu(v0, v0, t0), bne(a0, a1, B + 0x10, B), addu(v0, v0, t1), jr(ra), nop},
         B, true, false},
        {"jump", B, {addiu(v0, v0, 1), j(B), sll(v1, v0, 2)}, B, true, false},
        {"after the entry block", B, {addiu(v0, zero, 0), lw(t0, 0, a0), addiu(a0, a0, 4), bne(a0, a1, B + 0x0C, B + 4), addu(v0, v0, t0), jr(ra), nop},
         B + 4, true, false},
        {"a store told ahead", B, {lw(t0, 0, a0), addiu(a0, a0, 4), sw(t0, 0, a2), bne(a0, a1, B + 0x0C, B), nop, jr(ra), nop}, B,
         true, true},
        {"a store of a loaded address", B, {lw(t0, 0, a0), addiu(a0, a0, 4), sw(t1, 0, t0), bne(a0, a1, B + 0x0C, B), nop, jr(ra), nop},
         B, false, true},
        {"a status register write", B, {mtc0(t0, 12), addiu(a0, a0, 4), bne(a0, a1, B + 8, B), nop, jr(ra), nop}, B, false, true},
        {"lines sharing an index", B, long_loop, B, false, true},
        {"uncached", 0xA0010000u, {lw(t0, 0, a0), addiu(a0, a0, 4), bne(a0, a1, 0xA0010008u, 0xA0010000u), nop, jr(ra), nop},
         0xA0010000u, false, true},
        {"through another block", B,
         {lw(t0, 0, a0), beq(t0, zero, B + 4, B + 0x10), nop, addiu(v0, v0, 1), addiu(a0, a0, 4), bne(a0, a1, B + 0x14, B), nop, jr(ra), nop},
         B, false, true},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        RecompOptions options;
        Built b;
        b.image = recomp_image_from_words(c.base, c.words, c.base, options.patches);
        b.program = recomp_analyse(b.image, options);
        const std::string text = recomp_emit_function(b.image, b.program, options, own(b, c.base));
        const std::string warm = fmt::format("W_{:08X}:\n", c.loop);
        const size_t at = text.find(warm);
        ASSERT_EQ(at != std::string::npos, c.warm) << text;
        // (The function's entry and resume points go to their blocks' quiet entries before any block.)
        const size_t blocks = text.find("    pgxp = psx_compiled_pgxp_active();");
        EXPECT_EQ(quiet_goto(text, c.loop, blocks), c.head) << text;
        if (!c.warm) {
            EXPECT_EQ(text.find("goto W_"), std::string::npos) << text;
            continue;
        }
        // The cold and the warm pass come in warm; a full check still goes through the head.
        EXPECT_NE(text.find(fmt::format("goto W_{:08X};", c.loop)), text.rfind(fmt::format("goto W_{:08X};", c.loop))) << text;
        EXPECT_NE(text.find(offered(c.loop), at), std::string::npos) << text;
        EXPECT_LT(text.find("psx_compiled_fetch(", text.find(fmt::format("L_{:08X}:\n", c.loop))), at) << text;
        // The warm copy, up to the entries written after the last copy: no fetch and no block of its own.
        size_t end = text.size();
        for (const char *entry : {"\nX_", "\nH_", "\nS_"})
            end = std::min(end, text.find(entry, at));
        const std::string copy = text.substr(at, end - at);
        EXPECT_EQ(copy.find("psx_compiled_fetch("), std::string::npos) << text;
        EXPECT_EQ(copy.find("\nL_"), std::string::npos) << text;
    }
}

TEST(RecompGenerator, QuietEdgesFromChargedRunsEnterTheirTargetsLeadRunCleared)
{
    // A quiet edge from the charged copy of a run that knew no load target charges its target's lead run
    // itself when the target block starts with a run: it asks that run's fetches, charges it and goes on
    // in its charged copy, past the run's test (R_). Such a run that falls into the next block does the
    // same at its fall, asking the slicer and the batch too; a block of one register step is a run of its
    // own. The exact copies go to the block's label, as does an edge to a block with no run at its start,
    // and a run after a load leaves its edges at the labels unless a step after its first names the
    // load's target, which ends the load's window.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        std::vector<uint32_t> clear;  // blocks entered through their clear entry
        std::vector<uint32_t> fall;   // blocks entered through their fall entry
        std::vector<uint32_t> quiet;  // blocks whose quiet entry the edges from `from` keep
        uint32_t from, to;            // the block whose edges stay quiet, and the one after it
    };
    const Case k_cases[] = {
        {"a branch over one instruction in a loop",
         {addiu(v1, zero, 8), addiu(v1, v1, -1), beq(a0, zero, B + 8, B + 0x14), sll(v0, v0, 1), addu(v0, v0, a1),
          bne(v1, zero, B + 0x14, B + 4), addiu(a0, v0, 0), jr(ra), nop},
         {B + 4, B + 0x10, B + 0x14}, {B + 4, B + 0x14}, {}, 0, 0},
        {"a run after a load",
         {lw(t0, 0, a0), addiu(a0, a0, 4), beq(a0, zero, B + 8, B + 0x18), nop, bne(a0, a1, B + 0x10, B), nop,
          addiu(v0, v0, 1), jr(ra), nop},
         {B + 0x18}, {}, {B}, B, B + 0x10},
        {"a run after a load whose first step names its target",
         {lw(t0, 0, a0), addu(v0, v0, t0), beq(a0, a1, B + 8, B + 0x18), nop, bne(a0, a1, B + 0x10, B), nop,
          addiu(v0, v0, 1), jr(ra), nop},
         {B + 0x18}, {}, {B}, B, B + 0x10},
        {"a run after a load that names its target later",
         {lw(t0, 0, a0), addiu(a0, a0, 4), beq(t0, zero, B + 8, B + 0x18), nop, bne(a0, a1, B + 0x10, B), nop,
          addiu(v0, v0, 1), jr(ra), nop},
         {B + 0x10, B + 0x18}, {}, {B}, 0, 0},
        {"a store ends the block that falls",
         {addiu(v1, v1, 1), sw(v1, 0, a0), addiu(v0, v0, 1), bne(v0, a1, B + 0x0C, B + 8), nop, jr(ra), nop},
         {}, {}, {}, 0, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        for (uint32_t x : c.clear) {
            const size_t edge = text.find(cleared(x));
            ASSERT_NE(edge, std::string::npos) << text;
            const size_t line = text.rfind('\n', edge) + 1;
            EXPECT_NE(text.substr(line, edge - line).find("psx_compiled_run_clear<"), std::string::npos) << text;
            // The charged copy's start, which the entry goes on at, comes right after the run's condition.
            const size_t lead = text.find(fmt::format("R_{:08X}:;\n", x));
            ASSERT_NE(lead, std::string::npos) << text;
            const size_t cond = text.rfind('\n', lead - 2) + 1;
            EXPECT_EQ(text.compare(cond, 31, "    if (__builtin_expect(!exact"), 0) << text.substr(cond, lead - cond);
            EXPECT_NE(text.substr(cond, lead - cond).find("psx_compiled_run<"), std::string::npos);
        }
        for (uint32_t x : c.fall) {
            const size_t fall = text.find(fmt::format(", 1)) goto R_{:08X};", x));
            ASSERT_NE(fall, std::string::npos) << text;
            const size_t line = text.rfind('\n', fall) + 1;
            const std::string test = text.substr(line, fall - line);
            EXPECT_NE(test.find("g_psx_precise_slice == 0"), std::string::npos) << text;
            EXPECT_NE(test.find("psx_compiled_run_fall<"), std::string::npos) << text;
        }
        if (c.fall.empty()) {
            EXPECT_EQ(text.find("psx_compiled_run_fall<"), std::string::npos) << text;
        }
        for (uint32_t x : c.quiet) {
            EXPECT_EQ(text.find(cleared(x)), std::string::npos) << text;
            EXPECT_TRUE(quiet_goto(text, x)) << text;
        }
        if (c.from != c.to) {
            const size_t from = text.find(fmt::format("L_{:08X}:\n", c.from)), to = text.find(fmt::format("L_{:08X}:\n", c.to));
            ASSERT_LT(from, to) << text;
            const std::string block = text.substr(from, to - from);
            EXPECT_EQ(block.find("psx_compiled_run_clear<"), std::string::npos) << block;
            EXPECT_TRUE(quiet_goto(block, c.from) || quiet_goto(block, c.to)) << block;
        }
        // An exact copy's quiet edges never charge a lead run: none up to the label after it.
        const auto next_label = [](const std::string &rest) {
            for (size_t n = rest.find('\n'); n != std::string::npos; n = rest.find('\n', n + 1)) {
                const std::string line = rest.substr(n + 1, 12);
                if (line.size() == 12 && line[0] >= 'A' && line[0] <= 'Z' && line[1] == '_' && line[10] == ':' &&
                    line[11] == '\n' && line.find_first_not_of("0123456789ABCDEF", 2) == 10)
                    return n;
            }
            return rest.size();
        };
        for (size_t at = text.find("} else {"); at != std::string::npos; at = text.find("} else {", at + 1)) {
            const std::string rest = text.substr(at);
            const size_t close = next_label(rest);
            EXPECT_EQ(rest.substr(0, close).find("psx_compiled_run_clear<"), std::string::npos) << rest.substr(0, close);
        }
    }
}

TEST(RecompGenerator, QuietEdgesIntoExitBlocksTakeTheExitWithTheBranch)
{
    // A quiet edge that charges the lead run of a block whose run ends in the function's exit first tries
    // the branch and the exit as one (X_), which makes the block's register steps and then only the exit's
    // last stores; the edge's charge of the run stays for its other road. An edge to a block whose run ends
    // in a branch keeps the charge of the run alone, as does every edge from a block inside a loop.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        std::vector<uint32_t> exits; // blocks entered with the branch's exit
        std::vector<uint32_t> clear; // blocks entered through their clear entry alone
    };
    const Case k_cases[] = {
        {"a comparison's two returns",
         {lw(v0, 0, a0), lw(v1, 0, a1), nop, addu(a0, v0, v1), bne(a0, zero, B + 0x10, B + 0x20), nop, jr(ra),
          addu(v0, v1, v0), jr(ra), addiu(v0, zero, -1)},
         {B + 0x18, B + 0x20}, {}},
        {"a loop's blocks",
         {addiu(v1, zero, 8), addiu(v1, v1, -1), beq(a0, zero, B + 8, B + 0x14), sll(v0, v0, 1), addu(v0, v0, a1),
          bne(v1, zero, B + 0x14, B + 4), addiu(a0, v0, 0), jr(ra), addiu(v0, v0, 1)},
         {}, {B + 4, B + 0x10, B + 0x14, B + 0x1C}},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        for (uint32_t x : c.clear) {
            EXPECT_NE(text.find(cleared(x)), std::string::npos) << text;
            EXPECT_EQ(text.find(fmt::format("X_{:08X}", x)), std::string::npos) << text;
        }
        for (uint32_t x : c.exits) {
            const size_t entry = text.find(fmt::format("\nX_{:08X}_", x));
            ASSERT_NE(entry, std::string::npos) << text;
            EXPECT_NE(text.find(fmt::format("psx_compiled_branch_exit<2u>(blocked), 1)) goto X_{:08X}_", x)), std::string::npos)
                << text;
            EXPECT_NE(text.find(cleared(x)), std::string::npos) << text;
            const size_t end = text.find("return;", entry);
            ASSERT_NE(end, std::string::npos) << text;
            const std::string road = text.substr(entry, end - entry);
            EXPECT_NE(road.find("psx_compiled_exit_counted(ctx, t);"), std::string::npos) << road;
            EXPECT_EQ(road.find("psx_compiled_exit("), std::string::npos) << road;
            EXPECT_NE(road.find("ctx->gpr[2] = v;"), std::string::npos) << road;
        }
    }
}

TEST(RecompGenerator, ACallRoundsReturnTakesTheReturnPointsLeadRunFromTheRoundsState)
{
    // F calls G: a round made from the call's exit goes on at the return point past its slice offer.
    // Where the block there starts with a run, both copies of the call try it from the state the round
    // leaves and go on in its charged copy, the exact copy asking the exact switch first; otherwise, and
    // when that run declines, the return point's quiet entry takes it.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        bool lead_run;
    };
    const Case k_cases[] = {
        {"a register run", {jal(B + 0x20), nop, addiu(v0, v0, 1), jr(ra), nop, nop, nop, nop, jr(ra), nop}, true},
        {"a load", {jal(B + 0x20), nop, lw(v0, 0, a0), jr(ra), nop, nop, nop, nop, jr(ra), nop}, false},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        std::vector<std::string> calls;
        for (size_t at = text.find("if (psx_compiled_call<0x80010008u>(ctx, 0x80010020u, blocked)) {\n"); at != std::string::npos;
             at = text.find("if (psx_compiled_call<0x80010008u>", at + 1))
            calls.push_back(text.substr(at, text.find("return;\n", at) - at));
        ASSERT_EQ(calls.size(), 2u) << text;
        for (size_t i = 0; i < calls.size(); ++i) {
            const std::string &call = calls[i];
            EXPECT_EQ(call.find("g_psx_precise_slice"), std::string::npos) << call;
            EXPECT_TRUE(quiet_goto(call, 0x80010008u)) << call;
            EXPECT_EQ(call.find("psx_compiled_run_back<") != std::string::npos, c.lead_run) << call;
            if (c.lead_run) {
                EXPECT_NE(call.find("goto R_80010008;"), std::string::npos) << call;
                EXPECT_NE(call.find("pgxp = psx_compiled_pgxp_active();"), std::string::npos) << call;
                EXPECT_EQ(call.find("!exact") != std::string::npos, i == 1) << call;
            }
        }
        EXPECT_EQ(text.find("R_80010008:;\n") != std::string::npos, c.lead_run) << text;
        EXPECT_EQ(text.find('\x04'), std::string::npos);
    }
}

TEST(RecompGenerator, WarmCopiesStartingWithByteLoadsAskForTheWindowTheirBackEdgeLeaves)
{
    // A warm copy whose head is a byte load (or two) asks for the window the pass's last load leaves running
    // on its target; a pass whose last load sits in the delay slot (pending across the back edge), or
    // writes register 0, or a head that is no byte load keeps the general forms. The head block itself
    // always keeps them. A pass that stays on the known road from a single byte load or a pair (register
    // steps, told stores and loads on their own known road) comes again past the head's entry test; a pair
    // whose second address or told stores read the first's target keeps the pair's whole warm form. A pair
    // whose run takes the back edge times the whole pass at its head, from the clock it carries from pass
    // to pass, and its back edge commits without asking for the service again.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        const char *form;  // the head's form in the warm copy, or nullptr for the general one
        uint32_t window;   // the register it asks for
        bool again = false;
        bool pass = false;
    };
    const Case k_cases[] = {
        {"a byte, then a word", {lbu(v1, 0, a0), addiu(a0, a0, 1), sll(v1, v1, 2), addu(v1, a2, v1), lw(v1, 0, v1), sll(v0, v0, 8),
                                 bne(a0, a1, B + 0x18, B), addu(v0, v1, v0), jr(ra), nop},
         "psx_compiled_load_byte_warm_test<", v1, true},
        {"a byte pair", {lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1), addiu(v0, v0, 1), sb(a1, -1, s0), bne(s0, v1, B + 0x14, B),
                         sb(a0, -1, v0), jr(ra), nop},
         "psx_compiled_load_byte_pair_warm_test<", a1, true, true},
        {"a byte pair, the second's base the first's target", {lbu(a0, 0, s0), lbu(a1, 0, a0), addiu(s0, s0, 1), addiu(v0, v0, 1),
                                                               sb(a1, -1, s0), bne(s0, v1, B + 0x14, B), sb(a0, -1, v0), jr(ra), nop},
         "psx_compiled_load_byte_pair_warm<", a1},
        {"a byte pair, a told store's base the first's target", {lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1), addiu(v0, v0, 1),
                                                                 sb(a1, -1, a0), bne(s0, v1, B + 0x14, B), sb(a0, -1, v0), jr(ra), nop},
         "psx_compiled_load_byte_pair_warm<", a1},
        {"a byte alone", {lbu(t0, 0, a0), addiu(a0, a0, 1), addu(v0, v0, t0), bne(a0, a1, B + 0xC, B), nop, jr(ra), nop},
         "psx_compiled_load_byte_warm_test<", t0, true},
        {"a load in the delay slot", {lbu(t0, 0, a0), addiu(a0, a0, 1), addu(v0, v0, t0), bne(a0, a1, B + 0xC, B), lw(t1, 0, a2), jr(ra), nop},
         nullptr, 0},
        {"the last load into zero", {lbu(t0, 0, a0), addiu(a0, a0, 1), lw(zero, 0, a2), bne(a0, a1, B + 0xC, B), nop, jr(ra), nop},
         nullptr, 0},
        {"a word at the head", {lw(t0, 0, a0), addiu(a0, a0, 4), addu(v0, v0, t0), bne(a0, a1, B + 0xC, B), nop, jr(ra), nop}, nullptr, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        RecompOptions options;
        Built b;
        b.image = recomp_image_from_words(B, c.words, B, options.patches);
        b.program = recomp_analyse(b.image, options);
        const std::string text = recomp_emit_function(b.image, b.program, options, own(b, B));
        const size_t at = text.find(fmt::format("W_{:08X}:\n", B));
        ASSERT_NE(at, std::string::npos) << text;
        // The head's form: the pair's, or the single load's test (its commit names the window as well).
        const auto warm_form = [&](size_t from) { return std::min(text.find("_warm<", from), text.find("_warm_test<", from)); };
        const size_t form = warm_form(0);
        ASSERT_EQ(form != std::string::npos, c.form != nullptr) << text;
        // (A pass timed whole at its head comes again at its steady copy, S_.)
        const bool again = text.find(fmt::format("goto V_{:08X};", B)) != std::string::npos ||
                           text.find(fmt::format("if (again) goto S_{0:08X}; else goto W_{0:08X};", B)) != std::string::npos;
        EXPECT_EQ(again, c.again) << text;
        // A pass timed whole at its head: the first from the warm copy's entry, the clock taken there, then
        // its steady copy, which asks neither the entry's test nor the state at its back edge and stores
        // neither the head's commit nor the last store's address (but with a precision report).
        const size_t clock = text.find("warm_clock = psx_compiled_warm_clock();\n");
        const size_t steady = text.find(fmt::format("S_{:08X}:\n", B));
        EXPECT_EQ(clock != std::string::npos, c.pass) << text;
        EXPECT_EQ(text.find("psx_compiled_branch_quiet_pass(ctx, warm_clock, warm_step)") != std::string::npos, c.pass) << text;
        EXPECT_EQ(text.find("psx_compiled_load_byte_pair_steady<") != std::string::npos, c.pass) << text;
        if (c.pass) {
            EXPECT_GT(clock, at) << text;
            EXPECT_NE(text.find("(ctx, warm_clock, a, a2, loaded, loaded2)", clock), std::string::npos) << text;
            ASSERT_GT(steady, clock) << text;
            const std::string pass = text.substr(steady, text.find("} else {", steady) - steady);
            EXPECT_NE(pass.find("psx_compiled_load_byte_pair_steady<"), std::string::npos) << pass;
            EXPECT_NE(pass.find("psx_compiled_branch_quiet_steady(ctx, warm_clock, warm_step)"), std::string::npos) << pass;
            EXPECT_NE(pass.find(fmt::format("goto S_{:08X};", B)), std::string::npos) << pass;
            EXPECT_EQ(text.find(fmt::format("V_{:08X}", B)), std::string::npos) << text;
            for (const char *left_out : {"psx_compiled_warm_entry<", "_warm_commit<", "psx_compiled_warm_kept<", "; g_debug_last_store_pc"})
                EXPECT_EQ(pass.find(left_out), std::string::npos) << left_out << "\n" << pass;
            EXPECT_NE(pass.find("if (pgxp) { g_debug_last_store_pc = "), std::string::npos) << pass;
        }
        if (!c.form)
            continue;
        const size_t name = text.rfind(c.form, form);
        ASSERT_NE(name, std::string::npos) << text;
        EXPECT_GT(name, at) << text;
        const std::string call = text.substr(name, text.find("(ctx", name) - name);
        const std::string window = fmt::format(", {}u>", c.window);
        EXPECT_EQ(call.rfind(window), call.size() - window.size()) << call;
        EXPECT_EQ(warm_form(form + 1), std::string::npos) << text;
    }
}

TEST(RecompGenerator, RunsEndingInABranchThatStaysInsideMakeItsCommit)
{
    // A charged run that takes a branch or jump which may stay in the function makes the branch's commit
    // itself, leaving the branch the quiet rule alone; its exact copy keeps the whole quiet branch. A run
    // taking a return, or a branch with a store in its delay slot that is not told plain, does not.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        uint32_t block;
        bool commit;
    };
    const Case k_cases[] = {
        {"a branch back", {addiu(v0, v0, 1), bne(v0, a1, B + 4, B), nop, jr(ra), nop}, B, true},
        {"the return after it", {addiu(v0, v0, 1), bne(v0, a1, B + 4, B), nop, jr(ra), addiu(v0, v0, 1)}, B + 0xC, false},
        {"a jump inside", {addiu(v0, v0, 1), j(B + 0xC), nop, jr(ra), nop}, B, true},
        {"a store told in the delay slot", {addiu(v0, v0, 1), bne(v0, a1, B + 4, B), sw(v0, 0, a0), jr(ra), nop}, B, true},
        {"a store of a stepped base in the delay slot", {sll(t0, t0, 2), bne(v0, a1, B + 4, B), sw(v0, 0, t0), jr(ra), nop}, B, false},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        // From the run's condition before the block's first word up to the next block, or the warm copies
        // and entries after the last.
        const size_t first = text.find(fmt::format("// {:08X}: ", c.block));
        ASSERT_NE(first, std::string::npos) << text;
        const size_t from = text.rfind("    if (__builtin_expect(", first);
        ASSERT_NE(from, std::string::npos) << text;
        size_t to = text.size();
        for (const char *next : {"\nL_", "\nW_", "\nX_", "\nH_"})
            to = std::min(to, text.find(next, first));
        const std::string block = text.substr(from, to - from);
        const auto count = [&](const std::string &what) {
            size_t n = 0;
            for (size_t at = block.find(what); at != std::string::npos; at = block.find(what, at + 1))
                ++n;
            return n;
        };
        ASSERT_EQ(count("psx_compiled_run<"), 1u) << block;
        EXPECT_EQ(count(", true>(ctx, blocked)"), c.commit ? 1u : 0u) << block;
        EXPECT_EQ(count("psx_compiled_branch_committed(ctx)"), c.commit ? 1u : 0u) << block;
        if (c.commit) {
            EXPECT_EQ(count("psx_compiled_branch_quiet(ctx, blocked)"), 1u) << block;
        }
    }
}

TEST(RecompGenerator, RunsAtACallsReturnPointTakeAWindowFoundRunning)
{
    // A run that knows no load target at the return point of a JAL (where the callee's last load may
    // leave its window running) hands psx_compiled_run its steps' masks, which take such a window; a run
    // after a register call or after no call at all does not.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        uint32_t block;
        const char *steps; // the masks handed over, or none
    };
    const Case k_cases[] = {
        {"after a call", {addiu(sp, sp, -8), jal(B + 0x20), nop, addu(v0, v0, a1), jr(ra), addiu(sp, sp, 8), nop, nop, jr(ra), nop},
         B + 0x0C, "PsxCompiledSteps<0x24u, 0x80000000u, 0x20000000u>, false>"},
        {"after a register call", {addiu(sp, sp, -8), jalr(a2), nop, addu(v0, v0, a1), jr(ra), addiu(sp, sp, 8)}, B + 0x0C, nullptr},
        {"after no call", {addiu(v0, v0, 1), bne(v0, a1, B + 4, B), nop, addu(v0, v0, a1), jr(ra), nop}, B + 0x0C, nullptr},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        const size_t first = text.find(fmt::format("// {:08X}: ", c.block));
        ASSERT_NE(first, std::string::npos) << text;
        const size_t from = text.rfind("    if (__builtin_expect(", first);
        ASSERT_NE(from, std::string::npos) << text;
        const std::string condition = text.substr(from, text.find('\n', from) - from);
        ASSERT_NE(condition.find("psx_compiled_run<"), std::string::npos) << condition;
        if (c.steps)
            EXPECT_NE(condition.find(c.steps), std::string::npos) << condition;
        else
            EXPECT_EQ(condition.find("PsxCompiledSteps"), std::string::npos) << condition;
    }
}

TEST(RecompGenerator, TheFirstPassFromARunsFallTakesTheWarmHeadsRoad)
{
    // A charged run that knew no load target and falls into a warm loop's block whose head took its known
    // road enters the head's first-pass road (H_), which asks the slicer off, every line of the block a
    // fetch hit and psx_compiled_head_entry, then takes the head's pass test and its commit from that
    // state and goes on with its own copy of the warm pass after the head's commit, whose quiet back edge
    // goes to the warm copy's head; every other case goes on at the block's general copy through its fall
    // entry. The exact copy keeps the fall, as does a run after a load, a head whose commit a load's known
    // road takes, and a pair without the known road.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        uint32_t loop;
        const char *commit;          // the head road's commit, or nullptr for none
        std::vector<uint32_t> hits;  // the fetches it asks
        bool timed = false;          // a pass its head times whole: the road goes on at W_, which times the next
        bool whole = false;          // and whose passes the road takes whole ahead of its first
    };
    const Case k_cases[] = {
        {"a byte pair", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1), addiu(v0, v0, 1),
                         sb(a1, -1, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a0, -1, v0), jr(ra), nop},
         B + 8, "psx_compiled_load_byte_pair_head_commit<", {B + 8, B + 0x10, B + 0x20}, true, true},
        {"a byte pair counted by two", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 2),
                                        addiu(v0, v0, 1), sb(a1, -2, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a0, -1, v0), jr(ra), nop},
         B + 8, "psx_compiled_load_byte_pair_head_commit<", {B + 8, B + 0x10, B + 0x20}, true},
        {"a byte alone", {addiu(v0, zero, 0), addiu(t1, zero, 1), lbu(t0, 0, a0), addiu(a0, a0, 1), addu(v0, v0, t0),
                          bne(a0, a1, B + 0x14, B + 8), nop, jr(ra), nop},
         B + 8, "psx_compiled_load_byte_head_commit<", {B + 8, B + 0x10}},
        {"a byte, then a word", {addiu(v0, zero, 0), addiu(t1, zero, 1), lbu(v1, 0, a0), addiu(a0, a0, 1), sll(v1, v1, 2),
                                 addu(v1, a2, v1), lw(v1, 0, v1), sll(v0, v0, 8), bne(a0, a1, B + 0x20, B + 8), addu(v0, v1, v0),
                                 jr(ra), nop},
         B + 8, nullptr, {}},
        {"a run after a load", {lw(t2, 0, a2), addiu(a3, a3, 1), addiu(t1, zero, 1), lbu(t0, 0, a0), addiu(a0, a0, 1),
                                addu(v0, v0, t0), bne(a0, a1, B + 0x18, B + 0xC), nop, jr(ra), nop},
         B + 0xC, nullptr, {}},
        {"a pair, the second's base the first's target", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 0, s0), lbu(a1, 0, a0),
                                                          addiu(s0, s0, 1), addiu(v0, v0, 1), sb(a1, -1, s0),
                                                          bne(s0, v1, B + 0x1C, B + 8), sb(a0, -1, v0), jr(ra), nop},
         B + 8, nullptr, {}},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        ASSERT_NE(text.find(fmt::format("W_{:08X}:\n", c.loop)), std::string::npos) << text;
        const size_t entry = text.find(fmt::format("H_{:08X}:\n", c.loop));
        const size_t edge = text.find(fmt::format("goto H_{:08X};", c.loop));
        if (!c.commit) {
            EXPECT_EQ(entry, std::string::npos) << text;
            EXPECT_EQ(text.find("goto H_"), std::string::npos) << text;
            continue;
        }
        ASSERT_NE(entry, std::string::npos) << text;
        // The edge: once, in the charged copy of the block before (the function's entry block).
        const size_t before = text.find(fmt::format("L_{:08X}:\n", B));
        ASSERT_NE(edge, std::string::npos) << text;
        EXPECT_EQ(text.find("goto H_", edge + 1), std::string::npos) << text;
        EXPECT_GT(edge, before) << text;
        EXPECT_LT(edge, text.find("} else {", before)) << text;
        // The entry: its asks, the head's test, the commit, the pass with no fetch and its back edge, or the fall.
        // Up to the function's end or the entries written after it.
        size_t end = text.find("\n}\n", entry);
        for (const char *next : {"\nH_", "\nX_"})
            end = std::min(end, text.find(next, entry + 1));
        const std::string road = text.substr(entry, end - entry);
        std::string hits;
        for (const uint32_t a : c.hits)
            hits += fmt::format(" && psx_compiled_fetch_hit(0x{:08X}u)", a);
        EXPECT_NE(road.find("g_psx_precise_slice == 0" + hits + " && psx_compiled_head_entry(ctx, blocked, exact, pgxp)"), std::string::npos) << road;
        const size_t test = road.find("_warm_test<");
        ASSERT_NE(test, std::string::npos) << road;
        EXPECT_NE(road.substr(test, road.find('\n', test) - test).find(fmt::format("goto L_{:08X};", c.loop)), std::string::npos) << road;
        EXPECT_NE(road.find(c.commit), std::string::npos) << road;
        EXPECT_EQ(road.find("_warm_commit<"), std::string::npos) << road;
        // A pass its head times whole: ahead of the head's test, its passes taken whole (the spans of its
        // accesses asked once, the stores' with the loads' of the same address) with no check or step
        // between them, then their commit and the warm copy's entry where the loop goes on.
        const size_t loop = road.find("psx_compiled_pair_loop_ready<");
        EXPECT_EQ(loop != std::string::npos, c.whole) << road;
        if (c.whole) {
            ASSERT_LT(loop, test) << road;
            const std::string whole = road.substr(loop, test - loop);
            for (const char *asked : {"psx_compiled_loop_span<1u, 1, true>(ctx->gpr[16] + 0x0u, passes)",
                                      "psx_compiled_loop_span<1u, 1, true>(ctx->gpr[2] + 0x0u, passes)", "psx_compiled_loop_byte("})
                EXPECT_NE(whole.find(asked), std::string::npos) << asked << "\n" << whole;
            EXPECT_NE(whole.find("psx_compiled_pair_loop_commit<"), std::string::npos) << whole;
            EXPECT_NE(whole.find(fmt::format("if (more) goto W_{:08X};", c.loop)), std::string::npos) << whole;
            for (const char *no : {"psx_compiled_branch_quiet", "psx_compiled_step(", "psx_compiled_fetch(", "psx_compiled_enter("})
                EXPECT_EQ(whole.find(no), std::string::npos) << no << "\n" << whole;
        }
        EXPECT_EQ(road.find("psx_compiled_fetch("), std::string::npos) << road;
        if (c.timed) {
            EXPECT_NE(road.find(fmt::format("goto W_{:08X};", c.loop)), std::string::npos) << road;
            EXPECT_EQ(road.find("goto S_"), std::string::npos) << road;
            EXPECT_EQ(road.find("_quiet_pass("), std::string::npos) << road;
        } else {
            // Into the warm copy's head past its entry, the registers that copy keeps in locals taken as the
            // road begins.
            EXPECT_EQ(road.find(fmt::format("H_{:08X}:\n    w2 = ctx->gpr[2];", c.loop)), 0u) << road;
            EXPECT_NE(road.find(fmt::format("if (again) goto V_{0:08X}; else goto W_{0:08X};", c.loop)), std::string::npos) << road;
        }
        // Its end: the general copy of the block, offered to the slicer.
        const std::string tail = road.substr(road.rfind('\n', road.rfind('\n') - 1) + 1);
        EXPECT_EQ(tail.rfind("    }\n    if (" + offered(c.loop), 0), 0u) << road;
        EXPECT_TRUE(tail.ends_with(fmt::format(" goto L_{:08X};", c.loop))) << road;
    }
}

TEST(RecompGenerator, PairLoopsThatTradeTwoSpansTryThemWhole)
{
    // A byte pair loop whose passes the first-pass road takes whole, and which trades the bytes of two
    // spans (each loaded byte stored where the other was loaded), tries the spans traded at once ahead of
    // its passes, on the pass's registers, its stores counted and the last one's pc noted; every other pair
    // loop has its passes alone.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        const char *swap;  // the try, or nullptr for none
    };
    const uint32_t lb_a0 = i(0x20, s0, a0, 0);
    const Case k_cases[] = {
        {"a swap", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1), addiu(v0, v0, 1),
                    sb(a1, -1, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a0, -1, v0), jr(ra), nop},
         "if (psx_compiled_swap_span(r16 + 0x0u, r2 + 0x0u, passes, r4, r5)) {\n"
         "r16 += passes; r2 += passes; done = passes;\n"
         "g_guest_store_count += 2u * passes; g_debug_last_store_pc = 0x80010020u;\n"
         "} else\n"
         "do {\n"},
        {"a swap at offsets", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 2, s0), lbu(a1, 3, v0), addiu(s0, s0, 1), addiu(v0, v0, 1),
                               sb(a1, 1, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a0, 2, v0), jr(ra), nop},
         "psx_compiled_swap_span(r16 + 0x2u, r2 + 0x3u, passes, r4, r5)"},
        {"each byte back in its place", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1),
                                         addiu(v0, v0, 1), sb(a0, -1, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a1, -1, v0), jr(ra), nop},
         nullptr},
        {"one byte to both places", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1),
                                     addiu(v0, v0, 1), sb(a1, -1, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a1, -1, v0), jr(ra), nop},
         nullptr},
        {"a store a byte off", {sll(v0, s3, 2), addu(v0, s5, v0), lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1), addiu(v0, v0, 1),
                                sb(a1, 0, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a0, -1, v0), jr(ra), nop},
         nullptr},
        {"a signed byte", {sll(v0, s3, 2), addu(v0, s5, v0), lb_a0, lbu(a1, 0, v0), addiu(s0, s0, 1), addiu(v0, v0, 1),
                           sb(a1, -1, s0), bne(s0, v1, B + 0x1C, B + 8), sb(a0, -1, v0), jr(ra), nop},
         nullptr},
    };
    int whole = 0;
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        const size_t loop = text.find("psx_compiled_pair_loop_ready<");
        whole += loop != std::string::npos;
        if (c.swap) {
            ASSERT_NE(loop, std::string::npos) << text;
            EXPECT_NE(flat(text.substr(loop)).find(c.swap), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("psx_compiled_swap_span"), std::string::npos) << text;
        }
    }
    // The near misses are pair loops taken whole all the same.
    EXPECT_GE(whole, 5);
}

TEST(RecompGenerator, WarmCopiesKeepTheRegistersTheyReadInLocals)
{
    // A warm copy (and its steady copy) reads the registers it names from locals, taken past its entry's
    // test, so that its known road from the head to the back edge reads none from the context; each write
    // goes to the context too. A rare road (a step's `} else {`) reads the context and takes the locals
    // again where it joins, and every edge into the head from outside the copies takes them first.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        char head;       // the label the known road comes again at: V (the warm head), S (its steady copy) or W
        uint32_t base;   // the head load's base, taken at the entry
    };
    const Case k_cases[] = {
        {"a byte, then a word", {lbu(v1, 0, a0), addiu(a0, a0, 1), sll(v1, v1, 2), addu(v1, a2, v1), lw(v1, 0, v1), sll(v0, v0, 8),
                                 bne(a0, a1, B + 0x18, B), addu(v0, v1, v0), jr(ra), nop},
         'V', a0},
        {"a byte pair", {lbu(a0, 0, s0), lbu(a1, 0, v0), addiu(s0, s0, 1), addiu(v0, v0, 1), sb(a1, -1, s0), bne(s0, v1, B + 0x14, B),
                         sb(a0, -1, v0), jr(ra), nop},
         'S', s0},
        {"a loop ended by its byte", {sll(a3, v0, 5), addu(v0, a3, v0), addiu(v1, v1, 1), addu(v0, v0, a2), lbu(a2, -1, v1), nop,
                                      bne(a2, zero, B + 0x18, B), nop, jr(ra), nop},
         'W', v1},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        const size_t warm = text.find(fmt::format("W_{:08X}:\n", B));
        ASSERT_NE(warm, std::string::npos) << text;
        const std::string loads = fmt::format(" w{0} = ctx->gpr[{0}];", c.base);
        const size_t taken = text.find(loads, warm);
        ASSERT_NE(taken, std::string::npos) << text;
        EXPECT_NE(text.find(fmt::format("    uint32_t w{} = 0;\n", c.base)), std::string::npos) << text;
        // The known roads, the warm copy's from its locals and the steady copy's, each up to its back edge,
        // less the rare roads; each of those ends taking the locals again.
        std::vector<size_t> roads = {text.find('\n', taken) + 1};
        if (const size_t steady = text.find(fmt::format("S_{:08X}:\n", B)); steady != std::string::npos)
            roads.push_back(steady);
        const std::string back = fmt::format("goto {}_{:08X};", c.head, B);
        for (const size_t from : roads) {
            const size_t to = text.find(back, from);
            ASSERT_NE(to, std::string::npos) << text;
            std::string road;
            int depth = 0, rare = -1;
            std::string last;
            for (size_t at = from; at < to;) {
                const size_t end = text.find('\n', at) + 1;
                const std::string line = text.substr(at, end - at);
                at = end;
                const int after = depth + int(std::count(line.begin(), line.end(), '{')) - int(std::count(line.begin(), line.end(), '}'));
                if (rare < 0 && flat(line) == "} else {\n") {
                    rare = depth - 1;
                } else if (rare >= 0 && after <= rare) {
                    EXPECT_EQ(flat(last).rfind("w", 0), 0u) << last;
                    EXPECT_NE(last.find(loads), std::string::npos) << last;
                    rare = -1;
                } else if (rare < 0) {
                    road += line;
                }
                last = line;
                depth = after;
            }
            EXPECT_NE(road.find("if (__builtin_expect(ran, 1))"), std::string::npos) << road;
            for (size_t at = road.find("ctx->gpr["); at != std::string::npos; at = road.find("ctx->gpr[", at + 1)) {
                const size_t shut = road.find(']', at);
                const std::string r = road.substr(at + 9, shut - at - 9), written = "] = w" + r + " = ";
                EXPECT_EQ(road.compare(shut, written.size(), written), 0) << road.substr(at, 40);
            }
        }
        // Edges into the warm head from outside the copies (the head's first-pass road, H_) take the locals first.
        const size_t road = text.find(fmt::format("H_{:08X}:\n", B));
        for (size_t at = text.find(fmt::format("goto V_{:08X};", B)); at != std::string::npos;
             at = text.find(fmt::format("goto V_{:08X};", B), at + 1)) {
            EXPECT_GT(at, warm) << text;
            if (road != std::string::npos && at > road) {
                const std::string edge = text.substr(text.rfind('\n', at), at - text.rfind('\n', at));
                EXPECT_NE(edge.find("{ w"), std::string::npos) << edge;
                EXPECT_NE(edge.find(loads), std::string::npos) << edge;
            }
        }
    }
}

TEST(RecompGenerator, AWarmRunsPassesAreTakenWholeWhereTheirAccessesAreKnown)
{
    // A warm copy whose pass is one straight run with its branch's commit takes its passes whole at its
    // entry when the back edge counts a register stepped by one and every store's base only steps by
    // constants; a base the pass computes, or a count stepped by two, leaves the copy as it is.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        bool whole;
    };
    const Case k_cases[] = {
        {"a counted store", {addiu(v0, v0, 1), bne(v0, a1, B + 4, B), sw(v0, 0, a0), jr(ra), nop}, true},
        {"a stepped store", {addiu(a0, a0, 4), addiu(v0, v0, 1), bne(v0, a1, B + 8, B), sw(v0, -4, a0), jr(ra), nop}, true},
        {"a computed base", {addiu(v0, v0, 1), addiu(t0, a0, 8), bne(v0, a1, B + 8, B), sw(v0, 0, t0), jr(ra), nop}, false},
        {"counted by two", {addiu(v0, v0, 2), bne(v0, a1, B + 4, B), sw(v0, 0, a0), jr(ra), nop}, false},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        const size_t warm = text.find(fmt::format("W_{:08X}:\n", B));
        ASSERT_NE(warm, std::string::npos) << text;
        const std::string copy = text.substr(warm, text.find("psx_compiled_run<", warm) - warm);
        EXPECT_EQ(copy.find("psx_compiled_run_loop_ready<") != std::string::npos, c.whole) << copy;
        EXPECT_EQ(copy.find("psx_compiled_run_loop_commit<") != std::string::npos, c.whole) << copy;
        if (c.whole) {
            EXPECT_NE(copy.find(fmt::format("if (more) goto W_{:08X};", B)), std::string::npos) << copy;
            EXPECT_EQ(copy.find("psx_compiled_branch"), std::string::npos) << copy;
        }
    }
}

TEST(RecompGenerator, ABlockRunningIntoTheNextGoesOnAtItsHead)
{
    // A block that runs into the next (here the entry block into the loop) offers the next block to the
    // slicer right before that block's label, with the charge mode as carried (no runtime call since it was
    // read); the loop's back edge where its check was not quiet reads the mode again first.
    const Built b = analyse({addiu(v0, zero, 0), lw(t0, 0, a0), addiu(a0, a0, 4), bne(a0, a1, B + 0x0C, B + 4), addu(v0, v0, t0),
                             jr(ra), nop});
    const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
    const size_t label = text.find(fmt::format("\nL_{:08X}:\n", B + 4));
    ASSERT_NE(label, std::string::npos) << text;
    // The fall: after the entry block's instruction, the offer on the line right before the loop block's label.
    const size_t block = text.find(fmt::format("// {:08X}: addiu", B));
    const size_t fall = text.find(fmt::format("    if (psx_compiled_slice(ctx, 0x{:08X}u,", B + 4), block);
    ASSERT_NE(fall, std::string::npos) << text;
    EXPECT_EQ(text.find('\n', fall), label) << text;
    EXPECT_GT(text.find(offered(B + 4), block), label) << "the fall reads the mode again\n" << text;
    // The back edge's road where its check was not quiet.
    EXPECT_NE(text.find(offered(B + 4), label), std::string::npos) << text;
}

TEST(RecompGenerator, RegisterZeroReadsAsAConstant)
{
    // Every form that reads a register reads r0 as the zero it holds, never from the context.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
    };
    const Case k_cases[] = {
        {"a register move", {addu(v0, a0, zero), jr(ra), nop}},
        {"an immediate load", {addiu(v0, zero, -1), ori(v1, zero, 7), jr(ra), nop}},
        {"a store of zero", {sw(zero, 4, a0), jr(ra), nop}},
        {"a branch on zero", {beq(a0, zero, B, B + 0x10), nop, addiu(v0, zero, 1), nop, jr(ra), nop}},
        {"a branch on zero alone", {bgez(zero, B, B + 0xC), nop, nop, jr(ra), nop}},
        {"a status register cleared", {mtc0(zero, 12), mtc0(zero, 13), jr(ra), nop}},
    };
    for (const Case &c : k_cases) {
        const Built b = analyse(c.words);
        const std::string text = recomp_emit_function(b.image, b.program, RecompOptions{}, own(b, B));
        EXPECT_EQ(text.find("ctx->gpr[0]"), std::string::npos) << c.what << "\n" << text;
    }
}

TEST(RecompGenerator, AWordLoadAfterALoadsRunOfRegisterStepsIsToldTheRunsAnswer)
{
    // The word load directly after a load's run of register steps takes the run's answer for the state it
    // leaves; a run with a store in it, or a load whose fetch falls between (a line's first word outside
    // the warm copy), keeps the load that asks.
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        size_t told;  // loads told the run's answer, in both copies
    };
    const Case k_cases[] = {
        {"the load on a line's first word", {lbu(v1, 0, a0), addiu(a0, a0, 1), sll(v1, v1, 2), addu(v1, a2, v1), lw(v1, 0, v1),
                                             sll(v0, v0, 8), bne(a0, a1, B + 0x18, B), addu(v0, v1, v0), jr(ra), nop},
         1},
        {"the load inside a line", {addiu(t1, t1, 1), lbu(v1, 0, a0), addiu(a0, a0, 1), sll(v1, v1, 2), addu(v1, a2, v1), lw(v1, 0, v1),
                                    sll(v0, v0, 8), bne(a0, a1, B + 0x1C, B), addu(v0, v1, v0), jr(ra), nop},
         2},
        {"a store in the run", {addiu(t1, t1, 1), lbu(v1, 0, a0), addiu(a0, a0, 1), sb(v1, 0, a3), addu(v1, a2, v1), lw(v1, 0, v1),
                                sll(v0, v0, 8), bne(a0, a1, B + 0x1C, B), addu(v0, v1, v0), jr(ra), nop},
         0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        RecompOptions options;
        Built b;
        b.image = recomp_image_from_words(B, c.words, B, options.patches);
        b.program = recomp_analyse(b.image, options);
        const std::string text = recomp_emit_function(b.image, b.program, options, own(b, B));
        // Told in the general form, or taken on the warm copy's known road, which is told it as well.
        size_t told = 0;
        for (const char *form : {", true>(ctx, a, 3u", "psx_compiled_load_ram_take<"})
            for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1))
                ++told;
        EXPECT_EQ(told, c.told) << text;
    }
}

TEST(RecompGenerator, GuestProgramsGiveByteIdenticalOutput)
{
    for (const char *exe : {GUEST_C_SWITCH_EXE, GUEST_CPU_CORNERS_EXE}) {
        std::vector<std::filesystem::path> dirs = {temp_dir("a"), temp_dir("b")};
        std::vector<RecompSummary> summaries(2);
        for (int k = 0; k < 2; ++k) {
            RecompOptions options;
            options.exe_path = exe;
            options.out_dir = dirs[k].string();
            options.unit_count = 3;
            char error[512] = "";
            ASSERT_EQ(recomp_run_game(options, &summaries[k], error, sizeof error), 0) << error;
        }
        ASSERT_EQ(summaries[0].files.size(), 5u);
        for (size_t i = 0; i < summaries[0].files.size(); ++i) {
            const auto name = std::filesystem::path(summaries[0].files[i]).filename();
            EXPECT_EQ(read_file(dirs[0] / name), read_file(dirs[1] / name)) << name;
        }
        for (auto &d : dirs)
            std::filesystem::remove_all(d);
    }
}

// The printed image as a reader finds it: the functions header opens with the legend of the label kinds,
// the units hold plain text (no byte the back end could have left to rewrite), and the report's figures
// of the form agree with the units: every label line counted by its kind.
TEST(RecompGenerator, TheImageReadsAsItsReportTellsIt)
{
    const auto dir = temp_dir("report");
    RecompOptions options;
    options.exe_path = GUEST_C_SWITCH_EXE;
    options.out_dir = dir.string();
    options.unit_count = 2;
    options.report_path = (dir / "report.txt").string();
    RecompSummary summary;
    char error[512] = "";
    ASSERT_EQ(recomp_run_game(options, &summary, error, sizeof error), 0) << error;
    const std::string header = read_file(summary.files.front());
    EXPECT_NE(header.find(std::string("#include \"guest/psx_compiled.h\"\n\n") + k_recomp_label_legend), std::string::npos) << header;
    std::map<char, uint64_t> labels;
    uint64_t lines = 0;
    for (size_t i = 1; i + 1 < summary.files.size(); ++i) {
        const std::string unit = read_file(summary.files[i]);
        for (const char c : unit)
            EXPECT_TRUE(c == '\n' || uint8_t(c) >= 0x20) << summary.files[i];
        std::istringstream in(unit);
        std::string line;
        while (std::getline(in, line)) {
            ++lines;
            if (line.size() >= 11 && line[0] >= 'A' && line[0] <= 'Z' && line[1] == '_' && (line.back() == ':' || line.back() == ';'))
                ++labels[line[0]];
        }
    }
    const std::string report = read_file(dir / "report.txt");
    std::string kinds;
    uint64_t total = 0;
    for (const auto &[kind, n] : labels) {
        kinds += fmt::format(" {} {}", kind, n);
        total += n;
    }
    EXPECT_NE(report.find(fmt::format("labels: {} (", total)), std::string::npos) << report;
    EXPECT_NE(report.find("):" + kinds + "\n"), std::string::npos) << report;
    // Every line of the units but their banners, includes, stubs and alias entries is a function's.
    EXPECT_NE(report.find(" instructions; "), std::string::npos) << report;
    EXPECT_GT(lines, 0u);
    std::filesystem::remove_all(dir);
}

TEST(RecompGenerator, SeedFilesAndStems)
{
    const auto dir = temp_dir("seeds");
    {
        std::ofstream f(dir / "seeds.txt");
        f << "# comment\n0x80010000 main\n\n  80010020\t# second\n";
    }
    EXPECT_EQ(recomp_read_seed_file((dir / "seeds.txt").string()), (std::vector<uint32_t>{0x80010000, 0x80010020}));
    {
        std::ofstream f(dir / "bad.txt");
        f << "80010000\nzz\n";
    }
    try {
        recomp_read_seed_file((dir / "bad.txt").string());
        ADD_FAILURE() << "a bad line was accepted";
    } catch (const RecompError &e) {
        EXPECT_NE(std::string(e.what()).find("bad.txt:2: 'zz' is not a hexadecimal address"), std::string::npos);
    }
    struct Stem {
        const char *path, *stem;
    };
    for (const Stem s : {Stem{"bin/GAME.EXE", "GAME"}, Stem{"game.bin", "game"}, Stem{"game.bin.exe", "game.bin"},
                         Stem{"x/.exe", ""}, Stem{"SLPS_000.00", "SLPS_000.00"}})
        EXPECT_EQ(recomp_default_stem(s.path), s.stem) << s.path;
    std::filesystem::remove_all(dir);
}

TEST(RecompGenerator, GameTomlDrivesTheRun)
{
    const auto dir = temp_dir("toml");
    std::filesystem::copy_file(GUEST_C_SWITCH_EXE, dir / "GAME.EXE");
    {
        std::ofstream f(dir / "seeds.txt");
        f << "80010000\n";
    }
    // The first instruction of the executable, for the patch that expects it.
    std::string exe_bytes = read_file(dir / "GAME.EXE");
    uint32_t first_word = 0;
    std::memcpy(&first_word, exe_bytes.data() + 2048, 4);
    auto write_toml = [&](const std::string &extra) {
        std::ofstream f(dir / "game.toml");
        f << "[game]\nname = \"Test\"\nexe = \"GAME.EXE\"\n\n[recompiler]\nseeds = \"seeds.txt\"\nout_dir = \"gen\"\n"
          << "mod_function_entry_funcs = [\"80010000\"]\n"
          << extra;
    };
    struct Case {
        std::string extra;
        const char *error; // empty: the run succeeds
    };
    const Case k_cases[] = {
        {fmt::format("\n[[recompiler.patch]]\nid = \"keep\"\naddress = \"80010000\"\nexpected = \"{:08X}\"\n"
                     "replacement = \"{:08X}\"\n",
                     first_word, first_word),
         ""},
        {"\n[[recompiler.patch]]\nid = \"wrong\"\naddress = \"80010004\"\nexpected = \"DEADBEEF\"\n"
         "replacement = \"00000000\"\n",
         "recompiler patch 'wrong' at 0x80010004: expected 0xDEADBEEF"},
        {"\n[widescreen.cull]\nslti_sites = [\"80010000\"]\n", "widescreen cull slti site 0x80010000 holds"},
        {"discovery = \"Reachable\"\n", "[recompiler].discovery must be 'whole-image' or 'reachable'"},
    };
    for (const Case &c : k_cases) {
        write_toml(c.extra);
        RecompOptions options;
        char error[1024] = "";
        int rc = recomp_options_from_game_config((dir / "game.toml").string(), &options, error, sizeof error);
        RecompSummary summary;
        if (rc == 0)
            rc = recomp_run_game(options, &summary, error, sizeof error);
        if (!*c.error) {
            ASSERT_EQ(rc, 0) << error;
            EXPECT_EQ(options.out_dir, (dir / "gen").string());
            ASSERT_FALSE(summary.files.empty());
            EXPECT_EQ(std::filesystem::path(summary.files.front()).filename(), "GAME_funcs.h") << "stem from GAME.EXE";
            const std::string unit = read_file(dir / "gen" / "GAME_full_00.cpp") + read_file(dir / "gen" / "GAME_full_01.cpp") +
                                     read_file(dir / "gen" / "GAME_full_07.cpp");
            EXPECT_NE(unit.find("psx_mod_function_entry(ctx, 0x80010000u)"), std::string::npos);
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_NE(std::string(error).find(c.error), std::string::npos) << error;
        }
    }
    std::filesystem::remove_all(dir);
}
