// korvalith-recomp: translates the MIPS R3000A code of a guest image into compiled guest functions.
//
//   korvalith-recomp game --exe GAME.EXE --out-dir DIR [options]
//   korvalith-recomp game --config game.toml [options]
//   korvalith-recomp bios --profile PROFILE.toml [options]
//   korvalith-recomp overlay --window FILE --base ADDR --seed ADDR... --out-dir DIR --stem NAME
//   korvalith-recomp overlay-tag --game-toml game.toml   (prints the game id and the overlay code hash)
//
// Installed also as korvalith-game and korvalith-bios (each mode without the mode word).
#include "recompiler/recomp.h"
#include "recompiler/recomp_bios.h"
#include "recompiler/recomp_overlay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The value after option `name`; a command line that ends there exits with status 2.
const char *option_value(int argc, char **argv, int &i, const char *name)
{
    if (i + 1 >= argc) {
        std::fprintf(stderr, "korvalith-recomp: %s needs a value\n", name);
        std::exit(2);
    }
    return argv[++i];
}

void usage(FILE *to)
{
    std::fputs("usage: korvalith-recomp game (--config game.toml | --exe FILE --out-dir DIR) [options]\n"
               "  --config FILE            game.toml: the executable, [recompiler] and the widescreen cull\n"
               "                           sites; the options below override or add to it\n"
               "  --stem NAME              file stem of the generated sources (default: from the EXE's name)\n"
               "  --units N                number of compiled units (default 8)\n"
               "  --seeds FILE             seed file: one hexadecimal function address a line\n"
               "  --seed ADDR              one more seed\n"
               "  --discovery MODE         whole-image (default) or reachable\n"
               "  --no-strict              report untranslatable seeds as warnings\n"
               "  --patch ID:ADDR:EXPECTED:REPLACEMENT\n"
               "                           replace one instruction word (the expected word is checked)\n"
               "  --mod-function-entry ADDR  a function that carries the mod function-entry hook\n"
               "  --cull-slti ADDR, --cull-bgez ADDR, --cull-bltz ADDR\n"
               "                           widescreen cull sites\n"
               "  --restore-state ADDR     a state-restore routine besides those recognised by shape\n"
               "  --text-size BYTES        bytes of the EXE's payload to analyse\n"
               "  --trap-forms game|bios   trap forms of the compiled instructions (default game)\n"
               "  --report FILE            write an account of the analysis (functions, blocks, rows)\n"
               "  --quiet                  no summary line\n",
               to);
}

bool parse_u32(const char *text, uint32_t *out)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (*end || v > 0xFFFFFFFFull)
        return false;
    *out = uint32_t(v);
    return true;
}

bool parse_hex(const std::string &text, uint32_t *out)
{
    std::string t = text;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
        t = t.substr(2);
    if (t.empty() || t.size() > 8)
        return false;
    char *end = nullptr;
    const unsigned long v = std::strtoul(t.c_str(), &end, 16);
    if (*end)
        return false;
    *out = uint32_t(v);
    return true;
}

bool parse_patch(const std::string &text, RecompPatch *patch)
{
    size_t a = text.find(':');
    if (a == std::string::npos)
        return false;
    size_t b = text.find(':', a + 1);
    size_t c = b == std::string::npos ? b : text.find(':', b + 1);
    if (b == std::string::npos || c == std::string::npos)
        return false;
    patch->id = text.substr(0, a);
    return !patch->id.empty() && parse_hex(text.substr(a + 1, b - a - 1), &patch->address) &&
           parse_hex(text.substr(b + 1, c - b - 1), &patch->expected) &&
           parse_hex(text.substr(c + 1), &patch->replacement);
}

void bios_usage(FILE *to)
{
    std::fputs("usage: korvalith-recomp bios --profile PROFILE.toml [options]\n"
               "       korvalith-bios --profile PROFILE.toml [options]\n"
               "  --profile FILE           the BIOS profile: ROM, seeds, copies, vectors, install slots, exports\n"
               "  --rom FILE               the ROM image instead of the profile's\n"
               "  --seeds FILE             the seed file instead of the profile's\n"
               "  --out-dir DIR            output folder instead of the profile's\n"
               "  --stem NAME              name stem instead of the profile's (<stem>_func_..., <stem>_psx_dispatch)\n"
               "  --units N                number of compiled units (default 4)\n"
               "  --discovery MODE         reachable (default) or whole-image\n"
               "  --probe ADDR             a debug probe site (run address)\n"
               "  --module                 one plain C unit of a BIOS module (<stem>_module.c) instead\n"
               "  --codegen-hash HEX       the code-generation hash a module reports\n"
               "  --report FILE            write an account of the analysis\n"
               "  --quiet                  no summary line\n",
               to);
}

int bios_main(int argc, char **argv, int first)
{
    RecompBiosOptions options;
    bool quiet = false;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--profile")
            options.profile_path = option_value(argc, argv, i, "--profile");
        else if (arg == "--rom")
            options.rom_path = option_value(argc, argv, i, "--rom");
        else if (arg == "--seeds")
            options.seeds_path = option_value(argc, argv, i, "--seeds");
        else if (arg == "--out-dir")
            options.out_dir = option_value(argc, argv, i, "--out-dir");
        else if (arg == "--stem")
            options.out_stem = option_value(argc, argv, i, "--stem");
        else if (arg == "--units") {
            const char *text = option_value(argc, argv, i, "--units");
            if (!parse_u32(text, &options.unit_count) || options.unit_count == 0 || options.unit_count > 1000) {
                std::fprintf(stderr, "korvalith-recomp: --units: '%s' is not a count from 1 to 1000\n", text);
                return 2;
            }
        } else if (arg == "--discovery") {
            const std::string mode = option_value(argc, argv, i, "--discovery");
            if (mode == "whole-image")
                options.discovery = RecompDiscovery::WholeImage;
            else if (mode == "reachable")
                options.discovery = RecompDiscovery::Reachable;
            else {
                std::fprintf(stderr, "korvalith-recomp: --discovery must be 'whole-image' or 'reachable'\n");
                return 2;
            }
        } else if (arg == "--probe" || arg == "--codegen-hash") {
            const char *text = option_value(argc, argv, i, arg.c_str());
            uint32_t v = 0;
            if (!parse_hex(text, &v)) {
                std::fprintf(stderr, "korvalith-recomp: %s: '%s' is not hexadecimal\n", arg.c_str(), text);
                return 2;
            }
            if (arg == "--probe")
                options.probes.push_back(v);
            else
                options.codegen_hash = v;
        } else if (arg == "--module")
            options.module = true;
        else if (arg == "--report")
            options.report_path = option_value(argc, argv, i, "--report");
        else if (arg == "--quiet")
            quiet = true;
        else if (arg == "--help" || arg == "-h") {
            bios_usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "korvalith-recomp: unknown option '%s'\n", arg.c_str());
            bios_usage(stderr);
            return 2;
        }
    }
    if (options.profile_path.empty()) {
        std::fprintf(stderr, "korvalith-recomp: --profile is required\n");
        bios_usage(stderr);
        return 2;
    }
    RecompSummary summary;
    char error[2048];
    if (recomp_run_bios(options, &summary, error, sizeof error) != 0) {
        std::fprintf(stderr, "korvalith-recomp: %s\n", error);
        return 1;
    }
    for (const std::string &w : summary.warnings)
        std::fprintf(stderr, "korvalith-recomp: warning: %s\n", w.c_str());
    if (!quiet)
        std::printf("korvalith-recomp: %u BIOS functions, %u stubs, %u rows, %u compiled instructions\n",
                    summary.functions, summary.stubs, summary.rows, summary.instructions);
    return 0;
}

void overlay_usage(FILE *to)
{
    std::fputs("usage: korvalith-recomp overlay --window FILE --base ADDR --seed ADDR... --out-dir DIR --stem NAME\n"
               "  --window FILE            the captured window's bytes\n"
               "  --base ADDR              its KSEG0 run address\n"
               "  --guard BYTES            bytes at its end that are not code (default 0)\n"
               "  --seed ADDR              a dispatch entry (repeatable)\n"
               "  --out-dir DIR, --stem NAME  writes DIR/NAME.c and DIR/NAME.ranges\n"
               "  --quiet                  no summary line\n",
               to);
}

int overlay_main(int argc, char **argv, int first)
{
    RecompOverlayOptions options;
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--window")
            options.window_path = option_value(argc, argv, i, "--window");
        else if (arg == "--out-dir")
            options.out_dir = option_value(argc, argv, i, "--out-dir");
        else if (arg == "--stem")
            options.out_stem = option_value(argc, argv, i, "--stem");
        else if (arg == "--base" || arg == "--seed" || arg == "--guard") {
            const char *text = option_value(argc, argv, i, arg.c_str());
            uint32_t v = 0;
            if (!(arg == "--guard" ? parse_u32(text, &v) : parse_hex(text, &v))) {
                std::fprintf(stderr, "korvalith-recomp: %s: '%s' is not a number\n", arg.c_str(), text);
                return 2;
            }
            if (arg == "--base")
                options.base = v;
            else if (arg == "--guard")
                options.guard = v;
            else
                options.seeds.push_back(v);
        } else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--help" || arg == "-h") {
            overlay_usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "korvalith-recomp: unknown option '%s'\n", arg.c_str());
            overlay_usage(stderr);
            return 2;
        }
    }
    if (options.window_path.empty() || options.out_dir.empty() || options.out_stem.empty()) {
        std::fprintf(stderr, "korvalith-recomp: --window, --out-dir and --stem are required\n");
        overlay_usage(stderr);
        return 2;
    }
    RecompOverlayUnit unit;
    char error[2048];
    if (recomp_run_overlay(options, &unit, error, sizeof error) != 0) {
        std::fprintf(stderr, "korvalith-recomp: %s\n", error);
        return 1;
    }
    if (!options.quiet)
        std::printf("korvalith-recomp: %u overlay functions, %u left to the interpreter\n", unit.functions,
                    unit.skipped);
    return 0;
}

// The two values that name an overlay cache's tag folder, so that the build script and the runtime
// share one rule: "<game id> <hash in eight hexadecimal digits>".
int overlay_tag_main(int argc, char **argv, int first)
{
    if (argc != first + 2 || std::strcmp(argv[first], "--game-toml") != 0) {
        std::fprintf(stderr, "usage: korvalith-recomp overlay-tag --game-toml FILE\n");
        return 2;
    }
    std::string id;
    uint32_t hash = 0;
    char error[2048];
    if (recomp_overlay_tag(argv[first + 1], &id, &hash, error, sizeof error) != 0) {
        std::fprintf(stderr, "korvalith-recomp: %s\n", error);
        return 1;
    }
    std::printf("%s %08x\n", id.c_str(), hash);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string tool = argv[0];
    const size_t slash = tool.find_last_of('/');
    if (slash != std::string::npos)
        tool = tool.substr(slash + 1);
    int first = 1;
    if (tool == "korvalith-bios")
        return bios_main(argc, argv, 1);
    // The toolchain's korvalith-game: the overlay mode by its word.
    if (tool == "korvalith-game" && argc > 1 && std::strcmp(argv[1], "overlay") == 0)
        return overlay_main(argc, argv, 2);
    if (tool == "korvalith-game" && argc > 1 && std::strcmp(argv[1], "overlay-tag") == 0)
        return overlay_tag_main(argc, argv, 2);
    if (tool != "korvalith-game") {
        if (argc < 2) {
            usage(stderr);
            return 2;
        }
        const std::string mode = argv[1];
        if (mode == "--help" || mode == "-h") {
            usage(stdout);
            return 0;
        }
        if (mode == "bios")
            return bios_main(argc, argv, 2);
        if (mode == "overlay")
            return overlay_main(argc, argv, 2);
        if (mode == "overlay-tag")
            return overlay_tag_main(argc, argv, 2);
        if (mode != "game") {
            std::fprintf(stderr, "korvalith-recomp: unknown mode '%s'\n", mode.c_str());
            usage(stderr);
            return 2;
        }
        first = 2;
    }

    RecompOptions options;
    // game.toml first, so that the command line overrides it.
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "--config") != 0)
            continue;
        if (i + 1 >= argc) {
            std::fprintf(stderr, "korvalith-recomp: --config needs a value\n");
            return 2;
        }
        char error[2048];
        if (recomp_options_from_game_config(argv[i + 1], &options, error, sizeof error) != 0) {
            std::fprintf(stderr, "korvalith-recomp: %s\n", error);
            return 1;
        }
    }
    auto address = [&](int &i, const char *name) {
        const char *text = option_value(argc, argv, i, name);
        uint32_t v = 0;
        if (!parse_hex(text, &v)) {
            std::fprintf(stderr, "korvalith-recomp: %s: '%s' is not a hexadecimal address\n", name, text);
            std::exit(2);
        }
        return v;
    };
    for (int i = first; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--config")
            ++i;
        else if (arg == "--exe")
            options.exe_path = option_value(argc, argv, i, "--exe");
        else if (arg == "--out-dir")
            options.out_dir = option_value(argc, argv, i, "--out-dir");
        else if (arg == "--stem")
            options.out_stem = option_value(argc, argv, i, "--stem");
        else if (arg == "--units") {
            const char *text = option_value(argc, argv, i, "--units");
            if (!parse_u32(text, &options.unit_count) || options.unit_count == 0 || options.unit_count > 1000) {
                std::fprintf(stderr, "korvalith-recomp: --units: '%s' is not a count from 1 to 1000\n", text);
                return 2;
            }
        } else if (arg == "--seeds")
            options.seed_files.push_back(option_value(argc, argv, i, "--seeds"));
        else if (arg == "--seed")
            options.seeds.push_back(address(i, "--seed"));
        else if (arg == "--discovery") {
            const std::string mode = option_value(argc, argv, i, "--discovery");
            if (mode == "whole-image")
                options.discovery = RecompDiscovery::WholeImage;
            else if (mode == "reachable")
                options.discovery = RecompDiscovery::Reachable;
            else {
                std::fprintf(stderr, "korvalith-recomp: --discovery must be 'whole-image' or 'reachable'\n");
                return 2;
            }
        } else if (arg == "--no-strict")
            options.strict = false;
        else if (arg == "--patch") {
            const char *text = option_value(argc, argv, i, "--patch");
            RecompPatch patch;
            if (!parse_patch(text, &patch)) {
                std::fprintf(stderr, "korvalith-recomp: --patch: '%s' is not ID:ADDR:EXPECTED:REPLACEMENT\n", text);
                return 2;
            }
            options.patches.push_back(patch);
        } else if (arg == "--mod-function-entry")
            options.mod_function_entry_funcs.push_back(address(i, "--mod-function-entry"));
        else if (arg == "--mod-instruction")
            options.mod_instruction_sites.push_back(address(i, "--mod-instruction"));
        else if (arg == "--cull-slti")
            options.cull_slti_sites.push_back(address(i, "--cull-slti"));
        else if (arg == "--cull-bgez")
            options.cull_bgez_sites.push_back(address(i, "--cull-bgez"));
        else if (arg == "--cull-bltz")
            options.cull_bltz_sites.push_back(address(i, "--cull-bltz"));
        else if (arg == "--restore-state")
            options.restore_state_funcs.push_back(address(i, "--restore-state"));
        else if (arg == "--text-size") {
            const char *text = option_value(argc, argv, i, "--text-size");
            if (!parse_u32(text, &options.text_size)) {
                std::fprintf(stderr, "korvalith-recomp: --text-size: '%s' is not a byte count\n", text);
                return 2;
            }
        } else if (arg == "--trap-forms") {
            const std::string forms = option_value(argc, argv, i, "--trap-forms");
            if (forms == "game")
                options.trap_forms = RecompTrapForms::Game;
            else if (forms == "bios")
                options.trap_forms = RecompTrapForms::Bios;
            else {
                std::fprintf(stderr, "korvalith-recomp: --trap-forms must be 'game' or 'bios'\n");
                return 2;
            }
        } else if (arg == "--report")
            options.report_path = option_value(argc, argv, i, "--report");
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--help" || arg == "-h") {
            usage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "korvalith-recomp: unknown option '%s'\n", arg.c_str());
            usage(stderr);
            return 2;
        }
    }
    if (options.exe_path.empty() || options.out_dir.empty()) {
        std::fprintf(stderr, "korvalith-recomp: --exe and --out-dir are required\n");
        usage(stderr);
        return 2;
    }

    RecompSummary summary;
    char error[2048];
    if (recomp_run_game(options, &summary, error, sizeof error) != 0) {
        std::fprintf(stderr, "korvalith-recomp: %s\n", error);
        return 1;
    }
    for (const std::string &w : summary.warnings)
        std::fprintf(stderr, "korvalith-recomp: warning: %s\n", w.c_str());
    if (!options.quiet)
        std::printf("korvalith-recomp: %u functions, %u shared bodies with %u alias entries, %u stubs, %u rows, "
                    "%u compiled instructions\n",
                    summary.functions, summary.bodies, summary.wrappers, summary.stubs, summary.rows,
                    summary.instructions);
    return 0;
}
