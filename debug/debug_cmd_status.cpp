// debug/debug_cmd_status.cpp — status commands that answer from counters the runtime always keeps, the
// active BIOS image and the netplay front end.
#include "core/memory.h"
#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "guest/psx_bios_backend.h"
#include "host/host_frame.h"
#include "interp/segment_miss.h"

// A ping that reaches the emulation thread (the I/O thread answers every parsed "ping" itself).
void handle_ping(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_unique\":%u,"
                          "\"segment_miss_total\":%llu}",
                          id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
                          crash_trace_unknown_unique(), (unsigned long long)psx_segment_miss_total());
}

// Answers nothing at all.
void handle_synth_recurse(int, const char *) {}

void handle_bios_info(int id, const char *) {
    const struct psx_bios_image &image = psx_bios_image;
    const uint32_t loaded = memory_get_bios_checksum();
    char buffer[1024];
    DebugJson reply;
    debug_json_fixed(&reply, buffer, sizeof buffer);
    debug_json_fmt(&reply, "{\"id\":%d,\"ok\":true,\"image_id\":", id);
    debug_json_str(&reply, image.image_id);
    debug_json_raw(&reply, ",\"sha256\":", 10);
    debug_json_str(&reply, image.sha256);
    debug_json_fmt(&reply,
                   ",\"crc32\":\"%08X\",\"size\":%u,\"bundled\":%u,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\","
                   "\"kbless_rom_off\":\"0x%X\",\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\","
                   "\"image_wordsum\":\"%08X\",\"loaded_wordsum\":\"%08X\",\"match\":%d}",
                   image.crc32, image.size, image.bundled, image.kbless_ram_lo, image.kbless_ram_hi, image.kbless_rom_off,
                   image.shell_entry_phys, image.deliver_event_ret, image.image_wordsum, loaded,
                   image.image_wordsum == loaded ? 1 : 0);
    debug_json_raw(debug_server_reply(), reply.text, reply.length);
}

// The netplay transport is not in this build: the front end is off.
void handle_netplay_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":0,\"host\":0,\"rollback\":0,\"architecture\":\"off\","
                          "\"max_players\":0,\"players\":0,\"tick\":0,\"resolved_through\":0,\"stall\":\"off\","
                          "\"remote_lead\":0,\"desync\":0,\"desync_tick\":0,\"local_hash\":0,\"remote_hash\":0}",
                          id);
}
