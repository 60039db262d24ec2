// host/launch_timing.h — timing of start-up stages into one process-wide ring of 256 records. A scope
// object times one stage; scopes nest per thread (the innermost open scope is the parent of the next).
#pragma once
#include <cstdint>
#include <mutex>

enum HostLaunchStage : int32_t {
    HOST_LAUNCH_PROVIDER_COMMIT = 0,
    HOST_LAUNCH_RUNTIME_COMMIT = 1,
    HOST_LAUNCH_COMMIT = 2,
    HOST_LAUNCH_DISC_HASH = 3,
    HOST_LAUNCH_PREPARE_RESOURCES = 4,
    HOST_LAUNCH_MEDIA_PROVIDER = 5,
    HOST_LAUNCH_RESOLVE = 6,
    HOST_LAUNCH_OVERLAY_VERIFY = 7,
    HOST_LAUNCH_DERIVED_DISC = 8,
    HOST_LAUNCH_SAVE_STATE = 9,
    HOST_LAUNCH_BUILD_DISC_INDEX = 10,
    HOST_LAUNCH_OVERLAY_WORKER = 11,
    HOST_LAUNCH_OVERLAY_JOIN = 12,
    HOST_LAUNCH_PLUGIN_ACTIVATION = 13,
    HOST_LAUNCH_PLUGIN_CALLBACK = 14,
    HOST_LAUNCH_PROVIDER_NETPLAY_COMMIT = 15,
};

struct HostLaunchTimingRecord {
    uint64_t seq;          // 1-based, assigned when the record enters the ring
    uint64_t scope_id;     // 1-based, assigned when timing starts
    uint64_t parent_id;    // 0 = none
    uint64_t start_us;     // steady clock
    uint64_t duration_us;
    int32_t stage;
    uint32_t ok;           // 1 when the timed step succeeded (its owner says so before the scope ends)
    uint32_t truncated;    // 1 when a detail text was longer than 63 characters
    char detail1[64];
    char detail2[64];
};

inline constexpr uint32_t k_host_launch_timing_capacity = 256;

struct HostLaunchTimingRing {
    std::mutex mutex;
    HostLaunchTimingRecord records[k_host_launch_timing_capacity];
    uint64_t last_scope_id = 0;
    uint64_t written = 0;
};

// The stage's name ("unknown" outside 0..15).
const char *host_launch_timing_stage_name(int32_t stage);
// Copies the newest min(written, 256, capacity) records, oldest first; returns how many. The written
// count and the overwritten count (written - 256 when above 256, else 0) go to the optional outputs.
uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord *out, uint32_t capacity, uint64_t *written,
                                     uint64_t *overwritten);

namespace KorvalithV4 {

struct HostLaunchTimingParent {
    HostLaunchTimingRing *ring;
    uint64_t scope_id;
};

HostLaunchTimingRing &host_launch_timing_ring();
// The innermost open scope of the calling thread; {null, 0} when none.
HostLaunchTimingParent &host_launch_timing_parent();

class HostLaunchTimingScope {
public:
    HostLaunchTimingScope(int32_t stage, const char *detail1 = nullptr, const char *detail2 = nullptr,
                          HostLaunchTimingRing &ring = host_launch_timing_ring());
    ~HostLaunchTimingScope();
    HostLaunchTimingScope(const HostLaunchTimingScope &) = delete;
    HostLaunchTimingScope &operator=(const HostLaunchTimingScope &) = delete;
    // The timed step succeeded.
    void set_ok(bool ok = true) { record_.ok = ok ? 1u : 0u; }

private:
    HostLaunchTimingRing &ring_;
    HostLaunchTimingRecord record_;
    HostLaunchTimingParent saved_parent_;
};

}  // namespace KorvalithV4
