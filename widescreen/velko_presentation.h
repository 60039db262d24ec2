// widescreen/velko_presentation.h — the game's own widescreen presentation, as three mod plug-ins: the
// display aspect from the player's option ("velko.adaptive-view", activation), the tagging of the HUD
// panels and full-width background strips of every submitted display list ("velko.adaptive-view" at the
// entry of the list-submitting routine), and a stable texture filter ("velko.presentation.stable-textures",
// at activation and after every state load). Packages switch them on by naming the ids.
#pragma once
#include <cstdint>

struct CPUState;

// Registers the plug-ins; runs once before main (a failed registration is ignored).
void velko_register_presentation(void);

// The plug-ins.
void velko_adaptive_view(void);
void velko_tag_backdrop(CPUState *ctx, uint32_t address);
void velko_stable_textures(void);
