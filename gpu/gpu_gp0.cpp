// gpu/gpu_gp0.cpp — the GP0 port: command collection, polylines drawn vertex by vertex, and the
// CPU-to-VRAM pixel stream.
#include <emmintrin.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "debug/crash_trace.h"
#include "interp/dirty_ram.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "xlate/text_xlate.h"

// Takes GP0 words one at a time or in blocks and drives a state machine in gp0_state: 0 waits for
// a command, 1 gathers parameters, 2 receives upload pixels, 3 and 4 receive flat and shaded
// polylines. A completed command goes to gp0_execute_command, which may itself move the state to
// 2. Upload pixels are written straight into vram, and gp0_commit_cpu_to_vram passes the finished
// rectangle to the renderer. The fast paths handle words that cannot end a command or an upload,
// so all such endings go through write_gp0_slow.
uint64_t gp0_write_count;

static_assert(std::endian::native == std::endian::little, "upload words are copied to VRAM as pixel pairs");

namespace {
// Staging buffer for one finished upload rectangle, packed row by row.
uint16_t s_vram_write_pixels[512 * 1024];
char     s_fatal_reason[96];

// Word counts by opcode: -1 open-ended (polyline), 0 undefined.
constexpr int8_t make_count(unsigned op) {
    // Ranges are tested in ascending order, so each line needs only its upper bound. The command
    // word counts too: 0x2C is one colour word plus four vertices of two words, 9 in all.
    if (op <= 0x01) return 1;
    if (op == 0x02) return 3;
    if (op <= 0x1F) return 1;
    if (op <= 0x23) return 4;
    if (op <= 0x27) return 7;
    if (op <= 0x2B) return 5;
    if (op <= 0x2F) return 9;
    if (op <= 0x33) return 6;
    if (op <= 0x37) return 9;
    if (op <= 0x3B) return 8;
    if (op <= 0x3F) return 12;
    if (op <= 0x47) return 3;
    if (op <= 0x4F) return -1;
    if (op <= 0x57) return 4;
    if (op <= 0x5F) return -1;
    if (op <= 0x63) return 3;
    if (op <= 0x67) return 4;
    // Bit 2 adds the texture word: 0x68 takes 2 words and 0x74 takes 3.
    if (op <= 0x7F) return (op & 4) ? 3 : 2;
    if (op <= 0x9F) return 4;
    if (op <= 0xDF) return 3;
    if (op <= 0xEF) return 1;
    if (op <= 0xFE) return 0;
    return 1;
}

struct CountTable {
    int8_t n[256];
    constexpr CountTable() : n() {
        for (unsigned i = 0; i < 256; ++i) n[i] = make_count(i);
    }
};
constexpr CountTable k_counts;

// Restores the previous execution phase on every way out of a port write.
struct PhaseScope {
    int32_t saved;
    PhaseScope() : saved(g_exec_phase) { g_exec_phase = 4; }
    ~PhaseScope() { g_exec_phase = saved; }
};

// Only the top four bits of each half-word are compared, so 0x50005000 and 0x55555555 both end a
// polyline.
bool polyline_terminator(uint32_t w) { return (w & 0xF000F000u) == 0x50005000u; }

// Limits each segment to 1023 pixels across and 511 down. A longer one is not drawn, but its end
// point still becomes the start of the next.
bool segment_short(int32_t x, int32_t y) {
    const int32_t dx = x - polyline_prev_x, dy = y - polyline_prev_y;
    return (dx < 0 ? -dx : dx) < 1024 && (dy < 0 ? -dy : dy) < 512;
}

void flat_polyline_word(uint32_t w) {
    // The terminator counts only after two vertices; before that, a matching word is read as
    // coordinates.
    if (polyline_has_prev > 1 && polyline_terminator(w)) {
        gp0_state = 0;
        return;
    }
    int32_t x, y;
    parse_vertex(w, &x, &y);
    x += draw_offset_x;
    y += draw_offset_y;
    if (polyline_has_prev > 0) {
        if (segment_short(x, y)) gr_draw_line(polyline_prev_x, polyline_prev_y, x, y, polyline_color);
        polyline_has_prev = 2;
    } else {
        polyline_has_prev = 1;
    }
    polyline_prev_x = x;
    polyline_prev_y = y;
}

void shaded_polyline_word(uint32_t w) {
    // polyline_has_prev says what comes next: 0 the first vertex, 1 the second vertex's colour, 2
    // a vertex, 3 a colour or the terminator. The first colour came with the command word.
    switch (polyline_has_prev) {
    case 0: {
        int32_t x, y;
        parse_vertex(w, &x, &y);
        polyline_prev_x = x + draw_offset_x;
        polyline_prev_y = y + draw_offset_y;
        polyline_prev_c = polyline_color;
        polyline_has_prev = 1;
        break;
    }
    case 1:
    case 3:
        if (polyline_has_prev == 3 && polyline_terminator(w)) {
            gp0_state = 0;
            break;
        }
        polyline_color = gpu_color15(w);
        polyline_has_prev = 2;
        break;
    default: {
        int32_t x, y;
        parse_vertex(w, &x, &y);
        x += draw_offset_x;
        y += draw_offset_y;
        if (segment_short(x, y))
            gr_draw_shaded_line(polyline_prev_x, polyline_prev_y, polyline_prev_c, x, y, polyline_color);
        polyline_prev_x = x;
        polyline_prev_y = y;
        polyline_prev_c = polyline_color;
        polyline_has_prev = 3;
        break;
    }
    }
}

// Stores one uploaded pixel; returns true when the rectangle is complete.
bool upload_pixel(uint16_t p) {
    // Coordinates wrap at the VRAM edges: with x 1020, column 6 lands at 1026 & 1023 = 2.
    const uint32_t col = (vram_write_x + vram_write_col) & 1023, row = (vram_write_y + vram_write_row) & 511;
    // A pixel whose stored mask bit is set is left untouched while the mask test is on, but the
    // position below still advances.
    if (!(check_mask_bit && (gr_vram_read(int32_t(col), int32_t(row)) & 0x8000))) {
        vram[(row << 10) + col] = set_mask_bit ? uint16_t(p | 0x8000) : p;
        if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_span_impl(row, col, col);
    }
    if (++vram_write_col >= vram_write_w) {
        vram_write_col = 0;
        ++vram_write_row;
    }
    return vram_write_row >= vram_write_h;
}

// An upload word whose two pixels lie on the current row, with no mask test: two stores and one mark.
[[gnu::always_inline]] inline void upload_pixel_pair(uint32_t col, uint32_t w) {
    const uint32_t row = (vram_write_y + vram_write_row) & 511, x = (vram_write_x + col) & 1023;
    const uint16_t set = set_mask_bit ? 0x8000 : 0;
    uint16_t *line = vram + (row << 10);
    line[x] = uint16_t(uint16_t(w) | set);
    line[(x + 1) & 1023] = uint16_t(uint16_t(w >> 16) | set);
    if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_span_impl(row, x, x + 1);
}

void upload_word(uint32_t w) {
    gpu_diag_note_upload_word(w);
    // The pair path needs both pixels on one row. With an odd width a word can straddle two rows,
    // and then its pixels are stored one by one.
    if (!check_mask_bit && vram_write_col + 2 <= vram_write_w && vram_write_row < vram_write_h) {
        upload_pixel_pair(vram_write_col, w);
        vram_write_col = uint16_t(vram_write_col + 2);
        if (vram_write_col >= vram_write_w) {
            vram_write_col = 0;
            ++vram_write_row;
            if (vram_write_row >= vram_write_h) {
                gp0_commit_cpu_to_vram();
                return;
            }
        }
    } else if (upload_pixel(uint16_t(w)) || upload_pixel(uint16_t(w >> 16))) {
        // The || stops after the first pixel if that completes the rectangle, so the spare half of
        // the last word is dropped. In a 3 by 1 upload, the second word supplies just column 2.
        gp0_commit_cpu_to_vram();
        return;
    }
    if (vram_write_remaining > 0 && --vram_write_remaining == 0) gp0_commit_cpu_to_vram();
}

void start_command(uint32_t w) {
    const uint32_t op = w >> 24;
    const int32_t  n = k_counts.n[op];
    if (n == 0) {
        std::snprintf(s_fatal_reason, sizeof s_fatal_reason, "GPU GP0 unknown command 0x%02X (word 0x%08X)", op, w);
        psx_fatal_halt(s_fatal_reason);
    }
    // Polylines have no fixed length and bypass gp0_cmd_buf and gp0_execute_command, so their
    // counters are updated here.
    if (n < 0) {
        polyline_has_prev = 0;
        polyline_semi_trans = (w >> 25) & 1;
        polyline_color = polyline_prev_c = gpu_color15(w);
        gr_set_semi_transparency(int32_t((w >> 25) & 1), semi_transparency);
        ++gp0_draw_count;
        gp0_state = (op & 0x10) ? 4 : 3;
        ++gp0_opcode_count[op];
        return;
    }
    gp0_cmd_buf[0] = w;
    // Latched with the command word, so it still names the start of the command while parameter
    // words move gp0_next_source_addr on.
    gp0_cmd_source_addr = gp0_next_source_addr;
    if (n == 1) {
        gp0_words_collected = gp0_words_needed = 1;
        gp0_execute_command();
        return;
    }
    gp0_state = 1;
    gp0_words_collected = 1;
    gp0_words_needed = n;
}
}  // namespace

int32_t gp0_command_word_count(uint32_t opcode) { return k_counts.n[opcode & 0xFF]; }
int32_t gpu_gp0_command_word_count(uint32_t opcode) { return k_counts.n[opcode & 0xFF]; }

// Has to be set before the word is written, since start_command reads it when a command begins.
void gpu_set_gp0_source(uint32_t guest_address) { gp0_next_source_addr = guest_address; }

namespace {
// Every word the fast paths of gpu_write_gp0 leave: command starts and ends, polylines, and upload words
// at row ends, under the mask test, while an upload is captured, or ending the rectangle.
[[gnu::noinline]] void write_gp0_slow(uint32_t word) {
    PhaseScope phase;
    switch (gp0_state) {
    case 0:
        start_command(word);
        break;
    case 1:
        // A restored stream is validated, so the index always lies inside the buffer.
        gp0_cmd_buf[gp0_words_collected & 15] = word;
        if (++gp0_words_collected >= gp0_words_needed) {
            // The state must be cleared before execution: an upload command sets it to 2, and
            // clearing it afterwards would turn its pixels into commands.
            gp0_state = 0;
            gp0_execute_command();
        }
        break;
    case 2:
        upload_word(word);
        break;
    case 3:
        flat_polyline_word(word);
        break;
    case 4:
        shaded_polyline_word(word);
        break;
    default:
        gp0_state = 0;
        break;
    }
}
}  // namespace

// The two words that arrive most, a parameter word that does not end its command and an upload word
// inside a row, are taken in line; they call nothing but the upload note, so the execution phase stays as it is.
void gpu_write_gp0(uint32_t word) {
    ++gp0_write_count;
    if (gp0_state == 1) {
        const int32_t i = gp0_words_collected;
        // The last parameter is left to the slow path, which runs the command.
        if (i + 1 < gp0_words_needed) {
            gp0_cmd_buf[i & 15] = word;
            gp0_words_collected = i + 1;
            return;
        }
    } else if (gp0_state == 2) {
        const uint32_t col = vram_write_col;
        // The strict comparison leaves the word that ends a row to the slow path: with width 4,
        // column 0 is taken here and column 2 is not.
        if (!check_mask_bit && col + 2 < vram_write_w && vram_write_row < vram_write_h && vram_write_remaining > 1) {
            // The unsigned cast makes a negative slot fail the test as well.
            if (uint32_t(a0_capture_slot) < 128) gpu_diag_note_upload_word(word);
            upload_pixel_pair(col, word);
            vram_write_col = uint16_t(col + 2);
            --vram_write_remaining;
            return;
        }
    }
    write_gp0_slow(word);
}

// Has the same effect on state and counters as writing the words singly with their addresses.
// Every pass consumes at least one word, so the loop ends.
void gpu_write_gp0_block(const uint32_t *words, uint32_t count, uint32_t first_address) {
    uint32_t i = 0;
    while (i < count) {
        if (gp0_state == 1) {
            // The parameter words short of the command's last, in one pass.
            const int32_t c = gp0_words_collected;
            // Stops one short of the command's end: with 9 words needed and 1 collected, at most 7
            // are copied and the ninth goes through gpu_write_gp0.
            uint32_t       n = gp0_words_needed - 1 > c ? uint32_t(gp0_words_needed - 1 - c) : 0;
            if (n > count - i) n = count - i;
            if (n > 0) {
                for (uint32_t k = 0; k < n; ++k) gp0_cmd_buf[(uint32_t(c) + k) & 15] = words[i + k];
                gp0_words_collected = c + int32_t(n);
                gp0_write_count += n;
                i += n;
                // Leaves the address of the last word consumed, as single writes would.
                gp0_next_source_addr = first_address + 4 * (i - 1);
                continue;
            }
        } else if (gp0_state == 2 && !check_mask_bit && vram_write_row < vram_write_h && vram_write_remaining > 1) {
            // The words with both pixels on the current row, short of the rectangle's last, in one pass.
            const uint32_t w = vram_write_w, col = vram_write_col, r = vram_write_row;
            uint32_t       n = col < w ? (w - col) / 2 : 0;
            // With width 4 on the last row and column 0, n drops from 2 to 1, so the final word
            // reaches upload_word and commits.
            if (r + 1 >= vram_write_h && col + 2 * n >= w && n > 0) --n;  // the last row's end commits
            if (n > count - i) n = count - i;
            if (n > vram_write_remaining - 1) n = vram_write_remaining - 1;
            if (n > 0) {
                const uint32_t row = (vram_write_y + r) & 511, x = vram_write_x + col;
                const uint16_t set = set_mask_bit ? 0x8000 : 0;
                uint16_t      *line = vram + (row << 10);
                if (uint32_t(a0_capture_slot) < 128) gpu_diag_note_upload_words(words + i, n);
                if ((x & 1023) + 2 * n <= 1024) {
                    // VRAM rows are little-endian pixel pairs as the words hold them: copied as they are.
                    uint16_t      *dst = line + (x & 1023);
                    // Repeats the mask bit in both halves, 0x80008000, to cover both pixels of a
                    // word.
                    const uint32_t set2 = uint32_t(set) * 0x10001u;
                    const __m128i  set4 = _mm_set1_epi32(int32_t(set2));
                    uint32_t       k = 0;
                    // Four words, eight pixels, per step. Unaligned access is needed because the
                    // row position can be any pixel.
                    for (; k + 4 <= n; k += 4)
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 2 * k),
                                         _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(words + i + k)),
                                                      set4));
                    for (; k < n; ++k) {
                        const uint32_t pair = words[i + k] | set2;
                        std::memcpy(dst + 2 * k, &pair, sizeof pair);
                    }
                } else {
                    for (uint32_t k = 0; k < n; ++k) {
                        const uint32_t word = words[i + k];
                        line[(x + 2 * k) & 1023] = uint16_t(uint16_t(word) | set);
                        line[(x + 2 * k + 1) & 1023] = uint16_t(uint16_t(word >> 16) | set);
                    }
                }
                if (g_psx_vram_dirty_tracking) gpu_vram_dirty_mark_span_impl(row, x, x + 2 * n - 1);
                // With an odd width the pairs stop one pixel short, so the row stays open and the
                // next word straddles it.
                const bool row_end = col + 2 * n >= w;
                vram_write_col = uint16_t(row_end ? 0 : col + 2 * n);
                vram_write_row = uint16_t(r + (row_end ? 1 : 0));
                vram_write_remaining -= n;
                gp0_write_count += n;
                i += n;
                gp0_next_source_addr = first_address + 4 * (i - 1);
                continue;
            }
        }
        // One word at a time for everything else. It may change gp0_state, which the loop then
        // tests afresh.
        gp0_next_source_addr = first_address + 4 * i;
        gpu_write_gp0(words[i]);
        ++i;
    }
}

// Ends an upload. The rectangle is read back from vram, not from the incoming words, so the
// renderer receives it with mask bits set and protected pixels preserved.
void gp0_commit_cpu_to_vram(void) {
    const uint32_t x = vram_write_x, y = vram_write_y, w = vram_write_w, h = vram_write_h;
    for (uint32_t r = 0; r < h; ++r) {
        const uint16_t *src = vram + (((y + r) & 511) << 10);
        uint16_t       *dst = s_vram_write_pixels + r * w;
        // A row that does not cross the right edge is copied whole; otherwise each column wraps to
        // the start of the row.
        if ((x & 1023) + w <= 1024) {
            std::memcpy(dst, src + (x & 1023), w * sizeof(uint16_t));
        } else {
            for (uint32_t c = 0; c < w; ++c) dst[c] = src[(x + c) & 1023];
        }
    }
    gr_vram_transfer_in(int32_t(x), int32_t(y), int32_t(w), int32_t(h), s_vram_write_pixels);
    if (display_depth == 1 && w >= 256 && s_d24_present_hold <= 0) {
        // Keeps the furthest right edge, capped at 1024: x 768 with width 480 gives 1248 and is
        // stored as 1024.
        const uint32_t end = x + w < 1024 ? x + w : 1024;
        if (end > s_d24_upload_x1) s_d24_upload_x1 = end;
    }
    gp0_state = 0;
    vram_write_remaining = 0;
    text_xlate_vram_upload(x, y, w, h);
}
