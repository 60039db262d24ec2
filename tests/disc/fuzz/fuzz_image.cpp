// Fuzz target: single-file images (raw 2352-byte or 2048-byte sectors) and their ISO 9660 file system.
#include "disc/disc_identity.h"
#include "disc/iso_reader.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parity of the size picks the extension, so the fuzzer reaches both names without
    // spending an input byte: 2049 bytes become disc.iso, 2352 become disc.bin.
    const std::filesystem::path image = fuzz_files::put(size % 2 ? "disc.iso" : "disc.bin", data, size);
    PS1::ISOReader reader;
    if (reader.Open(image.string())) {
        uint8_t buffer[2352];
        for (uint32_t lba = 0; lba < reader.GetSectorCount() && lba < 64; ++lba) {
            reader.ReadSector(lba, buffer);
            reader.ReadRawSector(lba, buffer);
        }
        for (const PS1::ISOFileEntry &e : reader.ListFiles("")) {
            // Only one level below the root is listed, so directories that point at each other
            // cannot make this loop endless.
            if (e.is_directory)
                reader.ListFiles(e.name);
            uint8_t file[4096];
            reader.ReadFile(e.name, file, sizeof file);
        }
        PS1::ISOFileEntry entry;
        reader.FindFile("SYSTEM.CNF", entry);
        reader.FindFile("DATA/FILE.BIN", entry);
    }
    // Identification and the serial scan run even if the reader could not open the image.
    const KorvalithV4::DiscIdentity id = KorvalithV4::identify_disc(image, "SLUS-00001", 0, false, true);
    (void)id;
    (void)KorvalithV4::scan_boot_serial(data, size);
    return 0;
}
