// Stand-ins for the widescreen cull hooks compiled game code calls at configured sites, while the
// widescreen layer does not define them: the plain comparisons of a 4:3 picture.
#include "host/absent/absent.h"

#include "widescreen/widescreen.h"

KORVALITH_ABSENT int psx_ws_cull_slti(int32_t value, int32_t imm) { return value < imm; }
KORVALITH_ABSENT int psx_ws_cull_bgez(int32_t value) { return value >= 0; }
KORVALITH_ABSENT int psx_ws_cull_bltz(int32_t value) { return value < 0; }
