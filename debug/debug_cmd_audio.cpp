// debug/debug_cmd_audio.cpp — audio trace commands: the audio event ring and the tap dump. The audio
// commands answer a failure under the key "err".
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "debug/audio_trace.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"

namespace {

void audio_error(int id, const char *text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

const char *event_name(uint32_t type) {
    static const char *const k_names[] = {"?",      "REG",     "RENDER", "SKIP",    "UNDERRUN", "MUTE",
                                          "UNMUTE", "CD_PUSH", "DMA",    "XA_ZERO", "SINK_DROP"};
    return type < sizeof k_names / sizeof *k_names ? k_names[type] : "?";
}

// A number given as text (decimal, or hex with "0x") or as a plain int.
long long number_key(const char *line, const char *key, long long fallback) {
    char text[32];
    if (!json_get_str(line, key, text, sizeof text)) return fallback;
    char *end = nullptr;
    long long value = strtoll(text, &end, 0);
    return end != text ? value : json_get_int(line, key, (int)fallback);
}

}  // namespace

void handle_audio_events(int id, const char *line) {
    const unsigned count = (unsigned)std::clamp(json_get_int(line, "count", 256), 1, 8192);
    std::vector<AudioTraceEvent> events(count);
    const uint32_t copied = audio_trace_events_get(events.data(), count);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                   (unsigned long long)audio_trace_events_total(), copied);
    for (uint32_t i = 0; i < copied; ++i) {
        const AudioTraceEvent &e = events[i];
        debug_json_fmt(reply, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                       i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.tap0_total, e.frame,
                       event_name(e.type), (uint32_t)e.a, e.b);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_audio_wav(int id, const char *line) {
    char path[512];
    if (!json_get_str(line, "path", path, sizeof path) || !path[0]) return audio_error(id, "missing path");
    const int tap = json_get_int(line, "tap", 0);
    const int64_t frames = audio_trace_dump_wav(tap, path, number_key(line, "start", -1));
    if (frames < 0) return audio_error(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%d,\"tap_total\":%llu}", id, tap,
                          (long long)frames, audio_trace_tap_rate(tap), (unsigned long long)audio_trace_tap_total(tap));
}
