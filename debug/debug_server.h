// debug/debug_server.h — the debug service's shared globals and the hooks the runtime calls. The TCP
// server itself is dormant: nothing starts it.
#pragma once
#include <cstdint>

struct CPUState;

extern CPUState *debug_cpu_ptr;            // the registered guest context, null until registered
extern uint32_t g_debug_last_store_pc;     // run address of the store being executed
extern uint32_t g_debug_current_func_addr; // key of the compiled function about to run
extern uint32_t g_psx_last_fn_entry;       // written by compiled code on function entry
extern int32_t g_ram_read_watch_active;

void debug_server_set_cpu(CPUState *cpu);
uint32_t debug_guest_ra(void);
uint32_t debug_guest_sp(void);

struct DebugServerStatus {
    int listening;
    int port;
    int connected;
};
void debug_server_get_status(DebugServerStatus *out);
void debug_server_poll(void);
// Holds the guest while the debug server has paused it (does nothing in this build).
void debug_server_wait_if_paused(void);
uint64_t debug_server_get_tcp_stall_ms(void);
uint64_t debug_server_get_tcp_drops(void);

// Unknown-dispatch ring and the dispatch ring.
struct CrashTraceUnknownRecord {
    uint64_t seq;
    uint32_t addr;
    uint32_t phys;
    uint32_t ra;
    uint32_t a0;
    uint32_t a1;
    uint32_t frame;
};
inline constexpr uint32_t k_crash_trace_ring_size = 65536;
void psx_unknown_dispatch_record(uint32_t address, uint32_t key, uint32_t r31, uint32_t a0, uint32_t a1);
uint64_t crash_trace_unknown_seq_get(void);
void crash_trace_unknown_get(CrashTraceUnknownRecord *out, uint64_t index);
uint32_t crash_trace_unknown_unique(void);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);

// Hooks that record (or, in this build, do nothing).
void debug_server_trace_ram_read_watch(uint32_t physical_address, uint32_t value);
void debug_server_log_probe(uint32_t probe_address, CPUState *ctx);
void debug_server_log_restore_event(int kind, uint32_t pc, int code);
void debug_server_log_thread_event(int kind, CPUState *ctx, uint32_t a, uint32_t b, uint32_t c);
void debug_server_trace_dispatch(uint32_t address);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, uint32_t width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, uint32_t width);
void debug_server_log_sio_write(uint32_t address, uint32_t value);
int ce_profile_json(char *buffer, int size);

// Stops the debug server (nothing when it never started).
void debug_server_shutdown(void);
