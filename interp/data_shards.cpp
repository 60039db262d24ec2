// interp/data_shards.cpp — the data-shard recorder. While a call is armed the memory accessors note every
// byte read before the routine wrote it (with its first value) and every byte written, in flat arrays over
// RAM and the scratchpad; only the touched pages are cleared afterwards. At the matching return the marks
// become ranges of a shard; a later entry with the same key, arguments and unchanged read bytes replays it.
#include "interp/data_shards.h"

#include "core/cpu_state.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "disc/digest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Memoises calls of guest routines. psx_datashard_enter looks for a stored shard whose key,
// arguments and read bytes match the present state and replays it; otherwise it arms the recorder.
// While armed, the ds_note functions feed note(), which marks bytes, or poison(), which spoils the
// capture. psx_datashard_ret disarms at the matching return, turns the marks into a shard, writes
// it out and puts it in its bucket. The state sits in the one Recorder behind s_ds, so one call is
// recorded at a time, and a capture ends only when the return hook sees the entry's stack pointer
// and return address.
int32_t g_ds_recording;

namespace {

// Recorder indices put RAM at 0 and the scratchpad right above the 8 MB RAM window, so one flat
// array covers both: guest address 0x1F800010 becomes index 0x800010.
constexpr uint32_t k_scratch_index = 0x800000;
constexpr uint32_t k_index_count = k_scratch_index + k_psx_scratchpad_bytes;
constexpr uint32_t k_page_bytes = 4096;
constexpr uint32_t k_page_count = (k_index_count + k_page_bytes - 1) / k_page_bytes;  // 2049
// Counts marks, not distinct bytes: a byte read first and written later uses two, while a byte
// written first uses one because later reads of it are skipped.
constexpr uint32_t k_byte_budget = 4194304;
constexpr uint32_t k_bucket_count = 64;
constexpr uint32_t k_loaded_key_capacity = 256;
constexpr uint32_t k_cycle_step = 2048;
constexpr uint32_t k_magic = 0x31534450;  // "PDS1"
// Registers 1 to 15, 24 and 25, then hi and lo: the caller-saved set.
constexpr int k_saved_regs = 19;

// The causes index ShardStats::poison, so k_poison_causes has to stay last.
enum PoisonCause { k_poison_mmio, k_poison_dma, k_poison_thread, k_poison_budget, k_poison_stale, k_poison_causes };

struct ShardRange {
    uint32_t index, length;
};

// One remembered call. read_data and write_data hold the bytes of their ranges back to back in
// range order, so one running pointer walks them. read_data is what the routine found, write_data
// and regs are what it left behind. Each shard owns the next one in its bucket.
struct Shard {
    std::unique_ptr<Shard> next;
    uint32_t key;
    uint32_t args[4];
    uint32_t crc;
    std::vector<ShardRange> reads, writes;
    std::vector<uint8_t> read_data, write_data;
    uint32_t regs[k_saved_regs];
    uint64_t cycles;
    uint32_t replays;
};

struct ShardStats {
    uint64_t enters, replays, captures_armed, captures_ok, captures_poisoned, verify_fail, bytes_replayed,
        cyc_credited;
    uint32_t last_key, last_poison_key, shards;
    uint32_t poison[k_poison_causes];
};

// rd_orig has meaning only where rd_flag is set. pages lists touched pages in first-touch order;
// page_touched keeps duplicates out, so the list cannot outgrow its k_page_count slots.
struct Recorder {
    std::unique_ptr<uint8_t[]> rd_flag, wr_flag, rd_orig;
    uint16_t pages[k_page_count];
    uint32_t npages;
    bool page_touched[k_page_count];
    uint32_t bytes_touched;
    bool poisoned;

    bool armed;
    CPUState *arm_cpu;
    uint32_t arm_key, arm_sp, arm_ra;
    uint32_t arm_args[4];
    uint64_t arm_cyc0;

    bool enabled;
    std::unique_ptr<Shard> buckets[k_bucket_count];
    uint32_t loaded_keys[k_loaded_key_capacity];
    uint32_t loaded_n;
    char cache_dir[1024];
    ShardStats st;
};

Recorder &s_ds = *new Recorder();  // never destroyed: shards live for the process

// Slots 0 to 14 are registers 1 to 15, slots 15 and 16 are 24 and 25, then hi and lo. Returning a
// reference lets capture and replay share one mapping. Other registers keep their entry values on
// a replay, which relies on the routine restoring its callee-saved registers.
uint32_t &saved_reg(CPUState *cpu, int slot)
{
    if (slot < 15)
        return cpu->gpr[slot + 1];
    if (slot < 17)
        return cpu->gpr[slot - 15 + 24];
    return slot == 17 ? cpu->hi : cpu->lo;
}

// Spoils the capture but leaves it armed until its return, so no other capture starts meanwhile.
// Only the first cause is counted; with nothing armed the call does nothing.
void poison(PoisonCause cause)
{
    Recorder &r = s_ds;
    if (!r.armed || r.poisoned)
        return;
    ++r.st.captures_poisoned;
    ++r.st.poison[cause];
    r.st.last_poison_key = r.arm_key;
    r.poisoned = true;
}

// The recorder index of a guest address: RAM or scratchpad; -1 to ignore it (BIOS ROM and above), -2 for I/O.
int64_t classify(uint32_t address)
{
    const uint32_t p = address & 0x1FFFFFFFu;
    // Accepts the low 8 MB of each 512 MB segment. The mask then folds RAM mirrors: with 2 MB of
    // RAM, 0x80200010 and 0x00000010 mark the same byte.
    if ((address & 0x1F800000u) == 0)
        return p & g_psx_ram_mask;
    if (p >= 0x1F800000u && p <= 0x1F8003FFu)
        return p - 0x1F000000u;
    if (p <= 0x1FBFFFFFu)
        return -2;
    return -1;
}

uint8_t current_byte(uint32_t index)
{
    return index < k_scratch_index ? g_psx_ram[index] : memory_get_scratchpad_ptr()[index - k_scratch_index];
}

void touch_page(uint32_t index)
{
    Recorder &r = s_ds;
    const uint32_t page = index / k_page_bytes;
    if (!r.page_touched[page]) {
        r.page_touched[page] = true;
        r.pages[r.npages++] = uint16_t(page);
    }
}

// A read is an input only while the call has not yet written that byte: a routine that stores a
// value and loads it back does not depend on the old one. A byte read first and written afterwards
// lands in both sets.
void note(uint32_t address, uint32_t count, bool write)
{
    Recorder &r = s_ds;
    if (!r.armed || r.poisoned)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t at = classify(address + i);
        if (at == -2) {
            poison(k_poison_mmio);
            return;
        }
        if (at < 0)
            continue;
        const uint32_t index = uint32_t(at);
        if (r.wr_flag[index] || (!write && r.rd_flag[index]))
            continue;
        if (write) {
            r.wr_flag[index] = 1;
        } else {
            r.rd_flag[index] = 1;
            r.rd_orig[index] = current_byte(index);
        }
        touch_page(index);
        // The byte that breaks the budget is already marked and its page listed, so the later
        // reset still clears it.
        if (++r.bytes_touched > k_byte_budget) {
            poison(k_poison_budget);
            return;
        }
    }
}

// Clears by the page list, so the cost follows what the call touched and not the size of the
// arrays. The min is for the last page: page 2048 starts at 0x800000 and holds just the 1024
// scratchpad bytes.
void reset_recorder(void)
{
    Recorder &r = s_ds;
    for (uint32_t i = 0; i < r.npages; ++i) {
        const uint32_t page = r.pages[i];
        const uint32_t start = page * k_page_bytes, length = std::min(k_page_bytes, k_index_count - start);
        memset(&r.rd_flag[start], 0, length);
        memset(&r.wr_flag[start], 0, length);
        r.page_touched[page] = false;
    }
    r.npages = 0;
    r.bytes_touched = 0;
    r.poisoned = false;
}

// Allocates at the first capture and keeps the arrays afterwards. It is all or nothing: on a
// partial failure the rest is released and the routine runs unrecorded. The flags must start
// zeroed, because reset_recorder clears listed pages only.
bool allocate_recorder(void)
{
    Recorder &r = s_ds;
    if (r.rd_flag && r.wr_flag && r.rd_orig)
        return true;
    r.rd_flag.reset(new (std::nothrow) uint8_t[k_index_count]());
    r.wr_flag.reset(new (std::nothrow) uint8_t[k_index_count]());
    r.rd_orig.reset(new (std::nothrow) uint8_t[k_index_count]);
    if (r.rd_flag && r.wr_flag && r.rd_orig)
        return true;
    r.rd_flag.reset();
    r.wr_flag.reset();
    r.rd_orig.reset();
    return false;
}

// Maximal runs of marked bytes over the touched pages in ascending order; a run crosses into the next page
// only when that page follows directly.
void collect_ranges(const uint8_t *flags, std::vector<ShardRange> *ranges, std::vector<uint8_t> *data,
                    const uint8_t *values)
{
    Recorder &r = s_ds;
    bool open = false;
    uint32_t previous_page = 0;
    for (uint32_t i = 0; i < r.npages; ++i) {
        const uint32_t page = r.pages[i];
        // With pages 3, 4 and 7, a run at the end of page 3 can grow into page 4, while page 7
        // begins a new range.
        if (open && page != previous_page + 1)
            open = false;
        previous_page = page;
        const uint32_t start = page * k_page_bytes, end = std::min(start + k_page_bytes, k_index_count);
        for (uint32_t index = start; index < end; ++index) {
            if (!flags[index]) {
                open = false;
                continue;
            }
            if (open)
                ++ranges->back().length;
            else
                ranges->push_back({index, 1});
            open = true;
            // Reads pass rd_orig as values. Writes pass null and take live memory, which at the
            // return holds the routine's final output.
            data->push_back(values ? values[index] : current_byte(index));
        }
    }
}

bool put_all(FILE *file, const void *data, size_t size) { return size == 0 || fwrite(data, 1, size, file) == size; }

void put_u32(std::vector<uint8_t> &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void append_ranges(std::vector<uint8_t> &out, const std::vector<ShardRange> &ranges)
{
    for (const ShardRange &range : ranges) {
        put_u32(out, range.index);
        put_u32(out, range.length);
    }
}

// The ".dss" file, little-endian; a file that cannot be written is skipped.
void write_shard_file(const Shard &shard)
{
    if (!s_ds.cache_dir[0])
        return;
    std::vector<uint8_t> out;
    put_u32(out, k_magic);
    put_u32(out, shard.key);
    put_u32(out, uint32_t(shard.cycles));
    put_u32(out, uint32_t(shard.cycles >> 32));
    put_u32(out, uint32_t(shard.reads.size()));
    put_u32(out, uint32_t(shard.writes.size()));
    put_u32(out, uint32_t(shard.read_data.size()));
    put_u32(out, uint32_t(shard.write_data.size()));
    for (uint32_t arg : shard.args)
        put_u32(out, arg);
    for (uint32_t reg : shard.regs)
        put_u32(out, reg);
    append_ranges(out, shard.reads);
    out.insert(out.end(), shard.read_data.begin(), shard.read_data.end());
    append_ranges(out, shard.writes);
    out.insert(out.end(), shard.write_data.begin(), shard.write_data.end());
    char name[1100];
    // The name comes from the key and the checksum of the read bytes, so a later capture with the
    // same two values replaces the file.
    snprintf(name, sizeof name, "%s/%08X_%08X.dss", s_ds.cache_dir, shard.key, shard.crc);
    if (FILE *file = fopen(name, "wb")) {
        put_all(file, out.data(), out.size());
        fclose(file);
    }
}

// Changes nothing, so after a mismatch the caller can try the next shard or run the routine. A
// shard without reads matches at once.
bool reads_match(const Shard &shard)
{
    const uint8_t *data = shard.read_data.data();
    for (const ShardRange &range : shard.reads) {
        const uint8_t *live = range.index < k_scratch_index
                                  ? &g_psx_ram[range.index]
                                  : memory_get_scratchpad_ptr() + (range.index - k_scratch_index);
        if (memcmp(live, data, range.length) != 0)
            return false;
        data += range.length;
    }
    return true;
}

// Charges cycles the way compiled code does, with an interrupt check after each step.
void charge_cycles(CPUState *cpu, uint64_t cycles)
{
    // 5000 cycles are charged as 2048, 2048 and 904.
    while (cycles > 0) {
        const uint32_t step = uint32_t(std::min<uint64_t>(cycles, k_cycle_step));
        psx_advance_cycles(step);
        psx_check_interrupts_at(cpu, cpu->gpr[31]);
        cycles -= step;
    }
}

// Memory and registers get their final values before the cycles are charged, so an interrupt
// delivered during charging finds the routine's results in place. Register 31 is not in the saved
// set and still holds the caller's return address for pc.
void replay(CPUState *cpu, Shard &shard)
{
    Recorder &r = s_ds;
    ++r.st.replays;
    ++shard.replays;
    const uint8_t *data = shard.write_data.data();
    for (const ShardRange &range : shard.writes) {
        const bool ram = range.index < k_scratch_index;
        const uint32_t base = ram ? 0x80000000u + range.index : 0x1F800000u + (range.index - k_scratch_index);
        for (uint32_t i = 0; i < range.length; ++i)
            psx_write_byte(base + i, *data++);
        // The dirty-RAM interface takes physical offsets.
        if (ram)
            dirty_ram_mark_executable_range(range.index, range.length);
    }
    for (int slot = 0; slot < k_saved_regs; ++slot)
        saved_reg(cpu, slot) = shard.regs[slot];
    r.st.bytes_replayed += shard.write_data.size();
    charge_cycles(cpu, shard.cycles);
    r.st.cyc_credited += shard.cycles;
    cpu->pc = cpu->gpr[31];
}

}  // namespace

void ds_init(const char *cache_root, const char *game_id)
{
    if (!cache_root || !*cache_root || !game_id || !*game_id)
        return;
    const int n = snprintf(s_ds.cache_dir, sizeof s_ds.cache_dir, "%s/%s/datashards", cache_root, game_id);
    // A truncated path is dropped, not used. An empty cache_dir turns off the files; shards in
    // memory still work.
    if (n < 0 || size_t(n) >= sizeof s_ds.cache_dir)
        s_ds.cache_dir[0] = 0;
}

// Clearing the flag stops new replays and captures, but a capture already armed still completes,
// since psx_datashard_ret does not test it.
void ds_set_enabled(int flag) { s_ds.enabled = flag != 0; }

void ds_note_read(uint32_t address, uint32_t count) { note(address, count, false); }

void ds_note_write(uint32_t address, uint32_t count) { note(address, count, true); }

void ds_note_dma_write(void) { poison(k_poison_dma); }

void ds_note_thread_switch(void) { poison(k_poison_thread); }

void ds_note_mmio(void) { poison(k_poison_mmio); }

int psx_datashard_enter(CPUState *cpu, uint32_t key)
{
    Recorder &r = s_ds;
    if (!r.enabled)
        return 0;
    ++r.st.enters;
    r.st.last_key = key;
    if (r.armed) {
        // A different routine entered on the same CPU is part of the armed call: it runs normally
        // and its accesses count for the outer one. The same key again, or another CPUState,
        // poisons the capture.
        if (key != r.arm_key && cpu == r.arm_cpu)
            return 0;
        poison(k_poison_stale);
        return 0;
    }
    if (r.loaded_n < k_loaded_key_capacity &&
        std::find(r.loaded_keys, r.loaded_keys + r.loaded_n, key) == r.loaded_keys + r.loaded_n)
        r.loaded_keys[r.loaded_n++] = key;
    // A bucket can hold several shards of one key with different arguments or inputs, so a failed
    // check moves on. Key 0x80012344 divided by 4 is 0x200048D1, whose low six bits select bucket
    // 17.
    for (Shard *shard = r.buckets[(key / 4) & (k_bucket_count - 1)].get(); shard; shard = shard->next.get()) {
        if (shard->key != key || !std::equal(shard->args, shard->args + 4, &cpu->gpr[4]))
            continue;
        if (!reads_match(*shard)) {
            ++r.st.verify_fail;
            continue;
        }
        replay(cpu, *shard);
        return 1;
    }
    if (!allocate_recorder())
        return 0;
    reset_recorder();
    r.armed = true;
    r.arm_cpu = cpu;
    r.arm_key = key;
    // Stack pointer and return address identify this call later: psx_datashard_ret ignores a
    // return where either differs.
    r.arm_sp = cpu->gpr[29];
    r.arm_ra = cpu->gpr[31];
    std::copy(&cpu->gpr[4], &cpu->gpr[8], r.arm_args);
    r.arm_cyc0 = psx_get_cycle_count();
    ++r.st.captures_armed;
    g_ds_recording = 1;
    psx_cyc_mode_update();  // the inline loads and stores leave recorded accesses to the recorder
    return 0;
}

void psx_datashard_ret(CPUState *cpu)
{
    Recorder &r = s_ds;
    if (!r.armed || cpu != r.arm_cpu || cpu->gpr[29] != r.arm_sp || cpu->gpr[31] != r.arm_ra)
        return;
    g_ds_recording = 0;
    psx_cyc_mode_update();
    r.armed = false;
    if (r.poisoned) {
        reset_recorder();
        return;
    }
    // Pages were listed as first touched, but collect_ranges can join runs across neighbouring
    // pages only in ascending order.
    std::sort(r.pages, r.pages + r.npages);
    std::unique_ptr<Shard> shard(new (std::nothrow) Shard());
    if (!shard) {
        reset_recorder();
        return;
    }
    shard->key = r.arm_key;
    std::copy(r.arm_args, r.arm_args + 4, shard->args);
    collect_ranges(r.rd_flag.get(), &shard->reads, &shard->read_data, r.rd_orig.get());
    collect_ranges(r.wr_flag.get(), &shard->writes, &shard->write_data, nullptr);
    shard->crc = crc32_compute(shard->read_data.data(), shard->read_data.size());
    for (int slot = 0; slot < k_saved_regs; ++slot)
        shard->regs[slot] = saved_reg(cpu, slot);
    shard->cycles = psx_get_cycle_count() - r.arm_cyc0;
    ++r.st.captures_ok;
    ++r.st.shards;
    write_shard_file(*shard);
    std::unique_ptr<Shard> &head = r.buckets[(shard->key / 4) & (k_bucket_count - 1)];
    // The newest shard is tried first. The old list has to move into next before head is assigned,
    // since assigning first would destroy it.
    shard->next = std::move(head);
    head = std::move(shard);
    reset_recorder();
}

void ds_stats_json(char *buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    const ShardStats &st = s_ds.st;
    snprintf(buffer, size,
             "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,\"captures_ok\":%llu,"
             "\"captures_poisoned\":%llu,\"verify_fail\":%llu,\"shards\":%u,\"bytes_replayed\":%llu,"
             "\"cyc_credited\":%llu,\"recording\":%d,\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\","
             "\"poison_mmio\":%u,\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,\"poison_stale\":%u",
             s_ds.enabled ? 1 : 0, (unsigned long long)st.enters, (unsigned long long)st.replays,
             (unsigned long long)st.captures_armed, (unsigned long long)st.captures_ok,
             (unsigned long long)st.captures_poisoned, (unsigned long long)st.verify_fail, st.shards,
             (unsigned long long)st.bytes_replayed, (unsigned long long)st.cyc_credited, int(g_ds_recording),
             st.last_key, st.last_poison_key, st.poison[k_poison_mmio], st.poison[k_poison_dma],
             st.poison[k_poison_thread], st.poison[k_poison_budget], st.poison[k_poison_stale]);
}
