// Guest calls on the plug-in's behalf, and block uploads into guest RAM, sound RAM and VRAM.
#include "mods/mod_guest_services.h"

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycle_windows.h"
#include "core/psx_cycles.h"
#include "gpu/gpu.h"
#include "guest/psx_bios_backend.h"
#include "media/spu.h"
#include "mods/mod_runtime.h"
#include "mods/mod_texture_banks.h"

#include <cstring>

namespace {

// Holds what a guest call puts back: the 32 general registers, pc, hi and lo. Other CPUState
// fields, such as the load and multiply timing, are outside it, which is why the uncharged call
// saves those itself.
struct SavedRegisters {
    uint32_t gpr[32];
    uint32_t pc, hi, lo;
};

// Whether [address, address + length) lies in main RAM (any of the three segments).
bool in_ram(uint32_t address, uint64_t length)
{
    // Dropping the top three bits folds the cached and uncached views onto one physical address:
    // 0x80010000 and 0xA0010000 both become 0x00010000.
    const uint32_t physical = address & 0x1FFFFFFF;
    // Comparing the room left, rather than address + length, avoids wrap-around. With 2 MiB of
    // RAM, 0x801FFFF0 leaves 16 bytes, so a length of 16 passes and 17 fails. Zero length still
    // needs an address inside RAM.
    return address <= 0xBFFFFFFF && physical < g_psx_ram_size && g_psx_ram_size - physical >= length;
}

// Follows the MIPS calling convention: a0..a3 are registers 4 to 7, the return address is 31 and
// the result is 2. Register 29, the stack pointer, is left alone, so the callee runs on the stack
// that is current at the call.
uint32_t call(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1, uint32_t a2,
              uint32_t a3)
{
    SavedRegisters saved;
    std::memcpy(saved.gpr, cpu->gpr, sizeof saved.gpr);
    saved.pc = cpu->pc;
    saved.hi = cpu->hi;
    saved.lo = cpu->lo;
    cpu->gpr[31] = return_address;
    cpu->gpr[4] = a0;
    cpu->gpr[5] = a1;
    cpu->gpr[6] = a2;
    cpu->gpr[7] = a3;
    psx_snapshot_host_call_begin();
    psx_dispatch_call(cpu, function, return_address);
    // The result has to be taken here, because the next copy overwrites register 2 with its saved
    // value.
    const uint32_t v0 = cpu->gpr[2];
    std::memcpy(cpu->gpr, saved.gpr, sizeof saved.gpr);
    cpu->pc = saved.pc;
    cpu->hi = saved.hi;
    cpu->lo = saved.lo;
    // Closes the bracket opened before the dispatch; the registers are already restored at this
    // point, so the callee's values do not outlive the bracketed span.
    psx_snapshot_host_call_end();
    return v0;
}

}  // namespace

extern "C" {

uint32_t psx_mod_call_guest(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3)
{
    return cpu ? call(cpu, function, return_address, a0, a1, a2, a3) : 0;
}

uint32_t psx_mod_call_guest_uncharged(CPUState *cpu, uint32_t function, uint32_t return_address, uint32_t a0,
                                      uint32_t a1, uint32_t a2, uint32_t a3, uint32_t limit, int *overran)
{
    if (overran)
        *overran = 0;
    if (!cpu)
        return 0;
    // These timing fields are copied up front because the call may move them, and they must match
    // the clock again if its cycles are taken back.
    const uint64_t muldiv = cpu->muldiv_ready_cycle, gte = cpu->gte_ready_cycle;
    uint8_t stalls[33];
    std::memcpy(stalls, cpu->load_stall, sizeof stalls);
    const uint8_t stall_reg = cpu->stall_reg;
    const uint16_t marks = cpu->load_marks;
    const int32_t latency = cpu->pending_load_latency;
    PsxCycleFreezeState clock{};
    const bool frozen = psx_cycle_uncharged_begin(&clock, limit) != 0;
    const uint32_t v0 = call(cpu, function, return_address, a0, a1, a2, a3);
    // When the clock could not be frozen, the call has simply been charged as usual; overran stays
    // 0 and the timing fields keep the callee's values.
    if (!frozen)
        return v0;
    // A non-zero result means the cycles were taken back, so the ready times and stall state go
    // back with them. Otherwise the time counts, the new timing state stays valid and the caller
    // learns of it through overran.
    if (psx_cycle_uncharged_end(&clock)) {
        cpu->muldiv_ready_cycle = muldiv;
        cpu->gte_ready_cycle = gte;
        std::memcpy(cpu->load_stall, stalls, sizeof stalls);
        cpu->stall_reg = stall_reg;
        cpu->load_marks = marks;
        cpu->pending_load_latency = latency;
    } else if (overran) {
        *overran = 1;
    }
    return v0;
}

// Writes single bytes up to a word boundary, then whole words, then the remaining bytes. Ten bytes
// at 0x80010003 become one byte, two words and one byte.
int psx_mod_host_write_ram(uint32_t address, const void *data, uint32_t length)
{
    // Null data is accepted only with a zero length, where nothing is read.
    if (!data && length != 0)
        return 0;
    if (!in_ram(address, length))
        return 0;
    const uint8_t *bytes = static_cast<const uint8_t *>(data);
    uint32_t at = address, left = length;
    while (left > 0 && at % 4 != 0) {
        psx_host_write_byte(at++, *bytes++);
        --left;
    }
    for (; left >= 4; left -= 4, at += 4, bytes += 4) {
        uint32_t word;
        // Copied through memcpy because only the guest address has been aligned; the host pointer
        // may sit at any byte.
        std::memcpy(&word, bytes, 4);
        psx_host_write_word(at, word);
    }
    while (left > 0) {
        psx_host_write_byte(at++, *bytes++);
        --left;
    }
    return 1;
}

int psx_mod_dma_write_ram(uint32_t address, const void *data, uint32_t length, int tag)
{
    return dma_host_cdrom_write(address, static_cast<const uint8_t *>(data), length, tag) ? 1 : 0;
}

int psx_mod_spu_upload(uint32_t spu_address, uint32_t guest_address, uint32_t length, int stop_transfer)
{
    // The SPU address must be a multiple of 8 because the transfer register counts in 8-byte
    // units; the guest side must be word-aligned because data moves one word at a time. 0x7FFFF is
    // the last byte of the 512 KiB sound RAM.
    if (spu_address % 8 != 0 || guest_address % 4 != 0 || length % 4 != 0 || spu_address > 0x7FFFF ||
        length > 0x80000 || !in_ram(guest_address, length))
        return 0;
    // Sets the transfer address in 8-byte units: 0x1010 is written as 0x202. It has to be set
    // before the first data word.
    spu_write(0x1F801DA6, spu_address / 8);
    const uint32_t control = spu_ctrl_read();
    // Mask 0xFFCF clears bits 4 and 5, the transfer mode, and 0x20 selects DMA write; the other
    // control bits keep their values.
    spu_write(0x1F801DAA, (control & 0xFFCF) | 0x20);
    for (uint32_t offset = 0; offset < length; offset += 4)
        spu_dma_write(psx_mod_read_word(guest_address + offset));
    // Writes mode 0, stop, over the control value read before the transfer. Without the flag the
    // SPU is left in DMA write mode.
    if (stop_transfer)
        spu_write(0x1F801DAA, control & 0xFFCF);
    return 1;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment)
{
    // The arena count is tested before allocating, so that no block is taken which could not then
    // be registered.
    if (mod_texture_arena_count() == 16 || length < 40)
        return 0;
    const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
    // The arena list gets the physical address while the caller receives the address exactly as
    // allocated.
    if (address != 0)
        mod_texture_arena_add(address & 0x1FFFFFFFu, length);
    return address;
}

int psx_mod_psyq_load_image(uint32_t x, uint32_t y, uint32_t width, uint32_t height, uint32_t guest_address)
{
    if (width < 1 || width > 1024 || height < 1 || height > 512 || x >= 1024 || y >= 512 || guest_address % 4 != 0)
        return 0;
    // Two 16-bit pixels share a word, rounded up: a 3 by 3 image has 9 pixels and takes 5 words.
    // The limits above cap the product at 524288, so it cannot overflow.
    const uint32_t words = (width * height + 1) / 2;
    if (!in_ram(guest_address, uint64_t(words) * 4))
        return 0;
    gpu_set_gp0_source(guest_address);
    // Turns the GPU's DMA direction off, clears its texture cache and starts a CPU-to-VRAM copy.
    // The next two words give position and size, with the vertical part in the upper half, and the
    // GPU then takes exactly the pixel words that follow.
    gpu_write_gp1(0x04000000);
    gpu_write_gp0(0x01000000);
    gpu_write_gp0(0xA0000000);
    gpu_write_gp0(x | y << 16);
    gpu_write_gp0(width | height << 16);
    for (uint32_t i = 0; i < words; ++i) {
        const uint32_t at = guest_address + 4 * i;
        // Updated for each word so that the recorded source follows the guest address the word was
        // read from.
        gpu_set_gp0_source(at);
        gpu_write_gp0(psx_mod_read_word(at));
    }
    // From 31 pixels, or 16 words, upwards the DMA direction is left at CPU-to-GPU; smaller images
    // leave it off, as set at the start.
    if (width * height + 1 >= 32)
        gpu_write_gp1(0x04000002);
    return 1;
}

}  // extern "C"
