// XA-ADPCM sectors met during a read, and CD-DA played from audio tracks, as the SPU's CD input sees
// them.
#include "cdrom_harness.h"
#include "disc_fixtures.h"

#include "disc/iso_reader.h"

#include <cstring>
#include <functional>

namespace {

using namespace cdrom_test;
using namespace disc_test;

// One 2336-byte interleaved sector: subheader twice, 18 sound groups, padding and EDC space.
struct XaUnit {
    uint8_t file = 1, channel = 0, submode = 0x64, coding = 0x01;
    uint8_t params[8] = {0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C};
    std::function<int(int unit, int index)> nibble = [](int, int) { return 0; };
};

std::vector<uint8_t> xa_bytes(const XaUnit &u)
{
    std::vector<uint8_t> out(2336, 0);
    const uint8_t sub[4] = {u.file, u.channel, u.submode, u.coding};
    std::memcpy(out.data(), sub, 4);
    std::memcpy(out.data() + 4, sub, 4);
    for (int g = 0; g < 18; ++g) {
        uint8_t *group = out.data() + 8 + g * 128;
        for (int i = 0; i < 8; ++i)
            group[4 + i] = u.params[i];
        std::memcpy(group, u.params, 4);
        std::memcpy(group + 12, u.params + 4, 4);
        for (int word = 0; word < 28; ++word)
            for (int unit = 0; unit < 8; ++unit) {
                const uint8_t n = uint8_t(u.nibble(unit, word) & 15);
                uint8_t &b = group[16 + word * 4 + unit / 2];
                b = (unit & 1) ? uint8_t((b & 0x0F) | n << 4) : uint8_t((b & 0xF0) | n);
            }
    }
    return out;
}

auto stereo(int left, int right)
{
    return [=](int unit, int) { return (unit & 1) ? right : left; };
}

enum Unit : uint32_t {
    k_plain = 0,      // stereo 37.8 kHz, left 3, right -2
    k_mono,           // mono 18.9 kHz, range 13: shift 0, value 5
    k_loud,           // range 0: left 1 << 12, right -8 << 12
    k_decay,          // filter 1, nibbles 0: continues the history of k_loud
    k_other_channel,  // as k_decay on channel 2
    k_full,           // both channels 7 << 12
    k_left_only,      // left 7 << 12, right 0
    k_end,            // end of file
    k_eight_bit,      // 8-bit samples: not decoded
    k_other_file,     // as k_plain in file 2
    k_plain_again,    // as k_plain (file 1, channel 0)
    k_other_end,      // as k_end in file 2
    k_units
};

class CdromAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        const fs::path tree = *s_dir / "tree";
        write_game_tree(tree);
        std::vector<uint8_t> xa;
        auto add = [&](XaUnit u) {
            const auto b = xa_bytes(u);
            xa.insert(xa.end(), b.begin(), b.end());
        };
        XaUnit u;
        u.nibble = stereo(3, -2);
        add(u);
        XaUnit mono;
        mono.channel = 1;
        mono.coding = 0x04;
        std::fill(std::begin(mono.params), std::end(mono.params), 0x0D);
        mono.nibble = [](int, int) { return 5; };
        add(mono);
        XaUnit loud;
        std::fill(std::begin(loud.params), std::end(loud.params), 0x00);
        loud.nibble = stereo(1, -8);
        add(loud);
        XaUnit decay;
        std::fill(std::begin(decay.params), std::end(decay.params), 0x1C);
        add(decay);
        decay.channel = 2;
        add(decay);
        XaUnit full;
        std::fill(std::begin(full.params), std::end(full.params), 0x00);
        full.nibble = stereo(7, 7);
        add(full);
        full.nibble = stereo(7, 0);
        add(full);
        XaUnit end;
        end.submode = 0xE4;
        end.nibble = stereo(1, 1);
        add(end);
        XaUnit eight;
        eight.coding = 0x11;
        add(eight);
        XaUnit other = u;
        other.file = 2;
        add(other);
        add(u);
        end.file = 2;
        add(end);
        write_file(tree / "XA.STR", xa);
        DiscSpec spec;
        spec.xa = {"XA.STR"};
        s_xa_cue = build_disc(tree, *s_dir / "xa", spec).string();
        PS1::ISOReader r;
        r.Open(s_xa_cue);
        PS1::ISOFileEntry entry;
        r.FindFile("XA.STR", entry);
        s_xa_lba = entry.lba;

        write_wav(*s_dir / "a.wav", 0.5, 440);
        write_wav(*s_dir / "b.wav", 0.5, 660);
        DiscSpec music;
        music.audio = {*s_dir / "a.wav", *s_dir / "b.wav"};
        s_music = build_disc(*s_dir / "tree2", *s_dir / "music", (write_game_tree(*s_dir / "tree2"), music)).string();
        s_music_reader = new PS1::ISOReader;
        s_music_reader->Open(s_music);
    }
    static void TearDownTestSuite()
    {
        delete s_music_reader;
        delete s_dir;
    }

    // Reads the XA sectors [first, first + count) in `mode` and pauses.
    void read_units(uint32_t first, uint32_t count, uint8_t mode, uint8_t file = 1, uint8_t channel = 0)
    {
        drive.command(0x0D, {file, channel});
        drive.command(0x0E, {mode});
        drive.command(0x02, msf(s_xa_lba + first));
        drive.command(0x1B);
        // The guest takes every interrupt as it comes.
        const uint64_t deadline = psx_cycle_count + 451584 * (count + 1) + 20000;
        while (psx_cycle_count < deadline)
            drive.wait(deadline - psx_cycle_count);
        drive.command(0x09);
        drive.wait();
    }
    int int1_count() const
    {
        return int(std::count_if(fakes::irqs.begin(), fakes::irqs.end(), [](const fakes::IrqEvent &e) { return e.source == 1; }));
    }
    std::vector<int16_t> push_frames(size_t index) const
    {
        size_t offset = 0;
        for (size_t i = 0; i < index; ++i)
            offset += fakes::cd_audio_pushes[i] * 2;
        return std::vector<int16_t>(fakes::cd_audio.begin() + long(offset),
                                    fakes::cd_audio.begin() + long(offset + fakes::cd_audio_pushes[index] * 2));
    }

    static TempDir *s_dir;
    static std::string s_xa_cue, s_music;
    static uint32_t s_xa_lba;
    static PS1::ISOReader *s_music_reader;
    Drive drive;
};
TempDir *CdromAudio::s_dir;
std::string CdromAudio::s_xa_cue, CdromAudio::s_music;
uint32_t CdromAudio::s_xa_lba;
PS1::ISOReader *CdromAudio::s_music_reader;

TEST_F(CdromAudio, XaSectorsDecodeToTheSpu)
{
    struct Case {
        const char *what;
        uint32_t unit;
        size_t frames;
        int16_t left, right;
    };
    const Case k_cases[] = {
        {"stereo 37.8 kHz", k_plain, 2352, 3, -2},
        {"mono 18.9 kHz, range 13", k_mono, 9408, 5, 5},
        {"range 0", k_loud, 2352, 4096, -32768},
    };
    for (const Case &c : k_cases) {
        drive.boot(s_xa_cue);
        read_units(c.unit, 1, 0x40);
        ASSERT_GE(fakes::cd_audio_pushes.size(), 1u) << c.what;
        EXPECT_EQ(c.frames, fakes::cd_audio_pushes[0]) << c.what;
        const std::vector<int16_t> f = push_frames(0);
        for (size_t i = 0; i < c.frames; ++i) {
            ASSERT_EQ(c.left, f[2 * i]) << c.what << " frame " << i;
            ASSERT_EQ(c.right, f[2 * i + 1]) << c.what << " frame " << i;
        }
        EXPECT_EQ(0, int1_count()) << c.what; // decoded real-time audio is not data
    }
}

TEST_F(CdromAudio, HistoryCarriesOverWithinAStream)
{
    drive.boot(s_xa_cue);
    read_units(k_loud, 3, 0x40); // loud, decay (same stream), decay on another channel
    ASSERT_GE(fakes::cd_audio_pushes.size(), 3u);
    const std::vector<int16_t> decay = push_frames(1);
    EXPECT_EQ(3840, decay[0]);   // (60 * 4096 + 32) >> 6
    EXPECT_EQ(-30720, decay[1]); // (60 * -32768 + 32) >> 6
    EXPECT_LT(decay[2 * 100], decay[0]);
    const std::vector<int16_t> fresh = push_frames(2);
    EXPECT_EQ(0, fresh[0]);
    EXPECT_EQ(0, fresh[1]);
    EXPECT_FALSE(cdrom_xa_stream_active()); // the pause ended the stream

    drive.command(0x0E, {0x40});
    drive.command(0x02, msf(s_xa_lba));
    drive.command(0x1B);
    drive.run(451584 * 2 + 10000);
    EXPECT_TRUE(cdrom_xa_stream_active());
    EXPECT_TRUE(cdrom_fmv_stream_pending());
    EXPECT_FALSE(cdrom_load_in_progress());
    EXPECT_FALSE(cdrom_data_read_active());
}

TEST_F(CdromAudio, VolumeMatrix)
{
    struct Case {
        const char *what;
        uint32_t unit;
        uint8_t ll, lr, rl, rr;
        int16_t left, right;
    };
    const Case k_cases[] = {
        {"identity", k_full, 0x80, 0x00, 0x00, 0x80, 28672, 28672},
        {"all 0x80, both channels: saturates", k_full, 0x80, 0x80, 0x80, 0x80, 32767, 32767},
        {"all 0x80, left only", k_left_only, 0x80, 0x80, 0x80, 0x80, 28672, 28672},
        {"half left to right only", k_left_only, 0x00, 0x40, 0x00, 0x00, 0, 14336},
    };
    for (const Case &c : k_cases) {
        drive.boot(s_xa_cue);
        drive.index(2);
        drive.write(2, c.ll);
        drive.write(3, c.lr);
        drive.index(3);
        drive.write(2, c.rl);
        drive.write(1, c.rr);
        drive.write(3, 0x20);
        read_units(c.unit, 1, 0x40);
        ASSERT_FALSE(fakes::cd_audio.empty()) << c.what;
        EXPECT_EQ(c.left, fakes::cd_audio[100]) << c.what;
        EXPECT_EQ(c.right, fakes::cd_audio[101]) << c.what;
    }
}

TEST_F(CdromAudio, FilterAndRouting)
{
    struct Case {
        const char *what;
        uint8_t mode;
        uint8_t channel; // Setfilter channel
        bool mute;
        size_t pushes;
        int data_sectors; // INT1s
    };
    // Two sectors: k_plain (channel 0) and k_mono (channel 1).
    const Case k_cases[] = {
        {"XA on, no filter", 0x40, 0, false, 2, 0},
        {"XA on, filter channel 0", 0x48, 0, false, 1, 0},     // the other channel neither decoded nor delivered
        {"XA on, filter channel 5", 0x48, 5, false, 0, 0},
        {"XA off, no filter: data", 0x00, 0, false, 0, 2},
        {"XA off, filter on: real-time audio is dropped", 0x08, 0, false, 0, 0},
        {"XA on, muted: delivered as data", 0x40, 0, true, 0, 2},
    };
    for (const Case &c : k_cases) {
        drive.boot(s_xa_cue);
        if (c.mute)
            drive.command(0x0B);
        read_units(k_plain, 2, c.mode, 1, c.channel);
        EXPECT_EQ(c.pushes, fakes::cd_audio_pushes.size()) << c.what;
        EXPECT_EQ(c.data_sectors, int1_count()) << c.what;
    }
    // The filter matches the file as well as the channel: of two sectors on channel 0, one of file 2 and one
    // of file 1, only the named file's is delivered.
    struct FileCase {
        uint8_t mode, file;
        size_t pushes;
    };
    const FileCase k_files[] = {{0x40, 1, 2}, {0x48, 1, 1}, {0x48, 2, 1}, {0x48, 3, 0}};
    for (const FileCase &c : k_files) {
        drive.boot(s_xa_cue);
        read_units(k_other_file, 2, c.mode, c.file, 0);
        EXPECT_EQ(c.pushes, fakes::cd_audio_pushes.size()) << "mode " << int(c.mode) << ", file " << int(c.file);
        EXPECT_EQ(0, int1_count()) << "file " << int(c.file);
    }
    // 8-bit XA is not decoded and then routed like data.
    drive.boot(s_xa_cue);
    read_units(k_eight_bit, 1, 0x40);
    EXPECT_TRUE(fakes::cd_audio_pushes.empty());
    EXPECT_EQ(1, int1_count());
}

TEST_F(CdromAudio, EndOfFileWithAutoPause)
{
    drive.boot(s_xa_cue);
    drive.command(0x0E, {0x42});
    drive.command(0x02, msf(s_xa_lba + k_left_only));
    drive.command(0x1B);
    const Response r = drive.wait(451584 * 4);
    EXPECT_EQ(4, r.type); // the end of the audio file stops the read with INT4
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(0u, snap.reading);
    EXPECT_EQ(2u, fakes::cd_audio_pushes.size());
    EXPECT_EQ(0, drive.wait(451584 * 3).type);
}

// With the filter on, only the named file's end of file ends the read: file 2's end on the filter's channel
// stops a read filtered to file 2 and is passed by one filtered to file 1.
TEST_F(CdromAudio, FilteredEndOfFileMatchesTheFile)
{
    for (const uint8_t file : {2, 1}) {
        drive.boot(s_xa_cue);
        drive.command(0x0D, {file, 0});
        drive.command(0x0E, {0x4A});
        drive.command(0x02, msf(s_xa_lba + k_other_end));
        drive.command(0x1B);
        drive.run(451584 * 3);
        CdromDebugSnapshot snap;
        cdrom_debug_snapshot(&snap);
        EXPECT_EQ(file == 2 ? 0u : 1u, snap.reading) << "filter file " << int(file);
    }
}

TEST_F(CdromAudio, SilentRunsAreTraced)
{
    drive.boot(s_xa_cue);
    read_units(k_decay, 1, 0x40); // fresh history, nibbles 0: silence
    ASSERT_EQ(2u, fakes::audio_trace.size());
    EXPECT_EQ(9u, fakes::audio_trace[0].type);
    EXPECT_EQ(int(s_xa_lba + k_decay), fakes::audio_trace[0].a);
}

TEST_F(CdromAudio, PlayATrackAndContinueToTheNext)
{
    PS1::ISOReader &disc = *s_music_reader;
    const uint32_t t2 = disc.TrackStartLBA(2), t3_area = disc.TrackPregapLBA(3), end = disc.GetSectorCount();
    struct Case {
        const char *what;
        uint8_t mode;
        uint32_t sectors; // played before INT4
    };
    const Case k_cases[] = {
        {"into track 3", 0x00, end - t2},
        {"auto-pause at the end of track 2", 0x02, t3_area - t2},
    };
    for (const Case &c : k_cases) {
        drive.boot(s_music);
        drive.command(0x0E, {c.mode});
        const Response play = drive.command(0x03, {0x02});
        EXPECT_EQ(std::vector<uint8_t>{0x82}, play.bytes) << c.what;
        const Response done = drive.wait(uint64_t(451584) * (c.sectors + 5));
        EXPECT_EQ(4, done.type) << c.what;
        EXPECT_EQ(c.sectors, fakes::cd_audio_pushes.size()) << c.what;
        // CD-DA moves on whenever the device is serviced, at least every 16384 cycles.
        const uint64_t due = play.cycle - 5000 + uint64_t(451584) * c.sectors + 5000;
        EXPECT_GE(done.cycle, due) << c.what;
        EXPECT_LE(done.cycle, due + 16384) << c.what;
        // What reached the SPU is the track's samples, sector after sector.
        for (uint32_t i = 0; i < c.sectors; i += 7) {
            uint8_t raw[2352];
            ASSERT_TRUE(disc.ReadRawSector(t2 + i, raw));
            ASSERT_EQ(0, std::memcmp(raw, fakes::cd_audio.data() + size_t(i) * 1176, 2352)) << c.what << " sector " << i;
        }
        EXPECT_EQ(0x02, done.bytes.at(0)) << c.what; // no longer playing
    }
}

TEST_F(CdromAudio, PlayFromTheSeekTarget)
{
    PS1::ISOReader &disc = *s_music_reader;
    drive.boot(s_music);
    drive.command(0x02, msf(disc.TrackStartLBA(3) + 5));
    drive.command(0x03);
    drive.run(451584 * 2 + 100);
    ASSERT_EQ(2u, fakes::cd_audio_pushes.size());
    uint8_t raw[2352];
    ASSERT_TRUE(disc.ReadRawSector(disc.TrackStartLBA(3) + 5, raw));
    EXPECT_EQ(0, std::memcmp(raw, fakes::cd_audio.data(), 2352));
    const Response loc = drive.command(0x11);
    EXPECT_EQ(0x03, loc.bytes[0]);
    EXPECT_EQ((msf(7 - 150 + 0)), std::vector<uint8_t>(loc.bytes.begin() + 2, loc.bytes.begin() + 5)); // relative
    EXPECT_EQ(msf(disc.TrackStartLBA(3) + 7), std::vector<uint8_t>(loc.bytes.begin() + 5, loc.bytes.end()));

    // In the data track nothing plays, though the status says so.
    drive.boot(s_music);
    drive.command(0x02, msf(20));
    EXPECT_EQ(std::vector<uint8_t>{0x82}, drive.command(0x03).bytes);
    drive.run(451584 * 2);
    EXPECT_TRUE(fakes::cd_audio_pushes.empty());

    // Muted, the samples become silence but keep their time.
    drive.boot(s_music);
    drive.command(0x0B);
    drive.command(0x03, {0x02});
    drive.run(451584 * 3 + 100);
    EXPECT_EQ(3u, fakes::cd_audio_pushes.size());
    for (int16_t s : fakes::cd_audio)
        ASSERT_EQ(0, s);
    const Response stop = drive.command(0x08);
    EXPECT_EQ(0x02, stop.bytes[0]);
    EXPECT_EQ(2, drive.wait().type);
    const size_t pushed = fakes::cd_audio_pushes.size();
    drive.run(451584 * 3);
    EXPECT_EQ(pushed, fakes::cd_audio_pushes.size());
}

TEST_F(CdromAudio, PositionReports)
{
    PS1::ISOReader &disc = *s_music_reader;
    drive.boot(s_music);
    drive.command(0x0E, {0x04});
    drive.command(0x03, {0x02});
    std::vector<std::vector<uint8_t>> reports;
    for (int i = 0; i < 24; ++i) {
        const Response r = drive.wait(451584 * 12);
        if (r.type != 1)
            break;
        reports.push_back(r.bytes);
    }
    ASSERT_GE(reports.size(), 16u);
    // Eight reports per 75 sectors, alternating absolute (frames 00, 20, 40, 60) and relative ones.
    for (size_t i = 0; i < reports.size(); ++i) {
        const std::vector<uint8_t> &r = reports[i];
        ASSERT_EQ(8u, r.size());
        EXPECT_EQ(0x82, r[0]);
        const int track = r[1];
        ASSERT_TRUE(track == 2 || track == 3) << i;
        const bool in_track = r[2] == 1; // index 0 in the pregap before INDEX 01
        const bool relative = (r[4] & 0x80) != 0;
        const uint32_t frames = (r[5] >> 4) * 10u + (r[5] & 15u);
        if (!relative) {
            EXPECT_EQ(0u, frames % 20) << i; // absolute at frames 00, 20, 40, 60
        } else {
            // Relative to the track's INDEX 01: the absolute frame is then 10, 30, 50 or 70.
            const uint32_t d = ((r[3] >> 4) * 10u + (r[3] & 15u)) * 4500 +
                               (((r[4] & 0x7F) >> 4) * 10u + (r[4] & 15u)) * 75 + frames;
            const uint32_t index1 = disc.TrackStartLBA(track);
            const uint32_t lba = in_track ? index1 + d : index1 - d;
            EXPECT_EQ(10u, ((lba + 150) % 75) % 20) << i;
        }
        if (i > 0) {
            EXPECT_NE(relative, (reports[i - 1][4] & 0x80) != 0) << i;
        }
        const int peak = r[6] | r[7] << 8;
        if (in_track) {
            EXPECT_GT(peak, 8000) << i; // the sine's amplitude is 12000
            EXPECT_LE(peak, 12000) << i;
        } else {
            EXPECT_EQ(0, peak) << i; // the stored pregap is silence
        }
    }
}

} // namespace
