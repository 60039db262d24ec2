// What the serial port costs the guest per frame: both pads polled the way a pad driver does it (select,
// write each byte, let it cross the wire, read STAT and DATA, take the ACK and acknowledge it), and one
// memory-card frame read or written (the write includes writing the card file back, flushed to the disk).
#include "input/memcard.h"
#include "input/psx_pad_apply.h"
#include "input/sio.h"

#include "fakes/core_fakes.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

uint32_t exchange(uint8_t tx)
{
    sio_write(k_sio_data, tx);
    sio_advance(k_sio_byte_cycles);
    sio_read(k_sio_stat);
    const uint32_t rx = sio_read(k_sio_data);
    sio_advance(k_sio_ack_cycles);
    if (sio_read(k_sio_stat) & 0x0200)
        sio_write(k_sio_ctrl, uint32_t(sio_peek_ctrl()) | 0x0010u);
    return rx;
}

// The doubles record every interrupt and event; empty them now and then, outside the hot loop's common path.
void trim_recordings(void)
{
    if (g_core_fakes.irqs.size() > 65536 || g_core_fakes.events.size() > 65536 ||
        g_core_fakes.card_data_arms.size() > 65536) {
        g_core_fakes.irqs.clear();
        g_core_fakes.events.clear();
        g_core_fakes.card_data_arms.clear();
        g_core_fakes.card_reads.clear();
    }
}

uint32_t frame(int32_t port, const std::vector<uint8_t> &tx)
{
    uint32_t sum = 0;
    sio_write(k_sio_ctrl, 0x1003u | (port ? 0x2000u : 0u));
    for (uint8_t b : tx)
        sum += exchange(b);
    sio_write(k_sio_ctrl, 0);
    return sum;
}

void setup_pads(void)
{
    core_fakes_reset();
    sio_init();
    for (int32_t port = 0; port < 2; ++port) {
        sio_set_pad_connected(port, true);
        sio_set_pad_type(port, 1, 0x80, 0x80, 0x80, 0x80);
    }
}

void BM_SioPollTwoPads(benchmark::State &state)
{
    setup_pads();
    const std::vector<uint8_t> poll = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    PsxNetPad pad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
    for (auto _ : state) {
        // The host's per-frame apply, then the guest's poll of both ports.
        pad.buttons = uint16_t(pad.buttons ^ 0x4000);
        psx_pad_apply_to_sio(0, &pad);
        psx_pad_apply_to_sio(1, &pad);
        benchmark::DoNotOptimize(frame(0, poll) + frame(1, poll));
        trim_recordings();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("ns per guest frame (2 x 9 bytes)");
}
BENCHMARK(BM_SioPollTwoPads);

struct CardDir {
    CardDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvalith-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~CardDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void BM_SioCardReadFrame(benchmark::State &state)
{
    CardDir dir;
    setup_pads();
    memcard_init(dir.path.c_str());
    std::vector<uint8_t> read = {0x81, 'R', 0, 0, 0x00, 0x40};
    read.resize(140, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame(0, read));
        trim_recordings();
    }
    state.SetLabel("ns per 140-byte read frame");
}
BENCHMARK(BM_SioCardReadFrame);

void BM_SioCardWriteFrame(benchmark::State &state)
{
    CardDir dir;
    setup_pads();
    memcard_init(dir.path.c_str());
    std::vector<uint8_t> write = {0x81, 'W', 0, 0, 0x00, 0x40};
    write.resize(6 + 128, 0x5A);
    write.push_back(0x40);  // MSB ^ LSB ^ 128 x 0x5A
    write.insert(write.end(), {0, 0, 0});
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame(0, write));
        trim_recordings();
    }
    state.SetLabel("ns per 138-byte write frame, card file rewritten and flushed");
}
BENCHMARK(BM_SioCardWriteFrame);

} // namespace

BENCHMARK_MAIN();
