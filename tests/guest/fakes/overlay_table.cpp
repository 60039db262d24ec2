// What the BIOS module tests take in place of the overlay runtime: an (empty) overlay callback table and
// no compiler found on the PATH.
#include "interp/autocompile.h"
#include "interp/overlay_loader.h"

namespace {
const struct {
    unsigned size;
} k_overlay_callbacks = {sizeof k_overlay_callbacks};
} // namespace

const void *overlay_loader_callbacks(void) { return &k_overlay_callbacks; }
int autocompile_toolchain_available(void) { return 0; }
