// host/overlay_worker.h — the overlay-preparation worker: at start-up, beside the launcher, it switches
// overlay capture on, initialises the overlay loader, finds the compiler toolchain shipped beside the
// executable and configures runtime compilation. Only when [runtime] overlay_cache is true.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct OverlayWorkerInputs {
    const char *argv0 = nullptr;
    std::filesystem::path project_root;
    std::string game_id;
    bool overlay_cache = false;
    bool capture_history = false;
    std::string capture_persist_dir;  // project-relative
    uint32_t config_hash = 0;
    std::vector<uint32_t> native_block;
    std::string backend;
    std::string config_path;  // the configuration file started with; empty: none
    std::string autocompile_cmd;        // empty: not set
    std::string autocompile_cmd_tcc;
};

// Starts the worker thread when overlay_cache is set (the inputs must outlive the join, unchanged); false
// otherwise.
bool overlay_worker_start(const OverlayWorkerInputs &inputs);
// Waits for the worker; re-throws the exception it ended with. Nothing when it was not started.
void overlay_worker_join(void);

// The worker's body, run on the calling thread.
void overlay_worker_run(const OverlayWorkerInputs &inputs);
// The capture store: PSX_OVERLAY_CAPTURES / PSX_OVERLAY_CAPTURE_ROOT from the environment or the project's
// environment files, else beside the executable; its folder is created.
std::filesystem::path resolve_overlay_capture_path(const std::filesystem::path &project_root,
                                                   const std::filesystem::path &exe_dir, const std::string &game_id);
