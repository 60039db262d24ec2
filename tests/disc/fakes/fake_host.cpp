/*
 * Replaces the host's message boxes, switches, BIOS registry, module builder, save-state and lobby
 * hooks with versions that record what they are told. The BIOS functions answer from fakes::bios,
 * which a test scripts before it calls the disc code and inspects afterwards. The backend list
 * exists twice, in bios.backends and in the psx_bios_registry array with its count, so it should
 * be changed through set_registry() to keep the two in step.
 */
#include "fakes.h"

#include "guest/psx_bios_module.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "host/runtime_paths.h"
#include "state/psx_lobby_client.h"
#include "state/savestate.h"

#include <cstdio>
#include <cstring>

bool g_headless = true;
bool g_hidden_window = false;
uint64_t s_frame_count = 0;

const psx_bios_backend *psx_bios_registry[8];
uint32_t psx_bios_registry_count = 0;

namespace fakes {

std::vector<Message> messages;
BiosRegistry bios;
std::vector<int> disc_scopes;
std::vector<std::string> lobby_fingerprints;

void set_registry(const std::vector<const psx_bios_backend *> &backends)
{
    bios.backends = backends;
    psx_bios_registry_count = uint32_t(backends.size());
    // All eight slots are written, so a shorter list leaves no pointers from the previous one. The
    // list must hold at most eight backends, because the count above is taken from it as it
    // stands.
    for (size_t i = 0; i < 8; ++i)
        psx_bios_registry[i] = i < backends.size() ? backends[i] : nullptr;
}

void reset()
{
    messages.clear();
    bios = BiosRegistry{};
    // Replacing bios has already emptied its own list; this call clears the global array and count
    // as well.
    set_registry({});
    disc_scopes.clear();
    lobby_fingerprints.clear();
    g_headless = true;
    g_hidden_window = false;
    s_frame_count = 0;
}

} // namespace fakes

void launcher_warning(const char *title, const char *message)
{
    std::fprintf(stderr, "%s: %s\n", title, message);
    fakes::messages.push_back({"warning", title, message});
}

void launcher_information(const char *title, const char *message)
{
    std::fprintf(stderr, "%s: %s\n", title, message);
    fakes::messages.push_back({"information", title, message});
}

uint32_t psx_bios_registry_seeded_count(void) { return psx_bios_registry_count; }

const psx_bios_backend *psx_bios_bundled(void)
{
    // Registration order decides when several backends are bundled, and a backend without an image
    // is passed over.
    for (const psx_bios_backend *b : fakes::bios.backends)
        if (b->image && b->image->bundled)
            return b;
    return nullptr;
}

int psx_bios_has_selectable(void)
{
    for (const psx_bios_backend *b : fakes::bios.backends)
        if (b->image && !b->image->bundled)
            return 1;
    return 0;
}

int psx_bios_activate(const psx_bios_backend *backend)
{
    // A refused backend leaves both active and activations as they were.
    if (!backend || !backend->image)
        return 0;
    fakes::bios.active = backend;
    fakes::bios.activations++;
    return 1;
}

const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size)
{
    // The size is checked first, so a known CRC with any length other than 512 KiB is still
    // unknown.
    if (size != 524288)
        return nullptr;
    switch (crc32) {
    case 0x37157331u: return "SCPH-1001";
    case 0xFF3EEB8Cu: return "SCPH-5500";
    case 0x8D8CB7E4u: return "SCPH-5501";
    case 0xD786F0B9u: return "SCPH-5552";
    default: return nullptr;
    }
}

int psx_bios_module_supported(const char *) { return fakes::bios.module_supported && !fakes::bios.backends.empty(); }

int psx_bios_module_is_cached(const char *dump_path, const char *)
{
    for (const std::string &c : fakes::bios.cached)
        if (c == dump_path)
            return 1;
    return 0;
}

const psx_bios_backend *psx_bios_module_acquire(const char *, const char *, int, char *error, size_t error_size)
{
    fakes::bios.acquire_calls++;
    // The error buffer is written only when the build fails; on success the caller's text stays
    // untouched.
    if (!fakes::bios.acquired)
        std::snprintf(error, error_size, "%s", fakes::bios.acquire_error.c_str());
    return fakes::bios.acquired;
}


void savestate_set_disc_scope(int disc_number) { fakes::disc_scopes.push_back(disc_number); }
// A null fingerprint is recorded as an empty string, so the call still counts.
void psx_lobby_set_disc_fp(const char *fingerprint) { fakes::lobby_fingerprints.emplace_back(fingerprint ? fingerprint : ""); }
