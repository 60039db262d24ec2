// The debug server in process: a whole 2 MiB dump_ram reply end to end (request, the emulation thread's
// handler, the send, the client's read), and the resident memory a start adds.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "debug/debug_server.h"
#include "debug/debug_server_io.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/debug/debug_client.h"

namespace {

long resident_kib(void) {
    long pages = 0, resident = 0;
    if (FILE *f = fopen("/proc/self/statm", "r")) {
        if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        fclose(f);
    }
    // Page size in KiB times the pages: with 4096-byte pages the factor is 4, so 2500 pages give
    // 10000. A failed read gives 0.
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void BM_DumpRam2MiB(benchmark::State &state) {
    CPUState cpu{};
    fake_reset();
    test_boot(&cpu);
    char folder[] = "/tmp/korvalith-bench-XXXXXX";
    if (!mkdtemp(folder)) return state.SkipWithError("no temporary folder");
    setenv("XDG_RUNTIME_DIR", folder, 1);
    long before = resident_kib();
    int port = free_port();
    if (debug_server_init(port) != 0) return state.SkipWithError("server did not start");
    long after = resident_kib();
    std::atomic<bool> running{true};
    // Polls without a pause while the benchmark's own thread acts as the client in talk.
    std::thread emulation([&] {
        while (running) debug_server_poll();
    });
    std::string request = "{\"cmd\":\"dump_ram\",\"id\":1,\"token\":\"" + read_token() +
                          "\",\"addr\":\"0x80000000\",\"len\":2097152}\n";
    size_t bytes = 0;
    for (auto _ : state) bytes = talk(port, request).size();
    // The flag ends the loop and the join waits for the last poll, so shutdown never runs beside
    // one.
    running = false;
    emulation.join();
    debug_server_shutdown();
    rmdir(folder);
    // Demands at least two characters for each byte dumped, 4194304 in all; only the last pass's
    // reply is measured.
    if (bytes < 2 * 2097152u) return state.SkipWithError("short reply");
    state.SetBytesProcessed(state.iterations() * (int64_t)bytes);
    state.counters["reply_bytes"] = (double)bytes;
    state.counters["start_rss_kib"] = (double)(after - before);
}
// Wall time, because the handler's work falls on the polling thread, which the benchmark thread's
// CPU time leaves out.
BENCHMARK(BM_DumpRam2MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
