// A private Xvfb server for windowed runs of the executable.
#include "tests/host/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

Xvfb::Xvfb()
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // The server dies with the test (a crashed test never reaches the destructor), and keeps none of the
        // test's descriptors: ctest waits for its output pipe to close. The signal follows the thread that
        // forked, so the server is made on a thread that outlives it.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
            _exit(127);
        const int number_fd = fcntl(fds[1], F_DUPFD, 10), null = open("/dev/null", O_RDWR);
        if (number_fd < 0 || null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            dup2(number_fd, 3) < 0)
            _exit(127);
        close_range(4, ~0u, 0);
        // -noreset: the server otherwise resets whenever its last client leaves (each xdotool probe
        // does), and a client connecting during the reset is refused.
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-screen", "0", "1280x1024x24", "-nolisten",
              "tcp", (char *)nullptr);
        _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    // A loaded machine may take a while: up to 30 s for the number and its newline.
    std::string number;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < give_up) {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos || waitpid(pid_, nullptr, WNOHANG) != 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return;
    }
    display_ = ":" + number.substr(0, number.find('\n'));
}

Xvfb::~Xvfb()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}
