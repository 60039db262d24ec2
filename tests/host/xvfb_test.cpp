// The private Xvfb of a test that crashes: the server goes with the test and holds none of its output, so
// whoever reads that output (ctest) sees it end at once.
#include "tests/host/xvfb.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool x_server_answers(const std::string &display) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%s", display.c_str() + 1);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool answered = s >= 0 && connect(s, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (s >= 0) close(s);
    return answered;
}

// Reads fd until a whole line (line) or its end has come, or the limit passes; true if it came.
bool read_until(int fd, bool line, std::chrono::seconds limit, std::string *text) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < give_up) {
        if (line && text->find('\n') != std::string::npos) return true;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return n == 0 && !line;
        text->append(buf, size_t(n));
    }
    return false;
}

// Kills whatever still holds the other end of the pipe read at fd: a server left over by a failure here.
void kill_holders(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    const std::string pipe_name = "pipe:[" + std::to_string(st.st_ino) + "]";
    std::error_code error;
    for (const auto &process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = process.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos || std::stoi(pid) == getpid()) continue;
        std::error_code denied;
        for (const auto &open : std::filesystem::directory_iterator(process.path() / "fd", denied))
            if (std::filesystem::read_symlink(open.path(), denied).string() == pipe_name) {
                kill(std::stoi(pid), SIGKILL);
                break;
            }
    }
}

}  // namespace

TEST(Xvfb, DiesWithItsKilledTestAndLeavesItsOutputClosed) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is needed";
    int out[2], number[2], go[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(number), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        // The "test": its output is a pipe, as under ctest; it dies without running a destructor.
        dup2(out[1], 1);
        dup2(out[1], 2);
        for (int fd : {out[0], out[1], number[0], go[1]}) close(fd);
        Xvfb x;
        const std::string line = (x.ok() ? x.display() : "none") + "\n";
        char c;
        if (write(number[1], line.data(), line.size()) < 0 || read(go[0], &c, 1) < 0) _exit(1);
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    for (int fd : {out[1], number[1], go[0]}) close(fd);
    std::string text;
    read_until(number[0], true, std::chrono::seconds(40), &text);  // the server may take 30 s on a loaded machine
    close(number[0]);
    const std::string display = text.substr(0, text.find('\n'));
    const bool started = display.size() > 1 && display[0] == ':';
    if (started) {
        EXPECT_TRUE(x_server_answers(display)) << display;
    }
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(test, &status, 0), test);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_TRUE(started) << "Xvfb did not start: " << text;

    std::string output;
    EXPECT_TRUE(read_until(out[0], false, std::chrono::seconds(10), &output))
        << "the server still holds the test's output: " << output;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = !x_server_answers(display);
        if (!gone) usleep(50000);
    }
    EXPECT_TRUE(gone) << "the server of " << display << " outlived its test";
    if (!gone) kill_holders(out[0]);
    close(out[0]);
}
