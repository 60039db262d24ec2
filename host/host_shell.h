// host/host_shell.h — what other subsystems use of the host shell: its process-wide switches, the window,
// fullscreen switching, the executable's folder and the exit paths.
#pragma once
#include "host/host_globals.h"
#include "host/present.h"
#include "host/runtime_paths.h"
#include "host/shutdown.h"
