// The snapshot ring: linear searches over at most 512 slots.
#include "state/rbe_snap_ring.h"

#include <cstdlib>
#include <new>

namespace {

// Keeps snapshots by tick in a fixed array of slots and owns their bytes until they are replaced,
// evicted, dropped or cleared. Lookups scan the slots through find, and a store looks there first,
// so a tick occupies at most one slot. The save and load calls put the caller's callbacks on top
// of store and peek. The used count must match the occupied slots; release does not adjust it, so
// its callers do.
struct SnapRingSlot {
    bool occupied;
    uint32_t tick;
    uint8_t *bytes;
    uint64_t size;
};

void release(SnapRingSlot &s)
{
    std::free(s.bytes);
    // Back to all zero, so releasing the slot again only frees null, which does nothing.
    s = SnapRingSlot{};
}

}  // namespace

struct SnapRing {
    SnapRingSlot *slots;
    uint32_t capacity;
    uint32_t used;
    uint32_t cursor;  // where the search for a free slot begins
};

namespace {

SnapRingSlot *find(const SnapRing *ring, uint32_t tick)
{
    if (!ring)
        return nullptr;
    for (uint32_t i = 0; i < ring->capacity; ++i)
        if (ring->slots[i].occupied && ring->slots[i].tick == tick)
            return &ring->slots[i];
    return nullptr;
}

}  // namespace

SnapRing *rbe_snap_ring_create(uint32_t capacity)
{
    if (capacity == 0)
        capacity = 40;
    if (capacity > 512)
        capacity = 512;
    auto *ring = new (std::nothrow) SnapRing{nullptr, capacity, 0, 0};
    if (!ring)
        return nullptr;
    // The empty parentheses zero the slots; without them occupied and bytes would be garbage.
    ring->slots = new (std::nothrow) SnapRingSlot[capacity]();
    if (!ring->slots) {
        delete ring;
        return nullptr;
    }
    return ring;
}

void rbe_snap_ring_destroy(SnapRing *ring)
{
    if (!ring)
        return;
    rbe_snap_ring_clear(ring);
    delete[] ring->slots;
    delete ring;
}

void rbe_snap_ring_clear(SnapRing *ring)
{
    if (!ring)
        return;
    for (uint32_t i = 0; i < ring->capacity; ++i) release(ring->slots[i]);
    ring->used = 0;
    ring->cursor = 0;
}

uint32_t rbe_snap_ring_depth(const SnapRing *ring) { return ring ? ring->capacity : 0; }
uint32_t rbe_snap_ring_count(const SnapRing *ring) { return ring ? ring->used : 0; }
int rbe_snap_ring_has(const SnapRing *ring, uint32_t tick) { return find(ring, tick) ? 1 : 0; }

int rbe_snap_ring_store(SnapRing *ring, uint32_t tick, uint8_t *bytes, uint64_t size)
{
    if (!ring || !bytes || !size)
        return 0;
    // Replacing changes neither used nor cursor. The old bytes are freed, so the caller must not
    // pass the pointer the slot already holds.
    if (SnapRingSlot *same = find(ring, tick)) {
        std::free(same->bytes);
        same->bytes = bytes;
        same->size = size;
        return 1;
    }
    SnapRingSlot *slot = nullptr;
    uint32_t index = 0;
    if (ring->used < ring->capacity) {
        for (uint32_t n = 0; n < ring->capacity && !slot; ++n) {
            // Wraps round: with capacity 40 and cursor 39 the search visits 39, 0, 1 and so on.
            index = (ring->cursor + n) % ring->capacity;
            if (!ring->slots[index].occupied)
                slot = &ring->slots[index];
        }
        if (slot)
            ++ring->used;
    } else {
        // The smallest tick goes even when the new one is smaller still: storing 4 into a full
        // ring of 5, 6 and 7 evicts 5. One leaves and one enters, so used stays the same.
        for (uint32_t i = 0; i < ring->capacity; ++i)
            if (ring->slots[i].occupied && (!slot || ring->slots[i].tick < slot->tick)) {
                slot = &ring->slots[i];
                index = i;
            }
        if (slot)
            release(*slot);
    }
    if (!slot) {
        std::free(bytes);
        return 0;
    }
    *slot = SnapRingSlot{true, tick, bytes, size};
    ring->cursor = (index + 1) % ring->capacity;
    return 1;
}

// The pointer is good only until its slot is replaced, evicted, dropped or cleared.
const uint8_t *rbe_snap_ring_peek(const SnapRing *ring, uint32_t tick, uint64_t *size)
{
    const SnapRingSlot *s = find(ring, tick);
    if (size)
        *size = s ? s->size : 0;
    return s ? s->bytes : nullptr;
}

int rbe_snap_ring_drop_tick(SnapRing *ring, uint32_t tick)
{
    SnapRingSlot *s = find(ring, tick);
    if (!s)
        return 0;
    release(*s);
    --ring->used;
    return 1;
}

uint32_t rbe_snap_ring_drop_after(SnapRing *ring, uint32_t tick)
{
    if (!ring)
        return 0;
    uint32_t dropped = 0;
    // Strictly greater, so the snapshot at tick itself survives: dropping after 10 keeps 10 and
    // frees 11.
    for (uint32_t i = 0; i < ring->capacity; ++i)
        if (ring->slots[i].occupied && ring->slots[i].tick > tick) {
            release(ring->slots[i]);
            ++dropped;
        }
    ring->used -= dropped;
    return dropped;
}

// An empty ring gives 0, the same as a stored tick 0; rbe_snap_ring_count tells them apart.
uint32_t rbe_snap_ring_oldest_tick(const SnapRing *ring)
{
    bool any = false;
    uint32_t oldest = 0;
    for (uint32_t i = 0; ring && i < ring->capacity; ++i)
        if (ring->slots[i].occupied && (!any || ring->slots[i].tick < oldest)) {
            oldest = ring->slots[i].tick;
            any = true;
        }
    return oldest;
}

uint32_t rbe_snap_ring_newest_tick(const SnapRing *ring)
{
    uint32_t newest = 0;
    for (uint32_t i = 0; ring && i < ring->capacity; ++i)
        if (ring->slots[i].occupied && ring->slots[i].tick > newest)
            newest = ring->slots[i].tick;
    return newest;
}

int rbe_snap_ring_save(SnapRing *ring, uint32_t tick, const SnapRingCallbacks *callbacks)
{
    if (!ring || !callbacks || !callbacks->save)
        return 0;
    uint8_t *bytes = nullptr;
    uint64_t size = 0;
    // A failed callback may still have set bytes, so they are freed here; null is harmless.
    if (!callbacks->save(callbacks->user, tick, &bytes, &size) || !bytes || !size) {
        std::free(bytes);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, bytes, size);
}

int rbe_snap_ring_load(SnapRing *ring, uint32_t tick, const SnapRingCallbacks *callbacks)
{
    uint64_t size = 0;
    const uint8_t *bytes = rbe_snap_ring_peek(ring, tick, &size);
    if (!bytes || !callbacks || !callbacks->load)
        return 0;
    // The bytes still belong to the ring, so the callback must not free them.
    return callbacks->load(callbacks->user, tick, bytes, size);
}
