// Drives the serial port as a guest pad or card driver does: select a port, write each byte, let the clock
// run until the byte has crossed the wire, read the answer, wait for the ACK and acknowledge it.
#pragma once
#include "input/sio.h"

#include "fakes/core_fakes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SioByte {
    uint8_t rx;
    bool ack;
};

inline constexpr uint16_t k_ctrl_frame = 0x1003;  // TX enable, select, ACK interrupt enable

inline void sio_select(int32_t port)
{
    sio_write(k_sio_ctrl, k_ctrl_frame | (port ? 0x2000u : 0u));
}

inline void sio_deselect(void)
{
    sio_write(k_sio_ctrl, 0);
}

// One byte: the answer and whether the device acknowledged it (ACK bit and interrupt 7 after 170 cycles).
inline SioByte sio_exchange(uint8_t tx)
{
    const size_t irqs = g_core_fakes.irqs.size();
    sio_write(k_sio_data, tx);
    sio_advance(k_sio_byte_cycles);
    const uint8_t rx = uint8_t(sio_read(k_sio_data));
    sio_advance(k_sio_ack_cycles);
    const bool ack = (sio_peek_stat() & 0x0080) != 0;
    const bool irq = g_core_fakes.irqs.size() > irqs;
    if (ack || irq)
        sio_write(k_sio_ctrl, uint32_t(sio_peek_ctrl()) | 0x0010u);  // acknowledge
    return {rx, ack && irq};
}

struct SioFrame {
    std::vector<uint8_t> rx;
    std::vector<bool> ack;
};

// A whole frame on one port; select falls afterwards unless keep_selected.
inline SioFrame sio_frame(int32_t port, const std::vector<uint8_t> &tx, bool keep_selected = false)
{
    SioFrame f;
    sio_select(port);
    for (uint8_t b : tx) {
        const SioByte r = sio_exchange(b);
        f.rx.push_back(r.rx);
        f.ack.push_back(r.ack);
    }
    if (!keep_selected)
        sio_deselect();
    return f;
}

// Acknowledged on every byte but the last: the device ends the frame itself.
inline std::vector<bool> acks_but_last(size_t n)
{
    std::vector<bool> v(n, true);
    if (n)
        v.back() = false;
    return v;
}
