// Fuzz target: memory-card files as the card module binds them at start-up: the file taken or refused,
// its frames served and written back, and the launcher's summary of it.
#include "input/memcard.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path card = fuzz_files::put("card1.mcd", data, size);
    const MemcardSlotConfig config{card.c_str(), 1, nullptr, 0};
    memcard_init_slots(fuzz_files::scratch().c_str(), &config);
    uint8_t frame[128];
    for (uint32_t sector = 0; sector < 64; ++sector)
        if (memcard_read_sector(0, sector, frame) == 0 && sector == 1)
            memcard_write_sector(0, sector, frame);
    memcard_flush(0);
    MemcardSummary summary;
    memcard_summary_path(card.c_str(), &summary);
    return 0;
}
