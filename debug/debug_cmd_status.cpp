// debug/debug_cmd_status.cpp — status commands that answer from counters the runtime always keeps, the
// active BIOS image, the netplay front end, the game's option values, text translation, the resident packs,
// the mod runtime's counters, the launch timing ring and the CD-load transitions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "config/game_options.h"
#include "core/memory.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "guest/psx_bios_backend.h"
#include "host/host_frame.h"
#include "host/launch_timing.h"
#include "host/present.h"
#include "interp/segment_miss.h"
#include "mods/mod_resident.h"
#include "mods/mod_runtime.h"
#include "xlate/text_xlate.h"

namespace {

// Runs a producer that answers 0 when its text does not fit, in buffers of `first` bytes growing four times
// each try, `tries` sizes in all: the text, or null when none fit or an allocation failed (*alloc_failed).
template <typename Produce>
std::unique_ptr<char[]> produce_growing(size_t first, int tries, bool *alloc_failed, Produce produce) {
    *alloc_failed = false;
    for (size_t size = first; tries-- > 0; size *= 4) {
        std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
        if (!text) {
            *alloc_failed = true;
            return nullptr;
        }
        text[0] = 0;
        if (produce(text.get(), (uint32_t)size)) return text;
    }
    return nullptr;
}

// A counter name as listed: controls, double quotes and backslashes dropped, at most 94 characters.
void counter_name(char (&out)[95], const char *name) {
    size_t n = 0;
    for (const char *p = name ? name : ""; *p && n < sizeof out - 1; ++p)
        if ((unsigned char)*p >= 32 && *p != '"' && *p != '\\') out[n++] = *p;
    out[n] = 0;
}

}  // namespace

// A ping that reaches the emulation thread (the I/O thread answers every parsed "ping" itself).
void handle_ping(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%u,"
                          "\"segment_miss_total\":%llu}",
                          id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
                          crash_trace_unknown_unique(), (unsigned long long)psx_segment_miss_total());
}

// Answers nothing at all.
void handle_synth_recurse(int, const char *) {}

void handle_bios_info(int id, const char *) {
    const struct psx_bios_image &image = psx_bios_image;
    const uint32_t loaded = memory_get_bios_checksum();
    char buffer[1024];
    DebugJson reply;
    debug_json_fixed(&reply, buffer, sizeof buffer);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"image_id\":", id);
    debug_json_str(&reply, image.image_id);
    debug_json_raw(&reply, ",\"sha256\":", 10);
    debug_json_str(&reply, image.sha256);
    debug_json_fmt(&reply,
                   ",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%u,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\","
                   "\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
                   "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}",
                   image.crc32, image.size, image.bundled, image.kbless_ram_lo, image.kbless_ram_hi, image.kbless_rom_off,
                   image.shell_entry_phys, image.deliver_event_ret, image.image_wordsum, loaded,
                   image.image_wordsum == loaded ? 1 : 0);
    debug_json_raw(debug_server_reply(), reply.text, reply.length);
}

// The netplay transport is not in this build: the front end is off.
void handle_netplay_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\","
                          "\"max_players\":0,\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\","
                          "\"remote_lead\":0,\"desync\":0,\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}",
                          id);
}

// The option values, in 3 KiB or as much more as the module's text needs (it answers the length it wanted
// when cut, counting only the fields it reached).
void handle_game_options(int id, const char *) {
    std::unique_ptr<char[]> text;
    size_t size = 3072;
    for (;;) {
        text.reset(new (std::nothrow) char[size]);
        if (!text) return debug_reply_error(id, "alloc failed");
        const int length = game_options_debug_json(text.get(), size);
        if (length < 0) text[0] = 0;
        if (length < (int)size) break;
        if (size >= (1u << 20)) return debug_reply_error(id, "game options too large");
        size = std::max(size * 2, (size_t)length + 1);
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"go\":%s}", id, text[0] ? text.get() : "null");
}

void handle_xlate(int id, const char *line) {
    constexpr size_t k_size = 1u << 20;
    char sub[32] = "stats";
    json_get_str(line, "sub", sub, sizeof sub);
    std::unique_ptr<char[]> text(new (std::nothrow) char[k_size]);
    if (!text) return debug_reply_error(id, "alloc failed");
    if (text_xlate_debug_json(sub, text.get(), k_size) < 0) text[0] = 0;
    text[k_size - 1] = 0;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"xlate\":", id);
    if (text[0])
        debug_json_raw(reply, text.get(), strlen(text.get()));
    else
        debug_json_raw(reply, "null", 4);
    debug_json_raw(reply, "}", 1);
}

void handle_resident_status(int id, const char *) {
    bool alloc_failed = false;
    std::unique_ptr<char[]> text = produce_growing(
        4096, 6, &alloc_failed, [](char *out, uint32_t size) { return psx_resident_status_json(out, size); });
    if (!text) return debug_reply_error(id, alloc_failed ? "alloc failed" : "resident status too large");
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"packs\":", id);
    debug_json_raw(reply, text.get(), strlen(text.get()));
    debug_json_raw(reply, "}", 1);
}

void handle_resident_events(int id, const char *line) {
    const int count = json_get_int(line, "count", 4096);
    if (count <= 0) return debug_reply_error(id, "count must be positive");
    const int frame_lo = json_get_int(line, "frame_lo", 0);
    const int frame_hi = json_get_int(line, "frame_hi", -1);
    const uint64_t lo = frame_lo < 0 ? 0 : (uint64_t)frame_lo;
    const uint64_t hi = frame_hi < 0 ? UINT64_MAX : (uint64_t)frame_hi;
    bool alloc_failed = false;
    std::unique_ptr<char[]> text = produce_growing(65536, 5, &alloc_failed, [&](char *out, uint32_t size) {
        return psx_resident_events_json(out, size, lo, hi, (uint32_t)count);
    });
    if (!text) return debug_reply_error(id, alloc_failed ? "alloc failed" : "resident events too large");
    // The producer's members follow "ok" in the reply object.
    const char *members = text[0] == '{' ? text.get() + 1 : text.get();
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,", id);
    debug_json_raw(reply, members, strlen(members));
}

void handle_mod_counters(int id, const char *) {
    constexpr int k_counters = 128;
    const char *names[k_counters] = {};
    uint64_t totals[k_counters] = {};
    uint64_t last_vblanks[k_counters] = {};
    uint64_t overflow = 0;
    const int n = std::clamp(psx_mod_counters_snapshot(names, totals, last_vblanks, k_counters, &overflow), 0, k_counters);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"counters\":[", id, (unsigned long long)s_frame_count);
    for (int i = 0; i < n; ++i) {
        char name[95];
        counter_name(name, names[i]);
        debug_json_fmt(reply, "%s{\"name\":\"%s\",\"count\":%llu,\"last_frame\":%llu}", debug_comma(i), name,
                       (unsigned long long)totals[i], (unsigned long long)last_vblanks[i]);
    }
    debug_json_fmt(reply, "],\"overflow\":%llu}", (unsigned long long)overflow);
}

void handle_host_launch_timings(int id, const char *line) {
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 256), 1, (int)k_host_launch_timing_capacity);
    std::unique_ptr<HostLaunchTimingRecord[]> records(new (std::nothrow) HostLaunchTimingRecord[count]);
    if (!records) return debug_reply_error(id, "alloc failed");
    uint64_t total = 0, overwritten = 0;
    const uint32_t copied = host_launch_timing_snapshot(records.get(), count, &total, &overwritten);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"clock\":\"steady_us\",\"nested_durations_overlap\":true,\"capacity\":%u,"
                   "\"total\":%llu,\"overwritten\":%llu,\"entries\":[",
                   id, k_host_launch_timing_capacity, (unsigned long long)total, (unsigned long long)overwritten);
    for (uint32_t i = 0; i < copied; ++i) {
        const HostLaunchTimingRecord &r = records[i];
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"scope_id\":%llu,\"parent_id\":%llu,\"stage\":\"%s\",\"start_us\":%llu,"
                       "\"duration_us\":%llu,\"ok\":%u,\"package\":",
                       debug_comma(i), (unsigned long long)r.seq, (unsigned long long)r.scope_id,
                       (unsigned long long)r.parent_id, host_launch_timing_stage_name(r.stage),
                       (unsigned long long)r.start_us, (unsigned long long)r.duration_us, r.ok);
        debug_json_str(reply, r.detail1);
        debug_json_raw(reply, ",\"feature\":", 11);
        debug_json_str(reply, r.detail2);
        debug_json_fmt(reply, ",\"labels_truncated\":%u}", r.truncated);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_load_transitions(int id, const char *line) {
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 128), 1, 512);
    const uint64_t total = load_transition_total();
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
    uint64_t emitted = 0;
    for (uint64_t seq = total > count ? total - count : 0; seq < total; ++seq) {
        LoadTransitionRecord r{};
        if (!load_transition_get(seq, &r)) continue;
        debug_json_fmt(reply, "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
                       debug_comma(emitted++), (unsigned long long)seq, r.frame, r.ms, r.cd_reading, r.loading, r.turbo,
                       r.load_run);
    }
    debug_json_raw(reply, "]}", 2);
}
