// Speed of the generator on a 512 KiB synthetic image: 2,000 functions with loops, calls, loads and
// stores, and a jump table in every fourth, discovered from the entry point and emitted as C++ units.
#include "recompiler/recomp_analysis.h"
#include "recompiler/recomp_emit.h"
#include "recompiler/recomp_image.h"
#include "tests/recompiler/mips_encode.h"

#include <benchmark/benchmark.h>

using namespace enc;

namespace {

// Builds a MIPS image in memory once, then times image construction, analysis and emission
// together. Functions sit in fixed 64-word slots, so a callee's address follows from its index
// alone. Branch distances inside a function are counted by hand, so adding or removing an
// instruction means recounting the targets that span it.
constexpr uint32_t k_base = 0x80010000;
constexpr uint32_t k_functions = 2000;
constexpr uint32_t k_function_words = 64;
constexpr uint32_t k_code_words = k_functions * k_function_words;

std::vector<uint32_t> synthetic_image()
{
    std::vector<uint32_t> w(k_code_words + k_functions, 0); // code, then one table area
    const uint32_t tables = k_base + k_code_words * 4;
    uint32_t table_next = tables;
    for (uint32_t f = 0; f < k_functions; ++f) {
        const uint32_t start = k_base + f * k_function_words * 4;
        uint32_t at = start;
        // Writes at the current address and only then steps it, so a branch encoder given that
        // address sees the one its own word lands on.
        auto put = [&](uint32_t word) {
            w[(at - k_base) / 4] = word;
            at += 4;
        };
        // The modulo keeps callees inside the image: function 1999 calls 0, and function 2 calls 7
        // * 2 + 3 = 17.
        const uint32_t callee_a = k_base + ((f + 1) % k_functions) * k_function_words * 4;
        const uint32_t callee_b = k_base + ((7 * f + 3) % k_functions) * k_function_words * 4;
        put(addiu(sp, sp, -32));
        put(sw(ra, 28, sp));
        put(sw(s0, 24, sp));
        const uint32_t loop = at;
        put(lw(t0, 0, a0));
        put(addiu(a0, a0, 4));
        put(addu(v0, v0, t0));
        put(sltiu(t1, t0, 5));
        // Five words on from the branch: past its delay slot, the call with its delay slot, and
        // the store, onto the decrement of a1, so the loop still counts down when the call is
        // skipped.
        const uint32_t skip = at + 4 * 5;
        put(beq(t1, zero, at, skip));
        put(nop);
        put(jal(f % 2 ? callee_a : callee_b));
        put(nop);
        put(sw(v0, 4, a0));
        put(addiu(a1, a1, -1));
        put(bne(a1, zero, at, loop));
        put(nop);
        // 500 functions qualify at 16 bytes each, which fills the 8,000 reserved bytes exactly.
        if (f % 4 == 0 && table_next + 16 <= tables + k_functions * 4) {
            // Counted from here, the cases start at word 10, four of 3 words each reach the
            // default at 22, and its two words end at 24.
            const uint32_t end = at + 4 * 24;
            const uint32_t def = at + 4 * 22;
            put(sltiu(t1, a2, 4));
            put(beq(t1, zero, at, def));
            put(sll(t2, a2, 2));
            put(lui(at, table_next >> 16));
            put(addiu(at, at, int32_t(int16_t(table_next & 0xFFFF))));
            put(addu(at, at, t2));
            put(lw(at, 0, at));
            put(nop);
            put(jr(at));
            put(nop);
            for (uint32_t k = 0; k < 4; ++k) {
                w[(table_next - k_base) / 4 + k] = at;
                put(addiu(v0, v0, int32_t(k + 1)));
                put(j(end));
                put(nop);
            }
            put(addiu(v0, zero, 0));
            put(nop);
            table_next += 16;
        }
        put(lw(ra, 28, sp));
        put(lw(s0, 24, sp));
        put(jr(ra));
        put(addiu(sp, sp, 32));
    }
    return w;
}

void BM_GenerateSyntheticImage(benchmark::State &state)
{
    const std::vector<uint32_t> words = synthetic_image();
    RecompOptions options;
    options.exe_path = "synthetic.exe";
    options.unit_count = 16;
    uint64_t bytes = 0;
    uint32_t functions = 0;
    for (auto _ : state) {
        const RecompImage image = recomp_image_from_words(k_base, words, k_base);
        const RecompProgram program = recomp_analyse(image, options);
        const auto files = recomp_emit_game(image, program, options, "SYNTH");
        // Restarted in each iteration, so the counter reports one run's output and not a sum.
        bytes = 0;
        for (const auto &f : files)
            bytes += f.content.size();
        functions = uint32_t(program.functions.size());
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["image_bytes"] = double(words.size() * 4);
    state.counters["functions"] = double(functions);
    state.counters["output_bytes"] = double(bytes);
}

} // namespace

BENCHMARK(BM_GenerateSyntheticImage)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
