// The demo's portable game logic, built for the host: maths, circuit, car, laps, attract driver, camera.
#include "demo/logic/ai.h"
#include "demo/logic/camera.h"
#include "demo/logic/car.h"
#include "demo/logic/fixmath.h"
#include "demo/logic/race.h"
#include "demo/logic/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr double k_pi = 3.14159265358979323846;

// Builds the circuit on the first call and hands the same one to later callers. It is const
// because the tests share it. The fixed-point maths is set up before the circuit is built.
const Track &the_track()
{
    static std::unique_ptr<Track> track = [] {
        fx_init();
        auto t = std::make_unique<Track>();
        track_build(t.get());
        return t;
    }();
    return *track;
}

// A full turn is 4096 steps and 1.0 is 4096. The range runs one turn below zero and one turn past
// the first, so the wrapping of negative and large angles is tested too.
TEST(DemoFixmath, SineAndCosineFollowTheCircleToOneStep)
{
    fx_init();
    for (int32_t a = -4096; a < 8192; ++a) {
        const double r = a * 2 * k_pi / 4096;
        ASSERT_NEAR(fx_sin(a), 4096 * std::sin(r), 1.0) << a;
        ASSERT_NEAR(fx_cos(a), 4096 * std::cos(r), 1.0) << a;
    }
    // On the axes the values must be exact, not just within one step.
    EXPECT_EQ(fx_sin(1024), 4096);
    EXPECT_EQ(fx_sin(0), 0);
    EXPECT_EQ(fx_cos(2048), -4096);
}

TEST(DemoFixmath, Atan2MeasuresFromPlusYTowardsPlusX)
{
    fx_init();
    struct Case {
        int32_t x, y, angle;
    };
    const Case k_cases[] = {
        {0, 1, 0},          {1, 0, 1024},       {0, -1, 2048},     {-1, 0, 3072},   {1, 1, 512},
        {-5, -5, 2560},     {0, 0, 0},          {1000000000, 1, 1024}, {-3, 1000000000, 0},
        {2000000000, -2000000000, 1536}, {-2147483647, 0, 3072},
    };
    // Compares through fx_angle_diff so that 4095 and 0 count as one step apart. A plain
    // subtraction would call the case (-3, 1000000000) wrong if it came out as 4095.
    for (const Case &c : k_cases)
        EXPECT_NEAR(fx_angle_diff(fx_atan2(c.x, c.y), c.angle), 0, 1) << c.x << "," << c.y;
    // Every heading survives a round trip through its unit vector, at several lengths.
    for (int32_t a = 0; a < 4096; a += 7)
        for (int32_t scale : {1, 40, 10000}) {
            // The largest value is 4096 * 10000, about 41 million, which fits in 32 bits.
            const int32_t x = fx_sin(a) * scale, y = fx_cos(a) * scale;
            ASSERT_LE(std::abs(fx_angle_diff(fx_atan2(x, y), a)), 1) << a << " x" << scale;
        }
}

TEST(DemoFixmath, SquareRootsAreFloors)
{
    const uint32_t k_values[] = {0, 1, 2, 3, 4, 15, 16, 17, 65535, 65536, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF,
                                 4294836225u /* 65535^2 */, 4294836224u};
    for (uint32_t v : k_values) {
        // Held in 64 bits because the check squares r + 1: for the largest inputs that is 65536 *
        // 65536, which would wrap to 0 in 32 bits.
        const uint64_t r = fx_isqrt(v);
        EXPECT_LE(r * r, v);
        EXPECT_GT((r + 1) * (r + 1), v) << v;
        EXPECT_EQ(fx_isqrt64(v), r);
    }
    EXPECT_EQ(fx_isqrt64(0xFFFFFFFFFFFFFFFFull), 0xFFFFFFFFu);
    // 0xFFFFFFFE00000001 is exactly 0xFFFFFFFF squared, so one less has to give the next lower
    // root. Such edges show an error of one that most other inputs hide.
    EXPECT_EQ(fx_isqrt64(0xFFFFFFFE00000001ull), 0xFFFFFFFFu);
    EXPECT_EQ(fx_isqrt64(0xFFFFFFFE00000000ull), 0xFFFFFFFEu);
    // The smallest 32-bit number has no positive counterpart in 32 signed bits, so its length of
    // 2^31 needs an unsigned result.
    EXPECT_EQ(fx_length(-2147483647 - 1, 0), 2147483648u);
    EXPECT_EQ(fx_length(3, -4), 5u);
}

TEST(DemoFixmath, AngleDifferencesFoldIntoHalfATurn)
{
    struct Case {
        int32_t a, b, diff;
    };
    // Results run from -2048 to 2047. 10 - 4090 is -4080, and a full turn more makes 16. Exactly
    // half a turn gives -2048 whichever way round it is asked.
    const Case k_cases[] = {{10, 4090, 16}, {4090, 10, -16}, {2048, 0, -2048}, {0, 2048, -2048},
                            {2047, 0, 2047}, {100000, 99999, 1}, {-1, 0, -1}};
    for (const Case &c : k_cases)
        EXPECT_EQ(fx_angle_diff(c.a, c.b), c.diff) << c.a << " - " << c.b;
}

TEST(DemoFixmath, ViewRotationsPutTheLookDirectionOnPlusZ)
{
    fx_init();
    for (int32_t yaw : {0, 300, 1024, 2500, 4000}) {
        FxMatrix m;
        fx_matrix_yaw(yaw, &m);
        // Yaw 0 looks along +z and grows towards +x, so the right-hand vector is the heading
        // turned by another quarter. Both are 4096 long.
        const int32_t ahead[3] = {fx_sin(yaw), 0, fx_cos(yaw)}, right[3] = {fx_cos(yaw), 0, -fx_sin(yaw)};
        int32_t v[3];
        fx_matrix_apply(&m, ahead, v);
        EXPECT_NEAR(v[0], 0, 2);
        EXPECT_NEAR(v[2], 4096, 2);
        fx_matrix_apply(&m, right, v);
        EXPECT_NEAR(v[0], 4096, 2) << "right of the heading is +x";
        FxMatrix t, id;
        // The transpose of a rotation is its inverse, so the product must be the identity, with
        // 4096 on the diagonal. The tolerance of 3 covers rounding in the products.
        fx_matrix_transpose(&m, &t);
        fx_matrix_mul(&m, &t, &id);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(id.m[i][j], i == j ? 4096 : 0, 3);
    }
    FxMatrix p;
    fx_matrix_pitch(CAM_PITCH, &p);
    // y points down in these axes, so a positive y here lies below the horizon.
    const int32_t below_ahead[3] = {0, fx_sin(CAM_PITCH), fx_cos(CAM_PITCH)};
    int32_t v[3];
    fx_matrix_apply(&p, below_ahead, v);
    EXPECT_NEAR(v[1], 0, 2) << "a positive pitch looks down";
    EXPECT_NEAR(v[2], 4096, 2);
}

TEST(DemoTrack, IsAClosedLoopOfEvenSegments)
{
    const Track &t = the_track();
    ASSERT_GT(t.count, 100);
    ASSERT_LE(t.count, TRACK_MAX_SEGMENTS);
    int64_t total = 0;
    for (int32_t i = 0; i < t.count; ++i) {
        // The modulo joins the last segment to the first, so the closing stretch is held to the
        // same checks as the others.
        const TrackSegment &s = t.seg[i], &n = t.seg[(i + 1) % t.count];
        EXPECT_GE(s.length, 200) << i;
        EXPECT_LE(s.length, 700) << i;
        // The distance of a segment is the exact sum of the lengths before it, so progress along
        // the lap has no gaps or jumps at the joints.
        EXPECT_EQ(s.distance, total) << i;
        total += s.length;
        // Directions and normals are unit length; the normal points right of the direction.
        EXPECT_NEAR(std::hypot(s.dir_x, s.dir_z), 4096, 3);
        EXPECT_NEAR(std::hypot(s.nx, s.nz), 4096, 3);
        // Heading along +z, the direction is (0, 4096) and a normal to the right is (4096, 0),
        // which gives 4096 * 4096. A normal on the left would make it negative.
        EXPECT_GT(int64_t(s.nx) * s.dir_z - int64_t(s.nz) * s.dir_x, 0) << i;
        EXPECT_NEAR(std::hypot(double(n.x - s.x), double(n.z - s.z)), s.length, 1.0);
        EXPECT_LE(std::abs(s.turn), 400) << "no kink sharper than about 35 degrees";
        // The circuit stays inside the coordinate range the model's 16-bit vertices can hold.
        EXPECT_LT(std::abs(s.x) + TRACK_SCENERY_HALF, 32767);
        EXPECT_LT(std::abs(s.z) + TRACK_SCENERY_HALF, 32767);
    }
    EXPECT_EQ(t.length, total);
    // Clockwise seen from above: the turns add up to one right-hand turn.
    int32_t turning = 0;
    for (int32_t i = 0; i < t.count; ++i)
        turning += t.seg[i].turn;
    // The sum is exact, since rounding a turn must not leave the loop slightly open. An
    // anticlockwise circuit would give -4096.
    EXPECT_EQ(turning, 4096);
}

TEST(DemoTrack, LocatesPointsAcrossAndAlongEverySegment)
{
    const Track &t = the_track();
    for (int32_t i = 0; i < t.count; ++i) {
        const TrackSegment &s = t.seg[i];
        for (int32_t offset : {0, -300, TRACK_KERB_HALF}) {
            // A point a third of the way along the segment, offset across it.
            const int32_t along = s.length / 3;
            // Positions are in 256ths of a unit and directions in 4096ths, so units times
            // direction times 256 / 4096 leaves a division by 16. The vector (dir_z, -dir_x)
            // points right: with direction (0, 4096), an offset of 300 adds 300 * 256 to x.
            const int32_t x = s.x * 256 + s.dir_x * along / 16 + s.dir_z * offset / 16;
            const int32_t z = s.z * 256 + s.dir_z * along / 16 - s.dir_x * offset / 16;
            TrackPos full, hinted;
            track_locate(&t, x, z, -1, &full);
            // The hint is two segments off on purpose. A search from a nearby segment must find
            // exactly what the search of the whole circuit, asked for with -1, finds.
            track_locate(&t, x, z, track_wrap(&t, i + 2), &hinted);
            ASSERT_EQ(full.seg, i) << "offset " << offset;
            EXPECT_EQ(std::memcmp(&full, &hinted, sizeof full), 0);
            EXPECT_NEAR(full.lateral / 256.0, offset, 2.0);
            EXPECT_NEAR(full.along / 256.0, along, 2.0);
            EXPECT_EQ(full.progress, s.distance * 256 + full.along);
        }
        // Off the road, inside a bend, the nearest centre line may belong to a neighbour.
        for (int32_t offset : {-700, 700, -TRACK_GRASS_HALF, TRACK_GRASS_HALF}) {
            const int32_t x = s.x * 256 + s.dir_z * offset / 16, z = s.z * 256 - s.dir_x * offset / 16;
            TrackPos p;
            track_locate(&t, x, z, i, &p);
            TrackPos full;
            track_locate(&t, x, z, -1, &full);
            EXPECT_EQ(std::memcmp(&full, &p, sizeof p), 0);
            // The start of segment i is itself only the offset away, so the nearest centre line
            // cannot be further. The 512 allows two units of rounding.
            EXPECT_LE(std::abs(p.lateral), std::abs(offset) * 256 + 512);
            // Distance between two segments across the lap's joint. With 200 segments, segment 199
            // seen from segment 0 is 199 + 100, wrapped to 99, less 100, which is -1: one apart
            // and not 199.
            const int32_t apart = std::abs(track_wrap(&t, p.seg - i + t.count / 2) - t.count / 2);
            EXPECT_LE(apart, 3) << i << " offset " << offset;
        }
    }
}

// A square circuit of straights (for the car's straight-line behaviour), 500 units a segment.
const Track &square_track()
{
    static std::unique_ptr<Track> track = [] {
        fx_init();
        auto t = std::make_unique<Track>();
        // Taken in this order, the corners go clockwise seen from above, the same way round as the
        // real circuit.
        const int32_t corners[4][2] = {{-12000, -12000}, {-12000, 12000}, {12000, 12000}, {12000, -12000}};
        int32_t n = 0;
        for (int c = 0; c < 4; ++c) {
            const int32_t *a = corners[c], *b = corners[(c + 1) % 4];
            for (int k = 0; k < 48; ++k, ++n) {
                // A side is 24000 units in 48 steps of 500. The end corner is left out, because
                // the next side begins with it.
                t->seg[n].x = a[0] + (b[0] - a[0]) * k / 48;
                t->seg[n].z = a[1] + (b[1] - a[1]) * k / 48;
            }
        }
        t->count = n;
        // Only the positions are set by hand. The rest of the segment data is left to
        // track_finish, which needs the count set first.
        track_finish(t.get());
        return t;
    }();
    return *track;
}

struct Drive {
    CarState car{};
    RaceState race{};
    // Numbers of frames and not of separate occasions: a car that spends a second on the grass
    // adds 30.
    int hits = 0, grass = 0, skids = 0;
};

// Runs the attract driver (or the given controls) for up to `frames` frames of a race.
void drive(Drive &d, int laps, int frames, const CarControls *fixed = nullptr)
{
    const Track &t = the_track();
    car_place(&d.car, &t, 0, 0);
    race_start(&d.race, laps, 0);
    for (int f = 0; f < frames && !d.race.finished; ++f) {
        // Neutral controls during the countdown. The car is still stepped then, so the physics
        // runs from the first frame as in a race.
        CarControls c{0, 0, 0};
        if (race_running(&d.race)) {
            if (fixed)
                c = *fixed;
            else
                ai_drive(&t, &d.car, &c);
        }
        // The car moves first, so that race_update sees the segment reached in this frame and not
        // the one before.
        car_step(&d.car, &c, &t);
        race_update(&d.race, &t, d.car.pos.seg);
        d.hits += (d.car.events & CAR_EV_HIT) != 0;
        d.skids += (d.car.events & CAR_EV_SKID) != 0;
        d.grass += d.car.surface == CAR_SURFACE_GRASS;
    }
}

TEST(DemoAttractDriver, LapsTheCircuitCleanlyAndTheSameEveryTime)
{
    Drive a, b;
    // At 30 frames a second the limit is 9000 frames, five minutes. It ends the run of a driver
    // that gets stuck, and the check for a finished race then fails.
    drive(a, 3, 30 * 60 * 5);
    drive(b, 3, 30 * 60 * 5);
    ASSERT_TRUE(a.race.finished);
    EXPECT_EQ(a.race.laps_done, 3);
    EXPECT_EQ(a.hits, 0);
    EXPECT_EQ(a.grass, 0);
    // A good lap takes between 30 and 50 seconds, counted in frames: 900 to 1500.
    EXPECT_GE(a.race.best_lap, 30 * 30);
    EXPECT_LE(a.race.best_lap, 50 * 30);
    // The whole state is compared, not just the lap times, because a recorded or repeated run can
    // drift apart from a single bit.
    EXPECT_EQ(std::memcmp(&a.car, &b.car, sizeof a.car), 0);
    EXPECT_EQ(a.race.frame, b.race.frame);
}

TEST(DemoCar, AcceleratesBrakesAndReverses)
{
    const Track &t = square_track();
    CarState car;
    car_place(&car, &t, 0, 0);
    // The fields are steering, throttle and brake, with 255 as a pedal fully down.
    const CarControls full{0, 255, 0}, stop{0, 0, 255}, idle{0, 0, 0};
    int frames = 0;
    // The frame limit keeps a car that never gets up to speed from hanging the test. The bounds
    // below then report it.
    while (car.speed < CAR_TOP_SPEED * 9 / 10 && frames < 1000) {
        car_step(&car, &full, &t);
        ++frames;
    }
    EXPECT_GT(frames, 4 * 30) << "not instant";
    EXPECT_LT(frames, 12 * 30);
    for (int i = 0; i < 600; ++i)
        car_step(&car, &full, &t);
    EXPECT_LE(car.speed, CAR_TOP_SPEED);
    EXPECT_EQ(car.gear, 5);
    // Speed is in 256ths of a unit per frame, at 30 frames a second and 40 units to the metre, and
    // 36 / 10 turns metres a second into km/h. A speed of 10240 is 40 units a frame, so 30 m/s or
    // 108 km/h.
    EXPECT_EQ(car_speed_kmh(&car), car.speed * 30 * 36 / (256 * 40 * 10));
    frames = 0;
    while (car.speed > 0 && frames < 1000) {
        car_step(&car, &stop, &t);
        ++frames;
    }
    EXPECT_LT(frames, 3 * 30) << "braking from top speed";
    // The brake stays down after the car has stopped, and that alone selects reverse.
    for (int i = 0; i < 120; ++i)
        car_step(&car, &stop, &t);
    EXPECT_LT(car.speed, 0) << "the brake reverses from a standstill";
    // Allows one unit a frame of overshoot beyond the reverse limit.
    EXPECT_GE(car.speed, -CAR_REVERSE_SPEED - 256);
    for (int i = 0; i < 120; ++i)
        car_step(&car, &idle, &t);
    EXPECT_EQ(car.speed, 0) << "rolling resistance stops the car";
}

TEST(DemoCar, SteeringTurnsTheWayItIsPushed)
{
    const Track &t = the_track();
    for (int32_t steer : {-128, 127}) {
        CarState car;
        car_place(&car, &t, 0, 0);
        const int32_t start = car.heading;
        const CarControls c{steer, 255, 0};
        for (int i = 0; i < 40; ++i)
            car_step(&car, &c, &t);
        // The heading has 65536 steps to a turn. Shifting by 4 gives the 4096 steps that
        // fx_angle_diff works in, which also handles a turn through north. 100 of those steps are
        // about 9 degrees.
        const int32_t turned = fx_angle_diff(car.heading >> 4, start >> 4);
        if (steer > 0) {
            EXPECT_GT(turned, 100);
        } else {
            EXPECT_LT(turned, -100);
        }
    }
    // Standing still, steering does not turn the car.
    CarState car;
    car_place(&car, &t, 0, 0);
    const int32_t start = car.heading;
    // Full steering with no throttle. The heading has to stay exactly the same, since any creep
    // would turn a parked car.
    const CarControls c{127, 0, 0};
    for (int i = 0; i < 30; ++i)
        car_step(&car, &c, &t);
    EXPECT_EQ(car.heading, start);
}

TEST(DemoCar, TheBarrierHoldsAndTheGrassSlows)
{
    // Full throttle, steering right: the car leaves the road, slows on the grass and hits the barrier,
    // but never passes it.
    Drive d;
    const CarControls c{60, 255, 0};
    drive(d, 1, 30 * 30, &c);
    EXPECT_GT(d.grass, 0);
    EXPECT_GT(d.hits, 0);
    const Track &t = the_track();
    CarState car;
    car_place(&car, &t, 0, 0);
    for (int i = 0; i < 30 * 30; ++i) {
        car_step(&car, &c, &t);
        // The lateral position is in 256ths of a unit, hence the factor. It is checked after each
        // step, so passing the barrier for even one frame is caught.
        ASSERT_LE(std::abs(car.pos.lateral), TRACK_GRASS_HALF * 256) << i;
        // The first 200 frames are left out to give a car that arrives at speed time to slow down.
        // After that it may exceed the grass speed by 16 units a frame.
        if (car.surface == CAR_SURFACE_GRASS && i > 200) {
            EXPECT_LE(car.speed, CAR_GRASS_SPEED + 16 * 256);
        }
    }
}

TEST(DemoRace, CountsDownThenTimesLapsThroughEveryCheckpoint)
{
    const Track &t = the_track();
    RaceState r;
    // A record of 0 means that there is none yet, so the first completed lap becomes the best.
    race_start(&r, 2, 0);
    int counts = 0, go_at = -1;
    for (int f = 0; f < RACE_COUNTDOWN_FRAMES; ++f) {
        const int32_t ev = race_update(&r, &t, 0);
        counts += (ev & RACE_EV_COUNT) != 0;
        if (ev & RACE_EV_GO)
            go_at = f;
    }
    EXPECT_EQ(counts, 3);
    EXPECT_EQ(go_at, RACE_COUNTDOWN_FRAMES - 1);
    EXPECT_TRUE(race_running(&r));

    // Drive the segments in order: a lap needs every checkpoint, and then the line.
    auto run = [&](int32_t from, int32_t to, int32_t step) {
        int32_t events = 0;
        for (int32_t s = from; s != to; s += step)
            events |= race_update(&r, &t, track_wrap(&t, s));
        return events;
    };
    int32_t ev = run(0, t.count, 1);
    EXPECT_TRUE(ev & RACE_EV_CHECKPOINT);
    EXPECT_FALSE(ev & RACE_EV_LAP);
    // The range above stopped at the last segment. Only this return to segment 0 crosses the line.
    ev = race_update(&r, &t, 0);
    ASSERT_TRUE(ev & RACE_EV_LAP);
    EXPECT_TRUE(ev & RACE_EV_BEST) << "the first lap is the best one";
    // The clock counts updates: t.count of them round the circuit and one more for crossing the
    // line.
    EXPECT_EQ(r.last_lap, t.count + 1);
    EXPECT_EQ(r.best_lap, r.last_lap);

    // Backwards over the line, and a jump from the first quarter to the end: no lap.
    EXPECT_FALSE(run(0, -5, -1) & RACE_EV_LAP);
    // The jump skips the checkpoints in between, so crossing the line forwards is not enough to
    // complete a lap.
    EXPECT_FALSE(run(t.count - 5, t.count + 3, 1) & RACE_EV_LAP);
    EXPECT_EQ(r.laps_done, 1);

    // A slower second lap is not a best lap; it finishes the race.
    ev = run(3, 2 * t.count, 1) | race_update(&r, &t, 0);
    EXPECT_TRUE(ev & RACE_EV_LAP);
    EXPECT_FALSE(ev & RACE_EV_BEST);
    EXPECT_TRUE(ev & RACE_EV_FINISH);
    EXPECT_TRUE(r.finished);
    // After the finish an update reports no events, wherever the car is.
    EXPECT_EQ(race_update(&r, &t, 10), 0);
}

TEST(DemoRace, AnEarlierRecordStandsUntilBeaten)
{
    const Track &t = the_track();
    RaceState r;
    // The record of 100 frames is shorter than any lap can be here, because the circuit has more
    // than 100 segments and is driven at one a frame.
    race_start(&r, 3, 100);
    for (int f = 0; f < RACE_COUNTDOWN_FRAMES; ++f)
        race_update(&r, &t, 0);
    for (int32_t s = 0; s < t.count; ++s)
        race_update(&r, &t, s);
    const int32_t ev = race_update(&r, &t, 0);
    EXPECT_TRUE(ev & RACE_EV_LAP);
    EXPECT_FALSE(ev & RACE_EV_BEST);
    EXPECT_EQ(r.best_lap, 100);
}

TEST(DemoRace, FormatsTimes)
{
    struct Case {
        int32_t frames;
        const char *text;
    };
    // Times are cut, not rounded: 29 frames are 0.966 seconds and show as .96. 1234 frames are 41
    // seconds and 4 frames, so .13. From 18000 frames, ten minutes, the text stays at 9:59.99, and
    // a negative count shows as zero.
    const Case k_cases[] = {{0, "0:00.00"},     {1, "0:00.03"},   {29, "0:00.96"}, {30, "0:01.00"},
                            {1234, "0:41.13"},  {1800, "1:00.00"}, {-5, "0:00.00"}, {17999, "9:59.96"},
                            {18000, "9:59.99"}, {0x7FFFFFFF / 100, "9:59.99"}};
    for (const Case &c : k_cases) {
        // Seven characters and the closing zero fill the buffer exactly, so a two-digit minute
        // would not fit.
        char out[8];
        race_format_time(c.frames, out);
        EXPECT_STREQ(out, c.text) << c.frames;
    }
}

TEST(DemoCamera, LooksAtTheCarFromBehindAndAbove)
{
    const Track &t = the_track();
    for (int32_t seg : {0, 40, 77, 120}) {
        CarState car;
        car_place(&car, &t, seg, 0);
        Camera cam;
        cam_reset(&cam, &car);
        CamView view;
        cam_view(&cam, &view);
        const int32_t car_at[3] = {car.x >> 8, 0, car.z >> 8};
        int32_t sx = 0, sy = 0;
        const int32_t depth = cam_project(&view, car_at, &sx, &sy);
        // The depth lies a little off the camera's distance because the view is tilted and the
        // camera stands above the car.
        EXPECT_NEAR(depth, CAM_DISTANCE, 200);
        // 160 is the middle of a 320-pixel line and 120 the middle of 240 lines. y grows
        // downwards, so below the middle means greater than 120.
        EXPECT_NEAR(sx, 160, 2) << seg;
        EXPECT_GT(sy, 120) << "the car sits below the middle of the screen";
        EXPECT_LT(sy, 240);
        // The camera itself maps to the view origin.
        const int32_t eye[3] = {cam.x >> 8, cam.y >> 8, cam.z >> 8};
        int32_t v[3];
        fx_matrix_apply(&view.rotation, eye, v);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(v[k] + view.translation[k], 0, 2);
        // A point far ahead on the road is in front and near the horizon.
        int32_t fx, fz;
        track_point(&t, seg + 2, 0, &fx, &fz);
        const int32_t far[3] = {fx, 0, fz};
        EXPECT_GT(cam_project(&view, far, &sx, &sy), depth);
    }
}

TEST(DemoCamera, SwingsRoundBehindATurningCar)
{
    const Track &t = the_track();
    CarState car;
    car_place(&car, &t, 0, 0);
    Camera cam;
    cam_reset(&cam, &car);
    // 16384 of 65536 steps. The mask wraps the sum back into 16 bits when it passes a full turn.
    car.heading = (car.heading + 16384) & 0xFFFF; // a quarter turn at once
    for (int i = 0; i < 60; ++i)
        cam_follow(&cam, &car);
    // The camera has 60 frames to close the gap and must settle on the heading, not circle past it
    // or stop short.
    EXPECT_NEAR(fx_angle_diff(cam.yaw >> 4, car.heading >> 4), 0, 2);
}

} // namespace
