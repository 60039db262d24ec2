// config/config_toml.h — the readers of game.toml that work on an already parsed document.
#pragma once
#include "config/config_loader.h"

#include <toml.hpp>

namespace KorvalithV4 {

// The runtime tables of a parsed game.toml (root table); relative paths resolve against project_root.
RuntimeConfig parse_runtime_block(const toml::value &root, const std::filesystem::path &project_root);

// [[draw_distance.clamp]] of a parsed game.toml; file_path is used in the messages.
std::vector<DrawDistanceClampSite> parse_draw_distance_clamps(const toml::value &root,
                                                              const std::filesystem::path &file_path);

} // namespace KorvalithV4
