// interp/autocompile.cpp — the compile job: one child process at a time, started with posix_spawn from the
// command's words (no shell) in its own process group, its output read by the watcher thread that started
// it, the result line parsed, the overlay cache rescanned when it ends, and a backoff after failures.
#include "interp/autocompile.h"

#include "interp/code_provider.h"
#include "interp/overlay_loader_control.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Runs an external compile command in the background and turns its outcome into retry and status
// state. Configuring stores the words and environment; a request then moves the job from idle to
// running and hands a self-contained plan to a watcher thread. That thread starts the child,
// drains its pipe, reaps it and marks the job done. Polling joins the watcher, rescans the
// overlays, returns the job to idle and either clears or lengthens the wait before the next run. A
// lock guards what both threads touch, apart from two atomics for state and exit code. The last
// functions choose a backend name and expose the job as a provider.
extern char **environ;

namespace {

constexpr size_t k_cmd_max = 8191;
constexpr size_t k_out_max = 8192;
constexpr size_t k_line_max = 1023;
// Done still counts as busy: a new run has to wait until the poll has collected the last one. The
// values also index the state names in the status record.
enum : int { k_idle = 0, k_running = 1, k_done = 2 };

// The watcher touches only the two atomics and the fields under out_lock. The other fields have no
// lock, so configuring, requesting, polling and shutting down must not overlap.
struct AutocompileState {
    std::vector<std::string> argv;  // the program's path first; empty: not configured
    std::string cwd;
    std::string cache_dir;
    std::string captures;
    std::string toolchain_dir;
    std::vector<std::string> child_env;  // NAME=value, given to the child over its inherited environment
    bool configured;                     // configure ran and accepted the command (it may be empty)
    std::atomic<int> state;
    // Holds -1 from the start of a run until the watcher stores a result.
    std::atomic<int> exit_code{-1};
    // Zero while no child is running; it is set and cleared under out_lock.
    pid_t child;
    bool stopping;  // set by shutdown: a watcher that has not started its child yet does not start it
    std::thread watcher;

    std::mutex out_lock;  // the output tail, the line, the run's results, the child's id
    // Keeps the newest 8192 bytes of output without a terminating zero, so it has to be used
    // together with out_len.
    char out[k_out_max];
    size_t out_len;
    char line[k_line_max + 1];
    size_t line_len;
    bool line_overflow;

    uint32_t shard_ok, shard_fail, shard_skipped;
    int shard_result_seen;
    // Counts overlong lines and a last line without a newline in the current run. Anything above 0
    // makes the run count as failed.
    uint32_t publish_parse_fail_run;

    uint32_t runs, fails, rescans, shard_fail_total, consecutive_fails;
    // Zero means that no wait is in force; otherwise it is a time on the now_ms clock.
    uint64_t retry_not_before_ms;
    std::string degraded;
    bool reported_broken;
    uint64_t (*clock)(void);
};
// Never destroyed: a watcher may still run when the process exits without a shutdown.
AutocompileState &s_job = *new AutocompileState();

// On a clock failure it returns false and leaves *out as it was.
bool now_ms(uint64_t *out)
{
    if (s_job.clock) {
        *out = s_job.clock();
        return true;
    }
    timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return false;
    *out = uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool parse_number(const char *&p, uint32_t *out)
{
    while (is_blank(*p))
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    uint64_t value = 0;
    // Clamping after each digit means the 64-bit value cannot overflow however long the number is;
    // 99999999999 yields 4294967295.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min<uint64_t>(value * 10 + uint64_t(*p - '0'), UINT32_MAX);
    *out = uint32_t(value);
    return true;
}

// "PSX_SHARD_RESULT ok=N failed=N skipped=N", then only blanks and name=digits fields.
bool parse_result_line(const char *p, uint32_t *ok, uint32_t *failed, uint32_t *skipped)
{
    static const char *const k_parts[] = {"PSX_SHARD_RESULT", "ok=", "failed=", "skipped="};
    uint32_t *values[] = {nullptr, ok, failed, skipped};
    // Numbers are collected here first, so a line that fails halfway leaves the caller's counts
    // unchanged.
    uint32_t scratch[3];
    for (int i = 0; i < 4; ++i) {
        // Blanks are skipped before the later parts but not before the first, so the tag must
        // stand at the very start of the line.
        if (i > 0)
            while (is_blank(*p))
                ++p;
        const size_t n = strlen(k_parts[i]);
        if (strncmp(p, k_parts[i], n) != 0)
            return false;
        p += n;
        if (i > 0 && !parse_number(p, &scratch[i - 1]))
            return false;
    }
    // Extra fields are checked for form and ignored. "ms=12" passes, while "ms=1.5" fails because
    // the dot can start neither a name nor a value.
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            ++p;
        if (*p == 0)
            break;
        const char *name = p;
        while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_')
            ++p;
        // The increment steps over the equals sign, so the two digit tests after it look at the
        // first character of the value.
        if (p == name || *p++ != '=' || *p < '0' || *p > '9')
            return false;
        while (*p >= '0' && *p <= '9')
            ++p;
    }
    for (int i = 0; i < 3; ++i)
        *values[i + 1] = scratch[i];
    return true;
}

void set_degraded(const std::string &reason)
{
    // The first reason is kept and later ones are dropped, so the text does not change once it is
    // set. The cut to 599 matches the 600-byte message buffer.
    if (s_job.degraded.empty())
        s_job.degraded = reason.substr(0, 599);
}

void report_broken_once(void)
{
    AutocompileState &j = s_job;
    // Waits for the third failure in a row. Nothing clears reported_broken, so the warning is
    // printed at most once per process, even after a later success.
    if (j.reported_broken || j.consecutive_fails < 3)
        return;
    j.reported_broken = true;
    char reason[600];
    snprintf(reason, sizeof reason,
             "overlay autocompile failed %u consecutive runs (last exit %d); nothing is being compiled to native "
             "code, so overlay execution stays in the interpreter. Check [runtime] overlay_autocompile_cmd in "
             "game.toml: every path in it must resolve from the process working directory.",
             j.consecutive_fails, j.exit_code.load());
    set_degraded(reason);
    std::string output;
    {
        std::lock_guard<std::mutex> lock(j.out_lock);
        // Copied under the lock so that the slow printing below does not hold it.
        output.assign(j.out, j.out_len);
    }
    if (output.size() > k_out_max - 1)
        output.erase(0, output.size() - (k_out_max - 1));
    const bool none = output.empty();
    printf("korvalith: WARNING: overlay autocompile has failed %u consecutive runs (last exit %d).\n"
           "  Nothing is being compiled to native code, so overlay execution stays in the interpreter and\n"
           "  frame times will be far worse than this build is capable of.\n"
           "  Check [runtime] overlay_autocompile_cmd in game.toml: every path in it must resolve from the\n"
           "  process working directory, and the recompiler and tools/compile_overlays.py it names must exist.\n"
           "  Last compiler output:\n%s%s",
           j.consecutive_fails, j.exit_code.load(), none ? "    (no output captured)\n" : output.c_str(),
           !none && output.back() != '\n' ? "\n" : "");
    fflush(stdout);
}

void count_failure(void)
{
    AutocompileState &j = s_job;
    // The count before this failure sets the delay, so that the first failure gets the shortest
    // one.
    const uint32_t before = j.consecutive_fails;
    ++j.fails;
    // The count stops growing at 31.
    if (before <= 30)
        j.consecutive_fails = before + 1;
    uint64_t now = 0;
    now_ms(&now);
    // The delay doubles up to five minutes: 1000 ms after the first failure, 2000 after the
    // second, 256000 after the ninth, and 300000 from the tenth on. The limit of 18 keeps the
    // shift within range.
    j.retry_not_before_ms = now + std::min<uint64_t>(1000ull << std::min<uint32_t>(before, 18), 300000);
    // Must come after the count is raised, since it tests the new value and prints it.
    report_broken_once();
}

// Under the output lock: one chunk of the child's output into the line assembly and the tail.
void take_output(const char *data, size_t size)
{
    AutocompileState &j = s_job;
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        // Carriage returns are left out of the assembled line, so CRLF output parses too; the tail
        // copied below still has them.
        if (c == '\r')
            continue;
        if (c != '\n') {
            // Characters past 1023 are dropped and the line is only marked, so the rest is skipped
            // up to the next newline.
            if (j.line_len < k_line_max)
                j.line[j.line_len++] = c;
            else
                j.line_overflow = true;
            continue;
        }
        // A line may arrive in several chunks, so it is parsed only at its newline. If a run
        // prints several result lines, the last valid one stands.
        j.line[j.line_len] = 0;
        if (j.line_overflow)
            ++j.publish_parse_fail_run;
        else if (parse_result_line(j.line, &j.shard_ok, &j.shard_fail, &j.shard_skipped))
            j.shard_result_seen = 1;
        j.line_len = 0;
        j.line_overflow = false;
    }
    // If the chunk alone is larger than the tail, only its last 8192 bytes matter; this also keeps
    // the subtraction below from going negative.
    if (size > k_out_max) {
        data += size - k_out_max;
        size = k_out_max;
    }
    // Makes room by dropping the oldest bytes. With 8000 held and 1024 arriving, 832 are dropped,
    // 7168 move to the front, and the tail ends up exactly full.
    if (j.out_len + size > k_out_max) {
        const size_t drop = j.out_len + size - k_out_max;
        memmove(j.out, j.out + drop, j.out_len - drop);
        j.out_len -= drop;
    }
    memcpy(j.out + j.out_len, data, size);
    j.out_len += size;
}

// What a run needs, made on the main thread before the watcher starts.
struct SpawnPlan {
    // Copies, not references, so the watcher does not read the configuration while the main thread
    // may be changing it.
    std::vector<std::string> argv, env;
    std::string cwd;
    // Once the thread has started, the watcher owns both ends of the pipe and closes them.
    int read_fd, write_fd;
};

// Starts the child with the write end of the pipe as its output; its exit status when it could not start
// (126: the working folder, 127: the program), with the reason in `error`; 0 when it runs.
int spawn_child(SpawnPlan &plan, pid_t *child, std::string *error)
{
    struct stat st;
    // The folder is tested beforehand so that a bad one gives 126 and its own message instead of
    // looking like a program that cannot run.
    if (!plan.cwd.empty()) {
        const int problem = ::stat(plan.cwd.c_str(), &st) != 0 ? errno
                            : !S_ISDIR(st.st_mode)                  ? ENOTDIR
                            : access(plan.cwd.c_str(), X_OK) != 0   ? errno
                                                                    : 0;
        if (problem != 0) {
            *error = "cannot enter working folder " + plan.cwd + ": " + strerror(problem);
            return 126;
        }
    }
    // These arrays point into the strings of plan, which must stay unchanged until posix_spawn
    // returns. Both need a closing null pointer.
    std::vector<char *> argv, envp;
    for (std::string &word : plan.argv)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string &entry : plan.env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The duplicates on 1 and 2 stay open in the new program, while the pipe's own descriptors
    // close on exec. End of output thus depends only on who still holds 1 and 2.
    posix_spawn_file_actions_adddup2(&actions, plan.write_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, plan.write_fd, 2);
    // Changes the folder in the child only; the working folder of this process is shared by its
    // threads and stays put.
    if (!plan.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, plan.cwd.c_str());
    sigset_t none, defaults;
    // An ignored SIGPIPE and blocked signals would pass to the child. It starts with nothing
    // blocked and SIGPIPE at its default, whatever this process has set.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Zero makes the child the leader of a new group whose id is its own pid, which
    // signal_child_group relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The error is the return value, not errno, so that value is what goes into the message.
    const int failed = posix_spawn(child, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (failed != 0) {
        *error = "cannot run " + plan.argv[0] + ": " + strerror(failed);
        return 127;
    }
    return 0;
}

void watch_thread(SpawnPlan plan)
{
    AutocompileState &j = s_job;
    // Niceness is per thread on Linux and a child takes its creator's: this thread starts it, at +10.
    const pid_t self = gettid();
    setpriority(PRIO_PROCESS, id_t(self), getpriority(PRIO_PROCESS, id_t(self)) + 10);
    pid_t child = 0;
    // Stays -1 when the child was not started because of a shutdown, or when its status could not
    // be collected.
    int code = -1;
    {
        // The stop check, the start and the storing of the id happen under one lock. A shutdown
        // therefore either sets stopping first, and no child starts, or finds the child's id to
        // signal.
        std::lock_guard<std::mutex> lock(j.out_lock);
        std::string error;
        const int not_started = j.stopping ? -1 : spawn_child(plan, &child, &error);
        if (not_started != 0) {
            child = 0;
            code = not_started;
            error = "korvalith: " + error + "\n";
            if (not_started > 0)
                take_output(error.data(), error.size());
        } else {
            j.child = child;
        }
    }
    // The parent's copy of the write end must go before reading: while it is open, read would not
    // report the end of output.
    close(plan.write_fd);
    if (child > 0) {
        char chunk[1024];
        for (;;) {
            const ssize_t n = read(plan.read_fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means that the last write end has closed. Processes started by the child may
            // hold it too, so this can come later than the child's own exit.
            if (n <= 0)
                break;
            // Locked for one chunk at a time and not during the blocking read, so the status
            // record can be produced while a run is going on.
            std::lock_guard<std::mutex> lock(j.out_lock);
            take_output(chunk, size_t(n));
        }
    }
    close(plan.read_fd);
    if (child > 0) {
        int status = 0;
        pid_t waited;
        do
            waited = waitpid(child, &status, 0);
        while (waited < 0 && errno == EINTR);
        // A normal exit gives its own code and a signal gives 128 plus its number, as shells do:
        // signal 9 becomes 137.
        if (waited == child && WIFEXITED(status))
            code = WEXITSTATUS(status);
        else if (waited == child && WIFSIGNALED(status))
            code = 128 + WTERMSIG(status);
    }
    {
        std::lock_guard<std::mutex> lock(j.out_lock);
        // Text left without a newline was never parsed, so it is counted as a line that failed.
        if (j.line_len > 0 || j.line_overflow)
            ++j.publish_parse_fail_run;
        // After the child is reaped the system may give its pid to another process, so shutdown
        // must no longer find it here.
        if (j.child == child)
            j.child = 0;
    }
    // The code is stored before the state: whoever sees done can already read the matching exit
    // code.
    j.exit_code.store(code);
    j.state.store(k_done);
}

// The child's environment: ours without the names the job sets, then the job's own.
std::vector<std::string> child_environment(void)
{
    std::vector<std::string> env;
    for (char **e = environ; e && *e; ++e) {
        bool replaced = false;
        // The comparison includes the equals sign, so a longer name that merely starts the same is
        // not replaced.
        for (const std::string &own : s_job.child_env)
            replaced |= strncmp(*e, own.c_str(), own.find('=') + 1) == 0;
        if (!replaced)
            env.push_back(*e);
    }
    env.insert(env.end(), s_job.child_env.begin(), s_job.child_env.end());
    return env;
}

void signal_child_group(pid_t child, int sig)
{
    // A negative pid addresses the whole group, reaching processes the compile command started
    // itself. If that fails, the child alone is signalled.
    if (kill(-child, sig) != 0)
        kill(child, sig);
}

// Only records and prints. The callers have emptied argv before this, which is what makes
// autocompile_configured return 0.
void refuse(const std::string &reason)
{
    set_degraded("overlay autocompile command refused: " + reason +
                 "; nothing will be compiled and overlay execution will stay in the interpreter.");
    printf("korvalith: overlay autocompile command refused: %s\n", reason.c_str());
    fflush(stdout);
}

bool refuse_long(size_t length)
{
    // Exactly 8191 characters still pass. A longer command also clears the earlier one, so the old
    // command does not keep running in its place.
    if (length <= k_cmd_max)
        return false;
    fprintf(stderr,
            "korvalith: overlay autocompile command is %zu chars, over the %zu-char limit; autocompile "
            "DISABLED. Shorten the command (an @file for long --force-interior lists) instead of relying on "
            "truncation.\n",
            length, k_cmd_max);
    s_job.argv.clear();
    return true;
}

// The program: an absolute path, or a relative one that stays inside the toolchain folder (never a PATH
// search). Empty when neither.
std::string program_path(const std::string &word)
{
    namespace fs = std::filesystem;
    if (!word.empty() && word[0] == '/')
        return word;
    if (word.empty() || s_job.toolchain_dir.empty())
        return "";
    // Whole path components are compared, so "a..b" is fine, while "bin/../x" is refused even
    // though it would stay inside.
    for (const fs::path &part : fs::path(word))
        if (part == "..")
            return "";
    return (fs::path(s_job.toolchain_dir) / word).lexically_normal().string();
}

// The table through which other code reaches the job; its entries are the public functions defined
// further down.
const code_provider_ops s_gcc = {"gcc", autocompile_configured, autocompile_request, autocompile_busy,
                                 autocompile_poll_main};
const code_provider_ops *s_active_provider = &s_gcc;

int s_backend_active;
char s_backend_resolution[256];

}  // namespace

void autocompile_set_cache_paths(const char *cache_root, const char *captures)
{
    // Must be called before configuring, which copies these paths into the child's environment; a
    // later change has no effect until the next configure.
    s_job.cache_dir = std::string(cache_root ? cache_root : "").substr(0, 511);
    s_job.captures = std::string(captures ? captures : "").substr(0, 511);
}

// Read while configuring to resolve a relative program, so it has to be set first.
void autocompile_set_toolchain_dir(const char *dir) { s_job.toolchain_dir = dir ? dir : ""; }

// Returns 1 with the words, or 0 with no words and a message when a quote is left open. Quotes
// join with the text next to them: a "b c"d gives the two words a and b cd.
int autocompile_split_command(const char *cmd, std::vector<std::string> *words, char *error, size_t error_size)
{
    words->clear();
    bool in_word = false;
    char quote = 0;
    for (const char *p = cmd ? cmd : ""; *p; ++p) {
        const char c = *p;
        if (quote) {
            // Only the same quote character closes the word part. The other kind and backslashes
            // are taken as they are.
            if (c == quote)
                quote = 0;
            else
                words->back() += c;
            continue;
        }
        if (c == ' ' || c == '\t') {
            in_word = false;
            continue;
        }
        // The word is created at its first character, even when that is a quote, so a pair of
        // quotes with nothing inside yields an empty word.
        if (!in_word)
            words->emplace_back();
        in_word = true;
        if (c == '\'' || c == '"')
            quote = c;
        else
            words->back() += c;
    }
    if (quote) {
        if (error && error_size)
            snprintf(error, error_size, "unclosed %c quote", quote);
        words->clear();
        return 0;
    }
    return 1;
}

void autocompile_configure(const char *cmd, const char *cwd)
{
    s_job.cwd = std::string(cwd ? cwd : "").substr(0, 511);
    // Measured before splitting, so an overlong command is refused as a whole and not cut.
    if (refuse_long(cmd ? strlen(cmd) : 0))
        return;
    std::vector<std::string> words;
    char error[64];
    if (!autocompile_split_command(cmd, &words, error, sizeof error)) {
        // Configuring with no words removes any earlier command and still marks the job as
        // configured; the reason is recorded after that.
        autocompile_configure_argv({}, cwd);
        refuse(std::string(error) + " in \"" + std::string(cmd).substr(0, 400) + "\"");
        return;
    }
    autocompile_configure_argv(words, cwd);
}

void autocompile_configure_argv(const std::vector<std::string> &words, const char *cwd)
{
    AutocompileState &j = s_job;
    j.cwd = std::string(cwd ? cwd : "").substr(0, 511);
    // Counts the words as if joined by single blanks: words of 4, 2 and 5 characters give 2 + 11 =
    // 13.
    size_t length = words.empty() ? 0 : words.size() - 1;
    for (const std::string &word : words)
        length += word.size();
    if (refuse_long(length))
        return;
    j.argv.clear();
    // Set even for an empty command, because polling and shutdown test this flag and not argv.
    j.configured = true;
    j.child_env.clear();
    if (!j.cache_dir.empty())
        j.child_env.push_back("PSX_OVERLAY_CACHE_DIR=" + j.cache_dir);
    if (!j.captures.empty())
        j.child_env.push_back("PSX_OVERLAY_CAPTURES=" + j.captures);
    j.child_env.push_back("PSX_OVERLAY_LIVE_AUTOCOMPILE=1");
    j.child_env.push_back("PSX_OVERLAY_FLAVOR=2");
    j.child_env.push_back("PSX_OVERLAY_ARCH_ABI=linux-x64");
    if (words.empty())
        return;
    const std::string program = program_path(words[0]);
    if (program.empty()) {
        refuse("its program \"" + words[0].substr(0, 400) + "\" is neither an absolute path nor in the toolchain folder" +
               (j.toolchain_dir.empty() ? "" : " " + j.toolchain_dir.substr(0, 400)));
        return;
    }
    const std::string shown = program.substr(0, 1023);
    // A missing program is reported but still stored. Runs then fail in the normal way, with
    // backoff, and can succeed once the program is there.
    if (access(program.c_str(), X_OK) != 0) {
        set_degraded("overlay autocompile interpreter \"" + shown +
                     "\" is missing or not executable; every compile run will fail and overlay execution will stay "
                     "in the interpreter.");
        printf("korvalith: overlay autocompile interpreter '%s' is missing or not executable — every compile run "
               "will fail.\n",
               shown.c_str());
    } else {
        printf("korvalith: overlay autocompile interpreter: %s\n", shown.c_str());
    }
    fflush(stdout);
    // Stored last, since a filled argv is what lets requests through; the early returns above
    // leave it empty.
    j.argv = words;
    j.argv[0] = program;
}

int autocompile_configured(void) { return !s_job.argv.empty(); }

int autocompile_busy(void) { return s_job.state.load() != k_idle; }

// Returns 1 only when a watcher was started. Unconfigured, busy, waiting after a failure and
// failing to start all give 0.
int autocompile_request(void)
{
    AutocompileState &j = s_job;
    if (j.argv.empty() || j.state.load() != k_idle)
        return 0;
    if (j.retry_not_before_ms != 0) {
        uint64_t now;
        // A clock that cannot be read counts as still waiting.
        if (!now_ms(&now) || now < j.retry_not_before_ms)
            return 0;
    }
    {
        // Results are cleared here and not when a run ends, so the status record shows the last
        // run until the next one begins.
        std::lock_guard<std::mutex> lock(j.out_lock);
        j.out_len = 0;
        j.line_len = 0;
        j.line_overflow = false;
        j.publish_parse_fail_run = 0;
        j.shard_ok = j.shard_fail = j.shard_skipped = 0;
        j.shard_result_seen = 0;
    }
    j.exit_code.store(-1);

    SpawnPlan plan{j.argv, child_environment(), j.cwd, -1, -1};
    int fds[2];
    // Close-on-exec is set as the pipe is created. Otherwise a child started elsewhere at that
    // moment could inherit the write end and delay the end of output.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        count_failure();
        return 0;
    }
    plan.read_fd = fds[0];
    plan.write_fd = fds[1];
    {
        std::lock_guard<std::mutex> lock(j.out_lock);
        // Undoes an earlier shutdown, so that jobs can be started again.
        j.stopping = false;
    }
    // Set before the thread exists: a fast watcher could store done first, and a later store of
    // running would then overwrite it.
    j.state.store(k_running);
    try {
        // Assigning to a thread that is still joinable ends the program, so the previous watcher
        // must have been joined. Polling and shutdown do that before they return the job to idle.
        j.watcher = std::thread(watch_thread, std::move(plan));
    } catch (const std::system_error &) {
        // The watcher never ran, so the pipe is still ours to close.
        close(fds[0]);
        close(fds[1]);
        j.state.store(k_idle);
        count_failure();
        return 0;
    }
    ++j.runs;
    return 1;
}

void autocompile_poll_main(void)
{
    AutocompileState &j = s_job;
    if (!j.configured || j.state.load() != k_done)
        return;
    // After the join the watcher is gone, which is why the results can be read below without the
    // lock.
    if (j.watcher.joinable())
        j.watcher.join();
    // Fallback for a result that did not form a line of its own, for example behind other text or
    // without a final newline. The last occurrence of the tag in the tail is tried, up to 255
    // characters.
    if (!j.shard_result_seen) {
        const std::string tail(j.out, j.out_len);
        const size_t at = tail.rfind("PSX_SHARD_RESULT");
        if (at != std::string::npos) {
            const size_t end = tail.find('\n', at);
            const std::string line = tail.substr(at, std::min<size_t>(end == std::string::npos ? tail.size() - at
                                                                                                : end - at,
                                                                       255));
            if (parse_result_line(line.c_str(), &j.shard_ok, &j.shard_fail, &j.shard_skipped))
                j.shard_result_seen = 1;
        }
    }
    if (j.shard_result_seen)
        j.shard_fail_total += j.shard_fail;
    // The overlays are rescanned after each finished run, failed ones included.
    j.state.store(k_idle);
    overlay_loader_rescan();
    ++j.rescans;
    // Exit code 0 alone is not enough: a result line must have been seen, with no failed shards
    // and no line that could not be read. A run that exits with 0 but prints no result adds to the
    // backoff.
    if (j.shard_result_seen && j.shard_fail == 0 && j.publish_parse_fail_run == 0 && j.exit_code.load() == 0) {
        j.consecutive_fails = 0;
        j.retry_not_before_ms = 0;
    } else {
        count_failure();
    }
}

void autocompile_shutdown(void)
{
    AutocompileState &j = s_job;
    if (!j.configured)
        return;
    pid_t child;
    {
        std::lock_guard<std::mutex> lock(j.out_lock);
        // Set under the same lock the watcher holds while starting, so no child can appear after
        // the id has been read.
        j.stopping = true;
        child = j.child;
    }
    if (child > 0) {
        signal_child_group(child, SIGTERM);
        // Gives the group up to 30 x 100 ms, about three seconds, to end by itself before it is
        // killed.
        for (int i = 0; i < 30 && j.state.load() == k_running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (j.state.load() == k_running)
            signal_child_group(child, SIGKILL);
    }
    // Joined even when there was no child to signal, since the watcher may have seen stopping and
    // be on its way out.
    if (j.watcher.joinable())
        j.watcher.join();
    // A result that nobody has polled yet is dropped here, without a rescan or a failure count.
    j.state.store(k_idle);
}

namespace {

// Escapes for the status record, stopping when fewer than 9 bytes of room are left.
void json_escape_into(char *out, size_t room, const char *text, size_t length)
{
    // The longest escape takes 6 characters plus the zero that snprintf adds, so 9 free bytes are
    // enough for any step and for the final zero.
    size_t n = 0;
    for (size_t i = 0; i < length && room - n >= 9; ++i) {
        const unsigned char c = (unsigned char)text[i];
        if (c == '"' || c == '\\') {
            out[n++] = '\\';
            out[n++] = char(c);
        } else if (c == '\n') {
            out[n++] = '\\';
            out[n++] = 'n';
        } else if (c == '\t') {
            out[n++] = '\\';
            out[n++] = 't';
        } else if (c == '\r') {
        } else if (c < 0x20 || c >= 0x80) {
            n += size_t(snprintf(out + n, room - n, "\\u%04x", c));
        } else {
            out[n++] = char(c);
        }
    }
    out[n] = 0;
}

}  // namespace

void autocompile_status_json(char *buffer, size_t size)
{
    AutocompileState &j = s_job;
    if (!buffer || size == 0)
        return;
    char reason[720], tail[2048];
    json_escape_into(reason, sizeof reason, j.degraded.data(), j.degraded.size());
    uint32_t shard_ok, shard_fail, shard_skipped;
    int seen;
    {
        std::lock_guard<std::mutex> lock(j.out_lock);  // the watcher may be writing them
        // Takes the newest 900 bytes. A byte can grow to 6 characters, so text with many escapes
        // may fill the 2048-byte buffer and be cut sooner.
        const size_t shown = std::min<size_t>(j.out_len, 900);
        json_escape_into(tail, sizeof tail, j.out + j.out_len - shown, shown);
        shard_ok = j.shard_ok;
        shard_fail = j.shard_fail;
        shard_skipped = j.shard_skipped;
        seen = j.shard_result_seen;
    }
    uint64_t now = 0, retry = 0;
    // Gives the milliseconds left, or 0 when no wait is set or it has already passed.
    if (j.retry_not_before_ms != 0 && now_ms(&now) && now < j.retry_not_before_ms)
        retry = j.retry_not_before_ms - now;
    static const char *const k_states[] = {"idle", "running", "done"};
    // Output is cut to size, so a small buffer receives an incomplete record. The fields starting
    // with publish_ are constant zeros.
    snprintf(buffer, size,
             "{\"degraded\":%d,\"degraded_reason\":\"%s\",\"configured\":%d,\"state\":\"%s\",\"runs\":%u,"
             "\"fails\":%u,\"rescans\":%u,\"last_exit\":%d,\"consecutive_fails\":%u,\"retry_ms\":%llu,"
             "\"shard_ok\":%u,\"shard_fail\":%u,\"shard_skipped\":%u,\"shard_fail_total\":%u,"
             "\"shard_result_seen\":%d,\"publish_ready\":0,\"publish_ready_highwater\":0,\"publish_preparing\":0,"
             "\"publish_prepare_count\":0,\"publish_prepare_fail\":0,\"publish_prepare_retry\":0,"
             "\"publish_prepare_giveup\":0,\"publish_prepare_total_us\":0,\"publish_prepare_max_us\":0,"
             "\"publish_prepare_last_us\":0,\"output_tail\":\"%s\"}",
             j.degraded.empty() ? 0 : 1, reason, autocompile_configured(), k_states[j.state.load()], j.runs, j.fails,
             j.rescans, j.exit_code.load(), j.consecutive_fails, (unsigned long long)retry, shard_ok, shard_fail,
             shard_skipped, j.shard_fail_total, seen, tail);
}

// Null when nothing went wrong. The text does not change once set, so the pointer stays usable.
const char *autocompile_degraded_reason(void) { return s_job.degraded.empty() ? nullptr : s_job.degraded.c_str(); }

int autocompile_toolchain_available(void)
{
    // Searched once, on the first call; later changes to PATH are not noticed.
    static const int s_answer = [] {
        const char *path = getenv("PATH");
        if (!path)
            return 0;
        for (const char *entry = path; *entry;) {
            const char *end = strchrnul(entry, ':');
            const size_t length = size_t(end - entry);
            // Entries of 480 characters or more are skipped so that folder, slash and name fit in
            // 512 bytes. If such an entry is the last one, the search ends here.
            if (length >= 480 && *end == 0)
                return 0;
            if (length > 0 && length < 480)
                for (const char *name : {"gcc", "cc", "clang"}) {
                    char candidate[512];
                    snprintf(candidate, sizeof candidate, "%.*s/%s", int(length), entry, name);
                    if (FILE *file = fopen(candidate, "rb")) {
                        fclose(file);
                        return 1;
                    }
                }
            // Steps over the colon, or stays on the closing zero so that the loop ends.
            entry = *end ? end + 1 : end;
        }
        return 0;
    }();
    return s_answer;
}

// Passing null goes back to the system's monotonic clock.
void autocompile_set_clock(uint64_t (*clock)(void)) { s_job.clock = clock; }

int overlay_backend_resolve(const char *want, int gcc_toolchain)
{
    // The numbers must agree with the cases in overlay_backend_name, which turns them back into
    // text.
    enum { k_auto = 0, k_gcc = 1, k_tcc = 3, k_auto_no_gcc = 4 };
    // Null, empty or unknown text gives the fallback, so a misspelt name does not cause an error.
    auto classify = [](const char *text, int otherwise) {
        if (!text || !*text)
            return otherwise;
        if (!strcmp(text, "gcc"))
            return int(k_gcc);
        if (!strcmp(text, "tcc"))
            return int(k_tcc);
        if (!strcmp(text, "auto-no-gcc"))
            return int(k_auto_no_gcc);
        if (!strcmp(text, "auto"))
            return int(k_auto);
        return otherwise;
    };
    const int wanted = classify(want, k_auto);
    // The environment variable outranks the caller's wish, but only when it holds a known name;
    // otherwise wanted stands.
    const int chosen = classify(getenv("PSX_OVERLAY_BACKEND"), wanted);
    // The result is gcc or tcc, never one of the auto forms: auto-no-gcc becomes tcc, and plain
    // auto depends on gcc_toolchain.
    int effective = chosen == k_gcc ? k_gcc : k_tcc;
    if (chosen == k_auto)
        effective = gcc_toolchain ? k_gcc : k_tcc;
    s_backend_active = effective;
    snprintf(s_backend_resolution, sizeof s_backend_resolution,
             "backend resolved: want=%s effective=%s (gcc_toolchain=%d)", overlay_backend_name(wanted),
             overlay_backend_name(effective), gcc_toolchain);
    return effective;
}

const char *overlay_backend_name(int value)
{
    switch (value) {
    case 1: return "gcc";
    case 3: return "tcc";
    case 4: return "auto-no-gcc";
    default: return "auto";
    }
}

// Returns 0 until a backend has been resolved, which overlay_backend_name would show as auto.
int overlay_backend_active(void) { return s_backend_active; }

const char *overlay_backend_resolution(void) { return s_backend_resolution; }

void code_provider_init(const char *backend_wanted, int gcc_toolchain)
{
    overlay_backend_resolve(backend_wanted, gcc_toolchain);
    // The provider is the same whichever backend was resolved; the choice is only recorded for the
    // two query functions above.
    s_active_provider = &s_gcc;
}

const code_provider_ops *code_provider_active(void) { return s_active_provider; }
