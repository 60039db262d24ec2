// Host build of the guest test programs: the same result block as the guest's ktest.h, kept in host
// memory, so the program's C can be compiled and run natively and its results compared word by word.
#pragma once
#include <stdint.h>

#define KTEST_BLOCK_ADDRESS 0x801FFF80u
#define KTEST_MAGIC 0x5453544Bu /* "KTST" */

enum { KTEST_RUNNING = 0, KTEST_PASS = 1, KTEST_FAIL = 2 };

typedef struct KTestBlock {
    uint32_t magic;
    uint32_t status;       // KTEST_*
    uint32_t passed;       // checks that held
    uint32_t failed;       // checks that did not
    uint32_t first_failed; // id of the first failed check, 0 when none
    uint32_t result_count; // words used in results[]
    uint32_t results[26];  // program-defined result words, compared with the host build
} KTestBlock;

#ifdef __cplusplus
extern "C" {
#endif
extern volatile KTestBlock g_ktest_host_block;
// The program's own main(), renamed for the host build.
int ktest_host_main(void);
#ifdef __cplusplus
}
#endif
#define KTEST_BLOCK (&g_ktest_host_block)

// The program's side (C only).
#ifndef __cplusplus
static inline void ktest_begin(void)
{
    volatile KTestBlock *b = KTEST_BLOCK;
    b->magic = KTEST_MAGIC;
    b->status = KTEST_RUNNING;
    b->passed = b->failed = b->first_failed = b->result_count = 0;
}

static inline void ktest_check(uint32_t id, int ok)
{
    volatile KTestBlock *b = KTEST_BLOCK;
    if (ok) {
        b->passed++;
    } else {
        if (!b->failed)
            b->first_failed = id;
        b->failed++;
    }
}

static inline void ktest_result(uint32_t value)
{
    volatile KTestBlock *b = KTEST_BLOCK;
    if (b->result_count < 26)
        b->results[b->result_count] = value;
    b->result_count++;
}

static inline int ktest_end(void)
{
    volatile KTestBlock *b = KTEST_BLOCK;
    b->status = b->failed ? KTEST_FAIL : KTEST_PASS;
    return (int)b->status;
}
#endif
