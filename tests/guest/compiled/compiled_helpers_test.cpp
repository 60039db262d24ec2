// The inline pieces of compiled code against the runtime entries they stand in for: the step with the
// charge mode read once, and the fetch that answers a cached hit in place. From the same state both must
// leave the same clock, batch, load-delay fields and cache tags, and the carried mode must stay current.
#include "guest/psx_compiled.h"

#include "core/memory_internal.h"
#include "tests/core/fakes/core_fixture.h"

#include <cstring>
#include <limits>

namespace {

struct Globals {
    uint64_t cycle_count, next_service;
    uint32_t batch, batch_limit, gcs_recip, gcs_frac;
    int32_t bb_defer, icache_active;
    uint32_t tags[k_psx_icache_words];
};

Globals save()
{
    Globals g;
    g.cycle_count = psx_cycle_count;
    g.next_service = psx_next_service_cycle;
    g.batch = g_psx_cyc_batch;
    g.batch_limit = g_psx_cyc_batch_limit;
    g.gcs_recip = g_psx_gcs_recip_q16;
    g.gcs_frac = g_psx_gcs_frac;
    g.bb_defer = g_psx_cyc_bb_defer;
    g.icache_active = g_psx_icache_active;
    std::memcpy(g.tags, g_psx_icache_tv, sizeof g.tags);
    return g;
}

void restore(const Globals &g)
{
    psx_cycle_count = g.cycle_count;
    psx_next_service_cycle = g.next_service;
    g_psx_cyc_batch = g.batch;
    g_psx_cyc_batch_limit = g.batch_limit;
    g_psx_gcs_recip_q16 = g.gcs_recip;
    psx_cyc_mode_update();
    g_psx_gcs_frac = g.gcs_frac;
    g_psx_cyc_bb_defer = g.bb_defer;
    g_psx_icache_active = g.icache_active;
    std::memcpy(g_psx_icache_tv, g.tags, sizeof g.tags);
}

void expect_same(const Globals &a, const Globals &b, const CPUState &x, const CPUState &y, const char *what)
{
    EXPECT_EQ(a.cycle_count, b.cycle_count) << what;
    EXPECT_EQ(a.batch, b.batch) << what;
    EXPECT_EQ(a.batch_limit, b.batch_limit) << what;
    EXPECT_EQ(a.gcs_frac, b.gcs_frac) << what;
    EXPECT_EQ(std::memcmp(a.tags, b.tags, sizeof a.tags), 0) << what;
    EXPECT_EQ(std::memcmp(x.load_stall, y.load_stall, sizeof x.load_stall), 0) << what;
    EXPECT_EQ(x.stall_reg, y.stall_reg) << what;
    EXPECT_EQ(x.prev_load_reg, y.prev_load_reg) << what;
    EXPECT_EQ(x.pending_load_reg, y.pending_load_reg) << what;
    EXPECT_EQ(x.pending_load_latency, y.pending_load_latency) << what;
}

class CompiledHelpers : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        psx_next_service_cycle = std::numeric_limits<uint64_t>::max();
    }
    void TearDown() override
    {
        g_psx_cyc_bb_defer = 0;
        g_psx_cyc_batch = 0;
        g_psx_gcs_recip_q16 = 0x10000u;
        psx_cyc_mode_update();
    }
};

} // namespace

TEST_F(CompiledHelpers, StepMatchesTheRuntimeStepInEveryMode)
{
    const uint32_t k_batches[] = {0, 10, 0xFFFFFFFEu, 0xFFFFFFFFu};
    const uint32_t k_masks[] = {0x1u, 0x8u, 0x28u, 0x80000001u};
    struct Stall {
        uint8_t reg, counter, pending;
    };
    // No window, a running window, a window on a register the mask names, a load just issued, the same
    // register loaded again.
    const Stall k_stalls[] = {{0, 0, 32}, {3, 2, 32}, {5, 4, 32}, {0, 0, 5}, {3, 1, 3}};
    int cases = 0;
    for (const int32_t defer : {1, 0})
        for (const uint32_t recip : {0x10000u, 0x8000u})
            for (const uint32_t batch : k_batches)
                for (const Stall &s : k_stalls)
                    for (const uint32_t mask : k_masks) {
                        g_psx_cyc_bb_defer = defer;
                        g_psx_gcs_recip_q16 = recip;
                        psx_cyc_mode_update();
                        g_psx_cyc_batch = batch;
                        g_psx_cyc_batch_limit = batch == 0 ? 0 : 64;
                        CPUState a = ctx;
                        std::memset(a.load_stall, 0, sizeof a.load_stall);
                        a.stall_reg = s.reg;
                        a.load_stall[s.reg] = s.counter;
                        a.pending_load_reg = s.pending;
                        a.pending_load_latency = 5;
                        CPUState b = a;
                        const Globals start = save();

                        psx_cyc_step(&a, mask);
                        psx_cyc_step(&a, 0x10u);
                        const Globals want = save();

                        restore(start);
                        uint64_t blocked = psx_cyc_batch_blocked();
                        psx_compiled_step(&b, mask, blocked);
                        EXPECT_EQ(blocked, psx_cyc_batch_blocked()) << "the carried mode went stale";
                        psx_compiled_step(&b, 0x10u, blocked);
                        EXPECT_EQ(blocked, psx_cyc_batch_blocked()) << "the carried mode went stale";
                        const Globals got = save();
                        expect_same(want, got, a, b, "step");
                        ++cases;
                        restore(start);
                    }
    EXPECT_EQ(cases, 2 * 2 * 4 * 5 * 4);
}

TEST_F(CompiledHelpers, FetchMatchesTheRuntimeFetch)
{
    struct Case {
        const char *what;
        int32_t active;
        uint32_t address;
        bool cached;  // the line's tag already holds the address
    };
    const Case k_cases[] = {
        {"cached hit", 1, 0x80010040u, true},
        {"cached miss", 1, 0x80010040u, false},
        {"KUSEG hit", 1, 0x00010040u, true},
        {"KSEG1 never cached", 1, 0xA0010040u, true},
        {"cache off", 0, 0x80010040u, true},
    };
    for (const Case &c : k_cases) {
        g_psx_icache_active = c.active;
        g_psx_cyc_bb_defer = 1;
        g_psx_cyc_batch = 3;
        g_psx_icache_tv[(c.address >> 2) & (k_psx_icache_words - 1)] = c.cached ? c.address : (c.address | 2u);
        CPUState a = ctx, b = ctx;
        const Globals start = save();
        psx_icache_fetch(&a, c.address);
        const Globals want = save();
        restore(start);
        uint64_t blocked = psx_cyc_batch_blocked();
        psx_compiled_fetch(&b, c.address, blocked);
        EXPECT_EQ(blocked, psx_cyc_batch_blocked()) << c.what;
        expect_same(want, save(), a, b, c.what);
        restore(start);
    }
}

TEST_F(CompiledHelpers, LoadsMatchTheRuntimeLoads)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1002] = 0x7E;
    g_psx_ram[0x1004] = 0x11;
    g_psx_scratchpad[0x10] = 0x5A;
    struct Stall {
        uint8_t reg, counter, pending;
    };
    // No window, a running window on the base register and on another, a load just issued into the
    // target and into another register.
    const Stall k_stalls[] = {{0, 0, 32}, {4, 2, 32}, {5, 3, 32}, {0, 0, 2}, {0, 0, 7}, {6, 1, 6}};
    // RAM (KSEG0, KSEG1 and a mirror), the scratchpad, KSEG2, the ROM.
    const uint32_t k_addresses[] = {0x80001001u, 0xA0001002u, 0x00201004u, 0x1F800010u, 0xC0001001u, 0xBFC00001u};
    const uint32_t k_batches[] = {0, 10, 0xFFFFFFF8u};
    const char *const k_kinds[] = {"byte", "half", "word"};
    int cases = 0;
    for (int kind = 0; kind < 3; ++kind)
        for (const int32_t delay : {1, 0})
            for (const int32_t defer : {1, 0})
                for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(8)})
                    for (const uint32_t batch : k_batches)
                        for (const Stall &s : k_stalls)
                            for (const uint32_t address : k_addresses)
                                for (const uint32_t reads : {0x10u, 0x1u}) {
                                    psx_load_delay_set(delay);
                                    g_psx_cyc_bb_defer = defer;
                                    g_psx_cyc_batch = batch;
                                    g_psx_cyc_batch_limit = batch == 0 ? 0 : 64;
                                    psx_next_service_cycle = psx_cycle_count + service;
                                    if (psx_next_service_cycle < psx_cycle_count)
                                        psx_next_service_cycle = std::numeric_limits<uint64_t>::max();
                                    CPUState a = ctx;
                                    std::memset(a.load_stall, 0, sizeof a.load_stall);
                                    a.stall_reg = s.reg;
                                    a.load_stall[s.reg] = s.counter;
                                    a.load_stall[0] = 1;  // entry 0 is consumed only when stall_reg is 0
                                    a.pending_load_reg = s.pending;
                                    a.pending_load_latency = 4;
                                    CPUState b = a;
                                    const Globals start = save();

                                    const uint32_t want_value = kind == 0   ? psx_cyc_load_byte(&a, address, 2, reads)
                                                                : kind == 1 ? psx_cyc_load_half(&a, address, 2, reads)
                                                                            : psx_cyc_load_word(&a, address, 2, reads);
                                    const Globals want = save();
                                    const uint64_t want_service = psx_next_service_cycle;

                                    restore(start);
                                    uint64_t blocked = psx_cyc_batch_blocked();
                                    const uint32_t got_value = kind == 0 ? psx_compiled_load_byte(&b, address, 2, reads, blocked)
                                                               : kind == 1
                                                                   ? psx_compiled_load_half(&b, address, 2, reads, blocked)
                                                                   : psx_compiled_load_word(&b, address, 2, reads, blocked);
                                    EXPECT_EQ(got_value, want_value) << k_kinds[kind] << std::hex << " " << address;
                                    EXPECT_EQ(psx_next_service_cycle, want_service) << k_kinds[kind];
                                    EXPECT_EQ(blocked, psx_cyc_batch_blocked()) << "the carried mode went stale";
                                    expect_same(want, save(), a, b, k_kinds[kind]);
                                    ++cases;
                                    restore(start);
                                }
    psx_load_delay_set(1);
    EXPECT_EQ(cases, 3 * 2 * 2 * 2 * 3 * 6 * 6 * 2);
    EXPECT_EQ(g_psx_compiled_poll_proof_off, 1) << "the first slow byte load settles the switch";
}

namespace {

struct RunState {
    uint8_t stall_reg, counter, pending;
    int32_t latency;
    bool taken;  // the run takes this state when the batch path is open
};

// The first step (1-based, from `from`) whose mask names register t; 0 when none does.
template <size_t N> constexpr uint32_t first_naming(const uint32_t (&masks)[N], uint32_t t, size_t from)
{
    for (size_t i = from; i < N; ++i)
        if (t < 32 && (masks[i] >> t) & 1u)
            return uint32_t(i - from + 1);
    return 0;
}

// psx_compiled_run with the given masks against the same steps one by one: equal state when it takes the
// run, the state untouched when it declines. Returns how many cases it took.
template <uint32_t T, uint32_t... Masks> int check_run(CPUState &ctx, const RunState (&states)[10])
{
    constexpr uint32_t masks[] = {Masks...};
    constexpr uint32_t n = sizeof...(Masks);
    constexpr uint32_t all = (Masks | ...) & ~1u;
    int taken = 0;
    for (const int32_t defer : {1, 0})
        for (const uint32_t recip : {0x10000u, 0x8000u})
            for (const uint32_t batch : {0u, 100u, 0xFFFFFFFEu})
                for (const RunState &s : states) {
                    g_psx_cyc_bb_defer = defer;
                    g_psx_gcs_recip_q16 = recip;
                    psx_cyc_mode_update();
                    g_psx_cyc_batch = batch;
                    g_psx_cyc_batch_limit = batch == 0 ? 0 : 64;
                    CPUState a = ctx;
                    std::memset(a.load_stall, 0, sizeof a.load_stall);
                    for (uint32_t r = 1; r < 32; ++r)
                        a.load_stall[r] = uint8_t(r % 3);  // stale counters the steps clear or leave
                    a.stall_reg = s.stall_reg;
                    a.load_stall[s.stall_reg] = s.counter;
                    a.pending_load_reg = s.pending;
                    a.pending_load_latency = s.latency;
                    CPUState b = a;
                    const CPUState initial = a;
                    const Globals start = save();

                    uint64_t blocked = psx_cyc_batch_blocked();
                    for (const uint32_t m : masks)
                        psx_compiled_step(&a, m, blocked);
                    const Globals want = save();

                    restore(start);
                    blocked = psx_cyc_batch_blocked();
                    const bool took = psx_compiled_run<n, all, T, first_naming(masks, T, 0), first_naming(masks, T, 1)>(&b, blocked);
                    const bool open = defer == 1 && recip == 0x10000u && batch != 0xFFFFFFFEu;
                    EXPECT_EQ(took, open && s.taken) << "state " << int(s.stall_reg) << "/" << int(s.counter) << "/"
                                                     << int(s.pending) << " batch " << batch;
                    if (took) {
                        expect_same(want, save(), a, b, "run");
                        ++taken;
                    } else {
                        expect_same(start, save(), initial, b, "declined run");
                    }
                    restore(start);
                }
    return taken;
}

} // namespace

TEST_F(CompiledHelpers, RunMatchesItsStepsOrDeclines)
{
    // T = 3 is the register of the load before the run.
    const RunState k_states[] = {
        {0, 0, 32, 5, true},   // no window, nothing pending
        {7, 0, 32, 5, true},   // a finished window on another register
        {3, 2, 32, 5, true},   // a window on T
        {3, 6, 32, 5, true},   // a window on T longer than the run
        {5, 2, 32, 5, false},  // a window on another register
        {0, 0, 3, 5, true},    // the load of T just issued
        {0, 0, 3, 0, true},    // ... with no latency (a coprocessor move)
        {3, 1, 3, 5, true},    // T loaded again while its window runs
        {0, 2, 3, 5, true},    // the load issued in a window on entry 0
        {4, 0, 3, 5, false},   // T pending with another register's window
    };
    int taken = 0;
    taken += check_run<3, 0x10u, 0xCu, 0x8u>(ctx, k_states);            // T named by the second step
    taken += check_run<3, 0x20u, 0x40u, 0x80u, 0x100u>(ctx, k_states);  // T never named
    taken += check_run<3, 0x8u, 0x10u>(ctx, k_states);                  // T named by the first step
    taken += check_run<3, 0x5u, 0x80000001u, 0x28u>(ctx, k_states);     // r0 operands, T last
    EXPECT_EQ(taken, 4 * 2 * 8);
    // With the load unknown only the plain state is taken.
    const RunState k_unknown[] = {
        {0, 0, 32, 5, true},  {7, 0, 32, 5, true},  {3, 2, 32, 5, false}, {3, 6, 32, 5, false},
        {5, 2, 32, 5, false}, {0, 0, 3, 5, false},  {0, 0, 3, 0, false},  {3, 1, 3, 5, false},
        {0, 2, 3, 5, false},  {4, 0, 3, 5, false},
    };
    EXPECT_EQ((check_run<32, 0x10u, 0xCu, 0x8u>(ctx, k_unknown)), 2 * 2);
}
