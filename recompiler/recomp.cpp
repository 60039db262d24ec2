#include "recompiler/recomp.h"

#include "config/config_loader.h"
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_emit.h"
#include "recompiler/recomp_error.h"
#include "recompiler/recomp_image.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void write_file(const std::filesystem::path &path, const std::string &content)
{
    const std::filesystem::path temp = path.string() + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            recomp_fail("cannot write {}", temp.string());
        out.write(content.data(), std::streamsize(content.size()));
        if (!out)
            recomp_fail("cannot write {}", temp.string());
    }
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec)
        recomp_fail("cannot replace {}: {}", path.string(), ec.message());
}

} // namespace

std::vector<uint32_t> recomp_read_seed_file(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        recomp_fail("cannot open seed file {}", path);
    std::vector<uint32_t> seeds;
    std::string text;
    for (int line = 1; std::getline(in, text); ++line) {
        const size_t hash = text.find('#');
        if (hash != std::string::npos)
            text.resize(hash);
        std::istringstream words(text);
        std::string word;
        if (!(words >> word))
            continue;
        std::string digits = word;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
            digits = digits.substr(2);
        bool ok = !digits.empty() && digits.size() <= 8;
        for (char c : digits)
            ok = ok && std::isxdigit(static_cast<unsigned char>(c));
        if (!ok)
            recomp_fail("{}:{}: '{}' is not a hexadecimal address", path, line, word);
        seeds.push_back(uint32_t(std::stoul(digits, nullptr, 16)));
    }
    return seeds;
}

int recomp_options_from_game_config(const std::string &config_path, RecompOptions *options, char *error,
                                    size_t error_size)
{
    try {
        const KorvalithV4::GameConfig config = KorvalithV4::load_game_config(config_path);
        RecompOptions &o = *options;
        o.exe_path = config.exe.string();
        o.out_dir = config.out_dir.string();
        o.out_stem = config.out_stem;
        o.seed_files.push_back(config.seeds.string());
        o.strict = config.strict;
        o.discovery = config.discovery == "reachable" ? RecompDiscovery::Reachable : RecompDiscovery::WholeImage;
        for (const KorvalithV4::RecompilerPatch &p : config.patch)
            o.patches.push_back(RecompPatch{p.id, p.address, p.expected, p.replacement, p.note});
        o.mod_function_entry_funcs = config.mod_function_entry_funcs;
        o.mod_instruction_sites = config.mod_instruction_sites;
        o.cull_slti_sites = config.slti_sites;
        o.cull_bgez_sites = config.bgez_sites;
        o.cull_bltz_sites = config.bltz_sites;
        o.text_size = config.text_size;
        return 0;
    } catch (const std::exception &e) {
        if (error && error_size)
            std::snprintf(error, error_size, "%s", e.what());
        return -1;
    }
}

std::string recomp_default_stem(const std::string &exe_path)
{
    // The configuration's rule, applied to the last path element.
    return KorvalithV4::derive_out_stem(std::filesystem::path(exe_path).filename().string());
}


int recomp_run_game(const RecompOptions &given, RecompSummary *summary, char *error, size_t error_size)
{
    try {
        RecompOptions options = given;
        for (const std::string &file : options.seed_files)
            for (uint32_t s : recomp_read_seed_file(file))
                options.seeds.push_back(s);
        if (options.out_dir.empty())
            recomp_fail("no output folder was given");
        const std::string stem = options.out_stem.empty() ? recomp_default_stem(options.exe_path) : options.out_stem;
        if (stem.empty())
            recomp_fail("{}: no file stem can be derived from the executable's name; give one", options.exe_path);

        const RecompImage image = recomp_load_image(options);
        const RecompProgram program = recomp_analyse(image, options);
        RecompFormStats stats;
        const std::vector<RecompOutputFile> files = recomp_emit_game(image, program, options, stem, &stats);

        std::error_code ec;
        std::filesystem::create_directories(options.out_dir, ec);
        if (ec)
            recomp_fail("cannot create {}: {}", options.out_dir, ec.message());
        RecompSummary s;
        for (const RecompOutputFile &f : files) {
            const std::filesystem::path path = std::filesystem::path(options.out_dir) / f.name;
            write_file(path, f.content);
            s.files.push_back(path.string());
        }
        if (!options.report_path.empty())
            write_file(options.report_path, recomp_describe_stats(stats) + recomp_describe(program));
        for (const RecompFunction &f : program.functions) {
            if (f.kind == RecompFunctionKind::Own)
                s.functions++;
            else {
                s.bodies++;
                s.wrappers += uint32_t(f.alias_entries.size());
            }
            s.instructions += f.instruction_count();
        }
        s.stubs = uint32_t(program.stubs.size());
        s.rows = uint32_t(program.rows.size());
        s.warnings = program.warnings;
        if (summary)
            *summary = std::move(s);
        return 0;
    } catch (const std::exception &e) {
        if (error && error_size) {
            std::snprintf(error, error_size, "%s", e.what());
        }
        return -1;
    }
}
