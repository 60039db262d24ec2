// interp/autocompile.h — runtime compilation status.
#pragma once

// Why runtime compilation runs degraded, or null.
const char *autocompile_degraded_reason(void);

// Stops runtime compilation (waits for a running job).
void autocompile_shutdown(void);
// Non-zero when a system compiler usable for runtime compilation was found.
int autocompile_toolchain_available(void);
