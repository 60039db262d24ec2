// BIOS selection: matching a ROM file to a compiled backend, the fallback to the shipped image, the
// sibling and upward searches, and the launcher's BIOS check.
#include "disc/bios_select.h"

#include "disc/digest.h"
#include "disc/disc_select.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_bios_module.h"
#include "host/host_globals.h"
#include "host/runtime_paths.h"
#include "launcher/launcher_ng_capi.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

// The first entry must stay SCPH-1001, because scph1001_crc reads index 0 and both the launcher
// check and the nearby search compare against it. The entries share one size, so the CRC-32 is
// what tells them apart. The labels also go into the text of accepted images.
const KnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 524288},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 524288},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 524288},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 524288},
};

namespace {

// 512 * 1024 bytes, the size shared by the entries of the known-image table.
constexpr uint32_t k_bios_bytes = 524288;

// Empty until resolve_bios_for_runtime sets it; while it is empty, module_supported answers false.
std::string s_bios_exe_dir;
// Lets an empty or rejected choice fall back to the shipped image; when cleared,
// resolve_bios_for_runtime treats a build with a shipped image as having no fallback.
bool s_openbios_allowed = true;
std::string s_bundled_bios_rel = "bios/openbios.bin";
std::string s_picker_game_name = "Korvalith";
std::string s_argv0;

uint32_t scph1001_crc() { return psx_known_bios_images[0].crc32; }

// Directories and special files count as existing too; a path whose status cannot be read counts
// as absent instead of throwing.
bool exists_any(const fs::path &p)
{
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool is_regular(const fs::path &p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec) && !ec;
}

// Falls back to the path as given when it cannot be made absolute, so callers get a usable path
// and no error to handle.
fs::path absolute_or(const fs::path &p)
{
    std::error_code ec;
    const fs::path abs = KorvalithV4::host_absolute(p, ec);
    return ec ? p : abs;
}

// Whole-file CRC-32 and size, read in pieces; false when the file cannot be opened or read through.
bool file_crc(const fs::path &path, uint32_t *crc, uint64_t *size, bool *opened)
{
    *opened = false;
    *size = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    *opened = true;
    // The size comes from seeking to the end; a failed tellg gives -1, which is stored as 0. The
    // loop below then does nothing, and callers have to refuse size 0 themselves.
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    *size = end > 0 ? uint64_t(end) : 0;
    in.seekg(0);
    std::vector<uint8_t> piece(1u << 20);
    uint32_t v = 0xFFFFFFFFu;
    uint64_t total = 0;
    while (total < *size) {
        // A read past the end sets the stream's fail state but still delivers data, so gcount
        // decides and not the stream. A 524288-byte file arrives in one short read of the 1 MiB
        // buffer, after which total equals the size and the loop ends.
        in.read(reinterpret_cast<char *>(piece.data()), std::streamsize(piece.size()));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        v = crc32_update(v, piece.data(), size_t(got));
        total += uint64_t(got);
    }
    *crc = ~v;
    // A file that stops yielding data early leaves total below the size. Its CRC covers just a
    // part of it, so the result is false and the CRC must not be used.
    return total == *size;
}

bool headless_or_hidden() { return g_headless || g_hidden_window; }

void print_no_picker(const std::string &picker_title, const char *option)
{
    if (headless_or_hidden())
        std::fprintf(stderr,
                     "korvalith: headless — cannot prompt for '%s'.\n  Supply it on the command line:  %s <path>   "
                     "(or set it in game.toml).\n",
                     picker_title.c_str(), option);
    else
        std::fprintf(stderr,
                     "korvalith: no graphical file picker on this platform — '%s'\n  must be supplied on the command "
                     "line:  %s <path>\n  Example:  ./<game-exe> --game game.toml --bios /path/to/SCPH1001.BIN --disc "
                     "/path/to/game.cue\n  (or set the path in game.toml). See the game's README, \"Building From "
                     "Source\".\n",
                     picker_title.c_str(), option);
}

// Depends on call order: before resolve_bios_for_runtime has stored the executable's folder this
// is false, whatever the platform can do.
bool module_supported() { return !s_bios_exe_dir.empty() && psx_bios_module_supported(s_bios_exe_dir.c_str()); }

// A registered backend that can run, or null. The retail slot only describes its image until a module
// built from the user's dump brings the code; activating it would run nothing.
const psx_bios_backend *registered(uint32_t i)
{
    // The index must be below psx_bios_registry_seeded_count(), as in the loops that call this.
    // Callers must expect null even for a valid index.
    const psx_bios_backend *b = psx_bios_registry[i];
    return b && b->image && b->dispatch && b->dispatch_call ? b : nullptr;
}

} // namespace

void print_missing_file_prompt(const std::string &picker_title, const char *option)
{
    print_no_picker(picker_title, option);
}
const std::string &bios_select_game_name() { return s_picker_game_name; }

void bios_select_set_openbios_allowed(bool allowed) { s_openbios_allowed = allowed; }
void bios_select_set_bundled_path(const std::string &relative_to_exe_dir) { s_bundled_bios_rel = relative_to_exe_dir; }
// An empty name keeps the current one, so the dialogs have a name to show.
void bios_select_set_game_name(const std::string &name)
{
    if (!name.empty())
        s_picker_game_name = name;
}
// Null is stored as an empty string, which ae_bios_verify turns back into null before looking for
// the executable's folder.
void bios_select_set_argv0(const char *argv0) { s_argv0 = argv0 ? argv0 : ""; }

const char *psx_expected_bios_label()
{
    // Static, so the returned pointer stays valid after the call.
    static const std::string label = "SCPH1001.BIN";
    return label.c_str();
}

namespace KorvalithV4 {

std::string bios_model_token(const fs::path &path)
{
    std::string stem = path.filename().empty() ? std::string() : path.stem().string();
    // Keeps what follows the last dash of the stem, in upper case: "us-scph1001.bin" gives
    // "SCPH1001", while "SCPH-1001.BIN" gives "1001". Two files match when these tokens are equal.
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos)
        stem = stem.substr(dash + 1);
    return uppercase_ascii(stem);
}

// Returns its argument unchanged when nothing is found, so callers detect a hit by comparing the
// result with what they passed in. The result may therefore name a file that does not exist.
fs::path resolve_bios_rom(const fs::path &path)
{
    if (path.empty())
        return path;
    std::error_code ec;
    if (exists_any(path) && !fs::is_directory(path, ec))
        return path;
    const std::string token = bios_model_token(path);
    const fs::path parent = path.parent_path();
    if (!parent.empty() && fs::is_directory(parent, ec)) {
        const fs::path hit = bios_rom_folder_search(token, parent);
        if (!hit.empty())
            return hit;
    }
    // Second place to look, a "bios" folder beside the requested file: "roms/SCPH1001.BIN"
    // searches "roms" and then "roms/bios". A bare file name has no parent, so it goes straight to
    // "bios" under the working directory.
    const fs::path hit = bios_rom_folder_search(token, parent.empty() ? fs::path("bios") : parent / "bios");
    return hit.empty() ? path : hit;
}

} // namespace KorvalithV4

// Returns the first match in directory order, which the standard leaves unspecified, so with
// several matching files the choice can differ between systems. Subfolders are not entered. The
// token must already be upper case, as bios_model_token returns it.
fs::path bios_rom_folder_search(const std::string &token, const fs::path &folder)
{
    std::error_code ec;
    if (folder.empty() || token.empty() || !fs::is_directory(folder, ec))
        return {};
    // The error_code forms of the constructor and of increment keep an unreadable folder from
    // throwing; an error ends the search with no hit.
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path &p = it->path();
        if (!is_regular(p))
            continue;
        const std::string ext = lower_copy(p.extension().string());
        if (ext != ".bin" && ext != ".rom")
            continue;
        if (KorvalithV4::bios_model_token(p) == token)
            return p;
    }
    return {};
}

// Matches by content, never by name. out_size is written even on failure (0 if the file cannot be
// opened), but out_crc only after a complete read, so callers set their CRC to 0 beforehand. A
// bundled image can match too; callers that want a retail one must check for that.
const psx_bios_backend *bios_backend_for_file(const fs::path &path, uint32_t *out_crc, uint64_t *out_size)
{
    uint32_t crc = 0;
    uint64_t size = 0;
    bool opened = false;
    const bool complete = file_crc(path, &crc, &size, &opened);
    if (out_size)
        *out_size = size;
    if (!opened || size < 1 || !complete)
        return nullptr;
    if (out_crc)
        *out_crc = crc;
    const uint32_t count = psx_bios_registry_seeded_count();
    // Size and CRC-32 must both agree, since the compiled code fits one exact image.
    for (uint32_t i = 0; i < count; ++i) {
        const psx_bios_backend *b = registered(i);
        if (b && b->image && b->image->size == size && b->image->crc32 == crc)
            return b;
    }
    return nullptr;
}

std::string bios_accepted_images()
{
    std::string text;
    auto add = [&](const std::string &item) {
        if (!text.empty())
            text += ", ";
        text += item;
    };
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const psx_bios_backend *b = registered(i);
        // Bundled images are left out: the list tells the user which files of their own will do.
        if (b && b->image && !b->image->bundled)
            add(std::string(b->image->image_id ? b->image->image_id : "?") + " (" + std::to_string(b->image->size / 1024) +
                " KB)");
    }
    // With module support the known images can be built on demand, so they are listed as well. A
    // label already in the text is skipped to avoid naming an image twice. A size of 524288 prints
    // as 512 KB.
    if (module_supported())
        for (const KnownBiosImage &k : psx_known_bios_images)
            if (text.find(k.label) == std::string::npos)
                add(std::string(k.label) + " (" + std::to_string(k.size / 1024) + " KB, built on first use)");
    return text.empty() ? "(this build ships its own BIOS)" : text;
}

// Does more than check: on success the matching backend has been activated. A file without a
// registered backend may still pass by having a module built from it, which can take a while. Each
// refusal for lack of a backend shows the user a warning.
bool validate_bios_for_launch(const fs::path &path)
{
    uint32_t crc = 0;
    uint64_t size = 0;
    if (const psx_bios_backend *b = bios_backend_for_file(path, &crc, &size))
        return psx_bios_activate(b) != 0;
    // The size is clamped before narrowing because a plain cast would wrap: 4295491584 bytes (2^32
    // + 524288) would turn into 524288 and pass for a BIOS-sized file.
    const char *id = module_supported() ? psx_bios_module_known_id(crc, uint32_t(std::min<uint64_t>(size, 0xFFFFFFFFu)))
                                        : nullptr;
    if (id && size == k_bios_bytes) {
        // The notice comes before the acquire call because that call may compile for about a
        // minute; a cached module needs no such warning.
        if (!psx_bios_module_is_cached(path.c_str(), s_bios_exe_dir.c_str())) {
            const std::string text = std::string(id) +
                                     " is not part of this build, so it will be compiled from your own image now. This "
                                     "happens once and can take a minute; the game starts when it finishes.";
            launcher_information("Preparing your BIOS", text.c_str());
        }
        // Zeroed so that the message below is a valid string even if no error text is written.
        char error[256] = {};
        const psx_bios_backend *b = psx_bios_module_acquire(path.c_str(), s_bios_exe_dir.c_str(), 1, error, sizeof error);
        if (b)
            return psx_bios_activate(b) != 0;
        const std::string text = std::string("Could not build a backend for this BIOS: ") + error +
                                 "\n\nSee the log beside the executable. Clear the BIOS field to play on the bundled "
                                 "OpenBIOS.";
        launcher_warning("BIOS Not Prepared", text.c_str());
        return false;
    }
    // A file that could not be opened ends up here as well and is reported with 0 bytes and CRC32
    // 00000000.
    char text[512];
    std::snprintf(text, sizeof text,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: %s\n\nThe compiled-in code would execute against mismatched data and crash.",
                  static_cast<unsigned long long>(size), crc, bios_accepted_images().c_str());
    launcher_warning("BIOS Mismatch", text);
    return false;
}

// Tries the nearest and most literal reading first: the path as given, a file of the same model
// beside it, then the folders above the executable. If all fail, the request comes back unchanged,
// so a non-empty result is no proof that the file exists; callers test that.
fs::path resolve_bios_path(const char *request, const char *argv0)
{
    if (!request || !*request)
        return {};
    const fs::path t(request);
    if (exists_any(t))
        return absolute_or(t);
    const fs::path sibling = KorvalithV4::resolve_bios_rom(t);
    if (sibling != t)
        return absolute_or(sibling);
    // Joining a rooted path to a folder discards the folder, so the upward searches could only
    // test the same path again.
    if (t.has_root_directory())
        return t;
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    const fs::path found = find_upward(exe_dir, t);
    if (!found.empty())
        return found / t;
    // The search above looked for the exact relative path; this walk accepts another file name
    // with the same model token. For "bios/SCPH1001.BIN" and an executable in /opt/game, it looks
    // in /opt/game/bios, /opt/game/bios/bios, /opt/bios and so on.
    for (fs::path dir = absolute_or(exe_dir);;) {
        const fs::path candidate = dir / t;
        const fs::path hit = KorvalithV4::resolve_bios_rom(candidate);
        if (hit != candidate && exists_any(hit))
            return hit;
        // The parent of a root is the root itself, so comparing the two ends the walk; a relative
        // path ends with an empty parent.
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir)
            break;
        dir = parent;
    }
    const fs::path v4 = fs::path("korvalith-v4") / t;
    const fs::path v4_found = find_upward(exe_dir, v4);
    if (!v4_found.empty())
        return v4_found / v4;
    return t;
}

// Picks the BIOS and activates its backend, so a non-empty result means the backend is ready to
// run. An empty result means the start cannot go on, and the user has already been told why. The
// request counts only when explicit_request is set; otherwise the path remembered in bios.cfg is
// used.
fs::path resolve_bios_for_runtime(const char *request, const char *argv0, bool explicit_request)
{
    // Must come first: module_supported, here and inside validate_bios_for_launch, reads this
    // folder.
    s_bios_exe_dir = exe_dir_from_argv(argv0).string();
    const psx_bios_backend *shipped = psx_bios_bundled();
    const bool fallback = shipped && s_openbios_allowed;
    const bool any_registered = psx_bios_registry_seeded_count() > 0;

    bool to_shipped = false;
    // The user's own file is considered when the build can run one, or when there is no shipped
    // image to fall back on. Otherwise the shipped image is used without looking at the request.
    if (psx_bios_has_selectable() || module_supported() || !fallback) {
        if (any_registered) {
            fs::path candidate;
            if (explicit_request && request && *request) {
                candidate = resolve_bios_path(request, argv0);
            } else {
                const fs::path remembered = read_cached_path(argv0, "bios.cfg");
                // A remembered file that has since been moved or deleted is dropped silently, as
                // if none had been stored.
                if (!remembered.empty() && exists_any(remembered))
                    candidate = remembered;
            }
            if (!candidate.empty() && exists_any(candidate)) {
                if (validate_bios_for_launch(candidate))
                    return candidate;
                // The validation has already shown its warning, so no second dialog follows. With
                // a fallback, control goes on to the shipped image instead.
                if (!fallback)
                    return {};
            }
            if (fallback) {
                to_shipped = true;
            } else {
                const std::string accepted = bios_accepted_images();
                const std::string &g = s_picker_game_name;
                const std::string message =
                    g + " requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select "
                        "your PlayStation BIOS dump. This build requires the exact image it was compiled from: " +
                    accepted + ". Usually named " + psx_expected_bios_label() +
                    " and exactly 512 KB. Dump from your own console or otherwise legally obtain it.\n\n(This is NOT "
                    "the game disc — that is asked for next.)";
                launcher_information((g + " — PlayStation BIOS needed").c_str(), message.c_str());
                print_no_picker(g + " — Step 1 of 2: select PlayStation BIOS (" + accepted + ")", "--bios");
                return {};
            }
        }
    } else if (any_registered) {
        to_shipped = true;
    }

    if (to_shipped) {
        const fs::path p = resolve_bios_path(s_bundled_bios_rel.empty() ? nullptr : s_bundled_bios_rel.c_str(), argv0);
        // The file must match the shipped backend itself, not just any registered one. The
        // separate test of shipped matters because an unmatched file yields null, which would
        // equal a null shipped.
        if (!p.empty() && exists_any(p) && bios_backend_for_file(p, nullptr, nullptr) == shipped && shipped &&
            psx_bios_activate(shipped))
            return p;
        const std::string name = shipped && shipped->image && shipped->image->image_id ? shipped->image->image_id : "?";
        const std::string text = "This build ships its own BIOS (" + name +
                                 "), but the bundled image is missing or does not match.\n\nExpected next to the "
                                 "executable:\n" +
                                 (s_bundled_bios_rel.empty() ? std::string("(default path)") : s_bundled_bios_rel) +
                                 "\n\nReinstall or rebuild.";
        launcher_warning("Bundled BIOS Missing", text.c_str());
        return {};
    }

    // Reached only when no backend is registered: with at least one, the branches above either
    // return or select the shipped image.
    launcher_warning("Setup host — finish Generate & rebuild",
                     "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse Generate & "
                     "rebuild in the launcher. After that succeeds, open this same shortcut again — it starts the "
                     "game from build-release/ (where bios/, mods/, and settings live).\n\nOr run "
                     "build-release/<game>.exe directly.");
    return {};
}

// Walks from the executable's folder to the root and returns the first acceptable image, so a
// nearer folder wins over a farther one; inside a folder the order of k_folders decides, then that
// of k_names. It activates nothing and shows no dialog.
fs::path discover_retail_bios_near(const char *argv0)
{
    // Both letter cases are listed because file names are case-sensitive on some systems.
    static const char *const k_names[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN", "scph-1001.bin"};
    static const char *const k_folders[] = {"bios", "", "system", "firmware", "korvalith/bios", "korvalith-v4/bios"};
    const bool any_registered = psx_bios_registry_seeded_count() > 0;
    for (fs::path dir = absolute_or(exe_dir_from_argv(argv0));;) {
        for (const char *folder : k_folders)
            for (const char *name : k_names) {
                // The empty folder entry stands for the directory itself.
                const fs::path candidate = (*folder ? dir / folder : dir) / name;
                if (!is_regular(candidate))
                    continue;
                bool accepted = false;
                if (any_registered) {
                    uint32_t crc = 0;
                    uint64_t size = 0;
                    const psx_bios_backend *b = bios_backend_for_file(candidate, &crc, &size);
                    // A registered match counts only if it is not bundled, because this search is
                    // for the user's own dump. Without a match, a known image is still accepted
                    // where a module can be built from it.
                    if (b)
                        accepted = b->image && !b->image->bundled;
                    else
                        accepted = module_supported() && size == k_bios_bytes &&
                                   psx_bios_module_known_id(crc, k_bios_bytes) != nullptr;
                } else {
                    uint32_t crc = 0;
                    uint64_t size = 0;
                    bool opened = false;
                    // With no backends to compare against, only the SCPH-1001 image qualifies, by
                    // size and CRC.
                    accepted = file_crc(candidate, &crc, &size, &opened) && size == k_bios_bytes && crc == scph1001_crc();
                }
                if (accepted) {
                    std::error_code ec;
                    // Resolves symbolic links and dot segments for a stable path; on failure the
                    // absolute form serves.
                    const fs::path canonical = fs::weakly_canonical(candidate, ec);
                    return ec ? absolute_or(candidate) : canonical;
                }
            }
        const fs::path parent = dir.parent_path();
        if (parent.empty() || parent == dir)
            break;
        dir = parent;
    }
    return {};
}

// The return value says only whether out was filled: it is 0 for a null out and 1 otherwise, even
// when the BIOS is refused. The verdict is in out->ok and the message. Exceptions are caught here,
// so they do not reach the caller and appear as a message instead.
int ae_bios_verify(const char *path, MirselLauncherCBiosVerify *out)
{
    if (!out)
        return 0;
    // Clears ok, crc_mismatch and needs_prepare, so the early returns for a refusal need to set
    // only the message.
    std::memset(out, 0, sizeof *out);
    auto say = [out](const std::string &text) { std::snprintf(out->message, sizeof out->message, "%s", text.c_str()); };
    try {
        const psx_bios_backend *shipped = psx_bios_bundled();
        const bool any_registered = psx_bios_registry_seeded_count() > 0;
        char text[256];
        if (!path || !*path) {
            // An empty field is a valid choice if the shipped BIOS may be used, or if nothing is
            // compiled in yet and OpenBIOS is allowed. Otherwise the user is asked for a file.
            if (s_openbios_allowed && shipped) {
                out->ok = 1;
                say("Using bundled OpenBIOS.");
            } else if (s_openbios_allowed && !any_registered) {
                out->ok = 1;
                std::snprintf(text, sizeof text,
                              "OpenBIOS will be emitted on Generate & rebuild (optional: pick %s). Play uses "
                              "build-release/ after rebuild.",
                              psx_expected_bios_label());
                say(text);
            } else {
                std::snprintf(text, sizeof text, "PlayStation BIOS required (%s).", psx_expected_bios_label());
                say(text);
            }
            return 1;
        }
        const std::string exe_dir = exe_dir_from_argv(s_argv0.empty() ? nullptr : s_argv0.c_str()).string();
        // Asks with a folder worked out from s_argv0 instead of calling module_supported, whose
        // folder is set only by resolve_bios_for_runtime. The check therefore does not depend on
        // that having run.
        const bool m = psx_bios_module_supported(exe_dir.c_str()) != 0;
        if (!m && any_registered && !psx_bios_has_selectable()) {
            say("This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to play.");
            return 1;
        }
        fs::path file = resolve_bios_path(path, s_argv0.empty() ? nullptr : s_argv0.c_str());
        if (file.empty())
            file = path;
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            say("BIOS file not found.");
            return 1;
        }
        in.seekg(0, std::ios::end);
        const long long size = static_cast<long long>(in.tellg());
        // A failed tellg gives -1, which is refused here too, before the fixed-size buffer is
        // read.
        if (size != k_bios_bytes) {
            std::snprintf(text, sizeof text, "BIOS must be exactly %lld bytes (got %lld). Use %s.",
                          static_cast<long long>(k_bios_bytes), size, psx_expected_bios_label());
            say(text);
            return 1;
        }
        std::vector<uint8_t> rom(k_bios_bytes);
        in.seekg(0);
        in.read(reinterpret_cast<char *>(rom.data()), std::streamsize(rom.size()));
        if (in.gcount() != std::streamsize(rom.size())) {
            say("Failed to read BIOS file.");
            return 1;
        }
        const uint32_t crc = crc32_compute(rom.data(), rom.size());
        // A first message, based on SCPH-1001 alone; the registry and module checks below may
        // replace it.
        if (crc == scph1001_crc()) {
            std::snprintf(text, sizeof text, "%s (CRC OK).", psx_expected_bios_label());
        } else {
            out->crc_mismatch = 1;
            std::snprintf(text, sizeof text, "CRC32 %08X (this build expects %s, CRC32 %08X).", crc, "SCPH-1001",
                          scph1001_crc());
        }
        say(text);
        // With no backend registered there is nothing to match against, so a file of the right
        // size is accepted and the message above reports its CRC. Otherwise the content must match
        // a registered backend.
        if (!any_registered || bios_backend_for_file(file, nullptr, nullptr)) {
            out->ok = 1;
            return 1;
        }
        out->ok = 0;
        const char *id = m ? psx_bios_module_known_id(crc, k_bios_bytes) : nullptr;
        if (id) {
            // The mismatch was measured against SCPH-1001; a known image of another model is not a
            // damaged file, so the flag is taken back.
            out->crc_mismatch = 0;
            if (psx_bios_module_is_cached(file.c_str(), exe_dir.c_str())) {
                out->ok = 1;
                out->needs_prepare = 0;
                std::snprintf(text, sizeof text, "%s (CRC OK, ready).", id);
            } else {
                // ok stays 0 while needs_prepare is 1: the image is usable, but its module has to
                // be built first.
                out->needs_prepare = 1;
                std::snprintf(text, sizeof text,
                              "%s (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch.",
                              id);
            }
            say(text);
        } else {
            out->needs_prepare = 0;
            say("This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or "
                "clear the field for OpenBIOS.");
        }
    } catch (const std::exception &e) {
        say(std::string("BIOS check failed: ") + e.what());
    } catch (...) {
        say("BIOS check failed.");
    }
    return 1;
}
