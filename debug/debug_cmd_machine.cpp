// debug/debug_cmd_machine.cpp — machine state commands: guest memory, registers, the turbo switch and the
// injected pad input, with the override getters the pad code reads.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "debug/debug_families.h"
#include "debug/debug_input.h"
#include "debug/debug_json.h"
#include "debug/debug_request.h"
#include "input/sio.h"
#include "host/host_frame.h"

namespace {

// Capacity of the fixed route table. The append command refuses a further step once 4096 are
// stored, so a route never grows past this array.
constexpr int k_route_steps = 4096;
constexpr char k_pad_type_error[] = "pad_type must be -1 (automatic), 0, 1, or 2";

// One leg of a route: a button word and the number of reads it lasts. The append command lets in
// only positive frame counts and words from 0 to 0xFFFF, so a step can never look like the -1 that
// means no override.
struct RouteStep {
    int32_t frames;
    uint16_t buttons;
};

// Injected input.
int s_input_override = -1;
// Reads left before a timed override ends. Zero or less means no timer: the buttons then hold
// until another command replaces or clears them.
int s_input_frames;
int s_input_override_p2 = -1;
int s_input_frames_p2;
int s_pad_type_override = -1;
int s_axis_override;
// Sticks in the order lx, ly, rx, ry, with 128 as the centre. The axis getter hands them out only
// while s_axis_override is set.
uint8_t s_axis_st[4] = {128, 128, 128, 128};
int s_trigger_override;
int s_trigger_lt;
int s_trigger_rt;
int s_host_layer;
// Pad words are active low, so 0xFFFF is a pad with nothing pressed.
uint16_t s_host_buttons = 0xFFFF;
uint8_t s_host_axes[4] = {128, 128, 128, 128};
uint8_t s_host_lt;
uint8_t s_host_rt;
RouteStep s_input_route[k_route_steps];
uint32_t s_input_route_count;
uint32_t s_input_route_index;
// Reads left in the current route step, the next read included.
int32_t s_input_route_remaining;
int s_input_route_active;
int s_turbo_enabled;

void fail(int id, const char *error) { debug_reply_error(id, error); }
void done(int id) { debug_reply_ok(id); }

// A negative value, which is also what a missing key yields, becomes the centre. So -1 gives 128,
// 40 stays 40 and 300 gives 255.
uint8_t stick_byte(int value) { return value < 0 ? 128 : value > 255 ? 255 : (uint8_t)value; }
// A trigger rests at 0 rather than at a centre, so a missing key (-1) gives 0 here, and 300 gives
// 255.
int trigger_value(int value) { return std::clamp(value, 0, 255); }

// The four stick keys; 1 when any was given.
int read_sticks(const char *line, uint8_t *sticks) {
    static const char *const k_keys[4] = {"lx", "ly", "rx", "ry"};
    int given = 0;
    for (int i = 0; i < 4; ++i) {
        int value = json_get_int(line, k_keys[i], -1);
        // Zero counts as given, since it is a full push to one side. All four bytes are written
        // either way, so a request with only lx centres the other three axes.
        given |= value >= 0;
        sticks[i] = stick_byte(value);
    }
    return given;
}

// Rewinds the route but keeps its steps and their count, so the same route can be started again
// without sending it anew.
void route_stop(void) {
    s_input_route_active = 0;
    s_input_route_index = 0;
    s_input_route_remaining = 0;
}

// One read of a button override: a timed one counts a frame down and clears itself after its last frame.
int take_override(int *override, int *frames) {
    int value = *override;
    // The value was saved above, so the last counted read still returns the buttons. With 2
    // frames, the first call leaves 1, the second leaves 0 and resets the override yet returns it,
    // and the third returns -1. Calls are what is counted, so an extra read within a frame
    // shortens the press.
    if (value != -1 && *frames > 0 && --*frames == 0) *override = -1;
    return value;
}

}  // namespace

// Leaves *value untouched when the key is missing or its text is empty, so a caller can preset a
// default, as handle_set_input does. The text is read as hex with or without a 0x prefix: "10" is
// 16.
bool debug_get_hex(const char *line, const char *key, uint32_t *value) {
    char text[40];
    if (!json_get_str(line, key, text, sizeof text) || !text[0]) return false;
    *value = (uint32_t)strtoull(text, nullptr, 16);
    return true;
}

// Base 0 lets the text choose its own radix: "0x10" is 16 and "10" is 10. This differs from
// debug_get_hex, which reads both as 16.
uint64_t debug_get_u64(const char *line, const char *key, uint64_t fallback) {
    char text[32];
    return json_get_str(line, key, text, sizeof text) ? strtoull(text, nullptr, 0) : fallback;
}

// Parses a pair such as "0x100-0x200", where separators lists the characters allowed between the
// numbers. The outputs are written only on success and then satisfy lo < hi, so "5-5" and "9-5"
// are both refused.
bool debug_parse_bounds(const char *text, const char *separators, uint32_t *lo, uint32_t *hi) {
    char *end = nullptr;
    const unsigned long low = strtoul(text, &end, 0);
    if (end == text) return false;
    end += strspn(end, " \t");
    // The test for the end of the text must come first: strchr also finds the terminating zero, so
    // a lone number would otherwise pass as having a separator.
    if (!*end || !strchr(separators, *end)) return false;
    const char *high_text = end + 1;
    const unsigned long high = strtoul(high_text, &end, 0);
    if (end == high_text || low >= high) return false;
    *lo = (uint32_t)low;
    *hi = (uint32_t)high;
    return true;
}

// Sends one object built by a writer callback. The callback gets a zeroed first byte and the
// buffer size, and must leave terminated JSON text, because the result is pasted unquoted after
// the key. If it writes nothing, the reply carries null.
void debug_reply_object(int id, const char *key, size_t size, int (*write)(char *, int)) {
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) return debug_reply_error(id, "alloc failed");
    text[0] = 0;
    write(text.get(), (int)size);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, text[0] ? text.get() : "null");
}

// Returns 0 or 1 only when exactly that was given; a missing key and any other number, such as 2,
// both come back as -1.
int debug_get_switch(const char *line, const char *key) {
    const int value = json_get_int(line, key, -1);
    return value == 0 || value == 1 ? value : -1;
}

void handle_read_ram(int id, const char *line) {
    uint32_t address;
    if (!debug_get_hex(line, "addr", &address)) return fail(id, "missing addr");
    // The clamp runs in long long so that a negative length is still negative when compared, and
    // is raised to 1. The upper end is the size of guest RAM.
    uint32_t length = (uint32_t)std::clamp<long long>(json_get_int(line, "len", 1), 1, g_psx_ram_size);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"", id, address, length);
    // Two characters per byte are reserved in the reply and filled in place, which avoids a second
    // buffer. They become part of the reply only at the commit below.
    char *hex = debug_json_reserve(reply, 2 * (size_t)length);
    if (!hex) {
        // The reply header is already in the buffer and has to go before an error is sent instead.
        debug_json_clear(reply);
        return fail(id, "alloc failed");
    }
    static const char k_digits[] = "0123456789abcdef";
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t byte = psx_read_byte(address + i) & 0xFF;
        // High digit first: the byte 0xA5 becomes "a5".
        hex[2 * i] = k_digits[byte >> 4];
        hex[2 * i + 1] = k_digits[byte & 15];
    }
    debug_json_commit(reply, 2 * (size_t)length);
    debug_json_raw(reply, "\"}", 2);
}

void handle_write_ram(int id, const char *line) {
    uint32_t address, value;
    if (!debug_get_hex(line, "addr", &address)) return fail(id, "missing addr");
    if (!debug_get_hex(line, "val", &value)) return fail(id, "missing val");
    // One byte per request: a val of 1234 in hex stores 0x34.
    psx_host_write_byte(address, value & 0xFF);
    done(id);
}

void handle_mem_words(int id, const char *line) {
    uint32_t address;
    if (!debug_get_hex(line, "addr", &address)) return fail(id, "missing addr");
    // The upper limit of 256 is also the size of the words array below.
    int count = std::clamp(json_get_int(line, "count", 16), 1, 256);
    uint32_t words[256];
    for (int i = 0; i < count; ++i) words[i] = psx_read_word(address + 4u * (uint32_t)i);
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":", id, address);
    debug_json_words(reply, words, (size_t)count);
    debug_json_raw(reply, "}", 1);
}

void handle_get_registers(int id, const char *) {
    const CPUState *cpu = debug_cpu_ptr;
    // The registers are reached through a pointer that may still be null, in which case the
    // command answers with an error.
    if (!cpu) return fail(id, "no cpu");
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":", id, (unsigned long long)s_frame_count);
    debug_json_words(reply, cpu->gpr, 32);
    debug_json_fmt(reply,
                   ",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
                   "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                   cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC],
                   i_stat.value, i_mask.value, cpu->pc);
}

void handle_turbo(int id, const char *line) {
    int enabled = json_get_int(line, "enabled", -1);
    // "on" is a second spelling, looked at only when "enabled" is missing or negative. Any
    // positive number switches turbo on and is stored as 1.
    if (enabled < 0) enabled = json_get_int(line, "on", -1);
    if (enabled < 0) return fail(id, "missing enabled");
    s_turbo_enabled = enabled != 0;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

void handle_turbo_state(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d}", id, s_turbo_enabled);
}

// Injects a press for a number of reads, 2 unless told otherwise. All checks come before the first
// assignment, so a refused request leaves the current override as it was. Port 2 takes only
// buttons and a duration; pad type and sticks apply to port 1.
void handle_press(int id, const char *line) {
    int buttons = json_get_int(line, "buttons", -1);
    if (buttons < 0) return fail(id, "missing buttons");
    int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return fail(id, k_pad_type_error);
    int frames = json_get_int(line, "frames", 2);
    if (json_get_int(line, "port", 1) == 2) {
        s_input_override_p2 = buttons & 0xFFFF;
        s_input_frames_p2 = frames;
    } else {
        s_pad_type_override = pad_type;
        s_input_override = buttons;
        s_input_frames = frames;
        // Without any stick key this turns the stick override off, so a new press does not inherit
        // the sticks of the one before.
        s_axis_override = read_sticks(line, s_axis_st);
    }
    done(id);
}

// Sets input that holds until replaced or cleared, in one of two places: the host layer, or the
// per-port override. Buttons are parsed as hex text here, while handle_press reads them as an
// integer.
void handle_set_input(int id, const char *line) {
    char layer[16];
    uint32_t buttons = 0xFFFF;
    bool has_buttons = debug_get_hex(line, "buttons", &buttons);
    // Each host request replaces the whole layer: absent buttons become 0xFFFF, absent sticks 128
    // and absent triggers 0. The port overrides are not touched.
    if (json_get_str(line, "layer", layer, sizeof layer) && strcmp(layer, "host") == 0) {
        s_host_buttons = has_buttons ? (uint16_t)buttons : 0xFFFF;
        read_sticks(line, s_host_axes);
        s_host_lt = (uint8_t)trigger_value(json_get_int(line, "lt", -1));
        s_host_rt = (uint8_t)trigger_value(json_get_int(line, "rt", -1));
        s_host_layer = 1;
        return done(id);
    }
    if (!has_buttons) return fail(id, "missing buttons");
    int pad_type = json_get_int(line, "pad_type", -1);
    if (pad_type < -1 || pad_type > 2) return fail(id, k_pad_type_error);
    if (json_get_int(line, "port", 1) == 2) {
        s_input_override_p2 = (int)(buttons & 0xFFFF);
        // Zero frames disables the countdown in take_override, so the buttons stay held.
        s_input_frames_p2 = 0;
        return done(id);
    }
    s_pad_type_override = pad_type;
    s_input_override = (int)buttons;
    s_input_frames = 0;
    s_axis_override = read_sticks(line, s_axis_st);
    int lt = json_get_int(line, "lt", -1), rt = json_get_int(line, "rt", -1);
    // Either trigger key switches on the pair, and the absent one rests at 0: lt of 200 alone
    // gives 200 and 0.
    s_trigger_override = lt >= 0 || rt >= 0;
    s_trigger_lt = trigger_value(lt);
    s_trigger_rt = trigger_value(rt);
    done(id);
}

// Without a port, or with 0, both ports are cleared. Port 2 stops after its own override; any
// other port skips that part and clears the port 1 side, including the running route and the host
// layer.
void handle_clear_input(int id, const char *line) {
    int port = json_get_int(line, "port", 0);
    if (port == 0 || port == 2) {
        s_input_override_p2 = -1;
        s_input_frames_p2 = 0;
        if (port == 2) return done(id);
    }
    route_stop();
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    s_pad_type_override = -1;
    memset(s_axis_st, 128, sizeof s_axis_st);
    s_host_layer = 0;
    s_host_buttons = 0xFFFF;
    memset(s_host_axes, 128, sizeof s_host_axes);
    s_host_lt = s_host_rt = 0;
    done(id);
}

void handle_input_route_append(int id, const char *line) {
    // Steps can be added only while no route is playing, so the count cannot change under the
    // getter that walks the table.
    if (s_input_route_active) return fail(id, "input route is active");
    int frames = json_get_int(line, "frames", -1);
    int buttons = json_get_int(line, "buttons", -1);
    if (frames <= 0) return fail(id, "frames must be positive");
    if (buttons < 0 || buttons > 0xFFFF) return fail(id, "buttons must be a 16-bit pad word");
    if (s_input_route_count >= (uint32_t)k_route_steps) return fail(id, "input route is full");
    s_input_route[s_input_route_count++] = RouteStep{frames, (uint16_t)buttons};
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u}", id, s_input_route_count);
}

void handle_input_route_start(int id, const char *) {
    if (!s_input_route_count) return fail(id, "input route is empty");
    // Port 1's override is dropped first, so that once the route runs out the getter falls through
    // to -1 and not to buttons held from before.
    s_input_override = -1;
    s_input_frames = 0;
    s_axis_override = 0;
    s_pad_type_override = -1;
    s_input_route_index = 0;
    // The first step's count must be loaded here, because the getter loads a count only when it
    // moves on to a later step.
    s_input_route_remaining = s_input_route[0].frames;
    s_input_route_active = 1;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"steps\":%u,\"start_frame\":%llu}", id, s_input_route_count,
                          (unsigned long long)s_frame_count);
}

// Keeps the index, unlike route_stop, so the status command still shows where the route was
// halted. A new start begins again at step 0.
void handle_input_route_stop(int id, const char *) {
    s_input_route_active = 0;
    s_input_route_remaining = 0;
    done(id);
}

void handle_input_route_clear(int id, const char *) {
    // Playback has to end along with the steps; it also lets append accept new ones again.
    route_stop();
    s_input_route_count = 0;
    done(id);
}

void handle_input_route_status(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"steps\":%u,\"index\":%u,\"remaining\":%u}", id,
                          s_input_route_active ? "true" : "false", s_input_route_count, s_input_route_index,
                          (uint32_t)s_input_route_remaining);
}

// The two pads as the port sees them, then the overrides and the host layer this family keeps.
void handle_pad_status(int id, const char *) {
    // Reports state without using it up: the overrides are printed from their variables, not
    // through the getters, so asking does not shorten a timed press.
    DebugJson *reply = debug_server_reply();
    debug_json_fmt(reply, "{\"id\":%d,\"ok\":true,\"pad\":\"0x%04X\"", id, (uint32_t)sio_get_pad_buttons_slot(0) & 0xFFFFu);
    for (int slot = 0; slot < 2; ++slot) {
        uint8_t sticks[4], negcon[3];
        sio_get_pad_sticks(slot, sticks);
        sio_get_pad_negcon(slot, negcon);
        // Any non-zero type is shown as analog, next to the number itself.
        const uint32_t type = sio_get_pad_analog(slot);
        debug_json_fmt(reply,
                       ",\"slot%d\":{\"buttons\":\"0x%04X\",\"connected\":%s,\"analog\":%s,\"type\":%u,\"sticks\":[%u,%u,%u,%u],"
                       "\"negcon\":[%u,%u,%u],\"mode_locked\":%s}",
                       slot, (uint32_t)sio_get_pad_buttons_slot(slot) & 0xFFFFu, sio_get_pad_connected(slot) ? "true" : "false",
                       type ? "true" : "false", type, sticks[0], sticks[1], sticks[2], sticks[3], negcon[0], negcon[1],
                       negcon[2], sio_get_pad_mode_locked(slot) ? "true" : "false");
    }
    debug_json_fmt(reply,
                   ",\"override\":%d,\"override_frames\":%d,\"override_pad_type\":%d,\"override_p2\":%d,"
                   "\"override_p2_frames\":%d,\"override_axes\":[%u,%u,%u,%u],\"override_axes_valid\":%s,\"host_layer\":%s,"
                   "\"host_buttons\":\"0x%04X\",\"host_axes\":[%u,%u,%u,%u],\"host_lt\":%u,\"host_rt\":%u}",
                   s_input_override, s_input_frames, s_pad_type_override, s_input_override_p2, s_input_frames_p2,
                   s_axis_st[0], s_axis_st[1], s_axis_st[2], s_axis_st[3], s_axis_override ? "true" : "false",
                   s_host_layer ? "true" : "false", s_host_buttons, s_host_axes[0], s_host_axes[1], s_host_axes[2],
                   s_host_axes[3], s_host_lt, s_host_rt);
}

// Supplies port 1's buttons, or -1 for none, and each call moves time on by one frame. A running
// route wins over a plain override, whose countdown stands still meanwhile.
int debug_server_get_input_override(void) {
    if (s_input_route_active && s_input_route_index < s_input_route_count) {
        int buttons = s_input_route[s_input_route_index].buttons;
        // The buttons were fetched before the countdown, so a step's last read still returns its
        // own word. Steps of 2 reads of A and 1 of B yield A, A, B; the third call also ends and
        // rewinds the route.
        if (s_input_route_remaining > 0 && --s_input_route_remaining == 0) {
            if (++s_input_route_index < s_input_route_count)
                s_input_route_remaining = s_input_route[s_input_route_index].frames;
            else
                route_stop();
        }
        return buttons;
    }
    return take_override(&s_input_override, &s_input_frames);
}

int debug_server_get_input_override_port2(void) { return take_override(&s_input_override_p2, &s_input_frames_p2); }

int debug_server_get_axis_override(int *axes) {
    if (!s_axis_override) return 0;
    // Packs one byte per axis, lx lowest and ry highest: lx at 0 with the rest centred gives the
    // bits 0x80808000.
    if (axes) *axes = s_axis_st[0] | s_axis_st[1] << 8 | s_axis_st[2] << 16 | s_axis_st[3] << 24;
    return 1;
}

// Returns 0 and leaves the outputs alone while the host layer is off. Each output pointer may be
// null if the caller does not need it.
int debug_server_get_host_pad(uint16_t *buttons, uint8_t *axes, uint8_t *lt, uint8_t *rt) {
    if (!s_host_layer) return 0;
    if (buttons) *buttons = s_host_buttons;
    if (axes) memcpy(axes, s_host_axes, sizeof s_host_axes);
    if (lt) *lt = s_host_lt;
    if (rt) *rt = s_host_rt;
    return 1;
}

int debug_server_get_trigger_override(int *lt, int *rt) {
    if (!s_trigger_override) return 0;
    if (lt) *lt = s_trigger_lt;
    if (rt) *rt = s_trigger_rt;
    return 1;
}

// Not tied to the button countdown: the type stays in force after a timed press ends, until a
// later command changes it.
int debug_server_get_pad_type_override(void) { return s_pad_type_override; }
int debug_server_turbo_enabled(void) { return s_turbo_enabled; }
