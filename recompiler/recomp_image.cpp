/*
 * Builds the guest image from an EXE file, from raw words or from raw bytes, and ends all three
 * ways in one finishing step. That step keeps a copy of the bytes and takes their CRC-32, word sum
 * and SHA-256 before it writes any patch, so the identity describes the input while the payload
 * carries the patches. A patch that doesn't match the image stops the build through `recomp_fail`.
 */
#include "recompiler/recomp_image.h"

#include "guest/ps1_exe_parser.h"
#include "recompiler/recomp_error.h"

#include <openssl/evp.h>

#include <array>

namespace {

std::string sha256_hex(const std::vector<uint8_t> &bytes) { return recomp_sha256_hex(bytes.data(), bytes.size()); }

void finish_image(RecompImage &image, const std::vector<RecompPatch> &patches)
{
    image.input = image.bytes;
    image.input_crc32 = recomp_crc32(image.input.data(), image.input.size());
    // The sum is of little-endian words modulo 2^32. A tail of one to three bytes is left out
    // here, though the CRC and the SHA-256 cover it.
    uint32_t sum = 0;
    for (size_t at = 0; at + 4 <= image.input.size(); at += 4)
        sum += uint32_t(image.input[at]) | uint32_t(image.input[at + 1]) << 8 |
               uint32_t(image.input[at + 2]) << 16 | uint32_t(image.input[at + 3]) << 24;
    image.input_word_sum = sum;
    image.input_sha256 = sha256_hex(image.input);

    // Patches go in list order and are checked against the bytes as patched so far, so a second
    // patch of one word must expect the first one's replacement.
    for (const RecompPatch &patch : patches) {
        if (patch.address & 3)
            recomp_fail("recompiler patch '{}' address 0x{:08X} is not instruction-aligned", patch.id,
                        patch.address);
        // A patch may name the site through any RAM segment.
        const uint32_t address = (image.base & 0xE0000000u) | (patch.address & 0x1FFFFFFFu);
        // With base 0x80010000, a patch at 0x00010004 becomes 0x80010004. The test is against the
        // whole payload, not `code_end`, so a patch may also change data past the analysed text.
        if (!image.contains(address))
            recomp_fail("recompiler patch '{}' address 0x{:08X} lies outside the image [0x{:08X}, 0x{:08X})",
                        patch.id, patch.address, image.base, image.end());
        const uint32_t found = image.word(address);
        if (found != patch.expected)
            recomp_fail("recompiler patch '{}' at 0x{:08X}: expected 0x{:08X}, found 0x{:08X}", patch.id,
                        patch.address, patch.expected, found);
        const size_t at = address - image.base;
        for (int i = 0; i < 4; ++i)
            image.bytes[at + i] = uint8_t(patch.replacement >> (8 * i));
    }
}

} // namespace

uint32_t recomp_crc32(const uint8_t *bytes, size_t length)
{
    // The table is built once, on the first call. With the all-ones start and the final inversion
    // this is the common reflected CRC-32: empty input gives 0.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i)
        crc = table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::string recomp_sha256_hex(const uint8_t *bytes, size_t length)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_length = 0;
    if (EVP_Digest(bytes, length, digest.data(), &digest_length, EVP_sha256(), nullptr) != 1)
        recomp_fail("SHA-256 of the input failed");
    std::string text;
    // Two digits a byte keep leading zeros, so the text has 64 characters.
    for (unsigned int i = 0; i < digest_length; ++i)
        text += fmt::format("{:02x}", digest[i]);
    return text;
}

RecompImage recomp_image_from_bytes(uint32_t base, std::vector<uint8_t> bytes, uint32_t code_end, uint32_t entry)
{
    RecompImage image;
    image.base = base;
    image.entry = entry;
    image.bytes = std::move(bytes);
    image.code_end = code_end;
    finish_image(image, {});
    return image;
}

RecompImage recomp_load_image(const RecompOptions &options)
{
    std::string error;
    auto exe = Korvalith::PS1ExeParser::parse_file(options.exe_path, error);
    if (!exe)
        recomp_fail("{}: {}", options.exe_path, error);
    if (options.text_size != 0 && !Korvalith::apply_static_analysis_bound(*exe, options.text_size, error))
        recomp_fail("{}: {}", options.exe_path, error);

    RecompImage image;
    image.base = exe->header.load_address();
    image.entry = exe->header.entry_point();
    image.gp = exe->header.gp();
    image.bytes = exe->payload;
    // The payload is placed word by word; a ragged tail cannot hold an instruction.
    image.code_end = image.base + uint32_t(image.bytes.size() & ~size_t(3));
    // With an aligned base, an aligned patch address is also a whole word offset into the payload.
    if (image.base & 3)
        recomp_fail("{}: load address 0x{:08X} is not word-aligned", options.exe_path, image.base);
    finish_image(image, options.patches);
    return image;
}

RecompImage recomp_image_from_words(uint32_t base, const std::vector<uint32_t> &words, uint32_t entry,
                                    const std::vector<RecompPatch> &patches)
{
    // Words are laid out low byte first whatever the host's order, as `word()` reads them back:
    // 0x12345678 becomes 78 56 34 12.
    RecompImage image;
    image.base = base;
    image.entry = entry;
    image.bytes.resize(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        for (int k = 0; k < 4; ++k)
            image.bytes[i * 4 + k] = uint8_t(words[i] >> (8 * k));
    image.code_end = image.end();
    finish_image(image, patches);
    return image;
}
