// interp/overlay_loader_diag.cpp — the overlay loader's and dispatch's counters, JSON dumps and the register
// fingerprint log. Reads what the loader and dispatch keep; only taking the hot slots resets anything.
#include "interp/overlay_loader_diag.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "core/cpu_state.h"
#include "core/psx_cycles.h"
#include "disc/digest.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_loader_control.h"

namespace {

constexpr int k_fp_log_size = 65536;

struct FingerprintRecord {
    uint64_t sequence;
    uint64_t cycle;
    uint32_t address;  // physical
    uint32_t in_crc;
    uint32_t out_crc;
    int32_t native;
    OverlayRegSnapshot in;
    OverlayRegSnapshot out;
};

struct FingerprintLog {
    FingerprintRecord records[k_fp_log_size];  // at (sequence mod size)
    uint64_t sequence;
};

FingerprintLog s_fp;

uint32_t snapshot_crc(const OverlayRegSnapshot &snapshot)
{
    uint32_t words[33];
    for (int r = 1; r < 32; ++r) words[r - 1] = snapshot.gpr[r];
    words[31] = snapshot.hi;
    words[32] = snapshot.lo;
    return crc32_compute(words, sizeof words);
}

// The fields both candidate dumps share, from `state` to `diff_passes`.
void candidate_fields(OverlayJsonOut &out, const OverlayCandidate &candidate)
{
    uint32_t live = overlay_loader_candidate_live_crc(candidate);
    bool match = live != 0 && live == candidate.expected_crc;
    out.add("\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,"
            "\"gen\":%u,\"dll\":%d,\"diff_passes\":%u",
            candidate.state, candidate.range_count, candidate.expected_crc, live, match ? 1 : 0,
            static_cast<uint32_t>(candidate.pagegen_sum),
            static_cast<uint32_t>(overlay_loader_candidate_pagegen(candidate)), candidate.owner,
            candidate.shadow_diff_passes);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Getters

void overlay_loader_get_counters(uint32_t *loads, uint32_t *invalidations, uint32_t *reserved, uint64_t *disp_native,
                                 uint64_t *disp_interp, uint64_t *stale_blocked, uint32_t *last_write_pc,
                                 uint32_t *last_write_addr, uint32_t *last_write_size, uint32_t *dlls,
                                 uint32_t *revalidations)
{
    const OverlayDispatchStats &stats = overlay_dispatch_stats();
    uint32_t modules = static_cast<uint32_t>(overlay_loader_registered_modules());
    if (loads) *loads = modules;
    if (invalidations) *invalidations = static_cast<uint32_t>(stats.invalidations);
    if (reserved) *reserved = 0;
    if (disp_native) *disp_native = stats.native_dispatches;
    if (disp_interp) *disp_interp = stats.interpreted;
    if (stale_blocked) *stale_blocked = stats.stale_blocks;
    if (last_write_pc) *last_write_pc = stats.self_mod_store_pc;
    if (last_write_addr) *last_write_addr = stats.self_mod_target;
    if (last_write_size) *last_write_size = stats.self_mod_size;
    if (dlls) *dlls = modules;
    if (revalidations) *revalidations = static_cast<uint32_t>(stats.revalidations);
}

void overlay_loader_get_reload_debug(int *valid, uint32_t *self_mod_blacklists, int *candidates, int *modules,
                                     uint32_t *last_crc, uint64_t *rehashes, uint64_t *rehash_misses,
                                     uint32_t *last_crc_again)
{
    const OverlayDispatchStats &stats = overlay_dispatch_stats();
    uint32_t crc = psx_overlay_resident_crc_at(0, nullptr);
    if (valid) *valid = overlay_loader_registered_count();
    if (self_mod_blacklists) *self_mod_blacklists = static_cast<uint32_t>(stats.self_mod_blacklists);
    if (candidates) *candidates = overlay_loader_candidate_count();
    if (modules) *modules = overlay_loader_registered_modules();
    if (last_crc) *last_crc = crc;
    if (rehashes) *rehashes = stats.rehashes;
    if (rehash_misses) *rehash_misses = stats.rehash_misses;
    if (last_crc_again) *last_crc_again = crc;
}

void overlay_loader_get_load_timing(uint64_t *a, uint64_t *b, uint64_t *c)
{
    for (uint64_t *p : {a, b, c})
        if (p) *p = 0;
}

void overlay_loader_take_hot_native(uint32_t *address, uint64_t *calls)
{
    uint32_t best_address = 0;
    uint64_t best_calls = 0;
    if (overlay_loader_settings()->perf_diag)
        for (OverlayHotSlot &slot : overlay_dispatch_stats().hot) {
            if (slot.calls > best_calls) {
                best_calls = slot.calls;
                best_address = slot.address;
            }
            slot.calls = 0;
        }
    if (address) *address = best_address;
    if (calls) *calls = best_calls;
}

uint64_t overlay_loader_gen_fastpath(void) { return overlay_dispatch_stats().gen_fastpath; }
uint64_t overlay_loader_segment_alias_interp(void) { return overlay_dispatch_stats().segment_interpreted; }
uint64_t overlay_loader_segment_native(void) { return overlay_dispatch_stats().segment_native; }

void overlay_loader_bad_entry_stats(uint32_t *owner, uint32_t *address, uint64_t *count)
{
    const OverlayDispatchStats &stats = overlay_dispatch_stats();
    if (owner) *owner = stats.bad_entry_owner;
    if (address) *address = stats.bad_entry_address;
    if (count) *count = stats.bad_entries;
}

void overlay_loader_get_ci_skip_diag(uint64_t *unit, uint64_t *suppressed, uint64_t *none_pending, uint64_t *status,
                                     uint64_t *no_delivery, uint64_t *entered)
{
    const uint64_t *outcome = overlay_dispatch_stats().check_outcomes;
    uint64_t *out[k_overlay_ci_outcomes] = {unit, suppressed, none_pending, status, no_delivery, entered};
    for (int i = 0; i < k_overlay_ci_outcomes; ++i)
        if (out[i]) *out[i] = outcome[i];
}

// ---------------------------------------------------------------------------------------------------------
// Dumps

int overlay_loader_dump_candidates(char *buffer, int size)
{
    OverlayJsonOut out{buffer, size, 0};
    out.add("[");
    for (int i = 0, count = overlay_loader_candidate_count(); i < count && out.room(160); ++i) {
        const OverlayCandidate &candidate = *overlay_loader_candidate(i);
        out.add("%s{\"addr\":\"0x%08X\",", i ? "," : "", candidate.entry);
        candidate_fields(out, candidate);
        out.add("}");
    }
    out.add("]");
    return out.length;
}

int overlay_loader_dump_candidates_at(uint32_t address, char *buffer, int size)
{
    OverlayJsonOut out{buffer, size, 0};
    out.add("[");
    bool first = true;
    for (int i = overlay_loader_first_candidate(address & 0x1FFFFFFF); i >= 0 && out.room(180);
         i = overlay_loader_candidate(i)->next_same_entry) {
        const OverlayCandidate &candidate = *overlay_loader_candidate(i);
        out.add("%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",", first ? "" : ",", i, candidate.entry,
                candidate.segment);
        candidate_fields(out, candidate);
        out.add(",\"device_touch\":%d}", candidate.device_touch);
        first = false;
    }
    out.add("]");
    return out.length;
}

int overlay_loader_dump_native_ring(char *buffer, int size)
{
    const OverlayDispatchStats &stats = overlay_dispatch_stats();
    OverlayJsonOut out{buffer, size, 0};
    out.add("{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\",\"recent\":[",
            overlay_loader_get_native_exec(), (unsigned long long)stats.native_calls,
            (unsigned long long)stats.would_run_native, overlay_loader_native_inprogress());
    for (int n = 0; n < k_overlay_native_ring_size && out.room(140); ++n) {
        const OverlayNativeCall &call =
            stats.ring[(stats.native_calls - n) % k_overlay_native_ring_size];
        if (call.sequence == 0) break;
        out.add("%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}", n ? "," : "",
                call.address, call.expected_crc, call.frame, (unsigned long long)call.sequence, call.returned);
    }
    out.add("]}");
    return out.length;
}

// ---------------------------------------------------------------------------------------------------------
// Register fingerprint log

int overlay_fp_enabled(void)
{
    static const int enabled = [] {
        const char *value = getenv("PSX_OVERLAY_FP_LOG");
        return value && value[0] && value[0] != '0';
    }();
    return enabled;
}

void overlay_regs_snap(OverlayRegSnapshot *snapshot, const CPUState *ctx)
{
    for (int r = 0; r < 32; ++r) snapshot->gpr[r] = ctx->gpr[r];
    snapshot->hi = ctx->hi;
    snapshot->lo = ctx->lo;
}

uint32_t overlay_regs_crc(const CPUState *ctx)
{
    OverlayRegSnapshot snapshot;
    overlay_regs_snap(&snapshot, ctx);
    return snapshot_crc(snapshot);
}

void overlay_fp_log(uint32_t address, const OverlayRegSnapshot *input, const CPUState *ctx, int native)
{
    uint64_t sequence = s_fp.sequence++;
    FingerprintRecord &record = s_fp.records[sequence % k_fp_log_size];
    record.sequence = sequence;
    record.cycle = psx_get_cycle_count();
    record.address = address & 0x1FFFFFFF;
    record.in = *input;
    overlay_regs_snap(&record.out, ctx);
    record.in_crc = snapshot_crc(record.in);
    record.out_crc = snapshot_crc(record.out);
    record.native = native;
}

int overlay_loader_write_fp_file(const char *path)
{
    FILE *file = fopen(path, "w");
    if (!file) return -1;
    uint64_t count = s_fp.sequence < k_fp_log_size ? s_fp.sequence : k_fp_log_size;
    auto registers = [file](const OverlayRegSnapshot &snapshot) {
        for (int r = 0; r < 34; ++r)
            fprintf(file, "%s\"0x%08X\"", r ? "," : "", r < 32 ? snapshot.gpr[r] : r == 32 ? snapshot.hi : snapshot.lo);
    };
    fputs("[", file);
    for (uint64_t n = 0; n < count; ++n) {
        const FingerprintRecord &record = s_fp.records[(s_fp.sequence - count + n) % k_fp_log_size];
        fprintf(file, "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                      "\"native\":%d,\"in_regs\":[",
                n ? ",\n" : "", (unsigned long long)record.sequence, (unsigned long long)record.cycle, record.address,
                record.in_crc, record.out_crc, record.native);
        registers(record.in);
        fputs("],\"out_regs\":[", file);
        registers(record.out);
        fputs("]}", file);
    }
    fputs("]\n", file);
    return fclose(file) == 0 ? static_cast<int>(count) : -1;
}
