// debug/debug_cmd_dispatch.cpp — where guest control went: dispatch counters, the dispatch lookup, and the
// fixed empty answers of the dispatch and chain traces (nothing records those in this build).
#include <cstdlib>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "guest/psx_bios_backend.h"
#include "interp/segment_miss.h"

namespace {

constexpr uint32_t k_dispatch_slots = 4096;
uint32_t s_dispatch_unique[k_dispatch_slots];  // dispatched addresses; nothing fills it in this build

}  // namespace

void handle_dispatch_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"static_hits\":%llu,\"miss_total\":%llu,\"miss_unique\":%u,"
                          "\"segment_miss_total\":%llu,\"segment_miss_unique\":%u}",
                          id, (unsigned long long)g_dispatch_static_hits,
                          (unsigned long long)crash_trace_unknown_seq_get(), crash_trace_unknown_unique(),
                          (unsigned long long)psx_segment_miss_total(), psx_segment_miss_unique());
}

void handle_dispatch_check(int id, const char *line) {
    char text[32];
    uint32_t address = json_get_str(line, "addr", text, sizeof text) ? (uint32_t)strtoul(text, nullptr, 0) : 0;
    bool found = false;
    for (uint32_t probe = 0; probe < k_dispatch_slots; ++probe) {
        uint32_t slot = s_dispatch_unique[((address >> 2) + probe) % k_dispatch_slots];
        if (slot == address) found = true;
        if (slot == address || slot == 0) break;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"found\":%s,\"total\":0}", id, address,
                          found ? "true" : "false");
}

void handle_dispatch_tail(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"count\":0,\"addrs\":[", id);
    debug_server_send_line("]}");
}

void handle_chain_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
