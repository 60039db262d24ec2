/* kernel_iso.c: directory records never span sectors; a zero length byte ends a sector's records. */
#include "kernel_iso.h"

/* Reads ISO 9660 volume and directory data from sectors already in memory and compares names.
   iso_next_record steps through one 2048-byte sector by the caller's pos; when it returns 0, pos
   is unchanged and the sector has no further usable record. Its names come without version and
   trailing dot, the form iso_name_equal expects on the record side. */
static uint32_t le32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static char fold_char(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

int iso_read_root(const uint8_t *pvd, uint32_t *lba, uint32_t *size)
{
    static const uint8_t k_id[6] = {1, 'C', 'D', '0', '0', '1'};
    for (int i = 0; i < 6; ++i)
        if (pvd[i] != k_id[i])
            return 0;
    *lba = le32(pvd + 156 + 2);
    *size = le32(pvd + 156 + 10);
    return 1;
}

int iso_next_record(const uint8_t *sector, size_t *pos, IsoEntry *out)
{
    size_t p = *pos;
    if (p + 34 > 2048)
        return 0;
    uint32_t length = sector[p];
    if (length < 34 || p + length > 2048)
        return 0;
    out->lba = le32(sector + p + 2);
    out->size = le32(sector + p + 10);
    out->is_dir = (sector[p + 25] & 2) != 0;
    uint32_t name_len = sector[p + 32];
    /* A name length that overruns its record is cut to the bytes the record holds. */
    if (33 + name_len > length)
        name_len = length - 33;
    size_t n = 0;
    /* Names 0 and 1 are "." and "..". */
    if (!(name_len == 1 && sector[p + 33] <= 1)) {
        for (; n < name_len && n + 1 < sizeof out->name; ++n) {
            char c = (char)sector[p + 33 + n];
            if (c == ';')
                break;
            out->name[n] = c;
        }
        /* README.;1 is stored as README. */
        if (n > 0 && out->name[n - 1] == '.')
            --n;
    }
    out->name[n] = 0;
    *pos = p + length;
    return 1;
}

int iso_name_equal(const char *component, size_t length, const char *record_name)
{
    size_t n = 0;
    while (n < length && component[n] != ';')
        ++n;
    if (n > 0 && component[n - 1] == '.')
        --n;
    size_t i = 0;
    for (; i < n; ++i)
        if (!record_name[i] || fold_char(component[i]) != fold_char(record_name[i]))
            return 0;
    /* Both must end together: SYSTEM.CNF;1 equals system.cnf, but SYSTEM does not equal
       SYSTEM.CNF. */
    return record_name[i] == 0;
}

int k_pattern_match(const char *pattern, const char *name, int fold)
{
    for (;; ++pattern, ++name) {
        char p = *pattern;
        /* The star takes the whole rest of the name and ends the match, so what follows it in the
           pattern is not looked at: A*Z matches ABC. */
        if (p == '*')
            return 1;
        if (!p)
            return !*name;
        if (!*name)
            return 0;
        if (p == '?')
            continue;
        char a = fold ? fold_char(p) : p, b = fold ? fold_char(*name) : *name;
        if (a != b)
            return 0;
    }
}
