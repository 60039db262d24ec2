#include "tests/guest/compiled/overlay_module_run.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "core/psx_cycles.h"
#include "core/psx_muldiv.h"
#include "core/interp_services.h"
#include "core/interrupts.h"
#include "core/traps.h"
#include "guest/psx_bios_backend.h"
#include "interp/overlay_module.h"
#include "tests/interp/fakes/interp_fakes.h"

extern char **environ;

namespace {

using ModuleFunction = void (*)(CPUState *);

struct Served {
    ModuleFunction function = nullptr;
    uint32_t entry = 0, start = 0, end = 0;
};

struct ModuleState {
    void *library = nullptr;
    std::vector<Served> functions;
    void (*flush)(void) = nullptr;
    void *table[OVERLAY_SLOT_COUNT] = {};
    uint64_t native = 0, bad = 0;
    bool bad_entry = false;
} s_module;

bool run(const std::vector<std::string> &words, std::string *error)
{
    std::vector<char *> argv;
    for (const std::string &w : words)
        argv.push_back(const_cast<char *>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        *error = "cannot start " + words[0];
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = fmt::format("{} failed (status {})", words[0], status);
        return false;
    }
    return true;
}

void charge(uint32_t cycles) { psx_advance_cycles(cycles); }
void check_at(CPUState *ctx, uint32_t resume)
{
    psx_cyc_batch_flush();
    psx_check_interrupts_at(ctx, resume);
}
void bad_entry(CPUState *, uint32_t, uint32_t) { s_module.bad_entry = true; }
uint32_t latency_s(int32_t v) { return psx_mult_latency_s(v); }
uint32_t latency_u(uint32_t v) { return psx_mult_latency_u(v); }

template <typename F>
void *slot(F f)
{
    return reinterpret_cast<void *>(f);
}

int serve(CPUState *ctx, uint32_t address)
{
    g_ifake.calls.clear(); // the stand-in notes every seam call; only its latest ones matter here
    for (const Served &f : s_module.functions) {
        if (address < f.start || address >= f.end)
            continue;
        if (address != f.entry)
            ctx->pc = address;
        s_module.bad_entry = false;
        // Batched, with the module's flush installed and called after, as the loader's native call has it.
        const int32_t defer = g_psx_cyc_bb_defer;
        g_psx_cyc_bb_defer = defer + 1;
        g_overlay_flush_pending_cycles = s_module.flush;
        f.function(ctx);
        s_module.flush();
        g_overlay_flush_pending_cycles = nullptr;
        g_psx_cyc_bb_defer = defer;
        if (s_module.bad_entry) {
            ++s_module.bad;
            return 0;
        }
        ++s_module.native;
        return 1;
    }
    return 0;
}

} // namespace

bool overlay_build_module(const GuestProgram &program, const std::string &dir, const std::string &compiler,
                          std::string *module, std::string *error)
{
    const std::string window = dir + "/window.bin";
    std::ofstream(window, std::ios::binary)
        .write(reinterpret_cast<const char *>(program.payload.data()), std::streamsize(program.payload.size() & ~size_t(3)));
    if (!run({KORVALITH_RECOMP, "overlay", "--window", window, "--base", fmt::format("{:08X}", program.load_address),
              "--seed", fmt::format("{:08X}", program.entry), "--out-dir", dir, "--stem", "unit", "--quiet"},
             error))
        return false;
    *module = dir + "/unit_" + std::string(compiler.find("tcc") != std::string::npos ? "tcc" : "gcc") + ".so";
    std::vector<std::string> cmd = {compiler, "-shared", "-O2", "-I", OVERLAY_INCLUDE_DIR, "-o", *module, dir + "/unit.c"};
    if (compiler.find("tcc") == std::string::npos)
        cmd.insert(cmd.begin() + 1, {"-x", "c", "-fPIC"});
    return run(cmd, error);
}

bool overlay_module_open(const std::string &module, std::string *error)
{
    overlay_module_close();
    s_module.library = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!s_module.library) {
        *error = dlerror();
        return false;
    }
    auto abi = reinterpret_cast<uint32_t (*)(void)>(dlsym(s_module.library, "overlay_abi"));
    auto init = reinterpret_cast<void (*)(const void *)>(dlsym(s_module.library, "overlay_init"));
    s_module.flush = reinterpret_cast<void (*)(void)>(dlsym(s_module.library, "overlay_flush_cycles"));
    if (!abi || abi() != OVERLAY_MODULE_ABI || !init || !s_module.flush) {
        *error = "the module's exports are not those of an overlay module";
        return false;
    }
    void **t = s_module.table;
    t[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = slot(&check_at);
    t[OVERLAY_SLOT_CALL_BAIL] = &g_psx_call_bail;
    t[OVERLAY_SLOT_CPU_CHARGE] = slot(&charge);
    t[OVERLAY_SLOT_SYSCALL] = slot(&psx_syscall);
    t[OVERLAY_SLOT_NATIVE_BAD_ENTRY] = slot(&bad_entry);
    t[OVERLAY_SLOT_LOAD_WORD] = slot(&psx_cyc_load_word_slow);
    t[OVERLAY_SLOT_LOAD_HALF] = slot(&psx_cyc_load_half_slow);
    t[OVERLAY_SLOT_LOAD_BYTE] = slot(&psx_cyc_load_byte);
    t[OVERLAY_SLOT_MULDIV_SET] = slot(&psx_muldiv_set);
    t[OVERLAY_SLOT_MULDIV_STALL] = slot(&psx_muldiv_stall);
    t[OVERLAY_SLOT_MULT_LATENCY_S] = slot(&latency_s);
    t[OVERLAY_SLOT_MULT_LATENCY_U] = slot(&latency_u);
    init(s_module.table);

    // The manifest beside the unit names every function and its range.
    const std::string ranges = module.substr(0, module.rfind('/')) + "/unit.ranges";
    std::ifstream in(ranges);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind;
        uint32_t a = 0, b = 0;
        words >> kind >> std::hex >> a >> b;
        if (kind == "F") {
            auto f = reinterpret_cast<ModuleFunction>(dlsym(s_module.library, fmt::format("func_{:08X}", a).c_str()));
            if (!f) {
                *error = fmt::format("func_{:08X} is missing", a);
                return false;
            }
            s_module.functions.push_back(Served{f, a, 0, 0});
        } else if (kind == "R" && !s_module.functions.empty()) {
            s_module.functions.back().start = a;
            s_module.functions.back().end = a + b;
        }
    }
    if (s_module.functions.empty()) {
        *error = "the manifest names no function";
        return false;
    }
    g_ifake.overlay_dispatch = serve;
    return true;
}

void overlay_module_close(void)
{
    g_ifake.overlay_dispatch = nullptr;
    if (s_module.library)
        dlclose(s_module.library);
    s_module = ModuleState{};
}

uint64_t overlay_module_native_calls(void) { return s_module.native; }
uint64_t overlay_module_bad_entries(void) { return s_module.bad; }
