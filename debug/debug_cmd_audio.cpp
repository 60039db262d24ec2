// debug/debug_cmd_audio.cpp — sound processor and audio trace commands: the SPU's registers, voices, RAM and
// event ring, the audio taps and event ring, the host output and the tap dump. These commands answer a
// failure under the key "err".
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "debug/audio_trace.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "media/audio_pump.h"
#include "media/spu.h"

namespace {

// Answers a failure under "err". The text goes into the JSON as it stands, with no escaping, so it
// must hold no quote, backslash or control character; the callers here pass fixed literals. As it
// returns void, a handler can leave with "return audio_error(...)".
void audio_error(int id, const char *text) { debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, text); }

// The event type is the index into the table, so the names must stay in the order of the type
// codes and a new one goes at the end. Type 4 gives "UNDERRUN"; type 11, one past the last entry,
// gives "?" instead of reading outside the table.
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
    // Base 0 lets the prefix choose the base: "0x1F" and "31" both give 31. The value is 64 bits
    // wide, so a sample position beyond the range of int can be given as text.
    long long value = strtoll(text, &end, 0);
    // strtoll leaves end at the start of the text when it finds no number, as for "abc"; the key
    // is then read again as an int. "0" does move end, so a given zero is kept and not mistaken
    // for a missing number. The fallback is narrowed to int on this path, which the -1 from
    // handle_audio_wav survives.
    return end != text ? value : json_get_int(line, key, (int)fallback);
}

// Works like event_name, with the kind as table index: 3 gives "END_STOP" and 6, past the end,
// gives "?".
const char *spu_event_name(uint8_t kind) {
    static const char *const k_names[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    return kind < sizeof k_names / sizeof *k_names ? k_names[kind] : "?";
}

}  // namespace

// --- Sound processor ---------------------------------------------------------------------------------------

void handle_spu_status(int id, const char *) {
    // Both structs start zeroed, so a field that the calls below leave alone prints as 0. The
    // reply joins the two snapshots: the fields up to cd_underflow_frames come from info, those
    // from pmon on from g.
    SpuDebugInfo info{};
    SpuGlobalState g{};
    spu_debug_info(&info);
    spu_get_global_state(&g);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_peak\":%d,\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_flag\":%u,\"irq_addr\":\"0x%05X\","
        "\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\",\"capture_pos\":\"0x%03X\","
        "\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_main\":%u}",
        id, info.ctrl, info.active_mask, info.main_l, info.main_r, info.cd_l, info.cd_r, info.key_on_count,
        (unsigned long long)info.render_frames, (unsigned long long)info.nonzero_frames, info.last_peak, info.peak,
        info.cd_frames, (unsigned long long)info.cd_push_frames, (unsigned long long)info.cd_overflow_frames,
        (unsigned long long)info.cd_underflow_frames, g.pmon, g.non, g.eon, g.endx, g.irq_flag, g.irq_addr, g.reverb_on,
        g.reverb_mbase, g.reverb_cur, g.capture_pos, g.noise_lfsr, g.sweep_l_mask, g.sweep_r_mask, g.sweep_main);
}

void handle_spu_voices(int id, const char *) {
    SpuGlobalState g{};
    spu_get_global_state(&g);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%04X\",\"kon\":\"0x%06X\","
                   "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\","
                   "\"active_mask\":\"0x%06X\",\"voices\":[",
                   id, g.ctrl, g.main_l, g.main_r, g.kon, g.koff, g.pmon, g.non, g.eon, g.endx, g.active_mask);
    // The SPU has 24 voices, which is also why the voice masks above print as six hex digits: one
    // bit for each voice.
    for (int v = 0; v < 24; ++v) {
        SpuVoiceState s{};
        spu_get_voice_state(v, &s);
        // The start and loop registers count in units of 8 bytes, so they are multiplied by 8 to
        // give byte addresses: a register value of 0x0200 prints as 0x01000. cur_addr and
        // repeat_addr print as they are kept, without scaling.
        debug_json_fmt(reply,
                       "%s{\"v\":%d,\"active\":%u,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":\"0x%04X\","
                       "\"start\":\"0x%05X\",\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\","
                       "\"cur_addr\":\"0x%05X\",\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%u,"
                       "\"phase\":\"0x%04X\",\"env\":\"0x%04X\",\"env_phase\":%u,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                       debug_comma(v), v, s.active, s.vol_l, s.vol_r, s.pitch, s.start * 8u, s.loop * 8u, s.adsr_lo,
                       s.adsr_hi, s.cur_addr, s.repeat_addr, s.flags, s.sample_idx, s.phase, s.env, s.env_phase,
                       s.vol_cur_l, s.vol_cur_r);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_spu_ram(int id, const char *line) {
    const uint32_t address = (uint32_t)json_get_int(line, "addr", 0);
    // The upper bound is the size of the buffer below and has to change with it. A length of 0 or
    // less becomes 1, and 9999 becomes 4096.
    const uint32_t length = (uint32_t)std::clamp(json_get_int(line, "len", 16), 1, 4096);
    uint8_t bytes[4096];
    // The buffer is not initialised, so the reply reports and prints the copied count and not the
    // requested length; otherwise stale stack bytes could show up as SPU RAM.
    const uint32_t copied = spu_ram_peek(address, bytes, length);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"", id, address, copied);
    debug_json_hex(reply, bytes, copied, true);
    debug_json_raw(reply, "\"}", 2);
}

void handle_spu_events(int id, const char *line) {
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 256), 1, 4096);
    // With std::nothrow a failed allocation gives null, which the next line turns into an error
    // reply instead of an exception. This comes before the reply is begun, so the error does not
    // land behind half a JSON object.
    std::unique_ptr<SpuEvent[]> events(new (std::nothrow) SpuEvent[count]);
    if (!events) return audio_error(id, "alloc");
    const uint32_t copied = spu_event_get(events.get(), count);
    DebugJson *reply = debug_server_reply();
    // "total" is the event counter, while "count" is the number of events copied for this reply,
    // so the two can differ.
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                   (unsigned long long)spu_event_total(), copied);
    for (uint32_t i = 0; i < copied; ++i) {
        const SpuEvent &e = events[i];
        // The two halves of the envelope setting are kept in one 32-bit word, low half first: an
        // adsr of 0x1FC080FF prints as adsr_lo 0x80FF and adsr_hi 0x1FC0.
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%u,\"pitch\":\"0x%04X\",\"addr\":\"0x%05X\","
                       "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\"}",
                       debug_comma(i), (unsigned long long)e.seq, e.frame, spu_event_name(e.kind), e.v, e.pitch, e.addr,
                       e.adsr & 0xFFFFu, e.adsr >> 16, e.vol_l, e.vol_r);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_spu_events_reset(int id, const char *) {
    spu_event_reset();
    debug_reply_ok(id);
}

// --- Audio trace and host output ---------------------------------------------------------------------------

void handle_audio_stats(int id, const char *) {
    // The names stand in the order of stats.taps, and the loop below uses one index for both and
    // for audio_trace_tap_rate. A new tap needs its name here and a higher loop bound.
    static const char *const k_tap_names[3] = {"spu_out", "cd_in", "host"};
    AudioTraceStats stats{};
    audio_trace_get_stats(&stats);
    // The output figures start at 0, so the "out" object has defined numbers even if
    // psx_audio_out_stats leaves some of them unset.
    double fill_ms = 0, target_ms = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, host_rate = 0;
    const int active = psx_audio_out_stats(&fill_ms, &target_ms, &underruns, &overflows, &correction, &legacy, &host_rate);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"taps\":[", id);
    for (int t = 0; t < 3; ++t) {
        const AudioTraceStats::Tap &tap = stats.taps[t];
        debug_json_fmt(reply, "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,\"rate\":%d}",
                       debug_comma(t), k_tap_names[t], (unsigned long long)tap.total, (unsigned long long)tap.nonzero,
                       (unsigned long long)tap.audible, tap.peak, audio_trace_tap_rate(t));
    }
    // Two underrun counts go out: the outer one comes from the audio trace, the one inside "out"
    // from the host output. Any nonzero active value is reported as 1, and legacy picks between
    // the two mode names.
    debug_json_fmt(reply,
                   "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,\"queue_lowater\":%u,"
                   "\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{\"active\":%d,\"mode\":\"%s\","
                   "\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,\"overflow_drops\":%llu,"
                   "\"correction\":%.5f}}",
                   (unsigned long long)stats.pump_calls, (unsigned long long)stats.pump_skips,
                   (unsigned long long)stats.underruns, stats.queue_hiwater, stats.queue_lowater,
                   (unsigned long long)stats.mutes, (unsigned long long)stats.unmutes,
                   (unsigned long long)stats.events_total, active ? 1 : 0, legacy ? "legacy-push" : "bridge-pull", host_rate,
                   fill_ms, target_ms, (unsigned long long)underruns, (unsigned long long)overflows, correction);
}

void handle_audio_events(int id, const char *line) {
    const unsigned count = (unsigned)std::clamp(json_get_int(line, "count", 256), 1, 8192);
    // The vector is sized by the clamped count, at most 8192 entries, and the same count is passed
    // as the limit of the copy. The loop below then stops at what was copied, so the blank entries
    // behind it stay out of the reply.
    std::vector<AudioTraceEvent> events(count);
    const uint32_t copied = audio_trace_events_get(events.data(), count);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                   (unsigned long long)audio_trace_events_total(), copied);
    for (uint32_t i = 0; i < copied; ++i) {
        const AudioTraceEvent &e = events[i];
        // "smp" places the event on the sample count of tap 0, which handle_audio_stats names
        // "spu_out". The cast of a to 32 bits makes a negative value print in two's complement, so
        // -1 shows as 0xFFFFFFFF.
        debug_json_fmt(reply, "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\",\"b\":\"0x%X\"}",
                       i ? "," : "", (unsigned long long)e.seq, (unsigned long long)e.tap0_total, e.frame,
                       event_name(e.type), (uint32_t)e.a, e.b);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_audio_wav(int id, const char *line) {
    char path[512];
    // The order of the tests matters: path is not initialised, so its first character may be
    // looked at only after json_get_str has succeeded. An empty path counts as missing.
    if (!json_get_str(line, "path", path, sizeof path) || !path[0]) return audio_error(id, "missing path");
    const int tap = json_get_int(line, "tap", 0);
    // The tap number is passed on unchecked; a bad one is expected to come back as a negative
    // frame count. A missing start goes on as -1.
    const int64_t frames = audio_trace_dump_wav(tap, path, number_key(line, "start", -1));
    // A negative count alone means failure, so 0 frames would still be answered as a success. The
    // tap's rate and total below are asked for after this test has passed.
    if (frames < 0) return audio_error(id, "dump failed (bad tap/path or empty ring)");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%d,\"tap_total\":%llu}", id, tap,
                          (long long)frames, audio_trace_tap_rate(tap), (unsigned long long)audio_trace_tap_total(tap));
}
