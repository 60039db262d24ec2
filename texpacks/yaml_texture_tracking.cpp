// texpacks/yaml_texture_tracking.cpp — config.yaml layout: which VRAM areas CPU uploads filled. Each tracked
// upload keeps an immutable copy of the halfwords it wrote (a source) within a byte budget, oldest evicted
// first; later VRAM writes drop or cut the uploads they touch, and copies may carry an upload along.
#include "texpacks/yaml_texture_pack_internal.h"

#include <algorithm>
#include <unordered_map>

namespace {

// Keeps a list of VRAM rectangles whose contents are known, each pointing to a shared snapshot of
// the halfwords. Tracking an upload first invalidates its area, then captures a snapshot and
// appends an entry. Invalidation cuts or removes entries, forgets page sources, hashes and cached
// matches that touch the area, and finally retires snapshots nobody holds. A VRAM copy is
// bracketed by a begin call, which notes the uploads to carry along, and an end call, which takes
// their snapshots from the changed VRAM. The byte counter must match the snapshots in the source
// list throughout.
constexpr size_t k_vram_words = 1024 * 512;

bool vram_usable(const uint16_t *vram, size_t vram_words) { return vram && vram_words >= k_vram_words; }

// The edges are exclusive, so x=1000 with w=24 still fits. Callers pass 16-bit values, so these
// 32-bit sums cannot wrap.
bool inside_vram(uint32_t x, uint32_t y, uint32_t w, uint32_t h) { return x + w <= 1024 && y + h <= 512; }

// The same formula charges and releases the budget, so a source's rectangle must not change while
// it is listed. A 64x256 rectangle costs 32768 bytes.
uint64_t pixel_bytes(const YamlRect &r) { return uint64_t(r.w) * r.h * 2; }

// Compares identity, not content: two snapshots with equal pixels remain separate sources.
bool refers_to(const YamlUpload &u, const YamlTextureSource *s) { return u.source.get() == s; }
bool refers_to(const YamlPageSource &p, const YamlTextureSource *s) { return p.source.get() == s; }

bool contains(const YamlRect &outer, const YamlRect &inner)
{
    return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// The texture page and, for CLUT modes, the CLUT row a cached draw read.
bool cached_draw_reads(const HdTextureDrawQuery &q, const YamlRect &r)
{
    return yaml_rects_overlap(yaml_texture_draw_page(q), r) || yaml_rects_overlap(yaml_texture_draw_clut(q), r);
}

bool page_source_reads(const YamlPageSource &p, const YamlRect &r)
{
    if (yaml_rects_overlap(p.source->rect, r))
        return true;
    // The palettes of a page may lie far from its pixels, so a write to a recorded CLUT row also
    // counts. C16 records are skipped because they use no palette.
    for (const YamlPaletteRecord &record : p.source->records)
        if (record.mode != YAML_TEXTURE_C16 &&
            yaml_rects_overlap({record.clut_x, record.clut_y, record.palette_count, 1}, r))
            return true;
    return false;
}

// Drops or cuts every upload under `r`.
void cut_uploads(YamlTexturePack *pack, const YamlRect &r)
{
    // Entries keep their order in the new list, because the upload tracker takes the last one as
    // the newest.
    std::vector<YamlUpload> kept;
    kept.reserve(pack->uploads.size());
    for (YamlUpload &u : pack->uploads) {
        if (!yaml_rects_overlap(u.rect, r)) {
            if (kept.size() < k_yaml_upload_limit)
                kept.push_back(std::move(u));
            continue;
        }
        const YamlRect i = yaml_rect_intersection(u.rect, r);
        // An upload is dropped whole when it has used up its splits, is fully covered, or might
        // not fit. The +4 reserves room for the largest possible number of pieces before any is
        // added.
        if (u.splits >= pack->config.max_vram_write_splits || i == u.rect || kept.size() + 4 > k_yaml_upload_limit)
            continue;
        // Above and below take the full width, left and right only the rows of the hole, so pieces
        // never overlap. Cutting {16,16,16,16} out of {0,0,64,64} leaves 64x16 above, 64x32 below,
        // 16x16 left and 32x16 right.
        const YamlRect pieces[4] = {
            {u.rect.x, u.rect.y, u.rect.w, i.y - u.rect.y},                            // above
            {u.rect.x, i.y + i.h, u.rect.w, u.rect.y + u.rect.h - i.y - i.h},          // below
            {u.rect.x, i.y, i.x - u.rect.x, i.h},                                      // left
            {i.x + i.w, i.y, u.rect.x + u.rect.w - i.x - i.w, i.h},                    // right
        };
        // A hole touching an edge gives empty pieces, which are skipped. The pieces share the
        // uncut snapshot, so their place in it follows from the source's own rectangle.
        for (const YamlRect &piece : pieces)
            if (piece.w && piece.h)
                kept.push_back({u.source, piece, u.splits + 1});
    }
    pack->uploads = std::move(kept);
}

// Drops or cuts every upload under `r` and forgets what was read from it.
void invalidate_piece(YamlTexturePack *pack, const YamlRect &r)
{
    // The list is rebuilt only when something overlaps; most of the cost of a cut is avoided
    // otherwise.
    if (std::any_of(pack->uploads.begin(), pack->uploads.end(),
                    [&](const YamlUpload &u) { return yaml_rects_overlap(u.rect, r); }))
        cut_uploads(pack, r);
    std::erase_if(pack->page_sources, [&](const YamlPageSource &p) { return page_source_reads(p, r); });
    std::erase_if(pack->rect_hashes, [&](const YamlRectHash &h) { return yaml_rects_overlap(h.rect, r); });
    // These two rectangles act as a quick test before the scan, so they must cover the pages and
    // CLUT rows of the cached queries, or stale matches would survive.
    if (yaml_rects_overlap(pack->match_cache_pages, r) || yaml_rects_overlap(pack->match_cache_cluts, r))
        std::erase_if(pack->match_cache, [&](const YamlMatchCache &m) { return cached_draw_reads(m.query, r); });
}

void append_upload(YamlTexturePack *pack, YamlSourceRef source, const YamlRect &rect, uint32_t splits)
{
    pack->uploads.push_back({std::move(source), rect, splits});
}

}  // namespace

YamlSourceRef yaml_texture_capture_source(YamlTexturePack *pack, const YamlRect &rect, const uint16_t *vram,
                                          uint8_t kind)
{
    // Precondition: the rectangle lies inside VRAM, since the row copy below does no check of its
    // own.
    const uint64_t bytes = pixel_bytes(rect);
    // A snapshot larger than the whole budget can never fit, so it is refused before anything is
    // evicted for it.
    if (pack->hash_cache_budget < bytes) {
        pack->dump_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    while (pack->snapshot_bytes + bytes > pack->hash_cache_budget || pack->uploads.size() >= k_yaml_upload_limit ||
           pack->sources.size() >= k_yaml_source_limit) {
        if (pack->sources.empty())
            return nullptr;
        // This local reference keeps the source alive while its holders and the list entry are
        // removed below.
        YamlSourceRef oldest = pack->sources.front();
        // Finalizing comes before removal. If it fails, this source stays listed and counted, and
        // the capture is given up.
        if (!yaml_texture_finalize_source(pack, *oldest))
            return nullptr;
        // Uploads and page sources must go together with their source, otherwise they would keep
        // pixels alive that the budget no longer counts.
        std::erase_if(pack->uploads, [&](const YamlUpload &u) { return refers_to(u, oldest.get()); });
        std::erase_if(pack->page_sources, [&](const YamlPageSource &p) { return refers_to(p, oldest.get()); });
        pack->snapshot_bytes -= pixel_bytes(oldest->rect);
        pack->sources.pop_front();
        pack->match_cache.clear();
    }
    auto source = std::make_shared<YamlTextureSource>();
    source->rect = rect;
    source->owner = pack;
    source->kind = kind;
    source->pixels.resize(size_t(rect.w) * rect.h);
    // Rows are 1024 halfwords apart in VRAM but packed in the snapshot. For a rectangle at x=64,
    // y=10 and 32 wide, row 2 is read from 12352 and stored at 64.
    for (uint32_t row = 0; row < rect.h; row++)
        std::copy_n(vram + size_t(rect.y + row) * 1024 + rect.x, rect.w, source->pixels.begin() + size_t(row) * rect.w);
    source->hash = yaml_texture_hash_words_le(source->pixels.data(), source->pixels.size());
    pack->snapshot_bytes += bytes;
    pack->sources.push_back(source);
    return source;
}

void yaml_texture_retire_unused(YamlTexturePack *pack)
{
    // `sources` holds one reference; every upload and page source holding the source adds one.
    for (auto it = pack->sources.begin(); it != pack->sources.end();) {
        // Must stay a reference: a copy would raise the use count to at least 2, and nothing would
        // ever be retired.
        YamlSourceRef &source = *it;
        if (source.use_count() > 1) {
            ++it;
        } else if (yaml_texture_finalize_source(pack, *source)) {
            pack->snapshot_bytes -= pixel_bytes(source->rect);
            it = pack->sources.erase(it);
        } else {
            // The source and its bytes stay counted, so the next call tries again. An earlier
            // error message is not overwritten.
            if (pack->dump_error.empty())
                pack->dump_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

int yaml_texture_pack_track_upload(YamlTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                   const uint16_t *vram, size_t vram_words)
{
    if (!pack)
        return 0;
    // Comes before the checks because VRAM has changed even if the upload is then refused. An
    // upload that wraps round an edge is invalidated but not tracked.
    yaml_texture_pack_invalidate(pack, x, y, w, h);
    if (!vram_usable(vram, vram_words) || w == 0 || h == 0 || !inside_vram(x, y, w, h))
        return 0;
    try {
        YamlRect rect{x, y, w, h};
        if (!pack->uploads.empty()) {
            const YamlUpload &newest = pack->uploads.back();
            const YamlRect s = newest.source->rect;
            const YamlTexturePackConfig &cfg = pack->config;
            // Joins strips of one image sent in sequence: after {0,0,16,256}, an upload at x=16 of
            // 16x256 gives {0,0,32,256}. The limits apply to the new strip, not to the joined
            // size.
            const bool beside = w <= cfg.max_vram_write_coalesce_width && y == s.y && h == s.h && x == s.x + s.w;
            const bool below = h <= cfg.max_vram_write_coalesce_height && x == s.x && w == s.w && y == s.y + s.h;
            // Zero splits means the upload still covers its whole source, so the source's
            // rectangle can stand for it. A source already marked as drawn is not extended.
            if (newest.splits == 0 && !newest.source->drawn && (beside || below)) {
                rect = beside ? YamlRect{s.x, s.y, s.w + w, s.h} : YamlRect{s.x, s.y, s.w, s.h + h};
                pack->uploads.pop_back();
                // Releases the old snapshot first if nothing else holds it, so that its bytes are
                // free for the joined one.
                yaml_texture_retire_unused(pack);
            }
        }
        // Reads the whole rectangle, joined part included, from VRAM, so the caller must have
        // written the upload there already.
        YamlSourceRef source = yaml_texture_capture_source(pack, rect, vram, YAML_TEXTURE_UPLOAD);
        if (!source)
            return 0;
        append_upload(pack, std::move(source), rect, 0);
        pack->match_cache.clear();
        return 1;
    } catch (...) {
        return 0;
    }
}

void yaml_texture_pack_invalidate(YamlTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    if (!pack || w == 0 || h == 0)
        return;
    // A size beyond VRAM covers everything in that direction or more, so no pieces are worked out
    // and all tracking is reset.
    if (w > 1024 || h > 512) {
        yaml_texture_pack_reset_tracking(pack);
        return;
    }
    pack->revision++;
    const uint32_t x0 = x & 1023u, y0 = y & 511u;
    const uint32_t w1 = std::min<uint32_t>(w, 1024 - x0), h1 = std::min<uint32_t>(h, 512 - y0);
    // Writes wrap at the VRAM edges. With x=1000 and w=48, w1 is 24 and the second piece covers
    // columns 0 to 23; the last two do the same for rows.
    const YamlRect pieces[4] = {{x0, y0, w1, h1}, {0, y0, w - w1, h1}, {x0, 0, w1, h - h1}, {0, 0, w - w1, h - h1}};
    try {
        for (const YamlRect &piece : pieces)
            if (piece.w && piece.h)
                invalidate_piece(pack, piece);
        // Runs after all pieces, when the use counts show which sources lost their last holder.
        yaml_texture_retire_unused(pack);
    } catch (...) {
        // A failure halfway may leave emptied or stale entries, so everything is forgotten. The
        // sources stay listed for a later retire.
        pack->uploads.clear();
        pack->page_sources.clear();
        pack->rect_hashes.clear();
        pack->match_cache.clear();
    }
}

int yaml_texture_pack_begin_copy(YamlTexturePack *pack, uint16_t src_x, uint16_t src_y, uint16_t dst_x,
                                 uint16_t dst_y, uint16_t w, uint16_t h, const uint16_t *vram, size_t vram_words)
{
    if (!pack || !vram_usable(vram, vram_words))
        return 0;
    // Discards what is left of a copy that was begun but never ended.
    pack->pending_copies.clear();
    pack->copy_open = false;
    const YamlRect d{dst_x, dst_y, w, h};
    // A copy that leaves VRAM carries nothing along: its destination is only invalidated, and with
    // the copy not open the end call does nothing.
    if (w == 0 || h == 0 || !inside_vram(src_x, src_y, w, h) || !inside_vram(dst_x, dst_y, w, h)) {
        yaml_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
        return 0;
    }
    try {
        if (pack->config.convert_copies_to_writes) {
            for (const YamlUpload &u : pack->uploads) {
                if (!yaml_rects_overlap(u.rect, d))
                    continue;
                if (!yaml_texture_finalize_source(pack, *u.source))
                    return 0;
                // Only uploads that enclose the destination are carried; partly covered ones are
                // left to the invalidation. Rectangles are stored instead of references, so the
                // cut cannot affect them.
                if (contains(u.rect, d))
                    pack->pending_copies.push_back({u.source->rect, u.rect, u.splits});
            }
            std::erase_if(pack->uploads, [&](const YamlUpload &u) { return contains(d, u.rect); });
        }
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
    yaml_texture_pack_invalidate(pack, dst_x, dst_y, w, h);
    pack->copy_open = true;
    return 1;
}

int yaml_texture_pack_end_copy(YamlTexturePack *pack, const uint16_t *vram, size_t vram_words)
{
    if (!pack || !pack->copy_open || !vram_usable(vram, vram_words))
        return 0;
    // Closed before the work starts, so one begin allows one end, even after a failure.
    pack->copy_open = false;
    try {
        for (const YamlPendingCopy &copy : pack->pending_copies) {
            YamlSourceRef source = yaml_texture_capture_source(pack, copy.source_rect, vram, YAML_TEXTURE_UPLOAD);
            if (!source) {
                pack->pending_copies.clear();
                return 0;
            }
            // The upload returns whole at the back of the list with fresh pixels. Its split count
            // is kept, so a copy does not renew its allowance for cuts.
            append_upload(pack, std::move(source), copy.upload_rect, copy.splits);
        }
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    pack->match_cache.clear();
    pack->revision++;
    return 1;
}

int yaml_texture_pack_copy_tracking(YamlTexturePack *dst, YamlTexturePack *src)
{
    if (!dst || !src)
        return 0;
    if (dst == src)
        return 1;
    try {
        // Maps each original to one clone, so pieces that shared a snapshot still share it and its
        // bytes are counted once.
        std::unordered_map<const YamlTextureSource *, YamlSourceRef> clones;
        std::deque<YamlSourceRef> sources;
        uint64_t bytes = 0, records = 0;
        auto clone = [&](const YamlSourceRef &original) {
            YamlSourceRef &copy = clones[original.get()];
            if (!copy) {
                copy = std::make_shared<YamlTextureSource>(*original);
                copy->owner = dst;
                sources.push_back(copy);
                bytes += pixel_bytes(copy->rect);
                records += copy->records.size();
            }
            return copy;
        };
        std::vector<YamlUpload> uploads = src->uploads;
        for (YamlUpload &u : uploads)
            u.source = clone(u.source);
        std::vector<YamlPageSource> page_sources = src->page_sources;
        for (YamlPageSource &p : page_sources)
            p.source = clone(p.source);
        // Everything so far was built aside, so a refusal here or at the flush leaves the
        // destination's uploads in place.
        if (bytes > dst->hash_cache_budget)
            return 0;
        if (yaml_texture_pack_flush_dumps(dst, nullptr, 0) < 0)
            return 0;
        dst->uploads = std::move(uploads);
        dst->page_sources = std::move(page_sources);
        dst->sources = std::move(sources);
        dst->snapshot_bytes = bytes;
        dst->palette_record_count = records;
        if (dst->root == src->root)
            dst->dump_history = src->dump_history;
    } catch (...) {
        return 0;
    }
    // These belong to the state just replaced and must not be applied to the new uploads.
    dst->pending_copies.clear();
    dst->copy_open = false;
    dst->rect_hashes.clear();
    dst->match_cache.clear();
    dst->revision++;
    return 1;
}

void yaml_texture_pack_reset_tracking(YamlTexturePack *pack)
{
    if (!pack)
        return;
    const bool flushed = yaml_texture_pack_flush_dumps(pack, nullptr, 0) >= 0;
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->pending_copies.clear();
    pack->copy_open = false;
    // After a failed flush the sources and their counters stay together, so a later retire can
    // still finalize them.
    if (flushed) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->palette_record_count = 0;
    }
    pack->rect_hashes.clear();
    pack->match_cache.clear();
    pack->revision++;
}
