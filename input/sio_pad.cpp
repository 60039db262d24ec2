// input/sio_pad.cpp — the controller protocol (digital pad, DualShock, JogCon, NeGcon; configuration mode,
// analog lock and rumble maps) and the per-port pad state the host sets between guest frames.
#include "input/sio.h"

#include "input/sio_internal.h"

#include <cstring>

// Answers a guest's controller polls byte by byte and holds the pad state the host sets.
// pad_process_byte picks a handler from g_sio.frame.state: 0x01 opens a frame, the next byte is
// the command and builds the response, and later bytes carry parameters in while the response goes
// out. Handlers finish through reply or end_frame, which leave the answer in g_sio.rx and
// g_sio.stat. Host setters write to g_sio.pad directly, but a type request waits for an idle byte.
// When nonzero, this flag lets configuration commands be answered outside configuration mode and
// makes stream_byte ignore mode and lock changes.
int32_t g_pad_legacy_cfg;

namespace {

constexpr uint8_t k_id_digital = 0x41;
constexpr uint8_t k_id_analog = 0x73;
constexpr uint8_t k_id_jogcon = 0xE3;
constexpr uint8_t k_id_negcon = 0x23;
constexpr uint8_t k_id_config = 0xF3;
constexpr uint8_t k_no_request = 0xFF;

bool valid_port(int32_t port)
{
    return port == 0 || port == 1;
}

// The range test comes first, so the shift never sees a negative or oversized port.
bool connected(int32_t port)
{
    return valid_port(port) && (g_sio.connected >> port) & 1;
}

// Sets the ready, received and done bits together (0x0007). Bits are only ORed in, so with ack
// false an acknowledge bit that is already set stays set.
void reply(uint8_t rx, bool ack)
{
    g_sio.rx = rx;
    g_sio.stat |= 0x0007;
    if (ack)
        g_sio.stat |= k_stat_ack;
}

// Sends the last byte of a frame without an acknowledge, which tells the guest that no more bytes
// follow.
void end_frame(uint8_t rx)
{
    sio_pad_frame_idle();
    reply(rx, false);
}

// A map entry of 0xFF drives no motor, so parameter bytes of a 0x42 poll have no rumble effect
// until command 0x4D writes 0x00 or 0x01 into the map.
void clear_rumble(SioPadPort &p)
{
    std::memset(p.rumble_map, 0xFF, sizeof p.rumble_map);
    p.rumble_small = 0;
    p.rumble_large = 0;
}

void reset_port(SioPadPort &p)
{
    p = SioPadPort{};
    p.analog_device = 1;
    p.config_capable = 1;
    p.type_request = k_no_request;
    // Button bits are active low, so 0xFFFF means nothing is pressed.
    p.buttons = 0xFFFF;
    std::memset(p.stick, 0x80, sizeof p.stick);
    clear_rumble(p);
}

// Configuration mode hides the real type behind 0xF3. NeGcon is not handled here, because
// command_byte answers for type 3 before asking for an ID.
uint8_t pad_id(const SioPadPort &p)
{
    if (p.in_config)
        return k_id_config;
    return p.type == 2 ? k_id_jogcon : p.type == 1 ? k_id_analog : k_id_digital;
}

// Bytes 4..7 of a JogCon 0x42/0x43 reply: the steering position, its sign and the turn direction.
void jogcon_body(SioPadPort &p, uint8_t *r)
{
    // Recentres the stick byte around zero: 0x90 gives 16, sent as 0x10 with sign byte 0x00, and
    // 0x70 gives -16, sent as 0xF0 with sign byte 0xFF.
    const int8_t s = int8_t(uint8_t(p.stick[0] - 128));
    r[4] = uint8_t(s);
    r[5] = s < 0 ? 0xFF : 0x00;
    // The high nibble echoes the motor command and the low bits give the turn since the last
    // reply. With jog_motor 3, moving from 0 to 16 yields 0x31, and moving back yields 0x32.
    r[6] = uint8_t(p.jog_motor * 16 + (s > p.jog_last ? 1 : 0) + (s < p.jog_last ? 2 : 0));
    r[7] = 0;
    // Each reply moves the reference point, so a second poll at the same position reports no turn.
    p.jog_last = s;
}

// A 0x42-style reply: ID, 0x5A, buttons, then the JogCon body or the sticks for pads that send them.
void read_reply(SioPadPort &p, SioPadFrame &f, uint8_t id)
{
    f.response[0] = id;
    f.response[1] = 0x5A;
    f.response[2] = uint8_t(p.buttons);
    f.response[3] = uint8_t(p.buttons >> 8);
    f.length = 4;
    if (p.type == 2) {
        jogcon_body(p, f.response);
        f.length = 8;
    } else if (p.in_config || p.type == 1) {
        // The right stick goes out before the left. Configuration mode sends the sticks even for a
        // digital pad, making its reply 8 bytes instead of 4.
        f.response[4] = p.stick[2];
        f.response[5] = p.stick[3];
        f.response[6] = p.stick[0];
        f.response[7] = p.stick[1];
        f.length = 8;
    }
}

void set_reply(SioPadFrame &f, const uint8_t (&bytes)[8])
{
    std::memcpy(f.response, bytes, 8);
    f.length = 8;
}

// Table A (legacy) and table B (configuration mode); false for a command the pad does not answer.
bool config_reply(const SioPadPort &p, SioPadFrame &f, uint8_t command, bool legacy)
{
    const uint8_t m = p.type != 0 ? 0x01 : 0x00;
    // Legacy mode gives a JogCon the same tables as the other pads; only configuration mode
    // selects its own.
    const bool jog = !legacy && p.type == 2;
    switch (command) {
    case 0x44:
        if (legacy)
            return false;
        set_reply(f, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        return true;
    case 0x45:
        if (jog)
            set_reply(f, {0xF3, 0x5A, 0x01, 0x02, 0x01, 0x01, 0x01, 0x00});
        else
            set_reply(f, {0xF3, 0x5A, 0x03, m, 0x01, 0x02, 0x01, 0x00});
        return true;
    case 0x46:
        if (jog)
            set_reply(f, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        else
            set_reply(f, {0xF3, 0x5A, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
        return true;
    case 0x47:
        set_reply(f, {0xF3, 0x5A, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00});
        return true;
    case 0x4C:
        if (jog)
            set_reply(f, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        else
            set_reply(f, {0xF3, 0x5A, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
        return true;
    case 0x4D:
        if (legacy) {
            set_reply(f, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        } else {
            f.response[0] = 0xF3;
            f.response[1] = 0x5A;
            // The map is copied when the command arrives, so the guest reads back the old entries
            // while stream_byte stores the new ones.
            std::memcpy(f.response + 2, p.rumble_map, 6);
            f.length = 8;
        }
        return true;
    case 0x4F:
        if (legacy)
            return false;
        set_reply(f, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        return true;
    default:
        return false;
    }
}

// Applies pending type changes on both ports before looking at the byte, so a change requested by
// the host lands between frames and never alters a response in progress.
void idle_byte(uint8_t b)
{
    for (int32_t port = 0; port < 2; ++port) {
        SioPadPort &p = g_sio.pad[port];
        const uint8_t r = p.type_request;
        if (r == k_no_request || p.in_config)
            continue;
        // A locked pad keeps its request pending unless the change goes to or from NeGcon. Locked
        // analog to digital waits; locked analog to NeGcon goes through, and pad_commit_type then
        // drops the lock.
        if (p.locked && (p.type == 3) == (r == 3))
            continue;
        pad_commit_type(port, r);
        p.type_request = k_no_request;
    }
    const int32_t slot = g_sio.selected_slot;
    // Only 0x01 on a connected, selected port opens a frame. Other bytes read 0xFF with no
    // acknowledge, as if no pad were there.
    if (b == 0x01 && connected(slot)) {
        g_sio.frame.active_port = slot;
        g_sio.frame.state = 1;
        reply(0xFF, true);
    } else {
        reply(0xFF, false);
    }
}

void command_byte(uint8_t b)
{
    SioPadFrame &f = g_sio.frame;
    f.command = b;
    // Response byte 0, the ID, is sent from this function, so streaming starts at index 1.
    f.index = 1;
    const int32_t port = f.active_port;
    if (!connected(port)) {
        end_frame(0xFF);
        return;
    }
    SioPadPort &p = g_sio.pad[port];
    // NeGcon answers only the 0x42 poll. Other commands get its ID without an acknowledge, so it
    // cannot enter configuration mode.
    if (p.type == 3) {
        const uint8_t r[8] = {k_id_negcon,       0x5A,         uint8_t(p.buttons), uint8_t(p.buttons >> 8),
                              p.stick[0],        p.negcon[0],  p.negcon[1],        p.negcon[2]};
        std::memcpy(f.response, r, 8);
        if (b == 0x42) {
            f.length = 8;
            f.state = 2;
            reply(k_id_negcon, true);
        } else {
            end_frame(k_id_negcon);
        }
        return;
    }
    const uint8_t id = pad_id(p);
    if (b == 0x42) {
        read_reply(p, f, id);
        f.state = 2;
        reply(id, true);
        return;
    }
    // A pad without configuration support still answers 0x42 above, but ends the frame with 0xFF
    // for anything else.
    if (!p.config_capable) {
        end_frame(0xFF);
        return;
    }
    if (b == 0x43) {
        // Outside configuration mode 0x43 returns live input like 0x42, and for a JogCon that also
        // moves jog_last. The switch into the mode happens later, when stream_byte sees the
        // parameter.
        if (g_pad_legacy_cfg || p.in_config) {
            set_reply(f, {0xF3, 0x5A, 0, 0, 0, 0, 0, 0});
        } else {
            read_reply(p, f, id);
        }
        f.state = 2;
        reply(f.response[0], true);
        return;
    }
    if ((g_pad_legacy_cfg || p.in_config) && config_reply(p, f, b, g_pad_legacy_cfg != 0)) {
        f.state = 2;
        reply(k_id_config, true);
        return;
    }
    // The pad has sent its ID while the command came in; an unanswered command gets no acknowledge.
    end_frame(id);
}

// Handles parameter bytes 2 to 7, which map to rumble entries 0 to 5. It must run before
// stream_byte fetches its output, since it may rewrite response bytes that are still to be sent.
void jogcon_parameter(SioPadPort &p, SioPadFrame &f, uint8_t i, uint8_t b)
{
    const uint8_t entry = uint8_t(i - 2);
    switch (f.command) {
    case 0x42:
        // An entry of 0x00 routes the byte to the wheel motor instead of the small rumble motor,
        // and only the high nibble counts: 0x35 stores 3.
        if (p.rumble_map[entry] == 0x00)
            p.jog_motor = uint8_t(b >> 4);
        else if (p.rumble_map[entry] == 0x01)
            p.rumble_large = b;
        break;
    case 0x4D:
        p.rumble_map[entry] = b;
        break;
    case 0x46:
        // The parameter at index 2 selects which data block fills bytes 4 to 7, in time because
        // those bytes go out two steps later.
        if (i == 2 && b == 0) {
            const uint8_t r[4] = {0x01, 0x02, 0x00, 0x0A};
            std::memcpy(f.response + 4, r, 4);
        } else if (i == 2 && b == 1) {
            const uint8_t r[4] = {0x01, 0x01, 0x01, 0x14};
            std::memcpy(f.response + 4, r, 4);
        }
        break;
    case 0x47:
        if (i == 2 && b != 0)
            std::memset(f.response + 4, 0, 4);
        break;
    case 0x4C:
        if (i == 2 && b == 0)
            f.response[5] = 0x04;
        else if (i == 2 && b == 1)
            f.response[4] = 0x03;
        break;
    default:
        break;
    }
}

// Takes the parameter first and then sends the response byte of the same index. For a digital pad
// polled with 0x42, indexes 1 and 2 return 0x5A and the low buttons with an acknowledge, and index
// 3 returns the high buttons and ends the frame.
void stream_byte(uint8_t b)
{
    SioPadFrame &f = g_sio.frame;
    const uint8_t i = f.index;
    int32_t port = f.active_port;
    // Parameters fall back to the selected slot when the frame has no valid port; the mode and
    // lock handling below does not.
    if (!valid_port(port))
        port = valid_port(g_sio.selected_slot) ? g_sio.selected_slot : -1;
    if (port >= 0 && i >= 2 && i <= 7) {
        SioPadPort &p = g_sio.pad[port];
        if (p.type == 2) {
            jogcon_parameter(p, f, i, b);
        } else if (f.command == 0x4D) {
            p.rumble_map[i - 2] = b;
        } else if (f.command == 0x42 && p.type != 3) {
            // With a map starting 0x00, 0x01, byte 2 drives the small motor and byte 3 the large
            // one. A digital pad's 4-byte reply reaches only these two entries.
            if (p.rumble_map[i - 2] == 0x00)
                p.rumble_small = b;
            else if (p.rumble_map[i - 2] == 0x01)
                p.rumble_large = b;
        }
    }
    if (!g_pad_legacy_cfg && valid_port(f.active_port)) {
        SioPadPort &p = g_sio.pad[f.active_port];
        if (f.command == 0x43 && i == 2) {
            // Any value but 0x01 leaves configuration mode. The response was built earlier, so the
            // new mode first shows in the next frame's ID.
            p.in_config = b == 0x01;
        } else if (f.command == 0x44 && i == 2) {
            // Bypasses pad_commit_type: rumble and JogCon state stay.
            p.type = b == 0x01 ? p.analog_device : 0;
            // The guest's choice of mode cancels a host request that is still waiting.
            p.type_request = k_no_request;
        } else if (f.command == 0x44 && i == 3) {
            if (b == 0x03)
                p.locked = 1;
            else if (b == 0x02)
                p.locked = 0;
        }
    }
    if (i < f.length) {
        const uint8_t rx = f.response[i];
        f.index = uint8_t(i + 1);
        if (f.index == f.length)
            end_frame(rx);
        else
            reply(rx, true);
    } else {
        end_frame(0xFF);
    }
}

} // namespace

// Leaves active_port and the response bytes as they were; callers that need those cleared do it
// themselves.
void sio_pad_frame_idle(void)
{
    g_sio.frame.state = 0;
    g_sio.frame.length = 0;
    g_sio.frame.index = 0;
    g_sio.frame.command = 0;
}

// Leaves both ports disconnected, so pads stay silent until the host connects them.
void sio_pad_reset_all(void)
{
    for (SioPadPort &p : g_sio.pad)
        reset_port(p);
    g_sio.connected = 0;
    g_sio.frame = SioPadFrame{};
    g_sio.frame.active_port = -1;
}

void pad_process_byte(uint8_t b)
{
    switch (g_sio.frame.state) {
    case 0:
        idle_byte(b);
        break;
    case 1:
        command_byte(b);
        break;
    case 2:
        stream_byte(b);
        break;
    default:
        end_frame(0xFF);
        break;
    }
}

// Changes the type at once, whatever the lock or configuration mode. The comparisons need the old
// p.type, so the assignment comes last.
void pad_commit_type(int32_t port, uint8_t type)
{
    if (!valid_port(port))
        return;
    SioPadPort &p = g_sio.pad[port];
    if (type != p.type) {
        p.jog_last = 0;
        p.jog_motor = 0;
    }
    // Crossing between NeGcon and the other types drops configuration mode, lock and rumble map; a
    // change among types 0 to 2 keeps them.
    if ((p.type == 3) != (type == 3)) {
        p.in_config = 0;
        p.locked = 0;
        clear_rumble(p);
    }
    // Remembers the last analog kind, so that a guest switching to digital and back with 0x44 gets
    // a JogCon again if it had one.
    if (type == 1 || type == 2)
        p.analog_device = type;
    p.type = type;
}

void sio_set_pad_connected(int32_t port, bool on)
{
    if (!valid_port(port))
        return;
    if (on) {
        g_sio.connected |= uint8_t(1u << port);
        return;
    }
    // Unplugging stops the motors but keeps type, lock and rumble map for a reconnect. stream_byte
    // does not test the connection, so a response already streaming runs to its end.
    g_sio.connected &= uint8_t(~(1u << port));
    SioPadPort &p = g_sio.pad[port];
    p.rumble_small = 0;
    p.rumble_large = 0;
    p.jog_last = 0;
    p.jog_motor = 0;
}

void sio_connect_pad(int32_t port)
{
    if (valid_port(port))
        g_sio.connected |= uint8_t(1u << port);
}

void sio_set_pad_config_capable(int32_t port, bool on)
{
    if (!valid_port(port))
        return;
    SioPadPort &p = g_sio.pad[port];
    p.config_capable = on ? 1 : 0;
    // Configuration mode must end here, because command_byte would no longer answer the 0x43
    // needed to leave it.
    if (!on) {
        p.in_config = 0;
        p.rumble_small = 0;
        p.rumble_large = 0;
    }
}

void sio_set_pad_state_slot(int32_t port, uint16_t buttons)
{
    if (valid_port(port))
        g_sio.pad[port].buttons = buttons;
}

void sio_set_pad_state(uint16_t buttons)
{
    sio_set_pad_state_slot(0, buttons);
}

void sio_set_pad_sticks(int32_t port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    if (!valid_port(port))
        return;
    uint8_t *s = g_sio.pad[port].stick;
    s[0] = lx;
    s[1] = ly;
    s[2] = rx;
    s[3] = ry;
}

void sio_set_pad_negcon(int32_t port, uint8_t i, uint8_t ii, uint8_t l)
{
    if (!valid_port(port))
        return;
    uint8_t *n = g_sio.pad[port].negcon;
    n[0] = i;
    n[1] = ii;
    n[2] = l;
}

// Queues a type for idle_byte to apply; values above 3 become digital. Asking for the current type
// cancels a waiting request: on an analog pad, requesting 0 and then 1 leaves nothing pending.
void sio_request_pad_type(int32_t port, uint32_t type)
{
    if (!valid_port(port))
        return;
    if (type > 3)
        type = 0;
    SioPadPort &p = g_sio.pad[port];
    if (type == 2)
        p.config_capable = 1;
    p.type_request = type == p.type ? k_no_request : uint8_t(type);
}

// Applies the type immediately, past any lock, and drops a waiting request so that it cannot undo
// this choice at the next idle byte.
void sio_set_pad_type(int32_t port, uint32_t type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    if (!valid_port(port))
        return;
    if (type >= 4)
        type = 0;
    if (type == 2)
        g_sio.pad[port].config_capable = 1;
    pad_commit_type(port, uint8_t(type));
    g_sio.pad[port].type_request = k_no_request;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
}

// Picks type 1 for analog, not analog_device, so a JogCon becomes an ordinary analog pad.
void sio_set_pad_analog(int32_t port, bool analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry)
{
    if (!valid_port(port))
        return;
    pad_commit_type(port, analog ? 1 : 0);
    g_sio.pad[port].type_request = k_no_request;
    sio_set_pad_sticks(port, lx, ly, rx, ry);
}

void sio_set_legacy_cfg(bool on)
{
    g_pad_legacy_cfg = on ? 1 : 0;
    // Legacy mode ignores the 0x43 parameter, so a pad left in configuration mode could not get
    // out.
    g_sio.pad[0].in_config = 0;
    g_sio.pad[1].in_config = 0;
}

void sio_set_multitap(int32_t)
{
}

void sio_set_multitap_port(int32_t)
{
}

void sio_set_multitap_analog(bool on)
{
    g_sio.multitap_analog = on ? 1 : 0;
}

// Brings both ports to a common starting point: connected, digital, unlocked, centred and with no
// buttons held. Unlike sio_pad_reset_all, it selects port 0 and plugs both pads in.
void sio_netplay_canonicalize_session_pads(void)
{
    sio_pad_frame_idle();
    std::memset(g_sio.frame.response, 0, sizeof g_sio.frame.response);
    g_sio.selected_slot = 0;
    g_sio.frame.active_port = 0;
    // Only a pad transfer is released; a card that is the active device stays so.
    if (g_sio.active_device == k_sio_device_pad)
        g_sio.active_device = k_sio_device_none;
    g_sio.connected = 0x03;
    for (int32_t port = 0; port < 2; ++port) {
        pad_commit_type(port, 0);
        SioPadPort &p = g_sio.pad[port];
        clear_rumble(p);
        p.in_config = 0;
        p.locked = 0;
        p.analog_device = 1;
        p.type_request = k_no_request;
        std::memset(p.stick, 0x80, sizeof p.stick);
        p.buttons = 0xFFFF;
        p.config_capable = 1;
    }
}

// Either pointer may be null. A disconnected or invalid port reports both motors as off.
void sio_get_pad_rumble(int32_t port, uint8_t *small, uint8_t *large)
{
    const bool on = connected(port);
    if (small)
        *small = on ? g_sio.pad[port].rumble_small : 0;
    if (large)
        *large = on ? g_sio.pad[port].rumble_large : 0;
}

uint32_t sio_get_pad_buttons(void)
{
    return g_sio.pad[0].buttons;
}

int32_t sio_get_pad_buttons_slot(int32_t port)
{
    // Button values span 0 to 0xFFFF, so -1 cannot be mistaken for a real state.
    return valid_port(port) ? g_sio.pad[port].buttons : -1;
}

bool sio_get_pad_connected(int32_t port)
{
    return connected(port);
}

// Returns the full type, 0 to 3, rather than a yes or no, so a NeGcon gives 3.
uint32_t sio_get_pad_analog(int32_t port)
{
    return valid_port(port) ? g_sio.pad[port].type : 0;
}

bool sio_get_pad_mode_locked(int32_t port)
{
    return valid_port(port) && g_sio.pad[port].locked;
}

void sio_get_pad_sticks(int32_t port, uint8_t out[4])
{
    if (!out)
        return;
    // An invalid port reads as centred sticks, so callers see no movement.
    if (valid_port(port))
        std::memcpy(out, g_sio.pad[port].stick, 4);
    else
        std::memset(out, 0x80, 4);
}

void sio_get_pad_negcon(int32_t port, uint8_t out[3])
{
    if (!out)
        return;
    if (valid_port(port))
        std::memcpy(out, g_sio.pad[port].negcon, 3);
    else
        std::memset(out, 0, 3);
}

int32_t sio_get_legacy_cfg(void)
{
    return g_pad_legacy_cfg;
}

int32_t sio_get_multitap(void)
{
    return 0;
}

int32_t sio_get_multitap_port(void)
{
    return 0;
}

int32_t sio_pad_on_multitap(void)
{
    return 0;
}

int32_t sio_get_multitap_analog(void)
{
    return g_sio.multitap_analog;
}

uint8_t sio_get_pad_type_request(int32_t port)
{
    return valid_port(port) ? g_sio.pad[port].type_request : k_no_request;
}

uint8_t sio_get_pad_rumble_map(int32_t port, int32_t entry)
{
    return valid_port(port) && entry >= 0 && entry < 6 ? g_sio.pad[port].rumble_map[entry] : 0xFF;
}

bool sio_get_pad_config_mode(int32_t port)
{
    return valid_port(port) && g_sio.pad[port].in_config;
}

bool sio_get_pad_config_capable(int32_t port)
{
    return valid_port(port) && g_sio.pad[port].config_capable;
}

uint8_t sio_get_pad_analog_device(int32_t port)
{
    return valid_port(port) ? g_sio.pad[port].analog_device : 1;
}
