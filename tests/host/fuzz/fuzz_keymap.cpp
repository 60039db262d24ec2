// Fuzz target: config.ini's KeyMap section, and the labels of what it bound.
#include "host/host_keymap.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::filesystem::path path = fuzz_files::put("config.ini", data, size);
    host_keymap_load(path.c_str());
    char label[64];
    for (int action = 0; action < k_host_key_action_count; ++action) {
        host_keymap_label(action, label, sizeof label);
        host_keymap_label(action, label, 4);
        (void)host_keymap_binding_count(action);
        (void)host_keymap_match_event(uint32_t(action), 13, 40, 0);
    }
    return 0;
}
