// A(13h) setjmp and A(14h) longjmp: callee-saved registers come back, val 0 stays 0.
#include "ktest.h"
#include "openbios.h"

static BiosJmpBuf s_buf;
static volatile int s_depth;

static void __attribute__((noinline)) dive(int n, int value)
{
    volatile int frame[16];
    if (n < 0)
        return;
    frame[n & 15] = n;
    s_depth = n + frame[n & 15] - n;
    if (n > 0)
        dive(n - 1, value);
    else
        bios_longjmp(&s_buf, value);
}

int main(void)
{
    ktest_begin();
    volatile int passes = 0;
    register uint32_t keep asm("s3") = 0x13572468;
    __asm__ volatile("" : "+r"(keep)); /* the value really stands in s3 when setjmp saves it */
    int r = bios_setjmp(&s_buf);
    __asm__ volatile("" : "+r"(keep)); /* and is read back from s3, not from the constant */
    passes++;
    if (passes == 1) {
        ktest_check(1, r == 0);
        dive(10, 77);
    } else if (passes == 2) {
        ktest_check(2, r == 77);
        ktest_check(3, keep == 0x13572468);
        dive(3, 0);
    } else {
        ktest_check(4, r == 0); /* longjmp with 0 returns 0 */
    }
    ktest_check(5, passes == 3);
    ktest_check(6, s_buf.s[3] == 0x13572468);
    ktest_result(passes);
    return ktest_end();
}
