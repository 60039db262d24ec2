// CRC-32 (reflected, polynomial 0xEDB88320) over a generated buffer: a table built at run time, then a
// byte loop over it.
#include "ktest.h"

#ifndef CRC_BYTES
// Checks a table-driven CRC against a known answer, then records CRCs of pseudo-random bytes; the
// table must be built before the first CRC call.
#define CRC_BYTES 8192
#endif

static uint32_t s_table[256];
static uint8_t s_buffer[CRC_BYTES];

static void build_table(void)
{
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_table[i] = c;
    }
}

static uint32_t crc32(const uint8_t *data, uint32_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    while (length--)
        crc = s_table[(crc ^ *data++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

int main(void)
{
    ktest_begin();
    build_table();
    static const char check[] = "123456789";
    const uint32_t known = crc32((const uint8_t *)check, 9);
    ktest_check(1, known == 0xCBF43926u);
    // The seed must not be 0: the shifts and xors below would keep it at 0 and fill the buffer
    // with zeros.
    uint32_t x = 0x2545F491u;
    for (uint32_t i = 0; i < CRC_BYTES; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        s_buffer[i] = (uint8_t)x;
    }
    const uint32_t whole = crc32(s_buffer, CRC_BYTES);
    // Starts at an odd offset and, with the default size, covers 4095 bytes up to the middle of
    // the buffer.
    const uint32_t half = crc32(s_buffer + 1, CRC_BYTES / 2 - 1);
    ktest_result(known);
    ktest_result(whole);
    ktest_result(half);
    ktest_result(s_table[255]);
    return ktest_end();
}
