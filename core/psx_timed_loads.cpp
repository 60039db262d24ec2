// core/psx_timed_loads.cpp — out-of-line timed loads: the access time of the address's region, charged
// before the read, and the per-register load-delay bookkeeping.
#include <algorithm>
#include <cstdlib>

#include "core/dma.h"
#include "core/interp_services.h"
#include "core/memory.h"
#include "core/memory_io.h"
#include "core/psx_cycles.h"
#include "debug/debug_server.h"

int32_t g_psx_load_delay = -1;

namespace {

enum LoadKind { k_word = 0, k_half = 1, k_byte = 2, k_lwc2 = 3 };

int s_poll_proof = -1;

[[gnu::noinline]] uint32_t poll_proof_setting(void) {
    if (s_poll_proof < 0) {
        const char *v = getenv("PSX_POLL_PROOF");
        long n = (v && v[0]) ? strtol(v, nullptr, 10) : 0;
        s_poll_proof = n > 0 ? (int)std::min<long>(n, 0x7FFFFFFF) : 0;
        psx_cyc_mode_update();
    }
    return (uint32_t)s_poll_proof;
}

// The setting, read from the environment on first use.
inline uint32_t poll_proof(void) { return s_poll_proof >= 0 ? (uint32_t)s_poll_proof : poll_proof_setting(); }

bool in_scratchpad(uint32_t address) { return (address & 0x1FFFFFFFu) - 0x1F800000u < 0x400u; }
bool in_ram(uint32_t address) { return (address & 0x1F800000u) == 0; }

// Access times per load kind of the I/O window's register classes while the I/O wait is on.
enum IoClass : uint8_t { k_io_plain = 0, k_io_spu = 1, k_io_cdrom = 2, k_io_register = 3 };
constexpr uint8_t k_io_time[4][4] = {{2, 2, 2, 1}, {38, 18, 18, 37}, {26, 14, 8, 25}, {3, 3, 3, 2}};
// The window the memory map sends to the I/O decode (expansion 2 included).
constexpr uint32_t k_io_window = 0x1F801000u;
constexpr uint32_t k_io_window_bytes = 0x3000u;

constexpr IoClass io_class(uint32_t phys) {
    if (phys >= 0x1F801C00u && phys <= 0x1F801FFFu) return k_io_spu;
    if (phys >= 0x1F801800u && phys <= 0x1F80180Fu) return k_io_cdrom;
    if ((phys >= 0x1F801810u && phys <= 0x1F801817u) || (phys >= 0x1F801820u && phys <= 0x1F801827u))
        return k_io_register;
    if (phys <= 0x1F801023u || (phys >= 0x1F801040u && phys <= 0x1F80105Fu) ||
        (phys >= 0x1F801070u && phys <= 0x1F801077u) || (phys >= 0x1F801080u && phys <= 0x1F80113Fu))
        return k_io_register;
    return k_io_plain;
}

// One row per word of the window: its access time per load kind (every class boundary is word-aligned),
// with the I/O wait on or off.
struct IoTimeRows {
    uint8_t time[k_io_window_bytes / 4][4];
    constexpr explicit IoTimeRows(bool wait) : time() {
        for (uint32_t i = 0; i < k_io_window_bytes / 4; ++i)
            for (uint32_t kind = 0; kind < 4; ++kind)
                time[i][kind] = k_io_time[wait ? io_class(k_io_window + 4 * i) : k_io_plain][kind];
    }
};
constexpr IoTimeRows k_io_rows{true};
constexpr IoTimeRows k_io_rows_no_wait{false};
static_assert(k_io_rows.time[(0x1F801020u - k_io_window) / 4][k_word] == 3 &&
              k_io_rows.time[(0x1F801024u - k_io_window) / 4][k_word] == 2 &&
              k_io_rows_no_wait.time[(0x1F801C00u - k_io_window) / 4][k_word] == 2);

// The rows of the I/O wait setting (PSX_MMIO_WAIT, on unless it starts with 0); null until it is read.
const IoTimeRows *s_io_rows;

[[gnu::noinline]] const IoTimeRows *io_rows_setting(void) {
    if (!s_io_rows) {
        const char *v = getenv("PSX_MMIO_WAIT");
        s_io_rows = (v && v[0] == '0') ? &k_io_rows_no_wait : &k_io_rows;
    }
    return s_io_rows;
}

// The setting's rows, read from the environment on first use.
inline const IoTimeRows *io_rows(void) { return s_io_rows ? s_io_rows : io_rows_setting(); }

// The offset into the window of an address the memory map sends to the I/O decode; k_io_window_bytes or
// more for any other (KSEG2 included).
inline uint32_t io_offset(uint32_t address) {
    return address < 0xC0000000u ? (address & 0x1FFFFFFFu) - k_io_window : k_io_window_bytes;
}

// The access time of the window's word at offset.
inline uint32_t io_time(const IoTimeRows *rows, uint32_t offset, LoadKind kind) { return rows->time[offset >> 2][kind]; }

// Outside RAM and the scratchpad (the callers have ruled both out).
inline uint32_t access_time_slow(uint32_t address, LoadKind kind) {
    const uint32_t offset = (address & 0x1FFFFFFFu) - k_io_window;
    if (offset >= k_io_window_bytes) return k_io_time[k_io_plain][kind];
    return io_time(io_rows(), offset, kind);
}

// RAM, the common region, without a call.
inline uint32_t access_time(uint32_t address, LoadKind kind) {
    static constexpr uint8_t k_ram[4] = {k_psx_load_cycles_ram, k_psx_load_cycles_ram, k_psx_load_cycles_ram, k_psx_lwc2_cycles_ram};
    return in_ram(address) ? k_ram[kind] : access_time_slow(address, kind);
}

// Commits n guest cycles: scaled by the guest cycle scale, then as psx_advance_cycles.
[[gnu::always_inline]] inline void commit(uint32_t n) {
    if (g_psx_gcs_recip_q16 != 0x10000u) {
        uint64_t t = (uint64_t)n * g_psx_gcs_recip_q16 + (g_psx_gcs_frac & 0xFFFFu);
        g_psx_gcs_frac = (uint32_t)(t & 0xFFFFu);
        n = (uint32_t)(t >> 16);
        if (n == 0) return;
    }
    psx_advance_cycles(n);
}

[[gnu::noinline]] void commit_poll_proof_slow(uint32_t address, uint32_t n) {
    if (!in_ram(address) || g_ls_replay_active) return;
    if (g_psx_gcs_recip_q16 == 0x10000u && !g_event_step_conservative && g_psx_cycle_fast_limit != 0) {
        uint64_t sum = psx_cycle_count + n;
        if (sum >= psx_cycle_count && sum <= g_psx_cycle_fast_limit) {
            psx_cycle_count = sum;
            return;
        }
    }
    commit(n);
}

// Poll proof: none unless the setting asks for it.
[[gnu::always_inline]] inline void commit_poll_proof(uint32_t address) {
    const uint32_t n = poll_proof();
    if (n != 0) [[unlikely]]
        commit_poll_proof_slow(address, n);
}

// Steps 2 to 4 of a timed load, after the issue cycle: the dependencies and the commit of the previous
// load, by the rule (core/psx_load_delay.h) with bit 0 of the read mask left out, as for every timed load.
// Returns the register committed (k_cpu_no_load_reg for none). Marks: the marks of the committed load are
// stored; without, the caller stores them (or the load's own) before anyone can read them.
template <bool Marks = true>
[[gnu::always_inline]] inline uint32_t load_commit_previous(CPUState *ctx, uint32_t target, uint32_t reads) {
    const uint32_t f = psx_load_delay_load_commit(ctx, target, reads & ~1u);
    if (Marks) psx_cyc_store_marks(ctx, f, k_cpu_no_load_reg);
    return f;
}

// Steps 1 to 6 of a timed load: issue cycle, dependencies, commit of the previous load, access time.
[[gnu::always_inline]] inline void load_timing(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads, LoadKind kind) {
    if (psx_load_delay_issue(ctx) != 0) psx_cyc_charge(k_psx_issue_cycles);
    const uint32_t f = load_commit_previous(ctx, target, reads);
    // The marks are stored last in one store, which the next step reads in one load.
    if (in_scratchpad(address)) {
        ctx->pending_load_latency = 0;
        psx_cyc_store_marks(ctx, f, target);
        return;
    }
    uint32_t t = access_time(address, kind);
    ctx->pending_load_latency = (int32_t)t;
    commit(psx_load_delay_access_cost(f, t));
    psx_cyc_store_marks(ctx, f, target);
    commit_poll_proof(address);
}

inline bool direct_ram_ok(uint32_t address) {
    return g_ls_mode == 0 && !g_ls_replay_active && g_dma_exec_depth <= 0 && address < 0xC0000000u &&
           in_ram(address) && !g_ds_recording && !g_ram_read_watch_active;
}

constexpr LoadKind kind_of(uint32_t width) { return width == 4 ? k_word : width == 2 ? k_half : k_byte; }

// A timed load outside the I/O window: the timing, then the read through the memory map (a RAM byte in
// place when nothing watches or records it).
template <uint32_t Width>
[[gnu::noinline]] uint32_t load_elsewhere(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    if (psx_load_delay_enabled()) load_timing(ctx, address, target, reads, kind_of(Width));
    if (Width == 4) return psx_read_word(address);
    if (Width == 2) return psx_read_half(address);
    if (direct_ram_ok(address)) return g_psx_ram[address & g_psx_ram_mask & 0x1FFFFFFFu];
    return psx_read_byte(address);
}

// The read of an I/O window load, after its timing: straight to the window's decode unless a shadow or
// data-shard recording takes it (the memory map would take the same road).
template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t io_window_read(uint32_t address) {
    const uint32_t physical = address & 0x1FFFFFFFu;
    return Width == 4 ? memory_io_read_word(physical)
                      : Width == 2 ? memory_io_read_half(physical) : memory_io_read_byte(physical);
}

template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t io_read(uint32_t address) {
    if ((g_ls_mode | g_ds_recording) != 0) [[unlikely]]
        return Width == 4 ? psx_read_word(address) : Width == 2 ? psx_read_half(address) : psx_read_byte(address);
    return io_window_read<Width>(address);
}

// The value of a halfword load as its register width leaves it.
template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t io_narrow(uint32_t value) {
    return Width == 2 ? value & 0xFFFFu : value;
}

// An I/O window load in a mode the plain path below leaves out.
template <uint32_t Width>
[[gnu::noinline]] uint32_t io_load_general(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    if (psx_load_delay_enabled()) load_timing(ctx, address, target, reads, kind_of(Width));
    return io_narrow<Width>(io_read<Width>(address));
}

// The rest of a plain I/O window load whose timing reached the service point: the service, then the
// marks and the read.
template <uint32_t Width>
[[gnu::noinline]] uint32_t io_load_serviced(CPUState *ctx, uint32_t address, uint32_t previous, uint32_t target) {
    psx_devices_service_to_now();
    psx_cyc_store_marks(ctx, previous, target);
    if ((g_ls_mode | g_ds_recording) != 0) [[unlikely]]
        return io_narrow<Width>(io_read<Width>(address));
    return io_narrow<Width>(io_window_read<Width>(address));
}

// A timed load from the I/O window (where poll proof adds nothing), a running module's cycles already
// on the clock. In the plain case (the load delay on, inside a compiled function in the normal mode,
// which has the clock unscaled, the batch far from wrapping) the issue cycle would go to the batch and
// the commit of the access time would fold the batch in: the three are committed in one advance. Every
// other case takes the general timing. The calls it makes (the service, the read) are its last, so that
// it keeps nothing across them.
template <uint32_t Width>
[[gnu::always_inline]] inline uint32_t io_load_plain(CPUState *ctx, uint32_t address, uint32_t offset, uint32_t target,
                                                     uint32_t reads) {
    const uint32_t batch = g_psx_cyc_batch;
    const IoTimeRows *const rows = s_io_rows;
    // The mode word stands for the clock's modes, the shadow modes and the load-delay switch (current
    // whenever a helper runs); the I/O wait setting not yet read goes the general way too, which reads it.
    const uint32_t odd = (g_psx_cyc_mode & (k_psx_mode_charge | k_psx_mode_shadowed | k_psx_mode_delay_unknown |
                                            k_psx_mode_delay_off)) |
                         ((uint32_t)(g_psx_cyc_bb_defer - 1) >> 31) | (uint32_t)(rows == nullptr);
    if (odd != 0 || batch > 0xFFFFFFFFu - 64) [[unlikely]]
        return io_load_general<Width>(ctx, address, target, reads);
    // The access time first: the offset and the rows are not needed past it.
    const uint32_t t = io_time(rows, offset, kind_of(Width));
    const uint32_t pending = batch + psx_load_delay_issue(ctx);
    const uint32_t f = load_commit_previous<false>(ctx, target, reads);
    ctx->pending_load_latency = (int32_t)t;
    const uint32_t charge = pending + psx_load_delay_access_cost(f, t);
    if (pending != 0) [[likely]] {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
    }
    const uint64_t now = psx_cycle_count + charge;
    psx_cycle_count = now;
    // Not inside the device service: the mode word says so.
    if (now >= psx_next_service_cycle) [[unlikely]] {
        psx_cyc_store_marks(ctx, f, k_cpu_no_load_reg);  // as the service finds them
        return io_load_serviced<Width>(ctx, address, f, target);
    }
    psx_cyc_store_marks(ctx, f, target);
    return io_narrow<Width>(io_window_read<Width>(address));
}

// An I/O window load while an overlay module runs: its counted cycles reach the clock before the read
// sees it, as before a store (core/memory.cpp).
template <uint32_t Width>
[[gnu::noinline]] uint32_t io_load_in_module(CPUState *ctx, uint32_t address, uint32_t offset, uint32_t target,
                                             uint32_t reads) {
    g_overlay_flush_pending_cycles();
    return io_load_plain<Width>(ctx, address, offset, target, reads);
}

// A timed load from the I/O window. The module's flush is a call, so it is made out of line: the plain
// road builds no frame.
template <uint32_t Width>
[[gnu::noinline]] uint32_t io_load(CPUState *ctx, uint32_t address, uint32_t offset, uint32_t target, uint32_t reads) {
    if (g_overlay_flush_pending_cycles) [[unlikely]]
        return io_load_in_module<Width>(ctx, address, offset, target, reads);
    return io_load_plain<Width>(ctx, address, offset, target, reads);
}

// A RAM word or halfword load with the shadows off: the RAM timing of the inline helpers, which goes to
// the batch where it is open, then the read in place.
template <bool Half>
[[gnu::noinline]] uint32_t load_ram(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    int32_t delay = g_psx_load_delay;
    if (delay < 0) delay = psx_load_delay_enabled();
    if (delay) psx_cyc_load_timing(ctx, target, reads);
    return Half ? psx_cyc_ram_half(address) : psx_cyc_ram_word(address);
}

// A RAM byte load in place: load_elsewhere's road for a RAM address, without the call.
[[gnu::always_inline]] inline uint32_t load_ram_byte(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    if (psx_load_delay_enabled()) load_timing(ctx, address, target, reads, k_byte);
    if (direct_ram_ok(address)) [[likely]]
        return g_psx_ram[address & g_psx_ram_mask & 0x1FFFFFFFu];
    return psx_read_byte(address);
}

// A timed load at any address: an I/O port straight to its path, a RAM word or halfword out of line, so
// that the others go on without building a frame. A byte commits its access time at once, as the inline
// byte load does. Inline: the inline helpers' whole load, which leaves poll proof to bytes as they do;
// otherwise poll proof (on, or not read yet) takes the general road, which adds it to RAM loads.
template <uint32_t Width, bool Inline>
[[gnu::always_inline]] inline uint32_t load_slow(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    const uint32_t offset = io_offset(address);
    if (offset < k_io_window_bytes) return io_load<Width>(ctx, address, offset, target, reads);
    constexpr uint32_t odd = k_psx_mode_shadowed | (Inline ? 0u : k_psx_mode_poll_proof);
    if (Width != 1 && ((g_psx_cyc_mode & odd) | (address & k_psx_ram_window_odd)) == 0) [[likely]]
        return load_ram<Width == 2>(ctx, address, target, reads);
    if (Width == 1 && address < 0xC0000000u && in_ram(address)) [[likely]]
        return load_ram_byte(ctx, address, target, reads);
    return load_elsewhere<Width>(ctx, address, target, reads);
}

}  // namespace

uint32_t psx_cyc_load_word_rare(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    return load_slow<4, true>(ctx, address, target, reads);
}

uint32_t psx_cyc_load_half_rare(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    return load_slow<2, true>(ctx, address, target, reads) & 0xFFFFu;
}

uint32_t psx_poll_proof_cycles(void) { return poll_proof(); }

bool psx_poll_proof_known_off(void) { return s_poll_proof == 0; }

int32_t psx_load_delay_enabled(void) {
    if (g_psx_load_delay < 0) {
        const char *v = getenv("PSX_LOAD_DELAY");
        psx_load_delay_set((v && v[0] == '0') ? 0 : 1);
    }
    return g_psx_load_delay;
}

void psx_load_delay_set(int32_t delay) {
    g_psx_load_delay = delay < 0 ? -1 : delay != 0;
    psx_cyc_mode_update();
}

// A RAM address without poll proof takes the inline helpers' load (whose rare road is load_slow's), so
// that a plain RAM load makes no further call; every other address goes straight to load_slow.
uint32_t psx_cyc_load_word_slow(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    if (((g_psx_cyc_mode & k_psx_mode_poll_proof) | (address & k_psx_ram_window_odd)) == 0) [[likely]]
        return psx_cyc_load_word(ctx, address, target, reads);
    return load_slow<4, false>(ctx, address, target, reads);
}

uint32_t psx_cyc_load_half_slow(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    if (((g_psx_cyc_mode & k_psx_mode_poll_proof) | (address & k_psx_ram_window_odd)) == 0) [[likely]]
        return psx_cyc_load_half(ctx, address, target, reads);
    return load_slow<2, false>(ctx, address, target, reads);
}

uint32_t psx_cyc_load_byte(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    return load_slow<1, false>(ctx, address, target, reads);
}

void psx_cyc_load_word_timing_only(CPUState *ctx, uint32_t address, uint32_t target, uint32_t reads) {
    if (psx_load_delay_enabled()) load_timing(ctx, address, target, reads, k_word);
}

namespace {

// LWC2's read at any address in any mode.
[[gnu::noinline]] uint32_t lwc2_read_general(CPUState *ctx, uint32_t address) {
    ctx->load_stall[ctx->stall_reg] = 0;
    ctx->stall_reg = 0;
    if (in_scratchpad(address)) {
        ctx->pending_load_latency = 0;
        psx_cyc_store_marks(ctx, ctx->prev_load_reg, k_cpu_no_load_reg);
    } else {
        uint32_t t = access_time(address, k_lwc2);
        ctx->pending_load_latency = (int32_t)t;
        commit(psx_load_delay_access_cost(ctx->prev_load_reg, t));
        psx_cyc_store_marks(ctx, ctx->prev_load_reg, k_cpu_no_load_reg);
        commit_poll_proof(address);
    }
    uint32_t offset = address & g_psx_ram_mask;
    if (direct_ram_ok(address) && offset <= g_psx_ram_mask - 3) return psx_cyc_ram_word(address);
    return psx_read_word(address);
}

}  // namespace

uint32_t psx_cyc_lwc2_read(CPUState *ctx, uint32_t address) {
    // The common case, a leaf: a RAM word read in place (no shadow, replay, DMA or watch) with the clock
    // unscaled in its plain mode, no batch, no poll proof, and the charge (4, plus 2 without a previous
    // load) short of the next device service.
    constexpr uint32_t k_modes =
        k_psx_mode_scaled | k_psx_mode_replay | k_psx_mode_conservative | k_psx_mode_shadowed | k_psx_mode_poll_proof;
    if (__builtin_expect(((g_psx_cyc_mode & k_modes) | (address & k_psx_ram_window_odd) | g_psx_cyc_batch) == 0, 1)) {
        const uint32_t prev = ctx->prev_load_reg;
        const uint64_t now = psx_cycle_count + psx_load_delay_access_cost(prev, k_psx_lwc2_cycles_ram);
        const uint32_t offset = address & g_psx_ram_mask;
        if (__builtin_expect((now < psx_next_service_cycle || psx_in_device_service) && g_dma_exec_depth <= 0 &&
                                 !g_ram_read_watch_active && offset <= g_psx_ram_mask - 3,
                             1)) {
            ctx->load_stall[ctx->stall_reg] = 0;
            ctx->stall_reg = 0;
            ctx->pending_load_latency = k_psx_lwc2_cycles_ram;
            psx_cycle_count = now;
            psx_cyc_store_marks(ctx, prev, k_cpu_no_load_reg);
            return psx_cyc_ram_word(address);
        }
    }
    return lwc2_read_general(ctx, address);
}
