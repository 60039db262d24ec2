// tests/host/process_run.h — runs a program with extra environment and a working folder, and collects its
// output and exit status (for tests of the executable itself).
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProcessResult {
    int status = -1;     // exit status, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error
};

// Called about every 10 ms while the program runs, with its process id and its output so far.
using ProcessWatch = std::function<void(pid_t pid, const ProcessResult &so_far)>;

ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &env,
                          const std::string &cwd, int timeout_seconds = 120, const ProcessWatch &watch = {});

// A fresh folder under /tmp, removed with its content when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

void write_file(const std::string &path, const std::string &bytes);
std::string read_file(const std::string &path);

// The executable as a link in the folder, with the BIOS folder it keeps beside it linked too: the user files it
// reads and writes beside itself (settings.toml, config.ini, keybinds.ini, input.ini, launcher-window.ini,
// the memory cards) are the folder's own, and none left beside the build's executable reach the run. Returns
// the link's path. A test copy of the executable built elsewhere takes the BIOS folder beside bios_beside.
std::string private_executable(const TempDir &dir, const std::string &exe, const std::string &bios_beside = {});
