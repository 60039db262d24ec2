// texpacks/gpu_hd_textures_compose.cpp — the replacement image of one textured draw: the Hashes.ini pack's
// one match, a config.yaml replacement covering the draw whole, or an image composed on the CPU from the
// native texels with the replacement pieces over them, kept in a small cache. Nothing waits for a decode.
#include "texpacks/gpu_hd_textures_internal.h"
#include "texpacks/texpack_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

namespace {

// Turns one textured draw into a replacement image whose pixels stay alive until the caller
// releases it. An acquire call builds the query, offers it for dumping, then tries one pack:
// Hashes.ini when the session has one, config.yaml otherwise. The pixels are either a pack's
// decoded image used directly or the result of compose, which paints native texels first and the
// decoded pieces over them. The session owns the composition cache, its byte count and its use
// clock, while an ImageHold owns what backs the returned pixels. Each successful acquire needs a
// matching release, because only that frees the hold.
constexpr size_t   k_match_room = 64;
constexpr size_t   k_composition_limit = 16;
// Bounds the whole cache and also any single image: at four bytes a pixel, 8192 x 2048 is exactly
// 64 MiB and still passes, while one more row does not.
constexpr uint64_t k_composition_budget = 64u << 20;
constexpr uint32_t k_composition_side = 8192;

// Not wound back with a session or an eviction, so an image composed again gets a new id instead
// of its old one.
uint64_t s_composition_serial = 0;

// The owner behind the void pointer in GpuHdImage. For a successful draw one member backs the
// pixels and the other two stay empty.
struct ImageHold {
    HdTexturePixels                ini{};
    YamlTexturePixels              yaml{};
    std::shared_ptr<HdComposition> composition;
};

// Borrowed pointers into the local arrays of acquire_yaml, valid only during that call;
// composition_key copies the values, not the pointers.
struct ReadyMatch {
    const YamlTextureMatch *match;
    const YamlTexturePixels *pixels;
};

// 0 transparent, 128 semi-transparent, 255 opaque.
uint8_t alpha_class(const uint8_t *texel, bool semi)
{
    const bool colour = texel[0] || texel[1] || texel[2];
    if (!semi)
        return texel[3] >= 128 ? 255 : 0;
    // With semi set, a coloured texel gives 128 for alpha 0 to 242 and 255 from 243 up. A black
    // one gives 0 at alpha 0, 128 for 1 to 242, and 0 again from 243 up.
    if (!colour && texel[3] == 0)
        return 0;
    if (texel[3] <= 242)
        return 128;
    return colour ? 255 : 0;
}

const uint8_t *texel_at(const YamlTexturePixels &p, int64_t x, int64_t y)
{
    // Clamping repeats the edge texels, so a filter tap at column -1 reads column 0. The image
    // must be at least 1 x 1 for the clamp range to be valid.
    x = std::clamp<int64_t>(x, 0, int64_t(p.width) - 1);
    y = std::clamp<int64_t>(y, 0, int64_t(p.height) - 1);
    return p.rgba + size_t(y) * p.stride + size_t(x) * 4;
}

// Describes by value what the composed pixels depend on: the draw's rectangle, the VRAM words and
// palette behind it, the filter setting and the ready pieces. Since only decoded pieces are
// listed, one that finishes decoding later changes the key and a fuller image gets composed. A new
// input to the painting has to be added here too, or the cache would hand back outdated pixels.
std::vector<uint64_t> composition_key(const HdTextureDrawQuery &q, const YamlTexturePack *pack,
                                      const std::vector<ReadyMatch> &ready)
{
    // Texels per 16-bit VRAM word: 4, 2 or 1 for modes 0, 1 and 2.
    const uint32_t t = 4u >> q.mode;
    std::vector<uint64_t> key;
    key.reserve(5 + 12 * ready.size());
    key.push_back(uint64_t(q.mode) << 32 | uint64_t(q.page_y) << 16 | q.page_x);
    key.push_back(uint64_t(q.u_min) | uint64_t(q.v_min) << 8 | uint64_t(q.u_max) << 16 | uint64_t(q.v_max) << 24);
    // The width counts the words touched, not texels: in mode 0, u 5 to 18 lies in words 1 to 4,
    // and 18 / 4 + 1 - 5 / 4 = 4.
    key.push_back(yaml_texture_hash_rect(q.vram, q.vram_words, uint16_t(q.page_x + q.u_min / t),
                                         uint16_t(q.page_y + q.v_min), uint16_t(q.u_max / t + 1 - q.u_min / t),
                                         uint16_t(q.v_max - q.v_min + 1)));
    uint16_t clut[256];
    const uint32_t entries = q.mode == 0 ? 16 : q.mode == 1 ? 256 : 0;
    for (uint32_t i = 0; i < entries; i++)
        clut[i] = q.vram[size_t(q.clut_y & 511) * 1024 + ((q.clut_x + i) & 1023)];
    key.push_back(yaml_texture_hash_words_le(clut, entries));
    key.push_back(yaml_texture_pack_linear_filter(pack) ? 1 : 0);
    for (const ReadyMatch &r : ready) {
        const YamlTextureMatch &m = *r.match;
        for (int64_t word : {int64_t(m.entry_id), int64_t(m.origin_u), int64_t(m.origin_v), int64_t(m.width),
                             int64_t(m.height), int64_t(m.clip_u), int64_t(m.clip_v), int64_t(m.clip_width),
                             int64_t(m.clip_height), int64_t(r.pixels->width), int64_t(r.pixels->height),
                             int64_t(m.key.semi_transparent)})
            key.push_back(uint64_t(word));
    }
    return key;
}

// The native texels the draw samples, converted to RGBA.
void paint_base(HdComposition &c, const HdTextureDrawQuery &q, uint32_t W, uint32_t H)
{
    const uint32_t t = 4u >> q.mode;
    for (uint32_t y = 0; y < c.height; y++)
        for (uint32_t x = 0; x < c.width; x++) {
            // Samples at pixel centres in integer arithmetic: with W = 4 and a width of 8, x = 3
            // gives 7 * 4 / 16 = 1 and x = 7 gives 15 * 4 / 16 = 3, so the offset stays below W.
            const uint32_t u = q.u_min + uint32_t((2 * uint64_t(x) + 1) * W / (2 * uint64_t(c.width)));
            const uint32_t v = q.v_min + uint32_t((2 * uint64_t(y) + 1) * H / (2 * uint64_t(c.height)));
            // The position is not wrapped at the VRAM edge; compose has already refused draws that
            // reach past it.
            const uint16_t word = q.vram[size_t(q.page_y + v) * 1024 + q.page_x + u / t];
            uint16_t colour = word;
            // The lowest bits hold the texel with the lowest u: in mode 0, word 0x4321 at u & 3 =
            // 2 gives palette index 3.
            if (q.mode == 0)
                colour = q.vram[size_t(q.clut_y & 511) * 1024 + ((q.clut_x + (word >> (4 * (u & 3)) & 15)) & 1023)];
            else if (q.mode == 1)
                colour = q.vram[size_t(q.clut_y & 511) * 1024 + ((q.clut_x + (word >> (8 * (u & 1)) & 255)) & 1023)];
            uint8_t *p = &c.rgba[(size_t(y) * c.width + x) * 4];
            p[0] = texpack_expand5(colour, 0);
            p[1] = texpack_expand5(colour, 5);
            p[2] = texpack_expand5(colour, 10);
            // Uses the same three values as alpha_class, so native and replacement pixels can sit
            // side by side in one image.
            p[3] = colour == 0 ? 0 : (colour & 0x8000) ? 128 : 255;
        }
}

// One replacement piece over its clipped box.
void paint_match(HdComposition &c, const HdTextureDrawQuery &q, uint32_t W, uint32_t H, const ReadyMatch &r,
                 bool linear)
{
    const YamlTextureMatch &m = *r.match;
    const YamlTexturePixels &img = *r.pixels;
    const bool semi = m.key.semi_transparent != 0;
    const double w = c.width, h = c.height;
    // Rounds outward to whole pixels and clamps to the image, because a clip box may extend past
    // the draw. With W = 64 and w = 256, a box 4 texels wide starting 10 texels in covers pixels
    // 40 to 55.
    const auto span = [](double lo, double hi, double size) {
        return std::pair<int64_t, int64_t>{std::clamp<int64_t>(int64_t(std::floor(lo)), 0, int64_t(size)),
                                           std::clamp<int64_t>(int64_t(std::ceil(hi)), 0, int64_t(size))};
    };
    const auto [x0, x1] = span((m.clip_u - q.u_min) * w / W, (m.clip_u + m.clip_width - q.u_min) * w / W, w);
    const auto [y0, y1] = span((m.clip_v - q.v_min) * h / H, (m.clip_v + m.clip_height - q.v_min) * h / H, h);
    for (int64_t y = y0; y < y1; y++)
        for (int64_t x = x0; x < x1; x++) {
            const double u = (x + 0.5) * W / w + q.u_min, v = (y + 0.5) * H / h + q.v_min;
            // The pixel centre decides, as the outward rounding can take in border pixels whose
            // centre lies outside the clip box.
            if (u < m.clip_u || u >= m.clip_u + m.clip_width || v < m.clip_v || v >= m.clip_v + m.clip_height)
                continue;
            // Image coordinates run from the piece's origin, not its clip box, so clipping hides
            // part of the image without shifting it. A 128-pixel image over 32 texels puts a point
            // 8.5 texels in at 34.0.
            const double ix = (u - m.origin_u) * img.width / m.width, iy = (v - m.origin_v) * img.height / m.height;
            const uint8_t *nearest = texel_at(img, int64_t(std::floor(ix)), int64_t(std::floor(iy)));
            uint8_t *p = &c.rgba[(size_t(y) * c.width + size_t(x)) * 4];
            const uint8_t cls = alpha_class(nearest, semi);
            // A transparent replacement texel erases the native one beneath it instead of letting
            // it show through.
            if (cls == 0) {
                std::memset(p, 0, 4);
                continue;
            }
            std::memcpy(p, nearest, 3);
            p[3] = cls;
            if (!linear)
                continue;
            // Texel centres lie at .5, hence the half-texel shift: ix = 2.3 gives fx0 = 1 and fx =
            // 0.8, so column 1 weighs 0.2 and column 2 weighs 0.8.
            const double fx0 = std::floor(ix - 0.5), fy0 = std::floor(iy - 0.5);
            const double fx = ix - 0.5 - fx0, fy = iy - 0.5 - fy0;
            const double weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
            double sum[3] = {}, total = 0;
            for (int n = 0; n < 4; n++) {
                const uint8_t *s = texel_at(img, int64_t(fx0) + (n & 1), int64_t(fy0) + (n >> 1));
                // Taps of another alpha class are left out and the rest rescaled by their total,
                // so the colour of a transparent neighbour does not bleed into an edge. The
                // nearest texel is among the four taps with a weight of at least 0.25, which keeps
                // the total above zero.
                if (alpha_class(s, semi) != cls)
                    continue;
                total += weights[n];
                for (int ch = 0; ch < 3; ch++)
                    sum[ch] += weights[n] * s[ch];
            }
            if (total > 0)
                for (int ch = 0; ch < 3; ch++)
                    p[ch] = uint8_t(std::clamp(sum[ch] / total + 0.5, 0.0, 255.0));
        }
}

// The draw's composed image from the cache or made anew; null when it cannot be made.
std::shared_ptr<HdComposition> compose(HdSession &session, const HdTextureDrawQuery &q,
                                       const std::vector<ReadyMatch> &ready)
{
    const uint32_t t = 4u >> q.mode;
    // paint_base indexes VRAM without wrapping, so a draw crossing the right or bottom edge gets
    // no composition.
    if (q.page_x + q.u_max / t > 1023 || q.page_y + q.v_max > 511)
        return nullptr;
    std::vector<uint64_t> key = composition_key(q, session.yaml_pack, ready);
    for (const std::shared_ptr<HdComposition> &cached : session.compositions)
        if (cached->key == key) {
            cached->last_use = ++session.use_clock;
            return cached;
        }
    const uint32_t W = q.u_max - q.u_min + 1u, H = q.v_max - q.v_min + 1u;
    // The piece with the finest detail sets the scale of the whole image, and the scale never
    // drops below native. A 128-pixel image over 32 texels gives 4, so a 256-texel draw becomes
    // 1024 pixels wide.
    double sx = 1.0, sy = 1.0;
    for (const ReadyMatch &r : ready) {
        sx = std::max(sx, double(r.pixels->width) / r.match->width);
        sy = std::max(sy, double(r.pixels->height) / r.match->height);
    }
    const double w = std::ceil(sx * W), h = std::ceil(sy * H);
    // Checked in double before the conversion to integers, so an extreme scale cannot overflow the
    // byte count.
    if (w > k_composition_side || h > k_composition_side || w * h * 4 > double(k_composition_budget))
        return nullptr;
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4;
    // Makes room before allocating, least recently used first. The loop can end because one image
    // was just shown to fit the budget alone. An evicted image still held by a draw lives on
    // through its shared_ptr.
    while (!session.compositions.empty() && (session.compositions.size() >= k_composition_limit ||
                                             session.composition_bytes + bytes > k_composition_budget)) {
        auto oldest = std::min_element(session.compositions.begin(), session.compositions.end(),
                                       [](const auto &a, const auto &b) { return a->last_use < b->last_use; });
        session.composition_bytes -= (*oldest)->rgba.size();
        session.compositions.erase(oldest);
    }
    auto c = std::make_shared<HdComposition>();
    c->key = std::move(key);
    c->width = uint32_t(w);
    c->height = uint32_t(h);
    c->rgba.resize(bytes);
    paint_base(*c, q, W, H);
    const bool linear = yaml_texture_pack_linear_filter(session.yaml_pack) != 0;
    // Pieces are painted in match order, so where two overlap the later one wins.
    for (const ReadyMatch &r : ready)
        paint_match(*c, q, W, H, r, linear);
    c->id = ++s_composition_serial | uint64_t(1) << 63;
    c->last_use = ++session.use_clock;
    // The byte count is raised only after push_back succeeds, so an exception on the way leaves it
    // in step with the cached images.
    session.compositions.push_back(c);
    session.composition_bytes += bytes;
    return c;
}

bool acquire_ini(HdSession &session, const HdTextureDrawQuery &q, ImageHold &hold, GpuHdImage *out)
{
    HdTextureMatch match;
    if (hd_texture_pack_match(session.ini_pack, &q, &match) != 1)
        return false;
    // Counted before the decode is known to be ready, so matched_draws can run ahead of
    // ready_draws.
    session.matched_draws++;
    // A result other than 1 means pending or failed; the draw then goes without a replacement, and
    // a later draw asks again.
    if (hd_texture_pack_request_decode(session.ini_pack, match.texture_crc, match.clut_crc) != 1 ||
        hd_texture_pack_acquire_decoded(session.ini_pack, match.texture_crc, match.clut_crc, &hold.ini) != 1)
        return false;
    const int32_t t = 4 >> q.mode;
    out->pixels = hold.ini.rgba;
    out->width = int32_t(hold.ini.width);
    out->height = int32_t(hold.ini.height);
    out->stride = int32_t(hold.ini.stride);
    out->key[0] = uint64_t(match.texture_crc) << 32 | match.clut_crc;
    // The match's offset counts whole VRAM words from the upload's left edge, so u_min is first
    // rounded down to a word. With t = 4, u_min = 10 and offset_x = 3 this gives 10 - 2 - 12 = -4:
    // the upload begins left of the page.
    out->src_x = q.u_min - q.u_min % t - match.offset_x * t;
    out->src_y = q.v_min - match.offset_y;
    out->src_w = match.upload_width * t;
    out->src_h = match.upload_height;
    out->mode = 1;
    return true;
}

bool acquire_yaml(HdSession &session, const HdTextureDrawQuery &q, int semi, ImageHold &hold, GpuHdImage *out)
{
    YamlTextureMatch matches[k_match_room];
    size_t count = 0;
    if (yaml_texture_pack_match_parts(session.yaml_pack, &q, semi, matches, k_match_room, &count) != 1 || !count)
        return false;
    session.matched_draws++;
    YamlTexturePixels pixels[k_match_room] = {};
    std::vector<ReadyMatch> ready;
    // Releases the acquired pixels on each way out, exceptions included. It is declared after the
    // array it points into, so it is destroyed first.
    struct Release {
        YamlTexturePixels *p;
        size_t             n;
        ~Release()
        {
            for (size_t i = 0; i < n; i++)
                yaml_texture_pixels_release(&p[i]);
        }
    } release{pixels, count};
    // Goes through all matches even when one is not ready, so each missing piece has its decode
    // requested by the same draw.
    for (size_t i = 0; i < count; i++)
        if (yaml_texture_pack_request_decode(session.yaml_pack, matches[i].entry_id) == 1 &&
            yaml_texture_pack_acquire_decoded(session.yaml_pack, matches[i].entry_id, &pixels[i]) == 1)
            ready.push_back({&matches[i], &pixels[i]});
    if (ready.empty())
        return false;
    const YamlTextureMatch &first = matches[0];
    // Tests count, not ready.size(): with two matches and one decoded, composing is needed to show
    // native texels where the other belongs. u_max is inclusive, so a clip box at 0 with width 64
    // covers u_max = 63 but not 64.
    if (count == 1 && first.clip_u <= q.u_min && first.clip_v <= q.v_min && first.clip_u + first.clip_width > q.u_max &&
        first.clip_v + first.clip_height > q.v_max) {
        // Moves ownership into the hold and leaves an empty record behind, so Release does not
        // give back the pixels now in use.
        hold.yaml = std::exchange(pixels[0], YamlTexturePixels{});
        out->pixels = hold.yaml.rgba;
        out->width = int32_t(hold.yaml.width);
        out->height = int32_t(hold.yaml.height);
        out->stride = int32_t(hold.yaml.stride);
        out->key[0] = first.entry_id;
        out->src_x = first.origin_u;
        out->src_y = first.origin_v;
        out->src_w = first.width;
        out->src_h = first.height;
        out->mode = first.key.semi_transparent ? 3 : 2;
        return true;
    }
    // Sharing ownership with the cache keeps the pixels alive if this composition is evicted
    // before the caller releases the image.
    hold.composition = compose(session, q, ready);
    if (!hold.composition)
        return false;
    const HdComposition &c = *hold.composition;
    out->pixels = c.rgba.data();
    out->width = int32_t(c.width);
    out->height = int32_t(c.height);
    out->stride = int32_t(c.width * 4);
    out->key[0] = c.id;
    out->src_x = q.u_min;
    out->src_y = q.v_min;
    out->src_w = q.u_max - q.u_min + 1;
    out->src_h = q.v_max - q.v_min + 1;
    out->mode = 4;
    return true;
}

void free_hold(ImageHold *hold)
{
    if (!hold)
        return;
    hd_texture_pixels_release(&hold->ini);
    yaml_texture_pixels_release(&hold->yaml);
    delete hold;
}

}  // namespace

int gpu_hd_textures_acquire_draw(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const uint32_t limits[4],
                                 uint32_t window_word, int32_t semi, GpuHdImage *image)
{
    // From here on the image is empty whenever 0 is returned, so the caller never sees fields of
    // an earlier or half-finished draw.
    if (!image)
        return 0;
    *image = GpuHdImage{};
    HdSession *session = gpu_hd_session();
    if (!session)
        return 0;
    session->draw_queries++;
    HdTextureDrawQuery query;
    if (!gpu_hd_build_query(tpage, clut_x, clut_y, limits, window_word, &query))
        return 0;
    // Comes before the replace check so that dumping also works with replacement switched off.
    gpu_hd_dump_query(*session, query, semi ? 1 : 0);
    if (!session->replace)
        return 0;
    ImageHold *hold = new (std::nothrow) ImageHold;
    if (!hold)
        return 0;
    bool ok = false;
    // Vectors and compositions may throw on allocation; that becomes an ordinary miss, and the
    // hold with whatever it had acquired is freed below.
    try {
        ok = session->ini_pack ? acquire_ini(*session, query, *hold, image)
                               : acquire_yaml(*session, query, semi ? 1 : 0, *hold, image);
    } catch (...) {
        ok = false;
    }
    if (!ok) {
        free_hold(hold);
        *image = GpuHdImage{};
        return 0;
    }
    image->key[1] = gpu_hd_generation();
    image->hold = hold;
    session->ready_draws++;
    return 1;
}

void gpu_hd_textures_release_image(GpuHdImage *image)
{
    if (!image)
        return;
    // Clearing the image afterwards nulls its hold, so releasing the same image twice does nothing
    // the second time.
    free_hold(static_cast<ImageHold *>(image->hold));
    *image = GpuHdImage{};
}
