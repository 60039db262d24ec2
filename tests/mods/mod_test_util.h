// Fixtures shared by the mod package tests: a scratch folder, files, digests and shell commands.
#pragma once
#include "disc/digest.h"
#include "mods/mod_packages.h"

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

class ScratchDir {
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalith-mods-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_file(const std::filesystem::path &path, const std::string &text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_text(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
