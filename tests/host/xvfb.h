// tests/host/xvfb.h — a private Xvfb server for windowed runs of the executable.
#pragma once
#include <sys/types.h>

#include <string>

class Xvfb {
public:
    // Xvfb picks a free display itself and writes its number to the pipe once it accepts clients, so
    // parallel runs never race for a number and a stale socket left by someone else is never taken for ours.
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
    bool ok() const { return pid_ > 0; }
    const std::string &display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};
