// state/psx_netplay.h — netplay front-end queries the CD-ROM drive calls.
#pragma once

int psx_netplay_cd_bisect_active(void);
