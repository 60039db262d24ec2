// The GPU register stream: layout, resumption mid-command, refusal of bad streams, the co-simulation
// dump, render-pass checkpoints, the pass hash, and a fuzzed loader.
#include <cstring>
#include <random>
#include <vector>

#include "gpu/cosim.h"
#include "gpu/gpu_snapshot.h"
#include "state/snapshot_section.h"
#include "tests/gpu/gpu_fixture.h"

namespace {

using Snapshot = GpuTest;

// The size is asked for first because gpu_snapshot_write gets only a pointer. The returned copy is
// independent of the live registers, so two calls can be compared to show that nothing changed in
// between.
std::vector<uint8_t> save(void) {
    std::vector<uint8_t> buf(gpu_snapshot_bytes());
    gpu_snapshot_write(buf.data());
    return buf;
}

// Overwrites four bytes in host order, which matches the stream on a little-endian host. memcpy is
// needed because some offsets, such as 226, are not multiples of four. There is no bounds check:
// off + 4 must not exceed the buffer's size.
void put32(std::vector<uint8_t> &b, size_t off, uint32_t v) { std::memcpy(&b[off], &v, 4); }
void put16(std::vector<uint8_t> &b, size_t off, uint16_t v) { std::memcpy(&b[off], &v, 2); }

TEST_F(Snapshot, StreamIs288BytesInEveryState) {
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    EXPECT_EQ(g_gpu_section.size(), 288u);
    // Two words of a longer polygon command, so the stream is measured while a command is only
    // partly collected.
    gp0({0x3C000000u, vertex(1, 1)});
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
    // Drops the unfinished polygon; otherwise the upload words below would be taken as its
    // remaining parameters.
    gp1(0x01000000u);
    // A 2 x 2 upload whose pixel words are never sent, which leaves the port waiting for data.
    gp0({0xA0000000u, 0, (2u << 16) | 2u});
    EXPECT_EQ(gpu_snapshot_bytes(), 288u);
}

TEST_F(Snapshot, FieldsArePackedLittleEndian) {
    gp0({0xE5000000u | 0x7FBu});  // x = -5
    const std::vector<uint8_t> b = save();
    // The offset is an 11-bit signed field: 0x7FB is 2043, and 2043 - 2048 = -5. Sign-extended to
    // 32 bits that is 0xFFFFFFFB, stored low byte first as FB FF FF FF.
    EXPECT_EQ(b[64], 0xFB);
    EXPECT_EQ(b[65], 0xFF);
    EXPECT_EQ(b[66], 0xFF);
    EXPECT_EQ(b[67], 0xFF);
    EXPECT_EQ(b[96], 1);  // display_disabled
    uint32_t v;
    std::memcpy(&v, &b[216], 4);
    EXPECT_EQ(v, 0xFFFFFFFFu);  // gp0_next_source_addr
}

// A textured gouraud quad at the first 12 words; the same picture whether or not a save and load
// happens after its fifth word.
const uint32_t k_quad[12] = {0x3C808080u, 0x00100010u, 0x00000000u, 0x00404040u, 0x00100080u, 0x00000010u,
                             0x00202020u, 0x00800010u, 0x00001000u, 0x00808080u, 0x00800080u, 0x00001010u};

TEST_F(Snapshot, ResumesAHalfCollectedCommand) {
    open_draw_area();
    for (uint32_t w : k_quad) gpu_write_gp0(w);
    // Copied out because the second run draws into the same VRAM that gpu_get_vram points at.
    const std::vector<uint16_t> expected(gpu_get_vram(), gpu_get_vram() + 512 * 1024);
    gpu_init();
    open_draw_area();
    for (int i = 0; i < 5; ++i) gpu_write_gp0(k_quad[i]);
    const std::vector<uint8_t> state = save();
    // The reset discards the five collected words, so the seven sent after the load can only
    // complete the quad if the stream brought the first five back.
    gp1(0x00000000u);
    ASSERT_TRUE(gpu_snapshot_read(state.data(), uint32_t(state.size())));
    for (int i = 5; i < 12; ++i) gpu_write_gp0(k_quad[i]);
    // State 0 means the port is idle again: the twelfth word completed the command, and none was
    // left over or missing.
    EXPECT_EQ(gp0_state, 0u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), gpu_get_vram()));
}

TEST_F(Snapshot, ResumesAnUploadAndReappliesTheClip) {
    gp0({0xE3000000u | (2u << 10) | 3u, 0xE4000000u | (40u << 10) | 50u});
    // Three by two pixels need three data words. Only the first is sent, storing 1 and 2 at x 100
    // and 101, so the save falls in the middle of a row.
    gp0({0xA0000000u, 100u, (2u << 16) | 3u, 0x00020001u});
    const std::vector<uint8_t> state = save();
    gp1(0x00000000u);
    // Widens the rasteriser's own clip, so the bounds 3, 2, 50, 40 checked below can only come
    // from the load passing the registers on to it.
    sw_set_draw_area(0, 0, 1023, 511);
    ASSERT_TRUE(gpu_snapshot_read(state.data(), 288));
    int32_t l, t, r, b;
    sw_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(t, 2);
    EXPECT_EQ(r, 50);
    EXPECT_EQ(b, 40);
    // Pixel 3 ends the first row at x 102. Pixels 4, 5 and 6 fill the second row from x 100, so
    // the cursor has to resume at the third column of row 0.
    gp0({0x00040003u, 0x00060005u});
    EXPECT_EQ(gp0_state, 0u);
    EXPECT_EQ(px(102, 0), 3);
    EXPECT_EQ(px(102, 1), 6);
}

TEST_F(Snapshot, WrongLengthsAreRefusedUntouched) {
    // Moves a register off its initial value, so a refused load that reset the registers would
    // show up in the comparison.
    gp0({0xE1000123u});
    const std::vector<uint8_t> before = save();
    // 289 bytes, so that both wrong lengths passed below stay inside the allocation.
    std::vector<uint8_t> other(289, 0);
    EXPECT_FALSE(gpu_snapshot_read(other.data(), 287));
    EXPECT_FALSE(gpu_snapshot_read(other.data(), 289));
    EXPECT_FALSE(gpu_snapshot_read(nullptr, 288));
    EXPECT_EQ(save(), before);
}

// Streams that would let later port writes index outside the command buffer, the staging buffer or
// VRAM are refused before any register changes.
TEST_F(Snapshot, CraftedSectionsAreRefused) {
    struct Case {
        const char *name;
        void (*craft)(std::vector<uint8_t> &);
    };
    const Case k_cases[] = {
        {"state 5", [](std::vector<uint8_t> &b) { put32(b, 140, 5); }},
        {"collecting past the buffer",
         [](std::vector<uint8_t> &b) {
             // State 1 is collecting. With 16 words held and 17 expected, one more word would
             // still be stored, at index 16.
             put32(b, 140, 1);
             put32(b, 208, 16);
             put32(b, 212, 17);
         }},
        {"collecting with nothing collected",
         [](std::vector<uint8_t> &b) {
             put32(b, 140, 1);
             put32(b, 208, 0);
             put32(b, 212, 3);
         }},
        {"negative count", [](std::vector<uint8_t> &b) { put32(b, 208, 0xFFFFFFFFu); }},
        {"upload width 0",
         [](std::vector<uint8_t> &b) {
             put32(b, 140, 2);
             put16(b, 248, 0);
             put16(b, 250, 4);
         }},
        {"upload wider than VRAM",
         [](std::vector<uint8_t> &b) {
             put32(b, 140, 2);
             // One more than the 1024 columns of VRAM; the height case below likewise uses 513
             // against 512 rows.
             put16(b, 248, 1025);
             put16(b, 250, 4);
         }},
        {"upload taller than VRAM",
         [](std::vector<uint8_t> &b) {
             put32(b, 140, 2);
             put16(b, 248, 4);
             put16(b, 250, 513);
         }},
        {"upload cursor outside",
         [](std::vector<uint8_t> &b) {
             put32(b, 140, 2);
             put16(b, 248, 4);
             put16(b, 250, 4);
             // Cursors count from 0, so in a 4 x 4 upload the last valid position is 3 and 4 is
             // the first one outside.
             put16(b, 254, 4);
         }},
        {"upload x outside VRAM", [](std::vector<uint8_t> &b) { put16(b, 244, 1024); }},
        {"read active with height 0",
         [](std::vector<uint8_t> &b) {
             put32(b, 260, 1);
             put16(b, 268, 4);
             put16(b, 270, 0);
         }},
        {"read cursor outside",
         [](std::vector<uint8_t> &b) {
             put32(b, 260, 1);
             put16(b, 268, 4);
             put16(b, 270, 2);
             put16(b, 272, 9);
         }},
        {"read active 2", [](std::vector<uint8_t> &b) { put32(b, 260, 2); }},
        {"draw offset out of range", [](std::vector<uint8_t> &b) { put32(b, 64, 5000); }},
        {"polyline vertex out of range", [](std::vector<uint8_t> &b) { put32(b, 226, 0x80000000u); }},
        {"hres code", [](std::vector<uint8_t> &b) { put32(b, 72, 4); }},
        {"display y", [](std::vector<uint8_t> &b) { put32(b, 116, 512); }},
        {"24-bit span", [](std::vector<uint8_t> &b) { put32(b, 276, 1025); }},
    };
    // Every case edits a fresh copy of this idle, valid stream, so a refusal comes from the
    // crafted fields alone. Cases that leave the state word untouched, such as the negative count,
    // show that those fields are checked even when no command is in progress.
    gp0({0xE1000201u});
    const std::vector<uint8_t> before = save();
    for (const Case &c : k_cases) {
        std::vector<uint8_t> crafted = before;
        c.craft(crafted);
        EXPECT_FALSE(gpu_snapshot_validate(crafted.data(), 288)) << c.name;
        EXPECT_FALSE(gpu_snapshot_read(crafted.data(), 288)) << c.name;
        // The section wrapper reports the refusal as 0, and the comparison after it covers both
        // read paths.
        EXPECT_EQ(g_gpu_section.read(crafted.data(), 288), 0) << c.name;
        EXPECT_EQ(save(), before) << c.name;
    }
    // The unedited stream must pass, or the refusals above would prove nothing.
    EXPECT_TRUE(gpu_snapshot_validate(before.data(), 288));
}

TEST_F(Snapshot, CosimDumpIsCutToTheBuffer) {
    char small[16];
    gpu_cosim_dump(small, sizeof small);
    // Fifteen characters and the terminator fill the 16 bytes; the text is cut in the middle of a
    // name.
    EXPECT_STREQ(small, " texpage_x 0 te");
    char big[4096];
    gpu_cosim_dump(big, sizeof big);
    const std::string text = big;
    EXPECT_NE(text.find(" gp0_state 0 gp0_cmd_buf0 00000000 gp0_cmd_buf1 00000000"), std::string::npos);
    EXPECT_NE(text.find(" display_disabled 1 "), std::string::npos);
    // Values are printed in hexadecimal without a prefix: c00 is 3072.
    EXPECT_NE(text.find(" h_display_x2 c00 "), std::string::npos);
    EXPECT_EQ(text.find("s_d24"), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    char one[1] = {'x'};
    gpu_cosim_dump(one, 1);
    // With room for one byte only the terminator is written, replacing the x.
    EXPECT_EQ(one[0], 0);
}

TEST_F(Snapshot, PassCheckpointRestoresOnce) {
    gp0({0xE3000000u | (1u << 10) | 2u, 0xE5000000u | 7u});
    ASSERT_TRUE(gpu_pass_checkpoint_save());
    const std::vector<uint8_t> saved = save();
    gp0({0xE3000000u | (9u << 10) | 9u, 0xE5000000u, 0xE1000003u});
    // A status read changes the pass state too, as PassStateHashFollowsPolls shows, so the restore
    // is tested after a poll as well as after register writes.
    gpu_read_gpustat();
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(save(), saved);
    int32_t l, t, r, b;
    sw_get_draw_area(&l, &t, &r, &b);
    EXPECT_EQ(l, 2);
    EXPECT_EQ(t, 1);
    // Changes a register after the first restore, so a second one that still took effect would be
    // visible.
    gp0({0xE1000005u});
    const std::vector<uint8_t> after = save();
    gpu_pass_checkpoint_restore();  // consumed: nothing happens
    EXPECT_EQ(save(), after);
}

TEST_F(Snapshot, PassStateHashFollowsPolls) {
    const uint64_t a = gpu_pass_state_hash();
    // Hashing must not alter the state it hashes: two calls in a row agree, and only the poll
    // below changes the result.
    EXPECT_EQ(gpu_pass_state_hash(), a);
    gpu_read_gpustat();
    EXPECT_NE(gpu_pass_state_hash(), a);
}

// Random sections either load or are refused; whatever loads keeps every later port access in bounds.
TEST_F(Snapshot, FuzzedSectionsLoadOrAreRefused) {
    // The fixed seed makes every run try the same sections, so a failure can be repeated.
    std::mt19937_64     rng(0x6B6F7276616C6974ull);
    const auto          valid = save();
    int                 accepted = 0;
    std::vector<uint8_t> buf(288);
    for (int iter = 0; iter < 20000; ++iter) {
        if (iter % 2 == 0) {
            for (auto &byte : buf) byte = uint8_t(rng());
        } else {
            // Start from a real stream and change a few fields, so that many candidates are plausible.
            buf = valid;
            const int edits = 1 + int(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                const size_t off = size_t(rng() % 287);
                // Seven edits in eight write a value from 0 to 3, which many small fields accept;
                // the eighth writes an arbitrary byte.
                buf[off] = uint8_t(rng() % 8 == 0 ? rng() : rng() % 4);
            }
            // Set after the edits, so the state word is always 0 to 4 here whatever they hit; 5 is
            // already refused above.
            put32(buf, 140, uint32_t(rng() % 5));
        }
        if (!gpu_snapshot_read(buf.data(), 288)) continue;
        ++accepted;
        // Drive the restored machine: more command words, pixel words, reads back.
        for (int k = 0; k < 24; ++k) {
            try {
                const uint64_t r = rng();
                // About one step in three reads; the others write a command or pixel word,
                // depending on the restored state.
                if (r % 3 == 0) gpu_read_gpuread();
                else gpu_write_gp0(uint32_t(r >> 8));
            } catch (const fake::FatalHalt &) {
                break;  // an undefined opcode: a legitimate stop
            }
        }
        // Drops any command or transfer still in progress before the next candidate.
        gp1(0x00000000u);
    }
    // Keeps the test from passing with a loader that refuses nearly everything, in which case the
    // port accesses above would hardly run.
    EXPECT_GT(accepted, 100);
}

}  // namespace
