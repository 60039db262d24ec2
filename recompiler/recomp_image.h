// recompiler/recomp_image.h — the guest image the generator works on: a PS-X EXE's payload at its run
// address, with the patches applied, plus the identity of the unpatched input.
#pragma once
#include "recompiler/recomp_options.h"

#include <cstdint>
#include <string>
#include <vector>

struct RecompImage {
    uint32_t base = 0;                // run address of the first payload byte
    uint32_t entry = 0;               // the EXE's entry point
    uint32_t gp = 0;
    uint32_t code_end = 0;            // run address past the analysed bytes
    std::vector<uint8_t> bytes;       // payload with the patches applied
    std::vector<uint8_t> input;       // payload as read (the reference text at run time)
    uint32_t input_crc32 = 0;
    uint32_t input_word_sum = 0;
    std::string input_sha256;         // lower-case hexadecimal

    uint32_t end() const { return base + uint32_t(bytes.size()); }
    bool contains(uint32_t address, uint32_t length = 4) const
    {
        return address >= base && uint64_t(address) + length <= uint64_t(base) + bytes.size();
    }
    bool in_code(uint32_t address) const { return address >= base && uint64_t(address) + 4 <= code_end; }
    uint32_t word(uint32_t address) const
    {
        const size_t at = address - base;
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    }
};

// Reads the EXE named in options, bounds the analysed text and applies the patches. Throws RecompError.
RecompImage recomp_load_image(const RecompOptions &options);

// Builds an image from raw words at a run address (tests and tools); patches are applied as above.
RecompImage recomp_image_from_words(uint32_t base, const std::vector<uint32_t> &words, uint32_t entry,
                                    const std::vector<RecompPatch> &patches = {});

// Builds an image from raw bytes at a run address, its code ending at code_end (BIOS regions).
RecompImage recomp_image_from_bytes(uint32_t base, std::vector<uint8_t> bytes, uint32_t code_end, uint32_t entry);

uint32_t recomp_crc32(const uint8_t *bytes, size_t length);
std::string recomp_sha256_hex(const uint8_t *bytes, size_t length);
