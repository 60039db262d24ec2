// The launcher's mods pages over the runtime: catalog text copied into the launcher's fixed records, and
// every change routed through one pattern (the manager's operation, then a fresh preview plan).
#include "mods/mod_runtime_detail.h"

#include "host/launch_timing.h"
#include "launcher/launcher_ng_capi.h"
#include "mods/mod_packages_detail.h"

#include <cstring>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Ids travel in 96-byte launcher fields with their terminator.
constexpr size_t k_record_id_limit = 95;

// Taking the array by reference lets the compiler supply the field's size, so the bound follows
// the record if a field is resized. A plain char pointer does not compile here.
template <size_t N> void put(char (&field)[N], const std::string &text) { copy_text(field, N, text); }

// Called only once every other check has passed, so a refused request leaves the caller's record
// untouched. An accepted one starts from zero, which feature_get relies on when it adds to
// option_count. The record must be plain data for memset to be valid.
template <typename Record> bool zeroed(Record *out)
{
    if (!out)
        return false;
    std::memset(out, 0, sizeof *out);
    return true;
}

RuntimeMods &mods() { return state(); }
ModPackageManager &manager() { return state().manager; }

// A null id is answered here and never reaches the manager, so callers cover both a null id and a
// package without a selected version with one null check.
const ModPackage *package_of(const char *id) { return id ? manager().selected_package(id) : nullptr; }

// Reads the package-wide selection, not a feature's own. A stored value wins; a missing package
// entry or a missing option entry both fall through to the default. Lookups use find, so reading a
// value never creates a selection.
std::string package_level_value(const ModPackage &package, const ModOption &option)
{
    const auto s = manager().selections.find(package.id);
    if (s != manager().selections.end()) {
        const auto v = s->second.values.find(option.id);
        if (v != s->second.values.end())
            return v->second;
    }
    return option.default_value;
}

// Wider than has_enabled_feature in package_get: an implicitly enabled feature counts here too. A
// package can therefore show no enabled feature and still not be removable.
bool in_use(const ModPackage &package)
{
    for (const ModFeature &f : package.feature)
        if (manager().feature_enabled(package.id, f.id) || manager().feature_implicitly_enabled(package.id, f.id))
            return true;
    return false;
}

// The record holds eight links, so a package with 11 gets count 8 and its last three are left out.
// The minimum is taken as size_t, before narrowing to int32_t.
void put_links(const ModPackage &package, MirselLauncherCModAuthorLink (&links)[8], int32_t &count)
{
    count = int32_t(std::min<size_t>(package.author_link.size(), 8));
    for (int32_t i = 0; i < count; ++i) {
        put(links[i].name, package.author_link[size_t(i)].name);
        put(links[i].url, package.author_link[size_t(i)].url);
    }
}

// The disabling option of the same feature, read as the feature's own value.
bool option_disabled(const ModPackage &package, const ModOption &option)
{
    if (option.disabled_by.empty())
        return false;
    // The feature must match as well as the id, so a disabled_by that names an option of another
    // feature finds nothing and the option stays enabled. Only the exact text "true" disables.
    for (const ModOption &o : package.option)
        if (o.feature == option.feature && o.id == option.disabled_by)
            return manager().feature_option_value(package.id, option.feature, o.id) == "true";
    return false;
}

// The value is passed in because the callers read it from different places: option_get from the
// package-wide selection, feature_option_get from the feature. Only the number of choices goes
// into the record; the launcher fetches each one by index.
void fill_option(const ModPackage &package, const ModOption &option, const std::string &value,
                 MirselLauncherCModOption *out)
{
    put(out->id, option.id);
    put(out->label, option.label);
    put(out->description, option.description);
    put(out->feature_id, option.feature);
    put(out->value, value);
    put(out->default_value, option.default_value);
    out->type = int32_t(option.type);
    out->min = option.min;
    out->max = option.max;
    out->step = option.step;
    out->choice_count = int32_t(option.choice.size());
    out->disabled = option_disabled(package, option) ? 1 : 0;
}

// Package and feature must match on the same side. For a diagnostic between A/x and B/y, asking
// for A/x or B/y is true, but A/y is false.
bool concerns(const ModResolution::Diagnostic &d, const std::string &package, const std::string &feature)
{
    return (d.package == package && d.feature == feature) ||
           (d.other_package == package && d.other_feature == feature);
}

// The pointers refer into the current preview, so they must be used before the next
// refresh_preview replaces it. Order is kept, so diagnostic_get can index the same list that
// diagnostic_count measured.
std::vector<const ModResolution::Diagnostic *> diagnostics_of(const std::string &package, const std::string &feature)
{
    std::vector<const ModResolution::Diagnostic *> found;
    for (const ModResolution::Diagnostic &d : mods().preview.diagnostics)
        if (concerns(d, package, feature))
            found.push_back(&d);
    return found;
}

// The index-th feature over every package in id order (packages without a selectable version add none).
bool feature_at(int index, const ModPackage *&package, const ModFeature *&feature)
{
    // The counter runs on across packages. With two features in the first package, no selected
    // version in the second and three features in the third, index 3 is the third package's second
    // feature. A change of selection can shift these indexes.
    int at = 0;
    for (const auto &entry : manager().packages) {
        const ModPackage *p = manager().selected_package(entry.first);
        if (!p)
            continue;
        for (const ModFeature &f : p->feature)
            if (at++ == index) {
                package = p;
                feature = &f;
                return true;
            }
    }
    return false;
}

// Hidden resources are dropped here, for the count and the lookup alike, so both agree on the
// indexes. The pointers refer into the package and last only as long as it does.
std::vector<const ModResource *> resources_of(const ModPackage &package, const std::string &feature)
{
    std::vector<const ModResource *> found;
    for (const ModResource &r : package.resource)
        if (r.feature == feature && !r.hidden)
            found.push_back(&r);
    return found;
}

// Runs one change and turns it into the launcher's 1 or 0. On failure the text from op becomes
// last_error and the preview is not rebuilt. Callers check for null arguments first, so a call
// refused there leaves last_error as it was.
template <typename Op> int mutate(Op &&op)
{
    RuntimeMods &m = mods();
    std::string error;
    if (!op(error)) {
        m.last_error = error;
        return 0;
    }
    // The plan is rebuilt before returning, so diagnostics read after a successful change already
    // reflect it. The error is cleared last, so success always leaves error_text empty.
    refresh_preview(m);
    m.last_error.clear();
    return 1;
}

// The launcher hands ids back to address packages, features, options and resources, and a
// shortened id would no longer match its entry. An id of 95 bytes passes and one of 96 fails. The
// first one too long ends the check and is named in error.
bool record_ids_fit(const ModPackage &p, std::string &error)
{
    const auto too_long = [&](const std::string &what, const std::string &id) {
        if (id.size() <= k_record_id_limit)
            return false;
        error = p.id + ": " + what + " id longer than 95 bytes: " + id;
        return true;
    };
    if (too_long("package", p.id))
        return false;
    for (const ModFeature &f : p.feature)
        if (too_long("feature", f.id))
            return false;
    for (const ModOption &o : p.option)
        if (too_long("option", o.id))
            return false;
    for (const ModResource &r : p.resource)
        if (too_long("resource", r.id))
            return false;
    return true;
}

// ---- the table's functions ----

int package_count(void *) { return int(manager().packages.size()); }

// package_count includes packages without a selected version, but this returns 0 for them. If the
// middle one of three has none, the count is 3 and index 1 fails, so a 0 within the range means
// skip, not end of list.
int package_get(void *, int index, MirselLauncherCModPackage *out)
{
    if (index < 0 || size_t(index) >= manager().packages.size() || !out)
        return 0;
    auto it = manager().packages.begin();
    std::advance(it, index);
    const ModPackage *p = manager().selected_package(it->first);
    if (!p || !zeroed(out))
        return 0;
    put(out->id, p->id);
    put(out->version, p->version);
    put(out->name, p->name);
    put(out->author, p->author);
    put_links(*p, out->author_links, out->author_link_count);
    put(out->description, p->description);
    put(out->license, p->license);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    bool enabled = false;
    for (const ModFeature &f : p->feature)
        enabled = enabled || manager().feature_enabled(p->id, f.id);
    out->has_enabled_feature = enabled;
    out->feature_count = int32_t(p->feature.size());
    // Both conditions are needed: nothing in the package may be in use, and it must have been
    // installed rather than come from another origin.
    out->removable = !in_use(*p) && p->origin == ModPackageOrigin::installed;
    return 1;
}

// The index runs over all options of the package, whatever their feature, unlike
// feature_option_get, which counts within one feature.
int option_get(void *, const char *package_id, int index, MirselLauncherCModOption *out)
{
    const ModPackage *p = package_of(package_id);
    if (!p || index < 0 || size_t(index) >= p->option.size() || !zeroed(out))
        return 0;
    const ModOption &o = p->option[size_t(index)];
    fill_option(*p, o, package_level_value(*p, o), out);
    return 1;
}

// Shared tail of both choice lookups. It holds the range check, so callers may pass the launcher's
// index on unchecked.
int choice_of(const ModOption *option, int index, MirselLauncherCModChoice *out)
{
    if (!option || index < 0 || size_t(index) >= option->choice.size() || !zeroed(out))
        return 0;
    put(out->value, option->choice[size_t(index)].value);
    put(out->label, option->choice[size_t(index)].label);
    return 1;
}

// Matches on the option id alone and takes the first hit. Where two features use the same option
// id, feature_choice_get is the one that tells them apart.
int choice_get(void *, const char *package_id, const char *option_id, int index, MirselLauncherCModChoice *out)
{
    const ModPackage *p = package_of(package_id);
    if (!p || !option_id)
        return 0;
    for (const ModOption &o : p->option)
        if (o.id == option_id)
            return choice_of(&o, index, out);
    return 0;
}

int version_count(void *, const char *package_id)
{
    if (!package_id)
        return 0;
    const auto it = manager().packages.find(package_id);
    return it == manager().packages.end() ? 0 : int(it->second.size());
}

int version_get(void *, const char *package_id, int index, MirselLauncherCModVersion *out)
{
    if (!package_id || index < 0 || !out)
        return 0;
    const auto it = manager().packages.find(package_id);
    if (it == manager().packages.end() || size_t(index) >= it->second.size())
        return 0;
    auto v = it->second.begin();
    std::advance(v, index);
    zeroed(out);
    const ModPackage *selected = manager().selected_package(package_id);
    put(out->version, v->first);
    out->selected = selected && selected->version == v->first;
    // Only the selected version can be held back by use. With 1.0 and 2.0 both installed, and 2.0
    // selected and enabled, 2.0 reports 0 and 1.0 reports 1.
    out->removable = out->selected && in_use(*selected) ? 0 : v->second.origin == ModPackageOrigin::installed;
    return 1;
}

int install(void *, const char *path)
{
    if (!path)
        return 0;
    // The order matters: the archive is unpacked and the catalog rescanned before the new version
    // can be looked up and its ids measured. Only a version that passes is selected, so a
    // successful install also switches the package to it.
    return mutate([&](std::string &error) {
        std::string id, version;
        if (!manager().install_archive(path, &id, &version, &error) || !manager().scan(&error))
            return false;
        const auto p = manager().packages.find(id);
        const ModPackage *installed = nullptr;
        // The count test guards at(), which throws when the key is absent.
        if (p != manager().packages.end() && p->second.count(version))
            installed = &p->second.at(version);
        if (installed && !record_ids_fit(*installed, error)) {
            // Undoing the install writes to a separate string, so the message about the long id in
            // error is the one the launcher shows.
            std::string ignored;
            manager().remove_version(id, version, &ignored);
            manager().scan(&ignored);
            return false;
        }
        return manager().select_version(id, version, &error);
    });
}

int remove(void *, const char *package_id, const char *version)
{
    if (!package_id || !version)
        return 0;
    return mutate([&](std::string &error) { return manager().remove_version(package_id, version, &error); });
}

int enable(void *, const char *package_id, int enabled)
{
    if (!package_id)
        return 0;
    return mutate([&](std::string &error) { return manager().set_enabled(package_id, enabled != 0, &error); });
}

int select(void *, const char *package_id, const char *version)
{
    if (!package_id || !version)
        return 0;
    return mutate([&](std::string &error) { return manager().select_version(package_id, version, &error); });
}

int set_option(void *, const char *package_id, const char *option_id, const char *value)
{
    if (!package_id || !option_id || !value)
        return 0;
    return mutate([&](std::string &error) { return manager().set_option(package_id, option_id, value, &error); });
}

// Does not go through mutate, as no selection changes and the preview needs no rebuild. A null
// game path is passed on as an empty one, and the timing scope is marked ok only on the success
// path.
int commit(void *, const char *game_path)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PROVIDER_COMMIT);
    std::string error;
    if (!mod_runtime_commit(game_path ? fs::path(game_path) : fs::path(), &error, true)) {
        mods().last_error = error;
        return 0;
    }
    scope.set_ok();
    mods().last_error.clear();
    return 1;
}

// The pointer borrows last_error's buffer, so it holds only until a later call writes that string.
// A caller that keeps the text must copy it.
const char *error_text(void *) { return mods().last_error.c_str(); }

// Skips the same packages as feature_at, so every index below this count resolves as long as the
// selection does not change.
int feature_count(void *)
{
    int n = 0;
    for (const auto &entry : manager().packages)
        if (const ModPackage *p = manager().selected_package(entry.first))
            n += int(p->feature.size());
    return n;
}

int feature_get(void *, int index, MirselLauncherCModFeature *out)
{
    const ModPackage *p = nullptr;
    const ModFeature *f = nullptr;
    if (index < 0 || !out || !feature_at(index, p, f))
        return 0;
    zeroed(out);
    put(out->id, f->id);
    put(out->package_id, p->id);
    put(out->package_version, p->version);
    put(out->package_name, p->name);
    put(out->name, f->name);
    // A feature without its own author shows the package's. The links below always come from the
    // package.
    put(out->author, f->author.empty() ? p->author : f->author);
    put_links(*p, out->author_links, out->author_link_count);
    put(out->description, f->description);
    put(out->source_name, p->source_name);
    put(out->source_url, p->source_url);
    put(out->group, f->group);
    const std::vector<const ModResolution::Diagnostic *> d = diagnostics_of(p->id, f->id);
    if (!d.empty()) {
        // Only the first diagnostic's message fits the record; the full list is read through
        // diagnostic_count and diagnostic_get.
        put(out->diagnostic, d.front()->message);
        out->has_diagnostic = 1;
    }
    out->enabled = manager().feature_enabled(p->id, f->id);
    for (const ModOption &o : p->option)
        out->option_count += o.feature == f->id;
    out->hidden = f->hidden;
    out->kind = int32_t(f->channel);
    return 1;
}

// The feature test comes first in the condition, so at moves only on that feature's options. With
// options belonging to a, b, a, index 1 for a gives the third option.
const ModOption *nth_feature_option(const ModPackage &p, const std::string &feature, int index)
{
    int at = 0;
    for (const ModOption &o : p.option)
        if (o.feature == feature && at++ == index)
            return &o;
    return nullptr;
}

int feature_option_get(void *, const char *package_id, const char *feature_id, int index, MirselLauncherCModOption *out)
{
    const ModPackage *p = package_of(package_id);
    if (!p || !feature_id || index < 0 || !out)
        return 0;
    const ModOption *o = nth_feature_option(*p, feature_id, index);
    if (!o)
        return 0;
    zeroed(out);
    fill_option(*p, *o, manager().feature_option_value(p->id, feature_id, o->id), out);
    return 1;
}

int feature_choice_get(void *, const char *package_id, const char *feature_id, const char *option_id, int index,
                       MirselLauncherCModChoice *out)
{
    const ModPackage *p = package_of(package_id);
    if (!p || !feature_id || !option_id)
        return 0;
    for (const ModOption &o : p->option)
        if (o.feature == feature_id && o.id == option_id)
            return choice_of(&o, index, out);
    return 0;
}

// An unknown feature is not legacy, so its request goes to the feature-level operation, which
// reports the outcome.
bool legacy_feature(const char *package_id, const char *feature_id)
{
    const ModFeature *f = manager().selected_feature(package_id, feature_id);
    return f && f->legacy;
}

int feature_enable(void *, const char *package_id, const char *feature_id, int enabled)
{
    if (!package_id || !feature_id)
        return 0;
    return mutate([&](std::string &error) {
        // A legacy feature is switched through its whole package and the feature id is dropped, so
        // the call acts on the package rather than on one feature.
        return legacy_feature(package_id, feature_id)
                   ? manager().set_enabled(package_id, enabled != 0, &error)
                   : manager().set_feature_enabled(package_id, feature_id, enabled != 0, &error);
    });
}

int feature_set_option(void *, const char *package_id, const char *feature_id, const char *option_id,
                       const char *value)
{
    if (!package_id || !feature_id || !option_id || !value)
        return 0;
    return mutate([&](std::string &error) {
        // Follows the same split as feature_enable, so a legacy feature's options are stored at
        // package level, where package_level_value reads them.
        return legacy_feature(package_id, feature_id)
                   ? manager().set_option(package_id, option_id, value, &error)
                   : manager().set_feature_option(package_id, feature_id, option_id, value, &error);
    });
}

int diagnostic_count(void *, const char *package_id, const char *feature_id)
{
    return package_id && feature_id ? int(diagnostics_of(package_id, feature_id).size()) : 0;
}

int diagnostic_get(void *, const char *package_id, const char *feature_id, int index, MirselLauncherCModDiagnostic *out)
{
    if (!package_id || !feature_id || index < 0 || !out)
        return 0;
    const std::vector<const ModResolution::Diagnostic *> found = diagnostics_of(package_id, feature_id);
    if (size_t(index) >= found.size())
        return 0;
    const ModResolution::Diagnostic &d = *found[size_t(index)];
    zeroed(out);
    out->severity = 2;
    put(out->code, d.resource);
    put(out->message, d.message);
    // The other side of the diagnostic.
    const bool asked_first = d.package == package_id && d.feature == feature_id;
    // For a diagnostic between A/x and B/y, asking about x yields y and asking about y yields x.
    // If both sides are the same feature, that feature is named.
    put(out->feature_id, asked_first ? d.other_feature : d.feature);
    return 1;
}

// With content negotiation on, the mods are committed for netplay; otherwise the runtime is
// cleared for it and the game path goes unused. Either way last_error is overwritten, and becomes
// empty on success.
int commit_netplay(void *, const char *game_path)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT);
    std::string error;
    const bool ok = mod_runtime_netplay_content_negotiation()
                        ? mod_runtime_commit_for_netplay(game_path ? fs::path(game_path) : fs::path(), &error)
                        : mod_runtime_clear_for_netplay(&error);
    mods().last_error = ok ? std::string() : error;
    scope.set_ok(ok);
    return ok ? 1 : 0;
}

int feature_resource_count(void *, const char *package_id, const char *feature_id)
{
    const ModPackage *p = package_of(package_id);
    return p && feature_id ? int(resources_of(*p, feature_id).size()) : 0;
}

int feature_resource_get(void *, const char *package_id, const char *feature_id, int index,
                         MirselLauncherCModResource *out)
{
    const ModPackage *p = package_of(package_id);
    if (!p || !feature_id || index < 0 || !out)
        return 0;
    const std::vector<const ModResource *> found = resources_of(*p, feature_id);
    if (size_t(index) >= found.size())
        return 0;
    const ModResource &r = *found[size_t(index)];
    zeroed(out);
    put(out->id, r.id);
    put(out->label, r.label);
    put(out->description, r.description);
    const fs::path path = manager().feature_resource_path(p->id, feature_id, r.id);
    put(out->path, path.string());
    std::error_code ec;
    const bool folder = r.format == "directory" || r.format == "folder";
    // The error_code overloads do not throw, so a path that cannot be examined counts as not
    // present. A folder format needs a directory and any other format a regular file, so a file
    // chosen for a folder resource is reported as missing.
    const bool present = !path.empty() && (folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec));
    put(out->status, path.empty() ? "Not selected" : present ? "Selected" : "Selected path is missing");
    put(out->file_patterns, r.file_patterns);
    put(out->file_description, r.file_description);
    out->required = r.required;
    out->present = present;
    put(out->kind, r.format);
    return 1;
}

int feature_resource_set_path(void *, const char *package_id, const char *feature_id, const char *resource_id,
                              const char *path)
{
    if (!package_id || !feature_id || !resource_id || !path)
        return 0;
    return mutate([&](std::string &error) {
        return manager().set_feature_resource_path(package_id, feature_id, resource_id, path, &error);
    });
}

// Entries are matched by position, so their order must follow the struct's fields, and a null must
// stay in place for each slot without a function. The table is not const because
// hide_hidden_features is changed at run time.
MirselLauncherCModProvider s_provider = {
    nullptr,           package_count,      package_get,         option_get,
    choice_get,        version_count,      version_get,         install,
    remove,            enable,             select,              set_option,
    commit,            error_text,         feature_count,       feature_get,
    feature_option_get, feature_choice_get, feature_enable,     feature_set_option,
    diagnostic_count,  diagnostic_get,     nullptr,             nullptr,
    commit_netplay,    feature_resource_count, feature_resource_get, feature_resource_set_path,
    nullptr,           nullptr,            0,
};

}  // namespace

// Writes into the one shared table, so a launcher already holding the provider pointer sees the
// new setting without fetching it again. Features are still listed; feature_get only reports their
// hidden flag.
void mod_runtime_set_hide_hidden_features(bool on) { s_provider.hide_hidden_features = on ? 1 : 0; }

// The table has static storage, so the pointer stays valid for the life of the program and callers
// never free it.
const MirselLauncherCModProvider *mod_runtime_launcher_provider() { return &s_provider; }

}  // namespace KorvalithV4
