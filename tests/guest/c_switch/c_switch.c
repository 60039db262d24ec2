// A dense switch that the compiler turns into a jump table, driven by a small byte-code machine.
#include "ktest.h"

// Interprets a small stack-machine program through a dense switch, then sums a sparse switch over
// a range wider than its cases. The opcodes number from 0 without gaps and are stored directly as
// program bytes, with operands in the byte after them. The step count is reported beside the
// result, so a wrong branch shows even if the value happens to agree.
enum { OP_PUSH, OP_ADD, OP_SUB, OP_MUL, OP_DUP, OP_SWAP, OP_DROP, OP_NEG, OP_SHL, OP_XOR, OP_JNZ, OP_OVER, OP_HALT };

static uint32_t run(const uint8_t *code, uint32_t *steps_out)
{
    // sp is the number of values held, so the top is stack[sp - 1]. Nothing checks the depth: a
    // program must stay within 16 values and push operands before using them.
    uint32_t stack[16];
    uint32_t sp = 0, pc = 0, steps = 0;
    for (;;) {
        ++steps;
        const uint8_t op = code[pc++];
        switch (op) {
        case OP_PUSH: stack[sp++] = code[pc++]; break;
        case OP_ADD: sp--; stack[sp - 1] += stack[sp]; break;
        // After the decrement stack[sp] is still the old top, the right operand: pushing 10 then 1
        // leaves 9.
        case OP_SUB: sp--; stack[sp - 1] -= stack[sp]; break;
        case OP_MUL: sp--; stack[sp - 1] *= stack[sp]; break;
        case OP_DUP: stack[sp] = stack[sp - 1]; sp++; break;
        case OP_SWAP: { const uint32_t t = stack[sp - 1]; stack[sp - 1] = stack[sp - 2]; stack[sp - 2] = t; break; }
        case OP_DROP: sp--; break;
        case OP_NEG: stack[sp - 1] = 0u - stack[sp - 1]; break;
        case OP_SHL: stack[sp - 1] <<= 1; break;
        case OP_XOR: sp--; stack[sp - 1] ^= stack[sp]; break;
        case OP_JNZ: {
            const uint8_t target = code[pc++];
            // The condition is popped whether or not the jump is taken; the target is an index
            // from the start of the code.
            if (stack[--sp])
                pc = target;
            break;
        }
        case OP_OVER: stack[sp] = stack[sp - 2]; sp++; break;
        case OP_HALT: *steps_out = steps; return sp ? stack[sp - 1] : 0;
        default: *steps_out = steps; return 0xDEADu;
        }
    }
}

// A second switch over a wider range with gaps, as table dispatch with a default.
static uint32_t classify(uint32_t c)
{
    switch (c) {
    case 10: return 1;
    case 11: return 7;
    case 12: return 3;
    case 13: return 12;
    case 15: return 5;
    case 16: return 31;
    case 17: return 2;
    case 19: return 8;
    case 20: return 4;
    default: return 0;
    }
}

int main(void)
{
    ktest_begin();
    // acc = 1, counter = 10; loop: acc = acc * 3 ^ counter, counter -= 1, while counter; then -(acc << 1).
    static const uint8_t program[] = {
        OP_PUSH, 1, OP_PUSH, 10,
        /* 4 */ OP_SWAP, OP_PUSH, 3, OP_MUL, OP_OVER, OP_XOR, OP_SWAP, OP_PUSH, 1, OP_SUB, OP_DUP, OP_JNZ, 4,
        OP_DROP, OP_SHL, OP_NEG, OP_PUSH, 5, OP_ADD, OP_HALT,
    };
    uint32_t steps = 0;
    // The loop has 10 instructions and runs 10 times; with 2 before it and 6 after, steps ends at
    // 108.
    const uint32_t r = run(program, &steps);
    ktest_result(r);
    ktest_result(steps);
    static const uint8_t bad[] = {OP_PUSH, 2, 99};
    // Operands are not counted as steps: the push is one and the unknown opcode 99 the second.
    ktest_check(1, run(bad, &steps) == 0xDEADu && steps == 2);
    uint32_t sum = 0;
    // The range takes in values below the first case, the gaps at 14 and 18, and values past 20,
    // so the default is reached from every side.
    for (uint32_t c = 0; c < 40; ++c)
        sum = sum * 7u + classify(c);
    ktest_result(sum);
    ktest_check(2, classify(16) == 31 && classify(14) == 0 && classify(9) == 0 && classify(21) == 0);
    return ktest_end();
}
