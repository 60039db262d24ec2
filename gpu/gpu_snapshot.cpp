// gpu/gpu_snapshot.cpp — the register stream (state section 7), render-pass checkpoints and the pass
// state hash.
#include "gpu/gpu_snapshot.h"

#include <cstddef>
#include <cstring>

#include "core/psx_video_timing.h"
#include "gpu/gpu.h"
#include "gpu/gpu_regs.h"
#include "gpu/gpu_render.h"
#include "state/snapshot_section.h"
#include "widescreen/widescreen.h"

// Moves the GPU's live register globals to and from a little-endian byte stream, and keeps one
// in-memory checkpoint of a render pass. Capture, apply, emit and parse all expand
// GPU_SNAPSHOT_FIELDS with their own macros, so they visit the same fields in the same order.
// Saving captures and then emits; loading parses, checks ranges, applies, and only then brings the
// renderer and widescreen state in line with the new globals. The checkpoint reuses the stream for
// registers and adds the counters and widescreen tables that the stream does not hold.
bool pst_w_u32(PstCursor *c, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return pst_w_bytes(c, b, 4);
}

// With a null cur nothing is stored and only total grows, which lets the emitter measure its own
// output. Otherwise total advances only after a successful copy.
bool pst_w_bytes(PstCursor *c, const void *p, uint32_t n) {
    if (!c->cur) {
        c->total += n;
        return true;
    }
    // Compares the room left with n before copying, so a write that does not fit stores none of
    // its bytes and leaves the cursor where it was.
    if (!c->end || c->end - c->cur < ptrdiff_t(n)) return false;
    std::memcpy(c->cur, p, n);
    c->cur += n;
    c->total += n;
    return true;
}

// Builds the value with shifts, so the result is the same on any host byte order: bytes 78 56 34
// 12 give 0x12345678. On a short stream neither the cursor nor *v changes.
bool pst_r_u32(PstReadCursor *c, uint32_t *v) {
    if (!c->cur || !c->end || c->end - c->cur < 4) return false;
    *v = uint32_t(c->cur[0]) | (uint32_t(c->cur[1]) << 8) | (uint32_t(c->cur[2]) << 16) | (uint32_t(c->cur[3]) << 24);
    c->cur += 4;
    return true;
}

bool pst_r_u16(PstReadCursor *c, uint16_t *v) {
    if (!c->cur || !c->end || c->end - c->cur < 2) return false;
    *v = uint16_t(c->cur[0] | (c->cur[1] << 8));
    c->cur += 2;
    return true;
}

// Each field name is used both as a struct member and, through ::f, as a global, so the two must
// be spelled alike. A register added to the list needs both.
void gpu_snapshot_capture(GpuRegisterSnapshot *out) {
#define CAP(f) out->f = ::f;
#define CAPBUF(f) std::memcpy(out->f, ::f, sizeof out->f);
    GPU_SNAPSHOT_FIELDS(CAP, CAP, CAP, CAPBUF)
#undef CAP
#undef CAPBUF
}

// Overwrites the live globals without telling the renderer. Callers have to push the draw area and
// similar state themselves afterwards.
void gpu_snapshot_apply(const GpuRegisterSnapshot *s) {
#define PUT(f) ::f = s->f;
#define PUTBUF(f) std::memcpy(::f, s->f, sizeof s->f);
    GPU_SNAPSHOT_FIELDS(PUT, PUT, PUT, PUTBUF)
#undef PUT
#undef PUTBUF
}

// Writes field by field and stops at the first one that does not fit, so after a false return the
// buffer may hold the start of a stream.
bool gpu_snap_emit(PstCursor *c, const GpuRegisterSnapshot *s) {
// Signed fields go through uint32_t, which keeps their bit pattern: an offset of -1 becomes FF FF
// FF FF and is read back as -1 by RI32.
#define W32(f) if (!pst_w_u32(c, uint32_t(s->f))) return false;
#define W16(f)                                                              \
    {                                                                       \
        const uint8_t b[2] = {uint8_t(s->f), uint8_t(uint32_t(s->f) >> 8)}; \
        if (!pst_w_bytes(c, b, 2)) return false;                            \
    }
#define WBUF(f) for (uint32_t w : s->f) if (!pst_w_u32(c, w)) return false;
    GPU_SNAPSHOT_FIELDS(W32, W32, W16, WBUF)
#undef W32
#undef W16
#undef WBUF
    return true;
}

// Fills out as it goes, so a false return leaves it partly written. Bytes left over after the last
// field are not noticed here; parse_valid compares the length for that.
bool gpu_snap_parse(PstReadCursor *c, GpuRegisterSnapshot *out) {
    uint32_t v32;
#define RU32(f) if (!pst_r_u32(c, &v32)) return false; out->f = v32;
#define RI32(f) if (!pst_r_u32(c, &v32)) return false; out->f = int32_t(v32);
#define RU16(f) if (!pst_r_u16(c, &out->f)) return false;
#define RBUF(f) for (uint32_t &w : out->f) if (!pst_r_u32(c, &w)) return false;
    GPU_SNAPSHOT_FIELDS(RU32, RI32, RU16, RBUF)
#undef RU32
#undef RI32
#undef RU16
#undef RBUF
    return true;
}

namespace {
// An active transfer needs a non-empty rectangle with the cursor strictly inside. An idle one may
// have zero size or a cursor resting on the edge: w 64, h 1, col 64, row 0 passes when idle and
// fails when active.
bool transfer_ok(bool active, uint32_t w, uint32_t h, uint32_t col, uint32_t row) {
    if (active) return w >= 1 && w <= 1024 && h >= 1 && h <= 512 && col < w && row < h;
    return w <= 1024 && h <= 512 && col <= w && row <= h;
}
bool signed_in(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }
}  // namespace

// Only reads the record, so it can reject a stream before any global is touched. Fields without a
// limit here, such as gpuread_latch and the source addresses, accept every 32-bit value.
bool gpu_snapshot_valid(const GpuRegisterSnapshot *s) {
    const bool bits_ok = s->texpage_x <= 15 && s->texpage_y <= 1 && s->semi_transparency <= 3 &&
                         s->texpage_colors <= 3 && s->dither_enabled <= 1 && s->draw_to_display <= 1 &&
                         s->texture_disable <= 1 && s->texture_window_value <= 0xFFFFF && s->set_mask_bit <= 1 &&
                         s->check_mask_bit <= 1 && s->interlace_field <= 1 && s->reverse_flag <= 1 &&
                         s->draw_area_left <= 1023 && s->draw_area_top <= 1023 && s->draw_area_right <= 1023 &&
                         s->draw_area_bottom <= 1023 && signed_in(s->draw_offset_x, -1024, 1023) &&
                         signed_in(s->draw_offset_y, -1024, 1023) && s->hres1 <= 3 && s->hres2 <= 1 &&
                         s->vres <= 1 && s->video_mode <= 1 && s->display_depth <= 1 && s->vertical_interlace <= 1 &&
                         s->display_disabled <= 1 && s->irq1_flag <= 1 && s->dma_direction <= 3 && s->lcf <= 1 &&
                         s->display_area_x <= 1023 && s->display_area_y <= 511 && s->h_display_x1 <= 0xFFF &&
                         s->h_display_x2 <= 0xFFF && s->v_display_y1 <= 1023 && s->v_display_y2 <= 1023;
    if (!bits_ok) return false;
    // Command collection: the next parameter word must land inside the 16-word buffer.
    if (s->gp0_state > 4) return false;
    if (!signed_in(s->gp0_words_collected, 0, 16) || !signed_in(s->gp0_words_needed, 0, 16)) return false;
    // Needed is at most 16 and collected must be below it, so the next index is at most 15.
    // Collected 15 of 16 passes, while 16 of 16 would put the next word past the buffer.
    if (s->gp0_state == 1 &&
        !(s->gp0_words_collected >= 1 && s->gp0_words_collected < s->gp0_words_needed))
        return false;
    // Polylines: 15-bit colours, vertices within the offset 11-bit range, a known phase.
    if (s->polyline_color > 0x7FFF || s->polyline_prev_c > 0x7FFF || s->polyline_semi_trans > 1) return false;
    if (!signed_in(s->polyline_prev_x, -2048, 2047) || !signed_in(s->polyline_prev_y, -2048, 2047)) return false;
    // The upper limit depends on the state: has_prev may be 3 only while gp0_state is not 3.
    if (!signed_in(s->polyline_has_prev, 0, s->gp0_state == 3 ? 2 : 3)) return false;
    // Transfers: a running one has a 1..1024 x 1..512 rectangle with its cursor inside it.
    if (s->vram_write_x > 1023 || s->vram_write_y > 511 || s->vram_read_x > 1023 || s->vram_read_y > 511) return false;
    if (!transfer_ok(s->gp0_state == 2, s->vram_write_w, s->vram_write_h, s->vram_write_col, s->vram_write_row))
        return false;
    // Two 16-bit pixels share a 32-bit word, with an odd count rounded up. The largest rectangle,
    // 1024 x 512, therefore needs 262144 words.
    if (s->vram_write_remaining > (1024u * 512u + 1u) / 2u) return false;
    if (s->vram_read_active > 1) return false;
    if (!transfer_ok(s->vram_read_active == 1, s->vram_read_w, s->vram_read_h, s->vram_read_col, s->vram_read_row))
        return false;
    // 24-bit display bookkeeping.
    return s->s_d24_upload_x1 <= 1024 && signed_in(s->s_d24_present_hold, 0, 3) && s->s_d24_prev_disp_h <= 1023;
}

// Runs the real emitter with a null cursor, so the size follows the field list by itself. The
// register values do not affect it.
uint32_t gpu_snapshot_bytes(void) {
    GpuRegisterSnapshot s;
    gpu_snapshot_capture(&s);
    PstCursor c{nullptr, nullptr, 0};
    gpu_snap_emit(&c, &s);
    return c.total;
}

// The caller must supply at least gpu_snapshot_bytes() bytes, since the end of the buffer is
// worked out from that size and not passed in.
void gpu_snapshot_write(void *buf) {
    GpuRegisterSnapshot s;
    gpu_snapshot_capture(&s);
    const uint32_t n = gpu_snapshot_bytes();
    PstCursor c{static_cast<uint8_t *>(buf), static_cast<uint8_t *>(buf) + n, 0};
    gpu_snap_emit(&c, &s);
}

namespace {
bool parse_valid(const void *buf, uint32_t len, GpuRegisterSnapshot *s) {
    // The length must match exactly; a longer buffer is refused as well as a shorter one.
    if (!buf || len != gpu_snapshot_bytes()) return false;
    PstReadCursor c{static_cast<const uint8_t *>(buf), static_cast<const uint8_t *>(buf) + len};
    return gpu_snap_parse(&c, s) && gpu_snapshot_valid(s);
}
}  // namespace

bool gpu_snapshot_validate(const void *buf, uint32_t len) {
    GpuRegisterSnapshot s;
    return parse_valid(buf, len, &s);
}

// Parses into a local record first, so a rejected stream leaves the running GPU state as it was.
bool gpu_snapshot_read(const void *buf, uint32_t len) {
    GpuRegisterSnapshot s;
    if (!parse_valid(buf, len, &s)) return false;
    gpu_snapshot_apply(&s);
    // From here on the globals already hold the loaded values, so video_mode and the draw area
    // edges below are the restored ones. Moving these calls above the apply would send the old
    // state.
    psx_video_timing_set_pal(int(video_mode));
    gpu_reset_ws_markers();
    gpu_clear_ws_tag_tables();
    s_ws_scene_hold = WsSceneHold{0, 1, 0, 0};
    gr_set_draw_area(int32_t(draw_area_left), int32_t(draw_area_top), int32_t(draw_area_right),
                     int32_t(draw_area_bottom));
    ws_nw_sync_target();
    return true;
}

namespace {
// Turns bool into the 1 or 0 that the section table's int-returning callbacks use.
int section_read(const void *buf, uint32_t len) { return gpu_snapshot_read(buf, len) ? 1 : 0; }
int section_validate(const void *buf, uint32_t len) { return gpu_snapshot_validate(buf, len) ? 1 : 0; }
}  // namespace

// Filled by position. The last two entries have the same signature, so swapping them would compile
// and make a mere validation overwrite live state.
const SnapshotSectionApi g_gpu_section = {gpu_snapshot_bytes, gpu_snapshot_write, section_read, section_validate};

// ---- render-pass checkpoints ----

namespace {

// Member order matters, because scene_save fills this by position and most members are int32_t: a
// swapped pair would compile and silently exchange two values.
struct SceneState {
    WsSceneLatch latch;
    WsSceneHold  hold;
    int32_t      last_gte, last_tag, last_world3d, sust_world3d, last_ovh, sust_ovh, last_3d;
    int32_t      gte_count, gte_frame, gte_prev_verts;
    int32_t      ovh_frame, ovh_count, ovh_prev;
    int32_t      fmv_cached, fmv_frame_cache;
};

// Holds full copies of the widescreen tables together with their counts, since a table restored
// without its count would expose stale entries or hide live ones.
struct PassPresentation {
    WsSpriteTag       tags[k_ws_tag_slots];
    WsTagRecord       hud[k_ws_tag_slots], background[k_ws_tag_slots], reveal[k_ws_tag_slots], mask[k_ws_tag_slots];
    WsRadialTagRecord radial[k_ws_small_tag_slots];
    WsRepeatTagRecord repeat[k_ws_small_tag_slots];
    WsPrimitiveRole   roles[k_ws_tag_slots];
    WsUiPrepassItem   items[k_ws_ui_items];
    int32_t           item_count;
    WsUiPrepassNode   nodes[k_ws_ui_nodes];
    int32_t           node_count;
    uint16_t          rank;
    int32_t           dense;
    int32_t           shared_ui_copy;
    uint32_t          background_tag_frame;
    int32_t           background_tags_used;
    int32_t           bg_phase_frame, bg_phase_over;
    SceneState        scene;
};

// A full register stream takes 288 bytes, so 512 leaves room for more fields; emit_current refuses
// a stream that would not fit.
uint8_t          s_pass_regs[512];
// Doubles as the flag for a pending checkpoint: zero means there is nothing to restore.
uint32_t         s_pass_regs_len = 0;
uint32_t         s_pass_poll_count;
int32_t          s_pass_doff_min, s_pass_doff_max, s_pass_doff_cnt;
WsSplitTrace     s_pass_split_trace;
PassPresentation s_pass_presentation;

SceneState scene_save(void) {
    return SceneState{ws_scene_latch,  s_ws_scene_hold,   ws_last_gte_stamp, ws_last_tag_stamp, ws_last_world3d_stamp,
                      ws_sust_world3d_stamp, ws_last_ovh_stamp, ws_sust_ovh_stamp, ws_last_3d_stamp, ws_gte_count,
                      ws_gte_frame,    ws_gte_prev_verts, ws_ovh_frame,      ws_ovh_count,      ws_ovh_prev,
                      s_ws_fmv_cached, s_ws_fmv_frame_cache};
}

void scene_restore(const SceneState &s) {
    ws_scene_latch = s.latch;
    s_ws_scene_hold = s.hold;
    ws_last_gte_stamp = s.last_gte;
    ws_last_tag_stamp = s.last_tag;
    ws_last_world3d_stamp = s.last_world3d;
    ws_sust_world3d_stamp = s.sust_world3d;
    ws_last_ovh_stamp = s.last_ovh;
    ws_sust_ovh_stamp = s.sust_ovh;
    ws_last_3d_stamp = s.last_3d;
    ws_gte_count = s.gte_count;
    ws_gte_frame = s.gte_frame;
    ws_gte_prev_verts = s.gte_prev_verts;
    ws_ovh_frame = s.ovh_frame;
    ws_ovh_count = s.ovh_count;
    ws_ovh_prev = s.ovh_prev;
    s_ws_fmv_cached = s.fmv_cached;
    s_ws_fmv_frame_cache = s.fmv_frame_cache;
}

// Both arguments share T and N, so tables of different type or length fail to compile instead of
// being copied with the wrong size. The byte copy requires trivially copyable elements.
template <class T, size_t N>
void copy_table(T (&dst)[N], const T (&src)[N]) {
    std::memcpy(dst, src, sizeof dst);
}

// Must stay in step with presentation_restore: a table saved here but not put back there would
// keep the values written during the pass.
void presentation_save(PassPresentation &p) {
    copy_table(p.tags, ws_tags);
    copy_table(p.hud, ws_hud_anchor_tags);
    copy_table(p.background, ws_background_tags);
    copy_table(p.reveal, ws_reveal_clear_tags);
    copy_table(p.mask, ws_screen_mask_tags);
    copy_table(p.radial, ws_radial_screen_mask_tags);
    copy_table(p.repeat, ws_repeat_rect_tags);
    copy_table(p.roles, ws_primitive_roles);
    copy_table(p.items, ws_ui_prepass);
    p.item_count = ws_ui_prepass_count;
    copy_table(p.nodes, ws_ui_prepass_nodes);
    p.node_count = ws_ui_prepass_node_count;
    p.rank = ws_ui_prepass_rank;
    p.dense = ws_auto_ui_dense;
    p.shared_ui_copy = ws_shared_ui_copy;
    p.background_tag_frame = ws_background_tag_frame;
    p.background_tags_used = ws_background_tags_used;
    p.bg_phase_frame = s_bg_phase_frame;
    p.bg_phase_over = s_bg_phase_over;
    p.scene = scene_save();
}

// Leaves p.scene alone; the caller restores it separately, because it does so twice.
void presentation_restore(const PassPresentation &p) {
    copy_table(ws_tags, p.tags);
    copy_table(ws_hud_anchor_tags, p.hud);
    copy_table(ws_background_tags, p.background);
    copy_table(ws_reveal_clear_tags, p.reveal);
    copy_table(ws_screen_mask_tags, p.mask);
    copy_table(ws_radial_screen_mask_tags, p.radial);
    copy_table(ws_repeat_rect_tags, p.repeat);
    copy_table(ws_primitive_roles, p.roles);
    copy_table(ws_ui_prepass, p.items);
    ws_ui_prepass_count = p.item_count;
    copy_table(ws_ui_prepass_nodes, p.nodes);
    ws_ui_prepass_node_count = p.node_count;
    ws_ui_prepass_rank = p.rank;
    ws_auto_ui_dense = p.dense;
    ws_shared_ui_copy = p.shared_ui_copy;
    ws_background_tag_frame = p.background_tag_frame;
    ws_background_tags_used = p.background_tags_used;
    s_bg_phase_frame = p.bg_phase_frame;
    s_bg_phase_over = p.bg_phase_over;
}

// Measures first and compares with cap, so a buffer that is too small is left untouched. *len is
// set only on success.
bool emit_current(uint8_t *buf, uint32_t cap, uint32_t *len) {
    GpuRegisterSnapshot s;
    gpu_snapshot_capture(&s);
    PstCursor m{nullptr, nullptr, 0};
    gpu_snap_emit(&m, &s);
    if (m.total > cap) return false;
    PstCursor c{buf, buf + cap, 0};
    if (!gpu_snap_emit(&c, &s)) return false;
    *len = c.total;
    return true;
}

}  // namespace

// There is one slot, so a second save replaces the first. If the registers do not fit, it returns
// before changing anything and an earlier checkpoint stays usable.
bool gpu_pass_checkpoint_save(void) {
    uint32_t len = 0;
    if (!emit_current(s_pass_regs, sizeof s_pass_regs, &len)) return false;
    s_pass_regs_len = len;
    s_pass_poll_count = gpustat_poll_count;
    s_pass_doff_min = g_doff_min_this;
    s_pass_doff_max = g_doff_max_this;
    s_pass_doff_cnt = g_doff_cnt_this;
    s_pass_split_trace = split_trace_this;
    presentation_save(s_pass_presentation);
    return true;
}

// Does nothing without a pending checkpoint. The parsed record skips gpu_snapshot_valid, as its
// bytes come from this process's own emitter and not from outside.
void gpu_pass_checkpoint_restore(void) {
    if (s_pass_regs_len == 0) return;
    GpuRegisterSnapshot s;
    PstReadCursor c{s_pass_regs, s_pass_regs + s_pass_regs_len};
    if (gpu_snap_parse(&c, &s)) gpu_snapshot_apply(&s);
    gpustat_poll_count = s_pass_poll_count;
    g_doff_min_this = s_pass_doff_min;
    g_doff_max_this = s_pass_doff_max;
    g_doff_cnt_this = s_pass_doff_cnt;
    split_trace_this = s_pass_split_trace;
    presentation_restore(s_pass_presentation);
    scene_restore(s_pass_presentation.scene);
    // The backend keeps its own copy of this state, so the restored registers are pushed to it
    // explicitly; otherwise the next draws would use settings left over from the pass.
    gr_set_texture_window(texture_window_value);
    gr_set_draw_area(int32_t(draw_area_left), int32_t(draw_area_top), int32_t(draw_area_right),
                     int32_t(draw_area_bottom));
    gr_set_draw_offset(draw_offset_x, draw_offset_y);
    gr_set_mask_bits(int32_t(set_mask_bit), int32_t(check_mask_bit));
    ws_nw_sync_target();
    // Repeats the earlier scene restore so that the saved values stand last, whatever the renderer
    // and widescreen calls in between wrote to them.
    scene_restore(s_pass_presentation.scene);
    // Uses up the checkpoint: a second restore without a new save returns at once.
    s_pass_regs_len = 0;
}

// Hashes the same bytes a save would write, so two equal register states with equal poll counts
// give equal results. Zero is returned when the stream does not fit.
uint64_t gpu_pass_state_hash(void) {
    uint8_t  buf[512];
    uint32_t len = 0;
    if (!emit_current(buf, sizeof buf, &len)) return 0;
    uint64_t h = 0x14650FB0739D0383ull;
    // Xor comes before the multiply, so each byte is spread by the multiplications after it and
    // the order of the bytes affects the result.
    for (uint32_t i = 0; i < len; ++i) h = (h ^ buf[i]) * 0x100000001B3ull;
    // The poll count is not part of the register stream, so it is mixed in separately; states that
    // differ only in that count still hash differently.
    return (h ^ gpustat_poll_count) * 0x100000001B3ull;
}
