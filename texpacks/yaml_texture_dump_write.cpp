// texpacks/yaml_texture_dump_write.cpp — writing one texture dump on the pack's worker thread: a PNG
// written to a temporary file of its own, published by a hard link that never replaces an existing file.
#include "host/png_writer.h"
#include "texpacks/yaml_texture_pack_internal.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Temporary names stay unique within the process; the clock seed keeps runs apart.
std::atomic<uint64_t> s_dump_sequence{uint64_t(std::chrono::steady_clock::now().time_since_epoch().count())};
// One PNG is encoded at a time across packs (two live while one is reloaded).
std::mutex png_writer_mutex;

struct DumpFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writes the image at `dump.path` unless a file is there already; throws DumpFailure with the reason.
void write_dump(const YamlDump &dump, fs::path &temporary, bool &created)
{
    temporary = dump.path;
    temporary += ".partial-" + std::to_string(++s_dump_sequence);
    std::error_code ec;
    fs::create_directories(dump.path.parent_path(), ec);
    if (ec)
        throw DumpFailure("cannot create texture dump directory: " + ec.message());
    const fs::file_status status = fs::status(dump.path, ec);
    if (fs::status_known(status) && status.type() != fs::file_type::not_found)
        return;
    const int fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw DumpFailure("cannot create temporary texture dump PNG");
    created = true;
    FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        throw DumpFailure("cannot create temporary texture dump PNG");
    }
    bool written;
    {
        std::lock_guard<std::mutex> lock(png_writer_mutex);
        const TexpackImage &image = *dump.image;
        written = png_write_channels(file, image.rgba.data(), int(image.width), int(image.height), 4) != 0 &&
                  !std::ferror(file);
    }
    if (std::fclose(file) != 0 || !written)
        throw DumpFailure("cannot write texture dump PNG");
    if (::link(temporary.c_str(), dump.path.c_str()) != 0 && errno != EEXIST)
        throw DumpFailure("cannot publish texture dump PNG");
    ::unlink(temporary.c_str());
    created = false;
}

}  // namespace

void yaml_texture_run_dump_job(YamlTextureWorker &worker, std::unique_lock<std::mutex> &lock)
{
    YamlDump dump = std::move(worker.dumps.front());
    worker.dumps.pop_front();
    worker.dump_busy = true;
    worker.wake.notify_all();
    lock.unlock();
    std::string failure;
    fs::path temporary;
    bool created = false;
    try {
        write_dump(dump, temporary, created);
    } catch (const std::exception &e) {
        failure = dynamic_cast<const DumpFailure *>(&e) ? e.what() : "texture dump allocation failed";
    } catch (...) {
        failure = "texture dump allocation failed";
    }
    if (created)
        ::unlink(temporary.c_str());
    lock.lock();
    if (!failure.empty())
        worker.dump_failure = std::move(failure);
    worker.dump_busy = false;
    worker.queued_dump_bytes -= dump.image->rgba.size();
    worker.wake.notify_all();
}
