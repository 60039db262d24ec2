// launcher/launcher_model_settings.cpp — the setters, cycles and labels through which the settings pages
// change the live settings block. Labels that format a value use a static buffer per operation.
#include "launcher/launcher_model.h"

#include "launcher/launcher_text.h"

#include <cstdio>
#include <cstring>

namespace {

// Expects lo <= hi, so a list bound written as count - 1 needs at least one entry. All three
// arguments must deduce to the same T, which is why float callers pass literals with an f suffix.
template <class T>
T clamp(T v, T lo, T hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Gives setters a writable reference into the live block, so an assignment through it takes effect
// at once. It needs a non-const model; the const label functions read m->settings directly.
MirselLauncherCSettings &S(LauncherModel *m) { return m->settings; }

// The next entry after `current` in a cycle; `otherwise` when current is not in it.
int cycle_next(const int *values, int count, int current, int otherwise)
{
    // The modulo wraps the last entry to the first: with {0, 2, 4, 8}, 8 gives 0. With a count of
    // zero the loop never runs, so there is no division by zero.
    for (int i = 0; i < count; ++i)
        if (values[i] == current)
            return values[(i + 1) % count];
    return otherwise;
}

bool in_set(const int *values, int count, int v)
{
    for (int i = 0; i < count; ++i)
        if (values[i] == v)
            return true;
    return false;
}

// An id array with no entries counts as absent here. Callers rely on this before clamping to
// renderer_count - 1 or taking a modulo by the count.
bool has_ids(const LauncherModel *m) { return m->renderer_ids && m->renderer_count > 0; }
bool has_labels(const LauncherModel *m) { return m->renderer_labels && m->renderer_count > 0; }

const char *aspect_builtin_label(int v)
{
    // The order is the meaning of display_aspect when the host gives no labels: 0, 1 and 2 index
    // this table, and launcher_model_window_size_label picks its ratio by the same numbers.
    static const char *const kLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    return kLabels[clamp(v, 0, 2)];
}

}  // namespace

// ---- scaling, view and aspect ----

void launcher_model_cycle_scale(LauncherModel *m)
{
    const int s = S(m).window_scale;
    // Steps 1 to 6 and wraps to 1. A stored value below 1 also becomes 1, and one above 6 restarts
    // the cycle instead of climbing further.
    S(m).window_scale = (s < 1 || s >= 6) ? 1 : s + 1;
}

const char *launcher_model_scale_label(const LauncherModel *m)
{
    // The returned pointer stays valid, but the next call to this function overwrites the text, so
    // a caller that keeps a label across calls must copy it.
    static char text[16];
    std::snprintf(text, sizeof text, "%dx", m->settings.window_scale < 1 ? 1 : m->settings.window_scale);
    return text;
}

void launcher_model_set_scale(LauncherModel *m, int scale) { S(m).window_scale = clamp(scale, 1, 6); }

void launcher_model_toggle_filter(LauncherModel *m)
{
    S(m).linear_filtering = !S(m).linear_filtering;
    // Where the three-way filter is offered, linear and sharp exclude each other, so switching
    // linear on drops sharp. Switching linear off does not bring sharp back.
    if (S(m).linear_filtering && m->scaling_filter_offered)
        S(m).sharp_fractional = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *m)
{
    if (!m->scaling_filter_offered)
        return;
    // Two flags encode three states: sharp set alone is sharp, linear set is linear whatever sharp
    // says, and neither is nearest. The order of the tests matches the label function, so the step
    // always starts from the state being shown.
    MirselLauncherCSettings &s = S(m);
    if (s.sharp_fractional && !s.linear_filtering) {
        s.sharp_fractional = 0;  // sharp -> nearest
    } else if (s.linear_filtering) {
        s.linear_filtering = 0;  // linear -> sharp
        // The flag has to be set along with clearing linear, because clearing linear alone would
        // land on nearest and the cycle would never reach sharp.
        s.sharp_fractional = 1;
    } else {
        s.linear_filtering = 1;  // nearest -> linear
    }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *m)
{
    if (m->settings.sharp_fractional && !m->settings.linear_filtering)
        return "Sharp fractional";
    return m->settings.linear_filtering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *m)
{
    if (m->affine_smoothing_offered)
        S(m).affine_filter = !S(m).affine_filter;
}

void launcher_model_toggle_frame_blend(LauncherModel *m)
{
    if (m->frame_blend_offered)
        S(m).frame_blend = !S(m).frame_blend;
}

void launcher_model_set_run_ahead(LauncherModel *m, int frames)
{
    // Zero is a valid result and the upper bound is 4 frames; a request of 7 is stored as 4.
    if (m->run_ahead_offered)
        S(m).run_ahead = clamp(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel *m)
{
    if (m->widescreen_offered)
        S(m).widescreen = !S(m).widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel *m)
{
    if (m->adaptive_view_offered)
        S(m).adaptive_view = !S(m).adaptive_view;
}

void launcher_model_cycle_view_mode(LauncherModel *m)
{
    // One control walks through the fixed views and then adaptive, if offered, before returning to
    // the first. The fixed views come from the host's labels if present, else from the aspect
    // mask, else from the plain widescreen flag.
    MirselLauncherCSettings &s = S(m);
    // A stored adaptive flag is ignored when the feature is not offered; otherwise a leftover
    // setting would trap the cycle in a state the user cannot see.
    const bool adaptive_on = m->adaptive_view_offered && s.adaptive_view;
    if (m->aspect_labels) {
        if (adaptive_on) {
            // Adaptive is the last stop, so leaving it also resets the aspect to the first entry.
            // display_aspect still holds the last fixed view at this point, and keeping it would
            // skip the start of the cycle.
            s.adaptive_view = 0;
            s.display_aspect = 0;
            return;
        }
        const int cur = clamp(s.display_aspect, 0, m->aspect_count - 1);
        // With three labels and adaptive offered, the order is 0, 1, 2, adaptive, 0. Without
        // adaptive the last entry wraps straight to 0.
        if (cur + 1 < m->aspect_count)
            s.display_aspect = cur + 1;
        else if (m->adaptive_view_offered)
            s.adaptive_view = 1;
        else
            s.display_aspect = 0;
        return;
    }
    if (m->aspect_mask) {
        if (adaptive_on) {
            s.adaptive_view = 0;
            s.display_aspect = 0;
            return;
        }
        // Searches upward for the next aspect whose mask bit is set: bit 2 allows aspect 1 and bit
        // 4 allows aspect 2, while aspect 0 needs no bit. With a mask of 4, starting at 0, v
        // passes 1 and stops at 2; the next call reaches 3, which means the end of the list.
        int v = s.display_aspect < 0 ? 0 : s.display_aspect;
        for (int step = 0; step < 3; ++step) {
            ++v;
            if (v == 1 && (m->aspect_mask & 2))
                break;
            if (v == 2 && (m->aspect_mask & 4))
                break;
            if (v >= 3)
                break;
        }
        if (v >= 3) {
            if (m->adaptive_view_offered)
                s.adaptive_view = 1;
            else
                s.display_aspect = 0;
        } else {
            s.display_aspect = v;
        }
        return;
    }
    // With neither labels nor a mask, the order is native, widescreen, adaptive, native, leaving
    // out whatever is not offered. widescreen is cleared on entering adaptive so that the two
    // flags are not both set by this cycle.
    if (adaptive_on) {
        s.adaptive_view = 0;
        s.widescreen = 0;
    } else if (!s.widescreen && m->widescreen_offered) {
        s.widescreen = 1;
    } else if (m->adaptive_view_offered) {
        s.widescreen = 0;
        s.adaptive_view = 1;
    } else {
        s.widescreen = 0;
    }
}

const char *launcher_model_view_mode_label(const LauncherModel *m)
{
    // Adaptive is tested first because it overrides the fixed view in the cycle as well;
    // display_aspect or widescreen may still hold an older choice underneath.
    if (m->adaptive_view_offered && m->settings.adaptive_view)
        return "Adaptive";
    if (m->aspect_labels)
        return m->aspect_labels[clamp(m->settings.display_aspect, 0, m->aspect_count - 1)];
    if (!m->aspect_mask)
        return m->settings.widescreen ? "16:9 fixed" : "Native";
    return aspect_builtin_label(m->settings.display_aspect);
}

void launcher_model_cycle_aspect(LauncherModel *m)
{
    MirselLauncherCSettings &s = S(m);
    // While adaptive view is active in either fullscreen mode, the aspect is left as it is. In a
    // window it can still be changed.
    if (m->adaptive_view_offered && s.adaptive_view && s.fullscreen != 0)
        return;
    if (m->aspect_labels) {
        const int cur = s.display_aspect < 0 ? 0 : clamp(s.display_aspect, 0, m->aspect_count - 1);
        s.display_aspect = (cur + 1) % m->aspect_count;
        return;
    }
    if (!m->aspect_mask)
        return;
    const int cur = s.display_aspect;
    // Works out the plain successor first, then checks it against the mask. Negative values count
    // as 0, so they go to 1, and values above 2 go back to 0.
    const int next = cur < 0 ? 1 : cur > 2 ? 0 : (cur + 1) % 3;
    // If aspect 1 is not allowed, the fallback tries 2 and then 0. With a mask of 4, 0 goes to 2
    // and 2 goes back to 0; with a mask of 2, 1 goes to 0 because aspect 2 is refused.
    if (next == 0 || (next == 1 && (m->aspect_mask & 2)))
        s.display_aspect = next;
    else
        s.display_aspect = (m->aspect_mask & 4) ? 2 : 0;
}

const char *launcher_model_aspect_label(const LauncherModel *m)
{
    if (m->aspect_labels)
        return m->aspect_labels[clamp(m->settings.display_aspect, 0, m->aspect_count - 1)];
    return aspect_builtin_label(m->settings.display_aspect);
}

bool launcher_model_aspect_offered(const LauncherModel *m, int kind)
{
    // Kind 0 needs no mask bit, so there is always one aspect to fall back on. Kinds outside 0 to
    // 2 are refused.
    if (kind == 0)
        return true;
    if (kind == 1)
        return (m->aspect_mask & 2) != 0;
    if (kind == 2)
        return (m->aspect_mask & 4) != 0;
    return false;
}

void launcher_model_cycle_display_layout(LauncherModel *m)
{
    if (!m->display_layouts)
        return;
    // The current value is brought into the list before stepping, so an index left over from a
    // longer list moves on from the last valid entry and wraps to 0.
    const int cur = S(m).display_layout < 0 ? 0 : clamp(S(m).display_layout, 0, m->display_layout_count - 1);
    S(m).display_layout = (cur + 1) % m->display_layout_count;
}

const char *launcher_model_display_layout_label(const LauncherModel *m)
{
    if (!m->display_layouts)
        return "Default";
    return m->display_layouts[clamp(m->settings.display_layout, 0, m->display_layout_count - 1)];
}

void launcher_model_ws_cells_delta(LauncherModel *m, int delta)
{
    if (!m->system_profile || !m->system_profile->ws_cells_offered)
        return;
    // Zero stands for the default of 8, so a delta of 1 on an untouched setting gives 9, not 1.
    // The result is at least 1, so stepping never stores 0 again.
    const int cur = S(m).ws_cells == 0 ? 8 : S(m).ws_cells;
    S(m).ws_cells = clamp(cur + delta, 1, 16);
}

const char *launcher_model_ws_cells_label(const LauncherModel *m)
{
    static char text[16];
    // Uses the same reading of 0 as the delta function, so the number shown is the one the next
    // step starts from.
    const int v = m->settings.ws_cells == 0 ? 8 : clamp(m->settings.ws_cells, 1, 16);
    std::snprintf(text, sizeof text, "%d cells", v);
    return text;
}

void launcher_model_cycle_window_size(LauncherModel *m)
{
    static const int kWidths[4] = {960, 1280, 1600, 1920};
    // A width outside the list goes to 1280. That suits an unset width too, since the label shows
    // it as 960 and 1280 is the entry after that.
    S(m).window_width = cycle_next(kWidths, 4, S(m).window_width, 1280);
}

const char *launcher_model_window_size_label(const LauncherModel *m)
{
    static char text[32];
    const int w = m->settings.window_width > 0 ? m->settings.window_width : 960;
    const int a = m->settings.display_aspect;
    // The height follows from the width and aspect and is not stored. Multiplying before dividing
    // keeps the integer result close: 1280 gives 960 at 4:3, 720 at 16:9 and 548 at 21:9, rounded
    // down.
    const int h = a <= 0 ? w * 3 / 4 : a == 1 ? w * 9 / 16 : w * 9 / 21;
    std::snprintf(text, sizeof text, "%d × %d", w, h);
    return text;
}

void launcher_model_cycle_fullscreen(LauncherModel *m)
{
    const int f = S(m).fullscreen;
    // Runs 0, 1, 2 and back to 0, in the order of the label table. A negative value is treated as
    // 0 and so goes to 1.
    S(m).fullscreen = f < 0 ? 1 : f >= 2 ? 0 : f + 1;
}

const char *launcher_model_fullscreen_label(const LauncherModel *m)
{
    static const char *const kLabels[3] = {"Off", "Borderless", "Exclusive"};
    return kLabels[clamp(m->settings.fullscreen, 0, 2)];
}

void launcher_model_set_fullscreen(LauncherModel *m, int mode) { S(m).fullscreen = clamp(mode, 0, 2); }

// Turns on as mode 1, borderless; from either fullscreen mode it goes back to 0. The previous mode
// is not remembered, so exclusive returns as borderless.
void launcher_model_toggle_fullscreen(LauncherModel *m) { S(m).fullscreen = S(m).fullscreen == 0 ? 1 : 0; }

// ---- renderer, resolution and image ----

bool launcher_model_renderer_offered(const LauncherModel *m)
{
    if (!m->renderer_offered)
        return false;
    // An id list, once supplied, decides the matter even when it is empty. Without one, the host's
    // labels or the built-in pair serve, so the choice is still offered.
    return m->renderer_ids ? m->renderer_count > 0 : true;
}

int launcher_model_renderer_count(const LauncherModel *m)
{
    if (m->renderer_ids)
        return m->renderer_count > 0 ? m->renderer_count : 0;
    if (has_labels(m))
        return m->renderer_count;
    // With neither ids nor labels there is a fixed pair, indexes 0 and 1. The label, set and
    // toggle functions assume the same two entries.
    return 2;
}

const char *launcher_model_renderer_label_at(const LauncherModel *m, int i)
{
    if (m->renderer_ids) {
        if (i < 0 || i >= m->renderer_count)
            return "";
        // A missing or empty label falls back to the id at the same index, so the two arrays must
        // run in parallel and both hold renderer_count entries.
        if (m->renderer_labels && !launcher_empty(m->renderer_labels[i]))
            return m->renderer_labels[i];
        return m->renderer_ids[i] ? m->renderer_ids[i] : "";
    }
    if (has_labels(m))
        return (i >= 0 && i < m->renderer_count && m->renderer_labels[i]) ? m->renderer_labels[i] : "";
    if (m->system_profile && m->system_profile->renderer_labels[0])
        return m->system_profile->renderer_labels[i == 0 ? 0 : 1];
    return i == 0 ? "Software" : "OpenGL";
}

const char *launcher_model_renderer_label(const LauncherModel *m)
{
    int i = m->settings.renderer_index;
    // The index is clamped for a label-only list. With ids it is passed on unchanged, and an index
    // out of range shows as an empty string.
    if (!m->renderer_ids && has_labels(m))
        i = clamp(i, 0, m->renderer_count - 1);
    return launcher_model_renderer_label_at(m, i);
}

const char *launcher_model_renderer_note(const LauncherModel *m) { return m->renderer_note; }

const char *launcher_model_renderer_id(const LauncherModel *m) { return m ? m->settings.renderer_name : ""; }

void launcher_model_set_renderer(LauncherModel *m, int i)
{
    if (!m->renderer_offered)
        return;
    if (has_ids(m)) {
        const int idx = clamp(i, 0, m->renderer_count - 1);
        S(m).renderer_index = idx;
        // Index and name are written together. The name is what
        // launcher_model_apply_renderer_settings looks up later, so changing the index alone would
        // be undone there.
        launcher_copy(S(m).renderer_name, m->renderer_ids[idx]);
        return;
    }
    const int max = has_labels(m) ? m->renderer_count - 1 : 1;
    S(m).renderer_index = clamp(i, 0, max);
    // Without ids the index is the whole choice, so the name is cleared to keep an id from an
    // earlier list from lingering.
    S(m).renderer_name[0] = 0;
}

void launcher_model_set_renderer_id(LauncherModel *m, const char *id)
{
    if (!m->renderer_offered || !has_ids(m) || !id)
        return;
    // An id that matches nothing leaves the current choice untouched; there is no fallback to the
    // first entry here. With duplicates the first match wins.
    for (int i = 0; i < m->renderer_count; ++i)
        if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], id) == 0) {
            S(m).renderer_index = i;
            launcher_copy(S(m).renderer_name, m->renderer_ids[i]);
            return;
        }
}

void launcher_model_toggle_renderer(LauncherModel *m)
{
    MirselLauncherCSettings &s = S(m);
    if (has_ids(m)) {
        // Clamps before stepping, so a stale index cannot run past the list: with three renderers,
        // 7 counts as 2 and wraps to 0.
        s.renderer_index = (clamp(s.renderer_index, 0, m->renderer_count - 1) + 1) % m->renderer_count;
        launcher_copy(s.renderer_name, m->renderer_ids[s.renderer_index]);
    } else if (has_labels(m)) {
        s.renderer_index = (clamp(s.renderer_index, 0, m->renderer_count - 1) + 1) % m->renderer_count;
    } else {
        s.renderer_index = s.renderer_index == 0 ? 1 : 0;
    }
}

void launcher_model_apply_renderer_settings(LauncherModel *m)
{
    if (!m->renderer_offered)
        return;
    // Brings a stored choice into line with what the host offers now. With ids the name decides
    // and the index is recomputed from it, so the choice survives a reordered list; without ids
    // the index has to be judged by itself.
    MirselLauncherCSettings &s = S(m);
    if (m->renderer_ids) {
        if (m->renderer_count <= 0) {
            s.renderer_index = 0;
            s.renderer_name[0] = 0;
            return;
        }
        for (int i = 0; i < m->renderer_count; ++i)
            if (m->renderer_ids[i] && std::strcmp(m->renderer_ids[i], s.renderer_name) == 0) {
                s.renderer_index = i;
                return;
            }
        // The stored name is no longer in the list, so both fields move to the first entry
        // together.
        s.renderer_index = 0;
        launcher_copy(s.renderer_name, m->renderer_ids[0]);
        return;
    }
    if (!has_labels(m)) {
        s.renderer_index = s.renderer_index ? 1 : 0;
        return;
    }
    if (s.renderer_index >= 0 && s.renderer_index < m->renderer_count)
        return;
    s.renderer_index = 0;
    // Reached when the index lies outside the label list. The first label containing "OpenGL" is
    // preferred, and the 0 set above stands if there is none. The match is case-sensitive.
    for (int i = 0; i < m->renderer_count; ++i)
        if (m->renderer_labels[i] && std::strstr(m->renderer_labels[i], "OpenGL")) {
            s.renderer_index = i;
            return;
        }
}

bool launcher_model_internal_resolution_offered(const LauncherModel *m)
{
    // Labels and values must both be present, since one index reads from both. The other internal
    // resolution functions go through this test, directly or by way of the count, which is 0 when
    // it fails.
    return m->resolution_offered && m->resolution_labels && m->resolution_values && m->resolution_count > 0;
}

int launcher_model_internal_resolution_count(const LauncherModel *m)
{
    return launcher_model_internal_resolution_offered(m) ? m->resolution_count : 0;
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *m, int i)
{
    if (i < 0 || i >= launcher_model_internal_resolution_count(m))
        return "";
    return m->resolution_labels[i] ? m->resolution_labels[i] : "";
}

int launcher_model_internal_resolution_index(const LauncherModel *m)
{
    // The setting stores the value, not the position, so the index is searched for each time. -1
    // means the value is not in the list, and label_at turns that into an empty string.
    const int n = launcher_model_internal_resolution_count(m);
    for (int i = 0; i < n; ++i)
        if (m->resolution_values[i] == m->settings.internal_resolution)
            return i;
    return -1;
}

const char *launcher_model_internal_resolution_label(const LauncherModel *m)
{
    return launcher_model_internal_resolution_label_at(m, launcher_model_internal_resolution_index(m));
}

void launcher_model_set_internal_resolution(LauncherModel *m, int i)
{
    if (i >= 0 && i < launcher_model_internal_resolution_count(m))
        S(m).internal_resolution = m->resolution_values[i];
}

const char *launcher_model_internal_resolution_note(const LauncherModel *m)
{
    return launcher_model_internal_resolution_offered(m) ? m->resolution_note : nullptr;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *m)
{
    // A stored value still in the list is kept; otherwise the first one is taken. The offered test
    // guarantees that entry 0 exists.
    if (launcher_model_internal_resolution_offered(m) && launcher_model_internal_resolution_index(m) < 0)
        S(m).internal_resolution = m->resolution_values[0];
}

void launcher_model_cycle_supersampling(LauncherModel *m)
{
    const int v = S(m).supersampling;
    // Runs 1, 2, 3, 4 and back to 1. Out-of-range values follow the label: 0 or less is shown as
    // 1x and goes to 2, while 5 or more is shown as 4x and goes to 1.
    S(m).supersampling = v <= 0 ? 2 : v >= 5 ? 1 : v % 4 + 1;
}

const char *launcher_model_supersampling_label(const LauncherModel *m)
{
    static char text[16];
    const int v = m->settings.supersampling;
    if (v <= 1)
        return "1x";
    std::snprintf(text, sizeof text, "%dx", v > 4 ? 4 : v);
    return text;
}

void launcher_model_cycle_aa(LauncherModel *m)
{
    static const int kSteps[4] = {0, 2, 4, 8};
    S(m).anti_aliasing = cycle_next(kSteps, 4, S(m).anti_aliasing, 0);
}

const char *launcher_model_aa_label(const LauncherModel *m)
{
    switch (m->settings.anti_aliasing) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // A level outside the cycle is shown as "On" without a number, and the next cycle step turns
    // it to 0.
    default: return "On";
    }
}

void launcher_model_toggle_texture_filter(LauncherModel *m) { S(m).texture_filter = S(m).texture_filter ? 0 : 1; }

const char *launcher_model_texture_filter_label(const LauncherModel *m)
{
    return m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel *m)
{
    if (!m->fmv_filter_offered)
        return;
    const int v = S(m).fmv_filter;
    // The label shows anything outside 1 to 3 as "Bicubic", the last entry, so an out-of-range
    // value goes to 1 just as 4 does.
    S(m).fmv_filter = (v < 1 || v > 4) ? 1 : v % 4 + 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *m)
{
    switch (m->settings.fmv_filter) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    default: return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel *m, const char *path)
{
    if (!m->shaders_offered)
        return;
    launcher_copy(S(m).shader_path, path);
    // Choosing a shader also switches the output method and moves to the second renderer,
    // overwriting the user's renderer choice. An empty path skips this and leaves the renderer
    // alone.
    if (!launcher_empty(path)) {
        S(m).output_method = 2;
        S(m).renderer_index = 1;
        // The name must agree with index 1, so it is taken from the id list if that has a second
        // entry and is otherwise cleared.
        launcher_copy(S(m).renderer_name, (m->renderer_ids && m->renderer_count > 1) ? m->renderer_ids[1] : "");
    }
}

void launcher_model_clear_shader_path(LauncherModel *m)
{
    // Clears the path and nothing else: the output method and renderer set when the shader was
    // chosen stay as they are.
    if (m->shaders_offered)
        S(m).shader_path[0] = 0;
}

void launcher_model_toggle_geometry_correction(LauncherModel *m)
{
    S(m).geometry_correction = !S(m).geometry_correction;
}

void launcher_model_toggle_perspective_texturing(LauncherModel *m)
{
    S(m).perspective_texturing = !S(m).perspective_texturing;
}

bool launcher_model_geometry_correction_inert(const LauncherModel *m)
{
    // Tells whether the correction is switched on but has no effect at the current resolution. It
    // is not inert when switched off, because there is then nothing to report.
    if (!m->settings.geometry_correction)
        return false;
    // Where internal resolution is offered it decides alone, and a value of 1 makes the correction
    // inert. Otherwise supersampling decides, with 0 and 1 both counting as no enlargement.
    if (launcher_model_internal_resolution_offered(m))
        return m->settings.internal_resolution == 1;
    return m->settings.supersampling < 2;
}

void launcher_model_cycle_screen_kind(LauncherModel *m)
{
    const int count =
        m->system_profile && m->system_profile->screen_kind_count > 0 ? m->system_profile->screen_kind_count : 4;
    // With the default of four kinds, 3 wraps to 0; a stored 9 is first clamped to 3 and so also
    // goes to 0.
    S(m).screen_kind = (clamp(S(m).screen_kind, 0, count - 1) + 1) % count;
}

const char *launcher_model_screen_kind_label(const LauncherModel *m)
{
    static const char *const kBuiltIn[4] = {"Raw", "CRT", "Composite", "Trinitron"};
    const LauncherSystemProfile *p = m->system_profile;
    if (p && p->screen_kinds && p->screen_kind_count > 0)
        return p->screen_kinds[clamp(m->settings.screen_kind, 0, p->screen_kind_count - 1)];
    return kBuiltIn[clamp(m->settings.screen_kind, 0, 3)];
}

void launcher_model_toggle_scanlines(LauncherModel *m)
{
    if (!m->scanlines_offered)
        return;
    S(m).scanlines = !S(m).scanlines;
    // Switching on with a strength of 0 would show no change, so it starts at 50. A strength the
    // user set before is kept across toggles.
    if (S(m).scanlines && S(m).scanline_strength == 0)
        S(m).scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *m, int pct)
{
    if (m->scanlines_offered)
        S(m).scanline_strength = clamp(pct, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel *m)
{
    const int v = m->settings.scanline_strength;
    // Zero or anything above 100 reads as 50, the same default the toggle stores. The setting
    // itself is not corrected here.
    return v >= 1 && v <= 100 ? v : 50;
}

void launcher_model_toggle_integer_scale(LauncherModel *m)
{
    if (m->integer_scale_offered)
        S(m).integer_scale = !S(m).integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel *m)
{
    if (m->hd_textures_offered)
        S(m).hd_pack_enabled = !S(m).hd_pack_enabled;
}

void launcher_model_set_hdpack_dir(LauncherModel *m, const char *path) { launcher_copy(S(m).hd_pack_dir, path); }

// ---- frame pacing, sound and system ----

void launcher_model_toggle_frame_interp(LauncherModel *m)
{
    S(m).frame_interpolation = !S(m).frame_interpolation;
}

void launcher_model_cycle_interp_fps(LauncherModel *m)
{
    static const int kRates[6] = {0, 90, 120, 144, 165, 240};
    // Zero is a real entry meaning the display's refresh rate, so 240 wraps to 0 and 0 goes to 90.
    // A custom rate also goes to 90.
    S(m).interpolation_fps = cycle_next(kRates, 6, S(m).interpolation_fps, 90);
}

const char *launcher_model_interp_fps_label(const LauncherModel *m)
{
    static char text[16];
    if (m->settings.interpolation_fps == 0)
        return "Display refresh";
    std::snprintf(text, sizeof text, "%d fps", m->settings.interpolation_fps);
    return text;
}

void launcher_model_cycle_vsync(LauncherModel *m)
{
    if (!m->vsync_offered)
        return;
    const int v = S(m).vsync;
    // Modes are 1 on, 2 off and 3 adaptive, stepping in that order. An unset value is shown as
    // "On", so it goes to 2, the entry after on; going to 1 would look as if nothing had happened.
    S(m).vsync = (v < 1 || v > 3) ? 2 : v % 3 + 1;
}

const char *launcher_model_vsync_label(const LauncherModel *m)
{
    return m->settings.vsync == 2 ? "Off" : m->settings.vsync == 3 ? "Adaptive" : "On";
}

void launcher_model_set_vsync(LauncherModel *m, int mode)
{
    // An invalid mode is ignored, not clamped, because the modes are separate choices and the
    // nearest number would be an arbitrary one.
    if (m->vsync_offered && mode >= 1 && mode <= 3)
        S(m).vsync = mode;
}

void launcher_model_toggle_vsync(LauncherModel *m)
{
    if (m->vsync_offered)
        S(m).vsync = S(m).vsync == 2 ? 1 : 2;
}

void launcher_model_toggle_spu_hq(LauncherModel *m) { S(m).spu_high_quality = !S(m).spu_high_quality; }

void launcher_model_cycle_freq(LauncherModel *m)
{
    static const int kRates[4] = {32000, 44100, 48000, 32040};
    // The order is by position, not by size: 48000 is followed by 32040, which wraps to 32000.
    S(m).audio_freq = cycle_next(kRates, 4, S(m).audio_freq, 32000);
}

const char *launcher_model_freq_label(const LauncherModel *m)
{
    static char text[16];
    std::snprintf(text, sizeof text, "%d Hz", m->settings.audio_freq);
    return text;
}

void launcher_model_volume_delta(LauncherModel *m, int delta)
{
    if (m)
        S(m).volume = clamp(S(m).volume + delta, 0, 100);
}

void launcher_model_set_audio_device(LauncherModel *m, const char *name) { launcher_copy(S(m).audio_device, name); }

const char *launcher_model_audio_device_label(const LauncherModel *m)
{
    return m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_rewind_enabled(LauncherModel *m)
{
    if (m->rewind_offered)
        S(m).rewind_enabled = !S(m).rewind_enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel *m)
{
    static const int kDepths[4] = {50, 100, 150, 200};
    // The fallback is 100 because the label shows an unknown depth as 50, and 100 is the entry
    // after it.
    if (m->rewind_offered)
        S(m).rewind_depth = cycle_next(kDepths, 4, S(m).rewind_depth, 100);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *m)
{
    static const int kDepths[4] = {50, 100, 150, 200};
    static char text[16];
    const int v = m->settings.rewind_depth;
    std::snprintf(text, sizeof text, "%d", in_set(kDepths, 4, v) ? v : 50);
    return text;
}

void launcher_model_cycle_rewind_interval(LauncherModel *m)
{
    static const int kIntervals[6] = {1, 4, 8, 12, 15, 30};
    if (m->rewind_offered)
        S(m).rewind_interval = cycle_next(kIntervals, 6, S(m).rewind_interval, 30);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *m)
{
    // 15 is left out because it is the fallback: it prints as 15 either way. Unknown intervals are
    // therefore shown as 15, and the cycle sends them to 30, the entry after it.
    static const int kShown[5] = {1, 4, 8, 12, 30};
    static char text[16];
    const int v = m->settings.rewind_interval;
    std::snprintf(text, sizeof text, "%d", in_set(kShown, 5, v) ? v : 15);
    return text;
}

void launcher_model_toggle_skip_fmv(LauncherModel *m) { S(m).skip_fmv = !S(m).skip_fmv; }

void launcher_model_toggle_turbo_loads(LauncherModel *m) { S(m).turbo_loads = !S(m).turbo_loads; }

void launcher_model_cycle_language(LauncherModel *m)
{
    if (m->language_labels && m->language_count > 0)
        S(m).language_index = (clamp(S(m).language_index, 0, m->language_count - 1) + 1) % m->language_count;
}

const char *launcher_model_language_label(const LauncherModel *m)
{
    if (!m->language_labels || m->language_count <= 0)
        return "";
    const char *name = m->language_labels[clamp(m->settings.language_index, 0, m->language_count - 1)];
    return name ? name : "";
}

void launcher_model_cycle_deadzone_pct(LauncherModel *m)
{
    // Rounds down to a multiple of 5 and then adds 5, so 12 becomes 15 and 48 becomes 50. From 50
    // the sum is 55, which wraps to 0.
    int z = clamp(S(m).deadzone[0], 0, 50) / 5 * 5 + 5;
    if (z > 50)
        z = 0;
    // Both entries get the same value. Entry 0 is the one read for the step and the label, so a
    // different value in entry 1 is overwritten.
    S(m).deadzone[0] = S(m).deadzone[1] = z;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *m)
{
    static char text[16];
    std::snprintf(text, sizeof text, "%d%%", clamp(m->settings.deadzone[0], 0, 50));
    return text;
}

void launcher_model_set_gyro_sensitivity(LauncherModel *m, float value)
{
    if (m->motion_offered)
        S(m).gyro_sensitivity = clamp(value, 0.25f, 4.0f);
}

void launcher_model_request_skip_toggle(LauncherModel *m)
{
    // Switching the skip off takes effect at once. Switching it on only raises the pending flag,
    // and the setting changes when launcher_model_skip_confirm is called.
    if (S(m).skip_launcher)
        S(m).skip_launcher = 0;
    else
        m->skip_confirm_pending = 1;
}

void launcher_model_skip_confirm(LauncherModel *m)
{
    S(m).skip_launcher = 1;
    // Both ways out of the question, confirm and cancel, must clear the flag, or the request would
    // stay open.
    m->skip_confirm_pending = 0;
}

void launcher_model_skip_cancel(LauncherModel *m) { m->skip_confirm_pending = 0; }
