/*
 * Defines the globals and functions that the input code links against, with g_core_fakes holding
 * both the recorded calls and the answers a test prepares. Calls append to its vectors or bump its
 * counters, while reads return what the test stored there. All of it is process-wide, so
 * core_fakes_reset has to run before a test or it starts with the calls of the one before.
 */
#include "core_fakes.h"

#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "debug/card_data_writes.h"
#include "debug/card_read_summary.h"
#include "debug/debug_server.h"
#include "debug/event_ring.h"
#include "input/sio.h"

#include <cstring>

CoreFakes g_core_fakes;
PsxIrqRegister i_stat;
PsxIrqRegister i_mask;
PsxIrqQuiet g_psx_irq_quiet;
uint64_t psx_cycle_count;
uint32_t g_psx_cyc_batch;
uint32_t *g_psx_cyc_local_acc;
int32_t g_psx_render_pass_active;
uint32_t g_debug_current_func_addr;
uint32_t g_debug_last_store_pc;

void core_fakes_reset(void)
{
    g_core_fakes = CoreFakes{};
    i_stat = 0;
    i_mask = 0;
    psx_cycle_count = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_local_acc = nullptr;
    g_psx_render_pass_active = 0;
}

void psx_irq_raise(int32_t n, int32_t source)
{
    i_stat |= 1u << n;
    g_core_fakes.irqs.push_back({n, source});
}

uint32_t psx_read_byte(uint32_t address)
{
    // The mask drops the segment bits, so 0x80007514 and 0xA0007514 both reach ram_7514; other
    // addresses read as 0.
    return (address & 0x1FFFFFu) == 0x7514u ? g_core_fakes.ram_7514 : 0u;
}

uint32_t memory_get_sr(void)
{
    return g_core_fakes.sr;
}

int psx_get_in_exception(void)
{
    return g_core_fakes.in_exception;
}

void debug_server_poll(void)
{
    ++g_core_fakes.debug_polls;
}

void debug_server_log_sio_write(uint32_t, uint32_t)
{
    ++g_core_fakes.sio_write_hooks;
}

void event_ring_record_aux(int kind, int id, uint32_t value)
{
    g_core_fakes.events.push_back({kind, id, value});
}

void card_data_writes_arm(uint32_t value, uint32_t state, uint32_t idx, uint32_t slot)
{
    g_core_fakes.card_data_arms.push_back({value, state, idx, slot});
}

void card_read_summary_record(uint32_t slot, uint32_t cmd, int32_t sector, uint32_t checksum, uint32_t data_idx,
                              const uint8_t *data)
{
    // Null data leaves the 16 bytes zero; otherwise the caller must supply at least 16 readable
    // bytes.
    FakeCardRead r{slot, cmd, sector, checksum, data_idx, {}};
    if (data)
        std::memcpy(r.first, data, 16);
    g_core_fakes.card_reads.push_back(r);
}
