// host/sdl3/sdl3_input_map.cpp — the SDL2 <-> SDL3 numbering map.
#include "host/sdl3/sdl3_input_map.h"

#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_video.h"

#include <SDL.h>

namespace sdl3 {

namespace {

// Translates event types, window flags and gamepad numbers between SDL2 and SDL3 without keeping
// any state. Window and display events go through tables pairing an SDL2 sub-event code with an
// SDL3 type, and the remaining types pass only if their number is the same in both. Flags are
// rebuilt bit by bit from one table, while buttons and axes need just a range check. Both
// directions read the same tables, so one new row serves both.
struct SubEventMap {
    uint8_t sdl2_sub;
    uint32_t sdl3_type;
};

// Each SDL3 type must appear once, or the reverse lookup would keep the last matching row. Codes
// without a row, such as SDL_WINDOWEVENT_TAKE_FOCUS, translate to 0.
constexpr SubEventMap k_window_events[] = {
    {SDL_WINDOWEVENT_SHOWN, SDL_EVENT_WINDOW_SHOWN},
    {SDL_WINDOWEVENT_HIDDEN, SDL_EVENT_WINDOW_HIDDEN},
    {SDL_WINDOWEVENT_EXPOSED, SDL_EVENT_WINDOW_EXPOSED},
    {SDL_WINDOWEVENT_MOVED, SDL_EVENT_WINDOW_MOVED},
    {SDL_WINDOWEVENT_RESIZED, SDL_EVENT_WINDOW_RESIZED},
    {SDL_WINDOWEVENT_SIZE_CHANGED, SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED},
    {SDL_WINDOWEVENT_MINIMIZED, SDL_EVENT_WINDOW_MINIMIZED},
    {SDL_WINDOWEVENT_MAXIMIZED, SDL_EVENT_WINDOW_MAXIMIZED},
    {SDL_WINDOWEVENT_RESTORED, SDL_EVENT_WINDOW_RESTORED},
    {SDL_WINDOWEVENT_ENTER, SDL_EVENT_WINDOW_MOUSE_ENTER},
    {SDL_WINDOWEVENT_LEAVE, SDL_EVENT_WINDOW_MOUSE_LEAVE},
    {SDL_WINDOWEVENT_FOCUS_GAINED, SDL_EVENT_WINDOW_FOCUS_GAINED},
    {SDL_WINDOWEVENT_FOCUS_LOST, SDL_EVENT_WINDOW_FOCUS_LOST},
    {SDL_WINDOWEVENT_CLOSE, SDL_EVENT_WINDOW_CLOSE_REQUESTED},
    {SDL_WINDOWEVENT_HIT_TEST, SDL_EVENT_WINDOW_HIT_TEST},
    {SDL_WINDOWEVENT_ICCPROF_CHANGED, SDL_EVENT_WINDOW_ICCPROF_CHANGED},
    {SDL_WINDOWEVENT_DISPLAY_CHANGED, SDL_EVENT_WINDOW_DISPLAY_CHANGED},
};

constexpr SubEventMap k_display_events[] = {
    {SDL_DISPLAYEVENT_ORIENTATION, SDL_EVENT_DISPLAY_ORIENTATION},
    {SDL_DISPLAYEVENT_CONNECTED, SDL_EVENT_DISPLAY_ADDED},
    {SDL_DISPLAYEVENT_DISCONNECTED, SDL_EVENT_DISPLAY_REMOVED},
};

// SDL2 types whose number SDL3 kept.
bool same_number(uint32_t t)
{
    // SDL_WINDOWEVENT, SDL_DISPLAYEVENT and SDL_SYSWMEVENT are left out on purpose of these
    // ranges: the first two need their sub-event code, and the last yields 0. The test serves both
    // directions, so a range belongs here only if its numbers agree in both versions.
    return (t >= SDL_QUIT && t <= SDL_LOCALECHANGED) || (t >= SDL_KEYDOWN && t <= SDL_KEYMAPCHANGED) ||
           (t >= SDL_MOUSEMOTION && t <= SDL_MOUSEWHEEL) || (t >= SDL_JOYAXISMOTION && t <= SDL_JOYBATTERYUPDATED) ||
           (t >= SDL_CONTROLLERAXISMOTION && t <= SDL_CONTROLLERSENSORUPDATE) ||
           (t >= SDL_FINGERDOWN && t <= SDL_FINGERMOTION) || t == SDL_CLIPBOARDUPDATE ||
           (t >= SDL_DROPFILE && t <= SDL_DROPCOMPLETE) || (t >= SDL_AUDIODEVICEADDED && t <= SDL_AUDIODEVICEREMOVED) ||
           t == SDL_SENSORUPDATE || (t >= SDL_RENDER_TARGETS_RESET && t <= SDL_RENDER_DEVICE_RESET) ||
           t == SDL_POLLSENTINEL || (t >= SDL_USEREVENT && t <= SDL_LASTEVENT);
}

// Each row pairs single bits, which lets the converters test with a plain AND; the SDL3 side is 64
// bits wide.
struct FlagMap {
    uint32_t sdl2;
    uint64_t sdl3;
};

// SDL2's SHOWN (0x4) has no SDL3 flag (SDL3's 0x4 is OCCLUDED); SDL2's FULLSCREEN_DESKTOP includes 0x1.
constexpr FlagMap k_window_flags[] = {
    {::SDL_WINDOW_FULLSCREEN, sdl3::SDL_WINDOW_FULLSCREEN},
    {::SDL_WINDOW_OPENGL, sdl3::SDL_WINDOW_OPENGL},
    {::SDL_WINDOW_HIDDEN, sdl3::SDL_WINDOW_HIDDEN},
    {::SDL_WINDOW_BORDERLESS, sdl3::SDL_WINDOW_BORDERLESS},
    {::SDL_WINDOW_RESIZABLE, sdl3::SDL_WINDOW_RESIZABLE},
    {::SDL_WINDOW_MINIMIZED, sdl3::SDL_WINDOW_MINIMIZED},
    {::SDL_WINDOW_MAXIMIZED, sdl3::SDL_WINDOW_MAXIMIZED},
    {::SDL_WINDOW_MOUSE_GRABBED, sdl3::SDL_WINDOW_MOUSE_GRABBED},
    {::SDL_WINDOW_INPUT_FOCUS, sdl3::SDL_WINDOW_INPUT_FOCUS},
    {::SDL_WINDOW_MOUSE_FOCUS, sdl3::SDL_WINDOW_MOUSE_FOCUS},
    {::SDL_WINDOW_FOREIGN, sdl3::SDL_WINDOW_EXTERNAL},
    {::SDL_WINDOW_ALLOW_HIGHDPI, sdl3::SDL_WINDOW_HIGH_PIXEL_DENSITY},
    {::SDL_WINDOW_MOUSE_CAPTURE, sdl3::SDL_WINDOW_MOUSE_CAPTURE},
    {::SDL_WINDOW_ALWAYS_ON_TOP, sdl3::SDL_WINDOW_ALWAYS_ON_TOP},
    {::SDL_WINDOW_UTILITY, sdl3::SDL_WINDOW_UTILITY},
    {::SDL_WINDOW_TOOLTIP, sdl3::SDL_WINDOW_TOOLTIP},
    {::SDL_WINDOW_POPUP_MENU, sdl3::SDL_WINDOW_POPUP_MENU},
    {::SDL_WINDOW_KEYBOARD_GRABBED, sdl3::SDL_WINDOW_KEYBOARD_GRABBED},
    {::SDL_WINDOW_VULKAN, sdl3::SDL_WINDOW_VULKAN},
    {::SDL_WINDOW_METAL, sdl3::SDL_WINDOW_METAL},
};

} // namespace

uint32_t sdl3_event_type_from_sdl2(uint32_t sdl2_type, uint8_t sdl2_sub_event)
{
    if (sdl2_type == SDL_WINDOWEVENT) {
        for (const SubEventMap &m : k_window_events)
            if (m.sdl2_sub == sdl2_sub_event)
                return m.sdl3_type;
        return 0;
    }
    if (sdl2_type == SDL_DISPLAYEVENT) {
        for (const SubEventMap &m : k_display_events)
            if (m.sdl2_sub == sdl2_sub_event)
                return m.sdl3_type;
        return 0;
    }
    // Both SDL2 editing events become one SDL3 type, so converting back yields plain
    // SDL_TEXTEDITING, never the extended form.
    if (sdl2_type == SDL_TEXTEDITING_EXT)
        return SDL_EVENT_TEXT_EDITING;
    return same_number(sdl2_type) ? sdl2_type : 0;
}

bool sdl3_event_type_to_sdl2(uint32_t sdl3_type, uint32_t *sdl2_type, uint8_t *sdl2_sub_event)
{
    // Zero marks "nothing found yet", which works because no real event type is 0.
    uint32_t type = 0;
    uint8_t sub = 0;
    for (const SubEventMap &m : k_window_events)
        if (m.sdl3_type == sdl3_type) {
            // For example, SDL_EVENT_WINDOW_CLOSE_REQUESTED gives SDL_WINDOWEVENT with sub-event
            // 14, SDL_WINDOWEVENT_CLOSE.
            type = SDL_WINDOWEVENT;
            sub = m.sdl2_sub;
        }
    for (const SubEventMap &m : k_display_events)
        if (m.sdl3_type == sdl3_type) {
            type = SDL_DISPLAYEVENT;
            sub = m.sdl2_sub;
        }
    // Reached only when neither table matched, so sub is still 0 for these types.
    if (!type && same_number(sdl3_type))
        type = sdl3_type;
    if (!type)
        return false;
    // Both outputs are optional, and on failure neither is written.
    if (sdl2_type)
        *sdl2_type = type;
    if (sdl2_sub_event)
        *sdl2_sub_event = sub;
    return true;
}

uint64_t sdl3_window_flags_from_sdl2(uint32_t sdl2_flags)
{
    uint64_t out = 0;
    // Bits without a row are dropped. SHOWN | OPENGL (0x6) gives just OPENGL (0x2), and
    // ALWAYS_ON_TOP moves from 0x8000 to 0x10000.
    for (const FlagMap &m : k_window_flags)
        if (sdl2_flags & m.sdl2)
            out |= m.sdl3;
    return out;
}

uint32_t sdl3_window_flags_to_sdl2(uint64_t sdl3_flags)
{
    uint32_t out = 0;
    // Not an exact inverse: FULLSCREEN_DESKTOP (0x1001) comes in as FULLSCREEN and goes back out
    // as 0x1.
    for (const FlagMap &m : k_window_flags)
        if (sdl3_flags & m.sdl3)
            out |= m.sdl2;
    return out;
}

int32_t sdl3_gamepad_button_from_sdl2(int32_t sdl2_button)
{
    // SDL2's PADDLE1..4 are the Elite paddles P1, P3, P2, P4: the same places as SDL3's right paddle 1,
    // left paddle 1, right paddle 2 and left paddle 2.
    return sdl2_button >= 0 && sdl2_button < SDL_CONTROLLER_BUTTON_MAX ? sdl2_button : -1;
}

int32_t sdl3_gamepad_button_to_sdl2(int32_t sdl3_button)
{
    // SDL2 has 21 buttons, so 0 to 20 pass unchanged, while SDL3's MISC2 (21) to MISC6 (25) give
    // -1.
    return sdl3_button >= 0 && sdl3_button < SDL_CONTROLLER_BUTTON_MAX ? sdl3_button : -1;
}

int32_t sdl3_gamepad_axis_from_sdl2(int32_t sdl2_axis)
{
    return sdl2_axis >= 0 && sdl2_axis < SDL_CONTROLLER_AXIS_MAX ? sdl2_axis : -1;
}

int32_t sdl3_gamepad_axis_to_sdl2(int32_t sdl3_axis)
{
    // The six axes, 0 to 5, pass unchanged; the invalid value -1 stays -1.
    return sdl3_axis >= 0 && sdl3_axis < SDL_CONTROLLER_AXIS_MAX ? sdl3_axis : -1;
}

} // namespace sdl3
