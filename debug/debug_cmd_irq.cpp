// debug/debug_cmd_irq.cpp — interrupt, timer, vblank and pacing state commands: the interrupt controller and
// status register, exception statistics, the I_MASK write trace, the watched word's stores, the root
// counters, the cycles to the next device event, the vblank rate, the serial port's pacing, idle skipping,
// the vsync-query shortcut, the lockstep comparisons, the host stack profile and the GPU's transfer
// histories.
#include <algorithm>
#include <memory>
#include <new>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_service_io.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "host/host_diag.h"
#include "host/host_frame.h"
#include "input/sio.h"
#include "interp/ls_shadow.h"

namespace {

// The lockstep window and record-only switch of a request: record_only >= 0 sets it; lo and hi both >= 0 set
// the window.
void lockstep_request(const char *line, void (*set_record_only)(int), void (*set_window)(uint32_t, uint32_t)) {
    // The setters are passed in because two comparisons share these request keys. A missing key
    // reads as -1 and leaves its setting alone; lo without hi, or hi without lo, does not move the
    // window.
    const int record_only = json_get_int(line, "record_only", -1);
    if (record_only >= 0) set_record_only(record_only);
    const int lo = json_get_int(line, "lo", -1), hi = json_get_int(line, "hi", -1);
    if (lo >= 0 && hi >= 0) set_window((uint32_t)lo, (uint32_t)hi);
}

}  // namespace

// --- Interrupts ---------------------------------------------------------------------------------------------

void handle_irq_state(int id, const char *) {
    // Without a CPU the status register is reported as 0, so IEc, IM2 and BEV also read 0, while
    // the interrupt and DMA registers are still shown.
    const uint32_t sr = debug_cpu_ptr ? debug_cpu_ptr->cop0[PSX_COP0_SR] : 0;
    // pending holds the raised sources that the mask lets through: i_stat 0x5 with i_mask 0x4
    // gives 0x4. The three flags are bits 0, 10 and 22 of the status register, so 0x40000401 gives
    // IEc 1, IM2 1 and BEV 0.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
                          "\"cop0_sr\":\"0x%08X\",\"IEc\":%u,\"IM2\":%u,\"BEV\":%u,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
                          id, i_stat.value, i_mask.value, i_stat.value & i_mask.value, sr, sr & 1u, (sr >> 10) & 1u,
                          (sr >> 22) & 1u, dma_get_dpcr(), dma_get_dicr());
}

void handle_irq_exc_stats(int id, const char *) {
    // The position of a name is its index in both counter arrays, so the order must match theirs.
    // The first eleven follow the bits of I_STAT, from vblank at bit 0 to lightpen at bit 10; the
    // last one, sw, has no bit there.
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
    // Each source reports its deliveries and its cycles. Even with 20-digit counters the twelve
    // entries take under 800 bytes, which the 2048-byte buffer holds along with the header.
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
    // The window can be no larger than the ring, which the index arithmetic below relies on.
    const uint32_t count = (uint32_t)std::max<int64_t>(std::min<int64_t>({asked, (int64_t)total, k_psx_imask_trace_size}), 1);
    const bool only_b7c = json_get_int(line, "only_b7c", 0) != 0;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"bit7_sets\":%llu,\"bit7_clears\":%llu,\"total\":%llu,\"count\":%u,\"entries\":[\n",
                   id, (unsigned long long)memory_get_imask_bit7_set_count(),
                   (unsigned long long)memory_get_imask_bit7_clear_count(), (unsigned long long)total, count);
    uint32_t listed = 0;
    for (uint32_t i = 0; ring && i < count; ++i) {
        // index is taken as the slot after the newest record, so this starts count slots behind it
        // and ends at index - 1: with index 5 and count 3 it reads slots 2, 3 and 4. Adding the
        // ring size before subtracting keeps the unsigned sum from wrapping below zero.
        const PsxImaskTraceRecord &r = ring[(index + k_psx_imask_trace_size - count + i) % k_psx_imask_trace_size];
        // The filter works inside the window already chosen and does not look further back for
        // more matches. The count in the header is the size of the window, so fewer entries may
        // follow.
        if (only_b7c && !r.bit7_cleared) continue;
        // The comma depends on the number listed and not on i, because the filter may drop the
        // first records.
        debug_json_fmt(reply, "%s{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%u,\"b7s\":%u,"
                              "\"b7c\":%u,\"exc\":%u}\n",
                       listed++ ? ",\n" : "", r.old_mask, r.new_mask, r.func, r.store_pc, r.width, r.bit7_set,
                       r.bit7_cleared, r.in_exception);
    }
    debug_json_raw(reply, "]}\n", 3);
}

// Lists the records still in the ring, oldest first. total is the number ever recorded, so it can
// be larger than the number of entries.
void handle_d44_ring(int id, const char *) {
    const uint64_t total = g_d44_seq;
    const uint64_t n = std::min<uint64_t>(total, k_psx_d44_ring_size);
    char buffer[8192];
    DebugJson text;
    debug_json_fixed(&text, buffer, sizeof buffer);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    // Sequence numbers map to slots by modulo, so starting at total - n reaches the oldest record
    // kept. An entry is at most about 202 bytes long, so one begun just below 7936 still fits in
    // 8192 with the closing text. If the limit is reached, it is the newest records that are left
    // out.
    for (uint64_t seq = total - n, listed = 0; seq < total && text.length < 7936; ++seq) {
        const PsxD44Record &r = g_d44_ring[seq % k_psx_d44_ring_size];
        debug_json_fmt(&text, "%s{\"seq\":%llu,\"frame\":%u,\"old\":\"0x%08X\",\"new\":\"0x%08X\",\"store_pc\":\"0x%08X\","
                              "\"dma_depth\":%d,\"dma_ch\":%d,\"dma_madr\":\"0x%08X\",\"dma_bcr\":\"0x%08X\"}",
                       debug_comma(listed++), (unsigned long long)r.seq, r.frame, r.old_word, r.new_word, r.store_pc,
                       r.dma_depth, r.dma_channel, r.dma_madr, r.dma_bcr);
    }
    debug_json_raw(&text, "]}", 2);
    // The finished text is handed over in one piece, with its known length.
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

// --- Timing and pacing --------------------------------------------------------------------------------------

void handle_timers_state(int id, const char *) {
    uint16_t counter[3], target[3];
    uint32_t mode[3], irq_line[3], frac[3];
    // One call fills the arrays for all three counters, and the loop below only prints them, so it
    // asks the timers for nothing further.
    timers_get_snapshot(counter, mode, target, irq_line, frac);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"timers\":[", id);
    for (int ch = 0; ch < 3; ++ch)
        debug_json_fmt(reply, "%s{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%u,\"frac\":%u}",
                       debug_comma(ch), ch, counter[ch], mode[ch], target[ch], irq_line[ch], frac[ch]);
    debug_json_raw(reply, "]}", 2);
}

void handle_cycles_to_next_event(int id, const char *) {
    // Measured from the clock: every device brought to it first (each answers from where it stands).
    const uint32_t next = psx_cycles_to_next_event_now();
    // The combined figure is stored before the reply is put together because C++ does not fix the
    // order in which arguments are evaluated, and the four device calls must come after the
    // devices have been brought to the clock. All four get this same copy of the mask.
    const uint32_t mask = i_mask.value;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_event\":%u,"
                          "\"timers\":%u,\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
                          id, i_stat.value, mask, next, timers_cycles_to_irq(mask),
                          cdrom_cycles_to_irq(mask), dma_cycles_to_irq(mask), sio_cycles_to_irq(mask));
}

void handle_vblank_rate(int id, const char *) {
    // The counts are reported as they stand, neither divided by time nor reset here, so a rate
    // comes from the difference between two replies. The video standard, cycle and line figures
    // next to them tell which rate to expect.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%llu,"
                          "\"doff_min\":%d,\"doff_max\":%d,\"doff_cnt\":%d,\"video_standard\":\"%s\",\"vblank_cycles\":%u,"
                          "\"hblank_cycles\":%u,\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
                          id, (unsigned long long)g_vblank_raise_count, (unsigned long long)g_vblank_deliver_count,
                          (unsigned long long)g_pollhack_vblank_count, g_doff_min_last, g_doff_max_last, g_doff_cnt_last,
                          psx_video_timing_is_pal() ? "PAL" : "NTSC", g_psx_vblank_cycles, g_psx_hblank_cycles,
                          g_psx_lines_per_frame, psx_video_timing_generation());
}

void handle_pace_state(int id, const char *) {
    static const char *const k_owners[] = {"none", "card", "pad"};
    // Starts out zeroed, so a field that the call below does not fill prints as 0.
    SioPaceState p{};
    sio_get_pace_state(&p);
    // Several keys differ from the fields behind them: tx_buffered is queued, ack_active is
    // ack_pending, and tx_writes_dropped_cross_device is cross_device_drops. An owner number of 3
    // or more prints as "unknown" and does not index the name table.
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":%d,\"shift_active\":%llu,"
        "\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}\n",
        id, p.model ? "cycle_paced" : "access_legacy", (unsigned long long)p.quantum, g_sio_timing_active,
        (unsigned long long)p.shift_active, (unsigned long long)p.shift_remaining, (unsigned long long)p.queued,
        (unsigned long long)p.ack_pending, (unsigned long long)p.ack_remaining,
        p.bus_owner < 3 ? k_owners[p.bus_owner] : "unknown", (unsigned long long)p.bus_index,
        (unsigned long long)p.tx_queued, (unsigned long long)p.tx_dropped_busy, (unsigned long long)p.cross_device_drops,
        (unsigned long long)p.promoted, (unsigned long long)p.promoted_card, (unsigned long long)p.pad_starts_in_card_readout,
        (unsigned long long)p.cross_device_pad_bytes);
}

void handle_idle_skip(int id, const char *line) {
    // A negative result means that the request has no usable switch, and the setting stays as it
    // is. The reply is built afterwards, so it shows the new state.
    if (const int on = debug_get_switch(line, "enable"); on >= 0) g_idle_skip_enabled = on;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":\"0x%08X\","
                          "\"last_quantum\":%u}",
                          id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
                          (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

void handle_vsync_query_hle(int id, const char *line) {
    // The three switches are independent, and any mix of them may come in one request. They are
    // applied before the statistics are read, so the reply already reflects them.
    if (const int on = debug_get_switch(line, "enable"); on >= 0) psx_vsync_query_hle_set_enabled(on);
    if (const int on = debug_get_switch(line, "horizon"); on >= 0) psx_vsync_query_hle_set_horizon_enabled(on);
    if (const int on = debug_get_switch(line, "extra"); on >= 0) psx_vsync_query_hle_set_extra_horizon_enabled(on);
    char members[512];
    // Produces bare members without outer braces, which the format below wraps. It must supply at
    // least one, because a comma stands before them.
    psx_vsync_query_hle_stats_json(members, sizeof members);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, members);
}

// No frame keeps a profile of its compiled-code entries in this build.
void handle_ce_profile(int id, const char *) {
    // Only the id varies. The members are constants that keep the object's shape for a client that
    // reads it: cur_frame is the largest 32-bit value, and the list of frames is empty.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"ce\":{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,"
                          "\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}}",
                          id);
}

void handle_lockstep(int id, const char *line) {
    // Settings are applied before the report is made, so the reply is produced under the new
    // window and mode. The report is sent even when the request changes nothing.
    lockstep_request(line, ls_set_record_only, ls_set_window);
    debug_reply_object(id, "lockstep", 4096, ls_get_diverge_json);
}

void handle_lockstep_func(int id, const char *line) {
    // Takes the same request keys as the plain lockstep command but passes them to the
    // function-level setters, so the two comparisons keep separate windows. Its report is given
    // twice the size, 8192 against 4096.
    lockstep_request(line, ls_func_set_record_only, ls_func_set_window);
    debug_reply_object(id, "lockstep_func", 8192, ls_get_func_json);
}

// Takes no options, so the request text is ignored and the profile is only read.
void handle_stack_profile(int id, const char *) { debug_reply_object(id, "sp", 24576, stack_profile_json); }

// --- GPU transfer histories ---------------------------------------------------------------------------------

void handle_a0_history(int id, const char *) {
    constexpr size_t k_size = 65536;
    DebugJson text;
    // 64 KB is taken from the heap and not from the stack. A failed allocation gives an error
    // reply, before any other text has been produced.
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[k_size]);
    if (!buffer) return debug_reply_error(id, "OOM");
    debug_json_fixed(&text, buffer.get(), k_size);
    // Bounds the loop to 128 entries whatever the GPU reports; a negative number lists nothing.
    const int32_t count = std::clamp(gpu_get_a0_count(), 0, 128);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    // The limit of 65035 leaves 501 bytes for an entry begun there and for the closing text.
    // listed counts the entries printed, while i keeps the position in the history.
    for (int32_t i = 0, listed = 0; i < count && text.length <= 65035; ++i) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0, a1 = 0, frame = 0;
        uint32_t stk[10] = {};
        // An entry that cannot be read is skipped, not treated as the end. The i values can
        // therefore have gaps, and the count in the header may be higher than the number of
        // uploads listed.
        if (!gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words)) continue;
        // The results of these two calls are not tested. The variables start at zero for each
        // entry, so anything left unfilled prints as 0 and not as a value from the entry before.
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        debug_json_fmt(&text,
                       "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%u,"
                       "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
                       "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":",
                       debug_comma(listed++), i, x, y, w, h, fw0, fw1, words, func, sp, ra, s1, s2, a0, a1, frame);
        // Writes the ten stack words as the value of the stk key that the format above left open,
        // so nothing may come between the two; the brace after it closes the entry.
        debug_json_words(&text, stk, 10);
        debug_json_raw(&text, "}", 1);
    }
    debug_json_raw(&text, "]}", 2);
    debug_json_raw(debug_server_reply(), text.text, text.length);
}

void handle_c0_history(int id, const char *) {
    constexpr size_t k_size = 65536;
    DebugJson text;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[k_size]);
    if (!buffer) return debug_reply_error(id, "OOM");
    debug_json_fixed(&text, buffer.get(), k_size);
    const uint64_t total = gpu_get_c0_total();
    // count is what the history can list now, held to 256, while total is the GPU's own separate
    // figure; the two need not agree.
    const int32_t count = std::clamp(gpu_get_c0_count(), 0, 256);
    debug_json_fmt(&text, "{\"id\":%d,\"ok\":true,\"count\":%d,\"total\":%llu,\"reads\":[", id, count,
                   (unsigned long long)total);
    // Even at its widest an entry is about 215 bytes, so 256 of them come to some 55000 and stay
    // below this limit. The limit matters once entries gain members or the count is raised.
    for (int32_t i = 0, listed = 0; i < count && text.length < 65236; ++i) {
        int32_t x = 0, y = 0, w = 0, h = 0, reads = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0;
        // As with the uploads, an unreadable entry leaves a gap in i but no stray comma, since the
        // comma follows listed.
        if (!gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &reads)) continue;
        debug_json_fmt(&text,
                       "%s{\"i\":%d,\"frame\":%u,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\","
                       "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
                       debug_comma(listed++), i, gpu_get_c0_frame(i), x, y, w, h, func, sp, s1, fw0, fw1, reads);
    }
    debug_json_raw(&text, "]}", 2);
    debug_json_raw(debug_server_reply(), text.text, text.length);
}
