// disc/cd_sector.h — raw 2352-byte CD sectors: sync pattern, BCD positions, EDC and P/Q parity.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t k_cd_raw_sector_bytes = 2352;
constexpr uint32_t k_cd_user_bytes = 2048;
constexpr uint32_t k_cd_form2_user_bytes = 2324;
constexpr uint32_t k_cd_lead_in_frames = 150; // MSF 00:02:00 is LBA 0

// 00, ten FF, 00: the first twelve bytes of every data sector.
extern const uint8_t k_cd_sync_pattern[12];

inline uint8_t cd_bcd_encode(uint32_t v) { return uint8_t(((v / 10) % 10) << 4 | (v % 10)); }
inline uint32_t cd_bcd_decode(uint8_t b) { return (b >> 4) * 10u + (b & 15u); }

// Sync pattern, BCD header of lba + 150 and the mode byte.
void cd_sector_write_header(uint8_t *sector, uint32_t lba, uint8_t mode);

// The sector's error-detection code (CRC with the reflected polynomial 0xD8018001, no inversion).
uint32_t cd_edc_compute(const uint8_t *data, size_t length);

// P and Q parity over bytes 12..2075 (at 0x81C and 0x8C8); a Mode 2 sector's header counts as zero.
void cd_ecc_generate(uint8_t *sector);
bool cd_ecc_verify(const uint8_t *sector);

// Fill everything around the user data, which the caller has already placed in the sector:
// Mode 1 (data at 16), Mode 2 Form 1 (data at 24, 2048 bytes) and Mode 2 Form 2 (data at 24, 2324 bytes).
void cd_sector_encode_mode1(uint8_t *sector, uint32_t lba);
void cd_sector_encode_mode2_form1(uint8_t *sector, uint32_t lba, const uint8_t subheader[4]);
void cd_sector_encode_mode2_form2(uint8_t *sector, uint32_t lba, const uint8_t subheader[4]);
