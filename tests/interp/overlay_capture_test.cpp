// Overlay capture against the runtime's RAM and evidence bitmaps: the windows of the capture file, the
// snapshot kept before DMA overwrites executed code, the additive history and its log, the DMA table.
#include "core/exec_modes.h"
#include "core/memory.h"
#include "disc/digest.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/overlay_capture.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using config_test::read_file;

// Collects six bits per character and emits a byte whenever eight are ready. For "AQI=" the values
// 0 and 16 give twelve bits: the byte 1 goes out and four bits remain. The value 8 then makes ten
// bits, the byte 2 goes out, and "=" ends the loop.
std::vector<uint8_t> base64_decode(const std::string &text)
{
    static const std::string k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        if (c == '=')
            break;
        // Older bits shift out at the top only after they were emitted, so 32 bits are enough for
        // text of any length. The input must hold characters of the alphabet only.
        bits = bits << 6 | uint32_t(k_alphabet.find(c));
        if ((count += 6) >= 8) {
            count -= 8;
            out.push_back(uint8_t(bits >> count));
        }
    }
    return out;
}

// One window as read back from the file. The last three fields keep the raw JSON text between the
// brackets, so a test compares order and spacing as well as the addresses.
struct Window {
    uint32_t load_addr, size, guard;
    std::vector<uint8_t> bytes;
    std::string executed, dispatch, segments;
};

// The text after the next `key` (from `at`) up to `stop`; `at` moves past it.
std::string take(const std::string &json, size_t &at, const std::string &key, char stop)
{
    // Once a key is missing the position stays at npos, so later calls fail too instead of finding
    // a key of the next window.
    const size_t k = at == std::string::npos ? at : json.find(key, at);
    if (k == std::string::npos) {
        ADD_FAILURE() << "no " << key;
        at = std::string::npos;
        return {};
    }
    const size_t from = k + key.size();
    at = json.find(stop, from);
    return json.substr(from, at == std::string::npos ? std::string::npos : at - from);
}

// Each window object of the capture file, its seeds the dispatch entries and its function entries empty.
std::vector<Window> windows_of(const std::string &json)
{
    std::vector<Window> out;
    for (size_t at = json.find("\"load_addr\""); at != std::string::npos; at = json.find("\"load_addr\"", at)) {
        Window w;
        // Each call searches forward from the last one, so the keys must be read in the order the
        // file writes them. The "0x" is part of the key, which leaves bare hex digits to convert.
        w.load_addr = uint32_t(std::stoul(take(json, at, "\"load_addr\": \"0x", '"'), nullptr, 16));
        w.size = uint32_t(std::stoul(take(json, at, "\"size\": ", ',')));
        w.guard = uint32_t(std::stoul(take(json, at, "\"guard_bytes\": ", ',')));
        w.bytes = base64_decode(take(json, at, "\"bytes_b64\": \"", '"'));
        w.executed = take(json, at, "\"executed_pcs\": [", ']');
        w.dispatch = take(json, at, "\"dispatch_entry_pcs\": [", ']');
        w.segments = take(json, at, "\"dispatch_entry_segments\": {", '}');
        EXPECT_EQ(take(json, at, "\"function_entry_pcs\": [", ']'), "");
        EXPECT_EQ(take(json, at, "\"seeds\": [", ']'), w.dispatch);
        if (at == std::string::npos)
            break;
        out.push_back(w);
    }
    return out;
}

// Marks a RAM word executed, and (when segment >= 0) a dispatch target reached through that segment.
void mark(uint32_t phys, int segment = -1)
{
    // One bit stands for one word: a 4 KiB page has 1024 words, hence 128 bytes of bitmap. For
    // 0x20010 the page is 0x20, the byte is 0 and the bit is 4, giving the mask 0x10.
    const uint32_t page = phys >> 12, byte = (phys >> 5) & 127;
    const uint8_t bit = uint8_t(1u << ((phys >> 2) & 7));
    g_dirty_ram_exec_pc_bitmap[page][byte] |= bit;
    dirty_ram_note_executed_page(phys);
    // The segment is the index into the per-segment bitmap: 0 for KUSEG, 1 for KSEG0, 2 for KSEG1.
    // The general dispatch bitmap is set with it, so the two agree.
    if (segment >= 0) {
        g_dirty_ram_dispatch_pc_bitmap[page][byte] |= bit;
        g_dirty_ram_dispatch_seg_bitmap[segment][page][byte] |= bit;
    }
}

bool executed(uint32_t phys) { return (g_dirty_ram_exec_pc_bitmap[phys >> 12][(phys >> 5) & 127] >> ((phys >> 2) & 7)) & 1; }

class OverlayCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/overlay_capture_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        latest_ = root_ / "overlay_captures.json";
        ASSERT_EQ(overlay_capture_set_path(latest_.c_str()), 1);
        overlay_capture_set_enabled(1);
        // Multiplying by an odd number gives each word of RAM a different value, so a window
        // copied from the wrong address cannot compare equal.
        for (uint32_t i = 0; i < g_psx_ram_size; i += 4) {
            const uint32_t word = i * 2654435761u;
            memcpy(&g_psx_ram[i], &word, 4);
        }
    }
    void TearDown() override
    {
        // A write may still be pending, so it has to finish before its folder is removed.
        overlay_capture_wait_pending();
        fs::remove_all(root_);
    }
    // The first DMA after the game started switches capture on.
    void activate()
    {
        // The started flag comes before the transfer, because the transfer switches capture on
        // only once the game has started. The transfer also leaves one row in the DMA table.
        fntrace_restore_game_started(1);
        const uint8_t byte = 0;
        overlay_capture_on_dma(0x1F0000, 1, &byte);
    }
    std::vector<fs::path> history() const
    {
        std::vector<fs::path> out;
        // With the error code, a history folder that does not exist yet gives an empty list
        // instead of an exception.
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(latest_.string() + ".d", ec))
            out.push_back(entry.path());
        return out;
    }
    fs::path root_, latest_;
};

// Executed pages that touch are joined into one window, except across physical 0x10000 and the
// region floor, where a new window starts. Each window carries the four bytes after its last page
// as a guard: one page is 0x1004 bytes, two are 0x2004. The last page of RAM has nothing after it,
// so its guard is 0.
TEST_F(OverlayCapture, WindowsAreRunsOfExecutedPagesSplitAtTheFirst64KiBAndTheRegionFloor)
{
    struct Case {
        const char *name;
        std::vector<uint32_t> executed;  // physical words
        std::vector<std::array<uint32_t, 3>> windows;  // load address, size, guard
    };
    const uint32_t last_page = g_psx_ram_size - 0x1000;
    const Case k_cases[] = {
        {"none", {}, {}},
        {"one page", {0x20010}, {{0x80020000u, 0x1004, 4}}},
        {"two pages joined", {0x20010, 0x21FFC}, {{0x80020000u, 0x2004, 4}}},
        {"split at 64 KiB", {0xF000, 0x10000}, {{0x8000F000u, 0x1004, 4}, {0x80010000u, 0x1004, 4}}},
        {"split at the floor",
         {g_overlay_region_floor - 0x1000, g_overlay_region_floor},
         {{0x80000000u | (g_overlay_region_floor - 0x1000), 0x1004, 4}, {0x80000000u | g_overlay_region_floor, 0x1004, 4}}},
        {"last page has no guard", {last_page + 8}, {{0x80000000u | last_page, 0x1000, 0}}},
    };
    activate();
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        // Both the word and the page bitmap are cleared, otherwise pages from the row before would
        // show up as extra windows.
        memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
        memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
        for (uint32_t phys : c.executed) mark(phys);
        overlay_capture_write_json();
        const std::string json = read_file(latest_);
        if (c.windows.empty()) {
            EXPECT_EQ(json, "[\n\n]\n");
        }
        const std::vector<Window> found = windows_of(json);
        ASSERT_EQ(found.size(), c.windows.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].load_addr, c.windows[i][0]);
            EXPECT_EQ(found[i].size, c.windows[i][1]);
            EXPECT_EQ(found[i].guard, c.windows[i][2]);
            // Drops the segment bits to index RAM: 0x80020000 becomes 0x20000.
            const uint32_t phys = c.windows[i][0] & 0x7FFFFFu;
            ASSERT_EQ(found[i].bytes.size(), found[i].size);
            EXPECT_EQ(memcmp(found[i].bytes.data(), &g_psx_ram[phys], found[i].size), 0);
        }
    }
}

// The executed and dispatch lists give KSEG0 addresses whatever segment was used. The segment
// lists give the address as it was reached, so physical 0x30100 appears as 0x80030100 in the first
// two and as 0xA0030100 under kseg1. The word at 0x30004 was executed but never dispatched to, so
// it is in the first list only.
TEST_F(OverlayCapture, WordListsNameExecutedAndDispatchedWordsWithTheirSegments)
{
    activate();
    mark(0x30000, 1);  // KSEG0
    mark(0x30004);
    mark(0x30010, 0);  // KUSEG
    mark(0x30100, 2);  // KSEG1
    overlay_capture_write_json();
    const std::string json = read_file(latest_);
    EXPECT_EQ(json.rfind("[\n  {\n    \"schema\": \"korvalith overlay capture v3\",\n", 0), 0u);
    const std::vector<Window> found = windows_of(json);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].executed, "\"0x80030000\", \"0x80030004\", \"0x80030010\", \"0x80030100\"");
    EXPECT_EQ(found[0].dispatch, "\"0x80030000\", \"0x80030010\", \"0x80030100\"");
    EXPECT_EQ(found[0].segments, "\"kuseg\": [\"0x00030010\"], \"kseg0\": [\"0x80030000\"], \"kseg1\": [\"0xA0030100\"]");
}

TEST_F(OverlayCapture, OutgoingCodeIsKeptBeforeDmaOverwritesItAndItsEvidenceCleared)
{
    mark(0x40000);
    overlay_capture_before_dma(0x80040000u, 0x800);  // not active yet: nothing happens
    EXPECT_TRUE(executed(0x40000));
    activate();

    // Pages with no executed word: no snapshot, evidence untouched.
    overlay_capture_before_dma(0x80060000u, 0x2000);
    overlay_capture_wait_pending();
    EXPECT_FALSE(fs::exists(latest_));
    EXPECT_TRUE(executed(0x40000));

    mark(0x41000);  // the next page up is widened into the snapshot but keeps its evidence
    // Copied before the call for comparison: pages 0x40 and 0x41 plus the four guard bytes, 0x2004
    // in all.
    std::vector<uint8_t> outgoing(&g_psx_ram[0x40000], &g_psx_ram[0x42004]);
    overlay_capture_before_dma(0x80040000u, 0x800);
    // Overwrites RAM before waiting for the file, so the test passes only if the snapshot took its
    // own copy of the bytes during the call.
    memset(&g_psx_ram[0x40000], 0xEE, 0x800);  // the DMA lands
    EXPECT_FALSE(executed(0x40000));
    EXPECT_TRUE(executed(0x41000));
    overlay_capture_wait_pending();
    const std::vector<Window> found = windows_of(read_file(latest_));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].load_addr, 0x80040000u);
    EXPECT_EQ(found[0].bytes, outgoing);
}

TEST_F(OverlayCapture, HistoryAddsEachDistinctSnapshotOnceAndLogsIt)
{
    // The space, the dot and the slash in this name each become an underscore in the log, giving
    // "SLUS_000_01_x".
    overlay_capture_configure_history(1, nullptr, "SLUS 000.01/x");
    activate();
    mark(0x50000);
    overlay_capture_write_json();
    overlay_capture_write_json();  // the same content: no new file, no new line
    ASSERT_EQ(history().size(), 1u);
    const std::string first = read_file(latest_);
    EXPECT_EQ(read_file(history()[0]), first);
    const fs::path log = root_ / "overlay_captures.addendum.jsonl";
    std::string lines = read_file(log);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    EXPECT_NE(lines.find("{\"schema\":\"korvalith overlay capture addendum v1\",\"game\":\"SLUS_000_01_x\","), std::string::npos);
    // The hash in the log line is also the stem of the history file, which ties the two together.
    EXPECT_NE(lines.find(",\"sequence\":1,\"reason\":\"shutdown-or-manual\",\"fnv64\":\"" +
                         history()[0].stem().string() + "\",\"captures\":[{\"schema\":\"korvalith overlay capture v3\","),
              std::string::npos);

    // Another file under the same name with other content: the snapshot goes to the "-1" name.
    std::ofstream(history()[0]) << "other";
    const std::string stem = history()[0].stem().string();
    // Configuring again lets the same content be recorded once more; the repeated write above
    // added nothing. The stem is already taken by other content, so a suffix is added and the
    // existing file is left alone.
    overlay_capture_configure_history(1, nullptr, "G");
    overlay_capture_write_json();
    EXPECT_TRUE(fs::exists(latest_.string() + ".d/" + stem + "-1.json"));
    EXPECT_EQ(read_file(latest_.string() + ".d/" + stem + "-1.json"), first);

    // A persist folder gets an immutable copy that the log names.
    fs::create_directories(root_ / "keep");
    overlay_capture_configure_history(1, (root_ / "keep").c_str(), "G");
    // A further executed word changes the content, so this write is a new snapshot and not a
    // repeat.
    mark(0x51000);
    overlay_capture_write_json();
    std::vector<fs::path> kept;
    for (const auto &entry : fs::directory_iterator(root_ / "keep")) kept.push_back(entry.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(read_file(kept[0]), read_file(latest_));
    lines = read_file(log);
    EXPECT_NE(lines.find("addendum v2\",\"game\":\"G\""), std::string::npos);
    EXPECT_NE(lines.find(",\"snapshot\":\"" + kept[0].string() + "\"}\n"), std::string::npos);
    // The last sixteen characters of the kept file's stem are the hash in hex.
    const uint64_t fnv = std::stoull(kept[0].stem().string().substr(kept[0].stem().string().size() - 16), nullptr, 16);
    uint64_t hash = 0x14650FB0739D0383ull;
    // The hash covers the file's bytes exactly as written. The exclusive or comes before the
    // multiplication, and swapping them would give another value.
    for (unsigned char c : read_file(latest_)) hash = (hash ^ c) * 0x100000001B3ull;
    EXPECT_EQ(fnv, hash);
}

TEST_F(OverlayCapture, DmaTableKeepsOneRowPerDestinationUpTo4096)
{
    activate();
    EXPECT_EQ(overlay_capture_count(), 1);
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    overlay_capture_on_dma(0x100, 4, a);
    overlay_capture_on_dma(0x100, 4, a);
    EXPECT_EQ(overlay_capture_count(), 2);
    // The region starts at 0xF8, so the transfer to 0x100 lands at offset 8. The other bytes count
    // as zero although RAM holds the fill pattern there, so the CRC is built from the recorded
    // transfers and not from RAM.
    uint8_t expected[16] = {};
    memcpy(expected + 8, a, 4);
    EXPECT_EQ(overlay_capture_get_region_crc(0xF8, 16), crc32_compute(expected, 16));
    // A new transfer to a known destination replaces the bytes of its row, so the CRC changes
    // while the count stays at 2.
    overlay_capture_on_dma(0x100, 4, b);
    memcpy(expected + 8, b, 4);
    EXPECT_EQ(overlay_capture_get_region_crc(0xF8, 16), crc32_compute(expected, 16));
    EXPECT_EQ(overlay_capture_count(), 2);
    // Offers 4098 new destinations on top of the two rows present. That would make 4100, and the
    // table must stop at 4096.
    for (uint32_t i = 2; i < 4100; ++i) overlay_capture_on_dma(0x1000 + i * 4, 4, a);
    EXPECT_EQ(overlay_capture_count(), 4096);
}

// 767 characters are accepted and 768 refused, which leaves room for a terminator in 768 bytes.
// The refusal is reported on standard error with the length that was given.
TEST(OverlayCaptureConfig, PathLimitAndDefault)
{
    const std::string long_path(768, 'p');
    testing::internal::CaptureStderr();
    EXPECT_EQ(overlay_capture_set_path(long_path.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "korvalith: overlay capture path is too long (768 bytes)\n");
    EXPECT_EQ(overlay_capture_set_path(std::string(767, 'p').c_str()), 1);
    overlay_capture_wait_pending();
}

}  // namespace
