// The services plug-ins call: option values and resources of the running plug-in, the texture-pack
// session, guest memory, named counters, and the display and widescreen forwarders.
#include "mods/mod_runtime_detail.h"

#include "core/memory.h"
#include "gpu/gpu.h"
#include "interp/fntrace.h"
#include "texpacks/gpu_hd_textures.h"
#include "widescreen/widescreen.h"

#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Offers plug-ins a C interface to the runtime. Calls that speak of the current plug-in read the
// shared record behind state(), and they give 0 when no plug-in is current or no plan is live.
// Text and numbers come back through the caller's buffers, which are cleared before the lookup so
// that a failed call leaves nothing stale in them. The counters live in a table of their own,
// while guest memory, display and widescreen calls pass straight to their modules.
struct ModCounter {
    char name[96];  // copied: the caller's text may not outlive the call
    uint64_t total;
    uint64_t last_vblank;
};

// Filled from the front and never emptied, so an entry keeps its place, and the name pointers
// given out by psx_mod_counters_snapshot stay good for the whole run.
ModCounter s_counters[128];
uint64_t s_counter_count = 0;
// Sum of the amounts that found no room, not the number of names turned away.
uint64_t s_counter_overflow = 0;

void clear_out(char *out, uint32_t out_size)
{
    if (out && out_size)
        out[0] = 0;
}

// All or nothing: a value that doesn't fit with its terminator is refused, not cut. "wide" needs
// an out_size of 5; with 4 the call gives false and out stays as it was. Empty text also counts as
// failure, and out must not be null.
bool copy_whole(const std::string &text, char *out, uint32_t out_size)
{
    if (text.empty() || text.size() + 1 > out_size)
        return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// The current plug-in's resources with that id, in plan order.
template <typename Fn> void for_current_resources(const char *id, Fn &&fn)
{
    // With no id, no live plan or no current plug-in, fn is never called, so callers set their
    // failure result before the call.
    RuntimeMods &mods = state();
    if (!id || !*id || !plan_live(mods) || !mods.current_plugin)
        return;
    // fn returns true to end the search and false to move on to the next resource with the same
    // id.
    for (const ModResolution::Resource &r : mods.installed.resources)
        if (r.package == mods.current_plugin->package && r.feature == mods.current_plugin->feature && r.id == id &&
            fn(r))
            return;
}

// A pack folder stays inside the package's own folder (a relative path, taken from there) or inside the
// runtime's texture-pack folders: no "..", and symlinks resolved before the check.
bool contained_pack_folder(const RuntimeMods &mods, const std::string &package, const fs::path &chosen, fs::path &out,
                           std::string &reason)
{
    // Whole path components are compared, so a folder named "a..b" passes and "a/../b" doesn't.
    for (const fs::path &part : chosen)
        if (part == "..") {
            reason = chosen.string() + ": a texture pack folder may not leave its package folder";
            return false;
        }
    const ModPackage *owner = mods.manager.selected_package(package);
    const fs::path package_folder = owner ? owner->directory : fs::path();
    const fs::path packs = mods.manager.root / "texture-packs";
    std::error_code ec;
    // canonical needs an existing path, so a folder that isn't there yet is refused here with the
    // system's message.
    const fs::path resolved = fs::canonical(chosen.is_absolute() ? chosen : package_folder / chosen, ec);
    if (ec) {
        reason = chosen.string() + ": " + ec.message();
        return false;
    }
    // Works on components, not on a string prefix: beside a root "texture-packs", the folder
    // "texture-packs2" gives "../texture-packs2" and is refused. The root itself gives "." and is
    // accepted.
    const auto inside = [&](const fs::path &root) {
        std::error_code e;
        const fs::path base = fs::canonical(root, e);
        if (e || base.empty())
            return false;
        const fs::path rel = resolved.lexically_relative(base);
        return !rel.empty() && *rel.begin() != "..";
    };
    // The form of the path picks the one root it is tested against: absolute paths the shared
    // packs folder, relative ones the package folder.
    if (!(chosen.is_absolute() ? inside(packs) : inside(package_folder))) {
        reason = chosen.string() + ": a texture pack folder must lie inside its package folder or " + packs.string();
        return false;
    }
    // The resolved path goes out, so the caller opens the very folder that was tested.
    out = resolved;
    return true;
}

}  // namespace

}  // namespace KorvalithV4

using namespace KorvalithV4;

extern "C" {

int psx_mod_game_started(void) { return fntrace_is_game_started(); }

int psx_mod_option_value(const char *package, const char *feature, const char *option, char *out, uint32_t out_size)
{
    clear_out(out, out_size);
    const RuntimeMods &mods = state();
    if (!package || !feature || !option || !out || out_size == 0 || !plan_live(mods))
        return 0;
    return copy_whole(mods.manager.feature_option_value(mods.installed, package, feature, option), out, out_size);
}

// Fills in the package and feature of the current plug-in and leaves the plan and buffer checks to
// psx_mod_option_value.
int psx_mod_current_option_value(const char *option, char *out, uint32_t out_size)
{
    clear_out(out, out_size);
    const ModResolution::Plugin *p = state().current_plugin;
    return p ? psx_mod_option_value(p->package.c_str(), p->feature.c_str(), option, out, out_size) : 0;
}

// Hands out the address of the resource's own bytes as a 64-bit number, without a copy, so the
// address is good only as long as those bytes are kept.
int psx_mod_current_resource_bytes(const char *resource, uint64_t *data_out, uint64_t *size_out)
{
    if (data_out)
        *data_out = 0;
    if (size_out)
        *size_out = 0;
    if (!data_out || !size_out)
        return 0;
    int found = 0;
    for_current_resources(resource, [&](const ModResolution::Resource &r) {
        // A resource without loaded bytes is passed over, and a later one with the same id may
        // still answer.
        if (!r.media)
            return false;
        *data_out = uint64_t(uintptr_t(r.media->data()));
        *size_out = r.media->size();
        found = 1;
        return true;
    });
    return found;
}

int psx_mod_current_resource_path(const char *resource, char *out, uint32_t out_size)
{
    clear_out(out, out_size);
    if (!out || out_size == 0)
        return 0;
    int found = 0;
    for_current_resources(resource, [&](const ModResolution::Resource &r) {
        // The first match ends the search even when its path is too long for out; the result is
        // then 0.
        found = copy_whole(r.path.string(), out, out_size);
        return true;
    });
    return found;
}

int psx_mod_set_hd_texture_pack(const char *resource, int replacements, int dumping)
{
    RuntimeMods &mods = state();
    fs::path chosen;
    for_current_resources(resource, [&](const ModResolution::Resource &r) {
        chosen = r.path;
        return true;
    });
    // An empty path also covers the case of no current plug-in, which is what makes the use of
    // mods.current_plugin below valid.
    if (chosen.empty() || chosen.native().size() > 4095) {
        std::fprintf(stderr, "korvalith: HD textures require a selected pack folder\n");
        return 0;
    }
    fs::path folder;
    std::string reason;
    if (!contained_pack_folder(mods, mods.current_plugin->package, chosen, folder, reason)) {
        std::fprintf(stderr, "korvalith: HD textures: %s\n", reason.c_str());
        return 0;
    }
    // Zeroed so that the message below prints as empty text if the callee writes none.
    char error[512] = {};
    if (!gpu_hd_textures_configure(folder.c_str(), replacements, dumping, error, sizeof error)) {
        std::fprintf(stderr, "korvalith: HD textures: %s\n", error);
        return 0;
    }
    std::printf("korvalith: HD textures: %s (replacements %s, dumping %s)\n", folder.c_str(),
                replacements ? "on" : "off", dumping ? "on" : "off");
    return 1;
}

int psx_mod_set_hd_texture_dump(int on)
{
    GpuHdTexturesDiag diag{};
    gpu_hd_textures_get_diag(&diag);
    // Dumping can be switched only while a pack path is configured; otherwise the setting is left
    // alone and the call gives 0.
    if (!diag.pack_path || !*diag.pack_path)
        return 0;
    gpu_hd_textures_set_dump_enabled(on);
    return 1;
}

int psx_mod_reload_hd_texture_pack(void)
{
    char error[512] = {};
    const int ok = gpu_hd_textures_reload(error, sizeof error);
    if (!ok)
        std::fprintf(stderr, "korvalith: HD textures: %s\n", error);
    return ok;
}

uint32_t psx_mod_read_byte(uint32_t address) { return psx_read_byte(address); }
uint32_t psx_mod_read_half(uint32_t address) { return psx_read_half(address); }
uint32_t psx_mod_read_word(uint32_t address) { return psx_read_word(address); }
void psx_mod_write_byte(uint32_t address, uint32_t value) { psx_host_write_byte(address, value); }
void psx_mod_write_half(uint32_t address, uint32_t value) { psx_host_write_half(address, value); }
void psx_mod_write_word(uint32_t address, uint32_t value) { psx_host_write_word(address, value); }

// For patching instructions: the word is stored first, then its four bytes are marked as
// executable by physical address, so 0x80012340 is marked as 0x00012340. The plain write calls
// above don't mark anything.
void psx_mod_write_code_word(uint32_t address, uint32_t value)
{
    psx_host_write_word(address, value);
    dirty_ram_mark_executable_range(address & 0x1FFFFFFF, 4);
}

uint32_t psx_mod_alloc_guest_memory(uint32_t length, uint32_t alignment)
{
    return psx_mod_memory_alloc(length, alignment);
}

uint32_t psx_mod_alloc_gpu_dma_memory(uint32_t length, uint32_t alignment)
{
    return psx_mod_gpu_dma_memory_alloc(length, alignment);
}

void psx_mod_counter_add(const char *name, uint32_t amount)
{
    if (!name || !*name)
        return;
    char key[sizeof s_counters[0].name];
    // The name is cut to 95 characters before the lookup, so stored and searched keys are cut
    // alike. Two names that differ only after that share one counter.
    copy_text(key, sizeof key, name);
    for (uint64_t i = 0; i < s_counter_count; ++i)
        if (std::strcmp(s_counters[i].name, key) == 0) {
            s_counters[i].total += amount;
            s_counters[i].last_vblank = g_mod_vblanks;
            return;
        }
    // Tested after the lookup, so a full table turns away only new names and known counters go on
    // counting.
    if (s_counter_count == 128) {
        s_counter_overflow += amount;
        return;
    }
    ModCounter &c = s_counters[s_counter_count++];
    std::memcpy(c.name, key, sizeof key);
    c.total = amount;
    c.last_vblank = g_mod_vblanks;
}

// Returns the number of counters held, not the number written: with 10 counters and a capacity of
// 4, four are written and the result is 10. A capacity of 0 or less only asks for the count, and
// any array may be null.
int psx_mod_counters_snapshot(const char **names, uint64_t *totals, uint64_t *last_vblanks, int capacity,
                              uint64_t *overflow)
{
    const uint64_t n = capacity > 0 ? std::min<uint64_t>(s_counter_count, uint64_t(capacity)) : 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (names)
            names[i] = s_counters[i].name;
        if (totals)
            totals[i] = s_counters[i].total;
        if (last_vblanks)
            last_vblanks[i] = s_counters[i].last_vblank;
    }
    if (overflow)
        *overflow = s_counter_overflow;
    return int(s_counter_count);
}

uint32_t psx_mod_display_width(void)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.width;
}

uint32_t psx_mod_display_height(void)
{
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    return info.height;
}

uint32_t psx_mod_widescreen_x_margin(void) { return uint32_t(psx_ws_x_margin()); }
uint32_t psx_mod_widescreen_view_x_margin(void) { return uint32_t(gpu_ws_configured_x_reveal()); }
void psx_mod_tag_hud_primitive(uint32_t packet_address, int flag) { gpu_ws_tag_hud_primitive(packet_address, flag); }
// Goes to gpu_ws_tag_hud_prim, not to the gpu_ws_tag_hud_primitive used above. Both take an
// address and an int, so a mix-up would still compile.
void psx_mod_anchor_hud_primitive(uint32_t packet_address, int side) { gpu_ws_tag_hud_prim(packet_address, side); }
void psx_mod_tag_screen_mask_quad(uint32_t packet_address) { gpu_ws_tag_screen_mask_quad(packet_address); }
float psx_mod_tag_radial_screen_mask_quad(uint32_t packet_address, float scale)
{
    return gpu_ws_tag_radial_screen_mask_quad(packet_address, scale);
}
void psx_mod_tag_world_primitive(uint32_t packet_address, int flag) { gpu_ws_tag_world_primitive(packet_address, flag); }
void psx_mod_set_adaptive_backdrop_preload(int on) { gpu_ws_set_adaptive_backdrop_preload(on); }

}  // extern "C"
