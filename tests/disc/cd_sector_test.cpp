#include "disc/cd_sector.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(CdSector, HeaderCarriesBcdPositionOfLbaPlus150)
{
    struct Case {
        uint32_t lba;
        uint8_t mm, ss, ff;
    };
    const Case k_cases[] = {{0, 0x00, 0x02, 0x00}, {74, 0x00, 0x02, 0x74}, {75, 0x00, 0x03, 0x00},
                            {4350, 0x01, 0x00, 0x00}, {449849, 0x99, 0x59, 0x74}};
    for (const Case &c : k_cases) {
        uint8_t s[2352] = {};
        cd_sector_write_header(s, c.lba, 2);
        EXPECT_EQ(0, std::memcmp(s, k_cd_sync_pattern, 12));
        EXPECT_EQ(c.mm, s[12]) << c.lba;
        EXPECT_EQ(c.ss, s[13]) << c.lba;
        EXPECT_EQ(c.ff, s[14]) << c.lba;
        EXPECT_EQ(2, s[15]);
    }
}

// Parity of a Mode 2 sector ignores the header; of a Mode 1 sector it covers it. Any damaged byte
// in the protected area is seen.
TEST(CdSector, ParityProtectsTheSectorAndFollowsTheMode)
{
    uint8_t form1[2352];
    for (int i = 0; i < 2352; ++i)
        form1[i] = uint8_t(i * 31 + 7);
    const uint8_t sub[4] = {1, 2, 0x08, 0};
    cd_sector_encode_mode2_form1(form1, 1234, sub);
    EXPECT_TRUE(cd_ecc_verify(form1));
    EXPECT_EQ(0, std::memcmp(form1 + 16, sub, 4));
    EXPECT_EQ(0, std::memcmp(form1 + 20, sub, 4));

    uint8_t moved[2352];
    std::memcpy(moved, form1, sizeof moved);
    cd_sector_write_header(moved, 99, 2); // another address: Mode 2 parity does not change
    EXPECT_TRUE(cd_ecc_verify(moved));

    for (int offset : {16, 24, 1000, 2071, 2075, 0x81C, 0x92F}) {
        uint8_t damaged[2352];
        std::memcpy(damaged, form1, sizeof damaged);
        damaged[offset] ^= 0x10;
        EXPECT_FALSE(cd_ecc_verify(damaged)) << offset;
    }

    uint8_t mode1[2352];
    std::memcpy(mode1, form1, sizeof mode1);
    cd_sector_encode_mode1(mode1, 1234);
    EXPECT_TRUE(cd_ecc_verify(mode1));
    cd_sector_write_header(mode1, 99, 1);
    EXPECT_FALSE(cd_ecc_verify(mode1));
}

TEST(CdSector, EdcCoversSubheaderAndDataOfEachForm)
{
    uint8_t s[2352] = {};
    for (int i = 24; i < 2348; ++i)
        s[i] = uint8_t(i);
    const uint8_t form2[4] = {1, 5, 0x64, 0x01};
    cd_sector_encode_mode2_form2(s, 10, form2);
    const uint32_t edc = cd_edc_compute(s + 16, 2332);
    EXPECT_EQ(edc, uint32_t(s[2348]) | uint32_t(s[2349]) << 8 | uint32_t(s[2350]) << 16 | uint32_t(s[2351]) << 24);
    EXPECT_NE(0u, edc);
    // The EDC is a CRC without inversion: the EDC of a buffer followed by its own EDC is zero.
    EXPECT_EQ(0u, cd_edc_compute(s + 16, 2336));
}

} // namespace
