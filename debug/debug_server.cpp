// debug/debug_server.cpp — the debug service's shared state, the hooks the runtime calls, and the command
// server: a listener and I/O thread that hand one request at a time to the emulation thread's safe point
// (debug_server_poll) and send back the reply it wrote.
#include "debug/debug_server.h"
#include "debug/debug_server_io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/cpu_state.h"
#include "core/psx_service_io.h"
#include "debug/crash_trace.h"
#include "debug/debug_commands.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "debug/dispatch_trace.h"
#include "debug/frame_history.h"
#include "debug/gp1_trace.h"
#include "debug/phase_sampler.h"
#include "debug/mmio_trace.h"
#include "debug/starvation_ring.h"
#include "host/host_frame.h"
#include "interp/ls_shadow.h"

CPUState *debug_cpu_ptr;
uint32_t g_debug_last_store_pc;
uint32_t g_debug_current_func_addr;
uint32_t g_psx_last_fn_entry;
int32_t g_ram_read_watch_active;
// Nothing traces dispatches in this build.
int32_t g_debug_dispatch_trace_active;
int32_t g_debug_mmio_trace_active;  // set by the register traces while the server runs

namespace {

constexpr uint32_t k_unique_slots = 1024;

CPUState *s_cpu;
CrashTraceUnknownRecord s_unknown_ring[k_crash_trace_ring_size];
uint64_t s_unknown_seq;
struct UniqueSlot {
    uint32_t phys;
    uint64_t count;
};
UniqueSlot s_unknown_unique[k_unique_slots];
uint32_t s_unknown_distinct;
uint32_t s_dispatch_ring[k_crash_trace_ring_size];

// Counts one physical address in the unique table; a full table counts nothing more.
void count_unique(uint32_t phys) {
    for (uint32_t probe = 0; probe < k_unique_slots; ++probe) {
        UniqueSlot &slot = s_unknown_unique[((phys >> 2) + probe) % k_unique_slots];
        if (slot.count && slot.phys == phys) {
            ++slot.count;
            return;
        }
        if (slot.count == 0) {
            slot.phys = phys;
            slot.count = 1;
            ++s_unknown_distinct;
            return;
        }
    }
}

}  // namespace

void debug_server_set_cpu(CPUState *cpu) {
    debug_cpu_ptr = cpu;
    s_cpu = cpu;
}

uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return s_cpu ? s_cpu->gpr[29] : 0; }


void psx_unknown_dispatch_record(uint32_t address, uint32_t key, uint32_t r31, uint32_t a0, uint32_t a1) {
    uint64_t seq = s_unknown_seq++;
    s_unknown_ring[seq % k_crash_trace_ring_size] =
        CrashTraceUnknownRecord{seq, address, key, r31, a0, a1, (uint32_t)s_frame_count};
    count_unique(key);
}

uint64_t crash_trace_unknown_seq_get(void) { return s_unknown_seq; }

void crash_trace_unknown_get(CrashTraceUnknownRecord *out, uint64_t index) {
    if (out) *out = s_unknown_ring[index % k_crash_trace_ring_size];
}

uint32_t crash_trace_unknown_unique(void) { return s_unknown_distinct; }

// Nothing records dispatches into the ring in this build.
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t index) { return s_dispatch_ring[index % k_crash_trace_ring_size]; }

// The unknown-dispatch summary (largest counts first) rebuilds the unique table from the records still in
// the ring, so it then counts what the ring holds rather than everything since start.
void handle_unknown_dispatch_log(int id, const char *line) {
    constexpr size_t k_summary_stop = 0x1FFF80, k_tail_stop = 0x1FFF00;
    DebugJson *reply = debug_server_reply();
    uint64_t total = s_unknown_seq;
    uint64_t available = total < k_crash_trace_ring_size ? total : k_crash_trace_ring_size;
    int tail = json_get_int(line, "tail", 0);
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%u,", id, (unsigned long long)total,
                   s_unknown_distinct);
    if (tail >= 1) {
        uint64_t count = (uint64_t)tail < available ? (uint64_t)tail : available;
        debug_json_fmt(reply, "\"tail\":%llu,\"entries\":[", (unsigned long long)count);
        for (uint64_t i = 0; i < count && reply->length <= k_tail_stop; ++i) {
            const CrashTraceUnknownRecord &r = s_unknown_ring[(total - count + i) % k_crash_trace_ring_size];
            debug_json_fmt(reply,
                           "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                           "\"a1\":\"0x%08X\",\"frame\":%u}",
                           i ? "," : "", (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1, r.frame);
        }
        debug_json_raw(reply, "]}", 2);
        return;
    }
    debug_json_raw(reply, "\"summary\":[", 11);
    for (int listed = 0; listed < 200 && reply->length <= k_summary_stop; ++listed) {
        UniqueSlot *best = nullptr;
        for (UniqueSlot &slot : s_unknown_unique)
            if (slot.phys && slot.count && (!best || slot.count > best->count)) best = &slot;
        if (!best) break;
        debug_json_fmt(reply, "%s{\"phys\":\"0x%08X\",\"count\":%llu}", listed ? "," : "", best->phys,
                       (unsigned long long)best->count);
        best->count = 0;
    }
    debug_json_raw(reply, "]}", 2);
    memset(s_unknown_unique, 0, sizeof s_unknown_unique);
    s_unknown_distinct = 0;
    for (uint64_t i = 0; i < available; ++i)
        count_unique(s_unknown_ring[(total - available + i) % k_crash_trace_ring_size].phys);
}

void debug_server_trace_dispatch(uint32_t) {}

int ce_profile_json(char *buffer, int size) {
    static const char k_profile[] =
        "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,\"base\":\"0x0\","
        "\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}";
    if (!buffer || size <= 0) return 0;
    int n = snprintf(buffer, (size_t)size, "%s", k_profile);
    return n < size ? n : size - 1;
}

// ---- The command server ----

namespace {

constexpr int k_default_port = 4510;
constexpr size_t k_request_buffer = k_debug_request_max + 1;
constexpr size_t k_reply_initial = 64 * 1024;
constexpr size_t k_reply_limit = 64 * 1024 * 1024;
constexpr size_t k_send_chunk = 1024 * 1024;
constexpr int k_send_budget_ms = 15000;
constexpr char k_pong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char k_busy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";

enum IoState { k_io_idle, k_io_pending, k_io_ready };

int s_port = k_default_port;
int s_listen = -1;
int s_listen_err;
std::atomic<int> s_started;  // read without the lock by every poll
std::atomic<int> s_io_running;
std::atomic<int> s_reply_timeout_ms{30000};
std::atomic<uint64_t> s_tcp_send_stall_ms;
std::thread s_io_thread;
std::mutex s_io_mutex;
std::condition_variable s_io_req_cv;
std::condition_variable s_io_resp_cv;

// Guarded by s_io_mutex. Each request handed over gets the next sequence number; the emulation thread marks
// a reply ready only if the request it ran is still the pending one, so a reply the I/O thread gave up on
// never goes to a later connection.
IoState s_io_state = k_io_idle;
uint64_t s_io_seq;
char s_io_req[k_request_buffer];
DebugJson s_ready;  // the finished reply, handed from the emulation thread to the I/O thread

// Emulation thread only.
DebugJson s_reply;
int s_in_command;
bool s_quit_requested;

char s_token[33];
std::string s_token_path;

bool tokens_equal(const char *given, const char *expected) {
    size_t n = strlen(expected);
    if (strlen(given) != n) return false;
    unsigned diff = 0;
    for (size_t i = 0; i < n; ++i) diff |= (unsigned char)given[i] ^ (unsigned char)expected[i];
    return diff == 0;
}

// Creates each missing folder of an absolute path, 0700.
void make_private_folders(const std::string &path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
    mkdir(path.c_str(), 0700);
}

// XDG_RUNTIME_DIR (the per-user runtime folder) when set and absolute, else the user's state folder, created
// 0700 (with the folders above it) when missing.
std::string token_folder(void) {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    std::string folder;
    const char *state = getenv("XDG_STATE_HOME");
    const char *home = getenv("HOME");
    if (state && state[0] == '/') {
        folder = state;
    } else if (home && home[0] == '/') {
        folder = std::string(home) + "/.local/state";
    } else {
        return {};
    }
    folder += "/korvalith";
    make_private_folders(folder);
    return folder;
}

int make_token(char *error, size_t error_size) {
    uint8_t bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != (ssize_t)sizeof bytes) {
        snprintf(error, error_size, "getrandom failed (%s)", strerror(errno));
        return -1;
    }
    for (size_t i = 0; i < sizeof bytes; ++i) snprintf(s_token + 2 * i, 3, "%02x", bytes[i]);
    std::string folder = token_folder();
    if (folder.empty()) {
        snprintf(error, error_size, "no runtime or state folder for the token (XDG_RUNTIME_DIR and HOME unset)");
        return -1;
    }
    s_token_path = folder + "/korvalith-debug-" + std::to_string(s_port) + ".token";
    // A token left by an earlier run of this port is replaced, never written through.
    unlink(s_token_path.c_str());
    int fd = open(s_token_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        snprintf(error, error_size, "cannot create %s (%s)", s_token_path.c_str(), strerror(errno));
        s_token_path.clear();
        return -1;
    }
    std::string line = std::string(s_token) + "\n";
    bool ok = write(fd, line.data(), line.size()) == (ssize_t)line.size();
    ok = close(fd) == 0 && ok;
    if (!ok) {
        snprintf(error, error_size, "cannot write %s", s_token_path.c_str());
        unlink(s_token_path.c_str());
        s_token_path.clear();
        return -1;
    }
    return 0;
}

void send_all(int fd, const char *data, size_t length) {
    auto start = std::chrono::steady_clock::now();
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    timeval timeout{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    size_t sent = 0;
    while (sent < length) {
        size_t chunk = length - sent < k_send_chunk ? length - sent : k_send_chunk;
        ssize_t n = send(fd, data + sent, chunk, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += (size_t)n;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(k_send_budget_ms)) break;
    }
    if (flags >= 0) fcntl(fd, F_SETFL, flags);
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    s_tcp_send_stall_ms += (uint64_t)elapsed.count();
}

void send_text(int fd, const char *text) { send_all(fd, text, strlen(text)); }

// One request line: up to a line feed (one carriage return before it dropped) or 8,191 characters. False when
// the client closed (or the server stopped) before that.
bool receive_line(int fd, char *line) {
    size_t held = 0;
    while (held < k_debug_request_max) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = poll(&waiting, 1, 100);
        if (!s_io_running) return false;
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        ssize_t n = recv(fd, line + held, k_debug_request_max - held, 0);
        if (n <= 0) return false;
        char *feed = static_cast<char *>(memchr(line + held, '\n', (size_t)n));
        held += (size_t)n;
        if (feed) {
            held = (size_t)(feed - line);
            break;
        }
    }
    if (held && line[held - 1] == '\r') --held;
    line[held] = 0;
    return true;
}

// Hands the request to the emulation thread and sends what it answers, or the busy reply once the wait is
// over. The reply buffer is taken over under the lock and sent outside it, so a slow client never holds up
// the emulation thread.
void serve_on_emulation_thread(int fd, const char *line) {
    DebugJson reply{};
    {
        std::unique_lock<std::mutex> lock(s_io_mutex);
        snprintf(s_io_req, sizeof s_io_req, "%s", line);
        uint64_t seq = ++s_io_seq;
        s_io_state = k_io_pending;
        s_io_req_cv.notify_all();
        int waited_ms = 0;
        while (s_io_state != k_io_ready && s_io_running && waited_ms < s_reply_timeout_ms) {
            int step = s_reply_timeout_ms - waited_ms < 1000 ? s_reply_timeout_ms - waited_ms : 1000;
            if (s_io_resp_cv.wait_for(lock, std::chrono::milliseconds(step)) == std::cv_status::timeout)
                waited_ms += step;
        }
        if (s_io_state == k_io_ready && s_io_seq == seq) {
            reply = s_ready;
            s_ready = DebugJson{};
            s_io_state = k_io_idle;
            s_io_resp_cv.notify_all();
        }
    }
    if (reply.text) {
        if (reply.length) send_all(fd, reply.text, reply.length);
        debug_json_free(&reply);
    } else {
        send_text(fd, k_busy);
    }
}

void serve_connection(int fd) {
    char line[k_request_buffer];
    if (!receive_line(fd, line) || !line[0]) return;
    char command[64];
    debug_request_command(line, command, sizeof command);
    if (strcmp(command, "ping") == 0) {
        send_text(fd, k_pong);
        return;
    }
    char token[64];
    if (!json_get_str(line, "token", token, sizeof token) || !tokens_equal(token, s_token)) {
        char refusal[96];
        snprintf(refusal, sizeof refusal, "{\"id\":%d,\"ok\":false,\"error\":\"unauthorized\"}\n",
                 json_get_int(line, "id", 0));
        send_text(fd, refusal);
        return;
    }
    serve_on_emulation_thread(fd, line);
}

void io_thread_main(void) {
    pthread_setname_np(pthread_self(), "psx-dbg-io");
    while (s_io_running) {
        sockaddr_in peer{};
        socklen_t peer_size = sizeof peer;
        int fd = accept4(s_listen, reinterpret_cast<sockaddr *>(&peer), &peer_size, SOCK_CLOEXEC);
        if (fd < 0) {
            if (!s_io_running) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        serve_connection(fd);
        close(fd);
    }
}

void run_command(const char *line) {
    char name[64];
    debug_request_command(line, name, sizeof name);
    int id = json_get_int(line, "id", 0);
    const DebugCommand *command = debug_command_find(name);
    if (!command) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"unknown command\"}", id);
        return;
    }
    ls_suppress_begin();
    command->handler(id, line);
    ls_suppress_end();
    if (s_reply.overflow) {
        debug_json_clear(&s_reply);
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"reply too large\"}", id);
    } else if (s_reply.length && s_reply.text[s_reply.length - 1] != '\n') {
        debug_json_raw(&s_reply, "\n", 1);
    }
}

// After `quit` ran: lets the I/O thread send its answer (when its client still waits) before the server
// stops and the process ends.
[[noreturn]] void finish_quit(bool answered) {
    if (answered) {
        std::unique_lock<std::mutex> lock(s_io_mutex);
        s_io_resp_cv.wait_for(lock, std::chrono::seconds(5), [] { return s_io_state != k_io_ready; });
    }
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    exit(0);
}

}  // namespace

void handle_quit(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    s_quit_requested = true;
}

int debug_server_init(int port) {
    if (s_started) return 0;
    if (port > 0) s_port = port;
    char error[320];
    if (make_token(error, sizeof error) != 0) {
        printf("korvalith: debug server not started: %s\n", error);
        return -1;
    }
    s_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s_listen < 0) {
        s_listen_err = errno;
        printf("korvalith: debug server socket() FAILED\n");
        unlink(s_token_path.c_str());
        return -1;
    }
    int on = 1;
    setsockopt(s_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons((uint16_t)s_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(s_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(s_listen, 16) != 0) {
        s_listen_err = errno;
        printf("korvalith: debug server bind(%d) FAILED\n", s_port);
        close(s_listen);
        s_listen = -1;
        unlink(s_token_path.c_str());
        return -1;
    }
    printf("korvalith: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    fflush(stdout);
    debug_json_heap(&s_reply, k_reply_initial, k_reply_limit);
    frame_history_start();
    phase_sampler_start();
    wtrace_start();
    fn_trace_start();
    probe_start();
    gp1_trace_start();
    s_io_state = k_io_idle;
    s_io_running = 1;
    try {
        s_io_thread = std::thread(io_thread_main);
    } catch (const std::system_error &) {
        s_io_running = 0;  // listening, never answering, as when the thread cannot start
    }
    s_started = 1;
    // Any way out of the process stops the I/O thread and removes the token file.
    static bool s_exit_hook;
    if (!s_exit_hook) s_exit_hook = atexit(debug_server_shutdown) == 0;
    return 0;
}

int debug_server_last_error(void) { return s_listen_err; }
int debug_server_is_started(void) { return s_started.load(std::memory_order_relaxed); }
int debug_server_is_connected(void) { return 0; }
const char *debug_server_token_path(void) { return s_token_path.c_str(); }
void debug_server_set_reply_timeout_ms(int milliseconds) { s_reply_timeout_ms = milliseconds > 0 ? milliseconds : 1; }

void debug_server_get_status(DebugServerStatus *out) {
    if (!out) return;
    out->listening = s_listen != -1;
    out->port = s_port;
    out->connected = 0;
}

uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms; }
uint64_t debug_server_get_tcp_drops(void) { return 0; }

void debug_server_shutdown(void) {
    if (!s_started) return;
    phase_sampler_stop();
    probe_stop();
    gp1_trace_stop();
    s_io_running = 0;
    if (s_listen >= 0) shutdown(s_listen, SHUT_RDWR);  // wakes a blocked accept
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        s_io_resp_cv.notify_all();
    }
    if (s_io_thread.joinable()) s_io_thread.join();
    if (s_listen >= 0) close(s_listen);
    s_listen = -1;
    if (!s_token_path.empty()) unlink(s_token_path.c_str());
    s_token_path.clear();
    s_io_state = k_io_idle;
    debug_json_free(&s_ready);
    debug_json_free(&s_reply);
    s_started = 0;
}

void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
    if (!s_started.load(std::memory_order_acquire) || s_in_command) return;
    char line[k_request_buffer];
    uint64_t seq;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state != k_io_pending) return;
        snprintf(line, sizeof line, "%s", s_io_req);
        seq = s_io_seq;
    }
    if (!s_reply.capacity) debug_json_heap(&s_reply, k_reply_initial, k_reply_limit);
    debug_json_clear(&s_reply);
    s_in_command = 1;
    // The commands read the devices as the guest would find them at their clock.
    psx_devices_others_to_clock();
    if (line[0]) run_command(line);
    s_in_command = 0;
    bool answered = false;
    {
        std::lock_guard<std::mutex> lock(s_io_mutex);
        if (s_io_state == k_io_pending && s_io_seq == seq) {
            std::swap(s_ready, s_reply);
            s_io_state = k_io_ready;
            s_io_resp_cv.notify_all();
            answered = true;
        }
    }
    if (s_quit_requested) finish_quit(answered);
}

void debug_server_send_line(const char *text) {
    if (!s_in_command || !text) return;
    debug_json_raw(&s_reply, text, strlen(text));
    debug_json_raw(&s_reply, "\n", 1);
}

void debug_server_send_fmt(const char *format, ...) {
    if (!s_in_command) return;
    va_list args;
    va_start(args, format);
    char local[65536];
    int n = vsnprintf(local, sizeof local, format, args);
    va_end(args);
    if (n < 0) return;
    if ((size_t)n < sizeof local) {
        debug_json_raw(&s_reply, local, (size_t)n);
    } else {
        char *to = debug_json_reserve(&s_reply, (size_t)n);
        if (!to) return;
        va_start(args, format);
        vsnprintf(to, (size_t)n + 1, format, args);
        va_end(args);
        debug_json_commit(&s_reply, (size_t)n);
    }
    debug_json_raw(&s_reply, "\n", 1);
}

DebugJson *debug_server_reply(void) { return s_in_command ? &s_reply : nullptr; }
