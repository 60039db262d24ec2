// state/psx_netplay.h — the netplay front end's safe point and session query.
#pragma once
#include <cstdint>

struct CPUState;

void psx_netplay_poll_snap(CPUState *ctx, uint32_t resume_pc);
int psx_netplay_active(void);
int psx_netplay_is_resimulating(void);
// Netplay CD bisection logging of drive commands (always off in this build).
int psx_netplay_cd_bisect_active(void);
