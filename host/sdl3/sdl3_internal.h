// host/sdl3/sdl3_internal.h — what the layer's own files share.
#pragma once

// Makes SDL2's gamepad-added events carry the new device's instance id from the moment SDL queues them
// (SDL2 queues a list index, which later additions and removals can make stale).
void sdl3_events_watch_devices(void);

namespace sdl3 {
union SDL_Event;
}
union SDL_Event;
// An SDL3-form event in SDL2's form, for SDL2 code inside the layer; false for a type SDL2 cannot carry.
bool sdl3_event_to_sdl2(const sdl3::SDL_Event &in, ::SDL_Event *out);
