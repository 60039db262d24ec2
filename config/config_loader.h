// config/config_loader.h — configuration helpers the disc layer uses.
#pragma once
#include <filesystem>

namespace KorvalithV4 {
std::filesystem::path relative_to_folder(const std::filesystem::path &path, const std::filesystem::path &folder);
} // namespace KorvalithV4
