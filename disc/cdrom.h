// disc/cdrom.h — the CD-ROM controller: the four byte ports at 0x1F801800..0x1F801803, commands and
// interrupts, the sector read stream with its data FIFO and DMA channel 3, XA-ADPCM and CD-DA audio
// to the SPU, the save-state section, the disc roster, speed control and diagnostics.
#pragma once
#include <cstddef>
#include <cstdint>

// --- registers, commands and the device-service contract -------------------------------------------
uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);
void cdrom_init(const char *path);
bool cdrom_has_disc(void);
void cdrom_advance(uint32_t elapsed);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
// True when advancing the drive over the elapsed cycles up to now, at once or in parts, only counts down
// and moves its next-event answer down by as much: no command, report, interrupt or audio sector falls
// due, and a read neither reaches its next sector nor ends a hold its answer does not see.
bool cdrom_advance_counts_down(uint32_t elapsed);
// cdrom_advance_counts_down(elapsed) asked by a read, the drive standing elapsed cycles behind the clock;
// the answer is kept in g_cdrom_read_quiet_before while it goes by the drive alone: a read at a clock short
// of it finds the drive only counting down (0: ask again). Every change of the drive forgets it.
bool cdrom_read_counts_down(uint32_t elapsed);
extern uint64_t g_cdrom_read_quiet_before;
void cdrom_tick(void);

// --- sector data and DMA -----------------------------------------------------------------------------
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
int32_t cdrom_get_delivered_lba(void);
int32_t cdrom_get_setloc_lba(void);
void cdrom_resync_deadlines_after_restore(void);

// --- state section (section 11 of a state file) -------------------------------------------------------
struct SnapshotSectionApi;
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t *buffer);
bool cdrom_snapshot_read(const uint8_t *buffer, uint32_t length);
// Whether cdrom_snapshot_read would accept the payload; changes nothing.
bool cdrom_snapshot_validate(const uint8_t *buffer, uint32_t length);
extern const SnapshotSectionApi g_cdrom_section;
// The read stream beyond the main section: every buffered sector and the due times as they stand. Applied
// after the main section, it makes a restored drive continue exactly where the saved one was.
extern const SnapshotSectionApi g_cdrom_stream_section;

// --- disc roster ----------------------------------------------------------------------------------------
void cdrom_disc_roster_set(const char *const *paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char *cdrom_disc_roster_path(int n);
int cdrom_disc_selected(void);
bool cdrom_disc_select(int n);
uint32_t cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);
void debug_force_cd_reinsert(void);

// --- speed control, warm routes, post-load boost ---------------------------------------------------------
extern int32_t g_disc_speed_divisor;     // 1 normal, n >= 2 n times faster, 0 instant
extern int32_t g_game_divisor;           // takes effect when the game starts
extern int32_t g_instant_max_per_frame;  // sectors per frame in instant mode, 1..4096

void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);
void cdrom_set_speed(int divisor);
void cdrom_set_instant_rate(int rate);
int cdrom_get_instant_rate(void);
void cdrom_register_warm_route(int32_t trigger_lba, const int32_t *entries, int count, int rate);
void cdrom_warm_route_set_enabled(bool enabled);
void cdrom_warm_route_stats_json(char *buffer, int size);
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
bool cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
int cdrom_load_in_progress(void);
bool cdrom_data_read_active(void);
bool cdrom_fmv_stream_pending(void);
bool cdrom_xa_stream_active(void);

// --- diagnostics ------------------------------------------------------------------------------------------
struct CdromTraceEntry {
    uint64_t seq;
    uint32_t address;
    uint32_t value;
    uint32_t func;
    uint32_t store_pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t code, extra, index_reg, stat_reg, irq_enable, irq_flag, param_count, response_read, response_count;
    uint8_t slot_has_data;
    uint8_t request_reg, mode_reg, pending_cmd, pending_active, reading, read_cmd;
    uint32_t slot_position, slot_length;
    uint32_t second_response_delay;
    int32_t read_delay;
};

struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame, func, store_pc, i_stat;
    uint8_t kind; // 'C' ran, 'Q' queued
    uint8_t command;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect, read_min, read_sec,
        read_sect, read_cmd, reading, pending_cmd, pending_active, queued_cmd, queued_busy, response_count;
    uint8_t response[16];
};

struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    uint32_t size;
    uint32_t frame;
    uint8_t mode, have_raw, header_mode, file, channel, submode, coding, delivered;
    uint8_t xa_decoded, routed_audio;
    uint16_t bytes_kept;
    uint8_t bytes[128];
};

struct CdromTimingRecord {
    uint64_t seq;
    uint64_t due_cycle, actual_cycle, raised_cycle, shown_cycle;
    uint32_t frame;
    int32_t lba;
    uint8_t flags; // 0x01 data, 0x02 DMA refill, 0x04 deferred, 0x08 deferred lost, 0x10 raised, 0x20 shown
};

struct CdromReadBurst {
    uint32_t first_frame, last_frame;
    uint64_t first_ms, last_ms;
    uint32_t sectors;
    uint32_t rate;
    uint32_t divisor;
};

struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg, seek_min, seek_sec, seek_sect, pending_cmd,
        queued_cmd, queued_busy;
    uint32_t queued_param_count, disc_present, param_count, response_read, response_count, slot_position, slot_has_data,
        slot_length, reading, read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, muted;
    int32_t read_delay;
    uint32_t irq_present_delay, pending_active, second_response_delay, pending_armed;
    int32_t speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba;
    uint32_t last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped, accel_consumer_waits, accel_consumer_wait_cycles;
    uint8_t pending_dataready;
};

struct CdromLastSectorInfo {
    uint32_t slot_has_data, slot_position, slot_length;
    int32_t last_sector_lba;
    uint32_t last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
};

uint64_t cdrom_debug_get_trace(const CdromTraceEntry **out);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord **out);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord **out);
void cdrom_debug_clear_sector_history(void);
uint64_t cdrom_timing_total(void);
bool cdrom_timing_record(int64_t seq, CdromTimingRecord *out);
void cdrom_timing_reset(void);
void cdrom_timing_stats_json(char *buffer, int size);
int cdrom_get_bursts(CdromReadBurst *out, int max);
uint32_t cdrom_get_burst_total(void);
uint64_t cdrom_get_dataready_fires(void);
void cdrom_debug_snapshot(CdromDebugSnapshot *out);
int cdrom_debug_copy_last_sector(uint32_t offset, int32_t size, uint8_t *dst, CdromLastSectorInfo *info);

constexpr uint32_t k_cdrom_trace_entries = 65536;
constexpr uint32_t k_cdrom_command_history_entries = 8192;
constexpr uint32_t k_cdrom_sector_history_entries = 8192;
constexpr uint32_t k_cdrom_timing_entries = 4096;
constexpr uint32_t k_cdrom_burst_entries = 128;
constexpr uint32_t k_cdrom_snapshot_bytes = 4935;
