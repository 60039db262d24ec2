// The render-pass transaction against the whole runtime, with a renderer double that always takes the pass:
// argument and status refusals; guest code run as a span inside the pass that stores into every dropped-write
// class, loops into the watchdog or reads a CD-ROM register leaves the machine as it was (state hash, RAM,
// VRAM, clock, host nesting); a pass taken while the devices other than the DMA lag behind the clock leaves
// their time as it was; the eighth fault disables passes until the session is reset.
#include "render_passes/render_pass_transaction.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_internal.h"
#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/psx_service_check.h"
#include "core/psx_service_io.h"
#include "interp/dirty_ram.h"
#include "tests/recompiler/mips_encode.h"
#include "tests/state/state_machine.h"

using namespace enc;

namespace {

// Read once by the transaction: set before any test runs.
const bool s_env = [] {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    setenv("PSX_RENDER_PASS_WATCHDOG", "20000", 1);
    return true;
}();

struct Backend {
    int unavailable = 0;
    int begins = 0, ends = 0;
    uint32_t last_phase = 0;
    int last_committed = -1;
    uint64_t leaks = 0;  // VRAM writes refused
} g_backend;

}  // namespace

int gl_renderer_pass_unavailable(void) { return g_backend.unavailable; }
int gl_renderer_local_view_unavailable(void) { return g_backend.unavailable; }
int gl_renderer_stereo_unavailable(void) { return g_backend.unavailable; }
int gl_renderer_pass_begin(int32_t, int32_t, int32_t, int32_t, int, uint32_t, int) {
    ++g_backend.begins;
    return 1;
}
void gl_renderer_pass_end(uint32_t phase, int committed) {
    ++g_backend.ends;
    g_backend.last_phase = phase;
    g_backend.last_committed = committed;
}
void gl_renderer_pass_begin_diag(RenderPassBeginDiag *out) { *out = RenderPassBeginDiag{}; }
uint64_t gl_renderer_pass_leaks(void) { return g_backend.leaks; }
int gl_renderer_pass_verify_vram(void) { return 1; }

namespace {


constexpr uint32_t k_code = 0x80100000u;
constexpr uint32_t k_data = 0x80120000u;

struct Span {
    uint32_t start, end;
    int result;
    uint64_t refused_writes = 0;  // what the renderer refuses of the span's drawing
};

int run_span(CPUState *cpu, void *user, uint32_t) {
    const Span *span = static_cast<const Span *>(user);
    dirty_ram_run_span(cpu, span->start, span->end, 10000000);
    g_backend.leaks += span->refused_writes;
    return span->result;
}

class RenderPassTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        state_machine_boot(&cpu);
        render_pass_reset_session();
        g_backend = Backend{};
        for (uint32_t i = 0; i < 256; ++i) g_psx_ram[(k_data & 0x1FFFFF) + i] = uint8_t(i * 7 + 1);
        cpu.gpr[29] = 0x801FFF00u;
        cpu.gpr[31] = 0x80001234u;
        cpu.gpr[8] = 0x1F800000u;  // t0: the I/O page
    }

    // Puts the program at k_code and returns the span that runs it.
    Span program(const std::vector<uint32_t> &words, int result = 1) {
        std::memcpy(&g_psx_ram[k_code & 0x1FFFFF], words.data(), words.size() * 4);
        psx_icache_reset();
        return Span{k_code, k_code + uint32_t(words.size()) * 4, result};
    }

    int pass(Span *span, uint32_t phase = 0x8000) {
        RenderPassRequest r{16, phase, 0, 0, 320, 240};
        return render_transaction(&cpu, &r, run_span, span, k_render_pass_mode_phase);
    }

    RenderPassStats stats() {
        RenderPassStats s{};
        render_pass_get_stats(&s);
        return s;
    }

    // What a pass must leave as it found it.
    struct Machine {
        CPUState cpu;
        std::vector<uint8_t> ram, scratch;
        std::vector<uint16_t> vram;
        uint64_t cycle;
    };
    Machine machine() {
        Machine m{cpu, {g_psx_ram, g_psx_ram + memory_get_ram_bytes()},
                  {g_psx_scratchpad, g_psx_scratchpad + k_psx_scratchpad_bytes},
                  {gpu_get_vram(), gpu_get_vram() + 1024 * 512}, psx_cycle_count};
        return m;
    }
    void expect_unchanged(const Machine &before) {
        EXPECT_EQ(std::memcmp(&before.cpu, &cpu, k_cpu_state_arch_bytes), 0) << "CPU context";
        EXPECT_TRUE(before.ram == std::vector<uint8_t>(g_psx_ram, g_psx_ram + memory_get_ram_bytes())) << "RAM";
        EXPECT_TRUE(before.scratch ==
                    std::vector<uint8_t>(g_psx_scratchpad, g_psx_scratchpad + k_psx_scratchpad_bytes))
            << "scratchpad";
        EXPECT_TRUE(before.vram == std::vector<uint16_t>(gpu_get_vram(), gpu_get_vram() + 1024 * 512)) << "VRAM";
        EXPECT_EQ(before.cycle, psx_cycle_count);
        EXPECT_EQ(g_psx_render_pass_active, 0);
        EXPECT_EQ(g_psx_guest_time_frozen, 0);
        uint32_t lo = 1, hi = 1;
        dirty_ram_span_get(&lo, &hi);
        EXPECT_EQ(hi, 0u) << "guest span left open";
        const RenderPassStats s = stats();
        EXPECT_EQ(s.verify_mismatches, 0u);
        EXPECT_GE(s.verifications, 1u);
    }

    CPUState cpu{};
};

}  // namespace

TEST_F(RenderPassTransaction, RefusesBadRequestsAndRecordsTheStatus) {
    struct Case {
        const char *name;
        RenderPassRequest request;
        bool null_callback;
        int unavailable;
    };
    const Case cases[] = {
        {"size 15", {15, 0x8000, 0, 0, 320, 240}, false, 0},
        {"zero width", {16, 0x8000, 0, 0, 0, 240}, false, 0},
        {"zero height", {16, 0x8000, 0, 0, 320, 0}, false, 0},
        {"phase 0", {16, 0, 0, 0, 320, 240}, false, 0},
        {"phase 65536", {16, 65536, 0, 0, 320, 240}, false, 0},
        {"no callback", {16, 0x8000, 0, 0, 320, 240}, true, 0},
        {"backend refuses, status still computed", {16, 0, 0, 0, 320, 240}, false, 2},
    };
    uint64_t failures = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        g_backend.unavailable = c.unavailable;
        Span span = program({nop});
        EXPECT_EQ(render_transaction(&cpu, &c.request, c.null_callback ? nullptr : run_span, &span,
                                     k_render_pass_mode_phase), 0);
        const RenderPassStats s = stats();
        EXPECT_EQ(s.argument_failures, ++failures);
        EXPECT_STREQ(s.last_failure.failure, "arguments");
        EXPECT_EQ(s.last_failure.status, c.unavailable);
        EXPECT_EQ(s.last_failure.size, c.request.size);
        EXPECT_EQ(g_backend.begins, 0);
    }
    g_backend.unavailable = 2;
    Span span = program({nop});
    EXPECT_EQ(pass(&span), 0);
    EXPECT_STREQ(stats().last_failure.failure, "status");
    EXPECT_EQ(stats().last_failure.status, 2);
    EXPECT_EQ(stats().status_refusals, 1u);
    EXPECT_EQ(transaction_status(0), 2);
}

TEST_F(RenderPassTransaction, DroppedWritesAndRolledBackStoresLeaveTheMachineAsItWas) {
    // One store per dropped-write class, then RAM and scratchpad stores that the restore must undo.
    Span span = program({
        addiu(t1, zero, 0x55),
        sh(t1, 0x1C00, t0),            // SPU
        sb(t1, 0x1800, t0),            // CD-ROM
        sw(t1, 0x1100, t0),            // root counter
        sw(t1, 0x1080, t0),            // MDEC-in DMA channel
        lui(t2, 0x0100), sw(t2, 0x1814, t0),  // GP1 reset command buffer
        sw(t1, 0x1040, t0),            // serial port
        lui(t2, 0x8012), sw(t1, 0, t2),       // RAM
        sw(t1, 0x10, t0),              // scratchpad
        addiu(a0, zero, 7), addiu(sp, sp, -16),
    });
    const Machine before = machine();
    EXPECT_EQ(pass(&span, 0x4000), 1);
    expect_unchanged(before);
    const RenderPassStats s = stats();
    for (int c = 0; c < 6; ++c) EXPECT_EQ(s.dropped_writes[c], 1u) << "class " << c;
    EXPECT_EQ(s.committed, 1u);
    EXPECT_EQ(s.rollbacks, 0u);
    EXPECT_EQ(g_backend.ends, 1);
    EXPECT_EQ(g_backend.last_phase, 0x4000u);
    EXPECT_EQ(g_backend.last_committed, 1);

    // A callback that declines counts as declined and notes no fault.
    span.result = 0;
    EXPECT_EQ(pass(&span), 0);
    EXPECT_EQ(stats().declined, 1u);
    EXPECT_EQ(stats().rollbacks, 0u);
    EXPECT_EQ(g_backend.last_committed, 0);
    expect_unchanged(before);
}

TEST_F(RenderPassTransaction, AbortsRestoreEverythingTheAbortedFramesLeftOpen) {
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
        const char *log;
        uint64_t RenderPassStats::*counter;
    };
    const uint32_t loop = k_code + 8;
    const Case cases[] = {
        {"guest loop", {lui(t2, 0x8012), sw(t0, 0, t2), addiu(t1, t1, 1), beq(zero, zero, loop + 4, loop), nop},
         "guest-cycle watchdog", &RenderPassStats::watchdog_overruns},
        {"CD-ROM status read", {lui(t2, 0x8012), sw(t0, 0, t2), lb(t1, 0x1800, t0), nop, addiu(t1, t1, 1)},
         "read from an uncheckpointed device", &RenderPassStats::device_read_faults},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        render_pass_reset_session();
        Span span = program(c.words);
        const Machine before = machine();
        testing::internal::CaptureStderr();
        EXPECT_EQ(pass(&span), 0);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        expect_unchanged(before);
        const RenderPassStats s = stats();
        EXPECT_EQ(s.*c.counter, 1u);
        EXPECT_EQ(s.rollbacks, 1u);
        EXPECT_EQ(s.committed, 0u);
        EXPECT_EQ(s.unbalanced_aborts, 1u);
        EXPECT_NE(std::string(s.last_abort_detail).find("guest span"), std::string::npos) << s.last_abort_detail;
        EXPECT_EQ(g_backend.last_committed, 0);
        EXPECT_EQ(g_backend.begins, g_backend.ends);
        // The abandoned span was closed by the restore: the next one runs.
        Span clean = program({addiu(v0, zero, 3)});
        EXPECT_EQ(dirty_ram_run_span(&cpu, clean.start, clean.end, 100), 1);
    }
    EXPECT_EQ(stats().last_read_address, 0x1F801800u);
    EXPECT_EQ(stats().last_read_width, 1u);
    EXPECT_STREQ(stats().last_failure.failure, "device_read");
}

TEST_F(RenderPassTransaction, TheEighthFaultDisablesPassesUntilTheSessionIsReset) {
    // Faults of every kind: refused VRAM writes, overruns and refused device reads.
    const uint32_t loop = k_code;
    Span spin = program({beq(zero, zero, loop, loop), nop});
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(&spin), 0);
    Span read = program({lw(t1, 0x1C00, t0), nop});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(pass(&read), 0);
    Span clean = program({nop});
    Span outside = clean;
    outside.refused_writes = 1;
    EXPECT_EQ(pass(&outside), 0);
    EXPECT_EQ(stats().disabled, 0);
    EXPECT_EQ(transaction_status(0), 0);
    EXPECT_EQ(pass(&outside), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("render passes disabled for this session after 8 faults"), std::string::npos) << log;
    EXPECT_EQ(stats().disabled, 1);
    EXPECT_EQ(stats().rollbacks, 8u);
    EXPECT_EQ(transaction_status(0), 3);
    EXPECT_EQ(pass(&clean), 0);
    EXPECT_STREQ(stats().last_failure.failure, "status");
    EXPECT_EQ(stats().last_failure.status, 3);
    EXPECT_EQ(g_backend.begins, 8);

    render_pass_reset_session();
    EXPECT_EQ(transaction_status(0), 0);
    EXPECT_EQ(pass(&clean), 1);
}

// Between services with no event of theirs the serial port, drive, counters and vblank clock only count down
// and are left behind the clock. A pass that reads a register syncs them and is then rolled back: the run
// after it must be the run without it, counters, vblank clock and interrupts cycle for cycle, and the
// service's kept answers must agree with the devices' own at every use.
TEST_F(RenderPassTransaction, APassWhileTheDevicesLagChangesNothingTheyDoAfterIt) {
    struct Seen {
        uint16_t counter[3];
        uint32_t since_vblank, i_stat;
        bool operator==(const Seen &) const = default;
    };
    auto seen = [] {
        psx_devices_others_to_clock();
        Seen s{};
        uint32_t mode[3], toggle[3], frac[3];
        uint16_t target[3];
        timers_get_snapshot(s.counter, mode, target, toggle, frac);
        s.since_vblank = interrupts_get_cycles_since_vblank();
        s.i_stat = i_stat.value;
        return s;
    };
    auto step = [](uint32_t cycles) {
        psx_advance_cycles(cycles);
        psx_devices_service_to_now();
    };
    struct Case {
        const char *name;
        std::vector<uint32_t> words;
    };
    const Case cases[] = {
        {"GPU status", {lw(t1, 0x1814, t0), nop}},
        {"interrupt status", {lw(t1, 0x1070, t0), nop}},
        {"counter 0", {lw(t1, 0x1100, t0), nop}},
        {"DMA control", {lw(t1, 0x10F0, t0), nop}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Counter 0 interrupts on its target, so a counter set back shows in the interrupt's cycle too.
        auto run = [&](bool with_pass) {
            SetUp();
            psx_devices_set_checked(true);
            psx_write_word(0x1F801108u, 0xC000u);
            psx_write_word(0x1F801104u, 0x0058u);
            for (int i = 0; i < 3; ++i) step(7000);
            if (with_pass) {
                Span span = program(c.words);
                EXPECT_EQ(pass(&span), 1);
                EXPECT_EQ(stats().committed, 1u);
            }
            std::vector<Seen> after;
            for (int i = 0; i < 100; ++i) {
                step(7919);
                after.push_back(seen());
            }
            const PsxServiceCheck check = psx_devices_check_counts();
            psx_devices_set_checked(false);
            EXPECT_GT(check.uses, 0u);
            EXPECT_EQ(check.faults, 0u) << "a kept answer went stale";
            return after;
        };
        // The precondition: the steps leave the counters behind.
        SetUp();
        for (int i = 0; i < 3; ++i) step(7000);
        Seen lagging{};
        uint32_t mode[3], toggle[3], frac[3];
        uint16_t target[3];
        timers_get_snapshot(lagging.counter, mode, target, toggle, frac);
        ASSERT_NE(seen().counter[0], lagging.counter[0]) << "the counters do not lag";

        const std::vector<Seen> plain = run(false), passed = run(true);
        for (size_t i = 0; i < plain.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(plain[i] == passed[i]) << "counter 0 " << plain[i].counter[0] << " vs " << passed[i].counter[0]
                                               << ", since vblank " << plain[i].since_vblank << " vs "
                                               << passed[i].since_vblank << ", i_stat " << plain[i].i_stat << " vs "
                                               << passed[i].i_stat;
            if (!(plain[i] == passed[i])) break;
        }
    }
}
