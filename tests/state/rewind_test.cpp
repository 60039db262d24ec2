// Rewind: the settings as the environment and the host's preferences give them, the history a run of
// captures builds, the panel's navigation (held buttons only count once released), its slide, and the
// panel and save-state menu images at fixed points.
#include "state/psx_rewind.h"

#include "state/psx_savestate_menu.h"
#include "state/savestate.h"
#include "tests/state/state_machine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Sets one variable for a scope, or makes sure it is absent when the value is null, so a table row
// controls the variable even if the shell had set it.
struct EnvVar {
    // Borrowed and not copied: the name must outlive the object, as the string literals used here
    // do.
    const char *name;
    EnvVar(const char *n, const char *v) : name(n)
    {
        if (v)
            setenv(n, v, 1);
        else
            unsetenv(n);
    }
    ~EnvVar() { unsetenv(name); }
};

// The rewind state is shared by the whole process, so it is reset before each test and again after
// it. Without that, snapshots, settings or an open panel would carry over into the next test.
class RewindTest : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override
    {
        psx_rewind_reset();
        state_machine_boot(&cpu);
    }
    void TearDown() override { psx_rewind_reset(); }
    // n frames, each followed by a safe point.
    void run_frames(int n)
    {
        // The frame is only counted by the first call. The second one receives the CPU and the
        // resume address that a capture needs, so both are required for a snapshot.
        for (int i = 0; i < n; ++i) {
            psx_rewind_note_frame();
            psx_rewind_poll(&cpu, 0x80010000u);
        }
    }
    // Rows lie one after another, w pixels each. The position is not checked, so callers first
    // make sure they have an image.
    static uint32_t pixel(const uint32_t *img, int w, int x, int y) { return img[y * w + x]; }
    // The panel opened and slid in: its image (null when it shows none) and width.
    static const uint32_t *open_panel(int *w)
    {
        const uint32_t *img = nullptr;
        int h = 0;
        if (psx_rewind_toggle() != 1)
            return nullptr;
        // The first tick gives the slide its starting time and the second comes 399 ms later, well
        // past the 180 ms the slide takes.
        psx_rewind_present_tick(1);
        psx_rewind_present_tick(400);
        return psx_rewind_overlay_image(&img, w, &h) == 1 ? img : nullptr;
    }
};

}  // namespace

TEST_F(RewindTest, SettingsComeFromTheEnvironmentOrThePreferenceSnappedToTheChoices)
{
    // A null text leaves the variable unset and -1 leaves the preference unset. Interval and depth
    // go to the nearest choice, and a tie goes to the lower one: 6 lies between 4 and 8 and gives
    // 4, 75 gives 50. 22 is 7 from 15 and 8 from 30, so it gives 15, while 23 gives 30. Negative
    // texts end at the largest choice, not the smallest. The movie interval is held within 1 to 16
    // but not snapped, so 5 stays 5. In the last row the variable beats the preference for the
    // interval, and the preference supplies the depth.
    const struct {
        const char *interval, *depth, *fmv;
        int pref_interval, pref_depth;
        uint32_t want_interval, want_depth, want_fmv;
    } cases[] = {
        {nullptr, nullptr, nullptr, -1, -1, 15, 50, 4},
        {"0", "3", "0", -1, -1, 1, 50, 1},
        {"-5", "-1", "99", -1, -1, 30, 200, 16},
        {"6", "75", "5", -1, -1, 4, 50, 5},
        {"10", "125", nullptr, -1, -1, 8, 100, 4},
        {"30", "175", nullptr, -1, -1, 30, 150, 4},
        {"22", nullptr, nullptr, -1, -1, 15, 50, 4},
        {"23", nullptr, nullptr, -1, -1, 30, 50, 4},
        {nullptr, nullptr, nullptr, 30, 120, 30, 100, 4},
        {"12", nullptr, nullptr, 4, 200, 12, 200, 4},
    };
    for (const auto &c : cases) {
        psx_rewind_reset();
        // These objects last for the whole pass, so the variables are still in place when the
        // settings are read below.
        EnvVar on("PSX_REWIND", "1"), i("PSX_REWIND_INTERVAL", c.interval), d("PSX_REWIND_DEPTH", c.depth),
            f("PSX_REWIND_FMV_INTERVAL", c.fmv);
        if (c.pref_interval >= 0)
            psx_rewind_set_interval(c.pref_interval);
        if (c.pref_depth >= 0)
            psx_rewind_set_depth(c.pref_depth);
        EXPECT_EQ(1, psx_rewind_enabled());
        EXPECT_EQ(c.want_interval, psx_rewind_interval()) << (c.interval ? c.interval : "-");
        EXPECT_EQ(c.want_depth, psx_rewind_depth()) << (c.depth ? c.depth : "-");
        EXPECT_EQ(c.want_fmv, psx_rewind_fmv_interval());
    }
    psx_rewind_reset();
    {
        // The environment's "0" wins over the host switching rewind on, and configuring then
        // reports 0.
        EnvVar off("PSX_REWIND", "0");
        psx_rewind_set_enabled(1);
        EXPECT_EQ(0, psx_rewind_enabled());
        EXPECT_EQ(0, psx_rewind_configure(1, 2));
    }
    psx_rewind_reset();
    // The variable was unset at the end of the block above, so now the host's preference alone
    // decides.
    psx_rewind_set_enabled(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(1, psx_rewind_configure(1, 2));
    // The printed length follows from the settings: 50 entries of 15 frames are 750 frames, which
    // is 12.5 seconds at 60 frames a second.
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find(
                                     "korvalith: rewind on (interval=15 fmv=4 depth=50 ~12.5s) — F8 / View / L3"));
}

TEST_F(RewindTest, CapturesEveryIntervalKeepDepthEntriesAndTheNewestIsSelected)
{
    EnvVar on("PSX_REWIND", "1"), depth("PSX_REWIND_DEPTH", "4");
    ASSERT_EQ(1, psx_rewind_configure(1, 2));
    EXPECT_EQ(50u, psx_rewind_depth());  // 4 snaps to the nearest choice
    run_frames(10 * 15);
    EXPECT_EQ(10, psx_rewind_snap_count());
    // The very first frame is captured and then every fifteenth after it: 1, 16, 31 and so on up
    // to 136. The next would be frame 151, just past the 150 that ran.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(uint32_t(1 + 15 * i), psx_rewind_tick_at(i));
    EXPECT_EQ(9, psx_rewind_selection());
    // Nothing is counted or captured while the panel is open.
    ASSERT_EQ(1, psx_rewind_toggle());
    // Thirty frames would add two snapshots if the open panel did not hold captures back.
    run_frames(30);
    EXPECT_EQ(10, psx_rewind_snap_count());
    // Blocking closes the panel and stops captures.
    psx_rewind_set_title_blocked(1);
    EXPECT_EQ(0, psx_rewind_is_open());
    run_frames(30);
    EXPECT_EQ(10, psx_rewind_snap_count());
    // While blocked, a toggle is refused with 0 and the panel stays closed.
    EXPECT_EQ(0, psx_rewind_toggle());
    psx_rewind_set_title_blocked(0);
}

TEST_F(RewindTest, ButtonsHeldWhenThePanelOpensCountOnlyOnceReleased)
{
    EnvVar on("PSX_REWIND", "1");
    ASSERT_EQ(1, psx_rewind_configure(1, 2));
    run_frames(5 * 15);
    ASSERT_EQ(5, psx_rewind_snap_count());
    ASSERT_EQ(1, psx_rewind_toggle());
    EXPECT_EQ(4, psx_rewind_selection());
    // Left and accept held from the hotkey: no move, no load, even long after.
    psx_rewind_nav_held(1, 0, 1, 0, 1000);
    psx_rewind_nav_held(1, 0, 1, 0, 5000);
    EXPECT_EQ(4, psx_rewind_selection());
    EXPECT_EQ(1, psx_rewind_is_open());
    // Letting go of everything is what makes the buttons count from here on.
    psx_rewind_nav_held(0, 0, 0, 0, 5010);
    // A left edge moves at once; holding repeats after 280 ms, then every 70 ms.
    psx_rewind_nav_held(1, 0, 0, 0, 6000);
    EXPECT_EQ(3, psx_rewind_selection());
    // 279 ms after the press is one too few for a repeat. At 6280 the first repeat comes, and 70
    // ms later the next.
    psx_rewind_nav_held(1, 0, 0, 0, 6279);
    EXPECT_EQ(3, psx_rewind_selection());
    psx_rewind_nav_held(1, 0, 0, 0, 6280);
    EXPECT_EQ(2, psx_rewind_selection());
    psx_rewind_nav_held(1, 0, 0, 0, 6350);
    EXPECT_EQ(1, psx_rewind_selection());
    // This repeat reaches entry 0. The one at 6490 has nowhere left to go, and the selection stays
    // there instead of wrapping to the newest.
    psx_rewind_nav_held(1, 0, 0, 0, 6420);
    psx_rewind_nav_held(1, 0, 0, 0, 6490);
    EXPECT_EQ(0, psx_rewind_selection()) << "not below the first";
    psx_rewind_nav_held(0, 0, 0, 0, 6500);
    // Cancel closes whatever else is held.
    psx_rewind_nav_held(0, 1, 0, 1, 6600);
    EXPECT_EQ(0, psx_rewind_is_open());
}

TEST_F(RewindTest, ThePanelSlidesInAndOutOver180Ms)
{
    EnvVar on("PSX_REWIND", "1");
    ASSERT_EQ(1, psx_rewind_configure(1, 2));
    const uint32_t *img = nullptr;
    int w = 0, h = 0;
    // With the panel closed there is no image: the call returns 0 and the pointer stays null.
    EXPECT_EQ(0, psx_rewind_overlay_image(&img, &w, &h));
    EXPECT_EQ(nullptr, img);
    ASSERT_EQ(1, psx_rewind_toggle());
    // The first tick after the toggle only marks the start. The next is 90 ms later, half of the
    // slide, which the easing turns into 0.75.
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1090);
    EXPECT_NEAR(0.75f, psx_rewind_slide(), 1e-4);  // 1 - (1 - 0.5)^2
    // 200 ms is past the end of the slide, which must stop at exactly 1 and not overshoot.
    psx_rewind_present_tick(1200);
    EXPECT_EQ(1.0f, psx_rewind_slide());
    EXPECT_EQ(1, psx_rewind_needs_present());
    ASSERT_EQ(1, psx_rewind_overlay_image(&img, &w, &h));
    EXPECT_EQ(640, w);
    EXPECT_EQ(176, h);
    // Closing also answers 1, so the result means the toggle was accepted, not that the panel is
    // now open.
    ASSERT_EQ(1, psx_rewind_toggle());
    psx_rewind_present_tick(2000);
    psx_rewind_present_tick(2181);
    EXPECT_EQ(0.0f, psx_rewind_slide());
    // Once the panel has slid out, it no longer asks for frames to be presented.
    EXPECT_EQ(0, psx_rewind_needs_present());
}

TEST_F(RewindTest, ThePanelImagePlacesTheSelectedThumbnailAt260)
{
    EnvVar on("PSX_REWIND", "1");
    ASSERT_EQ(1, psx_rewind_configure(1, 2));
    // 45 frames give three snapshots, at frames 1, 16 and 31. The newest is selected, with two
    // older ones to its left.
    run_frames(3 * 15);
    int w = 0;
    const uint32_t *img = open_panel(&w);
    ASSERT_NE(nullptr, img);
    EXPECT_EQ(0xE0101218u, pixel(img, w, 639, 0)) << "background";
    EXPECT_EQ(0xFFFFD24Du, pixel(img, w, 257, 60)) << "the selected entry's border left of x 260";
    EXPECT_EQ(0u, pixel(img, w, 300, 60)) << "its thumbnail (a display that is off: all zero)";
    // Entries stand 106 pixels apart, at x 260, 154 and 48. An unselected border is read one pixel
    // left of its thumbnail, the selected one three pixels left.
    EXPECT_EQ(0xFF3A3A3Au, pixel(img, w, 153, 60)) << "the entry before at x 154, unshifted";
    EXPECT_EQ(0xFF3A3A3Au, pixel(img, w, 47, 60)) << "two before at x 48";
    EXPECT_EQ(0xFFD7DCE6u, pixel(img, w, 12 + 9, 163)) << "the D-pad icon";
    // The icon's middle is 9 pixels in from its left edge at 216. The ring is met 7 pixels to the
    // right of that middle.
    EXPECT_EQ(0xE0101218u, pixel(img, w, 216 + 9, 163)) << "the circle's hole";
    EXPECT_EQ(0xFFFF6B6Bu, pixel(img, w, 216 + 9 + 7, 163)) << "the circle's ring";
}

// Thumbnails are made when the panel shows them, from each snapshot's own VRAM: not the picture on screen.
TEST_F(RewindTest, EachThumbnailShowsThePictureOfItsOwnSnapshot)
{
    EnvVar on("PSX_REWIND", "1");
    ASSERT_EQ(1, psx_rewind_configure(1, 2));
    // With the display off a thumbnail is all zero, as in the test above, and no colour could be
    // told from another.
    gpu_write_gp1(0x03000000u);  // display on
    const auto fill = [](uint32_t bgr) {
        // A GPU fill takes three words: the command with its colour, the top left corner, and the
        // size with the height in the upper half. Here that is 1008 by 511 pixels from the corner
        // of VRAM.
        for (uint32_t word : {0x02000000u | bgr, 0u, (511u << 16) | 0x3F0u}) gpu_write_gp0(word);
    };
    fill(0x0000F8);  // red
    // Each run of 15 frames takes one snapshot, on its first frame: frame 1 sees red and frame 16
    // sees blue. No frame runs after the green fill, so green is in no snapshot.
    run_frames(15);
    fill(0xF80000);  // blue
    run_frames(15);
    fill(0x00F800);  // green, on screen while the panel is open
    int w = 0;
    const uint32_t *img = open_panel(&w);
    ASSERT_NE(nullptr, img);
    // The fill colour has red in its low byte, but the image has blue there, so the blue fill
    // 0xF80000 is read back as 0xFF0000F8. 0xF8 is 31 times 8 and survives the 5 bits VRAM keeps
    // for each channel.
    EXPECT_EQ(0xFF0000F8u, pixel(img, w, 300, 60)) << "the newest entry, taken while blue";
    EXPECT_EQ(0xFFF80000u, pixel(img, w, 200, 60)) << "the one before, taken while red";
}

TEST(SavestateMenuImage, CardsFollowTheSelectionAndEmptySlotsShowNew)
{
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char name[] = "/tmp/korvalith_menu_XXXXXX";
    const std::string root = mkdtemp(name);
    savestate_reset();
    savestate_configure(root.c_str(), 1, 0x80010000u, "openbios", 0);
    const uint32_t *img = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(0, psx_savestate_menu_overlay_image(&img, &w, &h));
    // The selected slot takes the middle card except at the ends of the list: slot 0 has none
    // before it and takes the top card, slot 11 has none after it and takes the bottom one.
    const struct {
        int slot;
        int highlighted_card;
    } cases[] = {{0, 0}, {5, 1}, {11, 2}};
    for (const auto &c : cases) {
        psx_savestate_menu_set_state(1, c.slot);
        ASSERT_EQ(1, psx_savestate_menu_overlay_image(&img, &w, &h));
        ASSERT_EQ(640, w);
        ASSERT_EQ(480, h);
        EXPECT_EQ(0xFF171B25u, img[0]) << "header";
        EXPECT_EQ(0xFF0F1118u, img[50 * w + 5]) << "background";
        for (int card = 0; card < 3; ++card) {
            // The cards are 114 rows apart, with their tops at 58, 172 and 286.
            const int y0 = 58 + 114 * card;
            const bool selected = card == c.highlighted_card;
            EXPECT_EQ(selected ? 0xFFFFD24Du : 0xFF303746u, img[y0 * w + 300]) << c.slot << " card " << card;
            EXPECT_EQ(selected ? 0xFF2B2830u : 0xFF191D27u, img[(y0 + 5) * w + 40]) << c.slot << " card " << card;
            // The folder is new and holds no saves, so this outline looks the same on each card,
            // selected or not.
            EXPECT_EQ(0xFF3A4352u, img[(y0 + 3) * w + 200]) << "the empty box's outline";
        }
        EXPECT_EQ(0xFFD7DCE6u, img[433 * w + 32 + 9]) << "the D-pad icon";
    }
    psx_savestate_menu_set_state(0, 0);
    EXPECT_EQ(0, psx_savestate_menu_overlay_image(&img, &w, &h));
    savestate_reset();
    std::filesystem::remove_all(root);
}
