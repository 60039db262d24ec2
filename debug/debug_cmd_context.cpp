// debug/debug_cmd_context.cpp — the traces that follow the guest's threads and exception context: the
// kernel's thread-context ring and the interrupt-context ring (both kept by the core), and the debug
// server's saved-register, thread-event, restore and probe traces. Nothing records into those four in this
// build, so they are not kept: their totals read 0 and their dumps list nothing.
#include <algorithm>

#include "core/interrupts.h"
#include "core/psx_fiber.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"

namespace {

constexpr uint32_t k_sreg_capacity = 262144;

}  // namespace

void handle_sreg_trace_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"capacity\":%u}", id, k_sreg_capacity);
}

void handle_sreg_trace_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"oldest_seq\":0,\"entries\":[],\"emitted\":0}",
                          id);
}

// On an empty trace the search answers at once, without reading a key.
void handle_sreg_trace_find(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"found\":false,\"total\":0,\"entries\":[]}", id);
}

void handle_thread_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0,\"oldest_seq\":0}",
                          id);
}

void handle_restore_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

void handle_restore_trace_window(int id, const char *line) {
    const int byte_seq = json_get_int(line, "byte_seq", -1);
    if (byte_seq < 0) return debug_reply_error(id, "missing byte_seq");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"byte_seq\":%d,\"entries\":[],\"emitted\":0}",
                          id, byte_seq);
}

void handle_probe_trace(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[]}", id);
}

// The clears of the four unkept traces: nothing to zero.
void handle_context_trace_clear(int id, const char *) { debug_reply_ok(id); }

// The last `count` saves and restores of a thread's registers, oldest first.
void handle_thread_ctx_ring(int id, const char *line) {
    const uint64_t total = psx_thread_ctx_ring_seq();
    const uint64_t available = std::min<uint64_t>(total, k_psx_thread_ctx_ring_size);
    const uint64_t n = std::min<uint64_t>((uint64_t)std::clamp(json_get_int(line, "count", 64), 0, 256), available);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"entries\":[", id,
                   (unsigned long long)total, (unsigned long long)available);
    for (uint64_t i = 0; i < n; ++i) {
        const PsxThreadCtxEntry *e = psx_thread_ctx_ring_entry(total - n + i);
        if (!e) continue;
        debug_json_fmt(reply,
                       "%s{\"seq\":%u,\"frame\":%u,\"op\":\"%s\",\"tcb\":\"0x%08X\",\"resume_pc\":\"0x%08X\",\"sp\":\"0x%08X\","
                       "\"ra\":\"0x%08X\",\"sr\":\"0x%08X\",\"epc\":\"0x%08X\"}",
                       debug_comma(i), e->sequence, e->frame, e->operation ? "restore" : "save", e->tcb, e->resume_pc,
                       e->r29, e->r31, e->sr, e->epc);
    }
    debug_json_raw(reply, "]}", 2);
}

// The last `count` delivered exceptions, oldest first, within the frame bounds given.
void handle_irqctx_ring(int id, const char *line) {
    const int frame_lo = json_get_int(line, "frame_lo", -1);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 128), 1, (int)k_irqctx_ring_size);
    const uint64_t total = g_irqctx_seq;
    const uint64_t n = std::min({count, total, (uint64_t)k_irqctx_ring_size});
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    uint64_t emitted = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const IrqCtxEntry &e = g_irqctx_ring[(total - n + i) % k_irqctx_ring_size];
        if ((frame_lo >= 0 && e.frame < (uint32_t)frame_lo) || (frame_hi >= 0 && e.frame > (uint32_t)frame_hi)) continue;
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"vblank\":%u,\"d44\":\"0x%08X\",\"cdrom_active\":%u,"
                       "\"dma_depth\":%d,\"sr\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"take_pc\":\"0x%08X\","
                       "\"real_epc\":\"0x%08X\",\"exit_pc\":\"0x%08X\",\"exit_reason\":%u,\"same_thread\":%u,\"restored\":%u,"
                       "\"v0_exit\":\"0x%08X\",\"v0_saved\":\"0x%08X\",\"v1_exit\":\"0x%08X\",\"v1_saved\":\"0x%08X\","
                       "\"ra_exit\":\"0x%08X\",\"ra_saved\":\"0x%08X\",\"redirects\":%u,\"entry_sp\":\"0x%08X\","
                       "\"pump_site\":%d,\"exit_cycle\":%llu}",
                       debug_comma(emitted++), (unsigned long long)e.seq, (unsigned long long)e.entry_cycle, e.frame,
                       e.vblank, e.game_word, e.cdrom_dma, (int32_t)e.dma_depth, e.sr, e.istat, e.imask, e.candidate,
                       e.epc, e.exit_pc, e.reason, e.same_thread, e.restored, e.v0_exit, e.v0_saved, e.v1_exit,
                       e.v1_saved, e.ra_exit, e.ra_saved, e.restarts, e.sp, e.pump_site,
                       (unsigned long long)e.exit_cycle);
    }
    debug_json_fmt(reply, "],\"emitted\":%llu}", (unsigned long long)emitted);
}
