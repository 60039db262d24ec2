// core/dma.h — the seven-channel DMA controller.
#pragma once
#include <cstdint>

// Transfer context read by the memory write path for attribution.
extern int32_t g_dma_exec_depth;
extern int32_t g_dma_cur_ch;
extern uint32_t g_dma_cur_madr;
extern uint32_t g_dma_cur_bcr;
extern uint32_t g_dma_initiator_pc;

void dma_init(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t value, uint32_t mask);

void dma_advance(uint32_t cycles);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_irq(uint32_t mask);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);

uint32_t dma_get_dpcr(void);
uint32_t dma_get_dicr(void);
int dma_gpu_linked_list_active(void);
int dma_cdrom_transfer_active(void);

bool dma_host_cdrom_write(uint32_t address, const uint8_t *data, uint32_t length, int lba);

inline constexpr uint32_t k_dma_snapshot_bytes = 253;
uint32_t dma_snapshot_bytes(void);
void dma_snapshot_write(uint8_t *buffer);
int dma_snapshot_read(const uint8_t *buffer, int length);
struct SnapshotSectionApi;
extern const SnapshotSectionApi g_dma_section;

// Diagnostics.
struct DmaTraceEntry {
    uint64_t seq;
    uint32_t frame;
    uint32_t kind;  // 'S' start, 'C' complete, 'W' DICR write
    uint32_t channel;
    uint32_t words;
    uint32_t reg_address;
    uint32_t reg_value;
    uint32_t byte_mask;
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_before;
    uint32_t dicr_after;
    uint32_t istat_before;
    uint32_t istat_after;
    uint32_t func;
    uint32_t store_pc;
};
inline constexpr uint32_t k_dma_trace_size = 16384;

struct DmaCdromHistoryEntry {
    uint64_t seq;
    uint32_t frame_start;
    uint32_t frame_end;
    uint32_t start_address;
    uint32_t end_address;
    uint32_t words;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t dpcr;
    uint32_t dicr_start;
    uint32_t dicr_end;
    uint32_t istat_start;
    uint32_t istat_end;
    uint32_t func;
    uint32_t store_pc;
    int32_t lba;
    uint32_t completed;
    uint32_t first_words[16];
    uint32_t last_words[16];
    uint32_t moved;
};
inline constexpr uint32_t k_dma_cdrom_history_size = 8192;

struct DmaGpuHoldEntry {
    uint64_t seq;
    uint64_t start_cycle;
    uint32_t cycles;
    uint32_t steps;
    uint32_t iterations;
    uint32_t host_us;
    uint32_t frame;
    uint32_t store_pc;
    uint32_t madr;
    uint8_t in_exception;
    uint8_t walker_active;
};
inline constexpr uint32_t k_dma_hold_ring_size = 4096;

struct DmaDebugChannel {
    uint32_t madr;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t pending;
    uint32_t a;
    uint32_t b;
};
struct DmaDebugState {
    uint32_t dpcr;
    uint32_t dicr;
    DmaDebugChannel channel[7];
};

uint64_t dma_debug_get_trace(const DmaTraceEntry **out);
void dma_debug_clear_trace(void);
uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry **out);
void dma_debug_clear_cdrom_history(void);
uint32_t cd_dma_log_get_total(void);
void cd_dma_log_get_entry(uint32_t index, int32_t *lba, uint32_t *address, uint32_t *bytes);
void dma_debug_get_gpu_ot_stats(uint64_t *dst);
void dma_debug_get_gpu_hold(uint64_t *stats, const DmaGpuHoldEntry **ring);
void dma_debug_get_state(DmaDebugState *out);
