// launcher/launcher_ng_capi.h — records of the launcher's flat interface that the host's callbacks fill.
#pragma once
#include <cstdint>

extern "C" {

struct MirselLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified;
    int32_t verdict; // 1 usable, 2 usable with a warning, 3 not usable
    int32_t netplay_tracks;
    int32_t netplay_ok;
    char fingerprint[65];
    char message[160];
};

struct MirselLauncherCBiosVerify {
    int32_t ok;
    int32_t crc_mismatch;
    char message[160];
    int32_t needs_prepare;
    int32_t fixed_bios;
};

} // extern "C"
