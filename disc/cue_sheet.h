// disc/cue_sheet.h — cue sheet parsing and the shared path helpers of the disc layer.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KorvalithV4 {

struct CueFileRef {
    std::string name;            // as written in the FILE line
    std::filesystem::path path;  // resolved against the cue sheet's folder
    bool binary = false;
    bool exists = false;
};

struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    uint64_t file_index = 0;
    int32_t index1 = 0;          // frames from the start of the file
    int32_t index0 = 0;
    bool has_index0 = false;
    int32_t pregap = 0;          // frames the file does not hold
    int32_t postgap = 0;
};

struct CueSheet {
    bool opened = false;
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    bool usable() const;
    bool has_non_binary_file() const;
    uint64_t data_file_index() const;
};

// Never fails: an unreadable file gives opened == false; lines it does not understand are skipped.
CueSheet parse_cue_sheet(const std::filesystem::path &cue_path);

// Parses cue text already in memory; names resolve against `folder`.
CueSheet parse_cue_text(const std::string &text, const std::filesystem::path &folder);

// The path's extension (dot included) equals `extension` ignoring ASCII case.
bool path_has_extension_ci(const std::filesystem::path &path, const char *extension);

// A FILE name resolved against the cue's folder; the last component may differ in case.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path &folder, const std::string &name);

} // namespace KorvalithV4
