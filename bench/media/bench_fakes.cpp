// Silent stand-ins for the neighbours the media library calls, so that benchmarks measure the media code.
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/audio_trace.h"
#include "host/host_frame.h"
#include "host/host_osd.h"
#include "state/psx_netplay.h"

uint64_t psx_cycle_count = 0;
uint64_t s_frame_count = 0;

void psx_irq_raise(int32_t, int32_t) {}
void psx_set_midframe_audio_pump(void (*)(void)) {}
void audio_trace_init(void) {}
void audio_trace_set_tap_rate(int, int) {}
void audio_trace_pcm(int, const int16_t *, int) {}
void audio_trace_event(unsigned, int, uint32_t) {}
int host_volume_get(void) { return 100; }
int psx_netplay_active(void) { return 0; }
