// state/psx_netplay_rb.h — netplay rollback query (declaration the GPU uses).
#pragma once
#include <cstdint>

uint32_t psx_netplay_rb_sticky_bb_pc(void);
