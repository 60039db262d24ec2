// The data-shard recorder over the runtime's RAM: what a recorded call keeps, its replay (writes, marked as
// fresh code at their physical pages, registers, cycles, the return address), the verify that refuses a
// changed input, the poison causes, the range building across pages and the ".dss" file.
#include "core/cpu_state.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "interp/data_shards.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t k_sp = 0x801FFF00u, k_ra = 0x80012344u;

// One statistics member of ds_stats_json.
uint64_t stat(const char *name)
{
    char json[1024];
    ds_stats_json(json, sizeof json);
    const std::string text = json, key = std::string("\"") + name + "\":";
    const size_t at = text.find(key);
    EXPECT_NE(at, std::string::npos) << name;
    return at == std::string::npos ? 0 : std::stoull(text.substr(at + key.size()));
}

uint32_t u32_at(const std::vector<uint8_t> &bytes, size_t offset)
{
    uint32_t value;
    memcpy(&value, &bytes[offset], 4);
    return value;
}

class DataShards : public ::testing::Test {
public:
    void SetUp() override
    {
        g_psx_ram_size = 0x800000;
        g_psx_ram_mask = 0x7FFFFF;
        ds_set_enabled(1);
        cpu_ = CPUState{};
        cpu_.gpr[29] = k_sp;
        cpu_.gpr[31] = k_ra;
        for (int r = 4; r < 8; ++r)
            cpu_.gpr[r] = 0x100u * uint32_t(r);
    }
    void TearDown() override
    {
        ds_set_enabled(0);
        g_psx_ram_size = 0x200000;
        g_psx_ram_mask = 0x1FFFFF;
    }
    // Enters `key`; the call is recorded when no shard matches.
    int enter(uint32_t key) { return psx_datashard_enter(&cpu_, key); }
    void ret() { psx_datashard_ret(&cpu_); }
    CPUState cpu_;
};

TEST_F(DataShards, ReplayAppliesWritesRegistersCyclesAndMarksTheWrittenCode)
{
    const uint32_t key = 0x80040000u;
    g_psx_ram[0x10000] = 0x11;
    g_psx_ram[0x10001] = 0x22;
    ASSERT_EQ(enter(key), 0);
    EXPECT_EQ(stat("recording"), 1u);
    ds_note_read(0x80010000u, 2);
    ds_note_write(0x80020000u, 4);
    memcpy(&g_psx_ram[0x20000], "\xA1\xA2\xA3\xA4", 4);
    ds_note_read(0x80020000u, 4);  // read after the write: recorded as the write only
    ds_note_write(0x1F800010u, 2);
    memory_get_scratchpad_ptr()[0x10] = 0x5A;
    memory_get_scratchpad_ptr()[0x11] = 0x5B;
    psx_advance_cycles(5000);
    cpu_.gpr[2] = 0xCAFE;
    cpu_.hi = 7;
    ret();
    EXPECT_EQ(stat("recording"), 0u);
    EXPECT_EQ(stat("captures_ok"), stat("shards"));

    memset(&g_psx_ram[0x20000], 0, 4);
    memory_get_scratchpad_ptr()[0x10] = memory_get_scratchpad_ptr()[0x11] = 0;
    cpu_.gpr[2] = 0;
    cpu_.hi = 0;
    cpu_.pc = 0;
    const uint32_t code_gen = g_dirty_ram_code_gen;
    const uint64_t cycles = psx_get_cycle_count(), replayed = stat("bytes_replayed");
    ASSERT_EQ(enter(key), 1);
    EXPECT_EQ(memcmp(&g_psx_ram[0x20000], "\xA1\xA2\xA3\xA4", 4), 0);
    EXPECT_EQ(memory_get_scratchpad_ptr()[0x10], 0x5A);
    EXPECT_EQ(memory_get_scratchpad_ptr()[0x11], 0x5B);
    EXPECT_EQ(cpu_.gpr[2], 0xCAFEu);
    EXPECT_EQ(cpu_.hi, 7u);
    EXPECT_EQ(cpu_.pc, k_ra);
    EXPECT_GE(psx_get_cycle_count() - cycles, 5000u);
    EXPECT_EQ(stat("bytes_replayed") - replayed, 6u);
    // One RAM range written: the dirty-RAM interface took it (a guest address would be ignored there).
    EXPECT_EQ(g_dirty_ram_code_gen, code_gen + 1);

    // Other arguments, or a changed input byte, run the routine again.
    cpu_.gpr[4] ^= 1;
    EXPECT_EQ(enter(key), 0);
    ret();
    cpu_.gpr[4] ^= 1;
    const uint64_t verify_fail = stat("verify_fail");
    g_psx_ram[0x10001] = 0x23;
    EXPECT_EQ(enter(key), 0);
    EXPECT_EQ(stat("verify_fail"), verify_fail + 1);
    ret();
}

// The guest's byte accesses reach the recorder as its halfwords and words do: a byte read is an input the
// replay checks, a byte written is replayed.
TEST_F(DataShards, ByteAccessesAreRecorded)
{
    const uint32_t key = 0x80048000u;
    g_psx_ram[0x30000] = 0x41;
    ASSERT_EQ(enter(key), 0);
    EXPECT_EQ(psx_read_byte(0x80030000u), 0x41u);
    psx_write_byte(0x80030010u, 0x99);
    ret();

    g_psx_ram[0x30010] = 0;
    ASSERT_EQ(enter(key), 1);
    EXPECT_EQ(g_psx_ram[0x30010], 0x99);

    const uint64_t verify_fail = stat("verify_fail");
    g_psx_ram[0x30000] = 0x42;
    EXPECT_EQ(enter(key), 0);
    EXPECT_EQ(stat("verify_fail"), verify_fail + 1);
    ret();
}

// While a call records, the inline loads and the inline store path (compiled code's, the context's plain
// RAM road) leave every access to the recorder; they take their own roads again after it.
TEST_F(DataShards, RecordingShutsTheInlineLoadsAndStores)
{
    psx_cyc_mode_update();
    ASSERT_EQ(g_psx_cyc_mode & k_psx_mode_shadowed, 0u);
    ASSERT_EQ(g_psx_store_page_map, g_psx_store_pages);
    ASSERT_EQ(enter(0x80049000u), 0);
    EXPECT_NE(g_psx_cyc_mode & k_psx_mode_shadowed, 0u);
    EXPECT_EQ(g_psx_store_page_map, g_psx_store_pages_shut);
    ret();
    EXPECT_EQ(g_psx_cyc_mode & k_psx_mode_shadowed, 0u);
    EXPECT_EQ(g_psx_store_page_map, g_psx_store_pages);
}

TEST_F(DataShards, PoisonedCallsLeaveNoShard)
{
    struct Case {
        const char *name, *counter;
        void (*act)(DataShards *);
    };
    const Case k_cases[] = {
        {"hardware register", "poison_mmio", [](DataShards *) { ds_note_read(0x1F801070u, 4); }},
        {"mmio note", "poison_mmio", [](DataShards *) { ds_note_mmio(); }},
        {"DMA", "poison_dma", [](DataShards *) { ds_note_dma_write(); }},
        {"thread switch", "poison_thread", [](DataShards *) { ds_note_thread_switch(); }},
        {"re-entered", "poison_stale", [](DataShards *t) { t->enter(0x80050000u); }},
        {"BIOS ROM is no poison", nullptr, [](DataShards *) { ds_note_read(0xBFC00100u, 4); }},
        {"nested routine is no poison", nullptr, [](DataShards *t) {
             t->cpu_.gpr[31] = 0x80050010u;
             EXPECT_EQ(t->enter(0x80060000u), 0);
             t->ret();  // its return does not match the recorded call's
             t->cpu_.gpr[31] = k_ra;
         }},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = c.counter ? stat(c.counter) : 0, shards = stat("shards");
        const uint64_t poisoned = stat("captures_poisoned");
        ASSERT_EQ(enter(0x80050000u), 0);
        c.act(this);
        ret();
        if (c.counter) {
            EXPECT_EQ(stat(c.counter), before + 1);
            EXPECT_EQ(stat("shards"), shards);
        } else {
            EXPECT_EQ(stat("captures_poisoned"), poisoned);
            EXPECT_EQ(stat("shards"), shards + 1);
        }
        cpu_.gpr[5] += 4;  // a new argument each time, so no shard of an earlier case replays
    }
}

TEST_F(DataShards, TheByteBudgetPoisonsTheNextDistinctByte)
{
    const uint64_t budget = stat("poison_budget");
    ASSERT_EQ(enter(0x80070000u), 0);
    ds_note_read(0x80000000u, 4194304);
    ds_note_read(0x80000000u, 16);  // already read: not counted again
    EXPECT_EQ(stat("poison_budget"), budget);
    ds_note_write(0x80400000u, 1);
    EXPECT_EQ(stat("poison_budget"), budget + 1);
    ret();
}

// Shard files: reads in pages 5 and 6 join into one range, pages 5 and 7 stay two; a call with no memory
// access has no range at all.
TEST_F(DataShards, RangesFollowAdjacentPagesInTheFile)
{
    char pattern[] = "/tmp/data_shards_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern, folder = root / "GAME-1" / "datashards";
    fs::create_directories(folder);
    ds_init(root.c_str(), "GAME-1");
    struct Case {
        const char *name;
        uint32_t key, second_page;
        uint32_t reads;  // ranges
        bool access;
    };
    const Case k_cases[] = {
        {"adjacent pages", 0x80080000u, 6, 1, true},
        {"a page between", 0x80080100u, 7, 2, true},
        {"no access", 0x80080200u, 0, 0, false},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(enter(c.key), 0);
        if (c.access) {
            ds_note_read(0x80000000u + c.second_page * 0x1000, 8);  // first touched, sorted later
            ds_note_read(0x80005FF8u, 8);                          // to the end of page 5
        }
        ret();
        char prefix[16];
        snprintf(prefix, sizeof prefix, "%08X_", c.key);
        std::vector<fs::path> files;
        for (const auto &entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                files.push_back(entry.path());
        ASSERT_EQ(files.size(), 1u);
        std::ifstream in(files[0], std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_GE(bytes.size(), 124u);
        EXPECT_EQ(u32_at(bytes, 0), 0x31534450u);
        EXPECT_EQ(u32_at(bytes, 4), c.key);
        EXPECT_EQ(u32_at(bytes, 16), c.reads);
        EXPECT_EQ(u32_at(bytes, 20), 0u);
        EXPECT_EQ(u32_at(bytes, 24), c.access ? 16u : 0u);
        EXPECT_EQ(u32_at(bytes, 32), cpu_.gpr[4]);
        EXPECT_EQ(bytes.size(), 124u + 8 * c.reads + u32_at(bytes, 24));
        if (c.reads > 0) {
            EXPECT_EQ(u32_at(bytes, 124), 0x5FF8u);
            EXPECT_EQ(u32_at(bytes, 128), c.reads == 1 ? 16u : 8u);
        }
    }
    // The empty shard replays registers and the return address alone.
    cpu_.pc = 0;
    EXPECT_EQ(enter(0x80080200u), 1);
    EXPECT_EQ(cpu_.pc, k_ra);
    fs::remove_all(root);
}

}  // namespace
