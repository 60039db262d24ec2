// tests/demo/e2e/restore_probe.cpp — linked into a test copy of the executable: it runs the demo once
// uninterrupted, taking the machine's state at several frames (at the save-state safe point) and a digest of
// what the guest can see at every frame; then it restores each taken state in turn, while the machine stands
// frames later (every device and cache holding answers of that later state), runs on for the span, and
// compares each frame's digest with the uninterrupted run's, with every use of the service's kept event
// checked against the devices' answers. It prints one line, "restore probe: ..." and ends the run. PSX_RESTORE_PROBE="F1,F2,...;SPAN" gives the frames and the span.
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/exec_modes.h"
#include "core/host_frame_count.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "core/psx_guest_cycle_scale.h"
#include "core/psx_service.h"
#include "core/psx_service_check.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "core/traps.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "host/host_frame.h"
#include "input/memcard.h"
#include "input/sio.h"
#include "interp/fntrace.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "state/snapshot_section.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

extern uint32_t g_psx_mem_ctrl[16];
extern uint32_t g_psx_ram_size_reg;

namespace {

using Bytes = std::vector<uint8_t>;

// The device sections, in the order they are taken and put back.
const SnapshotSectionApi *const k_sections[] = {&g_dma_section, &g_cdrom_section, &g_sio_section, &g_spu_section,
                                                &g_mdec_section, &g_gpu_section, &g_mod_memory_section};
constexpr size_t k_section_count = sizeof k_sections / sizeof k_sections[0];

struct MachineState {
    uint64_t frame = 0, clock = 0;
    uint32_t resume_pc = 0;
    CPUState ctx{};
    Bytes ram, scratchpad, vram, sections[k_section_count], cards[2];
    uint32_t mem_ctrl[16] = {}, ram_size_reg = 0, istat = 0, imask = 0, since_vblank = 0, scale[3] = {};
    uint16_t counter[3] = {}, target[3] = {};
    uint32_t mode[3] = {}, toggle[3] = {}, frac[3] = {};
    std::vector<uint32_t> icache;
    Bytes exec_pages, exec_pc, dispatch_pc, dispatch_seg;
    int game_started = 0;
};

Bytes section_bytes(const SnapshotSectionApi &s) {
    Bytes b(s.size());
    s.write(b.data());
    return b;
}

Bytes copy_of(const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    return Bytes(b, b + n);
}

void take(MachineState &m, const CPUState *ctx, uint32_t resume_pc) {
    m.frame = s_frame_count;
    m.clock = psx_cycle_count;
    m.resume_pc = resume_pc;
    m.ctx = *ctx;
    m.ram = copy_of(g_psx_ram, g_psx_ram_size);
    m.scratchpad = copy_of(memory_get_scratchpad_ptr(), k_psx_scratchpad_bytes);
    m.vram = copy_of(gpu_get_vram(), gpu_get_vram_bytes());
    for (size_t i = 0; i < k_section_count; ++i) m.sections[i] = section_bytes(*k_sections[i]);
    for (int slot = 0; slot < 2; ++slot) {
        m.cards[slot].assign(k_memcard_bytes, 0);
        if (memcard_export_raw(slot, m.cards[slot].data()) != 0) m.cards[slot].clear();
    }
    std::memcpy(m.mem_ctrl, g_psx_mem_ctrl, sizeof m.mem_ctrl);
    m.ram_size_reg = g_psx_ram_size_reg;
    m.istat = i_stat;
    m.imask = i_mask;
    m.since_vblank = interrupts_get_cycles_since_vblank();
    psx_guest_cycle_scale_snapshot(m.scale);
    timers_get_snapshot(m.counter, m.mode, m.target, m.toggle, m.frac);
    m.icache.assign(g_psx_icache_tv, g_psx_icache_tv + k_psx_icache_words);
    m.exec_pages = copy_of(g_dirty_ram_exec_page_bitmap, sizeof g_dirty_ram_exec_page_bitmap);
    m.exec_pc = copy_of(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    m.dispatch_pc = copy_of(g_dirty_ram_dispatch_pc_bitmap, sizeof g_dirty_ram_dispatch_pc_bitmap);
    m.dispatch_seg = copy_of(g_dirty_ram_dispatch_seg_bitmap, sizeof g_dirty_ram_dispatch_seg_bitmap);
    m.game_started = fntrace_is_game_started();
}

// Puts the state back as a state load does, the clock's resync last, and resumes at its address.
[[noreturn]] void put_back(const MachineState &m, CPUState *ctx) {
    s_frame_count = m.frame;
    psx_cycle_count = m.clock;
    *ctx = m.ctx;
    std::memcpy(g_psx_ram, m.ram.data(), m.ram.size());
    std::memcpy(memory_get_scratchpad_ptr(), m.scratchpad.data(), m.scratchpad.size());
    std::memcpy(gpu_get_vram(), m.vram.data(), m.vram.size());
    for (size_t i = 0; i < k_section_count; ++i) {
        // An empty section (no mod arena in use) is not stored.
        if (m.sections[i].empty()) continue;
        if (!k_sections[i]->read(m.sections[i].data(), (uint32_t)m.sections[i].size())) {
            std::fprintf(stderr, "restore probe: section %zu refused\n", i);
            std::exit(3);
        }
    }
    for (int slot = 0; slot < 2; ++slot)
        if (!m.cards[slot].empty()) memcard_import_raw(slot, m.cards[slot].data());
    std::memcpy(g_psx_mem_ctrl, m.mem_ctrl, sizeof m.mem_ctrl);
    g_psx_ram_size_reg = m.ram_size_reg;
    i_stat = m.istat;
    i_mask = m.imask;
    interrupts_set_cycles_since_vblank(m.since_vblank);
    psx_guest_cycle_scale_restore(m.scale);
    timers_set_snapshot(m.counter, m.mode, m.target, m.toggle, m.frac);
    std::memcpy(g_psx_icache_tv, m.icache.data(), m.icache.size() * sizeof(uint32_t));
    std::memcpy(g_dirty_ram_exec_page_bitmap, m.exec_pages.data(), m.exec_pages.size());
    std::memcpy(g_dirty_ram_exec_pc_bitmap, m.exec_pc.data(), m.exec_pc.size());
    std::memcpy(g_dirty_ram_dispatch_pc_bitmap, m.dispatch_pc.data(), m.dispatch_pc.size());
    std::memcpy(g_dirty_ram_dispatch_seg_bitmap, m.dispatch_seg.data(), m.dispatch_seg.size());
    fntrace_restore_game_started(m.game_started);
    psx_kernel_bless_resync_after_restore();
    dirty_ram_text_guard_resync_after_restore();
    overlay_watch_invalidate_after_ram_restore();
    overlay_loader_resync_validation_after_restore();
    cdrom_resync_deadlines_after_restore();
    interrupts_resync_after_restore();
    psx_cycles_resync_after_restore(ctx);
    psx_scheduler_resume_at(m.resume_pc);
    std::abort();  // resume_at does not come back
}

// FNV-1a over 64-bit words (the tail byte by byte).
uint64_t fnv(uint64_t h, const void *p, size_t n) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, b + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    for (; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    return h;
}

CPUState *s_ctx;

// What the guest can see at the frame, part by part: the clock, the registers, RAM, the scratchpad, the
// interrupt and memory-control registers, the counters and each device section but the SPU's and the
// drive's. Left out: VRAM, drawn with precise vertices, an enhancement kept outside the machine's state;
// the SPU's mixing state, which advances as the host's audio output renders it (its position is the
// output's own); and the drive's section, whose read slot holds sector bytes the drive's ring (not part of
// the section) refills after a restore. What the drive shows the guest is in RAM, the registers, the
// interrupts and the clock.
constexpr size_t k_parts = 7 + k_section_count;
const char *const k_part_names[k_parts] = {"clock", "registers", "RAM", "scratchpad", "interrupt registers",
                                           "memory control", "root counters", "DMA", "CD-ROM", "serial port",
                                           "SPU", "MDEC", "GPU", "mod memory"};
using Digest = std::vector<uint64_t>;

Digest digest(void) {
    constexpr uint64_t k_basis = 1469598103934665603ull;
    Digest d;
    const uint64_t clock = psx_get_cycle_count();
    d.push_back(fnv(k_basis, &clock, sizeof clock));
    d.push_back(s_ctx ? fnv(k_basis, s_ctx, k_cpu_state_arch_bytes) : 0);
    d.push_back(fnv(k_basis, g_psx_ram, g_psx_ram_size));
    d.push_back(fnv(k_basis, memory_get_scratchpad_ptr(), k_psx_scratchpad_bytes));
    const uint32_t regs[] = {i_stat, i_mask, interrupts_get_cycles_since_vblank()};
    d.push_back(fnv(k_basis, regs, sizeof regs));
    d.push_back(fnv(k_basis, g_psx_mem_ctrl, sizeof g_psx_mem_ctrl));
    uint16_t counter[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(counter, mode, target, toggle, frac);
    uint64_t h = fnv(k_basis, counter, sizeof counter);
    h = fnv(h, mode, sizeof mode);
    h = fnv(h, target, sizeof target);
    d.push_back(fnv(h, frac, sizeof frac));
    for (const SnapshotSectionApi *s : k_sections) {
        if (s == &g_spu_section || s == &g_cdrom_section) {
            d.push_back(0);
            continue;
        }
        const Bytes b = section_bytes(*s);
        d.push_back(fnv(k_basis, b.data(), b.size()));
    }
    return d;
}

struct Plan {
    std::vector<uint64_t> frames;
    uint64_t span = 600;
};

Plan read_plan(void) {
    Plan p;
    const char *v = std::getenv("PSX_RESTORE_PROBE");
    std::string text = v && *v ? v : "60,200,340,480;600";
    const size_t semi = text.find(';');
    if (semi != std::string::npos) {
        p.span = std::strtoull(text.c_str() + semi + 1, nullptr, 10);
        text.resize(semi);
    }
    for (size_t at = 0; at < text.size();) {
        p.frames.push_back(std::strtoull(text.c_str() + at, nullptr, 10));
        const size_t comma = text.find(',', at);
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
    return p;
}

Plan s_plan;
std::vector<MachineState> s_taken;
std::map<uint64_t, Digest> s_run_digests;  // frame -> digest of the uninterrupted run
bool s_replaying;
size_t s_replay;  // the state being replayed
uint64_t s_compared, s_mismatches, s_first_bad_frame;
size_t s_first_bad_state;
std::string s_first_bad_parts;
bool s_started, s_done;

void on_frame(void) {
    if (s_done) return;
    const uint64_t f = s_frame_count;
    const Digest d = digest();

    if (!s_replaying) {
        s_run_digests[f] = d;
        return;
    }
    const auto it = s_run_digests.find(f);
    if (it == s_run_digests.end()) return;
    ++s_compared;
    if (it->second != d && s_mismatches++ == 0) {
        s_first_bad_frame = f;
        s_first_bad_state = s_replay;
        for (size_t i = 0; i < k_parts; ++i)
            if (it->second[i] != d[i]) s_first_bad_parts += std::string(" ") + k_part_names[i] + ";";
    }
}

void finish(void) {
    s_done = true;
    const PsxServiceCheck check = psx_devices_check_counts();
    std::fprintf(stderr, "restore probe: states=%zu compared=%llu mismatches=%llu kept_event_uses=%llu "
                 "kept_event_faults=%llu", s_taken.size(), (unsigned long long)s_compared,
                 (unsigned long long)s_mismatches, (unsigned long long)check.uses,
                 (unsigned long long)check.faults);
    if (s_mismatches)
        std::fprintf(stderr, " first=frame %llu after the state of frame %llu, differing:%s",
                     (unsigned long long)s_first_bad_frame, (unsigned long long)s_taken[s_first_bad_state].frame,
                     s_first_bad_parts.c_str());
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
    host_frame_request_end();
}

}  // namespace

// The save-state safe point, taken over by the probe (linked with --wrap): the state layer's own poll
// (slots, rewind) never runs here.
void wrap_savestate_poll(CPUState *ctx, uint32_t resume_pc) __asm__("__wrap__Z14savestate_pollP8CPUStatej");
void wrap_savestate_poll(CPUState *ctx, uint32_t resume_pc) {
    if (s_done) return;
    if (!s_started) {
        s_started = true;
        s_plan = read_plan();
        // Every use of the service's kept event, through the run and the restores, checked.
        psx_devices_set_checked(true);
        mod_register_frame_hook(on_frame);
    }
    s_ctx = ctx;
    if (psx_get_in_exception() || !psx_is_dispatchable(resume_pc)) return;
    const uint64_t f = s_frame_count;
    if (!s_replaying) {
        if (s_taken.size() < s_plan.frames.size() && f >= s_plan.frames[s_taken.size()]) {
            // A state is taken with every device at the clock (a restore takes them to stand there).
            psx_devices_mmio_sync();
            s_taken.emplace_back();
            take(s_taken.back(), ctx, resume_pc);
        }
        if (s_taken.size() == s_plan.frames.size() && !s_taken.empty() && f > s_taken.back().frame + s_plan.span) {
            s_replaying = true;
            s_replay = 0;
            put_back(s_taken[0], ctx);
        }
        return;
    }
    if (f <= s_taken[s_replay].frame + s_plan.span) return;
    if (++s_replay == s_taken.size()) {
        finish();
        return;
    }
    put_back(s_taken[s_replay], ctx);
}
