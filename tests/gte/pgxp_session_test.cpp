// Arming the precision features from user settings, a mod request and the environment.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gte/gte.h"
#include "gte/pgxp.h"
#include "gte/pgxp_session.h"
#include "tests/gte/fakes/neighbours.h"

namespace {

// Arms the precision features from a table of user settings, mod requests and environment
// variables, and checks both the returned result and the state left in the modules it drives. User
// switches count unless the session is mod-only, a mod request turns on geometry and texturing
// together, and an environment variable outranks both. Culling also needs geometry correction and
// no netplay. Each row resets the session, files its request and then arms, in that order; the
// second test shows that arming uses the request up.
TEST(PgxpSession, Precedence) {
    struct Case {
        const char *what;
        int user_g, user_t, user_c, mod_only, netplay;
        int request, req_cpu, req_cull;
        // Null leaves the variable unset, which differs from an empty string: unset defers to the
        // other sources, empty means off.
        const char *env_g, *env_k;
        int g, t, c, k;
    };
    const Case k_cases[] = {
        {"all off", 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0},
        {"user switches", 1, 1, 1, 0, 0, 0, 0, 0, nullptr, nullptr, 1, 1, 1, 0},
        {"mod only ignores the user", 1, 0, 1, 1, 0, 0, 0, 0, nullptr, nullptr, 0, 0, 0, 0},
        {"mod request with culling", 1, 0, 0, 0, 0, 1, 0, 1, nullptr, nullptr, 1, 1, 0, 1},
        {"netplay never culls", 1, 0, 0, 0, 1, 1, 0, 1, nullptr, nullptr, 1, 1, 0, 0},
        {"culling needs geometry", 0, 0, 0, 0, 0, 0, 0, 0, "0", "1", 0, 0, 0, 0},
        {"env overrides the user", 1, 0, 0, 0, 0, 0, 0, 0, "0", nullptr, 0, 0, 0, 0},
        {"empty env is 0", 1, 0, 0, 0, 0, 0, 0, 0, "", nullptr, 0, 0, 0, 0},
        {"env turns on", 0, 0, 0, 0, 0, 0, 0, 0, "yes", "1", 1, 0, 0, 1},
        {"mod cpu mode", 0, 0, 0, 1, 0, 1, 1, 0, nullptr, nullptr, 1, 1, 1, 0},
    };
    for (const Case &c : k_cases) {
        fake_neighbours_reset();
        // Sets or clears both variables for every row, so neither the shell's environment nor the
        // row before can leak in.
        if (c.env_g) setenv("PSX_GEOMETRY_CORRECTION", c.env_g, 1);
        else unsetenv("PSX_GEOMETRY_CORRECTION");
        if (c.env_k) setenv("PSX_PGXP_CULLING", c.env_k, 1);
        else unsetenv("PSX_PGXP_CULLING");
        psx_pgxp_session_reset();
        if (c.request) pgxp_mod_request(1, c.req_cpu, c.req_cull);
        // The tolerance of 0.75 differs from the default 0.5, so finding it afterwards proves that
        // arming carried it over.
        const PGXPSessionSettings in{c.user_g, c.user_t, c.user_c, 0.75f, 1, 0, c.mod_only, c.netplay};
        PGXPSessionReport report{};
        const PGXPSessionResult r = psx_pgxp_session_arm(&in, &report);
        EXPECT_EQ(r.geometry_correction, c.g) << c.what;
        EXPECT_EQ(r.perspective_texturing, c.t) << c.what;
        EXPECT_EQ(r.cpu_mode, c.c) << c.what;
        EXPECT_EQ(r.culling, c.k) << c.what;
        EXPECT_EQ(gte_geometry_correction_enabled(), c.g) << c.what;
        EXPECT_EQ(g_fake.texture_correction, c.t) << c.what;
        EXPECT_EQ(pgxp_cpu_mode(), c.c) << c.what;
        EXPECT_EQ(pgxp_culling(), c.k) << c.what;
        // Tracking itself follows from the outcome: either geometry correction or perspective
        // texturing switches it on.
        EXPECT_EQ(pgxp_enabled(), (c.g || c.t) ? 1 : 0) << c.what;
        EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.75f);
        // The report has three states: -1 for unset, 0 for empty or a leading '0', 1 for anything
        // else, such as "yes".
        EXPECT_EQ(report.env_geometry_correction, c.env_g ? (c.env_g[0] && c.env_g[0] != '0') : -1) << c.what;
        EXPECT_EQ(report.mod_request, c.request) << c.what;
    }
    unsetenv("PSX_GEOMETRY_CORRECTION");
    unsetenv("PSX_PGXP_CULLING");
}

TEST(PgxpSession, ARequestServesOneArm) {
    unsetenv("PSX_GEOMETRY_CORRECTION");
    pgxp_mod_request(1, 1, 1);
    int cpu = 0, cull = 0;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 1);
    EXPECT_EQ(cpu + cull, 2);
    const PGXPSessionSettings in{0, 0, 0, 0.5f, 1, 0, 0, 0};
    EXPECT_EQ(psx_pgxp_session_arm(&in, nullptr).geometry_correction, 1);
    // Same settings, all off, but the first arm consumed the request, so nothing turns geometry on
    // now.
    EXPECT_EQ(psx_pgxp_session_arm(&in, nullptr).geometry_correction, 0);
    // Withdrawing a request also drops its flags: the 1s passed here are ignored, and cpu and
    // cull, both 1 from before, are overwritten with 0.
    pgxp_mod_request(0, 1, 1);
    EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 0);
    EXPECT_EQ(cpu + cull, 0);
}

}  // namespace
