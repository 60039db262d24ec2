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

// --- devices the CD-ROM controller drives ----------------------------------------------------------
namespace fakes {

struct IrqEvent {
    uint64_t cycle;
    int n;
    int source;
};
extern std::vector<IrqEvent> irqs;
extern bool dma_active;
extern std::vector<int16_t> cd_audio; // every frame pushed to the SPU's CD input, interleaved
extern std::vector<size_t> cd_audio_pushes; // frames per push
extern int cd_audio_resets;
struct AudioTraceEvent {
    unsigned type;
    int a;
    uint32_t b;
};
extern std::vector<AudioTraceEvent> audio_trace;
extern int cd_bisect;

// The mod runtime's disc plan: an appended extent of sectors and a patch of one user byte.
struct ModDisc {
    uint32_t extent_start = 0, extent_count = 0;
    uint8_t extent_fill = 0;
    bool patch = false;
    uint32_t patch_lba = 0, patch_offset = 0;
    uint8_t patch_value = 0;
};
extern ModDisc mod_disc;

void reset_devices();

} // namespace fakes
