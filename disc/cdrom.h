// disc/cdrom.h — the CD-ROM controller.
#pragma once

// Starts a tray open-and-close cycle of the emulated drive with the same disc.
void debug_force_cd_reinsert(void);
