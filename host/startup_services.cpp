// Start-up services: user warnings, the projection-scale parser, the cycle-scale RAM reader, folder checks.
#include "host/startup_services.h"

#include "core/memory.h"
#include "host/host_globals.h"
#include "host/present.h"
#include "host/runtime_paths.h"
#include "host/sdl3/sdl3_system.h"
#include "input/memcard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

// Warnings always reach stderr and add a message box when there is a visible window, so unattended
// runs never wait on a dialog. The other helpers keep no state and report failure through their
// return value: text is checked before its value is stored, folders are tested by really creating
// a file, and output files are opened without following a link.
void show_box(sdl3::SDL_MessageBoxFlags kind, const char *title, const char *message)
{
    std::fprintf(stderr, "%s: %s\n", title ? title : "", message ? message : "");
    if (g_headless || g_hidden_window)
        return;
    sdl3::SDL_ShowSimpleMessageBox(kind, title, message, sdl_window);
}

}  // namespace

void launcher_warning(const char *title, const char *message)
{
    show_box(sdl3::SDL_MESSAGEBOX_WARNING, title, message);
}

void launcher_information(const char *title, const char *message)
{
    show_box(sdl3::SDL_MESSAGEBOX_INFORMATION, title, message);
}

bool psx_projection_scale_parse(const char *text, double *out)
{
    if (!text || !out)
        return false;
    // strtod sets errno only on an error, so an older ERANGE would otherwise reject good text.
    errno = 0;
    char *end = nullptr;
    const double v = std::strtod(text, &end);
    // No digits leave end at the start of the text; "1e999" overflows and gives ERANGE.
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r' || *end == '\f' || *end == '\v')
        ++end;
    if (*end)
        return false;
    // strtod also accepts "inf" and "nan", which the finite test turns away.
    if (!std::isfinite(v) || v <= 0.0 || v > 8.0)
        return false;
    *out = v;
    return true;
}

uint32_t gcs_gate_read_ram(uint32_t address, uint32_t width)
{
    const uint8_t *ram = memory_get_ram_ptr();
    const uint32_t size = memory_get_ram_bytes();
    if (!ram || size == 0 || width == 0)
        return 0;
    // The mask needs a power-of-two size: with 0x200000 bytes, 0x80010004 becomes 0x10004.
    const uint32_t base = address & (size - 1);
    uint32_t value = 0;
    // Each byte wraps at the end of RAM, and widths above 4 read four bytes.
    for (uint32_t i = 0; i < width && i < 4; ++i)
        value |= uint32_t(ram[(base + i) & (size - 1)]) << (8 * i);
    return value;
}

bool host_prepare_writable_dir(const std::string &path, std::string *error)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        *error = ec.message();
        return false;
    }
    if (!std::filesystem::is_directory(path, ec)) {
        *error = std::strerror(ENOTDIR);
        return false;
    }
    std::string probe = path + "/.korvalith-write-test-XXXXXX";
    // mkstemp writes the chosen name into probe, which unlink then needs.
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

FILE *host_fopen_no_follow(const char *path)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE *f = ::fdopen(fd, "wb");
    // Until fdopen succeeds the descriptor is still ours to close.
    if (!f)
        ::close(fd);
    return f;
}

int ae_memcard_inspect(const char *path, MirselLauncherCMemcard *out)
{
    if (!path || !*path || !out)
        return 0;
    MemcardSummary summary;
    if (memcard_summary_path(path, &summary) != 0)
        return 0;
    // Cleared after the summary succeeded, so a failed inspection leaves the record untouched.
    std::memset(out, 0, sizeof *out);
    out->formatted = summary.formatted;
    out->blocks_used = summary.used_blocks;
    static_assert(sizeof out->block_used == sizeof summary.used_flags);
    std::memcpy(out->block_used, summary.used_flags, sizeof out->block_used);
    return 1;
}
