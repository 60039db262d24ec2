// gte/gte.h — the geometry coprocessor: register transfers, the command executor, the projection
// extensions, NCLIP corrections, the geometry-correction cache, frame-generation sources and the precision
// timeline. The 64 GTE registers live in CPUState (gte_data, gte_ctrl); nothing else holds GTE state between
// instructions.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;

namespace Korvalith::GTE {

struct Vector16 {
    int16_t x, y, z;
};

// Unpacked working copy one command runs on.
struct GTEState {
    Vector16 V[3];
    uint32_t SXY0, SXY1, SXY2, SXYP;
    uint16_t SZ0, SZ1, SZ2, SZ3;
    uint32_t RGBC;
    uint32_t RGB0, RGB1, RGB2, RES1;
    int16_t RT[3][3];
    int32_t TRX, TRY, TRZ;
    int16_t L[3][3];
    int32_t RBK, GBK, BBK;
    int16_t LC[3][3];
    int32_t RFC, GFC, BFC;
    int32_t OFX, OFY;
    uint16_t H;
    int16_t DQA;
    int32_t DQB;
    int16_t ZSF3, ZSF4;
    int16_t IR0, IR1, IR2, IR3;
    int32_t MAC0;
    int32_t MAC1, MAC2, MAC3;
    uint16_t OTZ;
    uint32_t LZCS, LZCR;
    uint32_t FLAG;
};

// Transfers on a GTEState (same extension rules as the CPUState forms, no precision tracking).
void     gte_mtc2(GTEState &s, uint8_t reg, uint32_t value);
uint32_t gte_mfc2(const GTEState &s, uint8_t reg);
void     gte_ctc2(GTEState &s, uint8_t reg, uint32_t value);
uint32_t gte_cfc2(const GTEState &s, uint8_t reg);

// Command routines on a GTEState; each returns FLAG with bit 31 derived.
uint32_t gte_rtps(GTEState &s, uint32_t command);
uint32_t gte_rtpt(GTEState &s, uint32_t command);
uint32_t gte_nclip(GTEState &s, uint32_t command);
uint32_t gte_op(GTEState &s, uint32_t command);
uint32_t gte_dpcs(GTEState &s, uint32_t command);
uint32_t gte_intpl(GTEState &s, uint32_t command);
uint32_t gte_mvmva(GTEState &s, uint32_t command);
uint32_t gte_ncds(GTEState &s, uint32_t command);
uint32_t gte_cdp(GTEState &s, uint32_t command);
uint32_t gte_ncdt(GTEState &s, uint32_t command);
uint32_t gte_nccs(GTEState &s, uint32_t command);
uint32_t gte_cc(GTEState &s, uint32_t command);
uint32_t gte_ncs(GTEState &s, uint32_t command);
uint32_t gte_nct(GTEState &s, uint32_t command);
uint32_t gte_sqr(GTEState &s, uint32_t command);
uint32_t gte_dpcl(GTEState &s, uint32_t command);
uint32_t gte_dpct(GTEState &s, uint32_t command);
uint32_t gte_avsz3(GTEState &s, uint32_t command);
uint32_t gte_avsz4(GTEState &s, uint32_t command);
uint32_t gte_gpf(GTEState &s, uint32_t command);
uint32_t gte_gpl(GTEState &s, uint32_t command);
uint32_t gte_ncct(GTEState &s, uint32_t command);
// Single-vertex steps: neither clear FLAG nor derive bit 31.
void gte_ncs_internal(GTEState &s, int vertex, uint32_t command);
void gte_nccs_internal(GTEState &s, int vertex, uint32_t command);
void gte_ncds_internal(GTEState &s, int vertex, uint32_t command);

}  // namespace Korvalith::GTE

// FLAG bits.
enum : uint32_t {
    GTE_FLAG_ERROR = 1u << 31,
    GTE_FLAG_MAC1_POS = 1u << 30,
    GTE_FLAG_MAC2_POS = 1u << 29,
    GTE_FLAG_MAC3_POS = 1u << 28,
    GTE_FLAG_MAC1_NEG = 1u << 27,
    GTE_FLAG_MAC2_NEG = 1u << 26,
    GTE_FLAG_MAC3_NEG = 1u << 25,
    GTE_FLAG_IR1 = 1u << 24,
    GTE_FLAG_IR2 = 1u << 23,
    GTE_FLAG_IR3 = 1u << 22,
    GTE_FLAG_COLOR_R = 1u << 21,
    GTE_FLAG_COLOR_G = 1u << 20,
    GTE_FLAG_COLOR_B = 1u << 19,
    GTE_FLAG_SZ3_OTZ = 1u << 18,
    GTE_FLAG_DIVIDE = 1u << 17,
    GTE_FLAG_MAC0_POS = 1u << 16,
    GTE_FLAG_MAC0_NEG = 1u << 15,
    GTE_FLAG_SX2 = 1u << 14,
    GTE_FLAG_SY2 = 1u << 13,
    GTE_FLAG_IR0 = 1u << 12,
    GTE_FLAG_ERROR_MASK = 0x7F87E000u,
};

// ---- Register transfers (MFC2, CFC2, MTC2, CTC2, LWC2, SWC2). Register numbers use the low 8 bits; 32..255
// read as 0 and are not written. None of these charges cycles.
uint32_t gte_read_data(const CPUState *cpu, uint32_t reg);
uint32_t gte_read_ctrl(const CPUState *cpu, uint32_t reg);
void     gte_write_data(CPUState *cpu, uint32_t reg, uint32_t value);
void     gte_write_ctrl(CPUState *cpu, uint32_t reg, uint32_t value);
// SWC2 precision hook, after the store.
void gte_precision_store_word(uint32_t guest_address, uint32_t reg);
// Brings the 64 words to canonical form and invalidates the precision timeline (after a state load).
void gte_canonicalize_cpu_state(CPUState *cpu);

// ---- Command executor.
void gte_execute(CPUState *cpu, uint32_t command);
void psx_hle_gte_execute(CPUState *cpu, uint32_t command);  // without charging latency
int  gte_replay_side_effects_begin(void);
void gte_replay_side_effects_end(void);
int  gte_replay_sandbox_active(void);
uint64_t gte_get_exec_count(void);
// Render-pass projection hook: called before RTPS/RTPT; non-zero restores RT and TR afterwards.
extern int (*g_psx_projection_command)(CPUState *cpu, uint32_t command);
// Call-site value the dome-site test and dome probe read.
void     gte_set_call_site(uint32_t value);
uint32_t gte_call_site(void);

// ---- Projection extensions.
struct GteRenderPose {
    int32_t words[19];
};
struct GteRenderView {
    int32_t x, y, z;
};
struct GteDomeProbeEntry {
    uint32_t site, count, max_sz;
};
void gte_set_display_aspect(int32_t num, int32_t den);
void gte_set_fov_scale(int32_t num, int32_t den);
uint32_t gte_h_scaled(uint32_t h);  // H after the field-of-view scale
int  gte_ws_set_suppress(int on);
void gte_ws_set_far_threshold(int threshold);
int  gte_ws_get_far_threshold(void);
void gte_ws_get_sz_stats(uint32_t *min, uint32_t *max, uint32_t *count, uint32_t *far);
void gte_ws_set_dome_expand(int on, int32_t num, int32_t den);
void gte_ws_configure_dome_sites(const uint32_t *sites, int n);
void gte_dome_probe(int on, int threshold);
int  gte_dome_probe_dump(int32_t *sites, int32_t *counts, int32_t *max_sz, int cap);
void gte_render_pose_get(GteRenderPose *pose);
void gte_render_pose_set(const GteRenderPose *pose);
void gte_render_view_get(GteRenderView *view);
void gte_render_view_set(const GteRenderView *view);

// ---- NCLIP corrections and statistics.
struct GteNclipStatEntry {
    uint32_t key, count, disagreements, third, last_frame;
};
int32_t gte_nclip_exact_sign(int32_t native, uint32_t site);
bool gte_nclip_native_wide_sign(int32_t native, int32_t *sign);
bool gte_nclip_native_wide_previous_sign(int32_t native, int32_t *sign);
void gte_nclip_exact_set_enabled(int on);
int  gte_nclip_exact_enabled(void);
void gte_nclip_precise_stats(uint64_t *hits, uint64_t *fallbacks, uint64_t *disagreements);
int  gte_nclip_func_stats(GteNclipStatEntry *out, int cap);
int  gte_nclip_site_stats(GteNclipStatEntry *out, int cap);
void gte_nclip_stats_reset(void);
void gte_nclip_stats_drops(uint32_t *func_drops, uint32_t *site_drops);

// ---- Geometry correction cache.
void gte_geometry_correction_set(int on);
int  gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
void gte_geometry_correction_stats(uint32_t *lookups, uint32_t *hits, uint32_t *misses_unrecognised,
                                   uint32_t *misses_ambiguous);
int  gte_geometry_correction_lookup(uint32_t sxy, int32_t *x, int32_t *y);
int  gte_geometry_correction_lookup_probe(uint32_t sxy, int32_t *x, int32_t *y);
uint32_t gte_geometry_generation(void);

// ---- Frame-generation sources. Each candidate is six words: hash, tag, x, y, z, H'.
void gte_fg_source_set(int on);
int  gte_fg_source_enabled(void);
int  gte_fg_source_lookup(uint32_t sxy, int32_t out[2][6]);

// ---- Precision timeline.
void gte_precision_timeline_invalidate(void);
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
int  gte_precision_speculative_active(void);
void gte_precision_tracking_set(int on);
void gte_precision_invalidate_word(void);
int  gte_precision_load_word(uint32_t address, uint32_t word, int32_t *px, int32_t *py, uint16_t *pz);
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);

// ---- Diagnostics without data in this build.
uint64_t gte_rtp_ring_total(void);
uint64_t gte_latch_total(void);
uint64_t gte_intpl_ring_total(void);
int gte_rtp_ring_dump_json(char *out, int size, int max);
int gte_latch_dump_json(char *out, int size, int max);
int gte_intpl_ring_dump_json(char *out, int size, int max);
int gte_fstat_dump_json(char *out, int size, int max);
