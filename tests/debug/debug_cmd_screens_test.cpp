// Screenshot, wide-image, VRAM-window, present-shot and display-ring commands through the server over the
// renderer doubles, and the presented-image thumbnails over the real ring.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "debug/debug_dump.h"
#include "debug/present_image_ring.h"
#include "debug_client.h"
#include "tests/core/fakes/neighbours.h"
#include "tests/core/fakes/render_neighbours.h"

namespace {

// The tests describe a display or a wide surface in the doubles, ask for a shot, then check both
// the reply and the file written to the dump folder. Display and renderer settings stay in force
// from row to row, so many rows build on the one before.
class ScreenCommands : public DebugCommandTest {
protected:
    void SetUp() override {
        DebugCommandTest::SetUp();
        // folder_ belongs to the base fixture, so the base SetUp runs first. dumps_ is a member,
        // which keeps the pointer passed on the next line valid until TearDown sets the folder to
        // nullptr.
        dumps_ = folder_ + "/dumps";
        debug_dump_set_folder(dumps_.c_str());
        display(320, 240);
        present_image_ring_reset();
    }
    void TearDown() override {
        debug_dump_set_folder(nullptr);
        present_image_ring_reset();
        DebugCommandTest::TearDown();
    }
    // Replaces the whole display description, so a call also undoes earlier changes to single
    // fields. The picture starts at row 16, which makes 240 lines cover rows 16..255.
    void display(uint32_t w, uint32_t h, uint32_t depth24 = 0, uint32_t disabled = 0) {
        g_fake.gpu_display = GpuDisplayInfo{0, 16, w, h, h, 0, 0, 0, depth24, disabled};
    }
    // Width and height from a PNG's header, or {0, 0}.
    std::pair<int, int> png_size(const std::string &name) {
        // A PNG opens with an 8-byte signature, then the length and type of the IHDR chunk at 4
        // bytes each, so the width is at byte 16 and the height at byte 20, both big-endian. A
        // missing file or one under 24 bytes makes the read fail and gives {0, 0}. The signature
        // itself is not checked.
        std::ifstream file(dumps_ + "/" + name, std::ios::binary);
        unsigned char head[24] = {};
        file.read(reinterpret_cast<char *>(head), sizeof head);
        auto be32 = [&](int at) { return head[at] << 24 | head[at + 1] << 16 | head[at + 2] << 8 | head[at + 3]; };
        return file ? std::pair<int, int>{be32(16), be32(20)} : std::pair<int, int>{0, 0};
    }
    bool exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
    std::string dumps_;
};

const std::string k_ok = "{\"id\":1,\"ok\":true,";
std::string error(const std::string &text) { return "{\"id\":1,\"ok\":false,\"error\":\"" + text + "\"}\n"; }

}  // namespace

TEST_F(ScreenCommands, NativeAndScaledScreenshotsKeepTheirSizes) {
    const std::string dir = dumps_ + "/";
    // The hires rows depend on two settings of the double: the scale and the number of pixels it
    // delivers. At scale 4 a 320x240 display needs 1280 * 960 pixels; with 0 delivered the shot is
    // still written, at scale 1. The 24-bit display that the native shot accepts is refused here.
    // The last row calls display() again to leave that mode.
    check({
        {"screenshot_file", R"(,"path":"a.png")", k_ok + "\"path\":\"" + dir + "a.png\",\"width\":320,\"height\":240}\n"},
        // A 704-pixel mode is cut to 640; a 24-bit display still gives a native shot.
        {"screenshot_file", R"(,"path":"wide.png")", "\"width\":640,\"height\":480}", [&] { display(704, 480); }},
        {"screenshot_file", R"(,"path":"d24.png")", "\"width\":320,\"height\":240}", [&] { display(320, 240, 1); }},
        {"screenshot_file", "", error("display disabled"), [&] { display(320, 240, 0, 1); }},
        // Scale 1 writes the native size; a scaled backend that cannot deliver falls back to 1x.
        {"screenshot_hires", R"(,"path":"h1.png")", "\"width\":320,\"height\":240,\"scale\":1}", [&] { display(320, 240); }},
        {"screenshot_hires", R"(,"path":"h4.png")", "\"width\":1280,\"height\":960,\"scale\":4}",
         [] { g_render_fake.scale = 4, g_render_fake.hires_pixels = 1280 * 960; }},
        {"screenshot_hires", R"(,"path":"h4b.png")", "\"width\":320,\"height\":240,\"scale\":1}",
         [] { g_render_fake.hires_pixels = 0; }},
        {"screenshot_hires", "", error("24bpp scanout (unsupported)"), [&] { display(320, 240, 1); }},
        // No native-wide frame: a native shot whatever the backend offers.
        {"screenshot", R"(,"path":"s.png")", "\"path\":\"" + dir + "s.png\",\"width\":320,\"height\":240}",
         [&] { display(320, 240), g_render_fake.scale = 1, g_render_fake.wide_supported = true; }},
    });
    // The reply could name one size while the file holds another, so the headers are read as well.
    EXPECT_EQ(png_size("wide.png"), (std::pair<int, int>{640, 480}));
    EXPECT_EQ(png_size("h4.png"), (std::pair<int, int>{1280, 960}));
    EXPECT_GT(g_render_fake.gl_syncs, 0);
}

TEST_F(ScreenCommands, FilesGoOnlyIntoTheDumpFolderUnderNewNames) {
    const std::string refused = "{\"id\":1,\"ok\":false,\"error\":\"cannot open file (";
    // A parent path, an absolute path and a subfolder are each refused. Without a path the command
    // uses a default name, which works once; the same request again meets the file just written.
    check({
        {"screenshot_file", R"(,"path":"../x.png")", refused},
        {"screenshot_file", R"(,"path":"/tmp/x.png")", refused},
        {"dump_buffer", R"(,"path":"sub/x.png")", refused},
        {"screenshot_file", "", "\"path\":\"" + dumps_ + "/psx_screenshot.png\""},
        {"screenshot_file", "", refused},  // never over a file
        {"present_shot", R"(,"path":"../p.png")", refused},
    });
    // This is where "../x.png" would have landed, one level above the dump folder. The next check
    // shows that the refused present_shot did not get as far as the renderer.
    EXPECT_FALSE(exists(folder_ + "/x.png"));
    EXPECT_TRUE(g_render_fake.present_requests.empty());
}

TEST_F(ScreenCommands, WideShotsNeedAWideSurface) {
    // Each step supplies one more thing that was missing: first the compositor, then 64 extra
    // columns (320 + 64 = 384), then the surface itself. The band of 240 rows from row 16 ends
    // exactly at the surface's height of 256; moved to row 600 it lies outside and is refused.
    check({
        {"wide_shot", "", error("active backend has no wide compositor")},
        {"wide_shot", "", error("native-wide not engaged (extra=0; need a wide game frame)"),
         [] { g_render_fake.wide_supported = true; }},
        {"wide_shot", R"(,"path":"w.png")", "\"width\":384,\"height\":240}", [] { g_render_fake.nw_extra = 64; }},
        {"screenshot", R"(,"path":"s.png")", "\"width\":384,\"height\":240}"},  // stands for wide_shot now
        {"wide_full", "", error("no wide surface (SW backend? native-wide engaged?)")},
        {"wide_full", R"(,"path":"f.png")", "\"width\":384,\"height\":256}",
         [] { g_render_fake.wide_w = 384, g_render_fake.wide_h = 256; }},
        // The band of the displayed rows (16..255) at the surface's width.
        {"screenshot_wide_hires", R"(,"path":"b.png")", "\"width\":384,\"height\":240,\"scale\":1}"},
        {"screenshot_wide_hires", "", error("display band outside the surface"),
         [&] { g_fake.gpu_display.display_y = 600; }},
    });
}

TEST_F(ScreenCommands, DumpBufferRowsWrapAtTheBottomOfVram) {
    EXPECT_EQ(ask("dump_buffer", R"(,"y":300,"path":"buf.png")"),
              k_ok + "\"path\":\"" + dumps_ + "/buf.png\",\"y\":300}\n");
    // Sets, because neither the order of the row reads nor a repeated read matters here.
    const std::set<uint32_t> rows(g_render_fake.rows_asked.begin(), g_render_fake.rows_asked.end());
    std::set<uint32_t> expected;
    // VRAM has 512 rows, so the mask turns row 512 into 0 and row 539 into 27: 212 rows up to the
    // bottom plus 28 from the top make 240.
    for (uint32_t r = 300; r < 540; ++r) expected.insert(r & 511);
    EXPECT_EQ(rows, expected) << "rows 300..511 then 0..27";
    EXPECT_EQ(png_size("buf.png"), (std::pair<int, int>{512, 240}));
}

TEST_F(ScreenCommands, PresentShotAndTheEmptyDisplayRing) {
    const std::string unavailable = "present_shot unavailable (headless, or the Vulkan backend which has no present readback)";
    // present_shot answers as soon as the shot is staged; present_shot_seq is what reports the
    // sequence and the write result. Leaving the path out selects the default name, whereas an
    // empty path gets the same error as a renderer that refuses. The display ring checks for frame
    // and path before it looks at whether it was started.
    check({
        {"present_shot", "", k_ok + "\"path\":\"" + dumps_ + "/psx_present_shot.png\",\"staged\":true,\"seq\":0}\n"},
        {"present_shot", R"(,"path":"")", error(unavailable)},
        {"present_shot", R"(,"path":"v.png")", error(unavailable), [] { g_render_fake.present_refused = true; }},
        {"present_shot_seq", "", k_ok + "\"seq\":3,\"wrote\":1}\n", [] { g_render_fake.present_seq = 3, g_render_fake.present_ok = 1; }},
        {"display_ring_stats", "", k_ok + "\"capacity\":64,\"valid\":0,\"oldest_frame\":0,\"newest_frame\":0}\n"},
        {"display_ring_get", R"(,"path":"r.png")", error("missing frame")},
        {"display_ring_get", R"(,"frame":3)", error("missing path")},
        {"display_ring_get", R"(,"frame":3,"path":"r.png")", error("display ring not started")},
        {"display_ring_aux", R"(,"frame":0,"path":"r.bin")", error("display ring not started")},
    });
    // Just the first of the three shots reached the request list. This is an ASSERT because the
    // next line indexes the list.
    ASSERT_EQ(g_render_fake.present_requests.size(), 1u);
    EXPECT_EQ(g_render_fake.present_requests[0], dumps_ + "/psx_present_shot.png");
    EXPECT_FALSE(exists(dumps_ + "/v.png")) << "a refused shot leaves no file";
}

// The height is fixed at 120 and the width follows as w * 120 / h: 320x240 gives 160. 1x1000 works
// out at 0 and is raised to 1, 4000x100 works out at 4800 and is cut to 720, and a zero side gives
// 0. There is no fixture here, so the test resets the ring itself, before and after.
TEST(PresentImageRing, ThumbnailWidthsAndPushLimits) {
    const struct {
        int w, h, expected;
    } widths[] = {{1, 1000, 1}, {4000, 100, 720}, {320, 240, 160}, {0, 240, 0}, {320, 0, 0}, {640, 480, 160}};
    for (const auto &c : widths) EXPECT_EQ(present_image_ring_thumb_w(c.w, c.h), c.expected) << c.w << "x" << c.h;

    present_image_ring_reset();
    std::vector<uint8_t> rgba(721 * 120 * 4, 0xFF);
    present_image_ring_push(1, rgba.data(), 0, 721 * 4, 0);
    present_image_ring_push(1, rgba.data(), 721, 721 * 4, 0);
    // Starting at 9 proves that the call writes both values even when the ring is empty.
    uint32_t oldest = 9, newest = 9;
    present_image_ring_sequence_span(&oldest, &newest);
    EXPECT_EQ(newest, 0u) << "widths 0 and 721 store nothing";
    EXPECT_EQ(oldest, 0u);

    // The 601st push overwrites the first.
    std::vector<uint32_t> frame(320 * 240, 0x00F08040);
    // Frames 1000..1600 go into 600 places, so 1000 is gone and 1001 is the oldest.
    for (uint32_t f = 0; f < 601; ++f) present_image_ring_push_argb(1000 + f, frame.data(), 320, 240, 320);
    uint32_t count = 0;
    present_image_ring_span(&oldest, &newest, &count);
    EXPECT_EQ(count, 600u);
    EXPECT_EQ(oldest, 1001u);
    EXPECT_EQ(newest, 1600u);
    uint8_t *rgb = nullptr;
    int w = 0, h = 0;
    EXPECT_EQ(present_image_ring_get_rgb(1000, &rgb, &w, &h), 0);
    // Must succeed before the pixels are read, as rgb would otherwise still be null.
    ASSERT_EQ(present_image_ring_get_rgb(1600, &rgb, &w, &h), 1);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    // 0xF0, 0x80, 0x40 through RGB565 and back, low bits not replicated.
    EXPECT_EQ(rgb[0], 0xF0);
    EXPECT_EQ(rgb[1], 0x80);
    EXPECT_EQ(rgb[2], 0x40);
    // The pixel buffer belongs to the caller and is released with free().
    free(rgb);
    present_image_ring_reset();
}

TEST_F(ScreenCommands, PresentedImageCommands) {
    std::vector<uint32_t> frame(256 * 240, 0x00204080);
    // SetUp has reset the ring, so sequences start at 1 and frame 52 has sequence 3. A width of
    // 256 becomes 256 * 120 / 240 = 128. In the replies below, a lookup by frame gives sequence
    // -1, while a lookup by sequence gives both numbers.
    for (uint32_t f = 0; f < 3; ++f) present_image_ring_push_argb(50 + f, frame.data(), 256, 240, 256);
    check({
        {"present_image_ring_stats", "",
         k_ok + "\"oldest\":50,\"newest\":52,\"count\":3,\"oldest_sequence\":1,\"newest_sequence\":3,\"frozen\":0,"
                "\"capacity\":600,\"height\":120}\n"},
        {"present_image_ring_get", R"(,"frame":51)", error("need frame or sequence and path")},
        {"present_image_ring_get", R"(,"frame":49,"path":"t.png")", error("image not in presented-image ring")},
        {"present_image_ring_get", R"(,"frame":51,"path":"t.png")",
         k_ok + "\"frame\":51,\"sequence\":-1,\"width\":128,\"height\":120}\n"},
        {"present_image_ring_get", R"(,"sequence":3,"path":"u.png")",
         k_ok + "\"frame\":52,\"sequence\":3,\"width\":128,\"height\":120}\n"},
    });
    EXPECT_EQ(png_size("t.png"), (std::pair<int, int>{128, 120}));
}
