// SDL on its dummy video driver with SDL2 virtual joysticks standing in for gamepads and wheels.
#pragma once
#include "host/sdl3/sdl3_events.h"
#include "host/sdl3/sdl3_gamepad.h"
#include "host/sdl3/sdl3_keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// A product id per name: SDL2 builds a virtual device's GUID from its vendor and product ids and names the
// gamepad after the first mapping of that GUID, so pads of one name share a GUID and others do not.
inline uint16_t product_for(const char *name)
{
    uint16_t h = 0x1234;
    // The hash wraps at 16 bits: for "A", 0x1234 * 31 + 65 = 144525, which leaves 0x348D.
    for (const char *c = name; *c; ++c)
        h = uint16_t(h * 31 + uint8_t(*c));
    return h;
}

// One virtual gamepad: 6 axes (triggers released), 21 buttons.
class VirtualPad {
public:
    // A product of 0 means it is derived from the name; pass another value to set the GUID apart
    // from the name.
    explicit VirtualPad(const char *name, uint16_t product = 0)
    {
        if (!product)
            product = product_for(name);
        sdl3::SDL_VirtualJoystickDesc desc{};
        desc.version = sdl3::SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = sdl3::SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = 6;
        // Enough for buttons 0 to 20, up to the touchpad, so the SDL3 button constants serve
        // directly as raw indices.
        desc.nbuttons = 21;
        desc.vendor_id = 0x0EAD;
        desc.product_id = product;
        desc.name = name;
        // The callback finds its pad through this pointer, so the object must stay at one address;
        // copying is deleted.
        desc.userdata = this;
        desc.Rumble = [](void *user, uint16_t low, uint16_t high) {
            auto *self = static_cast<VirtualPad *>(user);
            self->rumble.push_back({low, high});
            return true;
        };
        id = sdl3::SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << sdl3::SDL_GetError();
        joystick = sdl3::SDL_OpenJoystick(id);
        EXPECT_NE(joystick, nullptr) << sdl3::SDL_GetError();
        // A raw axis starts at 0, the middle of its range, which would read as a half-pulled
        // trigger.
        axis(sdl3::SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        axis(sdl3::SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad &) = delete;
    VirtualPad &operator=(const VirtualPad &) = delete;

    void button(int32_t b, bool down)
    {
        sdl3::SDL_SetJoystickVirtualButton(joystick, b, down);
        // Makes the change visible to queries at once, without polling events.
        sdl3::SDL_UpdateGamepads();
    }
    void axis(int32_t a, int16_t value)
    {
        sdl3::SDL_SetJoystickVirtualAxis(joystick, a, value);
        sdl3::SDL_UpdateGamepads();
    }
    // Clears both the handle and the id, so the destructor does nothing after an explicit call.
    // Copy the id first if it is needed later.
    void detach()
    {
        if (joystick)
            sdl3::SDL_CloseJoystick(joystick);
        joystick = nullptr;
        if (id)
            sdl3::SDL_DetachVirtualJoystick(id);
        id = 0;
    }

    struct Rumble {
        uint16_t low, high;
    };
    sdl3::SDL_JoystickID id = 0;
    sdl3::SDL_Joystick *joystick = nullptr;
    std::vector<Rumble> rumble;
};

class SdlFixture : public ::testing::Test {
protected:
    static constexpr uint32_t k_subsystems = sdl3::SDL_INIT_VIDEO | sdl3::SDL_INIT_GAMEPAD | sdl3::SDL_INIT_EVENTS;
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        // SDL picks its drivers when the subsystems start, so the variables above have to be set
        // before this.
        ASSERT_TRUE(sdl3::SDL_InitSubSystem(k_subsystems)) << sdl3::SDL_GetError();
        std::memset(keys_, 0, sizeof keys_);
        sdl3::sdl3_override_keyboard_state(keys_);
        // Drops the events of the start-up, so tests see just their own.
        drain();
    }
    void TearDown() override
    {
        // The pads' destructors call SDL, so they run before it shuts down.
        pads_.clear();
        sdl3::sdl3_override_keyboard_state(nullptr);
        sdl3::SDL_QuitSubSystem(k_subsystems);
    }
    VirtualPad &add_pad(const char *name, uint16_t product = 0)
    {
        pads_.push_back(std::make_unique<VirtualPad>(name, product));
        return *pads_.back();
    }
    static void drain()
    {
        sdl3::SDL_Event e;
        while (sdl3::SDL_PollEvent(&e)) {
        }
    }
    bool keys_[512];
    // Held by pointer so that references from add_pad stay valid when the vector grows.
    std::vector<std::unique_ptr<VirtualPad>> pads_;
};
