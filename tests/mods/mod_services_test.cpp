// The services plug-ins call: option values and resources of the running plug-in, the texture-pack
// folder's containment, RAM blocks, the uploads (through the link's wrapped GPU and SPU ports, see
// CMakeLists.txt), named counters and texture banks.
#include "core/memory.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_texture_banks.h"
#include "tests/mods/mod_runtime_test_util.h"

#include <cmath>
#include <cstring>

using namespace KorvalithV4;
using mod_test::RuntimeRoot;
namespace fs = std::filesystem;

namespace {

// Runs the plug-in services against a scratch package and records what they return or send.
// Results of calls made inside a running plug-in gather in g_seen; port traffic gathers in g_port,
// because the link sends the GPU and SPU writes to the wrappers below instead of the hardware
// code. Both lists are shared by the whole process, so a test clears the one it uses before
// acting. The counter and texture-bank tables also outlive a test, which is why the counter test
// first asks how many names exist.
std::vector<std::pair<char, uint32_t>> g_port;  // '0' GP0, '1' GP1, 'a' SPU address, 'c' SPU control, 'w' word

std::vector<std::string> g_seen;
// Runs as the activation callback of the plug-in "test.services", so the "current" calls have a
// plug-in to refer to. It asserts nothing itself: it appends one text per call to g_seen, and the
// test compares the whole list, so the order of calls here must match the expected list there.
void activate_services()
{
    // Each call is made before its outputs are read (the operands of + have no order).
    char text[8];
    // "abcd" needs five bytes with its terminator, so a capacity of 5 just holds it. The next call
    // offers 4 and must return 0 with an empty text, not a cut-off "abc".
    int found = psx_mod_current_option_value("word", text, 5);
    g_seen.push_back(std::to_string(found) + ":" + text);
    found = psx_mod_current_option_value("word", text, 4);
    g_seen.push_back(std::to_string(found) + ":" + text);
    g_seen.push_back(std::to_string(psx_mod_current_option_value("blank", text, sizeof text)));
    // Both outputs start at 1 so that the expected "0:0:0" proves a refused call sets them to
    // zero.
    uint64_t data = 1, size = 1;
    found = psx_mod_current_resource_bytes("plain", &data, &size);
    g_seen.push_back(std::to_string(found) + ":" + std::to_string(data) + ":" + std::to_string(size));
    // Unlike "plain", this resource declares a size and a sha256 in the manifest, and its bytes
    // are handed out. The pointer travels as a 64-bit integer, hence the cast back through
    // uintptr_t.
    found = psx_mod_current_resource_bytes("media", &data, &size);
    g_seen.push_back(std::to_string(found) + ":" + std::string(reinterpret_cast<const char *>(uintptr_t(data)), size_t(size)));
    char path[512];
    found = psx_mod_current_resource_path("plain", path, sizeof path);
    // Only the file name is recorded, since the scratch folder before it is not known in advance.
    g_seen.push_back(std::to_string(found) + ":" + fs::path(path).filename().string());
    g_seen.push_back(std::to_string(psx_mod_set_hd_texture_pack("outside", 1, 0)));
    g_seen.push_back(std::to_string(psx_mod_set_hd_texture_pack("inside", 1, 0)));
    g_seen.push_back(std::to_string(psx_mod_set_hd_texture_pack("up", 1, 0)));
    g_seen.push_back(std::to_string(psx_mod_set_hd_texture_pack("absolute", 1, 0)));
}

}  // namespace

extern "C" {
// The names are the mangled C++ names behind the linker's __wrap_ prefix. They must match the real
// signatures exactly, and the extern "C" block keeps the compiler from mangling them a second
// time.
void __wrap__Z13gpu_write_gp0j(uint32_t word) { g_port.push_back({'0', word}); }
void __wrap__Z13gpu_write_gp1j(uint32_t word) { g_port.push_back({'1', word}); }
void __wrap__Z18gpu_set_gp0_sourcej(uint32_t) {}
// Only the transfer address register is told apart; a write to any other SPU address is recorded
// as 'c'.
void __wrap__Z9spu_writejj(uint32_t address, uint32_t value) { g_port.push_back({address == 0x1F801DA6 ? 'a' : 'c', value}); }
// A fixed value with bits 4 and 5 both set, so the upload test can see which of them are changed:
// 0xC02F has bit 4 cleared, 0xC00F has both cleared.
uint32_t __wrap__Z13spu_ctrl_readv() { return 0xC03F; }
void __wrap__Z13spu_dma_writej(uint32_t word) { g_port.push_back({'w', word}); }
}

TEST(ModServices, OptionsAndResourcesOfTheRunningPlugin)
{
    // The id must equal the one in the manifest's [[plugin]] entry below, or activation would not
    // reach the callback.
    ASSERT_TRUE(mod_register_activation_plugin("test.services", activate_services));
    RuntimeRoot root;
    const std::string media = "MEDIA";
    mod_test::write_file(root.path("media.bin"), media);
    mod_test::write_file(root.path("plain.bin"), "plain");
    const fs::path dir = root.package(
        "s", mod_test::one_feature(
                 "[[option]]\nfeature = \"f\"\nid = \"word\"\nlabel = \"W\"\ntype = \"choice\"\ndefault = \"abcd\"\n"
                 "choice = [{value = \"abcd\", label = \"a\"}]\n"
                 "[[option]]\nfeature = \"f\"\nid = \"blank\"\nlabel = \"B\"\ntype = \"choice\"\ndefault = \"\"\n"
                 "choice = [{value = \"\", label = \"none\"}]\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"plain\"\nlabel = \"P\"\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"media\"\nlabel = \"M\"\nsize = 5\nsha256 = \"" +
                 mod_test::sha256_text(media) +
                 "\"\n[[resource]]\nfeature = \"f\"\nid = \"outside\"\nlabel = \"O\"\nformat = \"folder\"\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"inside\"\nlabel = \"I\"\nformat = \"folder\"\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"up\"\nlabel = \"U\"\nformat = \"folder\"\n"
                 "[[resource]]\nfeature = \"f\"\nid = \"absolute\"\nlabel = \"A\"\nformat = \"folder\"\n"
                 "[[plugin]]\nfeature = \"f\"\nid = \"test.services\"\n"));
    fs::create_directories(dir / "pack");
    fs::create_directories(root.path("elsewhere"));
    // The link itself lies inside the package but leads out of it, so a check of the path's text
    // alone would accept it.
    fs::create_symlink(root.path("elsewhere"), dir / "link");
    root.init();
    // The selections are edited through this reference before the commit, and activation comes
    // after the commit.
    ModPackageManager &m = state().manager;
    std::string error;
    ASSERT_TRUE(m.set_feature_resource_path("s", "f", "plain", root.path("plain.bin"), &error)) << error;
    ASSERT_TRUE(m.set_feature_resource_path("s", "f", "media", root.path("media.bin"), &error)) << error;
    // Folders named relative to the package folder, as a stored selection may hold them.
    m.selections["s"].features["f"].resources["outside"] = "link";
    m.selections["s"].features["f"].resources["inside"] = "pack";
    m.selections["s"].features["f"].resources["up"] = "pack/../../elsewhere";
    m.selections["s"].features["f"].resources["absolute"] = root.path("elsewhere").string();
    ASSERT_TRUE(root.commit({}, nullptr, true));
    g_seen.clear();
    const mod_test::Printed p = mod_test::capture([] { mod_runtime_activate_plugins(); });
    // The last four entries are the texture-pack calls in the order outside, inside, up, absolute:
    // only "inside" returns 1.
    EXPECT_EQ((std::vector<std::string>{"1:abcd", "0:", "0", "0:0:0", "1:MEDIA", "1:plain.bin", "0", "1", "0", "0"}), g_seen);
    // A folder reached through a link out of the package, up out of it or by an absolute path elsewhere
    // is refused; one inside it is configured.
    for (const std::string &refusal :
         {std::string("link: a texture pack folder must lie inside"),
          std::string("pack/../../elsewhere: a texture pack folder may not leave its package folder"),
          root.path("elsewhere").string() + ": a texture pack folder must lie inside"})
        EXPECT_NE(std::string::npos, p.err.find("korvalith: HD textures: " + refusal)) << p.err;
    // The accepted folder is reported on standard output by its canonical path, while the refusals
    // above go to the error output.
    EXPECT_NE(std::string::npos, p.out.find("korvalith: HD textures: " + fs::canonical(dir / "pack").string() +
                                            " (replacements on, dumping off)"))
        << p.out;
    char text[8];
    // Naming the package and feature outright works without a running plug-in; the "current" calls
    // below return 0 once activation has ended.
    EXPECT_EQ(1, psx_mod_option_value("s", "f", "word", text, sizeof text));
    EXPECT_EQ(0, psx_mod_current_option_value("word", text, sizeof text));  // no plug-in runs now
    EXPECT_EQ(0, psx_mod_set_hd_texture_pack("inside", 1, 0));
}

TEST(ModServices, RamBlocksAndUploadsCheckTheirWholeRangeFirst)
{
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Both words are zeroed first so that the byte before the unaligned block can be seen to stay
    // 0. Seven bytes from 0x80000001 then give 00 01 02 03 and 04 05 06 07, read as little-endian
    // words.
    psx_host_write_word(0x80000000, 0);
    psx_host_write_word(0x80000004, 0);
    ASSERT_EQ(1, psx_mod_host_write_ram(0x80000001, bytes, 7));
    EXPECT_EQ(0x03020100u, psx_read_word(0x80000000));
    EXPECT_EQ(0x07060504u, psx_read_word(0x80000004));
    // A null source is accepted when the length is zero.
    EXPECT_EQ(1, psx_mod_host_write_ram(0x80000000, nullptr, 0));
    // Eight bytes from 0x801FFFFC would end at 0x80200004, four past the end of the 2 MB of RAM,
    // so the call returns 0.
    EXPECT_EQ(0, psx_mod_host_write_ram(0x801FFFFC, bytes, 8));
    EXPECT_EQ(0x07060504u, psx_read_word(0x80000004));
    EXPECT_EQ(0, psx_mod_host_write_ram(0xC0000000, bytes, 1));

    struct Case {
        const char *what;
        uint32_t width, height;
        size_t data_words;
        bool direction;
    };
    // Pixels are 16 bits and travel two to a word, rounded up: 3 pixels take 2 words, 31 take 16.
    // With five entries before the data, the first image makes 7 port writes and the second 22, as
    // only the larger one ends with an extra GP1 write.
    const Case images[] = {{"3x1", 3, 1, 2, false}, {"31x1", 31, 1, 16, true}};
    for (const Case &c : images) {
        SCOPED_TRACE(c.what);
        g_port.clear();
        ASSERT_EQ(1, psx_mod_psyq_load_image(10, 20, c.width, c.height, 0x80001000));
        ASSERT_EQ(5 + c.data_words + (c.direction ? 1 : 0), g_port.size());
        EXPECT_EQ(std::make_pair('1', 0x04000000u), g_port[0]);
        EXPECT_EQ(std::make_pair('0', 0xA0000000u), g_port[2]);
        // The destination packs y above x: 20 in the upper half and 10 in the lower give
        // 0x0014000A.
        EXPECT_EQ(std::make_pair('0', 10u | 20u << 16), g_port[3]);
        EXPECT_EQ(c.direction, g_port.back() == std::make_pair('1', 0x04000002u));
    }
    EXPECT_EQ(0, psx_mod_psyq_load_image(0, 0, 1025, 1, 0x80001000));
    // 2 by 2 pixels are 8 bytes, of which only 4 lie before the end of RAM.
    EXPECT_EQ(0, psx_mod_psyq_load_image(0, 0, 2, 2, 0x801FFFFC));

    g_port.clear();
    // The block ends exactly at 0x80000, the end of the 512 KB of SPU RAM. The address register
    // counts in units of eight bytes, so 0x7FFF8 is sent as 0xFFFF. The two data words are those
    // the RAM writes at the top of this test left behind.
    EXPECT_EQ(1, psx_mod_spu_upload(0x7FFF8, 0x80000000, 8, 1));
    EXPECT_EQ((std::vector<std::pair<char, uint32_t>>{
                  {'a', 0xFFFF}, {'c', 0xC02F}, {'w', 0x03020100}, {'w', 0x07060504}, {'c', 0xC00F}}),
              g_port);
    // Address 4 cannot be expressed in units of eight bytes; in the next call the length runs four
    // bytes past the end of SPU RAM.
    EXPECT_EQ(0, psx_mod_spu_upload(4, 0x80000000, 8, 0));
    EXPECT_EQ(0, psx_mod_spu_upload(0, 0x80000000, 0x80004, 0));
}

TEST(ModServices, CountersCopyTheirNamesAndOverflowPast128)
{
    const char *names[128];
    uint64_t totals[128], last[128], overflow = 7;
    // A capacity of 0 copies nothing but still returns the number of counters, which says where
    // the loop must start. The 7 in overflow shows that the call writes it.
    const int before = psx_mod_counters_snapshot(names, totals, last, 0, &overflow);
    EXPECT_EQ(0u, overflow);
    char name[32];
    // Fills the table's 128 places and then tries one name more. That last one, i = 128, finds no
    // room, so its 2 is what the overflow total reports.
    for (int i = before; i < 129; ++i) {
        std::snprintf(name, sizeof name, "test.counter.%d", i);
        psx_mod_counter_add(name, 2);
        std::memset(name, 'x', sizeof name - 1);  // the table keeps its own copy
    }
    // With the table full, a name already in it still counts: 2 + 3 gives the 5 looked for below.
    psx_mod_counter_add("test.counter.5", 3);
    EXPECT_EQ(128, psx_mod_counters_snapshot(names, totals, last, 128, &overflow));
    EXPECT_EQ(2u, overflow);
    EXPECT_STREQ("test.counter.127", names[127]);
    bool found = false;
    for (int i = 0; i < 128; ++i)
        found = found || (std::strcmp(names[i], "test.counter.5") == 0 && totals[i] == 5);
    EXPECT_EQ(before <= 5, found);
}

TEST(ModTextureBanks, AreImmutableBoundedAndFoundOnlyInsideTheirArenas)
{
    std::vector<uint16_t> texels(4 * 2, 0x1234);
    EXPECT_EQ(0, psx_mod_define_texture_bank(0, 4, 2, texels.data()));
    EXPECT_EQ(0, psx_mod_define_texture_bank(7, 1025, 2, texels.data()));
    EXPECT_EQ(0, psx_mod_define_texture_bank(7, 4, 0, texels.data()));
    // 0x10007 and 7 share their low 16 bits. Both must be accepted, so the table has to tell banks
    // apart by more than those bits.
    EXPECT_EQ(1, psx_mod_define_texture_bank(0x10007, 4, 2, texels.data()));
    EXPECT_EQ(1, psx_mod_define_texture_bank(7, 4, 2, texels.data()));
    // Changing the caller's array after the definition checks two things: a second definition of
    // bank 7 is refused, and the stored texel 3 is still 0x1234 because the bank has its own copy.
    texels[3] = 0;
    EXPECT_EQ(0, psx_mod_define_texture_bank(7, 4, 2, texels.data()));
    int32_t w = 0, h = 0;
    const uint16_t *pixels = mod_texture_bank_pixels(7, &w, &h);
    ASSERT_NE(nullptr, pixels);
    EXPECT_EQ(0x1234, pixels[3]);
    EXPECT_EQ(4, w);

    // -1 means the resolver never ran. The variable is static because the resolver is a lambda
    // without captures, which can still reach a static.
    static int s_nested = -1;
    // Called when an undefined bank is looked up. The lookup of bank + 1 inside it must return
    // null rather than call the resolver again, and the bank is defined from a local that is gone
    // once the resolver returns.
    psx_mod_set_texture_bank_resolver([](uint32_t bank) {
        int32_t iw, ih;
        s_nested = mod_texture_bank_pixels(bank + 1, &iw, &ih) != nullptr;
        const uint16_t one = 0x7FFF;
        psx_mod_define_texture_bank(bank, 1, 1, &one);
    });
    EXPECT_NE(nullptr, mod_texture_bank_pixels(9, &w, &h));
    EXPECT_EQ(0, s_nested);
    psx_mod_set_texture_bank_resolver(nullptr);

    EXPECT_EQ(0u, psx_mod_alloc_texture_packet_memory(39, 4));
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(0u, arena);
    // The 7 comes from the top byte of the fourth word, the only bits set outside the command
    // word.
    uint32_t words[9] = {0x34000000u, 0, 0, 0x07000000u, 0, 0, 0x00000000u, 0, 0};
    EXPECT_EQ(7u, mod_texture_packet_bank(arena, words, 9));
    // Nine words are 36 bytes, so a packet at offset 44 ends at 80, the arena's size; at offset 48
    // it would end at 84 and is not found.
    EXPECT_EQ(7u, mod_texture_packet_bank(arena + 44, words, 9));  // ends at the arena's end
    EXPECT_EQ(0u, mod_texture_packet_bank(arena + 48, words, 9));
    EXPECT_EQ(0u, mod_texture_packet_bank(arena, words, 12));
    words[0] = 0x2C000000u;
    EXPECT_EQ(0u, mod_texture_packet_bank(arena, words, 9));

    // Stores the float's bit pattern, since guest memory is written as whole words.
    const auto put_float = [&](uint32_t at, float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        psx_mod_write_word(arena + at, bits);
    };
    // The precision data follows the 36-byte packet: this word at 36, three weights from 40, six
    // positions from 52. The last position sits at 72, so the block ends at 76 and fits the
    // 80-byte arena.
    psx_mod_write_word(arena + 36, 0x48545031);
    for (int i = 0; i < 3; ++i)
        put_float(40 + 4 * i, 0.5f);
    for (int i = 0; i < 6; ++i)
        put_float(52 + 4 * i, float(i));
    float weights[3], positions[6];
    EXPECT_EQ(1, mod_texture_packet_precision(arena, weights, positions));
    EXPECT_EQ(5.0f, positions[5]);
    const float bad[] = {0.0f, 1.5f, std::nanf("")};
    for (float v : bad) {
        // Offset 44 is the second weight; each bad value replaces only that one, and the other two
        // stay at 0.5.
        put_float(44, v);
        EXPECT_EQ(0, mod_texture_packet_precision(arena, weights, positions)) << v;
    }
    // The weight is made valid again first, so that the refusal can only come from the third
    // position, at offset 60.
    put_float(44, 0.5f);
    put_float(60, 2048.5f);
    EXPECT_EQ(0, mod_texture_packet_precision(arena, weights, positions));

    psx_mod_set_texture_bank_batching(1);
    // Indexed by mode: with batching on, mode 2 alone is not batchable.
    const int expected[4] = {1, 1, 0, 1};
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_EQ(expected[mode], mod_texture_bank_batchable(1, 0, mode)) << mode;
    EXPECT_EQ(0, mod_texture_bank_batchable(1, 1, 0));
    psx_mod_set_texture_bank_batching(0);
    EXPECT_EQ(0, mod_texture_bank_batchable(1, 0, 0));
}
