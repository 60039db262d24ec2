// core/psx_service_io.h — for the I/O reads that leave the devices where they stand: the five devices other
// than the DMA may stand behind the devices' clock, where they only count down; a read or write of one of
// them brings them to it first.
#pragma once

// The serial port, the drive, the root counters, the vblank clock and the SPU sample event brought to the
// devices' clock (nothing when they stand there).
void psx_devices_others_to_clock(void);
