// widescreen/widescreen.h — the widescreen hooks of the GPU linked-list walk.
#pragma once
#include <cstdint>

void gpu_ws_prepass_linked_list(uint32_t address);
void gpu_ws_begin_linked_list(void);
void gpu_ws_end_linked_list(void);
void gpu_ws_restore_linked_list_rank(int32_t rank);
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header);
void gpu_ws_validate_linked_list_node(uint32_t address, uint32_t size);
