/* launcher/launcher_ng_capi.h — records of the launcher's flat interface that the host's callbacks fill,
   and the mod provider table. Plain C: texts are NUL-terminated fixed arrays (longer text is cut). */
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct MirselLauncherCDiscVerify {
    char serial[16];
    char region[8];
    int32_t identified;
    int32_t verdict; /* 1 usable, 2 usable with a warning, 3 not usable */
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

/* ---- mods ---- */

struct MirselLauncherCModAuthorLink {
    char name[64];
    char url[256];
};

/* The selected version of one installed package. */
struct MirselLauncherCModPackage {
    char id[96];
    char version[32];
    char name[128];
    char author[96];
    struct MirselLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char license[64];
    char source_name[128];
    char source_url[256];
    int32_t has_enabled_feature;
    int32_t feature_count;
    int32_t removable;
};

/* One feature of a selected package. */
struct MirselLauncherCModFeature {
    char id[96];
    char package_id[96];
    char package_version[32];
    char package_name[128];
    char name[128];
    char author[96];
    struct MirselLauncherCModAuthorLink author_links[8];
    int32_t author_link_count;
    char description[512];
    char source_name[128];
    char source_url[256];
    char group[96];
    char diagnostic[256];
    int32_t enabled;
    int32_t option_count;
    int32_t has_diagnostic;
    int32_t hidden;
    int32_t kind; /* release channel: 0 stable, 1 experimental, 2 developer */
};

struct MirselLauncherCModOption {
    char id[96];
    char label[128];
    char description[512];
    char feature_id[96];
    char value[128];
    char default_value[128];
    int32_t type; /* 0 boolean, 1 choice, 2 integer */
    int64_t min;
    int64_t max;
    int64_t step;
    int32_t choice_count;
    int32_t disabled;
};

struct MirselLauncherCModChoice {
    char value[128];
    char label[128];
};

struct MirselLauncherCModVersion {
    char version[32];
    int32_t selected;
    int32_t removable;
};

struct MirselLauncherCModDiagnostic {
    int32_t severity;
    char code[192];
    char message[512];
    char feature_id[96];
    char option_id[96];
};

/* A file or folder a feature needs. */
struct MirselLauncherCModResource {
    char id[96];
    char label[128];
    char description[512];
    char path[1024];
    char status[256];
    char file_patterns[128];
    char file_description[128];
    int32_t required;
    int32_t present;
    char kind[64];
};

/* The mod provider: 31 pointer-sized slots; every function receives user_data first. */
struct MirselLauncherCModProvider {
    void *user_data;
    int (*package_count)(void *user);
    int (*package_get)(void *user, int index, struct MirselLauncherCModPackage *out);
    int (*option_get)(void *user, const char *package_id, int index, struct MirselLauncherCModOption *out);
    int (*choice_get)(void *user, const char *package_id, const char *option_id, int index,
                      struct MirselLauncherCModChoice *out);
    int (*version_count)(void *user, const char *package_id);
    int (*version_get)(void *user, const char *package_id, int index, struct MirselLauncherCModVersion *out);
    int (*install)(void *user, const char *path);
    int (*remove)(void *user, const char *package_id, const char *version);
    int (*enable)(void *user, const char *package_id, int enabled);
    int (*select)(void *user, const char *package_id, const char *version);
    int (*set_option)(void *user, const char *package_id, const char *option_id, const char *value);
    int (*commit)(void *user, const char *game_path);
    const char *(*error)(void *user);
    int (*feature_count)(void *user);
    int (*feature_get)(void *user, int index, struct MirselLauncherCModFeature *out);
    int (*feature_option_get)(void *user, const char *package_id, const char *feature_id, int index,
                              struct MirselLauncherCModOption *out);
    int (*feature_choice_get)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              int index, struct MirselLauncherCModChoice *out);
    int (*feature_enable)(void *user, const char *package_id, const char *feature_id, int enabled);
    int (*feature_set_option)(void *user, const char *package_id, const char *feature_id, const char *option_id,
                              const char *value);
    int (*diagnostic_count)(void *user, const char *package_id, const char *feature_id);
    int (*diagnostic_get)(void *user, const char *package_id, const char *feature_id, int index,
                          struct MirselLauncherCModDiagnostic *out);
    const char *archive_extension;   /* NULL: ".razove" */
    const char *archive_description; /* NULL: "Korvalith mod package (.razove)" */
    int (*commit_netplay)(void *user, const char *game_path);
    int (*feature_resource_count)(void *user, const char *package_id, const char *feature_id);
    int (*feature_resource_get)(void *user, const char *package_id, const char *feature_id, int index,
                                struct MirselLauncherCModResource *out);
    int (*feature_resource_set_path)(void *user, const char *package_id, const char *feature_id,
                                     const char *resource_id, const char *path);
    int (*load_error_count)(void *user);
    int (*load_error_get)(void *user, int index, struct MirselLauncherCModDiagnostic *out);
    intptr_t hide_hidden_features; /* non-zero: the mods pages conceal features marked hidden */
};

#ifdef __cplusplus
} /* extern "C" */
#endif
