// Launch timing: scopes write one record each into the process-wide ring.
#include "host/launch_timing.h"

#include <chrono>
#include <cstring>

namespace {

// Times nested stages and keeps the latest 256 finished ones in a mutex-guarded ring. A scope
// takes its id and start time when it is built, makes itself the thread's current parent, and
// writes its record only when destroyed, so a nested scope lands before the one around it.
// Snapshots read the same ring under the same lock. Scopes have to close in reverse order of
// opening, on the thread that opened them, because each one puts back the parent it saved.
const char *const k_stage_names[] = {
    "provider_commit", "runtime_commit",    "commit",           "disc_hash",
    "prepare_resources", "media_provider",  "resolve",          "overlay_verify",
    "derived_disc",    "save_state",        "build_disc_index", "overlay_worker",
    "overlay_join",    "plugin_activation", "plugin_callback",  "provider_netplay_commit",
};

uint64_t steady_us()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count()) /
           1000u;
}

// Copies at most 63 characters; true when the text had to be cut.
bool copy_detail(char (&out)[64], const char *text)
{
    out[0] = 0;
    if (!text)
        return false;
    // A text of 63 characters is kept whole; one of 64 or more keeps its first 63 and reports the
    // cut.
    const size_t n = strnlen(text, 64);
    const size_t keep = n < 64 ? n : 63;
    std::memcpy(out, text, keep);
    out[keep] = 0;
    return n >= 64;
}

}  // namespace

const char *host_launch_timing_stage_name(int32_t stage)
{
    if (stage < 0 || stage >= int32_t(sizeof k_stage_names / sizeof k_stage_names[0]))
        return "unknown";
    return k_stage_names[stage];
}

uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord *out, uint32_t capacity, uint64_t *written,
                                     uint64_t *overwritten)
{
    HostLaunchTimingRing &ring = KorvalithV4::host_launch_timing_ring();
    std::lock_guard<std::mutex> lock(ring.mutex);
    const uint64_t total = ring.written;
    if (written)
        *written = total;
    if (overwritten)
        *overwritten = total > k_host_launch_timing_capacity ? total - k_host_launch_timing_capacity : 0;
    uint64_t count = total < k_host_launch_timing_capacity ? total : k_host_launch_timing_capacity;
    if (!out)
        capacity = 0;
    if (count > capacity)
        count = capacity;
    // With 300 written and room for 256, copying starts at index 300 - 256 = 44, the oldest record
    // still held. With room for 10 it starts at 290 % 256 = 34, so the newest ten come back.
    for (uint64_t i = 0; i < count; ++i)
        out[i] = ring.records[(total - count + i) % k_host_launch_timing_capacity];
    return uint32_t(count);
}

namespace KorvalithV4 {

HostLaunchTimingRing &host_launch_timing_ring()
{
    static HostLaunchTimingRing ring;
    return ring;
}

HostLaunchTimingParent &host_launch_timing_parent()
{
    thread_local HostLaunchTimingParent parent{nullptr, 0};
    return parent;
}

HostLaunchTimingScope::HostLaunchTimingScope(int32_t stage, const char *detail1, const char *detail2,
                                             HostLaunchTimingRing &ring)
    : ring_(ring), record_{}, saved_parent_(host_launch_timing_parent())
{
    {
        std::lock_guard<std::mutex> lock(ring_.mutex);
        record_.scope_id = ++ring_.last_scope_id;
    }
    // An id from another ring means nothing in this one, so such a parent counts as none.
    record_.parent_id = saved_parent_.ring == &ring_ ? saved_parent_.scope_id : 0;
    record_.stage = stage;
    const bool cut1 = copy_detail(record_.detail1, detail1);
    const bool cut2 = copy_detail(record_.detail2, detail2);
    record_.truncated = (cut1 || cut2) ? 1u : 0u;
    record_.start_us = steady_us();
    host_launch_timing_parent() = HostLaunchTimingParent{&ring_, record_.scope_id};
}

HostLaunchTimingScope::~HostLaunchTimingScope()
{
    // The duration is taken before waiting for the lock, so contention on the ring does not count
    // as stage time.
    record_.duration_us = steady_us() - record_.start_us;
    host_launch_timing_parent() = saved_parent_;
    std::lock_guard<std::mutex> lock(ring_.mutex);
    record_.seq = ring_.written + 1;
    ring_.records[ring_.written % k_host_launch_timing_capacity] = record_;
    ring_.written = record_.seq;
}

}  // namespace KorvalithV4
