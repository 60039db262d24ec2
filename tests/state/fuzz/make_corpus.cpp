// Writes the seed states of the state reader's fuzz corpus into a folder: the test machine's state in
// compressed form (with a little of everything set), its version 8 form without section 18, and a header
// alone. Run by hand when the format changes: state_fuzz_corpus tests/state/fuzz/corpus/fuzz_boot_state
#include "state/boot_state.h"
#include "tests/state/state_machine.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr uint32_t k_bios = 0x1234ABCD, k_entry = 0x80010000;

void write(const std::string &path, const uint8_t *data, size_t size)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(data, 1, size, f) != size) {
        std::fprintf(stderr, "state_fuzz_corpus: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: state_fuzz_corpus FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    CPUState cpu;
    state_machine_boot(&cpu);
    for (uint32_t i = 0; i < 4096; ++i) memory_get_ram_ptr()[0x10000 + i] = uint8_t(i * 7);
    for (uint32_t r = 1; r < 32; ++r) cpu.gpr[r] = r * 0x01010101u;
    gpu_get_vram()[1234] = 0x7C1F;
    spu_get_ram_ptr()[4096] = 0x55;
    uint8_t *data = nullptr;
    size_t size = 0;
    if (!boot_state_save_buffer(&cpu, k_bios, k_entry, &data, &size))
        return 1;
    write(dir + "/state_v9", data, size);
    write(dir + "/header_only", data, k_boot_state_header_bytes);
    // Version 8: the game-started section (the last one) is optional; the section count says one fewer.
    BootStateHeader h{};
    boot_state_parse_header(data, size, &h);
    const size_t last = size - (k_boot_state_section_header_bytes + 4);
    const uint32_t version = 8, count = h.section_count - 1;
    std::memcpy(data + 4, &version, 4);
    std::memcpy(data + 28, &count, 4);
    write(dir + "/state_v8", data, last);
    std::free(data);
    std::printf("state_fuzz_corpus: wrote 3 seeds to %s\n", dir.c_str());
    return 0;
}
