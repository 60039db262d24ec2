// GTE commands through the executor (register unpack and pack included) and the cost of the precision hooks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "gte/gte.h"
#include "gte/gte_compiled.h"
#include "gte/pgxp.h"

namespace {

CPUState scene() {
    CPUState cpu;
    std::memset(&cpu, 0, sizeof cpu);
    const uint32_t ctrl[32] = {0x0FA00123, 0x00450F80, 0x0F200034, 0xFF800067, 0x0F90, 100, -200u, 3000,
                               0x08000400, 0x02000100, 0x04000800, 0x01000200, 0x0C00, 0x100, 0x200, 0x300,
                               0x10000800, 0x08001000, 0x04000800, 0x10000400, 0x0800, 0x40, 0x80, 0xC0,
                               160 << 16, 120 << 16, 500, -100u, 0x1400000, 0x155, 0x100, 0};
    const uint32_t data[8] = {0x00640032, 0x0010, 0xFF9C0050, 0x0020, 0x0032FFB0, 0x0030, 0x20808080, 0};
    for (uint32_t i = 0; i < 32; ++i) gte_write_ctrl(&cpu, i, ctrl[i]);
    for (uint32_t i = 0; i < 8; ++i) gte_write_data(&cpu, i, data[i]);
    gte_write_data(&cpu, 12, 0x00100010);
    gte_write_data(&cpu, 13, 0x00300080);
    gte_write_data(&cpu, 14, 0x00A00020);
    return cpu;
}

void run_command(benchmark::State &state, uint32_t command) {
    CPUState cpu = scene();
    const CPUState start = cpu;
    for (auto _ : state) {
        gte_execute(&cpu, command);
        benchmark::DoNotOptimize(cpu.gte_data[24]);
        std::memcpy(cpu.gte_data, start.gte_data, sizeof cpu.gte_data);  // keep inputs steady
    }
}

constexpr uint32_t k_sf = 1u << 19;

void BM_RTPS(benchmark::State &s) { run_command(s, 0x01 | k_sf); }
void BM_RTPT(benchmark::State &s) { run_command(s, 0x30 | k_sf); }
void BM_NCLIP(benchmark::State &s) { run_command(s, 0x06); }
void BM_MVMVA(benchmark::State &s) { run_command(s, 0x12 | k_sf); }
void BM_NCDT(benchmark::State &s) { run_command(s, 0x16 | k_sf); }
void BM_DPCS(benchmark::State &s) { run_command(s, 0x10 | k_sf); }
BENCHMARK(BM_RTPS);
BENCHMARK(BM_RTPT);
BENCHMARK(BM_NCLIP);
BENCHMARK(BM_MVMVA);
BENCHMARK(BM_NCDT);
BENCHMARK(BM_DPCS);

// The register transfers of a vertex's depth (LWC2 / MTC2 to VZ0) and of IRGB (MFC2 28): the runtime
// entries compiled code called, and the in-line forms it uses now.
void BM_WriteDataVz(benchmark::State &state) {
    CPUState cpu = scene();
    uint32_t v = 0x00018000;
    for (auto _ : state) {
        gte_write_data(&cpu, 1, v++);
        benchmark::DoNotOptimize(cpu.gte_data[1]);
    }
}
void BM_CompiledWriteDataVz(benchmark::State &state) {
    CPUState cpu = scene();
    uint32_t v = 0x00018000;
    for (auto _ : state) {
        gte_compiled_write_data<1>(&cpu, v++);
        benchmark::DoNotOptimize(cpu.gte_data[1]);
        benchmark::ClobberMemory();
    }
}
void BM_ReadDataIrgb(benchmark::State &state) {
    CPUState cpu = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gte_read_data(&cpu, 28));
        benchmark::ClobberMemory();
    }
}
void BM_CompiledReadDataIrgb(benchmark::State &state) {
    CPUState cpu = scene();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gte_compiled_read_data<28>(&cpu));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WriteDataVz);
BENCHMARK(BM_CompiledWriteDataVz);
BENCHMARK(BM_ReadDataIrgb);
BENCHMARK(BM_CompiledReadDataIrgb);

void BM_RTPT_TrackingOn(benchmark::State &state) {
    pgxp_set_enabled(1);
    pgxp_set_projection_tracking(1);
    gte_geometry_correction_set(1);
    run_command(state, 0x30 | k_sf);
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
}
BENCHMARK(BM_RTPT_TrackingOn);

// One ALU, one load and one store hook per iteration, as compiled code calls them; the flag is re-read every
// time (ClobberMemory) so the test is not hoisted out of the loop.
void hooks(benchmark::State &state) {
    uint32_t addr = 0x80010000, value = 0x00100020;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        psx_pgxp_alu(nullptr, (9u << 26) | (8u << 21) | (9u << 16) | 4, value + 4, value, 4);
        benchmark::ClobberMemory();
        psx_pgxp_load(nullptr, (35u << 26) | (8u << 16), addr, value);
        benchmark::ClobberMemory();
        psx_pgxp_store(nullptr, (43u << 26) | (9u << 16), addr + 4, value + 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 3);
}

void BM_PgxpHooksOff(benchmark::State &state) {
    pgxp_set_enabled(0);
    hooks(state);
}
void BM_PgxpHooksOn(benchmark::State &state) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(1);
    hooks(state);
    pgxp_set_enabled(0);
}
BENCHMARK(BM_PgxpHooksOff);
BENCHMARK(BM_PgxpHooksOn);

// One report of a common case with tracking on outside CPU mode (the demo's settings). "known": the word
// known when the caller is compiled, as in compiled code (the in-line paths); "hook": the out-of-line hook.
constexpr uint32_t r_word(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd) {
    return (rs << 21) | (rt << 16) | (rd << 11) | funct;
}
constexpr uint32_t i_word(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | imm;
}
constexpr uint32_t k_addu = r_word(33, 8, 10, 11);      // sum of two registers: cleared
constexpr uint32_t k_move = r_word(33, 9, 0, 11);       // a register copy
constexpr uint32_t k_ori = i_word(13, 9, 11, 0x345);    // bitwise, no precise operand
constexpr uint32_t k_lui = i_word(15, 0, 11, 0x1234);
constexpr uint32_t k_lw = i_word(35, 8, 11, 0);         // from a RAM word with no shadow
constexpr uint32_t k_lbu = i_word(36, 8, 11, 0);
constexpr uint32_t k_sw = i_word(43, 8, 11, 0);

// One report, through the in-line form the generated code calls ("known") or through the hook.
template <bool Known>
[[gnu::always_inline]] inline void report_store(uint32_t i, uint32_t address, uint32_t v) {
    if (Known) psx_pgxp_store(nullptr, i, address, v);
    else pgxp_hook_store(i, address, v);
}
template <bool Known>
[[gnu::always_inline]] inline void report_load(uint32_t i, uint32_t address, uint32_t v) {
    if (Known) psx_pgxp_load(nullptr, i, address, v);
    else pgxp_hook_load(i, address, v);
}
template <bool Known>
[[gnu::always_inline]] inline void report_alu(uint32_t i, uint32_t result, uint32_t rs, uint32_t rt) {
    if (Known) psx_pgxp_alu(nullptr, i, result, rs, rt);
    else pgxp_hook_alu(i, result, rs, rt);
}
template <bool Known>
[[gnu::always_inline]] inline void report_cop2(uint32_t i, uint32_t value, uint32_t address) {
    if (Known) psx_pgxp_cop2(nullptr, i, value, address);
    else pgxp_hook_cop2(i, value, address);
}

template <uint32_t I, bool Known> void BM_PgxpReport(benchmark::State &state) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    uint32_t a = 0x00100020, address = 0x80010000;
    constexpr uint32_t op = I >> 26;
    const bool memory = op >= 32;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(address);
        if (memory) {
            if constexpr (op >= 40) report_store<Known>(I, address, a);
            else report_load<Known>(I, address, a);
        } else {
            report_alu<Known>(I, a + 4, a, 4);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    pgxp_set_enabled(0);
}
// A report benchmark in both forms, named <bench>/<name>/known and <bench>/<name>/hook.
#define PGXP_BOTH_FORMS(bench, word, name)                                   \
    BENCHMARK_TEMPLATE(bench, word, true)->Name(#bench "/" name "/known"); \
    BENCHMARK_TEMPLATE(bench, word, false)->Name(#bench "/" name "/hook")
#define PGXP_REPORT(word, name) PGXP_BOTH_FORMS(BM_PgxpReport, word, name)
PGXP_REPORT(k_addu, "addu");
PGXP_REPORT(k_move, "move");
PGXP_REPORT(k_ori, "ori");
PGXP_REPORT(k_lui, "lui");
PGXP_REPORT(k_lw, "lw_unshadowed");
PGXP_REPORT(k_lbu, "lbu");
PGXP_REPORT(k_sw, "sw");

// The cases that meet precise shadows: r8 holds a precise projected word (with depth) and so does RAM word
// 0x80010000 (stored from r8); the reports read them and write other registers or that word, so each
// iteration sees the same shadows. "known" and "hook" as above.
constexpr uint32_t k_word = 0x00140010;
constexpr uint32_t k_andi_precise = i_word(12, 8, 11, 0xFFFF);  // keeps the precise low half
constexpr uint32_t k_or_precise = r_word(37, 8, 10, 11);          // a precise and a plain operand
constexpr uint32_t k_and_integral = r_word(36, 9, 10, 11);        // a busy-bit test: r10 holds 7 from an ORI
constexpr uint32_t k_andi_integral = i_word(12, 10, 11, 0xFFFF);  // a mask of that whole-number register
constexpr uint32_t k_lw_shadowed = i_word(35, 0, 11, 0);
constexpr uint32_t k_lh_shadowed = i_word(33, 0, 11, 0);
constexpr uint32_t k_sw_precise = i_word(43, 0, 8, 0);
constexpr uint32_t k_sh_precise = i_word(41, 0, 8, 0);
constexpr uint32_t k_lw_io = i_word(35, 0, 11, 0x1814);  // a device register: no shadow
constexpr uint32_t k_sw_io = i_word(43, 0, 11, 0x1810);
constexpr uint32_t k_mfc2 = (18u << 26) | (0u << 21) | (11u << 16) | (14u << 11);
constexpr uint32_t k_lwc2 = i_word(50, 0, 0, 0);   // the precise RAM word into V0
constexpr uint32_t k_swc2 = i_word(58, 0, 14, 0);  // SXY2 to that word

void seed_precise() {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    pgxp_test_seed_gte_sxy(2, k_word, (16 << 16) + 0x8000, (20 << 16) + 0x4000, 5, 1);
    pgxp_hook_cop2((18u << 26) | (8u << 16) | (14u << 11), k_word, 0);
    pgxp_hook_store(i_word(43, 0, 8, 0), 0x80010000, k_word);
    pgxp_hook_alu(i_word(13, 0, 10, 7), 7, 0, 7);
}

template <uint32_t I, bool Known> void BM_PgxpPrecise(benchmark::State &state) {
    seed_precise();
    constexpr uint32_t op = I >> 26;
    uint32_t a = k_word;
    uint32_t address = (I & 0xFFFF) >= 0x1800 ? 0x1F800000u | (I & 0xFFFF) : 0x80010000u;
    for (auto _ : state) {
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(address);
        if constexpr (op == 18) report_cop2<Known>(I, a, 0);
        else if constexpr (op == 50 || op == 58) report_cop2<Known>(I, a, address);
        else if constexpr (op >= 40) report_store<Known>(I, address, op == 41 ? a & 0xFFFF : a);
        else if constexpr (op >= 32) report_load<Known>(I, address, op == 33 ? a & 0xFFFF : a);
        else if constexpr (I == k_and_integral) report_alu<Known>(I, a & 7, a, 7);
        else if constexpr (I == k_andi_integral) report_alu<Known>(I, 7, 7, 0xFFFF);
        else if constexpr (op == 0) report_alu<Known>(I, a | 7, a, 7);
        else report_alu<Known>(I, a & 0xFFFF, a, 0xFFFF);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    pgxp_set_enabled(0);
}
#define PGXP_PRECISE(word, name) PGXP_BOTH_FORMS(BM_PgxpPrecise, word, name)
PGXP_PRECISE(k_andi_precise, "andi");
PGXP_PRECISE(k_or_precise, "or");
PGXP_PRECISE(k_and_integral, "and_integral");
PGXP_PRECISE(k_andi_integral, "andi_integral");
PGXP_PRECISE(k_lw_shadowed, "lw");
PGXP_PRECISE(k_lh_shadowed, "lh");
PGXP_PRECISE(k_sw_precise, "sw");
PGXP_PRECISE(k_sh_precise, "sh");
PGXP_PRECISE(k_lw_io, "lw_io");
PGXP_PRECISE(k_sw_io, "sw_io");
PGXP_PRECISE(k_mfc2, "mfc2");
PGXP_PRECISE(k_lwc2, "lwc2");
PGXP_PRECISE(k_swc2, "swc2");

// The GPU's vertex query on RAM word 0x80010000 holding a precise projected word: Arg 0 a hit (16.5, 20.25),
// Arg 1 a shadow a tolerance of 0.5 rejects (16.75, the demo's most common answer).
void BM_PgxpVertexQuery(benchmark::State &state) {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    pgxp_test_seed_gte_sxy(2, k_word, (16 << 16) + (state.range(0) ? 0xC000 : 0x8000), (20 << 16) + 0x4000, 5, 1);
    pgxp_hook_cop2((18u << 26) | (8u << 16) | (14u << 11), k_word, 0);
    pgxp_hook_store(i_word(43, 0, 8, 0), 0x80010000, k_word);
    uint32_t address = 0x80010000u;
    PGXPStats before{};
    pgxp_get_stats(&before);
    for (auto _ : state) {
        benchmark::DoNotOptimize(address);
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        benchmark::DoNotOptimize(pgxp_get_precise_vertex(address, k_word, 16, 20, &x, &y, &z));
        benchmark::DoNotOptimize(x);
    }
    PGXPStats st{};
    pgxp_get_stats(&st);
    const double n = static_cast<double>(state.iterations());
    state.counters["hit_share"] = static_cast<double>(st.dataflow_hit - before.dataflow_hit) / n;
    state.counters["reject_share"] = static_cast<double>(st.tolerance_reject - before.tolerance_reject) / n;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    pgxp_set_enabled(0);
}
BENCHMARK(BM_PgxpVertexQuery)->Arg(0)->Arg(1);

long resident_kib() {
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Everything on with 8 MiB of guest RAM, every RAM word and every screen position touched once: the worst-case
// resident footprint of the shadow store, the geometry cache and the frame-generation map.
void BM_PgxpResidentFullyOn(benchmark::State &state) {
    const uint32_t saved_mask = g_psx_ram_mask;
    g_psx_ram_mask = 0x7FFFFF;
    const long before = resident_kib();
    for (auto _ : state) {
        pgxp_set_enabled(1);
        pgxp_set_cpu_mode(1);
        pgxp_set_projection_tracking(1);
        gte_geometry_correction_set(1);
        gte_fg_source_set(1);
        for (uint32_t a = 0; a < 0x800000; a += 4) pgxp_invalidate_word(0x80000000 | a);
        CPUState cpu;
        std::memset(&cpu, 0, sizeof cpu);
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 2, 0x1000);
        gte_write_ctrl(&cpu, 4, 0x1000);
        gte_write_ctrl(&cpu, 7, 1000);
        gte_write_ctrl(&cpu, 26, 1000);
        for (int y = -1024; y < 1024; ++y)
            for (int x = -1024; x < 1024; ++x) {
                gte_write_data(&cpu, 0, (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xFFFF));
                gte_execute(&cpu, 0x01 | k_sf);
            }
        gte_precision_checkpoint_begin();
        gte_precision_checkpoint_rollback();
    }
    state.counters["resident_MiB"] = static_cast<double>(resident_kib() - before) / 1024.0;
    state.counters["shadow_store_MiB"] = static_cast<double>(pgxp_resident_bytes()) / (1024.0 * 1024.0);
    g_psx_ram_mask = saved_mask;
}
BENCHMARK(BM_PgxpResidentFullyOn)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
