// tools/adpcm_encode/adpcm_codec.cpp — ADPCM encoder and decoders for SPU blocks and XA sectors.
#include "tools/adpcm_encode/adpcm_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

// Turns 16-bit samples into 4-bit ADPCM and back, packed as SPU blocks or XA sectors, and also
// reads, writes and resamples WAV sound. Both containers use the same routines for a unit of 28
// samples; they differ in the highest filter, 4 for SPU and 3 for XA, and in where headers and
// nibbles go. The encoder decodes every candidate as it goes, so its history equals the one the
// decoder will have. That history passes from unit to unit of a channel, so units must be handled
// in playing order.
constexpr int k_coef0[16] = {0, 60, 115, 98, 122};
// Both tables count in 64ths: filter 2 takes 115/64 of the last sample minus 52/64 of the one
// before. Unlisted entries are zero, which the filter number 5 relies on.
constexpr int k_coef1[16] = {0, 0, -52, -55, -60};
constexpr size_t k_groups_per_sector = 18;
constexpr size_t k_group_bytes = 128;

int32_t clamp16(int32_t v)
{
    return std::clamp(v, -32768, 32767);
}

int filter_of(uint8_t header, int max_filter)
{
    const int f = header >> 4;
    // XA uses just two filter bits, so a header of 0x52 selects filter 1. With SPU data the same
    // header gives 5, which predicts zero.
    if (max_filter == 3)
        return f & 3;
    return f <= max_filter ? f : 5;  // 5: no coefficients
}

int32_t predict(int filter, const AdpcmHistory &h)
{
    // The 32 is half of 64, for rounding. Filter 2 with h1=1000 and h2=500 gives (115000 - 26000 +
    // 32) >> 6 = 1391.
    return (k_coef0[filter] * h.h1 + k_coef1[filter] * h.h2 + 32) >> 6;
}

// Rounds r / 2^bits to the nearest integer (halves away from zero).
int32_t round_shift(int32_t r, int bits)
{
    // Without this exit the next line would shift by -1.
    if (bits == 0)
        return r;
    const int32_t half = 1 << (bits - 1);
    // Negative values are shifted as magnitudes so both signs round alike: with 2 bits, 6 gives 2
    // and -6 gives -2, where a plain shift would give -1.
    return r >= 0 ? (r + half) >> bits : -((-r + half) >> bits);
}

void set_error(char *error, size_t error_size, const char *text)
{
    // The message buffer is optional; a long text is cut to fit and still terminated.
    if (error && error_size)
        std::snprintf(error, error_size, "%s", text);
}

uint8_t bcd(uint32_t v)
{
    // Holds for 0 to 99: 59 becomes 0x59.
    return uint8_t(((v / 10) << 4) | (v % 10));
}

void put_u16(std::vector<uint8_t> &out, uint32_t v)
{
    // Low byte first, whatever the byte order of the host.
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t> &out, uint32_t v)
{
    put_u16(out, v & 0xFFFF);
    put_u16(out, v >> 16);
}

} // namespace

uint8_t adpcm_encode_unit(const int16_t samples[28], int max_filter, AdpcmHistory *history, int8_t nibbles[28])
{
    // The best candidate that never clips a nibble wins; only when every one clips does the least error win.
    struct Best {
        // Starting as clipped with the largest error lets the very first candidate replace these
        // values.
        bool clipped = true;
        int64_t error = std::numeric_limits<int64_t>::max();
        int filter = 0, shift = 0;
        AdpcmHistory end;
        int8_t nibbles[28] = {};
    } best;
    for (int filter = 0; filter <= max_filter; ++filter) {
        for (int shift = 0; shift <= 12; ++shift) {
            // Each candidate starts from the caller's history; only the winner's end state is
            // written back.
            AdpcmHistory h = *history;
            int64_t error = 0;
            bool clipped = false;
            int8_t n[28];
            for (int i = 0; i < 28; ++i) {
                const int32_t pred = predict(filter, h);
                // The decoder scales a nibble by 4096 >> shift, so the residual is divided by
                // 2^(12 - shift). At shift 8 a residual of 100 gives 100 / 16, rounded to 6, which
                // decodes to 96.
                int32_t q = round_shift(int32_t(samples[i]) - pred, 12 - shift);
                if (q > 7 || q < -8) {
                    clipped = true;
                    q = std::clamp(q, -8, 7);
                }
                n[i] = int8_t(q);
                // Later predictions use the decoded value, not the input sample, so rounding
                // errors are seen and corrected instead of building up.
                const int32_t decoded = clamp16(((q * 4096) >> shift) + pred);
                const int64_t d = decoded - samples[i];
                // Needs 64 bits, as a single squared difference can already exceed 32.
                error += d * d;
                h.h2 = h.h1;
                h.h1 = decoded;
            }
            // The strict comparison keeps the earlier candidate on a tie, so silence after silence
            // gets filter 0 and shift 0, a header byte of 0.
            const bool better = (best.clipped && !clipped) || (clipped == best.clipped && error < best.error);
            if (better) {
                best.clipped = clipped;
                best.error = error;
                best.filter = filter;
                best.shift = shift;
                best.end = h;
                std::memcpy(best.nibbles, n, sizeof n);
            }
        }
    }
    *history = best.end;
    std::memcpy(nibbles, best.nibbles, 28);
    return uint8_t((best.filter << 4) | best.shift);
}

void adpcm_decode_unit(uint8_t header, const int8_t nibbles[28], int max_filter, AdpcmHistory *history,
                       int16_t out[28])
{
    // Shifts 13 to 15 act as 12. Nibble 7 adds 28672 at shift 0 but only 7 at shift 12.
    const int shift = std::min(header & 15, 12);
    const int filter = filter_of(header, max_filter);
    for (int i = 0; i < 28; ++i) {
        // Must match the encoder's arithmetic exactly, clamping included, or the histories drift
        // apart. Multiplying avoids a left shift of a negative value.
        const int32_t sample = clamp16(((int32_t(nibbles[i]) * 4096) >> shift) + predict(filter, *history));
        history->h2 = history->h1;
        history->h1 = sample;
        out[i] = int16_t(sample);
    }
}

std::vector<uint8_t> adpcm_encode_spu(const int16_t *samples, size_t count, const AdpcmSpuOptions &options)
{
    // Rounds up and gives at least one block: 29 samples take 2 blocks, none takes 1.
    const size_t blocks = std::max<size_t>(1, (count + 27) / 28);
    // A loop start past the end is moved to the last block; sample 100 falls in block 3.
    const size_t loop_block = std::min(options.loop_start / 28, blocks - 1);
    std::vector<uint8_t> out(blocks * 16, 0);
    AdpcmHistory history;
    for (size_t b = 0; b < blocks; ++b) {
        // Starts zeroed, so a short last block is filled up with silence.
        int16_t unit[28] = {};
        for (size_t i = 0; i < 28; ++i)
            if (b * 28 + i < count)
                unit[i] = samples[b * 28 + i];
        int8_t nibbles[28];
        uint8_t *block = &out[b * 16];
        block[0] = adpcm_encode_unit(unit, 4, &history, nibbles);
        uint8_t flags = 0;
        if (options.loop && b == loop_block)
            flags |= 0x04;
        // Both flags can meet: a looping sound of one block gets 0x04 and 0x03, together 0x07.
        if (b == blocks - 1)
            flags |= options.loop ? 0x03 : 0x01;
        block[1] = flags;
        // The earlier sample goes into the low half: -3 followed by 5 gives 0x5D.
        for (int i = 0; i < 14; ++i)
            block[2 + i] = uint8_t((nibbles[2 * i] & 15) | ((nibbles[2 * i + 1] & 15) << 4));
    }
    return out;
}

std::vector<int16_t> adpcm_decode_spu(const uint8_t *blocks, size_t bytes)
{
    std::vector<int16_t> out;
    AdpcmHistory history;
    // A rest of fewer than 16 bytes at the end is ignored.
    for (size_t b = 0; b + 16 <= bytes; b += 16) {
        int8_t nibbles[28];
        for (int i = 0; i < 28; ++i) {
            const int v = (blocks[b + 2 + size_t(i >> 1)] >> ((i & 1) * 4)) & 15;
            // Restores the sign of the 4-bit value: 13 becomes -3.
            nibbles[i] = int8_t(v >= 8 ? v - 16 : v);
        }
        int16_t unit[28];
        adpcm_decode_unit(blocks[b], nibbles, 4, &history, unit);
        out.insert(out.end(), unit, unit + 28);
    }
    return out;
}

size_t adpcm_xa_frames_per_sector(bool stereo)
{
    // 18 groups of 8 units of 28 samples make 4032; stereo shares them between two channels.
    return stereo ? 2016 : 4032;
}

uint32_t adpcm_cd_edc(const uint8_t *data, size_t length)
{
    // The table is filled on the first call and reused afterwards.
    static uint32_t table[256];
    static bool ready = false;
    if (!ready) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ ((c & 1) ? 0xD8018001u : 0);
            table[i] = c;
        }
        ready = true;
    }
    // Starts at zero and is not inverted at the end, so empty input gives 0.
    uint32_t edc = 0;
    for (size_t i = 0; i < length; ++i)
        edc = table[(edc ^ data[i]) & 0xFF] ^ (edc >> 8);
    return edc;
}

bool adpcm_encode_xa(const int16_t *samples, size_t frames, const AdpcmXaOptions &options,
                     std::vector<uint8_t> *sectors, char *error, size_t error_size)
{
    // All checks run before the output is touched, so a failed call appends nothing.
    if (!sectors) {
        set_error(error, error_size, "no output buffer");
        return false;
    }
    if (options.rate != 37800 && options.rate != 18900) {
        set_error(error, error_size, "XA rate must be 37800 or 18900");
        return false;
    }
    if (!samples && frames) {
        set_error(error, error_size, "no samples");
        return false;
    }
    const size_t channels = options.stereo ? 2 : 1;
    const size_t per_sector = adpcm_xa_frames_per_sector(options.stereo);
    // 2017 stereo frames take 2 sectors, and empty input still gives one sector of silence.
    const size_t count = std::max<size_t>(1, (frames + per_sector - 1) / per_sector);
    const uint8_t coding = uint8_t((options.stereo ? 1 : 0) | (options.rate == 18900 ? 4 : 0));
    AdpcmHistory hist[2];
    auto sample_at = [&](size_t frame, size_t channel) -> int16_t {
        // Frames past the end read as zero, so a null sample pointer is never followed when there
        // are no frames.
        return frame < frames ? samples[frame * channels + channel] : int16_t(0);
    };
    for (size_t s = 0; s < count; ++s) {
        std::vector<uint8_t> sector;
        sector.reserve(ADPCM_XA_RAW_SECTOR);
        if (options.format == ADPCM_XA_SECTOR_RAW) {
            static const uint8_t sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
            sector.insert(sector.end(), sync, sync + 12);
            // Addresses start 150 sectors in, at 75 sectors a second: first_lba 0 gives 00:02:00
            // for the first sector.
            const uint32_t a = options.first_lba + uint32_t(s) + 150;
            sector.push_back(bcd(a / 4500));
            sector.push_back(bcd((a / 75) % 60));
            sector.push_back(bcd(a % 75));
            sector.push_back(2);
        }
        // The checksum begins at the subheader, leaving out sync and header, so both formats get
        // the same value for the same content.
        const size_t edc_from = sector.size();
        const bool last = s + 1 == count;
        const uint8_t submode = uint8_t(0x64 | (last && options.end_of_file ? 0x80 : 0));
        // The four subheader bytes are stored twice in a row.
        for (int copy = 0; copy < 2; ++copy) {
            sector.push_back(options.file);
            sector.push_back(options.channel);
            sector.push_back(submode);
            sector.push_back(coding);
        }
        const size_t first_frame = s * per_sector;
        for (size_t g = 0; g < k_groups_per_sector; ++g) {
            // Must be zeroed, because two units OR their nibbles into the same byte.
            uint8_t group[k_group_bytes] = {};
            uint8_t params[8];
            for (int u = 0; u < 8; ++u) {
                int16_t unit[28];
                size_t channel;
                if (options.stereo) {
                    channel = size_t(u & 1);
                    // A stereo group holds 112 frames as four pairs of units, left in the even one
                    // and right in the odd one. Unit 3 of group 1 in the first sector starts at
                    // frame 140 on the right.
                    const size_t base = first_frame + g * 112 + size_t(u >> 1) * 28;
                    for (int i = 0; i < 28; ++i)
                        unit[i] = sample_at(base + size_t(i), channel);
                } else {
                    channel = 0;
                    const size_t base = first_frame + g * 224 + size_t(u) * 28;
                    for (int i = 0; i < 28; ++i)
                        unit[i] = sample_at(base + size_t(i), 0);
                }
                int8_t nibbles[28];
                // The history runs on across groups and sectors, one for each channel; mono uses
                // only the first.
                params[u] = adpcm_encode_unit(unit, 3, &hist[channel], nibbles);
                // Units are interleaved: nibble 2 of unit 5 goes into byte 16 + 8 + 2 = 26, in the
                // high half because 5 is odd.
                for (int i = 0; i < 28; ++i)
                    group[16 + i * 4 + (u >> 1)] |= uint8_t((nibbles[i] & 15) << ((u & 1) * 4));
            }
            // Header: units 0-3, the same again, units 4-7, the same again (bytes 4..11 hold units 0..7).
            for (int i = 0; i < 4; ++i) {
                group[i] = params[i];
                group[4 + i] = params[i];
                group[8 + i] = params[4 + i];
                group[12 + i] = params[4 + i];
            }
            sector.insert(sector.end(), group, group + k_group_bytes);
        }
        // Fills the sector up: 8 subheader, 2304 group and 20 zero bytes plus the 4-byte checksum
        // make 2336, and 16 bytes in front make 2352.
        sector.insert(sector.end(), 20, uint8_t(0));
        put_u32(sector, adpcm_cd_edc(sector.data() + edc_from, sector.size() - edc_from));
        sectors->insert(sectors->end(), sector.begin(), sector.end());
    }
    return true;
}

void adpcm_decode_xa_sector(const uint8_t *sector, AdpcmXaSectorFormat format, bool stereo, AdpcmHistory *left,
                            AdpcmHistory *right, std::vector<int16_t> *out)
{
    // Skips 12 sync, 4 header and 8 subheader bytes, or just the subheader. Its coding byte is not
    // read, so the caller must pass the right stereo setting.
    const uint8_t *groups = sector + (format == ADPCM_XA_SECTOR_RAW ? 24 : 8);
    for (size_t g = 0; g < k_groups_per_sector; ++g) {
        const uint8_t *group = groups + g * k_group_bytes;
        int16_t decoded[8][28];
        for (int u = 0; u < 8; ++u) {
            int8_t nibbles[28];
            for (int i = 0; i < 28; ++i) {
                const int v = (group[16 + i * 4 + (u >> 1)] >> ((u & 1) * 4)) & 15;
                nibbles[i] = int8_t(v >= 8 ? v - 16 : v);
            }
            // In mono the left history serves all eight units and the right one is not used.
            AdpcmHistory *h = (stereo && (u & 1)) ? right : left;
            adpcm_decode_unit(group[4 + u], nibbles, 3, h, decoded[u]);
        }
        if (stereo) {
            // Units 2p and 2p+1 cover the same 28 frames, so their samples are woven together;
            // mono units simply follow one another.
            for (int p = 0; p < 4; ++p)
                for (int i = 0; i < 28; ++i) {
                    out->push_back(decoded[2 * p][i]);
                    out->push_back(decoded[2 * p + 1][i]);
                }
        } else {
            for (int u = 0; u < 8; ++u)
                out->insert(out->end(), decoded[u], decoded[u] + 28);
        }
    }
}

bool pcm_read_wav(const char *path, PcmSound *sound, char *error, size_t error_size)
{
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        if (error && error_size)
            std::snprintf(error, error_size, "cannot open \"%s\"", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    // The error state has to be read before the file is closed.
    const bool read_error = std::ferror(f);
    std::fclose(f);
    if (read_error) {
        set_error(error, error_size, "read error");
        return false;
    }
    // These readers do no bounds check; each use below comes after a test of the size.
    auto u16 = [&](size_t o) { return uint32_t(bytes[o] | (bytes[o + 1] << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        set_error(error, error_size, "not a RIFF/WAVE file");
        return false;
    }
    bool have_fmt = false;
    int bits = 0;
    for (size_t o = 12; o + 8 <= bytes.size();) {
        const uint32_t size = u32(o + 4);
        const size_t body = o + 8;
        // Subtracting keeps the test free of overflow, since body is at most the file size here.
        if (size > bytes.size() - body) {
            set_error(error, error_size, "truncated chunk");
            return false;
        }
        if (!std::memcmp(&bytes[o], "fmt ", 4) && size >= 16) {
            const uint32_t format = u16(body);
            sound->channels = int(u16(body + 2));
            sound->rate = int(u32(body + 4));
            bits = int(u16(body + 14));
            // An extensible header names its real format at offset 24, where 1 means PCM; reading
            // that needs a chunk of at least 40 bytes.
            const bool extensible = format == 0xFFFE && size >= 40 && u16(body + 24) == 1;
            if ((format != 1 && !extensible) || bits != 16) {
                set_error(error, error_size, "only 16-bit PCM WAV files are supported");
                return false;
            }
            if (sound->channels < 1 || sound->channels > 2 || sound->rate <= 0) {
                set_error(error, error_size, "only mono or stereo WAV files with a positive rate are supported");
                return false;
            }
            have_fmt = true;
        } else if (!std::memcmp(&bytes[o], "data", 4)) {
            // The format must come first because the channel count is needed to size the data.
            if (!have_fmt) {
                set_error(error, error_size, "data chunk before the format chunk");
                return false;
            }
            // Cuts an incomplete last frame: 10 bytes of stereo are 5 samples, of which 4 are
            // kept.
            const size_t count = size / 2 / size_t(sound->channels) * size_t(sound->channels);
            sound->samples.resize(count);
            for (size_t i = 0; i < count; ++i)
                sound->samples[i] = int16_t(u16(body + i * 2));
            return true;
        }
        // Chunks of odd size are followed by a padding byte, so size 5 moves on by 6.
        o = body + size + (size & 1);
    }
    set_error(error, error_size, have_fmt ? "no data chunk" : "no format chunk");
    return false;
}

bool pcm_write_wav(const char *path, const PcmSound &sound, char *error, size_t error_size)
{
    std::vector<uint8_t> out;
    const uint32_t data_bytes = uint32_t(sound.samples.size() * 2);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data chunk's header make 36.
    put_u32(out, 36 + data_bytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, uint32_t(sound.channels));
    put_u32(out, uint32_t(sound.rate));
    put_u32(out, uint32_t(sound.rate * sound.channels * 2));
    put_u16(out, uint32_t(sound.channels * 2));
    put_u16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    put_u32(out, data_bytes);
    for (int16_t s : sound.samples)
        put_u16(out, uint16_t(s));
    FILE *f = std::fopen(path, "wb");
    if (!f) {
        if (error && error_size)
            std::snprintf(error, error_size, "cannot create \"%s\"", path);
        return false;
    }
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    // Buffered bytes may fail to reach the disk only on closing, so that result counts too. A
    // partial file is removed.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        set_error(error, error_size, "write error");
        std::remove(path);
        return false;
    }
    return true;
}

std::vector<int16_t> pcm_resample_linear(const std::vector<int16_t> &samples, int channels, int from_rate,
                                         int to_rate)
{
    // Equal rates or unusable arguments return the input unchanged.
    if (from_rate == to_rate || channels <= 0 || from_rate <= 0 || to_rate <= 0)
        return samples;
    const size_t frames = samples.size() / size_t(channels);
    if (frames == 0)
        return {};
    // Rounds down: 100 frames from 44100 to 37800 give 85.
    const size_t out_frames = size_t((uint64_t(frames) * uint64_t(to_rate)) / uint64_t(from_rate));
    std::vector<int16_t> out(out_frames * size_t(channels));
    for (size_t m = 0; m < out_frames; ++m) {
        // Each position is worked out afresh in whole numbers, so no error adds up. From 44100 to
        // 37800, m=3 gives 132300: frame 3 and a rest of 18900, exactly halfway.
        const uint64_t pos = uint64_t(m) * uint64_t(from_rate);
        const size_t i = size_t(pos / uint64_t(to_rate));
        const int64_t frac = int64_t(pos % uint64_t(to_rate));
        // The last frame has no successor and is blended with itself.
        const size_t j = std::min(i + 1, frames - 1);
        for (int c = 0; c < channels; ++c) {
            const int64_t a = samples[i * size_t(channels) + size_t(c)];
            const int64_t b = samples[j * size_t(channels) + size_t(c)];
            // The result lies between both neighbours, so it fits 16 bits.
            out[m * size_t(channels) + size_t(c)] = int16_t(a + (b - a) * frac / to_rate);
        }
    }
    return out;
}
