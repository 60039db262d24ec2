// The config_dump tool: JSON of the records, and its failures.
#include "config/config_loader.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/wait.h>

using config_test::ScratchDir;
using config_test::write_file;

namespace {

// Runs the tool in a shell and collects what it prints. The return value is its exit code, or -1
// when it did not end by a normal exit.
int run_dump(const std::vector<std::string> &args, std::string &output)
{
    std::string command = config_test::shell_quote(KORVALITH_CONFIG_DUMP);
    for (const std::string &arg : args)
        command += " " + config_test::shell_quote(arg);
    // Joins stderr to the pipe, so the failure test can compare messages as text.
    command += " 2>&1";
    FILE *pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    output.clear();
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not the exit code, so the code has to be unpacked before a test
    // can compare it with 2 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(ConfigDump, PrintsTheRecordsAsJson)
{
    ScratchDir dir;
    write_file(dir / "CMakeLists.txt", "");
    write_file(dir / "game.toml", "[game]\nname = \"Velko \\\"Drift\\\"\"\nid = \"VD\"\nexe = \"GAME.EXE\"\n"
                                  "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                                  "stack_base = \"801FFFF0\"\n[recompiler]\nseeds = \"s.txt\"\n"
                                  "[widescreen.cull]\nbias_sites = [\"80010000\"]\n[video]\nscanline_strength = 0.25\n");
    // The check below expects this renderer under settings as 0 while the game's runtime keeps 1:
    // the two files are dumped side by side, not merged. p2_deadzone sets index 1 of five.
    write_file(dir / "settings.toml", "[video]\nrenderer = \"software\"\n[controller]\np2_deadzone = 12\n");
    std::string output;
    ASSERT_EQ(run_dump({(dir / "game.toml").string(), (dir / "settings.toml").string()}, output), 0) << output;

    // Loads the same file in this process, so the tool's digest is compared with the library's
    // own, as eight zero-padded hex digits.
    const uint32_t digest = KorvalithV4::overlay_codegen_config_hash(KorvalithV4::load_game_config(dir / "game.toml"));
    static const char *const k_check = R"PY(
import json, sys
d = json.loads(sys.argv[1])
g, s = d["game"], d["settings"]
checks = [
    g["name"] == 'Velko "Drift"', g["load_address"] == "0x80010000", g["bias_sites"] == ["0x80010000"],
    g["runtime"]["scanline_strength"] == 0.25, g["runtime"]["renderer"] == 1, g["screen_w_imms"] == [320, 321],
    g["bg2d"]["ring_cols"] == 64, g["aspect_cone"]["queue_capacities"] == [0, 0, 0],
    d["overlay_codegen_config_hash"] == sys.argv[2],
    s["parse_failed"] is False, s["has_renderer"] is True, s["renderer"] == 0,
    s["pad_deadzone"] == [3277, 12, 3277, 3277, 3277], s["has_pad_deadzone"] == [False, True, False, False, False],
]
sys.exit(0 if all(checks) else 1)
)PY";
    std::string out;
    EXPECT_EQ(config_test::run_python(k_check, {output, fmt::format("{:08x}", digest)}, out), 0) << output << out;
}

TEST(ConfigDump, Failures)
{
    ScratchDir dir;
    std::string output;
    // Exit code 2 stands for wrong usage and 1 for a file that cannot be loaded.
    EXPECT_EQ(run_dump({}, output), 2);
    EXPECT_EQ(output, "usage: config_dump game.toml [settings.toml]\n");
    EXPECT_EQ(run_dump({(dir / "none.toml").string()}, output), 1);
    EXPECT_EQ(output, "config_dump: game config not found: " + (dir / "none.toml").string() + "\n");
}
