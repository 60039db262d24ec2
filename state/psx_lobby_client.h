// state/psx_lobby_client.h — lobby client calls the disc checks make.
#pragma once
#include <cstdint>

// One mod of the host's plan as a lobby match carries it. `features` is a comma-separated list of
// tokens "feature[=option~value+option~value...]"; empty means every feature of the package.
struct PsxLobbyMatchMod {
    char package_id[96];
    char version[96];
    char features[392];
};

// The match's capabilities; all zero while no lobby match is set up.
struct PsxLobbyMatchCaps {
    int32_t active;
    uint32_t direct_commit;
    uint32_t flags;
    char plan_fingerprint[72];
    int32_t mod_count;
    PsxLobbyMatchMod mods[12];
};

const PsxLobbyMatchCaps *psx_lobby_match_caps(void);

void psx_lobby_set_disc_fp(const char *fingerprint);
