// core/memory_io.cpp — the I/O window decode: device registers per access width, open bus, the interrupt
// registers, the I_MASK write trace and the GP0 source rule.
#include <cstring>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_internal.h"
#include "core/memory_io.h"
#include "core/psx_cycles.h"
#include "core/psx_service_io.h"
#include "core/timers.h"
#include "debug/debug_server.h"
#include "debug/mmio_trace.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "guest/psx_bios_backend.h"
#include "input/sio.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "render_passes/render_pass.h"

uint32_t g_psx_mem_ctrl[16];
uint32_t g_psx_ram_size_reg;
uint64_t g_io_openbus_reads;
uint64_t g_io_openbus_writes;
uint64_t g_mmio_access_count;
uint64_t g_shadow_mmio_hits;
uint64_t g_vblank_ack_count;
int32_t g_shadow_mmio_watch;

namespace {

PsxImaskTraceRecord s_imask_trace[k_psx_imask_trace_size];
uint32_t s_imask_trace_next;
uint64_t s_imask_trace_total;
uint64_t s_imask_bit7_set;
uint64_t s_imask_bit7_clear;

constexpr uint32_t k_io_base = 0x1F801000;
constexpr uint32_t k_dma_base = 0x1F801080;  // the DMA's eight blocks
constexpr uint32_t k_dma_size = 0x80;

uint32_t open_bus_read(void) {
    ++g_io_openbus_reads;
    return 0;
}

void open_bus_write(void) { ++g_io_openbus_writes; }

// The part of a register word that an 8- or 16-bit access at this address sees.
uint32_t lane_shift(uint32_t address, uint32_t width) {
    return width == 1 ? 8 * (address & 3) : 16 * ((address >> 1) & 1);
}

uint32_t lane_mask(uint32_t address, uint32_t width) {
    return (width == 1 ? 0xFFu : 0xFFFFu) << lane_shift(address, width);
}

uint32_t lane_read(uint32_t word, uint32_t address, uint32_t width) {
    return (word >> lane_shift(address, width)) & (width == 1 ? 0xFFu : 0xFFFFu);
}

uint32_t merge_lane(uint32_t word, uint32_t address, uint32_t value, uint32_t width) {
    uint32_t mask = lane_mask(address, width);
    return (word & ~mask) | ((value << lane_shift(address, width)) & mask);
}

uint32_t read_istat(void) {
    if (!g_psx_render_pass_active) sio_tick(0);
    return i_stat;
}

// Bits of bits 0..10 inside the lane that are written as 0 are cleared.
void acknowledge_istat(uint32_t lane_value, uint32_t lane_mask) {
    uint32_t clear = ~lane_value & lane_mask & 0x7FFu;
    uint32_t old = i_stat;
    i_stat = old & ~clear;
    if ((old & 1u) && !(i_stat & 1u)) ++g_vblank_ack_count;
    psx_irq_refresh_cause_ip2();
}

// The guest word a GP0 write came from: the port itself, unless it is the BIOS shell's copying loop.
uint32_t gp0_source(void) {
    if (debug_cpu_ptr && g_debug_last_store_pc == 0x80050B1C && psx_bios_image.crc32 == k_psx_scph1001_crc32 &&
        psx_mem_load(&g_psx_ram[0x50B1C], 4) == psx_mem_load(&g_psx_bios_rom[0x38B1C], 4)) {
        uint32_t source = (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFFFCu;
        if (source >= 0x800000u && source <= 0xFFFFFFu && g_psx_mod_gpu_dma_used <= 0x800000u &&
            source - 0x800000u + 4 <= g_psx_mod_gpu_dma_used)
            return source;
        return source & g_psx_ram_mask & 0x7FFFFFu;
    }
    return 0x1F801810u;
}

// The window's 16-byte block of an address: one jump decides the device.
inline uint32_t io_block(uint32_t a) { return (a - k_io_base) >> 4; }

// The device behind each 16-byte block of the window, so that a read decodes its address with one
// table row and one jump.
enum IoDevice : uint8_t {
    k_dev_none,
    k_dev_mem_ctrl,
    k_dev_sio,
    k_dev_ram_size,
    k_dev_irq,
    k_dev_dma,
    k_dev_timers,
    k_dev_cdrom,
    k_dev_gpu,
    k_dev_mdec,
    k_dev_spu,
    k_dev_expansion2,
};
constexpr uint32_t k_io_blocks = 0x300;

constexpr IoDevice block_device(uint32_t block) {
    if (block <= 0x03) return k_dev_mem_ctrl;
    if (block <= 0x05) return k_dev_sio;
    if (block == 0x06) return k_dev_ram_size;
    if (block == 0x07) return k_dev_irq;
    if (block <= 0x0F) return k_dev_dma;
    if (block <= 0x12) return k_dev_timers;
    if (block == 0x80) return k_dev_cdrom;
    if (block == 0x81) return k_dev_gpu;
    if (block == 0x82) return k_dev_mdec;
    if (block >= 0xC0 && block <= 0xFF) return k_dev_spu;
    if (block >= 0x100 && block <= 0x1FF) return k_dev_expansion2;
    return k_dev_none;
}

struct IoDeviceTable {
    IoDevice device[k_io_blocks];
    constexpr IoDeviceTable() : device() {
        for (uint32_t i = 0; i < k_io_blocks; ++i) device[i] = block_device(i);
    }
};
constexpr IoDeviceTable k_io_devices;

// InWindow: the caller knows the address is inside the window.
template <bool InWindow>
inline IoDevice device_of(uint32_t a) {
    const uint32_t block = io_block(a);
    if (InWindow) return k_io_devices.device[block];
    return block < k_io_blocks ? k_io_devices.device[block] : k_dev_none;
}

// Reads that change nothing the next-event query sees: the DMA registers, the drive's status, response and
// interrupt registers (its data port moves what the CD-ROM DMA can take; no wide read reaches the response
// or the data port), the interrupt status while the serial tick it makes counts nothing down, and the
// serial registers other than data whenever the port says so.
[[gnu::always_inline]] inline bool read_keeps_events(IoDevice device, uint32_t a) {
    switch (device) {
    case k_dev_dma: return true;
    case k_dev_cdrom: return a - 0x1F801800u < 4u && a != 0x1F801802u;
    case k_dev_irq: return a == 0x1F801070u && sio_tick_keeps_event_timing();
    case k_dev_sio: return a - 0x1F801044u < 0xCu && sio_read_keeps_event_timing(a);
    default: return false;
    }
}

// The read of the device behind the address.
[[gnu::always_inline]] inline uint32_t device_read(IoDevice device, uint32_t a, uint32_t width) {
    switch (device) {
    case k_dev_mem_ctrl: {
        if (width == 4 && a > 0x1F80103Cu) return open_bus_read();
        uint32_t word = g_psx_mem_ctrl[(a - k_io_base) >> 2];
        return width == 4 ? word : lane_read(word, a, width);
    }
    case k_dev_sio:
        if (width == 1) return a < 0x1F801050u ? (sio_read(a & ~3u) & 0xFFu) : open_bus_read();
        return sio_read(a);
    case k_dev_ram_size:
        if (width == 4) return a == 0x1F801060u ? g_psx_ram_size_reg : open_bus_read();
        if (a < 0x1F801064u) return lane_read(g_psx_ram_size_reg, a, width);
        return open_bus_read();
    case k_dev_irq: {
        if (width == 4) {
            if (a == 0x1F801070u) return read_istat();
            if (a == 0x1F801074u) return i_mask;
            return open_bus_read();
        }
        uint32_t last_istat = width == 2 ? 0x1F801072u : 0x1F801073u;
        uint32_t last_imask = width == 2 ? 0x1F801076u : 0x1F801077u;
        if (a <= last_istat) return lane_read(read_istat(), a, width);
        if (a >= 0x1F801074u && a <= last_imask) return lane_read(i_mask, a, width);
        return open_bus_read();
    }
    case k_dev_dma:
        if (width == 4) return dma_read(a);
        return lane_read(dma_read(a & ~3u), a, width);
    case k_dev_timers:
        if (width == 1) return open_bus_read();
        return timers_read(a);
    case k_dev_cdrom:
        if (a > 0x1F801803u || width == 2) return open_bus_read();
        return cdrom_read(a);
    case k_dev_gpu:
        if (a > 0x1F801817u || width != 4) return open_bus_read();
        if (a == 0x1F801810u) return gpu_read_gpuread();
        if (a == 0x1F801814u) return gpu_read_gpustat();
        return open_bus_read();
    case k_dev_mdec:
        if (a > 0x1F801827u) return open_bus_read();
        if (width == 4) return (a == 0x1F801820u || a == 0x1F801824u) ? mdec_read(a) : open_bus_read();
        return lane_read(mdec_read(a & ~3u), a, width);
    case k_dev_spu:
        if (width == 1) return open_bus_read();
        return spu_read(a);
    case k_dev_expansion2:
        if (width == 2) return open_bus_read();
        return 0;
    case k_dev_none: break;
    default: __builtin_unreachable();  // the table holds nothing else
    }
    return open_bus_read();
}

[[gnu::always_inline]] inline uint32_t decode_read(uint32_t a, uint32_t width) {
    return device_read(device_of<false>(a), a, width);
}

// The byte and halfword decoders share one shape; width is 1 or 2.
void decode_write_narrow(uint32_t a, uint32_t value, uint32_t width) {
    uint32_t narrow = value & (width == 1 ? 0xFFu : 0xFFFFu);
    uint32_t lane_value = narrow << lane_shift(a, width);
    uint32_t lmask = lane_mask(a, width);
    switch (io_block(a)) {
    case 0x00 ... 0x03: {  // memory control
        uint32_t &word = g_psx_mem_ctrl[(a - k_io_base) >> 2];
        word = merge_lane(word, a, narrow, width);
        return;
    }
    case 0x04 ... 0x05:  // serial ports
        if (width == 1) {
            sio_write(a & ~3u, narrow);
        } else {
            sio_write(a, narrow);
        }
        return;
    case 0x06:  // RAM size
        if (a < 0x1F801064u) {
            g_psx_ram_size_reg = merge_lane(g_psx_ram_size_reg, a, narrow, width);
        } else {
            open_bus_write();
        }
        return;
    case 0x07: {  // interrupt status and mask
        uint32_t last_istat = width == 2 ? 0x1F801072u : 0x1F801073u;
        uint32_t last_imask = width == 2 ? 0x1F801076u : 0x1F801077u;
        if (a <= last_istat) {
            acknowledge_istat(lane_value, lmask);
        } else if (a >= 0x1F801074u && a <= last_imask) {
            interrupt_write_mask_masked(lane_value, lmask, width * 8);
        } else {
            open_bus_write();
        }
        return;
    }
    case 0x08 ... 0x0F:  // DMA
        dma_write_masked(a & ~3u, lane_value, lmask);
        return;
    case 0x10 ... 0x12:  // timers
        if (width == 2) {
            timers_write(a, narrow);
        } else {
            uint32_t base = a & ~3u;
            timers_write(base, merge_lane(timers_read(base), a, narrow, 1));
        }
        return;
    case 0x80:  // CD-ROM
        if (a > 0x1F801803u || width == 2) {
            open_bus_write();
        } else {
            cdrom_write(a, narrow);
        }
        return;
    case 0x82: {  // MDEC
        if (a > 0x1F801827u) break;
        uint32_t base = a & ~3u;
        mdec_write(base, merge_lane(mdec_read(base), a, narrow, width));
        return;
    }
    case 0xC0 ... 0xFF:  // SPU
        if (width == 2) {
            spu_write(a, narrow);
        } else {
            open_bus_write();
        }
        return;
    case 0x100 ... 0x1FF:  // expansion 2
        if (width == 2) open_bus_write();
        return;
    default: break;
    }
    open_bus_write();
}

}  // namespace

void interrupt_write_mask_masked(uint32_t lane_value, uint32_t lmask, uint32_t width) {
    uint32_t old = i_mask;
    uint32_t updated = ((old & ~lmask) | (lane_value & lmask)) & 0x7FFu;
    i_mask = updated;
    PsxImaskTraceRecord &r = s_imask_trace[s_imask_trace_next];
    s_imask_trace_next = (s_imask_trace_next + 1) % k_psx_imask_trace_size;
    bool set7 = !(old & 0x80u) && (updated & 0x80u);
    bool clear7 = (old & 0x80u) && !(updated & 0x80u);
    r.old_mask = old;
    r.new_mask = updated;
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.width = (uint8_t)width;
    r.bit7_set = set7;
    r.bit7_cleared = clear7;
    r.in_exception = psx_get_in_exception() ? 1 : 0;
    ++s_imask_trace_total;
    if (set7) ++s_imask_bit7_set;
    if (clear7) ++s_imask_bit7_clear;
    sio_card_handoff_on_imask(old, updated);
    psx_irq_refresh_cause_ip2();
}

void mmio_write32(uint32_t a, uint32_t value) {
    if (a < 0x1F801040u) {
        if (a > 0x1F80103Cu) {
            open_bus_write();
        } else {
            g_psx_mem_ctrl[(a - k_io_base) >> 2] = value;
        }
        return;
    }
    if (a < 0x1F801060u) {
        sio_write(a, value);
        return;
    }
    if (a < 0x1F801070u) {
        if (a == 0x1F801060u) {
            g_psx_ram_size_reg = value;
        } else {
            open_bus_write();
        }
        return;
    }
    if (a < 0x1F801080u) {
        if (a == 0x1F801070u) {
            acknowledge_istat(value, 0xFFFFFFFFu);
        } else if (a == 0x1F801074u) {
            interrupt_write_mask_masked(value, 0xFFFFFFFFu, 32);
        } else {
            open_bus_write();
        }
        return;
    }
    if (a < 0x1F801100u) {
        dma_write(a, value);
        return;
    }
    if (a < 0x1F801130u) {
        timers_write(a, value);
        return;
    }
    if (a >= 0x1F801800u && a <= 0x1F801803u) {
        cdrom_write(a, value);
        return;
    }
    if (a == 0x1F801810u) {
        gpu_set_gp0_source(gp0_source());
        gpu_write_gp0(value);
        return;
    }
    if (a == 0x1F801814u) {
        gpu_write_gp1(value);
        return;
    }
    if (a == 0x1F801820u || a == 0x1F801824u) {
        mdec_write(a, value);
        return;
    }
    if (a >= 0x1F801C00u && a <= 0x1F801FFFu) {
        spu_write(a, value);
        return;
    }
    if (a >= 0x1F802000u && a <= 0x1F802FFFu) return;
    open_bus_write();
}

void mmio_write16(uint32_t address, uint32_t value) { decode_write_narrow(address, value, 2); }
void mmio_write8(uint32_t address, uint32_t value) { decode_write_narrow(address, value, 1); }

uint32_t mmio_read32(uint32_t address) { return decode_read(address, 4); }
uint32_t mmio_read16(uint32_t address) { return decode_read(address, 2); }
uint32_t mmio_read8(uint32_t address) { return decode_read(address, 1); }

void render_pass_mmio_write(uint32_t address, uint32_t value, uint32_t width) {
    if (width == 4) {
        mmio_write32(address, value);
    } else {
        decode_write_narrow(address, value, width == 2 ? 2 : 1);
    }
}

namespace {

// Every access inside the window counts, and in an overlay's shadow run counts as a hit.
[[gnu::always_inline]] inline void count_access(void) {
    ++g_mmio_access_count;
    g_shadow_mmio_hits += (uint64_t)(int64_t)g_shadow_mmio_watch;
}

// A read inside the window (the memory map's and the timed loads' only kind), of the device behind it.
template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t io_read_at(IoDevice device, uint32_t physical) {
    if (g_psx_render_pass_active && !render_pass_mmio_read_allowed(physical, Width)) return 0;
    const bool keeps_events = read_keeps_events(device, physical);
    psx_devices_mmio_sync_read(keeps_events);
    // Only the DMA's registers are read with the others behind the clock.
    if (keeps_events && device != k_dev_dma) psx_devices_others_to_clock();
    count_access();
    uint32_t value = device_read(device, physical, Width);
    if (__builtin_expect(g_debug_mmio_trace_active != 0, 0)) debug_server_trace_mmio_read(physical, value, Width);
    return value;
}

template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t io_read(uint32_t physical) {
    return io_read_at<Width>(device_of<true>(physical), physical);
}

template <uint32_t Width>
[[gnu::noinline]] uint32_t io_read_decoded(IoDevice device, uint32_t physical) {
    return io_read_at<Width>(device, physical);
}

[[gnu::noinline]] uint32_t dma_read_traced(uint32_t physical) {
    const uint32_t value = dma_read(physical);
    debug_server_trace_mmio_read(physical, value, 4);
    return value;
}

}  // namespace

// A word: the DMA's registers, which its waits poll, on a road of their own that saves nothing it does
// not need and ends in the DMA's read (a render pass takes the full road).
uint32_t memory_io_read_word(uint32_t physical) {
    if (physical - k_dma_base >= k_dma_size || g_psx_render_pass_active)
        return io_read_decoded<4>(device_of<true>(physical), physical);
    psx_devices_mmio_sync_read_keeping();
    count_access();
    if (__builtin_expect(g_debug_mmio_trace_active != 0, 0)) return dma_read_traced(physical);
    return dma_read(physical);
}
uint32_t memory_io_read_half(uint32_t physical) { return io_read<2>(physical); }
// A byte: the drive's ports, which its waits poll byte by byte, without the table's decode.
uint32_t memory_io_read_byte(uint32_t physical) {
    if (physical - 0x1F801800u < 4u) return io_read_at<1>(k_dev_cdrom, physical);
    return io_read<1>(physical);
}

uint32_t memory_io_read(uint32_t physical, uint32_t width) {
    if (width == 4) return memory_io_read_word(physical);
    return width == 2 ? memory_io_read_half(physical) : memory_io_read_byte(physical);
}

namespace {

// The drive's index register: a byte written there changes nothing the distance queries see (it only
// picks what the other ports show).
constexpr uint32_t k_drive_index = 0x1F801800u;

// A write inside the window: the devices' sync, the counts, the device's write, and the service point
// moved closer when the write scheduled an earlier event. The drive's index byte is synced as a read that
// changes nothing the queries see, and moves no event.
template <uint32_t Width>
[[gnu::always_inline]] inline void io_write(uint32_t physical, uint32_t value) {
    const bool keeps_events = Width == 1 && physical == k_drive_index;
    if (keeps_events) {
        psx_devices_mmio_sync_read(true);
        psx_devices_others_to_clock();
    } else {
        psx_devices_mmio_sync();
    }
    count_access();
    if (__builtin_expect(g_debug_mmio_trace_active != 0, 0)) debug_server_trace_mmio_write(physical, value, Width);
    if (Width == 4) {
        mmio_write32(physical, value);
    } else if (Width == 1 && physical - 0x1F801800u < 4u) {
        cdrom_write(physical, value & 0xFFu);  // the drive's ports, which its waits write byte by byte
    } else {
        decode_write_narrow(physical, value, Width);
    }
    if (!keeps_events) psx_devices_reschedule();
}

}  // namespace

void memory_io_write_byte(uint32_t physical, uint32_t value) { io_write<1>(physical, value); }

void memory_io_write(uint32_t physical, uint32_t value, uint32_t width) {
    if (width == 4) {
        io_write<4>(physical, value);
    } else if (width == 2) {
        io_write<2>(physical, value);
    } else {
        io_write<1>(physical, value);
    }
}

void memory_io_reset(void) {
    g_psx_ram_size_reg = 0;
    memset(g_psx_mem_ctrl, 0, sizeof g_psx_mem_ctrl);
    i_stat = 0;
    i_mask = 0;
}

uint64_t memory_get_imask_bit7_set_count(void) { return s_imask_bit7_set; }
uint64_t memory_get_imask_bit7_clear_count(void) { return s_imask_bit7_clear; }

const PsxImaskTraceRecord *memory_get_imask_trace(uint32_t *index, uint64_t *count) {
    if (index) *index = s_imask_trace_next;
    if (count) *count = s_imask_trace_total;
    return s_imask_trace;
}
