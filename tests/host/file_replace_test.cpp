// Whole-file replacement: the new content appears only whole, failures keep the old file, links and
// permissions carry over, and only the leftovers of writers that are gone are swept.
#include "host/file_replace.h"

#include "tests/host/kill_writer.h"
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Counts folders, links and dot files as well, but does not descend, so a hidden temporary file
// left beside the target raises the number.
int entries_in(const std::string &folder)
{
    int n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(FileReplace, WritesReplacesAndKeepsModeAndLinks)
{
    TempDir dir;
    const std::string path = dir.file("a.txt");
    char error[256] = {};
    ASSERT_EQ(0, file_replace_write(path.c_str(), "one", 3, error, sizeof error)) << error;
    EXPECT_EQ("one", read_file(path));
    ::chmod(path.c_str(), 0600);
    // Zero bytes are a valid content: the file becomes empty instead of keeping "one", and it must
    // still carry the mode set just above.
    ASSERT_EQ(0, file_replace_write(path.c_str(), "", 0, error, sizeof error)) << error;
    EXPECT_EQ("", read_file(path));
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(1, entries_in(dir.path)) << "no temporary file stays";

    write_file(dir.file("real/b.txt"), "old");
    ASSERT_EQ(0, ::symlink((dir.path + "/real/b.txt").c_str(), dir.file("b.txt").c_str()));
    ASSERT_EQ(0, file_replace_write(dir.file("b.txt").c_str(), "new", 3, error, sizeof error)) << error;
    // A rename onto the link's own path would turn it into a plain file and leave real/b.txt old,
    // so both the link and its target are checked.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("b.txt")));
    EXPECT_EQ("new", read_file(dir.file("real/b.txt")));
}

// Failures that bind root too: a folder where the file should be, a missing folder, an abandoned write.
TEST(FileReplace, FailuresLeaveWhatWasThere)
{
    TempDir dir;
    char error[256] = {};
    // The inner folder shows that a failed write also leaves the contents of the folder in its way
    // alone.
    std::filesystem::create_directories(dir.file("taken/inner"));
    EXPECT_EQ(-1, file_replace_write(dir.file("taken").c_str(), "x", 1, error, sizeof error));
    EXPECT_NE(std::string(error).find("taken"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken/inner")));
    EXPECT_EQ(-1, file_replace_write(dir.file("no/such/folder/x").c_str(), "x", 1, error, sizeof error));
    EXPECT_EQ(-1, file_replace_write("", "x", 1, error, sizeof error));

    write_file(dir.file("c.txt"), "kept");
    FileReplace replace;
    ASSERT_EQ(0, file_replace_begin(&replace, dir.file("c.txt").c_str(), error, sizeof error)) << error;
    std::fputs("dropped", replace.file);
    file_replace_abandon(&replace);
    EXPECT_EQ("kept", read_file(dir.file("c.txt")));
    EXPECT_EQ(2, entries_in(dir.path)) << "the folder and c.txt only";

    // Keeping an existing file: the one already there wins.
    ASSERT_EQ(0, file_replace_begin(&replace, dir.file("c.txt").c_str(), error, sizeof error)) << error;
    std::fputs("other", replace.file);
    // With true, commit refuses to replace a file that exists and returns -1; the same flag lets
    // d.txt through below because nothing is there yet.
    EXPECT_EQ(-1, file_replace_commit(&replace, true, error, sizeof error));
    EXPECT_EQ("kept", read_file(dir.file("c.txt")));
    ASSERT_EQ(0, file_replace_begin(&replace, dir.file("d.txt").c_str(), error, sizeof error)) << error;
    std::fputs("fresh", replace.file);
    EXPECT_EQ(0, file_replace_commit(&replace, true, error, sizeof error)) << error;
    EXPECT_EQ("fresh", read_file(dir.file("d.txt")));
    // The folder, c.txt and d.txt: the refused commit has removed its temporary file too.
    EXPECT_EQ(3, entries_in(dir.path));
}

TEST(FileReplace, SweepsOnlyWhatGoneWritersLeft)
{
    TempDir dir;
    const std::string path = dir.file("settings.toml");
    write_file(path, "x");
    // A process that has ended: a child reaped here.
    const pid_t gone = ::fork();
    // _exit keeps the child from running the exit handlers and flushing the output buffers it
    // copied from the test process. The parent must then reap it, since an unreaped child still
    // holds its process id.
    if (gone == 0)
        _exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string mine = std::to_string(::getpid());
    const std::string theirs = std::to_string(gone);
    // Only the first two names match on all counts: leading dot, this file's name, and the number
    // of a process that has ended. The others each break one condition: a running process (this
    // one, then process 1), another file's name, a process part that is no number, and no leading
    // dot or process part.
    for (const std::string &name : std::vector<std::string>{".settings.toml.tmp-" + theirs + "-0", ".settings.toml.tmp-" + theirs + "-7-1700000000",
                                    ".settings.toml.tmp-" + mine + "-3", ".settings.toml.tmp-1-0",
                                    ".other.toml.tmp-" + theirs + "-0", ".settings.toml.tmp-x-0", "settings.toml.tmp"})
        write_file(dir.file(name), "partial");
    EXPECT_EQ(2, file_replace_remove_stale(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(dir.file(".settings.toml.tmp-" + theirs + "-0")));
    EXPECT_TRUE(std::filesystem::exists(dir.file(".settings.toml.tmp-" + mine + "-3"))) << "a running writer's own";
    EXPECT_TRUE(std::filesystem::exists(dir.file(".settings.toml.tmp-1-0"))) << "process 1 runs";
    EXPECT_TRUE(std::filesystem::exists(dir.file(".other.toml.tmp-" + theirs + "-0"))) << "another file's";
    // A folder that does not exist counts as nothing to sweep, not as an error.
    EXPECT_EQ(0, file_replace_remove_stale(dir.file("missing/x").c_str()));
}

// The guarantee every writer builds on: after a kill at any moment the file is the old or the new one.
TEST(FileReplace, KilledWritesLeaveAWholeFile)
{
    TempDir dir;
    const std::string path = dir.file("big.bin");
    // The two contents differ in both letter and length, so a mixture or a cut-off copy equals
    // neither.
    const std::string a(3 << 20, 'a'), b(1 << 20, 'b');
    // The error buffer may be null when its size is 0.
    ASSERT_EQ(0, file_replace_write(path.c_str(), a.data(), a.size(), nullptr, 0));
    int left = 0;
    const KillRounds k = kill_writer_rounds(
        16, 777,
        [&](uint64_t i) {
            // Odd and even writes alternate, so each one changes the content and a kill can fall
            // between two different versions.
            const std::string &text = i & 1 ? a : b;
            file_replace_write(path.c_str(), text.data(), text.size(), nullptr, 0);
        },
        [&](int round) {
            const std::string now = read_file(path);
            // A failed ASSERT returns from this lambda only, so the count below is skipped for
            // that round.
            ASSERT_TRUE(now == a || now == b) << "a torn file after round " << round << ": " << now.size();
            // Adds at most one a round, however many temporary files lie there.
            left += temporaries_in(dir.path) > 0;
        });
    // Kills that land between writes prove little, so at least half the rounds must have
    // interrupted one.
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0) << "killed writes leave their temporary files";
    // The killed writers are gone by now, so their leftovers qualify for the sweep; how many there
    // are varies from run to run, and only the empty result is checked.
    file_replace_remove_stale(path.c_str());
    EXPECT_EQ(0, temporaries_in(dir.path));
}

} // namespace
