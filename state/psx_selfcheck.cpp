// The determinism self-check: windows of snapshot, recording and three counted replays, compared by the
// machine-state digests; the input masher; and the report.
#include "state/psx_selfcheck.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/load_accel.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/traps.h"
#include "gpu/gpu.h"
#include "gpu/gpu_vram_dirty.h"
#include "host/frontend.h"
#include "host/host_frame.h"
#include "input/psx_pad_apply.h"
#include "interp/fntrace.h"
#include "interp/overlay_loader.h"
#include "media/spu.h"
#include "state/boot_state.h"
#include "state/netplay_state_digest.h"
#include "state/psx_netplay.h"
#include "state/savestate.h"
#include "state/state_restore.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Checks that the emulated machine runs the same way each time from the same state and input.
// psx_selfcheck_finish_frame advances a phase machine once per host frame: it arms a window,
// records pads and digests once psx_selfcheck_poll has taken a snapshot, then steps through the
// replays. psx_selfcheck_flush_load begins each replay by reloading the snapshot after the
// present. Priming replays run first and are not compared; counted ones are held against the
// recording or the pass before. The state is file-level, so a process has one check, and
// psx_selfcheck_init must run first.
struct PadSample {
    uint16_t buttons;
    uint8_t axis[4];
    uint8_t mode;
    uint8_t present;
};
static_assert(sizeof(PadSample) == 8);

// One frame of a window: the pads and every part's digest.
struct SelfcheckFrame {
    PadSample pads[8];
    CoreDigestParts core;
    uint32_t av, aux, cd, spad, dma;
    SioDigestParts sio;
};
static_assert(sizeof(SelfcheckFrame) == 128);

// A reference frame also keeps what the report prints beside the digests.
struct ReferenceFrame {
    SelfcheckFrame frame;
    // The fields from here on are for printing; a difference in them alone never counts as a
    // mismatch.
    uint32_t gpr[32];
    uint64_t cycles;
    uint32_t cycles_since_vblank;
    uint32_t pc;
};

constexpr uint32_t k_first_window = 900;
// Limits both the wait for a snapshot and the wait for a load. A window armed at boundary 900 has
// deadline 910 and is aborted at 911, as the test is strictly greater.
constexpr uint32_t k_arm_boundaries = 10;
constexpr uint16_t k_mash_buttons[12] = {16, 64, 128, 32, 4096, 8192, 16384, 32768, 1024, 2048, 256, 512};

// Settings.
uint32_t s_interval = 600, s_span = 32, s_prime = 1, s_mash_rate = 75, s_mash_seed = 12648430;
bool s_fault = false, s_mash = false;

// Borrowed from the caller of psx_selfcheck_init; it must stay valid while the check runs, since
// digests and loads use it.
CPUState *s_ctx = nullptr;
uint32_t s_bios = 0, s_entry = 0;
// 0 off, 1 waiting for the next window, 2 armed and waiting for a resumable PC, 3 recording, 4
// load scheduled, 5 replaying. The query functions compare with >=, so the numeric order matters.
int s_phase = 0;

// Windows.
uint32_t s_boundary = 0, s_next_window = k_first_window, s_deadline = 0;
// An aborted window adds to neither the passes nor the failures, so those two need not sum to
// s_window.
uint32_t s_window = 0, s_pass_count = 0, s_fail_count = 0;
std::vector<uint8_t> s_snap;
uint32_t s_snap_boundary = 0, s_snap_csv = 0;
// Put back into s_frame_count at each load. A load does not rewind s_boundary, so deadlines and
// window spacing keep counting through the replays.
uint64_t s_snap_host_frame = 0;
PadSample s_staged[8];
std::vector<SelfcheckFrame> s_record;
// Holds pass 1 while pass 2 runs, then pass 2 while pass 3 runs. s_record stays untouched, as it
// supplies the pads for every replay.
std::vector<ReferenceFrame> s_reference;
ReferenceFrame s_post_load;
bool s_post_load_valid = false;
uint32_t s_replay_index = 0;
int s_pass = 0;
bool s_warming = false;
uint32_t s_prime_left = 0;
bool s_load_after_present = false;
// Counters of the window.
uint32_t s_drift = 0, s_drift_first = 0, s_cold = 0, s_cold_first = 0, s_warm = 0, s_warm_first = 0;
char s_drift_parts[128];
// Masher.
uint32_t s_mash_state = 1;
// Active low: a clear bit is a pressed button, so 0xFFFF means nothing is pressed.
uint16_t s_mash_word = 0xFFFF;
uint32_t s_mash_hold = 0;
// Wider than s_boundary, so -1 equals no boundary and the first call after a reset draws a new
// word.
int64_t s_mash_boundary = -1;
uint32_t s_mash_edges = 0;

const char *env_value(const char *name)
{
    const char *v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// Clamps rather than rejects. Text that is not a number parses as 0, so with the range 120 to
// 1000000 both "abc" and "50" give 120. An empty variable gives the fallback.
uint32_t setting(const char *name, uint32_t fallback, uint32_t lo, uint32_t hi)
{
    const char *v = env_value(name);
    if (!v)
        return fallback;
    const long long n = std::strtoll(v, nullptr, 10);
    return n < lo ? lo : n > hi ? hi : uint32_t(n);
}

uint32_t xorshift(void)
{
    // A state of 0 would stay 0 through all three shifts, which is why psx_selfcheck_init turns a
    // seed of 0 into 1.
    uint32_t x = s_mash_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return s_mash_state = x;
}

void mash_reset(void)
{
    s_mash_state = s_mash_seed;
    s_mash_word = 0xFFFF;
    s_mash_hold = 0;
    s_mash_boundary = -1;
    s_mash_edges = 0;
}

void frame_digests(SelfcheckFrame *f)
{
    CPUState copy = *s_ctx;
    // Cleared in a copy, so a different PC alone does not change the digests and the live context
    // is untouched. The replay prints the real PC as raw_pc.
    copy.pc = 0;
    netplay_core_digest_parts(&copy, &f->core);
    f->av = netplay_av_digest();
    f->aux = netplay_aux_digest();
    f->cd = netplay_cdrom_digest();
    f->spad = netplay_spad_digest();
    f->dma = netplay_dma_digest();
    netplay_sio_digest_parts(&f->sio);
}

// The differing parts' names, comma separated; the count.
int sc_diff_parts(const SelfcheckFrame &a, const SelfcheckFrame &b, char *out, size_t size)
{
    // The pads and core.combined are not compared. A digest added to SelfcheckFrame needs a row
    // here, or its differences go unreported.
    const struct {
        const char *name;
        uint32_t x, y;
    } parts[] = {{"cpu", a.core.cpu, b.core.cpu},       {"clk", a.core.clock, b.core.clock},
                 {"tim", a.core.timers, b.core.timers}, {"ram", a.core.ram, b.core.ram},
                 {"dirty", a.core.dirty, b.core.dirty}, {"av", a.av, b.av},
                 {"aux", a.aux, b.aux},                 {"cd", a.cd, b.cd},
                 {"spad", a.spad, b.spad},              {"dma", a.dma, b.dma},
                 {"sioR", a.sio.parts[0], b.sio.parts[0]}, {"sioP", a.sio.parts[1], b.sio.parts[1]},
                 {"sioM", a.sio.parts[2], b.sio.parts[2]}, {"sioT", a.sio.parts[3], b.sio.parts[3]}};
    int n = 0;
    std::string text;
    for (const auto &p : parts)
        if (p.x != p.y) {
            text += (n++ ? "," : "");
            text += p.name;
        }
    if (out && size)
        std::snprintf(out, size, "%.127s", text.c_str());
    return n;
}

void sc_dump_gpr_diff(const uint32_t *reference, const uint32_t *current, const char *label)
{
    std::string list;
    int n = 0;
    for (int r = 0; r < 32; ++r) {
        if (reference[r] == current[r])
            continue;
        // When more than twelve registers differ, n stays at 12 and the " ..." shows that the list
        // was cut.
        if (n == 12) {
            list += " ...";
            break;
        }
        char entry[48];
        std::snprintf(entry, sizeof entry, "%sr%d=%08x/%08x", n ? " " : "", r, reference[r], current[r]);
        list += entry;
        ++n;
    }
    std::fprintf(stderr, "korvalith: selfcheck %s gpr_diff n=%d %s%s\n", label, n, n ? "" : "(none)", list.c_str());
}

void end_window(void)
{
    // Clearing alone keeps the capacity, so the shrink asks for the snapshot's memory back between
    // windows.
    s_snap.clear();
    s_snap.shrink_to_fit();
    overlay_loader_set_load_freeze(0);
    s_load_after_present = false;
    s_warming = false;
    s_phase = 1;
    // Counted from the end of the window, not its start: one that ends at boundary 1100 with
    // interval 600 is followed by one at 1700 at the earliest.
    s_next_window = s_boundary + s_interval;
}

void abort_window(const char *why)
{
    std::fprintf(stderr, "korvalith: selfcheck win#%u aborted (%s)\n", s_window, why);
    end_window();
}

// Only requests the load. The flag has psx_selfcheck_flush_load perform it after the present and
// keeps psx_selfcheck_poll from doing so.
void schedule_load(void)
{
    s_phase = 4;
    s_load_after_present = true;
    s_deadline = s_boundary + k_arm_boundaries;
}

bool resumable_here(uint32_t pc)
{
    if (!boot_state_pc_resumable(pc))
        return false;
    // The mask folds the address segments together: 0x80010000 becomes 0x10000. It would fold
    // 0xC0010000 to the same value, so the RAM test also limits pc itself. Addresses below 0x1000
    // are refused, hence PC 0 never passes and take_snapshot can use 0 for "none found".
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const bool rom = pc >= 0xBFC00000u && pc < 0xBFD00000u;
    const bool ram = phys < memory_get_ram_bytes() && phys >= 0x1000u && pc < 0xA0800000u;
    return rom || ram;
}

void take_snapshot(CPUState *ctx, uint32_t resume_pc)
{
    // Tried in order: the PC handed in by the safe point is preferred, and a fallback is marked
    // "(picked)" in the log.
    const uint32_t candidates[] = {resume_pc, psx_last_irq_check_pc(), psx_compiled_irq_resume_pc(), ctx->gpr[31],
                                   ctx->pc};
    uint32_t pc = 0;
    for (uint32_t c : candidates)
        if (resumable_here(c)) {
            pc = c;
            break;
        }
    if (!pc)
        return;  // tried again at the next poll
    // The chosen PC goes into a copy, so the snapshot resumes there while the running machine
    // keeps its own.
    CPUState copy = *ctx;
    copy.pc = pc;
    uint8_t *bytes = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer_raw(&copy, s_bios, s_entry, &bytes, &size)) {
        abort_window("snap save failed");
        return;
    }
    s_snap.assign(bytes, bytes + size);
    std::free(bytes);
    s_snap_boundary = s_boundary;
    // Kept beside the blob and set again after each load, so that every replay starts equally far
    // from the vblank.
    s_snap_csv = interrupts_get_cycles_since_vblank();
    s_snap_host_frame = s_frame_count;
    s_phase = 3;
    std::fprintf(stderr,
                 "korvalith: selfcheck win#%u snap boundary=%u pc=0x%08x bytes=%zu span=%u csv=%u host_f=%llu%s\n",
                 s_window, s_snap_boundary, pc, size, s_span, s_snap_csv, (unsigned long long)s_snap_host_frame,
                 pc != resume_pc ? " (picked)" : "");
}

// Rewinds the machine to the snapshot and begins one replay. The ambient line comes first because
// it shows what the previous run left behind. The post-load digests must come after all the
// restore steps, or they would describe a half-restored machine.
void sc_do_load(CPUState *ctx, const char *via)
{
    s_load_after_present = false;
    PsxKernelBlessStats bless{};
    psx_kernel_bless_stats(&bless);
    std::fprintf(stderr,
                 "korvalith: selfcheck win#%u load ambient pre pass=%d via=%s dirty_resume=%08x irq_resume=%08x "
                 "irq_chk_pc=%08x irq_chk_cyc=%llu tot_chk=%llu fast_m=%u code_gen=%u stores=%llu irqctx=%llu "
                 "ls_sup=%d ls_mode=%d idle_skip=%d ovl=%d txt_div=%u kb_clean=%llu kb_mism=%llu\n",
                 s_window, s_warming ? 0 : s_pass + 1, via, 0u, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                 (unsigned long long)psx_last_irq_check_cycle(), (unsigned long long)psx_interrupt_total_checks(),
                 psx_interrupt_fast_maintenance(), g_dirty_ram_code_gen, (unsigned long long)g_guest_store_count, 0ull,
                 0, 0, g_idle_skip_enabled, overlay_loader_registered_count(), dirty_ram_text_diverged_pages(),
                 (unsigned long long)bless.blessed, (unsigned long long)bless.mismatched);
    if (!boot_state_load_buffer(s_snap.data(), s_snap.size(), s_bios, s_entry, ctx)) {
        abort_window("snap load failed");
        return;
    }
    state_restore_after_load(ctx);
    // This and the frame counter are set after state_restore_after_load, so the values kept with
    // the snapshot have the last word.
    interrupts_set_cycles_since_vblank(s_snap_csv);
    s_frame_count = s_snap_host_frame;
    overlay_loader_clear_lazy_miss();
    psx_frontend_on_rb_snap_loaded();
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_clear_deferred_present();
    s_replay_index = 0;
    s_phase = 5;
    if (s_warming) {
        std::fprintf(stderr, "korvalith: selfcheck win#%u ambient-prime begin pc=0x%08x span=%u via=%s\n", s_window,
                     ctx->pc, s_span, via);
    } else {
        // The first counted load starts the mismatch counters afresh; priming passes have not
        // touched them.
        if (s_pass == 0) {
            s_drift = s_drift_first = s_cold = s_cold_first = s_warm = s_warm_first = 0;
            s_drift_parts[0] = 0;
            s_post_load_valid = false;
        }
        ++s_pass;
        ReferenceFrame now{};
        frame_digests(&now.frame);
        std::memcpy(now.gpr, ctx->gpr, sizeof now.gpr);
        now.pc = ctx->pc;
        now.cycles = psx_cycle_count;
        const uint64_t host_f = s_frame_count;
        // The state right after pass 1's load is the yardstick for the loads of passes 2 and 3. A
        // MISMATCH there comes from the restore, as no replayed frame has run yet.
        if (s_pass == 1) {
            s_post_load = now;
            s_post_load_valid = true;
            std::fprintf(stderr,
                         "korvalith: selfcheck win#%u replay#1 begin pc=0x%08x span=%u post_load core=%08x ram=%08x "
                         "cpu=%08x clk=%08x cyc=%llu host_f=%llu ovl=%d freeze=%d\n",
                         s_window, ctx->pc, s_span, now.frame.core.combined, now.frame.core.ram, now.frame.core.cpu,
                         now.frame.core.clock, (unsigned long long)now.cycles, (unsigned long long)host_f,
                         overlay_loader_registered_count(), overlay_loader_load_frozen());
        } else if (s_post_load_valid) {
            const ReferenceFrame &r = s_post_load;
            char parts[128];
            const int n = sc_diff_parts(r.frame, now.frame, parts, sizeof parts);
            std::fprintf(stderr,
                         "korvalith: selfcheck win#%u replay#%d begin pc=0x%08x span=%u post_load %s parts=%s "
                         "core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x clk=%08x/%08x cyc=%llu/%llu host_f=%llu/%llu "
                         "ovl=%d freeze=%d\n",
                         s_window, s_pass, ctx->pc, s_span, n ? "MISMATCH" : "MATCH", n ? parts : "-",
                         r.frame.core.combined, now.frame.core.combined, r.frame.core.ram, now.frame.core.ram,
                         r.frame.core.cpu, now.frame.core.cpu, r.frame.core.clock, now.frame.core.clock,
                         (unsigned long long)r.cycles, (unsigned long long)now.cycles,
                         (unsigned long long)s_snap_host_frame, (unsigned long long)host_f,
                         overlay_loader_registered_count(), overlay_loader_load_frozen());
            char label[64];
            std::snprintf(label, sizeof label, n ? "win#%u post_load" : "win#%u post_load_gpr", s_window);
            if (n || std::memcmp(r.gpr, now.gpr, sizeof now.gpr))
                sc_dump_gpr_diff(r.gpr, now.gpr, label);
            if (r.pc != now.pc)
                std::fprintf(stderr, "korvalith: selfcheck win#%u post_load PC 0x%08x vs 0x%08x\n", s_window, r.pc,
                             now.pc);
        }
    }
    // Must stay last. The start-up message describes the rewind as a longjmp, so code placed after
    // it may not run, and no object that needs its destructor should be alive here.
    psx_scheduler_resume_at(ctx->pc);
}

void report(void)
{
    char drift[192];
    if (s_drift)
        std::snprintf(drift, sizeof drift, "restore-drift %u/%u (first idx=%u parts=%s)", s_drift, s_span,
                      s_drift_first, s_drift_parts);
    else
        std::snprintf(drift, sizeof drift, "restore-drift 0/%u", s_span);
    char mash[32] = "";
    if (s_mash)
        std::snprintf(mash, sizeof mash, " mash_edges=%u", s_mash_edges);
    // Only the warm comparison decides the verdict. Cold and drift are printed for information:
    // cold 3/32 with warm 0/32 is a PASS.
    if (s_warm) {
        ++s_fail_count;
        std::fprintf(stderr,
                     "korvalith: selfcheck win#%u FAIL warm-resim(#2vs#3) mismatched=%u/%u first_idx=%u; "
                     "cold(#1vs#2) mismatched=%u/%u first_idx=%u; %s (pass=%u fail=%u)%s\n",
                     s_window, s_warm, s_span, s_warm_first, s_cold, s_span, s_cold_first, drift, s_pass_count,
                     s_fail_count, mash);
    } else {
        ++s_pass_count;
        std::fprintf(stderr,
                     "korvalith: selfcheck win#%u PASS warm-resim(#2vs#3) %u/%u; cold(#1vs#2) mismatched=%u/%u; %s "
                     "(pass=%u fail=%u)%s\n",
                     s_window, s_span, s_span, s_cold, s_span, drift, s_pass_count, s_fail_count, mash);
    }
}

// One replayed frame: the recorded pads fed, the digests compared with the reference of the pass before.
void replay_frame(uint32_t i)
{
    const SelfcheckFrame &rec = s_record[i];
    // The recording took each frame's digests with its pads already applied, so the replay feeds
    // the pads before taking its own.
    for (int slot = 0; slot < 8; ++slot) {
        const PadSample &p = rec.pads[slot];
        if (!p.present)
            continue;
        PsxNetPad pad{p.buttons, {p.axis[0], p.axis[1], p.axis[2], p.axis[3]}, uint8_t(p.mode >= 4 ? 0 : p.mode), 1};
        psx_pad_apply_to_sio(slot, &pad);
    }
    ReferenceFrame now{};
    frame_digests(&now.frame);
    std::memcpy(now.frame.pads, rec.pads, sizeof rec.pads);
    // Priming frames return only here, so they make the same pad and digest calls as counted ones;
    // the results are dropped.
    if (s_warming)
        return;
    std::memcpy(now.gpr, s_ctx->gpr, sizeof now.gpr);
    now.cycles = psx_cycle_count;
    now.cycles_since_vblank = interrupts_get_cycles_since_vblank();
    now.pc = s_ctx->pc;
    ReferenceFrame &ref = s_reference[i];
    char parts[128];
    if (s_pass == 1) {
        // The increment counts every differing frame, but only the first is described: differences
        // at 5, 6 and 9 give s_drift 3 and s_drift_first 5.
        if (sc_diff_parts(rec, now.frame, parts, sizeof parts) && s_drift++ == 0) {
            s_drift_first = i;
            std::snprintf(s_drift_parts, sizeof s_drift_parts, "%s", parts);
        }
        // Stored even when it differs from the recording, because pass 2 is compared with pass 1
        // and not with the recording.
        ref = now;
    } else if (s_pass == 2) {
        if (sc_diff_parts(ref.frame, now.frame, parts, sizeof parts) && s_cold++ == 0) {
            s_cold_first = i;
            std::fprintf(stderr, "korvalith: selfcheck win#%u COLD idx=%u parts=%s raw_pc=%08x/%08x\n", s_window, i,
                         parts, ref.pc, now.pc);
            char label[64];
            std::snprintf(label, sizeof label, "win#%u cold idx=%u", s_window, i);
            sc_dump_gpr_diff(ref.gpr, now.gpr, label);
        }
        // Replaces pass 1's entry after the comparison, so pass 3 is measured against pass 2.
        ref = now;
    } else if (sc_diff_parts(ref.frame, now.frame, parts, sizeof parts)) {
        const SelfcheckFrame &a = ref.frame, &b = now.frame;
        std::fprintf(stderr,
                     "korvalith: selfcheck win#%u DIVERGE idx=%u parts=%s core=%08x/%08x ram=%08x/%08x cpu=%08x/%08x "
                     "clk=%08x/%08x av=%08x/%08x cd=%08x/%08x sioT=%08x/%08x cyc=%llu/%llu d_cyc=%lld csv=%u/%u "
                     "host_f=%llu raw_pc=%08x/%08x\n",
                     s_window, i, parts, a.core.combined, b.core.combined, a.core.ram, b.core.ram, a.core.cpu,
                     b.core.cpu, a.core.clock, b.core.clock, a.av, b.av, a.cd, b.cd, a.sio.parts[3], b.sio.parts[3],
                     (unsigned long long)ref.cycles, (unsigned long long)now.cycles,
                     (long long)(now.cycles - ref.cycles), ref.cycles_since_vblank, now.cycles_since_vblank,
                     (unsigned long long)s_frame_count, ref.pc, now.pc);
        // Every diverging frame gets its own line above; the register dump is printed for the
        // first one only.
        if (s_warm++ == 0) {
            s_warm_first = i;
            char label[64];
            std::snprintf(label, sizeof label, "win#%u idx=%u", s_window, i);
            sc_dump_gpr_diff(ref.gpr, now.gpr, label);
        }
    }
}

// Ends one replayed frame and, after s_span of them, chooses what follows: the priming passes,
// then counted passes 1, 2 and 3. With the default s_prime of 1 a full window loads its snapshot
// four times.
void replay_step(void)
{
    if (savestate_pending()) {
        abort_window("user savestate during replay");
        return;
    }
    const uint32_t i = s_replay_index;
    if (i < s_span)
        replay_frame(i);
    ++s_replay_index;
    if (s_replay_index < s_span)
        return;
    if (s_warming) {
        // With s_prime 2, the first pass leaves 1 and loads again still warming; the second leaves
        // 0 and ends the warming, so the next load becomes pass 1.
        if (--s_prime_left > 0) {
            std::fprintf(stderr, "korvalith: selfcheck win#%u ambient-prime pass done (%u left)\n", s_window,
                         s_prime_left);
        } else {
            std::fprintf(stderr, "korvalith: selfcheck win#%u ambient-prime done — starting counted resims\n",
                         s_window);
            s_warming = false;
            s_pass = 0;
        }
        schedule_load();
        return;
    }
    if (s_pass == 1) {
        if (s_fault) {
            s_reference[s_span / 2].frame.core.ram ^= 1u;
            std::fprintf(stderr, "korvalith: selfcheck win#%u fault injected idx=%u\n", s_window, s_span / 2);
        }
        schedule_load();
    } else if (s_pass == 2) {
        schedule_load();
    } else {
        report();
        // No load follows, so the game plays on from the state the third replay reached.
        end_window();
    }
}

}  // namespace

void psx_selfcheck_init(CPUState *ctx, uint32_t bios_checksum, uint32_t entry_pc)
{
    const char *v = std::getenv("PSX_RB_SELFCHECK");
    // Any value that begins with 0 leaves the check off, "01" as well as "0".
    if (!v || !*v || v[0] == '0')
        return;
    if (!psx_hle_scheduler_enabled()) {
        std::fputs("korvalith: selfcheck disabled — requires the HLE scheduler (rewind longjmp)\n", stderr);
        return;
    }
    s_ctx = ctx;
    s_bios = bios_checksum;
    s_entry = entry_pc;
    s_interval = setting("PSX_RB_SELFCHECK_INTERVAL", 600, 120, 1000000);
    s_span = setting("PSX_RB_SELFCHECK_SPAN", 32, 4, 120);
    s_fault = setting("PSX_RB_SELFCHECK_FAULT", 0, 0, 0xFFFFFFFFu) != 0;
    s_prime = setting("PSX_RB_SELFCHECK_PRIME", 1, 0, 4);
    s_mash = setting("PSX_RB_SELFCHECK_MASH", 0, 0, 0xFFFFFFFFu) != 0;
    s_mash_rate = setting("PSX_RB_SELFCHECK_MASH_RATE", 75, 0, 100);
    if (s_mash_rate == 0)
        s_mash_rate = 1;
    s_mash_seed = setting("PSX_RB_SELFCHECK_MASH_SEED", 12648430, 0, 0xFFFFFFFFu);
    if (s_mash_seed == 0)
        s_mash_seed = 1;
    mash_reset();
    // Sized once for s_span. Recording and replay index both vectors up to s_span - 1, so the span
    // must not change without resizing them.
    s_record.assign(s_span, SelfcheckFrame{});
    s_reference.assign(s_span, ReferenceFrame{});
    s_phase = 1;
    s_next_window = k_first_window;
    // Window snapshots copy only the VRAM rows dirtied since the last one.
    gpu_vram_dirty_set_tracking(1);
    if (psx_idle_skip_is_enabled()) {
        g_idle_skip_enabled = 0;
        psx_irq_held_update();
        std::fputs("korvalith: selfcheck — idle_skip forced off\n", stderr);
    }
    psx_interrupts_session_refresh();
    std::fprintf(stderr, "korvalith: selfcheck enabled interval=%u span=%u fault=%d prime=%u mash=%d rate=%u seed=%u\n",
                 s_interval, s_span, s_fault ? 1 : 0, s_prime, s_mash ? 1 : 0, s_mash_rate, s_mash_seed);
}

int psx_selfcheck_enabled(void) { return s_phase >= 1 ? 1 : 0; }
int psx_selfcheck_defer_present(void) { return s_phase >= 2 ? 1 : 0; }
int psx_selfcheck_resim_active(void) { return s_phase >= 3 ? 1 : 0; }
int psx_selfcheck_input_locked(void) { return s_phase >= 3 ? 1 : 0; }
int psx_selfcheck_replay_input(void) { return s_phase >= 4 ? 1 : 0; }
int psx_selfcheck_phase(void) { return s_phase; }

int psx_selfcheck_mash_override(uint16_t *buttons)
{
    // Phases 4 and 5 take their pads from the recording, so the masher stands still and replays
    // use up none of its random sequence.
    if (!s_mash || s_phase < 1 || s_phase > 3 || !buttons)
        return 0;
    // At most one step per boundary: further calls in the same frame return the same word.
    if (s_mash_boundary != int64_t(s_boundary)) {
        s_mash_boundary = s_boundary;
        const uint16_t before = s_mash_word;
        if (s_mash_hold > 0) {
            --s_mash_hold;
        } else {
            // The number and order of the draws are part of the input run; changing them gives
            // other buttons for the same seed.
            const uint32_t r1 = xorshift();
            const uint32_t d = xorshift() % 3;
            // At rate 75 a remainder of 80 releases everything for one to three frames, while 74
            // presses buttons.
            if (r1 % 100 >= s_mash_rate) {
                s_mash_word = 0xFFFF;
                s_mash_hold = d;
            } else {
                uint16_t pressed = 0;
                // One to three picks, possibly repeated. Picks of 64 and 16384 make 0x4040, which
                // is inverted to the word 0xBFBF.
                for (uint32_t k = 0; k < 1 + d; ++k) pressed |= k_mash_buttons[xorshift() % 12];
                if (xorshift() % 100 < 8)
                    pressed |= 8;
                s_mash_word = uint16_t(~pressed);
                s_mash_hold = xorshift() % 3 + 1;
            }
        }
        if (s_mash_word != before)
            ++s_mash_edges;
    }
    *buttons = s_mash_word;
    return 1;
}

void psx_selfcheck_note_pad(int32_t slot, uint16_t buttons, uint8_t axis0, uint8_t axis1, uint8_t axis2,
                            uint8_t axis3, uint8_t mode)
{
    // Phase 2 is accepted because the snapshot may be taken after the pads are noted but before
    // the frame ends; those pads then belong to recorded frame 0.
    if ((s_phase != 2 && s_phase != 3) || slot < 0 || slot > 7)
        return;
    s_staged[slot] = PadSample{buttons, {axis0, axis1, axis2, axis3}, mode, 1};
}

void psx_selfcheck_finish_frame(int veto)
{
    if (s_phase == 0)
        return;
    // Netplay ends the check for good: only psx_selfcheck_init leaves phase 0 again.
    if (psx_netplay_active()) {
        std::fputs("korvalith: selfcheck off (netplay active)\n", stderr);
        s_snap.clear();
        overlay_loader_set_load_freeze(0);
        s_phase = 0;
        psx_interrupts_session_refresh();
        return;
    }
    if (s_phase == 5)
        psx_scheduler_top_level_resume_clear();
    const uint32_t before = s_boundary++;
    switch (s_phase) {
    case 1:
        // A window that is due but blocked is not skipped; the conditions are tried again every
        // frame.
        if (s_boundary >= s_next_window && !veto && fntrace_is_game_started() && !gpu_display_is_depth24() &&
            !savestate_pending()) {
            ++s_window;
            std::memset(s_staged, 0, sizeof s_staged);
            // Stays in force through recording and all replays; end_window lifts it.
            overlay_loader_set_load_freeze(1);
            s_phase = 2;
            s_deadline = s_boundary + k_arm_boundaries;
        }
        break;
    case 2:
        // Drops the pads of a frame that ended without a snapshot, so they cannot leak into the
        // recording.
        std::memset(s_staged, 0, sizeof s_staged);
        if (s_boundary > s_deadline)
            abort_window("no BB-edge save opportunity");
        break;
    case 3: {
        if (savestate_pending()) {
            abort_window("user savestate during record");
            break;
        }
        // With a snapshot at boundary 905 and span 32, the first frame ends with before = 905 and
        // index 0. Index 31 is written as s_boundary reaches 937, and 937 - 905 = 32 schedules the
        // first load.
        const uint32_t index = before - s_snap_boundary;
        if (index < s_span) {
            SelfcheckFrame &f = s_record[index];
            std::memcpy(f.pads, s_staged, sizeof s_staged);
            frame_digests(&f);
        }
        std::memset(s_staged, 0, sizeof s_staged);
        if (s_boundary - s_snap_boundary >= s_span) {
            s_pass = 0;
            s_prime_left = s_prime;
            // With s_prime 0 the first load is already counted pass 1.
            s_warming = s_prime > 0;
            schedule_load();
        }
        break;
    }
    case 4:
        if (s_boundary > s_deadline)
            abort_window("no BB-edge load opportunity");
        break;
    case 5:
        replay_step();
        break;
    default:
        break;
    }
}

void psx_selfcheck_flush_load(void)
{
    if (s_phase != 4 || !s_load_after_present || psx_netplay_active())
        return;
    if (!s_ctx) {
        abort_window("load with null cpu");
        return;
    }
    if (s_snap.empty()) {
        abort_window("no snap blob");
        return;
    }
    sc_do_load(s_ctx, "present");
}

void psx_selfcheck_poll(CPUState *ctx, uint32_t resume_pc)
{
    if (!ctx || psx_netplay_active())
        return;
    if (s_phase == 2) {
        // If no candidate PC is resumable the phase stays 2, and later polls try again until the
        // deadline.
        take_snapshot(ctx, resume_pc);
    } else if (s_phase == 4 && !s_load_after_present) {
        if (s_snap.empty())
            abort_window("no snap blob");
        else
            sc_do_load(ctx, "poll");
    }
}

void psx_selfcheck_reset(void)
{
    // Phase 0 makes the other entry points do nothing. The vectors are emptied below, so
    // psx_selfcheck_init must run before another window.
    s_phase = 0;
    s_ctx = nullptr;
    s_boundary = 0;
    s_next_window = k_first_window;
    s_window = s_pass_count = s_fail_count = 0;
    s_snap.clear();
    s_record.clear();
    s_reference.clear();
    s_load_after_present = s_warming = false;
    s_pass = 0;
    mash_reset();
}
