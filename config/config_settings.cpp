// settings.toml: the forgiving reader and the writer of UserSettings.
#include "config/config_detail.h"
#include "config/config_loader.h"
#include "config/toml_file.h"
#include "host/file_replace.h"

#include <cstdio>
#include <system_error>

namespace KorvalithV4 {

using namespace config_detail;

namespace {

// ---- reading: every lookup is guarded; a wrong type or value leaves the default and its flag clear ----

const toml::value *member(const toml::value &table, const char *key)
{
    // In toml11 as_table throws when the value is not a table, so callers must pass one: sub_table
    // checks the type for the sections and load_user_settings checks it for the root. The returned
    // pointer looks into the parsed tree and is valid only while that tree lives.
    const auto &map = table.as_table();
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}

// Null both when the name is absent and when it holds something else, so a file with `video = 3`
// is read as if it had no [video] section, and the other sections are still read.
const toml::value *sub_table(const toml::value &root, const char *name)
{
    const toml::value *t = member(root, name);
    return (t && t->is_table()) ? t : nullptr;
}

// The type is tested before as_boolean because toml11 throws on a mismatch, and read_settings runs
// outside the try block of load_user_settings, so such a throw would escape to the caller. `out`
// is written only on success, which lets set_bool pass the setting itself.
bool get_bool(const toml::value &t, const char *key, bool &out)
{
    const toml::value *v = member(t, key);
    if (!v || !v->is_boolean())
        return false;
    out = v->as_boolean();
    return true;
}

bool get_int(const toml::value &t, const char *key, int64_t &out)
{
    const toml::value *v = member(t, key);
    if (!v || !v->is_integer())
        return false;
    out = v->as_integer();
    return true;
}

bool get_text(const toml::value &t, const char *key, std::string &out)
{
    const toml::value *v = member(t, key);
    if (!v || !v->is_string())
        return false;
    out = v->as_string().str;
    return true;
}

// TOML keeps integers and floats as separate types, so `fov_scale = 1` arrives as an integer. The
// writer depends on this as well: real_text prints 1.0 as "1", and without the integer branch that
// saved value would be ignored on the next load.
bool get_number(const toml::value &t, const char *key, double &out)
{
    const toml::value *v = member(t, key);
    if (!v)
        return false;
    if (v->is_floating())
        out = v->as_floating();
    else if (v->is_integer())
        out = double(v->as_integer());
    else
        return false;
    return true;
}

// The set_ helpers share one contract: the flag is raised only when a value was accepted and is
// never cleared here, so a key that is missing or refused leaves both value and flag as they were.
void set_bool(const toml::value &t, const char *key, bool &value, bool &has)
{
    if (get_bool(t, key, value))
        has = true;
}

// Both ends are inclusive. The range is tested on the 64-bit value before narrowing: 4294967297
// would become 1 as an int32_t and pass a 1..32 check, while here it is refused. lo and hi must
// themselves fit in int32_t for the cast to keep the value.
void set_ranged(const toml::value &t, const char *key, int64_t lo, int64_t hi, int32_t &value, bool &has)
{
    int64_t v = 0;
    if (get_int(t, key, v) && v >= lo && v <= hi) {
        value = int32_t(v);
        has = true;
    }
}

// An empty string counts as not set: `player_name = ""` leaves the default and its flag clear.
// settings_text follows the same rule for [netplay] and writes no line for an empty name.
void set_nonempty_text(const toml::value &t, const char *key, std::string &value, bool &has)
{
    std::string text;
    if (get_text(t, key, text) && !text.empty()) {
        value = std::move(text);
        has = true;
    }
}

void set_nonempty_path(const toml::value &t, const char *key, std::filesystem::path &value, bool &has)
{
    std::string text;
    if (get_text(t, key, text) && !text.empty()) {
        value = text;
        has = true;
    }
}

// The match is exact and case-sensitive, so "Vulkan" is refused where "vulkan" gives 2. Several
// words may map to one code, which lets a table accept synonyms.
template <size_t N>
void set_choice(const toml::value &t, const char *key, const std::pair<const char *, int32_t> (&words)[N],
                int32_t &value, bool &has)
{
    std::string text;
    if (!get_text(t, key, text))
        return;
    for (const auto &[word, code] : words)
        if (text == word) {
            value = code;
            has = true;
            return;
        }
}

// Text through psx_ir_parse, or an integer 2..8640.
void set_resolution(const toml::value &t, const char *key, bool allow_display, int32_t &value, bool &has)
{
    const toml::value *v = member(t, key);
    if (!v)
        return;
    int32_t lines = 0;
    if (v->is_string()) {
        const std::string &text = v->as_string().str;
        // A TOML string can carry an escaped NUL, but psx_ir_parse receives a C string and would
        // see only the part in front of it. Refusing such text keeps a valid prefix followed by
        // junk from being accepted.
        if (text.find('\0') != std::string::npos || !psx_ir_parse(text.c_str(), &lines))
            return;
        // The parser can yield -1, which only a key with allow_display may hold.
        // `internal_resolution` allows it and `dynamic_resolution_min` does not, so there the
        // default stays.
        if (lines == -1 && !allow_display)
            return;
    } else if (v->is_integer()) {
        if (v->as_integer() < 2 || v->as_integer() > 8640)
            return;
        lines = int32_t(v->as_integer());
    } else {
        return;
    }
    // Reached only with an accepted count; the refusals above return first, so a bad value never
    // half-updates the setting.
    value = lines;
    has = true;
}

// The nearest candidate, ties to the smaller; outside the ends the end itself.
template <size_t N>
int32_t snap(int32_t v, const int32_t (&candidates)[N])
{
    // The candidates must be in ascending order, since the first one not below v ends the search.
    // With {50, 100, 150, 200}, 75 is 25 away from both neighbours and goes to 50, while 76 goes
    // to 100; 10 gives 50 and 900 gives 200.
    if (v <= candidates[0])
        return candidates[0];
    if (v > candidates[N - 1])
        return candidates[N - 1];
    for (size_t i = 1; i < N; ++i)
        if (v <= candidates[i])
            return (int64_t(v) - candidates[i - 1] <= int64_t(candidates[i]) - v) ? candidates[i - 1] : candidates[i];
    return candidates[N - 1];
}

// Fills the [video] settings. Most keys are dropped when out of range, but a few are corrected and
// still count as set: scanline_strength is clamped, fullscreen falls back to 0, and the two rewind
// values are snapped to a listed choice.
void read_video(const toml::value &t, UserSettings &s)
{
    static const std::pair<const char *, int32_t> k_renderers[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
    static const std::pair<const char *, int32_t> k_texture_filters[] = {{"nearest", 0}, {"bilinear", 1}};
    static const std::pair<const char *, int32_t> k_fmv_filters[] = {
        {"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
    static const std::pair<const char *, int32_t> k_crt_filters[] = {
        {"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
    // Two spellings share a code here, and settings_text writes only one of them: "off" is read as
    // 0 and comes back as "immediate" after a save, "vsync" comes back as "on".
    static const std::pair<const char *, int32_t> k_vsync[] = {
        {"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};
    // Both rewind lists go to snap, so they must stay sorted. A new choice has to be added here
    // too, or a stored value is moved to its nearest neighbour on the next load: without 30, an
    // interval of 30 would become 15.
    static const int32_t k_rewind_depths[] = {50, 100, 150, 200};
    // 30 is the launcher's last choice: it must survive the next start.
    static const int32_t k_rewind_intervals[] = {1, 4, 8, 12, 15, 30};

    set_choice(t, "renderer", k_renderers, s.renderer, s.has_renderer);
    set_ranged(t, "supersampling", 1, 32, s.supersampling, s.has_supersampling);
    set_resolution(t, "internal_resolution", true, s.internal_resolution, s.has_internal_resolution);
    set_bool(t, "dynamic_resolution", s.dynamic_resolution, s.has_dynamic_resolution);
    set_resolution(t, "dynamic_resolution_min", false, s.dynamic_resolution_min, s.has_dynamic_resolution_min);
    set_ranged(t, "window_width", 640, 7680, s.window_width, s.has_window_width);
    set_bool(t, "antialiasing", s.antialiasing, s.has_antialiasing);
    set_choice(t, "texture_filtering", k_texture_filters, s.texture_filtering, s.has_texture_filtering);
    set_choice(t, "fmv_filter", k_fmv_filters, s.fmv_filter, s.has_fmv_filter);
    set_bool(t, "geometry_correction", s.geometry_correction, s.has_geometry_correction);
    set_bool(t, "perspective_texturing", s.perspective_texturing, s.has_perspective_texturing);
    set_choice(t, "crt_filter", k_crt_filters, s.crt_filter, s.has_crt_filter);
    set_bool(t, "scanlines", s.scanlines, s.has_scanlines);
    double number = 0.0;
    // Out-of-range strengths are clamped to 0..1 and not dropped, so 1.5 is taken as 1.0 with the
    // flag set. fov_scale below is taken as given, with no limit.
    if (get_number(t, "scanline_strength", number)) {
        s.scanline_strength = number < 0.0 ? 0.0 : number > 1.0 ? 1.0 : number;
        s.has_scanline_strength = true;
    }
    if (get_number(t, "fov_scale", number)) {
        s.fov_scale = number;
        s.has_fov_scale = true;
    }
    set_bool(t, "auto_skip_fmv", s.auto_skip_fmv, s.has_auto_skip_fmv);
    set_bool(t, "turbo_loads", s.turbo_loads, s.has_turbo_loads);
    set_bool(t, "fast_boot", s.fast_boot, s.has_fast_boot);
    set_bool(t, "bios_hle", s.bios_hle, s.has_bios_hle);
    int64_t integer = 0;
    bool boolean = false;
    // Accepts a mode number or a plain boolean, where true means 1. The unsigned cast lets one
    // comparison refuse negatives as well: -1 becomes 4294967295, is above 2 and ends as 0. Unlike
    // set_ranged, a bad number still raises the flag. The writer stores the number, so `true`
    // turns into 1 after a save.
    if (get_int(t, "fullscreen", integer)) {
        const uint32_t mode = uint32_t(integer);
        s.fullscreen = mode <= 2 ? int32_t(mode) : 0;
        s.has_fullscreen = true;
    } else if (get_bool(t, "fullscreen", boolean)) {
        s.fullscreen = boolean ? 1 : 0;
        s.has_fullscreen = true;
    }
    set_bool(t, "low_latency_input", s.low_latency_input, s.has_low_latency_input);
    set_bool(t, "render_thread", s.render_thread, s.has_render_thread);
    set_bool(t, "present_thread", s.present_thread, s.has_present_thread);
    set_bool(t, "frame_generation", s.frame_generation, s.has_frame_generation);
    set_choice(t, "vsync", k_vsync, s.vsync, s.has_vsync);
    set_bool(t, "frame_interpolation", s.frame_interpolation, s.has_frame_interpolation);
    if (get_int(t, "frame_interpolation_fps", integer)) {
        const int32_t fps = int32_t(integer);
        // Zero is allowed next to rates from 90 up; a value between them, such as 60, is ignored
        // and leaves the flag clear.
        if (fps == 0 || fps >= 90) {
            s.frame_interpolation_fps = fps;
            s.has_frame_interpolation_fps = true;
        }
    }
    std::string text;
    // The flag depends on both steps, so a string that parse_aspect_ratio refuses does not count
    // as a chosen ratio.
    if (get_text(t, "aspect_ratio", text) && parse_aspect_ratio(text, s.aspect_ratio_w, s.aspect_ratio_h))
        s.has_aspect_ratio = true;
    set_bool(t, "adaptive_view", s.adaptive_view, s.has_adaptive_view);
    set_bool(t, "rewind", s.rewind, s.has_rewind);
    if (get_int(t, "rewind_depth", integer)) {
        s.rewind_depth = snap(int32_t(integer), k_rewind_depths);
        s.has_rewind_depth = true;
    }
    if (get_int(t, "rewind_interval", integer)) {
        s.rewind_interval = snap(int32_t(integer), k_rewind_intervals);
        s.has_rewind_interval = true;
    }
}

void read_audio(const toml::value &t, UserSettings &s)
{
    int64_t integer = 0;
    if (get_int(t, "frequency", integer)) {
        const int32_t hz = int32_t(integer);
        // Only these exact rates are taken, with no rounding to the nearest: 22050 leaves the
        // default and its flag clear.
        if (hz == 32000 || hz == 32040 || hz == 44100 || hz == 48000) {
            s.frequency = hz;
            s.has_frequency = true;
        }
    }
    set_bool(t, "spu_hq", s.spu_hq, s.has_spu_hq);
}

void read_hotkeys(const toml::value &t, UserSettings &s)
{
    // The highest accepted code is 2098151, counting 2^21 codes from 1000 up. It fits in int32_t,
    // as the narrowing in set_ranged requires; the bound is 64-bit to match that function's
    // parameters.
    constexpr int64_t k_max_code = 1000 + (int64_t(1) << 21) - 1;
    set_ranged(t, "rewind_pad", 0, k_max_code, s.rewind_pad, s.has_rewind_pad);
    set_ranged(t, "save_state_menu_pad", 0, k_max_code, s.save_state_menu_pad, s.has_save_state_menu_pad);
    set_ranged(t, "fast_forward_pad", 0, k_max_code, s.fast_forward_pad, s.has_fast_forward_pad);
    set_ranged(t, "fast_forward_toggle_pad", 0, k_max_code, s.fast_forward_toggle_pad, s.has_fast_forward_toggle_pad);
}

// Reads the per-pad keys first and the shared ones after them. Keys count from 1 and arrays from
// 0, so p1_device fills pad_device[0]; the writer uses the same shift.
void read_controller(const toml::value &t, UserSettings &s)
{
    for (int pad = 0; pad < UserSettings::k_pad_count; ++pad) {
        const int n = pad + 1;
        const std::string device_key = fmt::format("p{}_device", n), analog_key = fmt::format("p{}_analog", n);
        const std::string mode_key = fmt::format("p{}_mode", n), deadzone_key = fmt::format("p{}_deadzone", n);
        // Fresh flags for each pass, copied into the arrays at the end, so one pad's result never
        // carries over to the next and each pad's flags reflect this read alone.
        bool has_device = false, has_mode = false, has_deadzone = false;
        set_nonempty_text(t, device_key.c_str(), s.pad_device[pad], has_device);
        bool analog = false;
        if (get_bool(t, analog_key.c_str(), analog)) {
            s.pad_mode[pad] = analog ? k_pad_mode_analog : k_pad_mode_digital;
            has_mode = true;
        }
        std::string text;
        // Read after the boolean key so that the mode text wins when both are present. An unknown
        // word is not ignored: it selects analog and raises the flag, so `p1_analog = false` with
        // `p1_mode = "foo"` ends as analog.
        if (get_text(t, mode_key.c_str(), text)) {
            s.pad_mode[pad] = pad_mode_from_settings_string(text, k_pad_mode_analog);
            has_mode = true;
        }
        set_ranged(t, deadzone_key.c_str(), 0, 32767, s.pad_deadzone[pad], has_deadzone);
        s.has_pad_device[pad] = has_device;
        s.has_pad_mode[pad] = has_mode;
        s.has_pad_deadzone[pad] = has_deadzone;
    }
    set_bool(t, "multitap", s.multitap, s.has_multitap);
    set_bool(t, "multitap_analog", s.multitap_analog, s.has_multitap_analog);
    set_ranged(t, "deadzone", 0, 32767, s.deadzone, s.has_deadzone);
    // Must run after the loop, because it fills only pads that had no accepted deadzone of their
    // own. With `deadzone = 8000` and `p1_deadzone = 4000`, the first pad keeps 4000 and the
    // others take 8000. The filled pads then count as set, so a later save writes a line for each
    // of them.
    if (s.has_deadzone)
        for (int pad = 0; pad < UserSettings::k_pad_count; ++pad)
            if (!s.has_pad_deadzone[pad]) {
                s.pad_deadzone[pad] = s.deadzone;
                s.has_pad_deadzone[pad] = true;
            }
}

// Sections are independent and optional: one that is missing is skipped and its settings keep
// their defaults. The root must already be known to be a table.
void read_settings(const toml::value &root, UserSettings &s)
{
    if (const toml::value *t = sub_table(root, "video"))
        read_video(*t, s);
    if (const toml::value *t = sub_table(root, "audio"))
        read_audio(*t, s);
    if (const toml::value *t = sub_table(root, "hotkeys"))
        read_hotkeys(*t, s);
    if (const toml::value *t = sub_table(root, "launcher"))
        set_bool(*t, "skip_launcher", s.skip_launcher, s.has_skip_launcher);
    if (const toml::value *t = sub_table(root, "netplay")) {
        set_nonempty_text(*t, "player_name", s.player_name, s.has_player_name);
        set_nonempty_text(*t, "lobby_url", s.lobby_url, s.has_lobby_url);
    }
    if (const toml::value *t = sub_table(root, "bios"))
        set_nonempty_path(*t, "path", s.bios_path, s.has_bios_path);
    if (const toml::value *t = sub_table(root, "disc")) {
        set_nonempty_path(*t, "path", s.disc_path, s.has_disc_path);
        int64_t selected = 0;
        if (get_int(*t, "selected", selected)) {
            // A selection below 1 is raised to 1 and still counts as set, so `selected = 0` gives
            // 1.
            s.disc_selected = int32_t(selected) < 1 ? 1 : int32_t(selected);
            s.has_disc_selected = true;
        }
    }
    if (const toml::value *t = sub_table(root, "memcard")) {
        set_nonempty_path(*t, "dir", s.memcard_dir, s.has_memcard_dir);
        set_nonempty_path(*t, "card1", s.card1, s.has_card1);
        set_nonempty_path(*t, "card2", s.card2, s.has_card2);
        set_bool(*t, "enable1", s.enable1, s.has_enable1);
        set_bool(*t, "enable2", s.enable2, s.has_enable2);
    }
    if (const toml::value *t = sub_table(root, "localization"))
        set_nonempty_text(*t, "language", s.language, s.has_language);
    if (const toml::value *t = sub_table(root, "quavrel_timing")) {
        std::string mode;
        if (get_text(*t, "mode", mode)) {
            // Lowered before the comparison and stored that way, so "Easy" is accepted and saved
            // back as "easy". A word outside the list leaves the mode and its flag alone.
            mode = ascii_lower(mode);
            for (const char *word : {"stock", "off", "medium", "permissive", "easy", "custom"})
                if (mode == word) {
                    s.quavrel_timing_mode = mode;
                    s.has_quavrel_timing_mode = true;
                }
        }
        set_ranged(*t, "extra_early", 0, 60, s.quavrel_timing_extra_early, s.has_quavrel_timing_extra_early);
        set_ranged(*t, "extra_late", 0, 60, s.quavrel_timing_extra_late, s.has_quavrel_timing_extra_late);
    }
    if (const toml::value *t = sub_table(root, "controller"))
        read_controller(*t, s);
}

// ---- writing ----

bool valid_utf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            // ASCII, including NUL, is a complete character and needs no further test.
            ++p;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07u;
        } else {
            return false;
        }
        // A sequence needs extra + 1 bytes counting the lead, so having only `extra` left means it
        // is cut off. This has to come before the loop, which reads up to p[extra].
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0u) != 0x80u)
                return false;
            cp = (cp << 6) | (p[i] & 0x3Fu);
        }
        // Refuses code points written in more bytes than needed, the surrogates D800..DFFF and
        // values above 10FFFF; F4 90 80 80, for example, decodes to 110000 hex. Two-byte sequences
        // need no test here, because a lead of C2 or more already gives at least 80 hex.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        p += extra + 1;
    }
    return true;
}

// A TOML basic string; false when the text is not valid UTF-8 (TOML cannot hold it).
bool toml_basic_string(const std::string &text, std::string &out)
{
    if (!valid_utf8(text))
        return false;
    // Assigns and does not append, so whatever `out` held is replaced. On a refused text it is
    // left untouched.
    out = "\"";
    for (const char ch : text) {
        // Unsigned, so the bytes of multi-byte characters compare as 0x80 and above. With a signed
        // char they would be negative, pass the `< 0x20` test below and be escaped one by one as
        // if they were control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F)
                out += fmt::format("\\u{:04X}", unsigned(c));
            else
                out += ch;
        }
    }
    out += '"';
    return true;
}

std::string real_text(double value)
{
    // %g keeps six significant digits and drops trailing zeros: 0.5 gives "0.5", 1.0 gives "1" and
    // 0.123456789 gives "0.123457", so a long fraction is rounded by a save.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

const char *bool_text(bool value) { return value ? "true" : "false"; }

// `line` is the key with its blanks and "= "; a value TOML cannot hold drops the line.
void put_text(std::string &out, const char *line, const std::string &text)
{
    // Quoted into a local first, so a refused value leaves no key without a value in `out`. Such a
    // line would make the whole file fail to parse on the next load, not just this setting.
    std::string quoted;
    if (!toml_basic_string(text, quoted))
        return;
    out += line;
    out += quoted;
    out += '\n';
}

// Nothing is quoted or checked, so the value must already be valid TOML; the callers pass
// integers, true or false, and numbers from real_text.
void put_raw(std::string &out, const char *line, const std::string &value)
{
    out += line;
    out += value;
    out += '\n';
}

// The preset key for a preset's line count, an integer for other counts 2..8640, else nothing.
void put_resolution(std::string &out, const char *line, int32_t lines, bool allow_display)
{
    // Mirrors set_resolution, which refuses -1 for the same key, so the line would be ignored when
    // read back.
    if (lines == -1 && !allow_display)
        return;
    for (const PsxIrPreset &preset : k_psx_ir_presets)
        if (preset.lines == lines) {
            put_text(out, line, preset.key);
            return;
        }
    // The same limits the reader applies to integers; a count outside them gets no line at all.
    if (lines >= 2 && lines <= 8640)
        put_raw(out, line, std::to_string(lines));
}

// Builds the whole file in memory. Only settings whose flag is up get a line, so an unset one is
// still unset after the next load. In TOML a key belongs to the last header above it and a table
// may be defined only once, so each line has to stay inside its own block.
std::string settings_text(const UserSettings &s, const std::filesystem::path &folder)
{
    std::string out;
    // A path inside `folder` is stored relative to it: with folder /opt/g, /opt/g/bios/a.bin
    // becomes bios/a.bin. The reader does not join the folder back on, so load_user_settings
    // returns such a path still relative.
    auto path_line = [&](const char *line, const std::filesystem::path &p) {
        put_text(out, line, relative_to_folder(p, folder).string());
    };
    auto int_line = [&](bool has, const char *line, int64_t value) {
        if (has)
            put_raw(out, line, std::to_string(value));
    };
    auto bool_line = [&](bool has, const char *line, bool value) {
        if (has)
            put_raw(out, line, bool_text(value));
    };

    out += "# korvalith user settings - written by the launcher. Safe to hand-edit.\n";
    out += "# Overrides the bundled game.toml; the command line overrides this file.\n";
    out += "\n[video]\n";
    // For the choice settings an unexpected code is written as a known word and never as a number,
    // since set_choice reads only strings. Here anything but 1 and 2 becomes "software".
    if (s.has_renderer)
        put_text(out, "renderer          = ", s.renderer == 1 ? "opengl" : s.renderer == 2 ? "vulkan" : "software");
    int_line(s.has_supersampling, "supersampling     = ", s.supersampling);
    if (s.has_internal_resolution)
        put_resolution(out, "internal_resolution = ", s.internal_resolution, true);
    bool_line(s.has_dynamic_resolution, "dynamic_resolution = ", s.dynamic_resolution);
    if (s.has_dynamic_resolution_min)
        put_resolution(out, "dynamic_resolution_min = ", s.dynamic_resolution_min, false);
    int_line(s.has_window_width, "window_width      = ", s.window_width);
    bool_line(s.has_antialiasing, "antialiasing      = ", s.antialiasing);
    if (s.has_texture_filtering)
        put_text(out, "texture_filtering = ", s.texture_filtering != 0 ? "bilinear" : "nearest");
    if (s.has_fmv_filter) {
        // Code 3 has no entry here: it and any code out of range are written as "bicubic", which
        // also keeps the index inside the array. The words must match those in read_video.
        static const char *const k_names[] = {"nearest", "bilinear", "sharp"};
        put_text(out, "fmv_filter        = ",
                 (s.fmv_filter >= 0 && s.fmv_filter <= 2) ? k_names[s.fmv_filter] : "bicubic");
    }
    bool_line(s.has_geometry_correction, "geometry_correction   = ", s.geometry_correction);
    bool_line(s.has_perspective_texturing, "perspective_texturing = ", s.perspective_texturing);
    if (s.has_crt_filter) {
        static const char *const k_names[] = {"raw", "crt", "composite", "trinitron"};
        put_text(out, "crt_filter        = ", (s.crt_filter >= 1 && s.crt_filter <= 3) ? k_names[s.crt_filter] : "raw");
    }
    bool_line(s.has_scanlines, "scanlines         = ", s.scanlines);
    if (s.has_scanline_strength)
        put_raw(out, "scanline_strength = ", real_text(s.scanline_strength));
    if (s.has_fov_scale)
        put_raw(out, "fov_scale         = ", real_text(s.fov_scale));
    bool_line(s.has_auto_skip_fmv, "auto_skip_fmv     = ", s.auto_skip_fmv);
    bool_line(s.has_fast_boot, "fast_boot         = ", s.fast_boot);
    bool_line(s.has_bios_hle, "bios_hle          = ", s.bios_hle);
    int_line(s.has_fullscreen, "fullscreen        = ", s.fullscreen);
    bool_line(s.has_low_latency_input, "low_latency_input = ", s.low_latency_input);
    bool_line(s.has_render_thread, "render_thread = ", s.render_thread);
    bool_line(s.has_present_thread, "present_thread = ", s.present_thread);
    bool_line(s.has_frame_generation, "frame_generation = ", s.frame_generation);
    if (s.has_vsync)
        put_text(out, "vsync             = ", s.vsync == 0 ? "immediate" : s.vsync > 0 ? "on" : "adaptive");
    bool_line(s.has_frame_interpolation, "frame_interpolation = ", s.frame_interpolation);
    int_line(s.has_frame_interpolation_fps, "frame_interpolation_fps = ", s.frame_interpolation_fps);
    if (s.has_aspect_ratio)
        put_text(out, "aspect_ratio      = ", fmt::format("{}:{}", s.aspect_ratio_w, s.aspect_ratio_h));
    bool_line(s.has_adaptive_view, "adaptive_view     = ", s.adaptive_view);
    bool_line(s.has_rewind, "rewind            = ", s.rewind);
    int_line(s.has_rewind_depth, "rewind_depth      = ", s.rewind_depth);
    int_line(s.has_rewind_interval, "rewind_interval   = ", s.rewind_interval);

    out += "\n[audio]\n";
    int_line(s.has_frequency, "frequency = ", s.frequency);
    bool_line(s.has_spu_hq, "spu_hq = ", s.spu_hq);

    // From here on a header is written only if at least one of its settings is set, while [video]
    // and [audio] are present even when empty.
    if (s.has_rewind_pad || s.has_save_state_menu_pad || s.has_fast_forward_pad || s.has_fast_forward_toggle_pad) {
        out += "\n[hotkeys]\n";
        int_line(s.has_rewind_pad, "rewind_pad = ", s.rewind_pad);
        int_line(s.has_save_state_menu_pad, "save_state_menu_pad = ", s.save_state_menu_pad);
        int_line(s.has_fast_forward_pad, "fast_forward_pad = ", s.fast_forward_pad);
        int_line(s.has_fast_forward_toggle_pad, "fast_forward_toggle_pad = ", s.fast_forward_toggle_pad);
    }
    if (s.has_skip_launcher) {
        out += "\n[launcher]\n";
        bool_line(true, "skip_launcher = ", s.skip_launcher);
    }
    // The flag alone is not enough: the reader ignores empty text, so an empty name or address
    // gets no line, and with neither of them the header is left out too.
    const bool name = s.has_player_name && !s.player_name.empty(), lobby = s.has_lobby_url && !s.lobby_url.empty();
    if (name || lobby) {
        out += "\n[netplay]\n";
        if (name)
            put_text(out, "player_name = ", s.player_name);
        if (lobby)
            put_text(out, "lobby_url = ", s.lobby_url);
    }
    if (s.has_bios_path) {
        out += "\n[bios]\n";
        path_line("path = ", s.bios_path);
    }
    if (s.has_disc_path || s.has_disc_selected) {
        out += "\n[disc]\n";
        if (s.has_disc_path)
            path_line("path = ", s.disc_path);
        int_line(s.has_disc_selected, "selected = ", s.disc_selected);
    }
    if (s.has_memcard_dir || s.has_card1 || s.has_card2 || s.has_enable1 || s.has_enable2) {
        out += "\n[memcard]\n";
        if (s.has_memcard_dir)
            path_line("dir     = ", s.memcard_dir);
        if (s.has_card1)
            path_line("card1   = ", s.card1);
        if (s.has_card2)
            path_line("card2   = ", s.card2);
        bool_line(s.has_enable1, "enable1 = ", s.enable1);
        bool_line(s.has_enable2, "enable2 = ", s.enable2);
    }
    // Collects the flags of all pads and the shared settings first, because the header has to be
    // written before the first pad line.
    bool any_pad = s.has_deadzone || s.has_multitap || s.has_multitap_analog;
    for (int pad = 0; pad < UserSettings::k_pad_count; ++pad)
        any_pad = any_pad || s.has_pad_device[pad] || s.has_pad_mode[pad] || s.has_pad_deadzone[pad];
    if (any_pad) {
        out += "\n[controller]\n";
        for (int pad = 0; pad < UserSettings::k_pad_count; ++pad) {
            const int n = pad + 1;
            if (s.has_pad_device[pad])
                put_text(out, fmt::format("p{}_device = ", n).c_str(), s.pad_device[pad]);
            // The mode is written in its text form only. A file that used `p1_analog = true`
            // therefore comes back with `p1_mode = "analog"`.
            if (s.has_pad_mode[pad])
                put_text(out, fmt::format("p{}_mode   = ", n).c_str(), pad_mode_to_string(s.pad_mode[pad]));
            int_line(s.has_pad_deadzone[pad], fmt::format("p{}_deadzone = ", n).c_str(), s.pad_deadzone[pad]);
        }
        bool_line(s.has_multitap, "multitap  = ", s.multitap);
        bool_line(s.has_multitap_analog, "multitap_analog = ", s.multitap_analog);
        // The reader gives "deadzone" to every pad without its own line, so it is written only when it
        // was set: pad 1's own deadzone alone would move the others.
        int_line(s.has_deadzone, "deadzone  = ", s.has_pad_deadzone[0] ? s.pad_deadzone[0] : s.deadzone);
    }
    if (s.has_language) {
        out += "\n[localization]\n";
        put_text(out, "language = ", s.language);
    }
    if (s.has_quavrel_timing_mode || s.has_quavrel_timing_extra_early || s.has_quavrel_timing_extra_late) {
        out += "\n[quavrel_timing]\n";
        if (s.has_quavrel_timing_mode)
            put_text(out, "mode = ", s.quavrel_timing_mode);
        int_line(s.has_quavrel_timing_extra_early, "extra_early = ", s.quavrel_timing_extra_early);
        int_line(s.has_quavrel_timing_extra_late, "extra_late = ", s.quavrel_timing_extra_late);
    }
    return out;
}

} // namespace

// Case does not matter. "hybrid" is an accepted synonym for analog, and any other unknown word,
// empty text included, gives the caller's fallback.
int32_t pad_mode_from_settings_string(const std::string &text, int32_t fallback)
{
    const std::string lower = ascii_lower(text);
    if (lower == "analog" || lower == "hybrid")
        return k_pad_mode_analog;
    if (lower == "digital")
        return k_pad_mode_digital;
    return fallback;
}

// Every mode other than digital is written as "analog", so the result is always a word that
// pad_mode_from_settings_string recognises.
const char *pad_mode_to_string(int32_t mode) { return mode == k_pad_mode_digital ? "digital" : "analog"; }

// Always returns a usable object. An empty path, a missing file or a failed status query gives
// plain defaults; a file that exists but cannot be parsed gives defaults with parse_failed set,
// which lets the caller tell the two cases apart.
UserSettings load_user_settings(const std::filesystem::path &path)
{
    UserSettings settings;
    if (path.empty())
        return settings;
    // Done before the existence test, so leftovers are handled even when the settings file itself
    // is not there.
    file_replace_remove_stale(path.c_str());  // what a killed save left beside the file
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec || status.type() == std::filesystem::file_type::not_found)
        return settings;
    toml::value root;
    try {
        // Nothing has been copied into `settings` at this point, so a syntax error anywhere in the
        // file leaves every setting at its default, not just those after the error.
        root = toml_file::parse(path);
    } catch (const std::exception &) {
        settings.parse_failed = true;
        return settings;
    }
    if (root.is_table())
        read_settings(root, settings);
    return settings;
}

// Shortens a path only when it lies inside `folder`; in every other case, errors included, the
// caller gets the original spelling back and not the canonical one. Paths without a root directory
// are returned as they are, since they are already relative.
std::filesystem::path relative_to_folder(const std::filesystem::path &path, const std::filesystem::path &folder)
{
    if (path.empty() || folder.empty() || !path.has_root_directory())
        return path;
    std::error_code ec;
    // Both sides are made canonical so that links and dot segments do not hide a shared prefix.
    // The weak form also accepts paths whose last parts do not exist yet.
    const std::filesystem::path canonical_folder = std::filesystem::weakly_canonical(folder, ec);
    if (ec)
        return path;
    const std::filesystem::path canonical_path = std::filesystem::weakly_canonical(path, ec);
    if (ec)
        return path;
    std::filesystem::path relative = canonical_path.lexically_relative(canonical_folder);
    // A result that starts with ".." lies outside the folder: with folder /a/b, /a/b/c gives "c"
    // and is used, while /a/x gives "../x" and the full path is kept. An empty result means no
    // relative form exists, as between two Windows drives; it is tested first because begin() may
    // not be dereferenced on an empty path.
    if (!relative.empty() && !relative.has_root_directory() && *relative.begin() != "..")
        return relative;
    return path;
}

bool save_user_settings(const std::filesystem::path &path, const UserSettings &settings)
{
    std::error_code ec;
    // Made absolute so that parent_path is not empty for a bare file name. With an empty folder
    // relative_to_folder would return every path unchanged, and nothing would be stored relative
    // to the settings file.
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // The choice is made here, before `ec` is reused for the directories below; if no absolute
    // form could be had, the path is used as given.
    const std::filesystem::path &target = ec ? path : absolute;
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    return write_file_replacing(target, settings_text(settings, target.parent_path()));
}

} // namespace KorvalithV4
