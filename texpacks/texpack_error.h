// texpacks/texpack_error.h — how the texture-pack modules hand a failure text to their caller's buffer.
#pragma once
#include <cstddef>
#include <cstdio>

// Copies `text` cut to fit; nothing without a buffer.
inline void texpack_write_error(char *error, size_t error_size, const char *text)
{
    if (error && error_size)
        std::snprintf(error, error_size, "%s", text);
}
