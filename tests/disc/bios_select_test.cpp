/*
 * Checks how a BIOS image is found, matched to compiled code and activated, and what the player is
 * told when that fails. Small image files in a temporary folder meet a faked registry of backends,
 * and the fakes record the messages, the module builds asked for and the backend made active. The
 * tests call the path helpers, the run resolution, the search near the executable and the
 * launcher's check, then compare results with those records. The selection code keeps state
 * between calls: a first run resolution teaches it the executable folder, which module support
 * depends on, so several tests make that call before the one they check.
 */
#include "disc/bios_select.h"

#include "disc/digest.h"
#include "disc/disc_select.h"
#include "disc_fixtures.h"
#include "fakes/fakes.h"
#include "host/host_globals.h"
#include "launcher/launcher_ng_capi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace disc_test;

// The second argument of fake_rom is the CRC32 the image has to show, so images 1 and 2 match the
// descriptors below. Images 0 and 3 have no chosen CRC; tests that need one compute it.
std::vector<uint8_t> rom_of(int which)
{
    switch (which) {
    case 0: return fake_rom(1);             // our own OpenBIOS stand-in
    case 1: return fake_rom(2, 0x37157331u); // a SCPH-1001 dump
    case 2: return fake_rom(3, 0xFF3EEB8Cu); // a SCPH-5500 dump
    default: return fake_rom(4);            // something else
    }
}

// Computed at start-up from the image itself. It has to stay above k_openbios_image, which copies
// the value: objects in one source file are initialised in order of definition.
const uint32_t k_openbios_crc = [] { auto r = rom_of(0); return crc32_compute(r.data(), r.size()); }();
const struct psx_bios_image k_openbios_image = {0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 524288, k_openbios_crc, 0, "", "OPENBIOS", 1};
const struct psx_bios_image k_scph1001_image = {0x500, 0x8500, 0x10000, 0x30000, 0x80001720, 524288, 0x37157331u, 0, "", "SCPH-1001", 0};
void no_dispatch(CPUState *, uint32_t) {}
void no_dispatch_call(CPUState *, uint32_t, uint32_t) {}
// The dispatch functions do nothing, but their addresses are not null, and that is what makes a
// backend count as having code. k_scph1001_described differs from k_scph1001 in just this.
const psx_bios_backend k_openbios = {&k_openbios_image, no_dispatch, no_dispatch_call, nullptr, 0, nullptr, 0};
const psx_bios_backend k_scph1001 = {&k_scph1001_image, no_dispatch, no_dispatch_call, nullptr, 0, nullptr, 0};
// The retail slot of a build that compiled only our own BIOS: the image described, no code.
const psx_bios_backend k_scph1001_described = {&k_scph1001_image, nullptr, nullptr, nullptr, 0, nullptr, 0};
const struct psx_bios_image k_module_image = {0, 0, 0, 0, 0, 524288, 0xFF3EEB8Cu, 0, "", "SCPH-5500", 0};
// Not placed in any registry here. It is reached through fakes::bios.acquired, as the result of a
// module build, and its image carries the CRC of rom_of(2).
const psx_bios_backend k_module = {&k_module_image, no_dispatch, no_dispatch_call, nullptr, 0, nullptr, 0};

class BiosSelect : public ::testing::Test {
protected:
    // The order matters: the fakes are reset first, then the registry and the selection settings
    // are put in place. GoogleTest builds a new fixture for each test, so settings a test changes
    // are set again here before the next one.
    void SetUp() override
    {
        fakes::reset();
        fakes::set_registry({&k_openbios, &k_scph1001});
        bios_select_set_openbios_allowed(true);
        bios_select_set_bundled_path("bios/openbios.bin");
        bios_select_set_game_name("Velko Drift");
        app = dir / "app";
        // Kept in a member because the code under test receives its c_str(); a local string would
        // leave that pointer dangling once SetUp returns.
        argv0 = (app / "game").string();
        bios_select_set_argv0(argv0.c_str());
        write_file(app / "game", std::string("exe"));
        write_file(app / "bios" / "openbios.bin", rom_of(0));
        write_file(dir / "dumps" / "scph1001.bin", rom_of(1));
        write_file(dir / "dumps" / "SCPH5500.BIN", rom_of(2));
        write_file(dir / "dumps" / "other.bin", rom_of(3));
        // One byte less than the required 524288, for the launcher's size check.
        write_file(dir / "dumps" / "short.bin", std::vector<uint8_t>(524287, 1));
    }
    TempDir dir;
    fs::path app;
    std::string argv0;
};

// Before the first run resolution the executable folder is unknown, so no module is ever offered.
TEST_F(BiosSelect, NoModulesBeforeTheRunIsResolved)
{
    // Support is switched on here, so it is the unknown folder that keeps the module models out of
    // the accepted list.
    fakes::bios.module_supported = true;
    EXPECT_EQ("SCPH-1001 (512 KB)", bios_accepted_images());
    EXPECT_FALSE(validate_bios_for_launch(dir / "dumps" / "SCPH5500.BIN"));
    // Zero calls show that the dump was refused before a build was tried, not after one failed.
    EXPECT_EQ(0, fakes::bios.acquire_calls);
    ASSERT_EQ(1u, fakes::messages.size());
    EXPECT_EQ("BIOS Mismatch", fakes::messages[0].title);
}

TEST_F(BiosSelect, ModelTokens)
{
    struct Case {
        const char *path, *token;
    };
    // The expected token is the file name without folder and last extension, in upper case, and
    // without what stands before a dash. So "ps-scph1001.rom" gives SCPH1001, while
    // "SCPH-1001.BIN" keeps just 1001, and "a.b.c" loses only ".c".
    const Case k_cases[] = {{"scph1001.bin", "SCPH1001"}, {"SCPH1001.BIN", "SCPH1001"}, {"dir/ps-scph1001.rom", "SCPH1001"},
                            {"SCPH-1001.BIN", "1001"},   {"noext", "NOEXT"},          {"", ""},
                            {"a.b.c", "A.B"}};
    for (const Case &c : k_cases)
        EXPECT_EQ(c.token, KorvalithV4::bios_model_token(c.path)) << c.path;
}

TEST_F(BiosSelect, SiblingSearch)
{
    // A near miss placed beside the right file: same model and same content, but its dash gives it
    // another token.
    write_file(dir / "dumps" / "SCPH-1001.BIN", rom_of(1));
    write_file(dir / "dumps" / "notes.txt", std::string("x"));
    // Lies in a bios folder below the requested one, so finding it takes a look into that
    // subfolder as well as a token match.
    write_file(dir / "nested" / "bios" / "ps-scph7001.rom", rom_of(3));
    struct Case {
        fs::path request, expect;
    };
    const Case k_cases[] = {
        {dir / "dumps" / "SCPH1001.BIN", dir / "dumps" / "scph1001.bin"},  // same token, other case
        {dir / "dumps" / "scph5500.bin", dir / "dumps" / "SCPH5500.BIN"},
        {dir / "dumps" / "other.bin", dir / "dumps" / "other.bin"},        // exists as named
        {dir / "nested" / "SCPH7001.BIN", dir / "nested" / "bios" / "ps-scph7001.rom"},
        {dir / "dumps" / "SCPH9999.BIN", dir / "dumps" / "SCPH9999.BIN"},  // nothing: unchanged
    };
    // resolve_bios_rom returns a path in all cases. When nothing matches it hands back the
    // request, so a caller still has to check that the file exists.
    for (const Case &c : k_cases)
        EXPECT_EQ(c.expect, KorvalithV4::resolve_bios_rom(c.request)) << c.request;
    // SCPH-1001.BIN has the token 1001, which no sibling search for SCPH1001 matches.
    fs::remove(dir / "dumps" / "scph1001.bin");
    EXPECT_EQ(dir / "dumps" / "SCPH1001.BIN", KorvalithV4::resolve_bios_rom(dir / "dumps" / "SCPH1001.BIN"));
}

TEST_F(BiosSelect, BackendForFile)
{
    // Both start at 1, a value no expected result has, so a call that left them untouched would
    // fail the checks.
    uint32_t crc = 1;
    uint64_t size = 1;
    EXPECT_EQ(&k_scph1001, bios_backend_for_file(dir / "dumps" / "scph1001.bin", &crc, &size));
    EXPECT_EQ(0x37157331u, crc);
    EXPECT_EQ(524288u, size);
    // Both output pointers may be null when the caller wants just the backend.
    EXPECT_EQ(&k_openbios, bios_backend_for_file(app / "bios" / "openbios.bin", nullptr, nullptr));
    EXPECT_EQ(nullptr, bios_backend_for_file(dir / "dumps" / "other.bin", &crc, &size));
    write_file(dir / "empty.bin", std::string());
    // Set to 7 so that the 0 expected below must have been written by the call: an empty file
    // reports its size even though no backend matches.
    size = 7;
    EXPECT_EQ(nullptr, bios_backend_for_file(dir / "empty.bin", nullptr, &size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, bios_backend_for_file(dir / "missing.bin", nullptr, &size));
}

TEST_F(BiosSelect, RunResolution)
{
    struct Case {
        const char *what;
        bool allowed;
        std::string request;
        // When false, the given path does not decide the choice: the "request not explicit" case
        // names a good retail dump and still gets the bundled image.
        bool explicit_request;
        // An empty path means that no BIOS could be settled on.
        fs::path expect;
        std::vector<std::string> titles;
        bool module_supported = false;
        // What the faked module build returns; null makes the build fail.
        const psx_bios_backend *acquired = nullptr;
    };
    const fs::path bundled = app / "bios" / "openbios.bin";
    const Case k_cases[] = {
        {"retail dump chosen", true, (dir / "dumps" / "scph1001.bin").string(), true, dir / "dumps" / "scph1001.bin", {}},
        {"found by its token", true, (dir / "dumps" / "SCPH1001.BIN").string(), true, dir / "dumps" / "scph1001.bin", {}},
        {"foreign dump, fallback", true, (dir / "dumps" / "other.bin").string(), true, bundled, {"BIOS Mismatch"}},
        {"foreign dump, no fallback", false, (dir / "dumps" / "other.bin").string(), true, {}, {"BIOS Mismatch"}},
        {"nothing chosen", true, "", false, bundled, {}},
        {"nothing chosen, no fallback", false, "", false, {}, {"Velko Drift — PlayStation BIOS needed"}},
        {"request not explicit", true, (dir / "dumps" / "scph1001.bin").string(), false, bundled, {}},
        {"module built", true, (dir / "dumps" / "SCPH5500.BIN").string(), true, dir / "dumps" / "SCPH5500.BIN",
         {"Preparing your BIOS"}, true, &k_module},
        {"module fails", false, (dir / "dumps" / "SCPH5500.BIN").string(), true, {}, {"Preparing your BIOS", "BIOS Not Prepared"},
         true, nullptr},
    };
    // Messages and settings are renewed for each case, because all cases share one fixture and a
    // title left from the case before would spoil the comparison.
    for (const Case &c : k_cases) {
        fakes::messages.clear();
        bios_select_set_openbios_allowed(c.allowed);
        fakes::bios.module_supported = c.module_supported;
        fakes::bios.acquired = c.acquired;
        const fs::path got = resolve_bios_for_runtime(c.request.c_str(), argv0.c_str(), c.explicit_request);
        EXPECT_EQ(c.expect, got) << c.what;
        std::vector<std::string> titles;
        for (const auto &m : fakes::messages)
            titles.push_back(m.title);
        // Comparing whole lists checks the number and order of the messages too: a failed build
        // must show the notice first and the failure second.
        EXPECT_EQ(c.titles, titles) << c.what;
        // The loop does not clear the active backend between cases, so it is compared only where a
        // path came back; after a refusal it may still be the one from an earlier case.
        if (!got.empty()) {
            // The registry does not know the SCPH-5500 dump, so the lookup gives null for it and
            // the expected backend becomes k_module. For the other files the registry's own match
            // is expected.
            EXPECT_EQ(bios_backend_for_file(got, nullptr, nullptr) ? bios_backend_for_file(got, nullptr, nullptr) : &k_module,
                      fakes::bios.active)
                << c.what;
        }
    }
}

TEST_F(BiosSelect, MismatchAndPromptTexts)
{
    resolve_bios_for_runtime(nullptr, argv0.c_str(), false); // learn the executable folder
    fakes::messages.clear();
    EXPECT_FALSE(validate_bios_for_launch(dir / "dumps" / "other.bin"));
    // Image 3 has no fixed CRC, so the expected text is built from the computed one.
    const uint32_t crc = [&] { auto r = rom_of(3); return crc32_compute(r.data(), r.size()); }();
    char expect[512];
    std::snprintf(expect, sizeof expect,
                  "That BIOS (524288 bytes, CRC32 %08X) is not an image this build was compiled from.\n\nThis build "
                  "accepts: SCPH-1001 (512 KB)\n\nThe compiled-in code would execute against mismatched data and crash.",
                  crc);
    ASSERT_EQ(1u, fakes::messages.size());
    EXPECT_EQ(expect, fakes::messages[0].text);

    fakes::messages.clear();
    EXPECT_FALSE(validate_bios_for_launch(dir / "missing.bin"));
    // A file that cannot be read is reported like a mismatch, with zero size and zero CRC, instead
    // of having a message of its own.
    EXPECT_NE(std::string::npos, fakes::messages[0].text.find("(0 bytes, CRC32 00000000)"));

    fakes::bios.module_supported = true;
    // The compiled-in image comes first, then the models a module can be built for. SCPH-1001 is
    // not repeated among those, since this registry already has code for it.
    EXPECT_EQ("SCPH-1001 (512 KB), SCPH-5500 (512 KB, built on first use), SCPH-5501 (512 KB, built on first use), "
              "SCPH-5552 (512 KB, built on first use)",
              bios_accepted_images());
    // Switched off again so that the prompt text below names the compiled-in image alone.
    fakes::bios.module_supported = false;

    fakes::messages.clear();
    bios_select_set_openbios_allowed(false);
    // The prompt has two outputs, a message box and a line on stderr. Capturing starts before the
    // call so that both can be checked.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(resolve_bios_for_runtime(nullptr, argv0.c_str(), false).empty());
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(1u, fakes::messages.size());
    EXPECT_EQ("information", fakes::messages[0].kind);
    EXPECT_EQ("Velko Drift requires a PlayStation BIOS.\n\nStep 1 of 2 — PlayStation BIOS\n\nIn the next window, select "
              "your PlayStation BIOS dump. This build requires the exact image it was compiled from: SCPH-1001 (512 KB). "
              "Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console or otherwise legally obtain "
              "it.\n\n(This is NOT the game disc — that is asked for next.)",
              fakes::messages[0].text);
    EXPECT_NE(std::string::npos,
              err.find("korvalith: headless — cannot prompt for 'Velko Drift — Step 1 of 2: select PlayStation BIOS "
                       "(SCPH-1001 (512 KB))'.\n  Supply it on the command line:  --bios <path>"));
    // The same call now takes the other branch: with g_headless false, the text on stderr blames
    // the missing file picker instead of the headless run.
    g_headless = false;
    testing::internal::CaptureStderr();
    resolve_bios_for_runtime(nullptr, argv0.c_str(), false);
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(
                                     "korvalith: no graphical file picker on this platform — 'Velko Drift — Step 1 of 2: "
                                     "select PlayStation BIOS (SCPH-1001 (512 KB))'\n  must be supplied on the command "
                                     "line:  --bios <path>\n  Example:  ./<game-exe> --game game.toml --bios"));
}

TEST_F(BiosSelect, ModuleTexts)
{
    fakes::bios.module_supported = true;
    resolve_bios_for_runtime(nullptr, argv0.c_str(), false); // learn the executable folder
    fakes::messages.clear();
    // This reason must appear word for word inside the failure message checked below.
    fakes::bios.acquire_error = "no compiler found";
    EXPECT_FALSE(validate_bios_for_launch(dir / "dumps" / "SCPH5500.BIN"));
    ASSERT_EQ(2u, fakes::messages.size());
    EXPECT_EQ("information", fakes::messages[0].kind);
    EXPECT_EQ("SCPH-5500 is not part of this build, so it will be compiled from your own image now. This happens once "
              "and can take a minute; the game starts when it finishes.",
              fakes::messages[0].text);
    EXPECT_EQ("BIOS Not Prepared", fakes::messages[1].title);
    EXPECT_EQ("Could not build a backend for this BIOS: no compiler found\n\nSee the log beside the executable. Clear the "
              "BIOS field to play on the bundled OpenBIOS.",
              fakes::messages[1].text);
    // Already built once: no notice, the module is loaded.
    fakes::messages.clear();
    // The cache is keyed by the path of the dump, so this must be the same string that is
    // validated below.
    fakes::bios.cached = {(dir / "dumps" / "SCPH5500.BIN").string()};
    fakes::bios.acquired = &k_module;
    EXPECT_TRUE(validate_bios_for_launch(dir / "dumps" / "SCPH5500.BIN"));
    EXPECT_TRUE(fakes::messages.empty());
    EXPECT_EQ(&k_module, fakes::bios.active);
}

// A dump of the retail slot that has no code yet is built into a module, never activated as it stands:
// that would boot nothing.
TEST_F(BiosSelect, RetailSlotWithoutCodeNeedsAModule)
{
    fakes::set_registry({&k_openbios, &k_scph1001_described});
    const fs::path dump = dir / "dumps" / "scph1001.bin";
    // The CRC matches the retail slot, yet the lookup gives null because that slot has no dispatch
    // code. The next line shows that the other slot is still found.
    EXPECT_EQ(nullptr, bios_backend_for_file(dump, nullptr, nullptr));
    EXPECT_EQ(&k_openbios, bios_backend_for_file(app / "bios" / "openbios.bin", nullptr, nullptr));
    EXPECT_EQ("(this build ships its own BIOS)", bios_accepted_images());

    // Without module support the dump is treated as a foreign one: a mismatch message, then the
    // bundled image, as that fallback is allowed.
    EXPECT_EQ(app / "bios" / "openbios.bin", resolve_bios_for_runtime(dump.c_str(), argv0.c_str(), true));
    EXPECT_EQ(std::vector<std::string>{"BIOS Mismatch"}, [] {
        std::vector<std::string> titles;
        for (const auto &m : fakes::messages)
            titles.push_back(m.title);
        return titles;
    }());
    EXPECT_EQ(&k_openbios, fakes::bios.active);

    fakes::messages.clear();
    fakes::bios.module_supported = true;
    fakes::bios.cached = {dump.string()};
    fakes::bios.acquired = &k_module;
    // SCPH-1001 has moved into the list of models built on first use, since its slot holds a
    // description and no code.
    EXPECT_EQ("SCPH-1001 (512 KB, built on first use), SCPH-5500 (512 KB, built on first use), SCPH-5501 (512 KB, "
              "built on first use), SCPH-5552 (512 KB, built on first use)",
              bios_accepted_images());
    EXPECT_EQ(dump, resolve_bios_for_runtime(dump.c_str(), argv0.c_str(), true));
    // The counter has run since SetUp, so 1 also proves that the first resolution above, without
    // module support, asked for no build.
    EXPECT_EQ(1, fakes::bios.acquire_calls);
    EXPECT_EQ(&k_module, fakes::bios.active);
    EXPECT_TRUE(fakes::messages.empty());
}

TEST_F(BiosSelect, BundledImageMissingAndSetupHost)
{
    fs::remove(app / "bios" / "openbios.bin");
    EXPECT_TRUE(resolve_bios_for_runtime(nullptr, argv0.c_str(), false).empty());
    ASSERT_EQ(1u, fakes::messages.size());
    EXPECT_EQ("Bundled BIOS Missing", fakes::messages[0].title);
    EXPECT_EQ("This build ships its own BIOS (OPENBIOS), but the bundled image is missing or does not match.\n\nExpected "
              "next to the executable:\nbios/openbios.bin\n\nReinstall or rebuild.",
              fakes::messages[0].text);

    // The file exists and has the full size, but its CRC is not the one in the registry, so it
    // must be refused just like a missing file.
    write_file(app / "bios" / "openbios.bin", rom_of(3)); // present but altered
    fakes::messages.clear();
    EXPECT_TRUE(resolve_bios_for_runtime(nullptr, argv0.c_str(), false).empty());
    // at(0) throws when no message was recorded, so a missing message fails this test and does not
    // read past the end of the list.
    EXPECT_EQ("Bundled BIOS Missing", fakes::messages.at(0).title);

    // An empty registry is how a setup host looks to the selection code. It gets its own message,
    // although the altered image still lies in the folder.
    fakes::set_registry({});
    fakes::messages.clear();
    EXPECT_TRUE(resolve_bios_for_runtime(nullptr, argv0.c_str(), false).empty());
    EXPECT_EQ("Setup host — finish Generate & rebuild", fakes::messages.at(0).title);
}

TEST_F(BiosSelect, RememberedBiosIsTheCandidate)
{
    // The null request leaves the choice to the path remembered in bios.cfg.
    write_cached_path(argv0.c_str(), "bios.cfg", dir / "dumps" / "scph1001.bin");
    EXPECT_EQ(dir / "dumps" / "scph1001.bin", resolve_bios_for_runtime(nullptr, argv0.c_str(), false));
    // An empty remembered path counts as none, so the choice goes back to the bundled image.
    write_cached_path(argv0.c_str(), "bios.cfg", "");
    EXPECT_EQ(app / "bios" / "openbios.bin", resolve_bios_for_runtime(nullptr, argv0.c_str(), false));
}

TEST_F(BiosSelect, DiscoveryNearTheExecutable)
{
    const fs::path deep = dir / "a" / "b" / "c";
    const std::string deep_argv0 = (deep / "game").string();
    // At this point the folders do not exist yet; the search must come back empty and not fail on
    // them.
    EXPECT_TRUE(discover_retail_bios_near(deep_argv0.c_str()).empty());
    // Two levels above the executable's folder, inside a firmware subfolder, so the search has to
    // climb and look into subfolders on the way.
    write_file(dir / "a" / "firmware" / "SCPH-1001.BIN", rom_of(1));
    EXPECT_EQ(dir / "a" / "firmware" / "SCPH-1001.BIN", discover_retail_bios_near(deep_argv0.c_str()));
    write_file(dir / "a" / "b" / "bios" / "scph1001.bin", rom_of(1)); // nearer wins
    EXPECT_EQ(dir / "a" / "b" / "bios" / "scph1001.bin", discover_retail_bios_near(deep_argv0.c_str()));
    // The nearest file with the best name but the wrong content: the CRC decides, not the name,
    // and the search goes on.
    write_file(dir / "a" / "b" / "c" / "SCPH1001.BIN", rom_of(3)); // not an accepted image: passed over
    EXPECT_EQ(dir / "a" / "b" / "bios" / "scph1001.bin", discover_retail_bios_near(deep_argv0.c_str()));

    // Setup host: only an exact SCPH-1001 dump counts.
    fakes::set_registry({});
    EXPECT_EQ(dir / "a" / "b" / "bios" / "scph1001.bin", discover_retail_bios_near(deep_argv0.c_str()));
    fs::remove(dir / "a" / "b" / "bios" / "scph1001.bin");
    // Same name, but now an SCPH-5500 image. It is passed over and the search climbs to the
    // firmware folder.
    write_file(dir / "a" / "b" / "bios" / "scph1001.bin", rom_of(2));
    EXPECT_EQ(dir / "a" / "firmware" / "SCPH-1001.BIN", discover_retail_bios_near(deep_argv0.c_str()));
}

TEST_F(BiosSelect, LauncherCheck)
{
    struct Case {
        const char *what;
        std::string path;
        bool allowed;
        std::vector<const psx_bios_backend *> registry;
        bool module_supported;
        bool cached;
        // These flags are independent: ok = 1 with crc_mismatch = 1 is an image that is accepted
        // with a warning, and needs_prepare = 1 comes with ok = 0 until the module has been built.
        int ok, crc_mismatch, needs_prepare;
        std::string message;
    };
    const std::vector<const psx_bios_backend *> both = {&k_openbios, &k_scph1001};
    const std::vector<const psx_bios_backend *> open_only = {&k_openbios};
    char other[96];
    {
        auto r = rom_of(3);
        std::snprintf(other, sizeof other, "CRC32 %08X (this build expects SCPH-1001, CRC32 37157331).",
                      crc32_compute(r.data(), r.size()));
    }
    char openbios_crc[96];
    // OpenBIOS picked by hand is still compared with the retail CRC, so the expected text shows
    // its own CRC next to the SCPH-1001 one.
    std::snprintf(openbios_crc, sizeof openbios_crc, "CRC32 %08X (this build expects SCPH-1001, CRC32 37157331).",
                  k_openbios_crc);
    const std::string dumps = (dir / "dumps").string();
    const Case k_cases[] = {
        {"empty, shipped", "", true, both, false, false, 1, 0, 0, "Using bundled OpenBIOS."},
        {"empty, setup host", "", true, {}, false, false, 1, 0, 0,
         "OpenBIOS will be emitted on Generate & rebuild (optional: pick SCPH1001.BIN). Play uses build-release/ after rebuild."},
        {"empty, not allowed", "", false, both, false, false, 0, 0, 0, "PlayStation BIOS required (SCPH1001.BIN)."},
        {"shipped only", dumps + "/scph1001.bin", true, open_only, false, false, 0, 0, 0,
         "This build runs its bundled OpenBIOS only; a retail BIOS cannot be selected. Clear the BIOS field to play."},
        {"missing", dumps + "/none.bin", true, both, false, false, 0, 0, 0, "BIOS file not found."},
        {"short", dumps + "/short.bin", true, both, false, false, 0, 0, 0,
         "BIOS must be exactly 524288 bytes (got 524287). Use SCPH1001.BIN."},
        {"retail", dumps + "/scph1001.bin", true, both, false, false, 1, 0, 0, "SCPH1001.BIN (CRC OK)."},
        {"openbios chosen", (app / "bios" / "openbios.bin").string(), true, both, false, false, 1, 1, 0, openbios_crc},
        {"unknown", dumps + "/other.bin", true, both, false, false, 0, 1, 0,
         "This BIOS is not compiled into this build and cannot be added to it. Use one this build accepts, or clear "
         "the field for OpenBIOS."},
        {"module needed", dumps + "/SCPH5500.BIN", true, both, true, false, 0, 0, 1,
         "SCPH-5500 (CRC OK). Prepare it once for this build (about a minute); then it is ready every launch."},
        {"module ready", dumps + "/SCPH5500.BIN", true, both, true, true, 1, 0, 0, "SCPH-5500 (CRC OK, ready)."},
        {"setup host, any 512 KiB", dumps + "/other.bin", true, {}, false, false, 1, 1, 0, other},
    };
    for (const Case &c : k_cases) {
        fakes::set_registry(c.registry);
        fakes::bios.module_supported = c.module_supported;
        // The cache holds either this case's own path or nothing, which is all that separates
        // "module ready" from "module needed".
        fakes::bios.cached = c.cached ? std::vector<std::string>{c.path} : std::vector<std::string>{};
        bios_select_set_openbios_allowed(c.allowed);
        MirselLauncherCBiosVerify v;
        // Filled with a pattern that is not zero, so a field the check forgets to write cannot
        // pass as an expected 0.
        std::memset(&v, 0x5A, sizeof v);
        // The return value says that the result was filled in, not that the BIOS is good: it is 1
        // for refused files too, and the verdict is in v.ok.
        ASSERT_EQ(1, ae_bios_verify(c.path.c_str(), &v)) << c.what;
        EXPECT_EQ(c.ok, v.ok) << c.what;
        EXPECT_EQ(c.crc_mismatch, v.crc_mismatch) << c.what;
        EXPECT_EQ(c.needs_prepare, v.needs_prepare) << c.what;
        EXPECT_EQ(0, v.fixed_bios) << c.what;
        EXPECT_EQ(c.message, v.message) << c.what;
    }
    // With nowhere to write the result, the call has to return 0 and not touch the pointer.
    EXPECT_EQ(0, ae_bios_verify("x", nullptr));
}

} // namespace
