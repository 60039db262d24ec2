// Native overlay dispatch against the whole runtime: entry and range calls, the gates, revalidation,
// self-modification, bad entries, the miss cache, the interrupt check points and the cycle charge. The
// module is the hand-written fixture; its first function does what a0 asks (tests/interp/modules).
#include "interp/overlay_dispatch.h"

#include "core/cpu_state.h"
#include "core/interp_services.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "guest/child_run.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_loader_diag.h"
#include "interp/overlay_native.h"
#include "interp/overlay_shadow.h"
#include "tests/interp/overlay_test_cache.h"
#include "tests/recompiler/mips_encode.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <fstream>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum { DO_NOTHING, DO_BAD_ENTRY, DO_WRITE_OWN_CODE, DO_CHARGE, DO_CHECK_INTERRUPTS, DO_RETURN, DO_RETURN_BAD_RA, DO_WRITE };

struct Counters {
    uint64_t native = 0, interpreted = 0, stale = 0;
    uint32_t invalidations = 0, revalidations = 0, write_pc = 0, write_address = 0, write_size = 0;
};

Counters counters()
{
    Counters c;
    overlay_loader_get_counters(nullptr, &c.invalidations, nullptr, &c.native, &c.interpreted, &c.stale, &c.write_pc,
                                &c.write_address, &c.write_size, nullptr, &c.revalidations);
    return c;
}

class OverlayDispatch : public OverlayLoader {
protected:
    void SetUp() override
    {
        OverlayLoader::SetUp();
        g_psx_cps_mode = 1;
        init();
        load("a/gcc/00010000_00000000.so");
        ctx_.write32 = psx_write_word;
    }
    int load(const char *path)
    {
        const fs::path module = place(root_ / path, "good", manifest_text(""));
        return overlay_loader_load_module(module.c_str(), nullptr);
    }
    int run(uint32_t address, uint32_t action = DO_NOTHING, uint32_t argument = 0)
    {
        ctx_.gpr[3] = 0xDEAD;
        ctx_.gpr[4] = action;
        ctx_.gpr[5] = argument;
        return overlay_loader_dispatch(&ctx_, address);
    }
    CPUState ctx_{};
};

TEST_F(OverlayDispatch, ServesEntriesAndInteriorAddressesOfItsSegment)
{
    struct Case {
        uint32_t address;
        int served;
        uint32_t continuation_seen;  // the fixture's v1: ctx->pc at the call (0xDEAD: not the first function)
        bool alias;                  // counted as a segment alias (outside KSEG0)
    };
    const Case k_cases[] = {
        {0x80010000, 1, 0x1234, false},      // entry call: the continuation is left alone
        {0x80010010, 1, 0x80010010, false},  // range call: the target is stored first
        {0x80010044, 1, 0xDEAD, false},      // the second function's range
        {0xA0010000, 0, 0xDEAD, true},       // the module serves KSEG0 only
        {0x00010010, 0, 0xDEAD, true},
        {0x80010080, 0, 0xDEAD, false},  // outside every range
        {0xC0010000, 0, 0xDEAD, true},   // KSEG2
        {0x20010000, 0, 0xDEAD, true},   // KUSEG above the physical space
    };
    uint64_t native = 0;
    for (const Case &c : k_cases) {
        ctx_.pc = 0x1234;
        const uint64_t before = overlay_loader_segment_alias_interp();
        const int served = run(c.address);
        EXPECT_EQ(served, c.served) << std::hex << c.address;
        EXPECT_EQ(ctx_.gpr[3], c.continuation_seen) << std::hex << c.address;
        native += served;
        EXPECT_EQ(overlay_loader_segment_alias_interp() - before, c.alias && !served ? 1u : 0u)
            << std::hex << c.address;
    }
    EXPECT_EQ(counters().native, native);
    EXPECT_EQ(overlay_loader_segment_native(), 0u);
    EXPECT_EQ(overlay_loader_get_inprogress(), 0u) << "nothing runs after the calls returned";
}

TEST_F(OverlayDispatch, GatesLeaveValidCandidatesToTheInterpreter)
{
    char ring[512];
    overlay_loader_set_native_exec(0);
    EXPECT_EQ(run(0x80010000), 0);
    EXPECT_EQ(run(0x80010010), 0);
    overlay_loader_dump_native_ring(ring, sizeof ring);
    EXPECT_STREQ(ring, "{\"native_exec\":0,\"calls_total\":0,\"would_run\":2,\"in_progress\":\"0x00000000\","
                       "\"recent\":[]}");
    overlay_loader_set_native_exec(1);

    EXPECT_EQ(overlay_loader_native_block_add(0xA0010000), 1) << "kept physical: it blocks KSEG0 too";
    EXPECT_EQ(run(0x80010000), 0);
    EXPECT_EQ(run(0x80010010), 0) << "a range call of a blocked entry";
    EXPECT_EQ(overlay_loader_native_block_hits(), 2u);
    EXPECT_EQ(overlay_loader_native_block_add(0x80010044), 2);
    EXPECT_EQ(run(0x80010044), 0) << "a blocked target inside an unblocked function";
    EXPECT_EQ(run(0x80010040), 1);
    overlay_loader_native_block_clear();
    EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
    EXPECT_EQ(run(0x80010000), 1);

    // From the environment at start-up.
    setenv("PSX_OVERLAY_NATIVE_OFF", "1", 1);
    setenv("PSX_NATIVE_BLOCK", "0x80010040", 1);
    init();
    unsetenv("PSX_OVERLAY_NATIVE_OFF");
    unsetenv("PSX_NATIVE_BLOCK");
    EXPECT_EQ(overlay_loader_get_native_exec(), 0);
    uint32_t list[4] = {};
    EXPECT_EQ(overlay_loader_native_block_list(list, 4), 1);
    EXPECT_EQ(list[0], 0x10040u);
}

TEST_F(OverlayDispatch, NativeBlockListHoldsSixtyFourAddresses)
{
    for (uint32_t i = 0; i < k_overlay_native_block_capacity; ++i)
        ASSERT_EQ(overlay_loader_native_block_add(0x80020000 + 4 * i), int(i) + 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x00020000), k_overlay_native_block_capacity) << "a duplicate";
    EXPECT_EQ(overlay_loader_native_block_add(0x80030000), -1);
    uint32_t list[2] = {};
    EXPECT_EQ(overlay_loader_native_block_list(list, 2), 2);
    EXPECT_EQ(list[1], 0x20004u);
}

TEST_F(OverlayDispatch, CodeThatChangesBackIsValidAgain)
{
    const uint32_t word = psx_read_word(0x80010004);
    psx_write_word(0x80010004, word ^ 1);
    EXPECT_EQ(run(0x80010000), 0);
    EXPECT_EQ(run(0x80010010), 0);
    Counters c = counters();
    EXPECT_EQ(c.invalidations, 1u);
    EXPECT_EQ(overlay_loader_registered_count(), 1) << "the second function is untouched";

    psx_write_word(0x80010004, word);
    EXPECT_EQ(run(0x80010000), 1);
    c = counters();
    EXPECT_EQ(c.revalidations, 1u);
    EXPECT_EQ(c.native, 1u);
    EXPECT_EQ(overlay_loader_registered_count(), 2);
    EXPECT_EQ(run(0x80010000), 1);
    EXPECT_GT(overlay_loader_gen_fastpath(), 0u) << "the second call finds the pages unchanged";
}

TEST_F(OverlayDispatch, AWriteIntoRunningCodeBlacklistsItsCandidate)
{
    // Writing the word that stands there changes no byte: the write alone condemns the candidate.
    EXPECT_EQ(run(0x80010000, DO_WRITE_OWN_CODE, psx_read_word(0x80010008)), 1);
    const int blacklisted = overlay_loader_first_candidate(k_code);
    EXPECT_EQ(overlay_loader_candidate(blacklisted)->state, k_overlay_blacklisted);
    EXPECT_STREQ(overlay_loader_last_msg(), "blacklist self-mod entry 0x00010000 (write 0x00010008)");
    Counters c = counters();
    EXPECT_EQ(c.write_address, 0x10008u);
    EXPECT_EQ(c.write_size, 4u);
    uint32_t self_mod = 0;
    overlay_loader_get_reload_debug(nullptr, &self_mod, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(self_mod, 1u);

    EXPECT_EQ(run(0x80010000), 0);
    EXPECT_EQ(run(0x80010010), 0);
    EXPECT_EQ(run(0x80010044), 0) << "the module's other function would call the blacklisted one in place";
    // Another module of the same entry takes over.
    ASSERT_EQ(load("b/tcc/00010000_00000000.so"), 2);
    EXPECT_EQ(run(0x80010000), 1);
    EXPECT_EQ(run(0x80010010), 1);
    EXPECT_NE(overlay_loader_first_candidate(k_code), -1);
}

// The running module's functions call each other in place; a write into any of them asks the running code
// to leave for the dispatcher at its next call.
TEST_F(OverlayDispatch, AWriteIntoTheRunningModuleRaisesTheCallBail)
{
    struct Case {
        const char *name;
        uint32_t address;
        int32_t bail;
    };
    const Case cases[] = {
        {"the module's other function", 0x80010048, 1},
        {"its KSEG1 alias", 0xA0010044, 1},
        {"a watched page outside every function", 0x80010100, 0},
        {"the running function itself", 0x80010008, 1},  // last: it blacklists the candidate
    };
    for (const Case &c : cases) {
        g_psx_call_bail = 0;
        ctx_.gpr[6] = c.address;
        EXPECT_EQ(run(0x80010000, DO_WRITE, psx_read_word(c.address)), 1) << c.name;
        EXPECT_EQ(g_psx_call_bail, c.bail) << c.name;
    }
    g_psx_call_bail = 0;
    psx_write_word(0x80010048, psx_read_word(0x80010048));
    EXPECT_EQ(g_psx_call_bail, 0) << "no native call runs";
}

// A unit the generator made of two functions, built by gcc or by tcc: 80010000 calls 80010018 in place
// (which adds 100 to v0), adds 1 and returns through s1.
class OverlayUnitDispatch : public OverlayLoader, public ::testing::WithParamInterface<const char *> {
protected:
    static constexpr uint32_t k_caller = 0x80010000, k_callee = 0x80010018, k_return = 0x80001234;
    void SetUp() override
    {
        OverlayLoader::SetUp();
        using namespace enc;
        const uint32_t code[] = {addu(s1, ra, zero), jal(k_callee), nop, addiu(v0, v0, 1), jr(s1), nop,
                                 addiu(v0, v0, 100), jr(ra), nop, nop};
        memcpy(&g_psx_ram[k_code], code, sizeof code);
        dirty_ram_mark_executable_range(k_code, 0x1000);
        g_psx_cps_mode = 1;
        init();
        const fs::path unit = root_ / "unit", window = unit / "window.bin";
        fs::create_directories(unit);
        std::ofstream(window, std::ios::binary).write(reinterpret_cast<const char *>(code), sizeof code - 4);
        unit_ = unit;
        ASSERT_EQ(child_run_lines({KORVALITH_RECOMP, "overlay", "--window", window.string(), "--base", "80010000",
                                   "--seed", "80010000", "--seed", "80010018", "--out-dir", unit.string(), "--stem",
                                   "unit", "--quiet"},
                                  nullptr, nullptr),
                  0);
        module_ = compile(unit / "unit.c", root_ / "cache");
    }
    // Builds a unit source into <folder>/<compiler>/00010000_00000000.so beside the unit's manifest.
    std::string compile(const fs::path &source, const fs::path &folder)
    {
        const std::string compiler = GetParam();
        const bool tcc = compiler.find("tcc") != std::string::npos;
        const fs::path module = folder / (tcc ? "tcc" : "gcc") / "00010000_00000000.so";
        fs::create_directories(module.parent_path());
        std::vector<std::string> build = {compiler, "-shared", "-O2", "-I", OVERLAY_INCLUDE_DIR, "-o", module.string(),
                                          source.string()};
        if (!tcc) build.insert(build.begin() + 1, {"-x", "c", "-fPIC"});
        EXPECT_EQ(child_run_lines(build, nullptr, nullptr), 0);
        fs::copy_file(unit_ / "unit.ranges", fs::path(module).replace_extension(".ranges"));
        return module.string();
    }
    int load() { return overlay_loader_load_module(module_.c_str(), nullptr); }
    // Runs a guest call of an entry to k_return (natively or interpreted): its v0, from 0.
    uint32_t call(uint32_t entry = k_caller)
    {
        CPUState ctx{};
        ctx.gpr[29] = 0x801FFF00;
        ctx.gpr[31] = k_return;
        ctx.stall_reg = ctx.prev_load_reg = ctx.pending_load_reg = 32;
        ctx.pc = entry;
        for (int step = 0; step < 8 && ctx.pc != k_return; ++step)
            if (!dirty_ram_dispatch(&ctx, ctx.pc, k_return)) break;
        EXPECT_EQ(ctx.pc, k_return);
        return ctx.gpr[2];
    }
    fs::path unit_;
    std::string module_;
};

// The callee written while no native call runs: the caller, itself untouched, must not call the old callee
// in place. Writes that leave the unit's code as it was must not keep the caller from running natively.
TEST_P(OverlayUnitDispatch, AWriteIntoACalleeWhileNothingRunsReachesItsCaller)
{
    ASSERT_EQ(load(), 2) << overlay_loader_last_msg();
    const uint32_t callee_word = psx_read_word(k_callee), after_callee = psx_read_word(k_callee + 12);
    const uint32_t plus_200 = enc::addiu(enc::v0, enc::v0, 200);
    struct Case {
        const char *name;
        uint32_t address, value;
        int width;
        uint32_t v0;
        uint64_t native;  // native dispatches of the call
    };
    const Case cases[] = {
        {"the callee's word", k_callee, plus_200, 4, 201, 0},
        {"its KSEG1 alias", k_callee | 0x20000000, plus_200, 4, 201, 0},
        {"a byte inside it", k_callee, 200, 1, 201, 0},
        {"the word after it", k_callee + 12, 0x12345678, 4, 101, 1},
        {"the callee's own word again", k_callee, callee_word, 4, 101, 1},
    };
    for (const Case &c : cases) {
        psx_write_word(k_callee, callee_word);
        psx_write_word(k_callee + 12, after_callee);
        uint64_t before = counters().native;
        EXPECT_EQ(call(), 101u) << c.name;
        EXPECT_EQ(counters().native - before, 1u) << c.name << ": native before the write";
        if (c.width == 1)
            psx_write_byte(c.address, c.value);
        else
            psx_write_word(c.address, c.value);
        before = counters().native;
        EXPECT_EQ(call(), c.v0) << c.name;
        EXPECT_EQ(counters().native - before, c.native) << c.name;
    }
}

// A module loaded while one of its functions does not match RAM: its other functions run interpreted too.
TEST_P(OverlayUnitDispatch, ACalleeThatNeverMatchedKeepsItsCallerInterpreted)
{
    psx_write_word(k_callee, enc::addiu(enc::v0, enc::v0, 200));
    ASSERT_EQ(load(), 2) << overlay_loader_last_msg();
    const uint64_t before = counters().native;
    EXPECT_EQ(call(), 201u);
    EXPECT_EQ(counters().native, before);
}

// The unit's callee changed to add 200 natively, where the guest code adds 100: once the shadow diff has
// demoted it, the caller, itself never diffed, must not call it in place.
TEST_P(OverlayUnitDispatch, ACalleeTheShadowDiffDemotedKeepsItsCallerInterpreted)
{
    std::string text;
    {
        std::ifstream in(unit_ / "unit.c");
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string adds_100 = "ctx->gpr[2] = ctx->gpr[2] + 0x00000064u;";
    const size_t at = text.find(adds_100);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, adds_100.size(), "ctx->gpr[2] = ctx->gpr[2] + 0x000000C8u;");
    std::ofstream(unit_ / "divergent.c") << text;
    const std::string module = compile(unit_ / "divergent.c", root_ / "divergent");
    ASSERT_EQ(overlay_loader_load_module(module.c_str(), nullptr), 2) << overlay_loader_last_msg();
    // The module's two candidates were registered last, caller first.
    const OverlayCandidate &callee = *overlay_loader_candidate(overlay_loader_candidate_count() - 1);
    ASSERT_EQ(callee.entry, k_callee & 0x1FFFFFFF);

    struct Step {
        const char *name;
        int diff;         // the callee diffed first (-1: diff left off)
        uint32_t v0;      // of the caller
        uint64_t native;  // native dispatches of the caller's call
    };
    const Step steps[] = {
        {"before any diff", -1, 201, 1},  // the divergent code runs in place
        {"the callee diffed and demoted", 1, 101, 0},
        {"diff off again", -1, 101, 0},  // a demotion is for good
    };
    for (const Step &s : steps) {
        if (s.diff > 0) {
            overlay_loader_set_diff_address(k_callee);
            overlay_loader_set_diff_mode(1);
            EXPECT_EQ(call(k_callee), 100u) << s.name << ": the guest keeps the interpreter's result";
            EXPECT_EQ(callee.device_touch, 1) << s.name;
        }
        const uint64_t before = counters().native;
        EXPECT_EQ(call(), s.v0) << s.name;
        EXPECT_EQ(counters().native - before, s.native) << s.name;
        overlay_loader_set_diff_mode(0);
        overlay_loader_set_diff_address(0);
    }
}

INSTANTIATE_TEST_SUITE_P(Compilers, OverlayUnitDispatch, ::testing::Values(OVERLAY_GCC, OVERLAY_TCC));

TEST_F(OverlayDispatch, ABadEntryFallsBackToTheInterpreterOnce)
{
    EXPECT_EQ(run(0x80010000, DO_BAD_ENTRY), 0);
    Counters c = counters();
    EXPECT_EQ(c.native, 0u);
    EXPECT_EQ(c.interpreted, 1u);
    uint32_t owner = 0, address = 0;
    uint64_t count = 0;
    overlay_loader_bad_entry_stats(&owner, &address, &count);
    EXPECT_EQ(owner, 7u);
    EXPECT_EQ(address, 0x80010000u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(run(0x80010000), 1);
}

TEST_F(OverlayDispatch, RepeatedMissesAreAnsweredFromTheMissCache)
{
    // An address on a dirty page that nothing covers; the probe counts the range lookups a dispatch makes.
    dirty_ram_mark_executable_range(0x10000, 0x1000);
    overlay_loader_cps_probe_set(0x80010080);
    uint32_t hits = 0;
    auto lookups = [&hits] {
        uint32_t now = 0;
        overlay_loader_cps_probe_get(nullptr, &now, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        uint32_t made = now - hits;
        hits = now;
        return made;
    };
    EXPECT_EQ(run(0x80010080), 0);
    EXPECT_GT(lookups(), 0u);
    EXPECT_EQ(run(0x80010080), 0);
    EXPECT_EQ(lookups(), 0u);
    int found = 0, outcome = 0;
    overlay_loader_cps_probe_get(nullptr, nullptr, &found, nullptr, nullptr, nullptr, &outcome, nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(outcome, 0);

    for (void (*change)(void) : {+[] { overlay_loader_note_code_write(); }, +[] { overlay_loader_clear_lazy_miss(); },
                                 +[] { dirty_ram_mark_executable_range(0x20000, 4); }}) {
        change();
        EXPECT_EQ(run(0x80010080), 0);
        EXPECT_GT(lookups(), 0u);
        EXPECT_EQ(run(0x80010080), 0);
        EXPECT_EQ(lookups(), 0u);
    }
    // A served range call on that page is not a miss.
    EXPECT_EQ(run(0x80010010), 1);
}

TEST_F(OverlayDispatch, InterruptCheckPointsCountWhyTheyStoppedShort)
{
    auto outcomes = [] {
        uint64_t o[6] = {};
        overlay_loader_get_ci_skip_diag(&o[0], &o[1], &o[2], &o[3], &o[4], &o[5]);
        return std::vector<uint64_t>(o, o + 6);
    };
    i_stat = 0;
    i_mask = 0;
    struct Case {
        const char *what;
        void (*setup)(CPUState *);
        int outcome;
    };
    const Case k_cases[] = {
        {"inside a call unit", [](CPUState *) { g_call_unit_depth = 1; }, k_overlay_ci_unit},
        {"suppressed", [](CPUState *) { overlay_loader_set_irq_suppress(1, 0); }, k_overlay_ci_suppressed},
        {"first of two", [](CPUState *) { overlay_loader_set_irq_suppress(1, 2); }, k_overlay_ci_suppressed},
        {"second of two", [](CPUState *) {}, k_overlay_ci_none_pending},
        {"nothing pending", [](CPUState *) { overlay_loader_set_irq_suppress(0, 0); }, k_overlay_ci_none_pending},
        {"interrupts disabled", [](CPUState *ctx) {
             i_mask = 4;
             i_stat = 4;
             ctx->cop0[12] = 0x400;
         }, k_overlay_ci_status},
    };
    for (const Case &c : k_cases) {
        c.setup(&ctx_);
        std::vector<uint64_t> before = outcomes();
        overlay_ci_wrapper(&ctx_);
        g_call_unit_depth = 0;
        std::vector<uint64_t> after = outcomes();
        for (int i = 0; i < k_overlay_ci_outcomes; ++i)
            EXPECT_EQ(after[i] - before[i], i == c.outcome ? 1u : 0u) << c.what << " outcome " << i;
    }
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    EXPECT_EQ(suppressed, 0u) << "switching suppression restarts its counters";
    i_stat = 0;
    i_mask = 0;

    // A call from the interpreter runs as a unit: its checks wait for the call's end.
    std::vector<uint64_t> before = outcomes();
    ctx_.gpr[4] = DO_CHECK_INTERRUPTS;
    ASSERT_EQ(overlay_loader_call_native(&ctx_, 0x80010000), 1);
    EXPECT_EQ(outcomes()[k_overlay_ci_unit] - before[k_overlay_ci_unit], 1u);
    EXPECT_EQ(overlay_loader_call_native(&ctx_, 0x80010010), 0) << "an interior address is no call target";
    EXPECT_EQ(run(0x80010000, DO_CHECK_INTERRUPTS), 1);
    EXPECT_EQ(outcomes()[k_overlay_ci_none_pending] - before[k_overlay_ci_none_pending], 1u);
}

TEST_F(OverlayDispatch, CheckPointSwitchesFromTheEnvironment)
{
    setenv("PSX_OVERLAY_IRQ_NO_CDROM", "1", 1);
    setenv("PSX_OVERLAY_IRQ_BUDGET", "100000", 1);
    setenv("PSX_OVERLAY_IRQ_POST_PUMP", "1", 1);
    init();
    for (const char *name : {"PSX_OVERLAY_IRQ_NO_CDROM", "PSX_OVERLAY_IRQ_BUDGET", "PSX_OVERLAY_IRQ_POST_PUMP"})
        unsetenv(name);
    uint64_t none = 0, suppressed = 0;
    auto check = [&](uint32_t pending) {
        i_stat = pending;
        i_mask = pending;
        overlay_ci_wrapper(&ctx_);
        overlay_loader_get_ci_skip_diag(nullptr, &suppressed, &none, nullptr, nullptr, nullptr);
    };
    check(4);
    EXPECT_EQ(suppressed, 1u) << "only the CD-ROM interrupt pending";
    check(0);
    EXPECT_EQ(none, 1u) << "the first check of a budget goes on";
    check(0);
    EXPECT_EQ(suppressed, 2u) << "within the budget";

    // The pump after a native call is held by the same budget.
    uint64_t held = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &held);
    EXPECT_EQ(run(0x80010000), 1);
    uint64_t after = 0;
    overlay_loader_get_irq_suppress(nullptr, nullptr, &after);
    EXPECT_EQ(after, held + 1);
}

TEST_F(OverlayDispatch, ChargesScaledCyclesAndFoldsTheBatch)
{
    psx_next_service_cycle = ~0ull;
    g_psx_gcs_frac = 0;
    struct Step {
        uint32_t scale, batch, cycles;
        uint64_t advance;  // of the guest time, batch included
        uint32_t batch_after;
    };
    const Step k_steps[] = {
        {0x10000, 0, 10, 10, 0},
        {0x10000, 5, 10, 10, 0},  // the pending batch is committed with the charge
        {0x8000, 0, 1, 0, 0},     // half a cycle: carried
        {0x8000, 0, 1, 1, 0},
        {0x8000, 3, 0, 0, 3},     // nothing to charge: the batch waits
        {0x18000, 3, 3, 4, 0},    // 4.5 cycles
    };
    for (const Step &s : k_steps) {
        g_psx_gcs_recip_q16 = s.scale;
        g_psx_cyc_batch = s.batch;
        g_psx_cyc_batch_limit = 64;
        psx_cyc_mode_update();
        const uint64_t before = psx_get_cycle_count();
        EXPECT_EQ(run(0x80010000, DO_CHARGE, s.cycles), 1);
        EXPECT_EQ(psx_get_cycle_count() - before, s.advance) << std::hex << s.scale << " " << s.cycles;
        EXPECT_EQ(g_psx_cyc_batch, s.batch_after) << std::hex << s.scale << " " << s.cycles;
    }
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    g_psx_gcs_recip_q16 = 0x10000;
    g_psx_cyc_batch = 0;
    psx_cyc_mode_update();
}

TEST_F(OverlayDispatch, NestingIsSavedAndRestored)
{
    int depth = -1;
    uint32_t running = 1;
    overlay_loader_native_nesting(&depth, &running);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(running, 0u);
    overlay_loader_set_native_nesting(65, 0x80010000);
    overlay_loader_native_nesting(&depth, &running);
    EXPECT_EQ(depth, 0) << "a depth above 64 is ignored";
    EXPECT_EQ(running, 0x80010000u);
    EXPECT_EQ(overlay_loader_native_inprogress(), 0x80010000u);
    overlay_loader_set_native_nesting(0, 0);

    // An escape out of a native call that reaches the scheduler loop leaves no call running: a later
    // write into that candidate's code is no self-modification.
    static jmp_buf escape;
    ctx_.write32 = [](uint32_t, uint32_t) { longjmp(escape, 1); };
    if (setjmp(escape) == 0) {
        run(0x80010000, DO_WRITE_OWN_CODE);
        FAIL() << "the store escapes";
    }
    overlay_loader_native_nesting(&depth, &running);
    EXPECT_EQ(depth, 1);
    overlay_loader_shadow_scheduler_escape_fixup();
    g_exec_phase = 0;
    overlay_loader_native_nesting(&depth, &running);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(running, 0u);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
    psx_write_word(0x80010008, psx_read_word(0x80010008));
    EXPECT_EQ(overlay_loader_candidate(overlay_loader_first_candidate(k_code))->state, k_overlay_valid);
}

}  // namespace
