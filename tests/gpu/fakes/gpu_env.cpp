// tests/gpu/fakes/gpu_env.cpp — doubles for the GPU's neighbours.
#include "tests/gpu/fakes/gpu_env.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_video_timing.h"
#include "debug/crash_trace.h"
#include "debug/debug_server.h"
#include "interp/dirty_ram.h"
#include "debug/event_ring.h"
#include "debug/gp1_trace.h"
#include "debug/gpu_timeline.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "gte/pgxp_vertex.h"
#include "host/host_frame.h"
#include "input/sio.h"
#include "media/mdec.h"
#include "render_gl/gpu_gl_renderer.h"
#include "render_vk/gpu_vk_renderer.h"
#include "state/psx_netplay.h"
#include "state/psx_netplay_rb.h"

namespace fake {
// One entry per psx_irq_raise call, in call order, so a test can check both the number of
// interrupts and their sequence.
std::vector<IrqEvent>             irqs;
std::vector<int>                  timing_calls;
std::vector<TimelineEvent>        timeline;
std::vector<EventRecord>          events;
std::vector<int>                  pgxp_enabled_calls;
std::vector<int>                  triangle_notes;
uint64_t                          vertex_lookups = 0;
std::vector<int>                  rect_bypass_notes;
// Starts false, so a program that never calls reset() gets the print-and-exit form of
// psx_fatal_halt.
bool                              fatal_throws = false;
bool                              netplay_active = false;
bool                              in_exception = false;
bool                              card_hold = false;
uint32_t                          irq_resume_pc = 0, last_check_pc = 0;
int                               geometry_correction = 0;
NclipSign                         nclip_latest{}, nclip_previous{};
int                               frame_generation = 0;
bool                              mdec_active = false;
const psx_gpu_backend            *gl_table = nullptr;
const psx_gpu_backend            *vk_table = nullptr;
// Looked up by the address exactly as the caller passes it, with no segment masking: an entry
// stored under 0x00001000 is not found for 0x80001000.
std::map<uint32_t, PrecisionWord> precision;
std::map<uint32_t, Projection>    projections;
std::vector<ProjectedDraw>        projected;
bool                              projective_supported = false;
uint8_t                           ram[2 * 1024 * 1024];
uint8_t                           scratchpad[1024];

namespace {
// Last setting as 0 or 1; psx_video_timing_set_pal compares against it to tell a change from a
// repeat.
int s_pal = 0;
int s_projection_tracking = 0;
}  // namespace

// The top three address bits are masked off, so 0x80000010 and 0xA0000010 both land at ram + 0x10.
// The bounds leave room for all four bytes: 0x1FFFFC is the last RAM offset accepted. An address
// outside RAM and scratchpad is dropped silently.
void poke32(uint32_t address, uint32_t value) {
    const uint32_t p = address & 0x1FFFFFFFu;
    uint8_t       *base = nullptr;
    if (p < sizeof ram - 3) base = ram + p;
    else if (p >= 0x1F800000u && p < 0x1F800400u - 3) base = scratchpad + (p - 0x1F800000u);
    if (base) std::memcpy(base, &value, 4);
}

// Call it before arranging a test, not after, because it also drops installed backend tables,
// precision words and projections. The table pointers are nulled without being freed; nothing here
// owns the tables.
void reset(void) {
    irqs.clear();
    timing_calls.clear();
    timeline.clear();
    events.clear();
    pgxp_enabled_calls.clear();
    triangle_notes.clear();
    vertex_lookups = 0;
    rect_bypass_notes.clear();
    // Unlike the other flags this one goes to true: a fatal stop in the code under test then
    // surfaces as a FatalHalt the test can catch instead of ending the process.
    fatal_throws = true;
    netplay_active = false;
    in_exception = false;
    card_hold = false;
    irq_resume_pc = last_check_pc = 0;
    geometry_correction = 0;
    // With valid false, nclip_answer refuses both records whatever native value is asked for.
    nclip_latest = nclip_previous = NclipSign{};
    frame_generation = 0;
    mdec_active = false;
    gl_table = nullptr;
    vk_table = nullptr;
    precision.clear();
    projections.clear();
    projected.clear();
    projective_supported = false;
    std::memset(ram, 0, sizeof ram);
    std::memset(scratchpad, 0, sizeof scratchpad);
    // The frame counter and the two debug variables are globals outside this namespace and would
    // otherwise carry over from one test to the next.
    s_frame_count = 0;
    debug_cpu_ptr = nullptr;
    g_debug_current_func_addr = 0;
}
}  // namespace fake

using namespace fake;

// ---- guest machine core ----
uint32_t g_psx_ram_size = 2 * 1024 * 1024;
// What the text translation behind the upload hook reads of RAM.
uint32_t g_psx_ram_mask = sizeof ram - 1;
uint8_t *memory_get_ram_ptr(void) { return ram; }
void dirty_ram_text_bless(uint32_t, const uint8_t *, uint32_t) {}

// Both numbers are stored unsigned, so a negative argument such as -1 appears in the record as
// 0xFFFFFFFF.
void psx_irq_raise(int32_t irq, int32_t source) { irqs.push_back({uint32_t(irq), uint32_t(source)}); }
int  psx_get_in_exception(void) { return in_exception; }
uint32_t psx_compiled_irq_resume_pc(void) { return irq_resume_pc; }
uint32_t psx_last_irq_check_pc(void) { return last_check_pc; }

// Records the raw argument even when nothing changes, then returns 1 only if the setting flips.
// Starting from 0, the calls 0, 5, 1 return 0, 1, 0, since any nonzero value counts as 1.
int psx_video_timing_set_pal(int pal) {
    timing_calls.push_back(pal);
    const int want = pal != 0;
    if (want == s_pal) return 0;
    s_pal = want;
    return 1;
}

namespace {
// Common lookup for the guest accessors below: a host pointer to n bytes, or null unless the whole
// range fits in RAM or the scratchpad. A 4-byte access at 0x801FFFFE masks to 0x1FFFFE, ends at
// 0x200002 and so gives null.
const uint8_t *guest_bytes(uint32_t address, uint32_t n) {
    const uint32_t p = address & 0x1FFFFFFFu;
    if (p + n <= sizeof ram) return ram + p;
    if (p >= 0x1F800000u && p + n <= 0x1F800400u) return scratchpad + (p - 0x1F800000u);
    return nullptr;
}
}  // namespace

// An unmapped address reads as 0. Copying with memcpy keeps unaligned addresses valid on the host.
uint32_t psx_read_word(uint32_t address) {
    uint32_t v = 0;
    if (const uint8_t *b = guest_bytes(address, 4)) std::memcpy(&v, b, 4);
    return v;
}

uint32_t psx_read_half(uint32_t address) {
    uint16_t v = 0;
    if (const uint8_t *b = guest_bytes(address, 2)) std::memcpy(&v, b, 2);
    return v;
}

// Keeps the low 16 bits of value and ignores unmapped addresses. Casting the const away is legal
// because guest_bytes points into the non-const arrays ram and scratchpad.
void psx_host_write_half(uint32_t address, uint32_t value) {
    if (uint8_t *b = const_cast<uint8_t *>(guest_bytes(address, 2))) {
        const uint16_t v = uint16_t(value);
        std::memcpy(b, &v, 2);
    }
}

uint32_t psx_read_byte(uint32_t address) {
    const uint8_t *b = guest_bytes(address, 1);
    return b ? *b : 0;
}

// A linked-list address as the DMA reads it: 24 bits, word aligned, in the 2 MiB of RAM.
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) { return address & 0x001FFFFCu; }

// Drops the segment bits, the two alignment bits and everything above 2 MiB, so mirrors of one
// packet share a key: 0x80012347 and 0x00012344 both give 0x12344.
uint32_t psx_gpu_packet_key(uint32_t address) { return (address & 0x1FFFFFFCu) & 0x1FFFFFu & 0x7FFFFFu; }

// ---- diagnostics ----
CPUState *debug_cpu_ptr = nullptr;
uint32_t  g_debug_current_func_addr = 0;
int32_t   g_exec_phase = 0;

// Throwing keeps the noreturn promise, as control still never comes back to the caller. The null
// check comes first because a std::string must not be built from a null pointer.
[[noreturn]] void psx_fatal_halt(const char *reason) {
    const std::string text = reason ? reason : "(fatal)";
    if (fatal_throws) throw FatalHalt(text);
    std::fprintf(stderr, "FATAL: %s\n", text.c_str());
    std::exit(1);
}

void gpu_timeline_note(int kind, uint32_t a, uint32_t b) { timeline.push_back({kind, a, b}); }
void event_ring_record_aux(int kind, int id, uint32_t value) { events.push_back({kind, id, value}); }
void gp1_trace_note(uint32_t) {}

// ---- precision tracking ----
int gte_geometry_correction_enabled(void) { return geometry_correction; }
namespace {
// Answers only when the asked native result equals the recorded one, so a record made for another
// triangle is not applied. On refusal *sign stays untouched; a null sign just asks whether there
// is an answer.
bool nclip_answer(const NclipSign &rec, int32_t native, int32_t *sign) {
    if (!rec.valid || rec.native != native) return false;
    if (sign) *sign = rec.sign;
    return true;
}
}  // namespace
bool gte_nclip_native_wide_sign(int32_t native, int32_t *sign) { return nclip_answer(nclip_latest, native, sign); }
bool gte_nclip_native_wide_previous_sign(int32_t native, int32_t *sign) {
    return nclip_answer(nclip_previous, native, sign);
}

// The stored word must match the one the caller holds, otherwise the entry counts as stale and the
// outputs are left alone. Any output pointer may be null.
int gte_precision_load_word(uint32_t address, uint32_t word, int32_t *px, int32_t *py, uint16_t *pz) {
    auto it = precision.find(address);
    if (it == precision.end() || it->second.word != word) return 0;
    if (px) *px = it->second.px;
    if (py) *py = it->second.py;
    if (pz) *pz = it->second.pz;
    return 1;
}

int  gte_fg_source_enabled(void) { return 0; }
void gte_fg_source_set(int) {}
int  gte_fg_source_lookup(uint32_t, int32_t[2][6]) { return 0; }

void pgxp_set_enabled(int on) { pgxp_enabled_calls.push_back(on); }
int  pgxp_projection_tracking(void) { return s_projection_tracking; }
void pgxp_set_projection_tracking(int on) { s_projection_tracking = on != 0; }

// Unlike gte_precision_load_word, this writes its outputs on a miss too, so all three pointers
// must be valid.
int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y, int32_t *px, int32_t *py,
                            uint16_t *pz) {
    auto it = precision.find(address);
    // An entry with vertex_result 0 is treated as a miss. The fallback scales the integer position
    // by 65536, so x = 10 becomes 655360, with depth 0.
    if (it == precision.end() || it->second.word != word || it->second.vertex_result == 0) {
        *px = x * 65536;
        *py = y * 65536;
        *pz = 0;
        return 0;
    }
    *px = it->second.px;
    *py = it->second.py;
    *pz = it->second.pz;
    return it->second.vertex_result;
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t x, int32_t y) {
    int32_t  px, py;
    uint16_t pz;
    return pgxp_get_precise_vertex(address, word, x, y, &px, &py, &pz);
}

// Counts the lookup whether it hits or not; pgxp_get_precise_vertex and the probe, called
// directly, leave vertex_lookups alone.
PgxpVertexAnswer pgxp_precise_vertex_answer(uint32_t address, uint32_t word, int32_t x, int32_t y) {
    ++vertex_lookups;
    PgxpVertexAnswer a{};
    a.result = uint8_t(pgxp_get_precise_vertex(address, word, x, y, &a.p, &a.q, &a.depth));
    a.moved = k_pgxp_moved_kept;
    return a;
}
void pgxp_count_precise_vertex_again(const PgxpVertexAnswer &) { ++vertex_lookups; }

// Same address-and-word match as the precision lookups; out must hold four floats and is written
// only on a hit.
int pgxp_load_projection(uint32_t address, uint32_t word, float out[4]) {
    auto it = projections.find(address);
    if (it == projections.end() || it->second.word != word) return 0;
    std::copy(it->second.p, it->second.p + 4, out);
    return 1;
}
void pgxp_note_triangle(int precise_vertices) { triangle_notes.push_back(precise_vertices); }
void pgxp_note_triangle_detail(const GpuTriangleDetail *) {}
// Hands out the same record every time, so each caller overwrites the previous one's contents and
// the pointer is never null.
GpuTriangleDetail *pgxp_next_triangle_detail(void) {
    static GpuTriangleDetail record;
    return &record;
}
void pgxp_note_rect_bypass(int bypassed) { rect_bypass_notes.push_back(bypassed); }

// ---- host, netplay, serial port, video decoder ----
uint64_t s_frame_count = 0;
int      psx_netplay_active(void) { return netplay_active; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
bool     sio_hold_present_for_card(void) { return card_hold; }
bool     mdec_recently_active(uint32_t) { return mdec_active; }

// ---- hardware renderers (weak: a program that links the OpenGL renderer whole gets its own) ----
#define FAKE_RENDERER __attribute__((weak))
FAKE_RENDERER int g_ws_bd_stretch_on = 1;
FAKE_RENDERER int g_ws_bd_stretch_pct = 0;

// Null until a test installs a table in gl_table, and null again after reset().
FAKE_RENDERER const psx_gpu_backend *gl_backend_get(void) { return gl_table; }
FAKE_RENDERER const psx_gpu_backend *vk_backend_get(void) { return vk_table; }
FAKE_RENDERER bool gl_renderer_texture_banks_supported(void) { return false; }
// Only bank 0 can be selected, in line with reporting texture banks as unsupported.
FAKE_RENDERER int  gl_renderer_select_texture_bank(uint32_t bank) { return bank == 0; }
FAKE_RENDERER int  gl_renderer_select_texture_bank_live_clut(uint32_t) { return 0; }
FAKE_RENDERER void gl_renderer_note_wide_triangle_recovery(int) {}
FAKE_RENDERER int  gl_renderer_projective_supported(void) { return projective_supported; }
FAKE_RENDERER int  gl_renderer_draw_projected_triangle(const GlProjectedTriangle *triangle, uint16_t tpage, uint16_t clut_x,
                                                       uint16_t clut_y, int raw, int semi, int perspective) {
    // Stores a copy of the triangle, so the record stays valid after the caller's own goes away.
    projected.push_back({*triangle, tpage, clut_x, clut_y, raw, semi, perspective});
    return 1;
}
FAKE_RENDERER int  gl_renderer_frame_generation(void) { return frame_generation; }
FAKE_RENDERER void gl_renderer_set_hd_texture_mode(int) {}
FAKE_RENDERER void gl_renderer_clear_hd_texture_cache(void) {}
FAKE_RENDERER void gl_renderer_fg_source(const int32_t[3], const int32_t[3][3], const int32_t[3], const int32_t[3],
                                         const int32_t[3]) {}
