// launcher/launcher_imgui.cpp — the UI shell: the shared widgets, the panel registry, and the one
// full-window frame with its backdrop, header, view body, footer and dialogs.
#include "launcher/launcher_imgui.h"

#include "launcher/launcher_imgui_compat.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_network.h"
#include "launcher/launcher_pages.h"
#include "launcher/launcher_text.h"
#include "launcher/launcher_ui_util.h"

#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>

// Draws the whole launcher window anew each frame from the shared LauncherModel: draw_ui paints
// the backdrop, then lets netplay_presence correct the current view before the header, body,
// footer, wizard and dialogs read it. Buttons change the model, and what is drawn afterwards
// follows from it. Dialogs are driven by open flags, which lng_begin_modal turns into opening and
// closing an ImGui popup. Panels are found by string id in a fixed table and can be withheld by an
// availability callback. The widgets draw into ImGui's current window, and two of them take their
// theme from the global g_th.
bool g_game_fill_h = false;
bool g_save_fill_h = false;
// Cleared by netplay_presence both on entering and on leaving the lobby view, so a value set
// during one lobby does not carry over into the next.
bool g_lobby_settings_synced = false;

namespace {

// Turns null into an empty string, so the result can go straight to ImGui. Some results are used
// as printf formats, so a replaced text must keep the same conversions in the same order.
const char *T(const char *text) { return launcher_i18n_text(text); }

// The row with a null id ends the table; launcher_panel_find stops there, so it must stay last. A
// null fourth column means the panel is available without a check, otherwise that function is
// asked on each lookup through find_composed.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Shell statics: the sign-in wait's start.
double s_signin_wait_start = -1.0;
// Copied from np_status when a join fails, because np_status is general netplay text that other
// steps also write, such as the sign-in view.
char s_join_error[160];

// Translates the label and greys the button out when disabled. The label is also the ImGui id, so
// two buttons with the same text in one window need different ids.
bool button(const char *label, float w, float h, bool enabled = true)
{
    // BeginDisabled and EndDisabled must pair up within the frame; both tests read the same
    // unchanged argument, so they do.
    if (!enabled)
        ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(T(label), ImVec2(w, h));
    if (!enabled)
        ImGui::EndDisabled();
    return pressed && enabled;
}

// Paints on ImGui's background list, which lies behind all windows; it shows through because
// draw_ui opens its window without a background.
void draw_backdrop(const LauncherTheme &th)
{
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImDrawList *bg = ImGui::GetBackgroundDrawList();
    const ImVec2 a = vp->Pos, b(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    // The vertical gradient runs from bg to bg_mid and back, with its brightest or darkest band at
    // 42% of the height: for a viewport 1000 px high, at 420 px. Both rectangles share that edge
    // and its colour, so no seam shows.
    const float split = a.y + vp->Size.y * 0.42f;
    const ImU32 c_bg = lng_u32(th.bg), c_mid = lng_u32(th.bg_mid);
    bg->AddRectFilledMultiColor(a, ImVec2(b.x, split), c_bg, c_bg, c_mid, c_mid);
    bg->AddRectFilledMultiColor(ImVec2(a.x, split), b, c_mid, c_mid, c_bg, c_bg);
    const ImU32 glow = lng_u32(th.accent, 0.10f), none = lng_u32(th.accent, 0.0f);
    // The accent glow fades from 10% opacity at the top edge to nothing 90 px below it.
    bg->AddRectFilledMultiColor(a, ImVec2(b.x, a.y + 90.0f), glow, glow, none, none);
    if (th.scanlines) {
        ImDrawList *fg = ImGui::GetForegroundDrawList();
        const ImU32 line = lng_u32(th.shadow);
        for (float y = a.y; y < b.y; y += 3.0f)
            fg->AddRectFilled(ImVec2(a.x, y), ImVec2(b.x, y + 1.0f), line);
    }
}

// Keeps the view in step with the lobby state. Being in a lobby forces view 7 from whatever view
// is current, and losing the lobby while in view 7 returns to view 3. It acts only on a mismatch,
// so a steady state costs two comparisons and resets nothing.
void netplay_presence(LauncherModel *m)
{
    if (!m->netplay_available)
        return;
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    // The host's in_lobby callback, when there is one, decides alone; np_direct_lobby counts only
    // without it.
    const bool in_lobby = np && np->in_lobby ? np->in_lobby(np->user_data) != 0 : m->np_direct_lobby != 0;
    if (in_lobby && m->view != 7) {
        launcher_model_set_view(m, 7);
        g_lobby_settings_synced = false;
    } else if (!in_lobby && m->view == 7) {
        // Lobby leftovers are cleared before the view changes: the direct-lobby flag, so the
        // fallback above does not pull the user back in, the two open sub-panels, and the
        // list-requested mark.
        m->np_direct_lobby = 0;
        m->np_lobby_settings_open = m->np_lobby_mods_open = 0;
        m->np_list_requested = 0;
        launcher_model_set_view(m, 3);
        g_lobby_settings_synced = false;
    }
}

// The first enabled, listed feature's name and how many more there are.
std::string lobby_mods_label(const LauncherModel *m)
{
    const MirselLauncherCModProvider *p = m->mods;
    if (!p)
        return T("LOBBY");
    int listed = 0;
    std::string first;
    if (p->feature_count && p->feature_get) {
        const int n = p->feature_count(p->user_data);
        // Counts only features that the provider returns, that are enabled, and that
        // launcher_mod_feature_listed accepts. The struct is zeroed for each call, so nothing from
        // the previous feature remains in fields the provider leaves alone.
        for (int i = 0; i < n; ++i) {
            MirselLauncherCModFeature f;
            std::memset(&f, 0, sizeof f);
            if (!p->feature_get(p->user_data, i, &f) || !f.enabled || !launcher_mod_feature_listed(p, &f))
                continue;
            if (listed++ == 0)
                first = f.name;
        }
    }
    char text[256];
    // With three listed features, the first called Foo, listed is 3 and the label reads "Mods: Foo
    // +2 more". A longer text is cut to fit the 256-byte buffer.
    if (listed == 0)
        std::snprintf(text, sizeof text, "%s", T("Mods: vanilla match"));
    else if (listed == 1)
        std::snprintf(text, sizeof text, T("Mods: %s"), first.c_str());
    else
        std::snprintf(text, sizeof text, T("Mods: %s +%d more"), first.c_str(), listed - 1);
    return text;
}

// Lays out the brand and title from the left with ImGui's cursor, then jumps to absolute positions
// for the right-hand items, and finally puts the cursor back below the title block for the divider
// and the body.
void draw_header(LauncherModel *m, const LauncherTheme &th)
{
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float line = ImGui::GetTextLineHeight();
    const float title_size = th.font_size * 1.55f;
    // Brand mark, fitted into 130 x 32 (a 44 x 33 box without a brand).
    float bw = 44.0f, bh = 33.0f;
    if (g_brand.id && g_brand.width > 0 && g_brand.height > 0) {
        // The smaller ratio keeps the proportions and fits both limits: a 260 x 32 image gives
        // min(0.5, 1) = 0.5 and is drawn at 130 x 16. The test above also keeps a zero size out of
        // the division.
        const float k = std::min(130.0f / float(g_brand.width), 32.0f / float(g_brand.height));
        bw = float(g_brand.width) * k;
        bh = float(g_brand.height) * k;
    }
    // Centres the image on the title line. With a 16 px font the title is 24.8 px, so an image 32
    // px high starts 3.6 px above the line.
    const float by = top.y + (title_size - bh) * 0.5f;
    if (g_brand.id)
        ImGui::GetWindowDrawList()->AddImage(ImTextureID(uintptr_t(g_brand.id)), ImVec2(top.x, by),
                                             ImVec2(top.x + bw, by + bh));
    // Draw-list images and text do not move ImGui's layout cursor, so a Dummy of the same width
    // reserves the space; the title below is handled the same way.
    ImGui::Dummy(ImVec2(bw, title_size));
    ImGui::SameLine(0.0f, th.spacing_x);
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), title_size, at, lng_u32(th.text), m->title);
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(title_size, FLT_MAX, 0.0f, m->title);
    ImGui::Dummy(size);
    launcher_layout_note("header.title");
    if (g_wordmark.id && g_wordmark.width > 0 && g_wordmark.height > 0) {
        const float k = std::min(240.0f / float(g_wordmark.width), 20.0f / float(g_wordmark.height));
        ImGui::Image(ImTextureID(uintptr_t(g_wordmark.id)),
                     ImVec2(float(g_wordmark.width) * k, float(g_wordmark.height) * k));
    } else {
        lng_text(th.label, m->platform_name ? m->platform_name : "");
    }
    ImGui::EndGroup();
    const float header_bottom = ImGui::GetCursorScreenPos().y;
    (void)line;

    // Buttons at the right end of the header line, 6 px below its top.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x;
    // place() moves the cursor to the right end of the header, so the position under the title is
    // kept here and restored after the buttons.
    const ImVec2 saved = ImGui::GetCursorScreenPos();
    auto place = [&](float x) { ImGui::SetCursorScreenPos(ImVec2(x, top.y + 6.0f)); };
    if (m->view == 0) {
        // Settings is offered in any case, the other three only when the model has something
        // behind them. labels and views are filled in step, since one index reads both.
        const char *labels[4];
        int views[4], n = 0;
        labels[n] = "Settings", views[n++] = 1;
        if (m->mods)
            labels[n] = "Mods", views[n++] = 4;
        if (m->assist_mode)
            labels[n] = "Assist Tools", views[n++] = 5;
        if (!launcher_empty(m->credits_text))
            labels[n] = "Credits", views[n++] = 6;
        // Buttons are 110 px wide with 6 px gaps, and the row ends at the right margin: four take
        // 4 x 110 + 3 x 6 = 458 px, and each starts 116 px after the last.
        float x = right - (110.0f * float(n) + 6.0f * float(n - 1));
        for (int i = 0; i < n; ++i, x += 116.0f) {
            place(x);
            char id[64];
            // ImGui does not show what follows "##" but includes it in the id, so the index keeps
            // the ids apart even if two translations are equal. The layout note uses the
            // untranslated label and so does not change with the language.
            std::snprintf(id, sizeof id, "%s##hdr%d", T(labels[i]), i);
            if (ImGui::Button(id, ImVec2(110.0f, 34.0f)))
                launcher_model_set_view(m, views[i]);
            char note[64];
            std::snprintf(note, sizeof note, "header.%s", labels[i]);
            launcher_layout_note(note);
        }
    } else if (m->view == 7) {
        // The lobby has no Back button: netplay_presence would switch straight back to view 7
        // while the lobby lasts. The mod summary takes its place, right-aligned by its measured
        // width.
        const std::string label = lobby_mods_label(m);
        const float w = ImGui::CalcTextSize(label.c_str()).x;
        place(right - w);
        lng_text(th.accent_alt, label.c_str());
    } else {
        place(right - 110.0f);
        if (ImGui::Button(T("< Back"), ImVec2(110.0f, 34.0f)))
            launcher_model_set_view(m, (m->view == 3 || m->view == 9) ? 8 : 0);
        launcher_layout_note("header.Back");
        if ((m->view == 3 || m->view == 8) && m->netplay_available) {
            // Placed left of Back by that button's 110 px, a 6 px gap and its own 170 px.
            place(right - 110.0f - 6.0f - 170.0f);
            const char *name = np_effective_name(m);
            if (ImGui::Button(launcher_empty(name) ? T("Set player name") : name, ImVec2(170.0f, 34.0f)))
                np_open_name_modal(m);
        }
    }
    ImGui::SetCursorScreenPos(ImVec2(saved.x, std::max(saved.y, header_bottom)));

    // Divider: a fading rule with a soft glow.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float y = p.y + 6.0f;
    static const float kGlow[3] = {0.05f, 0.033f, 0.017f};
    // Three nested rectangles grow by 2, 4 and 6 px around the rule. They overlap, so their
    // opacities add up to about 0.10 beside the rule and fall to 0.017 at the outer edge; to the
    // right each fades to nothing.
    for (int i = 0; i < 3; ++i) {
        const float g = 2.0f * float(i + 1);
        dl->AddRectFilledMultiColor(ImVec2(p.x - g, y - g), ImVec2(p.x + w + g, y + 2.0f + g),
                                    lng_u32(th.accent_alt, kGlow[i]), lng_u32(th.accent_alt, 0.0f),
                                    lng_u32(th.accent_alt, 0.0f), lng_u32(th.accent_alt, kGlow[i]));
    }
    dl->AddRectFilledMultiColor(ImVec2(p.x, y), ImVec2(p.x + w, y + 2.0f), lng_u32(th.accent_alt, 0.9f),
                                lng_u32(th.accent_alt, 0.15f), lng_u32(th.accent_alt, 0.15f),
                                lng_u32(th.accent_alt, 0.9f));
    // The rule is drawn 6 to 8 px below the cursor, so 14 px leaves an even 6 px under it.
    ImGui::Dummy(ImVec2(w, 14.0f));
}

void draw_rom_patch_block(LauncherModel *m, const LauncherTheme &th)
{
    // ImGui wants EndChild even when BeginChild returns false, unlike EndPopup, which is called
    // only after a successful begin.
    if (!ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true)) {
        ImGui::EndChild();
        return;
    }
    eyebrow_tracked("ROM PATCH");
    // The checkbox edits a local copy and the model does the switching, so the box shows the
    // model's own state again on the next frame.
    bool enabled = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(T("Enable ROM patch"), &enabled))
        launcher_model_toggle_rom_patch(m);
    ImGui::SameLine();
    // The callback holds the model pointer, so the model must still exist whenever the picker
    // calls back. A null path leaves the current patch as it is.
    if (button("Browse...", 95.0f, 28.0f))
        ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                     [m](const char *path) {
                         if (path)
                             launcher_model_set_rom_patch(m, path);
                     });
    ImGui::SameLine();
    if (button("Clear", 70.0f, 28.0f, m->settings.rom_patch_path[0] != 0))
        launcher_model_clear_rom_patch(m);
    char shown[512];
    // The path is shortened from the left to the free width, which keeps the file name visible;
    // the tooltip below gives the full path.
    if (m->settings.rom_patch_path[0])
        elide_left(m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    else
        launcher_copy(shown, T("No patch selected"));
    lng_text(th.label, shown);
    if (m->settings.rom_patch_path[0] && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", m->settings.rom_patch_path);
    if (!launcher_empty(m->rom_patch_texts[0]))
        lng_text(th.text, m->rom_patch_texts[0], true);
    if (m->rom_patch_message[0])
        lng_text(th.accent, m->rom_patch_message, true);
    ImGui::EndChild();
}

void draw_mods_view(LauncherModel *m, const LauncherTheme &th)
{
    if (m->rom_patch_offered)
        draw_rom_patch_block(m, th);
    const MirselLauncherCModProvider *p = m->mods;
    // The error list needs both callbacks; with either one missing, or a count of zero, the
    // section is left out.
    if (p && p->load_error_count && p->load_error_get) {
        const int n = p->load_error_count(p->user_data);
        if (n > 0) {
            char head[96];
            std::snprintf(head, sizeof head,
                          T(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), n);
            if (ImGui::CollapsingHeader(head)) {
                lng_text(th.label,
                         "These are not installed. Fix the manifest and restart, or run: razove validate <path>", true);
                for (int i = 0; i < n; ++i) {
                    MirselLauncherCModDiagnostic d;
                    std::memset(&d, 0, sizeof d);
                    // An entry the provider declines to return is skipped, so fewer entries than
                    // the heading's count may be shown.
                    if (!p->load_error_get(p->user_data, i, &d))
                        continue;
                    lng_text(th.warn, d.message, true);
                    lng_text(th.label, d.code, true);
                }
            }
        }
    }
    if (mod_feature_mode(p)) {
        if (ImGui::RadioButton(T("Features"), !m->mods_page_packages))
            m->mods_page_packages = 0;
        launcher_layout_note("mods.page_features");
        ImGui::SameLine();
        if (ImGui::RadioButton(T("Installed packages"), m->mods_page_packages))
            m->mods_page_packages = 1;
        launcher_layout_note("mods.page_packages");
    } else {
        // Without feature mode there is no page choice, so the flag is forced to packages; a value
        // left at 0 would otherwise select the features page below.
        m->mods_page_packages = 1;
    }
    if (m->mods_page_packages)
        draw_mod_packages(m, th);
    else
        draw_mod_features(m, th);
}

// Polls the host's sign-in state once a frame and shows the matching page. From the code: 1 is
// waiting, 2 is signed in, 3 may carry an error text; any value but 1 and 2 offers the sign-in
// button. Returning early is fine here, as draw_body closes the surrounding child window.
void draw_signin_view(LauncherModel *m, const LauncherTheme &th)
{
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    if (!np)
        return;
    // Pumped before the state is read, so a change made by the pump shows in this same frame.
    if (np->pump)
        np->pump(np->user_data);
    const int state = np->sign_in_state ? np->sign_in_state(np->user_data) : 0;
    // Success leaves this view at once: mode 2 is set before view 3 opens, so the netplay page
    // finds it in place when it is drawn.
    if (state == 2) {
        m->np_mode = 2;
        launcher_model_set_view(m, 3);
        launcher_copy(m->np_status, T("Connecting to lobby server…"));
        return;
    }
    lng_text(th.accent_alt, "SIGN IN");
    lng_text(th.text,
             "Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
             "any other that uses it.",
             true);
    lng_text(th.label,
             "Online play on this server needs an account. LAN and Direct IP do not — go back and pick those to play "
             "without signing in.",
             true);
    if (state == 1) {
        // A negative start means no wait is being timed. The first waiting frame stores the time,
        // and later frames measure against it; after more than 10 seconds the retry button
        // appears.
        if (s_signin_wait_start < 0.0)
            s_signin_wait_start = ImGui::GetTime();
        lng_text(th.text, "Waiting for Discord…");
        lng_text(th.label, "Finish signing in on the page that opened in your browser. This screen will move on by itself.",
                 true);
        if (ImGui::GetTime() - s_signin_wait_start > 10.0) {
            lng_text(th.label,
                     "Still waiting. If the browser never opened, or you closed the page, start again:", true);
            // The button stands first in the condition so that it is drawn even when the host has
            // no sign_in_start; a click then does nothing.
            if (ImGui::Button(T("Retry Discord Sign In")) && np->sign_in_start)
                np->sign_in_start(np->user_data);
        }
    } else {
        s_signin_wait_start = -1.0;
        if (ImGui::Button(T("Sign in with Discord")) && np->sign_in_start)
            np->sign_in_start(np->user_data);
        if (state == 3 && np->sign_in_error) {
            const char *e = np->sign_in_error(np->user_data);
            if (!launcher_empty(e))
                lng_text(th.warn, e, true);
        }
    }
    if (button("Back", 120.0f, 34.0f))
        launcher_model_set_view(m, 8);
}

// Draws the current view in a child window that scrolls by itself while the header and footer stay
// in place. Only the dashboard is given the window width.
void draw_body(LauncherModel *m, const LauncherTheme &th, int width)
{
    // Leaves 92 px for the footer, but never makes the body lower than 80 px: with 500 px left it
    // gets 408, with 150 px left it gets 80 rather than 58.
    const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0.0f, h), false);
    // The transparent colour is needed only while this child begins; popping it here lets child
    // windows inside the views use the theme's own background.
    ImGui::PopStyleColor();
    // The view numbers are plain integers shared with draw_header and netplay_presence, so a
    // renumbering must cover all three. A number without a case leaves the body empty.
    switch (m->view) {
    case 0: draw_dashboard(m, th, float(width)); break;
    case 1: draw_settings(m, th); break;
    case 2:
        // The controller page appears only if the system profile lists it and the panel reports
        // itself available; otherwise the body stays blank and Back still works.
        if (const LauncherPanel *p = find_composed(m->system_profile->controller_panels, "controller_config", m))
            p->draw(m, th);
        break;
    case 3: draw_netplay(m, th); break;
    case 4: draw_mods_view(m, th); break;
    case 5: draw_assist_tools(m, th); break;
    case 6:
        ImGui::BeginChild("credits_page");
        eyebrow_tracked("CREDITS");
        lng_text(th.text, launcher_empty(m->credits_text) ? "Credits have not been supplied for this title." : m->credits_text,
                 true);
        ImGui::EndChild();
        break;
    case 7: draw_lobby(m, th); break;
    case 8: draw_netplay_mode_page(m, th); break;
    case 9: draw_signin_view(m, th); break;
    default: break;
    }
    ImGui::EndChild();
}

const char *k_bios_rebuild_note =
    "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and rebuild "
    "the game binary with your current disc and toolchain. OpenBIOS switches never need this — use Use OpenBIOS "
    "instead.";

// The two BIOS questions: a picked BIOS that needs preparing, and Play pressed with such a BIOS.
void draw_bios_dialog(LauncherModel *m, const LauncherTheme &th, bool play_variant)
{
    const char *title = play_variant ? "BIOS not ready to Play" : "Switch BIOS?";
    if (!lng_begin_modal(title, play_variant ? m->bios_play_prompt : m->bios_confirm_pending, 560.0f))
        return;
    // True when the model offers its own way of preparing the BIOS. It then supplies the button
    // text and the note, and the disc requirement further down does not apply.
    const bool prepare = launcher_model_bios_prepare_available(m);
    if (play_variant)
        lng_text(th.text,
                 "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
                 "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
                 true);
    else
        lng_text(th.text, prepare ? launcher_model_bios_prepare_note(m) : k_bios_rebuild_note, true);
    const char *path = play_variant ? m->settings.bios_path : m->bios_pending_path;
    char line[600];
    // An empty path stands for OpenBIOS, both here and in the request made by the Use OpenBIOS
    // button.
    std::snprintf(line, sizeof line, "%s %s", T(play_variant ? "Current selection:" : "Selected:"),
                  path[0] ? path : "OpenBIOS");
    lng_text(th.label, line, true);
    if (m->job_error[0])
        lng_text(th.warn, m->job_error, true);
    // Generating needs a selected disc image and at least one of the two prepare_disc entries; the
    // tooltip on the disabled button names the disc first when that is what is missing.
    const bool can_generate = m->rom_selected && (m->prepare_disc_a || m->prepare_disc_b);
    if (prepare) {
        if (button(launcher_model_bios_prepare_button(m), 200.0f, 32.0f))
            play_variant ? launcher_model_bios_play_generate(m) : launcher_model_bios_confirm_accept(m);
    } else {
        if (button("Generate & rebuild…", 200.0f, 32.0f, can_generate))
            play_variant ? launcher_model_bios_play_generate(m) : launcher_model_bios_confirm_accept(m);
        if (!can_generate)
            lng::delayed_tooltip(T(!m->rom_selected ? "Select a disc image first"
                                   : "Generate is unavailable."));
    }
    launcher_layout_note(play_variant ? "bios_play.generate" : "bios_switch.generate");
    ImGui::SameLine();
    if (button("Use OpenBIOS", 130.0f, 32.0f)) {
        if (play_variant) {
            launcher_model_bios_play_use_openbios(m);
        } else {
            // The pending question is cancelled before the empty path is requested, so the cancel
            // cannot discard the new request.
            launcher_model_bios_confirm_cancel(m);
            launcher_model_request_bios_path(m, "");
        }
    }
    launcher_layout_note(play_variant ? "bios_play.openbios" : "bios_switch.openbios");
    ImGui::SameLine();
    if (button("Cancel", 100.0f, 32.0f))
        play_variant ? launcher_model_bios_play_cancel(m) : launcher_model_bios_confirm_cancel(m);
    launcher_layout_note(play_variant ? "bios_play.cancel" : "bios_switch.cancel");
    ImGui::EndPopup();
}

// Shared body of the simple yes/no dialogs. It never closes the popup itself: on_ok and on_cancel
// are expected to clear the flag passed as open, and lng_begin_modal closes the popup when it next
// sees it false.
void draw_confirm(const char *title, bool open, const char *const *texts, int text_count, const char *ok_label,
                  float ok_width, void (*on_ok)(LauncherModel *), void (*on_cancel)(LauncherModel *),
                  LauncherModel *m, const LauncherTheme &th, const char *note_prefix, bool ok_first)
{
    if (!lng_begin_modal(title, open, 520.0f))
        return;
    for (int i = 0; i < text_count; ++i)
        lng_text(th.text, texts[i], true);
    char note[96];
    auto ok = [&] {
        if (button(ok_label, ok_width, 32.0f))
            on_ok(m);
        std::snprintf(note, sizeof note, "%s.ok", note_prefix);
        launcher_layout_note(note);
    };
    auto cancel = [&] {
        if (button("Cancel", ok_first ? 100.0f : 120.0f, 32.0f))
            on_cancel(m);
        std::snprintf(note, sizeof note, "%s.cancel", note_prefix);
        launcher_layout_note(note);
    };
    // The order changes only the layout and the width of Cancel; the layout notes keep the same
    // names, such as "pgo.ok" and "pgo.cancel", either way.
    if (ok_first) {
        ok();
        ImGui::SameLine();
        cancel();
    } else {
        cancel();
        ImGui::SameLine();
        ok();
    }
    ImGui::EndPopup();
}

void draw_join_lobby(LauncherModel *m, const LauncherTheme &th)
{
    // A reference into the model, so setting it to 0 below closes the prompt on the next frame.
    uint8_t &s_open = m->np_password_prompt_open;
    if (!lng_begin_modal("Join Lobby", s_open && m->netplay_available, 420.0f))
        return;
    ImGui::InputText(T("Password"), m->np_join_password, sizeof m->np_join_password, ImGuiInputTextFlags_Password);
    if (s_join_error[0])
        lng_text(th.warn, s_join_error, true);
    if (ImGui::Button(T("Cancel")))
        s_open = 0;
    ImGui::SameLine();
    const MirselLauncherCNetplayCallbacks *np = m->netplay;
    if (ImGui::Button(T("Join")) && np) {
        // A failed join keeps the prompt and the typed password, and shows the status text as the
        // reason, so the user can correct it and try again.
        if (np_join_selected(m, m->np_join_password)) {
            s_open = 0;
            s_join_error[0] = 0;
        } else {
            launcher_copy(s_join_error, m->np_status);
        }
    }
    ImGui::EndPopup();
}

// Called each frame for all dialogs; those whose flag is clear return from lng_begin_modal without
// drawing. They must be called even then, since that call is also what closes a popup whose flag
// has just been cleared.
void draw_dialogs(LauncherModel *m, const LauncherTheme &th)
{
    draw_bios_dialog(m, th, false);
    draw_bios_dialog(m, th, true);
    {
        const char *texts[3] = {!launcher_empty(m->pgo_texts[0]) ? m->pgo_texts[0]
                                                                 : "Rebuilds the game with profile-guided optimisation "
                                                                   "trained on its movies.",
                                "Expect several minutes. Keep this launcher open until training finishes, then the "
                                "optimized binary relaunches.",
                                "Each peer may run this independently for rollback netplay. Digests must still match."};
        draw_confirm("Optimize FMV Playback?", m->pgo_confirm_pending, texts, 3, "Start training", 160.0f,
                     launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel, m, th, "pgo", true);
    }
    {
        const char *texts[3] = {"This regenerates game C from game.toml (including load_charge_batch for VLC leaves), "
                                "then rebuilds. It does not disable load-delay and does not run PGO training.",
                                "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary "
                                "when done.",
                                "Both peers need the same load_charge_batch setting for matching rollback digests."};
        draw_confirm("Apply FMV Timing Opt?", m->fmv_timing_confirm_pending, texts, 3, "Generate & rebuild", 180.0f,
                     launcher_model_fmv_timing_confirm_accept, launcher_model_fmv_timing_confirm_cancel, m, th,
                     "fmv_timing", true);
    }
    // An embedded picker is drawn elsewhere, so the modal is used only for one that is active and
    // not embedded. The leading "##" also drops the title bar, see lng_begin_modal.
    if (lng_begin_modal("##builtin_picker_modal", builtin_picker_active() && !builtin_picker_embedded(), 720.0f)) {
        draw_builtin_rom_picker_contents(m, th, true);
        ImGui::EndPopup();
    }
    {
        const char *texts[1] = {"The launcher will no longer appear - the game boots straight in. Run with "
                                "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back."};
        if (lng_begin_modal("Skip the launcher on boot?", m->skip_confirm_pending, 520.0f)) {
            lng_text(th.text, texts[0], true);
            if (button("Cancel", 120.0f, 32.0f))
                launcher_model_skip_cancel(m);
            launcher_layout_note("skip.cancel");
            ImGui::SameLine();
            if (button("Skip on Boot", 140.0f, 32.0f))
                launcher_model_skip_confirm(m);
            launcher_layout_note("skip.ok");
            ImGui::EndPopup();
        }
    }
    draw_netplay_modals(m, th);
    draw_join_lobby(m, th);
    if (lng_begin_modal("Restore default settings?", m->restore_confirm_pending, 520.0f)) {
        lng_text(th.text,
                 "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save "
                 "states are not changed.",
                 true);
        if (button("Cancel", 120.0f, 32.0f))
            launcher_model_cancel_restore_defaults(m);
        ImGui::SameLine();
        if (button("Restore Defaults", 150.0f, 32.0f))
            launcher_model_restore_defaults(m);
        ImGui::EndPopup();
    }
}

}  // namespace

// ---- widgets ----

void lng_text(const float colour[4], const char *text, bool wrap)
{
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
    if (wrap)
        ImGui::TextWrapped("%s", T(text));
    else
        ImGui::TextUnformatted(T(text));
    ImGui::PopStyleColor();
}

// Makes an ImGui popup follow a flag owned by the caller. Returns true only when the caller should
// draw the contents and then call EndPopup; after false, EndPopup must not be called. The title is
// hashed with the current id stack, so each dialog has to be called from the same place in the
// stack every frame.
bool lng_begin_modal(const char *title, bool open, float width)
{
    const bool showing = ImGui::IsPopupOpen(title);
    // OpenPopup is called only on the change to open; calling it each frame would keep restarting
    // the popup.
    if (open && !showing)
        ImGui::OpenPopup(title);
    if (!open && !showing)
        return false;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    // The 0.5 pivot puts the popup's centre, not its corner, on the middle of the viewport, again
    // on each frame, so it stays centred when the window is resized.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    if (width > 0.0f)
        ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    (title[0] == '#' ? ImGuiWindowFlags_NoTitleBar : 0)))
        return false;
    // The flag was cleared while the popup was still showing. CloseCurrentPopup works only between
    // begin and end, so the popup is entered once more just to close it.
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void row_label(const char *text, const LauncherTheme &th)
{
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, text);
    ImGui::SameLine(0.0f, th.spacing_x);
}

// Puts the next item at the right edge, value_width wide, unless a long label reaches that far.
// With the edge at 400, a value of 120, a cursor at 300 after the label, spacing_x 12 and item
// spacing 8, the target 280 loses to 300 + 12 - 8 = 304.
void row_label_right(const char *text, const LauncherTheme &th, float value_width)
{
    ImGui::AlignTextToFramePadding();
    lng_text(th.label, text);
    ImGui::SameLine();
    const float label_end = ImGui::GetCursorPosX();
    const float target = ImGui::GetWindowContentRegionMax().x - value_width;
    ImGui::SetCursorPosX(std::max(target, label_end + th.spacing_x - ImGui::GetStyle().ItemSpacing.x));
}

// Draws a tick or a cross from lines in fractions of the text height, so it scales with the font
// and needs no glyph for it. The closing Dummy reserves the square in the layout.
void state_mark(bool ok, const LauncherTheme &th)
{
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    if (ok) {
        const ImVec2 pts[3] = {ImVec2(p.x + 0.16f * h, p.y + 0.5f * h), ImVec2(p.x + 0.40f * h, p.y + 0.76f * h),
                               ImVec2(p.x + 0.84f * h, p.y + 0.24f * h)};
        dl->AddPolyline(pts, 3, lng_u32(th.ok), 0, 2.0f);
    } else {
        const ImU32 c = lng_u32(th.warn);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.26f * h), ImVec2(p.x + 0.78f * h, p.y + 0.74f * h), c, 2.0f);
        dl->AddLine(ImVec2(p.x + 0.22f * h, p.y + 0.74f * h), ImVec2(p.x + 0.78f * h, p.y + 0.26f * h), c, 2.0f);
    }
    ImGui::Dummy(ImVec2(h, h));
}

// Draws a heading with a small bar before it and wider letter spacing, which ImGui's text calls do
// not offer. It reads the theme through g_th, so that pointer must be set before the first call.
void eyebrow_tracked(const char *text)
{
    const LauncherTheme &th = *g_th;
    const char *t = T(text);
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImU32 c = lng_u32(th.accent_alt);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3.0f, p.y + 0.12f * h + 0.9f * h), c, 1.5f);
    // Glyph by glyph, each advanced as ImGui measures one character, plus the tracking.
    const ImFont *font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    // GetCharAdvance gives widths at the font's own size; this factor converts them to the size
    // now in use.
    const float scale = size / font->FontSize;
    const char *end = t + std::strlen(t);
    float x = p.x + 10.0f;
    for (const char *s = t; s < end;) {
        unsigned int ch = 0;
        // Moves on by the number of bytes the character takes in UTF-8, so accented letters and
        // other multi-byte text are drawn as single glyphs.
        s += ImTextCharFromUtf8(&ch, s, end);
        font->RenderChar(dl, size, ImVec2(x, p.y), c, ImWchar(ch));
        // Rounds the advance up to a whole pixel before adding the 2.2 px of tracking: 7.2 becomes
        // 8, so the next glyph starts 10.2 px further on.
        x += IM_FLOOR(font->GetCharAdvance(ImWchar(ch)) * scale + 0.99999f) + 2.2f;
    }
    ImGui::Dummy(ImVec2(x - p.x, h));
    ImGui::Spacing();
}

// An InvisibleButton handles input, focus and layout, and everything visible is painted over its
// rectangle. ImGui asserts on a zero width or height there, so both must be non-zero. Like
// eyebrow_tracked, it needs g_th to be set.
bool neon_cta(const char *id, const char *label, float width, float height, bool enabled, bool arrow)
{
    const LauncherTheme &th = *g_th;
    const ImVec2 size(width, height);
    if (!enabled)
        ImGui::BeginDisabled();
    const bool pressed = ImGui::InvisibleButton(id, size);
    if (!enabled)
        ImGui::EndDisabled();
    // Without this flag ImGui reports no hover on a disabled item. The outline brightens in either
    // state, the glow only when the button is enabled.
    const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    const bool focused = ImGui::IsItemFocused();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const float base = hovered && enabled ? 0.16f : 0.10f;
    // Paints the glow from the outside in. At a base of 0.10 the outermost layer, 12 px out, has
    // opacity 0.017 and the innermost, 2 px out, 0.10; overlapping layers make it denser towards
    // the button.
    for (int n = 6; n >= 1; --n) {
        const float g = 2.0f * float(n);
        dl->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(b.x + g, b.y + g),
                          lng_u32(th.accent, float(7 - n) * base / 6.0f), th.frame_round + g);
    }
    dl->AddRectFilled(a, b, lng_u32(th.accent_deep), th.frame_round);
    dl->PushClipRect(a, b, true);
    dl->AddRectFilledMultiColor(a, b, lng_u32(th.accent), lng_u32(th.accent), lng_u32(th.accent_deep),
                                lng_u32(th.accent_deep));
    dl->PopClipRect();
    dl->AddRect(a, b, lng_u32(th.accent, hovered ? 0.9f : 0.5f), th.frame_round, 0, 1.0f);
    // ImGui hides its navigation highlight while the mouse is in use, and the hand-drawn focus
    // ring follows that.
    if (focused && !ImGui::GetCurrentContext()->NavDisableHighlight)
        dl->AddRect(ImVec2(a.x - 2.0f, a.y - 2.0f), ImVec2(b.x + 2.0f, b.y + 2.0f), lng_u32(th.focus),
                    th.frame_round + 2.0f, 0, th.focus_thickness);
    const char *text = T(label);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    const float arrow_w = arrow ? 11.0f + 10.0f : 0.0f;
    // Centres arrow and text as one unit, the arrow being 11 px plus a 10 px gap. In a 200 px
    // button with 79 px of text, the arrow starts at 50, the text at 71, and the text ends at 150.
    float x = a.x + (width - ts.x - arrow_w) * 0.5f;
    const float cy = a.y + height * 0.5f;
    const ImU32 on = lng_u32(th.on_accent, enabled ? 1.0f : 0.6f);
    if (arrow) {
        const float hh = 0.55f * 11.0f;
        dl->AddTriangleFilled(ImVec2(x, cy - hh), ImVec2(x, cy + hh), ImVec2(x + 11.0f, cy), on);
        x += arrow_w;
    }
    dl->AddText(ImVec2(x, cy - ts.y * 0.5f), on, text);
    return pressed && enabled;
}

// Shortens text from the left so that its end stays readable, which suits paths. Null counts as
// empty, and out is left untouched when it is null or has no room.
void elide_left(const char *text, float max_width, char *out, size_t out_size)
{
    if (!out || out_size == 0)
        return;
    const char *t = text ? text : "";
    if (ImGui::CalcTextSize(t).x <= max_width) {
        launcher_copy(out, out_size, t);
        return;
    }
    static const char kEllipsis[] = "\xE2\x80\xA6";
    const size_t len = std::strlen(t);
    // Drops one more leading byte each round and measures again, so the first fit is the longest
    // tail that fits. Each round builds and measures a string, which adds up for long paths drawn
    // every frame.
    for (size_t cut = 1; cut < len; ++cut) {
        const std::string candidate = std::string(kEllipsis) + (t + cut);
        if (ImGui::CalcTextSize(candidate.c_str()).x <= max_width) {
            launcher_copy(out, out_size, candidate.c_str());
            return;
        }
    }
    // Not even the last byte fits beside the ellipsis, so the ellipsis stands alone, even if it is
    // wider than max_width.
    launcher_copy(out, out_size, kEllipsis);
}

// ---- panel registry ----

const LauncherPanel *launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel *launcher_panel_find(const char *id)
{
    if (!id)
        return nullptr;
    for (const LauncherPanel *p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, id) == 0)
            return p;
    return nullptr;
}

// A null entry counts as unavailable, so the result of launcher_panel_find can be passed in
// unchecked.
int launcher_panel_available(const LauncherPanel *e, LauncherModel *m)
{
    if (!e)
        return 0;
    return !e->available || e->available(m) ? 1 : 0;
}

// Returns a panel only if the profile's null-terminated id list names it, the registry has it, and
// it is available now. A listed id unknown to the registry also gives null, through
// launcher_panel_available.
const LauncherPanel *find_composed(const char *const *ids, const char *id, LauncherModel *m)
{
    if (!ids || !id)
        return nullptr;
    for (const char *const *p = ids; *p; ++p)
        if (std::strcmp(*p, id) == 0) {
            const LauncherPanel *e = launcher_panel_find(id);
            return launcher_panel_available(e, m) ? e : nullptr;
        }
    return nullptr;
}

// ---- one frame ----

void draw_ui(LauncherModel *m, const LauncherTheme *theme, int width, int height)
{
    (void)height;
    // theme is dereferenced without a test, so the caller must pass one.
    const LauncherTheme &th = *theme;
    draw_backdrop(th);
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The window covers the viewport and shows the backdrop through it. It must not come to the
    // front on focus, or a click on it could cover other windows.
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                     ImGuiWindowFlags_NoSavedSettings);
    // Runs before anything reads m->view, so header and body agree on the view when a lobby starts
    // or ends.
    netplay_presence(m);
    draw_header(m, th);
    draw_body(m, th, width);
    draw_footer(m, th);
    draw_setup_wizard_modal(m, th);
    // Drawn last and inside this window, so the dialogs see flags set by the header, body or
    // footer in the same frame, and their popup ids share one id stack.
    draw_dialogs(m, th);
    ImGui::End();
}
