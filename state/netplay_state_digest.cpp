// Machine-state digests: each device section is serialised with the device's own write operation into a
// scratch buffer kept for the run, then hashed.
#include "state/netplay_state_digest.h"

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "core/psx_service_io.h"
#include "core/timers.h"
#include "disc/cdrom.h"
#include "disc/digest.h"
#include "gpu/gpu.h"
#include "gte/gte.h"
#include "input/sio.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "state/snapshot_section.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Grown to the largest size asked of it, never shrunk.
struct Scratch {
    std::vector<uint8_t> bytes;
    // The pointer holds until a later call grows this buffer. The bytes may be left from an
    // earlier use, so callers hash only the n bytes they have just written. Failed growth gives
    // null instead of an exception.
    uint8_t *take(uint32_t n)
    {
        if (bytes.size() < n) {
            try {
                bytes.resize(n);
            } catch (...) {
                return nullptr;
            }
        }
        return bytes.data();
    }
};
// s_device_scratch serves the SPU, MDEC and DMA sections and the SIO fallback in turn, which works
// because each digest is finished before the next section is written. Nothing locks these buffers,
// so digests must not run on two threads at once.
Scratch s_sio_parts_scratch, s_sio_scratch, s_device_scratch, s_gpu_scratch, s_cdrom_scratch;
int s_spu_regs_only = -1;

// A running CRC-32 over several pieces: one standard CRC of their concatenation.
struct Crc {
    // Starts at all ones and is inverted only in value(), so pieces can still be added after a
    // value was taken; with no pieces the value is 0.
    uint32_t running = 0xFFFFFFFFu;
    void add(const void *p, size_t n) { running = crc32_update(running, p, n); }
    void add_u32(uint32_t v)
    {
        // Fixed little-endian order, whatever the host's: 0x12345678 goes in as 78 56 34 12.
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        add(b, 4);
    }
    void add_u64(uint64_t v)
    {
        add_u32(uint32_t(v));
        add_u32(uint32_t(v >> 32));
    }
    uint32_t value() const { return ~running; }
};

// The section's bytes in `scratch`, or null when it is empty or the buffer cannot grow.
const uint8_t *serialise(const SnapshotSectionApi &api, Scratch *scratch, uint32_t *n)
{
    // Comes before size() and write() so that both describe the devices as this call leaves them.
    psx_devices_others_to_clock();
    *n = api.size();
    if (*n == 0)
        return nullptr;
    uint8_t *p = scratch->take(*n);
    if (p)
        api.write(p);
    return p;
}

// 0 stands for an empty section or a buffer that could not grow, besides a CRC that happens to be
// 0.
uint32_t section_digest(const SnapshotSectionApi &api, Scratch *scratch)
{
    uint32_t n = 0;
    const uint8_t *p = serialise(api, scratch, &n);
    return p ? crc32_compute(p, n) : 0;
}

// Reads the variable on first use only; the value must be exactly "1", and later changes go
// unnoticed until netplay_digest_reset_switches.
bool spu_regs_only(void)
{
    if (s_spu_regs_only < 0) {
        const char *v = std::getenv("PSX_RB_SPU_DIG_REGS_ONLY");
        s_spu_regs_only = v && std::strcmp(v, "1") == 0 ? 1 : 0;
        if (s_spu_regs_only)
            std::fprintf(stderr,
                         "korvalith: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n");
    }
    return s_spu_regs_only == 1;
}

}  // namespace

// Each part gets a CRC of its own and combined is the CRC of those five values. The order of the
// add calls is part of the result, so the runs compared must share it. A null context leaves all
// parts 0.
void netplay_core_digest_parts(const CPUState *ctx, CoreDigestParts *parts)
{
    if (!parts)
        return;
    *parts = CoreDigestParts{};
    if (!ctx)
        return;
    psx_devices_others_to_clock();
    Crc cpu;
    for (uint32_t r : ctx->gpr) cpu.add_u32(r);
    cpu.add_u32(ctx->pc);
    cpu.add_u32(ctx->hi);
    cpu.add_u32(ctx->lo);
    cpu.add_u32(ctx->cop0[PSX_COP0_SR]);
    cpu.add_u32(ctx->cop0[PSX_COP0_CAUSE]);
    cpu.add_u32(ctx->cop0[PSX_COP0_EPC]);
    // The GTE as the guest reads it: the live context keeps some registers in a form only the next command
    // settles, while a restored one holds them settled.
    for (uint32_t r = 0; r < 32; ++r) cpu.add_u32(gte_read_data(ctx, r));
    for (uint32_t r = 0; r < 32; ++r) cpu.add_u32(gte_read_ctrl(ctx, r));
    parts->cpu = cpu.value();

    Crc clock;
    clock.add_u64(psx_cycle_count);
    clock.add_u32(i_stat);
    clock.add_u32(i_mask);
    clock.add_u32(interrupts_get_cycles_since_vblank());
    for (uint32_t tv : g_psx_icache_tv) clock.add_u32(tv);
    parts->clock = clock.value();

    uint16_t counter[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(counter, mode, target, toggle, frac);
    Crc timers;
    for (uint16_t v : counter) timers.add(&v, 2);
    for (uint32_t v : mode) timers.add_u32(v);
    for (uint16_t v : target) timers.add(&v, 2);
    for (uint32_t v : toggle) timers.add_u32(v);
    for (uint32_t v : frac) timers.add_u32(v);
    parts->timers = timers.value();

    if (const uint8_t *ram = memory_get_ram_ptr(); ram && memory_get_ram_bytes())
        parts->ram = crc32_compute(ram, memory_get_ram_bytes());
    if (const uint32_t words = dirty_ram_get_bitmap_word_count()) {
        Crc dirty;
        for (uint32_t i = 0; i < words; ++i) dirty.add_u32(dirty_ram_get_bitmap_word(i));
        parts->dirty = dirty.value();
    }
    // A part that was skipped goes in as 0, so combined covers 20 bytes either way.
    Crc combined;
    for (uint32_t v : {parts->cpu, parts->clock, parts->timers, parts->ram, parts->dirty}) combined.add_u32(v);
    parts->combined = combined.value();
}

uint32_t netplay_core_digest(const CPUState *ctx)
{
    CoreDigestParts parts;
    netplay_core_digest_parts(ctx, &parts);
    return parts.combined;
}

// VRAM follows the GPU section, at two bytes a pixel; either is skipped when there is no pointer
// to it, and with neither the digest is 0.
uint32_t netplay_av_digest(void)
{
    Crc crc;
    uint32_t n = 0;
    if (const uint8_t *p = serialise(g_gpu_section, &s_gpu_scratch, &n))
        crc.add(p, n);
    if (const uint16_t *vram = gpu_get_vram())
        crc.add(vram, size_t(k_vram_width) * k_vram_height * 2);
    return crc.value();
}

uint32_t netplay_cdrom_digest(void) { return section_digest(g_cdrom_section, &s_cdrom_scratch); }
uint32_t netplay_spu_regs_digest(void) { return section_digest(g_spu_section, &s_device_scratch); }
uint32_t netplay_mdec_digest(void) { return section_digest(g_mdec_section, &s_device_scratch); }
uint32_t netplay_dma_digest(void) { return section_digest(g_dma_section, &s_device_scratch); }

// The register digest goes in as four bytes, followed by sound RAM unless the switch is set. Runs
// can be compared only with the same switch setting, which also reaches the aux and baseline
// digests.
uint32_t netplay_spu_digest(void)
{
    const bool regs_only = spu_regs_only();
    Crc crc;
    crc.add_u32(netplay_spu_regs_digest());
    if (!regs_only)
        if (const uint8_t *ram = spu_get_ram_ptr())
            crc.add(ram, spu_get_ram_bytes());
    return crc.value();
}

uint32_t netplay_aux_digest(void)
{
    Crc crc;
    crc.add_u32(netplay_spu_digest());
    crc.add_u32(netplay_mdec_digest());
    return crc.value();
}

uint32_t netplay_spad_digest(void)
{
    const uint8_t *spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, k_psx_scratchpad_bytes) : 0;
}

uint32_t netplay_sio_digest(void)
{
    uint32_t n = 0;
    const uint8_t *p = serialise(g_sio_section, &s_sio_scratch, &n);
    if (!p)
        return 0;
    SioSectionEnds ends{};
    sio_snapshot_section_ends(&ends);
    // The ends fit the bytes just written only if payload equals n. Then the bytes from pacing on
    // are left out: with n 200 and pacing 180 the first 180 are hashed. Otherwise the whole
    // section is written again and hashed.
    if (ends.payload == n && ends.pacing <= n)
        return crc32_compute(p, ends.pacing);
    return section_digest(g_sio_section, &s_device_scratch);
}

void netplay_sio_digest_parts(SioDigestParts *parts)
{
    if (!parts)
        return;
    *parts = SioDigestParts{};
    uint32_t n = 0;
    const uint8_t *p = serialise(g_sio_section, &s_sio_parts_scratch, &n);
    SioSectionEnds e{};
    sio_snapshot_section_ends(&e);
    // Rising ends keep the lengths below from wrapping and inside the buffer; otherwise all five
    // parts stay 0.
    if (!p || e.payload != n || !(e.registers <= e.pad && e.pad <= e.card && e.card <= e.pacing && e.pacing <= n))
        return;
    // Ends of 8, 40, 100, 120 and 130 give parts of 8, 32, 60, 20 and 10 bytes. The last one is
    // the tail netplay_sio_digest leaves out.
    const uint32_t bounds[6] = {0, e.registers, e.pad, e.card, e.pacing, e.payload};
    for (int i = 0; i < 5; ++i)
        parts->parts[i] = crc32_compute(p + bounds[i], bounds[i + 1] - bounds[i]);
}

uint32_t netplay_baseline_ext_digest(void)
{
    Crc crc;
    // A braced list is evaluated left to right, so the digests take turns with the shared scratch
    // buffer.
    for (uint32_t v : {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                       netplay_sio_digest()})
        crc.add_u32(v);
    return crc.value();
}

// Covers the core parts and the CD-ROM only; the SPU, MDEC, DMA and SIO sections are left to
// netplay_baseline_ext_digest.
uint32_t netplay_master_digest(const CPUState *ctx)
{
    if (!ctx)
        return 0;
    Crc crc;
    crc.add_u32(netplay_core_digest(ctx));
    crc.add_u32(netplay_cdrom_digest());
    return crc.value();
}

void netplay_digest_reset_switches(void) { s_spu_regs_only = -1; }
