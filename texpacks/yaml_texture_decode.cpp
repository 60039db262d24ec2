// texpacks/yaml_texture_decode.cpp — config.yaml pack layout: decode requests and the pack's worker thread.
// The drawing side polls; the thread writes queued dumps first, reads and decodes files unlocked and keeps
// RGBA within the budget.
#include "texpacks/texture_image_decode.h"
#include "texpacks/yaml_texture_pack_internal.h"

#include <exception>

namespace {

// Decodes replacement images on a single thread per worker and hands out shared references to
// them. A request creates an item and queues its id; worker_main takes the id, decodes and settles
// the item as ready or failed; acquire then wraps a ready image in a handle, which the caller
// gives back through release. The functions here reach items, queue, budget and use counter under
// the worker's mutex. Eviction may drop a ready item, yet pixels already handed out live on
// through their handle.
constexpr size_t k_queue_limit = 32;
constexpr size_t k_item_limit = 512;


// Runs without the worker's lock, so it works on its arguments alone. Null stands for every
// failure, and the error text is dropped.
std::shared_ptr<TexpackImage> decode_file(const std::string &path, uint64_t budget)
{
    try {
        const std::vector<uint8_t> bytes = texpack_read_image_file(path);
        DecodedTextureImage decoded;
        char error[128];
        if (!texture_image_decode(bytes.data(), bytes.size(), size_t(budget), &decoded, error, sizeof error))
            return nullptr;
        auto image = std::make_shared<TexpackImage>();
        image->rgba = std::move(decoded.rgba);
        image->width = decoded.width;
        image->height = decoded.height;
        return image;
    } catch (const std::exception &) {
        return nullptr;  // out of memory: the item fails
    }
}

void worker_main(YamlTextureWorker *worker)
{
    std::unique_lock<std::mutex> lock(worker->mutex);
    for (;;) {
        worker->wake.wait(lock, [&] { return worker->stop || !worker->queue.empty() || !worker->dumps.empty(); });
        // Dumps come before the stop test, so those still queued at shutdown are run before the
        // thread ends.
        if (!worker->dumps.empty()) {
            yaml_texture_run_dump_job(*worker, lock);
            continue;
        }
        if (worker->stop)
            return;  // queued decodes are abandoned
        const uint64_t id = worker->queue.front();
        worker->queue.pop_front();
        auto item = worker->items.find(id);
        if (item == worker->items.end())
            continue;
        item->second.state = YAML_DECODE_DECODING;
        // Path and budget are copied under the lock, because other threads may change the map and
        // the budget once it is released.
        const std::string path = item->second.path;
        const uint64_t budget = worker->decode_budget;
        lock.unlock();
        std::shared_ptr<TexpackImage> image = decode_file(path, budget);
        lock.lock();
        // Looked up again because the map may have changed during the decode, which makes the
        // earlier iterator unusable.
        item = worker->items.find(id);
        if (item == worker->items.end())
            continue;
        // Failure is assumed first and stands when there is no image or when it does not fit.
        item->second.state = YAML_DECODE_FAILED;
        if (!image)
            continue;
        const uint64_t bytes = image->rgba.size();
        texpack_evict_ready(worker->items, YAML_DECODE_READY, worker->decode_budget, worker->used, bytes);
        // Eviction can run out of ready items before there is room. If the budget drops to 16 MiB
        // while a 32 MiB image is decoding, every ready item goes and this one still fails.
        if (worker->used + bytes <= worker->decode_budget) {
            item->second.image = std::move(image);
            item->second.bytes = bytes;
            item->second.state = YAML_DECODE_READY;
            item->second.last_use = ++worker->use_tick;
            worker->used += bytes;
        }
    }
}

// Makes room in a full item map: the ready or failed item used least recently goes. False when every item
// is queued or decoding.
bool evict_settled_item(YamlTextureWorker &worker)
{
    auto oldest = worker.items.end();
    for (auto it = worker.items.begin(); it != worker.items.end(); ++it)
        if ((it->second.state == YAML_DECODE_READY || it->second.state == YAML_DECODE_FAILED) &&
            (oldest == worker.items.end() || it->second.last_use < oldest->second.last_use))
            oldest = it;
    if (oldest == worker.items.end())
        return false;
    worker.used -= oldest->second.bytes;
    worker.items.erase(oldest);
    return true;
}

}  // namespace

void yaml_texture_worker_start(YamlTextureWorker &worker)
{
    // Call with the mutex held, as the decode request and queue_dump do, so that two callers
    // cannot both find no thread and start one.
    if (!worker.thread.joinable())
        worker.thread = std::thread(worker_main, &worker);
}

// Sets stop under the mutex so that the thread cannot miss it between testing its condition and
// going to sleep. The join has to finish before the members the thread uses are destroyed.
YamlTextureWorker::~YamlTextureWorker()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (thread.joinable())
        thread.join();
}

// Answers 1 when the image is ready, 0 when the caller should ask again and -1 when it cannot be
// had. Ids count from 1, so entry 1 is entries[0].
int yaml_texture_pack_request_decode(YamlTexturePack *pack, uint64_t entry_id)
{
    if (!pack || entry_id == 0 || entry_id > pack->entries.size() || pack->entries[entry_id - 1].duplicate)
        return -1;
    YamlTextureWorker &worker = pack->worker;
    try {
        std::lock_guard<std::mutex> lock(worker.mutex);
        // A known item is not queued a second time, and asking for it counts as use. A failed item
        // keeps answering -1 until it is evicted.
        if (auto item = worker.items.find(entry_id); item != worker.items.end()) {
            item->second.last_use = ++worker.use_tick;
            return item->second.state == YAML_DECODE_READY ? 1 : item->second.state == YAML_DECODE_FAILED ? -1 : 0;
        }
        if (worker.decode_budget == 0)
            return -1;
        if (worker.queue.size() >= k_queue_limit)
            return 0;  // asked again on a later draw
        if (worker.items.size() >= k_item_limit && !evict_settled_item(worker))
            return 0;
        // Started before the item is added, so a thread that cannot be created leaves no item
        // behind waiting for it.
        yaml_texture_worker_start(worker);
        YamlTextureDecode &item = worker.items[entry_id];
        item.path = pack->entries[entry_id - 1].path;
        worker.queue.push_back(entry_id);
        worker.wake.notify_one();
        return 0;
    } catch (const std::exception &) {
        return -1;  // no memory, or no thread
    }
}

// Never starts a decode: 0 covers both an id nobody has requested and one still in progress.
int yaml_texture_pack_acquire_decoded(YamlTexturePack *pack, uint64_t entry_id, YamlTexturePixels *out)
{
    if (!out)
        return -1;
    *out = YamlTexturePixels{};
    if (!pack)
        return -1;
    YamlTextureWorker &worker = pack->worker;
    std::lock_guard<std::mutex> lock(worker.mutex);
    const auto item = worker.items.find(entry_id);
    if (item == worker.items.end())
        return 0;
    if (item->second.state == YAML_DECODE_FAILED)
        return -1;
    if (item->second.state != YAML_DECODE_READY)
        return 0;
    // The handle holds its own reference to the image, so the pointer handed out below stays valid
    // after the item is evicted, until the handle is released.
    void *handle = texpack_image_handle_new(item->second.image);
    if (!handle)
        return -1;
    item->second.last_use = ++worker.use_tick;
    const TexpackImage &image = *item->second.image;
    *out = {image.rgba.data(), image.width, image.height, image.width * 4, handle};
    return 1;
}

// The struct is reset after the free so that it does not keep a pointer to a deleted handle.
void yaml_texture_pixels_release(YamlTexturePixels *pixels)
{
    if (!pixels)
        return;
    texpack_image_handle_free(pixels->handle);
    *pixels = YamlTexturePixels{};
}

// Takes effect at once: with nothing incoming, ready items go until the used bytes fit the new
// budget. A budget of 0 evicts them all and makes requests for new items answer -1.
void yaml_texture_pack_set_decode_budget(YamlTexturePack *pack, uint64_t bytes)
{
    if (!pack)
        return;
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.decode_budget = bytes;
    texpack_evict_ready(pack->worker.items, YAML_DECODE_READY, bytes, pack->worker.used, 0);
}
