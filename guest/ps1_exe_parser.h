// guest/ps1_exe_parser.h — PS-X EXE reader: header checks against the main-RAM map, payload, analysis guard.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvalith {

// The 2048 header bytes exactly as they stand in the file.
struct PS1ExeHeader {
    std::array<uint8_t, 2048> bytes{};

    // Assembles the word with its lowest byte first, whatever the host's byte order: bytes 00 00
    // 01 80 give 0x80010000. operator[] checks no range, so offset must not exceed 2044.
    uint32_t word(size_t offset) const
    {
        return uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 | uint32_t(bytes[offset + 2]) << 16 |
               uint32_t(bytes[offset + 3]) << 24;
    }
    // Writes the lowest byte first, the exact inverse of word(): storing 0x80010000 leaves 00 00
    // 01 80, and word() at the same offset returns it. The same limit of 2044 applies.
    void set_word(size_t offset, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[offset + i] = uint8_t(value >> (8 * i));
    }
    uint32_t entry_point() const { return word(0x010); }
    uint32_t gp() const { return word(0x014); }
    uint32_t load_address() const { return word(0x018); }
    uint32_t file_size() const { return word(0x01C); }
    uint32_t data_address() const { return word(0x020); }
    uint32_t data_size() const { return word(0x024); }
    uint32_t bss_address() const { return word(0x028); }
    uint32_t bss_size() const { return word(0x02C); }
    uint32_t sp_base() const { return word(0x030); }
    uint32_t sp_offset() const { return word(0x034); }
    // Sits far behind the other fields, at bytes 2024 to 2027, still inside the 2048-byte array.
    uint32_t guard_length() const { return word(0x7E8); }
};

struct PS1Executable {
    PS1ExeHeader header;
    // Held by value, so copying the executable copies the payload as well.
    std::vector<uint8_t> payload;
    // Stays 0 until something sets it, so a freshly made executable carries no guard.
    uint32_t analysis_guard_bytes = 0;

    bool validate(std::string &error) const;
};

class PS1ExeParser {
public:
    static std::optional<PS1Executable> parse_file(const std::string &path, std::string &error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t> &bytes, std::string &error);
    static bool validate_header(const PS1ExeHeader &header, std::string &error);
};

uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, size_t payload_size);
bool apply_static_analysis_bound(PS1Executable &executable, uint32_t text_size, std::string &error);

} // namespace Korvalith
