// Typed TOML reads and whole-file replacement shared by the configuration readers and writers.
#include "config/config_detail.h"
#include "config/config_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace KorvalithV4::config_detail {

uint32_t read_hex32(const toml::value &table, const char *key, const std::string &field)
{
    return uint32_t(parse_hex(toml::find<std::string>(table, key), field));
}

std::vector<uint32_t> read_hex_list(const toml::value &table, const char *key, const std::string &field)
{
    const auto texts = toml::find<std::vector<std::string>>(table, key);
    std::vector<uint32_t> values;
    values.reserve(texts.size());
    for (const std::string &text : texts)
        values.push_back(uint32_t(parse_hex(text, field)));
    return values;
}

std::string read_text(const toml::value &table, const char *key) { return toml::find<std::string>(table, key); }
bool read_bool(const toml::value &table, const char *key) { return toml::find<bool>(table, key); }
int64_t read_int(const toml::value &table, const char *key) { return toml::find<int64_t>(table, key); }
int32_t read_int32(const toml::value &table, const char *key) { return int32_t(toml::find<int64_t>(table, key)); }

namespace {

std::atomic<unsigned> s_temp_counter{0};

bool write_all(int fd, std::string_view text)
{
    const char *p = text.data();
    size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// Creates a fresh file beside `path`; its mode follows the umask like a plain open would.
int create_temp_beside(const std::filesystem::path &path, std::string &temp_name)
{
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    for (int attempt = 0; attempt < 64; ++attempt) {
        const unsigned serial = s_temp_counter.fetch_add(1);
        temp_name = (dir / fmt::format(".{}.tmp-{}-{}-{}", path.filename().string(), ::getpid(), serial,
                                       unsigned(std::time(nullptr)) + unsigned(attempt)))
                        .string();
        const int fd = ::open(temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool write_file_replacing(const std::filesystem::path &link_or_path, std::string_view text)
{
    // A symbolic link keeps pointing at the file: the file it names is the one replaced.
    std::filesystem::path path = link_or_path;
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(link_or_path, ec))) {
        std::filesystem::path resolved = std::filesystem::weakly_canonical(link_or_path, ec);
        if (!ec)
            path = std::move(resolved);
    }
    std::string temp_name;
    const int fd = create_temp_beside(path, temp_name);
    if (fd < 0)
        return false;
    struct stat old_status {};
    if (::stat(path.c_str(), &old_status) == 0 && S_ISREG(old_status.st_mode))
        (void)::fchmod(fd, old_status.st_mode & 07777);
    bool ok = write_all(fd, text) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp_name.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_name.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here leaves a complete file either way.
    const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        (void)::fsync(dir_fd);
        ::close(dir_fd);
    }
    return true;
}

} // namespace KorvalithV4::config_detail
