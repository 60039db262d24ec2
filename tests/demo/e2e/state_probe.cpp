// tests/demo/e2e/state_probe.cpp — linked into a test copy of the executable for the save-state harness. It
// saves and loads through the runtime's own requests and records, once per frame, the digests of every part
// of the machine, so a test can compare a run with loads against an uninterrupted one frame by frame.
// Driven by the environment:
//   PROBE_DIGESTS=FILE   each frame hook appends "frame wav_frames cpu clk tim ram dirty av aux cd spad dma
//                        sioR sioP sioM sioT" (hexadecimal digests)
//   PROBE_PLAN=F:C:K,... save points in order: slot 0 is saved at host frame F (C = 0: asked from the frame
//                        hook; C > 0: at the first safe point C cycles or more after that frame's vblank); the
//                        file is copied to PROBE_OUT/point_N.pst with its frame in point_N.frame and the memory
//                        cards in point_N.card1/2; with K > 0 it is loaded again K frames later and the run
//                        goes on from there
// Memory cards are kept out of states on purpose (a load never takes a player's card saves back): a load here
// puts back the cards of the moment the point was saved, as the uninterrupted run had them.
//   PROBE_LOAD_FRAME=F   a state loaded at start-up (PSX_LOAD_SLOT) was saved at host frame F: the host frame
//                        count goes on from there, and digests are recorded only after the load
//   PROBE_SHOTS=F,...    a screenshot of these frames to PROBE_OUT/shot_F.png
//   PROBE_REWIND=F:K,... with PSX_REWIND=1: rewind's frame is counted in every frame hook (a headless host does
//                        not count it); at frame F the panel opens, steps K entries back and loads that one,
//                        then the next pair waits for its frame
//   PROBE_SELFCHECK_POKE=1  changes one RAM byte in the middle of the self-check's third counted replay
// The drive's speed-up after a load (shorter delays for a while) is left out: it changes what the guest sees
// on purpose, and the harness compares a loaded run with one that never loaded.
#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "host/host_frame.h"
#include "host/screenshot.h"
#include "host/wav_capture.h"
#include "input/memcard.h"
#include "state/netplay_state_digest.h"
#include "state/psx_rewind.h"
#include "state/psx_selfcheck.h"
#include "state/savestate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The wrapped functions (linked with --wrap) and the real ones behind them.
void real_savestate_poll(CPUState *ctx, uint32_t resume_pc) __asm__("__real__Z14savestate_pollP8CPUStatej");
void real_on_notify(int is_load, int slot, int ok) __asm__("__real__Z32psx_frontend_on_savestate_notifyiii");
void real_on_loaded(void) __asm__("__real__Z32psx_frontend_on_savestate_loadedv");
void wrap_savestate_poll(CPUState *ctx, uint32_t resume_pc) __asm__("__wrap__Z14savestate_pollP8CPUStatej");
void wrap_on_notify(int is_load, int slot, int ok) __asm__("__wrap__Z32psx_frontend_on_savestate_notifyiii");
void wrap_on_loaded(void) __asm__("__wrap__Z32psx_frontend_on_savestate_loadedv");
void wrap_cdrom_boost(void) __asm__("__wrap__Z32cdrom_accelerate_after_savestatev");

namespace {

struct Point {
    uint64_t frame;
    uint32_t cycles;
    uint64_t runon;
};

std::vector<Point> s_plan;
size_t s_next = 0;            // the point being worked on
bool s_save_asked = false;    // its save was asked for
uint64_t s_saved_frame = 0;   // the frame it was saved at (0 while not saved)
bool s_load_asked = false;
std::vector<uint64_t> s_shots;
std::string s_out;
FILE *s_digests = nullptr;
bool s_recording = true;
uint64_t s_load_frame = 0;  // PROBE_LOAD_FRAME
uint8_t s_cards[2][k_memcard_bytes];  // the memory cards as they were when the point was saved
struct Rewind {
    uint64_t frame, steps;
};
std::vector<Rewind> s_rewinds;  // still to come, in order
size_t s_next_rewind = 0;
bool s_rewind_counting = false;
uint64_t s_rewind_tick = 0;  // the tick asked for, until it is loaded
bool s_poke = false;
int s_replay_loads = 0;  // self-check loads seen (into phase 5)
int s_last_phase = 0;

std::vector<uint64_t> numbers(const char *text)
{
    std::vector<uint64_t> out;
    for (const char *p = text; p && *p;) {
        char *end = nullptr;
        out.push_back(std::strtoull(p, &end, 10));
        p = *end ? end + 1 : end;
    }
    return out;
}

void copy_file(const std::string &from, const std::string &to)
{
    FILE *in = std::fopen(from.c_str(), "rb");
    FILE *out = in ? std::fopen(to.c_str(), "wb") : nullptr;
    char buffer[65536];
    size_t n;
    while (out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0) std::fwrite(buffer, 1, n, out);
    if (out)
        std::fclose(out);
    if (in)
        std::fclose(in);
}

void record_digests(void)
{
    if (!s_digests || !s_recording || !debug_cpu_ptr)
        return;
    CPUState copy = *debug_cpu_ptr;
    copy.pc = 0;
    CoreDigestParts core;
    netplay_core_digest_parts(&copy, &core);
    const uint32_t av = netplay_av_digest(), aux = netplay_aux_digest(), cd = netplay_cdrom_digest(),
                   spad = netplay_spad_digest(), dma = netplay_dma_digest();
    SioDigestParts sio;
    netplay_sio_digest_parts(&sio);
    std::fprintf(s_digests, "%llu %llu %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x %08x\n",
                 (unsigned long long)s_frame_count, (unsigned long long)host_wav_capture_frames(), core.cpu, core.clock,
                 core.timers, core.ram, core.dirty, av, aux, cd, spad, dma, sio.parts[0], sio.parts[1], sio.parts[2],
                 sio.parts[3]);
}

void rewind_step(void)
{
    if (!s_rewind_counting)
        return;
    psx_rewind_note_frame();
    if (s_next_rewind >= s_rewinds.size() || s_frame_count != s_rewinds[s_next_rewind].frame)
        return;
    const uint64_t steps = s_rewinds[s_next_rewind++].steps;
    psx_rewind_toggle();
    psx_rewind_move(-int(steps));
    s_rewind_tick = psx_rewind_tick_at(psx_rewind_selection());
    std::fprintf(stderr, "probe: rewind from=%llu entries=%d tick=%llu\n", (unsigned long long)s_frame_count,
                 psx_rewind_snap_count(), (unsigned long long)s_rewind_tick);
    psx_rewind_accept();
}

// The self-check's third counted replay is its fourth load into a replay (after the warm-up pass and
// replays 1 and 2): a RAM byte is changed ten frames into it.
void selfcheck_poke(void)
{
    const int phase = psx_selfcheck_phase();
    if (phase == 5 && s_last_phase != 5)
        ++s_replay_loads;
    s_last_phase = phase;
    static int frames_in_replay = 0;
    frames_in_replay = phase == 5 ? frames_in_replay + 1 : 0;
    if (s_poke && s_replay_loads == 4 && frames_in_replay == 10) {
        g_psx_ram[0x1F0000] ^= 0xFF;
        std::fprintf(stderr, "probe: poked RAM in replay 3\n");
        s_poke = false;
    }
}

void frame_hook(void)
{
    record_digests();
    rewind_step();
    selfcheck_poke();
    for (uint64_t f : s_shots)
        if (f == s_frame_count)
            present_shot_request((s_out + "/shot_" + std::to_string(f) + ".png").c_str());
    if (s_next >= s_plan.size())
        return;
    const Point &p = s_plan[s_next];
    if (!s_save_asked && p.frame == s_frame_count && p.cycles == 0) {
        s_save_asked = true;
        savestate_request_save(0);
    }
    if (s_saved_frame && p.runon && !s_load_asked && s_frame_count == s_saved_frame + p.runon) {
        s_load_asked = true;
        savestate_request_load(0);
    }
}

void next_point(void)
{
    ++s_next;
    s_save_asked = s_load_asked = false;
    s_saved_frame = 0;
}

void start(void)
{
    if (const char *v = std::getenv("PROBE_OUT"))
        s_out = v;
    if (const char *v = std::getenv("PROBE_DIGESTS")) {
        s_digests = std::fopen(v, "w");
        if (s_digests)
            std::setvbuf(s_digests, nullptr, _IOFBF, 1 << 16);
    }
    if (const char *v = std::getenv("PROBE_PLAN")) {
        const std::vector<uint64_t> n = numbers(v);
        for (size_t i = 0; i + 2 < n.size(); i += 3) s_plan.push_back(Point{n[i], uint32_t(n[i + 1]), n[i + 2]});
    }
    if (const char *v = std::getenv("PROBE_SHOTS"))
        s_shots = numbers(v);
    if (const char *v = std::getenv("PROBE_LOAD_FRAME")) {
        s_load_frame = std::strtoull(v, nullptr, 10);
        s_recording = false;
    }
    if (const char *v = std::getenv("PROBE_REWIND")) {
        const std::vector<uint64_t> n = numbers(v);
        for (size_t i = 0; i + 1 < n.size(); i += 2) s_rewinds.push_back(Rewind{n[i], n[i + 1]});
        s_rewind_counting = !s_rewinds.empty();
    }
    s_poke = std::getenv("PROBE_SELFCHECK_POKE") != nullptr;
    mod_register_frame_hook(frame_hook);
}

void finish(void)
{
    if (s_digests)
        std::fclose(s_digests);
    s_digests = nullptr;
}

// Before main: registered first, so finish runs after everything main registers.
[[maybe_unused]] const int s_started = (start(), std::atexit(finish));

}  // namespace

// Mid-frame save points: asked at the first safe point far enough past the vblank.
void wrap_savestate_poll(CPUState *ctx, uint32_t resume_pc)
{
    if (s_next < s_plan.size() && !s_save_asked) {
        const Point &p = s_plan[s_next];
        // Safe points come every few frames only: the first one at or after the planned moment.
        if (p.cycles && (p.frame < s_frame_count ||
                         (p.frame == s_frame_count && interrupts_get_cycles_since_vblank() >= p.cycles))) {
            s_save_asked = true;
            savestate_request_save(0);
        }
    }
    real_savestate_poll(ctx, resume_pc);
}

void wrap_on_notify(int is_load, int slot, int ok)
{
    if (!is_load && ok && s_next < s_plan.size() && s_save_asked && !s_saved_frame) {
        char path[600];
        savestate_slot_path(0, path, sizeof path);
        const std::string base = s_out + "/point_" + std::to_string(s_next);
        copy_file(path, base + ".pst");
        if (FILE *f = std::fopen((base + ".frame").c_str(), "w")) {
            std::fprintf(f, "%llu\n", (unsigned long long)s_frame_count);
            std::fclose(f);
        }
        s_saved_frame = s_frame_count;
        for (int card = 0; card < 2; ++card) {
            memcard_export_raw(card, s_cards[card]);
            if (FILE *f = std::fopen((base + ".card" + std::to_string(card + 1)).c_str(), "wb")) {
                std::fwrite(s_cards[card], 1, k_memcard_bytes, f);
                std::fclose(f);
            }
        }
        if (!s_plan[s_next].runon)
            next_point();
    }
    real_on_notify(is_load, slot, ok);
}

// A load puts the host frame count back to the frame the state was saved at, so pad scripts and frame
// numbers go on as in the run that saved it.
void wrap_on_loaded(void)
{
    if (s_rewind_tick) {
        s_frame_count = s_rewind_tick;
        std::fprintf(stderr, "probe: rewound to=%llu entries=%d newest=%u\n", (unsigned long long)s_rewind_tick,
                     psx_rewind_snap_count(), psx_rewind_tick_at(psx_rewind_snap_count() - 1));
        s_rewind_tick = 0;
    } else if (s_load_frame) {
        s_frame_count = s_load_frame;
        s_load_frame = 0;
        s_recording = true;
    } else if (s_next < s_plan.size() && s_load_asked) {
        s_frame_count = s_saved_frame;
        for (int card = 0; card < 2; ++card) memcard_import_raw(card, s_cards[card]);
        next_point();
    }
    real_on_loaded();
}

void wrap_cdrom_boost(void) {}
