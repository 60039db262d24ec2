// state/rbe_snap_ring.h — a small store of whole-machine snapshots keyed by a frame tick: at most a fixed
// number are kept, and when it is full the oldest tick is forgotten.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnapRing;

// The callback-driven save and load, for a rollback engine.
struct SnapRingCallbacks {
    void *user;
    int (*save)(void *user, uint32_t tick, uint8_t **bytes, uint64_t *size);  // non-zero on success
    int (*load)(void *user, uint32_t tick, const uint8_t *bytes, uint64_t size);
};

// Capacity 0 means 40; above 512 means 512. Null when allocation fails.
SnapRing *rbe_snap_ring_create(uint32_t capacity);
void rbe_snap_ring_destroy(SnapRing *ring);
void rbe_snap_ring_clear(SnapRing *ring);
uint32_t rbe_snap_ring_depth(const SnapRing *ring);
uint32_t rbe_snap_ring_count(const SnapRing *ring);
int rbe_snap_ring_has(const SnapRing *ring, uint32_t tick);
// The ring takes the bytes (allocated with malloc) whatever the outcome, unless bytes is null, size is 0 or
// the ring is null. Storing a tick already present replaces it; a full ring evicts its smallest tick.
int rbe_snap_ring_store(SnapRing *ring, uint32_t tick, uint8_t *bytes, uint64_t size);
// The stored bytes (the ring keeps them), or null and size 0.
const uint8_t *rbe_snap_ring_peek(const SnapRing *ring, uint32_t tick, uint64_t *size);
int rbe_snap_ring_drop_tick(SnapRing *ring, uint32_t tick);
// Frees every snapshot with a greater tick; how many.
uint32_t rbe_snap_ring_drop_after(SnapRing *ring, uint32_t tick);
uint32_t rbe_snap_ring_oldest_tick(const SnapRing *ring);
uint32_t rbe_snap_ring_newest_tick(const SnapRing *ring);
int rbe_snap_ring_save(SnapRing *ring, uint32_t tick, const SnapRingCallbacks *callbacks);
int rbe_snap_ring_load(SnapRing *ring, uint32_t tick, const SnapRingCallbacks *callbacks);
