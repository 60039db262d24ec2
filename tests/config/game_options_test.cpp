// game_options.toml and the persistence of in-game option values.
#include "config/config_loader.h"
#include "config/game_options.h"
#include "config_test_util.h"

#include "tests/host/kill_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

using namespace KorvalithV4;
using config_test::error_of;
using config_test::read_file;
using config_test::ScratchDir;
using config_test::write_file;

namespace {

// Guest memory as the exit handler sees it, keyed by physical address.
std::map<uint32_t, uint8_t> s_memory;
uint8_t fake_read_byte(uint32_t address)
{
    const auto it = s_memory.find(address & 0x1FFFFFFFu);
    return it == s_memory.end() ? 0 : it->second;
}

class GameOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_memory.clear();
        game_options_set_byte_reader(fake_read_byte);
        game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    void TearDown() override { game_options_configure(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0); }

    // Installs options named a, b, c... at 0x80100000 + 4 i, all of width `size` and range [lo, hi].
    void install(int count, uint8_t size = 1, int32_t lo = INT32_MIN, int32_t hi = INT32_MAX)
    {
        addrs.assign(count, 0);
        sizes.assign(count, size);
        names.clear();
        name_ptrs.clear();
        mins.assign(count, lo);
        maxs.assign(count, hi);
        for (int i = 0; i < count; ++i) {
            addrs[i] = 0x80100000u + 4u * uint32_t(i);
            names.push_back(std::string(1, char('a' + i % 26)) + (i >= 26 ? std::to_string(i) : ""));
        }
        for (const std::string &n : names)
            name_ptrs.push_back(n.c_str());
        game_options_configure(values.c_str(), addrs.data(), sizes.data(), name_ptrs.data(), mins.data(),
                               maxs.data(), count);
    }
    std::string json(size_t size = 4096)
    {
        std::vector<char> buffer(size + 1, '\0');
        const int n = game_options_debug_json(buffer.data(), size);
        EXPECT_LE(size_t(n), size);
        return buffer.data();
    }

    ScratchDir dir;
    std::string values = (dir / "VD-1.options").string();
    std::vector<uint32_t> addrs;
    std::vector<uint8_t> sizes;
    std::vector<std::string> names;
    std::vector<const char *> name_ptrs;
    std::vector<int32_t> mins, maxs;
};

} // namespace

TEST(GameOptionsFile, Reading)
{
    ScratchDir dir;
    const auto path = dir / "game_options.toml";
    EXPECT_TRUE(load_game_options(dir / "absent.toml").empty());
    EXPECT_TRUE(load_game_options("").empty());

    write_file(path, "[other]\nx = 1\n");
    EXPECT_TRUE(load_game_options(path).empty());

    write_file(path, "[[option]]\nname = \"volume\"\naddr = \"800F0000\"\nsize = 2\ninit_store_pc = \"0x80012340\"\n"
                     "max = 3\n[[option]]\nname = \"mode\"\naddr = \"800F0004\"\nsize = 1\nmin = -2\nmax = 7\n"
                     "[[option]]\nname = \"free\"\naddr = \"1\"\nsize = 1\nmin = 9\n");
    const auto options = load_game_options(path);
    ASSERT_EQ(options.size(), 3u);
    EXPECT_EQ(options[0].name, "volume");
    EXPECT_EQ(options[0].addr, 0x800F0000u);
    EXPECT_EQ(options[0].size, 2);
    EXPECT_EQ(options[0].init_store_pc, 0x80012340u);
    EXPECT_TRUE(options[0].has_range);
    EXPECT_EQ(options[0].min, 0);
    EXPECT_EQ(options[0].max, 3);
    EXPECT_EQ(options[1].min, -2);
    EXPECT_FALSE(options[2].has_range); // a min without a max is ignored
    EXPECT_EQ(options[2].min, 0);

    struct Case {
        const char *doc;
        const char *message;
    };
    const Case k_cases[] = {
        {"[[option]]\nname = \"v\"\naddr = \"80zz\"\nsize = 1\n",
         "config field 'game_options [[option]] 'v' addr': expected hex string, got '80zz' (trailing characters)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 4\n", "game_options [[option]] 'v' size must be 1 or 2: 4"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\ninit_store_pc = \"pc\"\n",
         "config field 'game_options 'v' init_store_pc': expected hex string, got 'pc' (stoul)"},
        {"[[option]]\nname = \"v\"\naddr = \"1\"\nsize = 1\nmin = 5\nmax = 3\n", "game_options 'v' max (3) < min (5)"},
    };
    for (const Case &c : k_cases) {
        write_file(path, c.doc);
        EXPECT_EQ(error_of([&] { load_game_options(path); }), c.message);
    }
    for (const char *doc : {"option = 1\n", "[[option]]\naddr = \"1\"\nsize = 1\n", "[[option]]\nname = \"v\"\naddr = 1\nsize = 1\n",
                            "[[option]]\nname = \"v\"\naddr = \"1\"\nsize = \"1\"\n", "[[option]\n"}) {
        write_file(path, doc);
        EXPECT_ANY_THROW(load_game_options(path)) << doc;
    }
}

TEST_F(GameOptions, InstallsAtMost32AndCutsNames)
{
    install(40);
    EXPECT_EQ(json().substr(0, 12), "{\"count\":32,");
    const std::string long_name(40, 'n');
    const char *name = long_name.c_str();
    const uint32_t addr = 0x80100000;
    const uint8_t size = 1;
    write_file(values, "# c\nformat_version=1\n" + long_name + "=7\n" + long_name.substr(0, 31) + "=9\n");
    game_options_configure(values.c_str(), &addr, &size, &name, nullptr, nullptr, 1);
    EXPECT_EQ(psx_game_option_store(addr, 0), 9u);
    s_memory[0x100000] = 5;
    game_options_save_now();
    EXPECT_EQ(read_file(values), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                                 "format_version=1\n" +
                                     long_name.substr(0, 31) + "=5\n");
}

TEST_F(GameOptions, ValuesFileLines)
{
    write_file(values, "# comment\n\nformat_version=1\na=0x10\nb = 3\nb=010\nc=letters\nd=-5\nunknown=1\ne=99\n"
                       "noequals\n\r\n");
    install(5, 1, -10, 50);
    EXPECT_EQ(psx_game_option_store(0x80100000, 0), 16u);
    EXPECT_EQ(psx_game_option_store(0x80100004, 0), 8u);
    EXPECT_EQ(psx_game_option_store(0x80100008, 7), 0u);
    EXPECT_EQ(psx_game_option_store(0x8010000C, 0), uint32_t(-5));
    EXPECT_EQ(psx_game_option_store(0x80100010, 7), 7u); // 99 is outside the range
    EXPECT_EQ(psx_game_option_store(0x00100000, 0), 16u); // the KUSEG form finds the KSEG0 option
    EXPECT_EQ(psx_game_option_store(0x80200000, 42), 42u);
    const std::string state = json();
    EXPECT_NE(state.find("\"have_file\":1,\"fopen\":1,\"matched\":4,\"rejected\":1,\"version_rejected\":0"),
              std::string::npos)
        << state;
}

TEST_F(GameOptions, NewerFormatIsRefusedAndLeftUntouched)
{
    const std::string newer = "# from a newer build\nformat_version=2\na=3\n";
    write_file(values, newer);
    install(1);
    EXPECT_EQ(psx_game_option_store(0x80100000, 0), 0u);
    EXPECT_NE(json().find("\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,\"version_rejected\":1"),
              std::string::npos);
    s_memory[0x100000] = 9;
    game_options_save_now();
    EXPECT_EQ(read_file(values), newer);
}

TEST_F(GameOptions, SavingAtExit)
{
    install(2, 2);
    game_options_save_now();
    EXPECT_FALSE(std::filesystem::exists(values)) << "all zero and nothing saved before: no file";

    s_memory[0x100000] = 0x34;
    s_memory[0x100001] = 0x12;
    s_memory[0x100004] = 0xFF;
    s_memory[0x100005] = 0xFF;
    game_options_save_now();
    EXPECT_EQ(read_file(values), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                                 "format_version=1\na=4660\nb=65535\n");

    // Once a value was accepted from the file, zeros are written too.
    install(2, 2);
    s_memory.clear();
    game_options_save_now();
    EXPECT_EQ(read_file(values), "# Persistent game options (issue #5). Written by the runtime on exit.\n"
                                 "format_version=1\na=0\nb=0\n");

    game_options_set_byte_reader(nullptr);
    write_file(values, "format_version=1\na=1\n");
    install(2, 2);
    game_options_save_now();
    EXPECT_EQ(read_file(values), "format_version=1\na=1\n") << "without guest memory nothing is written";
}

TEST_F(GameOptions, PathThatDoesNotFitInstallsNothing)
{
    values = "/tmp/" + std::string(1100, 'p');
    install(1);
    EXPECT_EQ(json().substr(0, 10), "{\"count\":0");
}

TEST_F(GameOptions, DebugJson)
{
    values = (dir / "a\\b\"c.options").string();
    const char *name = "q\"uo\\te\n";
    const uint32_t addr = 0x800F0010;
    const uint8_t size = 2;
    const int32_t lo = -1, hi = 300;
    write_file(values, "format_version=1\nq\"uo\\te\n=77\n");
    game_options_configure(values.c_str(), &addr, &size, &name, &lo, &hi, 1);
    s_memory[0xF0010] = 0x2C;
    s_memory[0xF0011] = 0x01;
    const std::string path_json = (dir.path().string() + "/a/b\\\"c.options");
    const std::string expected = "{\"count\":1,\"have_file\":0,\"fopen\":1,\"matched\":0,\"rejected\":0,"
                                 "\"version_rejected\":0,\"format_version\":1,\"path\":\"" +
                                 path_json +
                                 "\",\"fields\":[{\"name\":\"q\\\"uo\\\\te\\u000A\",\"addr\":\"0x800F0010\",\"size\":2,"
                                 "\"min\":-1,\"max\":300,\"loaded\":0,\"valid\":0,\"cur\":300}]}";
    EXPECT_EQ(json(), expected);
    std::string out;
    ASSERT_EQ(config_test::run_python("import json,sys; json.loads(sys.argv[1])", {json()}, out), 0) << out;

    // A small buffer: the result says more was needed, and nothing past the buffer is touched.
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    const int n = game_options_debug_json(buffer, 40);
    EXPECT_GT(n, 40);
    EXPECT_EQ(buffer[39], '\0');
    for (size_t i = 40; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], '#') << i;
    EXPECT_EQ(game_options_debug_json(nullptr, 0), int(expected.find("\"fields\":[") + 10 + 2));
}

TEST_F(GameOptions, IdleModule)
{
    EXPECT_EQ(psx_game_option_store(0x80100000, 5), 5u);
    game_options_save_now();
    EXPECT_EQ(json(), "{\"count\":0,\"have_file\":0,\"fopen\":0,\"matched\":0,\"rejected\":0,\"version_rejected\":0,"
                      "\"format_version\":1,\"path\":\"\",\"fields\":[]}");
}

// A save killed at any moment leaves the values file whole: the old values or the new ones; configuring
// the options at the next start sweeps what the killed saves left.
TEST_F(GameOptions, KilledSavesLeaveAWholeFile)
{
    install(32);
    const auto fill = [](uint8_t v) {
        for (int i = 0; i < 32; ++i)
            s_memory[0x00100000u + 4u * uint32_t(i)] = v;
    };
    const auto text_of = [&](uint8_t v) {
        fill(v);
        game_options_save_now();
        return read_file(values);
    };
    const std::string ones = text_of(1), twos = text_of(2);
    ASSERT_NE(ones, twos);
    int left = 0;
    const KillRounds k = kill_writer_rounds(
        16, 808,
        [&](uint64_t i) {
            fill(i & 1 ? 1 : 2);
            game_options_save_now();
        },
        [&](int round) {
            const std::string now = read_file(values);
            ASSERT_TRUE(now == ones || now == twos) << "a torn values file after round " << round << ":\n" << now;
            left += temporaries_in(dir.path().string()) > 0;
        },
        3000);
    EXPECT_GE(k.mid_write, k.rounds / 2);
    EXPECT_GT(left, 0);
    install(32);
    EXPECT_EQ(temporaries_in(dir.path().string()), 0);
}
