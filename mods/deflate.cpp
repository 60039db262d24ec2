// DEFLATE decoding with canonical Huffman codes read one bit at a time (RFC 1951).
#include "mods/deflate.h"

#include <algorithm>

namespace {

// Decompresses a raw DEFLATE stream held in memory into a vector whose exact final size the caller
// already knows. The main loop reads each block header, builds the Huffman tables if the block
// needs them, and hands over to the stored or coded block reader. All of them share one bit
// reader, so each block starts at the bit where the last one ended, and earlier output serves as
// the window for copies. Any failure is passed up as false and ends decoding, and output never
// grows past the expected size.
constexpr int k_max_bits = 15;

// Bits least significant first, refilled a byte at a time into a 64-bit buffer.
struct DeflateBits {
    const uint8_t *data;
    size_t size;
    size_t pos = 0;
    uint64_t buffer = 0;
    unsigned count = 0;

    // Loads only as many bytes as the request needs. With at most 16 bits asked for at a time, the
    // 64-bit buffer cannot overflow.
    bool need(unsigned n)
    {
        while (count < n) {
            if (pos >= size)
                return false;
            buffer |= uint64_t(data[pos++]) << count;
            count += 8;
        }
        return true;
    }
    // Returns the lowest n bits: from 1011, taking 2 gives 11 and leaves 10. Asking for 0 bits
    // succeeds with value 0 even at the end of input, which codes without extra bits rely on.
    bool take(unsigned n, uint32_t &value)
    {
        if (!need(n))
            return false;
        value = uint32_t(buffer & ((uint64_t(1) << n) - 1));
        buffer >>= n;
        count -= n;
        return true;
    }
    void align_to_byte()
    {
        // Bytes are loaded whole, so count % 8 is what remains of the current byte: with 13 bits
        // held, 5 are dropped and 8 stay. The shift must come before count changes.
        buffer >>= count % 8;
        count -= count % 8;
    }
};

// Code counts per length and the symbols in canonical code order.
struct DeflateHuffman {
    uint16_t count[k_max_bits + 1];
    uint16_t symbol[288];
};

// False for a set with a length above 15, an over-subscribed set or one with no codes at all; incomplete
// sets are accepted (a code they lack fails when it is read).
bool build_huffman(DeflateHuffman &h, const uint8_t *lengths, int n)
{
    std::fill(std::begin(h.count), std::end(h.count), uint16_t(0));
    for (int i = 0; i < n; ++i) {
        if (lengths[i] > k_max_bits)
            return false;
        h.count[lengths[i]]++;
    }
    if (h.count[0] == n)
        return false;
    int left = 1;
    for (int len = 1; len <= k_max_bits; ++len) {
        // left is the number of unassigned codes at this length; it doubles with each extra bit.
        // For the fixed literal set it is 104 after length 7, 56 after 8 and 0 after 9; a negative
        // value means more codes than fit.
        left = left * 2 - h.count[len];
        if (left < 0)
            return false;
    }
    uint16_t offsets[k_max_bits + 2];
    offsets[1] = 0;
    for (int len = 1; len < k_max_bits; ++len)
        offsets[len + 1] = uint16_t(offsets[len] + h.count[len]);
    // Walking symbols in ascending order gives equal-length codes the ordering that canonical
    // codes require.
    for (int i = 0; i < n; ++i)
        if (lengths[i] != 0)
            h.symbol[offsets[lengths[i]]++] = uint16_t(i);
    return true;
}

// Compares the bits so far with the range of codes of each length. For lengths {2, 1, 3, 3}, the
// bits 1, 1, 0 miss at lengths 1 and 2, then reach code 6 with first 6 and index 2, giving symbol
// 2. Returns -1 when input ends or no code matches.
int decode_symbol(DeflateBits &bits, const DeflateHuffman &h)
{
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= k_max_bits; ++len) {
        uint32_t bit;
        if (!bits.take(1, bit))
            return -1;
        // Huffman codes arrive highest bit first, unlike other fields, so each new bit goes in at
        // the bottom of the shifted code.
        code |= int(bit);
        const int count = h.count[len];
        if (code - count < first)
            return h.symbol[index + (code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Length codes 257..285 and distance codes 0..29: base values and extra bits (RFC 1951, 3.2.5).
const uint16_t k_length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t k_length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t k_distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                      33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                      1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
// Code 4 has base 5 and one extra bit, so it stands for distance 5 or 6.
const uint8_t k_distance_extra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool inflate_codes(DeflateBits &bits, const DeflateHuffman &lengths, const DeflateHuffman &distances,
                   std::vector<uint8_t> &out, size_t limit)
{
    for (;;) {
        const int symbol = decode_symbol(bits, lengths);
        if (symbol < 0)
            return false;
        if (symbol < 256) {
            if (out.size() >= limit)
                return false;
            out.push_back(uint8_t(symbol));
            continue;
        }
        if (symbol == 256)
            return true;
        // 286 and 287 have codes in the fixed table but no meaning, and would index past the
        // length tables.
        if (symbol > 285)
            return false;
        uint32_t extra;
        if (!bits.take(k_length_extra[symbol - 257], extra))
            return false;
        const size_t length = k_length_base[symbol - 257] + extra;
        const int d = decode_symbol(bits, distances);
        if (d < 0 || d > 29 || !bits.take(k_distance_extra[d], extra))
            return false;
        const size_t distance = k_distance_base[d] + extra;
        // A copy may not reach back before the start of the output. The subtraction cannot wrap,
        // because out.size() never exceeds limit.
        if (distance > out.size() || length > limit - out.size())
            return false;
        // An index survives the reallocation that push_back may cause, where a pointer would not.
        const size_t from = out.size() - distance;
        // Copies byte by byte because source and target may overlap: distance 1 with length 5
        // repeats the last byte five times.
        for (size_t i = 0; i < length; ++i)
            out.push_back(out[from + i]);
    }
}

bool inflate_stored(DeflateBits &bits, std::vector<uint8_t> &out, size_t limit)
{
    bits.align_to_byte();
    uint32_t len, nlen;
    // The length is followed by its bitwise complement, so a length of 5 must come with 0xFFFA;
    // this catches a stream that has lost its place.
    if (!bits.take(16, len) || !bits.take(16, nlen) || (len ^ 0xFFFF) != nlen || len > limit - out.size())
        return false;
    // Whole bytes still in the bit buffer come first, then the rest straight from the input.
    while (len > 0 && bits.count >= 8) {
        uint32_t byte;
        bits.take(8, byte);
        out.push_back(uint8_t(byte));
        --len;
    }
    // Checked before the bulk copy, which reads the input directly and bypasses the bit reader's
    // own end test.
    if (len > bits.size - bits.pos)
        return false;
    out.insert(out.end(), bits.data + bits.pos, bits.data + bits.pos + len);
    bits.pos += len;
    return true;
}

bool fixed_tables(DeflateHuffman &lengths, DeflateHuffman &distances)
{
    // All 288 literal and 32 distance codes are set, including those that are refused on use,
    // because the code assignment depends on the complete set.
    uint8_t l[288];
    std::fill(l, l + 144, uint8_t(8));
    std::fill(l + 144, l + 256, uint8_t(9));
    std::fill(l + 256, l + 280, uint8_t(7));
    std::fill(l + 280, l + 288, uint8_t(8));
    uint8_t d[32];
    std::fill(d, d + 32, uint8_t(5));
    return build_huffman(lengths, l, 288) && build_huffman(distances, d, 32);
}

bool dynamic_tables(DeflateBits &bits, DeflateHuffman &lengths, DeflateHuffman &distances)
{
    // Code lengths are sent in this order so that rarely used ones come last and can be left out;
    // those not sent stay 0.
    static const uint8_t k_order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint32_t hlit, hdist, hclen;
    if (!bits.take(5, hlit) || !bits.take(5, hdist) || !bits.take(4, hclen))
        return false;
    const int nlen = int(hlit) + 257, ndist = int(hdist) + 1, ncode = int(hclen) + 4;
    uint8_t code_lengths[19] = {};
    for (int i = 0; i < ncode; ++i) {
        uint32_t v;
        if (!bits.take(3, v))
            return false;
        code_lengths[k_order[i]] = uint8_t(v);
    }
    DeflateHuffman code_code;
    if (!build_huffman(code_code, code_lengths, 19))
        return false;
    // The largest header values give 288 + 32 = 320 entries, exactly this size.
    uint8_t all[320] = {};
    // Both sets of lengths are read as one sequence, since a repeat may run from the literal
    // lengths into the distance lengths.
    for (int i = 0; i < nlen + ndist;) {
        const int symbol = decode_symbol(bits, code_code);
        if (symbol < 0 || symbol > 18)
            return false;
        if (symbol < 16) {
            all[i++] = uint8_t(symbol);
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat;
        if (symbol == 16) {
            // Symbol 16 repeats the previous length 3 to 6 times, so it cannot come first. 17
            // writes 3 to 10 zeros and 18 writes 11 to 138.
            if (i == 0 || !bits.take(2, repeat))
                return false;
            value = all[i - 1];
            repeat += 3;
        } else if (symbol == 17) {
            if (!bits.take(3, repeat))
                return false;
            repeat += 3;
        } else {
            if (!bits.take(7, repeat))
                return false;
            repeat += 11;
        }
        // Refuses a run that would pass the announced total before the fill writes it.
        if (i + int(repeat) > nlen + ndist)
            return false;
        std::fill(all + i, all + i + repeat, value);
        i += int(repeat);
    }
    return build_huffman(lengths, all, nlen) && build_huffman(distances, all + nlen, ndist);
}

}  // namespace

// On failure out may hold the part decoded so far, so callers must check the result before using
// it. Input after the final block is not examined.
bool deflate_decode(const uint8_t *data, size_t size, size_t expected_size, std::vector<uint8_t> &out)
{
    out.clear();
    // A DEFLATE stream expands at most about 1032 times, which bounds what a lying header can reserve.
    out.reserve(std::min(expected_size, size * 1032 + 64));
    DeflateBits bits{data, size};
    DeflateHuffman lengths, distances;
    for (uint32_t final = 0; !final;) {
        uint32_t type;
        if (!bits.take(1, final) || !bits.take(2, type))
            return false;
        bool ok;
        if (type == 0)
            ok = inflate_stored(bits, out, expected_size);
        else if (type == 1)
            ok = fixed_tables(lengths, distances) && inflate_codes(bits, lengths, distances, out, expected_size);
        else if (type == 2)
            ok = dynamic_tables(bits, lengths, distances) &&
                 inflate_codes(bits, lengths, distances, out, expected_size);
        else
            ok = false;
        if (!ok)
            return false;
    }
    // Too much output has already failed inside the blocks, so this catches a stream that ends
    // early.
    return out.size() == expected_size;
}
