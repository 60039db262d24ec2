/* files.h: whole files read from the disc through the kernel's cdrom: device. */
#ifndef VD_FILES_H
#define VD_FILES_H
#include <stdint.h>

/* Reads the file into dst (word-aligned, `capacity` bytes). Returns its size, or -1 when it is
 * missing, larger than capacity or cannot be read. */
int32_t file_load(const char *name, void *dst, uint32_t capacity);

#endif
