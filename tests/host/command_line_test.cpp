// The command line: option values, path values split by an unquoting shell, the positional BIOS, and the
// numeric and switch readers.
#include "host/command_line.h"

#include "tests/host/process_run.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs the parser on the arguments with a program name put in front. The pointers are collected
// only after that insertion, because inserting can move the strings and leave earlier pointers
// dangling.
HostCommandLine parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "korvalith");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    HostCommandLine c;
    host_parse_command_line(int(argv.size()), argv.data(), &c);
    return c;
}

}  // namespace

TEST(CommandLine, OptionsAndPositionalBios)
{
    TempDir dir;
    // The space in the folder name is where an unquoting shell would split the path. Joining "My"
    // and "BIOS/scph.bin" with a space gives back this file.
    write_file(dir.file("My BIOS/scph.bin"), "x");
    const std::string split_dir = dir.file("My");
    const std::string split_file = "BIOS/scph.bin";

    struct Case {
        const char *name;
        std::vector<std::string> args;
        std::string bios;
        bool bios_chosen;
        int renderer;
        bool no_launcher;
        bool force_launcher;
    };
    // Renderer -1 means that none was chosen. The metal row also shows that a refused value is
    // still consumed, as it does not become the positional BIOS. An unknown option consumes
    // nothing, so the rom.bin after it does. Forcing the launcher leaves no_launcher set, so both
    // flags can be true at once.
    const Case k_cases[] = {
        {"positional BIOS", {"rom.bin"}, "rom.bin", true, -1, false, false},
        {"--bios after a positional replaces it", {"a.bin", "--bios", "b.bin"}, "b.bin", true, -1, false, false},
        {"a second positional is ignored", {"--bios", "b.bin", "c.bin"}, "b.bin", true, -1, false, false},
        {"a split path is joined when it exists", {"--bios", split_dir, split_file}, dir.file("My BIOS/scph.bin"), true,
         -1, false, false},
        {"a split path that does not exist keeps its first part", {"--bios", dir.file("Nope"), "x.bin"},
         dir.file("Nope"), true, -1, false, false},
        {"--renderer metal leaves the renderer", {"--renderer", "metal"}, "", false, -1, false, false},
        {"--renderer vulkan", {"--renderer", "vulkan"}, "", false, 2, false, false},
        {"--renderer as the last argument is ignored", {"--renderer"}, "", false, -1, false, false},
        {"--renderer software then opengl: the last wins", {"--renderer", "software", "--renderer", "opengl"}, "", false,
         1, false, false},
        {"--headless skips the launcher", {"--headless"}, "", false, -1, true, false},
        {"--netplay-query forces the launcher", {"--no-launcher", "--netplay-query", "x"}, "", false, -1, true, true},
        {"an unknown option is ignored", {"--frobnicate", "rom.bin"}, "rom.bin", true, -1, false, false},
    };
    for (const Case &c : k_cases) {
        const HostCommandLine cl = parse(c.args);
        EXPECT_EQ(c.bios, cl.bios) << c.name;
        EXPECT_EQ(c.bios_chosen, cl.bios_chosen) << c.name;
        EXPECT_EQ(c.renderer, cl.renderer) << c.name;
        EXPECT_EQ(c.no_launcher, cl.no_launcher) << c.name;
        EXPECT_EQ(c.force_launcher, cl.force_launcher) << c.name;
    }
}

TEST(CommandLine, NetplayAndRunControl)
{
    // The 100-character address is cut to 63, -3 is taken as a value despite its dash, and
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so the session id has to be
    // read as unsigned.
    const HostCommandLine c = parse({"--net-bind", std::string(100, 'b'), "--net-slot", "2", "--net-delay", "-3",
                                     "--net-session-id", "4000000000", "--frames", "120", "--screenshot", "s.png",
                                     "--debug-port", "4510"});
    // No argument asks for netplay by itself; the --net options turn it on.
    EXPECT_TRUE(c.netplay);
    EXPECT_EQ(std::string(63, 'b'), std::string(c.net_bind));
    EXPECT_EQ(2, c.net_slot);
    EXPECT_EQ(-3, c.net_delay);
    EXPECT_EQ(4000000000u, c.net_session_id);
    EXPECT_EQ(120u, c.frames);
    EXPECT_EQ("s.png", c.screenshot);
    EXPECT_TRUE(c.bios.empty()) << "the debug port's value is not a positional argument";
}

TEST(CommandLine, AuditArgumentsAndNumbers)
{
    // The folders run from the audit option to the next argument that starts with dashes: a and b
    // are taken, --x ends the list and c is left out.
    std::vector<std::string> args{"korvalith", "--headless", "--audit-mod-plugins", "a", "b", "--x", "c"};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    std::vector<std::string> dirs;
    ASSERT_TRUE(host_audit_arguments(int(argv.size()), argv.data(), &dirs));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), dirs);

    struct Number {
        const char *text;
        int64_t value;
    };
    // Reading stops at the first character that is not a digit, so "+3x" gives 3. Text without a
    // leading number gives 0, which a caller cannot tell from a real zero.
    const Number k_numbers[] = {{"42", 42}, {"-7", -7}, {"+3x", 3}, {"x3", 0}, {"", 0}};
    for (const Number &n : k_numbers)
        EXPECT_EQ(n.value, host_parse_decimal(n.text)) << n.text;
    struct Prefixed {
        const char *text;
        bool ok;
        uint32_t value;
    };
    // The prefix picks the base: 0x is hexadecimal, a leading 0 is octal (010 is 8) and the rest
    // is decimal. Here a failure is reported by the return value, so the number is compared only
    // on success.
    const Prefixed k_prefixed[] = {{"0x800CD3F8", true, 0x800CD3F8u}, {"010", true, 8u}, {"12", true, 12u},
                                   {"", false, 0}, {"zz", false, 0}};
    for (const Prefixed &p : k_prefixed) {
        uint32_t v = 0;
        EXPECT_EQ(p.ok, host_parse_unsigned_prefixed(p.text, &v)) << p.text;
        if (p.ok) {
            EXPECT_EQ(p.value, v) << p.text;
        }
    }
    // Being set is not enough to turn a switch on: "0" and the empty string both read as off.
    setenv("KORVALITH_TEST_SWITCH", "0", 1);
    EXPECT_FALSE(host_env_switch("KORVALITH_TEST_SWITCH"));
    setenv("KORVALITH_TEST_SWITCH", "yes", 1);
    EXPECT_TRUE(host_env_switch("KORVALITH_TEST_SWITCH"));
    setenv("KORVALITH_TEST_SWITCH", "", 1);
    EXPECT_FALSE(host_env_switch("KORVALITH_TEST_SWITCH"));
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    unsetenv("KORVALITH_TEST_SWITCH");
}
