// media/audio_pump.cpp — the audio pump, its pull callback and the output's start-up and shutdown.
#include "media/audio_pump.h"

#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "host/host_osd.h"
#include "host/sdl3/sdl3_layer.h"
#include "media/audio_ring.h"
#include "media/psx_sdl_audio.h"
#include "media/spu.h"
#include "state/psx_netplay.h"
#include "state/snapshot_section.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Turns elapsed emulated cycles into SPU sample frames and hands them to the sound output. The
// pump renders what has fallen due, then either queues it directly (legacy mode) or pushes it into
// a ring that the device callback drains; its accesses to that ring are made under the device
// lock. The gate chooses between muted, normal and discarded output, and resync flags make the
// pump restart its position or its underrun count. A snapshot section keeps the position across
// state loads.
int32_t g_audio_cycle_resync = 0;
int32_t g_audio_unmute_resync = 0;
uint64_t g_turbo_audio_sink_frames = 0;
uint64_t g_legacy_underruns = 0;
int32_t g_audio_host_rate = 0;

namespace {

constexpr uint32_t k_cycles_per_frame = 768;
// In bytes: 44,100 frames of 4 bytes for 0.2 s are 35,280, and the test is "at least", hence one
// more.
constexpr uint32_t k_legacy_queue_limit = 35281;  // more than 200 ms of 44,100 Hz stereo
constexpr int k_out_channels = 2;

uint32_t sdl_audio_device = 0;
int16_t sdl_audio_buf[SDL_AUDIO_PUMP_MAX_FRAMES * 2];
// Shared between the pump and the device callback, so code outside the callback takes the device
// lock around it while the device is open.
RabRing s_drc;
bool s_drc_ready = false;
int32_t s_audio_gate = SDL_AUDIO_GATE_PUMP;
int32_t sdl_audio_fadein_left = 0;
bool s_sdl_audio_initialised = false;

// Pump-private state.
uint64_t last_cycles = 0;
// Cycles short of a whole frame, kept below 768 between pumps so that rounding does not add up to
// drift.
uint64_t cycle_carry = 0;
bool had_audio = false;
uint64_t prev_underruns = 0;

// -1 until first asked; the environment is then read once and the mode stays fixed for the run.
int s_legacy = -1;
// A state load gave back the pump's position: the next pump goes on from it instead of re-basing.
bool s_position_restored = false;

// Drops the time since the last pump: it will not be rendered later.
void rebase(void)
{
    last_cycles = psx_cycle_count;
    cycle_carry = 0;
    g_audio_cycle_resync = 0;
}

// Continues across buffers through sdl_audio_fadein_left. The first frame of a full fade gets gain
// 0, the halfway frame 0.5, and the last one just under 1.
void apply_fadein(int16_t *buf, int frames)
{
    const int f = sdl_audio_fadein_left;
    if (f <= 0)
        return;
    const int m = std::min(frames, f);
    for (int j = 0; j < m; ++j) {
        const double gain = 1.0 - double(f - j) / double(SDL_AUDIO_FADEIN_FRAMES);
        for (int c = 0; c < 2; ++c)
            buf[j * 2 + c] = int16_t(double(buf[j * 2 + c]) * gain);  // truncated toward zero
    }
    sdl_audio_fadein_left = f - m;
}

void apply_volume(int16_t *buf, int frames)
{
    const int v = host_volume_get();
    if (v >= 100)
        return;
    // Multiplied in 32 bits, as 32767 * 100 does not fit in 16; at volume 50 that sample becomes
    // 16383.
    for (int i = 0; i < frames * 2; ++i)
        buf[i] = int16_t(int32_t(buf[i]) * v / 100);
}

uint64_t ring_underruns_locked(void)
{
    psx_sdl_audio_lock(sdl_audio_device);
    const uint64_t n = s_drc.underruns;
    psx_sdl_audio_unlock(sdl_audio_device);
    return n;
}

} // namespace

// Only the first character counts: "1" and "yes" select legacy mode, while null, an empty string
// and "0" do not.
bool audio_legacy_value_selects(const char *value)
{
    return value && value[0] && value[0] != '0';
}

bool audio_legacy_mode(void)
{
    if (s_legacy < 0)
        s_legacy = audio_legacy_value_selects(std::getenv("KORVALITH_AUDIO_LEGACY")) ? 1 : 0;
    return s_legacy == 1;
}

// Rendering and output are separate decisions. In turbo, without a device or with a full legacy
// queue, the SPU is still rendered so that it keeps pace with the emulated clock, and only the
// samples are dropped.
void sdl_audio_pump(int turbo)
{
    const bool legacy = audio_legacy_mode();
    if (g_audio_cycle_resync && s_position_restored) {
        // The SPU goes on from where the loaded state left it; only the output's queue starts afresh.
        g_audio_cycle_resync = 0;
        if (legacy && sdl_audio_device)
            psx_sdl_audio_clear();
        else
            g_audio_unmute_resync = 1;
    }
    // Valid for one pump only, whether or not a resync was pending.
    s_position_restored = false;
    bool skip = false;
    uint32_t queued = 0;
    if (turbo || !sdl_audio_device) {
        skip = true;
        if (g_audio_cycle_resync) {
            rebase();
            if (legacy && sdl_audio_device)
                psx_sdl_audio_clear();
            else
                g_audio_unmute_resync = 1;
            return;
        }
    } else if (legacy) {
        queued = psx_sdl_audio_queued_size();
        if (queued == 0) {
            // An empty queue counts as an underrun only after something has been queued, so the
            // silence at start-up is not reported.
            if (had_audio) {
                ++g_legacy_underruns;
                audio_trace_event(4, 0, 0);
            }
        } else if (queued >= k_legacy_queue_limit) {
            audio_trace_event(3, int(queued), 0);
            // Dropping the new buffer lets the queue drain, which bounds the delay at about 200
            // ms.
            skip = true;
        }
        if (g_audio_cycle_resync) {
            rebase();
            psx_sdl_audio_clear();
            return;
        }
    } else {
        if (s_drc_ready) {
            const uint64_t underruns = ring_underruns_locked();
            // Takes the current count as the new baseline, so underruns that built up across a
            // mute or resync are not traced as fresh ones.
            if (g_audio_unmute_resync) {
                prev_underruns = underruns;
                g_audio_unmute_resync = 0;
            } else if (underruns > prev_underruns) {
                audio_trace_event(4, int(underruns - prev_underruns), 1);
                prev_underruns = underruns;
            }
            psx_sdl_audio_lock(sdl_audio_device);
            // Milliseconds here but bytes in legacy mode; outside the queue limit test the value
            // serves only the trace.
            queued = uint32_t(rab_fill_ms(&s_drc));
            psx_sdl_audio_unlock(sdl_audio_device);
        } else {
            skip = true;
        }
        if (g_audio_cycle_resync) {
            rebase();
            g_audio_unmute_resync = 1;
            return;
        }
    }

    const uint64_t now = psx_cycle_count;
    // Zero means no position yet, so the first pump sees no elapsed time and just records the
    // clock.
    const uint64_t previous = last_cycles ? last_cycles : now;
    last_cycles = now;
    // With 500 cycles carried and 1000 elapsed, 1500 cycles give one frame and carry 732 onward.
    const uint64_t total = cycle_carry + (now - previous);
    uint64_t frames = total / k_cycles_per_frame;
    cycle_carry = total % k_cycles_per_frame;
    if (frames < 1)
        return;

    int n = 0;
    // While netplay is active the whole span is rendered in chunks instead, with no emulated time
    // skipped.
    if (frames > uint64_t(SDL_AUDIO_PUMP_MAX_FRAMES) && !psx_netplay_active()) {
        // A long stall: render one buffer and let the rest of the elapsed time go silent.
        cycle_carry = 0;
        frames = SDL_AUDIO_PUMP_MAX_FRAMES;
    }
    audio_trace_event(2, int(frames), queued);
    // Each chunk overwrites the same buffer, so afterwards it holds the last chunk and n is that
    // chunk's length.
    for (uint64_t left = frames; left > 0;) {
        n = int(std::min<uint64_t>(left, SDL_AUDIO_PUMP_MAX_FRAMES));
        spu_render(sdl_audio_buf, n);
        if (turbo) {
            g_turbo_audio_sink_frames += uint64_t(n);
            audio_trace_event(10, n, 0);
        }
        left -= uint64_t(n);
    }
    if (skip || !sdl_audio_device)
        return;

    apply_fadein(sdl_audio_buf, n);
    apply_volume(sdl_audio_buf, n);
    if (legacy) {
        audio_trace_pcm(2, sdl_audio_buf, n);
        // Four bytes per frame: two channels of 16 bits.
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, uint32_t(n) * 4);
        had_audio = true;
    } else {
        psx_sdl_audio_lock(sdl_audio_device);
        rab_push(&s_drc, sdl_audio_buf, n);
        psx_sdl_audio_unlock(sdl_audio_device);
    }
}

namespace {

// The pump's position as a state section: the SPU renders lazily, so its state stands at the cycle the pump
// last reached (plus the carried part of a frame), not at the clock.
constexpr uint32_t k_pump_section_bytes = 20;

// Writes the lowest byte first by shifting, so the stored form does not depend on the host's byte
// order; get64 reverses it.
void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint64_t get64(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

uint32_t pump_section_size(void) { return k_pump_section_bytes; }

// Layout: flags in bytes 0 to 3, cycles since the last pump in 4 to 11, the carry in 12 to 19. The
// distance is stored instead of the absolute position: clock 10,000 with last pump at 9,500 gives
// 500.
void pump_section_write(void *buffer)
{
    auto *p = static_cast<uint8_t *>(buffer);
    const uint32_t flags = last_cycles ? 1u : 0u;
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(flags >> (8 * i));
    put64(p + 4, last_cycles ? psx_cycle_count - last_cycles : 0);
    put64(p + 12, cycle_carry);
}

// Accepts only what the writer can produce in the flags and carry: a flag of 0 or 1 and a carry
// below one frame. The null and length tests come first, before any byte is read.
int pump_section_validate(const void *buffer, uint32_t length)
{
    const auto *p = static_cast<const uint8_t *>(buffer);
    return buffer && length == k_pump_section_bytes && p[0] <= 1 && !p[1] && !p[2] && !p[3] &&
           get64(p + 12) < k_cycles_per_frame;
}

int pump_section_read(const void *buffer, uint32_t length)
{
    if (!pump_section_validate(buffer, length))
        return 0;
    const auto *p = static_cast<const uint8_t *>(buffer);
    // Measured back from the current clock, so psx_cycle_count must already hold the loaded
    // state's value when this runs.
    last_cycles = p[0] ? psx_cycle_count - get64(p + 4) : 0;
    cycle_carry = get64(p + 12);
    s_position_restored = true;
    return 1;
}

} // namespace

const SnapshotSectionApi g_audio_pump_section = {pump_section_size, pump_section_write, pump_section_read,
                                                 pump_section_validate};

void sdl_audio_pump_midframe(void)
{
    // The position does not move while muted, so the next pump counts all that time as elapsed
    // unless a cycle resync was requested.
    if (s_audio_gate == SDL_AUDIO_GATE_MUTED)
        return;
    sdl_audio_pump(s_audio_gate == SDL_AUDIO_GATE_TURBO_SINK ? 1 : 0);
}

void sdl_drc_callback(void *, uint8_t *buffer, int bytes)
{
    if (!buffer || bytes <= 0)
        return;
    const int frames = bytes / (2 * k_out_channels);
    // Covers a ring that failed to initialise: the device stays open and plays silence.
    if (!s_drc_ready) {
        std::memset(buffer, 0, size_t(bytes));
        return;
    }
    int16_t *out = reinterpret_cast<int16_t *>(buffer);
    rab_pull(&s_drc, out, frames);
    // Clears a tail too short for a whole frame: 4098 bytes hold 1024 frames and leave 2 bytes.
    if (bytes > frames * 4)
        std::memset(buffer + frames * 4, 0, size_t(bytes - frames * 4));
    audio_trace_pcm(2, out, frames);
}

void sdl_audio_set_gate(int gate)
{
    s_audio_gate = std::clamp(gate, 0, 2);
}

int sdl_audio_gate(void)
{
    return s_audio_gate;
}

void sdl_audio_begin_fadein(void)
{
    sdl_audio_fadein_left = SDL_AUDIO_FADEIN_FRAMES;
    // The fade follows a gap in output, so the underrun baseline is taken afresh too.
    g_audio_unmute_resync = 1;
}

uint32_t sdl_audio_device_id(void)
{
    return sdl_audio_device;
}

// Every output pointer may be null. Returns 1 when the ring is ready, otherwise whether a device
// is open.
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *correction, int *legacy, int *host_rate)
{
    const bool is_legacy = audio_legacy_mode();
    if (legacy)
        *legacy = is_legacy ? 1 : 0;
    if (host_rate)
        *host_rate = g_audio_host_rate;
    if (is_legacy || !s_drc_ready) {
        // 176,400 is the bytes per second of 44,100 Hz 16-bit stereo, so 17,640 queued bytes are
        // 100 ms.
        if (fill_ms)
            *fill_ms = sdl_audio_device ? double(psx_sdl_audio_queued_size()) / 176400.0 * 1000.0 : 0.0;
        if (target_ms)
            *target_ms = 0.0;
        if (underruns)
            *underruns = g_legacy_underruns;
        if (overflows)
            *overflows = 0;
        if (correction)
            *correction = 0.0;
        return sdl_audio_device != 0;
    }
    // Statistics and target are copied under one lock so they describe the same moment; the
    // caller's pointers are written after it is released.
    psx_sdl_audio_lock(sdl_audio_device);
    RabStats stats;
    rab_get_stats(&s_drc, &stats);
    const double target = s_drc.config.target_ms;
    psx_sdl_audio_unlock(sdl_audio_device);
    if (fill_ms)
        *fill_ms = stats.fill_ms;
    if (target_ms)
        *target_ms = target;
    if (underruns)
        *underruns = stats.underruns;
    if (overflows)
        *overflows = stats.overflows;
    if (correction)
        *correction = stats.last_correction;
    return 1;
}

uint32_t sdl_audio_output_open(int frequency, double buffer_ms)
{
    const bool legacy = audio_legacy_mode();
    audio_trace_init();
    s_sdl_audio_initialised = sdl3::SDL_InitSubSystem(sdl3::SDL_INIT_AUDIO);
    if (s_sdl_audio_initialised) {
        PsxAudioSpec want{};
        // Legacy mode queues the samples as rendered, so it needs 44,100 Hz; otherwise the ring
        // converts from that rate to whatever the device granted.
        want.frequency = legacy ? 44100 : frequency;
        want.format = 0x8010;
        want.channels = 2;
        want.samples = 1024;
        want.callback = legacy ? nullptr : sdl_drc_callback;
        PsxAudioSpec have{};
        sdl_audio_device = psx_sdl_audio_open(&want, &have);
        if (sdl_audio_device) {
            if (!legacy) {
                RabConfig config;
                rab_config_defaults(&config);
                config.channels = 2;
                config.in_rate = 44100.0;
                config.out_rate = double(have.frequency);
                config.target_ms = buffer_ms;
                psx_sdl_audio_lock(sdl_audio_device);
                // Done before the device is resumed, so playback starts with the ring already set
                // up.
                s_drc_ready = rab_init(&s_drc, &config) == 0;
                psx_sdl_audio_unlock(sdl_audio_device);
            }
            g_audio_host_rate = have.frequency;
            audio_trace_set_tap_rate(2, have.frequency);
            psx_sdl_audio_resume(sdl_audio_device);
        }
    }
    // Installed even when no device opened, since the pump must still advance the SPU. The call
    // after it records the starting clock, unless the gate is muted.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    sdl_audio_pump_midframe();
    return sdl_audio_device;
}

void sdl_audio_output_close(void)
{
    psx_sdl_audio_clear();
    // The device is closed before the ring is freed, because its callback pulls from that ring.
    psx_sdl_audio_close(sdl_audio_device);
    sdl_audio_device = 0;
    rab_free(&s_drc);
    s_drc_ready = false;
    // Only a successful init is balanced by a quit, as SDL counts subsystem references; clearing
    // the flag keeps a second close from quitting twice.
    if (s_sdl_audio_initialised) {
        sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
        s_sdl_audio_initialised = false;
    }
}
