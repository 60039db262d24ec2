// The demo: one game step of the portable logic (car, lap timing, attract driver, camera), and the
// asset pipeline's heavy steps (an MDEC frame, the whole movie, the XA music).
#include "tools/demo_assets/assets.h"

extern "C" {
#include "demo/logic/ai.h"
#include "demo/logic/camera.h"
#include "demo/logic/car.h"
#include "demo/logic/fixmath.h"
#include "demo/logic/race.h"
#include "demo/logic/track.h"
}

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Car, race and camera carry over from one pass to the next, so each pass times a later moment of
// the drive, not the same step again.
void BM_GameStep(benchmark::State &state)
{
    fx_init();
    auto track = std::make_unique<Track>();
    track_build(track.get());
    CarState car;
    RaceState race;
    Camera cam;
    car_place(&car, track.get(), 0, 0);
    race_start(&race, 1000, 0);
    cam_reset(&cam, &car);
    for (auto _ : state) {
        CarControls c{0, 0, 0};
        // The order matters: ai_drive fills the controls that car_step uses, and the lap timing
        // and the camera then read the car after its move.
        ai_drive(track.get(), &car, &c);
        car_step(&car, &c, track.get());
        race_update(&race, track.get(), car.pos.seg);
        cam_follow(&cam, &car);
        CamView view;
        cam_view(&cam, &view);
        benchmark::DoNotOptimize(view);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameStep);

void BM_TrackLocateFullSearch(benchmark::State &state)
{
    fx_init();
    auto track = std::make_unique<Track>();
    track_build(track.get());
    int32_t i = 0;
    for (auto _ : state) {
        TrackPos p;
        const TrackSegment &s = track->seg[i++ % track->count];
        // The coordinates are in 1/256 of the segment's units, so the point lies about 19.5 units
        // from its x and 11.7 from its z.
        track_locate(track.get(), s.x * 256 + 5000, s.z * 256 - 3000, -1, &p);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_TrackLocateFullSearch);

void BM_MdecEncodeFrame(benchmark::State &state)
{
    // Built once outside the loop, so drawing the frame is not timed.
    const RgbImage img = assets::make_intro_frame(24, assets::k_intro_frames);
    for (auto _ : state) {
        // Starts empty in each pass, so the vector's growth is part of the cost.
        std::vector<uint16_t> coded;
        benchmark::DoNotOptimize(mdec_encode_fit(img, mdec_demo_tables(), assets::k_intro_frame_budget, &coded));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MdecEncodeFrame)->Unit(benchmark::kMillisecond);

void BM_IntroMovie(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(assets::make_intro_movie());
}
// A fixed count of two replaces the library's own search for a run length, as each pass makes the
// whole movie.
BENCHMARK(BM_IntroMovie)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_MusicXa(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(assets::make_music_xa());
}
BENCHMARK(BM_MusicXa)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
