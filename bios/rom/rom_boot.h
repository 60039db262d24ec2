/* rom_boot.h: ROM-stage entry points (guest only). */
#ifndef ROM_BOOT_H
#define ROM_BOOT_H

void rom_boot_main(void) __attribute__((noreturn));
void rom_boot_disc(void) __attribute__((noreturn));
void rom_bev_report(void) __attribute__((noreturn));
void rom_call_on_stack(void (*fn)(void), unsigned sp) __attribute__((noreturn));

#endif
