// core/idle_note_quiet.h — the idle note at a quiet check point, in two parts: the cases that touch none of
// the note's own state, in line for the check point, and the rest.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/psx_cycles.h"
#include "guest/psx_bios_backend.h"
#include "core/interp_services.h"
#include "state/psx_netplay.h"


// The note does nothing (replay, suppressed, netplay) or starts over at this place (a new place, or a
// store or I/O since): true, with the start-over made. False: psx_idle_note_quiet_rest has the rest.
// The form for a caller that knows no netplay session runs (the check point's kept session answer).
static inline __attribute__((always_inline)) bool psx_idle_note_quiet_in_place_offline(uint32_t check_pc)
{
    if ((g_ls_replay_active | g_idle_note_suppress) != 0)
        return true;
    return check_pc && (g_psx_call_bail | g_precise_mode | g_ls_mode) == 0 && psx_idle_note_start_over(check_pc);
}

static inline bool psx_idle_note_quiet_in_place(uint32_t check_pc)
{
    return psx_netplay_active() || psx_idle_note_quiet_in_place_offline(check_pc);
}

// The note's work after psx_idle_note_quiet_in_place answered false.
void psx_idle_note_quiet_rest(CPUState *ctx, uint32_t check_pc);

// The quiet check of compiled code with idle skip off or on. Off, it is the quiet rule
// (psx_irq_check_quiet). On, its common case in place: the quiet rule holds but for idle skip, which is
// settled on with neither netplay nor a self-check seen (the summary word is k_psx_irq_held_idle_on
// alone), no accumulator is installed, and the idle note does nothing or starts over at this place. Then
// the clock stays, nothing comes pending and the check ends as psx_check_interrupts_at does on that road:
// recorded at its place, counted once on the quiet path. True when the check is done; false, changing
// nothing, when psx_check_interrupts_at has it to do.
static inline __attribute__((always_inline)) bool psx_idle_check_quiet(const CPUState *, uint32_t resume_pc)
{
    PsxIrqQuiet &q = g_psx_irq_quiet;
    const uint32_t summary = psx_irq_summary_unmuted();
    const uint64_t busy = psx_irq_quiet_commit_busy();
    const bool due = psx_irq_maintenance_due();
    // The quiet rule as psx_irq_check_quiet decides it, then idle skip on, out of the way of the first.
    if (__builtin_expect((busy | summary) != 0 || due, 0)) {
        if (summary != k_psx_irq_held_idle_on || busy != 0 || due)
            return false;
        const uint32_t pc = g_dirty_safe_resume_pc ? g_dirty_safe_resume_pc : resume_pc;
        if (!psx_idle_note_quiet_in_place_offline(pc))
            return false;
        q.last_check_pc = pc;
        q.last_check_cycle = psx_cycle_count;
    }
    psx_irq_quiet_count();
    return true;
}

// A check point of compiled code whose quiet rule declined, out of line so that the in-line test stays
// the quiet rule's alone: with idle skip on its common case (psx_idle_check_quiet), else
// psx_check_interrupts_at.
void psx_compiled_check_rest(CPUState *ctx, uint32_t resume_pc);
