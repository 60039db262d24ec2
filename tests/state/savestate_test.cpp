// Save slots: file names per game, disc and BIOS, the one-time move of legacy files, thumbnails, the request
// gates and status, and the poll's failure paths (a missing slot leaves the machine untouched).
#include "state/savestate.h"

#include "state/boot_state.h"
#include "tests/state/state_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// The two checksums differ, which is what lets a legacy file be sorted by the BIOS recorded in its
// header.
constexpr uint32_t k_bios = 0x1234ABCD, k_openbios_sum = 0x0BADF00D;

// A folder of its own for each test. The destructor removes it with its contents, also when a
// failed ASSERT leaves the test early.
struct TempFolder {
    fs::path path;
    TempFolder()
    {
        // mkdtemp fills in the X's in place and creates the folder, so the template has to be a
        // writable array.
        char name[] = "/tmp/korvalith_slots_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { fs::remove_all(path); }
};

// Gives empty text when the module refuses the slot or is not configured, so the tests can compare
// the path directly.
std::string slot_path(int slot)
{
    char buffer[600] = "";
    return savestate_slot_path(slot, buffer, sizeof buffer) ? buffer : "";
}

void write_bytes(const fs::path &p, const std::string &bytes)
{
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the function returns. A std::string is written by its length, zero bytes included.
    std::ofstream(p, std::ios::binary) << bytes;
}

// The first 12 bytes of a state header with the given BIOS checksum.
std::string legacy_header(uint32_t bios)
{
    // Three words of four bytes: the magic, format version 9 and the BIOS checksum, which thus
    // starts at byte 8.
    std::string h(12, '\0');
    const uint32_t words[3] = {k_boot_state_magic, 9, bios};
    std::memcpy(h.data(), words, 12);
    return h;
}

// Slot settings, requests and status are shared by the whole process, so each test starts from a
// reset and ends with one. The end reset also drops a request that a test left pending.
class SavestateTest : public ::testing::Test {
protected:
    CPUState cpu{};
    void SetUp() override
    {
        savestate_reset();
        state_machine_boot(&cpu);
    }
    void TearDown() override { savestate_reset(); }
};

}  // namespace

TEST_F(SavestateTest, SlotFilesAreNamedByGameDiscAndBios)
{
    TempFolder root;
    // The entry address is written as eight upper-case digits and the slot as two. Disc 0 adds
    // nothing to the name, and disc 2 adds "_disc2". An empty token means no BIOS folder, and with
    // an empty root the token is ignored too, leaving a bare file name.
    const struct {
        int disc;
        const char *root, *token;
        uint32_t entry;
        int slot;
        std::string want;
    } cases[] = {
        {0, root.path.c_str(), "openbios", 0x80010000u, 3, root.path.string() + "/openbios/state_80010000_slot03.pst"},
        {2, root.path.c_str(), "scph1001", 0x8001ABCDu, 11,
         root.path.string() + "/scph1001/state_8001ABCD_disc2_slot11.pst"},
        {0, root.path.c_str(), "", 0x80010000u, 0, root.path.string() + "/state_80010000_slot00.pst"},
        {0, "", "openbios", 0x80010000u, 5, "state_80010000_slot05.pst"},
    };
    for (const auto &c : cases) {
        // The reset clears the disc scope of the row before. The new scope is set ahead of the
        // configuration that uses it.
        savestate_reset();
        savestate_set_disc_scope(c.disc);
        savestate_configure(c.root, k_bios, c.entry, c.token, k_openbios_sum);
        EXPECT_EQ(c.want, slot_path(c.slot));
    }
    // Slots run from 0 to 11, so these are the first numbers outside on either side.
    EXPECT_EQ("", slot_path(12));
    EXPECT_EQ("", slot_path(-1));
    savestate_reset();
    EXPECT_EQ("", slot_path(0)) << "nothing before configuration";
    // A trailing separator of the root is dropped.
    savestate_configure((root.path.string() + "//").c_str(), k_bios, 0x80010000u, "openbios", 0);
    EXPECT_EQ(root.path.string() + "/openbios", savestate_dir());
    EXPECT_TRUE(fs::is_directory(root.path / "openbios"));
}

TEST_F(SavestateTest, LegacySlotFilesMoveOnceIntoTheirBiosFolder)
{
    TempFolder root;
    // The checksum in this header equals the one configured as OpenBIOS's, so the file belongs in
    // the openbios folder.
    write_bytes(root.path / "state_80010000_slot00.pst", legacy_header(k_openbios_sum));
    write_bytes(root.path / "state_80010000_slot01.pst", "0123456789");  // too short to tell: the dump's
    // This checksum is not OpenBIOS's, which points the file at scph1001. The entry address in its
    // name is not the configured one, so the move covers other games' files as well.
    write_bytes(root.path / "state_1_slot02.pst", legacy_header(0x11111111u));
    write_bytes(root.path / "state_80010000_slot03.thumb", "thumb");  // thumbnails stay
    write_bytes(root.path / "state_80010000_disc2_slot00.pst", legacy_header(k_openbios_sum));  // not legacy
    fs::create_directories(root.path / "scph1001");
    write_bytes(root.path / "scph1001" / "state_1_slot02.pst", "taken");  // a name already there: skipped
    // This call does the move. It fills both BIOS folders, although only openbios is the folder in
    // use.
    savestate_configure(root.path.c_str(), k_bios, 0x80010000u, "openbios", k_openbios_sum);
    EXPECT_TRUE(fs::exists(root.path / "openbios" / "state_80010000_slot00.pst"));
    EXPECT_TRUE(fs::exists(root.path / "scph1001" / "state_80010000_slot01.pst"));
    // The skipped file stays in the root, and the one already in scph1001 is not replaced.
    EXPECT_TRUE(fs::exists(root.path / "state_1_slot02.pst"));
    EXPECT_TRUE(fs::exists(root.path / "state_80010000_slot03.thumb"));
    EXPECT_TRUE(fs::exists(root.path / "state_80010000_disc2_slot00.pst"));
    std::ifstream marker(root.path / ".pst_bios_isolated");
    const std::string text((std::istreambuf_iterator<char>(marker)), {});
    // Slots 0 and 1 were moved and slot 2 was skipped. The thumbnail and the file with a disc in
    // its name appear in neither count.
    EXPECT_EQ("korvalith-pst-bios-isolated-v1\nmoved=2\nskipped=1\n", text);
    // A second configuration finds the marker and moves nothing.
    write_bytes(root.path / "state_80010000_slot04.pst", legacy_header(k_openbios_sum));
    savestate_configure(root.path.c_str(), k_bios, 0x80010000u, "openbios", k_openbios_sum);
    EXPECT_TRUE(fs::exists(root.path / "state_80010000_slot04.pst"));
}

TEST_F(SavestateTest, ThumbnailsAreWrittenWholeAndReadBackOnlyWithTheirHeader)
{
    TempFolder root;
    savestate_configure(root.path.c_str(), k_bios, 0x80010000u, "openbios", 0);
    // The display is off after reset: an opaque black thumbnail.
    ASSERT_EQ(1, savestate_capture_thumb(2));
    // The filler is a value the thumbnail cannot contain, so a pixel that was not read would show.
    std::vector<uint32_t> pixels(128 * 96, 0x12345678u);
    ASSERT_EQ(1, savestate_read_thumb(2, pixels.data(), 128, 96));
    for (uint32_t p : pixels) ASSERT_EQ(0xFF000000u, p);
    // Dropping ".pst" and adding ".thumb.tmp" gives the name of the temporary file, which must not
    // be left behind after a capture.
    EXPECT_FALSE(fs::exists(slot_path(2).substr(0, slot_path(2).size() - 4) + ".thumb.tmp"));
    // Only the stored size, 128 by 96, can be asked for. There is no scaling.
    EXPECT_EQ(0, savestate_read_thumb(2, pixels.data(), 64, 96));
    EXPECT_EQ(0, savestate_read_thumb(4, pixels.data(), 128, 96)) << "no file";
    std::string path = slot_path(5);
    path.replace(path.size() - 4, 4, ".thumb");
    // A full thumbnail is 12 + 128 * 96 * 4 = 49164 bytes. This one is a single pixel short, at
    // 49160.
    write_bytes(path, std::string(12 + 128 * 96 * 4 - 4, '\0'));
    EXPECT_EQ(0, savestate_read_thumb(5, pixels.data(), 128, 96)) << "a file of another size";
}

TEST_F(SavestateTest, RequestsAreGatedAndCounted)
{
    char json[256];
    // The text is a run of JSON members without the enclosing braces, and slot -1 means nothing
    // has been asked for yet.
    savestate_status_json(json, sizeof json);
    EXPECT_STREQ("\"generation\":0,\"pending\":0,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":-1", json);
    testing::internal::CaptureStderr();
    EXPECT_EQ(0, savestate_request_save(1));
    EXPECT_EQ(0, savestate_request_load(1));
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("savestate: not configured"));
    TempFolder root;
    savestate_configure(root.path.c_str(), k_bios, 0x80010000u, "openbios", 0);
    // A refused slot number leaves nothing pending.
    EXPECT_EQ(0, savestate_request_save(12));
    EXPECT_EQ(0, savestate_pending());
    // A request is only noted here. The work is done by savestate_poll, which this test does not
    // call, so the save stays pending.
    EXPECT_EQ(1, savestate_request_save(7));
    EXPECT_EQ(1, savestate_pending());
    savestate_status_json(json, sizeof json);
    // The slot already shows the request, while the generation counts finished operations and is
    // still 0.
    EXPECT_STREQ("\"generation\":0,\"pending\":1,\"last_ok\":0,\"last_op\":\"save\",\"last_slot\":7", json);
    EXPECT_EQ(0, savestate_request_load_blob_protocol(nullptr, 0));
    // The bytes go to the file at once and as they are. That they form no state is noticed only by
    // the compatibility check below.
    EXPECT_EQ(1, savestate_write_slot(9, reinterpret_cast<const uint8_t *>("abc"), 3));
    EXPECT_EQ(1, savestate_slot_exists(9));
    uint8_t *data = nullptr;
    size_t size = 0;
    ASSERT_EQ(1, savestate_read_slot(9, &data, &size));
    EXPECT_EQ(3u, size);
    // The buffer belongs to the caller after a successful read and is released with free.
    std::free(data);
    char reason[128];
    // Three bytes are too few for a header, which is reported differently from slot 10, where
    // there is no file at all.
    EXPECT_EQ(0, savestate_slot_compatible(9, reason, sizeof reason));
    EXPECT_STREQ("missing_or_truncated", reason);
    EXPECT_EQ(0, savestate_slot_compatible(10, reason, sizeof reason));
    EXPECT_STREQ("missing", reason);
}

TEST_F(SavestateTest, ALoadOfAMissingSlotFailsAndLeavesTheMachineAsItWas)
{
    TempFolder root;
    savestate_configure(root.path.c_str(), k_bios, 0x80010000u, "openbios", 0);
    // Marks in RAM and in a register, to be found unchanged after each of the two failed loads.
    std::memset(memory_get_ram_ptr(), 0x3C, 4096);
    cpu.gpr[4] = 0x44;
    // The request is accepted although slot 6 has no file. That is found out only when the poll
    // tries to read it.
    ASSERT_EQ(1, savestate_request_load(6));
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0x80010000u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("savestate: LOAD FAILED slot 6 " + slot_path(6))) << err;
    EXPECT_EQ(0x3C, memory_get_ram_ptr()[100]);
    EXPECT_EQ(0x44u, cpu.gpr[4]);
    // Taking the flag also clears it, so the second call gives 0 and a failure is reported once.
    EXPECT_EQ(1, savestate_take_load_failed());
    EXPECT_EQ(0, savestate_take_load_failed());
    EXPECT_EQ(0, savestate_pending());
    char json[256];
    savestate_status_json(json, sizeof json);
    // A failed load is a finished operation too: the generation rises to 1 while last_ok stays 0.
    EXPECT_STREQ("\"generation\":1,\"pending\":0,\"last_ok\":0,\"last_op\":\"load\",\"last_slot\":6", json);
    // A staged blob that is no state: "[blob]" is not reached, the load fails as slot 0 and nothing changes.
    const uint8_t junk[40] = {1, 2, 3};
    // Any non-empty bytes are accepted as a request here. Their content is judged in the poll.
    ASSERT_EQ(1, savestate_request_load_blob_protocol(junk, sizeof junk));
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0x80010000u);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("savestate: LOAD FAILED blob (40 bytes"));
    EXPECT_EQ(0x3C, memory_get_ram_ptr()[100]);
}

TEST_F(SavestateTest, ASaveWritesTheSlotFromACopyOfTheContextAtTheResumePc)
{
    TempFolder root;
    savestate_configure(root.path.c_str(), k_bios, 0x80010000u, "openbios", 0);
    // With the live pc at 0, the address found in the file can only have come from the argument of
    // savestate_poll.
    cpu.pc = 0;
    cpu.gpr[9] = 0x99;
    ASSERT_EQ(1, savestate_request_save(4));
    testing::internal::CaptureStderr();
    savestate_poll(&cpu, 0x80012344u);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("savestate: SAVED slot 4 @ pc=0x80012344 -> " + slot_path(4))) << err;
    EXPECT_EQ(0u, cpu.pc) << "the live context is not changed";
    EXPECT_EQ(0x80012344u, savestate_last_save_pc());
    CPUState loaded{};
    // Loading takes the same BIOS checksum and entry address the slots were configured with. A
    // separate CPU receives the result, so it cannot be mixed up with the live one.
    ASSERT_EQ(1, boot_state_load(slot_path(4).c_str(), k_bios, 0x80010000u, &loaded));
    EXPECT_EQ(0x80012344u, loaded.pc);
    EXPECT_EQ(0x99u, loaded.gpr[9]);
    time_t mtime = 0;
    EXPECT_EQ(1, savestate_slot_mtime(4, &mtime));
    EXPECT_NE(0, mtime);
    std::vector<uint32_t> pixels(128 * 96);
    // No thumbnail was asked for separately, so this one was written as part of the save.
    EXPECT_EQ(1, savestate_read_thumb(4, pixels.data(), 128, 96));
}
