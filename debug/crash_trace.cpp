// debug/crash_trace.cpp — the run report, the fatal stop, and the signal and exit handlers.
#include "debug/crash_trace.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "core/cpu_state.h"
#include "core/memory.h"
#include "debug/debug_server.h"
#include "debug/freeze_heartbeat.h"
#include "guest/psx_bios_backend.h"
#include "host/host_diag.h"
#include "host/host_frame.h"
#include "interp/autocompile.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/overlay_loader.h"
#include "state/psx_netplay.h"

// Builds a JSON report of the emulator's state in one static buffer, and keeps a short text record
// ready for a crash. write_report fills the buffer through the add helpers and renames the
// finished file into place; an explicit dump, a fatal halt and a normal exit use it. Crash signals
// take another path, because formatting is not allowed there: their handler writes the record that
// psx_crash_trace_note_frame last published. A first soft signal just stores its number, which the
// frame loop has to look for.
const char *g_psx_fatal_reason;

namespace {

constexpr size_t k_report_bytes = 8388608;
constexpr char k_report_file[] = "psx_last_run_report.json";
constexpr char k_crash_record_file[] = "psx_last_crash.txt";
constexpr size_t k_alt_stack_bytes = 65536;
const int k_crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Its address, not its text, marks that no origin was set.
constexpr char k_origin_unknown[] = "unknown";
const char *s_exit_origin = k_origin_unknown;
// The first SIGINT, SIGTERM or SIGUSR1: the signal's number, 0 until one came.
volatile sig_atomic_t s_end_signal;
// Set by the first fatal halt, so a later or nested one neither replaces the reason nor writes the
// report again.
bool s_fatal_once;
char s_fatal_reason_copy[20000];
char s_report[k_report_bytes];
// Length of the text in s_report. The add helpers keep s_report[s_pos] a terminator and s_pos
// below k_report_bytes.
size_t s_pos;

// The short crash record: formatted at each vblank into the buffer the handler is not reading, then
// published, so a crash signal only has to write(2) finished text to the descriptor opened at start-up.
int s_crash_fd = -1;
// Two buffers, so the text a handler may be reading is not the one being formatted.
char s_crash_record[2][512];
volatile sig_atomic_t s_crash_record_current = -1;
char s_crash_path[4096];

// Appends whole or not at all.
void add(const char *format, ...) __attribute__((format(printf, 1, 2)));
void add(const char *format, ...) {
    if (s_pos >= k_report_bytes - 1) return;
    va_list args;
    va_start(args, format);
    int n = vsnprintf(s_report + s_pos, k_report_bytes - s_pos, format, args);
    va_end(args);
    if (n < 0 || (size_t)n >= k_report_bytes - s_pos) {
        // vsnprintf has already written the part that fitted; ending the string at the old
        // position drops it, since s_pos did not move.
        s_report[s_pos] = 0;
        return;
    }
    s_pos += (size_t)n;
}

void add_raw(const char *text, size_t n) {
    // One byte is held back for the terminator, so a text exactly as long as the space left is
    // refused.
    if (n >= k_report_bytes - s_pos) return;
    memcpy(s_report + s_pos, text, n);
    s_pos += n;
    s_report[s_pos] = 0;
}

void add_hex(const uint8_t *bytes, uint32_t n) {
    static const char k_digits[] = "0123456789abcdef";
    // Stops between bytes, not between the two digits of one, and leaves room for the terminator.
    for (uint32_t i = 0; i < n && s_pos + 2 < k_report_bytes; ++i) {
        s_report[s_pos++] = k_digits[bytes[i] >> 4];
        s_report[s_pos++] = k_digits[bytes[i] & 15];
    }
    s_report[s_pos] = 0;
}

void add_peek(const char *name, uint32_t address, uint32_t length, bool comma) {
    uint8_t bytes[1024];
    // got may be shorter than the length asked for, or 0 where the address cannot be read; the
    // report's len is this count, so it always describes the bytes that were fetched.
    uint32_t got = crash_peek_guest(address, bytes, std::min<uint32_t>(length, sizeof bytes));
    add("\"%s\":{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", name, address, got);
    add_hex(bytes, got);
    add("\"}%s", comma ? "," : "");
}

void add_empty_peek(const char *name) { add("\"%s\":{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"},", name); }

// Dumps guest memory around the places a failure most likely involves: the return address, s0, the
// function last called through ra, and the scratchpad. Without a context the registers count as 0.
void add_ram_peeks(const CPUState *cpu) {
    add("  \"ram_peeks\": {");
    uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    // The window starts 32 bytes before the return address, to show the call as well as the code
    // after it. The test keeps a small ra from wrapping below zero.
    add_peek("ra", ra >= 32 ? ra - 32 : ra, 64, true);
    add_peek("s0", s0 >= 16 ? s0 - 16 : s0, 48, true);
    uint32_t target = 0;
    // On MIPS a call returns past its delay slot, so the jump itself sits at ra - 8. With ra
    // 0x80020008 and the word 0x0C004000 at 0x80020000, the opcode is 3 and the target is
    // 0x00010000 with the top four bits of the call's address, 0x80010000. Another kind of
    // instruction there, such as a call through a register, leaves the target 0.
    if (cpu && ra >= 8) {
        uint8_t word[4];
        if (crash_peek_guest(ra - 8, word, 4) == 4) {
            uint32_t w = (uint32_t)word[0] | ((uint32_t)word[1] << 8) | ((uint32_t)word[2] << 16) | ((uint32_t)word[3] << 24);
            uint32_t op = w >> 26;
            if (op == 2 || op == 3) target = ((w << 2) & 0x0FFFFFFCu) | ((ra - 8) & 0xF0000000u);
        }
    }
    if (target) {
        add_peek("jal_target", target, 64, true);
    } else {
        // The key stays in the report with length 0, so a reader finds the same members in every
        // ram_peeks.
        add_empty_peek("jal_target");
    }
    add_peek("overlay_80165000", 0x80165000u, 64, true);
    add_peek("scratchpad", 0x1F800000u, 1024, false);
    add("},\n");
}

void add_cpu(const CPUState *cpu) {
    if (!cpu) {
        add("  \"cpu\": null,\n");
        return;
    }
    add("  \"cpu\": {\n");
    add("    \"pc\": \"0x%08X\",\n    \"hi\": \"0x%08X\",\n    \"lo\": \"0x%08X\",\n", cpu->pc, cpu->hi, cpu->lo);
    add("    \"sr\": \"0x%08X\",\n    \"cause\": \"0x%08X\",\n    \"epc\": \"0x%08X\",\n", cpu->cop0[PSX_COP0_SR],
        cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC]);
    // Two SR bits are repeated on their own: bit 0, the current interrupt enable, and bit 10, one
    // bit of the interrupt mask. An SR of 0x00000401 gives 1 for both.
    add("    \"iec\": %u,\n    \"im2\": %u,\n", cpu->cop0[PSX_COP0_SR] & 1u, (cpu->cop0[PSX_COP0_SR] >> 10) & 1u);
    add("    \"gpr\": [");
    for (int i = 0; i < 32; ++i) add("%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    add("]\n  },\n");
}

void add_interp_unsupported(void) {
    add("  \"interp_unsupported\": {\n");
    add("    \"midblock_count\": %llu,\n", (unsigned long long)g_dirty_ram_unsupported_midblock);
    add("    \"pc\": \"0x%08X\",\n    \"insn\": \"0x%08X\",\n", g_dirty_ram_last_unsupported_pc,
        g_dirty_ram_last_unsupported_insn);
    add("    \"reason\": \"%s\",\n", g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "(none)");
    add("    \"block_entry\": \"0x%08X\",\n    \"entry_ra\": \"0x%08X\",\n    \"entry_sp\": \"0x%08X\",\n",
        g_dirty_ram_last_unsupported_entry, g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp);
    add("    \"insns_into_block\": %u\n  },\n", g_dirty_ram_last_unsupported_insns);
}

void add_overlay_loader(void) {
    uint32_t active = 0, last_crc = 0, file_found = 0;
    int valid = 0, checked = 0;
    overlay_loader_get_status(&active, &valid, &checked, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, &last_crc, &file_found);
    uint32_t loads = 0, invalidations = 0, revalidations = 0;
    uint64_t disp_native = 0, disp_interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &disp_native, &disp_interp, &stale, nullptr, nullptr,
                                nullptr, nullptr, &revalidations);
    int frozen = overlay_loader_load_frozen();
    int resim = psx_netplay_is_resimulating();
    add("  \"overlay_loader\": {\n");
    add("    \"inprogress\": \"0x%08X\",\n", overlay_loader_get_inprogress());
    // loads_allowed is derived here: 1 just when loading is not frozen and netplay is not
    // resimulating.
    add("    \"load_freeze\": %d,\n    \"resimulating\": %d,\n    \"loads_allowed\": %d,\n", frozen, resim,
        (!frozen && !resim) ? 1 : 0);
    add("    \"active\": %u,\n    \"valid_count\": %d,\n    \"registered\": %d,\n    \"regions_checked\": %d,\n", active, valid,
        overlay_loader_registered_count(), checked);
    add("    \"last_crc\": \"0x%08X\",\n    \"last_file_found\": %u,\n", last_crc, file_found);
    add("    \"loads\": %u,\n    \"invalidations\": %u,\n    \"revalidations\": %u,\n", loads, invalidations, revalidations);
    add("    \"stale_blocked\": %llu,\n    \"disp_native\": %llu,\n    \"disp_interp\": %llu\n  },\n",
        (unsigned long long)stale, (unsigned long long)disp_native, (unsigned long long)disp_interp);
}

// Lets a writer fill a temporary buffer and adds the result under key. A failed allocation or a
// result of 0 or less leaves out the whole member, key included, so the JSON stays well formed.
void add_raw_member(const char *key, int (*writer)(char *, int), int capacity) {
    char *text = static_cast<char *>(malloc((size_t)capacity));
    if (!text) return;
    int n = writer(text, capacity);
    if (n > 0) {
        add("  \"%s\": ", key);
        // The writer's count is cut to capacity - 1, so a count larger than the buffer cannot make
        // the copy read past its end.
        add_raw(text, std::min<size_t>((size_t)n, (size_t)capacity - 1));
        add(",\n");
    }
    free(text);
}

// Adds the tails of the execution logs, oldest entry first. These are the report's last members,
// so the final one closes without a comma.
void add_tails(void) {
    uint32_t total = g_psx_recent_fn_i;
    uint32_t count = std::min<uint32_t>(total, 64);
    add("  \"recent_fn\": {\"total\":%u,\"count\":%u,\"addrs\":[", total, count);
    // The counter runs on while the slots repeat every 64: with a total of 70 the loop starts at
    // slot 70 - 64 = 6, the oldest entry still held, and ends at slot 5.
    for (uint32_t i = 0; i < count; ++i) add("%s\"0x%08X\"", i ? "," : "", g_psx_recent_fn[(total - count + i) % 64]);
    add("]},\n");

    char *interp = static_cast<char *>(malloc(8192));
    if (interp) {
        int n = dirty_ram_re954_json(interp, 8192);
        // Spliced in with no key and no comma, so the writer must supply complete members with
        // their trailing comma.
        if (n > 0) add_raw(interp, std::min<size_t>((size_t)n, 8191));
        free(interp);
    }
    add_raw_member("stack_profile", stack_profile_json, 24576);
    add_raw_member("xprobe", dirty_ram_xprobe_json, 1 << 20);
    add_raw_member("ce_profile", ce_profile_json, 49152);

    uint64_t dtotal = crash_trace_dispatch_seq_get();
    // At most the last 256 entries: a total of 300 gives sequence numbers 44 to 299.
    uint64_t dcount = std::min<uint64_t>({dtotal, 65536, 256});
    add("  \"dispatch_tail\": {\"total\":%llu,\"count\":%llu,\"addrs\":[", (unsigned long long)dtotal,
        (unsigned long long)dcount);
    for (uint64_t i = 0; i < dcount; ++i)
        add("%s\"0x%08X\"", i ? "," : "", crash_trace_dispatch_ring_get(dtotal - dcount + i));
    add("]},\n");

    uint64_t utotal = crash_trace_unknown_seq_get();
    uint64_t ucount = std::min<uint64_t>({utotal, 65536, 50});
    add("  \"unknown_dispatch_tail\": {\"total\":%llu,\"count\":%llu,\"entries\":[", (unsigned long long)utotal,
        (unsigned long long)ucount);
    for (uint64_t i = 0; i < ucount; ++i) {
        CrashTraceUnknownRecord r;
        crash_trace_unknown_get(&r, utotal - ucount + i);
        add("%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
            "\"frame\":%u}",
            i ? "," : "", (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
    }
    add("]},\n");

    uint32_t pcs[50], homes[50], kinds[50];
    uint64_t counts[50];
    // The clamp keeps the loop inside the four 50-entry arrays, whatever count comes back, a
    // negative one included.
    int top = std::clamp(psx_segment_miss_summary(pcs, homes, counts, kinds, 50), 0, 50);
    add("  \"segment_misses\": {\"total\":%llu,\"unique\":%u,\"top\":[", (unsigned long long)psx_segment_miss_total(),
        psx_segment_miss_unique());
    for (int i = 0; i < top; ++i) {
        const char *kind = psx_segment_miss_kind_name(kinds[i]);
        add("%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}", i ? "," : "", pcs[i], homes[i],
            (unsigned long long)counts[i], kind ? kind : "game");
    }
    add("]},\n");

    uint64_t btotal = g_dirty_ram_block_log_seq;
    // The block log holds just its newest record, so the count is 1 once anything was logged and 0
    // before.
    add("  \"dirty_block_tail\": {\"total\":%llu,\"count\":%u,\"entries\":[", (unsigned long long)btotal, btotal ? 1u : 0u);
    if (btotal) {
        const DirtyRamBlockLog &b = g_dirty_ram_block_log;
        add("{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
            (unsigned long long)b.seq, b.target, b.ra, b.a0, b.a1, b.frame);
    }
    add("]}\n");
}

// Starts the shared buffer afresh on each call, so two reports must not be built at the same time.
// It formats and calls into other modules, which rules it out for a signal handler.
void write_report(const char *reason) {
    s_pos = 0;
    s_report[0] = 0;
    char stamp[32];
    time_t now = time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);

    char escaped[400];
    // The limit counts escaped characters, and control characters are dropped; the degraded reason
    // below gets spaces in their place, which keeps the words of a multi-line message apart.
    crash_trace_escape(reason, escaped, sizeof escaped, 383, 0);
    const char *degraded = autocompile_degraded_reason();
    char degraded_escaped[660];
    degraded_escaped[0] = 0;
    if (degraded) crash_trace_escape(degraded, degraded_escaped, sizeof degraded_escaped, 639, 1);

    const CPUState *cpu = debug_cpu_ptr;
    add("{\n");
    add("  \"reason\": \"%s\",\n", escaped[0] ? escaped : "(unknown)");
    char origin[128];
    crash_trace_escape(psx_crash_trace_exit_origin(), origin, sizeof origin, sizeof origin - 1, 0);
    add("  \"exit_origin\": \"%s\",\n", origin);
    add("  \"autocompile_degraded\": %d,\n", degraded ? 1 : 0);
    add("  \"autocompile_degraded_reason\": \"%s\",\n", degraded_escaped);
    add("  \"build\": \"unknown (%s %s)\",\n", __DATE__, __TIME__);
    add("  \"timestamp\": \"%s\",\n", stamp);
    add("  \"frame\": %llu,\n", (unsigned long long)s_frame_count);
    add("  \"dispatch_depth\": %d,\n", g_psx_dispatch_depth);
    add("  \"last_func_addr\": \"0x%08X\",\n", g_debug_current_func_addr);
    add("  \"last_store_pc\": \"0x%08X\",\n", g_debug_last_store_pc);
    add_interp_unsupported();
    add_cpu(cpu);
    add_ram_peeks(cpu);
    add_overlay_loader();
    add("  \"recursion_func\": \"0x%08X\",\n", g_psx_recursion_func);
    add_tails();
    add("}\n");

    // Written whole under a temporary name and renamed over the report, so a reader never sees half of one.
    char temporary[64];
    // The process id keeps two running processes from writing the same temporary file. Both names
    // are relative, so the report lands in the directory current at this moment.
    snprintf(temporary, sizeof temporary, "%s.%d.tmp", k_report_file, (int)getpid());
    int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool ok = true;
    // write may take less than it was given, so the loop goes on from where it stopped; an error
    // or a count of 0 ends it.
    for (size_t done = 0; ok && done < s_pos;) {
        ssize_t n = write(fd, s_report + done, s_pos - done);
        ok = n > 0;
        if (ok) done += (size_t)n;
    }
    // close comes first in the condition so that the descriptor is released after a failed write
    // too; an error it reports also counts as failure.
    ok = close(fd) == 0 && ok;
    // On failure the previous report stays as it was and the partial file is removed.
    if (!ok || rename(temporary, k_report_file) != 0) unlink(temporary);
}

// Async-signal-safe: only write(2) of fixed text, the signal's number and the last published record.
void write_crash_record(int sig) {
    char head[48] = "korvalith crash: signal ";
    size_t n = strlen(head);
    char digits[12];
    int count = 0;
    // Digits come out lowest first and are copied back in reverse. Testing count lets 0 print as
    // one digit.
    for (unsigned value = (unsigned)sig; count == 0 || value; value /= 10) digits[count++] = (char)('0' + value % 10);
    while (count) head[n++] = digits[--count];
    head[n++] = '\n';
    // The index is read once, so the whole record comes from one buffer; -1 means that no frame
    // was published yet.
    int current = s_crash_record_current;
    const char *record = current >= 0 ? s_crash_record[current] : "no frame yet\n";
    for (int fd : {s_crash_fd, (int)STDERR_FILENO}) {
        if (fd < 0) continue;
        ssize_t written = write(fd, head, n);
        written = write(fd, record, strlen(record));
        (void)written;
    }
}

// Runs on the alternate stack (a stack overflow still gets here). Nothing that allocates, locks or formats:
// the short record, then the signal's default action.
void crash_signal_handler(int sig) {
    write_crash_record(sig);
    // The default action must be back before the raise, or the signal would enter this handler
    // again.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    // The signal is blocked while its handler runs, so this one is delivered on return and ends
    // the process with the status of a real crash.
    raise(sig);
}

// Only asks for the normal end, which the frame loop takes at its next vblank: the interrupted thread may
// hold any lock, so nothing here runs the exit handlers. A second signal ends the process at once, as the
// signal does by default.
void soft_exit_handler(int sig) {
    // A number already stored means the normal end was asked for before and has not finished.
    if (s_end_signal) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigaction(sig, &action, nullptr);
        raise(sig);  // delivered as soon as the handler returns
        return;
    }
    s_end_signal = sig;
    static const char k_note[] = "korvalith: signal received, ending the run (a second one ends it at once)\n";
    ssize_t written = write(STDERR_FILENO, k_note, sizeof k_note - 1);
    (void)written;
}

void install(int sig, void (*handler)(int), int flags) {
    struct sigaction action = {};
    action.sa_flags = flags;
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// The crash handlers' own stack, so a guest or host stack overflow still reaches them.
void install_alternate_stack(void) {
    static char *stack;
    // Allocated once and kept for the life of the process, as the kernel goes on using it. If the
    // allocation fails, the handlers run on the normal stack.
    if (stack) return;
    stack = static_cast<char *>(malloc(k_alt_stack_bytes));
    if (!stack) return;
    stack_t alternate = {};
    alternate.ss_sp = stack;
    alternate.ss_size = k_alt_stack_bytes;
    sigaltstack(&alternate, nullptr);
}

// The record file is opened at start-up, and removed again by a normal exit: it stays only after a crash.
void open_crash_record(void) {
    if (s_crash_fd >= 0) return;
    // The full path is kept so that the exit handler removes the right file even after a change of
    // directory. The size given leaves room for the slash, the file name and the terminator; if
    // getcwd fails, the bare name is used.
    if (!getcwd(s_crash_path, sizeof s_crash_path - sizeof k_crash_record_file - 1)) s_crash_path[0] = 0;
    if (s_crash_path[0]) strcat(s_crash_path, "/");
    strcat(s_crash_path, k_crash_record_file);
    s_crash_fd = open(s_crash_path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
}

void exit_handler(void) {
    // A fatal halt has already written its report, and a second one here would replace its reason
    // with "atexit".
    if (!g_psx_fatal_reason) write_report("atexit");
    if (s_crash_fd >= 0) {
        close(s_crash_fd);
        // A crash signal after this point finds no descriptor and writes to standard error alone.
        s_crash_fd = -1;
        unlink(s_crash_path);
    }
}

}  // namespace

// Copies text for use inside a JSON string and returns the length written, without the terminator.
// The limit counts output characters, and a backslash pair is never split: a"b with a limit of 3
// gives a\" and stops. A null text gives an empty string.
size_t crash_trace_escape(const char *text, char *out, size_t out_size, size_t max_chars, int replace_controls) {
    size_t n = 0;
    if (!out || out_size == 0) return 0;
    size_t limit = std::min(max_chars, out_size - 1);
    for (const char *p = text; p && *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c < 0x20) {
            if (!replace_controls) continue;
            c = ' ';
        }
        size_t need = (c == '"' || c == '\\') ? 2 : 1;
        if (n + need > limit) break;
        if (need == 2) out[n++] = '\\';
        out[n++] = (char)c;
    }
    out[n] = 0;
    return n;
}

// The order matters: the alternate stack, the record file and a first record exist before any
// crash handler is installed, so a crash right afterwards finds all three. Returns the result of
// atexit, 0 on success.
int psx_crash_trace_install_handlers(void) {
    install_alternate_stack();
    open_crash_record();
    psx_crash_trace_note_frame();
    for (int sig : k_crash_signals) install(sig, crash_signal_handler, SA_ONSTACK);
    // Interrupted system calls go on: the run ends where the frame loop looks, not inside a host call.
    install(SIGINT, soft_exit_handler, SA_RESTART);
    install(SIGTERM, soft_exit_handler, SA_RESTART);
    install(SIGUSR1, soft_exit_handler, SA_RESTART);
    return atexit(exit_handler);
}

int psx_crash_trace_end_signal(void) { return s_end_signal; }

// Keeps the pointer, not a copy, so the string must live until the process ends; a string literal
// does. Null leaves the origin unchanged.
void psx_crash_trace_set_exit_origin(const char *origin) {
    if (origin) s_exit_origin = origin;
}

// A named origin, else the end signal's when one came.
const char *psx_crash_trace_exit_origin(void) {
    if (s_exit_origin != k_origin_unknown || !s_end_signal) return s_exit_origin;
    return s_end_signal == SIGINT ? "signal_sigint" : s_end_signal == SIGTERM ? "signal_sigterm" : "signal_soft";
}

void psx_crash_trace_dump(const char *reason) { write_report(reason); }

void psx_crash_trace_note_frame(void) {
    const CPUState *cpu = debug_cpu_ptr;
    // Picks the buffer that is not published: -1 and 1 lead to 0, and 0 leads to 1.
    int next = s_crash_record_current == 0 ? 1 : 0;
    snprintf(s_crash_record[next], sizeof s_crash_record[next],
             "frame %llu\nlast_func 0x%08X\nlast_store_pc 0x%08X\npc 0x%08X\nra 0x%08X\nsp 0x%08X\nexit_origin %s\n",
             (unsigned long long)s_frame_count, g_debug_current_func_addr, g_debug_last_store_pc, cpu ? cpu->pc : 0,
             cpu ? cpu->gpr[31] : 0, cpu ? cpu->gpr[29] : 0, psx_crash_trace_exit_origin());
    std::atomic_signal_fence(std::memory_order_release);  // the text before the index that publishes it
    s_crash_record_current = next;
}

// Does not return. Without a listening debug server the process exits with status 1; with one, the
// guest stays stopped while the server is still polled, so its state can be examined.
void psx_fatal_halt(const char *reason) {
    if (!s_fatal_once) {
        s_fatal_once = true;
        if (!reason) reason = "(fatal)";
        // The reason is copied because the caller's text may not outlive the call, and the pointer
        // is set before the report, which the exit handler relies on to skip its own.
        snprintf(s_fatal_reason_copy, sizeof s_fatal_reason_copy, "%s", reason);
        g_psx_fatal_reason = s_fatal_reason_copy;
        write_report(g_psx_fatal_reason);
        freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    }
    DebugServerStatus status;
    debug_server_get_status(&status);
    // exit runs the exit handler, which closes and removes the crash record file but leaves the
    // report written above.
    if (!status.listening) exit(1);
    fprintf(stderr,
            "FATAL: %s \xE2\x80\x94 emulation halted; TCP debug server stays live on port %d for post-mortem ring "
            "queries.\n",
            g_psx_fatal_reason, status.port);
    fflush(stderr);
    for (;;) {
        debug_server_poll();
        // One millisecond between polls, so the halted process does not keep a processor busy.
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

// Copies guest bytes for the report without going through the guest's load path. Returns how many
// were copied, which is fewer than asked near the end of a region and 0 for an address outside
// scratchpad and RAM.
uint32_t crash_peek_guest(uint32_t address, uint8_t *destination, uint32_t length) {
    if (!destination || length == 0) return 0;
    uint32_t phys = address & 0x1FFFFFFFu;
    // Unsigned, so one comparison tests both ends: 0x80165000 has the physical address 0x00165000,
    // and the subtraction wraps to 0xE0965000, far above the scratchpad's size.
    uint32_t offset = phys - 0x1F800000u;
    if (offset < k_psx_scratchpad_bytes) {
        const uint8_t *scratch = memory_get_scratchpad_ptr();
        if (!scratch) return 0;
        uint32_t n = std::min(length, k_psx_scratchpad_bytes - offset);
        memcpy(destination, scratch + offset, n);
        return n;
    }
    // Any of these bits puts the address at 8 MB or above in physical space, outside the RAM
    // window; such addresses are refused, not folded into RAM by the mask below.
    if (address & 0x1F800000u) return 0;
    uint32_t ram_offset = phys & g_psx_ram_mask;
    if (ram_offset >= g_psx_ram_size) return 0;
    // Cut at the end of RAM, with no wrap to its start.
    uint32_t n = std::min(length, g_psx_ram_size - ram_offset);
    memcpy(destination, g_psx_ram + ram_offset, n);
    return n;
}
