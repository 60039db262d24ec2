// gpu/cosim.cpp — co-simulation access to the register stream.
#include "gpu/cosim.h"

#include <cstdio>
#include <cstring>

#include "gpu/gpu.h"
#include "gpu/gpu_snapshot.h"

// Hands snapshot size and writing on to the gpu_snapshot functions, and prints a captured snapshot
// as one line of text. gpu_cosim_dump walks GPU_SNAPSHOT_FIELDS and appends each formatted field
// through DumpWriter.
uint32_t gpu_cosim_snapshot_bytes(void) { return gpu_snapshot_bytes(); }

void gpu_cosim_snapshot_write(void *buf) { gpu_snapshot_write(buf); }

namespace {
struct DumpWriter {
    char  *buf;
    size_t size;
    size_t len;
    bool   failed;
    void add(const char *chunk, int n) {
        if (n < 0) {
            failed = true;
            return;
        }
        // len never exceeds size - 1, so one byte is left for the terminator. Once the buffer is
        // full, room is 0 and further chunks add nothing.
        const size_t room = size - 1 - len;
        const size_t take = size_t(n) < room ? size_t(n) : room;
        std::memcpy(buf + len, chunk, take);
        len += take;
        buf[len] = 0;
    }
};
}  // namespace

void gpu_cosim_dump(char *buf, int32_t size) {
    if (!buf || size < 1) return;
    buf[0] = 0;
    GpuRegisterSnapshot s;
    gpu_snapshot_capture(&s);
    DumpWriter w{buf, size_t(size), 0, false};
    char chunk[64];
    auto field = [&](const char *name, unsigned long long v) {
        // The three 24-bit display fields at the end of the stream are not part of the dump.
        if (std::strncmp(name, "s_d24_", 6) == 0) return;
        w.add(chunk, std::snprintf(chunk, sizeof chunk, " %s %llx", name, v));
    };
// The cast to 32 bits stops a negative field from widening: -1 prints as ffffffff, not as 16
// digits.
#define D32(f) field(#f, (unsigned long long)uint32_t(s.f));
#define D16(f) field(#f, (unsigned long long)uint16_t(s.f));
#define DBUF(f) \
    for (int i = 0; i < 16; ++i) w.add(chunk, std::snprintf(chunk, sizeof chunk, " gp0_cmd_buf%d %08x", i, s.f[i]));
    GPU_SNAPSHOT_FIELDS(D32, D32, D16, DBUF)
#undef D32
#undef D16
#undef DBUF
    w.add("\n", 1);
    // A formatting error leaves an empty string instead of a partial line.
    if (w.failed) buf[0] = 0;
}
