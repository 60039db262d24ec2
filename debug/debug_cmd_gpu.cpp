// debug/debug_cmd_gpu.cpp — GPU commands: opcode counts, the GP0 command ring's span, the shaded-quad
// capture and raw VRAM, and the per-frame records (GP1 trace, frame snapshots, fingerprints) that this
// build does not collect.
#include <algorithm>
#include <cstdio>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "gpu/gpu.h"

namespace {

// The shaded-quad capture's record, as the GPU core keeps it.
struct ShadedQuad {
    int32_t x[4], y[4];
    uint32_t colour[4];
};

// Asked of the save-state load: restore the running fingerprint and empty its ring.
bool s_fp_reset_on_load = false;

}  // namespace

void handle_gpu_opcodes(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    uint32_t listed = 0;
    for (uint32_t op = 0; op < 256; ++op)
        if (const uint32_t count = gpu_get_opcode_count(op))
            debug_json_fmt(reply, "%s\"0x%02X\":%u", debug_comma(listed++), op, count);
    debug_json_raw(reply, "}}", 2);
}

void handle_gpu_ring_stats(int id, const char *) {
    uint32_t oldest = 0, newest = 0;
    gpu_gp0_ring_frame_span(&oldest, &newest);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,"
                          "\"newest_frame\":%u}",
                          id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(), gpu_gp0_ring_max_words(),
                          oldest, newest);
}

// The GP0 ring is compiled out of the GPU core (capacity 0): a frame has no record. Its record layout is the
// ring's own, so a build that keeps records answers that the listing is not built.
void handle_gpu_frame_dump(int id, const char *line) {
    const int frame = json_get_int(line, "frame", -1);
    if (frame < 0) return debug_reply_error(id, "missing frame");
    if (gpu_gp0_ring_capacity()) return debug_reply_error(id, k_debug_not_built);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%d,\"count\":0,\"max_words\":%u,\"entries\":[]}", id, frame,
                          gpu_gp0_ring_max_words());
}

// No writer fills the GP1 trace, so it is never allocated.
void handle_gp1_dump(int id, const char *) { debug_reply_error(id, "gp1 trace not initialized"); }

void handle_capture_quads(int id, const char *) {
    gpu_arm_shaded_quad_capture();
    debug_reply_ok(id);
}

void handle_get_quads(int id, const char *) {
    const void *records = nullptr;
    const int32_t count = std::max(gpu_get_shaded_quad_capture(&records), 0);
    const ShadedQuad *quads = static_cast<const ShadedQuad *>(records);
    char buffer[8192];
    DebugJson text;
    debug_json_fixed(&text, buffer, sizeof buffer);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    for (int32_t i = 0; quads && i < count && text.length <= 7936; ++i) {
        const ShadedQuad &q = quads[i];
        debug_json_fmt(&text, "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}",
                       debug_comma(i), q.x[0], q.y[0], q.x[1], q.y[1], q.x[2], q.y[2], q.x[3], q.y[3], q.colour[0],
                       q.colour[1], q.colour[2], q.colour[3]);
    }
    debug_json_raw(&text, "]}", 2);
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

void handle_vram_peek(int id, const char *line) {
    const int x = json_get_int(line, "x", 0);
    const int y = json_get_int(line, "y", 0);
    const int w = std::clamp(json_get_int(line, "w", 8), 1, 128);
    const int h = std::clamp(json_get_int(line, "h", 1), 1, 128);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"", id, x, y, w, h);
    char *to = debug_json_reserve(reply, (size_t)w * h * 4);
    if (!to) return;
    size_t n = 0;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col) {
            const int64_t vx = (int64_t)x + col, vy = (int64_t)y + row;
            const bool inside = vx >= 0 && vx < k_vram_width && vy >= 0 && vy < k_vram_height;
            n += (size_t)snprintf(to + n, 5, "%04x", inside ? gpu_vram_peek((uint32_t)vx, (uint32_t)vy) : 0u);
        }
    debug_json_commit(reply, n);
    debug_json_raw(reply, "\"}", 2);
}

// The frame history is kept only by the per-frame record, which this build does not run.
void handle_read_frame_ram(int id, const char *line) {
    if (json_get_int(line, "frame", -1) < 0) return debug_reply_error(id, "missing frame");
    debug_reply_error(id, "ring buffer not allocated");
}

void handle_frame_fingerprint(int id, const char *line) {
    if (json_get_int(line, "reset_on_load", 0)) {
        s_fp_reset_on_load = true;
        return debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
    }
    // Nothing records a frame's fingerprint in this build: the ring is empty.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}
