/* rom_syscnf.h: SYSTEM.CNF reader of the CD boot. Portable C. */
#ifndef ROM_SYSCNF_H
#define ROM_SYSCNF_H
#include <stddef.h>
#include <stdint.h>

#define SYSCNF_PATH_MAX 128
#define SYSCNF_ARG_MAX 128 /* 127 characters and the NUL */

typedef struct SysCnf {
    char boot[SYSCNF_PATH_MAX]; /* normalised: "cdrom:\\PATH\\NAME.EXT;1" */
    char argument[SYSCNF_ARG_MAX];
    uint32_t tcb;   /* 1..16 */
    uint32_t event; /* 1..64 */
    uint32_t stack;
} SysCnf;

/* Defaults: cdrom:PSX.EXE;1, 4 TCBs, 16 events, stack 0x801FFF00. */
void syscnf_defaults(SysCnf *out);
/* Reads KEY = VALUE lines over the defaults already in out; keys ignore case, the last one wins. */
void syscnf_parse(const char *text, size_t length, SysCnf *out);
/* Normalises a boot path: cdrom0: becomes cdrom:, '/' becomes '\\', upper case, ";1" added if missing. */
void syscnf_normalise_path(const char *in, size_t length, char *out, size_t out_size);

#endif
