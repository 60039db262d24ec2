// CD-ROM audio: XA-ADPCM sectors decoded and resampled to 44.1 kHz, CD-DA played from audio tracks,
// both through the CD volume matrix into the SPU's CD input.
#include "disc/cdrom_internal.h"

#include "debug/audio_trace.h"
#include "media/spu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cdrom {

namespace {

// Turns audio sectors into 44.1 kHz stereo frames for the SPU along two separate paths. The read
// pipeline offers each mode 2 sector to the XA path, which decodes, resamples and pushes it at
// once, and whose return value decides whether the sector stays out of the data ring. The CD-DA
// path runs from the drive's advance instead, counting down a sector period and reading its own
// sectors. Both work on g_cd, where decoder history, play position and volumes last between calls,
// and both apply the volume matrix just before pushing.
constexpr int32_t k0[5] = {0, 60, 115, 98, 122};
constexpr int32_t k1[5] = {0, 0, -52, -55, -60};
// The longest result of one sector: 18 groups of 8 mono units of 28 samples are 4032 frames, which
// at 18900 Hz become 4032 * 44100 / 18900 = 9408.
constexpr int k_max_output_frames = 9408;

int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// One 28-sample sound unit of a sound group through one channel's history.
void decode_unit(const uint8_t *group, int unit, int32_t history[2], int32_t *out, int stride)
{
    const uint8_t parameter = group[4 + unit];
    const int range = parameter & 15;
    const int filter = (parameter >> 4) & 3;
    // Range 0 scales a nibble by 4096, so -8 becomes -32768; range 12 leaves it unscaled, and 13
    // to 15 are treated the same.
    const int shift = range <= 12 ? 12 - range : 0;
    for (int i = 0; i < 28; ++i) {
        // Units are interleaved: each of the 28 rows holds 4 bytes, and two units share a byte.
        // Unit 5 reads the third byte of a row and takes its high nibble.
        const uint8_t byte = group[16 + i * 4 + unit / 2];
        int nibble = (unit & 1) ? byte >> 4 : byte & 15;
        if (nibble >= 8)
            nibble -= 16;
        // The coefficients are in 64ths, and 32 rounds the sum. The history holds clamped output,
        // so each sample depends on the two before it and units of a channel must be decoded in
        // order.
        const int32_t predicted = (k0[filter] * history[0] + k1[filter] * history[1] + 32) >> 6;
        const int32_t sample = clamp16(nibble * (1 << shift) + predicted);
        history[1] = history[0];
        history[0] = sample;
        out[i * stride] = sample;
    }
}

// Volume matrix; the identity matrix leaves the samples untouched.
void apply_volume(int16_t *frames, int count)
{
    const uint8_t *v = g_cd.cd_decode_vol;
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80)
        return;
    for (int i = 0; i < count; ++i) {
        // Both inputs are read before either is overwritten, as each output mixes the two. A
        // volume of 0x80 is unity because of the shift by 7.
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((v[0] * l) >> 7) + ((v[2] * r) >> 7));
        frames[2 * i + 1] = clamp16(((v[1] * l) >> 7) + ((v[3] * r) >> 7));
    }
}

void report_silence(const int16_t *frames, int count, int32_t lba)
{
    int run = 0, longest = 0;
    for (int i = 0; i < count; ++i) {
        run = (frames[2 * i] == 0 && frames[2 * i + 1] == 0) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    if (longest >= 64)
        audio_trace_event(9, lba, uint32_t(longest));
}

uint8_t bcd_of(int32_t v) { return bcd(uint32_t(std::max(v, 0))); }

// Reports on every tenth sector of a second only. If an interrupt is still unacknowledged the
// report is dropped, not postponed.
void raise_cdda_report(const int16_t *frames)
{
    State &s = g_cd;
    const int32_t a = std::max(0, s.cdda_lba + 150);
    const int32_t f = a % 75;
    if (f % 10 != 0 || s.irq_flag != 0)
        return;
    int32_t peak = 0;
    for (int i = 0; i < 588; ++i)
        peak = std::max(peak, std::abs(int32_t(frames[2 * i])));
    // The magnitude of -32768 is 32768, which would set bit 15 of the reported peak.
    peak = std::min(peak, 0x7FFF);
    const int32_t index1 = cdda_track_start(s.cdda_track);
    uint8_t bytes[8];
    bytes[0] = s.stat_reg;
    bytes[1] = bcd_of(s.cdda_track);
    bytes[2] = s.cdda_lba >= index1 ? 1 : 0;
    // Reports alternate between disc time and track time. LBA 0 is absolute frame 150, giving
    // 00:02:00; LBA 10 has frame 10, an odd ten, so it gives the distance from the track start,
    // with 0x80 added to the seconds.
    if ((f / 10) % 2 == 0) {
        bytes[3] = bcd_of(a / 4500);
        bytes[4] = bcd_of((a / 75) % 60);
        bytes[5] = bcd_of(a % 75);
    } else {
        // Before the track start the distance is counted down towards it, hence the absolute
        // value.
        const int32_t d = std::abs(s.cdda_lba - index1);
        bytes[3] = bcd_of(d / 4500);
        bytes[4] = uint8_t(bcd_of((d / 75) % 60) | 0x80);
        bytes[5] = bcd_of(d % 75);
    }
    bytes[6] = uint8_t(peak);
    bytes[7] = uint8_t(peak >> 8);
    set_irq(1, bytes, 8);
}

// The end-of-play interrupt must wait until the guest has acknowledged the previous one; the flag
// keeps it owed across calls.
void raise_owed_data_end()
{
    State &s = g_cd;
    if (s.cdda_data_end_pending && s.irq_flag == 0) {
        s.cdda_data_end_pending = 0;
        set_irq(4, &s.stat_reg, 1);
    }
}

} // namespace

int32_t cdda_track_start(int track) { return int32_t(iso_cdda_track_start_lba(g_cd.iso, track)); }

void reset_xa_stream()
{
    State &s = g_cd;
    s.xa_hist_l[0] = s.xa_hist_l[1] = 0;
    s.xa_hist_r[0] = s.xa_hist_r[1] = 0;
    s.xa_stream_file = s.xa_stream_channel = s.xa_stream_coding = 255;
    s.xa_stream_active = 0;
}

// Leaves the status bit and any owed end interrupt alone; callers handle those themselves.
void stop_cdda()
{
    State &s = g_cd;
    s.cdda_playing = 0;
    s.cdda_track = 0;
    s.cdda_delay = 0;
}

// True only when the sector was decoded and pushed. A false result does not by itself send it to
// the ring: with the filter on, the caller still keeps real-time audio sectors out.
bool maybe_deliver_xa_audio(const uint8_t *raw, int32_t lba, uint8_t header_mode, const uint8_t sub[4])
{
    State &s = g_cd;
    if (!(s.mode_reg & 0x40) || s.cd_muted || header_mode != 2 || (sub[2] & 0x44) != 0x44)
        return false;
    const uint8_t file = sub[0], channel = sub[1], coding = sub[3];
    if ((s.mode_reg & 0x08) && (file != s.filter_file || channel != s.filter_channel)) {
        trace('a', 0, uint32_t(file) << 16 | uint32_t(channel) << 8 | coding);
        return false;
    }
    const int rate_code = (coding >> 2) & 3;
    if (rate_code > 1 || ((coding >> 4) & 3) != 0) {
        trace('X', 0, uint32_t(file) << 16 | uint32_t(channel) << 8 | coding);
        return false;
    }
    const int32_t rate = rate_code == 0 ? 37800 : 18900;
    const bool stereo = (coding & 1) != 0;
    // The history carries over between sectors of one stream. A change of file, channel or coding
    // starts from zero, since old samples would distort the new stream's prediction.
    if (!(s.xa_stream_active && s.xa_stream_file == file && s.xa_stream_channel == channel &&
          s.xa_stream_coding == coding)) {
        reset_xa_stream();
        s.xa_stream_file = file;
        s.xa_stream_channel = channel;
        s.xa_stream_coding = coding;
        s.xa_stream_active = 1;
    }

    // Decode: 18 sound groups of 128 bytes from byte 24.
    int32_t input[4032 * 2];
    int frames_in = 0;
    for (int g = 0; g < 18; ++g) {
        const uint8_t *group = raw + 24 + g * 128;
        if (stereo) {
            for (int pair = 0; pair < 4; ++pair) {
                decode_unit(group, pair * 2, s.xa_hist_l, input + 2 * frames_in, 2);
                decode_unit(group, pair * 2 + 1, s.xa_hist_r, input + 2 * frames_in + 1, 2);
                frames_in += 28;
            }
        } else {
            for (int unit = 0; unit < 8; ++unit) {
                int32_t mono[28];
                decode_unit(group, unit, s.xa_hist_l, mono, 1);
                for (int i = 0; i < 28; ++i)
                    input[2 * (frames_in + i)] = input[2 * (frames_in + i) + 1] = mono[i];
                frames_in += 28;
            }
        }
    }
    if (!stereo) {
        s.xa_hist_r[0] = s.xa_hist_l[0];
        s.xa_hist_r[1] = s.xa_hist_l[1];
    }

    // Resample to 44100 Hz, afresh for every sector.
    int16_t output[k_max_output_frames * 2];
    int count = 0;
    int32_t phase = 0;
    // The phase counts 44100ths of an input frame. At 18900 Hz it runs 0, 18900, 37800, then 56700
    // wraps to 12600 and the next input frame is taken. The last frame has no successor and is
    // interpolated with itself.
    for (int i = 0; i < frames_in && count < k_max_output_frames;) {
        for (int ch = 0; ch < 2; ++ch) {
            const int32_t a = input[2 * i + ch];
            const int32_t b = i + 1 < frames_in ? input[2 * (i + 1) + ch] : a;
            output[2 * count + ch] = clamp16(a + (b - a) * phase / 44100);
        }
        ++count;
        phase += rate;
        if (phase >= 44100) {
            phase -= 44100;
            ++i;
        }
    }
    report_silence(output, count, lba);
    apply_volume(output, count);
    // Checked again after the matrix: silence reported only here comes from the volume settings,
    // not from the decoded samples.
    report_silence(output, count, lba);
    spu_cd_audio_push(output, count);
    trace('A', 0, uint32_t(file) << 24 | uint32_t(channel) << 16 | uint32_t(coding) << 8 | uint32_t(count / 32));
    return true;
}

// Without a track number, play starts at the seek target, and false means that no audio track
// holds it. The read stream is stopped either way.
bool cdda_start_play(int track, bool with_track)
{
    State &s = g_cd;
    auto start_at = [&](int t, int32_t lba) {
        stop_read_stream();
        spu_cd_audio_reset();
        s.cdda_playing = 1;
        s.cdda_track = t;
        s.cdda_lba = lba;
        s.cdda_delay = k_single_speed_period;
        s.cdda_data_end_pending = 0;
    };
    if (with_track) {
        start_at(track, cdda_track_start(track));
        return true;
    }
    const int32_t p = std::max(0, s.setloc_lba >= 0 ? s.setloc_lba
                                                    : int32_t(s.seek_min) * 4500 + s.seek_sec * 75 + s.seek_sect - 150);
    int found = 0;
    const int count = iso_cdda_track_count(s.iso);
    // The last track whose pregap begins at or before the target wins, so a position inside a
    // pregap belongs to the track that follows it.
    for (int t = 1; t <= count; ++t)
        if (int64_t(iso_cdda_track_pregap_lba(s.iso, t)) <= p)
            found = t;
    if (found > 0 && iso_cdda_track_is_audio(s.iso, found)) {
        start_at(found, p);
        return true;
    }
    stop_read_stream();
    return false;
}

void process_cdda_stream(uint32_t elapsed)
{
    State &s = g_cd;
    if (s.cdda_playing) {
        s.cdda_delay -= int32_t(std::min<uint32_t>(elapsed, 0x7FFFFFFF));
        // One long advance may owe several sectors. A delay of 1000 less 500000 cycles is -499000;
        // two periods of 451584 bring it to 404168, so two sectors play. After 16 the remaining
        // backlog is discarded.
        for (int handled = 0; s.cdda_playing && s.cdda_delay <= 0; ++handled) {
            if (handled == 16) {
                s.cdda_delay = k_single_speed_period;
                break;
            }
            uint8_t raw[2352] = {};
            if (s.cdda_lba < 0 || !iso_read_cdda_sector(s.iso, uint32_t(s.cdda_lba), raw, sizeof raw))
                std::memset(raw, 0, sizeof raw);
            int16_t frames[588 * 2];
            for (int i = 0; i < 588 * 2; ++i)
                frames[i] = int16_t(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8));
            // Runs before muting and volume, so the reported peak is that of the disc's samples.
            if (s.mode_reg & 0x04)
                raise_cdda_report(frames);
            if (s.cd_muted)
                std::memset(frames, 0, sizeof frames);
            apply_volume(frames, 588);
            spu_cd_audio_push(frames, 588);
            s.cdda_sectors_played++;
            trace('d', 0, uint32_t(s.cdda_lba), uint8_t(s.cdda_track));
            s.cdda_delay += k_single_speed_period;
            s.cdda_lba++;

            if (!s.iso) {
                stop_cdda();
                s.stat_reg &= uint8_t(~0x80);
                break;
            }
            const int count = iso_cdda_track_count(s.iso);
            // A track ends where the next one's pregap begins, the last one at the end of the
            // disc.
            const uint32_t end = (s.cdda_track > 0 && s.cdda_track < count)
                                     ? iso_cdda_track_pregap_lba(s.iso, s.cdda_track + 1)
                                     : iso_cdda_sector_count(s.iso);
            if (end != 0 && int64_t(s.cdda_lba) < int64_t(end))
                continue;
            const int next = s.cdda_track + 1;
            // Play stops at a track's end if mode bit 0x02 is set or no audio track follows;
            // otherwise it runs on through the next pregap without a gap.
            if ((s.mode_reg & 0x02) || next > count || !iso_cdda_track_is_audio(s.iso, next)) {
                stop_cdda();
                s.stat_reg &= uint8_t(~0x80);
                s.cdda_data_end_pending = 1;
                raise_owed_data_end();
            } else {
                s.cdda_track = next;
            }
        }
    }
    // Reached even when nothing plays, so an end interrupt held back earlier is raised on a later
    // advance.
    raise_owed_data_end();
}

} // namespace cdrom

bool cdrom_xa_stream_active(void) { return cdrom::g_cd.xa_stream_active != 0; }
