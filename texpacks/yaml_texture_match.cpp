// texpacks/yaml_texture_match.cpp — config.yaml layout: the replacements one textured draw samples, found
// through the tracked uploads it reads (texupload keys) and through the current hashes of the page regions
// it touches (texpage keys), checked against the draw's palette, within fixed budgets and behind two caches.
#include "texpacks/yaml_texture_pack_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns one textured draw into the list of replacements it samples. The draw's texel range becomes
// a rectangle of VRAM words, the pack's match cache is searched, and on a miss candidates are
// gathered from the uploads first and the page regions second, then merged, ranked and cached.
// Results are 1 for matches, 0 for none, 2 for an ambiguous choice and -1 for bad arguments, a
// spent budget, too little room or an exception. Both caches compare the VRAM pointer, not the
// words behind it, so their entries hold only while those words stay unchanged.
constexpr size_t   k_vram_words = 1024 * 512;
// These budgets bound one uncached lookup; the counters start at zero in each new Collection.
constexpr size_t   k_visit_budget = 4096;
constexpr size_t   k_candidate_budget = 256;
constexpr size_t   k_region_budget = 4096;
// Counts bytes of freshly hashed regions. A region 64 words wide and 256 lines high costs 64 * 256
// * 2 = 32768 bytes, so 128 such regions just fit.
constexpr uint64_t k_hashed_byte_budget = 4u << 20;
constexpr size_t   k_match_limit = 64;

// Running state of one uncached lookup. Once `exceeded` is set nothing clears it, and
// match_uncached then answers -1 whatever was collected.
struct Collection {
    std::vector<YamlTextureMatch> candidates;
    size_t   visits = 0;
    size_t   regions = 0;
    uint64_t hashed_bytes = 0;
    bool     exceeded = false;
};

// The draw's CLUT words hashed as the key names them: the whole palette, or the entries of the key's range.
bool palette_matches(const YamlTextureKey &key, const HdTextureDrawQuery &q)
{
    // Direct colour has no palette, so such a key must carry a zero palette hash, as
    // yaml_texture_valid_key also demands.
    if (q.mode == YAML_TEXTURE_C16)
        return key.palette_hash == 0;
    const uint32_t full = q.mode == YAML_TEXTURE_P4 ? 16 : 256;
    if (key.palette_min > key.palette_max || key.palette_max >= full)
        return false;
    // Palettes start on a 16-word step, so a 16-entry palette fits its VRAM row even from the last
    // start, 1008.
    if (q.clut_x > 1023 || q.clut_x % 16 != 0 || q.clut_y > 511)
        return false;
    const uint16_t *row = q.vram + size_t(q.clut_y) * 1024 + q.clut_x;
    // A 256-entry palette may begin too far right to fit its row; the hash then covers just the
    // words left in the row. From clut_x 800 that is 1024 - 800 = 224 words.
    if (key.palette_min == 0 && key.palette_max == full - 1)
        return yaml_texture_hash_words_le(row, std::min<uint32_t>(full, 1024 - q.clut_x)) == key.palette_hash;
    // A partial range is not shortened in this way: one that runs past the row's last word cannot
    // match.
    if (uint32_t(q.clut_x) + key.palette_max > 1023)
        return false;
    return yaml_texture_hash_words_le(row + key.palette_min, key.palette_max - key.palette_min + 1u) ==
           key.palette_hash;
}

// Adds the candidate when its usable part [u0, u1) x [v0, v1) is not empty.
void add_candidate(Collection &c, const YamlTexturePack *pack, uint64_t index, int32_t origin_u, int32_t origin_v,
                   int32_t u0, int32_t u1, int32_t v0, int32_t v1)
{
    // This check must come before the unsigned casts below, since a reversed range would turn into
    // a large width.
    if (u0 >= u1 || v0 >= v1)
        return;
    const YamlTextureEntry &entry = pack->entries[index];
    YamlTextureMatch m{};
    m.key = entry.key;
    // Ids are the index plus one; match_uncached subtracts the one again to reach the entry.
    m.entry_id = index + 1;
    // The path is borrowed from the entry, so a match is usable only as long as the entry's string
    // is neither changed nor moved.
    m.path = entry.path.c_str();
    m.origin_u = origin_u;
    m.origin_v = origin_v;
    m.width = entry.key.width;
    m.height = entry.key.height;
    m.clip_u = u0;
    m.clip_v = v0;
    m.clip_width = uint16_t(u1 - u0);
    m.clip_height = uint16_t(v1 - v0);
    c.candidates.push_back(m);
}

// Counts one index visit; false once the visit budget ends the collection.
bool visit(Collection &c)
{
    // The 4096th visit still passes; the next one ends the collection.
    if (++c.visits > k_visit_budget)
        c.exceeded = true;
    return !c.exceeded;
}

// False once the candidate budget ends the collection.
bool room_for_candidate(Collection &c)
{
    // Callers ask before they test the palette, so with 256 candidates held the next contender
    // ends the collection even if its palette would not have matched.
    if (c.candidates.size() >= k_candidate_budget)
        c.exceeded = true;
    return !c.exceeded;
}

// Finds entries through the hash of each tracked upload under the draw. `source.rect` places the
// replacement, while `upload.rect` limits which part of it may be used. Rectangles here are in
// VRAM words; origins and clips are in texels relative to the page.
void collect_uploads(YamlTexturePack *pack, const HdTextureDrawQuery &q, const YamlRect &box, Collection &c)
{
    const int32_t ratio = int32_t(yaml_texture_ratio(q.mode));
    const int32_t page_x = q.page_x, page_y = q.page_y;
    for (const YamlUpload &upload : pack->uploads) {
        if (!yaml_rects_overlap(upload.rect, box))
            continue;
        YamlTextureSource &source = *upload.source;
        // Set before the index lookup, so a source counts as drawn even when no replacement exists
        // for it.
        source.drawn = true;
        const auto list = pack->upload_index[q.mode].find(source.hash);
        if (list == pack->upload_index[q.mode].end())
            continue;
        const int32_t sx = int32_t(source.rect.x), sy = int32_t(source.rect.y);
        const int32_t ux = int32_t(upload.rect.x), uy = int32_t(upload.rect.y);
        for (uint64_t index : list->second) {
            if (!visit(c))
                return;
            const YamlTextureKey &key = pack->entries[index].key;
            // The hashing feeds words alone, without dimensions, so a 64x32 and a 32x64 block with
            // the same word sequence share a hash; the size check tells them apart.
            if (key.source_width != source.rect.w || key.source_height != source.rect.h)
                continue;
            // Horizontal texel offsets shrink to words, vertical ones are already lines. The test
            // below drops entries that replace a part of the upload the draw does not read.
            const YamlRect replaced{uint32_t(sx + key.offset_x / ratio), uint32_t(sy + key.offset_y),
                                    uint32_t(key.width / ratio), key.height};
            if (!yaml_rects_overlap(replaced, box))
                continue;
            if (!room_for_candidate(c))
                return;
            if (!palette_matches(key, q))
                continue;
            // Negative when the upload starts left of the page. With a ratio of 4, a source at x
            // 650, a page at 640 and offset_x 8, the origin is 8 + 10 * 4 = 48.
            const int32_t origin_u = key.offset_x + (sx - page_x) * ratio;
            const int32_t origin_v = key.offset_y + (sy - page_y);
            // The clip is the overlap of three ranges: the replacement, the upload's rectangle and
            // the texels drawn. u_max and v_max are inclusive, hence the + 1 for the open end.
            add_candidate(c, pack, index, origin_u, origin_v,
                          std::max({origin_u, int32_t(q.u_min), (ux - page_x) * ratio}),
                          std::min({origin_u + key.width, (ux + int32_t(upload.rect.w) - page_x) * ratio,
                                    q.u_max + 1}),
                          std::max({origin_v, int32_t(q.v_min), uy - page_y}),
                          std::min({origin_v + key.height, uy + int32_t(upload.rect.h) - page_y, q.v_max + 1}));
        }
    }
}

// The region's current hash, from `rect_hashes` or freshly taken; false when the hashing budget is spent.
bool region_hash(YamlTexturePack *pack, const HdTextureDrawQuery &q, const YamlRect &rect, Collection &c,
                 uint64_t *hash)
{
    // A cached hash costs nothing from the byte budget, so a repeated lookup can get further than
    // the first one.
    for (const YamlRectHash &cached : pack->rect_hashes)
        if (cached.rect == rect && cached.vram == q.vram) {
            *hash = cached.hash;
            return true;
        }
    // Charged before hashing, so a region that would break the budget is never read.
    c.hashed_bytes += uint64_t(rect.w) * rect.h * 2;
    if (c.hashed_bytes > k_hashed_byte_budget) {
        c.exceeded = true;
        return false;
    }
    *hash = yaml_texture_hash_rect(q.vram, q.vram_words, uint16_t(rect.x), uint16_t(rect.y), uint16_t(rect.w),
                                   uint16_t(rect.h));
    // A limit of zero turns this cache off. Otherwise the oldest insertion makes way; a hit does
    // not renew an entry's place.
    if (pack->hash_cache_limit != 0) {
        if (pack->rect_hashes.size() >= pack->hash_cache_limit)
            pack->rect_hashes.erase(pack->rect_hashes.begin());
        pack->rect_hashes.push_back({rect, *hash, q.vram});
    }
    return true;
}

// Finds entries through the present contents of page regions. Each region under the draw is hashed
// once, and that hash selects among all entries listed for it, so many replacements for one region
// cost a single hash. Regions that miss the draw count against no budget.
void collect_pages(YamlTexturePack *pack, const HdTextureDrawQuery &q, const YamlRect &box, Collection &c)
{
    const uint32_t ratio = yaml_texture_ratio(q.mode);
    for (const auto &[region_key, region] : pack->page_index[q.mode]) {
        const YamlRect rect{q.page_x + region.offset_x / ratio, q.page_y + region.offset_y, region.width / ratio,
                            region.height};
        if (!yaml_rects_overlap(rect, box))
            continue;
        if (++c.regions > k_region_budget) {
            c.exceeded = true;
            return;
        }
        uint64_t hash = 0;
        if (!region_hash(pack, q, rect, c, &hash))
            return;
        const auto list = region.hashes.find(hash);
        if (list == region.hashes.end())
            continue;
        // Region offsets are already texels within the page, so they serve as the origin without
        // conversion.
        const int32_t ox = int32_t(region.offset_x), oy = int32_t(region.offset_y);
        for (uint64_t index : list->second) {
            if (!visit(c) || !room_for_candidate(c))
                return;
            if (!palette_matches(pack->entries[index].key, q))
                continue;
            add_candidate(c, pack, index, ox, oy, std::max(ox, int32_t(q.u_min)),
                          std::min(ox + int32_t(region.width), q.u_max + 1), std::max(oy, int32_t(q.v_min)),
                          std::min(oy + int32_t(region.height), q.v_max + 1));
        }
    }
}

// Compares what is replaced and where, leaving out the semi-transparency flag, the entry id and
// the path. Variants of one texture that differ only in that flag thus count as equal, and
// match_uncached picks between them.
bool same_candidate(const YamlTextureMatch &a, const YamlTextureMatch &b)
{
    return a.key.kind == b.key.kind && a.key.mode == b.key.mode && a.key.hash == b.key.hash &&
           a.key.palette_hash == b.key.palette_hash && a.key.palette_min == b.key.palette_min &&
           a.key.palette_max == b.key.palette_max && a.origin_u == b.origin_u && a.origin_v == b.origin_v &&
           a.width == b.width && a.height == b.height && a.clip_u == b.clip_u && a.clip_v == b.clip_v &&
           a.clip_width == b.clip_width && a.clip_height == b.clip_height;
}

// Best first: texpage before texupload, then the larger replaced area, the earlier entry, the upper, the left.
bool better(const YamlTextureMatch &a, const YamlTextureMatch &b)
{
    if (a.key.kind != b.key.kind)
        return a.key.kind == YAML_TEXTURE_PAGE;
    // The product of two 16-bit sizes fits in 32 bits: 65535 * 65535 is below 2^32.
    const uint32_t area_a = uint32_t(a.width) * a.height, area_b = uint32_t(b.width) * b.height;
    if (area_a != area_b)
        return area_a > area_b;
    if (a.entry_id != b.entry_id)
        return a.entry_id < b.entry_id;
    // Reached when one entry matched more than once, for instance through two uploads with
    // different clips.
    if (a.clip_v != b.clip_v)
        return a.clip_v < b.clip_v;
    return a.clip_u < b.clip_u;
}

// vram_words is left out because both queries have passed yaml_texture_query_rect, which demands a
// full VRAM; a larger count changes nothing in the match.
bool same_draw(const YamlMatchCache &cached, const HdTextureDrawQuery &q, int32_t semi)
{
    const HdTextureDrawQuery &c = cached.query;
    return cached.semi_transparent == semi && c.vram == q.vram && c.page_x == q.page_x && c.page_y == q.page_y &&
           c.mode == q.mode && c.u_min == q.u_min && c.u_max == q.u_max && c.v_min == q.v_min &&
           c.v_max == q.v_max && c.clut_x == q.clut_x && c.clut_y == q.clut_y;
}

// Copies everything or nothing: with too little room it returns -1 and the count stays at the zero
// set by the caller. Outcomes other than 1 hold no matches and so fit any capacity, even zero with
// a null `out`.
int answer(const YamlMatchCache &outcome, YamlTextureMatch *out, size_t capacity, size_t *out_count)
{
    if (outcome.matches.size() > capacity)
        return -1;
    std::copy(outcome.matches.begin(), outcome.matches.end(), out);
    *out_count = outcome.matches.size();
    return outcome.result;
}

int match_uncached(YamlTexturePack *pack, const HdTextureDrawQuery &q, int32_t semi, const YamlRect &box,
                   YamlMatchCache &outcome)
{
    Collection c;
    collect_uploads(pack, q, box, c);
    if (!c.exceeded)
        collect_pages(pack, q, box, c);
    // The note is written once per pack, not for each draw that runs over.
    if (c.exceeded && !pack->budget_noted) {
        yaml_texture_pack_note(pack, "page candidate geometry/hash budget exceeded");
        pack->budget_noted = true;
    }
    std::vector<YamlTextureMatch> kept;
    for (const YamlTextureMatch &candidate : c.candidates) {
        // The first of equal candidates stays unless a later one fits the draw's semi-transparency
        // and the kept one does not. If no variant fits, the first is still used.
        auto equal = std::find_if(kept.begin(), kept.end(),
                                  [&](const YamlTextureMatch &k) { return same_candidate(k, candidate); });
        if (equal == kept.end())
            kept.push_back(candidate);
        else if ((candidate.key.semi_transparent != 0) == (semi != 0) &&
                 (equal->key.semi_transparent != 0) != (semi != 0))
            *equal = candidate;
    }
    if (kept.empty())
        return c.exceeded ? -1 : 0;
    // A cut-off collection is not answered in part, since a candidate it missed might have ranked
    // first.
    if (c.exceeded || kept.size() > k_match_limit)
        return -1;
    for (const YamlTextureMatch &m : kept)
        if (pack->entries[m.entry_id - 1].duplicate)
            return 2;
    std::sort(kept.begin(), kept.end(), better);
    outcome.matches = std::move(kept);
    return 1;
}

}  // namespace

// Converts an inclusive texel range to whole VRAM words. With a ratio of 4, u 3 to 9 touches words
// 0 to 2: 9 / 4 + 1 - 3 / 4 = 3 words.
bool yaml_texture_query_rect(const HdTextureDrawQuery *q, YamlRect *out)
{
    if (!q || !q->vram || q->vram_words < k_vram_words || q->mode > 2 || q->u_max < q->u_min ||
        q->v_max < q->v_min || q->page_x > 1023 || q->page_x % 64 != 0 || q->page_y > 256 || q->page_y % 256 != 0)
        return false;
    const uint32_t ratio = yaml_texture_ratio(q->mode);
    // Tests the full page width even for a narrow draw, because collect_pages hashes whole regions
    // that may reach beyond the texels drawn.
    if (q->page_x + 256 / ratio > 1024 || q->page_y + q->v_max + 1u > 512)
        return false;
    out->x = q->page_x + q->u_min / ratio;
    out->y = q->page_y + q->v_min;
    out->w = (q->u_max / ratio + 1) - q->u_min / ratio;
    out->h = q->v_max - q->v_min + 1u;
    return true;
}

int yaml_texture_pack_match_parts(YamlTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                  YamlTextureMatch *out, size_t capacity, size_t *out_count)
{
    if (!out_count)
        return -1;
    *out_count = 0;
    if (!pack || !query || (!out && capacity != 0))
        return -1;
    YamlRect box;
    // A draw outside the supported geometry is an ordinary miss, not an error.
    if (!yaml_texture_query_rect(query, &box))
        return 0;
    // Reduced to 0 or 1 so that every nonzero argument finds the same cache entry.
    const int32_t semi = semi_transparent ? 1 : 0;
    try {
        for (const YamlMatchCache &cached : pack->match_cache)
            if (same_draw(cached, *query, semi))
                return answer(cached, out, capacity, out_count);
        YamlMatchCache outcome;
        outcome.query = *query;
        outcome.semi_transparent = semi;
        // Runs before the cache is touched; if it throws, no cached outcome is lost. Outcomes of
        // 0, 2 and -1 are cached as well.
        outcome.result = match_uncached(pack, *query, semi, box, outcome);
        if (pack->match_cache.size() >= k_yaml_match_cache_limit)
            pack->match_cache.erase(pack->match_cache.begin());
        // The bounds restart only with an empty cache. Evicting one entry leaves them wide, so
        // they may cover too much but not too little.
        if (pack->match_cache.empty())
            pack->match_cache_pages = pack->match_cache_cluts = {};
        pack->match_cache_pages = yaml_rect_bounds(pack->match_cache_pages, yaml_texture_draw_page(*query));
        pack->match_cache_cluts = yaml_rect_bounds(pack->match_cache_cluts, yaml_texture_draw_clut(*query));
        pack->match_cache.push_back(std::move(outcome));
        // `outcome` has been moved from, so the answer is read from the cache's copy.
        return answer(pack->match_cache.back(), out, capacity, out_count);
    } catch (...) {
        *out_count = 0;
        return -1;
    }
}

// Reduces the parts to one replacement that covers the whole draw. `out` stays zeroed unless the
// result is 1.
int yaml_texture_pack_match_draw(YamlTexturePack *pack, const HdTextureDrawQuery *query, int semi_transparent,
                                 YamlTextureMatch *out)
{
    if (!out)
        return -1;
    std::memset(static_cast<void *>(out), 0, sizeof *out);
    if (!pack || !query)
        return -1;
    // Matches the limit in match_uncached, so the capacity can't fall short.
    YamlTextureMatch parts[k_match_limit];
    size_t count = 0;
    const int result = yaml_texture_pack_match_parts(pack, query, semi_transparent, parts, k_match_limit, &count);
    if (result != 1)
        return result;
    const YamlTextureMatch *whole = nullptr;
    for (size_t i = 0; i < count; i++) {
        const YamlTextureMatch &m = parts[i];
        if (m.clip_u <= query->u_min && m.clip_v <= query->v_min && m.clip_u + m.clip_width > query->u_max &&
            m.clip_v + m.clip_height > query->v_max) {
            // Two full covers are reported as ambiguous, although the list is ranked.
            if (whole)
                return 2;
            whole = &m;
        }
    }
    if (!whole)
        return 0;
    *out = *whole;
    return 1;
}

int yaml_texture_pack_match(YamlTexturePack *pack, const HdTextureDrawQuery *query, YamlTextureMatch *out)
{
    return yaml_texture_pack_match_draw(pack, query, 0, out);
}
