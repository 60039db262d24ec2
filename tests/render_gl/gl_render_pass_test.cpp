// The renderer's side of render passes on GL: begin refusals; writes outside the pass rectangle saved and put
// back on the raw and hi-res surfaces and the software copy; the journal's last entry saving everything; the
// read-back check catching a write that went around the journal; a committed local view keeping its colour;
// a phase pass opening a generation that the next guest frame promotes and dumps; stereo pairs published
// only with both eyes; dumps only into plain-named subfolders of the dump folder; plans from the present grid,
// cut by capacity and by the measured pass cost; presents due during a burst of passes shown once each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <string>
#include <utility>

#include "debug/debug_dump.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "render_gl/gl_internal.h"
#include "render_gl/gl_render_pass.h"
#include "render_gl/gpu_gl_renderer.h"
#include "tests/gpu/primitive_table.h"
#include "tests/host/png_image.h"
#include "tests/render_gl/gl_suite.h"
#include "tests/render_gl/gl_surfaces.h"
#include "tests/render_gl/fakes/step_clock.h"

namespace {

using primitive_table::xy;

// Read once by the renderer: set before any test runs.
const bool s_env = [] {
    setenv("PSX_RENDER_PASS_VERIFY", "1", 1);
    return true;
}();

// Every copy of VRAM a pass may touch.
struct Surfaces {
    // The raw surface and the software copy hold 16 bits a pixel, the hi-res surface four bytes a
    // pixel. All are indexed by y * 1024 + x, the hi-res one times 4.
    std::vector<uint16_t> raw, cpu;
    std::vector<uint8_t> hr;
    // Compares all three vectors by content, so one changed pixel in any copy makes two snapshots
    // unequal.
    bool operator==(const Surfaces &) const = default;
};

// Starts each test from filled VRAM with dual mode on and no forced refusal. Tests of phase passes
// and stereo pairs switch dual mode off again themselves.
class GlRenderPass : public GlSuite {
protected:
    void SetUp() override {
        GlSuite::SetUp();
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        // The drawing area is opened from (0, 0) to (1023, 511) with a zero drawing offset, so no
        // clipping left by an earlier test hides a write.
        for (uint32_t w : {0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}) gpu_write_gp0(w);
        // Local views need dual mode: with it off, begin refuses with "gl_status".
        gl_renderer_set_cpu_auth_dual(1);
        gl_renderer_pass_force_refuse(0);
        // Something other than zeros everywhere, so a lost restore shows.
        for (int y : {0, 256})
            for (int x : {0, 512}) fill(x, y, 512, 256, 0x204080);
        // A patch unlike the background 0x204080. The VRAM copy case reads from (32, 32); without
        // the patch it would write the colour already there and its "the write went ahead" check
        // would fail.
        fill(32, 32, 64, 64, 0x80FF20);
        std::vector<uint16_t> packed(1024 * 512);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 1024, 512, packed.data()), 1);  // the raw surface up to date
    }
    void TearDown() override { gl_renderer_set_cpu_auth_dual(0); }

    // Fills through the GP0 command words, as a guest would: colour, then position, then height in
    // the upper half and width in the lower. The colour is 0xBBGGRR, so 0xFF0000 is blue and
    // 0x0000FF red.
    static void fill(int x, int y, int w, int h, uint32_t rgb) {
        for (uint32_t word : {0x02000000u | rgb, xy(x, y), uint32_t(h) << 16 | uint32_t(w)}) gpu_write_gp0(word);
    }
    // The software copy is taken by value, so a snapshot stays as it was while later writes change
    // glr::s_vram.
    static Surfaces surfaces() {
        GlSurfaces gl = gl_surfaces_read();
        return Surfaces{std::move(gl.raw), {glr::s_vram, glr::s_vram + 1024 * 512}, std::move(gl.hr)};
    }
    // Tells why the latest begin was refused. A null reason becomes an empty string, so callers
    // can compare it or stream it into a failure message.
    static const char *reason(void) {
        RenderPassBeginDiag d{};
        gl_renderer_pass_begin_diag(&d);
        return d.reason ? d.reason : "";
    }
};

}  // namespace

// Runs each refused begin with one thing wrong at a time, then shows that passes don't nest, and
// that a refused inner begin leaves the outer pass open to be ended normally.
TEST_F(GlRenderPass, BeginRefusalsNameTheirReason) {
    struct Case {
        const char *name;
        int x, y, w, h;
        int dual, force;
        const char *reason;
    };
    // The range rows go one pixel too far: 1000 + 25 = 1025 against a width of 1024, and 500 + 13
    // = 513 against a height of 512. The two "gl_status" rows use a valid rectangle, so only the
    // mode or the forced refusal can be the cause.
    const Case cases[] = {
        {"past the right edge", 1000, 0, 25, 10, 1, 0, "rect_range"},
        {"zero width", 0, 0, 0, 10, 1, 0, "rect_range"},
        {"negative y", 0, -1, 10, 10, 1, 0, "rect_range"},
        {"past the bottom", 0, 500, 10, 13, 1, 0, "rect_range"},
        {"not in dual mode", 0, 0, 10, 10, 0, 0, "gl_status"},
        {"refusal forced", 0, 0, 10, 10, 1, 1, "gl_status"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gl_renderer_set_cpu_auth_dual(c.dual);
        gl_renderer_pass_force_refuse(c.force);
        EXPECT_EQ(gl_renderer_local_view_begin(c.x, c.y, c.w, c.h), 0);
        EXPECT_STREQ(reason(), c.reason);
        EXPECT_EQ(gl_renderer_local_view_end(0), 0) << "no pass may be left open";
    }
    gl_renderer_set_cpu_auth_dual(1);
    gl_renderer_pass_force_refuse(0);
    // These queries answer 0 when passes can be used, so the 1 expected for phase passes further
    // down means that they can't.
    EXPECT_EQ(gl_renderer_local_view_unavailable(), 0);
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 320, 240), 1);
    EXPECT_EQ(gl_renderer_local_view_begin(0, 0, 320, 240), 0);
    EXPECT_STREQ(reason(), "gl_active");
    EXPECT_EQ(gl_renderer_local_view_end(0), 1);
    // Phase passes stand on interpolation from guest flips, which is off.
    EXPECT_EQ(gl_renderer_pass_unavailable(), 1);
    EXPECT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 0);
    EXPECT_STREQ(reason(), "gl_status");
}

// Each case takes a snapshot, opens a pass over 320 x 240, writes, checks that the write shows,
// ends the pass without committing, and checks that all copies of VRAM equal the snapshot again.
TEST_F(GlRenderPass, WritesOutsideThePassAreSavedAndPutBack) {
    struct Case {
        const char *name;
        void (*write)(void);
        // Journal entries the write must add. A write wholly inside the rectangle adds none, yet
        // what it drew is gone after the end as well.
        uint64_t saves;
    };
    // The rectangle covers x 0 to 319 and y 0 to 239, so the poke at x = 320 and the fill at y =
    // 240 touch the first column and row outside. In the two-write case the second fill lies
    // within x 512 to 543, y 256 to 287, which the first has already saved: one entry, not two.
    const Case cases[] = {
        {"a poke one pixel right of the rectangle", [] { gr_vram_write(320, 10, 0x7FFF); }, 1},
        {"a fill below it", [] { fill(0, 240, 64, 16, 0xFFFFFF); }, 1},
        {"an upload across its edge",
         [] {
             // 32 pixels from x = 300 reach x = 331, so 20 columns fall inside the pass and 12
             // outside.
             const std::vector<uint16_t> px(32 * 8, 0x1234);
             gr_vram_transfer_in(300, 100, 32, 8, px.data());
         },
         1},
        {"a copy into a texture page",
         [] {
             // Copies 16 x 16 pixels from (32, 32) to (640, 0). The source is only read; the one
             // entry is for the destination.
             for (uint32_t w : {0x80000000u, xy(32, 32), xy(640, 0), uint32_t(16) << 16 | 16u}) gpu_write_gp0(w);
         },
         1},
        {"two writes into one saved rectangle", [] { fill(512, 256, 32, 32, 0xFF); fill(520, 260, 8, 8, 0xFF00); }, 1},
        {"a fill inside the rectangle", [] { fill(10, 10, 100, 100, 0x0000FF); }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Surfaces before = surfaces();
        // Both counters run on across passes and tests, so only their growth is compared.
        const uint64_t saves = gl_renderer_pass_journaled(), leaks = gl_renderer_pass_leaks();
        ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 320, 240), 1);
        c.write();
        // Without this check a write that was dropped altogether would pass as one perfectly
        // restored.
        EXPECT_FALSE(surfaces() == before) << "the write went ahead";
        EXPECT_EQ(gl_renderer_local_view_end(0), 1);
        EXPECT_EQ(gl_renderer_pass_journaled() - saves, c.saves);
        EXPECT_EQ(gl_renderer_pass_leaks(), leaks);
        EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
        EXPECT_TRUE(surfaces() == before);
    }
}

TEST_F(GlRenderPass, TheLastJournalEntrySavesEverything) {
    const Surfaces before = surfaces();
    const uint64_t saves = gl_renderer_pass_journaled();
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    // The pokes land at x = 100, 102, up to 224, with a gap between neighbours, so none falls on a
    // pixel already saved and each needs its own entry: 63 in all.
    for (int i = 0; i < 63; ++i) gr_vram_write(100 + i * 2, 300, uint16_t(0x100 + i));
    EXPECT_EQ(gl_renderer_pass_journaled() - saves, 63u);
    fill(600, 400, 64, 64, 0xFFFFFF);  // the 64th: the whole of VRAM
    // These fills are scattered over places not written before, but the 64th entry already covers
    // them, so the count stays at 64 and the journal can't overflow.
    for (int i = 0; i < 10; ++i) fill(700 + i * 20, i * 40, 16, 16, 0xFF00FF);
    EXPECT_EQ(gl_renderer_pass_journaled() - saves, 64u);
    EXPECT_EQ(gl_renderer_local_view_end(0), 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
    EXPECT_TRUE(surfaces() == before);
}

// Changes the software copy directly, so that the journal has no entry to restore from and only
// the comparison at the end of the pass can notice.
TEST_F(GlRenderPass, TheReadBackCatchesAWriteAroundTheJournal) {
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    glr::s_vram[200 * 1024 + 200] ^= 0x1F;  // outside the rectangle, past every guard
    EXPECT_EQ(gl_renderer_local_view_end(0), 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 0);
    // The same XOR a second time gives the pixel its old value back. The clean pass that follows
    // shows that the check reports on the latest pass and that a failure doesn't stick.
    glr::s_vram[200 * 1024 + 200] ^= 0x1F;
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    EXPECT_EQ(gl_renderer_local_view_end(0), 1);
    EXPECT_EQ(gl_renderer_pass_verify_vram(), 1);
}

// Ending with 1 commits: the hi-res surface keeps what was drawn inside the rectangle, while the
// raw surface and the software copy go back to their state before the pass.
TEST_F(GlRenderPass, ACommittedLocalViewKeepsItsColourOnTheHiResSurfaceOnly) {
    const Surfaces before = surfaces();
    ASSERT_EQ(gl_renderer_local_view_begin(0, 0, 64, 64), 1);
    fill(0, 0, 64, 64, 0xFF0000);
    gr_vram_write(100, 100, 0x7FFF);  // saved and put back even so
    EXPECT_EQ(gl_renderer_local_view_end(1), 1);
    const Surfaces after = surfaces();
    EXPECT_TRUE(after.raw == before.raw);
    EXPECT_TRUE(after.cpu == before.cpu);
    // Byte 2 of pixel (10, 10) is blue. VRAM keeps five bits a channel, so 0xFF becomes 31 and
    // reads back as 31 * 8 = 0xF8.
    EXPECT_EQ(after.hr[(10 * 1024 + 10) * 4 + 2], 0xF8) << "the pass's blue stays";
    // Pixel (100, 100) lies outside the 64 x 64 rectangle, so committing doesn't keep the poke
    // there.
    EXPECT_EQ(std::memcmp(&after.hr[(100 * 1024 + 100) * 4], &before.hr[(100 * 1024 + 100) * 4], 4), 0);
    EXPECT_NE(glr::s_present_dirty[0] & 1u, 0u) << "its tiles are to be presented";
}

namespace {

// A fresh dump folder for one test, removed with what it holds.
struct DumpFolder {
    std::string path;
    DumpFolder() {
        // mkdtemp overwrites the six X characters in place, so the template has to be a writable
        // array and not a string literal.
        char name[] = "/tmp/korvalith_pass_dumps_XXXXXX";
        path = mkdtemp(name);
        debug_dump_set_folder(path.c_str());
    }
    ~DumpFolder() {
        // The dump folder is unset before the directory is removed, so that no later dump is aimed
        // at a path that has gone.
        debug_dump_set_folder(nullptr);
        const std::string command = "rm -rf '" + path + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
};

}  // namespace

TEST_F(GlRenderPass, DumpsGoOnlyIntoPlainSubfoldersOfTheDumpFolder) {
    // Needs a name of its own because the table keeps only the pointer from c_str(), which must
    // stay valid through the loop.
    const std::string long_name(300, 'a');
    struct Case {
        const char *name;
        const char *dir;
        int count, armed;
    };
    const Case cases[] = {
        {"plain", "passes", 2, 1},
        {"parent", "..", 2, 0},
        {"climbing", "../elsewhere", 2, 0},
        {"nested", "a/b", 2, 0},
        {"absolute", "/tmp", 2, 0},
        {"too long, not cut", long_name.c_str(), 2, 0},
        {"empty", "", 2, 0},
        {"no count", "passes", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(gl_renderer_pass_dump_arm(c.dir, c.count), c.armed);
        EXPECT_EQ(gl_renderer_stereo_dump_arm(c.dir, c.count), c.armed);
    }
    EXPECT_EQ(gl_renderer_pass_dump_arm("passes", 0), 0);
}

// Two passes between two real frames fill one open generation. Presenting the second real frame
// promotes it, and the armed dump then writes its images, which are read back from disk.
TEST_F(GlRenderPass, TheNextGuestFrameShowsAndDumpsTheGenerationOfAPhasePass) {
    DumpFolder folder;
    // Presents are timed by a clock the test controls, so which ones fall due doesn't depend on
    // the speed of the machine.
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
    gl_renderer_set_interpolation_source(1);
    fill(0, 0, 320, 240, 0x000000);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_pass_unavailable(), 0);
    ASSERT_EQ(gl_renderer_pass_dump_arm("gen", 1), 1);

    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1) << reason();
    fill(0, 0, 320, 240, 0xFF0000);
    // The phase is in 1/65536 of the frame interval: 0x8000 is one half, and 0x4000 in the next
    // pass one quarter. The later phase is drawn first on purpose; the dump must still come out in
    // phase order.
    gl_renderer_pass_end(0x8000, 1);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 0, 1, 0), 1) << "a second image joins the open generation";
    fill(0, 0, 320, 240, 0x00FF00);
    gl_renderer_pass_end(0x4000, 1);
    uint64_t bytes = 0;
    // Three textures for two passes: the promoted generation also holds the real frame as image 0.
    // At four bytes a pixel that is 3 * 320 * 240 * 4 = 921600 bytes.
    EXPECT_EQ(gl_renderer_pass_image_textures(&bytes), 3u);
    EXPECT_EQ(bytes, 3u * 320 * 240 * 4);

    fill(0, 0, 320, 240, 0x808080);  // the next real frame, at the same origin
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    RenderPassGenDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.promotions, 1u);
    EXPECT_EQ(d.current_images, 3u);
    EXPECT_GE(d.presents, 1u) << "the presents of that frame came from the generation";

    // Image 0 is the new real frame; the others follow by phase: green at 1/4, blue at 1/2.
    const struct {
        const char *file;
        // 0xRRGGBB here, the reverse of fill()'s order. Five bits a channel turn 0xFF into 0xF8,
        // while 0x80 is a multiple of 8 and stays.
        uint32_t rgb;
    } images[] = {{"/gen/g000_00_a00000.png", 0x808080}, {"/gen/g000_01_a16384.png", 0x00F800},
                  {"/gen/g000_02_a32768.png", 0x0000F8}};
    for (const auto &image : images) {
        SCOPED_TRACE(image.file);
        const PngImage png = load_png(folder.path + image.file);
        ASSERT_EQ(png.w, 320);
        ASSERT_EQ(png.h, 240);
        EXPECT_EQ(png.px[120 * 320 + 160], image.rgb);
    }
    // Interpolation must not stay on for later tests: the refusal test expects phase passes to be
    // unavailable.
    gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
    gl_renderer_set_interpolation_source(0);
    gl_renderer_interpolation_set_clock(nullptr);
}

// Each eye is drawn in its own pass and staged; publishing needs both and uses them up. The
// refused attempt after the left eye must neither publish nor drop that eye.
TEST_F(GlRenderPass, AStereoPairIsPublishedOnlyWithBothEyes) {
    DumpFolder folder;
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_stereo_reset();
    ASSERT_EQ(gl_renderer_stereo_unavailable(), 0);
    ASSERT_EQ(gl_renderer_stereo_dump_arm("pairs", 150), 1);
    const int32_t views[2][3] = {{-8, 0, 0}, {8, 0, 0}};
    const Surfaces before = surfaces();
    const uint32_t colours[2] = {0x0000FF, 0xFF0000};
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 64, 32, 0), 1);
    fill(0, 0, 64, 32, colours[0]);
    EXPECT_EQ(gl_renderer_stereo_end(0, 1), 1);
    EXPECT_EQ(gl_renderer_stereo_publish(7, 1000, views), 0) << "one eye only";
    StereoPublishedDiag d{};
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 0u);
    // Bit 0 stands for eye 0, which is still staged after the refusal, so only eye 1 has to be
    // drawn before the next try.
    EXPECT_EQ(d.staged_mask, 1u);
    ASSERT_EQ(gl_renderer_stereo_begin(0, 0, 64, 32, 1), 1);
    fill(0, 0, 64, 32, colours[1]);
    EXPECT_EQ(gl_renderer_stereo_end(1, 1), 1);
    EXPECT_TRUE(surfaces() == before) << "the eyes leave nothing behind";
    EXPECT_EQ(gl_renderer_stereo_publish(7, 1000, views), 1);
    gl_renderer_stereo_diag(&d);
    EXPECT_EQ(d.valid, 1u);
    EXPECT_EQ(d.pair_id, 7u);
    EXPECT_EQ(d.width, 64u);
    EXPECT_EQ(d.staged_mask, 0u);

    const PngImage left = load_png(folder.path + "/pairs/p000007_left.png");
    const PngImage right = load_png(folder.path + "/pairs/p000007_right.png");
    const PngImage sbs = load_png(folder.path + "/pairs/p000007_sbs.png");
    ASSERT_EQ(left.w, 64);
    ASSERT_EQ(right.h, 32);
    ASSERT_EQ(sbs.w, 128);
    // The left eye was filled with 0x0000FF, red in fill()'s order, and reads back as 0xF80000 in
    // the image's 0xRRGGBB.
    EXPECT_EQ(left.px[0], 0xF80000u);
    EXPECT_EQ(right.px[0], 0x0000F8u);
    // The side-by-side image puts the left eye in columns 0 to 63 and the right in 64 to 127, so
    // column 10 is red and column 70, the right eye's column 6, is blue.
    EXPECT_EQ(sbs.px[16 * 128 + 10], 0xF80000u);
    EXPECT_EQ(sbs.px[16 * 128 + 70], 0x0000F8u);
    StereoCaptureRecord records[4];
    // Only the successful publish leaves a record; the refused one adds none.
    ASSERT_EQ(gl_renderer_stereo_capture_records(records, 4), 1);
    EXPECT_EQ(records[0].view[1][0], 8);
    // A second publish without new eyes is refused: the front pair stays.
    EXPECT_EQ(gl_renderer_stereo_publish(8, 2000, views), 0);
    gl_renderer_stereo_reset();
}

TEST_F(GlRenderPass, PlansFollowThePresentGridAndTheMeasuredCost) {
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_interpolation(1, 0, 60.0, 120, 59.94);
    gl_renderer_set_interpolation_source(1);
    uint32_t colour = 0x101010;
    auto real_frame = [&] {
        // Every real frame is 8 brighter in each channel, one step of a five-bit colour, so no two
        // in a row look alike.
        fill(0, 0, 320, 240, colour += 0x080808);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    };
    auto cost = [](uint64_t ns) {
        for (int i = 0; i < 3; ++i) gl_renderer_pass_note_cost(ns);
    };
    // Passes over one rectangle until every generation slot has its texture: the last allocates nothing, so
    // the cost samples count.
    real_frame();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 1), 1) << reason();
        gl_renderer_pass_end(0, 0);
    }
    uint32_t phases[16] = {};
    int32_t candidates = -1;
    // At 120 presents/s from 59.94 frames/s the window holds two presents, at 0.4995 and 0.999.
    struct Case {
        const char *name;
        // The period counts source frames: 2 gives a window of 2 / 59.94 s, about 33.4 ms, which
        // holds four presents 8.33 ms apart.
        uint32_t period, capacity;
        bool output, refuse, frame_before;
        uint64_t cost_ns;  // 0: not measured
        uint32_t planned;
        // Presents that fall in the window, before capacity and cost cut the plan. In the last row
        // it stays 2 with nothing planned, which tells "too dear" from "nothing to fill".
        int32_t candidates;
    };
    // The order of the rows matters. The first needs a cost not yet measured, and the measured
    // cost carries over from row to row, so the expensive one comes last.
    const Case cases[] = {
        {"cost not yet measured: one pass", 1, 16, true, false, true, 0, 1, 2},
        {"no source interval since the last plan", 1, 16, true, false, false, 0, 0, 0},
        {"no output", 1, 16, false, false, true, 0, 0, 0},
        {"capacity 0", 1, 0, true, false, true, 0, 0, 0},
        {"passes refused", 1, 16, true, true, true, 0, 0, 0},
        {"a cheap pass: every candidate", 1, 16, true, false, true, 1000, 2, 2},
        {"capacity 1 of two candidates", 1, 1, true, false, true, 1000, 1, 2},
        {"two frames' window: four candidates", 2, 16, true, false, true, 1000, 4, 4},
        {"a pass dearer than the whole budget", 1, 16, true, false, true, 1000000000, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.frame_before) real_frame();
        gl_renderer_pass_force_refuse(c.refuse);
        if (c.cost_ns) cost(c.cost_ns);
        std::memset(phases, 0, sizeof phases);
        // A null output must give an empty plan even with capacity left.
        const uint32_t n = gl_renderer_pass_plan(c.period, 0, c.output ? phases : nullptr, c.capacity, &candidates);
        gl_renderer_pass_force_refuse(0);
        EXPECT_EQ(n, c.planned);
        EXPECT_EQ(candidates, c.candidates);
        for (uint32_t i = 0; i < n; ++i) {
            // Phase 0 belongs to the real frame itself, so planned phases start above it and
            // strictly rise.
            EXPECT_GE(phases[i], 1u);
            if (i) {
                EXPECT_GT(phases[i], phases[i - 1]);
            }
        }
    }
    RenderPassPlanDiag d{};
    gl_renderer_pass_plan_diag(&d);
    EXPECT_NEAR(d.window_ms, 1000.0 / 59.94, 0.05);
    // Three warm-up samples of 1 us, then three of 1 s smoothed in by a quarter each.
    const double smoothed_ms = 1000.0 * (1 - 0.75 * 0.75 * 0.75);
    // The 1 s samples bring the average to 250, then 437.5, then 578.125 ms. What remains of the 1
    // us samples is under a thousandth of a millisecond, well inside the tolerance.
    EXPECT_NEAR(d.cost_ms, smoothed_ms, 0.01);
    EXPECT_GT(d.budget_ms, 0.0);
    EXPECT_LE(d.budget_ms, d.window_ms);
    EXPECT_EQ(d.phases, 0);
    RenderPassGenDiag g{};
    gl_renderer_pass_diag(&g);
    EXPECT_EQ(g.cost_us, uint64_t(smoothed_ms * 1000));
    gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
    gl_renderer_set_interpolation_source(0);
    gl_renderer_interpolation_set_clock(nullptr);
}

// Promotes a generation, then moves the clock by hand and asks for due presents as a burst of
// passes would, counting those shown early.
TEST_F(GlRenderPass, PresentsFallingDueDuringABurstComeFromTheCurrentGeneration) {
    gl_renderer_interpolation_set_clock(&step_clock::k_clock);
    gl_renderer_set_cpu_auth_dual(0);
    gl_renderer_set_interpolation(1, 2, 60.0, 120, 59.94);
    gl_renderer_set_interpolation_source(1);
    auto counts = [] {
        RenderPassGenDiag d{};
        gl_renderer_pass_diag(&d);
        return d;
    };
    const uint64_t promotions = counts().promotions;
    fill(0, 0, 320, 240, 0x000000);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(gl_renderer_pass_begin(0, 0, 320, 240, 1, 1, 0), 1) << reason();
    fill(0, 0, 320, 240, 0xFF0000);
    gl_renderer_pass_end(0x8000, 1);
    fill(0, 0, 320, 240, 0x808080);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // promotes the generation
    const RenderPassGenDiag before = counts();
    ASSERT_EQ(before.promotions, promotions + 1);

    gl_renderer_pass_service_presents();
    EXPECT_EQ(counts().early, before.early) << "nothing due yet";
    gl_renderer_pass_force_refuse(1);
    // One step of the 120 Hz grid is 8333 us and two are 16667 us, so 9000 us makes exactly one
    // present due.
    step_clock::s_us += 9000;  // past the next present of the grid
    gl_renderer_pass_service_presents();
    EXPECT_EQ(counts().early, before.early) << "nothing while passes are refused";
    gl_renderer_pass_force_refuse(0);
    // The present held back by the refusal isn't lost: the same one is shown as soon as passes are
    // allowed again, without the clock moving.
    gl_renderer_pass_service_presents();
    EXPECT_EQ(counts().early, before.early + 1);
    EXPECT_EQ(counts().presents, before.presents + 1);
    gl_renderer_pass_service_presents();
    EXPECT_EQ(counts().early, before.early + 1) << "a present is shown once";

    gl_renderer_set_interpolation(0, 0, 60.0, 0, 59.94);
    gl_renderer_set_interpolation_source(0);
    gl_renderer_interpolation_set_clock(nullptr);
}
