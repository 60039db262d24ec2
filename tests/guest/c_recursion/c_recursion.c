// Recursion: calls that nest deep in guest code while the host stack stays flat.
#include "ktest.h"

// Runs four shapes of recursion (two calls per level, a call as another call's argument, a
// procedure that carries a trace pointer down, and a pair calling each other) and compares the
// results with known values before reporting them.
static uint32_t fib(uint32_t n)
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

// Ends because each call lowers m, or keeps m and lowers n; ackermann(2, 3) is 2 * 3 + 3 = 9.
static uint32_t ackermann(uint32_t m, uint32_t n)
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static uint32_t s_moves;

// Moving n discs takes 2^n - 1 moves, 1023 for 10. The trace depends on the order of the moves
// too, which the count alone would not show.
static void hanoi(uint32_t n, uint32_t from, uint32_t to, uint32_t via, uint32_t *trace)
{
    if (n == 0)
        return;
    hanoi(n - 1, from, via, to, trace);
    ++s_moves;
    *trace = (*trace * 31u) ^ (from * 3u + to);
    hanoi(n - 1, via, to, from, trace);
}

// Mutual recursion through two functions.
static int is_odd(uint32_t n);
static int is_even(uint32_t n)
{
    return n == 0 ? 1 : is_odd(n - 1);
}
static int is_odd(uint32_t n)
{
    return n == 0 ? 0 : is_even(n - 1);
}

int main(void)
{
    ktest_begin();
    const uint32_t f = fib(20);
    ktest_check(1, f == 6765);
    const uint32_t a = ackermann(2, 3);
    ktest_check(2, a == 9);
    uint32_t trace = 1;
    hanoi(10, 1, 3, 2, &trace);
    ktest_check(3, s_moves == 1023);
    ktest_check(4, is_even(100) && !is_even(77) && is_odd(301));
    ktest_result(f);
    ktest_result(a);
    ktest_result(ackermann(3, 3));
    ktest_result(s_moves);
    ktest_result(trace);
    return ktest_end();
}
