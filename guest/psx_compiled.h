// guest/psx_compiled.h — what every generated unit of compiled guest code includes: the runtime entries
// compiled instructions call, and the few inline pieces the generated forms share.
#pragma once
#include <cstdint>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "guest/psx_game_dispatch.h"
#include "interp/precise_slice.h"
#include "mods/mod_runtime.h"
#include "widescreen/widescreen.h"

#include "guest/psx_compiled_forms.h"
