// The overlay loader: its refusals of modules and manifests, candidates and duplicate pairs, the cache
// scan with its ABI sweep, lazy loads by tier, and publication. The modules are hand-written fixtures
// (tests/interp/modules) copied into a temporary cache.
#include "interp/overlay_loader_control.h"

#include "core/cpu_state.h"
#include "core/memory.h"
#include "interp/overlay_loader.h"
#include "tests/interp/overlay_test_cache.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

// Each case puts one fixture variant with one manifest into a folder of its own, tries to load it,
// and checks four things: the result 0, an unchanged candidate count, whether the module's code
// ran, and the start of the message.
TEST_F(OverlayLoader, RefusesBrokenModulesWithTheirReason)
{
    init();
    struct Case {
        const char *variant;
        std::string manifest;
        const char *folder;
        const char *message;
        // Splits the refusals in two: those decided from the path, the manifest or the file's
        // permissions, before the library is opened, and those that need its exports.
        bool opened;  // the loader ran the module's code at all
        bool group_writable = false;
        const char *file = "00010000_00000000.so";
    };
    // The pair variant is accepted with this very line, so a missing line and one whose last digit
    // is 9 both have to count as a mismatch. The good variant is refused with it as well.
    const std::string pair = "P 1122334455667788\n";
    const Case k_cases[] = {
        {"old_abi", manifest_text(""), "m", "ABI/flavor mismatch in %s: dll=0x2001D runtime=0x2001E", true},
        {"good", manifest_text(pair), "m", "DLL/manifest pair mismatch in %s -- rejecting without deleting", true},
        {"pair", manifest_text(""), "m", "DLL/manifest pair mismatch in %s", true},
        {"pair", manifest_text("P 1122334455667789\n"), "m", "DLL/manifest pair mismatch in %s", true},
        {"no_init", manifest_text(""), "m", "no overlay_init in %s", true},
        {"one_func", manifest_text(""), "m", "manifest/export mismatch in %s: missing func_80010040 -- rejecting "
                                             "whole DLL", true},
        {"no_flush", manifest_text(""), "m", "no ABI-v11 cycle flush export in %s", true},
        {"good", "", "m", "no/empty manifest %r — DLL left to interpreter", false},
        {"good", "# korvalith overlay provenance hosted-v1\n", "m", "no/empty manifest %r", false},
        {"good", manifest_text(""), "m", "no/empty manifest %s — DLL left to interpreter", false, false,
         "module.dll"},
        {"good", manifest_text(""), "seg-kuseg", "manifest %r names segment 0x80000000, not its directory's "
                                                "0x00000000 -- DLL left to interpreter", false},
        {"good", manifest_text(""), "m", "dlopen(%s) failed: module file %s is not owned by this user or is "
                                         "writable by others", false, true},
    };
    int index = 0;
    for (const Case &c : k_cases) {
        // The running index keeps the paths apart. Under one path, dlopen could hand back a
        // library that is already open instead of running the new one's code.
        const fs::path module = place(root_ / std::to_string(index++) / c.folder / c.file,
                                      c.variant, c.manifest);
        // Has to come after place, which sets the permissions to the owner's alone and would take
        // this bit away again.
        if (c.group_writable) fs::permissions(module, fs::perms::group_write, fs::perm_options::add);
        // The fixture sets this variable when it is opened. It would otherwise stay set from the
        // case before and make a module refused early look opened.
        unsetenv("OVERLAY_FIXTURE_OPENED");
        const int candidates = overlay_loader_candidate_count();
        EXPECT_EQ(overlay_loader_load_module(module.c_str(), nullptr), 0) << c.message;
        EXPECT_EQ(overlay_loader_candidate_count(), candidates);
        EXPECT_EQ(getenv("OVERLAY_FIXTURE_OPENED") != nullptr, c.opened) << c.message;
        std::string expected = c.message;
        // In the expected text %s stands for the module's path and %r for its manifest's. The loop
        // replaces every occurrence, since the dlopen message names the module twice.
        for (auto [mark, with] : {std::pair{std::string("%s"), module.string()},
                                  std::pair{std::string("%r"), fs::path(module).replace_extension(".ranges").string()}})
            for (size_t at; (at = expected.find(mark)) != std::string::npos;) expected.replace(at, 2, with);
        // Compares as many characters as are expected, so a case may give just the beginning of a
        // longer message.
        EXPECT_EQ(std::string(overlay_loader_last_msg()).substr(0, expected.size()), expected);
    }
}

TEST_F(OverlayLoader, RegistersCandidatesAndReusesADuplicatePair)
{
    init();
    const std::string manifest = manifest_text("P 1122334455667788\n", 1);
    const fs::path first = place(root_ / "a/gcc/00010000_00000000.so", "pair", manifest);
    const int before = overlay_loader_candidate_count();
    // The result counts both candidates, the stale one included: a CRC that differs from RAM does
    // not keep a function from being registered.
    ASSERT_EQ(overlay_loader_load_module(first.c_str(), nullptr), 2) << overlay_loader_last_msg();
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "loaded " + first.string() + " -> 2 manifest candidates");

    // The second function's CRC does not match RAM: still registered, as stale.
    OverlayCandidate *entry = overlay_loader_candidate(overlay_loader_first_candidate(k_code));
    OverlayCandidate *second = overlay_loader_candidate(overlay_loader_first_candidate(k_code + 0x40));
    ASSERT_TRUE(entry && second);
    EXPECT_EQ(entry->state, k_overlay_valid);
    EXPECT_EQ(second->state, k_overlay_stale);
    EXPECT_EQ(entry->segment, 0x80000000u);
    EXPECT_EQ(entry->tier_rank, 2);
    EXPECT_EQ(entry->range_start[0], k_code);
    CPUState ctx{};
    // Calls the native function directly, past the dispatcher, to show that the pointer leads into
    // the fixture, which leaves this pc behind.
    entry->function(&ctx);
    EXPECT_EQ(ctx.pc, 0x80010100u);

    // The same pair under another path: nothing more is registered.
    const fs::path copy = place(root_ / "b/gcc/00010000_00000000.so", "pair", manifest);
    // The counter runs on for the whole process, so the test looks at its growth. A duplicate
    // answers -1, which sets it apart from a refused module's 0.
    const uint32_t aliases = overlay_loader_pair_aliases();
    EXPECT_EQ(overlay_loader_load_module(copy.c_str(), nullptr), -1);
    EXPECT_EQ(overlay_loader_pair_aliases(), aliases + 1);
    EXPECT_EQ(overlay_loader_candidate_count(), before + 2);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("validated duplicate overlay pair"), std::string::npos);

    // A tcc build of the same code registers behind the gcc one in the entry's chain.
    const fs::path tcc = place(root_ / "c/tcc/00010000_00000000.so", "good", manifest_text(""));
    ASSERT_EQ(overlay_loader_load_module(tcc.c_str(), nullptr), 2);
    // The duplicate took no index, so the tcc module's first candidate comes right after the two
    // of the first module.
    const int tcc_entry = before + 2;
    // Starts above the gcc rank of 2, so that the first link passes. From there on no rank may be
    // higher than the one before it; candidates of earlier tests may stand in between, so the tcc
    // one's exact place is not checked.
    int rank = 3;
    bool found = false;
    EXPECT_EQ(overlay_loader_first_candidate(k_code), before);
    for (int c = overlay_loader_first_candidate(k_code); c >= 0; c = overlay_loader_candidate(c)->next_same_entry) {
        EXPECT_LE(overlay_loader_candidate(c)->tier_rank, rank);
        rank = overlay_loader_candidate(c)->tier_rank;
        found |= c == tcc_entry;
    }
    EXPECT_TRUE(found);
}

TEST_F(OverlayLoader, ScansTheCacheAndLoadsTheBestModuleOnDemand)
{
    const std::string manifest = manifest_text("");
    char name[32];
    // The file name carries the region's address and the CRC of the first function's code as it is
    // in RAM now.
    snprintf(name, sizeof name, "00010000_%08X.so", code_crc(k_code));
    init();
    struct stat info;
    ASSERT_EQ(stat((root_ / "cache").c_str(), &info), 0);
    // The folder did not exist before: init creates it, open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The modules a compile job published since; another ABI in the KSEG1 folder is dropped by the sweep,
    // which then writes no stamp there.
    place(tag_dir("gcc") / name, "good", manifest);
    place(tag_dir("tcc") / name, "good", manifest);
    // Folder, S line and function addresses agree on KSEG1, so the old ABI is what gets this
    // module rejected.
    place(tag_dir("tcc") / "seg-kseg1" / name, "old_abi", manifest_text("S A0000000\n", 0, 0xA0000000));
    overlay_loader_rescan();
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "abi preflight: rejected 1 stale DLL(s), kept 0 in " + (tag_dir("tcc") / "seg-kseg1").string());
    EXPECT_TRUE(fs::exists(tag_dir("gcc") / ".abi_0002001e.ok"));
    EXPECT_TRUE(fs::exists(tag_dir("tcc") / ".abi_0002001e.ok"));
    EXPECT_FALSE(fs::exists(tag_dir("tcc") / "seg-kseg1" / ".abi_0002001e.ok"));
    // The sweep removed the one module built for KSEG1, and the KSEG0 modules do not serve that
    // segment. The attempt still enters the region into the list of checked ones read below.
    EXPECT_EQ(overlay_loader_try_load_region(0xA0010000), 0);

    // Every indexed entry is a candidate address (by its physical word) before anything is loaded.
    struct Probe {
        uint32_t address;
        int candidate;
    };
    // 0x80010004 lies inside a function but is no entry, 0x80010002 is not word aligned and
    // 0x80010080 is past both functions. 0x80810000 is 0x00810000 in physical terms and is not
    // folded down onto 0x10000.
    for (const Probe &p : {Probe{0x80010000, 1}, Probe{0x00010040, 1}, Probe{0x80010004, 0}, Probe{0x80010002, 0},
                           Probe{0xA0010000, 1}, Probe{0x80010080, 0}, Probe{0x80810000, 0}})
        EXPECT_EQ(overlay_loader_is_candidate(p.address), p.candidate) << std::hex << p.address;

    // Frozen, nothing loads.
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(overlay_loader_try_load_region(0x80010000), 0);
    overlay_loader_set_load_freeze(0);

    // Code in RAM that no longer matches: left to the interpreter, until RAM matches again.
    g_psx_ram[k_code + 4] ^= 1;
    overlay_watch_invalidate_after_ram_restore();
    EXPECT_EQ(overlay_loader_try_load_region(0x80010000), 0);
    g_psx_ram[k_code + 4] ^= 1;
    EXPECT_EQ(overlay_loader_try_load_region(0x80010000), 0) << "unwritten pages keep their verdict";
    overlay_watch_invalidate_after_ram_restore();

    const int valid = overlay_loader_registered_count();
    // Both tiers have a module that fits this code; the message below shows that the gcc one is
    // taken first.
    ASSERT_EQ(overlay_loader_try_load_region(0x80010000), 1) << overlay_loader_last_msg();
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "loaded " + (tag_dir("gcc") / name).string() + " -> 2 manifest candidates");
    EXPECT_EQ(overlay_loader_registered_count(), valid + 2);
    uint32_t active = 0, checked_list[4] = {}, last_crc = 0, file_found = 0;
    int checked = 0, copied = 0;
    // Too short for the path on purpose: the copy has to be cut to 7 characters and a terminator.
    char cache_dir[8];
    overlay_loader_get_status(&active, nullptr, &checked, cache_dir, sizeof cache_dir, nullptr, 0, checked_list, 4,
                              &copied, &last_crc, &file_found);
    EXPECT_EQ(active, 1u);
    EXPECT_EQ(checked, 1) << "0x80010000 and 0xA0010000 share their physical region, listed once";
    EXPECT_EQ(copied, 1);
    EXPECT_EQ(checked_list[0], 0x10000u);
    EXPECT_EQ(strlen(cache_dir), 7u);
    // Two functions were checked during the load, and the CRC kept is that of the second.
    EXPECT_EQ(last_crc, code_crc(k_code + 0x40));
    EXPECT_EQ(file_found, 1u);
    // An interior address of a range finds the module that is left, the tcc one.
    ASSERT_EQ(overlay_loader_try_load_region(0x80010044), 1);
    EXPECT_NE(std::string(overlay_loader_last_msg()).find("/tcc/"), std::string::npos);
    // With both modules loaded, no row is left for this region.
    EXPECT_EQ(overlay_loader_try_load_region(0x80010000), 0);
}

TEST_F(OverlayLoader, LeavesAManifestOfAnotherSegmentUnindexed)
{
    char name[32];
    snprintf(name, sizeof name, "00010000_%08X.so", code_crc(k_code));
    // Placed before init, so that the scan at start-up meets it. The manifest names KSEG0 while
    // the folder stands for KUSEG, and neither address may load it afterwards.
    const fs::path module = place(tag_dir("gcc") / "seg-kuseg" / name, "good", manifest_text(""));
    init();
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "manifest " + fs::path(module).replace_extension(".ranges").string() +
                  " names segment 0x80000000, its directory 0x00000000 -- left to the interpreter");
    EXPECT_EQ(overlay_loader_try_load_region(0x00010000), 0);
    EXPECT_EQ(overlay_loader_try_load_region(0x80010000), 0);
}

TEST_F(OverlayLoader, PublishesOnlyModulesUnderTheCacheRoot)
{
    init();
    // The module itself is good; its place outside the cache root is the reason for the null
    // handle.
    const fs::path outside = place(root_ / "elsewhere/00010000_00000000.so", "good", manifest_text(""));
    EXPECT_EQ(overlay_loader_prepare_published(outside.c_str()), nullptr);
    // Under the root this time, but the name lacks the form of an address and a CRC.
    const fs::path badly_named = place(root_ / "cache/x/module.so", "good", manifest_text(""));
    EXPECT_EQ(overlay_loader_prepare_published(badly_named.c_str()), nullptr);

    // The CRC in this name is not that of the code, which does not matter here: the name's form is
    // checked, and the manifest's CRCs decide about the functions.
    const fs::path inside = place(tag_dir("gcc") / "00010000_00000001.so", "good", manifest_text(""));
    OverlayPublished *handle = overlay_loader_prepare_published(inside.c_str());
    ASSERT_NE(handle, nullptr) << overlay_loader_last_msg();
    EXPECT_EQ(overlay_loader_commit_published(handle), 2) << overlay_loader_last_msg();

    // Frozen, a publication is refused and its library closed.
    const fs::path next = place(tag_dir("gcc") / "00010000_00000002.so", "good", manifest_text(""));
    handle = overlay_loader_prepare_published(next.c_str());
    ASSERT_NE(handle, nullptr);
    // Frozen between the two steps, so that the refusal comes from the commit and not from the
    // preparation. TearDown lifts the freeze.
    overlay_loader_set_load_freeze(1);
    EXPECT_EQ(overlay_loader_commit_published(handle), 0);
}

TEST_F(OverlayLoader, AppliesTheEnvironmentAtStartUp)
{
    struct Variable {
        const char *name, *value;
    };
    // The block list mixes commas, blanks and a tab. Its first two addresses are both 0x10000 in
    // physical terms and count once, 0 and junk are dropped, 0200 is read as octal 128, and
    // 0xA0020004 becomes 0x20004, which leaves three entries.
    const Variable k_variables[] = {
        {"PSX_NATIVE_BLOCK", "0x80010000, 0x00010000\t0 0200 junk 0xA0020004"},
        {"PSX_OVERLAY_NATIVE_OFF", "0"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "0"},
        {"PSX_OVERLAY_IRQ_BUDGET", "0x100"},
        {"PSX_OVERLAY_DIFF", "yes"},
        {"PSX_OVERLAY_DIFF_ADDR", "0x80010040"},
    };
    for (const Variable &v : k_variables) setenv(v.name, v.value, 1);
    init();
    for (const Variable &v : k_variables) unsetenv(v.name);
    const OverlayLoaderSettings *settings = overlay_loader_settings();
    ASSERT_EQ(settings->native_block_count, 3);
    EXPECT_EQ(settings->native_block[0], 0x10000u);
    EXPECT_EQ(settings->native_block[1], 0200u);
    EXPECT_EQ(settings->native_block[2], 0x20004u);
    EXPECT_FALSE(settings->native_off);
    EXPECT_TRUE(settings->irq_suppress);
    EXPECT_EQ(settings->irq_rate_limit, 1u) << "a rate of 0 checks every call";
    EXPECT_EQ(settings->irq_budget, 0x100u);
    EXPECT_TRUE(settings->shadow_diff);
    // Kept as written, segment included, unlike the addresses of the block list.
    EXPECT_EQ(settings->shadow_diff_address, 0x80010040u);
    EXPECT_STREQ(overlay_loader_last_msg(), "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80010040");
    EXPECT_EQ(overlay_loader_active(), 1);

    setenv("PSX_NATIVE_BLOCK", "0x80010000", 1);
    // A second init reads the environment afresh: the interrupt variables are gone by now, and
    // irq_suppress has to fall back to false.
    init();
    unsetenv("PSX_NATIVE_BLOCK");
    EXPECT_STREQ(overlay_loader_last_msg(), "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80010000'");
    EXPECT_FALSE(overlay_loader_settings()->irq_suppress);
}

}  // namespace
