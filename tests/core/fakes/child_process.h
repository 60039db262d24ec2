// tests/core/fakes/child_process.h — runs a check in a fresh child process (for settings read once per
// process, and for paths that end the process).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

// The child re-executes this test from the start, so settings cached by the parent do not leak into it.
#define EXPECT_IN_CHILD(body)                                                                   \
    do {                                                                                        \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                         \
        EXPECT_EXIT({ exit((body) ? 0 : 3); }, ::testing::ExitedWithCode(0), "");               \
    } while (0)

// Checks that the statement ends the process with the status; a forked child shares the parent's state
// (and its temporary folder).
#define EXPECT_EXITS_WITH(statement, status, regex)                                             \
    do {                                                                                        \
        GTEST_FLAG_SET(death_test_style, "fast");                                               \
        EXPECT_EXIT(statement, ::testing::ExitedWithCode(status), regex);                       \
    } while (0)

// A fresh temporary folder, removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char pattern[] = "/tmp/korvalith_test_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string read(const char *name) const {
        std::ifstream in(path / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const char *name) const { return std::filesystem::exists(path / name); }
};
