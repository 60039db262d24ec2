// Host platform of the portable BIOS C: a guest-memory buffer and a recording event-handler call.
#pragma once
#include <cstdint>
#include <vector>

struct HandlerCall {
    uint32_t handler, ev_class, spec;
};

// 2 MiB of guest RAM behind kplat_ptr (any segment maps onto it).
uint8_t *shim_ram();
std::vector<HandlerCall> &shim_handler_calls();
