// media/mdec.cpp — MDEC registers, command collection, DMA entry points, state section and diagnostics.
#include "media/mdec.h"

#include "core/psx_cycles.h"
#include "media/mdec_decode.h"
#include "state/snapshot_section.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

MdecState mdec;
uint32_t g_mdec_decode_count = 0;
int64_t mdec_last_color_decode_cycle = -1000;

namespace {

constexpr int64_t k_no_colour_decode = -1000;
constexpr uint32_t k_section_header = 340;
constexpr uint32_t k_trace_capacity = 4096;
constexpr uint32_t k_max_section_input = 0x400000;
constexpr uint32_t k_max_section_output = 0x800000;

MdecTraceRecord s_trace[k_trace_capacity];
uint64_t s_trace_seq = 0;

// Grows a buffer of elements of the given size by doubling from first until it holds need.
template <typename T>
bool grow(T *&buffer, uint32_t &capacity, uint32_t need, uint32_t first)
{
    if (need <= capacity)
        return true;
    uint64_t next = capacity ? capacity : first;
    while (next < need)
        next *= 2;
    if (next > 0xFFFFFFFFull / sizeof(T))
        return false;
    T *p = static_cast<T *>(std::realloc(buffer, size_t(next) * sizeof(T)));
    if (!p)
        return false;
    buffer = p;
    capacity = uint32_t(next);
    return true;
}

uint32_t parameter_halfwords(uint32_t word)
{
    switch (word >> 29) {
    case 1:
        return 2 * (word & 0xFFFF);
    case 2:
        // 64 bytes of luminance table, and 64 more for colour with bit 0.
        return (word & 1) ? 64 : 32;
    case 3:
        return 64;
    default:
        return 0;
    }
}

void run_command(void)
{
    const uint32_t code = mdec.command >> 29;
    if (code == 2) {
        // Each parameter halfword gives two table bytes, low byte first.
        uint8_t params[128] = {};
        for (uint32_t i = 0; i < mdec.input_count && i < 64; ++i) {
            const uint16_t h = uint16_t(mdec.input[i]);
            params[i * 2] = uint8_t(h);
            params[i * 2 + 1] = uint8_t(h >> 8);
        }
        std::memcpy(mdec.quant_luma, params, 64);
        if (mdec.command & 1)
            std::memcpy(mdec.quant_chroma, params + 64, 64);
        else
            std::memcpy(mdec.quant_chroma, mdec.quant_luma, 64);
    } else if (code == 3) {
        for (uint32_t i = 0; i < 64; ++i)
            mdec.scale[((i & 7) * 8) + (i >> 3)] = int16_t(mdec.input[i] >> 3);
    } else if (code == 1) {
        execute_decode();
    }
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
    mdec.input_full = 0;
}

void begin_command(uint32_t word)
{
    mdec.command = word;
    mdec.input_full = 0;
    mdec.output_bit15 = (word >> 25) & 1;
    mdec.output_signed = (word >> 26) & 1;
    mdec.output_depth = (word >> 27) & 3;
    mdec.current_block = 4;
    mdec.busy = 1;
    mdec.input_count = 0;
    mdec.expected_halfwords = parameter_halfwords(word);
    if (mdec.expected_halfwords == 0 || !mdec_grow_input(mdec.expected_halfwords)) {
        mdec.expected_halfwords = 0;
        mdec.busy = 0;
    }
}

bool collecting(void)
{
    return mdec.busy && mdec.input_count < mdec.expected_halfwords;
}

void write_data(uint32_t word)
{
    if (!collecting()) {
        begin_command(word);
        return;
    }
    mdec.input[mdec.input_count++] = int16_t(uint16_t(word));
    if (mdec.input_count < mdec.expected_halfwords)
        mdec.input[mdec.input_count++] = int16_t(uint16_t(word >> 16));
    if (mdec.input_count >= mdec.expected_halfwords)
        run_command();
}

bool output_waiting(void)
{
    return mdec.output_pos < mdec.output_size;
}

uint32_t read_output_word(void)
{
    ++mdec.dma_out_words;
    if (!output_waiting()) {
        ++mdec.dma_read_underflows;
        return 0;
    }
    uint32_t word = 0;
    const uint32_t n = std::min<uint32_t>(4, mdec.output_size - mdec.output_pos);
    for (uint32_t i = 0; i < n; ++i)
        word |= uint32_t(mdec.output[mdec.output_pos + i]) << (8 * i);
    mdec.output_pos += n;
    if (mdec.output_pos >= mdec.output_size)
        mdec.output_pos = mdec.output_size = 0;
    return word;
}

uint32_t status(void)
{
    uint32_t s = collecting() ? ((mdec.expected_halfwords + 1 - mdec.input_count) >> 1) - 1 : 0xFFFF;
    s |= uint32_t(mdec.current_block & 7) << 16;
    s |= uint32_t(mdec.output_bit15 & 1) << 23;
    s |= uint32_t(mdec.output_signed & 1) << 24;
    s |= uint32_t(mdec.output_depth & 3) << 25;
    if (output_waiting()) {
        s |= 1u << 30;
        if (mdec.enable_dma_out)
            s |= 1u << 27;
        if (mdec.busy)
            s |= 1u << 29;
    } else if (!mdec.busy) {
        s |= 1u << 31;
        if (mdec.enable_dma_in)
            s |= 1u << 28;
    } else {
        s |= (1u << 31) | (1u << 29);
        if (mdec.input_count >= mdec.expected_halfwords)
            s |= 1u << 30;
        else if (mdec.enable_dma_in)
            s |= 1u << 28;
    }
    return s;
}

void control_write(uint32_t value)
{
    if (value & 0x80000000u) {
        MdecState kept = mdec;
        std::memset(&mdec, 0, sizeof mdec);
        mdec.input = kept.input;
        mdec.input_capacity = kept.input_capacity;
        mdec.output = kept.output;
        mdec.output_capacity = kept.output_capacity;
        std::memcpy(mdec.quant_luma, kept.quant_luma, 64);
        std::memcpy(mdec.quant_chroma, kept.quant_chroma, 64);
        std::memcpy(mdec.scale, kept.scale, sizeof mdec.scale);
        mdec.output_depth = 3;
        mdec.current_block = 4;
    }
    mdec.enable_dma_out = (value >> 29) & 1;
    mdec.enable_dma_in = (value >> 30) & 1;
}

} // namespace

bool mdec_grow_input(uint32_t need)
{
    return grow(mdec.input, mdec.input_capacity, need, 256);
}

bool mdec_grow_output(uint32_t need)
{
    return grow(mdec.output, mdec.output_capacity, need, 4096);
}

void mdec_init(void)
{
    int16_t *input = mdec.input;
    uint8_t *output = mdec.output;
    const uint32_t input_capacity = mdec.input_capacity, output_capacity = mdec.output_capacity;
    std::memset(&mdec, 0, sizeof mdec);
    // Buffers already allocated are kept for the whole run.
    mdec.input = input;
    mdec.input_capacity = input_capacity;
    mdec.output = output;
    mdec.output_capacity = output_capacity;
    mdec_debug_clear();
    mdec_last_color_decode_cycle = k_no_colour_decode;
    std::memset(mdec.quant_luma, 1, 64);
    std::memset(mdec.quant_chroma, 1, 64);
    mdec.output_depth = 3;
    mdec.current_block = 4;
}

void mdec_write(uint32_t address, uint32_t value)
{
    if ((address & 7) == 0)
        write_data(value);
    else
        control_write(value);
}

uint32_t mdec_read(uint32_t address)
{
    if ((address & 7) == 0)
        return read_output_word();
    mdec.last_status = status();
    return mdec.last_status;
}

void mdec_dma_write_word(uint32_t word)
{
    write_data(word);
}

uint32_t mdec_dma_write_words(const uint32_t *words, uint32_t count)
{
    if (!words)
        return 0;
    uint32_t taken = 0;
    while (taken < count && !output_waiting()) {
        if (!collecting()) {
            write_data(words[taken++]);
            continue;
        }
        const uint32_t left = mdec.expected_halfwords - mdec.input_count;
        const uint32_t run = std::min(count - taken, (left + 1) / 2);
        for (uint32_t i = 0; i < run; ++i) {
            const uint32_t w = words[taken + i];
            mdec.input[mdec.input_count++] = int16_t(uint16_t(w));
            if (mdec.input_count < mdec.expected_halfwords)
                mdec.input[mdec.input_count++] = int16_t(uint16_t(w >> 16));
        }
        taken += run;
        if (mdec.input_count >= mdec.expected_halfwords)
            run_command();
    }
    return taken;
}

uint32_t mdec_dma_read_word(void)
{
    return read_output_word();
}

uint32_t mdec_dma_read_words(uint32_t *destination, uint32_t count)
{
    if (!destination)
        return 0;
    uint32_t n = 0;
    while (n < count && output_waiting())
        destination[n++] = read_output_word();
    return n;
}

int mdec_dma_write_ready(void)
{
    if (output_waiting())
        return 0;
    if (!mdec.busy)
        return 1;
    return mdec.input_count < mdec.expected_halfwords;
}

int mdec_dma_read_ready(void)
{
    return output_waiting();
}

void mdec_debug_dma_in_start(uint32_t)
{
}

void mdec_debug_dma_in_end(uint32_t, uint32_t words)
{
    mdec.dma_in_words += words;
}

void mdec_debug_dma_out_start(uint32_t)
{
}

void mdec_debug_dma_out_end(uint32_t)
{
}

uint32_t mdec_get_decode_count(void)
{
    return g_mdec_decode_count;
}

bool mdec_recently_active(uint32_t frames)
{
    if (mdec_last_color_decode_cycle == k_no_colour_decode)
        return false;
    const int64_t now = int64_t(psx_cycle_count);
    if (now < mdec_last_color_decode_cycle)
        return false;
    return now - mdec_last_color_decode_cycle <= int64_t(frames) * 338688 + 169344;
}

int64_t mdec_color_age_cycles(void)
{
    const int64_t now = int64_t(psx_cycle_count);
    if (mdec_last_color_decode_cycle == k_no_colour_decode || now < mdec_last_color_decode_cycle)
        return -1;
    return now - mdec_last_color_decode_cycle;
}

// ---- State section 15 ----

namespace {

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The largest parameter count any command asks for (a decode of 0xFFFF words).
constexpr uint32_t k_max_expected = 2 * 0xFFFF;

} // namespace

uint32_t mdec_snapshot_bytes(void)
{
    const uint64_t n = uint64_t(k_section_header) + 2ull * mdec.input_count + mdec.output_size;
    return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

void mdec_snapshot_write(void *destination)
{
    if (!destination || mdec_snapshot_bytes() == 0)
        return;
    uint8_t *p = static_cast<uint8_t *>(destination);
    std::memset(p, 0, k_section_header);
    put32(p + 0, 2);
    put32(p + 4, mdec.command);
    put32(p + 8, mdec.expected_halfwords);
    put32(p + 12, mdec.last_status);
    put32(p + 16, mdec.decode_macroblocks);
    put32(p + 20, mdec.decode_blocks);
    put32(p + 24, mdec.decode_stop_reason);
    put32(p + 28, mdec.decode_input_pos);
    put32(p + 32, mdec.decode_input_end);
    put32(p + 36, mdec.dma_in_words);
    put32(p + 40, mdec.dma_out_words);
    put32(p + 44, mdec.dma_read_underflows);
    put32(p + 48, mdec.output_pos);
    const uint8_t flags[8] = {mdec.output_bit15, mdec.output_signed, mdec.output_depth, mdec.current_block,
                              mdec.busy,         mdec.input_full,    mdec.enable_dma_in, mdec.enable_dma_out};
    std::memcpy(p + 60, flags, 8);
    std::memcpy(p + 68, mdec.quant_luma, 64);
    std::memcpy(p + 132, mdec.quant_chroma, 64);
    for (int i = 0; i < 64; ++i) {
        p[196 + i * 2] = uint8_t(uint16_t(mdec.scale[i]));
        p[197 + i * 2] = uint8_t(uint16_t(mdec.scale[i]) >> 8);
    }
    put32(p + 324, mdec.input_count);
    put32(p + 328, mdec.output_size);
    const int64_t age = mdec_color_age_cycles();
    for (int i = 0; i < 8; ++i)
        p[332 + i] = uint8_t(uint64_t(age) >> (8 * i));
    uint8_t *q = p + k_section_header;
    for (uint32_t i = 0; i < mdec.input_count; ++i) {
        q[i * 2] = uint8_t(uint16_t(mdec.input[i]));
        q[i * 2 + 1] = uint8_t(uint16_t(mdec.input[i]) >> 8);
    }
    if (mdec.output_size)
        std::memcpy(q + 2 * size_t(mdec.input_count), mdec.output, mdec.output_size);
}

int mdec_snapshot_validate(const void *payload, uint32_t length)
{
    if (!payload || length < k_section_header)
        return 0;
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    const uint32_t version = get32(p);
    const uint32_t expected = get32(p + 8);
    const uint32_t output_pos = get32(p + 48);
    const uint8_t *flags = p + 60;
    const uint32_t input_count = get32(p + 324);
    const uint32_t output_size = get32(p + 328);
    if (version != 1 && version != 2)
        return 0;
    if (input_count > k_max_section_input || output_size > k_max_section_output || output_size < output_pos)
        return 0;
    if (uint64_t(length) - k_section_header < 2ull * input_count + output_size)
        return 0;
    // A command being collected must fit its own parameter count; an idle MDEC holds none.
    const uint8_t busy = flags[4];
    if (flags[0] > 1 || flags[1] > 1 || flags[2] > 3 || flags[3] > 7 || busy > 1 || flags[5] > 1 ||
        flags[6] > 1 || flags[7] > 1)
        return 0;
    if (busy ? (expected > k_max_expected || input_count > expected) : (expected != 0 || input_count != 0))
        return 0;
    return 1;
}

int mdec_snapshot_read(const void *payload, uint32_t length)
{
    if (!mdec_snapshot_validate(payload, length))
        return 0;
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    const uint32_t version = get32(p);
    const uint32_t input_count = get32(p + 324);
    const uint32_t output_size = get32(p + 328);
    const uint32_t expected = get32(p + 8);
    // Room for the whole command being collected, so that a state saved mid-command resumes.
    if (!mdec_grow_input(std::max({input_count, expected, 1u})) || !mdec_grow_output(std::max(output_size, 1u)))
        return 0;
    mdec.command = get32(p + 4);
    mdec.expected_halfwords = expected;
    mdec.last_status = get32(p + 12);
    mdec.decode_macroblocks = get32(p + 16);
    mdec.decode_blocks = get32(p + 20);
    mdec.decode_stop_reason = get32(p + 24);
    mdec.decode_input_pos = get32(p + 28);
    mdec.decode_input_end = get32(p + 32);
    mdec.dma_in_words = get32(p + 36);
    mdec.dma_out_words = get32(p + 40);
    mdec.dma_read_underflows = get32(p + 44);
    mdec.output_pos = get32(p + 48);
    const uint8_t *flags = p + 60;
    mdec.output_bit15 = flags[0];
    mdec.output_signed = flags[1];
    mdec.output_depth = flags[2];
    mdec.current_block = flags[3];
    mdec.busy = flags[4];
    mdec.input_full = flags[5];
    mdec.enable_dma_in = flags[6];
    mdec.enable_dma_out = flags[7];
    std::memcpy(mdec.quant_luma, p + 68, 64);
    std::memcpy(mdec.quant_chroma, p + 132, 64);
    for (int i = 0; i < 64; ++i)
        mdec.scale[i] = int16_t(uint16_t(p[196 + i * 2] | (p[197 + i * 2] << 8)));
    int64_t age = 0;
    for (int i = 0; i < 8; ++i)
        age |= int64_t(uint64_t(p[332 + i]) << (8 * i));
    const uint8_t *q = p + k_section_header;
    for (uint32_t i = 0; i < input_count; ++i)
        mdec.input[i] = int16_t(uint16_t(q[i * 2] | (q[i * 2 + 1] << 8)));
    if (output_size)
        std::memcpy(mdec.output, q + 2 * size_t(input_count), output_size);
    mdec.input_count = input_count;
    mdec.output_size = output_size;
    const int64_t now = int64_t(psx_cycle_count);
    if (age == -1 || (version == 1 && age == 1000) || now < age)
        mdec_last_color_decode_cycle = k_no_colour_decode;
    else
        mdec_last_color_decode_cycle = now - age;
    return 1;
}

const SnapshotSectionApi g_mdec_section = {mdec_snapshot_bytes, mdec_snapshot_write, mdec_snapshot_read,
                                           mdec_snapshot_validate};

// ---- Diagnostics ----

void mdec_debug_get_state(MdecDebugState *state)
{
    if (!state)
        return;
    state->command = mdec.command;
    state->expected_halfwords = mdec.expected_halfwords;
    state->input_count = mdec.input_count;
    state->output_size = mdec.output_size;
    state->output_pos = mdec.output_pos;
    state->output_depth = mdec.output_depth;
    state->output_signed = mdec.output_signed;
    state->output_bit15 = mdec.output_bit15;
    state->busy = mdec.busy;
    state->input_full = mdec.input_full;
    state->enable_dma_in = mdec.enable_dma_in;
    state->enable_dma_out = mdec.enable_dma_out;
    state->last_status = mdec.last_status;
    state->decode_macroblocks = mdec.decode_macroblocks;
    state->decode_blocks = mdec.decode_blocks;
    state->decode_stop_reason = mdec.decode_stop_reason;
    state->decode_input_pos = mdec.decode_input_pos;
    state->decode_input_end = mdec.decode_input_end;
    state->dma_in_words = mdec.dma_in_words;
    state->dma_out_words = mdec.dma_out_words;
    state->dma_read_underflows = mdec.dma_read_underflows;
}

uint64_t mdec_debug_get_event_total(void)
{
    return s_trace_seq;
}

uint32_t mdec_debug_copy_events(uint64_t first, uint64_t last, MdecTraceRecord *records, uint32_t count)
{
    if (!records || count == 0)
        return 0;
    const uint64_t from = std::max(first, s_trace_seq > k_trace_capacity ? s_trace_seq - k_trace_capacity : 0);
    const uint64_t to = std::min(last, s_trace_seq);
    uint32_t n = 0;
    for (uint64_t seq = from; seq < to && n < count; ++seq)
        records[n++] = s_trace[seq % k_trace_capacity];
    return n;
}

void mdec_debug_clear(void)
{
    std::memset(static_cast<void *>(s_trace), 0, sizeof s_trace);
    s_trace_seq = 0;
}
