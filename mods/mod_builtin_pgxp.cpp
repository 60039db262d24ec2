// Built-in plug-in "psx.pgxp": asks for sub-pixel geometry precision with the package's two switches.
#include "mods/mod_builtins.h"

#include "gte/pgxp_session.h"
#include "mods/mod_packages.h"

namespace {

void builtin_pgxp_activate()
{
    using KorvalithV4::builtin_option_true;
    const char *package = "psx.enhancement.pgxp";
    pgxp_mod_request(1, builtin_option_true(package, "pgxp", "cpu_mode") ? 1 : 0,
                     builtin_option_true(package, "pgxp", "culling") ? 1 : 0);
}

[[maybe_unused]] const int s_registered = (psx_register_builtin_pgxp_plugin(), 0);

}  // namespace

void psx_register_builtin_pgxp_plugin(void) { psx_mod_register_activation_plugin("psx.pgxp", builtin_pgxp_activate); }
