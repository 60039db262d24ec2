// tools/demo_assets/assets_sound.cpp — sound effects, the XA music channels and the CD-DA track,
// synthesised from code.
#include "tools/demo_assets/assets.h"
#include "tools/adpcm_encode/adpcm_codec.h"

extern "C" {
#include "demo/logic/fixmath.h"
#include "demo/logic/formats.h"
#include "demo/logic/vd_game.h"
}

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace assets {
namespace {

// Synthesises 16-bit samples from phase-accumulating oscillators, filtered noise and decaying
// envelopes, then packs them as an ADPCM sample bank, interleaved XA sectors or a WAV file.
// Oscillators and filters carry their state from sample to sample, so they must be stepped in
// order, and pitch can change without a jump in the wave. The race and attract songs share render
// and differ in their Song settings, while the title music has its own loop. The public synthesis
// functions call fx_init before any oscillator asks for a sine.
constexpr int k_sfx_rate = 22050;

// Saturates before narrowing, so a loud mix flattens at the limit (40000 becomes 32767) instead of
// wrapping to the opposite sign.
int16_t clip(double v) { return int16_t(std::clamp(std::lround(v), -32768L, 32767L)); }

// Equal temperament around note 69 at 440 Hz: twelve notes down halve the frequency, so 57 gives
// 220 Hz.
double note_hz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A phase accumulator over one turn of 2^32.
struct Osc {
    // Unsigned overflow of the phase is what makes the wave repeat. At a quarter of the sample
    // rate the step is 0x40000000 and the phase returns to its start after four samples.
    uint32_t phase = 0, step = 0;
    // Changes the step and leaves the phase, so a caller may set the pitch on each sample and the
    // wave stays continuous.
    void set(double hz, int rate) { step = uint32_t(std::llround(hz / rate * 4294967296.0)); }
    double sine()
    {
        // The top 12 bits of the phase select one of 4096 angles in a turn; dividing by 4096
        // brings the fixed-point result to a range of -1 to 1.
        const double v = fx_sin(int32_t(phase >> 20)) / 4096.0;
        phase += step;
        return v;
    }
    double saw()
    {
        // Read as signed, the phase climbs from 0 to almost 1, drops to -1 at half a turn and
        // climbs back to 0.
        const double v = double(int32_t(phase)) / 2147483648.0;
        phase += step;
        return v;
    }
    double square(uint32_t duty = 0x80000000u)
    {
        // `duty` is the part of the turn spent high: 0x40000000 gives a quarter, the default a
        // half.
        const double v = phase < duty ? 1.0 : -1.0;
        phase += step;
        return v;
    }
};

struct Noise {
    // Each instance owns its state, so a fixed seed yields the same noise on every run.
    uint32_t state;
    explicit Noise(uint32_t seed) : state(seed) {}
    double next() { return (int32_t(fx_rand_next(&state)) - 16384) / 16384.0; }
};

// A low-pass filter that moves `y` towards the input by the fraction `a` per call. At 22050 Hz a
// 700 Hz cutoff gives about 0.18. The cutoff holds only if low() is called once per sample.
struct OnePole {
    double y = 0, a = 0;
    OnePole(double hz, int rate) : a(1.0 - std::exp(-2 * 3.14159265358979 * hz / rate)) {}
    double low(double x) { return y += a * (x - y); }
};

std::vector<int16_t> engine_loop()
{
    // Eight periods of 100 Hz in 1764 samples (63 ADPCM blocks): the loop joins without a seam.
    std::vector<int16_t> out(1764);
    Osc h[5];
    // The overtones are whole multiples of 100 Hz, so they also finish whole periods in the loop:
    // the third makes 24.
    for (int k = 0; k < 5; ++k)
        h[k].set(100.0 * (k + 1), k_sfx_rate);
    for (size_t i = 0; i < out.size(); ++i) {
        double v = 0;
        // The second harmonic is raised from 0.5 to 0.8. The five weights add up to less than 2.6,
        // so the peak stays near 18000, short of clipping.
        for (int k = 0; k < 5; ++k)
            v += h[k].sine() / (k + 1) * (k == 1 ? 1.6 : 1.0);
        out[i] = clip(v * 7000);
    }
    return out;
}

std::vector<int16_t> beep()
{
    std::vector<int16_t> out(k_sfx_rate * 12 / 100);
    Osc o;
    o.set(1000, k_sfx_rate);
    for (size_t i = 0; i < out.size(); ++i) {
        // Rises over 60 samples, about 3 ms, then falls in a line to nearly zero, so neither end
        // of the beep clicks.
        const double env = std::min(1.0, double(i) / 60) * (1.0 - double(i) / double(out.size()));
        out[i] = clip((o.sine() + 0.3 * o.square()) * env * 14000);
    }
    return out;
}

std::vector<int16_t> skid_loop()
{
    std::vector<int16_t> out(8820); // 315 blocks
    Noise n(0x534B4944);
    OnePole lo(2400, k_sfx_rate), lo2(700, k_sfx_rate);
    Osc wobble;
    // This comes to 12.5 Hz. A whole number of wobbles leaves the loudness equal on both sides of
    // the loop point.
    wobble.set(k_sfx_rate / 8820.0 * 5, k_sfx_rate); // five wobbles a loop
    for (size_t i = 0; i < out.size(); ++i) {
        const double x = n.next();
        // Subtracting the darker filter from the brighter one leaves roughly the band from 700 to
        // 2400 Hz. Both must be fed the same noise value, hence `x`.
        const double band = lo.low(x) - lo2.low(x);
        out[i] = clip(band * (0.7 + 0.3 * wobble.sine()) * 30000);
    }
    return out;
}

std::vector<int16_t> hit()
{
    std::vector<int16_t> out(k_sfx_rate * 35 / 100);
    Noise n(0x48495421);
    OnePole lo(1200, k_sfx_rate);
    Osc thump;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / k_sfx_rate;
        // The pitch slides from 120 Hz to about 50 Hz over the 0.35 seconds, so it stays positive.
        thump.set(120 - 200 * t, k_sfx_rate);
        const double env = std::exp(-t * 12);
        out[i] = clip((lo.low(n.next()) * 1.2 + thump.sine()) * env * 20000);
    }
    return out;
}

// ---- Music ----

struct Song {
    int rate, bpm, steps;         // 16th-note steps
    const int *bass;              // a root note per bar (MIDI), 8 bars
    const int *lead;              // 16 steps x 8 bars, 0 = rest
    double lead_level, drums_level;
    uint32_t lead_duty;
};

// Returns interleaved stereo, two values a frame. Time is split into a step and the seconds since
// it began; the decays depend on the latter, so they restart with each step.
std::vector<int16_t> render(const Song &s)
{
    // A beat is four steps: at 160 bpm a step lasts 0.09375 s, and 128 of them make 12 seconds.
    const double step_seconds = 60.0 / s.bpm / 4;
    const size_t frames = size_t(std::llround(step_seconds * s.steps * s.rate));
    std::vector<int16_t> out(frames * 2);
    Osc bass, lead, kick;
    OnePole bass_lp(900, s.rate), lead_lp(3500, s.rate);
    Noise noise(0x4D555349);
    for (size_t f = 0; f < frames; ++f) {
        const double t = double(f) / s.rate;
        // Rounding could put the last frames on a step past the end, so the index is capped.
        const int step = std::min(int(t / step_seconds), s.steps - 1);
        const double in_step = t - step * step_seconds;
        const int bar = (step / 16) % 8, beat16 = step % 16;
        // Bass: eighth-note pulses on the bar's root, an octave jump on the off-beats.
        const int bass_note = s.bass[bar] + ((beat16 & 2) ? 12 : 0);
        bass.set(note_hz(bass_note), s.rate);
        const double bass_env = std::exp(-in_step * 9);
        const double b = bass_lp.low(bass.saw()) * bass_env;
        // Lead.
        const int note = s.lead[(step % 128)];
        double l = 0;
        // A rest skips the oscillator and the filter, which keep their state until the next note.
        if (note) {
            lead.set(note_hz(note), s.rate);
            l = lead_lp.low(lead.square(s.lead_duty)) * std::exp(-in_step * 3) * s.lead_level;
        }
        // Drums: kick on the beat, snare on two and four, hats on the eighths.
        double d = 0;
        if (beat16 % 4 == 0) {
            // The drum's pitch drops from 195 Hz towards 45 Hz within the step.
            kick.set(150 * std::exp(-in_step * 25) + 45, s.rate);
            d += kick.sine() * std::exp(-in_step * 14);
        } else {
            // Rewinds the wave between beats so that each later kick starts from the same point of
            // the sine.
            kick.phase = 0;
        }
        if (beat16 == 4 || beat16 == 12)
            d += noise.next() * std::exp(-in_step * 22) * 0.6;
        if (beat16 % 2 == 0)
            d += noise.next() * std::exp(-in_step * 90) * 0.25;
        d *= s.drums_level;
        const double left = b * 0.55 + l * 0.35 + d * 0.5, right = b * 0.55 + l * 0.25 + d * 0.5 + l * 0.1;
        out[f * 2] = clip(left * 20000);
        out[f * 2 + 1] = clip(right * 20000);
    }
    return out;
}

const int k_bass[8] = {45, 45, 41, 43, 45, 45, 41, 40};

// A motif over eight bars (E minor pentatonic around A).
const int *lead_line(int variant)
{
    // Both variants are built on the first call and kept, so the returned pointer stays valid
    // after the function ends.
    static int lines[2][128];
    static bool ready = false;
    if (!ready) {
        const int motif[16] = {69, 0, 72, 0, 74, 0, 76, 74, 0, 72, 69, 0, 67, 0, 69, 0};
        for (int v = 0; v < 2; ++v)
            for (int i = 0; i < 128; ++i) {
                const int bar = i / 16, k = i % 16;
                int n = motif[k];
                // Zero means a rest, so it must not be transposed. Bars 3 and 7 are raised by five
                // semitones: 69 becomes 74.
                if (n && bar % 4 == 3)
                    n += 5; // the answering phrase a fourth higher
                // Keeps notes that fall on a beat and lowers them by 12. A plain bar is left with
                // 57, 62 and 55, as the third beat is a rest.
                if (v == 1 && n)
                    n = (k % 4 == 0) ? n - 12 : 0; // the attract version: sparse, an octave down
                lines[v][i] = n;
            }
        ready = true;
    }
    return lines[variant];
}

std::vector<uint8_t> wav_bytes(const std::vector<int16_t> &stereo, int rate)
{
    Bytes w;
    const uint32_t data = uint32_t(stereo.size() * 2);
    for (char c : std::string("RIFF"))
        w.u8(uint8_t(c));
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header adds 36.
    w.u32(36 + data);
    for (char c : std::string("WAVEfmt "))
        w.u8(uint8_t(c));
    w.u32(16);
    w.u16(1);
    w.u16(2);
    w.u32(uint32_t(rate));
    // Bytes per second: two channels of two bytes make 4 a frame, or 176400 at 44100 Hz.
    w.u32(uint32_t(rate * 4));
    w.u16(4);
    w.u16(16);
    for (char c : std::string("data"))
        w.u8(uint8_t(c));
    w.u32(data);
    for (int16_t s : stereo)
        w.u16(uint16_t(s));
    return w.data;
}

} // namespace

std::vector<int16_t> synth_race_music(int rate)
{
    fx_init();
    return render({rate, 160, 128, k_bass, lead_line(0), 1.0, 1.0, 0x80000000u});
}

std::vector<int16_t> synth_attract_music(int rate)
{
    fx_init();
    return render({rate, 160, 128, k_bass, lead_line(1), 0.8, 0.6, 0x40000000u});
}

std::vector<int16_t> synth_title_music(int rate)
{
    fx_init();
    // Slow chords (A minor, F, C, G), each held for a bar, with a soft arpeggio on top.
    const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {48, 52, 55}, {55, 59, 62}};
    const double bar_seconds = 2.4;
    // Five bars make 12 seconds; as there are four chords, the last bar returns to the first one.
    const size_t frames = size_t(bar_seconds * 5 * rate);
    std::vector<int16_t> out(frames * 2);
    Osc voice[3], arp;
    OnePole lp(1800, rate);
    for (size_t f = 0; f < frames; ++f) {
        const double t = double(f) / rate;
        const int bar = int(t / bar_seconds) % 4;
        const double in_bar = t - int(t / bar_seconds) * bar_seconds;
        double pad = 0;
        for (int k = 0; k < 3; ++k) {
            voice[k].set(note_hz(chords[bar][k]), rate);
            pad += voice[k].saw();
        }
        // Fades in over the first half second of a bar, while the cosine moves the level between
        // 0.5 and 1.
        const double swell = std::min(1.0, in_bar * 2) * (0.75 + 0.25 * std::cos(in_bar * 2.6));
        const int arp_step = int(in_bar / 0.3);
        // Three notes an octave up, three two octaves up, then two low ones again. Over A minor
        // the eight steps are 69, 72, 76, 81, 84, 88, 69, 72.
        arp.set(note_hz(chords[bar][arp_step % 3] + 12 * (1 + (arp_step / 3) % 2)), rate);
        const double a = arp.sine() * std::exp(-(in_bar - arp_step * 0.3) * 6);
        const double p = lp.low(pad / 3) * swell;
        out[f * 2] = clip((p * 0.7 + a * 0.35) * 18000);
        out[f * 2 + 1] = clip((p * 0.7 + a * 0.2) * 18000);
    }
    return out;
}

std::vector<uint8_t> make_sound_bank()
{
    fx_init();
    struct Entry {
        std::vector<int16_t> pcm;
        bool loop;
    };
    // The position here is the sample's index in the bank, so the order must agree with the code
    // that plays the effects.
    const Entry entries[VD_SFX_COUNT] = {{engine_loop(), true}, {beep(), false}, {skid_loop(), true}, {hit(), false}};
    std::vector<std::vector<uint8_t>> blocks;
    for (const Entry &e : entries) {
        AdpcmSpuOptions o;
        o.loop = e.loop;
        blocks.push_back(adpcm_encode_spu(e.pcm.data(), e.pcm.size(), o));
    }
    // Rounds the tables up to a multiple of 64, so 100 bytes would give 128. It must match where
    // the pad_to below ends, since the samples are appended there.
    const uint32_t data_offset = (uint32_t(sizeof(FmtBankHeader) + VD_SFX_COUNT * sizeof(FmtSample)) + 63) / 64 * 64;
    Bytes out;
    out.u32(FMT_BANK_MAGIC);
    out.u32(VD_SFX_COUNT);
    out.u32(data_offset);
    out.u32(0); // data size, below
    uint32_t offset = 0;
    for (int i = 0; i < VD_SFX_COUNT; ++i) {
        out.u32(offset);
        out.u32(uint32_t(blocks[i].size()));
        // The pitch is relative to 44100 Hz, which is 4096; 22050 Hz gives 2048.
        out.u16(uint32_t(k_sfx_rate) * 4096 / 44100);
        out.u16(entries[i].loop ? FMT_SAMPLE_LOOP : 0);
        out.u32(0);
        offset += uint32_t(blocks[i].size());
    }
    out.pad_to(64);
    for (const auto &b : blocks)
        out.data.insert(out.data.end(), b.begin(), b.end());
    out.pad_to(64);
    // Fills in the size left as zero above. It sits at byte 12, after three 32-bit fields, and
    // includes the tail padding, so this must follow the last pad_to.
    out.put32(12, uint32_t(out.size() - data_offset));
    return out.data;
}

std::vector<uint8_t> make_music_xa()
{
    // Eight channels interleaved sector by sector (what 37.8 kHz stereo needs at double speed):
    // the race music, the attract music, and six silent channels.
    std::vector<std::vector<uint8_t>> channels(VD_XA_CHANNELS);
    size_t most = 0;
    for (int c = 0; c < VD_XA_CHANNELS; ++c) {
        std::vector<int16_t> pcm;
        if (c == VD_XA_RACE_CHANNEL)
            pcm = synth_race_music(37800);
        else if (c == VD_XA_ATTRACT_CHANNEL)
            pcm = synth_attract_music(37800);
        else
            pcm.assign(2016 * 2, 0);
        AdpcmXaOptions o;
        o.rate = 37800;
        o.stereo = true;
        o.file = VD_XA_FILE;
        o.channel = uint8_t(c);
        o.format = ADPCM_XA_SECTOR_FORM2;
        o.end_of_file = true;
        char error[256];
        if (!adpcm_encode_xa(pcm.data(), pcm.size() / 2, o, &channels[c], error, sizeof error))
            throw std::runtime_error(std::string("XA encoding: ") + error);
        // Channels differ in length; the longest one, in sectors, sets how many rounds are
        // interleaved.
        most = std::max(most, channels[c].size() / ADPCM_XA_FORM2_SECTOR);
    }
    std::vector<uint8_t> out;
    out.reserve(most * VD_XA_CHANNELS * ADPCM_XA_FORM2_SECTOR);
    // Writes one sector of each channel per round, so channel c keeps a fixed place, s *
    // VD_XA_CHANNELS + c, for the whole file.
    for (size_t s = 0; s < most; ++s)
        for (int c = 0; c < VD_XA_CHANNELS; ++c) {
            const std::vector<uint8_t> &ch = channels[c];
            const size_t count = ch.size() / ADPCM_XA_FORM2_SECTOR;
            // A shorter channel repeats its last (silent, end-of-file) sector.
            const size_t from = std::min(s, count - 1) * ADPCM_XA_FORM2_SECTOR;
            out.insert(out.end(), ch.begin() + long(from), ch.begin() + long(from + ADPCM_XA_FORM2_SECTOR));
        }
    return out;
}

std::vector<uint8_t> make_title_wav() { return wav_bytes(synth_title_music(44100), 44100); }

} // namespace assets
