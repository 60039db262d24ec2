// Recording doubles of the host shell, the save-state and netplay front ends, the CD-ROM reinsert and the
// OpenGL presenter, as the host input modules call them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FakeOsd {
    std::string text;
    int32_t ms;
};

struct FakeNotedPad {
    int32_t slot;
    uint16_t buttons;
    uint8_t axis[4];
    uint8_t mode;
};

struct HostFakes {
    std::vector<FakeOsd> osd;
    std::vector<std::string> status;  // host_osd_set_status calls ("" for clear)
    std::vector<int32_t> volume_steps;
    std::vector<std::string> soft_exits;
    std::vector<std::string> exit_origins;
    std::vector<FakeNotedPad> noted_pads;
    std::vector<uint32_t> fullscreen_requests;
    std::vector<int> menu_states;  // psx_savestate_menu_set_state(open, ...)
    std::vector<std::string> bisect_paths;
    int32_t fullscreen_result = 0;
    int32_t shutdowns = 0;
    int32_t rewind_toggles = 0;
    int32_t cd_reinserts = 0;
    int32_t fps_restarts = 0;
    int32_t fps_restore_title = 0;
    int32_t scanline_calls = 0;
    // Matches: key code per host action (0 = unbound), compared with the event's key code.
    int32_t keymap[10] = {};
    int netplay_active = 0;
    int rewind_open = 0;
    int rewind_enabled = 1;
    int rewind_title_blocked = 0;
    int mash = 0;  // non-zero: the masher supplies mash_word
    uint16_t mash_word = 0xFFFF;
    int input_locked = 0;
};

extern HostFakes g_host_fakes;
void host_fakes_reset(void);
