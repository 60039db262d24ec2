// A process killed with SIGKILL at any moment of a card write leaves a whole card: a child rewrites two
// frames of card 1 with a rising generation number as fast as it can and is killed at varying moments;
// after every kill the file is a 131,072-byte card whose two frames agree, and generations never go back.
// Past the first rounds the parent waits for the writer's first flush before its random wait, so a starved
// writer on a loaded machine still meets its kill mid-run.
#include "input/memcard.h"

#include "temp_dir.h"
#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

uint32_t generation_of(const std::vector<uint8_t> &image, uint32_t sector)
{
    uint32_t g = 0;
    std::memcpy(&g, image.data() + sector * 128, sizeof g);
    return g == 0xFFFFFFFFu ? 0 : g;  // a fresh card's data frames are 0xFF
}

// After every flush the writer drops a byte into `ready` (never blocking: a full pipe is fine).
[[noreturn]] void writer(const std::string &dir, int ready)
{
    memcard_init(dir.c_str());
    uint8_t frame[128];
    if (memcard_read_sector(0, 64, frame) != 0)
        _exit(2);
    uint32_t g = 0;
    std::memcpy(&g, frame, sizeof g);
    if (g == 0xFFFFFFFFu)
        g = 0;
    for (;;) {
        ++g;
        for (int i = 0; i < 128; i += 4)
            std::memcpy(frame + i, &g, 4);
        memcard_write_sector(0, 64, frame);
        memcard_write_sector(0, 1000, frame);
        memcard_flush(0);
        const char one = 1;
        (void)!::write(ready, &one, 1);
    }
}

// Waits up to ten seconds for the writer's first flush; false when none came.
bool wait_for_flush(int ready)
{
    pollfd p{ready, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1)
        return false;
    char c;
    return ::read(ready, &c, 1) == 1;
}

TEST(MemcardKill, KilledWritesLeaveAWholeCard)
{
    TempDir dir;
    const std::string card = dir.file("card1.mcd");
    uint32_t last = 0;
    uint32_t seed = 12345;
    int killed_mid_run = 0;
    for (int round = 0; round < 40; ++round) {
        int ready[2];
        ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        ASSERT_EQ(::fcntl(ready[1], F_SETFL, O_NONBLOCK), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            writer(dir.path().string(), ready[1]);
        }
        ::close(ready[1]);
        const bool flushed = round < 4 || wait_for_flush(ready[0]);
        ::close(ready[0]);
        seed = seed * 1103515245u + 12345u;
        const useconds_t delay = round < 4 ? useconds_t(round * 200) : useconds_t(1000 + (seed >> 8) % 25000);
        ::usleep(delay);
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;
        ASSERT_TRUE(flushed) << "the writer made no flush in round " << round;
        if (!std::filesystem::exists(card)) {
            ASSERT_EQ(last, 0u) << "the card vanished after round " << round;
            continue;  // killed before the first card was published
        }
        const std::vector<uint8_t> image = read_file(card);
        ASSERT_EQ(image.size(), k_memcard_bytes) << "round " << round;
        ASSERT_EQ(image[0], 'M');
        ASSERT_EQ(image[1], 'C');
        const uint32_t a = generation_of(image, 64);
        const uint32_t b = generation_of(image, 1000);
        ASSERT_EQ(a, b) << "a torn card after round " << round;
        ASSERT_GE(a, last) << "a card went back in time after round " << round;
        killed_mid_run += a > last;
        last = a;
    }
    EXPECT_GT(killed_mid_run, 10);  // most kills hit a running writer
    EXPECT_GT(last, 0u);
    // Binding the cards at the next start sweeps the temporary files the killed writes left.
    memcard_init(dir.path().c_str());
    EXPECT_EQ(0, temporaries_in(dir.path().string()));
}

} // namespace
