// Basic integer work: arithmetic, shifts, loads and stores of every width, a small loop.
#include "ktest.h"

static volatile uint8_t bytes[8] __attribute__((aligned(4))) = {0x81, 0x02, 0x83, 0x04, 0xF5, 0x06, 0x07, 0x88};

static uint32_t fib(uint32_t n)
{
    uint32_t a = 0, b = 1;
    while (n--) {
        uint32_t t = a + b;
        a = b;
        b = t;
    }
    return a;
}

int main(void)
{
    ktest_begin();
    ktest_check(1, fib(20) == 6765);
    ktest_check(2, (int8_t)bytes[0] == -127);
    ktest_check(3, *(volatile int16_t *)&bytes[4] == (int16_t)0x06F5);
    ktest_check(4, *(volatile uint32_t *)&bytes[4] == 0x880706F5u);
    ktest_check(5, ((int32_t)0x80000000 >> 31) == -1);
    ktest_check(6, (0x80000000u >> 31) == 1);
    ktest_result(fib(30));
    ktest_result((uint32_t)(int8_t)bytes[2]);
    ktest_result(*(volatile uint32_t *)&bytes[0]);
    return ktest_end();
}
