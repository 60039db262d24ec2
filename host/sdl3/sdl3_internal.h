// host/sdl3/sdl3_internal.h — what the layer's own files share.
#pragma once

// Makes SDL2's gamepad-added events carry the new device's instance id from the moment SDL queues them
// (SDL2 queues a list index, which later additions and removals can make stale).
void sdl3_events_watch_devices(void);
