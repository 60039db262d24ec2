// tests/xlate/fakes/xlate_env.h — doubles of what the text translation uses of its neighbours: 2 MiB of
// guest RAM, VRAM, the text guard's bless (recorded) and the host frame count.
#pragma once
#include <cstdint>
#include <vector>

namespace xlate_env {
struct Blessed {
    uint32_t address, length;
};
extern std::vector<Blessed> blessed;
extern uint16_t vram[512 * 1024];
}  // namespace xlate_env
