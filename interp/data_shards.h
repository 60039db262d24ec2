// interp/data_shards.h — the data-shard recorder.
#pragma once
#include <cstdint>

extern int32_t g_ds_recording;  // non-zero while data-shard recording runs

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);
