// Running a child process for the executable's tests.
#include "tests/host/process_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

// Builds the child's argument and environment arrays, forks and execs it, then drains its two
// output pipes until both reach end of file or the deadline passes. After that it reaps the child
// and folds its wait status into one number. The helpers below give a run its own disposable
// folder, move whole files in and out of it, and link an executable into it so that the run works
// beside its own files.
ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &env,
                          const std::string &cwd, int timeout_seconds, const ProcessWatch &watch)
{
    ProcessResult r;
    // The argument and environment arrays are built before the fork: tests run several programs at once
    // from their own threads, and a child of a threaded process may only make async-signal-safe calls
    // until it execs (an allocation there can wait forever on a lock another thread held at the fork).
    std::vector<std::string> environment;
    // Inherited entries named in env are dropped here, so a replaced variable does not appear
    // twice.
    for (char **e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto &kv : env)
            replaced = replaced || kv.first == name;
        if (!replaced)
            environment.push_back(entry);
    }
    // A value of "\x01unset" is not added back, which removes the variable: the loop above has
    // already dropped the inherited one.
    for (const auto &kv : env)
        if (kv.second != "\x01unset")
            environment.push_back(kv.first + "=" + kv.second);
    // These pointers borrow from argv and environment, so neither may change before execve.
    std::vector<char *> args, envp;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string &e : environment)
        envp.push_back(const_cast<char *>(e.c_str()));
    envp.push_back(nullptr);

    int out_pipe[2], err_pipe[2];
    // Close-on-exec keeps children started by other threads from holding these pipes open. The
    // dup2 copies on 1 and 2 do not carry the flag, so they survive the exec.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return r;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        // execve does not search PATH, and a relative program path is resolved after the chdir
        // above.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid < 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
            close(fd);
        return r;
    }
    // The parent must drop its write ends, or its reads would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            r.err += "\n[killed: still running after " + std::to_string(timeout_seconds) + " s]\n";
            break;
        }
        if (watch)
            watch(pid, r);
        // With a watch the wait is capped at 10 ms so it keeps being called; a time-out or an
        // interrupted poll goes back to the deadline check.
        if (poll(fds, 2, watch ? std::min(10, int(left.count())) : int(left.count())) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                // poll ignores negative descriptors, so the other stream can go on alone.
                fds[i].fd = -1;
                --open_count;
            } else {
                (i == 0 ? r.out : r.err).append(buffer, size_t(n));
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Exit code 3 gives 3; a kill by SIGKILL (9) gives 137.
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/korvalith-host-XXXXXX";
    path = mkdtemp(pattern);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Owner rights are restored first, because entries inside a folder without them could not be
    // listed or deleted.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    for (const auto &e : std::filesystem::recursive_directory_iterator(path, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(path, ec);
}

void write_file(const std::string &path, const std::string &bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const std::string &path)
{
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string private_executable(const TempDir &dir, const std::string &exe, const std::string &bios_beside)
{
    namespace fs = std::filesystem;
    const fs::path link = fs::path(dir.path) / fs::path(exe).filename();
    fs::create_symlink(exe, link);
    // For /b/app the link points to /b/bios. A relative exe would make both links resolve from the
    // temporary folder.
    fs::create_directory_symlink(fs::path(bios_beside.empty() ? exe : bios_beside).parent_path() / "bios",
                                 fs::path(dir.path) / "bios");
    return link.string();
}
