// The package catalog: versions found under bundled/ and installed/, the move from the older packages/
// layout, the version a selection picks, and the withholding of developer-channel features.
#include "mods/mod_packages_detail.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Calls visit(package folder name, version folder) for every folder two levels below `folder`. Listing and
// status errors land in `ec` and end the walk.
template <typename Visit> void walk_versions(const fs::path &folder, std::error_code &ec, Visit visit)
{
    // A default-constructed directory_iterator is the end marker, and both loops share it.
    for (fs::directory_iterator ids(folder, ec), end; !ec && ids != end; ids.increment(ec)) {
        if (!ids->is_directory(ec) || ec)
            continue;
        const fs::path package_dir = ids->path();
        for (fs::directory_iterator versions(package_dir, ec); !ec && versions != end; versions.increment(ec)) {
            if (!versions->is_directory(ec) || ec)
                continue;
            visit(package_dir.filename().string(), versions->path());
        }
        // Leaves before ids.increment(ec) can run, since a successful increment would clear the
        // error from the inner listing and the walk would look complete.
        if (ec)
            return;
    }
}

// Takes any list whose elements name their owner in a `feature` member, and keeps the order of the
// elements that stay.
template <typename List> void erase_owned(List &list, const std::set<std::string> &removed)
{
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &e) { return removed.count(e.feature) != 0; }),
               list.end());
}

}  // namespace

// Drops everything tied to the previous folder but reads nothing from disk, so the catalog stays
// empty until scan() or an install fills it.
void ModPackageManager::set_root(fs::path folder)
{
    root = std::move(folder);
    packages.clear();
    selections.clear();
    sources.clear();
}

// Rebuilds the catalog from disk and leaves the selections alone. False means a folder could not
// be listed; a single bad package is recorded in scan_errors and does not fail the scan.
bool ModPackageManager::scan(std::string *error)
{
    packages.clear();
    scan_errors.clear();
    // Runs after scan_errors is cleared, because it may add an entry, and before the folders are
    // walked, so that versions it moves are found in this same scan.
    migrate_legacy_root();
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error))
        return false;
    return scan_root(root / "installed", ModPackageOrigin::installed, error);
}

bool ModPackageManager::scan_root(const fs::path &folder, ModPackageOrigin origin, std::string *error)
{
    std::error_code ec;
    // A folder that does not exist simply holds no packages, as when nothing has been installed
    // yet, and is not an error.
    if (!fs::exists(folder, ec) || ec)
        return true;
    walk_versions(folder, ec, [&](const std::string &id_folder, const fs::path &version_dir) {
        const fs::path manifest = version_dir / "manifest.toml";
        // Kept apart from ec, which the surrounding walk tests: a problem with one manifest must
        // not stop the whole listing.
        std::error_code probe;
        if (!fs::exists(manifest, probe) || probe)
            return;
        ModPackage package;
        std::string reason;
        if (!read_manifest(manifest, package, &reason)) {
            scan_errors.push_back(reason);
            return;
        }
        // A folder foo/1.2.0 whose manifest says 1.2.1 is rejected. This keeps the catalog keys,
        // the manifest and the folder names in agreement, so a version found by key is the one on
        // disk.
        if (package.id != id_folder || package.version != version_dir.filename().string()) {
            scan_errors.push_back(manifest.string() + ": package path does not match manifest id/version");
            return;
        }
        // A package left with no features is skipped without a scan error, since nothing is wrong
        // with it.
        if (!keep_developer_features && !strip_developer_features(package))
            return;
        package.origin = origin;
        // Replaces an entry with the same id and version. As bundled is scanned before installed,
        // the installed copy wins if both hold foo 1.2.0.
        packages[package.id][package.version] = std::move(package);
    });
    if (ec) {
        if (error)
            *error = "cannot scan packages: " + ec.message();
        return false;
    }
    return true;
}

// Moves each packages/<id>/<version> folder to installed/<id>/<version>. It does nothing once the
// old folder is gone, so it can run at every scan.
void ModPackageManager::migrate_legacy_root()
{
    const fs::path legacy = root / "packages";
    std::error_code ec;
    if (!fs::exists(legacy, ec) || ec)
        return;
    const fs::path installed = root / "installed";
    const fs::path bundled = root / "bundled";
    size_t failures = 0;
    walk_versions(legacy, ec, [&](const std::string &id, const fs::path &version_dir) {
        const std::string version = version_dir.filename().string();
        std::error_code step;
        // A version that already ships under bundled, or is already present under installed, is
        // not moved; the old copy is deleted as a duplicate.
        if (fs::exists(bundled / id / version, step)) {
            fs::remove_all(version_dir, step);
            return;
        }
        const fs::path target = installed / id / version;
        step.clear();
        if (fs::exists(target, step)) {
            fs::remove_all(version_dir, step);
            return;
        }
        step.clear();
        fs::create_directories(target.parent_path(), step);
        if (step) {
            ++failures;
            return;
        }
        fs::rename(version_dir, target, step);
        if (!step)
            return;
        step.clear();
        // A rename fails across file systems, for example when one folder is a mount point, so the
        // contents are copied instead. The source is deleted only if the copy reported no error.
        fs::copy(version_dir, target, fs::copy_options::recursive, step);
        if (step)
            ++failures;
        else
            fs::remove_all(version_dir, step);
    });
    // The old folder goes only when no version failed and the listing itself finished; otherwise
    // versions that were never visited would be deleted with it.
    if (failures == 0 && !ec) {
        std::error_code ignored;
        fs::remove_all(legacy, ignored);
        return;
    }
    scan_errors.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                          " package version(s) to " + installed.string() + "; the old catalog was left in place");
}

const ModPackage *ModPackageManager::selected_package(const std::string &id) const
{
    // Uses the stored selection as it is, without implicit requirements. An id with no stored
    // selection gets a default one.
    const auto it = selections.find(id);
    return find_selected(packages, id, it != selections.end() ? it->second : ModSelection());
}

// Returns a pointer into the given map, valid only until that entry is erased or the map is
// cleared. Null means the package is unknown or the pinned version is absent.
const ModPackage *find_selected(const std::map<std::string, std::map<std::string, ModPackage>> &packages,
                                const std::string &id, const ModSelection &selection)
{
    const auto it = packages.find(id);
    if (it == packages.end() || it->second.empty())
        return nullptr;
    // A pin is strict: if that version is missing the result is null, never the nearest or newest
    // one.
    if (!selection.version.empty()) {
        const auto v = it->second.find(selection.version);
        return v != it->second.end() ? &v->second : nullptr;
    }
    const ModPackage *best = nullptr;
    // The map is sorted as text, which puts 1.10.0 before 1.9.0, so its last key is not reliably
    // the newest and each version is compared as a semantic version.
    for (const auto &[text, package] : it->second)
        if (!best || compare_semver(text, best->version) > 0)
            best = &package;
    return best;
}

// Edits the package in place and returns whether any feature is left, which callers use to decide
// whether to keep the package at all.
bool strip_developer_features(ModPackage &package)
{
    std::set<std::string> removed;
    for (const ModFeature &f : package.feature)
        if (f.channel == ModChannel::developer)
            removed.insert(f.id);
    // Nothing to strip, but a package that had no features to begin with still yields false.
    if (removed.empty())
        return !package.feature.empty();
    package.feature.erase(std::remove_if(package.feature.begin(), package.feature.end(),
                                         [&](const ModFeature &f) { return removed.count(f.id) != 0; }),
                          package.feature.end());
    // Items that belong to a removed feature go with it, so nothing in these lists refers to a
    // feature that no longer exists. A new list with a `feature` owner needs its own call here.
    erase_owned(package.option, removed);
    erase_owned(package.constraint, removed);
    erase_owned(package.requirement, removed);
    erase_owned(package.patch, removed);
    erase_owned(package.overlay, removed);
    erase_owned(package.plugin, removed);
    erase_owned(package.resource, removed);
    return !package.feature.empty();
}

}  // namespace KorvalithV4
