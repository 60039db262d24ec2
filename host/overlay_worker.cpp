// host/overlay_worker.cpp — the overlay-preparation worker (start-up step 12, joined after the launcher).
#include "host/overlay_worker.h"

#include "guest/psx_bios_backend.h"  // g_psx_cps_mode
#include "host/launch_timing.h"
#include "host/runtime_paths.h"
#include "interp/autocompile.h"
#include "interp/code_provider.h"
#include "interp/overlay_capture.h"
#include "interp/overlay_dispatch.h"
#include "interp/overlay_loader_control.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Prepares overlay capture and run-time compilation on one background thread; the thread and the
// exception it ended with sit in a single static record. A run settles the capture store first,
// then the history folder, the loader, the toolchain and the compile command, and sets up the code
// provider last. The error slot needs no lock: it is cleared before the thread starts, written by
// the thread and read after the join. A started worker has to be joined, because destroying a
// thread object that is still joinable ends the process.
struct OverlayWorker {
    std::thread thread;
    std::exception_ptr error;
};
OverlayWorker s_worker;

// A variable that is unset and one set to nothing both come back as an empty string, so callers
// test for empty alone.
std::string env_text(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string trimmed(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// An environment file, or the configuration whose compile command is run, counts only when this user owns
// it and nobody else may write it.
bool file_trusted(const fs::path &path)
{
    // stat follows links, so owner and mode are those of the file a link leads to. Mode 0644
    // passes, 0664 fails on the group-write bit, and a path stat cannot reach fails as well.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// A capture path from an environment file stays inside the folder it is relative to.
bool env_file_path_allowed(const std::string &value)
{
    if (value.empty())
        return true;
    if (value[0] == '/')
        return false;
    // Parts are compared whole: a/../b is refused, a..b is accepted.
    for (const fs::path &part : fs::path(value))
        if (part == "..")
            return false;
    return true;
}

// Reads PSX_OVERLAY_CAPTURES and PSX_OVERLAY_CAPTURE_ROOT lines; false when the file does not open.
bool read_env_file(const fs::path &path, std::string *captures, std::string *root, fs::path *base)
{
    // A file that fails the ownership test is reported like one that does not open, so the caller
    // goes on to the next candidate.
    if (!file_trusted(path))
        return false;
    std::ifstream in(path);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);) {
        line = trimmed(line);
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        const std::string name = trimmed(line.substr(0, equals));
        std::string value = trimmed(line.substr(equals + 1));
        // One pair of matching quotes is taken off. The size test keeps a lone quote character,
        // which is its own first and last character, from being treated as a pair.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        // A later line for the same name replaces an earlier one, and base follows the file of the
        // last accepted line. A refused value changes neither, so an earlier accepted line still
        // holds.
        std::string *target = name == "PSX_OVERLAY_CAPTURES" ? captures : name == "PSX_OVERLAY_CAPTURE_ROOT" ? root : nullptr;
        if (!target)
            continue;
        if (!env_file_path_allowed(value)) {
            std::fprintf(stderr, "korvalith: ignoring %s in %s: an absolute path or one with \"..\"\n", name.c_str(),
                         path.c_str());
            continue;
        }
        *target = value;
        *base = path.parent_path();
    }
    return true;
}

// The first character is read without a length test; both callers pass a non-empty path.
fs::path anchored(const fs::path &base, const std::string &path) { return path[0] == '/' ? fs::path(path) : base / path; }

const char *plural_entries(size_t count) { return count == 1 ? "y" : "ies"; }

}  // namespace

// Environment variables come first, and if either is set no file is read. Otherwise the three
// files are tried in order until one yields a value, and relative paths then count from that
// file's folder. A captures path beats a root: with root caps in /p/.env and game id X, the store
// is /p/caps/X/overlay_captures.json.
fs::path resolve_overlay_capture_path(const fs::path &project_root, const fs::path &exe_dir, const std::string &game_id)
{
    std::string captures = env_text("PSX_OVERLAY_CAPTURES"), root = env_text("PSX_OVERLAY_CAPTURE_ROOT");
    fs::path base = project_root;
    if (captures.empty() && root.empty()) {
        const fs::path files[] = {project_root / ".korvalith.env", project_root / ".env", exe_dir / ".korvalith.env"};
        for (const fs::path &file : files)
            if (read_env_file(file, &captures, &root, &base) && (!captures.empty() || !root.empty()))
                break;
    }
    const fs::path fallback = exe_dir / "overlay_captures.json";
    fs::path store = fallback;
    if (!captures.empty())
        store = anchored(base, captures);
    else if (!root.empty())
        store = anchored(base, root) / game_id / "overlay_captures.json";
    std::error_code ec;
    const fs::path folder = store.parent_path();
    if (!folder.empty())
        fs::create_directories(folder, ec);
    // A folder that exists already is no error. When it cannot be made, the store beside the
    // executable is used instead.
    if (ec) {
        std::fprintf(stderr, "korvalith: cannot create overlay capture store %s: %s\n", folder.c_str(),
                     ec.message().c_str());
        return fallback;
    }
    return store.lexically_normal();
}

// Throws when neither the resolved store nor the one beside the executable is accepted. On the
// worker thread that exception is kept for overlay_worker_join.
void overlay_worker_run(const OverlayWorkerInputs &in)
{
    KorvalithV4::HostLaunchTimingScope timing(HOST_LAUNCH_OVERLAY_WORKER);
    const fs::path exe_dir = exe_dir_from_argv(in.argv0);
    const fs::path cache_root = exe_dir / "cache";
    fs::path store = resolve_overlay_capture_path(in.project_root, exe_dir, in.game_id);
    if (!overlay_capture_set_path(store.c_str())) {
        store = exe_dir / "overlay_captures.json";
        if (!overlay_capture_set_path(store.c_str()))
            throw std::runtime_error("overlay capture path exceeds runtime limit");
    }
    // Capture is switched on after a store path has been accepted, so the path is settled by the
    // time capturing is enabled.
    overlay_capture_set_enabled(1);
    std::printf("korvalith: additive overlay capture store = %s (+ .d history)\n", store.c_str());

    std::string persist;
    // persist stays empty when history is off, no folder is named or the folder cannot be made;
    // the history call then gets a null folder and the run goes on.
    if (in.capture_history && !in.capture_persist_dir.empty()) {
        const fs::path folder = in.project_root / in.capture_persist_dir;
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec)
            std::fprintf(stderr, "korvalith: cannot create overlay capture history %s: %s\n", folder.c_str(),
                         ec.message().c_str());
        else
            persist = folder.string();
    }
    overlay_capture_configure_history(in.capture_history, persist.empty() ? nullptr : persist.c_str(),
                                      in.game_id.c_str());

    overlay_loader_init(cache_root.c_str(), in.game_id.c_str(), in.config_hash);
    for (uint32_t address : in.native_block)
        overlay_loader_native_block_add(address);
    if (!in.native_block.empty())
        std::printf("korvalith: overlay native blocklist seeded with %zu entr%s\n", in.native_block.size(),
                    plural_entries(in.native_block.size()));
    // Automatic capture stays off until a compile command has been accepted further down; without
    // one it is left off.
    overlay_autocapture_set_enabled(0);

    const char *wanted = in.backend.empty() ? nullptr : in.backend.c_str();
    const fs::path toolchain = exe_dir / "overlay_toolchain";
    const fs::path interpreter = toolchain / "python" / "bin" / "python3";
    std::error_code ec;
    // symlink_status looks at the link itself, so an interpreter that is a link counts even if its
    // target is absent.
    const bool has_interpreter = fs::exists(fs::symlink_status(interpreter, ec));
    std::string gcc;
    {
        std::ifstream pointer(toolchain / "compiler.txt");
        std::getline(pointer, gcc);
        while (!gcc.empty() && (gcc.back() == '\n' || gcc.back() == '\r' || gcc.back() == ' ' || gcc.back() == '\t'))
            gcc.pop_back();
        // A compiler named in compiler.txt that does not exist is dropped, and the gcc tier then
        // reports gcc from PATH. A missing compiler.txt leaves the name empty in the same way.
        if (!gcc.empty() && !fs::exists(gcc, ec))
            gcc.clear();
    }
    // A command from the configuration runs only when nobody but this user could have written it there.
    auto trusted_command = [&](const char *name, const std::string &cmd) {
        if (cmd.empty() || (!in.config_path.empty() && file_trusted(in.config_path)))
            return cmd;
        std::fprintf(stderr, "korvalith: ignoring [runtime] %s: %s is not owned by this user or is writable by others\n",
                     name, in.config_path.empty() ? "the configuration file" : in.config_path.c_str());
        return std::string();
    };
    const std::string cmd_gcc = trusted_command("overlay_autocompile_cmd", in.autocompile_cmd);
    const std::string cmd_tcc = trusted_command("overlay_autocompile_cmd_tcc", in.autocompile_cmd_tcc);
    int gcc_toolchain = 0;
    // gcc counts as available when there is something to run (a configured command or the shipped
    // interpreter) and also a compiler: one the autocompile check finds, or the one compiler.txt
    // names.
    if (!cmd_gcc.empty() || has_interpreter)
        gcc_toolchain = autocompile_toolchain_available() ? 1 : !gcc.empty();
    const int backend = overlay_backend_resolve(wanted, gcc_toolchain);

    // The built command is a list of words from the start: each path reaches the script as one argument.
    auto built_command = [&](const char *compiler) {
        std::vector<std::string> words = {interpreter, toolchain / "compile_overlays.py", "--captures", store,
                                          "--game-toml", in.config_path.empty() ? "game.toml" : in.config_path,
                                          "--recompiler", toolchain / "korvalith-game", "--runtime-include",
                                          toolchain / "include", "--project-root", toolchain, "--out-dir",
                                          exe_dir / "cache"};
        if (g_psx_cps_mode)
            words.push_back("--cps");
        words.insert(words.end(), {"--compiler", compiler});
        if (!std::strcmp(compiler, "gcc") && !gcc.empty())
            words.insert(words.end(), {"--gcc", gcc});
        if (!std::strcmp(compiler, "tcc"))
            words.insert(words.end(), {"--tcc", toolchain / "tcc" / "tcc"});
        return words;
    };
    std::vector<std::string> built;
    std::string command;  // a configured command line, split into words by autocompile_configure
    // Backend 3 is the tcc tier. In both tiers a configured command goes before the shipped
    // toolchain; with neither, nothing is configured and no run-time compilation is set up.
    if (backend == 3) {
        if (!cmd_tcc.empty()) {
            command = cmd_tcc;
        } else if (!has_interpreter) {
            std::printf("korvalith: tcc tier active but no bundled toolchain at %s (overlay gaps -> interpreter)\n",
                        toolchain.c_str());
        } else {
            built = built_command("tcc");
            std::printf("korvalith: tcc tier using bundled toolchain (%s)\n", toolchain.c_str());
        }
    } else if (!cmd_gcc.empty()) {
        command = cmd_gcc;
    } else if (has_interpreter) {
        built = built_command("gcc");
        std::printf("korvalith: gcc tier using bundled toolchain (%s) with %s\n", toolchain.c_str(),
                    gcc.empty() ? "gcc from PATH" : gcc.c_str());
    }
    // The override clears the built word list because a non-empty list is preferred below, which
    // would leave the override without effect.
    if (const std::string over = env_text("PSX_OVERLAY_AUTOCOMPILE_CMD"); !over.empty()) {
        command = over;
        built.clear();
        std::printf("korvalith: overlay autocompile command overridden by environment\n");
    }
    // Tested after the override, so switching off wins when both are set. A value starting with 0
    // does not switch off; 1 or yes does.
    if (const std::string off = env_text("PSX_OVERLAY_AUTOCOMPILE_OFF"); !off.empty() && off[0] != '0') {
        std::printf("korvalith: overlay autocompile disabled by environment\n");
        command.clear();
        built.clear();
    }
    if (!command.empty() || !built.empty()) {
        autocompile_set_cache_paths(cache_root.c_str(), store.c_str());
        autocompile_set_toolchain_dir(toolchain.c_str());
        const std::string env_cwd = env_text("PSX_OVERLAY_AUTOCOMPILE_CWD");
        const char *cwd = env_cwd.empty() ? in.project_root.c_str() : env_cwd.c_str();
        // At most one of the two is non-empty here: the word list is passed on word by word, the
        // command as one line.
        if (built.empty())
            autocompile_configure(command.c_str(), cwd);
        else
            autocompile_configure_argv(built, cwd);
        if (autocompile_configured()) {  // not when the command was refused
            overlay_autocapture_set_enabled(1);
            std::printf("korvalith: overlay autocompile enabled (%s); cache=%s; captures=%s\n",
                        overlay_backend_name(backend), cache_root.c_str(), store.c_str());
        }
    }
    // Runs with or without a compile command, and gets the same two values the backend was
    // resolved from.
    code_provider_init(wanted, gcc_toolchain);
    timing.set_ok();
}

bool overlay_worker_start(const OverlayWorkerInputs &inputs)
{
    // A second start before the join is refused: assigning to a thread object that is still
    // joinable would end the process.
    if (!inputs.overlay_cache || s_worker.thread.joinable())
        return false;
    s_worker.error = nullptr;
    s_worker.thread = std::thread([&inputs] {
        // An exception leaving a thread's function would end the process, so it is stored here
        // instead.
        try {
            overlay_worker_run(inputs);
        } catch (...) {
            s_worker.error = std::current_exception();
        }
    });
    return true;
}

void overlay_worker_join(void)
{
    if (!s_worker.thread.joinable())
        return;
    {
        // The scope closes before the rethrow, so the timing covers the wait alone and is marked
        // ok even if the worker failed.
        KorvalithV4::HostLaunchTimingScope timing(HOST_LAUNCH_OVERLAY_JOIN);
        s_worker.thread.join();
        timing.set_ok();
    }
    // The exchange empties the slot, so an error is thrown to one caller once.
    if (std::exception_ptr error = std::exchange(s_worker.error, nullptr))
        std::rethrow_exception(error);
}
