// The runtime record and the per-vblank event. Kept apart from the rest of the runtime: the GPU's vblank
// tick calls in here, and what links the GPU alone needs nothing else of the runtime.
#include "mods/mod_runtime_detail.h"

extern "C" {
uint64_t g_mod_vblanks = 0;
}

namespace KorvalithV4 {

RuntimeMods &state()
{
    static RuntimeMods mods;
    return mods;
}

bool plan_live(const RuntimeMods &mods) { return mods.initialized && mods.installed.ok; }

RunningPlugin running_plugin_enter(RuntimeMods &mods, const ModResolution::Plugin *plugin, CPUState *cpu)
{
    const RunningPlugin saved{mods.current_plugin, mods.current_cpu, mods.finish_requested};
    mods.current_plugin = plugin;
    mods.current_cpu = cpu;
    mods.finish_requested = false;
    return saved;
}

void running_plugin_leave(RuntimeMods &mods, const RunningPlugin &saved)
{
    mods.current_plugin = saved.plugin;
    mods.current_cpu = saved.cpu;
    mods.finish_requested = saved.finish_requested;
}

}  // namespace KorvalithV4

using namespace KorvalithV4;

void mod_runtime_on_vblank(void)
{
    ++g_mod_vblanks;
    RuntimeMods &mods = state();
    if (!plan_live(mods) || mods.netplay_view_only)
        return;
    for (const ModResolution::Plugin &p : mods.installed.plugins) {
        const RunningPlugin saved = running_plugin_enter(mods, &p, nullptr);
        mod_invoke_vblank_plugin(p.id);
        running_plugin_leave(mods, saved);
    }
}
