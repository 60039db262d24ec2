// tests/core/fakes/neighbours.h — recording doubles of the subsystems the guest machine core calls, and a
// small harness that brings the core up the way the host shell does.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cpu_state.h"
#include "core/psx_fiber.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "host/launch_timing.h"
#include "host/present.h"
#include "input/sio.h"
#include "interp/segment_miss.h"
#include "media/mdec.h"
#include "media/spu.h"

struct FakeWrite {
    uint32_t address;
    uint32_t value;
};

// One address of the segment-miss summary.
struct FakeSegmentCount {
    uint32_t pc, home;
    uint64_t count;
    uint32_t kind;
};

struct FakeNeighbours {
    // GPU and widescreen.
    std::vector<uint32_t> gp0_words;
    std::vector<uint32_t> gp0_sources;
    std::vector<std::pair<uint32_t, uint32_t>> gp0_blocks;  // {first address, words} per block write
    std::vector<uint32_t> gp1_words;
    std::deque<uint32_t> gpuread;
    uint32_t gpustat = 0x14802000;
    int vblank_ticks = 0;
    int flush_present_calls = 0;
    int clear_deferred_calls = 0;
    std::function<void()> on_vblank_tick;
    std::vector<std::pair<uint32_t, uint32_t>> ll_nodes;
    std::vector<std::pair<uint32_t, uint32_t>> ws_headers;
    std::vector<uint32_t> ws_prepass;
    std::vector<int32_t> ws_rank_restores;
    int ws_begin = 0;
    int ws_end = 0;
    // Diagnostics: opcode counts, the shaded-quad capture (armed, count, records of x[4], y[4], colour[4])
    // and VRAM, whose word at (x, y) reads x + 3 * y.
    uint32_t gpu_opcode_counts[256] = {};
    GpuDisplayInfo gpu_display{};
    bool gp0_ring_frozen = false;
    bool quad_capture_armed = false;
    int32_t quad_count = 0;
    int32_t quad_records[40][12] = {};
    int a0_uploads = 0;     // uploads seen (the history keeps the first 128)
    uint64_t c0_reads = 0;  // reads seen (the history keeps the last 256)

    // Serial port.
    uint32_t sio_distance = 0xFFFFFFFF;
    // When set the port counts sio_distance down as it is advanced, its event coming round every
    // sio_period cycles, and a write to it moves the event to sio_write_distance from then.
    uint32_t sio_period = 0;
    uint32_t sio_write_distance = 0;
    uint64_t sio_queries = 0;
    std::function<void()> on_sio_read;
    uint64_t sio_advanced = 0;
    std::vector<uint32_t> sio_steps;
    int sio_ticks = 0;
    std::function<void()> on_sio_tick;  // makes the tick move the port's next event when set
    uint32_t sio_seq = 0;
    bool sio_card_active = false;
    uint32_t sio_register = 0;
    std::vector<FakeWrite> sio_writes;
    std::vector<std::pair<uint32_t, uint32_t>> imask_handoffs;
    // The port's diagnostics (its rings are filled with fake_sio_*_add) and the two cards' images.
    uint16_t sio_stat = 0x0005;
    uint32_t sio_mc_reads = 0;
    SioPaceState sio_pace{};
    bool sio_txn_open = false;
    SioCardTxn sio_txn_live{};
    std::vector<uint8_t> memcard_image[2];  // empty: no card in the slot
    std::string memcard_path[2];
    bool memcard_dirty[2] = {};

    // CD-ROM drive.
    uint32_t cdrom_distance = 0xFFFFFFFF;
    uint64_t cdrom_advanced = 0;
    uint64_t cdrom_advance_calls = 0;
    bool cdrom_counts_down = false;      // the drive's answer to whether its advance only counts down
    uint64_t cdrom_quiet_until = ~0ull;  // while it counts down, the clock it does so until
    std::deque<uint32_t> cdrom_dma_words;
    bool cdrom_request = true;
    uint32_t cdrom_sector_words = 512;
    int32_t cdrom_lba = -1;
    int cdrom_loading = 0;
    uint8_t cdrom_register = 0;
    std::vector<FakeWrite> cdrom_writes;
    // The drive's diagnostics (its rings are filled with fake_cdrom_*_add).
    bool cdrom_disc = true;
    CdromDebugSnapshot cdrom_snapshot{};
    std::vector<uint8_t> cdrom_last_sector;  // empty: no sector delivered yet
    CdromLastSectorInfo cdrom_last_info{};
    std::vector<CdromReadBurst> cdrom_bursts;  // oldest first
    uint32_t cdrom_burst_total = 0;
    int cdrom_instant_rate = 16;
    int cdrom_warm_enabled = 0;
    int cdrom_timing_resets = 0;
    int cdrom_reinserts = 0;
    std::vector<std::string> cdrom_roster;
    int cdrom_selected = 0;

    // SPU and MDEC.
    uint32_t spu_ctrl = 0;
    uint32_t spu_register = 0;
    std::vector<FakeWrite> spu_writes;
    std::vector<uint32_t> spu_dma_in;
    uint32_t spu_dma_next = 0;
    bool mdec_write_ready = true;
    bool mdec_read_ready = false;
    uint32_t mdec_accept_limit = 0xFFFFFFFF;  // words taken per bulk call
    std::vector<uint32_t> mdec_in;
    std::deque<uint32_t> mdec_out;
    uint32_t mdec_status = 0x80040000;
    std::vector<FakeWrite> mdec_writes;
    uint64_t mdec_in_end_total = 0;
    // Their diagnostics: sound RAM byte n reads n & 0xFF; the decoder's trace records are made from their
    // sequence numbers (kind = seq % 12, value = seq), the ring keeping the last 4096 of mdec_trace_total.
    SpuDebugInfo spu_info{};
    SpuGlobalState spu_global{};
    SpuVoiceState spu_voice[24]{};
    std::vector<SpuEvent> spu_events;  // oldest first; the total is their count
    int spu_event_resets = 0;
    MdecDebugState mdec_state{};
    uint32_t mdec_decodes = 0;
    uint64_t mdec_trace_total = 0;
    int mdec_clears = 0;
    bool cdrom_xa_active = false;
    uint64_t cdrom_dataready_fires = 0;

    // Host audio output and the movie-skip settings.
    int audio_out_active = 0;
    int audio_out_legacy = 0;
    int audio_out_rate = 0;
    double audio_out_fill_ms = 0, audio_out_target_ms = 0, audio_out_correction = 0;
    uint64_t audio_out_underruns = 0, audio_out_overflows = 0;
    int fmv_auto_skip = 0;
    uint32_t fmv_table = 0, fmv_movie = 0, fmv_no_xa_hold = 0;
    const char *fmv_config_path = "(null)";

    // Services around the emulation: options, translation, resident packs, mod counters, launch timings and
    // CD-load transitions. The two texts are what the producers write (as much as fits, or 0 when the
    // resident text does not fit at all); -1 for the translation text answers a failure.
    std::string game_options_json = "{\"count\":0,\"fields\":[]}";
    std::string xlate_json = "{\"view\":\"stats\"}";
    std::string xlate_sub;
    int xlate_result = 0;
    std::string resident_status_json = "[]";
    std::string resident_events_json = "{\"total\":0,\"capacity\":4096,\"entries\":[]}";
    uint64_t resident_frame_lo = 0, resident_frame_hi = 0;
    uint32_t resident_max_entries = 0;
    std::vector<std::string> mod_counter_names;
    std::vector<uint64_t> mod_counter_totals;
    uint64_t mod_counter_overflow = 0;
    std::vector<HostLaunchTimingRecord> launch_timings;  // oldest first, the total is their count
    std::vector<LoadTransitionRecord> load_transitions;  // every one noted; the ring keeps the last 512

    // Precision tracking, overlay loader and capture.
    std::vector<uint32_t> pgxp_invalidated;
    int overlay_code_writes = 0;
    int capture_writes = 0, capture_entries = 0;     // overlay_capture_write_json calls, its table's rows
    int provider_requests = 0, provider_started = 1;  // the compile provider's requests and what each answers
    bool provider_has_request = true;
    struct {
        uint32_t enabled = 0, triggers = 0, backoff = 1, futile = 0;
        uint64_t last_delta = 0, last_insns_delta = 0, ms_since_sample = 0;
        const char *gate = "disabled";
        uint32_t gates[6] = {};  // active, write state, job held, job retries, provider pending, attempts
    } autocap;  // the autocapture scheduler's figures
    int ds_enabled = 0;
    std::vector<std::pair<uint32_t, uint32_t>> overlay_active_checks;
    std::vector<std::pair<uint32_t, uint32_t>> captures_before;
    std::vector<std::pair<uint32_t, uint32_t>> captures_on;
    int thread_switch_bail = 0;
    // The overlay loader's switches as the debug commands set them.
    int overlay_native_exec = 1;
    int overlay_diff_mode = 0;
    int overlay_irq_suppress = 0;
    uint32_t overlay_irq_rate_limit = 0;
    uint64_t overlay_irq_suppressed = 0;
    std::vector<uint32_t> overlay_native_block;
    uint32_t overlay_probe = 0;
    int overlay_rescans = 0;
    int scheduler_escape_fixups = 0;

    // Interpreter and the load/store shadow.
    int game_started = 0;
    std::vector<uint32_t> fntrace_targets;  // the armed call trace's list
    int fntrace_record_all = 0;
    std::vector<PsxSegmentMissEvent> segment_misses;  // the ring, by sequence
    std::vector<FakeSegmentCount> segment_summary;
    std::vector<PsxThreadCtxEntry> thread_ctx;  // the thread-context ring, by sequence
    std::vector<uint32_t> xprobe_targets;       // the boundary probe's watch list
    std::vector<int> xprobe_arm;                // frame_trip, stk_kb, warmup
    std::function<int(CPUState *, uint32_t, uint32_t)> dirty_dispatch;
    std::vector<std::pair<uint32_t, uint32_t>> ls_reads;
    std::vector<FakeWrite> ls_writes;
    uint32_t ls_replay_value = 0;
    int ls_unreplayable = 0;
    int ls_exception_entries = 0;
    std::pair<uint32_t, uint32_t> ls_window{}, ls_func_window{};
    int ls_record_only = 0, ls_func_record_only = 0;
    std::vector<std::pair<uint32_t, uint32_t>> ds_reads;
    std::vector<std::pair<uint32_t, uint32_t>> ds_writes;
    int ds_dma_writes = 0;

    // Safe-point polls and netplay.
    int savestate_polls = 0;
    std::vector<uint32_t> poll_pcs;
    std::function<void(CPUState *, uint32_t)> on_savestate_poll;
    int netplay_active = 0;
    int netplay_host = 0;
    // Save-state requests as {op, slot}; accepted while savestate_accept (and, but through netplay, slot < 12).
    std::vector<std::pair<std::string, int>> savestate_requests;
    int savestate_accept = 1;
    int rewind_enabled = 0;
    int rewind_snaps = 0;
    int selfcheck_enabled = 0;
    uint32_t netplay_recover_pc = 0;

    // Render passes and mods.
    int render_pass_allow_reads = 1;
    int32_t render_pass_store_result = -1;
    std::vector<FakeWrite> render_pass_stores;
    int mod_function_entry_active = 0;

    // BIOS threads and HLE configuration.
    std::vector<std::pair<int, int>> hle_configure_calls;
    std::vector<std::pair<uint32_t, uint32_t>> fiber_switches;
    int fiber_switch_result = 0;

    // Dispatch through the fake backend.
    std::function<void(CPUState *, uint32_t)> on_dispatch;
    std::vector<uint32_t> dispatched;
};

extern FakeNeighbours g_fake;

// Clears every double and the core's own state, loads a 512 KiB BIOS of the given word pattern, and builds
// the context as the host shell does.
void fake_reset(void);
void test_boot(CPUState *ctx);
const std::string &test_bios_path(void);
void test_activate_fake_backend(uint32_t crc32 = 0x12345678);

// Appends to the fake drive's rings as the drive does (sequence number = entries written before).
void fake_cdrom_trace_add(CdromTraceEntry entry);
void fake_cdrom_command_add(CdromCommandRecord record);
void fake_cdrom_sector_add(CdromSectorRecord record);
void fake_cdrom_timing_add(CdromTimingRecord record);
// The same for the serial port's rings (trace and interrupt entries keep the seq given).
void fake_sio_trace_add(SioTraceEntry entry);
void fake_sio_irq_add(SioIrqEntry entry);
void fake_sio_txn_close(SioCardTxn txn);
void fake_sio_handoff_add(SioCardHandoffEntry entry);

// Writes a whole guest word straight into RAM (no side effects).
void test_poke(uint32_t address, uint32_t value);
uint32_t test_peek(uint32_t address);
