// host/host_osd.h — on-screen display and the host output volume.
#pragma once

// The host output volume, 0 to 100.
int host_volume_get(void);
