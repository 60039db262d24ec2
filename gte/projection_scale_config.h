// gte/projection_scale_config.h — the field-of-view scale from the [video] table of a game configuration file.
#pragma once
#include <filesystem>

// `fov_scale` from the file's [video] table, or 1.0. Never fails: any problem prints one warning line on
// standard error and gives the faithful 1.0.
double psx_projection_scale_load_config(const std::filesystem::path &file);
