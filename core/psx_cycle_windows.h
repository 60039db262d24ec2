// core/psx_cycle_windows.h — the windows in which guest time is frozen, left uncharged or replayed, and the
// clock's two resets: at boot, and after a machine state has been restored.
#pragma once
#include <cstdint>

struct CPUState;

// What a caller of a freeze or uncharged window keeps for its end (filled at begin, read at end).
struct PsxCycleFreezeState {
    uint64_t saved_cycle_count;
    uint64_t saved_next_service_cycle;
    uint64_t saved_fast_limit;
    uint32_t saved_batch;
    uint32_t saved_batch_limit;
    uint32_t *saved_local_acc;
    uint32_t saved_local_acc_value;
    uint32_t saved_in_device_service;
    uint32_t saved_bb_defer;
};

// Render passes: guest code runs and none of its time counts. Refused (0) while time is already frozen.
int32_t psx_cycle_freeze_begin(PsxCycleFreezeState *st, uint64_t limit, void (*overrun)(void));
void psx_cycle_freeze_end(PsxCycleFreezeState *st);
// Uncharged mod calls: as a freeze, but a window that runs past its limit thaws and keeps its cycles
// (the end then answers 0).
int32_t psx_cycle_uncharged_begin(PsxCycleFreezeState *st, uint64_t limit);
int32_t psx_cycle_uncharged_end(PsxCycleFreezeState *st);

// Load/store replay: the clock runs from start_cycle inside the window and is put back at its end.
int32_t psx_cycle_replay_begin(uint64_t start_cycle);
uint64_t psx_cycle_replay_end(void);
bool psx_cycle_replay_window_open(void);

// The service point a charge reaching it finds while time is frozen: moved on without advancing any
// device, and the window's limit enforced.
void psx_cycle_frozen_service_point(void);

// Once, before the scheduler starts: the clock at 0 with nothing pending.
void psx_cycles_reset_for_boot(void);

// The one entry point after a machine state (save state, rewind, self-check) has been loaded: every device
// section and the clock (psx_cycle_count) must be in place first. Drops everything pending against the
// old state (batch, accumulator, defer depth, the service point), takes the loaded devices to stand at the
// loaded clock, resets the idle detector, and, with ctx, the context's load-delay and interlock fields.
// The next charge services the devices. ctx may be null.
// The devices stand behind the clock between services, so a state must be taken with them brought to it:
// psx_devices_mmio_sync() (core/psx_service.h) first, then the sections and psx_cycle_count.
void psx_cycles_resync_after_restore(CPUState *ctx);
