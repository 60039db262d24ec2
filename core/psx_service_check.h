// core/psx_service_check.h — the device service's checked mode, for tests: every use of the service's kept
// answers, and of the others' answer a span stepped by the DMA alone leaves known, is compared with the
// devices' own answers, a fault where they differ. Off in the product, where a use costs one test of the
// switch.
#pragma once
#include <cstdint>

struct PsxServiceCheck {
    uint64_t uses;
    uint64_t faults;
};

// Turning the mode on or off clears the counts.
void psx_devices_set_checked(bool on);
PsxServiceCheck psx_devices_check_counts(void);
