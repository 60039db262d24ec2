// EDC and the two Reed-Solomon product-code parities of a CD-ROM data sector.
#include "disc/cd_sector.h"

#include <cstring>

// Builds the redundant parts of a raw CD data sector around user data that is already in place.
// The encoders write the header first, then the EDC over a range that depends on the mode, and
// last the parity, because the parity also covers the EDC bytes. Both codes work from lookup
// tables filled once at start-up and constant afterwards.
const uint8_t k_cd_sync_pattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

namespace {

struct Tables {
    uint32_t edc[256];
    uint8_t gf_mul2[256];   // x * 2 in GF(2^8) with the polynomial 0x11D
    uint8_t gf_div3[256];   // inverse of x -> x * 3
    Tables()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t v = i;
            for (int bit = 0; bit < 8; ++bit)
                v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0u);
            edc[i] = v;
            const uint8_t twice = uint8_t((i << 1) ^ ((i & 0x80) ? 0x11D : 0));
            gf_mul2[i] = twice;
            // Multiplying by 3 maps the 256 byte values one to one, so this fills each entry
            // exactly once. For i = 0x80, twice is 0x1D and entry 0x9D becomes 0x80.
            gf_div3[i ^ twice] = uint8_t(i);
        }
    }
};

const Tables s_tables;

// One parity pass: major_count vectors of minor_count bytes each, walked through the 2064-byte
// (P) or 2236-byte (Q) area that starts at the header.
void ecc_pass(const uint8_t *area, uint32_t major_count, uint32_t minor_count, uint32_t major_mult,
              uint32_t minor_inc, uint8_t *parity)
{
    const uint32_t size = major_count * minor_count;
    for (uint32_t major = 0; major < major_count; ++major) {
        // Even and odd vectors start on neighbouring bytes, so the two bytes of a 16-bit word
        // belong to different vectors. In the Q pass, vector 3 starts at 1 * 86 + 1 = 87.
        uint32_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (uint32_t minor = 0; minor < minor_count; ++minor) {
            const uint8_t v = area[index];
            index += minor_inc;
            // The step is smaller than the area, so one subtraction is enough to wrap the Q
            // diagonals.
            if (index >= size)
                index -= size;
            a ^= v;
            b ^= v;
            a = s_tables.gf_mul2[a];
        }
        // Solves for two parity bytes that make both the plain sum and the weighted sum of the
        // vector zero. If only the last byte is set, to 1, the loop leaves a = 2 and b = 1; the
        // parity is then 5 / 3 = 3 and 3 ^ 1 = 2.
        a = s_tables.gf_div3[s_tables.gf_mul2[a] ^ b];
        parity[major] = a;
        parity[major + major_count] = a ^ b;
    }
}

void put_le32(uint8_t *p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

void cd_sector_write_header(uint8_t *sector, uint32_t lba, uint8_t mode)
{
    std::memcpy(sector, k_cd_sync_pattern, sizeof k_cd_sync_pattern);
    // LBA 16 becomes frame 166, which is stored as 00 02 16.
    const uint32_t abs = lba + k_cd_lead_in_frames;
    sector[12] = cd_bcd_encode(abs / 4500);
    sector[13] = cd_bcd_encode((abs / 75) % 60);
    sector[14] = cd_bcd_encode(abs % 75);
    sector[15] = mode;
}

uint32_t cd_edc_compute(const uint8_t *data, size_t length)
{
    uint32_t edc = 0;
    for (size_t i = 0; i < length; ++i)
        edc = (edc >> 8) ^ s_tables.edc[(edc ^ data[i]) & 0xFF];
    return edc;
}

void cd_ecc_generate(uint8_t *sector)
{
    // Mode 2 parity is computed as if the four header bytes were zero.
    uint8_t header[4] = {};
    const bool mode2 = sector[15] == 2;
    if (mode2) {
        std::memcpy(header, sector + 12, 4);
        std::memset(sector + 12, 0, 4);
    }
    ecc_pass(sector + 12, 86, 24, 2, 86, sector + 0x81C);
    // The Q area includes the 172 P bytes just written, so the P pass has to come first.
    ecc_pass(sector + 12, 52, 43, 86, 88, sector + 0x8C8);
    if (mode2)
        std::memcpy(sector + 12, header, 4);
}

bool cd_ecc_verify(const uint8_t *sector)
{
    uint8_t copy[k_cd_raw_sector_bytes];
    std::memcpy(copy, sector, sizeof copy);
    cd_ecc_generate(copy);
    return std::memcmp(copy + 0x81C, sector + 0x81C, k_cd_raw_sector_bytes - 0x81C) == 0;
}

void cd_sector_encode_mode1(uint8_t *sector, uint32_t lba)
{
    cd_sector_write_header(sector, lba, 1);
    put_le32(sector + 2064, cd_edc_compute(sector, 2064));
    // These eight bytes lie inside the parity area and must be zeroed before the parity is
    // computed.
    std::memset(sector + 2068, 0, 8);
    cd_ecc_generate(sector);
}

void cd_sector_encode_mode2_form1(uint8_t *sector, uint32_t lba, const uint8_t subheader[4])
{
    cd_sector_write_header(sector, lba, 2);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    // Covers the subheader and the data but not the header, so the result does not depend on the
    // LBA.
    put_le32(sector + 2072, cd_edc_compute(sector + 16, 2056));
    cd_ecc_generate(sector);
}

void cd_sector_encode_mode2_form2(uint8_t *sector, uint32_t lba, const uint8_t subheader[4])
{
    cd_sector_write_header(sector, lba, 2);
    std::memcpy(sector + 16, subheader, 4);
    std::memcpy(sector + 20, subheader, 4);
    // Form 2 has no parity; its EDC fills the last four bytes of the sector.
    put_le32(sector + 2348, cd_edc_compute(sector + 16, 2332));
}
