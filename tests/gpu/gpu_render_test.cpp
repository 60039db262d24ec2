// The renderer forwarding layer: backend selection, optional slots, and what the texture-replacement
// session is told about uploads, overwrites and textured draws. This binary links its own recording
// session in place of the texture-pack module.
#include <string>
#include <vector>

#include "texpacks/gpu_hd_textures.h"
#include "tests/gpu/gpu_fixture.h"

namespace {
bool                     s_active = false;
bool                     s_dump = false;
// Ordered log of the session calls, written by the functions below as a name and its numbers.
// Pointer arguments are left out.
std::vector<std::string> s_session;

void note(const std::string &s) { s_session.push_back(s); }
}  // namespace

bool gpu_hd_textures_active(void) { return s_active; }
bool gpu_hd_textures_dump_enabled(void) { return s_dump; }
void gpu_hd_textures_set_vram(uint16_t *) { note("set_vram"); }
void gpu_hd_textures_begin_copy(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    note("begin_copy " + std::to_string(sx) + " " + std::to_string(sy) + " " + std::to_string(dx) + " " +
         std::to_string(dy) + " " + std::to_string(w) + " " + std::to_string(h));
}
void gpu_hd_textures_end_copy(void) { note("end_copy"); }
void gpu_hd_textures_begin_upload(uint32_t x, uint32_t y, int32_t w, int32_t h) {
    note("begin_upload " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
         std::to_string(h));
}
void gpu_hd_textures_invalidate(uint32_t x, uint32_t y, int32_t w, int32_t h) {
    note("invalidate " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
         std::to_string(h));
}
void gpu_hd_textures_track_upload(uint32_t x, uint32_t y, int32_t w, int32_t h, const uint16_t *) {
    note("track_upload " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " +
         std::to_string(h));
}
// range holds the least u, least v, greatest u and greatest v, so the text pairs elements 0 and 2,
// then 1 and 3. The other arguments are dropped.
void gpu_hd_textures_observe_draw(uint16_t, uint16_t, uint16_t, const uint32_t range[4], uint32_t, int32_t) {
    note("observe " + std::to_string(range[0]) + "-" + std::to_string(range[2]) + " " + std::to_string(range[1]) +
         "-" + std::to_string(range[3]));
}

namespace {

// The log and flags are cleared after the base SetUp, so calls made while the GPU is prepared
// don't appear in a test's expectations.
class Forwarding : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        s_active = s_dump = false;
        s_session.clear();
    }
    void TearDown() override {
        s_active = s_dump = false;
        GpuTest::TearDown();
    }
    static std::vector<std::string> session_named(const std::string &prefix) {
        std::vector<std::string> out;
        for (const auto &s : s_session)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
};

// No hardware table is offered at first, so 1 and 2 fall back to 0 with a message. The number 5
// also ends up at 0, but silently.
TEST_F(Forwarding, BackendSelectionFallsBackToSoftware) {
    struct Case {
        int         which;
        const char *line;
    };
    const Case k_cases[] = {
        {1, "korvalith: renderer = opengl requested but unavailable \u2014 falling back to software\n"},
        {2, "korvalith: renderer = vulkan requested but unavailable \u2014 falling back to software\n"},
        {5, ""},
        {0, ""},
    };
    for (const Case &c : k_cases) {
        ::testing::internal::CaptureStdout();
        gr_set_backend(c.which);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line) << c.which;
        EXPECT_EQ(gr_backend(), 0);
    }
    // Once a table is offered for Vulkan the same request succeeds, and the message names the
    // backend in brackets.
    fake::vk_table = fake::recording_backend();
    ::testing::internal::CaptureStdout();
    gr_set_backend(2);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "korvalith: renderer = vulkan (recording)\n");
    EXPECT_EQ(gr_backend(), 2);
}

TEST_F(Forwarding, OptionalWideSlots) {
    fake::backend_wide = true;
    // Static because the pointer placed in fake::vk_table can outlive the test body. It is a copy,
    // so emptying slots leaves the shared recording table untouched.
    static psx_gpu_backend no_dump;
    no_dump = *fake::recording_backend();
    // The dump slot is optional: with it empty the backend still counts as wide-capable and the
    // forwarding call returns 0. Losing render_wide_display below does take the capability away.
    no_dump.wide_dump_full = nullptr;
    fake::vk_table = &no_dump;
    gr_set_backend(2);
    EXPECT_TRUE(gr_wide_supported());
    uint32_t px1 = 0;
    int32_t  w = 0, h = 0;
    EXPECT_EQ(gr_wide_dump_full(&px1, 1, &w, &h, 0), 0);
    gr_set_backend(0);
    EXPECT_TRUE(gr_wide_supported());  // the software table fills every slot
    no_dump.render_wide_display = nullptr;
    gr_set_backend(2);
    EXPECT_FALSE(gr_wide_supported());
    EXPECT_EQ(gr_render_wide_display(&px1, 4, 0, 0, 1), 0);
}

TEST_F(Forwarding, InitHandsTheSessionItsVram) {
    gr_init(gpu_get_vram());
    EXPECT_EQ(session_named("set_vram").size(), 1u);
}

TEST_F(Forwarding, DrawsInvalidateTheirClippedBox) {
    s_active = true;
    gr_set_draw_area(0, 0, 100, 100);
    gr_draw_flat_rect(90, 90, 0, 20, 1);
    EXPECT_TRUE(session_named("invalidate").empty());  // zero width: nothing
    // The area's edges are inclusive, so x 90 to 100 gives 11 columns and y 95 to 100 gives 6
    // rows. The triangle's box, -10 to 20 by -10 to 30, is cut to 0 to 20 by 0 to 30, or 21 by 31.
    gr_draw_flat_rect(90, 95, 20, 20, 1);
    gr_draw_flat_triangle(-10, -10, 20, 0, 0, 30, 1);
    gr_draw_line(200, 200, 300, 300, 1);  // entirely outside the area
    EXPECT_EQ(session_named("invalidate"), (std::vector<std::string>{"invalidate 90 95 11 6", "invalidate 0 0 21 31"}));
    s_session.clear();
    // Fills and single pixel writes report their own box too, the pixel as 1 by 1.
    gr_fill_rect(8, 9, 10, 11, 0);
    gr_vram_write(3, 4, 0);
    EXPECT_EQ(session_named("invalidate"), (std::vector<std::string>{"invalidate 8 9 10 11", "invalidate 3 4 1 1"}));
}

TEST_F(Forwarding, UploadsAndCopiesAreTracked) {
    // Uploads are reported even while s_active is false, unlike the copy below, as a begin and a
    // track call with the same box.
    gp0({0xA0000000u, (3u << 16) | 2u, (1u << 16) | 2u, 0x00020001u});
    EXPECT_EQ(s_session, (std::vector<std::string>{"begin_upload 2 3 2 1", "track_upload 2 3 2 1"}));
    s_session.clear();
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    EXPECT_TRUE(s_session.empty());  // no session: only the copy
    s_active = true;
    use_recording_backend(true);
    s_session.clear();
    gr_copy_rect(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(s_session, (std::vector<std::string>{"begin_copy 1 2 3 4 5 6", "end_copy"}));
    // The Vulkan copy of VRAM is brought up to date on both sides of the copy.
    EXPECT_EQ(fake::backend_calls,
              (std::vector<std::string>{"vram_read 0 0", "copy_rect 1 2 3 4 5 6", "vram_read 0 0"}));
}

TEST_F(Forwarding, TexelRangesObservedForDumps) {
    s_dump = true;
    // 250 + 10 runs past 255 and wraps, so the full range 0 to 255 is reported; 240 + 10 stays
    // inside and gives 240 to 249.
    gr_draw_textured_rect(0, 0, 10, 1, 250, 0, 0, 0, 0);
    gr_draw_textured_rect(0, 0, 10, 1, 240, 0, 0, 0, 0);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    // Arms just the next triangle. With perspective on, the end coordinate 16 itself counts as
    // reached, giving 0 to 16; the triangle after it is back to 0 to 15.
    gr_set_perspective_triangle(1, 1.0f, 0.5f, 0.25f);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    gr_draw_textured_triangle(0, 0, 0, 0, 16, 0, 16, 0, 0, 16, 0, 16, 0, 0, 0);
    EXPECT_EQ(session_named("observe"), (std::vector<std::string>{"observe 0-255 0-0", "observe 240-249 0-0",
                                                                  "observe 0-15 0-15", "observe 0-16 0-16",
                                                                  "observe 0-15 0-15"}));
    s_session.clear();
    use_recording_backend(false);  // OpenGL observes on its own
    gr_draw_textured_rect(0, 0, 10, 1, 240, 0, 0, 0, 0);
    EXPECT_TRUE(session_named("observe").empty());
}

}  // namespace
