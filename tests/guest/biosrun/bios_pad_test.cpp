// The kernel's pad exchange on the real serial port: the pad program runs through the compiled OpenBIOS
// with pads plugged in, and the buffers its vblank element fills must hold what the devices answer when the
// host exchanges with them itself, polling every cycle and waiting out a long ACK window.
#include "tests/guest/biosrun/bios_machine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/interrupts.h"
#include "input/sio.h"

namespace {

enum PadKind { k_none, k_digital, k_analog };

struct PadPlug {
    PadKind kind;
    uint16_t buttons; // active low
    uint8_t stick[4]; // rx, ry, lx, ly as the analog pad sends them
};

void plug(int32_t port, const PadPlug &p)
{
    sio_set_pad_connected(port, p.kind != k_none);
    if (p.kind == k_none)
        return;
    sio_set_pad_analog(port, p.kind == k_analog, p.stick[2], p.stick[3], p.stick[0], p.stick[1]);
    sio_set_pad_state_slot(port, p.buttons);
}

constexpr uint32_t k_window = 20000; // far past any device's RX and ACK

// One byte as the kernel's exchange makes it, every cycle looked at: RX, or -1 without the wanted ACK.
int host_exchange(uint16_t ctrl, uint8_t tx, bool want_ack)
{
    sio_write(k_sio_data, tx);
    for (uint32_t n = 0; n < k_window && !(sio_read(k_sio_stat) & 2); ++n)
        sio_tick(1);
    const int rx = int(sio_read(k_sio_data));
    if (!want_ack)
        return rx;
    uint32_t n = 0;
    for (; n < k_window && !(i_stat & 0x80u); ++n)
        sio_tick(1);
    if (!(i_stat & 0x80u))
        return -1;
    i_stat &= ~0x80u;
    sio_write(k_sio_ctrl, ctrl | 0x10u);
    return rx;
}

// The first eight bytes of a 0x22-byte pad buffer after one exchange with the port (the kernel's rules for
// status, ID and data bytes), starting from the buffer InitPad leaves.
std::vector<uint8_t> host_pad_bytes(uint32_t port)
{
    std::vector<uint8_t> buf(0x22, 0xFF);
    const uint16_t ctrl = uint16_t(0x1003u | port << 13);
    sio_write(k_sio_ctrl, ctrl);
    int id = -1;
    if (host_exchange(ctrl, 0x01, true) >= 0 && (id = host_exchange(ctrl, 0x42, true)) >= 0 &&
        host_exchange(ctrl, 0x00, true) == 0x5A) {
        const uint32_t count = (id & 0xF) ? uint32_t(id & 0xF) * 2 : 32;
        buf[0] = 0x00;
        buf[1] = uint8_t(id);
        for (uint32_t i = 0; i < count; ++i) {
            const int rx = host_exchange(ctrl, 0x00, i + 1 < count);
            if (2 + i < buf.size())
                buf[2 + i] = uint8_t(rx);
            if (rx < 0)
                break;
        }
    } else {
        buf[0] = 0xFF;
        if (id >= 0)
            buf[1] = uint8_t(id);
    }
    sio_write(k_sio_ctrl, 0);
    buf.resize(8);
    return buf;
}

std::vector<uint8_t> guest_pad_bytes(const BiosRunResult &r, uint32_t port)
{
    std::vector<uint8_t> buf;
    for (uint32_t w = 0; w < 2; ++w)
        for (uint32_t b = 0; b < 4; ++b)
            buf.push_back(uint8_t(r.result_block[6 + 2 * port + w] >> (8 * b)));
    return buf;
}

} // namespace

TEST(BiosPad, TheVblankExchangeLeavesWhatThePadsAnswer)
{
    struct Case {
        const char *name;
        PadPlug port1, port2;
        uint8_t status1, id1, status2, id2;
    };
    const Case cases[] = {
        {"digital, empty", {k_digital, 0xBEEF, {}}, {k_none, 0, {}}, 0x00, 0x41, 0xFF, 0xFF},
        {"empty, digital", {k_none, 0, {}}, {k_digital, 0x7FFE, {}}, 0xFF, 0xFF, 0x00, 0x41},
        {"analog, digital", {k_analog, 0xF00F, {0x10, 0x20, 0xC0, 0xF0}}, {k_digital, 0xFFFF, {}}, 0x00, 0x73,
         0x00, 0x41},
        {"empty, empty", {k_none, 0, {}}, {k_none, 0, {}}, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sio_init();
        plug(0, c.port1);
        plug(1, c.port2);
        CPUState ctx{};
        BiosRunOptions o;
        o.exe = GUEST_EXE;
        o.boot_skip = true;
        o.max_vblanks = 200;
        const BiosRunResult r = bios_run(&ctx, o);
        ASSERT_TRUE(r.returned) << r.vblanks << " vblanks\nconsole:\n" << r.console;
        ASSERT_EQ(r.result_block[1], 1u) << bios_describe_block(r.result_block);
        const std::vector<uint8_t> guest1 = guest_pad_bytes(r, 0), guest2 = guest_pad_bytes(r, 1);
        EXPECT_EQ(guest1[0], c.status1);
        EXPECT_EQ(guest1[1], c.id1);
        EXPECT_EQ(guest2[0], c.status2);
        EXPECT_EQ(guest2[1], c.id2);
        if (c.port1.kind != k_none) {
            EXPECT_EQ(guest1[2] | guest1[3] << 8, c.port1.buttons);
        }
        if (c.port2.kind != k_none) {
            EXPECT_EQ(guest2[2] | guest2[3] << 8, c.port2.buttons);
        }
        EXPECT_EQ(guest1, host_pad_bytes(0));
        EXPECT_EQ(guest2, host_pad_bytes(1));
    }
}
