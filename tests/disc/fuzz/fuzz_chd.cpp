// Fuzz target: CHD files: header, map, metadata and every codec's hunk decoding.
#include "disc/chd.h"
#include "disc/iso_reader.h"
#include "tests/fuzz/fuzz_files.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path path = fuzz_files::put("disc.chd", data, size);
    chd_file *chd = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) == CHDERR_NONE) {
        const chd_header *h = chd_get_header(chd);
        char text[256];
        // Four indexes are asked for whatever the file holds, and the results are ignored, since
        // an error is an acceptable outcome.
        for (uint32_t i = 0; i < 4; ++i)
            chd_get_metadata(chd, CHD_METADATA_ANY_TAG, i, text, sizeof text, nullptr, nullptr, nullptr);
        std::vector<uint8_t> hunk(h->hunkbytes);
        // The buffer is sized from the header because chd_read fills a whole hunk; the cap of 16
        // bounds the work per input.
        for (uint32_t n = 0; n < h->totalhunks && n < 16; ++n)
            chd_read(chd, n, hunk.data());
        chd_close(chd);
    }
    // The reader gets the same file even when chd_open refused it.
    PS1::ISOReader reader;
    if (reader.Open(path.string())) {
        uint8_t buffer[2352];
        for (uint32_t lba = 0; lba < reader.GetSectorCount() && lba < 64; ++lba)
            reader.ReadRawSector(lba, buffer);
        reader.ListFiles("");
    }
    return 0;
}
