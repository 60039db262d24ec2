/* kernel.h: the OpenBIOS kernel's internal interface (guest only). The portable pieces have their
 * own headers: kernel_string.h, kernel_printf.h, kernel_heap.h, kernel_events.h, kernel_exe.h,
 * kernel_iso.h, kernel_cardfs.h. */
#ifndef KERNEL_H
#define KERNEL_H
#include <stddef.h>
#include <stdint.h>

#include "kernel_events.h"
#include "kernel_exe.h"
#include "kernel_heap.h"
#include "kernel_layout.h"
#include "kernel_printf.h"
#include "kernel_string.h"

#define NORETURN __attribute__((noreturn))
/* ROM code is reached from RAM (and RAM from ROM) by JALR. */
#define ROM_CALL __attribute__((long_call))

/* ---- kernel_entry.S ---- */
extern void exception_entry(void);
NORETURN void return_from_exception(void);
extern void a0_dispatch(void), b0_dispatch(void), c0_dispatch(void);
int k_setjmp(uint32_t *buf);
NORETURN void k_longjmp(uint32_t *buf, int value);
int k_exec(ExeHeader *hdr, uint32_t p1, uint32_t p2);
int change_thread_syscall(uint32_t unused, uint32_t tcb);
NORETURN void kernel_call_on_stack(void *fn, uint32_t sp, uint32_t arg0, uint32_t arg1);

/* ---- ROM routines (rom_entry.S, rom_boot.c) ---- */
ROM_CALL void flush_cache(void);
ROM_CALL NORETURN void halt_loop(void);
ROM_CALL NORETURN void rom_boot_disc(void);

/* ---- kernel_console.c ---- */
void console_init(void);
void console_putc(int c); /* the one routine all console output passes through */
int k_putchar(int c);
int k_puts(const char *s);
int k_printf(const char *format, ...);

/* ---- kernel_system.c ---- */
extern volatile uint32_t g_kernel_in_exception;
NORETURN void kernel_halt(void);
NORETURN void k_exit(int code);
NORETURN void system_error(int type, int code);
NORETURN void system_error_unresolved(void);
uint32_t kernel_not_provided(uint32_t vector, uint32_t number);
uint32_t get_system_info(uint32_t index);
void set_mem(uint32_t megabytes);
uint32_t k_no_effect(void);

/* ---- kernel_init.c: pool, vectors, chains, configuration ---- */
typedef struct ChainElem {
    uint32_t next;
    uint32_t second;
    uint32_t first;
    uint32_t unused;
} ChainElem;

typedef struct KernelConfig {
    uint32_t events;
    uint32_t tcbs;
    uint32_t stack;
} KernelConfig;

extern KernelConfig g_kernel_config;
extern uint32_t g_exit_default[12];
extern uint32_t *g_exit_current;

void kernel_init(void);
void kernel_reset_pool(void); /* SetConf's reallocation with g_kernel_config */
void sys_init_memory(uint32_t base, uint32_t size);
void *alloc_kernel_memory(uint32_t size);
void free_kernel_memory(void *p);
void install_exception_handlers(void);
/* The vector at 0x80 is still the kernel's (a program may have put its own there). */
int kernel_vector_installed(void);
void init_a0_b0_c0_vectors(void);
void chain_enqueue(uint32_t prio, ChainElem *e);
int chain_dequeue(uint32_t prio, ChainElem *e);
/* The element a chain runs first (0 when empty). */
const ChainElem *chain_head(uint32_t prio);
void enqueue_default_elements(void);
void set_irq_auto_ack(uint32_t irq, uint32_t on);
uint32_t *set_default_exit(void);
void set_custom_exit(uint32_t *buf);
int free_evcb_index(void);
int free_tcb_index(void);
void **get_b0_table(void);
void **get_c0_table(void);
void set_conf(uint32_t events, uint32_t tcbs, uint32_t stack);
void get_conf(uint32_t *events, uint32_t *tcbs, uint32_t *stack);

/* ---- kernel_exception.c ---- */
NORETURN void kernel_exception(uint32_t *tcb);
uint32_t default_irq_element(void);

/* ---- kernel_thread.c ---- */
void threads_bind(uint32_t base, uint32_t count);
uint32_t thread_current_tcb(void);
uint32_t thread_open(uint32_t pc, uint32_t sp, uint32_t gp);
int thread_close(uint32_t handle);
int thread_change(uint32_t handle);
void thread_exit_routine(void);

/* ---- kernel_timer.c ---- */
int rcnt_set(uint32_t t, uint32_t target, uint32_t flags);
uint32_t rcnt_get(uint32_t t);
int rcnt_start(uint32_t t);
int rcnt_stop(uint32_t t);
int rcnt_reset(uint32_t t);
uint32_t rcnt_change_clear(uint32_t t, uint32_t flag);
void timer_elements_enqueue(void);

/* ---- kernel_gpu.c ---- */
void gpu_send_gp1(uint32_t word);
uint32_t gpu_get_status(void);
int gpu_sync(void);
int gpu_cw(uint32_t word);
int gpu_cwb(const uint32_t *src, uint32_t count);
void gpu_dw(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src);
void gpu_send_dma(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint32_t *src);
int gpu_send_linked_list(const uint32_t *list);
void gpu_abort_dma(void);

/* ---- kernel_sio.c: pads and card sectors ---- */
int pad_init(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
int pad_start(void);
int pad_stop(void);
uint32_t pad_change_clear(uint32_t flag);
void pad_reset(void);
void card_driver_init(uint32_t pads_with_cards);
int card_driver_start(void);
int card_driver_stop(void);
int card_sector_read(uint32_t port, uint32_t sector, uint8_t *buf);
int card_sector_write(uint32_t port, uint32_t sector, const uint8_t *buf);
uint32_t card_status(uint32_t slot);
int card_info(uint32_t port);
int card_new(void);
uint32_t card_chan(void);
int card_write_test(uint32_t port);
void card_auto(uint32_t flag);
/* Result of the last sector transfer: 0 ok, else the spec of the failure event. */
enum { CARD_IO_OK = 0, CARD_IO_NO_CARD = 0x100, CARD_IO_NEW = 0x2000, CARD_IO_ERROR = 0x8000 };
uint32_t card_last_result(uint32_t port);

/* ---- devices: kernel_file.c, kernel_cdrom.c, kernel_card.c ---- */
typedef struct DirEntry {
    char name[20];
    uint32_t attr;
    uint32_t size;
    uint32_t next;
    uint32_t head;
    uint32_t system;
} DirEntry;

typedef struct Fcb {
    uint32_t mode;    /* 0 closed; open flags otherwise */
    uint32_t device;  /* DEV_* */
    uint32_t unit;    /* card port 0x00 / 0x10 */
    uint32_t pos;
    uint32_t size;
    uint32_t first;   /* CD LBA or first card block */
    uint32_t error;
    uint32_t spare[4];
} Fcb;

enum { DEV_TTY = 1, DEV_CDROM = 2, DEV_CARD = 3 };
enum { ERR_OK = 0, ERR_NOENT = 2, ERR_BADF = 9, ERR_IO = 0x10, ERR_EXIST = 0x11, ERR_NODEV = 0x13,
       ERR_INVAL = 0x16, ERR_NFILE = 0x18, ERR_NOSPC = 0x1C };

extern uint32_t g_errno;
void files_init(void);    /* closes every file */
void files_publish(void); /* FCB and DCB pairs in the table of tables */
int file_open(const char *name, uint32_t mode);
int file_lseek(int fd, int32_t offset, int whence);
int file_read(int fd, void *dst, int32_t length);
int file_write(int fd, const void *src, int32_t length);
int file_close(int fd);
int file_ioctl(int fd, uint32_t cmd, uint32_t arg);
int file_isatty(int fd);
int file_getc(int fd);
int file_putc(int c, int fd);
int k_getchar(void);
char *k_gets(char *s);
DirEntry *file_firstfile(const char *pattern, DirEntry *out);
DirEntry *file_nextfile(DirEntry *entry);
int file_rename(const char *from, const char *to);
int file_erase(const char *name);
int file_undelete(const char *name);
int file_format(const char *device);
int file_cd(const char *path);
uint32_t get_errno(void);
uint32_t get_error(int fd);
/* Splits "dev:path": returns DEV_* and the unit, and points *path past the colon; 0 for an unknown device. */
int file_device_of(const char *name, uint32_t *unit, const char **path);

/* CD-ROM driver and cdrom: device */
int cd_init(void);
int cd_remove(void);
int cd_get_status(void);
int cd_read_sectors(uint32_t count, uint32_t lba, void *dst);
int cd_async_seek(const uint8_t *bcd);
int cd_async_get_status(uint8_t *dst);
int cd_async_read(uint32_t count, void *dst, uint32_t mode);
int cd_async_set_mode(uint32_t mode);
int cd_int5_error(uint8_t *status, uint8_t *code);
int cd_get_lbn(const char *name);
uint32_t cd_irq_element(void);
void cd_element_enqueue(void);
int cd_lookup(const char *path, uint32_t *lba, uint32_t *size);
int cd_file_read(Fcb *f, void *dst, uint32_t length);
DirEntry *cd_dir_first(const char *pattern, DirEntry *out);
DirEntry *cd_dir_next(DirEntry *out);

/* bu: device */
void bu_init(void);
void bu_drop_cache(uint32_t port);
int bu_open(Fcb *f, const char *path, uint32_t mode);
int bu_read(Fcb *f, void *dst, uint32_t length);
int bu_write(Fcb *f, const void *src, uint32_t length);
DirEntry *bu_dir_first(uint32_t port, const char *pattern, DirEntry *out);
DirEntry *bu_dir_next(DirEntry *out);
int bu_rename(uint32_t port, const char *from, const char *to);
int bu_erase(uint32_t port, const char *name);
int bu_undelete(uint32_t port, const char *name);
int bu_format(uint32_t port);
uint32_t bu_set_find_mode(uint32_t mode);
uint32_t bu_get_find_mode(void);

/* ---- kernel_loader.c ---- */
int exe_load_test(const char *name, ExeHeader *hdr);
int exe_load(const char *name, ExeHeader *hdr);
NORETURN void exe_load_exec(const char *name, uint32_t base, uint32_t offset);
NORETURN void exe_run_boot(const char *name, uint32_t stack);
NORETURN void exe_start_boot(ExeHeader *hdr, uint32_t stack);
void k_boot(void);

/* ---- kernel_tables.c ---- */
extern void *g_a0_table[KL_A0_COUNT];
extern void *g_b0_table[KL_B0_COUNT];
extern void *g_c0_table[KL_C0_COUNT];

#endif
