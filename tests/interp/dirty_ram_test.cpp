// The dispatch fallback: the order of its attempts, what it refuses to run, mid-run stops, the sentinel,
// the instruction guard, the recursion guard, the unknown-dispatch path and span runs.
#include "interp/dirty_ram.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "interp/interp.h"
#include "mods/mod_runtime.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/interp/fakes/fake_game_image.h"
#include "tests/interp/fakes/interp_fakes.h"
#include "tests/recompiler/mips_encode.h"

using namespace enc;

namespace {

constexpr uint32_t k_code = 0x80100000u;    // above the overlay floor: run-time code
// Most routines here return to this address through ra. The dispatch loop leaves it in ctx.pc once
// the routine is over, so a test can tell a finished run from one that stopped with pc 0.
constexpr uint32_t k_kernel_exit = 0x80000F00u;

}  // namespace

class DirtyRam : public InterpTest {};

// Each case lets at most one earlier attempt accept the address. An attempt that returns 0 hands
// the address on, and one that returns 1 ends the search, so the recorded call list stops at the
// taker.
TEST_F(DirtyRam, AttemptsRunInOrder)
{
    struct Case {
        const char *name;
        bool overlay_takes, mod_takes;
        // The attempts the fakes are expected to log, in order and including the one that accepts.
        // When both decline, the list is the same as for the mod hook, and only v0 tells the two
        // cases apart.
        std::vector<std::string> calls;
        bool interpreted;
    };
    const Case k_cases[] = {
        {"overlay module runs it", true, false, {"overlay"}, false},
        {"mod entry hook takes it", false, true, {"overlay", "mod"}, false},
        {"interpreter runs it", false, false, {"overlay", "mod"}, true},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        // The reset must come first in each turn: it empties the call log that is compared below,
        // and the code, registers and hooks of this case are then set on top of it.
        interp_test_reset(&ctx);
        interp_test_poke_words(k_code, {addiu(v0, zero, 7), jr(ra), nop});
        ctx.gpr[ra] = k_kernel_exit;
        g_psx_mod_function_entry_hooks = 1;
        // A taker acts as a routine that has already returned: it copies r31 to pc and gives 1. It
        // leaves v0 alone, so a taken case can't be mistaken for an interpreted one.
        g_ifake.overlay_dispatch = [&](CPUState *x, uint32_t) { return c.overlay_takes ? (x->pc = x->gpr[31], 1) : 0; };
        g_ifake.mod_function_entry = [&](CPUState *x, uint32_t) { return c.mod_takes ? (x->pc = x->gpr[31], 1) : 0; };
        ASSERT_EQ(dirty_ram_dispatch(&ctx, k_code, 0), 1);
        EXPECT_EQ(g_ifake.calls, c.calls);
        // Only the poked routine puts 7 in v0, so this comparison holds exactly when the
        // interpreter ran it, and fails both if it ran too often and if it did not run at all.
        EXPECT_EQ(ctx.gpr[v0] == 7, c.interpreted);
        EXPECT_EQ(ctx.pc, k_kernel_exit);
        EXPECT_EQ(g_dirty_interp_active, 0u) << "restored";
        EXPECT_EQ(g_exec_phase, 0);
    }
    // Compiled game code comes first of all while its text is unchanged.
    interp_test_reset(&ctx);
    // The temporary vector lives until the end of this statement, so the pointer is good only
    // during the call.
    fake_game_install(1, std::vector<uint32_t>{jr(ra), nop}.data(), 2);
    ctx.gpr[ra] = k_kernel_exit;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, fake_game_function(1), 0), 1);
    EXPECT_EQ(g_fake_game_calls[1], 1u);
    EXPECT_TRUE(g_ifake.calls.empty());
    // Once the guest rewrote it, the same address is interpreted.
    interp_test_reset(&ctx);
    fake_game_install(1, std::vector<uint32_t>{jr(ra), nop}.data(), 2);
    // The store goes through the guest's write path and replaces the delay slot of jr ra. The
    // routine still returns at once but now sets v0 to 9 on the way, a value the compiled
    // function's call counter of 0 and the changed text explain together.
    psx_write_word(fake_game_function(1) + 4, addiu(v0, zero, 9));
    ctx.gpr[ra] = k_kernel_exit;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, fake_game_function(1), 0), 1);
    EXPECT_EQ(g_fake_game_calls[1], 0u);
    EXPECT_EQ(ctx.gpr[v0], 9u);
}

TEST_F(DirtyRam, CodeWrittenAtRunTimeRuns)
{
    // The guest builds a routine in RAM (addiu v0, v0, 5; jr ra; nop) and jumps to it.
    const uint32_t built = 0x80120000u;
    // These words are never poked by the host. They reach RAM only through the sw instructions
    // generated below, so the jump depends on code the guest has just stored.
    const uint32_t routine[3] = {addiu(v0, v0, 5), jr(ra), nop};
    std::vector<uint32_t> code = {lui(t1, built >> 16)};
    for (uint32_t k = 0; k < 3; ++k) {
        // Each word is put together from two halves. ori zero-extends its immediate, so the upper
        // half needs no correction when bit 15 of the lower half is set, as it would with addiu.
        code.push_back(lui(t0, routine[k] >> 16));
        code.push_back(ori(t0, t0, routine[k] & 0xFFFF));
        code.push_back(sw(t0, int32_t(4 * k), t1));
    }
    code.push_back(j(built));
    // This is the delay slot of the jump, so it runs before the built routine: v0 becomes 1, then
    // the routine adds 5, which gives the 6 expected below.
    code.push_back(addiu(v0, zero, 1));
    interp_test_poke_words(k_code, code);
    ctx.gpr[ra] = k_kernel_exit;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, k_code, 0), 1);
    EXPECT_EQ(ctx.gpr[v0], 6u);
    EXPECT_EQ(ctx.pc, k_kernel_exit);
    const DirtyRamPcEntry *entry = dirty_ram_pc_table_find(k_code);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->dispatches, 1u);
    // The generator has 1 + 3 * 3 + 2 = 12 words and the built routine 3. The delay slots of j and
    // jr are left out of the per-entry count, so 13 is expected. The built routine is charged to
    // k_code, where the dispatch began.
    EXPECT_EQ(entry->instructions, code.size() + 3 - 2) << "delay slots count only globally";
    // The bitmaps are indexed by physical page and then by 32-byte group, 128 groups to a page.
    // For k_code, p is 0x00100000, which gives page 0x100, group 0 and bit 0. The segment is lost
    // in p, so a second bitmap keeps it as its first index.
    const uint32_t p = k_code & 0x1FFFFFFF;
    EXPECT_TRUE(g_dirty_ram_dispatch_pc_bitmap[p >> 12][(p >> 5) & 127] & 1);
    EXPECT_TRUE(g_dirty_ram_dispatch_seg_bitmap[1][p >> 12][(p >> 5) & 127] & 1) << "KSEG0";
    EXPECT_FALSE(g_dirty_ram_dispatch_seg_bitmap[0][p >> 12][(p >> 5) & 127] & 1);
}

// A refusal is a result of 0 with no instruction run. The address 0x80050000 appears with the
// fingerprint log off and on: a valid word there is refused in the first state and runs in the
// second, while undecodable words are refused in both.
TEST_F(DirtyRam, AddressesItCannotRun)
{
    struct Case {
        const char *name;
        uint32_t address;
        uint32_t word;
        int fingerprint_log;
        int result;
    };
    const Case k_cases[] = {
        {"clean kernel code outside game text", 0x80001000, nop, 0, 0},
        {"first instruction unsupported", k_code, 0x13u << 26, 0, 0},
        {"clean RAM below the overlay floor", 0x80050000, nop, 0, 0},
        {"0xFFFFFFFF on a clean page", 0x80050000, 0xFFFFFFFF, 1, 0},
        {"0xFFFFFFFD on a clean page", 0x80050000, 0xFFFFFFFD, 1, 0},
        {"an undecodable word on a clean page", 0x80050000, 0x13u << 26, 1, 0},
        {"a decodable word on a clean page", 0x80050000, jr(ra), 1, 1},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        interp_test_reset(&ctx);
        g_ifake.overlay_fp = c.fingerprint_log;
        interp_test_poke_words(c.address, {c.word, nop});
        ctx.gpr[ra] = k_kernel_exit;
        // The counter is compared with its value just before the dispatch, so a refusal that had
        // already executed something would show even though the result is 0.
        const uint64_t insns = g_dirty_ram_insns_run;
        EXPECT_EQ(dirty_ram_dispatch(&ctx, c.address, 0), c.result);
        if (!c.result) {
            EXPECT_EQ(g_dirty_ram_insns_run, insns);
        }
        EXPECT_EQ(g_dirty_interp_active, 0u);
    }
}

// An unsupported word after the first one differs from one at the entry: two instructions have
// already changed the registers, so the dispatch reports 1 as handled and leaves pc 0, where a bad
// first word gives 0 and changes nothing.
TEST_F(DirtyRam, LaterUnsupportedInstructionStopsTheRun)
{
    interp_test_poke_words(k_code, {addiu(v0, zero, 1), addiu(v0, v0, 1), 0x13u << 26});
    ctx.gpr[ra] = 0x80001234;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, k_code, 0), 1);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(ctx.gpr[v0], 2u);
    EXPECT_EQ(g_dirty_ram_unsupported_midblock, 1u);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry, k_code);
    EXPECT_EQ(g_dirty_ram_last_unsupported_entry_ra, 0x80001234u);
    // The stop address is that of the offending third word, while the entry fields and
    // g_pczero_addr keep the address the run was entered at. The two together tell where a run
    // began and how far it got.
    EXPECT_EQ(g_dirty_ram_last_unsupported_pc, k_code + 8);
    EXPECT_EQ(g_dirty_ram_last_unsupported_insns, 2u);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "primary opcode");
    EXPECT_EQ(g_pczero_latched, 1);
    EXPECT_EQ(g_pczero_addr, k_code);
}

TEST_F(DirtyRam, SentinelIsNeverInterpreted)
{
    // Valid code is placed at the sentinel address on purpose. If it were interpreted, v0 would
    // become 1 and the instruction counter would move, and both are checked.
    test_poke(0x80000048u, addiu(v0, zero, 1));
    const uint64_t insns = g_dirty_ram_insns_run;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, 0x80000048u, 0), 1);
    EXPECT_EQ(g_dirty_ram_insns_run, insns);
    EXPECT_EQ(ctx.gpr[v0], 0u);
    EXPECT_EQ(ctx.pc, 0u);
    EXPECT_EQ(g_sentinel_reach_dirty, 1u);
    EXPECT_EQ(g_sentinel_reach_traps, 1u) << "not inside an exception";
}

TEST_F(DirtyRam, InstructionGuardYieldsAndContinues)
{
    // loop: addiu v0, v0, 1; bne v0, v1, loop; nop — 3 instructions per turn, 1,500,000 in all.
    interp_test_poke_words(k_code, {addiu(v0, v0, 1), bne(v0, v1, k_code + 4, k_code), nop, jr(ra), nop});
    // The delay slot is not counted, so 700000 turns make 1400000 counted instructions. The guard
    // stops the first run at 1000000, after 500000 turns, and the second dispatch does the
    // remaining 200000.
    ctx.gpr[v1] = 700000;
    ctx.gpr[ra] = k_kernel_exit;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, k_code, 0), 1);
    EXPECT_EQ(g_dirty_ram_guard_yields, 1u);
    EXPECT_EQ(ctx.pc, k_code) << "two counted instructions a turn: the guard falls on a taken branch";
    EXPECT_EQ(ctx.gpr[v0], 500000u);
    // The address where the run yielded is also stored as the chain target. A dispatch to that
    // address is then taken as a continuation: dispatches rises to 2 while fresh_entries stays 1.
    EXPECT_EQ(g_dirty_interp_chain_target, ctx.pc);
    EXPECT_STREQ(g_dirty_ram_last_unsupported_reason, "instruction guard");
    const uint32_t resume = ctx.pc;
    const DirtyRamPcEntry *entry = dirty_ram_pc_table_find(k_code);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fresh_entries, 1u);
    EXPECT_EQ(entry->instructions, 1000000u);
    // The address to resume at is passed as an argument, so it is saved in resume before pc is
    // cleared.
    ctx.pc = 0;
    ASSERT_EQ(dirty_ram_dispatch(&ctx, resume, 0), 1);
    EXPECT_EQ(ctx.pc, k_kernel_exit);
    EXPECT_EQ(ctx.gpr[v0], 700000u);
    EXPECT_EQ(entry->dispatches, 2u);
    EXPECT_EQ(entry->fresh_entries, 1u) << "a continuation is not a fresh entry";
}

// The plain path against the general one on short fixtures of run-time code: the same registers, timing
// state, cycle count, instruction and run counts and RAM. Calls made inside plain runs (to the same page,
// to another page, through a register, served by a nested dispatch), byte loads that bring the device
// service due, a jump to an overlay entry after a loop the run chained, a branch whose delay slot lies
// on the next page, halfword loads, and an overlay entry reached after calls the run made in its page.
TEST_F(DirtyRam, PlainRunsLeaveTheMachineTheGeneralPathLeaves)
{
    constexpr uint32_t k_t9 = 25;
    constexpr uint32_t k_far = 0x80102000u;  // another page
    constexpr uint32_t k_near = k_code + 0x400;
    constexpr uint32_t k_served = 0x80104000u;  // holds no code: the call goes to the test dispatcher
    // s0 = ra; call; v0 = v1 + a1; return through s0.
    const auto caller = [](uint32_t call_word) {
        // The call word lies at offset 8 and its slot at 12, so the link is 16 when the piece
        // starts at k_code. s0 keeps the outer return address because the call overwrites ra. a1
        // is set in the slot, so the callee sees 7 only if the slot runs first: (5 + 7) << 2 = 48,
        // plus 7 gives 55. The served call gets the link as v1: 16 + 7 = 23.
        return std::vector<uint32_t>{addu(s0, ra, zero), addiu(a0, zero, 5), call_word, addiu(a1, zero, 7),
                                     addu(v0, v1, a1),       jr(s0),           nop};
    };
    const std::vector<uint32_t> callee = {addu(v1, a0, a1), sll(v1, v1, 2), jr(ra), nop};
    struct Piece {
        uint32_t address;
        std::vector<uint32_t> words;
    };
    struct Case {
        const char *name;
        uint32_t entry;
        std::vector<Piece> pieces;
        uint32_t v0;  // the result, as a check that the fixture ran as meant
    };
    // A sum of 3000 bytes: enough load cycles for the device service to fall due inside the run.
    const std::vector<uint32_t> byte_sum = {lui(a0, 0x8011),         addiu(a1, a0, 3000),
                                            lbu(t0, 0, a0),          addiu(a0, a0, 1),
                                            addu(v0, v0, t0),        bne(a0, a1, k_code + 0x14, k_code + 8),
                                            nop,                     jr(ra),
                                            nop};
    // A loop of 200 turns, then a branch in the same page to an overlay entry, which runs natively.
    constexpr uint32_t k_entry = k_code + 0x40;
    // The loop brings v0 to 200 and the overlay entry adds 1000, so 1200 is expected. The words
    // stored at the entry only return; interpreting them instead of calling the overlay would
    // leave 200.
    const std::vector<uint32_t> loop_then_overlay = {addiu(v1, zero, 200), addiu(v0, v0, 1),
                                                     bne(v0, v1, k_code + 8, k_code + 4), nop,
                                                     beq(zero, zero, k_code + 0x10, k_entry), nop};
    // The branch is at offset 0xFFC and its slot at 0x1000. The right slot gives 1 + 10 = 11. The
    // instruction at the start of the first page is a decoy: a slot address that wrapped inside
    // the page would pick it up and give 101.
    const uint32_t edge = k_code + 0xFF8;  // the branch at the last word of the page, its slot on the next
    // 100 turns of a zero- and a sign-extended halfword load.
    const auto lhu = [](uint32_t t, int32_t offset, uint32_t base) { return i(0x25, base, t, uint32_t(offset)); };
    const auto lh = [](uint32_t t, int32_t offset, uint32_t base) { return i(0x21, base, t, uint32_t(offset)); };
    // Each data word is 0x80020003, little-endian: lhu reads 3 at offset 0, and lh reads 0x8002 at
    // offset 2 as -32766. A hundred turns add 100 * -32763 = -3276300, which is 0xFFCE01F4.
    // Without the sign extension the sum would be positive.
    const std::vector<uint32_t> half_sum = {lui(a0, 0x8011),  addiu(a1, a0, 400),
                                            lhu(t0, 0, a0),   lh(t1, 2, a0),
                                            addiu(a0, a0, 4), addu(v0, v0, t0),
                                            addu(v0, v0, t1), bne(a0, a1, k_code + 0x1C, k_code + 8),
                                            nop,              jr(ra),
                                            nop};
    // 50 calls through a register to the same page, then a branch in the page to an overlay entry.
    const std::vector<uint32_t> calls_then_overlay = {
        addu(s0, ra, zero),      lui(k_t9, k_near >> 16), ori(k_t9, k_t9, k_near & 0xFFFF),
        addiu(s1, zero, 50),     jalr(k_t9),              addiu(s1, s1, -1),
        bne(s1, zero, k_code + 0x18, k_code + 0x10),      nop,
        beq(zero, zero, k_code + 0x20, k_entry),          addu(ra, s0, zero)};
    // The byte sum reads 3000 bytes of which only the first four are 1, hence 4. In the
    // register-call case the caller starts at k_code + 8, since two words load the target first.
    // In the last case 50 calls add 3 each, and the branch's slot puts the saved ra back before
    // the overlay entry returns through it and adds 1000: 1150.
    const Case k_cases[] = {
        {"call within the page", k_code, {{k_code, caller(jal(k_near))}, {k_near, callee}}, 55},
        {"call to another page", k_code, {{k_code, caller(jal(k_far))}, {k_far, callee}}, 55},
        {"call through a register", k_code,
         {{k_code, {lui(k_t9, k_far >> 16), ori(k_t9, k_t9, k_far & 0xFFFF)}},
          {k_code + 8, caller(jalr(k_t9))},
          {k_far, callee}},
         55},
        {"call served by a nested dispatch", k_code, {{k_code, caller(jal(k_served))}, {k_served, {0xFFFFFFFFu}}}, 23},
        {"byte loads bring the device service due", k_code, {{k_code, byte_sum}, {0x80110000u, {0x01010101u}}}, 4},
        {"a jump in the page to an overlay entry after a loop", k_code,
         {{k_code, loop_then_overlay}, {k_entry, {jr(ra), nop}}},
         1200},
        {"delay slot on the next page", edge,
         {{k_code, {addiu(v0, v0, 100)}},
          {edge, {addiu(v0, v0, 1), beq(zero, zero, edge + 4, k_far)}},
          {edge + 8, {addiu(v0, v0, 10)}},
          {k_far, {jr(ra), nop}}},
         11},
        {"halfword loads", k_code, {{k_code, half_sum}, {0x80110000u, std::vector<uint32_t>(100, 0x80020003u)}},
         0xFFCE01F4u},
        {"calls through a register in the page, then an overlay entry", k_code,
         {{k_code, calls_then_overlay}, {k_entry, {jr(ra), nop}}, {k_near, {addiu(v0, v0, 3), jr(ra), nop}}},
         1150},
    };
    struct Outcome {
        std::vector<uint8_t> cpu;
        uint64_t cycles, instructions, blocks;
        std::vector<uint8_t> ram;
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        Outcome out[2];
        // Pass 0 takes the general path and pass 1 the plain one, each from its own reset with the
        // same hooks and code, so whatever differs between the two outcomes comes from the path.
        for (int plain = 0; plain < 2; ++plain) {
            interp_test_reset(&ctx);
            g_ifake.routine = [&](CPUState *cpu, uint32_t address) {
                if (address != k_served)
                    return 0;
                cpu->gpr[v1] = cpu->gpr[ra] - k_code;  // the link the call left: 16
                cpu->pc = cpu->gpr[ra];
                return 1;
            };
            g_ifake.overlay_candidate = [&](uint32_t address) { return int(address == k_entry); };
            g_ifake.overlay_dispatch = [&](CPUState *cpu, uint32_t address) {
                if (address != k_entry)
                    return 0;
                cpu->gpr[v0] += 1000;
                cpu->pc = cpu->gpr[ra];
                return 1;
            };
            for (const Piece &piece : c.pieces) {
                interp_test_poke_words(piece.address, piece.words);
                // The code pieces are marked as executable by physical address. The served piece,
                // whose word is 0xFFFFFFFF, is left unmarked, so the call to it has to go out to
                // the test dispatcher's routine.
                if (piece.words[0] != 0xFFFFFFFFu)
                    dirty_ram_mark_executable_range(piece.address & 0x1FFFFFFFu, uint32_t(4 * piece.words.size()));
            }
            g_interp_plain_path = plain;
            ctx.gpr[ra] = k_kernel_exit;
            const uint64_t cycles = psx_get_cycle_count(), instructions = g_dirty_ram_insns_run,
                           blocks = g_dirty_ram_blocks_run;
            uint32_t pc = c.entry;
            // A dispatch may come back before the fixture is done, with the next address in pc.
            // The loop plays the outer dispatcher and feeds that address in again, at most 16
            // times, so a fixture that goes astray fails the check on pc instead of hanging.
            for (int k = 0; k < 16 && pc != k_kernel_exit; ++k) {
                ctx.pc = 0;
                ASSERT_EQ(dirty_ram_dispatch(&ctx, pc, 0), 1);
                pc = ctx.pc;
            }
            // The switch is global, so it is turned on again before the checks and stays on for
            // what runs next.
            g_interp_plain_path = 1;
            EXPECT_EQ(pc, k_kernel_exit);
            EXPECT_EQ(ctx.gpr[v0], c.v0);
            const auto *bytes = reinterpret_cast<const uint8_t *>(&ctx);
            // The state is compared as raw bytes in two parts: the architectural prefix, then
            // everything from muldiv_ready_cycle to the end of the structure. Fields lying between
            // the two parts are not compared, and a field added after muldiv_ready_cycle joins the
            // comparison by itself.
            out[plain].cpu.assign(bytes, bytes + k_cpu_state_arch_bytes);
            const auto *timing = reinterpret_cast<const uint8_t *>(&ctx.muldiv_ready_cycle);
            out[plain].cpu.insert(out[plain].cpu.end(), timing, reinterpret_cast<const uint8_t *>(&ctx + 1));
            out[plain].cycles = psx_get_cycle_count() - cycles;
            out[plain].instructions = g_dirty_ram_insns_run - instructions;
            out[plain].blocks = g_dirty_ram_blocks_run - blocks;
            out[plain].ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
        }
        EXPECT_EQ(out[1].cycles, out[0].cycles);
        EXPECT_EQ(out[1].instructions, out[0].instructions);
        EXPECT_EQ(out[1].blocks, out[0].blocks);
        EXPECT_TRUE(out[1].cpu == out[0].cpu) << "registers or timing state differ";
        EXPECT_TRUE(out[1].ram == out[0].ram) << "RAM differs";
    }
}

TEST_F(DirtyRam, RecursionGuard)
{
    struct Case {
        const char *limit;  // null: unset
        int depth;
        bool trips;
    };
    // With no setting, depth 256 passes and 257 trips. A setting of 5 does not trip at 32 but does
    // at 33, so small values act as 32.
    const Case k_cases[] = {{nullptr, 256, false}, {nullptr, 257, true}, {"5", 32, false}, {"5", 33, true}};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvalith_interp_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.depth);
        // The body runs in a death-test child, so the changed directory, the environment and the
        // exit do not touch the test process. A failed chdir exits with 3, which matches neither
        // expected code.
        auto body = [&] {
            if (chdir(dir.c_str()) != 0)
                _exit(3);
            if (c.limit)
                setenv("PSX_RECURSION_LIMIT", c.limit, 1);
            else
                unsetenv("PSX_RECURSION_LIMIT");
            interp_test_reset(&ctx);
            interp_test_poke_words(k_code, {jr(ra), nop});
            ctx.gpr[ra] = k_kernel_exit;
            // The depth is preset instead of nesting real dispatches, and it has to follow the
            // reset to be in force when the dispatch begins.
            g_psx_dispatch_depth = c.depth;
            dirty_ram_dispatch(&ctx, k_code, 0);
            _exit(0);
        };
        EXPECT_EXIT(body(), ::testing::ExitedWithCode(c.trips ? 1 : 0), "");
    }
    // The report is written under a relative name into the child's working directory, and the
    // parent reads it here once the children have exited.
    std::ifstream report(dir / "psx_last_run_report.json");
    std::stringstream text;
    text << report.rdbuf();
    EXPECT_NE(text.str().find("dispatch recursion guard tripped"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST_F(DirtyRam, UnknownDispatchIsReported)
{
    // Nothing can run clean kernel words outside the game text: the dispatcher ends in the unknown path,
    // which by default stops with its report, and otherwise logs and leaves pc 0.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("korvalith_unknown_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (const bool fail_fast : {true, false}) {
        SCOPED_TRACE(fail_fast);
        auto body = [&] {
            if (chdir(dir.c_str()) != 0)
                _exit(3);
            setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", fail_fast ? "1" : "0", 1);
            interp_test_reset(&ctx);
            interp_test_poke_words(0x80001000u, {0x13u << 26});
            // The sequence number taken before the dispatch serves as the index of the record the
            // dispatch adds. Finding it exactly one higher afterwards shows that one record was
            // logged, and no more.
            const uint64_t before = crash_trace_unknown_seq_get();
            ctx.gpr[ra] = 0x80001234;
            psx_dispatch(&ctx, 0x80001000u);
            CrashTraceUnknownRecord record{};
            crash_trace_unknown_get(&record, before);
            const bool logged = crash_trace_unknown_seq_get() == before + 1 && record.addr == 0x80001000u &&
                                record.ra == 0x80001234u && ctx.pc == 0 && g_pc0_reason == 4;
            // Exit code 1 is left to the fail-fast stop. A dispatch that returns ends in 0 or 2,
            // so the fail-fast case can't pass by returning, nor the logging case by stopping.
            _exit(logged ? 0 : 2);
        };
        EXPECT_EXIT(body(), ::testing::ExitedWithCode(fail_fast ? 1 : 0), "");
    }
    std::ifstream crash(dir / "psx_crash.txt");
    std::stringstream text;
    text << crash.rdbuf();
    EXPECT_NE(text.str().find("FAIL-FAST unknown dispatch: addr=0x80001000 phys=0x00001000 ra=0x80001234"), std::string::npos)
        << text.str();
    std::filesystem::remove_all(dir);
}

TEST_F(DirtyRam, SpanRuns)
{
    DirtyRamSpanFailure f{};
    // Empty span: done at once.
    EXPECT_EQ(dirty_ram_run_span(&ctx, k_code, k_code, 100), 1);
    // Unaligned bound.
    ctx.gpr[ra] = 0x80001234;
    // The arguments are rejected before anything runs, so the failure record holds the bounds as
    // given and zeros for the rest. return_address is 0 too, although ra was set just above.
    EXPECT_EQ(dirty_ram_run_span(&ctx, k_code + 2, k_code + 16, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u);
    EXPECT_EQ(f.pc, k_code + 2);
    EXPECT_EQ(f.start, k_code + 2);
    EXPECT_EQ(f.end, k_code + 16);
    EXPECT_EQ(f.return_address, 0u);
    EXPECT_EQ(f.context_pc, 0u);
    EXPECT_EQ(f.instructions, 0u);
    // Reversed and cross-segment spans.
    EXPECT_EQ(dirty_ram_run_span(&ctx, k_code + 16, k_code, 100), 0);
    // The end is higher than the start even as a physical address, 0x100010 against 0x100000, so
    // it is the change from KSEG0 to KSEG1 that is refused.
    EXPECT_EQ(dirty_ram_run_span(&ctx, k_code, 0xA0100010u, 100), 0);

    // A straight stretch with a call out of the span to a routine the dispatcher serves.
    const uint32_t helper = 0x80140000u;
    g_ifake.routine = [&](CPUState *x, uint32_t address) {
        if (address != helper)
            return 0;
        x->gpr[v1] = 40;
        x->pc = x->gpr[31];
        return 1;
    };
    // The end bound is exclusive: k_code + 20 covers exactly these five words. The call leaves the
    // span and comes back through its link with v1 = 40, so v0 goes 1, 2, 42.
    interp_test_poke_words(k_code, {addiu(v0, zero, 1), jal(helper), nop, addiu(v0, v0, 1), addu(v0, v0, v1)});
    test_poke(helper, 0xFFFFFFFFu);
    EXPECT_EQ(dirty_ram_run_span(&ctx, k_code, k_code + 20, 1000), 1);
    EXPECT_EQ(ctx.gpr[v0], 42u);
    // Both start at 1 so that the zeros below are known to have been written: no span stays
    // registered after the run.
    uint32_t lo = 1, hi = 1;
    dirty_ram_span_get(&lo, &hi);
    EXPECT_EQ(lo, 0u);
    EXPECT_EQ(hi, 0u);

    // A loop that never reaches the end runs out of budget.
    interp_test_reset(&ctx);
    interp_test_poke_words(k_code, {beq(zero, zero, k_code, k_code), nop, nop});
    EXPECT_EQ(dirty_ram_run_span(&ctx, k_code, k_code + 12, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 4u);

    // Leaving the span by a plain jump.
    interp_test_reset(&ctx);
    // Unlike the jal above, j leaves no link to come back by, so the run ends as a failure, with
    // the jump's target as the recorded pc.
    interp_test_poke_words(k_code, {j(0x80150000u), nop, nop});
    EXPECT_EQ(dirty_ram_run_span(&ctx, k_code, k_code + 12, 100), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 2u);
    EXPECT_EQ(f.pc, 0x80150000u);
}

TEST_F(DirtyRam, LoadDelayAccessors)
{
    interp_test_poke_words(0x80001000u, {lw(v0, 0, a0)});
    ctx.gpr[a0] = 0x80180000u;
    test_poke(0x80180000u, 5);
    uint32_t next;
    // The loaded value is held back in the load-delay state instead of going to v0 at once. The
    // calls below copy, drop and put back that state before the flush finally writes the register.
    exec_one_fetched(&ctx, 0x80001000u, lw(v0, 0, a0), &next);
    DirtyRamLoadDelay saved{};
    dirty_ram_ld_delay_save(&saved);
    EXPECT_EQ(saved.rt, uint32_t(v0));
    EXPECT_EQ(saved.value, 5u);
    EXPECT_EQ(saved.armed, 1);
    dirty_ram_ld_delay_discard();
    EXPECT_EQ(dirty_ram_ld_delay_pending(), 0);
    dirty_ram_ld_delay_restore(&saved);
    EXPECT_EQ(dirty_ram_ld_delay_pending(), 1);
    // Null pointers are accepted by both calls and leave the pending load as it was, which the
    // flush that follows proves by still delivering 5 to v0.
    dirty_ram_ld_delay_save(nullptr);
    dirty_ram_ld_delay_restore(nullptr);
    EXPECT_EQ(dirty_ram_ld_delay_flush(ctx.gpr), uint32_t(v0));
    EXPECT_EQ(ctx.gpr[v0], 5u);
}

TEST_F(DirtyRam, PumpSkipsOnlyWhileNothingCanBePending)
{
    // After a full check with nothing pending, a pump may skip the next check only while nothing that
    // could make one deliver has changed.
    const uint32_t resume = k_code;
    struct Case {
        const char *what;
        // Plain function pointers take only lambdas without captures. The last case can still name
        // resume because it is a constant with a constant initializer.
        void (*change)(CPUState *ctx);
        int skips;
    };
    const Case k_cases[] = {
        {"nothing changed", [](CPUState *) {}, 1},
        {"an interrupt raised", [](CPUState *) { i_stat |= 1u; }, 0},
        {"the mask changed", [](CPUState *) { i_mask ^= 4u; }, 0},
        {"SR changed", [](CPUState *c) { c->cop0[PSX_COP0_SR] ^= 0x401u; }, 0},
        {"a software interrupt requested", [](CPUState *c) { c->cop0[PSX_COP0_CAUSE] |= 0x100u; }, 0},
        {"a device service due", [](CPUState *) { psx_next_service_cycle = psx_get_cycle_count(); }, 0},
        {"a call bail pending", [](CPUState *) { g_psx_call_bail = 1; }, 0},
        {"elsewhere", [](CPUState *c) { c->pc = resume + 4; }, 0},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        interp_test_reset(&ctx);
        i_stat = 0;
        i_mask = 0;
        ctx.pc = resume;
        // The full check sets the baseline that the skip is judged against, so it must come before
        // the change, at the same pc.
        ASSERT_EQ(dirty_ram_pump(&ctx, resume, 1, 1), 0);
        const uint64_t saved_service = psx_next_service_cycle;
        // The service deadline is moved well ahead so that it can't be the reason for a refusal,
        // except in the case that sets it to the current cycle.
        psx_next_service_cycle = psx_get_cycle_count() + 1000;
        c.change(&ctx);
        EXPECT_EQ(dirty_ram_pump_try_skip(&ctx, resume), c.skips);
        psx_next_service_cycle = saved_service;
        g_psx_call_bail = 0;
    }
    // A run of skips ends in a full check.
    interp_test_reset(&ctx);
    i_stat = i_mask = 0;
    ctx.pc = resume;
    ASSERT_EQ(dirty_ram_pump(&ctx, resume, 1, 1), 0);
    const uint64_t saved_service = psx_next_service_cycle;
    psx_next_service_cycle = psx_get_cycle_count() + 1000;
    int skips = 0;
    // The limit of 100 only keeps the loop finite. After 31 skips the next attempt is refused
    // although nothing changed, which makes every 32nd check a full one.
    while (skips < 100 && dirty_ram_pump_try_skip(&ctx, resume))
        ++skips;
    EXPECT_EQ(skips, 31);
    psx_next_service_cycle = saved_service;
}

TEST_F(DirtyRam, PendingInterruptsAreCheckedAtEveryTransfer)
{
    // loop: addiu v0, v0, 1; bne v0, v1, loop; nop; jr ra; nop — 1000 turns, a transfer each.
    const std::vector<uint32_t> loop = {addiu(v0, v0, 1), bne(v0, v1, k_code + 4, k_code), nop, jr(ra), nop};
    struct Case {
        const char *what;
        uint32_t stat, mask;
        // The bounds leave a little room above the loop's own transfers: 1000 / 32 gives 31 to 35
        // checks when nothing is pending, and 1000 to 1010 when each transfer must check.
        uint64_t min_checks, max_checks;
    };
    const Case k_cases[] = {
        {"nothing pending: every 32nd transfer", 0, 0, 1000 / 32, 1000 / 32 + 4},
        {"pending while interrupts are off in SR: every transfer", 1, 1, 1000, 1010},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        interp_test_reset(&ctx);
        interp_test_poke_words(k_code, loop);
        // Status and mask agree on a bit in the second case, but SR keeps interrupts off, so
        // nothing is delivered and the loop still ends with v0 at 1000.
        i_stat = c.stat;
        i_mask = c.mask;
        ctx.gpr[v0] = 0;
        ctx.gpr[v1] = 1000;
        ctx.gpr[ra] = k_kernel_exit;
        uint64_t before = 0, after = 0, unused = 0;
        // Only the first counter matters. The other five outputs share one variable that is never
        // read.
        psx_interrupt_check_path_diag(&before, &unused, &unused, &unused, &unused, &unused);
        ASSERT_EQ(dirty_ram_dispatch(&ctx, k_code, 0), 1);
        psx_interrupt_check_path_diag(&after, &unused, &unused, &unused, &unused, &unused);
        EXPECT_EQ(ctx.gpr[v0], 1000u);
        EXPECT_EQ(ctx.pc, k_kernel_exit);
        EXPECT_GE(after - before, c.min_checks);
        EXPECT_LE(after - before, c.max_checks);
        i_stat = i_mask = 0;
    }
}
