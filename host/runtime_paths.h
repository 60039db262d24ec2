// host/runtime_paths.h — where files that ship with or live beside the executable are found, and the
// small start-up services the host shares with the launcher callbacks.
#pragma once
#include <filesystem>
#include <string>
#include <system_error>

// The executable's folder: the folder of $APPIMAGE when set, else of argv[0]; an argv[0] without a
// slash was found through PATH, so the process's own /proc/self/exe link names the folder instead.
// "." when nothing else is known.
std::filesystem::path exe_dir_from_argv(const char *argv0);

// The first folder, from `start` upward, that holds `relative` (any file type); empty when none.
std::filesystem::path find_upward(const std::filesystem::path &start, const std::filesystem::path &relative);

// A path resolved against the executable's folder; an empty path stays empty.
std::filesystem::path anchor_on_exe_dir(const char *argv0, const std::filesystem::path &path);

// The absolute path of an existing file named as given, beside the executable, or above it; empty
// when there is none.
std::filesystem::path resolve_existing_runtime_path(const char *name, const char *argv0);

std::string lower_copy(std::string text);
std::string uppercase_ascii(std::string text);

// A user-facing problem at start-up: "title: message" on standard error, and a message box of the
// warning (or information) kind unless the run is headless or its window hidden. Provided by the
// host shell's window layer.
void launcher_warning(const char *title, const char *message);
void launcher_information(const char *title, const char *message);

namespace KorvalithV4 {
std::filesystem::path host_absolute(const std::filesystem::path &path, std::error_code &error);
std::filesystem::path host_resolve(const std::filesystem::path &base, const std::filesystem::path &path);
} // namespace KorvalithV4
