// Where the installed plan reaches guest code: the guarded executable writes at the game entry's first
// dispatch, function-entry hooks and filters, instruction hooks, guest-function replacements, the game's
// netplay hooks, and the plug-in events (activation, vblank, state loads, disc patches armed).
#include "mods/mod_runtime_detail.h"

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/crash_trace.h"
#include "host/launch_timing.h"
#include "interp/fntrace_observers.h"
#include "render_passes/render_pass.h"
#include "state/psx_netplay.h"
#include "texpacks/gpu_hd_textures.h"
#include "widescreen/widescreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The hook entry points below return at once while their count is 0, which keeps a run without
// hooks cheap. A count must be refreshed whenever its table changes, since a stale 0 would hide
// hooks that are present.
int g_psx_mod_function_entry_hooks = 0;
int g_psx_mod_instruction_hooks = 0;
int g_psx_mod_guest_functions = 0;
int g_mod_runtime_dispatch_observed = 0;

namespace KorvalithV4 {

namespace {

// One row type serves three tables. A guest function keeps its body in entry with a null filter,
// and a game netplay hook has a null plugin. The plugin pointer leads into the installed plan's
// plug-in list, so the rows must be cleared before that list changes.
struct ActiveFunctionEntryHook {
    uint32_t address;
    void (*entry)(CPUState *, uint32_t);
    int (*filter)(CPUState *, uint32_t);
    const ModResolution::Plugin *plugin;
};

struct ActiveInstructionHook {
    uint32_t address;
    uint32_t expected;
    void (*callback)(CPUState *, uint32_t);
    const ModResolution::Plugin *plugin;
};

// Sorted by address; hooks at one address keep plan and registration order.
std::vector<ActiveFunctionEntryHook> s_entry_hooks;
std::vector<ActiveFunctionEntryHook> s_guest_functions;
std::vector<ActiveInstructionHook> s_instruction_hooks;
// Registered by the game and not by a plug-in, so clear_function_entry_hooks leaves these rows in
// place when the plan's tables are rebuilt.
std::vector<ActiveFunctionEntryHook> s_game_netplay_hooks;
int s_function_entry_depth = 0;
// -1 means the environment has not been read yet; after that the value is 0 or 1 for the rest of
// the process.
int s_offline_probe = -1;

// The sort must be stable: hooks at the same address run in table order, and an unstable sort
// could swap them between builds.
template <typename Row> void sort_by_address(std::vector<Row> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.address < b.address; });
}

// Gives the first row at or above the address, which may belong to another address or be the end.
// With rows at 0x100, 0x200 and 0x200, a search for 0x180 returns the second row, so callers
// compare the address themselves.
template <typename Row> typename std::vector<Row>::const_iterator first_at(const std::vector<Row> &rows, uint32_t address)
{
    return std::lower_bound(rows.begin(), rows.end(), address,
                            [](const Row &row, uint32_t a) { return row.address < a; });
}

// Both tables share one count because psx_mod_function_entry serves both. Game netplay hooks
// therefore still run when no plug-in has an entry hook.
void update_function_entry_count()
{
    g_psx_mod_function_entry_hooks = int(s_entry_hooks.size() + s_game_netplay_hooks.size());
}

// The function trace calls the runtime only while executable writes wait for the game entry.
void update_dispatch_observed(const RuntimeMods &mods)
{
    // Computed from the flags as they are now, so it has to be called again after any change to
    // them or to the plan.
    g_mod_runtime_dispatch_observed = plan_live(mods) && !mods.main_writes_done && !mods.main_writes_refused;
}

// Hooks run only inside the local-view scope of an own-view netplay session.
bool hooks_allowed(const RuntimeMods &mods)
{
    return !mods.netplay_view_only || psx_mod_local_view_scope();
}

bool offline_probe()
{
    if (s_offline_probe < 0) {
        const char *v = std::getenv("PSX_GAME_FILTER_OFFLINE_PROBE");
        s_offline_probe = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    }
    return s_offline_probe == 1;
}

// Runs in a netplay session or under the offline probe. The first filter that returns nonzero ends
// the walk: pc takes the return address from register 31, and the result 1 says the function has
// been dealt with.
int game_netplay_function_entry(CPUState *cpu, uint32_t pc)
{
    if (s_game_netplay_hooks.empty())
        return 0;
    if (!psx_netplay_active() && !offline_probe())
        return 0;
    // The mask drops the segment bits, so the cached and uncached views of one location match the
    // same hook: 0x80010000 and 0xA0010000 both become 0x00010000.
    const uint32_t address = pc & 0x1FFFFFFF;
    for (auto it = first_at(s_game_netplay_hooks, address); it != s_game_netplay_hooks.end() && it->address == address;
         ++it) {
        if (it->entry)
            it->entry(cpu, pc);
        if (it->filter && it->filter(cpu, pc)) {
            cpu->pc = cpu->gpr[31];
            return 1;
        }
    }
    return 0;
}

// Registering the same address and callbacks again succeeds without a second row, so the hook does
// not run twice per call. Sorting after each insertion keeps the table ready for first_at.
int register_game_netplay_hook(uint32_t address, void (*entry)(CPUState *, uint32_t), int (*filter)(CPUState *, uint32_t))
{
    address &= 0x1FFFFFFF;
    for (const ActiveFunctionEntryHook &h : s_game_netplay_hooks)
        if (h.address == address && h.entry == entry && h.filter == filter)
            return 1;
    s_game_netplay_hooks.push_back({address, entry, filter, nullptr});
    sort_by_address(s_game_netplay_hooks);
    update_function_entry_count();
    return 1;
}

// Every byte the plan's executable writes store, by guest address (a later write wins).
std::map<uint32_t, uint8_t> main_write_bytes(const ModResolution &plan)
{
    std::map<uint32_t, uint8_t> bytes;
    for (const ModResolution::Write &w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe)
            continue;
        // This must pick the same bytes as apply_main_write, the whole replacement or just the
        // owned fields. Otherwise the check after a state load would take the mod's own bytes for
        // foreign ones.
        if (w.owned.empty())
            for (size_t j = 0; j < w.replace.size(); ++j)
                bytes[uint32_t(w.offset + j)] = w.replace[j];
        for (const ModResolution::Write::Field &f : w.owned)
            for (size_t j = 0; j < f.bytes.size(); ++j)
                bytes[uint32_t(w.offset + f.offset + j)] = f.bytes[j];
    }
    return bytes;
}

// The first guarded byte that holds neither the stock byte nor (with `mod_bytes`) the mod's own; 0 and
// true when every guard passes.
bool main_guards_pass(const ModResolution &plan, const std::map<uint32_t, uint8_t> *mod_bytes, uint32_t &failed)
{
    for (const ModResolution::Write &w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe)
            continue;
        for (size_t i = 0; i < w.guard.size(); ++i) {
            const uint32_t address = uint32_t(w.offset + i);
            const uint32_t value = psx_read_byte(address);
            if (value == w.guard[i])
                continue;
            // With the map given, a byte may also hold what the plan stores there. If the stock
            // byte is 0x10 and the mod writes 0x20, both pass and 0x30 fails; without the map just
            // 0x10 passes.
            if (mod_bytes) {
                const auto it = mod_bytes->find(address);
                if (it != mod_bytes->end() && it->second == value)
                    continue;
            }
            failed = address;
            return false;
        }
    }
    return true;
}

// Checks no guards, so callers run main_guards_pass first or know that the writes were accepted
// earlier in this run. The result says whether the plan has executable writes at all, since it may
// hold disc writes alone.
bool apply_main_writes(const ModResolution &plan)
{
    bool any = false;
    for (const ModResolution::Write &w : plan.writes)
        if (w.target == ModPatchTarget::main_exe) {
            apply_main_write(w);
            any = true;
        }
    return any;
}

// No CPU is passed because these events do not run inside a guest function. The enclosing context
// is put back afterwards, so a callback started within another one does not lose it.
void run_callback(RuntimeMods &mods, const ModResolution::Plugin &plugin, void (*invoke)(const std::string &))
{
    const RunningPlugin saved = running_plugin_enter(mods, &plugin, nullptr);
    invoke(plugin.id);
    running_plugin_leave(mods, saved);
}

}  // namespace

// Bytes are written at the plan's guest address, while the range is marked by physical address.
// The marking follows the stores, so it covers bytes that are already in place, and each owned
// field marks its own range.
void apply_main_write(const ModResolution::Write &write)
{
    if (write.owned.empty()) {
        for (size_t i = 0; i < write.replace.size(); ++i)
            psx_host_write_byte(uint32_t(write.offset + i), write.replace[i]);
        dirty_ram_mark_executable_range(uint32_t(write.offset) & 0x1FFFFFFF, uint32_t(write.replace.size()));
        return;
    }
    for (const ModResolution::Write::Field &f : write.owned) {
        const uint32_t at = uint32_t(write.offset + f.offset);
        for (size_t i = 0; i < f.bytes.size(); ++i)
            psx_host_write_byte(uint32_t(at + i), f.bytes[i]);
        dirty_ram_mark_executable_range(at & 0x1FFFFFFF, uint32_t(f.bytes.size()));
    }
}

// Empties the three plug-in tables along with their counts, because their rows point into the
// installed plan. The function-entry count may stay above 0 through the game's netplay hooks.
void clear_function_entry_hooks()
{
    s_entry_hooks.clear();
    update_function_entry_count();
    s_guest_functions.clear();
    g_psx_mod_guest_functions = 0;
    s_instruction_hooks.clear();
    g_psx_mod_instruction_hooks = 0;
    update_dispatch_observed(state());
}

// Starts from empty tables, so a repeated call adds no duplicates, and a plan that is not live
// leaves them empty. Rows are gathered in plan order before the stable sort, which makes that
// order decide between plug-ins at one address.
void build_function_entry_hooks(RuntimeMods &mods)
{
    clear_function_entry_hooks();
    if (!plan_live(mods))
        return;
    for (const ModResolution::Plugin &p : mods.installed.plugins)
        for (const ModFunctionEntryHook &h : mod_function_entry_hooks(p.id))
            s_entry_hooks.push_back({h.address & 0x1FFFFFFF, h.function, h.filter, &p});
    sort_by_address(s_entry_hooks);
    update_function_entry_count();
    for (const ModResolution::Plugin &p : mods.installed.plugins)
        for (const ModFunctionEntryHook &g : mod_guest_functions(p.id))
            s_guest_functions.push_back({g.address, g.function, nullptr, &p});
    sort_by_address(s_guest_functions);
    g_psx_mod_guest_functions = int(s_guest_functions.size());
    for (const ModResolution::Plugin &p : mods.installed.plugins)
        for (const ModInstructionHook &h : mod_instruction_hooks(p.id))
            s_instruction_hooks.push_back({h.address, h.expected, h.function, &p});
    sort_by_address(s_instruction_hooks);
    g_psx_mod_instruction_hooks = int(s_instruction_hooks.size());
}

void update_dispatch_observer() { update_dispatch_observed(state()); }

}  // namespace KorvalithV4

using namespace KorvalithV4;

// Acts on the first dispatch that reaches the game entry; entry_pc is compared with a masked
// target and so has to be physical. Either flag set here also stops the observation, so later
// dispatches do not come back to this work.
void mod_runtime_on_dispatch(uint32_t target)
{
    RuntimeMods &mods = state();
    if (!mods.initialized || mods.main_writes_done || mods.main_writes_refused ||
        (target & 0x1FFFFFFF) != mods.entry_pc)
        return;
    const ModResolution &plan = mods.installed;
    // With nothing to write the wait is over. Marking it done switches the dispatch observation
    // off.
    if (!plan.ok || plan.writes.empty()) {
        mods.main_writes_done = true;
        update_dispatch_observed(mods);
        return;
    }
    uint32_t failed = 0;
    // The whole plan is checked before the first write, so a refused plan leaves guest memory
    // unmodified. No mod bytes are accepted here: at the entry the stock bytes are expected.
    if (!main_guards_pass(plan, nullptr, failed)) {
        std::fprintf(stderr, "korvalith: mod plan %s rejected at 0x%08X (expected-byte guard failed; booting unmodified)\n",
                     plan.fingerprint.c_str(), failed);
        mods.main_writes_refused = true;
        update_dispatch_observed(mods);
        return;
    }
    apply_main_writes(plan);
    mods.main_writes_done = true;
    update_dispatch_observed(mods);
    std::printf("korvalith: applied mod plan %s\n", plan.fingerprint.c_str());
}

// Runs the plug-in hooks at this address and then the game's netplay hooks, which are reached even
// when the plug-in hooks are not allowed. A result of 1 means the guest function is to be skipped
// and pc already holds its return address.
int psx_mod_function_entry(CPUState *cpu, uint32_t pc)
{
    if (g_psx_mod_function_entry_hooks == 0 || !cpu)
        return 0;
    RuntimeMods &mods = state();
    if (hooks_allowed(mods)) {
        const uint32_t address = pc & 0x1FFFFFFF;
        // The table may not change under a running hook (tables are built at activation only).
        for (auto it = first_at(s_entry_hooks, address); it != s_entry_hooks.end() && it->address == address; ++it) {
            const RunningPlugin saved = running_plugin_enter(mods, it->plugin, cpu);
            ++s_function_entry_depth;
            bool skip = false;
            if (it->entry) {
                it->entry(cpu, pc);
                // An entry callback asks for the skip through psx_mod_finish_function. Its row's
                // filter is then not called.
                skip = mods.finish_requested;
            }
            if (!skip && it->filter)
                skip = it->filter(cpu, pc) != 0;
            --s_function_entry_depth;
            running_plugin_leave(mods, saved);
            // The first skip ends the walk: later plug-in hooks at this address and the netplay
            // hooks do not run. The context is restored before this return, so it does not leak
            // into the caller.
            if (skip) {
                cpu->pc = cpu->gpr[31];
                return 1;
            }
        }
    }
    return game_netplay_function_entry(cpu, pc);
}

int psx_mod_function_entry_active(void) { return s_function_entry_depth != 0 ? 1 : 0; }

// Depth and plug-in are copied out so that they can be put back together. The pointer is borrowed
// from the installed plan, so a saved context must not be used after that plan has been replaced.
void mod_runtime_function_entry_context_save(ModFunctionEntryContext *context)
{
    if (!context)
        return;
    context->depth = uint32_t(s_function_entry_depth);
    context->plugin = state().current_plugin;
}

void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext *context)
{
    if (!context)
        return;
    s_function_entry_depth = int(context->depth);
    state().current_plugin = static_cast<const ModResolution::Plugin *>(context->plugin);
}

void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word)
{
    // Addresses above 0xBFFFFFFF are turned away because the mask would fold them onto ordinary
    // memory: 0xC0010000 would become 0x00010000 and match a hook that is not meant for it.
    if (g_psx_mod_instruction_hooks == 0 || !cpu || pc > 0xBFFFFFFF)
        return;
    RuntimeMods &mods = state();
    if (!hooks_allowed(mods))
        return;
    const uint32_t address = pc & 0x1FFFFFFF;
    for (auto it = first_at(s_instruction_hooks, address); it != s_instruction_hooks.end() && it->address == address;
         ++it) {
        // Only the exact instruction the hook was written for: code the game replaced is left alone.
        if (it->expected != word || psx_read_word(pc) != word)
            continue;
        // The callback gets the CPU as an argument, but the context is entered with none.
        const RunningPlugin saved = running_plugin_enter(mods, it->plugin, nullptr);
        const uint32_t before = cpu->pc;
        it->callback(cpu, pc);
        // An instruction hook may change registers and memory but not the flow of control. A
        // changed pc halts the run.
        if (cpu->pc != before)
            psx_fatal_halt("mod instruction hook changed the program counter");
        // Register 0 reads as zero on MIPS, so a value the callback left there is wiped before
        // guest code or the next hook can see it.
        cpu->gpr[0] = 0;
        running_plugin_leave(mods, saved);
    }
}

// Runs a plug-in's body in place of the guest function and returns to the address in register 31.
// One row is used, not all at the address: the first in plan order wins. A result of 0 leaves the
// call to the guest's own code.
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t pc)
{
    if (g_psx_mod_guest_functions == 0 || !cpu || pc > 0xBFFFFFFF)
        return 0;
    RuntimeMods &mods = state();
    if (!hooks_allowed(mods))
        return 0;
    const auto it = first_at(s_guest_functions, pc & 0x1FFFFFFF);
    if (it == s_guest_functions.end() || it->address != (pc & 0x1FFFFFFF))
        return 0;
    const RunningPlugin saved = running_plugin_enter(mods, it->plugin, cpu);
    it->entry(cpu, pc);
    cpu->pc = cpu->gpr[31];
    running_plugin_leave(mods, saved);
    return 1;
}

extern "C" {

int psx_mod_register_function_entry_plugin(const char *id, uint32_t address, void (*callback)(CPUState *, uint32_t))
{
    return address && id && callback && mod_register_function_entry_plugin(id, address, callback) ? 1 : 0;
}

int psx_mod_register_function_filter_plugin(const char *id, uint32_t address, int (*filter)(CPUState *, uint32_t))
{
    return address && id && filter && mod_register_function_filter_plugin(id, address, filter) ? 1 : 0;
}

int psx_mod_register_guest_function_plugin(const char *id, uint32_t address, void (*body)(CPUState *, uint32_t))
{
    return id && mod_register_guest_function_plugin(id, address, body) ? 1 : 0;
}

int psx_mod_register_instruction_plugin(const char *id, uint32_t address, uint32_t expected,
                                        void (*callback)(CPUState *, uint32_t))
{
    return id && mod_register_instruction_plugin(id, address, expected, callback) ? 1 : 0;
}

// Accepted from a running callback that passes the CPU of its own context; otherwise it returns 0
// and changes nothing. psx_mod_function_entry reads the flag after an entry callback, while a
// filter decides through its return value.
int psx_mod_finish_function(CPUState *cpu)
{
    RuntimeMods &mods = state();
    if (!cpu || cpu != mods.current_cpu || !mods.current_plugin)
        return 0;
    mods.finish_requested = true;
    return 1;
}

int psx_game_register_netplay_function_entry(uint32_t address, void (*entry)(CPUState *, uint32_t))
{
    return address && entry ? register_game_netplay_hook(address, entry, nullptr) : 0;
}

int psx_game_register_netplay_function_filter(uint32_t address, int (*filter)(CPUState *, uint32_t))
{
    return address && filter ? register_game_netplay_hook(address, nullptr, filter) : 0;
}

}  // extern "C"

// The resets run even without a live plan, so settings left by an earlier activation do not carry
// over. With a plan, the old virtual disc is cleared before the append window opens, so extents
// and tracks are built afresh and do not pile up.
void mod_runtime_activate_plugins(void)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PLUGIN_ACTIVATION);
    scope.set_ok();
    psx_projection_reset_session();
    gpu_ws_set_native_scene_predicate(nullptr);
    psx_ram_reset_size_request();
    gpu_hd_textures_shutdown();
    RuntimeMods &mods = state();
    if (!plan_live(mods))
        return;
    clear_virtual_disc(mods);
    mods.append_window = true;
    for (const ModResolution::Plugin &p : mods.installed.plugins) {
        HostLaunchTimingScope callback(HOST_LAUNCH_PLUGIN_CALLBACK, p.package.c_str(), p.feature.c_str());
        run_callback(mods, p, mod_invoke_activation_plugin);
        callback.set_ok();
    }
    mods.append_window = false;
    // Tables are built after the activation callbacks, so hooks registered during activation are
    // included. The old rows go first, even if the plan is no longer live by then.
    clear_function_entry_hooks();
    if (plan_live(mods))
        build_function_entry_hooks(mods);
}

// Loading a state replaces guest RAM, so the executable writes are stored again even if they were
// applied earlier in this run. An own-view netplay session is left alone.
void mod_runtime_on_savestate_loaded(void)
{
    RuntimeMods &mods = state();
    if (!plan_live(mods) || mods.netplay_view_only)
        return;
    const ModResolution &plan = mods.installed;
    // Writes not applied in this run (the state was loaded before the entry, or the entry's guards
    // refused them) are checked against the loaded RAM first: stock bytes or the mod's own pass.
    if (!mods.main_writes_done) {
        // The state may have been saved with the mod already applied, so its RAM can hold the
        // mod's bytes where the guards list stock ones. Both are accepted byte by byte.
        const std::map<uint32_t, uint8_t> mod_bytes = main_write_bytes(plan);
        uint32_t failed = 0;
        if (!main_guards_pass(plan, &mod_bytes, failed)) {
            std::fprintf(stderr, "korvalith: mod plan %s rejected after savestate restore at 0x%08X (expected-byte guard failed)\n",
                         plan.fingerprint.c_str(), failed);
            return;
        }
    }
    const bool applied = apply_main_writes(plan);
    mods.main_writes_done = true;
    // A refusal at the entry is lifted here, because the loaded RAM has passed the guards or the
    // writes had been accepted before. Both flags are set before the observer is updated, as it is
    // computed from them.
    mods.main_writes_refused = false;
    update_dispatch_observed(mods);
    // Plug-ins are told after the writes are back, so their callbacks see patched memory.
    for (const ModResolution::Plugin &p : plan.plugins) {
        mods.current_plugin = &p;
        mod_invoke_savestate_plugin(p.id);
        mods.current_plugin = nullptr;
    }
    if (applied)
        std::printf("korvalith: reapplied mod plan %s after savestate restore\n", plan.fingerprint.c_str());
}

// From here on the drive sees patched sectors, appended extents and audio tracks. Until then those
// queries answer as if the plan had none, even if activation has already filled the lists.
void mod_runtime_enable_disc_patches(void) { state().disc_patches_armed = true; }
