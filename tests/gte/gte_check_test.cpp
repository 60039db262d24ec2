// The shipped checker on the hardware log: every case must match, FLAG included.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Runs the checker through the shell and hands back its standard output, with the wait status in
// *status. A failed popen leaves *status alone, so callers preset it to -1, which passes neither
// status check.
std::string run(const std::string &command, int *status) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    *status = pclose(p);
    return out;
}

}  // namespace

TEST(GteCheck, HardwareLogPassesEveryCase) {
    const std::string tool = GTE_CHECK_PATH;
    const std::string log = std::string(KORVALITH_TESTDATA_DIR) + "/hw/gte/gte_valid_0xc0ffee_50.log";
    int status = -1;
    const std::string out = run(tool + " " + log, &status);
    EXPECT_NE(out.find("1150 passed, 0 failed"), std::string::npos) << out.substr(0, 4000);
    // The raw wait status is zero only after a normal exit with code 0.
    EXPECT_EQ(status, 0);
}

TEST(GteCheck, UnreadableLogIsAnError) {
    const std::string tool = GTE_CHECK_PATH;
    int status = -1;
    run(tool + " /nonexistent/gte.log 2>/dev/null", &status);
    // WEXITSTATUS takes the exit code out of the wait status; the preset -1 would give 255.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
