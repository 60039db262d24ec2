/*
 * Turns the bytes of a PS-X EXE into a PS1Executable, or into an error text. parse_file reads the
 * whole file and hands it to parse_buffer, which checks the header, then the exact total size,
 * then the finished image through PS1Executable::validate. A true result can still leave a warning
 * in `error`, so callers must judge by the return value and not by whether the text is empty.
 * apply_static_analysis_bound is a later, separate step that may shorten an already parsed image.
 */
#include "guest/ps1_exe_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace Korvalith {
namespace {

constexpr uint32_t k_header_size = 2048;
// 8 MiB, the span each segment's RAM addresses may cover.
constexpr uint32_t k_ram_window = 0x800000;
constexpr uint32_t k_physical_mask = 0x1FFFFFFF;

// The top three bits: 0x80010000 gives 4 and 0xA0010000 gives 5.
uint32_t segment_bits(uint32_t address) { return address >> 29; }

bool is_ram_address(uint32_t address)
{
    const uint32_t seg = segment_bits(address);
    // The mask demands that bits 23 to 28 are clear, which keeps the offset below 8 MiB:
    // 0x807FFFFF passes, 0x80800000 and 0x1F800000 do not.
    return (seg == 0 || seg == 4 || seg == 5) && (address & 0x1F800000u) == 0;
}

const char *segment_name(uint32_t address)
{
    switch (segment_bits(address)) {
    case 0: return "KUSEG";
    case 4: return "KSEG0";
    case 5: return "KSEG1";
    default: return "?";
    }
}

std::string magic_text(const PS1ExeHeader &header)
{
    const char *raw = reinterpret_cast<const char *>(header.bytes.data());
    // The field need not hold a terminator, so the length is capped at 8.
    return std::string(raw, strnlen(raw, 8));
}

} // namespace

// The checks build on each other: the segment and size limits come before the sums and comparisons
// that rely on them.
bool PS1ExeParser::validate_header(const PS1ExeHeader &h, std::string &error)
{
    if (std::memcmp(h.bytes.data(), "PS-X EXE", 8) != 0) {
        error = fmt::format("Invalid magic identifier. Expected 'PS-X EXE', got '{:.8s}'", magic_text(h));
        return false;
    }
    const uint32_t load = h.load_address(), size = h.file_size(), entry = h.entry_point();
    if (!is_ram_address(load)) {
        error = fmt::format("Invalid load address 0x{:08X}. Must be in main RAM: KUSEG 0x00000000-0x007FFFFF, "
                            "KSEG0 0x80000000-0x807FFFFF or KSEG1 0xA0000000-0xA07FFFFF",
                            load);
        return false;
    }
    if (size == 0) {
        error = "Invalid file size: 0 bytes";
        return false;
    }
    if (size > k_ram_window) {
        error = fmt::format("Suspicious file size: {} bytes (> 8 MiB main-RAM window)", size);
        return false;
    }
    const uint64_t end64 = uint64_t(load) + size;
    // A region may end exactly at the limit: load 0x807FF000 with size 0x1000 passes, with size
    // 0x1800 it fails.
    if (uint64_t(load & k_physical_mask) + size > k_ram_window) {
        error = fmt::format("Load region overflows RAM: 0x{:08X}-0x{:08X} (beyond 0x{:08X})", load, end64,
                            (load & 0xE0000000u) | k_ram_window);
        return false;
    }
    if (!is_ram_address(entry)) {
        error = fmt::format("Invalid entry point 0x{:08X}. Must be in main RAM (KUSEG, KSEG0 or KSEG1)", entry);
        return false;
    }
    // Needed before the range test below, which compares full addresses: the same RAM byte has
    // different numbers in KSEG0 and KSEG1.
    if (segment_bits(entry) != segment_bits(load)) {
        error = fmt::format("Entry point 0x{:08X} ({}) and load address 0x{:08X} ({}) are in different segments; "
                            "an image has one link segment",
                            entry, segment_name(entry), load, segment_name(load));
        return false;
    }
    // Only a warning: the text is set, yet the header is still accepted. The end is exclusive.
    if (!(load <= entry && uint64_t(entry) < end64))
        error = fmt::format("Warning: Entry point 0x{:08X} is outside loaded range [0x{:08X}, 0x{:08X}). "
                            "This may indicate overlay-based loading.",
                            entry, load, end64);
    return true;
}

bool PS1Executable::validate(std::string &error) const
{
    if (!PS1ExeParser::validate_header(header, error))
        return false;
    const uint32_t size = header.file_size();
    // The BSS test below turns addresses into payload offsets, which works only if the sizes
    // agree.
    if (payload.size() != size) {
        error = fmt::format("Code data size mismatch: header specifies {} bytes, got {}", size, payload.size());
        return false;
    }
    const uint32_t bss_size = header.bss_size();
    if (bss_size == 0)
        return true;
    const uint32_t load = header.load_address(), bss = header.bss_address();
    // Physical addresses, so a BSS named through another segment still compares correctly.
    const uint32_t bss_start = bss & k_physical_mask;
    const uint32_t code_start = load & k_physical_mask;
    const uint32_t code_end = (load + size) & k_physical_mask;
    // Starting right at the end of the code is no overlap.
    if (bss_start >= code_end)
        return true;
    if (bss_start < code_start) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) begins before code [0x{:08X}, 0x{:08X})", bss,
                            bss + bss_size, load, load + size);
        return false;
    }
    // From here bss_start lies inside the payload. With load 0x80010000, size 0x2000 and BSS at
    // 0x80011800, the scan covers offset 0x1800 to the payload's end; zero bytes there are
    // accepted as padding.
    const auto first = payload.begin() + (bss_start - code_start);
    if (std::any_of(first, payload.end(), [](uint8_t b) { return b != 0; })) {
        error = fmt::format("BSS section [0x{:08X}, 0x{:08X}) overlaps non-zero code/data [0x{:08X}, 0x{:08X})", bss,
                            bss + bss_size, load, load + size);
        return false;
    }
    return true;
}

// Gives 0 both when the marker is absent and when the length is unusable; neither is an error.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader &header, size_t payload_size)
{
    if (std::memcmp(header.bytes.data() + 0x7E0, "KRVLGRD1", 8) != 0)
        return 0;
    const uint32_t length = header.guard_length();
    if (length == 0 || length > 4096 || length % 4 != 0)
        return 0;
    // At least one word must remain besides the guard: a length of 4096 needs 4100 bytes.
    if (payload_size < uint64_t(length) + 4)
        return 0;
    return length;
}

std::optional<PS1Executable> PS1ExeParser::parse_buffer(const std::vector<uint8_t> &bytes, std::string &error)
{
    // The smallest accepted buffer is the header plus one 4-byte instruction.
    if (bytes.size() <= k_header_size + 3) {
        error = fmt::format("Buffer too small: {} bytes (minimum 2052 bytes)", bytes.size());
        return std::nullopt;
    }
    PS1Executable exe;
    std::copy_n(bytes.begin(), k_header_size, exe.header.bytes.begin());
    if (!validate_header(exe.header, error))
        return std::nullopt;
    const uint32_t size = exe.header.file_size();
    // Must match exactly, so trailing bytes are refused as well as missing ones.
    if (bytes.size() != uint64_t(k_header_size) + size) {
        error = fmt::format("File size mismatch: header specifies {} bytes total (2048 + {}), got {}",
                            uint64_t(k_header_size) + size, size, bytes.size());
        return std::nullopt;
    }
    exe.payload.assign(bytes.begin() + k_header_size, bytes.end());
    exe.analysis_guard_bytes = decode_analysis_guard_bytes(exe.header, size);
    if (!exe.validate(error))
        return std::nullopt;
    return exe;
}

std::optional<PS1Executable> PS1ExeParser::parse_file(const std::string &path, std::string &error)
{
    // Opened at the end so that tellg gives the length.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = fmt::format("Failed to open file: {}", path);
        return std::nullopt;
    }
    const std::streamoff length = in.tellg();
    in.seekg(0, std::ios::beg);
    // Also catches a tellg failure, -1, before the cast to size_t below.
    if (length <= std::streamoff(k_header_size + 3)) {
        error = fmt::format("File too small: {} bytes (minimum 2052 bytes)", static_cast<long long>(length));
        return std::nullopt;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!in.read(reinterpret_cast<char *>(bytes.data()), length) || in.gcount() != length) {
        error = "Failed to read file";
        return std::nullopt;
    }
    return parse_buffer(bytes, error);
}

// All refusals come before the first change, so a false result leaves `exe` untouched.
bool apply_static_analysis_bound(PS1Executable &exe, uint32_t text_size, std::string &error)
{
    const uint32_t load = exe.header.load_address(), size = exe.header.file_size(), entry = exe.header.entry_point();
    if (text_size == 0) {
        error = "game.text_size must be nonzero";
        return false;
    }
    if (text_size % 4 != 0) {
        error = fmt::format("game.text_size 0x{:X} is not instruction-aligned", text_size);
        return false;
    }
    if (uint64_t(load & k_physical_mask) + text_size > k_ram_window) {
        error = fmt::format("game.text_size 0x{:X} extends past PS1 RAM", text_size);
        return false;
    }
    // Stricter than validate_header: an entry point outside the kept range, only a warning there,
    // is refused here.
    if (entry < load || uint64_t(entry) >= uint64_t(load) + std::min(text_size, size)) {
        error = fmt::format("game.text_size 0x{:X} excludes entry_pc 0x{:08X}", text_size, entry);
        return false;
    }
    if (text_size == size)
        return true;
    if (text_size > size) {
        // For size 0x1F800 the bound 0x20000 is accepted and changes nothing, 0x1F000 cuts the
        // image, and 0x1F400 is refused below as unaligned.
        if (uint64_t(text_size) == (uint64_t(size) + 4095) / 4096 * 4096)
            return true;
        error = fmt::format("game.text_size 0x{:X} exceeds PS-X EXE size 0x{:X} and is not its canonical "
                            "page-rounded reservation",
                            text_size, size);
        return false;
    }
    if (text_size % 4096 != 0) {
        error = fmt::format("truncated game.text_size 0x{:X} must be 4 KiB page-aligned", text_size);
        return false;
    }
    if (exe.payload.size() != size) {
        error = fmt::format("cannot apply analysis bound: EXE payload is {} bytes, header is {}", exe.payload.size(),
                            size);
        return false;
    }
    // Header size and payload shrink together, because PS1Executable::validate requires them to be
    // equal.
    exe.header.set_word(0x01C, text_size);
    exe.payload.resize(text_size);
    // The guard length was checked against the uncut payload, so it does not carry over.
    exe.analysis_guard_bytes = 0;
    return true;
}

} // namespace Korvalith
