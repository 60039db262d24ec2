// media/spu.cpp — SPU register file, sound RAM transfers, the interrupt test, key-on/off and the CD input ring.
#include "media/spu.h"

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "media/spu_internal.h"
#include "media/spu_shadow.h"
#include "state/snapshot_section.h"

#include <algorithm>
#include <cstring>

// Turns register accesses into changes of voice state, sound RAM and the interrupt flag. A write
// is stored in g_spu.regs first and then acted on; a read returns the stored value unless a live
// one (envelope, sweep level, status) replaces it. Register and DMA transfers share transfer_addr,
// testing it against the interrupt address before they move data and advance it. CD frames queue
// in a ring of their own, which a snapshot section saves and restores.
SpuCore g_spu;
uint8_t g_spu_ram[SPU_RAM_BYTES];
// One bit for each 4096-byte page of sound RAM, 32 pages to a word, set when the page is written.
uint32_t g_spu_ram_written[SPU_RAM_BYTES / 4096 / 32];
int16_t g_spu_cd_ring[SPU_CD_RING_FRAMES * 2];

namespace {

constexpr uint32_t k_reg_base = 0x1F801C00;

// Drops the segment bits, so 0xBF801C00 and 0x1F801C00 reach the same register.
uint32_t physical(uint32_t address)
{
    return address & 0x1FFFFFFF;
}

uint32_t voice_mask(uint32_t lo, uint32_t hi)
{
    return (lo & 0xFFFF) | ((hi & 0xFF) << 16);
}

} // namespace

// Compares in units of 8 bytes, the resolution of the address register, and raises at most one
// interrupt. An access of 4 bytes at 0x1006 touches units 0x200 and 0x201, so either target
// matches.
void spu_irq_check_slow(uint32_t a, uint32_t n)
{
    if (n == 0)
        return;
    const uint32_t start = a & SPU_RAM_MASK;
    const uint32_t first = start >> 3;
    const uint32_t last = (start + n - 1) >> 3;
    // While the flag is pending no further interrupt is raised; a control write with bit 6 clear
    // resets it. The first test catches a range whose end wraps past 32 bits.
    if (last < first || g_spu.irq_flag)
        return;
    const uint32_t target = g_spu.regs[SPU_IRQ_ADDR];
    for (uint32_t unit = first; unit <= last; ++unit) {
        // The mask makes an access running past unit 0xFFFF continue at unit 0.
        if ((unit & 0xFFFF) == target) {
            g_spu.irq_flag = 1;
            const uint32_t byte_address = (unit & 0xFFFF) * 8;
            psx_irq_raise(9, int32_t(byte_address));
            spu_event_record(SPU_EVENT_IRQ, 255, byte_address);
            return;
        }
    }
}

void spu_key_on(uint32_t mask)
{
    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
        if (!(mask & (1u << v)))
            continue;
        SpuVoice &voice = g_spu.voices[v];
        // Wipes everything left from the previous note, including the envelope level, so the
        // attack starts from zero; all fields needed afterwards are set again below.
        std::memset(&voice, 0, sizeof voice);
        voice.active = 1;
        voice.sample_idx = 28;
        // Registers count 8-byte units, but the mask rounds down to 16 bytes: 0x0201 gives 0x1008,
        // which becomes 0x1000.
        voice.cur_addr = (uint32_t(g_spu.regs[v * 8 + SPU_VOICE_START]) * 8) & 0x7FFF0;
        voice.repeat_addr = (uint32_t(g_spu.regs[v * 8 + SPU_VOICE_LOOP]) * 8) & 0x7FFF0;
        voice.env_phase = SPU_ENV_ATTACK;
        g_spu.endx_latch &= ~(1u << v);
        ++g_spu.key_on_count;
        spu_event_record(SPU_EVENT_KEYON, v, voice.cur_addr);
    }
}

void spu_key_off(uint32_t mask)
{
    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
        SpuVoice &voice = g_spu.voices[v];
        // A voice that is not active is left alone, so key-off cannot put it into the release
        // phase.
        if (!(mask & (1u << v)) || !voice.active)
            continue;
        spu_event_record(SPU_EVENT_KEYOFF, v, voice.cur_addr);
        // The envelope level is not touched, so the release falls from wherever the voice
        // currently is.
        voice.env_phase = SPU_ENV_RELEASE;
        voice.env_counter = 0;
    }
}

void spu_init(void)
{
    std::memset(g_spu_ram, 0, sizeof g_spu_ram);
    // Clearing the RAM changes every page, so whoever takes the map next must see them all as
    // written.
    spu_ram_written_mark_all();
    std::memset(&g_spu, 0, sizeof g_spu);
    spu_event_reset();
    spu_shadow_reset();
}

uint32_t spu_read(uint32_t address)
{
    const uint32_t a = physical(address) & ~1u;
    // Current voice volumes, four bytes a voice with left first: 0x1F801E06 is voice 1, right.
    if (a >= 0x1F801E00 && a < 0x1F801E60) {
        const uint32_t v = (a - 0x1F801E00) >> 2;
        const uint32_t side = (a >> 1) & 1;
        const uint16_t reg = g_spu.regs[v * 8 + SPU_VOICE_VOL_L + side];
        return uint16_t(spu_volume_of(reg, g_spu.sweep_voice[v][side]));
    }
    if (a < k_reg_base || a >= 0x1F801E00)
        return 0;
    const uint32_t index = (a - k_reg_base) >> 1;
    const uint16_t stored = g_spu.regs[index];
    if (index < SPU_VOICES * 8) {
        const uint32_t v = index >> 3;
        switch (index & 7) {
        case SPU_VOICE_VOL_L:
        case SPU_VOICE_VOL_R:
            // With bit 15 set the register holds sweep settings rather than a volume, so the
            // running level is returned instead.
            return (stored & 0x8000) ? uint16_t(g_spu.sweep_voice[v][index & 1].level) : stored;
        case SPU_VOICE_ENV:
            return g_spu.voices[v].env;
        default:
            return stored;
        }
    }
    switch (index) {
    case SPU_MAIN_L:
    case SPU_MAIN_R:
        return (stored & 0x8000) ? uint16_t(g_spu.sweep_main[index - SPU_MAIN_L].level) : stored;
    case SPU_ENDX_LO:
        return g_spu.endx_latch & 0xFFFF;
    case SPU_ENDX_HI:
        return (g_spu.endx_latch >> 16) & 0xFF;
    // Built anew on each read: bits 0 to 5 copy the control register, bit 6 is the interrupt flag,
    // bit 7 repeats control bit 5, and bit 11 tells which half the capture position is in. Control
    // 0x8020 with no interrupt and position 0 gives 0xA0.
    case SPU_STATUS: {
        const uint16_t ctrl = g_spu.regs[SPU_CTRL];
        uint32_t status = ctrl & 0x3F;
        status |= uint32_t(g_spu.irq_flag ? 1 : 0) << 6;
        status |= ((ctrl >> 5) & 1u) << 7;
        if (g_spu.capture_pos >= 0x200)
            status |= 1u << 11;
        return status;
    }
    case SPU_CUR_MAIN_L:
    case SPU_CUR_MAIN_R: {
        const uint32_t side = index - SPU_CUR_MAIN_L;
        return uint16_t(spu_volume_of(g_spu.regs[SPU_MAIN_L + side], g_spu.sweep_main[side]));
    }
    default:
        return stored;
    }
}

void spu_write(uint32_t address, uint32_t value)
{
    const uint32_t a = physical(address) & ~1u;
    // The current voice volumes from 0x1F801E00 on are therefore read-only.
    if (a < k_reg_base || a >= 0x1F801E00)
        return;
    const uint16_t v16 = uint16_t(value);
    audio_trace_event(1, int(a), v16);
    const uint32_t index = (a - k_reg_base) >> 1;
    // Must come before the switch: the interrupt test and key-on read their addresses back from
    // regs.
    g_spu.regs[index] = v16;

    if (index < SPU_VOICES * 8) {
        const uint32_t v = index >> 3;
        switch (index & 7) {
        case SPU_VOICE_VOL_L:
        case SPU_VOICE_VOL_R: {
            SweepEnv &sweep = g_spu.sweep_voice[v][index & 1];
            if (!(v16 & 0x8000))
                sweep.level = int16_t(uint16_t(v16 << 1));
            sweep.counter = 0;
            break;
        }
        case SPU_VOICE_LOOP:
            g_spu.voices[v].repeat_addr = (uint32_t(v16) * 8) & 0x7FFF0;
            break;
        default:
            break;
        }
        return;
    }

    switch (index) {
    case SPU_MAIN_L:
    case SPU_MAIN_R: {
        SweepEnv &sweep = g_spu.sweep_main[index - SPU_MAIN_L];
        sweep.counter = 0;
        if (!(v16 & 0x8000))
            sweep.level = int16_t(uint16_t(v16 << 1));
        break;
    }
    case SPU_KON_LO:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFF0000u) | v16;
        // Only the half just written is passed on; using the whole latch would restart voices
        // keyed by the other half.
        spu_key_on(voice_mask(v16, 0));
        break;
    case SPU_KON_HI:
        g_spu.kon_latch = (g_spu.kon_latch & 0xFFFFu) | (uint32_t(v16) << 16);
        spu_key_on(voice_mask(0, v16));
        break;
    case SPU_KOFF_LO:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFF0000u) | v16;
        spu_key_off(voice_mask(v16, 0));
        break;
    case SPU_KOFF_HI:
        g_spu.koff_latch = (g_spu.koff_latch & 0xFFFFu) | (uint32_t(v16) << 16);
        spu_key_off(voice_mask(0, v16));
        break;
    case SPU_REVERB_MBASE:
        // Setting the base also moves the current reverb position back to it, in bytes.
        g_spu.rev_cur = uint32_t(v16) * 8;
        break;
    case SPU_IRQ_ADDR:
        // The new target may already equal the waiting transfer address, so it is tested now and
        // not just at the next transfer.
        spu_irq_check(g_spu.transfer_addr, 2);
        break;
    case SPU_TRANSFER_ADDR:
        g_spu.transfer_addr = (uint32_t(v16) * 8) & SPU_RAM_MASK;
        spu_irq_check(g_spu.transfer_addr, 2);
        break;
    case SPU_TRANSFER_DATA: {
        spu_irq_check(g_spu.transfer_addr, 2);
        const uint32_t t = g_spu.transfer_addr;
        if (t + 1 <= SPU_RAM_MASK)
            spu_ram_write16(t, v16);
        g_spu.transfer_addr = (t + 2) & SPU_RAM_MASK;
        break;
    }
    case SPU_CTRL:
        // Clearing bit 6 acknowledges a pending interrupt; setting it tests the current transfer
        // address immediately.
        if (!(v16 & 0x40))
            g_spu.irq_flag = 0;
        else
            spu_irq_check_slow(g_spu.transfer_addr, 2);
        break;
    default:
        break;
    }
}

void spu_dma_write(uint32_t word)
{
    spu_irq_check(g_spu.transfer_addr, 4);
    const uint32_t t = g_spu.transfer_addr;
    if (t + 3 <= SPU_RAM_MASK) {
        spu_ram_note(t);
        // Lowest byte first: 0x44332211 is stored as 11 22 33 44.
        g_spu_ram[t] = uint8_t(word);
        g_spu_ram[t + 1] = uint8_t(word >> 8);
        g_spu_ram[t + 2] = uint8_t(word >> 16);
        g_spu_ram[t + 3] = uint8_t(word >> 24);
    }
    g_spu.transfer_addr = (t + 4) & SPU_RAM_MASK;
}

// Uses the same address as the writes, so a read moves the position of the next write too.
uint32_t spu_dma_read(void)
{
    spu_irq_check(g_spu.transfer_addr, 4);
    const uint32_t t = g_spu.transfer_addr;
    uint32_t word = 0;
    if (t + 3 <= SPU_RAM_MASK)
        word = uint32_t(g_spu_ram[t]) | (uint32_t(g_spu_ram[t + 1]) << 8) | (uint32_t(g_spu_ram[t + 2]) << 16) |
               (uint32_t(g_spu_ram[t + 3]) << 24);
    g_spu.transfer_addr = (t + 4) & SPU_RAM_MASK;
    return word;
}

int spu_dma_ready(void)
{
    return 1;
}

uint32_t spu_ctrl_read(void)
{
    return g_spu.regs[SPU_CTRL];
}

uint8_t *spu_get_ram(void)
{
    return g_spu_ram;
}

uint8_t *spu_get_ram_ptr(void)
{
    return g_spu_ram;
}

void spu_ram_note_range(uint32_t a, uint32_t n)
{
    if (n == 0 || a >= SPU_RAM_BYTES)
        return;
    const uint32_t first = a >> 12, last = std::min(a + (n - 1), SPU_RAM_MASK) >> 12;
    for (uint32_t word = first >> 5; word <= last >> 5; ++word) {
        // The mask covers bits low to high of this word; words between the first and last are
        // filled completely. For a = 0x1F000 and n = 0x3000, pages 31 to 33, word 0 gets bit 31
        // and word 1 gets bits 0 and 1.
        const uint32_t low = word == first >> 5 ? first & 31 : 0, high = word == last >> 5 ? last & 31 : 31;
        g_spu_ram_written[word] |= (~0u << low) & (~0u >> (31 - high));
    }
}

// Hands over the marks and clears them, so each is reported once; out needs room for the whole
// map.
void spu_ram_written_take(uint32_t *out)
{
    std::memcpy(out, g_spu_ram_written, sizeof g_spu_ram_written);
    std::memset(g_spu_ram_written, 0, sizeof g_spu_ram_written);
}

void spu_ram_written_mark_all(void)
{
    std::memset(g_spu_ram_written, 0xFF, sizeof g_spu_ram_written);
}

uint32_t spu_get_ram_bytes(void)
{
    return SPU_RAM_BYTES;
}

// Copies without testing the interrupt address or moving transfer_addr, and returns the bytes
// copied, fewer than asked for at the end of RAM.
uint32_t spu_ram_peek(uint32_t position, void *destination, uint32_t length)
{
    if (!destination || position > SPU_RAM_MASK)
        return 0;
    const uint32_t n = std::min(length, SPU_RAM_BYTES - position);
    std::memcpy(destination, g_spu_ram + position, n);
    return n;
}

void spu_cd_audio_push(const int16_t *frames, int count)
{
    if (!frames || count <= 0)
        return;
    const int16_t *src = frames;
    uint32_t n = uint32_t(count);
    // More than a ringful: only the newest frames are kept, and the skipped ones count as
    // overflow.
    if (n > SPU_CD_RING_FRAMES) {
        const uint32_t excess = n - SPU_CD_RING_FRAMES;
        g_spu.cd_overflow_frames += excess;
        src += size_t(excess) * 2;
        n = SPU_CD_RING_FRAMES;
    }
    // Makes room by dropping the oldest queued frames. Were the ring 8 frames long with 6 queued,
    // a push of 5 would move the read position on by 3 and leave 3, then 8 after the push.
    if (g_spu.cd_frame_count + n > SPU_CD_RING_FRAMES) {
        const uint32_t excess = g_spu.cd_frame_count + n - SPU_CD_RING_FRAMES;
        g_spu.cd_read_pos = (g_spu.cd_read_pos + excess) % SPU_CD_RING_FRAMES;
        g_spu.cd_overflow_frames += excess;
        g_spu.cd_frame_count = SPU_CD_RING_FRAMES - n;
    }
    uint32_t left = n;
    const int16_t *p = src;
    while (left) {
        // Each copy stops at the end of the ring, so a push that wraps takes two. A frame is two
        // 16-bit samples, 4 bytes.
        const uint32_t run = std::min(left, SPU_CD_RING_FRAMES - g_spu.cd_write_pos);
        std::memcpy(&g_spu_cd_ring[size_t(g_spu.cd_write_pos) * 2], p, size_t(run) * 4);
        p += size_t(run) * 2;
        left -= run;
        g_spu.cd_write_pos = (g_spu.cd_write_pos + run) % SPU_CD_RING_FRAMES;
    }
    g_spu.cd_frame_count += n;
    g_spu.cd_push_frames += n;
    audio_trace_pcm(1, src, int(n));
    audio_trace_event(7, int(uint32_t(psx_cycle_count)), g_spu.cd_frame_count);
}

// The samples stay in the ring, but with a count of 0 nothing refers to them.
void spu_cd_audio_reset(void)
{
    g_spu.cd_frame_count = 0;
    g_spu.cd_write_pos = 0;
    g_spu.cd_read_pos = 0;
    g_spu.cd_push_frames = 0;
    g_spu.cd_overflow_frames = 0;
    g_spu.cd_underflow_frames = 0;
}

namespace {

// The CD input's queued frames as a state section: the drive decodes sectors ahead of the mixer, so frames
// wait here that the SPU section does not hold. u32 magic, u32 count, then the frames in mixing order.
constexpr uint32_t k_cd_input_magic = 0x49434453;  // "SDCI"

// Depends on the queued count, so no frames may be pushed or mixed between asking for the size and
// writing.
uint32_t cd_input_size(void) { return 8 + g_spu.cd_frame_count * 4; }

void cd_input_write(void *buffer)
{
    auto *p = static_cast<uint8_t *>(buffer);
    const uint32_t head[2] = {k_cd_input_magic, g_spu.cd_frame_count};
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < 4; ++i) *p++ = uint8_t(head[w] >> (8 * i));
    // Starts at the oldest frame and follows the wrap, so the ring positions need not be saved.
    for (uint32_t f = 0, at = g_spu.cd_read_pos; f < g_spu.cd_frame_count; ++f, at = (at + 1) % SPU_CD_RING_FRAMES)
        for (int c = 0; c < 2; ++c) {
            const uint16_t v = uint16_t(g_spu_cd_ring[size_t(at) * 2 + c]);
            *p++ = uint8_t(v);
            *p++ = uint8_t(v >> 8);
        }
}

// The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit an int.
uint32_t word_at(const uint8_t *p) { return uint32_t(p[0]) | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

int cd_input_validate(const void *buffer, uint32_t length)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    if (!p || length < 8 || word_at(p) != k_cd_input_magic)
        return 0;
    const uint32_t count = word_at(p + 4);
    // The limit on count is checked first because the product could wrap: 0x40000000 frames times
    // 4 is 0, which would match a length of 8.
    return count <= SPU_CD_RING_FRAMES && length == 8 + count * 4;
}

int cd_input_read(const void *buffer, uint32_t length)
{
    // Checked before anything is changed, so a rejected section leaves the queue as it was.
    if (!cd_input_validate(buffer, length))
        return 0;
    const auto *p = static_cast<const uint8_t *>(buffer) + 8;
    const uint32_t count = (length - 8) / 4;
    for (uint32_t i = 0; i < count * 2; ++i) g_spu_cd_ring[i] = int16_t(uint16_t(p[2 * i] | p[2 * i + 1] << 8));
    g_spu.cd_frame_count = count;
    g_spu.cd_read_pos = 0;
    // A full ring gives write position 0, the same as the read position; cd_frame_count is what
    // tells full from empty.
    g_spu.cd_write_pos = count % SPU_CD_RING_FRAMES;
    return 1;
}

}  // namespace

// Read and validate have the same signature, so swapping them here would still compile.
const SnapshotSectionApi g_spu_cd_input_section = {cd_input_size, cd_input_write, cd_input_read, cd_input_validate};
