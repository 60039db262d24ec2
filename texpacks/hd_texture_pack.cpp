// texpacks/hd_texture_pack.cpp — Hashes.ini pack layout: texture and CLUT keys, and matching a draw to the
// one tracked upload that holds everything it samples.
#include "texpacks/hd_texture_pack.h"

#include <algorithm>
#include <array>

#include "texpacks/gpu_hd_textures.h"
#include "texpacks/hd_texture_pack_internal.h"

namespace {

// Identifies replacement textures by the CRC of their pixel words paired with the CRC of the
// palette a draw uses. A match turns the draw's texel range into VRAM rectangles, collects the
// tracked uploads touching them, and accepts an upload only if its fragments cover every rectangle
// and the pack has an entry for the CRC pair. Uploads, their index and the entries all live in the
// pack, so tracking has to be up to date before a draw is matched.
constexpr std::array<uint32_t, 256> make_crc_table()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> crc_table = make_crc_table();

uint32_t crc_byte(uint32_t crc, uint8_t byte) { return crc_table[(crc ^ byte) & 0xFF] ^ (crc >> 8); }

}  // namespace

uint32_t hd_texture_crc32_words_le(const uint16_t *words, size_t count)
{
    // Empty input gives 0, the same value hd_texture_pack_match uses for a draw without a palette.
    if (!words || count == 0)
        return 0;
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; i++) {
        // Low byte first, whatever the host's byte order: word 0x1234 feeds 0x34, then 0x12.
        crc = crc_byte(crc, uint8_t(words[i]));
        crc = crc_byte(crc, uint8_t(words[i] >> 8));
    }
    return ~crc;
}

uint32_t hd_texture_hash_clut(const uint16_t *vram, size_t vram_words, uint16_t clut_x, uint16_t clut_y,
                              uint8_t mode)
{
    if (!vram || vram_words < k_hd_texture_vram_words || (mode != 0 && mode != 1))
        return 0;
    const size_t entries = mode == 0 ? 16 : 256;
    const uint16_t *row = vram + size_t(clut_y & 511) * 1024;
    uint16_t clut[256];
    // The palette wraps within its own row: clut_x = 1016 in mode 0 reads columns 1016 to 1023,
    // then 0 to 7.
    for (size_t i = 0; i < entries; i++)
        clut[i] = row[(clut_x + i) & 1023];
    return hd_texture_crc32_words_le(clut, entries);
}

namespace {

// True when the upload's fragments leave nothing of `rect` uncovered.
bool upload_covers(const HdTextureUpload &upload, const HdTextureRect &rect)
{
    // Starts with the whole rectangle and cuts each fragment out of what is left. For columns 0 to
    // 7, a fragment over 0 to 3 leaves 4 to 7, and a second over those leaves nothing.
    std::vector<HdTextureFragment> remaining = {{rect.x, rect.y, rect.w, rect.h, 0, 0}}, next;
    for (const HdTextureFragment &f : upload.fragments) {
        next.clear();
        for (const HdTextureFragment &piece : remaining)
            hd_texture_subtract_fragment(piece, {f.x, f.y, f.w, f.h}, &next);
        remaining.swap(next);
        if (remaining.empty())
            return true;
    }
    return false;
}

}  // namespace

// Returns 1 for exactly one match, 0 for none, 2 when the choice is ambiguous and -1 for an
// unusable query. The output may be null if only the answer matters; otherwise it is cleared first
// and filled only on 1.
int hd_texture_pack_match(HdTexturePack *pack, const HdTextureDrawQuery *query, HdTextureMatch *out)
{
    if (out)
        *out = HdTextureMatch{};
    if (!pack || !query || query->mode > 2 || !query->vram || query->vram_words < k_hd_texture_vram_words)
        return -1;
    const uint32_t ratio = query->mode == 0 ? 4 : query->mode == 1 ? 2 : 1;
    // A span whose maximum lies below its minimum wraps around the 256-texel page.
    struct Range {
        uint32_t lo, hi;
    };
    // Both ends are inclusive: 240 to 15 becomes 240 to 255 and 0 to 15. Wrapping in both
    // directions yields four rectangles.
    auto ranges = [](uint32_t lo, uint32_t hi, Range out_ranges[2]) {
        if (hi >= lo) {
            out_ranges[0] = {lo, hi};
            return 1;
        }
        out_ranges[0] = {lo, 255};
        out_ranges[1] = {0, hi};
        return 2;
    };
    Range us[2], vs[2];
    const int u_count = ranges(query->u_min, query->u_max, us), v_count = ranges(query->v_min, query->v_max, vs);
    std::vector<HdTextureRect> rects;
    for (int v = 0; v < v_count; v++)
        for (int u = 0; u < u_count; u++) {
            const uint32_t x = query->page_x + us[u].lo / ratio, y = query->page_y + vs[v].lo;
            // The width is in VRAM words: u 6 to 13 in mode 0 touches words 1 to 3, so w = 13 / 4
            // - 6 / 4 + 1 = 3.
            const uint32_t w = us[u].hi / ratio - us[u].lo / ratio + 1, h = vs[v].hi - vs[v].lo + 1;
            for (const HdTextureFragment &piece : hd_texture_physical_fragments(x, y, w, h))
                rects.push_back({piece.x, piece.y, piece.w, piece.h});
        }
    if (rects.empty())
        return -1;
    const uint32_t clut_crc =
        query->mode == 2 ? 0 : hd_texture_hash_clut(query->vram, query->vram_words, query->clut_x, query->clut_y,
                                                    query->mode);
    const HdTextureUpload *matched = nullptr;
    const HdTextureEntryRecord *matched_entry = nullptr;
    for (uint64_t id : hd_texture_upload_index_collect(pack, rects)) {
        const auto found = pack->upload_by_id.find(id);
        if (found == pack->upload_by_id.end())
            continue;
        const HdTextureUpload &upload = pack->uploads[found->second];
        // The palette CRC comes from this draw, so one upload drawn with two palettes can lead to
        // two different entries.
        const auto entry = pack->entries.find(uint64_t(upload.crc) << 32 | clut_crc);
        if (entry == pack->entries.end())
            continue;
        // One upload must cover everything by itself; two that only cover the draw together do not
        // match.
        if (!std::all_of(rects.begin(), rects.end(), [&](const HdTextureRect &r) { return upload_covers(upload, r); }))
            continue;
        // A second full match, or an entry marked ambiguous, ends the search rather than letting
        // upload order pick the image.
        if (matched || entry->second.ambiguous)
            return 2;
        matched = &upload;
        matched_entry = &entry->second;
    }
    if (!matched)
        return 0;
    if (out) {
        // The VRAM word holding the draw's first texel: page_x = 960 and u_min = 10 in mode 0 give
        // 962. Path and name below point into the pack's entry and are valid only as long as it
        // is.
        const uint32_t hx = (query->u_min / ratio + query->page_x) & 1023, hy = (query->page_y + query->v_min) & 511;
        *out = {matched_entry->texture_crc, matched_entry->clut_crc, matched_entry->path.c_str(),
                matched_entry->name.c_str(), matched->id, matched->width, matched->height, 0, 0};
        for (const HdTextureFragment &f : matched->fragments)
            if (f.x <= hx && hx < f.x + f.w && f.y <= hy && hy < f.y + f.h) {
                // src_x is where the fragment begins inside the upload. For a fragment at x = 0
                // with src_x = 24, hx = 3 gives offset 27, which stays right for an upload split
                // across VRAM.
                out->offset_x = uint16_t(hx - f.x + f.src_x);
                out->offset_y = uint16_t(hy - f.y + f.src_y);
                break;
            }
    }
    return 1;
}

int hd_texture_pack_match_draw(HdTexturePack *pack, uint16_t texpage, uint16_t clut_x, uint16_t clut_y, uint8_t u_min,
                               uint8_t u_max, uint8_t v_min, uint8_t v_max, const uint16_t *vram, size_t vram_words,
                               HdTextureMatch *out)
{
    const uint8_t mode = uint8_t((texpage >> 7) & 3);
    if (mode == 3) {
        if (out)
            *out = HdTextureMatch{};
        return -1;
    }
    // Bits 0 to 3 select the page column in steps of 64 words, bit 4 the lower half, and bits 7
    // and 8 the mode: 0x0095 gives page_x 320, page_y 256 and mode 1.
    const HdTextureDrawQuery query = {uint16_t((texpage & 15) * 64), uint16_t(((texpage >> 4) & 1) * 256), mode,
                                      u_min, u_max, v_min, v_max, clut_x, clut_y, vram, vram_words};
    return hd_texture_pack_match(pack, &query, out);
}
