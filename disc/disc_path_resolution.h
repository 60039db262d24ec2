// disc/disc_path_resolution.h — which file to mount for a chosen disc path, which file holds the
// data track, and what to tell the user about it.
#pragma once
#include <filesystem>
#include <string>

namespace KorvalithV4 {

struct DiscPathResolution {
    std::filesystem::path requested_path;
    std::filesystem::path mount_path;
    std::filesystem::path data_path;
    bool mounted_via_cue = false;
    bool sibling_cue_used = false;
    bool fell_back_from_cue = false;
    std::string message;
};

// Never refuses: the result always names a mount path; problems are told in `message`.
DiscPathResolution resolve_disc_path(const std::filesystem::path &chosen);

std::filesystem::path absolute_or_self(const std::filesystem::path &path);
bool same_file_path(const std::filesystem::path &a, const std::filesystem::path &b);
// A single image beside a cue sheet with the sheet's stem; empty when there is none.
std::filesystem::path find_sibling_image(const std::filesystem::path &cue_path);

} // namespace KorvalithV4
