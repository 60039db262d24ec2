// launcher/launcher_imgui_loop.cpp — the launcher's frame loop: Dear ImGui over the platform window and its
// OpenGL context, the images and fonts, event routing (to ImGui or to a running binding capture), one
// frame per event batch, and the end that hands the model's action back.
#include "launcher/launcher_imgui.h"

#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_imgui.h"
#include "host/sdl3/sdl3_system.h"
#include "launcher/launcher_api.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji_text.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_pages.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Runs the launcher from an already created window and OpenGL context until the model asks to exit
// or the window closes. launcher_backend_run sets up ImGui and the images, then repeats one pass:
// route waiting events, rebuild fonts if the scale changed, poll gamepads, draw and present.
// Events reach either ImGui or a running binding capture, apart from the close handling. The
// images and gamepad reports are globals, filled here and declared in the header for the drawing
// code. Teardown runs after the loop, and only then is the final exit_request settled.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_memcard, g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_tpak;
LauncherTexture g_cart[5];
LauncherPad g_pads[8];
int g_pad_count = 0;

namespace {

// Entry i is loaded into g_cart[i], so the order fixes which cart each index shows.
const char *const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
// Gamepad navigation stays off until a pad button is pressed outside a capture.
bool s_pad_nav_armed = false;
// The scale the fonts were last built for; -1 means not built yet in this run, which forces the
// first build.
float s_fonts_scale = -1.0f;

// While one of these captures is active, ImGui is sent no events and gamepad navigation is off.
bool capture_running(const LauncherModel *m)
{
    return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

LauncherTexture load_image(const char *name)
{
    return launcher_texture_load(asset(name).c_str());
}

// A 32-bit TGA keeps its alpha; anything else is keyed on its top-left pixel.
LauncherTexture load_pad_image(const std::string &path)
{
    uint8_t header[18] = {};
    bool rgba = false;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        // Byte 16 of a TGA header is the bits per pixel. A missing or short file leaves rgba false
        // and takes the colour-key path.
        rgba = std::fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
        std::fclose(f);
    }
    return rgba ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

// A null or empty name takes the fallback, so a missing pad_image becomes assets/img/pad.tga under
// the base folder. Callers that pass an empty fallback have checked the name first or use a fixed
// one.
std::string image_path(const char *name, const char *fallback)
{
    return asset((std::string("assets/img/") + (name && *name ? name : fallback)).c_str());
}

// The profile may be null, in which case the default pad and brand images are used. The analog,
// digital and wordmark images load only when the profile names them, and the cart images only when
// the model has pak ports.
void load_textures(const LauncherModel *m)
{
    const LauncherSystemProfile *p = m->system_profile;
    g_boxart = launcher_texture_load(
        (m->boxart_path && *m->boxart_path ? asset(m->boxart_path) : asset("assets/img/boxart.tga")).c_str());
    g_pad = load_pad_image(image_path(p ? p->pad_image : nullptr, "pad.tga"));
    if (p && p->pad_image_analog)
        g_pad_analog = load_pad_image(image_path(p->pad_image_analog, ""));
    if (p && p->pad_image_digital)
        g_pad_digital = load_pad_image(image_path(p->pad_image_digital, ""));
    g_brand = launcher_texture_load(image_path(p ? p->brand_image : nullptr, "brand_mark.tga").c_str());
    if (p && p->brand_image_alt && *p->brand_image_alt)
        g_wordmark = launcher_texture_load(image_path(p->brand_image_alt, "").c_str());
    if (m->pak_ports > 0) {
        for (int i = 0; i < 5; ++i)
            g_cart[i] = launcher_texture_load(image_path(kCartFiles[i], "").c_str());
        g_tpak = load_image("assets/img/tpak_empty.tga");
    }
    g_verdict_ok = load_image("assets/img/verdict_ok.tga");
    g_verdict_warn = load_image("assets/img/verdict_warn.tga");
    g_verdict_bad = load_image("assets/img/verdict_bad.tga");
    g_verdict_none = load_image("assets/img/verdict_none.tga");
    g_memcard = load_image("assets/img/memcard.tga");
}

void free_textures()
{
    // Covers the optional images too, whether or not this run loaded them; a new global texture
    // must be added here to be released.
    LauncherTexture *all[] = {&g_boxart,     &g_pad,        &g_pad_analog,  &g_pad_digital, &g_brand,
                              &g_wordmark,   &g_memcard,    &g_verdict_ok,  &g_verdict_warn, &g_verdict_bad,
                              &g_verdict_none, &g_tpak};
    for (LauncherTexture *t : all)
        launcher_texture_free(t);
    for (LauncherTexture &t : g_cart)
        launcher_texture_free(&t);
}

// Checked before each font load because ImGui 1.86 asserts when AddFontFromFileTTF cannot read its
// file.
bool file_opens(const std::string &path)
{
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// Fonts at the UI scale (rasterised larger and drawn scaled back: ImGui 1.86 has no rasteriser density),
// then the theme's style.
void apply_scale(const LauncherTheme &th, float scale)
{
    // A zero scale would give zero-sized fonts and a division by zero in FontGlobalScale below.
    if (scale <= 0)
        scale = 1;
    ImGuiIO &io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = cfg.OversampleV = 2;
    // With font_size 18 and scale 1.5 the glyphs are rasterised at 27 pixels, and FontGlobalScale
    // 1/1.5 brings them back to 18 logical units.
    const float px = th.font_size * scale;
    // The ranges are static because the atlas keeps only the pointer until Build reads it. They
    // are pairs of first and last character, ended by 0.
    static const ImWchar kLatin[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
    static const ImWchar kSymbols[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF,
                                       0x25A0, 0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
    const std::string lato = asset("assets/fonts/LatoLatin-Regular.ttf");
    ImFont *primary = file_opens(lato) ? io.Fonts->AddFontFromFileTTF(lato.c_str(), px, &cfg, kLatin) : nullptr;
    // There must be a first font in any case: the merged fonts add their glyphs to it, and
    // Fonts[0] is read below.
    if (!primary) {
        ImFontConfig fallback;
        fallback.SizePixels = px;
        io.Fonts->AddFontDefault(&fallback);
    }
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    const std::string jp = asset("assets/fonts/NotoSansJP-Subset.ttf");
    if (file_opens(jp))
        io.Fonts->AddFontFromFileTTF(jp.c_str(), px, &merge, io.Fonts->GetGlyphRangesJapanese());
    merge.PixelSnapH = true;
    const std::string symbols = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
    if (file_opens(symbols))
        io.Fonts->AddFontFromFileTTF(symbols.c_str(), px, &merge, kSymbols);
    // The black emoji font's ranges lie beyond the 16-bit characters of this ImGui build: not merged. Colour
    // emoji are glyphs of their own at private-use code points.
    emoji_atlas_add(io.Fonts, io.Fonts->Fonts[0], px);
    // The order matters: fonts are added before Build packs the atlas, and the pixels must be
    // final before CreateFontsTexture uploads them.
    io.Fonts->Build();
    emoji_atlas_fill(io.Fonts);
    io.FontGlobalScale = 1.0f / scale;
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();

    // Starts from a fresh style, so a rebuild carries nothing over from the previous one.
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);
    style.WindowPadding = ImVec2(th.window_pad, th.window_pad);
    style.WindowRounding = style.ChildRounding = th.window_round;
    style.FramePadding = style.ItemSpacing = ImVec2(th.spacing_x, th.spacing_y);
    style.FrameRounding = style.GrabRounding = th.frame_round;
    style.ChildBorderSize = style.FrameBorderSize = 1.0f;
    const auto c = [](const float v[4]) { return ImVec4(v[0], v[1], v[2], v[3]); };
    ImVec4 *col = style.Colors;
    col[ImGuiCol_Text] = c(th.text);
    col[ImGuiCol_WindowBg] = c(th.bg);
    col[ImGuiCol_ChildBg] = col[ImGuiCol_PopupBg] = col[ImGuiCol_ScrollbarBg] = c(th.panel);
    col[ImGuiCol_Border] = col[ImGuiCol_Separator] = col[ImGuiCol_ScrollbarGrab] = c(th.border);
    col[ImGuiCol_FrameBg] = col[ImGuiCol_Button] = c(th.frame);
    col[ImGuiCol_FrameBgHovered] = col[ImGuiCol_FrameBgActive] = col[ImGuiCol_ButtonHovered] =
        col[ImGuiCol_Header] = col[ImGuiCol_HeaderHovered] = col[ImGuiCol_ScrollbarGrabHovered] = c(th.frame_hover);
    col[ImGuiCol_CheckMark] = col[ImGuiCol_ButtonActive] = col[ImGuiCol_HeaderActive] = c(th.accent);
    col[ImGuiCol_NavHighlight] = c(th.focus);
    ImGui::GetStyle() = style;
    // Still negative only on the first build of a run, so later scale changes do not mark the boot
    // timing again.
    if (s_fonts_scale < 0)
        launcher_boot_timing_mark("mui:fonts_built");
    s_fonts_scale = scale;
}

void route_event(LauncherPlatform *p, LauncherModel *m, sdl3::SDL_Event &e)
{
    using namespace sdl3;
    // Mouse positions are divided by window_to_logical to match the logical size the UI is laid
    // out in: with a factor of 2, x = 400 becomes 200. The event is changed in place, and wheel
    // amounts are left alone.
    if (p->window_to_logical != 1.0f && p->window_to_logical > 0) {
        const float k = 1.0f / p->window_to_logical;
        if (e.type == SDL_EVENT_MOUSE_MOTION) {
            e.motion.x *= k, e.motion.y *= k, e.motion.xrel *= k, e.motion.yrel *= k;
        } else if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN || e.type == SDL_EVENT_MOUSE_BUTTON_UP) {
            e.button.x *= k, e.button.y *= k;
        } else if (e.type == SDL_EVENT_MOUSE_WHEEL) {
            e.wheel.mouse_x *= k, e.wheel.mouse_y *= k;
        }
    }
    // Only sets a flag, so the current pass still finishes its frame; the loop tests the flag
    // before the next one.
    if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) {
        p->quit_requested = true;
        if (!capture_running(m))
            ImGui_ImplSDL3_ProcessEvent(&e);
        return;
    }
    if (!capture_running(m)) {
        if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_JOYSTICK_BUTTON_DOWN)
            s_pad_nav_armed = true;
        ImGui_ImplSDL3_ProcessEvent(&e);
        return;
    }
    // During a capture only key and mouse presses are passed on, and everything else is dropped so
    // that the UI does not react to the input being bound. Gamepads are handled once per frame by
    // launcher_capture_pad_step in the loop.
    if (e.type == SDL_EVENT_KEY_DOWN)
        launcher_capture_key(m, int(e.key.key), int(e.key.scancode), int(e.key.mod), e.key.repeat);
    else if (e.type == SDL_EVENT_MOUSE_BUTTON_DOWN)
        launcher_capture_mouse(m, int(e.button.button));
}

} // namespace

const char *launcher_backend_name(void) { return "Dear ImGui"; }

std::string asset(const char *name)
{
    std::string n = name ? name : "";
    for (char &c : n)
        if (c == '\\')
            c = '/';
    // Tested after the slashes are turned, so "C:\img" counts as absolute; "C:img", with no slash
    // after the colon, does not. The | 0x20 folds the drive letter to lower case.
    const bool absolute = (!n.empty() && n[0] == '/') ||
                          (n.size() > 2 && ((n[0] | 0x20) >= 'a' && (n[0] | 0x20) <= 'z') && n[1] == ':' && n[2] == '/');
    if (absolute)
        return n;
    std::string base;
    // Without a base path the name stays relative to the working directory.
    if (const char *b = sdl3::SDL_GetBasePath())
        base = b;
    for (char &c : base)
        if (c == '\\')
            c = '/';
    if (!n.empty() && !base.empty() && base.back() != '/')
        base += '/';
    return base + n;
}

// Needs a live window and OpenGL context in the platform and a non-null theme that outlives the
// run, since g_th keeps the pointer. Neither the window nor the OpenGL context is destroyed here.
int launcher_backend_run(LauncherPlatform *p, LauncherModel *m, const LauncherTheme *theme)
{
    launcher_boot_timing_mark("mui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO &io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Keeps ImGui from reading or writing an ini file.
    io.IniFilename = nullptr;
    // Reset for each run: the fonts belong to the ImGui context, so a new context needs its own
    // build.
    s_pad_nav_armed = false;
    s_fonts_scale = -1.0f;
    g_th = theme;
    sdl3::ImGui_ImplSDL3_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("mui:imgui_gl_ready");
    load_textures(m);
    launcher_boot_timing_mark("mui:textures_loaded");

    launcher_debug_init();
    int frame_limit = 0, frames = 0;
    // A limit of 3 draws three frames and quits on the fourth pass; unset, zero or non-numeric
    // text means no limit.
    if (const char *v = std::getenv("LNG_SMOKE_FRAMES"))
        frame_limit = std::atoi(v);
    bool first_swap = true;
    while (m->exit_request == 0 && !p->quit_requested) {
        if (frame_limit > 0 && ++frames > frame_limit) {
            p->quit_requested = true;
            break;
        }
        sdl3::SDL_Event e;
        // Waits at most 16 ms, so an idle launcher still draws about 60 frames a second without
        // spinning. The inner loop then drains the queue, so one frame answers the whole batch.
        if (sdl3::SDL_WaitEventTimeout(&e, 16)) {
            route_event(p, m, e);
            while (sdl3::SDL_PollEvent(&e))
                route_event(p, m, e);
        }
        launcher_platform_refresh_metrics(p);
        // Must happen before ImGui::NewFrame, which locks the font atlas until the frame is
        // rendered.
        if (p->ui_scale != s_fonts_scale || g_emoji_atlas_dirty)
            apply_scale(*theme, p->ui_scale);
        // Comes first because the binding calls below work on these reports.
        g_pad_count = launcher_input_poll(g_pads, 8, m->motion_offered);
        launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
        launcher_capture_pad_step(m);
        launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);

        ImGui_ImplOpenGL3_NewFrame();
        // Decided anew each frame, so that buttons pressed for a binding do not also move the
        // focus.
        if (s_pad_nav_armed && !capture_running(m) && !m->map_all_active)
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        sdl3::ImGui_ImplSDL3_NewFrame();
        // Replaces the sizes the SDL backend has just set, and must stand before ImGui::NewFrame,
        // which reads them.
        if (p->window && p->window_to_logical != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
            io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
            io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
        }
        ImGui::NewFrame();
        draw_ui(m, theme, p->logical_width, p->logical_height);
        ImGui::Render();
        // The viewport is in physical pixels, while draw_ui was given logical sizes.
        g_gl.Viewport(0, 0, p->pixel_width, p->pixel_height);
        g_gl.ClearColor(theme->bg[0], theme->bg[1], theme->bg[2], theme->bg[3]);
        g_gl.Clear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (first_swap) {
            launcher_boot_timing_mark("mui:first_swap");
            first_swap = false;
        }
    }

    launcher_boot_timing_mark("mui:action_requested");
    launcher_input_shutdown();
    launcher_boot_timing_mark("mui:input_closed");
    free_textures();
    // Both backends must shut down while the ImGui context still exists.
    ImGui_ImplOpenGL3_Shutdown();
    sdl3::ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    launcher_boot_timing_mark("mui:backend_closed");
    // An action the model has already requested wins over the close. Otherwise, closing the window
    // in game commits the mods and returns 1, even when the commit fails and the error is noted;
    // outside a game it returns 2.
    if (p->quit_requested && m->exit_request == 0) {
        if (m->in_game) {
            const MirselLauncherCModProvider *mods = m->mods;
            if (mods && mods->commit && !mods->commit(mods->user_data, launcher_model_effective_rom_path(m)))
                mod_note_error(m);
            m->exit_request = 1;
        } else {
            m->exit_request = 2;
        }
    }
    // g_pads still holds the last poll's reports, because the input shutdown closes only the
    // handles.
    if (m->exit_request == 1 || m->exit_request == 3)
        launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->exit_request;
}
