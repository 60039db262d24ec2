// The whole-machine state format: header, sections in a fixed order, zlib for the large ones, and a reader
// that validates every section before it applies any.
#include "state/boot_state.h"

#include "core/cpu_state.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/memory_written.h"
#include "core/psx_cycles.h"
#include "core/psx_guest_cycle_scale.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "core/traps.h"
#include "disc/cdrom.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "gpu/gpu_vram_dirty.h"
#include "gte/gte.h"
#include "guest/psx_bios_module.h"
#include "input/sio.h"
#include "media/audio_pump.h"
#include "interp/fntrace.h"
#include "media/mdec.h"
#include "media/spu.h"
#include "state/snapshot_section.h"
#include "state/state_file.h"

#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// This build's share of the layout cookie: states of another memory layout or execution profile are refused.
constexpr uint32_t k_layout_constant = 0x4B4C5931;
constexpr uint32_t k_vram_bytes = k_vram_width * k_vram_height * 2;
// Smaller payloads are stored as they are, even in a compressed state.
constexpr size_t k_compress_min = 256;
// Bounds the section count read from a header before memory is reserved for it.
constexpr uint32_t k_max_sections = 256;
constexpr size_t k_reason_bytes = 96;

// The ids are stored in the file, so an existing one must keep its number. The reader tracks them
// in a 32-bit mask and does not apply ids above 31.
enum SectionId : uint32_t {
    k_cpu = 1, k_ram = 2, k_scratchpad = 3, k_irq = 4, k_timers = 5, k_clock = 6, k_gpu = 7, k_vram = 8,
    k_spu = 9, k_spu_ram = 10, k_cdrom = 11, k_dma = 12, k_sio = 13, k_dirty = 14, k_mdec = 15, k_icache = 16,
    k_mod_memory = 17, k_game_started = 18, k_cycle_scale = 19,
    // Beyond the sections every reader of this version knows (20 to 31 are skipped by those that do not):
    // what a restored machine needs to go on exactly where the saved one was.
    k_cdrom_stream = 20, k_audio_pump = 21, k_spu_cd_input = 22, k_cpu_timing = 23,
};

// Section 23: the CPU's timing state (load-delay stall counters and marks, then the cycles the last MULT/DIV
// and GTE results become readable), so a state saved between a load or a multiply and its use charges the
// same stall when it resumes.
constexpr size_t k_cpu_timing_stall_bytes = sizeof(CPUState::load_stall_regs) + sizeof(CPUState::load_tail);
// The 16 bytes are the two 64-bit ready cycles that follow the stall data.
constexpr size_t k_cpu_timing_bytes = k_cpu_timing_stall_bytes + 16;

// The raw snapshots' VRAM mirror.
uint16_t s_vram_mirror[k_vram_width * k_vram_height];
// True while s_vram_mirror equals VRAM apart from the rows marked dirty; an incremental save
// relies on it.
bool s_vram_mirror_valid = false;
// 512 stands for a full copy, and is also the value before the first save.
uint32_t s_last_vram_dirty_rows = 512;
bool s_last_vram_incremental = false;
// The last raw save of VRAM was a bulk save from VRAM itself: the dirty tiles since are what changed since.
bool s_vram_by_bulk = false;
// The bulk saves' writer buffer, kept from one save to the next (saves run on the emulation thread).
uint8_t *s_bulk_scratch = nullptr;
size_t s_bulk_scratch_capacity = 0;

// The armed boot-state capture.
char s_capture_path[512];
uint32_t s_capture_bios = 0;
uint32_t s_capture_entry = 0;

// Reads byte by byte, so that neither the payload's alignment nor the host's byte order matters.
uint32_t rd32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t rd64(const uint8_t *p) { return uint64_t(rd32(p)) | uint64_t(rd32(p + 4)) << 32; }
void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t *p, uint64_t v)
{
    put32(p, uint32_t(v));
    put32(p + 4, uint32_t(v >> 32));
}

// A bounded little-endian cursor over a section payload; without a buffer it only counts.
struct Cursor {
    // Null means count only: nothing is stored and no bound is checked, but written still grows.
    uint8_t *at;
    size_t left;
    size_t written = 0;
};

// Fails without touching the buffer or the counters when fewer than 4 bytes are left.
bool pst_w_u32(Cursor *c, uint32_t value)
{
    if (c->at) {
        if (c->left < 4)
            return false;
        put32(c->at, value);
        c->at += 4;
        c->left -= 4;
    }
    c->written += 4;
    return true;
}

bool pst_w_u16(Cursor *c, uint16_t value)
{
    if (c->at) {
        if (c->left < 2)
            return false;
        c->at[0] = uint8_t(value);
        c->at[1] = uint8_t(value >> 8);
        c->at += 2;
        c->left -= 2;
    }
    c->written += 2;
    return true;
}

double ms_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Joins reasons with commas. The text in the buffer must already be terminated; a reason that does
// not fit is cut, and once the buffer is full further ones are dropped.
void boot_state_append_reason(char *reason, size_t size, const char *text)
{
    if (!reason || !size || !text || !*text)
        return;
    const size_t used = std::strlen(reason);
    if (used + 1 >= size)
        return;
    if (used == 0) {
        std::snprintf(reason, size, "%s", text);
        return;
    }
    std::snprintf(reason + used, size - used, ",%s", text);
}

// Room for n more bytes in a buffer writer.
bool bs_reserve(BootStateWriter *w, size_t n)
{
    // Grows by doubling, from 256 KiB for an empty writer: a need of 300 KiB gives 512 KiB. The
    // test on bit 62 stops the doubling before it can overflow.
    if (w->used + n > w->capacity) {
        size_t capacity = w->capacity ? w->capacity : size_t(256) << 10;
        while (capacity < w->used + n) {
            if (capacity & (size_t(1) << 62))
                return false;
            capacity *= 2;
        }
        // On failure the old block stays in w->data, so its owner can still free it. On success
        // the block may have moved, and pointers taken before are no longer valid.
        auto *grown = static_cast<uint8_t *>(std::realloc(w->data, capacity));
        if (!grown)
            return false;
        w->data = grown;
        w->capacity = capacity;
    }
    return true;
}

bool bs_write(BootStateWriter *w, const void *bytes, size_t n)
{
    // An empty payload is a success whatever its pointer, so a section of length 0 is just its
    // record.
    if (n == 0)
        return true;
    if (w->file)
        return std::fwrite(bytes, 1, n, w->file) == n;
    if (!bs_reserve(w, n))
        return false;
    std::memcpy(w->data + w->used, bytes, n);
    w->used += n;
    return true;
}

// Lays out the id at byte 0, the flags at 4 and the 64-bit payload length at 8. Flags 1 means
// compressed, 0 stored as is.
bool write_record(BootStateWriter *w, uint32_t id, uint32_t flags, uint64_t length)
{
    uint8_t record[k_boot_state_section_header_bytes];
    put32(record, id & 0xFF);
    put32(record + 4, flags);
    put64(record + 8, length);
    return bs_write(w, record, sizeof record);
}

// Compresses larger payloads unless the writer is raw; n must also fit the 32-bit size prefix.
// When the allocation or zlib fails, the section is stored plain instead of failing the save, and
// the flags tell the reader which form it has.
bool write_section(BootStateWriter *w, uint32_t id, const void *bytes, size_t n)
{
    if (!w->raw && n >= k_compress_min && n <= 0xFFFFFFFFu) {
        const uLong bound = compressBound(uLong(n));
        std::unique_ptr<uint8_t, decltype(&std::free)> packed(static_cast<uint8_t *>(std::malloc(bound + 4)),
                                                               &std::free);
        uLongf packed_size = bound;
        if (packed &&
            compress2(packed.get() + 4, &packed_size, static_cast<const Bytef *>(bytes), uLong(n), 1) == Z_OK) {
            // The inflated size goes in front of the packed data: the reader needs it to size its
            // buffer, and its 4 bytes count in the record's length.
            put32(packed.get(), uint32_t(n));
            return write_record(w, id, 1, uint64_t(packed_size) + 4) && bs_write(w, packed.get(), packed_size + 4);
        }
    }
    return write_record(w, id, 0, n) && bs_write(w, bytes, n);
}

// A large payload: to the bulk sink when the writer has one, else written in place.
bool write_bulk_section(BootStateWriter *w, uint32_t id, BootStateBulk kind, const void *bytes, size_t n,
                        const uint32_t *changed = nullptr)
{
    if (!w->bulk)
        return write_section(w, id, bytes, n);
    // The record states the full length, but the payload goes to the sink together with w->used,
    // the place where it would have stood. The buffer alone is therefore not a loadable state
    // until the payloads are put back at those places.
    return write_record(w, id, 0, n) &&
           w->bulk->take(w->bulk->user, kind, w->used, static_cast<const uint8_t *>(bytes), n, changed);
}

// A device's section. A raw buffer takes it in place; a file or a compressed section goes through a
// buffer of its own.
bool write_module_section(BootStateWriter *w, uint32_t id, const SnapshotSectionApi &api)
{
    const uint32_t n = api.size();
    if (w->raw && !w->file && n) {
        if (!write_record(w, id, 0, n) || !bs_reserve(w, n))
            return false;
        // Taken after the reserve, which may have moved the buffer.
        uint8_t *at = w->data + w->used;
        // Cleared first, so that any byte the device's write leaves alone is zero and not old
        // buffer contents.
        std::memset(at, 0, n);
        api.write(at);
        w->used += n;
        return true;
    }
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[n ? n : 1]());
    if (!bytes)
        return false;
    api.write(bytes.get());
    return write_section(w, id, bytes.get(), n);
}

// VRAM straight to the bulk sink, which copies what it keeps: the mirror is left behind (it no longer
// matches VRAM and its dirty rows). The dirty tiles are what changed since the last bulk save when no
// other save or load has cleared them since: a tile to a 4 KiB page, column by column.
bool write_vram_bulk(BootStateWriter *w, const uint16_t *vram)
{
    constexpr uint32_t columns = k_boot_state_vram_tile_columns, bands = k_boot_state_vram_tile_bands;
    static_assert(columns * k_vram_tile_width == k_vram_width && bands == k_vram_tile_bands &&
                      columns * bands * 4096 == k_vram_bytes,
                  "a tile to a page");
    uint32_t changed[columns * bands / 32] = {};
    const bool known = s_vram_by_bulk;
    if (known) {
        // The tiles must be read before the clear below. Each word is a band with one bit for each
        // column, and a set bit marks one page: page 37 is bit 5 of changed[1].
        const uint16_t *tiles = gpu_vram_dirty_tiles();
        for (uint32_t band = 0; band < bands; ++band)
            for (uint32_t column = 0; column < columns; ++column)
                if (tiles[band] >> column & 1u) {
                    const uint32_t page = boot_state_vram_page(column, band);
                    changed[page / 32] |= 1u << (page % 32);
                }
    }
    s_vram_mirror_valid = false;
    s_vram_by_bulk = true;
    gpu_vram_dirty_clear();
    // A null list tells the sink that the changes since the last bulk save are not known.
    return write_bulk_section(w, k_vram, BootStateBulk::vram, vram, k_vram_bytes, known ? changed : nullptr);
}

// Section 8. Raw snapshots with dirty tracking copy only the rows dirtied since the last snapshot or load.
bool write_vram(BootStateWriter *w)
{
    // Compressed saves, and raw ones without tracking, read VRAM through the renderer into a copy
    // of their own. The mirror and the dirty marks stay untouched, so the next raw save can still
    // be incremental.
    if (!w->raw || !gpu_vram_dirty_tracking()) {
        std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[k_vram_width * k_vram_height]);
        if (!copy)
            return false;
        gr_vram_transfer_out(0, 0, k_vram_width, k_vram_height, copy.get());
        s_last_vram_dirty_rows = 512;
        s_last_vram_incremental = false;
        return write_section(w, k_vram, copy.get(), k_vram_bytes);
    }
    // Read now, because the dirty marks are cleared before this function returns.
    s_last_vram_dirty_rows = gpu_vram_dirty_row_count();
    s_last_vram_incremental = false;
    const uint16_t *vram = gpu_get_vram();
    if (w->bulk && vram)
        return write_vram_bulk(w, vram);
    if (vram) {
        // With all 512 rows dirty, or no valid mirror, a full copy is made. Otherwise each set bit
        // copies one row: row 70 is bit 6 of mask[1].
        if (s_vram_mirror_valid && s_last_vram_dirty_rows <= 511) {
            const uint64_t *mask = gpu_vram_dirty_mask();
            for (uint32_t row = 0; row < k_vram_height; ++row)
                if (mask[row / 64] >> (row % 64) & 1)
                    std::memcpy(s_vram_mirror + row * k_vram_width, vram + row * k_vram_width, k_vram_width * 2);
            s_last_vram_incremental = true;
        } else {
            std::memcpy(s_vram_mirror, vram, k_vram_bytes);
            s_vram_mirror_valid = true;
        }
        // The check reads VRAM back through the renderer and lets that result win over the mirror,
        // so a missed dirty mark is logged and does not end up in the state.
        if (gpu_vram_dirty_verify_enabled()) {
            std::unique_ptr<uint16_t[]> back(new (std::nothrow) uint16_t[k_vram_width * k_vram_height]);
            if (!back)
                return false;
            gr_vram_transfer_out(0, 0, k_vram_width, k_vram_height, back.get());
            if (std::memcmp(back.get(), s_vram_mirror, k_vram_bytes) != 0) {
                std::fprintf(stderr, "korvalith: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                             s_last_vram_dirty_rows, s_last_vram_incremental ? 1 : 0);
                std::memcpy(s_vram_mirror, back.get(), k_vram_bytes);
                s_last_vram_dirty_rows = 512;
                s_last_vram_incremental = false;
            }
        }
    } else {
        // Without a direct pointer to VRAM the mirror is filled in full through the renderer.
        gr_vram_transfer_out(0, 0, k_vram_width, k_vram_height, s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_dirty_rows = 512;
    }
    // This save clears the dirty tiles, so the next bulk save can no longer take them as its list
    // of changes.
    s_vram_by_bulk = false;
    gpu_vram_dirty_clear();
    return write_bulk_section(w, k_vram, BootStateBulk::vram, s_vram_mirror, k_vram_bytes);
}

// Writes 131 words, 524 bytes, which apply_section reads back at fixed offsets: general registers
// at 0, pc at 128, hi at 132, lo at 136, cop0 at 140, GTE data at 268 and GTE control at 396.
// Order and offsets must change together.
bool write_cpu(BootStateWriter *w, const CPUState *ctx)
{
    uint8_t bytes[k_cpu_state_arch_bytes];
    Cursor c{bytes, sizeof bytes};
    bool ok = true;
    for (uint32_t r : ctx->gpr) ok = ok && pst_w_u32(&c, r);
    ok = ok && pst_w_u32(&c, ctx->pc) && pst_w_u32(&c, ctx->hi) && pst_w_u32(&c, ctx->lo);
    for (uint32_t r : ctx->cop0) ok = ok && pst_w_u32(&c, r);
    for (uint32_t r : ctx->gte_data) ok = ok && pst_w_u32(&c, r);
    for (uint32_t r : ctx->gte_ctrl) ok = ok && pst_w_u32(&c, r);
    return ok && write_section(w, k_cpu, bytes, c.written);
}

// The stall registers are copied as they lie in memory. The tail and the two ready cycles follow
// as 64-bit little-endian values, at the offsets apply_section uses.
bool write_cpu_timing(BootStateWriter *w, const CPUState *ctx)
{
    uint8_t bytes[k_cpu_timing_bytes];
    std::memcpy(bytes, ctx->load_stall_regs, sizeof ctx->load_stall_regs);
    put64(bytes + sizeof ctx->load_stall_regs, ctx->load_tail);
    put64(bytes + k_cpu_timing_stall_bytes, ctx->muldiv_ready_cycle);
    put64(bytes + k_cpu_timing_stall_bytes + 8, ctx->gte_ready_cycle);
    return write_section(w, k_cpu_timing, bytes, sizeof bytes);
}

bool write_timers(BootStateWriter *w)
{
    uint16_t counter[3], target[3];
    uint32_t mode[3], toggle[3], frac[3];
    timers_get_snapshot(counter, mode, target, toggle, frac);
    // Three values each of 2, 4, 2, 4 and 4 bytes make 48, with the groups at 0, 6, 18, 24 and 36.
    // The reader uses these offsets directly.
    uint8_t bytes[48];
    Cursor c{bytes, sizeof bytes};
    bool ok = true;
    for (uint16_t v : counter) ok = ok && pst_w_u16(&c, v);
    for (uint32_t v : mode) ok = ok && pst_w_u32(&c, v);
    for (uint16_t v : target) ok = ok && pst_w_u16(&c, v);
    for (uint32_t v : toggle) ok = ok && pst_w_u32(&c, v);
    for (uint32_t v : frac) ok = ok && pst_w_u32(&c, v);
    return ok && write_section(w, k_timers, bytes, c.written);
}

// The word count is not stored by itself; the reader takes it from the section length.
bool write_dirty_bitmap(BootStateWriter *w)
{
    const uint32_t count = dirty_ram_get_bitmap_word_count();
    std::vector<uint8_t> bytes(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i)
        put32(bytes.data() + 4 * i, dirty_ram_get_bitmap_word(i));
    return write_section(w, k_dirty, bytes.data(), bytes.size());
}

bool write_icache(BootStateWriter *w)
{
    uint8_t bytes[k_psx_icache_words * 4];
    for (uint32_t i = 0; i < k_psx_icache_words; ++i)
        put32(bytes + 4 * i, g_psx_icache_tv[i]);
    return write_section(w, k_icache, bytes, sizeof bytes);
}

// The outputs are cleared first, so a failed save leaves a null pointer and size 0. On success the
// caller owns a malloc block, of which the first *size bytes are the state.
int save_to_buffer(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **data, size_t *size, bool raw,
                   size_t first_capacity, const BootStateBulkSink *bulk = nullptr)
{
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    if (!data || !size)
        return 0;
    BootStateWriter w{nullptr, static_cast<uint8_t *>(std::malloc(first_capacity)), 0, first_capacity, raw, bulk};
    if (!w.data)
        return 0;
    if (!boot_state_save_to(&w, ctx, bios, entry)) {
        // Frees w.data and not the first allocation, which growth may have replaced.
        std::free(w.data);
        return 0;
    }
    *data = w.data;
    *size = w.used;
    return 1;
}

// One section of a file being loaded: its payload in place, or inflated into `owned`.
struct LoadedSection {
    uint32_t id;
    const uint8_t *payload;
    uint32_t length;
    std::unique_ptr<uint8_t[]> owned;
};

// Null means that no device handles the section, and the switches in section_valid and
// apply_section take over.
const SnapshotSectionApi *device_section(uint32_t id)
{
    switch (id) {
    case k_gpu: return &g_gpu_section;
    case k_spu: return &g_spu_section;
    case k_cdrom: return &g_cdrom_section;
    case k_dma: return &g_dma_section;
    case k_sio: return &g_sio_section;
    case k_mdec: return &g_mdec_section;
    case k_mod_memory: return &g_mod_memory_section;
    case k_cdrom_stream: return &g_cdrom_stream_section;
    case k_audio_pump: return &g_audio_pump_section;
    case k_spu_cd_input: return &g_spu_cd_input_section;
    default: return nullptr;
    }
}

// The first pass's check of one (inflated) payload.
bool section_valid(uint32_t id, const uint8_t *p, uint32_t n, bool seen_game_started)
{
    // A device without a validate function must match its current size exactly.
    if (const SnapshotSectionApi *api = device_section(id))
        return api->validate ? api->validate(p, n) != 0 : n == api->size();
    switch (id) {
    case k_cpu: return n == k_cpu_state_arch_bytes;
    case k_ram: return n == memory_get_ram_bytes();
    case k_scratchpad: return n == k_psx_scratchpad_bytes;
    // The 8-byte form lacks the cycles since vblank, which apply_section then takes as 0.
    case k_irq: return n == 8 || n == 12;
    case k_timers: return n == 48;
    case k_clock: return n == 8;
    case k_vram: return n == k_vram_bytes;
    case k_spu_ram: return n == spu_get_ram_bytes();
    // May be shorter than this machine's bitmap, but not longer, and must be whole words.
    case k_dirty: return n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count();
    case k_icache: return n == k_psx_icache_words * 4;
    // One flag byte padded with zeros, and the only section refused on a second appearance.
    // Another section that is repeated is applied again, in file order.
    case k_game_started: return n == 4 && p[0] <= 1 && p[1] == 0 && p[2] == 0 && p[3] == 0 && !seen_game_started;
    case k_cycle_scale: return n == 12;
    case k_cpu_timing: {
        if (n != k_cpu_timing_bytes)
            return false;
        // Each stall counts at most a load's latency; the register marks name a register or none (32).
        CPUState t{};
        std::memcpy(t.load_stall_regs, p, sizeof t.load_stall_regs);
        t.load_tail = rd64(p + sizeof t.load_stall_regs);
        // These fields read back what the two copies above stored. The bounds are checked here
        // because apply_section copies the same bytes into the CPU state without looking at them.
        return t.prev_load_reg <= k_cpu_no_load_reg && t.pending_load_reg <= k_cpu_no_load_reg &&
               t.pending_load_latency >= 0 && t.pending_load_latency < 256;
    }
    default: return true;  // 0 and 20..31: kept for later versions, nothing to check
    }
}

struct ApplyTimes {
    double ram = 0, vram = 0, spu_ram = 0, other = 0;
};

// Relies on section_valid having passed the payload, so lengths and offsets are not tested again.
// Only a device's own read can make it fail. The time taken goes into one of four buckets for the
// log line.
bool apply_section(const LoadedSection &s, CPUState *ctx, ApplyTimes *times)
{
    const auto t0 = std::chrono::steady_clock::now();
    const uint8_t *p = s.payload;
    bool ok = true;
    double *bucket = &times->other;
    if (const SnapshotSectionApi *api = device_section(s.id)) {
        ok = api->read(p, s.length) != 0;
    } else {
        switch (s.id) {
        case k_cpu: {
            for (uint32_t i = 0; i < 32; ++i) ctx->gpr[i] = rd32(p + 4 * i);
            ctx->pc = rd32(p + 128);
            ctx->hi = rd32(p + 132);
            ctx->lo = rd32(p + 136);
            for (uint32_t i = 0; i < 32; ++i) ctx->cop0[i] = rd32(p + 140 + 4 * i);
            for (uint32_t i = 0; i < 32; ++i) ctx->gte_data[i] = rd32(p + 268 + 4 * i);
            for (uint32_t i = 0; i < 32; ++i) ctx->gte_ctrl[i] = rd32(p + 396 + 4 * i);
            gte_canonicalize_cpu_state(ctx);
            // No stall pending unless the timing section says otherwise.
            std::memset(ctx->load_stall_regs, 0, sizeof ctx->load_stall_regs);
            ctx->load_tail = 0;
            // Set after the zeroing, which would otherwise leave register 0 named as loaded. The
            // saver puts the timing section after this one, so its values replace these; a state
            // without it resumes with no stall.
            ctx->prev_load_reg = k_cpu_no_load_reg;
            ctx->pending_load_reg = k_cpu_no_load_reg;
            ctx->muldiv_ready_cycle = 0;
            ctx->gte_ready_cycle = 0;
            break;
        }
        case k_cpu_timing:
            std::memcpy(ctx->load_stall_regs, p, sizeof ctx->load_stall_regs);
            ctx->load_tail = rd64(p + sizeof ctx->load_stall_regs);
            ctx->muldiv_ready_cycle = rd64(p + k_cpu_timing_stall_bytes);
            ctx->gte_ready_cycle = rd64(p + k_cpu_timing_stall_bytes + 8);
            break;
        case k_ram:
            std::memcpy(memory_get_ram_ptr(), p, s.length);
            // The copy goes straight to memory, past any tracking of stores, so all of RAM is
            // marked as written here.
            memory_written_mark_all();
            psx_kernel_bless_note_range(0, s.length);
            bucket = &times->ram;
            break;
        case k_scratchpad:
            std::memcpy(memory_get_scratchpad_ptr(), p, s.length);
            break;
        case k_irq:
            i_stat = rd32(p);
            i_mask = rd32(p + 4);
            interrupts_set_cycles_since_vblank(s.length >= 12 ? rd32(p + 8) : 0);
            break;
        case k_timers: {
            uint16_t counter[3], target[3];
            uint32_t mode[3], toggle[3], frac[3];
            for (int i = 0; i < 3; ++i) {
                counter[i] = uint16_t(p[2 * i] | p[2 * i + 1] << 8);
                mode[i] = rd32(p + 6 + 4 * i);
                target[i] = uint16_t(p[18 + 2 * i] | p[19 + 2 * i] << 8);
                toggle[i] = rd32(p + 24 + 4 * i);
                frac[i] = rd32(p + 36 + 4 * i);
            }
            timers_set_snapshot(counter, mode, target, toggle, frac);
            break;
        }
        case k_clock:
            psx_cycle_count = rd64(p);
            // The fraction is not part of this section and starts again at 0.
            g_psx_gcs_frac = 0;
            break;
        case k_vram:
            // Staged in the mirror: the payload need not be aligned.
            std::memcpy(s_vram_mirror, p, k_vram_bytes);
            gr_vram_transfer_in(0, 0, k_vram_width, k_vram_height, s_vram_mirror);
            s_vram_by_bulk = false;
            // The mirror now equals VRAM, so with tracking on it can serve the next incremental
            // save. The marks are cleared after the transfer, so that rows it may have marked do
            // not count as changes.
            if (gpu_vram_dirty_tracking()) {
                s_vram_mirror_valid = true;
                gpu_vram_dirty_clear();
            } else {
                s_vram_mirror_valid = false;
            }
            bucket = &times->vram;
            break;
        case k_spu_ram:
            std::memcpy(spu_get_ram_ptr(), p, s.length);
            spu_ram_written_mark_all();
            bucket = &times->spu_ram;
            break;
        case k_dirty: {
            // Decoded into a vector of words first, as the payload may start at any byte.
            std::vector<uint32_t> words(s.length / 4);
            for (size_t i = 0; i < words.size(); ++i) words[i] = rd32(p + 4 * i);
            dirty_ram_set_bitmap_words(words.data(), uint32_t(words.size()));
            break;
        }
        case k_icache:
            for (uint32_t i = 0; i < k_psx_icache_words; ++i) g_psx_icache_tv[i] = rd32(p + 4 * i);
            break;
        case k_game_started:
            fntrace_restore_game_started(p[0]);
            break;
        case k_cycle_scale: {
            const uint32_t words[3] = {rd32(p), rd32(p + 4), rd32(p + 8)};
            psx_guest_cycle_scale_restore(words);
            break;
        }
        default:
            break;
        }
    }
    *bucket += ms_since(t0);
    return ok;
}

}  // namespace

// The parts are mixed by XOR, so the 8 MiB flag can be taken out again; boot_state_check_buffer
// uses that to recognise a state that differs in RAM size alone.
uint32_t boot_state_layout_cookie(void)
{
    uint32_t cookie = psx_mod_memory_layout_cookie();
    if (psx_ram_8mb_active())
        cookie ^= k_boot_state_ram8_cookie;
    return cookie ^ k_layout_constant;
}

// Zero and unaligned addresses are refused, and so are three fixed ones even when they could be
// dispatched.
bool boot_state_pc_resumable(uint32_t pc)
{
    return pc != 0 && pc % 4 == 0 && psx_is_dispatchable(pc) && pc != 0x80000000u && pc != 0x80000080u &&
           pc != 0xBFC00180u;
}

// Writes the header and then the sections, stopping at the first failure; what was written by then
// is a partial state that the caller must discard. The order of the calls is also the order in
// which a load applies the sections.
int boot_state_save_to(BootStateWriter *w, CPUState *ctx, uint32_t bios, uint32_t entry)
{
    if (!w || !ctx)
        return 0;
    // Cycles charged but not yet on the clock are committed first, and the devices brought to the clock as a
    // register access would, so every section stands at the same moment.
    psx_cyc_batch_flush();
    psx_devices_mmio_sync();
    // Asked once, so that the count in the header and the sections written below agree.
    const uint32_t mod_bytes = psx_mod_memory_snapshot_bytes();
    const bool scaled = psx_guest_cycle_scale_config() != 1;
    uint8_t header[k_boot_state_header_bytes];
    // The section count goes out before the sections, so it must be known in advance: 21 that are
    // written each time, one more for mod memory and one for a cycle scale other than 1. A new
    // section has to be counted here too.
    const uint32_t words[9] = {k_boot_state_magic,
                               k_boot_state_version,
                               bios,
                               entry,
                               k_psx_bios_module_codegen_hash,
                               k_boot_state_abi_tag,
                               k_boot_state_codegen_version,
                               21u + (mod_bytes ? 1u : 0u) + (scaled ? 1u : 0u),
                               boot_state_layout_cookie()};
    for (int i = 0; i < 9; ++i) put32(header + 4 * i, words[i]);
    if (!bs_write(w, header, sizeof header))
        return 0;

    if (!write_cpu(w, ctx) ||
        !write_bulk_section(w, k_ram, BootStateBulk::ram, memory_get_ram_ptr(), memory_get_ram_bytes()) ||
        !write_section(w, k_scratchpad, memory_get_scratchpad_ptr(), k_psx_scratchpad_bytes))
        return 0;
    if (mod_bytes && !write_module_section(w, k_mod_memory, g_mod_memory_section))
        return 0;
    uint8_t irq[12];
    put32(irq, i_stat);
    put32(irq + 4, i_mask);
    put32(irq + 8, interrupts_get_cycles_since_vblank());
    if (!write_section(w, k_irq, irq, sizeof irq) || !write_timers(w))
        return 0;
    uint8_t clock[8];
    put64(clock, psx_cycle_count);
    if (!write_section(w, k_clock, clock, sizeof clock) || !write_cpu_timing(w, ctx) ||
        !write_module_section(w, k_gpu, g_gpu_section) ||
        !write_vram(w) || !write_module_section(w, k_spu, g_spu_section) ||
        !write_bulk_section(w, k_spu_ram, BootStateBulk::spu_ram, spu_get_ram_ptr(), spu_get_ram_bytes()) ||
        !write_module_section(w, k_audio_pump, g_audio_pump_section) ||
        !write_module_section(w, k_spu_cd_input, g_spu_cd_input_section) ||
        !write_module_section(w, k_cdrom, g_cdrom_section) ||
        !write_module_section(w, k_cdrom_stream, g_cdrom_stream_section) ||
        !write_module_section(w, k_dma, g_dma_section) ||
        !write_module_section(w, k_sio, g_sio_section) || !write_module_section(w, k_mdec, g_mdec_section) ||
        !write_icache(w) || !write_dirty_bitmap(w))
        return 0;
    // section_valid requires the three padding bytes to be zero.
    uint8_t started[4] = {uint8_t(fntrace_is_game_started() ? 1 : 0), 0, 0, 0};
    if (!write_section(w, k_game_started, started, sizeof started))
        return 0;
    if (scaled) {
        uint32_t scale[3];
        psx_guest_cycle_scale_snapshot(scale);
        uint8_t bytes[12];
        for (int i = 0; i < 3; ++i) put32(bytes + 4 * i, scale[i]);
        if (!write_section(w, k_cycle_scale, bytes, sizeof bytes))
            return 0;
    }
    return 1;
}

// Saves in the compressed form. The commit is told whether the writing succeeded, and its own
// result decides what the caller gets.
int boot_state_save(CPUState *ctx, uint32_t bios, uint32_t entry, const char *path)
{
    if (!path || !*path || !ctx)
        return 0;
    StateFile file;
    if (!state_file_open(&file, path))
        return 0;
    BootStateWriter w{file.handle, nullptr, 0, 0, false, nullptr};
    const bool written = boot_state_save_to(&w, ctx, bios, entry) != 0;
    return state_file_commit(&file, written) ? 1 : 0;
}

// Uncompressed, so it starts at 12 MiB, more than 8 MiB of RAM, VRAM and sound RAM take together;
// it still grows if needed.
int boot_state_save_buffer_raw(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **data, size_t *size)
{
    return save_to_buffer(ctx, bios, entry, data, size, true, size_t(12) << 20);
}

// Compressed, hence the smaller start of 2 MiB, which grows when the state needs more.
int boot_state_save_buffer(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **data, size_t *size)
{
    return save_to_buffer(ctx, bios, entry, data, size, false, size_t(2) << 20);
}

int boot_state_save_buffer_bulk(CPUState *ctx, uint32_t bios, uint32_t entry, const BootStateBulkSink *sink,
                                uint8_t **data, size_t *size)
{
    // What is left is small (tens of KiB) and taken many times a second: written into a buffer kept from
    // one save to the next (a fresh one costs page faults on every save), then copied out at its size.
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    if (!sink || !data || !size)
        return 0;
    // Allocated on the first call, and tried again on a later one if that failed.
    if (!s_bulk_scratch) {
        s_bulk_scratch = static_cast<uint8_t *>(std::malloc(size_t(96) << 10));
        s_bulk_scratch_capacity = s_bulk_scratch ? size_t(96) << 10 : 0;
    }
    BootStateWriter w{nullptr, s_bulk_scratch, 0, s_bulk_scratch_capacity, true, sink};
    const bool ok = s_bulk_scratch && boot_state_save_to(&w, ctx, bios, entry);
    // Stored back even after a failed save, because a realloc on the way may already have freed
    // the old block.
    s_bulk_scratch = w.data;  // a grown buffer is kept
    s_bulk_scratch_capacity = w.capacity;
    if (!ok)
        return 0;
    *data = static_cast<uint8_t *>(std::malloc(w.used ? w.used : 1));
    if (!*data)
        return 0;
    std::memcpy(*data, w.data, w.used);
    *size = w.used;
    return 1;
}

// Checks the size and decodes nine words, but does not judge their values; with a null header it
// is a size check alone.
int boot_state_parse_header(const uint8_t *data, size_t size, BootStateHeader *header)
{
    if (!data || size < k_boot_state_header_bytes || size > k_boot_state_max_bytes)
        return 0;
    if (header) {
        uint32_t *words[9] = {&header->magic,        &header->version,       &header->bios_checksum,
                              &header->entry_pc,     &header->codegen_hash,  &header->abi_tag,
                              &header->codegen_version, &header->section_count, &header->layout_cookie};
        for (int i = 0; i < 9; ++i) *words[i] = rd32(data + 4 * i);
    }
    return 1;
}

// Compares the header with this build and with the caller's BIOS and entry, without looking at the
// sections. Mismatches of magic, version, BIOS, entry and code are gathered into one reason, while
// a bad size or layout cookie ends the check at once.
int boot_state_check_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, char *reason,
                            size_t reason_size)
{
    if (reason && reason_size)
        reason[0] = 0;
    const char *early = !data || size < k_boot_state_header_bytes ? "missing_or_truncated"
                        : size > k_boot_state_max_bytes          ? "too_large"
                                                                 : nullptr;
    BootStateHeader h{};
    if (!early && !boot_state_parse_header(data, size, &h))
        early = "header_parse";
    if (early) {
        boot_state_append_reason(reason, reason_size, early);
        return 0;
    }
    bool ok = true;
    char text[k_reason_bytes];
    const auto add = [&](const char *fmt, auto... args) {
        std::snprintf(text, sizeof text, fmt, args...);
        boot_state_append_reason(reason, reason_size, text);
        ok = false;
    };
    if (h.magic != k_boot_state_magic)
        add("magic=%08X(want %08X)", h.magic, k_boot_state_magic);
    const uint32_t cookie = boot_state_layout_cookie();
    if (h.layout_cookie != cookie) {
        // If the cookies differ by the RAM flag alone, the state comes from the other RAM size:
        // with 8 MiB active here it was saved with 2, and the other way round.
        if (h.layout_cookie == (cookie ^ k_boot_state_ram8_cookie)) {
            const bool ram8 = psx_ram_8mb_active() != 0;
            add("main_ram=%uMiB(want %uMiB)", ram8 ? 2u : 8u, memory_get_ram_bytes() >> 20);
        } else {
            add("%s", "enhancement_memory_layout_or_execution_profile");
        }
        return 0;
    }
    if (h.version < k_boot_state_min_version || h.version > k_boot_state_version)
        add("version=%u(want %u..%u)", h.version, k_boot_state_min_version, k_boot_state_version);
    if (h.bios_checksum != bios)
        add("bios=%08X(want %08X)", h.bios_checksum, bios);
    if (h.entry_pc != entry)
        add("entry=%08X(want %08X)", h.entry_pc, entry);
    if (h.codegen_hash != k_psx_bios_module_codegen_hash)
        add("codegen_hash=%08X(want %08X)", h.codegen_hash, k_psx_bios_module_codegen_hash);
    if (h.abi_tag != k_boot_state_abi_tag)
        add("abi_tag=%d(want %d)", int(h.abi_tag), int(k_boot_state_abi_tag));
    if (h.codegen_version != k_boot_state_codegen_version)
        add("codegen_ver=%u(want %u)", h.codegen_version, k_boot_state_codegen_version);
    return ok ? 1 : 0;
}

// applied tells the two kinds of failure apart: while it is false no section has been applied, and
// once it is true some may already have replaced the machine's state. The input buffer must last
// through the call, as uncompressed sections point into it.
int boot_state_load_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, CPUState *ctx,
                           bool *applied)
{
    if (applied)
        *applied = false;
    const auto t0 = std::chrono::steady_clock::now();
    char reason[256];
    if (!boot_state_check_buffer(data, size, bios, entry, reason, sizeof reason)) {
        std::fprintf(stderr, "boot_state: reject — %s\n", reason[0] ? reason : "unknown");
        return 0;
    }
    if (!ctx)
        return 0;
    BootStateHeader h{};
    boot_state_parse_header(data, size, &h);
    if (h.section_count < 1 || h.section_count > k_max_sections ||
        size < k_boot_state_header_bytes + k_boot_state_section_header_bytes)
        return 0;

    // First pass: every section in place or inflated, and checked. Nothing is applied yet.
    std::vector<LoadedSection> sections;
    sections.reserve(h.section_count);
    uint32_t seen = 0;
    double inflate_ms = 0;
    size_t at = k_boot_state_header_bytes;
    for (uint32_t i = 0; i < h.section_count; ++i) {
        // at does not pass size, because each step below is checked against what is left, so this
        // subtraction cannot wrap.
        if (size - at < k_boot_state_section_header_bytes)
            return 0;
        const uint32_t id = rd32(data + at);
        const uint32_t flags = rd32(data + at + 4);
        const uint64_t length = rd64(data + at + 8);
        at += k_boot_state_section_header_bytes;
        // Tested as a 64-bit value, before the length is narrowed to 32 bits below.
        if (length > k_boot_state_max_bytes || length > size - at)
            return 0;
        LoadedSection s{id, data + at, uint32_t(length), nullptr};
        if (flags == 1) {
            if (length < 4)
                return 0;
            // The first 4 bytes give the inflated size, which is bounded before anything is
            // allocated for it.
            const uint32_t inflated = rd32(data + at);
            if (inflated < 1 || inflated > k_boot_state_max_bytes)
                return 0;
            s.owned.reset(new (std::nothrow) uint8_t[inflated]);
            if (!s.owned)
                return 0;
            const auto ti = std::chrono::steady_clock::now();
            uLongf out = inflated;
            const int z = uncompress(s.owned.get(), &out, data + at + 4, uLong(length - 4));
            inflate_ms += ms_since(ti);
            // zlib must fill exactly the stated size; a shorter result would leave the end of the
            // buffer unset.
            if (z != Z_OK || out != inflated)
                return 0;
            s.payload = s.owned.get();
            s.length = inflated;
        } else if (flags != 0) {
            return 0;
        }
        at += size_t(length);
        // The limit also keeps the shifts within the 32-bit mask. Ids above 31 are stepped over,
        // though their records and compressed data must still be well formed.
        if (id <= 31) {
            if (!section_valid(id, s.payload, s.length, (seen >> k_game_started) & 1))
                return 0;
            seen |= 1u << id;
            // Moving the section keeps the inflated block at its address, so payload stays valid.
            sections.push_back(std::move(s));
        }
        if (i + 1 < h.section_count && size - at < k_boot_state_section_header_bytes)
            return 0;
    }
    uint32_t required = 0xFFFEu;  // sections 1 to 15
    // Mod memory is demanded only where this machine has some, and the game-started flag from
    // version 9 on. The instruction cache, cycle scale and CPU timing sections may be absent.
    if (psx_mod_memory_snapshot_bytes())
        required |= 1u << k_mod_memory;
    if (h.version >= 9)
        required |= 1u << k_game_started;
    if ((seen & required) != required)
        return 0;

    // Second pass: apply in file order.
    if (applied)
        *applied = true;
    ApplyTimes times;
    // A device read that fails here ends the load with the earlier sections already in place;
    // applied is true by then.
    for (const LoadedSection &s : sections)
        if (!apply_section(s, ctx, &times))
            return 0;
    std::fprintf(stderr,
                 "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                 "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                 inflate_ms, times.ram, times.vram, times.spu_ram, times.other, ms_since(t0), size);
    return 1;
}

// Reads the whole file and hands it to boot_state_load_buffer. applied is cleared first, so the
// early returns report an untouched machine, and the size is tested before the buffer is
// allocated.
int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *ctx, bool *applied)
{
    if (applied)
        *applied = false;
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        std::fprintf(stderr, "boot_state: reject — missing %s\n", path ? path : "(null)");
        return 0;
    }
    long n = -1;
    if (std::fseek(f, 0, SEEK_END) == 0)
        n = std::ftell(f);
    if (n < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return 0;
    }
    if (n < long(k_boot_state_header_bytes) || n > long(k_boot_state_max_bytes)) {
        std::fprintf(stderr, "boot_state: reject — bad size %ld for %s\n", n, path);
        std::fclose(f);
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return read ? boot_state_load_buffer(bytes.data(), bytes.size(), bios, entry, ctx, applied) : 0;
}

// Arms one capture. A null or empty path disarms it, and a path over 511 bytes is cut.
void boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry)
{
    std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path ? path : "");
    s_capture_bios = bios;
    s_capture_entry = entry;
}

// Fires once: the path is cleared after the save, whether or not it succeeded.
void boot_state_trigger_capture(CPUState *ctx)
{
    if (!s_capture_path[0])
        return;
    boot_state_save(ctx, s_capture_bios, s_capture_entry, s_capture_path);
    s_capture_path[0] = 0;
}

uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental ? 1 : 0; }

// Makes the next raw save copy VRAM in full, and the next bulk save pass no list of changes.
void boot_state_vram_mirror_reset(void)
{
    s_vram_mirror_valid = false;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = false;
    s_vram_by_bulk = false;
}
