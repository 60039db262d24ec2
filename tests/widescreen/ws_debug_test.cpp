// The widescreen debug record and the census of drawing commands with its CSV dump.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/host_frame_count.h"
#include "debug/debug_dump.h"
#include "tests/gpu/gpu_fixture.h"
#include "widescreen/ws_debug.h"

namespace fs = std::filesystem;

namespace {

// Drives the drawing-command census and the debug record through GP0 and GP1 words, then checks
// the CSV files and the fields that come out. SetUp gives each test an empty folder named after
// the process id, makes it the dump folder and switches the census on. Records carry the value of
// s_frame_count at drawing time, so a test sets that counter by hand before it draws. Sequence
// numbers are compared with one read at the start, so nothing rests on what was counted earlier.
class WsDebug : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        folder_ = fs::temp_directory_path() / ("ws_debug_test." + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        debug_dump_set_folder(folder_.c_str());
        open_draw_area();
        gpu_ws_census_set(1);
    }
    void TearDown() override {
        // RecordReadsTheLiveState ends with an override of 0 and the first census test ends with
        // the census off; both settings are global, so they are put back here, even after a failed
        // assertion.
        gpu_ws_set_margin_override(-1);
        gpu_ws_census_set(1);
        debug_dump_set_folder(nullptr);
        fs::remove_all(folder_);
        GpuTest::TearDown();
    }
    // A one-pixel monochrome dot at (x, y).
    static void dot(int x, int y) { gp0({0x68FFFFFFu, vertex(x, y)}); }
    // The census fills cam_x and cam_y from these two scratchpad halfwords; they are signed, so -2
    // must come out as -2 and not 65534.
    static void camera(int16_t x, int16_t y) {
        std::memcpy(fake::scratchpad + 0x176, &x, 2);
        std::memcpy(fake::scratchpad + 0x186, &y, 2);
    }
    std::vector<std::string> lines(const std::string &name) {
        std::ifstream            file(folder_ / name);
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);) out.push_back(line);
        return out;
    }
    fs::path folder_;
};

const char k_header[] = "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged";

TEST_F(WsDebug, CensusDumpsTheFramesAskedFor) {
    const uint64_t seq = gpu_ws_census_seq();
    camera(-2, 300);
    s_frame_count = 10;
    dot(5, 6);
    s_frame_count = 11;
    // A triangle: its x range over all three vertices.
    gp0({0x20112233u, vertex(30, 0), vertex(-4, 8), vertex(12, 9)});
    s_frame_count = 12;
    dot(7, 7);
    gp0({0xE1000000u});  // not a drawing command
    EXPECT_EQ(gpu_ws_census_seq(), seq + 3);

    char path[512];
    // The frame range includes both ends, and the result counts the records without the header
    // row.
    EXPECT_EQ(gpu_ws_census_dump(11, 11, "one.csv", path, sizeof path), 1);
    EXPECT_EQ(std::string(path), (folder_ / "one.csv").string());
    // x and y are the first vertex (30, 0), while xmin and xmax span 30, -4 and 12; 0x20 is the
    // top byte of the command word.
    EXPECT_EQ(lines("one.csv"), (std::vector<std::string>{k_header, "11,0xFFFFFFFF,-2,300,30,0,-4,30,0,0x20,0"}));
    EXPECT_EQ(gpu_ws_census_dump(10, 12, "all.csv", nullptr, 0), 3);
    EXPECT_EQ(lines("all.csv")[1], "10,0xFFFFFFFF,-2,300,5,6,5,5,0,0x68,0") << "oldest first";
    EXPECT_EQ(gpu_ws_census_dump(12, 11, "none.csv", nullptr, 0), 0);
    EXPECT_EQ(lines("none.csv"), std::vector<std::string>{k_header});

    gpu_ws_census_set(0);
    dot(1, 1);
    EXPECT_EQ(gpu_ws_census_seq(), seq + 3) << "off records nothing and keeps the count";
    EXPECT_EQ(gpu_ws_census_dump(10, 12, "kept.csv", nullptr, 0), 3) << "off keeps the records";
}

TEST_F(WsDebug, CensusDumpWritesOnlyNewPlainFilesInTheDumpFolder) {
    dot(1, 1);
    std::ofstream(folder_ / "taken.csv") << "mine\n";
    // The link's target does not exist, so a check that follows links would find the name free and
    // create elsewhere.csv.
    fs::create_symlink(folder_ / "elsewhere.csv", folder_ / "link.csv");
    const char *refused[] = {"taken.csv", "link.csv", "../out.csv", "/tmp/out.csv", "sub/out.csv", "", nullptr};
    for (const char *name : refused) {
        // Starting from "x" shows that a refusal empties the path buffer.
        char path[256] = "x";
        EXPECT_EQ(gpu_ws_census_dump(0, ~0u, name, path, sizeof path), -1) << (name ? name : "(null)");
        EXPECT_STREQ(path, "");
    }
    EXPECT_EQ(lines("taken.csv"), std::vector<std::string>{"mine"});
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere.csv"));
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "out.csv"));
}

TEST_F(WsDebug, CensusKeepsTheNewestRecords) {
    // 1,000,000 dots at frame 1, then 2,000,000 at frame 2: 97,152 of frame 1 are still in the ring.
    s_frame_count = 1;
    for (int i = 0; i < 1000000; ++i) dot(i & 255, 0);
    s_frame_count = 2;
    for (int i = 0; i < 2000000; ++i) dot(i & 255, 1);
    // Of 3,000,000 records the ring keeps 2,097,152, so the oldest 902,848 are gone, all of frame
    // 1.
    EXPECT_EQ(gpu_ws_census_dump(1, 1, "old.csv", nullptr, 0), int32_t(k_ws_census_records) - 2000000);
}

TEST_F(WsDebug, RecordReadsTheLiveState) {
    WsDebugInfo d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.configured, 0);
    EXPECT_EQ(d.present_native_43, 0) << "widescreen off";
    EXPECT_EQ(d.nw_extra, 0);
    EXPECT_EQ(d.auto_ui_ot_rank, -1) << "no prepass yet";
    EXPECT_EQ(d.bd_x_min, 0);
    EXPECT_EQ(d.bd_x_max, 0);

    gp1(0x03000000u);
    gp1(0x08000001u);  // 320 wide
    gpu_ws_set_full_2d(1);
    gpu_ws_set_activation_guard_pixels(4);
    gpu_ws_configure(16, 9, 0, 0, 1);
    // Needs more than 32 bits: cut short, it would read back as 7.
    s_frame_count = 0x100000007ull;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.configured, 1);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.squash_num * 4, d.squash_den * 3) << "the 16:9 squeeze";
    EXPECT_EQ(d.present_native_43, 0);
    EXPECT_EQ(d.active, 1);
    // At 16:9 a 320-wide picture grows to about 426.7, and half of the extra 106.7 is 53 whole
    // pixels; the guard of 4 makes 57.
    EXPECT_EQ(d.x_margin, 53);
    EXPECT_EQ(d.activation_margin, 57);
    EXPECT_EQ(d.cur_frame, 0x100000007ull);
    gpu_ws_set_margin_override(0);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.x_margin, 0);
    EXPECT_EQ(d.activation_margin, 0) << "no guard without a margin";
    gpu_ws_get_debug(nullptr);
    gpu_ws_set_activation_guard_pixels(0);
    gpu_ws_set_full_2d(0);
    gpu_ws_configure(4, 3, 0, 0, 0);
}

}  // namespace
