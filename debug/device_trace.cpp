// debug/device_trace.cpp — every interrupt raised, while armed.
#include "debug/device_trace.h"

#include <algorithm>
#include <vector>

#include "core/psx_cycles.h"
#include "host/host_frame.h"

namespace {

constexpr uint32_t k_size = 1048576;
// Empty until the first arming, which sizes it before setting s_armed, so a note never indexes an
// empty ring. Disarming and resetting keep the storage.
std::vector<DeviceTraceRecord> s_ring;  // allocated when first armed
uint64_t s_seq;
int s_armed;

}  // namespace

void device_trace_note(int source, int detail) {
    if (!s_armed) return;
    s_ring[s_seq % k_size] = DeviceTraceRecord{s_seq, psx_get_cycle_count(), (uint32_t)s_frame_count, (uint32_t)source,
                                               (uint32_t)detail};
    ++s_seq;
}

void device_trace_arm(int on) {
    if (on && s_ring.empty()) s_ring.resize(k_size);
    s_armed = on != 0;
}

int device_trace_is_armed(void) { return s_armed; }

void device_trace_reset(void) {
    std::fill(s_ring.begin(), s_ring.end(), DeviceTraceRecord{});
    s_seq = 0;
}

uint64_t device_trace_total(void) { return s_seq; }

uint32_t device_trace_get(DeviceTraceRecord *out, uint32_t count) {
    if (!out || s_ring.empty()) return 0;
    // The newest n records go out oldest first. With s_seq at 1048578 and count 3, n is 3 and
    // records 1048575, 1048576 and 1048577 come from slots 1048575, 0 and 1.
    uint64_t n = std::min<uint64_t>({count, s_seq, k_size});
    for (uint64_t i = 0; i < n; ++i) out[i] = s_ring[(s_seq - n + i) % k_size];
    return (uint32_t)n;
}
