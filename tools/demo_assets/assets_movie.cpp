// tools/demo_assets/assets_movie.cpp — the intro movie: frames drawn from code, MDEC-encoded, packed
// into chunks of whole sectors that the game streams.
#include "tools/demo_assets/assets.h"
#include "tools/demo_assets/font5x7.h"

extern "C" {
#include "demo/logic/formats.h"
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace assets {
namespace {

// Paints the intro pictures from a frame index, compresses them and lays the streams out in
// sectors behind a header that fills the first sector. make_intro_frame builds a picture in
// layers, sky or ground first, then titles, then the fade, with blend and draw_text working on
// pixels already there. make_intro_movie encodes the whole run before packing, since the header
// stores the largest scale that the encoder returned. It then fills chunks in frame order, noting
// positions as it goes, and copies the finished header in last.
constexpr int k_w = 320, k_h = 240, k_horizon = 150;

// Moves a pixel towards the colour by the fraction `a`: 0 leaves it alone, 1 replaces it, and 100
// blended to 200 at 0.25 gives 125.
void blend(uint8_t *p, int r, int g, int b, double a)
{
    p[0] = uint8_t(std::clamp(int(std::lround(p[0] + (r - p[0]) * a)), 0, 255));
    p[1] = uint8_t(std::clamp(int(std::lround(p[1] + (g - p[1]) * a)), 0, 255));
    p[2] = uint8_t(std::clamp(int(std::lround(p[2] + (b - p[2]) * a)), 0, 255));
}

const Glyph5x7 *glyph(char c)
{
    for (const Glyph5x7 &g : k_font5x7)
        if (g.ch == c)
            return &g;
    // An unknown character gets the table's first glyph, so callers can use the pointer without a
    // null check.
    return &k_font5x7[0];
}

// Text with a soft dark edge, `scale` pixels a font pixel, faded by `alpha`.
void draw_text(RgbImage &img, const char *text, int y, int scale, double alpha, int r, int g, int b)
{
    // The blank column after the last letter is left out so that the text centres truly: 11
    // letters at scale 4 give 11 * 24 - 4 = 260 pixels, starting at x = 30.
    const int n = int(std::strlen(text)), advance = 6 * scale, width = n * advance - scale;
    const int x0 = (img.width - width) / 2;
    // The dark pass covers the whole string before the bright one starts; done letter by letter,
    // an edge would darken its left neighbour's face.
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) {
            const Glyph5x7 *gl = glyph(text[i]);
            for (int gy = 0; gy < 7; ++gy)
                for (int gx = 0; gx < 5; ++gx) {
                    if (gl->rows[gy][gx] != '#')
                        continue;
                    // At scale 4 the dark squares grow from 4 to 8 pixels and overlap, so the
                    // shade builds up near the strokes and thins outwards. Without growth the
                    // bright squares tile exactly, and a pixel is blended once.
                    const int grow = pass == 0 ? scale / 2 : 0;
                    for (int sy = -grow; sy < scale + grow; ++sy)
                        for (int sx = -grow; sx < scale + grow; ++sx) {
                            const int px = x0 + i * advance + gx * scale + sx, py = y + gy * scale + sy;
                            if (px < 0 || py < 0 || px >= img.width || py >= img.height)
                                continue;
                            uint8_t *p = &img.pixels[size_t(py * img.width + px) * 3];
                            if (pass == 0)
                                blend(p, 20, 10, 30, alpha * 0.8);
                            else
                                blend(p, r, g, b, alpha);
                        }
                }
        }
}

} // namespace

RgbImage make_intro_frame(int frame, int frame_count)
{
    RgbImage img;
    img.width = k_w;
    img.height = k_h;
    img.pixels.assign(size_t(k_w) * k_h * 3, 0);
    // Runs from 0 on the first frame to 1 on the last; a one-frame movie stays at 0 instead of
    // dividing by zero.
    const double t = frame_count > 1 ? double(frame) / (frame_count - 1) : 0;
    // The sun's centre climbs from row 160, just below the horizon, to row 90. Its lower part
    // stays hidden because only sky rows draw it.
    const double sun_y = k_horizon + 10 - 70 * t;
    for (int y = 0; y < k_h; ++y)
        for (int x = 0; x < k_w; ++x) {
            uint8_t *p = &img.pixels[size_t(y * k_w + x) * 3];
            if (y < k_horizon) {
                // Night blue high up, a warm glow near the horizon that grows as the sun rises.
                const double h = double(y) / k_horizon, glow = h * h * (0.6 + 0.4 * t);
                p[0] = uint8_t(std::clamp(20 + 230 * glow, 0.0, 255.0));
                p[1] = uint8_t(std::clamp(24 + 110 * glow, 0.0, 255.0));
                p[2] = uint8_t(std::clamp(70 + 40 * glow - 40 * h, 0.0, 255.0));
                const double d = std::hypot(x - 160.0, y - sun_y);
                if (d < 28)
                    blend(p, 255, 230, 120, 1.0);
                else if (d < 40)
                    blend(p, 255, 200, 90, (40 - d) / 12 * 0.7);
            } else {
                // Ground with a road running to the horizon; its dashes move towards the viewer.
                const double depth = double(y - k_horizon) / (k_h - k_horizon); // 0 far, 1 near
                p[0] = uint8_t(30 + 30 * depth);
                p[1] = uint8_t(50 + 60 * depth);
                p[2] = uint8_t(28 + 20 * depth);
                // Half the road's width grows from 6 pixels at the horizon to almost 156 at the
                // bottom row.
                const double half = 6 + 150 * depth, cx = 160;
                if (std::fabs(x - cx) < half) {
                    p[0] = p[1] = uint8_t(60 + 50 * depth);
                    p[2] = uint8_t(70 + 50 * depth);
                    // The 0.05 keeps the horizon row, where depth is 0, from dividing by zero; it
                    // gives a distance of 20 there.
                    const double z = 1.0 / (depth + 0.05); // distance along the road
                    // A dash and its gap span 2 units of phase. Adding 0.9 a frame shifts the
                    // pattern by less than half of that, so the eye follows it forwards rather
                    // than backwards.
                    const bool dash = std::fmod(z * 3 + frame * 0.9, 2.0) < 1.0;
                    if (dash && std::fabs(x - cx) < 1 + 5 * depth)
                        p[0] = p[1] = p[2] = 230;
                }
            }
        }
    // The title starts to show at frame 9 and is solid from frame 18; the second line follows from
    // 19 to 24.
    const double title = std::clamp((frame - 8) / 10.0, 0.0, 1.0);
    if (title > 0)
        draw_text(img, "VELKO DRIFT", 40, 4, title, 255, 210, 80);
    const double sub = std::clamp((frame - 18) / 6.0, 0.0, 1.0);
    if (sub > 0)
        draw_text(img, "A KORVALITH DEMO", 84, 2, sub, 200, 230, 255);
    // The last frames fade to black.
    const double fade = std::clamp((frame_count - 1 - frame) / 5.0, 0.0, 1.0);
    // Runs after the text so the titles darken too. The fifth frame from the end keeps 0.8 of its
    // brightness and the last one is black.
    if (fade < 1)
        for (size_t i = 0; i < img.pixels.size(); ++i)
            img.pixels[i] = uint8_t(std::lround(img.pixels[i] * fade));
    return img;
}

std::vector<uint8_t> make_intro_movie()
{
    const MdecTables &tables = mdec_demo_tables();
    std::vector<std::vector<uint16_t>> frames(k_intro_frames);
    int largest_scale = 0;
    for (int f = 0; f < k_intro_frames; ++f)
        largest_scale = std::max(largest_scale, mdec_encode_fit(make_intro_frame(f, k_intro_frames), tables,
                                                                k_intro_frame_budget, &frames[f]));

    FmtMovieHeader header;
    // The per-chunk frame counts are built with ++ below, so they must start at zero.
    std::memset(&header, 0, sizeof header);
    header.magic = FMT_MOVIE_MAGIC;
    header.width = k_w;
    header.height = k_h;
    header.frame_count = k_intro_frames;
    header.vblanks_per_frame = k_intro_vblanks_per_frame;
    header.quant_scale = uint16_t(largest_scale);
    std::memcpy(header.quant_luma, tables.quant_luma, 64);
    std::memcpy(header.quant_chroma, tables.quant_chroma, 64);
    std::memcpy(header.idct, tables.idct, sizeof header.idct);

    // Chunks of at most FMT_MOVIE_MAX_CHUNK_SECTORS sectors, whole frames each.
    const size_t chunk_limit = size_t(FMT_MOVIE_MAX_CHUNK_SECTORS) * FMT_MOVIE_SECTOR;
    std::vector<uint8_t> body;
    size_t chunk_start = 0;
    int chunk = -1;
    for (int f = 0; f < k_intro_frames; ++f) {
        const size_t bytes = frames[f].size() * 2;
        // Frames are not split between chunks, so one larger than a whole chunk could not be
        // placed anywhere.
        if (bytes > chunk_limit)
            throw std::runtime_error("a movie frame does not fit a chunk");
        // The first pass opens chunk 0, where padding the empty body does nothing. Later a chunk
        // closes when the next frame would push it over the limit.
        if (chunk < 0 || body.size() - chunk_start + bytes > chunk_limit) {
            // Close the chunk being filled: pad it to whole sectors.
            body.resize((body.size() + FMT_MOVIE_SECTOR - 1) / FMT_MOVIE_SECTOR * FMT_MOVIE_SECTOR, 0);
            // Checked before the entry is written, which keeps the index inside header.chunks.
            if (++chunk >= FMT_MOVIE_MAX_CHUNKS)
                throw std::runtime_error("too many movie chunks");
            chunk_start = body.size();
            // The 1 accounts for the header's sector, as body starts at sector 1 of the file.
            header.chunks[chunk].first_sector = uint16_t(1 + chunk_start / FMT_MOVIE_SECTOR);
            header.chunks[chunk].first_frame = uint16_t(f);
        }
        // Offsets are in bytes from the start of the chunk, not of the file, while the length is
        // in 32-bit words.
        header.frames[f].offset = uint32_t(body.size() - chunk_start);
        header.frames[f].words = uint32_t(frames[f].size() / 2);
        for (uint16_t h : frames[f]) {
            body.push_back(uint8_t(h));
            body.push_back(uint8_t(h >> 8));
        }
        header.chunks[chunk].frame_count++;
        // Recomputed after each frame and rounded up, so the last value stands for the full chunk:
        // one byte past two sectors counts as three.
        header.chunks[chunk].sector_count =
            uint16_t((body.size() - chunk_start + FMT_MOVIE_SECTOR - 1) / FMT_MOVIE_SECTOR);
    }
    // Pads the final chunk, which no later frame closes, so that the file holds all the sectors
    // its entry claims.
    body.resize((body.size() + FMT_MOVIE_SECTOR - 1) / FMT_MOVIE_SECTOR * FMT_MOVIE_SECTOR, 0);
    header.chunk_count = uint16_t(chunk + 1);

    std::vector<uint8_t> out(FMT_MOVIE_SECTOR + body.size(), 0);
    std::memcpy(out.data(), &header, sizeof header); // the host is little-endian, as the file is
    std::copy(body.begin(), body.end(), out.begin() + FMT_MOVIE_SECTOR);
    if (fmt_movie_open(out.data(), FMT_MOVIE_SECTOR, nullptr) != 0)
        throw std::runtime_error("the movie header does not pass its own check");
    return out;
}

} // namespace assets
