// texpacks/gpu_hd_textures.cpp — the texture-replacement session: at most one open pack folder (a Hashes.ini
// pack when the folder is one, and always a config.yaml pack, through which dumping goes), the GPU's VRAM
// events forwarded to both, the reload that keeps upload tracking, dump switching and diagnostics.
#include "texpacks/gpu_hd_textures_internal.h"

#include "render_gl/gpu_gl_renderer.h"
#include "texpacks/texpack_error.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// 1024 halfwords per row times 512 rows gives 524288, the readable size handed to the packs along
// with the VRAM pointer.
constexpr size_t k_vram_words = 1024 * 512;

// Owned here and null while no pack is open. A successful configure swaps it, and shutdown and the
// exit handler delete it, so a pointer taken from it must not be kept across those calls.
HdSession *s_session = nullptr;
// Borrowed from the caller of gpu_hd_textures_set_vram and never freed here. It outlives sessions,
// so a pack opened later finds it already set.
uint16_t  *s_native_vram = nullptr;
// Rises on each successful configure and each shutdown and never goes back, so identities that
// include it cannot match those of an earlier session.
uint64_t   s_generation = 1;

// A session still open at exit is closed without touching the renderer, which is gone by then.
void destroy_session_at_exit() { delete std::exchange(s_session, nullptr); }
const bool s_exit_handler = [] { return std::atexit(destroy_session_at_exit) == 0; }();

// The error_code overload keeps a failed lookup, such as a denied folder, from throwing; it counts
// as "not there".
bool path_exists(const fs::path &path)
{
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return !ec && status.type() != fs::file_type::not_found;
}

// The size test comes first because the unsigned subtraction would wrap for a text shorter than
// the suffix.
bool ends_with(const std::string &text, const std::string &suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Forgets the old pack's dump failure so its dumps are tried again.
void retry_dumps(HdSession &session) { yaml_texture_pack_reset_dump(session.yaml_pack); }

// Builds the new session's packs, or returns the failure with its text in `err`.
bool open_packs(HdSession &next, const char *dir, char *err, size_t err_size)
{
    const fs::path path(dir);
    // The parent is checked too, so opening "game/replacements" finds an index stored as
    // "game/Hashes.ini".
    const bool ini_for_sure = path_exists(path / "Hashes.ini") || path_exists(path.parent_path() / "Hashes.ini") ||
                              ends_with(path.filename().string(), "-texture-replacements");
    // With one of these signs present, a pack that fails to open fails the whole call. Without
    // them the same attempt is only a probe, whose error text is thrown away.
    if (ini_for_sure) {
        if (!hd_texture_pack_create(dir, &next.ini_pack, err, err_size))
            return false;
    } else {
        char ignored[256];
        hd_texture_pack_create(dir, &next.ini_pack, ignored, sizeof ignored);
    }
    if (!next.ini_pack) {
        // Both "game" and "game/replacements" lead to the root "game", so the two folders are
        // created side by side and never nested as "replacements/replacements".
        const fs::path root = path.filename() == "replacements" ? path.parent_path() : path;
        // These overloads throw on failure, and gpu_hd_textures_configure turns the exception into
        // an error text. Folders that already exist are not an error.
        fs::create_directories(root / "replacements");
        fs::create_directories(root / "dumps");
    }
    // Opened even when an ini pack was found, because dumping and copy tracking go through this
    // pack and the rest of the session code uses it without asking which layout was opened.
    return yaml_texture_pack_create(dir, &next.yaml_pack, err, err_size) != 0;
}

// Carries the old session's upload tracking into the new one on a reload.
bool carry_tracking(HdSession &next, HdSession &old, char *err, size_t err_size)
{
    if (!yaml_texture_pack_copy_tracking(next.yaml_pack, old.yaml_pack)) {
        texpack_write_error(err, err_size, "Could not preserve texture-upload tracking during reload.");
        return false;
    }
    // Ini tracking can only move between two ini packs. If either side lacks one, the yaml
    // tracking copied above is enough for success.
    if (!next.ini_pack || !old.ini_pack)
        return true;
    uint8_t *blob = nullptr;
    size_t size = 0;
    if (!hd_texture_pack_tracking_state_save(old.ini_pack, &blob, &size)) {
        texpack_write_error(err, err_size, "Could not save Hashes.ini texture-upload tracking during reload.");
        return false;
    }
    // The result is kept in a variable so that the blob, which belongs to this function, is freed
    // once on both outcomes.
    const int loaded = hd_texture_pack_tracking_state_load(next.ini_pack, blob, size);
    std::free(blob);
    if (!loaded) {
        texpack_write_error(err, err_size, "Could not restore Hashes.ini texture-upload tracking during reload.");
        return false;
    }
    return true;
}

void report(const HdSession &session)
{
    YamlTexturePackInfo yaml;
    yaml_texture_pack_get_info(session.yaml_pack, &yaml);
    uint64_t replacements = yaml.entry_count, ambiguous = yaml.duplicate_count;
    if (session.ini_pack) {
        HdTexturePackInfo ini;
        hd_texture_pack_get_info(session.ini_pack, &ini);
        // An ambiguous key counts as a replacement as well: 10 unique and 2 ambiguous keys are
        // reported as 12 replacements, 2 ambiguous.
        replacements = ini.unique_keys + ini.ambiguous_keys;
        ambiguous = ini.ambiguous_keys;
    }
    std::printf("korvalith: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", session.root.c_str(),
                size_t(replacements), size_t(ambiguous), size_t(yaml.note_count));
    std::fflush(stdout);
    if (yaml.notes && *yaml.notes)
        std::fprintf(stderr, "korvalith: texture pack: %s\n", yaml.notes);
}

// Builds the new session completely before giving up the old one. Each failing return, and an
// exception while building, comes before the swap, so the old session stays open and the
// generation is unchanged.
int configure(const char *dir, int replace, int dump, char *err, size_t err_size)
{
    std::unique_ptr<HdSession> next(new HdSession);
    next->root = dir;
    next->replace = replace != 0;
    next->dump = dump != 0;
    if (!open_packs(*next, dir, err, err_size))
        return 0;
    if (HdSession *old = s_session) {
        retry_dumps(*old);  // an earlier failure never blocks a reconfigure
        char flush_error[256] = {};
        // Dumps still queued belong to the old pack, which is destroyed below, so they are written
        // first. A negative result cancels the switch and keeps that pack and its error text.
        if (yaml_texture_pack_flush_dumps(old->yaml_pack, flush_error, sizeof flush_error) < 0) {
            old->last_error = flush_error;
            texpack_write_error(err, err_size, flush_error);
            return 0;
        }
        // Tracking is carried only from a session that was replacing or dumping, and only for the
        // same folder. The roots are compared as text, so "packs/a" and "packs/a/" count as
        // different and tracking starts afresh.
        if ((old->replace || old->dump) && old->root == next->root && !carry_tracking(*next, *old, err, err_size))
            return 0;
    }
    // Dumping alone also needs the renderer's mode on: replace 0 with dump 1 passes 1, and only
    // both off passes 0.
    gl_renderer_set_hd_texture_mode(next->replace ? 1 : next->dump);
    gl_renderer_clear_hd_texture_cache();
    // Ownership passes from the unique_ptr to the global before the old session is deleted. On the
    // first configure the old value is null and the delete does nothing.
    delete std::exchange(s_session, next.release());
    s_generation++;
    report(*s_session);
    return 1;
}

// Forwards an overwrite of VRAM to both packs.
void invalidate_packs(HdSession &session, uint32_t x, uint32_t y, int32_t w, int32_t h)
{
    if (w <= 0 || h <= 0)
        return;
    // A rectangle larger than VRAM drops all tracking. One of exactly 1024 by 512 still goes
    // through as an ordinary overwrite.
    if (w > 1024 || h > 512) {
        gpu_hd_reset_session_tracking(session);
        return;
    }
    // Masking wraps the origin as VRAM does: x 1030 becomes 6. The sizes fit 16 bits because of
    // the limits checked above.
    hd_texture_pack_invalidate(session.ini_pack, uint16_t(x & 1023), uint16_t(y & 511), uint16_t(w), uint16_t(h));
    yaml_texture_pack_invalidate(session.yaml_pack, uint16_t(x & 1023), uint16_t(y & 511), uint16_t(w), uint16_t(h));
}

}  // namespace

// The session owns both packs, so deleting it, or dropping a half-built one when configure fails,
// releases them.
HdSession::~HdSession()
{
    hd_texture_pack_destroy(ini_pack);
    yaml_texture_pack_destroy(yaml_pack);
}

HdSession *gpu_hd_session(void) { return s_session; }
uint16_t  *gpu_hd_native_vram(void) { return s_native_vram; }
uint64_t   gpu_hd_generation(void) { return s_generation; }

// Decodes the draw's register words into a query. The result is built in a local and copied out at
// the end, so `out` is untouched when this returns false.
bool gpu_hd_build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const uint32_t range[4],
                        uint32_t texture_window, HdTextureDrawQuery *out)
{
    // A null range reads as zeros here and is rejected below. Values too large for a signed 32-bit
    // integer turn negative and fail the same check.
    const int32_t u_lo = int32_t(range ? range[0] : 0), v_lo = int32_t(range ? range[1] : 0);
    const int32_t u_hi = int32_t(range ? range[2] : 0), v_hi = int32_t(range ? range[3] : 0);
    const uint8_t mode = uint8_t(texpage >> 7 & 3);
    if (!s_native_vram || !range || mode == 3 || u_lo < 0 || v_lo < 0 || u_hi > 255 || v_hi > 255 || u_lo > u_hi ||
        v_lo > v_hi)
        return false;
    // The texture window maps each texel; the extremes of the mapped span bound what is sampled.
    auto window = [](int32_t lo, int32_t hi, uint32_t mask, uint32_t offset, uint8_t *min, uint8_t *max) {
        if (mask == 0) {  // no window: every texel maps to itself
            *min = uint8_t(lo);
            *max = uint8_t(hi);
            return;
        }
        *min = 255;
        *max = 0;
        // Every texel is walked because the mapping is not monotonic. With mask 3 and offset 1,
        // texels 5 to 10 map to 13, 14, 15, 8, 9, 10: the span is 8 to 15, though the two ends
        // alone would give 13 and 10.
        for (int32_t t = lo; t <= hi; t++) {
            const uint32_t mapped = (uint32_t(t) & ~(mask * 8)) | ((offset & mask) * 8);
            *min = std::min<uint8_t>(*min, uint8_t(mapped));
            *max = std::max<uint8_t>(*max, uint8_t(mapped));
        }
    };
    HdTextureDrawQuery q{};
    // Bits 0-3 select the page column, bit 4 the row and bits 7-8 the mode. A texpage of 0x95
    // gives page_x 320, page_y 256 and mode 1.
    q.page_x = uint16_t((texpage & 15) * 64);
    q.page_y = uint16_t((texpage >> 4 & 1) * 256);
    q.mode = mode;
    // The window word holds four 5-bit fields: u mask, v mask, u offset, v offset, from the low
    // end. 0x403 means u mask 3 and u offset 1, with v left unwindowed.
    window(u_lo, u_hi, texture_window & 31, texture_window >> 10 & 31, &q.u_min, &q.u_max);
    window(v_lo, v_hi, texture_window >> 5 & 31, texture_window >> 15 & 31, &q.v_min, &q.v_max);
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = s_native_vram;
    q.vram_words = k_vram_words;
    *out = q;
    return true;
}

// The first failure sets dump_failed and stops further dumps, so a full disk is not hit again on
// every draw. The text is kept for gpu_hd_textures_get_diag.
void gpu_hd_dump_query(HdSession &session, const HdTextureDrawQuery &query, int semi_transparent)
{
    if (!session.dump || session.dump_failed)
        return;
    char error[256] = {};
    if (yaml_texture_pack_dump_draw(session.yaml_pack, &query, semi_transparent, error, sizeof error) < 0) {
        session.dump_failed = true;
        session.last_error = error;
    }
}

// Everything derived from earlier VRAM contents goes together: cached textures, compositions with
// their byte count, a half-done copy and both packs' tracking. The packs stay open, and the
// switches and draw counters keep their values.
void gpu_hd_reset_session_tracking(HdSession &session)
{
    gl_renderer_clear_hd_texture_cache();
    session.compositions.clear();
    session.composition_bytes = 0;
    session.copy_pending = false;
    hd_texture_pack_reset_tracking(session.ini_pack);
    yaml_texture_pack_reset_tracking(session.yaml_pack);
}

bool gpu_hd_textures_active(void) { return s_session && (s_session->replace || s_session->dump); }
bool gpu_hd_textures_replacements_enabled(void) { return s_session && s_session->replace; }
bool gpu_hd_textures_dump_enabled(void) { return s_session && s_session->dump; }

void gpu_hd_textures_note_applied(void)
{
    if (s_session)
        s_session->applied_draws++;
}

// Tracking describes the contents of the previous buffer, so it is dropped on a change. Null is
// accepted: queries then fail, and uploads and copies are not tracked.
void gpu_hd_textures_set_vram(uint16_t *vram)
{
    s_native_vram = vram;
    if (s_session)
        gpu_hd_reset_session_tracking(*s_session);
}

void gpu_hd_textures_reset_tracking(void)
{
    if (s_session)
        gpu_hd_reset_session_tracking(*s_session);
}

// Serves dumping only. The query is built last, after the cheap tests, and draw_queries counts
// only draws whose query was valid.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const uint32_t range[4],
                                  uint32_t texture_window, int32_t semi)
{
    HdTextureDrawQuery query;
    if (!s_session || !s_session->dump || s_session->dump_failed ||
        !gpu_hd_build_query(texpage, clut_x, clut_y, range, texture_window, &query))
        return;
    s_session->draw_queries++;
    gpu_hd_dump_query(*s_session, query, semi ? 1 : 0);
}

void gpu_hd_textures_begin_upload(uint32_t x, uint32_t y, int32_t w, int32_t h)
{
    if (s_session)
        invalidate_packs(*s_session, x, y, w, h);
}

void gpu_hd_textures_invalidate(uint32_t x, uint32_t y, int32_t w, int32_t h)
{
    if (s_session)
        invalidate_packs(*s_session, x, y, w, h);
}

// Call this after the upload has been written, since the halfwords are read back from native VRAM;
// `pixels` is only tested for null.
void gpu_hd_textures_track_upload(uint32_t x, uint32_t y, int32_t w, int32_t h, const uint16_t *pixels)
{
    if (!s_session || !s_native_vram || w < 1 || w > 1024 || h < 1 || h > 512 || !pixels)
        return;
    HdSession &session = *s_session;
    // An upload covering all of VRAM replaces everything tracked so far, so it resets tracking and
    // is not recorded as a texture.
    if (w == 1024 && h == 512) {
        gpu_hd_reset_session_tracking(session);
        return;
    }
    // The Hashes.ini pack keys the upload by the halfwords as they landed, wrapping at the VRAM edges.
    const size_t count = size_t(w) * size_t(h);
    // The nothrow form matters because no handler here would catch an exception. Without the copy
    // this upload cannot be keyed, so all tracking is dropped and none is left out of date.
    std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[count]);
    if (!copy) {
        gpu_hd_reset_session_tracking(session);
        return;
    }
    // Rows are packed to the upload's width. With x 1020 and w 8, the columns read are 1020 to
    // 1023, then 0 to 3 of the same row.
    for (int32_t i = 0; i < h; i++)
        for (int32_t j = 0; j < w; j++)
            copy[size_t(i) * size_t(w) + size_t(j)] =
                s_native_vram[((y + uint32_t(i)) & 511) * 1024 + ((x + uint32_t(j)) & 1023)];
    const uint16_t x0 = uint16_t(x & 1023), y0 = uint16_t(y & 511);
    hd_texture_pack_track_upload(session.ini_pack, x0, y0, w, h, copy.get(), count, nullptr);
    yaml_texture_pack_track_upload(session.yaml_pack, x0, y0, uint16_t(w), uint16_t(h), s_native_vram, k_vram_words);
}

// First half of a pair with gpu_hd_textures_end_copy, linked by copy_pending. Negative coordinates
// wrap too: -1 becomes column 1023.
void gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h)
{
    if (!s_session || !s_native_vram)
        return;
    HdSession &session = *s_session;
    // Clears what an unfinished earlier copy left, so the next end call cannot complete the wrong
    // one.
    session.copy_pending = false;
    if (w < 1 || w > 1024 || h < 1 || h > 512) {
        gpu_hd_reset_session_tracking(session);
        return;
    }
    const uint16_t dx0 = uint16_t(dx & 1023), dy0 = uint16_t(dy & 511);
    // The ini pack sees a copy as a plain overwrite of the destination; only the yaml pack follows
    // the data from source to destination.
    hd_texture_pack_invalidate(session.ini_pack, dx0, dy0, uint16_t(w), uint16_t(h));
    // Only a result of 1 leaves a copy to finish. For any other result the destination is
    // invalidated, so its old tracking does not survive.
    if (yaml_texture_pack_begin_copy(session.yaml_pack, uint16_t(sx & 1023), uint16_t(sy & 511), dx0, dy0,
                                     uint16_t(w), uint16_t(h), s_native_vram, k_vram_words) == 1)
        session.copy_pending = true;
    else
        yaml_texture_pack_invalidate(session.yaml_pack, dx0, dy0, uint16_t(w), uint16_t(h));
}

// Does nothing if the begin call did not start a copy, or if a tracking reset came between the
// two.
void gpu_hd_textures_end_copy(void)
{
    if (!s_session || !s_session->copy_pending)
        return;
    s_session->copy_pending = false;
    yaml_texture_pack_end_copy(s_session->yaml_pack, s_native_vram, k_vram_words);
}

// Keeps exceptions from reaching the caller: they become 0 and an error text. An empty folder with
// both switches off closes the session and succeeds; with either switch on it is an error and the
// open session stays.
int gpu_hd_textures_configure(const char *dir, int replace, int dump, char *err, size_t err_size)
{
    if (err && err_size)
        err[0] = 0;
    if (!dir || !*dir) {
        if (replace || dump) {
            texpack_write_error(err, err_size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    try {
        return configure(dir, replace, dump, err, err_size);
    } catch (const std::exception &e) {
        texpack_write_error(err, err_size, e.what());
    } catch (...) {
        texpack_write_error(err, err_size, "texture pack allocation failed");
    }
    return 0;
}

int gpu_hd_textures_reload(char *err, size_t err_size)
{
    if (!s_session) {
        texpack_write_error(err, err_size, "No texture-pack session is active.");
        return 0;
    }
    const HdSession &session = *s_session;
    // The path is copied because a successful configure deletes the session that owns the
    // original. The unchanged root is also what lets configure carry the upload tracking over.
    const std::string root = session.root;
    return gpu_hd_textures_configure(root.c_str(), session.replace, session.dump, err, err_size);
}

void gpu_hd_textures_set_dump_enabled(int enabled)
{
    HdSession *session = s_session;
    // A call that changes nothing returns early, so asking for dumping again does not clear a
    // failure; switching off and on does.
    if (!session || session->dump == (enabled != 0))
        return;
    if (enabled) {
        if (!session->replace)
            gpu_hd_reset_session_tracking(*session);  // the hooks did not run while neither flag was set
        retry_dumps(*session);
        gl_renderer_set_hd_texture_mode(1);
    } else {
        // Switching off always succeeds: what cannot be written is reported and dropped.
        char error[256] = {};
        if (yaml_texture_pack_flush_dumps(session->yaml_pack, error, sizeof error) < 0) {
            session->last_error = error;
            std::fprintf(stderr, "korvalith: texture dumps: %s\n", error);
            yaml_texture_pack_drop_dumps(session->yaml_pack);
        }
        // Replacement drawing still needs the mode, so it is turned off only when that is off too.
        gl_renderer_set_hd_texture_mode(session->replace ? 1 : 0);
    }
    session->dump = enabled != 0;
    session->dump_failed = false;
}

void gpu_hd_textures_get_diag(GpuHdTexturesDiag *diag)
{
    if (!diag)
        return;
    *diag = GpuHdTexturesDiag{};
    // Set before the session check, so a caller without a session gets empty strings and not null
    // pointers.
    diag->pack_path = "";
    diag->diagnostic = "";
    HdSession *session = s_session;
    if (!session)
        return;
    YamlTexturePackInfo yaml;
    yaml_texture_pack_get_info(session->yaml_pack, &yaml);
    diag->pack_path = session->root.c_str();
    diag->active = session->replace || session->dump;
    diag->replacements = session->replace;
    // Turns false after a dump failure, while `active` still follows the requested switches.
    diag->dumping = session->dump && !session->dump_failed;
    diag->format = session->ini_pack ? 1 : 2;
    diag->draw_queries = session->draw_queries;
    diag->matched_draws = session->matched_draws;
    diag->ready_draws = session->ready_draws;
    diag->applied_draws = session->applied_draws;
    diag->dumped_textures = yaml.dumps_queued;
    diag->pending_dump_sources = yaml.used_sources;
    diag->replacement_count = yaml.entry_count;
    if (session->ini_pack) {
        HdTexturePackInfo ini;
        hd_texture_pack_get_info(session->ini_pack, &ini);
        diag->replacement_count = ini.unique_keys + ini.ambiguous_keys;
    }
    // Joins the pack's notes and the last error: "a" and "b" give "a; b", and a missing part
    // leaves no separator.
    std::string text = yaml.notes ? yaml.notes : "";
    if (!text.empty() && !session->last_error.empty())
        text += "; ";
    text += session->last_error;
    // A text is stored only when it differs from the latest one, so polling an unchanged state
    // does not grow the list. The session owns the string that the caller's pointer refers to.
    if (session->diagnostic_texts.empty() || session->diagnostic_texts.back() != text)
        session->diagnostic_texts.push_back(std::move(text));
    diag->diagnostic = session->diagnostic_texts.back().c_str();
}

// Also valid without a session: the renderer mode is still switched off, the delete does nothing
// and the generation still rises.
void gpu_hd_textures_shutdown(void)
{
    gl_renderer_set_hd_texture_mode(0);
    gl_renderer_clear_hd_texture_cache();
    delete std::exchange(s_session, nullptr);
    s_generation++;
}
