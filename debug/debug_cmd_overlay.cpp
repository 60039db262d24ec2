// debug/debug_cmd_overlay.cpp — overlay loader commands: its status and counters, the candidate regions,
// native execution and its block list, the shadow diff, interrupt suppression inside overlay code, the
// candidate probe and the function-probe file; overlay capture and runtime compilation. All state is the
// loader's, capture's and the compile job's; these read it or flip its switches.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/debug_dump.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "disc/digest.h"
#include "interp/autocompile.h"
#include "interp/code_provider.h"
#include "interp/data_shards.h"
#include "interp/overlay_autocapture.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_loader_control.h"
#include "interp/overlay_loader_diag.h"
#include "interp/overlay_shadow.h"

namespace {

using ull = unsigned long long;

// `"key":` followed by what a loader dump writes into a reply buffer of `size` bytes.
void reply_dump(int id, const char *key, int size, const std::function<int(char *, int)> &dump) {
    // Lets a dump function write straight into the reply, between a header and the closing brace.
    // The space is reserved first and made part of the reply only when the dump reports its
    // length.
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"%s\":", id, key);
    char *at = debug_json_reserve(reply, (size_t)size);
    if (!at) {
        // Removes the header already written, so that the error is the only answer to the request.
        debug_json_clear(reply);
        return debug_reply_error(id, "oom");
    }
    // The dump's return value is trusted as the number of characters it stored. It must therefore
    // lie between 0 and size and must not count text that did not fit.
    debug_json_commit(reply, (size_t)dump(at, size));
    debug_json_raw(reply, "}", 1);
}

}  // namespace

// Builds one flat object in several passes, each of which asks the loader for a group of values
// and appends them. Every later piece starts with its own comma and only the last one closes the
// brace, so a new group belongs before that final piece.
void handle_overlay_loader_status(int id, const char *) {
    uint32_t active = 0, checked_list[8] = {}, last_crc = 0, file_found = 0;
    int registered = 0, regions_checked = 0, checked_count = 0;
    char cache_dir[766] = {}, game_id[64] = {};
    overlay_loader_get_status(&active, &registered, &regions_checked, cache_dir, sizeof cache_dir, game_id,
                              sizeof game_id, checked_list, 8, &checked_count, &last_crc, &file_found);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"active\":%u,\"registered\":%d,\"regions_checked\":%d,"
                   "\"last_crc\":\"0x%08X\",\"file_found\":%u,\"cache_dir\":",
                   id, active, registered, regions_checked, last_crc, file_found);
    debug_json_str(reply, cache_dir);
    // The last argument is the length of the literal without its terminator, 11 characters here,
    // and must change along with the key.
    debug_json_raw(reply, ",\"game_id\":", 11);
    debug_json_str(reply, game_id);
    char last_msg[511];
    strncpy(last_msg, overlay_loader_last_msg(), sizeof last_msg - 1);
    // strncpy adds no terminator when the message fills the space, so the last byte is set by
    // hand. Longer messages are cut at 510 characters.
    last_msg[sizeof last_msg - 1] = 0;
    debug_json_raw(reply, ",\"last_msg\":", 12);
    debug_json_str(reply, last_msg);
    if (regions_checked > 0 && checked_count > 0) {
        debug_json_raw(reply, ",\"checked\":", 11);
        // The count may exceed the eight slots of the array, so it is capped before the words are
        // read. With nothing checked the "checked" key is left out altogether.
        debug_json_words(reply, checked_list, (size_t)(checked_count < 8 ? checked_count : 8));
    }

    uint32_t loads = 0, invalidations = 0, reserved = 0, write_pc = 0, write_addr = 0, write_size = 0, dlls = 0,
             revalidations = 0;
    uint64_t dispatch_native = 0, dispatch_interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, &reserved, &dispatch_native, &dispatch_interp, &stale,
                                &write_pc, &write_addr, &write_size, &dlls, &revalidations);
    // Some keys differ from the variables behind them: "regions" is the loader's candidate count,
    // and "unregistered_funcs" is the value returned in reserved.
    debug_json_fmt(reply,
                   ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_funcs\":%u,"
                   "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
                   "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
                   overlay_loader_candidate_count(), loads, invalidations, revalidations, reserved,
                   (ull)dispatch_native, (ull)dispatch_interp, (ull)stale, write_pc, write_addr, write_size);

    int r0_valid = 0, r0_fn_lo = 0, r0_fn_hi = 0;
    uint32_t r0_writes = 0, r0_crc_live = 0, last_reval_crc = 0;
    uint64_t reval_attempts = 0, reval_crc_miss = 0;
    overlay_loader_get_reload_debug(&r0_valid, &r0_writes, &r0_fn_lo, &r0_fn_hi, &r0_crc_live, &reval_attempts,
                                    &reval_crc_miss, &last_reval_crc);
    // The two function bounds arrive as signed ints and are cast so that they print as plain
    // 32-bit addresses.
    debug_json_fmt(reply,
                   ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_hi\":\"0x%08X\","
                   "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%llu,\"reval_crc_miss\":%llu,"
                   "\"last_reval_crc\":\"0x%08X\",\"gen_fastpath\":%llu,\"range_links\":%u,\"range_index_overflow\":%d,"
                   "\"lazy_manifests\":%u,\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,"
                   "\"pair_aliases\":%u,\"segment_alias_interp\":%llu,\"segment_native\":%llu",
                   r0_valid, r0_writes, (uint32_t)r0_fn_lo, (uint32_t)r0_fn_hi, r0_crc_live, (ull)reval_attempts,
                   (ull)reval_crc_miss, last_reval_crc, (ull)overlay_loader_gen_fastpath(),
                   overlay_loader_range_link_count(), overlay_loader_range_index_overflow(),
                   overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
                   (ull)overlay_loader_candidate_overflow(), overlay_loader_pair_aliases(),
                   (ull)overlay_loader_segment_alias_interp(), (ull)overlay_loader_segment_native());

    uint64_t need_defer = 0, need_irq = 0, skip_none = 0, skip_sr = 0, skip_cooldown = 0, skip_nested = 0;
    // These six counters come from the interrupt code rather than the loader, and tell how often
    // delivery was needed and on what grounds it was skipped.
    psx_interrupt_delivery_diag(&need_defer, &need_irq, &skip_none, &skip_sr, &skip_cooldown, &skip_nested);
    // No warm-image loader is linked into this build: nothing is warm-loaded or pending.
    debug_json_fmt(reply,
                   ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_skip_sr\":%llu,"
                   "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,\"image_warm_loaded\":0,"
                   "\"image_warm_pending\":0}",
                   (ull)need_defer, (ull)need_irq, (ull)skip_none, (ull)skip_sr, (ull)skip_cooldown,
                   (ull)skip_nested);
}

void handle_overlay_native_on(int id, const char *) {
    overlay_loader_set_native_exec(1);
    // The reply reads the switch back from the loader, so it shows the state actually held and not
    // merely the one requested.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":%d}", id, overlay_loader_get_native_exec());
}

void handle_overlay_native_off(int id, const char *) {
    overlay_loader_set_native_exec(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"native_exec\":%d}", id, overlay_loader_get_native_exec());
}

// Edits and lists the blocked addresses in one request. With neither key it only lists them,
// together with the hit count.
void handle_overlay_native_block(int id, const char *line) {
    // Clearing comes before adding, so a request with both keys replaces the whole list with the
    // one new address.
    if (json_get_int(line, "clear", 0)) overlay_loader_native_block_clear();
    uint32_t address = 0;
    if (debug_get_hex(line, "addr", &address)) overlay_loader_native_block_add(address);
    // Sized by the loader's own capacity, which is also passed as the limit.
    uint32_t blocked[k_overlay_native_block_capacity];
    const int count = overlay_loader_native_block_list(blocked, k_overlay_native_block_capacity);
    char text[1200];
    DebugJson reply;
    // This reply is built in a local fixed buffer instead of the shared one, so it has to be sent
    // explicitly at the end.
    debug_json_fixed(&reply, text, sizeof text);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":", id, count,
                   (ull)overlay_loader_native_block_hits());
    debug_json_words(&reply, blocked, (size_t)count);
    debug_json_raw(&reply, "}", 1);
    debug_server_send_line(reply.text);
}

void handle_overlay_native_ring(int id, const char *) {
    // Reserves 2 MiB, the largest of the dump buffers used here.
    reply_dump(id, "ring", 2 << 20, overlay_loader_dump_native_ring);
}

void handle_overlay_candidates(int id, const char *line) {
    uint32_t pc = 0;
    const bool has_pc = debug_get_hex(line, "pc", &pc);
    const bool lazy = json_get_int(line, "lazy", 0) != 0;
    // "lazy" matters only together with a pc; without one the general candidate list is returned.
    if (!has_pc) return reply_dump(id, "candidates", 64 << 10, overlay_loader_dump_candidates);
    // The lambda adapts the per-address dumps, which also need the pc, to the two-argument form
    // that reply_dump calls. It runs before reply_dump returns.
    reply_dump(id, "candidates", 64 << 10, [pc, lazy](char *buffer, int size) {
        return lazy ? overlay_loader_dump_lazy_at(pc, buffer, size) : overlay_loader_dump_candidates_at(pc, buffer, size);
    });
}

void handle_overlay_rescan(int id, const char *) {
    overlay_loader_rescan();
    debug_reply_ok(id);
}

void handle_overlay_static_entries(int id, const char *) {
    // The command exists but has nothing to list in this build, so it answers with the reason in
    // every case.
    debug_reply_error(id, "no static overlay dispatcher linked (GAME_OVERLAY_STATIC_C unset)");
}

void handle_overlay_diff_on(int id, const char *) {
    overlay_loader_set_diff_mode(1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":1}", id);
}

void handle_overlay_diff_off(int id, const char *) {
    overlay_loader_set_diff_mode(0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"diff_mode\":0}", id);
}

void handle_overlay_shadow_dump(int id, const char *) {
    // Up to 256 KiB for the whole shadow dump, against 8 KiB for the detail command below.
    reply_dump(id, "shadow", 256 << 10, overlay_loader_dump_shadow);
}

void handle_overlay_shadow_detail(int id, const char *) {
    reply_dump(id, "detail", 8 << 10, overlay_loader_dump_shadow_detail);
}

// The probe file goes into the dump folder under a plain name, created fresh (never over a file or a link).
void handle_overlay_fp_dump(int id, const char *line) {
    char name[512];
    if (!json_get_str(line, "path", name, sizeof name) || !*name) strcpy(name, "overlay_fp.json");
    char path[1024], error[256];
    // Stays at -1 when the file could not be created, which sets that case apart from a file with
    // zero entries.
    int entries = -1;
    if (FILE *file = debug_dump_create(name, path, sizeof path, error, sizeof error)) {
        // Creating the file claims the name and yields the full path. The handle is closed at once
        // because the loader is given the path, not the handle.
        fclose(file);
        entries = overlay_loader_write_fp_file(path);
    }
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"file\":", id);
    // Gives the plain name, not the full path of the dump folder.
    debug_json_str(reply, name);
    debug_json_fmt(reply, ",\"entries\":%d}", entries);
}

void handle_overlay_irq_suppress_on(int id, const char *) {
    // The second argument is the rate limit; 0 here means none was asked for.
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}

void handle_overlay_irq_ratelimit(int id, const char *line) {
    int n = json_get_int(line, "n", 1);
    // Values below 1 are raised to 1, because a 0 would be the same call that plain suppression
    // makes.
    if (n < 1) n = 1;
    overlay_loader_set_irq_suppress(1, (uint32_t)n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}", id, n);
}

void handle_overlay_irq_suppress_off(int id, const char *) {
    uint64_t suppressed = 0;
    // The count is taken before suppression is switched off, so the reply tells how many
    // interrupts were held back up to this point.
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id, (ull)suppressed);
}

void handle_overlay_cps_probe(int id, const char *line) {
    uint32_t address = 0;
    // An address arms the probe; without one the request only reads it. The results are fetched
    // right after arming, so a client sets the address, lets the guest run and then asks again
    // without addr.
    if (debug_get_hex(line, "addr", &address)) overlay_loader_cps_probe_set(address);
    uint32_t probe_pc = 0, hits = 0;
    int found = 0, candidate = 0, ranges = 0, matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&probe_pc, &hits, &found, &candidate, &ranges, &matched, &outcome, &in_range);
    // The candidate index means something only when the probe found one and it is not negative.
    // Otherwise no lookup is made and chosen_addr is 0.
    const OverlayCandidate *chosen = found && candidate >= 0 ? overlay_loader_candidate(candidate) : nullptr;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%u,\"chosen_addr\":\"0x%08X\",\"ci\":%d,"
        "\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
        id, probe_pc, hits, chosen ? chosen->entry : 0u, candidate, ranges, in_range, matched, outcome);
}

void handle_overlay_native_event_granularity(int id, const char *line) {
    char mode[32];
    if (!json_get_str(line, "mode", mode, sizeof mode)) return debug_reply_error(id, "missing mode (conservative|normal)");
    // Only the exact word "conservative" selects that mode; any other text means normal. The reply
    // names the mode that resulted.
    g_event_step_conservative = strcmp(mode, "conservative") == 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"event_granularity\":\"%s\"}", id,
                          g_event_step_conservative ? "conservative" : "normal");
}

void handle_overlay_capture_dump(int id, const char *) {
    // The capture is written out before the reply is sent, which then adds the number of entries.
    overlay_capture_write_json();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"capture_entries\":%d}", id, overlay_capture_count());
}

void handle_autocompile_run(int id, const char *) {
    const code_provider_ops *provider = code_provider_active();
    // There may be no active provider, and a provider may lack a request function. In both cases
    // nothing is started and the reply says 0.
    const int started = provider && provider->request ? provider->request() : 0;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"started\":%d,\"backend\":", id, started);
    debug_json_str(reply, provider && provider->name ? provider->name : "");
    debug_json_raw(reply, "}", 1);
}

// Gathers the status of automatic capture and of the compile job into one reply, so that a stalled
// pipeline can be traced to the stage where it waits.
void handle_autocompile_status(int id, const char *) {
    uint32_t enabled = 0, triggers = 0, backoff = 1, futile = 0;
    uint64_t last_delta = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &last_delta);
    overlay_autocapture_get_futility(&backoff, &futile);
    uint32_t active = 0, write_state = 0, job_held = 0, job_retries = 0, provider_pending = 0, provider_attempts = 0;
    overlay_autocapture_get_gates(&active, &write_state, &job_held, &job_retries, &provider_pending,
                                  &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096];
    // Must yield one complete JSON value, since the text is inserted unquoted after "compile"
    // below.
    autocompile_status_json(compile, sizeof compile);
    DebugJson *reply = debug_server_reply();
    // "wedged" is 1 only when capture is enabled and its last sample is more than 30 seconds old:
    // 30000 ms still gives 0, 30001 gives 1. While capture is disabled it is always 0.
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%u,\"triggers\":%u,\"futile_skips\":%u,"
                   "\"backoff_mult\":%u,\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{"
                   "\"wedged\":%d,\"gate\":\"%s\",\"ms_since_sample\":%llu,\"capture_active\":%u,\"write_state\":%u,"
                   "\"write_job_pending\":%u,\"write_job_attempts\":%u,\"provider_pending\":%u,"
                   "\"provider_attempts\":%u},\"compile\":",
                   id, enabled, triggers, futile, backoff, (unsigned long long)last_delta,
                   (unsigned long long)overlay_autocapture_last_insns_delta(), enabled && since > 30000 ? 1 : 0,
                   overlay_autocapture_gate_name(), (unsigned long long)since, active, write_state, job_held,
                   job_retries, provider_pending, provider_attempts);
    debug_json_raw(reply, compile, strlen(compile));
    debug_json_raw(reply, "}", 1);
}

void handle_data_shards(int id, const char *line) {
    const int enable = json_get_int(line, "enable", -1);
    // A missing key or any number but 0 and 1 changes nothing, so the same command serves as a
    // plain query.
    if (enable == 0 || enable == 1)
        ds_set_enabled(enable);
    char stats[1024];
    // The statistics must come as bare members without braces, because they are placed directly
    // inside the reply object after a comma.
    ds_stats_json(stats, sizeof stats);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, stats);
}

// Every run of written RAM pages from the start page on, each as a new file "<dir>_<CRC>.bin" in the dump
// folder; `dir` is only a name prefix, a plain name like any dump file's. A file that cannot be created is
// skipped, its region still listed.
void handle_overlay_dump(int id, const char *line) {
    char lo[32], prefix[512];
    // The default start address 0x98000 is page 0x98, at 4 KiB per page.
    uint32_t page = 0x98000 >> 12;
    // An address inside a page is rounded down to its start: 0x98FFF also gives page 0x98.
    if (json_get_str(line, "lo", lo, sizeof lo) && lo[0]) page = (uint32_t)(strtoul(lo, nullptr, 0) / 4096);
    if (!json_get_str(line, "dir", prefix, sizeof prefix) || !prefix[0]) strcpy(prefix, "overlays");
    // The name is checked before any file is written. The limit of 240 leaves room for what is
    // added later: an underscore, 8 hex digits and ".bin" make 253 characters, which fit the
    // 256-byte name with their terminator.
    if (!debug_dump_name_ok(prefix) || strlen(prefix) > 240)
        return debug_reply_error(id, "dir must be a plain name (no '/', no '..')");
    // The mask is one less than the RAM size, so 2 MiB gives 512 pages.
    const uint32_t pages = (g_psx_ram_mask + 1) >> 12;
    const uint8_t *ram = memory_get_ram_ptr();
    // The bitmap holds 32 pages per word. Page 0x98, or 152, is bit 24 of word 4.
    auto written = [](uint32_t p) { return (dirty_ram_get_bitmap_word(p >> 5) >> (p & 31)) & 1u; };
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"regions\":[", id);
    int listed = 0;
    // 64 KiB of reply at most: 2 MiB of RAM gives at most 256 regions of under 100 characters each.
    while (page < pages && reply->length < (64u << 10) - 128) {
        if (!written(page)) {
            ++page;
            continue;
        }
        // Marks the start of a run; the loop below moves page on to the first unwritten page or
        // the end of RAM. A run of pages 0x98 to 0x9A gives offset 0x98000 and size 0x3000.
        const uint32_t first = page;
        while (page < pages && written(page)) ++page;
        const uint32_t offset = first << 12, size = (page - first) << 12;
        const uint32_t crc = crc32_compute(ram + offset, size);
        char name[256], error[256];
        // The name carries the checksum of the contents but not the address, so the reply is what
        // links a file to its region.
        snprintf(name, sizeof name, "%s_%08X.bin", prefix, crc);
        debug_dump_write(name, ram + offset, size, nullptr, 0, error, sizeof error);
        debug_json_fmt(reply, "%s{\"addr\":\"0x%08X\",\"size\":%u,\"crc32\":\"0x%08X\",\"file\":", debug_comma(listed++),
                       offset, size, crc);
        debug_json_str(reply, name);
        debug_json_raw(reply, "}", 1);
    }
    debug_json_raw(reply, "]}", 2);
}
