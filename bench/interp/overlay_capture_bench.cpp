// The main thread's share of a snapshot taken before DMA overwrites executed code, at 8 MiB of RAM: the
// copies of RAM and the evidence and the queueing (the file is written by the writer thread, drained
// outside the timing).
#include "core/exec_modes.h"
#include "core/memory.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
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

BENCHMARK_MAIN();
