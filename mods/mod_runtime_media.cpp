// Digests of images, files and stock disc ranges; the derived disc built by the outside VCDIFF decoder and
// kept in the mod cache; the folder prepared media go to.
#include "mods/mod_runtime_detail.h"

#include "disc/digest.h"
#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"
#include "host/launch_timing.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// POSIX leaves this declaration to the program. run_decoder hands it to execve unchanged, so the
// decoder inherits this process's environment.
extern char **environ;

namespace fs = std::filesystem;

namespace KorvalithV4 {

namespace {

constexpr uint32_t k_raw_sector = 2352;
constexpr uint32_t k_user_sector = 2048;
// 1 << 30 is 1,073,741,824 bytes. An announced output of exactly that size is accepted, one byte
// more is refused.
constexpr int64_t k_derived_disc_limit = int64_t(1) << 30;
// The decoder may write a little past the image it announces before it notices.
constexpr uint64_t k_decoder_output_slack = 1u << 20;

// Folds ASCII letters only, so the result does not depend on the locale: "DISC.CHD" gives ".chd",
// and a name without an extension gives empty text.
std::string lower_extension(const fs::path &path)
{
    std::string e = path.extension().string();
    for (char &c : e)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return e;
}

// The result is always false, so a failing caller can report and leave in one return statement.
// With a null error the message is dropped.
bool set_error(std::string *error, std::string message)
{
    if (error)
        *error = std::move(message);
    return false;
}

std::string env_text(const char *name)
{
    // getenv returns null for an unset variable, and building a std::string from null is
    // undefined, so unset becomes empty text.
    const char *v = std::getenv(name);
    return v ? v : "";
}

// The decoder: KORVALITH_XDELTA3, else "xdelta3" beside the mods folder; the file itself, symlinks
// resolved, must be a regular executable file owned by root or this user and writable by no one else.
bool trusted_decoder(const fs::path &mods_root, fs::path &decoder, std::string *error)
{
    const std::string named = env_text("KORVALITH_XDELTA3");
    // Without the variable, a mods folder of /games/mods leads to /games/xdelta3.
    const fs::path chosen = named.empty() ? mods_root.parent_path() / "xdelta3" : fs::path(named);
    std::error_code ec;
    const fs::path absolute = fs::absolute(chosen, ec);
    // canonical fails on a path that does not exist, so a missing decoder shows up in ec. It is
    // skipped when absolute has failed, because a later call would overwrite that error.
    const fs::path resolved = ec ? fs::path() : fs::canonical(absolute, ec);
    struct stat st {};
    if (ec || ::stat(resolved.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return set_error(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + chosen.string());
    // Mode 0755 owned by root passes. Mode 0775 fails on the group write bit, and 0644 fails
    // because the owner cannot execute it.
    if (!(st.st_mode & S_IXUSR) || (st.st_uid != 0 && st.st_uid != ::geteuid()) || (st.st_mode & (S_IWGRP | S_IWOTH)))
        return set_error(error, "the xdelta3 decoder is not trusted (it must be an executable file owned by root or "
                                "this user and writable only by its owner): " +
                                    resolved.string());
    // The resolved path goes out, so the caller runs the file whose owner and mode were examined
    // and not the symlink that led to it.
    decoder = resolved;
    return true;
}

// Runs the decoder with its output bounded by RLIMIT_FSIZE, set in the child between fork and exec, so
// no thread of this process ever writes under the lowered limit. A child that cannot be bounded or
// cannot run the decoder exits with status 127.
bool run_decoder(const fs::path &decoder, const fs::path &source, const fs::path &patch, const fs::path &output,
                 uint64_t output_limit, bool &started)
{
    // For xdelta3, -f overwrites an existing output, -n leaves out its own checksums, -d decodes
    // and -s names the source. The result is judged by the SHA-256 that materialize_derived_disc
    // takes afterwards.
    const std::string args[] = {decoder.string(), "-f", "-n", "-d", "-s", source.string(), patch.string(),
                                output.string()};
    // Eight arguments and the closing null that execve needs. The array is filled before fork
    // because building strings may allocate, which the child must not do. It points into args,
    // which has to stay alive until then.
    char *argv[9];
    for (size_t i = 0; i < 8; ++i)
        argv[i] = const_cast<char *>(args[i].c_str());
    argv[8] = nullptr;
    struct rlimit bounded {};
    // A failed read is only remembered here. The child acts on it by exiting with 127 instead of
    // running the decoder without a bound.
    const bool known = ::getrlimit(RLIMIT_FSIZE, &bounded) == 0;
    // setrlimit rejects a soft limit above the hard one, so the lower of the two is taken: with a
    // hard limit of 500 MB and 700 MB wanted, the soft limit becomes 500 MB.
    if (bounded.rlim_max == RLIM_INFINITY || output_limit < bounded.rlim_max)
        bounded.rlim_cur = output_limit;
    else
        bounded.rlim_cur = bounded.rlim_max;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (known && ::setrlimit(RLIMIT_FSIZE, &bounded) == 0)
            ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    // False only when fork itself failed. A child that could not exec still counts as started and
    // shows up as exit status 127.
    started = pid > 0;
    if (!started)
        return false;
    int status = 0;
    pid_t waited;
    // A signal handled by this process can interrupt the wait while the child is still running.
    // Leaving then would judge an unfinished output and leave the child unreaped.
    do
        waited = ::waitpid(pid, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A child killed by a signal, such as SIGXFSZ at the file size limit, fails WIFEXITED, so a
    // cut-off output is not taken for a success.
    return waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The cache's note beside a published image: its size, modification time and SHA-256.
struct Sidecar {
    uintmax_t size = 0;
    // Nanoseconds since the epoch, in the form file_identity computes; the note matches only if
    // both sides use the same unit.
    long long mtime = 0;
    std::string sha256;
};

// Follows symlinks and accepts regular files only. On failure size and mtime keep the values the
// caller gave them.
bool file_identity(const fs::path &file, uintmax_t &size, long long &mtime)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    size = uintmax_t(st.st_size);
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020.
    mtime = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return true;
}

// Reads the three fields in the order write_sidecar puts them. A note that is missing, cut short
// or not numeric gives false, which sends cached_image_valid to the full hash.
bool read_sidecar(const fs::path &file, Sidecar &out)
{
    std::ifstream in(file);
    return bool(in >> out.size >> out.mtime >> out.sha256);
}

// Reports no failure, because a note that could not be written only costs another hashing of the
// image later.
void write_sidecar(const fs::path &image, const fs::path &file, const std::string &sha256)
{
    Sidecar s;
    if (!file_identity(image, s.size, s.mtime))
        return;
    // The process id keeps two running instances from writing the same temporary file, and the
    // rename swaps the finished note in as one step.
    const fs::path temporary = file.string() + ".tmp." + std::to_string(::getpid());
    {
        // The inner block closes the stream before the rename, so the buffered text is in the file
        // by the time it gets its final name.
        std::ofstream out(temporary, std::ios::trunc);
        out << s.size << ' ' << s.mtime << ' ' << sha256 << '\n';
        if (!out)
            return;
    }
    std::error_code ec;
    fs::rename(temporary, file, ec);
    if (ec)
        fs::remove(temporary, ec);
}

// A cached image counts when its size is the announced one and its digest is known to be the expected
// one: from the note while the file's size and time are those noted, else by hashing it again.
bool cached_image_valid(const fs::path &image, const fs::path &note, const ModResolution::DerivedDisc &d)
{
    uintmax_t size = 0;
    long long mtime = 0;
    // The size test comes first because it is cheap: an image of the wrong length is turned down
    // without being read.
    if (!file_identity(image, size, mtime) || size != uintmax_t(d.output_size))
        return false;
    Sidecar s;
    // A matching note settles the question both ways. If it names another digest than the expected
    // one, the image is refused without being hashed.
    if (read_sidecar(note, s) && s.size == size && s.mtime == mtime)
        return s.sha256 == d.output_sha256;
    std::string hash, ignored;
    // The error text is thrown away, since an unusable cache entry is no failure for the user; the
    // caller goes on to build the disc again.
    if (!sha256_file(image, hash, &ignored) || hash != d.output_sha256)
        return false;
    // Renews the note, so the next check of the unchanged file takes the quick way above.
    write_sidecar(image, note, hash);
    return true;
}

// The user's cache folder: XDG_CACHE_HOME, else $HOME/.cache; empty when neither is set.
fs::path user_cache_folder()
{
    const char *xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg)
        return xdg;
    const char *home = std::getenv("HOME");
    // The empty path is the sign for private_import_folder to make a temporary folder instead.
    return home ? fs::path(home) / ".cache" : fs::path();
}

}  // namespace

std::string digest_text(const uint8_t digest[32])
{
    static const char k_hex[] = "0123456789abcdef";
    std::string text(64, '0');
    // The high half of each byte comes first, so 0x3f becomes "3f". The digits are lower case,
    // which matters because digests are compared as plain text.
    for (int i = 0; i < 32; ++i) {
        text[2 * i] = k_hex[digest[i] >> 4];
        text[2 * i + 1] = k_hex[digest[i] & 15];
    }
    return text;
}

// Gives the SHA-256 of the disc or file behind path as 64 hex digits. The hash is cleared first,
// so it is empty after a failure. An empty path succeeds with an empty hash.
bool sha256_file(const fs::path &path, std::string &hash, std::string *error)
{
    hash.clear();
    if (path.empty())
        return true;
    const fs::path data = resolve_disc_path(path).data_path;
    // When the lookup names no data file, the path itself is hashed; patches and freshly decoded
    // images pass through here too.
    const fs::path file = data.empty() ? path : data;
    uint8_t digest[32];
    // A CHD is a compressed container, so the digest is taken over its decoded 2352-byte sectors.
    // It therefore does not depend on how the container was packed.
    if (lower_extension(file) == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(file.string()))
            return set_error(error, "cannot decode image fingerprint: " + file.string());
        psx_sha256_ctx ctx;
        psx_sha256_init(&ctx);
        uint8_t sector[k_raw_sector];
        for (uint32_t lba = 0, n = reader.GetSectorCount(); lba < n; ++lba) {
            // One unreadable sector fails the whole digest, since a hash over the remaining
            // sectors would describe other data.
            if (!reader.ReadRawSector(lba, sector))
                return set_error(error, "cannot finish decoding image fingerprint: " + file.string());
            psx_sha256_update(&ctx, sector, sizeof sector);
        }
        psx_sha256_final(&ctx, digest);
    } else {
        const PsxFileHashResult r = psx_sha256_file(file.c_str(), digest);
        if (r == PSX_FILE_HASH_OPEN_FAILED)
            return set_error(error, "cannot fingerprint image: " + file.string());
        if (r != PSX_FILE_HASH_OK)
            return set_error(error, "cannot finish fingerprinting image: " + file.string());
    }
    hash = digest_text(digest);
    return true;
}

// Turns a CUE sheet into the image named by its first usable FILE line and returns other paths
// unchanged. An empty result means failure, with the reason in error.
fs::path raw_image_path(const fs::path &disc, std::string *error)
{
    if (lower_extension(disc) != ".cue")
        return disc;
    std::ifstream in(disc);
    if (!in) {
        set_error(error, "cannot open disc CUE: " + disc.string());
        return {};
    }
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i < 4)
            continue;
        // The keyword is folded to upper case on a copy, so the file name in the line keeps its
        // own case.
        std::string keyword = line.substr(i, 4);
        for (char &c : keyword)
            if (c >= 'a' && c <= 'z')
                c = char(c - 'a' + 'A');
        if (keyword != "FILE")
            continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos)
            continue;
        std::string name;
        // Quotes allow blanks in the name: FILE "My Disc.bin" BINARY gives My Disc.bin, while an
        // unquoted name ends at the first blank. A line with no closing quote is skipped.
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos)
                continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            const size_t end = line.find_first_of(" \t", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        // The name is taken relative to the CUE's folder, not the working directory: track.bin in
        // /d/game.cue becomes /d/track.bin.
        return (disc.parent_path() / name).lexically_normal();
    }
    set_error(error, "disc CUE has no source file: " + disc.string());
    return {};
}

// Offset and length count in the space of the target: disc_raw covers whole 2352-byte sectors, any
// other target here the 2048-byte user data. The range is read in pieces and must lie wholly
// inside the disc.
bool sha256_disc_range(const fs::path &disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string &hash, std::string *error)
{
    psx_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    uint8_t buffer[k_raw_sector];
    if (lower_extension(disc) == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(disc.string()))
            return set_error(error, "cannot open stock CHD range: " + disc.string());
        const bool raw = target == ModPatchTarget::disc_raw;
        const uint32_t size = raw ? k_raw_sector : k_user_sector;
        while (length > 0) {
            const uint64_t sector = offset / size;
            if (sector >= reader.GetSectorCount())
                return set_error(error, "overlay expected range exceeds stock CHD");
            const bool read = raw ? reader.ReadRawSector(uint32_t(sector), buffer)
                                  : reader.ReadSector(uint32_t(sector), buffer);
            if (!read)
                return set_error(error, "cannot decode stock CHD overlay range");
            // For user data at offset 5000 the sector is 2 and the position in it 904, so the
            // first piece has at most 1144 bytes and the next starts at sector 3.
            const uint64_t at = offset % size;
            const uint64_t n = std::min<uint64_t>(length, size - at);
            psx_sha256_update(&ctx, buffer + at, n);
            offset += n;
            length -= n;
        }
    } else {
        const fs::path file = raw_image_path(disc, error);
        if (file.empty())
            return false;
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return set_error(error, "cannot open stock image range: " + file.string());
        in.seekg(0, std::ios::end);
        const std::streamoff file_size = in.tellg();
        if (file_size < 0)
            return set_error(error, "cannot size stock image: " + file.string());
        const uint64_t end = uint64_t(file_size);
        // A length that is a multiple of 2352 marks the image as raw, so user offsets must be
        // mapped to it. Otherwise the offset is used as the file position.
        const bool user_in_raw = target == ModPatchTarget::disc_user && end % k_raw_sector == 0;
        while (length > 0) {
            uint64_t n, at;
            if (user_in_raw) {
                // A piece stops at the end of the sector's user data, because the bytes that
                // follow in a raw image do not belong to it.
                n = std::min<uint64_t>({length, k_user_sector, k_user_sector - offset % k_user_sector});
                // Offset 5000 lies in sector 2 at 904, so the file position is 2 * 2352 + 24 + 904
                // = 5632.
                at = offset / k_user_sector * k_raw_sector + 24 + offset % k_user_sector;
            } else {
                n = std::min<uint64_t>(length, k_user_sector);
                at = offset;
            }
            // Testing at against end first keeps the subtraction from wrapping, and comparing the
            // remainder with n avoids a sum that could overflow.
            if (at > end || end - at < n)
                return set_error(error, "overlay expected range exceeds stock image");
            in.clear();
            in.seekg(std::streamoff(at));
            if (!in.read(reinterpret_cast<char *>(buffer), std::streamsize(n)))
                return set_error(error, "cannot read stock image overlay range");
            psx_sha256_update(&ctx, buffer, n);
            offset += n;
            length -= n;
        }
    }
    uint8_t digest[32];
    psx_sha256_final(&ctx, digest);
    hash = digest_text(digest);
    return true;
}

// Compares the guard bytes of the plan's disc writes with the image and changes nothing. Writes to
// the main executable and writes without a guard are passed over.
bool check_disc_write_guards(const ModResolution &plan, const fs::path &image, std::string *error)
{
    bool any = false;
    for (const ModResolution::Write &w : plan.writes)
        any = any || (w.target != ModPatchTarget::main_exe && !w.guard.empty());
    // A plan without disc guards succeeds before the image is opened, so an empty image path is no
    // error in that case.
    if (!any)
        return true;
    PS1::ISOReader reader;
    if (image.empty() || !reader.Open(image.string()))
        return set_error(error, "cannot open disc image to check mod guards: " + image.string());
    uint8_t sector[k_raw_sector];
    for (const ModResolution::Write &w : plan.writes) {
        if (w.target == ModPatchTarget::main_exe || w.guard.empty())
            continue;
        const bool raw = w.target == ModPatchTarget::disc_raw;
        const uint32_t size = raw ? k_raw_sector : k_user_sector;
        const uint32_t lba = uint32_t(w.offset / size);
        const size_t at = size_t(w.offset % size);
        const bool read = raw ? reader.ReadRawSector(lba, sector) : reader.ReadSector(lba, sector);
        // The guard has to fit in one sector: 8 raw bytes at position 2348 would reach 2356, past
        // 2352, and are refused.
        if (!read || at + w.guard.size() > size)
            return set_error(error, w.package + "/" + w.feature + ": disc write at LBA " + std::to_string(lba) +
                                        " lies outside the disc image");
        for (size_t i = 0; i < w.guard.size(); ++i)
            if (sector[at + i] != w.guard[i])
                return set_error(error, w.package + "/" + w.feature + ": disc write rejected at LBA " +
                                            std::to_string(lba) + "+" + std::to_string(at + i) +
                                            " (expected-byte guard failed)");
    }
    return true;
}

// Success with an empty image means the plan asks for no derived disc. Otherwise image names the
// checked file in the cache. Only the first derived disc of the plan is built.
bool materialize_derived_disc(RuntimeMods &runtime, const ModResolution &plan, fs::path &image, std::string *error)
{
    image.clear();
    if (plan.derived_discs.empty())
        return true;
    const ModResolution::DerivedDisc &d = plan.derived_discs.front();
    std::string patch_hash, ignored;
    // The patch is checked before the cache is looked at, so a changed patch is refused even when
    // a finished image exists.
    if (!sha256_file(d.patch, patch_hash, &ignored) || patch_hash != d.patch_sha256)
        return set_error(error, d.package + ": derived-disc patch checksum failed");
    if (d.output_size <= 0 || d.output_size > k_derived_disc_limit)
        return set_error(error, d.package + ": derived disc larger than 1 GiB is refused");
    const fs::path cache = runtime.manager.root / "cache";
    const fs::path cached = cache / (plan.fingerprint + ".bin");
    const fs::path note = cache / (plan.fingerprint + ".bin.sha256");
    if (cached_image_valid(cached, note, d)) {
        image = cached;
        return true;
    }
    std::error_code ec;
    fs::create_directories(cache, ec);
    if (ec)
        return set_error(error, "cannot create derived-disc cache: " + ec.message());
    fs::path decoder;
    if (!trusted_decoder(runtime.manager.root, decoder, error))
        return false;
    // The decoder reads a plain file as its source, so a CUE has to be replaced by the image it
    // names.
    const fs::path stock = raw_image_path(runtime.disc_path, error);
    if (stock.empty())
        return false;
    // Kept in the cache folder itself, so the final rename stays within one directory.
    const fs::path temporary = cache / (plan.fingerprint + ".tmp." + std::to_string(::getpid()));
    fs::remove(temporary, ec);
    // Later failures end here, so the temporary file goes with them. The removal has its own error
    // code, and the message is complete before it runs.
    const auto drop = [&](std::string message) {
        std::error_code ignore;
        fs::remove(temporary, ignore);
        return set_error(error, std::move(message));
    };
    std::printf("korvalith: building derived disc for %s...\n", d.package.c_str());
    // Flushed before the fork, so the line is visible during a long decode and the child inherits
    // no unwritten copy.
    std::fflush(stdout);
    bool started = false;
    const bool decoded = run_decoder(fs::absolute(decoder), fs::absolute(stock), fs::absolute(d.patch),
                                     fs::absolute(temporary), uint64_t(d.output_size) + k_decoder_output_slack,
                                     started);
    if (!started)
        return drop("cannot start trusted xdelta3 decoder");
    if (!decoded)
        return drop("trusted xdelta3 decoder failed");
    uintmax_t size = 0;
    long long mtime = 0;
    // The slack lets an output up to 1 MiB too long be written in full; this exact comparison is
    // what turns it down.
    if (!file_identity(temporary, size, mtime) || size != uintmax_t(d.output_size))
        return drop(d.package + ": derived disc has the wrong output size");
    std::string output_hash;
    if (!sha256_file(temporary, output_hash, &ignored) || output_hash != d.output_sha256)
        return drop(d.package + ": derived disc checksum failed");
    // The final name is given only after size and digest have matched, so a partial decode stays
    // under the temporary name.
    fs::rename(temporary, cached, ec);
    if (ec) {
        // If the rename is refused, the old file is removed and the rename tried once more before
        // giving up.
        fs::remove(cached, ec);
        fs::rename(temporary, cached, ec);
        if (ec)
            return drop("cannot publish derived-disc cache: " + ec.message());
    }
    // Written after the rename, because the note takes its size and time from the file under its
    // published name.
    write_sidecar(cached, note, output_hash);
    std::printf("korvalith: cached derived disc %s\n", cached.c_str());
    image = cached;
    return true;
}

bool private_import_folder(fs::path &folder, std::string *error)
{
    const fs::path cache = user_cache_folder();
    if (!cache.empty()) {
        // Only names the folder; nothing is created at this point.
        folder = cache / "korvalith" / "imports";
        return true;
    }
    // No cache folder: a private folder of this process in the system's temporary folder, never a name
    // another user could have made first.
    static fs::path s_private;
    // Made once per process; later calls get the same folder back.
    if (s_private.empty()) {
        std::error_code ec;
        std::string pattern = (fs::temp_directory_path(ec) / "korvalith-imports-XXXXXX").string();
        struct stat st {};
        // mkdtemp replaces the X letters in place, so pattern then holds the real name. lstat
        // looks at the entry itself and would not follow a link.
        if (ec || !::mkdtemp(pattern.data()) || ::lstat(pattern.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 0777) != 0700)
            return set_error(error, "cannot make a private folder for prepared mod media");
        s_private = pattern;
    }
    folder = s_private;
    return true;
}

bool mod_runtime_prepare_resources(const fs::path &disc, std::string *error)
{
    HostLaunchTimingScope scope(HOST_LAUNCH_PREPARE_RESOURCES);
    RuntimeMods &mods = state();
    // Without initialized mods there is nothing to prepare, which counts as success for the timing
    // too.
    if (!mods.initialized) {
        scope.set_ok();
        return true;
    }
    fs::path imports;
    // The order matters: the first call fills imports, which the second one needs. Both put their
    // reason in last_error, which is copied to the caller below.
    if (!private_import_folder(imports, &mods.last_error) ||
        !mods.manager.prepare_resources(mods.game_id, disc, imports, &mods.last_error, false)) {
        if (error)
            *error = mods.last_error;
        return false;
    }
    scope.set_ok();
    return true;
}

}  // namespace KorvalithV4
