// state/snapshot_section.h — the save-state section operations that every device exports.
#pragma once
#include <cstdint>

// One device's section: the state writer asks for the size, lets the device write exactly that many bytes,
// and on load hands the stored payload back. `validate` is optional (null when a device has none): it says,
// without changing anything, whether `read` would accept the payload, so a state can be refused before any
// section is applied.
struct SnapshotSectionApi {
    uint32_t (*size)(void);
    void (*write)(void *buffer);
    int (*read)(const void *buffer, uint32_t length);      // non-zero on success
    int (*validate)(const void *buffer, uint32_t length);  // non-zero when read would accept it; may be null
};
