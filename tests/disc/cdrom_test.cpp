// The controller seen from the guest's ports: command responses, interrupt timing and queueing,
// second responses, the lid and the disc roster.
#include "cdrom_harness.h"
#include "disc_fixtures.h"

#include "disc/iso_reader.h"

namespace {

using namespace cdrom_test;
using namespace disc_test;

// The disc images are built once for the suite and only mounted by the tests, while `drive` is a
// fresh member for each test because GoogleTest constructs a new fixture object every time. Each
// test must still boot its own disc.
class Cdrom : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The paths in s_data and s_music point into this folder, so it has to live until the last
        // test is done.
        s_dir = new TempDir;
        write_game_tree(*s_dir / "tree");
        write_wav(*s_dir / "a.wav", 0.3, 440);
        write_wav(*s_dir / "b.wav", 0.3, 660);
        DiscSpec spec;
        s_data = build_disc(*s_dir / "tree", *s_dir / "data", spec).string();
        // The same spec is used twice, so the order matters: s_data is built before audio is set
        // and has one track, while s_music gets the two WAV files as tracks 2 and 3.
        spec.audio = {*s_dir / "a.wav", *s_dir / "b.wav"};
        s_music = build_disc(*s_dir / "tree", *s_dir / "music", spec).string();
    }
    static void TearDownTestSuite() { delete s_dir; }
    static TempDir *s_dir;
    static std::string s_data, s_music;
    Drive drive;
};
TempDir *Cdrom::s_dir;
std::string Cdrom::s_data, Cdrom::s_music;

TEST_F(Cdrom, FirstResponses)
{
    drive.boot(s_music);
    PS1::ISOReader r;
    // A separate reader on the same image supplies the expected times, so the GetTD answers are
    // not checked against the controller's own figures.
    ASSERT_TRUE(r.Open(s_music));
    const std::vector<uint8_t> end = msf(r.GetSectorCount());
    const std::vector<uint8_t> t3 = msf(r.TrackStartLBA(3));
    struct Case {
        const char *what;
        uint8_t cmd;
        std::vector<uint8_t> params;
        int type;
        std::vector<uint8_t> bytes;
    };
    // The rows run in order on one drive and build on each other: "Getparam after" expects the
    // 0x80 from Setmode and the 0x01, 0x02 from Setfilter. GetTD answers with minute and second
    // only, so just the first two values of each time are compared. No row may start a read before
    // GetlocL.
    const Case k_cases[] = {
        {"GetStat", 0x01, {}, 3, {0x02}},
        {"Test 20", 0x19, {0x20}, 3, {0x94, 0x09, 0x19, 0xC0}},
        {"Test other", 0x19, {0x04}, 3, {0x02}},
        {"Test without parameter", 0x19, {}, 3, {0x02}},
        {"Getparam", 0x0F, {}, 3, {0x02, 0x00, 0x00, 0x00, 0x00}},
        {"Setmode", 0x0E, {0x80}, 3, {0x02}},
        {"Setfilter", 0x0D, {0x01, 0x02}, 3, {0x02}},
        {"Getparam after", 0x0F, {}, 3, {0x02, 0x80, 0x00, 0x01, 0x02}},
        {"GetTN", 0x13, {}, 3, {0x02, 0x01, 0x03}},
        {"GetTD end", 0x14, {0xAA}, 3, {0x02, end[0], end[1]}},
        {"GetTD none", 0x14, {}, 3, {0x02, end[0], end[1]}},
        {"GetTD 1", 0x14, {0x01}, 3, {0x02, 0x00, 0x02}},
        {"GetTD 3", 0x14, {0x03}, 3, {0x02, t3[0], t3[1]}},
        {"Play 5 of 3", 0x03, {0x05}, 5, {0x03, 0x10}},
        {"Play data track", 0x03, {0x01}, 5, {0x03, 0x10}},
        {"Mute", 0x0B, {}, 3, {0x02}},
        {"Demute", 0x0C, {}, 3, {0x02}},
        {"unknown", 0x1F, {}, 5, {0x03}},
        {"unknown 0x50", 0x50, {}, 5, {0x03}},
        {"Setloc short", 0x02, {0x00, 0x02}, 3, {0x02}},
        {"GetlocL before any sector", 0x10, {}, 3, {0x00, 0x00, 0x00, 0x02, 0, 0, 0, 0}},
        {"GetlocP", 0x11, {}, 3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : k_cases) {
        const Response resp = drive.command(c.cmd, c.params);
        EXPECT_EQ(c.type, resp.type) << c.what;
        EXPECT_EQ(c.bytes, resp.bytes) << c.what;
    }
}

TEST_F(Cdrom, WithoutADisc)
{
    drive.boot("");
    EXPECT_FALSE(cdrom_has_disc());
    struct Case {
        uint8_t cmd;
        std::vector<uint8_t> params;
        int type;
        std::vector<uint8_t> bytes;
    };
    // With no disc, GetStat and GetTN still answer with INT3, but their status byte is 0x10. The
    // other commands here answer with INT5, and GetTD adds the error byte 0x80.
    const Case k_cases[] = {
        {0x01, {}, 3, {0x10}},         {0x06, {}, 5, {0x11}},       {0x1B, {}, 5, {0x11}},
        {0x03, {0x02}, 5, {0x11}},     {0x15, {}, 5, {0x15}},       {0x16, {}, 5, {0x15}},
        {0x14, {0x01}, 5, {0x11, 0x80}}, {0x13, {}, 3, {0x10, 0x01, 0x01}},
    };
    for (const Case &c : k_cases) {
        const Response r = drive.command(c.cmd, c.params);
        // The cast makes a failure print the command as a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(c.type, r.type) << int(c.cmd);
        EXPECT_EQ(c.bytes, r.bytes) << int(c.cmd);
    }
    PS1::ISOReader none;
    EXPECT_EQ(0u, cdrom_mounted_sector_count());
}

TEST_F(Cdrom, InterruptsAreShownAfterTheirDelay)
{
    drive.boot(s_data);
    const uint64_t t0 = psx_cycle_count;
    drive.send(0x01);
    EXPECT_EQ(3, drive.flag()); // set at once...
    // The second argument leaves the interrupt unacknowledged, which is why ack() follows once the
    // record has been checked.
    const Response r = drive.wait(100000, false);
    EXPECT_EQ(t0 + 5000, r.cycle); // ...shown 5000 cycles later
    EXPECT_EQ(fakes::irqs.back().n, 2);
    EXPECT_EQ(fakes::irqs.back().source, 3);
    drive.ack();

    // Masked: pending but not shown; shown as soon as it is enabled and the device is serviced.
    drive.index(1);
    // A zero enable mask holds back the interrupt but not the command: the flag still becomes 3,
    // and the count of raised interrupts stays at the 1 from the first part.
    drive.write(2, 0x00);
    drive.send(0x01);
    drive.run(20000);
    EXPECT_EQ(1u, fakes::irqs.size());
    EXPECT_EQ(3, drive.flag());
    drive.index(1);
    drive.write(2, 0x1F);
    const uint64_t enabled = psx_cycle_count;
    const Response late = drive.wait(100000);
    EXPECT_EQ(3, late.type);
    // Only an upper bound is checked, because the moment depends on when the device is next
    // serviced. The subtraction is unsigned, so an interrupt shown before the enable would wrap to
    // a huge value and fail too.
    EXPECT_LE(late.cycle - enabled, 16384u);
}

TEST_F(Cdrom, CommandsWaitForTheAcknowledge)
{
    drive.boot(s_data);
    drive.send(0x01);
    // 6000 cycles is past the 5000 of the response delay, so INT3 has been shown and now blocks
    // the next command.
    drive.run(6000);
    ASSERT_EQ(1u, fakes::irqs.size());
    drive.send(0x19, {0x20}); // INT3 not acknowledged yet: queued
    drive.index(0);
    EXPECT_EQ(0x80, drive.read(0) & 0x80);
    drive.send(0x0F); // a second one replaces the first
    // However long the guest waits, the queued command does not start by itself, and the GetStat
    // answer 0x02 stays readable.
    drive.run(100000);
    EXPECT_EQ(1u, fakes::irqs.size());
    EXPECT_EQ(std::vector<uint8_t>{0x02}, drive.response());
    const uint64_t acked = psx_cycle_count;
    drive.ack();
    drive.index(0);
    // Bit 7 drops with the acknowledge itself, before the queued command has answered.
    EXPECT_EQ(0, drive.read(0) & 0x80);
    const Response r = drive.wait();
    EXPECT_EQ(3, r.type);
    EXPECT_EQ((std::vector<uint8_t>{0x02, 0x00, 0x00, 0x00, 0x00}), r.bytes);
    // The delay of the queued command counts from the acknowledge, not from when it was written.
    EXPECT_EQ(acked + 5000, r.cycle);
    // Type 0 means no interrupt came: the replaced Test command is dropped, not run later.
    EXPECT_EQ(0, drive.wait(2000000).type);
}

TEST_F(Cdrom, StatusRegisterAndFifos)
{
    drive.boot(s_data);
    drive.index(0);
    EXPECT_EQ(0x18, drive.read(0)); // parameter FIFO empty and not full, nothing to read
    for (int i = 0; i < 20; ++i)
        drive.write(2, uint8_t(i)); // 16 kept
    // With 16 bytes held, the FIFO is neither empty (bit 3) nor able to take more (bit 4), so both
    // bits read 0.
    EXPECT_EQ(0x00, drive.read(0) & 0x18);
    drive.index(1);
    drive.write(3, 0x40); // acknowledge bit 6 empties the parameter FIFO
    drive.index(0);
    EXPECT_EQ(0x18, drive.read(0) & 0x18);
    drive.index(2);
    // The low two bits of the status register read back the selected index.
    EXPECT_EQ(2, drive.read(0) & 3);
    EXPECT_EQ(0x1F, drive.read(3)); // enable mask at indexes 0 and 2
    drive.index(3);
    // No interrupt is pending, so the low five bits are 0 and the upper three read as ones.
    EXPECT_EQ(0xE0, drive.read(3)); // flag at indexes 1 and 3
    EXPECT_EQ(0, drive.read(1));    // no response bytes
    EXPECT_EQ(0, drive.read(2));    // no sector data
    // The controller has four byte registers, from 0x1F801800 to 0x1F801803; the address just past
    // them reads as 0.
    EXPECT_EQ(0u, cdrom_read(0x1F801804));
}

TEST_F(Cdrom, SecondResponses)
{
    drive.boot(s_data);
    struct Case {
        const char *what;
        uint8_t cmd;
        int64_t delay;
        uint8_t first, second;
    };
    // Delays at single speed with nothing read yet: pause uses the flat 5000.
    const Case k_cases[] = {
        {"Init", 0x0A, 131072, 0x02, 0x02},
        {"MotorOn while on", 0x07, -1, 0x03, 0x00},
        {"Stop", 0x08, 30000, 0x02, 0x00},
        {"MotorOn", 0x07, 30000, 0x00, 0x02},
        {"Pause", 0x09, 5000, 0x02, 0x02},
        {"SeekL near", 0x15, 2048, 0x42, 0x22},
        {"ReadTOC", 0x1E, 30000000, 0x22, 0x22},
    };
    for (const Case &c : k_cases) {
        const Response first = drive.command(c.cmd);
        if (c.delay < 0) {
            EXPECT_EQ(5, first.type) << c.what;
            EXPECT_EQ((std::vector<uint8_t>{0x03, 0x20}), first.bytes) << c.what;
            continue;
        }
        EXPECT_EQ(3, first.type) << c.what;
        EXPECT_EQ(std::vector<uint8_t>{c.first}, first.bytes) << c.what;
        const Response second = drive.wait();
        EXPECT_EQ(2, second.type) << c.what;
        EXPECT_EQ(std::vector<uint8_t>{c.second}, second.bytes) << c.what;
        // Due `delay` cycles after the command (acknowledged 5000 cycles in), then shown 5000 later.
        EXPECT_EQ(first.cycle - 5000 + uint64_t(std::max<int64_t>(c.delay, 5000)) + 5000, second.cycle) << c.what;
    }

    // A far seek takes the long delay; a new command cancels a second response still to come.
    drive.command(0x02, msf(100));
    // There is no wait for the second response, so it is still outstanding when the next Setloc is
    // sent.
    drive.command(0x15);
    drive.command(0x02, msf(0));
    const Response seek = drive.command(0x15);
    const Response done = drive.wait();
    EXPECT_EQ(seek.cycle - 5000 + 1806336 + 5000, done.cycle);
    drive.command(0x0A);
    drive.command(0x01);
    // Init would complete after 131072 cycles, so silence for 400000 shows that GetStat cancelled
    // it.
    EXPECT_EQ(0, drive.wait(400000).type);
}

TEST_F(Cdrom, PauseDelayFollowsThePosition)
{
    drive.boot(s_data);
    drive.command(0x02, msf(100));
    drive.command(0x06);
    drive.wait(); // first sector of the read
    const Response p = drive.command(0x09);
    const Response done = drive.wait();
    // Reading at LBA 101 after one sector, single speed: doubled.
    const uint64_t delay = (uint64_t(101) * 42596 / 4500 + 1124584) * 2;
    EXPECT_EQ(p.cycle - 5000 + delay + 5000, done.cycle);
    EXPECT_EQ(std::vector<uint8_t>{0x02}, done.bytes);
}

TEST_F(Cdrom, LidCycleAndGetStat)
{
    drive.boot(s_data);
    debug_force_cd_reinsert();
    const Response open = drive.wait();
    EXPECT_EQ(5, open.type);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x08}), open.bytes);
    EXPECT_FALSE(cdrom_has_disc());
    EXPECT_EQ(std::vector<uint8_t>{0x11}, drive.command(0x01).bytes);
    // Two seconds at the 33.8688 MHz CPU clock, after which the lid counts as closed.
    drive.run(67737600);
    EXPECT_TRUE(cdrom_has_disc());
    // Bit 0x10 outlasts the closing of the lid: the first GetStat after it still reports the bit,
    // and the next one no longer does. The GetStat sent while the lid was open did not clear it.
    EXPECT_EQ(std::vector<uint8_t>{0x12}, drive.command(0x01).bytes);
    EXPECT_EQ(std::vector<uint8_t>{0x02}, drive.command(0x01).bytes);

    // While an interrupt waits, the lid's INT5 waits for the acknowledge.
    drive.send(0x01);
    drive.run(6000);
    debug_force_cd_reinsert();
    drive.run(10000);
    // The flag must still be the 3 of GetStat; the lid event may not overwrite an interrupt the
    // guest has not taken.
    EXPECT_EQ(3, drive.flag());
    drive.ack();
    const Response later = drive.wait();
    EXPECT_EQ(5, later.type);
    EXPECT_EQ((std::vector<uint8_t>{0x11, 0x08}), later.bytes);
}

TEST_F(Cdrom, VolumeMatrixLatch)
{
    drive.boot(s_music);
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    // Pending volumes change nothing until bit 5 of the index-3 write latches them all at once:
    // checked through CD-DA output, which passes the matrix.
    drive.index(2);
    drive.write(2, 0x00); // left to left
    drive.write(3, 0x00); // left to right
    drive.index(3);
    drive.write(1, 0x00); // right to right
    drive.write(2, 0x00); // right to left
    drive.command(0x03, {0x02});
    // 451584 cycles is one sector at 75 per second, so this plays two sectors.
    drive.run(451584 * 2);
    ASSERT_FALSE(fakes::cd_audio.empty());
    bool any_sound = false;
    for (int16_t s : fakes::cd_audio)
        any_sound |= s != 0;
    // All four pending volumes are already 0, so any sound shows that the old matrix is still in
    // use.
    EXPECT_TRUE(any_sound);
    // Samples from before the latch must go, or they would fail the silence check below.
    fakes::cd_audio.clear();
    drive.index(3);
    drive.write(3, 0x20);
    drive.run(451584 * 2);
    // Without this check, a drive that stopped playing would pass the loop below with no samples
    // at all.
    ASSERT_FALSE(fakes::cd_audio.empty());
    for (int16_t s : fakes::cd_audio)
        ASSERT_EQ(0, s);
}

TEST_F(Cdrom, DiscRoster)
{
    drive.boot(s_data);
    const char *nine[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // The roster holds eight discs; the ninth is dropped, and selecting number 9 then falls back
    // to 0, which means none.
    cdrom_disc_roster_set(nine, 9, 9);
    EXPECT_EQ(8, cdrom_disc_roster_count());
    EXPECT_EQ(0, cdrom_disc_selected());
    const std::string long_path(1024, 'x');
    const char *gaps[] = {"a", nullptr, "c", long_path.c_str(), "e"};
    // The null entry and the path of 1024 characters are skipped and the rest close up, so numbers
    // 1 to 3 are "a", "c" and "e". Selection 2 is thus "c".
    cdrom_disc_roster_set(gaps, 5, 2);
    EXPECT_EQ(3, cdrom_disc_roster_count());
    EXPECT_STREQ("c", cdrom_disc_roster_path(2));
    EXPECT_STREQ("e", cdrom_disc_roster_path(3));
    EXPECT_EQ(nullptr, cdrom_disc_roster_path(4));
    EXPECT_EQ(2, cdrom_disc_selected());

    const char *one[] = {s_music.c_str()};
    cdrom_disc_roster_set(one, 1, 1);
    ASSERT_TRUE(cdrom_disc_select(1));
    EXPECT_EQ(std::vector<int>{0}, fakes::disc_scopes);
    EXPECT_EQ(5, drive.wait().type);
    // The new image is mounted at once, without waiting for the lid to close.
    EXPECT_EQ(3, cdrom_mounted_track_count());

    const char *two[] = {s_data.c_str(), s_music.c_str()};
    cdrom_disc_roster_set(two, 2, 2);
    ASSERT_TRUE(cdrom_disc_select(1));
    EXPECT_EQ(5, drive.wait().type);
    // The only disc of a roster reports scope 0, while disc 1 of a roster of two reports 1.
    EXPECT_EQ((std::vector<int>{0, 1}), fakes::disc_scopes);
    EXPECT_EQ(1, cdrom_mounted_track_count());
    EXPECT_FALSE(cdrom_disc_select(3));
    EXPECT_EQ(-1, cdrom_get_setloc_lba());

    const char *broken[] = {s_data.c_str(), "/nonexistent.cue"};
    cdrom_disc_roster_set(broken, 2, 1);
    EXPECT_FALSE(cdrom_disc_select(2));
    // A failed select does not return to the previous disc: the selection becomes 0 and, as
    // checked below, the drive is still empty after the lid time.
    EXPECT_EQ(0, cdrom_disc_selected());
    drive.wait();
    drive.run(67737600);
    EXPECT_EQ(std::vector<uint8_t>{0x10}, drive.command(0x01).bytes); // the drive stays empty
}

} // namespace
