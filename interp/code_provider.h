// interp/code_provider.h — the provider of native overlay code that the scheduler, the host frame and the
// debug server drive: a name and four operations (a caller checks each for null).
#pragma once

struct code_provider_ops {
    const char *name;
    int (*configured)(void);
    int (*request)(void);  // 1: a job started
    int (*busy)(void);
    void (*poll_main)(void);  // once per guest vblank, main thread
};

// Resolves the backend and makes the compile job the active provider (it is from process start).
void code_provider_init(const char *backend_wanted, int gcc_toolchain);
const code_provider_ops *code_provider_active(void);
