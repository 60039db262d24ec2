// Shutdown and exit paths.
#include "host/shutdown.h"

#include "core/cpu_state.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "host/dynres.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/present.h"
#include "host/screenshot.h"
#include "host/sdl3/sdl3_system.h"
#include "host/sdl3/sdl3_video.h"
#include "host/startup_services.h"
#include "input/local_mouse_sdl.h"
#include "host/wav_capture.h"
#include "input/memcard.h"
#include "input/player_devices.h"
#include "interp/autocompile.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/overlay_capture.h"
#include "interp/precise_slice.h"
#include "media/audio_pump.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Set on the first entry to shutdown_runtime and not cleared again, so its steps run once per
// process.
bool s_runtime_shut_down = false;
std::string s_end_screenshot;
// The shot counter as it stood when the final screenshot was requested; host_normal_end compares
// it with the current one to see whether a shot was attempted since.
uint32_t s_end_screenshot_seq = 0;

}  // namespace

void host_frame_screenshot_at_end(const char *path)
{
    s_end_screenshot = path ? path : "";
    // Taken before the request is passed on, so that a shot made for it shows as a change, say
    // from 4 to 5.
    s_end_screenshot_seq = present_shot_seq();
    // The pointer refers to the static string, so it stays valid until the next call here changes
    // that string.
    host_frame_set_final_screenshot(s_end_screenshot.c_str());
}

void shutdown_runtime(void)
{
    if (s_runtime_shut_down)
        return;
    // Set before the work starts, so a step below that leads back into this function returns at
    // once instead of repeating the shutdown.
    s_runtime_shut_down = true;
    psx_local_mouse_clear();
    // On the netplay_soft_exit path this is the second call, so psx_netplay_shutdown has to
    // tolerate being called twice.
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    // Pending captures are waited for before the JSON is written, so keep these calls in this
    // order.
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    sdl_audio_output_close();
    player_devices_close_all();
    debug_server_shutdown();
}

void host_shutdown_video(void)
{
    dynres_trace_close();
    // The renderers go before the window, because a GL context or Vulkan surface must not outlive
    // the window it was made on.
    if (g_gl_active)
        gl_renderer_shutdown();
    if (g_vk_active)
        vk_renderer_shutdown();
    // With the flags cleared and the window pointer nulled below, a second call skips the
    // renderers and the window.
    g_gl_active = g_vk_active = false;
    present_shutdown();
    if (sdl_window) {
        sdl3::SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
    }
    sdl3::SDL_Quit();
}

// Writes the final registers, the latest trace entries and the words around the stack pointer as
// JSON. Returns 0 only if the file was opened, written and closed without error, otherwise -1.
int write_exit_trace(const CPUState *ctx, const char *path)
{
    FILE *f = host_fopen_no_follow(path);
    if (!f)
        return -1;
    // One snapshot of the counter serves both the header and the tail, so the two agree.
    const uint64_t seq = g_fntrace_seq;
    std::fprintf(f,
                 "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
                 "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
                 ctx->pc, ctx->gpr[31], ctx->gpr[29], (unsigned long long)seq);
    // At most the last 128 entries are written, oldest first: a count of 1000 gives entries 872 to
    // 999, and a count of 5 gives 0 to 4.
    const uint64_t n = seq < 128 ? seq : 128;
    for (uint64_t k = 0; k < n; ++k) {
        const uint64_t sq = seq - n + k;
        // Masking wraps the sequence number into the ring only while the ring size is a power of
        // two. Without a ring the entries are written as zeros.
        const FntraceEntry e = g_fntrace_ring ? g_fntrace_ring[sq & (k_fntrace_ring_size - 1)] : FntraceEntry{};
        std::fprintf(f,
                     "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                     "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
                     (unsigned long long)sq, e.frame, e.target, e.ra, e.sp, e.a0, e.a1, k + 1 < n ? "," : "");
    }
    std::fprintf(f, "  ],\n  \"stack\": [\n");
    // The dump starts 64 bytes below the stack pointer, rounded down to a word: 0x801FFF06 gives
    // 0x801FFEC6, then 0x801FFEC4. Its 40 words cover 160 bytes, so they reach about 96 bytes
    // above the pointer.
    const uint32_t base = (ctx->gpr[29] - 64u) & ~3u;
    for (uint32_t i = 0; i < 40; ++i) {
        const uint32_t a = base + 4 * i;
        const uint32_t v = ctx->read32 ? ctx->read32(a) : 0;
        std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", a, v, i + 1 < 40 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    // The error flag must be read before fclose ends the stream. The close is checked too, since
    // buffered data may fail to be written only then, and it stands first in the condition so that
    // it runs even after an error.
    const bool ok = !std::ferror(f);
    return (std::fclose(f) == 0 && ok) ? 0 : -1;
}

int host_normal_end(CPUState *ctx, const char *screenshot_path)
{
    // Written while the runtime is still up; a failure here is ignored and does not change the
    // exit status.
    write_exit_trace(ctx, "psx_cps_exit_trace.json");
    const char *halt = std::getenv("PSX_EXIT_HALT");
    // Unset, empty or starting with 0 means off, so 01 is off and yes is on.
    if (halt && halt[0] && halt[0] != '0')
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
    // A run the interpreter stopped on an instruction it does not support ends as a failure; the run report
    // keeps the same record.
    const bool stopped = g_dirty_ram_unsupported_midblock != 0;
    if (stopped)
        std::fprintf(stderr, "korvalith: run stopped on an unsupported instruction 0x%08X (%s) at 0x%08X\n",
                     g_dirty_ram_last_unsupported_insn,
                     g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "?",
                     g_dirty_ram_last_unsupported_pc);
    else
        std::printf("korvalith runtime: execution completed, PC=0x%08X\n", ctx->pc);
    std::printf("korvalith runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
                "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
                (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
                (unsigned long long)g_dirty_ram_insns_run, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
                g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want);
    if (screenshot_path) {
        // The changed counter shows that a shot was attempted after the request; without that
        // test, the success of an older shot could be reported as this one.
        if (present_shot_seq() != s_end_screenshot_seq && present_shot_ok())
            std::printf("korvalith: screenshot written to %s\n", screenshot_path);
        else
            std::fprintf(stderr, "korvalith: screenshot %s could not be written\n", screenshot_path);
    }
    if (host_wav_capture_active()) {
        // Read while the capture is still open, for the message after the close; 441000 frames
        // would be 10 seconds of audio.
        const uint64_t frames = host_wav_capture_frames();
        if (host_wav_capture_close() == 0)
            std::printf("korvalith: audio written (%llu frames at 44100 Hz)\n", (unsigned long long)frames);
        else
            std::fprintf(stderr, "korvalith: the --wav file could not be completed\n");
    }
    // Flushed before the teardown, so the report is not lost if a later step ends the process
    // abruptly.
    std::fflush(stdout);
    shutdown_runtime();
    host_shutdown_video();
    return stopped ? 1 : 0;
}

void netplay_soft_exit(const char *reason)
{
    std::string code = reason ? reason : "";
    // The netplay state is asked before psx_netplay_shutdown runs below. A nonzero mismatch time
    // turns a plain peer disconnect into the more exact boot mismatch, for both the message and
    // the recorded exit origin.
    if (code == "netplay_peer_disconnect" && psx_netplay_rb_boot_dig0_mismatch_since_ms())
        code = "netplay_boot_mismatch";
    const char *text = netplay_exit_reason_text(code.c_str());
    psx_crash_trace_set_exit_origin(code.c_str());
    psx_netplay_shutdown();
    if (text && *text)
        std::fprintf(stderr, "korvalith: %s\n", text);
    shutdown_runtime();
    // Does not return, and ends with status 0 whatever the reason was. The runtime is shut down
    // before this point, but host_shutdown_video is not called on this path.
    std::exit(0);
}
