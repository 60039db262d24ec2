// CD-ROM controller: the four byte ports, the interrupt model, the command set with its first and
// second responses, the lid cycle and initialisation.
#include "disc/cdrom_internal.h"

#include "core/interrupts.h"
#include "debug/event_ring.h"
#include "media/spu.h"

#include <algorithm>
#include <cstring>

namespace cdrom {

// Emulates a CD-ROM controller behind four byte ports, keeping its state in g_cd. A command
// written by the program runs at once or, while an interrupt is unacknowledged, waits in a
// one-entry queue. exec_command posts the first response through set_irq and may arm a second,
// which process_pending posts when it is due and no interrupt is outstanding. Posting only fills
// the response FIFO and sets the flag; present_cdrom_irq raises the interrupt line afterwards. An
// acknowledgement releases a waiting lid interrupt, second response or queued command, in that
// order of preference.
State g_cd;

uint8_t bcd(uint32_t v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
uint32_t from_bcd(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

namespace {

bool disc_ready() { return g_cd.iso && !g_cd.lid.open; }

void answer(const uint8_t *bytes, int count) { set_irq(3, bytes, count); }

void answer_stat() { answer(&g_cd.stat_reg, 1); }

// The extra status bits go into the reply only and stat_reg keeps its value. A negative second
// value means a one-byte reply.
void error(uint8_t stat_bits, int second = -1)
{
    const uint8_t bytes[2] = {uint8_t(g_cd.stat_reg | stat_bits), uint8_t(second)};
    set_irq(5, bytes, second < 0 ? 1 : 2);
}

// There is a single slot, so arming replaces whatever was waiting in it. A negative delay counts
// as zero.
void arm_second(uint8_t cmd, int32_t delay)
{
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.armed = 1;
    g_cd.pending.due = now() + uint64_t(std::max(delay, 0));
}

// Takes an absolute frame number, with the 150 lead-in frames already added. Frame 4650 gives 01
// 02 00, and a negative number gives 00 00 00.
void bcd_msf(int32_t absolute, uint8_t *out)
{
    const uint32_t a = uint32_t(std::max(absolute, 0));
    out[0] = bcd(a / 4500);
    out[1] = bcd((a % 4500) / 75);
    out[2] = bcd(a % 75);
}

void lid_interrupt()
{
    g_cd.stat_reg = 0x11;
    const uint8_t bytes[2] = {0x11, 0x08};
    set_irq(5, bytes, 2);
}

// Each path posts exactly one first response through set_irq. Commands that finish later also call
// arm_second, and their final status bits are set in process_pending, so a change to such a
// command usually touches both switches.
void exec_command(uint8_t cmd, const uint8_t *p, int n)
{
    State &s = g_cd;
    switch (cmd) {
    case 0x01: { // GetStat
        if (disc_ready())
            s.stat_reg |= 0x02;
        else
            s.stat_reg |= 0x10;
        answer_stat();
        // The reply has already been copied, so the first GetStat after the lid closes still shows
        // bit 0x10 and the next one does not. With a disc present the program reads 0x12 and then
        // 0x02.
        if (!s.lid.open && s.lid.shell_latch) {
            s.lid.shell_latch = 0;
            s.stat_reg &= uint8_t(~0x10);
        }
        break;
    }
    case 0x02: { // Setloc
        if (n >= 3) {
            const int32_t previous = int32_t(s.seek_min) * 4500 + s.seek_sec * 75 + s.seek_sect - 150;
            s.seek_min = uint8_t(from_bcd(p[0]));
            s.seek_sec = uint8_t(from_bcd(p[1]));
            s.seek_sect = uint8_t(from_bcd(p[2]));
            // The seek fields are decimal and absolute, while setloc_lba has the lead-in removed:
            // parameters 00 02 16 give 2 * 75 + 16 - 150 = 16.
            s.setloc_lba = int32_t(s.seek_min) * 4500 + s.seek_sec * 75 + s.seek_sect - 150;
            s.setloc_pending = 1;
            // The distance is measured from the last sector read, or from the previous target if
            // there is none. A move from 100 to 116 is near and one to 117 is far.
            const int32_t from = s.last_sector_lba >= 0 ? s.last_sector_lba : previous;
            s.setloc_seek_far = std::abs(s.setloc_lba - from) > 16 ? 1 : 0;
            warm_route_track_setloc(s.setloc_lba);
        }
        answer_stat();
        break;
    }
    case 0x03: { // Play
        if (!disc_ready()) {
            error(0x01);
            break;
        }
        const int track = n >= 1 ? int(from_bcd(p[0])) : 0;
        // A missing parameter or track 0 skips this check. The count is tested first, so the audio
        // query is not made for a track past the end.
        if (track != 0 && (track > iso_cdda_track_count(s.iso) || !iso_cdda_track_is_audio(s.iso, track))) {
            error(0x01, 0x10);
            break;
        }
        cdda_start_play(track, track != 0);
        // Drops the reading and seeking bits (0x20 and 0x40) and sets the playing and motor bits,
        // so 0x22 becomes 0x82.
        s.stat_reg = uint8_t((s.stat_reg & 0x1D) | 0x82);
        answer_stat();
        break;
    }
    case 0x06: // ReadN
    case 0x1B: { // ReadS
        if (!disc_ready()) {
            error(0x01);
            break;
        }
        const int32_t target = int32_t(s.seek_min) * 4500 + s.seek_sec * 75 + s.seek_sect;
        const int32_t position = s.read_min * 4500 + s.read_sec * 75 + s.read_sect;
        // A repeated read command leaves a running stream alone, unless a Setloc that has not been
        // used yet points somewhere else. Both positions are absolute here, so they compare
        // directly.
        if (!(s.reading && (!s.setloc_pending || target == position)))
            start_read_stream(cmd);
        answer_stat();
        break;
    }
    case 0x07: // MotorOn
        if (s.stat_reg & 0x02) {
            error(0x01, 0x20);
            break;
        }
        answer_stat();
        arm_second(cmd, motor_delay());
        note_probe(3, motor_delay());
        break;
    case 0x08: { // Stop
        // Taken before the stream is stopped, because stopping clears the read state.
        const int32_t delay = motor_delay();
        stop_read_stream();
        stop_cdda();
        reset_xa_stream();
        spu_cd_audio_reset();
        // Clears the activity bits now; the motor bit 0x02 goes only with the second response.
        s.stat_reg &= 0x1F;
        answer_stat();
        arm_second(cmd, delay);
        note_probe(4, delay);
        break;
    }
    case 0x09: { // Pause
        const int32_t delay = pause_delay();
        stop_read_stream();
        stop_cdda();
        reset_xa_stream();
        spu_cd_audio_reset();
        s.stat_reg &= 0x5F;
        answer_stat();
        arm_second(cmd, delay);
        note_probe(1, delay);
        break;
    }
    case 0x0A: // Init
        stop_read_stream();
        stop_cdda();
        spu_cd_audio_reset();
        reset_xa_stream();
        s.stat_reg = disc_ready() ? 0x02 : 0x10;
        answer_stat();
        arm_second(cmd, 131072);
        break;
    case 0x0B: // Mute
        s.cd_muted = 1;
        answer_stat();
        break;
    case 0x0C: // Demute
        s.cd_muted = 0;
        answer_stat();
        break;
    case 0x0D: // Setfilter
        if (n >= 2) {
            s.filter_file = p[0];
            s.filter_channel = p[1];
            reset_xa_stream();
        }
        answer_stat();
        break;
    case 0x0E: // Setmode
        if (n >= 1) {
            s.mode_reg = p[0];
            // Clearing bit 0x40 discards buffered CD audio, while setting it leaves the streams
            // untouched.
            if (!(s.mode_reg & 0x40)) {
                reset_xa_stream();
                spu_cd_audio_reset();
            }
        }
        answer_stat();
        break;
    case 0x0F: { // Getparam
        const uint8_t bytes[5] = {s.stat_reg, s.mode_reg, 0x00, s.filter_file, s.filter_channel};
        answer(bytes, 5);
        break;
    }
    case 0x10: { // GetlocL
        uint8_t bytes[8] = {};
        // Before any sector has been read there is no last sector to report, so the read position
        // stands in and the mode byte defaults to 2.
        if (s.last_sector_lba >= 0) {
            bcd_msf(s.last_sector_lba + 150, bytes);
        } else {
            bytes[0] = bcd(uint32_t(std::max(s.read_min, 0)));
            bytes[1] = bcd(uint32_t(std::max(s.read_sec, 0)));
            bytes[2] = bcd(uint32_t(std::max(s.read_sect, 0)));
        }
        bytes[3] = s.last_sector_have_raw ? s.last_sector_raw_mode : 2;
        bytes[4] = s.last_sector_xa_file;
        bytes[5] = s.last_sector_xa_channel;
        bytes[6] = s.last_sector_xa_submode;
        bytes[7] = s.last_sector_xa_coding;
        answer(bytes, 8);
        break;
    }
    case 0x11: { // GetlocP
        uint8_t bytes[8];
        int32_t position, relative;
        if (s.cdda_playing) {
            bytes[0] = bcd(uint32_t(std::max(s.cdda_track, 0)));
            position = s.cdda_lba;
            // The first position is relative to the track start and the second is absolute.
            // Without CD audio playing, LBA 75 in track 1 gives 00 01 00 and 00 03 00.
            relative = std::max(0, position - cdda_track_start(s.cdda_track));
        } else {
            bytes[0] = 0x01;
            position = read_position_lba();
            relative = std::max(0, position);
        }
        bytes[1] = 0x01;
        bcd_msf(relative, bytes + 2);
        bcd_msf(position + 150, bytes + 5);
        answer(bytes, 8);
        break;
    }
    case 0x13: { // GetTN
        // Reports at least one track, even without a disc.
        const int last = s.iso ? std::max(1, iso_cdda_track_count(s.iso)) : 1;
        const uint8_t bytes[3] = {s.stat_reg, 0x01, bcd(uint32_t(last))};
        answer(bytes, 3);
        break;
    }
    case 0x14: { // GetTD
        if (!disc_ready()) {
            error(0x01, 0x80);
            break;
        }
        uint32_t lba;
        // Track 0, a missing parameter and 0xAA all ask for the end of the disc. The raw byte is
        // compared because 0xAA is not valid BCD. The reply carries minutes and seconds but no
        // frames.
        if (n < 1 || p[0] == 0x00 || p[0] == 0xAA)
            lba = iso_cdda_sector_count(s.iso);
        else
            lba = iso_cdda_track_start_lba(s.iso, int(from_bcd(p[0])));
        const uint32_t a = lba + 150;
        const uint8_t bytes[3] = {s.stat_reg, bcd(a / 4500), bcd((a % 4500) / 75)};
        answer(bytes, 3);
        break;
    }
    case 0x15: // SeekL
    case 0x16: { // SeekP
        if (!disc_ready()) {
            error(0x05);
            break;
        }
        // The delay has to be taken before the read position is overwritten with the target below.
        const int32_t delay = seek_delay();
        stop_read_stream();
        stop_cdda();
        reset_xa_stream();
        spu_cd_audio_reset();
        s.read_min = s.seek_min;
        s.read_sec = s.seek_sec;
        s.read_sect = s.seek_sect;
        // Bit 0x40 marks the seek as under way until process_pending swaps it for 0x20.
        s.stat_reg = uint8_t((s.stat_reg & 0x7F) | 0x40);
        answer_stat();
        arm_second(cmd, delay);
        note_probe(2, delay);
        break;
    }
    case 0x19: // Test
        if (n >= 1 && p[0] == 0x20) {
            const uint8_t bytes[4] = {0x94, 0x09, 0x19, 0xC0};
            answer(bytes, 4);
        } else {
            answer_stat();
        }
        break;
    case 0x1E: // ReadTOC
        answer_stat();
        arm_second(cmd, 30000000);
        break;
    default:
        error(0x01);
        break;
    }
}

} // namespace

// Replaces any response still in the FIFO, so callers that must not lose one check irq_flag first.
// The bytes are copied, which lets the caller pass stat_reg and change it afterwards. Clearing the
// latch allows present_cdrom_irq to raise the line once for this posting.
void set_irq(uint8_t type, const uint8_t *bytes, int count)
{
    State &s = g_cd;
    count = std::clamp(count, 0, 16);
    std::memcpy(s.response_fifo, bytes, size_t(count));
    s.response_read = 0;
    s.response_count = count;
    s.irq_flag = type;
    s.irq_generation++;
    s.irq_present_due = now() + k_irq_present_delay;
    s.intc_request_latched = 0;
    trace('I', 0, type);
    event_ring_record_aux(10, 19, type);
}

void present_cdrom_irq()
{
    State &s = g_cd;
    if (!s.irq_flag || s.intc_request_latched || now() < s.irq_present_due)
        return;
    // The type is a number but is masked bit by bit: with only enable bit 0x04 set, type 5 passes
    // and type 3 does not. A masked interrupt stays unlatched, so a later call can still raise it
    // once it is enabled.
    if (!(s.irq_flag & s.irq_enable & 7)) {
        trace('f', 0, s.irq_flag);
        return;
    }
    psx_irq_raise(2, s.irq_flag);
    s.intc_request_latched = 1;
    s.intc_latched_generation = s.irq_generation;
    trace('F', 0, s.irq_flag);
    event_ring_record(3, 2);
    if (s.irq_flag == 1 && s.int1_timing_seq >= 0) {
        uint64_t shown = now();
        timing_flag(s.int1_timing_seq, 0x20, nullptr, &shown);
        s.int1_timing_seq = -1;
    }
}

// Posts the second response when its time has come. It waits as long as any interrupt is
// unacknowledged, since posting earlier would overwrite a response the program has not read.
void process_pending()
{
    State &s = g_cd;
    if (!s.pending.active || now() < s.pending.due || s.irq_flag != 0)
        return;
    const uint8_t cmd = s.pending.cmd;
    // The command is copied out and the slot emptied first, so a second response is delivered only
    // once.
    s.pending = Pending{};
    s.response_count = s.response_read = 0;
    switch (cmd) {
    case 0x07: s.stat_reg |= 0x02; break;
    case 0x08: s.stat_reg &= 0x1D; break;
    case 0x09: s.stat_reg &= uint8_t(~0x20); break;
    case 0x15:
    case 0x16:
        // The seek has consumed the Setloc, so a following read does not treat it as a new target.
        s.stat_reg = uint8_t((s.stat_reg & ~0x40) | 0x20);
        s.setloc_pending = 0;
        s.setloc_seek_far = 0;
        break;
    case 0x0A:
    case 0x1E: break;
    default: return;
    }
    set_irq(2, &s.stat_reg, 1);
    cd_bisect_cmd_log("DONE", cmd, nullptr, 0);
}

void process_lid_state()
{
    State &s = g_cd;
    // Delivers a lid interrupt that was held back because another one was outstanding.
    if (s.lid_irq_pending && s.irq_flag == 0) {
        s.lid_irq_pending = 0;
        lid_interrupt();
    }
    if (s.lid.open && now() >= s.lid.close_due) {
        s.lid.close_due = 0;
        s.lid.open = 0;
        // Removes the error bit but keeps 0x10 until a GetStat has reported it: 0x11 becomes 0x12
        // with a disc and 0x10 without.
        s.stat_reg = uint8_t((s.stat_reg & 0x1E) | (s.iso ? 0x12 : 0x10));
        trace('w', 0, s.iso ? 1 : 0);
    }
}

void run_command(uint8_t cmd)
{
    State &s = g_cd;
    // A new command cancels a second response that has not been delivered yet.
    if (s.pending.active) {
        trace('X', 0, s.pending.cmd);
        s.pending = Pending{};
    }
    // Works on a copy of the FIFO, clamped to its 16 entries. The count is reset after the
    // command, so parameters are not carried over to the next one.
    uint8_t params[16];
    const int n = std::clamp(s.param_count, 0, 16);
    std::memcpy(params, s.param_fifo, size_t(n));
    s.response_count = s.response_read = 0;
    cd_bisect_cmd_log("ISSUE", cmd, params, n);
    exec_command(cmd, params, n);
    s.param_count = 0;
    trace('C', 0, cmd);
    event_ring_record_aux(9, 17, cmd);
    record_command('C', cmd, params, n);
    present_cdrom_irq();
}

void stop_read_stream()
{
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
}

// Stops all reading and audio, then holds the lid open for a fixed time that process_lid_state
// ends. The shell latch outlives the closing, so the program can still learn from GetStat that the
// lid was opened.
void begin_tray_open_cycle()
{
    State &s = g_cd;
    stop_read_stream();
    stop_cdda();
    reset_xa_stream();
    spu_cd_audio_reset();
    drop_deferred_dataready();
    s.stat_reg = 0x11;
    s.lid.open = 1;
    s.lid.close_due = now() + k_lid_close_cycles;
    s.lid.shell_latch = 1;
    trace('O', 0, uint32_t(k_lid_close_cycles));
    if (s.irq_flag == 0)
        lid_interrupt();
    else
        s.lid_irq_pending = 1;
}

} // namespace cdrom

using namespace cdrom;

bool cdrom_has_disc(void) { return g_cd.iso && !g_cd.lid.open; }

namespace {

// The status port, which the drive's waits poll.
uint8_t status_port()
{
    // Computed afresh on each read and changes nothing. With index 0, empty FIFOs, no data
    // requested and no queued command the value is 0x18: parameter FIFO empty and with room.
    const State &s = g_cd;
    const Slot &slot = s.ring[s.ring_read];
    uint8_t value = uint8_t(s.index_reg & 3);
    value |= s.param_count == 0 ? 0x08 : 0;
    value |= s.param_count < 16 ? 0x10 : 0;
    value |= s.response_read < s.response_count ? 0x20 : 0;
    value |= (s.request_reg & 0x80) && slot_has_data(slot) ? 0x40 : 0;
    value |= s.queued.busy ? 0x80 : 0;
    return value;
}

// The ports that move the FIFOs, out of line.
[[gnu::noinline]] uint8_t read_fifo_port(uint32_t address)
{
    State &s = g_cd;
    uint8_t value = 0;
    switch (address) {
    case 0x1F801801:
        // Reading an empty response FIFO gives 0 and does not move the position.
        if (s.response_read < s.response_count)
            value = s.response_fifo[s.response_read++];
        break;
    case 0x1F801802: {
        Slot &slot = s.ring[s.ring_read];
        // Data flows only while request bit 0x80 is set and the slot has bytes left. Otherwise the
        // read gives 0 and counts as starved if the ring holds further slots.
        if ((s.request_reg & 0x80) && slot_has_data(slot))
            value = slot.data[slot.position++];
        else if (s.ring_read != s.ring_write)
            s.ring_starved++;
        break;
    }
    default:
        return 0;
    }
    trace('R', address, value, 1);
    return value;
}

// The ports but the index, out of line: their writes run commands and move the FIFOs and flags.
[[gnu::noinline]] void write_port(uint32_t address, uint8_t value)
{
    State &s = g_cd;
    trace('W', address, value, 1);
    const int bank = s.index_reg & 3;
    switch (address) {
    case 0x1F801801:
        if (bank == 0) {
            // Running the command now would overwrite the unacknowledged response. It is stored
            // together with its parameters, which empties the FIFO for new ones. The queue has one
            // entry, so another command written before the acknowledgement replaces this one.
            if (s.irq_flag != 0) {
                s.queued.cmd = value;
                s.queued.param_count = uint32_t(std::clamp(s.param_count, 0, 16));
                std::memcpy(s.queued.params, s.param_fifo, s.queued.param_count);
                s.queued.busy = 1;
                s.param_count = 0;
                trace('Q', 0, value);
                record_command('Q', value, s.queued.params, int(s.queued.param_count));
                cd_bisect_cmd_log("QUEUE", value, s.queued.params, int(s.queued.param_count));
            } else {
                run_command(value);
            }
        } else if (bank == 3) {
            // The four volumes arrive through different ports and banks and are only collected
            // here. They take effect together when bit 0x20 is written to port 3 in bank 3.
            s.cd_pending_vol[3] = value;
        }
        break;
    case 0x1F801802:
        if (bank == 0) {
            if (s.param_count < 16)
                s.param_fifo[s.param_count++] = value;
        } else if (bank == 1) {
            s.irq_enable = value & 0x1F;
        } else if (bank == 2) {
            s.cd_pending_vol[0] = value;
        } else {
            s.cd_pending_vol[2] = value;
        }
        break;
    case 0x1F801803:
        if (bank == 0) {
            s.request_reg = value;
            // Dropping the request rewinds the current slot, so the next request reads it from its
            // first byte.
            if (!(value & 0x80))
                s.ring[s.ring_read].position = 0;
        } else if (bank == 1) {
            const uint8_t before = s.irq_flag;
            // Each set bit clears the same bit of the type. Writing 0x07 acknowledges type 3
            // fully, while 0x01 leaves 2 behind and holds back everything that waits for a zero
            // flag.
            s.irq_flag = uint8_t(s.irq_flag & ~(value & 0x1F));
            if (before && !s.irq_flag) {
                s.intc_request_latched = 0;
                // The lid interrupt goes first and makes the flag nonzero again, so the second
                // response and the queued command wait for the next acknowledgement.
                if (s.lid_irq_pending) {
                    s.lid_irq_pending = 0;
                    lid_interrupt();
                }
            }
            // Happens before the queued parameters are restored below, so this reset cannot
            // discard them.
            if (value & 0x40)
                s.param_count = 0;
            // Schedules a held data-ready interrupt 500 cycles from now, unless it already has a
            // time.
            if (s.pending_dataready && s.pending_present_due == 0)
                s.pending_present_due = now() + 500;
            if (s.pending.active && now() >= s.pending.due && s.irq_flag == 0)
                process_pending();
            if (s.queued.busy && s.irq_flag == 0) {
                std::memcpy(s.param_fifo, s.queued.params, s.queued.param_count);
                s.param_count = int32_t(s.queued.param_count);
                const uint8_t cmd = s.queued.cmd;
                // The queue is emptied before the command runs, and the command byte is saved
                // first because this clears it.
                s.queued = Queued{};
                run_command(cmd);
            }
        } else if (bank == 2) {
            s.cd_pending_vol[1] = value;
        } else if (value & 0x20) {
            std::memcpy(s.cd_decode_vol, s.cd_pending_vol, 4);
        }
        break;
    }
}

} // namespace

// The status and the interrupt port (the ones the drive's waits poll) and the index are read and written
// here; every entry is traced before the access changes anything.
uint8_t cdrom_read(uint32_t address)
{
    const State &s = g_cd;
    uint8_t value;
    if (address == 0x1F801800) {
        value = status_port();
    } else if (address == 0x1F801803) {
        // Banks 1 and 3 read the flag with the top three bits set, so type 3 reads as 0xE3. Banks
        // 0 and 2 read the enable mask.
        value = (s.index_reg & 1) ? uint8_t(s.irq_flag | 0xE0) : s.irq_enable;
    } else {
        forget_horizon();
        return read_fifo_port(address);
    }
    trace('R', address, value, 1);
    return value;
}

void cdrom_write(uint32_t address, uint32_t value32)
{
    const uint8_t value = uint8_t(value32);
    if (address == 0x1F801800) {
        trace('W', address, value, 1);
        g_cd.index_reg = value & 3;
        return;
    }
    // The unsigned subtraction tests both ends at once: ports 1 to 3 give 0 to 2, and a lower
    // address wraps to a large number and is ignored.
    if (address - 0x1F801801u < 3u) {
        forget_horizon();
        write_port(address, value);
    }
}

void cdrom_init(const char *path)
{
    State &s = g_cd;
    // The old disc has to be closed before the memset below erases its handle.
    iso_close(s.iso);
    PS1::ISOReader *iso = path ? iso_open(path) : nullptr;
    // Speed values and routes survive initialisation; everything else starts afresh.
    const int32_t accel = 0;
    WarmRoute routes[16];
    std::memcpy(routes, s.warm_routes, sizeof routes);
    const int32_t routes_count = s.warm_routes_count, configured = s.warm_route_configured,
                  enabled = s.warm_route_enabled;
    const uint64_t accel_waits = s.accel_consumer_waits, accel_wait_cycles = s.accel_consumer_wait_cycles;
    // State has to remain plain data for this to be valid. A new field that should survive
    // initialisation must be saved above and restored below.
    std::memset(&s, 0, sizeof s);
    forget_horizon();
    std::memcpy(s.warm_routes, routes, sizeof routes);
    s.warm_routes_count = routes_count;
    s.warm_route_configured = configured;
    s.warm_route_enabled = enabled;
    s.accel_consumer_waits = accel_waits;
    s.accel_consumer_wait_cycles = accel_wait_cycles;
    s.accel_block_accum = accel;
    warm_route_reset_progress();

    s.iso = iso;
    s.irq_enable = 0x1F;
    s.setloc_lba = -1;
    // Zero is a valid LBA, so the fields that mean "none yet" need -1 after the clearing.
    s.last_sector_lba = -1;
    s.int1_timing_seq = -1;
    s.cd_pending_vol[0] = s.cd_pending_vol[3] = 0x80;
    s.cd_decode_vol[0] = s.cd_decode_vol[3] = 0x80;
    reset_xa_stream();
    spu_cd_audio_reset();
    g_disc_speed_divisor = 1;
    clear_diagnostic_rings();
    s.stat_reg = s.iso ? 0x02 : 0x10;
    trace('N', 0, s.iso ? 1 : 0);
}
