// launcher/launcher_boot_timing.cpp — start-up timing marks on standard error, switched by the environment
// once, at the first mark.
#include "launcher/launcher_api.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// The state leaves undecided inside the first mark and does not go back, so later marks skip the
// environment lookup.
enum class Timing { undecided, off, on };
Timing s_state = Timing::undecided;
double s_start_ms = 0, s_previous_ms = 0;

bool now_ms(double *ms)
{
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *ms = double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1000000.0;
    return true;
}

void decide()
{
    const char *v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !*v)
        v = std::getenv("LNG_BOOT_TIMING");
    // Off is set before the early returns, so an unset variable, a value that starts with '0' or a
    // failed clock read leaves the marks off for the rest of the run.
    s_state = Timing::off;
    if (!v || !*v || v[0] == '0')
        return;
    if (now_ms(&s_start_ms)) {
        s_previous_ms = s_start_ms;
        s_state = Timing::on;
    }
}

}  // namespace

void launcher_boot_timing_mark(const char *label)
{
    if (s_state == Timing::undecided)
        decide();
    if (s_state != Timing::on)
        return;
    double now = 0;
    if (!now_ms(&now))
        return;
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", now - s_previous_ms, now - s_start_ms,
                 (label && *label) ? label : "?");
    std::fflush(stderr);
    // Moved only after a line is printed: the first column is the time since the last printed
    // mark, the total the time since s_start_ms.
    s_previous_ms = now;
}
