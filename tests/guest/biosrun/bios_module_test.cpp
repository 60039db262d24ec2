// BIOS modules built from a dump: recognised dumps, progress lines, the cache file checks, the build
// child's argument vector and failures, and the whole road with our toolchain folder on a dump-shaped
// file (our image with its CRC-32 forced to a recognised revision's): build, cache, reload, boot, guest
// programs with the same results as on the compiled BIOS, and a cached module with another
// code-generation hash rejected.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bios/openbios_exports.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "guest/psx_bios_backend.h"
#include "guest/psx_bios_module.h"
#include "interp/overlay_module.h"
#include "tests/guest/biosrun/bios_dump.h"
#include "tests/guest/biosrun/bios_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t k_scph1001 = 0x37157331u;

// A folder that lives as long as the object. The destructor gives the owner full rights back
// before deleting, and uses the error_code forms so that a failed clean-up throws nothing.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char name[] = "/tmp/korvalith_bios_module_XXXXXX";
        path = mkdtemp(name);
    }
    ~TempDir()
    {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
};

void write_text(const fs::path &p, const std::string &text)
{
    std::ofstream(p, std::ios::binary) << text;
}

std::string read_text(const fs::path &p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An executable folder with a toolchain beside it. With the real toolchain its files link to the
// build's overlay_toolchain and profiles/ describes the dump-shaped image; otherwise the build script
// is the given text.
struct Fixture {
    // Declared first and so destroyed last; every other path of the fixture lies below it.
    TempDir temp;
    fs::path exe_dir, toolchain, dump;

    explicit Fixture(const std::string &fake_script = {})
    {
        exe_dir = temp.path / "game folder";
        toolchain = exe_dir / "overlay_toolchain";
        // An empty script text selects the real toolchain, where a build takes a real compile.
        // Given a text, acquiring a module runs that text as the build script.
        if (fake_script.empty()) {
            bios_dump_make_toolchain(toolchain);
        } else {
            fs::create_directories(toolchain / "profiles");
            const fs::path real = KORVALITH_OVERLAY_TOOLCHAIN;
            fs::create_symlink(real / "python", toolchain / "python");
            fs::create_symlink(real / "compiler.txt", toolchain / "compiler.txt");
            write_text(toolchain / "bios_module_build.py", fake_script);
            // An empty file is enough here, since none of the scripts passed in runs it.
            write_text(toolchain / "korvalith-bios", "");
        }
        // A dump path that a shell would split, expand and unquote.
        const fs::path dumps = temp.path / "my bios's \"dumps\"";
        fs::create_directories(dumps);
        dump = dumps / "SCPH-1001 $(echo x); `y` & *.bin";
        bios_dump_write_scph1001(dump);
    }

    // Asks the runtime's own path function, so the tests look where psx_bios_module_acquire is
    // told to write. The CRC is the forced one, which the dump in this fixture really has.
    std::string cache_path() const
    {
        char path[1400];
        EXPECT_EQ(psx_bios_module_cache_path(exe_dir.c_str(), "SCPH1001", k_scph1001, path, sizeof path), 1);
        return path;
    }
};

// Two parallel lists: texts[i] and fractions[i] come from the same call.
struct Progress {
    std::vector<std::string> texts;
    std::vector<float> fractions;
};

void on_progress(void *context, const char *text, float fraction)
{
    Progress *p = static_cast<Progress *>(context);
    p->texts.push_back(text);
    p->fractions.push_back(fraction);
}

// A build script that records its arguments and then does what `action` says.
std::string fake_script(const std::string &action)
{
    // argv.json lands beside the script, that is in the fixture's toolchain folder, where the test
    // reads it. `out` is the module path that follows --out, ready for the action to use.
    return "import json, os, sys\n"
           "open(os.path.join(os.path.dirname(sys.argv[0]), 'argv.json'), 'w').write(json.dumps(sys.argv[1:]))\n"
           "out = sys.argv[sys.argv.index('--out') + 1]\n" +
           action + "\n";
}

// The events program on the module's BIOS and on the compiled one: what differs, empty when nothing does.
std::string events_on_module_and_compiled(const psx_bios_backend *module, const fs::path &dump)
{
    // Index 0 is the compiled BIOS and index 1 the module. Each run gets a fresh CPU state and the
    // same program and options, so that a difference can only come from the BIOS.
    BiosRunResult results[2];
    for (int with_module = 0; with_module < 2; ++with_module) {
        CPUState c{};
        BiosRunOptions run;
        run.exe = GUEST_EXE;
        run.boot_skip = true;
        // Backend and ROM go together: the module was compiled from the dump, whose last bytes
        // differ from the default ROM.
        if (with_module) {
            run.backend = module;
            run.rom = dump.c_str();
        }
        results[with_module] = bios_run(&c, run);
    }
    const BiosRunResult &compiled = results[0], &native = results[1];
    std::string out;
    // The reference run must have passed by itself, or two equal failures would look like
    // agreement.
    if (!compiled.returned || compiled.result_block[1] != 1u)
        out += "the compiled BIOS's run failed\n";
    if (!native.returned)
        out += "the program did not return on the module\n";
    if (std::memcmp(native.result_block, compiled.result_block, sizeof compiled.result_block) != 0)
        out += "result blocks differ: " + bios_describe_block(native.result_block) + "\n";
    if (native.console != compiled.console)
        out += "consoles differ:\n" + native.console + "\n";
    // Equal results alone would not show that interrupts went through the module's code, so at
    // least one exception entry is asked for.
    if (native.exception_entries == 0)
        out += "no exception entered the module's kernel\n";
    return out;
}

} // namespace

TEST(BiosModule, RecognisedDumpsAndCachePath)
{
    struct Case {
        uint32_t crc, size;
        const char *id;
    };
    // Both CRC and size have to match: the SCPH-5552 checksum with one byte too many is unknown.
    const Case k_cases[] = {
        {0x37157331u, 524288, "SCPH-1001"}, {0xFF3EEB8Cu, 524288, "SCPH-5500"}, {0x8D8CB7E4u, 524288, "SCPH-5501"},
        {0xD786F0B9u, 524288, "SCPH-5552"}, {0xD786F0B9u, 524289, nullptr},     {0x12345678u, 524288, nullptr},
    };
    for (const Case &c : k_cases) {
        const char *id = psx_bios_module_known_id(c.crc, c.size);
        if (c.id)
            EXPECT_STREQ(id, c.id);
        else
            EXPECT_EQ(id, nullptr) << std::hex << c.crc << " " << std::dec << c.size;
    }
    char path[1400];
    ASSERT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH5552", 0xD786F0B9u, path, sizeof path), 1);
    // The folder name contains the host's code-generation hash, the same one the rejection
    // messages below quote. When the generator changes, this literal and those messages change
    // together.
    EXPECT_STREQ(path, "/opt/game/cache/bios/linux-x64/bm1_0bea7895_f2/SCPH5552_D786F0B9.so");
    // A buffer that is too small gives 0 and not a shortened path, which would name another file.
    EXPECT_EQ(psx_bios_module_cache_path("/opt/game", "SCPH5552", 0xD786F0B9u, path, 20), 0);
    // The part after the folder is 58 characters long here, so 1,390 + 58 = 1,448 goes over the
    // limit although the folder alone would fit.
    const std::string deep(1390, 'd');
    EXPECT_EQ(psx_bios_module_cache_path(deep.c_str(), "SCPH5552", 0xD786F0B9u, path, sizeof path), 0)
        << "the path must fit 1,400 bytes";
}

TEST(BiosModule, BuilderLinesBecomeProgress)
{
    struct Case {
        const char *line;
        int shown;
        float fraction;
        const char *text;
    };
    // A builder line falls into one of three groups: a known stage with its own fraction, other
    // text passed on with -1 for no known position, and blank or warning lines that are dropped
    // with 0. Line ends, \r\n included, are cut off.
    const Case k_cases[] = {
        {"dump: /x/SCPH1001.BIN\n", 1, 0.05f, "dump: /x/SCPH1001.BIN"},
        {"emit: 4 units\r\n", 1, 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"  compile: 5 units\n", 1, 0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"self-check: ok\n", 1, 0.90f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED /c/m.so\n", 1, 1.0f, "BIOS backend ready."},
        {"anything else\n", 1, -1.0f, "anything else"},
        {"   \n", 0, 0, nullptr},
        {"warning: opcode 0x2F at 0x1234\n", 0, 0, nullptr},
    };
    for (const Case &c : k_cases) {
        char text[200] = {};
        // No case expects 7, so a shown line that leaves the fraction unwritten fails.
        float fraction = 7;
        EXPECT_EQ(psx_bios_module_progress_line(c.line, text, sizeof text, &fraction), c.shown) << c.line;
        if (c.shown) {
            EXPECT_EQ(fraction, c.fraction) << c.line;
            EXPECT_STREQ(text, c.text);
        }
    }
    const std::string long_line(600, 'z');
    char text[200];
    float fraction;
    ASSERT_EQ(psx_bios_module_progress_line(long_line.c_str(), text, sizeof text, &fraction), 1);
    // The 600 characters are cut to what the buffer holds: 199 and the terminator.
    EXPECT_EQ(std::strlen(text), 199u);
}

// Each load here must fail, and the message tells at which check. The file used has a wrong
// code-generation hash, which can only be read once the module is open, so that message proves the
// permission checks let it through.
TEST(BiosModule, CachedFileMustBeTrustedBeforeItIsOpened)
{
    TempDir temp;
    const fs::path dir = temp.path / "cache";
    fs::create_directories(dir);
    // Set explicitly because the mode of a new folder depends on the umask.
    fs::permissions(dir, fs::perms(0755));
    const fs::path module = dir / "m.so";
    fs::copy_file(KORVALITH_WRONG_HASH_MODULE, module);
    struct Case {
        fs::perms file, folder;
        const char *reason;
    };
    // 0775 adds write permission for the group and 0757 for everybody else; either is refused, on
    // the file as on its folder.
    const Case k_cases[] = {
        {fs::perms(0755), fs::perms(0755), "codegen hash deadbeef != host 0bea7895"}, // opened, then refused
        {fs::perms(0775), fs::perms(0755), "writable by others"},
        {fs::perms(0757), fs::perms(0755), "writable by others"},
        {fs::perms(0755), fs::perms(0775), "module folder"},
        {fs::perms(0755), fs::perms(0777), "module folder"},
    };
    for (const Case &c : k_cases) {
        fs::permissions(module, c.file);
        fs::permissions(dir, c.folder);
        char error[512] = {};
        EXPECT_EQ(psx_bios_module_load(module.c_str(), error, sizeof error), nullptr);
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;
    }
    // The last case left the folder at 0777, which would be reported in place of what the next two
    // loads are about.
    fs::permissions(dir, fs::perms(0755));
    const fs::path link = dir / "link.so";
    // The target is a regular file with acceptable permissions, so the refusal is about the link
    // itself.
    fs::create_symlink(module, link);
    char error[512] = {};
    EXPECT_EQ(psx_bios_module_load(link.c_str(), error, sizeof error), nullptr);
    EXPECT_NE(std::string(error).find("not a regular file"), std::string::npos) << error;
    EXPECT_EQ(psx_bios_module_load((dir / "none.so").c_str(), error, sizeof error), nullptr);
    EXPECT_STREQ(error, "module file missing");
}

namespace {

// Three rows of a hand-made description: the first isolates the cache and leaves, the second sees what
// the dispatcher told the runtime, raises a software interrupt and leaves, the third sees it too.
struct Seen {
    // The masked flag bits as the handler found them: 0 when clear, otherwise the flag's own
    // value.
    uint32_t isolated = 0, soft = 0;
} g_seen[2];
void isolate(OverlayCpuState *ctx)
{
    // Bit 16 of the status register isolates the cache. The handler changes the register directly,
    // so the runtime learns of it only if the dispatcher looks again after the step.
    ctx->cop0[12] |= 0x10000u;
    // A handler picks the next row through pc. 0xBFC00104 is the uncached view of physical
    // 0x1FC00104, the key of the second row.
    ctx->pc = 0xBFC00104u;
}
void raise_soft(OverlayCpuState *ctx)
{
    // Recorded before the registers change below, so this is what the first step led to.
    g_seen[0] = {g_psx_store_hooked & k_psx_store_hooked_isolated, g_psx_irq_quiet.inputs & k_psx_irq_input_soft};
    // Ends the isolation and unmasks software interrupt 0, which the next line makes pending. The
    // global enable in bit 0 stays clear, so no interrupt is taken and the rows run on in order.
    ctx->cop0[12] = (ctx->cop0[12] & ~0x10000u) | 0x100u;
    ctx->cop0[13] = 0x100u;
    ctx->pc = 0xBFC00108u;
}
void finish(OverlayCpuState *ctx)
{
    g_seen[1] = {g_psx_store_hooked & k_psx_store_hooked_isolated, g_psx_irq_quiet.inputs & k_psx_irq_input_soft};
    ctx->cop0[12] = 0;
    ctx->cop0[13] = 0;
    // A pc of 0 ends the dispatch.
    ctx->pc = 0;
}
// Keys are physical addresses in strictly ascending order, as adoption demands; the cases below
// break that order on purpose.
const OverlayBiosRow k_rows[] = {{0x1FC00100u, 0, isolate}, {0x1FC00104u, 0, raise_soft}, {0x1FC00108u, 0, finish}};

// The smallest description that is accepted. Each refusal case starts from a fresh one and spoils
// a single thing, so the failure can be put down to that change.
OverlayBiosModule description()
{
    OverlayBiosModule m{};
    m.magic = OVERLAY_BIOS_MODULE_MAGIC;
    m.size = sizeof m;
    m.rows = k_rows;
    m.row_count = 3;
    m.image_size = 524288;
    m.crc32 = 0x12345678u;
    m.sha256 = "";
    m.image_id = "HANDMADE";
    return m;
}

} // namespace

// First the refusals, which must leave the registry as it was, then one good description that is
// adopted and run. The run goes through isolate, raise_soft and finish, and g_seen keeps what the
// runtime knew between the steps.
TEST(BiosModule, DescriptionsAreCheckedAndTheDispatcherResyncsAfterEveryStep)
{
    const OverlayBiosRow unsorted[] = {k_rows[1], k_rows[0]};
    const OverlayBiosRow twice[] = {k_rows[0], k_rows[0]};
    const OverlayBiosRow empty_row[] = {{0x1FC00100u, 0, nullptr}};
    struct Case {
        const char *name;
        // A plain function pointer takes only lambdas without captures, which is why the row table
        // comes in as a parameter.
        void (*change)(OverlayBiosModule &m, const OverlayBiosRow *rows);
        const OverlayBiosRow *rows;
    };
    const Case k_cases[] = {
        {"another magic", [](OverlayBiosModule &m, const OverlayBiosRow *) { m.magic ^= 1; }, nullptr},
        {"another size", [](OverlayBiosModule &m, const OverlayBiosRow *) { m.size -= 8; }, nullptr},
        {"no rows", [](OverlayBiosModule &m, const OverlayBiosRow *) { m.row_count = 0; }, nullptr},
        {"rows out of order", [](OverlayBiosModule &m, const OverlayBiosRow *r) { m.rows = r; m.row_count = 2; }, unsorted},
        {"a key twice", [](OverlayBiosModule &m, const OverlayBiosRow *r) { m.rows = r; m.row_count = 2; }, twice},
        {"a row without code", [](OverlayBiosModule &m, const OverlayBiosRow *r) { m.rows = r; m.row_count = 1; }, empty_row},
        {"specials counted, none given", [](OverlayBiosModule &m, const OverlayBiosRow *) { m.special_count = 1; }, nullptr},
        {"no image id", [](OverlayBiosModule &m, const OverlayBiosRow *) { m.image_id = nullptr; }, nullptr},
    };
    // Other tests may have registered backends in this process, so the checks compare with this
    // count and not with a fixed number.
    const uint32_t registered = psx_bios_registry_seeded_count();
    for (const Case &c : k_cases) {
        OverlayBiosModule m = description();
        c.change(m, c.rows);
        char error[64] = {};
        EXPECT_EQ(psx_bios_module_adopt(&m, error, sizeof error), nullptr) << c.name;
        EXPECT_STREQ(error, "module descriptor incomplete") << c.name;
    }
    // Neither a description nor an error buffer: still a plain refusal.
    EXPECT_EQ(psx_bios_module_adopt(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(psx_bios_registry_seeded_count(), registered) << "nothing registered";

    // Static because the adopted backend stays registered after the test has ended, and so must
    // what it was made from.
    static const OverlayBiosModule m = description();
    char error[64] = {};
    const psx_bios_backend *b = psx_bios_module_adopt(&m, error, sizeof error);
    ASSERT_NE(b, nullptr) << error;
    EXPECT_EQ(psx_bios_registry_seeded_count(), registered + 1);
    EXPECT_STREQ(b->image->image_id, "HANDMADE");
    EXPECT_EQ(b->image->crc32, 0x12345678u);

    CPUState ctx{};
    // The runtime's flags follow the status register it is pointed at. It is set to this local
    // context for the dispatch and detached afterwards, before the context goes away.
    memory_set_sr_ptr(&ctx.cop0[12]);
    psx_irq_inputs_update(&ctx);
    b->dispatch(&ctx, 0xBFC00100u);
    memory_set_sr_ptr(nullptr);
    psx_irq_inputs_update(nullptr);
    // raise_soft saw the isolation but no software interrupt yet; finish saw the reverse. A
    // dispatcher that updated the runtime only at the end would leave both records without the
    // change.
    EXPECT_EQ(g_seen[0].isolated, k_psx_store_hooked_isolated) << "the isolated cache, told after the first step";
    EXPECT_EQ(g_seen[0].soft, 0u);
    EXPECT_EQ(g_seen[1].isolated, 0u);
    EXPECT_EQ(g_seen[1].soft, k_psx_irq_input_soft) << "the software interrupt, told after the second step";
    EXPECT_EQ(ctx.pc, 0u);
}

TEST(BiosModule, BuildChildGetsAnArgumentVectorAndItsFailuresAreReported)
{
    struct Case {
        const char *action;
        const char *error;
    };
    // Four endings of the build child: an exit code is quoted, death by a signal counts as -1,
    // success without a file is an error, and a file that was written must still pass the load
    // checks.
    const Case k_cases[] = {
        {"sys.exit(2)", "bios_module_build.py exited 2 (see log above)"},
        {"import os, signal; os.kill(os.getpid(), signal.SIGKILL)", "bios_module_build.py exited -1 (see log above)"},
        {"pass", "builder reported success but wrote no module"},
        {"import shutil; shutil.copy('" KORVALITH_WRONG_HASH_MODULE "', out)", "freshly built module rejected: codegen hash deadbeef != host 0bea7895"},
    };
    for (const Case &c : k_cases) {
        // A new fixture for each case, so that no module or argv.json of the case before is found.
        Fixture f(fake_script(c.action));
        char error[512] = {};
        EXPECT_EQ(psx_bios_module_acquire(f.dump.c_str(), f.exe_dir.c_str(), 1, error, sizeof error), nullptr);
        // rfind from position 0 is a prefix test; the message may go on after the expected text.
        EXPECT_EQ(std::string(error).rfind(c.error, 0), 0u) << error;
        // The arguments arrive one by one, the dump path among them exactly as given.
        const std::string argv = read_text(f.toolchain / "argv.json");
        std::string compiler = read_text(f.toolchain / "compiler.txt");
        // compiler.txt may end in a newline, while the argument is the bare path.
        compiler.erase(compiler.find_last_not_of("\r\n ") + 1);
        // Matches Python's json.dumps for these paths: quotes and backslashes are escaped, the
        // rest stays. The folder name with \"dumps\" in it depends on this.
        auto json = [](const std::string &s) {
            std::string out = "\"";
            for (char ch : s)
                out += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
            return out + "\"";
        };
        const std::string want = "[" + json(f.dump.string()) + ", \"--toolchain\", " + json(f.toolchain.string()) +
                                 ", \"--stem\", \"SCPH1001\", \"--out\", " + json(f.cache_path()) +
                                 ", \"--flavor\", \"2\", \"--arch-abi\", \"linux-x64\", \"--compiler\", \"gcc\", "
                                 "\"--gcc\", " +
                                 json(compiler) + "]";
        // substr(1) drops the opening bracket of `want`, so that the --dump option can be put in
        // front of the path.
        EXPECT_EQ(argv, "[\"--dump\", " + want.substr(1)) << c.action;
    }
}

TEST(BiosModule, AcquireRefusals)
{
    // The script would fail with exit code 1. The messages expected below are other ones, which
    // shows that each refusal comes before the builder is started.
    Fixture f(fake_script("sys.exit(1)"));
    char error[512] = {};
    EXPECT_EQ(psx_bios_module_acquire(f.dump.c_str(), f.exe_dir.c_str(), 0, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "not built yet");
    EXPECT_EQ(psx_bios_module_acquire((f.temp.path / "none.bin").c_str(), f.exe_dir.c_str(), 1, error, sizeof error),
              nullptr);
    EXPECT_STREQ(error, "cannot read the BIOS file");
    // Our unchanged ROM has the right size but not a recognised CRC, unlike the fixture's dump.
    EXPECT_EQ(psx_bios_module_acquire(OPENBIOS_ROM_FILE, f.exe_dir.c_str(), 1, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no shipped profile matches this image (size/CRC)");
    const fs::path bare = f.temp.path / "bare";
    fs::create_directories(bare);
    EXPECT_EQ(psx_bios_module_acquire(f.dump.c_str(), bare.c_str(), 1, error, sizeof error), nullptr);
    EXPECT_STREQ(error, "no overlay toolchain beside the executable (or no compiler)");
    EXPECT_EQ(psx_bios_module_supported(bare.c_str()), 0);
    EXPECT_EQ(psx_bios_module_supported(f.exe_dir.c_str()), 1);
    EXPECT_EQ(psx_bios_module_is_cached(f.dump.c_str(), f.exe_dir.c_str()), 0);
}

TEST(BiosModule, BuildsCachesReloadsBootsAndRejectsAnotherHash)
{
    // Set before the child is forked, so that it and the builder it starts inherit the flags. It
    // stays set for tests that run later in this process.
    setenv("KORVALITH_BIOS_MODULE_CFLAGS", "-O0", 1);
    Fixture f;
    const std::string cache = f.cache_path();

    // The build, in a child process, so that this one loads the module from the cache afterwards.
    EXPECT_EXIT(
        {
            Progress p;
            psx_bios_module_set_progress(on_progress, &p);
            char error[512] = {};
            const psx_bios_backend *b = psx_bios_module_acquire(f.dump.c_str(), f.exe_dir.c_str(), 1, error, sizeof error);
            int bad = 0;
            if (!b) {
                std::fprintf(stderr, "acquire failed: %s\n", error);
                bad = 1;
            } else if (p.texts.size() < 6 || p.texts[1] != "dump: " + f.dump.string() || p.fractions[0] != 0.02f ||
                       p.fractions.back() != 1.0f) {
                // Wanted are at least six notes, the first at 0.02, the second naming the dump and
                // the last at 1.0.
                std::fprintf(stderr, "progress: %zu notes, second '%s'\n", p.texts.size(),
                             p.texts.size() > 1 ? p.texts[1].c_str() : "");
                bad = 1;
            }
            std::exit(bad);
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(fs::is_regular_file(cache));
    // Climbs from the hash folder to the one right below exe_dir, and each folder created on the
    // way must have mode 0700.
    for (fs::path dir = fs::path(cache).parent_path(); dir != f.exe_dir; dir = dir.parent_path())
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all) << dir << ": this user's alone";
    EXPECT_EQ(psx_bios_module_is_cached(f.dump.c_str(), f.exe_dir.c_str()), 1);
    // The next child deletes the cached file; this copy restores it without a second build.
    const fs::path kept = f.temp.path / "built.so";
    fs::copy_file(cache, kept);

    // A cached module of another generator version is refused, deleted, and not rebuilt without leave.
    EXPECT_EXIT(
        {
            fs::remove(cache);
            fs::copy_file(KORVALITH_WRONG_HASH_MODULE, cache);
            fs::permissions(cache, fs::perms(0755));
            char e[512] = {};
            const psx_bios_backend *b = psx_bios_module_acquire(f.dump.c_str(), f.exe_dir.c_str(), 0, e, sizeof e);
            const std::string want =
                "cached module " + cache + " rejected: codegen hash deadbeef != host 0bea7895 (rebuilding)";
            const bool ok = !b && std::strcmp(e, "not built yet") == 0 && psx_bios_module_last_message() == want &&
                            !fs::exists(cache);
            if (!ok)
                std::fprintf(stderr, "error '%s', note '%s'\n", e, psx_bios_module_last_message());
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The child's registry ended with its process, but its changes to the disk are visible here.
    EXPECT_FALSE(fs::exists(cache));

    // The built module, cached again, is reloaded here.
    fs::copy_file(kept, cache);
    char error[512] = {};
    // With building not allowed, a backend can only come from the cached file.
    const psx_bios_backend *module = psx_bios_module_acquire(f.dump.c_str(), f.exe_dir.c_str(), 0, error, sizeof error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_NE(std::string(psx_bios_module_last_message()).find("loaded " + cache + " (SCPH-1001, CRC 37157331)"),
              std::string::npos)
        << psx_bios_module_last_message();
    // Two backends describe this CRC, the built-in slot without code and the module. Getting the
    // slot would give a BIOS that cannot be dispatched.
    EXPECT_NE(module, psx_bios_builtin_registry[1]) << "the module, not the retail slot without code";
    EXPECT_EQ(module->image->crc32, k_scph1001);
    EXPECT_EQ(module->image->bundled, 0u);
    EXPECT_EQ(psx_bios_module_acquire(f.dump.c_str(), f.exe_dir.c_str(), 0, error, sizeof error), module)
        << "registered once";

    // The module's compiled BIOS boots the dump from the reset vector.
    CPUState ctx{};
    BiosRunOptions o;
    o.backend = module;
    o.rom = f.dump.c_str();
    o.boot_skip = true;
    // No program and no disc are given, so the vblank limit is the expected end of this run.
    o.max_vblanks = 20;
    // The counter runs on across runs, so the check uses the difference.
    const uint64_t hits = g_dispatch_static_hits;
    const BiosRunResult r = bios_run(&ctx, o);
    EXPECT_TRUE(r.stopped_at_limit);
    EXPECT_NE(r.shell_entry_cycle, 0u);
    EXPECT_EQ(std::memcmp(&g_psx_ram[0xB000], "TTY0", 4), 0) << "the kernel set up its console";
    // The kernel's calls through the boot (its drive waits take the interrupt, with no call per poll).
    EXPECT_GT(g_dispatch_static_hits - hits, 100u);

    // The events program (its compiled image) side-loaded on the module's BIOS leaves what it leaves on
    // the compiled BIOS: kernel calls, events, the vblank interrupts and their returns.
    EXPECT_EQ(events_on_module_and_compiled(module, f.dump), "");
}

// The same comparison as at the end of the test above, for a module from the other compiler:
// acquire builds and loads it, then the program's results must equal those on the compiled BIOS.
TEST(BiosModule, BuiltWithTccRunsTheEventsProgramAsTheCompiledBios)
{
    Fixture f;
    // No gcc named and none found: the toolchain's tcc builds the module.
    fs::remove(f.toolchain / "compiler.txt");
    fs::create_directories(f.toolchain / "tcc");
    fs::create_symlink(fs::path(KORVALITH_OVERLAY_TOOLCHAIN) / "tcc" / "tcc", f.toolchain / "tcc" / "tcc");
    // The child exits with 0 only if nothing differs and the last message begins with "loaded ".
    // When acquiring fails, its error takes the place of the differences and is printed.
    EXPECT_EXIT(
        {
            char error[512] = {};
            const psx_bios_backend *b = psx_bios_module_acquire(f.dump.c_str(), f.exe_dir.c_str(), 1, error, sizeof error);
            const std::string differences = b ? events_on_module_and_compiled(b, f.dump) : std::string(error);
            std::fprintf(stderr, "%s", differences.c_str());
            std::exit(differences.empty() && std::string(psx_bios_module_last_message()).find("loaded ") == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
