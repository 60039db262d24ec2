// tests/gpu/fakes/recording_backend.cpp — one recorder per slot: record the call, then optionally forward.
#include "tests/gpu/fakes/recording_backend.h"

#include <cstdint>
#include <cstdarg>
#include <cstdio>

#include "gpu/gpu_render.h"
#include "gpu/gpu_sw_renderer.h"

namespace fake {
// Grows across calls, and nothing in this file empties it; a test that counts calls has to clear
// it first.
std::vector<std::string> backend_calls;
// Read on every call, so a test can switch drawing on or off midway; recording goes on either way.
bool                     backend_forward = true;
// Read only inside recording_backend(), so a change takes effect at the next call of that
// function.
bool                     backend_wide = false;

// The prefix must end at a word boundary, so "wide_clear" does not pick up "wide_clear_margins 0 0
// 8 0 1". It may include leading arguments: "set_draw_offset 3" matches "set_draw_offset 3 4" but
// not "set_draw_offset 30 4". The result holds copies in call order and outlives a clear of
// backend_calls.
std::vector<std::string> calls_named(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &c : backend_calls)
        if (c.compare(0, prefix.size(), prefix) == 0 && (c.size() == prefix.size() || c[prefix.size()] == ' '))
            out.push_back(c);
    return out;
}
}  // namespace fake

namespace {
// The attribute makes the compiler check each argument against the format string, which is why the
// recorders cast 16-bit values to unsigned. It sits on a separate declaration because GCC does not
// accept it in this position on a definition.
void note(const char *name, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Builds one line from the name, a space and the formatted arguments: "draw_line" with 1, 2, 3, 4
// and 0x7fff becomes "draw_line 1 2 3 4 7fff". Tests compare this text, so changing a format
// changes what they must expect.
void note(const char *name, const char *fmt, ...) {
    char    buf[512];
    // n is the length of the name without its terminator. It serves as an index below, so names
    // must stay well under the buffer size.
    int     n = std::snprintf(buf, sizeof buf, "%s", name);
    va_list ap;
    va_start(ap, fmt);
    // An empty format leaves the bare name with no trailing space. Otherwise the space replaces
    // the terminator, and vsnprintf writes a new one within the room that is left.
    if (fmt[0]) {
        buf[n++] = ' ';
        std::vsnprintf(buf + n, sizeof buf - size_t(n), fmt, ap);
    }
    va_end(ap);
    fake::backend_calls.emplace_back(buf);
}

// Leaves no line in backend_calls. This is the one place where the table passes the vram pointer
// on to the software rasteriser, so backend_forward has to be on already when init runs if later
// calls are to draw into that memory.
void rec_init(uint16_t *vram) {
    if (fake::backend_forward) sw_renderer_init(vram);
}
// Pattern of the recorders below: the line is written first, then the call is forwarded with
// unchanged arguments, so the order of lines is the order in which the calls arrived.
void rec_set_scale(int32_t a) {
    note("set_scale", "%d", a);
    if (fake::backend_forward) sw_renderer_set_scale(a);
}
// Plain queries like this one are not recorded, which keeps backend_calls to state changes,
// drawing and VRAM traffic. Without forwarding the answer is 0.
int32_t rec_scale(void) {
    return fake::backend_forward ? sw_renderer_scale() : int32_t(0);
}
void rec_set_texture_filter(int32_t a) {
    note("set_texture_filter", "%d", a);
    if (fake::backend_forward) sw_set_texture_filter(a);
}
int32_t rec_texture_filter(void) {
    return fake::backend_forward ? sw_texture_filter() : int32_t(0);
}
void rec_set_semi_transparency(int32_t a, uint32_t b) {
    note("set_semi_transparency", "%d %u", a, b);
    if (fake::backend_forward) sw_set_semi_transparency(a,b);
}
void rec_set_mask_bits(int32_t a, int32_t b) {
    note("set_mask_bits", "%d %d", a, b);
    if (fake::backend_forward) sw_set_mask_bits(a,b);
}
// Recorded in hex without a 0x prefix or padding, so 0x1F shows as "1f".
void rec_set_texture_window(uint32_t a) {
    note("set_texture_window", "%x", a);
    if (fake::backend_forward) sw_set_texture_window(a);
}
void rec_set_color_modulation(uint32_t a, uint32_t b, uint32_t c, int32_t d) {
    note("set_color_modulation", "%u %u %u %d", a, b, c, d);
    if (fake::backend_forward) sw_set_color_modulation(a,b,c,d);
}
void rec_set_precise_triangle(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g) {
    note("set_precise_triangle", "%d %d %d %d %d %d %d", a, b, c, d, e, f, g);
    if (fake::backend_forward) sw_set_precise_triangle(a,b,c,d,e,f,g);
}
// %g keeps six significant digits, so 0.12345678 is recorded as 0.123457; compare the text with
// that rounding in mind. The rasteriser still gets the full floats.
void rec_set_perspective_triangle(int32_t a, float b, float c, float d) {
    note("set_perspective_triangle", "%d %g %g %g", a, double(b), double(c), double(d));
    if (fake::backend_forward) sw_set_perspective_triangle(a,b,c,d);
}
void rec_fill_rect(int32_t a, int32_t b, int32_t c, int32_t d, uint16_t e) {
    note("fill_rect", "%d %d %d %d %x", a, b, c, d, unsigned(e));
    if (fake::backend_forward) sw_fill_rect(a,b,c,d,e);
}
void rec_copy_rect(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    note("copy_rect", "%d %d %d %d %d %d", a, b, c, d, e, f);
    if (fake::backend_forward) sw_copy_rect(a,b,c,d,e,f);
}
void rec_draw_flat_triangle(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, uint16_t g) {
    note("draw_flat_triangle", "%d %d %d %d %d %d %x", a, b, c, d, e, f, unsigned(g));
    if (fake::backend_forward) sw_draw_flat_triangle(a,b,c,d,e,f,g);
}
// The line repeats two decimals and one hex value three times, for example "0 0 1f 10 0 3e0 0 10
// 7c00".
void rec_draw_gouraud_triangle(int32_t a, int32_t b, uint16_t c, int32_t d, int32_t e, uint16_t f, int32_t g, int32_t h, uint16_t i) {
    note("draw_gouraud_triangle", "%d %d %x %d %d %x %d %d %x", a, b, unsigned(c), d, e, unsigned(f), g, h, unsigned(i));
    if (fake::backend_forward) sw_draw_gouraud_triangle(a,b,c,d,e,f,g,h,i);
}
// Fourteen decimals followed by one hex value; the last argument alone is in hex.
void rec_draw_textured_triangle(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, int32_t i, int32_t j, int32_t k, int32_t l, uint16_t m, uint16_t n, uint16_t o) {
    note("draw_textured_triangle", "%d %d %d %d %d %d %d %d %d %d %d %d %u %u %x", a, b, c, d, e, f, g, h, i, j, k, l, unsigned(m), unsigned(n), unsigned(o));
    if (fake::backend_forward) sw_draw_textured_triangle(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o);
}
// The three 32-bit unsigned arguments and r are in hex, the rest in decimal. The %x conversions
// therefore have to stay at positions 5, 10, 15 and 18 if the argument list is edited.
void rec_draw_shaded_textured_triangle(int32_t a, int32_t b, int32_t c, int32_t d, uint32_t e, int32_t f, int32_t g, int32_t h, int32_t i, uint32_t j, int32_t k, int32_t l, int32_t m, int32_t n, uint32_t o, uint16_t p, uint16_t q, uint16_t r, int32_t s) {
    note("draw_shaded_textured_triangle", "%d %d %d %d %x %d %d %d %d %x %d %d %d %d %x %u %u %x %d", a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, unsigned(p), unsigned(q), unsigned(r), s);
    if (fake::backend_forward) sw_draw_shaded_textured_triangle(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s);
}
void rec_draw_flat_rect(int32_t a, int32_t b, int32_t c, int32_t d, uint16_t e) {
    note("draw_flat_rect", "%d %d %d %d %x", a, b, c, d, unsigned(e));
    if (fake::backend_forward) sw_draw_flat_rect(a,b,c,d,e);
}
void rec_draw_textured_rect(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, uint16_t g, uint16_t h, uint16_t i) {
    note("draw_textured_rect", "%d %d %d %d %d %d %u %u %x", a, b, c, d, e, f, unsigned(g), unsigned(h), unsigned(i));
    if (fake::backend_forward) sw_draw_textured_rect(a,b,c,d,e,f,g,h,i);
}
// Its name extends that of draw_textured_rect, but calls_named keeps the two apart because the
// next character is an underscore, not a space.
void rec_draw_textured_rect_scaled(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g, int32_t h, uint16_t i, uint16_t j, uint16_t k) {
    note("draw_textured_rect_scaled", "%d %d %d %d %d %d %d %d %u %u %x", a, b, c, d, e, f, g, h, unsigned(i), unsigned(j), unsigned(k));
    if (fake::backend_forward) sw_draw_textured_rect_scaled(a,b,c,d,e,f,g,h,i,j,k);
}
void rec_draw_line(int32_t a, int32_t b, int32_t c, int32_t d, uint16_t e) {
    note("draw_line", "%d %d %d %d %x", a, b, c, d, unsigned(e));
    if (fake::backend_forward) sw_draw_line(a,b,c,d,e);
}
void rec_draw_shaded_line(int32_t a, int32_t b, uint16_t c, int32_t d, int32_t e, uint16_t f) {
    note("draw_shaded_line", "%d %d %x %d %d %x", a, b, unsigned(c), d, e, unsigned(f));
    if (fake::backend_forward) sw_draw_shaded_line(a,b,c,d,e,f);
}
// Not recorded. Without forwarding it returns 0 and leaves the output buffer as the caller passed
// it.
int32_t rec_render_display(uint32_t *a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    return fake::backend_forward ? sw_render_display(a,b,c,d,e,f) : int32_t(0);
}
int32_t rec_render_display_hires(uint32_t *a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f) {
    return fake::backend_forward ? sw_render_display_hires(a,b,c,d,e,f) : int32_t(0);
}
void rec_vram_write(int32_t a, int32_t b, uint16_t c) {
    note("vram_write", "%d %d %x", a, b, unsigned(c));
    if (fake::backend_forward) sw_vram_write(a,b,c);
}
// The one call that returns a value and is still recorded, so reads show up between writes and
// their order can be checked. With forwarding off each read yields 0, even right after a write to
// the same place.
uint16_t rec_vram_read(int32_t a, int32_t b) {
    note("vram_read", "%d %d", a, b);
    return fake::backend_forward ? sw_vram_read(a,b) : uint16_t(0);
}
// Only the four integers go into the line, not the data behind the pointer; to check the pixels a
// test has to forward and look at VRAM.
void rec_vram_transfer_in(int32_t a, int32_t b, int32_t c, int32_t d, const uint16_t *e) {
    note("vram_transfer_in", "%d %d %d %d", a, b, c, d);
    if (fake::backend_forward) sw_vram_transfer_in(a,b,c,d,e);
}
// With forwarding off the destination buffer is not written, so it keeps whatever the caller had
// in it.
void rec_vram_transfer_out(int32_t a, int32_t b, int32_t c, int32_t d, uint16_t *e) {
    note("vram_transfer_out", "%d %d %d %d", a, b, c, d);
    if (fake::backend_forward) sw_vram_transfer_out(a,b,c,d,e);
}
void rec_set_draw_area(int32_t a, int32_t b, int32_t c, int32_t d) {
    note("set_draw_area", "%d %d %d %d", a, b, c, d);
    if (fake::backend_forward) sw_set_draw_area(a,b,c,d);
}
// Neither recorded nor answered without forwarding: the four outputs then keep their earlier
// values, so a caller needs to have set them beforehand.
void rec_get_draw_area(int32_t *a, int32_t *b, int32_t *c, int32_t *d) {
    if (fake::backend_forward) sw_get_draw_area(a,b,c,d);
}
void rec_set_draw_offset(int32_t a, int32_t b) {
    note("set_draw_offset", "%d %d", a, b);
    if (fake::backend_forward) sw_set_draw_offset(a,b);
}
// This recorder and the other wide ones are reachable only when the table was filled with
// backend_wide set.
void rec_wide_configure(int32_t a, int32_t b) {
    note("wide_configure", "%d %d", a, b);
    if (fake::backend_forward) sw_wide_configure(a,b);
}
void rec_wide_set_view(int32_t a, int32_t b, int32_t c, int32_t d) {
    note("wide_set_view", "%d %d %d %d", a, b, c, d);
    if (fake::backend_forward) sw_wide_set_view(a,b,c,d);
}
void rec_wide_set_target(int32_t a) {
    note("wide_set_target", "%d", a);
    if (fake::backend_forward) sw_wide_set_target(a);
}
// Has no arguments to format, so it adds the bare name directly, the same line note would give for
// an empty format.
void rec_wide_disable_target(void) {
    fake::backend_calls.emplace_back("wide_disable_target");
    if (fake::backend_forward) sw_wide_disable_target();
}
void rec_wide_clear(int32_t a, int32_t b, int32_t c, uint16_t d) {
    note("wide_clear", "%d %d %d %x", a, b, c, unsigned(d));
    if (fake::backend_forward) sw_wide_clear(a,b,c,d);
}
// The fill value is in hex and the last argument in decimal: 0, 0, 8, 0x7fff, 3 is recorded as
// "wide_clear_margins 0 0 8 7fff 3".
void rec_wide_clear_margins(int32_t a, int32_t b, int32_t c, uint16_t d, uint32_t e) {
    note("wide_clear_margins", "%d %d %d %x %u", a, b, c, unsigned(d), e);
    if (fake::backend_forward) sw_wide_clear_margins(a,b,c,d,e);
}
int32_t rec_render_wide_display(uint32_t *a, int32_t b, int32_t c, int32_t d, int32_t e) {
    return fake::backend_forward ? sw_render_wide_display(a,b,c,d,e) : int32_t(0);
}
// Unrecorded like the display calls; with forwarding off it returns 0 and leaves the buffer and
// both output integers untouched.
int32_t rec_wide_dump_full(uint32_t *a, int32_t b, int32_t *c, int32_t *d, int32_t e) {
    return fake::backend_forward ? sw_wide_dump_full(a,b,c,d,e) : int32_t(0);
}
}  // namespace

namespace fake {
// Returns the same static table each time, so the caller must not free it and the pointer stays
// valid for the whole run. Each call refills the slots, and a pointer obtained earlier sees the
// new contents too.
const psx_gpu_backend *recording_backend(void) {
    // Static storage starts zeroed, so a slot that is not assigned below is null.
    static psx_gpu_backend table;
    table.name = "recording";
    table.init = rec_init;
    table.set_scale = rec_set_scale;
    table.scale = rec_scale;
    table.set_texture_filter = rec_set_texture_filter;
    table.texture_filter = rec_texture_filter;
    table.set_semi_transparency = rec_set_semi_transparency;
    table.set_mask_bits = rec_set_mask_bits;
    table.set_texture_window = rec_set_texture_window;
    table.set_color_modulation = rec_set_color_modulation;
    table.set_precise_triangle = rec_set_precise_triangle;
    table.set_perspective_triangle = rec_set_perspective_triangle;
    table.fill_rect = rec_fill_rect;
    table.copy_rect = rec_copy_rect;
    table.draw_flat_triangle = rec_draw_flat_triangle;
    table.draw_gouraud_triangle = rec_draw_gouraud_triangle;
    table.draw_textured_triangle = rec_draw_textured_triangle;
    table.draw_shaded_textured_triangle = rec_draw_shaded_textured_triangle;
    table.draw_flat_rect = rec_draw_flat_rect;
    table.draw_textured_rect = rec_draw_textured_rect;
    table.draw_textured_rect_scaled = rec_draw_textured_rect_scaled;
    table.draw_line = rec_draw_line;
    table.draw_shaded_line = rec_draw_shaded_line;
    table.render_display = rec_render_display;
    table.render_display_hires = rec_render_display_hires;
    table.vram_write = rec_vram_write;
    table.vram_read = rec_vram_read;
    table.vram_transfer_in = rec_vram_transfer_in;
    table.vram_transfer_out = rec_vram_transfer_out;
    table.set_draw_area = rec_set_draw_area;
    table.get_draw_area = rec_get_draw_area;
    table.set_draw_offset = rec_set_draw_offset;
    // The wide slots are filled or nulled together. Null stands for a backend without wide
    // support, so a test can drive both paths: set backend_wide, then call this function again.
    // Setting the flag alone leaves the table as it was.
    table.wide_configure = backend_wide ? rec_wide_configure : nullptr;
    table.wide_set_view = backend_wide ? rec_wide_set_view : nullptr;
    table.wide_set_target = backend_wide ? rec_wide_set_target : nullptr;
    table.wide_disable_target = backend_wide ? rec_wide_disable_target : nullptr;
    table.wide_clear = backend_wide ? rec_wide_clear : nullptr;
    table.wide_clear_margins = backend_wide ? rec_wide_clear_margins : nullptr;
    table.render_wide_display = backend_wide ? rec_render_wide_display : nullptr;
    table.wide_dump_full = backend_wide ? rec_wide_dump_full : nullptr;
    return &table;
}
}  // namespace fake
