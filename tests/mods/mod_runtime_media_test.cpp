// Derived discs built by the outside VCDIFF decoder (each failure with its message and no file left
// behind), the cache and its note, and the digests of images, cue sheets and stock disc ranges.
#include "tests/mods/mod_runtime_test_util.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>

using namespace KorvalithV4;
using mod_test::capture;
using mod_test::RuntimeRoot;
namespace fs = std::filesystem;

namespace {

// An image of `sectors` raw sectors of 2352 bytes, all holding one fill byte, so 4 sectors give
// 9408 bytes.
std::string sector_image(char fill, int sectors) { return std::string(size_t(2352 * sectors), fill); }

void script(const fs::path &path, const std::string &body, fs::perms perms = fs::perms(0755))
{
    mod_test::write_file(path, "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, perms);
}

// SetUp makes a stock image, an altered image of the same length and the patch between them. A
// test then picks a decoder through KORVALITH_XDELTA3, calls package() to install and enable the
// package, and commits on the stock image.
class DerivedDisc : public ::testing::Test {
protected:
    void SetUp() override
    {
        stock_ = sector_image('s', 4);
        derived_ = stock_;
        // Offset 2452 lies in the second sector. Five bytes replace five, so both images stay 9408
        // bytes long and only their digest tells them apart.
        derived_.replace(2352 + 100, 5, "MODDD");
        mod_test::write_file(root_.path("stock.bin"), stock_);
        mod_test::write_file(root_.path("derived.bin"), derived_);
        int status = 0;
        // The encoder takes the stock image as its source, so decoding the patch needs that same
        // image. If the tool is missing or fails, the assertion on its status ends SetUp and the
        // test body does not run.
        mod_test::run("xdelta3 -e -f -s " + mod_test::quoted(root_.path("stock.bin")) + " " +
                          mod_test::quoted(root_.path("derived.bin")) + " " + mod_test::quoted(root_.path("d.vcdiff")),
                      &status);
        ASSERT_EQ(0, status);
        // A value inherited from the caller's environment would otherwise choose the decoder.
        unsetenv("KORVALITH_XDELTA3");
    }
    // The environment belongs to the whole process, so a decoder left set here would reach the
    // tests that follow.
    void TearDown() override { unsetenv("KORVALITH_XDELTA3"); }

    // The legacy package with the derived disc; `size` and `sha` default to the true output's.
    void package(int64_t size = 0, const std::string &sha = {}, const std::string &patch_sha = {})
    {
        const std::string patch = mod_test::read_text(root_.path("d.vcdiff"));
        // Zero and empty arguments stand for the true values, so a test passes only the field it
        // wants wrong. The manifest has no feature table, which is why the whole package is
        // switched on below rather than a feature of it.
        const fs::path dir = root_.package(
            "legacy.disc", mod_test::k_any_game + "[[derived_disc]]\npatch = \"d.vcdiff\"\npatch_sha256 = \"" +
                               (patch_sha.empty() ? mod_test::sha256_text(patch) : patch_sha) +
                               "\"\noutput_size = " + std::to_string(size ? size : int64_t(derived_.size())) +
                               "\noutput_sha256 = \"" + (sha.empty() ? mod_test::sha256_text(derived_) : sha) + "\"\n",
            "1.0.0");
        // The patch and manifest must be on disk before the runtime is initialised, since the
        // package is enabled straight after with no further scan.
        mod_test::write_file(dir / "d.vcdiff", patch);
        root_.init();
        std::string error;
        ASSERT_TRUE(state().manager.set_enabled("legacy.disc", true, &error)) << error;
    }

    // Commits on the stock image; the message, or empty on success.
    std::string commit()
    {
        std::string error;
        // The last argument is `persist`; these tests do not ask for the selection to be saved.
        const bool ok = KorvalithV4::mod_runtime_commit(root_.path("stock.bin"), &error, false);
        return ok ? std::string() : error;
    }

    // Like commit(), but with the standard streams captured. The message leaves through a captured
    // variable because capture() takes a call that returns nothing.
    std::string capture_commit()
    {
        std::string message;
        capture([&] { message = commit(); });
        return message;
    }

    // Files only, named relative to the cache folder, so an empty list also covers leftovers under
    // temporary names.
    std::vector<std::string> cache_files() { return mod_test::files_below(root_.mods() / "cache"); }

    RuntimeRoot root_;
    std::string stock_, derived_;
};

}  // namespace

TEST_F(DerivedDisc, IsBuiltOnceCheckedAndKeptInTheCacheWithItsNote)
{
    package();
    // A decoder that works, for the first build; later steps swap it to tell a cache hit from a
    // rebuild.
    setenv("KORVALITH_XDELTA3", "/usr/bin/xdelta3", 1);
    const mod_test::Printed p = capture([&] { EXPECT_EQ("", commit()); });
    const fs::path image = mod_runtime_effective_disc_path();
    // The image is named after the runtime's fingerprint, which is how a later commit with the
    // same selection finds it.
    EXPECT_EQ(root_.mods() / "cache" / (mod_runtime_fingerprint() + ".bin"), image);
    EXPECT_NE(std::string::npos, p.out.find("korvalith: building derived disc for legacy.disc...")) << p.out;
    EXPECT_NE(std::string::npos, p.out.find("korvalith: cached derived disc " + image.string())) << p.out;
    EXPECT_EQ(derived_, mod_test::read_text(image));
    EXPECT_EQ(2u, cache_files().size());  // the image and its note

    // Found again without the decoder; altered behind the cache's back, it is built again.
    setenv("KORVALITH_XDELTA3", root_.path("nowhere").c_str(), 1);
    // The decoder now names a path that does not exist, so success here can only come from the
    // cached image.
    EXPECT_EQ("", commit());
    // One byte changes and the length does not, so the size alone cannot give the alteration away.
    std::string altered = derived_;
    altered[0] = 'x';
    mod_test::write_file(image, altered);
    // The access time is left alone and the modification time becomes 12345 seconds after the
    // epoch. A fresh build would not have that time, so the change is visible even if the rewrite
    // falls within the clock's resolution.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
    ::utimensat(AT_FDCWD, image.c_str(), times, 0);
    // The complaint about the missing decoder proves that the altered image was turned down and a
    // build was attempted.
    EXPECT_EQ("this mod needs the trusted xdelta3 decoder, but it is missing: " + root_.path("nowhere").string(),
              commit());
    setenv("KORVALITH_XDELTA3", "/usr/bin/xdelta3", 1);
    EXPECT_EQ("", commit());
    EXPECT_EQ(derived_, mod_test::read_text(image));
}

TEST_F(DerivedDisc, EachFailureGivesItsMessageAndLeavesNoFile)
{
    // The scripts rely on the argument order of the decoder call: the fifth is the source image
    // and the seventh the output. The one called `short` copies 9407 bytes of the stock image, one
    // fewer than announced, while `copies` has the right size but the wrong content.
    script(root_.path("fails"), "exit 1");
    script(root_.path("short"), "head -c " + std::to_string(derived_.size() - 1) + " \"$5\" > \"$7\"");
    script(root_.path("copies"), "cp \"$5\" \"$7\"");
    // These three would exit with success if they were run, so the message about trust shows that
    // they are turned down by their mode. 0775 lets the group write, 0644 lacks the execute bits
    // and 0757 lets others write.
    script(root_.path("writable"), "exit 0", fs::perms(0775));
    script(root_.path("plain"), "exit 0", fs::perms(0644));
    script(root_.path("everyones"), "exit 0", fs::perms(0757));
    // Past the announced size and its slack the write is cut off (the shell's head dies of SIGXFSZ).
    script(root_.path("floods"), "head -c 3000000 /dev/zero > \"$7\"");
    // It has the execute bits and passes the check of its mode, but has neither an interpreter
    // line nor a program format, so the failure comes only when it is started.
    mod_test::write_file(root_.path("garbage"), "not a program");
    fs::permissions(root_.path("garbage"), fs::perms(0755));
    fs::create_directories(root_.path("folder"));
    const std::string untrusted = "the xdelta3 decoder is not trusted (it must be an executable file owned by root or "
                                  "this user and writable only by its owner): ";
    struct Case {
        const char *what;
        std::string decoder;  // KORVALITH_XDELTA3; empty: unset
        std::string message;
    };
    // With no decoder named, the expected path is `xdelta3` beside the mods folder. The rows then
    // follow the order of the checks: the file exists, it is trusted, it exits with success, the
    // output size matches, the digest matches.
    const Case cases[] = {
        {"empty is unset", "",
         "this mod needs the trusted xdelta3 decoder, but it is missing: " + (root_.path("xdelta3")).string()},
        {"a folder", root_.path("folder").string(),
         "this mod needs the trusted xdelta3 decoder, but it is missing: " + root_.path("folder").string()},
        {"not executable", root_.path("plain").string(), untrusted + root_.path("plain").string()},
        {"group-writable", root_.path("writable").string(), untrusted + root_.path("writable").string()},
        {"world-writable", root_.path("everyones").string(), untrusted + root_.path("everyones").string()},
        {"exit status 1", root_.path("fails").string(), "trusted xdelta3 decoder failed"},
        {"one byte short", root_.path("short").string(), "legacy.disc: derived disc has the wrong output size"},
        {"another image", root_.path("copies").string(), "legacy.disc: derived disc checksum failed"},
        {"writes past its bound", root_.path("floods").string(), "trusted xdelta3 decoder failed"},
        {"cannot be run", root_.path("garbage").string(), "trusted xdelta3 decoder failed"},
    };
    // Taken before any decoder runs, to compare with the limit after the loop.
    struct rlimit before {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &before));
    package();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // In the first row the variable is set to an empty string rather than removed, which must
        // count as not set.
        setenv("KORVALITH_XDELTA3", c.decoder.c_str(), 1);
        std::string message;
        capture([&] { message = commit(); });
        EXPECT_EQ(c.message, message);
        // No row succeeds, so the cache starts empty each time and a file found here was left by
        // this row's decoder.
        EXPECT_TRUE(cache_files().empty());
        EXPECT_TRUE(mod_runtime_effective_disc_path().empty());
    }
    // The bound is the decoder's alone.
    struct rlimit after {};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &after));
    EXPECT_EQ(before.rlim_cur, after.rlim_cur);
}

TEST_F(DerivedDisc, ACacheThatCannotBeMadeOrPublishedToGivesItsMessage)
{
    setenv("KORVALITH_XDELTA3", "/usr/bin/xdelta3", 1);
    package();
    // A successful commit comes first to learn the image's path. The selection does not change
    // afterwards, so the later commits aim at the same name.
    ASSERT_EQ("", capture_commit());
    const fs::path image = mod_runtime_effective_disc_path();
    // Without this the next commit would find the cached image and never need to create the
    // folder.
    fs::remove_all(root_.mods() / "cache");
    // A file where the cache folder goes.
    mod_test::write_file(root_.mods() / "cache", "");
    // Only the start of the message is compared, as rfind from position 0 returns 0 exactly when
    // the text begins with it; what follows is left open.
    EXPECT_EQ(0u, capture_commit().rfind("cannot create derived-disc cache: ", 0));
    fs::remove(root_.mods() / "cache");
    // A folder, not empty, where the image goes: both renames fail and the built image is dropped.
    mod_test::write_file(image / "in-the-way", "");
    EXPECT_EQ(0u, capture_commit().rfind("cannot publish derived-disc cache: ", 0));
    // The obstacle is the only file left, so neither a temporary image nor a note survives the
    // failed publication.
    EXPECT_EQ((std::vector<std::string>{(image.filename() / "in-the-way").string()}), cache_files());
}

TEST_F(DerivedDisc, TheDecoderIsNamedAndGivenItsFilesByAbsolutePaths)
{
    // A relative path among the four ends the script with status 3, which fails the commit.
    // Otherwise exec hands the same arguments to the real decoder, so a correct image proves that
    // all four were absolute.
    script(root_.path("absolute-only"),
           "for a in \"$0\" \"$5\" \"$6\" \"$7\"; do case \"$a\" in /*) ;; *) exit 3;; esac; done\n"
           "exec /usr/bin/xdelta3 \"$@\"");
    package();
    // The decoder and the disc as relative paths, from the folder that holds them.
    const fs::path cwd = fs::current_path();
    // The working folder is shared by the whole process. It is restored before the assertion,
    // because a failed assertion returns at once and would leave later tests in the scratch
    // folder.
    fs::current_path(root_.path("stock.bin").parent_path());
    setenv("KORVALITH_XDELTA3", "absolute-only", 1);
    std::string error;
    bool ok = false;
    capture([&] { ok = mod_runtime_commit("stock.bin", &error, false); });
    fs::current_path(cwd);
    ASSERT_TRUE(ok) << error;
    EXPECT_EQ(derived_, mod_test::read_text(mod_runtime_effective_disc_path()));
}

TEST_F(DerivedDisc, OverlaysAreCheckedAgainstTheDerivedDisc)
{
    setenv("KORVALITH_XDELTA3", "/usr/bin/xdelta3", 1);
    struct Case {
        const char *expected;  // the bytes the overlay expects under it
        std::string message;
    };
    // Both texts are five bytes long, as is the overlay, so the guarded range is exactly the bytes
    // that the patch changes. The first row passes and the second fails only because the range is
    // read from the derived image.
    const Case cases[] = {
        {"MODDD", ""},  // the derived disc's
        {"sssss", "ov/f: stock overlay range checksum failed"},  // the stock disc's
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        // The target names the digest of the stock disc although the overlay's guard describes the
        // derived one: packages are matched by the disc the user has. This package is written
        // before package() is called, since that call initialises the runtime over both.
        const fs::path dir = root_.package(
            "ov", "[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + mod_test::sha256_text(stock_) +
                      "\"\n[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[overlay]]\nfeature = "
                      "\"f\"\ntarget = \"disc_raw\"\noffset = " + std::to_string(2352 + 100) +
                      "\nfile = \"o.bin\"\nsha256 = \"" + mod_test::sha256_text("OVERL") + "\"\nexpected_sha256 = \"" +
                      mod_test::sha256_text(c.expected) + "\"\n");
        mod_test::write_file(dir / "o.bin", "OVERL");
        package();
        std::string message;
        capture([&] { message = commit(); });
        EXPECT_EQ(c.message, message);
    }
}

TEST_F(DerivedDisc, IsRefusedBeforeTheDecoderRunsForAWrongPatchOrAnOversizedImage)
{
    // The decoder is a working one, so a refusal below cannot be due to a missing decoder. The
    // digest of 64 letters is well formed but does not match the patch.
    setenv("KORVALITH_XDELTA3", "/usr/bin/xdelta3", 1);
    package(0, {}, std::string(64, 'a'));
    EXPECT_EQ("legacy.disc: derived-disc patch checksum failed", commit());
    // The first package goes away so that only the second manifest counts. Its patch digest is
    // right, and its announced size of 2147483648 bytes, twice the limit, is what gets refused.
    fs::remove_all(root_.mods() / "installed");
    package(int64_t(1) << 31);
    EXPECT_EQ("legacy.disc: derived disc larger than 1 GiB is refused", commit());
    EXPECT_TRUE(cache_files().empty());
}

TEST(ModMedia, DiscRangesFollowTheSectorGeometry)
{
    RuntimeRoot root;
    // Two raw sectors whose bytes are their own offsets (mod 251).
    std::string raw(2 * 2352, 0);
    // 251 divides neither 2352 nor 2048: a slip of one raw sector shifts the values by 93 and one
    // of 2048 bytes by 40. A range read at the wrong sector therefore gets another digest.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = char(i % 251);
    mod_test::write_file(root.path("raw.bin"), raw);
    // 4096 bytes make two sectors of 2048 and no whole number of 2352, so this image has no
    // headers to skip.
    mod_test::write_file(root.path("iso.iso"), raw.substr(0, 4096));
    // The two sheets differ in what the parser must accept: an indented lower-case keyword with a
    // quoted name holding a space, and a remark line before an unquoted name.
    mod_test::write_file(root.path("q.cue"), "  file \"with space.bin\" BINARY\n");
    mod_test::write_file(root.path("u.cue"), "REM x\nFILE raw.bin BINARY\n");

    struct Case {
        const char *what;
        std::string disc;
        ModPatchTarget target;
        uint64_t offset, length;
        std::string bytes;  // what is hashed; "!" + message for a failure
    };
    // A raw sector's user data starts at byte 24 and is 2048 long. User offset 2040 is thus raw
    // byte 2064 with 8 bytes left in the sector, and the other 8 start at 2352 + 24 = 2376. The
    // raw image has 4704 bytes, so 4 bytes from 4700 reach its end exactly and 5 do not fit.
    const Case cases[] = {
        {"user data across a sector trailer", "raw.bin", ModPatchTarget::disc_user, 2040, 16,
         raw.substr(24 + 2040, 8) + raw.substr(2352 + 24, 8)},
        {"user offsets are file offsets in a 2048-byte image", "iso.iso", ModPatchTarget::disc_user, 2040, 16,
         raw.substr(2040, 16)},
        {"a raw range to the end", "raw.bin", ModPatchTarget::disc_raw, 4700, 4, raw.substr(4700, 4)},
        {"one byte past the end", "raw.bin", ModPatchTarget::disc_raw, 4700, 5,
         "!overlay expected range exceeds stock image"},
        {"no bytes", "raw.bin", ModPatchTarget::disc_raw, 0, 0, ""},
        {"through a cue sheet", "u.cue", ModPatchTarget::disc_raw, 3, 3, raw.substr(3, 3)},
        {"a cue sheet's quoted name", "q.cue", ModPatchTarget::disc_raw, 0, 1,
         "!cannot open stock image range: " + root.path("with space.bin").string()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string hash, error;
        const bool ok = sha256_disc_range(root.path(c.disc), c.target, c.offset, c.length, hash, &error);
        // No expected range starts with the value of the exclamation mark, 33: the first bytes are
        // 56, 32, 182, 3 or none, so the marker is unambiguous.
        if (c.bytes.rfind("!", 0) == 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(c.bytes.substr(1), error);
        } else {
            EXPECT_TRUE(ok) << error;
            EXPECT_EQ(mod_test::sha256_text(c.bytes), hash);
        }
    }
    std::string error;
    // A sheet with a track but no FILE line gives an empty path and a message naming the sheet.
    mod_test::write_file(root.path("none.cue"), "TRACK 01 MODE2/2352\n");
    EXPECT_TRUE(raw_image_path(root.path("none.cue"), &error).empty());
    EXPECT_EQ("disc CUE has no source file: " + root.path("none.cue").string(), error);
    // The hash starts non-empty to show that an empty path counts as success and clears the
    // result.
    std::string hash = "x";
    EXPECT_TRUE(sha256_file({}, hash, &error));
    EXPECT_TRUE(hash.empty());
}

TEST(ModMedia, PreparedMediaGoToAPrivateFolderWithoutACacheFolder)
{
    const char *home = std::getenv("HOME");
    // The value is copied before unsetenv, which may invalidate the pointer from getenv; later the
    // pointer serves only to tell whether HOME was set.
    const std::string saved_home = home ? home : "";
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    fs::path folder;
    std::string error;
    ASSERT_TRUE(private_import_folder(folder, &error)) << error;
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder would fail the next check.
    ASSERT_EQ(0, ::lstat(folder.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 0777);
    EXPECT_EQ(fs::temp_directory_path(), folder.parent_path());
    // Removes only an empty folder, so this also shows that nothing was put into it.
    fs::remove(folder);
    setenv("HOME", "/home/u", 1);
    ASSERT_TRUE(private_import_folder(folder, &error));
    // XDG_CACHE_HOME is still unset, so the path is derived from HOME; only its text is compared.
    EXPECT_EQ(fs::path("/home/u/.cache/korvalith/imports"), folder);
    if (home)
        setenv("HOME", saved_home.c_str(), 1);
}
