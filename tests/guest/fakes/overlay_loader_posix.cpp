// The overlay loader's services that BIOS modules use, as the loader will give them: dlopen-based
// library loading, an architecture tag and an (empty) overlay callback table.
#include <dlfcn.h>

#include <cstddef>
#include <cstdio>

#include "interp/autocompile.h"
#include "interp/overlay_loader.h"

namespace {
const struct {
    unsigned size;
} k_overlay_callbacks = {sizeof k_overlay_callbacks};
} // namespace

const char *overlay_loader_arch_abi(void) { return "x86_64-linux"; }
const void *overlay_loader_callbacks(void) { return &k_overlay_callbacks; }

void *psx_overlay_posix_library_open(const char *path, char *error, size_t error_size)
{
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error && error_size)
        std::snprintf(error, error_size, "%s", dlerror());
    return handle;
}
void *psx_overlay_posix_library_symbol(void *handle, const char *name) { return dlsym(handle, name); }
void psx_overlay_posix_library_close(void *handle)
{
    if (handle)
        dlclose(handle);
}
int autocompile_toolchain_available(void) { return 0; }
