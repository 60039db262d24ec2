// tools/mod_pack/zip_writer.h — writes ZIP archives with stored or zlib-deflated entries (for the packing
// tool and the tests; the runtime only reads archives).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ZipWriterEntry {
    std::string name;  // as stored; a trailing '/' marks a folder
    std::vector<uint8_t> data;
    bool deflate = true;
    int level = 9;         // zlib level; 0 still writes a deflate stream (stored blocks)
    int strategy = 0;      // Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE or Z_FIXED
    bool descriptor = false;  // sizes and CRC in a data descriptor after the payload, zeros in the local header
};

// The whole archive; false when zlib fails.
bool zip_write(const std::vector<ZipWriterEntry> &entries, std::vector<uint8_t> &archive);
// Raw DEFLATE bytes of `data` (no zlib header).
bool zip_deflate_raw(const std::vector<uint8_t> &data, int level, int strategy, std::vector<uint8_t> &out);
