// tests/host/kill_writer.h — a writer killed at random moments: a child process runs write(0), write(1), ...
// as fast as it can and is killed with SIGKILL after a random wait; after every kill `check` looks at what
// the file holds. The child counts the writes it began and ended in shared memory, so the parent knows
// whether a kill landed inside a write.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <new>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

struct KillRounds {
    int rounds = 0;
    int mid_write = 0;  // kills that landed between a write's start and its end
};

inline KillRounds kill_writer_rounds(int rounds, uint32_t seed, const std::function<void(uint64_t)> &write,
                                     const std::function<void(int round)> &check, uint32_t max_wait_us = 20000)
{
    struct Counts {
        std::atomic<uint64_t> begun, ended;
    };
    void *shared = ::mmap(nullptr, sizeof(Counts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    KillRounds result;
    if (shared == MAP_FAILED) {
        ADD_FAILURE() << "no shared memory";
        return result;
    }
    Counts *counts = new (shared) Counts{};
    for (int round = 0; round < rounds; ++round) {
        counts->begun = 0;
        counts->ended = 0;
        std::fflush(nullptr);  // the child must not print what the parent had buffered
        const pid_t child = ::fork();
        if (child < 0) {
            ADD_FAILURE() << "fork failed";
            break;
        }
        if (child == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);  // the writer's log lines are of no interest
            for (uint64_t i = 0;; ++i) {
                counts->begun.fetch_add(1);
                write(i);
                counts->ended.fetch_add(1);
            }
        }
        // The random wait starts once the writer is running, so a slow start on a loaded machine still
        // meets its kill mid-run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (counts->begun.load() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        seed = seed * 1103515245u + 12345u;
        ::usleep(useconds_t((seed >> 8) % max_wait_us));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself in round " << round;
        ++result.rounds;
        result.mid_write += counts->begun.load() != counts->ended.load();
        check(round);
        if (::testing::Test::HasFatalFailure())
            break;
    }
    ::munmap(shared, sizeof(Counts));
    return result;
}

// Files in `folder` named as a replacement's temporary files (".NAME.tmp-...").
inline int temporaries_in(const std::string &folder)
{
    int count = 0;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        count += name.size() > 1 && name[0] == '.' && name.find(".tmp-") != std::string::npos;
    }
    return count;
}
