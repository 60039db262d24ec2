// interp/overlay_posix_library.cpp — the POSIX library loader of native modules (overlay and BIOS) and
// the architecture folder of their cache paths.
#include "interp/overlay_loader.h"

#include <dlfcn.h>

#include <cstdio>

const char *overlay_loader_arch_abi(void) { return "linux-x64"; }

void *psx_overlay_posix_library_open(const char *path, char *error, size_t error_size)
{
    void *handle = ::dlopen(path, RTLD_NOW);
    if (!handle && error && error_size) {
        const char *reason = ::dlerror();
        std::snprintf(error, error_size, "%s", reason ? reason : "unknown dlopen error");
    }
    return handle;
}

void *psx_overlay_posix_library_symbol(void *handle, const char *name)
{
    return handle ? ::dlsym(handle, name) : nullptr;
}

void psx_overlay_posix_library_close(void *handle)
{
    if (handle)
        ::dlclose(handle);
}
