// CD-ROM read pipeline: the read stream, fetching and routing sectors, the ring of sector slots read
// through the data port and DMA channel 3, the data-ready interrupt and the device-service steps.
#include "disc/cdrom_internal.h"

#include "core/dma.h"
#include "core/interrupts.h"
#include "debug/event_ring.h"
#include "media/spu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cdrom {

namespace {

void advance_read_position()
{
    State &s = g_cd;
    if (++s.read_sect >= 75) {
        s.read_sect = 0;
        if (++s.read_sec >= 60) {
            s.read_sec = 0;
            ++s.read_min;
        }
    }
}

void note_xa_end()
{
    State &s = g_cd;
    s.xa_data_end_pending = 1;
    if (s.mode_reg & 0x02) {
        s.reading = 0;
        s.read_cmd = 0;
        s.read_delay = 0;
        drop_deferred_dataready();
    }
}

// Fetches the sector at the read position and routes it; true when it went to the ring.
bool read_sector_at()
{
    State &s = g_cd;
    const int32_t lba = read_position_lba();
    uint8_t raw[2352] = {};
    uint8_t user[2048] = {};
    bool have_raw = false;
    uint8_t header_mode = 0;
    uint8_t sub[4] = {};
    if (s.iso) {
        if (lba >= 0 && iso_read_raw_sector(s.iso, uint32_t(lba), raw, sizeof raw)) {
            have_raw = true;
            std::memcpy(user, raw + 24, sizeof user);
            header_mode = raw[15];
            if (header_mode == 2)
                std::memcpy(sub, raw + 16, 4);
        } else if (lba < 0 || !iso_read_sector(s.iso, uint32_t(lba), user, sizeof user)) {
            std::memset(user, 0, sizeof user);
        }
    }
    const bool subheader = have_raw && header_mode == 2;
    const bool consumed = subheader && maybe_deliver_xa_audio(raw, lba, header_mode, sub);
    const bool filter = (s.mode_reg & 0x08) != 0;
    const bool realtime_audio = subheader && (sub[2] & 0x04) && (sub[2] & 0x40);
    const bool audio_eof = subheader && (sub[2] & 0x04) && (sub[2] & 0x80);
    const bool matches_filter = sub[0] == s.filter_file && sub[1] == s.filter_channel;

    bool to_ring;
    if (!consumed && !filter) {
        to_ring = true;
        if (audio_eof)
            note_xa_end();
    } else if (!consumed && filter && !realtime_audio) {
        to_ring = true;
        if (audio_eof && matches_filter)
            note_xa_end();
    } else {
        to_ring = false;
        if (audio_eof && (!filter || matches_filter))
            note_xa_end();
    }

    uint8_t *kept;
    if (to_ring) {
        const int32_t index = (s.ring_write + 1) % k_slots;
        Slot &slot = s.ring[index];
        if (slot_has_data(slot))
            s.ring_dropped++;
        std::memset(&slot, 0, sizeof slot);
        if (s.mode_reg & 0x20) {
            if (have_raw) {
                std::memcpy(slot.data, raw + 12, k_slot_bytes);
                slot.length = int32_t(k_slot_bytes);
            } else {
                slot.data[0] = bcd(uint32_t(std::max(s.read_min, 0)));
                slot.data[1] = bcd(uint32_t(std::max(s.read_sec, 0)));
                slot.data[2] = bcd(uint32_t(std::max(s.read_sect, 0)));
                slot.data[3] = 2;
                std::memcpy(slot.data + 12, user, sizeof user);
                slot.length = 2060;
            }
        } else {
            std::memcpy(slot.data, user, sizeof user);
            slot.length = 2048;
        }
        s.ring_write = index;
        std::memset(s.last_sector_buffer, 0, sizeof s.last_sector_buffer);
        std::memcpy(s.last_sector_buffer, slot.data, size_t(slot.length));
        s.last_sector_lba = lba;
        s.last_sector_size = slot.length;
        burst_note_delivered();
        if (s.warm_route_active)
            s.warm_route_sectors++;
        kept = slot.data;
    } else {
        std::memset(s.last_sector_buffer, 0, sizeof s.last_sector_buffer);
        std::memcpy(s.last_sector_buffer, user, sizeof user);
        s.last_sector_lba = lba;
        s.last_sector_size = 2048;
        kept = user;
    }
    s.last_sector_frame = uint32_t(frame_now());
    s.last_sector_mode = s.mode_reg;
    s.last_sector_have_raw = have_raw ? 1 : 0;
    s.last_sector_raw_mode = header_mode;
    s.last_sector_xa_file = sub[0];
    s.last_sector_xa_channel = sub[1];
    s.last_sector_xa_submode = sub[2];
    s.last_sector_xa_coding = sub[3];
    record_sector(lba, to_ring ? uint32_t(s.last_sector_size) : 2048, have_raw, header_mode, sub, to_ring, consumed,
                  !to_ring, kept);
    trace('S', 0, uint32_t(lba));
    if (!to_ring)
        trace('s', 0, uint32_t(sub[0]) << 24 | uint32_t(sub[1]) << 16 | uint32_t(sub[2]) << 8 | sub[3]);
    return to_ring;
}

// False while the read only waits or counts down (nothing but its own counters changes).
bool progress_read(uint32_t elapsed)
{
    State &s = g_cd;
    if (consumer_wait(elapsed))
        return false;
    s.read_delay -= int32_t(std::min<uint32_t>(elapsed, 0x7FFFFFFF));
    if (s.read_delay > 0)
        return false;

    const uint64_t due = now() - uint64_t(std::max<int64_t>(0, -int64_t(s.read_delay)));
    if (slot_has_data(s.ring[s.ring_read]))
        trace('O', 0, uint32_t(s.ring[s.ring_read].position));
    const int64_t timing = timing_begin(due, read_position_lba());
    s.accel_block_accum = 0;
    if (s.irq_flag != 0 && dma_cdrom_transfer_active()) {
        const bool delivered = read_sector_at();
        advance_read_position();
        if (delivered) {
            s.ring_read = s.ring_write;
            timing_flag(timing, 0x01 | 0x02, nullptr, nullptr);
        }
    } else if (s.irq_flag != 0) {
        const bool delivered = read_sector_at();
        advance_read_position();
        if (delivered) {
            s.ring_read = s.ring_write;
            if (s.pending_dataready) {
                s.int1_lost++;
                trace('P', 0, uint32_t(s.last_sector_lba));
                timing_flag(timing, 0x08, nullptr, nullptr);
            }
            s.pending_dataready = 1;
            s.pending_dataready_stat = s.stat_reg;
            s.pending_dataready_slot = s.ring_write;
            s.pending_present_due = 0;
            s.int1_pended++;
            s.int1_timing_seq = timing;
            timing_flag(timing, 0x01 | 0x04, nullptr, nullptr);
        }
    } else {
        const bool delivered = read_sector_at();
        advance_read_position();
        if (s.xa_data_end_pending) {
            s.xa_data_end_pending = 0;
            set_irq(4, &s.stat_reg, 1);
        } else if (delivered) {
            s.ring_read = s.ring_write;
            set_irq(1, &s.stat_reg, 1);
            s.dataready_fires++;
            uint64_t raised = now();
            timing_flag(timing, 0x01 | 0x10, &raised, nullptr);
            s.int1_timing_seq = timing;
        }
    }
    if (s.reading) {
        s.read_delay = next_read_delay(s.read_delay);
        s.next_due_cycle = now() + uint64_t(std::max(s.read_delay, 0));
    }
    return true;
}

} // namespace

int32_t read_position_lba() { return g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect - 150; }

void clear_slots()
{
    for (Slot &slot : g_cd.ring) {
        slot.length = 0;
        slot.position = 0;
    }
    g_cd.ring_write = g_cd.ring_read = 0;
}

void drop_deferred_dataready()
{
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_slot = 0;
    g_cd.pending_present_due = 0;
}

void start_read_stream(uint8_t cmd)
{
    State &s = g_cd;
    s.request_reg &= uint8_t(~0x80);
    stop_cdda();
    s.stat_reg &= uint8_t(~0x80);
    clear_slots();
    drop_deferred_dataready();
    if (s.mode_reg & 0x40) {
        reset_xa_stream();
        spu_cd_audio_reset();
    }
    s.setloc_pending = 0;
    s.read_cmd = cmd;
    s.read_min = s.seek_min;
    s.read_sec = s.seek_sec;
    s.read_sect = s.seek_sect;
    s.read_delay = first_read_delay();
    s.reading = 1;
    s.stat_reg |= 0x20;
    s.next_due_cycle = now() + uint64_t(s.read_delay);
    note_probe(0, s.read_delay);
    event_ring_record_aux(9, 18, uint32_t(s.read_delay));
    static const bool bisect = env_switch("PSX_RB_CD_BISECT");
    if (bisect) {
        const uint32_t present = s.irq_flag && s.irq_present_due > now() ? uint32_t(s.irq_present_due - now()) : 0;
        std::fprintf(stderr,
                     "korvalith: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                     "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                     static_cast<unsigned long long>(now()), interrupts_get_cycles_since_vblank(), s.read_delay,
                     s.mode_reg, g_disc_speed_divisor, cmd, read_position_lba(), s.read_min, s.read_sec, s.read_sect,
                     s.irq_flag, int(present));
    }
}

} // namespace cdrom

using namespace cdrom;

namespace {

// Nothing but a data read moves with time: no command, audio, lid change or interrupt to show, so every
// step of the advance other than the read's own is a no-op.
inline bool only_reading(const State &s)
{
    const bool irq_waiting = s.irq_flag && !s.intc_request_latched;
    return !(irq_waiting | s.lid_irq_pending | s.lid.open | s.pending.active | s.queued.busy | s.pending_dataready |
             s.cdda_playing | s.xa_data_end_pending | s.cdda_data_end_pending);
}

// The steps after the read's progress.
void advance_tail(uint32_t elapsed)
{
    State &s = g_cd;
    process_cdda_stream(elapsed);
    if (s.xa_data_end_pending && s.irq_flag == 0) {
        s.xa_data_end_pending = 0;
        set_irq(4, &s.stat_reg, 1);
    }
    process_lid_state();
    present_cdrom_irq();
}

// The steps before the read's progress do nothing: no lid change, command or data-ready report waits, and
// an interrupt waiting to be shown is not due yet.
inline bool head_quiet(const State &s)
{
    const bool irq_due = s.irq_flag && !s.intc_request_latched && now() >= s.irq_present_due;
    return !(irq_due | s.lid_irq_pending | s.lid.open | s.pending.active | s.queued.busy | s.pending_dataready);
}

} // namespace

void cdrom_advance(uint32_t elapsed)
{
    State &s = g_cd;
    forget_horizon();
    if (only_reading(s)) {
        if (!s.reading)
            return;
        // No sector waits to be taken, so the consumer holds nothing: short of its delay the read only
        // counts down.
        if (s.irq_flag == 0 && s.read_delay > int64_t(elapsed)) {
            s.read_delay -= int32_t(elapsed);
            return;
        }
        if (progress_read(elapsed) && !only_reading(s))
            advance_tail(elapsed);
        return;
    }
    if (head_quiet(s)) {
        if (s.reading)
            progress_read(elapsed);
        advance_tail(elapsed);
        return;
    }
    process_lid_state();
    present_cdrom_irq();
    bool skip_queue = false;
    if (s.pending.active && now() >= s.pending.due) {
        if (s.irq_flag)
            skip_queue = true;
        else
            process_pending();
    }
    if (!skip_queue && s.queued.busy && s.irq_flag == 0) {
        std::memcpy(s.param_fifo, s.queued.params, s.queued.param_count);
        s.param_count = int32_t(s.queued.param_count);
        const uint8_t cmd = s.queued.cmd;
        s.queued = Queued{};
        run_command(cmd);
    }
    if (s.pending_dataready && s.irq_flag == 0 && (s.pending_present_due == 0 || now() >= s.pending_present_due)) {
        s.pending_present_due = 0;
        s.ring_read = s.pending_dataready_slot;
        s.pending_dataready = 0;
        set_irq(1, &s.pending_dataready_stat, 1);
        s.dataready_fires++;
        if (s.int1_timing_seq >= 0) {
            uint64_t raised = now();
            timing_flag(s.int1_timing_seq, 0x10, &raised, nullptr);
        }
    }
    if (s.reading)
        progress_read(elapsed);
    advance_tail(elapsed);
}

namespace {

// The clock and the span short of which an advance only counts down (0 for either: never).
void keep_horizon()
{
    State &s = g_cd;
    uint64_t clock = UINT64_MAX, span = UINT64_MAX;
    // Every step before and after the read's waits: nothing to show, run, report or play falls due by
    // the span's end, and whatever waits on the guest's acknowledge goes on waiting.
    if (s.lid_irq_pending | s.lid.open | s.xa_data_end_pending | s.cdda_data_end_pending)
        clock = 0;
    if (s.irq_flag && !s.intc_request_latched)
        clock = std::min(clock, s.irq_present_due);
    if (s.irq_flag == 0) {
        if (s.queued.busy || (s.pending_dataready && s.pending_present_due == 0))
            clock = 0;
        if (s.pending.active)
            clock = std::min(clock, s.pending.due);
        if (s.pending_dataready)
            clock = std::min(clock, s.pending_present_due);
    }
    if (s.cdda_playing)
        span = uint64_t(std::max(s.cdda_delay, 0));
    // Whether the sector is taken asks the DMA only with an interrupt and no data-ready report pending.
    const bool asks_dma = s.reading && !s.pending_dataready && s.irq_flag != 0;
    if (s.reading) {
        s.horizon_dma = uint8_t(asks_dma && dma_cdrom_transfer_active() != 0);
        // The warm route's hold lasts until the sector is taken, and the next-event answer leaves the read
        // out meanwhile; the accelerated hold ends after a sector period, which the answer does not see.
        // (A hold that the read's wait does not count through never lasts past it either.)
        const bool holds = consumer_holds();
        if (!s.warm_route_active && accelerated_read() && holds)
            clock = 0;
        else if (!(s.warm_route_active && holds))
            span = std::min<uint64_t>(span, uint64_t(std::max<int64_t>(s.read_delay, 0)));
    }
    s.horizon_clock = clock;
    s.horizon_span = span;
    s.horizon_kept = asks_dma ? 2 : 1;
}

inline bool within_horizon(uint32_t elapsed)
{
    return now() < g_cd.horizon_clock && elapsed < g_cd.horizon_span;
}

// The answer where the horizon is to be kept first, or was kept with the DMA's transfer state it asks.
[[gnu::noinline]] bool counts_down_keeping(uint32_t elapsed)
{
    const State &s = g_cd;
    if (!s.horizon_kept || s.horizon_dma != uint8_t(dma_cdrom_transfer_active() != 0))
        keep_horizon();
    return within_horizon(elapsed);
}

} // namespace

bool cdrom_advance_counts_down(uint32_t elapsed)
{
    // The kept horizon answers alone unless it goes by the DMA (asked often: the answer stays in line).
    if (g_cd.horizon_kept != 1) [[unlikely]]
        return counts_down_keeping(elapsed);
    return within_horizon(elapsed);
}

uint64_t g_cdrom_read_quiet_before;

bool cdrom_read_counts_down(uint32_t elapsed)
{
    const bool quiet = cdrom_advance_counts_down(elapsed);
    // Kept alone, the horizon answers every later read while the drive stands where it stood for this one.
    if (g_cd.horizon_kept == 1) {
        const uint64_t from = now() - elapsed;
        const uint64_t span = g_cd.horizon_span;
        g_cdrom_read_quiet_before = std::min(g_cd.horizon_clock, span > UINT64_MAX - from ? UINT64_MAX : from + span);
    }
    return quiet;
}

namespace {

// The read's own wait: its delay while it counts one down.
inline uint64_t read_wait(const State &s)
{
    return s.reading && s.read_delay > 0 ? uint64_t(s.read_delay) : 0xFFFFFFFFull;
}

// The nearest of every wait: an interrupt to show, a command, a data-ready report, the read.
[[gnu::noinline]] uint32_t cycles_to_irq_waiting()
{
    const State &s = g_cd;
    const uint64_t t = now();
    uint64_t best = 0xFFFFFFFFull;
    auto until = [t](uint64_t when) { return when > t ? when - t : 0; };
    // Only an interrupt not yet shown needs the service; once shown it waits for the guest.
    if ((s.irq_flag & s.irq_enable & 7) && !s.intc_request_latched)
        best = std::min(best, s.irq_present_due ? until(s.irq_present_due) : 0);
    if (s.pending.active) {
        if (t < s.pending.due)
            best = std::min(best, s.pending.due - t);
        else if (s.irq_flag == 0)
            best = 0;
    }
    if (s.pending_dataready && s.pending_present_due)
        best = std::min(best, until(s.pending_present_due));
    const bool warm_wait = s.warm_route_active && (s.pending_dataready || (s.irq_flag && !dma_cdrom_transfer_active()));
    if (!warm_wait)
        best = std::min(best, read_wait(s));
    if (best != 0xFFFFFFFFull)
        best = std::min<uint64_t>(best, 0x7FFFFFFF);
    return uint32_t(best);
}

} // namespace

uint32_t cdrom_cycles_to_irq(uint32_t mask)
{
    if (!(mask & 0x04))
        return 0xFFFFFFFFu;
    const State &s = g_cd;
    // Most of the time only the read waits (no interrupt to show, command, report or warm route): its
    // delay, no more than 0x7FFFFFFF, is the answer.
    const bool show = (s.irq_flag & s.irq_enable & 7) && !s.intc_request_latched;
    if (show || s.pending.active || s.pending_dataready || s.warm_route_active)
        return cycles_to_irq_waiting();
    return uint32_t(read_wait(s));
}

void cdrom_tick(void) { cdrom_advance(33868); }

int cdrom_dma_ready(void)
{
    State &s = g_cd;
    const Slot &slot = s.ring[s.ring_read];
    if ((s.request_reg & 0x80) && slot.length - slot.position >= 4)
        return true;
    if (s.ring_read != s.ring_write)
        s.ring_starved++;
    return false;
}

uint32_t cdrom_dma_read(void)
{
    State &s = g_cd;
    forget_horizon();
    Slot &slot = s.ring[s.ring_read];
    if (!(s.request_reg & 0x80) || slot.length - slot.position < 4)
        return 0;
    const uint8_t *p = slot.data + slot.position;
    const uint32_t word = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    slot.position += 4;
    static const bool traced = env_switch("PSX_CD_DMA_TRACE");
    if (traced)
        trace('D', 0, word, 4);
    return word;
}

uint32_t cdrom_dma_sector_word_count(void)
{
    const Slot &slot = g_cd.ring[g_cd.ring_read];
    if (slot.length <= 0)
        return (g_cd.mode_reg & 0x20) ? 585 : 512;
    return uint32_t(slot.length + 3) / 4;
}

int32_t cdrom_get_delivered_lba(void) { return g_cd.last_sector_lba; }
int32_t cdrom_get_setloc_lba(void) { return g_cd.setloc_lba; }

void cdrom_resync_deadlines_after_restore(void)
{
    State &s = g_cd;
    forget_horizon();
    s.next_due_cycle = s.reading && s.read_delay > 0 ? now() + uint64_t(s.read_delay) : 0;
    s.lid = Lid{};
    s.lid_irq_pending = 0;
}
