// interp/ls_shadow.h — the load/store shadow: lockstep recording and replay of guest accesses.
#pragma once
#include <cstdint>

extern int32_t g_ls_mode;             // 0 off, 1 recording, 2 replaying
extern int32_t g_ls_replay_active;    // set for the duration of a shadow replay
extern int32_t g_ls_suppress_record;  // while above 0 nothing is recorded

uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_shadow_record_unreplayable(void);
void ls_note_exception_entry(void);
