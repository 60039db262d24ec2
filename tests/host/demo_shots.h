// Pictures of demo runs compared with each other: RGB pictures read from PNG files, the demo package with its
// own video settings, and the mean difference of a picture from one of a multiple of its size.
#pragma once
#include "tests/host/process_run.h"

#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    bool white(int x, int y, int level = 200) const
    {
        const unsigned char *p = rgb.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
        return p[0] > level && p[1] > level && p[2] > level;
    }
};

// An unreadable file gives an empty picture.
inline Shot load_shot(const std::string &path)
{
    Shot s;
    int ch = 0;
    unsigned char *p = stbi_load(path.c_str(), &s.w, &s.h, &ch, 3);
    if (p) {
        s.rgb.assign(p, p + size_t(s.w) * size_t(s.h) * 3);
        stbi_image_free(p);
    }
    return s;
}

#ifdef DEMO_GAME_TOML
// A copy of the demo's package whose game.toml has these [video] lines instead of its own geometry
// correction (sub-pixel positions are the GL renderer's alone, so a comparison runs without them).
inline std::string demo_package_with(const TempDir &dir, const std::string &name, const std::string &video)
{
    const std::string package = std::string(DEMO_GAME_TOML).substr(0, std::string(DEMO_GAME_TOML).rfind('/'));
    const std::string folder = dir.file(name);
    ::mkdir(folder.c_str(), 0755);
    for (const char *entry : {"VDRIFT.EXE", "seeds.txt", "disc", ".gitignore"})
        ::symlink((package + "/" + entry).c_str(), (folder + "/" + entry).c_str());
    std::string toml = read_file(DEMO_GAME_TOML);
    const std::string line = "geometry_correction = true";
    const size_t at = toml.find(line);
    if (at != std::string::npos)
        toml.replace(at, line.size(), "geometry_correction = false\n" + video);
    write_file(folder + "/game.toml", toml);
    return folder + "/game.toml";
}
#endif

// How far a picture is from a multiple of its size, the larger one fitted by averaging each block: the mean and
// the largest absolute difference per channel (0..255); both -1 when the sizes are no such multiple.
struct FitDifference {
    double mean = -1.0, max = -1.0;
};

inline FitDifference fitted_differences(const Shot &small, const Shot &large)
{
    if (small.w <= 0 || small.h <= 0 || large.w % small.w || large.h % small.h || large.w / small.w != large.h / small.h)
        return {};
    const int f = large.w / small.w;
    double sum = 0, max = 0;
    for (int y = 0; y < small.h; ++y)
        for (int x = 0; x < small.w; ++x)
            for (int k = 0; k < 3; ++k) {
                int block = 0;
                for (int j = 0; j < f; ++j)
                    for (int i = 0; i < f; ++i)
                        block += large.rgb[(size_t(y * f + j) * size_t(large.w) + size_t(x * f + i)) * 3 + size_t(k)];
                const double d =
                    std::abs(double(block) / (f * f) - small.rgb[(size_t(y) * size_t(small.w) + size_t(x)) * 3 + size_t(k)]);
                sum += d;
                max = std::max(max, d);
            }
    return {sum / (double(small.w) * small.h * 3), max};
}

inline double fitted_difference(const Shot &small, const Shot &large) { return fitted_differences(small, large).mean; }
