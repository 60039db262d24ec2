// Built-in plug-ins "psx.fast-loading" and "psx.cd-speed": the load acceleration and the CD-ROM speed
// from their packages' options.
#include "mods/mod_builtins.h"

#include "host/frontend.h"
#include "mods/mod_packages.h"
#include "mods/mod_runtime.h"

#include <cerrno>
#include <cstdlib>

namespace KorvalithV4 {

namespace {

// A fixed package and feature, or the running plug-in's when both are null.
bool option_text(const char *package, const char *feature, const char *option, char *out, uint32_t size)
{
    return package ? psx_mod_option_value(package, feature, option, out, size) != 0
                   : psx_mod_current_option_value(option, out, size) != 0;
}

}  // namespace

bool builtin_option_true(const char *package, const char *feature, const char *option)
{
    char text[16];
    // The lookup runs first because text starts uninitialised; a failed fetch short-circuits and
    // the option counts as off.
    return option_text(package, feature, option, text, sizeof text) && std::string(text) == "true";
}

unsigned builtin_option_number(const char *package, const char *feature, const char *option)
{
    char text[32];
    if (!option_text(package, feature, option, text, sizeof text))
        return 0;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    // errno is cleared beforehand since strtoll sets it on overflow but never resets it. Empty
    // text leaves end at text, "12x" stops at the x, and "0" or "-3" falls below 1, so all of
    // these give 0.
    if (errno != 0 || end == text || *end != 0 || value < 1)
        return 0;
    return unsigned(uint32_t(value));
}

}  // namespace KorvalithV4

namespace {

constexpr const char *k_fast_loading = "psx.enhancement.fast-loading";
constexpr const char *k_cd_speed = "psx.enhancement.cd-speed";

void builtin_fast_loading_activate()
{
    using namespace KorvalithV4;
    // The uncapped switch wins over the multiplier, which is then not even read; 0 is passed in
    // its place.
    if (builtin_option_true(k_fast_loading, "fast-loading", "uncapped")) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    const unsigned multiplier = builtin_option_number(k_fast_loading, "fast-loading", "multiplier");
    // 0 from the reader covers absent, malformed and sub-1 values alike, so a multiplier of "0"
    // ends up as 4 and cannot select the uncapped setting by accident.
    psx_mod_set_load_acceleration(multiplier ? multiplier : 4, 0);
}

void builtin_cd_speed_activate()
{
    using namespace KorvalithV4;
    if (builtin_option_true(k_cd_speed, "cd-speed", "instant")) {
        const unsigned budget = builtin_option_number(k_cd_speed, "cd-speed", "instant_budget");
        // Instant mode passes 0 as the speed and is the one case with a non-zero second argument:
        // the option's budget, or 32 when none is usable.
        psx_mod_set_disc_speed(0, budget ? budget : 32);
        return;
    }
    const unsigned multiplier = builtin_option_number(k_cd_speed, "cd-speed", "multiplier");
    psx_mod_set_disc_speed(multiplier ? multiplier : 4, 0);
}

// The comma expression turns the void call into an initialiser, so registration happens during
// static initialisation.
[[maybe_unused]] const int s_registered = (psx_register_builtin_speed_plugins(), 0);

}  // namespace

void psx_register_builtin_speed_plugins(void)
{
    psx_mod_register_activation_plugin("psx.fast-loading", builtin_fast_loading_activate);
    psx_mod_register_activation_plugin("psx.cd-speed", builtin_cd_speed_activate);
}
