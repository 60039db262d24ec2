// render_passes/render_pass_transaction.cpp — the render-pass transaction: begin on the renderer, checkpoint,
// the callback with time frozen under a watchdog, end on the renderer, restore, verify, account.
#include "render_passes/render_pass_transaction.h"

#include <chrono>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/exec_modes.h"
#include "core/interp_services.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_internal.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_service_io.h"
#include "core/timers.h"
#include "debug/debug_server.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gte/gte.h"
#include "guest/psx_bios_backend.h"
#include "host/host_frame.h"
#include "input/sio.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"
#include "interp/overlay_dispatch.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "mods/mod_runtime.h"
#include "render_passes/render_pass.h"
#include "render_passes/render_pass_mod.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"
#include "widescreen/widescreen.h"

namespace {

// Lets a callback run guest code for an extra image and then puts the guest back where it was.
// render_transaction checks the request, opens the renderer's side, saves the state, runs the
// callback with the clock frozen, and closes and restores on both the normal and the aborted path.
// The watchdog and a refused device read leave the callback by longjmp to run_callback.
// Checkpoint, abort point and counters are statics, so one transaction can be open at a time,
// which s_nesting enforces. Plans recorded through render_pass_note_plan decide when a new
// generation starts and whether an earlier begin may be reused.
constexpr uint64_t k_watchdog_default = 8000000;
constexpr uint64_t k_hash_seed = 0x14650fb0739d0383ull;
constexpr uint64_t k_hash_mul = 0x100000001b3ull;
constexpr uint64_t k_faults_to_disable = 8;
constexpr int k_logged_faults = 4;

struct TimerSnapshot {
    uint16_t counter[3];
    uint32_t mode[3];
    uint16_t target[3];
    uint32_t toggle[3];
    uint32_t frac[3];
};

// Holds the small state by value. Main RAM and the DMA snapshot go to the heap copies s_ram_copy
// and s_dma_copy, and the GPU keeps its own checkpoint. A field added here must be filled in
// checkpoint and put back in restore.
struct Checkpoint {
    CPUState cpu;
    uint8_t scratch[k_psx_scratchpad_bytes];
    uint32_t icache[k_psx_icache_words];
    uint32_t i_stat, i_mask;
    uint32_t cycles_since_vblank;
    TimerSnapshot timers;
    uint32_t dma_bytes, ram_bytes;
    uint64_t guest_stores, mmio_accesses;
    uint32_t last_store_pc, current_func, dispatch_depth, call_bail, call_unit_depth, dma_exec_depth, dma_cur_ch,
        host_store_depth, dma_cur_madr, dma_cur_bcr, dma_initiator_pc, interp_active, exec_phase, precise,
        safe_resume_pc;
    DirtyRamLoadDelay load_delay;
    int native_depth;
    uint32_t native_entry;
    void (*flush_hook)(void);
    ModFunctionEntryContext mod_entry;
    GteRenderPose pose;
    uint32_t span_lo, span_hi;
};

// The runtime's host-side nesting, compared with the checkpoint after an abort or (verifying) a callback.
struct Nesting {
    int32_t call_unit, dma_depth, host_store_depth;
    uint32_t interp_active;
    int32_t exec_phase, precise;
    int native_depth;
    uint32_t native_entry;
    void (*flush_hook)(void);
    int32_t load_armed;
    ModFunctionEntryContext mod_entry;
    uint32_t span_lo, span_hi;
};

RenderPassAttempt s_attempt;
RenderPassStats s_stats;
RenderStereoEyes s_eyes = {{}, {}, {}, nullptr, -1};
Checkpoint s_ck;
uint8_t *s_ram_copy;
uint32_t s_ram_copy_cap;
uint8_t *s_dma_copy;

int s_nesting;
CPUState *s_pass_cpu;
// Valid while run_callback's frame is live, which s_abort_armed tracks.
jmp_buf s_abort_jmp;
int s_abort_armed;
char s_abort_detail[192];
int s_device_read_fault;
int s_local_scope;
PsxCycleFreezeState s_freeze;
int s_open_generation;
uint32_t s_plan_period = 2;
uint64_t s_plan_serial;
int s_restored_valid;
// Plan, clock and store count as the last restore left them. The next transaction compares them to
// see whether the guest has moved since.
uint64_t s_restored_plan, s_restored_cycle, s_restored_stores;
// -1 until the environment has been read, then 0 or 1.
int s_verify = -1;
uint64_t s_watchdog_limit;
// The callback's result; static, since the abort returns through setjmp.
int s_drew;

uint64_t now_ticks(void) {
    return (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
// now_ticks counts nanoseconds, and a million of them make one millisecond.
constexpr double k_ms_per_tick = 1e-6;

bool verify_on(void) {
    if (s_verify < 0) {
        const char *v = std::getenv("PSX_RENDER_PASS_VERIFY");
        // An unset or empty variable, or one that starts with 0, leaves verification off.
        s_verify = v && v[0] != '\0' && v[0] != '0';
    }
    return s_verify != 0;
}

uint64_t watchdog_limit(void) {
    if (s_watchdog_limit) return s_watchdog_limit;
    s_watchdog_limit = k_watchdog_default;
    if (const char *v = std::getenv("PSX_RENDER_PASS_WATCHDOG")) {
        const long long n = std::strtoll(v, nullptr, 10);
        // The variable can lower the limit but not raise it: 20000 is taken, while 500 and 8000000
        // leave the default in place. The result is cached, so a later change of the variable has
        // no effect.
        if (n >= 1000 && n < (long long)k_watchdog_default) {
            s_watchdog_limit = (uint64_t)n;
            std::fprintf(stderr, "korvalith: render pass watchdog lowered to %llu guest cycles "
                                 "(PSX_RENDER_PASS_WATCHDOG)\n", (unsigned long long)n);
        }
    }
    return s_watchdog_limit;
}

// The first sample is taken whole; after that a tenth of each new one goes in, so 10 followed by
// 20 gives 11.
double smooth(double old_value, double sample) { return old_value > 0 ? sample * 0.1 + old_value * 0.9 : sample; }

// 0 is a phase pass, 1 a stereo eye, 2 a local view. For an eye the mode itself also indexes the
// per-eye arrays in s_eyes.
int kind_of(int mode) {
    if (mode == k_render_pass_mode_phase) return 0;
    if (mode == k_render_pass_mode_local_view) return 2;
    return 1;
}

bool session_forbids(int kind) {
    const int netplay = psx_netplay_active();
    // A local view needs a running netplay session, while the other kinds are refused in one
    // unless netplay passes were enabled. The tests after this apply to all three kinds.
    if (kind == 2 ? !netplay : (netplay && !render_pass_netplay_enabled())) return true;
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || psx_rewind_is_open() || g_ls_mode != 0 ||
           g_ls_replay_active;
}

// Copies the whole attempt into the statistics, so the reason survives when the next transaction
// clears s_attempt. The callers raise the matching counter themselves.
void fail(const char *failure, int32_t status) {
    s_attempt.failure = failure;
    s_attempt.status = status;
    s_stats.last_failure = s_attempt;
}

// --- state hash ---

struct Hash {
    uint64_t h = k_hash_seed;
    void word(uint64_t w) { h = (h ^ w) * k_hash_mul; }
    void byte(uint8_t b) { h = (h ^ b) * k_hash_mul; }
    // Takes eight bytes per step and the rest singly, so 20 bytes make two word steps and four
    // byte steps. memcpy allows any alignment. Word and byte steps give different results, so
    // hashes compare only when the same calls made them.
    void words_then_bytes(const uint8_t *p, size_t n) {
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            word(w);
        }
        for (; i < n; ++i) byte(p[i]);
    }
    void bytes(const void *p, size_t n) {
        for (size_t i = 0; i < n; ++i) byte(static_cast<const uint8_t *>(p)[i]);
    }
    void u32_bytes(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte((uint8_t)(v >> (8 * i)));
    }
};

template <typename Size, typename Write>
void hash_device(Hash &hash, Size size, Write write) {
    const uint32_t n = size();
    // A device with an empty snapshot, or a failed allocation, leaves the hash as it was.
    if (!n) return;
    uint8_t *buffer = static_cast<uint8_t *>(std::malloc(n));
    if (!buffer) return;
    write(buffer);
    hash.words_then_bytes(buffer, n);
    std::free(buffer);
}

// Called before the callback and again after the restore, in the same order, so equal results mean
// that the covered state came back. It is meant for verification: it walks all of RAM and builds a
// snapshot of each device.
uint64_t state_hash(const CPUState *cpu) {
    Hash hash;
    const uint8_t *c = reinterpret_cast<const uint8_t *>(cpu);
    hash.words_then_bytes(c, 128);
    // Bytes 128 to 131 of CPUState are left out, so a difference there does not count as a
    // mismatch.
    for (size_t i = 132; i < 140; ++i) hash.byte(c[i]);
    hash.words_then_bytes(c + 140, k_cpu_state_arch_bytes - 140);
    hash.words_then_bytes(g_psx_ram, memory_get_ram_bytes());
    hash.words_then_bytes(g_psx_scratchpad, k_psx_scratchpad_bytes);
    hash.word(render_pass_mod_arenas_hash());
    hash.words_then_bytes(reinterpret_cast<const uint8_t *>(g_psx_icache_tv), sizeof g_psx_icache_tv);
    hash.u32_bytes(i_stat.value);
    hash.u32_bytes(i_mask.value);
    hash.u32_bytes(interrupts_get_cycles_since_vblank());
    hash.word(psx_cycle_count);
    TimerSnapshot t{};
    timers_get_snapshot(t.counter, t.mode, t.target, t.toggle, t.frac);
    // The arrays are hashed one by one because the padding between them in TimerSnapshot has no
    // defined value.
    hash.bytes(t.counter, sizeof t.counter);
    hash.bytes(t.mode, sizeof t.mode);
    hash.bytes(t.target, sizeof t.target);
    hash.bytes(t.toggle, sizeof t.toggle);
    hash.bytes(t.frac, sizeof t.frac);
    if (s_dma_copy) hash_device(hash, dma_snapshot_bytes, dma_snapshot_write);
    hash.word(gpu_pass_state_hash());
    // CD-ROM, SPU, SIO and MDEC have no part in restore. Hashing them shows a pass that changed
    // one of them, which the rollback could not undo.
    hash_device(hash, cdrom_snapshot_bytes, cdrom_snapshot_write);
    hash_device(hash, spu_snapshot_bytes, [](uint8_t *b) { spu_snapshot_write(b); });
    hash_device(hash, sio_snapshot_bytes, sio_snapshot_write);
    hash_device(hash, mdec_snapshot_bytes, [](uint8_t *b) { mdec_snapshot_write(b); });
    return hash.h;
}

// --- checkpoint ---

Nesting nesting_now(void) {
    // Fills the same fields as nesting_checkpointed, from the live globals. A new field belongs in
    // both, and in the comparison and the abort report where it matters.
    Nesting n{};
    n.call_unit = g_call_unit_depth;
    n.dma_depth = g_dma_exec_depth;
    n.host_store_depth = g_host_store_depth;
    n.interp_active = g_dirty_interp_active;
    n.exec_phase = g_exec_phase;
    n.precise = g_precise_mode;
    overlay_loader_native_nesting(&n.native_depth, &n.native_entry);
    n.flush_hook = g_overlay_flush_pending_cycles;
    DirtyRamLoadDelay delay{};
    dirty_ram_ld_delay_save(&delay);
    n.load_armed = delay.armed;
    mod_runtime_function_entry_context_save(&n.mod_entry);
    dirty_ram_span_get(&n.span_lo, &n.span_hi);
    return n;
}

Nesting nesting_checkpointed(void) {
    Nesting n{};
    n.call_unit = (int32_t)s_ck.call_unit_depth;
    n.dma_depth = (int32_t)s_ck.dma_exec_depth;
    n.host_store_depth = (int32_t)s_ck.host_store_depth;
    n.interp_active = s_ck.interp_active;
    n.exec_phase = (int32_t)s_ck.exec_phase;
    n.precise = (int32_t)s_ck.precise;
    n.native_depth = s_ck.native_depth;
    n.native_entry = s_ck.native_entry;
    n.flush_hook = s_ck.flush_hook;
    n.load_armed = s_ck.load_delay.armed;
    n.mod_entry = s_ck.mod_entry;
    n.span_lo = s_ck.span_lo;
    n.span_hi = s_ck.span_hi;
    return n;
}

// native_entry and load_armed are not compared here; build_abort_detail does report a changed
// pending load.
bool nesting_equal(const Nesting &a, const Nesting &b) {
    return a.call_unit == b.call_unit && a.dma_depth == b.dma_depth && a.host_store_depth == b.host_store_depth &&
           a.interp_active == b.interp_active && a.exec_phase == b.exec_phase && a.precise == b.precise &&
           a.native_depth == b.native_depth && a.flush_hook == b.flush_hook && a.span_lo == b.span_lo &&
           a.span_hi == b.span_hi && a.mod_entry.depth == b.mod_entry.depth &&
           a.mod_entry.plugin == b.mod_entry.plugin;
}

void detail_add(size_t *used, const char *format, ...) {
    char item[96];
    va_list args;
    va_start(args, format);
    std::vsnprintf(item, sizeof item, format, args);
    va_end(args);
    const size_t separator = *used ? 2 : 0;
    const size_t n = std::strlen(item);
    // An item that does not fit together with its separator and terminator is dropped whole, so
    // the text does not end in the middle of one. With 10 characters used, a 7-character item
    // brings the length to 19.
    if (*used + separator + n + 1 > sizeof s_abort_detail) return;
    if (separator) std::memcpy(s_abort_detail + *used, ", ", 2);
    std::memcpy(s_abort_detail + *used + separator, item, n + 1);
    *used += separator + n;
}

// Names every exit the abort skipped; true when there was one.
bool build_abort_detail(const Nesting &now) {
    const Nesting ck = nesting_checkpointed();
    size_t used = 0;
    s_abort_detail[0] = '\0';
    // Measured against the value saved when the freeze began, so this has to run before restore
    // ends the freeze.
    const int defer = g_psx_cyc_bb_defer - (int32_t)s_freeze.saved_bb_defer;
    if (defer) detail_add(&used, "cycle deferral %+d", defer);
    if (now.call_unit != ck.call_unit) detail_add(&used, "call unit %+d", now.call_unit - ck.call_unit);
    if (now.native_depth != ck.native_depth) detail_add(&used, "shard stack %+d", now.native_depth - ck.native_depth);
    if (now.flush_hook != ck.flush_hook) detail_add(&used, "shard cycle hook");
    if (now.dma_depth != ck.dma_depth) detail_add(&used, "DMA depth %+d", now.dma_depth - ck.dma_depth);
    if (now.host_store_depth != ck.host_store_depth)
        detail_add(&used, "host store depth %+d", now.host_store_depth - ck.host_store_depth);
    if (now.interp_active != ck.interp_active) detail_add(&used, "interpreter flag");
    if (now.precise != ck.precise) detail_add(&used, "precise flag");
    if (now.exec_phase != ck.exec_phase) detail_add(&used, "exec phase %d->%d", now.exec_phase, ck.exec_phase);
    if (now.load_armed != ck.load_armed) detail_add(&used, "pending load");
    if (now.mod_entry.depth != ck.mod_entry.depth)
        detail_add(&used, "mod entries %+d", (int)(now.mod_entry.depth - ck.mod_entry.depth));
    if (now.mod_entry.plugin != ck.mod_entry.plugin) detail_add(&used, "mod owner");
    if (now.span_hi != ck.span_hi) detail_add(&used, "guest span");
    return used > 0;
}

// Does the parts of the checkpoint that can fail, before any guest code runs. A failure then needs
// the renderer's side closed but no restore. The buffers are kept for later passes.
bool prepare_buffers(const char **reason) {
    const uint32_t ram = memory_get_ram_bytes();
    if (s_ram_copy_cap < ram) {
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(s_ram_copy, ram));
        // The old buffer and its capacity stay valid when realloc fails, because both are replaced
        // on success only.
        if (!grown) {
            *reason = "checkpoint_ram";
            return false;
        }
        s_ram_copy = grown;
        s_ram_copy_cap = ram;
    }
    if (!s_dma_copy) {
        s_dma_copy = static_cast<uint8_t *>(std::malloc(dma_snapshot_bytes()));
        if (!s_dma_copy) {
            *reason = "checkpoint_dma";
            return false;
        }
    }
    if (!gpu_pass_checkpoint_save()) {
        *reason = "checkpoint_gpu";
        return false;
    }
    return true;
}

// Needs a successful prepare_buffers, which sized the RAM and DMA copies and saved the GPU. It
// cannot report a failure, and the GTE precision checkpoint it opens at the end is closed by
// restore.
void checkpoint(const CPUState *cpu) {
    std::memcpy(&s_ck.cpu, cpu, sizeof s_ck.cpu);
    s_ck.ram_bytes = memory_get_ram_bytes();
    std::memcpy(s_ram_copy, g_psx_ram, s_ck.ram_bytes);
    std::memcpy(s_ck.scratch, g_psx_scratchpad, sizeof s_ck.scratch);
    std::memcpy(s_ck.icache, g_psx_icache_tv, sizeof s_ck.icache);
    s_ck.i_stat = i_stat.value;
    s_ck.i_mask = i_mask.value;
    s_ck.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    TimerSnapshot &t = s_ck.timers;
    timers_get_snapshot(t.counter, t.mode, t.target, t.toggle, t.frac);
    s_ck.dma_bytes = dma_snapshot_bytes();
    dma_snapshot_write(s_dma_copy);
    s_ck.guest_stores = g_guest_store_count;
    s_ck.mmio_accesses = g_mmio_access_count;
    s_ck.last_store_pc = g_debug_last_store_pc;
    s_ck.current_func = g_debug_current_func_addr;
    s_ck.dispatch_depth = (uint32_t)g_psx_dispatch_depth;
    s_ck.call_bail = (uint32_t)g_psx_call_bail;
    s_ck.call_unit_depth = (uint32_t)g_call_unit_depth;
    s_ck.dma_exec_depth = (uint32_t)g_dma_exec_depth;
    s_ck.dma_cur_ch = (uint32_t)g_dma_cur_ch;
    s_ck.host_store_depth = (uint32_t)g_host_store_depth;
    s_ck.dma_cur_madr = g_dma_cur_madr;
    s_ck.dma_cur_bcr = g_dma_cur_bcr;
    s_ck.dma_initiator_pc = g_dma_initiator_pc;
    s_ck.interp_active = g_dirty_interp_active;
    s_ck.exec_phase = (uint32_t)g_exec_phase;
    s_ck.precise = (uint32_t)g_precise_mode;
    s_ck.safe_resume_pc = g_dirty_safe_resume_pc;
    s_ck.load_delay = DirtyRamLoadDelay{};
    dirty_ram_ld_delay_save(&s_ck.load_delay);
    overlay_loader_native_nesting(&s_ck.native_depth, &s_ck.native_entry);
    s_ck.flush_hook = g_overlay_flush_pending_cycles;
    mod_runtime_function_entry_context_save(&s_ck.mod_entry);
    gte_render_pose_get(&s_ck.pose);
    s_ck.span_lo = s_ck.span_hi = 0;
    dirty_ram_span_get(&s_ck.span_lo, &s_ck.span_hi);
    gte_precision_checkpoint_begin();
}

// Puts back by assignment what the callback or a skipped exit changed, so it works the same after
// a normal return and after a longjmp. Nothing is unwound step by step.
void restore(CPUState *cpu) {
    gpu_pass_checkpoint_restore();
    dma_snapshot_read(s_dma_copy, (int)s_ck.dma_bytes);
    const TimerSnapshot &t = s_ck.timers;
    timers_set_snapshot(t.counter, t.mode, t.target, t.toggle, t.frac);
    interrupts_set_cycles_since_vblank(s_ck.cycles_since_vblank);
    i_stat = s_ck.i_stat;
    i_mask = s_ck.i_mask;
    std::memcpy(g_psx_ram, s_ram_copy, s_ck.ram_bytes);
    std::memcpy(g_psx_scratchpad, s_ck.scratch, sizeof s_ck.scratch);
    std::memcpy(g_psx_icache_tv, s_ck.icache, sizeof s_ck.icache);
    std::memcpy(cpu, &s_ck.cpu, sizeof s_ck.cpu);
    // Runs after i_stat, i_mask and the CPU copy are back, so that the interrupt pending bit is
    // worked out from the restored values.
    psx_irq_refresh_cause_ip2();
    g_guest_store_count = s_ck.guest_stores;
    g_mmio_access_count = s_ck.mmio_accesses;
    g_debug_last_store_pc = s_ck.last_store_pc;
    g_debug_current_func_addr = s_ck.current_func;
    g_psx_dispatch_depth = (int32_t)s_ck.dispatch_depth;
    g_psx_call_bail = (int32_t)s_ck.call_bail;
    g_call_unit_depth = (int32_t)s_ck.call_unit_depth;
    g_dma_exec_depth = (int32_t)s_ck.dma_exec_depth;
    g_dma_cur_ch = (int32_t)s_ck.dma_cur_ch;
    g_host_store_depth = (int32_t)s_ck.host_store_depth;
    g_dma_cur_madr = s_ck.dma_cur_madr;
    g_dma_cur_bcr = s_ck.dma_cur_bcr;
    g_dma_initiator_pc = s_ck.dma_initiator_pc;
    g_dirty_interp_active = s_ck.interp_active;
    g_exec_phase = (int32_t)s_ck.exec_phase;
    g_precise_mode = (int32_t)s_ck.precise;
    g_dirty_safe_resume_pc = s_ck.safe_resume_pc;
    dirty_ram_ld_delay_restore(&s_ck.load_delay);
    overlay_loader_set_native_nesting(s_ck.native_depth, s_ck.native_entry);
    g_overlay_flush_pending_cycles = s_ck.flush_hook;
    mod_runtime_function_entry_context_restore(&s_ck.mod_entry);
    gte_render_pose_set(&s_ck.pose);
    dirty_ram_span_set(s_ck.span_lo, s_ck.span_hi);
    render_pass_mod_arenas_rollback();
    gte_precision_checkpoint_rollback();
    // Ends the freeze last, once the rest of the state is back in place.
    psx_cycle_freeze_end(&s_freeze);
}

// --- faults ---

void note_fault(const char *text) {
    // Counts each rollback but prints the first four. The detail text is cleared on the way out,
    // so it cannot turn up in the report of a later fault.
    ++s_stats.rollbacks;
    if (s_stats.rollbacks <= (uint64_t)k_logged_faults) {
        const bool detail = s_abort_detail[0] != '\0';
        std::fprintf(stderr, "korvalith: render pass rolled back (%s%s%s)\n", text,
                     detail ? "; restored skipped exits: " : "", detail ? s_abort_detail : "");
    }
    s_abort_detail[0] = '\0';
    // Adds up events, not passes: a single pass with eight refused VRAM writes reaches the limit
    // at once. The disabled flag holds until render_pass_reset_session clears the statistics.
    const uint64_t faults = s_stats.refused_vram_writes + s_stats.watchdog_overruns + s_stats.device_read_faults;
    if (faults >= k_faults_to_disable && !s_stats.disabled) {
        s_stats.disabled = 1;
        std::fprintf(stderr, "korvalith: render passes disabled for this session after %u faults\n",
                     (unsigned)k_faults_to_disable);
    }
}

// Does nothing without an armed abort point, and disarms it before jumping so that one callback is
// left at most once. The skipped functions do not run their exits, which is why restore resets the
// depth counters and flags.
void abort_to_checkpoint(void) {
    if (!s_abort_armed) return;
    s_abort_armed = 0;
    std::longjmp(s_abort_jmp, 1);
}

void watchdog_overrun(void) {
    // Tells the accounting after the restore which fault to name, since the jump carries no
    // reason. The log line comes before the jump, while the registers still show where the pass
    // got stuck.
    s_stats.watchdog = 1;
    ++s_stats.watchdog_overruns;
    if (s_pass_cpu && s_stats.watchdog_overruns <= (uint64_t)k_logged_faults)
        std::fprintf(stderr, "korvalith: render pass watchdog pc=0x%08X function=0x%08X ra=0x%08X last_store=0x%08X\n",
                     s_pass_cpu->pc, g_debug_current_func_addr, s_pass_cpu->gpr[31], g_debug_last_store_pc);
    abort_to_checkpoint();
}

// The ranges hold the controller and serial ports, the CD-ROM, the MDEC and the SPU. Reading some
// of their registers changes the device, and restore has no copy to put back. GPU status at
// 0x1F801814 and the interrupt registers at 0x1F801070 lie outside the ranges and may be read.
bool device_read_refused(uint32_t a) {
    return (a >= 0x1F801040u && a <= 0x1F80105Fu) || (a >= 0x1F801800u && a <= 0x1F801803u) ||
           (a >= 0x1F801820u && a <= 0x1F801827u) || (a >= 0x1F801C00u && a <= 0x1F801FFFu);
}

// Runs the callback under the abort point; s_drew holds its result. False when verification found the
// host nesting unbalanced after a callback that returned. Only statics cross the setjmp.
struct CallbackCall {
    CPUState *cpu;
    RenderPassCallback callback;
    void *user;
    uint32_t argument;
} s_call;

[[gnu::noinline]] bool run_callback(CPUState *cpu, RenderPassCallback callback, void *user, uint32_t argument) {
    // The arguments are parked in a static because locals changed after setjmp have no defined
    // value once longjmp returns there.
    s_call = CallbackCall{cpu, callback, user, argument};
    if (setjmp(s_abort_jmp) == 0) {
        s_abort_armed = 1;
        s_pass_cpu = s_call.cpu;
        s_drew = s_call.callback(s_call.cpu, s_call.user, s_call.argument);
        // Disarmed as soon as the callback returns, because a jump after this function has
        // returned would land in a dead frame.
        s_abort_armed = 0;
        if (!s_drew) ++s_stats.declined;
        if (verify_on() && !nesting_equal(nesting_now(), nesting_checkpointed())) {
            ++s_stats.verify_mismatches;
            std::fprintf(stderr, "korvalith: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
            return false;
        }
        return true;
    }
    // Reached through longjmp. A result of 0 keeps the pass from being committed, so the function
    // can still return true, which here speaks of verification alone.
    s_drew = 0;
    // Pending cycles are flushed before the nesting is inspected. If that trips the watchdog
    // again, the disarmed abort point keeps it from jumping a second time.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    if (build_abort_detail(nesting_now())) ++s_stats.unbalanced_aborts;
    // Copied for the statistics now, since note_fault clears the working text.
    std::memcpy(s_stats.last_abort_detail, s_abort_detail, sizeof s_abort_detail);
    return true;
}

int begin_backend(int mode, const RenderPassRequest &r, int reuse) {
    // The first phase pass after a plan opens a new generation, and in that case the reuse hint is
    // withheld. Eyes and local views do not take part in generations.
    const int generation = mode == k_render_pass_mode_phase ? s_open_generation : 0;
    if (mode == k_render_pass_mode_local_view) return gl_renderer_local_view_begin(r.x, r.y, r.w, r.h);
    if (mode == k_render_pass_mode_phase)
        return gl_renderer_pass_begin(r.x, r.y, r.w, r.h, generation, s_plan_period, generation ? 0 : reuse);
    return gl_renderer_stereo_begin(r.x, r.y, r.w, r.h, reuse);
}

}  // namespace

// Returns the ready code, which render_transaction treats as 0, or the first reason to refuse. The
// transaction's own state is asked before the session, and the renderer after both.
int transaction_status(int kind) {
    if (s_nesting) return k_render_pass_busy;
    if (s_stats.disabled) return k_render_pass_disabled;
    if (session_forbids(kind)) return k_render_pass_session_forbids;
    if (psx_presentation_fast_forward() || (kind == 2 && psx_netplay_local_view_shed()))
        return k_render_pass_fast_forward;
    const int code = kind == 0   ? gl_renderer_pass_unavailable()
                     : kind == 1 ? gl_renderer_stereo_unavailable()
                                 : gl_renderer_local_view_unavailable();
    if (code) return code;
    // A frozen clock, a running exception handler or a DMA list in progress counts as busy, since
    // the guest is then in the middle of something.
    if (g_psx_guest_time_frozen || psx_get_in_exception() || dma_gpu_linked_list_active()) return k_render_pass_busy;
    return k_render_pass_ready;
}

int render_transaction(CPUState *cpu, const RenderPassRequest *request, RenderPassCallback callback, void *user,
                       int mode) {
    // Returns 1 when the image was committed and 0 otherwise. A refusal before the checkpoint
    // needs no rollback; after it, each path goes through restore, so the guest continues from the
    // same state whether or not the callback drew.
    const int kind = kind_of(mode);
    const bool eye = kind == 1;
    s_attempt = RenderPassAttempt{};
    s_attempt.attempt_serial = ++s_stats.attempts;
    s_attempt.plan_serial = s_plan_serial;
    s_attempt.cycle = psx_cycle_count;

    // The fields after size are read when the caller's size exceeds 15, so a shorter request is
    // refused without touching them.
    bool valid = request && request->size > 15;
    if (request) s_attempt.size = request->size;
    if (valid) {
        s_attempt.argument = request->argument;
        s_attempt.x = request->x;
        s_attempt.y = request->y;
        s_attempt.w = request->w;
        s_attempt.h = request->h;
        valid = cpu && callback && request->w && request->h &&
                (mode != k_render_pass_mode_phase || (request->argument >= 1 && request->argument <= 65535));
    }
    if (!valid) {
        ++s_stats.argument_failures;
        fail("arguments", transaction_status(kind));
        return 0;
    }
    if (const int status = transaction_status(kind)) {
        ++s_stats.status_refusals;
        fail("status", status);
        return 0;
    }
    const RenderPassRequest r = *request;

    // Brings the cycle count up to date before it is compared with the last restore and saved in
    // the checkpoint.
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    s_attempt.cycle = psx_cycle_count;
    const uint64_t t0 = now_ticks();

    // True when the guest has not moved since the last restore under the same plan. If that
    // restore left cycle 5000 and 120 stores, one further store makes 121 and rules reuse out.
    const int reuse = s_restored_valid && s_plan_serial == s_restored_plan && psx_cycle_count == s_restored_cycle &&
                      g_guest_store_count == s_restored_stores;
    if (!begin_backend(mode, r, reuse)) {
        gl_renderer_pass_begin_diag(&s_attempt.begin);
        ++s_stats.begin_failures;
        fail(s_attempt.begin.reason ? s_attempt.begin.reason : "gl_begin", s_attempt.begin.code);
        return 0;
    }
    // The generation is open now, so later phase passes join it until render_pass_note_plan asks
    // for a new one.
    s_open_generation = 0;
    // The renderer's leak count runs on across passes, so this pass is charged with the
    // difference.
    const uint64_t leaks_before = gl_renderer_pass_leaks();
    const char *reason = nullptr;
    if (!prepare_buffers(&reason)) {
        gl_renderer_pass_begin_diag(&s_attempt.begin);
        ++s_stats.checkpoint_failures;
        const int status = transaction_status(kind);
        // The renderer's side has begun and must be closed, here without a result. No restore
        // follows because no guest code has run.
        if (eye) gl_renderer_stereo_end(mode, 0);
        else if (kind == 2) gl_renderer_local_view_end(0);
        else gl_renderer_pass_end(0, 0);
        fail(reason ? reason : "checkpoint", status);
        return 0;
    }

    // The devices that lag behind the clock are brought up first: a read in the pass would, and the
    // restore puts back what the checkpoint took, not their lag.
    psx_devices_others_to_clock();
    checkpoint(cpu);
    const uint64_t h0 = verify_on() ? state_hash(cpu) : 0;
    const uint64_t t1 = now_ticks();
    // Makes transaction_status answer busy, so a callback that asks for another pass is refused
    // instead of overwriting the checkpoint.
    s_nesting = 1;
    s_device_read_fault = 0;
    const uint64_t c0 = psx_cycle_count;
    if (eye) {
        // Keeps the clock and state hash each eye started from, so the two can be compared. The
        // hash is 0 while verification is off.
        s_eyes.eye_cycles[mode] = c0;
        s_eyes.eye_hashes[mode] = h0;
        s_eyes.last_eye = mode;
    }
    psx_cycle_freeze_begin(&s_freeze, watchdog_limit(), watchdog_overrun);
    if (kind == 2) {
        s_local_scope = 1;
        gpu_ws_set_local_view_scope(1);
    }

    // Unbalanced nesting costs an eye its image; the other kinds have the mismatch counted and may
    // still commit.
    const bool eye_failed = !run_callback(cpu, callback, user, r.argument) && eye;
    // Read while the freeze is still on, since restore ends it.
    s_stats.last_cycles = psx_cycle_count - c0;
    if (eye) {
        GteRenderView view{};
        gte_render_view_get(&view);
        int32_t *slot = s_eyes.eye_view[mode == 0 ? 0 : 1];
        slot[0] = view.x;
        slot[1] = view.y;
        slot[2] = view.z;
    }
    const uint64_t t2 = now_ticks();
    s_pass_cpu = nullptr;
    const uint64_t refused = gl_renderer_pass_leaks() - leaks_before;
    s_stats.refused_vram_writes += refused;

    // Needs a callback that drew, no refused device read and no refused VRAM write. The watchdog
    // has no term of its own because its abort leaves s_drew at 0.
    int committed = !s_device_read_fault && !refused && s_drew && !eye_failed;
    if (eye) {
        if (!gl_renderer_stereo_end(mode, committed)) {
            s_eyes.last_failure = "eye_capture";
            committed = 0;
        }
    } else if (kind == 2) {
        if (!gl_renderer_local_view_end(committed)) committed = 0;
    } else {
        gl_renderer_pass_end(committed ? r.argument : 0, committed);
    }
    const uint64_t t3 = now_ticks();
    s_local_scope = 0;
    gpu_ws_set_local_view_scope(0);

    restore(cpu);
    s_nesting = 0;
    // After a committed local view the next transaction gets no reuse hint. The values below are
    // read after the restore, so they describe the state the guest continues from.
    s_restored_valid = !(kind == 2 && committed);
    s_restored_plan = s_plan_serial;
    s_restored_cycle = psx_cycle_count;
    s_restored_stores = g_guest_store_count;
    const uint64_t t4 = now_ticks();
    // The four figures split the pass at t1 to t4. The begin part includes the checkpoint and,
    // with verification on, the first state hash.
    s_stats.smoothed_begin_ms = smooth(s_stats.smoothed_begin_ms, (double)(t1 - t0) * k_ms_per_tick);
    s_stats.smoothed_callback_ms = smooth(s_stats.smoothed_callback_ms, (double)(t2 - t1) * k_ms_per_tick);
    s_stats.smoothed_end_ms = smooth(s_stats.smoothed_end_ms, (double)(t3 - t2) * k_ms_per_tick);
    s_stats.smoothed_restore_ms = smooth(s_stats.smoothed_restore_ms, (double)(t4 - t3) * k_ms_per_tick);

    if (verify_on()) {
        const uint64_t h1 = state_hash(cpu);
        ++s_stats.verifications;
        // Compares the guest state by hash and asks the renderer about VRAM. A mismatch makes an
        // eye report failure, while the other kinds keep their result and have it counted.
        if (h1 != h0 || !gl_renderer_pass_verify_vram()) {
            ++s_stats.verify_mismatches;
            if (eye) {
                s_eyes.last_failure = "restore_verify";
                committed = 0;
            }
            if (s_stats.verify_mismatches <= 8)
                std::fprintf(stderr, "korvalith: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                             (unsigned long long)h0, (unsigned long long)h1);
        }
    }
    const uint64_t t5 = now_ticks();
    s_stats.last_ms = (double)(t5 - t0) * k_ms_per_tick;
    s_stats.smoothed_ms = smooth(s_stats.smoothed_ms, s_stats.last_ms);

    if (committed) {
        if (kind == 2) ++s_stats.committed_local_views;
        else ++s_stats.committed;
    } else if (refused) {
        note_fault("VRAM write outside the pass rect");
    } else if (s_stats.watchdog) {
        note_fault("guest-cycle watchdog");
    } else if (s_device_read_fault) {
        note_fault("read from an uncheckpointed device");
    }
    // Cleared after the fault has been named, so the next pass starts without it.
    s_stats.watchdog = 0;
    if (kind == 0) {
        // The renderer gets the time of the whole transaction, verification included, not just
        // that of the callback.
        gl_renderer_pass_note_cost(t5 - t0);
        gl_renderer_pass_service_presents();
    } else if (kind == 2 && committed) {
        psx_netplay_local_view_clear();
    }
    return committed;
}

// Returns 1 outside a pass and for addresses the pass may read. A refused read normally does not
// return, since the abort leaves the callback; the 0 is for a read made while no abort point is
// armed.
int render_pass_mmio_read_allowed(uint32_t address, uint32_t width) {
    if (!g_psx_render_pass_active || !device_read_refused(address)) return 1;
    ++s_stats.device_read_faults;
    s_stats.last_read_address = address;
    s_stats.last_read_width = width;
    s_device_read_fault = 1;
    if (s_pass_cpu && s_stats.device_read_faults <= (uint64_t)k_logged_faults)
        std::fprintf(stderr,
                     "korvalith: render pass device read=0x%08X pc=0x%08X function=0x%08X ra=0x%08X "
                     "last_store=0x%08X\n",
                     address, s_pass_cpu->pc, g_debug_current_func_addr, s_pass_cpu->gpr[31], g_debug_last_store_pc);
    // Recorded before the abort, because nothing after a successful jump runs here.
    s_attempt.failure = "device_read";
    s_stats.last_failure = s_attempt;
    abort_to_checkpoint();
    return 0;
}

RenderPassStats *render_pass_get_stats(RenderPassStats *out) {
    if (!out) return nullptr;
    *out = s_stats;
    // These counts live in a separate global, so they are filled in after the struct copy, which
    // would otherwise overwrite them.
    std::memcpy(out->dropped_writes, g_render_pass_dropped_writes, sizeof out->dropped_writes);
    return out;
}

void render_pass_stereo_eyes(RenderStereoEyes *out) {
    if (out) *out = s_eyes;
}

// Clears the clocks, hashes and failure of both eyes but keeps the recorded views and the last
// eye.
void render_pass_stereo_eyes_reset(void) {
    s_eyes.eye_cycles[0] = s_eyes.eye_cycles[1] = 0;
    s_eyes.eye_hashes[0] = s_eyes.eye_hashes[1] = 0;
    s_eyes.last_failure = nullptr;
}

// A new serial no longer matches the one saved at the last restore, so the next begin cannot reuse
// it.
void render_pass_advance_plan_serial(void) { ++s_plan_serial; }

int render_pass_verify_on(void) { return verify_on(); }

void render_pass_reset_session(void) {
    psx_mod_set_render_pass_netplay(0);
    render_stereo_reset_session();
    s_open_generation = 0;
    // Also clears the disabled flag and the fault counts, so passes are allowed again. The plan
    // serial, the checkpoint buffers and the cached environment settings carry over.
    s_stats = RenderPassStats{};
    s_attempt = RenderPassAttempt{};
    s_device_read_fault = 0;
    s_restored_valid = 0;
    s_eyes = RenderStereoEyes{{}, {}, {}, nullptr, -1};
    std::memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
    gl_renderer_stereo_reset();
    gl_renderer_pass_set_flip_shown(0);
}

// Arms a new generation, which the next phase pass opens with this period.
void render_pass_note_plan(uint32_t period) {
    ++s_plan_serial;
    s_open_generation = 1;
    s_plan_period = period;
}

void render_pass_plan_clear(void) { s_open_generation = 0; }

void render_pass_note_plan_result(int32_t candidates, uint32_t phases) {
    if (candidates > 0) s_stats.phase_candidates += uint64_t(candidates);
    // 3 candidates with 2 phases count one plan and two planned phases. 3 candidates with none
    // count as a cut plan, and no candidates at all count as neither.
    if (phases) {
        ++s_stats.plans;
        s_stats.phases_planned += phases;
    } else if (candidates > 0) {
        ++s_stats.plans_cut;
    }
}

int psx_mod_local_view_scope(void) { return s_local_scope; }

void render_pass_note_guest_span(int ran) {
    ++s_stats.guest_spans;
    if (!ran) ++s_stats.guest_spans_failed;
}

void render_pass_note_local_view_request(void) { ++s_stats.local_view_requests; }

// Records a request that was refused before it reached render_transaction. The attempt counter is
// not raised, so the stored attempt has serial 0.
void render_pass_fail_arguments(int kind) {
    s_attempt = RenderPassAttempt{};
    ++s_stats.argument_failures;
    fail("arguments", transaction_status(kind));
}
