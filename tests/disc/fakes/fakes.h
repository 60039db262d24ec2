// Recording doubles for the subsystems the disc layer calls: host messages and switches, the BIOS
// backend registry and module builder, configuration helpers, save-state and lobby hooks.
#pragma once
#include "guest/psx_bios_backend.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fakes {

struct Message {
    std::string kind; // "warning" or "information"
    std::string title;
    std::string text;
};
extern std::vector<Message> messages;

// The registry: backends in registration order; a scripted module builder.
struct BiosRegistry {
    std::vector<const psx_bios_backend *> backends;
    const psx_bios_backend *active = nullptr;
    int activations = 0;
    bool module_supported = false;
    std::vector<std::string> cached;         // dump paths whose module is cached
    const psx_bios_backend *acquired = nullptr; // what a build returns (null: it fails)
    std::string acquire_error = "toolchain missing";
    int acquire_calls = 0;
};
extern BiosRegistry bios;
void set_registry(const std::vector<const psx_bios_backend *> &backends);

extern std::vector<int> disc_scopes;
extern std::vector<std::string> lobby_fingerprints;

void reset();

} // namespace fakes
