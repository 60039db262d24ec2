// The machine restored at several frames of a demo run, while it stands frames later: the frames after each
// restore show exactly what the uninterrupted run showed (tests/demo/e2e/restore_probe.cpp does the run).
#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint64_t field(const std::string &text, const char *name)
{
    const size_t at = text.find(name);
    return at == std::string::npos ? 0 : std::strtoull(text.c_str() + at + std::strlen(name), nullptr, 10);
}

TEST(DemoRestore, TheFramesAfterEachRestoreAreThoseOfTheUninterruptedRun)
{
    TempDir dir;
    run_process({"/bin/mkdir", "-p", dir.file("cards")}, {}, dir.path);
    // Four states, 140 frames apart, each replayed for 600 frames.
    const ProcessResult r = run_process({RESTORE_PROBE_EXE, "--headless", "--bios", DEMO_BIOS, "--game", DEMO_GAME_TOML,
                                         "--memcard-dir", dir.file("cards"), "--frames", "100000"},
                                        {{"PSX_RESTORE_PROBE", "60,200,340,480;600"}}, dir.path, 600);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const size_t line = r.err.find("restore probe: ");
    ASSERT_NE(line, std::string::npos) << r.err;
    const std::string report = r.err.substr(line, r.err.find('\n', line) - line);
    EXPECT_EQ(field(report, "states="), 4u) << report;
    EXPECT_GE(field(report, "compared="), 4u * 600u) << report;
    EXPECT_EQ(field(report, "mismatches="), 0u) << report;
    // The service's kept event was used, and each use was the devices' own answer.
    EXPECT_GT(field(report, "kept_event_uses="), 0u) << report;
    EXPECT_EQ(field(report, "kept_event_faults="), 0u) << report;
}

}  // namespace
