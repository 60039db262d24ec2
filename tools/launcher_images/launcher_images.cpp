// launcher_images: draws the launcher's pictures from code (no image files in the tree) and writes them
// into a folder: the verdict marks, the memory card, the pad pictures, the brand mark, the default box
// art, and the window icon.
//
//   launcher_images OUT-DIR       (writes OUT-DIR/img/*.tga and OUT-DIR/korvalith.png)
//
// Shapes are signed distances, so every edge is anti-aliased. Exit status 0, or 1 when a file cannot be
// written (the message names it).
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgba {
    float r, g, b, a;
};

constexpr Rgba rgb(int r, int g, int b, float a = 1.0f) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }

// The launcher theme's colours (accent, ok, warn, bad, panel tones).
constexpr Rgba k_accent = rgb(96, 132, 255);
constexpr Rgba k_accent_alt = rgb(190, 110, 255);
constexpr Rgba k_ok = rgb(70, 200, 120);
constexpr Rgba k_warn = rgb(240, 180, 60);
constexpr Rgba k_bad = rgb(230, 80, 90);
constexpr Rgba k_none = rgb(130, 138, 160);
constexpr Rgba k_white = rgb(245, 246, 250);
constexpr Rgba k_body = rgb(70, 76, 92);
constexpr Rgba k_body_dark = rgb(44, 48, 60);

// Distance from a point to a shape: negative inside.
using Shape = std::function<float(float x, float y)>;

Shape circle(float cx, float cy, float r)
{
    return [=](float x, float y) { return std::hypot(x - cx, y - cy) - r; };
}

Shape ring(float cx, float cy, float r, float width)
{
    return [=](float x, float y) { return std::fabs(std::hypot(x - cx, y - cy) - r) - width / 2; };
}

Shape rounded_box(float x0, float y0, float x1, float y1, float radius)
{
    return [=](float x, float y) {
        const float hx = (x1 - x0) / 2 - radius, hy = (y1 - y0) / 2 - radius;
        const float qx = std::fabs(x - (x0 + x1) / 2) - hx, qy = std::fabs(y - (y0 + y1) / 2) - hy;
        return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

// A stroke of the given width between two points, with round ends.
Shape segment(float ax, float ay, float bx, float by, float width)
{
    return [=](float x, float y) {
        const float px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
        const float t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
        return std::hypot(px - dx * t, py - dy * t) - width / 2;
    };
}

// Triangle by its corners, clockwise on screen.
Shape triangle(float ax, float ay, float bx, float by, float cx, float cy)
{
    return [=](float x, float y) {
        auto edge = [&](float x0, float y0, float x1, float y1) {
            const float ex = x1 - x0, ey = y1 - y0, len = std::hypot(ex, ey);
            return ((x - x0) * ey - (y - y0) * ex) / len;  // positive outside
        };
        return std::max({edge(ax, ay, bx, by), edge(bx, by, cx, cy), edge(cx, cy, ax, ay)});
    };
}

struct Canvas {
    int w, h;
    std::vector<Rgba> px;
    Canvas(int width, int height) : w(width), h(height), px(size_t(width) * size_t(height), Rgba{0, 0, 0, 0}) {}

    // Source-over, with coverage from the distance at each pixel's centre.
    void fill(const Shape &shape, Rgba c) { fill_gradient(shape, c, c); }

    // The same, in a colour blended from `top` at the first row to `bottom` at the last.
    void fill_gradient(const Shape &shape, Rgba top, Rgba bottom)
    {
        for (int y = 0; y < h; ++y) {
            const float t = h > 1 ? float(y) / float(h - 1) : 0.0f;
            const Rgba c{top.r + (bottom.r - top.r) * t, top.g + (bottom.g - top.g) * t,
                         top.b + (bottom.b - top.b) * t, top.a + (bottom.a - top.a) * t};
            for (int x = 0; x < w; ++x) {
                const float cover = std::clamp(0.5f - shape(x + 0.5f, y + 0.5f), 0.0f, 1.0f);
                if (cover > 0)
                    blend(px[size_t(y) * size_t(w) + size_t(x)], c, c.a * cover);
            }
        }
    }

    static void blend(Rgba &d, Rgba c, float a)
    {
        const float out = a + d.a * (1 - a);
        if (out > 0) {
            d.r = (c.r * a + d.r * d.a * (1 - a)) / out;
            d.g = (c.g * a + d.g * d.a * (1 - a)) / out;
            d.b = (c.b * a + d.b * d.a * (1 - a)) / out;
        }
        d.a = out;
    }

    std::vector<uint8_t> bytes() const
    {
        std::vector<uint8_t> out;
        out.reserve(px.size() * 4);
        for (const Rgba &p : px)
            for (float v : {p.r, p.g, p.b, p.a})
                out.push_back(uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)));
        return out;
    }
};

bool write(const std::filesystem::path &path, const Canvas &c)
{
    const std::vector<uint8_t> data = c.bytes();
    const std::string name = path.string();
    const bool png = path.extension() == ".png";
    stbi_write_tga_with_rle = 0;
    const int ok = png ? stbi_write_png(name.c_str(), c.w, c.h, 4, data.data(), c.w * 4)
                       : stbi_write_tga(name.c_str(), c.w, c.h, 4, data.data());
    if (!ok)
        std::fprintf(stderr, "launcher_images: cannot write %s\n", name.c_str());
    return ok != 0;
}

// The four disc verdicts: a check, an exclamation mark, a cross and a question ring.
Canvas verdict(int kind)
{
    Canvas c(48, 48);
    const Rgba colour = kind == 0 ? k_ok : kind == 1 ? k_warn : kind == 2 ? k_bad : k_none;
    if (kind == 1) {
        c.fill(triangle(24, 5, 45, 43, 3, 43), colour);
        c.fill(segment(24, 17, 24, 29, 5), k_body_dark);
        c.fill(circle(24, 36, 3), k_body_dark);
        return c;
    }
    c.fill(circle(24, 24, 21), colour);
    if (kind == 0) {
        c.fill(segment(14, 25, 21, 32, 5), k_white);
        c.fill(segment(21, 32, 34, 17, 5), k_white);
    } else if (kind == 2) {
        c.fill(segment(16, 16, 32, 32, 5), k_white);
        c.fill(segment(32, 16, 16, 32, 5), k_white);
    } else {
        c.fill(ring(24, 20, 7, 4.5f), k_white);
        c.fill(rounded_box(14, 10, 24, 22, 0), colour);  // opens the ring into a hook
        c.fill(segment(24, 27, 24, 29, 4.5f), k_white);
        c.fill(circle(24, 36, 2.6f), k_white);
    }
    return c;
}

// A memory card: a body with its top-right corner cut, a label and the contacts.
Canvas memcard()
{
    Canvas c(96, 128);
    const Shape body = rounded_box(8, 4, 88, 124, 8);
    c.fill([&](float x, float y) { return std::max(body(x, y), (x - y - 62) / 1.41421356f); }, k_body);
    c.fill(rounded_box(20, 18, 76, 66, 4), k_accent);
    c.fill(rounded_box(26, 24, 70, 60, 3), k_accent_alt);
    for (int i = 0; i < 7; ++i)
        c.fill(rounded_box(18 + i * 9.0f, 100, 24 + i * 9.0f, 118, 1.5f), rgb(214, 180, 90));
    return c;
}

// A pad seen from above: body with two grips, a cross on the left, four face buttons on the right, and, for
// the analog picture, two sticks.
Canvas pad(bool sticks)
{
    Canvas c(480, 300);
    c.fill(rounded_box(60, 50, 420, 170, 60), k_body);
    c.fill(segment(110, 140, 80, 260, 70), k_body);
    c.fill(segment(370, 140, 400, 260, 70), k_body);
    // Shoulder buttons.
    c.fill(rounded_box(80, 30, 170, 56, 12), k_body_dark);
    c.fill(rounded_box(310, 30, 400, 56, 12), k_body_dark);
    // The cross.
    c.fill(rounded_box(96, 94, 176, 118, 5), k_body_dark);
    c.fill(rounded_box(124, 66, 148, 146, 5), k_body_dark);
    // Face buttons: triangle, circle, cross, square colours.
    const Rgba face[] = {rgb(80, 200, 160), rgb(230, 90, 100), rgb(110, 150, 240), rgb(220, 130, 200)};
    const float fx[] = {350, 384, 350, 316}, fy[] = {72, 106, 140, 106};
    for (int i = 0; i < 4; ++i) {
        c.fill(circle(fx[i], fy[i], 16), k_body_dark);
        c.fill(ring(fx[i], fy[i], 8, 3), face[i]);
    }
    // Select and start.
    c.fill(rounded_box(206, 100, 232, 112, 6), k_body_dark);
    c.fill(rounded_box(248, 100, 274, 112, 6), k_body_dark);
    if (sticks) {
        c.fill(circle(190, 170, 30), k_body_dark);
        c.fill(circle(190, 170, 20), rgb(90, 96, 112));
        c.fill(circle(290, 170, 30), k_body_dark);
        c.fill(circle(290, 170, 20), rgb(90, 96, 112));
    }
    return c;
}

// The brand mark: four slanted rounded bars in the theme's colours.
Canvas brand()
{
    Canvas c(160, 48);
    const Rgba bars[] = {k_accent, k_accent_alt, k_ok, k_warn};
    for (int i = 0; i < 4; ++i)
        c.fill(segment(14 + i * 36.0f, 38, 38 + i * 36.0f, 10, 12), bars[i]);
    return c;
}

// Default box art: a gradient cover with a disc on it.
Canvas boxart()
{
    Canvas c(256, 256);
    c.fill_gradient(rounded_box(0, 0, 256, 256, 14), rgb(40, 52, 110), rgb(110, 50, 140));
    c.fill(circle(128, 128, 86), rgb(200, 205, 220, 0.9f));
    c.fill(ring(128, 128, 60, 16), rgb(150, 170, 240, 0.55f));
    c.fill(circle(128, 128, 18), rgb(40, 52, 110));
    c.fill(ring(128, 128, 22, 3), rgb(245, 246, 250, 0.8f));
    return c;
}

Canvas icon()
{
    Canvas c(64, 64);
    c.fill_gradient(rounded_box(2, 2, 62, 62, 12), k_accent, k_accent_alt);
    c.fill(circle(32, 32, 19), k_white);
    c.fill(circle(32, 32, 6), k_accent);
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: launcher_images OUT-DIR\n");
        return 2;
    }
    const std::filesystem::path out = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(out / "img", ec);
    if (ec) {
        std::fprintf(stderr, "launcher_images: cannot create %s: %s\n", (out / "img").string().c_str(),
                     ec.message().c_str());
        return 1;
    }
    const std::filesystem::path img = out / "img";
    const bool ok = write(img / "verdict_ok.tga", verdict(0)) && write(img / "verdict_warn.tga", verdict(1)) &&
                    write(img / "verdict_bad.tga", verdict(2)) && write(img / "verdict_none.tga", verdict(3)) &&
                    write(img / "memcard.tga", memcard()) && write(img / "pad.tga", pad(true)) &&
                    write(img / "pad_analog.tga", pad(true)) && write(img / "pad_digital.tga", pad(false)) &&
                    write(img / "brand_psx.tga", brand()) && write(img / "brand_mark.tga", brand()) &&
                    write(img / "boxart.tga", boxart()) && write(out / "korvalith.png", icon());
    return ok ? 0 : 1;
}
