// input/psx_pad_apply.h — the host's pad record for one port and frame, and the bridge that hands it to the
// emulated pad. The same eight bytes are what netplay exchanges and the self-check records.
#pragma once
#include <cstdint>

struct PsxNetPad {
    uint16_t buttons;  // active low, 0xFFFF: nothing pressed
    uint8_t axis[4];   // left x, left y, right x, right y (0x80 centre); NeGcon: twist, L, I, II
    uint8_t type;      // 0 digital, 1 analog, 2 JogCon, 3 NeGcon; above 3 reads as 0
    uint8_t valid;     // 1 when sampled
};
static_assert(sizeof(PsxNetPad) == 8, "PsxNetPad is eight bytes without padding");

inline constexpr PsxNetPad k_psx_net_pad_neutral = {0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 0};

// Buttons and sticks take effect at the guest's next poll; a type change waits for the pad protocol's safe
// point and for the game's analog lock.
void psx_pad_apply_to_sio(int32_t port, const PsxNetPad *pad);
