/*
 * Supplies the globals and free functions of the interrupt, DMA, SPU, tracing, netplay and mod
 * subsystems, so disc code can run against them in a test. Calls worth checking are appended to
 * vectors or counted in namespace fakes, while answers come from variables there that a test sets
 * beforehand. All of this state is process-wide, so reset_devices() has to run between tests or
 * the records of one show up in the next.
 */
#include "fakes.h"

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "media/spu.h"
#include "mods/mod_runtime.h"
#include "state/psx_netplay.h"

#include <algorithm>
#include <cstring>

uint64_t psx_cycle_count = 0;
PsxIrqRegister i_stat, i_mask;
PsxIrqQuiet g_psx_irq_quiet;
uint32_t g_debug_current_func_addr = 0, g_debug_last_store_pc = 0;

namespace fakes {

std::vector<IrqEvent> irqs;
bool dma_active = false;
std::vector<int16_t> cd_audio;
std::vector<size_t> cd_audio_pushes;
int cd_audio_resets = 0;
std::vector<AudioTraceEvent> audio_trace;
int cd_bisect = 0;
ModDisc mod_disc;

void reset_devices()
{
    irqs.clear();
    dma_active = false;
    cd_audio.clear();
    cd_audio_pushes.clear();
    cd_audio_resets = 0;
    audio_trace.clear();
    cd_bisect = 0;
    mod_disc = ModDisc{};
    // psx_cycle_count is not touched here, so the cycle stamps in irqs carry on from the previous
    // test unless the caller sets it.
    i_stat = i_mask = 0;
}

} // namespace fakes

void psx_irq_raise(int n, int source)
{
    // The mask keeps the shift below 32, so n = 33 sets bit 1, while the recorded event keeps the
    // unmasked 33.
    i_stat |= 1u << (n & 31);
    fakes::irqs.push_back({psx_cycle_count, n, source});
}

uint32_t interrupts_get_cycles_since_vblank(void) { return 0; }
int dma_cdrom_transfer_active(void) { return fakes::dma_active ? 1 : 0; }

void spu_cd_audio_push(const int16_t *frames, int count)
{
    if (!frames || count <= 0)
        return;
    // A frame is a left and right pair: count = 588 appends 1176 samples but records 588 in
    // cd_audio_pushes.
    fakes::cd_audio.insert(fakes::cd_audio.end(), frames, frames + 2 * size_t(count));
    fakes::cd_audio_pushes.push_back(size_t(count));
}

void spu_cd_audio_reset(void) { fakes::cd_audio_resets++; }

void event_ring_record(int, int) {}
void event_ring_record_aux(int, int, uint32_t) {}
void audio_trace_event(unsigned type, int a, uint32_t b) { fakes::audio_trace.push_back({type, a, b}); }
int psx_netplay_cd_bisect_active(void) { return fakes::cd_bisect; }

extern "C" {

int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *buffer, uint32_t length)
{
    const fakes::ModDisc &m = fakes::mod_disc;
    // The extent is half-open: start 100 with count 10 serves LBA 100 to 109 and refuses 110.
    if (!buffer || length < (raw ? 2352u : 2048u) || m.extent_count == 0 || lba < m.extent_start ||
        lba >= m.extent_start + m.extent_count)
        return 0;
    std::memset(buffer, m.extent_fill, raw ? 2352 : 2048);
    return 1;
}

void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t *buffer, uint32_t length)
{
    const fakes::ModDisc &m = fakes::mod_disc;
    // In a raw sector the user data follows 24 bytes of sync, header and subheader, so
    // patch_offset 16 lands at byte 40 raw and byte 16 cooked.
    const uint32_t offset = m.patch_offset + (raw ? 24u : 0u);
    if (m.patch && lba == m.patch_lba && offset < length)
        buffer[offset] = m.patch_value;
}

uint32_t mod_runtime_disc_extent_start(void) { return fakes::mod_disc.extent_count ? fakes::mod_disc.extent_start : 0; }

uint32_t mod_runtime_disc_sector_count(uint32_t count)
{
    const fakes::ModDisc &m = fakes::mod_disc;
    // The disc only ever grows: count 1000 with an extent of 50 at 1200 gives 1250, and an extent
    // starting at 0 leaves the count alone.
    return m.extent_count && m.extent_start ? std::max(count, m.extent_start + m.extent_count) : count;
}

uint32_t mod_runtime_cdda_track_count(void) { return 0; }
uint32_t mod_runtime_cdda_track_start(int) { return 0; }
int mod_runtime_read_cdda_sector(uint32_t, uint8_t *, uint32_t, uint32_t *) { return 0; }

} // extern "C"
