// The child side of state_bench: a frame hook and wrappers around the safe-point polls that time a slot save
// and load (STATE_BENCH_SLOT=frame) or the rewind captures and the frames from a frame on
// (STATE_BENCH_FRAMES=frame), and report on standard error at exit. Frames and captures are timed on the
// thread's CPU clock, the slot save and load on the wall clock.
#include "core/cpu_state.h"
#include "host/host_frame.h"
#include "state/boot_state.h"
#include "state/psx_rewind.h"
#include "state/savestate.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void real_savestate_poll(CPUState *ctx, uint32_t resume_pc) __asm__("__real__Z14savestate_pollP8CPUStatej");
void wrap_savestate_poll(CPUState *ctx, uint32_t resume_pc) __asm__("__wrap__Z14savestate_pollP8CPUStatej");
void real_rewind_poll(CPUState *ctx, uint32_t resume_pc) __asm__("__real__Z15psx_rewind_pollP8CPUStatej");
void wrap_rewind_poll(CPUState *ctx, uint32_t resume_pc) __asm__("__wrap__Z15psx_rewind_pollP8CPUStatej");

namespace {

using Clock = std::chrono::steady_clock;

// The emulation thread's CPU time: the frame and capture figures, which the machine's load would swing
// on the wall clock.
double thread_ms(void)
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

uint64_t s_slot_frame = 0, s_from_frame = 0;
bool s_slot_done = false;
double s_capture_ms = 0;
double s_from_time = 0;
uint64_t s_frames = 0;
size_t s_raw_bytes = 0;
uint64_t s_captures = 0;

double ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

long rss_kib(void)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kib = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0)  // the peak: the history is freed by the time this runs
            kib = std::atol(line + 6);
    if (f)
        std::fclose(f);
    return kib;
}

int s_max_snapshots = 0;

void hook(void)
{
    s_max_snapshots = std::max(s_max_snapshots, psx_rewind_snap_count());
    if (std::getenv("PSX_REWIND"))
        psx_rewind_note_frame();  // a headless host does not count rewind's frames
    if (s_from_frame && s_frame_count == s_from_frame)
        s_from_time = thread_ms();
    if (s_from_frame && s_frame_count > s_from_frame)
        ++s_frames;
}

void report(void)
{
    if (!s_from_frame || !s_frames)
        return;
    const double frame_ms = (thread_ms() - s_from_time) / double(s_frames);
    const double budget_kib = 200.0 * double(s_raw_bytes + 128 * 96 * 4) * 1.05 / 1024.0;
    std::fprintf(stderr,
                 "state_bench: frame_ms=%.4f capture_ms=%.4f captures=%llu per_capture_ms=%.3f snapshots=%d rss_kib=%ld "
                 "budget_kib=%.0f\n",
                 frame_ms, s_capture_ms / double(s_frames), (unsigned long long)s_captures,
                 s_captures ? s_capture_ms / double(s_captures) : 0.0, s_max_snapshots, rss_kib(), budget_kib);
}

void time_slot(CPUState *ctx, uint32_t resume_pc)
{
    s_slot_done = true;
    constexpr int k_rounds = 20;
    char path[600];
    savestate_slot_path(0, path, sizeof path);
    uint32_t bios = 0, entry = 0;
    savestate_get_integrity(&bios, &entry);
    CPUState copy = *ctx;
    copy.pc = resume_pc;
    const auto t0 = Clock::now();
    for (int i = 0; i < k_rounds; ++i) {
        boot_state_save(&copy, bios, entry, path);
        savestate_capture_thumb(0);
    }
    const auto t1 = Clock::now();
    // A load as the poll does it: the backup of the running machine, then the slot file read and applied
    // (the same state each time, so the machine goes on unchanged).
    for (int i = 0; i < k_rounds; ++i) {
        uint8_t *backup = nullptr;
        size_t size = 0;
        boot_state_save_buffer_raw(&copy, bios, entry, &backup, &size);
        CPUState into = *ctx;
        boot_state_load(path, bios, entry, &into);
        std::free(backup);
    }
    const auto t2 = Clock::now();
    struct stat st{};
    stat(path, &st);
    std::fprintf(stderr, "state_bench: save_ms=%.3f load_ms=%.3f file_bytes=%lld\n", ms(t0, t1) / k_rounds,
                 ms(t1, t2) / k_rounds, (long long)st.st_size);
}

const int s_registered = [] {
    if (const char *v = std::getenv("STATE_BENCH_SLOT"))
        s_slot_frame = std::strtoull(v, nullptr, 10);
    if (const char *v = std::getenv("STATE_BENCH_FRAMES"))
        s_from_frame = std::strtoull(v, nullptr, 10);
    mod_register_frame_hook(hook);
    return std::atexit(report);
}();

}  // namespace

void wrap_savestate_poll(CPUState *ctx, uint32_t resume_pc)
{
    if (s_slot_frame && !s_slot_done && s_frame_count >= s_slot_frame && ctx && boot_state_pc_resumable(resume_pc))
        time_slot(ctx, resume_pc);
    real_savestate_poll(ctx, resume_pc);
}

void wrap_rewind_poll(CPUState *ctx, uint32_t resume_pc)
{
    const auto newest = [] { return psx_rewind_tick_at(psx_rewind_snap_count() - 1); };
    const uint32_t before = newest();
    const double t0 = thread_ms();
    real_rewind_poll(ctx, resume_pc);
    if (s_from_frame && s_frame_count > s_from_frame && newest() != before) {
        s_capture_ms += thread_ms() - t0;
        ++s_captures;
    }
    if (!s_raw_bytes && ctx && psx_rewind_snap_count() > 0) {
        uint8_t *data = nullptr;
        boot_state_save_buffer_raw(ctx, 0, 0, &data, &s_raw_bytes);
        std::free(data);
    }
}
