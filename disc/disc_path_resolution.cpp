// Disc path resolution: cue sheets that do not resolve fall back to an image; a single image that a
// cue sheet beside it names is mounted through that sheet.
#include "disc/disc_path_resolution.h"

#include "disc/cue_sheet.h"

#include <system_error>

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

// Turns the path a user picked into the file to mount and the file that holds the data track.
// resolve_disc_path() makes the path absolute and branches on its extension: a usable cue sheet is
// mounted, an unusable one is replaced by an image if one is found, and a plain image gives way to
// a cue sheet that names it. Problems do not stop the resolution; they become text in the result.
// The order of the extension list below also decides which sibling image wins.
const char *const k_image_extensions[] = {".bin", ".img", ".iso", ".car"};

// Any status error, such as a folder that may not be searched, counts as "does not exist", so
// callers need no error path of their own.
bool exists_any(const fs::path &p)
{
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_folder(const fs::path &p)
{
    std::error_code ec;
    return fs::is_directory(p, ec) && !ec;
}

bool has_image_extension(const fs::path &p)
{
    for (const char *ext : k_image_extensions)
        if (path_has_extension_ci(p, ext))
            return true;
    return false;
}

std::string quoted_name(const fs::path &p) { return "\"" + p.filename().string() + "\""; }

// Compares by file identity and not by spelling, so a sheet that reaches the image through a link
// or a different relative path still matches.
bool sheet_names(const CueSheet &sheet, const fs::path &image)
{
    for (const CueFileRef &f : sheet.files)
        if (same_file_path(f.path, image))
            return true;
    return false;
}

// A bare file name has an empty parent, which cannot be iterated as a folder, hence the ".".
fs::path folder_of(const fs::path &p) { return p.has_parent_path() ? p.parent_path() : fs::path("."); }

} // namespace

fs::path absolute_or_self(const fs::path &path)
{
    if (path.has_root_directory())
        return path;
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return ec ? path : abs;
}

bool same_file_path(const fs::path &a, const fs::path &b)
{
    // fs::equivalent reports an error when a file is missing, so it is asked only when both exist.
    // Otherwise the spelling decides, with "a/./b.bin" equal to "a/b.bin".
    if (exists_any(a) && exists_any(b)) {
        std::error_code ec;
        const bool same = fs::equivalent(a, b, ec);
        if (!ec && same)
            return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

fs::path find_sibling_image(const fs::path &cue_path)
{
    // The cheap guesses come first, in list order: for "game.cue" that is "game.bin", then
    // "game.img" and so on. A folder that happens to have such a name is passed over.
    for (const char *ext : k_image_extensions) {
        fs::path candidate = cue_path;
        candidate.replace_extension(ext);
        if (exists_any(candidate) && !is_folder(candidate))
            return candidate;
    }
    const fs::path folder = folder_of(cue_path);
    if (!is_folder(folder))
        return {};
    const fs::path stem = cue_path.stem();
    std::error_code ec;
    // The scan finds what the guesses miss on a case-sensitive file system, such as "game.BIN".
    // Stepping with increment(ec) ends the loop on an error instead of throwing.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path &p = it->path();
        // The result keeps the form of the input: a cue path without a folder gives a bare file
        // name, not "./name".
        if (p.stem() == stem && has_image_extension(p))
            return cue_path.has_parent_path() ? p : p.filename();
    }
    return {};
}

DiscPathResolution resolve_disc_path(const fs::path &chosen)
{
    DiscPathResolution r;
    r.requested_path = absolute_or_self(chosen);
    r.mount_path = r.requested_path;
    r.data_path = r.requested_path;
    if (r.requested_path.empty() || path_has_extension_ci(r.requested_path, ".chd"))
        return r;

    if (path_has_extension_ci(r.requested_path, ".cue")) {
        const CueSheet sheet = parse_cue_sheet(r.requested_path);
        const uint64_t data_index = sheet.data_file_index();
        if (sheet.usable()) {
            r.mounted_via_cue = true;
            // The index can lie outside the list when there is no data file to point at; data_path
            // then stays the cue sheet itself.
            if (data_index < sheet.files.size())
                r.data_path = sheet.files[data_index].path;
            return r;
        }
        fs::path fallback;
        // Fallback candidates are tried from best to worst: the data track's own file, then the
        // first existing BINARY file, then an image that merely shares the sheet's stem.
        if (data_index < sheet.files.size() && sheet.files[data_index].binary && sheet.files[data_index].exists)
            fallback = sheet.files[data_index].path;
        if (fallback.empty())
            for (const CueFileRef &f : sheet.files)
                if (f.binary && f.exists) {
                    fallback = f.path;
                    break;
                }
        if (fallback.empty())
            fallback = find_sibling_image(r.requested_path);
        const std::string cue = quoted_name(r.requested_path);
        if (!fallback.empty()) {
            r.mount_path = absolute_or_self(fallback);
            r.data_path = r.mount_path;
            r.fell_back_from_cue = true;
            r.message = "The cue sheet " + cue + " does not resolve to a usable BINARY payload; falling back to " +
                        quoted_name(r.mount_path) + ". CD audio tracks described by the cue will not be available.";
            return r;
        }
        // From here nothing can be mounted in the sheet's place, so mount_path stays the sheet and
        // only the message is chosen, from the most basic cause to the most specific.
        if (!sheet.opened) {
            r.message = "The cue sheet " + cue + " could not be read.";
        } else if (sheet.has_non_binary_file()) {
            r.message = "The cue sheet " + cue +
                        " references a non-BINARY track payload (WAVE/MP3), which has no fixed sector geometry and "
                        "cannot be mounted.";
        } else if (sheet.files.empty()) {
            r.message = "The cue sheet " + cue + " names no FILE.";
        } else {
            std::string list;
            for (const CueFileRef &f : sheet.files)
                if (!f.exists) {
                    if (!list.empty())
                        list += ", ";
                    list += "\"" + f.name + "\"";
                }
            r.message = "The cue sheet " + cue + " references files that are not next to it: " + list + ".";
        }
        return r;
    }

    if (!has_image_extension(r.requested_path))
        return r;

    fs::path candidate = r.requested_path;
    candidate.replace_extension(".cue");
    fs::path chosen_cue;
    if (exists_any(candidate)) {
        const CueSheet sheet = parse_cue_sheet(candidate);
        // Sharing a stem is not enough: the sheet must also name this image, or a different disc's
        // layout would be mounted.
        if (sheet.usable() && sheet_names(sheet, r.requested_path))
            chosen_cue = candidate;
    }
    const fs::path folder = folder_of(r.requested_path);
    if (chosen_cue.empty() && is_folder(folder)) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path &p = it->path();
            // The same-stem sheet was already tried above, so it is not parsed a second time.
            if (!path_has_extension_ci(p, ".cue") || same_file_path(p, candidate))
                continue;
            const CueSheet sheet = parse_cue_sheet(p);
            if (sheet.usable() && sheet_names(sheet, r.requested_path)) {
                chosen_cue = p;
                break;
            }
        }
    }
    if (chosen_cue.empty())
        return r;
    const CueSheet sheet = parse_cue_sheet(chosen_cue);
    const uint64_t data_index = sheet.data_file_index();
    r.mount_path = absolute_or_self(chosen_cue);
    r.data_path = data_index < sheet.files.size() ? sheet.files[data_index].path : r.requested_path;
    r.mounted_via_cue = true;
    r.sibling_cue_used = true;
    // With a single track nothing changes for the user, so the switch to the sheet is reported
    // only from two tracks up.
    if (sheet.tracks.size() > 1)
        r.message = "Mounting " + quoted_name(r.mount_path) + " instead of " + quoted_name(r.requested_path) +
                    " so the disc's " + std::to_string(sheet.tracks.size()) + " tracks (including CD audio) are available.";
    return r;
}

} // namespace KorvalithV4
