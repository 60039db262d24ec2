// tests/gpu/fakes/gpu_env.h — recording doubles of the subsystems around the GPU (guest machine core,
// diagnostics, precision tracking, host frame counter, netplay, serial port, hardware renderers, video
// decoder), with the controls tests use to steer them.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "render_gl/gpu_gl_renderer.h"

struct psx_gpu_backend;

namespace fake {

struct IrqEvent {
    uint32_t irq, source;
};
struct TimelineEvent {
    int      kind;
    uint32_t a, b;
};
struct EventRecord {
    int      kind, id;
    uint32_t value;
};

// Thrown by psx_fatal_halt while fatal_throws is set; otherwise the double prints and exits 1.
struct FatalHalt : std::runtime_error {
    explicit FatalHalt(const std::string &reason) : std::runtime_error(reason) {}
};

// A precise NCLIP sign the GTE double reports for one native result.
struct NclipSign {
    bool    valid;
    int32_t native, sign;
};

struct PrecisionWord {
    uint32_t word;
    int32_t  px, py;
    uint16_t pz;
    int      vertex_result;  // answer of pgxp_get_precise_vertex (0, 1, 2)
};

extern std::vector<IrqEvent>      irqs;
extern std::vector<int>           timing_calls;  // arguments of psx_video_timing_set_pal
extern std::vector<TimelineEvent> timeline;
extern std::vector<EventRecord>   events;
extern std::vector<int>           pgxp_enabled_calls;
extern std::vector<int>           triangle_notes;
extern uint64_t                   vertex_lookups;  // precise-vertex lookups counted, asked or counted again
extern std::vector<int>           rect_bypass_notes;
extern bool                       fatal_throws;
extern bool                       netplay_active;
extern bool                       in_exception;
extern bool                       card_hold;
extern uint32_t                   irq_resume_pc, last_check_pc;
extern int                        geometry_correction;
extern NclipSign                  nclip_latest, nclip_previous;  // answers of gte_nclip_native_wide_*sign
extern int                        frame_generation;
extern bool                       mdec_active;
extern const psx_gpu_backend     *gl_table;
extern const psx_gpu_backend     *vk_table;
extern std::map<uint32_t, PrecisionWord> precision;  // keyed by guest address
// Recorded projections {x, y, w, near} of vertex words (pgxp_load_projection), keyed by guest address.
struct Projection {
    uint32_t word;
    float    p[4];
};
extern std::map<uint32_t, Projection> projections;
// The OpenGL renderer's projective path: whether offered, and each triangle drawn through it.
struct ProjectedDraw {
    GlProjectedTriangle triangle;
    uint16_t            tpage, clut_x, clut_y;
    int                 raw, semi, perspective;
};
extern std::vector<ProjectedDraw> projected;
extern bool                       projective_supported;

// Guest memory: 2 MiB of RAM and the 1 KiB scratchpad.
extern uint8_t ram[2 * 1024 * 1024];
extern uint8_t scratchpad[1024];
void           poke32(uint32_t address, uint32_t value);

// Clears every record and control back to its default (fatal stops throw).
void reset(void);

}  // namespace fake
