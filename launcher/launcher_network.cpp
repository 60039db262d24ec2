// The network settings file, the UDP port probes and the endpoint text helpers.
#include "launcher/launcher_network.h"

#include "host/file_replace.h"
#include "launcher/launcher_text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Stores the launcher's network choices as key=value text, tests UDP ports by binding them, and
// edits host:port strings. Saving and loading share four keys and the LauncherModel fields behind
// them, so a key changed in one must change in the other. The port searches both rely on a single
// bind probe, and the endpoint helpers work only on the text they are given.
const char k_network_settings_path[] = "saves/netplay/network settings";

namespace {

// The folders before the last '/' of the path (mode 0755; failures left to the write to report).
void make_parents(const std::string &path)
{
    // Starts at index 1 so a leading '/' isn't taken as a folder; "saves/netplay/network settings"
    // makes "saves", then "saves/netplay".
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
        mkdir(path.substr(0, at).c_str(), 0755);
}

}  // namespace

int np_save_network_settings(const LauncherModel *m, const char *path)
{
    if (!m || !path || !*path)
        return -1;
    make_parents(path);
    char text[512];
    const int n = std::snprintf(text, sizeof text, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\nrelay=%s\n",
                                m->np_lobby_url, m->np_preferred_ip[0] ? m->np_preferred_ip : m->np_advertised_ip,
                                m->np_host_port, m->np_relay_host ? "host" : "server");
    // Truncated text is refused before the file is touched.
    if (n < 0 || size_t(n) >= sizeof text)
        return -1;
    char error[256];
    return file_replace_write(path, text, size_t(n), error, sizeof error) == 0 ? 0 : -1;
}

// Returns false only when nothing could be opened; unknown keys and lines without '=' are skipped.
bool np_load_network_settings(LauncherModel *m, const char *path)
{
    FILE *f = m && path ? std::fopen(path, "r") : nullptr;
    if (!f)
        return false;
    char line[320];  // a longer line arrives in pieces
    while (std::fgets(line, sizeof line, f)) {
        line[std::strcspn(line, "\r\n")] = 0;
        char *eq = std::strchr(line, '=');
        if (!eq)
            continue;
        *eq = 0;
        const char *key = line, *value = eq + 1;
        // An empty value keeps what the model already holds, so a saved blank doesn't clear a
        // field on load.
        if (!*value)
            continue;
        if (!std::strcmp(key, "lobby_url")) {
            launcher_copy(m->np_lobby_url, value);
        } else if (!std::strcmp(key, "preferred_ip")) {
            // One saved address fills both fields, matching the save, which falls back to the
            // advertised one when no preferred one is set.
            launcher_copy(m->np_advertised_ip, value);
            launcher_copy(m->np_preferred_ip, value);
        } else if (!std::strcmp(key, "preferred_port")) {
            launcher_copy(m->np_host_port, value);
        } else if (!std::strcmp(key, "relay")) {
            if (!std::strcmp(value, "server"))
                m->np_relay_host = 0;
            else if (!std::strcmp(value, "host"))
                m->np_relay_host = 1;
        }
    }
    std::fclose(f);
    return true;
}

extern "C" {

// The probe socket is closed before returning, so a 1 reserves nothing.
int launcher_udp_port_available(unsigned port)
{
    if (port < 1 || port > 65535)
        return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    const bool bound = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return bound ? 1 : 0;
}

int launcher_udp_find_free_port(unsigned start, int tries)
{
    if (start < 1 || start > 65535)
        start = 7777;
    if (tries <= 0)
        tries = 32;
    // Stops at 65535 even with tries left: start 65530 with 32 tries probes six ports.
    for (unsigned port = start; port <= 65535 && port - start < unsigned(tries); ++port)
        if (launcher_udp_port_available(port))
            return int(port);
    return -1;
}

int launcher_udp_prepare_guest_bind(char *out, size_t size)
{
    if (!out || size < 16)
        return -1;
    for (unsigned port = 7778; port <= 7809; ++port)
        if (launcher_udp_port_available(port)) {
            const int n = std::snprintf(out, size, "0.0.0.0:%u", port);
            return n > 0 && size_t(n) < size ? 0 : -1;
        }
    return -1;
}

int launcher_endpoint_port(const char *endpoint)
{
    const char *colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    if (!colon || colon[1] < '0' || colon[1] > '9')
        return 7777;
    long port = 0;
    // Stopping once past 65535 prevents overflow: "host:99999999" ends at 99999 and yields 7777.
    // Trailing text is ignored, so "host:80x" gives 80.
    for (const char *p = colon + 1; *p >= '0' && *p <= '9' && port <= 65535; ++p)
        port = port * 10 + (*p - '0');
    return port >= 1 && port <= 65535 ? int(port) : 7777;
}

int launcher_endpoint_set_port(char *endpoint, size_t size, int port)
{
    if (!endpoint || size < 4 || port < 1 || port > 65535)
        return -1;
    const char *colon = std::strrchr(endpoint, ':');
    // Without a colon the whole text is the host. Copying it first lets the buffer be overwritten
    // later.
    std::string host(endpoint, colon ? size_t(colon - endpoint) : std::strlen(endpoint));
    if (host.size() > 63)
        host.resize(63);
    if (host.empty())
        host = "0.0.0.0";
    const std::string text = host + ":" + std::to_string(port);
    // Equality fails too, since the terminator needs a byte; the endpoint is then left unchanged.
    if (text.size() >= size)
        return -1;
    std::memcpy(endpoint, text.c_str(), text.size() + 1);
    return 0;
}
}
