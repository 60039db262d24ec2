// Developer input (PSX_DEV_INPUT, read once): player 1 without a device of its own still plays from its
// key bindings and from every connected gamepad, whose sticks fold in with the last deflected one winning.
#include "input/host_pad_sampling.h"
#include "input/input_config.h"
#include "input/sio.h"

#include "fakes/core_fakes.h"
#include "fakes/host_fakes.h"
#include "sdl_fixture.h"
#include "temp_dir.h"

#include <cstdlib>

namespace {

class DevInput : public SdlFixture {
protected:
    void SetUp() override
    {
        ::setenv("PSX_DEV_INPUT", " Yes ", 1);
        SdlFixture::SetUp();
        core_fakes_reset();
        host_fakes_reset();
        sio_init();
        testing::internal::CaptureStdout();
        load_input_config_file(dir_.file("input.ini"), dir_.path().c_str());
        testing::internal::GetCapturedStdout();
    }
    TempDir dir_;
};

TEST_F(DevInput, PlayerOneTakesEveryGamepad)
{
    ASSERT_TRUE(dev_any_input_enabled());
    ::setenv("PSX_DEV_INPUT", "0", 1);
    EXPECT_TRUE(dev_any_input_enabled());  // read once
    VirtualPad &a = add_pad("Dev Pad A");
    VirtualPad &b = add_pad("Dev Pad B");
    ASSERT_EQ(g_players[0].kind, k_input_none);
    a.button(sdl3::SDL_GAMEPAD_BUTTON_SOUTH, true);
    b.button(sdl3::SDL_GAMEPAD_BUTTON_EAST, true);
    b.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, -32768);
    a.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, 32767);
    keys_[26] = true;  // W: R1 through player 1's key bindings
    PsxNetPad pad{};
    ASSERT_TRUE(capture_pad_slot_view(0, &pad, false, false));
    EXPECT_EQ(pad.buttons, 0xFFFF & ~0x4000 & ~0x2000 & ~0x0800);
    EXPECT_EQ(pad.type, 1);
    EXPECT_EQ(pad.axis[0], 0);  // the later gamepad in SDL's list wins
    // Player 2 gets nothing of it.
    PsxNetPad other{};
    EXPECT_FALSE(capture_pad_slot_view(1, &other, false, false));
    uint8_t sticks[4] = {1, 2, 3, 4};
    b.axis(sdl3::SDL_GAMEPAD_AXIS_LEFTX, 0);
    dev_any_controller_sticks(sticks);
    EXPECT_EQ(sticks[0], 255);
    EXPECT_EQ(sticks[1], 128);
    EXPECT_EQ(sticks[2], 3);  // centred right sticks leave the pair alone
    // The mouse and mod reads see it too.
    uint8_t out[4];
    ASSERT_TRUE(psx_mod_read_local_pad_sticks(0, out));
    EXPECT_EQ(out[0], 255);
    // Released by a mod source, port 0 stays connected.
    sio_set_pad_connected(0, false);
    PsxNetPad released{};
    pad_ext_source_release(nullptr, 0, &released);
    EXPECT_TRUE(sio_get_pad_connected(0));
    EXPECT_EQ(released.buttons, 0xFFFF);
}

} // namespace
