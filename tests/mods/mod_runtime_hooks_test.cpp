// The installed plan reaching guest code: guarded executable writes at the game entry and after state
// loads, function-entry hooks and filters, instruction hooks, guest-function replacements, and the
// plug-in events.
#include "core/cpu_state.h"
#include "core/memory.h"
#include "tests/mods/mod_runtime_test_util.h"

#include <cstdlib>
#include <vector>

using namespace KorvalithV4;
using mod_test::capture;
using mod_test::one_feature;
using mod_test::RuntimeRoot;

namespace {

// Goes byte by byte, so a guard or patch of odd length at an unaligned address can be set up the
// same way as a whole word.
void poke(uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        psx_host_write_byte(address + uint32_t(i), bytes[i]);
}

// Reads through the guest's own read path, so the checks compare what the game would see after the
// host-side writes.
std::vector<uint8_t> peek(uint32_t address, size_t n)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(uint8_t(psx_read_byte(address + uint32_t(i))));
    return out;
}

// Builds one manifest write for the executable. Both hex strings take two digits a byte, so
// "11223344" guards the bytes 11 22 33 44 in memory order, not a little-endian word. The buffer
// needs 11 characters: "0x", eight digits and the terminator.
std::string patch(uint32_t address, const std::string &expected, const std::string &replace)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x%08X", address);
    return "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = " + std::string(text) + "\nexpected = \"" +
           expected + "\"\nreplace = \"" + replace + "\"\n";
}

std::string plugin(const std::string &id) { return "[[plugin]]\nfeature = \"f\"\nid = \"" + id + "\"\n"; }

// What the test plug-ins saw, in call order.
std::vector<std::string> g_calls;
// Shared by the steps of the hook test and cleared only once there, so register values carry over
// from one step to the next unless a step sets them.
CPUState g_cpu;

// Names the plug-in whose callback is on the stack as "package/feature", or "-" when there is
// none. Called from inside a callback it shows which context the runtime set; called from a test
// body it shows that the context was cleared again.
std::string running()
{
    const ModResolution::Plugin *p = state().current_plugin;
    return p ? p->package + "/" + p->feature : "-";
}

}  // namespace

TEST(ModExecutableWrites, AreAllOrNothingAtTheEntryAndCheckedAgainAfterAStateLoad)
{
    RuntimeRoot root;
    // The second guard expects 55 66 ff 88 while RAM gets 55 66 77 88 below, so the first
    // difference is at 0x80010200 + 2, the address the messages must name.
    root.package("w", one_feature(patch(0x80010100, "11223344", "aabbccdd") + patch(0x80010200, "5566ff88", "01020304")));
    poke(0x80010100, {0x11, 0x22, 0x33, 0x44});
    poke(0x80010200, {0x55, 0x66, 0x77, 0x88});
    root.init();
    // The commit succeeds despite the mismatch in RAM, because guards on the executable are
    // compared only when the entry is dispatched or a state is loaded.
    ASSERT_TRUE(root.commit());
    const std::string fp = mod_runtime_fingerprint();

    // The third byte of the second write differs: nothing is written, not even the first write.
    mod_test::Printed p = capture([] { mod_runtime_on_dispatch(mod_test::k_entry); });
    EXPECT_NE(std::string::npos, p.err.find("korvalith: mod plan " + fp + " rejected at 0x80010202 (expected-byte guard failed; booting unmodified)")) << p.err;
    EXPECT_EQ(peek(0x80010100, 4), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    // Later dispatches of the entry look no more.
    p = capture([] { mod_runtime_on_dispatch(mod_test::k_entry); });
    EXPECT_TRUE(p.err.empty() && p.out.empty());

    // A refusal is not "writes done": a state load checks the guards again, against stock or mod bytes.
    p = capture([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_NE(std::string::npos, p.err.find("rejected after savestate restore at 0x80010202")) << p.err;
    EXPECT_EQ(peek(0x80010200, 4), (std::vector<uint8_t>{0x55, 0x66, 0x77, 0x88}));
    poke(0x80010200, {0x01, 0x02, 0x03, 0x04});  // the state holds the mod's bytes
    p = capture([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_NE(std::string::npos, p.out.find("korvalith: reapplied mod plan " + fp + " after savestate restore")) << p.out;
    // The first write still found its stock bytes and the second its own replacement. Such a mix
    // passes the guards, and both writes end up in place.
    EXPECT_EQ(peek(0x80010100, 4), (std::vector<uint8_t>{0xaa, 0xbb, 0xcc, 0xdd}));
    EXPECT_EQ(peek(0x80010200, 4), (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04}));
}

TEST(ModExecutableWrites, LandOnceAtTheEntryAndSparseFieldsKeepTheGaps)
{
    RuntimeRoot root;
    // The second patch guards four bytes but replaces only two. Field offsets count from the patch
    // address, so offset 3 lands on 0x80010313.
    root.package("w", one_feature(patch(0x80010300, "00000000", "01020304") +
                                  "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 0x80010310\n"
                                  "expected = \"a0a1a2a3\"\nfields = [{offset = 0, replace = \"f0\"}, {offset = 3, "
                                  "replace = \"f3\"}]\n"));
    poke(0x80010300, {0, 0, 0, 0});
    poke(0x80010310, {0xa0, 0xa1, 0xa2, 0xa3});
    root.init();
    ASSERT_TRUE(root.commit());
    const std::string fp = mod_runtime_fingerprint();
    mod_test::Printed p = capture([] { mod_runtime_on_dispatch(0x80010004); });  // not the entry
    EXPECT_TRUE(p.out.empty());
    // Setting the top address bits names the same RAM through the uncached segment, so the entry
    // comparison must ignore the segment.
    p = capture([] { mod_runtime_on_dispatch(mod_test::k_entry | 0xA0000000u); });  // any segment
    EXPECT_NE(std::string::npos, p.out.find("korvalith: applied mod plan " + fp + "\n")) << p.out;
    EXPECT_EQ(peek(0x80010300, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(peek(0x80010310, 4), (std::vector<uint8_t>{0xf0, 0xa1, 0xa2, 0xf3}));
    // These bytes are neither stock nor replacement. A second pass over the plan would either
    // overwrite them or print a guard failure, so silence and intact nines prove that the entry is
    // handled once.
    poke(0x80010300, {9, 9, 9, 9});
    p = capture([] { mod_runtime_on_dispatch(mod_test::k_entry); });
    EXPECT_TRUE(p.out.empty() && p.err.empty());
    EXPECT_EQ(peek(0x80010300, 4), (std::vector<uint8_t>{9, 9, 9, 9}));
}

TEST(ModExecutableWrites, OutsideMainRamAreRefusedAtInstall)
{
    RuntimeRoot root;
    // The first write covers 0x801FFFFE and 0x801FFFFF, the last two bytes of the 2 MB of main
    // RAM, and is accepted. The second starts one byte past the end, so the error names it.
    root.package("w", one_feature(patch(0x801FFFFE, "0000", "0101") + patch(0x80200000, "00", "01")));
    root.init();
    std::string error;
    EXPECT_FALSE(root.commit({}, &error));
    EXPECT_EQ("w/f: executable write at 0x80200000 lies outside main RAM", error);
}

namespace {

// Finishing the function is what ends the chain: it sends the CPU back to ra and makes the
// dispatcher report the call as handled. The 7 in register 2 is the return value the guest caller
// would see.
void entry_a(CPUState *cpu, uint32_t)
{
    g_calls.push_back("a " + running() + " active " + std::to_string(psx_mod_function_entry_active()));
    cpu->gpr[2] = 7;
    psx_mod_finish_function(cpu);
}
void entry_b(CPUState *, uint32_t) { g_calls.push_back("b " + running()); }
// Returning 0 lets the guest function run, so later hooks at the same address still get their
// turn.
int filter_c(CPUState *, uint32_t)
{
    g_calls.push_back("c");
    return 0;
}
void netplay_entry(CPUState *, uint32_t) { g_calls.push_back("netplay"); }
// There is no function entry to finish inside an instruction hook, so the call returns 0. The
// write to register 0 must not survive, since that register reads as zero on MIPS, while the write
// to register 8 must.
void instruction_d(CPUState *cpu, uint32_t)
{
    g_calls.push_back("d finish " + std::to_string(psx_mod_finish_function(cpu)));
    cpu->gpr[0] = 5;
    cpu->gpr[8] = 0x1234;
}
// Leaves pc alone; the return to ra is the dispatcher's work.
void guest_e(CPUState *cpu, uint32_t) { cpu->gpr[2] = 0xE; }
void activate_hooks() { g_calls.push_back("activate " + running() + " active " + std::to_string(psx_mod_function_entry_active())); }

}  // namespace

TEST(ModHooks, RunInPlanOrderUntilOneSkipsAndStopCountingWithoutPlugins)
{
    ASSERT_TRUE(mod_register_function_entry_plugin("test.hook-a", 0x80020000, entry_a));
    ASSERT_TRUE(mod_register_function_entry_plugin("test.hook-b", 0x80020000, entry_b));
    ASSERT_TRUE(mod_register_function_filter_plugin("test.hook-c", 0x80030000, filter_c));
    // Shares its id with the filter above, so a single plugin entry in the manifest brings in both
    // callbacks.
    ASSERT_TRUE(mod_register_activation_plugin("test.hook-c", activate_hooks));
    ASSERT_TRUE(mod_register_instruction_plugin("test.hook-d", 0x80040000, 0x24080001, instruction_d));
    ASSERT_TRUE(mod_register_guest_function_plugin("test.hook-e", 0x8F000100, guest_e));
    ASSERT_TRUE(psx_game_register_netplay_function_entry(0x80030000, netplay_entry));
    setenv("PSX_GAME_FILTER_OFFLINE_PROBE", "1", 1);

    RuntimeRoot root;
    root.package("pa", one_feature(plugin("test.hook-a")));
    root.package("pb", one_feature(plugin("test.hook-b")));
    root.package("pc", one_feature(plugin("test.hook-c") + plugin("test.hook-d") + plugin("test.hook-e")));
    root.init();
    ASSERT_TRUE(root.commit());
    EXPECT_EQ(1, g_psx_mod_function_entry_hooks);  // the game's netplay hook only, until activation
    g_calls.clear();
    mod_runtime_activate_plugins();
    EXPECT_EQ((std::vector<std::string>{"activate pc/f active 0"}), g_calls);
    // Three from the plan (a, b and the filter c) plus the game's netplay hook. The instruction
    // hook and the guest function have counters of their own.
    EXPECT_EQ(4, g_psx_mod_function_entry_hooks);
    EXPECT_EQ(1, g_psx_mod_instruction_hooks);
    EXPECT_EQ(1, g_psx_mod_guest_functions);

    // Two hooks at one function: the first finishes it, so the second never runs and it returns to ra.
    g_calls.clear();
    g_cpu = CPUState{};
    g_cpu.gpr[31] = 0x80012345;
    // The hooks were registered at 0x80020000; the call uses the uncached alias of that address
    // and must still find them.
    EXPECT_EQ(1, psx_mod_function_entry(&g_cpu, 0xA0020000));
    EXPECT_EQ((std::vector<std::string>{"a pa/f active 1"}), g_calls);
    EXPECT_EQ(0x80012345u, g_cpu.pc);
    EXPECT_EQ(7u, g_cpu.gpr[2]);
    EXPECT_EQ(0, psx_mod_function_entry_active());

    // A filter that lets the function run; the game's netplay hook there runs after it (probe on).
    g_calls.clear();
    // The previous step left pc at the return address. Clearing it lets the check below show that
    // a filter which declines to skip does not redirect the CPU.
    g_cpu.pc = 0;
    EXPECT_EQ(0, psx_mod_function_entry(&g_cpu, 0x80030000));
    EXPECT_EQ((std::vector<std::string>{"c", "netplay"}), g_calls);
    EXPECT_EQ(0u, g_cpu.pc);

    // An instruction hook fires only where RAM still holds the word it was written for.
    g_calls.clear();
    psx_host_write_word(0x80040000, 0x24080002);
    // The word passed in is the registered one and only RAM differs, so nothing but the check of
    // RAM can keep the hook from firing.
    psx_mod_instruction(&g_cpu, 0x80040000, 0x24080001);
    EXPECT_TRUE(g_calls.empty());
    psx_host_write_word(0x80040000, 0x24080001);
    psx_mod_instruction(&g_cpu, 0x80040000, 0x24080001);
    EXPECT_EQ((std::vector<std::string>{"d finish 0"}), g_calls);
    EXPECT_EQ(0u, g_cpu.gpr[0]);
    EXPECT_EQ(0x1234u, g_cpu.gpr[8]);

    // A guest-function replacement serves its reserved address and returns to ra.
    g_cpu.gpr[31] = 0x80011111;
    EXPECT_EQ(1, psx_mod_dispatch_guest_function(&g_cpu, 0x8F000100));
    EXPECT_EQ(0xEu, g_cpu.gpr[2]);
    EXPECT_EQ(0x80011111u, g_cpu.pc);
    // Replacements match their exact address: four bytes further on there is none, and 0 tells the
    // caller that nothing was served.
    EXPECT_EQ(0, psx_mod_dispatch_guest_function(&g_cpu, 0x8F000104));

    // A plan without plugins: the counts fall to the game's own hook at the commit, and stay there.
    std::filesystem::remove_all(root.mods() / "installed");
    // Initializing again after the packages are removed makes the next commit produce an empty
    // plan; the registered callbacks alone do not raise the counts.
    root.init();
    ASSERT_TRUE(root.commit());
    mod_runtime_activate_plugins();
    EXPECT_EQ(1, g_psx_mod_function_entry_hooks);
    EXPECT_EQ(0, g_psx_mod_instruction_hooks);
    EXPECT_EQ(0, g_psx_mod_guest_functions);
}

namespace {

void activate_first() { g_calls.push_back("first " + running()); }
void activate_second()
{
    uint32_t lba = 1;
    g_calls.push_back("second " + running() + " append " + std::to_string(psx_mod_append_disc_extent("none", 0, 1, &lba)));
}
// Starts lba at 1 so that the 0 in the expected text proves the refused call cleared its output
// rather than leaving it untouched.
void vblank_second()
{
    uint32_t lba = 1;
    const int appended = psx_mod_append_disc_extent("none", 0, 1, &lba);
    g_calls.push_back("vblank " + running() + " append " + std::to_string(appended) + " lba " + std::to_string(lba));
}
void savestate_second() { g_calls.push_back("state " + running()); }

}  // namespace

TEST(ModEvents, RunPerPluginInPlanOrderWithTheirOwnContext)
{
    ASSERT_TRUE(mod_register_activation_plugin("test.event-1", activate_first));
    ASSERT_TRUE(mod_register_activation_plugin("test.event-2", activate_second));
    ASSERT_TRUE(mod_register_vblank_plugin("test.event-2", vblank_second));
    ASSERT_TRUE(mod_register_savestate_plugin("test.event-2", savestate_second));
    RuntimeRoot root;
    // Both features sit in one package, so the context has to tell them apart by feature. Only the
    // second id has vblank and savestate callbacks, hence one line for each of those events.
    root.package("e1", mod_test::k_any_game +
                           "[[feature]]\nid = \"one\"\nname = \"One\"\ndefault_enabled = true\n"
                           "[[feature]]\nid = \"two\"\nname = \"Two\"\ndefault_enabled = true\n"
                           "[[plugin]]\nfeature = \"one\"\nid = \"test.event-1\"\n"
                           "[[plugin]]\nfeature = \"two\"\nid = \"test.event-2\"\n");
    root.init();
    ASSERT_TRUE(root.commit());
    g_calls.clear();
    mod_runtime_activate_plugins();
    // The counter is not reset between tests, so the checks compare against this starting value.
    const uint64_t vblanks = g_mod_vblanks;
    mod_runtime_on_vblank();
    mod_runtime_on_savestate_loaded();
    EXPECT_EQ(vblanks + 1, g_mod_vblanks);
    // The append services find no resource "none" inside the window and refuse outside it.
    EXPECT_EQ((std::vector<std::string>{"first e1/one", "second e1/two append 0", "vblank e1/two append 0 lba 0",
                                         "state e1/two"}),
              g_calls);
    EXPECT_EQ("-", running());

    // Mods unavailable: activation still resets what an earlier one set, and vblanks still count.
    mod_test::write_file(root.path("unreadable/state.toml"), "format_version = 99\n");
    std::string error;
    EXPECT_FALSE(mod_runtime_initialize(root.path("unreadable"), mod_test::k_game, 0, {}, &error));
    EXPECT_NE(std::string::npos, error.find("unsupported state format_version")) << error;
    // Stands for a request left by an earlier plan. It takes effect only when applied, so the
    // activation below has the chance to withdraw it first.
    psx_mod_set_main_ram_8mb(1);
    g_calls.clear();
    mod_runtime_activate_plugins();
    mod_runtime_on_vblank();
    EXPECT_TRUE(g_calls.empty());
    // Applies whatever request is left; without this call the check that 8 MB is off would say
    // nothing about the reset.
    psx_ram_apply_size_request();
    EXPECT_EQ(0, psx_ram_8mb_active());
    EXPECT_EQ(vblanks + 2, g_mod_vblanks);
}
