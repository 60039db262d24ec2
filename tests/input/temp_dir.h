// A temporary folder for one test, removed with everything in it afterwards.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

// Folders still alive when the process exits: a death-test child leaves through exit() without running the
// destructors of its test's fixture.
struct TempDirsAlive {
    std::set<std::string> paths;
    pid_t owner = ::getpid();
};

inline TempDirsAlive &temp_dirs_alive()
{
    // Never destroyed, so that the exit handler can still read it.
    static TempDirsAlive *alive = [] {
        auto *made = new TempDirsAlive;
        std::atexit([] {
            TempDirsAlive &a = temp_dirs_alive();
            if (a.owner != ::getpid())
                return;  // a forked child: the folders are its parent's
            for (const std::string &p : a.paths) {
                std::error_code ec;
                std::filesystem::remove_all(p, ec);
            }
        });
        return made;
    }();
    return *alive;
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalith-input-XXXXXX").string();
        if (char *made = ::mkdtemp(pattern.data())) {
            path_ = made;
            temp_dirs_alive().paths.insert(path_.string());
        }
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ec);
            temp_dirs_alive().paths.erase(path_.string());
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
