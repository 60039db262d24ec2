// media/spu_debug.cpp — the SPU event ring and the read-only state getters.
#include "media/spu.h"

#include "host/host_frame.h"
#include "media/spu_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// A power-of-two ring: s_event_idx is the slot the next event goes into, and masking with the
// capacity less one wraps it. Once full, each new event overwrites the oldest.
SpuEvent s_events[SPU_EVENT_CAPACITY];
uint32_t s_event_idx = 0;
// Counts the events since the last reset and numbers them from 0; it keeps growing when the ring
// wraps, so a reader can tell from seq how many it missed.
uint64_t s_event_seq = 0;

uint32_t active_mask(void)
{
    uint32_t mask = 0;
    for (uint32_t v = 0; v < SPU_VOICES; ++v)
        if (g_spu.voices[v].active)
            mask |= 1u << v;
    return mask;
}

// Joins a 24-voice mask from two registers: lo holds voices 0 to 15, the low byte of the next one
// voices 16 to 23.
uint32_t reg_pair(uint32_t lo)
{
    return (g_spu.regs[lo] | (uint32_t(g_spu.regs[lo + 1]) << 16)) & 0xFFFFFF;
}

// Both branches give half the scale the mixer uses. In fixed mode the shift left drops bit 15 and
// makes bit 14 the sign, and the signed shift back extends it: 0x3FFF stays 0x3FFF, 0x7FFF becomes
// -1.
int16_t main_debug(uint32_t side)
{
    const uint16_t reg = g_spu.regs[SPU_MAIN_L + side];
    if (reg & 0x8000)
        return int16_t(g_spu.sweep_main[side].level >> 1);
    return int16_t(uint16_t(reg << 1)) >> 1;
}

} // namespace

void spu_event_record(uint8_t kind, uint32_t voice, uint32_t value)
{
    SpuEvent &e = s_events[s_event_idx & (SPU_EVENT_CAPACITY - 1)];
    e.seq = s_event_seq;
    e.frame = uint32_t(s_frame_count);
    e.kind = kind;
    e.v = uint8_t(voice);
    e.addr = value;
    // A voice number of SPU_VOICES or more marks an event without a voice. The registers are read
    // at recording time, so events deferred by a render carry the values found after its voices
    // ran.
    if (voice < SPU_VOICES) {
        const uint16_t *regs = &g_spu.regs[voice * 8];
        e.pitch = regs[SPU_VOICE_PITCH];
        e.adsr = regs[SPU_VOICE_ADSR_LO] | (uint32_t(regs[SPU_VOICE_ADSR_HI]) << 16);
        e.vol_l = regs[SPU_VOICE_VOL_L];
        e.vol_r = regs[SPU_VOICE_VOL_R];
    } else {
        e.pitch = 0;
        e.adsr = 0;
        e.vol_l = e.vol_r = 0;
    }
    s_event_idx = (s_event_idx + 1) & (SPU_EVENT_CAPACITY - 1);
    ++s_event_seq;
}

uint64_t spu_event_total(void)
{
    return s_event_seq;
}

uint32_t spu_event_get(SpuEvent *records, uint32_t count)
{
    if (!records || count == 0 || s_event_seq == 0)
        return 0;
    const uint32_t n = uint32_t(std::min<uint64_t>({count, s_event_seq, SPU_EVENT_CAPACITY}));
    // Starts at the oldest of the n newest, so records come out in time order. The unsigned
    // subtraction may wrap: index 2 with n = 5 gives slot 0xFFFFD, then 0xFFFFE, 0xFFFFF, 0 and 1.
    // Nothing is removed from the ring.
    uint32_t slot = (s_event_idx - n) & (SPU_EVENT_CAPACITY - 1);
    for (uint32_t i = 0; i < n; ++i) {
        records[i] = s_events[slot];
        slot = (slot + 1) & (SPU_EVENT_CAPACITY - 1);
    }
    return n;
}

void spu_event_reset(void)
{
    // Only the slots ever written need clearing.
    const uint64_t used = std::min<uint64_t>(s_event_seq, SPU_EVENT_CAPACITY);
    // Filling starts at slot 0 after a reset, so the used slots are always a run from the array's
    // start.
    std::memset(static_cast<void *>(s_events), 0, size_t(used) * sizeof(SpuEvent));
    s_event_idx = 0;
    s_event_seq = 0;
}

void spu_debug_info(SpuDebugInfo *info)
{
    if (!info)
        return;
    info->ctrl = g_spu.regs[SPU_CTRL];
    info->active_mask = active_mask();
    info->main_l = main_debug(0);
    info->main_r = main_debug(1);
    info->cd_l = int16_t(g_spu.regs[SPU_CD_L]);
    info->cd_r = int16_t(g_spu.regs[SPU_CD_R]);
    info->key_on_count = g_spu.key_on_count;
    info->render_frames = g_spu.render_frames;
    info->nonzero_frames = g_spu.nonzero_frames;
    info->last_peak = g_spu.last_peak;
    info->peak = g_spu.peak;
    info->cd_frames = g_spu.cd_frame_count;
    info->cd_push_frames = g_spu.cd_push_frames;
    info->cd_overflow_frames = g_spu.cd_overflow_frames;
    info->cd_underflow_frames = g_spu.cd_underflow_frames;
}

void spu_get_voice_state(int voice, SpuVoiceState *state)
{
    if (!state)
        return;
    // Cleared before the range test, so a voice number out of range yields all zeros.
    std::memset(state, 0, sizeof *state);
    if (voice < 0 || voice >= int(SPU_VOICES))
        return;
    const SpuVoice &v = g_spu.voices[voice];
    const uint16_t *regs = &g_spu.regs[voice * 8];
    state->active = uint32_t(v.active);
    state->vol_l = regs[SPU_VOICE_VOL_L];
    state->vol_r = regs[SPU_VOICE_VOL_R];
    state->pitch = regs[SPU_VOICE_PITCH];
    state->start = regs[SPU_VOICE_START];
    state->adsr_lo = regs[SPU_VOICE_ADSR_LO];
    state->adsr_hi = regs[SPU_VOICE_ADSR_HI];
    state->loop = regs[SPU_VOICE_LOOP];
    state->cur_addr = v.cur_addr;
    state->repeat_addr = v.repeat_addr;
    state->flags = v.flags;
    state->sample_idx = uint8_t(v.sample_idx);
    // Can exceed 0xFFF while a count is carried over a block change.
    state->phase = uint16_t(v.phase);
    state->env = v.env;
    state->env_phase = v.env_phase;
    // Full mixer scale, twice that of main_debug: 0x3FFF gives 0x7FFE here.
    state->vol_cur_l = spu_volume_of(regs[SPU_VOICE_VOL_L], g_spu.sweep_voice[voice][0]);
    state->vol_cur_r = spu_volume_of(regs[SPU_VOICE_VOL_R], g_spu.sweep_voice[voice][1]);
}

void spu_get_global_state(SpuGlobalState *state)
{
    if (!state)
        return;
    std::memset(state, 0, sizeof *state);
    state->ctrl = g_spu.regs[SPU_CTRL];
    state->main_l = g_spu.regs[SPU_MAIN_L];
    state->main_r = g_spu.regs[SPU_MAIN_R];
    state->kon = g_spu.kon_latch & 0xFFFFFF;
    state->koff = g_spu.koff_latch & 0xFFFFFF;
    state->pmon = reg_pair(SPU_PMON_LO);
    state->non = reg_pair(SPU_NON_LO);
    state->eon = reg_pair(SPU_EON_LO);
    state->endx = g_spu.endx_latch;
    state->active_mask = active_mask();
    state->irq_flag = g_spu.irq_flag;
    // Bit 7 gates only the reverb's writes to sound RAM; its reads and output go on without it.
    state->reverb_on = (g_spu.regs[SPU_CTRL] >> 7) & 1;
    // Address registers count in units of 8 bytes: 0x200 means byte 0x1000.
    state->irq_addr = uint32_t(g_spu.regs[SPU_IRQ_ADDR]) * 8;
    state->reverb_mbase = uint32_t(g_spu.regs[SPU_REVERB_MBASE]) * 8;
    // An absolute sound RAM address, not an offset from reverb_mbase.
    state->reverb_cur = g_spu.rev_cur;
    state->capture_pos = g_spu.capture_pos;
    state->noise_lfsr = g_spu.noise_lfsr;
    // The masks build on the zeros from the memset above.
    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
        if (g_spu.regs[v * 8 + SPU_VOICE_VOL_L] & 0x8000)
            state->sweep_l_mask |= 1u << v;
        if (g_spu.regs[v * 8 + SPU_VOICE_VOL_R] & 0x8000)
            state->sweep_r_mask |= 1u << v;
    }
    // Bit 0 is the left side, bit 1 the right.
    state->sweep_main = ((g_spu.regs[SPU_MAIN_L] >> 15) & 1) | (((g_spu.regs[SPU_MAIN_R] >> 15) & 1) << 1);
}
