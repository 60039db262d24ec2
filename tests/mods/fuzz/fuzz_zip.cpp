// Fuzz target: package archives in memory, the central directory and every entry inflated.
#include "mods/zip_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<ZipEntry> entries;
    std::string error;
    if (!zip_read_directory(data, size, entries, &error))
        return 0;
    std::vector<uint8_t> bytes;
    for (const ZipEntry &e : entries)
        if (!e.directory && zip_read_entry(data, size, e, bytes, &error) && bytes.size() != e.uncompressed_size)
            __builtin_trap();
    return 0;
}
