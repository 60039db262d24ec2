/*
 * Gives the BIOS code one process-wide memory buffer and logs event-handler calls instead of
 * running them; both keep their contents from one test to the next.
 */
#include "bios_host_shim.h"

#include <cstdlib>

extern "C" {
#include "kernel_events.h"
#include "kernel_platform.h"
}

namespace {
std::vector<uint8_t> s_ram(0x200000);
std::vector<HandlerCall> s_calls;
} // namespace

uint8_t *shim_ram() { return s_ram.data(); }
std::vector<HandlerCall> &shim_handler_calls() { return s_calls; }

extern "C" void *kplat_ptr(uint32_t guest_address)
{
    // Drops the segment bits: 0x80000500 and 0xA0000500 both become 0x500.
    const uint32_t phys = guest_address & 0x1FFFFFFFu;
    if (phys >= s_ram.size())
        std::abort();
    return s_ram.data() + phys;
}

extern "C" void kernel_call_event_handler(uint32_t handler, uint32_t ev_class, uint32_t spec)
{
    s_calls.push_back({handler, ev_class, spec});
}
