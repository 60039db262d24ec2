// The state reader over arbitrary bytes: every input is checked, validated and, when it passes, applied to
// a machine set up once, as a slot load would (without resuming the guest).
#include "state/boot_state.h"
#include "tests/state/state_machine.h"

#include <cstddef>
#include <cstdint>

// The header words the corpus states carry (tools/state_corpus writes them).
constexpr uint32_t k_fuzz_bios = 0x1234ABCD, k_fuzz_entry = 0x80010000;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static CPUState cpu;
    static const bool booted = (state_machine_boot(&cpu), true);
    (void)booted;
    CPUState target = cpu;
    boot_state_load_buffer(data, size, k_fuzz_bios, k_fuzz_entry, &target);
    return 0;
}
