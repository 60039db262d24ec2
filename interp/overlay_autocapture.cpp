// interp/overlay_autocapture.cpp — the autocapture scheduler: once per vblank it samples the interpreted
// work; when enough new work ran it snapshots RAM and the evidence, commits the snapshot on a writer thread
// and hands the committed capture to the active code provider. Failed commits and refused requests retry
// after 6, 12 ... 60 frames; a capture that brings nothing new backs off up to 64 times the cooldown.
#include "interp/overlay_autocapture.h"

#include "core/host_frame_count.h"
#include "disc/cdrom.h"
#include "interp/code_provider.h"
#include "interp/dirty_ram.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_capture_snapshot.h"
#include "interp/overlay_loader.h"

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

namespace {

// Walks a fixed ladder of gates on each tick and stops at the first that applies: join a finished
// write, retry a held snapshot, ask the provider, and then look for new work. Unfinished business
// blocks new captures, so at most one snapshot or one pending signature is in hand at a time. The
// snapshot stays in the shared state while the writer thread commits it, and the signature the
// commit yields then drives the provider request. The writer touches just the snapshot, the result
// slot and the atomic write state.
constexpr uint64_t k_sample_frames = 120, k_sample_ms = 2000;
constexpr uint64_t k_cooldown_frames = 300, k_cooldown_ms = 5000;
constexpr uint64_t k_min_dispatches = 128, k_min_insns = 100000;
constexpr uint32_t k_backoff_max = 64;

enum WriteState : int { k_write_idle = 0, k_write_running = 1, k_write_done = 2 };

// The values index the name table in overlay_autocapture_gate_name, so a new gate needs a name at
// the same position there.
enum Gate : int {
    k_gate_none = 0,
    k_gate_write_join,
    k_gate_write_retry,
    k_gate_provider_pending,
    k_gate_disabled,
    k_gate_write_busy,
    k_gate_interval,
};

// What the scheduler keeps of a snapshot besides the snapshot itself.
struct HeldJob {
    // Non-null means a capture is still owed: either being written or waiting for retry_frame.
    CaptureSnapshotPtr snap;
    // 0 stands for a failed commit, any other value is the signature handed on to the provider
    // step.
    uint64_t result_sig;  // written by the writer thread, read after the join
    uint64_t retry_frame;
    uint32_t retry_count;
};

struct AutocaptureState {
    bool enabled;
    std::atomic<int> write_state;
    HeldJob job;
    // Must be joined before it is assigned again or destroyed, since std::thread ends the program
    // when a joinable thread is overwritten.
    std::thread write_thread;
    int gate_hit;

    bool sampled;
    uint64_t last_check, last_check_ms;
    uint64_t last_disp, last_insns;
    uint64_t last_delta, last_insns_delta;
    uint64_t last_sample_ms;

    uint64_t next_ok, next_ok_ms;

    // 0 means that no request is waiting.
    uint64_t provider_sig_pending;
    uint64_t provider_retry_frame;
    uint32_t provider_attempts;
    // Signature and registered count as they were at the last accepted request; together they show
    // whether that request changed anything.
    uint64_t sig_at_req;
    int reg_at_req = -1;
    uint32_t backoff = 1;
    uint32_t futile;
    uint32_t triggers;
};

AutocaptureState s_autocap;

uint64_t host_frame(void) { return s_frame_count; }

// Milliseconds since the first look, like the SDL tick count since start-up.
uint64_t monotonic_ms(void)
{
    using namespace std::chrono;
    static const steady_clock::time_point s_start = steady_clock::now();
    return uint64_t(duration_cast<milliseconds>(steady_clock::now() - s_start).count());
}

const code_provider_ops *s_provider_override;
uint64_t (*s_frame_clock)(void) = host_frame;
uint64_t (*s_ms_clock)(void) = monotonic_ms;

// The wait after the n-th failure in a row.
uint64_t retry_delay(uint32_t failures)
{
    // Linear with a ceiling: 1 failure waits 6 frames, 10 wait 60, and 11 would give 66 but are
    // cut to 60.
    const uint64_t frames = 6ull * failures;
    return frames < 60 ? frames : 60;
}

void write_thread_main(CaptureSnapshot *snap, uint64_t *result)
{
    pthread_setname_np(pthread_self(), "overlay-capture");  // the kernel keeps 15 characters
    setpriority(PRIO_PROCESS, 0, 10);  // this thread only (Linux)
    *result = overlay_capture_snapshot_commit(*snap, "autocap");
    // Stored last, so that a tick which sees the done state finds the result already written.
    s_autocap.write_state.store(k_write_done);
}

// Starts the write of the held snapshot; false (state idle) when the thread cannot be started.
bool start_write(void)
{
    AutocaptureState &a = s_autocap;
    a.job.result_sig = 0;
    // Set before the thread exists: a quick writer could otherwise store done first and have it
    // overwritten with running, and the tick would wait for a join that never comes.
    a.write_state.store(k_write_running);
    try {
        // The thread gets raw pointers into the shared job, so the job must not be reset or moved
        // before the join.
        a.write_thread = std::thread(write_thread_main, a.job.snap.get(), &a.job.result_sig);
    } catch (const std::system_error &) {
        a.write_state.store(k_write_idle);
        return false;
    }
    return true;
}

void note_write_failure(uint64_t frame)
{
    HeldJob &job = s_autocap.job;
    ++job.retry_count;
    job.retry_frame = frame + retry_delay(job.retry_count);
}

void join_writer(void)
{
    if (s_autocap.write_thread.joinable())
        s_autocap.write_thread.join();
}

// Settles the pending signature in one of three ways: dropped as futile, accepted by the provider,
// or kept with a later retry frame.
void provider_request(const code_provider_ops *ops, uint64_t frame)
{
    AutocaptureState &a = s_autocap;
    if (a.provider_sig_pending == 0 || frame < a.provider_retry_frame)
        return;
    // A busy provider is no refusal: nothing is counted and the next tick asks again.
    if (ops && ops->busy && ops->busy())
        return;
    const int count = overlay_loader_registered_count();
    // The same signature and an unchanged count since the last accepted request mean that asking
    // again would bring nothing new, so the capture is dropped and the cooldown grows.
    if (a.provider_sig_pending == a.sig_at_req && count == a.reg_at_req) {
        ++a.futile;
        // Doubles 1, 2, 4 and so on, and stops at 64. The first futile capture thus waits 2 * 300
        // = 600 frames or 2 * 5000 = 10000 ms, whichever passes first.
        if (a.backoff <= 63)
            a.backoff *= 2;
        a.next_ok = frame + uint64_t(a.backoff) * k_cooldown_frames;
        a.next_ok_ms = s_ms_clock() + uint64_t(a.backoff) * k_cooldown_ms;
        a.provider_sig_pending = 0;
        a.provider_retry_frame = 0;
        a.provider_attempts = 0;
        return;
    }
    // A missing provider or a missing request function ends up with the refusals below and is
    // retried like them.
    if (ops && ops->request && ops->request()) {
        ++a.triggers;
        // One accepted request returns the cooldown to its normal length.
        a.backoff = 1;
        a.sig_at_req = a.provider_sig_pending;
        a.reg_at_req = count;
        a.provider_sig_pending = 0;
        a.provider_retry_frame = 0;
        a.provider_attempts = 0;
        return;
    }
    ++a.provider_attempts;
    a.provider_retry_frame = frame + retry_delay(a.provider_attempts);
}

}  // namespace

void overlay_autocapture_set_enabled(int flag) { s_autocap.enabled = flag != 0; }

void overlay_autocapture_tick(void)
{
    AutocaptureState &a = s_autocap;
    const code_provider_ops *ops = s_provider_override ? s_provider_override : code_provider_active();
    const uint64_t frame = s_frame_clock();

    if (a.write_state.load() == k_write_done) {
        a.gate_hit = k_gate_write_join;
        join_writer();
        a.write_state.store(k_write_idle);
        if (!a.job.snap)
            return;
        // The signature is copied out before the job is reset, because the reset clears result_sig
        // and frees the snapshot. The provider is then asked within the same tick.
        if (a.job.result_sig != 0) {
            a.provider_sig_pending = a.job.result_sig;
            a.provider_retry_frame = frame;
            a.provider_attempts = 0;
            a.job = HeldJob{};
            provider_request(ops, frame);
            return;
        }
        // The snapshot stays in the job, so the retry writes the same captured data and not a
        // newer state of RAM.
        note_write_failure(frame);
        return;
    }
    if (a.job.snap) {
        a.gate_hit = k_gate_write_retry;
        if (a.write_state.load() != k_write_idle || frame < a.job.retry_frame)
            return;
        // A thread that cannot be started counts as a failed write and lengthens the delay in the
        // same way.
        if (!start_write())
            note_write_failure(frame);
        return;
    }
    // This and the steps above come before the enabled test, so switching the scheduler off still
    // lets a capture already taken run to its end.
    if (a.provider_sig_pending != 0) {
        a.gate_hit = k_gate_provider_pending;
        provider_request(ops, frame);
        return;
    }
    if (!a.enabled || !overlay_capture_active()) {
        a.gate_hit = k_gate_disabled;
        return;
    }
    if (a.write_state.load() != k_write_idle) {
        a.gate_hit = k_gate_write_busy;
        return;
    }
    const uint64_t now = s_ms_clock();
    // Both clocks must be short of their limit to skip the sample; 120 frames or 2000 ms,
    // whichever comes first, lets it through.
    if (frame - a.last_check < k_sample_frames && now - a.last_check_ms < k_sample_ms) {
        a.gate_hit = k_gate_interval;
        return;
    }

    a.gate_hit = k_gate_none;
    a.sampled = true;
    a.last_check = frame;
    a.last_check_ms = now;
    a.last_delta = g_dirty_window_dispatches - a.last_disp;
    a.last_insns_delta = g_dirty_ram_insns_run - a.last_insns;
    // The baseline moves at every sample, even when no capture follows. Two samples of 100
    // dispatches each therefore do not add up to the 128 needed.
    a.last_disp = g_dirty_window_dispatches;
    a.last_insns = g_dirty_ram_insns_run;
    a.last_sample_ms = now;

    // Either measure is enough: 128 dispatches with few instructions pass, and so do 100000
    // instructions in a handful of dispatches.
    if (a.last_delta < k_min_dispatches && a.last_insns_delta < k_min_insns)
        return;
    if (cdrom_load_in_progress() || (ops && ops->busy && ops->busy()))
        return;
    if (frame < a.next_ok && now < a.next_ok_ms)
        return;
    // The cooldown starts before the snapshot is tried, so a null snapshot or a failed thread
    // start also has to wait it out.
    a.next_ok = frame + k_cooldown_frames;
    a.next_ok_ms = now + k_cooldown_ms;

    CaptureSnapshotPtr snap = overlay_capture_snapshot_all();
    if (!snap)
        return;
    a.job = HeldJob{std::move(snap), 0, 0, 0};
    if (!start_write()) {
        a.job = HeldJob{};
        return;
    }
    // Cleared once the writer has started. On the early returns above the evidence survives for a
    // later capture.
    overlay_capture_clear_all_evidence();
}

// A committed snapshot is freed here; one that was not committed stays held, so that the capture's
// shutdown hands it to the preserve writer instead of losing it.
void overlay_autocapture_shutdown(void)
{
    AutocaptureState &a = s_autocap;
    // Idle means no thread to join; a snapshot waiting for its retry stays in the job untouched.
    if (a.write_state.load() == k_write_idle)
        return;
    join_writer();
    a.write_state.store(k_write_idle);
    if (a.job.snap && a.job.result_sig != 0)
        a.job = HeldJob{};
}

// Hands the uncommitted snapshot to the caller, who then owns it. It joins first, so the commit
// result is final; a committed snapshot is freed and null comes back, as it does on a second call.
CaptureSnapshotPtr overlay_autocapture_release_held(void)
{
    AutocaptureState &a = s_autocap;
    join_writer();
    a.write_state.store(k_write_idle);
    const bool committed = a.job.result_sig != 0;
    CaptureSnapshotPtr snap = std::move(a.job.snap);
    a.job = HeldJob{};
    return committed ? nullptr : std::move(snap);
}

void overlay_autocapture_get_status(uint32_t *enabled, uint32_t *triggers, uint64_t *last_delta)
{
    if (enabled)
        *enabled = s_autocap.enabled ? 1 : 0;
    if (triggers)
        *triggers = s_autocap.triggers;
    if (last_delta)
        *last_delta = s_autocap.last_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_autocap.last_insns_delta; }

void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile)
{
    if (backoff)
        *backoff = s_autocap.backoff;
    if (futile)
        *futile = s_autocap.futile;
}

const char *overlay_autocapture_gate_name(void)
{
    static const char *const k_names[] = {"none",     "write-join", "write-retry", "provider-pending",
                                          "disabled", "write-busy", "interval"};
    const int gate = s_autocap.gate_hit;
    return gate >= 0 && gate < int(sizeof k_names / sizeof *k_names) ? k_names[gate] : "none";
}

uint64_t overlay_autocapture_ms_since_sample(void)
{
    if (!s_autocap.sampled)
        return 0;
    const uint64_t now = s_ms_clock();
    return now > s_autocap.last_sample_ms ? now - s_autocap.last_sample_ms : 0;
}

void overlay_autocapture_get_gates(uint32_t *active, uint32_t *write_state, uint32_t *job_held, uint32_t *job_retries,
                                   uint32_t *provider_pending, uint32_t *provider_attempts)
{
    const AutocaptureState &a = s_autocap;
    if (active)
        *active = uint32_t(overlay_capture_active());
    if (write_state)
        *write_state = uint32_t(a.write_state.load());
    if (job_held)
        *job_held = a.job.snap ? 1 : 0;
    // Reported as 0 without a held snapshot.
    if (job_retries)
        *job_retries = a.job.snap ? a.job.retry_count : 0;
    if (provider_pending)
        *provider_pending = a.provider_sig_pending != 0;
    if (provider_attempts)
        *provider_attempts = a.provider_attempts;
}

void overlay_autocapture_set_clocks(uint64_t (*frame)(void), uint64_t (*now_ms)(void))
{
    AutocaptureState &a = s_autocap;
    // The writer must be gone before the job is cleared, since it reads the snapshot and writes
    // into the job.
    join_writer();
    a.job = HeldJob{};
    a.write_state.store(k_write_idle);
    a.gate_hit = k_gate_none;
    a.sampled = false;
    a.last_check = a.last_check_ms = 0;
    // The work counters keep running, so the baseline is their present value; a baseline of 0
    // would make the first sample count all earlier work.
    a.last_disp = g_dirty_window_dispatches;
    a.last_insns = g_dirty_ram_insns_run;
    a.last_delta = a.last_insns_delta = a.last_sample_ms = 0;
    a.next_ok = a.next_ok_ms = 0;
    a.provider_sig_pending = a.provider_retry_frame = a.sig_at_req = 0;
    a.provider_attempts = a.futile = a.triggers = 0;
    a.reg_at_req = -1;
    a.backoff = 1;
    s_frame_clock = frame ? frame : host_frame;
    s_ms_clock = now_ms ? now_ms : monotonic_ms;
}

// Keeps the pointer and not a copy, so the table must outlive its use here.
void overlay_autocapture_set_provider(const code_provider_ops *ops) { s_provider_override = ops; }
