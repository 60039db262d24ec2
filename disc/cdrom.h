// disc/cdrom.h — the CD-ROM drive, as the guest machine core calls it.
#pragma once
#include <cstdint>

struct CdromDebugSnapshot;

uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t cycles);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_setloc_lba(void);
int cdrom_load_in_progress(void);

// Starts a tray open-and-close cycle of the emulated drive with the same disc.
void debug_force_cd_reinsert(void);
