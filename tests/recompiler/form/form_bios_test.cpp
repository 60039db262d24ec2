// The trap forms of the BIOS images on the same cases: every trap is taken, the link of a call is
// written again after its delay slot, and LWL/LWR merge around the plain word load.
#include "form_bios_funcs.h"
#include "form_runtime.h"

#include <gtest/gtest.h>

#include "guest/psx_bios_module.h"
#include "interp/overlay_module.h"
#include "tests/recompiler/module_unit.h"
#include "recompiler/recomp_bios.h"
#include "recompiler/recomp_overlay_bios.h"

#include <algorithm>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using Log = std::vector<std::string>;

namespace {

// Return address given to the code under test. It lies below the text at 0x80010000, so it cannot
// be mistaken for a link that a call case writes.
constexpr uint32_t k_ra = 0x80001230;

// The recording runtime keeps its log, memory and answers in the global g_form, so each test has
// to start from a reset.
class FormBios : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_reset(&ctx);
        ctx.gpr[31] = k_ra;
        // Set after the reset, and set again by tests that reset a second time and then compare
        // whole logs, so that the expected lists hold no PGXP lines.
        g_form.log_pgxp = false;
    }
    CPUState ctx{};
};

} // namespace

TEST_F(FormBios, CallsWriteTheLinkAgainAfterTheDelaySlot)
{
    func_80010100(&ctx);
    // A link is the jump's address plus 8, so the JAL here sits at 0x80010104 and the JALR below
    // at 0x80011200. Without the second write, r31 would keep what the delay slot put there.
    EXPECT_EQ(ctx.gpr[31], 0x8001010Cu);
    EXPECT_EQ(ctx.pc, 0x80010F00u);
    form_reset(&ctx);
    ctx.gpr[8] = 0x80010F00;
    func_80011200(&ctx);
    EXPECT_EQ(ctx.gpr[31], 0x80011208u);
    EXPECT_EQ(ctx.pc, 0x80010F00u);
    // The deferral counter must be back at zero once the function has left, or it would carry over
    // into whatever runs next.
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(FormBios, AddOverflowTrapsWithoutWritingItsDestination)
{
    // A marker in the destination: 0x7FFFFFFF + 1 overflows, and r2 must still hold it after the
    // trap. Step 34 in the log is the mask of r2, r4 and r5, so the step is charged before the
    // trap.
    ctx.gpr[2] = 0x1234;
    ctx.gpr[4] = 0x7FFFFFFF;
    ctx.gpr[5] = 1;
    EXPECT_THROW(func_80010D00(&ctx), FormTrap);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010D00", "step 34", "overflow pc=80010D00"}));
    EXPECT_EQ(ctx.gpr[2], 0x1234u);
}

TEST_F(FormBios, SyscallPublishesItsAddressAndActsOnTheAnswer)
{
    // Taken over by the runtime: the function leaves at once.
    ctx.gpr[4] = 1;
    // 1 + 2 does not overflow, so the ADD passes and the SYSCALL at 80010D04 is reached.
    ctx.gpr[5] = 2;
    // A nonzero answer makes the function return with pc at the SYSCALL itself. The second run
    // leaves the answer unset and goes on to the BREAK at 80010D08.
    g_form.syscall_answer = 1;
    func_80010D00(&ctx);
    EXPECT_EQ(g_form.log, (Log{"fetch 80010D00", "step 34", "step 0", "syscall 3 pc=80010D04", "defer_end"}));
    EXPECT_EQ(ctx.pc, 0x80010D04u);
    EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    // Completed inline: execution goes on, and the BREAK after it stops the run with its code field.
    form_reset(&ctx);
    g_form.log_pgxp = false;
    ctx.gpr[4] = 1;
    ctx.gpr[5] = 2;
    EXPECT_THROW(func_80010D00(&ctx), FormTrap);
    EXPECT_EQ(g_form.log,
              (Log{"fetch 80010D00", "step 34", "step 0", "syscall 3 pc=80010D04", "step 0", "break 1C00 80010D08"}));
}

TEST_F(FormBios, MisalignedAccessesLeaveTheFunction)
{
    struct Case {
        uint32_t a0, a2;
        Log log;
    };
    // In the first case the LW traps before any load is logged. In the second the LW succeeds and
    // the next access, through r6, traps at 80011504; its step 60 (r5 and r6) is already logged,
    // so a store is charged before its alignment check. Both exits still close the deferral.
    const Case k_cases[] = {
        {0x7002, 0x7000, {"fetch 80011500", "unaligned 00007002 80011500", "defer_end"}},
        {0x7000, 0x7001, {"fetch 80011500", "load_word 00007000 t=2 r=10", "step 60", "unaligned 00007001 80011504", "defer_end"}},
    };
    for (const Case &c : k_cases) {
        // Each case needs an empty log and a zero pc, since the pc check below relies on the reset
        // value.
        form_reset(&ctx);
        g_form.log_pgxp = false;
        ctx.gpr[4] = c.a0;
        ctx.gpr[6] = c.a2;
        func_80011500(&ctx);
        EXPECT_EQ(g_form.log, c.log);
        EXPECT_EQ(ctx.pc, 0u) << "a trap exit leaves pc alone";
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

TEST_F(FormBios, UnalignedWordLoadsMergeAroundTheWordLoad)
{
    ctx.gpr[4] = 0x6000;
    // Old contents that must vanish completely: the two halves together replace all four bytes.
    ctx.gpr[10] = 0xA1B2C3D4;
    g_form.memory[0x6000] = 0x80FF8022;
    func_80011400(&ctx);
    const Log &log = g_form.log;
    EXPECT_NE(std::find(log.begin(), log.end(), "load_word 00006000 t=10 r=10"), log.end());
    // Both halves read the same aligned word, so the load appears twice, with r10 as target and
    // mask 10 (hex) for the base r4.
    EXPECT_EQ(std::count(log.begin(), log.end(), "load_word 00006000 t=10 r=10"), 2);
    // rfind with position 0 is a prefix test. No line may start with "lw", which \"load_word\"
    // does not.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string &l) { return l.rfind("lw", 0) == 0; }), 0);
    EXPECT_EQ(ctx.gpr[10], 0x80FF8022u);
}

// The traps of a BIOS module: the form cases' code placed in a hand-made ROM as a shell copy that runs
// at the same addresses, printed as a module unit, built by gcc and by tcc and run on the recording
// runtime beside the compiled BIOS form of the same code: the same trap entry with the same arguments,
// the same registers, memory and pc at it, and the same cycles charged before it; and calls whose delay
// slot writes the link register leave the same registers.
namespace {

// The physical ROM address where the code is stored and the address where it runs. Code at k_text
// + n is stored at k_shell_rom + n, and the module's rows are looked up by the ROM address.
constexpr uint32_t k_shell_rom = 0x1FC10000u, k_text = 0x80010000u;

// Returns the program text without its 0x800-byte header. The result is empty if the file cannot
// be read, is shorter than the header, loads elsewhere than k_text or holds fewer bytes than the
// size at 0x1C promises.
std::vector<uint8_t> form_cases_text()
{
    std::ifstream in(GUEST_FORM_CASES_EXE, std::ios::binary);
    const std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), {});
    if (exe.size() < 0x800)
        return {};
    // Reads a little-endian word. The top byte is widened to unsigned first, because shifting a
    // promoted int left by 24 could reach its sign bit.
    auto word = [&](size_t at) { return uint32_t(exe[at]) | exe[at + 1] << 8 | exe[at + 2] << 16 | uint32_t(exe[at + 3]) << 24; };
    if (word(0x18) != k_text || exe.size() < 0x800 + size_t(word(0x1C)))
        return {};
    return std::vector<uint8_t>(exe.begin() + 0x800, exe.begin() + 0x800 + word(0x1C));
}

// Builds a 512 KiB ROM with a reset stub at its start and the text 0x10000 bytes in, and describes
// the text as a copy that runs from RAM. The entries are run addresses and may repeat, as several
// cases share a function.
RecompBiosInput trap_rom(const std::vector<uint32_t> &entries)
{
    const std::vector<uint8_t> text = form_cases_text();
    RecompBiosInput in;
    KorvalithV4::BiosConfig &c = in.config;
    c.name = "Form cases";
    c.id = "FORMCASES";
    c.load_address = 0xBFC00000u;
    c.entry_pc = 0xBFC00000u;
    c.text_size = 0x80000;
    c.redistributable = true;
    c.strict = true;
    // The mask strips the segment bits, so the copy's destination is physical 0x00010000 while its
    // run address stays 0x80010000.
    c.address_model_copy.push_back(
        {"shell", k_shell_rom, k_shell_rom + uint32_t(text.size()), k_text & 0x1FFFFFFFu, k_text, false, false});
    c.shell_entry_phys = k_text & 0x1FFFFFFFu;
    in.rom.assign(0x80000, 0);
    const uint8_t reset[] = {0x08, 0x00, 0xE0, 0x03, 0, 0, 0, 0}; // jr ra; nop
    std::copy(std::begin(reset), std::end(reset), in.rom.begin());
    std::copy(text.begin(), text.end(), in.rom.begin() + (k_shell_rom - 0x1FC00000u));
    in.rom_name = "form.rom";
    in.stem = "F";
    in.unit_count = 1;
    in.seeds = {{0xBFC00000u, false, "reset"}};
    for (uint32_t e : entries)
        in.seeds.push_back({e, false, "case"});
    return in;
}

// The module's view of the recording runtime; the traps that do not return leave through a long jump
// (the exception of the recording stand-in is not thrown through module frames).
CPUState *cpu(OverlayCpuState *ctx) { return reinterpret_cast<CPUState *>(ctx); }
// Cycles charged by the module so far, and the same total frozen when a trap is entered, so that
// charges made after the trap do not count.
uint64_t s_charged, s_charged_at_trap;
// Filled by run_module. The trap callbacks jump to it, so they may run only while run_module is
// active.
std::jmp_buf s_trap_exit;
void module_charge(uint32_t n) { s_charged += n; }
// These adapters carry the module's own context type in their signatures and cast it back, so both
// forms reach the same recording functions and write the same log lines.
void module_check_at(OverlayCpuState *ctx, uint32_t to) { psx_check_interrupts_at(cpu(ctx), to); }
void module_fetch(OverlayCpuState *ctx, uint32_t a) { psx_icache_fetch(cpu(ctx), a); }
uint32_t module_load_word(OverlayCpuState *ctx, uint32_t a, uint32_t t, uint32_t r) { return psx_cyc_load_word(cpu(ctx), a, t, r); }
uint32_t module_load_half(OverlayCpuState *ctx, uint32_t a, uint32_t t, uint32_t r) { return psx_cyc_load_half(cpu(ctx), a, t, r); }
uint32_t module_load_byte(OverlayCpuState *ctx, uint32_t a, uint32_t t, uint32_t r) { return psx_cyc_load_byte(cpu(ctx), a, t, r); }
// Freezes the cycle count, lets the recording trap log its line and throw, and catches the
// exception in this frame. The jump comes after the handler has ended, so no exception is in
// flight when the module's C frames are dropped.
template <typename Trap> [[noreturn]] void leave(Trap trap)
{
    s_charged_at_trap = s_charged;
    try {
        trap();
    } catch (const FormTrap &) {
    }
    std::longjmp(s_trap_exit, 1);
}
void module_overflow(CPUState *ctx) { leave([&] { psx_arith_overflow(ctx); }); }
void module_break(CPUState *ctx, uint32_t code, uint32_t pc) { leave([&] { psx_break(ctx, code, pc); }); }
// Unlike the other two traps this one returns, and the module function then leaves by itself; so
// there is a snapshot but no jump.
void module_unaligned(CPUState *ctx, uint32_t a, uint32_t pc)
{
    s_charged_at_trap = s_charged;
    psx_unaligned_access(ctx, a, pc);
}

// Runs a module function up to its return or a trap that does not return.
void run_module(void (*fn)(OverlayCpuState *), CPUState *ctx)
{
    // setjmp gives 0 on the first pass and starts the function; after a trap it gives 1 and
    // control falls through to the return.
    if (setjmp(s_trap_exit) == 0)
        fn(reinterpret_cast<OverlayCpuState *>(ctx));
}

// What a run leaves: the trap's log line, the cycles before it, the context and the memory.
struct TrapRun {
    std::string trap;
    uint64_t cycles = 0;
    CPUState ctx{};
    std::map<uint32_t, uint32_t> memory;
};

// Tells by prefix whether a log line is one of the three traps compared here; a syscall line is
// not.
bool is_trap(const std::string &line)
{
    return line.rfind("overflow", 0) == 0 || line.rfind("break", 0) == 0 || line.rfind("unaligned", 0) == 0;
}

// The parameter is the compiler that builds the module unit.
class FormBiosModule : public ::testing::TestWithParam<const char *> {};

} // namespace

TEST_P(FormBiosModule, TrapsAndCallsAsTheCompiledForm)
{
    struct Case {
        const char *name;
        uint32_t entry;
        void (*compiled)(CPUState *);
        uint32_t a0, a1, a2, a3;
        const char *trap; // "" for none
    };
    // The addresses in the trap texts are those of the trapping instruction, also in a delay slot:
    // the LW behind the branch at 80011880 reports 80011884. The ADD cases cover both ends of the
    // signed range, and 5 + 0xFFFFFFF9 is 5 - 7 = -2, which fits. The entry 0x80011900 serves
    // twice: with a0 = 0 its ADDI passes and the later BREAK is reached.
    const Case k_cases[] = {
        {"ADD overflows", 0x80011700, func_80011700, 0x7FFFFFFF, 1, 0, 0, "overflow pc=80011704"},
        {"ADD below the range", 0x80011700, func_80011700, 0x80000000, 0xFFFFFFFF, 0, 0, "overflow pc=80011704"},
        {"ADD in range", 0x80011700, func_80011700, 5, 0xFFFFFFF9, 0, 0, ""},
        {"ADDI overflows", 0x80011740, func_80011740, 0x80000001, 0, 0, 0, "overflow pc=80011744"},
        {"SUB wraps", 0x80011780, func_80011780, 0x80000000, 1, 0, 0, ""},
        {"LW misaligned after a store", 0x800117C0, func_800117C0, 0x7002, 0xBEEF, 0x6000, 0x6004, "unaligned 00007002 800117C4"},
        {"SH misaligned", 0x800117C0, func_800117C0, 0x7000, 0xBEEF, 0x6000, 0x6001, "unaligned 00006003 800117C8"},
        {"aligned accesses", 0x800117C0, func_800117C0, 0x7000, 0xBEEF, 0x6000, 0x6004, ""},
        {"ADD in a return's delay slot", 0x80011800, func_80011800, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, "overflow pc=80011804"},
        {"SH in a call's delay slot", 0x80011840, func_80011840, 0, 0xBEEF, 0x6000, 0, "unaligned 00006001 80011844"},
        {"LW in a branch's delay slot", 0x80011880, func_80011880, 0x7000, 0, 0, 1, "unaligned 00007001 80011884"},
        {"BREAK", 0x800118C0, func_800118C0, 0, 0, 0, 0, "break 1C00 800118C4"},
        {"ADDI in a branch's delay slot", 0x80011900, func_80011900, 0x7FFFFFFF, 0, 0, 0, "overflow pc=80011904"},
        {"BREAK in a delay slot", 0x80011900, func_80011900, 0, 0, 0, 0, "break 1400 80011914"},
        // Calls whose delay slot writes the link: written again after it.
        {"JAL", 0x80010100, func_80010100, 0, 0, 0, 0, ""},
        {"BLTZAL", 0x80011100, func_80011100, 0xFFFFFFFF, 0, 0, 0, ""},
        {"JALR", 0x80011200, func_80011200, 0, 0, 0, 0, ""},
    };
    std::vector<uint32_t> entries;
    for (const Case &c : k_cases)
        entries.push_back(c.entry);
    const RecompBiosInput in = trap_rom(entries);
    ASSERT_FALSE(in.rom.empty());
    const RecompOverlayBiosUnit unit = recomp_overlay_bios_print(in, recomp_analyse_bios(in));
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char dir_name[] = "/tmp/form_bios_module_XXXXXX";
    const std::filesystem::path dir = mkdtemp(dir_name);
    // The temporary stream is closed at the end of this statement, so the source is complete on
    // disk before the compiler reads it.
    std::ofstream(dir / "F_module.c") << unit.source;
    void *library = module_unit_open(dir / "F_module.c", GetParam());
    // Done before the check below, so a failed build leaves no directory behind; a library that is
    // already loaded does not need its file name any more.
    std::filesystem::remove_all(dir);
    ASSERT_NE(library, nullptr);
    auto init = reinterpret_cast<int (*)(const void *, const void *)>(dlsym(library, "psx_bios_module_init"));
    auto backend = reinterpret_cast<const OverlayBiosModule *(*)(void)>(dlsym(library, "psx_bios_module_backend"));
    ASSERT_TRUE(init && backend);
    // Slots not filled below stay null, so a case that needs another runtime service needs its
    // slot added here.
    void *table[OVERLAY_SLOT_COUNT] = {};
    table[OVERLAY_SLOT_CPU_CHARGE] = reinterpret_cast<void *>(&module_charge);
    table[OVERLAY_SLOT_CHECK_INTERRUPTS_AT] = reinterpret_cast<void *>(&module_check_at);
    table[OVERLAY_SLOT_ICACHE_FETCH] = reinterpret_cast<void *>(&module_fetch);
    table[OVERLAY_SLOT_LOAD_WORD] = reinterpret_cast<void *>(&module_load_word);
    table[OVERLAY_SLOT_LOAD_HALF] = reinterpret_cast<void *>(&module_load_half);
    table[OVERLAY_SLOT_LOAD_BYTE] = reinterpret_cast<void *>(&module_load_byte);
    PsxBiosModuleCallbacks bios{};
    bios.size = sizeof bios;
    bios.arith_overflow = module_overflow;
    bios.break_trap = module_break;
    bios.unaligned_access = module_unaligned;
    ASSERT_EQ(init(table, &bios), 1);
    const OverlayBiosModule *m = backend();
    // Turns a run address into the ROM key, 0x80011700 into 0x1FC11700, and searches the rows for
    // it. Null means the module has no function for that entry.
    auto row = [&](uint32_t entry) -> void (*)(OverlayCpuState *) {
        const uint32_t key = k_shell_rom + (entry - k_text);
        for (uint32_t i = 0; i < m->row_count; ++i)
            if (m->rows[i].key == key)
                return m->rows[i].function;
        return nullptr;
    };

    for (const Case &c : k_cases) {
        // Gives both runs identical registers and a fresh recording runtime. The 0x1234 in r2
        // shows whether a trapping instruction wrote its destination.
        auto start = [&](CPUState &ctx) {
            form_reset(&ctx);
            g_form.log_pgxp = false;
            ctx.gpr[4] = c.a0;
            ctx.gpr[5] = c.a1;
            ctx.gpr[6] = c.a2;
            ctx.gpr[7] = c.a3;
            ctx.gpr[2] = 0x1234;
            ctx.gpr[31] = k_ra;
        };
        // Copies the results out of g_form, so it must run before the next start, which resets
        // them.
        auto finish = [](TrapRun &run, const CPUState &ctx, uint64_t cycles_at_end) {
            run.ctx = ctx;
            run.memory = g_form.memory;
            run.cycles = cycles_at_end;
            for (const std::string &line : g_form.log)
                if (is_trap(line))
                    run.trap = line;
        };
        // The compiled form: the steps and loads before the trap are its cycles.
        TrapRun compiled;
        CPUState cctx{};
        start(cctx);
        try {
            c.compiled(&cctx);
        } catch (const FormTrap &) {
        }
        // Each step or load line counts as one cycle and fetch lines as none: a log of fetch,
        // load_word, step and then unaligned gives 2.
        uint64_t steps = 0;
        for (const std::string &line : g_form.log) {
            if (is_trap(line))
                break;
            steps += line.rfind("step", 0) == 0 || line.rfind("load_", 0) == 0;
        }
        finish(compiled, cctx, steps);

        TrapRun module;
        CPUState mctx{};
        start(mctx);
        s_charged = 0;
        s_charged_at_trap = 0;
        void (*module_fn)(OverlayCpuState *) = row(c.entry);
        ASSERT_NE(module_fn, nullptr) << c.name;
        run_module(module_fn, &mctx);
        finish(module, mctx, 0);
        // Chosen only after finish, which finds out whether a trap was logged; the 0 passed to it
        // is a placeholder.
        module.cycles = module.trap.empty() ? s_charged : s_charged_at_trap;

        // The compiled form is held to the table first, then the module to the compiled form, so a
        // failure shows which of the two is off.
        EXPECT_EQ(compiled.trap, c.trap) << c.name;
        EXPECT_EQ(module.trap, compiled.trap) << c.name;
        EXPECT_EQ(module.cycles, compiled.cycles) << c.name;
        EXPECT_EQ(module.ctx.pc, compiled.ctx.pc) << c.name;
        for (int r = 0; r < 32; ++r)
            EXPECT_EQ(module.ctx.gpr[r], compiled.ctx.gpr[r]) << c.name << ": r" << r;
        EXPECT_EQ(module.ctx.hi, compiled.ctx.hi) << c.name;
        EXPECT_EQ(module.ctx.lo, compiled.ctx.lo) << c.name;
        EXPECT_TRUE(std::equal(std::begin(module.ctx.cop0), std::end(module.ctx.cop0), std::begin(compiled.ctx.cop0)))
            << c.name;
        // Stores made before a trap must be present in both runs, and the trapping access must
        // leave no difference.
        EXPECT_EQ(module.memory, compiled.memory) << c.name;
    }
    // Last, because the rows and the functions they point to live in the library.
    dlclose(library);
}

INSTANTIATE_TEST_SUITE_P(Compilers, FormBiosModule, ::testing::Values(OVERLAY_GCC, OVERLAY_TCC));
