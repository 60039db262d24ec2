// launcher/launcher_debug.cpp
#include "launcher/launcher_debug.h"

#include "host/sdl3/sdl3_display.h"
#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_keynames.h"
#include "host/sdl3/sdl3_mouse.h"
#include "host/sdl3/sdl3_video.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_ui_util.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Cuts a script from the environment into commands and runs one per launcher_debug_step, by
// changing the model, pushing synthetic input or reading back the GL image. All state is
// file-scope, and launcher_debug_init resets the script part, so it has to run before the first
// step of each window. Independently of the script, launcher_layout_note gathers widget rectangles
// while a frame is drawn, and the step that ends the frame scales them, writes them out and
// empties the list.
char g_script[2048];
// Pointers into g_script, which strtok cuts in place, so they hold only until the next
// launcher_debug_init.
char *g_cmds[64];
int32_t g_cmd_count = 0;
int32_t g_cmd_index = 0;
int32_t g_wait_frames = 0;
bool g_active = false;
char g_text[256];  // a pushed text event points here until the next "text:" command

// LNG_LAYOUT_DUMP: the rectangles noted in the frame being drawn (ImGui units).
struct LayoutItem {
    std::string name;
    float x, y, w, h;
};
std::vector<LayoutItem> s_layout;
// Text of the last file put in place successfully; a failed write leaves it unchanged, so the next
// frame tries again.
std::string s_layout_written;
bool s_layout_dumping = false;  // LNG_LAYOUT_DUMP names a file: looked up once a frame, not once a widget

int view_for_name(const char *name)
{
    static const struct {
        const char *name;
        int view;
    } k_views[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"netplay", 3},
                   {"assist_tools", 5}, {"credits", 6}, {"lobby", 7},      {"netplay_mode", 8}};
    for (const auto &v : k_views)
        if (!std::strcmp(name, v.name))
            return v.view;
    // An unknown name gives -1, which run_command ignores without a message.
    return -1;
}

bool starts(const char *cmd, const char *verb, const char **arg)
{
    // Verbs are passed with their colon, so "view:settings" leaves arg at "settings"; arg is
    // written only on a match and points into cmd.
    const size_t n = std::strlen(verb);
    if (std::strncmp(cmd, verb, n) != 0)
        return false;
    *arg = cmd + n;
    return true;
}

void push_click(LauncherPlatform *p, float x, float y)
{
    // Moves the real pointer too, so that its position agrees with the pushed events.
    sdl3::SDL_WarpMouseInWindow(p->window, x, y);
    const sdl3::SDL_WindowID id = sdl3::SDL_GetWindowID(p->window);
    // The motion goes in before the buttons, so the UI has the new position when the press
    // arrives.
    sdl3::SDL_Event e{};
    e.motion.type = sdl3::SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    sdl3::SDL_PushEvent(&e);
    for (bool down : {true, false}) {
        // The event is a union: clearing it removes the motion fields before the button fields are
        // filled.
        e = {};
        e.button.type = down ? sdl3::SDL_EVENT_MOUSE_BUTTON_DOWN : sdl3::SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.windowID = id;
        e.button.button = 1;
        e.button.down = down;
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        sdl3::SDL_PushEvent(&e);
    }
}

void push_key(const char *name)
{
    // "escape" goes straight to key code 27; other names are looked up by SDL, which answers 0 for
    // one it doesn't know.
    const sdl3::SDL_Keycode key = !std::strcmp(name, "escape") ? sdl3::SDL_Keycode(27) : sdl3::SDL_GetKeyFromName(name);
    if (key == sdl3::SDL_Keycode(0)) {
        std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
        return;
    }
    for (bool down : {true, false}) {
        sdl3::SDL_Event e{};
        e.key.type = down ? sdl3::SDL_EVENT_KEY_DOWN : sdl3::SDL_EVENT_KEY_UP;
        e.key.scancode = sdl3::SDL_GetScancodeFromKey(key, nullptr);
        e.key.key = key;
        e.key.down = down;
        sdl3::SDL_PushEvent(&e);
    }
}

// "pad:N,B,V": button B of the N-th connected gamepad, a virtual one, goes down (V 1) or up (V 0).
void push_pad_button(const char *arg)
{
    int n = 0, button = 0, down = 0;
    // N counts from 0 and has to be below g_pad_count. "pad:0,1,1" presses button 1 of the first
    // pad, which stays down until "pad:0,1,0".
    if (std::sscanf(arg, "%d,%d,%d", &n, &button, &down) != 3 || n < 0 || n >= g_pad_count)
        return;
    if (sdl3::SDL_Gamepad *pad = sdl3::SDL_GetGamepadFromID(g_pads[n].id))
        sdl3::SDL_SetJoystickVirtualButton(sdl3::SDL_GetGamepadJoystick(pad), button, down != 0);
}

void run_command(LauncherPlatform *p, LauncherModel *m, const char *cmd)
{
    const char *arg = nullptr;
    if (starts(cmd, "view:", &arg)) {
        const int view = view_for_name(arg);
        // The netplay page is entered with its lobby flag cleared, whatever an earlier visit left
        // there.
        if (view == 3)
            m->np_lobby_flag = 0;
        if (view >= 0)
            launcher_model_set_view(m, view);
    } else if (starts(cmd, "player:", &arg)) {
        // Out-of-range numbers are clamped to 0..7, and text that is no number counts as 0.
        m->config_player = std::clamp(std::atoi(arg), 0, 7);
    } else if (starts(cmd, "capbtn:", &arg)) {
        launcher_model_begin_capture(m, std::atoi(arg));
    } else if (starts(cmd, "caphk:", &arg)) {
        launcher_model_begin_hk_capture(m, std::atoi(arg));
    } else if (starts(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
            sdl3::SDL_SetWindowSize(p->window, w, h);
            // The metrics are refreshed at once, since shot and the layout file use the platform's
            // sizes and scale.
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts(cmd, "click:", &arg)) {
        float x = 0, y = 0;
        if (std::sscanf(arg, "%f,%f", &x, &y) == 2)
            push_click(p, x, y);
    } else if (starts(cmd, "pad:", &arg)) {
        push_pad_button(arg);
    } else if (starts(cmd, "key:", &arg)) {
        push_key(arg);
    } else if (starts(cmd, "text:", &arg)) {
        // The event carries only a pointer and is read later from the queue, so the text is copied
        // to static storage; beyond 255 bytes it is cut.
        std::snprintf(g_text, sizeof g_text, "%s", arg);
        sdl3::SDL_Event e{};
        e.text.type = sdl3::SDL_EVENT_TEXT_INPUT;
        e.text.windowID = sdl3::SDL_GetWindowID(p->window);
        e.text.text = g_text;
        sdl3::SDL_PushEvent(&e);
    } else if (starts(cmd, "wait:", &arg)) {
        // Counts whole idle steps: after "wait:2" the next two steps do nothing and the third runs
        // the following command.
        g_wait_frames = std::atoi(arg);
    } else if (starts(cmd, "shot:", &arg)) {
        launcher_capture_png(arg, p->pixel_width, p->pixel_height);
    } else if (!std::strcmp(cmd, "quit")) {
        m->exit_request = 2;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

// The frame's noted rectangles in window coordinates, one "name x y w h" line each, replacing the file
// when they changed.
void write_layout(const LauncherPlatform *p)
{
    const char *path = std::getenv("LNG_LAYOUT_DUMP");
    // Read at the end of a frame for the next one, so notes made before the very first step are
    // dropped.
    s_layout_dumping = path && *path;
    if (!s_layout_dumping) {
        s_layout.clear();
        return;
    }
    // A scale that is not yet positive counts as 1, leaving the units unchanged.
    const float k = p->window_to_logical > 0.0f ? p->window_to_logical : 1.0f;
    std::string text;
    char line[320];
    for (const LayoutItem &i : s_layout) {
        std::snprintf(line, sizeof line, "%s %.1f %.1f %.1f %.1f\n", i.name.c_str(), i.x * k, i.y * k, i.w * k,
                      i.h * k);
        text += line;
    }
    s_layout.clear();
    if (text == s_layout_written)
        return;
    // Written beside the target and renamed over it, so on POSIX a reader sees either the old file
    // or the complete new one, never half of it.
    const std::string tmp = std::string(path) + ".tmp";
    if (FILE *f = std::fopen(tmp.c_str(), "wb")) {
        const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
        // fclose is checked as well, because buffered data may fail to reach the disk only then.
        if (std::fclose(f) == 0 && ok && std::rename(tmp.c_str(), path) == 0)
            s_layout_written = text;
    }
}

}  // namespace

void launcher_layout_note(const char *name)
{
    if (!name || !s_layout_dumping || !ImGui::GetCurrentContext())
        return;
    // ImGui reports the rectangle of the last submitted item, so the note has to directly follow
    // its widget.
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    for (LayoutItem &i : s_layout)
        if (i.name == name) {
            // A name noted twice in a frame keeps its first place in the list and takes the latest
            // rectangle.
            i = {name, a.x, a.y, b.x - a.x, b.y - a.y};
            return;
        }
    s_layout.push_back({name, a.x, a.y, b.x - a.x, b.y - a.y});
}

void launcher_layout_note(const char *prefix, const char *key, const char *sub)
{
    if (!s_layout_dumping)
        return;
    // Builds "prefix:key" or "prefix:key/sub"; with dumping off the early return saves building
    // the string for each widget.
    std::string name = std::string(prefix) + ":" + key;
    if (sub)
        name.append("/").append(sub);
    launcher_layout_note(name.c_str());
}

void launcher_debug_init(void)
{
    // Every window starts its script afresh (a process may open the launcher more than once).
    g_cmd_count = 0;
    g_cmd_index = 0;
    g_wait_frames = 0;
    g_active = false;
    const char *script = std::getenv("LNG_SCRIPT");
    if (!script || !*script)
        return;
    std::snprintf(g_script, sizeof g_script, "%s", script);
    for (char *piece = std::strtok(g_script, ";"); piece && g_cmd_count < 64; piece = std::strtok(nullptr, ";")) {
        // Leading spaces are dropped and blank pieces skipped, so "view:lobby; ;quit" gives two
        // commands.
        while (*piece == ' ')
            ++piece;
        if (*piece)
            g_cmds[g_cmd_count++] = piece;
    }
    if (g_cmd_count > 0) {
        g_active = true;
        std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
    }
}

bool launcher_debug_active(void) { return g_active; }

void launcher_debug_step(LauncherPlatform *platform, LauncherModel *model)
{
    // Comes before the script checks, so the layout file is kept up to date even when no script is
    // active.
    write_layout(platform);
    if (!g_active || !model || model->exit_request != 0)
        return;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return;
    }
    // A script that runs out ends the launcher with the same exit request as "quit".
    if (g_cmd_index >= g_cmd_count) {
        model->exit_request = 2;
        return;
    }
    // The index advances before the command runs, so a failing command isn't repeated.
    run_command(platform, model, g_cmds[g_cmd_index++]);
}

int launcher_capture_png(const char *path, int width, int height)
{
    if (!path || width < 1 || height < 1)
        return 0;
    std::vector<uint8_t> pixels;
    try {
        // Widened to size_t before multiplying, so large dimensions don't overflow int.
        pixels.resize(size_t(width) * size_t(height) * 4);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // Rows are packed without padding, as the copy below assumes.
    g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    g_gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    const size_t row = size_t(width) * 3;
    std::vector<uint8_t> rgb(row * size_t(height));
    for (int y = 0; y < height; ++y) {
        // GL delivers the bottom row first and PNG wants the top one: at height 3, output row 0
        // comes from source row 2. Alpha is dropped on the way.
        const uint8_t *src = pixels.data() + size_t(height - 1 - y) * size_t(width) * 4;
        uint8_t *dst = rgb.data() + size_t(y) * row;
        for (int x = 0; x < width; ++x)
            std::memcpy(dst + x * 3, src + x * 4, 3);
    }
    if (!stbi_write_png(path, width, height, 3, rgb.data(), int(row))) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}
