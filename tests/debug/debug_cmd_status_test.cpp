// Status commands through the server: the active BIOS image against the loaded copy, and the netplay
// front end.
#include <gtest/gtest.h>

#include <string>

#include "core/memory.h"
#include "debug_client.h"
#include "guest/psx_bios_backend.h"
#include "tests/core/fakes/neighbours.h"

namespace {

class StatusCommands : public DebugServerTest {
protected:
    void SetUp() override {
        fake_reset();
        test_boot(&ctx_);
        saved_ = psx_bios_image;
        DebugServerTest::SetUp();
    }
    void TearDown() override {
        psx_bios_image = saved_;
        DebugServerTest::TearDown();
    }
    std::string ask(const std::string &command) { return talk_polled(port_, request(command, 1)); }
    CPUState ctx_{};
    struct psx_bios_image saved_{};
};

}  // namespace

TEST_F(StatusCommands, BiosInfoComparesTheLoadedCopyAndNetplayIsOff) {
    const uint32_t loaded = memory_get_bios_checksum();
    char loaded_hex[16];
    snprintf(loaded_hex, sizeof loaded_hex, "%08X", loaded);
    psx_bios_image = {0x500, 0x8000, 0x10, 0x30000, 0xBFC0ABCD, 524288, 0x37157331, loaded + 1, nullptr, "bios \"x\"", 1};
    struct Case {
        uint32_t image_wordsum;
        std::string tail;
    };
    char mismatched[16];
    snprintf(mismatched, sizeof mismatched, "%08X", loaded + 1);
    const Case k_cases[] = {
        {loaded + 1, std::string("\"image_wordsum\":\"") + mismatched + "\",\"loaded_wordsum\":\"" + loaded_hex +
                         "\",\"match\":0}\n"},
        {loaded, std::string("\"image_wordsum\":\"") + loaded_hex + "\",\"loaded_wordsum\":\"" + loaded_hex +
                     "\",\"match\":1}\n"},
    };
    for (const Case &c : k_cases) {
        psx_bios_image.image_wordsum = c.image_wordsum;
        std::string reply = ask("bios_info");
        EXPECT_EQ(reply, "{\"id\":1,\"ok\":true,\"image_id\":\"bios \\\"x\\\"\",\"sha256\":\"\",\"crc32\":\"37157331\","
                         "\"size\":524288,\"bundled\":1,\"kbless_ram_lo\":\"0x500\",\"kbless_ram_hi\":\"0x8000\","
                         "\"kbless_rom_off\":\"0x10\",\"shell_entry_phys\":\"0x30000\",\"deliver_event_ret\":\"0xBFC0ABCD\"," +
                             c.tail);
    }
    std::string netplay = ask("netplay_status");
    EXPECT_NE(netplay.find("\"architecture\":\"off\",\"max_players\":0,"), std::string::npos) << netplay;
    EXPECT_TRUE(is_json("[" + ask("bios_info") + "," + netplay + "]"));
}
