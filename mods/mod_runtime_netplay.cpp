// Which plan a netplay session runs: vanilla, the player's own-view features, the peer's own selection
// proven by its portable fingerprint, or the lobby host's list rebuilt here. The user's selection is set
// aside while netplay runs and given back afterwards.
#include "mods/mod_runtime_detail.h"

#include "mods/mod_packages_detail.h"
#include "state/psx_lobby_client.h"

#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Kept for the setter and getter below; the plan choices in this code do not consult it.
bool s_content_negotiation = false;

void set(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

// A lobby field: at most its size, up to the first NUL.
std::string field_text(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

// Splits at the first equals sign: "hud=size~2+tint~red" gives "hud" and "size~2+tint~red".
// Without one the whole token is the feature and the options are empty.
void feat_token_split(const std::string &token, std::string &feature, std::string &options)
{
    const size_t eq = token.find('=');
    feature = token.substr(0, eq);
    options = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

// Empty parts are kept: "a,,b" gives three parts, and empty text gives one empty part, so a caller
// that wants none must test for that first.
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos)
            return parts;
        at = next + 1;
    }
}

// An empty list wants every feature. Otherwise the names must match exactly and options are
// ignored: "hud=size~2,map" wants hud and map.
bool feat_csv_wants(const std::string &text, const std::string &feature)
{
    if (text.empty())
        return true;
    for (const std::string &token : split(text, ',')) {
        std::string name, options;
        feat_token_split(token, name, options);
        if (name == feature)
            return true;
    }
    return false;
}

bool legacy_only(const ModPackage &package) { return package_is_legacy(package); }

struct LobbyEntry {
    std::string package;
    std::string version;
    // Tokens joined by commas, each a feature id that may carry options, as in
    // "hud=size~2+tint~red,map".
    std::string features;
};

// The host's selection rebuilt in the runtime's manager from the lobby's list.
bool rebuild_lobby_selection(ModPackageManager &manager, const std::vector<LobbyEntry> &entries, std::string *error)
{
    // Versions are chosen before any switch is touched, because the feature lists walked below
    // come from the selected version of each package.
    for (const LobbyEntry &e : entries) {
        if (e.package.empty() || e.version.empty())
            continue;
        std::string message;
        if (!manager.select_version(e.package, e.version, &message)) {
            set(error, !message.empty() ? message : e.package + " " + e.version + " is not installed");
            return false;
        }
    }
    // With two entries for one package the first is used. Null means the host does not list the
    // package, so its features are to be off.
    const auto entry_of = [&](const std::string &id) -> const LobbyEntry * {
        for (const LobbyEntry &e : entries)
            if (e.package == id)
                return &e;
        return nullptr;
    };
    bool changed = true;
    // Repeats until a pass changes nothing. The limit of eight is needed because a refused
    // switch-off of an unlisted legacy package also counts as a change and would otherwise repeat
    // without end.
    for (int pass = 0; pass < 8 && changed; ++pass) {
        changed = false;
        // The ids are copied out first, so the loop does not walk the manager's map while calls
        // into the manager may change it.
        std::vector<std::string> ids;
        for (const auto &p : manager.packages)
            ids.push_back(p.first);
        for (const std::string &id : ids) {
            const ModPackage *package = manager.selected_package(id);
            if (!package)
                continue;
            const LobbyEntry *entry = entry_of(id);
            std::string message;
            if (legacy_only(*package)) {
                // A legacy package is switched as a whole, and the state of its first feature
                // stands for all of it.
                const bool enabled = manager.feature_enabled(id, package->feature.front().id);
                if (enabled == (entry != nullptr))
                    continue;
                if (manager.set_enabled(id, entry != nullptr, &message) || !entry)
                    changed = true;
                else {
                    set(error, message);
                    return false;
                }
            } else if (!entry) {
                // A switch-off that is refused here reports nothing; it is tried again if another
                // change brings a further pass.
                for (const ModFeature &f : package->feature)
                    if (manager.feature_enabled(id, f.id) && manager.set_feature_enabled(id, f.id, false, &message))
                        changed = true;
            } else {
                for (const ModFeature &f : package->feature) {
                    const bool wanted = feat_csv_wants(entry->features, f.id);
                    if (wanted == manager.feature_enabled(id, f.id))
                        continue;
                    // Only a feature the host wants and this machine cannot switch on ends the
                    // rebuild. A refused switch-off is passed over.
                    if (manager.set_feature_enabled(id, f.id, wanted, &message))
                        changed = true;
                    else if (wanted) {
                        set(error, message);
                        return false;
                    }
                }
            }
        }
    }
    // The second walk covers the listed packages only. It sets their switches once more in their
    // settled state, rejects unknown feature names and applies the options.
    for (const LobbyEntry &e : entries) {
        if (e.package.empty())
            continue;
        const ModPackage *package = manager.selected_package(e.package);
        if (!package) {
            set(error, e.package + " is not installed");
            return false;
        }
        std::string message;
        if (legacy_only(*package)) {
            if (!manager.set_enabled(e.package, true, &message)) {
                set(error, message);
                return false;
            }
            continue;
        }
        // Calling split on empty text would give one empty token, which the loop below would look
        // up as a feature name.
        std::vector<std::string> tokens = e.features.empty() ? std::vector<std::string>() : split(e.features, ',');
        for (const std::string &token : tokens) {
            std::string name, options;
            feat_token_split(token, name, options);
            // All names are checked before this walk sets any switch of the package, so a feature
            // the selected version lacks stops the rebuild instead of being dropped.
            if (!find_feature(*package, name)) {
                set(error, e.package + ": unknown netplay feature " + name);
                return false;
            }
        }
        for (const ModFeature &f : package->feature) {
            const bool wanted = feat_csv_wants(e.features, f.id);
            if (!manager.set_feature_enabled(e.package, f.id, wanted, &message) && wanted) {
                set(error, message);
                return false;
            }
            if (!wanted)
                continue;
            for (const std::string &token : tokens) {
                std::string name, options;
                feat_token_split(token, name, options);
                if (name != f.id || options.empty())
                    continue;
                const std::vector<std::string> parts = split(options, '+');
                for (size_t i = 0; i < parts.size(); ++i) {
                    const std::string &part = parts[i];
                    // One closing plus is tolerated: "size~2+" holds a single option. An empty
                    // part anywhere else, as in "size~2++tint~red", is malformed.
                    if (part.empty() && i + 1 == parts.size())
                        break;
                    const size_t tilde = part.find('~');
                    // An option needs a name before the tilde, so "~2" is refused, while "size~"
                    // is passed on with an empty value.
                    if (tilde == std::string::npos || tilde == 0) {
                        set(error, e.package + "/" + f.id + ": malformed option in netplay mod plan");
                        return false;
                    }
                    const std::string option = part.substr(0, tilde), value = part.substr(tilde + 1);
                    message.clear();
                    if (!manager.set_feature_option(e.package, f.id, option, value, &message)) {
                        set(error, !message.empty() ? message
                                                    : e.package + "/" + f.id + ": unsupported netplay option " + option);
                        return false;
                    }
                }
                // The first token of this feature that carries options is used; later ones with
                // the same name are not read.
                break;
            }
        }
    }
    return true;
}

// Hashing reads the whole image, so the digest is taken anew only when the path differs from the
// last one. It is left empty when the hashing fails.
void hash_disc_if_new(RuntimeMods &mods, const fs::path &disc)
{
    if (mods.disc_path == disc)
        return;
    mods.disc_path = disc;
    std::string ignored;
    if (!sha256_file(disc, mods.disc_sha256, &ignored))
        mods.disc_sha256.clear();
}

}  // namespace

// Holds a full copy of the manager from before netplay, and is empty when nothing is set aside.
// The commit functions fill it and mod_runtime_end_netplay gives it back.
std::optional<ModPackageManager> &offline_manager_before_netplay()
{
    static std::optional<ModPackageManager> saved;
    return saved;
}

// The digest a session's players must agree on. Empty means that no session has set one.
std::string &session_plan_fp()
{
    static std::string fingerprint;
    return fingerprint;
}

// Resolves the current selection again for display. Without a disc path there is nothing to
// resolve against, so the preview becomes a default one.
void refresh_preview(RuntimeMods &mods)
{
    mods.preview = mods.disc_path.empty()
                       ? ModResolution()
                       : mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, true);
    mods.preview.packages.clear();
}

void mod_runtime_set_netplay_content_negotiation(bool on) { s_content_negotiation = on; }
bool mod_runtime_netplay_content_negotiation() { return s_content_negotiation; }
const std::string &mod_runtime_session_plan_fp() { return session_plan_fp(); }
void mod_runtime_set_session_plan_fp(const std::string &fingerprint) { session_plan_fp() = fingerprint; }

// Resolves the selection without the disc's digest, so the result can be compared between
// machines. Empty text means there is no such fingerprint: mods not initialized, a failed resolve,
// or a resource that does not qualify.
std::string mod_runtime_plan_fingerprint_portable()
{
    const RuntimeMods &mods = state();
    if (!mods.initialized)
        return {};
    const ModResolution plan = mods.manager.resolve(mods.game_id, mods.exe_sha256, "", false);
    if (!plan.ok)
        return {};
    // Each resource must be media with a full 64-digit digest; a single one that is not makes the
    // whole plan unfit for comparison.
    for (const ModResolution::Resource &r : plan.resources)
        if (!r.media || r.sha256.size() != 64)
            return {};
    return plan.fingerprint;
}

// Resolves the selection afresh and compares it with the session's fingerprint. Without a session
// fingerprint there is nothing to compare and it succeeds.
bool mod_runtime_verify_session_plan_fp(std::string *error)
{
    const std::string &session = session_plan_fp();
    if (session.empty())
        return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == session)
        return true;
    std::string message = "this machine resolves the session's mods differently from the host";
    // The first 16 digits of each side are enough to tell them apart in a message. They are left
    // out when this machine got no fingerprint at all.
    if (!here.empty())
        message += " (host " + session.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    set(error, message);
    return false;
}

// Removes the installed plan and the own-view mark. The result is always true and error is
// emptied, so a caller that has a message to keep must pass another string.
bool mod_runtime_clear_for_netplay(std::string *error)
{
    RuntimeMods &mods = state();
    if (mods.initialized) {
        clear_installed_plan(mods);
        mods.netplay_view_only = false;
        mods.last_error.clear();
        // Called after the plan and the mark are reset, so it runs on the vanilla state.
        update_dispatch_observer();
        std::printf("korvalith: mods cleared for netplay (vanilla session)\n");
    }
    if (error)
        error->clear();
    return true;
}

// Lists the "package/feature" keys that may run for one player alone. Each plugin of a feature
// must be local view or input, and the feature must have no write, overlay or derived disc behind
// it.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution &plan)
{
    std::map<std::string, bool> keys;
    for (const ModResolution::Plugin &p : plan.plugins) {
        const std::string key = p.package + "/" + p.feature;
        const bool qualifies = p.netplay_local_view || p.netplay_input;
        const auto it = keys.find(key);
        if (it == keys.end())
            keys[key] = qualifies;
        else
            it->second = it->second && qualifies;
    }
    // Runs after the plugins, so a write overrules a feature whose plugins all qualified.
    for (const ModResolution::Write &w : plan.writes)
        keys[w.package + "/" + w.feature] = false;
    for (const ModResolution::Overlay &o : plan.overlays)
        keys[o.package + "/" + o.feature] = false;
    for (const ModResolution::DerivedDisc &d : plan.derived_discs)
        keys[d.package + "/*"] = false;
    std::vector<std::string> features;
    for (const auto &[key, flag] : keys) {
        if (!flag)
            continue;
        const std::string package = key.substr(0, key.find('/'));
        if (!keys.count(package + "/*"))
            features.push_back(key);
    }
    return features;
}

// Clears to vanilla first and then tries to add the player's own-view features. Each way out
// returns true, since a vanilla session is the fallback when they cannot be used.
bool mod_runtime_commit_netplay_view(const fs::path &disc, std::string *error)
{
    std::string local;
    mod_runtime_clear_for_netplay(&local);
    RuntimeMods &mods = state();
    if (!mods.initialized)
        return true;
    hash_disc_if_new(mods, disc);
    ModResolution plan = mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
    if (!plan.ok)
        return true;
    const std::vector<std::string> own = mod_runtime_netplay_view_features(plan);
    if (own.empty())
        return true;
    // The changes go into a copy, so the user's own choices stay intact.
    const std::map<std::string, ModSelection> user = mods.manager.selections;
    std::map<std::string, ModSelection> filtered = user;
    for (const auto &entry : mods.manager.packages) {
        const ModPackage *package = mods.manager.selected_package(entry.first);
        if (!package)
            continue;
        for (const ModFeature &f : package->feature) {
            if (f.legacy || std::find(own.begin(), own.end(), package->id + "/" + f.id) != own.end())
                continue;
            ModFeatureSelection &s = filtered[package->id].features[f.id];
            s.enabled = false;
            s.enabled_set = true;
        }
    }
    // resolve works from the manager's selections, so the filtered ones are swapped in for that
    // one call and the user's are put back before the plan is installed.
    mods.manager.selections = filtered;
    plan = mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256, false);
    mods.manager.selections = user;
    std::string message;
    if (install_plan(mods, std::move(plan), false, false, &message)) {
        mods.netplay_view_only = true;
        for (const std::string &key : own)
            std::printf("korvalith: netplay keeps %s for this player's own view only\n", key.c_str());
        if (error)
            error->clear();
        return true;
    }
    std::fprintf(stderr, "korvalith: netplay own-view mods unavailable (%s)\n", message.c_str());
    // This call empties error, so the reason for the fallback is only in the line printed above.
    mod_runtime_clear_for_netplay(error);
    return true;
}

// Commits this player's own selection and then records its portable fingerprint for the session,
// so that the peers can compare theirs with it.
bool mod_runtime_commit_for_direct_netplay(const fs::path &disc, std::string *error)
{
    RuntimeMods &mods = state();
    if (!mods.initialized) {
        session_plan_fp().clear();
        return true;
    }
    ModPackageManager backup = mods.manager;
    const std::string previous = session_plan_fp();
    // An empty fingerprint makes mod_runtime_verify_session_plan_fp succeed, so a value left from
    // an earlier session is not held against this selection.
    session_plan_fp().clear();
    const auto restore = [&] {
        mods.manager = backup;
        session_plan_fp() = previous;
    };
    if (!mod_runtime_commit(disc, error, false)) {
        restore();
        return false;
    }
    const std::string portable = mod_runtime_plan_fingerprint_portable();
    // A fingerprint is 64 hex digits. The empty text of a plan that is not portable fails here, as
    // the peer would have nothing to compare.
    if (portable.size() != 64) {
        set(error, "LAN mods did not produce a verified content fingerprint.");
        restore();
        return false;
    }
    session_plan_fp() = portable;
    // Only the first commit saves the manager. A second one during the same netplay would
    // otherwise replace the user's offline selection with a session's.
    if (!offline_manager_before_netplay())
        offline_manager_before_netplay() = std::move(backup);
    return true;
}

// Without an active lobby match the player's own selection is used, with an empty mod list the
// session is vanilla, and otherwise the host's list is rebuilt and committed here.
bool mod_runtime_commit_for_netplay(const fs::path &disc, std::string *error)
{
    const PsxLobbyMatchCaps *caps = psx_lobby_match_caps();
    if (!caps || !caps->active)
        return mod_runtime_commit_for_direct_netplay(disc, error);
    // At most 12 entries are read: with 3 announced, the loop below runs from 0 to 2.
    const int count = std::min(caps->mod_count, 12);
    if (count <= 0) {
        session_plan_fp().clear();
        return mod_runtime_clear_for_netplay(error);
    }
    const std::string host = field_text(caps->plan_fingerprint, sizeof caps->plan_fingerprint);
    if (host.empty()) {
        set(error, "Netplay mod plan is missing its fingerprint.");
        return false;
    }
    std::vector<LobbyEntry> entries;
    for (int i = 0; i < count; ++i) {
        const PsxLobbyMatchMod &m = caps->mods[i];
        entries.push_back({field_text(m.package_id, sizeof m.package_id), field_text(m.version, sizeof m.version),
                           field_text(m.features, sizeof m.features)});
    }
    RuntimeMods &mods = state();
    ModPackageManager backup = mods.manager;
    const std::string previous = session_plan_fp();
    // The host's value is set before the commit, so that a comparison made during it is against
    // the host. The direct way works the other way round and records its own result afterwards.
    session_plan_fp() = host;
    if ((!mods.initialized || rebuild_lobby_selection(mods.manager, entries, error)) &&
        mod_runtime_commit(disc, error, false)) {
        if (!offline_manager_before_netplay())
            offline_manager_before_netplay() = std::move(backup);
        return true;
    }
    // After a failed rebuild the manager may be half changed, so it goes back as a whole together
    // with the earlier fingerprint.
    mods.manager = std::move(backup);
    session_plan_fp() = previous;
    return false;
}

// Does nothing unless a manager was set aside, so a repeated call is harmless.
void mod_runtime_end_netplay()
{
    std::optional<ModPackageManager> &saved = offline_manager_before_netplay();
    if (!saved)
        return;
    // The session's plan is taken down before the user's manager returns.
    mod_runtime_clear_for_netplay(nullptr);
    RuntimeMods &mods = state();
    mods.manager = std::move(*saved);
    saved.reset();
    session_plan_fp().clear();
    // Comes last, because the preview is resolved from the manager that has just been restored.
    refresh_preview(mods);
}

// True only while an own-view plan is installed and at least one of its plugins takes part in
// input. A full session plan gives false, even with such a plugin.
bool mod_runtime_netplay_input_active()
{
    const RuntimeMods &mods = state();
    if (!mods.netplay_view_only || !mods.installed.ok)
        return false;
    for (const ModResolution::Plugin &p : mods.installed.plugins)
        if (p.netplay_input)
            return true;
    return false;
}

// Needs at least one installed plugin; an own-view plan that resolved to none does not count as
// active.
bool mod_runtime_netplay_view_active()
{
    const RuntimeMods &mods = state();
    return mods.netplay_view_only && mods.installed.ok && !mods.installed.plugins.empty();
}

}  // namespace KorvalithV4
