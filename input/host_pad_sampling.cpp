// input/host_pad_sampling.cpp — host pad sampling per guest frame.
#include "input/host_pad_sampling.h"

#include "input/local_mouse_sdl.h"
#include "input/mod_controller_source.h"
#include "input/mod_pad_transform.h"
#include "input/psx_keybinds.h"
#include "input/sio.h"

#include "host/host_pause_loops.h"
#include "host/host_shell.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"
#include "host/sdl3/sdl3_timer.h"
#include "state/psx_netplay.h"
#include "state/psx_selfcheck.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Reads keyboards, gamepads and mod sources once per guest frame and turns them into pad records
// for the SIO. The per-frame sampler walks the ports and lets the pad extension layer call back
// through the table below, unless a self-check override replaces the input. Button words are
// active low: a clear bit is a pressed button and 0xFFFF is none. Mode 1 is analog and mode 2
// digital; a mod's policy may choose between them, and its last valid answer is kept per player.
ModControllerPolicy g_mod_controller_policy[2] = {{nullptr, 1, 0}, {nullptr, 1, 0}};
int32_t g_mod_controller_mode_override[2] = {-1, -1};

// The leading null is the context, which arrives as the unused void pointer of each callback. The
// entries are positional, so their order must follow the struct.
const PadExtOps g_host_pad_ext_ops = {
    nullptr,
    pad_ext_guard_active,
    pad_ext_capture_local,
    pad_ext_source_sample,
    pad_ext_source_release,
    pad_ext_source_resolve,
    pad_ext_mouse_reset,
    pad_ext_mouse_fold,
    pad_ext_host_extras,
    pad_ext_pad_transform,
    pad_ext_host_pad,
};

namespace {

// In a pad word these four bits are all set when no direction is pressed.
constexpr uint16_t k_dpad_bits = 0x00F0;  // Up, Right, Down, Left
constexpr uint16_t k_start_bit = 0x0008;

const uint8_t *keys(void)
{
    // SDL owns the array and keeps it current; the null argument skips the key count.
    return reinterpret_cast<const uint8_t *>(sdl3::SDL_GetKeyboardState(nullptr));
}

// A multitap whose pads may not be analog; the multitap is absent in this build.
bool multitap_limited(void)
{
    return sio_pad_on_multitap() && !sio_get_multitap_analog();
}

bool valid_slot(int32_t slot)
{
    return slot == 0 || slot == 1;
}

// Doubles avoid integer overflow: two axes at -32768 give a sum of squares of 2^31, one more than
// an int holds.
double left_stick_magnitude(sdl3::SDL_Gamepad *g)
{
    const double x = sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GAMEPAD_AXIS_LEFTX);
    const double y = sdl3::SDL_GetGamepadAxis(g, sdl3::SDL_GAMEPAD_AXIS_LEFTY);
    return std::sqrt(x * x + y * y);
}

// The policy's answer for one record; any answer but 1 or 2 is reported and ignored.
int32_t ask_policy(int32_t index, const RAZOveControllerPolicyInput &input, int32_t mode)
{
    ModControllerPolicy &policy = g_mod_controller_policy[index];
    const uint32_t answer = policy.callback(&input);
    if (answer == 1 || answer == 2) {
        // Only a valid answer is stored, so the profile set for the SIO keeps the last good mode
        // after a bad one.
        policy.current_mode = answer;
        return int32_t(answer);
    }
    std::fprintf(stderr, "korvalith: mod controller policy returned invalid mode %u (player %u)\n", answer,
                 input.player_number);
    return mode;
}

void set_neutral_axes(PsxNetPad *pad)
{
    for (uint8_t &a : pad->axis)
        a = 0x80;
}

} // namespace

void controller_policy_reset(void)
{
    // Restores the file's start state: no callback, current mode 1, not config capable, no
    // override.
    for (int32_t i = 0; i < 2; ++i) {
        g_mod_controller_mode_override[i] = -1;
        g_mod_controller_policy[i] = ModControllerPolicy{nullptr, 1, 0};
    }
}

uint8_t pad_trigger_byte(int32_t raw)
{
    if (raw <= 0)
        return 0;
    if (raw >= 32767)
        return 255;
    // Adding half the divisor rounds to nearest: 16383 gives 127 and 16384 gives 128. The tests
    // above keep the product well inside 32 bits.
    return uint8_t((raw * 255 + 16383) / 32767);
}

int32_t effective_player_mode_for_sio(const PlayerInput &player)
{
    // A multitap without analog support forces digital, whatever the player chose.
    return multitap_limited() ? 2 : player.mode;
}

int32_t controller_policy_resolve_mode(int32_t index, int32_t player_number, int32_t mode, const PadSources &sources,
                                       const PlayerInput &player, uint16_t buttons, const uint8_t axes[4])
{
    // Without a callback the mode comes back unchanged and no device is read.
    if (!valid_slot(index) || !g_mod_controller_policy[index].callback)
        return mode;
    bool stick_active = false;
    if (sources.device && player.kind == k_input_gamepad && player.gamepad) {
        // A player's dead zone below 1 means "use the global one".
        const int32_t dz = player.dead_zone >= 1 ? player.dead_zone : controller_deadzone;
        stick_active = left_stick_magnitude(player.gamepad) > dz;
    } else if (sources.any_gamepad) {
        // The assigned gamepad takes precedence; all connected pads are scanned only when it did
        // not qualify, and then with the global dead zone.
        for (sdl3::SDL_Gamepad *g : connected_gamepads())
            stick_active |= left_stick_magnitude(g) > controller_deadzone;
    }
    bool dpad_active = false;
    // Sources are tried in turn, assigned gamepad, any gamepad, then keyboard, and the later ones
    // are skipped once a direction is found.
    if (player.kind == k_input_gamepad && player.gamepad) {
        const int32_t dz = player.dead_zone >= 1 ? player.dead_zone : controller_deadzone;
        // controller_map_pressed returns set bits for pressed buttons, the reverse of a pad word,
        // so a plain AND tests the directions.
        dpad_active = controller_map_pressed(player.gamepad, controller_map_for(player), dz, true, 0) & k_dpad_bits;
    }
    if (!dpad_active && sources.any_gamepad)
        for (sdl3::SDL_Gamepad *g : connected_gamepads())
            dpad_active |= (controller_map_pressed(g, controller_map_for_gamepad(g), controller_deadzone, true, 0) &
                            k_dpad_bits) != 0;
    if (!dpad_active && sources.keyboard)
        dpad_active = psx_keybinds_dpad_active(keys(), player_number);
    // The policy sees 1 or 2 only; any mode other than 2 is presented as 1.
    const uint32_t m = mode == 2 ? 2 : 1;
    // The record starts with its own size. Missing axes are given as 128, the stick centre.
    RAZOveControllerPolicyInput input{sizeof(RAZOveControllerPolicyInput),
                                      uint32_t(player_number),
                                      uint32_t(index),
                                      m,
                                      m,
                                      stick_active ? 1u : 0u,
                                      dpad_active ? 1u : 0u,
                                      buttons,
                                      {axes ? axes[0] : 128u, axes ? axes[1] : 128u, axes ? axes[2] : 128u,
                                       axes ? axes[3] : 128u}};
    return ask_policy(index, input, mode);
}

int32_t assert_sio_pad_profile(int32_t slot, bool force_connected)
{
    if (!valid_slot(slot))
        return 0;
    const PlayerInput &p = g_players[slot];
    const ModControllerPolicy &policy = g_mod_controller_policy[slot];
    const int32_t c = effective_player_mode_for_sio(p);
    // Uses the mode stored from the last accepted answer, or the initial one; the policy itself is
    // not called here.
    const int32_t result = policy.callback ? int32_t(policy.current_mode) : c;
    sio_set_pad_connected(slot, force_connected || p.kind != k_input_none);
    // Without a policy, a digital pad that is no wheel is the one case marked as not config
    // capable.
    sio_set_pad_config_capable(slot, policy.callback ? policy.config_capable != 0 : (c != 2 || p.wheel));
    return result;
}

bool capture_pad_slot_view(int32_t slot, PsxNetPad *pad, bool guarded, bool want_sticks)
{
    if (!pad)
        return false;
    *pad = k_psx_net_pad_neutral;
    // The record is already neutral here, so a false return leaves no stale input behind.
    if (!valid_slot(slot))
        return false;
    const PlayerInput &p = g_players[slot];
    const int32_t number = slot + 1;
    PadSources sources{};
    // With any-input enabled, slot 0 is sampled even when no device is assigned. The three flags
    // are device, keyboard and any gamepad.
    if (slot == 0 && dev_any_input_enabled()) {
        sources = {uint8_t(p.kind != k_input_none), 1, 1};
    } else {
        if (p.kind == k_input_none)
            return false;
        sources = {1, 1, 0};
    }
    const int32_t mode = effective_player_mode_for_sio(p);
    uint8_t scratch[4] = {0x80, 0x80, 0x80, 0x80};
    const bool has_policy = g_mod_controller_policy[slot].callback != nullptr;
    const uint8_t *k = keys();
    // Sticks are read before the mode is final because the policy receives them; they are skipped
    // when nothing could use them.
    if (mode == 1 || p.wheel || has_policy || want_sticks) {
        if (p.kind == k_input_keyboard)
            psx_keybinds_sticks(k, number, scratch);
        else if (p.kind == k_input_gamepad && p.gamepad)
            pad_sticks_for(p, scratch);
    }
    // A first reading for the policy, taken as if analog. The buttons are read again below once
    // the real mode is known.
    const uint16_t provisional = sources.device ? uint16_t(pad_buttons_for(p, number, true)) : 0xFFFF;
    const int32_t resolved = controller_policy_resolve_mode(slot, number, mode, sources, p, provisional, scratch);
    uint8_t type = 0;
    bool analog = false;
    bool key_sticks = false;
    // A wheel is type 2 in either mode. In digital mode a normal pad is type 0, and sticks count
    // only if the caller asked for them.
    if (resolved == 1) {
        type = p.wheel ? 2 : 1;
        analog = true;
        key_sticks = true;
    } else if (p.wheel) {
        type = 2;
        analog = true;
        key_sticks = want_sticks;
    } else {
        analog = want_sticks;
        key_sticks = want_sticks;
    }
    pad->type = type;
    pad->valid = 1;
    // While guarded, the pad stays present with its proper type but reports no buttons and centred
    // sticks.
    if (guarded)
        return true;
    // -1 has all bits set, so without a device the merges below start from "nothing pressed".
    int32_t buttons = sources.device ? pad_buttons_for(p, number, analog) : -1;
    // ANDing active-low words joins their presses: 0xFFF7 and 0xFFEF give 0xFFE7, both buttons
    // down.
    buttons &= psx_keybinds_pad_word(k, number);
    if (sources.any_gamepad) {
        // Pressed masks are inverted before the AND to match the active-low word.
        for (sdl3::SDL_Gamepad *g : connected_gamepads())
            buttons &= ~int32_t(controller_map_pressed(g, controller_map_for_gamepad(g), controller_deadzone, analog, 0));
        if (key_sticks) {
            psx_keybinds_sticks(k, number, scratch);
            dev_any_controller_sticks(scratch);
        }
    } else if (key_sticks) {
        // The keyboard's stick keys are applied on top of the values already read, so they work
        // beside an assigned gamepad.
        psx_keybinds_sticks(k, number, scratch);
    }
    pad->buttons = uint16_t(buttons);
    // scratch may hold live sticks read for the policy alone; a digital pad keeps its neutral
    // axes.
    if (resolved == 1 || p.wheel || want_sticks)
        std::memcpy(pad->axis, scratch, 4);
    return true;
}

// Reads the slot's assigned device and nothing else: no any-input merge, no extra keyboard word
// and no guard. On failure a non-null record is left neutral.
bool capture_pad_slot_exclusive(int32_t slot, PsxNetPad *pad)
{
    if (pad)
        *pad = k_psx_net_pad_neutral;
    if (!pad || !valid_slot(slot) || g_players[slot].kind == k_input_none)
        return false;
    const PlayerInput &p = g_players[slot];
    const int32_t number = slot + 1;
    const PadSources sources{1, 1, 0};
    const int32_t mode = effective_player_mode_for_sio(p);
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    if (mode == 1 || p.wheel || g_mod_controller_policy[slot].callback) {
        if (p.kind == k_input_keyboard)
            psx_keybinds_sticks(keys(), number, sticks);
        else if (p.kind == k_input_gamepad && p.gamepad)
            pad_sticks_for(p, sticks);
    }
    // Read as analog for the policy; the branches below read again with the flag that fits the
    // final mode.
    const uint16_t provisional = uint16_t(pad_buttons_for(p, number, true));
    const int32_t resolved = controller_policy_resolve_mode(slot, number, mode, sources, p, provisional, sticks);
    // A wheel reports its axes even when the mode resolves to digital.
    if (resolved == 1 || p.wheel) {
        pad->buttons = uint16_t(pad_buttons_for(p, number, true));
        pad->type = p.wheel ? 2 : 1;
        std::memcpy(pad->axis, sticks, 4);
    } else {
        pad->buttons = uint16_t(pad_buttons_for(p, number, false));
        pad->type = 0;
    }
    pad->valid = 1;
    return true;
}

void apply_input_override_to_sio(int32_t buttons)
{
    // Expects an active-low word; the cast keeps the low 16 bits.
    const uint16_t word = uint16_t(buttons);
    sio_set_pad_state_slot(0, word);
    const PlayerInput &p = g_players[0];
    // With no device assigned and any-input enabled, the override acts as an analog pad.
    int32_t mode = p.kind == k_input_none && dev_any_input_enabled() ? 1 : p.mode;
    if (g_mod_controller_policy[0].callback) {
        // The policy is asked directly since no real device is involved: sticks are given as idle
        // and centred, and d-pad activity comes from the word itself.
        const uint32_t m = mode == 2 ? 2 : 1;
        const RAZOveControllerPolicyInput input{sizeof(RAZOveControllerPolicyInput),
                                                1,
                                                0,
                                                m,
                                                m,
                                                0,
                                                (word & k_dpad_bits) != k_dpad_bits ? 1u : 0u,
                                                word,
                                                {128, 128, 128, 128}};
        mode = ask_policy(0, input, mode);
    }
    uint8_t x = 128, y = 128;
    if (mode == 1) {
        // Analog mode turns the d-pad into full left-stick travel: 0xFFDF has Right clear and
        // gives x = 255, y = 128. Right wins over Left, and Down over Up.
        x = !(word & 0x0020) ? 255 : !(word & 0x0080) ? 0 : 128;
        y = !(word & 0x0040) ? 255 : !(word & 0x0010) ? 0 : 128;
    }
    sio_set_pad_sticks(0, x, y, 128, 128);
    const uint8_t type = p.wheel ? 2 : mode == 1 ? 1 : 0;
    sio_request_pad_type(0, type);
    psx_selfcheck_note_pad(0, word, x, y, 128, 128, type);
}

void sample_pad_into_sio(void)
{
    uint16_t mash = 0xFFFF;
    // An override replaces the whole sample and feeds port 0 only. The mouse is reset so that no
    // movement carries over from before it.
    if (psx_selfcheck_mash_override(&mash)) {
        psx_local_mouse_reset();
        apply_input_override_to_sio(mash);
        return;
    }
    // Clamped to one or two ports: 0 samples one, 5 samples two.
    const int32_t ports = g_offline_pad_count <= 0 ? 1 : g_offline_pad_count > 2 ? 2 : g_offline_pad_count;
    const bool consumer = psx_start_consumer_enabled() != 0;
    const uint32_t frame = consumer ? psx_start_consumer_offline_frame() : 0;
    for (int32_t port = 0; port < ports; ++port) {
        PsxNetPad pad = k_psx_net_pad_neutral;
        // A port that does not resolve is left alone here: nothing is applied or noted for it in
        // this frame.
        if (!pad_ext_resolve(&g_host_pad_ext_ops, port, &pad))
            continue;
        psx_pad_apply_to_sio(port, &pad);
        psx_selfcheck_note_pad(port, pad.buttons, pad.axis[0], pad.axis[1], pad.axis[2], pad.axis[3], pad.type);
        if (consumer)
            psx_start_consumer_note(port, frame, pad.buttons);
        if (port == 0 && psx_start_bisect_enabled()) {
            // The active-low bit is turned round, so 1 means Start is pressed.
            const int32_t captured = (pad.buttons & k_start_bit) ? 0 : 1;
            // Reads the word back from the SIO, so this must stay after the apply call to compare
            // what was captured with what arrived.
            const int32_t sio = (sio_get_pad_buttons_slot(0) & k_start_bit) ? 0 : 1;
            psx_start_bisect_log("offline", frame, netplay_sdl_start_held(0) ? 1 : 0, captured, captured, sio, 1, 0, 0);
        }
    }
}

// Asks the device directly, past the capture path. The keyboard goes through its bindings, but a
// gamepad is tested for SDL's own Start button without the controller map.
bool netplay_sdl_start_held(int32_t slot)
{
    if (!valid_slot(slot))
        return false;
    const PlayerInput &p = g_players[slot];
    if (p.kind == k_input_keyboard)
        return !(psx_keybinds_pad_word(keys(), slot + 1) & k_start_bit);
    if (p.kind == k_input_gamepad)
        return p.gamepad && sdl3::SDL_GetGamepadButton(p.gamepad, sdl3::SDL_GAMEPAD_BUTTON_START);
    return false;
}

bool psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode)
{
    // Players count from 0 here. A rejected call leaves the earlier override in place.
    if (player > 1 || (mode != 1 && mode != 2)) {
        std::fprintf(stderr, "korvalith: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
        return false;
    }
    // Takes effect for input from a mod controller source, in pad_ext_source_resolve; ordinary
    // device capture does not consult it.
    g_mod_controller_mode_override[player] = int32_t(mode);
    return true;
}

bool psx_mod_set_controller_presentation_policy(uint32_t player, RAZOveControllerPolicy callback,
                                                uint32_t initial_mode, bool config_capable)
{
    if (player > 1 || !callback || (initial_mode != 1 && initial_mode != 2)) {
        std::fprintf(stderr, "korvalith: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                     player, initial_mode);
        return false;
    }
    // The initial mode stands as the current one until the callback gives its first valid answer.
    g_mod_controller_policy[player] = ModControllerPolicy{callback, initial_mode, config_capable ? 1u : 0u};
    return true;
}

bool psx_mod_read_local_pad_sticks(uint32_t player, uint8_t out[4])
{
    if (!out)
        return false;
    // Centred before the refusals, so a caller that ignores false still gets idle sticks.
    std::memset(out, 0x80, 4);
    // Local sticks are withheld during netplay and resimulation, where a mod acting on one
    // machine's devices could make the peers differ.
    if (psx_netplay_active() || psx_netplay_is_resimulating() || player > 1)
        return false;
    const PlayerInput &p = g_players[player];
    const bool usable = p.kind == k_input_keyboard || (p.kind == k_input_gamepad && p.gamepad);
    if (!usable) {
        // Player 0 without a usable device falls back to keyboard and any gamepad, as the slot
        // capture does.
        if (player == 0 && dev_any_input_enabled()) {
            psx_keybinds_sticks(keys(), 1, out);
            dev_any_controller_sticks(out);
            return true;
        }
        return false;
    }
    if (p.kind == k_input_keyboard)
        psx_keybinds_sticks(keys(), int32_t(player) + 1, out);
    else
        pad_sticks_for(p, out);
    return true;
}

int16_t p1_host_axis_value(void *, int32_t axis)
{
    const PlayerInput &p = g_players[0];
    // A missing gamepad or an axis outside SDL's six reads as centred.
    if (!p.gamepad || axis < 0 || axis > 5)
        return 0;
    return sdl3::SDL_GetGamepadAxis(p.gamepad, sdl3::SDL_GamepadAxis(axis));
}

// Holds input back after a save-state action. It blocks until the minimum time, then for as long
// as something is held, but never past the maximum. A maximum of 0 means the guard is off.
bool pad_ext_guard_active(void *)
{
    const uint32_t max = g_savestate_input_guard_max_until;
    if (max == 0)
        return false;
    const uint32_t now = uint32_t(sdl3::SDL_GetTicks());
    // The signed difference survives tick wrap-around: now 5 against a maximum of 0xFFFFFFF0 gives
    // 21, so it has expired.
    if (int32_t(now - max) >= 0) {
        g_savestate_input_guard_min_until = 0;
        g_savestate_input_guard_max_until = 0;
        return false;
    }
    if (int32_t(now - g_savestate_input_guard_min_until) < 0)
        return true;
    const uint8_t *k = keys();
    // These keys are checked by position besides the player's bindings, so they hold the guard
    // even when not bound to a pad button.
    bool held = k && (k[sdl3::SDL_SCANCODE_RETURN] || k[sdl3::SDL_SCANCODE_KP_ENTER] || k[sdl3::SDL_SCANCODE_SPACE] ||
                      k[sdl3::SDL_SCANCODE_L]);
    held |= (psx_keybinds_pad_word(k, 1) & 0xFFFF) != 0xFFFF;
    // Any button on any connected gamepad counts, assigned or not.
    if (!held)
        for (sdl3::SDL_Gamepad *g : connected_gamepads())
            for (int32_t b = 0; b < sdl3::SDL_GAMEPAD_BUTTON_COUNT && !held; ++b)
                held = sdl3::SDL_GetGamepadButton(g, sdl3::SDL_GamepadButton(b));
    if (held)
        return true;
    // Everything was let go, so the guard ends early and later presses pass until it is armed
    // again.
    g_savestate_input_guard_min_until = 0;
    g_savestate_input_guard_max_until = 0;
    return false;
}

bool pad_ext_capture_local(void *, int32_t slot, PsxNetPad *pad, bool guarded)
{
    return capture_pad_slot_view(slot, pad, guarded, false);
}

bool pad_ext_source_sample(void *, int32_t slot, RAZOveControllerState *state, int32_t *released)
{
    // The sign test comes before the cast, which would turn -1 into a huge index.
    return slot >= 0 && mod_controller_source_sample(uint32_t(slot), state, released);
}

void pad_ext_source_release(void *, int32_t slot, PsxNetPad *pad)
{
    // Sets the SIO connection flags even when no record is wanted; the record then gets a neutral
    // pad of the type that fits the player's own mode.
    const int32_t mode = assert_sio_pad_profile(slot, slot == 0 && dev_any_input_enabled());
    if (!pad)
        return;
    *pad = PsxNetPad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, uint8_t(mode == 1 ? 1 : 0), 1};
}

// Turns a mod source's state into a pad record. Buttons are not taken from the state here:
// pad->buttons must already be filled, since the policy reads it.
void pad_ext_source_resolve(void *, int32_t slot, const RAZOveControllerState *state, bool guarded, PsxNetPad *pad)
{
    if (!pad || !state || !valid_slot(slot))
        return;
    pad->valid = 1;
    pad->axis[0] = uint8_t(state->left_x);
    pad->axis[1] = uint8_t(state->left_y);
    pad->axis[2] = uint8_t(state->right_x);
    pad->axis[3] = uint8_t(state->right_y);
    const PlayerInput &p = g_players[slot];
    const bool limited = multitap_limited();
    int32_t mode = limited ? 2 : p.mode;
    // The mod's override beats the player's setting but not the multitap limit.
    if (g_mod_controller_mode_override[slot] >= 0 && !limited)
        mode = g_mod_controller_mode_override[slot];
    // A source that reports no analog support beats both the setting and the override.
    if (state->analog == 0)
        mode = 2;
    const PadSources sources{uint8_t(p.kind != k_input_none), 1, uint8_t(slot == 0 && dev_any_input_enabled())};
    const int32_t resolved = controller_policy_resolve_mode(slot, slot + 1, mode, sources, p, pad->buttons, pad->axis);
    // Checked again after the policy, whose answer of 1 cannot make a limited pad or a non-analog
    // source analog.
    if (state->analog == 0 || limited || resolved != 1) {
        pad->type = 0;
        set_neutral_axes(pad);
    } else {
        pad->type = 1;
    }
    // Blanked last, so the policy has judged the real input and the pad type stays steady while
    // guarded.
    if (guarded) {
        set_neutral_axes(pad);
        pad->buttons = 0xFFFF;
    }
    // A slot driven by a mod source counts as connected even if the player has no device.
    sio_set_pad_connected(slot, true);
    const ModControllerPolicy &policy = g_mod_controller_policy[slot];
    // Without a policy this follows the mode asked for, after the limits above.
    sio_set_pad_config_capable(slot, policy.callback ? policy.config_capable != 0 : mode != 2);
}

void pad_ext_mouse_reset(void *)
{
    psx_local_mouse_reset();
}

void pad_ext_mouse_fold(void *, bool valid, uint32_t analog_type, uint16_t buttons, uint8_t *right_x, uint8_t *right_y)
{
    psx_local_mouse_pad(valid, analog_type != 0, buttons, right_x, right_y);
}

void pad_ext_host_extras(void *, int32_t slot, uint32_t *flags, uint32_t *left_trigger, uint32_t *right_trigger)
{
    // Bit 1 means a gamepad is present, bit 2 that it has a left trigger and bit 4 a right one. A
    // pad with both gives 7, which lets a caller tell an idle trigger from a missing one.
    uint32_t f = 0, l = 0, r = 0;
    if (valid_slot(slot)) {
        const PlayerInput &p = g_players[slot];
        if (p.kind == k_input_gamepad && p.gamepad) {
            f = 1;
            if (sdl3::SDL_GamepadHasAxis(p.gamepad, sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER)) {
                f |= 2;
                l = pad_trigger_byte(sdl3::SDL_GetGamepadAxis(p.gamepad, sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
            }
            if (sdl3::SDL_GamepadHasAxis(p.gamepad, sdl3::SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)) {
                f |= 4;
                r = pad_trigger_byte(sdl3::SDL_GetGamepadAxis(p.gamepad, sdl3::SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
            }
        }
    }
    // Each output is optional, and an invalid slot or a player without a gamepad writes zeros.
    if (flags)
        *flags = f;
    if (left_trigger)
        *left_trigger = l;
    if (right_trigger)
        *right_trigger = r;
}

bool pad_ext_pad_transform(void *, int32_t slot, const RAZOvePadFrame *frame, const RAZOvePadOutput *default_out,
                           RAZOvePadOutput *out)
{
    // Negative slots are refused before the unsigned cast.
    return slot >= 0 && mod_pad_transform_run(uint32_t(slot), frame, default_out, out);
}

bool pad_ext_host_pad(void *, int32_t slot, uint16_t *buttons, uint8_t axes[4])
{
    if (!valid_slot(slot))
        return false;
    PsxNetPad tmp;
    // Sampled unguarded and with sticks requested, so real stick values come back even when the
    // guest sees a digital pad. On failure the outputs are not written.
    if (!capture_pad_slot_view(slot, &tmp, false, true))
        return false;
    if (buttons)
        *buttons = tmp.buttons;
    if (axes)
        std::memcpy(axes, tmp.axis, 4);
    return true;
}
