// input/sio.h — serial port query (declaration the GPU uses).
#pragma once

bool sio_hold_present_for_card(void);
