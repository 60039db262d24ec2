// debug/debug_families.h — the handlers of the command families, one group per file, and what they share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "debug/debug_server.h"
#include "debug/debug_server_io.h"

// The error text of a command whose family this build does not collect data for.
inline constexpr char k_debug_not_built[] = "not available in this build";

// {"id":N,"ok":true} and {"id":N,"ok":false,"error":"..."} (the text is not escaped: fixed texts only).
inline void debug_reply_ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
// debug_reply_error(7, k_debug_not_built) sends {"id":7,"ok":false,"error":"not available in this
// build"}. A quote or backslash in the text would go out as it is and break the JSON.
inline void debug_reply_error(int id, const char *error) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, error);
}
// The separator before a list's next element.
inline const char *debug_comma(uint64_t emitted) { return emitted ? "," : ""; }
// A hex key: a quoted hex text with or without 0x, or a bare decimal (read back as hex by json_get_str).
// False when the key is absent or empty.
bool debug_get_hex(const char *line, const char *key, uint32_t *value);
// A 64-bit key given as text or a number (automatic base; a bare number keeps its decimal value), else
// `fallback`.
uint64_t debug_get_u64(const char *line, const char *key, uint64_t fallback);
// A setting "lo<sep>hi": two numbers (automatic base) with one of `separators` between them, blanks allowed
// around it. False unless both are there and lo < hi.
bool debug_parse_bounds(const char *text, const char *separators, uint32_t *lo, uint32_t *hi);
// A subsystem's JSON object written into a buffer of `size` bytes, as the reply member `key` (null when it
// wrote nothing); "alloc failed" when the buffer cannot be had.
void debug_reply_object(int id, const char *key, size_t size, int (*write)(char *, int));
// A switch key's value when it is 0 or 1, else -1 (the switch stays as it is).
int debug_get_switch(const char *line, const char *key);

// debug_server.cpp
void handle_quit(int id, const char *line);
// The handlers share the signature of DebugCommandHandler so that the command table can hold their
// addresses. Changing the parameters of one breaks its table entry, even if nothing else calls it.
void handle_unknown_dispatch_log(int id, const char *line);

// debug_cmd_dispatch.cpp
void handle_dispatch_stats(int id, const char *line);
// A handler returns nothing, so the client learns of a failure only through a reply. The id has to
// be passed on unchanged to the reply helpers, because it is what ties an answer to its request.
void handle_dispatch_check(int id, const char *line);
void handle_dispatch_tail(int id, const char *line);
void handle_chain_trace(int id, const char *line);
void handle_segment_misses(int id, const char *line);
void handle_hle_dump(int id, const char *line);
void handle_sp_ring(int id, const char *line);
void handle_callret_watch(int id, const char *line);
void handle_bioscall_dump(int id, const char *line);

// debug_cmd_frames.cpp
void handle_frame(int id, const char *line);
void handle_record_frame(int id, const char *line);
void handle_record_frame_dump(int id, const char *line);
void handle_record_reads_dump(int id, const char *line);
void handle_history(int id, const char *line);
void handle_get_frame(int id, const char *line);
// For a list reply, debug_comma takes the number of elements already sent: 0 gives an empty text
// and 1 or more gives a comma. The count must therefore be raised after an element is written, not
// before, or the list would open with a comma.
void handle_frame_range(int id, const char *line);
void handle_frame_timeseries(int id, const char *line);
void handle_first_failure(int id, const char *line);
void handle_get_snapshots(int id, const char *line);
void handle_set_snapshot(int id, const char *line);
// Handlers run on the emulation thread, so one that simply blocked until a later command arrived
// would hold the very thread that has to run that command. State that outlives a request has to be
// kept outside the handler's own call.
void handle_pause(int id, const char *line);
void handle_step(int id, const char *line);
void handle_continue(int id, const char *line);
void handle_run_to_frame(int id, const char *line);

// debug_cmd_profile.cpp
void handle_phase_profile(int id, const char *line);
void handle_phase_hot(int id, const char *line);
// Time spent in a handler is time the emulation thread does not spend on the guest, so a
// long-running handler shows up as a stall and can disturb host timings measured across it.
void handle_host_profile(int id, const char *line);
void handle_capture_mark(int id, const char *line);
void handle_capture_freeze(int id, const char *line);
void handle_freeze_check(int id, const char *line);

// debug_cmd_wtrace.cpp: the range table's defaults and PSX_WTRACE_BOOT_RANGES, at the server's start
void wtrace_start(void);
// wtrace_start has already put the defaults and the environment's ranges into the table when the
// server starts, so a client cannot take the table to be empty before its first request.
void handle_wtrace_range(int id, const char *line);
void handle_wtrace_add(int id, const char *line);
void handle_wtrace_del(int id, const char *line);
void handle_wtrace_disarm_all(int id, const char *line);
void handle_wtrace_ranges(int id, const char *line);
void handle_wtrace_stats(int id, const char *line);
void handle_wtrace_dump(int id, const char *line);
void handle_wtrace_boot_stats(int id, const char *line);
void handle_wtrace_boot_dump(int id, const char *line);
void handle_wtrace_boot_summary(int id, const char *line);
void handle_wtrace_all_stats(int id, const char *line);
void handle_wtrace_trans_stats(int id, const char *line);
void handle_wtrace_ring_dump(int id, const char *line);
void handle_wtrace_ring_reset(int id, const char *line);

// debug_cmd_fntrace.cpp: PSX_FNTRACE_ARM and PSX_FN_FILTER, at the server's start
void fn_trace_start(void);
// fn_trace_start applies the environment's arming and filter at the server's start, so tracing may
// already be set up before a client sends anything.
void handle_fntrace_arm(int id, const char *line);
void handle_fntrace_armed(int id, const char *line);
void handle_fntrace_arm_clear(int id, const char *line);
void handle_fntrace_clear(int id, const char *line);
void handle_fntrace_dump(int id, const char *line);
void handle_fn_filter(int id, const char *line);
void handle_fn_disable(int id, const char *line);
void handle_fn_stats(int id, const char *line);
void handle_fn_ring_dump(int id, const char *line);
void handle_fn_entry_tail(int id, const char *line);
void handle_call_focus_stats(int id, const char *line);
void handle_call_focus_dump(int id, const char *line);
void handle_fn_ring_reset(int id, const char *line);

// debug_cmd_context.cpp
void handle_sreg_trace_stats(int id, const char *line);
void handle_sreg_trace_dump(int id, const char *line);
void handle_sreg_trace_find(int id, const char *line);
void handle_thread_trace(int id, const char *line);
void handle_restore_trace(int id, const char *line);
void handle_restore_trace_window(int id, const char *line);
// Clear and dump handlers run on the same thread, so a clear request cannot cut into a dump
// handler that is still building its reply. It can run between two dump requests, and a client
// that reads in several parts must allow for that.
void handle_thread_trace_clear(int id, const char *line);
void handle_restore_trace_clear(int id, const char *line);
void handle_probe_clear(int id, const char *line);
void handle_probe_trace(int id, const char *line);
void handle_context_trace_clear(int id, const char *line);
void handle_thread_ctx_ring(int id, const char *line);
void handle_irqctx_ring(int id, const char *line);

// debug_cmd_probe.cpp: the pc probe, cycle watch and read ranges from the environment, at the server's start
void probe_start(void);
void probe_stop(void);  // the register traces stop recording (server shutdown)
// The cycle watch's view of one dirty-RAM dispatch (from the break hook).
void cyc_watch_note(uint32_t target);
// probe_start can arm the pc probe, the cycle watch and the read ranges from the environment, so
// the dump and clear commands have to work without an arm request before them.
void handle_pc_probe_arm(int id, const char *line);
void handle_pc_probe_dump(int id, const char *line);
void handle_pc_probe_clear(int id, const char *line);
// The watch is fed through cyc_watch_note by the dirty-RAM break hook. That feeding does not
// depend on an armed break range, so the watch and the break can be used separately.
void handle_cyc_watch(int id, const char *line);
void handle_cyc_watch_dump(int id, const char *line);
void handle_cyc_watch_clear(int id, const char *line);
void handle_watch(int id, const char *line);
void handle_unwatch(int id, const char *line);
void handle_rtrace_arm(int id, const char *line);
void handle_rtrace_ranges(int id, const char *line);
void handle_rtrace_stats(int id, const char *line);
void handle_rtrace_dump(int id, const char *line);
void handle_mmio_dump(int id, const char *line);
void handle_rtrace_clear(int id, const char *line);
void handle_mmio_clear(int id, const char *line);
void handle_xprobe_watch(int id, const char *line);
void handle_xprobe_arm(int id, const char *line);
void handle_xprobe(int id, const char *line);

// debug_cmd_status.cpp
void handle_ping(int id, const char *line);
void handle_synth_recurse(int id, const char *line);
void handle_bios_info(int id, const char *line);
void handle_netplay_status(int id, const char *line);
void handle_game_options(int id, const char *line);
void handle_xlate(int id, const char *line);
void handle_resident_status(int id, const char *line);
void handle_resident_events(int id, const char *line);
void handle_mod_counters(int id, const char *line);
void handle_host_launch_timings(int id, const char *line);
void handle_load_transitions(int id, const char *line);

// debug_cmd_machine.cpp (read_ram and dump_ram share one handler)
void handle_read_ram(int id, const char *line);
// Since this runs on the emulation thread at a safe point, that thread is not executing guest code
// while the handler changes memory. Moving the work to another thread would lose that ordering.
void handle_write_ram(int id, const char *line);
// Addresses and counts follow different number rules. A bare 100 read with debug_get_hex is 0x100,
// which is 256, while debug_get_u64 keeps it as 100. Picking the wrong helper changes the value
// without any error.
void handle_mem_words(int id, const char *line);
void handle_get_registers(int id, const char *line);
// A switch read with debug_get_switch has three outcomes: 0, 1, and -1 for a missing key or
// another value such as 2. The -1 must be tested before the result is used as a bool, because it
// converts to true and would turn the switch on instead of leaving it alone.
void handle_turbo(int id, const char *line);
void handle_turbo_state(int id, const char *line);
void handle_press(int id, const char *line);
void handle_set_input(int id, const char *line);
void handle_clear_input(int id, const char *line);
void handle_input_route_append(int id, const char *line);
void handle_input_route_start(int id, const char *line);
void handle_input_route_stop(int id, const char *line);
void handle_input_route_clear(int id, const char *line);
void handle_input_route_status(int id, const char *line);
void handle_pad_status(int id, const char *line);

// debug_cmd_events.cpp
void handle_event_ring_clear(int id, const char *line);
// A requested entry count can be bounded with debug_dump_cap. With 256 entries available, a
// request for 500 gives 256 and a request for -1 gives 0, so the loop over the result has to
// accept zero entries.
void handle_event_ring_tail(int id, const char *line);
void handle_event_ring_dump(int id, const char *line);
void handle_parity_ctl(int id, const char *line);
void handle_devtrace_ctl(int id, const char *line);
void handle_devtrace_dump(int id, const char *line);
void handle_parity_dump(int id, const char *line);
void handle_guest_tty_dump(int id, const char *line);

// debug_cmd_irq.cpp
void handle_irq_state(int id, const char *line);
void handle_irq_exc_stats(int id, const char *line);
void handle_imask_trace(int id, const char *line);
void handle_d44_ring(int id, const char *line);
void handle_timers_state(int id, const char *line);
void handle_cycles_to_next_event(int id, const char *line);
void handle_vblank_rate(int id, const char *line);
void handle_idle_skip(int id, const char *line);
void handle_vsync_query_hle(int id, const char *line);
void handle_ce_profile(int id, const char *line);
void handle_pace_state(int id, const char *line);
void handle_lockstep(int id, const char *line);
void handle_lockstep_func(int id, const char *line);
void handle_stack_profile(int id, const char *line);
void handle_a0_history(int id, const char *line);
void handle_c0_history(int id, const char *line);

// debug_cmd_rings.cpp
void handle_latency(int id, const char *line);
void handle_gpu_timeline(int id, const char *line);
void handle_starv_ring(int id, const char *line);

// debug_cmd_gpu.cpp
void handle_gpu_state(int id, const char *line);
void handle_video_info(int id, const char *line);
void handle_disp_ring(int id, const char *line);
void handle_gpu_opcodes(int id, const char *line);
void handle_gpu_ring_stats(int id, const char *line);
void handle_gpu_frame_dump(int id, const char *line);
void handle_gp1_dump(int id, const char *line);
void handle_capture_quads(int id, const char *line);
void handle_get_quads(int id, const char *line);
void handle_vram_peek(int id, const char *line);
void handle_read_frame_ram(int id, const char *line);
void handle_frame_fingerprint(int id, const char *line);

// debug_cmd_state.cpp
void handle_savestate(int id, const char *line);
void handle_savestate_status(int id, const char *line);
void handle_rewind_status(int id, const char *line);
void handle_turbo_audio_sink(int id, const char *line);
void handle_turbo_loads(int id, const char *line);

// debug_cmd_cdrom.cpp
void handle_cdrom_state(int id, const char *line);
// debug_dump_cap knows nothing of element sizes. To keep a buffer of 16-byte records within 64
// MiB, the limit passed for a record count must be at most 4194304; passing the byte cap itself
// would allow sixteen times as much.
void handle_cdrom_trace_dump(int id, const char *line);
void handle_cdrom_trace_clear(int id, const char *line);
void handle_cdrom_command_history(int id, const char *line);
void handle_cdrom_command_history_clear(int id, const char *line);
void handle_cdrom_sector_history(int id, const char *line);
void handle_cdrom_sector_history_clear(int id, const char *line);
void handle_cdrom_sector_dump(int id, const char *line);
void handle_cdrom_timing(int id, const char *line);
void handle_cdrom_timing_dump(int id, const char *line);
void handle_cdrom_bursts(int id, const char *line);
void handle_cdrom_instant_rate(int id, const char *line);
void handle_warm_cd_route(int id, const char *line);
void handle_cd_overwrite(int id, const char *line);
void handle_cd_read_log(int id, const char *line);
void handle_cd_reinsert(int id, const char *line);
void handle_disc_select(int id, const char *line);
// When a subsystem writes its own JSON, debug_reply_object takes a plain function pointer, so a
// lambda that captures anything will not convert. The writer gets its buffer size as an int, so
// the size asked for must fit in one.
void handle_dma_state(int id, const char *line);
void handle_dma_trace_dump(int id, const char *line);
void handle_dma_trace_clear(int id, const char *line);
void handle_dma_cdrom_history(int id, const char *line);
void handle_dma_hold_stats(int id, const char *line);
void handle_dma_hold_ring(int id, const char *line);

// debug_cmd_sio.cpp
void handle_sio_state(int id, const char *line);
void handle_sio_trace(int id, const char *line);
// debug_get_u64 returns its fallback for an absent key, so with a fallback of 0 a missing key and
// an explicit 0 look the same. Where that difference matters, the fallback must be a value no
// request can mean, or debug_get_hex can be used, since it reports absence separately.
void handle_sio_trace_window(int id, const char *line);
void handle_sio_irq_dump(int id, const char *line);
void handle_sio_irq_window(int id, const char *line);
void handle_sio_ctrl_reg_trace(int id, const char *line);
void handle_sio_ctrl_reg_window(int id, const char *line);
void handle_sio_ctrl_reg_clear(int id, const char *line);
void handle_sio_pc_trace(int id, const char *line);
void handle_sio_pc_window(int id, const char *line);
void handle_sio_burst_stats(int id, const char *line);
void handle_sio_arm_audit(int id, const char *line);
void handle_mc_status(int id, const char *line);
void handle_card_buffer_dump(int id, const char *line);
void handle_card_txn_dump(int id, const char *line);
void handle_card_handoff(int id, const char *line);
void handle_card_trace_dump(int id, const char *line);
void handle_card_read_summary(int id, const char *line);
void handle_card_read_summary_reset(int id, const char *line);
void handle_card_data_writes(int id, const char *line);
void handle_card_data_writes_reset(int id, const char *line);
void handle_card_mgr_trace(int id, const char *line);
void handle_card_mgr_clear(int id, const char *line);
void handle_evcb_snapshot(int id, const char *line);
void handle_evcb_walk_dump(int id, const char *line);
void handle_evcb_walk_stats(int id, const char *line);

// debug_cmd_audio.cpp
void handle_spu_status(int id, const char *line);
void handle_spu_voices(int id, const char *line);
void handle_spu_ram(int id, const char *line);
void handle_spu_events(int id, const char *line);
void handle_spu_events_reset(int id, const char *line);
void handle_audio_stats(int id, const char *line);
void handle_audio_events(int id, const char *line);
// Files go through the dump folder rule, which never replaces an existing file. A client that
// repeats a request with the same file name gets an error the second time and has to choose a new
// name.
void handle_audio_wav(int id, const char *line);

// debug_cmd_mdec.cpp
void handle_mdec_state(int id, const char *line);
void handle_mdec_trace(int id, const char *line);
void handle_mdec_trace_clear(int id, const char *line);
void handle_fmv_state(int id, const char *line);

// debug_cmd_overlay.cpp
void handle_overlay_loader_status(int id, const char *line);
void handle_overlay_native_on(int id, const char *line);
void handle_overlay_native_off(int id, const char *line);
void handle_overlay_native_block(int id, const char *line);
void handle_overlay_native_ring(int id, const char *line);
void handle_overlay_candidates(int id, const char *line);
void handle_overlay_rescan(int id, const char *line);
void handle_overlay_diff_on(int id, const char *line);
void handle_overlay_diff_off(int id, const char *line);
void handle_overlay_shadow_dump(int id, const char *line);
void handle_overlay_shadow_detail(int id, const char *line);
void handle_overlay_fp_dump(int id, const char *line);
void handle_overlay_capture_dump(int id, const char *line);
void handle_autocompile_run(int id, const char *line);
void handle_autocompile_status(int id, const char *line);
void handle_data_shards(int id, const char *line);
void handle_overlay_irq_suppress_on(int id, const char *line);
void handle_overlay_irq_suppress_off(int id, const char *line);
void handle_overlay_irq_ratelimit(int id, const char *line);
void handle_overlay_cps_probe(int id, const char *line);
void handle_overlay_native_event_granularity(int id, const char *line);
void handle_overlay_static_entries(int id, const char *line);
void handle_overlay_dump(int id, const char *line);

// debug_cmd_screens.cpp
void handle_screenshot(int id, const char *line);
// A failure text from debug_dump_create holds the folder and, for a failed creation, the requested
// name. A name may contain a quote or a backslash, since debug_dump_name_ok does not refuse them,
// so such a text must be escaped before it goes into a reply and does not suit debug_reply_error.
void handle_screenshot_file(int id, const char *line);
void handle_screenshot_hires(int id, const char *line);
void handle_screenshot_wide_hires(int id, const char *line);
void handle_wide_shot(int id, const char *line);
void handle_wide_full(int id, const char *line);
void handle_dump_buffer(int id, const char *line);
void handle_present_shot(int id, const char *line);
void handle_present_shot_seq(int id, const char *line);
void handle_display_ring_stats(int id, const char *line);
// A handler receives only the id and the request line, not the table entry that led to it. When
// two command names share one handler, any difference between them has to be read from the line.
void handle_display_ring_get(int id, const char *line);  // and display_ring_aux
void handle_present_image_ring_stats(int id, const char *line);
void handle_present_image_ring_get(int id, const char *line);

// debug_cmd_gte.cpp
void handle_gte_state(int id, const char *line);
void handle_gte_latch_dump(int id, const char *line);
void handle_gte_frame_stats(int id, const char *line);
void handle_gte_intpl_dump(int id, const char *line);
void handle_gte_ring_dump(int id, const char *line);
void handle_pgxp(int id, const char *line);
void handle_pgxp_shadow(int id, const char *line);
void handle_pgxp_store_ring(int id, const char *line);
void handle_pgxp_tri_ring(int id, const char *line);
void handle_pgxp_miss_ring(int id, const char *line);
void handle_geom_correction(int id, const char *line);
void handle_nclip_stats(int id, const char *line);

// debug_cmd_dirty.cpp
void handle_dirty_ram_stats(int id, const char *line);
void handle_dirty_ram_unsupported(int id, const char *line);
void handle_dirty_insn_log(int id, const char *line);
void handle_dirty_block_log(int id, const char *line);
void handle_dirty_flow_log(int id, const char *line);
void handle_dirty_insn_dump_file(int id, const char *line);
void handle_dirty_block_dump_file(int id, const char *line);
void handle_kernel_bless(int id, const char *line);
// The break range is half-open: with lo 0x80010000 and hi 0x80010004, a dispatch to 0x80010000
// fires and one to 0x80010004 does not. A range with lo equal to hi could never fire. The break is
// one-shot, so it has to be armed again for another stop.
void handle_dirty_break_range(int id, const char *line);
void handle_dirty_break_state(int id, const char *line);
void handle_dirty_break_clear(int id, const char *line);
void handle_insn_freeze(int id, const char *line);
void handle_insn_freeze_status(int id, const char *line);
void handle_insn_freeze_target(int id, const char *line);
void handle_insn_freeze_snapshot(int id, const char *line);
void handle_dirty_insn_gate(int id, const char *line);
void handle_ra_load_watch(int id, const char *line);
void handle_s3_smear_watch(int id, const char *line);

// debug_cmd_render.cpp
void handle_gl_texwin_batch(int id, const char *line);
void handle_gl_wide_fast(int id, const char *line);
void handle_gl_ws_ablate(int id, const char *line);
void handle_gl_interp(int id, const char *line);
void handle_gl_vram_diff(int id, const char *line);
void handle_gl_fbo_peek(int id, const char *line);
void handle_gl_coh_ring(int id, const char *line);
void handle_present_ring(int id, const char *line);
void handle_gl_present_ring(int id, const char *line);
void handle_render_thread(int id, const char *line);
void handle_dynres(int id, const char *line);
void handle_dynres_check(int id, const char *line);
void handle_dynres_force(int id, const char *line);
void handle_frame_perf(int id, const char *line);
void handle_vk_perf(int id, const char *line);
void handle_hd_textures(int id, const char *line);
void handle_render_pass_refuse(int id, const char *line);
void handle_render_pass_dump(int id, const char *line);
void handle_render_pass_stats(int id, const char *line);
void handle_frame_gen(int id, const char *line);
void handle_stereo_dump(int id, const char *line);
void handle_stereo_stats(int id, const char *line);
// For a family that this build collects no data for, a command listed in the table still needs a
// defined handler, or the program would not link. Such a handler can answer with
// k_debug_not_built, which tells the client that the name is known but has no data behind it.
void handle_openxr_stats(int id, const char *line);
void handle_openxr_control(int id, const char *line);
void handle_openxr_views(int id, const char *line);
void handle_openxr_input(int id, const char *line);
// A new command needs its declaration here, its definition in the family's source file and an
// entry in g_debug_commands ahead of the null name that ends the table. Names must be unique
// there: the search goes in order, so a second entry with the same name would never be reached.
void handle_openxr_hands(int id, const char *line);
