// The demo's pad reading, menus and memory-card file, built for the host.
#include "demo/logic/controls.h"
#include "demo/logic/menu.h"
#include "demo/logic/savegame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Feeds fixed inputs to the demo's pure logic and compares the results with tables of expected
// values. Raw pad bytes go through pad_parse into a PadState, while the driving and menu tests
// fill in that structure themselves. PadState and MenuState carry state from one call to the next,
// so table cases start from fresh ones and the sequence tests deliberately keep one. The save
// tests encode a record, then decode it either intact or with one byte changed.
TEST(DemoPad, ParsesTheKernelPadBuffers)
{
    struct Case {
        const char *what;
        std::vector<uint8_t> buffer;
        uint8_t connected, analog;
        uint16_t buttons;
        uint8_t lx, ry;
    };
    // Button bits are low when held and come low byte first: F7 BF is 0xBFF7, inverted 0x4008,
    // which is start and cross. The low digit of the id counts halfwords, so 0x73 needs 2 + 6 = 8
    // bytes; cut to four, the pad still gives buttons but no sticks. Stick bytes come right stick
    // first, which is why 10 20 30 40 gives lx 0x30 and ry 0x20.
    const Case k_cases[] = {
        {"no pad", {0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0, 0x80, 0x80},
        {"digital, nothing held", {0x00, 0x41, 0xFF, 0xFF}, 1, 0, 0, 0x80, 0x80},
        {"digital, start and cross", {0x00, 0x41, 0xF7, 0xBF}, 1, 0, PAD_START | PAD_CROSS, 0x80, 0x80},
        {"analog sticks", {0x00, 0x73, 0xFF, 0xFF, 0x10, 0x20, 0x30, 0x40}, 1, 1, 0, 0x30, 0x20},
        {"analog id but buffer cut short", {0x00, 0x73, 0xFE, 0xFF}, 1, 0, PAD_SELECT, 0x80, 0x80},
        {"too short for buttons", {0x00, 0x41, 0x00}, 0, 0, 0, 0x80, 0x80},
        {"id with no length means 16 halfwords", {0x00, 0x70, 0xFF, 0x7F, 1, 2, 3, 4}, 1, 1, PAD_SQUARE, 3, 2},
    };
    for (const Case &c : k_cases) {
        PadState pad{};
        pad_parse(c.buffer.data(), uint32_t(c.buffer.size()), &pad);
        EXPECT_EQ(pad.connected, c.connected) << c.what;
        EXPECT_EQ(pad.analog, c.analog) << c.what;
        EXPECT_EQ(pad.buttons, c.buttons) << c.what;
        EXPECT_EQ(pad.lx, c.lx) << c.what;
        EXPECT_EQ(pad.ry, c.ry) << c.what;
    }
    PadState pad{};
    // A null buffer of length zero must read as no pad.
    pad_parse(nullptr, 0, &pad);
    EXPECT_FALSE(pad.connected);
}

TEST(DemoPad, PressedMeansNewlyHeld)
{
    const uint8_t none[4] = {0, 0x41, 0xFF, 0xFF}, start[4] = {0, 0x41, 0xF7, 0xFF},
                  start_up[4] = {0, 0x41, 0xE7, 0xFF}, unplugged[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    // One pad goes through the whole sequence, because pressed depends on what the previous parse
    // found held.
    PadState pad{};
    pad_parse(none, 4, &pad);
    EXPECT_EQ(pad.pressed, 0);
    pad_parse(start, 4, &pad);
    EXPECT_EQ(pad.pressed, PAD_START);
    pad_parse(start_up, 4, &pad);
    // Held goes from 0x0008 to 0x0018, and only the new bit 0x0010 counts as pressed.
    EXPECT_EQ(pad.pressed, PAD_UP) << "start is still held, not newly pressed";
    pad_parse(unplugged, 4, &pad);
    EXPECT_EQ(pad.pressed, 0);
    pad_parse(start, 4, &pad);
    EXPECT_EQ(pad.pressed, PAD_START) << "a pad plugged back in starts from nothing held";
}

TEST(DemoPad, DrivesTheCarFromButtonsOrSticks)
{
    struct Case {
        const char *what;
        uint16_t buttons;
        uint8_t analog, lx, ry;
        int32_t steer, throttle, brake;
    };
    // Left and right together give -128 + 127 = -1, not zero. An offset of 76 is 52 past the dead
    // zone of 24 and steers 64. A stick pedal gets twice the steering size for the same push: 1
    // gives 2, 127 gives 254, and 128 would give 256 but stops at 255.
    const Case k_cases[] = {
        {"nothing", 0, 0, 0x80, 0x80, 0, 0, 0},
        {"left and cross", PAD_LEFT | PAD_CROSS, 0, 0x80, 0x80, -128, 255, 0},
        {"both directions cancel", PAD_LEFT | PAD_RIGHT, 0, 0x80, 0x80, -1, 0, 0},
        {"R2 and L2", PAD_R2 | PAD_L2, 0, 0x80, 0x80, 0, 255, 255},
        {"stick inside the dead zone", 0, 1, 0x80 + 23, 0x80 - 23, 0, 0, 0},
        {"stick full right, right stick up", 0, 1, 0xFF, 0x00, 127, 255, 0},
        {"stick full left, right stick down", 0, 1, 0x00, 0xFF, -128, 0, 254},
        {"half right", 0, 1, 0x80 + 24 + 52, 0x80, 64, 0, 0},
        {"just past the dead zone", 0, 1, 0x80 - 25, 0x80 + 25, -1, 0, 2},
        {"stick overrides the d-pad, buttons beat the stick", PAD_LEFT | PAD_CROSS, 1, 0xFF, 0xFF, 127, 255, 254},
        {"sticks ignored on a digital pad", 0, 0, 0xFF, 0x00, 0, 0, 0},
    };
    for (const Case &c : k_cases) {
        PadState pad{};
        pad.connected = 1;
        pad.analog = c.analog;
        pad.buttons = c.buttons;
        pad.lx = c.lx;
        pad.ry = c.ry;
        // Zero would mean a stick pushed fully to one side, so the axes the table leaves out are
        // centred.
        pad.rx = pad.ly = 0x80;
        CarControls out{};
        controls_from_pad(&pad, &out);
        EXPECT_EQ(out.steer, c.steer) << c.what;
        EXPECT_EQ(out.throttle, c.throttle) << c.what;
        EXPECT_EQ(out.brake, c.brake) << c.what;
    }
}

// Sets held and pressed alike, so each call acts as a new press with no release needed in between.
// The sticks are centred because a deflected one counts as input on an analog pad.
PadState pressing(uint16_t buttons)
{
    PadState pad{};
    pad.connected = 1;
    pad.buttons = pad.pressed = buttons;
    pad.lx = pad.ly = pad.rx = pad.ry = 0x80;
    return pad;
}

int32_t title(MenuState &m, uint16_t buttons)
{
    const PadState pad = pressing(buttons);
    return menu_title_update(&m, &pad);
}

int32_t pause(MenuState &m, uint16_t buttons)
{
    const PadState pad = pressing(buttons);
    return menu_pause_update(&m, &pad);
}

TEST(DemoMenu, TitleMenuMovesChoosesAndFallsIdle)
{
    MenuState m;
    menu_init(&m, 4);
    EXPECT_EQ(m.laps, 3) << "a lap count that is not offered falls back to 3";
    menu_init(&m, 5);
    EXPECT_EQ(m.laps, 5);

    // The cursor starts on the race item, so up wraps to laps. It stays there through the lap
    // changes until down wraps it back, and then cross starts the race.
    EXPECT_EQ(title(m, PAD_UP), MENU_ACT_MOVE);
    EXPECT_EQ(m.item, MENU_ITEM_LAPS) << "the cursor wraps";
    EXPECT_EQ(title(m, PAD_RIGHT), MENU_ACT_MOVE);
    EXPECT_EQ(m.laps, 1) << "laps wrap from 5 to 1";
    EXPECT_EQ(title(m, PAD_LEFT), MENU_ACT_MOVE);
    EXPECT_EQ(m.laps, 5);
    EXPECT_EQ(title(m, PAD_CROSS), MENU_ACT_MOVE) << "cross on laps cycles";
    EXPECT_EQ(m.laps, 1);
    EXPECT_EQ(title(m, PAD_START), MENU_ACT_START) << "start always starts";
    EXPECT_EQ(title(m, PAD_DOWN), MENU_ACT_MOVE);
    EXPECT_EQ(title(m, PAD_CROSS), MENU_ACT_START);

    // Idle: nothing connected counts as no input. Any input restarts the count.
    PadState idle{};
    int attract_at = -1;
    // The bound of twice the idle limit ends the loop if attract mode never comes, leaving
    // attract_at at -1.
    for (int f = 0; f < MENU_ATTRACT_IDLE_FRAMES * 2 && attract_at < 0; ++f) {
        if (f == 100)
            title(m, PAD_SELECT);
        else if (menu_title_update(&m, &idle) == MENU_ACT_ATTRACT)
            attract_at = f;
    }
    // The press at frame 100 restarts the count, so frame 101 is the first idle one and the limit
    // is reached exactly that many frames after 100.
    EXPECT_EQ(attract_at, 100 + MENU_ATTRACT_IDLE_FRAMES);
    PadState held = pressing(0);
    held.analog = 1;
    held.lx = 0xF0; // a stick pushed over is input too
    // Runs a few frames past the limit, so a count that ignored the stick would be caught.
    for (int f = 0; f < MENU_ATTRACT_IDLE_FRAMES + 5; ++f)
        ASSERT_NE(menu_title_update(&m, &held), MENU_ACT_ATTRACT);
}

TEST(DemoMenu, PauseMenuChoices)
{
    struct Case {
        std::vector<uint16_t> presses;
        int32_t last;
    };
    // The cursor starts on resume, followed by restart and quit, and wraps both ways: up reaches
    // quit, three downs return to resume. Start chooses the item under the cursor here, whereas on
    // the title it starts the race from the laps item too.
    const Case k_cases[] = {
        {{PAD_START}, MENU_ACT_RESUME},
        {{PAD_TRIANGLE}, MENU_ACT_RESUME},
        {{PAD_DOWN, PAD_CROSS}, MENU_ACT_RESTART},
        {{PAD_UP, PAD_START}, MENU_ACT_QUIT},
        {{PAD_DOWN, PAD_DOWN, PAD_DOWN, PAD_CROSS}, MENU_ACT_RESUME},
        {{0}, MENU_ACT_NONE},
    };
    for (const Case &c : k_cases) {
        MenuState m;
        menu_init(&m, 3);
        menu_pause_open(&m);
        int32_t act = MENU_ACT_NONE;
        // Only the last press's action is compared; those of the cursor moves before it are
        // dropped.
        for (uint16_t p : c.presses)
            act = pause(m, p);
        EXPECT_EQ(act, c.last);
    }
}

TEST(DemoSave, RoundTripsAndHasTheCardFileHeader)
{
    // The three values differ, so fields swapped between encoding and decoding would show.
    const SaveRecord in{1234, 7, 5};
    uint8_t file[SAVE_FILE_BYTES];
    save_encode(&in, file);
    SaveRecord out{};
    ASSERT_EQ(save_decode(file, &out), SAVE_OK);
    EXPECT_EQ(out.best_lap, 1234u);
    EXPECT_EQ(out.races, 7u);
    EXPECT_EQ(out.laps, 5u);
    // Title frame: "SC", one still icon, one block, the title in full-width Shift-JIS ("V" = 82 75).
    EXPECT_EQ(std::memcmp(file, "SC\x11\x01", 4), 0);
    EXPECT_EQ(file[4], 0x82);
    // Full-width capitals run from 82 60 for A, and V is 21 letters on: 0x60 + 21 = 0x75.
    EXPECT_EQ(file[5], 0x75);
    // Each title character takes two bytes from offset 4, so the sixth one is at bytes 14 and 15.
    EXPECT_EQ(file[4 + 5 * 2], 0x81) << "the space after VELKO";
    EXPECT_EQ(file[5 + 5 * 2], 0x40);
    const size_t title_chars = std::strlen(SAVE_TITLE);
    EXPECT_EQ(file[4 + title_chars * 2], 0) << "the title ends with zeros";
    // The icon uses colours with a table, and is not blank.
    int used = 0;
    // The icon is 16 by 16 pixels at four bits each, 128 bytes, right after the 128-byte title
    // frame.
    for (int i = 0; i < 128; ++i)
        used |= file[128 + i];
    EXPECT_NE(used, 0);
    // The colour table starts at 0x60 with two bytes per colour, so this is its second entry; one
    // nonzero byte is enough.
    EXPECT_NE(file[0x62] | file[0x63], 0);
    uint8_t again[SAVE_FILE_BYTES];
    save_encode(&in, again);
    // Neither buffer was cleared first, so bytes the encoder left unwritten could differ here.
    EXPECT_EQ(std::memcmp(file, again, sizeof file), 0);
}

TEST(DemoSave, RefusesDamagedOrForeignFiles)
{
    const SaveRecord in{900, 1, 3};
    struct Case {
        const char *what;
        size_t offset;
        uint8_t value;
        int result;
    };
    // The offsets fall in different parts of the file: the title frame from 0, the game's own data
    // from 256, and the checksum's last byte at 383. The title row must still decode, so the
    // checksum does not cover the title.
    const Case k_cases[] = {
        {"not a card file", 0, 'X', SAVE_ERR_HEADER},
        {"another game's data", 256, 'Q', SAVE_ERR_MAGIC},
        {"a newer version", 260, 2, SAVE_ERR_VERSION},
        {"a flipped bit in the record", 264, 0x85, SAVE_ERR_CHECKSUM},
        {"a flipped bit in the checksum", 383, 0x01, SAVE_ERR_CHECKSUM},
        {"the title may change", 6, 0x20, SAVE_OK},
    };
    for (const Case &c : k_cases) {
        uint8_t file[SAVE_FILE_BYTES];
        save_encode(&in, file);
        // XOR with a nonzero value is sure to change the byte, whatever it held: 'S' with 'X'
        // becomes 0x0B.
        file[c.offset] ^= c.value;
        // The 77s are markers that a refused file must leave in place; a good decode overwrites
        // them.
        SaveRecord out{77, 77, 77};
        EXPECT_EQ(save_decode(file, &out), c.result) << c.what;
        if (c.result != SAVE_OK) {
            EXPECT_EQ(out.best_lap, 77u) << "nothing is taken from a bad file: " << c.what;
        }
    }
}

} // namespace
