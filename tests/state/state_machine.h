// tests/state/state_machine.h — a machine for the state tests: memory with a BIOS of zeros, every device
// initialised, and a CPU context with the memory operations, as start-up leaves them before the guest runs.
#pragma once
#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "input/sio.h"
#include "media/mdec.h"
#include "media/spu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A BIOS file of zeros, made once per test process and removed at its exit.
struct StateMachineBios {
    std::string path;
    StateMachineBios()
    {
        char name[] = "/tmp/korvalith_state_bios_XXXXXX";
        const int fd = mkstemp(name);
        const std::vector<char> zeros(k_psx_bios_bytes);
        FILE *f = fdopen(fd, "wb");
        std::fwrite(zeros.data(), 1, zeros.size(), f);
        std::fclose(f);
        path = name;
    }
    ~StateMachineBios() { std::remove(path.c_str()); }
};

inline void state_machine_boot(CPUState *cpu)
{
    static const StateMachineBios bios;
    memory_init(bios.path.c_str());
    gr_set_backend(0);
    gpu_init();
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    spu_init();
    cdrom_init(nullptr);
    psx_icache_reset();
    std::memset(cpu, 0, sizeof *cpu);
    cpu->read32 = psx_read_word;
    cpu->write32 = psx_write_word;
    cpu->read16 = psx_read_half;
    cpu->write16 = psx_write_half;
    cpu->read8 = psx_read_byte;
    cpu->write8 = psx_write_byte;
    cpu->pending_load_reg = cpu->prev_load_reg = k_cpu_no_load_reg;
    cpu->pc = 0x80010000u;
}
