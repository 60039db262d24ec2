// The demo package the build makes: the EXE, the disc image (read back through the disc layer, also
// as a CHD copy made with chdman), the generator seeds and game.toml.
#include "config/config_loader.h"
#include "disc/iso_reader.h"
#include "guest/ps1_exe_parser.h"

extern "C" {
#include "demo/logic/formats.h"
#include "demo/logic/vd_game.h"
}

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Checks what the build produced, at paths compiled in as macros, by comparing whole byte vectors:
// one side comes from a host file through read_file, the other from the disc image through
// disc_file. Both helpers return an empty vector when they fail, so a comparison proves something
// only when one side is known to hold data. Expected code addresses come from the ELF through
// read_symbols, and run starts the external tool that makes the CHD copy.
extern char **environ;

namespace fs = std::filesystem;

namespace {

const fs::path k_package = DEMO_PACKAGE_DIR;
const fs::path k_disc_root = DEMO_DISC_ROOT;

std::vector<uint8_t> read_file(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A file of the disc, read through the reader's ISO 9660 lookup.
std::vector<uint8_t> disc_file(PS1::ISOReader &r, const std::string &path)
{
    PS1::ISOFileEntry e;
    // A missing file, a failed sector read and a file of length zero all give the same empty
    // result.
    if (!r.FindFile(path, e))
        return {};
    std::vector<uint8_t> out(e.size);
    std::vector<uint8_t> sector(2048);
    for (uint32_t done = 0; done < e.size; done += 2048) {
        if (!r.ReadSector(e.lba + done / 2048, sector.data()))
            return {};
        // A read fills a whole 2048-byte sector, so it goes through a buffer and the last copy is
        // clipped to the file's size. A 5000-byte file takes three reads, and the last one copies
        // 904 bytes.
        std::memcpy(out.data() + done, sector.data(), std::min<uint32_t>(2048, e.size - done));
    }
    return out;
}

struct Symbols {
    std::map<std::string, uint32_t> address;
};

// The game's function symbols, from the guest toolchain's nm.
Symbols read_symbols()
{
    Symbols s;
    const std::string cmd = std::string(DEMO_GUEST_NM) + " '" + DEMO_ELF + "'";
    FILE *p = ::popen(cmd.c_str(), "r");
    char line[512];
    // If popen fails, the loop is skipped and the map stays empty, so the callers' symbol lookups
    // fail the test.
    while (p && std::fgets(line, sizeof line, p)) {
        std::istringstream in(line);
        std::string addr, type, name;
        // Undefined symbols have no address column, so the third read fails and drops them. T and
        // t are global and local code symbols. Keeping the last eight digits turns a sign-extended
        // ffffffff80010000 into 80010000.
        if (in >> addr >> type >> name && (type == "T" || type == "t") && addr.size() >= 8)
            s.address[name] = uint32_t(std::stoul(addr.substr(addr.size() - 8), nullptr, 16));
    }
    if (p)
        ::pclose(p);
    return s;
}

// Returns the program's exit code, or -1 when it could not be started or was ended by a signal.
int run(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    // The argument array takes mutable pointers into these strings, so the copy must stay alive
    // and unchanged until the spawn.
    std::vector<std::string> copy = args;
    for (std::string &a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Quiet: the tool's progress goes nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Looks the program up on PATH and returns an error number directly instead of setting errno.
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(DemoPackage, TheExeParsesAndStartsAtItsStartUpCode)
{
    std::string error;
    const auto exe = Korvalith::PS1ExeParser::parse_file((k_package / "VDRIFT.EXE").string(), error);
    ASSERT_TRUE(exe) << error;
    EXPECT_EQ(read_file(k_package / "VDRIFT.EXE"), read_file(DEMO_EXE));
    const Symbols sym = read_symbols();
    ASSERT_TRUE(sym.address.count("_start"));
    EXPECT_EQ(exe->header.entry_point(), sym.address.at("_start"));
    EXPECT_EQ(exe->header.load_address(), 0x80010000u);
    // Everything the program occupies stays below its stack and the test record above it.
    const uint32_t end = exe->header.bss_address() + exe->header.bss_size();
    // SYSTEM.CNF puts the stack top at 0x801FFF00 and the stack grows down, so this bound leaves
    // 0xFF00 bytes, 65,280, for it.
    EXPECT_LT(end, 0x801F0000u) << "at least 60 KiB of stack";
}

TEST(DemoPackage, TheDiscHoldsTheBootFilesTheDataAndTheTitleTrack)
{
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(DEMO_DISC_CUE)) << r.GetOpenError();
    ASSERT_EQ(r.TrackCount(), 2);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_TRUE(r.TrackIsAudio(VD_CDDA_TITLE_TRACK));
    // The data track in raw Mode 2 sectors: sync, then mode byte 2.
    std::vector<uint8_t> raw(2352);
    // Sector 16 is where ISO 9660 puts the primary volume descriptor. It is read raw here and as
    // 2048 bytes of user data below.
    ASSERT_TRUE(r.ReadRawSector(16, raw.data()));
    EXPECT_EQ(raw[0], 0x00);
    EXPECT_EQ(raw[1], 0xFF);
    EXPECT_EQ(raw[15], 2);
    std::vector<uint8_t> pvd(2048);
    ASSERT_TRUE(r.ReadSector(16, pvd.data()));
    // The literal is split because a hex escape takes in as many hex digits as follow, and "CD001"
    // consists of hex digits.
    EXPECT_EQ(std::memcmp(pvd.data(), "\x01" "CD001", 6), 0);

    const std::vector<uint8_t> cnf = disc_file(r, "SYSTEM.CNF");
    EXPECT_EQ(std::string(cnf.begin(), cnf.end()),
              "BOOT = cdrom:\\VDRIFT.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n");
    EXPECT_EQ(disc_file(r, "VDRIFT.EXE"), read_file(DEMO_EXE));
    for (const char *name : {"DATA/TEX.VRM", "DATA/TRACK.MDL", "DATA/CAR.MDL", "DATA/SOUND.BNK", "INTRO.MOV"}) {
        const std::vector<uint8_t> on_disc = disc_file(r, name);
        // Without this check, a file missing on both sides would compare equal as two empty
        // vectors.
        ASSERT_FALSE(on_disc.empty()) << name;
        EXPECT_EQ(on_disc, read_file(k_disc_root / name)) << name;
    }
    // The title track holds the WAV's samples after its two-second gap.
    const std::vector<uint8_t> wav = read_file(DEMO_TITLE_WAV);
    const uint32_t start = r.TrackStartLBA(VD_CDDA_TITLE_TRACK);
    // CD sectors run at 75 a second, so two seconds are 150 sectors.
    EXPECT_EQ(start - r.TrackPregapLBA(VD_CDDA_TITLE_TRACK), 150u);
    ASSERT_TRUE(r.ReadRawSector(start + 10, raw.data()));
    // An audio sector is 2352 bytes of plain samples. After the 44-byte WAV header, sector 10
    // starts at byte 44 + 23520 = 23564.
    EXPECT_EQ(std::memcmp(raw.data(), wav.data() + 44 + 10 * 2352, 2352), 0);
}

TEST(DemoPackage, TheMusicIsInterleavedXaSectors)
{
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(DEMO_DISC_CUE)) << r.GetOpenError();
    PS1::ISOFileEntry e;
    ASSERT_TRUE(r.FindFile("MUSIC.XA", e));
    const std::vector<uint8_t> units = read_file(k_disc_root / "MUSIC.XA");
    // The host file keeps 2336 bytes per sector while the directory counts 2048, so 10 sectors are
    // 23360 bytes here and 20480 there. The match also keeps the indexing of units below in range.
    ASSERT_EQ(e.size, units.size() / 2336 * 2048) << "the directory gives the extent the sectors fill";
    std::vector<uint8_t> raw(2352);
    for (uint32_t s = 0; s < e.size / 2048; s += 37) {
        ASSERT_TRUE(r.ReadRawSector(e.lba + s, raw.data()));
        const uint8_t *unit = &units[size_t(s) * 2336];
        EXPECT_EQ(raw[15], 2) << s;
        EXPECT_EQ(std::memcmp(raw.data() + 16, unit, 8), 0) << "subheader of sector " << s;
        // The subheader starts at byte 16 with the file number, and the channel number follows it.
        EXPECT_EQ(raw[17], s % VD_XA_CHANNELS);
        // The 2324 bytes of audio end at byte 2348. The sector's last four bytes are not compared.
        EXPECT_EQ(std::memcmp(raw.data() + 24, unit + 8, 2324), 0) << "audio of sector " << s;
    }
}

TEST(DemoPackage, AChdCopyReadsTheSameSectors)
{
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    const fs::path dir = fs::temp_directory_path() / ("vdrift_chd_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path chd = dir / "VDRIFT.chd";
    ASSERT_EQ(run({"chdman", "createcd", "-i", DEMO_DISC_CUE, "-o", chd.string()}), 0);
    PS1::ISOReader cue, copy;
    ASSERT_TRUE(cue.Open(DEMO_DISC_CUE));
    ASSERT_TRUE(copy.Open(chd.string())) << copy.GetOpenError();
    EXPECT_EQ(copy.TrackCount(), 2);
    EXPECT_EQ(disc_file(copy, "VDRIFT.EXE"), read_file(DEMO_EXE));
    EXPECT_EQ(disc_file(copy, "INTRO.MOV"), disc_file(cue, "INTRO.MOV"));
    std::vector<uint8_t> a(2352), b(2352);
    // Covers the data track and a sector one second into the audio track, where swapped sample
    // bytes would show. A sector the cue reader cannot read is passed over.
    for (uint32_t lba : {0u, 16u, 100u, cue.TrackStartLBA(2) + 75})
        if (cue.ReadRawSector(lba, a.data())) {
            ASSERT_TRUE(copy.ReadRawSector(lba, b.data())) << lba;
            EXPECT_EQ(a, b) << lba;
        }
    fs::remove_all(dir);
}

TEST(DemoPackage, GameTomlDescribesThePackage)
{
    const KorvalithV4::GameConfig g = KorvalithV4::load_game_config(DEMO_GAME_TOML);
    EXPECT_EQ(g.name, "Velko Drift");
    EXPECT_EQ(g.project_root, k_package) << "the package's own folder, marked by its .gitignore";
    EXPECT_EQ(g.exe, k_package / "VDRIFT.EXE");
    ASSERT_EQ(g.discs.size(), 1u);
    EXPECT_EQ(g.discs[0], k_package / "disc" / "VDRIFT.cue");
    EXPECT_TRUE(fs::exists(g.discs[0]));
    EXPECT_EQ(g.load_address, 0x80010000u);
    EXPECT_EQ(g.stack_base, 0x801FFF00u);
    // The text size is a whole number of 4 KiB pages.
    EXPECT_EQ(g.text_size % 0x1000, 0u);
    EXPECT_EQ(g.out_stem, "vdrift");
    EXPECT_TRUE(g.strict);
    EXPECT_EQ(g.runtime.controller, "dualshock");
    // The seeds: the entry, main and the vblank handler the kernel calls through a pointer.
    const Symbols sym = read_symbols();
    std::ifstream seeds(g.seeds);
    std::vector<uint32_t> listed;
    // The file holds one hexadecimal address per line; blank lines and lines starting with # are
    // skipped. Order matters, as the checks below go by position.
    for (std::string line; std::getline(seeds, line);)
        if (!line.empty() && line[0] != '#')
            listed.push_back(uint32_t(std::stoul(line, nullptr, 16)));
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], g.entry_pc);
    EXPECT_EQ(listed[1], sym.address.at("main"));
    EXPECT_EQ(listed[2], sym.address.at("on_vblank"));
}

} // namespace
