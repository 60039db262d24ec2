/* interp/overlay_module.h — what a natively loaded module (overlay or BIOS) sees of the runtime: the ABI
 * value, the guest context's layout and the slots of the runtime table handed to overlay_init. Plain C
 * that gcc and tcc build on their own; interp/overlay_callbacks.cpp checks the layout against the
 * runtime's CPUState. */
#ifndef KORVALITH_OVERLAY_MODULE_H
#define KORVALITH_OVERLAY_MODULE_H

#include <stdint.h>

#define OVERLAY_MODULE_ABI 0x0002001Eu

/* Slots of the runtime table: functions of the runtime, or the address of a shared runtime word. */
enum OverlayModuleSlot {
    OVERLAY_SLOT_DISPATCH_CALL = 0,       /* (ctx, target, return address): a nested guest call */
    OVERLAY_SLOT_CHECK_INTERRUPTS = 1,    /* (ctx): interrupt check point */
    OVERLAY_SLOT_CHECK_INTERRUPTS_AT = 2, /* (ctx, resume address) */
    OVERLAY_SLOT_CPU_CHARGE = 3,          /* (cycles) */
    OVERLAY_SLOT_GTE_EXECUTE = 4,
    OVERLAY_SLOT_SYSCALL = 5,
    OVERLAY_SLOT_UNKNOWN_DISPATCH = 6,
    OVERLAY_SLOT_RESERVED = 7,            /* always null */
    OVERLAY_SLOT_RESTORE_STATE_ESCAPE = 8,
    OVERLAY_SLOT_CALL_BAIL = 9,           /* int32_t word */
    OVERLAY_SLOT_BAIL_FIRST = 10,         /* uint64_t word */
    OVERLAY_SLOT_BAIL_RESOLVED = 11,      /* uint64_t word */
    OVERLAY_SLOT_WS_BACKDROP_X = 12,
    OVERLAY_SLOT_WS_X_MARGIN = 13,
    OVERLAY_SLOT_WS_SPRITE_TAG = 14,
    OVERLAY_SLOT_WS_BACKDROP_VALUE = 15,
    OVERLAY_SLOT_NATIVE_BAD_ENTRY = 16,   /* (ctx, owner, address): the module cannot serve its entry */
    OVERLAY_SLOT_LOAD_WORD = 17,
    OVERLAY_SLOT_LOAD_HALF = 18,
    OVERLAY_SLOT_LOAD_BYTE = 19,
    OVERLAY_SLOT_LWC2_READ = 20,
    OVERLAY_SLOT_ICACHE_FETCH = 21,
    OVERLAY_SLOT_MULDIV_SET = 22,
    OVERLAY_SLOT_MULDIV_STALL = 23,
    OVERLAY_SLOT_MULT_LATENCY_S = 24,
    OVERLAY_SLOT_MULT_LATENCY_U = 25,
    OVERLAY_SLOT_GTE_STALL = 26,
    OVERLAY_SLOT_GTE_READ_TIMING = 27,
    OVERLAY_SLOT_SLICE_BLOCK = 28,
    OVERLAY_SLOT_GTE_READ_DATA = 29,
    OVERLAY_SLOT_GTE_READ_CTRL = 30,
    OVERLAY_SLOT_GTE_WRITE_DATA = 31,
    OVERLAY_SLOT_GTE_WRITE_CTRL = 32,
    OVERLAY_SLOT_RFE_MARK_ESCAPE = 33,
    OVERLAY_SLOT_WS_PLAYER_X_BOUND = 34,
    OVERLAY_SLOT_GTE_PRECISION_STORE_WORD = 35,
    OVERLAY_SLOT_WS_DEPTH_BOUND = 36,
    OVERLAY_SLOT_WS_PLANE_NX = 37,
    OVERLAY_SLOT_WS_XCLIP_BOUND = 38,
    OVERLAY_SLOT_WS_CULL_KEEP = 39,
    OVERLAY_SLOT_WS_ASPECT_CONE = 40,
    OVERLAY_SLOT_WS_ANGLE_WIDEN = 41,
    OVERLAY_SLOT_GAME_TEXT_NATIVE_OK = 42,
    OVERLAY_SLOT_PGXP_HOOKS = 43,         /* five functions: load, store, alu, muldiv, cop2 */
    OVERLAY_SLOT_WS_SCREEN_X_BOUND = 44,
    OVERLAY_SLOT_MOD_FUNCTION_ENTRY = 45,
    OVERLAY_SLOT_DEBUG_LAST_STORE_PC = 46, /* uint32_t word */
    OVERLAY_SLOT_WS_MASKED_REJECT = 47,
    OVERLAY_SLOT_WS_NCLIP_BRANCH = 48,
    OVERLAY_SLOT_WS_CULL_SCALE = 49,
    OVERLAY_SLOT_GTE_NCLIP_EXACT_SIGN = 50,
    OVERLAY_SLOT_MOD_INSTRUCTION = 51,
    OVERLAY_SLOT_COUNT = 52
};

enum OverlayPgxpHook {
    OVERLAY_PGXP_LOAD = 0,
    OVERLAY_PGXP_STORE = 1,
    OVERLAY_PGXP_ALU = 2,
    OVERLAY_PGXP_MULDIV = 3,
    OVERLAY_PGXP_COP2 = 4,
    OVERLAY_PGXP_HOOK_COUNT = 5
};

/* The guest context, field for field as the runtime lays it out. */
struct OverlayCpuState {
    uint32_t gpr[32];
    uint32_t pc; /* where execution goes on after the function returns; 0 = none */
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    uint32_t (*read32)(uint32_t address);
    void (*write32)(uint32_t address, uint32_t value);
    uint32_t (*read16)(uint32_t address);
    void (*write16)(uint32_t address, uint32_t value);
    uint32_t (*read8)(uint32_t address);
    void (*write8)(uint32_t address, uint32_t value);
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t load_stall[33]; /* per register; 32 = no register */
    uint8_t stall_reg;
    uint8_t prev_load_reg;
    uint8_t pending_load_reg;
    int32_t pending_load_latency;
};

#ifndef __cplusplus
typedef struct OverlayCpuState CPUState;
#endif

/* The runtime's BIOS table, the second argument of a BIOS module's init (guest/psx_bios_module.cpp
 * checks it against the runtime's record): the traps, the probe and the words the compiled BIOS form
 * reaches directly. */
#define OVERLAY_BIOS_CALLBACKS_SIZE 176u

struct OverlayBiosCallbacks {
    uint32_t size;     /* OVERLAY_BIOS_CALLBACKS_SIZE */
    uint32_t reserved; /* 0 */
    void (*arith_overflow)(struct OverlayCpuState *ctx); /* pc = the instruction; does not return */
    void (*break_trap)(struct OverlayCpuState *ctx, uint32_t code, uint32_t pc); /* does not return */
    void (*unaligned_access)(struct OverlayCpuState *ctx, uint32_t address, uint32_t pc);
    void (*rfe_escape_check)(struct OverlayCpuState *ctx);
    int (*dirty_ram_dispatch)(struct OverlayCpuState *ctx, uint32_t address, uint32_t return_address);
    int (*dirty_ram_is_dirty)(uint32_t address);
    int (*dirty_ram_text_native_ok)(uint32_t address);
    int (*kernel_bless_dispatchable)(uint32_t address);
    int (*game_address_in_text)(uint32_t address);
    int (*fntrace_is_game_started)(void);
    void (*fntrace_record)(struct OverlayCpuState *ctx, uint32_t address);
    void (*debug_server_trace_dispatch)(uint32_t address);
    void (*debug_server_log_probe)(uint32_t probe_address, struct OverlayCpuState *ctx);
    void (*segment_miss_record_kind)(uint32_t address, uint32_t expected_home, uint32_t r31, uint32_t r29,
                                     uint32_t frame, int kind);
    int (**bios_hle_hook)(struct OverlayCpuState *ctx, uint32_t physical_address);
    int32_t *dispatch_depth;
    uint64_t *dispatch_static_hits;
    uint32_t *debug_current_func_addr;
    uint64_t *bail_flattened;
    uint32_t *ram_mask;
    uint64_t *host_frame_counter;
};

/* A BIOS module: what psx_bios_module_backend returns. The runtime dispatches the rows (sorted by key,
 * keys unique) with its own BIOS dispatcher; the rest is the image record and the dispatch windows. */
#define OVERLAY_BIOS_MODULE_MAGIC 0x4D42564Bu /* "KVBM" */

struct OverlayBiosRow {
    uint32_t key;      /* physical address of the entry; the RAM kernel by its RAM address */
    uint32_t reserved; /* 0 */
    void (*function)(struct OverlayCpuState *ctx);
};

struct OverlayBiosSpecial {
    uint32_t address; /* exact virtual address */
    uint32_t reserved;
    void (*function)(struct OverlayCpuState *ctx);
};

struct OverlayBiosModule {
    uint32_t magic; /* OVERLAY_BIOS_MODULE_MAGIC */
    uint32_t size;  /* sizeof(struct OverlayBiosModule) */
    const struct OverlayBiosRow *rows;
    uint32_t row_count;
    uint32_t special_count;
    const struct OverlayBiosSpecial *specials;
    const uint32_t (*kernel_bodies)[3]; /* entry, body start, body end */
    uint32_t kernel_body_count;
    uint32_t kernel_rom_lo, kernel_rom_hi, kernel_ram_lo;
    uint32_t shell_ram_lo, shell_ram_hi, shell_rom_lo, shell_home;
    /* the image record */
    uint32_t kbless_ram_lo, kbless_ram_hi, kbless_rom_off;
    uint32_t shell_entry_phys, deliver_event_ret;
    uint32_t image_size, crc32, image_wordsum;
    uint32_t bundled;
    const char *sha256;
    const char *image_id;
};

#endif
