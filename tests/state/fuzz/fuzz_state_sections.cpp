// Fuzz target: every device's save-state section through the loader's path: the validator first, then the
// reader. They must agree, a section either is refused whole or loads, and a loaded device runs on for a
// while from what it took. The first input byte picks the device; every run starts from the same machine.
#include "core/dma.h"
#include "core/memory.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "input/sio.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "state/snapshot_section.h"

#include <cstdio>
#include <vector>

namespace {

struct Device {
    const SnapshotSectionApi *section;
    void (*run)(void);  // what the machine does with the device between two frames, in short
};

void run_gpu()
{
    (void)gpu_read_gpustat();
    (void)gpu_read_gpuread();
}
void run_cdrom()
{
    for (uint32_t port = 0; port < 4; ++port)
        (void)cdrom_read(0x1F801800u + port);
    cdrom_advance(20000);
    while (cdrom_dma_ready())
        (void)cdrom_dma_read();
}
void run_dma() { dma_advance(20000); }
void run_spu()
{
    int16_t frames[2 * 64];
    spu_render(frames, 64);
}
void run_sio()
{
    sio_advance(20000);
    (void)sio_read(0x1F801040);
}
void run_mdec()
{
    (void)mdec_read(0x1F801824);
    uint32_t words[64];
    (void)mdec_dma_read_words(words, 64);
}
void run_nothing() {}

const Device k_devices[] = {
    {&g_gpu_section, run_gpu},   {&g_cdrom_section, run_cdrom}, {&g_dma_section, run_dma},
    {&g_spu_section, run_spu},   {&g_sio_section, run_sio},     {&g_mdec_section, run_mdec},
    {&g_mod_memory_section, run_nothing},
};
constexpr size_t k_count = sizeof k_devices / sizeof k_devices[0];

std::vector<uint8_t> saved(const SnapshotSectionApi &section)
{
    std::vector<uint8_t> bytes(section.size());
    section.write(bytes.data());
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static std::vector<uint8_t> clean[k_count];
    static const bool ready = [] {
        std::freopen("/dev/null", "w", stdout);
        gpu_init();
        dma_init();
        spu_init();
        mdec_init();
        sio_init();
        cdrom_init(nullptr);
        for (size_t i = 0; i < k_count; ++i)
            clean[i] = saved(*k_devices[i].section);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    const size_t which = data[0] % k_count;
    const Device &device = k_devices[which];
    const SnapshotSectionApi &section = *device.section;
    const uint8_t *payload = data + 1;
    const uint32_t length = uint32_t(size - 1);
    const int accepted = section.validate(payload, length);
    const int loaded = section.read(payload, length);
    if ((accepted != 0) != (loaded != 0))
        __builtin_trap();  // the validator and the reader disagree
    if (!loaded) {
        if (saved(section) != clean[which])
            __builtin_trap();  // a refused section changed the device
        return 0;
    }
    device.run();
    (void)saved(section);
    // Running one device can move another (a transfer feeds the GPU): every device starts the next run clean.
    for (size_t i = 0; i < k_count; ++i)
        if (!clean[i].empty() && !k_devices[i].section->read(clean[i].data(), uint32_t(clean[i].size())))
            __builtin_trap();
    return 0;
}
