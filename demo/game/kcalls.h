/* kcalls.h: the kernel calls the game needs beyond those of openbios.h (stubs in kcalls.S). */
#ifndef VD_KCALLS_H
#define VD_KCALLS_H
#include <stdint.h>

int kc_cd_init(void);                                           /* A(54h) */
int kc_cd_get_lbn(const char *name);                            /* A(A4h): LBA or -1 */
int kc_cd_read_sector(int count, int lba, void *dst);           /* A(A5h): count or -1 */
int kc_cd_async_seek(const uint8_t *bcd_msf);                   /* A(78h) */
int kc_cd_async_read(int count, void *dst, uint32_t mode);      /* A(7Eh) */
void kc_bu_init(void);                                          /* A(55h) */
void kc_init_card(int pads_with_cards);                         /* B(4Ah) */
int kc_start_card(void);                                        /* B(4Bh) */
int kc_stop_card(void);                                         /* B(4Ch) */
int kc_erase(const char *name);                                 /* B(45h) */

#endif
