// state/boot_state.h — the whole-machine state format: a header and numbered sections, written to a file
// or a buffer, checked against the running build and applied only once every section has validated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct CPUState;

inline constexpr uint32_t k_boot_state_magic = 0x50535842;  // "BXSP"
inline constexpr uint32_t k_boot_state_version = 9;
inline constexpr uint32_t k_boot_state_min_version = 7;
inline constexpr uint32_t k_boot_state_abi_tag = 0x0002001E;
inline constexpr uint32_t k_boot_state_codegen_version = 18;
inline constexpr uint32_t k_boot_state_ram8_cookie = 0x384D4252;
inline constexpr uint32_t k_boot_state_header_bytes = 36;
inline constexpr uint32_t k_boot_state_section_header_bytes = 16;
inline constexpr size_t k_boot_state_max_bytes = size_t(64) << 20;

// The nine header words, in file order.
struct BootStateHeader {
    uint32_t magic;
    uint32_t version;
    uint32_t bios_checksum;
    uint32_t entry_pc;
    uint32_t codegen_hash;
    uint32_t abi_tag;
    uint32_t codegen_version;
    uint32_t section_count;
    uint32_t layout_cookie;
};

// The large payloads a raw writer may hand to a sink of its own instead of copying them.
enum class BootStateBulk : uint32_t { ram, vram, spu_ram };

// VRAM's bulk pages are its tiles of 64 pixels by 32 rows (gpu/gpu_vram_dirty.h), column by column, top to
// bottom: 16 columns of 16 tiles.
inline constexpr uint32_t k_boot_state_vram_tile_columns = 16;
inline constexpr uint32_t k_boot_state_vram_tile_bands = 16;
inline constexpr uint32_t boot_state_vram_page(uint32_t column, uint32_t band)
{
    return column * k_boot_state_vram_tile_bands + band;
}
inline constexpr uint32_t boot_state_vram_page_column(uint32_t page) { return page / k_boot_state_vram_tile_bands; }
inline constexpr uint32_t boot_state_vram_page_band(uint32_t page) { return page % k_boot_state_vram_tile_bands; }
struct BootStateBulkSink {
    void *user;
    // The payload of a section whose record the writer has just written; `at` is where the payload
    // belongs in the writer's bytes, which go on without it. `changed`, when the writer knows it, has a
    // bit for each 4 KiB page of the payload that may differ from the previous bulk save's (VRAM's pages:
    // boot_state_vram_page). False fails the save.
    bool (*take)(void *user, BootStateBulk kind, size_t at, const uint8_t *bytes, size_t length,
                 const uint32_t *changed);
};

// The writer's sink: a file, or a growing buffer. Raw: no section is compressed. A bulk sink (raw
// buffers only) takes the large payloads.
struct BootStateWriter {
    FILE *file;
    uint8_t *data;
    size_t used;
    size_t capacity;
    bool raw;
    const BootStateBulkSink *bulk;
};

// Results are 1 on success, 0 on failure. `bios` and `entry` go into (or are checked against) header words
// 2 and 3.
int boot_state_save(CPUState *ctx, uint32_t bios, uint32_t entry, const char *path);
int boot_state_save_buffer_raw(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **data, size_t *size);
int boot_state_save_buffer(CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **data, size_t *size);
// A raw snapshot without its large payloads, which go to the sink: the bytes are a state only once the
// sink's payloads are put back at their places.
int boot_state_save_buffer_bulk(CPUState *ctx, uint32_t bios, uint32_t entry, const BootStateBulkSink *sink,
                                uint8_t **data, size_t *size);
int boot_state_save_to(BootStateWriter *writer, CPUState *ctx, uint32_t bios, uint32_t entry);

// Header compatibility; `reason` (may be null) gets the comma-separated reasons of a refusal.
int boot_state_check_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, char *reason,
                            size_t reason_size);
// Checks, validates every section, then applies them; the CPU context is restored into ctx. `applied`, when
// given, tells whether a failed load had begun changing the machine (a device refusing a payload that
// validated); the buffer stays the caller's.
int boot_state_load_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, CPUState *ctx,
                           bool *applied = nullptr);
int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *ctx, bool *applied = nullptr);
int boot_state_parse_header(const uint8_t *data, size_t size, BootStateHeader *header);
// The layout cookie of the running machine (mod memory, RAM size and this build's layout).
uint32_t boot_state_layout_cookie(void);

// A resumed PC must be one of these: not 0, word aligned, dispatchable, not an exception vector.
bool boot_state_pc_resumable(uint32_t pc);

// The one-shot capture at the start of the game proper.
void boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry);
void boot_state_trigger_capture(CPUState *ctx);

// The raw snapshots' VRAM mirror: rows the last one copied (512: all) and whether it copied dirty rows only.
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);
