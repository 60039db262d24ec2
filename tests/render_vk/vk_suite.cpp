// tests/render_vk/vk_suite.cpp — the Vulkan suites' display, window and output capture.
#include "tests/render_vk/vk_suite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/sdl3/sdl3_layer.h"
#include "host/sdl3/sdl3_video.h"

namespace vktest {
namespace {
// Shared by the functions below in one fixed order: start_display, open_window, begin_capture, any
// number of take_output calls, end_capture, close_window, stop_display.
std::unique_ptr<Xvfb> s_xvfb;
std::string           s_capture_path;
// Duplicate of the real standard output while it is redirected; -1 means there is nothing to put
// back.
int                   s_saved_stdout = -1;
// Byte offset in the capture file up to which take_output has already returned text.
size_t                s_read = 0;
}  // namespace

bool start_display(void) {
    s_xvfb = std::make_unique<Xvfb>();
    if (!s_xvfb->ok())
        return false;
    // SDL and the Vulkan loader read these from the environment, so they are set before
    // open_window starts SDL video.
    setenv("DISPLAY", s_xvfb->display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation", 1);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    return true;
}

void stop_display(void) { s_xvfb.reset(); }

sdl3::SDL_Window *open_window(int w, int h) {
    if (!sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_VIDEO))
        return nullptr;
    return sdl3::SDL_CreateWindow("korvalith Vulkan test", w, h, sdl3::SDL_WINDOW_VULKAN);
}

void close_window(sdl3::SDL_Window *window) {
    sdl3::SDL_DestroyWindow(window);
    // Balances the SDL_InitSubSystem in open_window; the window goes first, while video is still
    // up.
    sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_VIDEO);
}

void begin_capture(void) {
    char path[] = "/tmp/korvalith_vk_outXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return;
    s_capture_path = path;
    // Text still buffered belongs to the real output; without this flush it would land in the
    // capture file.
    std::fflush(stdout);
    s_saved_stdout = dup(1);
    dup2(fd, 1);
    close(fd);
    s_read = 0;
}

std::string take_output(void) {
    std::fflush(stdout);
    if (s_capture_path.empty())
        return {};
    std::ifstream in(s_capture_path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    // The file is reread from its start on each call: with 100 bytes returned earlier and 130
    // there now, the last 30 are fresh.
    const std::string text = all.str();
    const std::string fresh = s_read < text.size() ? text.substr(s_read) : std::string();
    s_read = text.size();
    if (!fresh.empty())
        std::fwrite(fresh.data(), 1, fresh.size(), stderr);
    return fresh;
}

void end_capture(void) {
    // Flushed while descriptor 1 still points at the file, or the tail of the captured text would
    // appear on the real output.
    std::fflush(stdout);
    if (s_saved_stdout >= 0) {
        dup2(s_saved_stdout, 1);
        close(s_saved_stdout);
        s_saved_stdout = -1;
    }
    if (!s_capture_path.empty())
        unlink(s_capture_path.c_str());
    s_capture_path.clear();
}

}  // namespace vktest
