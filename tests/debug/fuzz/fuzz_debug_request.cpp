// Fuzz target: the debug server's request readers over one request line as the I/O thread holds it (at
// most 8,191 characters, NUL-terminated). Every reader must stay inside the line and the buffers it is
// given, and what it returns must keep the promised bounds.
#include <cstdint>
#include <cstring>

#include "debug/debug_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char line[k_debug_request_max + 1];
    size_t length = size < k_debug_request_max ? size : k_debug_request_max;
    memcpy(line, data, length);
    line[length] = 0;

    static const char *const k_keys[] = {"cmd", "id", "token", "path", "addr", "count", "seq_lo", "ranges", ""};
    static const size_t k_sizes[] = {1, 16, 32, 40, 64, 256, 400, 512};
    for (const char *key : k_keys) {
        json_get_int(line, key, -7);
        for (size_t buffer_size : k_sizes) {
            char buffer[512];
            memset(buffer, 'u', sizeof buffer);
            const char *text = json_get_str(line, key, buffer, buffer_size);
            if (text && strnlen(text, buffer_size) >= buffer_size) __builtin_trap();
        }
    }
    char command[64];
    debug_request_command(line, command, sizeof command);
    if (strnlen(command, sizeof command) > 63) __builtin_trap();

    uint64_t seq_lo, seq_hi;
    uint32_t addr_lo, addr_hi;
    int count;
    fn_dump_parse(line, (uint64_t)size * 4099u, &seq_lo, &seq_hi, &addr_lo, &addr_hi, &count);
    if (count < 1 || count > 2048) __builtin_trap();

    DebugTraceRange ranges[4];
    int n = psx_debug_parse_trace_ranges(line, ranges, 4);
    if (n < -2 || n > 4) __builtin_trap();
    for (int i = 0; i < n; ++i)
        if (ranges[i].lo >= ranges[i].hi || ranges[i].hi > 0x1FFFFFFFu) __builtin_trap();
    return 0;
}
