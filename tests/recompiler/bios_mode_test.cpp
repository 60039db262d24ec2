// The generator's BIOS mode on a hand-made ROM: the regions of ROM code, the RAM kernel, the shell and
// a KSEG1 RAM function; their dispatch keys, names and continuation entries; install slots, aliases
// and untranslated addresses; the kernel bodies and the image record; the BIOS function form; faults
// of the profile; the seed file; and the BIOS module's C unit.
#include "interp/overlay_module.h"
#include "mips_encode.h"
#include "tests/recompiler/module_unit.h"
#include "recompiler/recomp_bios.h"
#include "recompiler/recomp_error.h"
#include "recompiler/recomp_overlay_bios.h"

#include <dlfcn.h>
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

TEST(RecompBios, Kseg1RamFunctionAliasesAndProbes)
{
    RecompBiosInput in = make_input();
    in.seeds.push_back({0xA0000500, false, "uncached"});
    in.config.bios_aliases.push_back({0x80000600, 0x540});
    in.probes = {0xBFC00000, 0x508};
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
    EXPECT_TRUE(contains(dispatch, "{0xA0000500u, T_func_A0000500},"));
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

// The BIOS module: the hand-made ROM printed as one C unit, built by gcc and by tcc and run against a
// stand-in runtime table; and the functions it cannot serve.
namespace {

constexpr uint32_t k_mfc0_t0_sr = (0x10u << 26) | (t0 << 16) | (12u << 11);
constexpr uint32_t k_rfe = 0x42000010u, k_syscall = 0x0000000Cu, k_break = 0x0000000Du, k_rtps = 0x4A180001u;

// At 0xBFC00200: SR |= 0x401, v0 = 5, CAUSE = t1, a kernel call, return with RFE.
RecompBiosInput module_input(std::initializer_list<uint32_t> extra = {})
{
    RecompBiosInput in = make_input();
    Rom rom;
    rom.bytes = in.rom;
    rom.put(0, k_rom, 0xBFC00200,
            {k_mfc0_t0_sr, ori(t0, t0, 0x401), mtc0(t0, 12), addiu(v0, zero, 5), mtc0(t1, 13), k_syscall, jr(ra),
             k_rfe});
    if (extra.size())
        rom.put(0, k_rom, 0xBFC00300, extra);
    in.rom = rom.bytes;
    in.seeds.push_back({0xBFC00200, false, "cop0"});
    in.seeds.push_back({0xA0000500, false, "uncached"});
    if (extra.size())
        in.seeds.push_back({0xBFC00300, false, "refused"});
    return in;
}

struct ModuleStand {
    uint64_t charged = 0;
    std::vector<uint32_t> checks, syscalls, syscall_pcs, fetches;
    std::vector<std::pair<uint32_t, size_t>> probes; // address, fetches before it
    uint32_t marks = 0, unknown = 0;
    int syscall_taken = 0;
} g_module;
void module_charge(uint32_t n) { g_module.charged += n; }
void module_check_at(OverlayCpuState *, uint32_t to) { g_module.checks.push_back(to); }
int module_syscall(OverlayCpuState *ctx, uint32_t value)
{
    g_module.syscalls.push_back(value);
    g_module.syscall_pcs.push_back(ctx->pc);
    if (g_module.syscall_taken)
        ctx->pc = 0x80000080u;
    return g_module.syscall_taken;
}
uint32_t module_mark() { return ++g_module.marks; }
void module_fetch(OverlayCpuState *, uint32_t address) { g_module.fetches.push_back(address); }
void module_unknown(OverlayCpuState *, uint32_t address, uint32_t) { g_module.unknown = address; }
void module_probe(uint32_t address, OverlayCpuState *) { g_module.probes.emplace_back(address, g_module.fetches.size()); }

class RecompBiosModule : public ::testing::TestWithParam<const char *> {};

} // namespace

TEST_P(RecompBiosModule, StatusAndCauseWritesLeaveThroughRowsAndTheUnitRuns)
{
    RecompBiosInput in = module_input();
    in.probes = {0xBFC00000, 0xBFC00200}; // a JAL, and a function's start
    const RecompBiosProgram p = recomp_analyse_bios(in);
    const RecompOverlayBiosUnit unit = recomp_overlay_bios_print(in, p);
    // The points after the two register writes are rows of their own, beside the image's rows.
    EXPECT_EQ(unit.rows, p.rows.size() + 2);
    EXPECT_TRUE(contains(unit.source, "{0x1FC0020Cu, 0u, T_func_1FC00200_cont_BFC0020C},"));
    EXPECT_TRUE(contains(unit.source, "{0x1FC00214u, 0u, T_func_1FC00200_cont_BFC00214},"));
    EXPECT_TRUE(contains(unit.source, "{0xA0000500u, 0u, T_func_A0000500},")) << "the KSEG1 RAM function";
    EXPECT_FALSE(contains(unit.source, "#include \"guest/")) << "the unit includes overlay_module.h alone";

    char dir_name[] = "/tmp/recomp_bios_module_XXXXXX";
    const std::filesystem::path dir = mkdtemp(dir_name);
    std::ofstream(dir / "T_module.c") << unit.source;
    void *library = module_unit_open(dir / "T_module.c", GetParam());
    std::filesystem::remove_all(dir);
    ASSERT_NE(library, nullptr);
    auto abi = reinterpret_cast<uint32_t (*)(void)>(dlsym(library, "psx_bios_module_abi"));
    auto hash = reinterpret_cast<uint32_t (*)(void)>(dlsym(library, "psx_bios_module_codegen_hash"));
    auto init = reinterpret_cast<int (*)(const void *, const void *)>(dlsym(library, "psx_bios_module_init"));
    auto backend = reinterpret_cast<const OverlayBiosModule *(*)(void)>(dlsym(library, "psx_bios_module_backend"));
    ASSERT_TRUE(abi && hash && init && backend);
    EXPECT_EQ(dlsym(library, "T_func_1FC00200"), nullptr) << "only the interface is exported";
    EXPECT_EQ(abi(), 0x20001u);
    EXPECT_EQ(hash(), 0x0BEA7895u);

    void *table[OVERLAY_SLOT_COUNT] = {};
    table[OVERLAY_SLOT_CPU_CHARGE] = reinterpret_cast<void *>(&module_charge);
    table[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = reinterpret_cast<void *>(&module_check_at);
    table[OVERLAY_SLOT_SYSCALL] = reinterpret_cast<void *>(&module_syscall);
    table[OVERLAY_SLOT_RFE_MARK_ESCAPE] = reinterpret_cast<void *>(&module_mark);
    table[OVERLAY_SLOT_UNKNOWN_DISPATCH] = reinterpret_cast<void *>(&module_unknown);
    table[OVERLAY_SLOT_ICACHE_FETCH] = reinterpret_cast<void *>(&module_fetch);
    OverlayBiosCallbacks bios_table{};
    bios_table.size = 176;
    bios_table.debug_server_log_probe = &module_probe;
    OverlayBiosCallbacks short_table = bios_table;
    short_table.size = 168;
    EXPECT_EQ(init(table, &short_table), 0);
    EXPECT_EQ(init(nullptr, &bios_table), 0);
    ASSERT_EQ(init(table, &bios_table), 1);

    const OverlayBiosModule *m = backend();
    ASSERT_EQ(m->magic, OVERLAY_BIOS_MODULE_MAGIC);
    ASSERT_EQ(m->size, sizeof(OverlayBiosModule));
    ASSERT_EQ(m->row_count, unit.rows);
    EXPECT_EQ(m->special_count, 1u);
    EXPECT_EQ(m->kernel_body_count, p.kernel_bodies.size());
    EXPECT_EQ(m->crc32, p.crc32);
    EXPECT_STREQ(m->image_id, "TESTBIOS");
    EXPECT_EQ(m->shell_home, 0x80030000u);
    auto row = [&](uint32_t key) -> void (*)(OverlayCpuState *) {
        for (uint32_t i = 0; i < m->row_count; ++i)
            if (m->rows[i].key == key)
                return m->rows[i].function;
        ADD_FAILURE() << std::hex << key << " has no row";
        return nullptr;
    };
    for (uint32_t i = 1; i < m->row_count; ++i)
        EXPECT_LT(m->rows[i - 1].key, m->rows[i].key);

    struct Step {
        const char *name;
        uint32_t key;
        int syscall_taken;
        uint32_t pc, sr, cause, v0;
        std::vector<uint32_t> checks, syscalls;
        uint32_t marks;
        bool charges; // a resume inside a block charges nothing again
    };
    const Step steps[] = {
        {"the status write leaves at once", 0x1FC00200, 0, 0xBFC0020C, 0x411, 0xC00, 0, {}, {}, 0, true},
        {"its row goes on up to the cause write (two bits of it)", 0x1FC0020C, 0, 0xBFC00214, 0x411, 0xF00, 5, {}, {},
         0, false},
        {"then the kernel call, the return and RFE", 0x1FC00214, 0, 0x80001234, 0x414, 0xF00, 5, {0x80001234}, {5},
         1, false},
        {"a kernel call that raises the exception", 0x1FC00214, 1, 0x80000080, 0x411, 0xF00, 5, {}, {5}, 0, false},
    };
    OverlayCpuState ctx{};
    ctx.cop0[12] = 0x10;
    ctx.cop0[13] = 0xC00;
    ctx.gpr[9] = 0xFFFFFFFF;
    ctx.gpr[31] = 0x80001234;
    for (const Step &st : steps) {
        g_module = ModuleStand{};
        g_module.syscall_taken = st.syscall_taken;
        if (st.key == 0x1FC00214)
            ctx.cop0[12] = 0x411;
        ctx.pc = 0; // as the dispatcher leaves it
        row(st.key)(&ctx);
        EXPECT_EQ(ctx.pc, st.pc) << st.name;
        EXPECT_EQ(ctx.cop0[12], st.sr) << st.name;
        EXPECT_EQ(ctx.cop0[13], st.cause) << st.name;
        EXPECT_EQ(ctx.gpr[2], st.v0) << st.name;
        EXPECT_EQ(g_module.checks, st.checks) << st.name;
        EXPECT_EQ(g_module.syscalls, st.syscalls) << st.name;
        if (!st.syscalls.empty()) {
            EXPECT_EQ(g_module.syscall_pcs, std::vector<uint32_t>{0xBFC00214u}) << st.name << ": the call's address";
        }
        EXPECT_EQ(g_module.marks, st.marks) << st.name;
        EXPECT_EQ(g_module.charged > 0, st.charges) << st.name;
        // Uncached ROM code: every instruction run is fetched, in order.
        ASSERT_FALSE(g_module.fetches.empty()) << st.name;
        for (size_t i = 0; i < g_module.fetches.size(); ++i)
            EXPECT_EQ(g_module.fetches[i], g_module.fetches[0] + 4 * i) << st.name;
        // The probe at the function's start comes before its first fetch; the resumes start no block.
        using Probes = std::vector<std::pair<uint32_t, size_t>>;
        EXPECT_EQ(g_module.probes, (st.key == 0x1FC00200 ? Probes{{0xBFC00200u, 0}} : Probes{})) << st.name;
    }
    // The probe at a JAL stands after its delay slot (fetched), before it leaves.
    g_module = ModuleStand{};
    ctx.pc = 0;
    row(0x1FC00000)(&ctx);
    EXPECT_EQ(ctx.pc, 0xBFC00040u);
    EXPECT_EQ(g_module.probes, (std::vector<std::pair<uint32_t, size_t>>{{0xBFC00000u, 2}}));
    // A stub hands its address to the runtime.
    g_module = ModuleStand{};
    row(0xA0)(&ctx);
    EXPECT_EQ(g_module.unknown, 0xA0u);
    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Compilers, RecompBiosModule, ::testing::Values(OVERLAY_GCC, OVERLAY_TCC));

TEST(RecompBiosModule, AnImageWithAFunctionItCannotServeIsNotPrinted)
{
    struct Case {
        const char *name;
        std::initializer_list<uint32_t> words;
        const char *message;
    };
    const Case k_cases[] = {
        {"a GTE operation", {k_rtps, jr(ra), nop}, "function 0xBFC00300: a coprocessor 2 instruction at 0xBFC00300"},
        {"a status write in a delay slot", {jr(ra), mtc0(t0, 12)},
         "function 0xBFC00300: a status or cause register write in a delay slot at 0xBFC00304"},
        {"a cause write in a delay slot", {jr(ra), mtc0(t0, 13)},
         "a status or cause register write in a delay slot at 0xBFC00304"},
    };
    for (const Case &c : k_cases) {
        const RecompBiosInput in = module_input(c.words);
        try {
            recomp_overlay_bios_print(in, recomp_analyse_bios(in));
            ADD_FAILURE() << c.name << ": printed";
        } catch (const RecompError &e) {
            EXPECT_TRUE(contains(e.what(), "test.rom: 1 function(s) the module cannot serve:\n  rom: ")) << e.what();
            EXPECT_TRUE(contains(e.what(), c.message)) << c.name << ": " << e.what();
        }
    }
    // BREAK is served (its trap: the compiled form's, see the form tests).
    const RecompBiosInput with_break = module_input({addiu(v0, zero, 1), k_break, jr(ra), nop});
    EXPECT_TRUE(contains(recomp_overlay_bios_print(with_break, recomp_analyse_bios(with_break)).source,
                         "TRAP_BREAK(0x0u, 0xBFC00304u);"));
    // Other coprocessor 0 registers are plain words.
    const RecompBiosInput in = module_input({mtc0(t0, 7), jr(ra), mtc0(t0, 3)});
    EXPECT_TRUE(contains(recomp_overlay_bios_print(in, recomp_analyse_bios(in)).source, "ctx->cop0[3] = ctx->gpr[8];"));
}
