// The read stream through the ports and DMA channel 3: pacing, the data-ready interrupt and its
// deferral, sector layouts, speed control and the state section.
#include "cdrom_harness.h"
#include "disc_fixtures.h"

#include "debug/debug_server.h"
#include "disc/cdrom_internal.h"
#include "disc/iso_reader.h"
#include "host/host_frame.h"
#include "state/snapshot_section.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace {

using namespace cdrom_test;
using namespace disc_test;

class CdromRead : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir;
        write_game_tree(*s_dir / "tree");
        DiscSpec spec;
        spec.iso = true;
        s_cue = build_disc(*s_dir / "tree", *s_dir / "data", spec).string();
        s_iso = (*s_dir / "data.iso").string();
        s_reader = new PS1::ISOReader;
        s_reader->Open(s_cue);
    }
    static void TearDownTestSuite()
    {
        delete s_reader;
        delete s_dir;
    }
    static std::vector<uint8_t> user(uint32_t lba)
    {
        std::vector<uint8_t> out(2048);
        s_reader->ReadSector(lba, out.data());
        return out;
    }
    static std::vector<uint8_t> raw(uint32_t lba)
    {
        std::vector<uint8_t> out(2352);
        s_reader->ReadRawSector(lba, out.data());
        return out;
    }
    void start_read(uint32_t lba, uint8_t mode = 0, uint8_t cmd = 0x06)
    {
        drive.command(0x0E, {mode});
        drive.command(0x02, msf(lba));
        drive.command(cmd);
    }
    static TempDir *s_dir;
    static std::string s_cue, s_iso;
    static PS1::ISOReader *s_reader;
    Drive drive;
};
TempDir *CdromRead::s_dir;
std::string CdromRead::s_cue, CdromRead::s_iso;
PS1::ISOReader *CdromRead::s_reader;

TEST_F(CdromRead, SectorsArriveAtTheDiscRateAndComeThroughDma)
{
    drive.boot(s_cue);
    drive.command(0x02, msf(16));
    const Response readn = drive.command(0x06);
    EXPECT_EQ(std::vector<uint8_t>{0x22}, readn.bytes); // reading, motor on
    const uint64_t start = readn.cycle - 5000;
    uint64_t previous = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        const Response r = drive.wait();
        ASSERT_EQ(1, r.type) << i;
        EXPECT_EQ(std::vector<uint8_t>{0x22}, r.bytes);
        // Two sector periods before the first, one between the rest; shown 5000 cycles after.
        EXPECT_EQ(i == 0 ? start + 903168 + 5000 : previous + 451584, r.cycle) << i;
        previous = r.cycle;
        EXPECT_EQ(512u, cdrom_dma_sector_word_count());
        EXPECT_EQ(user(16 + i), drive.dma_sector(512)) << i;
        EXPECT_FALSE(cdrom_dma_ready()); // the whole sector was taken
    }
    EXPECT_EQ(19, cdrom_get_delivered_lba());
    const Response loc = drive.command(0x10);
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x02, 0x19, 0x02, 0x00, 0x00, 0x08, 0x00}), loc.bytes);
    // The same ReadN at the same position only answers; a new target restarts the stream.
    EXPECT_EQ(3, drive.command(0x06).type);
    EXPECT_EQ(0x00, drive.wait().bytes.size() ? 0 : 1);
}

TEST_F(CdromRead, WholeSectorModeAndTheDataPort)
{
    struct Case {
        const char *what;
        bool iso;
        uint8_t mode;
        uint32_t words;
    };
    const Case k_cases[] = {
        {"raw image, 2048", false, 0x00, 512},
        {"raw image, whole sector", false, 0x20, 585},
        {"2048-byte image, whole sector", true, 0x20, 515},
        {"2048-byte image, 2048", true, 0x00, 512},
    };
    for (const Case &c : k_cases) {
        drive.boot(c.iso ? s_iso : s_cue);
        start_read(20, c.mode);
        ASSERT_EQ(1, drive.wait().type) << c.what;
        EXPECT_EQ(c.words, cdrom_dma_sector_word_count()) << c.what;
        const std::vector<uint8_t> got = drive.dma_sector(c.words);
        if (c.mode == 0) {
            EXPECT_EQ(user(20), got) << c.what;
        } else if (!c.iso) {
            const std::vector<uint8_t> r = raw(20);
            EXPECT_EQ(std::vector<uint8_t>(r.begin() + 12, r.end()), got) << c.what;
            EXPECT_EQ((std::vector<uint8_t>{0x00, 0x02, 0x20, 0x02}), std::vector<uint8_t>(got.begin(), got.begin() + 4));
        } else {
            ASSERT_EQ(2060u, got.size()) << c.what;
            EXPECT_EQ((std::vector<uint8_t>{0x00, 0x02, 0x20, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}),
                      std::vector<uint8_t>(got.begin(), got.begin() + 12));
            EXPECT_EQ(user(20), std::vector<uint8_t>(got.begin() + 12, got.end()));
        }
    }

    // Byte reads through the data port; clearing and setting the request bit starts the sector again.
    drive.boot(s_cue);
    start_read(16);
    ASSERT_EQ(1, drive.wait().type);
    drive.index(0);
    drive.write(3, 0x80);
    std::vector<uint8_t> first;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(0x40, drive.read(0) & 0x40);
        first.push_back(drive.read(2));
    }
    drive.write(3, 0x00);
    EXPECT_EQ(0, drive.read(0) & 0x40);
    EXPECT_EQ(0, drive.read(2));
    drive.write(3, 0x80);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(first[size_t(i)], drive.read(2)) << i;
    const std::vector<uint8_t> sector16 = user(16);
    EXPECT_EQ(std::vector<uint8_t>(sector16.begin(), sector16.begin() + 100), first);
}

TEST_F(CdromRead, DataReadyWaitsForTheAcknowledge)
{
    drive.boot(s_cue);
    start_read(16);
    // Just before the first sector is due, a command whose INT3 the guest leaves pending.
    drive.run(903168 - 20000);
    drive.send(0x01);
    drive.run(40000);
    EXPECT_EQ(3, drive.flag());
    drive.run(100000);
    const uint64_t acked = psx_cycle_count;
    drive.ack();
    const Response r = drive.wait();
    EXPECT_EQ(1, r.type);
    EXPECT_EQ(acked + 500 + 5000, r.cycle);
    EXPECT_EQ(user(16), drive.dma_sector(512));

    // Two sectors before the acknowledge: the newer replaces the older, one INT1 follows.
    drive.send(0x01);
    drive.run(451584 * 2 + 1000);
    drive.ack();
    EXPECT_EQ(1, drive.wait().type);
    EXPECT_EQ(user(18), drive.dma_sector(512));
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(1u, snap.int1_lost);
}

TEST_F(CdromRead, RunningDmaTakesSectorsWithoutInterrupts)
{
    drive.boot(s_cue);
    start_read(16);
    ASSERT_EQ(1, drive.wait(2000000, false).type); // INT1 left pending
    drive.index(0);
    drive.write(3, 0x80);
    fakes::dma_active = true;
    drive.run(451584 * 3 + 1000);
    EXPECT_EQ(1u, std::count_if(fakes::irqs.begin(), fakes::irqs.end(), [](const fakes::IrqEvent &e) { return e.source == 1; }));
    ASSERT_EQ(512u * 4, drive.dma_words.size());
    std::vector<uint8_t> bytes;
    for (uint32_t w : drive.dma_words)
        for (int b = 0; b < 4; ++b)
            bytes.push_back(uint8_t(w >> (8 * b)));
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(user(16 + i), std::vector<uint8_t>(bytes.begin() + i * 2048, bytes.begin() + (i + 1) * 2048)) << i;
}

TEST_F(CdromRead, ReadingPastTheEndDeliversZeros)
{
    drive.boot(s_cue);
    start_read(s_reader->GetSectorCount() - 1);
    ASSERT_EQ(1, drive.wait().type);
    drive.dma_sector(512);
    ASSERT_EQ(1, drive.wait().type);
    EXPECT_EQ(std::vector<uint8_t>(2048, 0), drive.dma_sector(512));
}

TEST_F(CdromRead, PaceBySpeedAndMode)
{
    struct Case {
        const char *what;
        int divisor, rate;
        uint8_t mode;
        uint64_t first, period;
    };
    const Case k_cases[] = {
        {"normal", 1, 32, 0x00, 903168, 451584},
        {"double speed", 1, 32, 0x80, 451584, 225792},
        {"divisor 4", 4, 32, 0x00, 225792, 112896},
        {"divisor 4, XA-ADPCM mode", 4, 32, 0x40, 903168, 451584},
        {"instant, 32 a frame", 0, 32, 0x00, 17640, 17640},
        {"instant, 4096 a frame", 0, 4096, 0x00, 500, 500},
        {"instant, rate clamped", 0, 100000, 0x00, 500, 500},
    };
    for (const Case &c : k_cases) {
        drive.boot(s_cue);
        cdrom_set_speed(c.divisor);
        cdrom_set_instant_rate(c.rate);
        fakes::dma_active = true; // the guest takes every sector: no consumer waits
        const uint64_t before = cdrom_timing_total();
        start_read(16, c.mode);
        const uint64_t started = psx_cycle_count - 5000;
        drive.run(c.first + c.period * 5);
        ASSERT_GE(cdrom_timing_total() - before, 4u) << c.what;
        CdromTimingRecord a, b;
        ASSERT_TRUE(cdrom_timing_record(int64_t(before), &a));
        EXPECT_EQ(started + c.first, a.actual_cycle) << c.what;
        for (uint64_t i = before + 1; i < before + 4; ++i) {
            ASSERT_TRUE(cdrom_timing_record(int64_t(i), &b));
            EXPECT_EQ(c.period, b.actual_cycle - a.actual_cycle) << c.what;
            a = b;
        }
    }
    cdrom_set_instant_rate(32);
    EXPECT_EQ(32, cdrom_get_instant_rate());
    cdrom_set_instant_rate(0);
    EXPECT_EQ(1, cdrom_get_instant_rate());
    cdrom_set_instant_rate(32);

    // The game's divisor takes effect when the game starts; a new boot returns to normal speed.
    drive.boot(s_cue);
    cdrom_set_game_speed(4);
    EXPECT_EQ(1, g_disc_speed_divisor);
    cdrom_notify_game_started();
    EXPECT_EQ(4, g_disc_speed_divisor);
    drive.boot(s_cue);
    EXPECT_EQ(1, g_disc_speed_divisor);
    cdrom_set_game_speed(1);
}

TEST_F(CdromRead, AcceleratedReadsWaitForTheConsumer)
{
    drive.boot(s_cue);
    cdrom_set_speed(4);
    start_read(16);
    ASSERT_EQ(1, drive.wait(2000000, false).type);
    // The guest sits on INT1: the stream waits up to one sector period, then goes on.
    drive.run(451584 - 5000);
    CdromDebugSnapshot snap;
    cdrom_debug_snapshot(&snap);
    EXPECT_GT(snap.accel_consumer_waits, 0u);
    EXPECT_EQ(0u, snap.int1_pended);
    drive.run(112896 + 20000);
    cdrom_debug_snapshot(&snap);
    EXPECT_EQ(1u, snap.int1_pended);
    cdrom_set_speed(1);
}

TEST_F(CdromRead, AHeldReadCountsItsDelayOnlyOnceTheSectorIsTaken)
{
    // However long the guest sits on INT1 short of a sector period, the next sector comes the same time
    // after its acknowledge: the hold stops the read's count, not only its end.
    std::vector<uint64_t> after_ack;
    for (const uint64_t sit : {0ull, 50000ull, 200000ull, 400000ull}) {
        drive.boot(s_cue);
        cdrom_set_speed(4);
        start_read(16);
        ASSERT_EQ(1, drive.wait(2000000, false).type) << sit;
        drive.run(sit);
        drive.ack();
        const uint64_t acked = psx_cycle_count;
        const Response next = drive.wait(2000000, false);
        ASSERT_EQ(1, next.type) << sit;
        after_ack.push_back(next.cycle - acked);
    }
    EXPECT_EQ(std::vector<uint64_t>(after_ack.size(), after_ack[0]), after_ack);
    EXPECT_GT(after_ack[0], 100000u);
    cdrom_set_speed(1);
}

TEST_F(CdromRead, WarmRoutes)
{
    drive.boot(s_cue);
    const int32_t entries[] = {1200, 1300};
    cdrom_register_warm_route(-1, entries, 2, 64);   // refused: negative trigger
    cdrom_register_warm_route(1000, entries, 0, 64); // refused: no entries
    cdrom_register_warm_route(1000, entries, 2, 99999);
    char json[512];
    auto stats = [&] {
        cdrom_warm_route_stats_json(json, sizeof json);
        return std::string(json);
    };
    EXPECT_NE(std::string::npos, stats().find("\"configured\":1,\"enabled\":1,\"armed\":0,\"active\":0,\"routes\":1,"
                                              "\"active_route\":-1,\"arm_lba\":1000,\"route_entries\":2,\"next_entry\":0,"
                                              "\"rate\":4096"));
    struct Case {
        std::vector<int32_t> setlocs;
        bool active;
        unsigned long long matches, mismatches;
    };
    const Case k_cases[] = {
        {{1000, 1200, 1300}, true, 1, 0},
        {{1000, 1200, 1200, 1300}, true, 1, 0}, // a repeat keeps it
        {{1000, 1250}, false, 0, 1},
        {{1000, 1200, 1250}, false, 1, 1},
        {{1200, 1300}, false, 0, 0}, // never armed
    };
    for (const Case &c : k_cases) {
        drive.boot(s_cue); // progress and counters start again; the route stays
        for (int32_t lba : c.setlocs)
            drive.command(0x02, msf(uint32_t(lba)));
        const std::string s = stats();
        EXPECT_NE(std::string::npos, s.find(std::string("\"active\":") + (c.active ? "1" : "0"))) << s;
        EXPECT_NE(std::string::npos, s.find("\"matches\":" + std::to_string(c.matches) + ",")) << s;
        EXPECT_NE(std::string::npos, s.find("\"mismatches\":" + std::to_string(c.mismatches) + ",")) << s;
    }
    // An active route sets the pace: 564480 / 4096 is below the floor of 500.
    drive.boot(s_cue);
    drive.command(0x02, msf(1000));
    drive.command(0x02, msf(1200));
    drive.command(0x06);
    const uint64_t before = cdrom_timing_total();
    fakes::dma_active = true;
    drive.run(2000);
    CdromTimingRecord r;
    ASSERT_TRUE(cdrom_timing_record(int64_t(before), &r));
    EXPECT_EQ(1200, r.lba);
    cdrom_warm_route_set_enabled(false);
    EXPECT_NE(std::string::npos, stats().find("\"enabled\":0,\"armed\":0,\"active\":0"));
    cdrom_warm_route_stats_json(nullptr, 10);
}

// The drive advanced as the service advances it, the clock first.
void advance_drive(uint32_t n)
{
    psx_cycle_count += n;
    cdrom_advance(n);
}

// The distance the service steps by is never late: the drive raises no interrupt in the span short of what
// cdrom_cycles_to_irq answers, taken as the service takes it (the span but its last cycle in one advance)
// nor cycle by cycle over the span's last 4,096 cycles (as conservative stepping takes it). Leaves the
// drive as it found it.
void distance_is_never_late(void)
{
    const uint32_t d = cdrom_cycles_to_irq(0xFF);
    if (d <= 1 || d == 0xFFFFFFFFu)
        return;
    static cdrom::State start;
    const uint64_t t0 = psx_cycle_count;
    const size_t irqs = fakes::irqs.size();
    std::memcpy(&start, &cdrom::g_cd, sizeof start);
    advance_drive(d - 1);
    EXPECT_EQ(irqs, fakes::irqs.size()) << "an interrupt within one advance of " << d - 1 << " cycles";
    std::memcpy(&cdrom::g_cd, &start, sizeof start);
    psx_cycle_count = t0;
    const uint32_t fine = std::min(d - 1, 4096u);
    if (d - 1 > fine)
        advance_drive(d - 1 - fine);
    for (uint32_t k = d - fine; k < d; ++k) {
        advance_drive(1);
        ASSERT_EQ(irqs, fakes::irqs.size()) << "an interrupt " << k << " cycles in, the answer was " << d;
    }
    std::memcpy(&cdrom::g_cd, &start, sizeof start);
    psx_cycle_count = t0;
    fakes::irqs.resize(irqs);
}

// Whenever the drive says an advance over `span` only counts down, advancing in two parts leaves it as
// one advance does (the per-call wait counts aside), raises nothing, and its next-event answer falls by
// the span. Leaves the drive as it found it; true when the drive said so.
bool advance_counts_down_holds(uint32_t span)
{
    const uint64_t t0 = psx_cycle_count;
    psx_cycle_count = t0 + span; // the drive is asked at the span's end, as the service asks it
    const bool says = cdrom_advance_counts_down(span);
    psx_cycle_count = t0;
    if (!says)
        return false;
    static cdrom::State start, whole;
    const size_t irqs = fakes::irqs.size();
    const uint32_t before = cdrom_cycles_to_irq(0xFF);
    std::memcpy(&start, &cdrom::g_cd, sizeof start);
    advance_drive(span);
    const uint32_t after = cdrom_cycles_to_irq(0xFF);
    std::memcpy(&whole, &cdrom::g_cd, sizeof whole);
    std::memcpy(&cdrom::g_cd, &start, sizeof start);
    psx_cycle_count = t0;
    advance_drive(span / 2);
    advance_drive(span - span / 2);
    EXPECT_EQ(after, cdrom_cycles_to_irq(0xFF)) << span;
    if (before != 0xFFFFFFFFu) {
        EXPECT_EQ(before - span, after) << span;
    }
    whole.warm_route_consumer_waits = cdrom::g_cd.warm_route_consumer_waits;
    EXPECT_EQ(0, std::memcmp(&whole, &cdrom::g_cd, sizeof whole)) << span;
    EXPECT_EQ(irqs, fakes::irqs.size()) << span;
    std::memcpy(&cdrom::g_cd, &start, sizeof start);
    psx_cycle_count = t0;
    return true;
}

TEST_F(CdromRead, AnAdvanceThatOnlyCountsDownMayBeSplitAnywhereAndTheDistanceIsNeverLate)
{
    struct Case {
        const char *name;
        int speed;
        bool warm_route, read;
        int ack_every; // acknowledge at every this many steps (0: never)
        bool dma;
        uint8_t command; // sent every 40 steps (0: none)
        bool twice;      // and again at once, queued behind the first one's interrupt
        bool some_refused; // the drive must answer no somewhere on the way
    };
    const Case k_cases[] = {
        {"reading at the disc rate, taken by DMA", 1, false, true, 1, true, 0, false, true},
        {"the guest sits on INT1 at the disc rate", 1, false, true, 0, false, 0, false, true},
        {"acknowledged late: the next data-ready report waits", 1, false, true, 100, false, 0, false, true},
        {"accelerated, the guest sits on INT1: the hold ends unseen", 4, false, true, 0, false, 0, false, true},
        {"warm route, the guest sits on INT1: held until taken", 1, true, true, 0, false, 0, false, true},
        {"idle, GetID's second response on its way", 1, false, false, 1, false, 0x1A, false, true},
        {"reading, GetID's second response on its way", 1, false, true, 1, false, 0x1A, false, true},
        {"idle, a command queued behind the INT3 before it", 1, false, false, 1, false, 0x01, true, true},
    };
    const int32_t entries[] = {1200, 1201, 1202, 1203};
    for (const Case &c : k_cases) {
        drive.boot(s_cue);
        cdrom_set_speed(c.speed);
        cdrom_warm_route_set_enabled(c.warm_route);
        if (c.warm_route)
            cdrom_register_warm_route(1000, entries, 4, 64);
        int yes = 0, no = 0;
        auto probe = [&] {
            distance_is_never_late();
            for (uint32_t span : {1u, 4999u, 60000u, 400000u})
                (advance_counts_down_holds(span) ? yes : no)++;
        };
        probe();
        drive.command(0x01);
        if (c.warm_route)
            drive.command(0x02, msf(1000));
        if (c.read)
            start_read(c.warm_route ? 1200 : 16);
        fakes::dma_active = c.dma;
        for (int i = 0; i < 300; ++i) {
            if (c.command && i % 40 == 0) {
                drive.send(c.command);
                if (c.twice)
                    drive.send(c.command);
            }
            probe();
            if (c.ack_every && i % c.ack_every == 0 && drive.flag()) {
                drive.ack();
                probe();
            }
            drive.run(7001);
        }
        fakes::dma_active = false;
        EXPECT_GT(yes, 0) << c.name;
        if (c.some_refused) {
            EXPECT_GT(no, 0) << c.name;
        }
    }
    cdrom_set_speed(1);
    cdrom_warm_route_set_enabled(true);
}

// The drive's counts-down answers over a grid of clocks and spans from now, as it keeps them (the first
// recomputing only where the drive forgot) and asked afresh; then a read's answers at clocks ahead of the
// drive standing now, back and forth, as the read takes them (the kept clock first) and asked afresh.
std::vector<bool> counts_down_grid(bool fresh)
{
    const uint64_t t0 = psx_cycle_count;
    std::vector<bool> out;
    for (uint64_t ahead : {0u, 900u, 5000u, 60000u, 451584u, 2000000u})
        for (uint32_t span : {1u, 4999u, 60000u, 400000u, 3000000u}) {
            psx_cycle_count = t0 + ahead;
            if (fresh)
                cdrom::forget_horizon();
            out.push_back(cdrom_advance_counts_down(span));
        }
    for (uint32_t ahead : {0u, 900u, 5000u, 60000u, 451584u, 2000000u, 60000u, 4999u, 1u}) {
        psx_cycle_count = t0 + ahead;
        if (fresh) {
            cdrom::forget_horizon();
            out.push_back(cdrom_advance_counts_down(ahead));
        } else {
            out.push_back(psx_cycle_count < g_cdrom_read_quiet_before || cdrom_read_counts_down(ahead));
        }
    }
    psx_cycle_count = t0;
    return out;
}

TEST_F(CdromRead, TheKeptCountsDownAnswerFollowsEveryChangeOfTheDriveAndOfTheDmaTransfer)
{
    std::vector<uint8_t> state(cdrom_snapshot_bytes());
    struct Action {
        const char *name;
        std::function<void(Drive &)> act;
    };
    const Action k_actions[] = {
        {"a command sent", [](Drive &d) { d.send(0x01); }},
        {"a second command queued", [](Drive &d) { d.send(0x01); d.send(0x01); }},
        {"the response read", [](Drive &d) { d.response(); }},
        {"acknowledged", [](Drive &d) { d.ack(); }},
        {"a sector taken by DMA", [](Drive &d) { d.dma_sector(512); }},
        {"the DMA transfer started", [](Drive &) { fakes::dma_active = true; }},
        {"the DMA transfer ended", [](Drive &) { fakes::dma_active = false; }},
        {"accelerated", [](Drive &) { cdrom_set_speed(4); }},
        {"back at the disc rate", [](Drive &) { cdrom_set_speed(1); }},
        {"time passed", [](Drive &d) { d.run(7001); }},
        {"the state read back", [&state](Drive &) {
             cdrom_snapshot_write(state.data());
             cdrom_snapshot_read(state.data(), uint32_t(state.size()));
         }},
        {"paused", [](Drive &d) { d.send(0x09); }},
        {"reading again", [this](Drive &) { start_read(40); }},
    };
    drive.boot(s_cue);
    drive.command(0x01);
    start_read(16);
    int differing = 0;
    for (int i = 0; i < 120; ++i) {
        const Action &a = k_actions[(i * 7) % std::size(k_actions)];
        const std::vector<bool> before = counts_down_grid(false);
        a.act(drive);
        const std::vector<bool> kept = counts_down_grid(false);
        const std::vector<bool> fresh = counts_down_grid(true);
        EXPECT_EQ(fresh, kept) << "after " << a.name << ", step " << i;
        differing += before != fresh;
        drive.run(3001);
    }
    EXPECT_GT(differing, 10); // the actions do move the answers

    // Accelerated, the guest sitting on INT1: whether the sector counts as taken is the DMA's transfer.
    drive.boot(s_cue);
    cdrom_set_speed(4);
    drive.command(0x01);
    start_read(16);
    ASSERT_EQ(1, drive.wait(200000000, false).type);
    for (bool active : {true, false, true}) {
        const std::vector<bool> before = counts_down_grid(false);
        fakes::dma_active = active;
        const std::vector<bool> fresh = counts_down_grid(true);
        EXPECT_NE(before, fresh) << active;
        cdrom::forget_horizon();
        fakes::dma_active = !active;
        counts_down_grid(false);
        fakes::dma_active = active;
        EXPECT_EQ(fresh, counts_down_grid(false)) << active;
    }
    fakes::dma_active = false;
    cdrom_set_speed(1);
}

// Where nothing holds the read (not accelerated, no warm route), the distance is exact: one cycle short of
// it the answer has only counted down to 1 with nothing raised, and at it the drive acts, raising an
// interrupt or moving its answer on (a sector landing leaves the next one a sector period away). Leaves the
// drive as it found it; true when there was an event to check.
bool distance_is_exact(void)
{
    const uint32_t d = cdrom_cycles_to_irq(0xFF);
    if (d <= 1 || d == 0xFFFFFFFFu)
        return false;
    static cdrom::State start;
    const uint64_t t0 = psx_cycle_count;
    const size_t irqs = fakes::irqs.size();
    std::memcpy(&start, &cdrom::g_cd, sizeof start);
    advance_drive(d - 1);
    EXPECT_EQ(1u, cdrom_cycles_to_irq(0xFF)) << "one cycle short of the answer " << d;
    EXPECT_EQ(irqs, fakes::irqs.size()) << "an interrupt short of the answer " << d;
    advance_drive(1);
    const uint32_t after = cdrom_cycles_to_irq(0xFF);
    EXPECT_TRUE(fakes::irqs.size() > irqs || after > 1)
        << "nothing happened at the answered cycle " << d << ", the answer is now " << after;
    std::memcpy(&cdrom::g_cd, &start, sizeof start);
    psx_cycle_count = t0;
    fakes::irqs.resize(irqs);
    return true;
}

TEST_F(CdromRead, WhereNothingHoldsTheReadTheDistanceIsExact)
{
    struct Case {
        const char *name;
        bool read;
        uint8_t mode;    // SetMode's byte for the read
        int ack_every;   // acknowledge at every this many steps (0: never)
        bool dma;
        uint8_t command; // sent every 40 steps (0: none)
    };
    const Case k_cases[] = {
        {"reading at the disc rate, taken by DMA", true, 0x00, 1, true, 0},
        {"reading at double speed, taken by DMA", true, 0x80, 1, true, 0},
        {"the guest sits on INT1 at the disc rate", true, 0x00, 0, false, 0},
        {"acknowledged late: the next data-ready report waits", true, 0x00, 100, false, 0},
        {"idle, GetID's responses presented", false, 0x00, 1, false, 0x1A},
        {"reading, GetStat's response presented between sectors", true, 0x00, 1, false, 0x01},
    };
    for (const Case &c : k_cases) {
        SCOPED_TRACE(c.name);
        drive.boot(s_cue);
        drive.command(0x01);
        if (c.read)
            start_read(16, c.mode);
        fakes::dma_active = c.dma;
        int checked = 0;
        for (int i = 0; i < 300; ++i) {
            if (c.command && i % 40 == 0)
                drive.send(c.command);
            checked += distance_is_exact();
            if (c.ack_every && i % c.ack_every == 0 && drive.flag()) {
                drive.ack();
                checked += distance_is_exact();
            }
            drive.run(7001);
        }
        fakes::dma_active = false;
        EXPECT_GT(checked, 0) << c.name;
    }
}

TEST_F(CdromRead, StateSectionRoundTripResumesTheStream)
{
    drive.boot(s_cue);
    EXPECT_EQ(4935u, cdrom_snapshot_bytes());
    start_read(16);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(1, drive.wait().type);
        drive.dma_sector(200); // part of the sector taken
    }
    std::vector<uint8_t> state(cdrom_snapshot_bytes());
    cdrom_snapshot_write(state.data());
    const uint64_t saved_at = psx_cycle_count;

    auto record = [&] {
        std::vector<std::pair<uint64_t, std::vector<uint8_t>>> seen;
        seen.emplace_back(0, drive.dma_sector(512)); // the rest of the current sector
        for (int i = 0; i < 4; ++i) {
            const Response r = drive.wait();
            seen.emplace_back(r.cycle - saved_at, drive.dma_sector(512));
        }
        return seen;
    };
    const auto first = record();
    EXPECT_FALSE(cdrom_snapshot_read(state.data(), uint32_t(state.size() - 1)));
    EXPECT_FALSE(cdrom_snapshot_read(nullptr, uint32_t(state.size())));
    psx_cycle_count = saved_at;
    ASSERT_TRUE(cdrom_snapshot_read(state.data(), uint32_t(state.size())));
    const auto second = record();
    EXPECT_EQ(first, second);
    EXPECT_EQ(2048u - 200 * 4, first[0].second.size());

    // The same bytes written again after a load: the section is stable.
    psx_cycle_count = saved_at;
    ASSERT_TRUE(cdrom_snapshot_read(state.data(), uint32_t(state.size())));
    std::vector<uint8_t> again(cdrom_snapshot_bytes());
    cdrom_snapshot_write(again.data());
    EXPECT_EQ(state, again);

    // The same through the section record the state code uses.
    ASSERT_EQ(4935u, g_cdrom_section.size());
    std::vector<uint8_t> via(g_cdrom_section.size());
    g_cdrom_section.write(via.data());
    EXPECT_EQ(state, via);
    EXPECT_EQ(1, g_cdrom_section.read(via.data(), uint32_t(via.size())));
    EXPECT_EQ(0, g_cdrom_section.read(via.data(), 4934));
    // The validator answers as the reader would, and changes nothing.
    ASSERT_NE(nullptr, g_cdrom_section.validate);
    EXPECT_EQ(1, g_cdrom_section.validate(via.data(), uint32_t(via.size())));
    EXPECT_EQ(0, g_cdrom_section.validate(via.data(), 4934));
    EXPECT_EQ(0, g_cdrom_section.validate(nullptr, uint32_t(via.size())));
    std::vector<uint8_t> other = via;
    other[1] ^= 0xFF;  // the status register
    ASSERT_EQ(1, g_cdrom_section.validate(other.data(), uint32_t(other.size())));
    std::vector<uint8_t> now(g_cdrom_section.size());
    g_cdrom_section.write(now.data());
    EXPECT_EQ(via, now);

    // With the read stream's section the whole ring comes back, not only the sector being read.
    std::vector<uint8_t> stream(g_cdrom_stream_section.size());
    g_cdrom_stream_section.write(stream.data());
    EXPECT_EQ(1, g_cdrom_stream_section.validate(stream.data(), uint32_t(stream.size())));
    EXPECT_EQ(0, g_cdrom_stream_section.validate(stream.data(), uint32_t(stream.size() - 1)));
    const auto third = record();
    psx_cycle_count = saved_at;
    ASSERT_TRUE(cdrom_snapshot_read(state.data(), uint32_t(state.size())));
    ASSERT_EQ(1, g_cdrom_stream_section.read(stream.data(), uint32_t(stream.size())));
    std::vector<uint8_t> stream_again(g_cdrom_stream_section.size());
    g_cdrom_stream_section.write(stream_again.data());
    EXPECT_EQ(stream, stream_again);
    EXPECT_EQ(third, record());
}

TEST_F(CdromRead, StateTimesAreRelative)
{
    drive.boot(s_cue);
    drive.send(0x01);
    drive.run(2000); // INT3 shown 3000 cycles from now
    std::vector<uint8_t> state(cdrom_snapshot_bytes());
    cdrom_snapshot_write(state.data());
    psx_cycle_count += 10000000;
    const size_t before = fakes::irqs.size();
    ASSERT_TRUE(cdrom_snapshot_read(state.data(), uint32_t(state.size())));
    const uint64_t loaded = psx_cycle_count;
    const Response r = drive.wait();
    ASSERT_GT(fakes::irqs.size(), before);
    EXPECT_EQ(loaded + 3000, r.cycle);

    // The lid: open in the state, it opens again and closes two seconds after the load.
    debug_force_cd_reinsert();
    drive.wait();
    cdrom_snapshot_write(state.data());
    drive.run(67737600 + 10);
    ASSERT_TRUE(cdrom_snapshot_read(state.data(), uint32_t(state.size())));
    EXPECT_FALSE(cdrom_has_disc());
    drive.run(67737600);
    EXPECT_TRUE(cdrom_has_disc());
    EXPECT_EQ(std::vector<uint8_t>{0x12}, drive.command(0x01).bytes);
    // Saved just after the lid closed (status 0x12): the next GetStat still reports bit 4 once.
    debug_force_cd_reinsert();
    drive.wait();
    drive.run(67737600);
    cdrom_snapshot_write(state.data());
    ASSERT_TRUE(cdrom_snapshot_read(state.data(), uint32_t(state.size())));
    EXPECT_EQ(std::vector<uint8_t>{0x12}, drive.command(0x01).bytes);
    EXPECT_EQ(std::vector<uint8_t>{0x02}, drive.command(0x01).bytes);
}

TEST_F(CdromRead, PostLoadBoost)
{
    drive.boot(s_cue);
    start_read(16);
    drive.run(3168); // read_delay now 900000
    std::vector<uint8_t> state(cdrom_snapshot_bytes());
    cdrom_snapshot_write(state.data());
    ASSERT_TRUE(cdrom_snapshot_read(state.data(), uint32_t(state.size())));
    cdrom_accelerate_after_savestate();
    EXPECT_EQ(180, cdrom_savestate_boost_vblanks_remaining());
    EXPECT_TRUE(cdrom_savestate_cd_wait_active());
    const uint64_t loaded = psx_cycle_count;
    const Response r = drive.wait();
    EXPECT_EQ(1, r.type);
    EXPECT_LE(r.cycle, loaded + 4096 + 5000);
    for (int i = 0; i < 180; ++i)
        cdrom_savestate_boost_vblank();
    EXPECT_EQ(0, cdrom_savestate_boost_vblanks_remaining());
    EXPECT_FALSE(cdrom_savestate_cd_wait_active());
}

TEST_F(CdromRead, LoadInProgressFollowsTheBursts)
{
    drive.boot(s_cue);
    s_frame_count = 1000;
    start_read(16);
    EXPECT_TRUE(cdrom_load_in_progress());
    EXPECT_TRUE(cdrom_data_read_active());
    ASSERT_EQ(1, drive.wait().type);
    drive.command(0x09);
    drive.wait();
    EXPECT_FALSE(cdrom_data_read_active());
    s_frame_count = 1030;
    EXPECT_TRUE(cdrom_load_in_progress());
    s_frame_count = 1031;
    EXPECT_FALSE(cdrom_load_in_progress());
    CdromReadBurst bursts[4];
    ASSERT_GE(cdrom_get_bursts(bursts, 4), 1);
    EXPECT_EQ(1000u, bursts[0].last_frame);
    EXPECT_EQ(1u, bursts[0].sectors);
}

TEST_F(CdromRead, Diagnostics)
{
    drive.boot(s_cue);
    cdrom_timing_reset();
    start_read(16);
    for (int i = 0; i < 3; ++i) {
        drive.wait();
        drive.dma_sector(512);
    }
    CdromLastSectorInfo info{};
    uint8_t copy[4096];
    EXPECT_EQ(2048, cdrom_debug_copy_last_sector(0, 4096, copy, &info));
    EXPECT_EQ(18, info.last_sector_lba);
    EXPECT_EQ(0, std::memcmp(copy, user(18).data(), 2048));
    EXPECT_EQ(48, cdrom_debug_copy_last_sector(2000, 4096, copy, nullptr));
    EXPECT_EQ(0, cdrom_debug_copy_last_sector(2048, 10, copy, nullptr));
    EXPECT_EQ(0, cdrom_debug_copy_last_sector(0, 10, nullptr, nullptr));

    char json[2048];
    cdrom_timing_stats_json(json, sizeof json);
    const std::string s = json;
    EXPECT_EQ(0u, s.find("\"stream_starts\":1,\"records\":3,\"dropped\":0,\"data_sectors\":3,\"schedule_exact\":3,"));
    EXPECT_NE(std::string::npos, s.find("\"intc_exposed\":3,\"exposure_delay_avg\":5000,\"exposure_delay_max\":5000"));

    const CdromCommandRecord *commands = nullptr;
    const uint64_t n = cdrom_debug_get_command_history(&commands);
    ASSERT_GE(n, 3u);
    EXPECT_EQ('C', commands[n - 1].kind);
    EXPECT_EQ(0x06, commands[n - 1].command);
    EXPECT_EQ(0x22, commands[n - 1].response[0]);
    const CdromSectorRecord *sectors = nullptr;
    EXPECT_EQ(3u, cdrom_debug_get_sector_history(&sectors));
    EXPECT_EQ(17, sectors[1].lba);
    EXPECT_EQ(0, std::memcmp(sectors[1].bytes, user(17).data(), 128));
    const CdromTraceEntry *trace = nullptr;
    EXPECT_GT(cdrom_debug_get_trace(&trace), 10u);
    cdrom_debug_clear_trace();
    EXPECT_EQ(0u, cdrom_debug_get_trace(nullptr));

    // Timing records older than the 4096 kept are gone.
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    fakes::dma_active = true;
    drive.run(451584 + 500 * 4500);
    const uint64_t total = cdrom_timing_total();
    CdromTimingRecord r;
    EXPECT_TRUE(cdrom_timing_record(int64_t(total - 4096), &r));
    EXPECT_FALSE(cdrom_timing_record(int64_t(total - 4097), &r));
    EXPECT_FALSE(cdrom_timing_record(int64_t(total), &r));
    EXPECT_FALSE(cdrom_timing_record(-1, &r));
    cdrom_set_speed(1);
    cdrom_set_instant_rate(32);
}

// Each trace entry holds the drive's state as it was at the event, with the slot and second-response
// fields derived from it; the ring keeps the newest entries and their sequence numbers.
TEST_F(CdromRead, TraceEntriesHoldTheStateOfTheirEvent)
{
    drive.boot(s_cue);
    cdrom_debug_clear_trace();
    struct Case {
        int32_t slot_length, slot_position;
        uint32_t pending_active;
        uint64_t due_after; // 0: no due time; else now + due_after - 1000 (so < 1000 is in the past)
        int32_t param_count, reading;
        uint8_t has_data;
        uint32_t delay;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0},
        {2340, 0, 1, 0, 3, 1, 1, 0},
        {2340, 2340, 1, 1000 + 77, 1, 0, 0, 77},
        {100, 101, 1, 500, 2, 1, 0, 0},
        {2048, 12, 1, 1000 + (1ull << 40), 16, 1, 1, 0x7FFFFFFF},
        {12, 11, 0x100, 1000 + 5, 0x101, 0x102, 1, 5}, // byte fields keep their low bytes
        {12, 11, 0, 1000 + 5, 0, 0, 1, 0},
    };
    cdrom::State &s = cdrom::g_cd;
    uint64_t seq = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(seq);
        psx_cycle_count = 50000 + seq * 1000;
        s.ring_read = int32_t(seq % cdrom::k_slots);
        s.ring[s.ring_read].length = c.slot_length;
        s.ring[s.ring_read].position = c.slot_position;
        s.pending.active = c.pending_active;
        s.pending.cmd = uint8_t(0x10 + seq);
        s.pending.due = c.due_after ? psx_cycle_count + c.due_after - 1000 : 0;
        s.param_count = c.param_count;
        s.reading = c.reading;
        s.response_count = 5;
        s.response_read = 2;
        s.index_reg = 1;
        s.stat_reg = 0x1A;
        s.request_reg = 0x80;
        s.irq_enable = 0x1F;
        s.irq_flag = 3;
        s.mode_reg = 0xA0;
        s.read_cmd = 0x1B;
        s.read_delay = -7 - int32_t(seq);
        g_debug_current_func_addr = 0x80010000u + uint32_t(seq);
        g_debug_last_store_pc = 0x80020000u + uint32_t(seq);
        s_frame_count = (1ull << 32) + 40 + seq;
        i_stat = 0x404;
        cdrom::trace('R', 0x1F801801u, 0xC0 + uint32_t(seq), uint8_t(seq));

        const CdromTraceEntry *ring = nullptr;
        ASSERT_EQ(seq + 1, cdrom_debug_get_trace(&ring));
        const CdromTraceEntry &e = ring[seq];
        EXPECT_EQ(seq, e.seq);
        EXPECT_EQ('R', e.code);
        EXPECT_EQ(0x1F801801u, e.address);
        EXPECT_EQ(0xC0 + seq, e.value);
        EXPECT_EQ(seq, e.extra);
        EXPECT_EQ(0x80010000u + seq, e.func);
        EXPECT_EQ(0x80020000u + seq, e.store_pc);
        EXPECT_EQ(40 + seq, e.frame);
        EXPECT_EQ(0x404u, e.i_stat);
        EXPECT_EQ(1, e.index_reg);
        EXPECT_EQ(0x1A, e.stat_reg);
        EXPECT_EQ(0x80, e.request_reg);
        EXPECT_EQ(0x1F, e.irq_enable);
        EXPECT_EQ(3, e.irq_flag);
        EXPECT_EQ(0xA0, e.mode_reg);
        EXPECT_EQ(uint8_t(c.param_count), e.param_count);
        EXPECT_EQ(2, e.response_read);
        EXPECT_EQ(5, e.response_count);
        EXPECT_EQ(c.has_data, e.slot_has_data);
        EXPECT_EQ(0x10 + seq, e.pending_cmd);
        EXPECT_EQ(uint8_t(c.pending_active), e.pending_active);
        EXPECT_EQ(uint8_t(c.reading), e.reading);
        EXPECT_EQ(0x1B, e.read_cmd);
        EXPECT_EQ(uint32_t(c.slot_position), e.slot_position);
        EXPECT_EQ(uint32_t(c.slot_length), e.slot_length);
        EXPECT_EQ(c.delay, e.second_response_delay);
        EXPECT_EQ(-7 - int32_t(seq), e.read_delay);
        // Entries not yet reached stay empty.
        EXPECT_EQ(0u, ring[seq + 1].seq);
        EXPECT_EQ(0, ring[seq + 1].code);
        ++seq;
    }

    // Past the ring's size the newest entries replace the oldest in place.
    cdrom_debug_clear_trace();
    for (uint32_t i = 0; i < k_cdrom_trace_entries + 3; ++i)
        cdrom::trace('W', 0x1F801800u, i, 0);
    const CdromTraceEntry *ring = nullptr;
    EXPECT_EQ(k_cdrom_trace_entries + 3u, cdrom_debug_get_trace(&ring));
    for (uint32_t index : {0u, 2u, 3u, k_cdrom_trace_entries - 1}) {
        const uint64_t expect = index < 3 ? k_cdrom_trace_entries + index : index;
        EXPECT_EQ(expect, ring[index].seq) << index;
        EXPECT_EQ(uint32_t(expect), ring[index].value) << index;
    }
    cdrom_debug_clear_trace();
    EXPECT_EQ(0u, cdrom_debug_get_trace(&ring));
    EXPECT_EQ(0u, ring[0].value);
    EXPECT_EQ(0, ring[0].code);
    s_frame_count = 0;
}

// Every access to one of the four ports leaves one entry: a read its value and the drive's state after it,
// a write its byte and the state before it. Addresses past the ports leave none.
TEST_F(CdromRead, PortAccessesAreTracedWithTheirState)
{
    drive.boot(s_cue);
    cdrom::State &s = cdrom::g_cd;
    s.index_reg = 1;
    s.irq_flag = 3;
    s.irq_enable = 0x1F;
    s.response_fifo[0] = 0x55;
    s.response_fifo[1] = 0x66;
    s.response_count = 2;
    s.response_read = 0;
    s.request_reg = 0;
    s.queued.busy = 0;
    s.pending.active = 0;
    cdrom_debug_clear_trace();
    struct Case {
        bool write;
        uint32_t address, value; // the value written, or the one the read returns
        bool traced;
        uint8_t index, irq_flag, response_read; // the entry's state
    };
    const Case cases[] = {
        {false, 0x1F801800u, 0x39, true, 1, 3, 0}, // status: index 1, no parameters, room, a response
        {false, 0x1F801803u, 0xE3, true, 1, 3, 0}, // index 1: the flags
        {false, 0x1F801801u, 0x55, true, 1, 3, 1}, // a response byte taken
        {false, 0x1F801801u, 0x66, true, 1, 3, 2},
        {false, 0x1F801800u, 0x19, true, 1, 3, 2}, // the whole response taken
        {true, 0x1F801800u, 0x102, true, 1, 3, 2}, // the index before the write
        {false, 0x1F801803u, 0x1F, true, 2, 3, 2}, // index 2: the enable bits
        {true, 0x1F801804u, 0x01, false, 0, 0, 0},
        {false, 0x1F801804u, 0x00, false, 0, 0, 0},
        {true, 0x1F801800u, 0x01, true, 2, 3, 2},
        {true, 0x1F801803u, 0x1F, true, 1, 3, 2}, // the acknowledge: the entry keeps the flags
        {false, 0x1F801803u, 0xE0, true, 1, 0, 2},
    };
    uint64_t seq = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.write ? "write " : "read ") << std::hex << c.address);
        if (c.write) {
            cdrom_write(c.address, c.value);
        } else {
            EXPECT_EQ(c.value, cdrom_read(c.address));
        }
        const CdromTraceEntry *ring = nullptr;
        ASSERT_EQ(seq + (c.traced ? 1 : 0), cdrom_debug_get_trace(&ring));
        if (!c.traced)
            continue;
        const CdromTraceEntry &e = ring[seq++];
        EXPECT_EQ(c.write ? 'W' : 'R', e.code);
        EXPECT_EQ(c.address, e.address);
        EXPECT_EQ(c.value & 0xFFu, e.value);
        EXPECT_EQ(1, e.extra);
        EXPECT_EQ(c.index, e.index_reg);
        EXPECT_EQ(c.irq_flag, e.irq_flag);
        EXPECT_EQ(c.response_read, e.response_read);
    }
    cdrom_debug_clear_trace();
}

TEST_F(CdromRead, ModDiscExtentAndPatches)
{
    PS1::ISOReader *image = iso_open(s_cue.c_str());
    ASSERT_NE(nullptr, image);
    const uint32_t sectors = image->GetSectorCount();
    fakes::reset_devices();
    fakes::mod_disc.extent_start = sectors + 10;
    fakes::mod_disc.extent_count = 5;
    fakes::mod_disc.extent_fill = 0xAB;
    fakes::mod_disc.patch = true;
    fakes::mod_disc.patch_lba = 16;
    fakes::mod_disc.patch_offset = 1;
    fakes::mod_disc.patch_value = 'X';
    EXPECT_EQ(sectors + 15, iso_sector_count(image));
    EXPECT_EQ(2, iso_track_count(image));
    EXPECT_EQ(sectors + 10, iso_track_start_lba(image, 2));
    uint8_t buffer[2352];
    ASSERT_EQ(1, iso_read_sector(image, sectors + 12, buffer, 2048));
    EXPECT_EQ(0xAB, buffer[100]);
    ASSERT_EQ(1, iso_read_sector(image, 16, buffer, 2048));
    EXPECT_EQ('X', buffer[1]); // "CD001" patched
    ASSERT_EQ(1, iso_read_raw_sector(image, 16, buffer, 2352));
    EXPECT_EQ('X', buffer[25]);
    EXPECT_EQ(0, iso_read_sector(image, 16, buffer, 2047));
    EXPECT_EQ(0, iso_read_raw_sector(image, 16, buffer, 2351));
    iso_close(image);
    fakes::reset_devices();
    EXPECT_EQ(0, iso_read_sector(nullptr, 0, buffer, 2048));
    EXPECT_EQ(1, iso_track_count(nullptr));
    EXPECT_EQ(0u, iso_sector_count(nullptr));
}

} // namespace
