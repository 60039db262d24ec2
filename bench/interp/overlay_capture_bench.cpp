// The main thread's share of a snapshot taken before DMA overwrites executed code, at 8 MiB of RAM: the
// copies of RAM and the evidence and the queueing (the file is written by the writer thread, drained
// outside the timing).
#include "core/exec_modes.h"
#include "core/memory.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/code_provider.h"
#include "interp/overlay_autocapture.h"
#include "interp/overlay_capture.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

static void BM_SnapshotBeforeDma8MiB(benchmark::State &state)
{
    g_psx_ram_size = 0x800000;
    g_psx_ram_mask = 0x7FFFFF;
    char pattern[] = "/tmp/overlay_capture_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(pattern) + "/overlay_captures.json";
    overlay_capture_set_path(path.c_str());
    overlay_capture_set_enabled(1);
    fntrace_restore_game_started(1);
    const uint8_t byte = 0;
    overlay_capture_on_dma(0x7F0000, 1, &byte);
    for (auto _ : state) {
        state.PauseTiming();
        overlay_capture_wait_pending();
        g_dirty_ram_exec_pc_bitmap[0x300][0] |= 1;
        dirty_ram_note_executed_page(0x300000);
        state.ResumeTiming();
        overlay_capture_before_dma(0x80300000u, 0x800);
    }
    overlay_capture_wait_pending();
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_SnapshotBeforeDma8MiB)->Unit(benchmark::kMillisecond);

namespace {
uint64_t s_bench_frame;
uint64_t bench_frame(void) { return s_bench_frame; }
uint64_t bench_ms(void) { return s_bench_frame * 16; }
int bench_refuse(void) { return 0; }
const code_provider_ops k_bench_provider{"bench", nullptr, bench_refuse, nullptr, nullptr};
}  // namespace

// The main thread's share of a periodic snapshot at 8 MiB: the tick that copies RAM and the evidence,
// starts the writer and clears the evidence (the writer is joined outside the timing).
static void BM_AutocaptureSnapshotTick8MiB(benchmark::State &state)
{
    g_psx_ram_size = 0x800000;
    g_psx_ram_mask = 0x7FFFFF;
    char pattern[] = "/tmp/overlay_autocapture_bench_XXXXXX";
    if (!mkdtemp(pattern)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(pattern) + "/overlay_captures.json";
    overlay_capture_set_path(path.c_str());
    overlay_capture_set_enabled(1);
    fntrace_restore_game_started(1);
    const uint8_t byte = 0;
    overlay_capture_on_dma(0x7F0000, 1, &byte);
    s_bench_frame = 1;
    overlay_autocapture_set_clocks(bench_frame, bench_ms);
    overlay_autocapture_set_provider(&k_bench_provider);
    overlay_autocapture_set_enabled(1);
    for (auto _ : state) {
        state.PauseTiming();
        overlay_autocapture_shutdown();
        s_bench_frame += 100000;
        g_dirty_window_dispatches += 1000;
        g_dirty_ram_exec_pc_bitmap[0x300][0] |= 1;
        dirty_ram_note_executed_page(0x300000);
        state.ResumeTiming();
        overlay_autocapture_tick();
    }
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_autocapture_set_enabled(0);
    overlay_autocapture_set_provider(nullptr);
    overlay_autocapture_set_clocks(nullptr, nullptr);
    std::filesystem::remove_all(pattern);
}
BENCHMARK(BM_AutocaptureSnapshotTick8MiB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
