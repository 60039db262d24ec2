// mods/deflate.h — a DEFLATE decoder (raw RFC 1951 streams, as ZIP entries hold them).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes one raw DEFLATE stream whose decoded length must be exactly `expected_size`. False on any
// malformed stream, on output that would pass `expected_size`, or on input that ends before the final
// block; bytes after the final block are ignored.
bool deflate_decode(const uint8_t *data, size_t size, size_t expected_size, std::vector<uint8_t> &out);
