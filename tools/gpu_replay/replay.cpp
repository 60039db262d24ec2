// tools/gpu_replay/replay.cpp — parsing, replay and PNG output for gpu_replay.
#include "tools/gpu_replay/replay.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stb_image_write.h>

#include "gpu/gpu.h"
#include "gpu/gpu_render.h"

namespace {

bool parse_hex_word(const std::string &s, uint32_t *out) {
    size_t i = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) i = 2;
    if (i == s.size() || s.size() - i > 8) return false;
    uint32_t v = 0;
    for (; i < s.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(s[i]));
        if (!std::isxdigit(c)) return false;
        v = (v << 4) | uint32_t(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    *out = v;
    return true;
}

std::string trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

}  // namespace

int gpu_replay_parse(const char *text, std::vector<GpuReplayWord> *out, char *error, size_t error_size) {
    out->clear();
    const char *p = text;
    for (int line_no = 1; *p; ++line_no) {
        const char *eol = std::strchr(p, '\n');
        std::string line(p, eol ? size_t(eol - p) : std::strlen(p));
        p = eol ? eol + 1 : p + line.size();
        if (const size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = trim(line);
        if (line.empty()) continue;
        GpuReplayWord w{0, false};
        if (line.size() >= 4 && (line.compare(0, 4, "gp1:") == 0 || line.compare(0, 4, "GP1:") == 0)) {
            w.gp1 = true;
            line = trim(line.substr(4));
        }
        if (!parse_hex_word(line, &w.word)) {
            std::snprintf(error, error_size, "line %d: \"%s\" is not a hexadecimal word", line_no, line.c_str());
            return -1;
        }
        out->push_back(w);
    }
    return 0;
}

void gpu_replay_run(const std::vector<GpuReplayWord> &words, int32_t scale, int32_t backend) {
    gr_set_backend(backend);
    gr_set_scale(scale);
    gpu_init();
    for (const GpuReplayWord &w : words) {
        if (w.gp1) gpu_write_gp1(w.word);
        else gpu_write_gp0(w.word);
    }
}

void gpu_replay_vram_image(std::vector<uint32_t> *pixels) {
    pixels->assign(1024 * 512, 0);
    gr_render_display(pixels->data(), 1024 * 4, 0, 0, 1024, 512);
}

void gpu_replay_display_image(std::vector<uint32_t> *pixels, int32_t *width, int32_t *height) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    *width = int32_t(info.width);
    *height = int32_t(info.depth24 ? info.frame_height : info.height);
    pixels->assign(size_t(*width) * size_t(*height), 0xFF000000u);
    if (*width <= 0 || *height <= 0) return;
    if (!info.depth24) {
        gr_render_display(pixels->data(), *width * 4, int32_t(info.display_x), int32_t(info.display_y), *width,
                          *height);
        return;
    }
    // 24-bit: the visible lines sit at frame_top in a frame of opaque black lines.
    for (uint32_t line = 0; line < info.height; ++line)
        gpu_depth24_present_row(&info, info.source_skip + line,
                                pixels->data() + size_t(info.frame_top + line) * size_t(*width), uint32_t(*width));
}

int gpu_replay_write_png(const char *path, const std::vector<uint32_t> &pixels, int32_t width, int32_t height,
                         char *error, size_t error_size) {
    if (width <= 0 || height <= 0) {
        std::snprintf(error, error_size, "%s: nothing to write (%d x %d)", path, width, height);
        return -1;
    }
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    // Written beside the target first, so a failed write leaves an older image in place.
    const std::string tmp = std::string(path) + ".tmp";
    if (!stbi_write_png(tmp.c_str(), width, height, 3, rgb.data(), width * 3)) {
        std::snprintf(error, error_size, "%s: cannot write PNG", tmp.c_str());
        std::remove(tmp.c_str());
        return -1;
    }
    if (std::rename(tmp.c_str(), path) != 0) {
        std::snprintf(error, error_size, "%s: %s", path, std::strerror(errno));
        std::remove(tmp.c_str());
        return -1;
    }
    return 0;
}
