// state/psx_netplay.h — netplay session query (declaration the GTE uses).
#pragma once

bool psx_netplay_active(void);
