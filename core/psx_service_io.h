// core/psx_service_io.h — for the I/O reads that leave the devices where they stand: the five devices other
// than the DMA may stand behind the devices' clock, where they only count down; a read or write of one of
// them brings them to it first, and so does every reader of their state outside the I/O path (a state, a
// digest, a render pass's checkpoint, a debug command): a run restored from a state has none behind, so a
// state read while they lag would differ from the same moment reached that way.
#pragma once

// The serial port, the drive, the root counters, the vblank clock and the SPU sample event brought to the
// devices' clock (nothing when they stand there).
void psx_devices_others_to_clock(void);

// The distance to the next device event (cycles_to_next_event) measured from the clock: the charges
// pending committed and every device brought to the clock first, since each answers from where it stands.
// The kept answer stands (nothing is accessed).
uint32_t psx_cycles_to_next_event_now(void);

// psx_devices_mmio_sync_read(true): the sync of a read that changes nothing the next-event queries see.
void psx_devices_mmio_sync_read_keeping(void);
