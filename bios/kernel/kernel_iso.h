/* kernel_iso.h: ISO 9660 pieces of the cdrom: device, read bytewise from 2048-byte sectors. Portable C. */
#ifndef KERNEL_ISO_H
#define KERNEL_ISO_H
#include <stddef.h>
#include <stdint.h>

typedef struct IsoEntry {
    uint32_t lba;
    uint32_t size;
    int is_dir;
    char name[32]; /* without ";1" */
} IsoEntry;

/* Sector 16 must start with 01 "CD001"; the root record sits at offset 156. Returns 1 on success. */
int iso_read_root(const uint8_t *pvd, uint32_t *lba, uint32_t *size);
/* Decodes the directory record at offset *pos of a sector; advances *pos. Returns 1 for a record,
 * 0 at the end of the sector's records. The "." and ".." records come back with empty names. */
int iso_next_record(const uint8_t *sector, size_t *pos, IsoEntry *out);
/* Compares one path component with a record name: case-insensitive, ";version" and a lone final dot
 * ignored on both sides. */
int iso_name_equal(const char *component, size_t length, const char *record_name);
/* '?' matches one character, '*' the rest; case-insensitive when fold is set. */
int k_pattern_match(const char *pattern, const char *name, int fold);

#endif
