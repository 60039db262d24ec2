// launcher/launcher_jobs.h — a setup host's background jobs (prepare a disc, rebuild, install the
// toolchain, optimise, prepare a BIOS): one worker thread at a time calls the host's callback, the frame
// loop polls it, and the launcher joins it before it returns, so no job outlives the launcher. Also the
// setup wizard's model queries.
#pragma once
#include "launcher/launcher_model.h"

#include <cstdint>

enum LauncherJobKind : int32_t {
    k_job_prepare_disc = 0,
    k_job_rebuild = 1,
    k_job_toolchain = 2,
    k_job_pgo = 3,
    k_job_fmv_timing = 4,
    k_job_bios_prepare = 5,
};

// The single shared job record; its progress fields are guarded by the job module's mutex.
struct MirselLauncherCJob {
    LauncherModel *model;  // null once the result has been taken
    char input_path[512];
    char output_path[512];
    char message[256];
    char progress_text[256];
    char second_path[512];
    float progress;  // -1: no fraction known
    int32_t kind;
    int32_t argument;  // toolchain: 1 install, 2 update
    int32_t ok;
    int32_t done;
    int32_t progress_changed;
};
using LauncherJob = MirselLauncherCJob;

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path);
void launcher_model_start_rebuild(LauncherModel *m);
void launcher_model_request_pgo_optimize(LauncherModel *m);
void launcher_model_pgo_confirm_cancel(LauncherModel *m);
void launcher_model_pgo_confirm_accept(LauncherModel *m);
void launcher_model_request_fmv_timing_optimize(LauncherModel *m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel *m);
void launcher_model_begin_bios_prepare(LauncherModel *m);
void launcher_model_start_ensure_toolchain(LauncherModel *m);
// Every frame while a job runs: takes progress and, once the worker is done, its result.
void launcher_model_poll_prepare_disc(LauncherModel *m);
// Waits for a running worker and drops its result; the launcher calls it before it returns.
void launcher_jobs_join(void);
void prep_progress_cb(LauncherJob *job, const char *text, float fraction);

bool launcher_model_setup_media_confirm_only(const LauncherModel *m);
bool launcher_model_setup_needs_bios_regen(const LauncherModel *m);
bool launcher_model_bios_prepare_available(const LauncherModel *m);
const char *launcher_model_bios_prepare_title(const LauncherModel *m);
const char *launcher_model_bios_prepare_note(const LauncherModel *m);
const char *launcher_model_bios_prepare_button(const LauncherModel *m);
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *m);
bool launcher_model_can_start_bios_regen(const LauncherModel *m);
void launcher_model_setup_start_bios_regen(LauncherModel *m);
bool launcher_model_can_finish_setup(const LauncherModel *m);
void launcher_model_finish_setup(LauncherModel *m);
bool launcher_model_can_advance_toolchain(const LauncherModel *m);
void launcher_model_skip_toolchain_update(LauncherModel *m);

// The BIOS step shared by the wizard's regeneration, the confirmed BIOS change and Play's generate
// choice: prepare the BIOS, install the toolchain first, or prepare the disc.
void lm_setup_start_bios_step(LauncherModel *m);
// Puts a saved previous BIOS back (status refreshed, sidecars written); nothing when none was saved.
void lm_restore_previous_bios(LauncherModel *m);
