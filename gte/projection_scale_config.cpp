// gte/projection_scale_config.cpp — reads [video] fov_scale with its own error handling.
#include "gte/projection_scale_config.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "config/toml_file.h"

double psx_projection_scale_load_config(const std::filesystem::path &file) {
    try {
        const toml::value root = toml_file::parse(file);
        if (!root.is_table()) throw std::runtime_error("the file's root is not a table");
        // A missing table or key is not a problem: it gives 1.0 without a warning.
        if (!root.contains("video")) return 1.0;
        const toml::value &video = root.at("video");
        if (!video.is_table()) (void)video.as_table();  // raises the library's type error
        if (!video.contains("fov_scale")) return 1.0;
        const toml::value &v = video.at("fov_scale");
        double scale;
        // TOML keeps integers and floats apart, so `fov_scale = 2` needs the integer branch below.
        if (v.is_floating()) scale = v.as_floating();
        else if (v.is_integer()) scale = static_cast<double>(v.as_integer());
        else throw std::runtime_error("must be a number");
        // TOML can spell inf and nan. A nan would pass both comparisons, hence isfinite; 8.0
        // itself is accepted.
        if (!std::isfinite(scale) || scale <= 0.0 || scale > 8.0) throw std::runtime_error("must be > 0 and <= 8");
        return scale;
    } catch (const std::exception &e) {
        // Parse errors, type errors and the throws above all end here as std::exception.
        std::fprintf(stderr, "korvalith: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", e.what());
        return 1.0;
    }
}
