// texpacks/hd_texture_tracking.cpp — Hashes.ini pack layout: which upload's pixels still lie where in VRAM.
// Each upload keeps the fragments nobody has overwritten; a grid of 32 x 32 cells files uploads by area.
#include "texpacks/hd_texture_pack_internal.h"

#include <algorithm>

namespace {

// Keeps, for each upload, the rectangles of VRAM that still show its pixels. Tracking an upload
// first cuts its area out of the earlier ones, then appends it and files it in the grid. An
// invalidation asks the grid for uploads near the written area, subtracts that area from their
// fragments and drops uploads with nothing left. The grid and the id map are derived from the
// upload list, and the map holds list positions, so removing uploads calls for a rebuild.
HdTextureRect fragment_rect(const HdTextureFragment &f) { return {f.x, f.y, f.w, f.h}; }

// The cells a rectangle touches: columns c0..c1, rows r0..r1.
struct CellSpan {
    uint32_t c0, c1, r0, r1;
};
// Needs a non-empty rectangle: with w or h zero the "- 1" could wrap and select cells up to the
// far edge.
CellSpan cell_span(const HdTextureRect &r)
{
    // x = 30, w = 4 covers halfwords 30 to 33, so columns 0 to 1. Last cells are capped at column
    // 31 and row 15, which keeps the index inside the grid.
    return {r.x >> 5, r.x + r.w - 1 < 992 ? (r.x + r.w - 1) >> 5 : 31, r.y >> 5,
            r.y + r.h - 1 < 480 ? (r.y + r.h - 1) >> 5 : 15};
}

// Expects an upload that is not filed yet; filing one twice would repeat its id in the cells.
void upload_index_add(HdTexturePack *pack, size_t index)
{
    HdTextureUpload &upload = pack->uploads[index];
    if (upload.fragments.empty() || upload.bounds.w == 0 || upload.bounds.h == 0)
        return;
    pack->upload_by_id[upload.id] = index;
    const CellSpan span = cell_span(upload.bounds);
    upload.cells.reserve((span.c1 - span.c0 + 1) * (span.r1 - span.r0 + 1));
    for (uint32_t row = span.r0; row <= span.r1; row++)
        for (uint32_t column = span.c0; column <= span.c1; column++) {
            // Row-major: column 3, row 2 is cell 67, and the last is 31 + 15 * 32 = 511.
            const uint16_t cell = uint16_t(column + row * 32);
            pack->cells[cell].push_back(upload.id);
            upload.cells.push_back(cell);
        }
}

void upload_index_remove(HdTexturePack *pack, HdTextureUpload &upload)
{
    // Works from the recorded cells, not from the bounds, because the caller has already shrunk
    // the bounds by now.
    for (uint16_t cell : upload.cells) {
        std::vector<uint64_t> &ids = pack->cells[cell];
        ids.erase(std::remove(ids.begin(), ids.end(), upload.id), ids.end());
    }
    upload.cells.clear();
    pack->upload_by_id.erase(upload.id);
}

void upload_index_clear(HdTexturePack *pack)
{
    for (std::vector<uint64_t> &ids : pack->cells)
        ids.clear();
    pack->upload_by_id.clear();
    for (HdTextureUpload &upload : pack->uploads)
        upload.cells.clear();
}

}  // namespace

// The box may cover area no fragment does. An upload split at the right edge, with pieces at x =
// 1000 to 1023 and 0 to 15, gets the full width of 1024.
HdTextureRect hd_texture_fragment_bounds(const std::vector<HdTextureFragment> &fragments)
{
    if (fragments.empty())
        return {};
    uint32_t x0 = UINT32_MAX, y0 = UINT32_MAX, x1 = 0, y1 = 0;
    for (const HdTextureFragment &f : fragments) {
        x0 = std::min(x0, f.x);
        y0 = std::min(y0, f.y);
        x1 = std::max(x1, f.x + f.w);
        y1 = std::max(y1, f.y + f.h);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

void hd_texture_upload_index_rebuild(HdTexturePack *pack)
{
    // upload_index_add only appends, so old entries must go first.
    upload_index_clear(pack);
    pack->tracked_bounds = {};
    for (size_t i = 0; i < pack->uploads.size(); i++) {
        upload_index_add(pack, i);
        const HdTextureRect b = pack->uploads[i].bounds;
        HdTextureRect &t = pack->tracked_bounds;
        if (t.w && t.h) {
            // The far edges are taken before t.x and t.y move. With t at x = 100, w = 50 and b at
            // x = 80, w = 20, x1 is 150 and the union is x = 80, w = 70.
            const uint32_t x1 = std::max(t.x + t.w, b.x + b.w), y1 = std::max(t.y + t.h, b.y + b.h);
            t.x = std::min(t.x, b.x);
            t.y = std::min(t.y, b.y);
            t.w = x1 - t.x;
            t.h = y1 - t.y;
        } else {
            t = b;
        }
    }
}

bool hd_texture_rects_overlap(const HdTextureRect &a, const HdTextureRect &b)
{
    // Edges are half-open: x = 0, w = 32 and x = 32, w = 32 touch but do not overlap.
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

std::vector<HdTextureFragment> hd_texture_physical_fragments(uint32_t x, uint32_t y, uint32_t w, uint32_t h)
{
    std::vector<HdTextureFragment> pieces;
    if (w < 1 || w > 1024 || h < 1 || h > 512)
        return pieces;
    // Coordinates wrap by masking. For x = 1000, w = 40 the first piece is 24 wide; the other 16
    // go to x = 0 with src_x = 24, so they still point at the right pixels.
    const uint32_t x0 = x & 1023, y0 = y & 511, w0 = std::min(w, 1024 - x0), h0 = std::min(h, 512 - y0);
    pieces.push_back({x0, y0, w0, h0, 0, 0});
    if (w > w0)
        pieces.push_back({0, y0, w - w0, h0, w0, 0});
    if (h > h0)
        pieces.push_back({x0, 0, w0, h - h0, 0, h0});
    // The corner piece exists only when both edges are crossed.
    if (w > w0 && h > h0)
        pieces.push_back({0, 0, w - w0, h - h0, w0, h0});
    return pieces;
}

void hd_texture_subtract_fragment(const HdTextureFragment &f, const HdTextureRect &r,
                                  std::vector<HdTextureFragment> *pieces)
{
    if (!hd_texture_rects_overlap(fragment_rect(f), r)) {
        pieces->push_back(f);
        return;
    }
    // The overlap of the two rectangles, with bottom and right exclusive.
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    // The bands take the full width and the side pieces only the rows between, so no two pieces
    // overlap. Cutting (16, 16, 32, 32) from (0, 0, 64, 64) leaves bands of 64 x 16 above and
    // below and sides of 16 x 32; the right one starts at x = 48 with src_x moved on by 48.
    if (top > f.y)
        pieces->push_back({f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (bottom < f.y + f.h)
        pieces->push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, f.src_y + bottom - f.y});
    if (left > f.x && bottom > top)
        pieces->push_back({f.x, top, left - f.x, bottom - top, f.src_x, f.src_y + top - f.y});
    if (right < f.x + f.w && bottom > top)
        pieces->push_back({right, top, f.x + f.w - right, bottom - top, f.src_x + right - f.x, f.src_y + top - f.y});
}

std::vector<uint64_t> hd_texture_upload_index_collect(const HdTexturePack *pack, const std::vector<HdTextureRect> &rects)
{
    std::vector<uint64_t> ids;
    for (const HdTextureRect &r : rects) {
        if (r.w == 0 || r.h == 0)
            continue;
        const CellSpan span = cell_span(r);
        for (uint32_t row = span.r0; row <= span.r1; row++)
            for (uint32_t column = span.c0; column <= span.c1; column++) {
                const std::vector<uint64_t> &cell = pack->cells[column + row * 32];
                ids.insert(ids.end(), cell.begin(), cell.end());
            }
    }
    // An upload spanning several cells turns up once per cell; sorting brings the repeats together
    // for unique() to remove.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

int hd_texture_pack_track_upload(HdTexturePack *pack, int32_t x, int32_t y, int32_t w, int32_t h,
                                 const uint16_t *words, size_t count, uint32_t *out_crc)
{
    if (out_crc)
        *out_crc = 0;
    const uint32_t width = uint16_t(w), height = uint16_t(h);
    // Refused before anything changes, so a bad call leaves the tracking alone. Words beyond width
    // * height are allowed and ignored.
    if (!pack || !words || height < 1 || height > 512 || width < 1 || width > 1024 || count < size_t(width) * height)
        return 0;
    const uint32_t crc = hd_texture_crc32_words_le(words, size_t(width) * height);
    // The new upload replaces whatever was tracked there, an earlier upload of the same rectangle included.
    hd_texture_pack_invalidate(pack, uint16_t(x), uint16_t(y), uint16_t(width), uint16_t(height));
    HdTextureUpload upload;
    upload.id = pack->next_upload_id++;
    upload.crc = crc;
    upload.width = uint16_t(width);
    upload.height = uint16_t(height);
    // A negative x agrees with the 16-bit value passed to the invalidation, as both are masked: -8
    // becomes 1016 either way.
    upload.fragments = hd_texture_physical_fragments(uint32_t(x), uint32_t(y), width, height);
    upload.bounds = hd_texture_fragment_bounds(upload.fragments);
    pack->uploads.push_back(std::move(upload));
    // Besides filing the new upload, this widens tracked_bounds, without which later invalidations
    // could skip it.
    hd_texture_upload_index_rebuild(pack);
    if (out_crc)
        *out_crc = crc;
    return 1;
}

void hd_texture_pack_invalidate(HdTexturePack *pack, uint16_t x, uint16_t y, uint16_t w, uint16_t h)
{
    if (!pack || w < 1 || w > 1024 || h < 1 || h > 512)
        return;
    if (pack->tracked_bounds.w == 0 || pack->tracked_bounds.h == 0)
        return;
    // Quick way out for writes clear of all tracked area. A write that wraps round an edge skips
    // this test, since its rectangle does not show where the wrapped part lands.
    if (x + w <= 1024 && y + h <= 512 && !hd_texture_rects_overlap({x, y, w, h}, pack->tracked_bounds))
        return;
    std::vector<HdTextureRect> cuts;
    for (const HdTextureFragment &piece : hd_texture_physical_fragments(x, y, w, h))
        cuts.push_back(fragment_rect(piece));
    std::vector<HdTextureFragment> kept;
    // The ids are a copy, so the loop may refile uploads in the cells it was collected from.
    // Sharing a cell does not prove contact, hence the overlap test below.
    for (uint64_t id : hd_texture_upload_index_collect(pack, cuts)) {
        const auto found = pack->upload_by_id.find(id);
        if (found == pack->upload_by_id.end())
            continue;
        HdTextureUpload &upload = pack->uploads[found->second];
        const size_t index = found->second;
        for (const HdTextureRect &cut : cuts) {
            // Also ends the work on an upload that an earlier cut emptied: its bounds are then all
            // zero and overlap nothing.
            if (!hd_texture_rects_overlap(cut, upload.bounds))
                continue;
            kept.clear();
            for (const HdTextureFragment &f : upload.fragments)
                hd_texture_subtract_fragment(f, cut, &kept);
            upload.fragments.swap(kept);
            upload.bounds = hd_texture_fragment_bounds(upload.fragments);
            // Refiled at once because smaller bounds may touch fewer cells. Positions in `uploads`
            // stay put until the loop is over, so `index` remains right.
            upload_index_remove(pack, upload);
            if (!upload.fragments.empty())
                upload_index_add(pack, index);
        }
    }
    const auto gone = std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                     [](const HdTextureUpload &u) { return u.fragments.empty(); });
    if (gone != pack->uploads.end()) {
        pack->uploads.erase(gone, pack->uploads.end());
        // Erasing shifts later uploads down, which makes the stored positions stale. When nothing
        // was erased, tracked_bounds may stay larger than needed, which costs only a missed early
        // exit.
        hd_texture_upload_index_rebuild(pack);
    }
}

void hd_texture_pack_reset_tracking(HdTexturePack *pack)
{
    if (!pack)
        return;
    // next_upload_id is left as it is, so ids from before the reset are not handed out again.
    pack->uploads.clear();
    upload_index_clear(pack);
    pack->tracked_bounds = {};
}

// Uploads that still hold some pixels, not the number ever tracked.
uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack) { return pack ? pack->uploads.size() : 0; }
