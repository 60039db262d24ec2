// The generator's BIOS mode on a hand-made ROM: the regions of ROM code, the RAM kernel, the shell and
// a KSEG1 RAM function; their dispatch keys, names and continuation entries; install slots, aliases
// and untranslated addresses; the kernel bodies and the image record; the BIOS function form; faults
// of the profile; and the seed file.
#include "mips_encode.h"
#include "recompiler/recomp_bios.h"
#include "recompiler/recomp_error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace enc;

namespace {

constexpr uint32_t k_rom = 0xBFC00000;
constexpr uint32_t k_kernel_rom = 0x1FC10000, k_shell_rom = 0x1FC18000;
constexpr uint32_t k_shell = 0x80030000;

struct Rom {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(0x80000, 0);
    // Places words at a run address of a region whose first byte is ROM offset `rom_offset` at `run_base`.
    void put(uint32_t rom_offset, uint32_t run_base, uint32_t run, std::initializer_list<uint32_t> words)
    {
        uint32_t at = rom_offset + (run - run_base);
        for (uint32_t w : words) {
            for (int k = 0; k < 4; ++k)
                bytes[at + k] = uint8_t(w >> (8 * k));
            at += 4;
        }
    }
};

// ROM code: a call and its return point, a callee, code that runs off into a seed.
// Kernel (ROM 0x10000, runs at 0x500): a branch with its fall-through, a switch whose table base a
// callee-saved register keeps across a call, and a jump into code that cannot be compiled.
// Shell (ROM 0x18000, runs at 0x80030000): a call and its return point.
Rom make_rom()
{
    Rom r;
    r.put(0, k_rom, 0xBFC00000, {jal(0xBFC00040), nop, addiu(v0, v0, 1), j(0xBFC00100), nop});
    r.put(0, k_rom, 0xBFC00040, {jr(ra), nop});
    r.put(0, k_rom, 0xBFC00100, {addiu(v0, v0, 2), addiu(v0, v0, 3)}); // runs off into 0xBFC00108
    r.put(0, k_rom, 0xBFC00108, {jr(ra), nop});
    r.put(0, k_rom, 0xBFC01000, {0x500, 0, 0x540}); // a kernel-call table image
    const uint32_t kb = 0x10000;
    r.put(kb, 0x500, 0x500, {bne(a0, zero, 0x500, 0x510), nop, jr(ra), nop, addiu(v0, zero, 2), j(0x5F0), nop});
    r.put(kb, 0x500, 0x540,
          {lui(s3, 0), addiu(s3, s3, 0x5C0), jal(0x500), nop, sltiu(t0, a0, 2), beq(t0, zero, 0x554, 0x580),
           sll(t1, a0, 2), addu(t1, s3, t1), lw(t1, 0, t1), nop, jr(t1), nop});
    r.put(kb, 0x500, 0x570, {jr(ra), addiu(v0, zero, 7), jr(ra), addiu(v0, zero, 8)});
    r.put(kb, 0x500, 0x580, {jr(ra), nop});
    r.put(kb, 0x500, 0x5C0, {0x570, 0x578});
    r.put(kb, 0x500, 0x5F0, {invalid});
    const uint32_t sb = 0x18000;
    r.put(sb, k_shell, 0x80030000, {jal(0x80030010), nop, jr(ra), nop, jr(ra), addiu(v0, zero, 0)});
    return r;
}

KorvalithV4::BiosConfig make_config()
{
    KorvalithV4::BiosConfig c;
    c.name = "Test BIOS";
    c.id = "TESTBIOS";
    c.load_address = k_rom;
    c.entry_pc = k_rom;
    c.text_size = 0x80000;
    c.redistributable = true;
    c.strict = true;
    c.bios_vectors.push_back({0xB0, 9, 0x1FC01000, 3, 0x8000});
    c.address_model_copy.push_back({"kernel", k_kernel_rom, k_kernel_rom + 0x100, 0x500, 0x500, true, true});
    c.address_model_copy.push_back({"shell", k_shell_rom, k_shell_rom + 0x20, 0x30000, k_shell, false, false});
    c.install_slots.push_back({0xA0, 0x10, KorvalithV4::k_bios_resume_jalr});
    c.shell_entry_phys = 0x30000;
    return c;
}

RecompBiosInput make_input()
{
    RecompBiosInput in;
    in.config = make_config();
    in.rom = make_rom().bytes;
    in.rom_name = "test.rom";
    in.stem = "T";
    in.unit_count = 2;
    in.seeds = {{0xBFC00000, false, "reset"}, {0xBFC00100, false, "tail"}, {0xBFC00108, false, "next"},
                {k_shell, false, "shell"}};
    return in;
}

std::string file(const std::vector<RecompOutputFile> &files, const std::string &name)
{
    for (const RecompOutputFile &f : files)
        if (f.name == name)
            return f.content;
    ADD_FAILURE() << name << " not written";
    return {};
}

bool contains(const std::string &text, const std::string &piece) { return text.find(piece) != std::string::npos; }

} // namespace

TEST(RecompBios, RowsAreKeyedAndNamedByRegion)
{
    const RecompBiosInput in = make_input();
    const RecompBiosProgram p = recomp_analyse_bios(in);
    struct Case {
        uint32_t key;
        const char *function;
    };
    const Case k_cases[] = {
        {0x000000A0, "T_func_000000A0"},                 // install slot
        {0x00000500, "T_func_00000500"},                 // RAM kernel: keyed by its RAM address
        {0x00000508, "T_func_00000500_cont_BFC10008"},   // continuations carry the ROM address
        {0x00000510, "T_func_00000500_cont_BFC10010"},
        {0x00000540, "T_func_00000540"},
        {0x00000550, "T_func_00000540_cont_BFC10050"},   // the call's return point
        {0x00000570, "T_func_00000540_cont_BFC10070"},   // the switch cases, held by the function
        {0x00000578, "T_func_00000540_cont_BFC10078"},
        {0x000005F0, "T_func_000005F0"},                 // untranslatable: an unknown-dispatch stub
        {0x1FC00000, "T_func_1FC00000"},                 // ROM code: its physical address
        {0x1FC00008, "T_func_1FC00000_cont_BFC00008"},
        {0x1FC00040, "T_func_1FC00040"},
        {0x1FC18000, "T_func_1FC18000"},                 // the shell: keyed by its ROM source
        {0x1FC18008, "T_func_1FC18000_cont_BFC18008"},
        {0x1FC18010, "T_func_1FC18010"},
    };
    for (const Case &c : k_cases) {
        const RecompBiosRow *row = p.row(c.key);
        ASSERT_NE(row, nullptr) << std::hex << c.key;
        EXPECT_EQ(row->function, c.function);
    }
    for (size_t i = 1; i < p.rows.size(); ++i)
        EXPECT_LT(p.rows[i - 1].key, p.rows[i].key);
    // Every RAM-kernel row, and nothing else, has a kernel body row.
    for (const auto &b : p.kernel_bodies) {
        EXPECT_TRUE(b[0] >= 0x500 && b[0] < 0x600);
        EXPECT_TRUE(b[1] <= b[0] && b[0] < b[2]);
    }
    size_t kernel_rows = 0;
    for (const RecompBiosRow &r : p.rows)
        kernel_rows += r.key >= 0x500 && r.key < 0x600;
    EXPECT_EQ(p.kernel_bodies.size(), kernel_rows);
    // The image record and windows.
    EXPECT_EQ(p.kbless_ram_lo, 0x500u);
    EXPECT_EQ(p.kbless_ram_hi, 0x600u);
    EXPECT_EQ(p.kbless_rom_off, 0x10000u);
    EXPECT_EQ(p.shell_ram_lo, 0x30000u);
    EXPECT_EQ(p.shell_ram_hi, 0x30020u);
    EXPECT_EQ(p.shell_rom_lo, k_shell_rom);
    EXPECT_EQ(p.image_id, "TESTBIOS");
    EXPECT_EQ(p.bundled, 1u);
    EXPECT_EQ(p.size, 0x80000u);
    EXPECT_EQ(p.crc32, recomp_crc32(in.rom.data(), in.rom.size()));
    EXPECT_EQ(p.sha256.size(), 64u);
}

TEST(RecompBios, FunctionsHaveTheBiosForm)
{
    const RecompBiosInput in = make_input();
    const RecompBiosProgram p = recomp_analyse_bios(in);
    const std::vector<RecompOutputFile> files = recomp_emit_bios(in, p);
    ASSERT_EQ(files.size(), 4u);
    std::string units = file(files, "T_full_00.cpp") + file(files, "T_full_01.cpp");
    const std::string kernel = units.substr(units.find("void T_func_00000500(CPUState *ctx)"));
    // The key on every entry, then the entry switch on ROM-form keys with labels at run addresses.
    const size_t key = kernel.find("g_psx_last_fn_entry = 0x00000500u;");
    const size_t sw = kernel.find("switch (resume)");
    ASSERT_NE(key, std::string::npos);
    EXPECT_LT(key, sw);
    EXPECT_TRUE(contains(kernel, "case 0xBFC10010u: goto L_00000510;"));
    EXPECT_FALSE(contains(units, "psx_compiled_slice")) << "no slice checks in BIOS code";
    EXPECT_TRUE(contains(units, "void T_func_00000500_cont_BFC10010(CPUState *ctx)\n{\n    ctx->pc = 0xBFC10010u;\n"
                                "    T_func_00000500(ctx);\n}\n"));
    // The switch through a table whose base s3 kept across the call.
    EXPECT_TRUE(contains(units, "case 0x00000570u: psx_check_interrupts_at(ctx, 0x00000570u); goto L_00000570;"));
    // Running off the end exits through a check point like a jump.
    const std::string tail = units.substr(units.find("void T_func_1FC00100(CPUState *ctx)"));
    EXPECT_TRUE(contains(tail.substr(0, tail.find("\n}\n")),
                         "psx_cyc_batch_flush();\n    psx_check_interrupts_at(ctx, 0xBFC00108u); ctx->pc = 0xBFC00108u; "
                         "psx_cyc_bb_defer_end(); return;"));
    // ROM code fetches every instruction; RAM code at entries and line starts.
    EXPECT_TRUE(contains(units, "psx_compiled_fetch(ctx, 0xBFC00004u, blocked);"));
    EXPECT_FALSE(contains(kernel.substr(0, kernel.find("\n}\n")), "psx_compiled_fetch(ctx, 0x00000504u, blocked);"));
    // The shell compiles at its KSEG0 run addresses under its ROM key.
    EXPECT_TRUE(contains(units, "void T_func_1FC18000(CPUState *ctx)"));
    EXPECT_TRUE(contains(units, "psx_compiled_fetch(ctx, 0x80030000u, blocked);"));
    // Stubs: the install slot follows its live words; the untranslatable kernel address passes its ROM form.
    EXPECT_TRUE(contains(units, "psx_unknown_dispatch(ctx, 0x000000A0u, 0x000000A0u);"));
    EXPECT_TRUE(contains(units, "psx_unknown_dispatch(ctx, 0xBFC100F0u, 0x000005F0u);"));
    const std::string dispatch = file(files, "T_dispatch.cpp");
    EXPECT_TRUE(contains(dispatch, "constexpr PsxBiosDispatchUnit k_unit = {dispatch_table, " +
                                       std::to_string(p.rows.size()) +
                                       "u, 0x1FC10000u, 0x1FC10100u, 0x00000500u, 0x00000500u, 0x00000600u, "
                                       "0x00030000u, 0x00030020u, 0x1FC18000u, 0x80030000u, nullptr, 0u};"));
    EXPECT_TRUE(contains(dispatch, "const psx_bios_backend T_psx_bios_backend = {&T_psx_bios_image, T_psx_dispatch, "
                                   "T_psx_dispatch_call, kernel_bodies, " +
                                       std::to_string(p.kernel_bodies.size()) + "u, nullptr, 0u};"));
    EXPECT_FALSE(contains(dispatch, "psx_bios_module_init"));
    EXPECT_EQ(recomp_emit_bios(in, recomp_analyse_bios(in))[1].content, files[1].content) << "deterministic";
}

TEST(RecompBios, Kseg1RamFunctionAliasesProbesAndModules)
{
    RecompBiosInput in = make_input();
    in.seeds.push_back({0xA0000500, false, "uncached"});
    in.config.bios_aliases.push_back({0x80000600, 0x540});
    in.probes = {0xBFC00000, 0x508};
    in.module = true;
    const RecompBiosProgram p = recomp_analyse_bios(in);
    ASSERT_EQ(p.specials.size(), 1u);
    EXPECT_EQ(p.specials[0].first, 0xA0000500u);
    EXPECT_EQ(p.specials[0].second, "T_func_A0000500");
    ASSERT_NE(p.row(0x600), nullptr);
    EXPECT_EQ(p.row(0x600)->function, "T_func_00000540");
    const std::vector<RecompOutputFile> files = recomp_emit_bios(in, p);
    const std::string units = file(files, "T_full_00.cpp") + file(files, "T_full_01.cpp");
    const std::string uncached = units.substr(units.find("void T_func_A0000500(CPUState *ctx)"));
    const std::string body = uncached.substr(0, uncached.find("\n}\n"));
    EXPECT_TRUE(contains(body, "g_psx_last_fn_entry = 0xA0000500u;"));
    EXPECT_TRUE(contains(body, "psx_compiled_fetch(ctx, 0xA0000504u, blocked);")) << "KSEG1: every instruction";
    EXPECT_FALSE(contains(body, "switch (resume)")) << "no entries besides its start";
    // A probe at a call stands after the delay slot, before the link is written again.
    EXPECT_TRUE(contains(units, "debug_server_log_probe(0xBFC00000u, ctx);\n        ctx->gpr[31] = 0xBFC00008u;"));
    EXPECT_TRUE(contains(units, "debug_server_log_probe(0xBFC10008u, ctx);"));
    const std::string dispatch = file(files, "T_dispatch.cpp");
    EXPECT_EQ(dispatch.find("#define PSX_BIOS_MODULE 1"), dispatch.find('\n') + 1);
    EXPECT_TRUE(contains(dispatch, "{0xA0000500u, T_func_A0000500},"));
    EXPECT_TRUE(contains(dispatch, "uint32_t psx_bios_module_codegen_hash(void) { return 0x0BEA7895u; }"));
    EXPECT_TRUE(contains(dispatch, "const psx_bios_backend *psx_bios_module_backend(void) { return &T_psx_bios_backend; }"));
}

TEST(RecompBios, FaultsOfTheProfile)
{
    struct Case {
        const char *name;
        std::function<void(RecompBiosInput &)> change;
        const char *message;
    };
    const Case k_cases[] = {
        {"copy outside the ROM", [](RecompBiosInput &in) { in.config.address_model_copy[0].rom_hi = 0x1FC90000; },
         "does not lie word-aligned inside the ROM"},
        {"two RAM-keyed copies",
         [](RecompBiosInput &in) { in.config.address_model_copy[1].dispatch_from_ram = true; },
         "more than one copy is keyed by its RAM address"},
        {"seed outside the code", [](RecompBiosInput &in) { in.seeds.push_back({0x80100000, false, "nowhere"}); },
         "seed 0x80100000 nowhere lies in no code region"},
        {"alias to nothing", [](RecompBiosInput &in) { in.config.bios_aliases.push_back({0x80000700, 0x1234}); },
         "names key 0x00001234, which has no entry"},
        {"slot over a function", [](RecompBiosInput &in) { in.config.install_slots.push_back({0x500, 0x10, 0}); },
         "has the dispatch key 0x00000500"},
        {"another image", [](RecompBiosInput &in) { in.config.sha256 = std::string(64, 'a'); },
         "differs from the profile's"},
        {"table outside the ROM", [](RecompBiosInput &in) { in.config.bios_vectors[0].table_count = 0x40000; },
         "lies outside the ROM"},
    };
    for (const Case &c : k_cases) {
        RecompBiosInput in = make_input();
        c.change(in);
        try {
            recomp_analyse_bios(in);
            ADD_FAILURE() << c.name << ": no fault";
        } catch (const RecompError &e) {
            EXPECT_TRUE(contains(e.what(), c.message)) << c.name << ": " << e.what();
        }
    }
    RecompBiosInput lax = make_input();
    lax.config.strict = false;
    lax.seeds.push_back({0x80100000, false, "nowhere"});
    EXPECT_EQ(recomp_analyse_bios(lax).warnings.size(), 1u) << "not strict: a warning";
}

TEST(RecompBios, SeedFile)
{
    char name[] = "/tmp/korvalith_bios_seeds_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(name) << "# seeds\nentry 0xBFC00000 reset\n\nrestore 00000758 k_longjmp # reloads\n80030000\n";
    const std::vector<RecompBiosSeed> seeds = recomp_read_bios_seed_file(name);
    ASSERT_EQ(seeds.size(), 3u);
    EXPECT_EQ(seeds[0].address, 0xBFC00000u);
    EXPECT_FALSE(seeds[0].restore);
    EXPECT_EQ(seeds[0].name, "reset");
    EXPECT_EQ(seeds[1].address, 0x758u);
    EXPECT_TRUE(seeds[1].restore);
    EXPECT_EQ(seeds[2].address, 0x80030000u);
    std::ofstream(name) << "entry 0x500\nrestore\n";
    try {
        recomp_read_bios_seed_file(name);
        ADD_FAILURE() << "no fault";
    } catch (const RecompError &e) {
        EXPECT_EQ(std::string(e.what()), std::string(name) + ":2: 'restore' needs an address");
    }
    std::ofstream(name) << "entry zz\n";
    EXPECT_THROW(recomp_read_bios_seed_file(name), RecompError);
    std::remove(name);
}
