// Fuzz target: PS-X EXE files: header checks, payload size, the analysis guard and the text bound.
#include "guest/ps1_exe_parser.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    std::string error;
    std::optional<Korvalith::PS1Executable> exe = Korvalith::PS1ExeParser::parse_buffer(bytes, error);
    if (!exe)
        return 0;
    if (!exe->validate(error))
        __builtin_trap();  // the parser handed out an executable that does not validate
    // A text size as game.toml would give it, from the last payload word.
    uint32_t text_size = 0;
    std::memcpy(&text_size, bytes.data() + bytes.size() - 4, 4);
    (void)Korvalith::apply_static_analysis_bound(*exe, text_size, error);
    (void)Korvalith::decode_analysis_guard_bytes(exe->header, exe->payload.size());
    return 0;
}
