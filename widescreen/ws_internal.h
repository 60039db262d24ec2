// widescreen/ws_internal.h — state shared between the widescreen layer's own source files.
#pragma once
#include "widescreen/widescreen.h"

extern WsScenePredicate s_ws_world_scene_predicate;
extern WsScenePredicate s_ws_native_scene_predicate;
extern WsScenePredicate s_ws_retained_scene_predicate;

// PSX_WS_FORCE_2D, read once: on when its first character is '1'.
bool ws_force_2d(void);
