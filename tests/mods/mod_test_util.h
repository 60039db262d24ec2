// Fixtures shared by the mod package tests: the configuration tests' scratch folder and files, digests,
// package versions and shell commands.
#pragma once
#include "disc/digest.h"
#include "mods/mod_packages.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace mod_test {

using config_test::ScratchDir;
using config_test::write_file;
inline std::string read_text(const std::filesystem::path &path) { return config_test::read_file(path); }

inline std::string sha256_text(const std::string &bytes) { return KorvalithV4::fingerprint_text(bytes); }

// Runs a shell command; returns its standard output, and its exit status through `status`.
inline std::string run(const std::string &command, int *status = nullptr)
{
    std::string out;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int rc = ::pclose(pipe);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string quoted(const std::filesystem::path &path) { return "'" + path.string() + "'"; }

// Every regular file below a folder, as paths relative to it.
inline std::vector<std::string> files_below(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file())
            names.push_back(std::filesystem::relative(it->path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// manifest.toml of a package version at <mods>/<where>/<id>/<version>/; `body` follows the header.
inline std::filesystem::path add_version(const std::filesystem::path &mods, const std::string &where,
                                         const std::string &id, const std::string &version, const std::string &body,
                                         int format_version = 9)
{
    const std::filesystem::path dir = mods / where / id / version;
    write_file(dir / "manifest.toml", "format_version = " + std::to_string(format_version) + "\nid = \"" + id +
                                          "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" + body);
    return dir;
}

inline const std::string k_any_game = "[[target]]\ngame_id = \"*\"\n";

}  // namespace mod_test
