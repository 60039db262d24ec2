// interp/dirty_ram.cpp — the dispatch fallback: compiled code once more, a native overlay, a mod entry hook,
// then the interpreter over RAM, with the dispatch statistics, the interrupt pumps and span runs.
#include "interp/dirty_ram.h"

#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"
#include "guest/psx_game_entry.h"
#include "host/host_frame.h"
#include "interp/fntrace.h"
#include "interp/fntrace_inline.h"
#include "interp/interp_diag.h"
#include "interp/ls_shadow.h"
#include "interp/overlay_loader.h"
#include "interp/segment_miss.h"
#include "mods/mod_runtime.h"
#include "state/psx_netplay.h"

// Finds a way to run the guest code at an address and leaves the address to go on from in ctx->pc.
// dirty_ram_dispatch tries a compiled game row and otherwise hands over to dispatch_body, which
// tries overlays and hooks and then interprets until control reaches code better run elsewhere.
// Both answer 1 when the address was handled and 0 when it was not. dirty_ram_pump delivers
// interrupts along the way and tells its caller whether control moved. dirty_ram_run_span drives
// the dispatcher over an address range; while its bounds are set, addresses inside go straight to
// the interpreter.
uint32_t g_dirty_safe_resume_pc;
int32_t g_cosim_dirty_pump_site;
// The low 32 bits of g_dirty_ram_insns_run at the last pump. Gaps are unsigned 32-bit differences,
// so they stay right across a wrap of the counter.
uint32_t g_dirty_last_pump_insns;
DirtyRamPumpSkip g_dirty_pump_skip;
int g_interp_pump_skip = 1;
uint32_t g_dirty_interp_active;
int32_t g_call_unit_depth;
int32_t g_exec_phase;
int32_t g_mixed_depth;
// Where the last run handed control back. A dispatch of exactly this address is a continuation and
// not a fresh entry in the statistics; each interpreter set-up clears it.
uint32_t g_dirty_interp_chain_target;

uint32_t g_dirty_ram_exec_page_bitmap[64];
// One bit per instruction word: a 4096-byte page has 1024 words, hence a 128-byte slice per page.
uint8_t g_dirty_ram_exec_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
uint8_t g_dirty_ram_dispatch_pc_bitmap[k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];
uint8_t g_dirty_ram_dispatch_seg_bitmap[3][k_dirty_ram_pages][k_dirty_ram_page_slice_bytes];

// Clean words are considered for interpretation at or above the floor, or from 0x10000 up to
// g_text_image_lo. With these defaults the second range is empty.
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
uint64_t g_dirty_ram_native_handoffs;
uint64_t g_dirty_ram_guard_yields;
uint64_t g_dirty_window_dispatches;
uint64_t g_async_rfe_fire_count;
uint64_t g_pczero_count;
uint64_t g_sentinel_reach_dirty;
uint64_t g_sentinel_reach_traps;

int32_t g_pczero_latched;
uint32_t g_pczero_addr;
uint32_t g_pczero_ra;
int32_t g_pczero_in_exc;
uint32_t g_pczero_async_rfe;
uint32_t g_pczero_dirty_safe;

DirtyRamPcEntry g_dirty_ram_pc_table[k_dirty_ram_pc_table_size];

namespace {

constexpr uint32_t k_instruction_guard = 1000000;
// A pump is forced when the gap exceeds this, so from 4096 instructions on.
constexpr uint32_t k_pump_gap = 4095;
constexpr const char *k_recursion_message =
    "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block cycle for the "
    "recursing PC)";

// Physical bounds of the span being run, low end included and high end excluded; a high end of 0
// means no span.
uint32_t s_span_lo, s_span_hi;
DirtyRamSpanFailure s_span_failure;
uint32_t s_interp_entry_poll;
// In this and the next variable, -1 means that the environment has not been read yet.
int s_entry_poll_enabled = -1;
int s_recursion_limit = -1;
bool s_recursion_tripped;

inline uint32_t phys_of(uint32_t a) { return a & 0x1FFFFFFFu; }
inline bool in_ram_window(uint32_t a) { return (a & 0x1F800000u) == 0; }
inline uint32_t ram_offset(uint32_t a) { return phys_of(a) & g_psx_ram_mask; }
inline bool in_kernel_area(uint32_t a) { return (a & 0x1FFF0000u) == 0; }
inline uint32_t page_of(uint32_t a) { return phys_of(a) >> 12; }

// Only a value starting with 0 turns the poll off; unset, empty or other text leaves it on. The
// answer is cached.
int entry_poll_enabled(void)
{
    if (s_entry_poll_enabled < 0) {
        const char *v = getenv("PSX_DIRTY_ENTRY_POLL");
        s_entry_poll_enabled = !(v && v[0] == '0');
    }
    return s_entry_poll_enabled;
}

int recursion_limit(void)
{
    if (s_recursion_limit < 0) {
        const char *v = getenv("PSX_RECURSION_LIMIT");
        if (!v || !*v) {
            s_recursion_limit = 256;
        } else {
            const long n = strtol(v, nullptr, 10);
            // Clamps to at least 32: "10" and text that strtol reads as 0 both give 32, while
            // "500" gives 500.
            s_recursion_limit = n <= 31 ? 32 : n > 0x7FFFFFFF ? 0x7FFFFFFF : int(n);
        }
    }
    return s_recursion_limit;
}

inline uint32_t current_insns(void) { return uint32_t(g_dirty_ram_insns_run); }

// Dirty-page answers per RAM page. An answer stands while the code generation (moved whenever a page is
// marked as code), the region bounds and the RAM size stay, and within one dispatch (a nested one may
// start the game, which clears the image's marks); unaligned bounds are not cached.
struct DirtyPageCache {
    // Starts at 1 so that the zeroed page entries cannot match. With stamp 5, a dirty page is
    // stored as 11; once the stamp moves to 6, 11 >> 1 is 5 and the entry misses.
    uint32_t stamp = 1;  // entries hold stamp << 1 | answer
    uint32_t gen, floor, text_lo, ram_size;
    uint32_t page[k_dirty_ram_pages];
};
DirtyPageCache s_dirty_cache;

// Invalidates all entries by moving the stamp. Entries keep the stamp shifted left by one, so it
// has to stay within 31 bits; at the limit the pages are cleared and counting restarts at 1.
void dirty_cache_forget(void)
{
    if (++s_dirty_cache.stamp >= 0x7FFFFFFFu) {
        std::memset(s_dirty_cache.page, 0, sizeof s_dirty_cache.page);
        s_dirty_cache.stamp = 1;
    }
}

__attribute__((noinline)) int dirty_cache_fill(uint32_t a)
{
    DirtyPageCache &c = s_dirty_cache;
    // An answer depends on these four inputs. When one has moved, the old entries are dropped
    // before the new answer is stored under the current stamp.
    if (c.gen != g_dirty_ram_code_gen || c.floor != g_overlay_region_floor || c.text_lo != g_text_image_lo ||
        c.ram_size != g_psx_ram_size) {
        dirty_cache_forget();
        c.gen = g_dirty_ram_code_gen;
        c.floor = g_overlay_region_floor;
        c.text_lo = g_text_image_lo;
        c.ram_size = g_psx_ram_size;
    }
    const int dirty = dirty_ram_is_dirty(a) != 0;
    // Page granularity is valid only if neither bound cuts through a page; otherwise, and outside
    // the RAM window, the answer is returned uncached.
    if (((a & 0x1F800000u) == 0) & (((g_overlay_region_floor | g_text_image_lo) & 0xFFFu) == 0))
        c.page[(a >> 12) & (k_dirty_ram_pages - 1)] = c.stamp << 1 | uint32_t(dirty);
    return dirty;
}

// dirty_ram_is_dirty through the cache.
inline int page_is_dirty(uint32_t a)
{
    const DirtyPageCache &c = s_dirty_cache;
    const uint32_t e = c.page[(a >> 12) & (k_dirty_ram_pages - 1)];
    if (__builtin_expect((e >> 1) == c.stamp && (a & 0x1F800000u) == 0 && c.gen == g_dirty_ram_code_gen &&
                             c.floor == g_overlay_region_floor && c.text_lo == g_text_image_lo &&
                             c.ram_size == g_psx_ram_size,
                         1))
        return int(e & 1);
    return dirty_cache_fill(a);
}

inline void set_bit(uint8_t (*bitmap)[k_dirty_ram_page_slice_bytes], uint32_t p)
{
    // For p = 0x12344 this is page 0x12, byte 26 of its slice and bit 1.
    bitmap[(p >> 12) & (k_dirty_ram_pages - 1)][(p >> 5) & 127] |= uint8_t(1u << ((p >> 2) & 7));
}

// Finds or claims the entry of p by linear probing from a multiplicative hash; address 0 marks a
// free slot. It gives null after 128 occupied slots, so callers have to allow for an address
// without statistics.
DirtyRamPcEntry *table_slot(uint32_t p)
{
    uint32_t index = (p * 0x9E3779B1u) & (k_dirty_ram_pc_table_size - 1);
    for (int probe = 0; probe < 128; ++probe) {
        DirtyRamPcEntry &e = g_dirty_ram_pc_table[index];
        if (e.address == p)
            return &e;
        if (e.address == 0) {
            e.address = p;
            return &e;
        }
        index = (index + 1) & (k_dirty_ram_pc_table_size - 1);
    }
    return nullptr;
}

// Keeps the circumstances of the first occurrence; later ones only raise the counter.
void latch_pczero(CPUState *ctx, uint32_t a)
{
    if (g_pczero_latched) {
        ++g_pczero_count;
        return;
    }
    g_pczero_latched = 1;
    ++g_pczero_count;
    g_pczero_addr = a;
    g_pczero_ra = ctx->gpr[31];
    g_pczero_in_exc = psx_get_in_exception();
    g_pczero_async_rfe = 0;  // the core resumes through its escape points; no asynchronous return pends
    g_pczero_dirty_safe = g_dirty_safe_resume_pc;
}

int dispatch_body(CPUState *ctx, uint32_t a, uint32_t ret, uint32_t saved_active, int32_t saved_phase);

// 6. Compiled game code for a row the text guard passed: 1 when it ran.
inline int run_compiled_row(CPUState *ctx, uint32_t a, const PsxGameDispatchRow *row)
{
    ++g_mixed_depth;
    ls_func_enter(a, ctx);
    const int32_t phase = g_exec_phase;
    g_exec_phase = 3;
    const int ran = psx_dispatch_game_row(ctx, a, row) != 0;
    g_exec_phase = phase;
    ls_func_exit(a, ctx, ran);
    --g_mixed_depth;
    return ran;
}

// 13. Keep interrupts flowing after long interpreted stretches.
inline void pump_after_run(CPUState *ctx)
{
    const uint32_t gap = current_insns() - g_dirty_last_pump_insns;
    if (gap > g_dirty_pump_max_gap_insns)
        g_dirty_pump_max_gap_insns = gap;
    if (gap > k_pump_gap) {
        ++g_dirty_pump_count;
        const uint32_t resume = ctx->pc;
        // The pump returns early when a call bail is set and can then leave pc at 0, so the resume
        // address is put back here.
        dirty_ram_pump(ctx, resume, 6, 1);
        if (ctx->pc == 0 && resume != 0)
            ctx->pc = resume;
    }
}

void record_midblock_stop(CPUState *ctx, uint32_t entry, uint32_t ra, uint32_t sp, uint32_t insns, uint32_t pc,
                          uint32_t word, const char *reason)
{
    ++g_dirty_ram_unsupported_midblock;
    g_dirty_ram_last_unsupported_entry = entry;
    g_dirty_ram_last_unsupported_entry_ra = ra;
    g_dirty_ram_last_unsupported_entry_sp = sp;
    g_dirty_ram_last_unsupported_insns = insns;
    g_dirty_ram_last_unsupported_pc = pc;
    g_dirty_ram_last_unsupported_insn = word;
    g_dirty_ram_last_unsupported_reason = reason;
    (void)ctx;
}

}  // namespace

uint32_t dirty_ram_interp_is_active(void) { return g_dirty_interp_active; }
int32_t psx_exec_phase(void) { return g_exec_phase; }
int dirty_ram_in_span(uint32_t address)
{
    const uint32_t p = phys_of(address);
    return s_span_hi != 0 && p >= s_span_lo && p < s_span_hi;
}

// Follows the same hash, step and probe limit as table_slot but claims nothing; a change to one
// has to be made in both.
const DirtyRamPcEntry *dirty_ram_pc_table_find(uint32_t address)
{
    const uint32_t p = phys_of(address);
    uint32_t index = (p * 0x9E3779B1u) & (k_dirty_ram_pc_table_size - 1);
    for (int probe = 0; probe < 128; ++probe) {
        const DirtyRamPcEntry &e = g_dirty_ram_pc_table[index];
        if (e.address == p)
            return &e;
        if (e.address == 0)
            return nullptr;
        index = (index + 1) & (k_dirty_ram_pc_table_size - 1);
    }
    return nullptr;
}

namespace {

constexpr uint32_t k_pump_skip_run = 32;

// After a full check: arms the skips when it left nothing to deliver or resolve.
void pump_arm_skip(CPUState *ctx)
{
    g_dirty_pump_skip.left = 0;
    const uint32_t sr = ctx->cop0[PSX_COP0_SR], cause = ctx->cop0[PSX_COP0_CAUSE];
    if (!g_interp_pump_skip || (i_stat & i_mask) != 0 || (cause & sr & 0x300u) != 0 || g_psx_guest_time_frozen ||
        g_idle_skip_enabled != 0 || psx_get_in_exception() || g_psx_call_bail || psx_netplay_active() ||
        psx_interrupt_delivery_needed(ctx))
        return;
    g_dirty_pump_skip = DirtyRamPumpSkip{k_pump_skip_run - 1, sr, cause, i_stat, i_mask};
}

}  // namespace

// Checks interrupts at a point where the guest would go on at `resume`. ctx->pc should already
// hold that address (or 0), because a different pc afterwards is taken as a change of control. It
// returns 1 when the caller must stop, on a call bail or a moved pc, and 0 when it may go on. A
// non-zero `always` bypasses both the armed skips and the test for a check already made at this
// cycle.
int dirty_ram_pump(CPUState *ctx, uint32_t resume, int32_t site, int always)
{
    if (!always && dirty_ram_pump_try_skip(ctx, resume))
        return 0;
    // Recorded even if the check below turns out to be redundant, so the gap restarts either way.
    g_dirty_last_pump_insns = current_insns();
    if (always || !psx_interrupts_checked_at_current_cycle(resume)) {
        // Saved and restored because an interrupt check can lead to a nested pump that sets the
        // same two variables.
        const uint32_t saved_resume = g_dirty_safe_resume_pc;
        const int32_t saved_site = g_cosim_dirty_pump_site;
        g_dirty_safe_resume_pc = resume;
        g_cosim_dirty_pump_site = site;
        psx_check_interrupts(ctx);
        g_dirty_safe_resume_pc = saved_resume;
        g_cosim_dirty_pump_site = saved_site;
        pump_arm_skip(ctx);
    }
    if (g_psx_call_bail)
        return 1;
    if (ctx->pc == 0 && resume != 0) {
        ++g_async_rfe_fire_count;
        ctx->pc = resume;
        return 0;
    }
    // Compared as physical addresses, so coming back through another segment, such as 0xA0010000
    // for 0x80010000, counts as the same place.
    if (phys_of(ctx->pc) != phys_of(resume))
        return 1;
    return 0;
}

// `ret` is the address at which the caller wants control back, 0 for none; an interpreted run ends
// there.
int dirty_ram_dispatch(CPUState *ctx, uint32_t a, uint32_t ret)
{
    // 1. Runaway recursion.
    if (!s_recursion_tripped && g_psx_dispatch_depth > recursion_limit()) {
        // Set before halting, so the guard fires once.
        s_recursion_tripped = true;
        psx_fatal_halt(k_recursion_message);
    }
    // 2. The game's first code may be interpreted.
    if (g_fntrace_road.start_pending)
        fntrace_maybe_mark_game_started(ctx, a);
    // 3. Instrumented addresses and the state flags, restored on every return.
    if (a == 0x8001A954u)
        interp_site_note(&g_site_dd954);
    else if (a == 0x80046264u)
        interp_site_note(&g_site_dd264);
    // A nested dispatch can change which pages are dirty, so cached answers do not outlive the
    // start of another dispatch.
    dirty_cache_forget();
    const uint32_t saved_active = g_dirty_interp_active;
    const int32_t saved_phase = g_exec_phase;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    // 4. Outside a span run, an address other than the exception-return sentinel first tries compiled
    // game code; the rest of the dispatch goes on only when that did not run.
    const uint32_t p = phys_of(a);
    int result;
    const PsxGameDispatchRow *row;
    // The span test comes first because span code has to be interpreted even where a compiled row
    // exists.
    if (a != k_psx_exception_sentinel && !(s_span_hi != 0 && p >= s_span_lo && p < s_span_hi) &&
        (row = psx_game_text_native_row(a)) != nullptr && run_compiled_row(ctx, a, row)) {
        // 12. The first run that ended with pc 0.
        if (ctx->pc == 0)
            latch_pczero(ctx, a);
        pump_after_run(ctx);
        result = 1;
    } else {
        result = dispatch_body(ctx, a, ret, saved_active, saved_phase);
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return result;
}

namespace {

// Handles what no compiled row took. The saved flags are passed in for the one path that leaves by
// a long jump and so misses the restore in dirty_ram_dispatch.
int dispatch_body(CPUState *ctx, uint32_t a, uint32_t ret, uint32_t saved_active, int32_t saved_phase)
{
    const uint32_t p = phys_of(a);
    // These are declared ahead of the first goto, since C++ does not allow a jump forward past an
    // initialisation in the same scope.
    bool game_text = false, above_kernel = false;
    bool span_mode = s_span_hi != 0 && p >= s_span_lo && p < s_span_hi;
    bool fp_pending = false;
    OverlayRegSnapshot fp_snapshot{};
    DirtyRamPcEntry *entry = nullptr;
    uint32_t i = 0;

    // 5. The exception-return sentinel is never interpreted.
    if (a == k_psx_exception_sentinel) {
        ++g_sentinel_reach_dirty;
        if (!psx_get_in_exception())
            ++g_sentinel_reach_traps;
        ctx->pc = 0;
        if (psx_get_in_exception()) {
            // The long jump skips the caller's restore, so the flags have to be put back first.
            g_dirty_interp_active = saved_active;
            g_exec_phase = saved_phase;
            psx_exception_longjmp();
        }
        latch_pczero(ctx, a);
        // Goes past after_run, which would latch the zero pc a second time.
        goto final_pump;
    }

    // A span run skips steps 6 to 11.1: no overlay or hook may take the entry, and `entry` stays
    // null, so nothing is added to the table.
    if (!span_mode) {
        // 6. Compiled game code: dirty_ram_dispatch tried it first.
        // 7. Segment miss.
        if (psx_game_address_in_text(a)) {
            psx_segment_miss_note(a, psx_game_is_function_entry, ctx->gpr[31], ctx->gpr[29], uint32_t(s_frame_count));
            game_text = true;
        }
        above_kernel = in_ram_window(a) && ram_offset(a) > 0xFFFF;
        // 8. Native overlay.
        bool straight_to_word_test = false;
        if (!overlay_fp_enabled()) {
            if (overlay_loader_dispatch(ctx, a))
                goto after_run;
        } else if (!in_kernel_area(a) && p < g_overlay_region_floor && !dirty_ram_is_dirty(a)) {
            if (overlay_loader_dispatch(ctx, a))
                goto after_run;
            straight_to_word_test = !game_text && !dirty_ram_is_dirty(a);
        } else if (overlay_loader_is_candidate(a)) {
            // Registers are captured before the attempt, because a native run changes them. The
            // log gets 1 after a native run; otherwise fp_pending makes the end of the interpreted
            // run log the same snapshot with 0.
            overlay_regs_snap(&fp_snapshot, ctx);
            interp_freeze_note_candidate(a);
            if (overlay_loader_dispatch(ctx, a)) {
                overlay_fp_log(a, &fp_snapshot, ctx, 1);
                goto after_run;
            }
            fp_pending = true;
        } else if (overlay_loader_dispatch(ctx, a)) {
            goto after_run;
        }
        // 9. Only words that look like code are interpreted.
        const bool dirty = dirty_ram_is_dirty(a) != 0;
        // An address that is neither marked as code nor game text must lie in RAM, in an accepted
        // range, and hold a decodable word. Otherwise the dispatch answers 0 without interpreting.
        if (!dirty && !game_text) {
            if (!in_ram_window(a) || ram_offset(a) >= g_psx_ram_size)
                return 0;
            const uint32_t off = ram_offset(a);
            if (!straight_to_word_test && !(off >= g_overlay_region_floor || (off >= 0x10000 && off < g_text_image_lo)))
                return 0;
            const uint32_t w = interp_fetch_word(a);
            if (w == 0xFFFFFFFFu || w == 0xFFFFFFFDu || !interp_word_decodable(w))
                return 0;
            // Marking the word moves the code generation, so page_is_dirty below asks again and
            // does not use an older answer.
            dirty_ram_mark_executable_range(off, 4);
        }
        if (in_kernel_area(a) || (in_ram_window(a) && ram_offset(a) >= g_overlay_region_floor) || dirty)
            ++g_dirty_window_dispatches;
        // 10. Mod function-entry hooks.
        g_unsupported_seen = 0;
        if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, a))
            goto after_run;
        // 11.1 Statistics.
        entry = table_slot(p);
        if (entry) {
            ++entry->dispatches;
            // A run that yielded and is dispatched again at its chain target adds a dispatch but
            // no fresh entry, which also saves recomputing the checksum.
            if (a != g_dirty_interp_chain_target) {
                ++entry->fresh_entries;
                uint8_t flag = 0;
                entry->resident_crc = psx_overlay_resident_crc_at(a, &flag);
                entry->resident_flag = flag;
                entry->caller = ctx->gpr[31];
            }
        }
        if (p < k_psx_ram_capacity) {
            set_bit(g_dirty_ram_dispatch_pc_bitmap, p);
            // Segment 0 is addresses below 0x20000000, 1 starts at 0x80000000 and 2 at 0xA0000000;
            // others are not noted by segment.
            const uint32_t seg = a >> 29 == 0 ? 0 : (a & 0xE0000000u) == 0x80000000u ? 1 : (a & 0xE0000000u) == 0xA0000000u ? 2 : 3;
            if (seg < 3)
                set_bit(g_dirty_ram_dispatch_seg_bitmap[seg], p);
        }
    }

    {
        // 11.2 Set-up.
        g_dirty_interp_chain_target = 0;
        uint32_t page = page_of(a);
        bool page_dirty = page_is_dirty(a) != 0;
        const uint32_t entry_ra = ctx->gpr[31], entry_sp = ctx->gpr[29];
        // Without a reference text no compiled game function can take over.
        const bool text_registered = dirty_ram_text_image_registered() != 0;

        // 11.3 Entry poll.
        if (entry_poll_enabled()) {
            const uint32_t sr = ctx->cop0[PSX_COP0_SR];
            // Pending needs an unmasked interrupt source, no exception in progress, and both SR
            // bit 0 (interrupts enabled) and bit 10 (the hardware interrupt line). Otherwise each
            // 64th entry polls, so short runs cannot put off checks for good.
            const bool pending = (i_stat & i_mask) != 0 && !psx_get_in_exception() && (sr & 0x401u) == 0x401u;
            if (pending || ((++s_interp_entry_poll) & 63) == 0) {
                ctx->pc = a;
                psx_check_interrupts_at(ctx, a);
                if (ctx->pc == 0)
                    ctx->pc = a;
                // The check moved control elsewhere, so nothing at `a` is interpreted now; the new
                // address goes back to the dispatcher.
                if (phys_of(ctx->pc) != p) {
                    g_dirty_interp_chain_target = ctx->pc;
                    dirty_ram_ld_delay_flush(ctx->gpr);
                    goto after_run;
                }
            }
        }

        // 11.4 The interpreter loop. Cycles are batched as inside a compiled function: every pump and
        // check point flushes the batch first, and the end of the run flushes the rest.
        ++g_psx_cyc_bb_defer;
        uint32_t pc = a;
        // After an instruction that went on to `next`: true when the run ends there, else pc moves on.
        auto straight_on = [&](uint32_t next) -> bool {
            // Falling into text whose compiled version still applies hands the rest to compiled
            // code, which has then already run when this returns.
            if (game_text && text_registered && psx_game_text_native_ok_full(next) && interp_enter_compiled(ctx, next)) {
                ++g_dirty_ram_native_handoffs;
                return true;
            }
            if (ret != 0 && next == ret) {
                ctx->pc = next;
                dirty_ram_pump(ctx, next, 2, 0);
                return true;
            }
            // A pending load delay blocks this hand-over, because its register value has not been
            // written yet.
            if (in_kernel_area(next) && !dirty_ram_ld_delay_pending() && psx_kernel_patch_range_ends_at(ram_offset(next)) &&
                psx_kernel_bless_dispatchable(ram_offset(next))) {
                ctx->pc = next;
                ++g_dirty_ram_native_handoffs;
                return true;
            }
            const uint32_t next_page = page_of(next);
            // Only a dirty answer is reused for the same page. A clean one is asked again, since
            // the code just run may have made the page dirty.
            const bool next_dirty = (next_page == page && page_dirty) || page_is_dirty(next) != 0;
            // The next word is not run-time code, so the run stops and the dispatcher can look for
            // a native version.
            if (!next_dirty && (!psx_game_address_in_text(next) || psx_game_text_native_ok(next))) {
                ctx->pc = next;
                dirty_ram_pump(ctx, next, 3, 0);
                return true;
            }
            pc = next;
            page = next_page;
            page_dirty = next_dirty;
            return false;
        };
        // Instruction guard: yield to the dispatcher, which continues the same code later.
        auto guard_reached = [&]() -> bool {
            if (i < k_instruction_guard)
                return false;
            g_dirty_ram_last_unsupported_pc = pc;
            g_dirty_ram_last_unsupported_insn = interp_fetch_word(pc);
            g_dirty_ram_last_unsupported_reason = "instruction guard";
            ++g_dirty_ram_guard_yields;
            ctx->pc = pc;
            // i is exactly the guard value here, because the plain path is offered no more than
            // guard - i instructions. Clearing i below keeps the end of the run from adding them
            // twice.
            if (entry)
                entry->instructions += k_instruction_guard;
            g_dirty_interp_chain_target = pc;
            if (current_insns() - g_dirty_last_pump_insns > k_pump_gap) {
                // The forced pump may enter a handler, so a delayed load has to reach its register
                // first.
                dirty_ram_ld_delay_flush(ctx->gpr);
                dirty_ram_pump(ctx, pc, 4, 1);
            }
            i = 0;  // already added to the table
            return true;
        };
        // After an instruction that moved control to ctx->pc: true when the run ends, else pc moves there.
        auto left_to = [&]() -> bool {
            if (g_psx_call_bail)
                return true;
            if (g_rfe_escape_pending)
                psx_rfe_escape_check(ctx);
            const uint32_t target = ctx->pc;
            if (target == 0)
                return true;
            if (dirty_ram_pump(ctx, target, 1, 0))
                return true;
            // above_kernel describes where the run began, so a run started in the kernel area ends
            // at its first jump. One started above goes on only into dirty RAM outside the kernel
            // area.
            if (target == ret || !above_kernel || in_kernel_area(target) || !in_ram_window(target) ||
                !page_is_dirty(target)) {
                g_dirty_interp_chain_target = target;
                return true;
            }
            // The target's page is dirty; only what runs on the way can change that.
            bool recheck = g_psx_mod_function_entry_hooks != 0;
            // Native code may have appeared for the target, so it is tried at each jump and not
            // just at the start. After a failed attempt the page state is asked again.
            if (overlay_loader_is_candidate(target)) {
                if (overlay_loader_dispatch(ctx, target)) {
                    ++g_dirty_ram_native_handoffs;
                    return true;
                }
                recheck = true;
            }
            if (game_text && interp_enter_compiled(ctx, target)) {
                ++g_dirty_ram_native_handoffs;
                return true;
            }
            if (g_psx_mod_function_entry_hooks && psx_mod_function_entry(ctx, target))
                return true;
            ctx->pc = 0;
            // The debugger is served when a jump lands on a multiple of 4096 instructions: at i =
            // 8192 it polls, at 8193 it does not.
            if ((i & 4095) == 0) {
                debug_server_poll();
                debug_server_wait_if_paused();
                recheck = true;  // a debugger may have written memory
            }
            pc = target;
            page = page_of(pc);
            page_dirty = !recheck || page_is_dirty(pc) != 0;
            return false;
        };
        // An instruction reported as unsupported ends the run (or, as the first one, the dispatch).
        auto unsupported_stop = [&]() -> bool {
            if (i == 0) {
                psx_cyc_bb_defer_end();
                dirty_ram_ld_delay_flush(ctx->gpr);
                return true;
            }
            record_midblock_stop(ctx, a, entry_ra, entry_sp, i, g_unsupported_pc, g_unsupported_insn,
                                 g_unsupported_reason);
            ctx->pc = 0;
            dirty_ram_ld_delay_flush(ctx->gpr);
            return false;
        };
        for (;;) {
            // Runs through a page known to hold run-time code take the plain path whole; the checks below
            // would let every one of its straight-line instructions go on to the next.
            if (page_dirty && !(game_text && text_registered)) {
                uint32_t reached, n;
                g_unsupported_seen = 0;
                const InterpPlainChain chain{i, above_kernel, game_text};
                // Runs a whole stretch and reports the instructions done in n and where it got to
                // in reached. With n = 0 the loop falls through to the single-instruction path, so
                // it still makes progress.
                const int left = interp_run_plain(ctx, pc, ret, k_instruction_guard - i, &reached, &n, &chain);
                i += n;
                if (left == k_interp_plain_unsupported) {
                    if (unsupported_stop())
                        return 0;
                    break;
                }
                if (n != 0) {
                    // A jump is judged by left_to, a straight exit by straight_on. The guard is
                    // tested only if the run goes on, so pc then already points at the next
                    // instruction.
                    if ((left ? left_to() : straight_on(reached)) || guard_reached())
                        break;
                    continue;
                }
            }
            const uint32_t word = interp_fetch_word(pc);
            uint32_t next = pc + 4;
            g_unsupported_seen = 0;
            const int left = exec_one_fetched(ctx, pc, word, &next);
            if (g_unsupported_seen) {
                if (unsupported_stop())
                    return 0;
                break;
            }
            ++g_dirty_ram_insns_run;
            ++i;
            const uint32_t op = word >> 26;
            // A write to SR or CAUSE can make a software interrupt deliverable at once (cause bits
            // 8 and 9 unmasked, interrupts enabled). It is checked here, because the next pump
            // might be skipped or come later.
            if (op == 0x10 && (((word >> 21) & 31) == 4 || ((word >> 21) & 31) == 6) &&
                (((word >> 11) & 31) == PSX_COP0_SR || ((word >> 11) & 31) == PSX_COP0_CAUSE)) {
                const uint32_t sr = ctx->cop0[PSX_COP0_SR];
                if ((sr & ctx->cop0[PSX_COP0_CAUSE] & 0x300u) && (sr & 1u)) {
                    // The guest resumes at the jump target if this instruction moved control, else
                    // at the next instruction.
                    const uint32_t resume = left ? (ctx->pc ? ctx->pc : pc + 4) : next;
                    ctx->pc = resume;
                    const uint32_t saved = g_dirty_safe_resume_pc;
                    g_dirty_safe_resume_pc = resume;
                    dirty_ram_ld_delay_flush(ctx->gpr);
                    psx_check_interrupts(ctx);
                    g_dirty_safe_resume_pc = saved;
                    if (ctx->pc == 0)
                        ctx->pc = resume;
                    if (!left && ctx->pc != resume) {
                        g_dirty_interp_chain_target = ctx->pc;
                        break;
                    }
                    // Straight-line execution keeps its place in the local pc, so the resume
                    // address is taken out of ctx->pc again.
                    if (!left)
                        ctx->pc = 0;
                }
            }
            if (left) {
                if (left_to())
                    break;
            } else if (straight_on(next)) {
                break;
            }
            if (guard_reached())
                break;
        }
        // 11.5 End of run.
        psx_cyc_bb_defer_end();
        ++g_dirty_ram_blocks_run;
        if (entry)
            entry->instructions += i;
        dirty_ram_ld_delay_flush(ctx->gpr);
        if (fp_pending)
            overlay_fp_log(a, &fp_snapshot, ctx, 0);
    }

after_run:
    // 12. The first run that ended with pc 0.
    if (ctx->pc == 0)
        latch_pczero(ctx, a);

final_pump:
    pump_after_run(ctx);
    return 1;
}

}  // namespace

// After a restore the armed skips describe registers of the earlier state, so they are dropped;
// the gap restarts at zero so the next run is not charged with older instructions.
void dirty_ram_irq_ambient_resync_after_restore(void)
{
    g_dirty_pump_skip.left = 0;
    s_interp_entry_poll = 0;
    g_dirty_last_pump_insns = current_insns();
}

// ---------------------------------------------------------------------------------------------------------
// Span runs

namespace {

// Ends the span and records why: 1 for pc 0, 2 for leaving other than by a call, 3 for a call
// bail, 4 for the budget, 5 for a refused dispatch, 7 for a call that came back elsewhere.
// Clearing the bounds first returns later dispatches to their normal path.
int span_stop(CPUState *ctx, uint32_t reason, uint32_t pc, uint32_t start, uint32_t end, uint32_t context_pc,
              uint64_t insns)
{
    s_span_lo = s_span_hi = 0;
    dirty_ram_ld_delay_flush(ctx ? ctx->gpr : nullptr);
    s_span_failure = DirtyRamSpanFailure{reason, pc, start, end, reason == 6 || !ctx ? 0 : ctx->gpr[31], context_pc,
                                         reason == 6 ? 0 : insns};
    return 0;
}

}  // namespace

// Interprets from start until pc equals end and returns 1, or returns 0 with a failure record.
// Calls out of the range are followed through the normal dispatcher and must come back to their
// return address.
int dirty_ram_run_span(CPUState *ctx, uint32_t start, uint32_t end, uint64_t budget)
{
    // Spans do not nest; a second request fails without touching the running one. The XOR test
    // wants both ends in one segment: 0x80010000 and 0xA0010000 differ by 0x20000000 and are
    // refused.
    if (!ctx || (start & 3) || (end & 3) || s_span_hi != 0 || phys_of(start) > phys_of(end) ||
        (start ^ end) > 0x1FFFFFFFu) {
        s_span_failure = DirtyRamSpanFailure{6, start, start, end, 0, 0, 0};
        return 0;
    }
    s_span_lo = phys_of(start);
    s_span_hi = phys_of(end);
    ctx->pc = start;
    if (start == end) {
        s_span_lo = s_span_hi = 0;
        dirty_ram_ld_delay_flush(ctx->gpr);
        return 1;
    }
    const uint64_t insns0 = g_dirty_ram_insns_run;
    uint32_t pc = start;
    for (;;) {
        if (pc == end) {
            s_span_lo = s_span_hi = 0;
            dirty_ram_ld_delay_flush(ctx->gpr);
            return 1;
        }
        if (pc == 0)
            return span_stop(ctx, 1, pc, start, end, 0, g_dirty_ram_insns_run - insns0);
        if (g_psx_call_bail)
            return span_stop(ctx, 3, pc, start, end, 0, g_dirty_ram_insns_run - insns0);
        const uint32_t p = phys_of(pc);
        if (p >= s_span_lo && p < s_span_hi) {
            // Tested between dispatches only, so a single long run can go past the budget before
            // it is noticed.
            if (g_dirty_ram_insns_run - insns0 > budget)
                return span_stop(ctx, 4, pc, start, end, 0, g_dirty_ram_insns_run - insns0);
            ctx->pc = 0;
            // Passing end as the return address makes the run stop there instead of interpreting
            // on beyond the span.
            if (!dirty_ram_dispatch(ctx, pc, end))
                return span_stop(ctx, 5, pc, start, end, 0, g_dirty_ram_insns_run - insns0);
            pc = ctx->pc;
            continue;
        }
        // Outside the span: only a call made from inside it may be followed.
        const uint32_t ra = ctx->gpr[31];
        // A MIPS call leaves the address after its delay slot in register 31: a jal at 0x80010100
        // sets 0x80010108, so minus 8 finds the call again. Looking at that word tells a real jal
        // or jalr from a plain jump out with an old return address.
        const uint32_t call_site = ra - 8;
        const uint32_t call_word = interp_fetch_word(call_site);
        const bool site_inside = dirty_ram_in_span(call_site);
        // The end itself is allowed for a call whose delay slot is the span's last word.
        const bool ra_ok = dirty_ram_in_span(ra) || ra == end;
        const bool is_call = (call_word >> 26) == 3 || ((call_word >> 26) == 0 && (call_word & 63) == 9);
        if (!site_inside || !ra_ok || !is_call)
            return span_stop(ctx, 2, pc, start, end, 0, g_dirty_ram_insns_run - insns0);
        ctx->pc = 0;
        psx_dispatch_call(ctx, pc, ra);
        if (g_psx_call_bail)
            return span_stop(ctx, 3, pc, start, end, 0, g_dirty_ram_insns_run - insns0);
        // Both pc 0 and pc equal to the return address count as a normal return.
        if (ctx->pc != 0 && ctx->pc != ra)
            return span_stop(ctx, 7, pc, start, end, ctx->pc, g_dirty_ram_insns_run - insns0);
        pc = ra;
    }
}

void dirty_ram_span_get(uint32_t *out_lo, uint32_t *out_hi)
{
    if (out_lo)
        *out_lo = s_span_lo;
    if (out_hi)
        *out_hi = s_span_hi;
}

// Takes physical bounds as they are, without checks; 0 for hi means no span. Together with
// dirty_ram_span_get it lets a caller put the bounds aside and bring them back.
void dirty_ram_span_set(uint32_t lo, uint32_t hi)
{
    s_span_lo = lo;
    s_span_hi = hi;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure *out)
{
    if (out)
        *out = s_span_failure;
}

// Setting the two cached settings to -1 makes the next use read the environment again. The code
// bitmaps and the block log are left as they are.
void dirty_ram_reset_for_tests(void)
{
    s_entry_poll_enabled = -1;
    s_recursion_limit = -1;
    s_recursion_tripped = false;
    s_interp_entry_poll = 0;
    g_dirty_last_pump_insns = 0;
    g_dirty_pump_skip.left = 0;
    s_span_lo = s_span_hi = 0;
    s_span_failure = DirtyRamSpanFailure{};
    memset(g_dirty_ram_pc_table, 0, sizeof g_dirty_ram_pc_table);
    g_dirty_interp_chain_target = 0;
    g_dirty_ram_insns_run = g_dirty_ram_blocks_run = g_dirty_ram_native_handoffs = g_dirty_ram_guard_yields = 0;
    g_dirty_window_dispatches = g_dirty_ram_unsupported_midblock = g_dirty_pump_count = g_dirty_pump_max_gap_insns = 0;
    g_async_rfe_fire_count = g_pczero_count = g_sentinel_reach_dirty = g_sentinel_reach_traps = 0;
    g_pczero_latched = 0;
    g_mixed_depth = 0;
    g_dirty_interp_active = 0;
    g_exec_phase = 0;
    dirty_ram_ld_delay_discard();
}
