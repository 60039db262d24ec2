// core/memory_transfer.h — RAM access for the DMA channels, at word addresses already masked into RAM.
#pragma once
#include <cstdint>

// True while a read of RAM is the RAM array's word: no shadow step, data-shard recording or read watch.
bool psx_dma_ram_reads_plain(void);
// psx_write_word's store, with the RAM part taken directly while no hook of the write path is armed.
void psx_dma_write_ram_word(uint32_t physical, uint32_t value);
// Stores count words at ascending RAM addresses from physical as that many psx_dma_write_ram_word calls
// would, when each of them would be the plain store into the RAM array (no hook, trace or code tracking
// armed for the span, no word filtered); else stores nothing and returns false.
bool psx_dma_write_ram_run(uint32_t physical, const uint32_t *values, uint32_t count);
