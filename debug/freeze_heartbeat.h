// debug/freeze_heartbeat.h — the freeze dump written next to the run report, and its dump policy.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// A caller names the backend first, because the fatal dump puts that name in its file name and its
// JSON. The section writers each emit one JSON array into an open file, and the policy functions
// decide separately whether a dump is due.
void freeze_heartbeat_start(const char *name);
const char *freeze_heartbeat_backend(void);
void freeze_heartbeat_set_paused(int paused);
void freeze_heartbeat_fatal_dump(const char *reason);
int freeze_dump_format_path(char *buffer, size_t size, const char *backend, long long epoch_seconds,
                            unsigned sequence);

void debug_server_freeze_dump_wtrace_all_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_wtrace_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_frame_history_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_sio_pc_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_thread_trace_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_restore_trace_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_fn_entry_json(FILE *file, unsigned limit);
void debug_server_freeze_dump_dirty_block_json(FILE *file, unsigned limit);

// Zero-filled is the starting state. The caller owns it and passes it to both policy functions.
struct FreezeDumpPolicy {
    uint32_t dumps_written;
    uint32_t dumps_failed;
    uint32_t dumps_suppressed;
    uint32_t calm_observations;
    uint32_t episode_class;
    // Class of the dump asked for and not yet reported; 0 when none is.
    uint32_t pending_class;
    uint32_t failures_other;
    uint32_t failures_class1;
    // Non-zero once classes 2, 3 and 5 may ask for no more dumps.
    uint32_t other_done;
    uint32_t class1_done;
    uint32_t in_episode;
};
int freeze_dump_policy_observe(FreezeDumpPolicy *policy, int klass, int suppress);
void freeze_dump_policy_record_result(FreezeDumpPolicy *policy, int ok);
