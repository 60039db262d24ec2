// The dump folder rule: plain names only, a private folder, never over a file or through a link.
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "debug/debug_dump.h"
#include "tests/core/fakes/child_process.h"

// Checks the rules for writing debug dumps: which names are refused, how the folder and its files
// are created, and how requested sizes are limited. The target folder is a process-wide setting,
// so the writing tests point it into a temporary directory first and reset it with a null at the
// end.
TEST(DebugDump, RefusedNamesWriteNothing) {
    TempDir temp;
    std::string folder = (temp.path / "dumps").string();
    debug_dump_set_folder(folder.c_str());
    const char *const k_refused[] = {"../x", "/tmp/x", "a/b", "..", "x..y", "", "tab\tname", nullptr};
    for (const char *name : k_refused) {
        // Starts empty in each round, so a first byte that is not 0 proves this call wrote a
        // message.
        char error[256] = "";
        EXPECT_EQ(debug_dump_write(name, "data", 4, nullptr, 0, error, sizeof error), -1) << (name ? name : "(null)");
        EXPECT_NE(error[0], 0);
    }
    struct stat info;
    EXPECT_NE(stat(folder.c_str(), &info), 0) << "not even the folder is made for a refused name";
    // Where "../x" would have landed if it had been followed out of the folder.
    EXPECT_NE(stat((temp.path / "x").c_str(), &info), 0);
    debug_dump_set_folder(nullptr);
}

TEST(DebugDump, WritesNewFilesInAPrivateFolderOnly) {
    TempDir temp;
    std::string folder = (temp.path / "dumps").string();
    debug_dump_set_folder(folder.c_str());
    char path[512], error[256];
    ASSERT_EQ(debug_dump_write("ram.bin", "abcd", 4, path, sizeof path, error, sizeof error), 0) << error;
    EXPECT_EQ(std::string(path), folder + "/ram.bin");
    EXPECT_EQ(temp.read("dumps/ram.bin"), "abcd");
    struct stat info;
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: owner only, for the folder
    // and for the file below.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(path, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // An existing file is never replaced, and a link planted under the name is not followed.
    EXPECT_EQ(debug_dump_write("ram.bin", "zz", 2, nullptr, 0, error, sizeof error), -1);
    EXPECT_EQ(temp.read("dumps/ram.bin"), "abcd");
    // The target does not exist, so a write that followed the link would create it; its absence
    // afterwards proves the link was not followed.
    std::string target = (temp.path / "target").string();
    ASSERT_EQ(symlink(target.c_str(), (folder + "/link.bin").c_str()), 0);
    EXPECT_EQ(debug_dump_write("link.bin", "zz", 2, nullptr, 0, error, sizeof error), -1);
    EXPECT_NE(stat(target.c_str(), &info), 0);
    debug_dump_set_folder(nullptr);
}

TEST(DebugDump, RequestedSizesAreCapped) {
    struct Case {
        long long requested;
        size_t limit;
        size_t expected;
    };
    // Negative requests become 0 and larger ones stop at the limit. The last row sets the limit to
    // the highest size_t, so only the fixed cap can hold back the request.
    const Case k_cases[] = {
        {-5, 100, 0},
        {0, 100, 0},
        {50, 100, 50},
        {500, 100, 100},
        {1LL << 40, (size_t)-1, k_debug_alloc_cap},
    };
    for (const Case &c : k_cases) EXPECT_EQ(debug_dump_cap(c.requested, c.limit), c.expected) << c.requested;
}
