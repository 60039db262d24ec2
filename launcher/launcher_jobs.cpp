// launcher/launcher_jobs.cpp — the background-job worker, its poll and the setup flow's model queries.
#include "launcher/launcher_jobs.h"

#include "launcher/launcher_text.h"

#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// Runs a setup host's callbacks on a worker thread and brings progress and results back into the
// LauncherModel. The start functions check the model and call start_job, which fills the one
// shared record and launches prep_thread_main; the worker calls the host and sets done under
// s_job_mutex. launcher_model_poll_prepare_disc copies progress and, once done is set, joins the
// worker and updates the model by job kind, which can start a follow-up rebuild. job_running is
// the gate: the start functions do nothing while it is set. The remaining functions decide from
// model fields what the setup wizard may do next.
LauncherJob s_job;
std::mutex s_job_mutex;
// Must be joined before the program ends, because destroying a joinable std::thread terminates the
// process.
std::thread s_worker;

void prep_thread_main(LauncherJob *job)
{
    job->output_path[0] = 0;
    job->message[0] = 0;
    // Stays 0 when no callback is found, so the poll takes the failure path and shows the text
    // from missing as the error.
    int ok = 0;
    LauncherModel *m = job->model;
    const char *missing = nullptr;
    switch (job->kind) {
    case k_job_rebuild:
        if (m->rebuild)
            ok = m->rebuild(job->input_path, job->output_path, job->message, prep_progress_cb, job);
        else
            missing = "No rebuild callback.";
        break;
    case k_job_toolchain:
        if (m->toolchain_install)
            ok = m->toolchain_install(job->argument, job->second_path[0] ? job->second_path : nullptr, job->message,
                                      prep_progress_cb, job);
        else
            missing = "No toolchain ensure callback.";
        break;
    case k_job_pgo:
        if (m->pgo_optimize)
            ok = m->pgo_optimize(job->input_path, job->output_path, job->message, prep_progress_cb, job);
        else
            missing = "No PGO optimize callback.";
        break;
    case k_job_fmv_timing:
        if (m->fmv_timing_optimize)
            ok = m->fmv_timing_optimize(job->input_path, job->output_path, job->message, prep_progress_cb, job);
        else
            missing = "No FMV timing optimize callback.";
        break;
    case k_job_bios_prepare:
        if (m->bios_prepare)
            ok = m->bios_prepare(job->input_path, job->message, prep_progress_cb, job);
        else
            missing = "No BIOS prepare callback.";
        break;
    default:
        // prepare_disc_b wins when both are set. prepare_disc_a takes no progress callback, so
        // with it the fraction stays at -1.
        if (m->prepare_disc_b)
            ok = m->prepare_disc_b(job->input_path, job->output_path, job->message, prep_progress_cb, job);
        else if (m->prepare_disc_a)
            ok = m->prepare_disc_a(job->input_path, job->output_path, job->message);
        else
            missing = "No prepare callback.";
        break;
    }
    if (missing)
        launcher_copy(job->message, missing);
    // The host writes into these arrays through plain pointers; the forced terminators keep the
    // poll's string copies inside them.
    job->output_path[sizeof job->output_path - 1] = 0;
    job->message[sizeof job->message - 1] = 0;
    // These two callbacks have no output path to fill, so a fixed text stands in for one.
    if (ok && (job->kind == k_job_toolchain || job->kind == k_job_bios_prepare))
        launcher_copy(job->output_path, "ok");
    // Locked only after the callback returns: prep_progress_cb takes the same non-recursive mutex
    // on this thread and would deadlock. Setting done last publishes output_path and message,
    // which were written without the lock.
    std::lock_guard<std::mutex> lock(s_job_mutex);
    job->ok = ok ? 1 : 0;
    job->done = 1;
}

void start_job(LauncherModel *m, int kind, const char *input, int argument, const char *title, const char *message)
{
    // Assigning a new thread to one that is still joinable would terminate the process.
    if (s_worker.joinable())
        s_worker.join();  // the previous job has been collected: its worker has ended
    m->job_running = 1;
    m->job_spinner = 0.0f;
    m->job_progress = -1.0f;
    m->job_error[0] = 0;
    launcher_copy(m->job_title, title);
    launcher_copy(m->job_message, message);
    {
        std::lock_guard<std::mutex> lock(s_job_mutex);
        // Clears done, ok and progress_changed from the previous job, so the poll cannot take an
        // old result for the new one.
        std::memset(&s_job, 0, sizeof s_job);
        s_job.model = m;
        launcher_copy(s_job.input_path, input);
        // The archive path is copied here, so the worker does not read the model's buffer while
        // the job runs.
        launcher_copy(s_job.second_path, kind == k_job_toolchain ? m->toolchain_archive_path : "");
        s_job.kind = kind > 5 ? 0 : kind;
        s_job.argument = argument;
        s_job.progress = -1.0f;
    }
    try {
        s_worker = std::thread(prep_thread_main, &s_job);
    } catch (const std::system_error &) {
        // No worker exists to set done, so the job must be closed here; otherwise job_running
        // would block every later start.
        m->job_running = 0;
        m->job_message[0] = 0;
        launcher_copy(m->job_error, "Failed to start prepare thread.");
    }
}

const char *or_default(const char *host_text, const char *fallback)
{
    return launcher_empty(host_text) ? fallback : host_text;
}

bool prepare_callback(const LauncherModel *m) { return m->prepare_disc_a || m->prepare_disc_b; }

// Returns to step 1 when the BIOS change came from the wizard or a disc must still be prepared.
// The origin flag is cleared either way, so it counts for one job only.
void reopen_wizard_after(LauncherModel *m)
{
    if (m->bios_confirm_from_wizard || m->disc_prepare_required) {
        m->setup_wizard_open = 1;
        m->wizard_step = 1;
    }
    m->bios_confirm_from_wizard = 0;
}

// Commits the new BIOS: with no previous one saved, a later lm_restore_previous_bios has nothing
// to put back.
void drop_pending_bios(LauncherModel *m)
{
    m->bios_pending_path[0] = 0;
    m->bios_previous_saved = 0;
    m->bios_confirm_pending = 0;
}

bool is_disc_profile(const LauncherModel *m) { return m->system_profile && m->system_profile->media_kind == 1; }

// A selected ROM whose size text is "--" does not count as usable.
bool rom_usable(const LauncherModel *m) { return m->rom_selected && std::strcmp(m->rom_size_text, "--") != 0; }

}  // namespace

void prep_progress_cb(LauncherJob *job, const char *text, float fraction)
{
    if (!job)
        return;
    // Called on the worker thread while the frame side may be polling, so the fraction, text and
    // changed flag are updated as one unit.
    std::lock_guard<std::mutex> lock(s_job_mutex);
    job->progress = fraction;
    // An empty text keeps the last one, so a host can report a new fraction alone.
    if (!launcher_empty(text))
        launcher_copy(job->progress_text, text);
    job->progress_changed = 1;
}

void launcher_jobs_join(void)
{
    // Joined before the lock is taken: the worker needs the mutex for its last step, and holding
    // it here would leave both waiting.
    if (s_worker.joinable())
        s_worker.join();
    std::lock_guard<std::mutex> lock(s_job_mutex);
    // With no model in the record, a later poll returns before it takes the dropped result.
    s_job.model = nullptr;
}

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path)
{
    if (!m || m->job_running || !prepare_callback(m) || launcher_empty(path))
        return;
    // The BIOS step passes m->rom_path itself; the comparison then skips launcher_model_set_rom,
    // which would otherwise be given the model's own buffer.
    if (std::strcmp(path, m->rom_path) != 0)
        launcher_model_set_rom(m, path);
    lm_persist_setup_sidecars(m);
    start_job(m, k_job_prepare_disc, path, 0, "", or_default(m->prepare_text, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel *m)
{
    if (!m || m->job_running || !m->rebuild)
        return;
    if (!m->rom_selected) {
        launcher_copy(m->job_error, "Select a ROM before rebuilding.");
        return;
    }
    start_job(m, k_job_rebuild, m->rom_path, 0, "", or_default(m->rebuild_text, "Building game…"));
}

void launcher_model_request_pgo_optimize(LauncherModel *m)
{
    // Only raises the question; the job starts in launcher_model_pgo_confirm_accept once the user
    // agrees.
    if (m && !m->job_running && m->pgo_optimize)
        m->pgo_confirm_pending = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m)
{
    if (m)
        m->pgo_confirm_pending = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m)
{
    if (!m || !m->pgo_optimize)
        return;
    // Cleared before the remaining checks, so the question closes even when a running job or a
    // missing disc stops the start.
    m->pgo_confirm_pending = 0;
    if (m->job_running)
        return;
    if (!m->rom_selected) {
        launcher_copy(m->job_error, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job(m, k_job_pgo, m->rom_path, 0, "Optimize FMV Playback",
              or_default(m->pgo_texts[1], "Optimizing FMV (instrument → train → rebuild)…"));
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *m)
{
    if (m && !m->job_running && m->fmv_timing_optimize)
        m->fmv_timing_confirm_pending = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m)
{
    if (m)
        m->fmv_timing_confirm_pending = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *m)
{
    if (!m || !m->fmv_timing_optimize)
        return;
    // Same order as the PGO confirmation: the question is closed first, then the start may still
    // be refused.
    m->fmv_timing_confirm_pending = 0;
    if (m->job_running)
        return;
    if (!m->rom_selected) {
        launcher_copy(m->job_error, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job(m, k_job_fmv_timing, m->rom_path, 0, "Apply FMV Timing Opt",
              or_default(m->fmv_timing_texts[1], "Regenerating sources and rebuilding…"));
}

void launcher_model_begin_bios_prepare(LauncherModel *m)
{
    if (!m || m->job_running || !m->bios_prepare || !m->settings.bios_path[0])
        return;
    start_job(m, k_job_bios_prepare, m->settings.bios_path, 0, launcher_model_bios_prepare_title(m),
              or_default(m->bios_prepare_buttons[1], "Compiling your BIOS for this build…"));
}

void launcher_model_start_ensure_toolchain(LauncherModel *m)
{
    if (!m || m->job_running)
        return;
    // A host without a toolchain group has nothing to install, so the wizard moves on without a
    // job.
    if (!m->toolchain_group) {
        m->toolchain_present = 1;
        m->wizard_step = 1;
        return;
    }
    // Known versions that were not skipped mean an update, and that overrides an installed
    // toolchain: with toolchain_present 1, versions_known 1 and update_skipped 0 the early return
    // below is passed over and a job starts.
    const bool update = m->toolchain_versions_known && !m->toolchain_update_skipped;
    if (!update && (m->toolchain_present || (m->toolchain_installed && m->toolchain_installed()))) {
        m->toolchain_present = 1;
        m->wizard_step = 1;
        launcher_copy(m->job_message, "Using existing portable toolchain.");
        m->job_error[0] = 0;
        return;
    }
    if (!m->toolchain_install) {
        launcher_copy(m->job_error, "Toolchain install is not available in this build.");
        return;
    }
    const char *title = update ? "Updating build tools…" : "Installing build tools…";
    // Automatic download takes precedence over a chosen zip. Only this route passes 2 for an
    // update; the zip route passes 1.
    if (m->toolchain_auto_download)
        start_job(m, k_job_toolchain, "", update ? 2 : 1, title,
                  update ? "Downloading toolchain update…" : "Downloading portable cmake/clang…");
    else if (m->toolchain_archive_path[0])
        start_job(m, k_job_toolchain, "", 1, title, "Installing toolchain from zip…");
    else
        launcher_copy(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
}

void launcher_model_poll_prepare_disc(LauncherModel *m)
{
    if (!m || !m->job_running)
        return;
    // Advances 0.02 per call, so one turn takes about 50 polls whatever the job reports.
    m->job_spinner += 0.02f;
    if (m->job_spinner > 1.0f)
        m->job_spinner = 0.0f;
    // The result is copied out so it can be used after the lock is released; a follow-up start_job
    // below wipes s_job.
    char output[512], message[256];
    int kind, ok;
    {
        std::lock_guard<std::mutex> lock(s_job_mutex);
        if (s_job.model != m)
            return;
        if (s_job.progress_changed) {
            // A negative fraction means none is known and leaves the shown progress as it was.
            if (s_job.progress >= 0.0f)
                m->job_progress = s_job.progress;
            if (s_job.progress_text[0])
                launcher_copy(m->job_message, s_job.progress_text);
            s_job.progress_changed = 0;
        }
        if (!s_job.done)
            return;
        launcher_copy(output, s_job.output_path);
        launcher_copy(message, s_job.message);
        kind = s_job.kind;
        ok = s_job.ok;
        // Marks the result as taken.
        s_job.model = nullptr;
    }
    // done is the worker's last write, so this waits only for the thread to exit.
    if (s_worker.joinable())
        s_worker.join();
    // Cleared before the switch because the disc case may start a rebuild, which sets it to 1
    // again; clearing it afterwards would orphan that job.
    m->job_running = 0;
    m->job_progress = -1.0f;
    // Jobs that produce a file need both a good return and a path. The toolchain and BIOS cases
    // below test ok alone.
    const bool success = ok && output[0];
    switch (kind) {
    case k_job_rebuild:
    case k_job_pgo:
    case k_job_fmv_timing: {
        static const char *const kDone[3] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
        static const char *const kRestart[3] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                                "FMV timing applied — restarting…"};
        static const char *const kFailed[3] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
        const int t = kind == k_job_rebuild ? 0 : kind == k_job_pgo ? 1 : 2;
        if (success) {
            // output is the path the host reported for the build; it is kept for a relaunch, while
            // rom_path stays unchanged.
            launcher_copy(m->relaunch_path, output);
            drop_pending_bios(m);
            m->bios_confirm_from_wizard = 0;
            lm_persist_setup_sidecars(m);
            m->media_prepared = 1;
            launcher_copy(m->job_message, message[0] ? message : kDone[t]);
            if (m->restart_after_rebuild) {
                launcher_copy(m->job_message, kRestart[t]);
                m->exit_request = 3;
            }
        } else {
            // A failed build must not leave the new BIOS selected, so the saved one returns before
            // the wizard reopens.
            lm_restore_previous_bios(m);
            m->job_message[0] = 0;
            launcher_copy(m->job_error, message[0] ? message : kFailed[t]);
            reopen_wizard_after(m);
        }
        break;
    }
    case k_job_toolchain:
        m->job_title[0] = 0;
        if (ok) {
            m->toolchain_present = 1;
            // Both update flags are reset, so the next launcher_model_start_ensure_toolchain sees
            // an installed toolchain with no update waiting.
            m->toolchain_versions_known = 0;
            m->toolchain_update_skipped = 0;
            m->wizard_step = 1;
            launcher_copy(m->job_message, "Build tools ready — continue with BIOS and disc.");
        } else {
            m->job_message[0] = 0;
            launcher_copy(m->job_error, message[0] ? message : "Toolchain install failed.");
        }
        break;
    case k_job_bios_prepare:
        m->job_title[0] = 0;
        if (ok) {
            drop_pending_bios(m);
            launcher_model_refresh_bios_status(m);
            launcher_copy(m->job_message, message[0] ? message : "BIOS ready.");
        } else {
            lm_restore_previous_bios(m);
            m->job_message[0] = 0;
            launcher_copy(m->job_error, message[0] ? message : "BIOS prepare failed.");
        }
        // Runs after success as well as failure, so a BIOS change begun in the wizard leads back
        // to it.
        reopen_wizard_after(m);
        break;
    default:
        if (success) {
            // The prepared file becomes the selected ROM first, because the rebuild below takes
            // its input from m->rom_path.
            launcher_model_set_rom(m, output);
            // When a build follows, the previous BIOS stays saved until that build ends, so a
            // failed build can still restore it. Without one, the change is committed here.
            if (m->build_after_prepare && m->rebuild) {
                launcher_copy(m->job_message, message[0] ? message : "Sources ready — starting build…");
                start_job(m, k_job_rebuild, m->rom_path, 0, "", or_default(m->rebuild_text, "Building game…"));
            } else {
                drop_pending_bios(m);
                m->media_prepared = 1;
                launcher_copy(m->job_message, message[0] ? message : "Disc ready.");
            }
        } else {
            lm_restore_previous_bios(m);
            m->job_message[0] = 0;
            launcher_copy(m->job_error, message[0] ? message : "Disc prepare failed.");
            reopen_wizard_after(m);
        }
        break;
    }
}

bool launcher_model_setup_media_confirm_only(const LauncherModel *m)
{
    // True when the host can prepare a disc but does not insist on it.
    return m && m->setup_wizard_offered && !m->disc_prepare_required && prepare_callback(m);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel *m)
{
    return m && m->setup_wizard_offered && launcher_model_bios_applies(m) && m->settings.bios_path[0] &&
           m->bios_needs_prepare;
}

bool launcher_model_bios_prepare_available(const LauncherModel *m)
{
    return m && m->setup_wizard_offered && m->bios_prepare;
}

const char *launcher_model_bios_prepare_title(const LauncherModel *m)
{
    return or_default(m ? m->bios_prepare_titles[0] : nullptr, "Prepare this BIOS");
}

const char *launcher_model_bios_prepare_note(const LauncherModel *m)
{
    return or_default(m ? m->bios_prepare_titles[1] : nullptr,
                      "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image "
                      "on this machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.");
}

const char *launcher_model_bios_prepare_button(const LauncherModel *m)
{
    return or_default(m ? m->bios_prepare_buttons[0] : nullptr, "Prepare BIOS");
}

const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m)
{
    // Null means either that nothing blocks or that no regeneration is needed;
    // launcher_model_can_start_bios_regen tells the two apart.
    if (!launcher_model_setup_needs_bios_regen(m))
        return nullptr;
    if (m->job_running)
        return "Wait for the current job to finish";
    // A host with its own BIOS callback needs no disc, so the disc checks below apply only to
    // regeneration through disc preparation.
    if (m->bios_prepare)
        return nullptr;
    if (!prepare_callback(m))
        return "Generate is unavailable (project/SDK not found)";
    if (!rom_usable(m))
        return "Select a disc image first";
    // A set must be complete: with disc_count 3 and two ready, the step stays blocked.
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count)
        return "Locate every disc of the set first";
    if (is_disc_profile(m) && (m->disc_verdict == 0 || m->disc_verdict == 3))
        return "Disc image not accepted";
    return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel *m)
{
    return launcher_model_setup_needs_bios_regen(m) && !m->job_running && !launcher_model_setup_bios_regen_blocker(m);
}

void lm_setup_start_bios_step(LauncherModel *m)
{
    // Three routes are tried in order: the BIOS callback, a return for the missing toolchain, then
    // disc preparation. The wizard is closed up front, and a route that needs the user opens it
    // again.
    const bool from_wizard = m->bios_confirm_from_wizard != 0;
    m->setup_wizard_open = 0;
    m->bios_confirm_pending = 0;
    m->bios_play_prompt = 0;
    if (m->bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    // The installed check and the stored flag must both say no before the toolchain counts as
    // missing.
    if (m->toolchain_group && !(m->toolchain_installed && m->toolchain_installed()) && !m->toolchain_present) {
        // The wizard goes to step 0 for the toolchain only if the user came from there or a disc
        // is required; otherwise the BIOS change is undone.
        if (from_wizard || m->disc_prepare_required) {
            m->setup_wizard_open = 1;
            m->wizard_step = 0;
        } else {
            lm_restore_previous_bios(m);
        }
        return;
    }
    if (m->rom_selected && prepare_callback(m)) {
        lm_persist_setup_sidecars(m);
        launcher_model_start_prepare_disc(m, m->rom_path);
        return;
    }
    // No route is open, so the old BIOS returns and the wizard asks for the missing input at step
    // 1.
    lm_restore_previous_bios(m);
    m->setup_wizard_open = 1;
    m->wizard_step = 1;
}

void launcher_model_setup_start_bios_regen(LauncherModel *m)
{
    if (!m || m->job_running || !launcher_model_can_start_bios_regen(m))
        return;
    // Recorded before the BIOS step closes the wizard, so that reopen_wizard_after can bring it
    // back when the job ends.
    if (m->setup_wizard_open)
        m->bios_confirm_from_wizard = 1;
    lm_setup_start_bios_step(m);
}

bool launcher_model_can_finish_setup(const LauncherModel *m)
{
    if (!m || m->job_running || !m->rom_selected)
        return false;
    // A BIOS is demanded only where one applies to this model.
    if (launcher_model_bios_applies(m) && !m->bios_ok)
        return false;
    if (m->disc_count > 1 && launcher_model_discs_ready_count(m) < m->disc_count)
        return false;
    if (m->disc_prepare_required && !m->media_prepared)
        return false;
    // Cartridge-style profiles and a missing profile skip these checks. A disc needs verdict 1 or
    // 2, and also the netplay match when netplay is available.
    if (is_disc_profile(m)) {
        if (m->disc_verdict != 1 && m->disc_verdict != 2)
            return false;
        if (m->netplay_available && !m->netplay_disc_ok)
            return false;
    }
    return true;
}

void launcher_model_finish_setup(LauncherModel *m)
{
    // Checked again here, so a caller cannot close the wizard with a condition unmet.
    if (!launcher_model_can_finish_setup(m))
        return;
    lm_persist_setup_sidecars(m);
    m->setup_wizard_open = 0;
    m->job_message[0] = 0;
    m->job_error[0] = 0;
}

bool launcher_model_can_advance_toolchain(const LauncherModel *m)
{
    if (!m || !m->toolchain_group)
        return true;
    if (m->job_running)
        return false;
    // An installed toolchain is enough unless a known update is neither installed nor skipped.
    if (m->toolchain_present && (!m->toolchain_versions_known || m->toolchain_update_skipped))
        return true;
    // Otherwise advancing means starting an install, which needs automatic download or a chosen
    // zip.
    return m->toolchain_auto_download || m->toolchain_archive_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *m)
{
    if (!m || !m->toolchain_group || !m->toolchain_present || !m->toolchain_versions_known)
        return;
    // Makes the update test in launcher_model_start_ensure_toolchain false, so the present
    // toolchain is accepted from now on.
    m->toolchain_update_skipped = 1;
    m->wizard_step = 1;
    launcher_copy(m->job_message, "Keeping current toolchain — continue with BIOS and disc.");
    m->job_error[0] = 0;
}
