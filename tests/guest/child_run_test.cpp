// The child runner: arguments reach the program one by one and unchanged, its output arrives by lines
// (long ones in pieces), and its end becomes an exit status or -1.
#include "guest/child_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Lines {
    std::vector<std::string> lines;
};

void keep(void *context, const char *line) { static_cast<Lines *>(context)->lines.push_back(line); }

// /bin/sh as the child program, running `script` with `args` as its positional parameters.
std::vector<std::string> sh(const std::string &script, const std::vector<std::string> &args = {})
{
    std::vector<std::string> argv{"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

} // namespace

TEST(ChildRun, ArgumentsArriveUnchangedAndTheEndIsAStatus)
{
    const std::vector<std::string> odd{"two words", "it's \"quoted\"", "$(echo x) `y` & *.bin; | >", "", "\\n"};
    struct Case {
        std::vector<std::string> argv;
        int status;
        std::vector<std::string> lines;
    };
    std::vector<std::string> odd_lines;
    for (const std::string &a : odd)
        odd_lines.push_back(a + "\n");
    const Case k_cases[] = {
        {sh("printf '%s\\n' \"$@\"", odd), 0, odd_lines},
        {sh("echo one; printf 'two'; exit 3"), 3, {"one\n", "two"}},
        {sh("echo gone; kill -9 $$"), -1, {"gone\n"}},
        {sh("echo to-stderr >&2; exit 0"), 0, {}},
        {{"/nonexistent/program"}, -1, {}},
        {{"relative-name"}, -1, {}},
        {{}, -1, {}},
    };
    for (const Case &c : k_cases) {
        Lines got;
        EXPECT_EQ(child_run_lines(c.argv, keep, &got), c.status) << (c.argv.size() > 2 ? c.argv[2] : "");
        EXPECT_EQ(got.lines, c.lines) << (c.argv.size() > 2 ? c.argv[2] : "");
    }
}

TEST(ChildRun, LongLinesComeInPiecesAndUnreadOutputDoesNotStallTheChild)
{
    Lines got;
    ASSERT_EQ(child_run_lines(sh("head -c 3000 /dev/zero | tr '\\0' z; echo; echo end"), keep, &got), 0);
    std::string joined;
    for (const std::string &l : got.lines) {
        EXPECT_LE(l.size(), k_child_run_line_max);
        joined += l;
    }
    EXPECT_EQ(joined, std::string(3000, 'z') + "\nend\n");
    EXPECT_EQ(got.lines.size(), 4u);
    // Far more than a pipe holds, with nobody taking the lines.
    EXPECT_EQ(child_run_lines(sh("head -c 1000000 /dev/zero; exit 5"), nullptr, nullptr), 5);
}
