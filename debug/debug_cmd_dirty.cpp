// debug/debug_cmd_dirty.cpp — the dirty-RAM interpreter: run counters and the per-address table, the
// written-page and text bitmaps, the last unsupported instruction, the single-entry logs, kernel-code
// verification, and the watches and one-shot break a client arms by address.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/debug_dirty.h"
#include "debug/debug_dump.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "host/host_frame.h"
#include "interp/dirty_ram.h"
#include "interp/interp.h"
#include "interp/interp_diag.h"

namespace {

using ull = unsigned long long;

// Answers debugger requests about the dirty-RAM interpreter by reading its global counters, tables
// and single-entry logs and printing them as JSON. Long replies grow in the buffer from
// debug_server_reply, and short ones are sent whole. The break in s_break ties three parts
// together: handle_dirty_break_range arms it, debug_server_dirty_break_maybe_pause tests each
// target it is given and disarms on a hit, and handle_dirty_break_state reports what that hit saw.
// The insn-freeze handlers write interpreter globals directly, while the other watches live in the
// static variables below and restart by clearing a valid flag.
constexpr uint32_t k_physical_mask = 0x1FFFFFFF;

// One-shot break and what its last hit saw.
struct DirtyBreak {
    // Goes to 1 when a client arms the break and back to 0 on the first hit or a clear, so one
    // arming yields at most one hit.
    int active;
    // Half-open range: lo itself matches, hi does not.
    uint32_t lo, hi;
    // Carried over when the break is armed again, so it counts hits across armings.
    uint64_t hits;
    // Zeroed by arming and filled by a hit; they stay readable after the break has disarmed
    // itself.
    uint32_t target, ra, a0, a1, a2, a3, sp, frame;
};
DirtyBreak s_break;

// Watches that these commands set and report; no interpreter path reads them in this build.
struct Snapshot {
    // Goes back to 0 when a client sets a new watch value or target. The remaining fields are not
    // cleared then, so check this one before reading them.
    int valid;
    uint32_t pc, insn, tcb;
    uint32_t gpr[32];
};
uint32_t s_gate_lo, s_gate_hi;
uint32_t s_freeze_on_target;
Snapshot s_freeze_snap;
uint32_t s_ra_watch;
Snapshot s_ra_snap;
uint32_t s_ra_before, s_ra_source;
struct SmearWatch {
    // The watch counts as armed while lo < hi, so the zeroed starting state is disarmed.
    uint32_t lo, hi, excl;
    int valid;
    uint32_t pc, insn, old_value, new_value, target, frame;
};
SmearWatch s_smear;

// Indexed by MIPS register number, the same index as the gpr arrays, so the order must not change:
// 4 is a0, 29 is sp, 31 is ra.
const char *const k_reg_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                     "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                     "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// Writes the regs member without a comma on either side; the caller ends its own text with a comma
// and closes the outer object afterwards.
void regs_json(DebugJson *json, const uint32_t *gpr) {
    debug_json_raw(json, "\"regs\":{", 8);
    for (int i = 0; i < 32; ++i) debug_json_fmt(json, "%s\"%s\":\"0x%08X\"", i ? "," : "", k_reg_names[i], gpr[i]);
    debug_json_raw(json, "}", 1);
}

// A hex key's value, else `fallback`.
uint32_t hex_or(const char *line, const char *key, uint32_t fallback) {
    // The lookup's return value decides, so an absent key gives the fallback whatever the lookup
    // did to the local.
    uint32_t value = fallback;
    return debug_get_hex(line, key, &value) ? value : fallback;
}

// Appends an array member by calling `word` with each index. The text starts with a comma, so it
// has to follow another member of an open object.
void bitmap_words(DebugJson *json, const char *key, uint32_t (*word)(uint32_t), uint32_t count) {
    debug_json_fmt(json, ",\"%s\":[", key);
    // The limit applies to the whole reply, not to this array. When it is reached the list ends
    // early but is still closed, so the JSON stays well formed and a client must compare the
    // number of words with what it expects.
    for (uint32_t i = 0; i < count && json->length < 65472; ++i)
        debug_json_fmt(json, "%s\"0x%08X\"", i ? "," : "", word(i));
    debug_json_raw(json, "]", 1);
}

}  // namespace

// Returns 1 when the target hits the armed range and 0 otherwise. A null cpu is accepted and
// recorded as zero registers.
int debug_server_dirty_break_maybe_pause(uint32_t target, const CPUState *cpu) {
    // Comes before the early return so that targets are noted even while no break is armed.
    cyc_watch_note(target);
    // Addresses are compared unmasked, unlike in handle_dirty_ram_stats: a break on 0x80010000
    // does not catch the same RAM reached as 0xA0010000.
    if (!s_break.active || target < s_break.lo || target >= s_break.hi) return 0;
    ++s_break.hits;
    s_break.active = 0;
    s_break.target = target;
    s_break.ra = cpu ? cpu->gpr[31] : 0;
    s_break.a0 = cpu ? cpu->gpr[4] : 0;
    s_break.a1 = cpu ? cpu->gpr[5] : 0;
    s_break.a2 = cpu ? cpu->gpr[6] : 0;
    s_break.a3 = cpu ? cpu->gpr[7] : 0;
    s_break.sp = cpu ? cpu->gpr[29] : 0;
    // Narrowed to 32 bits, the width that the state reply prints.
    s_break.frame = (uint32_t)s_frame_count;
    return 1;
}

// --- Counters, tables and logs --------------------------------------------------------------------------

void handle_dirty_ram_stats(int id, const char *line) {
    // Masking drops the top three address bits, so the mirrors compare as one: 0x80010000 and
    // 0xA0010000 both become 0x00010000. The default hi turns into 0x1FFFFFFF, which is exclusive.
    const uint32_t lo = hex_or(line, "lo", 0) & k_physical_mask;
    const uint32_t hi = hex_or(line, "hi", 0xFFFFFFFF) & k_physical_mask;
    // Negative values are raised to 0 before the cast; -1 would otherwise become a huge unsigned
    // skip and hide every row.
    const uint64_t skip = (uint64_t)std::max(0, json_get_int(line, "skip", 0));
    DebugJson &reply = *debug_server_reply();
    debug_json_fmt(&reply,
                   "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,\"guard_yields\":%llu,"
                   "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                   id, (ull)g_dirty_ram_blocks_run, (ull)g_dirty_ram_insns_run, (ull)g_dirty_ram_aborts,
                   (ull)g_dirty_ram_guard_yields, (ull)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
    uint64_t matching = 0, emitted = 0;
    for (uint32_t i = 0; i < k_dirty_ram_pc_table_size; ++i) {
        const DirtyRamPcEntry &e = g_dirty_ram_pc_table[i];
        const uint32_t physical = e.address & k_physical_mask;
        // An address of 0 marks an unused slot, and rows without dispatches are left out as well.
        if (!e.address || !e.dispatches || physical < lo || physical >= hi) continue;
        // The count goes up before either test can drop the row, so per_pc_matching covers the
        // full range even after output has stopped. This allows paging: with 250 matches, skip=100
        // and 60 rows emitted, the next request should use skip=160.
        if (matching++ < skip || reply.length > 63487) continue;
        debug_json_fmt(&reply,
                       "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_crc\":\"0x%08X\","
                       "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                       debug_comma(emitted++), e.address, (ull)e.dispatches, (ull)e.instructions, (ull)e.fresh_entries,
                       e.resident_crc, e.resident_flag, e.caller);
    }
    // Capped so the reply never claims more skipped rows than exist: skip=500 with 30 matches
    // reports 30.
    debug_json_fmt(&reply, "],\"per_pc_matching\":%llu,\"per_pc_skipped\":%llu,\"per_pc_emitted\":%llu", (ull)matching,
                   (ull)std::min(skip, matching), (ull)emitted);
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    // The table stops growing past 63487 bytes and the bitmaps at 65472, so a full table still
    // leaves room for some words, though later bitmaps may come out short.
    bitmap_words(&reply, "dirty_bitmap_words", dirty_ram_get_bitmap_word, words);
    uint64_t mismatches = 0;
    PsxTextMismatch last{};
    dirty_ram_text_exact_mismatch_stats(&mismatches, &last);
    debug_json_fmt(&reply,
                   ",\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
                   "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_mismatch\":\"0x%08X\","
                   "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u",
                   (ull)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(), (ull)mismatches,
                   last.range_start, last.range_length, last.address, last.live_byte, last.reference_byte);
    bitmap_words(&reply, "text_modified_bitmap_words", dirty_ram_text_modified_bitmap_word, words);
    bitmap_words(&reply, "text_diverged_bitmap_words", dirty_ram_text_diverged_bitmap_word, words);
    debug_json_raw(&reply, "}", 1);
}

void handle_dirty_ram_unsupported(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_ra\":\"0x%08X\","
                   "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%08X\",\"reason\":",
                   id, (ull)g_dirty_ram_aborts, (ull)g_dirty_ram_unsupported_midblock, g_dirty_ram_last_unsupported_entry,
                   g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
                   g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_pc, g_dirty_ram_last_unsupported_insn);
    // The reason pointer can be null, in which case an empty string is sent. debug_json_str
    // supplies the quotes, which is why the format above ends right after the colon.
    debug_json_str(reply, g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
    debug_json_raw(reply, "}", 1);
}

// This build's instruction log keeps a marker (kind and value) per record, not an instruction: its entry
// lists those, and the pc bounds and the s0 filter have nothing to match.
void handle_dirty_insn_log(int id, const char *line) {
    const uint32_t pc_lo = hex_or(line, "pc_lo", 0), pc_hi = hex_or(line, "pc_hi", 0xFFFFFFFF);
    const int changed_only = json_get_int(line, "changed_only", 0) ? 1 : 0;
    // The log holds one record, so a nonzero running count means exactly one entry can be shown.
    const bool available = g_dirty_ram_insn_log_count > 0;
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                   "\"changed_only\":%d,\"entries\":[",
                   id, (ull)g_dirty_ram_insn_log_count, available ? 1 : 0, pc_lo, pc_hi, changed_only);
    if (available)
        debug_json_fmt(reply, "{\"seq\":%llu,\"kind\":%u,\"value\":\"0x%08X\"}", (ull)g_dirty_ram_insn_log.seq,
                       g_dirty_ram_insn_log.kind, g_dirty_ram_insn_log.value);
    debug_json_fmt(reply, "],\"emitted\":%d}", available ? 1 : 0);
}

namespace {

// Returns whether an entry was written, which callers turn into their emitted count. A sequence of
// 0 means no block has been logged, and the target is compared unmasked against [lo, hi).
bool block_entry_json(DebugJson *json, uint32_t lo, uint32_t hi) {
    const DirtyRamBlockLog &b = g_dirty_ram_block_log;
    if (!g_dirty_ram_block_log_seq || b.target < lo || b.target >= hi) return false;
    debug_json_fmt(json,
                   "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                   "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"frame\":%u}",
                   (ull)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.sp, b.t0, b.t1, b.frame);
    return true;
}

// Leaves the entries array and the outer object open for the caller to close. `available` depends
// on the total alone, so a logged block outside the requested range gives available 1 and emitted
// 0.
void log_head(DebugJson *json, int id, uint64_t total, uint32_t lo, uint32_t hi) {
    debug_json_fmt(json,
                   "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%d,\"target_lo\":\"0x%08X\",\"target_hi\":\"0x%08X\","
                   "\"entries\":[",
                   id, (ull)total, total ? 1 : 0, lo, hi);
}

// A JSON array of the log's entry (none when empty) as a new dump file.
void dump_log_file(int id, const char *line, const char *fallback, bool (*entry)(DebugJson *, uint32_t, uint32_t)) {
    char name[512], path[4352], error[256];
    // An empty path is treated like a missing one and falls back to the default name.
    if (!json_get_str(line, "path", name, sizeof name) || !name[0]) snprintf(name, sizeof name, "%s", fallback);
    char text[1024];
    DebugJson body;
    debug_json_fixed(&body, text, sizeof text);
    debug_json_raw(&body, "[", 1);
    // A null `entry` is allowed and gives an empty array. The widest range is passed here, so
    // target_lo and target_hi in a dump request have no effect.
    const int entries = entry && entry(&body, 0, 0xFFFFFFFF) ? 1 : 0;
    debug_json_raw(&body, "]\n", 2);
    // The file is written before the reply is started, so a failure can be answered with a plain
    // error and not with a half-built object.
    if (debug_dump_write(name, body.text, body.length, path, sizeof path, error, sizeof error) != 0)
        return debug_reply_error(id, "open failed");
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"file\":", id);
    debug_json_str(reply, path);
    debug_json_fmt(reply, ",\"entries\":%d}", entries);
}

// Markers carry no address, so the range is ignored; the two unnamed parameters are there to fit
// the callback type of dump_log_file.
bool insn_entry_json(DebugJson *json, uint32_t, uint32_t) {
    if (!g_dirty_ram_insn_log_count) return false;
    debug_json_fmt(json, "{\"seq\":%llu,\"kind\":%u,\"value\":\"0x%08X\"}", (ull)g_dirty_ram_insn_log.seq,
                   g_dirty_ram_insn_log.kind, g_dirty_ram_insn_log.value);
    return true;
}

}  // namespace

void handle_dirty_block_log(int id, const char *line) {
    const uint32_t lo = hex_or(line, "target_lo", 0), hi = hex_or(line, "target_hi", 0xFFFFFFFF);
    DebugJson *reply = debug_server_reply();
    log_head(reply, id, g_dirty_ram_block_log_seq, lo, hi);
    const int emitted = block_entry_json(reply, lo, hi) ? 1 : 0;
    debug_json_fmt(reply, "],\"emitted\":%d}", emitted);
}

// Nothing keeps a flow log in this build.
void handle_dirty_flow_log(int id, const char *line) {
    const uint32_t lo = hex_or(line, "target_lo", 0), hi = hex_or(line, "target_hi", 0xFFFFFFFF);
    DebugJson *reply = debug_server_reply();
    log_head(reply, id, 0, lo, hi);
    // 14 is the byte length of the literal and must change along with it.
    debug_json_raw(reply, "],\"emitted\":0}", 14);
}

void handle_dirty_insn_dump_file(int id, const char *line) {
    dump_log_file(id, line, "dirty_insn_log.json", insn_entry_json);
}

void handle_dirty_block_dump_file(int id, const char *line) {
    dump_log_file(id, line, "dirty_block_log.json", block_entry_json);
}

void handle_kernel_bless(int id, const char *) {
    PsxKernelBlessStats s{};
    psx_kernel_bless_stats(&s);
    // Some JSON keys differ from the field names: entries prints rows, clean prints blessed.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                          "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
                          id, (ull)s.rows, (ull)s.blessed, (ull)s.mismatched, (ull)s.native_hits, (ull)s.verifies,
                          (ull)s.invalidations, (ull)s.patch_ranges, (ull)s.patch_skips);
}

// --- Watches and breaks -------------------------------------------------------------------------------------

void handle_dirty_break_range(int id, const char *line) {
    uint32_t lo = 0, hi = 0;
    if (!debug_get_hex(line, "lo", &lo)) return debug_reply_error(id, "missing lo");
    if (!debug_get_hex(line, "hi", &hi)) return debug_reply_error(id, "missing hi");
    // Equal bounds are refused too, since a half-open range would then be empty. To catch one
    // instruction pass hi = lo + 4. The failed checks return before s_break is touched, so an
    // earlier break stays armed.
    if (lo >= hi) return debug_reply_error(id, "invalid range");
    // Saved first because the next statement replaces the whole struct.
    const uint64_t hits = s_break.hits;
    // The values follow the field order of DirtyBreak, so a field added in the middle must be
    // added here at the same place.
    s_break = DirtyBreak{1, lo, hi, hits, 0, 0, 0, 0, 0, 0, 0, 0};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, lo, hi);
}

void handle_dirty_break_state(int id, const char *) {
    const DirtyBreak &b = s_break;
    // `paused` is a constant false; a client recognises a hit by active turning false and hits
    // going up.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                          id, b.active ? "true" : "false", b.lo, b.hi, (ull)b.hits, b.target, b.ra, b.a0, b.a1, b.a2,
                          b.a3, b.sp, b.frame);
}

void handle_dirty_break_clear(int id, const char *) {
    // The bounds and the last hit's registers are kept, so they can still be queried after a
    // clear.
    s_break.active = 0;
    debug_reply_ok(id);
}

void handle_insn_freeze(int id, const char *line) {
    // Stored as a physical address: 0x80012340 becomes 0x00012340. Without addr the earlier
    // address stays, yet the counters below still restart.
    if (uint32_t address = 0; debug_get_hex(line, "addr", &address)) g_insn_freeze_addr = address & k_physical_mask;
    g_insn_freeze_nth = (uint32_t)json_get_int(line, "nth", 1);
    // Restarting the count and lifting the freeze together makes nth count from this request on.
    g_insn_freeze_count = 0;
    g_insn_log_frozen = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u}", id, g_insn_freeze_addr,
                          g_insn_freeze_nth);
}

void handle_insn_freeze_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_addr\":\"0x%08X\",\"nth\":%u,\"count\":%u,\"frozen\":%d,"
                          "\"insn_log_seq\":%llu}",
                          id, g_insn_freeze_addr, g_insn_freeze_nth, g_insn_freeze_count, g_insn_log_frozen,
                          (ull)g_dirty_ram_insn_log_count);
}

void handle_insn_freeze_target(int id, const char *line) {
    debug_get_hex(line, "target", &s_freeze_on_target);
    g_insn_log_frozen = 0;
    // This and the unfreeze above happen even when the request names no target.
    s_freeze_snap.valid = 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"freeze_on_target\":\"0x%08X\"}", id, s_freeze_on_target);
}

void handle_insn_freeze_snapshot(int id, const char *) {
    // The register object takes under 600 bytes, so the fixed buffer holds the full reply.
    char text[2048];
    DebugJson reply;
    debug_json_fixed(&reply, text, sizeof text);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"tcb\":\"0x%08X\","
                           "\"target\":\"0x%08X\",",
                   id, s_freeze_snap.valid, s_freeze_snap.pc, s_freeze_snap.insn, s_freeze_snap.tcb, s_freeze_on_target);
    regs_json(&reply, s_freeze_snap.gpr);
    debug_json_raw(&reply, "}", 1);
    debug_server_send_line(reply.text);
}

void handle_dirty_insn_gate(int id, const char *line) {
    debug_get_hex(line, "lo", &s_gate_lo);
    debug_get_hex(line, "hi", &s_gate_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"gate_lo\":\"0x%08X\",\"gate_hi\":\"0x%08X\"}", id, s_gate_lo, s_gate_hi);
}

void handle_ra_load_watch(int id, const char *line) {
    // A request without value is a plain query and leaves a captured snapshot valid; a new value
    // invalidates it.
    if (debug_get_hex(line, "value", &s_ra_watch)) s_ra_snap.valid = 0;
    char text[2048];
    DebugJson reply;
    debug_json_fixed(&reply, text, sizeof text);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"watch\":\"0x%08X\",\"valid\":%d,\"load_pc\":\"0x%08X\",\"insn\":\"0x%08X\","
                           "\"before_ra\":\"0x%08X\",\"src_addr\":\"0x%08X\",",
                   id, s_ra_watch, s_ra_snap.valid, s_ra_snap.pc, s_ra_snap.insn, s_ra_before, s_ra_source);
    regs_json(&reply, s_ra_snap.gpr);
    debug_json_raw(&reply, "}", 1);
    debug_server_send_line(reply.text);
}

void handle_s3_smear_watch(int id, const char *line) {
    // `lo` is the key that sets the watch. Without it the request only reports, and hi or excl are
    // ignored.
    if (uint32_t lo = 0; debug_get_hex(line, "lo", &lo)) {
        s_smear.lo = lo;
        // A missing hi becomes 0, which makes lo < hi false, so the reply shows armed false.
        s_smear.hi = hex_or(line, "hi", 0);
        s_smear.excl = hex_or(line, "excl", 0);
        s_smear.valid = 0;
    }
    const SmearWatch &w = s_smear;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"excl\":\"0x%08X\","
                          "\"valid\":%d,\"pc\":\"0x%08X\",\"insn\":\"0x%08X\",\"s3_old\":\"0x%08X\",\"s3_new\":\"0x%08X\","
                          "\"call_target\":\"0x%08X\",\"frame\":%u}",
                          id, w.lo < w.hi ? "true" : "false", w.lo, w.hi, w.excl, w.valid, w.pc, w.insn, w.old_value,
                          w.new_value, w.target, w.frame);
}
