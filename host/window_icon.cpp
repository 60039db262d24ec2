// Window icon: search beside the executable, decode with stb_image, set through SDL.
#include "host/window_icon.h"

#include "host/sdl3/sdl3_render.h"
#include "host/sdl3/sdl3_system.h"

#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Looks for the icon in a few places around the program's folder, caches the answer, and on
// request decodes the file and hands it to SDL. The path and the resolved flag are shared, so the
// first caller's argv0 settles the result until a reset.
std::string s_icon_path;
bool s_resolved = false;

fs::path parent_of_absolute(const char *p)
{
    std::error_code ec;
    const fs::path abs = fs::absolute(p, ec);
    return ec ? fs::path() : abs.parent_path();
}

fs::path icon_base_dir(const char *argv0)
{
    fs::path base;
    // Inside an AppImage argv0 points into the temporary mount, while APPIMAGE names the image
    // file itself, beside which a user's files lie.
    const char *appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage)
        base = parent_of_absolute(appimage);
    else if (argv0 && *argv0)
        base = parent_of_absolute(argv0);
    // Also reached when making the path absolute failed.
    if (base.empty()) {
        if (const char *sdl_base = sdl3::SDL_GetBasePath())
            base = sdl_base;
    }
    return base.empty() ? fs::path(".") : base;
}

bool regular_file(const fs::path &p)
{
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

}  // namespace

const char *psx_window_icon_path(const char *argv0)
{
    if (s_resolved)
        return s_icon_path.c_str();
    // Set before the search, so a miss is cached too and later calls skip the disk.
    s_resolved = true;
    const fs::path base = icon_base_dir(argv0);
    const fs::path candidates[] = {
        base / "assets" / "korvalith.png",
        base / "korvalith.png",
        base / ".." / "assets" / "korvalith.png",
    };
    for (const fs::path &c : candidates) {
        if (regular_file(c)) {
            s_icon_path = c.string();
            break;
        }
    }
    return s_icon_path.c_str();
}

void psx_window_icon_reset(void)
{
    s_icon_path.clear();
    s_resolved = false;
}

void psx_apply_window_icon(sdl3::SDL_Window *window, const char *argv0)
{
    if (!window)
        return;
    const char *path = psx_window_icon_path(argv0);
    if (!*path)
        return;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return;
    std::vector<unsigned char> bytes;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // The 64 MiB limit also keeps the size within the int that stb_image takes.
    if (size > 0 && size < (64L << 20) && std::fseek(f, 0, SEEK_SET) == 0) {
        bytes.resize(size_t(size));
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            bytes.clear();
    }
    std::fclose(f);
    if (bytes.empty())
        return;
    int w = 0, h = 0, channels = 0;
    // The final 4 forces RGBA output whatever the file holds, matching the w * 4 pitch below.
    unsigned char *pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels)
        return;
    if (w > 0 && h > 0) {
        // The surface borrows pixels without copying them, so they are freed only after it is
        // destroyed.
        if (sdl3::SDL_Surface *surface =
                sdl3::SDL_CreateSurfaceFrom(w, h, sdl3::SDL_PIXELFORMAT_RGBA32, pixels, w * 4)) {
            sdl3::SDL_SetWindowIcon(window, surface);
            sdl3::SDL_DestroySurface(surface);
        }
    }
    stbi_image_free(pixels);
}
