// The machine-state digests against the whole runtime: a digest is of the guest's moment, not of how far the
// devices that only count down were left behind the clock by the services before it (a restored run has none
// behind).
#include "state/netplay_state_digest.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/psx_cycles.h"
#include "core/psx_service.h"
#include "core/psx_service_io.h"
#include "tests/state/state_machine.h"

namespace {

struct Digests {
    CoreDigestParts core;
    uint32_t cdrom, aux;
    SioDigestParts sio;
};

Digests digests(const CPUState *cpu) {
    Digests d{};
    netplay_core_digest_parts(cpu, &d.core);
    d.cdrom = netplay_cdrom_digest();
    d.aux = netplay_aux_digest();
    netplay_sio_digest_parts(&d.sio);
    return d;
}

uint16_t counter0(void) {
    uint16_t counter[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(counter, mode, target, toggle, frac);
    return counter[0];
}

uint64_t serial_shift_left(void) {
    SioPaceState p{};
    sio_get_pace_state(&p);
    return p.shift_remaining;
}

}  // namespace

// Services where only the DMA has events leave the serial port, drive, counters and vblank clock behind; a
// digest taken then must equal the one taken once they are brought to the clock, part by part.
TEST(NetplayStateDigest, DigestsDoNotSeeHowFarTheDevicesLagBehindTheClock) {
    struct Case {
        const char *name;
        std::function<void()> start;
        uint32_t step;                       // cycles of each of three services
        std::function<uint64_t()> standing;  // read without bringing the device up: moves when it lagged
    };
    const Case cases[] = {
        {"counter 0 towards its target",
         [] {
             psx_write_word(0x1F801108u, 0xC000u);
             psx_write_word(0x1F801104u, 0x0058u);
         },
         7000, [] { return uint64_t(counter0()); }},
        {"a serial byte shifting out",
         [] {
             psx_write_half(0x1F80104Au, 0x1003u);  // TX enabled, DTR, the pad port
             psx_write_byte(0x1F801040u, 0x01u);
         },
         100, serial_shift_left},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CPUState cpu;
        state_machine_boot(&cpu);
        c.start();
        for (int i = 0; i < 3; ++i) {
            psx_advance_cycles(c.step);
            psx_devices_service_to_now();
        }
        const uint64_t behind = c.standing();
        const Digests lagging = digests(&cpu);
        psx_devices_others_to_clock();
        ASSERT_NE(behind, c.standing()) << "the device does not lag";
        const Digests current = digests(&cpu);
        EXPECT_EQ(lagging.core.clock, current.core.clock);
        EXPECT_EQ(lagging.core.timers, current.core.timers);
        EXPECT_EQ(lagging.core.combined, current.core.combined);
        EXPECT_EQ(lagging.cdrom, current.cdrom);
        EXPECT_EQ(lagging.aux, current.aux);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(lagging.sio.parts[i], current.sio.parts[i]) << "serial part " << i;
    }
}
