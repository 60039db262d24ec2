// Stand-in while the launcher is not in the build: its boot-timing marks, printed when
// PSX_LAUNCHER_BOOT_TIMING (or LNG_BOOT_TIMING when that is unset or empty) is on.
#include "host/absent/absent.h"

#include "launcher/launcher_api.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

KORVALITH_ABSENT void launcher_boot_timing_mark(const char *label)
{
    const char *v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !*v)
        v = std::getenv("LNG_BOOT_TIMING");
    if (!v || !v[0] || v[0] == '0')
        return;
    using clock = std::chrono::steady_clock;
    static const clock::time_point first = clock::now();
    static clock::time_point previous = first;
    const clock::time_point now = clock::now();
    const double since_previous = std::chrono::duration<double, std::milli>(now - previous).count();
    const double total = std::chrono::duration<double, std::milli>(now - first).count();
    previous = now;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since_previous, total,
                 (label && *label) ? label : "?");
    std::fflush(stderr);
}
