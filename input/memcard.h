// input/memcard.h — the two memory-card images (slot 0 = card 1): 131,072-byte raw files of 1024 frames,
// bound at start-up, created freshly formatted when missing, served frame by frame to the card protocol
// and written back whole. A write goes to a temporary file in the card's folder, is flushed to the disk
// and then renamed over the card, so an interrupted write leaves the old or the new card whole. A file
// that is there but is not a 131,072-byte card (shorter, longer, unreadable, not a regular file) is never
// read into a slot nor overwritten by it.
#pragma once
#include <cstdint>

inline constexpr uint32_t k_memcard_bytes = 131072;
inline constexpr uint32_t k_memcard_frames = 1024;
inline constexpr uint32_t k_memcard_path_max = 512;  // including the terminator

struct MemcardSlotConfig {
    const char *card1_path;  // null or empty: card1.mcd in the card folder
    int32_t card1_enabled;
    const char *card2_path;
    int32_t card2_enabled;
};

struct MemcardSummary {
    int32_t opened;       // the file could be opened
    int32_t formatted;    // a whole card that begins with "MC"
    int32_t used_blocks;
    int32_t total_blocks;  // always 15
    uint8_t used_flags[15];
    int64_t modified;     // seconds
    int64_t bytes_read;
};

void memcard_init_slots(const char *dir, const MemcardSlotConfig *cfg);
void memcard_init(const char *dir);
bool memcard_is_present(int32_t slot);
int32_t memcard_read_sector(int32_t slot, uint32_t sector, uint8_t out[128]);
int32_t memcard_write_sector(int32_t slot, uint32_t sector, const uint8_t in[128]);
// Writes a dirty image back; 0 when nothing was left to write, -1 when the write failed (the image stays
// dirty and the next flush tries again).
int32_t memcard_flush(int32_t slot);
void memcard_flush_all(void);
void memcard_format(uint8_t image[k_memcard_bytes]);
int32_t memcard_format_file(const char *path);
int32_t memcard_summary_path(const char *path, MemcardSummary *out);
int32_t memcard_debug_info(int32_t slot, const char **path, uint8_t header[2], int32_t *present, int32_t *dirty);
uint32_t memcard_debug_read_buffer(int32_t slot, uint32_t offset, uint32_t length, uint8_t *dst);
int32_t memcard_export_raw(int32_t slot, uint8_t dst[k_memcard_bytes]);
int32_t memcard_import_raw(int32_t slot, const uint8_t src[k_memcard_bytes]);
int32_t memcard_rebind_dir(const char *dir);
int32_t memcard_rebind_paths(const char *path1, const char *path2);
int32_t memcard_rebind_path(int32_t slot, const char *path);
int32_t memcard_reload_bound(void);
