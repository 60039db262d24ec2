/* kernel_string.h: the kernel's C library: memory, strings, conversions, rand, qsort, bsearch.
 * Portable C: also built for the host tests. A string or buffer argument of 0 returns 0. */
#ifndef KERNEL_STRING_H
#define KERNEL_STRING_H
#include <stddef.h>
#include <stdint.h>

void *k_memcpy(void *dst, const void *src, size_t n);
void *k_memmove(void *dst, const void *src, size_t n);
void *k_memset(void *dst, int value, size_t n);
int k_memcmp(const void *a, const void *b, size_t n);
void *k_memchr(const void *s, int c, size_t n);
void k_bzero(void *dst, size_t n);
void k_bcopy(const void *src, void *dst, size_t n);
int k_bcmp(const void *a, const void *b, size_t n);

size_t k_strlen(const char *s);
char *k_strcpy(char *dst, const char *src);
char *k_strncpy(char *dst, const char *src, size_t n);
char *k_strcat(char *dst, const char *src);
char *k_strncat(char *dst, const char *src, size_t n);
int k_strcmp(const char *a, const char *b);
int k_strncmp(const char *a, const char *b, size_t n);
char *k_strchr(const char *s, int c);
char *k_strrchr(const char *s, int c);
char *k_strpbrk(const char *s, const char *accept);
size_t k_strspn(const char *s, const char *accept);
size_t k_strcspn(const char *s, const char *reject);
char *k_strtok(char *s, const char *delim);
char *k_strstr(const char *haystack, const char *needle);

int k_toupper(int c);
int k_tolower(int c);
int k_todigit(int c);
unsigned long k_strtoul(const char *s, char **end, int base);
long k_strtol(const char *s, char **end, int base);
int k_atoi(const char *s);
long k_atol(const char *s);
int k_abs(int v);
long k_labs(long v);

int k_rand(void);
void k_srand(uint32_t seed);

void k_qsort(void *base, size_t count, size_t size, int (*compare)(const void *, const void *));
void *k_bsearch(const void *key, const void *base, size_t count, size_t size,
                int (*compare)(const void *, const void *));

#endif
