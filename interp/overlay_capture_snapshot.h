// interp/overlay_capture_snapshot.h — what the autocapture scheduler uses of overlay capture: a frozen
// snapshot of RAM and the evidence, its commit (on any thread), the preserve writer's queue and the evidence
// reset that begins a new epoch. Main thread unless said otherwise.
#pragma once
#include <cstdint>
#include <memory>

struct CaptureSnapshot;
struct CaptureSnapshotDelete {
    void operator()(CaptureSnapshot *snap) const;
};
using CaptureSnapshotPtr = std::unique_ptr<CaptureSnapshot, CaptureSnapshotDelete>;

// Non-zero from the first DMA after the game started.
int overlay_capture_active(void);
// RAM and every bitmap copied; null when a buffer cannot be allocated.
CaptureSnapshotPtr overlay_capture_snapshot_all(void);
// Writes and commits the snapshot (any thread); the committed file's signature, 0 on failure.
uint64_t overlay_capture_snapshot_commit(const CaptureSnapshot &snap, const char *reason);
// Queues the snapshot to the preserve writer; false (the snapshot freed) when that cannot be done.
bool overlay_capture_snapshot_preserve(CaptureSnapshotPtr snap);
// Clears the executed-word, dispatch-entry, segment and executed-page bitmaps of all RAM.
void overlay_capture_clear_all_evidence(void);

// The scheduler's half of the shutdown hand-over: joins its writer and gives up a held snapshot that was not
// committed (null when none); overlay_capture_wait_pending queues it to the preserve writer.
CaptureSnapshotPtr overlay_autocapture_release_held(void);
