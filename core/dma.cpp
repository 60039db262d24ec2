// core/dma.cpp — the seven-channel DMA controller: register file, transfer start, the stepped transfers
// (MDEC, CD-ROM, GPU linked list), delayed ends, and the save-state section.
#include "core/dma.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dma_gpu_ll.h"
#include "core/dma_service.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_transfer.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "debug/gpu_timeline.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "core/host_frame_count.h"
#include "core/interp_services.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "state/snapshot_section.h"
#include "widescreen/widescreen.h"

int32_t g_dma_exec_depth;
int32_t g_dma_cur_ch = -1;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t g_dma_initiator_pc;
DmaGpuLinkedList g_dma_gpu_walk;

namespace {

constexpr uint32_t k_busy = 1u << 24;
constexpr uint32_t k_trigger = 1u << 28;
constexpr uint32_t k_from_ram = 1u << 0;
constexpr uint32_t k_step_back = 1u << 1;
constexpr uint32_t k_base = 0x1F801080;
constexpr uint32_t k_dpcr = 0x1F8010F0;
constexpr uint32_t k_dicr = 0x1F8010F4;
constexpr uint32_t k_ll_node_limit = 0x40000;
constexpr uint32_t k_insane_words = 0x80000;

// Laid out as the registers are, so that a read of a channel's register is one load (the fourth reads 0).
struct Channel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t none;  // always 0
};
static_assert(sizeof(Channel) == 16);

struct AsyncRecord {
    uint8_t active;
    uint8_t started;
    uint32_t total;
    uint32_t remaining;
    uint32_t accumulator;
    uint32_t start;
};

struct DelayedEnd {
    uint8_t active;
    uint32_t words;
    uint32_t cycles;
};

struct GpuOtStats {
    uint64_t started;
    uint64_t restarts;
    uint64_t completed;
    uint64_t cancelled;
    uint32_t last_nodes, max_nodes, last_steps, max_steps;
    uint64_t last_cycles, max_cycles;
    uint64_t spare;
    uint64_t chcr_reads, chcr_reads_walking;
    uint32_t spare32;
    uint32_t cancel_count;
    uint32_t cancel_ring[8][6];
};

Channel s_ch[7];
uint32_t s_dpcr = 0x07654321;
uint32_t s_dicr;
AsyncRecord s_mdec_async[2];
AsyncRecord s_cdrom_async;
DelayedEnd s_delayed[7];
// Bit ch set while s_delayed[ch] is active, so the service's passes visit only the running ends.
uint32_t s_delayed_mask;
DmaGpuLinkedList &s_walker = g_dma_gpu_walk;
uint32_t s_ch_initiator_pc[7];
// False only while no stepped transfer, walk or delayed end is under way: every place that starts one sets
// it, and the event query clears it once it finds them all ended. The service's idle queries and advances
// return at once on it.
bool s_maybe_active;
// Set while the linked-list hold runs: no guest code runs and nothing but the transfers touches RAM.
bool s_holding;
// The quiet span the last event query found: up to its answer every running channel only counts (the
// output channel gathers cycles towards its next word, a delayed end counts down, a channel waiting on the
// MDEC does nothing), with no CD-ROM transfer or list walk under way. It stands while the MDEC's readiness
// answers it went by stand (every change of the MDEC forgets them) and nothing else moves a channel: an
// advance short of its end only counts, and the next query answers what is left. 0: none known;
// 0xFFFFFFFF: no event ahead.
uint32_t s_quiet_left;
bool s_quiet_asks_mdec;   // a running MDEC channel waits on, or counts by, the MDEC's answers
bool s_quiet_out_counts;  // the output channel gathers cycles through the span
// The span ends on the output channel's next word, which runs the right way alone (no other channel,
// delayed end, CD-ROM transfer or walk under way) with the MDEC's ready answer standing and fewer than 14
// cycles gathered: an advance of exactly what is left takes that one word and nothing else.
bool s_quiet_word_due;

DmaTraceEntry s_trace[k_dma_trace_size];
uint64_t s_trace_seq;
DmaCdromHistoryEntry s_cdrom_history[k_dma_cdrom_history_size];
uint64_t s_cdrom_history_seq;
DmaCdromHistoryEntry s_cdrom_active_entry;
bool s_cdrom_history_open;
struct CdDmaLogEntry {
    int32_t lba;
    uint32_t address;
    uint32_t bytes;
};
CdDmaLogEntry s_cd_dma_log[65536];
uint16_t s_cd_dma_log_head;
uint32_t s_cd_dma_log_total;
GpuOtStats s_ot;
uint32_t s_ot_polls_this_walk;
uint64_t s_ot_start_cycle;
uint64_t s_hold_stats[8];
DmaGpuHoldEntry s_hold_ring[k_dma_hold_ring_size];
uint64_t s_hold_seq;

bool master_flag(uint32_t dicr) {
    return (dicr & 0x8000u) || ((dicr & 0x800000u) && (dicr & 0x7F000000u));
}

uint32_t dicr_read_form(void) { return s_dicr | (master_flag(s_dicr) ? 0x80000000u : 0); }
bool dpcr_enables(uint32_t dpcr, int ch) { return (dpcr >> (4 * ch + 3)) & 1u; }
bool channel_enabled(int ch) { return dpcr_enables(s_dpcr, ch); }
uint32_t word_address(uint32_t madr) { return madr & g_psx_ram_mask & 0x7FFFFCu; }
uint32_t step_address(uint32_t address, bool back) {
    return (back ? address - 4 : address + 4) & g_psx_ram_mask & 0x7FFFFFu;
}
bool in_capture_skip_window(uint32_t address) { return address >= 0x1C0000u && address <= 0x1FFFFFu; }

void trace(uint32_t kind, int ch, uint32_t words, uint32_t reg_address, uint32_t reg_value, uint32_t byte_mask,
           uint32_t dicr_before, uint32_t istat_before) {
    DmaTraceEntry &e = s_trace[s_trace_seq % k_dma_trace_size];
    e.seq = s_trace_seq++;
    e.frame = (uint32_t)s_frame_count;
    e.kind = kind;
    e.channel = ch < 0 ? 0xFFFFFFFFu : (uint32_t)ch;
    e.words = words;
    e.reg_address = reg_address;
    e.reg_value = reg_value;
    e.byte_mask = byte_mask;
    e.madr = ch < 0 ? 0 : s_ch[ch].madr;
    e.bcr = ch < 0 ? 0 : s_ch[ch].bcr;
    e.chcr = ch < 0 ? 0 : s_ch[ch].chcr;
    e.dpcr = s_dpcr;
    e.dicr_before = dicr_before;
    e.dicr_after = dicr_read_form();
    e.istat_before = istat_before;
    e.istat_after = i_stat;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
}

// Sets the channel's flag when enabled; raises IRQ 3 when the master flag rises.
void flag_channel(int ch, int32_t source) {
    uint32_t old = s_dicr;
    if ((s_dicr & (1u << (16 + ch))) && (s_dicr & 0x800000u)) {
        s_dicr |= 1u << (24 + ch);
        if ((old & 0x7F008000u) == 0 && master_flag(s_dicr)) psx_irq_raise(3, source);
    }
}

void complete_transfer(int ch) {
    uint32_t dicr_before = dicr_read_form();
    uint32_t istat_before = i_stat;
    s_ch[ch].chcr &= ~(k_busy | k_trigger);
    flag_channel(ch, (int32_t)((s_dicr >> 24) & 0x7Fu));
    trace('C', ch, 0, 0, 0, 0, dicr_before, istat_before);
    event_ring_record_aux(6, ch, s_ch[ch].chcr);
    event_ring_record_aux(10, ch + 1, 0);
}

void close_cdrom_history(bool completed) {
    if (!s_cdrom_history_open) return;
    DmaCdromHistoryEntry &e = s_cdrom_active_entry;
    e.frame_end = (uint32_t)s_frame_count;
    e.end_address = s_ch[3].madr;
    e.dicr_end = dicr_read_form();
    e.istat_end = i_stat;
    e.completed = completed;
    e.seq = s_cdrom_history_seq;
    s_cdrom_history[s_cdrom_history_seq % k_dma_cdrom_history_size] = e;
    ++s_cdrom_history_seq;
    s_cdrom_history_open = false;
}

void open_cdrom_history(uint32_t words) {
    DmaCdromHistoryEntry &e = s_cdrom_active_entry;
    memset(&e, 0, sizeof e);
    e.frame_start = (uint32_t)s_frame_count;
    e.start_address = s_ch[3].madr;
    e.words = words;
    e.bcr = s_ch[3].bcr;
    e.chcr = s_ch[3].chcr;
    e.dpcr = s_dpcr;
    e.dicr_start = dicr_read_form();
    e.istat_start = i_stat;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.lba = cdrom_get_setloc_lba();
    s_cdrom_history_open = true;
}

void log_cd_dma(int32_t lba, uint32_t address, uint32_t bytes) {
    if (lba < 0) return;
    s_cd_dma_log[s_cd_dma_log_head++] = CdDmaLogEntry{lba, address, bytes};
    ++s_cd_dma_log_total;
}

void store_walk_stats(void) {
    s_ot.last_nodes = s_walker.nodes;
    s_ot.max_nodes = std::max(s_ot.max_nodes, s_walker.nodes);
    s_ot.last_steps = s_walker.steps;
    s_ot.max_steps = std::max(s_ot.max_steps, s_walker.steps);
    s_ot.last_cycles = psx_get_cycle_count() - s_ot_start_cycle;
    s_ot.max_cycles = std::max(s_ot.max_cycles, s_ot.last_cycles);
}

inline void forget_quiet(void) { s_quiet_left = 0; }

void cancel_async_transfer(int ch) {
    if (ch == 0 || ch == 1) {
        memset(&s_mdec_async[ch], 0, sizeof s_mdec_async[ch]);
    } else if (ch == 3) {
        close_cdrom_history(false);
        memset(&s_cdrom_async, 0, sizeof s_cdrom_async);
    } else if (ch == 2 && s_walker.active) {
        store_walk_stats();
        uint32_t *entry = s_ot.cancel_ring[s_ot.cancel_count % 8];
        entry[0] = s_ch_initiator_pc[2];
        entry[1] = s_ch[2].chcr;
        entry[2] = s_walker.nodes;
        entry[3] = s_walker.steps;
        entry[4] = (uint32_t)std::min<uint64_t>(s_ot.last_cycles, 0xFFFFFFFFu);
        entry[5] = s_ot_polls_this_walk;
        ++s_ot.cancel_count;
        ++s_ot.cancelled;
        gpu_ws_end_linked_list();
        dma_gpu_ll_cancel(&s_walker);
    }
    memset(&s_delayed[ch], 0, sizeof s_delayed[ch]);
    s_delayed_mask &= ~(1u << ch);
}

// ---------------------------------------------------------------------------------------------------------
// A transfer's stores run as the DMA's: the depth and the store path's summary of it move together.
inline void dma_exec_enter(void) {
    ++g_dma_exec_depth;
    g_psx_store_hooked += k_psx_store_hooked_depth;
    psx_store_page_map_shut();
}
inline void dma_exec_leave(void) {
    g_psx_store_hooked -= k_psx_store_hooked_depth;
    psx_store_page_map_lowered();
    --g_dma_exec_depth;
}

// Up to count GP0 words from RAM at physical on, straight to the GPU as one block, stopping at RAM's end;
// how many were sent. Only while nothing watches RAM reads.
uint32_t send_gp0_run_from_ram(uint32_t physical, uint32_t count) {
    const uint32_t n = std::min(count, (g_psx_ram_size - physical) / 4);
    gpu_write_gp0_block(reinterpret_cast<const uint32_t *>(&g_psx_ram[physical]), n, physical);
    return n;
}

// The GPU linked-list operations

uint32_t ll_resolve(void *, uint32_t address) { return psx_mod_gpu_dma_resolve_address(address); }
// A RAM word read with nothing watching is the plain load.
uint32_t ll_read_word(void *, uint32_t address) {
    return address < g_psx_ram_size && psx_dma_ram_reads_plain() ? psx_cyc_ram_word(address) : psx_read_word(address);
}
void ll_observe_header(void *, uint32_t node, uint32_t header) { gpu_ws_validate_linked_list_header(node, header); }
int ll_begin_node(void *, uint32_t node, uint32_t size) {
    gpu_ws_validate_linked_list_node(node, size);
    gpu_set_gp0_linked_list_node(node, size);
    return 1;
}
void ll_emit_word(void *, uint32_t address, uint32_t word) {
    gpu_set_gp0_source(address);
    gpu_write_gp0(word);
}

// A run of payload words lying in a row in RAM, read with nothing watching, goes to the GPU as one block.
uint32_t ll_emit_run(void *, uint32_t address, uint32_t count) {
    if (!psx_dma_ram_reads_plain()) return 0;
    const uint32_t first = psx_mod_gpu_dma_resolve_address(address);
    if (first >= g_psx_ram_size) return 0;  // the mod arena: a word at a time
    const uint32_t n = std::min(count, (g_psx_ram_size - first) / 4);
    if (psx_mod_gpu_dma_resolve_address(address + 4 * (n - 1)) != first + 4 * (n - 1)) return 0;
    return send_gp0_run_from_ram(first, n);
}

// Empty nodes in plain RAM: their headers read in line, each node seen and begun as the two operations would.
uint32_t ll_empty_run(void *, uint32_t node, uint32_t count, uint32_t *last_header, uint32_t *next_node) {
    if (!psx_dma_ram_reads_plain()) return 0;
    uint32_t taken = 0;
    while (taken < count && node < g_psx_ram_size) {
        const uint32_t header = psx_cyc_ram_word(node);
        if ((header >> 24) != 0 || (header & 0xFFFFFFu) == 0xFFFFFFu) break;
        gpu_ws_validate_linked_list_header(node, header);
        gpu_ws_validate_linked_list_node(node, 0);
        gpu_set_gp0_linked_list_node(node, 0);
        *last_header = header;
        node = psx_mod_gpu_dma_resolve_address(header & 0xFFFFFFu);
        ++taken;
    }
    *next_node = node;
    return taken;
}

void gpu_ll_complete(void *, int aborted) {
    ++s_ot.completed;
    store_walk_stats();
    gpu_timeline_note(5, s_walker.nodes, s_walker.steps);
    s_ch[2].madr = aborted ? s_walker.node : 0xFFFFFFu;
    gpu_ws_end_linked_list();
    uint32_t dicr_before = dicr_read_form();
    uint32_t istat_before = i_stat;
    s_ch[2].chcr &= ~(k_busy | k_trigger);
    flag_channel(2, 4);
    trace('C', 2, s_walker.steps, 0, 0, 0, dicr_before, istat_before);
    event_ring_record_aux(6, 2, s_ch[2].chcr);
    event_ring_record_aux(10, 3, 0);
}

const DmaGpuLinkedListOps gpu_ll_ops = {ll_resolve,    ll_read_word,    ll_observe_header, ll_begin_node,
                                        ll_emit_word,  gpu_ll_complete, ll_emit_run,       ll_empty_run};

uint64_t host_microseconds(void) {
    using namespace std::chrono;
    return (uint64_t)duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// The walk's steps ahead of the walker, read from RAM as the walker will read them: how many steps from
// its next one up to the step that ends the walk (the last header or payload word, or the node limit), or
// up to a header that is not a plain RAM word (one the walk reads some other way), whichever comes first.
uint32_t walk_steps_to_end(void) {
    const DmaGpuLinkedList &w = s_walker;
    uint64_t steps = 0;
    uint32_t next = w.next, nodes = w.nodes;
    if (w.phase == 3) {
        steps = w.size - w.index;
        if (next == 0xFFFFFFu) return (uint32_t)steps;
        next = ll_resolve(nullptr, next);
    } else {
        next = w.node;
    }
    for (;;) {
        ++steps;
        if (nodes >= w.node_limit) break;
        const uint32_t node = ll_resolve(nullptr, next);
        if (node >= g_psx_ram_size) break;
        const uint32_t header = psx_cyc_ram_word(node);
        ++nodes;
        steps += header >> 24;
        if ((header & 0xFFFFFFu) == 0xFFFFFFu || steps >= 0xFFFFFFFFu) break;
        next = ll_resolve(nullptr, header & 0xFFFFFFu);
    }
    return (uint32_t)std::min<uint64_t>(steps, 0xFFFFFFFFu);
}

// The walk's end as last read ahead: the walker's step count just before the step it comes at, for the
// frame it was read in (the host's frame may write RAM). Read again for each hold.
struct WalkAhead {
    bool known;
    uint32_t last_steps;
    uint64_t frame;
};
WalkAhead s_walk_ahead;

uint32_t walk_last_steps(void) {
    return (uint32_t)std::min<uint64_t>((uint64_t)s_walker.steps + walk_steps_to_end() - 1, 0xFFFFFFFFu);
}

// The walker's next step as the devices need to see it. While the CPU is held with RAM reads plain and no
// other stepped transfer runs (none writes RAM the walk reads), the walk's headers and payload words concern
// no other device: only the step that ends the walk does, at its exact cycle, so that step is the event.
// Otherwise the walker's next step.
uint32_t walker_event_distance(void) {
    const DmaGpuLinkedList &w = s_walker;
    const uint32_t next = dma_gpu_ll_cycles_to_event(&w);
    if (!s_holding || (w.phase != 1 && w.phase != 3) || (w.phase == 3 && w.index >= w.size) ||
        s_mdec_async[0].active || s_mdec_async[1].active || s_cdrom_async.active || !psx_dma_ram_reads_plain())
        return next;
    WalkAhead &a = s_walk_ahead;
    if (!a.known || a.frame != s_frame_count || w.steps > a.last_steps) a = WalkAhead{true, walk_last_steps(), s_frame_count};
    return (uint32_t)std::min<uint64_t>((uint64_t)next + (a.last_steps - w.steps), 0xFFFFFFFFu);
}

// Holds the CPU while the walker runs: guest time moves forward, servicing devices, until the list ends.
void hold_for_linked_list(void) {
    uint64_t start_cycle = psx_cycle_count;
    uint64_t start_us = host_microseconds();
    uint32_t iterations = 0;
    uint32_t start_steps = s_walker.steps;
    const bool was_holding = s_holding;
    s_holding = true;
    s_walk_ahead.known = false;
    while (s_walker.active && (s_ch[2].chcr & k_busy) && channel_enabled(2)) {
        uint32_t c = walker_event_distance();
        uint32_t steps_before = s_walker.steps;
        uint32_t batch = g_psx_cyc_batch;
        if (batch) {
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
            c = c + batch >= c ? c + batch : 0xFFFFFFFFu;
        }
        // A service that ran for this step left the devices synced and the next service point set; only a
        // step that stopped short of that point needs the service here.
        bool serviced = false;
        if (g_event_step_conservative || g_ls_replay_active) {
            psx_advance_cycles_slow(c);
        } else {
            psx_cycle_count += c;
            if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle) {
                psx_devices_service_to_now();
                serviced = true;
            }
        }
        if (!serviced) psx_devices_service_to_now();
        ++iterations;
        if (!s_walker.active || s_walker.steps == steps_before) break;
    }
    s_holding = was_holding;
    // A walk left running goes back to its step at a time: the service point set while held is asked again.
    if (s_walker.active && !was_holding) psx_devices_mmio_sync();
    uint64_t cycles = psx_cycle_count - start_cycle;
    uint64_t us = host_microseconds() - start_us;
    uint32_t steps = s_walker.steps - start_steps;
    bool in_exc = psx_get_in_exception() != 0;
    DmaGpuHoldEntry &h = s_hold_ring[s_hold_seq % k_dma_hold_ring_size];
    h.seq = s_hold_seq++;
    h.start_cycle = start_cycle;
    h.cycles = (uint32_t)std::min<uint64_t>(cycles, 0xFFFFFFFFu);
    h.steps = steps;
    h.iterations = iterations;
    h.host_us = (uint32_t)std::min<uint64_t>(us, 0xFFFFFFFFu);
    h.frame = (uint32_t)s_frame_count;
    h.store_pc = g_debug_last_store_pc;
    h.madr = s_ch[2].madr;
    h.in_exception = in_exc;
    h.walker_active = s_walker.active;
    s_hold_stats[0] += 1;
    s_hold_stats[1] += cycles;
    s_hold_stats[2] += us;
    s_hold_stats[3] += steps;
    s_hold_stats[4] += iterations;
    if (in_exc) {
        s_hold_stats[5] += 1;
        s_hold_stats[6] += cycles;
        s_hold_stats[7] += us;
    }
}

void start_linked_list(void) {
    if (s_walker.active) {
        ++s_ot.restarts;
        return;
    }
    uint32_t address = psx_mod_gpu_dma_resolve_address(s_ch[2].madr);
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(address);
    dma_gpu_ll_start(&s_walker, address, k_ll_node_limit);
    s_maybe_active = true;
    gpu_timeline_note(4, address, 0);
    event_ring_record_aux(8, 2, address);
    ++s_ot.started;
    s_ot_polls_this_walk = 0;
    s_ot_start_cycle = psx_get_cycle_count();
    if (g_psx_render_pass_active) {
        while (s_walker.active && g_psx_render_pass_active) dma_gpu_ll_advance(&s_walker, 0xFFFFFFFFu, &gpu_ll_ops, nullptr);
        return;
    }
    if (!psx_in_device_service && !g_ls_replay_active && !g_psx_guest_time_frozen) hold_for_linked_list();
}

// The end of a transfer whose words are already moved comes later (or at once in a render pass).
void delay_end(int ch, uint32_t words, uint32_t cycles) {
    if (g_psx_render_pass_active) {
        complete_transfer(ch);
        return;
    }
    s_delayed[ch] = DelayedEnd{1, words, cycles};
    s_delayed_mask |= 1u << ch;
    s_maybe_active = true;
    event_ring_record_aux(8, ch, cycles);
}

void start_gpu(uint32_t n) {
    Channel &c = s_ch[2];
    uint32_t sync = (c.chcr >> 9) & 3u;
    if (sync == 2 && (c.chcr & k_from_ram)) {
        start_linked_list();
        return;
    }
    bool back = c.chcr & k_step_back;
    uint32_t words = n;
    if (sync == 1) {
        words = (c.bcr & 0xFFFFu) * (c.bcr >> 16);
        if (words == 0) {
            c.madr = word_address(c.madr);
            complete_transfer(2);
            return;
        }
    }
    uint32_t address = word_address(c.madr);
    if (!(c.chcr & k_from_ram)) {
        if (sync != 1) {
            complete_transfer(2);
            return;
        }
        for (uint32_t i = 0; i < words; ++i) {
            psx_dma_write_ram_word(address, gpu_read_gpuread());
            address = step_address(address, back);
        }
    } else if (!back && psx_dma_ram_reads_plain()) {
        // Forward, with nothing watching the reads: the words go to the GPU a run at a time, straight
        // from RAM, up to the end of RAM and on from its start.
        for (uint32_t left = words; left;) {
            const uint32_t run = send_gp0_run_from_ram(address, left);
            left -= run;
            address = (address + 4 * run) & g_psx_ram_mask & 0x7FFFFFu;
        }
    } else {
        for (uint32_t i = 0; i < words; ++i) {
            uint32_t word = psx_read_word(address);
            gpu_set_gp0_source(address);
            gpu_write_gp0(word);
            address = step_address(address, back);
        }
    }
    c.madr = address;
    delay_end(2, words, words);
}

void start_spu(uint32_t n) {
    Channel &c = s_ch[4];
    bool back = c.chcr & k_step_back;
    uint32_t address = word_address(c.madr);
    uint32_t start = address;
    bool from_ram = c.chcr & k_from_ram;
    for (uint32_t i = 0; i < n; ++i) {
        if (from_ram) {
            spu_dma_write(psx_read_word(address));
        } else {
            psx_dma_write_ram_word(address, spu_dma_read());
        }
        address = step_address(address, back);
    }
    audio_trace_event(from_ram ? 8 : 11, (int)n, start);
    c.madr = address;
    delay_end(4, n, (uint32_t)std::min<uint64_t>((uint64_t)n * 48, 0xFFFFFFFFu));
}

void try_execute(int ch) {
    Channel &c = s_ch[ch];
    if (!(c.chcr & k_busy) || !channel_enabled(ch)) return;
    c.chcr &= ~k_trigger;
    uint32_t sync = (c.chcr >> 9) & 3u;
    uint64_t n;
    bool checked = false;
    if (sync == 1) {
        uint64_t size = (c.bcr & 0xFFFFu) ? (c.bcr & 0xFFFFu) : 0x10000u;
        uint64_t count = (c.bcr >> 16) ? (c.bcr >> 16) : 1u;
        n = size * count;
        checked = true;
    } else if (ch == 3 && (c.bcr & 0xFFFFu) == 0) {
        n = cdrom_dma_sector_word_count();
        checked = true;
    } else {
        n = (c.bcr & 0xFFFFu) ? (c.bcr & 0xFFFFu) : 0x10000u;
    }
    uint32_t dicr_before = dicr_read_form();
    trace('S', ch, (uint32_t)std::min<uint64_t>(n, 0xFFFFFFFFu), 0, 0, 0, dicr_before, i_stat);
    event_ring_record_aux(5, ch, c.chcr);
    event_ring_record_aux(9, ch + 1, (uint32_t)std::min<uint64_t>(n, 0xFFFFFFFFu));
    if (checked && n > k_insane_words) {
        char message[160];
        snprintf(message, sizeof message, "DMA ch%d insane transfer length 0x%llX words (MADR=0x%08X BCR=0x%08X CHCR=0x%08X)",
                 ch, (unsigned long long)n, c.madr, c.bcr, c.chcr);
        psx_fatal_halt(message);
    }
    uint32_t words = (uint32_t)n;
    g_dma_initiator_pc = g_debug_last_store_pc;
    s_ch_initiator_pc[ch] = g_debug_last_store_pc;
    dma_exec_enter();
    int32_t saved_ch = g_dma_cur_ch;
    g_dma_cur_ch = ch;
    g_dma_cur_madr = c.madr;
    g_dma_cur_bcr = c.bcr;
    switch (ch) {
    case 0:
    case 1: {
        AsyncRecord &r = s_mdec_async[ch];
        if (!r.active) {
            r = AsyncRecord{1, 0, words, words, 0, 0};
            s_maybe_active = true;
            if (ch == 0) {
                mdec_debug_dma_in_start(c.madr);
            } else {
                mdec_debug_dma_out_start(c.madr);
            }
            r.started = 1;
        }
        break;
    }
    case 2: start_gpu(words); break;
    case 3:
        if (c.chcr & k_from_ram) {
            c.chcr &= ~(k_busy | k_trigger);
        } else if (!s_cdrom_async.active) {
            s_cdrom_async = AsyncRecord{1, 0, words, words, 0, c.madr};
            s_maybe_active = true;
            open_cdrom_history(words);
            if (words == 0) {
                close_cdrom_history(true);
                memset(&s_cdrom_async, 0, sizeof s_cdrom_async);
                complete_transfer(3);
            }
        }
        break;
    case 4: start_spu(words); break;
    case 5:
        if (c.chcr & k_from_ram) {
            uint32_t address = word_address(c.madr);
            for (uint32_t i = 0; i < words; ++i) {
                (void)psx_read_word(address);
                address = step_address(address, c.chcr & k_step_back);
            }
        }
        complete_transfer(5);
        break;
    case 6: {
        uint32_t address = word_address(c.madr);
        bool runs = true;
        for (uint32_t i = 0; i < words;) {
            if (runs) {
                // The next stretch of the table down to its end or RAM's start, stored at once.
                uint32_t stretch[256];
                const uint32_t n = std::min({words - i, address / 4 + 1, 256u});
                const uint32_t low = address - 4 * (n - 1);
                for (uint32_t j = 0; j < n; ++j) stretch[j] = (low + 4 * j - 4) & 0xFFFFFFu;
                if (i + n == words) stretch[0] = 0xFFFFFFu;
                runs = n > 1 && psx_dma_write_ram_run(low, stretch, n);
                if (runs) {
                    i += n;
                    address = step_address(low, true);
                    continue;
                }
            }
            psx_dma_write_ram_word(address, i + 1 == words ? 0xFFFFFFu : (address - 4) & 0xFFFFFFu);
            address = step_address(address, true);
            ++i;
        }
        complete_transfer(6);
        break;
    }
    default: break;
    }
    dma_exec_leave();
    g_dma_cur_ch = saved_ch < 0 ? -1 : saved_ch;
}

void write_dicr(uint32_t value, uint32_t mask, uint32_t reg_value) {
    uint32_t old = s_dicr;
    uint32_t dicr_before = dicr_read_form();
    uint32_t istat_before = i_stat;
    uint32_t merged = (old & ~mask) | (value & mask);
    s_dicr = (old ^ ((merged ^ old) & 0xFF807Fu)) & ~(value & mask & 0x7F000000u);
    if (!master_flag(old) && master_flag(s_dicr)) psx_irq_raise(3, (int32_t)((s_dicr >> 24) & 0x7Fu));
    trace('W', -1, 0, k_dicr, reg_value, mask, dicr_before, istat_before);
}

void write_register(uint32_t address, uint32_t value, uint32_t mask) {
    forget_quiet();
    if (address == k_dpcr) {
        s_dpcr = (s_dpcr & ~mask) | (value & mask);
        return;
    }
    if (address == k_dicr) {
        write_dicr(value, mask, value);
        return;
    }
    if (address >= k_base && address < k_dpcr) {
        int ch = (int)((address - k_base) >> 4);
        Channel &c = s_ch[ch];
        switch (address & 0xF) {
        case 0: c.madr = (c.madr & ~mask) | (value & mask); return;
        case 4: c.bcr = (c.bcr & ~mask) | (value & mask); return;
        case 8:
            c.chcr = (c.chcr & ~mask) | (value & mask);
            if (mask & k_busy) {
                if (c.chcr & k_busy) {
                    try_execute(ch);
                } else {
                    cancel_async_transfer(ch);
                }
            }
            return;
        case 0xC: return;
        default: break;
        }
    }
    ++g_io_openbus_writes;
}

void advance_mdec_channel(int ch, uint32_t cycles) {
    AsyncRecord &r = s_mdec_async[ch];
    Channel &c = s_ch[ch];
    if (!r.active || !(c.chcr & k_busy) || !channel_enabled(ch)) return;
    bool from_ram = c.chcr & k_from_ram;
    if ((ch == 0 && !from_ram) || (ch == 1 && from_ram)) {
        if (ch == 0) {
            mdec_debug_dma_in_end(c.madr, r.total - r.remaining);
        } else {
            mdec_debug_dma_out_end(c.madr);
        }
        cancel_async_transfer(ch);
        complete_transfer(ch);
        return;
    }
    if (!(ch == 0 ? mdec_dma_write_ready() : mdec_dma_read_ready())) return;
    uint32_t cost = ch == 0 ? 1 : 14;
    uint32_t budget;
    uint64_t acc = (uint64_t)r.accumulator + cycles;
    if (acc > 0xFFFFFFFFu) {
        r.accumulator = 0xFFFFFFFFu;
        budget = ch == 0 ? 0xFFFFFFFFu : 306783378u;
    } else {
        r.accumulator = (uint32_t)acc;
        if (r.accumulator < cost) return;
        budget = r.accumulator / cost;
    }
    bool back = c.chcr & k_step_back;
    uint32_t address = word_address(c.madr);
    uint32_t moved = 0;
    if (ch == 0 && !back) {
        while (moved < budget && r.remaining && mdec_dma_write_ready()) {
            uint32_t to_end = (g_psx_ram_size - address) / 4;
            if (to_end == 0) break;
            uint32_t count = std::min({budget - moved, r.remaining, to_end});
            uint32_t took = mdec_dma_write_words(reinterpret_cast<const uint32_t *>(&g_psx_ram[address]), count);
            if (took == 0) break;
            took = std::min(took, count);
            moved += took;
            r.remaining -= took;
            address = (address + 4 * took) & g_psx_ram_mask & 0x7FFFFFu;
        }
    } else if (ch == 0) {
        while (moved < budget && r.remaining && mdec_dma_write_ready()) {
            mdec_dma_write_word(psx_read_word(address));
            address = step_address(address, true);
            ++moved;
            --r.remaining;
        }
    } else {
        int32_t saved_ch = g_dma_cur_ch;
        g_dma_cur_ch = 1;
        // The first word's readiness was asked above, with nothing changed since.
        while (moved < budget && r.remaining && (moved == 0 || mdec_dma_read_ready())) {
            psx_dma_write_ram_word(address, mdec_dma_read_word());
            address = step_address(address, back);
            ++moved;
            --r.remaining;
        }
        g_dma_cur_ch = saved_ch;
    }
    if (moved) {
        c.madr = address;
        r.accumulator -= std::min<uint64_t>((uint64_t)moved * cost, r.accumulator);
    }
    if (r.remaining == 0) {
        if (ch == 0) {
            mdec_debug_dma_in_end(c.madr, r.total);
        } else {
            mdec_debug_dma_out_end(c.madr);
        }
        cancel_async_transfer(ch);
        complete_transfer(ch);
    }
}

// The output channel's due word when it runs the right way with the MDEC's ready answer standing and
// exactly the cycles its word needs come: what the full advance does then.
// Returns whether the transfer goes on.
inline bool take_due_output_word(void) {
    AsyncRecord &r = s_mdec_async[1];
    Channel &c = s_ch[1];
    r.accumulator = 0;
    const int32_t saved_ch = g_dma_cur_ch;
    g_dma_cur_ch = 1;
    const uint32_t address = word_address(c.madr);
    psx_dma_write_ram_word(address, mdec_dma_read_word());
    c.madr = step_address(address, c.chcr & k_step_back);
    g_dma_cur_ch = saved_ch;
    if (--r.remaining != 0) [[likely]]
        return true;
    mdec_debug_dma_out_end(c.madr);
    cancel_async_transfer(1);
    complete_transfer(1);
    return false;
}

// The quiet span after the output channel's word when it still runs alone and the right way: its next
// word 14 cycles on while the MDEC has one ready, else no event (its cycles do not count meanwhile). What
// the event query answers in that state; the readiness is asked now as that query would ask it.
void output_alone_span(void) {
    const bool ready = mdec_dma_read_ready_kept() == 1;
    s_quiet_asks_mdec = true;
    s_quiet_out_counts = ready;
    s_quiet_word_due = ready;
    s_quiet_left = ready ? 14u : 0xFFFFFFFFu;
}

// An advance that reaches the end of a span that ends on the output channel's word (s_quiet_word_due):
// the word, then the next span while the channel is the only one under way. Returns whether it goes on.
[[gnu::always_inline]] inline bool take_word_ending_span_inline(void) {
    s_quiet_left = 0;
    dma_exec_enter();
    const bool goes_on = take_due_output_word();
    dma_exec_leave();
    if (goes_on) output_alone_span();
    return goes_on;
}

[[gnu::noinline]] void take_word_ending_span(void) { take_word_ending_span_inline(); }

void advance_cdrom(uint32_t cycles) {
    AsyncRecord &r = s_cdrom_async;
    Channel &c = s_ch[3];
    if (!r.active || !(c.chcr & k_busy) || !channel_enabled(3) || (c.chcr & k_from_ram) || !cdrom_dma_ready()) return;
    r.accumulator = (uint32_t)std::min<uint64_t>((uint64_t)r.accumulator + cycles, 0xFFFFFFFFu);
    uint32_t start = word_address(r.start);
    if (r.remaining == r.total && r.accumulator && !in_capture_skip_window(start))
        overlay_capture_before_dma(start, (uint32_t)std::min<uint64_t>((uint64_t)r.total * 4, g_psx_ram_size - start));
    bool back = c.chcr & k_step_back;
    uint32_t address = word_address(c.madr);
    uint32_t moved = 0;
    int32_t saved_ch = g_dma_cur_ch;
    g_dma_cur_ch = 3;
    while (r.remaining && moved < r.accumulator && cdrom_dma_ready()) {
        uint32_t word = cdrom_dma_read();
        psx_dma_write_ram_word(address, word);
        DmaCdromHistoryEntry &h = s_cdrom_active_entry;
        uint32_t index = r.total - r.remaining;
        if (index < 16) h.first_words[index] = word;
        h.last_words[h.moved % 16] = word;
        ++h.moved;
        dirty_ram_mark_executable_range(address, 4);
        address = step_address(address, back);
        --r.remaining;
        ++moved;
    }
    g_dma_cur_ch = saved_ch;
    r.accumulator -= moved;
    c.madr = address;
    if (r.remaining == 0) {
        close_cdrom_history(true);
        if (!back && r.total && !in_capture_skip_window(start)) {
            uint32_t bytes = (uint32_t)std::min<uint64_t>((uint64_t)r.total * 4, g_psx_ram_size - start);
            log_cd_dma(cdrom_get_setloc_lba(), start, bytes);
            overlay_capture_on_dma(start, bytes, &g_psx_ram[start]);
        }
        memset(&r, 0, sizeof r);
        memset(&s_delayed[3], 0, sizeof s_delayed[3]);
        s_delayed_mask &= ~(1u << 3);
        complete_transfer(3);
    }
}

uint32_t async_remaining(const AsyncRecord &r) { return r.remaining > r.accumulator ? r.remaining - r.accumulator : 0; }

uint32_t cycles_to_irq(bool deliverable_only) {
    auto counts = [deliverable_only](int ch) {
        return !deliverable_only || ((s_dicr & (1u << (16 + ch))) && (s_dicr & 0x800000u));
    };
    uint32_t d = 0xFFFFFFFFu;
    for (int ch = 0; ch < 2; ++ch)
        if (s_mdec_async[ch].active && counts(ch)) d = std::min(d, async_remaining(s_mdec_async[ch]));
    if (s_cdrom_async.active && counts(3)) d = std::min(d, async_remaining(s_cdrom_async));
    if (s_walker.active && counts(2)) d = std::min(d, dma_gpu_ll_cycles_to_event(&s_walker));
    for (int ch = 0; ch < 7; ++ch)
        if (s_delayed[ch].active && counts(ch)) d = std::min(d, s_delayed[ch].cycles);
    return d;
}

void put8(uint8_t *&p, uint8_t v) { *p++ = v; }
void put32(uint8_t *&p, uint32_t v) {
    for (int i = 0; i < 4; ++i) *p++ = (uint8_t)(v >> (8 * i));
}
uint8_t get8(const uint8_t *&p) { return *p++; }
uint32_t get32(const uint8_t *&p) {
    uint32_t v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    p += 4;
    return v;
}

void put_async(uint8_t *&p, const AsyncRecord &r) {
    put8(p, r.active);
    put8(p, r.started);
    put32(p, r.total);
    put32(p, r.remaining);
    put32(p, r.accumulator);
    put32(p, r.start);
}

AsyncRecord get_async(const uint8_t *&p) {
    AsyncRecord r;
    r.active = get8(p);
    r.started = get8(p);
    r.total = get32(p);
    r.remaining = get32(p);
    r.accumulator = get32(p);
    r.start = get32(p);
    return r;
}

uint32_t section_size(void) { return k_dma_snapshot_bytes; }
void section_write(void *buffer) { dma_snapshot_write(static_cast<uint8_t *>(buffer)); }
int section_read(const void *buffer, uint32_t length) {
    return dma_snapshot_read(static_cast<const uint8_t *>(buffer), (int)std::min<uint32_t>(length, 0x7FFFFFFF));
}
int section_validate(const void *buffer, uint32_t length) {
    return dma_snapshot_validate(static_cast<const uint8_t *>(buffer), (int)std::min<uint32_t>(length, 0x7FFFFFFF));
}

}  // namespace

const SnapshotSectionApi g_dma_section = {section_size, section_write, section_read, section_validate};

void dma_init(void) {
    forget_quiet();
    memset(s_ch, 0, sizeof s_ch);
    memset(s_mdec_async, 0, sizeof s_mdec_async);
    memset(&s_cdrom_async, 0, sizeof s_cdrom_async);
    memset(&s_walker, 0, sizeof s_walker);
    memset(s_delayed, 0, sizeof s_delayed);
    s_delayed_mask = 0;
    s_dpcr = 0x07654321;
    s_dicr = 0;
    memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
    memset(s_cdrom_history, 0, sizeof s_cdrom_history);
    s_cdrom_history_seq = 0;
    s_cdrom_history_open = false;
}

namespace {

[[gnu::noinline]] void count_gpu_chcr_read(void) {
    ++s_ot.chcr_reads;
    if (s_walker.active) {
        ++s_ot.chcr_reads_walking;
        ++s_ot_polls_this_walk;
    }
}

}  // namespace

uint32_t dma_read(uint32_t address) {
    // A channel's registers first, as they are stored: a wait polls a control register. The word index
    // turned by two leaves an unaligned offset far out of range.
    const uint32_t offset = address - k_base;
    const uint32_t word = std::rotr(offset, 2);
    if (word < 7 * 4 && word != 2 * 4 + 2) {
        uint32_t value;
        memcpy(&value, reinterpret_cast<const char *>(s_ch) + offset, sizeof value);
        return value;
    }
    if (word == 2 * 4 + 2) {
        count_gpu_chcr_read();
        return s_ch[2].chcr;
    }
    if (address == k_dpcr) return s_dpcr;
    if (address == k_dicr) return dicr_read_form();
    ++g_io_openbus_reads;
    return 0;
}

void dma_write(uint32_t address, uint32_t value) { write_register(address, value, 0xFFFFFFFFu); }
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask) { write_register(address, value, mask); }

namespace {

[[gnu::noinline]] void advance_while_active(uint32_t cycles) {
    forget_quiet();
    dma_exec_enter();
    if (s_mdec_async[0].active) advance_mdec_channel(0, cycles);
    if (s_mdec_async[1].active) {
        // Most advances of the output channel only add cycles towards its next word (14 a word), and most
        // others bring just that word: while it runs the right way and the MDEC's readiness answer stands,
        // that is all the full advance would do.
        AsyncRecord &r = s_mdec_async[1];
        const bool plain = (s_ch[1].chcr & (k_busy | k_from_ram)) == k_busy && channel_enabled(1) &&
                           g_mdec_read_ready == 1 && r.accumulator < 14;
        if (plain && cycles < 14 - r.accumulator) {
            r.accumulator += cycles;
        } else if (plain && cycles == 14 - r.accumulator && r.remaining) {
            take_due_output_word();
        } else {
            advance_mdec_channel(1, cycles);
        }
    }
    if (s_walker.active && (s_ch[2].chcr & k_busy) && channel_enabled(2)) {
        int32_t saved_ch = g_dma_cur_ch;
        g_dma_cur_ch = 2;
        g_dma_cur_madr = s_ch[2].madr;
        g_dma_cur_bcr = s_ch[2].bcr;
        dma_gpu_ll_advance(&s_walker, cycles, &gpu_ll_ops, nullptr);
        g_dma_cur_ch = saved_ch;
    }
    advance_cdrom(cycles);
    // In channel order; an end that a completion starts on a later channel is advanced in this pass too.
    for (uint32_t ch = 0;; ++ch) {
        const uint32_t later = ch < 7 ? s_delayed_mask >> ch : 0;
        if (!later) break;
        ch += (uint32_t)__builtin_ctz(later);
        DelayedEnd &d = s_delayed[ch];
        if (cycles >= d.cycles) {
            memset(&d, 0, sizeof d);
            s_delayed_mask &= ~(1u << ch);
            complete_transfer((int)ch);
        } else {
            d.cycles -= cycles;
        }
    }
    dma_exec_leave();
}

inline bool quiet_stands(void) { return s_quiet_left != 0 && (g_mdec_read_ready >= 0 || !s_quiet_asks_mdec); }

// An advance short of the quiet span's end: what the full advance would do, counting only.
inline void count_quiet(uint32_t cycles) {
    if (s_quiet_out_counts) s_mdec_async[1].accumulator += cycles;
    for (uint32_t m = s_delayed_mask; m; m &= m - 1) s_delayed[__builtin_ctz(m)].cycles -= cycles;
    if (s_quiet_left != 0xFFFFFFFFu) s_quiet_left -= cycles;
}

}  // namespace

void dma_advance(uint32_t cycles) {
    if (cycles == 0 || !s_maybe_active) return;
    if (cycles < s_quiet_left && quiet_stands()) {
        count_quiet(cycles);
        return;
    }
    if (cycles == s_quiet_left && s_quiet_word_due && g_mdec_read_ready == 1) {
        take_word_ending_span();
        return;
    }
    advance_while_active(cycles);
}

namespace {

// A channel runs while busy and enabled in the control register.
inline bool channel_runs(uint32_t dpcr, int ch) { return (s_ch[ch].chcr & k_busy) && dpcr_enables(dpcr, ch); }

// The event query past the CD-ROM channel, d its answer so far: the list walk, the MDEC channels and the
// quiet span.
[[gnu::noinline]] uint32_t later_channels_event(uint32_t d) {
    const uint32_t delayed_mask = s_delayed_mask;
    const bool mdec_in = s_mdec_async[0].active, mdec_out = s_mdec_async[1].active;
    const bool cdrom = s_cdrom_async.active, walking = s_walker.active;
    const uint32_t dpcr = s_dpcr;
    auto running = [dpcr](int ch) { return channel_runs(dpcr, ch); };
    if (walking && running(2)) d = std::min(d, walker_event_distance());
    // The MDEC channels last: a channel whose next word is no nearer than the answer so far need not ask
    // the MDEC whether it is ready. A channel in the wrong direction ends at its next advance.
    const bool in_runs = mdec_in && running(0), out_runs = mdec_out && running(1);
    if (in_runs) {
        // One cycle a word: the next word is always one cycle away.
        if (!(s_ch[0].chcr & k_from_ram)) {
            d = std::min(d, 1u);
        } else if (d > 1 && mdec_dma_write_ready()) {
            d = 1;
        }
    }
    // A cycle or less away, the output channel cannot come nearer and there is no quiet span to keep.
    if (d <= 1) return d;
    const uint32_t accumulator = s_mdec_async[1].accumulator;
    const uint32_t next_word = accumulator >= 14 ? 1u : 14 - accumulator;
    if (out_runs) {
        if (s_ch[1].chcr & k_from_ram) {
            d = std::min(d, 1u);
        } else if (d > next_word && mdec_dma_read_ready_kept() == 1) {
            d = next_word;
        }
    }
    // Short of d the running channels only count (a channel waiting on the MDEC was asked above whenever d
    // is more than a cycle); the span is kept with the MDEC's answers it goes by. The output channel's
    // readiness, if not asked yet, is asked now as its next advance would ask it; with only the input
    // channel waiting, the span needs an answer that stands already.
    if (d > 1 && !cdrom && !walking) {
        s_quiet_asks_mdec = in_runs || out_runs;
        int ready = g_mdec_read_ready;
        if (out_runs && ready < 0) ready = mdec_dma_read_ready();
        if (!s_quiet_asks_mdec || ready >= 0) {
            s_quiet_out_counts = out_runs && ready == 1;
            s_quiet_word_due = s_quiet_out_counts && !in_runs && !delayed_mask && accumulator < 14 && d == next_word;
            s_quiet_left = d;
        }
    }
    return d;
}

// The delayed ends and the CD-ROM channel first: a running CD-ROM transfer with a word ready (its common
// case) answers a cycle, and every later channel's next step is a cycle or more away.
[[gnu::noinline]] uint32_t cycles_to_internal_event_while_active(void) {
    forget_quiet();
    const uint32_t delayed_mask = s_delayed_mask;
    const bool cdrom = s_cdrom_async.active, walking = s_walker.active;
    if (!(s_mdec_async[0].active | s_mdec_async[1].active | cdrom | walking) && !delayed_mask) {
        s_maybe_active = false;
        return 0xFFFFFFFFu;
    }
    uint32_t d = 0xFFFFFFFFu;
    for (uint32_t m = delayed_mask; m; m &= m - 1) d = std::min(d, s_delayed[__builtin_ctz(m)].cycles);
    if (cdrom && channel_runs(s_dpcr, 3)) {
        if ((s_ch[3].chcr & k_from_ram) || cdrom_dma_ready()) d = std::min(d, 1u);
    }
    if (d <= 1) return d;
    return later_channels_event(d);
}

}  // namespace

uint32_t dma_cycles_to_internal_event(void) {
    if (!s_maybe_active) return 0xFFFFFFFFu;
    if (quiet_stands()) return s_quiet_left;
    return cycles_to_internal_event_while_active();
}

uint32_t dma_advance_event_step(uint32_t event) {
    // Short of the word the span only counts towards it, and the word takes the cycles gathered whatever
    // they are: one advance over the step does what its two parts do.
    if (event == 0 || event != s_quiet_left || !s_quiet_word_due || g_mdec_read_ready != 1 || !s_maybe_active)
        return 0;
    // The span after the word stands (its readiness answer was just asked): it is the event query's answer.
    if (take_word_ending_span_inline()) return s_quiet_left;
    return dma_cycles_to_internal_event();
}


uint32_t dma_cycles_to_irq(uint32_t mask) { return (mask & 8u) ? cycles_to_irq(false) : 0xFFFFFFFFu; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask) { return (mask & 8u) ? cycles_to_irq(true) : 0xFFFFFFFFu; }

uint32_t dma_get_dpcr(void) { return s_dpcr; }
uint32_t dma_get_dicr(void) { return dicr_read_form(); }
int dma_gpu_linked_list_active(void) { return g_dma_gpu_walk.active; }
int dma_cdrom_transfer_active(void) {
    return s_cdrom_async.active && (s_ch[3].chcr & k_busy) && (s_dpcr & 0x8000u) && !(s_ch[3].chcr & k_from_ram);
}

bool dma_host_cdrom_write(uint32_t address, const uint8_t *data, uint32_t length, int lba) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if ((address & 3) || (length & 3) || (!data && length) || phys >= g_psx_ram_size || g_psx_ram_size - phys < length)
        return false;
    if (length == 0) return true;
    int32_t saved_ch = g_dma_cur_ch;
    uint32_t saved_bcr = g_dma_cur_bcr;
    dma_exec_enter();
    g_dma_cur_ch = 3;
    g_dma_cur_bcr = length / 4;
    bool capture = !in_capture_skip_window(phys);
    if (capture) overlay_capture_before_dma(phys, length);
    for (uint32_t i = 0; i < length; i += 4) {
        uint32_t word = (uint32_t)data[i] | ((uint32_t)data[i + 1] << 8) | ((uint32_t)data[i + 2] << 16) |
                        ((uint32_t)data[i + 3] << 24);
        psx_write_word(phys + i, word);
    }
    dirty_ram_mark_executable_range(phys, length);
    if (capture) {
        log_cd_dma(lba, phys, length);
        overlay_capture_on_dma(phys, length, &g_psx_ram[phys]);
    }
    dma_exec_leave();
    g_dma_cur_ch = saved_ch;
    g_dma_cur_bcr = saved_bcr;
    return true;
}

uint32_t dma_snapshot_bytes(void) { return k_dma_snapshot_bytes; }

void dma_snapshot_write(uint8_t *buffer) {
    if (!buffer) return;
    uint8_t *p = buffer;
    for (const Channel &c : s_ch) {
        put32(p, c.madr);
        put32(p, c.bcr);
        put32(p, c.chcr);
    }
    put32(p, s_dpcr);
    put32(p, s_dicr);
    put_async(p, s_mdec_async[0]);
    put_async(p, s_mdec_async[1]);
    put_async(p, s_cdrom_async);
    put8(p, s_walker.active);
    put8(p, s_walker.phase);
    put8(p, s_walker.emit);
    put8(p, s_walker.aborted);
    put32(p, s_walker.start);
    put32(p, s_walker.node);
    put32(p, s_walker.next);
    put32(p, s_walker.size);
    put32(p, s_walker.index);
    put32(p, s_walker.countdown);
    put32(p, s_walker.nodes);
    put32(p, s_walker.node_limit);
    put32(p, s_walker.steps);
    put32(p, (uint32_t)s_walker.ot_rank);
    for (const DelayedEnd &d : s_delayed) {
        put8(p, d.active);
        put32(p, d.words);
        put32(p, d.cycles);
    }
}

namespace {

// One DMA section taken apart; nothing of the live controller changes.
struct DmaSnapshot {
    Channel ch[7];
    uint32_t dpcr, dicr;
    AsyncRecord mdec_async[2], cdrom_async;
    DmaGpuLinkedList walker;
    DelayedEnd delayed[7];
};

bool parse_snapshot(const uint8_t *buffer, int length, DmaSnapshot *out) {
    if (!buffer || length != (int)k_dma_snapshot_bytes) return false;
    const uint8_t *p = buffer;
    for (Channel &c : out->ch) {
        c.madr = get32(p);
        c.bcr = get32(p);
        c.chcr = get32(p);
        c.none = 0;
    }
    out->dpcr = get32(p);
    out->dicr = get32(p);
    out->mdec_async[0] = get_async(p);
    out->mdec_async[1] = get_async(p);
    out->cdrom_async = get_async(p);
    DmaGpuLinkedList &w = out->walker;
    w = DmaGpuLinkedList{};
    w.active = get8(p);
    w.phase = get8(p);
    w.emit = get8(p);
    w.aborted = get8(p);
    w.start = get32(p);
    w.node = get32(p);
    w.next = get32(p);
    w.size = get32(p);
    w.index = get32(p);
    w.countdown = get32(p);
    w.nodes = get32(p);
    w.node_limit = get32(p);
    w.steps = get32(p);
    w.ot_rank = (int32_t)get32(p);
    // A transfer under way was started with at most k_insane_words words (a longer one halts the run) and
    // only counts down: a record past that would move billions of words in one advance.
    for (const AsyncRecord *r : {&out->mdec_async[0], &out->mdec_async[1], &out->cdrom_async})
        if (r->active && (r->total > k_insane_words || r->remaining > r->total)) return false;
    for (DelayedEnd &d : out->delayed) {
        d.active = get8(p);
        d.words = get32(p);
        d.cycles = get32(p);
    }
    return w.index <= w.size && w.phase <= 3;
}

}  // namespace

int dma_snapshot_validate(const uint8_t *buffer, int length) {
    DmaSnapshot parsed;
    return parse_snapshot(buffer, length, &parsed) ? 1 : 0;
}

int dma_snapshot_read(const uint8_t *buffer, int length) {
    DmaSnapshot parsed;
    if (!parse_snapshot(buffer, length, &parsed)) return 0;
    forget_quiet();
    memcpy(s_ch, parsed.ch, sizeof s_ch);
    s_dpcr = parsed.dpcr;
    s_dicr = parsed.dicr;
    s_mdec_async[0] = parsed.mdec_async[0];
    s_mdec_async[1] = parsed.mdec_async[1];
    s_cdrom_async = parsed.cdrom_async;
    bool was_walking = s_walker.active;
    s_walker = parsed.walker;
    s_delayed_mask = 0;
    for (uint32_t ch = 0; ch < 7; ++ch) {
        s_delayed[ch] = parsed.delayed[ch];
        if (s_delayed[ch].active) s_delayed_mask |= 1u << ch;
    }
    s_maybe_active = true;
    if (was_walking) gpu_ws_end_linked_list();
    if (s_walker.active) {
        gpu_ws_begin_linked_list();
        gpu_ws_prepass_linked_list(s_walker.start);
        gpu_ws_restore_linked_list_rank(s_walker.ot_rank);
    }
    return 1;
}

uint64_t dma_debug_get_trace(const DmaTraceEntry **out) {
    if (out) *out = s_trace;
    return s_trace_seq;
}

void dma_debug_clear_trace(void) {
    memset(s_trace, 0, sizeof s_trace);
    s_trace_seq = 0;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry **out) {
    if (out) *out = s_cdrom_history;
    return s_cdrom_history_seq;
}

void dma_debug_clear_cdrom_history(void) {
    memset(s_cdrom_history, 0, sizeof s_cdrom_history);
    s_cdrom_history_seq = 0;
}

uint32_t cd_dma_log_get_total(void) { return s_cd_dma_log_total; }

void cd_dma_log_get_entry(uint32_t index, int32_t *lba, uint32_t *address, uint32_t *bytes) {
    bool kept = index < s_cd_dma_log_total && s_cd_dma_log_total - index <= 65536u;
    if (!kept) {
        if (lba) *lba = -1;
        return;
    }
    const CdDmaLogEntry &e = s_cd_dma_log[index & 0xFFFFu];
    if (lba) *lba = e.lba;
    if (address) *address = e.address;
    if (bytes) *bytes = e.bytes;
}

void dma_debug_get_gpu_ot_stats(uint64_t *dst) {
    if (!dst) return;
    GpuOtStats copy = s_ot;
    copy.spare = s_walker.active;
    copy.spare32 = s_ch_initiator_pc[2];
    memcpy(dst, &copy, sizeof copy);
}

void dma_debug_get_gpu_hold(uint64_t *stats, const DmaGpuHoldEntry **ring) {
    if (stats) memcpy(stats, s_hold_stats, sizeof s_hold_stats);
    if (ring) *ring = s_hold_ring;
}

void dma_debug_get_state(DmaDebugState *out) {
    if (!out) return;
    out->dpcr = s_dpcr;
    out->dicr = dicr_read_form();
    for (int ch = 0; ch < 7; ++ch) {
        DmaDebugChannel &d = out->channel[ch];
        d.madr = s_ch[ch].madr;
        d.bcr = s_ch[ch].bcr;
        d.chcr = s_ch[ch].chcr;
        d.pending = d.a = d.b = 0;
        const AsyncRecord *r = ch < 2 ? &s_mdec_async[ch] : ch == 3 ? &s_cdrom_async : nullptr;
        if (r && r->active) {
            d.pending = 1;
            d.a = r->remaining;
            d.b = r->accumulator;
        } else if (ch == 2 && s_walker.active) {
            d.pending = 1;
            d.a = s_walker.size - s_walker.index;
            d.b = dma_gpu_ll_cycles_to_event(&s_walker);
        } else if (s_delayed[ch].active) {
            d.pending = s_delayed[ch].active;
            d.a = s_delayed[ch].words;
            d.b = s_delayed[ch].cycles;
        }
    }
}
