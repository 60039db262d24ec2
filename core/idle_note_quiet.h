// core/idle_note_quiet.h — the idle note at a quiet check point, in two parts: the cases that touch none of
// the note's own state, in line for the check point, and the rest.
#pragma once
#include <cstdint>

#include "core/load_accel.h"
#include "guest/psx_bios_backend.h"
#include "interp/dirty_ram.h"
#include "interp/ls_shadow.h"
#include "state/psx_netplay.h"

struct CPUState;

// The note does nothing (replay, suppressed, netplay) or starts over at this place (a new place, or a
// store or I/O since): true, with the start-over made. False: psx_idle_note_quiet_rest has the rest.
// The form for a caller that knows no netplay session runs (the check point's kept session answer).
static inline bool psx_idle_note_quiet_in_place_offline(uint32_t check_pc)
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
