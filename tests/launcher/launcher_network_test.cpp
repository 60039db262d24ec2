// The network settings file, the UDP port probes on real sockets and the endpoint text helpers.
#include "launcher/launcher_network.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// A file that can't be opened gives an empty string instead of an error, so a save that wrote
// nothing shows up as a failed text comparison in the test.
std::string read_text(const fs::path &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process id in the name keeps test programs running at the same time apart. Tests within one
// process share the path, so the destructor must empty it before the next test builds its own.
struct TempFolder {
    fs::path path = fs::temp_directory_path() / ("np-settings-" + std::to_string(getpid()));
    TempFolder() { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// The caller owns the result. The starting values matter to the tests: relay begins at 1 so that
// reading "server" is a visible change, and "Detecting..." shows whether an address was
// overwritten.
LauncherModel *fresh_model()
{
    auto *m = new LauncherModel();
    std::strcpy(m->np_host_port, "7777");
    std::strcpy(m->np_advertised_ip, "Detecting...");
    m->np_relay_host = 1;
    return m;
}

TEST(NetworkSettings, WrittenThenReadBack)
{
    TempFolder dir;
    const std::string path = (dir.path / "saves/netplay/network settings").string();
    std::unique_ptr<LauncherModel> m(fresh_model());
    std::strcpy(m->np_lobby_url, "https://lobby.example:8443");
    std::strcpy(m->np_advertised_ip, "192.168.1.20");
    std::strcpy(m->np_host_port, "7790");
    m->np_relay_host = 0;
    ASSERT_EQ(np_save_network_settings(m.get(), path.c_str()), 0) << "the folders are made";
    // No preferred address is set yet, so the advertised one is written in its place. Comparing
    // the whole text also fixes the order of the keys.
    EXPECT_EQ(read_text(path), "lobby_url=https://lobby.example:8443\npreferred_ip=192.168.1.20\n"
                               "preferred_port=7790\nrelay=server\n");
    // Both addresses are now set and differ, and this second save has to replace an existing file.
    std::strcpy(m->np_preferred_ip, "10.0.0.5");
    m->np_relay_host = 1;
    ASSERT_EQ(np_save_network_settings(m.get(), path.c_str()), 0);
    EXPECT_NE(read_text(path).find("preferred_ip=10.0.0.5\n"), std::string::npos) << "the chosen address wins";
    EXPECT_NE(read_text(path).find("relay=host\n"), std::string::npos);
    size_t files = 0;
    for (const auto &e : fs::directory_iterator(dir.path / "saves/netplay"))
        files += e.is_regular_file();
    EXPECT_EQ(files, 1u) << "no temporary file left";

    // A new model starts with port 7777, so 7790 can only have come from the file. The one stored
    // address fills both the preferred and the advertised field.
    std::unique_ptr<LauncherModel> back(fresh_model());
    ASSERT_TRUE(np_load_network_settings(back.get(), path.c_str()));
    EXPECT_STREQ(back->np_lobby_url, "https://lobby.example:8443");
    EXPECT_STREQ(back->np_preferred_ip, "10.0.0.5");
    EXPECT_STREQ(back->np_advertised_ip, "10.0.0.5");
    EXPECT_STREQ(back->np_host_port, "7790");
    EXPECT_EQ(back->np_relay_host, 1);

    // A folder where the file should be: the save fails and says so.
    const std::string blocked = (dir.path / "blocked").string();
    // A directory with the file's own name blocks the write even for root, which permission bits
    // would not.
    fs::create_directories(blocked + "/network settings");
    EXPECT_EQ(np_save_network_settings(m.get(), (blocked + "/network settings").c_str()), -1);
    EXPECT_FALSE(np_load_network_settings(back.get(), (dir.path / "missing").c_str()));
}

TEST(NetworkSettings, ReadingRules)
{
    TempFolder dir;
    const fs::path path = dir.path / "network settings";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // load. The first line ends in \r\n, and relay reaches 0 only if the \r is dropped.
    std::ofstream(path) << "relay=server\r\n"
                           "relay=HOST\n"                  // case matters: ignored
                           "preferred_ip=\n"               // empty: "Detecting..." stays
                           "no equals sign\n"
                           "colour=blue\n"
                           "preferred_port=8000\n"
                           "preferred_port=8001\n"         // later lines win
                           "lobby_url=" + std::string(400, 'u') + "\n";
    std::unique_ptr<LauncherModel> m(fresh_model());
    ASSERT_TRUE(np_load_network_settings(m.get(), path.c_str()));
    EXPECT_EQ(m->np_relay_host, 0);
    EXPECT_STREQ(m->np_advertised_ip, "Detecting...");
    EXPECT_STREQ(m->np_preferred_ip, "");
    EXPECT_STREQ(m->np_host_port, "8001");
    EXPECT_EQ(std::string(m->np_lobby_url), std::string(255, 'u')) << "cut to the field";
}

// A socket of our own holding a port: the probes see it taken and move past it.
TEST(UdpPorts, ProbesOnLocalSockets)
{
    // The address below leaves the port at 0, so the system picks a free one and getsockname
    // reports which. The socket stays open until the probes on that port are done.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len), 0);
    const unsigned held = ntohs(addr.sin_port);

    EXPECT_EQ(launcher_udp_port_available(held), 0) << "0.0.0.0 cannot take a port 127.0.0.1 holds";
    // The count includes the starting port: 4 tries held to held + 3, while 1 tries only the held
    // port and gives -1.
    const int next = launcher_udp_find_free_port(held, 4);
    EXPECT_GT(next, int(held));
    EXPECT_LE(next, int(held) + 3);
    EXPECT_EQ(launcher_udp_find_free_port(held, 1), -1);
    close(fd);

    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    // A count of 32 would run past 65535, so the search has to stop there. Other programs may hold
    // both ports, hence -1 is accepted too.
    const int top = launcher_udp_find_free_port(65534, 32);
    EXPECT_TRUE(top == 65534 || top == 65535 || top == -1) << "only 65534 and 65535 are tried: " << top;

    char out[32];
    ASSERT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), 0);
    const int port = launcher_endpoint_port(out);
    EXPECT_EQ(std::string(out), "0.0.0.0:" + std::to_string(port));
    // The range is 32 ports, starting just above 7777, the port that endpoint text without a
    // usable one falls back to.
    EXPECT_GE(port, 7778);
    EXPECT_LE(port, 7809);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(out, 15), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
}

TEST(Endpoints, PortsReadAndSet)
{
    // A port that is missing, zero, above 65535 or doesn't start with a digit reads as 7777.
    // Digits count up to the first other character, so "80abc" gives 80.
    const struct {
        const char *text;
        int port;
    } k_ports[] = {
        {"1.2.3.4:9000", 9000}, {"1.2.3.4:0", 7777},       {"1.2.3.4:", 7777},  {"1.2.3.4", 7777},
        {"[::1]:9000", 9000},   {"host:65536", 7777},      {"host:80abc", 80},  {"host:x80", 7777},
        {"", 7777},             {nullptr, 7777},           {":65535", 65535},
    };
    for (const auto &c : k_ports)
        EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");

    const struct {
        const char *text;
        int port;
        // The capacity told to the function, which may be smaller than the real 64-byte buffer, so
        // a refusal can be tested without risking an overrun.
        size_t size;
        int result;
        // On -1 the text must be exactly as it was, so nothing may be written before the port and
        // the size have been checked.
        const char *after;
    } k_sets[] = {
        {"192.168.0.2:7777", 7800, 64, 0, "192.168.0.2:7800"},
        {"lan-host", 7800, 64, 0, "lan-host:7800"},
        {":7777", 7800, 64, 0, "0.0.0.0:7800"},
        {"[::1]:1", 2, 64, 0, "[::1]:2"},
        {"1.2.3.4:5", 7800, 12, -1, "1.2.3.4:5"},  // "1.2.3.4:7800" needs 13 bytes
        {"1.2.3.4:5", 7800, 13, 0, "1.2.3.4:7800"},
        {"a:1", 0, 64, -1, "a:1"},
        {"a:1", 65536, 64, -1, "a:1"},
        {"a:1", 5, 3, -1, "a:1"},
    };
    for (const auto &c : k_sets) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s", c.text);
        EXPECT_EQ(launcher_endpoint_set_port(buf, c.size, c.port), c.result) << c.text << " " << c.port;
        EXPECT_STREQ(buf, c.after) << c.text << " " << c.port;
    }
    char long_host[128];
    // The text is 82 characters in a 128-byte buffer, so the cut comes from the limit on the host
    // part and not from lack of room.
    std::snprintf(long_host, sizeof long_host, "%s:1", std::string(80, 'h').c_str());
    ASSERT_EQ(launcher_endpoint_set_port(long_host, sizeof long_host, 2), 0);
    EXPECT_EQ(std::string(long_host), std::string(63, 'h') + ":2") << "the host part is cut to 63";
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 2), -1);
}

}  // namespace
