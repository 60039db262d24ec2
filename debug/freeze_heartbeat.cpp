// debug/freeze_heartbeat.cpp — the freeze dump (written on the fatal path), its section writers and the
// dump policy record.
#include "debug/freeze_heartbeat.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/context_trace.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "guest/psx_bios_backend.h"
#include "host/host_diag.h"
#include "host/host_frame.h"
#include "input/sio.h"
#include "interp/dirty_ram.h"

namespace {

char s_backend[32] = "psx-runtime";
// Set on the first fatal dump and not cleared here, so a process makes one attempt even when that
// attempt fails.
bool s_fatal_dumped;
// Claimed with an atomic exchange, so of two threads entering the writing part at once only one
// gets in. Every exit after the claim has to put it back to 0.
std::atomic<int> s_dump_in_progress{0};
unsigned s_dump_sequence;
int s_last_wedge_kind;
int s_wedge_classification_paused;

const char *wedge_kind_name(int kind) {
    switch (kind) {
    case 1: return "hard_freeze";
    case 2: return "reentry_storm";
    case 3: return "slow_frames";
    case 4: return "fatal";
    case 5: return "spin_freeze";
    default: return "unknown";
    }
}

// A text built in a fixed buffer; appends stop at its end.
struct Text {
    char *buf;
    size_t cap;
    size_t len;
    void add(const char *format, ...) __attribute__((format(printf, 2, 3))) {
        // Room is needed for at least one character besides the terminator; a full buffer ignores
        // further text.
        if (len + 1 >= cap) return;
        va_list args;
        va_start(args, format);
        int n = vsnprintf(buf + len, cap - len, format, args);
        va_end(args);
        // vsnprintf returns the length it wanted, not what it stored, so a cut text moves len to
        // the terminator instead of past it. With cap 16, len 10 and 8 characters to add, 5 are
        // stored and len becomes 15. A negative result leaves len alone.
        if (n > 0) len = len + (size_t)n < cap ? len + (size_t)n : cap - 1;
    }
    void hex(const uint8_t *bytes, uint32_t n) {
        static const char k_digits[] = "0123456789abcdef";
        // Both digits of a byte and the terminator must fit, so a full buffer cuts between bytes
        // and never inside one.
        for (uint32_t i = 0; i < n && len + 2 < cap; ++i) {
            buf[len++] = k_digits[bytes[i] >> 4];
            buf[len++] = k_digits[bytes[i] & 15];
        }
        buf[len] = 0;
    }
};

// Reads the word just below a return address straight from the scratchpad or RAM.
bool dump_word(uint32_t address, uint32_t *out) {
    // Dropping the top three bits maps the cached and uncached views of an address onto one
    // physical address: 0x80012340 and 0xA0012340 both give 0x00012340.
    uint32_t phys = address & 0x1FFFFFFFu;
    const uint8_t *p = nullptr;
    // The last accepted address is 0x1F8003FC, because four bytes are read from there and the
    // scratchpad ends at 0x1F8003FF.
    if (phys >= 0x1F800000u && phys <= 0x1F8003FCu) {
        p = memory_get_scratchpad_ptr() + (phys - 0x1F800000u);
    } else if (phys <= 0x7FFFFFu) {
        // The 8 MiB window repeats the RAM, and the mask folds an address in it back onto the real
        // bytes.
        p = g_psx_ram + (phys & g_psx_ram_mask);
    } else {
        return false;
    }
    *out = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    return true;
}

// Writes one named memory window as a JSON member. The length reported is what crash_peek_guest
// delivered, at most 64 bytes, so an unreadable address still gives a well-formed member. The name
// goes in unescaped, and comma is false only for the last member of the object.
void peek(Text &t, const char *name, uint32_t address, uint32_t length, bool comma) {
    uint8_t bytes[64];
    uint32_t got = crash_peek_guest(address, bytes, length < sizeof bytes ? length : (uint32_t)sizeof bytes);
    t.add("\"%s\":{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", name, address, got);
    t.hex(bytes, got);
    t.add("\"}%s", comma ? "," : "");
}

void build_cpu_text(Text &t) {
    const CPUState *cpu = debug_cpu_ptr;
    // With no guest context registered the section is built from zeros, so a reader of the dump
    // finds the same keys either way.
    static const CPUState k_zero{};
    const CPUState *c = cpu ? cpu : &k_zero;
    // The iec and im2 values are bits 0 and 10 of the status register, pulled out next to the raw
    // word.
    t.add("\"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
          "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
          c->pc, c->hi, c->lo, c->cop0[PSX_COP0_SR], c->cop0[PSX_COP0_CAUSE], c->cop0[PSX_COP0_EPC],
          c->cop0[PSX_COP0_SR] & 1u, (c->cop0[PSX_COP0_SR] >> 10) & 1u);
    for (int i = 0; i < 32; ++i) t.add("%s\"0x%08X\"", i ? "," : "", c->gpr[i]);
    t.add("]},\"scratchpad\":\"");
    const uint8_t *scratch = memory_get_scratchpad_ptr();
    // Two digits per byte must fit whole; otherwise the string stays empty instead of holding part
    // of the scratchpad.
    if (scratch && t.cap - t.len > 2 * k_psx_scratchpad_bytes + 1) t.hex(scratch, k_psx_scratchpad_bytes);
    t.add("\",\"ram_peeks\":{");
    uint32_t ra = c->gpr[31] & ~3u;
    uint32_t s0 = c->gpr[16] & ~3u;
    // The window starts 32 bytes before the return address, so it shows the code on both sides of
    // it. An address below 32 is used as it is, since subtracting would wrap to the top of the
    // address space.
    peek(t, "ra", ra >= 32 ? ra - 32 : ra, 64, true);
    peek(t, "s0", s0 >= 16 ? s0 - 16 : s0, 48, true);
    uint32_t target = 0, word = 0;
    // A MIPS call returns past its delay slot, so the jump itself is at ra - 8. Opcodes 2 and 3
    // are j and jal, whose low 26 bits hold the target's word index; the top four bits come from
    // the jump's own region. With ra 0x80012348 and the word 0x0C004000, the target is 0x80010000.
    // A register jump has another opcode and leaves target at 0.
    if (cpu && ra >= 8 && dump_word(ra - 8, &word) && ((word >> 26) == 2 || (word >> 26) == 3))
        target = ((word << 2) & 0x0FFFFFFCu) | ((ra - 8) & 0xF0000000u);
    if (target) {
        peek(t, "jal_target", target, 64, true);
    } else {
        // The key is written even without a target, so the set of members stays fixed.
        t.add("\"jal_target\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"},");
    }
    peek(t, "overlay_80165000", 0x80165000u, 64, false);
    t.add("}");
}

}  // namespace

void freeze_heartbeat_start(const char *name) {
    if (!name || !name[0]) return;
    // Names longer than 31 characters are cut. A null or empty name keeps the current one.
    snprintf(s_backend, sizeof s_backend, "%s", name);
}

const char *freeze_heartbeat_backend(void) { return s_backend; }
void freeze_heartbeat_set_paused(int paused) { s_wedge_classification_paused = paused != 0; }

// Returns 1 only when the whole name fitted, so a caller never opens a file under a cut name.
// Backend "psx-runtime", epoch 1000 and sequence 0 give psx_freeze_dump_psx-runtime_1000_0.json.
// The name has no folder, so the file lands in the working directory.
int freeze_dump_format_path(char *buffer, size_t size, const char *backend, long long epoch_seconds, unsigned sequence) {
    if (!buffer || !backend || size == 0) return 0;
    int n = snprintf(buffer, size, "psx_freeze_dump_%s_%lld_%u.json", backend, epoch_seconds, sequence);
    return n > 0 && (size_t)n < size;
}

void debug_server_freeze_dump_wtrace_all_json(FILE *file, unsigned) {
    // The section's key is already in the file when a writer runs, so even a section with no
    // records must supply an array to keep the JSON valid.
    if (file) fputs("[]", file);
}
void debug_server_freeze_dump_wtrace_json(FILE *file, unsigned) {
    if (file) fputs("[]", file);
}
void debug_server_freeze_dump_frame_history_json(FILE *file, unsigned) {
    if (file) fputs("[]", file);
}
void debug_server_freeze_dump_sio_pc_json(FILE *file, unsigned) {
    if (file) fputs("[]", file);
}
// The newest min(total, capacity, limit) records, oldest first, in the dump's short form.
void debug_server_freeze_dump_thread_trace_json(FILE *file, unsigned limit) {
    if (!file) return;
    const uint64_t total = context_trace_thread_total();
    const uint64_t n = std::min<uint64_t>({total, k_context_trace_capacity, limit});
    fputc('[', file);
    for (uint64_t i = 0; i < n; ++i) {
        // With a total of 10 and a limit of 3, n is 3 and the loop reads records 7, 8 and 9.
        const ThreadTraceRecord &r = context_trace_thread_at(total - n + i);
        fprintf(file,
                "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"current_tcb\":\"0x%08X\",\"target_tcb\":\"0x%08X\","
                "\"current_state\":\"0x%08X\",\"target_state\":\"0x%08X\",\"target_pc\":\"0x%08X\",\"func\":\"0x%08X\","
                "\"store_pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                i ? "," : "", (unsigned long long)r.seq, r.kind, context_trace_thread_kind_name(r.kind), r.current_tcb,
                r.target_tcb, r.current_state, r.target_state, r.target_pc, r.func, r.store_pc, r.ra, r.sp, r.a[0],
                r.a[1], r.sr, r.epc, r.istat, r.imask, r.frame, r.in_exc);
    }
    fputc(']', file);
}
void debug_server_freeze_dump_restore_trace_json(FILE *file, unsigned limit) {
    if (!file) return;
    const uint64_t total = context_trace_restore_total();
    // The capacity bound keeps the loop off records the ring has already overwritten, whatever
    // limit the caller passes.
    const uint64_t n = std::min<uint64_t>({total, k_context_trace_capacity, limit});
    fputc('[', file);
    for (uint64_t i = 0; i < n; ++i) {
        const RestoreTraceRecord &r = context_trace_restore_at(total - n + i);
        fprintf(file,
                "%s{\"seq\":%llu,\"kind\":%u,\"name\":\"%s\",\"jmp\":%u,\"target\":\"0x%08X\",\"cpu_pc\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"store_pc\":\"0x%08X\",\"byte_seq\":%u,\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
                "\"sr\":\"0x%08X\",\"epc\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\",\"frame\":%u,\"in_exc\":%u}",
                i ? "," : "", (unsigned long long)r.seq, r.kind, context_trace_restore_kind_name(r.kind), r.jmp,
                r.target, r.cpu_pc, r.func, r.store_pc, r.byte_seq, r.ra, r.sp, r.sr, r.epc, r.istat, r.imask,
                r.frame, r.in_exc);
    }
    fputc(']', file);
}
void debug_server_freeze_dump_fn_entry_json(FILE *file, unsigned) {
    if (file) fputs("[]", file);
}

void debug_server_freeze_dump_dirty_block_json(FILE *file, unsigned) {
    if (!file) return;
    uint64_t count = g_dirty_ram_block_log_seq;
    const DirtyRamBlockLog &b = g_dirty_ram_block_log;
    // The log holds one record, printed only when its number is that of the newest block. The zero
    // test comes first because count - 1 would wrap; a mismatch gives an empty array.
    if (count == 0 || b.seq != count - 1) {
        fputs("[]", file);
        return;
    }
    fprintf(file,
            "[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
            "\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u}]",
            (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.a2, b.a3, b.t0, b.t1, b.sp, b.frame);
}

void freeze_heartbeat_fatal_dump(const char *) {
    if (s_fatal_dumped) return;
    // Set before any work, so a second fatal error raised while the dump is being built returns at
    // once instead of recursing.
    s_fatal_dumped = true;
    uint64_t total_checks = 0, entries = 0, reentry = 0;
    int32_t dispatch_count = 0;
    uint32_t in_exception = 0, cooldown = 0;
    // The interrupt and serial counters are copied into locals before the file is opened, so they
    // show the state at entry.
    psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exception, &cooldown, &entries, &reentry);
    int32_t pending = 0, countdown = 0, card_active = 0;
    uint16_t sio_stat = 0, sio_ctrl = 0;
    sio_get_freeze_diag(&pending, &countdown, &sio_stat, &sio_ctrl, &card_active);
    uint32_t mc_max_state = sio_get_mc_max_state();
    uint32_t tx_writes = sio_get_tx_writes();
    s_last_wedge_kind = 4;
    long long epoch = (long long)time(nullptr);

    if (s_dump_in_progress.exchange(1)) return;
    char path[128];
    // The sequence number is used up even when a later step fails, so two dumps in the same second
    // cannot share a name. The longest possible name is 84 characters, well inside the buffer.
    if (!freeze_dump_format_path(path, sizeof path, s_backend, epoch, s_dump_sequence++)) {
        s_dump_in_progress = 0;
        return;
    }
    FILE *file = fopen(path, "w");
    if (!file) {
        s_dump_in_progress = 0;
        return;
    }
    static char file_buffer[65536];
    // Must come after the open and before the first write. The static buffer keeps 64 KiB off the
    // stack of a failing thread.
    setvbuf(file, file_buffer, _IOFBF, sizeof file_buffer);

    fprintf(file, "{\n");
    fprintf(file, "  \"backend\": \"%s\",\n", s_backend);
    fprintf(file, "  \"wall_clock_epoch\": %lld,\n", epoch);
    fprintf(file, "  \"frame_count\": %llu,\n", (unsigned long long)s_frame_count);
    fprintf(file, "  \"psx_cycle_count\": %llu,\n", (unsigned long long)psx_get_cycle_count());
    fprintf(file, "  \"current_func\": \"0x%08X\",\n", g_debug_current_func_addr);
    fprintf(file, "  \"last_store_pc\": \"0x%08X\",\n", g_debug_last_store_pc);
    fprintf(file, "  \"total_checks\": %llu,\n", (unsigned long long)total_checks);
    fprintf(file, "  \"dispatch_count\": %d,\n", dispatch_count);
    fprintf(file, "  \"in_exception\": %u,\n", in_exception);
    fprintf(file, "  \"exception_entries\": %llu,\n", (unsigned long long)entries);
    fprintf(file, "  \"exception_reentry_blocks\": %llu,\n", (unsigned long long)reentry);
    fprintf(file, "  \"sio_stat\": \"0x%04X\",\n", sio_stat);
    fprintf(file, "  \"sio_ctrl\": \"0x%04X\",\n", sio_ctrl);
    fprintf(file, "  \"sio_card_active\": %d,\n", card_active);
    fprintf(file, "  \"i_stat\": \"0x%08X\",\n", (uint32_t)i_stat);
    fprintf(file, "  \"i_mask\": \"0x%08X\",\n", (uint32_t)i_mask);
    fprintf(file, "  \"mc_max_state\": %u,\n", mc_max_state);
    fprintf(file, "  \"tx_writes\": %u,\n", tx_writes);
    fprintf(file, "  \"dirty_ram_blocks\": %llu,\n", (unsigned long long)g_dirty_ram_blocks_run);
    fprintf(file, "  \"dirty_ram_insns\": %llu,\n", (unsigned long long)g_dirty_ram_insns_run);
    fprintf(file, "  \"dirty_pump_max_gap_insns\": %llu,\n", (unsigned long long)g_dirty_pump_max_gap_insns);
    fprintf(file, "  \"dirty_pump_count\": %llu,\n", (unsigned long long)g_dirty_pump_count);
    fprintf(file, "  \"tcp_send_stall_ms\": %llu,\n", (unsigned long long)debug_server_get_tcp_stall_ms());
    fprintf(file, "  \"tcp_clients_dropped\": %llu,\n", (unsigned long long)debug_server_get_tcp_drops());
    fprintf(file, "  \"bail_first\": %llu,\n", (unsigned long long)g_psx_bail_first);
    fprintf(file, "  \"bail_resolved\": %llu,\n", (unsigned long long)g_psx_bail_resolved);
    fprintf(file, "  \"bail_flattened\": %llu,\n", (unsigned long long)g_psx_bail_flattened);
    fprintf(file, "  \"bail_anomaly\": %llu,\n", (unsigned long long)g_psx_bail_anomaly);
    fprintf(file, "  \"present_slow_count\": %u,\n", g_present_slow_count);
    fprintf(file, "  \"present_vsync_disabled\": %u,\n", g_present_vsync_disabled);
    fprintf(file, "  \"wedge_kind\": %d,\n", s_last_wedge_kind);
    fprintf(file, "  \"wedge_kind_name\": \"%s\",\n", wedge_kind_name(s_last_wedge_kind));
    fprintf(file, "  \"caps\": {\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
                  "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n");
    fprintf(file, "\"heartbeat_ring\":[\n],\n");

    // One array of the dump: its key, its writer, and the record limit handed to that writer. The
    // limits match the figures printed under "caps".
    struct Section {
        const char *name;
        void (*writer)(FILE *, unsigned);
        unsigned limit;
    };
    static const Section k_sections[] = {
        {"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 262144},
        {"wtrace", debug_server_freeze_dump_wtrace_json, 65536},
        {"frame_history", debug_server_freeze_dump_frame_history_json, 3600},
        {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json, 65536},
        {"thread_trace", debug_server_freeze_dump_thread_trace_json, 65536},
        {"restore_trace", debug_server_freeze_dump_restore_trace_json, 65536},
        {"fn_entry", debug_server_freeze_dump_fn_entry_json, 65536},
        {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144},
    };
    for (const Section &s : k_sections) {
        fprintf(file, "\"%s\":", s.name);
        s.writer(file, s.limit);
        // Each section ends with a comma, so another member has to follow the loop; main_stack
        // does that.
        fprintf(file, ",\n");
    }
    fprintf(file, "\"main_stack\":[]\n");

    static char cpu_buffer[6144];
    Text cpu{cpu_buffer, sizeof cpu_buffer, 0};
    // Terminates the buffer before the builder runs, so the print below always finds a string.
    cpu_buffer[0] = 0;
    build_cpu_text(cpu);
    // The CPU text begins with a bare member, so the comma after main_stack is written here,
    // together with the brace that closes the whole object.
    fprintf(file, ",\n%s\n}\n", cpu_buffer);
    // The stream's error flag has to be read before the close. The close flushes what is still
    // buffered and can fail by itself, for example on a full disk, so both results count.
    bool failed = ferror(file) != 0;
    if (fclose(file) != 0) failed = true;
    // A partly written dump would not parse, so it is deleted.
    if (failed) remove(path);
    s_dump_in_progress = 0;
}

// Returns 1 when the caller should write a dump now, and leaves the class in pending_class for
// freeze_dump_policy_record_result. Classes 1, 2, 3 and 5 open an episode, 0 is calm, and other
// values change nothing. A suppressed observation touches no counter, so it neither prolongs nor
// ends an episode.
int freeze_dump_policy_observe(FreezeDumpPolicy *policy, int klass, int suppress) {
    if (!policy || suppress) return 0;
    if (klass == 1 || klass == 2 || klass == 3 || klass == 5) {
        policy->calm_observations = 0;
        if (policy->in_episode) {
            // An open episode asks for nothing more, except when it turns into class 1. Observing
            // 3, 3, 1, 1 on a fresh policy returns 1, 0, 1, 0.
            if (klass != 1 || policy->episode_class == 1) return 0;
            policy->episode_class = 1;
        } else {
            policy->in_episode = 1;
            policy->episode_class = (uint32_t)klass;
        }
        if (klass == 1) {
            // Class 1 has its own allowance, so an earlier dump of another class does not use it
            // up. The refusal is counted once per episode, since later observations return above.
            if (policy->class1_done) {
                ++policy->dumps_suppressed;
                return 0;
            }
            policy->pending_class = 1;
            return 1;
        }
        // Classes 2, 3 and 5 share one allowance: after a dump for class 3, a new episode of class
        // 5 is refused and counted.
        if (policy->other_done) {
            ++policy->dumps_suppressed;
            return 0;
        }
        policy->pending_class = (uint32_t)klass;
        return 1;
    }
    if (klass == 0 && policy->in_episode) {
        // The twentieth calm observation ends the episode. A freeze class in between sets the
        // count back to 0, so a brief recovery does not start a new episode.
        if (++policy->calm_observations >= 20) {
            policy->calm_observations = 0;
            policy->episode_class = 0;
            policy->in_episode = 0;
        }
    }
    return 0;
}

// Settles the dump that freeze_dump_policy_observe asked for; without a pending one the call does
// nothing. Success uses up that class's allowance for the life of the policy record.
void freeze_dump_policy_record_result(FreezeDumpPolicy *policy, int ok) {
    if (!policy || !policy->pending_class) return;
    bool class1 = policy->pending_class == 1;
    if (ok) {
        if (class1) {
            policy->class1_done = 1;
        } else {
            policy->other_done = 1;
        }
        ++policy->dumps_written;
    } else {
        ++policy->dumps_failed;
        uint32_t &failures = class1 ? policy->failures_class1 : policy->failures_other;
        // Failures add up across episodes, and the third uses up the allowance as a success would,
        // which stops endless retries on an unwritable folder.
        if (++failures >= 3) {
            if (class1) {
                policy->class1_done = 1;
            } else {
                policy->other_done = 1;
            }
        }
        // A failed dump closes the episode at once, so the next freeze observation can ask again
        // without twenty calm ones first.
        policy->calm_observations = 0;
        policy->episode_class = 0;
        policy->in_episode = 0;
    }
    // Cleared on both outcomes, so one request is never counted twice.
    policy->pending_class = 0;
}
