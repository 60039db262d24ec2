// host/host_globals.h — process-wide switches of the host shell read by other subsystems.
#pragma once
#include <cstdint>

extern bool g_headless;
extern bool g_hidden_window;
