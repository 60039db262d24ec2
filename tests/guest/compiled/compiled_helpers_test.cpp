// The inline pieces of compiled code against the runtime entries they stand in for: the step with the
// charge mode read once, the fetch that answers a cached hit in place, the loads, the stores and the GTE
// waits. From the same state both must leave the same clock, batch, load-delay fields and cache tags, and
// the carried mode must stay current.
#include "guest/psx_compiled.h"

#include "core/memory_internal.h"
#include "core/psx_cycle_windows.h"
#include "core/traps.h"
#include "debug/card_data_writes.h"
#include "debug/parity_trace.h"
#include "tests/core/fakes/child_process.h"
#include "tests/core/fakes/core_fixture.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

// The precision tracker's in-line switch, which the byte pair reads (the tracker is not linked here).
int g_pgxp_plain = 1;
// The slice switch, which the quiet branch reads (the slicer is not linked here).
int32_t g_psx_precise_slice;

// The GTE's command without its latency, a stand-in here: the timing around it is what the tests hold.
void psx_hle_gte_execute(CPUState *cpu, uint32_t command)
{
    cpu->gte_data[24] = command;
}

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

// A load-delay shape: the window's register and counter, and the register a load is pending for (32: none).
struct Stall {
    uint8_t reg, counter, pending;
};

// A copy of ctx with its load-delay state in shape `s` (every other counter clear) and the pending latency.
CPUState with_stall(const CPUState &ctx, const Stall &s, uint8_t latency)
{
    CPUState a = ctx;
    std::memset(a.load_stall, 0, sizeof a.load_stall);
    a.stall_reg = s.reg;
    a.load_stall[s.reg] = s.counter;
    a.pending_load_reg = s.pending;
    a.pending_load_latency = latency;
    return a;
}

// A load case's start: the clock's batch (with its limit), the next service `service` cycles away, and a
// copy of ctx with its load-delay state in shape `s`.
CPUState load_case_start(const CPUState &ctx, uint32_t batch, uint64_t service, const Stall &s)
{
    g_psx_cyc_batch = batch;
    g_psx_cyc_batch_limit = batch == 0 ? 0 : 64;
    psx_next_service_cycle = psx_cycle_count + service;
    if (psx_next_service_cycle < psx_cycle_count)
        psx_next_service_cycle = std::numeric_limits<uint64_t>::max();
    return with_stall(ctx, s, 4);
}

// The charge mode a case starts from: the deferral and the clock's scale, then the batch (with its limit
// beside a batch that is not 0).
void charge_state(int32_t defer, uint32_t recip, uint32_t batch)
{
    g_psx_cyc_bb_defer = defer;
    g_psx_gcs_recip_q16 = recip;
    psx_cyc_mode_update();
    g_psx_cyc_batch = batch;
    g_psx_cyc_batch_limit = batch == 0 ? 0 : 64;
}

// The clock of a check or wait case: `count` cycles committed and `batch` held inside a compiled function.
void clock_inside_a_function(uint64_t count, uint32_t batch)
{
    psx_cycle_count = count;
    g_psx_cyc_batch = batch;
    g_psx_cyc_batch_limit = 0;
    g_psx_cyc_bb_defer = 1;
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
        // The check point's inputs that the tables of checks set, back at rest.
        g_psx_precise_slice = 0;
        psx_irq_slice_update(0);
        g_psx_guest_time_frozen = 0;
        g_irq_in_exception = 0;
        g_idle_skip_enabled = 0;
        g_ls_suppress_record = 0;
        g_psx_irq_quiet.flush_again = 0;
        psx_irq_held_update();
        i_stat = i_mask = 0;
        psx_irq_inputs_update(nullptr);
    }
};

} // namespace

TEST_F(CompiledHelpers, StepMatchesTheRuntimeStepInEveryMode)
{
    const uint32_t k_batches[] = {0, 10, 0xFFFFFFFEu, 0xFFFFFFFFu};
    const uint32_t k_masks[] = {0x1u, 0x8u, 0x28u, 0x80000001u};
    // No window, a running window, a window on a register the mask names, a load just issued, the same
    // register loaded again.
    const Stall k_stalls[] = {{0, 0, 32}, {3, 2, 32}, {5, 4, 32}, {0, 0, 5}, {3, 1, 3}};
    int cases = 0;
    for (const int32_t defer : {1, 0})
        for (const uint32_t recip : {0x10000u, 0x8000u})
            for (const uint32_t batch : k_batches)
                for (const Stall &s : k_stalls)
                    for (const uint32_t mask : k_masks) {
                        charge_state(defer, recip, batch);
                        CPUState a = with_stall(ctx, s, 5);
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
        int32_t replay;
    };
    const Case k_cases[] = {
        {"cached hit", 1, 0x80010040u, true, 0},
        {"cached miss", 1, 0x80010040u, false, 0},
        {"KUSEG hit", 1, 0x00010040u, true, 0},
        {"KSEG1 never cached", 1, 0xA0010040u, true, 0},
        {"cache off", 0, 0x80010040u, true, 0},
        {"cached hit in a replay", 1, 0x80010040u, true, 1},
        {"cached miss in a replay", 1, 0x80010040u, false, 1},
    };
    for (const Case &c : k_cases) {
        g_psx_icache_active = c.active;
        g_ls_replay_active = c.replay;
        psx_cyc_mode_update();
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
    g_ls_replay_active = 0;
    psx_cyc_mode_update();
}

TEST_F(CompiledHelpers, LoadsMatchTheRuntimeLoads)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1002] = 0x7E;
    g_psx_ram[0x1004] = 0x11;
    g_psx_scratchpad[0x10] = 0x5A;
    // No window, a running window on the base register and on another, a load just issued into the
    // target and into another register, a load issued while entry 0 counts.
    const Stall k_stalls[] = {{0, 0, 32}, {4, 2, 32}, {5, 3, 32}, {0, 0, 2}, {0, 0, 7}, {6, 1, 6}, {0, 3, 7}};
    // RAM (KSEG0, KSEG1 and a mirror), the scratchpad, KSEG2, the ROM, the upper KUSEG half.
    const uint32_t k_addresses[] = {0x80001001u, 0xA0001002u, 0x00201004u, 0x1F800010u,
                                    0xC0001001u, 0xBFC00001u, 0x40001001u};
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
                                for (const uint32_t reads : {0x10u, 0x1u})
                                    for (const bool entry0_set : {true, false}) {
                                        psx_load_delay_set(delay);
                                        g_psx_cyc_bb_defer = defer;
                                        CPUState a = load_case_start(ctx, batch, service, s);
                                        // Entry 0 set apart from the window (consumed only when stall_reg is 0),
                                        // or as the shape has it: stall_reg 0, its counter clear, is a load
                                        // directly after another.
                                        if (entry0_set)
                                            a.load_stall[0] = 1;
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
    EXPECT_EQ(cases, 3 * 2 * 2 * 2 * 3 * 7 * 7 * 2 * 2);
    EXPECT_EQ(g_psx_cyc_mode & k_psx_mode_poll_proof, 0u) << "the first slow byte load settles the poll-proof setting";
}

// The load-delay shapes a load with the run after it starts from, and the fetch the run asks to hit.
const Stall k_run_stalls[] = {{0, 0, 32}, {4, 2, 32}, {2, 3, 32}, {0, 0, 2}, {0, 0, 7}, {6, 1, 6}, {0, 3, 7}};
constexpr uint32_t k_hit = 0x80010040u;
constexpr uint32_t k_line = (k_hit >> 2) & (k_psx_icache_words - 1);

// The reference's end for a load with the run after it: the run's condition tried on what the runtime
// load left, then the answer, the carried mode, the service point and the globals it leaves, the globals
// put back to `start` for the helper under test.
struct RunReference {
    bool ran;
    uint64_t blocked, service;
    Globals globals;
};

template <uint32_t N, uint32_t U, uint32_t T, uint32_t JA, uint32_t JB>
RunReference run_reference(CPUState &a, bool with_run, bool exact, uint32_t hit, const Globals &start)
{
    uint64_t blocked = psx_cyc_batch_blocked();
    RunReference r;
    r.ran = with_run && !exact && psx_compiled_fetch_hit(hit) && psx_compiled_run<N, U, T, JA, JB>(&a, blocked);
    r.blocked = blocked;
    r.globals = save();
    r.service = psx_next_service_cycle;
    restore(start);
    return r;
}

// A load with the straight run after it tried in the load's own paths: the same value, clock, fields and
// answer as the runtime load followed by the run's condition, for every width, load-delay shape, mode and
// service point.
// Every width's load with the run after it (N steps, mask U, the loaded register 2 named first by step JA,
// JB counting from the second) against the runtime load, then the run.
template <uint32_t N, uint32_t U, uint32_t JA, uint32_t JB>
void check_load_with_run(const CPUState &ctx)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1002] = 0x7E;
    g_psx_ram[0x1004] = 0x11;
    const char *const k_kinds[] = {"byte", "half", "word"};
    int cases = 0, ran_cases = 0;
    for (int kind = 0; kind < 3; ++kind)
        for (const int32_t delay : {1, 0})
            for (const bool exact : {false, true})
                for (const uint32_t tag : {k_hit, 0u})
                    for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(6), uint64_t(8), uint64_t(9)})
                        for (const uint32_t batch : {0u, 10u, 0xFFFFFFF8u})
                            for (const Stall &s : k_run_stalls)
                                for (const bool entry0_set : {false, true})
                                    for (const uint32_t address : {0x80001000u + 1u + uint32_t(kind != 0) + 2u * uint32_t(kind == 2),
                                                                   0x1F800010u}) {
                                        psx_load_delay_set(delay);
                                        g_psx_cyc_bb_defer = 1;
                                        g_psx_icache_active = 1;
                                        g_psx_icache_tv[k_line] = tag;
                                        CPUState a = load_case_start(ctx, batch, service, s);
                                        // Entry 0 still counting beside the shape's window.
                                        if (entry0_set && s.reg != 0)
                                            a.load_stall[0] = 2;
                                        CPUState b = a;
                                        const Globals start = save();

                                        const uint32_t want_value = kind == 0   ? psx_cyc_load_byte(&a, address, 2, 0x10u)
                                                                    : kind == 1 ? psx_cyc_load_half(&a, address, 2, 0x10u)
                                                                                : psx_cyc_load_word(&a, address, 2, 0x10u);
                                        const RunReference want = run_reference<N, U, 2u, JA, JB>(a, true, exact, k_hit, start);
                                        uint64_t blocked = psx_cyc_batch_blocked();
                                        bool ran = !want.ran;
                                        const uint32_t got_value =
                                            kind == 0 ? psx_compiled_load_byte_run<N, U, 2u, JA, JB, k_hit>(&b, address, 2, 0x10u,
                                                                                                              blocked, exact, ran)
                                            : kind == 1
                                                ? uint16_t(psx_compiled_load_ram_run<true, N, U, 2u, JA, JB, k_hit>(
                                                      &b, address, 2, 0x10u, blocked, exact, ran))
                                                : psx_compiled_load_ram_run<false, N, U, 2u, JA, JB, k_hit>(&b, address, 2, 0x10u,
                                                                                                              blocked, exact, ran);
                                        EXPECT_EQ(got_value, want_value) << k_kinds[kind] << std::hex << " " << address;
                                        EXPECT_EQ(ran, want.ran) << k_kinds[kind] << std::hex << " " << address << " batch " << batch;
                                        EXPECT_EQ(blocked, want.blocked) << k_kinds[kind];
                                        EXPECT_EQ(psx_next_service_cycle, want.service) << k_kinds[kind];
                                        expect_same(want.globals, save(), a, b, k_kinds[kind]);
                                        ++cases;
                                        ran_cases += want.ran;
                                        restore(start);
                                    }
    psx_load_delay_set(1);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 3 * 2 * 2 * 2 * 4 * 3 * 7 * 2 * 2);
    EXPECT_GT(ran_cases, 0);
}

TEST_F(CompiledHelpers, LoadWithItsRunMatchesTheLoadThenTheRun)
{
    // The loaded register named by the run's second step; named by none of seven (its window outlasts them).
    check_load_with_run<3u, 0x1Cu, 2u, 1u>(ctx);
    check_load_with_run<7u, 0x18u, 0u, 0u>(ctx);
}

// A load with its run (N steps, mask U, on register 2), then a word load of register 3 with its own run
// directly after: the word load told the first run's answer leaves what the one that asks the state
// leaves, for every load-delay shape, mode, service point and batch, the first a byte or a word load and
// the second's address in RAM or outside it.
template <uint32_t N, uint32_t U, uint32_t JA, uint32_t JB>
void check_load_after_run(const CPUState &ctx)
{
    using Second = PsxCompiledRunAfter<2u, 0x18u, 3u, 1u, 0u, k_hit>;
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1004] = 0x11;
    g_psx_ram[0x1008] = 0x22;
    int cases = 0, ran_cases = 0, known_cases = 0, declined_cases = 0;
    for (const bool word : {false, true})
        for (const int32_t delay : {1, 0})
            for (const bool exact : {false, true})
                for (const uint32_t tag : {k_hit, 0u})
                    for (const uint64_t service :
                         {std::numeric_limits<uint64_t>::max(), uint64_t(8), uint64_t(12), uint64_t(16), uint64_t(21)})
                        for (const uint32_t batch : {0u, 10u, 0xFFFFFFF0u})
                            for (const Stall &s : k_run_stalls)
                                for (const bool entry0_set : {false, true})
                                    for (const uint32_t address2 : {0x80001008u, 0x1F800010u}) {
                                        psx_load_delay_set(delay);
                                        g_psx_cyc_bb_defer = 1;
                                        g_psx_icache_active = 1;
                                        g_psx_icache_tv[k_line] = tag;
                                        CPUState a = load_case_start(ctx, batch, service, s);
                                        if (entry0_set && s.reg != 0)
                                            a.load_stall[0] = 2;
                                        CPUState b = a;
                                        const CPUState initial = a;
                                        const Globals start = save();
                                        const auto first = [&](CPUState &c, uint64_t &blocked, bool &ran) {
                                            return word ? psx_compiled_load_ram_run<false, N, U, 2u, JA, JB, k_hit>(
                                                              &c, 0x80001004u, 2, 0x10u, blocked, exact, ran)
                                                        : psx_compiled_load_byte_run<N, U, 2u, JA, JB, k_hit>(&c, 0x80001001u, 2, 0x10u,
                                                                                                                blocked, exact, ran);
                                        };
                                        uint64_t blocked_a = psx_cyc_batch_blocked();
                                        bool ran_a = false;
                                        uint32_t want = first(a, blocked_a, ran_a);
                                        const bool first_ran = ran_a;
                                        want += psx_compiled_load_ram_then<false, Second>(&a, address2, 3, 0x20u, blocked_a, exact, ran_a);
                                        const Globals want_globals = save();
                                        const uint64_t want_service = psx_next_service_cycle;
                                        restore(start);

                                        uint64_t blocked_b = psx_cyc_batch_blocked();
                                        bool ran_b = false;
                                        uint32_t got = first(b, blocked_b, ran_b);
                                        got += psx_compiled_load_ram_then<false, Second, true>(&b, address2, 3, 0x20u, blocked_b, exact,
                                                                                               ran_b);
                                        const char *what = word ? "word" : "byte";
                                        EXPECT_EQ(got, want) << what << std::hex << " " << address2;
                                        EXPECT_EQ(ran_b, ran_a) << what << std::hex << " " << address2 << " batch " << batch;
                                        EXPECT_EQ(blocked_b, blocked_a) << what;
                                        EXPECT_EQ(psx_next_service_cycle, want_service) << what;
                                        expect_same(want_globals, save(), a, b, what);
                                        ++cases;
                                        ran_cases += first_ran && ran_a;
                                        restore(start);

                                        // Where the first run was charged with the mode plain, the exact switch
                                        // off and the charge mode 0, as a warm head's known road leaves them:
                                        // the second's known road declines with nothing changed, or leaves what
                                        // the general form leaves.
                                        CPUState c = initial;
                                        uint64_t blocked_c = psx_cyc_batch_blocked();
                                        bool ran_c = false;
                                        const uint32_t got_first = first(c, blocked_c, ran_c);
                                        if (ran_c && blocked_c == 0 && delay == 1 && !exact) {
                                            const CPUState before = c;
                                            const Globals before_globals = save();
                                            uint32_t value = 0;
                                            bool known_ran = !ran_a;
                                            if (psx_compiled_load_ram_known<false, Second>(&c, address2, 3, 0x20u, value, known_ran)) {
                                                EXPECT_EQ(got_first + value, want) << what;
                                                EXPECT_EQ(known_ran, ran_a) << what;
                                                expect_same(want_globals, save(), a, c, what);
                                                EXPECT_EQ(psx_next_service_cycle, want_service) << what;
                                                ++known_cases;
                                            } else {
                                                expect_same(before_globals, save(), before, c, what);
                                                ++declined_cases;
                                            }
                                        }
                                        restore(start);
                                    }
    psx_load_delay_set(1);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 2 * 2 * 2 * 2 * 5 * 3 * 7 * 2 * 2);
    EXPECT_GT(ran_cases, 0);
    EXPECT_GT(known_cases, 0);
    EXPECT_GT(declined_cases, 0);
}

TEST_F(CompiledHelpers, LoadToldTheRunBeforeItMatchesTheLoadThatAsksTheState)
{
    // The first run frees its window (the loaded register named by its second step), or leaves it counting.
    check_load_after_run<3u, 0x1Cu, 2u, 1u>(ctx);
    check_load_after_run<7u, 0x18u, 0u, 0u>(ctx);
}

// Two byte loads in a row through the pair against the runtime byte load, the first's register write,
// the runtime byte load again and the run's condition (Then the run after the second, or none): the same
// values, clock, fields and answer for every load-delay shape, mode, service point and batch, with
// precision reports off, in line or out of line, the second's target the first's or another, and its
// address fixed in RAM, formed from the first's byte, or outside RAM.
template <typename Then, uint32_t T2>
void check_byte_pair(const CPUState &ctx, bool with_run)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1006] = 0x3C;
    g_psx_ram[0x10A5] = 0x5A;
    // The second's address: fixed (base register 5), the first's byte plus a RAM base (base register 2,
    // the first's target), or the scratchpad.
    enum class Second { fixed, from_first, outside };
    const int saved_plain = g_pgxp_plain;
    int cases = 0;
    for (const int32_t delay : {1, 0})
        for (const bool exact : {false, true})
            for (const int reports : {0, 1, 2})  // off, in line, out of line
                for (const uint32_t tag : {k_hit, 0u})
                    for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(7), uint64_t(8),
                                                   uint64_t(13), uint64_t(14), uint64_t(15)})
                        for (const uint32_t batch : {0u, 10u, 0xFFFFFFF8u})
                            for (const Stall &s : k_run_stalls)
                                for (const Second second : {Second::fixed, Second::from_first, Second::outside})
                                    for (const bool entry0_set : {false, true}) {
                                        psx_load_delay_set(delay);
                                        g_pgxp_plain = reports == 1;
                                        g_psx_cyc_bb_defer = 1;
                                        g_psx_icache_active = 1;
                                        g_psx_icache_tv[k_line] = tag;
                                        CPUState a = load_case_start(ctx, batch, service, s);
                                        // Entry 0 set apart from the window (it gates the second unless the first
                                        // clears it as the window), or as a window running on entry 0.
                                        if (entry0_set)
                                            a.load_stall[0] = s.reg == 0 ? uint8_t(s.counter + 2) : 1;
                                        a.gpr[5] = second == Second::outside ? 0x1F800010u : 0x80001006u;
                                        CPUState b = a;
                                        const Globals start = save();
                                        const uint32_t reads2 = second == Second::from_first ? 0x4u : 0x20u;
                                        const auto address2 = [&](const CPUState &c) {
                                            return second == Second::from_first ? c.gpr[2] + 0x80001000u : c.gpr[5];
                                        };

                                        a.gpr[2] = psx_cyc_load_byte(&a, 0x80001001u, 2, 0x10u) & 0xFFu;
                                        const uint32_t want_value = psx_cyc_load_byte(&a, address2(a), T2, reads2);
                                        const RunReference want = run_reference<3u, 0x1Cu, T2, 2u, 1u>(a, with_run, exact, k_hit, start);
                                        uint64_t blocked = psx_cyc_batch_blocked();
                                        bool ran = !want.ran;
                                        uint32_t got_address2 = 0;
                                        const uint32_t got_value = psx_compiled_load_byte_pair<Then>(
                                            &b, 0x80001001u, 2u, 0x10u, [&](uint32_t loaded) { b.gpr[2] = loaded & 0xFFu; },
                                            [&] { return got_address2 = address2(b); }, T2, reads2, blocked, exact, reports != 0,
                                            ran);
                                        const std::string what = "second " + std::to_string(int(second)) + " reports " +
                                                                 std::to_string(reports) + " batch " + std::to_string(batch) +
                                                                 " entry 0 set " + std::to_string(entry0_set);
                                        EXPECT_EQ(b.gpr[2], a.gpr[2]) << what;
                                        EXPECT_EQ(got_address2, address2(a)) << what;
                                        EXPECT_EQ(got_value & 0xFFu, want_value & 0xFFu) << what;
                                        EXPECT_EQ(ran, want.ran) << what;
                                        EXPECT_EQ(blocked, want.blocked) << what;
                                        EXPECT_EQ(psx_next_service_cycle, want.service) << what;
                                        expect_same(want.globals, save(), a, b, what.c_str());
                                        ++cases;
                                        restore(start);
                                    }
    g_pgxp_plain = saved_plain;
    psx_load_delay_set(1);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 2 * 2 * 3 * 2 * 6 * 3 * 7 * 3 * 2);
}

TEST_F(CompiledHelpers, BytePairMatchesTheTwoLoadsOneAfterTheOther)
{
    // The poll-proof setting settled as the first slow byte load settles it, so that the pair's own path
    // is open.
    CPUState scratch = ctx;
    const Globals start = save();
    psx_compiled_load_byte_slow(&scratch, 0x80001001u, 2, 0);
    restore(start);
    ASSERT_EQ(g_psx_cyc_mode & k_psx_mode_poll_proof, 0u);
    check_byte_pair<PsxCompiledRunAfter<3u, 0x1Cu, 3u, 2u, 1u, 0x80010040u>, 3u>(ctx, true);
    check_byte_pair<PsxCompiledRunAfter<3u, 0x1Cu, 2u, 2u, 1u, 0x80010040u>, 2u>(ctx, true);
    check_byte_pair<PsxCompiledNoRun, 3u>(ctx, false);
}

// The byte load's own paths with a DMA transfer running or the read watch on (neither changes a RAM byte
// with the shadows off, so the load does not ask) and with the batch at the edge of wrapping (the clock
// is worked out in 64 bits there): the same value, clock, fields and answer as the runtime byte load,
// alone, with the run after it, and as a pair (the runtime byte load twice).
TEST_F(CompiledHelpers, ByteLoadsMatchTheRuntimeInTheModesTheyLeaveOutAndAtTheBatchWrap)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1006] = 0x3C;
    CPUState scratch = ctx;
    const Globals settled = save();
    psx_compiled_load_byte_slow(&scratch, 0x80001001u, 2, 0);
    restore(settled);
    struct Mode {
        const char *what;
        int32_t *flag;
    };
    const Mode k_modes[] = {{"plain", nullptr}, {"DMA transfer", &g_dma_exec_depth}, {"read watch", &g_ram_read_watch_active}};
    enum class Form { alone, with_run, pair };
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 2u, 2u, 1u, k_hit>;
    using RunAfterSecond = PsxCompiledRunAfter<3u, 0x1Cu, 3u, 2u, 1u, k_hit>;
    int cases = 0, ran_cases = 0;
    for (const Mode &m : k_modes)
        for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(7), uint64_t(8), uint64_t(14)})
            for (const uint32_t batch : {0u, 0xFFFFFFF1u, 0xFFFFFFF9u, 0xFFFFFFFAu, 0xFFFFFFFFu})
                for (const Stall &s : k_run_stalls)
                    for (const Form form : {Form::alone, Form::with_run, Form::pair}) {
                        psx_load_delay_set(1);
                        g_psx_cyc_bb_defer = 1;
                        g_psx_icache_active = 1;
                        g_psx_icache_tv[k_line] = k_hit;
                        if (m.flag)
                            *m.flag = 1;
                        CPUState a = load_case_start(ctx, batch, service, s);
                        CPUState b = a;
                        const Globals start = save();

                        uint32_t want_value = psx_cyc_load_byte(&a, 0x80001001u, 2, 0x10u);
                        if (form == Form::pair)
                            want_value = psx_cyc_load_byte(&a, 0x80001006u, 3, 0x20u);
                        const RunReference want =
                            form == Form::pair ? run_reference<3u, 0x1Cu, 3u, 2u, 1u>(a, true, false, k_hit, start)
                                               : run_reference<3u, 0x1Cu, 2u, 2u, 1u>(a, form == Form::with_run, false, k_hit, start);
                        uint64_t blocked = psx_cyc_batch_blocked();
                        bool ran = !want.ran;
                        uint32_t got_value;
                        if (form == Form::alone) {
                            got_value = psx_compiled_load_byte(&b, 0x80001001u, 2, 0x10u, blocked);
                            ran = false;
                        } else if (form == Form::with_run) {
                            got_value = psx_compiled_load_byte_then<Run>(&b, 0x80001001u, 2, 0x10u, blocked, false, ran);
                        } else {
                            got_value = psx_compiled_load_byte_pair<RunAfterSecond>(
                                &b, 0x80001001u, 2u, 0x10u, [](uint32_t) {}, [] { return 0x80001006u; }, 3u, 0x20u, blocked,
                                false, false, ran);
                        }
                        const std::string what = std::string(m.what) + " form " + std::to_string(int(form)) + " batch " +
                                                 std::to_string(batch) + " service " + std::to_string(service);
                        EXPECT_EQ(got_value & 0xFFu, want_value & 0xFFu) << what;
                        EXPECT_EQ(ran, want.ran) << what;
                        EXPECT_EQ(blocked, want.blocked) << what;
                        EXPECT_EQ(psx_next_service_cycle, want.service) << what;
                        expect_same(want.globals, save(), a, b, what.c_str());
                        if (m.flag)
                            *m.flag = 0;
                        ++cases;
                        ran_cases += want.ran;
                        restore(start);
                    }
    psx_load_delay_set(1);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 3 * 4 * 5 * 7 * 3);
    EXPECT_GT(ran_cases, 0);
}

// The byte load and the byte pair at a warm loop's head against their general forms (which the tests above
// hold against the runtime): the same values, clock, fields and answer in the state the head asks for
// (stall_reg 3, no load pending, the latency 5, whatever entry 32 and the previous load hold) and in each
// state one field away from it, for every mode, service point (before either load, between the two, past
// both) and batch.
TEST_F(CompiledHelpers, WarmHeadByteLoadsMatchTheirGeneralForms)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1006] = 0x3C;
    CPUState scratch = ctx;
    const Globals settled = save();
    psx_compiled_load_byte_slow(&scratch, 0x80001001u, 2, 0);
    restore(settled);
    struct Shape {
        const char *what;
        Stall stall;
        int32_t latency;
        uint8_t entry0;
    };
    const Shape k_shapes[] = {
        {"the head's", {3, 0, 32}, 5, 0},          {"window counting", {3, 2, 32}, 5, 0},
        {"another window", {6, 0, 32}, 5, 0},      {"stall_reg 0", {0, 0, 32}, 5, 0},
        {"a load pending", {0, 0, 3}, 5, 0},       {"latency 4", {3, 0, 32}, 4, 0},
        {"latency past a byte", {3, 0, 32}, 0x105, 0}, {"entry 0 counting", {3, 0, 32}, 5, 2},
    };
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 2u, 2u, 1u, k_hit>;
    using RunAfterSecond = PsxCompiledRunAfter<3u, 0x1Cu, 4u, 2u, 1u, k_hit>;
    int cases = 0, head_cases = 0, known_cases[2] = {}, pass_cases = 0;
    for (const Shape &shape : k_shapes)
        for (const int32_t delay : {1, 0})
            for (const bool exact : {false, true})
                for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(8), uint64_t(9), uint64_t(14),
                                               uint64_t(15)})
                    for (const uint32_t batch : {0u, 10u, 0xFFFFFFF8u})
                        for (const uint32_t address : {0x80001001u, 0x1F800010u})
                            for (const bool pair : {false, true}) {
                                psx_load_delay_set(delay);
                                g_psx_cyc_bb_defer = 1;
                                g_psx_icache_active = 1;
                                g_psx_icache_tv[k_line] = k_hit;
                                CPUState a = load_case_start(ctx, batch, service, shape.stall);
                                a.pending_load_latency = shape.latency;
                                a.load_stall[0] = std::max(a.load_stall[0], shape.entry0);
                                a.load_stall[32] = 9;
                                a.prev_load_reg = 7;
                                CPUState b = a;
                                const CPUState initial = a;
                                const Globals start = save();

                                uint64_t blocked = psx_cyc_batch_blocked();
                                bool want_ran = false;
                                uint32_t want_first = 0, got_first = 0;
                                const uint32_t want_value =
                                    pair ? psx_compiled_load_byte_pair<RunAfterSecond>(
                                               &a, address, 2u, 0x10u, [&](uint32_t v) { want_first = v & 0xFFu; },
                                               [] { return 0x80001006u; }, 4u, 0x20u, blocked, exact, false, want_ran)
                                         : psx_compiled_load_byte_then<Run>(&a, address, 2u, 0x10u, blocked, exact, want_ran);
                                const uint64_t want_blocked = blocked;
                                const uint64_t want_service = psx_next_service_cycle;
                                const Globals want = save();
                                restore(start);

                                blocked = psx_cyc_batch_blocked();
                                bool ran = !want_ran;
                                const uint32_t got_value =
                                    pair ? psx_compiled_load_byte_pair_warm<RunAfterSecond, 3u>(
                                               &b, address, 2u, 0x10u, [&](uint32_t v) { got_first = v & 0xFFu; },
                                               [] { return 0x80001006u; }, 4u, 0x20u, blocked, exact, false, ran)
                                         : psx_compiled_load_byte_warm<Run, 3u>(&b, address, 2u, 0x10u, blocked, exact, ran);
                                const std::string what = std::string(shape.what) + (pair ? " pair" : " single") + " delay " +
                                                         std::to_string(delay) + " exact " + std::to_string(exact) + " service " +
                                                         std::to_string(service) + " batch " + std::to_string(batch) + " address " +
                                                         std::to_string(address);
                                EXPECT_EQ(got_value & 0xFFu, want_value & 0xFFu) << what;
                                EXPECT_EQ(got_first, want_first) << what;
                                EXPECT_EQ(ran, want_ran) << what;
                                EXPECT_EQ(blocked, want_blocked) << what;
                                EXPECT_EQ(psx_next_service_cycle, want_service) << what;
                                expect_same(want, save(), a, b, what.c_str());
                                ++cases;
                                head_cases += shape.stall.reg == 3 && shape.stall.counter == 0 && shape.latency == 5 &&
                                              shape.entry0 == 0 && want_ran;
                                restore(start);

                                // The known road alone, with precision reports off and on: it declines with
                                // nothing changed, or leaves what the general form leaves.
                                for (const bool pgxp : {false, true}) {
                                    CPUState c = initial;
                                    uint32_t value = 0, first = 0;
                                    bool known_ran = !want_ran;
                                    const bool known =
                                        pair ? psx_compiled_load_byte_pair_warm_known<RunAfterSecond, 3u>(
                                                   &c, address, 2u, 0x10u, 0x80001006u, 4u, 0x20u, psx_cyc_batch_blocked(), exact, pgxp,
                                                   first, value, known_ran)
                                             : psx_compiled_load_byte_warm<Run, 3u>(&c, address, 2u, 0x10u, psx_cyc_batch_blocked(), exact,
                                                                                    pgxp, value, known_ran);
                                    if (known) {
                                        EXPECT_FALSE(pgxp) << what;
                                        EXPECT_EQ(value & 0xFFu, want_value & 0xFFu) << what;
                                        EXPECT_EQ(first & 0xFFu, want_first) << what;
                                        EXPECT_EQ(known_ran, want_ran) << what;
                                        EXPECT_EQ(psx_cyc_batch_blocked(), want_blocked) << what;
                                        expect_same(want, save(), a, c, what.c_str());
                                        EXPECT_EQ(psx_next_service_cycle, want_service) << what;
                                        ++known_cases[pair];
                                    } else {
                                        expect_same(start, save(), initial, c, what.c_str());
                                        EXPECT_EQ(psx_next_service_cycle, start.next_service) << what;
                                    }
                                    restore(start);
                                    if (!pair)
                                        continue;

                                    // The pair's test for a pass its head times whole, from the clock carried:
                                    // the known road where the pass's end (the run charged at most) is short
                                    // of the service too, then the same as the general form from the commit
                                    // taking that clock; else nothing changed.
                                    CPUState d = initial;
                                    const uint64_t clock = psx_compiled_warm_clock();
                                    value = first = 0;
                                    const bool pass = psx_compiled_warm_entry<3u>(&d, psx_cyc_batch_blocked(), exact, pgxp) &&
                                                      psx_compiled_load_byte_pair_warm_test<RunAfterSecond, 3u>(&d, clock, address,
                                                                                                                0x80001006u, first, value);
                                    EXPECT_EQ(clock, start.cycle_count + start.batch) << what;
                                    EXPECT_EQ(pass, known && clock + 14u + RunAfterSecond::k_charge < start.next_service) << what;
                                    if (pass) {
                                        psx_compiled_load_byte_pair_warm_commit<RunAfterSecond, 3u>(&d, clock, 2u, 0x10u, 4u, 0x20u);
                                        EXPECT_EQ(value & 0xFFu, want_value & 0xFFu) << what;
                                        EXPECT_EQ(first & 0xFFu, want_first) << what;
                                        expect_same(want, save(), a, d, what.c_str());
                                        ++pass_cases;
                                    } else {
                                        expect_same(start, save(), initial, d, what.c_str());
                                    }
                                    restore(start);
                                }
                            }
    psx_load_delay_set(1);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 8 * 2 * 2 * 5 * 3 * 2 * 2);
    EXPECT_GT(head_cases, 0);
    EXPECT_GT(known_cases[0], 0);
    EXPECT_GT(known_cases[1], 0);
    EXPECT_GT(pass_cases, 0);
    EXPECT_LT(pass_cases, known_cases[1]);
}

// Two passes of a warm loop whose head is a byte pair with its run taking the back edge, as the generator
// emits them (the first from the warm copy's entry, timed whole at its head; the second its steady copy,
// which stores nothing but the clock, once the first came again), against two passes of the general
// forms: the same clock, batch, fields and service point after them, for service points before, inside
// and past either pass and for a batch held at the start.
TEST_F(CompiledHelpers, SteadyWarmPassesMatchTheGeneralForms)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1006] = 0x3C;
    CPUState scratch = ctx;
    const Globals settled = save();
    psx_compiled_load_byte_slow(&scratch, 0x80001001u, 2, 0);
    restore(settled);
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 4u, 2u, 1u, k_hit>;
    constexpr uint32_t k_resume = 0x80001000u;
    const auto general = [](CPUState *c) {
        uint64_t blocked = psx_cyc_batch_blocked();
        bool ran = false;
        psx_compiled_load_byte_pair<Run>(c, 0x80001001u, 2u, 0x10u, [](uint32_t) {}, [] { return 0x80001006u; }, 4u, 0x20u, blocked,
                                         false, false, ran);
        EXPECT_TRUE(ran);
        if (const uint32_t left = psx_compiled_branch_quiet(c, blocked))
            psx_compiled_branch_rest(c, left, k_resume);
    };
    int cases = 0, steady_cases = 0;
    for (const uint32_t batch : {0u, 10u})
        for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(14), uint64_t(18), uint64_t(27), uint64_t(31),
                                       uint64_t(34), uint64_t(35), uint64_t(50)}) {
            psx_load_delay_set(1);
            g_psx_cyc_bb_defer = 1;
            g_psx_icache_active = 1;
            g_psx_icache_tv[k_line] = k_hit;
            psx_irq_maintenance_set(100);
            CPUState a = load_case_start(ctx, batch, service, {4, 0, 32});
            a.pending_load_latency = 5;
            CPUState b = a;
            const Globals start = save();
            general(&a);
            general(&a);
            const Globals want = save();
            restore(start);

            uint32_t value = 0, value2 = 0;
            uint64_t clock = psx_compiled_warm_clock(), step = 0;
            bool again = false;
            if (psx_compiled_warm_entry<4u>(&b, psx_cyc_batch_blocked(), 0, false) &&
                psx_compiled_load_byte_pair_warm_test<Run, 4u>(&b, clock, 0x80001001u, 0x80001006u, value, value2)) {
                psx_compiled_load_byte_pair_warm_commit<Run, 4u>(&b, clock, 2u, 0x10u, 4u, 0x20u);
                const bool kept = psx_compiled_warm_kept<4u>(&b);
                const uint32_t left = psx_compiled_branch_quiet_pass(&b, clock, step);
                if (left != 0)
                    psx_compiled_branch_rest(&b, left, k_resume);
                again = kept && left == 0;
                EXPECT_TRUE(kept);
            } else {
                general(&b);
            }
            if (again && psx_compiled_load_byte_pair_steady<Run, 4u>(&b, clock, 0x80001001u, 0x80001006u, value, value2)) {
                EXPECT_EQ(value, 0xA5u);
                EXPECT_EQ(value2, 0x3Cu);
                if (const uint32_t left = psx_compiled_branch_quiet_steady(&b, clock, step))
                    psx_compiled_branch_rest(&b, left, k_resume);
                ++steady_cases;
            } else {
                general(&b);
            }
            const std::string what = "batch " + std::to_string(batch) + " service " + std::to_string(service);
            expect_same(want, save(), a, b, what.c_str());
            EXPECT_EQ(psx_next_service_cycle, want.next_service) << what;
            ++cases;
            restore(start);
        }
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 2 * 8);
    EXPECT_GT(steady_cases, 0);
    EXPECT_LT(steady_cases, cases);
}

// A byte pair loop's passes taken whole on its first-pass road, after the charged run before it: where
// psx_compiled_pair_loop_ready holds for a count of passes, the commit of that many leaves what the passes
// leave one by one in their general form through their quiet back edges, gate included; where it declines
// (the service at or before their end, the gate too low or held, Then's fetch missing), nothing changed.
// For load-delay shapes the run before leaves, batches, counts of passes, service points and gates about
// the passes' end.
TEST_F(CompiledHelpers, PairLoopPassesTakenWholeMatchThePassesOneByOne)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1006] = 0x3C;
    CPUState scratch = ctx;
    const Globals settled = save();
    psx_compiled_load_byte_slow(&scratch, 0x80001001u, 2, 0);
    restore(settled);
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 4u, 2u, 1u, k_hit>;
    constexpr uint32_t k_resume = 0x80001000u;
    constexpr uint64_t k_pass = k_psx_compiled_pair_pass<Run>;
    const auto general = [](CPUState *c) {
        uint64_t blocked = psx_cyc_batch_blocked();
        bool ran = false;
        psx_compiled_load_byte_pair<Run>(c, 0x80001001u, 2u, 0x10u, [](uint32_t) {}, [] { return 0x80001006u; }, 4u, 0x20u, blocked,
                                         false, false, ran);
        EXPECT_TRUE(ran);
        const uint32_t left = psx_compiled_branch_quiet(c, blocked);
        EXPECT_EQ(left, 0u);
        psx_compiled_branch_rest(c, left, k_resume);
    };
    struct Shape {
        Stall stall;
        int32_t latency;
    };
    const Shape k_shapes[] = {{{3, 0, 32}, 5}, {{0, 0, 32}, 5}, {{6, 0, 32}, 0x105}};
    PsxIrqQuiet &q = g_psx_irq_quiet;
    int cases = 0, whole = 0;
    for (const Shape &shape : k_shapes)
        for (const uint32_t batch : {0u, 10u})
            for (const uint32_t passes : {1u, 2u, 4u})
                for (const uint64_t past : {std::numeric_limits<uint64_t>::max() / 2, uint64_t(0), uint64_t(1)})
                    for (const uint32_t gate : {passes, passes + 1, 100u, k_psx_irq_gate_held | 100u})
                        for (const uint32_t tag : {k_hit, 0u}) {
                            psx_load_delay_set(1);
                            g_psx_cyc_bb_defer = 1;
                            g_psx_icache_active = 1;
                            g_psx_icache_tv[k_line] = k_hit;
                            // The passes end `past` cycles before the service when it is 1 or more.
                            const uint64_t end = batch + 2 + passes * k_pass;
                            CPUState initial = load_case_start(ctx, batch, end + past, shape.stall);
                            initial.pending_load_latency = shape.latency;
                            initial.load_stall[32] = 9;
                            ASSERT_TRUE((psx_compiled_run<2u, 0x300u, 32u, 0u, 0u>(&initial, psx_cyc_batch_blocked())));
                            ASSERT_TRUE(psx_compiled_head_entry(&initial, psx_cyc_batch_blocked(), 0, false));
                            g_psx_icache_tv[k_line] = tag;
                            q.maintenance_gate = gate;
                            const Globals start = save();
                            const std::string what = "latency " + std::to_string(shape.latency) + " batch " + std::to_string(batch) +
                                                     " passes " + std::to_string(passes) + " past " + std::to_string(past) + " gate " +
                                                     std::to_string(gate) + " tag " + std::to_string(tag);
                            ++cases;
                            uint64_t clock = 0;
                            const bool ready = psx_compiled_pair_loop_ready<Run>(clock, passes);
                            EXPECT_EQ(ready, past > 0 && gate > passes && gate < k_psx_irq_gate_held && tag == k_hit) << what;
                            expect_same(start, save(), initial, initial, what.c_str());
                            EXPECT_EQ(q.maintenance_gate, gate) << what;
                            if (!ready)
                                continue;
                            ++whole;
                            CPUState a = initial, b = initial;
                            for (uint32_t i = 0; i < passes; ++i)
                                general(&a);
                            const Globals want = save();
                            const uint32_t want_gate = q.maintenance_gate;
                            restore(start);
                            q.maintenance_gate = gate;
                            psx_compiled_pair_loop_commit<Run>(&b, clock, passes, 2u, 0x10u, 4u, 0x20u);
                            expect_same(want, save(), a, b, what.c_str());
                            EXPECT_EQ(q.maintenance_gate, want_gate) << what;
                            EXPECT_EQ(psx_next_service_cycle, want.next_service) << what;
                        }
    psx_irq_maintenance_set(100);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 3 * 2 * 3 * 3 * 4 * 2);
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, cases);
}

// A warm loop's pass of one straight run with its branch's commit, taken whole: where
// psx_compiled_run_loop_ready holds for a count of passes, the commit of that many leaves what the run and
// its quiet back edge leave pass by pass; where it declines (a load pending, the window counting, the
// service at or before their end, the gate too low), nothing changed.
TEST_F(CompiledHelpers, RunLoopPassesTakenWholeMatchTheRunsOneByOne)
{
    constexpr uint32_t k_n = 9, k_u = 0x6Cu, k_resume = 0x80001000u;
    PsxIrqQuiet &q = g_psx_irq_quiet;
    const Stall k_shapes[] = {{0, 0, 32}, {3, 0, 32}, {3, 2, 32}, {0, 0, 3}};
    int cases = 0, whole = 0;
    for (const Stall &shape : k_shapes)
        for (const uint32_t batch : {0u, 10u})
            for (const uint32_t passes : {1u, 3u, 16u})
                for (const uint64_t past : {std::numeric_limits<uint64_t>::max() / 2, uint64_t(0), uint64_t(1)})
                    for (const uint32_t gate : {passes, passes + 1, k_psx_irq_gate_held | 100u}) {
                        psx_load_delay_set(1);
                        g_psx_cyc_bb_defer = 1;
                        const uint64_t end = batch + uint64_t(passes) * k_n;
                        const CPUState initial = load_case_start(ctx, batch, end + past, shape);
                        q.maintenance_gate = gate;
                        const Globals start = save();
                        const std::string what = "stall " + std::to_string(shape.reg) + "/" + std::to_string(shape.counter) + "/" +
                                                 std::to_string(shape.pending) + " batch " + std::to_string(batch) + " passes " +
                                                 std::to_string(passes) + " past " + std::to_string(past) + " gate " + std::to_string(gate);
                        ++cases;
                        const bool ready = psx_compiled_run_loop_ready<k_n>(&initial, psx_cyc_batch_blocked(), passes);
                        EXPECT_EQ(ready, shape.counter == 0 && shape.pending == 32 && past > 0 && gate > passes && gate < k_psx_irq_gate_held)
                            << what;
                        expect_same(start, save(), initial, initial, what.c_str());
                        if (!ready)
                            continue;
                        ++whole;
                        CPUState a = initial, b = initial;
                        for (uint32_t i = 0; i < passes; ++i) {
                            ASSERT_TRUE((psx_compiled_run<k_n, k_u, 32u, 0u, 0u, true>(&a, psx_cyc_batch_blocked()))) << what;
                            const uint32_t left = psx_compiled_branch_committed(&a);
                            EXPECT_EQ(left, 0u) << what;
                            psx_compiled_branch_rest(&a, left, k_resume);
                        }
                        const Globals want = save();
                        const uint32_t want_gate = q.maintenance_gate;
                        restore(start);
                        q.maintenance_gate = gate;
                        psx_compiled_run_loop_commit<k_n, k_u, 32u, 0u, 0u>(&b, passes);
                        expect_same(want, save(), a, b, what.c_str());
                        EXPECT_EQ(q.maintenance_gate, want_gate) << what;
                    }
    psx_irq_maintenance_set(100);
    EXPECT_EQ(cases, 4 * 2 * 3 * 3 * 3);
    EXPECT_GT(whole, 0);
    EXPECT_LT(whole, cases);
}

// The spans of a loop's accesses: both ends in the RAM window, and for stores both ends' pages plain
// (above the kernel's pages, which stores always note).
TEST_F(CompiledHelpers, LoopSpansAskBothEnds)
{
    struct Case {
        const char *what;
        uint32_t first, passes;
        bool want;
    };
    const Case k_up[] = {
        {"inside RAM", 0x80031000u, 16, true},
        {"at the 8 MiB window's end", 0x807FFFFFu, 1, true},
        {"up past it", 0x807FFFF8u, 16, false},
        {"uncached", 0xA0031000u, 4, true},
    };
    for (const Case &c : k_up) {
        EXPECT_EQ((psx_compiled_loop_span<1u, 1, false>(c.first, c.passes)), c.want) << c.what;
        EXPECT_EQ((psx_compiled_loop_span<1u, 1, true>(c.first, c.passes)), c.want) << c.what;
    }
    // Down across the window's start, a word a pass, and the last word's end.
    EXPECT_TRUE((psx_compiled_loop_span<4u, -4, true>(0x80031000u, 16)));
    EXPECT_FALSE((psx_compiled_loop_span<4u, -4, false>(0x00000008u, 4)));
    EXPECT_FALSE((psx_compiled_loop_span<4u, 4, false>(0x007FFFF0u, 5)));
    EXPECT_TRUE((psx_compiled_loop_span<4u, 4, false>(0x007FFFF0u, 4)));
    // A store's last page shut holds it back; a load's does not.
    ASSERT_EQ(g_psx_store_page_map, g_psx_store_pages);
    uint8_t &page = g_psx_store_pages[0x80032000u >> 12];
    const uint8_t saved = page;
    page = 1;
    EXPECT_FALSE((psx_compiled_loop_span<1u, 1, true>(0x80031FF8u, 9)));
    EXPECT_TRUE((psx_compiled_loop_span<1u, 1, true>(0x80031FF8u, 8)));
    EXPECT_TRUE((psx_compiled_loop_span<1u, 1, false>(0x80031FF8u, 9)));
    page = saved;
}

// Two spans traded whole leave the RAM and the last bytes loaded as the passes one by one leave them: apart,
// the same, through mirrors, up to RAM's last byte; where a pass would read a byte an earlier one wrote, a
// span runs past RAM's end or the count goes in no host access, they decline with nothing changed.
TEST_F(CompiledHelpers, SwapSpansMatchTheirPassesOneByOne)
{
    const uint32_t mask = g_psx_ram_mask;
    struct Case {
        const char *what;
        uint32_t a, b;
    };
    const uint32_t end = 0x80000000u + mask + 1u;
    const Case k_cases[] = {
        {"near", 0x80031000u, 0x80031010u},
        {"the other way", 0x80031010u, 0x80031000u},
        {"through a mirror", 0x00031003u, 0xA0031100u},
        {"at RAM's end", end - 8u, 0x80031000u},
        {"past it", end - 3u, 0x80031000u},
        {"past it, the other", 0x80031000u, end - 5u},
    };
    int taken = 0;
    for (const Case &c : k_cases)
        for (uint32_t passes = 1; passes <= 9; ++passes)
            for (int32_t apart = -10; apart <= 10; ++apart) {
                // The second span `apart` bytes from the first, or the case's own.
                const uint32_t a = c.a, b = apart == 10 ? c.b : c.a + uint32_t(apart);
                auto fill = [&] {
                    for (uint32_t i = 0; i < 32; ++i) {
                        g_psx_ram[(a - 12u + i) & mask] = uint8_t(0x11u * i + 3u);
                        g_psx_ram[(b - 12u + i) & mask] = uint8_t(0x2Du * i + 7u);
                    }
                };
                auto snap = [&] {
                    std::vector<uint8_t> s;
                    for (uint32_t i = 0; i < 32; ++i)
                        s.push_back(g_psx_ram[(a - 12u + i) & mask]), s.push_back(g_psx_ram[(b - 12u + i) & mask]);
                    return s;
                };
                fill();
                uint32_t want_a = 0, want_b = 0;
                for (uint32_t i = 0; i < passes; ++i) {
                    want_a = g_psx_ram[(a + i) & mask];
                    want_b = g_psx_ram[(b + i) & mask];
                    g_psx_ram[(a + i) & mask] = uint8_t(want_b);
                    g_psx_ram[(b + i) & mask] = uint8_t(want_a);
                }
                const std::vector<uint8_t> want = snap();
                fill();
                const std::vector<uint8_t> before = snap();
                uint32_t last_a = 0xDEADu, last_b = 0xBEEFu;
                const bool whole = psx_compiled_swap_span(a, b, passes, last_a, last_b);
                const std::string what = std::string(c.what) + " passes " + std::to_string(passes) + " apart " + std::to_string(apart);
                // The words of a sort's swaps, apart or the same, go whole inside RAM.
                if ((passes == 2 || passes == 4 || passes == 8) && (apart == 10 || apart == 0) && c.what[0] != 'p') {
                    EXPECT_TRUE(whole) << what;
                }
                if (whole) {
                    ++taken;
                    EXPECT_EQ(snap(), want) << what;
                    EXPECT_EQ(last_a, want_a) << what;
                    EXPECT_EQ(last_b, want_b) << what;
                } else {
                    EXPECT_EQ(snap(), before) << what;
                    EXPECT_EQ(last_a, 0xDEADu) << what;
                    EXPECT_EQ(last_b, 0xBEEFu) << what;
                }
            }
    EXPECT_GT(taken, 0);
}

// The byte load and the byte pair at a warm loop's head on the first pass, entered from the charged copy of
// a run that knew no load target: after that run, their road declines with nothing changed or leaves what
// their general forms leave, for every load-delay shape the run takes (the window's register, the latency,
// entry 0 and entry 32 as they come), mode, precision switch, service point (before either load, between
// the two, past both), batch and address. Shapes the run declines have no such edge.
TEST_F(CompiledHelpers, FirstPassHeadByteLoadsMatchTheirGeneralForms)
{
    g_psx_ram[0x1001] = 0xA5;
    g_psx_ram[0x1006] = 0x3C;
    CPUState scratch = ctx;
    const Globals settled = save();
    psx_compiled_load_byte_slow(&scratch, 0x80001001u, 2, 0);
    restore(settled);
    struct Shape {
        const char *what;
        Stall stall;
        int32_t latency;
        uint8_t entry0;
    };
    const Shape k_shapes[] = {
        {"no window", {3, 0, 32}, 5, 0},          {"stall_reg 0", {0, 0, 32}, 5, 0},
        {"another window", {6, 0, 32}, 4, 0},     {"latency past a byte", {3, 0, 32}, 0x105, 0},
        {"entry 0 counting", {3, 0, 32}, 5, 2},   {"window counting", {3, 2, 32}, 5, 0},
        {"a load pending", {0, 0, 3}, 5, 0},
    };
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 2u, 2u, 1u, k_hit>;
    using RunAfterSecond = PsxCompiledRunAfter<3u, 0x1Cu, 4u, 2u, 1u, k_hit>;
    int cases = 0, no_edge = 0, known_cases[2] = {};
    for (const Shape &shape : k_shapes)
        for (const int32_t delay : {1, 0})
            for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(10), uint64_t(11), uint64_t(16), uint64_t(17)})
                for (const uint32_t batch : {0u, 10u, 0xFFFFFFF0u})
                    for (const uint32_t address : {0x80001001u, 0x1F800010u})
                        for (const bool pair : {false, true}) {
                            psx_load_delay_set(delay);
                            g_psx_cyc_bb_defer = 1;
                            g_psx_icache_active = 1;
                            g_psx_icache_tv[k_line] = k_hit;
                            CPUState a = load_case_start(ctx, batch, service, shape.stall);
                            a.pending_load_latency = shape.latency;
                            a.load_stall[0] = std::max(a.load_stall[0], shape.entry0);
                            a.load_stall[32] = 9;
                            a.prev_load_reg = 7;
                            const Globals before_run = save();
                            ++cases;
                            // The run before, of two steps on registers 8 and 9.
                            if (!psx_compiled_run<2u, 0x300u, 32u, 0u, 0u>(&a, psx_cyc_batch_blocked())) {
                                ++no_edge;
                                restore(before_run);
                                continue;
                            }
                            const CPUState initial = a;
                            const Globals start = save();
                            const std::string what = std::string(shape.what) + (pair ? " pair" : " single") + " delay " +
                                                     std::to_string(delay) + " service " + std::to_string(service) + " batch " +
                                                     std::to_string(batch) + " address " + std::to_string(address);

                            uint64_t blocked = psx_cyc_batch_blocked();
                            bool want_ran = false;
                            uint32_t want_first = 0;
                            const uint32_t want_value =
                                pair ? psx_compiled_load_byte_pair<RunAfterSecond>(
                                           &a, address, 2u, 0x10u, [&](uint32_t v) { want_first = v & 0xFFu; }, [] { return 0x80001006u; },
                                           4u, 0x20u, blocked, false, false, want_ran)
                                     : psx_compiled_load_byte_then<Run>(&a, address, 2u, 0x10u, blocked, false, want_ran);
                            const uint64_t want_service = psx_next_service_cycle;
                            const Globals want = save();
                            restore(start);

                            for (const bool pgxp : {false, true}) {
                                CPUState c = initial;
                                uint32_t value = 0, first = 0;
                                bool ran = false;
                                const bool known =
                                    pair ? psx_compiled_load_byte_pair_head_known<RunAfterSecond>(&c, address, 2u, 0x10u, 0x80001006u, 4u,
                                                                                                  0x20u, pgxp, first, value, ran)
                                         : psx_compiled_load_byte_head_known<Run>(&c, address, 2u, 0x10u, pgxp, value, ran);
                                if (known) {
                                    EXPECT_FALSE(pgxp) << what;
                                    EXPECT_TRUE(want_ran) << what;
                                    EXPECT_TRUE(ran) << what;
                                    EXPECT_EQ(value & 0xFFu, want_value & 0xFFu) << what;
                                    EXPECT_EQ(first & 0xFFu, want_first) << what;
                                    EXPECT_EQ(blocked, 0u) << what;
                                    EXPECT_EQ(psx_cyc_batch_blocked(), 0u) << what;
                                    expect_same(want, save(), a, c, what.c_str());
                                    EXPECT_EQ(psx_next_service_cycle, want_service) << what;
                                    ++known_cases[pair];
                                } else {
                                    expect_same(start, save(), initial, c, what.c_str());
                                    EXPECT_EQ(psx_next_service_cycle, start.next_service) << what;
                                }
                                restore(start);
                            }
                        }
    psx_load_delay_set(1);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 7 * 2 * 5 * 3 * 2 * 2);
    EXPECT_GT(no_edge, 0);
    EXPECT_GT(known_cases[0], 0);
    EXPECT_GT(known_cases[1], 0);
}

// With poll proof on, every compiled byte load takes the runtime load, which adds its cycles.
TEST_F(CompiledHelpers, ByteLoadsWithPollProofOnTakeTheRuntimeLoad)
{
    EXPECT_IN_CHILD(([this] {
        setenv("PSX_POLL_PROOF", "12", 1);
        g_psx_ram[0x1001] = 0xA5;
        bool ok = (g_psx_cyc_mode & k_psx_mode_poll_proof) != 0;
        for (const Stall &s : k_run_stalls) {
            psx_load_delay_set(1);
            g_psx_cyc_bb_defer = 1;
            CPUState a = load_case_start(ctx, 10, std::numeric_limits<uint64_t>::max(), s);
            CPUState b = a;
            const Globals start = save();
            const uint32_t want_value = psx_cyc_load_byte(&a, 0x80001001u, 2, 0x10u);
            const Globals want = save();
            restore(start);
            uint64_t blocked = psx_cyc_batch_blocked();
            const uint32_t got_value = psx_compiled_load_byte(&b, 0x80001001u, 2, 0x10u, blocked);
            const Globals got = save();
            ok = ok && want.cycle_count + want.batch >= start.cycle_count + start.batch + 5 + 12;
            ok = ok && got_value == want_value && got.cycle_count == want.cycle_count && got.batch == want.batch &&
                 std::memcmp(a.load_stall, b.load_stall, sizeof a.load_stall) == 0 && a.load_marks == b.load_marks &&
                 a.stall_reg == b.stall_reg && a.pending_load_latency == b.pending_load_latency;
            restore(start);
        }
        // The runtime load added the poll-proof cycles; the setting stays on in the mode word.
        return ok && psx_poll_proof_cycles() == 12 && (g_psx_cyc_mode & k_psx_mode_poll_proof) != 0;
    }()));
}

namespace {

// A chain's load as the generated code writes it: its width and sign, base register and offset.
struct ChainLoad {
    bool half, sign;
    uint32_t base, offset;
};

// Word and halfword loads in a row as the generated code writes them, against the runtime loads one after
// the other, each value written to its register, then Then's condition: through psx_compiled_load_chain,
// then the values read from RAM and written in order, or, when it declines, the compiled loads one by one,
// the last with Then. The same registers, clock, fields, answer and carried mode for every load-delay
// shape (stale counters around it), mode, service point and batch, with register 4 a RAM or a
// scratchpad address (a chain's base, or the base of a store Then tells plain ahead), and the state
// untouched whenever the chain declines. Returns how many cases the chain took.
template <typename Then, typename... Loads>
int check_chain(const CPUState &ctx, const ChainLoad (&loads)[sizeof...(Loads)], const char *name)
{
    constexpr size_t n = sizeof...(Loads);
    constexpr uint32_t k_target[n] = {Loads::target...};
    constexpr uint32_t k_reads[n] = {Loads::reads...};
    const auto value_of = [&](size_t i, uint32_t loaded) {
        return !loads[i].half ? loaded : loads[i].sign ? uint32_t(int32_t(int16_t(loaded))) : uint32_t(uint16_t(loaded));
    };
    for (uint32_t i = 0; i < 0x200; ++i)
        g_psx_ram[0x1000 + i] = uint8_t(0x81 + 7 * i);
    for (uint32_t i = 0; i < 0x40; ++i)
        g_psx_ram[0x1FFF00 + i] = uint8_t(0xF3 - 5 * i);
    int cases = 0, taken = 0;
    // Bits of `mode`: the load-delay switch, the deferral, the exact mode, the fetch's tag, the service
    // point; then precision reports off, made in line or out of line.
    const int saved_plain = g_pgxp_plain;
    for (uint32_t mode = 0; mode < 96; ++mode) {
        const int32_t delay = mode & 1u, defer = (mode >> 1) & 1u;
        const bool exact = (mode >> 2) & 1u, pgxp = (mode >> 5) != 0;
        g_pgxp_plain = (mode >> 5) == 1;
        const uint32_t tag = (mode >> 3) & 1u ? 0u : k_hit;
        const uint64_t service = (mode >> 4) & 1u ? uint64_t(8) : std::numeric_limits<uint64_t>::max();
        for (const uint32_t batch : {0u, 10u, 0xFFFFFFF8u - 8u * uint32_t(n), 0xFFFFFFF0u})
            for (const Stall &s : k_run_stalls)
                for (const bool entry0_set : {false, true})
                    for (const bool in_ram : {true, false}) {
                        psx_load_delay_set(delay);
                        g_psx_cyc_bb_defer = defer;
                        g_psx_icache_active = 1;
                        g_psx_icache_tv[k_line] = tag;
                        CPUState a = load_case_start(ctx, batch, service, s);
                        for (uint32_t r = 1; r < 32; ++r)
                            if (r != s.reg)
                                a.load_stall[r] = uint8_t(r % 3);
                        a.load_stall[0] = entry0_set;
                        a.gpr[29] = 0x801FFF00u;
                        a.gpr[4] = in_ram ? 0x80001000u : 0x1F800000u;
                        a.gpr[5] = 0x80001100u;
                        CPUState b = a;
                        const Globals start = save();

                        uint32_t address[n];
                        for (size_t i = 0; i < n; ++i) {
                            address[i] = (loads[i].base ? a.gpr[loads[i].base] : 0u) + loads[i].offset;
                            const uint32_t loaded = loads[i].half ? psx_cyc_load_half(&a, address[i], k_target[i], k_reads[i])
                                                                  : psx_cyc_load_word(&a, address[i], k_target[i], k_reads[i]);
                            a.gpr[k_target[i]] = value_of(i, loaded);
                        }
                        uint64_t blocked = psx_cyc_batch_blocked();
                        const bool want_ran = Then::go(&a, blocked, exact);
                        const uint64_t want_blocked = blocked;
                        const Globals want = save();
                        const uint64_t want_service = psx_next_service_cycle;
                        restore(start);

                        blocked = psx_cyc_batch_blocked();
                        bool ran = !want_ran;
                        const CPUState initial = b;
                        const std::string what = std::string(name) + " stall " + std::to_string(s.reg) + "/" +
                                                 std::to_string(s.counter) + "/" + std::to_string(s.pending) + " mode " +
                                                 std::to_string(mode) + " batch " + std::to_string(batch) + " ram " +
                                                 std::to_string(in_ram) + " entry0 " + std::to_string(entry0_set);
                        // The addresses the chain's RAM test is given as the generator gives them: for three or
                        // more loads from one base the lowest and the highest, else every one.
                        bool one_base = n > 2;
                        uint32_t low = address[0], high = address[0];
                        for (size_t i = 0; i < n; ++i) {
                            one_base = one_base && loads[i].base == loads[0].base;
                            low = int32_t(address[i] - address[0]) < int32_t(low - address[0]) ? address[i] : low;
                            high = int32_t(address[i] - address[0]) > int32_t(high - address[0]) ? address[i] : high;
                        }
                        const uint32_t span[2] = {low, high};
                        const bool took = one_base ? psx_compiled_load_chain<Then, Loads...>(&b, span, blocked, exact, pgxp, ran)
                                                   : psx_compiled_load_chain<Then, Loads...>(&b, address, blocked, exact, pgxp, ran);
                        if (took) {
                            ++taken;
                            for (size_t i = 0; i < n; ++i)
                                b.gpr[k_target[i]] =
                                    value_of(i, loads[i].half ? psx_cyc_ram_half(address[i]) : psx_cyc_ram_word(address[i]));
                        } else {
                            expect_same(start, save(), initial, b, ("declined " + what).c_str());
                            EXPECT_EQ(ran, !want_ran) << what;
                            size_t i = 0;
                            (
                                [&] {
                                    const size_t at = i++;
                                    uint32_t v;
                                    if (at + 1 < n)
                                        v = Loads::half ? psx_compiled_load_half(&b, address[at], Loads::target, Loads::reads, blocked)
                                                        : psx_compiled_load_word(&b, address[at], Loads::target, Loads::reads, blocked);
                                    else
                                        v = psx_compiled_load_ram_then<Loads::half, Then>(&b, address[at], Loads::target,
                                                                                          Loads::reads, blocked, exact, ran);
                                    b.gpr[Loads::target] = value_of(at, v);
                                }(),
                                ...);
                        }
                        EXPECT_EQ(std::memcmp(a.gpr, b.gpr, sizeof a.gpr), 0) << what;
                        EXPECT_EQ(ran, want_ran) << what;
                        EXPECT_EQ(blocked, want_blocked) << what;
                        EXPECT_EQ(psx_next_service_cycle, want_service) << what;
                        expect_same(want, save(), a, b, what.c_str());
                        ++cases;
                        restore(start);
                    }
    }
    g_pgxp_plain = saved_plain;
    psx_load_delay_set(1);
    g_psx_icache_active = 0;
    EXPECT_EQ(cases, 96 * 4 * 7 * 2 * 2) << name;
    return taken;
}

} // namespace

TEST_F(CompiledHelpers, LoadChainMatchesItsLoadsOneByOne)
{
    // An epilogue's words off the stack, the run after the last telling plain ahead a store based on
    // register 4 (in RAM or not).
    using Epilogue = PsxCompiledRunAhead<PsxCompiledAhead<PsxCompiledStoreAhead<4u, 4u, 0x4u, 0x80012340u>>, 3u, 0x1Cu, 31u, 0u,
                                         0u, k_hit>;
    const ChainLoad k_epilogue[] = {
        {false, false, 29, 0x10}, {false, false, 29, 0x14}, {false, false, 29, 0x18}, {false, false, 29, 0x1C}, {false, false, 29, 0x20}};
    EXPECT_GT((check_chain<Epilogue, PsxCompiledChainLoad<false, 16u, 1u << 29>, PsxCompiledChainLoad<false, 17u, 1u << 29>,
                           PsxCompiledChainLoad<false, 18u, 1u << 29>, PsxCompiledChainLoad<false, 19u, 1u << 29>,
                           PsxCompiledChainLoad<false, 31u, 1u << 29>>(ctx, k_epilogue, "epilogue")),
              0);
    // A signed halfword then a word into the same register (the second keeps the first's counter), then
    // an unsigned halfword into another, in RAM or the scratchpad by base register 4.
    const ChainLoad k_same[] = {{true, true, 4, 0x2}, {false, false, 5, 0x8}, {true, false, 4, 0x1E}};
    EXPECT_GT((check_chain<PsxCompiledNoRun, PsxCompiledChainLoad<true, 2u, 0x10u>, PsxCompiledChainLoad<false, 2u, 0x20u>,
                           PsxCompiledChainLoad<true, 3u, 0x10u>>(ctx, k_same, "same target")),
              0);
    // A halfword at a constant address (base register 0), a word into its own base, then a word into
    // the register the run after it names first.
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 2u, 2u, 1u, k_hit>;
    const ChainLoad k_own_base[] = {{true, false, 0, 0x80001006u}, {false, false, 4, 0xC}, {false, false, 5, 0x40}};
    EXPECT_GT((check_chain<Run, PsxCompiledChainLoad<true, 3u, 0x1u>, PsxCompiledChainLoad<false, 4u, 0x10u>,
                           PsxCompiledChainLoad<false, 2u, 0x20u>>(ctx, k_own_base, "own base")),
              0);
    // Three words by register 4 (in RAM or the scratchpad), the lowest in the middle, the highest first.
    const ChainLoad k_one_base[] = {{false, false, 4, 0x10}, {false, false, 4, 0xFFFFFFFCu}, {false, false, 4, 0x8}};
    EXPECT_GT((check_chain<Run, PsxCompiledChainLoad<false, 5u, 0x10u>, PsxCompiledChainLoad<false, 6u, 0x10u>,
                           PsxCompiledChainLoad<false, 2u, 0x10u>>(ctx, k_one_base, "one base")),
              0);
}

TEST_F(CompiledHelpers, LoadPairWithItsRunMatchesItsLoadsOneByOne)
{
    // A compare function's two words through its arguments, then the run comparing them (the second's
    // target named by the run's first step).
    using Compare = PsxCompiledRunAfter<4u, 0x1Cu, 3u, 2u, 1u, k_hit>;
    const ChainLoad k_compare[] = {{false, false, 4, 0x0}, {false, false, 5, 0x0}};
    EXPECT_GT((check_chain<Compare, PsxCompiledChainLoad<false, 2u, 0x10u>, PsxCompiledChainLoad<false, 3u, 0x20u>>(ctx, k_compare,
                                                                                                                 "compare")),
              0);
    // A halfword and a word off the stack, the run telling plain ahead a store based on register 4.
    using Ahead = PsxCompiledRunAhead<PsxCompiledAhead<PsxCompiledStoreAhead<4u, 4u, 0x4u, 0x80012340u>>, 3u, 0x1Cu, 31u, 0u, 0u,
                                      k_hit>;
    const ChainLoad k_stack[] = {{true, false, 29, 0x10}, {false, false, 29, 0x14}};
    EXPECT_GT((check_chain<Ahead, PsxCompiledChainLoad<true, 16u, 1u << 29>, PsxCompiledChainLoad<false, 31u, 1u << 29>>(
                  ctx, k_stack, "stack")),
              0);
    // Both into the same register (the second keeps the first's counter), a signed halfword first.
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 2u, 2u, 1u, k_hit>;
    const ChainLoad k_same[] = {{true, true, 4, 0x2}, {false, false, 5, 0x8}};
    EXPECT_GT((check_chain<Run, PsxCompiledChainLoad<true, 2u, 0x10u>, PsxCompiledChainLoad<false, 2u, 0x20u>>(ctx, k_same,
                                                                                                          "same target")),
              0);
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
                    charge_state(defer, recip, batch);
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
                    // With the load unknown and its steps given, a window found running is taken too where
                    // the steps leave its counter 0; with the commit as the run without it makes it.
                    if constexpr (T >= 32) {
                        const bool fits = s.pending == 32 && (s.counter == 0 || s.counter <= n ||
                                                              first_naming(masks, s.stall_reg, 0) != 0);
                        for (const bool commit : {false, true}) {
                            restore(start);
                            if (commit)
                                psx_next_service_cycle = psx_cycle_count + batch + n + 1;
                            const Globals from = save();
                            CPUState e = initial;
                            blocked = psx_cyc_batch_blocked();
                            const bool went =
                                commit ? psx_compiled_run<n, all, T, 0u, 0u, PsxCompiledSteps<(Masks & ~1u)...>, true>(&e, blocked)
                                       : psx_compiled_run<n, all, T, 0u, 0u, PsxCompiledSteps<(Masks & ~1u)...>, false>(&e, blocked);
                            EXPECT_EQ(went, open && fits) << "window " << int(s.stall_reg) << "/" << int(s.counter) << "/"
                                                          << int(s.pending) << " batch " << batch << " commit " << commit;
                            if (!went) {
                                expect_same(from, save(), initial, e, "declined run with its steps");
                                continue;
                            }
                            Globals got = save();
                            if (commit) {
                                // The commit adds what the steps charged to the clock.
                                EXPECT_EQ(got.cycle_count, want.cycle_count + want.batch) << "committed run with its steps";
                                EXPECT_EQ(got.batch, 0u);
                                got.cycle_count = want.cycle_count;
                                got.batch = want.batch;
                                got.batch_limit = want.batch_limit;
                            }
                            expect_same(want, got, a, e, "run with its steps");
                        }
                    }
                    // With its commit, for a run whose branch stays in its function: taken where the run is
                    // and the commit stays short of the next service (at it, past it or far), then with the
                    // branch's quiet rule leaving what the run and the quiet branch leave; else nothing
                    // changed.
                    constexpr uint64_t k_far = uint64_t(1) << 40;
                    for (const uint64_t ahead : {uint64_t(batch) + n, uint64_t(batch) + n + 1, k_far}) {
                        restore(start);
                        psx_next_service_cycle = psx_cycle_count + ahead;
                        const Globals from = save();
                        const PsxIrqQuiet quiet = g_psx_irq_quiet;
                        CPUState c = initial;
                        blocked = psx_cyc_batch_blocked();
                        const bool committed =
                            psx_compiled_run<n, all, T, first_naming(masks, T, 0), first_naming(masks, T, 1), true>(&c, blocked);
                        EXPECT_EQ(committed, took && ahead > batch + n) << "ahead " << ahead << " batch " << batch;
                        if (!committed) {
                            expect_same(from, save(), initial, c, "declined committed run");
                            continue;
                        }
                        const uint32_t left = psx_compiled_branch_committed(&c);
                        const Globals got = save();
                        restore(from);
                        g_psx_irq_quiet = quiet;
                        CPUState d = initial;
                        blocked = psx_cyc_batch_blocked();
                        EXPECT_TRUE((psx_compiled_run<n, all, T, first_naming(masks, T, 0), first_naming(masks, T, 1)>(&d, blocked)));
                        EXPECT_EQ(left, psx_compiled_branch_quiet(&d, blocked));
                        expect_same(save(), got, d, c, "committed run");
                        g_psx_irq_quiet = quiet;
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
    EXPECT_EQ((check_run<32, 0x20u, 0x40u, 0x80u, 0x100u>(ctx, k_unknown)), 2 * 2);
}

// The checks the shapes make against the load-delay rule (this test is built with them on, so
// every shape the other tests take asserts them too): each agrees with what its shape did and tells a
// charge one off or a field the rule leaves otherwise.
TEST_F(CompiledHelpers, DebugChecksOfRunsAndChainsTellAWrongChargeOrField)
{
#ifndef KORVALITH_SHAPE_CHECKS
    GTEST_SKIP() << "built without shape checks";
#else
    // A run of four steps whose second names T = 9, from no window, windows on T and T pending.
    constexpr uint32_t k_u = 0x600u, k_t = 9u;
    const Stall k_starts[] = {{0, 0, 32}, {9, 1, 32}, {9, 6, 32}, {0, 0, 9}, {9, 2, 9}, {0, 2, 9}};
    for (const Stall &s : k_starts) {
        charge_state(1, 0x10000u, 0);
        const CPUState before = with_stall(ctx, s, 5);
        CPUState after = before;
        ASSERT_TRUE((psx_compiled_run<4u, k_u, k_t, 2u, 1u>(&after, 0))) << int(s.reg) << " " << int(s.pending);
        const uint64_t charged = g_psx_cyc_batch;
        EXPECT_TRUE(psx_compiled_run_agrees<4u>(before, after, k_u, k_t, 2, charged));
        EXPECT_FALSE(psx_compiled_run_agrees<4u>(before, after, k_u, k_t, 2, charged + 1));
        // The step naming T one later: a window on T runs a step longer.
        if (s.counter > 1 || s.pending == k_t) {
            EXPECT_FALSE(psx_compiled_run_agrees<4u>(before, after, k_u, k_t, 3, charged));
        }
        CPUState off = after;
        off.stall_reg = uint8_t(off.stall_reg ^ 1u);
        EXPECT_FALSE(psx_compiled_run_agrees<4u>(before, off, k_u, k_t, 2, charged));
    }
    // Two words off the stack after a non-load (a window on entry 0 still running) and directly after a load.
    const uint32_t k_target[] = {16u, 31u}, k_reads[] = {1u << 29, 1u << 29};
    const Stall k_chain_starts[] = {{0, 0, 32}, {0, 3, 32}, {0, 0, 5}, {0, 0, 16}};
    for (const Stall &s : k_chain_starts) {
        CPUState before = with_stall(ctx, s, 5);
        CPUState after = before;
        uint32_t charged = 0;
        for (size_t i = 0; i < 2; ++i)
            charged += psx_load_delay_ram_load(&after, k_target[i], k_reads[i]);
        const uint32_t prev = after.prev_load_reg;
        EXPECT_TRUE(psx_compiled_chain_agrees(before, after, prev, k_target, k_reads, charged));
        EXPECT_FALSE(psx_compiled_chain_agrees(before, after, prev, k_target, k_reads, charged - 1));
        EXPECT_FALSE(psx_compiled_chain_agrees(before, after, prev ^ 1u, k_target, k_reads, charged));
        CPUState off = after;
        off.load_stall[29] = 1;
        EXPECT_FALSE(psx_compiled_chain_agrees(before, off, prev, k_target, k_reads, charged));
    }
    // A byte pair loop's passes taken whole from its head's state (the window run out on r3 or on entry 0):
    // one pass and two (the second load writes the run's T and reads r5), told from a charge one off, a pass more,
    // the second load's read left out (r5's counter left set) and a previous-load mark left set.
    using Run = PsxCompiledRunAfter<3u, 0x1Cu, 4u, 2u, 1u, k_hit>;
    PsxIrqQuiet &q = g_psx_irq_quiet;
    const uint32_t gate = q.maintenance_gate;
    for (const Stall &s : {Stall{3, 0, 32}, Stall{0, 0, 32}})
        for (const uint32_t done : {1u, 2u}) {
            charge_state(1, 0x10000u, 7);
            CPUState before = with_stall(ctx, s, 5);
            before.load_stall[5] = 2;
            CPUState after = before;
            const uint64_t clock = psx_compiled_warm_clock();
            psx_compiled_pair_loop_commit<Run>(&after, clock, done, 2u, 0x10u, 4u, 0x20u);
            const uint64_t charged = psx_compiled_run_clock() - clock;
            const std::string what = "window " + std::to_string(s.reg) + " passes " + std::to_string(done);
            EXPECT_TRUE(psx_compiled_pair_loop_agrees<Run>(before, after, charged, done, 2u, 0x10u, 4u, 0x20u)) << what;
            EXPECT_FALSE(psx_compiled_pair_loop_agrees<Run>(before, after, charged + 1, done, 2u, 0x10u, 4u, 0x20u)) << what;
            EXPECT_FALSE(psx_compiled_pair_loop_agrees<Run>(before, after, charged, done + 1, 2u, 0x10u, 4u, 0x20u)) << what;
            EXPECT_FALSE(psx_compiled_pair_loop_agrees<Run>(before, after, charged, done, 2u, 0x10u, 4u, 0x0u)) << what;
            CPUState off = after;
            off.prev_load_reg = 2;
            EXPECT_FALSE(psx_compiled_pair_loop_agrees<Run>(before, off, charged, done, 2u, 0x10u, 4u, 0x20u)) << what;
        }
    q.maintenance_gate = gate;
#endif
}

namespace {

// psx_cyc_clear_stalls_set against psx_cyc_clear_stalls from every counter clear, from each single counter
// set (entry 32 too) and from every counter set: the same counters and fields left.
template <uint32_t Mask> void check_clear_set(const CPUState &ctx)
{
    for (int set = -2; set <= 32; ++set) {
        CPUState a = ctx;
        std::memset(a.load_stall, 0, sizeof a.load_stall);
        if (set == -1)
            for (uint32_t r = 0; r <= 32; ++r)
                a.load_stall[r] = uint8_t(r % 3 + 1);
        else if (set >= 0)
            a.load_stall[set] = 4;
        a.stall_reg = 5;
        CPUState b = a;
        psx_cyc_clear_stalls(&a, Mask);
        psx_cyc_clear_stalls_set<Mask>(&b);
        EXPECT_EQ(std::memcmp(a.load_stall, b.load_stall, sizeof a.load_stall), 0) << "mask " << Mask << " set " << set;
        EXPECT_EQ(a.load_tail, b.load_tail) << "mask " << Mask << " set " << set;
    }
}

}  // namespace

TEST_F(CompiledHelpers, ClearOfSetStallsLeavesWhatThePlainClearLeaves)
{
    check_clear_set<0x700u>(ctx);       // one run, stored at once
    check_clear_set<0x2000Cu>(ctx);     // two runs, stored at once
    check_clear_set<0x2000Du>(ctx);     // three runs (entry 0 among them), read first
    check_clear_set<0x80530030u>(ctx);  // five runs, in three of the counters' words
    check_clear_set<0x80000003u>(ctx);  // entry 0 and r31
    check_clear_set<0xFFFFFFFEu>(ctx);  // every register
}

// A run on no known load target, at a block's entry (psx_compiled_run, with and without its commit) and at
// a call's return point (psx_compiled_run_back, which starts from an empty batch), against its steps one by
// one and their commit: with the previous load mark naming no register or naming one (a step that has just
// committed a load with no latency leaves it so, the window's counter 0), or declined with nothing changed.
TEST_F(CompiledHelpers, RunsOnNoLoadTargetMatchTheirStepsWithEitherPreviousMark)
{
    struct Shape {
        uint8_t stall_reg, counter, prev, pending;
        bool taken;
    };
    const Shape k_shapes[] = {
        {0, 0, 32, 32, true},   // nothing pending, no window
        {7, 0, 32, 32, true},   // a finished window
        {7, 0, 7, 32, true},    // a load of r7 with no latency committed by the step before
        {6, 0, 2, 32, true},    // a move into r2 committed beside a window on r4 (6 = 4 | 2)
        {7, 2, 7, 32, false},   // the committed load's window running
        {9, 1, 32, 32, false},  // another window running
        {0, 0, 32, 3, false},   // a load pending
        {0, 0, 5, 3, false},    // a load pending directly after another
    };
    constexpr uint32_t k_masks[] = {0x10u, 0x8000000Cu, 0x84u};
    constexpr uint32_t k_n = 3, k_u = 0x8000009Cu;
    int taken = 0;
    for (const int32_t defer : {1, 0})
        for (const uint32_t recip : {0x10000u, 0x8000u})
            for (const uint32_t batch : {0u, 100u, 0xFFFFFFFEu})
                for (const Shape &s : k_shapes)
                    for (const bool commit : {false, true})
                        for (const bool back : {false, true})
                            for (const bool stale : {true, false}) {
                                // The return point starts from the empty batch inside a function.
                                if (back && (batch != 0 || defer != 1))
                                    continue;
                                charge_state(defer, recip, batch);
                                CPUState a = ctx;
                                // Stale counters the steps clear or leave, or every counter clear but the window's.
                                for (uint32_t r = 0; r < 32; ++r)
                                    a.load_stall[r] = stale ? uint8_t(r % 3) : 0;
                                a.stall_reg = s.stall_reg;
                                a.load_stall[s.stall_reg] = s.counter;
                                a.prev_load_reg = s.prev;
                                a.pending_load_reg = s.pending;
                                a.pending_load_latency = 5;
                                const CPUState initial = a;
                                const Globals start = save();

                                uint64_t blocked = psx_cyc_batch_blocked();
                                for (const uint32_t m : k_masks)
                                    psx_compiled_step(&a, m, blocked);
                                if (commit) {
                                    psx_cycle_count += g_psx_cyc_batch;
                                    g_psx_cyc_batch = 0;
                                    g_psx_cyc_batch_limit = 0;
                                }
                                const Globals want = save();

                                restore(start);
                                CPUState b = initial;
                                const bool took =
                                    back ? (commit ? psx_compiled_run_back<k_n, k_u, true>(&b) : psx_compiled_run_back<k_n, k_u>(&b))
                                         : (commit ? psx_compiled_run<k_n, k_u, 32u, 0u, 0u, true>(&b, psx_cyc_batch_blocked())
                                                   : psx_compiled_run<k_n, k_u, 32u, 0u, 0u>(&b, psx_cyc_batch_blocked()));
                                const std::string what = std::string(back ? "run back" : "run") + (commit ? " committed" : "") +
                                                         " shape " + std::to_string(s.stall_reg) + "/" + std::to_string(s.counter) +
                                                         "/" + std::to_string(s.prev) + "/" + std::to_string(s.pending) + " batch " +
                                                         std::to_string(batch) + " defer " + std::to_string(defer) + " recip " +
                                                         std::to_string(recip) + (stale ? " stale" : "");
                                const bool open = defer == 1 && recip == 0x10000u && batch != 0xFFFFFFFEu;
                                EXPECT_EQ(took, open && s.taken) << what;
                                if (took) {
                                    expect_same(want, save(), a, b, what.c_str());
                                    ++taken;
                                } else {
                                    expect_same(start, save(), initial, b, what.c_str());
                                }
                                restore(start);
                            }
    // Each taken shape at the open path: two batches at a block's entry, one at the return point, each
    // with and without the commit and the stale counters.
    EXPECT_EQ(taken, 4 * (2 + 1) * 2 * 2);
}

namespace {

int s_other_op_calls;
void other_write(uint32_t, uint32_t) { ++s_other_op_calls; }
int s_flush_calls;
void flush_pending(void) { ++s_flush_calls; }

// What a store can leave behind: the bytes around it, the counters and the code-tracking state.
struct StoreEffects {
    uint8_t ram[16];
    uint8_t scratch[k_psx_scratchpad_bytes];
    uint64_t stores, kseg2_writes, d44_seq, card_total;
    uint32_t code_gen, cache_ctrl, watch_gen;
    uint32_t dirty[k_psx_page_bitmap_words], text[k_psx_page_bitmap_words], exec[k_psx_page_bitmap_words];
    size_t ls_writes, ds_writes, rp_stores, pgxp_drops;
    int overlay_writes, other_calls, flushes;

    bool operator==(const StoreEffects &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }

    // The counters as what one store added to them.
    StoreEffects since(const StoreEffects &b) const
    {
        StoreEffects d = *this;
        d.stores -= b.stores;
        d.kseg2_writes -= b.kseg2_writes;
        d.d44_seq -= b.d44_seq;
        d.card_total -= b.card_total;
        d.code_gen -= b.code_gen;
        d.watch_gen -= b.watch_gen;
        d.ls_writes -= b.ls_writes;
        d.ds_writes -= b.ds_writes;
        d.rp_stores -= b.rp_stores;
        d.pgxp_drops -= b.pgxp_drops;
        d.overlay_writes -= b.overlay_writes;
        d.other_calls -= b.other_calls;
        d.flushes -= b.flushes;
        return d;
    }
};

StoreEffects store_effects(uint32_t address)
{
    StoreEffects e;
    std::memset(&e, 0, sizeof e);
    std::memcpy(e.ram, &g_psx_ram[(address & g_psx_ram_mask & ~7u) & 0x1FFFF8u], sizeof e.ram);
    std::memcpy(e.scratch, g_psx_scratchpad, sizeof e.scratch);
    e.stores = g_guest_store_count;
    e.kseg2_writes = g_kseg2_ignored_writes;
    e.d44_seq = g_d44_seq;
    card_data_writes_get(nullptr, &e.card_total, nullptr);
    e.code_gen = g_dirty_ram_code_gen;
    e.cache_ctrl = g_psx_cache_ctrl;
    e.watch_gen = overlay_watch_pagegen_sum(0, g_psx_ram_size);
    for (uint32_t i = 0; i < k_psx_page_bitmap_words; ++i) {
        e.dirty[i] = dirty_ram_get_bitmap_word(i);
        e.text[i] = dirty_ram_text_modified_bitmap_word(i);
        e.exec[i] = g_dirty_ram_exec_page_bitmap[i];
    }
    e.ls_writes = g_fake.ls_writes.size();
    e.ds_writes = g_fake.ds_writes.size();
    e.rp_stores = g_fake.render_pass_stores.size();
    e.pgxp_drops = g_fake.pgxp_invalidated.size();
    e.overlay_writes = g_fake.overlay_code_writes;
    e.other_calls = s_other_op_calls;
    e.flushes = s_flush_calls;
    return e;
}

} // namespace

namespace {

bool any_store_plain(CPUState *ctx, uint32_t address)
{
    return psx_compiled_store_plain<4>(ctx, address, 0x80012340u) || psx_compiled_store_plain<2>(ctx, address, 0x80012340u) ||
           psx_compiled_store_plain<1>(ctx, address, 0x80012340u);
}

uint32_t s_hooked_in_flush;
CPUState *s_flush_ctx;
bool s_plain_in_flush;
void note_hooked(void)
{
    s_hooked_in_flush = g_psx_store_hooked;
    s_plain_in_flush = any_store_plain(s_flush_ctx, 0x80031000u);
}

// A store told plain ahead of its run, its address register 9 plus 0x40 (the store's offset and what the
// run added before it).
template <uint32_t Width>
bool told_plain(const CPUState *ctx, uint32_t pc)
{
    return pc == 0x00001CE4u ? PsxCompiledAhead<PsxCompiledStoreAhead<Width, 9u, 0x40u, 0x00001CE4u>>::plain(ctx)
                             : PsxCompiledAhead<PsxCompiledStoreAhead<Width, 9u, 0x40u, 0x80012340u>>::plain(ctx);
}

} // namespace

// Each owner of a condition in the store summary keeps it exact through its own setter: on, every store
// width takes the full path; off again, the word is clear; and at every step it equals a recount.
TEST_F(CompiledHelpers, StoreSummaryFollowsEveryOwnersSetter)
{
    static PsxCycleFreezeState st;
    struct Owner {
        const char *what;
        void (*on)();
        void (*off)();
    };
    const Owner k_owners[] = {
        {"load/store shadow", [] { g_ls_mode = 1; psx_cyc_mode_update(); }, [] { g_ls_mode = 0; psx_cyc_mode_update(); }},
        {"data shards", [] { g_ds_recording = 1; psx_cyc_mode_update(); }, [] { g_ds_recording = 0; psx_cyc_mode_update(); }},
        {"render pass", [] { ASSERT_EQ(psx_cycle_freeze_begin(&st, 0, nullptr), 1); }, [] { psx_cycle_freeze_end(&st); }},
        {"parity trace", [] { parity_trace_arm(1); }, [] { parity_trace_arm(0); }},
        {"card byte watch", [] { card_data_writes_arm(0xD4u, 1, 2, 0); }, [] { card_data_writes_reset(); }},
        {"card byte watch, hit", [] { card_data_writes_arm(0xD4u, 1, 2, 0); },
         [] { EXPECT_EQ(card_data_writes_check(0x80031000u, 0xD4u, 1), 1); }},
    };
    const uint32_t k_address = 0x80031000u;
    const auto recounted = [] {
        const uint32_t kept = g_psx_store_hooked;
        psx_store_hooked_update();
        return kept == g_psx_store_hooked;
    };
    ASSERT_EQ(g_psx_store_hooked, 0u);
    ASSERT_TRUE(any_store_plain(&ctx, k_address));
    for (const Owner &o : k_owners) {
        SCOPED_TRACE(o.what);
        o.on();
        EXPECT_NE(g_psx_store_hooked, 0u);
        EXPECT_TRUE(recounted());
        EXPECT_FALSE(any_store_plain(&ctx, k_address));
        o.off();
        EXPECT_EQ(g_psx_store_hooked, 0u);
        EXPECT_TRUE(recounted());
        EXPECT_TRUE(any_store_plain(&ctx, k_address));
    }

    // A host store counts in the depth part while it runs (seen from the flush hook it calls), and
    // leaves the word as it found it.
    g_overlay_flush_pending_cycles = note_hooked;
    psx_store_hooked_update();
    const uint32_t flags = g_psx_store_hooked;
    EXPECT_EQ(flags, 1u);
    s_flush_ctx = &ctx;
    psx_host_write_byte(k_address, 0x5Au);
    EXPECT_EQ(s_hooked_in_flush, flags + k_psx_store_hooked_depth);
    EXPECT_FALSE(s_plain_in_flush);
    EXPECT_EQ(g_psx_store_hooked, flags);
    g_overlay_flush_pending_cycles = nullptr;
    psx_store_hooked_update();
    EXPECT_TRUE(any_store_plain(&ctx, k_address));

    // A context's store operation, taken in by psx_store_ops_attach: another one sends its own width
    // alone the full path and outlives a recount; the plain one back, the word is clear.
    using StoreOp = void (*)(uint32_t, uint32_t);
    struct Op {
        StoreOp CPUState::*field;
        StoreOp plain;
        uint32_t width;
    };
    const Op k_ops[] = {{&CPUState::write32, psx_write_word, 4}, {&CPUState::write16, psx_write_half, 2},
                        {&CPUState::write8, psx_write_byte, 1}};
    for (const Op &op : k_ops) {
        SCOPED_TRACE(op.width);
        ctx.*op.field = other_write;
        psx_store_ops_attach(&ctx);
        EXPECT_TRUE(recounted());
        EXPECT_EQ(psx_compiled_store_plain<4>(&ctx, k_address, 0x80012340u), op.width != 4);
        EXPECT_EQ(psx_compiled_store_plain<2>(&ctx, k_address, 0x80012340u), op.width != 2);
        EXPECT_EQ(psx_compiled_store_plain<1>(&ctx, k_address, 0x80012340u), op.width != 1);
        ctx.*op.field = op.plain;
        psx_store_ops_attach(&ctx);
        EXPECT_EQ(g_psx_store_hooked, 0u);
    }
}

// The isolated cache reaches the store summary from the runtime's writers of the status register (the
// thread switch's in the fiber tests, the interpreter's in its own): set, no store is plain and the word
// equals a recount; cleared by the same writer, stores are plain again.
TEST_F(CompiledHelpers, StoreSummaryFollowsTheStatusRegistersWriters)
{
    static uint32_t s_other_sr;
    constexpr uint32_t k_tcb = 0x80040000u, k_pcb = 0x80040100u;
    struct Writer {
        const char *what;
        void (*write)(CPUState *ctx, uint32_t sr);
    };
    const Writer k_writers[] = {
        {"another state attached",
         [](CPUState *, uint32_t sr) {
             s_other_sr = sr;
             memory_set_sr_ptr(&s_other_sr);
         }},
        {"kernel return through the thread",
         [](CPUState *c, uint32_t sr) {
             // Host stores, as the guest's own do not reach RAM while the cache is isolated.
             psx_host_write_word(0x108u, k_pcb);
             psx_host_write_word(k_pcb, k_tcb);
             psx_host_write_word(k_tcb + 136, 0x80010000u);
             psx_host_write_word(k_tcb + 148, sr);
             EXPECT_EQ(psx_kernel_return_path(c), 1);
         }},
    };
    const uint32_t k_address = 0x80031000u;
    for (const Writer &w : k_writers) {
        SCOPED_TRACE(w.what);
        ASSERT_TRUE(any_store_plain(&ctx, k_address));
        w.write(&ctx, 0x10401u);
        EXPECT_EQ(memory_get_sr() & 0x10000u, 0x10000u);
        EXPECT_EQ(g_psx_store_hooked, k_psx_store_hooked_isolated);
        EXPECT_FALSE(any_store_plain(&ctx, k_address));
        psx_store_hooked_update();
        EXPECT_EQ(g_psx_store_hooked, k_psx_store_hooked_isolated) << "a recount";
        w.write(&ctx, 0x401u);
        EXPECT_EQ(g_psx_store_hooked, 0u);
        EXPECT_TRUE(any_store_plain(&ctx, k_address));
        memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
        ctx.cop0[PSX_COP0_SR] = 0;
        psx_store_hooked_sr_update();
    }
}

TEST_F(CompiledHelpers, StoresMatchTheRuntimeStoreInEveryModeAndAddressKind)
{
    // Text, a watched page and an executed page far from everything else.
    static uint8_t text[0x1000];
    dirty_ram_register_text_image(0x150000u, text, sizeof text);
    overlay_watch_set_range(0x160000u, 0x1000u);
    g_fake.game_started = 1;

    struct Kind {
        const char *what;
        uint32_t address;
        bool ram;  // a plain RAM store when nothing else is on
    };
    const Kind k_kinds[] = {
        {"RAM", 0x80031000u, true},          {"KSEG1 RAM", 0xA0031004u, true},
        {"KUSEG mirror", 0x00231008u, true}, {"kernel page", 0x80000100u, false},
        {"game text", 0x80150010u, false},   {"watched page", 0x80160020u, false},
        {"executed page", 0x80170030u, false}, {"scratchpad", 0x1F800010u, false},
        {"mod arena", 0x9F000010u, false},   {"KSEG2", 0xC0001000u, false},
        {"cache control", 0xFFFE0130u, false}, {"ROM", 0xBFC00010u, false},
        {"I/O", 0x1F801074u, false},         {"upper KUSEG", 0x40031000u, false},
        {"RAM's last page", 0x801FFFF8u, true}, {"mirror past RAM", 0x80631000u, true},
        {"KSEG1 window's top", 0xA07FFFF0u, true}, {"past the window", 0x80800010u, false},
    };
    struct Mode {
        const char *what;
        void (*on)(CPUState *ctx);
    };
    const Mode k_modes[] = {
        {"plain", [](CPUState *) {}},
        {"shadow recording", [](CPUState *) { g_ls_mode = 1; psx_store_hooked_update(); }},
        {"shadow replay", [](CPUState *) { g_ls_mode = 2; psx_store_hooked_update(); }},
        {"data shards", [](CPUState *) { g_ds_recording = 1; psx_store_hooked_update(); }},
        {"render pass", [](CPUState *) { g_psx_render_pass_active = 1; psx_store_hooked_update(); }},
        {"DMA store", [](CPUState *) { g_dma_exec_depth = 1; psx_store_hooked_update(); }},
        {"host store", [](CPUState *) { g_host_store_depth = 1; psx_store_hooked_update(); }},
        {"isolated cache", [](CPUState *c) { c->cop0[PSX_COP0_SR] |= 0x10000u; psx_store_hooked_sr_update(); }},
        {"overlay flush", [](CPUState *) { g_overlay_flush_pending_cycles = flush_pending; psx_store_hooked_update(); }},
        {"parity trace", [](CPUState *) { parity_trace_arm(1); }},
        {"card byte", [](CPUState *) { card_data_writes_arm(0xD4u, 1, 2, 0); }},
        {"another memory op",
         [](CPUState *c) {
             c->write32 = other_write;
             c->write16 = other_write;
             c->write8 = other_write;
             psx_store_ops_attach(c);
         }},
    };
    const uint32_t k_value = 0xA1B2C3D4u;
    int inline_cases = 0, cases = 0;
    for (const uint32_t width : {4u, 2u, 1u})
        for (const Kind &k : k_kinds)
            for (const Mode &m : k_modes)
                for (const uint32_t pc : {0x80012340u, 0x00001CE4u}) {
                    const uint32_t value = width == 4 ? k_value : width == 2 ? (k_value & 0xFFFFu) : (k_value & 0xFFu);
                    const uint32_t saved_sr = ctx.cop0[PSX_COP0_SR];
                    // 0: the runtime store, 1: the compiled store, 2: told plain ahead and written in
                    // place, else the compiled store (a run's exact copy).
                    const auto run = [&](int form) {
                        const bool compiled = form != 0;
                        m.on(&ctx);
                        dirty_ram_note_executed_page(0x170000u);
                        g_debug_last_store_pc = pc;
                        const StoreEffects before = store_effects(k.address);
                        bool plain = false;
                        if (form == 2) {
                            ctx.gpr[9] = k.address - 0x40u;
                            plain = width == 4 ? told_plain<4>(&ctx, pc) : width == 2 ? told_plain<2>(&ctx, pc) : told_plain<1>(&ctx, pc);
                            uint64_t blocked = 1;
                            if (plain)
                                width == 4   ? psx_compiled_store_told<4>(k.address, value)
                                : width == 2 ? psx_compiled_store_told<2>(k.address, value)
                                             : psx_compiled_store_told<1>(k.address, value);
                            else if (width == 4)
                                psx_compiled_store<4>(&ctx, k.address, value, pc, blocked);
                            else if (width == 2)
                                psx_compiled_store<2>(&ctx, k.address, value, pc, blocked);
                            else
                                psx_compiled_store<1>(&ctx, k.address, value, pc, blocked);
                        } else if (compiled) {
                            plain = width == 4   ? psx_compiled_store_plain<4>(&ctx, k.address, pc)
                                    : width == 2 ? psx_compiled_store_plain<2>(&ctx, k.address, pc)
                                                 : psx_compiled_store_plain<1>(&ctx, k.address, pc);
                            uint64_t blocked = 1;
                            if (width == 4)
                                psx_compiled_store<4>(&ctx, k.address, value, pc, blocked);
                            else if (width == 2)
                                psx_compiled_store<2>(&ctx, k.address, value, pc, blocked);
                            else
                                psx_compiled_store<1>(&ctx, k.address, value, pc, blocked);
                            EXPECT_EQ(blocked, plain ? 1u : psx_cyc_batch_blocked()) << "the carried mode went stale";
                        } else {
                            (width == 4 ? ctx.write32 : width == 2 ? ctx.write16 : ctx.write8)(k.address, value);
                        }
                        const StoreEffects e = store_effects(k.address).since(before);
                        g_ls_mode = g_ds_recording = g_psx_render_pass_active = g_dma_exec_depth = g_host_store_depth = 0;
                        g_overlay_flush_pending_cycles = nullptr;
                        ctx.cop0[PSX_COP0_SR] = saved_sr;
                        psx_store_hooked_update();
                        parity_trace_arm(0);
                        card_data_writes_reset();
                        ctx.write32 = psx_write_word;
                        ctx.write16 = psx_write_half;
                        ctx.write8 = psx_write_byte;
                        psx_store_ops_attach(&ctx);
                        return std::make_pair(e, plain);
                    };
                    std::vector<uint8_t> ram(g_psx_ram, g_psx_ram + g_psx_ram_size);
                    std::vector<uint8_t> scratch(g_psx_scratchpad, g_psx_scratchpad + k_psx_scratchpad_bytes);
                    uint32_t dirty[k_psx_page_bitmap_words];
                    for (uint32_t i = 0; i < k_psx_page_bitmap_words; ++i)
                        dirty[i] = dirty_ram_get_bitmap_word(i);
                    const auto reset = [&] {
                        std::memcpy(g_psx_ram, ram.data(), ram.size());
                        std::memcpy(g_psx_scratchpad, scratch.data(), scratch.size());
                        dirty_ram_set_bitmap_words(dirty, k_psx_page_bitmap_words);
                    };
                    const StoreEffects want = run(0).first;
                    reset();
                    const auto got = run(1);
                    EXPECT_TRUE(got.first == want) << k.what << " / " << m.what << " / width " << width << " pc " << std::hex << pc;
                    reset();
                    const auto told = run(2);
                    EXPECT_TRUE(told.first == want) << "told ahead: " << k.what << " / " << m.what << " / width " << width;
                    EXPECT_EQ(told.second, got.second) << "told ahead: " << k.what << " / " << m.what << " / width " << width;
                    const bool filtered = width == 4 && pc == 0x00001CE4u;
                    EXPECT_EQ(got.second, k.ram && m.on == k_modes[0].on && !filtered)
                        << k.what << " / " << m.what << " / width " << width << " pc " << std::hex << pc;
                    inline_cases += got.second;
                    ++cases;
                }
    EXPECT_EQ(inline_cases, 6 * 3 * 2 - 6);  // the RAM kinds in the plain mode, but for a word from the filtered PC
    EXPECT_EQ(cases, 3 * 18 * 12 * 2);

    // The kernel's watched word takes the full path as a word (it is recorded) and inline otherwise.
    EXPECT_FALSE(psx_compiled_store_plain<4>(&ctx, 0x80079D44u, 0x80012340u));
    EXPECT_TRUE(psx_compiled_store_plain<2>(&ctx, 0x80079D44u, 0x80012340u));
    const uint64_t seq = g_d44_seq;
    uint64_t blocked = 1;
    psx_compiled_store<4>(&ctx, 0x80079D44u, k_value, 0x80012340u, blocked);
    EXPECT_EQ(g_d44_seq, seq + 1);
    // Told ahead: the watched word as a word, and a constant address (base register 0).
    EXPECT_FALSE((PsxCompiledStoreAhead<4u, 0u, 0x80079D44u, 0x80012340u>::plain(&ctx)));
    EXPECT_FALSE((PsxCompiledStoreAhead<4u, 0u, 0xA0279D44u, 0x80012340u>::plain(&ctx)));  // a mirror of it
    EXPECT_TRUE((PsxCompiledStoreAhead<4u, 0u, 0x80079D40u, 0x80012340u>::plain(&ctx)));
    EXPECT_TRUE((PsxCompiledStoreAhead<2u, 0u, 0x80079D44u, 0x80012340u>::plain(&ctx)));
    EXPECT_FALSE((PsxCompiledStoreAhead<4u, 0u, 0x1F801074u, 0x80012340u>::plain(&ctx)));
    EXPECT_TRUE((PsxCompiledAhead<PsxCompiledStoreAhead<4u, 0u, 0x80031000u, 0x80012340u>,
                                  PsxCompiledStoreAhead<1u, 0u, 0x80031005u, 0x80012340u>>::plain(&ctx)));
    EXPECT_FALSE((PsxCompiledAhead<PsxCompiledStoreAhead<4u, 0u, 0x80031000u, 0x80012340u>,
                                   PsxCompiledStoreAhead<1u, 0u, 0x1F800010u, 0x80012340u>>::plain(&ctx)));
}

// A run's stores told in one test (the mode part once per width, the address parts together) answer as
// each store's own test: with one store odd by its address, its width's memory operation or its PC, or
// the whole mode, the run is not told; a delay slot's store told with them answers on its own.
TEST_F(CompiledHelpers, StoresToldTogetherAnswerAsEachAlone)
{
    static uint8_t text[0x1000];
    dirty_ram_register_text_image(0x150000u, text, sizeof text);
    overlay_watch_set_range(0x160000u, 0x1000u);
    dirty_ram_note_executed_page(0x170000u);
    const uint32_t k_addresses[] = {0x80031000u, 0xA0031004u, 0x00231008u, 0x80000100u, 0x80150010u, 0x80160020u,
                                    0x80170030u, 0x1F800010u, 0x80079D44u, 0xC0001000u, 0x1F801074u, 0x40031000u};
    struct Mode {
        const char *what;
        void (*on)(CPUState *ctx);
    };
    const Mode k_modes[] = {
        {"plain", [](CPUState *) {}},
        {"DMA store", [](CPUState *) { g_dma_exec_depth = 1; psx_store_hooked_update(); }},
        {"isolated cache", [](CPUState *c) { c->cop0[PSX_COP0_SR] |= 0x10000u; psx_store_hooked_sr_update(); }},
        {"another word op", [](CPUState *c) { c->write32 = other_write; psx_store_ops_attach(c); }},
        {"another byte op", [](CPUState *c) { c->write8 = other_write; psx_store_ops_attach(c); }},
    };
    int told = 0, cases = 0;
    for (const Mode &m : k_modes)
        for (const uint32_t first : k_addresses)
            for (const uint32_t second : k_addresses)
                for (const uint32_t pc : {0x80012340u, 0x00001CE4u}) {
                    const uint32_t saved_sr = ctx.cop0[PSX_COP0_SR];
                    m.on(&ctx);
                    ctx.gpr[9] = first - 0x40u;
                    ctx.gpr[10] = second;
                    const bool word_byte = PsxCompiledAhead<PsxCompiledStoreAhead<4u, 9u, 0x40u, 0x80012344u>,
                                                            PsxCompiledStoreAhead<1u, 10u, 0u, 0x80012348u>>::plain(&ctx);
                    const bool word_word =
                        pc == 0x00001CE4u ? PsxCompiledAhead<PsxCompiledStoreAhead<4u, 9u, 0x40u, 0x80012344u>,
                                                             PsxCompiledStoreAhead<4u, 10u, 0u, 0x00001CE4u>>::plain(&ctx)
                                          : PsxCompiledAhead<PsxCompiledStoreAhead<4u, 9u, 0x40u, 0x80012344u>,
                                                             PsxCompiledStoreAhead<4u, 10u, 0u, 0x80012340u>>::plain(&ctx);
                    const bool half_byte_word = PsxCompiledAhead<PsxCompiledStoreAhead<2u, 9u, 0x40u, 0x80012344u>,
                                                                 PsxCompiledStoreAhead<1u, 10u, 0u, 0x80012348u>,
                                                                 PsxCompiledStoreAhead<4u, 0u, 0x80031010u, 0x8001234Cu>>::plain(&ctx);
                    const bool word1 = psx_compiled_store_plain<4>(&ctx, first, 0x80012344u);
                    const bool half1 = psx_compiled_store_plain<2>(&ctx, first, 0x80012344u);
                    const bool byte2 = psx_compiled_store_plain<1>(&ctx, second, 0x80012348u);
                    const bool word2 = psx_compiled_store_plain<4>(&ctx, second, pc);
                    const bool word3 = psx_compiled_store_plain<4>(&ctx, 0x80031010u, 0x8001234Cu);
                    EXPECT_EQ(word_byte, word1 && byte2) << m.what << std::hex << " " << first << " " << second;
                    EXPECT_EQ(word_word, word1 && word2) << m.what << std::hex << " " << first << " " << second << " pc " << pc;
                    EXPECT_EQ(half_byte_word, half1 && byte2 && word3) << m.what << std::hex << " " << first << " " << second;
                    // Three from one base within a page's length: a word, a half in the middle and a byte last,
                    // their lowest and highest bytes as much as a page less one apart.
                    using Span = PsxCompiledAhead<PsxCompiledStoreAhead<4u, 9u, 0x40u, 0x80012344u>,
                                                  PsxCompiledStoreAhead<2u, 9u, 0x838u, 0x80012348u>,
                                                  PsxCompiledStoreAhead<1u, 9u, 0x103Eu, 0x8001234Cu>>;
                    static_assert(Span::k_span);
                    EXPECT_EQ(Span::plain(&ctx), word1 && psx_compiled_store_plain<2>(&ctx, first + 0x7F8u, 0x80012348u) &&
                                                     psx_compiled_store_plain<1>(&ctx, first + 0xFFEu, 0x8001234Cu))
                        << m.what << std::hex << " " << first;
                    // A delay slot's store is told with the run's others: the run goes only when all of them
                    // are plain, the filtered PC's word holding it back as well.
                    EXPECT_EQ((PsxCompiledAheadSlot<PsxCompiledStoreAhead<1u, 10u, 0u, 0x80012348u>,
                                                    PsxCompiledStoreAhead<4u, 9u, 0x40u, 0x80012344u>>::plain(&ctx)),
                              word1 && byte2)
                        << m.what << std::hex << " " << first << " " << second;
                    EXPECT_EQ((pc == 0x00001CE4u ? PsxCompiledAheadSlot<PsxCompiledStoreAhead<4u, 10u, 0u, 0x00001CE4u>>::plain(&ctx)
                                                 : PsxCompiledAheadSlot<PsxCompiledStoreAhead<4u, 10u, 0u, 0x80012340u>>::plain(&ctx)),
                              word2)
                        << m.what << std::hex << " " << second << " pc " << pc;
                    told += word_byte + word_word + half_byte_word;
                    ++cases;
                    g_dma_exec_depth = 0;
                    ctx.cop0[PSX_COP0_SR] = saved_sr;
                    psx_store_hooked_update();
                    ctx.write32 = psx_write_word;
                    ctx.write8 = psx_write_byte;
                    psx_store_ops_attach(&ctx);
                }
    // In the plain mode, of three RAM kinds and the watched word (plain but as a word): word then byte
    // 3 x 4 from both PCs, the word pair 3 x 3 but from the filtered PC, half, byte and word 4 x 4 from
    // both; with another byte operation only the word pair.
    EXPECT_EQ(told, 2 * 12 + 9 + 2 * 16 + 9);
    EXPECT_EQ(cases, 5 * 12 * 12 * 2);
}

// A page that stores found plain and that then becomes code, text or watched sends its next store, from
// every segment and RAM mirror and told ahead or not, the full path at once, which does its code work.
TEST_F(CompiledHelpers, StoresTakeAPageNotedBetweenThemTheFullPath)
{
    static uint8_t text[0x1000];
    struct Change {
        const char *what;
        uint32_t page;  // physical
        void (*note)();
    };
    const Change k_changes[] = {
        {"executed", 0x181000u, [] { dirty_ram_note_executed_page(0x181ffcu); }},
        {"text registered", 0x182000u, [] { dirty_ram_register_text_image(0x182000u, text, sizeof text); }},
        {"watched", 0x183000u, [] { overlay_watch_set_range(0x183800u, 0x10u); }},
        {"executed through a mirror's page", 0x184000u, [] { dirty_ram_note_executed_page(0x184000u); }},
    };
    g_fake.game_started = 1;
    for (const Change &c : k_changes) {
        SCOPED_TRACE(c.what);
        const uint32_t k_addresses[] = {0x80000000u | (c.page + 0x10u), 0xA0000000u | (c.page + 0x24u),
                                        c.page + 0x3F8u, 0x80600000u | (c.page + 0xFFCu)};
        const auto plain = [&](uint32_t address) {
            ctx.gpr[9] = address - 0x40u;
            const bool told = PsxCompiledAhead<PsxCompiledStoreAhead<1u, 0u, 0x80031000u, 0x80012344u>,
                                               PsxCompiledStoreAhead<2u, 9u, 0x40u, 0x80012348u>>::plain(&ctx);
            EXPECT_EQ(told, psx_compiled_store_plain<4>(&ctx, address, 0x80012340u)) << std::hex << address;
            EXPECT_EQ(told, psx_compiled_store_plain<1>(&ctx, address, 0x80012340u)) << std::hex << address;
            return told;
        };
        for (const uint32_t address : k_addresses)
            EXPECT_TRUE(plain(address)) << std::hex << address;
        c.note();
        for (const uint32_t address : k_addresses)
            EXPECT_FALSE(plain(address)) << std::hex << address;
        if (c.page == 0x181000u || c.page == 0x184000u) {
            // The store through the memory operation clears the page's executed mark.
            const uint32_t bit = 1u << ((c.page >> 12) & 31);
            ASSERT_NE(g_dirty_ram_exec_page_bitmap[c.page >> 17] & bit, 0u);
            uint64_t blocked = 0;
            psx_compiled_store<1>(&ctx, k_addresses[3], 0x5Au, 0x80012340u, blocked);
            EXPECT_EQ(g_dirty_ram_exec_page_bitmap[c.page >> 17] & bit, 0u);
            EXPECT_EQ(g_psx_ram[c.page + 0xFFCu], 0x5Au);
        }
    }
}

namespace {

// What a check point can leave behind that the quiet path moves or that tells which path ran.
struct CheckEffects {
    uint64_t entry, fast_sr, fast_none, total, eval, deliveries; // counts the check added
    uint64_t cycle_count, last_check_cycle;
    uint32_t batch, acc, maintenance, last_check_pc, compiled_resume_pc;
    int32_t mute, polls;

    bool operator==(const CheckEffects &) const = default; // member by member: copies need not keep padding
};

CheckEffects check_counts(const uint32_t *acc)
{
    CheckEffects e;
    std::memset(&e, 0, sizeof e);
    psx_interrupt_check_path_diag(&e.entry, &e.fast_sr, &e.fast_none, &e.total, &e.eval, &e.deliveries);
    e.cycle_count = psx_cycle_count;
    e.last_check_cycle = psx_last_irq_check_cycle();
    e.batch = g_psx_cyc_batch;
    e.acc = *acc;
    e.maintenance = psx_interrupt_fast_maintenance();
    e.last_check_pc = psx_last_irq_check_pc();
    e.compiled_resume_pc = psx_compiled_irq_resume_pc();
    e.mute = g_ls_suppress_record;
    e.polls = g_fake.savestate_polls;
    return e;
}

// The counts a check added between two readings, the rest as read after it.
CheckEffects counts_since(CheckEffects after, const CheckEffects &before)
{
    after.entry -= before.entry;
    after.fast_sr -= before.fast_sr;
    after.fast_none -= before.fast_none;
    after.total -= before.total;
    after.eval -= before.eval;
    after.deliveries -= before.deliveries;
    after.polls -= before.polls;
    return after;
}

} // namespace

TEST_F(CompiledHelpers, CheckPointMatchesTheRuntimeCheckInEveryState)
{
    constexpr uint32_t k_resume = 0x80031040u;
    struct Case {
        const char *what;
        uint32_t batch, acc;
        bool acc_installed;
        int32_t mute, idle, flush_again, frozen;
        uint32_t maintenance, istat, imask, sr, cause, in_exception;
        bool quiet; // the check takes its quiet path in line
    };
    const Case k_cases[] = {
        {"nothing pending", 0, 0, false, 0, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, true},
        {"a batch to commit", 40, 0, false, 0, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, true},
        {"the recorder muted", 3, 0, false, 2, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, false},
        {"masked interrupt only", 0, 0, false, 0, 0, 0, 0, 7, 0x4u, 0, 0x401u, 0, 0, true},
        {"maintenance due", 5, 0, false, 1, 0, 0, 0, k_psx_irq_maintenance_period - 1, 0, 0, 0x401u, 0, 0, false},
        {"interrupt with IEc clear", 5, 0, false, 0, 0, 0, 0, 7, 0x4u, 0x4u, 0x400u, 0, 0, false},
        {"software interrupt with IEc clear", 5, 0, false, 1, 0, 0, 0, 7, 0, 0, 0x100u, 0x100u, 0, false},
        {"inside a delivery", 5, 0, false, 1, 0, 0, 0, 7, 0, 0, 0x400u, 0, 1, false},
        {"idle skip unsettled", 5, 0, false, 0, -1, 0, 0, 7, 0, 0, 0x401u, 0, 0, false},
        {"flush again left set", 5, 0, false, 0, 0, 1, 0, 7, 0, 0, 0x401u, 0, 0, false},
        {"guest time frozen", 5, 0, false, 1, 0, 0, 1, 7, 0, 0, 0x401u, 0, 0, false},
        {"accumulator holding cycles", 5, 9, true, 0, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, false},
        {"accumulator installed and empty", 5, 0, true, 0, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, false},
    };
    uint32_t acc = 0;
    const auto apply = [&](const Case &c) {
        clock_inside_a_function(5000, c.batch);
        g_ls_suppress_record = c.mute;
        g_idle_skip_enabled = c.idle;
        g_psx_irq_quiet.flush_again = c.flush_again;
        psx_irq_maintenance_set(c.maintenance);
        g_psx_guest_time_frozen = c.frozen;
        g_irq_in_exception = c.in_exception;
        psx_irq_held_update();
        i_stat = c.istat;
        i_mask = c.imask;
        ctx.cop0[PSX_COP0_SR] = c.sr;
        ctx.cop0[PSX_COP0_CAUSE] = c.cause;
        psx_irq_inputs_update(&ctx);
        acc = c.acc;
        psx_cyc_set_local_acc(c.acc_installed ? &acc : nullptr);
        psx_cyc_mode_update();
    };
    for (const Case &c : k_cases) {
        apply(c);
        CheckEffects before = check_counts(&acc);
        psx_cyc_batch_flush();
        psx_check_interrupts_at(&ctx, k_resume);
        const CheckEffects want = counts_since(check_counts(&acc), before);

        apply(c);
        before = check_counts(&acc);
        psx_compiled_flush();
        const bool quiet = psx_compiled_check_quiet(&ctx);
        if (!quiet)
            psx_check_interrupts_at(&ctx, k_resume);
        const CheckEffects got = counts_since(check_counts(&acc), before);
        EXPECT_TRUE(got == want) << c.what;
        EXPECT_EQ(quiet, c.quiet) << c.what;
        EXPECT_EQ(got.entry, c.frozen ? 0u : 1u) << c.what;
        psx_cyc_set_local_acc(nullptr);

        // A function's exit, outermost and nested: the check, pc and the deferral's end, as one helper.
        for (const int32_t defer : {1, 2}) {
            const auto exit_effects = [&](bool fused) {
                apply(c);
                g_psx_cyc_bb_defer = defer;
                ctx.pc = 0;
                const CheckEffects start = check_counts(&acc);
                psx_compiled_flush();
                if (fused) {
                    psx_compiled_leave(&ctx, k_resume);
                } else {
                    psx_check_interrupts_at(&ctx, k_resume);
                    ctx.pc = k_resume;
                    psx_cyc_bb_defer_end();
                }
                const CheckEffects e = counts_since(check_counts(&acc), start);
                const auto out = std::make_tuple(e, ctx.pc, g_psx_cyc_bb_defer, g_psx_cyc_local_acc == &acc);
                psx_cyc_set_local_acc(nullptr);
                return out;
            };
            EXPECT_TRUE(exit_effects(true) == exit_effects(false)) << c.what << " at depth " << defer;
        }
    }
}

// The quiet rule's inputs that the gate sums up, each moved by a writer at run time: the next check must
// take the slow road (with slicing on, the target's whole head), and the writer moving it back frees the
// gate again.
TEST_F(CompiledHelpers, QuietGateFollowsEveryInputsWriter)
{
    struct Writer {
        const char *what;
        void (*on)(CPUState *ctx);
        void (*off)(CPUState *ctx);
        uint32_t left; // what a committed check leaves while the input is on
    };
    // The status register a kernel return takes from the current thread.
    static const auto kernel_return = [](CPUState *c, uint32_t sr) {
        constexpr uint32_t k_tcb = 0x80040000u, k_pcb = 0x80040100u;
        psx_host_write_word(0x108u, k_pcb);
        psx_host_write_word(k_pcb, k_tcb);
        psx_host_write_word(k_tcb + 136, 0x80010000u);
        psx_host_write_word(k_tcb + 148, sr);
        EXPECT_EQ(psx_kernel_return_path(c), 1);
    };
    const Writer k_writers[] = {
        {"a device raises an enabled line",
         [](CPUState *) {
             i_mask = 4;
             psx_irq_raise(2, 0);
         },
         [](CPUState *) { psx_write_word(0x1F801070u, ~4u); }, k_psx_branch_check},
        {"a store enables a raised line",
         [](CPUState *) {
             psx_irq_raise(3, 0);
             psx_write_word(0x1F801074u, 8u);
         },
         [](CPUState *) { psx_write_half(0x1F801074u, 0); }, k_psx_branch_check},
        {"a write to the cause register requests an enabled software interrupt",
         [](CPUState *c) {
             c->cop0[PSX_COP0_SR] = 0x100u;
             psx_irq_soft_update(c);
             c->cop0[PSX_COP0_CAUSE] = 0x100u;
             psx_irq_soft_update(c);
         },
         [](CPUState *c) {
             c->cop0[PSX_COP0_CAUSE] = 0;
             psx_irq_soft_update(c);
         },
         k_psx_branch_check},
        {"a kernel return enables a requested software interrupt",
         [](CPUState *c) {
             c->cop0[PSX_COP0_CAUSE] = 0x200u;
             psx_irq_soft_update(c);
             kernel_return(c, 0x200u);
         },
         [](CPUState *c) { kernel_return(c, 0); }, k_psx_branch_check},
        {"the recorder muted, then lowered by a check",
         [](CPUState *) {
             g_ls_suppress_record = 1;
             psx_irq_mute_update();
         },
         [](CPUState *c) { psx_check_interrupts_at(c, 0x80010000u); }, k_psx_branch_check},
        {"slicing switched on",
         [](CPUState *) {
             g_psx_precise_slice = 1;
             psx_irq_slice_update(1);
         },
         [](CPUState *) {
             g_psx_precise_slice = 0;
             psx_irq_slice_update(0);
         },
         k_psx_branch_head},
        {"a state restored with a line pending",
         [](CPUState *) {
             i_stat.value = i_mask.value = 1;
             interrupts_resync_after_restore();
         },
         [](CPUState *) {
             i_stat.value = 0;
             interrupts_resync_after_restore();
         },
         k_psx_branch_check},
    };
    g_idle_skip_enabled = 0;
    g_psx_guest_time_frozen = 0;
    psx_irq_held_update();
    for (const Writer &w : k_writers) {
        SCOPED_TRACE(w.what);
        clock_inside_a_function(5000, 0);
        i_stat = i_mask = 0;
        ctx.cop0[PSX_COP0_SR] = ctx.cop0[PSX_COP0_CAUSE] = 0;
        psx_irq_inputs_update(&ctx);
        psx_irq_maintenance_set(7);
        ASSERT_EQ(psx_compiled_check_quiet_committed(&ctx), k_psx_branch_done) << "at rest";
        w.on(&ctx);
        EXPECT_EQ(psx_compiled_check_quiet_committed(&ctx), w.left);
        EXPECT_EQ(psx_irq_check_quiet(&ctx), w.left == k_psx_branch_head);
        w.off(&ctx);
        EXPECT_EQ(psx_compiled_check_quiet_committed(&ctx), k_psx_branch_done) << "moved back";
    }
}

// The quiet rule after a commit, which counts the gate before it tests it: for a gate well above, just
// above and at the maintenance point, open or held by the slice switch alone, by another input or by
// both, the answer is the rule's, and the gate is counted once where the check leaves nothing or the
// target's head, and left as it was where the rest of the check runs.
TEST_F(CompiledHelpers, QuietRuleAfterTheCommitCountsTheGateOnceOrNotAtAll)
{
    constexpr uint32_t H = k_psx_irq_gate_held, S = k_psx_irq_input_slice, P = k_psx_irq_input_pending;
    struct Case {
        uint32_t gate, summary, left;
    };
    const Case k_cases[] = {
        {7, 0, k_psx_branch_done},
        {2, 0, k_psx_branch_done},
        {1, 0, k_psx_branch_check},
        {k_psx_irq_maintenance_period, 0, k_psx_branch_done},
        {H | 7, S, k_psx_branch_head},
        {H | 2, S, k_psx_branch_head},
        {H | 1, S, k_psx_branch_check},
        {H | 7, P, k_psx_branch_check},
        {H | 7, S | P, k_psx_branch_check},
        {H | 1, P, k_psx_branch_check},
    };
    PsxIrqQuiet &q = g_psx_irq_quiet;
    const PsxIrqQuiet saved = q;
    for (const Case &c : k_cases) {
        q.summary = c.summary;
        q.maintenance_gate = c.gate;
        const uint32_t left = psx_compiled_check_quiet_committed(&ctx);
        EXPECT_EQ(left, c.left) << std::hex << "gate " << c.gate << " summary " << c.summary;
        EXPECT_EQ(q.maintenance_gate, left == k_psx_branch_check ? c.gate : c.gate - 1)
            << std::hex << "gate " << c.gate << " summary " << c.summary;
    }
    q = saved;
}

// The flush before a check point with the charge mode compiled code carries: from the same state it
// leaves the clock, the batch and its limit, the service point and an installed accumulator as the
// plain flush leaves them, with nothing to commit, a batch short of the service point, reaching it or
// past it, outside a function, with an accumulator installed and in the conservative mode.
TEST_F(CompiledHelpers, FlushWithTheCarriedModeMatchesThePlainFlush)
{
    uint32_t acc = 0;
    int cases = 0;
    for (const int32_t defer : {1, 0})
        for (const bool acc_installed : {false, true})
            for (const int32_t conservative : {0, 1})
                for (const uint32_t batch : {0u, 1u, 40u})
                    for (const uint64_t service : {std::numeric_limits<uint64_t>::max(), uint64_t(10), uint64_t(40), uint64_t(41)}) {
                        const auto flushed = [&](bool carried) {
                            clock_inside_a_function(5000, batch);
                            g_psx_cyc_bb_defer = defer;
                            psx_next_service_cycle = service == std::numeric_limits<uint64_t>::max() ? service : 5000 + service;
                            g_event_step_conservative = conservative;
                            acc = 9;
                            psx_cyc_set_local_acc(acc_installed ? &acc : nullptr);
                            psx_cyc_mode_update();
                            if (carried)
                                psx_compiled_flush(psx_cyc_batch_blocked());
                            else
                                psx_compiled_flush();
                            const auto out = std::make_tuple(psx_cycle_count, psx_next_service_cycle, g_psx_cyc_batch,
                                                             g_psx_cyc_batch_limit, acc, g_psx_cyc_local_acc == &acc);
                            psx_cyc_set_local_acc(nullptr);
                            g_event_step_conservative = 0;
                            psx_cyc_mode_update();
                            return out;
                        };
                        EXPECT_TRUE(flushed(true) == flushed(false))
                            << "defer " << defer << " acc " << acc_installed << " conservative " << conservative << " batch "
                            << batch << " service " << service;
                        ++cases;
                    }
    EXPECT_EQ(cases, 96);
}

// The check of a branch in its two parts (the quiet part in line, the rest at the edge taken) against the
// flush with the carried mode then the check: from the same state both leave the same counts, clock,
// batch and its limit, service point and accumulator, for every input of the quiet rule, with the commit
// short of the service point, reaching it or past it, the point reached before it, outside a function, in
// the conservative mode and with an accumulator installed. The quiet part answers true exactly when it did everything, and then no
// runtime call ran: the charge mode still reads 0 and only the batch moved to the clock.
TEST_F(CompiledHelpers, BranchCheckMatchesTheFlushThenTheCheck)
{
    constexpr uint32_t k_resume = 0x80031040u;
    struct Case {
        const char *what;
        uint32_t batch;
        int32_t mute, idle, flush_again, frozen;
        uint32_t maintenance, istat, imask, sr, cause, in_exception;
        bool quiet; // the check alone is quiet
    };
    const Case k_cases[] = {
        {"nothing pending", 0, 0, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, true},
        {"a batch to commit", 40, 0, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, true},
        {"the recorder muted", 40, 2, 0, 0, 0, 7, 0, 0, 0x401u, 0, 0, false},
        {"masked interrupt only", 40, 0, 0, 0, 0, 7, 0x4u, 0, 0x401u, 0, 0, true},
        {"maintenance due", 40, 0, 0, 0, 0, k_psx_irq_maintenance_period - 1, 0, 0, 0x401u, 0, 0, false},
        {"interrupt with IEc clear", 40, 0, 0, 0, 0, 7, 0x4u, 0x4u, 0x400u, 0, 0, false},
        {"software interrupt with IEc clear", 40, 0, 0, 0, 0, 7, 0, 0, 0x100u, 0x100u, 0, false},
        {"inside a delivery", 40, 0, 0, 0, 0, 7, 0, 0, 0x400u, 0, 1, false},
        {"idle skip unsettled", 40, 0, -1, 0, 0, 7, 0, 0, 0x401u, 0, 0, false},
        {"flush again left set", 40, 0, 0, 1, 0, 7, 0, 0, 0x401u, 0, 0, false},
        {"guest time frozen", 40, 0, 0, 0, 1, 7, 0, 0, 0x401u, 0, 0, false},
    };
    constexpr uint64_t k_never = std::numeric_limits<uint64_t>::max();
    uint32_t acc = 0;
    int cases = 0;
    for (const Case &c : k_cases)
        for (const int32_t defer : {1, 0})
            for (const bool acc_installed : {false, true})
                for (const int32_t conservative : {0, 1})
                    for (const uint64_t service : {k_never, uint64_t(0), uint64_t(10), uint64_t(40), uint64_t(41)})
                        for (const int32_t slice : {0, 1}) {
                            const auto apply = [&] {
                                clock_inside_a_function(5000, c.batch);
                                g_psx_precise_slice = slice;
                                psx_irq_slice_update(slice);
                                g_psx_cyc_bb_defer = defer;
                                psx_next_service_cycle = service == k_never ? service : 5000 + service;
                                g_event_step_conservative = conservative;
                                g_ls_suppress_record = c.mute;
                                g_idle_skip_enabled = c.idle;
                                g_psx_irq_quiet.flush_again = c.flush_again;
                                psx_irq_maintenance_set(c.maintenance);
                                g_psx_guest_time_frozen = c.frozen;
                                g_irq_in_exception = c.in_exception;
                                psx_irq_held_update();
                                i_stat = c.istat;
                                i_mask = c.imask;
                                ctx.cop0[PSX_COP0_SR] = c.sr;
                                ctx.cop0[PSX_COP0_CAUSE] = c.cause;
                                psx_irq_inputs_update(&ctx);
                                acc = 9;
                                psx_cyc_set_local_acc(acc_installed ? &acc : nullptr);
                                psx_cyc_mode_update();
                            };
                            // parts: 0 the flush then the check, 1 the branch's two parts, 2 those of a
                            // warm pass's back edge (from `clock` at the pass's start, 4990, the clock it
                            // leaves going there and the pass's length to `step`), 3 those of a steady
                            // pass's (which charged nothing: the batch is its length `step`, the clock the
                            // pass's start).
                            uint64_t clock = 0, step = 0, carried = 0;
                            const auto effects = [&](int parts, uint32_t &left) {
                                apply();
                                const CheckEffects before = check_counts(&acc);
                                const uint64_t blocked = psx_cyc_batch_blocked();
                                carried = parts == 1 ? blocked : carried;
                                left = k_psx_branch_all;
                                if (parts >= 2) {
                                    if (parts == 2) {
                                        clock = 4990;
                                        left = psx_compiled_branch_quiet_pass(&ctx, clock, step);
                                    } else {
                                        clock = psx_cycle_count;
                                        step = g_psx_cyc_batch;
                                        g_psx_cyc_batch = 0;
                                        g_psx_cyc_batch_limit = 0;
                                        left = psx_compiled_branch_quiet_steady(&ctx, clock, step);
                                    }
                                    if (left != k_psx_branch_done)
                                        psx_compiled_branch_rest(&ctx, left, k_resume);
                                } else if (parts) {
                                    left = psx_compiled_branch_quiet(&ctx, blocked);
                                    if (left != k_psx_branch_done)
                                        psx_compiled_branch_rest(&ctx, left, k_resume);
                                } else {
                                    psx_compiled_flush(blocked);
                                    psx_compiled_check(&ctx, k_resume);
                                }
                                const auto out = std::make_tuple(counts_since(check_counts(&acc), before), psx_next_service_cycle,
                                                                 g_psx_cyc_batch_limit, g_psx_cyc_local_acc == &acc,
                                                                 psx_cyc_batch_blocked());
                                psx_cyc_set_local_acc(nullptr);
                                g_event_step_conservative = 0;
                                psx_cyc_mode_update();
                                return out;
                            };
                            uint32_t left = 0, unused = 0;
                            const auto got = effects(1, left);
                            const auto want = effects(0, unused);
                            const bool quiet = left == k_psx_branch_done;
                            const std::string what = std::string(c.what) + ", defer " + std::to_string(defer) + " acc " +
                                                     std::to_string(int(acc_installed)) + " conservative " +
                                                     std::to_string(conservative) + " service " + std::to_string(service) +
                                                     " slice " + std::to_string(slice);
                            EXPECT_TRUE(got == want) << what;
                            const bool plain = defer == 1 && !acc_installed && conservative == 0;
                            // A commit runs the service only where it moves the clock.
                            const bool short_of_service = service == k_never || c.batch < service || c.batch == 0;
                            EXPECT_EQ(quiet, c.quiet && plain && short_of_service && !slice) << what;
                            // With slicing on a quiet check leaves the target's head, which offers the slice.
                            if (slice && c.quiet && plain && short_of_service) {
                                EXPECT_EQ(left, k_psx_branch_head) << what;
                            }
                            if (quiet) {
                                EXPECT_EQ(std::get<0>(got).cycle_count, 5000u + c.batch) << what;
                                EXPECT_EQ(std::get<4>(got), 0u) << what;
                            }
                            // A warm pass's back edge and a steady pass's, where the charge mode is 0 and
                            // the commit short of the service point (the head asked): the same, the clock
                            // the commit's.
                            if (carried == 0 && (service == k_never || c.batch < service))
                                for (const int parts : {2, 3}) {
                                    uint32_t pass_left = 0;
                                    EXPECT_TRUE(effects(parts, pass_left) == want) << what << " parts " << parts;
                                    EXPECT_EQ(pass_left, left) << what << " parts " << parts;
                                    EXPECT_EQ(clock, 5000u + c.batch) << what << " parts " << parts;
                                    EXPECT_EQ(step, parts == 2 ? 10u + c.batch : c.batch) << what << " parts " << parts;
                                }
                            ++cases;
                        }
    EXPECT_EQ(cases, 11 * 2 * 2 * 2 * 5 * 2);
}

// A function's exit as one helper against the flush with the carried mode then the leave: from the same
// state both leave the same counts, clock, batch and its limit, service point, accumulator, pc, quiet-exit
// mark and deferral depth, for the inputs of the quiet rule that decide its road, with the commit short of
// the service point, reaching it or past it, the point reached before it, outermost, nested and outside a
// function, in the conservative mode, with an accumulator installed and with slicing on, to another function
// and to its own entry.
TEST_F(CompiledHelpers, ExitMatchesTheFlushThenTheLeave)
{
    constexpr uint32_t k_to = 0x80031040u;
    constexpr uint32_t k_own_entry = 0x80031000u; // the function the exit leaves
    constexpr uint32_t k_cleared_mark = 1;      // as the run loop leaves it before each call
    struct Case {
        const char *what;
        uint32_t batch;
        int32_t mute, idle, frozen;
        uint32_t maintenance, istat, imask, sr, in_exception;
    };
    const Case k_cases[] = {
        {"nothing pending", 0, 0, 0, 0, 7, 0, 0, 0x401u, 0},
        {"a batch to commit", 40, 0, 0, 0, 7, 0, 0, 0x401u, 0},
        {"the recorder muted", 40, 2, 0, 0, 7, 0, 0, 0x401u, 0},
        {"maintenance due", 40, 0, 0, 0, k_psx_irq_maintenance_period - 1, 0, 0, 0x401u, 0},
        {"interrupt with IEc clear", 40, 0, 0, 0, 7, 0x4u, 0x4u, 0x400u, 0},
        {"inside a delivery", 40, 0, 0, 0, 7, 0, 0, 0x400u, 1},
        {"idle skip unsettled", 40, 0, -1, 0, 7, 0, 0, 0x401u, 0},
        {"guest time frozen", 40, 0, 0, 1, 7, 0, 0, 0x401u, 0},
    };
    constexpr uint64_t k_never = std::numeric_limits<uint64_t>::max();
    uint32_t acc = 0;
    int cases = 0;
    for (const Case &c : k_cases)
        for (const int32_t defer : {1, 2, 0})
            for (const bool acc_installed : {false, true})
                for (const int32_t conservative : {0, 1})
                    for (const uint64_t service : {k_never, uint64_t(0), uint64_t(10), uint64_t(40), uint64_t(41)})
                        for (const int32_t slice : {0, 1})
                            for (const uint32_t to : {k_to, k_own_entry}) {
                                const auto effects = [&](bool helper) {
                                    clock_inside_a_function(5000, c.batch);
                                    g_psx_precise_slice = slice;
                                    psx_irq_slice_update(slice);
                                    g_psx_cyc_bb_defer = defer;
                                    psx_next_service_cycle = service == k_never ? service : 5000 + service;
                                    g_event_step_conservative = conservative;
                                    g_ls_suppress_record = c.mute;
                                    g_idle_skip_enabled = c.idle;
                                    psx_irq_maintenance_set(c.maintenance);
                                    g_psx_guest_time_frozen = c.frozen;
                                    g_irq_in_exception = c.in_exception;
                                    psx_irq_held_update();
                                    i_stat = c.istat;
                                    i_mask = c.imask;
                                    ctx.cop0[PSX_COP0_SR] = c.sr;
                                    ctx.cop0[PSX_COP0_CAUSE] = 0;
                                    psx_irq_inputs_update(&ctx);
                                    ctx.pc = 0;
                                    g_psx_compiled_quiet_exit = k_cleared_mark;
                                    acc = 9;
                                    psx_cyc_set_local_acc(acc_installed ? &acc : nullptr);
                                    psx_cyc_mode_update();
                                    const CheckEffects before = check_counts(&acc);
                                    const uint64_t blocked = psx_cyc_batch_blocked();
                                    if (helper) {
                                        psx_compiled_exit(&ctx, to, blocked);
                                    } else {
                                        psx_compiled_flush(blocked);
                                        psx_compiled_leave(&ctx, to);
                                    }
                                    const auto out =
                                        std::make_tuple(counts_since(check_counts(&acc), before), psx_next_service_cycle,
                                                        g_psx_cyc_batch_limit, g_psx_cyc_local_acc == &acc, ctx.pc,
                                                        g_psx_cyc_bb_defer, g_psx_compiled_quiet_exit);
                                    psx_cyc_set_local_acc(nullptr);
                                    g_event_step_conservative = 0;
                                    psx_cyc_mode_update();
                                    return out;
                                };
                                const auto got = effects(true);
                                const auto want = effects(false);
                                EXPECT_TRUE(got == want) << c.what << ", defer " << defer << " acc " << acc_installed
                                                         << " conservative " << conservative << " service " << service
                                                         << " slice " << slice << " to " << std::hex << to;
                                // The quiet road: everything committed, the mark on the target and one level left.
                                if (std::get<6>(got) != k_cleared_mark) {
                                    EXPECT_EQ(std::get<6>(got), to) << c.what;
                                    EXPECT_EQ(std::get<0>(got).cycle_count, 5000u + c.batch) << c.what;
                                    EXPECT_EQ(std::get<5>(got), std::max(defer - 1, 0)) << c.what;
                                }
                                ++cases;
                            }
    EXPECT_EQ(cases, 8 * 3 * 2 * 2 * 5 * 2 * 2);
}

// With nothing batched the exit zeroes the batch's limit too, where the flush leaves it: a limit beside an
// empty batch is never read, so the charges made after the exit, outside the function, leave the clock,
// the batch and the limit beside it as from the flush then the leave, whatever limit was left and
// wherever the service is.
TEST_F(CompiledHelpers, ExitWithNothingBatchedLeavesTheChargesAfterItAsTheFlushThenTheLeave)
{
    constexpr uint32_t k_to = 0x80031040u;
    int cases = 0;
    for (const uint32_t stale : {0u, 3u, 1000u})
        for (const uint64_t service : {uint64_t(2), uint64_t(50), uint64_t(5000)})
            for (const uint32_t charge : {1u, 40u, 4000u}) {
                const auto effects = [&](bool helper) {
                    clock_inside_a_function(5000, 0);
                    g_psx_cyc_batch_limit = stale;
                    psx_next_service_cycle = 5000 + service;
                    psx_irq_maintenance_set(7);
                    ctx.pc = 0;
                    const uint64_t blocked = psx_cyc_batch_blocked();
                    if (helper) {
                        psx_compiled_exit(&ctx, k_to, blocked);
                    } else {
                        psx_compiled_flush(blocked);
                        psx_compiled_leave(&ctx, k_to);
                    }
                    const auto left = std::make_tuple(ctx.pc, g_psx_cyc_bb_defer, g_psx_cyc_batch);
                    psx_cyc_charge(charge);
                    psx_cyc_charge(charge);
                    // The limit as the charges read it: beside a batch alone.
                    return std::make_tuple(left, psx_cycle_count, g_psx_cyc_batch,
                                           g_psx_cyc_batch != 0 ? g_psx_cyc_batch_limit : 0u);
                };
                const auto got = effects(true);
                const auto want = effects(false);
                EXPECT_TRUE(got == want) << "stale limit " << stale << " service " << service << " charge " << charge;
                EXPECT_EQ(std::get<0>(std::get<0>(got)), k_to);
                ++cases;
            }
    EXPECT_EQ(cases, 27);
}

// A quiet branch into a block that is a run of register steps ending in the function's exit, taken as
// one (one commit, the gate counted by two), against the branch's check, the block's clear entry and the
// exit one after the other: where it is taken it leaves the same counts, clock, batch and its limit,
// service point, accumulator, pc, quiet-exit mark, deferral depth and stall counter; where it declines,
// nothing changed. It is taken exactly where both checks are quiet and neither commit reaches the
// service: maintenance due at either check, an input of the quiet rule on, slicing on, the service reached
// by the exit's commit alone, outside a function, the conservative mode or an accumulator installed
// decline.
TEST_F(CompiledHelpers, BranchIntoAnExitBlockMatchesTheBranchThenTheExit)
{
    constexpr uint32_t k_to = 0x80031040u, k_block = 0x800310C4u;
    constexpr uint32_t k_cleared_mark = 1; // as the run loop leaves it before each call
    constexpr uint32_t k_steps = 2, k_mask = 0x80000000u;
    constexpr uint32_t P = k_psx_irq_maintenance_period;
    struct Case {
        const char *what;
        uint32_t batch;
        int32_t mute;
        uint32_t maintenance, istat, imask, sr, in_exception;
        bool quiet; // both checks quiet
    };
    const Case k_cases[] = {
        {"nothing pending", 0, 0, 7, 0, 0, 0x401u, 0, true},
        {"a batch to commit", 40, 0, 7, 0, 0, 0x401u, 0, true},
        {"two checks before maintenance", 40, 0, P - 3, 0, 0, 0x401u, 0, true},
        {"maintenance due at the exit", 40, 0, P - 2, 0, 0, 0x401u, 0, false},
        {"maintenance due at the branch", 40, 0, P - 1, 0, 0, 0x401u, 0, false},
        {"the recorder muted", 40, 2, 7, 0, 0, 0x401u, 0, false},
        {"interrupt with IEc clear", 40, 0, 7, 0x4u, 0x4u, 0x400u, 0, false},
        {"inside a delivery", 40, 0, 7, 0, 0, 0x400u, 1, false},
    };
    constexpr uint64_t k_never = std::numeric_limits<uint64_t>::max();
    uint32_t acc = 0;
    int cases = 0, taken = 0;
    for (const Case &c : k_cases)
        for (const int32_t defer : {1, 2, 0})
            for (const bool acc_installed : {false, true})
                for (const int32_t conservative : {0, 1})
                    for (const uint64_t service : {k_never, uint64_t(0), uint64_t(40), uint64_t(41), uint64_t(42), uint64_t(43)})
                        for (const int32_t slice : {0, 1}) {
                            // form: 0 nothing, 1 the branch into the exit as one, 2 the branch's check, then
                            // where it left nothing the clear entry and the exit, else the check's rest.
                            bool took = false;
                            const auto effects = [&](int form) {
                                clock_inside_a_function(5000, c.batch);
                                g_psx_precise_slice = slice;
                                psx_irq_slice_update(slice);
                                g_psx_cyc_bb_defer = defer;
                                psx_next_service_cycle = service == k_never ? service : 5000 + service;
                                g_event_step_conservative = conservative;
                                g_ls_suppress_record = c.mute;
                                psx_irq_maintenance_set(c.maintenance);
                                g_irq_in_exception = c.in_exception;
                                psx_irq_held_update();
                                i_stat = c.istat;
                                i_mask = c.imask;
                                ctx.cop0[PSX_COP0_SR] = c.sr;
                                ctx.cop0[PSX_COP0_CAUSE] = 0;
                                psx_irq_inputs_update(&ctx);
                                ctx.pc = 0;
                                ctx.load_stall[31] = 3;
                                // Both marks clear, as the charged run before a clear entry leaves them.
                                ctx.prev_load_reg = k_cpu_no_load_reg;
                                g_psx_compiled_quiet_exit = k_cleared_mark;
                                acc = 9;
                                psx_cyc_set_local_acc(acc_installed ? &acc : nullptr);
                                psx_cyc_mode_update();
                                const CheckEffects before = check_counts(&acc);
                                const uint64_t blocked = psx_cyc_batch_blocked();
                                if (form == 1) {
                                    took = psx_compiled_branch_exit<k_steps>(blocked);
                                    if (took) {
                                        psx_cyc_clear_stalls(&ctx, k_mask);
                                        psx_compiled_exit_counted(&ctx, k_to);
                                    }
                                } else if (form == 2) {
                                    const uint32_t left = psx_compiled_branch_quiet(&ctx, blocked);
                                    if (left == k_psx_branch_done) {
                                        psx_compiled_run_clear<k_steps, k_mask>(&ctx);
                                        psx_compiled_exit(&ctx, k_to, 0);
                                    } else {
                                        psx_compiled_branch_rest(&ctx, left, k_block);
                                    }
                                }
                                const auto out = std::make_tuple(counts_since(check_counts(&acc), before), psx_next_service_cycle,
                                                                 g_psx_cyc_batch_limit, g_psx_cyc_local_acc == &acc, ctx.pc,
                                                                 g_psx_cyc_bb_defer, g_psx_compiled_quiet_exit, ctx.load_stall[31]);
                                psx_cyc_set_local_acc(nullptr);
                                g_event_step_conservative = 0;
                                psx_cyc_mode_update();
                                return out;
                            };
                            const auto got = effects(1);
                            const std::string what = std::string(c.what) + ", defer " + std::to_string(defer) + " acc " +
                                                     std::to_string(int(acc_installed)) + " conservative " +
                                                     std::to_string(conservative) + " service " + std::to_string(service) +
                                                     " slice " + std::to_string(slice);
                            EXPECT_TRUE(got == (took ? effects(2) : effects(0))) << what;
                            const bool plain = defer != 0 && !acc_installed && conservative == 0 && slice == 0;
                            EXPECT_EQ(took, c.quiet && plain && (service == k_never || service > c.batch + k_steps)) << what;
                            if (took) {
                                EXPECT_EQ(std::get<0>(got).cycle_count, 5000u + c.batch + k_steps) << what;
                                EXPECT_EQ(std::get<6>(got), k_to) << what;
                                ++taken;
                            }
                            ++cases;
                        }
    EXPECT_EQ(cases, 8 * 3 * 2 * 2 * 6 * 2);
    EXPECT_GT(taken, 0);
}

// The GTE waits of the transfers, with their common case (the last command done) in line, and the forms
// that carry the charge mode, which also wait in line: from the same state each leaves the same clock,
// batch, accumulator and load-delay fields as the runtime wait, whether the command is done, finishing
// inside the batch or still running, with a batch or an accumulator to commit first, a scaled clock, or
// the batch or the wait reaching the next service; the carried mode is left as read afresh.
TEST_F(CompiledHelpers, GteWaitsMatchTheRuntimeWaits)
{
    struct Case {
        const char *what;
        uint32_t batch, acc;
        bool acc_installed;
        int64_t ready; // the command's ready cycle, relative to the committed clock
        uint32_t recip;
        int64_t service; // the next service, relative to the committed clock (0: none)
    };
    const Case k_cases[] = {
        {"done long ago", 0, 0, false, -40, 0x10000u, 0},
        {"done this cycle", 0, 0, false, 0, 0x10000u, 0},
        {"running", 0, 0, false, 23, 0x10000u, 0},
        {"done once the batch is in", 12, 0, false, 7, 0x10000u, 0},
        {"still running past the batch", 12, 0, false, 30, 0x10000u, 0},
        {"ready with the batch's last cycle", 12, 0, false, 12, 0x10000u, 0},
        {"accumulator holding cycles", 3, 9, true, 10, 0x10000u, 0},
        {"accumulator installed and empty", 3, 0, true, 2, 0x10000u, 0},
        {"scaled clock, running", 6, 0, false, 20, 0x8000u, 0},
        {"the wait ends just short of the service", 4, 0, false, 20, 0x10000u, 21},
        {"the wait reaches the service", 4, 0, false, 20, 0x10000u, 20},
        {"the batch reaches the service", 12, 0, false, 5, 0x10000u, 12},
        {"the batch passes the service, the wait after", 12, 0, false, 30, 0x10000u, 8},
    };
    uint32_t acc = 0;
    const auto apply = [&](const Case &c) {
        clock_inside_a_function(5000, c.batch);
        psx_next_service_cycle = c.service ? (uint64_t)(5000 + c.service) : std::numeric_limits<uint64_t>::max();
        g_psx_gcs_recip_q16 = c.recip;
        acc = c.acc;
        psx_cyc_set_local_acc(c.acc_installed ? &acc : nullptr);
        psx_cyc_mode_update();
        CPUState a = with_stall(ctx, {0, 0, 32}, 3);
        a.gte_ready_cycle = (uint64_t)(5000 + c.ready);
        return a;
    };
    // The runtime's wait and the compiled ones, for the stall and for a read into r9.
    using Wait = void (*)(CPUState *);
    struct Form {
        const char *what;
        Wait runtime, compiled;
        bool carried; // leaves the mode in s_blocked
    };
    static uint64_t s_blocked;
    const Form k_forms[] = {
        {"stall", psx_gte_stall, [](CPUState *x) { psx_compiled_gte_stall(x); }, false},
        {"read", [](CPUState *x) { psx_gte_read(x, 9); }, [](CPUState *x) { psx_compiled_gte_read(x, 9); }, false},
        {"carried stall", psx_gte_stall,
         [](CPUState *x) {
             s_blocked = psx_cyc_batch_blocked();
             psx_compiled_gte_stall(x, s_blocked);
         },
         true},
        {"carried read", [](CPUState *x) { psx_gte_read(x, 9); },
         [](CPUState *x) {
             s_blocked = psx_cyc_batch_blocked();
             psx_compiled_gte_read(x, 9, s_blocked);
         },
         true},
    };
    for (const Case &c : k_cases)
        for (const Form &f : k_forms) {
            const std::string what = std::string(c.what) + " (" + f.what + ")";
            CPUState a = apply(c);
            f.runtime(&a);
            const Globals want = save();
            const uint32_t want_acc = acc;

            CPUState b = apply(c);
            s_blocked = 0;
            f.compiled(&b);
            const Globals got = save();
            expect_same(want, got, a, b, what.c_str());
            EXPECT_EQ(want_acc, acc) << what;
            EXPECT_EQ(want.next_service, got.next_service) << what;
            EXPECT_EQ(a.gte_ready_cycle, b.gte_ready_cycle) << what;
            if (f.carried) {
                EXPECT_EQ(s_blocked, psx_cyc_batch_blocked()) << what;
            }
            psx_cyc_set_local_acc(nullptr);
        }
}

// The multiplier's timing with the charge mode carried: the set of a multiply or divide and the wait of
// a move from HI or LO leave what psx_muldiv_set and psx_muldiv_stall leave (clock, batch, accumulator,
// the result's ready cycle and the running window's counter), with the result ready long ago, in one
// cycle, inside or past the batch, a batch or the wait reaching the next service, a scaled clock or an
// accumulator installed; the carried mode is left as read afresh. The multiplier's time follows the
// operand's size as the runtime's does.
TEST_F(CompiledHelpers, MultiplierTimingMatchesTheRuntime)
{
    struct Case {
        const char *what;
        uint32_t batch;
        int64_t ready, service; // relative to the committed clock (service 0: none)
        uint32_t recip;
        bool acc_installed;
        uint8_t window; // the running window's counter
    };
    const Case k_cases[] = {
        {"ready long ago", 3, -20, 0, 0x10000u, false, 0},
        {"ready with the batch", 3, 3, 0, 0x10000u, false, 2},
        {"one cycle left", 3, 4, 0, 0x10000u, false, 2},
        {"waiting, the window outlasting it", 2, 6, 0, 0x10000u, false, 9},
        {"waiting past the window", 2, 14, 0, 0x10000u, false, 3},
        {"no batch, waiting", 0, 9, 0, 0x10000u, false, 0},
        {"the wait ends just short of the service", 2, 12, 13, 0x10000u, false, 0},
        {"the wait reaches the service", 2, 12, 12, 0x10000u, false, 0},
        {"the batch reaches the service", 5, 12, 5, 0x10000u, false, 0},
        {"scaled clock", 2, 12, 0, 0x8000u, false, 0},
        {"accumulator installed", 2, 12, 0, 0x10000u, true, 0},
    };
    uint32_t acc = 0;
    const auto apply = [&](const Case &c) {
        clock_inside_a_function(5000, c.batch);
        psx_next_service_cycle = c.service ? (uint64_t)(5000 + c.service) : std::numeric_limits<uint64_t>::max();
        g_psx_gcs_recip_q16 = c.recip;
        g_psx_gcs_frac = 0x1234u;
        acc = 4;
        psx_cyc_set_local_acc(c.acc_installed ? &acc : nullptr);
        psx_cyc_mode_update();
        CPUState a = with_stall(ctx, {6, c.window, 32}, 3);
        a.muldiv_ready_cycle = (uint64_t)(5000 + c.ready);
        return a;
    };
    static uint64_t s_blocked;
    struct Form {
        const char *what;
        void (*runtime)(CPUState *), (*compiled)(CPUState *);
    };
    const Form k_forms[] = {
        {"set", [](CPUState *x) { psx_muldiv_set(x, 10); }, [](CPUState *x) { psx_compiled_muldiv_set(x, 10, s_blocked); }},
        {"stall", psx_muldiv_stall, [](CPUState *x) { psx_compiled_muldiv_stall(x, s_blocked); }},
    };
    for (const Case &c : k_cases)
        for (const Form &f : k_forms) {
            const std::string what = std::string(c.what) + " (" + f.what + ")";
            CPUState a = apply(c);
            f.runtime(&a);
            const Globals want = save();
            const uint32_t want_acc = acc;

            CPUState b = apply(c);
            s_blocked = psx_cyc_batch_blocked();
            f.compiled(&b);
            const Globals got = save();
            expect_same(want, got, a, b, what.c_str());
            EXPECT_EQ(want_acc, acc) << what;
            EXPECT_EQ(want.next_service, got.next_service) << what;
            EXPECT_EQ(a.muldiv_ready_cycle, b.muldiv_ready_cycle) << what;
            EXPECT_EQ(s_blocked, psx_cyc_batch_blocked()) << what;
            psx_cyc_set_local_acc(nullptr);
        }
}

// A GTE command and its latency: the compiled form, with psx_gte_set's common case in line, leaves what
// gte_execute's command then psx_gte_set leave (clock, batch, accumulator and the command's ready cycle) with
// the last command done or still running, a batch short of or reaching the service, a scaled clock or an
// accumulator installed; the carried mode is left as read afresh.
TEST_F(CompiledHelpers, GteCommandMatchesTheRuntimeCommand)
{
    struct Case {
        const char *what;
        uint32_t batch;
        int64_t ready, service; // relative to the committed clock (service 0: none)
        uint32_t recip;
        bool acc_installed;
    };
    const Case k_cases[] = {
        {"last command done", 6, -3, 0, 0x10000u, false},
        {"last command done with the batch's last cycle", 6, 6, 0, 0x10000u, false},
        {"last command still running", 6, 9, 0, 0x10000u, false},
        {"no batch", 0, 0, 0, 0x10000u, false},
        {"batch short of the service", 6, 0, 7, 0x10000u, false},
        {"batch reaching the service", 6, 0, 6, 0x10000u, false},
        {"scaled clock", 6, 0, 0, 0x8000u, false},
        {"accumulator installed", 6, 0, 0, 0x10000u, true},
    };
    constexpr uint32_t k_commands[] = {0x0280030u /* RTPT */, 0x1400006u /* NCLIP */, 0x108041Bu /* NCCS */};
    uint32_t acc = 0;
    const auto apply = [&](const Case &c) {
        clock_inside_a_function(5000, c.batch);
        psx_next_service_cycle = c.service ? (uint64_t)(5000 + c.service) : std::numeric_limits<uint64_t>::max();
        g_psx_gcs_recip_q16 = c.recip;
        g_psx_gcs_frac = 0;
        acc = 4;
        psx_cyc_set_local_acc(c.acc_installed ? &acc : nullptr);
        psx_cyc_mode_update();
        CPUState a = ctx;
        a.gte_ready_cycle = (uint64_t)(5000 + c.ready);
        return a;
    };
    for (const Case &c : k_cases)
        for (const uint32_t command : k_commands) {
            const std::string what = std::string(c.what) + " " + std::to_string(command & 0x3F);
            CPUState a = apply(c);
            psx_hle_gte_execute(&a, command);
            psx_gte_set(&a, psx_gte_cmd_latency(command));
            const Globals want = save();
            const uint32_t want_acc = acc;

            CPUState b = apply(c);
            uint64_t blocked = 0;
            psx_compiled_gte_command(&b, command, blocked);
            const Globals got = save();
            expect_same(want, got, a, b, what.c_str());
            EXPECT_EQ(want_acc, acc) << what;
            EXPECT_EQ(want.next_service, got.next_service) << what;
            EXPECT_EQ(a.gte_ready_cycle, b.gte_ready_cycle) << what;
            EXPECT_EQ(a.gte_data[24], b.gte_data[24]) << what;
            EXPECT_EQ(blocked, psx_cyc_batch_blocked()) << what;
            psx_cyc_set_local_acc(nullptr);
        }
}

// With idle skip on, the check decides its common case in line (the idle note does nothing or starts
// over here) and leaves every other case, unchanged, to the runtime check: in each state both forms (the
// check, and a function's exit) end with the same counters, recorded check, note place and skips.
TEST_F(CompiledHelpers, CheckPointWithIdleSkipOnMatchesTheRuntimeCheck)
{
    constexpr uint32_t k_resume = 0x80031040u, k_elsewhere = 0x80031100u, k_dirty_resume = 0x80040010u;
    struct Case {
        const char *what;
        uint32_t place;       // where the note was last
        uint64_t stores, mmio; // stores and I/O since
        uint32_t batch, istat, maintenance, dirty_resume;
        int32_t replay, suppress, bail, precise, selfcheck, netplay;
        bool acc_installed;
        bool quiet; // decided in line
    };
    const Case k_cases[] = {
        {"a new place", k_elsewhere, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, false, true},
        {"a store since", k_resume, 1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, false, true},
        {"an I/O access since", k_resume, 0, 3, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, false, true},
        {"a batch committed first", k_elsewhere, 0, 0, 40, 0, 7, 0, 0, 0, 0, 0, 0, 0, false, true},
        {"the dirty-RAM resume address", k_resume, 0, 0, 0, 0, 7, k_dirty_resume, 0, 0, 0, 0, 0, 0, false, true},
        // A replay or a paused note keeps the summary word off idle skip on alone: the runtime check has them.
        {"a replay running", k_resume, 0, 0, 0, 0, 7, 0, 1, 0, 0, 0, 0, 0, false, false},
        {"the note suppressed", k_resume, 0, 0, 0, 0, 7, 0, 0, 1, 0, 0, 0, 0, false, false},
        {"the same place with nothing since", k_resume, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"a call bailing", k_elsewhere, 0, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, false, false},
        {"precise mode", k_elsewhere, 0, 0, 0, 0, 7, 0, 0, 0, 0, 1, 0, 0, false, false},
        {"an interrupt pending", k_elsewhere, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"maintenance due", k_elsewhere, 0, 0, 0, 0, k_psx_irq_maintenance_period - 1, 0, 0, 0, 0, 0, 0, 0, false, false},
        {"a self-check seen", k_elsewhere, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 1, 0, false, false},
        {"a netplay session seen", k_elsewhere, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 1, false, false},
        {"an accumulator installed", k_elsewhere, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, true, false},
    };
    uint32_t acc = 0;
    const auto apply = [&](const Case &c) {
        psx_cycle_count = 5000;
        g_psx_cyc_batch = c.batch;
        g_psx_cyc_batch_limit = 0;
        g_psx_cyc_bb_defer = 1;
        g_ls_suppress_record = 1;
        g_idle_skip_enabled = 1;
        g_fake.selfcheck_enabled = c.selfcheck;
        g_fake.netplay_active = c.netplay;
        psx_interrupts_session_refresh();
        psx_irq_maintenance_set(c.maintenance);
        i_stat = c.istat;
        i_mask = 1;
        ctx.cop0[PSX_COP0_SR] = 0x400u; // no delivery: a pending interrupt takes the runtime's evaluation only
        ctx.cop0[PSX_COP0_CAUSE] = 0;
        psx_irq_inputs_update(&ctx);
        g_ls_replay_active = c.replay;
        g_idle_note_suppress = c.suppress;
        g_psx_call_bail = c.bail;
        g_precise_mode = c.precise;
        g_dirty_safe_resume_pc = c.dirty_resume;
        psx_idle_reset();
        // Starting over clears the snapshot and a repeat takes one: either shows.
        g_psx_idle_note_place = {c.place, c.place != k_resume || c.stores || c.mmio ? 1 : 0,
                                 g_guest_store_count - c.stores, g_mmio_access_count - c.mmio};
        acc = 0;
        psx_cyc_set_local_acc(c.acc_installed ? &acc : nullptr);
        psx_cyc_mode_update();
    };
    const auto effects = [&] {
        const PsxIdleNotePlace &n = g_psx_idle_note_place;
        return std::make_tuple(check_counts(&acc), ctx.pc, g_psx_cyc_bb_defer, n.pc, n.have_snap, n.stores, n.mmio,
                               g_idle_skip_count, g_irq_in_exception);
    };
    // The effects of one form of the check from the case's state, its counts as added by the check.
    const auto run = [&](const Case &c, void (*form)(CPUState *, uint32_t)) {
        ctx.pc = 0;
        apply(c);
        const auto start = effects();
        form(&ctx, k_resume);
        auto e = effects();
        std::get<0>(e) = counts_since(std::get<0>(e), std::get<0>(start));
        std::get<7>(e) -= std::get<7>(start);
        psx_cyc_set_local_acc(nullptr);
        return e;
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.what);
        ctx.pc = 0;
        apply(c);
        psx_compiled_flush();
        const auto before = effects();
        const bool quiet = psx_idle_check_quiet(&ctx, k_resume);
        EXPECT_EQ(quiet, c.quiet);
        if (!quiet) {
            EXPECT_TRUE(effects() == before) << "declining changed the state";
        }
        psx_cyc_set_local_acc(nullptr);

        EXPECT_TRUE(run(c, [](CPUState *cx, uint32_t pc) {
                        psx_compiled_flush();
                        psx_compiled_check(cx, pc);
                    }) == run(c, [](CPUState *cx, uint32_t pc) {
                        psx_cyc_batch_flush();
                        psx_check_interrupts_at(cx, pc);
                    }));
        EXPECT_TRUE(run(c, [](CPUState *cx, uint32_t pc) {
                        psx_compiled_flush();
                        psx_compiled_leave(cx, pc);
                    }) == run(c, [](CPUState *cx, uint32_t pc) {
                        psx_compiled_flush();
                        psx_check_interrupts_at(cx, pc);
                        cx->pc = pc;
                        psx_cyc_bb_defer_end();
                    }))
            << "at a function's exit";
    }
    g_fake.selfcheck_enabled = g_fake.netplay_active = 0;
    g_ls_replay_active = g_idle_note_suppress = g_psx_call_bail = g_precise_mode = 0;
    g_dirty_safe_resume_pc = 0;
    g_idle_skip_enabled = 0;
    psx_interrupts_session_refresh();
    i_stat = i_mask = 0;
}

// Inside an interrupt handler, which runs with interrupts disabled and meets a check at each of its
// branches, the check point ends as the full check does in every state of the handler: both leave the
// same counts, clock, recorded check, record mute and note.
TEST_F(CompiledHelpers, CheckInsideAHandlerMatchesTheFullCheck)
{
    constexpr uint32_t k_resume = 0x80031040u;
    struct Case {
        const char *what;
        uint32_t batch;
        bool acc_installed;
        int32_t mute, idle, flush_again, frozen, netplay;
        uint32_t istat, sr;
    };
    const Case k_cases[] = {
        {"IEc clear, nothing pending", 0, false, 0, 0, 0, 0, 0, 0, 0x400u},
        {"IEc clear, an interrupt pending", 0, false, 0, 0, 0, 0, 0, 0x4u, 0x400u},
        {"IEc clear, the recorder muted", 0, false, 2, 0, 0, 0, 0, 0x1u, 0x400u},
        {"IEc clear, idle skip on", 0, false, 1, 1, 0, 0, 0, 0, 0x400u},
        {"IEc clear, a batch to commit", 30, false, 1, 1, 0, 0, 0, 0, 0x400u},
        {"IEc clear, an accumulator installed", 0, true, 0, 0, 0, 0, 0, 0, 0x400u},
        {"IEc clear, a frame owed", 0, false, 0, 0, 1, 0, 0, 0, 0x400u},
        {"IEc clear, a netplay session seen", 0, false, 1, 0, 0, 0, 1, 0, 0x400u},
        {"IEc clear, time frozen", 0, false, 1, 0, 0, 1, 0, 0, 0x400u},
        {"IEc set, nothing pending", 0, false, 1, 0, 0, 0, 0, 0, 0x401u},
        {"IEc set, idle skip on", 0, false, 0, 1, 0, 0, 0, 0, 0x401u},
    };
    uint32_t acc = 0;
    const auto run = [&](const Case &c, bool full) {
        clock_inside_a_function(5000, c.batch);
        g_ls_suppress_record = c.mute;
        g_idle_skip_enabled = c.idle;
        g_fake.netplay_active = c.netplay;
        psx_interrupts_session_refresh();
        g_psx_irq_quiet.flush_again = c.flush_again;
        psx_irq_maintenance_set(7);
        g_psx_guest_time_frozen = c.frozen;
        g_irq_in_exception = 1;
        psx_irq_held_update();
        i_stat = c.istat;
        i_mask = c.istat;
        ctx.cop0[PSX_COP0_SR] = c.sr;
        ctx.cop0[PSX_COP0_CAUSE] = 0;
        psx_irq_inputs_update(&ctx);
        psx_idle_reset();
        acc = 0;
        psx_cyc_set_local_acc(c.acc_installed ? &acc : nullptr);
        psx_cyc_mode_update();
        psx_irq_arm_compiled_resume_pc(k_resume);
        const CheckEffects before = check_counts(&acc);
        if (full)
            psx_check_interrupts(&ctx);
        else
            psx_check_interrupts_at(&ctx, k_resume);
        const CheckEffects e = counts_since(check_counts(&acc), before);
        psx_cyc_set_local_acc(nullptr);
        return std::make_tuple(e, g_psx_irq_quiet.flush_again, g_psx_idle_note_place.pc, g_idle_skip_count);
    };
    for (const Case &c : k_cases) {
        const auto want = run(c, true);
        EXPECT_TRUE(run(c, false) == want) << c.what;
        EXPECT_EQ(std::get<0>(want).entry, c.frozen ? 0u : 1u) << c.what;
    }
    g_fake.netplay_active = 0;
    psx_interrupts_session_refresh();
}
