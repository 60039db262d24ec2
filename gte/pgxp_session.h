// gte/pgxp_session.h — deciding, before a game run, which precision features run: the user's settings, a mod's
// request and the PSX_GEOMETRY_CORRECTION, PSX_PERSPECTIVE_TEXTURING, PSX_PGXP_CPU_MODE, PSX_PGXP_CULLING
// environment variables.
#pragma once
#include <cstdint>

struct PGXPSessionSettings {
    int geometry_correction;
    int perspective_texturing;
    int pgxp_cpu_mode;
    float pgxp_tolerance;
    int pgxp_position_fallback;
    int pgxp_preserve_projection;
    int pgxp_mod_only;  // only a mod request may turn the features on
    int netplay;        // precise culling is never armed during netplay
};

struct PGXPSessionReport {
    int32_t geometry_correction, perspective_texturing, pgxp_cpu_mode;
    int32_t env_geometry_correction, env_perspective_texturing, env_cpu_mode, env_culling;  // -1 unset
    int32_t mod_request, mod_cpu, mod_cull;
    int32_t pgxp_mod_only, netplay;
};

struct PGXPSessionResult {
    int geometry_correction, perspective_texturing;
    int cpu_mode, culling;
};

void pgxp_mod_request(int enabled, int cpu_mode, int culling);
int  pgxp_mod_requested(int *cpu_mode, int *culling);
int  pgxp_mod_request_take(int *cpu_mode, int *culling);
void psx_pgxp_session_reset(void);
PGXPSessionResult psx_pgxp_session_arm(const PGXPSessionSettings *in, PGXPSessionReport *out);
