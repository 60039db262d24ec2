// Function pointers: a table of operations in data, callbacks passed as arguments, pointers chosen at
// run time.
#include "ktest.h"

// Makes indirect calls in three ways and checks or records the results: through a constant table
// walked by index, through a function handed to fold, and through a pointer in a struct that walk
// passes back to the callee as its state.
typedef uint32_t (*binary_op)(uint32_t, uint32_t);

static uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
static uint32_t op_sub(uint32_t a, uint32_t b) { return a - b; }
static uint32_t op_mul(uint32_t a, uint32_t b) { return a * b; }
static uint32_t op_xor(uint32_t a, uint32_t b) { return a ^ b; }
// The masks keep both shift counts within 0 to 31, since shifting by 32 is undefined in C. The
// value 32 in main gets here: both counts become 0 and a comes back unchanged.
static uint32_t op_rotl(uint32_t a, uint32_t b) { return (a << (b & 31)) | (a >> ((32 - (b & 31)) & 31)); }

static binary_op const s_ops[] = {op_add, op_sub, op_mul, op_xor, op_rotl};

static uint32_t fold(const uint32_t *values, uint32_t count, binary_op op, uint32_t seed)
{
    uint32_t acc = seed;
    for (uint32_t i = 0; i < count; ++i)
        acc = op(acc, values[i]);
    return acc;
}

struct visitor {
    void (*visit)(struct visitor *self, uint32_t value);
    uint32_t state;
};

static void visit_sum(struct visitor *self, uint32_t value) { self->state += value; }
static void visit_max(struct visitor *self, uint32_t value)
{
    if (value > self->state)
        self->state = value;
}

static void walk(const uint32_t *values, uint32_t count, struct visitor *v)
{
    for (uint32_t i = 0; i < count; ++i)
        v->visit(v, values[i]);
}

int main(void)
{
    ktest_begin();
    static const uint32_t values[] = {3, 141, 59, 26, 5, 358, 97, 9, 32, 38};
    const uint32_t n = sizeof values / sizeof values[0];
    uint32_t mixed = 0;
    for (uint32_t i = 0; i < sizeof s_ops / sizeof s_ops[0]; ++i) {
        const uint32_t r = fold(values, n, s_ops[i], 7);
        ktest_result(r);
        // Multiplying first makes the total depend on the order of the results too.
        mixed = mixed * 33u + r;
    }
    ktest_check(1, fold(values, n, op_add, 0) == 768);
    struct visitor sum = {visit_sum, 0}, max = {visit_max, 0};
    walk(values, n, &sum);
    walk(values, n, &max);
    ktest_check(2, sum.state == 768);
    ktest_check(3, max.state == 358);
    // A pointer picked by data at run time.
    binary_op chosen = s_ops[values[6] % 5];
    // values[6] is 97 and 97 % 5 is 2, which picks op_mul.
    ktest_check(4, chosen(6, 7) == 42);
    ktest_result(mixed);
    return ktest_end();
}
