// core/interp_services.h — what the guest machine core uses of the interpreter, the function trace, the
// load/store shadow, the data-shard recorder and the overlay loader and capture (interp/ defines them): the
// interpreter state it reads or resets and the operations it calls. The execution modes and the executed
// marks are in core/exec_modes.h.
#pragma once
#include <cstdint>

#include "core/exec_modes.h"

struct CPUState;

// Interpreter state: the last safe resume address and the kind of place it stopped at (sites 1 to 6; 0 =
// none), set while interpreted code runs, the nesting of calls run as a unit, the execution-phase tag
// (3 inside a handler, 4 while a GP0 word is processed) and the precise-slice mode.
extern uint32_t g_dirty_safe_resume_pc;
extern int32_t g_cosim_dirty_pump_site;
extern uint32_t g_dirty_interp_active;
extern int32_t g_call_unit_depth;
extern int32_t g_exec_phase;
extern int32_t g_precise_mode;
// The game's text in physical RAM: [g_text_image_lo, g_overlay_region_floor).
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

// After a state restore: the pending load-delay slot dropped, the interrupt-poll bookkeeping reset.
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

// Non-zero once the function trace has seen the game start.
int fntrace_is_game_started(void);

// Load/store shadow hooks of the memory accessors: in replay a read returns the recorded value and a write
// is consumed without touching memory; in recording both are recorded.
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);
void ls_note_exception_entry(void);

// Data-shard notes of 16- and 32-bit guest accesses, DMA writes and thread switches.
void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

// The overlay loader: installed while code of a natively loaded overlay module runs, flushing its locally
// counted cycles; code-write notes and checks; the shadow run's repairs around escapes and thread switches.
extern void (*g_overlay_flush_pending_cycles)(void);
void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t address, uint32_t width);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);

// Overlay capture: DMA is about to overwrite RAM, and the data it wrote (candidate overlay code).
void overlay_capture_before_dma(uint32_t address, uint32_t bytes);
void overlay_capture_on_dma(uint32_t address, uint32_t bytes, const uint8_t *data);
