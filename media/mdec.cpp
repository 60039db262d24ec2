// media/mdec.cpp — MDEC registers, command collection, the console's input/output pipeline, DMA entry
// points, state section and diagnostics.
#include "media/mdec.h"

#include "core/psx_cycles.h"
#include "media/mdec_decode.h"
#include "state/snapshot_section.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

MdecState mdec;
int8_t g_mdec_read_ready = -1;
uint32_t g_mdec_decode_count = 0;
int64_t mdec_last_color_decode_cycle = -1000;

namespace {

constexpr int64_t k_no_colour_decode = -1000;
constexpr uint32_t k_legacy_header = 340;
constexpr uint32_t k_section_header = 380;
constexpr uint32_t k_trace_capacity = 4096;
constexpr uint32_t k_max_section_input = 0x400000;
constexpr uint32_t k_max_section_output = 0x800000;

// The console's pipeline: the input FIFO holds 32 words; the output side holds 49 (the word at the data
// port, 40 in the FIFO and 8 in the output stage), and a colour block leaves the output stage once the
// words before it have moved on into the FIFO (at most 41 waiting).
constexpr uint32_t k_in_fifo_words = 32;
constexpr uint32_t k_out_words = 49;
constexpr uint32_t k_out_settled = 41;
// The output DMA request: more than 25 words waiting, or, once the last parameter is in, more than one.
constexpr uint32_t k_out_request = 25;

MdecTraceRecord s_trace[k_trace_capacity];
uint64_t s_trace_seq = 0;

// The status register's block numbers in macroblock order: Cr, Cb, Y0 to Y3.
constexpr uint8_t k_block_types[6] = {4, 5, 0, 1, 2, 3};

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

bool decoding(void)
{
    return mdec.busy && (mdec.command >> 29) == 1;
}

bool collecting(void)
{
    return mdec.busy && mdec.input_count < mdec.expected_halfwords;
}

uint32_t words_remaining(void)
{
    return collecting() ? (mdec.expected_halfwords + 1 - mdec.input_count) >> 1 : 0;
}

// ---- The pipeline ----

uint32_t pipe_waiting(void)
{
    return mdec.pipe_produced - mdec.pipe_read;
}

// Clears the decode and pipeline state of the current command (tables, options and buffers stay).
void clear_decode(void)
{
    mdec.output_size = mdec.output_pos = 0;
    mdec.block_count = 0;
    mdec.decode_pos = 0;
    mdec.scan_pos = 0;
    mdec.decode_next = 0;
    mdec.decode_finished = 0;
    mdec.pipe_consumed = mdec.pipe_block = mdec.pipe_stage_block = mdec.pipe_streamed = 0;
    mdec.pipe_produced = mdec.pipe_read = mdec.dma_cursor = 0;
    mdec.pipe_read_ahead = 0;
    mdec.pipe_burst = mdec.pipe_parsed = mdec.pipe_stage_busy = 0;
    mdec.input_full = 0;
}

void finish_command(void)
{
    mdec.current_block = mdec.pipe_stage_busy ? mdec.blocks[mdec.pipe_stage_block].type
                                              : (mdec.output_depth >= 2 ? k_block_types[mdec.pipe_block % 6] : 4);
    clear_decode();
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
}

// Whether the input side (FIFO bursts and block parsing) has a step to take, as the loop below sees it.
bool input_side_moves(uint32_t received, bool all_in)
{
    const uint32_t fifo = std::min(k_in_fifo_words, (received >> 1) - (mdec.pipe_consumed >> 1));
    if (!mdec.pipe_burst)
        return fifo == k_in_fifo_words || (all_in && fifo > 0);
    if (fifo == 0)
        return true;
    return !mdec.pipe_parsed && (mdec.pipe_block < mdec.block_count || received > mdec.pipe_consumed);
}

[[gnu::noinline]] void pipe_run(uint32_t received, bool all_in);

// Set when the pipeline ran as far as it could and nothing but DMA reads that left the oldest unread word
// where it was has happened since: it would not move if run again (it goes by that word, not by which
// later words were read). Forgotten with the readiness answer.
bool s_pipe_settled = false;
// Set with the mark when that run was the output stage streaming on within a Y block while the input side
// stood still: reads that moved the oldest unread word since leave the input side as it was, so the next
// run is that step again while the block still has more words than the room.
bool s_pipe_streams = false;

// The output stage streaming on within its Y block, while the block has more words left than the room: the
// run of the pipeline when the input side stands still (after reads that moved the oldest unread word while
// it streams, s_pipe_streams). Whether the block had that many.
inline bool stream_on(void)
{
    const MdecBlockRecord &b = mdec.blocks[mdec.pipe_stage_block];
    const uint32_t room = k_out_words - std::min(k_out_words, pipe_waiting());
    if (b.words - mdec.pipe_streamed <= room)
        return false;
    mdec.pipe_streamed += room;
    mdec.pipe_produced += room;
    mdec.input_full = mdec.pipe_burst;
    mdec.output_pos = mdec.pipe_read * 4;
    s_pipe_settled = true;
    s_pipe_streams = true;
    return true;
}

// Runs the console's pipeline as far as the words received and the words read allow.
void pipe_advance(void)
{
    if (!decoding()) {
        s_pipe_streams = false;
        return;
    }
    const uint32_t received = mdec.input_count;
    const bool all_in = received >= mdec.expected_halfwords;
    // While output is read the output stage mostly streams on within a Y block: when it stays busy and the
    // input side is still, that one step is all the loop would take.
    if (mdec.pipe_stage_busy && mdec.blocks[mdec.pipe_stage_block].words && !input_side_moves(received, all_in) &&
        stream_on())
        return;
    pipe_run(received, all_in);
    s_pipe_settled = true;
    s_pipe_streams = false;
}

void pipe_run(uint32_t received, bool all_in)
{
    for (;;) {
        bool moved = false;
        // The output stage hands a Y block's words on while there is room; a colour block waits until the
        // words before it have moved on.
        if (mdec.pipe_stage_busy) {
            const MdecBlockRecord &b = mdec.blocks[mdec.pipe_stage_block];
            if (b.words) {
                const uint32_t room = k_out_words - std::min(k_out_words, pipe_waiting());
                const uint32_t n = std::min<uint32_t>(room, b.words - mdec.pipe_streamed);
                mdec.pipe_streamed += n;
                mdec.pipe_produced += n;
                if (mdec.pipe_streamed == b.words)
                    mdec.pipe_stage_busy = 0;
                moved = n > 0 || !mdec.pipe_stage_busy;
            } else if (pipe_waiting() <= k_out_settled) {
                mdec.pipe_stage_busy = 0;
                moved = true;
            }
        }
        if (!mdec.pipe_stage_busy && mdec.pipe_parsed) {
            mdec.pipe_stage_busy = 1;
            mdec.pipe_stage_block = mdec.pipe_block++;
            mdec.pipe_streamed = 0;
            mdec.pipe_parsed = 0;
            moved = true;
        }
        // The input FIFO: its words are taken only in bursts, from the moment it is full (or holds the last
        // word) until it is empty; words beyond 32 wait outside it.
        auto fifo_words = [&] { return std::min(k_in_fifo_words, (received >> 1) - (mdec.pipe_consumed >> 1)); };
        if (!mdec.pipe_burst && (fifo_words() == k_in_fifo_words || (all_in && fifo_words() > 0))) {
            mdec.pipe_burst = 1;
            moved = true;
        }
        if (mdec.pipe_burst && !mdec.pipe_parsed) {
            const bool known = mdec.pipe_block < mdec.block_count;
            const uint32_t target = known ? mdec.blocks[mdec.pipe_block].end : received;
            if (target > mdec.pipe_consumed) {
                mdec.pipe_consumed = target;
                moved = true;
            }
            if (known && mdec.pipe_consumed >= target) {
                mdec.pipe_parsed = 1;
                moved = true;
            }
        }
        if (mdec.pipe_burst && fifo_words() == 0) {
            mdec.pipe_burst = 0;
            moved = true;
        }
        if (!moved)
            break;
    }
    mdec.input_full = mdec.pipe_burst;
    mdec.output_pos = mdec.pipe_read * 4;
    if (all_in && mdec.decode_finished && mdec.pipe_block == mdec.block_count && !mdec.pipe_parsed &&
        !mdec.pipe_stage_busy && mdec.pipe_consumed >= received && pipe_waiting() == 0)
        finish_command();
}

// Marks output word w (at or after pipe_read, already produced) as read.
void mark_read(uint32_t w)
{
    // The oldest unread word moves past the run of read words at the front, in one step.
    const uint64_t read = mdec.pipe_read_ahead | uint64_t(1) << (w - mdec.pipe_read);
    const uint64_t unread = ~read;
    if (unread == 0) {
        mdec.pipe_read_ahead = 0;
        mdec.pipe_read += 64;
        return;
    }
    const uint32_t run = uint32_t(__builtin_ctzll(unread));
    mdec.pipe_read_ahead = read >> run;
    mdec.pipe_read += run;
}

// The output word that DMA read number c takes: colour macroblocks go out row by row (16 pixels a row,
// from two 8x8 blocks); monochrome blocks and a colour macroblock cut short by the end of the input go out
// as they are.
template <uint32_t RowWords>
uint32_t colour_word_index(uint32_t c)
{
    constexpr uint32_t block_words = RowWords * 8, macroblock_words = block_words * 4;
    const uint32_t mb = c / macroblock_words;
    if (mdec.decode_finished && mb >= mdec.decode_macroblocks)
        return c;
    const uint32_t r = c - mb * macroblock_words;
    const uint32_t row = r / (2 * RowWords), col = r - row * 2 * RowWords;
    const bool right = col >= RowWords;
    return mb * macroblock_words + ((row >> 3) * 2 + (right ? 1 : 0)) * block_words + (row & 7) * RowWords +
           (right ? col - RowWords : col);
}

// The last colour index asked for, with everything it depends on: the DMA asks for the same word while it
// waits for the pipeline.
struct WordIndexMemo {
    uint32_t cursor = UINT32_MAX, word = 0, macroblocks = 0;
    uint8_t depth = 0, finished = 0;
};
WordIndexMemo s_word_index_memo;

// The output DMA's last readiness answer, or -1: the DMA asks again and again while nothing changes, and
// every change of the decoder's state goes through a function below that forgets it. With it, the decoded
// word that answer found next, or UINT32_MAX when there is none to take from the decoder.
uint32_t s_ready_word = UINT32_MAX;
inline void forget_read_ready(void)
{
    g_mdec_read_ready = -1;
    s_ready_word = UINT32_MAX;
    s_pipe_settled = false;
    s_pipe_streams = false;
}

// Whether DMA read number c starts a half-row of a colour block (24-bit rows are 6 words, 15-bit 4).
inline bool starts_half_row(uint32_t c)
{
    return mdec.output_depth == 2 ? c % 6 == 0 : c % 4 == 0;
}

uint32_t dma_word_index(uint32_t c)
{
    if (mdec.output_depth < 2)
        return c;
    WordIndexMemo &m = s_word_index_memo;
    if (m.depth == mdec.output_depth && m.finished == mdec.decode_finished &&
        m.macroblocks == uint32_t(mdec.decode_macroblocks)) {
        if (m.cursor == c)
            return m.word;
        // Within one half-row of a block the words follow on.
        if (m.cursor + 1 == c && !starts_half_row(c)) {
            m.cursor = c;
            return ++m.word;
        }
    }
    const uint32_t w = mdec.output_depth == 2 ? colour_word_index<6>(c) : colour_word_index<4>(c);
    m = WordIndexMemo{c, w, uint32_t(mdec.decode_macroblocks), mdec.output_depth, mdec.decode_finished};
    return w;
}

// The word index of the next DMA read, or UINT32_MAX when it is not ready; skips words read by the port.
uint32_t next_dma_word(void)
{
    for (;;) {
        const uint32_t w = dma_word_index(mdec.dma_cursor);
        if (w < mdec.pipe_read || (w - mdec.pipe_read < 64 && (mdec.pipe_read_ahead >> (w - mdec.pipe_read)) & 1)) {
            ++mdec.dma_cursor;
            continue;
        }
        return w < mdec.pipe_produced ? w : UINT32_MAX;
    }
}

uint32_t output_word(uint32_t w)
{
    uint32_t word;
    std::memcpy(&word, mdec.output + size_t(w) * 4, 4);
    return word;
}

// ---- Older states: their output is all readable, in stored order ----

bool legacy_waiting(void)
{
    return mdec.legacy_output && mdec.output_pos < mdec.output_size;
}

uint32_t legacy_read(void)
{
    uint32_t word = 0;
    const uint32_t n = std::min<uint32_t>(4, mdec.output_size - mdec.output_pos);
    for (uint32_t i = 0; i < n; ++i)
        word |= uint32_t(mdec.output[mdec.output_pos + i]) << (8 * i);
    mdec.output_pos += n;
    if (mdec.output_pos >= mdec.output_size) {
        mdec.output_pos = mdec.output_size = 0;
        mdec.legacy_output = 0;
    }
    return word;
}

uint32_t underflow(void)
{
    ++mdec.dma_read_underflows;
    return 0;
}

uint32_t read_port_word(void)
{
    forget_read_ready();
    ++mdec.dma_out_words;
    if (legacy_waiting())
        return legacy_read();
    if (!decoding() || pipe_waiting() == 0)
        return underflow();
    const uint32_t w = mdec.pipe_read;
    const uint32_t word = output_word(w);
    mark_read(w);
    pipe_advance();
    return word;
}

// After a DMA read in a decode (no older output waiting), the next read's readiness when the port has not
// read its word (the one after this one in stored order, in colour order the next in the half-row or the
// first of the next): what the readiness check would find then, answered at once. Otherwise it is left to
// that check.
inline void note_next_ready_in_decode(uint32_t next)
{
    if (mdec.output_depth >= 2 && starts_half_row(mdec.dma_cursor))
        next = mdec.output_depth == 2 ? colour_word_index<6>(mdec.dma_cursor)
                                      : colour_word_index<4>(mdec.dma_cursor);
    if (next < mdec.pipe_read)
        return;
    const uint32_t ahead = next - mdec.pipe_read;
    if (ahead < 64 && (mdec.pipe_read_ahead >> ahead) & 1)
        return;
    const bool ready = next < mdec.pipe_produced;
    s_ready_word = ready ? next : UINT32_MAX;
    g_mdec_read_ready = ready ? 1 : 0;
}

inline void note_next_ready(uint32_t next)
{
    if (decoding())
        note_next_ready_in_decode(next);
}

// The rest of a read whose word moved the oldest unread word or came after a change: the pipeline runs
// before the next read's readiness is noted.
[[gnu::noinline]] void advance_after_read(uint32_t w)
{
    pipe_advance();
    note_next_ready(w + 1);
}

// The DMA read of output word w (in a decode, produced, not read yet); `settled` and `streams` are the
// pipeline's marks from before the read.
inline uint32_t take_dma_word(uint32_t w, bool settled, bool streams)
{
    const uint32_t word = output_word(w);
    ++mdec.dma_cursor;
    const uint32_t oldest = mdec.pipe_read;
    mark_read(w);
    if (settled && mdec.pipe_read == oldest) {
        s_pipe_settled = true;
        s_pipe_streams = streams;
        note_next_ready_in_decode(w + 1);
    } else if (settled && streams && stream_on()) {
        note_next_ready_in_decode(w + 1);
    } else {
        advance_after_read(w);
    }
    return word;
}

// A DMA read with no word found by the readiness check standing.
[[gnu::noinline]] uint32_t read_dma_word_searched(bool settled, bool streams)
{
    if (legacy_waiting())
        return legacy_read();
    if (!decoding())
        return underflow();
    const uint32_t w = next_dma_word();
    if (w == UINT32_MAX)
        return underflow();
    return take_dma_word(w, settled, streams);
}

[[gnu::always_inline]] inline uint32_t read_dma_word(void)
{
    // A word found by the readiness check stands while nothing changed: no older output, a decode running.
    const uint32_t w = s_ready_word;
    const bool settled = s_pipe_settled, streams = s_pipe_streams;
    forget_read_ready();
    ++mdec.dma_out_words;
    if (w == UINT32_MAX) [[unlikely]]
        return read_dma_word_searched(settled, streams);
    return take_dma_word(w, settled, streams);
}

// ---- Commands ----

void run_table_command(void)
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
    }
    mdec.expected_halfwords = 0;
    mdec.input_count = 0;
    mdec.busy = 0;
    mdec.input_full = 0;
}

// After parameters arrived: a table command runs once complete; a decode decodes what it can.
void parameters_arrived(void)
{
    if ((mdec.command >> 29) == 1) {
        mdec_decode_available();
        pipe_advance();
    } else if (mdec.input_count >= mdec.expected_halfwords) {
        run_table_command();
    }
}

void begin_command(uint32_t word)
{
    mdec.legacy_output = 0;
    clear_decode();
    mdec.command = word;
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
        return;
    }
    if ((word >> 29) == 1) {
        ++g_mdec_decode_count;
        mdec.decode_macroblocks = mdec.decode_blocks = mdec.decode_stop_reason = 0;
        mdec.decode_input_pos = mdec.decode_input_end = 0;
        mdec.dma_out_words = mdec.dma_read_underflows = 0;
    }
}

void write_data(uint32_t word)
{
    forget_read_ready();
    if (!collecting()) {
        begin_command(word);
        return;
    }
    mdec.input[mdec.input_count++] = int16_t(uint16_t(word));
    if (mdec.input_count < mdec.expected_halfwords)
        mdec.input[mdec.input_count++] = int16_t(uint16_t(word >> 16));
    parameters_arrived();
}

uint32_t status(void)
{
    const uint32_t remaining = words_remaining();
    uint32_t s = remaining ? remaining - 1 : 0xFFFF;
    uint32_t block = mdec.current_block;
    if (decoding() && mdec.output_depth >= 2)
        block = mdec.pipe_stage_busy ? mdec.blocks[mdec.pipe_stage_block].type : k_block_types[mdec.pipe_block % 6];
    s |= (block & 7) << 16;
    s |= uint32_t(mdec.output_bit15 & 1) << 23;
    s |= uint32_t(mdec.output_signed & 1) << 24;
    s |= uint32_t(mdec.output_depth & 3) << 25;
    if (mdec.legacy_output) {
        const uint32_t waiting = (mdec.output_size - mdec.output_pos + 3) / 4;
        s |= waiting ? 0 : 1u << 31;
        if (mdec.enable_dma_out && waiting)
            s |= 1u << 27;
        return s;
    }
    const uint32_t waiting = decoding() ? pipe_waiting() : 0;
    if (waiting == 0)
        s |= 1u << 31;
    if (mdec.input_full)
        s |= 1u << 30;
    if (mdec.busy)
        s |= 1u << 29;
    if (mdec.enable_dma_in && remaining && !mdec.input_full)
        s |= 1u << 28;
    if (mdec.enable_dma_out && (waiting > k_out_request || (!remaining && waiting > 1)))
        s |= 1u << 27;
    return s;
}

void control_write(uint32_t value)
{
    forget_read_ready();
    if (value & 0x80000000u) {
        MdecState kept = mdec;
        std::memset(&mdec, 0, sizeof mdec);
        mdec.input = kept.input;
        mdec.input_capacity = kept.input_capacity;
        mdec.output = kept.output;
        mdec.output_capacity = kept.output_capacity;
        mdec.blocks = kept.blocks;
        mdec.block_capacity = kept.block_capacity;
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

bool mdec_grow_blocks(uint32_t need)
{
    return grow(mdec.blocks, mdec.block_capacity, need, 64);
}

void mdec_init(void)
{
    forget_read_ready();
    int16_t *input = mdec.input;
    uint8_t *output = mdec.output;
    MdecBlockRecord *blocks = mdec.blocks;
    const uint32_t input_capacity = mdec.input_capacity, output_capacity = mdec.output_capacity;
    const uint32_t block_capacity = mdec.block_capacity;
    std::memset(&mdec, 0, sizeof mdec);
    // Buffers already allocated are kept for the whole run.
    mdec.input = input;
    mdec.input_capacity = input_capacity;
    mdec.output = output;
    mdec.output_capacity = output_capacity;
    mdec.blocks = blocks;
    mdec.block_capacity = block_capacity;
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
    forget_read_ready();
    if ((address & 7) == 0)
        return read_port_word();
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
    while (taken < count && mdec_dma_write_ready()) {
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
        forget_read_ready();
        parameters_arrived();
    }
    return taken;
}

uint32_t mdec_dma_read_word(void)
{
    return read_dma_word();
}

uint32_t mdec_dma_read_words(uint32_t *destination, uint32_t count)
{
    if (!destination)
        return 0;
    uint32_t n = 0;
    while (n < count && mdec_dma_read_ready())
        destination[n++] = read_dma_word();
    return n;
}

int mdec_dma_write_ready(void)
{
    // A decode whose parameters are all in takes no new command until its output has been read.
    if (legacy_waiting())
        return 0;
    if (decoding() && !collecting())
        return 0;
    return 1;
}

int mdec_dma_read_ready(void)
{
    if (g_mdec_read_ready >= 0)
        return g_mdec_read_ready;
    if (legacy_waiting()) {
        g_mdec_read_ready = 1;
    } else if (decoding()) {
        s_ready_word = next_dma_word();
        g_mdec_read_ready = s_ready_word != UINT32_MAX;
    } else {
        g_mdec_read_ready = 0;
    }
    return g_mdec_read_ready;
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
// Version 3: the header, then the parameter halfwords received by the current command. The decoded output
// is not stored: loading decodes the parameters again and puts the pipeline where it was. Versions 1 and 2
// (without the pipeline) carried the output bytes after the parameters; they still load.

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

// Pipeline fields of the version 3 header.
enum : uint32_t {
    k_at_consumed = 340, k_at_block = 344, k_at_stage_block = 348, k_at_streamed = 352, k_at_produced = 356,
    k_at_read = 360, k_at_read_ahead = 364, k_at_dma_cursor = 372, k_at_pipe_flags = 376
};

struct SectionHeader {
    uint32_t version, expected, output_pos, input_count, output_size, header;
    const uint8_t *flags;
};

bool parse_header(const uint8_t *p, uint32_t length, SectionHeader *h)
{
    if (!p || length < k_legacy_header)
        return false;
    h->version = get32(p);
    h->expected = get32(p + 8);
    h->output_pos = get32(p + 48);
    h->flags = p + 60;
    h->input_count = get32(p + 324);
    h->output_size = get32(p + 328);
    if (h->version < 1 || h->version > 3)
        return false;
    h->header = h->version == 3 ? k_section_header : k_legacy_header;
    if (length < h->header)
        return false;
    if (h->input_count > k_max_section_input || h->output_size > k_max_section_output ||
        h->output_size < h->output_pos)
        return false;
    const uint64_t body = 2ull * h->input_count + (h->version == 3 ? 0 : h->output_size);
    if (uint64_t(length) - h->header < body)
        return false;
    // A command being collected must fit its own parameter count; an idle MDEC holds none.
    const uint8_t *f = h->flags;
    const uint8_t busy = f[4];
    if (f[0] > 1 || f[1] > 1 || f[2] > 3 || f[3] > 7 || busy > 1 || f[5] > 1 || f[6] > 1 || f[7] > 1)
        return false;
    if (busy ? (h->expected > k_max_expected || h->input_count > h->expected)
             : (h->expected != 0 || h->input_count != 0))
        return false;
    if (h->version == 3) {
        const uint8_t *pf = p + k_at_pipe_flags;
        if (pf[0] > 1 || pf[1] > 1 || pf[2] > 1 || pf[3] != 0)
            return false;
    }
    return true;
}

// Restores a section into mdec (its buffers are mdec's own); false when the pipeline does not fit the
// decode of the parameters.
bool restore(const uint8_t *p, const SectionHeader &h)
{
    mdec.command = get32(p + 4);
    mdec.expected_halfwords = h.expected;
    mdec.last_status = get32(p + 12);
    mdec.dma_in_words = get32(p + 36);
    const uint8_t *flags = h.flags;
    mdec.output_bit15 = flags[0];
    mdec.output_signed = flags[1];
    mdec.output_depth = flags[2];
    mdec.current_block = flags[3];
    mdec.busy = flags[4];
    mdec.enable_dma_in = flags[6];
    mdec.enable_dma_out = flags[7];
    std::memcpy(mdec.quant_luma, p + 68, 64);
    std::memcpy(mdec.quant_chroma, p + 132, 64);
    for (int i = 0; i < 64; ++i)
        mdec.scale[i] = int16_t(uint16_t(p[196 + i * 2] | (p[197 + i * 2] << 8)));
    const uint8_t *q = p + h.header;
    for (uint32_t i = 0; i < h.input_count; ++i)
        mdec.input[i] = int16_t(uint16_t(q[i * 2] | (q[i * 2 + 1] << 8)));
    clear_decode();
    mdec.input_count = h.input_count;
    mdec.legacy_output = 0;
    const bool is_decode = mdec.busy && (mdec.command >> 29) == 1;
    if (h.version < 3) {
        // An older state: a decode being collected starts its pipeline afresh; finished output is served
        // as it was stored.
        if (h.output_size > h.output_pos && !is_decode) {
            std::memcpy(mdec.output, q + 2 * size_t(h.input_count), h.output_size);
            mdec.output_size = h.output_size;
            mdec.output_pos = h.output_pos;
            mdec.legacy_output = 1;
        }
        if (is_decode) {
            mdec_decode_available();
            pipe_advance();
        }
    } else if (is_decode) {
        mdec_decode_available();
        const uint8_t *pf = p + k_at_pipe_flags;
        mdec.pipe_consumed = get32(p + k_at_consumed);
        mdec.pipe_block = get32(p + k_at_block);
        mdec.pipe_stage_block = get32(p + k_at_stage_block);
        mdec.pipe_streamed = get32(p + k_at_streamed);
        mdec.pipe_produced = get32(p + k_at_produced);
        mdec.pipe_read = get32(p + k_at_read);
        mdec.pipe_read_ahead = uint64_t(get32(p + k_at_read_ahead)) | (uint64_t(get32(p + k_at_read_ahead + 4)) << 32);
        mdec.dma_cursor = get32(p + k_at_dma_cursor);
        mdec.pipe_burst = pf[0];
        mdec.pipe_parsed = pf[1];
        mdec.pipe_stage_busy = pf[2];
        mdec.input_full = mdec.pipe_burst;
        const uint32_t words = mdec.output_size / 4;
        const uint32_t stage_words = mdec.pipe_stage_busy && mdec.pipe_stage_block < mdec.block_count
                                         ? mdec.blocks[mdec.pipe_stage_block].words
                                         : 0;
        if (mdec.output_size != h.output_size || mdec.pipe_consumed > mdec.input_count ||
            mdec.pipe_block > mdec.block_count || (mdec.pipe_parsed && mdec.pipe_block >= mdec.block_count) ||
            (mdec.pipe_stage_busy && (mdec.pipe_stage_block >= mdec.pipe_block || mdec.pipe_streamed > stage_words)) ||
            mdec.pipe_produced > words || mdec.pipe_read > mdec.pipe_produced ||
            mdec.pipe_produced - mdec.pipe_read > k_out_words || (mdec.pipe_read_ahead & 1) ||
            (mdec.pipe_read_ahead >> (mdec.pipe_produced - mdec.pipe_read)) != 0 ||
            dma_word_index(mdec.dma_cursor) > words + 192)
            return false;
        mdec.output_pos = mdec.pipe_read * 4;
    } else if (mdec.busy && mdec.input_count >= mdec.expected_halfwords) {
        return false;  // a table command with all its parameters would have run
    }
    mdec.decode_macroblocks = get32(p + 16);
    mdec.decode_blocks = get32(p + 20);
    mdec.decode_stop_reason = get32(p + 24);
    mdec.decode_input_pos = get32(p + 28);
    mdec.decode_input_end = get32(p + 32);
    mdec.dma_out_words = get32(p + 40);
    mdec.dma_read_underflows = get32(p + 44);
    return true;
}

// Restores into scratch buffers; keeps the result (commit) or puts the previous state back.
bool load(const void *payload, uint32_t length, bool commit)
{
    forget_read_ready();
    SectionHeader h;
    const uint8_t *p = static_cast<const uint8_t *>(payload);
    if (!parse_header(p, length, &h))
        return false;
    const MdecState before = mdec;
    const int64_t colour_before = mdec_last_color_decode_cycle;
    const uint32_t decodes_before = g_mdec_decode_count;
    mdec.input = nullptr;
    mdec.output = nullptr;
    mdec.blocks = nullptr;
    mdec.input_capacity = mdec.output_capacity = mdec.block_capacity = 0;
    // Room for the whole command being collected, so that a state saved mid-command resumes.
    bool ok = mdec_grow_input(std::max({h.input_count, h.expected, 1u})) &&
              mdec_grow_output(std::max(h.output_size, 4096u)) && mdec_grow_blocks(64) && restore(p, h);
    if (ok && commit) {
        std::free(before.input);
        std::free(before.output);
        std::free(before.blocks);
        int64_t age = 0;
        for (int i = 0; i < 8; ++i)
            age |= int64_t(uint64_t(p[332 + i]) << (8 * i));
        const int64_t now = int64_t(psx_cycle_count);
        // -1 (or any other negative age, which no writer stores) is "no colour decode yet".
        if (age < 0 || (h.version == 1 && age == 1000) || now < age)
            mdec_last_color_decode_cycle = k_no_colour_decode;
        else
            mdec_last_color_decode_cycle = now - age;
        g_mdec_decode_count = decodes_before;
        return true;
    }
    std::free(mdec.input);
    std::free(mdec.output);
    std::free(mdec.blocks);
    mdec = before;
    mdec_last_color_decode_cycle = colour_before;
    g_mdec_decode_count = decodes_before;
    return ok;
}

} // namespace

uint32_t mdec_snapshot_bytes(void)
{
    // Output kept from an older state goes back out in the older layout, after the header.
    const uint64_t n = (mdec.legacy_output ? uint64_t(k_legacy_header) + mdec.output_size : k_section_header) +
                       2ull * mdec.input_count;
    return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

void mdec_snapshot_write(void *destination)
{
    if (!destination || mdec_snapshot_bytes() == 0)
        return;
    uint8_t *p = static_cast<uint8_t *>(destination);
    const bool legacy = mdec.legacy_output;
    std::memset(p, 0, legacy ? k_legacy_header : k_section_header);
    put32(p + 0, legacy ? 2 : 3);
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
    uint8_t *q = p + (legacy ? k_legacy_header : k_section_header);
    for (uint32_t i = 0; i < mdec.input_count; ++i) {
        q[i * 2] = uint8_t(uint16_t(mdec.input[i]));
        q[i * 2 + 1] = uint8_t(uint16_t(mdec.input[i]) >> 8);
    }
    if (legacy) {
        std::memcpy(q + 2 * size_t(mdec.input_count), mdec.output, mdec.output_size);
        return;
    }
    put32(p + k_at_consumed, mdec.pipe_consumed);
    put32(p + k_at_block, mdec.pipe_block);
    put32(p + k_at_stage_block, mdec.pipe_stage_block);
    put32(p + k_at_streamed, mdec.pipe_streamed);
    put32(p + k_at_produced, mdec.pipe_produced);
    put32(p + k_at_read, mdec.pipe_read);
    put32(p + k_at_read_ahead, uint32_t(mdec.pipe_read_ahead));
    put32(p + k_at_read_ahead + 4, uint32_t(mdec.pipe_read_ahead >> 32));
    put32(p + k_at_dma_cursor, mdec.dma_cursor);
    p[k_at_pipe_flags] = mdec.pipe_burst;
    p[k_at_pipe_flags + 1] = mdec.pipe_parsed;
    p[k_at_pipe_flags + 2] = mdec.pipe_stage_busy;
}

int mdec_snapshot_validate(const void *payload, uint32_t length)
{
    return load(payload, length, false) ? 1 : 0;
}

int mdec_snapshot_read(const void *payload, uint32_t length)
{
    return load(payload, length, true) ? 1 : 0;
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
