// texpacks/hd_texture_decode.cpp — Hashes.ini pack layout: the decode cache. The drawing side polls with
// requests; one worker thread per pack reads and decodes files unlocked, and the cache keeps decoded RGBA
// within its budget, evicting the least recently used ready image.
#include "texpacks/hd_texture_pack_internal.h"

#include <cstring>

#include <stb_image.h>

namespace {

// Decodes pack images in the background and hands them to the drawing side by polling. A request
// queues a key and starts the worker on first use, later requests report its state, and an acquire
// takes the pixels once it is ready. The cache's mutex guards the item map, queue, budget and byte
// count; the worker drops it only while reading and decoding a file. Destroying the cache stops
// and joins the worker.
constexpr size_t k_queue_limit = 32;

// The same layout as the keys of pack->entries, texture CRC in the high half, so one value finds
// both the entry and its decode item.
uint64_t key_of(uint32_t texture_crc, uint32_t clut_crc) { return uint64_t(texture_crc) << 32 | clut_crc; }


// Decodes any format stb_image knows into RGBA; refuses from the header alone an image whose RGBA would
// pass `budget`, so a small file claiming a huge size allocates nothing.
std::shared_ptr<TexpackImage> decode_file(const std::vector<uint8_t> &bytes, uint64_t budget)
{
    int w = 0, h = 0, n = 0;
    if (bytes.empty() || !stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n) || w < 1 || h < 1 ||
        uint64_t(w) * uint64_t(h) * 4 > budget)
        return nullptr;
    stbi_uc *pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &n, 4);
    if (!pixels)
        return nullptr;
    std::shared_ptr<TexpackImage> image;
    // The size is checked again because the full decode writes w and h anew; the copy below relies
    // on these values, not on the header's.
    if (w >= 1 && h >= 1 && uint64_t(w) * uint64_t(h) * 4 <= budget) {
        image = std::make_shared<TexpackImage>();
        image->width = uint32_t(w);
        image->height = uint32_t(h);
        image->rgba.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
    }
    stbi_image_free(pixels);
    return image;
}

void decode_worker(HdTextureDecodeCache *cache)
{
    std::unique_lock<std::mutex> lock(cache->mutex);
    for (;;) {
        // The predicate is tested under the lock, so a request queued before the worker sleeps is
        // not missed. A stop wins over waiting work, and keys still queued are dropped.
        cache->wake.wait(lock, [&] { return cache->stop || !cache->queue.empty(); });
        if (cache->stop)
            return;
        const uint64_t key = cache->queue.front();
        cache->queue.pop_front();
        auto item = cache->items.find(key);
        if (item == cache->items.end())
            continue;
        item->second.state = HD_DECODE_DECODING;
        // Path and budget are copied while locked, since the item and the budget may change during
        // the decode.
        const std::string path = item->second.path;
        const uint64_t budget = cache->budget;
        lock.unlock();
        std::shared_ptr<TexpackImage> image = decode_file(texpack_read_image_file(path), budget);
        lock.lock();
        // Looked up afresh, as the map may have changed while unlocked and the earlier iterator
        // may no longer be valid.
        item = cache->items.find(key);
        if (item == cache->items.end())
            continue;
        const uint64_t size = image ? uint64_t(image->width) * image->height * 4 : 0;
        item->second.state = HD_DECODE_FAILED;  // a failed key stays failed for the pack's life
        // Reads the current budget rather than the copy, since it may have been lowered during the
        // decode. An image that does not fit even after eviction stays failed.
        if (image && cache->budget >= size) {
            texpack_evict_ready(cache->items, HD_DECODE_READY, cache->budget, cache->used, size);
            if (cache->budget >= cache->used + size) {
                item->second.image = std::move(image);
                item->second.bytes = size;
                item->second.last_use = ++cache->use_tick;
                item->second.state = HD_DECODE_READY;
                cache->used += size;
            }
        }
    }
}

}  // namespace

HdTextureDecodeCache::~HdTextureDecodeCache()
{
    {
        // Setting stop under the mutex keeps it from slipping between the worker's test and its
        // sleep. The join comes after the lock is gone, because the worker needs the mutex to
        // leave.
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

// Returns 1 when the image is ready, 0 while it is pending or the queue is full, and -1 when
// asking again will not help as things stand: no pack, an unknown or ambiguous entry, a failed
// decode or a zero budget.
int hd_texture_pack_request_decode(HdTexturePack *pack, uint32_t texture_crc, uint32_t clut_crc)
{
    if (!pack)
        return -1;
    const uint64_t key = key_of(texture_crc, clut_crc);
    const auto entry = pack->entries.find(key);
    if (entry == pack->entries.end() || entry->second.ambiguous)
        return -1;
    HdTextureDecodeCache &cache = pack->decode;
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (auto item = cache.items.find(key); item != cache.items.end()) {
        switch (item->second.state) {
        case HD_DECODE_READY:
            // Polling counts as use, so an image still being drawn is a late candidate for
            // eviction.
            item->second.last_use = ++cache.use_tick;
            return 1;
        case HD_DECODE_FAILED:
            return -1;
        default:
            return 0;
        }
    }
    // No item is recorded here or for a full queue, so the key is not marked failed and can be
    // requested again later.
    if (cache.budget == 0)
        return -1;
    if (cache.queue.size() >= k_queue_limit)
        return 0;  // dropped: the caller asks again on a later draw
    HdTextureDecodeItem &item = cache.items[key];
    // The worker reads this copy and so never needs pack->entries, which this mutex does not
    // guard.
    item.path = entry->second.path;
    cache.queue.push_back(key);
    if (!cache.worker_started) {
        cache.worker_started = true;
        cache.worker = std::thread(decode_worker, &cache);
    }
    cache.wake.notify_one();
    return 0;
}

int hd_texture_pack_acquire_decoded(HdTexturePack *pack, uint32_t texture_crc, uint32_t clut_crc,
                                    HdTexturePixels *out)
{
    if (!out)
        return -1;
    *out = HdTexturePixels{};
    if (!pack)
        return -1;
    HdTextureDecodeCache &cache = pack->decode;
    std::lock_guard<std::mutex> lock(cache.mutex);
    const auto item = cache.items.find(key_of(texture_crc, clut_crc));
    // The lock was released after the request, so the state is checked again instead of trusting
    // an earlier answer of 1.
    if (item == cache.items.end())
        return 0;
    if (item->second.state == HD_DECODE_FAILED)
        return -1;
    if (item->second.state != HD_DECODE_READY || !item->second.image)
        return 0;
    // The handle is created before the output is filled, so a failure leaves the output empty. The
    // caller gives it back through hd_texture_pixels_release.
    void *handle = texpack_image_handle_new(item->second.image);
    if (!handle)
        return -1;
    item->second.last_use = ++cache.use_tick;
    const TexpackImage &image = *item->second.image;
    *out = {image.rgba.data(), image.width, image.height, image.width * 4, handle};
    return 1;
}

void hd_texture_pixels_release(HdTexturePixels *pixels)
{
    if (!pixels)
        return;
    texpack_image_handle_free(pixels->handle);
    *pixels = HdTexturePixels{};
}

void hd_texture_pack_set_decode_budget(HdTexturePack *pack, uint64_t bytes)
{
    if (!pack)
        return;
    std::lock_guard<std::mutex> lock(pack->decode.mutex);
    pack->decode.budget = bytes;
    // Applies a lower budget at once; with 0, new keys are refused as well.
    texpack_evict_ready(pack->decode.items, HD_DECODE_READY, pack->decode.budget, pack->decode.used, 0);
}
