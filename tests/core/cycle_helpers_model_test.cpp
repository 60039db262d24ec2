// The inline cycle helpers against a plain model of the same rules, written straight from them: random
// runs of steps, word, halfword and LWL/LWR loads, flushes, nesting changes and mode switches go through
// both, from the same boot, and every observable (the clock, the batch, the load-delay fields, the loaded
// values, the devices' advances) must match after every operation.
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_load_delay.h"
#include "tests/core/fakes/core_fixture.h"

namespace {

// ---- The model: each rule as written, one branch per case, nothing shared with the helpers' fast paths.

void model_charge(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u || g_ls_replay_active || g_event_step_conservative || psx_in_device_service ||
        g_psx_cyc_local_acc) {
        psx_cyc_charge_slow(n);
        return;
    }
    uint32_t batch = g_psx_cyc_batch;
    uint32_t sum = batch + n;
    if (sum < batch) {
        psx_advance_cycles(n);
    } else if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = sum;
    } else if (batch != 0) {
        if (sum < g_psx_cyc_batch_limit) g_psx_cyc_batch = sum;
        else psx_advance_cycles(n);
    } else {
        psx_cyc_charge_batch(n);
    }
}

// The load-delay rule of core/psx_load_delay.h, its charges made as the model charges.
// The issue cycle and the counters of the registers in mask (but r0's) cleared, as the timed loads take it.
void model_issue(CPUState *ctx, uint32_t mask) {
    if (const uint32_t issue = psx_load_delay_issue(ctx)) model_charge(issue);
    for (int r = 1; r < 32; ++r)
        if (mask & (1u << r)) ctx->load_stall[r] = 0;
}

void model_step(CPUState *ctx, uint32_t mask) {
    if (const uint32_t issue = psx_load_delay_issue(ctx)) model_charge(issue);
    psx_load_delay_step_end(ctx, mask);
}

void model_load_timing(CPUState *ctx, uint32_t target, uint32_t reads) {
    if (const uint32_t issue = psx_load_delay_issue(ctx)) model_charge(issue);
    const uint32_t committed = psx_load_delay_load_commit(ctx, target, reads);
    ctx->pending_load_reg = 32;
    ctx->pending_load_latency = (int32_t)k_psx_load_cycles_ram;
    model_charge(psx_load_delay_access_cost(committed, k_psx_load_cycles_ram));
    ctx->pending_load_reg = (uint8_t)target;
}

uint32_t model_load(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads, bool half) {
    if (g_ls_mode || g_ds_recording || (address & 0x1F800000u))
        return half ? psx_cyc_load_half_slow(ctx, address, target, reads) & 0xFFFF
                    : psx_cyc_load_word_slow(ctx, address, target, reads);
    if (g_psx_load_delay < 0) psx_load_delay_enabled();
    if (g_psx_load_delay) model_load_timing(ctx, target, reads);
    uint32_t v = 0;
    memcpy(&v, &g_psx_ram[address & g_psx_ram_mask & 0x1FFFFFFFu], half ? 2 : 4);
    return v;
}

// The access time of a load outside RAM's inline path, per width (4, 2, 1), for the addresses the programs
// use: RAM, the scratchpad (none) and I/O ports of each class.
uint32_t model_access_time(uint32_t address, uint32_t width) {
    struct Row {
        uint32_t first, last;
        uint8_t word, half, byte;
    };
    static const Row k_rows[] = {
        {0x1F800000u, 0x1F8003FFu, 0, 0, 0},      // scratchpad
        {0x1F801000u, 0x1F801023u, 3, 3, 3},      // memory control
        {0x1F801040u, 0x1F80105Fu, 3, 3, 3},      // serial ports
        {0x1F801070u, 0x1F801077u, 3, 3, 3},      // interrupt registers
        {0x1F801080u, 0x1F80113Fu, 3, 3, 3},      // DMA, root counters
        {0x1F801800u, 0x1F80180Fu, 26, 14, 8},    // CD-ROM
        {0x1F801810u, 0x1F801817u, 3, 3, 3},      // GPU
        {0x1F801C00u, 0x1F801FFFu, 38, 18, 18},   // SPU
    };
    const uint32_t phys = address & 0x1FFFFFFFu;
    if ((address & 0x1F800000u) == 0) return 5;
    for (const Row &r : k_rows)
        if (phys >= r.first && phys <= r.last) return width == 4 ? r.word : width == 2 ? r.half : r.byte;
    return 2;
}

// An access time is committed at once: scaled as a charge is, else straight to the clock.
void model_commit(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u) psx_cyc_charge_slow(n);
    else psx_advance_cycles(n);
}

// A load the helpers take out of line (I/O ports, bytes): the issue, the commit of the previous load, the
// access time committed at once (the +2 when none was pending), then the read through the memory map.
uint32_t model_timed_load(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads, uint32_t width) {
    if (g_psx_load_delay < 0) psx_load_delay_enabled();
    if (g_psx_load_delay) {
        model_issue(ctx, reads);
        uint32_t p = ctx->pending_load_reg;
        uint32_t q = p == target ? 0 : p;
        ctx->load_stall[q] = (uint8_t)ctx->pending_load_latency;
        ctx->pending_load_reg = 32;
        ctx->load_stall[ctx->stall_reg | (q & 31)] = 0;
        ctx->stall_reg = 0;
        const uint32_t t = model_access_time(address, width);
        ctx->pending_load_latency = (int32_t)t;
        if (t != 0) model_commit(t + (q == 32 ? 2 : 0));
        ctx->prev_load_reg = (uint8_t)q;
        ctx->pending_load_reg = (uint8_t)target;
    }
    return width == 4 ? psx_read_word(address) : width == 2 ? psx_read_half(address) : psx_read_byte(address);
}

// ---- Random programs.

enum class Op { step, word, half, lwl, lwr, flush, defer_begin, defer_end, gte_read, scale, conservative, acc, big_charge,
                timed_load };

struct Action {
    Op op;
    uint32_t a, b, c;
};

// Out-of-line loads a program with ports makes in place of some steps: {address, width}. A busy DMA
// channel's control word, the serial status, the interrupt status, the GPU status, a root counter, the
// drive's status byte, an SPU register, expansion 2, a RAM byte.
struct PortLoad {
    uint32_t address, width;
};
const PortLoad k_port_loads[] = {
    {0x1F801098u, 4}, {0x1F801098u, 2}, {0x1F801044u, 2}, {0x1F801044u, 4}, {0x1F801070u, 4},
    {0x1F801072u, 2}, {0x1F801814u, 4}, {0x1F801100u, 2}, {0x1F801800u, 1}, {0x1F801C00u, 2},
    {0x1F802000u, 4}, {0x80001001u, 1}, {0x1F801044u, 1}, {0x1F800010u, 1},
};

// huge: how many charges bring the batch next to the 32-bit wrap (each costs a long device service later).
// ports: a fifth of the steps become loads from k_port_loads.
std::vector<Action> make_program(uint32_t seed, size_t length, uint32_t huge = 0, bool ports = false) {
    std::mt19937 rng(seed);
    auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    std::vector<Action> program;
    bool conservative = false;
    for (size_t i = 0; i < length; ++i) {
        const uint32_t k = pick(100);
        Action act{};
        // A few registers, so that loads, uses and windows meet often.
        auto reg = [&] { return pick(8) == 0 ? 0u : 1u + pick(6); };
        auto mask = [&] {
            uint32_t m = 0;
            for (uint32_t j = pick(4); j; --j) m |= 1u << reg();
            return m;
        };
        if (k < 50 && ports && pick(5) == 0) act = {Op::timed_load, pick((uint32_t)std::size(k_port_loads)), reg(), mask()};
        else if (k < 50) act = {Op::step, mask(), 0, 0};
        else if (k < 62) act = {Op::word, 0x80001000u + 4 * pick(64) + (pick(10) == 0 ? 0x1F800000u : 0), reg(), mask()};
        else if (k < 68) act = {Op::half, 0x80002000u + 2 * pick(64), reg(), mask()};
        else if (k < 71) act = {Op::lwl, 0x80003000u + pick(64), reg(), mask()};
        else if (k < 74) act = {Op::lwr, 0x80003000u + pick(64), reg(), mask()};
        else if (k < 80) act = {Op::flush, 0, 0, 0};
        else if (k < 84) act = {Op::defer_begin, 0, 0, 0};
        else if (k < 88) act = {Op::defer_end, 0, 0, 0};
        else if (k < 91) act = {Op::gte_read, reg(), 0, 0};
        else if (k < 93) act = {Op::scale, pick(3), 0, 0};
        else if (k < 95) act = {Op::conservative, pick(2), 0, 0};
        else if (k < 97) act = {Op::acc, pick(2), 0, 0};
        else act = {Op::big_charge, pick(5000), 0, 0};
        if (act.op == Op::conservative) conservative = act.a != 0;
        if (huge && !conservative && i % (length / huge) == length / huge / 2) {
            // Inside a compiled function, up to the last few cycles before the wrap, then plain steps.
            program.push_back({Op::acc, 0, 0, 0});  // flushes, and no accumulator
            program.push_back({Op::scale, 0, 0, 0});
            program.push_back({Op::defer_begin, 0, 0, 0});
            program.push_back({Op::big_charge, 0xFFFFFFFFu - 8 - pick(16), 0, 0});
            for (int j = 0; j < 24; ++j) program.push_back({Op::step, 0, 0, 0});
            act = {Op::word, 0x80001000u, 2, 0};
        }
        program.push_back(act);
    }
    return program;
}

struct Observed {
    uint64_t now, clock, next_service;
    uint32_t batch, batch_limit, value;
    int32_t defer;
    uint8_t stall[33];
    uint8_t stall_reg, prev_load_reg, pending_load_reg;
    int32_t pending_load_latency;
    uint64_t sio_advanced;
    uint32_t mode_stale;  // the mode word differs from what the globals say

    bool operator==(const Observed &o) const { return memcmp(this, &o, sizeof *this) == 0; }
};

uint32_t s_acc;

Observed observe(const CPUState &ctx, uint32_t value) {
    Observed o{};
    o.now = psx_get_cycle_count();
    o.clock = psx_cycle_count;
    o.next_service = psx_next_service_cycle;
    o.batch = g_psx_cyc_batch;
    o.batch_limit = g_psx_cyc_batch_limit;
    o.value = value;
    o.defer = g_psx_cyc_bb_defer;
    memcpy(o.stall, ctx.load_stall, sizeof o.stall);
    o.stall[32] = 0;  // written by some paths and never read
    o.stall_reg = ctx.stall_reg;
    o.prev_load_reg = ctx.prev_load_reg;
    o.pending_load_reg = ctx.pending_load_reg;
    o.pending_load_latency = ctx.pending_load_latency;
    o.sio_advanced = g_fake.sio_advanced;
    const uint32_t mode = g_psx_cyc_mode;
    psx_cyc_mode_update();
    o.mode_stale = mode ^ g_psx_cyc_mode;
    return o;
}

// ports: the drive only counts down (so that port reads may skip the service) and a DMA channel waits on
// its device.
std::vector<Observed> run(const std::vector<Action> &program, bool model, int32_t load_delay = 1, bool ports = false) {
    fake_reset();
    CPUState ctx{};
    test_boot(&ctx);
    psx_load_delay_set(load_delay);
    for (uint32_t i = 0; i < 1024; ++i) test_poke(0x80001000u + 4 * i, 0x01020304u * (i + 1));
    if (ports) {
        g_fake.cdrom_counts_down = true;
        g_fake.mdec_read_ready = false;
        psx_write_word(0x1F8010F0u, 0x08888888u);
        psx_write_word(0x1F801090u, 0x80009000u);  // MDEC out, 4 words, started
        psx_write_word(0x1F801094u, 0x00010004u);
        psx_write_word(0x1F801098u, 0x01000200u);
    }
    psx_devices_service_to_now();  // idle devices: a service point every 16,384 cycles
    s_acc = 0;
    std::vector<Observed> trace;
    for (const Action &act : program) {
        uint32_t value = 0;
        switch (act.op) {
        case Op::step:
            if (model) model_step(&ctx, act.a);
            else psx_cyc_step(&ctx, act.a);
            break;
        case Op::word: value = model ? model_load(&ctx, act.a, act.b, act.c, false) : psx_cyc_load_word(&ctx, act.a, act.b, act.c); break;
        case Op::half: value = model ? model_load(&ctx, act.a, act.b, act.c, true) : psx_cyc_load_half(&ctx, act.a, act.b, act.c); break;
        case Op::lwl:
            value = model ? psx_lwl_merge(act.a, model_load(&ctx, act.a & ~3u, act.b, act.c, false), 0x11223344u)
                          : psx_lwl(&ctx, act.a, 0x11223344u, act.b, act.c);
            break;
        case Op::lwr:
            value = model ? psx_lwr_merge(act.a, model_load(&ctx, act.a & ~3u, act.b, act.c, false), 0x55667788u)
                          : psx_lwr(&ctx, act.a, 0x55667788u, act.b, act.c);
            break;
        case Op::flush: psx_cyc_batch_flush(); break;
        case Op::defer_begin: ++g_psx_cyc_bb_defer; break;
        case Op::defer_end: psx_cyc_bb_defer_end(); break;
        case Op::gte_read: psx_gte_read(&ctx, act.a); break;
        case Op::scale: psx_guest_cycle_scale_set(act.a + 1); break;
        case Op::conservative: psx_event_step_conservative_set((int32_t)act.a); break;
        case Op::acc:
            psx_cyc_batch_flush();
            psx_cyc_set_local_acc(act.a ? &s_acc : nullptr);
            break;
        case Op::big_charge: psx_cyc_charge(act.a); break;
        case Op::timed_load: {
            const PortLoad &port = k_port_loads[act.a];
            if (model) value = model_timed_load(&ctx, port.address, act.b, act.c, port.width);
            else if (port.width == 4) value = psx_cyc_load_word(&ctx, port.address, act.b, act.c);
            else if (port.width == 2) value = psx_cyc_load_half(&ctx, port.address, act.b, act.c);
            else value = psx_cyc_load_byte(&ctx, port.address, act.b, act.c);
            break;
        }
        }
        trace.push_back(observe(ctx, value));
    }
    psx_event_step_conservative_set(0);
    psx_cyc_set_local_acc(nullptr);
    psx_guest_cycle_scale_set(1);
    g_psx_cyc_bb_defer = 0;
    return trace;
}

TEST(CycleHelpersModel, RandomProgramsMatchTheRules) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const std::vector<Action> program = make_program(seed, 3000);
        const std::vector<Observed> helpers = run(program, false);
        const std::vector<Observed> model = run(program, true);
        ASSERT_EQ(helpers.size(), model.size());
        for (size_t i = 0; i < helpers.size(); ++i) {
            ASSERT_EQ(helpers[i].mode_stale, 0u) << "seed " << seed << " operation " << i << ": the mode word went stale";
            if (!(helpers[i] == model[i])) {
                ADD_FAILURE() << "seed " << seed << " diverges at operation " << i << " (kind "
                              << (int)program[i].op << ", " << std::hex << program[i].a << " " << program[i].b << " "
                              << program[i].c << "): now " << std::dec << helpers[i].now << " vs " << model[i].now
                              << ", batch " << helpers[i].batch << " vs " << model[i].batch << ", pending "
                              << (int)helpers[i].pending_load_reg << " vs " << (int)model[i].pending_load_reg
                              << ", stall_reg " << (int)helpers[i].stall_reg << " vs " << (int)model[i].stall_reg;
                break;
            }
        }
    }
}

// Loads from I/O ports (and bytes) among the rest, in every mode the programs switch: their timing, the
// service it brings and the values read as the rules give them.
TEST(CycleHelpersModel, PortLoadsMatchTheRules) {
    for (int32_t load_delay : {1, 0}) {
        for (uint32_t seed = 200; seed <= 230; ++seed) {
            const std::vector<Action> program = make_program(seed, 3000, 0, true);
            const std::vector<Observed> helpers = run(program, false, load_delay, true);
            const std::vector<Observed> model = run(program, true, load_delay, true);
            ASSERT_EQ(helpers.size(), model.size());
            for (size_t i = 0; i < helpers.size(); ++i) {
                ASSERT_TRUE(helpers[i] == model[i])
                    << "seed " << seed << " delay " << load_delay << " operation " << i << " (kind "
                    << (int)program[i].op << ", " << program[i].a << "): now " << helpers[i].now << " vs "
                    << model[i].now << ", clock " << helpers[i].clock << " vs " << model[i].clock << ", batch "
                    << helpers[i].batch << " vs " << model[i].batch << ", limit " << helpers[i].batch_limit << " vs "
                    << model[i].batch_limit << ", value " << std::hex << helpers[i].value << " vs " << model[i].value;
            }
        }
    }
    psx_load_delay_set(-1);
}

TEST(CycleHelpersModel, BatchWrapsMatchTheRules) {
    for (uint32_t seed = 50; seed <= 51; ++seed) {
        const std::vector<Action> program = make_program(seed, 400, 2);
        const std::vector<Observed> helpers = run(program, false);
        const std::vector<Observed> model = run(program, true);
        ASSERT_EQ(helpers.size(), model.size());
        bool wrapped = false;
        for (size_t i = 0; i < helpers.size(); ++i) {
            ASSERT_TRUE(helpers[i] == model[i]) << "seed " << seed << " operation " << i;
            wrapped = wrapped || (i > 0 && helpers[i - 1].batch >= 0xFFFFFFF8u && helpers[i].batch < 16);
        }
        EXPECT_TRUE(wrapped) << "seed " << seed << " never took the batch past the wrap";
    }
}

TEST(CycleHelpersModel, LoadDelayOffReadsOnly) {
    for (uint32_t seed = 100; seed <= 110; ++seed) {
        const std::vector<Action> program = make_program(seed, 1000);
        const std::vector<Observed> helpers = run(program, false, 0);
        const std::vector<Observed> model = run(program, true, 0);
        psx_load_delay_set(-1);
        ASSERT_EQ(helpers.size(), model.size());
        for (size_t i = 0; i < helpers.size(); ++i)
            ASSERT_TRUE(helpers[i] == model[i]) << "seed " << seed << " operation " << i;
    }
}

// Each mode switched on as its owner does it (its setter, or a write and psx_cyc_mode_update): the mode
// word follows, and while it is on the helpers leave their inline paths and give what the rules give
// (the model takes the out-of-line paths by the globals themselves); switched off, the inline paths
// come back.
TEST(CycleHelpersModel, EveryModeSendsTheHelpersOutOfLine) {
    // The poll-proof setting read (off), as the first timed load reads it.
    psx_poll_proof_cycles();
    struct Case {
        const char *what;
        void (*on)(void);
        void (*off)(void);
        uint32_t bit;
    };
    const Case k_cases[] = {
        {"guest cycle scale", [] { psx_guest_cycle_scale_set(3); }, [] { psx_guest_cycle_scale_set(1); },
         k_psx_mode_scaled},
        {"replay", [] { g_ls_replay_active = 1; psx_cyc_mode_update(); },
         [] { g_ls_replay_active = 0; psx_cyc_mode_update(); }, k_psx_mode_replay},
        {"exact stepping", [] { psx_event_step_conservative_set(1); }, [] { psx_event_step_conservative_set(0); },
         k_psx_mode_conservative},
        {"device service", [] { psx_cyc_set_in_device_service(1); }, [] { psx_cyc_set_in_device_service(0); },
         k_psx_mode_in_service},
        {"local accumulator", [] { psx_cyc_set_local_acc(&s_acc); },
         [] { psx_cyc_batch_flush(); psx_cyc_set_local_acc(nullptr); }, k_psx_mode_local_acc},
        {"load/store replay", [] { g_ls_mode = 2; psx_cyc_mode_update(); },
         [] { g_ls_mode = 0; psx_cyc_mode_update(); }, k_psx_mode_shadowed},
        {"data-shard recording", [] { g_ds_recording = 1; psx_cyc_mode_update(); },
         [] { g_ds_recording = 0; psx_cyc_mode_update(); }, k_psx_mode_shadowed},
        {"load delay off", [] { psx_load_delay_set(0); }, [] { psx_load_delay_set(1); }, k_psx_mode_delay_off},
        {"load delay unread", [] { psx_load_delay_set(-1); }, [] { psx_load_delay_set(1); },
         k_psx_mode_delay_unknown},
    };
    for (const Case &c : k_cases) {
        std::vector<Observed> trace[2];
        size_t shadow_reads[2] = {};
        for (int model = 0; model < 2; ++model) {
            fake_reset();
            CPUState ctx{};
            test_boot(&ctx);
            for (uint32_t i = 0; i < 64; ++i) test_poke(0x80001000u + 4 * i, 0x01020304u * (i + 1));
            g_fake.ls_replay_value = 0x5A5A5A5Au;
            psx_devices_service_to_now();
            s_acc = 0;
            ++g_psx_cyc_bb_defer;
            // A load after a plain step, a step that waits on it, a load after a load, a port load.
            auto burst = [&] {
                uint32_t value = 0;
                for (uint32_t k = 0; k < 3; ++k) {
                    if (model) model_step(&ctx, 0x4);
                    else psx_cyc_step(&ctx, 0x4);
                    const uint32_t address = 0x80001000u + 8 * k;
                    value += model ? model_load(&ctx, address, 3, 0x10, false) : psx_cyc_load_word(&ctx, address, 3, 0x10);
                    value += model ? model_load(&ctx, address + 4, 5, 0x8, false)
                                   : psx_cyc_load_word(&ctx, address + 4, 5, 0x8);
                    value += model ? model_timed_load(&ctx, 0x1F801070u, 6, 0x20, 4)
                                   : psx_cyc_load_word(&ctx, 0x1F801070u, 6, 0x20);
                    if (model) model_step(&ctx, 0x20);
                    else psx_cyc_step(&ctx, 0x20);
                    trace[model].push_back(observe(ctx, value));
                }
            };
            burst();
            EXPECT_EQ(g_psx_cyc_mode, 0u) << c.what;
            EXPECT_EQ(psx_cyc_batch_blocked(), 0u) << c.what;
            c.on();
            EXPECT_NE(g_psx_cyc_mode & c.bit, 0u) << c.what;
            if (c.bit & k_psx_mode_charge) {
                EXPECT_NE(psx_cyc_batch_blocked(), 0u) << c.what;
            }
            burst();
            c.off();
            EXPECT_EQ(g_psx_cyc_mode, 0u) << c.what;
            burst();
            shadow_reads[model] = g_fake.ds_reads.size() + g_fake.ls_reads.size();
            psx_cyc_bb_defer_end();
        }
        ASSERT_EQ(trace[0].size(), trace[1].size());
        for (size_t i = 0; i < trace[0].size(); ++i) {
            EXPECT_EQ(trace[0][i].mode_stale, 0u) << c.what << " step " << i;
            EXPECT_TRUE(trace[0][i] == trace[1][i])
                << c.what << " step " << i << ": now " << trace[0][i].now << " vs " << trace[1][i].now << ", value "
                << std::hex << trace[0][i].value << " vs " << trace[1][i].value;
        }
        EXPECT_EQ(shadow_reads[0], shadow_reads[1]) << c.what;
    }
}

}  // namespace
