// Installing package archives into installed/<id>/<version> through a private staging folder, and
// removing installed versions that nothing in use needs.
#include "mods/mod_packages_detail.h"

#include "disc/digest.h"
#include "mods/zip_archive.h"

#include <fstream>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Puts the message where the caller asked for it and returns false, so a failing path can be
// written as one return statement. A null error pointer is accepted and only loses the text.
bool fail(std::string *error, const std::string &message)
{
    if (error)
        *error = message;
    return false;
}

bool write_entry(const fs::path &target, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    // Closing before the test matters: buffered bytes may reach the disk only here, and a failed
    // flush sets the stream state that the return value reads. A full disk is therefore reported
    // instead of leaving a short file that counts as written.
    out.close();
    return bool(out);
}

// Moves a path under `from` to the same place under `to`.
fs::path rebase(const fs::path &path, const fs::path &from, const fs::path &to)
{
    // Works on the path text alone and never touches the disk, so it still gives the right answer
    // after the rename, when `from` no longer exists. With from = .staging/install-7, the path
    // .staging/install-7/data/a.bin becomes to/data/a.bin.
    return to / path.lexically_relative(from);
}

}  // namespace

// Reads the whole archive into memory, extracts it into staging, validates the manifest there, and
// only then renames the folder into place and adds the package to the catalog. The id and version
// outputs are written only on success, and each output pointer may be null.
bool ModPackageManager::install_archive(const fs::path &archive, std::string *id, std::string *version,
                                        std::string *error)
{
    std::vector<uint8_t> bytes;
    if (!read_file(archive, bytes, error))
        return false;
    std::vector<ZipEntry> entries;
    if (!zip_read_directory(bytes.data(), bytes.size(), entries, error))
        return false;
    bool has_manifest = false;
    // Only a file with exactly this name at the archive root counts. An archive that wraps
    // everything in a folder, as in foo/manifest.toml, is refused here, before anything is written
    // to disk.
    for (const ZipEntry &e : entries)
        has_manifest = has_manifest || (!e.directory && e.name == "manifest.toml");
    if (!has_manifest)
        return fail(error, "archive root does not contain manifest.toml");

    std::error_code ec;
    // Staging lies beside the bundled and installed folders that scan() walks, not inside them, so
    // a half-extracted package is never picked up as a version.
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec)
        return fail(error, "cannot create install staging root: " + ec.message());
    // The name comes from the CRC-32 of the archive bytes, printed in decimal, so a checksum of
    // 0x2A gives install-42. The same archive always maps to the same folder, and a folder left by
    // an interrupted install blocks a retry until it is removed.
    const fs::path staging = staging_root / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    // exists() follows links and reports a dangling link as absent, so symlink_status is asked as
    // well to catch the link itself.
    if (fs::exists(staging, ec) || fs::is_symlink(fs::symlink_status(staging, ec)))
        return fail(error, "install staging path already exists; remove " + staging.string());
    fs::create_directory(staging, ec);
    if (ec)
        return fail(error, "cannot create staging directory: " + ec.message());

    // From here on every failure removes the staging folder.
    const auto abandon = [&](const std::string &message) {
        // A cleanup error is dropped on purpose, so the caller sees the reason the install failed
        // and not a secondary one.
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return fail(error, message);
    };
    std::vector<uint8_t> content;
    for (const ZipEntry &e : entries) {
        const fs::path target = staging / e.name;
        if (e.directory) {
            fs::create_directories(target, ec);
            if (ec)
                return abandon("cannot create archive directory: " + ec.message());
            continue;
        }
        // The reason is collected in a local string because abandon() does the reporting: it
        // cleans up first and copes with a null error pointer.
        std::string message;
        if (!zip_read_entry(bytes.data(), bytes.size(), e, content, &message))
            return abandon(message);
        // An archive need not list its folders, or may list them after their files. An entry
        // data/a.bin without a data/ entry still needs its parent created here.
        fs::create_directories(target.parent_path(), ec);
        if (ec)
            return abandon("cannot create archive parent directory: " + ec.message());
        if (!write_entry(target, content))
            return abandon("cannot extract archive entry: " + e.name);
    }

    ModPackage package;
    std::string message;
    // Parsing the extracted copy means a bad manifest is found while everything can still be
    // thrown away. It also means the file paths in the package point into staging until they are
    // rebased below.
    if (!read_manifest(staging / "manifest.toml", package, &message))
        return abandon(message);
    // With keep_developer_features set, the strip call is skipped and the package stays whole.
    // Otherwise the features are removed in place, and false means none are left to install.
    if (!keep_developer_features && !strip_developer_features(package))
        return abandon("this package contains only developer-channel features, which are not available in this build");
    // The reader admits only ids and versions that are one plain folder name; check the joined path anyway
    // before anything is created or renamed.
    const fs::path installed = installed_root();
    const fs::path final_dir = installed / package.id / package.version;
    // Only the installed part is normalised on the right, so a dot component in the id or version
    // collapses on the left but survives on the right, and the two differ. For id foo and version
    // "..", the left side is the installed folder itself while the right side still ends in
    // foo/.., so the install is refused.
    if (final_dir.lexically_normal() != installed.lexically_normal() / package.id / package.version ||
        !valid_version_text(package.version))
        return abandon("package version is not a valid folder name");
    // An installed version is never overwritten or merged with; it has to be removed first.
    if (fs::exists(final_dir, ec))
        return abandon("package version is already installed");
    // Only the id folder is created. The version folder comes from renaming staging itself, so it
    // appears together with its complete contents.
    fs::create_directories(final_dir.parent_path(), ec);
    if (ec)
        return abandon("cannot create package directory: " + ec.message());
    // Once this succeeds the staging path is gone and the package is live, so no later step may go
    // through abandon().
    fs::rename(staging, final_dir, ec);
    if (ec)
        return abandon("cannot publish installed package: " + ec.message());

    // Package-relative files were joined with the staging folder by the reader.
    for (ModOverlay &o : package.overlay)
        o.file = rebase(o.file, staging, final_dir);
    for (ModDerivedDisc &d : package.derived_disc)
        d.patch = rebase(d.patch, staging, final_dir);
    package.directory = final_dir;
    package.origin = ModPackageOrigin::installed;
    if (id)
        *id = package.id;
    if (version)
        *version = package.version;
    std::string key_id = package.id, key_version = package.version;
    // Adding the entry directly makes the package selectable without a new scan(). The inner map
    // is created here if this is the first version of the id.
    packages[key_id][key_version] = std::move(package);
    return true;
}

// Runs all refusals first, then deletes the folder, then updates the catalog and the pin. A
// refused removal therefore changes nothing, and a failed delete leaves the entry in the catalog.
bool ModPackageManager::remove_version(const std::string &id, const std::string &version, std::string *error)
{
    std::vector<ModResolution::ImplicitFeature> implicit;
    // Usage is judged on the effective selections, not the stored ones, so that a package switched
    // on only because another one requires it also counts as in use.
    const std::map<std::string, ModSelection> effective = effective_selections(&implicit, nullptr, nullptr);
    const auto selection_of = [&](const std::string &pid) {
        const auto it = effective.find(pid);
        return it != effective.end() ? it->second : ModSelection();
    };
    const ModSelection sel = selection_of(id);
    const ModPackage *current = find_selected(packages, id, sel);
    // Only the version that the selection resolves to, with at least one feature enabled, is
    // active. With 1.0.0 and 1.2.0 present and 1.2.0 selected, 1.0.0 passes this test and goes on
    // to the dependency check.
    if (current && current->version == version && has_enabled_feature(*current, sel)) {
        // Looks for an implicit requirement first, because naming the package and feature that
        // need this one tells the user what to switch off.
        for (const auto &i : implicit)
            if (i.package == id)
                return fail(error, "cannot remove a version required by " + i.required_by_package + "/" +
                                       i.required_by_feature);
        return fail(error, "cannot remove an active package version");
    }
    for (const auto &entry : packages) {
        if (entry.first == id)
            continue;
        const ModSelection other_sel = selection_of(entry.first);
        const ModPackage *other = find_selected(packages, entry.first, other_sel);
        if (!other || !has_enabled_feature(*other, other_sel))
            continue;
        // Refuses whenever an active package's dependency accepts this version, even if another
        // version in the catalog would satisfy it too.
        for (const ModRequirement &d : other->dependency)
            if (d.id == id && version_satisfies(version, d.version))
                return fail(error, "cannot remove a version required by " + entry.first);
    }
    const auto package_it = packages.find(id);
    const auto version_it = package_it != packages.end() ? package_it->second.find(version)
                                                         : std::map<std::string, ModPackage>::iterator();
    // The order of the tests matters: for an unknown id, version_it is a default-constructed
    // iterator that must not be compared, and the first test stops before that.
    if (package_it == packages.end() || version_it == package_it->second.end())
        return fail(error, "package version is not installed");
    if (version_it->second.origin == ModPackageOrigin::bundled)
        return fail(error, "cannot remove a bundled package; it ships with the game");
    std::error_code ec;
    // remove_all does not treat a missing folder as an error, so an entry whose folder was already
    // deleted by hand can still be cleared from the catalog.
    fs::remove_all(version_it->second.directory, ec);
    if (ec)
        return fail(error, "cannot remove package version: " + ec.message());
    // Destroys the ModPackage, so pointers to it obtained earlier from find_selected must not be
    // used after this.
    package_it->second.erase(version_it);
    if (package_it->second.empty())
        packages.erase(package_it);
    // A pin on the removed version would fail every later resolution, even with the package switched off.
    const auto pinned = selections.find(id);
    // Only the pin is cleared and the rest of the selection is kept. With an empty version,
    // find_selected falls back to the highest one that remains.
    if (pinned != selections.end() && pinned->second.version == version)
        pinned->second.version.clear();
    return true;
}

}  // namespace KorvalithV4
