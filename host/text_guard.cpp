// Game-text guard arming from the local executable or the disc's boot executable.
#include "host/text_guard.h"

#include "core/memory.h"
#include "disc/iso_reader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Finds the main executable, drops its header and registers the rest as the reference text image.
// The local file is tried first; failing that, the disc is searched for the same file name and
// then for the name given in SYSTEM.CNF. The first source that yields bytes ends the search, and
// when none does a warning is printed and start-up goes on.
constexpr uint32_t k_exe_header = 2048;

// The local file's bytes after the header; null when the file is missing, too small or unreadable.
uint8_t *read_local(const char *path, uint32_t *length)
{
    if (!path || !*path)
        return nullptr;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return nullptr;
    uint8_t *buffer = nullptr;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    // The size must exceed the header, so n is at least 1; a file of exactly 2,048 bytes gives
    // null.
    if (size > long(k_exe_header) && size < 0x7FFFFFFFL && std::fseek(f, long(k_exe_header), SEEK_SET) == 0) {
        const uint32_t n = uint32_t(size) - k_exe_header;
        buffer = new (std::nothrow) uint8_t[n];
        // A short read counts as failure, so a partial image is never returned. On success the
        // caller receives the new[] buffer.
        if (buffer && std::fread(buffer, 1, n, f) == n) {
            *length = n;
        } else {
            delete[] buffer;
            buffer = nullptr;
        }
    }
    std::fclose(f);
    return buffer;
}

std::string last_component(const std::string &path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string text_guard_boot_name_from_system_cnf(const char *text, size_t length)
{
    // Lowering ASCII letters one for one keeps positions equal, so an index found in the copy is
    // valid in text, whose own case the name keeps.
    std::string lower(text, length);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    const size_t at = lower.find("cdrom:");
    if (at == std::string::npos)
        return {};
    size_t i = at + 6;
    while (i < length && (text[i] == '\\' || text[i] == '/'))
        ++i;
    std::string name;
    // Stops at white space, NUL or the ";1" version suffix, and after 65 characters.
    for (; i < length && name.size() < 65; ++i) {
        const char c = text[i];
        if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';')
            break;
        name += c;
    }
    return last_component(name);
}

void arm_text_image_guard(const char *local_exe_path, uint32_t load_address, const char *disc_path)
{
    // Drops the top three address bits: 0x80010000 becomes 0x00010000.
    const uint32_t physical = load_address & 0x1FFFFFFFu;
    uint32_t length = 0;
    if (uint8_t *image = read_local(local_exe_path, &length)) {
        // The buffer is passed on here and not freed afterwards.
        dirty_ram_register_text_image(physical, image, length);
        std::printf("korvalith: text image guard armed (0x%08X..0x%08X, local EXE)\n", load_address,
                    load_address + length);
        return;
    }
    if (disc_path && *disc_path) {
        PS1::ISOReader reader;
        if (reader.Open(disc_path)) {
            std::string wanted = local_exe_path ? last_component(local_exe_path) : std::string();
            PS1::ISOFileEntry entry;
            // Without a usable local name, or when the disc lacks that file, SYSTEM.CNF decides.
            if (wanted.empty() || !reader.FindFile(wanted, entry)) {
                std::vector<uint8_t> cnf(2047);
                const uint32_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), uint32_t(cnf.size()));
                if (got > 0) {
                    const std::string boot = text_guard_boot_name_from_system_cnf(
                        reinterpret_cast<const char *>(cnf.data()), got);
                    // The boot name replaces wanted only once the disc is known to hold it.
                    if (!boot.empty() && reader.FindFile(boot, entry))
                        wanted = boot;
                }
            }
            // Looked up again so that entry describes the final name, whichever path chose it.
            if (!wanted.empty() && reader.FindFile(wanted, entry) && entry.size > k_exe_header) {
                std::vector<uint8_t> file(entry.size);
                const uint32_t got = reader.ReadFile(wanted, file.data(), entry.size);
                // Works from the bytes really read, which may be fewer than entry.size.
                if (got > k_exe_header) {
                    const uint32_t n = got - k_exe_header;
                    uint8_t *image = new (std::nothrow) uint8_t[n];
                    if (image) {
                        std::memcpy(image, file.data() + k_exe_header, n);
                        dirty_ram_register_text_image(physical, image, n);
                        std::printf("korvalith: text image guard armed (0x%08X..0x%08X, disc %s)\n", load_address,
                                    load_address + n, wanted.c_str());
                        return;
                    }
                }
            }
        }
    }
    std::printf("korvalith: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) — native text "
                "dispatch will be conservative\n");
}
