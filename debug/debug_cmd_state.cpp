// debug/debug_cmd_state.cpp — save-state requests and their progress, the rewind history and the turbo
// switches.
#include <cstring>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "disc/cdrom.h"
#include "host/host_frame.h"
#include "host/host_globals.h"
#include "interp/fntrace.h"
#include "media/audio_pump.h"
#include "state/psx_netplay.h"
#include "state/psx_rewind.h"
#include "state/savestate.h"

namespace {

// Sent for any request the save-state or netplay module turns down; they answer just yes or no, so
// the text lists the possible causes.
constexpr char k_refused[] =
    "savestate refused (save states not configured, slot 12 or above, or a load without the HLE scheduler)";

}  // namespace

// Queues a save or load for the save-state module's next safe point; a netplay session routes it through
// its host.
void handle_savestate(int id, const char *line) {
    // The default of -1 makes a missing slot and a negative one the same error. The upper limit is
    // left to the module that takes the request.
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0) return debug_reply_error(id, "missing slot");
    char op[8];
    if (!json_get_str(line, "op", op, sizeof op)) return debug_reply_error(id, "missing op");
    const bool load = strcmp(op, "load") == 0;
    // The comparison is exact, so "Load" is refused. After this line, `load` being false means
    // save.
    if (!load && strcmp(op, "save") != 0) return debug_reply_error(id, "op must be save|load");
    int accepted = 0;
    if (psx_netplay_active()) {
        // A guest is turned away before anything is queued.
        if (!psx_netplay_is_host()) return debug_reply_error(id, "savestate refused (netplay guest; host-only)");
        accepted = load ? psx_netplay_request_load(slot) : psx_netplay_request_save(slot);
    } else {
        accepted = load ? savestate_request_load(slot) : savestate_request_save(slot);
    }
    if (!accepted) return debug_reply_error(id, k_refused);
    // "ok" means the request was accepted, not that the state has been written or loaded.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"op\":\"%s\",\"slot\":%d}", id, load ? "load" : "save", slot);
}

void handle_savestate_status(int id, const char *) {
    char members[256] = "";
    savestate_status_json(members, sizeof members);
    // The status text is a list of JSON members without braces. The comma is added when there is
    // text, so an empty status still gives a valid object.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true%s%s}", id, members[0] ? "," : "", members);
}

void handle_rewind_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%s,\"open\":%s,\"title_blocked\":%s,\"snaps\":%u}", id,
                          psx_rewind_enabled() ? "true" : "false", psx_rewind_is_open() ? "true" : "false",
                          psx_rewind_title_blocked() ? "true" : "false", (uint32_t)psx_rewind_snap_count());
}

void handle_turbo_audio_sink(int id, const char *line) {
    // A negative result leaves the setting alone, so a request without "n" works as a query. The
    // reply is built afterwards and shows the value now in force.
    if (const int on = debug_get_switch(line, "n"); on >= 0) g_turbo_audio_sink_enabled = on;
    // "enabled" is the switch; "active" is true while the audio gate is in state 2, so the two can
    // differ.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
                          g_turbo_audio_sink_enabled ? 1 : 0, g_audio_gate_state == 2 ? 1 : 0,
                          (unsigned long long)g_turbo_audio_sink_frames);
}

void handle_turbo_loads(int id, const char *line) {
    // Same pattern as the audio switch: changed when "n" is given, reported either way.
    if (const int on = debug_get_switch(line, "n"); on >= 0) g_turbo_loads_enabled = on;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_frames\":%llu}",
                          id, g_turbo_loads_enabled ? 1 : 0, cdrom_load_in_progress() ? 1 : 0,
                          fntrace_is_game_started() ? 1 : 0, (unsigned long long)g_turbo_loads_frames);
}
