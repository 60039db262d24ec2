// media/audio_pump.h — the audio pump: turns the guest cycles elapsed since its last run into SPU output
// frames (one per 768 cycles) and hands them to the host: through the resampling ring that SDL's audio
// thread drains (pull mode, the default) or straight into the stream (legacy push mode, selected by
// KORVALITH_AUDIO_LEGACY). It also applies the fade-in after an unmute, the host volume and the turbo sink.
#pragma once
#include <cstdint>

// What the mid-frame pump does.
enum SdlAudioGate { SDL_AUDIO_GATE_PUMP = 0, SDL_AUDIO_GATE_MUTED = 1, SDL_AUDIO_GATE_TURBO_SINK = 2 };

constexpr int SDL_AUDIO_FADEIN_FRAMES = 1764;  // 40 ms at 44,100 Hz
constexpr int SDL_AUDIO_PUMP_MAX_FRAMES = 2048;

extern int32_t g_audio_cycle_resync;   // set by state loads: the next pump re-bases its cycle count
extern int32_t g_audio_unmute_resync;  // the next pull-mode pump takes the ring's underrun count as its base
extern uint64_t g_turbo_audio_sink_frames;
extern uint64_t g_legacy_underruns;
extern int32_t g_audio_host_rate;

// Start-up and shutdown of the output, in the order the host performs them: audio trace, SDL audio,
// the stream (at frequency, or 44,100 Hz in legacy mode), the ring (pull mode, target latency buffer_ms),
// resume, and the mid-frame pump registered with the cycle core and run once. Returns the device id (0:
// no audio output; the pump then still keeps the SPU's time).
uint32_t sdl_audio_output_open(int frequency, double buffer_ms);
void     sdl_audio_output_close(void);
uint32_t sdl_audio_device_id(void);

void sdl_audio_pump(int turbo);
// The pump's position (the cycle the SPU was last rendered to) as a state section: a state loaded with it
// renders on from there, so the SPU replays exactly as it ran.
struct SnapshotSectionApi;
extern const SnapshotSectionApi g_audio_pump_section;
void sdl_audio_pump_midframe(void);
void sdl_drc_callback(void *userdata, uint8_t *buffer, int bytes);

void sdl_audio_set_gate(int gate);
int  sdl_audio_gate(void);
// Starts the 40 ms fade-in of an unmute (and asks the next pull-mode pump to re-base its underrun count).
void sdl_audio_begin_fadein(void);

// Output statistics; whether output is active.
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflows,
                        double *correction, int *legacy, int *host_rate);

// KORVALITH_AUDIO_LEGACY, read once: set, not empty and not beginning with '0'.
bool audio_legacy_mode(void);
// The rule itself, for a value (null when unset).
bool audio_legacy_value_selects(const char *value);
