// disc/cdrom_internal.h — state and internal steps shared by the CD-ROM controller's source files.
#pragma once
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"
#include "disc/cdrom.h"
#include "disc/iso_reader.h"
#include "host/host_frame.h"

#include <cstdint>
#include <cstring>

namespace cdrom {

constexpr uint32_t k_slot_bytes = 2340;
constexpr int k_slots = 8;
constexpr int32_t k_single_speed_period = 451584;
constexpr int32_t k_double_speed_period = 225792;
constexpr int32_t k_frame_cycles = 564480;
constexpr uint64_t k_irq_present_delay = 5000;
constexpr uint64_t k_lid_close_cycles = 67737600;
constexpr int32_t k_boost_cap = 4096;

struct Slot {
    uint8_t data[k_slot_bytes];
    int32_t length;
    int32_t position;
};

struct Pending {
    uint8_t cmd;
    uint32_t active;
    uint32_t armed;
    uint64_t due;
};

struct Queued {
    uint8_t cmd;
    uint8_t params[16];
    uint32_t param_count;
    uint32_t busy;
};

struct Lid {
    uint64_t close_due;
    uint8_t open;
    uint8_t shell_latch;
};

struct WarmRoute {
    int32_t trigger;
    int32_t entries[64];
    int32_t count;
    int32_t rate;
};

// Everything the controller keeps; one record, file-level in spirit, shared by its source files.
struct State {
    // registers and FIFOs
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_count, response_read;
    Pending pending;
    Queued queued;
    uint64_t irq_present_due;
    uint32_t intc_request_latched, irq_generation, intc_latched_generation;
    // seek target
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t setloc_lba, setloc_pending, setloc_seek_far;
    // audio controls
    uint8_t cd_muted, filter_file, filter_channel;
    uint8_t cd_pending_vol[4], cd_decode_vol[4];
    // lid
    Lid lid;
    int32_t lid_irq_pending;
    PS1::ISOReader *iso;

    // read stream
    Slot ring[k_slots];
    int32_t ring_write, ring_read;
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_min, read_sec, read_sect;
    int32_t read_delay;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    int32_t xa_data_end_pending;
    uint64_t next_due_cycle; // diagnostics
    // last routed sector
    uint8_t last_sector_buffer[k_slot_bytes];
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode, last_sector_xa_file, last_sector_xa_channel,
        last_sector_xa_submode, last_sector_xa_coding;

    // XA decoder
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2]; // newest, previous
    // CD-DA
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;

    // speed control
    int32_t accel_block_accum;
    WarmRoute warm_routes[16];
    int32_t warm_routes_count;
    int32_t warm_route_configured, warm_route_enabled, warm_route_armed, warm_route_armed_lba, warm_route_active,
        warm_route_active_index, warm_route_next, warm_route_last_lba;
    uint64_t warm_route_matches, warm_route_mismatches, warm_route_sectors, warm_route_consumer_waits,
        warm_route_consumer_wait_cycles;
    uint64_t accel_consumer_waits, accel_consumer_wait_cycles;
    int32_t savestate_cd_boost_vblanks;

    // counters
    uint64_t dataready_fires, int1_pended, int1_lost, ring_starved, ring_dropped;
    int64_t int1_timing_seq; // timing record of the INT1 waiting to be shown, -1 none

    // What cdrom_advance_counts_down answers while nothing here changes: yes for a span shorter than
    // horizon_span asked at a clock short of horizon_clock. horizon_kept: 0 forgotten, 1 kept, 2 kept with
    // the DMA's transfer state it went by (horizon_dma; where a read asks it); every change of the drive
    // forgets it (forget_horizon).
    uint8_t horizon_kept, horizon_dma;
    uint64_t horizon_clock, horizon_span;
};

// The drive's own state, which only its sources touch: hidden, so that they reach it directly instead of
// through the global offset table.
[[gnu::visibility("hidden")]] extern State g_cd;

inline void forget_horizon()
{
    g_cd.horizon_kept = 0;
    g_cdrom_read_quiet_before = 0;
}

inline uint64_t now() { return psx_cycle_count; }
uint8_t bcd(uint32_t v);
uint32_t from_bcd(uint8_t b);

// interrupts and commands (cdrom.cpp)
void set_irq(uint8_t type, const uint8_t *bytes, int count);
void present_cdrom_irq();
void process_pending();
void process_lid_state();
void run_command(uint8_t cmd);
void begin_tray_open_cycle();
void stop_read_stream();

// read pipeline (cdrom_read.cpp)
void start_read_stream(uint8_t cmd);
void clear_slots();
void drop_deferred_dataready();
int32_t read_position_lba();
inline bool slot_has_data(const Slot &slot) { return slot.length > 0 && slot.position < slot.length; }

// audio (cdrom_audio.cpp)
bool maybe_deliver_xa_audio(const uint8_t *raw, int32_t lba, uint8_t header_mode, const uint8_t subheader[4]);
void process_cdda_stream(uint32_t elapsed);
void reset_xa_stream();
void stop_cdda();
bool cdda_start_play(int track_bcd_decoded, bool with_track);
int32_t cdda_track_start(int track);

// speed (cdrom_speed.cpp)
int32_t sector_period();
int32_t first_read_delay();
int32_t next_read_delay(int32_t remainder);
int32_t motor_delay();
int32_t seek_delay();
int32_t pause_delay();
// The read runs faster than the disc rate (no XA stream, no audio or whole-sector mode).
inline bool accelerated_read()
{
    return !g_cd.xa_stream_active && !(g_cd.mode_reg & 0x68) && g_disc_speed_divisor != 1;
}
// The read holds its count while the consumer has not taken the sector: on the warm route until it is
// taken, accelerated for up to a sector period.
bool consumer_holds();
bool consumer_wait(uint32_t elapsed);
void warm_route_track_setloc(int32_t lba);
void warm_route_drop_state();
void warm_route_reset_progress();
uint32_t burst_rate();
uint32_t burst_divisor();

// diagnostics (cdrom_state.cpp)

// The trace ring keeps the state an entry needs as it lies in State, in a few wide copies; the entries
// readers see are made from it when the ring is read.
struct TraceRaw {
    uint64_t cycle;
    uint64_t pending_due;
    uint32_t address, value, func, store_pc, frame, i_stat;
    uint8_t regs[8];      // index, stat, request, irq enable, irq flag, mode (and two unused)
    uint8_t pending[8];   // Pending's command and active word
    int32_t response[2];  // count, read
    int32_t slot[2];      // length, position
    uint8_t reading[8];   // reading word and read command
    int32_t read_delay, param_count;
    uint8_t code, extra;
};
[[gnu::visibility("hidden")]] extern TraceRaw g_trace[k_cdrom_trace_entries];
[[gnu::visibility("hidden")]] extern uint64_t g_trace_seq;

// One trace entry; inline, as the ports record one per access.
inline void trace(uint8_t code, uint32_t address, uint32_t value, uint8_t extra = 0)
{
    const State &s = g_cd;
    TraceRaw &e = g_trace[g_trace_seq++ % k_cdrom_trace_entries];
    e.cycle = now();
    e.pending_due = s.pending.due;
    e.address = address;
    e.value = value;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.frame = uint32_t(s_frame_count);
    e.i_stat = i_stat;
    std::memcpy(e.regs, &s.index_reg, sizeof e.regs);
    std::memcpy(e.pending, &s.pending, sizeof e.pending);
    std::memcpy(e.response, &s.response_count, sizeof e.response);
    std::memcpy(e.slot, &s.ring[s.ring_read].length, sizeof e.slot);
    std::memcpy(e.reading, &s.reading, sizeof e.reading);
    e.read_delay = s.read_delay;
    e.param_count = s.param_count;
    e.code = code;
    e.extra = extra;
}
void record_command(uint8_t kind, uint8_t cmd, const uint8_t *params, int count);
void record_sector(int32_t lba, uint32_t size, bool have_raw, uint8_t header_mode, const uint8_t subheader[4],
                   bool delivered, bool xa_decoded, bool routed_audio, const uint8_t *bytes);
int64_t timing_begin(uint64_t due, int32_t lba);
void timing_flag(int64_t seq, uint8_t flags, uint64_t *raised, uint64_t *shown);
void burst_note_delivered();
void clear_diagnostic_rings();
void cd_bisect_cmd_log(const char *tag, uint8_t cmd, const uint8_t *params, int count);
uint32_t second_response_delay();
uint32_t irq_present_delay();
uint64_t frame_now();
void note_probe(int kind, int32_t cycles); // 0 read start, 1 pause, 2 seek, 3 motor, 4 stop
bool env_switch(const char *name);

} // namespace cdrom
