// media/mdec.h — the movie decoder: run-length coded macroblocks in through DMA channel 0 (or port
// 0x1F801820), decoded pixels out through DMA channel 1 (colour macroblocks in rows) or the data port (in
// 8x8 blocks). A decode runs block by block as its words arrive, as the console's pipeline does.
#pragma once
#include <cstdint>

struct SnapshotSectionApi;

void     mdec_init(void);
void     mdec_write(uint32_t address, uint32_t value);
uint32_t mdec_read(uint32_t address);

// DMA channel 0 (input) and 1 (output).
void     mdec_dma_write_word(uint32_t word);
uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count);
uint32_t mdec_dma_read_word(void);
uint32_t mdec_dma_read_words(uint32_t *destination, uint32_t count);
int      mdec_dma_write_ready(void);
int      mdec_dma_read_ready(void);
// The output DMA's last readiness answer while it still stands, or -1 (mdec_dma_read_ready works it out).
extern int8_t g_mdec_read_ready;
// mdec_dma_read_ready with a standing answer taken in line.
static inline int mdec_dma_read_ready_kept(void)
{
    return g_mdec_read_ready >= 0 ? g_mdec_read_ready : mdec_dma_read_ready();
}
void     mdec_debug_dma_in_start(uint32_t address);
void     mdec_debug_dma_in_end(uint32_t address, uint32_t words);
void     mdec_debug_dma_out_start(uint32_t address);
void     mdec_debug_dma_out_end(uint32_t address);

// Movie activity.
uint32_t mdec_get_decode_count(void);
bool     mdec_recently_active(uint32_t frames);
int64_t  mdec_color_age_cycles(void);

// State section 15.
uint32_t mdec_snapshot_bytes(void);
void     mdec_snapshot_write(void *destination);
int      mdec_snapshot_validate(const void *payload, uint32_t length);
int      mdec_snapshot_read(const void *payload, uint32_t length);
extern const SnapshotSectionApi g_mdec_section;

// Diagnostics.
struct MdecDebugState {
    uint32_t command, expected_halfwords, input_count, output_size, output_pos, output_depth, output_signed,
        output_bit15, busy, input_full, enable_dma_in, enable_dma_out;
    uint32_t last_status;
    uint32_t decode_macroblocks, decode_blocks, decode_stop_reason, decode_input_pos, decode_input_end;
    uint32_t dma_in_words, dma_out_words, dma_read_underflows;
};

struct MdecTraceRecord {
    uint64_t seq;
    uint32_t frame, kind, value, command, input_count, expected_halfwords, output_size, output_pos, macroblocks,
        blocks, stop_reason, underruns;
};

void     mdec_debug_get_state(MdecDebugState *state);
uint64_t mdec_debug_get_event_total(void);
uint32_t mdec_debug_copy_events(uint64_t first, uint64_t last, MdecTraceRecord *records, uint32_t count);
void     mdec_debug_clear(void);
