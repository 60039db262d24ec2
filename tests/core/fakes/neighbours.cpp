// tests/core/fakes/neighbours.cpp — recording doubles of the core's neighbours and the test harness.
#include "tests/core/fakes/neighbours.h"
#include "tests/core/fakes/render_neighbours.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bios_hle.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_fiber.h"
#include "core/psx_guest_cycle_scale.h"
#include "core/psx_icache.h"
#include "core/psx_video_timing.h"
#include "core/timers.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gte/pgxp.h"
#include "gte/pgxp_transfer.h"
#include "guest/psx_bios_backend.h"
#include "host/host_diag.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "interp/autocompile.h"
#include "interp/code_provider.h"
#include "interp/data_shards.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/interp.h"
#include "interp/interp_diag.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_autocapture.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_loader_control.h"
#include "interp/overlay_loader_diag.h"
#include "interp/overlay_shadow.h"
#include "interp/precise_slice.h"
#include "config/game_options.h"
#include "host/frontend.h"
#include "media/audio_pump.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "mods/mod_resident.h"
#include "mods/mod_runtime.h"
#include "xlate/text_xlate.h"
#include "render_passes/render_pass.h"
#include "state/psx_netplay.h"
#include "state/psx_netplay_rb.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"
#include "state/savestate.h"

// The one record the doubles here share: a test puts the answers it wants into it, and the doubles
// append the calls they receive. fake_reset assigns a new FakeNeighbours over it, so answers must
// be set after the reset, and pointers taken from its strings or vectors, such as a roster path,
// must not be kept across one.
FakeNeighbours g_fake;

// ---------------------------------------------------------------------------------------------------------
// GPU and widescreen

uint32_t gpu_read_gpuread(void) {
    // An empty queue answers 0 rather than failing, so a test that has to notice an extra read
    // should check that the queue is drained, not look at the value.
    if (g_fake.gpuread.empty()) return 0;
    uint32_t v = g_fake.gpuread.front();
    g_fake.gpuread.pop_front();
    return v;
}
uint32_t gpu_read_gpustat(void) { return g_fake.gpustat; }
void gpu_set_gp0_source(uint32_t address) { g_fake.gp0_sources.push_back(address); }
void gpu_write_gp0(uint32_t word) { g_fake.gp0_words.push_back(word); }
// Records the block itself and then replays it through the single-word calls, so gp0_words looks
// the same whether the core sent a run or separate words. With first_address 0x1000 and a count of
// 3, the recorded sources are 0x1000, 0x1004 and 0x1008. Only gp0_blocks shows that a block was
// used.
void gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address) {
    g_fake.gp0_blocks.emplace_back(first_address, count);
    for (uint32_t i = 0; i < count; ++i) {
        // The source goes first because it describes the word that follows; a block adds one
        // source for each word, in the same order.
        gpu_set_gp0_source(first_address + 4 * i);
        gpu_write_gp0(words[i]);
    }
}
void gpu_write_gp1(uint32_t word) { g_fake.gp1_words.push_back(word); }
void gpu_set_gp0_linked_list_node(uint32_t address, uint32_t size) { g_fake.ll_nodes.emplace_back(address, size); }
void gpu_vblank_tick(void) {
    ++g_fake.vblank_ticks;
    // The interrupt is raised before the hook runs, so a test's hook sees the state after the
    // raise and may acknowledge or inspect it.
    psx_irq_raise(0, 0);
    if (g_fake.on_vblank_tick) g_fake.on_vblank_tick();
}
void gpu_vblank_flush_present(void) { ++g_fake.flush_present_calls; }
void gpu_vblank_clear_deferred_present(void) { ++g_fake.clear_deferred_calls; }
void gpu_ws_prepass_linked_list(uint32_t address) { g_fake.ws_prepass.push_back(address); }
void gpu_ws_begin_linked_list(void) { ++g_fake.ws_begin; }
void gpu_ws_end_linked_list(void) { ++g_fake.ws_end; }
void gpu_ws_restore_linked_list_rank(int32_t rank) { g_fake.ws_rank_restores.push_back(rank); }
void gpu_ws_validate_linked_list_header(uint32_t address, uint32_t header) { g_fake.ws_headers.emplace_back(address, header); }
void gpu_ws_validate_linked_list_node(uint32_t, uint32_t) {}
uint64_t g_pollhack_vblank_count = 0;
int32_t g_doff_min_last = 0, g_doff_max_last = 0, g_doff_cnt_last = 0;
// The mask folds any opcode into 0 to 255, so 0x1E1 reads the count kept for 0xE1.
uint32_t gpu_get_opcode_count(uint32_t op) { return g_fake.gpu_opcode_counts[op & 255]; }
uint64_t gpu_gp0_ring_total(void) { return 0; }
uint32_t gpu_gp0_ring_capacity(void) { return 0; }
uint32_t gpu_gp0_ring_max_words(void) { return 12; }
void gpu_gp0_ring_frame_span(uint32_t *oldest, uint32_t *newest) { *oldest = *newest = 0; }
void gpu_gp0_ring_set_frozen(bool frozen) { g_fake.gp0_ring_frozen = frozen; }
// Arming empties the capture, so a test has to set quad_count after the command under test has
// armed it, not before.
void gpu_arm_shaded_quad_capture(void) {
    g_fake.quad_capture_armed = true;
    g_fake.quad_count = 0;
}
// Reading ends the capture but keeps the count, so a second read without a new arm returns the
// same records. The caller borrows the record storage and does not own it.
int32_t gpu_get_shaded_quad_capture(const void **records) {
    g_fake.quad_capture_armed = false;
    *records = g_fake.quad_records;
    return g_fake.quad_count;
}
// Upload i covers (i, 2i) and carries i in every word; read n (counted from the first) covers (n, 0).
int32_t gpu_get_a0_count(void) { return std::min(g_fake.a0_uploads, 128); }
// Refuses an index outside the history and leaves the outputs alone. With 200 uploads set,
// gpu_get_a0_count gives 128 and indexes 0 to 127 answer; index 5 reports position (5, 10), size
// 16 by 16, and 5 in the word fields.
bool gpu_get_a0_history(int32_t i, int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t *fw0, uint32_t *fw1,
                        uint32_t *words) {
    if (i < 0 || i >= gpu_get_a0_count()) return false;
    *x = i;
    *y = 2 * i;
    *w = *h = 16;
    *fw0 = *fw1 = *words = (uint32_t)i;
    return true;
}
// Has no range check of its own: callers settle the range with gpu_get_a0_history first. The index
// fills every output, which shows at once if a command mixes up records.
bool gpu_get_a0_extra(int32_t i, uint32_t *func, uint32_t *sp, uint32_t *ra, uint32_t *s1, uint32_t stk[10]) {
    *func = *sp = *ra = *s1 = (uint32_t)i;
    std::fill(stk, stk + 10, (uint32_t)i);
    return true;
}
bool gpu_get_a0_src(int32_t i, uint32_t *s2, uint32_t *a0, uint32_t *a1, uint32_t *frame) {
    *s2 = *a0 = *a1 = *frame = (uint32_t)i;
    return true;
}
uint64_t gpu_get_c0_total(void) { return g_fake.c0_reads; }
// The limit is applied in 64 bits before the cast, so a very large total still gives 256 instead
// of wrapping to a small or negative count.
int32_t gpu_get_c0_count(void) { return (int32_t)std::min<uint64_t>(g_fake.c0_reads, 256); }
// Index 0 is the oldest read still held, and x carries its number in the full count. With 300
// reads, 256 are held, so index 0 gives x = 300 - 256 + 0 = 44 and index 255 gives 299.
bool gpu_get_c0_history(int32_t i, int32_t *x, int32_t *y, int32_t *w, int32_t *h, uint32_t *func, uint32_t *sp,
                        uint32_t *s1, uint32_t *fw0, uint32_t *fw1, int32_t *reads) {
    if (i < 0 || i >= gpu_get_c0_count()) return false;
    *x = (int32_t)(g_fake.c0_reads - (uint64_t)gpu_get_c0_count() + (uint64_t)i);
    *y = 0;
    *w = *h = 8;
    *func = *sp = *s1 = *fw0 = *fw1 = 0;
    *reads = 1;
    return true;
}
uint32_t gpu_get_c0_frame(int32_t i) { return (uint32_t)i; }
void gpu_get_display_info(GpuDisplayInfo *out) { *out = g_fake.gpu_display; }
// Each pixel is computed from its position, so no picture has to be stored: (10, 20) reads 10 + 60
// = 70. Values are not unique, since (3, 0) and (0, 1) both read 3, and outside 1024 by 512 the
// answer is 0, as it is at (0, 0).
uint16_t gpu_vram_peek(uint32_t x, uint32_t y) { return x < 1024 && y < 512 ? (uint16_t)(x + 3 * y) : 0; }

// ---------------------------------------------------------------------------------------------------------
// Serial port

#ifndef KORVALITH_FAKES_REAL_SIO  // runs that exchange with pads link the real port
uint32_t sio_read(uint32_t) {
    // The hook runs before the register is fetched, so it can change the very value this read
    // returns.
    if (g_fake.on_sio_read) g_fake.on_sio_read();
    return g_fake.sio_register;
}
// A read with a hook set is taken to be one that moves the port's next event.
bool sio_read_keeps_event_timing(uint32_t) { return !g_fake.on_sio_read; }
// A write restarts the countdown only when a period is set. With a period of 0 the distance stays
// where the test put it, however often the port is written.
void sio_write(uint32_t address, uint32_t value) {
    g_fake.sio_writes.push_back({address, value});
    if (g_fake.sio_period) g_fake.sio_distance = g_fake.sio_write_distance;
}
void sio_tick(int32_t) {
    ++g_fake.sio_ticks;
    if (g_fake.on_sio_tick) g_fake.on_sio_tick();
}
// A hook may move the port's next event, so with one set the core is told that its kept timing no
// longer holds after a tick.
bool sio_tick_keeps_event_timing(void) { return !g_fake.on_sio_tick; }
// Answers only when bit 7, the port's bit in the interrupt mask, is enabled; all ones otherwise
// stands for no interrupt ahead. The query counter lets a test check how often the core asks again
// instead of using a distance it already has.
uint32_t sio_cycles_to_irq(uint32_t mask) {
    ++g_fake.sio_queries;
    return (mask & 0x80u) ? g_fake.sio_distance : 0xFFFFFFFFu;
}
// The stand-in port always has something in flight: the service gives it every advance.
int32_t g_sio_timing_active = 1;
void sio_get_pace_state(SioPaceState *out) { *out = g_fake.sio_pace; }
void sio_advance(int32_t cycles) {
    g_fake.sio_advanced += (uint32_t)cycles;
    g_fake.sio_steps.push_back((uint32_t)cycles);
    // A period of 0 leaves the distance untouched and also keeps the modulo below from dividing by
    // zero.
    if (const uint32_t period = g_fake.sio_period) {
        const uint32_t d = g_fake.sio_distance, n = (uint32_t)cycles;
        // Crossing the end starts further periods, and the distance never lands on 0. With a
        // distance of 100 and a period of 50, advancing 30 leaves 70, advancing 100 leaves a full
        // 50, and advancing 120 overshoots by 20 and leaves 30.
        g_fake.sio_distance = n < d ? d - n : period - (n - d) % period;
    }
}
uint32_t sio_get_seq(void) { return g_fake.sio_seq; }
bool sio_seq_is(uint32_t seq) { return g_fake.sio_seq == seq; }
bool sio_card_protocol_active(void) { return g_fake.sio_card_active; }
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) { g_fake.imask_handoffs.emplace_back(old_mask, new_mask); }
// Each output may be null, so a caller can ask for just the values it wants. Only the card flag
// follows the test's settings.
void sio_get_freeze_diag(int32_t *pending, int32_t *countdown, uint16_t *stat, uint16_t *ctrl, int32_t *card_active) {
    if (pending) *pending = 0;
    if (countdown) *countdown = 0;
    if (stat) *stat = 0x0005;
    if (ctrl) *ctrl = 0x1003;
    if (card_active) *card_active = g_fake.sio_card_active;
}
uint32_t sio_get_mc_max_state(void) { return 0; }
uint32_t sio_get_tx_writes(void) { return 0; }

// The port's diagnostics: rings of the port's capacities, filled by the tests.
namespace {
// Each total counts the entries added since the last reset and is not wrapped, while the slot is
// the total modulo the ring's capacity. A reset zeroes the totals but not the slots, so a reader
// must take the valid range from the total and not from what a slot holds.
struct FakeSioRings {
    SioTraceEntry trace[k_sio_trace_ring_size];
    SioIrqEntry irq[k_sio_irq_ring_size];
    SioCardTxn txns[k_sio_card_txn_ring_size];
    SioCardHandoffEntry handoff[k_sio_card_handoff_ring_size];
    uint32_t trace_total, irq_total, txn_total, handoff_total;
} s_sio_rings;
}  // namespace

void fake_sio_trace_add(SioTraceEntry entry) { s_sio_rings.trace[s_sio_rings.trace_total++ % k_sio_trace_ring_size] = entry; }
void fake_sio_irq_add(SioIrqEntry entry) { s_sio_rings.irq[s_sio_rings.irq_total++ % k_sio_irq_ring_size] = entry; }
// The number is assigned here, counting from 0, and replaces any the test put in, so numbers and
// ring positions cannot drift apart.
void fake_sio_txn_close(SioCardTxn txn) {
    txn.seq = s_sio_rings.txn_total;
    s_sio_rings.txns[s_sio_rings.txn_total++ % k_sio_card_txn_ring_size] = txn;
}
void fake_sio_handoff_add(SioCardHandoffEntry entry) {
    s_sio_rings.handoff[s_sio_rings.handoff_total++ % k_sio_card_handoff_ring_size] = entry;
}

// The index is the slot the next entry will take, which is also the oldest entry once the ring has
// wrapped. For a capacity of N and a total of N + 2 the index is 2 and the newest entry sits in
// slot 1. The pointer is to the ring itself, not to a copy.
uint32_t sio_get_trace(SioTraceEntry **ring, int32_t *index) {
    *ring = s_sio_rings.trace;
    *index = (int32_t)(s_sio_rings.trace_total % k_sio_trace_ring_size);
    return s_sio_rings.trace_total;
}
uint32_t sio_get_irq_ring(SioIrqEntry **ring, int32_t *index) {
    *ring = s_sio_rings.irq;
    *index = (int32_t)(s_sio_rings.irq_total % k_sio_irq_ring_size);
    return s_sio_rings.irq_total;
}
// An open transaction is only flagged here and is not in the ring; sio_get_card_txn_live hands it
// out, and returns null when none is open.
uint32_t sio_get_card_txns(SioCardTxn **ring, int32_t *index, int32_t *open) {
    *ring = s_sio_rings.txns;
    *index = (int32_t)(s_sio_rings.txn_total % k_sio_card_txn_ring_size);
    *open = g_fake.sio_txn_open;
    return s_sio_rings.txn_total;
}
SioCardTxn *sio_get_card_txn_live(void) { return g_fake.sio_txn_open ? &g_fake.sio_txn_live : nullptr; }
// The count is the full total, not limited to the capacity, so a reader has to cap it with
// sio_card_handoff_cap before walking the ring.
SioCardHandoffEntry *sio_get_card_handoff(int32_t *index, int32_t *count) {
    *index = (int32_t)(s_sio_rings.handoff_total % k_sio_card_handoff_ring_size);
    *count = (int32_t)s_sio_rings.handoff_total;
    return s_sio_rings.handoff;
}
int32_t sio_card_handoff_cap(void) { return (int32_t)k_sio_card_handoff_ring_size; }
int32_t sio_card_handoff_armed(void) { return 0; }
// Each field holds its own index, so a command that prints a field under the wrong name or out of
// order gives a visibly wrong number.
void sio_get_card_arm_audit(uint32_t out[21]) {
    for (uint32_t i = 0; i < 21; ++i) out[i] = i;
}
int32_t sio_get_card_arm_countdown_after(void) { return -1; }
uint32_t sio_get_mc_probe_count(void) { return 0; }
uint32_t sio_get_mc_ack_count(void) { return 0; }
uint32_t sio_get_mc_cmd_count(void) { return 0; }
uint32_t sio_get_mc_read_count(void) { return g_fake.sio_mc_reads; }
uint32_t sio_get_mc_read_done(void) { return 0; }
uint32_t sio_get_mc_last_caller(void) { return 0; }
uint32_t sio_get_mc_abort_count(void) { return 0; }
uint32_t sio_get_mc_abort_state(void) { return 0; }
uint32_t sio_get_mc_abort_ctrl(void) { return 0; }
uint32_t sio_get_tx_gated(void) { return 0; }
uint32_t sio_get_last_ctrl_on_tx(void) { return 0; }
uint16_t sio_peek_stat(void) { return g_fake.sio_stat; }
uint16_t sio_peek_ctrl(void) { return 0; }
uint8_t sio_peek_rx_data(void) { return 0xFF; }
uint32_t sio_get_pad_buttons(void) { return 0xFFFF; }
// Port 0's pad: connected, digital, nothing pressed; port 1: an analog pad with its mode locked.
int32_t sio_get_pad_buttons_slot(int32_t port) { return port ? 0xFFF7 : 0xFFFF; }
bool sio_get_pad_connected(int32_t) { return true; }
uint32_t sio_get_pad_analog(int32_t port) { return port ? 1 : 0; }
bool sio_get_pad_mode_locked(int32_t port) { return port == 1; }
// Port 1 reports 100, 101, 102 and 103, so swapped axes can be told apart, while port 0 rests at
// the centre value 128.
void sio_get_pad_sticks(int32_t port, uint8_t out[4]) {
    for (int i = 0; i < 4; ++i) out[i] = (uint8_t)(port ? 100 + i : 128);
}
void sio_get_pad_negcon(int32_t, uint8_t out[3]) { out[0] = out[1] = out[2] = 0; }
void sio_get_burst_stats(SioBurstStats *out) { *out = SioBurstStats{}; }

// The cards' images in memory.
int32_t memcard_debug_info(int32_t slot, const char **path, uint8_t header[2], int32_t *present, int32_t *dirty) {
    if (slot < 0 || slot > 1) return -1;
    const std::vector<uint8_t> &image = g_fake.memcard_image[slot];
    *path = g_fake.memcard_path[slot].c_str();
    header[0] = image.size() > 0 ? image[0] : 0;
    header[1] = image.size() > 1 ? image[1] : 0;
    *present = !image.empty();
    *dirty = g_fake.memcard_dirty[slot];
    return 0;
}
uint32_t memcard_debug_read_buffer(int32_t slot, uint32_t offset, uint32_t length, uint8_t *dst) {
    // The offset is checked before the subtraction below, which would otherwise wrap for an offset
    // past the end. With an image of 131072 bytes, offset 131070 and length 16 copy 2 bytes;
    // offset 131072 copies none.
    if (slot < 0 || slot > 1 || offset >= g_fake.memcard_image[slot].size()) return 0;
    const uint32_t n = std::min<uint32_t>(length, (uint32_t)g_fake.memcard_image[slot].size() - offset);
    memcpy(dst, g_fake.memcard_image[slot].data() + offset, n);
    return n;
}
#endif

// ---------------------------------------------------------------------------------------------------------
// CD-ROM drive

#ifndef KORVALITH_FAKES_REAL_CDROM  // runs that boot a disc image link the real drive
uint8_t cdrom_read(uint32_t) { return g_fake.cdrom_register; }
void cdrom_write(uint32_t address, uint32_t value) { g_fake.cdrom_writes.push_back({address, value}); }
// Bit 2 is the drive's bit in the interrupt mask. With it disabled the answer is all ones, so a
// masked drive does not bound how far the core may run.
uint32_t cdrom_cycles_to_irq(uint32_t mask) { return (mask & 4u) ? g_fake.cdrom_distance : 0xFFFFFFFFu; }
// Up to the count-down end, from the devices' clock (every cycle the drive was advanced).
namespace {
// The end itself does not count as quiet: with 900 cycles advanced and a quiet end at 1000, a step
// of 99 only counts down but a step of 100 reaches the end and answers false. Both public queries
// go through here, so they cannot disagree.
bool fake_cdrom_counts_down(uint32_t cycles) {
    return g_fake.cdrom_counts_down && g_fake.cdrom_advanced + cycles < g_fake.cdrom_quiet_until;
}
}  // namespace
bool cdrom_advance_counts_down(uint32_t cycles) { return fake_cdrom_counts_down(cycles); }
// The kept clock stays 0: every read asks.
uint64_t g_cdrom_read_quiet_before;
bool cdrom_read_counts_down(uint32_t cycles) { return fake_cdrom_counts_down(cycles); }
// The running sum is the clock that fake_cdrom_counts_down compares with. The call count is kept
// beside it so that a test can tell one long advance from many short ones of the same total.
void cdrom_advance(uint32_t cycles) {
    g_fake.cdrom_advanced += cycles;
    ++g_fake.cdrom_advance_calls;
}
// Both conditions are needed: queued words stay hidden until the test sets the request flag, and
// the flag alone does not make an empty queue ready.
int cdrom_dma_ready(void) { return g_fake.cdrom_request && !g_fake.cdrom_dma_words.empty(); }
uint32_t cdrom_dma_read(void) {
    // A read while not ready returns 0 and takes nothing, so the queued words are still there when
    // the request is raised later.
    if (!cdrom_dma_ready()) return 0;
    uint32_t v = g_fake.cdrom_dma_words.front();
    g_fake.cdrom_dma_words.pop_front();
    return v;
}
uint32_t cdrom_dma_sector_word_count(void) { return g_fake.cdrom_sector_words; }
int32_t cdrom_get_setloc_lba(void) { return g_fake.cdrom_lba; }
int cdrom_load_in_progress(void) { return g_fake.cdrom_loading; }

// The drive's diagnostics: rings of the drive's capacities, filled by the tests.
namespace {
// These follow the same scheme as the port's rings: unwrapped totals, and slots that outlive a
// clear. Here every record also carries its sequence number, which is what lets
// cdrom_timing_record recognise a slot that has been reused.
struct FakeCdromRings {
    CdromTraceEntry trace[k_cdrom_trace_entries];
    CdromCommandRecord commands[k_cdrom_command_history_entries];
    CdromSectorRecord sectors[k_cdrom_sector_history_entries];
    CdromTimingRecord timing[k_cdrom_timing_entries];
    uint64_t trace_total, command_total, sector_total, timing_total;
} s_cdrom_rings;
}  // namespace

// The entry gets its number before it is stored, and the slot follows from that number, so entry s
// is found in slot s modulo the capacity for as long as it has not been overwritten.
void fake_cdrom_trace_add(CdromTraceEntry entry) {
    entry.seq = s_cdrom_rings.trace_total++;
    s_cdrom_rings.trace[entry.seq % k_cdrom_trace_entries] = entry;
}
void fake_cdrom_command_add(CdromCommandRecord record) {
    record.seq = s_cdrom_rings.command_total++;
    s_cdrom_rings.commands[record.seq % k_cdrom_command_history_entries] = record;
}
void fake_cdrom_sector_add(CdromSectorRecord record) {
    record.seq = s_cdrom_rings.sector_total++;
    s_cdrom_rings.sectors[record.seq % k_cdrom_sector_history_entries] = record;
}
void fake_cdrom_timing_add(CdromTimingRecord record) {
    record.seq = s_cdrom_rings.timing_total++;
    s_cdrom_rings.timing[record.seq % k_cdrom_timing_entries] = record;
}

bool cdrom_has_disc(void) { return g_fake.cdrom_disc; }
void cdrom_debug_snapshot(CdromDebugSnapshot *out) {
    *out = g_fake.cdrom_snapshot;
    // The trace number is taken from the ring after the snapshot is copied, so it agrees with
    // cdrom_debug_get_trace; a value the test sets in the snapshot for this field is replaced.
    out->trace_seq = s_cdrom_rings.trace_total;
}
uint64_t cdrom_debug_get_trace(const CdromTraceEntry **out) {
    *out = s_cdrom_rings.trace;
    return s_cdrom_rings.trace_total;
}
// Only the total goes back to 0. The old entries remain in memory until new ones, numbered from 0
// again, take their slots.
void cdrom_debug_clear_trace(void) { s_cdrom_rings.trace_total = 0; }
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out) {
    *out = s_cdrom_rings.commands;
    return s_cdrom_rings.command_total;
}
void cdrom_debug_clear_command_history(void) { s_cdrom_rings.command_total = 0; }
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out) {
    *out = s_cdrom_rings.sectors;
    return s_cdrom_rings.sector_total;
}
void cdrom_debug_clear_sector_history(void) { s_cdrom_rings.sector_total = 0; }
uint64_t cdrom_timing_total(void) { return s_cdrom_rings.timing_total; }
bool cdrom_timing_record(int64_t seq, CdromTimingRecord *out) {
    const CdromTimingRecord &r = s_cdrom_rings.timing[(uint64_t)seq % k_cdrom_timing_entries];
    // Three cases are refused: a negative number, one not yet written, and one whose slot now
    // holds a later record. After N + 1 additions to a ring of N, number 0 maps to slot 0, which
    // holds record N, so it is refused. The total check also hides records left over from before a
    // reset.
    if (seq < 0 || (uint64_t)seq >= s_cdrom_rings.timing_total || r.seq != (uint64_t)seq) return false;
    *out = r;
    return true;
}
// Only counts the request; the records and their total stay as they are, so a test checks the
// counter and not an emptied ring.
void cdrom_timing_reset(void) { ++g_fake.cdrom_timing_resets; }
// Writes a bare member without braces, for the caller to place inside an object of its own.
void cdrom_timing_stats_json(char *buffer, int size) {
    snprintf(buffer, (size_t)size, "\"records\":%llu", (unsigned long long)s_cdrom_rings.timing_total);
}
int cdrom_get_bursts(CdromReadBurst *out, int max) {
    int n = std::min<int>(max, (int)g_fake.cdrom_bursts.size());
    // Bursts are handed out newest first: from a list of a, b, c a maximum of 2 gives c and then
    // b.
    for (int i = 0; i < n; ++i) out[i] = g_fake.cdrom_bursts[g_fake.cdrom_bursts.size() - 1 - (size_t)i];
    return n;
}
uint32_t cdrom_get_burst_total(void) { return g_fake.cdrom_burst_total; }
// The info is filled in before the offset is checked, so a caller gets it even when no bytes are
// copied. From a sector of 2048 bytes, offset 2040 with a size of 64 copies the last 8 and returns
// 8.
int cdrom_debug_copy_last_sector(uint32_t offset, int32_t size, uint8_t *dst, CdromLastSectorInfo *info) {
    *info = g_fake.cdrom_last_info;
    const std::vector<uint8_t> &sector = g_fake.cdrom_last_sector;
    if (offset >= sector.size()) return 0;
    const size_t n = std::min(sector.size() - offset, (size_t)size);
    memcpy(dst, sector.data() + offset, n);
    return (int)n;
}
// The rate is clamped on the way in, so the getter returns the value in force and not the one
// asked for: 0 becomes 1 and 10000 becomes 4096.
void cdrom_set_instant_rate(int rate) { g_fake.cdrom_instant_rate = std::clamp(rate, 1, 4096); }
int cdrom_get_instant_rate(void) { return g_fake.cdrom_instant_rate; }
void cdrom_warm_route_set_enabled(bool enabled) { g_fake.cdrom_warm_enabled = enabled; }
void cdrom_warm_route_stats_json(char *buffer, int size) {
    snprintf(buffer, (size_t)size, "\"enabled\":%d", g_fake.cdrom_warm_enabled);
}
void debug_force_cd_reinsert(void) { ++g_fake.cdrom_reinserts; }
int cdrom_disc_roster_count(void) { return (int)g_fake.cdrom_roster.size(); }
// Discs are numbered from 1. A number outside the roster gives an empty string, not null, so the
// result can be printed without a check.
const char *cdrom_disc_roster_path(int n) {
    return n >= 1 && n <= cdrom_disc_roster_count() ? g_fake.cdrom_roster[(size_t)n - 1].c_str() : "";
}
int cdrom_disc_selected(void) { return g_fake.cdrom_selected; }
// A refused number leaves the earlier selection in place.
bool cdrom_disc_select(int n) {
    if (n < 1 || n > cdrom_disc_roster_count()) return false;
    g_fake.cdrom_selected = n;
    return true;
}
uint32_t cdrom_mounted_sector_count(void) { return g_fake.cdrom_disc ? 333000 : 0; }
int cdrom_mounted_track_count(void) { return g_fake.cdrom_disc ? 1 : 0; }
bool cdrom_xa_stream_active(void) { return g_fake.cdrom_xa_active; }
uint64_t cdrom_get_dataready_fires(void) { return g_fake.cdrom_dataready_fires; }
#endif

// ---------------------------------------------------------------------------------------------------------
// SPU and MDEC

uint32_t spu_read(uint32_t) { return g_fake.spu_register; }
void spu_write(uint32_t address, uint32_t value) { g_fake.spu_writes.push_back({address, value}); }
uint32_t spu_ctrl_read(void) { return g_fake.spu_ctrl; }
void spu_dma_write(uint32_t word) { g_fake.spu_dma_in.push_back(word); }
// Each word read is one higher than the last, so a lost, repeated or reordered word in a transfer
// shows up in the memory it was written to.
uint32_t spu_dma_read(void) { return g_fake.spu_dma_next++; }

// The low three address bits choose the register: 0x1F801820 is the data register and reads 0,
// 0x1F801824 gives 4 and reads the status.
uint32_t mdec_read(uint32_t address) { return (address & 7) ? g_fake.mdec_status : 0; }
void mdec_write(uint32_t address, uint32_t value) { g_fake.mdec_writes.push_back({address, value}); }
int mdec_dma_write_ready(void) { return g_fake.mdec_write_ready; }
void mdec_dma_write_word(uint32_t word) { g_fake.mdec_in.push_back(word); }
// The limit applies to each call, not to the whole transfer. With a limit of 32 and 40 words
// offered, 32 are taken and the result tells the caller to offer the other 8 again. The
// write-ready flag is not looked at here.
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count) {
    uint32_t n = count < g_fake.mdec_accept_limit ? count : g_fake.mdec_accept_limit;
    for (uint32_t i = 0; i < n; ++i) g_fake.mdec_in.push_back(words[i]);
    return n;
}
// Kept as the MDEC keeps it: the answer stands until the next word is read.
int8_t g_mdec_read_ready = -1;
// Works the answer out afresh and also leaves it in g_mdec_read_ready, where 1 is ready, 0 is not
// ready and -1 means that nobody has asked since the last read.
int mdec_dma_read_ready(void) {
    const bool ready = g_fake.mdec_read_ready && !g_fake.mdec_out.empty();
    g_mdec_read_ready = ready ? 1 : 0;
    return ready;
}
uint32_t mdec_dma_read_word(void) {
    // The kept answer is dropped before anything else, because taking this word may empty the
    // queue and make a kept 1 untrue.
    g_mdec_read_ready = -1;
    if (g_fake.mdec_out.empty()) return 0;
    uint32_t v = g_fake.mdec_out.front();
    g_fake.mdec_out.pop_front();
    return v;
}
void mdec_debug_dma_in_start(uint32_t) {}
// Totals are summed over all ended input transfers, so a test that runs several compares against
// the sum.
void mdec_debug_dma_in_end(uint32_t, uint32_t total) { g_fake.mdec_in_end_total += total; }
void mdec_debug_dma_out_start(uint32_t) {}
void mdec_debug_dma_out_end(uint32_t) {}

void spu_debug_info(SpuDebugInfo *info) { *info = g_fake.spu_info; }
void spu_get_global_state(SpuGlobalState *state) { *state = g_fake.spu_global; }
void spu_get_voice_state(int voice, SpuVoiceState *state) { *state = g_fake.spu_voice[voice]; }
// Each byte is the low eight bits of its own position, so a wrong offset shows in the data. The
// position is checked before it is subtracted from the 512 KiB size: 0x7FFFE with a length of 16
// gives 2 bytes, 0xFE and 0xFF. A null destination yields 0.
uint32_t spu_ram_peek(uint32_t position, void *destination, uint32_t length) {
    if (!destination || position > 0x7FFFF) return 0;
    const uint32_t n = std::min(length, 0x80000 - position);
    for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t *>(destination)[i] = (uint8_t)(position + i);
    return n;
}
uint64_t spu_event_total(void) { return g_fake.spu_events.size(); }
// Copies the newest events but keeps them oldest first: with 5 events and room for 2, the caller
// gets events 3 and 4 in that order.
uint32_t spu_event_get(SpuEvent *records, uint32_t count) {
    const uint32_t n = (uint32_t)std::min<size_t>(count, g_fake.spu_events.size());
    std::copy(g_fake.spu_events.end() - n, g_fake.spu_events.end(), records);
    return n;
}
void spu_event_reset(void) {
    g_fake.spu_events.clear();
    ++g_fake.spu_event_resets;
}

void mdec_debug_get_state(MdecDebugState *state) { *state = g_fake.mdec_state; }
uint32_t mdec_get_decode_count(void) { return g_fake.mdec_decodes; }
uint64_t mdec_debug_get_event_total(void) { return g_fake.mdec_trace_total; }
// Records are made up from their number rather than stored, and only the last 4096 exist. With a
// total of 5000, a request from 0 starts at 904; room for 10 then gives 904 to 913. The end is
// exclusive and is cut to the total.
uint32_t mdec_debug_copy_events(uint64_t first, uint64_t last, MdecTraceRecord *records, uint32_t count) {
    const uint64_t total = g_fake.mdec_trace_total;
    uint32_t n = 0;
    for (uint64_t seq = std::max(first, total > 4096 ? total - 4096 : 0); seq < std::min(last, total) && n < count; ++seq)
        records[n++] = MdecTraceRecord{seq, (uint32_t)seq, (uint32_t)(seq % 12), (uint32_t)seq, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    return n;
}
void mdec_debug_clear(void) {
    g_fake.mdec_trace_total = 0;
    ++g_fake.mdec_clears;
}

// ---------------------------------------------------------------------------------------------------------
// Host audio output, front end and the services around the emulation

int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *correction, int *legacy, int *host_rate) {
    *fill_ms = g_fake.audio_out_fill_ms;
    *target_ms = g_fake.audio_out_target_ms;
    *underruns = g_fake.audio_out_underruns;
    *overflows = g_fake.audio_out_overflows;
    *correction = g_fake.audio_out_correction;
    *legacy = g_fake.audio_out_legacy;
    *host_rate = g_fake.audio_out_rate;
    return g_fake.audio_out_active;
}
void debug_get_fmv_config(int *auto_skip, uint32_t *table, uint32_t *movie_id, uint32_t *no_xa_hold,
                          const char **config_path) {
    *auto_skip = g_fake.fmv_auto_skip;
    *table = g_fake.fmv_table;
    *movie_id = g_fake.fmv_movie;
    *no_xa_hold = g_fake.fmv_no_xa_hold;
    *config_path = g_fake.fmv_config_path;
}

namespace {

// As the producers write: as much of the text as fits with its NUL.
int copy_cut(const std::string &text, char *out, size_t size) {
    if (size) snprintf(out, size, "%s", text.c_str());
    return (int)text.size();
}

}  // namespace

int game_options_debug_json(char *buffer, size_t size) { return copy_cut(g_fake.game_options_json, buffer, size); }
// Unlike game_options_debug_json, this reports what was actually stored: ten characters into a
// buffer of 8 return 7. A negative result set by the test is passed on as it is, and the buffer is
// then left alone.
int text_xlate_debug_json(const char *op, char *buf, size_t size) {
    g_fake.xlate_sub = op;
    return g_fake.xlate_result < 0 ? g_fake.xlate_result : std::min<int>(copy_cut(g_fake.xlate_json, buf, size), (int)size - 1);
}
extern "C" int psx_resident_status_json(char *out, uint32_t out_size) {
    // All or nothing: the text must leave room for its NUL, so a text of 64 characters needs a
    // buffer of 65. When it does not fit, the buffer is not touched and the result is 0.
    if (g_fake.resident_status_json.size() >= out_size) return 0;
    copy_cut(g_fake.resident_status_json, out, out_size);
    return 1;
}
extern "C" int psx_resident_events_json(char *out, uint32_t out_size, uint64_t frame_lo, uint64_t frame_hi,
                                        uint32_t max_entries) {
    // The arguments are kept before the size check, so a test can see what was asked for even when
    // the call is refused for lack of room.
    g_fake.resident_frame_lo = frame_lo;
    g_fake.resident_frame_hi = frame_hi;
    g_fake.resident_max_entries = max_entries;
    if (g_fake.resident_events_json.size() >= out_size) return 0;
    copy_cut(g_fake.resident_events_json, out, out_size);
    return 1;
}
// Fills as many entries as there is room for but returns how many exist: 5 counters with a
// capacity of 3 fill 3 and return 5, so callers must bound their loop by the capacity too. The
// names are borrowed from g_fake.
extern "C" int psx_mod_counters_snapshot(const char **names, uint64_t *totals, uint64_t *last_vblanks, int capacity,
                                         uint64_t *overflow) {
    const int n = std::min<int>(capacity, (int)g_fake.mod_counter_names.size());
    for (int i = 0; i < n; ++i) {
        names[i] = g_fake.mod_counter_names[i].c_str();
        totals[i] = g_fake.mod_counter_totals[i];
        last_vblanks[i] = 100 + i;
    }
    *overflow = g_fake.mod_counter_overflow;
    return (int)g_fake.mod_counter_names.size();
}
const char *host_launch_timing_stage_name(int32_t stage) {
    static const char *const k_names[] = {"provider_commit", "runtime_commit", "commit"};
    return stage >= 0 && stage < 3 ? k_names[stage] : "unknown";
}
uint32_t host_launch_timing_snapshot(HostLaunchTimingRecord *out, uint32_t capacity, uint64_t *written,
                                     uint64_t *overwritten) {
    const std::vector<HostLaunchTimingRecord> &ring = g_fake.launch_timings;
    // The smallest of three limits wins: the caller's room, what the test has added, and the
    // capacity of the real ring. The newest n records are then copied, oldest first. Records left
    // out only because the caller's room was small are not counted as overwritten.
    const uint32_t n = (uint32_t)std::min<size_t>({capacity, ring.size(), k_host_launch_timing_capacity});
    std::copy(ring.end() - n, ring.end(), out);
    *written = ring.size();
    *overwritten = ring.size() > k_host_launch_timing_capacity ? ring.size() - k_host_launch_timing_capacity : 0;
    return n;
}
uint64_t load_transition_total(void) { return g_fake.load_transitions.size(); }
int load_transition_get(uint64_t seq, LoadTransitionRecord *out) {
    const uint64_t total = g_fake.load_transitions.size();
    // The last 512 records can be read: with a total of 600, number 88 is the oldest that answers,
    // since 600 - 88 = 512. Testing for seq past the end first keeps the subtraction from
    // wrapping.
    if (seq >= total || total - seq > 512) return 0;
    *out = g_fake.load_transitions[seq];
    return 1;
}

// ---------------------------------------------------------------------------------------------------------
// Precision tracking, overlays, interpreter, load/store shadow, data shards

// Tracking reads as on, so every invalidation the core asks for reaches the recorder.
int g_pgxp_active = 1;
void pgxp_invalidate_word_slow(uint32_t address) { g_fake.pgxp_invalidated.push_back(address); }
// No RAM shadows, so the transfers' in-line forgetting takes the recorded call too; weak, because the
// compiled-code stand-ins linked beside these define their own.
__attribute__((weak)) PGXPValue *g_pgxp_ram = nullptr;
__attribute__((weak)) int g_pgxp_plain = 1;
// Writes one entry for each word into the same list as the single-word call, so a run at 0x100
// with a count of 2 records 0x100 and 0x104, and a test need not care which way the core took.
void pgxp_transfer_forget_run(uint32_t physical, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) g_fake.pgxp_invalidated.push_back(physical + 4 * i);
}

void (*g_overlay_flush_pending_cycles)(void);
void overlay_loader_note_code_write(void) { ++g_fake.overlay_code_writes; }
void overlay_loader_active_write_check(uint32_t address, uint32_t width) { g_fake.overlay_active_checks.emplace_back(address, width); }
void overlay_loader_resync_validation_after_restore(void) {}
void overlay_loader_shadow_escape_fixup(uint64_t) {}
void overlay_loader_shadow_scheduler_escape_fixup(void) { ++g_fake.scheduler_escape_fixups; }
int overlay_loader_shadow_native_thread_switch_bail(void) { return g_fake.thread_switch_bail; }
uint32_t overlay_loader_get_inprogress(void) { return 0; }
uint32_t overlay_loader_native_inprogress(void) { return 0; }
int overlay_loader_load_frozen(void) { return 0; }
int overlay_loader_registered_count(void) { return 0; }
// Each numeric output may be null. The text buffers are not written, so a caller has to give them
// their contents beforehand.
void overlay_loader_get_status(uint32_t *active, int *registered, int *checked, char *, int, char *, int, uint32_t *, int,
                               int *checked_count, uint32_t *last_crc, uint32_t *file_found) {
    if (active) *active = 0;
    if (registered) *registered = 0;
    if (checked) *checked = 0;
    if (checked_count) *checked_count = 0;
    if (last_crc) *last_crc = 0;
    if (file_found) *file_found = 0;
}
void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *reserved, uint64_t *disp_native,
                                 uint64_t *disp_interp, uint64_t *stale, uint32_t *pc, uint32_t *addr, uint32_t *size,
                                 uint32_t *dlls, uint32_t *revalidations) {
    for (uint32_t *p : {loads, invalidations, reserved, pc, addr, size, dlls, revalidations})
        if (p) *p = 0;
    for (uint64_t *p : {disp_native, disp_interp, stale})
        if (p) *p = 0;
}
// The loader as the overlay debug commands see it (no test program here links the real one).
void overlay_loader_rescan(void) { ++g_fake.overlay_rescans; }
// The text holds a backslash and quotation marks on purpose to exercise escaping: a command that
// puts it into JSON without escaping it produces text that does not parse.
const char *overlay_loader_last_msg(void) { return "fake \\ \"loader\""; }
int overlay_loader_candidate_count(void) { return 0; }
OverlayCandidate *overlay_loader_candidate(int) { return nullptr; }
uint64_t overlay_loader_candidate_overflow(void) { return 0; }
uint32_t overlay_loader_pair_aliases(void) { return 0; }
uint32_t overlay_loader_range_link_count(void) { return 0; }
int overlay_loader_range_index_overflow(void) { return 0; }
uint32_t overlay_loader_lazy_manifest_count(void) { return 0; }
int overlay_loader_lazy_manifest_overflow(void) { return 0; }
void overlay_loader_get_reload_debug(int *valid, uint32_t *blacklists, int *candidates, int *modules, uint32_t *crc,
                                     uint64_t *rehashes, uint64_t *misses, uint32_t *crc_again) {
    for (int *p : {valid, candidates, modules})
        if (p) *p = 0;
    for (uint32_t *p : {blacklists, crc, crc_again})
        if (p) *p = 0;
    for (uint64_t *p : {rehashes, misses})
        if (p) *p = 0;
}
uint64_t overlay_loader_gen_fastpath(void) { return 0; }
uint64_t overlay_loader_segment_alias_interp(void) { return 0; }
uint64_t overlay_loader_segment_native(void) { return 0; }
int overlay_loader_dump_candidates(char *buffer, int size) { return snprintf(buffer, size, "[]"); }
int overlay_loader_dump_candidates_at(uint32_t, char *buffer, int size) { return snprintf(buffer, size, "[]"); }
int overlay_loader_dump_lazy_at(uint32_t address, char *buffer, int size) {
    return snprintf(buffer, size, "{\"recovered_region\":\"0x%08X\",\"entries\":[]}", address);
}
int overlay_loader_dump_native_ring(char *buffer, int size) { return snprintf(buffer, size, "{\"recent\":[]}"); }
int overlay_loader_write_fp_file(const char *) { return 0; }
void overlay_loader_set_native_exec(int on) { g_fake.overlay_native_exec = on; }
int overlay_loader_get_native_exec(void) { return g_fake.overlay_native_exec; }
void overlay_loader_set_irq_suppress(int on, uint32_t rate_limit) {
    g_fake.overlay_irq_suppress = on;
    g_fake.overlay_irq_rate_limit = rate_limit;
    // Switching suppression off also drops the count of suppressed interrupts, while switching it
    // on, or changing the limit, keeps the count.
    if (!on) g_fake.overlay_irq_suppressed = 0;
}
void overlay_loader_get_irq_suppress(int *on, uint32_t *rate_limit, uint64_t *suppressed) {
    if (on) *on = g_fake.overlay_irq_suppress;
    if (rate_limit) *rate_limit = g_fake.overlay_irq_rate_limit;
    if (suppressed) *suppressed = g_fake.overlay_irq_suppressed;
}
int overlay_loader_native_block_add(uint32_t address) {
    // The address is reduced to its physical form, so 0x80098000 and 0xA0098000 are both listed as
    // 0x00098000. Repeated additions are kept as separate entries.
    g_fake.overlay_native_block.push_back(address & 0x1FFFFFFF);
    return 1;
}
void overlay_loader_native_block_clear(void) { g_fake.overlay_native_block.clear(); }
// Returns how many addresses were written, which is at most max, so a full buffer does not reveal
// whether more were left out.
int overlay_loader_native_block_list(uint32_t *out, int max) {
    int count = 0;
    for (uint32_t address : g_fake.overlay_native_block)
        if (count < max) out[count++] = address;
    return count;
}
uint64_t overlay_loader_native_block_hits(void) { return 0; }
void overlay_loader_cps_probe_set(uint32_t address) { g_fake.overlay_probe = address & 0x1FFFFFFF; }
void overlay_loader_cps_probe_get(uint32_t *address, uint32_t *hits, int *found, int *candidate, int *ranges,
                                  int *matched, int *outcome, int *in_range) {
    if (address) *address = g_fake.overlay_probe;
    if (hits) *hits = 0;
    for (int *p : {found, in_range})
        if (p) *p = 0;
    if (candidate) *candidate = -2;
    for (int *p : {ranges, matched, outcome})
        if (p) *p = -1;
}
void overlay_loader_set_diff_mode(int on) { g_fake.overlay_diff_mode = on; }
int overlay_loader_dump_shadow(char *buffer, int size) {
    return snprintf(buffer, size, "{\"diff_mode\":%d,\"records\":[]}", g_fake.overlay_diff_mode);
}
int overlay_loader_dump_shadow_detail(char *buffer, int size) { return snprintf(buffer, size, "{\"captured\":0}"); }
void overlay_capture_before_dma(uint32_t address, uint32_t bytes) { g_fake.captures_before.emplace_back(address, bytes); }
void overlay_capture_on_dma(uint32_t address, uint32_t bytes, const uint8_t *) { g_fake.captures_on.emplace_back(address, bytes); }

#ifndef KORVALITH_FAKES_REAL_INTERP  // the interpreter tests link the real one
int dirty_ram_dispatch(CPUState *ctx, uint32_t address, uint32_t return_address) {
    return g_fake.dirty_dispatch ? g_fake.dirty_dispatch(ctx, address, return_address) : 0;
}
void dirty_ram_ld_delay_discard(void) {}
void dirty_ram_irq_ambient_resync_after_restore(void) {}
// These are the variables other code links to by name. With no initialiser they start at zero, but
// fake_reset puts back only some of them by name; a test that changes one it does not list should
// restore that one itself.
uint32_t g_dirty_safe_resume_pc;
int32_t g_cosim_dirty_pump_site;
uint32_t g_dirty_interp_active;
int32_t g_call_unit_depth;
int32_t g_exec_phase;
int32_t psx_exec_phase(void) { return g_exec_phase; }
int32_t g_precise_mode;
uint32_t g_dirty_ram_exec_page_bitmap[64];
uint8_t g_dirty_ram_exec_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
uint8_t g_dirty_ram_dispatch_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
uint8_t g_dirty_ram_dispatch_seg_bitmap[3][k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
// This starting value and the one for g_overlay_region_floor are repeated in fake_reset; change
// both places together, or the first test sees other bounds than the later ones.
uint32_t g_text_image_lo = 0x10000;
uint32_t g_overlay_region_floor = 0x98000;
DirtyRamBlockLog g_dirty_ram_block_log;
uint64_t g_dirty_ram_block_log_seq;
uint64_t g_dirty_ram_unsupported_midblock;
uint32_t g_dirty_ram_last_unsupported_pc;
uint32_t g_dirty_ram_last_unsupported_insn;
const char *g_dirty_ram_last_unsupported_reason;
uint32_t g_dirty_ram_last_unsupported_entry;
uint32_t g_dirty_ram_last_unsupported_entry_ra;
uint32_t g_dirty_ram_last_unsupported_entry_sp;
uint32_t g_dirty_ram_last_unsupported_insns;
uint64_t g_dirty_ram_blocks_run;
uint64_t g_dirty_ram_insns_run;
uint64_t g_dirty_pump_count;
uint64_t g_dirty_pump_max_gap_insns;
int dirty_ram_re954_json(char *, int) { return 0; }
int dirty_ram_xprobe_json(char *, int) { return 0; }
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_guard_yields;
uint64_t g_async_rfe_fire_count;
uint64_t g_sentinel_reach_dirty;
uint64_t g_sentinel_reach_traps;
uint64_t g_pczero_count;
uint32_t g_pczero_addr;
uint32_t g_pczero_ra;
int32_t g_pczero_in_exc;
uint32_t g_pczero_async_rfe;
uint32_t g_pczero_dirty_safe;
uint64_t g_slice_fired;
uint64_t g_slice_irq_taken;
uint32_t g_slice_entry_deliverable;
uint32_t g_slice_last_block;
uint32_t g_slice_last_first_pc;
uint32_t g_slice_last_first_insn;
uint32_t g_slice_last_committed;
uint32_t g_slice_last_istat;
uint32_t g_slice_last_imask;
uint32_t g_slice_last_sr;
void dirty_ram_xprobe_arm(int frame_trip, int stk_kb, int warmup) { g_fake.xprobe_arm = {frame_trip, stk_kb, warmup}; }
// Replaces the whole watch list. Base 0 lets numbers be decimal or 0x-prefixed, and exactly one
// separating character is skipped after each. So 0x10,0x20 gives two targets, while in 0x10,,0x20
// the second parse starts on a comma, converts nothing and ends the list with one.
void dirty_ram_xprobe_watch_set(const char *text) {
    g_fake.xprobe_targets.clear();
    for (char *end = nullptr; *text; text = *end ? end + 1 : end) {
        const uint32_t target = (uint32_t)strtoul(text, &end, 0);
        if (end == text) break;
        g_fake.xprobe_targets.push_back(target);
    }
}
int dirty_ram_xprobe_watch_count(void) { return (int)g_fake.xprobe_targets.size(); }
int dirty_ram_xprobe_watch_get(int index, uint32_t *out) {
    if (index < 0 || index >= (int)g_fake.xprobe_targets.size()) return 0;
    *out = g_fake.xprobe_targets[(size_t)index];
    return 1;
}
#endif
// Capture and the compile job: no test that links these doubles links their modules.
const char *autocompile_degraded_reason(void) { return nullptr; }
// The run count comes from provider_requests, so a compile job started through
// code_provider_active shows up in this status.
void autocompile_status_json(char *buffer, size_t size) {
    snprintf(buffer, size, "{\"degraded\":0,\"configured\":1,\"state\":\"idle\",\"runs\":%d}", g_fake.provider_requests);
}
void overlay_capture_write_json(void) { ++g_fake.capture_writes; }
int overlay_capture_count(void) { return g_fake.capture_entries; }
// Chooses between two tables that differ only in whether they have a request function, so a test
// can cover a provider that cannot start jobs. The function counts the call first and then returns
// whatever the test set as the outcome. The tables are static, so the returned pointer stays
// valid.
const code_provider_ops *code_provider_active(void) {
    static int (*const request)(void) = [] { return ++g_fake.provider_requests, g_fake.provider_started; };
    static code_provider_ops with{"gcc", nullptr, request, nullptr, nullptr}, without{"gcc", nullptr, nullptr, nullptr, nullptr};
    return g_fake.provider_has_request ? &with : &without;
}
void overlay_autocapture_get_status(uint32_t *enabled, uint32_t *triggers, uint64_t *last_delta) {
    if (enabled) *enabled = g_fake.autocap.enabled;
    if (triggers) *triggers = g_fake.autocap.triggers;
    if (last_delta) *last_delta = g_fake.autocap.last_delta;
}
uint64_t overlay_autocapture_last_insns_delta(void) { return g_fake.autocap.last_insns_delta; }
void overlay_autocapture_get_futility(uint32_t *backoff, uint32_t *futile) {
    if (backoff) *backoff = g_fake.autocap.backoff;
    if (futile) *futile = g_fake.autocap.futile;
}
const char *overlay_autocapture_gate_name(void) { return g_fake.autocap.gate; }
uint64_t overlay_autocapture_ms_since_sample(void) { return g_fake.autocap.ms_since_sample; }
void overlay_autocapture_get_gates(uint32_t *active, uint32_t *write_state, uint32_t *job_held, uint32_t *job_retries,
                                   uint32_t *provider_pending, uint32_t *provider_attempts) {
    const uint32_t *gates = g_fake.autocap.gates;
    for (uint32_t *out : {active, write_state, job_held, job_retries, provider_pending, provider_attempts}) {
        if (out) *out = *gates;
        // Moves on even when an output is null, so each remaining output still gets the value that
        // belongs to its position.
        ++gates;
    }
}
#ifndef KORVALITH_FAKES_REAL_INTERP  // the interpreter tests link the real recorder
void ds_set_enabled(int flag) { g_fake.ds_enabled = flag; }
void ds_stats_json(char *buffer, size_t size) {
    snprintf(buffer, size, "\"enabled\":%d,\"enters\":0,\"last_key\":\"0x00000000\"", g_fake.ds_enabled);
}
#endif

#ifndef KORVALITH_FAKES_REAL_INTERP  // the interpreter tests link the real one
int fntrace_is_game_started(void) { return g_fake.game_started; }
void fntrace_record(CPUState *, uint32_t) {}
FntraceEntry *g_fntrace_ring;
uint64_t g_fntrace_seq;
void fntrace_arm_clear(void) {
    g_fake.fntrace_targets.clear();
    g_fake.fntrace_record_all = 0;
}
// One value serves three purposes: 0 clears the list and the record-all flag, all ones sets the
// flag without adding a target, and anything else is added. A duplicate, or a value beyond 32
// targets, is dropped silently.
void fntrace_arm(uint32_t value) {
    std::vector<uint32_t> &targets = g_fake.fntrace_targets;
    if (value == 0) return fntrace_arm_clear();
    if (value == 0xFFFFFFFFu) g_fake.fntrace_record_all = 1;
    else if (targets.size() < 32 && std::find(targets.begin(), targets.end(), value) == targets.end())
        targets.push_back(value);
}
int fntrace_arm_count(void) { return (int)g_fake.fntrace_targets.size(); }
// The checked access throws on a bad index, so a command that walks past fntrace_arm_count fails
// the test instead of reading stray memory.
uint32_t fntrace_arm_get(int index) { return g_fake.fntrace_targets.at((size_t)index); }
int fntrace_arm_record_all(void) { return g_fake.fntrace_record_all; }
void fntrace_arm_from_env(const char *) {}
// Restarts the sequence of recorded calls only; armed targets stay armed until fntrace_arm_clear.
void fntrace_clear(void) { g_fntrace_seq = 0; }
uint32_t g_psx_recent_fn[64];
uint32_t g_psx_recent_fn_i;
uint32_t g_psx_recursion_func;
void psx_segment_miss_record_kind(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int) {}
uint64_t psx_segment_miss_total(void) { return g_fake.segment_misses.size(); }
uint32_t psx_segment_miss_unique(void) { return (uint32_t)g_fake.segment_summary.size(); }
void psx_segment_miss_get(PsxSegmentMissEvent *out, uint64_t sequence) { *out = g_fake.segment_misses.at(sequence); }
// Fills the four arrays in step and returns the number of rows written, so one index describes the
// same miss in all of them. The full number of rows comes from psx_segment_miss_unique.
int psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, int max) {
    int n = 0;
    for (; n < max && n < (int)g_fake.segment_summary.size(); ++n) {
        const FakeSegmentCount &c = g_fake.segment_summary[(size_t)n];
        pcs[n] = c.pc;
        homes[n] = c.home;
        counts[n] = c.count;
        kinds[n] = c.kind;
    }
    return n;
}
FntraceSpDomainEntry g_spdom_ring[k_fntrace_spdom_size];
uint64_t g_spdom_seq;
uint32_t g_callret_lo, g_callret_hi;
InterpCallRetEntry g_callret_ring[64];
uint64_t g_callret_seq;
const char *psx_segment_miss_kind_name(uint32_t kind) { return kind == 1 ? "bios" : "game"; }

int32_t g_ls_mode;
int32_t g_ls_replay_active;
int32_t g_ls_suppress_record;
// Gives every read the same replay value, whatever its address or width; a test that needs a
// different value must change it between reads.
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t) {
    g_fake.ls_reads.emplace_back(address, width);
    return g_fake.ls_replay_value;
}
void ls_write_hook(uint32_t address, uint32_t, uint32_t value) { g_fake.ls_writes.push_back({address, value}); }
void ls_shadow_record_unreplayable(void) { ++g_fake.ls_unreplayable; }
void ls_note_exception_entry(void) { ++g_fake.ls_exception_entries; }
void ls_suppress_begin(void) {}
void ls_suppress_end(void) {}
void ls_set_window(uint32_t lo, uint32_t hi) { g_fake.ls_window = {lo, hi}; }
void ls_set_record_only(int flag) { g_fake.ls_record_only = flag; }
void ls_func_set_window(uint32_t lo, uint32_t hi) { g_fake.ls_func_window = {lo, hi}; }
void ls_func_set_record_only(int flag) { g_fake.ls_func_record_only = flag; }
int ls_get_diverge_json(char *buffer, int size) {
    return snprintf(buffer, (size_t)size, "{\"found\":0,\"lo\":%u,\"hi\":%u,\"record_only\":%d}", g_fake.ls_window.first,
                    g_fake.ls_window.second, g_fake.ls_record_only);
}
int ls_get_func_json(char *buffer, int size) {
    return snprintf(buffer, (size_t)size, "{\"found\":0,\"lo\":%u,\"hi\":%u,\"record_only\":%d}",
                    g_fake.ls_func_window.first, g_fake.ls_func_window.second, g_fake.ls_func_record_only);
}
#endif
#ifndef KORVALITH_FAKES_REAL_INTERP  // the interpreter tests link the real recorder
int32_t g_ds_recording;
void ds_note_read(uint32_t address, uint32_t width) { g_fake.ds_reads.emplace_back(address, width); }
void ds_note_write(uint32_t address, uint32_t width) { g_fake.ds_writes.emplace_back(address, width); }
void ds_note_dma_write(void) { ++g_fake.ds_dma_writes; }
void ds_note_thread_switch(void) {}
#endif

// ---------------------------------------------------------------------------------------------------------
// Save states, netplay, render passes, mods, host

void savestate_poll(CPUState *ctx, uint32_t pc) {
    ++g_fake.savestate_polls;
    g_fake.poll_pcs.push_back(pc);
    if (g_fake.on_savestate_poll) g_fake.on_savestate_poll(ctx, pc);
}
void psx_netplay_poll_snap(CPUState *, uint32_t) {}
void psx_selfcheck_poll(CPUState *, uint32_t) {}
void psx_rewind_poll(CPUState *, uint32_t) {}
int psx_selfcheck_enabled(void) { return g_fake.selfcheck_enabled; }
int psx_netplay_active(void) { return g_fake.netplay_active; }
int psx_netplay_is_host(void) { return g_fake.netplay_host; }
// Netplay and local requests share one list and differ by label, so a test can check both which
// route a command took and in what order. No slot limit applies here, unlike in
// savestate_request_save.
int psx_netplay_request_save(int slot) {
    g_fake.savestate_requests.emplace_back("netplay save", slot);
    return g_fake.savestate_accept;
}
int psx_netplay_request_load(int slot) {
    g_fake.savestate_requests.emplace_back("netplay load", slot);
    return g_fake.savestate_accept;
}
// The request is recorded before it is judged, so a refused one is still listed. Slot 11 can be
// accepted, while slot 12 is refused even when the test accepts requests.
int savestate_request_save(int slot) {
    g_fake.savestate_requests.emplace_back("save", slot);
    return g_fake.savestate_accept && slot < 12;
}
int savestate_request_load(int slot) {
    g_fake.savestate_requests.emplace_back("load", slot);
    return g_fake.savestate_accept && slot < 12;
}
int savestate_status_json(char *buffer, size_t size) {
    return snprintf(buffer, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":1,\"last_op\":\"save\",\"last_slot\":3",
                    (uint32_t)g_fake.savestate_requests.size(), g_fake.savestate_requests.empty() ? 0 : 1);
}
int psx_rewind_enabled(void) { return g_fake.rewind_enabled; }
int psx_rewind_is_open(void) { return 0; }
int psx_rewind_title_blocked(void) { return 1; }
int psx_rewind_snap_count(void) { return g_fake.rewind_snaps; }
bool g_turbo_audio_sink_enabled;
bool g_turbo_loads_enabled;
uint64_t g_turbo_loads_frames;
uint64_t g_turbo_audio_sink_frames;
int32_t g_audio_gate_state;
int psx_netplay_is_resimulating(void) { return 0; }
// The address is good for one use: it is handed out, cleared, and the result says whether there
// was one. After a test sets 0x80010000 the first call returns 1 and the second returns 0, which
// keeps a recovery from repeating forever. The output may be null.
int psx_netplay_rb_recover_null_pc(CPUState *, uint32_t *out_pc) {
    if (out_pc) *out_pc = g_fake.netplay_recover_pc;
    uint32_t pc = g_fake.netplay_recover_pc;
    g_fake.netplay_recover_pc = 0;
    return pc != 0;
}

int32_t render_pass_store_to(const RenderPassStoreContext *, uint32_t address, uint32_t value, uint32_t) {
    g_fake.render_pass_stores.push_back({address, value});
    return g_fake.render_pass_store_result;
}
int render_pass_mmio_read_allowed(uint32_t, uint32_t) { return g_fake.render_pass_allow_reads; }
int psx_mod_function_entry_active(void) { return g_fake.mod_function_entry_active; }

uint64_t s_frame_count;
uint32_t g_present_slow_count;
uint32_t g_present_vsync_disabled;
int stack_profile_json(char *, int) { return 0; }

// ---------------------------------------------------------------------------------------------------------
// BIOS threads (the register copies follow the kernel's TCB layout) and the HLE configuration. Weak, so
// that a test which links the real fiber scheduler and call hooks gets those instead.

__attribute__((weak)) void psx_save_context_to_tcb(CPUState *ctx, uint32_t tcb, uint32_t resume_pc) {
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26) ctx->write32(tcb + 8 + 4 * n, ctx->gpr[n]);
    ctx->write32(tcb + 136, resume_pc);
    ctx->write32(tcb + 140, ctx->hi);
    ctx->write32(tcb + 144, ctx->lo);
    uint32_t sr = ctx->cop0[PSX_COP0_SR];
    // Stores the status as it would be after an exception is taken: the three mode and interrupt
    // pairs in the low six bits move up by one pair, the oldest falls off and the current pair
    // becomes 0. So 0x01 is saved as 0x04, and 0x0D as 0x34.
    ctx->write32(tcb + 148, (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu));
    ctx->write32(tcb + 152, ctx->cop0[PSX_COP0_CAUSE]);
}

// The inverse of the save above. It brings back the registers, HI, LO, status and cause, and
// returns the address to continue at; jumping there is left to the caller, as ctx->pc is not set.
__attribute__((weak)) uint32_t psx_restore_context_from_tcb(CPUState *ctx, uint32_t tcb) {
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26) ctx->gpr[n] = ctx->read32(tcb + 8 + 4 * n);
    ctx->hi = ctx->read32(tcb + 140);
    ctx->lo = ctx->read32(tcb + 144);
    uint32_t saved = ctx->read32(tcb + 148);
    // Undoes the shift of the save as a return from exception does: the low pairs move down one
    // place and bits 4 and 5 keep their value. A saved 0x04 comes back as 0x01, and a saved 0x34
    // becomes 0x3D.
    ctx->cop0[PSX_COP0_SR] = (saved & ~0xFu) | ((saved >> 2) & 0xFu);
    ctx->cop0[PSX_COP0_CAUSE] = ctx->read32(tcb + 152);
    // The cause register just loaded dates from when the thread was saved. These two calls come
    // after it and after the status, so the interrupt bits describe the present and not that
    // earlier moment.
    psx_irq_soft_update(ctx);
    psx_irq_refresh_cause_ip2();
    uint32_t pc = ctx->read32(tcb + 136);
    ctx->gpr[26] = pc;
    return pc;
}

// Notes the pair and returns the test's answer, but runs no other thread: control comes straight
// back to the caller on the same stack.
__attribute__((weak)) int psx_fiber_thread_switch(CPUState *, uint32_t current_tcb, uint32_t target_tcb) {
    g_fake.fiber_switches.emplace_back(current_tcb, target_tcb);
    return g_fake.fiber_switch_result;
}
__attribute__((weak)) PsxFiber *psx_fiber_current(void) { return nullptr; }
__attribute__((weak)) void psx_fiber_switch(PsxFiber *) {}
__attribute__((weak)) void psx_bios_hle_configure(int kernel_calls, int boot_skip) { g_fake.hle_configure_calls.emplace_back(kernel_calls, boot_skip); }
// The rings the debug commands read: weak, so a command does not pull in the real fiber or kernel-call
// module (and its configure and switch) where a test links the doubles of those.
__attribute__((weak)) uint64_t psx_thread_ctx_ring_seq(void) { return g_fake.thread_ctx.size(); }
__attribute__((weak)) const PsxThreadCtxEntry *psx_thread_ctx_ring_entry(uint64_t sequence) {
    return sequence < g_fake.thread_ctx.size() ? &g_fake.thread_ctx[sequence] : nullptr;
}
__attribute__((weak)) uint64_t psx_hle_ring_seq(void) { return 0; }
__attribute__((weak)) const PsxHleRingEntry *psx_hle_ring_entry(uint64_t) { return nullptr; }
__attribute__((weak)) const char *psx_bios_hle_backend_name(void) { return "LLE (recompiled BIOS)"; }
__attribute__((weak)) int psx_bios_hle_boot_skip_enabled(void) { return 0; }
__attribute__((weak)) int psx_bios_hle_boot_turbo_active(void) { return 0; }

// ---------------------------------------------------------------------------------------------------------
// Built-in backends: two images shaped like the real pair, dispatching into the test's handler.

namespace {

// The address is recorded before the handler is called, so when a handler dispatches again the
// outer address is listed ahead of the inner one. Without a handler the call leaves the CPU state
// as it was.
void fake_dispatch(CPUState *ctx, uint32_t address) {
    g_fake.dispatched.push_back(address);
    if (g_fake.on_dispatch) g_fake.on_dispatch(ctx, address);
}
void fake_dispatch_call(CPUState *ctx, uint32_t address, uint32_t) { fake_dispatch(ctx, address); }

const struct psx_bios_image k_open_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x9C1E9108,
                                            0xC4DAEB88, "0", "OPENBIOS", 1};
const struct psx_bios_image k_retail_image = {0x500, 0x8500, 0x10000, 0x30000, 0x80001720, 0x80000, 0x37157331,
                                              0xF67ECB99, "0", "SCPH-1001", 0};
const psx_bios_backend k_open_backend = {&k_open_image, fake_dispatch, fake_dispatch_call, nullptr, 0, nullptr, 0};
const psx_bios_backend k_retail_backend = {&k_retail_image, fake_dispatch, fake_dispatch_call, nullptr, 0, nullptr, 0};
// Not constant, unlike the two images above, because test_activate_fake_backend writes the
// checksum it is asked for into it. The backend below points at this object, so such a change is
// seen through the backend as well.
struct psx_bios_image s_test_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0, 0, "0", "TEST", 1};
psx_bios_backend s_test_backend = {&s_test_image, fake_dispatch, fake_dispatch_call, nullptr, 0, nullptr, 0};

// The ROM lives in an anonymous memory file: nothing lands on disk, so nothing is left behind by a test that
// exits early, crashes or forks. The descriptor stays open (and is inherited by children) for the process's life.
std::string make_bios(void) {
    // With no flags the descriptor is not closed on exec, so programs started by the process
    // inherit it too.
    int fd = memfd_create("korvalith_test_bios", 0);
    if (fd < 0) {
        perror("korvalith test: memfd_create for the test BIOS");
        abort();
    }
    // Static, so that an image of this size does not go on the stack.
    static uint8_t rom[k_psx_bios_bytes];
    // Each byte follows from its offset: 0 gives 3, 1 gives 10, and 37 gives 262, stored as 6. As
    // 7 is odd, every run of 256 bytes holds each value once and then the pattern repeats, so a
    // read that is off by a few bytes is noticed.
    for (uint32_t i = 0; i < k_psx_bios_bytes; ++i) rom[i] = (uint8_t)(i * 7 + 3);
    // A short write ends the process as well, so a partly filled image is never handed to
    // memory_init.
    if (write(fd, rom, sizeof rom) != (ssize_t)sizeof rom) {
        perror("korvalith test: writing the test BIOS");
        abort();
    }
    // Opening this path starts at offset 0, although the descriptor itself stands at the end after
    // the write. The path names the opening process's own descriptor, so it means something only
    // there or in a child that inherited it.
    return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace

// Weak: a test that links a compiled BIOS image gets that image's registry instead.
extern const psx_bios_backend *const psx_bios_builtin_registry[] __attribute__((weak));
// The extern declarations are needed as well as the weak mark: a constant at namespace scope is
// otherwise private to its source file, and other code could not link to it.
extern const uint32_t psx_bios_builtin_registry_count __attribute__((weak));
const psx_bios_backend *const psx_bios_builtin_registry[] = {&k_open_backend, &k_retail_backend};
// Must equal the number of entries in the registry above, as code that sees only the declaration
// has no other way to know where the array ends.
const uint32_t psx_bios_builtin_registry_count = 2;

// The image is built at the first call and reused afterwards, so a process that resets many times
// still holds a single descriptor, and the returned reference stays valid across resets.
const std::string &test_bios_path(void) {
    static const std::string path = make_bios();
    return path;
}

void test_activate_fake_backend(uint32_t crc32) {
    // The checksum is set before the activation, so that whatever psx_bios_activate looks at in
    // the image is already the requested one.
    s_test_image.crc32 = crc32;
    psx_bios_activate(&s_test_backend);
}

// Brings the recorders, the globals and the core back to a known start. The order matters: old CPU
// pointers go first, then the records and settings, and only then the core's own start-up calls,
// which run against the fresh settings. Call it before test_boot, since it drops the pointers that
// test_boot registers.
void fake_reset(void) {
    // The last test's CPU state is gone: nothing below may read its status or cause register.
    memory_set_sr_ptr(nullptr);
    // Both registers belong to a CPUState that may already be destroyed, and the start-up calls
    // further down could otherwise follow the pointer.
    psx_irq_set_cause_ptr(nullptr);
    g_fake = FakeNeighbours{};
    render_fake_reset();
#ifndef KORVALITH_FAKES_REAL_SIO
    // Zeroing the totals is enough to empty the rings, because readers judge by the total which
    // slots are valid.
    s_sio_rings.trace_total = s_sio_rings.irq_total = s_sio_rings.txn_total = s_sio_rings.handoff_total = 0;
#endif
#ifndef KORVALITH_FAKES_REAL_CDROM
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    s_cdrom_rings.timing_total = 0;
#endif
    g_mdec_read_ready = -1;
    g_ls_mode = g_ls_replay_active = g_ls_suppress_record = g_ds_recording = 0;
    // Comes after the flags above are back at zero, so anything it derives from them is taken from
    // the reset values; psx_irq_held_update further down has the same place after its own group.
    psx_irq_mute_update();
    g_dirty_safe_resume_pc = 0;
    g_cosim_dirty_pump_site = 0;
    g_dirty_interp_active = 0;
    g_call_unit_depth = 0;
    g_precise_mode = 0;
    g_text_image_lo = 0x10000;
    g_overlay_region_floor = 0x98000;
    // Counted up rather than zeroed: anything that remembered the earlier number no longer
    // matches, whereas going back to 0 could make something kept from an earlier test look
    // current.
    ++g_dirty_ram_text_gen;
    g_overlay_flush_pending_cycles = nullptr;
    s_frame_count = 0;

    psx_video_timing_set_pal(0);
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set(1);
    g_psx_load_delay = 1;
    g_event_step_conservative = 0;
    g_psx_render_pass_active = 0;
    g_psx_guest_time_frozen = 0;
    g_host_store_depth = 0;
    g_idle_skip_enabled = 0;
    psx_irq_held_update();
    g_idle_note_suppress = 0;
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    g_psx_bios_hle_hook = nullptr;
    g_debug_last_store_pc = 0;
    g_debug_current_func_addr = 0;
    g_sched_escape = PsxSchedEscape{};
    g_in_scheduler_run = 0;
    g_sched_return_tcb = 0;
    g_sched_top_level_resume = 0;
    g_return_to_lobby_req = 0;
    psx_bail_ledger_reset();

    psx_ram_reset_size_request();
    // Loads the patterned image from test_bios_path, so tests can predict what a read from the
    // BIOS area returns.
    memory_init(test_bios_path().c_str());
    test_activate_fake_backend();
    // Drops any configure calls the set-up above has caused, so a test finds only its own in the
    // list.
    g_fake.hle_configure_calls.clear();
    psx_cycles_reset_for_boot();
    dma_init();
    timers_init();
    interrupts_init();
    psx_icache_reset();
    psx_idle_reset();
    // Comes last, so that events noted during the start-up calls are not taken for events of the
    // test.
    event_ring_clear();
}

// Puts the CPU into its power-on state and connects it to the core's memory. The core keeps
// pointers into ctx, so it must stay in place until the next fake_reset or test_boot replaces
// them. fake_reset must have run first, since memory is set up there.
void test_boot(CPUState *ctx) {
    memset(ctx, 0, sizeof *ctx);
    // Set after the wipe, because a zero would be register number 0 and not the marker for having
    // no load under way.
    ctx->pending_load_reg = k_cpu_no_load_reg;
    ctx->read32 = psx_read_word;
    ctx->write32 = psx_write_word;
    ctx->read16 = psx_read_half;
    ctx->write16 = psx_write_half;
    ctx->read8 = psx_read_byte;
    ctx->write8 = psx_write_byte;
    psx_store_ops_attach(ctx);
    psx_icache_reset();
    // The console's reset address, in the uncached view of the BIOS ROM.
    ctx->pc = 0xBFC00000;
    // Sets just bit 22, which on this CPU sends exceptions to the vectors in ROM as after a reset.
    // The interrupt enable bit is 0, so a test has to turn interrupts on itself.
    ctx->cop0[PSX_COP0_SR] = 0x00400000;
    memory_set_sr_ptr(&ctx->cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&ctx->cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(ctx);
}

// Writes straight into RAM, past the store path, so none of the recorders or invalidations that
// follow a normal store see it. With 2 MiB of RAM, 0x80010000 and 0xA0010000 both land at 0x10000.
// Use word-aligned addresses, so that the four bytes stay inside the array.
void test_poke(uint32_t address, uint32_t value) { memcpy(&g_psx_ram[address & g_psx_ram_mask], &value, 4); }

// Reads RAM directly, so looking at a value neither charges cycles nor shows up among the recorded
// reads. It applies the same mask as test_poke and reads back what that wrote.
uint32_t test_peek(uint32_t address) {
    uint32_t v;
    memcpy(&v, &g_psx_ram[address & g_psx_ram_mask], 4);
    return v;
}
