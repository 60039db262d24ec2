// launcher/launcher_text.h — the small text and file helpers the launcher's modules share: fixed-buffer
// copies that cut, ASCII case-insensitive comparison, base names and a readability check.
#pragma once
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Copies src (NULL counts as empty) into dst, cut to size - 1 characters; always terminated.
inline void launcher_copy(char *dst, size_t size, const char *src)
{
    if (!dst || size == 0)
        return;
    size_t n = src ? std::strlen(src) : 0;
    if (n >= size)
        n = size - 1;
    if (n)
        std::memmove(dst, src, n);
    dst[n] = 0;
}

template <size_t N>
inline void launcher_copy(char (&dst)[N], const char *src)
{
    launcher_copy(dst, N, src);
}

// Equality ignoring ASCII letter case (C-locale tolower on each byte); NULL equals only NULL.
bool equal(const char *a, const char *b);

// The part after the last '/' or '\\', the whole text without either; "" for NULL.
inline const char *launcher_base_name(const char *path)
{
    if (!path)
        return "";
    const char *slash = std::strrchr(path, '/');
    const char *back = std::strrchr(path, '\\');
    const char *cut = slash > back ? slash : back;
    return cut ? cut + 1 : path;
}

// True when the path is non-empty and opens for reading.
inline bool launcher_file_readable(const char *path)
{
    if (!path || !*path)
        return false;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::fclose(f);
    return true;
}

inline bool launcher_empty(const char *text) { return !text || !*text; }

// ASCII letters of s to lower case, in place; returns s.
inline char *launcher_lower(char *s)
{
    for (char *c = s; *c; ++c)
        *c = char(std::tolower(static_cast<unsigned char>(*c)));
    return s;
}

// Cuts white space from both ends of s in place; returns the first kept character.
inline char *launcher_trim(char *s)
{
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    size_t n = std::strlen(s);
    while (n > 0 && std::isspace(static_cast<unsigned char>(s[n - 1])))
        s[--n] = 0;
    return s;
}

// The whole file appended to text; false when it cannot be opened.
inline bool launcher_read_text(const char *path, std::string &text)
{
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
        text.append(chunk, n);
    std::fclose(f);
    return true;
}

// The text's lines, split at line feeds, each without a carriage return at its end; a final line feed adds
// no empty line.
inline std::vector<std::string> launcher_split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

// The lines joined, each followed by a line feed.
inline std::string launcher_join_lines(const std::vector<std::string> &lines)
{
    std::string out;
    for (const std::string &line : lines)
        out += line + '\n';
    return out;
}

// The first character after spaces and tabs.
inline const char *launcher_skip_blanks(const char *s)
{
    while (*s == ' ' || *s == '\t')
        ++s;
    return s;
}
inline char *launcher_skip_blanks(char *s)
{
    return const_cast<char *>(launcher_skip_blanks(static_cast<const char *>(s)));
}

// Cuts the characters of `chars` from the end of s in place.
inline void launcher_trim_end(char *s, const char *chars)
{
    size_t n = std::strlen(s);
    while (n > 0 && std::strchr(chars, s[n - 1]))
        s[--n] = 0;
}
