/* kernel_tables.c: the A0 (0x200), B0 (0x8000) and C0 (0x8180) tables. They sit in RAM, so programs
 * may replace entries; an entry of 0 is "not provided". Kernel-internal calls bypass them, except the
 * unresolved-exception call (A0 entry 0x40, kernel_exception.c). */
#include "kernel.h"

#define F(fn) ((void *)(fn))

static void *card_find_mode_set(uint32_t mode) { return (void *)(uintptr_t)bu_set_find_mode(mode); }
static void enqueue_defaults(void) { enqueue_default_elements(); }

void *g_a0_table[KL_A0_COUNT] __attribute__((section(".table.a0"))) = {
    [0x00] = F(file_open), [0x01] = F(file_lseek), [0x02] = F(file_read), [0x03] = F(file_write),
    [0x04] = F(file_close), [0x05] = F(file_ioctl), [0x06] = F(k_exit), [0x07] = F(file_isatty),
    [0x08] = F(file_getc), [0x09] = F(file_putc), [0x0A] = F(k_todigit), [0x0C] = F(k_strtoul),
    [0x0D] = F(k_strtol), [0x0E] = F(k_abs), [0x0F] = F(k_labs), [0x10] = F(k_atoi), [0x11] = F(k_atol),
    [0x13] = F(k_setjmp), [0x14] = F(k_longjmp), [0x15] = F(k_strcat), [0x16] = F(k_strncat),
    [0x17] = F(k_strcmp), [0x18] = F(k_strncmp), [0x19] = F(k_strcpy), [0x1A] = F(k_strncpy),
    [0x1B] = F(k_strlen), [0x1C] = F(k_strchr), [0x1D] = F(k_strrchr), [0x1E] = F(k_strchr),
    [0x1F] = F(k_strrchr), [0x20] = F(k_strpbrk), [0x21] = F(k_strspn), [0x22] = F(k_strcspn),
    [0x23] = F(k_strtok), [0x24] = F(k_strstr), [0x25] = F(k_toupper), [0x26] = F(k_tolower),
    [0x27] = F(k_bcopy), [0x28] = F(k_bzero), [0x29] = F(k_bcmp), [0x2A] = F(k_memcpy), [0x2B] = F(k_memset),
    [0x2C] = F(k_memmove), [0x2D] = F(k_memcmp), [0x2E] = F(k_memchr), [0x2F] = F(k_rand), [0x30] = F(k_srand),
    [0x31] = F(k_qsort), [0x33] = F(heap_alloc), [0x34] = F(heap_free), [0x36] = F(k_bsearch),
    [0x37] = F(heap_calloc), [0x38] = F(heap_realloc), [0x39] = F(heap_init), [0x3A] = F(k_exit),
    [0x3B] = F(k_getchar), [0x3C] = F(k_putchar), [0x3D] = F(k_gets), [0x3E] = F(k_puts), [0x3F] = F(k_printf),
    [0x40] = F(system_error_unresolved), [0x41] = F(exe_load_test), [0x42] = F(exe_load), [0x43] = F(k_exec),
    [0x44] = F(flush_cache), [0x45] = F(init_a0_b0_c0_vectors), [0x46] = F(gpu_dw), [0x47] = F(gpu_send_dma),
    [0x48] = F(gpu_send_gp1), [0x49] = F(gpu_cw), [0x4A] = F(gpu_cwb), [0x4B] = F(gpu_send_linked_list),
    [0x4C] = F(gpu_abort_dma), [0x4D] = F(gpu_get_status), [0x4E] = F(gpu_sync), [0x51] = F(exe_load_exec),
    [0x54] = F(cd_init), [0x55] = F(bu_init), [0x56] = F(cd_remove), [0x70] = F(bu_init), [0x71] = F(cd_init),
    [0x72] = F(cd_remove), [0x78] = F(cd_async_seek), [0x7C] = F(cd_async_get_status),
    [0x7E] = F(cd_async_read), [0x81] = F(cd_async_set_mode), [0x94] = F(cd_int5_error), [0x9C] = F(set_conf),
    [0x9D] = F(get_conf), [0x9F] = F(set_mem), [0xA0] = F(k_boot), [0xA1] = F(system_error),
    [0xA4] = F(cd_get_lbn), [0xA5] = F(cd_read_sectors), [0xA6] = F(cd_get_status), [0xAB] = F(card_info),
    [0xAC] = F(card_info), [0xAD] = F(card_auto), [0xAF] = F(card_write_test), [0xB4] = F(get_system_info),
};

void *g_b0_table[KL_B0_COUNT] __attribute__((section(".table.b0"))) = {
    [0x00] = F(alloc_kernel_memory), [0x01] = F(free_kernel_memory), [0x02] = F(rcnt_set), [0x03] = F(rcnt_get),
    [0x04] = F(rcnt_start), [0x05] = F(rcnt_stop), [0x06] = F(rcnt_reset), [0x07] = F(event_deliver),
    [0x08] = F(event_open), [0x09] = F(event_close), [0x0A] = F(event_wait), [0x0B] = F(event_test),
    [0x0C] = F(event_enable), [0x0D] = F(event_disable), [0x0E] = F(thread_open), [0x0F] = F(thread_close),
    [0x10] = F(thread_change), [0x12] = F(pad_init), [0x13] = F(pad_start), [0x14] = F(pad_stop),
    [0x17] = F(return_from_exception), [0x18] = F(set_default_exit), [0x19] = F(set_custom_exit),
    [0x20] = F(event_undeliver), [0x32] = F(file_open), [0x33] = F(file_lseek), [0x34] = F(file_read),
    [0x35] = F(file_write), [0x36] = F(file_close), [0x37] = F(file_ioctl), [0x38] = F(k_exit),
    [0x39] = F(file_isatty), [0x3A] = F(file_getc), [0x3B] = F(file_putc), [0x3C] = F(k_getchar),
    [0x3D] = F(k_putchar), [0x3E] = F(k_gets), [0x3F] = F(k_puts), [0x40] = F(file_cd), [0x41] = F(file_format),
    [0x42] = F(file_firstfile), [0x43] = F(file_nextfile), [0x44] = F(file_rename), [0x45] = F(file_erase),
    [0x46] = F(file_undelete), [0x4A] = F(card_driver_init), [0x4B] = F(card_driver_start),
    [0x4C] = F(card_driver_stop), [0x4E] = F(card_sector_write), [0x4F] = F(card_sector_read),
    [0x50] = F(card_new), [0x54] = F(get_errno), [0x55] = F(get_error), [0x56] = F(get_c0_table),
    [0x57] = F(get_b0_table), [0x58] = F(card_chan), [0x5B] = F(pad_change_clear), [0x5C] = F(card_status),
    [0x5D] = F(card_status),
};

void *g_c0_table[KL_C0_COUNT] __attribute__((section(".table.c0"))) = {
    [0x00] = F(enqueue_defaults), [0x01] = F(enqueue_defaults), [0x02] = F(chain_enqueue),
    [0x03] = F(chain_dequeue), [0x04] = F(free_evcb_index), [0x05] = F(free_tcb_index),
    [0x06] = F(exception_entry), [0x07] = F(install_exception_handlers), [0x08] = F(sys_init_memory),
    [0x0A] = F(rcnt_change_clear), [0x0C] = F(enqueue_defaults), [0x0D] = F(set_irq_auto_ack),
    [0x12] = F(k_no_effect), [0x13] = F(k_no_effect), [0x1A] = F(card_find_mode_set), [0x1B] = F(k_no_effect),
    [0x1C] = F(k_no_effect), [0x1D] = F(bu_get_find_mode),
};
