// The state format: a written state restores every part it holds, in the documented section order and
// compression; the reader refuses every malformed or foreign file before it changes anything; raw snapshots
// copy only dirtied VRAM rows; and a failed file write keeps the previous file.
#include "state/boot_state.h"

#include "core/cpu_state.h"
#include "state/state_restore.h"

#include "core/psx_cycles.h"
#include "gpu/gpu_vram_dirty.h"
#include "gte/gte.h"
#include "tests/state/state_machine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Written into header words 2 and 3 on saving and passed again on loading; a state whose words
// differ from them is refused.
constexpr uint32_t k_bios = 0x1234ABCD, k_entry = 0x80010000;

// A state taken apart into its sections, and put together again with a correct section count.
struct Section {
    // Flags 0 means the payload is stored as it is. Flags 1 means it is compressed, and its first
    // four bytes then give the inflated size.
    uint32_t id, flags;
    std::vector<uint8_t> payload;
};
// The header is nine 32-bit words: magic, version, BIOS, entry, codegen hash, ABI tag, codegen
// version, section count and layout cookie. After it, each section has a 16-byte record of id,
// flags and a 64-bit payload length, followed by the payload.
struct StateFileParts {
    std::vector<uint8_t> header;
    std::vector<Section> sections;

    explicit StateFileParts(const std::vector<uint8_t> &bytes) : header(bytes.begin(), bytes.begin() + 36)
    {
        // Splits until fewer than 16 bytes remain, without looking at the header's count. The
        // length is used as read, so the bytes must come from a complete state.
        for (size_t at = 36; at + 16 <= bytes.size();) {
            Section s{rd32(&bytes[at]), rd32(&bytes[at + 4]), {}};
            uint64_t n;
            std::memcpy(&n, &bytes[at + 8], 8);
            s.payload.assign(bytes.begin() + long(at + 16), bytes.begin() + long(at + 16 + n));
            sections.push_back(std::move(s));
            at += 16 + n;
        }
    }
    // Little-endian. The top byte is widened to unsigned before the shift, because shifting it as
    // an int could reach the sign bit.
    static uint32_t rd32(const uint8_t *p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
    void set_word(int index, uint32_t v) { std::memcpy(&header[size_t(4 * index)], &v, 4); }
    // Returns the first section with the id, or null. The pointer goes into the vector, so adding
    // or dropping sections can invalidate it.
    Section *find(uint32_t id)
    {
        for (Section &s : sections)
            if (s.id == id)
                return &s;
        return nullptr;
    }
    void drop(uint32_t id) { std::erase_if(sections, [&](const Section &s) { return s.id == id; }); }
    std::vector<uint32_t> ids() const
    {
        std::vector<uint32_t> out;
        for (const Section &s : sections) out.push_back(s.id);
        return out;
    }
    // The count and the payload lengths are recomputed here. An edit that shortens a payload
    // therefore yields a well-framed file with a section of the wrong size, and a wrong count set
    // through set_word(7, ...) would be overwritten.
    std::vector<uint8_t> bytes()
    {
        set_word(7, uint32_t(sections.size()));
        std::vector<uint8_t> out = header;
        for (const Section &s : sections) {
            uint8_t record[16] = {};
            std::memcpy(record, &s.id, 4);
            std::memcpy(record + 4, &s.flags, 4);
            const uint64_t n = s.payload.size();
            std::memcpy(record + 8, &n, 8);
            out.insert(out.end(), record, record + 16);
            out.insert(out.end(), s.payload.begin(), s.payload.end());
        }
        return out;
    }
};

class BootStateTest : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override
    {
        // The boot comes first, since the patterns below are laid over the booted machine. They
        // vary with the address, so data restored to the wrong place shows up as well as data not
        // restored.
        state_machine_boot(&cpu);
        // i * 7 alone repeats every 256 bytes; adding the 4 KiB page number makes neighbouring
        // pages differ. Byte 0 is 0, while byte 4096 is 0 + 1 = 1.
        for (uint32_t i = 0; i < memory_get_ram_bytes(); ++i) memory_get_ram_ptr()[i] = uint8_t(i * 7 + (i >> 12));
        for (uint32_t i = 0; i < k_psx_scratchpad_bytes; ++i) memory_get_scratchpad_ptr()[i] = uint8_t(i ^ 0x5A);
        uint16_t *vram = gpu_get_vram();
        for (uint32_t i = 0; i < k_vram_width * k_vram_height; ++i) vram[i] = uint16_t(i * 13);
        for (uint32_t i = 0; i < spu_get_ram_bytes(); ++i) spu_get_ram_ptr()[i] = uint8_t(i * 3);
        // Starts at 1 because register 0 is fixed at zero on MIPS. Register 2 becomes 0x2001,
        // which the failed-write test looks for.
        for (uint32_t r = 1; r < 32; ++r) cpu.gpr[r] = 0x1000u * r + 1;
        cpu.hi = 0xAAAA5555u;
        cpu.cop0[PSX_COP0_SR] = 0x40000401u;
        cpu.cop0[7] = 0x77;
        cpu.gte_ctrl[0] = 0x00010002u;
        cpu.pc = 0x80012340u;
        gte_canonicalize_cpu_state(&cpu);  // a load gives the GTE registers in their settled form
        i_mask = 0x0Du;
        psx_cycle_count = 123456789;
        g_psx_icache_tv[5] = 0x8001234Cu;
    }
    std::vector<uint8_t> raw()
    {
        uint8_t *data = nullptr;
        size_t size = 0;
        EXPECT_EQ(1, boot_state_save_buffer_raw(&cpu, k_bios, k_entry, &data, &size));
        std::vector<uint8_t> out(data, data + size);
        // The saver hands over a heap buffer that the caller must release with free, so it is
        // copied out first.
        std::free(data);
        return out;
    }
    std::vector<uint8_t> compressed()
    {
        uint8_t *data = nullptr;
        size_t size = 0;
        EXPECT_EQ(1, boot_state_save_buffer(&cpu, k_bios, k_entry, &data, &size));
        std::vector<uint8_t> out(data, data + size);
        std::free(data);
        return out;
    }
    // Without a target the CPU part goes into a throwaway copy and the fixture's cpu stays as it
    // was. RAM, VRAM and the other machine memory are global, so an accepted load overwrites those
    // either way.
    int load(const std::vector<uint8_t> &bytes, CPUState *into = nullptr)
    {
        CPUState target = cpu;
        return boot_state_load_buffer(bytes.data(), bytes.size(), k_bios, k_entry, into ? into : &target);
    }
    static uint32_t ram_sum()
    {
        uint32_t sum = 0;
        // Samples one byte in 64, enough to notice RAM being refilled or replaced; a change
        // between the samples goes unseen. Multiplying by 31 makes the order of the bytes count.
        for (uint32_t i = 0; i < memory_get_ram_bytes(); i += 64) sum = sum * 31 + memory_get_ram_ptr()[i];
        return sum;
    }
    // Gives the check's text, which is empty for a header that matches. The array is not
    // initialised, so the check has to write a terminated string on success too.
    static std::string reason_of(const std::vector<uint8_t> &bytes)
    {
        char reason[256];
        boot_state_check_buffer(bytes.data(), bytes.size(), k_bios, k_entry, reason, sizeof reason);
        return reason;
    }
};

}  // namespace

TEST_F(BootStateTest, AStateRestoresEveryPartFromAFileABufferAndARawBuffer)
{
    char path[] = "/tmp/korvalith_state_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(path));
    const std::string file = std::string(path) + "/a.pst";
    ASSERT_EQ(1, boot_state_save(&cpu, k_bios, k_entry, file.c_str()));
    // Both buffers and the RAM sum are taken before the loop, which wipes the machine they
    // describe.
    const std::vector<uint8_t> states[] = {raw(), compressed()};
    const uint32_t ram = ram_sum();
    // Source 0 is the raw buffer, 1 the compressed one and 2 the file.
    for (int source = 0; source < 3; ++source) {
        // Everything the state holds is changed, then loaded back.
        std::memset(memory_get_ram_ptr(), 0xEE, memory_get_ram_bytes());
        std::memset(memory_get_scratchpad_ptr(), 0, k_psx_scratchpad_bytes);
        std::memset(gpu_get_vram(), 0, k_vram_width * k_vram_height * 2);
        std::memset(spu_get_ram_ptr(), 0, spu_get_ram_bytes());
        i_mask = 0;
        psx_cycle_count = 5;
        g_psx_icache_tv[5] = 1;
        CPUState into{};
        into.read32 = psx_read_word;
        const int ok = source < 2 ? boot_state_load_buffer(states[source].data(), states[source].size(), k_bios, k_entry, &into)
                                  : boot_state_load(file.c_str(), k_bios, k_entry, &into);
        ASSERT_EQ(1, ok) << source;
        EXPECT_EQ(ram, ram_sum()) << source;
        // The expected values repeat the SetUp formulas at one index each, cut to the element's
        // width: SPU byte 300 is 900 mod 256 = 132.
        EXPECT_EQ(uint8_t(100 ^ 0x5A), memory_get_scratchpad_ptr()[100]);
        EXPECT_EQ(uint16_t(777 * 13), gpu_get_vram()[777]);
        EXPECT_EQ(uint8_t(300 * 3), spu_get_ram_ptr()[300]);
        EXPECT_EQ(0x0Du, uint32_t(i_mask));
        EXPECT_EQ(123456789u, psx_cycle_count);
        EXPECT_EQ(0x8001234Cu, g_psx_icache_tv[5]);
        // Compares just the leading k_cpu_state_arch_bytes of the struct; fields beyond them may
        // differ.
        EXPECT_EQ(0, std::memcmp(&into, &cpu, k_cpu_state_arch_bytes)) << source;
    }
    std::remove(file.c_str());
    rmdir(path);
}

TEST_F(BootStateTest, SectionsStandInTheirOrderAndOnlyLargeOnesOfFilesAreCompressed)
{
    StateFileParts packed(compressed()), plain(raw());
    // The file order is not numeric: 23 stands after 6, 21 and 22 after 10, 20 after 11, and 14
    // after 16. These are 21 sections; 17 joins them after 3 when mod memory exists. A new section
    // needs its place here.
    const std::vector<uint32_t> order = {1, 2, 3, 4, 5, 6, 23, 7, 8, 9, 10, 21, 22, 11, 20, 12, 13, 15, 16, 14, 18};
    EXPECT_EQ(order, packed.ids());
    EXPECT_EQ(order, plain.ids());
    for (const Section &s : plain.sections) EXPECT_EQ(0u, s.flags) << s.id;
    for (const Section &s : packed.sections) {
        // The size before compression, whichever way the section is stored.
        const uint32_t stored = s.flags ? StateFileParts::rd32(s.payload.data()) : uint32_t(s.payload.size());
        // The threshold is on that inflated size: 255 bytes stay plain and 256 are compressed.
        EXPECT_EQ(stored >= 256 ? 1u : 0u, s.flags) << s.id;
    }
    EXPECT_EQ(k_boot_state_magic, StateFileParts::rd32(plain.header.data()));
    EXPECT_EQ(9u, StateFileParts::rd32(&plain.header[4]));
    EXPECT_EQ(uint32_t(order.size()), StateFileParts::rd32(&plain.header[28]));
    EXPECT_EQ(boot_state_layout_cookie(), StateFileParts::rd32(&plain.header[32]));
}

TEST_F(BootStateTest, TheReaderRefusesBadFilesBeforeItChangesAnything)
{
    const std::vector<uint8_t> good = raw(), packed = compressed();
    using Edit = void (*)(StateFileParts &);
    // Each edit breaks one rule in an otherwise good state. Section 5 is 48 bytes long, so losing
    // one makes the 47. The last two edits need the compressed form: byte 40 of section 2 lies
    // inside the compressed data, while byte 0 belongs to the inflated size in front of it.
    const struct {
        const char *what;
        Edit edit;
        bool from_packed;
    } cases[] = {
        {"flags 2", [](StateFileParts &f) { f.find(5)->flags = 2; }, false},
        {"timers of 47 bytes", [](StateFileParts &f) { f.find(5)->payload.pop_back(); }, false},
        {"RAM one byte short", [](StateFileParts &f) { f.find(2)->payload.pop_back(); }, false},
        {"two sections 18", [](StateFileParts &f) { f.sections.push_back(*f.find(18)); }, false},
        {"game-started byte 2", [](StateFileParts &f) { f.find(18)->payload[0] = 2; }, false},
        {"version 9 without 18", [](StateFileParts &f) { f.drop(18); }, false},
        {"no SIO section", [](StateFileParts &f) { f.drop(13); }, false},
        {"a bad SIO payload", [](StateFileParts &f) { f.find(13)->payload.resize(3); }, false},
        {"a DMA walker past its node", [](StateFileParts &f) { f.find(12)->payload[166] = 0xFF; }, false},
        {"a CD-ROM section cut short", [](StateFileParts &f) { f.find(11)->payload.pop_back(); }, false},
        {"a drive read stream cut short", [](StateFileParts &f) { f.find(20)->payload.pop_back(); }, false},
        {"a pending load into register 40", [](StateFileParts &f) { f.find(23)->payload[35] = 40; }, false},
        {"CPU timing cut short", [](StateFileParts &f) { f.find(23)->payload.pop_back(); }, false},
        {"flipped compressed bytes", [](StateFileParts &f) { f.find(2)->payload[40] ^= 0xFF; }, true},
        {"a wrong inflated size", [](StateFileParts &f) { f.find(2)->payload[0] ^= 1; }, true},
    };
    for (const auto &c : cases) {
        StateFileParts f(c.from_packed ? packed : good);
        c.edit(f);
        const std::vector<uint8_t> bad = f.bytes();
        // The state's RAM equals what SetUp wrote, so a partial load over that would go unnoticed.
        // Filling RAM with 0x42 first makes a section applied before the refusal change the sum.
        std::memset(memory_get_ram_ptr(), 0x42, memory_get_ram_bytes());
        const uint32_t before = ram_sum();
        EXPECT_EQ(0, load(bad)) << c.what;
        EXPECT_EQ(before, ram_sum()) << c.what << ": the machine changed";
    }
    // Structure: truncated, a length past the end, bytes after the last section.
    std::vector<uint8_t> cut(good.begin(), good.end() - 100);
    EXPECT_EQ(0, load(cut));
    // Unlike the cut file, this one is expected to load: 40 stray bytes after the last section are
    // no error, though they would be long enough for another record.
    std::vector<uint8_t> tail = good;
    tail.insert(tail.end(), 40, 0xCC);
    EXPECT_EQ(1, load(tail));
}

TEST_F(BootStateTest, TheHeaderCheckNamesEveryMismatchInOrder)
{
    const std::vector<uint8_t> good = raw();
    // Builds a copy of the good state with one header word replaced, by word index. Word 7 cannot
    // be tested this way, as bytes() rewrites the count.
    const auto with = [&](int word, uint32_t v) {
        StateFileParts f(good);
        f.set_word(word, v);
        return f.bytes();
    };
    EXPECT_EQ("", reason_of(good));
    // One byte less than the 36-byte header.
    EXPECT_EQ("missing_or_truncated", reason_of(std::vector<uint8_t>(good.begin(), good.begin() + 35)));
    StateFileParts three(good);
    three.set_word(0, 0x11111111u);
    three.set_word(1, 6);
    three.set_word(2, 0x22222222u);
    // Mismatches are gathered into one comma-separated text in word order instead of stopping at
    // the first. The magic, BIOS, entry and hash appear in hexadecimal, the version numbers and
    // ABI tag in decimal.
    EXPECT_EQ("magic=11111111(want 50535842),version=6(want 7..9),bios=22222222(want 1234ABCD)",
              reason_of(three.bytes()));
    EXPECT_EQ("entry=80020000(want 80010000)", reason_of(with(3, 0x80020000u)));
    EXPECT_EQ("codegen_hash=00000001(want 0BEA7895)", reason_of(with(4, 1)));
    EXPECT_EQ("abi_tag=5(want 131102)", reason_of(with(5, 5)));
    EXPECT_EQ("codegen_ver=17(want 18)", reason_of(with(6, 17)));
    const uint32_t cookie = boot_state_layout_cookie();
    // Flipping exactly the bits of k_boot_state_ram8_cookie is recognised as a different main RAM
    // size and named as such; another cookie difference, as below, gets the general layout text.
    EXPECT_EQ("main_ram=8MiB(want 2MiB)", reason_of(with(8, cookie ^ k_boot_state_ram8_cookie)));
    // A cookie of another layout stops the check: the later words are not looked at.
    StateFileParts other(good);
    other.set_word(8, cookie ^ 0x100u);
    // A wrong entry would normally add its own item to the text. Its absence shows that the
    // cookie, though last in the header, is judged before the entry.
    other.set_word(3, 0);
    EXPECT_EQ("enhancement_memory_layout_or_execution_profile", reason_of(other.bytes()));
    EXPECT_EQ(0, load(other.bytes()));
}

TEST_F(BootStateTest, OlderAndShorterFormsAndUnknownSectionsLoad)
{
    const std::vector<uint8_t> good = raw();
    // Section 18 is required from version 9 on, so the same drop that is refused there passes in
    // version 8. The unknown ids stand both in the middle and at the end, one with an empty
    // payload, and must be stepped over.
    const struct {
        const char *what;
        void (*edit)(StateFileParts &);
    } cases[] = {
        {"version 8 without section 18", [](StateFileParts &f) { f.set_word(1, 8); f.drop(18); }},
        {"version 7", [](StateFileParts &f) { f.set_word(1, 7); }},
        {"no cache tags or extensions", [](StateFileParts &f) {
             f.drop(16); f.drop(20); f.drop(21); f.drop(22); f.drop(23);
         }},
        {"unknown ids", [](StateFileParts &f) {
             f.sections.insert(f.sections.begin() + 2, Section{25, 0, {1, 2, 3}});
             f.sections.push_back(Section{40, 0, {9}});
             f.sections.push_back(Section{0, 0, {}});
         }},
    };
    for (const auto &c : cases) {
        StateFileParts f(good);
        c.edit(f);
        EXPECT_EQ(1, load(f.bytes())) << c.what;
    }
    // An 8-byte interrupt section gives 0 cycles since vblank.
    StateFileParts f(good);
    f.find(4)->payload.resize(8);
    // Set to something other than 0 first, so that the 0 below can only come from the load.
    interrupts_set_cycles_since_vblank(999);
    EXPECT_EQ(1, load(f.bytes()));
    EXPECT_EQ(0u, interrupts_get_cycles_since_vblank());
}

// A state saved between a load or a multiply and the instruction that waits for it resumes still owing that
// stall, through the restore every load ends in (the clock's resync clears the live counters); a state
// without the CPU's timing owes nothing, whatever the machine owed before the load.
TEST_F(BootStateTest, PendingStallsComeBackWithTheState)
{
    // Register 5 still owes 2 cycles, a load into register 9 is pending with 1 cycle to go, and
    // the multiply and GTE results are due 9 and 14 cycles from now.
    cpu.load_stall[5] = 2;
    cpu.stall_reg = 5;
    cpu.prev_load_reg = 5;
    cpu.pending_load_reg = 9;
    cpu.pending_load_latency = 1;
    cpu.muldiv_ready_cycle = psx_cycle_count + 9;
    cpu.gte_ready_cycle = psx_cycle_count + 14;
    const std::vector<uint8_t> with = raw();
    StateFileParts older(with);
    // Section 23 carries the CPU's timing; without it the state is of the older kind.
    older.drop(23);

    for (const bool timed : {true, false}) {
        // The target begins with the stalls set above plus two more debts of its own. The load has
        // to replace or clear these, so in the untimed round even the 2 on register 5 must become
        // 0.
        CPUState into = cpu;
        into.load_stall[7] = 3;
        into.muldiv_ready_cycle = psx_cycle_count + 1000;
        psx_cycle_count = 5;
        ASSERT_EQ(1, load(timed ? with : older.bytes(), &into)) << timed;
        // Part of the sequence under test: the values below are those left after the clock's
        // resync, not straight after the load.
        state_restore_after_load(&into);
        EXPECT_EQ(123456789u, psx_cycle_count);
        EXPECT_EQ(timed ? 2 : 0, into.load_stall[5]) << timed;
        EXPECT_EQ(0, into.load_stall[7]) << timed;
        EXPECT_EQ(timed ? 5 : 0, into.stall_reg) << timed;
        EXPECT_EQ(timed ? 9 : k_cpu_no_load_reg, into.pending_load_reg) << timed;
        EXPECT_EQ(timed ? 1 : 0, into.pending_load_latency) << timed;
        // Ready cycles are absolute, so they are measured against the restored counter: 123456789
        // + 9 for the timed state. For the untimed one they equal the counter itself, meaning
        // ready now.
        EXPECT_EQ(psx_cycle_count + (timed ? 9 : 0), into.muldiv_ready_cycle) << timed;
        EXPECT_EQ(psx_cycle_count + (timed ? 14 : 0), into.gte_ready_cycle) << timed;
    }
}

TEST_F(BootStateTest, RawSnapshotsCopyOnlyTheRowsDirtiedSinceTheLast)
{
    gpu_vram_dirty_set_tracking(1);
    // Forgets the copy kept from earlier snapshots, so the next one has to take all 512 rows and
    // is not incremental.
    boot_state_vram_mirror_reset();
    raw();
    EXPECT_EQ(512u, boot_state_last_vram_dirty_rows());
    EXPECT_EQ(0, boot_state_last_vram_incremental());
    gpu_get_vram()[100 * k_vram_width + 3] = 0x7FFF;
    // Writing through the pointer does not record the change, so the rows are marked by hand: 100
    // and 101, hence the count of 2 although one pixel changed.
    gpu_vram_dirty_mark_rows(100, 2);
    StateFileParts second(raw());
    EXPECT_EQ(2u, boot_state_last_vram_dirty_rows());
    EXPECT_EQ(1, boot_state_last_vram_incremental());
    uint16_t pixel;
    // The section still holds the full picture after an incremental copy, so the pixel sits at its
    // plain offset of row * width + column, times 2 bytes.
    std::memcpy(&pixel, &second.find(8)->payload[(100 * k_vram_width + 3) * 2], 2);
    EXPECT_EQ(0x7FFF, pixel);
    raw();
    EXPECT_EQ(0u, boot_state_last_vram_dirty_rows());
    boot_state_vram_mirror_reset();
    // The reset alone puts the count back to 512, before another snapshot is taken.
    EXPECT_EQ(512u, boot_state_last_vram_dirty_rows());
    // Tracking is a global switch and is turned off again for the tests that follow.
    gpu_vram_dirty_set_tracking(0);
}

TEST_F(BootStateTest, AFailedFileWriteKeepsThePreviousFile)
{
    char path[] = "/tmp/korvalith_state_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(path));
    const std::string file = std::string(path) + "/slot.pst";
    ASSERT_EQ(1, boot_state_save(&cpu, k_bios, k_entry, file.c_str()));
    struct stat before{};
    stat(file.c_str(), &before);
    // The temporary file cannot be created: the save fails and the slot file stays as it was.
    ASSERT_EQ(0, mkdir((file + ".tmp").c_str(), 0755));
    // Makes the machine differ from the saved slot, so the load below can tell the old contents
    // from the new ones.
    cpu.gpr[2] = 0xDEAD;
    EXPECT_EQ(0, boot_state_save(&cpu, k_bios, k_entry, file.c_str()));
    struct stat after{};
    ASSERT_EQ(0, stat(file.c_str(), &after));
    EXPECT_EQ(before.st_size, after.st_size);
    CPUState into{};
    EXPECT_EQ(1, boot_state_load(file.c_str(), k_bios, k_entry, &into));
    // The SetUp value 0x1000 * 2 + 1, not 0xDEAD.
    EXPECT_EQ(0x2001u, into.gpr[2]);
    rmdir((file + ".tmp").c_str());
    std::remove(file.c_str());
    rmdir(path);
}

TEST_F(BootStateTest, AStateWithModMemoryNeedsTheSameLayout)
{
    // Saved before any mod memory exists, and so with the layout cookie of a run without it.
    const std::vector<uint8_t> without = raw();
    // The statement runs in a child process, so the allocation does not reach the other tests.
    // Failed expectations in the child would not be reported by the parent, which is why the three
    // results are folded into the exit code: 0 needs section 17 placed fourth among 22, the old
    // state refused for its layout, and the new one loaded.
    EXPECT_EXIT(
        {
            psx_mod_memory_alloc(64, 4);
            StateFileParts with(raw());
            const std::vector<uint32_t> ids = with.ids();
            const bool after_scratchpad = ids.size() == 22 && ids[3] == 17;
            // A state of the run without mod memory has the other layout.
            const bool refused = load(without) == 0 &&
                                 reason_of(without) == "enhancement_memory_layout_or_execution_profile";
            std::exit(after_scratchpad && refused && load(with.bytes()) == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
