// The dispatcher of compiled BIOS images on a small hand-made unit: lookup keys through the RAM
// mirrors, the kernel's ROM copy and the shell window, the kernel bless, the special entry, the two
// kernel-call stub forms, the hooks, misses, and call mode with its finish and bail rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "guest/psx_bios_dispatch.h"
#include "tests/core/fakes/neighbours.h"

namespace {

std::vector<std::string> s_log;
std::function<void(CPUState *)> s_behaviour[8];

template <int I> void fn(CPUState *ctx)
{
    s_log.push_back("fn" + std::to_string(I));
    if (s_behaviour[I])
        s_behaviour[I](ctx);
}

enum : int { k_a0 = 0, k_kernel = 1, k_target = 2, k_reset = 3, k_shell = 4, k_special = 5, k_ret = 6, k_callee = 7 };

const PsxBiosDispatchRow k_rows[] = {
    {0x000000A0, 0, fn<k_a0>},     {0x00000500, 0, fn<k_kernel>},  {0x000005E0, 0, fn<k_target>},
    {0x00001000, 0, fn<k_ret>},    {0x00001100, 0, fn<k_callee>},  {0x1FC00000, 0, fn<k_reset>},
    {0x1FC18010, 0, fn<k_shell>},
};
const PsxBiosSpecialEntry k_specials[] = {{0xA0000500, fn<k_special>}};
constexpr PsxBiosDispatchUnit k_unit = {k_rows, 7, 0x1FC10000, 0x1FC10100, 0x500, 0x500, 0x510,
                                        0x30000, 0x30100, 0x1FC18000, 0x80030000, k_specials, 1};

constexpr uint32_t k_sp = 0x801FF000;

void dispatch(CPUState *ctx, uint32_t address, uint32_t return_address = 0)
{
    psx_bios_dispatch_run(k_unit, ctx, address, return_address);
}

// A backend whose kernel body covers the unit's kernel row, so that the core's bless can judge it.
const uint32_t k_bodies[][3] = {{0x500, 0x500, 0x510}};
struct psx_bios_image s_image = {0x500, 0x600, 0x10000, 0x30000, 0, 0x80000, 0, 0, "0", "UNIT", 1};
psx_bios_backend s_backend;

class BiosDispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_reset();
        s_backend = *psx_bios_builtin_registry[0];
        s_backend.image = &s_image;
        s_backend.kernel_bodies = k_bodies;
        s_backend.kernel_body_count = 1;
        psx_bios_activate(&s_backend);
        memory_init(test_bios_path().c_str());
        test_boot(&ctx);
        g_psx_icache_active = 0;
        // The kernel in RAM as the ROM holds it.
        for (uint32_t i = 0; i < 0x100; ++i)
            g_psx_ram[0x500 + i] = uint8_t(ctx.read8(0xBFC10000u + i));
        s_log.clear();
        for (auto &b : s_behaviour)
            b = nullptr;
        ctx.gpr[29] = k_sp;
        g_psx_dispatch_depth = 0;
        g_psx_call_bail = 0;
        g_psx_mod_guest_functions = 0;
    }
    CPUState ctx{};
};

} // namespace

int g_psx_mod_guest_functions;
int psx_mod_dispatch_guest_function(CPUState *, uint32_t address) { return address == 0x80020000 ? 1 : 0; }

// The function trace: its summary word sends every record down the whole road, which notes the target.
std::vector<uint32_t> s_records;
FntraceRoad g_fntrace_road = {1, 0, 0, 0, 0};
void fntrace_record_full(CPUState *, uint32_t target) { s_records.push_back(target); }
void fntrace_start_test(CPUState *, uint32_t) {}
int g_mod_runtime_dispatch_observed;
int g_text_xlate_dispatch_observed;
FntraceTailEntry g_disp_tail[k_fntrace_tail_size];
uint64_t g_disp_tail_seq;
int g_insn_log_frozen;

TEST_F(BiosDispatchTest, LookupKeys)
{
    struct Case {
        uint32_t address;
        const char *ran;
    };
    const Case k_cases[] = {
        {0xBFC00000, "fn3"}, {0x9FC00000, "fn3"}, {0x1FC00000, "fn3"}, // the ROM in every segment
        {0x00000500, "fn1"}, {0x80000500, "fn1"}, {0x80200500, "fn1"}, // RAM mirrors fold
        {0xBFC10000, "fn1"}, // the kernel's ROM copy is keyed as the RAM kernel
        {0x80030010, "fn4"}, {0xBFC18010, "fn4"}, // the shell's RAM window is keyed by its ROM source
        {0xA0000500, "fn5"}, // the special entry, for that exact address only
    };
    for (const Case &c : k_cases) {
        s_log.clear();
        s_records.clear();
        dispatch(&ctx, c.address);
        EXPECT_EQ(s_log, (std::vector<std::string>{c.ran})) << std::hex << c.address;
        EXPECT_EQ(s_records, std::vector<uint32_t>{c.address}) << "each step is recorded, as dispatched";
        EXPECT_EQ(g_psx_dispatch_depth, 0);
    }
}

// The answer a key got (its row, or none) is kept for its next dispatch: keys sharing a slot, and two
// units in one program with other rows at the kept places, each still run their own row or the fallback.
TEST_F(BiosDispatchTest, KeptRowsAnswerOnlyTheirOwnKey)
{
    const PsxBiosDispatchRow rows_b[] = {
        {0x00001000, 0, fn<k_callee>}, {0x00002000, 0, fn<k_target>}, {0x00003000, 0, fn<k_shell>},
    };
    const PsxBiosDispatchUnit unit_b = {rows_b, 3, 0x1FC10000, 0x1FC10100, 0x500, 0x500, 0x510,
                                        0x30000, 0x30100, 0x1FC18000, 0x80030000, nullptr, 0};
    g_fake.dirty_dispatch = [](CPUState *c, uint32_t, uint32_t) {
        s_log.push_back("fallback");
        c->pc = 0;
        return 1;
    };
    struct Case {
        const PsxBiosDispatchUnit *unit;
        uint32_t address;
        const char *ran;
    };
    // 0x1000, 0x2000 and 0x3000 share a slot; unit A has 0x1000 at its third row, unit B at its first.
    const Case k_cases[] = {
        {&k_unit, 0x80001000, "fn6"},   {&unit_b, 0x80001000, "fn7"}, {&unit_b, 0x80002000, "fn2"},
        {&k_unit, 0x80002000, "fallback"}, {&unit_b, 0x80003000, "fn4"}, {&k_unit, 0x80001000, "fn6"},
        {&unit_b, 0x80001000, "fn7"},   {&k_unit, 0x80001100, "fn7"}, {&unit_b, 0x80001100, "fallback"},
        {&k_unit, 0x80000500, "fn1"},   {&unit_b, 0x80000500, "fallback"}, {&k_unit, 0x80000500, "fn1"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Case &c : k_cases) {
            s_log.clear();
            psx_bios_dispatch_run(*c.unit, &ctx, c.address, 0);
            EXPECT_EQ(s_log, (std::vector<std::string>{c.ran}))
                << std::hex << c.address << (c.unit == &k_unit ? " in unit A" : " in unit B") << ", round " << round;
        }
}

TEST_F(BiosDispatchTest, PatchedKernelAndMissesGoToTheFallback)
{
    std::vector<uint32_t> fallback;
    g_fake.dirty_dispatch = [&](CPUState *c, uint32_t address, uint32_t) {
        fallback.push_back(address);
        c->pc = 0;
        return 1;
    };
    dispatch(&ctx, 0x80001234);
    ctx.write32(0x504, ctx.read32(0x504) ^ 1);
    dispatch(&ctx, 0x80000500);
    EXPECT_TRUE(s_log.empty());
    EXPECT_EQ(fallback, (std::vector<uint32_t>{0x80001234, 0x80000500}));
}

// What an address comes to holds only under the RAM mask it was worked out with: with 8 MiB the 2 MiB
// mirror of the kernel is RAM of its own (whose key shares the kernel key's kept slot), and back at
// 2 MiB it is the kernel again.
TEST_F(BiosDispatchTest, AnAddressFollowsTheRamMask)
{
    g_fake.dirty_dispatch = [](CPUState *c, uint32_t, uint32_t) {
        s_log.push_back("fallback");
        c->pc = 0;
        return 1;
    };
    const uint32_t mask = g_psx_ram_mask;
    for (const auto &[m, ran] : {std::pair{mask, "fn1"}, std::pair{0x7FFFFFu, "fallback"}, std::pair{mask, "fn1"}}) {
        g_psx_ram_mask = m;
        s_log.clear();
        dispatch(&ctx, 0x80200500);
        EXPECT_EQ(s_log, (std::vector<std::string>{ran})) << std::hex << "mask " << m;
    }
    g_psx_ram_mask = mask;
}

// A kernel row the bless let run is let run again from what its slot keeps, until its body changes: a
// store into it sends the next dispatch to the fallback, and the ROM's word back lets it run again. Every
// native run counts as a blessed hit, kept or asked.
TEST_F(BiosDispatchTest, KeptBlessLastsUntilTheKernelChanges)
{
    g_fake.dirty_dispatch = [](CPUState *c, uint32_t, uint32_t) {
        s_log.push_back("fallback");
        c->pc = 0;
        return 1;
    };
    const uint32_t rom_word = ctx.read32(0x504);
    struct Step {
        uint32_t word; // the kernel body's second word before the dispatch
        const char *ran;
    };
    const Step k_steps[] = {
        {rom_word, "fn1"}, {rom_word, "fn1"}, {rom_word ^ 1, "fallback"}, {rom_word ^ 1, "fallback"},
        {rom_word, "fn1"}, {rom_word, "fn1"},
    };
    PsxKernelBlessStats before;
    psx_kernel_bless_stats(&before);
    uint64_t native = 0;
    for (const Step &step : k_steps) {
        if (ctx.read32(0x504) != step.word)
            ctx.write32(0x504, step.word);
        s_log.clear();
        dispatch(&ctx, 0x80000500);
        EXPECT_EQ(s_log, (std::vector<std::string>{step.ran})) << std::hex << step.word;
        native += std::string(step.ran) == "fn1";
    }
    PsxKernelBlessStats after;
    psx_kernel_bless_stats(&after);
    EXPECT_EQ(after.native_hits - before.native_hits, native);
}

TEST_F(BiosDispatchTest, KernelCallStubs)
{
    struct Case {
        uint32_t vector;
        uint32_t words[4];
        uint32_t target;
        uint64_t cycles;
        const char *ran;
    };
    const Case k_cases[] = {
        {0x000000B0, {0x240805E0, 0x01000008, 0, 0}, 0x5E0, 3, "fn2"},          // addiu t0, zero, 0x5E0
        {0x800000A0, {0x3C080000, 0x250805E0, 0x01000008, 0}, 0x5E0, 4, "fn2"}, // lui/addiu
        {0xA00000C0, {0x3C088000, 0x25088500, 0x01000008, 0}, 0x7FFF8500, 4, ""}, // lo is sign-extended
        {0x000000A0, {0x24080500, 0x01000008, 0, 1}, 0, 0, "fn0"},              // not a stub: the table
    };
    for (const Case &c : k_cases) {
        for (int i = 0; i < 4; ++i)
            test_poke((c.vector & 0x1FFFFFFF) + 4 * i, c.words[i]);
        s_log.clear();
        ctx.gpr[8] = 0;
        s_behaviour[k_target] = [](CPUState *x) { x->pc = 0; };
        g_fake.dirty_dispatch = [](CPUState *x, uint32_t, uint32_t) {
            x->pc = 0;
            return 1;
        };
        const uint64_t before = psx_get_cycle_count();
        dispatch(&ctx, c.vector);
        if (c.target) {
            EXPECT_EQ(ctx.gpr[8], c.target) << std::hex << c.vector;
            EXPECT_EQ(psx_get_cycle_count() - before, c.cycles) << std::hex << c.vector;
        }
        EXPECT_EQ(s_log, c.ran[0] ? std::vector<std::string>{c.ran} : std::vector<std::string>{});
    }
}

TEST_F(BiosDispatchTest, HooksReturnToTheCaller)
{
    ctx.gpr[31] = 0x80000500;
    s_behaviour[k_kernel] = [](CPUState *c) { c->pc = 0; };
    g_psx_mod_guest_functions = 1;
    s_records.clear();
    dispatch(&ctx, 0x80020000); // a mod plug-in takes it
    EXPECT_EQ(s_log, (std::vector<std::string>{"fn1"}));
    EXPECT_EQ(s_records, (std::vector<uint32_t>{0x80020000, 0x80000500})) << "recorded before the hooks";
    g_psx_mod_guest_functions = 0;
    g_psx_bios_hle_hook = [](CPUState *, uint32_t phys) { return phys == 0x1FC00000 ? 1 : 0; };
    s_log.clear();
    dispatch(&ctx, 0xBFC00000); // the call hook takes it
    EXPECT_EQ(s_log, (std::vector<std::string>{"fn1"}));
    g_psx_bios_hle_hook = nullptr;
}

TEST_F(BiosDispatchTest, CallModeFinishesOnlyWithTheEntryStack)
{
    constexpr uint32_t k_return = 0x80001000;
    struct Case {
        const char *name;
        uint32_t callee_sp; // the stack the callee returns with
        uint32_t callee_ra;
        std::vector<std::string> log;
    };
    const Case k_cases[] = {
        {"same stack", k_sp, k_return, {"fn7"}},
        // Another RAM stack: not finished; the return address runs, and its code restores the stack.
        {"other stack", k_sp - 0x40, k_return, {"fn7", "fn6"}},
        // A switch to the scratchpad with r31 at the return address counts as the return.
        {"scratchpad", 0x1F800300, k_return, {"fn7"}},
        {"scratchpad, other r31", 0x1F800300, 0x80000500, {"fn7", "fn6"}},
    };
    for (const Case &c : k_cases) {
        s_log.clear();
        ctx.gpr[29] = k_sp;
        s_behaviour[k_callee] = [&](CPUState *x) {
            x->gpr[29] = c.callee_sp;
            x->gpr[31] = c.callee_ra;
            x->pc = k_return;
        };
        s_behaviour[k_ret] = [&](CPUState *x) {
            x->gpr[29] = k_sp;
            x->gpr[31] = k_return;
            x->pc = k_return;
        };
        dispatch(&ctx, 0x80001100, k_return);
        EXPECT_EQ(s_log, c.log) << c.name;
        EXPECT_EQ(ctx.pc, 0u) << c.name;
        EXPECT_EQ(g_psx_dispatch_depth, 0) << c.name;
    }
}

TEST_F(BiosDispatchTest, CallThatDoesNotReturnBails)
{
    constexpr uint32_t k_return = 0x80001000;
    // The callee ends the dispatch (pc 0) with r31 somewhere else.
    s_behaviour[k_callee] = [](CPUState *x) {
        x->gpr[31] = 0x80000500;
        x->pc = 0;
    };
    s_behaviour[k_kernel] = [](CPUState *x) {
        x->gpr[31] = 0x80001000;
        x->pc = 0x80001000;
    };
    // With idle skip on, a standing bail takes the check points' summary word off the idle road (the
    // idle note forgets its loop while a call bails).
    g_idle_skip_enabled = 1;
    psx_interrupts_session_refresh();
    ASSERT_EQ(g_psx_irq_quiet.held, k_psx_irq_held_idle_on);
    // Nested: the inner activation hands the bail to the outer one with pc at r31.
    g_psx_dispatch_depth = 1;
    const uint64_t first = g_psx_bail_first;
    dispatch(&ctx, 0x80001100, k_return);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_NE(g_psx_irq_quiet.held, k_psx_irq_held_idle_on);
    EXPECT_EQ(ctx.pc, 0x80000500u);
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_dispatch_depth, 1);
    EXPECT_EQ(s_log, (std::vector<std::string>{"fn7"}));
    // Outermost: the bail is absorbed and execution goes on at r31.
    g_psx_call_bail = 0;
    psx_irq_held_update();
    g_psx_dispatch_depth = 0;
    s_log.clear();
    const uint64_t flattened = g_psx_bail_flattened;
    dispatch(&ctx, 0x80001100, k_return);
    EXPECT_EQ(g_psx_call_bail, 0);
    EXPECT_EQ(g_psx_irq_quiet.held, k_psx_irq_held_idle_on);
    EXPECT_EQ(g_psx_bail_flattened - flattened, 1u);
    EXPECT_EQ(s_log, (std::vector<std::string>{"fn7", "fn1"}));
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    g_idle_skip_enabled = 0;
    psx_interrupts_session_refresh();
}
