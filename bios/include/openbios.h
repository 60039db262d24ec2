/* openbios.h: the OpenBIOS kernel calls for guest programs (link bios/lib/openbios_calls.S). */
#ifndef OPENBIOS_H
#define OPENBIOS_H
#include <stdint.h>

/* Gives guest programs C prototypes for the kernel's calls, with the structures and constants they
   share with it. Both sides read the structures by offset, so field order and size are fixed: this
   one is twelve words, with s at byte 12 and gp at byte 44. Handles from the open calls for files,
   events and threads are what the matching calls take later. */
typedef struct BiosJmpBuf {
    uint32_t ra, sp, fp, s[8], gp;
} BiosJmpBuf;

/* The element is linked in place through next, so it must stay in memory while it is queued. Note
   that second is stored before first. */
typedef struct BiosChainElem {
    struct BiosChainElem *next;
    void (*second)(uint32_t);
    uint32_t (*first)(void);
    uint32_t unused;
} BiosChainElem;

/* The casts keep values above INT_MAX within int; passing one as uint32_t restores the bits, so
   -268435440 becomes 0xF0000010 again. */
enum {
    BIOS_EV_MODE_CALL = 0x1000,
    BIOS_EV_MODE_MARK = 0x2000,
    BIOS_EV_CLASS_EXCEPTION = (int)0xF0000010u,
    BIOS_EV_CLASS_RCNT = (int)0xF2000000u, /* + 0..3 */
};

/* For a card file, mode bit 0x200 creates it and the upper half gives its blocks: 0x00020200 asks
   for two. */
int bios_open(const char *name, uint32_t mode);
int bios_lseek(int fd, int32_t offset, int whence);
int bios_read(int fd, void *dst, int32_t length);
int bios_write(int fd, const void *src, int32_t length);
int bios_close(int fd);
void bios_exit(int code) __attribute__((noreturn));
/* The buffer is usable only while the function that called this has not returned. */
int bios_setjmp(BiosJmpBuf *buf) __attribute__((returns_twice));
void bios_longjmp(BiosJmpBuf *buf, int value) __attribute__((noreturn));
int bios_strcmp(const char *a, const char *b);
char *bios_strcpy(char *dst, const char *src);
int bios_strlen(const char *s);
void *bios_memcpy(void *dst, const void *src, int n);
void *bios_memset(void *dst, int value, int n);
int bios_rand(void);
void bios_srand(uint32_t seed);
void *bios_malloc(uint32_t size);
void bios_free(void *p);
void *bios_calloc(uint32_t count, uint32_t size);
void *bios_realloc(void *p, uint32_t size);
void bios_init_heap(void *base, uint32_t size);
int bios_putchar(int c);
int bios_puts(const char *s);
int bios_printf(const char *format, ...);
/* Needed after writing instructions to RAM, since the instruction cache may still hold the old
   ones. */
void bios_flush_cache(void);
uint32_t bios_gpu_get_status(void);
void bios_set_conf(uint32_t events, uint32_t tcbs, uint32_t stack);
void bios_get_conf(uint32_t *events, uint32_t *tcbs, uint32_t *stack);
void bios_system_error(int type, int code) __attribute__((noreturn));
uint32_t bios_get_system_info(uint32_t index);

int bios_set_rcnt(uint32_t t, uint32_t target, uint32_t flags);
uint32_t bios_get_rcnt(uint32_t t);
int bios_start_rcnt(uint32_t t);
int bios_stop_rcnt(uint32_t t);
int bios_reset_rcnt(uint32_t t);
void bios_deliver_event(uint32_t ev_class, uint32_t spec);
uint32_t bios_open_event(uint32_t ev_class, uint32_t spec, uint32_t mode, void (*handler)(uint32_t, uint32_t));
int bios_close_event(uint32_t event);
int bios_wait_event(uint32_t event);
int bios_test_event(uint32_t event);
int bios_enable_event(uint32_t event);
int bios_disable_event(uint32_t event);
void bios_undeliver_event(uint32_t ev_class, uint32_t spec);
uint32_t bios_open_thread(void (*pc)(void), uint32_t sp, uint32_t gp);
int bios_close_thread(uint32_t handle);
int bios_change_thread(uint32_t handle);
int bios_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2);
int bios_start_pad(void);
int bios_stop_pad(void);
void bios_return_from_exception(void) __attribute__((noreturn));
BiosJmpBuf *bios_set_default_exit(void);
void bios_set_custom_exit(BiosJmpBuf *buf);
/* A card search keeps its place in the kernel, not in dirent, so starting another one ends the
   first. The entry filled in is 40 bytes. */
void *bios_firstfile(const char *pattern, void *dirent);
void *bios_nextfile(void *dirent);
void **bios_get_c0_table(void);
void **bios_get_b0_table(void);
uint32_t bios_change_clear_pad(uint32_t flag);
void bios_enqueue_int(uint32_t prio, BiosChainElem *elem);
int bios_dequeue_int(uint32_t prio, BiosChainElem *elem);
uint32_t bios_change_clear_rcnt(uint32_t t, uint32_t flag);

/* SYSCALL 1 and 2: v0 = 1 when interrupts were on. */
int bios_enter_critical(void);
/* In nested use, call this only if the matching bios_enter_critical returned 1, or interrupts come
   on inside the outer section. */
void bios_exit_critical(void);

/* Console ring of the kernel (RAM 0xB000): magic "TTY0", count, 2040 characters. */
#define BIOS_CONSOLE ((volatile uint32_t *)0x8000B000u)
#define BIOS_CONSOLE_TEXT ((volatile char *)0x8000B008u)
#define BIOS_CONSOLE_RING 2040u

#endif
