// The software present path feeds the debug server's presented-image ring while the server runs: the
// thumbnails the ring commands read are the frames the SDL presenter showed, tagged with the host frame.
#include "host/present.h"

#include "core/host_frame_count.h"
#include "debug/debug_dump.h"
#include "debug/present_image_ring.h"
#include "gpu/gpu.h"
#include "host/host_globals.h"
#include "host/sdl3/sdl3_system.h"
#include "host/sdl3/sdl3_video.h"
#include "tests/debug/debug_client.h"

#include <gtest/gtest.h>

namespace {

class PresentedImages : public DebugServerTest {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_VIDEO)) << sdl3::SDL_GetError();
        sdl_window = sdl3::SDL_CreateWindow("presented", 640, 480, sdl3::SDL_WINDOW_HIDDEN);
        ASSERT_NE(sdl_window, nullptr) << sdl3::SDL_GetError();
        host_globals_reset();
        present_reset();
        present_image_ring_reset();
        gpu_init();
        gpu_reset_state(1);
        // 320 x 240, 15-bit, shown from (0, 0): the left half red, the right half blue.
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x05000000u);
        gpu_write_gp1(0x03000000u);
        uint16_t *vram = gpu_get_vram();
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 320; ++x)
                vram[y * k_vram_width + x] = x < 160 ? 0x001F : 0x7C00;
        DebugServerTest::SetUp();
        debug_dump_set_folder(folder_.c_str());
    }
    void TearDown() override
    {
        DebugServerTest::TearDown();
        debug_dump_set_folder(nullptr);
        present_shutdown();
        sdl3::SDL_DestroyWindow(sdl_window);
        sdl_window = nullptr;
        sdl3::SDL_Quit();
    }
    std::string ask(const std::string &command, const std::string &extra = "")
    {
        return talk_polled(port_, request(command, 1, extra));
    }
    void present_at(uint64_t frame)
    {
        s_frame_count = frame;
        ASSERT_TRUE(host_present_frame().presented);
    }
};

}  // namespace

TEST_F(PresentedImages, EachShownFrameIsKeptUnderItsFrameNumber)
{
    present_at(41);
    present_at(42);
    EXPECT_EQ(ask("present_image_ring_stats"),
              "{\"id\":1,\"ok\":true,\"oldest\":41,\"newest\":42,\"count\":2,\"oldest_sequence\":1,"
              "\"newest_sequence\":2,\"frozen\":0,\"capacity\":600,\"height\":120}\n");
    EXPECT_EQ(ask("present_image_ring_get", R"(,"frame":42,"path":"f42.png")"),
              "{\"id\":1,\"ok\":true,\"frame\":42,\"sequence\":-1,\"width\":160,\"height\":120}\n");
    // The thumbnail is the shown picture: red left (0x001F in VRAM), blue right, halved.
    uint8_t *rgb = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(1, present_image_ring_get_rgb(42, &rgb, &w, &h));
    EXPECT_EQ(rgb[0], 0xF8);
    EXPECT_EQ(rgb[2], 0x00);
    EXPECT_EQ(rgb[3 * (w * 119 + 159)], 0x00);
    EXPECT_EQ(rgb[3 * (w * 119 + 159) + 2], 0xF8);
    free(rgb);
}

TEST_F(PresentedImages, NothingIsKeptWhenNothingIsShownOrTheServerIsOff)
{
    // A switched-off display presents one black frame, which is no picture of the game.
    gpu_write_gp1(0x03000001u);
    present_at(7);
    gpu_write_gp1(0x03000000u);
    debug_server_shutdown();
    present_at(8);
    ASSERT_EQ(0, debug_server_init(port_));
    token_ = read_token();
    EXPECT_NE(ask("present_image_ring_stats").find("\"count\":0,"), std::string::npos);
    present_at(9);
    EXPECT_NE(ask("present_image_ring_stats").find("\"oldest\":9,\"newest\":9,\"count\":1,"), std::string::npos);
    EXPECT_EQ(ask("present_image_ring_get", R"(,"frame":8,"path":"f8.png")"),
              "{\"id\":1,\"ok\":false,\"error\":\"image not in presented-image ring\"}\n");
}
