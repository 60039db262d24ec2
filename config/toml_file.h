// config/toml_file.h — every TOML file and text goes to toml11 through here: the text must be UTF-8, as
// TOML asks, before the library sees it (its string parsers read out of bounds on an invalid sequence),
// and nest no deeper than its recursion can take, nor hold a number its integer parsers overflow on.
#pragma once
#include <toml.hpp>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace toml_file {

// The offset of the first byte that does not belong to well-formed UTF-8 (no overlong forms, surrogates
// or code points past U+10FFFF), or -1.
inline std::ptrdiff_t first_invalid_utf8(std::string_view text)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        size_t length = 1;
        unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return std::ptrdiff_t(i);
        }
        if (i + length > n || s[i + 1] < low || s[i + 1] > high)
            return std::ptrdiff_t(i);
        for (size_t k = 2; k < length; ++k)
            if ((s[i + k] & 0xC0) != 0x80)
                return std::ptrdiff_t(i);
        i += length;
    }
    return -1;
}

// The parser recurses once per level of arrays and inline tables; a deep enough text overflows the stack.
constexpr int k_max_nesting = 32;
// The parser doubles a signed place value for every digit of a binary integer, leading zeros too, so a
// literal of 63 or more digits overflows it.
constexpr int k_max_binary_digits = 62;

inline bool bare_key_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// What in the text, outside strings and comments, the parser cannot take safely: arrays and tables open
// at once deeper than k_max_nesting, or a binary integer of more than k_max_binary_digits digits.
// Returns why, or "" when there is nothing.
inline std::string structure_fault(std::string_view text)
{
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '#') {
            i = text.find('\n', i);
            if (i == std::string_view::npos)
                return "";
        } else if (c == '"' || c == '\'') {
            const bool multi = text.compare(i, 3, std::string(3, c)) == 0;
            const std::string close = multi ? std::string(3, c) : std::string(1, c);
            for (i += close.size(); i < text.size() && text.compare(i, close.size(), close) != 0; ++i)
                if (c == '"' && text[i] == '\\')
                    ++i;  // an escaped character, a quote too
            i += close.size() - 1;
        } else if (c == '[' || c == '{') {
            if (++depth > k_max_nesting)
                return "arrays and tables are nested more than " + std::to_string(k_max_nesting) + " deep";
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        } else if (c == '0' && i + 1 < text.size() && text[i + 1] == 'b' && (i == 0 || !bare_key_char(text[i - 1]))) {
            // A bare key of the same letters is refused too: telling it from a value needs the parser.
            size_t end = i + 2;
            int digits = 0;
            for (; end < text.size() && (text[end] == '0' || text[end] == '1' || text[end] == '_'); ++end)
                digits += text[end] != '_';
            if (digits > k_max_binary_digits) {
                const auto line = std::count(text.begin(), text.begin() + std::ptrdiff_t(i), '\n') + 1;
                return "line " + std::to_string(line) + ": a binary integer of more than " +
                       std::to_string(k_max_binary_digits) + " digits (write it in hexadecimal)";
            }
            i = end - 1;
        }
    }
    return "";
}

// Parses TOML text (name is what the library's messages call it); text that is not UTF-8, or has a
// structure_fault, throws toml::syntax_error saying so.
inline toml::value parse_text(const std::string &text, const std::string &name)
{
    const std::ptrdiff_t bad = first_invalid_utf8(text);
    if (bad >= 0)
        throw toml::syntax_error("[error] the text is not UTF-8 at byte " + std::to_string(bad),
                                 toml::source_location());
    if (const std::string fault = structure_fault(text); !fault.empty())
        throw toml::syntax_error("[error] " + fault, toml::source_location());
    std::istringstream stream(text);
    return toml::parse(stream, name);
}

// Reads and parses a whole file; one that cannot be opened throws std::runtime_error, as toml::parse does.
inline toml::value parse(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("toml::parse: file open error -> " + path.string());
    const std::string text(std::istreambuf_iterator<char>(in), {});
    return parse_text(text, path.string());
}

} // namespace toml_file
