// game.toml runtime tables: [localization], [runtime], [quavrel_timing], [timing], [video], [audio],
// [controller].
#include "config/config_detail.h"
#include "config/config_loader.h"
#include "config/config_toml.h"

#include <cstdio>

namespace KorvalithV4 {

using namespace config_detail;

namespace {

// Range checks take the 64-bit value as unsigned, so negative values fail every range.
bool in_range(int64_t value, uint64_t lo, uint64_t hi) { return uint64_t(value) >= lo && uint64_t(value) <= hi; }

// Gives null for an absent table, which callers take as "keep the defaults". Otherwise the pointer
// refers into `root`, so it must not outlive the parsed document.
const toml::value *table_of(const toml::value &root, const char *name)
{
    return root.contains(name) ? &toml::find(root, name) : nullptr;
}

// Fills the language code and the list of selectable languages. A `languages` value that isn't an
// array is ignored, whereas an array entry that isn't a table throws through as_table.
void read_localization(const toml::value &t, RuntimeConfig &rc)
{
    if (t.contains("language"))
        rc.language = read_text(t, "language");
    // Read after `language`, so `default` wins when both are given: language = "fr" with default =
    // "de" leaves "de".
    if (t.contains("default"))
        rc.language = read_text(t, "default");
    if (!t.contains("languages"))
        return;
    const toml::value &list = toml::find(t, "languages");
    if (!list.is_array())
        return;
    for (const toml::value &entry : list.as_array()) {
        (void)entry.as_table();
        // An entry without a code is skipped, not refused. The empty-code test further down does
        // the same for code = "", which keeps the rule that a listed code is never empty.
        if (!entry.contains("code"))
            continue;
        RuntimeConfig::LanguageOption option;
        option.code = read_text(entry, "code");
        option.label = entry.contains("label") ? read_text(entry, "label") : option.code;
        if (!option.code.empty())
            rc.languages.push_back(std::move(option));
    }
}

// Checks one route and appends it to rc.warm_cd_routes. It serves the single-table form and the
// array form alike; `context` names the form in the error text. The route is built in a local and
// pushed as the last step, so the list holds checked routes only.
void read_warm_route(const toml::value &route, const std::string &context, RuntimeConfig &rc)
{
    (void)route.as_table();
    if (!route.contains("arm_lba") || !route.contains("lbas"))
        fail("{} arm_lba and lbas are required", context);
    RuntimeConfig::WarmCdRoute out;
    const int64_t arm = read_int(route, "arm_lba");
    // The upper bound is the largest int32_t, so the narrowing that follows can't turn a sector
    // number negative. The sectors in `lbas` are held to the same bound.
    if (!in_range(arm, 0, 0x7FFFFFFF))
        fail("{} arm_lba out of range: {}", context, arm);
    out.arm_lba = int32_t(arm);
    // Read as 64-bit elements so that the range check below sees the number as written, before it
    // is narrowed.
    const auto lbas = toml::find<std::vector<int64_t>>(route, "lbas");
    // Besides capping the length, this guarantees a first element, which the duplicate check below
    // relies on when it calls front() on both routes.
    if (lbas.empty() || lbas.size() > 64)
        fail("{} lbas must contain 1..64 entries", context);
    for (int64_t lba : lbas) {
        if (!in_range(lba, 0, 0x7FFFFFFF))
            fail("{} LBA out of range: {}", context, lba);
        out.lbas.push_back(int32_t(lba));
    }
    // Without the key the route keeps WarmCdRoute's own default of 32; the [runtime] key of the
    // same name is not consulted here.
    if (route.contains("instant_max_per_frame")) {
        const int64_t budget = read_int(route, "instant_max_per_frame");
        if (!in_range(budget, 1, 4096))
            fail("{} instant_max_per_frame out of range (1..4096): {}", context, budget);
        out.instant_max_per_frame = uint32_t(budget);
    }
    // Two routes clash when both the arming sector and the first listed sector match; the
    // remaining sectors don't count. Arm 100 with {200, 201} clashes with arm 100 with {200, 300},
    // but not with arm 100 with {201, 200}. Routes from the single-table form are already in the
    // list, so an array entry can clash with them too.
    for (const RuntimeConfig::WarmCdRoute &existing : rc.warm_cd_routes)
        if (existing.arm_lba == out.arm_lba && existing.lbas.front() == out.lbas.front())
            fail("{} duplicates route arm {} / first LBA {}", context, out.arm_lba, out.lbas.front());
    rc.warm_cd_routes.push_back(std::move(out));
}

// Project-relative folder: no NUL, no root or drive prefix, no ".." segment.
void check_persist_dir(const std::string &dir)
{
    static const char *const k_name = "runtime.overlay_capture_persist_dir";
    if (dir.find('\0') != std::string::npos)
        fail("{} must not contain a NUL byte", k_name);
    // Both separators count on every platform, so "\saves" is refused just like "/saves".
    const bool rooted = !dir.empty() && (dir[0] == '/' || dir[0] == '\\');
    // A letter followed by a colon is enough: "C:saves" is refused even though no separator
    // follows the colon.
    const bool drive = dir.size() >= 2 && ((dir[0] >= 'A' && dir[0] <= 'Z') || (dir[0] >= 'a' && dir[0] <= 'z')) &&
                       dir[1] == ':';
    if (rooted || drive)
        fail("{} must be project-relative", k_name);
    size_t start = 0;
    // Walks the segments between separators. For "a/../b" the starts are 0, 2 and 5, and the
    // segment at 2 with length 2 equals "..", so it fails. The comparison covers the whole
    // segment, so a folder named "..." or "a..b" passes. Running while start equals the size
    // handles an empty last segment, as in "a/"; the final step sets start to size + 1 and ends
    // the loop.
    while (start <= dir.size()) {
        size_t end = dir.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = dir.size();
        if (dir.compare(start, end - start, "..") == 0)
            fail("{} must stay inside the project", k_name);
        start = end + 1;
    }
}

// Keys that are absent leave the RuntimeConfig defaults in place. Where a has_ flag exists, it
// tells a value given in the file from a default that happens to be equal.
void read_runtime(const toml::value &t, const std::filesystem::path &project_root, RuntimeConfig &rc)
{
    auto flag = [&](const char *key, bool &out) {
        if (t.contains(key))
            out = read_bool(t, key);
    };
    // read_localization has already run by now, so a language given here overrides the one from
    // [localization].
    if (t.contains("language"))
        rc.language = read_text(t, "language");
    if (t.contains("debug_port")) {
        const int64_t port = read_int(t, "debug_port");
        if (!in_range(port, 0, 65535))
            fail("[runtime] debug_port out of range (0..65535): {}", port);
        rc.debug_port = uint16_t(port);
        rc.has_debug_port = true;
    }
    if (t.contains("window_title")) {
        rc.window_title = read_text(t, "window_title");
        rc.has_window_title = true;
    }
    if (t.contains("controller")) {
        // Lower-cased before the check, so "DualShock" is accepted and stored as "dualshock". Code
        // that compares this field can rely on the lower-case spelling.
        rc.controller = ascii_lower(read_text(t, "controller"));
        rc.has_controller = true;
        if (rc.controller != "digital" && rc.controller != "dualshock")
            fail("[runtime] controller must be 'digital' or 'dualshock', got '{}'", rc.controller);
    }
    if (t.contains("memcard_dir")) {
        rc.memcard_dir = resolve_against(project_root, read_text(t, "memcard_dir"));
        rc.has_memcard_dir = true;
    }
    if (t.contains("disc_speed")) {
        rc.disc_speed = read_text(t, "disc_speed");
        rc.has_disc_speed = true;
    }
    if (t.contains("instant_max_per_frame")) {
        const int64_t budget = read_int(t, "instant_max_per_frame");
        if (!in_range(budget, 1, 4096))
            fail("[runtime] instant_max_per_frame out of range (1..4096): {}", budget);
        rc.instant_max_per_frame = uint32_t(budget);
        rc.has_instant_max_per_frame = true;
    }
    // The older single-table form still works and is read first. Its route goes into the same list
    // as those of the array form, so a file that uses both ends up with the routes of both.
    if (t.contains("warm_cd_route")) {
        std::fputs("korvalith: warning: [runtime.warm_cd_route] is deprecated; use [[runtime.warm_cd_routes]]\n",
                   stderr);
        read_warm_route(toml::find(t, "warm_cd_route"), "[runtime.warm_cd_route]", rc);
    }
    if (t.contains("warm_cd_routes")) {
        const toml::value &routes = toml::find(t, "warm_cd_routes");
        // An empty array is a fault here; to have no routes, leave the key out. The limit of 16
        // counts the array's own entries, so a route from the single-table form comes on top of
        // it.
        if (!routes.is_array() || routes.as_array().empty() || routes.as_array().size() > 16)
            fail("[[runtime.warm_cd_routes]] must contain 1..16 routes");
        const auto &list = routes.as_array();
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_table())
                fail("[[runtime.warm_cd_routes]] entries must be tables");
            // The index in the error text counts from 0, so the second entry is reported as "entry
            // 1".
            read_warm_route(list[i], fmt::format("[[runtime.warm_cd_routes]] entry {}", i), rc);
        }
    }
    flag("fast_boot", rc.fast_boot);
    flag("openbios", rc.openbios);
    flag("bios_hle", rc.bios_hle);
    flag("bios_hle_keep_intro", rc.bios_hle_keep_intro);
    flag("hide_hidden_mod_features", rc.hide_hidden_mod_features);
    flag("hle_scheduler", rc.hle_scheduler);
    flag("overlay_cache", rc.overlay_cache);
    flag("overlay_capture_history", rc.overlay_capture_history);
    if (t.contains("overlay_capture_persist_dir")) {
        // Stored as written and then checked. The order is harmless because a refused folder
        // throws and the half-filled record never reaches the caller.
        rc.overlay_capture_persist_dir = read_text(t, "overlay_capture_persist_dir");
        check_persist_dir(rc.overlay_capture_persist_dir);
    }
    if (t.contains("turbo_loads")) {
        rc.turbo_loads = read_bool(t, "turbo_loads");
        rc.has_turbo_loads = true;
    }
    if (t.contains("offer_turbo_loads")) {
        rc.offer_turbo_loads = read_bool(t, "offer_turbo_loads");
        rc.has_offer_turbo_loads = true;
    }
    flag("turbo_audio_sink", rc.turbo_audio_sink);
    flag("idle_skip", rc.idle_skip);
    if (t.contains("overlay_autocompile_cmd")) {
        rc.overlay_autocompile_cmd = read_text(t, "overlay_autocompile_cmd");
        // An empty string counts as not given, so overlay_autocompile_cmd = "" leaves the flag
        // false. The tcc variant below follows the same rule.
        rc.has_overlay_autocompile_cmd = !rc.overlay_autocompile_cmd.empty();
    }
    if (t.contains("overlay_autocompile_cmd_tcc")) {
        rc.overlay_autocompile_cmd_tcc = read_text(t, "overlay_autocompile_cmd_tcc");
        rc.has_overlay_autocompile_cmd_tcc = !rc.overlay_autocompile_cmd_tcc.empty();
    }
    if (t.contains("overlay_backend"))
        rc.overlay_backend = read_text(t, "overlay_backend");
    // Accepts a TOML integer or a hexadecimal string. The integer branch first rejects negatives
    // and values above 32 bits, so the conversion keeps the number intact; the bounds that matter
    // are then checked once for both forms.
    if (t.contains("overlay_region_floor")) {
        const toml::value &v = toml::find(t, "overlay_region_floor");
        uint32_t floor = 0;
        if (v.is_integer()) {
            const int64_t raw = v.as_integer();
            if (!in_range(raw, 0, 0xFFFFFFFFu))
                fail("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
                     "allowed): {}",
                     raw);
            floor = uint32_t(raw);
        } else {
            floor = read_hex32(t, "overlay_region_floor", "runtime.overlay_region_floor");
        }
        // The bounds apply to the physical address, while the stored floor keeps its segment bits.
        // 0x80010000 passes as physical 0x10000 and is stored as 0x80010000, so code that compares
        // the floor must reduce it to a physical address itself.
        if (physical(floor) < 0x10000u || physical(floor) > 0x7FFFFFu)
            fail("[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 prefix "
                 "allowed): 0x{:08X}",
                 floor);
        rc.overlay_region_floor = floor;
        rc.has_overlay_region_floor = true;
    }
    if (t.contains("overlay_native_block"))
        rc.overlay_native_block = read_hex_list(t, "overlay_native_block", "runtime.overlay_native_block");
}

// The flag records that the table is present, even if it is empty; the values then stay at
// "stock", 0 and 0.
void read_quavrel_timing(const toml::value &t, RuntimeConfig &rc)
{
    rc.has_quavrel_timing = true;
    if (t.contains("mode"))
        rc.quavrel_timing_mode = ascii_lower(read_text(t, "mode"));
    // Pairs each key with the field it fills, so both extras share one range check and one error
    // text.
    const std::pair<const char *, int32_t *> extras[] = {{"extra_early", &rc.quavrel_timing_extra_early},
                                                         {"extra_late", &rc.quavrel_timing_extra_late}};
    for (const auto &[key, field] : extras)
        if (t.contains(key)) {
            const int64_t value = read_int(t, key);
            if (!in_range(value, 0, 60))
                fail("[quavrel_timing] {} out of range (0..60): {}", key, value);
            *field = int32_t(value);
        }
}

// Reads one gate condition: an address, an access size, a mask and a value. Anything but a table
// throws at once.
RuntimeConfig::GuestCycleScaleGatePred read_gate_predicate(const toml::value &t)
{
    (void)t.as_table();
    // For a required key the presence test is skipped, so a missing one throws from toml::find
    // inside read_int; the fallback passed with it is then unused. An optional key returns its
    // fallback when absent.
    auto word = [&](const char *key, uint32_t fallback, bool required) -> uint32_t {
        if (!required && !t.contains(key))
            return fallback;
        const int64_t value = read_int(t, key);
        if (!in_range(value, 0, 0xFFFFFFFFu))
            fail("[timing] guest_cycle_scale_gate: {} must be 0..0xFFFFFFFF", key);
        return uint32_t(value);
    };
    RuntimeConfig::GuestCycleScaleGatePred pred;
    pred.addr = word("addr", 0, true);
    pred.value = word("value", 0, true);
    pred.size = word("size", 4, false);
    pred.mask = word("mask", 0xFFFFFFFFu, false);
    const bool size_ok = pred.size == 1 || pred.size == 2 || pred.size == 4;
    // The size test must come first: it stops the chain before the modulo, which would divide by
    // zero for size 0. With size 4, 0x80010002 leaves a remainder of 2 and is refused. The mask
    // covers bits 23 to 28, so the segment bits above them may be set: 0x80010000 passes, while
    // 0x1F800000 does not.
    if (!size_ok || pred.addr % pred.size != 0 || (pred.addr & 0x1F800000u) != 0)
        fail("[timing] guest_cycle_scale_gate: addr must be an aligned main-RAM address and size 1, 2 or 4");
    return pred;
}

void read_timing(const toml::value &t, RuntimeConfig &rc)
{
    if (t.contains("guest_cycle_scale")) {
        const int64_t scale = read_int(t, "guest_cycle_scale");
        if (!in_range(scale, 1, 64))
            fail("[timing] guest_cycle_scale must be 1..64");
        rc.guest_cycle_scale = uint32_t(scale);
    }
    if (t.contains("guest_cycle_scale_gated"))
        rc.guest_cycle_scale_gated = read_bool(t, "guest_cycle_scale_gated");
    if (t.contains("guest_cycle_scale_gate")) {
        const toml::value &gate = toml::find(t, "guest_cycle_scale_gate");
        // One condition may be written as a plain table; several need an array of up to 8. Both
        // forms append to the same list, and an empty array leaves it empty.
        if (gate.is_array()) {
            if (gate.as_array().size() > 8)
                fail("[timing] guest_cycle_scale_gate: at most 8 predicates");
            for (const toml::value &pred : gate.as_array())
                rc.guest_cycle_scale_gate.push_back(read_gate_predicate(pred));
        } else {
            rc.guest_cycle_scale_gate.push_back(read_gate_predicate(gate));
        }
    }
}

// A text choice compared exactly; `refuse` throws with the refused text.
template <size_t N>
int32_t choose(const std::string &text, const std::pair<const char *, int32_t> (&words)[N],
               void (*refuse)(const std::string &))
{
    // Matching is case-sensitive, so "Nearest" is refused where "nearest" is accepted. Several
    // words may share one code, as the vsync list does.
    for (const auto &[word, code] : words)
        if (text == word)
            return code;
    refuse(text);
    // Not reached as long as `refuse` throws; a `refuse` that returned would make an unknown word
    // count as code 0.
    return 0;
}

// Takes a preset name or a line count, as a string or an integer. Values of other types fall
// through to the throw at the end, as do refused ones, so `message` has to describe the whole
// choice.
int32_t read_resolution(const toml::value &v, bool allow_display, const char *message)
{
    int32_t lines = 0;
    if (v.is_string()) {
        // psx_ir_parse stops at the first NUL of the C string, so text with a NUL behind a good
        // prefix, such as "720p" followed by NUL and more, would parse; the search for NUL in the
        // full string refuses it. A result of -1 means the display's own size and passes only
        // where `allow_display` is set.
        if (psx_ir_parse(v.as_string().str.c_str(), &lines) && v.as_string().str.find('\0') == std::string::npos &&
            (allow_display || lines != -1))
            return lines;
    } else if (v.is_integer()) {
        // A bare integer starts at 2, so native resolution has to be written as the word; the
        // integer 1 is refused.
        if (in_range(v.as_integer(), 2, 8640))
            return int32_t(v.as_integer());
    }
    throw std::runtime_error(message);
}

// Order matters little here because the keys fill separate fields. Choices given as words go
// through `choose`, numbers mostly through `ranged`, and a refused value throws.
void read_video(const toml::value &t, RuntimeConfig &rc)
{
    auto flag = [&](const char *key, bool &out) {
        if (t.contains(key))
            out = read_bool(t, key);
    };
    // `table_key_range` is text for the message and isn't derived from `lo` and `hi`, so a changed
    // limit must be changed in both places. An absent key returns before the check, which is how
    // window_width can stay at 0 for "not given" although a written 0 is refused.
    auto ranged = [&](const char *key, uint32_t &out, uint64_t lo, uint64_t hi, const char *table_key_range) {
        if (!t.contains(key))
            return;
        const int64_t value = read_int(t, key);
        if (!in_range(value, lo, hi))
            fail("[video] {} out of range ({}): {}", key, table_key_range, value);
        out = uint32_t(value);
    };
    ranged("supersampling", rc.supersampling, 1, 32, "1..32");
    ranged("depth24_trailing_margin", rc.depth24_trailing_margin, 0, 64, "0..64");
    if (t.contains("internal_resolution"))
        rc.internal_resolution =
            read_resolution(toml::find(t, "internal_resolution"), true,
                            "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
                            "a number of lines");
    flag("dynamic_resolution", rc.dynamic_resolution);
    // The lower limit has to be a concrete line count, so "display" is refused here, unlike for
    // internal_resolution.
    if (t.contains("dynamic_resolution_min"))
        rc.dynamic_resolution_min =
            read_resolution(toml::find(t, "dynamic_resolution_min"), false,
                            "[video] dynamic_resolution_min must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, or a "
                            "number of lines");
    ranged("resolution_reference_lines", rc.resolution_reference_lines, 120, 1024, "120..1024");
    ranged("window_width", rc.window_width, 640, 7680, "640..7680");
    flag("antialiasing", rc.antialiasing);
    if (t.contains("texture_filtering")) {
        static const std::pair<const char *, int32_t> k_words[] = {{"nearest", 0}, {"bilinear", 1}};
        rc.texture_filtering = choose(read_text(t, "texture_filtering"), k_words, [](const std::string &s) {
            fail("[video] texture_filtering must be \"nearest\" or \"bilinear\": {}", s);
        });
    }
    if (t.contains("fmv_filter")) {
        static const std::pair<const char *, int32_t> k_words[] = {
            {"nearest", 0}, {"bilinear", 1}, {"sharp", 2}, {"bicubic", 3}};
        rc.fmv_filter = choose(read_text(t, "fmv_filter"), k_words, [](const std::string &s) {
            fail("[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": {}", s);
        });
    }
    if (t.contains("renderer")) {
        static const std::pair<const char *, int32_t> k_words[] = {{"software", 0}, {"opengl", 1}, {"vulkan", 2}};
        rc.renderer = choose(read_text(t, "renderer"), k_words, [](const std::string &s) {
            fail("[video] renderer must be \"software\", \"opengl\" or \"vulkan\": {}", s);
        });
    }
    flag("offer_vulkan", rc.offer_vulkan);
    flag("geometry_correction", rc.geometry_correction);
    flag("perspective_texturing", rc.perspective_texturing);
    flag("pgxp_cpu_mode", rc.pgxp_cpu_mode);
    if (t.contains("pgxp_tolerance"))
        rc.pgxp_tolerance = toml::find<double>(t, "pgxp_tolerance");
    flag("pgxp_position_fallback", rc.pgxp_position_fallback);
    flag("pgxp_preserve_projection", rc.pgxp_preserve_projection);
    flag("pgxp_mod_only", rc.pgxp_mod_only);
    if (t.contains("crt_filter")) {
        static const std::pair<const char *, int32_t> k_words[] = {
            {"raw", 0}, {"crt", 1}, {"composite", 2}, {"trinitron", 3}};
        rc.crt_filter = choose(read_text(t, "crt_filter"), k_words, [](const std::string &s) {
            fail("[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": {}", s);
        });
    }
    flag("scanlines", rc.scanlines);
    if (t.contains("scanline_strength")) {
        const double strength = toml::find<double>(t, "scanline_strength");
        // Clamped to 0..1 where other numbers are refused: 1.5 becomes 1.0 and -0.2 becomes 0.0.
        rc.scanline_strength = strength < 0.0 ? 0.0 : strength > 1.0 ? 1.0 : strength;
    }
    flag("auto_skip_fmv", rc.auto_skip_fmv);
    flag("offer_skip_fmv", rc.offer_skip_fmv);
    if (t.contains("fmv_skip_total_table"))
        rc.fmv_skip_total_table = uint32_t(read_int(t, "fmv_skip_total_table"));
    if (t.contains("fmv_skip_movie_id"))
        rc.fmv_skip_movie_id = uint32_t(read_int(t, "fmv_skip_movie_id"));
    if (t.contains("fmv_skip_end_total"))
        rc.fmv_skip_end_total = uint32_t(read_int(t, "fmv_skip_end_total"));
    flag("fmv_skip_no_xa", rc.fmv_skip_no_xa);
    if (t.contains("fmv_skip_no_xa_hold")) {
        rc.fmv_skip_no_xa_hold = uint32_t(read_int(t, "fmv_skip_no_xa_hold"));
        if (rc.fmv_skip_no_xa_hold < 4 || rc.fmv_skip_no_xa_hold > 3600)
            fail("[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks");
    }
    flag("low_latency_input", rc.low_latency_input);
    flag("texture_window_batching", rc.texture_window_batching);
    flag("render_thread", rc.render_thread);
    flag("present_thread", rc.present_thread);
    flag("frame_generation", rc.frame_generation);
    if (t.contains("vsync")) {
        // "vsync" is a second spelling of "on", and "immediate" of "off".
        static const std::pair<const char *, int32_t> k_words[] = {
            {"on", 1}, {"vsync", 1}, {"off", 0}, {"immediate", 0}, {"adaptive", -1}};
        rc.vsync = choose(read_text(t, "vsync"), k_words, [](const std::string &s) {
            fail("[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": {}", s);
        });
    }
    flag("frame_interpolation", rc.frame_interpolation);
    if (t.contains("frame_interpolation_fps")) {
        rc.frame_interpolation_fps = read_int32(t, "frame_interpolation_fps");
        // 0 follows the display and skips the lower bound. A rate of 60 is refused, and so are
        // negative values, being below 90 as well.
        if (rc.frame_interpolation_fps != 0 && rc.frame_interpolation_fps < 90)
            fail("[video] frame_interpolation_fps must be 0 (display) or >= 90");
    }
    flag("offer_frame_interpolation", rc.offer_frame_interpolation);
    if (t.contains("aspect_ratio")) {
        const std::string text = read_text(t, "aspect_ratio");
        // "21:9" lies between the limits and is stored as 21 and 9 without reduction; "5:4" is
        // narrower than 4:3 and is refused.
        if (!parse_aspect_ratio(text, rc.aspect_ratio_w, rc.aspect_ratio_h))
            fail("[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", "
                 "\"16:9\"): {}",
                 text);
    }
}

// Both keys are optional; without them the buffer stays at 180 ms and spu_hq stays off.
void read_audio(const toml::value &t, RuntimeConfig &rc)
{
    if (t.contains("buffer_ms")) {
        const int64_t ms = read_int(t, "buffer_ms");
        if (!in_range(ms, 30, 500))
            fail("[audio] buffer_ms out of range (30..500): {}", ms);
        rc.buffer_ms = uint32_t(ms);
    }
    if (t.contains("spu_hq"))
        rc.spu_hq = read_bool(t, "spu_hq");
}

// Unlike in the other tables, the order of reads decides the result here, because up to four keys
// can set the same port's mode.
void read_controller(const toml::value &t, RuntimeConfig &rc)
{
    auto flag = [&](const char *key, bool &out) {
        if (t.contains(key))
            out = read_bool(t, key);
    };
    // Turns a boolean key into the same mode codes that the text keys give and writes it to each
    // listed port. has_pad_mode is shared by both ports, so a key for port 1 alone raises it while
    // port 2 keeps its default of analog.
    auto analog = [&](const char *key, std::initializer_list<int32_t *> ports) {
        if (!t.contains(key))
            return;
        const int32_t mode = read_bool(t, key) ? k_pad_mode_analog : k_pad_mode_digital;
        for (int32_t *port : ports)
            *port = mode;
        rc.has_pad_mode = true;
    };
    auto mode = [&](const char *key, std::initializer_list<int32_t *> ports) {
        if (!t.contains(key))
            return;
        // An unknown word falls back to analog without an error, but "hybrid" throws.
        const int32_t code = pad_mode_from_string(read_text(t, key), k_pad_mode_analog);
        for (int32_t *port : ports)
            *port = code;
        rc.has_pad_mode = true;
    };
    // `has` separates a written 0 from a missing key, since the field itself is 0 in both cases.
    auto stick = [&](const char *key, uint32_t &out, bool &has) {
        if (!t.contains(key))
            return;
        const int64_t value = read_int(t, key);
        if (!in_range(value, 0, 32767))
            fail("[controller] {} out of range (0..32767): {}", key, value);
        out = uint32_t(value);
        has = true;
    };
    // The last key present wins, so boolean keys come before text keys, and within each group the
    // default comes before the single ports. With default_analog = false and p1_mode = "analog",
    // port 1 ends at 1 and port 2 at 2. A default_mode also overrides p1_analog and p2_analog,
    // because the text keys are read later.
    analog("default_analog", {&rc.p1_mode, &rc.p2_mode});
    analog("p1_analog", {&rc.p1_mode});
    analog("p2_analog", {&rc.p2_mode});
    mode("default_mode", {&rc.p1_mode, &rc.p2_mode});
    mode("p1_mode", {&rc.p1_mode});
    mode("p2_mode", {&rc.p2_mode});
    if (t.contains("p1_device")) {
        rc.p1_device = read_text(t, "p1_device");
        // An empty name counts as not given; the same goes for port 2.
        rc.has_p1_device = !rc.p1_device.empty();
    }
    if (t.contains("p2_device")) {
        rc.p2_device = read_text(t, "p2_device");
        rc.has_p2_device = !rc.p2_device.empty();
    }
    flag("lock_mode", rc.lock_mode);
    flag("lock_device", rc.lock_device);
    stick("deadzone", rc.deadzone, rc.has_deadzone);
    if (t.contains("multitap_port")) {
        const int64_t port = read_int(t, "multitap_port");
        // Compared at 64 bits before narrowing, so a large number can't wrap round to 1 or 2.
        if (port != 1 && port != 2)
            fail("[controller] multitap_port must be 1 or 2, got {}", port);
        rc.multitap_port = uint32_t(port);
        rc.has_multitap_port = true;
    }
    if (t.contains("multitap")) {
        rc.multitap = read_bool(t, "multitap");
        rc.has_multitap = true;
    }
    if (t.contains("multitap_analog")) {
        rc.multitap_analog = read_bool(t, "multitap_analog");
        rc.has_multitap_analog = true;
    }
    flag("legacy_pad_config", rc.legacy_pad_config);
    if (t.contains("direct_shortcut")) {
        rc.direct_shortcut = read_text(t, "direct_shortcut");
        const std::string &s = rc.direct_shortcut;
        if (s != "rewind" && s != "save_state_menu" && s != "fast_forward" && s != "fast_forward_toggle")
            fail("[controller] direct_shortcut must be rewind, save_state_menu, fast_forward or fast_forward_toggle, "
                 "got '{}'",
                 s);
        // A shortcut without a button is a fault. The reverse isn't: a direct_shortcut_button on
        // its own is not even read.
        if (!t.contains("direct_shortcut_button"))
            fail("[controller] direct_shortcut needs direct_shortcut_button");
        rc.direct_shortcut_button = read_text(t, "direct_shortcut_button");
    }
    stick("anti_deadzone", rc.anti_deadzone, rc.has_anti_deadzone);
}

} // namespace

// Starts from the defaults and lets each table that is present overwrite its fields.
// [localization] must stay ahead of [runtime], since both can set the language and the later one
// wins. A fault in any reader throws through here, so the caller gets a complete record or none.
// `project_root` is used for [runtime] alone.
RuntimeConfig parse_runtime_block(const toml::value &root, const std::filesystem::path &project_root)
{
    RuntimeConfig rc;
    if (const toml::value *t = table_of(root, "localization"))
        read_localization(*t, rc);
    if (const toml::value *t = table_of(root, "runtime"))
        read_runtime(*t, project_root, rc);
    if (const toml::value *t = table_of(root, "quavrel_timing"))
        read_quavrel_timing(*t, rc);
    if (const toml::value *t = table_of(root, "timing"))
        read_timing(*t, rc);
    if (const toml::value *t = table_of(root, "video"))
        read_video(*t, rc);
    if (const toml::value *t = table_of(root, "audio"))
        read_audio(*t, rc);
    if (const toml::value *t = table_of(root, "controller"))
        read_controller(*t, rc);
    return rc;
}

} // namespace KorvalithV4
