// The descriptor of a two-player PlayStation host named "Demo", zero-filled otherwise, for the launcher's
// tests to add what each needs.
#pragma once
#include "launcher/launcher_ng_capi.h"

#include <cstring>

inline MirselLauncherCHostDescriptor psx_host()
{
    MirselLauncherCHostDescriptor d;
    std::memset(&d, 0, sizeof d);
    d.game_title = "Demo";
    d.platform_name = "PLAYSTATION";
    d.player_count = 2;
    return d;
}
