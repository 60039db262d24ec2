// debug/debug_cmd_status.cpp — status commands that answer from counters the runtime always keeps.
#include "debug/debug_families.h"
#include "host/host_frame.h"
#include "interp/segment_miss.h"

// A ping that reaches the emulation thread (the I/O thread answers every parsed "ping" itself).
void handle_ping(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%u,"
                          "\"segment_miss_total\":%llu}",
                          id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
                          crash_trace_unknown_unique(), (unsigned long long)psx_segment_miss_total());
}

// Answers nothing at all.
void handle_synth_recurse(int, const char *) {}
