// A port-level harness for the CD-ROM controller: the guest's register accesses, the core's device
// service loop (advance to the next event the drive asks for, at most 16384 cycles at a time) and a
// DMA channel 3 that takes words while it runs.
#pragma once
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "disc/cdrom.h"
#include "fakes/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace cdrom_test {

struct Response {
    int type = 0;                // 1..5, 0 when none came
    std::vector<uint8_t> bytes;
    uint64_t cycle = 0;          // when the interrupt controller saw it
};

class Drive {
public:
    void boot(const std::string &path)
    {
        fakes::reset();
        fakes::reset_devices();
        psx_cycle_count = 1000;
        cdrom_set_speed(1);
        cdrom_init(path.empty() ? nullptr : path.c_str());
        dma_words.clear();
    }

    uint8_t read(uint32_t offset) { return uint8_t(cdrom_read(0x1F801800 + offset)); }
    void write(uint32_t offset, uint8_t value) { cdrom_write(0x1F801800 + offset, value); }
    void index(uint8_t i) { write(0, i); }

    void send(uint8_t cmd, std::vector<uint8_t> params = {})
    {
        index(0);
        for (uint8_t p : params)
            write(2, p);
        write(1, cmd);
    }

    int flag()
    {
        index(1);
        return read(3) & 7;
    }

    std::vector<uint8_t> response()
    {
        std::vector<uint8_t> out;
        index(0);
        while (read(0) & 0x20)
            out.push_back(read(1));
        return out;
    }

    void ack(uint8_t bits = 0x07)
    {
        index(1);
        write(3, bits);
    }

    // Runs the device service loop for `cycles`.
    void run(uint64_t cycles)
    {
        const uint64_t end = psx_cycle_count + cycles;
        while (psx_cycle_count < end)
            step(end);
    }

    // Runs until the interrupt controller sees a CD-ROM interrupt (or `limit` cycles pass); reads the
    // type and response bytes, and acknowledges unless told not to.
    Response wait(uint64_t limit = 200000000, bool acknowledge = true)
    {
        const size_t seen = fakes::irqs.size();
        const uint64_t end = psx_cycle_count + limit;
        while (fakes::irqs.size() == seen && psx_cycle_count < end)
            step(end);
        Response r;
        if (fakes::irqs.size() == seen)
            return r;
        r.cycle = fakes::irqs[seen].cycle;
        r.type = flag();
        r.bytes = response();
        if (acknowledge)
            ack();
        return r;
    }

    Response command(uint8_t cmd, std::vector<uint8_t> params = {})
    {
        send(cmd, std::move(params));
        return wait();
    }

    // The guest's sector transfer: request data, take `words` words by DMA.
    std::vector<uint8_t> dma_sector(uint32_t words)
    {
        index(0);
        write(3, 0x80);
        std::vector<uint8_t> out;
        for (uint32_t i = 0; i < words && cdrom_dma_ready(); ++i) {
            const uint32_t w = cdrom_dma_read();
            for (int b = 0; b < 4; ++b)
                out.push_back(uint8_t(w >> (8 * b)));
        }
        return out;
    }

    std::vector<uint32_t> dma_words;

private:
    void step(uint64_t end)
    {
        uint64_t n = cdrom_cycles_to_irq(0xFF);
        n = std::clamp<uint64_t>(n, 1, 16384);
        n = std::min(n, end - psx_cycle_count);
        psx_cycle_count += n;
        cdrom_advance(uint32_t(n));
        while (fakes::dma_active && cdrom_dma_ready())
            dma_words.push_back(cdrom_dma_read());
    }
};

inline std::vector<uint8_t> msf(uint32_t lba)
{
    const uint32_t a = lba + 150;
    auto bcd = [](uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); };
    return {bcd(a / 4500), bcd((a / 75) % 60), bcd(a % 75)};
}

} // namespace cdrom_test
