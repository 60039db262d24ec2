// tests/mods/provider/provider_host.cpp — the C++ side of the provider's C test: the runtime initialised
// over a mods folder, and the launcher's table handed to the C program.
#include "mods/mod_runtime.h"

#include <cstdio>
#include <string>

extern "C" const MirselLauncherCModProvider *provider_host_start(const char *mods_root, const char *game_id)
{
    std::string error;
    if (!KorvalithV4::mod_runtime_initialize(mods_root, game_id, 0x80010000, {}, &error)) {
        std::fprintf(stderr, "provider host: %s\n", error.c_str());
        return nullptr;
    }
    return KorvalithV4::mod_runtime_launcher_provider();
}
