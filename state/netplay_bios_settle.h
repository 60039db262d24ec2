// state/netplay_bios_settle.h — the players' agreement on one BIOS image for a netplay session, and the
// BIOS names and CRC texts its messages use.
#pragma once
#include <cstddef>
#include <cstdint>

// One player's offer.
struct NetplayBiosOffer {
    uint32_t present;           // the entry describes a player
    uint32_t has_openbios;      // the build carries the open BIOS image
    uint32_t has_dump;          // a retail BIOS dump is available
    uint32_t prefers_openbios;
    uint32_t dump_crc;          // 0 = unknown
    uint32_t wants_dump;
};

enum : uint32_t { k_netplay_bios_openbios = 0, k_netplay_bios_dump = 1, k_netplay_bios_refused = 2 };

struct NetplayBiosSettle {
    uint32_t kind;    // k_netplay_bios_*
    uint32_t crc;     // the agreed dump's CRC-32 for kind 1, else 0
    int32_t first;    // the players that caused a refusal, -1 when not used
    int32_t second;
};

struct KnownBiosImage {
    const char *id;
    const char *label;
    uint32_t crc;
    uint32_t size;
};
extern const KnownBiosImage psx_known_bios_images[4];

NetplayBiosSettle netplay_bios_settle(const NetplayBiosOffer *offers, int32_t count);
const char *netplay_bios_token(int32_t kind);
void netplay_bios_format_crc(uint32_t crc, char *out, size_t size);
uint32_t netplay_bios_parse_crc(const char *text);
void netplay_bios_describe_crc(uint32_t crc, char *out, size_t size);
void netplay_bios_describe_refusal(const NetplayBiosSettle *result, const NetplayBiosOffer *offers, int32_t count,
                                   char *out, size_t size);
