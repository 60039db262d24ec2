// debug/debug_cmd_irq.cpp — interrupt, timer, vblank and pacing state commands: the interrupt controller and
// status register, exception statistics, the I_MASK write trace, the watched word's stores, the root
// counters, the cycles to the next device event, the vblank rate, idle skipping and the vsync-query shortcut.
#include <algorithm>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "disc/cdrom.h"
#include "gpu/gpu_regs.h"
#include "host/host_frame.h"
#include "input/sio.h"

namespace {

// A switch key: 0 or 1 is applied, anything else leaves the switch as it is.
template <typename Set>
void apply_switch(const char *line, const char *key, Set set) {
    const int value = json_get_int(line, key, -1);
    if (value == 0 || value == 1) set(value);
}

}  // namespace

// --- Interrupts ---------------------------------------------------------------------------------------------

void handle_irq_state(int id, const char *) {
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat.value, i_mask.value, i_stat.value & i_mask.value, sr, sr & 1u, (sr >> 10) & 1u,
                          (sr >> 22) & 1u, dma_get_dpcr(), dma_get_dicr());
}

void handle_irq_exc_stats(int id, const char *) {
    static const char *const k_sources[12] = {"vblank", "gpu",  "cdrom", "dma",  "tmr0",     "tmr1",
                                              "tmr2",   "sio0", "sio1",  "spu",  "lightpen", "sw"};
    char buffer[2048];
    DebugJson text;
    debug_json_fixed(&text, buffer, sizeof buffer);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"cycle\":%llu,\"frame\":%llu,\"deliveries\":%llu,\"exits\":%llu,"
                          "\"exc_cycles\":%llu,\"src\":{",
                   id, (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count,
                   (unsigned long long)g_irqctx_seq, (unsigned long long)g_exc_exits_total,
                   (unsigned long long)g_exc_cycles_total);
    for (int s = 0; s < 12; ++s)
        debug_json_fmt(&text, "%s\"%s\":{\"n\":%llu,\"cyc\":%llu}", debug_comma(s), k_sources[s],
                       (unsigned long long)g_exc_src_deliveries[s], (unsigned long long)g_exc_src_cycles[s]);
    debug_json_raw(&text, "}}", 2);
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

// Streamed: the header, each record, the commas between them and the closing text on lines of their own.
void handle_imask_trace(int id, const char *line) {
    uint32_t index = 0;
    uint64_t total = 0;
    const PsxImaskTraceRecord *ring = memory_get_imask_trace(&index, &total);
    const int asked = json_get_int(line, "count", 64);
    const uint32_t count = (uint32_t)std::max<int64_t>(std::min<int64_t>({asked, (int64_t)total, k_psx_imask_trace_size}), 1);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"bit7_sets\":%llu,\"bit7_clears\":%llu,\"total\":%llu,\"count\":%u,\"entries\":[\n",
                   id, (unsigned long long)memory_get_imask_bit7_set_count(),
                   (unsigned long long)memory_get_imask_bit7_clear_count(), (unsigned long long)total, count);
    uint32_t listed = 0;
    for (uint32_t i = 0; ring && i < count; ++i) {
        const PsxImaskTraceRecord &r = ring[(index + k_psx_imask_trace_size - count + i) % k_psx_imask_trace_size];
        if (only_b7c && !r.bit7_cleared) continue;
        debug_json_fmt(reply, "%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,\"b7s\":%u,"
                              "\"b7c\":%u,\"exc\":%u}\n",
                       listed++ ? ",\n" : "", r.old_mask, r.new_mask, r.func, r.store_pc, r.width, r.bit7_set,
                       r.bit7_cleared, r.in_exception);
    }
    debug_json_raw(reply, "]}\n", 3);
}

void handle_d44_ring(int id, const char *) {
    const uint64_t total = g_d44_seq;
    const uint64_t n = std::min<uint64_t>(total, k_psx_d44_ring_size);
    char buffer[8192];
    DebugJson text;
    debug_json_fixed(&text, buffer, sizeof buffer);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t seq = total - n, listed = 0; seq < total && text.length < 7936; ++seq) {
        const PsxD44Record &r = g_d44_ring[seq % k_psx_d44_ring_size];
        debug_json_fmt(&text, "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                              "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                       debug_comma(listed++), (unsigned long long)r.seq, r.frame, r.old_word, r.new_word, r.store_pc,
                       r.dma_depth, r.dma_channel, r.dma_madr, r.dma_bcr);
    }
    debug_json_raw(&text, "]}", 2);
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

// --- Timing and pacing --------------------------------------------------------------------------------------

void handle_timers_state(int id, const char *) {
    uint16_t counter[3], target[3];
    uint32_t mode[3], irq_line[3], frac[3];
    timers_get_snapshot(counter, mode, target, irq_line, frac);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int ch = 0; ch < 3; ++ch)
        debug_json_fmt(reply, "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%u,\"frac\":%u}",
                       debug_comma(ch), ch, counter[ch], mode[ch], target[ch], irq_line[ch], frac[ch]);
    debug_json_raw(reply, "]}", 2);
}

void handle_cycles_to_next_event(int id, const char *) {
    const uint32_t mask = i_mask.value;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat.value, mask, cycles_to_next_event(), timers_cycles_to_irq(mask),
                          cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void handle_vblank_rate(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                          "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%d,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
                          "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
                          id, (unsigned long long)g_vblank_raise_count, (unsigned long long)g_vblank_deliver_count,
                          (unsigned long long)g_pollhack_vblank_count, g_doff_min_last, g_doff_max_last, g_doff_cnt_last,
                          psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles,
                          g_psx_lines_per_frame, psx_video_timing_generation());
}

void handle_idle_skip(int id, const char *line) {
    apply_switch(line, "enable", [](int on) { g_idle_skip_enabled = on; });
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
                          "\"last_quantum\":%u}",
                          id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
                          (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void handle_vsync_query_hle(int id, const char *line) {
    apply_switch(line, "enable", psx_vsync_query_hle_set_enabled);
    apply_switch(line, "horizon", psx_vsync_query_hle_set_horizon_enabled);
    apply_switch(line, "extra", psx_vsync_query_hle_set_extra_horizon_enabled);
    char members[512];
    psx_vsync_query_hle_stats_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

// No frame keeps a profile of its compiled-code entries in this build.
void handle_ce_profile(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,"
                          "\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}",
                          id);
}
