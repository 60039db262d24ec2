// guest/psx_bios_module.cpp — BIOS modules: recognised dumps, the toolchain folder, the cache, the build
// child and the loader.
#include "guest/psx_bios_module.h"

#include <cctype>
#include <cstddef>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/traps.h"
#include "debug/debug_server.h"
#include "disc/digest.h"
#include "guest/child_run.h"
#include "guest/code_file_trust.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_game_dispatch.h"
#include "host/host_frame.h"
#include "interp/autocompile.h"
#include "interp/dirty_ram.h"
#include "interp/fntrace.h"
#include "interp/overlay_loader.h"
#include "interp/overlay_module.h"

// A module's view of the BIOS table must be the runtime's record, entry for entry.
#define KORVALITH_SAME_ENTRY(field) \
    static_assert(offsetof(OverlayBiosCallbacks, field) == offsetof(PsxBiosModuleCallbacks, field), #field " moved")
// A separately built library reaches these entries by offset. A moved field would still compile
// and load, then send a call through the wrong pointer, so the mismatch has to stop the build
// here.
KORVALITH_SAME_ENTRY(reserved);
KORVALITH_SAME_ENTRY(arith_overflow);
KORVALITH_SAME_ENTRY(break_trap);
KORVALITH_SAME_ENTRY(unaligned_access);
KORVALITH_SAME_ENTRY(rfe_escape_check);
KORVALITH_SAME_ENTRY(debug_server_log_probe);
KORVALITH_SAME_ENTRY(bios_hle_hook);
KORVALITH_SAME_ENTRY(ram_mask);
KORVALITH_SAME_ENTRY(host_frame_counter);
#undef KORVALITH_SAME_ENTRY
// Equal offsets do not reveal a field added at the end of one struct; comparing the sizes does.
static_assert(sizeof(OverlayBiosCallbacks) == sizeof(PsxBiosModuleCallbacks) &&
              OVERLAY_BIOS_CALLBACKS_SIZE == sizeof(PsxBiosModuleCallbacks));

// The stem names the cache file and is passed to the builder, while the display id is what
// psx_bios_module_known_id returns. No size is stored, since known_dump() requires the same size
// of every entry.
const PsxBiosModuleKnownDump k_psx_bios_module_known_dumps[] = {
    {0x37157331u, "SCPH1001", "SCPH-1001"},
    {0xFF3EEB8Cu, "SCPH5500", "SCPH-5500"},
    {0x8D8CB7E4u, "SCPH5501", "SCPH-5501"},
    {0xD786F0B9u, "SCPH5552", "SCPH-5552"},
};
const uint32_t k_psx_bios_module_known_dump_count =
    sizeof k_psx_bios_module_known_dumps / sizeof k_psx_bios_module_known_dumps[0];

namespace {

// Goes into the cache folder name (bm1_...). It is separate from k_psx_bios_module_abi, the tag a
// library must report when it is loaded.
constexpr int k_module_abi_number = 1;
// Counts the terminating zero: buffers have this size, and psx_bios_module_cache_path accepts at
// most 1399 characters.
constexpr size_t k_cache_path_max = 1400;
constexpr size_t k_command_max = 6143;
constexpr size_t k_display_max = 199;
constexpr uint64_t k_dump_read_max = 8u << 20;

void (*s_progress)(void *context, const char *text, float fraction);
void *s_progress_context;
// Holds the latest note() text, cut to 511 characters; the next note overwrites it.
char s_last_message[512];

void copy_reason(char *error, size_t error_size, const char *text)
{
    // A caller that wants no reason may pass null or size 0. Otherwise the text is cut to fit and
    // always terminated.
    if (error && error_size)
        std::snprintf(error, error_size, "%s", text);
}

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...)
{
    // Longer results are cut to 2047 characters, not refused, so this suits messages but not paths
    // or commands that must be complete.
    char buffer[2048];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

void note(const std::string &text)
{
    std::snprintf(s_last_message, sizeof s_last_message, "%s", text.c_str());
    std::printf("psx_bios_module: %s\n", s_last_message);
    // Flushed at once so that the message is visible while a long build keeps the caller waiting.
    std::fflush(stdout);
}

void progress(const char *text, float fraction)
{
    if (s_progress)
        s_progress(s_progress_context, text, fraction);
}

bool regular_file(const std::string &path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes, while a folder, a dangling
    // link or an empty path does not.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The whole file when it holds 1 byte to 8 MiB; its CRC-32 and size.
bool dump_identity(const char *path, uint32_t *crc, uint32_t *size)
{
    if (!path)
        return false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    // Reads until fread returns 0, which means either end of file or an error; ferror tells them
    // apart afterwards.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + n);
        // Stops at the first chunk that crosses the limit, so a huge file costs at most 8 MiB plus
        // one 64 KiB chunk of memory. A file of exactly 8 MiB is still accepted.
        if (bytes.size() > k_dump_read_max)
            break;
    }
    // The error flag must be read before fclose, which ends the life of the stream.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    // A partly read file must not be identified by the CRC of its first bytes. On this path crc
    // and size keep the caller's values.
    if (failed || bytes.empty() || bytes.size() > k_dump_read_max)
        return false;
    *crc = crc32_compute(bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return true;
}

const PsxBiosModuleKnownDump *known_dump(uint32_t crc, uint32_t size)
{
    // The length is tested first, so a file of another size is unknown even if its CRC equals one
    // in the table.
    if (size != k_psx_bios_module_dump_bytes)
        return nullptr;
    for (uint32_t i = 0; i < k_psx_bios_module_known_dump_count; ++i)
        if (k_psx_bios_module_known_dumps[i].crc32 == crc)
            return &k_psx_bios_module_known_dumps[i];
    return nullptr;
}

// The folders of a cache file, each one created for this user alone.
bool make_directories(const std::string &file_path)
{
    std::string path = file_path;
    for (char &c : path)
        if (c == '\\')
            c = '/';
    // Starts the search at index 1 to pass over a leading slash, and never creates the last
    // component, which is the file. For "/a/b/c.so" it makes "/a" and then "/a/b".
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string dir = path.substr(0, at);
        // EEXIST is the normal case for the upper folders. A folder that already exists keeps the
        // mode it has; 0700 applies to new ones.
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The display text and fraction of one line of the builder's output.
struct LineMap {
    const char *prefix;
    float fraction;
    const char *text; // null: the line itself
};
// Matched from the top by prefix, and the first hit ends the search, so a longer prefix would have
// to stand before a shorter one that it begins with.
const LineMap k_line_maps[] = {
    {"dump:", 0.05f, nullptr},
    {"emit:", 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
    {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
    {"self-check:", 0.90f, "Checking the built backend\xE2\x80\xA6"},
    {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
};

const psx_bios_backend *registered_with_code(uint32_t crc)
{
    // Asking for the seeded count puts the built-ins into the table before it is scanned.
    const uint32_t count = psx_bios_registry_seeded_count();
    for (uint32_t i = 0; i < count; ++i) {
        const psx_bios_backend *b = psx_bios_registry[i];
        // A slot without compiled code (the retail slot before a module exists) cannot serve the dump.
        if (b && b->image && b->dispatch && b->dispatch_call && b->image->crc32 == crc &&
            b->image->size == k_psx_bios_module_dump_bytes)
            return b;
    }
    return nullptr;
}

// Makes text for the log and the length check only; the child receives the argument list itself,
// so no shell parses this quoting.
std::string quote_for_log(const char *arg)
{
    std::string out;
    // An empty argument starts as not plain and comes out as '', otherwise it would vanish from
    // the logged command.
    bool plain = *arg != 0;
    for (const char *p = arg; *p; ++p)
        if (!(std::isalnum(static_cast<unsigned char>(*p)) || std::strchr("/._-=+,:@%", *p)))
            plain = false;
    if (plain)
        return arg;
    out = "'";
    // A quote cannot stand inside single quotes, so each one closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (const char *p = arg; *p; ++p)
        out += *p == '\'' ? std::string("'\\''") : std::string(1, *p);
    return out + "'";
}

// One line of the builder's output: echoed, then shown as progress.
void builder_line(void *, const char *line)
{
    std::fputs(line, stdout);
    // A line may arrive without its newline; adding one keeps the next line of the log apart.
    if (!std::strchr(line, '\n'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
    char text[k_display_max + 1];
    // Stays -1 when the line matches no known step, which passes the text on without a position
    // for the progress bar.
    float fraction = -1;
    if (psx_bios_module_progress_line(line, text, sizeof text, &fraction))
        progress(text, fraction);
}

} // namespace

// Returns 0 for a line with nothing to show and leaves text and fraction untouched; otherwise it
// returns 1 and sets both. text may be null, but line and fraction must not be. For example, "
// compile: x" gives 0.30 and the fixed compile message, while "hello" gives -1 and "hello".
int psx_bios_module_progress_line(const char *line, char *text, size_t text_size, float *fraction)
{
    while (*line == ' ')
        ++line;
    // Measures up to the first CR or LF, so the line end never reaches the display text.
    size_t length = std::strcspn(line, "\r\n");
    if (length == 0 || std::strstr(line, "opcode 0x2F"))
        return 0;
    *fraction = -1;
    const char *shown = nullptr;
    for (const LineMap &m : k_line_maps)
        if (std::strncmp(line, m.prefix, std::strlen(m.prefix)) == 0) {
            *fraction = m.fraction;
            shown = m.text;
            break;
        }
    if (text && text_size) {
        if (shown) {
            std::snprintf(text, text_size, "%s", shown);
        } else {
            // The cap of 199 characters applies to echoed lines; snprintf cuts further if the
            // caller's buffer is smaller.
            if (length > k_display_max)
                length = k_display_max;
            std::snprintf(text, text_size, "%.*s", int(length), line);
        }
    }
    return 1;
}

// Builds the paths below exe_dir, then reports whether a build could start. The record is copied
// to out even when the answer is 0, so a caller can see which part was not found.
int psx_bios_module_probe_toolchain(const char *exe_dir, PsxBiosModuleToolchain *out)
{
    PsxBiosModuleToolchain t{};
    const char *dir = exe_dir ? exe_dir : "";
    std::snprintf(t.root, sizeof t.root, "%s/overlay_toolchain", dir);
    std::snprintf(t.python, sizeof t.python, "%s/python/bin/python3", t.root);
    std::snprintf(t.build_script, sizeof t.build_script, "%s/bios_module_build.py", t.root);
    std::snprintf(t.generator, sizeof t.generator, "%s/korvalith-bios", t.root);
    std::snprintf(t.tcc, sizeof t.tcc, "%s/tcc/tcc", t.root);
    std::snprintf(t.compiler_txt, sizeof t.compiler_txt, "%s/compiler.txt", t.root);
    t.tcc_available = regular_file(t.tcc);
    if (FILE *f = std::fopen(t.compiler_txt, "r")) {
        char line[1100] = {};
        if (std::fgets(line, sizeof line, f)) {
            size_t n = std::strlen(line);
            // fgets keeps the newline, and with it or a trailing space the path would not name an
            // existing file.
            while (n && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' '))
                line[--n] = 0;
            // A path that names no regular file is ignored, which leaves t.gcc empty and the
            // choice to the checks below.
            if (regular_file(line))
                std::snprintf(t.gcc, sizeof t.gcc, "%s", line);
        }
        std::fclose(f);
    }
    // gcc can be available with t.gcc empty, when only the autocompile check found it. The build
    // then gets "--compiler gcc" without a "--gcc" path.
    t.gcc_available = t.gcc[0] != 0 || autocompile_toolchain_available() != 0;
    // The interpreter, the script and the generator are all required, but one of the two compilers
    // is enough.
    const bool ok = exe_dir && *exe_dir && regular_file(t.python) && regular_file(t.build_script) &&
                    regular_file(t.generator) && (t.gcc_available || t.tcc_available);
    if (out)
        *out = t;
    return ok ? 1 : 0;
}

int psx_bios_module_supported(const char *exe_dir)
{
    return psx_bios_bundled() != nullptr && psx_bios_module_probe_toolchain(exe_dir, nullptr) ? 1 : 0;
}

const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size)
{
    const PsxBiosModuleKnownDump *k = known_dump(crc32, size);
    return k ? k->display_id : nullptr;
}

int psx_bios_module_cache_path(const char *exe_dir, const char *stem, uint32_t crc32, char *out, size_t out_size)
{
    if (!exe_dir || !*exe_dir || !stem || !out || !out_size)
        return 0;
    // Architecture, ABI number, codegen hash and flavor are part of the folder, so changing one of
    // them leads to a different path and older modules are simply not found. The file for the
    // first known dump is SCPH1001_37157331.so.
    const char *arch = overlay_loader_arch_abi();
    const int n = std::snprintf(out, out_size, "%s/cache/bios/%s/bm%d_%08x_f%d/%s_%08X.so", exe_dir, arch ? arch : "",
                                k_module_abi_number, k_psx_bios_module_codegen_hash, k_psx_bios_module_flavor, stem,
                                crc32);
    // snprintf returns the length the full path needs, so n at or above out_size means it was cut.
    // The result is then 0 and out must not be used.
    return n > 0 && size_t(n) < out_size && size_t(n) < k_cache_path_max ? 1 : 0;
}

// Tests only that the file exists under the expected name; psx_bios_module_load may still reject
// it.
int psx_bios_module_is_cached(const char *dump_path, const char *exe_dir)
{
    uint32_t crc = 0, size = 0;
    if (!dump_identity(dump_path, &crc, &size))
        return 0;
    const PsxBiosModuleKnownDump *k = known_dump(crc, size);
    char path[k_cache_path_max];
    return k && psx_bios_module_cache_path(exe_dir, k->stem, crc, path, sizeof path) && regular_file(path) ? 1 : 0;
}

void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks *out)
{
    if (!out)
        return;
    *out = PsxBiosModuleCallbacks{};
    // Set from the host's own struct, so a module can compare it with the table size it was built
    // for.
    out->size = sizeof(PsxBiosModuleCallbacks);
    out->reserved = 0;
    out->arith_overflow = psx_arith_overflow;
    out->break_trap = psx_break;
    out->unaligned_access = psx_unaligned_access;
    out->rfe_escape_check = psx_rfe_escape_check;
    out->dirty_ram_dispatch = dirty_ram_dispatch;
    out->dirty_ram_is_dirty = dirty_ram_is_dirty;
    out->dirty_ram_text_native_ok = dirty_ram_text_native_ok;
    out->kernel_bless_dispatchable = psx_kernel_bless_dispatchable;
    out->game_address_in_text = psx_game_address_in_text;
    out->fntrace_is_game_started = fntrace_is_game_started;
    out->fntrace_record = fntrace_record;
    out->debug_server_trace_dispatch = debug_server_trace_dispatch;
    out->debug_server_log_probe = debug_server_log_probe;
    out->segment_miss_record_kind = psx_segment_miss_record_kind;
    // From here on the table holds addresses of live globals, not their values: a hook installed
    // later is seen by a module already loaded, and its counts land in the host's counters.
    out->bios_hle_hook = &g_psx_bios_hle_hook;
    out->dispatch_depth = &g_psx_dispatch_depth;
    out->dispatch_static_hits = &g_dispatch_static_hits;
    out->debug_current_func_addr = &g_debug_current_func_addr;
    out->bail_flattened = &g_psx_bail_flattened;
    out->ram_mask = &g_psx_ram_mask;
    out->host_frame_counter = &s_frame_count;
}

// Checks the file, opens it, compares its tags, hands over the callback tables and only then asks
// for the backend. Each failure returns null with a reason, and once the library is open each
// failure also closes it.
const psx_bios_backend *psx_bios_module_load(const char *module_path, char *error, size_t error_size)
{
    auto fail = [&](const std::string &reason) -> const psx_bios_backend * {
        copy_reason(error, error_size, reason.c_str());
        return nullptr;
    };
    if (!regular_file(module_path ? module_path : ""))
        return fail("module file missing");
    char reason[1600];
    // Must come before the open, because opening a shared library already runs its initialisers.
    if (!code_file_trusted(module_path, reason, sizeof reason))
        return fail(reason);
    // Cleared so that an open that fails without a message gets the general text below, not
    // leftovers of the previous check.
    reason[0] = 0;
    void *handle = psx_overlay_posix_library_open(module_path, reason, sizeof reason);
    if (!handle)
        return fail(reason[0] ? reason : "the library could not be opened");
    auto close_fail = [&](const std::string &why) -> const psx_bios_backend * {
        psx_overlay_posix_library_close(handle);
        return fail(why);
    };
    auto abi = reinterpret_cast<PsxBiosModuleAbiFn>(psx_overlay_posix_library_symbol(handle, "psx_bios_module_abi"));
    auto hash = reinterpret_cast<PsxBiosModuleCodegenHashFn>(
        psx_overlay_posix_library_symbol(handle, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<PsxBiosModuleInitFn>(psx_overlay_posix_library_symbol(handle, "psx_bios_module_init"));
    auto backend_fn =
        reinterpret_cast<PsxBiosModuleBackendFn>(psx_overlay_posix_library_symbol(handle, "psx_bios_module_backend"));
    if (!abi || !hash || !init || !backend_fn)
        return close_fail("not a BIOS module (exports missing)");
    // Both tags are compared before init, since a library built for another table layout would
    // misread the pointers it is given.
    if (const uint32_t tag = abi(); tag != k_psx_bios_module_abi)
        return close_fail(format("ABI tag %08x != host %08x", tag, k_psx_bios_module_abi));
    if (const uint32_t h = hash(); h != k_psx_bios_module_codegen_hash)
        return close_fail(format("codegen hash %08x != host %08x", h, k_psx_bios_module_codegen_hash));
    // Static, so the table outlives this call and stays valid for a module that holds on to its
    // address. A later load refills the same table.
    static PsxBiosModuleCallbacks s_callbacks;
    psx_bios_module_fill_callbacks(&s_callbacks);
    if (!init(overlay_loader_callbacks(), &s_callbacks))
        return close_fail("module init refused the callback tables");
    // The reason is kept in a buffer of the host, so it can still be read after close_fail has
    // closed the library.
    char why[64] = {};
    const psx_bios_backend *backend = psx_bios_module_adopt(backend_fn(), why, sizeof why);
    if (!backend)
        return close_fail(why);
    note(format("loaded %s (%s, CRC %08X)", module_path, backend->image->image_id ? backend->image->image_id : "?",
                backend->image->crc32));
    // The handle stays open on success: the backend's compiled functions live in the library, and
    // closing it would leave their pointers dangling.
    return backend;
}

// Tries the cheapest source first: a registered backend with code, then the cached module, then a
// build if build is nonzero. The result is not activated here; null comes with a reason in error.
const psx_bios_backend *psx_bios_module_acquire(const char *dump_path, const char *exe_dir, int build, char *error,
                                                size_t error_size)
{
    auto fail = [&](const std::string &reason) -> const psx_bios_backend * {
        copy_reason(error, error_size, reason.c_str());
        return nullptr;
    };
    if (!psx_bios_bundled())
        return fail("no bundled backend (setup host)");
    uint32_t crc = 0, size = 0;
    if (!dump_identity(dump_path, &crc, &size))
        return fail("cannot read the BIOS file");
    const PsxBiosModuleKnownDump *known = known_dump(crc, size);
    if (!known)
        return fail("no shipped profile matches this image (size/CRC)");
    // Compiled code that is already registered for this CRC serves the dump without touching the
    // cache or the toolchain.
    if (const psx_bios_backend *b = registered_with_code(crc))
        return b;
    char module[k_cache_path_max];
    if (!psx_bios_module_cache_path(exe_dir, known->stem, crc, module, sizeof module))
        return fail("cache path too long");

    if (regular_file(module)) {
        char reason[1600] = {};
        if (const psx_bios_backend *b = psx_bios_module_load(module, reason, sizeof reason))
            return b;
        note(format("cached module %s rejected: %s (rebuilding)", module, reason));
        // Removing the rejected file also keeps the check after the build honest: a module found
        // there cannot be the old one. This happens even when build is 0, and the call then ends
        // with "not built yet".
        unlink(module);
    }
    if (!build)
        return fail("not built yet");
    PsxBiosModuleToolchain t;
    if (!psx_bios_module_probe_toolchain(exe_dir, &t))
        return fail("no overlay toolchain beside the executable (or no compiler)");
    if (!make_directories(module))
        return fail(format("cannot create the cache folder for %s", module));

    // gcc is preferred whenever it is available; tcc is the fallback.
    const bool use_gcc = t.gcc_available != 0;
    const char *arch = overlay_loader_arch_abi();
    // dump_path cannot be null here, because dump_identity has already refused that; a std::string
    // could not be made from it.
    std::vector<std::string> args = {t.python,         t.build_script, "--dump",   dump_path,
                                     "--toolchain",    t.root,         "--stem",   known->stem,
                                     "--out",          module,         "--flavor", std::to_string(k_psx_bios_module_flavor),
                                     "--arch-abi",     arch ? arch : "", "--compiler", use_gcc ? "gcc" : "tcc"};
    if (!use_gcc) {
        args.push_back("--tcc");
        args.push_back(t.tcc);
    } else if (t.gcc[0]) {
        args.push_back("--gcc");
        args.push_back(t.gcc);
    }
    std::string command;
    for (const std::string &a : args)
        command += (command.empty() ? "" : " ") + quote_for_log(a.c_str());
    // The limit applies to the quoted text, which can be longer than the arguments themselves.
    if (command.size() > k_command_max)
        return fail("build command too long");
    std::printf("psx_bios_module: %s\n", command.c_str());
    note(format("building %s backend from %s with %s (one-time; this can take a while)", known->stem, dump_path,
                use_gcc ? "gcc" : "tcc"));
    progress("Starting the BIOS build\xE2\x80\xA6", 0.02f);

    const int status = child_run_lines(args, builder_line, nullptr);
    if (status != 0)
        return fail(format("bios_module_build.py exited %d (see log above)", status));
    // Exit status 0 alone is not enough: the file must exist at the path given with --out.
    if (!regular_file(module))
        return fail("builder reported success but wrote no module");
    char reason[1600] = {};
    // A new module passes through the same checks as a cached one, so a builder with a different
    // codegen hash is caught here. A rejected file stays on disk until the next call meets it in
    // the cache.
    if (const psx_bios_backend *b = psx_bios_module_load(module, reason, sizeof reason))
        return b;
    return fail(format("freshly built module rejected: %s", reason));
}

void psx_bios_module_set_progress(void (*callback)(void *context, const char *text, float fraction), void *context)
{
    // Two plain assignments without a lock, so set them before a build starts. A null callback
    // turns progress off, and context must stay valid as long as the callback is set.
    s_progress = callback;
    s_progress_context = context;
}

// Returns the shared buffer itself, empty before the first note; copy the text to keep it past the
// next one.
const char *psx_bios_module_last_message(void) { return s_last_message; }
