// tests/gpu/fakes/recording_backend.h — a backend table that records every call as one line of text
// ("name a b c ..."), optionally forwarding to the software rasteriser so pixels still land in VRAM.
#pragma once
#include <string>
#include <vector>

struct psx_gpu_backend;

namespace fake {

extern std::vector<std::string> backend_calls;
extern bool                     backend_forward;  // also draw with the software rasteriser
extern bool                     backend_wide;     // fill the optional wide slots

// The recording table; install it as fake::gl_table (gr_set_backend(1)) or fake::vk_table (2).
const psx_gpu_backend *recording_backend(void);

// The recorded calls whose line starts with prefix.
std::vector<std::string> calls_named(const std::string &prefix);

}  // namespace fake
