// Writes a mod package archive and installs it into a scratch mods folder with the runtime's own reader;
// any message from the installation fails the run and leaves no archive.
//   mod_pack --out PACKAGE.razove --check-root DIR (--store NAME=FILE | --deflate NAME=FILE)...
#include "mods/mod_packages.h"
#include "tools/mod_pack/zip_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Returns 2 so that a caller can write return usage(); every other failure in this program exits
// with 1.
int usage()
{
    std::fprintf(stderr, "usage: mod_pack --out PACKAGE.razove --check-root DIR (--store NAME=FILE | --deflate NAME=FILE)...\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    fs::path out, check_root;
    std::vector<ZipWriterEntry> entries;
    // Arguments are taken as flag and value pairs. A last flag without a value never enters the
    // loop, but it makes argc even and the check below rejects it: with argc 4, i = 1 is handled
    // and i = 3 stops.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--out") {
            out = value;
        } else if (flag == "--check-root") {
            check_root = value;
        } else if (flag == "--store" || flag == "--deflate") {
            // The first '=' splits the pair, so FILE may contain '=' but NAME cannot: a=b=c stores
            // file b=c under the name a. An empty NAME is a usage error.
            const size_t eq = value.find('=');
            if (eq == std::string::npos || eq == 0)
                return usage();
            std::ifstream in(value.substr(eq + 1), std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "mod_pack: cannot read %s\n", value.substr(eq + 1).c_str());
                return 1;
            }
            ZipWriterEntry e;
            e.name = value.substr(0, eq);
            e.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            e.deflate = flag == "--deflate";
            entries.push_back(std::move(e));
        } else {
            return usage();
        }
    }
    if (out.empty() || check_root.empty() || entries.empty() || argc % 2 == 0)
        return usage();

    std::vector<uint8_t> archive;
    if (!zip_write(entries, archive)) {
        std::fprintf(stderr, "mod_pack: compression failed\n");
        return 1;
    }
    // The archive is installed from a temporary name beside the target, so an existing package at
    // the target stays untouched until the new one has passed.
    const fs::path temp = out.string() + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the installer opens it.
    std::ofstream(temp, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(archive.data()), std::streamsize(archive.size()));

    std::error_code ec;
    // Deletes everything under the check root, so that leftovers of an earlier run cannot affect
    // the installation. The option must name a scratch folder.
    fs::remove_all(check_root, ec);
    KorvalithV4::ModPackageManager manager(check_root);
    std::string id, version, error;
    if (!manager.install_archive(temp, &id, &version, &error)) {
        fs::remove(temp, ec);
        std::fprintf(stderr, "mod_pack: %s does not install: %s\n", out.c_str(), error.c_str());
        return 1;
    }
    fs::rename(temp, out, ec);
    if (ec) {
        std::fprintf(stderr, "mod_pack: cannot write %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("mod_pack: %s holds %s %s\n", out.c_str(), id.c_str(), version.c_str());
    return 0;
}
