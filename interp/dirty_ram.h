// interp/dirty_ram.h — the dispatch fallback and interpreter state that the guest machine core uses.
#pragma once
#include <cstdint>

struct CPUState;

// Runs an address through compiled game code, a native overlay module or the interpreter; non-zero when
// one of them ran code (pc then holds the continuation).
int dirty_ram_dispatch(CPUState *ctx, uint32_t address, uint32_t return_address);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

extern uint32_t g_dirty_safe_resume_pc;
extern int32_t g_cosim_dirty_pump_site;
extern uint32_t g_dirty_interp_active;
extern int32_t g_call_unit_depth;
extern int32_t g_exec_phase;
extern int32_t g_precise_mode;

// Executed and dispatched marks: one bit per 4 KiB page, and one bit per word of each page.
inline constexpr uint32_t k_dirty_ram_pages = 2048;
inline constexpr uint32_t k_dirty_ram_page_slice_bytes = 128;
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
extern uint8_t g_dirty_ram_exec_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
extern uint8_t g_dirty_ram_dispatch_seg_bitmap[3][k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];

// The game's text in physical RAM: [g_text_image_lo, g_overlay_region_floor).
extern uint32_t g_text_image_lo;
extern uint32_t g_overlay_region_floor;

// Diagnostics read by the run report and the freeze dump.
struct DirtyRamBlockLog {
    uint64_t seq;
    uint32_t target;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t a2;
    uint32_t a3;
    uint32_t t0;
    uint32_t t1;
    uint32_t sp;
    uint32_t frame;
};
extern DirtyRamBlockLog g_dirty_ram_block_log;
extern uint64_t g_dirty_ram_block_log_seq;
extern uint64_t g_dirty_ram_unsupported_midblock;
extern uint32_t g_dirty_ram_last_unsupported_pc;
extern uint32_t g_dirty_ram_last_unsupported_insn;
extern const char *g_dirty_ram_last_unsupported_reason;
extern uint32_t g_dirty_ram_last_unsupported_entry;
extern uint32_t g_dirty_ram_last_unsupported_entry_ra;
extern uint32_t g_dirty_ram_last_unsupported_entry_sp;
extern uint32_t g_dirty_ram_last_unsupported_insns;
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_pump_count;
extern uint64_t g_dirty_pump_max_gap_insns;

int dirty_ram_re954_json(char *buffer, int size);
int dirty_ram_xprobe_json(char *buffer, int size);
