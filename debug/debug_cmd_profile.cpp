// debug/debug_cmd_profile.cpp — the phase sampler and its commands, the host-code profile (whose sampler
// this build lacks), the capture mark, the freeze frame and the liveness snapshot.
#include "debug/phase_sampler.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>
#include <time.h>

#include "core/interp_services.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "debug/gpu_timeline.h"
#include "debug/present_image_ring.h"
#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "input/sio.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"
#include "interp/overlay_loader.h"
#include "interp/precise_slice.h"

namespace {

// Seconds of history kept as a ring: second 130 goes to slot 130 % 64 = 2, the slot second 66 used
// before it. handle_phase_profile() looks back at most 62 seconds, so even a reader whose clock
// reading is one second behind the sampler's does not reach the slot being reused.
constexpr uint32_t k_seconds = 64;
// Bounds the search in hot_count(), so a full table costs a sample at most 16 comparisons.
constexpr uint32_t k_probes = 16;
constexpr int k_hot_text_stop = 4000;  // phase_hot lists no more once its reply passes this

// phase_sampler_sample() compares psx_exec_phase() with these numbers, so renumbering them moves
// samples to another counter. Any other value is counted in the total alone and shows up as
// "other".
enum Phase { k_phase_interp = 1, k_phase_native = 2, k_phase_static = 3, k_phase_gpu = 4 };

// Everything here is written by the sampler thread and read by commands on the emulation thread, so each
// count is a relaxed atomic: a reader may be a sample behind, never torn.
struct SecondSlot {
    // The absolute second (clock milliseconds / 1000) that the counts belong to. Readers compare
    // it with the second they want, which is how a slot left over from 64 or more seconds ago is
    // recognised and skipped.
    std::atomic<uint64_t> second;
    // Each sample adds one to total and to at most one of interp, native, compiled and gpu. exc is
    // counted on top of the phase, so it must not be added to their sum.
    std::atomic<uint32_t> total, interp, native, compiled, gpu, exc;
};
// One slot of the open-addressed table. Slots are freed by clearing the whole table, not one by
// one, so a search may stop at the first free slot.
struct HotEntry {
    std::atomic<uint32_t> address;  // 0: free
    std::atomic<uint64_t> count;
};
// samples also counts the samples that had no address or found no slot, so the shares of the
// listed addresses can add up to less than 1.
struct HotTable {
    HotEntry entries[k_phase_hot_entries];
    std::atomic<uint64_t> samples;  // samples taken in this table's phase
    std::atomic<uint64_t> drops;    // addresses that found no slot
};

SecondSlot s_slots[k_seconds];
// Running totals since the last phase_sampler_clear(), independent of the 64-second ring.
std::atomic<uint64_t> s_samples_total, s_interp_total;
HotTable s_native, s_static;

// Destroying a std::thread that is still joinable ends the process through std::terminate, so
// phase_sampler_stop() has to run before static objects are destroyed.
std::thread s_thread;
// Serves both as the loop condition of sampler_main() and as the guard against starting or
// stopping twice.
std::atomic<bool> s_running;

// The monotonic clock does not follow changes to the wall clock, so seconds cannot run backwards
// in the ring. 5 s and 250000000 ns give 5250.
uint64_t monotonic_ms(void) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000 + (uint64_t)now.tv_nsec / 1000000;
}
uint64_t (*s_clock)(void) = monotonic_ms;

// Relaxed order keeps every increment but promises nothing about the order in which a reader sees
// two different counters change; code that subtracts one counter from another must allow for that.
void bump(std::atomic<uint32_t> &n) { n.fetch_add(1, std::memory_order_relaxed); }
void bump(std::atomic<uint64_t> &n) { n.fetch_add(1, std::memory_order_relaxed); }
uint64_t get(const std::atomic<uint64_t> &n) { return n.load(std::memory_order_relaxed); }
uint32_t get(const std::atomic<uint32_t> &n) { return n.load(std::memory_order_relaxed); }

// Counts one sample of `address`: its home slot and the 15 after it, else a drop.
void hot_count(HotTable &table, uint32_t address) {
    // Dividing by 4 drops the two low bits, which are zero in word-aligned code addresses. The
    // multiplication wraps at 32 bits and scatters neighbours: address 4 gives 0x9E3779B1 and
    // address 8 gives 0x3C6EF362 before the modulo.
    const uint32_t home = ((address / 4) * 0x9E3779B1u) % k_phase_hot_entries;
    for (uint32_t probe = 0; probe < k_probes; ++probe) {
        HotEntry &e = table.entries[(home + probe) % k_phase_hot_entries];
        const uint32_t held = get(e.address);
        if (held == address) return bump(e.count);
        // A free slot proves that the address is not further along, since slots are claimed in
        // probe order. Plain stores are enough to claim it as long as one thread does the
        // sampling.
        if (held == 0) {
            e.address.store(address, std::memory_order_relaxed);
            e.count.store(1, std::memory_order_relaxed);
            return;
        }
    }
    // The caller has already added the sample to table.samples, so a drop lowers the listed shares
    // but not the total they are measured against.
    bump(table.drops);
}

void clear_table(HotTable &table) {
    for (HotEntry &e : table.entries) {
        e.address.store(0, std::memory_order_relaxed);
        e.count.store(0, std::memory_order_relaxed);
    }
    table.samples.store(0, std::memory_order_relaxed);
    table.drops.store(0, std::memory_order_relaxed);
}

void sampler_main(void) {
    while (s_running.load(std::memory_order_relaxed)) {
        // One millisecond between samples, so a second holds about 1000 of them at most.
        // nanosleep() may sleep longer, which is why the commands report shares of the samples
        // taken and not of a fixed count.
        const timespec k_period{0, 1000000};
        nanosleep(&k_period, nullptr);
        // The flag is tested before the sleep, so one last sample can still be taken after a stop
        // request; phase_sampler_stop() waits for it in join().
        phase_sampler_sample();
    }
}

// A zero whole gives 0.0, because 0/0 would print as "nan", which is not valid JSON.
double share(uint64_t part, uint64_t whole) { return whole ? (double)part / (double)whole : 0.0; }

// Capture mark and freeze frame.
bool s_capture_frozen;
uint64_t s_mark_frame;
// Counts the marks that took effect; a mark made while the capture is already frozen does not add
// to it.
uint32_t s_mark_count;
char s_wide_path[512];
bool s_wide_ok;
// 0 means that no freeze frame is set.
uint32_t s_freeze_frame;

void capture_mark(void) {
    // The first mark holds until capture_release(): a second one would otherwise replace the
    // recorded frame while the rings still hold the history of the first.
    if (s_capture_frozen) return;
    s_mark_frame = s_frame_count;
    ++s_mark_count;
    snprintf(s_wide_path, sizeof s_wide_path, "capture_mark_%llu_wide.png", (unsigned long long)s_mark_frame);
    s_wide_ok = false;  // no renderer writes wide images for the debug module in this build
    s_capture_frozen = true;
    // The three rings are switched together here and in capture_release(), so s_capture_frozen
    // alone describes all of them. A ring added to one function must be added to the other.
    gpu_gp0_ring_set_frozen(true);
    gpu_timeline_set_frozen(1);
    present_image_ring_set_frozen(true);
}

// The mark's frame, count and path stay as they are, so a later status request still describes the
// last mark.
void capture_release(void) {
    s_capture_frozen = false;
    gpu_gp0_ring_set_frozen(false);
    gpu_timeline_set_frozen(0);
    present_image_ring_set_frozen(false);
}

}  // namespace

void phase_sampler_start(void) {
    // exchange() sets the flag and returns its old value in one step, so a second start finds true
    // and leaves the running thread alone.
    if (s_running.exchange(true)) return;
    s_thread = std::thread(sampler_main);
}

void phase_sampler_stop(void) {
    // The caller that turns the flag from true to false does the join; stopping a sampler that
    // does not run has no effect.
    if (!s_running.exchange(false)) return;
    if (s_thread.joinable()) s_thread.join();
}

void phase_sampler_clear(void) {
    for (SecondSlot &slot : s_slots)
        for (auto *n : {&slot.total, &slot.interp, &slot.native, &slot.compiled, &slot.gpu, &slot.exc})
            n->store(0, std::memory_order_relaxed);
    // A slot tagged 0 with zero counts is skipped for any later second and is also correct for
    // second 0 itself, so no separate "empty" mark is needed.
    for (SecondSlot &slot : s_slots) slot.second.store(0, std::memory_order_relaxed);
    s_samples_total.store(0, std::memory_order_relaxed);
    s_interp_total.store(0, std::memory_order_relaxed);
    clear_table(s_native);
    clear_table(s_static);
}

// The replacement must return milliseconds, and null restores the monotonic clock. The sampler
// thread reads the pointer without synchronisation, so change it while that thread is stopped.
void phase_sampler_set_clock(uint64_t (*now_ms)(void)) { s_clock = now_ms ? now_ms : monotonic_ms; }

// The guest's phase, the natively running overlay and the last function entry are read without locks
// while the emulation thread changes them.
void phase_sampler_sample(void) {
    const uint64_t second = s_clock() / 1000;
    SecondSlot &slot = s_slots[second % k_seconds];
    // The first sample of a new second takes the slot over and clears the old counts before any
    // bump; without this they would be added to those from 64 seconds earlier.
    if (get(slot.second) != second) {
        for (auto *n : {&slot.total, &slot.interp, &slot.native, &slot.compiled, &slot.gpu, &slot.exc})
            n->store(0, std::memory_order_relaxed);
        slot.second.store(second, std::memory_order_relaxed);
    }
    bump(slot.total);
    bump(s_samples_total);
    switch (psx_exec_phase()) {
    case k_phase_interp:
        bump(slot.interp);
        bump(s_interp_total);
        break;
    case k_phase_native:
        bump(slot.native);
        // Counted before the address is looked at, so the table's total covers the whole phase
        // even when no overlay address is known.
        bump(s_native.samples);
        // Address 0 marks a free slot in the table and therefore must not reach hot_count().
        if (const uint32_t address = overlay_loader_native_inprogress()) hot_count(s_native, address);
        break;
    case k_phase_static:
        bump(slot.compiled);
        bump(s_static.samples);
        // Read once into a constant, so the value tested against 0 is the same one that is counted
        // although the emulation thread may change it in between.
        if (const uint32_t address = g_psx_last_fn_entry) hot_count(s_static, address);
        break;
    case k_phase_gpu:
        bump(slot.gpu);
        break;
    default:
        break;
    }
    if (psx_get_in_exception()) bump(slot.exc);
}

void host_sampler_start(void) {}
int host_sampler_supported(void) { return 0; }
uint64_t host_sampler_seq(void) { return 0; }
uint64_t host_sampler_image_base(void) { return 0; }
// Returns 0 without touching the HostSample, so a caller must test the result before reading it.
int host_sampler_get(uint64_t, HostSample *) { return 0; }

// The result is 1 both for a new mark and for one that was already held, because capture_mark()
// leaves the flag set in either case.
int debug_server_capture_mark(void) {
    capture_mark();
    return s_capture_frozen ? 1 : 0;
}

// The `window` whole seconds before the current one.
void handle_phase_profile(int id, const char *line) {
    const int window = std::clamp(json_get_int(line, "window", 10), 1, 62);
    const uint64_t now = s_clock() / 1000;
    uint64_t samples = 0, interp = 0, native = 0, compiled = 0, gpu = 0, exc = 0;
    // The current second is left out because it is still filling. The test against now keeps now -
    // back from wrapping just after the clock's zero: at second 3 the loop reads 2, 1 and 0, then
    // ends.
    for (uint64_t back = 1; back <= (uint64_t)window && back <= now; ++back) {
        const SecondSlot &slot = s_slots[(now - back) % k_seconds];
        // Seconds in which nothing was sampled add nothing, so the shares are fractions of samples
        // and not of the requested time.
        if (get(slot.second) != now - back) continue;
        samples += get(slot.total);
        interp += get(slot.interp);
        native += get(slot.native);
        compiled += get(slot.compiled);
        gpu += get(slot.gpu);
        exc += get(slot.exc);
    }
    const uint64_t phased = interp + native + compiled + gpu;
    // The counters are loaded one after another while the sampler may be adding to them, so phased
    // can exceed samples; the test yields 0 where an unsigned subtraction would wrap.
    const uint64_t other = samples > phased ? samples - phased : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%llu,\"interp_samples\":%llu,\"interp_share\":%.4f,"
        "\"native_samples\":%llu,\"native_share\":%.4f,\"static_samples\":%llu,\"static_share\":%.4f,"
        "\"gpu_samples\":%llu,\"gpu_share\":%.4f,\"other_samples\":%llu,\"other_share\":%.4f,\"exc_samples\":%llu,"
        "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, (unsigned long long)samples, (unsigned long long)interp, share(interp, samples),
        (unsigned long long)native, share(native, samples), (unsigned long long)compiled, share(compiled, samples),
        (unsigned long long)gpu, share(gpu, samples), (unsigned long long)other, share(other, samples),
        (unsigned long long)exc, share(exc, samples), (unsigned long long)get(s_samples_total),
        (unsigned long long)get(s_interp_total));
}

// The `top` busiest addresses of one table, largest first; equal counts keep the earlier slot first.
void handle_phase_hot(int id, const char *line) {
    // The upper bound of 64 is the size of kept below; raise both together.
    const int top = std::clamp(json_get_int(line, "top", 20), 1, 64);
    char set[16] = "native";
    json_get_str(line, "set", set, sizeof set);
    // The first letter decides: "static" and "s" choose the static table, anything else the native
    // one. The reply names the set that was used.
    const bool compiled = set[0] == 's';
    const HotTable &table = compiled ? s_static : s_native;
    struct Hot {
        uint32_t address;
        uint64_t count;
    } kept[64];
    int held = 0;
    for (const HotEntry &e : table.entries) {
        const uint64_t count = get(e.count);
        // Unused slots are skipped, and once the list is full an address has to beat the smallest
        // kept count to get in.
        if (!count || (held == top && count <= kept[held - 1].count)) continue;
        int at = held < top ? held++ : top - 1;
        // Insertion into a descending list. With top 3, kept counts 9, 5, 5 and a new 7, the last
        // entry is overwritten by the one before it and 7 lands at index 1, giving 9, 7, 5. The
        // strict comparison leaves equal counts in slot order.
        for (; at > 0 && kept[at - 1].count < count; --at) kept[at] = kept[at - 1];
        kept[at] = Hot{get(e.address), count};
    }
    const uint64_t total = get(table.samples);
    DebugJson *reply = debug_server_reply();
    const size_t start = reply->length;
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":%llu,\"top\":[",
                   id, compiled ? "static" : "native", (unsigned long long)total,
                   (unsigned long long)get(table.drops));
    // The length is tested before each entry, so the text passes the limit by one entry at most
    // and the reply still closes as valid JSON.
    for (int i = 0; i < held && reply->length - start <= (size_t)k_hot_text_stop; ++i)
        debug_json_fmt(reply, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}", debug_comma((uint64_t)i),
                       kept[i].address, (unsigned long long)kept[i].count, share(kept[i].count, total));
    debug_json_raw(reply, "]}", 2);
}

// Nothing samples host code in this build: the profile is empty.
void handle_host_profile(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"supported\":%d,\"seq\":%llu,\"image_base\":\"0x%llX\",\"samples\":0,"
                          "\"unbinned\":0,\"top\":[]}",
                          id, host_sampler_supported(), (unsigned long long)host_sampler_seq(),
                          (unsigned long long)host_sampler_image_base());
}

void handle_capture_mark(int id, const char *line) {
    // Without an "op" the command reports the state and changes nothing.
    char op[16] = "status";
    json_get_str(line, "op", op, sizeof op);
    if (strcmp(op, "mark") == 0)
        capture_mark();
    else if (strcmp(op, "release") == 0)
        capture_release();
    else if (strcmp(op, "status") != 0)
        return debug_reply_error(id, "op must be status|mark|release");
    uint32_t gp0_first = 0, gp0_last = 0;
    gpu_gp0_ring_frame_span(&gp0_first, &gp0_last);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"frozen\":%d,\"mark_frame\":%llu,\"count\":%u,\"wide_path\":", id,
                   s_capture_frozen ? 1 : 0, (unsigned long long)s_mark_frame, s_mark_count);
    debug_json_str(reply, s_wide_path);
    // The display ring is not kept in this build: its span reads [0,0].
    debug_json_fmt(reply, ",\"wide_ok\":%d,\"display_ring\":[0,0],\"gp0_ring\":[%u,%u],\"frame\":%llu}", s_wide_ok ? 1 : 0,
                   gp0_first, gp0_last, (unsigned long long)s_frame_count);
}

void handle_capture_freeze(int id, const char *line) {
    // A missing or negative frame leaves the setting alone and makes this a query; 0 clears it.
    if (const int frame = json_get_int(line, "frame", -1); frame >= 0) s_freeze_frame = (uint32_t)frame;
    // "frozen" is worked out at reply time: with freeze frame 100 it is 0 at frame 99 and 1 from
    // frame 100 on.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_frame\":%u,\"cur_frame\":%llu,\"frozen\":%d}", id,
                          s_freeze_frame, (unsigned long long)s_frame_count,
                          s_freeze_frame != 0 && s_frame_count >= s_freeze_frame ? 1 : 0);
}

// The runtime's liveness counters in one reply. The function-entry ring is not kept in this build, so the
// recent-function part is empty; the interpreter keeps no asynchronous-return resume pc, arming count or
// reach count, so those read 0; execution control is removed and no client stays connected.
void handle_freeze_check(int id, const char *line) {
    // Echoed in the reply and otherwise unused, since there is no ring to apply it to.
    const int window = std::clamp(json_get_int(line, "window", 256), 1, 65536);
    uint64_t total_checks = 0, entries = 0, reentry = 0;
    int32_t dispatch_count = 0;
    uint32_t in_exception = 0, cooldown = 0;
    psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exception, &cooldown, &entries, &reentry);
    int32_t sio_pending = 0, sio_countdown = 0, card_active = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&sio_pending, &sio_countdown, &sio_stat, &sio_ctrl, &card_active);
    // The ring pointer and index are needed just to make the call; the reply uses the returned
    // total.
    SioIrqEntry *irq_ring = nullptr;
    int32_t irq_index = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_index);
    DebugJson *reply = debug_server_reply();
    // This call and the two after it build one JSON object: the first two pieces end in a comma
    // and the last one closes the brace. Arguments are matched to the format by position, so a
    // field has to be added at the same place in both.
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_checks\":%llu,"
                   "\"dispatch_count\":%d,\"in_exception\":%u,\"post_exception_cooldown\":%u,\"exception_entries\":%llu,"
                   "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_stat\":\"0x%04X\","
                   "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",",
                   id, g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)total_checks, dispatch_count,
                   in_exception, cooldown, (unsigned long long)entries, (unsigned long long)reentry, sio_pending,
                   sio_countdown, sio_stat, sio_ctrl, card_active, (uint32_t)i_stat, (uint32_t)i_mask);
    debug_json_fmt(reply,
                   "\"async_rfe_resume_pc\":\"0x00000000\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":0,"
                   "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":0,\"dirty_ram_blocks\":%llu,"
                   "\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_guard_yields\":%llu,\"slice_fired\":%llu,"
                   "\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_pc\":\"0x%08X\","
                   "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":%u,\"slice_istat\":\"0x%08X\",\"slice_imask\":\"0x%08X\","
                   "\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_entry_total\":0,",
                   g_dirty_safe_resume_pc, (unsigned long long)g_async_rfe_fire_count,
                   (unsigned long long)g_sentinel_reach_dirty, (unsigned long long)g_sentinel_reach_traps,
                   (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
                   (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
                   (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken, g_slice_last_block,
                   g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed, g_slice_last_istat,
                   g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable);
    debug_json_fmt(reply,
                   "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%u,\"mc_aborts\":%u,\"mc_read_done\":%u,"
                   "\"tx_writes\":%u,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":0,\"step_count\":0,\"run_to\":0,"
                   "\"client_connected\":0,\"window\":%d,\"recent_func_min\":\"0x00000000\",\"recent_func_max\":\"0x00000000\","
                   "\"recent_total\":0,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%08X\","
                   "\"pczero_in_exc\":%d,\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\",\"nestgate_depth\":%llu,"
                   "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[]}",
                   sio_irq_total, sio_get_seq(), sio_get_mc_max_state(), sio_get_mc_abort_count(), sio_get_mc_read_done(),
                   sio_get_tx_writes(), (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count,
                   window, (unsigned long long)g_pczero_count, g_pczero_addr, g_pczero_ra, g_pczero_in_exc,
                   g_pczero_async_rfe, g_pczero_dirty_safe, (unsigned long long)g_nestgate_depth,
                   (unsigned long long)g_nestgate_rfepend, (unsigned long long)g_nestgate_escreason,
                   (unsigned long long)g_nestgate_iec);
}
