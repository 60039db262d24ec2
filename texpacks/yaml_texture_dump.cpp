// texpacks/yaml_texture_dump.cpp — config.yaml layout: texture dumping. Each draw records which part of a
// snapshot it sampled and with which palette; when the snapshot is finalized every record becomes an RGBA
// image named by its replacement key and is queued to the pack's worker, once per name.
#include "texpacks/texpack_error.h"
#include "texpacks/yaml_texture_pack_internal.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Collects what draws sampled and later turns it into image files. Each draw finds or captures the
// snapshots it touched and merges its rectangle and palette into their records; finalizing a
// snapshot gives each record a key, renders it and queues it to the worker, waiting while the
// queue is full. Finalizing happens on a flush, and also when the records reach their limit. A
// failed write stops further dumps until a reset or a drop clears the stored failure.
constexpr uint64_t k_record_limit = 8192;
constexpr size_t   k_history_limit = 8192;
constexpr size_t   k_dump_queue_limit = 8;
constexpr uint64_t k_dump_byte_limit = 32u << 20;

// True when a record was added or grown.
bool record_usage(YamlTexturePack *pack, YamlTextureSource &source, const YamlRect &rect, const HdTextureDrawQuery &q,
                  int semi_transparent)
{
    // Set before any check, so the source counts as drawn even when no record comes of it.
    source.drawn = true;
    YamlPaletteRecord record;
    // Stored relative to the snapshot's corner: a rectangle at x 330 in a snapshot at 320 is kept
    // at 10. The fields are unsigned, so it must not begin left of or above that corner.
    record.rect = {rect.x - source.rect.x, rect.y - source.rect.y, rect.w, rect.h};
    record.mode = q.mode;
    record.clut_x = q.clut_x;
    record.clut_y = q.clut_y;
    record.page_x = q.page_x;
    record.page_y = q.page_y;
    record.semi_transparent = semi_transparent ? 1 : 0;
    if (q.mode != YAML_TEXTURE_C16) {
        // A palette has to start on a multiple of 16 inside the 1024 x 512 words; otherwise the
        // draw leaves no record here.
        if (q.clut_x > 1023 || q.clut_x % 16 != 0 || q.clut_y > 511)
            return false;
        // Cut at the right edge of the VRAM row: a 256-colour palette at clut_x 960 gets 1024 -
        // 960 = 64 colours, so the copy does not run into the next row.
        record.palette_count = uint16_t(std::min<uint32_t>(q.mode == YAML_TEXTURE_P4 ? 16 : 256, 1024 - q.clut_x));
        std::copy_n(q.vram + size_t(q.clut_y) * 1024 + q.clut_x, record.palette_count, record.palette);
        record.palette_hash = yaml_texture_hash_words_le(record.palette, record.palette_count);
    }
    for (YamlPaletteRecord &kept : source.records) {
        // The hash is the quick test and the contents decide, so two palettes with the same hash
        // stay apart. A 16-bit record uses no palette, so its palette position is ignored.
        if (kept.mode != record.mode || kept.palette_hash != record.palette_hash ||
            std::memcmp(kept.palette, record.palette, sizeof record.palette) != 0 ||
            (record.mode != YAML_TEXTURE_C16 && (kept.clut_x != record.clut_x || kept.clut_y != record.clut_y)))
            continue;
        bool grown = false;
        // The record grows to the box around both rectangles, gaps included: 16x16 at 0,0 joined
        // with 16x16 at 32,0 becomes 48x16. A draw inside the box changes nothing.
        if (kept.rect.w && kept.rect.h) {
            const uint32_t x0 = std::min(kept.rect.x, record.rect.x), y0 = std::min(kept.rect.y, record.rect.y);
            const uint32_t x1 = std::max(kept.rect.x + kept.rect.w, record.rect.x + record.rect.w);
            const uint32_t y1 = std::max(kept.rect.y + kept.rect.h, record.rect.y + record.rect.h);
            const YamlRect box{x0, y0, x1 - x0, y1 - y0};
            grown = !(box == kept.rect);
            kept.rect = box;
        }
        // One semi-transparent draw marks the whole record, and later opaque draws do not take the
        // mark back.
        grown = grown || (record.semi_transparent && !kept.semi_transparent);
        kept.semi_transparent |= record.semi_transparent;
        return grown;
    }
    // At the limit, this pack's sources are finalized one by one to give their records back. The
    // source being drawn may be among them, which is why the new record is added only afterwards.
    if (pack->palette_record_count >= k_record_limit) {
        for (const YamlSourceRef &other : pack->sources) {
            if (pack->palette_record_count < k_record_limit)
                break;
            if (other->owner == pack && !other->records.empty() && !yaml_texture_finalize_source(pack, *other))
                return false;
        }
        if (pack->palette_record_count >= k_record_limit) {
            // Not returned as an error here; yaml_texture_pack_dump_draw finds the text and
            // answers -1.
            pack->dump_error = "palette record budget exhausted";
            return false;
        }
    }
    source.records.push_back(record);
    pack->palette_record_count++;
    return true;
}

// The key a record is dumped under, and its region of the source; false when the record is not dumped.
bool dump_key(const YamlTexturePack *pack, const YamlTextureSource &source, const YamlPaletteRecord &r,
              YamlTextureKey *key, YamlRect *region)
{
    const YamlTexturePackConfig &cfg = pack->config;
    // Rectangles count x and width in 16-bit words, the key in texels. With a ratio of 4, x 10 and
    // width 8 become offset 40 and width 32; y and height are the same in both.
    const uint32_t ratio = yaml_texture_ratio(r.mode);
    const YamlRect g = source.kind == YAML_TEXTURE_PAGE && cfg.dump_full_texture_pages
                           ? YamlRect{0, 0, source.rect.w, source.rect.h}
                           : r.rect;
    if ((r.mode == YAML_TEXTURE_C16 && !cfg.dump_c16_textures) || ratio * g.w < cfg.dump_texture_width_threshold ||
        g.h < cfg.dump_texture_height_threshold)
        return false;
    *key = YamlTextureKey{};
    // An upload uses the hash its source already carries, whatever the region, while a page is
    // hashed over just the region being dumped.
    key->hash = source.kind == YAML_TEXTURE_UPLOAD ? source.hash : yaml_texture_snapshot_hash(source, g);
    key->palette_hash = r.palette_hash;
    key->source_width = uint16_t(source.rect.w);
    key->source_height = uint16_t(source.rect.h);
    key->offset_x = uint16_t(g.x * ratio);
    key->offset_y = uint16_t(g.y);
    key->width = uint16_t(g.w * ratio);
    key->height = uint16_t(g.h);
    key->kind = source.kind;
    key->mode = r.mode;
    // Forced alpha writes 255 for every texel, so the image no longer depends on semi-transparency
    // and the key leaves it out.
    key->semi_transparent = r.semi_transparent && !cfg.dump_texture_force_alpha_channel;
    key->palette_max = r.mode == YAML_TEXTURE_P4 ? 15 : r.mode == YAML_TEXTURE_P8 ? 255 : 0;
    // Narrows the palette to the span between the lowest and highest index used and hashes that
    // slice alone. If the texels use indices 3 to 9, the hash covers 7 colours, and changes
    // elsewhere in the palette do not alter it.
    if (r.mode != YAML_TEXTURE_C16 && cfg.reduce_palette_range) {
        const uint32_t bits = 16 / ratio, mask = (1u << bits) - 1;
        uint32_t low = 255, high = 0;
        for (uint32_t row = g.y; row < g.y + g.h; row++)
            for (uint32_t col = g.x; col < g.x + g.w; col++) {
                const uint16_t word = source.pixels[size_t(row) * source.rect.w + col];
                for (uint32_t i = 0; i < ratio; i++) {
                    const uint32_t index = (word >> (i * bits)) & mask;
                    low = std::min(low, index);
                    high = std::max(high, index);
                }
            }
        // Texels may hold indices beyond a palette that was cut at the VRAM edge. Clamping keeps
        // the hashed slice inside it: with 64 colours, a highest index of 200 becomes 63.
        key->palette_min = uint8_t(std::min<uint32_t>(low, r.palette_count - 1u));
        key->palette_max = uint8_t(std::min<uint32_t>(high, r.palette_count - 1u));
        key->palette_hash =
            yaml_texture_hash_words_le(r.palette + key->palette_min, key->palette_max - key->palette_min + 1u);
    }
    *region = g;
    return true;
}

// Renders region g of the snapshot using the palette saved in the record, so later changes to VRAM
// do not affect the image.
TexpackImageRef dump_image(const YamlTexturePack *pack, const YamlTextureSource &source, const YamlPaletteRecord &r,
                           const YamlTextureKey &key, const YamlRect &g)
{
    const uint32_t ratio = yaml_texture_ratio(r.mode), bits = 16 / ratio;
    auto image = std::make_shared<TexpackImage>();
    image->width = g.w * ratio;
    image->height = g.h;
    image->rgba.resize(size_t(image->width) * image->height * 4);
    uint8_t *out = image->rgba.data();
    for (uint32_t i = 0; i < g.h; i++)
        for (uint32_t j = 0; j < image->width; j++, out += 4) {
            // Texels are packed lowest bits first. With a ratio of 4, column 6 lies in word 6 / 4
            // = 1 and is shifted down by (6 % 4) * 4 = 8 bits.
            const uint16_t word = source.pixels[size_t(g.y + i) * source.rect.w + g.x + j / ratio];
            const uint16_t colour =
                r.mode == YAML_TEXTURE_C16 ? word : r.palette[(word >> ((j % ratio) * bits)) & ((1u << bits) - 1)];
            out[0] = texpack_expand5(colour, 0);
            out[1] = texpack_expand5(colour, 5);
            out[2] = texpack_expand5(colour, 10);
            // The order of the tests matters. Colour 0 is transparent, but 0x8000, black with the
            // top bit set, is not 0: it gets 143 in a semi-transparent dump and 255 otherwise.
            out[3] = pack->config.dump_texture_force_alpha_channel ? 255
                     : colour == 0                                ? 0
                     : key.semi_transparent && (colour & 0x8000)  ? 143
                                                                  : 255;
        }
    return image;
}

// Queues one dump, waiting for room; false when an earlier write failed (its text goes to `dump_error`).
bool queue_dump(YamlTexturePack *pack, const std::string &name, TexpackImageRef image)
{
    YamlTextureWorker &worker = pack->worker;
    const uint64_t bytes = image->rgba.size();
    std::unique_lock<std::mutex> lock(worker.mutex);
    // Must come before the wait, because it is the thread that makes room in the queue.
    yaml_texture_worker_start(worker);
    // Both the number of jobs and their total bytes are bounded, so the drawing side blocks when
    // writing falls behind. A failure also ends the wait, as room may then never come.
    worker.wake.wait(lock, [&] {
        return !worker.dump_failure.empty() ||
               (worker.dumps.size() < k_dump_queue_limit && worker.queued_dump_bytes + bytes <= k_dump_byte_limit);
    });
    if (!worker.dump_failure.empty()) {
        pack->dump_error = worker.dump_failure;
        return false;
    }
    YamlDumpHistory &history = *pack->dump_history;
    // The set answers lookups and the list remembers the order, so both must hold the same names.
    // A name pushed out here can be dumped again later.
    if (history.names.size() >= k_history_limit) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(name);
    history.order.push_back(name);
    worker.queued_dump_bytes += bytes;
    worker.dumps.push_back({pack->dumps_dir / (name + ".png"), std::move(image)});
    pack->dumps_queued++;
    worker.wake.notify_all();  // the thread, whoever else waits
    return true;
}

}  // namespace

// Does nothing, successfully, for a source of another pack or one without records. After a failure
// the records stay for a later call, which skips the names already in the history.
bool yaml_texture_finalize_source(YamlTexturePack *pack, YamlTextureSource &source)
{
    if (source.owner != pack || source.records.empty())
        return true;
    bool ok = true;
    for (const YamlPaletteRecord &r : source.records) {
        YamlTextureKey key;
        YamlRect region;
        if (!dump_key(pack, source, r, &key, &region))
            continue;
        char name[k_yaml_texture_name_max];
        if (!yaml_texture_format_name(&key, name, sizeof name) || !name[0] || pack->dump_history->names.count(name))
            continue;
        // The loop goes on after a failure; queue_dump then returns false without waiting while
        // that failure stands.
        if (!queue_dump(pack, name, dump_image(pack, source, r, key, region)))
            ok = false;
    }
    if (ok) {
        // The pack's total has to go down before the records are cleared, as it is reduced by
        // their number.
        pack->palette_record_count -= source.records.size();
        source.records.clear();
    }
    return ok;
}

// Answers 1 when a record was added or grown, 0 when the draw brought nothing new and -1 on
// failure. Exceptions are turned into error text and do not reach the caller.
int yaml_texture_pack_dump_draw(YamlTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                char *error, size_t error_size)
{
    if (!pack || !query)
        return -1;
    YamlRect d;
    if (!yaml_texture_query_rect(query, &d))
        return 0;
    try {
        {
            // Held for this check alone: recording a draw can lead to queue_dump, which locks the
            // same mutex and would deadlock if it were still held.
            std::lock_guard<std::mutex> lock(pack->worker.mutex);
            if (!pack->worker.dump_failure.empty()) {
                texpack_write_error(error, error_size, pack->worker.dump_failure.c_str());
                return -1;
            }
        }
        // Every upload the draw overlaps is marked, before the branches below and whatever the
        // mode or the dump options.
        for (const YamlUpload &u : pack->uploads)
            if (yaml_rects_overlap(u.rect, d))
                u.source->drawn = true;
        int result = 0;
        if (query->mode == YAML_TEXTURE_C16 && !pack->config.dump_c16_textures) {
            result = 0;
        } else if (pack->config.dump_texture_pages) {
            // A page is 256 texels wide, which is 64 words at a ratio of 4.
            const YamlRect page{query->page_x, query->page_y, 256 / yaml_texture_ratio(query->mode), 256};
            YamlSourceRef source;
            // The same page read in another mode or with another palette position gets a snapshot
            // of its own. For 16-bit pages the palette position is not compared.
            for (const YamlPageSource &p : pack->page_sources)
                if (p.mode == query->mode && p.source->rect.x == page.x && p.source->rect.y == page.y &&
                    (query->mode == YAML_TEXTURE_C16 || (p.clut_x == query->clut_x && p.clut_y == query->clut_y))) {
                    source = p.source;
                    break;
                }
            if (!source) {
                source = yaml_texture_capture_source(pack, page, query->vram, YAML_TEXTURE_PAGE);
                if (source)
                    pack->page_sources.push_back({source, query->mode, query->clut_x, query->clut_y});
            }
            result = source && record_usage(pack, *source, d, *query, semi_transparent) ? 1 : 0;
        } else {
            // Each upload records just the part of the draw that falls inside it, so one draw can
            // add to several sources.
            for (const YamlUpload &u : pack->uploads) {
                if (!yaml_rects_overlap(u.rect, d))
                    continue;
                if (record_usage(pack, *u.source, yaml_rect_intersection(u.rect, d), *query, semi_transparent))
                    result = 1;
            }
        }
        // dump_error stays set between calls, so later draws that get this far also answer -1
        // until a reset or a drop clears it.
        if (!pack->dump_error.empty()) {
            texpack_write_error(error, error_size, pack->dump_error.c_str());
            return -1;
        }
        return result;
    } catch (const std::exception &e) {
        texpack_write_error(error, error_size, e.what());
    } catch (...) {
        texpack_write_error(error, error_size, "texture dump allocation failed");
    }
    return -1;
}

int yaml_texture_pack_flush_dumps(YamlTexturePack *pack, char *error, size_t error_size)
{
    if (!pack)
        return -1;
    try {
        bool ok = true;
        // The call stands left of && so that every source is still finalized after one has failed.
        for (const YamlSourceRef &source : pack->sources)
            ok = yaml_texture_finalize_source(pack, *source) && ok;
        YamlTextureWorker &worker = pack->worker;
        std::unique_lock<std::mutex> lock(worker.mutex);
        // An empty queue is not enough, since a job already taken from it may still be in
        // progress.
        worker.wake.wait(lock, [&] { return worker.dumps.empty() && !worker.dump_busy; });
        if (!worker.dump_failure.empty()) {
            texpack_write_error(error, error_size, worker.dump_failure.c_str());
            return -1;
        }
        if (ok)
            return 1;
        texpack_write_error(error, error_size, pack->dump_error.c_str());
    } catch (const std::exception &e) {
        texpack_write_error(error, error_size, e.what());
    } catch (...) {
        texpack_write_error(error, error_size, "texture dump finalization allocation failed");
    }
    return -1;
}

// Flushes first, so the records gathered so far are still checked against the old history; the
// flush's result is ignored. A new history object is made rather than the old one emptied, so
// another holder of the old one keeps its names. Afterwards the same names can be dumped again.
void yaml_texture_pack_reset_dump(YamlTexturePack *pack)
{
    if (!pack)
        return;
    yaml_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<YamlDumpHistory>();
    pack->dump_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.dump_failure.clear();
}

// Discards the records without rendering them. Jobs already queued still run, and the history
// stays, so names dumped before are not dumped again.
void yaml_texture_pack_drop_dumps(YamlTexturePack *pack)
{
    if (!pack)
        return;
    for (const YamlSourceRef &source : pack->sources)
        if (source->owner == pack)
            source->records.clear();
    pack->palette_record_count = 0;
    pack->dump_error.clear();
    std::lock_guard<std::mutex> lock(pack->worker.mutex);
    pack->worker.dump_failure.clear();
}
