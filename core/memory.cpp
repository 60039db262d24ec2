// core/memory.cpp — guest memory map, raw accessors, the read shadow step and the write pipeline.
#include "core/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory_internal.h"
#include "core/memory_io.h"
#include "core/memory_transfer.h"
#include "core/psx_cycles.h"
#include "core/psx_icache.h"
#include "debug/card_data_writes.h"
#include "debug/debug_server.h"
#include "debug/parity_trace.h"
#include "gte/pgxp.h"
#include "gte/pgxp_transfer.h"
#include "guest/psx_bios_backend.h"
#include "core/host_frame_count.h"
#include "core/interp_services.h"
#include "render_passes/render_pass.h"

alignas(4096) uint8_t g_psx_ram[k_psx_ram_capacity + k_psx_array_pad];
uint32_t g_psx_ram_size = 0x200000;
uint32_t g_psx_ram_mask = 0x1FFFFF;
uint8_t g_psx_scratchpad[k_psx_scratchpad_bytes + k_psx_array_pad];
uint8_t g_psx_bios_rom[k_psx_bios_bytes + k_psx_array_pad];
uint32_t g_psx_cache_ctrl;
namespace {
const uint32_t s_sr_unattached = 0;  // what g_psx_sr_ptr reads while no CPU state is attached
}  // namespace
const uint32_t *g_psx_sr_ptr = &s_sr_unattached;

uint64_t g_kseg2_ignored_reads;
uint64_t g_kseg2_ignored_writes;
uint64_t g_guest_store_count;
int32_t g_host_store_depth;
uint32_t g_psx_store_hooked;
PsxD44Record g_d44_ring[k_psx_d44_ring_size];
uint64_t g_d44_seq;
uint64_t g_render_pass_dropped_writes[6];

namespace {

uint32_t s_bios_checksum;
int s_ram_8mb_requested;
int s_ls_in_progress;  // keeps a shadow hook from re-entering through a nested access
int s_evcb_protect = -1;

constexpr uint32_t k_cache_ctrl_address = 0xFFFE0130;
constexpr uint32_t k_kseg2_start = 0xC0000000;

uint32_t width_mask(uint32_t width) {
    return width == 4 ? 0xFFFFFFFFu : width == 2 ? 0xFFFFu : 0xFFu;
}

bool cache_isolated(void) {
    return (*g_psx_sr_ptr & 0x10000u) && g_host_store_depth <= 0 && g_dma_exec_depth <= 0;
}

uint32_t ram_word(uint32_t physical) {
    return psx_mem_load(&g_psx_ram[physical & 0x7FFFFFu], 4);
}

uint32_t rom_word(uint32_t offset) {
    return psx_mem_load(&g_psx_bios_rom[offset & (k_psx_bios_bytes - 4)], 4);
}

// The retail BIOS's code at this RAM address is still the ROM's.
bool scph1001_intact(uint32_t physical, uint32_t rom_offset) {
    return psx_bios_image.crc32 == k_psx_scph1001_crc32 && ram_word(physical) == rom_word(rom_offset);
}

bool evcb_protect_enabled(void) {
    if (s_evcb_protect < 0) {
        const char *v = getenv("PSX_CAIRN_CARD_EVCB_PROTECT");
        s_evcb_protect = (v && v[0] == '1') ? 1 : 0;
    }
    return s_evcb_protect == 1;
}

// Word-store filters: kernel-area stores the retail BIOS makes after the game has started that would
// clobber the game's data. Returns true when the store is dropped.
[[gnu::noinline]] bool word_store_filtered(uint32_t physical, uint32_t value) {
    if (physical > 0x7FFFFF) return false;
    uint32_t pc = g_debug_last_store_pc;
    bool started = fntrace_is_game_started() != 0;
    if (started) {
        if (physical <= 15 && pc == 0x00000F00 && scph1001_intact(0xF00, 0x10A00)) return true;
        if (physical == 0) {
            switch (pc) {
            case 0x80012434:
            case 0x800125AC:
            case 0xBFC04E90:
            case 0xBFC04EF0:
            case 0xBFC05164:
            case 0xBFC0D634: return true;
            case 0x80056EB4:
            case 0x800585E4:
            case 0x80058788:
            case 0x80059C50: {
                uint32_t p = pc & 0x1FFFFFFFu;
                if (scph1001_intact(p, p - 0x18000)) return true;
                break;
            }
            default: break;
            }
        }
        if (value == 0x2000 && pc == 0x00001CE4 && evcb_protect_enabled() && physical > 3 &&
            physical + 8 <= 0x7FFFFF && scph1001_intact(0x1CE4, 0x117E4)) {
            uint32_t spec = ram_word(physical + 4);
            if (ram_word(physical) == 0x4000 && ram_word(physical - 4) == 0xF0000011 &&
                ram_word(physical + 8) == 0x2000 &&
                (spec == 4 || spec == 0x100 || spec == 0x200 || spec == 0x2000 || spec == 0x8000))
                return true;
        }
    }
    if (physical == 0x79D44) {
        PsxD44Record &r = g_d44_ring[g_d44_seq % k_psx_d44_ring_size];
        r.seq = g_d44_seq++;
        r.old_word = ram_word(physical);
        r.new_word = value;
        r.store_pc = pc;
        r.dma_depth = g_dma_exec_depth;
        r.dma_channel = g_dma_cur_ch;
        r.dma_madr = g_dma_cur_madr;
        r.dma_bcr = g_dma_cur_bcr;
        r.frame = (uint32_t)s_frame_count;
    }
    return false;
}

// Only stores to the first 16 bytes, of the value 0x2000, or to the traced word can meet a filter.
inline bool word_store_may_filter(uint32_t physical, uint32_t value) {
    return physical <= 15 || value == 0x2000 || physical == 0x79D44;
}

// Whether a RAM page is marked in either page map.
inline bool ram_page_noted(uint32_t page) {
    const uint32_t word = g_ram_store_note_pages[page >> 5] | g_dirty_ram_exec_page_bitmap[page >> 5];
    return (word >> (page & 31)) & 1u;
}

// Whether a physical address lies in the I/O window, which memory_io decodes.
inline bool in_io_window(uint32_t phys) { return phys - 0x1F801000u < 0x3000u; }

// g_psx_store_hooked's bit for the hooks, traces and watches (write_hooks_idle's and the armed ones).
constexpr uint32_t k_store_hooks_bit = 1u;

// Whether a RAM store has code-tracking work: the kernel area, or a page marked in either page map.
inline bool ram_store_noted(uint32_t physical) { return physical <= 0xFFFF || ram_page_noted(physical >> 12); }

// The isolated-cache part of a store: the tag store, and the scratchpad when cache control routes there.
void isolated_store(uint32_t address, uint32_t value, uint32_t width) {
    if (g_ls_mode == 1) ls_shadow_record_unreplayable();
    psx_icache_isc_store(g_psx_cache_ctrl, address, value);
    if ((g_psx_cache_ctrl & 0x81u) == 0x80u) {
        for (uint32_t i = 0; i < width; ++i)
            g_psx_scratchpad[(address + i) % k_psx_scratchpad_bytes] = (uint8_t)(value >> (8 * i));
    }
}

// The RAM part of a store, after the filters: the notes every RAM store makes, then the bytes.
[[gnu::always_inline]] inline void ram_store(uint32_t phys, uint32_t value, uint32_t width, bool host_side) {
    // The trace and the card-byte check do nothing while unarmed.
    if (g_parity_trace_armed) {
        uint32_t pc = (g_dma_exec_depth > 0 && g_dma_initiator_pc) ? g_dma_initiator_pc : g_debug_last_store_pc;
        parity_trace_note_write(phys, width, pc);
    }
    if (g_card_data_writes_armed) card_data_writes_check(phys, value, (int)width);
    if (ram_store_noted(phys)) memory_code_note_ram_store(phys, value, width);
    if (host_side) pgxp_invalidate_word(phys);
    psx_mem_store(&g_psx_ram[phys], value, width);
}

[[gnu::always_inline]] inline uint32_t raw_read(uint32_t address, uint32_t width) {
    if (width == 4 && address == k_cache_ctrl_address) return g_psx_cache_ctrl;
    if (address >= k_kseg2_start) {
        ++g_kseg2_ignored_reads;
        return 0;
    }
    uint32_t phys = psx_mem_phys(address);
    if (phys < 0x800000u) {
        uint32_t value = psx_mem_load(&g_psx_ram[phys], width);
        if (width == 4 && g_ram_read_watch_active) debug_server_trace_ram_read_watch(phys, value);
        return value;
    }
    if (in_io_window(phys)) return memory_io_read(phys, width);
    if (phys < 0x1000000u) {
        uint32_t offset = phys - 0x800000u;
        if (offset + width <= g_psx_mod_gpu_dma_used) return psx_mem_load(&g_psx_mod_gpu_dma_memory[offset], width);
        return 0;
    }
    if (phys < 0x1F000000u) return 0;
    if (phys < 0x1F800000u) {
        uint32_t offset = phys - 0x1F000000u;
        if (offset + width <= g_psx_mod_memory_used) return psx_mem_load(&g_psx_mod_memory[offset], width);
        return width_mask(width);
    }
    if (phys < 0x1F800400u) return psx_mem_load(&g_psx_scratchpad[phys - 0x1F800000u], width);
    if (phys < 0x1FC00000u) return 0;
    if (phys < 0x1FC80000u) return psx_mem_load(&g_psx_bios_rom[phys - 0x1FC00000u], width);
    return 0;
}

[[gnu::always_inline]] inline void raw_write(uint32_t address, uint32_t value, uint32_t width) {
    value &= width_mask(width);
    ++g_guest_store_count;
    if (cache_isolated()) {
        isolated_store(address, value, width);
        return;
    }
    if (width == 4 && address == k_cache_ctrl_address) {
        g_psx_cache_ctrl = value;
        return;
    }
    if (address >= k_kseg2_start) {
        ++g_kseg2_ignored_writes;
        return;
    }
    uint32_t phys = psx_mem_phys(address);
    if (width == 4 && word_store_may_filter(phys, value) && word_store_filtered(phys, value)) return;
    bool host_side = g_dma_exec_depth > 0 || g_host_store_depth > 0;
    if (phys < 0x800000u) {
        ram_store(phys, value, width, host_side);
        return;
    }
    if (in_io_window(phys)) {
        memory_io_write(phys, value, width);
        return;
    }
    if (phys < 0x1000000u) {
        uint32_t offset = phys - 0x800000u;
        if (offset + width <= g_psx_mod_gpu_dma_used) psx_mem_store(&g_psx_mod_gpu_dma_memory[offset], value, width);
        return;
    }
    if (phys < 0x1F000000u) return;
    if (phys < 0x1F800000u) {
        uint32_t offset = phys - 0x1F000000u;
        if (offset + width <= g_psx_mod_memory_used) psx_mem_store(&g_psx_mod_memory[offset], value, width);
        return;
    }
    if (phys < 0x1F800400u) {
        if (host_side) pgxp_invalidate_word(phys);
        psx_mem_store(&g_psx_scratchpad[phys - 0x1F800000u], value, width);
        return;
    }
}

// A store made while a render pass runs: mod arenas are journalled and written here, everything else
// goes to the pass's own store.
void render_pass_store(uint32_t address, uint32_t value, uint32_t width) {
    value &= width_mask(width);
    if (address < k_kseg2_start) {
        uint32_t phys = address & 0x1FFFFFFFu;
        bool mirror = (address & 0x1F800000u) == 0 && g_psx_ram_size < k_psx_ram_capacity;
        if (!mirror && phys >= g_psx_ram_size) {
            uint8_t *arena = nullptr;
            uint32_t offset = 0, used = 0, first_page = 0;
            if (phys >= 0x800000u && phys < 0x1000000u) {
                arena = g_psx_mod_gpu_dma_memory;
                offset = phys - 0x800000u;
                used = g_psx_mod_gpu_dma_used;
                first_page = 256;
            } else if (phys >= 0x1F000000u && phys < 0x1F800000u) {
                arena = g_psx_mod_memory;
                offset = phys - 0x1F000000u;
                used = g_psx_mod_memory_used;
                first_page = 0;
            }
            if (arena && offset + width <= used) {
                if (rp_mod_journal(arena, first_page, offset, width)) psx_mem_store(&arena[offset], value, width);
                return;
            }
        }
    }
    bool isolated = cache_isolated();
    if (isolated) isolated_store(address, value, width);
    RenderPassStoreContext context{g_psx_ram, g_psx_ram_size, g_psx_scratchpad, k_psx_scratchpad_bytes,
                                   isolated ? 1u : 0u, render_pass_mmio_write};
    int32_t drop = render_pass_store_to(&context, address, value, width);
    if (drop >= 0 && drop < 6) ++g_render_pass_dropped_writes[drop];
}

uint32_t read_pipeline(uint32_t address, uint32_t width) {
    // Neither the shadow nor data-shard recording runs: the raw read.
    if ((g_ls_mode | g_ds_recording) == 0) [[likely]]
        return raw_read(address, width);
    if (g_ls_mode == 2) return ls_read_hook(address, width, 0);
    // Bytes too: a shard that missed a byte input would replay over a changed one.
    if (g_ds_recording && g_dma_exec_depth <= 0 && !psx_get_in_exception())
        ds_note_read(address, width);
    if (g_ls_mode == 1 && !s_ls_in_progress && g_ls_suppress_record <= 0 && g_dma_exec_depth <= 0) {
        s_ls_in_progress = 1;
        uint32_t value = raw_read(address, width);
        s_ls_in_progress = 0;
        if (!psx_get_in_exception()) ls_read_hook(address, width, value);
        return value;
    }
    return raw_read(address, width);
}

// No flush hook, no render pass, no shadow and no data-shard recording: a store is the raw write.
inline bool write_hooks_idle(void) {
    return (g_psx_render_pass_active | g_ls_mode | g_ds_recording) == 0 && !g_overlay_flush_pending_cycles;
}

// The flush hook first (the module's cycles reach the clock), then the raw write unless a render pass,
// a shadow or data-shard recording takes the store.
void write_pipeline(uint32_t address, uint32_t value, uint32_t width) {
    if (void (*flush)(void) = g_overlay_flush_pending_cycles) flush();
    if ((g_psx_render_pass_active | g_ls_mode | g_ds_recording) == 0) [[likely]] {
        raw_write(address, value, width);
        return;
    }
    if (g_psx_render_pass_active) {
        render_pass_store(address, value, width);
        return;
    }
    value &= width_mask(width);
    if (g_ls_mode == 2) {
        ls_write_hook(address, width, value);
        return;
    }
    if (g_ds_recording) {
        if (g_dma_exec_depth > 0) {
            ds_note_dma_write();
        } else if (!psx_get_in_exception()) {
            ds_note_write(address, width);
        }
    }
    if (g_ls_mode == 1 && !s_ls_in_progress && g_ls_suppress_record <= 0 && g_dma_exec_depth <= 0) {
        if (!psx_get_in_exception()) ls_write_hook(address, width, value);
        s_ls_in_progress = 1;
        raw_write(address, value, width);
        s_ls_in_progress = 0;
        return;
    }
    raw_write(address, value, width);
}

// Zeroes the RAM array. Its page-aligned body gets fresh zero pages from the kernel instead of being
// written over, so the pages the guest never touches stay unbacked; plain zeroing when that fails.
void zero_ram(void) {
    static_assert(k_psx_ram_capacity % 4096 == 0, "the RAM body is whole pages");
    if (madvise(g_psx_ram, k_psx_ram_capacity, MADV_DONTNEED) != 0) memset(g_psx_ram, 0, k_psx_ram_capacity);
    memset(g_psx_ram + k_psx_ram_capacity, 0, k_psx_array_pad);
}

void host_write(uint32_t address, uint32_t value, uint32_t width) {
    ++g_host_store_depth;
    g_psx_store_hooked += k_psx_store_hooked_depth;
    psx_store_page_map_shut();
    write_pipeline(address, value, width);
    g_psx_store_hooked -= k_psx_store_hooked_depth;
    psx_store_page_map_lowered();
    --g_host_store_depth;
}

}  // namespace

uint32_t psx_read_word_raw(uint32_t address) { return raw_read(address, 4); }
uint32_t psx_read_half_raw(uint32_t address) { return raw_read(address, 2); }
uint32_t psx_read_byte_raw(uint32_t address) { return raw_read(address, 1); }
void psx_write_word_raw(uint32_t address, uint32_t value) { raw_write(address, value, 4); }
void psx_write_half_raw(uint32_t address, uint32_t value) { raw_write(address, value, 2); }
void psx_write_byte_raw(uint32_t address, uint32_t value) { raw_write(address, value, 1); }

uint32_t psx_read_word(uint32_t address) { return read_pipeline(address, 4); }
uint32_t psx_read_half(uint32_t address) { return read_pipeline(address, 2); }
uint32_t psx_read_byte(uint32_t address) { return read_pipeline(address, 1); }
uint32_t psx_guest_read_word(uint32_t address) { return read_pipeline(address, 4); }
uint32_t psx_guest_read_half(uint32_t address) { return read_pipeline(address, 2); }
uint32_t psx_guest_read_byte(uint32_t address) { return read_pipeline(address, 1); }
void psx_write_word(uint32_t address, uint32_t value) { write_pipeline(address, value, 4); }
void psx_write_half(uint32_t address, uint32_t value) { write_pipeline(address, value, 2); }
// A byte store that reaches this entry is mostly a device port (compiled code writes plain RAM in place):
// with no hook and the cache not isolated, the raw write would hand a window address to the window's
// decode as it is, which it is here without the pipeline's tests.
void psx_write_byte(uint32_t address, uint32_t value) {
    if (address < k_kseg2_start && in_io_window(address & 0x1FFFFFFFu) && write_hooks_idle() &&
        !cache_isolated()) {
        ++g_guest_store_count;
        memory_io_write_byte(address & 0x1FFFFFFFu, value & 0xFFu);
        return;
    }
    write_pipeline(address, value, 1);
}
void psx_host_write_word(uint32_t address, uint32_t value) { host_write(address, value, 4); }

bool psx_dma_ram_reads_plain(void) { return (g_ls_mode | g_ds_recording | g_ram_read_watch_active) == 0; }

namespace {

[[gnu::noinline]] void dma_write_ram_word_noted(uint32_t physical, uint32_t value) {
    // Any hook of the write path, or no transfer marked as running (the store would then see the cache
    // isolation): the whole store.
    if (!write_hooks_idle() || g_dma_exec_depth <= 0) [[unlikely]] {
        write_pipeline(physical, value, 4);
        return;
    }
    ++g_guest_store_count;
    if (word_store_may_filter(physical, value) && word_store_filtered(physical, value)) return;
    ram_store(physical, value, 4, true);
}

}  // namespace

void psx_dma_write_ram_word(uint32_t physical, uint32_t value) {
    // No hook, trace or check armed (the store summary's low bit), a transfer marked as running, and no
    // filter or code tracking for the word (the one page map of both): PGXP's note and the store.
    if ((g_psx_store_hooked & k_store_hooks_bit) == 0 && g_dma_exec_depth > 0 &&
        !word_store_may_filter(physical, value) && physical > 0xFFFF &&
        g_ram_store_noted_page[physical >> 12] == 0) [[likely]] {
        ++g_guest_store_count;
        pgxp_transfer_forget_word(physical);
        memcpy(&g_psx_ram[physical], &value, 4);
        return;
    }
    dma_write_ram_word_noted(physical, value);
}

bool psx_dma_write_ram_run(uint32_t physical, const uint32_t *values, uint32_t count) {
    if (count == 0) return true;
    const uint32_t last = physical + 4 * (count - 1);
    // The kernel area is always noted, and holds the first 16 bytes the word filters watch.
    if (!write_hooks_idle() || g_dma_exec_depth <= 0 || (g_parity_trace_armed | g_card_data_writes_armed) != 0 ||
        physical <= 0xFFFFu || last < physical || last + 4 > g_psx_ram_size ||
        (physical <= 0x79D44u && 0x79D44u <= last))
        return false;
    for (uint32_t page = physical >> 12; page <= last >> 12; ++page)
        if (ram_page_noted(page)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (values[i] == 0x2000u) return false;
    g_guest_store_count += count;
    pgxp_transfer_forget_run(physical, count);
    memcpy(&g_psx_ram[physical], values, 4 * (size_t)count);
    return true;
}

void psx_host_write_half(uint32_t address, uint32_t value) { host_write(address, value, 2); }
void psx_host_write_byte(uint32_t address, uint32_t value) { host_write(address, value, 1); }

int psx_mod_set_main_ram_8mb(int flag) {
    s_ram_8mb_requested = flag != 0;
    return 1;
}

void psx_ram_reset_size_request(void) { s_ram_8mb_requested = 0; }

void psx_ram_apply_size_request(void) {
    g_psx_ram_size = s_ram_8mb_requested ? 0x800000u : 0x200000u;
    g_psx_ram_mask = g_psx_ram_size - 1;
    ++g_dirty_ram_text_gen; // the guard's clean answers took the old size
}

int psx_ram_8mb_active(void) { return g_psx_ram_size > 0x200000u; }

void memory_init(const char *bios_path) {
    psx_ram_apply_size_request();
    zero_ram();
    memset(g_psx_scratchpad, 0, sizeof g_psx_scratchpad);
    memory_io_reset();
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();

    FILE *file = fopen(bios_path, "rb");
    if (!file) {
        fprintf(stderr, "FATAL: cannot open BIOS file: %s\n", bios_path);
        exit(1);
    }
    memset(g_psx_bios_rom, 0, sizeof g_psx_bios_rom);
    size_t got = fread(g_psx_bios_rom, 1, k_psx_bios_bytes, file);
    fclose(file);
    if (got < k_psx_bios_bytes) {
        fprintf(stderr, "FATAL: BIOS file %s is %zu bytes (expected %d)\n", bios_path, got, (int)k_psx_bios_bytes);
        exit(1);
    }
    uint32_t sum = 0;
    for (uint32_t offset = 0; offset < k_psx_bios_bytes; offset += 4) sum += psx_mem_load(&g_psx_bios_rom[offset], 4);
    s_bios_checksum = sum;
}

uint8_t *memory_get_ram_ptr(void) { return g_psx_ram; }
uint8_t *memory_get_scratchpad_ptr(void) { return g_psx_scratchpad; }
uint32_t memory_get_ram_bytes(void) { return g_psx_ram_size; }
uint32_t memory_get_bios_checksum(void) { return s_bios_checksum; }
void psx_store_hooked_update(void) {
    const bool hooked = g_ls_mode || g_ds_recording || g_psx_render_pass_active || g_parity_trace_armed ||
                        g_card_data_writes_armed || g_overlay_flush_pending_cycles;
    g_psx_store_hooked = (g_psx_store_hooked & k_psx_store_hooked_ops) | (uint32_t)hooked |
                         (uint32_t)(g_dma_exec_depth + g_host_store_depth) * k_psx_store_hooked_depth;
    psx_store_hooked_sr_update();
}

void psx_store_ops_attach(const CPUState *ctx) {
    const uint32_t ops = (ctx->write32 != psx_write_word ? k_psx_store_hooked_op_word : 0u) |
                         (ctx->write16 != psx_write_half ? k_psx_store_hooked_op_half : 0u) |
                         (ctx->write8 != psx_write_byte ? k_psx_store_hooked_op_byte : 0u);
    g_psx_store_hooked = (g_psx_store_hooked & ~k_psx_store_hooked_ops) | ops;
    psx_store_page_map_follow();
}

void memory_set_sr_ptr(uint32_t *sr) {
    g_psx_sr_ptr = sr ? sr : &s_sr_unattached;
    psx_store_hooked_sr_update();
}
uint32_t memory_get_sr(void) { return *g_psx_sr_ptr; }
void memory_clear_low_boot_scratch(void) { memset(g_psx_ram, 0, 16); }

int psx_peek_word(uint32_t address, uint32_t *out) {
    if (address >= k_kseg2_start || (address & 3)) return 0;
    uint32_t phys = address & 0x1FFFFFFFu;
    const uint8_t *p = nullptr;
    if (phys + 4 <= g_psx_ram_size) {
        p = &g_psx_ram[phys];
    } else if (phys >= 0x1F800000u && phys - 0x1F800000u <= k_psx_scratchpad_bytes - 4) {
        p = &g_psx_scratchpad[phys - 0x1F800000u];
    } else if (phys >= 0x1FC00000u && phys - 0x1FC00000u <= k_psx_bios_bytes - 4) {
        p = &g_psx_bios_rom[phys - 0x1FC00000u];
    } else {
        return 0;
    }
    if (out) *out = psx_mem_load(p, 4);
    return 1;
}
