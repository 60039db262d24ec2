/* kernel_heap.h: the program heap of A(33h) malloc, A(34h) free, A(39h) InitHeap, calloc, realloc.
 * First fit over one region; blocks are 4-byte aligned and sized in multiples of 4. Portable C. */
#ifndef KERNEL_HEAP_H
#define KERNEL_HEAP_H
#include <stddef.h>

void heap_init(void *base, size_t size); /* drops every block; size 0 leaves the heap empty */
void *heap_alloc(size_t size);           /* 0 when nothing fits, for size 0 and before heap_init */
void heap_free(void *p);                 /* 0 and pointers outside the heap are ignored */
void *heap_calloc(size_t count, size_t size);
void *heap_realloc(void *p, size_t size); /* copies min(old, new); realloc(0, n) = malloc(n) */

#endif
