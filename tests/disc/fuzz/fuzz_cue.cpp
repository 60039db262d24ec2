// Fuzz target: cue sheets, laid out over two small track files.
#include "disc/cd_sector.h"
#include "disc/cue_sheet.h"
#include "disc/disc_path_resolution.h"
#include "disc/iso_reader.h"
#include "tests/fuzz/fuzz_files.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The initialiser of a function-local static runs once per process, so the two track files are
    // written on the first input and later inputs replace only disc.cue.
    static const bool ready = [] {
        std::vector<uint8_t> raw(2352 * 20, 0x11);
        for (uint32_t lba = 0; lba < 20; ++lba)
            cd_sector_write_header(raw.data() + lba * 2352, lba, 2);
        fuzz_files::put("data.bin", raw.data(), raw.size());
        // Seven whole sectors and 100 bytes more, so the audio file ends inside a sector.
        std::vector<uint8_t> audio(2352 * 7 + 100, 0x22);
        fuzz_files::put("AUDIO.BIN", audio.data(), audio.size());
        return true;
    }();
    (void)ready;
    const std::filesystem::path cue = fuzz_files::put("disc.cue", data, size);
    const KorvalithV4::CueSheet sheet = KorvalithV4::parse_cue_sheet(cue);
    (void)sheet.usable();
    (void)sheet.data_file_index();
    (void)KorvalithV4::resolve_disc_path(cue);
    PS1::ISOReader reader;
    if (reader.Open(cue.string())) {
        uint8_t buffer[2352];
        const uint32_t count = reader.GetSectorCount();
        // A sheet can declare pregaps far longer than its files, so the loop stops at 200 sectors.
        for (uint32_t lba = 0; lba < count && lba < 200; ++lba) {
            reader.ReadRawSector(lba, buffer);
            reader.ReadSector(lba, buffer);
        }
        // The range takes in a track number below the first and one above the last: with two
        // tracks, t runs from 0 to 3.
        for (int t = 0; t <= reader.TrackCount() + 1; ++t) {
            reader.ReadRawSector(reader.TrackStartLBA(t), buffer);
            reader.ReadRawSector(reader.TrackPregapLBA(t), buffer);
        }
    }
    return 0;
}
