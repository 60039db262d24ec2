// gpu/gpu_exec.cpp — GP0 command execution: per-command bookkeeping, then one switch over the opcode
// for environment commands, fills, copies and the start of transfers. Polygons, lines and rectangles
// are in gpu_poly.cpp and gpu_rect_line.cpp.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include "debug/debug_dump.h"

#include "core/memory.h"
#include "debug/crash_trace.h"
#include "debug/gpu_timeline.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_debug.h"
#include "widescreen/ws_frame.h"

// Runs one GP0 command whose words have already been gathered in gp0_cmd_buf. gp0_execute_command
// opens the widescreen command scope, updates counters and stamps, clears side margins and hands
// the current view to the renderer; then gp0_dispatch_command picks the handler by opcode. That
// order matters because the renderer must have the view before it draws. Handlers pass their
// effect on through global register state and gr_ calls. An upload or download is merely set up
// here, and its pixels move later. The optional census keeps recent drawing commands in a ring
// buffer that can be written out as CSV.
uint64_t gp0_nop_count, gp0_fill_count, gp0_draw_count, gp0_env_count, gp0_copy_count;
uint32_t gp0_opcode_count[256];
int32_t  ws_ovh_frame, ws_ovh_count, ws_ovh_prev;

bool gpu_is_framebuffer_base(int32_t x) {
    // ws_fb_n is capped at four entries, and a count of zero makes every x fail the test.
    const int n = ws_fb_n < 4 ? ws_fb_n : 4;
    for (int i = 0; i < n; ++i)
        if (ws_fb_base[i] == x) return true;
    return false;
}

namespace {

// Stamps limiting side-margin clears to once per frame or host-arena generation, per VRAM row.
uint32_t clear_frame[512];
// Its neighbour clear_frame holds frame + 1, so a zeroed entry means "not yet cleared" even in
// frame 0; this array holds the generation number unchanged.
uint32_t clear_generation[512];

// One drawing command as the census saw it. Coordinates are narrowed to 16 bits and, like the
// vertices they come from, leave out the draw offset.
struct CensusRecord {
    uint32_t frame;
    uint32_t src_addr;
    int16_t  cam_x, cam_y;
    int16_t  x, y, xmin, xmax, base_x;
    uint8_t  opcode;
    uint8_t  tagged;
};
constexpr uint32_t k_census_records = k_ws_census_records;
CensusRecord *ws_census = nullptr;
// Counts every record ever written and is not wrapped; the slot is this number modulo
// k_census_records.
uint64_t      ws_census_seq = 0;

// Static storage, so the text outlives the stack frame of the function that formats it for
// psx_fatal_halt.
char s_fatal_reason[96];

bool view_anchor_complete(void) {
    return ws_view_camera_addr && ws_view_min_addr && ws_view_max_addr && ws_view_active_addr;
}

void side_margin_clear(const WsView &v, uint32_t frame) {
    if (!gpu_native_wide_presentation() || ws_disp_w() > 384) return;
    const bool arena = g_bg2d_host_size != 0;
    if (!view_anchor_complete() && !arena) return;
    const uint32_t R = draw_area_top;
    // draw_area_top is a ten-bit field that can reach 1023, while the stamp arrays have 512
    // entries.
    if (R > 511) return;
    // With a host arena the row is cleared once per generation, whatever the padding. Without one
    // it is cleared once per frame, and only if the view has padding on at least one side.
    const bool needs = arena ? clear_generation[R] != g_bg2d_host_generation
                             : (v.padding0 != 0 || v.padding1 != 0) && clear_frame[R] != frame + 1;
    if (!needs || !gpu_is_framebuffer_base(int32_t(draw_area_left))) return;
    // Both stamps are set whichever one decided, so an arena that disappears later in the same
    // frame does not cause a second clear of this row.
    clear_frame[R] = frame + 1;
    clear_generation[R] = g_bg2d_host_generation;
    // The bottom edge is inclusive, hence the + 1: top 0 and bottom 239 give 240 rows.
    gr_wide_clear_margins(int32_t(draw_area_left), int32_t(R), int32_t(draw_area_bottom) - int32_t(R) + 1, 0, 3);
}

// Gives the renderer the shift and padding for this command. HUD primitives get zeros so that they
// are not moved with the world. The call is made even when the wide view is inactive, so the
// renderer does not keep an earlier command's state.
void hand_wide_view(const WsView &v) {
    int32_t shift = v.shift, pad_left = v.padding0, pad_right = v.padding1;
    const bool native = gpu_native_wide_presentation();
    if (native) {
        const uint32_t src = gp0_cmd_source_addr;
        bool zero = false;
        // The source is reduced to a physical address before the range test, so 0x80100010
        // compares as 0x00100010. The lo < hi test makes an empty range match nothing.
        if (src != 0xFFFFFFFFu && ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
            (src & 0x1FFFFFFFu) >= ws_nw_left_hud_packet_lo && (src & 0x1FFFFFFFu) < ws_nw_left_hud_packet_hi) {
            zero = true;
        } else if (g_bg2d_host_size != 0 && gpu_cmd_role() && gpu_cmd_role()->world) {
            // A packet with a world role keeps its shift without asking the HUD anchor test, which
            // could otherwise zero it.
            zero = false;
        } else {
            int32_t side = 0;
            zero = ws_explicit_hud_anchor(&side) != 0;
        }
        if (zero) shift = pad_left = pad_right = 0;
    }
    const int32_t active = view_anchor_complete() && native && ws_disp_w() <= 384;
    gr_wide_set_view(active, shift, pad_left, pad_right);
}

void census_record(uint8_t op, int32_t x, int32_t y, int32_t xmin, int32_t xmax) {
    // The ring is allocated at the first record. If that fails the census switches itself off, so
    // the allocation is not retried for every following command.
    if (!ws_census) {
        ws_census = static_cast<CensusRecord *>(std::calloc(k_census_records, sizeof(CensusRecord)));
        if (!ws_census) {
            ws_census_on = 0;
            return;
        }
    }
    CensusRecord &r = ws_census[ws_census_seq % k_census_records];
    r.frame = gpu_frame_now();
    r.src_addr = gp0_cmd_source_addr;
    r.cam_x = int16_t(psx_read_half(0x1F800176u));
    r.cam_y = int16_t(psx_read_half(0x1F800186u));
    r.x = int16_t(x);
    r.y = int16_t(y);
    r.xmin = int16_t(xmin);
    r.xmax = int16_t(xmax);
    r.base_x = int16_t(draw_area_left);
    r.opcode = op;
    r.tagged = uint8_t(psx_ws_prim_is_tagged() != 0);
    ++ws_census_seq;
}

}  // namespace

// Switching off keeps the ring and its sequence number, so a dump still works afterwards.
void gpu_ws_census_set(int32_t on) { ws_census_on = on != 0; }

uint64_t gpu_ws_census_seq(void) { return ws_census_seq; }

// Writes the records of first_frame to last_frame, both included, and returns the row count, 0 if
// no ring exists yet, or -1 if the file could not be created or completed. The path is emptied
// first and filled only on success.
int32_t gpu_ws_census_dump(uint32_t first_frame, uint32_t last_frame, const char *name, char *path,
                           size_t path_size) {
    if (path && path_size) path[0] = 0;
    if (!ws_census) return 0;
    char  error[160], where[4352];
    FILE *f = debug_dump_create(name, where, sizeof where, error, sizeof error);
    if (!f) return -1;
    std::fputs("frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n", f);
    const uint64_t kept = ws_census_seq < k_census_records ? ws_census_seq : k_census_records;
    int32_t        rows = 0;
    // Goes from the oldest surviving record to the newest. If the ring held 100 records and 105
    // had been written, n would run from 5 to 104.
    for (uint64_t n = ws_census_seq - kept; n < ws_census_seq; ++n) {
        const CensusRecord &r = ws_census[n % k_census_records];
        if (r.frame < first_frame || r.frame > last_frame) continue;
        std::fprintf(f, "%u,0x%08X,%d,%d,%d,%d,%d,%d,%d,0x%02X,%u\n", r.frame, r.src_addr, r.cam_x, r.cam_y, r.x, r.y,
                     r.xmin, r.xmax, r.base_x, r.opcode, r.tagged);
        ++rows;
    }
    // The stream error has to be read before fclose, after which f is no longer valid. fclose is
    // tested too because the last buffered rows may fail only when flushed.
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) {
        unlink(where);  // no partial dump
        return -1;
    }
    if (path && path_size) std::snprintf(path, path_size, "%s", where);
    return rows;
}

namespace {

// Smallest and largest vertex x of a polygon (no draw offset).
void polygon_x_extent(uint8_t op, int32_t *xmin, int32_t *xmax) {
    const int n = (op & 8) ? 4 : 3;
    // Each vertex takes one position word, plus a colour word if bit 4 is set and a texture word
    // if bit 2 is set. Opcode 0x3C thus has stride 3 and positions in words 1, 4, 7 and 10; opcode
    // 0x20 has stride 1 and uses words 1, 2 and 3.
    const int stride = 1 + ((op >> 4) & 1) + ((op >> 2) & 1);
    for (int k = 0; k < n; ++k) {
        int32_t x, y;
        parse_vertex(gp0_cmd_buf[1 + k * stride], &x, &y);
        if (k == 0 || x < *xmin) *xmin = x;
        if (k == 0 || x > *xmax) *xmax = x;
    }
}

// Counts, per frame, the polygons that reach more than 24 pixels beyond either side of the display
// width.
void count_overhang(int32_t xmin, int32_t xmax, uint32_t frame) {
    if (!(xmin < -24 || xmax > ws_disp_w() + 24)) return;
    const int32_t f = int32_t(frame);
    if (ws_ovh_frame == f) {
        ++ws_ovh_count;
        // The fourth such polygon stamps the frame, and the inequality keeps this to once per
        // frame. If frames 10 and 11 both reach four, the stamp still reads 10 when frame 11 gets
        // there, so 11 is also recorded as sustained.
        if (ws_ovh_count > 3 && ws_ovh_frame != ws_last_ovh_stamp) {
            if (ws_ovh_frame == ws_last_ovh_stamp + 1) ws_sust_ovh_stamp = f;
            ws_last_ovh_stamp = ws_ovh_frame;
        }
    } else {
        // The old count is carried over only from the directly preceding frame; after a gap it
        // becomes 0.
        ws_ovh_prev = (ws_ovh_frame + 1 == f) ? ws_ovh_count : 0;
        ws_ovh_count = 1;
        ws_ovh_frame = f;
    }
}

// A quad or rectangle of the automatic UI that both halves of a split screen share draws twice.
bool dispatch_shared_ui(uint8_t op) {
    // Bit 3 selects the quads, 0x28-0x2F and 0x38-0x3F. Rectangles need no upper bound because the
    // caller passes only opcodes from 0x20 to 0x7F.
    const bool quad = op >= 0x28 && op <= 0x3F && (op & 8);
    const bool rect = op >= 0x60;
    if (!(quad || rect) || !ws_local_viewport_cfg || ws_mode == 2) return false;
    if (!(split_recent_left_age < 9 && split_recent_right_age < 9)) return false;
    // When a state address and values are configured, the guest word there must equal one of at
    // most 16 values. Without them this condition is skipped.
    if (ws_local_viewport_state_addr && ws_local_viewport_state_value_count) {
        const int32_t word = int32_t(psx_read_word(ws_local_viewport_state_addr));
        const int n = ws_local_viewport_state_value_count < 16 ? ws_local_viewport_state_value_count : 16;
        bool match = false;
        for (int i = 0; i < n; ++i) match = match || ws_local_viewport_state_values[i] == word;
        if (n < 1 || !match) return false;
    }
    if (psx_ws_prim_is_tagged() || !ws_auto_ui_item()) return false;
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr);
    for (int i = 0; i < ws_ui_prepass_count; ++i) {
        if (ws_ui_prepass[i].packet_key != key) continue;
        if (!ws_ui_prepass[i].centre_shared) return false;
        // The copy number is 0 for the first pass and 1 for the second, then goes back to -1 so
        // that later commands do not count as copies. Returning true tells the caller that the
        // drawing is done.
        ws_shared_ui_copy = 0;
        gp0_dispatch_command(op);
        ws_shared_ui_copy = 1;
        gp0_dispatch_command(op);
        ws_shared_ui_copy = -1;
        return true;
    }
    return false;
}

// Moves bit 10 into the sign position and shifts back: 0x3FF stays 1023, 0x400 becomes -1024 and
// 0x7FF becomes -1.
int32_t sign_extend11(uint32_t v) { return int32_t(v << 21) >> 21; }

void exec_fill(void) {
    const uint32_t w0 = gp0_cmd_buf[0], w1 = gp0_cmd_buf[1], w2 = gp0_cmd_buf[2];
    const int32_t  x = int32_t(w1 & 0x3F0), y = int32_t((w1 >> 16) & 0x1FF);
    // x is cut down to a multiple of 16 and the width rounded up to one, so 0x11 becomes 0x20 and
    // 0x3FF becomes 0x400. A zero size stays zero here, unlike in copies and transfers.
    const int32_t  width = int32_t(((w2 & 0x3FF) + 15) & ~15u), height = int32_t((w2 >> 16) & 0x1FF);
    const uint16_t colour = gpu_color15(w0);
    gr_fill_rect(x, y, width, height, colour);
    gpu_timeline_note(9, uint32_t(y << 16 | x), uint32_t(height << 16 | width));
    if (!gpu_native_wide_presentation()) return;
    int32_t target = 0;
    if (gpu_is_framebuffer_base(x) || (ws_local_viewport_draw_target(&target) && target == x))
        gr_wide_clear(x, y, height, colour);
}

void exec_copy(void) {
    const uint32_t w1 = gp0_cmd_buf[1], w2 = gp0_cmd_buf[2], w3 = gp0_cmd_buf[3];
    // A size field of zero stands for the full extent, 1024 columns or 512 rows.
    const int32_t  w = (w3 & 0x3FF) ? int32_t(w3 & 0x3FF) : 1024;
    const int32_t  h = ((w3 >> 16) & 0x1FF) ? int32_t((w3 >> 16) & 0x1FF) : 512;
    gr_copy_rect(int32_t(w1 & 0x3FF), int32_t((w1 >> 16) & 0x1FF), int32_t(w2 & 0x3FF), int32_t((w2 >> 16) & 0x1FF),
                 w, h);
}

void exec_upload(void) {
    const uint32_t w1 = gp0_cmd_buf[1], w2 = gp0_cmd_buf[2];
    vram_write_x = uint16_t(w1 & 0x3FF);
    vram_write_y = uint16_t((w1 >> 16) & 0x1FF);
    vram_write_w = uint16_t((w2 & 0x3FF) ? (w2 & 0x3FF) : 1024);
    vram_write_h = uint16_t(((w2 >> 16) & 0x1FF) ? ((w2 >> 16) & 0x1FF) : 512);
    gr_vram_upload_begin(vram_write_x, vram_write_y, vram_write_w, vram_write_h);
    gpu_diag_note_upload_start();
    vram_write_col = vram_write_row = 0;
    // Two pixels travel in each word and an odd total is rounded up: 3 by 3 pixels need 5 words.
    vram_write_remaining = (uint32_t(vram_write_w) * vram_write_h + 1) / 2;
    // From here on the port takes incoming words as pixels, until gp0_commit_cpu_to_vram resets
    // the state.
    gp0_state = 2;
}

void exec_download(void) {
    const uint32_t w1 = gp0_cmd_buf[1], w2 = gp0_cmd_buf[2];
    vram_read_x = uint16_t(w1 & 0x3FF);
    vram_read_y = uint16_t((w1 >> 16) & 0x1FF);
    vram_read_w = uint16_t((w2 & 0x3FF) ? (w2 & 0x3FF) : 1024);
    vram_read_h = uint16_t(((w2 >> 16) & 0x1FF) ? ((w2 >> 16) & 0x1FF) : 512);
    gpu_diag_note_download_start();
    vram_read_col = vram_read_row = 0;
    // gp0_state is left alone, so the port goes on accepting commands while the read is pending.
    vram_read_active = 1;
}

void exec_environment(uint8_t op) {
    const uint32_t w0 = gp0_cmd_buf[0];
    switch (op) {
    case 0xE1:
        // These fields are only stored; unlike the cases below, this one makes no renderer call.
        texpage_x = w0 & 0xF;
        texpage_y = (w0 >> 4) & 1;
        semi_transparency = (w0 >> 5) & 3;
        texpage_colors = (w0 >> 7) & 3;
        dither_enabled = (w0 >> 9) & 1;
        draw_to_display = (w0 >> 10) & 1;
        texture_disable = (w0 >> 11) & 1;
        break;
    case 0xE2:
        texture_window_value = w0 & 0xFFFFF;
        gr_set_texture_window(texture_window_value);
        break;
    case 0xE3:
        draw_area_left = w0 & 0x3FF;
        draw_area_top = (w0 >> 10) & 0x3FF;
        split_trace_note_draw_area();
        // Each of 0xE3 and 0xE4 changes one corner, so all four edges are sent both times, the
        // other corner with its last known value.
        gr_set_draw_area(int32_t(draw_area_left), int32_t(draw_area_top), int32_t(draw_area_right),
                         int32_t(draw_area_bottom));
        ws_nw_sync_target();
        gpu_timeline_note(3, draw_area_left, draw_area_top);
        break;
    case 0xE4:
        draw_area_right = w0 & 0x3FF;
        draw_area_bottom = (w0 >> 10) & 0x3FF;
        split_trace_note_draw_area();
        gr_set_draw_area(int32_t(draw_area_left), int32_t(draw_area_top), int32_t(draw_area_right),
                         int32_t(draw_area_bottom));
        ws_nw_sync_target();
        break;
    case 0xE5:
        draw_offset_x = sign_extend11(w0 & 0x7FF);
        draw_offset_y = sign_extend11((w0 >> 11) & 0x7FF);
        if (draw_offset_y < g_doff_min_this) g_doff_min_this = draw_offset_y;
        if (draw_offset_y > g_doff_max_this) g_doff_max_this = draw_offset_y;
        ++g_doff_cnt_this;
        gr_set_draw_offset(draw_offset_x, draw_offset_y);
        break;
    case 0xE6:
        set_mask_bit = w0 & 1;
        check_mask_bit = (w0 >> 1) & 1;
        gr_set_mask_bits(int32_t(set_mask_bit), int32_t(check_mask_bit));
        break;
    default:
        break;
    }
}

[[noreturn]] void unimplemented(uint8_t op) {
    std::snprintf(s_fatal_reason, sizeof s_fatal_reason, "GPU GP0 unimplemented command 0x%02X (word 0x%08X)", op,
                  gp0_cmd_buf[0]);
    psx_fatal_halt(s_fatal_reason);
}

}  // namespace

bool gpu_native_wide_presentation(void) { return ws_mode == 2 && !gpu_ws_present_native_43(); }

bool gpu_cmd_from_host_arena(void) {
    if (g_bg2d_host_size == 0 || gp0_cmd_source_addr == 0xFFFFFFFFu) return false;
    const uint32_t S = gp0_cmd_source_addr & 0x1FFFFFFFu, base = g_bg2d_host_base;
    // These tests come before the subtractions, which are unsigned and would wrap for an address
    // below the base or an arena smaller than one 32-byte record.
    if (S < base + 4 || S == 4 || g_bg2d_host_size < 32) return false;
    const uint32_t off = S - base - 4;
    if (off % 32 != 0 || off > g_bg2d_host_size - 32) return false;
    // The source address is one word past the record's start, so S + 24 is the record's last word.
    // For S = base + 0x44 the offset is 0x40, the third record, and the tag is read at base +
    // 0x5C.
    const uint32_t tag = psx_read_word(S + 24) & 0x7FFFFFFFu;
    return tag == k_layer_tag || tag == k_layer_tag_banked;
}

const WsPrimitiveRole *gpu_cmd_role(void) {
    if (gp0_cmd_source_addr == 0xFFFFFFFFu) return nullptr;
    const uint32_t key = psx_gpu_packet_key(gp0_cmd_source_addr - 4);
    if (key == 0) return nullptr;
    const uint32_t frame = gpu_frame_now();
    // Probes four neighbouring slots of a 4096-entry table, wrapping at its end. The age is an
    // unsigned difference, so roles from this frame and the two before it match, while a stamp
    // ahead of the current frame is rejected.
    for (uint32_t i = 0; i < 4; ++i) {
        const WsPrimitiveRole &r = ws_primitive_roles[((key >> 2) + i) & 0xFFF];
        if (r.key == key && frame - r.frame <= 2) return &r;
    }
    return nullptr;
}

namespace {
// A command runs inside the widescreen layer's command scope; its steps start after its bookkeeping.
struct CommandScope {
    CommandScope() { ws_command_begin(); }
    ~CommandScope() { ws_command_end(); }
    CommandScope(const CommandScope &) = delete;
    CommandScope &operator=(const CommandScope &) = delete;
};
}  // namespace

void gp0_execute_command(void) {
    // The destructor closes the command scope on every return path below.
    const CommandScope scope;
    const uint8_t      op = uint8_t(gp0_cmd_buf[0] >> 24);
    ++gp0_opcode_count[op];
    const uint32_t frame = gpu_frame_now();
    if (int32_t(frame) != s_bg_phase_frame) {
        s_bg_phase_frame = int32_t(frame);
        s_bg_phase_over = 0;
    }
    if (op >= 0x30 && op <= 0x3F) {
        s_bg_phase_over = 1;
        ws_last_3d_stamp = int32_t(frame);
    }
    if (ws_view_camera_addr || g_bg2d_host_size) {
        WsView v;
        ws_view_current(&v);
        // The margins are cleared with the view as first read, before ws_view_packet gets to work
        // on it; the renderer is then handed the result of that call.
        if (op >= 0x20 && op <= 0x7F) side_margin_clear(v, frame);
        ws_view_packet(&v);
        hand_wide_view(v);
    }
    if (op < 0x20 || op >= 0x80) {
        if (op <= 0x01) ++gp0_nop_count;
        else if (op == 0x02) ++gp0_fill_count;
        else if (op >= 0x80 && op <= 0xDF) ++gp0_copy_count;
        else if (op >= 0xE1 && op <= 0xE6) ++gp0_env_count;
        ws_command_steps();
        gp0_dispatch_command(op);
        return;
    }
    int32_t x, y;
    parse_vertex(gp0_cmd_buf[1], &x, &y);
    const bool polygon = op < 0x40;
    // Lines and rectangles keep xmin and xmax at their first vertex, as only polygons have their
    // extent computed.
    int32_t    xmin = x, xmax = x;
    if (polygon) polygon_x_extent(op, &xmin, &xmax);
    if (ws_census_on) census_record(op, x, y, xmin, xmax);
    if (polygon && !psx_ws_prim_is_tagged()) count_overhang(xmin, xmax, frame);
    if (ws_mode == 2 && ws_nw_configured_offset() > 0) gpu_backdrop_track_command(op);
    ++gp0_draw_count;
    // Runs once per command, even if dispatch_shared_ui then draws it twice; the same holds for
    // the counters above.
    ws_command_steps();
    if (dispatch_shared_ui(op)) return;
    gp0_dispatch_command(op);
}

// Free of bookkeeping, so it can be called twice for one command. The tests run in ascending
// order, and 0x02 and 0x1F must precede the < 0x20 branch that would swallow them. Codes such as
// 0xE0, 0xE7 and 0xFF match no branch and do nothing.
void gp0_dispatch_command(uint8_t op) {
    if (op == 0x02) {
        exec_fill();
    } else if (op == 0x1F) {
        unimplemented(op);
    } else if (op < 0x20) {
        // no operation (cache clear and codes without a function)
    } else if (op < 0x40) {
        gp0_exec_polygon(op);
    } else if (op < 0x60) {
        // Polyline opcodes are drawn by the port as their words arrive, so one that gets here
        // halts instead of reaching gp0_exec_line.
        if ((op >= 0x48 && op <= 0x4F) || op >= 0x58) unimplemented(op);
        gp0_exec_line(op);
    } else if (op < 0x80) {
        gp0_exec_rect(op);
    } else if (op < 0xA0) {
        exec_copy();
    } else if (op < 0xC0) {
        exec_upload();
    } else if (op < 0xE0) {
        exec_download();
    } else if (op >= 0xE1 && op <= 0xE6) {
        exec_environment(op);
    } else if (op >= 0xF0 && op <= 0xFE) {
        unimplemented(op);
    }
}
