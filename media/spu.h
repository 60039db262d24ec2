// media/spu.h — the sound processing unit: 512 KiB sound RAM, 24 ADPCM voices with envelopes, reverb,
// CD audio input and capture, mixed at 44,100 frames per second of guest time.
#pragma once
#include <cstddef>
#include <cstdint>

// ---- Registers, sound RAM, DMA ----
void     spu_init(void);
uint32_t spu_read(uint32_t address);
void     spu_write(uint32_t address, uint32_t value);
void     spu_dma_write(uint32_t word);
uint32_t spu_dma_read(void);
int      spu_dma_ready(void);
uint32_t spu_ctrl_read(void);
uint8_t *spu_get_ram(void);
uint8_t *spu_get_ram_ptr(void);
uint32_t spu_get_ram_bytes(void);
uint32_t spu_ram_peek(uint32_t position, void *destination, uint32_t length);
// The sound RAM pages (one bit per 4 KiB, 4 words) written since the last take into out; then none.
// Writers through spu_get_ram_ptr call spu_ram_written_mark_all.
void     spu_ram_written_take(uint32_t *out);
void     spu_ram_written_mark_all(void);

// ---- Mixer and CD audio input ----
// Renders count stereo frames (left, right) and advances the SPU by that many frames.
void spu_render(int16_t *frames, int count);
// Appends count interleaved stereo frames at 44,100 Hz to the CD input ring.
void spu_cd_audio_push(const int16_t *frames, int count);
void spu_cd_audio_reset(void);

// ---- State sections (9: registers and internal state, 10: sound RAM) ----
struct SnapshotSectionApi;

uint32_t spu_snapshot_bytes(void);
void     spu_snapshot_write(void *destination);
// 1 after restoring section 9; 0 for a null source, a wrong length or a payload whose indexes, phases or
// addresses are out of range (then nothing is changed).
int      spu_snapshot_read(const void *source, uint32_t length);
// Whether spu_snapshot_read would accept the payload; changes nothing.
int      spu_snapshot_validate(const void *source, uint32_t length);
void     spu_snapshot_part_digests(uint32_t digests[3]);
// Section 9 for the state file.
extern const SnapshotSectionApi g_spu_section;
// The CD audio frames queued for the mixer, beyond the SPU section: a restored SPU mixes on exactly the
// frames the saved one had waiting.
extern const SnapshotSectionApi g_spu_cd_input_section;

// ---- Diagnostics ----
enum SpuEventKind : uint8_t {
    SPU_EVENT_KEYON = 1,
    SPU_EVENT_KEYOFF = 2,
    SPU_EVENT_END_STOP = 3,
    SPU_EVENT_END_LOOP = 4,
    SPU_EVENT_IRQ = 5,
};

struct SpuEvent {
    uint64_t seq;
    uint32_t frame;
    uint8_t kind;
    uint8_t v;
    uint16_t pitch;
    uint32_t addr;
    uint32_t adsr;
    uint16_t vol_l;
    uint16_t vol_r;
};

constexpr uint32_t SPU_EVENT_CAPACITY = 0x100000;

uint64_t spu_event_total(void);
uint32_t spu_event_get(SpuEvent *records, uint32_t count);
void     spu_event_reset(void);

struct SpuDebugInfo {
    uint32_t ctrl;
    uint32_t active_mask;
    int16_t main_l, main_r;
    int16_t cd_l, cd_r;
    uint32_t key_on_count;
    uint64_t render_frames;
    uint64_t nonzero_frames;
    int32_t last_peak;
    int32_t peak;
    uint32_t cd_frames;
    uint64_t cd_push_frames;
    uint64_t cd_overflow_frames;
    uint64_t cd_underflow_frames;
};

struct SpuVoiceState {
    uint32_t active;
    uint16_t vol_l, vol_r, pitch, start, adsr_lo, adsr_hi, loop;
    uint32_t cur_addr, repeat_addr;
    uint8_t flags;
    uint8_t sample_idx;
    uint16_t phase;
    uint16_t env;
    uint8_t env_phase;
    int32_t vol_cur_l, vol_cur_r;
};

struct SpuGlobalState {
    uint16_t ctrl, main_l, main_r;
    uint32_t kon, koff;
    uint32_t pmon, non, eon;
    uint32_t endx;
    uint32_t active_mask;
    uint32_t irq_flag;
    uint32_t reverb_on;
    uint32_t irq_addr;
    uint32_t reverb_mbase;
    uint32_t reverb_cur;
    uint32_t capture_pos;
    uint16_t noise_lfsr;
    uint32_t sweep_l_mask, sweep_r_mask;
    uint32_t sweep_main;
};

void spu_debug_info(SpuDebugInfo *info);
void spu_get_voice_state(int voice, SpuVoiceState *state);
void spu_get_global_state(SpuGlobalState *state);

// The 512 interpolation weights, as measured on the console.
extern const int16_t spu_gauss_table[512];
