// guest/child_run.h — a child program started from an argument vector, never through a shell, its
// standard output read line by line until it ends.
#pragma once
#include <string>
#include <vector>

// Lines are handed over as read (with their newline), each at most this long; a longer one arrives in
// pieces.
inline constexpr size_t k_child_run_line_max = 1023;

// Runs args[0] (a path) with args as its argument vector and this process's environment; `on_line`, when
// given, receives every line of its standard output. The exit status, or -1 when it could not be started
// or waited for, or died by a signal.
int child_run_lines(const std::vector<std::string> &args, void (*on_line)(void *context, const char *line),
                    void *context);
