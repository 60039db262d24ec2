// mods/mod_runtime.cpp — the mod runtime. With no installed plan (nothing is activated in this build's
// start-up path) a vblank is only counted.
#include "mods/mod_runtime.h"

extern "C" {
uint64_t g_mod_vblanks = 0;
}

namespace {
struct RuntimeMods {
    bool initialized = false;
    bool plan_ok = false;
    bool netplay_view_only = false;
};
RuntimeMods s_mods;
}  // namespace

void mod_runtime_on_vblank(void) {
    ++g_mod_vblanks;
    if (!s_mods.initialized || !s_mods.plan_ok || s_mods.netplay_view_only) return;
}
