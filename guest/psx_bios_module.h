// guest/psx_bios_module.h — BIOS backends built at run time from a user's dump: a recognised dump is
// compiled once into a shared object by the build script of the toolchain folder beside the executable,
// cached, loaded, checked and registered like a built-in backend.
#pragma once
#include <cstddef>
#include <cstdint>

struct CPUState;
struct psx_bios_backend;
struct OverlayBiosModule;

// Interface tags a module must carry.
inline constexpr uint32_t k_psx_bios_module_abi = 0x20001;
inline constexpr uint32_t k_psx_bios_module_codegen_hash = 0x0BEA7895;
inline constexpr int k_psx_bios_module_flavor = 2;
inline constexpr uint32_t k_psx_bios_module_dump_bytes = 524288;

// The runtime's BIOS table, handed to the module's init beside the overlay table. The first word is the
// size of the record, the second is 0. (A module reaches the runtime through the overlay table; it
// checks this record's size.)
struct PsxBiosModuleCallbacks {
    uint32_t size;
    uint32_t reserved;
    void (*arith_overflow)(CPUState *ctx);
    void (*break_trap)(CPUState *ctx, uint32_t code, uint32_t pc);
    void (*unaligned_access)(CPUState *ctx, uint32_t address, uint32_t pc);
    void (*rfe_escape_check)(CPUState *ctx);
    int (*dirty_ram_dispatch)(CPUState *ctx, uint32_t address, uint32_t return_address);
    int (*dirty_ram_is_dirty)(uint32_t address);
    int (*dirty_ram_text_native_ok)(uint32_t address);
    int (*kernel_bless_dispatchable)(uint32_t address);
    int (*game_address_in_text)(uint32_t address);
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(CPUState *ctx, uint32_t address);
    void (*debug_server_trace_dispatch)(uint32_t address);
    void (*debug_server_log_probe)(uint32_t probe_address, CPUState *ctx);
    void (*segment_miss_record_kind)(uint32_t address, uint32_t expected_home, uint32_t r31, uint32_t r29,
                                     uint32_t frame, int kind);
    int (**bios_hle_hook)(CPUState *ctx, uint32_t physical_address);
    int32_t *dispatch_depth;
    uint64_t *dispatch_static_hits;
    uint32_t *debug_current_func_addr;
    uint64_t *bail_flattened;
    uint32_t *ram_mask;
    uint64_t *host_frame_counter;
};
static_assert(sizeof(PsxBiosModuleCallbacks) == 176);

// The exports of a module.
extern "C" {
typedef uint32_t (*PsxBiosModuleAbiFn)(void);
typedef uint32_t (*PsxBiosModuleCodegenHashFn)(void);
typedef int (*PsxBiosModuleInitFn)(const void *overlay_callbacks, const PsxBiosModuleCallbacks *bios_callbacks);
typedef const OverlayBiosModule *(*PsxBiosModuleBackendFn)(void);
}

// Recognised dumps: 524,288 bytes with one of these CRC-32 values.
struct PsxBiosModuleKnownDump {
    uint32_t crc32;
    const char *stem;
    const char *display_id;
};
extern const PsxBiosModuleKnownDump k_psx_bios_module_known_dumps[];
extern const uint32_t k_psx_bios_module_known_dump_count;

// Files of the toolchain folder "<executable directory>/overlay_toolchain".
struct PsxBiosModuleToolchain {
    char root[1024];
    char python[1100];
    char build_script[1100];
    char generator[1100];
    char tcc[1100];
    char compiler_txt[1100];
    char gcc[1100];  // the gcc that compiler.txt names, or empty
    int tcc_available;
    int gcc_available;
};
// 1 when the three required files exist and a compiler is available; the record is filled either way.
int psx_bios_module_probe_toolchain(const char *exe_dir, PsxBiosModuleToolchain *out);

int psx_bios_module_supported(const char *exe_dir);
const char *psx_bios_module_known_id(uint32_t crc32, uint32_t size);
int psx_bios_module_cache_path(const char *exe_dir, const char *stem, uint32_t crc32, char *out, size_t out_size);
int psx_bios_module_is_cached(const char *dump_path, const char *exe_dir);
const psx_bios_backend *psx_bios_module_load(const char *module_path, char *error, size_t error_size);
// The backend of a module's description: its rows under the runtime's BIOS dispatcher, registered. Null
// with the reason ("module descriptor incomplete", "backend registry full") in error.
const psx_bios_backend *psx_bios_module_adopt(const OverlayBiosModule *module, char *error, size_t error_size);
const psx_bios_backend *psx_bios_module_acquire(const char *dump_path, const char *exe_dir, int build, char *error,
                                                size_t error_size);
void psx_bios_module_set_progress(void (*callback)(void *context, const char *text, float fraction), void *context);
const char *psx_bios_module_last_message(void);
void psx_bios_module_fill_callbacks(PsxBiosModuleCallbacks *out);

// The progress fraction and display text of one line of the build script's output; 0 for a line that
// is skipped (empty, or an opcode 0x2F note).
int psx_bios_module_progress_line(const char *line, char *text, size_t text_size, float *fraction);
