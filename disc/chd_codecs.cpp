// Hunk decompressors: zlib (raw deflate), LZMA (raw LZMA1), Huffman, FLAC and zstd, and the CD-ROM
// variants that split a hunk into sector data and subcode and rebuild sync and parity.
#include "disc/chd_codecs.h"

#include "disc/cd_sector.h"
#include "disc/chd.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <cstring>
#include <vector>

namespace {

// Packs four characters with the first in the top byte, so "zlib" becomes 0x7A6C6962. The array
// type char[5] counts the terminating NUL, so a literal of another length does not compile. The
// uint8_t casts keep a negative char from spreading sign bits into the other bytes.
constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

constexpr uint32_t k_codec_zlib = fourcc("zlib");
constexpr uint32_t k_codec_lzma = fourcc("lzma");
constexpr uint32_t k_codec_huff = fourcc("huff");
constexpr uint32_t k_codec_flac = fourcc("flac");
constexpr uint32_t k_codec_zstd = fourcc("zstd");
constexpr uint32_t k_codec_cdzl = fourcc("cdzl");
constexpr uint32_t k_codec_cdlz = fourcc("cdlz");
constexpr uint32_t k_codec_cdfl = fourcc("cdfl");
constexpr uint32_t k_codec_cdzs = fourcc("cdzs");

// The two sizes add up to CHD_CD_FRAME_BYTES (2352 + 96 = 2448); the layout arithmetic below
// depends on that sum.
constexpr uint32_t k_sector_bytes = 2352;
constexpr uint32_t k_subcode_bytes = 96;

// Shared by all decoder sets in the process, hence atomic. Relaxed ordering is enough because it
// is a plain tally that publishes no other data.
std::atomic<uint64_t> s_frames_rebuilt{0};

} // namespace

uint64_t chd_cd_frames_rebuilt(void) { return s_frames_rebuilt.load(std::memory_order_relaxed); }

// CRC-16 with polynomial 0x1021, starting at 0xFFFF, most significant bit first and with no final
// inversion. Empty input gives 0xFFFF; the ASCII digits "123456789" give 0x29B1.
uint16_t chd_crc16(const uint8_t *data, uint32_t length)
{
    // Built once, on the first call; C++ makes the initialisation of a local static thread-safe.
    // Entry i is the CRC effect of byte i after eight shifts, so entry 1 is 0x1021.
    static const auto table = [] {
        std::vector<uint16_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint16_t v = uint16_t(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                v = uint16_t((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1);
            t[i] = v;
        }
        return t;
    }();
    uint16_t crc = 0xFFFF;
    for (uint32_t i = 0; i < length; ++i)
        crc = uint16_t((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// --- bit reader -----------------------------------------------------------------------------------

uint32_t ChdBitReader::peek(int bits)
{
    // Also keeps the final shift defined: with bits == 0 it would be a shift by 64.
    if (bits <= 0)
        return 0;
    // Unread bits sit left-aligned in m_buffer, and m_bits says how many are loaded. Each new byte
    // goes just below them. Past the end of the data zeros are supplied, so a look-ahead near the
    // end still works. With the byte 0xA5 loaded, peek(3) returns binary 101, which is 5.
    while (m_bits < bits) {
        const uint64_t byte = m_offset < m_length ? m_data[m_offset++] : 0;
        m_buffer |= byte << (56 - m_bits);
        m_bits += 8;
    }
    return uint32_t(m_buffer >> (64 - bits));
}

uint32_t ChdBitReader::read(int bits)
{
    const uint32_t v = peek(bits);
    // Only consumed bits are added to m_read. Bytes that peek loaded ahead of need therefore do
    // not count as read.
    if (bits > 0) {
        m_buffer <<= bits;
        m_bits -= bits;
        m_read += uint64_t(bits);
    }
    return v;
}

// --- Huffman ----------------------------------------------------------------------------------------

ChdHuffman::ChdHuffman(int num_codes, int max_bits)
    : m_num_codes(num_codes), m_max_bits(max_bits), m_lookup(new uint32_t[size_t(1) << max_bits]())
{
}

// Turns m_lengths into canonical codes and then into a direct lookup table indexed by the next
// m_max_bits bits. Must run after the lengths change and before decoding. Returns false for
// lengths that cannot form a prefix code.
bool ChdHuffman::build()
{
    uint32_t histogram[33] = {};
    for (int c = 0; c < m_num_codes; ++c) {
        // A longer code could not be resolved by a table of m_max_bits index bits, and the shift
        // further down would go negative.
        if (m_lengths[c] > m_max_bits)
            return false;
        histogram[m_lengths[c]]++;
    }
    // Canonical codes, handed out from the longest length down.
    uint32_t start = 0;
    for (int length = 32; length > 0; --length) {
        const uint32_t next = (start + histogram[length]) >> 1;
        // Codes of one length must pair up under parents one bit shorter, so an odd total is an
        // error. Length 1 is exempt, which lets a tree with a single one-bit code through. Too
        // many one-bit codes are caught later by the table range check.
        if (length != 1 && next * 2 != start + histogram[length])
            return false;
        // From here the slot no longer holds a count but the next code to hand out for that
        // length. Lengths {1, 2, 2} give the codes 1, 00 and 01: the longest codes get the
        // smallest values.
        histogram[length] = start;
        start = next;
    }
    for (int c = 0; c < m_num_codes; ++c)
        if (m_lengths[c] > 0)
            m_codes[c] = histogram[m_lengths[c]]++;

    const uint32_t table_size = 1u << m_max_bits;
    // A tree can be incomplete, so the slots that no code reaches must not keep entries from an
    // earlier build.
    std::memset(m_lookup.get(), 0, sizeof(uint32_t) * table_size);
    for (int c = 0; c < m_num_codes; ++c) {
        const int length = m_lengths[c];
        if (length == 0)
            continue;
        // A code shorter than m_max_bits owns every slot that begins with it. With m_max_bits 6,
        // the two-bit code 01 has shift 4 and fills slots 16 to 31.
        const int shift = m_max_bits - length;
        const uint64_t first = uint64_t(m_codes[c]) << shift;
        const uint64_t last = ((uint64_t(m_codes[c]) + 1) << shift) - 1;
        if (last >= table_size)
            return false;
        // An entry holds the symbol above the low five bits and the code length in them: symbol 3
        // with length 2 is stored as 98. The length tells the decoder how many bits to consume.
        for (uint64_t i = first; i <= last; ++i)
            m_lookup[i] = uint32_t(c) << 5 | uint32_t(length);
    }
    return true;
}

// Reads run-length coded code lengths. The value 1 is the escape: 1, 1 means one length of 1,
// while 1, L, n means L repeated n + 3 times. With four-bit fields, 1, 4, 2 sets five lengths to
// 4.
bool ChdHuffman::import_tree_rle(ChdBitReader &bits)
{
    const int field = m_max_bits >= 16 ? 5 : m_max_bits >= 8 ? 4 : 3;
    int node = 0;
    while (node < m_num_codes) {
        int length = int(bits.read(field));
        if (length != 1) {
            m_lengths[node++] = uint8_t(length);
            continue;
        }
        length = int(bits.read(field));
        if (length == 1) {
            m_lengths[node++] = 1;
            continue;
        }
        const int repeat = int(bits.read(field)) + 3;
        // A run that passes the last code is an error here, whereas import_tree_huffman cuts it
        // short.
        if (node + repeat > m_num_codes)
            return false;
        for (int i = 0; i < repeat; ++i)
            m_lengths[node++] = uint8_t(length);
    }
    // Checking for overflow once is enough: the reader supplies zeros past the end, and each pass
    // fills at least one node, so the loop ends on truncated input too.
    return !bits.overflow() && build();
}

bool ChdHuffman::import_tree_huffman(ChdBitReader &bits)
{
    // The code lengths are themselves Huffman coded with a small tree of up to 24 codes.
    ChdHuffman small(24, 6);
    // This length is read without an escape, so a 7 stays as it is and makes small.build() fail,
    // the limit being 6 bits.
    small.m_lengths[0] = uint8_t(bits.read(3));
    // The number of codes after the first that are skipped as unused, plus one: a stored 2 gives
    // start 3, so codes 1 and 2 get length 0.
    const int start = int(bits.read(3)) + 1;
    int count = 0;
    for (int index = 1; index < 24; ++index) {
        // Once a 7 has been read, count stays 7 and the remaining codes get length 0 without
        // reading further bits.
        if (index < start || count == 7) {
            small.m_lengths[index] = 0;
        } else {
            count = int(bits.read(3));
            small.m_lengths[index] = uint8_t(count == 7 ? 0 : count);
        }
    }
    if (!small.build())
        return false;

    // Width of the extended repeat count: the bits needed for m_num_codes - 9, since an extended
    // run starts at 9. For 256 codes that is 247, so 8 bits.
    int rle_bits = 0;
    for (uint32_t t = uint32_t(m_num_codes - 9); t != 0; t >>= 1)
        ++rle_bits;
    int last = 0;
    int node = 0;
    while (node < m_num_codes) {
        const int value = int(small.decode_one(bits));
        if (value != 0) {
            // Symbol 0 is taken by the repeat command, so a length is stored one higher. Lengths
            // beyond m_max_bits are left for build() to reject.
            last = value - 1;
            m_lengths[node++] = uint8_t(last);
        } else {
            // Repeats the last length 2 to 8 times, or 9 and more when the three bits are all set:
            // 7 followed by 40 gives 49. A run before the first explicit length repeats 0, meaning
            // unused codes.
            int repeat = int(bits.read(3)) + 2;
            if (repeat == 7 + 2)
                repeat += int(bits.read(rle_bits));
            for (; repeat != 0 && node < m_num_codes; --repeat)
                m_lengths[node++] = uint8_t(last);
        }
        if (bits.overflow())
            return false;
    }
    return build();
}

// --- decoder state ------------------------------------------------------------------------------

struct ChdDecoders {
    uint32_t hunkbytes = 0;
    // Zero-initialised because inflateInit2 reads the allocator fields; null there selects zlib's
    // default allocator.
    z_stream zlib{};
    bool zlib_ready = false;
    ZSTD_DCtx *zstd = nullptr;
    FLAC__StreamDecoder *flac = nullptr;
    // Working space for the CD codecs, kept between hunks so that equal-sized hunks do not
    // allocate again.
    std::vector<uint8_t> cd_buffer; // sector data of all frames, then subcode of all frames

    // FLAC feeding
    uint8_t flac_header[0x2A] = {};
    // Borrowed from the caller of flac_decode and set anew on each call; the same holds for
    // flac_out.
    const uint8_t *flac_data = nullptr;
    uint32_t flac_length = 0;
    uint64_t flac_position = 0; // in the header-plus-data stream
    uint8_t *flac_out = nullptr;
    // Counted in stereo sample pairs of 4 bytes, not in FLAC frames or CD frames.
    uint32_t flac_frames_wanted = 0;
    uint32_t flac_frames_done = 0;
    bool flac_big_endian = false;
    bool flac_failed = false;
};

namespace {

// The deleter attached by chd_decoders_create. The codec states are created on first use, so each
// one is checked before it is released.
void destroy_decoders(ChdDecoders *d)
{
    if (!d)
        return;
    if (d->zlib_ready)
        inflateEnd(&d->zlib);
    if (d->zstd)
        ZSTD_freeDCtx(d->zstd);
    if (d->flac)
        FLAC__stream_decoder_delete(d->flac);
    delete d;
}

bool decompress_zlib(ChdDecoders *d, const uint8_t *src, uint32_t src_length, uint8_t *dst, uint32_t dst_length)
{
    if (!d->zlib_ready) {
        // Negative window bits select raw deflate, without a zlib header or checksum. Later hunks
        // only reset the state, which saves reallocating the window.
        if (inflateInit2(&d->zlib, -MAX_WBITS) != Z_OK)
            return false;
        d->zlib_ready = true;
    } else if (inflateReset(&d->zlib) != Z_OK) {
        return false;
    }
    d->zlib.next_in = const_cast<Bytef *>(src);
    d->zlib.avail_in = src_length;
    d->zlib.next_out = dst;
    d->zlib.avail_out = dst_length;
    const int rc = inflate(&d->zlib, Z_FINISH);
    // Z_OK and Z_BUF_ERROR can mean that the output is full but the end marker was not reached.
    // The byte count below decides: a hunk that comes out short fails.
    if (rc != Z_STREAM_END && rc != Z_OK && rc != Z_BUF_ERROR)
        return false;
    return d->zlib.total_out == dst_length;
}

// The encoder's dictionary size for a hunk of `bytes` at level 9.
uint32_t lzma_dictionary_size(uint32_t bytes)
{
    // Picks the smallest 2^n or 3 * 2^n, from 4096 up, that holds the hunk, capped at 64 MiB. For
    // 18816 bytes, 16384 is too small, so the result is 24576.
    uint32_t dict = 1u << 26;
    for (int i = 11; i <= 30; ++i) {
        if (bytes <= (2u << i)) {
            dict = 2u << i;
            break;
        }
        if (bytes <= (3u << i)) {
            dict = 3u << i;
            break;
        }
    }
    return dict < (1u << 26) ? dict : (1u << 26);
}

bool decompress_lzma(ChdDecoders *, const uint8_t *src, uint32_t src_length, uint8_t *dst, uint32_t dst_length)
{
    lzma_options_lzma options{};
    // Returns true on failure. The preset fills in every option; those that matter for decoding
    // are then set explicitly, because a raw stream carries no properties of its own.
    if (lzma_lzma_preset(&options, 9))
        return false;
    options.dict_size = lzma_dictionary_size(dst_length);
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.preset_dict = nullptr;
    options.preset_dict_size = 0;
#ifdef LZMA_FILTER_LZMA1EXT
    // Tells liblzma the exact output size while still accepting an end marker, so streams with and
    // without one both decode. Library headers without this filter fall back to plain LZMA1.
    options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    options.ext_size_low = dst_length;
    options.ext_size_high = 0;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
#else
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
#endif
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&strm, filters) != LZMA_OK)
        return false;
    strm.next_in = src;
    strm.avail_in = src_length;
    strm.next_out = dst;
    strm.avail_out = dst_length;
    const lzma_ret rc = lzma_code(&strm, LZMA_FINISH);
    // A full output buffer is required whatever the return code, so truncated data that ends in
    // LZMA_OK or LZMA_BUF_ERROR still fails.
    const bool ok = (rc == LZMA_OK || rc == LZMA_STREAM_END || rc == LZMA_BUF_ERROR) && strm.avail_out == 0;
    lzma_end(&strm);
    return ok;
}

bool decompress_zstd(ChdDecoders *d, const uint8_t *src, uint32_t src_length, uint8_t *dst, uint32_t dst_length)
{
    if (!d->zstd) {
        d->zstd = ZSTD_createDCtx();
        if (!d->zstd)
            return false;
    }
    // Drops any half-finished frame left by an earlier hunk that failed or stopped once its output
    // was full.
    ZSTD_DCtx_reset(d->zstd, ZSTD_reset_session_only);
    ZSTD_inBuffer in{src, src_length, 0};
    ZSTD_outBuffer out{dst, dst_length, 0};
    for (;;) {
        const size_t in_before = in.pos, out_before = out.pos;
        const size_t rc = ZSTD_decompressStream(d->zstd, &out, &in);
        if (ZSTD_isError(rc))
            return false;
        if (out.pos == out.size)
            return true;
        // Without progress in either buffer the input is exhausted or truncated; another pass
        // would loop forever.
        if (in.pos == in_before && out.pos == out_before)
            return false;
    }
}

bool decompress_huff(ChdDecoders *, const uint8_t *src, uint32_t src_length, uint8_t *dst, uint32_t dst_length)
{
    ChdBitReader bits(src, src_length);
    // Each hunk carries its own tree, so nothing is kept in ChdDecoders for this codec.
    ChdHuffman tree(256, 16);
    if (!tree.import_tree_huffman(bits))
        return false;
    for (uint32_t i = 0; i < dst_length; ++i)
        dst[i] = uint8_t(tree.decode_one(bits));
    // Tested once at the end: dst_length bounds the loop, and reads past the input only yield
    // zeros.
    return !bits.overflow();
}

// --- FLAC ------------------------------------------------------------------------------------------

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *client)
{
    // Presents flac_header and then flac_data to libFLAC as one continuous stream, with
    // flac_position running across both. One call may cross the border between them.
    auto *d = static_cast<ChdDecoders *>(client);
    const uint64_t total = sizeof d->flac_header + uint64_t(d->flac_length);
    size_t done = 0;
    while (done < *bytes && d->flac_position < total) {
        if (d->flac_position < sizeof d->flac_header) {
            buffer[done++] = d->flac_header[d->flac_position++];
        } else {
            const uint64_t offset = d->flac_position - sizeof d->flac_header;
            const size_t n = size_t(std::min<uint64_t>(*bytes - done, d->flac_length - offset));
            std::memcpy(buffer + done, d->flac_data + offset, n);
            done += n;
            d->flac_position += n;
        }
    }
    *bytes = done;
    // Zero bytes are reported only when both parts are used up, provided libFLAC asked for at
    // least one.
    return done == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

// libFLAC needs this callback to work out the decode position, from which flac_decode learns where
// the FLAC data ends.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *client)
{
    *offset = static_cast<ChdDecoders *>(client)->flac_position;
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                          const FLAC__int32 *const buffer[], void *client)
{
    auto *d = static_cast<ChdDecoders *>(client);
    if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
        d->flac_failed = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }
    // The last block may hold more samples than the hunk needs; the surplus is dropped so that
    // flac_out is not overrun.
    for (uint32_t i = 0; i < frame->header.blocksize && d->flac_frames_done < d->flac_frames_wanted; ++i) {
        uint8_t *p = d->flac_out + size_t(d->flac_frames_done) * 4;
        for (int ch = 0; ch < 2; ++ch) {
            const uint16_t s = uint16_t(int16_t(buffer[ch][i]));
            // The sample 0x1234 is written as 12 34 when big-endian and as 34 12 otherwise,
            // independent of the host's byte order. Channel 0 comes first in each pair.
            if (d->flac_big_endian) {
                p[ch * 2] = uint8_t(s >> 8);
                p[ch * 2 + 1] = uint8_t(s);
            } else {
                p[ch * 2] = uint8_t(s);
                p[ch * 2 + 1] = uint8_t(s >> 8);
            }
        }
        d->flac_frames_done++;
    }
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC can resynchronise after an error and carry on; the flag makes flac_decode give up
// instead of accepting output with a gap.
void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *client)
{
    static_cast<ChdDecoders *>(client)->flac_failed = true;
}

// Decodes a headerless FLAC stream of 44.1 kHz 16-bit stereo into dst; *consumed receives the bytes
// of src the frames used.
bool flac_decode(ChdDecoders *d, uint32_t block_size, const uint8_t *src, uint32_t src_length, uint8_t *dst,
                 uint32_t dst_length, bool big_endian, uint32_t *consumed)
{
    // Output comes in 4-byte stereo pairs. The block size must fit the two-byte header fields and
    // the 16 to 65535 range that FLAC allows.
    if (dst_length % 4 != 0 || block_size < 16 || block_size > 65535)
        return false;
    if (!d->flac) {
        d->flac = FLAC__stream_decoder_new();
        if (!d->flac)
            return false;
    }
    // The stream carries no header of its own: a STREAMINFO block is made up for it.
    static const uint8_t k_template[0x2A] = {
        'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::memcpy(d->flac_header, k_template, sizeof k_template);
    // Minimum and maximum block size, both big-endian and equal: 2048 is stored as 08 00 08 00.
    d->flac_header[0x08] = d->flac_header[0x0A] = uint8_t(block_size >> 8);
    d->flac_header[0x09] = d->flac_header[0x0B] = uint8_t(block_size);
    d->flac_data = src;
    d->flac_length = src_length;
    d->flac_position = 0;
    d->flac_out = dst;
    d->flac_frames_wanted = dst_length / 4;
    d->flac_frames_done = 0;
    d->flac_big_endian = big_endian;
    d->flac_failed = false;

    if (FLAC__stream_decoder_init_stream(d->flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                         nullptr, flac_error, d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return false;
    bool ok = true;
    while (d->flac_frames_done < d->flac_frames_wanted) {
        // One call handles one metadata block or one audio frame, so early passes may add no
        // samples. At the end of the stream the call still returns true, so the state must be
        // tested or the loop would not end.
        if (!FLAC__stream_decoder_process_single(d->flac) || d->flac_failed ||
            FLAC__stream_decoder_get_state(d->flac) == FLAC__STREAM_DECODER_END_OF_STREAM) {
            ok = false;
            break;
        }
    }
    FLAC__uint64 position = 0;
    // Must come before finish, which resets the decoder and loses the position. Input that was
    // read ahead but not decoded is not counted.
    if (ok && !FLAC__stream_decoder_get_decode_position(d->flac, &position))
        ok = false;
    // Runs on failure as well, so that the kept decoder can be initialised again for the next
    // hunk.
    FLAC__stream_decoder_finish(d->flac);
    if (!ok || d->flac_failed || d->flac_frames_done != d->flac_frames_wanted)
        return false;
    // Guards the subtraction and guarantees *consumed <= src_length, which decompress_cdfl relies
    // on when it computes the remaining length.
    if (position < sizeof d->flac_header || position - sizeof d->flac_header > src_length)
        return false;
    *consumed = uint32_t(position - sizeof d->flac_header);
    return true;
}

// Halves the number of stereo pairs until it fits the limit. 19584 bytes with limit 2048 go 4896,
// 2448, 1224; 18816 bytes with limit 2352 give 4704, then 2352.
uint32_t flac_block_size(uint32_t bytes, uint32_t limit)
{
    uint32_t block = bytes / 4;
    while (block > limit)
        block /= 2;
    return block;
}

bool decompress_flac(ChdDecoders *d, const uint8_t *src, uint32_t src_length, uint8_t *dst, uint32_t dst_length)
{
    // The first byte gives the output byte order, 'L' for little-endian or 'B' for big-endian, and
    // the FLAC frames follow it.
    if (src_length < 1 || (src[0] != 'L' && src[0] != 'B'))
        return false;
    uint32_t consumed = 0;
    return flac_decode(d, flac_block_size(dst_length, 2048), src + 1, src_length - 1, dst, dst_length,
                       src[0] == 'B', &consumed);
}

// --- CD-ROM variants ------------------------------------------------------------------------------

using PlainDecompress = bool (*)(ChdDecoders *, const uint8_t *, uint32_t, uint8_t *, uint32_t);

// Joins each sector with its subcode. Frame 1 takes sector bytes from offset 2352 and subcode from
// frames * 2352 + 96, and lands at offset 2448 in dst. cd_buffer must already hold both parts.
void interleave_frames(ChdDecoders *d, uint32_t frames, uint8_t *dst)
{
    const uint8_t *sectors = d->cd_buffer.data();
    const uint8_t *subcode = sectors + size_t(frames) * k_sector_bytes;
    for (uint32_t f = 0; f < frames; ++f) {
        std::memcpy(dst + size_t(f) * CHD_CD_FRAME_BYTES, sectors + size_t(f) * k_sector_bytes, k_sector_bytes);
        std::memcpy(dst + size_t(f) * CHD_CD_FRAME_BYTES + k_sector_bytes, subcode + size_t(f) * k_subcode_bytes,
                    k_subcode_bytes);
    }
}

// Layout: a bitmap of frames whose sync and parity were stripped, the compressed length of the sector
// data (2 or 3 bytes), the sector data, then the subcode.
bool decompress_cd(ChdDecoders *d, PlainDecompress base, PlainDecompress subcode, const uint8_t *src,
                   uint32_t src_length, uint8_t *dst, uint32_t dst_length)
{
    if (dst_length == 0 || dst_length % CHD_CD_FRAME_BYTES != 0)
        return false;
    const uint32_t frames = dst_length / CHD_CD_FRAME_BYTES;
    // The width of the length field follows the decoded size: 26 frames (63648 bytes) use 2 bytes,
    // 27 frames (66096 bytes) use 3.
    const uint32_t length_bytes = dst_length < 65536 ? 2 : 3;
    // One bit per frame, rounded up to whole bytes: 8 frames need 1 byte, 9 need 2.
    const uint32_t ecc_bytes = (frames + 7) / 8;
    const uint32_t header_bytes = ecc_bytes + length_bytes;
    if (src_length < header_bytes)
        return false;
    uint32_t base_length = uint32_t(src[ecc_bytes]) << 8 | src[ecc_bytes + 1];
    if (length_bytes > 2)
        base_length = base_length << 8 | src[ecc_bytes + 2];
    // The earlier size check keeps this subtraction from wrapping, and this one does the same for
    // the subcode length below.
    if (base_length > src_length - header_bytes)
        return false;

    d->cd_buffer.resize(size_t(frames) * CHD_CD_FRAME_BYTES);
    uint8_t *sectors = d->cd_buffer.data();
    if (!base(d, src + header_bytes, base_length, sectors, frames * k_sector_bytes))
        return false;
    // The subcode has no stored length; it gets everything after the sector data. Both steps may
    // share one codec state in d, as each call resets it first.
    if (!subcode(d, src + header_bytes + base_length, src_length - header_bytes - base_length,
                 sectors + size_t(frames) * k_sector_bytes, frames * k_subcode_bytes))
        return false;
    interleave_frames(d, frames, dst);

    for (uint32_t f = 0; f < frames; ++f) {
        // Bits run from the lowest up: frame 10 is bit 2 of byte 1. The bitmap is read after dst
        // has been filled, so src and dst must not overlap.
        if (!(src[f / 8] & (1u << (f % 8))))
            continue;
        uint8_t *sector = dst + size_t(f) * CHD_CD_FRAME_BYTES;
        std::memcpy(sector, k_cd_sync_pattern, sizeof k_cd_sync_pattern);
        cd_ecc_generate(sector);
        s_frames_rebuilt.fetch_add(1, std::memory_order_relaxed);
    }
    return true;
}

// CD FLAC: the sector data as big-endian 16-bit stereo samples, then zlib-compressed subcode.
bool decompress_cdfl(ChdDecoders *d, const uint8_t *src, uint32_t src_length, uint8_t *dst, uint32_t dst_length)
{
    if (dst_length == 0 || dst_length % CHD_CD_FRAME_BYTES != 0)
        return false;
    const uint32_t frames = dst_length / CHD_CD_FRAME_BYTES;
    d->cd_buffer.resize(size_t(frames) * CHD_CD_FRAME_BYTES);
    uint8_t *sectors = d->cd_buffer.data();
    uint32_t consumed = 0;
    // There is no bitmap or length field here: consumed alone marks where the subcode begins, and
    // no sync or parity is rebuilt.
    if (!flac_decode(d, flac_block_size(frames * k_sector_bytes, k_sector_bytes), src, src_length, sectors,
                     frames * k_sector_bytes, true, &consumed))
        return false;
    if (!decompress_zlib(d, src + consumed, src_length - consumed, sectors + size_t(frames) * k_sector_bytes,
                         frames * k_subcode_bytes))
        return false;
    interleave_frames(d, frames, dst);
    return true;
}

} // namespace

// Cheap to call, as the codec states are made on first use. The set holds mutable state for the
// hunk being decoded, so two threads must not decode with the same one at once.
std::unique_ptr<ChdDecoders, void (*)(ChdDecoders *)> chd_decoders_create(uint32_t hunkbytes)
{
    auto *d = new ChdDecoders;
    d->hunkbytes = hunkbytes;
    return {d, destroy_decoders};
}

bool chd_codec_supported(uint32_t codec)
{
    // Keep this list in step with the switch in chd_codec_decompress. An unused slot, code 0,
    // counts as unsupported.
    switch (codec) {
    case k_codec_zlib: case k_codec_lzma: case k_codec_huff: case k_codec_flac: case k_codec_zstd:
    case k_codec_cdzl: case k_codec_cdlz: case k_codec_cdfl: case k_codec_cdzs:
        return true;
    default:
        return false;
    }
}

// Returns true only if the codec filled all dst_length bytes. After a failure dst may be partly
// written.
bool chd_codec_decompress(ChdDecoders *d, uint32_t codec, const uint8_t *src, uint32_t src_length, uint8_t *dst,
                          uint32_t dst_length)
{
    switch (codec) {
    case k_codec_zlib: return decompress_zlib(d, src, src_length, dst, dst_length);
    case k_codec_lzma: return decompress_lzma(d, src, src_length, dst, dst_length);
    case k_codec_huff: return decompress_huff(d, src, src_length, dst, dst_length);
    case k_codec_flac: return decompress_flac(d, src, src_length, dst, dst_length);
    case k_codec_zstd: return decompress_zstd(d, src, src_length, dst, dst_length);
    case k_codec_cdzl: return decompress_cd(d, decompress_zlib, decompress_zlib, src, src_length, dst, dst_length);
    // LZMA covers the sector data only, with subcode in zlib; the zstd variant uses zstd for both.
    case k_codec_cdlz: return decompress_cd(d, decompress_lzma, decompress_zlib, src, src_length, dst, dst_length);
    case k_codec_cdzs: return decompress_cd(d, decompress_zstd, decompress_zstd, src, src_length, dst, dst_length);
    case k_codec_cdfl: return decompress_cdfl(d, src, src_length, dst, dst_length);
    default: return false;
    }
}
