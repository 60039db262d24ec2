// interp/overlay_loader.h — overlay loader state (declaration the GTE uses).
#pragma once

// Non-zero while the overlay loader replays guest code for a shadow diff.
int psx_overlay_shadow_diff_active(void);
