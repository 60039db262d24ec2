// mods/zip_archive.h — the ZIP reader of package archives: the central directory and its entries' bytes,
// read in memory (stored and deflated entries; no encryption, no ZIP64).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;  // back-slashes turned into slashes, a directory's one trailing slash removed
    uint16_t method = 0;
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_offset = 0;
    bool directory = false;
};

// Reads the central directory; names are checked with safe_archive_name and the expanded sizes are
// limited to 256 MiB in all. On failure one message goes to `error`.
bool zip_read_directory(const uint8_t *data, size_t size, std::vector<ZipEntry> &entries, std::string *error);
// The bytes of one file entry, inflated and checked against its CRC-32.
bool zip_read_entry(const uint8_t *data, size_t size, const ZipEntry &entry, std::vector<uint8_t> &out,
                    std::string *error);
