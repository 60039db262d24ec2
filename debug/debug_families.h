// debug/debug_families.h — the handlers of the command families, one group per file, and what they share.
#pragma once
#include "debug/debug_server.h"
#include "debug/debug_server_io.h"

// The error text of a command whose family this build does not collect data for.
inline constexpr char k_debug_not_built[] = "not available in this build";

// debug_server.cpp
void handle_quit(int id, const char *line);
void handle_unknown_dispatch_log(int id, const char *line);

// debug_cmd_dispatch.cpp
void handle_dispatch_stats(int id, const char *line);
void handle_dispatch_check(int id, const char *line);
void handle_dispatch_tail(int id, const char *line);
void handle_chain_trace(int id, const char *line);

// debug_cmd_status.cpp
void handle_ping(int id, const char *line);
void handle_synth_recurse(int id, const char *line);

// debug_cmd_machine.cpp (read_ram and dump_ram share one handler)
void handle_read_ram(int id, const char *line);
void handle_write_ram(int id, const char *line);
void handle_mem_words(int id, const char *line);
void handle_get_registers(int id, const char *line);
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
