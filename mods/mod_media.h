// mods/mod_media.h — verified media: files, N64 ROMs and disc data tracks loaded and checked against a
// declared size and SHA-256 (resource preparation itself is ModPackageManager::prepare_resources).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace KorvalithV4 {

// `out` is reset first and set only on success; `*error` is cleared first and set on failure.
bool load_mod_media(const std::filesystem::path &file, const std::string &format, size_t size,
                    const std::string &sha256, std::shared_ptr<const std::vector<uint8_t>> &out, std::string *error);

}  // namespace KorvalithV4
