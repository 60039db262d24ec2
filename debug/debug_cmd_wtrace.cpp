// debug/debug_cmd_wtrace.cpp — the write trace: the table of traced physical ranges and the commands over
// its four rings (main, boot, all-writes, transition). No store path records into the rings in this build,
// so they are not allocated: their totals read 0 and every dump lists no entries.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "debug/debug_families.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"

namespace {

constexpr int k_max_ranges = 64;
constexpr int k_max_env_ranges = 8;
constexpr uint32_t k_physical_mask = 0x1FFFFFFF;
constexpr uint32_t k_main_capacity = 0x40000, k_boot_capacity = 0x40000, k_all_capacity = 0x400000,
                   k_trans_capacity = 0x100000;

struct Range {
    uint32_t lo, hi;
};
constexpr Range k_default_ranges[] = {
    {0x79EB0, 0x79EC0},   {0x79DF0, 0x79E04},   {0xE044, 0xE054},     {0x66940, 0x66954},   {0x1B6810, 0x1B6830},
    {0x7514, 0x7518},     {0x7528, 0x7530},     {0x755A, 0x755C},     {0x7520, 0x7524},     {0x74A4, 0x74A8},
    {0x75C0, 0x75C8},     {0x74B8, 0x74C0},     {0x72F0, 0x72F4},     {0xB9D0, 0xB9F0},     {0x66BC0, 0x66BD0},
    {0x97420, 0x97430},   {0xB4E2C, 0xB4E40},   {0xB4E50, 0xB4E68},   {0xB4ECC, 0xB4ED4},   {0xE3880, 0xE3888},
    {0x13AF50, 0x13AF60}, {0x7260, 0x7270},
};

Range s_ranges[k_max_ranges];
int s_range_count;
int s_boot_range_count, s_trans_range_count;
int s_env_ranges;
char s_env_error[96];

// One hex number of a range setting, blanks and tabs around it allowed; false when none is there.
bool hex_part(const char **text, uint32_t *value) {
    const char *at = *text + strspn(*text, " \t");
    char *end = nullptr;
    if (!isxdigit((unsigned char)*at)) return false;
    *value = (uint32_t)strtoul(at, &end, 16);
    *text = end + strspn(end, " \t");
    return true;
}

// "lo-hi,lo-hi..." (hex): the number of pairs, or -1 with the reason in `error`.
int parse_boot_ranges(const char *text, char *error, size_t size) {
    int count = 0;
    for (const char *at = text; *at;) {
        uint32_t lo, hi;
        if (count == k_max_env_ranges) {
            snprintf(error, size, "more than %d ranges", k_max_env_ranges);
            return -1;
        }
        ++count;
        if (!hex_part(&at, &lo) || *at++ != '-' || !hex_part(&at, &hi) || (*at && *at != ',')) {
            snprintf(error, size, "range %d: expected hex lo-hi", count);
            return -1;
        }
        if ((hi & k_physical_mask) <= (lo & k_physical_mask)) {
            snprintf(error, size, "range %d: hi must exceed lo (physical)", count);
            return -1;
        }
        if (*at == ',') ++at;
    }
    return count;
}

// lo and hi, both required, masked to physical addresses; false after answering the error.
bool get_range(int id, const char *line, Range *range) {
    if (!debug_get_hex(line, "lo", &range->lo)) {
        debug_reply_error(id, "missing lo");
        return false;
    }
    if (!debug_get_hex(line, "hi", &range->hi)) {
        debug_reply_error(id, "missing hi");
        return false;
    }
    range->lo &= k_physical_mask;
    range->hi &= k_physical_mask;
    return true;
}

// The boot ranges' outcome that ends the boot and transition stats.
void env_outcome(DebugJson *reply) {
    debug_json_fmt(reply, "\"env_ranges\":%d,\"env_error\":", s_env_ranges);
    debug_json_str(reply, s_env_error);
    debug_json_raw(reply, "}", 1);
}

}  // namespace

void wtrace_start(void) {
    memcpy(s_ranges, k_default_ranges, sizeof k_default_ranges);
    s_range_count = (int)std::size(k_default_ranges);
    s_boot_range_count = s_trans_range_count = 1;
    s_env_ranges = 0;
    s_env_error[0] = '\0';
    const char *setting = getenv("PSX_WTRACE_BOOT_RANGES");
    if (!setting || !setting[0]) return;
    const int count = parse_boot_ranges(setting, s_env_error, sizeof s_env_error);
    if (count < 0) {
        printf("korvalith: PSX_WTRACE_BOOT_RANGES refused (%s); no extra write-ring ranges armed\n", s_env_error);
        return;
    }
    s_env_ranges = count;
    s_boot_range_count += count;
    s_trans_range_count += count;
}

void handle_wtrace_range(int id, const char *line) {
    Range range;
    if (!get_range(id, line, &range)) return;
    s_ranges[0] = range;
    s_range_count = range.lo == range.hi ? 0 : 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, range.lo, range.hi);
}

void handle_wtrace_add(int id, const char *line) {
    if (s_range_count >= k_max_ranges) return debug_reply_error(id, "write-trace range table full (64)");
    Range range;
    if (!get_range(id, line, &range)) return;
    s_ranges[s_range_count] = range;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, s_range_count++,
                          range.lo, range.hi);
}

void handle_wtrace_del(int id, const char *line) {
    const int slot = json_get_int(line, "slot", -1);
    if (slot < 0 || slot >= s_range_count) return debug_reply_error(id, "invalid slot");
    memmove(&s_ranges[slot], &s_ranges[slot + 1], sizeof(Range) * (size_t)(s_range_count - slot - 1));
    --s_range_count;
    debug_reply_ok(id);
}

void handle_wtrace_disarm_all(int id, const char *) {
    s_range_count = 0;
    debug_reply_ok(id);
}

void handle_wtrace_ranges(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_range_count);
    for (int slot = 0; slot < s_range_count; ++slot)
        debug_json_fmt(reply, "%s{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", debug_comma((uint64_t)slot), slot,
                       s_ranges[slot].lo, s_ranges[slot].hi);
    debug_json_raw(reply, "]}", 2);
}

void handle_wtrace_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d}",
                          id, k_main_capacity, s_range_count);
}

// The pc bounds answer as given (0 and 0xFFFFFFFF when absent).
void handle_wtrace_dump(int id, const char *line) {
    uint32_t pc_lo = 0, pc_hi = 0xFFFFFFFF;
    debug_get_hex(line, "pc_lo", &pc_lo);
    debug_get_hex(line, "pc_hi", &pc_hi);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"pc_lo\":\"0x%08X\",\"pc_hi\":\"0x%08X\","
                          "\"entries\":[],\"emitted\":0}",
                          id, pc_lo, pc_hi);
}

void handle_wtrace_boot_stats(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"capacity\":%u,\"newest_seq\":0,\"ranges\":%d,"
                   "\"full\":false,",
                   id, k_boot_capacity, s_boot_range_count);
    env_outcome(reply);
}

void handle_wtrace_boot_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"entries\":[],\"emitted\":0}", id);
}

void handle_wtrace_boot_summary(int id, const char *) {
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":0,\"stored\":0,\"distinct\":0,\"overflow\":false,\"entries\":[]}", id);
}

void handle_wtrace_all_stats(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0}", id,
                          k_all_capacity);
}

void handle_wtrace_trans_stats(int id, const char *) {
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply,
                   "{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%u,\"oldest_seq\":0,\"newest_seq\":0,\"ranges\":%d,",
                   id, k_trans_capacity, s_trans_range_count);
    env_outcome(reply);
}

// The all-writes and transition dumps: nothing recorded, nothing listed.
void handle_wtrace_ring_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0}", id);
}

// The resets of the four rings: with nothing recorded there is nothing to zero.
void handle_wtrace_ring_reset(int id, const char *) { debug_reply_ok(id); }
