// BIOS agreement for netplay: every player runs the same image, the open BIOS when all can, else one dump.
#include "state/netplay_bios_settle.h"

#include <cctype>
#include <cstdio>

// Settles which BIOS a group of players runs and words the outcome for them. The decision compares
// the offered CRCs directly; the table below only supplies labels when a CRC is described. A
// refusal is explained from the settlement and the same offers array it came from, because the
// result holds indices into that array.
const KnownBiosImage psx_known_bios_images[4] = {
    {"SCPH1001", "SCPH-1001", 0x37157331u, 512u * 1024u},
    {"SCPH5500", "SCPH-5500", 0xFF3EEB8Cu, 512u * 1024u},
    {"SCPH5501", "SCPH-5501", 0x8D8CB7E4u, 512u * 1024u},
    {"SCPH5552", "SCPH-5552", 0xD786F0B9u, 512u * 1024u},
};

// A common dump wins over the open BIOS unless someone prefers the open one, nobody insists on the
// dump and everyone has the open image. Without a common dump the open BIOS is the fallback, and a
// refusal is the last resort. No offers at all give the open BIOS.
NetplayBiosSettle netplay_bios_settle(const NetplayBiosOffer *offers, int32_t count)
{
    NetplayBiosSettle r{k_netplay_bios_openbios, 0, -1, -1};
    if (!offers || count < 1)
        return r;
    bool agree = true, all_openbios = true, some_prefer = false, some_insist = false;
    int32_t reference = -1;
    for (int32_t i = 0; i < count; ++i) {
        const NetplayBiosOffer &o = offers[i];
        if (!o.has_openbios)
            all_openbios = false;
        if (o.prefers_openbios)
            some_prefer = true;
        else if (o.wants_dump && o.has_dump)
            some_insist = true;
        // The first conflict stays recorded, but the loop runs on because all_openbios must cover
        // the later offers too. CRCs A, A, B give first 0 and second 2.
        if (!agree)
            continue;
        // Only one player is named here, so second stays -1, which later selects the general
        // refusal sentence.
        if (!o.present || !o.has_dump || o.dump_crc == 0) {
            agree = false;
            r.first = i;
        } else if (reference < 0) {
            reference = i;
        } else if (o.dump_crc != offers[reference].dump_crc) {
            agree = false;
            r.first = reference;
            r.second = i;
        }
    }
    if (agree) {
        if (some_prefer && !some_insist && all_openbios)
            return NetplayBiosSettle{k_netplay_bios_openbios, 0, -1, -1};
        // reference is valid here: offer 0 either set it or cleared agree.
        return NetplayBiosSettle{k_netplay_bios_dump, offers[reference].dump_crc, -1, -1};
    }
    if (all_openbios)
        return NetplayBiosSettle{k_netplay_bios_openbios, 0, -1, -1};
    r.kind = k_netplay_bios_refused;
    return r;
}

const char *netplay_bios_token(int32_t kind)
{
    return kind == 0 ? "openbios" : kind == 1 ? "scph1001" : "";
}

void netplay_bios_format_crc(uint32_t crc, char *out, size_t size)
{
    if (!out || !size)
        return;
    if (crc)
        std::snprintf(out, size, "%08x", crc);
    else
        out[0] = 0;
}

// Takes exactly eight hex digits with optional blanks around them and no 0x prefix. Zero means
// unreadable as well as a CRC of zero, matching the empty text written for 0.
uint32_t netplay_bios_parse_crc(const char *text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t') ++text;
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i, ++text) {
        // isxdigit needs the unsigned value. The terminator is no hex digit, so a short text ends
        // here.
        const unsigned char c = static_cast<unsigned char>(*text);
        if (!std::isxdigit(c))
            return 0;
        v = v << 4 | uint32_t(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    for (; *text; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n')
            return 0;
    return v;
}

void netplay_bios_describe_crc(uint32_t crc, char *out, size_t size)
{
    if (!out || !size)
        return;
    for (const KnownBiosImage &k : psx_known_bios_images) {
        if (k.crc == crc) {
            std::snprintf(out, size, "%s", k.label);
            return;
        }
    }
    std::snprintf(out, size, "BIOS %08x", crc);
}

void netplay_bios_describe_refusal(const NetplayBiosSettle *result, const NetplayBiosOffer *offers, int32_t count,
                                   char *out, size_t size)
{
    if (!out || !size)
        return;
    out[0] = 0;
    if (!result || result->kind != k_netplay_bios_refused)
        return;
    const auto valid = [&](int32_t i) { return offers && i >= 0 && i < count; };
    if (valid(result->first) && valid(result->second)) {
        char a[32], b[32];
        netplay_bios_describe_crc(offers[result->first].dump_crc, a, sizeof a);
        netplay_bios_describe_crc(offers[result->second].dump_crc, b, sizeof b);
        std::snprintf(out, size,
                      "Players use different BIOS images (%s and %s), and not everyone has OpenBIOS. Use the same BIOS "
                      "dump.",
                      a, b);
        return;
    }
    std::snprintf(out, size,
                  "A player has no usable BIOS dump for this game (or an older build), and not everyone has OpenBIOS.");
}
