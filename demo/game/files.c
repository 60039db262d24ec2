/* files.c: reading data files. */
#include "files.h"

#include "openbios.h"

/* Seeking to the end gives the size, so an oversized file is refused before any byte reaches dst;
   a short read also returns -1. */
int32_t file_load(const char *name, void *dst, uint32_t capacity)
{
    int fd = bios_open(name, 1);
    if (fd < 0)
        return -1;
    int32_t size = bios_lseek(fd, 0, 2);
    if (size < 0 || (uint32_t)size > capacity || bios_lseek(fd, 0, 0) != 0) {
        bios_close(fd);
        return -1;
    }
    int32_t got = bios_read(fd, dst, size);
    bios_close(fd);
    return got == size ? size : -1;
}
