// Fuzz target: the --input script, as text and as a file; a parsed script is played for its frames.
#include "host/input_script.h"
#include "tests/fuzz/fuzz_files.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<HostInputStep> steps;
    char error[256];
    if (host_input_script_parse(text.c_str(), &steps, error, sizeof error) == 0) {
        for (size_t i = 1; i < steps.size(); ++i)
            if (steps[i].frame < steps[i - 1].frame)
                __builtin_trap();  // frames must not go down
    }
    const std::filesystem::path path = fuzz_files::put("input.txt", data, size);
    if (host_input_script_load(path.c_str(), error, sizeof error) == 0)
        for (uint64_t frame = 0; frame < 8; ++frame)
            (void)host_input_script_pad(frame * 97);
    host_input_script_reset();
    return 0;
}
