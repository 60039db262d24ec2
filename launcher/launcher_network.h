// launcher/launcher_network.h — the launcher's local network facts for netplay: the settings file that
// keeps the lobby server, the advertised address, the host port and the relay choice; the UDP port probes
// (real sockets bound on all interfaces and closed at once); and the "host:port" text helpers.
#pragma once
#include "launcher/launcher_model.h"

#include <cstddef>

// "saves/netplay/network settings", relative to the working folder.
extern const char k_network_settings_path[];

// Writes the four lines (lobby_url, preferred_ip, preferred_port, relay) through a temporary file and a
// rename, creating saves/netplay first; 0, or -1 when the file could not be replaced (the old one stays).
int np_save_network_settings(const LauncherModel *model, const char *path = k_network_settings_path);
// Reads the file into the model (key=value lines, later lines win, unknown keys and empty values ignored);
// true when a file was read.
bool np_load_network_settings(LauncherModel *model, const char *path = k_network_settings_path);

extern "C" {
// 1 when a UDP socket binds to 0.0.0.0:port; 0 for a port outside 1..65535 or a failed socket or bind.
int launcher_udp_port_available(unsigned port);
// The first bindable port from `start` (7777 when outside 1..65535) over `tries` ports (32 when <= 0),
// never past 65535; -1 when none.
int launcher_udp_find_free_port(unsigned start, int tries);
// "0.0.0.0:<port>" for the first bindable port of 7778..7809; 0, or -1 (none, no room, capacity < 16).
int launcher_udp_prepare_guest_bind(char *out, size_t size);
// The port after the last ':' (base 10, to the first non-digit), or 7777 when missing or outside 1..65535.
int launcher_endpoint_port(const char *endpoint);
// Rewrites the text as "<host>:<port>": host = the text before the last ':' (all of it without one), at
// most 63 characters, "0.0.0.0" when empty. 0, or -1 (null text, capacity < 4, bad port, no room).
int launcher_endpoint_set_port(char *endpoint, size_t size, int port);
}
