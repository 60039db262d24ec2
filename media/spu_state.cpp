// media/spu_state.cpp — the SPU's save-state section (registers and internal state, 3,120 bytes).
#include "media/spu.h"

#include "disc/digest.h"
#include "media/spu_internal.h"
#include "state/snapshot_section.h"

#include <cstdlib>
#include <cstring>

namespace {

// Converts the global SPU state to and from a fixed 3,120-byte little-endian section: registers
// first, then 24 voice records, then the remaining globals. Writing goes straight from g_spu to
// the buffer, while reading decodes into a copy, checks ranges and replaces g_spu only if
// everything fits. Validation runs the same parser and throws the result away, so both accept
// exactly the same input. The field order in the write and read functions is the format itself, so
// each pair must change together, along with the size constants.
constexpr uint32_t k_section_bytes = 3120;
// 12 bytes of state and addresses, 62 of samples, 8 of position, 4 of history, 8 of flags and
// envelope, and 12 for two sweeps.
constexpr uint32_t k_voice_bytes = 106;
constexpr uint32_t k_voices_offset = 512;
constexpr uint32_t k_globals_offset = k_voices_offset + k_voice_bytes * SPU_VOICES;  // 3,056

static_assert(k_globals_offset == 3056);

// Emits single bytes, low byte first, so the layout depends on neither host byte order, alignment
// nor struct padding. It has no bounds check; the caller provides the whole section.
struct Writer {
    uint8_t *p;
    void u8(uint32_t v) { *p++ = uint8_t(v); }
    void u16(uint32_t v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(uint32_t v)
    {
        u16(v);
        u16(v >> 16);
    }
};

// Mirror of Writer, also without bounds checks, so the length has to be verified before the first
// read.
struct Reader {
    const uint8_t *p;
    uint32_t u8() { return *p++; }
    uint32_t u16()
    {
        // The low part is read in its own statement because the operands of | have no fixed
        // evaluation order, and swapped reads would swap the bytes.
        const uint32_t lo = u8();
        return lo | (u8() << 8);
    }
    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (u16() << 16);
    }
    int16_t s16() { return int16_t(uint16_t(u16())); }
    int32_t s32() { return int32_t(u32()); }
};

void write_voice(Writer &w, const SpuVoice &v, const SweepEnv sweep[2])
{
    w.u32(uint32_t(v.active));
    w.u32(v.cur_addr);
    w.u32(v.repeat_addr);
    // The 28 entries from index 3 come first and the three leading ones after them; the reader
    // relies on the same split.
    for (int i = 0; i < 28; ++i)
        w.u16(uint16_t(v.samples[3 + i]));
    for (int i = 0; i < 3; ++i)
        w.u16(uint16_t(v.samples[i]));
    w.u32(uint32_t(v.sample_idx));
    w.u32(v.phase);
    w.u16(uint16_t(v.hist1));
    w.u16(uint16_t(v.hist2));
    w.u8(v.flags);
    w.u16(v.env);
    w.u32(uint32_t(v.env_counter));
    w.u8(v.env_phase);
    for (int side = 0; side < 2; ++side) {
        w.u16(uint16_t(sweep[side].level));
        w.u32(sweep[side].counter);
    }
}

void read_voice(Reader &r, SpuVoice &v, SweepEnv sweep[2])
{
    v.active = r.s32();
    v.cur_addr = r.u32();
    v.repeat_addr = r.u32();
    for (int i = 0; i < 28; ++i)
        v.samples[3 + i] = r.s16();
    for (int i = 0; i < 3; ++i)
        v.samples[i] = r.s16();
    v.sample_idx = r.s32();
    v.phase = r.u32();
    v.hist1 = r.s16();
    v.hist2 = r.s16();
    v.flags = uint8_t(r.u8());
    v.env = uint16_t(r.u16());
    v.env_counter = r.s32();
    v.env_phase = uint8_t(r.u8());
    for (int side = 0; side < 2; ++side) {
        sweep[side].level = r.s16();
        sweep[side].counter = r.u32();
    }
}

// The globals after the voices take 64 bytes, which brings the total from 3,056 to 3,120.
void write_section(uint8_t *out)
{
    Writer w{out};
    for (uint16_t reg : g_spu.regs)
        w.u16(reg);
    for (uint32_t v = 0; v < SPU_VOICES; ++v)
        write_voice(w, g_spu.voices[v], g_spu.sweep_voice[v]);
    w.u32(g_spu.transfer_addr);
    w.u32(g_spu.key_on_count);
    w.u32(g_spu.endx_latch);
    w.u32(g_spu.kon_latch);
    w.u32(g_spu.koff_latch);
    w.u8(g_spu.irq_flag);
    w.u16(g_spu.noise_lfsr);
    w.u32(uint32_t(g_spu.noise_timer));
    w.u32(g_spu.rev_cur);
    w.u8(g_spu.rev_phase);
    w.u32(uint32_t(g_spu.rev_in_hold_l));
    w.u32(uint32_t(g_spu.rev_in_hold_r));
    w.u32(uint32_t(g_spu.rev_out_l));
    w.u32(uint32_t(g_spu.rev_out_r));
    w.u32(g_spu.capture_pos);
    for (int side = 0; side < 2; ++side) {
        w.u16(uint16_t(g_spu.sweep_main[side].level));
        w.u32(g_spu.sweep_main[side].counter);
    }
}

bool counter_fits(uint32_t counter)
{
    return counter <= 0xFFFF;
}

// The values a running SPU can reach; a payload outside them is refused rather than trusted.
bool voice_fits(const SpuVoice &v, const SweepEnv sweep[2])
{
    // The signed fields are tested for negative values too, so a large stored number cannot slip
    // through as a negative index or counter. Samples, history and flags are not restricted here.
    return (v.active == 0 || v.active == 1) && v.cur_addr <= SPU_RAM_MASK && v.repeat_addr <= SPU_RAM_MASK &&
           v.sample_idx >= 0 && v.sample_idx <= 28 && v.phase <= 0xFFFF && v.env <= 0x7FFF &&
           v.env_counter >= 0 && counter_fits(uint32_t(v.env_counter)) && v.env_phase <= SPU_ENV_RELEASE &&
           counter_fits(sweep[0].counter) && counter_fits(sweep[1].counter);
}

uint8_t *s_digest_image = nullptr;

} // namespace

uint32_t spu_snapshot_bytes(void)
{
    return k_section_bytes;
}

// The destination must have room for spu_snapshot_bytes() bytes; null is ignored.
void spu_snapshot_write(void *destination)
{
    if (destination)
        write_section(static_cast<uint8_t *>(destination));
}

namespace {

// Decodes a section into next (a copy of the current state); false when it does not fit.
bool parse_section(const void *source, uint32_t length, SpuCore &next)
{
    // The exact length is required up front, since this one test covers all the unchecked reads
    // that follow.
    if (!source || length != k_section_bytes)
        return false;
    Reader r{static_cast<const uint8_t *>(source)};
    for (uint16_t &reg : next.regs)
        reg = uint16_t(r.u16());
    for (uint32_t v = 0; v < SPU_VOICES; ++v) {
        read_voice(r, next.voices[v], next.sweep_voice[v]);
        // Stops at the first bad voice, leaving next partly overwritten, which is why callers pass
        // a copy and not the live state.
        if (!voice_fits(next.voices[v], next.sweep_voice[v]))
            return false;
    }
    next.transfer_addr = r.u32();
    next.key_on_count = r.u32();
    next.endx_latch = r.u32();
    next.kon_latch = r.u32();
    next.koff_latch = r.u32();
    next.irq_flag = uint8_t(r.u8());
    next.noise_lfsr = uint16_t(r.u16());
    next.noise_timer = r.s32();
    next.rev_cur = r.u32();
    next.rev_phase = uint8_t(r.u8());
    next.rev_in_hold_l = r.s32();
    next.rev_in_hold_r = r.s32();
    next.rev_out_l = r.s32();
    next.rev_out_r = r.s32();
    next.capture_pos = r.u32();
    for (int side = 0; side < 2; ++side) {
        next.sweep_main[side].level = r.s16();
        next.sweep_main[side].counter = r.u32();
    }
    // Both positions must be even as well as in range: a capture_pos of 0x3FE passes, 0x3FD does
    // not.
    if (next.transfer_addr > SPU_RAM_MASK || next.irq_flag > 1 || next.rev_cur > 0x7FFFE || (next.rev_cur & 1) ||
        next.rev_phase > 1 || next.capture_pos > 0x3FE || (next.capture_pos & 1) ||
        !counter_fits(next.sweep_main[0].counter) || !counter_fits(next.sweep_main[1].counter))
        return false;
    return true;
}

} // namespace

int spu_snapshot_validate(const void *source, uint32_t length)
{
    // Static storage keeps a whole SpuCore off the stack, but also means that two calls must not
    // run at once.
    static SpuCore scratch;
    scratch = g_spu;
    return parse_section(source, length, scratch) ? 1 : 0;
}

int spu_snapshot_read(const void *source, uint32_t length)
{
    static SpuCore next;
    // Starting from the live state lets fields that the section does not carry keep their current
    // values.
    next = g_spu;
    if (!parse_section(source, length, next))
        return 0;
    // Reached only after every check has passed, so a refused section leaves the running SPU
    // untouched.
    g_spu = next;
    return 1;
}

// Gives separate checksums for registers, voices and globals, so a mismatch between two states can
// be narrowed down to one part.
void spu_snapshot_part_digests(uint32_t digests[3])
{
    if (!digests)
        return;
    digests[0] = digests[1] = digests[2] = 0;
    // The buffer is allocated on first use and kept for later calls; if that fails, all three
    // digests stay 0.
    if (!s_digest_image) {
        s_digest_image = static_cast<uint8_t *>(std::malloc(k_section_bytes));
        if (!s_digest_image)
            return;
    }
    write_section(s_digest_image);
    digests[0] = ~crc32_update(0xFFFFFFFFu, s_digest_image, k_voices_offset);
    // Covers bytes 512 to 3,055, the 2,544 bytes of voice records. Like the other two, it starts
    // from all ones and inverts the result, so no part's digest depends on another.
    digests[1] = ~crc32_update(0xFFFFFFFFu, s_digest_image + k_voices_offset, k_globals_offset - k_voices_offset);
    digests[2] = ~crc32_update(0xFFFFFFFFu, s_digest_image + k_globals_offset, k_section_bytes - k_globals_offset);
}

// Filled by position, so the order has to match the members of SnapshotSectionApi.
const SnapshotSectionApi g_spu_section = {spu_snapshot_bytes, spu_snapshot_write, spu_snapshot_read,
                                          spu_snapshot_validate};
