// debug/debug_cmd_gte.cpp — the geometry coprocessor and the precise-vertex layer: registers, the GTE's
// diagnostic rings (compiled out: empty), precision options, shadows, the store, triangle and word-miss
// rings, correction statistics and the precise near-clip tables.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/cpu_state.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "gpu/gpu.h"
#include "gpu/gpu_precise.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "widescreen/widescreen.h"

namespace {

using ull = unsigned long long;

// `"key":` and what a GTE ring dump writes into `size` bytes; "oom" when the room cannot be had.
void reply_gte_dump(int id, const char *head, size_t size, int max, int (*dump)(char *, int, int),
                    const char *tail) {
    // A nothrow allocation turns a lack of memory into an "oom" reply instead of an exception, and
    // nothing has been put in the reply by then. The largest caller asks for 4096 * 720 + 256 =
    // 2949376 bytes, which still fits the int that dump takes.
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) return debug_reply_error(id, "oom");
    const int emitted = dump(text.get(), (int)size, max);
    // The last byte is forced to zero so that the strlen below stops inside the buffer even when
    // the dump has filled all of it.
    text[size - 1] = 0;
    DebugJson *reply = debug_server_reply();
    // head must be empty or end in a comma, and tail must open the array that the final bracket
    // closes. A negative result from the dump is reported as 0 entries.
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,%s\"emitted\":%d,", id, head, emitted < 0 ? 0 : emitted);
    debug_json_raw(reply, tail, strlen(tail));
    debug_json_raw(reply, text.get(), strlen(text.get()));
    debug_json_raw(reply, "]}", 2);
}

// The number after the quoted key "tolerance", when one follows; spaces, quotes and colons skipped.
bool request_tolerance(const char *line, float *value) {
    // Searches the raw request text, so a quoted number works as well as a bare one: both
    // "tolerance":0.5 and "tolerance":"0.5" give 0.5. For null or a word the result is false and
    // value is left as it was.
    const char *at = strstr(line, "\"tolerance\"");
    if (!at) return false;
    at += strlen("\"tolerance\"");
    while (*at == ' ' || *at == '"' || *at == ':') ++at;
    // strtof gives 0 for text that holds no number, so the first character is tested to tell a
    // real 0 from a missing value. A number with a leading plus sign counts as missing.
    if (!((*at >= '0' && *at <= '9') || *at == '-' || *at == '.')) return false;
    *value = strtof(at, nullptr);
    return true;
}

// Writes one array of a reply that is still open. The text begins with a comma, so the caller must
// already have written a member and must close the object itself.
void nclip_table(DebugJson *json, const char *key, int (*read)(GteNclipStatEntry *, int)) {
    GteNclipStatEntry entries[256];
    // The reader's result is held to the 256 entries of the local array, so a negative count lists
    // nothing and a larger one cannot run past the end.
    const int n = std::clamp(read(entries, 256), 0, 256);
    debug_json_fmt(json, ",\"%s\":[", key);
    for (int i = 0; i < n; ++i)
        debug_json_fmt(json, "%s[\"0x%08X\",%u,%u,%u,%u]", debug_comma(i), entries[i].key, entries[i].count,
                       entries[i].disagreements, entries[i].third, entries[i].last_frame);
    debug_json_raw(json, "]", 1);
}

}  // namespace

// Sends both register banks, 32 control and 32 data words, straight from the CPU state. The reply
// is built in a local buffer and sent as one line, unlike the ring dumps, which write into the
// server's reply.
void handle_gte_state(int id, const char *) {
    if (!debug_cpu_ptr) return debug_reply_error(id, "no cpu");
    char text[2048];
    DebugJson reply;
    debug_json_fixed(&reply, text, sizeof text);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":", id, (ull)gte_get_exec_count());
    debug_json_words(&reply, debug_cpu_ptr->gte_ctrl, 32);
    debug_json_raw(&reply, ",\"gte_data\":", 12);
    debug_json_words(&reply, debug_cpu_ptr->gte_data, 32);
    debug_json_raw(&reply, "}", 1);
    debug_server_send_line(reply.text);
}

// The buffer grows with the number of entries asked for, 720 bytes for each plus 256 spare: the
// default of 64 takes 46336 bytes. Clamping count first bounds the allocation, here to 184576
// bytes for 256 entries.
void handle_gte_latch_dump(int id, const char *line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, 256);
    char head[64];
    // The name, at most 20 digits and the comma come to 35 characters, well within the 64 of head.
    snprintf(head, sizeof head, "\"latch_total\":%llu,", (ull)gte_latch_total());
    reply_gte_dump(id, head, (size_t)count * 720 + 256, count, gte_latch_dump_json, "\"entries\":[");
}

// A frame is given 96 bytes, so the default of 120 frames reserves 11776. There is no total to
// report, hence the empty head.
void handle_gte_frame_stats(int id, const char *line) {
    const int frames = std::clamp(json_get_int(line, "frames", 120), 1, 512);
    reply_gte_dump(id, "", (size_t)frames * 96 + 256, frames, gte_fstat_dump_json, "\"frames\":[");
}

// The interpolation and RTP rings take filters (newest, frame, offset, render) the rings would apply; with
// the rings compiled out only the count reaches them.
void handle_gte_intpl_dump(int id, const char *line) {
    // Each entry is given 420 bytes, so 64 entries reserve 27136 and the upper limit of 512
    // reserves 215296.
    const int count = std::clamp(json_get_int(line, "count", 64), 1, 512);
    char head[64], tail[64];
    snprintf(head, sizeof head, "\"total\":%llu,", (ull)gte_intpl_ring_total());
    // The offset is only echoed in the reply, with negative values shown as 0; the dump call is
    // not given it. It travels in tail, so that it lands just before the array opens.
    snprintf(tail, sizeof tail, "\"offset\":%d,\"entries\":[", std::max(0, json_get_int(line, "offset", 0)));
    reply_gte_dump(id, head, (size_t)count * 420 + 256, count, gte_intpl_ring_dump_json, tail);
}

// Accepts up to 4096 entries, far more than the other dumps, which makes this the largest buffer
// that reply_gte_dump is asked for.
void handle_gte_ring_dump(int id, const char *line) {
    const int count = std::clamp(json_get_int(line, "count", 64), 1, 4096);
    char head[64];
    snprintf(head, sizeof head, "\"total\":%llu,", (ull)gte_rtp_ring_total());
    reply_gte_dump(id, head, (size_t)count * 720 + 256, count, gte_rtp_ring_dump_json, "\"entries\":[");
}

// Changes the options named in the request, then reports all of them. An option that is missing or
// negative stays as it is, so a request without options is a plain query; any other number is
// reduced to off for 0 and on for the rest.
void handle_pgxp(int id, const char *line) {
    const int geometry = json_get_int(line, "geometry", -1), texture = json_get_int(line, "texture", -1);
    // When geometry is given, texture is set as well: to the requested value, or back to its
    // current one if the request leaves it out. With texture alone, the geometry setting is not
    // touched.
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0);
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
        // Comes after the setters in both branches, so that whatever it works out rests on the new
        // settings.
        gpu_pgxp_rederive_enable();
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
        gpu_pgxp_rederive_enable();
    }
    if (const int v = json_get_int(line, "cpu_mode", -1); v >= 0) pgxp_set_cpu_mode(v != 0);
    if (const int v = json_get_int(line, "position_fallback", -1); v >= 0) pgxp_set_position_fallback(v != 0);
    if (const int v = json_get_int(line, "preserve_projection", -1); v >= 0) pgxp_set_preserve_projection(v != 0);
    if (const int v = json_get_int(line, "culling", -1); v >= 0) pgxp_set_culling(v != 0);
    if (float tolerance = 0; request_tolerance(line, &tolerance)) pgxp_set_tolerance(tolerance);
    // The values are read back after all the setters have run, so the reply shows the state now in
    // force and not just an echo of the request.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,"
                          "\"position_fallback\":%d,\"preserve_projection\":%d,\"culling\":%d,\"suppress\":%u,"
                          "\"active\":%d}",
                          id, pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(), pgxp_position_fallback(),
                          pgxp_preserve_projection(), pgxp_culling(), pgxp_test_suppress_depth(), pgxp_active());
}

// Lists consecutive shadow slots from one of three spaces. "gpr" selects 1 and "gte" selects 2,
// both addressed by index; any other name, or none, selects 0, which is addressed by addr.
void handle_pgxp_shadow(int id, const char *line) {
    char space_name[16] = "";
    json_get_str(line, "space", space_name, sizeof space_name);
    const int space = strcmp(space_name, "gpr") == 0 ? 1 : strcmp(space_name, "gte") == 0 ? 2 : 0;
    uint32_t address = 0;
    debug_get_hex(line, "addr", &address);
    const uint32_t index = (uint32_t)std::max(0, json_get_int(line, "index", 0));
    const int count = std::clamp(json_get_int(line, "count", 1), 1, 256);
    // Static storage keeps 28800 bytes off the stack. All calls share it, and each one starts
    // again at its beginning.
    static char text[28800];
    DebugJson reply;
    debug_json_fixed(&reply, text, sizeof text);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"slots\":[", id);
    // An entry is at most 116 bytes long with a one-digit live value. One begun at the limit of
    // 28671 therefore ends by 28787, and the closing two characters still fit.
    for (int i = 0; i < count && reply.length <= 28671; ++i) {
        // Registers step by one and memory by a word: from addr 0x80010000, the entry with i = 3
        // has the key 0x8001000C.
        const uint32_t key = space ? index + (uint32_t)i : address + 4u * (uint32_t)i;
        int live = 0;
        uint32_t value = 0, flags = 0;
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        // The first slot that cannot be read ends the list instead of being skipped, so the reply
        // may hold fewer slots than count, or none.
        if (!pgxp_debug_shadow(space, key, &live, &value, &flags, &x, &y, &z)) break;
        debug_json_fmt(&reply, "%s{\"key\":\"0x%08X\",\"live\":%d,\"value\":\"0x%08X\",\"flags\":%u,\"x16\":%d,\"y16\":%d,\"z\":%u}",
                       debug_comma(i), key, live, value, flags, x, y, z);
    }
    debug_json_raw(&reply, "]}", 2);
    debug_server_send_line(reply.text);
}

// Picks the newest stores that match the filters, then prints them oldest first. All filters
// present in the request must hold together.
void handle_pgxp_store_ring(int id, const char *line) {
    PGXPStoreRecord *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_store_ring(&ring, &capacity);
    // Besides giving a clear error, this keeps a capacity of zero away from the modulo below.
    if (!ring || !capacity) return debug_reply_error(id, "pgxp store ring not allocated (engine never armed)");
    uint32_t lo = 0, hi = 0xFFFFFFFF, pc = 0;
    debug_get_hex(line, "addr_lo", &lo);
    debug_get_hex(line, "addr_hi", &hi);
    // Whether a pc was given is kept apart from its value, so that 0 can be asked for too.
    const bool by_pc = debug_get_hex(line, "pc", &pc);
    const int frame = json_get_int(line, "frame", -1);
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 1024), 1, 65536);
    std::vector<const PGXPStoreRecord *> found;
    // total counts all stores ever recorded, while the ring keeps only the last capacity of them.
    const uint64_t readable = std::min<uint64_t>(total, capacity);
    for (uint64_t i = 0; i < readable && found.size() < count; ++i) {
        // Walks back from the newest record. With total 10 and capacity 4, i = 0 to 3 reads slots
        // 1, 0, 3 and 2.
        const PGXPStoreRecord &r = ring[(total - 1 - i) % capacity];
        // The address range includes lo but not hi: a single word at 0x80010000 needs addr_lo
        // 80010000 and addr_hi 80010004. A negative frame matches all frames.
        if (r.a < lo || r.a >= hi || (by_pc && r.pc != pc) || (frame >= 0 && r.f != (uint32_t)frame)) continue;
        // Keeps pointers into the ring and not copies, so they must be used before new stores
        // overwrite the slots.
        found.push_back(&r);
    }
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"stores\":[", id, (ull)total, found.size());
    // Runs backwards over a newest-first list. The test comes before the decrement, so the
    // unsigned index ends cleanly at 0 and an empty list is never entered; the first entry printed
    // is the last one found, which is why that one has no comma.
    for (size_t i = found.size(); i-- > 0;) {
        const PGXPStoreRecord &r = *found[i];
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"f\":%u,\"pc\":\"0x%08X\",\"a\":\"0x%08X\",\"v\":\"0x%08X\",\"op\":\"0x%02X\","
                       "\"reg\":%u,\"src_live\":%u,\"src_flags\":%u,\"dst_flags\":%u,\"x16\":%d,\"y16\":%d}",
                       i + 1 == found.size() ? "" : ",", (ull)r.seq, r.f, r.pc, r.a, r.v, r.op, r.reg, r.src_live,
                       r.src_flags, r.dst_flags, r.x16, r.y16);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_pgxp_tri_ring(int id, const char *line) {
    GpuTriangleDetail *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_tri_ring(&ring, &capacity);
    const int frame = json_get_int(line, "frame", -1), pass = json_get_int(line, "pass", -1);
    // The box counts only when the request holds the key x0. Other bounds given without it have no
    // effect, and with it any missing bound takes its default.
    const bool boxed = strstr(line, "\"x0\"") != nullptr;
    const int x0 = json_get_int(line, "x0", -2048), y0 = json_get_int(line, "y0", -2048);
    const int x1 = json_get_int(line, "x1", 2047), y1 = json_get_int(line, "y1", 2047);
    const uint32_t count = (uint32_t)std::clamp(json_get_int(line, "count", 4096), 1, 16384);
    std::vector<const GpuTriangleDetail *> found;
    // A missing ring gives an empty list here and not an error, and no modulo is reached because
    // nothing is readable.
    const uint64_t readable = ring ? std::min<uint64_t>(total, capacity) : 0;
    for (uint64_t i = 0; i < readable && found.size() < count; ++i) {
        const GpuTriangleDetail &t = ring[(total - 1 - i) % capacity];
        if ((frame >= 0 && t.frame != (uint32_t)frame) || (pass >= 0 && t.pass != pass)) continue;
        bool inside = !boxed;
        // One vertex within the box, edges included, is enough. A triangle that covers the box
        // with all three corners outside is not listed. Without a box, inside starts true and the
        // loop does not run.
        for (int v = 0; v < 3 && !inside; ++v) inside = t.x[v] >= x0 && t.x[v] <= x1 && t.y[v] >= y0 && t.y[v] <= y1;
        if (inside) found.push_back(&t);
    }
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%zu,\"tris\":[", id, (ull)total, found.size());
    for (size_t i = found.size(); i-- > 0;) {
        const GpuTriangleDetail &t = *found[i];
        debug_json_fmt(reply, "%s{\"seq\":%llu,\"f\":%u,\"a\":\"0x%08X\",\"op\":\"0x%02X\",\"pass\":%u,\"v\":[",
                       i + 1 == found.size() ? "" : ",", (ull)t.seq, t.frame, t.source, t.opcode, t.pass);
        // Each vertex is an array without keys, so a client depends on this order: word index,
        // word, x, y, px, py, result.
        for (int v = 0; v < 3; ++v)
            debug_json_fmt(reply, "%s[%u,\"0x%08X\",%d,%d,%d,%d,%u]", v ? "," : "", t.word_index[v], t.words[v], t.x[v],
                           t.y[v], t.px[v], t.py[v], t.results[v]);
        // Closes the vertex array and this triangle; the same text after the loop closes the list
        // and the reply.
        debug_json_raw(reply, "]}", 2);
    }
    debug_json_raw(reply, "]}", 2);
}

void handle_pgxp_miss_ring(int id, const char *line) {
    static const char *const k_reasons[] = {"?", "untracked", "mismatch", "partial", "no_z"};
    PGXPMissRecord *ring = nullptr;
    uint32_t capacity = 0;
    const uint64_t total = pgxp_word_miss_ring(&ring, &capacity);
    const int count = json_get_int(line, "count", 256);
    // Takes the smallest of what was recorded, what the ring holds and what was asked for. A count
    // of zero or less gives no entries, unlike the other rings, where it is raised to 1.
    const uint64_t n = ring && count > 0 ? std::min<uint64_t>({total, capacity, (uint64_t)count}) : 0;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (ull)total);
    for (uint64_t i = 0; i < n; ++i) {
        // Starts n records before the end, so the list is already oldest first. With total 10,
        // capacity 8 and n 3, it reads slots 7, 0 and 1.
        const PGXPMissRecord &r = ring[(total - n + i) % capacity];
        debug_json_fmt(reply,
                       "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"packet\":\"0x%08X\",\"shadow\":\"0x%08X\",\"flags\":%u,"
                       "\"live\":%u,\"reason\":\"%s\"}",
                       debug_comma(i), (ull)r.seq, r.addr, r.packet, r.shadow, r.flags, r.live,
                       k_reasons[r.reason <= 4 ? r.reason : 0]);
    }
    debug_json_raw(reply, "]}", 2);
}

// Gathers the counters of texture correction, geometry correction and the precise-vertex layer,
// and writes one object in three pieces. The first two pieces end in a comma and leave objects
// open, so their order and the final braces belong together.
void handle_geom_correction(int id, const char *) {
    uint64_t attempts = 0, armed = 0, no_correction = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&attempts, &armed, &no_correction, &no_source, &no_depth);
    uint32_t lookups = 0, hits = 0, miss_unrecorded = 0, miss_ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &miss_unrecorded, &miss_ambiguous);
    PGXPStats p{};
    pgxp_get_stats(&p);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_vertex_hits\":%u,"
                   "\"perspective_triangles\":%llu,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,"
                   "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,",
                   id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled() ? 1 : 0,
                   gte_geometry_correction_hits(), (ull)gpu_texture_correction_hits(), (ull)attempts, (ull)armed,
                   (ull)no_correction, (ull)no_source, (ull)no_depth, lookups, miss_unrecorded, miss_ambiguous);
    debug_json_fmt(reply,
                   "\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
                   "\"preserve_projection\":%d,\"culling\":%d,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,"
                   "\"native\":%llu,\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,"
                   "\"produced\":%llu,\"swc2_stores\":%llu,\"ppp_produced\":%llu,\"ppp_window_fallback\":%llu,"
                   "\"tri_precise\":%llu,\"tri_mixed\":%llu,\"tri_native\":%llu,\"rect_bypass\":%llu,\"rect_partial\":%llu,"
                   "\"nclip_precise\":%llu,\"nclip_disagree\":%llu,\"nclip_corrected\":%llu,",
                   pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(), pgxp_position_fallback(),
                   pgxp_preserve_projection(), pgxp_culling(), (ull)p.lookups, (ull)p.dataflow_hit, (ull)p.fallback_hit,
                   (ull)p.native, (ull)p.value_mismatch, (ull)p.trunc_reject, (ull)p.tolerance_reject, (ull)p.w_valid,
                   (ull)p.produced, (ull)p.swc2_stores, (ull)p.ppp_produced, (ull)p.ppp_window_fallback,
                   (ull)p.tri_precise, (ull)p.tri_mixed, (ull)p.tri_native, (ull)p.rect_bypass, (ull)p.rect_partial,
                   (ull)p.nclip_precise, (ull)p.nclip_disagree, (ull)p.nclip_corrected);
    // word sits inside pgxp, so the three closing braces end word, pgxp and the reply.
    debug_json_fmt(reply,
                   "\"word\":{\"lookups\":%llu,\"hit\":%llu,\"untracked\":%llu,\"mismatch\":%llu,\"partial\":%llu,"
                   "\"no_z\":%llu}}}",
                   (ull)p.word_lookups, (ull)p.word_hit, (ull)p.word_untracked, (ull)p.word_mismatch,
                   (ull)p.word_partial, (ull)p.word_no_z);
}

// Reports the tables as they were, then applies the request's reset and exact switch.
void handle_nclip_stats(int id, const char *line) {
    uint64_t hits = 0, fallbacks = 0, disagreements = 0;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    DebugJson *reply = debug_server_reply();
    // The object is left open, since both tables add themselves with a leading comma; the brace
    // after them closes it.
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"exact\":%d,\"hits\":%llu,\"fallbacks\":%llu,\"disagreements\":%llu",
                   id, gpu_ws_precise_nclip_enabled() ? 1 : 0, gte_nclip_exact_enabled() ? 1 : 0, (ull)hits,
                   (ull)fallbacks, (ull)disagreements);
    nclip_table(reply, "funcs", gte_nclip_func_stats);
    nclip_table(reply, "sites", gte_nclip_site_stats);
    debug_json_raw(reply, "}", 1);
    if (json_get_int(line, "reset", 0)) gte_nclip_stats_reset();
    // The exact value in this reply is the one from before the change, so a client needs a second
    // request to see the new setting. A missing or negative value changes nothing.
    if (const int exact = json_get_int(line, "exact", -1); exact >= 0) gte_nclip_exact_set_enabled(exact != 0);
}
