// gte/pgxp_session.cpp — arming the precision features for a session.
#include "gte/pgxp_session.h"

#include <cstdlib>

#include "gpu/gpu.h"
#include "gte/gte.h"
#include "gte/pgxp.h"

namespace {

struct ModRequest {
    int requested, cpu, cull;
};
// Static storage starts zeroed, so until pgxp_mod_request runs there is no request. Nothing here
// locks it.
ModRequest s_mod_request;

// -1 unset; otherwise 1 unless the text is empty or starts with '0'.
int env_switch(const char *name) {
    const char *v = std::getenv(name);
    if (!v) return -1;
    // Only the first character counts: "0", "01" and an empty value give 0, while "1", "off" and
    // "no" give 1.
    return (v[0] != '\0' && v[0] != '0') ? 1 : 0;
}

}  // namespace

// Each call replaces the whole earlier request. The extras count only with `enabled`: (0, 1, 1)
// stores 0, 0, 0 and (5, 2, 0) stores 1, 1, 0.
void pgxp_mod_request(int enabled, int cpu_mode, int culling) {
    s_mod_request.requested = enabled != 0;
    s_mod_request.cpu = enabled != 0 && cpu_mode != 0;
    s_mod_request.cull = enabled != 0 && culling != 0;
}

// Looks without consuming; either pointer may be null.
int pgxp_mod_requested(int *cpu_mode, int *culling) {
    if (cpu_mode) *cpu_mode = s_mod_request.cpu;
    if (culling) *culling = s_mod_request.cull;
    return s_mod_request.requested;
}

// Reads like pgxp_mod_requested, then clears, so one request serves one arming.
int pgxp_mod_request_take(int *cpu_mode, int *culling) {
    const int requested = pgxp_mod_requested(cpu_mode, culling);
    s_mod_request = ModRequest{};
    return requested;
}

void psx_pgxp_session_reset(void) {
    pgxp_mod_request(0, 0, 0);
}

// A null `in` stands for settings that are all zero. The result holds what was armed.
PGXPSessionResult psx_pgxp_session_arm(const PGXPSessionSettings *in, PGXPSessionReport *out) {
    const PGXPSessionSettings settings = in ? *in : PGXPSessionSettings{};
    const int env_g = env_switch("PSX_GEOMETRY_CORRECTION");
    const int env_t = env_switch("PSX_PERSPECTIVE_TEXTURING");
    const int env_c = env_switch("PSX_PGXP_CPU_MODE");
    const int env_k = env_switch("PSX_PGXP_CULLING");
    int mod_cpu = 0, mod_cull = 0;
    // Taken even when the environment decides everything, so the request cannot leak into the next
    // session.
    const int mod = pgxp_mod_request_take(&mod_cpu, &mod_cull);
    const bool mod_only = settings.pgxp_mod_only != 0;
    const bool user_g = settings.geometry_correction != 0, user_t = settings.perspective_texturing != 0,
               user_c = settings.pgxp_cpu_mode != 0;

    // A set variable wins outright, even over mod_only. With it unset, user on and no mod gives 1,
    // or 0 under mod_only.
    auto feature = [&](int env, bool user) -> int {
        if (env >= 0) return env;
        if (mod_only) return mod ? 1 : 0;
        return (user || mod) ? 1 : 0;
    };
    PGXPSessionResult r;
    r.geometry_correction = feature(env_g, user_g);
    r.perspective_texturing = feature(env_t, user_t);
    // Unlike the two features above, a mod's request alone is not enough here: it must have asked
    // for CPU mode as well.
    if (env_c >= 0) r.cpu_mode = env_c;
    else if (!mod_only && user_c) r.cpu_mode = 1;
    else r.cpu_mode = mod ? mod_cpu : 0;
    // Netplay and missing geometry correction come first, so not even PSX_PGXP_CULLING=1 overrides
    // them. The user settings have no culling switch.
    if (settings.netplay || !r.geometry_correction) r.culling = 0;
    else if (env_k >= 0) r.culling = env_k;
    else r.culling = (mod && mod_cull) ? 1 : 0;

    pgxp_set_tolerance(settings.pgxp_tolerance);
    pgxp_set_position_fallback(settings.pgxp_position_fallback);
    pgxp_set_preserve_projection(settings.pgxp_preserve_projection);
    pgxp_set_culling(r.culling);
    gte_geometry_correction_set(r.geometry_correction);
    gpu_texture_correction_set(r.perspective_texturing != 0);
    pgxp_set_cpu_mode(r.cpu_mode);

    // Reports the inputs of the decision, not its outcome, which is `r`.
    if (out) {
        *out = PGXPSessionReport{user_g, user_t, user_c, env_g, env_t, env_c, env_k,
                                 mod, mod_cpu, mod_cull, mod_only, settings.netplay != 0};
    }
    return r;
}
