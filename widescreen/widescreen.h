// widescreen/widescreen.h — the widescreen hooks of the GPU linked-list walk.
#pragma once
#include <cstdint>

void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t size);

// Non-zero when widescreen is on but the current frame is presented as plain 4:3.
int gpu_ws_present_native_43(void);
// Non-zero when precise NCLIP for widescreen is configured and the widened margin makes it matter.
int gpu_ws_precise_nclip_enabled(void);
// Counts projected vertices per frame (1 for RTPS, 3 for RTPT).
void psx_ws_note_gte_project(uint32_t vertices);

// Widescreen cull hooks at the configured sites of compiled game code: the plain comparison while the
// picture is not widened, the edge moved out by the cull margin otherwise.
int psx_ws_cull_slti(int32_t value, int32_t imm);
int psx_ws_cull_bgez(int32_t value);
int psx_ws_cull_bltz(int32_t value);
