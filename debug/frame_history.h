// debug/frame_history.h — the frame history (one record per presented frame), its memory snapshot slots and
// the frame recorder (the guest RAM reads of one armed frame). The debug server allocates them at its first
// start; the history's writer has no caller in this build, so the commands answer from what it holds.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_frame_history_depth = 36000;
inline constexpr uint32_t k_frame_recorder_records = 400000;

// Allocates the stores (zero-filled, once), empties the history and the snapshot slots, and takes the
// recorder's frame (PSX_RECORD_FRAME) and read-watch range (PSX_READ_WATCH, "lo,hi") from the environment.
// False when the stores cannot be had (the commands then answer empty).
bool frame_history_start(void);
// The per-frame writer: the guest registers, interrupt, display, pad and serial state and the snapshot
// slots' bytes into the current frame's record; advances the history count and the host frame counter.
void debug_server_record_frame(void);
