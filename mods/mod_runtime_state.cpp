// The runtime record, its initialisation at start-up and the commit that installs a resolved plan.
#include "mods/mod_runtime_detail.h"

#include "host/launch_timing.h"
#include "mods/mod_builtins.h"
#include "widescreen/velko_presentation.h"

#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace KorvalithV4 {

// Brings the mod runtime up and puts resolved plans in force, all on the one record behind
// state(). mod_runtime_initialize empties that record, scans the catalog and loads the saved
// selection; mod_runtime_commit then hashes the disc, resolves a plan for the game and passes it
// to install_plan. There the checks come first and the replacement last, so a refused plan leaves
// the earlier one installed. Initialisation has to come first, because a commit on an
// uninitialised record reports success without installing anything.
void copy_text(char *field, size_t capacity, const std::string &text)
{
    if (!field || capacity == 0)
        return;
    // Leaves room for the terminator: 200 characters into a field of 96 keep the first 95. Longer
    // text is cut without notice.
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

void clear_virtual_disc(RuntimeMods &mods)
{
    mods.extents.clear();
    mods.audio_tracks.clear();
    mods.extent_start = 0;
}

void clear_main_write_flags(RuntimeMods &mods)
{
    mods.main_writes_done = false;
    mods.main_writes_refused = false;
}

// Puts the record back to having no plan. The disc path, the hashes and the catalog aren't
// touched; mod_runtime_initialize resets those itself.
void clear_installed_plan(RuntimeMods &mods)
{
    clear_function_entry_hooks();
    clear_virtual_disc(mods);
    mods.installed = ModResolution();
    mods.preview = ModResolution();
    mods.raw_write_index.clear();
    mods.user_write_index.clear();
    mods.raw_overlay_index.clear();
    mods.user_overlay_index.clear();
    mods.effective_disc_path.clear();
    clear_main_write_flags(mods);
    mods.disc_patches_armed = false;
    mods.disc_overlay_disabled = false;
}

// An empty effective path means that the plan has no derived image, so the disc as given is the
// one in use.
fs::path committed_image(const RuntimeMods &mods)
{
    return mods.effective_disc_path.empty() ? mods.disc_path : mods.effective_disc_path;
}

namespace {

// The built-in plug-ins (and the game's presentation plug-ins) register from static constructors of their
// own files; naming them here keeps those files in every link of the runtime.
[[gnu::used]] void (*const k_builtin_registrations[])(void) = {
    psx_register_builtin_speed_plugins, psx_register_builtin_pgxp_plugin, psx_register_builtin_bezel_plugin,
    psx_register_builtin_ram_plugins, psx_register_builtin_hd_textures_plugin, velko_register_presentation};

// The message is taken by value because callers pass mods.last_error itself, which is then
// assigned to. It returns false so that a caller can report and leave in one statement.
bool fail(RuntimeMods &mods, std::string message, std::string *error)
{
    mods.last_error = std::move(message);
    if (error)
        *error = mods.last_error;
    return false;
}

// Keeps ASCII letters, digits, '_' and '-' and turns other bytes into '_', so the id can't add a
// path separator or "..": "AB.12/3" becomes "AB_12_3". Ids that differ only in replaced characters
// share a folder.
std::string texture_pack_folder_name(const std::string &game_id)
{
    if (game_id.empty())
        return "game";
    std::string name = game_id;
    for (char &c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool keep = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || c == '_' ||
                          c == '-';
        if (!keep)
            c = '_';
    }
    return name;
}

// A folder per game for every HD-texture feature whose "pack" resource has no path yet.
void provision_texture_pack_folders(RuntimeMods &mods, const fs::path &mods_root)
{
    const std::string folder_name = texture_pack_folder_name(mods.game_id);
    for (const auto &entry : mods.manager.packages) {
        const ModPackage *package = mods.manager.selected_package(entry.first);
        if (!package)
            continue;
        bool for_game = false;
        // A package counts for this game if one of its targets names the game or is "*".
        for (const ModTarget &t : package->target)
            for_game = for_game || t.game_id == mods.game_id || t.game_id == "*";
        if (!for_game)
            continue;
        for (const ModPlugin &plugin : package->plugin) {
            // A path that is already set is kept, so a folder chosen earlier isn't replaced.
            if (plugin.id != "psx.hd-textures" ||
                !mods.manager.feature_resource_path(package->id, plugin.feature, "pack").empty())
                continue;
            // The first "pack" resource of the feature that is declared as a directory is taken;
            // without one there is nothing to point at a folder.
            const ModResource *resource = nullptr;
            for (const ModResource &r : package->resource)
                if (!resource && r.feature == plugin.feature && r.id == "pack" &&
                    (r.format == "directory" || r.format == "folder"))
                    resource = &r;
            if (!resource)
                continue;
            // One error code runs through the three steps, and a failed step skips those after it,
            // so the first error is the one reported. Folders that already exist are no error.
            std::error_code ec;
            const fs::path folder = fs::absolute(mods_root / "texture-packs" / folder_name, ec);
            if (!ec)
                fs::create_directories(folder / "replacements", ec);
            if (!ec)
                fs::create_directories(folder / "dumps", ec);
            std::string message;
            // The setter runs inside the condition and fills message when it fails, hence the
            // empty branch. Only full success reaches continue and skips the report; a failure is
            // printed and start-up goes on.
            if (ec)
                message = ec.message();
            else if (!mods.manager.set_feature_resource_path(package->id, plugin.feature, "pack", folder, &message))
                ;
            else
                continue;
            std::fprintf(stderr, "korvalith: texture pack folder: %s\n", message.c_str());
        }
    }
}

// Positions of the plan's disc writes and overlays by the sectors they touch.
void build_disc_index(RuntimeMods &mods)
{
    // The lists hold positions in mods.installed, so they must be rebuilt whenever that plan is
    // replaced. Positions are added in rising order, which keeps each sector's list in plan order.
    mods.raw_write_index.clear();
    mods.user_write_index.clear();
    mods.raw_overlay_index.clear();
    mods.user_overlay_index.clear();
    const ModResolution &plan = mods.installed;
    for (uint64_t i = 0; i < plan.writes.size(); ++i) {
        const ModResolution::Write &w = plan.writes[i];
        // Raw sectors have 2352 bytes and user-data sectors 2048. A write is filed under the
        // sector it starts in: user offset 5000 goes under sector 2. Executable writes go into
        // neither index.
        if (w.target == ModPatchTarget::disc_raw)
            mods.raw_write_index[uint32_t(w.offset / 2352)].push_back(i);
        else if (w.target == ModPatchTarget::disc_user)
            mods.user_write_index[uint32_t(w.offset / 2048)].push_back(i);
    }
    for (uint64_t i = 0; i < plan.overlays.size(); ++i) {
        const ModResolution::Overlay &o = plan.overlays[i];
        // Empty data must be left out, because the last-byte sum below would wrap below zero for
        // an overlay at offset 0.
        if (o.data.empty())
            continue;
        const bool raw = o.target == ModPatchTarget::disc_raw;
        const uint64_t size = raw ? 2352 : 2048;
        SectorIndex &index = raw ? mods.raw_overlay_index : mods.user_overlay_index;
        // An overlay is filed under each sector it touches, up to that of its last byte: 4096
        // bytes at user offset 1024 end at byte 5119 and cover sectors 0 to 2. Without the - 1,
        // one ending on a sector boundary would claim the next sector too.
        for (uint64_t lba = o.offset / size; lba <= (o.offset + o.data.size() - 1) / size; ++lba)
            index[uint32_t(lba)].push_back(i);
    }
}

// Executable writes land through host stores into main RAM, where the executable is loaded.
bool check_main_write_ranges(const ModResolution &plan, std::string *message)
{
    constexpr uint64_t k_main_ram = 0x200000;
    for (const ModResolution::Write &w : plan.writes) {
        if (w.target != ModPatchTarget::main_exe)
            continue;
        // The range checked is the longest of the guard bytes, the replacement and the furthest
        // end of an owned field.
        uint64_t length = std::max(w.guard.size(), w.replace.size());
        for (const ModResolution::Write::Field &f : w.owned)
            length = std::max<uint64_t>(length, f.offset + f.bytes.size());
        const uint64_t physical = w.offset & 0x1FFFFFFF;
        // Four bytes at 0x801FFFFE reach physical 0x200002 and are refused. The upper bound on the
        // offset is needed because the mask would otherwise fold an address such as 0xC0010000
        // into RAM.
        if (w.offset > 0xBFFFFFFF || physical + length > k_main_ram) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(w.offset));
            *message = w.package + "/" + w.feature + ": executable write at " + text + " lies outside main RAM";
            return false;
        }
    }
    return true;
}

}  // namespace

bool install_plan(RuntimeMods &mods, ModResolution plan, bool persist, bool netplay_checks, std::string *error)
{
    // The catalog may change under an installed plan (the launcher installs and removes versions): the
    // plan keeps package ids, never pointers into the catalog.
    plan.packages.clear();
    // Kept before the plan is judged, so a refused plan and its errors can still be looked at.
    mods.preview = plan;
    for (const ModResolution::ImplicitFeature &f : plan.implicit_features)
        std::printf("korvalith: mod feature %s/%s activated implicitly (required by %s/%s)\n", f.package.c_str(),
                    f.feature.c_str(), f.required_by_package.c_str(), f.required_by_feature.c_str());
    if (!plan.ok) {
        std::string joined;
        for (const std::string &e : plan.errors)
            joined += (joined.empty() ? "" : "\n") + e;
        return fail(mods, joined, error);
    }
    std::string message;
    if (!check_main_write_ranges(plan, &message))
        return fail(mods, message, error);
    if (netplay_checks) {
        // Each resource must have its bytes loaded and a full digest; 64 is the length of a
        // SHA-256 in hex.
        for (const ModResolution::Resource &r : plan.resources)
            if (!r.media || r.sha256.size() != 64)
                return fail(mods,
                            r.package + "/" + r.feature + ": netplay requires a verified size and SHA-256 for resource " +
                                r.id,
                            error);
        if (!mod_runtime_verify_session_plan_fp(&mods.last_error))
            return fail(mods, mods.last_error, error);
    }
    fs::path derived;
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_DERIVED_DISC);
        // An early return leaves the timing scope without set_ok, so a failed step isn't recorded
        // as a good one. The other scopes work alike.
        if (!materialize_derived_disc(mods, plan, derived, &mods.last_error))
            return fail(mods, mods.last_error, error);
        scope.set_ok();
    }
    // Overlays and disc writes are checked against the image they will patch: never a half-patched disc.
    const fs::path image = derived.empty() ? mods.disc_path : derived;
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_OVERLAY_VERIFY);
        for (const ModResolution::Overlay &o : plan.overlays) {
            // An overlay that names no expected hash is installed without this comparison.
            if (o.expected_sha256.empty())
                continue;
            std::string hash;
            // Hashes exactly as many bytes as the overlay will replace.
            if (!sha256_disc_range(image, o.target, o.offset, o.data.size(), hash, &mods.last_error))
                return fail(mods, mods.last_error, error);
            if (hash != o.expected_sha256)
                return fail(mods, o.package + "/" + o.feature + ": stock overlay range checksum failed", error);
        }
        if (!check_disc_write_guards(plan, image, &mods.last_error))
            return fail(mods, mods.last_error, error);
        scope.set_ok();
    }
    // The selection is kept for the next run.
    if (persist) {
        HostLaunchTimingScope scope(HOST_LAUNCH_SAVE_STATE);
        if (!mods.manager.save_state(&mods.last_error))
            return fail(mods, mods.last_error, error);
        scope.set_ok();
    }
    // No step from here on reports failure, so the switch from the old plan to the new isn't left
    // half done by an early return.
    clear_function_entry_hooks();
    clear_virtual_disc(mods);
    // Has to come before the index is built, since build_disc_index reads mods.installed.
    mods.installed = std::move(plan);
    {
        HostLaunchTimingScope scope(HOST_LAUNCH_BUILD_DISC_INDEX);
        build_disc_index(mods);
        scope.set_ok();
    }
    mods.effective_disc_path = derived;
    clear_main_write_flags(mods);
    update_dispatch_observer();
    mods.last_error.clear();
    return true;
}

bool mod_runtime_initialize(const fs::path &mods_root, const std::string &game_id, uint32_t entry_pc,
                            const fs::path &local_exe, std::string *error)
{
    RuntimeMods &mods = state();
    // What an earlier session left is dropped before the first step that can fail, so a failed
    // start doesn't mix two games. The initialized flag goes up again only at the end.
    offline_manager_before_netplay().reset();
    session_plan_fp().clear();
    mods.manager.set_root({});
    clear_installed_plan(mods);
    mods.game_id.clear();
    mods.last_error.clear();
    mods.exe_sha256.clear();
    mods.disc_sha256.clear();
    mods.disc_path.clear();
    mods.entry_pc = 0;
    mods.initialized = false;

    mods.manager.set_root(mods_root);
    mods.game_id = game_id;
    mods.entry_pc = entry_pc & 0x1FFFFFFF;
    // The scan runs first and a failure there skips loading the state. Either failure leaves
    // initialized false.
    if (!mods.manager.scan(&mods.last_error) || !mods.manager.load_state(&mods.last_error)) {
        if (error)
            *error = mods.last_error;
        return false;
    }
    for (const std::string &e : mods.manager.scan_errors)
        std::fprintf(stderr, "korvalith: mod manifest ignored: %s\n", e.c_str());
    for (const std::string &id : mods.manager.dormant_selections())
        std::printf("korvalith: mod selection kept but inactive: %s is not in this build's mod catalog\n", id.c_str());
    // Needs the catalog and the loaded selection, because it looks only at selected packages and
    // at resources that have no path yet.
    provision_texture_pack_folders(mods, mods_root);
    // An executable that can't be hashed doesn't stop start-up: its hash stays empty, the error is
    // dropped, and plans are resolved with the empty hash.
    if (!sha256_file(local_exe, mods.exe_sha256, &mods.last_error)) {
        mods.exe_sha256.clear();
        mods.last_error.clear();
    }
    mods.initialized = true;
    return true;
}

bool mod_runtime_commit(const fs::path &disc, std::string *error, bool allow_prepare)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_COMMIT);
    RuntimeMods &mods = state();
    mods.netplay_view_only = false;
    // Running without mods is a valid state, so this counts as success.
    if (!mods.initialized) {
        scope.set_ok();
        return true;
    }
    // The digest is tied to the path: another commit with the same path uses it again without
    // reading the disc.
    if (mods.disc_path != disc) {
        HostLaunchTimingScope hash_scope(HOST_LAUNCH_DISC_HASH);
        if (!disc.empty())
            psx_mod_counter_add("startup.disc_hash", 1);
        std::string digest, ignored;
        // A disc that can't be read gives an empty digest, not an error here; what that means for
        // a plan is left to resolve.
        if (!sha256_file(disc, digest, &ignored))
            digest.clear();
        else
            hash_scope.set_ok();
        mods.disc_path = disc;
        mods.disc_sha256 = digest;
    }
    if (!mod_runtime_prepare_resources(mods.disc_path, error))
        return false;
    ModResolution plan;
    {
        HostLaunchTimingScope resolve_scope(HOST_LAUNCH_RESOLVE);
        plan = mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
        resolve_scope.set_ok(plan.ok);
    }
    // One flag drives two opposite choices: with allow_prepare the selection is saved and the
    // netplay checks are skipped, without it nothing is saved and the checks run.
    const bool ok = install_plan(mods, std::move(plan), allow_prepare, !allow_prepare, error);
    scope.set_ok(ok);
    return ok;
}

bool mod_runtime_prepare_for_launcher(const fs::path &disc, std::string *error)
{
    return mod_runtime_commit(disc, error, true);
}

fs::path mod_runtime_effective_disc_path() { return state().effective_disc_path; }

std::string mod_runtime_fingerprint() { return state().installed.fingerprint; }

bool mod_runtime_try_prepare_cached(const fs::path &) { return false; }

}  // namespace KorvalithV4
