// debug/debug_server.cpp — the debug service's shared state and the hooks the runtime calls. The TCP server
// is dormant: nothing starts it, so the poll only beats the freeze watchdog.
#include "debug/debug_server.h"

#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "debug/dispatch_trace.h"
#include "debug/mmio_trace.h"
#include "debug/starvation_ring.h"
#include "host/host_frame.h"

CPUState *debug_cpu_ptr;
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint32_t g_psx_last_fn_entry;
int32_t g_ram_read_watch_active;
// Nothing traces dispatches in this build.
int32_t g_debug_dispatch_trace_active;
int32_t g_debug_mmio_trace_active;

namespace {

constexpr int k_default_port = 4510;
constexpr uint32_t k_unique_slots = 1024;

CPUState *s_cpu;
CrashTraceUnknownRecord s_unknown_ring[k_crash_trace_ring_size];
uint64_t s_unknown_seq;
struct UniqueSlot {
    uint32_t phys;
    uint64_t count;
};
UniqueSlot s_unknown_unique[k_unique_slots];
uint32_t s_unknown_distinct;
uint32_t s_dispatch_ring[k_crash_trace_ring_size];

}  // namespace

void debug_server_set_cpu(CPUState *cpu) {
    debug_cpu_ptr = cpu;
    s_cpu = cpu;
}

uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return s_cpu ? s_cpu->gpr[29] : 0; }

void debug_server_get_status(DebugServerStatus *out) {
    if (!out) return;
    out->listening = 0;
    out->port = k_default_port;
    out->connected = 0;
}

void debug_server_poll(void) { starvation_watchdog_heartbeat(); }
uint64_t debug_server_get_tcp_stall_ms(void) { return 0; }
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void psx_unknown_dispatch_record(uint32_t address, uint32_t key, uint32_t r31, uint32_t a0, uint32_t a1) {
    uint64_t seq = s_unknown_seq++;
    s_unknown_ring[seq % k_crash_trace_ring_size] =
        CrashTraceUnknownRecord{seq, address, key, r31, a0, a1, (uint32_t)s_frame_count};
    for (uint32_t probe = 0; probe < k_unique_slots; ++probe) {
        UniqueSlot &slot = s_unknown_unique[((key >> 2) + probe) % k_unique_slots];
        if (slot.count && slot.phys == key) {
            ++slot.count;
            return;
        }
        if (slot.count == 0) {
            slot.phys = key;
            slot.count = 1;
            ++s_unknown_distinct;
            return;
        }
    }
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }

void crash_trace_unknown_get(CrashTraceUnknownRecord *out, uint64_t index) {
    if (out) *out = s_unknown_ring[index % k_crash_trace_ring_size];
}

uint32_t crash_trace_unknown_unique(void) { return s_unknown_distinct; }

// Nothing records dispatches into the ring in this build.
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t index) { return s_dispatch_ring[index % k_crash_trace_ring_size]; }

// The frame recorder that takes RAM-read records exists only once the server is started.
void debug_server_trace_ram_read_watch(uint32_t, uint32_t) {}
void debug_server_log_probe(uint32_t, CPUState *) {}
void debug_server_log_restore_event(int, uint32_t, int) {}
void debug_server_log_thread_event(int, CPUState *, uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_trace_mmio_read(uint32_t, uint32_t, uint32_t) {}
void debug_server_trace_mmio_write(uint32_t, uint32_t, uint32_t) {}

int ce_profile_json(char *buffer, int size) {
    static const char k_profile[] =
        "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\","
        "\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";
    if (!buffer || size <= 0) return 0;
    int n = snprintf(buffer, (size_t)size, "%s", k_profile);
    return n < size ? n : size - 1;
}
