// disc/chd_codecs.h — hunk decompressors of the CHD reader (internal to disc/chd.cpp).
#pragma once
#include <cstdint>
#include <memory>

struct ChdDecoders;

// Decoder state for one open image, reused from hunk to hunk.
std::unique_ptr<ChdDecoders, void (*)(ChdDecoders *)> chd_decoders_create(uint32_t hunkbytes);

// Whether a four-character codec code is one this reader decodes.
bool chd_codec_supported(uint32_t codec);

// Decompresses one hunk; false on any malformed input.
bool chd_codec_decompress(ChdDecoders *decoders, uint32_t codec, const uint8_t *src, uint32_t src_length,
                          uint8_t *dst, uint32_t dst_length);

// MSB-first bit reader over a byte buffer; reads past the end yield zero bits and set overflow.
class ChdBitReader {
public:
    ChdBitReader(const uint8_t *data, uint32_t length) : m_data(data), m_length(length) {}
    uint32_t peek(int bits);
    void remove(int bits) { m_buffer <<= bits; m_bits -= bits; }
    uint32_t read(int bits);
    bool overflow() const { return m_read > uint64_t(m_length) * 8; }

private:
    const uint8_t *m_data;
    uint32_t m_length;
    uint64_t m_buffer = 0;
    int m_bits = 0;
    uint32_t m_offset = 0;
    uint64_t m_read = 0; // bits consumed
};

// Canonical Huffman decoder of the CHD format (code lengths up to max_bits, at most 256 codes).
class ChdHuffman {
public:
    ChdHuffman(int num_codes, int max_bits);
    bool import_tree_rle(ChdBitReader &bits);
    bool import_tree_huffman(ChdBitReader &bits);
    uint32_t decode_one(ChdBitReader &bits)
    {
        const uint32_t entry = m_lookup[bits.peek(m_max_bits)];
        bits.remove(int(entry & 31));
        return entry >> 5;
    }

private:
    bool build();
    int m_num_codes;
    int m_max_bits;
    uint8_t m_lengths[256] = {};
    uint32_t m_codes[256] = {};
    std::unique_ptr<uint32_t[]> m_lookup;
};

uint16_t chd_crc16(const uint8_t *data, uint32_t length);
