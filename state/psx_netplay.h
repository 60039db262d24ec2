// state/psx_netplay.h — netplay front end entry points.
#pragma once

// Whether a netplay session runs (never in this build).
int psx_netplay_active(void);
// Whether the CD bisect trace of a netplay session is on.
int psx_netplay_cd_bisect_active(void);
